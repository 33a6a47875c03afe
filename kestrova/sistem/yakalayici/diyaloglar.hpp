// Dialogs: the JavaScript dialogs of the page, each dismissed as it opens (by the connection's
// watch, or by the recorder where the connection cannot) and noted with the step it opened in,
// and the page's print requests, answered at once like them and counted into the record. It
// does not decide when a page is answered, nor put anything else into the page.
#pragma once

#include "kestrova/cekirdek/json.hpp"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::sistem::cdp {
class Sayfa;
}

namespace kestrova::sistem::yakalayici {

namespace json = kestrova::cekirdek::json;

class Kayitlar;
class SayfaBaglantisi;

// JavaScript dialogs: each is dismissed as it opens (`Page.handleJavaScriptDialog` with
// "accept" false: an alert is closed, a confirm, prompt or leave-page question is answered no,
// so the page stays where it is). The record keeps the first DIYALOG_LISTESI of them, each
// message cut to DIYALOG_METNI code points, and the count of all.
inline constexpr std::size_t DIYALOG_METNI = 300;
inline constexpr std::size_t DIYALOG_LISTESI = 20;
inline constexpr double DIYALOG_SURESI = 5;        // s, reply limit of one dismissal

// The JavaScript dialogs of one capture, in the order they opened. Safe to use from several
// threads (a connection may dismiss dialogs on a thread of its own).
class DiyalogKaydi {
 public:
  // The step code that dialogs opening from now on are noted with.
  void adim(std::string_view kod);
  // Notes one dialog from the "params" of its "Page.javascriptDialogOpening" event: its "type"
  // and its "message", the message cut to DIYALOG_METNI code points (and "kesik" set then).
  // Past DIYALOG_LISTESI dialogs only the count grows.
  void ekle(const json::Deger& params);
  std::int64_t adet() const;
  // Counts `n` more dialogs beyond the list.
  void say(std::int64_t n);
  // {"adet": all dialogs, "liste": [{"tur", "mesaj", "kesik", "adim"}, ...]}.
  json::Deger json() const;

  // The sessions of the frames in a process of their own that were given the page's answer to
  // print requests, each with a counter of the page's name (Tutmalar::yazdirma), while they are
  // attached (at most IZ_SINIRI).
  void cerceve_ekle(const std::string& oturum);
  void cerceve_sil(const std::string& oturum);
  std::vector<std::string> cerceveler() const;

 private:
  mutable std::mutex _kilit;
  std::string _adim;
  std::set<std::string> _cerceveler;
  std::int64_t _adet = 0;
  json::Deger _liste = json::Deger::array();
};

// The parameters of "Page.handleJavaScriptDialog" that dismiss any dialog.
json::Deger _diyalog_yaniti();
// The watch's part (see SayfaBaglantisi::diyaloglari_kapat): the dialog of the event
// "Page.javascriptDialogOpening" `olay`, read by the connection `sayfa`, is dismissed on the
// session it came from, unawaited, and noted in `kayit`.
void _diyalogu_kapat(cdp::Sayfa& sayfa, const json::Deger& olay, DiyalogKaydi& kayit);
// The page's print requests, each answered at once (Tutmalar::yazdirma), go into the dialogs
// of `kayit` as dialogs of the type "print": the count of the page's own document and those of
// the frames in a process of their own that are still there, within one dismissal's time in
// all. Nothing where print requests are not answered.
void _yazdirmalari_say(SayfaBaglantisi& sayfa, Kayitlar& kayit);

}  // namespace kestrova::sistem::yakalayici
