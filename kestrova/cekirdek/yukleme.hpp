// When a captured page counts as loaded: DOMContentLoaded has been reported and then a quiet
// spell without network events has passed, or an upper limit has run out. The browser's own
// load event plays no part: on heavy pages it may never come.
//
// Pure: the caller feeds event method names and readings of one monotonic clock in seconds;
// nothing here waits or reads a clock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::cekirdek::yukleme {

// Network quiet required after DOMContentLoaded, seconds.
inline constexpr double SESSIZLIK = 1.5;
// Default upper limit of the wait, seconds.
inline constexpr double UST_SINIR = 45.0;
// The wait ended with DOMContentLoaded and the quiet spell.
inline constexpr std::string_view SESSIZ = "sessiz";
// The wait ended at the upper limit.
inline constexpr std::string_view UST_SINIRA_TAKILDI = "ust_sinir";
// The wait ended at once when the server broke the page's document off after the browser had
// begun to show it (the capture engine tells that; this rule never gives it).
inline constexpr std::string_view BELGE_KESILDI = "belge_kesildi";

// The rule state of one capture's load wait.
struct Yukleme {
  // `son_ag` always starts at `baslangic`: before the first network event the quiet spell is
  // counted from the start of the wait.
  explicit Yukleme(double baslangic, double ust_sinir = UST_SINIR, double sessizlik = SESSIZLIK)
      : baslangic(baslangic), ust_sinir(ust_sinir), sessizlik(sessizlik), son_ag(baslangic) {}

  double baslangic;
  double ust_sinir;
  double sessizlik;
  bool dom_hazir = false;
  double son_ag;

  // One event, by its DevTools method name, taken at the clock reading `simdi`.
  // "Page.domContentEventFired" marks the document ready for good; every method beginning
  // with "Network." (case-sensitive) moves the last network time to `simdi`.
  void olay(std::string_view yontem, double simdi);
  // No value while the page still counts as loading; else SESSIZ or UST_SINIRA_TAKILDI.
  // Both limits include their boundary, and SESSIZ wins when both hold.
  std::optional<std::string> bitti_mi(double simdi) const;
};

}  // namespace kestrova::cekirdek::yukleme
