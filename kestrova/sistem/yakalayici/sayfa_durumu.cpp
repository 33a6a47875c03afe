// The page's state (see sayfa_durumu.hpp).
#include "kestrova/sistem/yakalayici/sayfa_durumu.hpp"

#include "kestrova/cekirdek/arsiv_kaydi.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"

#include <functional>
#include <set>

namespace kestrova::sistem::yakalayici {

std::string AnaCerceve::hata_metni() const {
  // A navigation's document request has the id of its loader.
  for (auto it = _basarisizlar.rbegin(); it != _basarisizlar.rend(); ++it)
    if (!_yukleyici.empty() && it->first == _yukleyici) return it->second;
  return {};
}

std::string AnaCerceve::kesinti() const {
  const std::string hata = hata_metni();
  return cekirdek::arsiv_kaydi::kesinti_turu(hata).empty() ? std::string() : hata;
}

void AnaCerceve::olay(const json::Deger& olay) {
  std::string yontem;
  const json::Deger* p = _olay_parametreleri(olay, yontem);
  if (!p || olay.contains("sessionId")) return;
  if (yontem == "Network.loadingFailed") {
    const auto iptal = p->find("canceled");
    if (_metin_uye(*p, "type") != "Document" || (iptal != p->end() && *iptal == true)) return;
    if (_basarisizlar.size() >= HATA_IZI) _basarisizlar.erase(_basarisizlar.begin());
    // A browser's error name is short; bounded all the same, as it is outside input.
    _basarisizlar.emplace_back(_metin_uye(*p, "requestId"),
                               _metin_uye(*p, "errorText").substr(0, 200));
  } else if (yontem == "Page.frameNavigated") {
    const auto cerceve = p->find("frame");
    if (cerceve == p->end() || !cerceve->is_object() || cerceve->contains("parentId")) return;
    ++_belgeler;
    _hata_adresi = _metin_uye(*cerceve, "url");
    if (!_hata_adresi.starts_with("chrome-error:")) _hata_adresi.clear();
    _hata_adresi = _hata_adresi.substr(0, 200);
    _yukleyici = _metin_uye(*cerceve, "loaderId").substr(0, 200);
    // A browser's type name is short; bounded all the same, as it is outside input.
    _mime = _metin_uye(*cerceve, "mimeType").substr(0, 200);
  }
}

void BekleyenCizim::olay(const json::Deger& olay) {
  std::string y;
  const json::Deger* p = _olay_parametreleri(olay, y);
  if (!p) return;
  if (y == "Target.detachedFromTarget") {
    // A session gone reports nothing more of its requests.
    const std::string oturum = _metin_uye(*p, "sessionId");
    std::erase_if(_bekleyen, [&](const auto& b) { return b.second == oturum; });
    return;
  }
  const std::string kimlik = _metin_uye(*p, "requestId");
  if (kimlik.empty()) return;
  if (y == "Network.requestWillBeSent") {
    static const std::set<std::string, std::less<>> TURLER = {
        "Document", "Stylesheet", "Script", "Image", "Font", "Media"};
    if (TURLER.count(_metin_uye(*p, "type")) && _bekleyen.size() < IZ_SINIRI)
      _bekleyen.emplace(kimlik, _metin_uye(olay, "sessionId"));
  } else if (y == "Network.responseReceived" || y == "Network.loadingFailed" ||
             y == "Network.loadingFinished") {
    _bekleyen.erase(kimlik);
  }
}

}  // namespace kestrova::sistem::yakalayici
