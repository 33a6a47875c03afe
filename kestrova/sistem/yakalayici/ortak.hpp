// The small helpers every room of the capture engine shares: reading the members of DevTools
// messages and replies, the steady clock, the cancel, and the bounds and reply limits no one
// room owns. It holds no state and decides nothing.
#pragma once

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/sistem/yakalayici.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::sistem::yakalayici {

namespace json = kestrova::cekirdek::json;

// The most of one kind of thing the page can make without end that the engine keeps (the
// downloads and pop-ups it tells apart, the frames and sessions it follows, the requests it
// waits for, the bodies it takes): outside input, counted.
inline constexpr std::size_t IZ_SINIRI = 4096;
inline constexpr double KISA_SURE = 0.05;         // s, the least reply time a command is given
inline constexpr double OTURUM_SURESI = 10;  // s, reply limit of a command to an attached target

// The steady clock, in seconds.
inline double _saat() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline bool _iptal_mi(const Iptal& iptal) { return iptal && iptal(); }

// The member `ad` of an object, or nullptr.
inline const json::Deger* _uye(const json::Deger& m, const char* ad) {
  if (!m.is_object()) return nullptr;
  auto it = m.find(ad);
  return it == m.end() ? nullptr : &*it;
}

// A text member, empty when it is missing or no text.
inline std::string _metin_uye(const json::Deger& m, const char* ad) {
  const json::Deger* d = _uye(m, ad);
  return d && d->is_string() ? d->get<std::string>() : std::string();
}

// The "method" of a message, empty when it has none.
inline std::string_view _yontem(const json::Deger& olay) {
  const json::Deger* d = _uye(olay, "method");
  return d && d->is_string() ? std::string_view(d->get_ref<const std::string&>())
                             : std::string_view();
}

// The "params" map of an event, its "method" in `yontem`; none when it lacks either.
inline const json::Deger* _olay_parametreleri(const json::Deger& olay, std::string& yontem) {
  if (!olay.is_object()) return nullptr;
  const auto y = olay.find("method");
  const auto p = olay.find("params");
  if (y == olay.end() || !y->is_string() || p == olay.end() || !p->is_object()) return nullptr;
  yontem = y->get<std::string>();
  return &*p;
}

// A number member of a DevTools reply; a missing or non-number member ends the capture.
inline double _sayi(const json::Deger& m, const char* ad) {
  const json::Deger* d = _uye(m, ad);
  if (!d || !d->is_number()) throw GecersizDeger(std::string("DevTools reply without number ") + ad);
  return d->get<double>();
}

// The largest magnitude `_tam` gives: the whole numbers a JavaScript number holds exactly, so
// that sums and differences of two such values stay far inside std::int64_t.
inline constexpr double TAM_SINIRI = 9007199254740992.0;  // 2^53

// The whole-number part of a reported length or position, brought within +-TAM_SINIRI first:
// the page gives any number, and converting one beyond the integer's range is undefined.
inline std::int64_t _tam(double x) {
  if (!std::isfinite(x)) throw GecersizDeger("length not finite");
  return static_cast<std::int64_t>(std::trunc(std::clamp(x, -TAM_SINIRI, TAM_SINIRI)));
}

// A value the page or the browser gave, or null where it gave none.
inline json::Deger _ya_da_null(const std::optional<json::Deger>& d) {
  return d ? *d : json::Deger();
}

inline json::Deger _uye_ya_da_null(const json::Deger& m, const char* ad) {
  const json::Deger* d = _uye(m, ad);
  return d ? *d : json::Deger();
}

}  // namespace kestrova::sistem::yakalayici
