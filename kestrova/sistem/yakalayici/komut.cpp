// Commands to the page and the waits on it (see komut.hpp).
#include "kestrova/sistem/yakalayici/komut.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/yakalayici/baglanti.hpp"
#include "kestrova/sistem/yakalayici/betikler.hpp"
#include "kestrova/sistem/yakalayici/olaylar.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"

#include <algorithm>
#include <exception>

namespace kestrova::sistem::yakalayici {

namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.yakalayici");

// Whether `e` is the error reply of an evaluation whose context is no more: its document went
// (the browser words it "Cannot find context with specified id", or "Execution context was
// destroyed." when it went during the evaluation).
bool _baglam_gitti(const cdp::CdpHatasi& e) {
  const std::string& m = e.mesaj();
  return m.find("Cannot find context") != std::string::npos ||
         m.find("context was destroyed") != std::string::npos;
}

// The id of the main frame of the session `oturum` (empty: the page itself); empty where the
// reply names none.
std::string _ana_cerceve(SayfaBaglantisi& sayfa, std::string_view oturum, double sure) {
  const json::Deger agac =
      sayfa.oturum_komut(oturum, "Page.getFrameTree", json::Deger::object(), sure);
  const json::Deger* a = _uye(agac, "frameTree");
  const json::Deger* c = a ? _uye(*a, "frame") : nullptr;
  return c ? _metin_uye(*c, "id") : std::string();
}

// The execution context of the world `ad` in the frame `cerceve` of the session `oturum`,
// made there or found where the frame's first scripts made it; none where the reply names none.
std::optional<std::int64_t> _dunya_yap(SayfaBaglantisi& sayfa, std::string_view oturum,
                                       const std::string& cerceve, const std::string& ad,
                                       double sure) {
  json::Deger p = json::Deger::object();
  p["frameId"] = cerceve;
  p["worldName"] = ad;
  p["grantUniveralAccess"] = false;
  const json::Deger cevap = sayfa.oturum_komut(oturum, "Page.createIsolatedWorld", p, sure);
  const json::Deger* b = _uye(cevap, "executionContextId");
  if (!b || !b->is_number_integer()) return std::nullopt;
  return b->get<std::int64_t>();
}

}  // namespace

bool _yanitsiz(const cdp::CdpHatasi& e) {
  // cdp::Sayfa::komut words it "<method>: no reply in <seconds> s"; an error reply carries the
  // browser's own message instead.
  const std::string& m = e.mesaj();
  return m.find(": no reply in ") != std::string::npos && m.ends_with(" s");
}

json::Deger _sayfa_komutu(SayfaBaglantisi& sayfa, std::string_view yontem,
                          const json::Deger& parametre, double sure) {
  try {
    return sayfa.komut(yontem, parametre, sure);
  } catch (const cdp::CdpHatasi& e) {
    if (!_yanitsiz(e)) throw;
    std::throw_with_nested(SayfaYanitVermiyor());
  }
}

namespace {
// The "value" of the remote object in the reply of the Runtime command `yontem`; none when it
// carries none. A reply without "result" raises GecersizDeger.
std::optional<json::Deger> _sonuc_degeri(const json::Deger& cevap, const char* yontem) {
  const json::Deger* sonuc = _uye(cevap, "result");
  if (!sonuc) throw GecersizDeger(std::string(yontem) + " reply without result");
  const json::Deger* deger = _uye(*sonuc, "value");
  if (!deger) return std::nullopt;
  return *deger;
}
}  // namespace

void _dunyayi_iste(SayfaBaglantisi& sayfa) {
  if (sayfa.dunya.ad.empty()) sayfa.dunya.ad = _gizli_ad();
}

std::optional<std::int64_t> _dunya_baglami(SayfaBaglantisi& sayfa, double sure) {
  SayfaBaglantisi::Dunya& d = sayfa.dunya;
  if (d.ad.empty() || d.baglam || d.yapilamadi) return d.baglam;
  try {
    const std::string cerceve = _ana_cerceve(sayfa, {}, sure);
    if (!cerceve.empty()) d.baglam = _dunya_yap(sayfa, {}, cerceve, d.ad, sure);
    if (!d.baglam) _log.info("the engine's own world not made: %s", "no frame or context named");
  } catch (const cdp::CdpHatasi& e) {
    if (_yanitsiz(e)) std::throw_with_nested(SayfaYanitVermiyor());
    _log.info("the engine's own world not made: %s", e.tur_adi());
  }
  d.yapilamadi = !d.baglam;
  return d.baglam;
}

json::Deger _dunyada_degerlendir(SayfaBaglantisi& sayfa, json::Deger p, double sure) {
  for (int deneme = 0;; ++deneme) {
    const std::optional<std::int64_t> baglam = _dunya_baglami(sayfa, sure);
    if (baglam)
      p["contextId"] = *baglam;
    else
      p.erase("contextId");
    try {
      return _sayfa_komutu(sayfa, "Runtime.evaluate", p, sure);
    } catch (const cdp::CdpHatasi& e) {
      // The world went with its document: made anew in the document there is now, once.
      if (!baglam || deneme > 0 || !_baglam_gitti(e)) throw;
      sayfa.dunya.belge_degisti();
    }
  }
}

std::optional<json::Deger> _degerlendir(SayfaBaglantisi& sayfa, std::string_view ifade,
                                        double sure) {
  json::Deger p = json::Deger::object();
  p["expression"] = std::string(ifade);
  p["returnByValue"] = true;
  return _sonuc_degeri(_dunyada_degerlendir(sayfa, std::move(p), sure), "Runtime.evaluate");
}

namespace {
// Whether an event shows the page at work: the browser's own network records
// ("...ExtraInfo"), its target bookkeeping and the requests the connection holds come without
// the renderer, and the dialogs of a script that opens them without end (each dismissed at
// once) show a script that never yields, not a page that is loading.
bool _sayfadan(const json::Deger& olay) {
  const std::string_view y = _yontem(olay);
  return !y.empty() && !y.ends_with("ExtraInfo") && !y.starts_with("Target.") &&
         !y.starts_with("Fetch.") && !y.starts_with("Page.javascriptDialog");
}
}  // namespace

void _yanit_bekle(SayfaBaglantisi& sayfa, double son, const Iptal& iptal, Kayitlar* kayit,
                  double mesgul_payi) {
  json::Deger p = json::Deger::object();
  p["expression"] = "1";
  p["returnByValue"] = true;
  const double tavan = son + mesgul_payi;
  for (;;) {
    if (_iptal_mi(iptal)) throw YakalamaIptal();
    const double kalan = son - _saat();
    try {
      // A probe left unanswered stays queued in the page; its late reply is dropped.
      sayfa.komut("Runtime.evaluate", p, std::clamp(kalan, KISA_SURE, YOKLAMA_SURESI));
      return;
    } catch (const cdp::CdpHatasi& e) {
      if (!_yanitsiz(e)) return;  // an error reply is an answer too
      bool canli = false;
      if (kayit) {
        // What came while the probe waited; the drain is bounded like one probe.
        const double bitis = _saat() + YOKLAMA_SURESI;
        while (_saat() < bitis) {
          auto o = sayfa.olay_al(0);
          if (!o) break;
          canli = canli || _sayfadan(*o);
          kayit->olay(*o);
        }
      }
      const double simdi = _saat();
      if (simdi >= son) {
        if (!canli) std::throw_with_nested(SayfaYanitVermiyor());
        if (simdi >= tavan) std::throw_with_nested(SayfaMesgulKaldi(mesgul_payi));
        // Busy, not hung: one more probe's time.
        son = std::min(simdi + YOKLAMA_SURESI, tavan);
        if (kayit && kayit->yanit_son) kayit->yanit_son = son;
      }
    }
  }
}

void _bekle(SayfaBaglantisi& sayfa, double sure, Kayitlar& kayit, const Iptal& iptal,
            double en_fazla) {
  const double tavan = _saat() + en_fazla;
  double son = _saat() + sure;
  while (_saat() < std::min(son, tavan)) {
    if (_iptal_mi(iptal)) throw YakalamaIptal();
    auto o = sayfa.olay_al(0.2);
    if (!o) continue;
    kayit.olay(*o);
    if (_yontem(*o).starts_with("Network.")) son = _saat() + sure;
  }
}

std::optional<json::Deger> _nesnede(SayfaBaglantisi& sayfa, const std::string& nesne,
                                    std::string_view islev, const json::Deger& argumanlar,
                                    double sure) {
  json::Deger p = json::Deger::object();
  p["objectId"] = nesne;
  p["functionDeclaration"] = std::string(islev);
  json::Deger a = json::Deger::array();
  for (const auto& d : argumanlar) a.push_back(json::Deger{{"value", d}});
  p["arguments"] = std::move(a);
  p["returnByValue"] = true;
  return _sonuc_degeri(_sayfa_komutu(sayfa, "Runtime.callFunctionOn", p, sure),
                       "Runtime.callFunctionOn");
}

std::optional<json::Deger> _cercevede(SayfaBaglantisi& sayfa, const std::string& oturum,
                                      std::string_view ifade, double sure) {
  json::Deger p = json::Deger::object();
  p["expression"] = std::string(ifade);
  p["returnByValue"] = true;
  try {
    json::Deger c = sayfa.oturum_komut(oturum, "Runtime.evaluate", p, sure);
    const json::Deger* sonuc = _uye(c, "result");
    const json::Deger* deger = sonuc ? _uye(*sonuc, "value") : nullptr;
    if (deger) return *deger;
  } catch (const cdp::CdpHatasi&) {
  }
  return std::nullopt;
}

std::optional<json::Deger> _cercevenin_dunyasinda(SayfaBaglantisi& sayfa,
                                                  const std::string& oturum,
                                                  const std::string& dunya,
                                                  std::string_view ifade, double sure) {
  const double son = _saat() + sure;
  const auto kalan = [&] { return std::max(son - _saat(), KISA_SURE); };
  try {
    const std::string cerceve = _ana_cerceve(sayfa, oturum, kalan());
    if (cerceve.empty()) return std::nullopt;
    const std::optional<std::int64_t> baglam = _dunya_yap(sayfa, oturum, cerceve, dunya, kalan());
    if (!baglam) return std::nullopt;
    json::Deger p = json::Deger::object();
    p["expression"] = std::string(ifade);
    p["returnByValue"] = true;
    p["contextId"] = *baglam;
    json::Deger c = sayfa.oturum_komut(oturum, "Runtime.evaluate", p, kalan());
    const json::Deger* sonuc = _uye(c, "result");
    const json::Deger* deger = sonuc ? _uye(*sonuc, "value") : nullptr;
    if (deger) return *deger;
  } catch (const cdp::CdpHatasi&) {
  }
  return std::nullopt;
}

}  // namespace kestrova::sistem::yakalayici
