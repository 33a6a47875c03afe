// Bodies: each finished response body, stream and request body the archive waits for is
// fetched at once from the session that holds it (the session whose event finished it; for a
// service worker, the one of its sessions that saw the request from its start), and a worker's
// body waits for its holder's end or for the end of the drain. Kayitlar's methods of that
// (declared in olaylar.hpp). It decides nothing of what the archive keeps of a body.
#include "kestrova/sistem/yakalayici/olaylar.hpp"

#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/yakalayici/baglanti.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"

#include <deque>

namespace kestrova::sistem::yakalayici {

std::vector<std::string> Kayitlar::_birakilanlar(std::string_view yontem,
                                                 const json::Deger& olay,
                                                 const std::string& olay_oturumu) {
  std::vector<std::string> birakilan;  // bodies that waited for this event
  if (yontem == "Target.detachedFromTarget") {
    // A worker's exchanges turn to its other sessions.
    const json::Deger* p = _uye(olay, "params");
    const std::string gone = p ? _metin_uye(*p, "sessionId") : std::string();
    if (auto g = _gecikenler.find(gone); g != _gecikenler.end()) {
      for (auto& [anahtar, yedek] : g->second) {
        if (arsiv) _oturum[arsiv->degisler.at(anahtar).istek_kimligi].first = yedek;
        birakilan.push_back(anahtar);
      }
      _gecikenler.erase(g);
    }
  }
  if ((yontem == "Network.loadingFinished" || yontem == "Network.loadingFailed") && arsiv) {
    // The session that holds a body another session's copy of its end announced: now it has
    // the whole of it.
    if (auto g = _gecikenler.find(olay_oturumu); g != _gecikenler.end()) {
      const json::Deger* p = _uye(olay, "params");
      const std::string kimlik = p ? _metin_uye(*p, "requestId") : std::string();
      std::erase_if(g->second, [&](const auto& b) {
        const auto o = _oturum.find(arsiv->degisler.at(b.first).istek_kimligi);
        if (o == _oturum.end() || o->second.second != kimlik) return false;
        birakilan.push_back(b.first);
        return true;
      });
      if (g->second.empty()) _gecikenler.erase(g);
    }
  }
  return birakilan;
}

std::optional<json::Deger> Kayitlar::_adlandir(std::string_view yontem, const json::Deger& olay) {
  std::optional<json::Deger> adli;  // the event under the archive's name of its request
  if (!yontem.starts_with("Network.")) return adli;
  const json::Deger* p = _uye(olay, "params");
  const json::Deger* kimlik = p ? _uye(*p, "requestId") : nullptr;
  if (kimlik && kimlik->is_string()) {
    const std::string& k = kimlik->get_ref<const std::string&>();
    std::string oturum = _metin_uye(olay, "sessionId");
    std::string ad = _kopyalar.arsiv_adi(yontem, *p, k, oturum);
    if (ad != k) {
      adli = olay;
      (*adli)["params"]["requestId"] = ad;
    }
    // A worker's exchange seen on two of its sessions keeps the one that saw it first while
    // that one is attached, for it holds the body (a session attached later may answer for
    // it with an empty one).
    auto onceki = _oturum.find(ad);
    const auto isci = [this](const std::string& o) {
      const std::string* i = _isciler.bagli(o);
      return i ? *i : std::string();
    };
    if (onceki == _oturum.end() || isci(oturum).empty() ||
        isci(onceki->second.first) != isci(oturum))
      _oturum[std::move(ad)] = {std::move(oturum), k};
  }
  return adli;
}

void Kayitlar::_bekleyenleri_al(const std::vector<std::string>& birakilan,
                                const std::string& olay_oturumu) {
  std::vector<std::string> bekleyen(arsiv->bekleyen.begin(), arsiv->bekleyen.end());
  arsiv->bekleyen.clear();
  bekleyen.insert(bekleyen.end(), birakilan.begin(), birakilan.end());
  _govdeleri_al(bekleyen, olay_oturumu);
}

void Kayitlar::_govdeleri_al(const std::vector<std::string>& govdeler,
                             const std::string& olay_oturumu, bool bekletme) {
  // The bodies the archive waits for, and the streams it starts, each asked on the session its
  // request came from; a body the browser does not give is handed over as absent.
  using Ekle = void (cekirdek::arsiv_kaydi::ArsivKaydi::*)(const std::string&,
                                                            std::optional<json::Deger>);
  const auto al = [&](const std::string& anahtar, std::string_view yontem, Ekle ekle) {
    const std::string& istek = arsiv->degisler.at(anahtar).istek_kimligi;
    auto son = _oturum.find(istek);
    const std::string oturum = son == _oturum.end() ? std::string() : son->second.first;
    const std::string kimlik = son == _oturum.end() ? istek : son->second.second;
    const bool govde = ekle == &cekirdek::arsiv_kaydi::ArsivKaydi::govde_ekle;
    const bool iscinin = _isciler.isci(oturum) != nullptr;
    std::vector<std::string> sorulacak = {oturum};
    if (iscinin) {
      // A worker's body is asked of a session of it that is still there, the one that saw its
      // request from the start and lives as long as the worker first, the others that saw it
      // after it where it gives none.
      sorulacak = _kopyalar.tutanlar(oturum, kimlik);
      if (sorulacak.empty()) {
        ((*arsiv).*ekle)(anahtar, std::nullopt);
        return;
      }
      // Once that session has seen its end too: a copy of the end that another session
      // reported first comes before the holder has the whole body.
      if (bekletme && govde && sorulacak.front() != olay_oturumu &&
          _kopyalar.bitirmedi(sorulacak.front(), kimlik)) {
        _gecikenler[sorulacak.front()].emplace_back(anahtar, olay_oturumu);
        return;
      }
      if (!govde) sorulacak.resize(1);
    }
    json::Deger p = json::Deger::object();
    p["requestId"] = kimlik;
    std::optional<json::Deger> cevap;
    const auto bos = [&cevap] { return !cevap || (cevap->contains("body") && (*cevap)["body"] == ""); };
    for (const auto& o : sorulacak) {
      try {
        cevap = _sayfa.oturum_komut(o, yontem, p, _sure(_govde_suresi));
      } catch (const cdp::CdpHatasi&) {
        cevap.reset();
      }
      if (!bos()) break;
    }
    // A worker hands what it fetched on to the page as it comes: its session holds the body
    // only once the page has it too. One that gives none yet is asked again at the end.
    if (bekletme && govde && iscinin && bos()) {
      _sonra.push_back(anahtar);
      return;
    }
    ((*arsiv).*ekle)(anahtar, std::move(cevap));
  };
  const auto kuyruk = [&](std::deque<std::string>& k, std::string_view yontem, Ekle ekle) {
    while (!k.empty()) {
      std::string anahtar = std::move(k.front());
      k.pop_front();
      al(anahtar, yontem, ekle);
    }
  };
  kuyruk(arsiv->bekleyen_akis, "Network.streamResourceContent",
         &cekirdek::arsiv_kaydi::ArsivKaydi::akis_ekle);
  kuyruk(arsiv->bekleyen_yedek, "Network.streamResourceContent",
         &cekirdek::arsiv_kaydi::ArsivKaydi::yedek_ekle);
  kuyruk(arsiv->bekleyen_istek, "Network.getRequestPostData",
         &cekirdek::arsiv_kaydi::ArsivKaydi::istek_govdesi_ekle);
  for (const auto& anahtar : govdeler)
    al(anahtar, "Network.getResponseBody", &cekirdek::arsiv_kaydi::ArsivKaydi::govde_ekle);
}

void Kayitlar::_kalanlari_al() {
  if (arsiv && (!_gecikenler.empty() || !_sonra.empty())) {
    std::vector<std::string> kalan = std::move(_sonra);
    _sonra.clear();
    for (auto& [oturum, liste] : _gecikenler)
      for (auto& b : liste) kalan.push_back(b.first);
    _gecikenler.clear();
    _govdeleri_al(kalan, {}, false);
  }
}

}  // namespace kestrova::sistem::yakalayici
