// The page's scripts (see betikler.hpp).
#include "kestrova/sistem/yakalayici/betikler.hpp"

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/cekirdek/warc.hpp"

#include <algorithm>

namespace kestrova::sistem::yakalayici {

namespace json = kestrova::cekirdek::json;

std::string _yerel_depo_betigi(const std::string& ad) {
  const std::string isim = json::yaz(json::Deger(ad), json::Duzen::KANONIK);
  return "(() => { if (window !== window.top) return; let n = null; "
         "try { n = window.localStorage.length; } catch (e) {} globalThis[" + isim + "] = n; })()";
}

std::string _yerel_depo_sayaci(const std::string& ad) {
  const std::string isim = json::yaz(json::Deger(ad), json::Duzen::KANONIK);
  return "(() => { const n = globalThis[" + isim + "]; return typeof n === 'number' ? n : null; })()";
}

std::string _yazdirma_betigi(const std::string& ad) {
  const std::string isim = json::yaz(json::Deger(ad), json::Duzen::KANONIK);
  // What the replacement calls is taken before any script of the page runs, so that no
  // replacement of the page's sees the event or its name.
  return "(() => { const uygula = Reflect.apply, gonder = EventTarget.prototype.dispatchEvent, "
         "Olay = Event, w = window, ad = " + isim + "; "
         "const yazdir = function print() { try { uygula(gonder, w, [new Olay(ad)]); } "
         "catch (e) {} }; "
         "for (let o = window; o; o = Object.getPrototypeOf(o)) "
         "{ if (Object.prototype.hasOwnProperty.call(o, 'print')) try { Object.defineProperty(o, "
         "'print', {value: yazdir, writable: true, configurable: true}); } catch (e) {} } })()";
}

std::string _yazdirma_dinleyicisi(const std::string& ad) {
  const std::string isim = json::yaz(json::Deger(ad), json::Duzen::KANONIK);
  return "(() => { let n = 0; window.addEventListener(" + isim +
         ", () => { n++; }, true); globalThis[" + isim + "] = () => n; })()";
}

std::string _yazdirma_sayaci(const std::string& ad) {
  const std::string isim = json::yaz(json::Deger(ad), json::Duzen::KANONIK);
  return "(() => { const f = globalThis[" + isim + "]; return typeof f === 'function' ? f() : 0; })()";
}

std::string _isaret() {
  std::string kimlik = cekirdek::warc::rastgele_kimlik();  // "urn:uuid:8-4-4-4-12"
  std::string hex;
  for (char c : std::string_view(kimlik).substr(9)) {
    if (c != '-') hex.push_back(c);
  }
  return "tessavane-" + hex.substr(0, 12);
}

std::string _gizli_ad() {
  // A letter first, so that the name is one a script may write bare as well.
  std::string ad = "k";
  const std::string kimlik = cekirdek::warc::rastgele_kimlik();  // "urn:uuid:8-4-4-4-12"
  for (char c : std::string_view(kimlik).substr(9)) {
    if (c != '-') ad.push_back(c);
  }
  return ad;
}

}  // namespace kestrova::sistem::yakalayici
