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
         "try { n = window.localStorage.length; } catch (e) {} "
         "try { Object.defineProperty(window, " + isim +
         ", {value: n, enumerable: false}); } catch (e) {} })()";
}

std::string _yerel_depo_sayaci(const std::string& ad) {
  const std::string isim = json::yaz(json::Deger(ad), json::Duzen::KANONIK);
  return "(() => { const n = Object.getOwnPropertyDescriptor(window, " + isim +
         "); return n && typeof n.value === 'number' ? n.value : null; })()";
}

std::string _yazdirma_betigi(const std::string& ad) {
  const std::string isim = json::yaz(json::Deger(ad), json::Duzen::KANONIK);
  return "(() => { let n = 0; const yazdir = function print() { n++; }; "
         "for (let o = window; o; o = Object.getPrototypeOf(o)) "
         "{ if (Object.prototype.hasOwnProperty.call(o, 'print')) try { Object.defineProperty(o, "
         "'print', {value: yazdir, writable: true, configurable: true}); } catch (e) {} } "
         "try { Object.defineProperty(window, " + isim +
         ", {value: () => n, enumerable: false}); } catch (e) {} })()";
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
  std::string ad = _isaret();
  std::replace(ad.begin(), ad.end(), '-', '_');
  return ad;
}

}  // namespace kestrova::sistem::yakalayici
