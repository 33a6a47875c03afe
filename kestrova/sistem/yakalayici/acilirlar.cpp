// Downloads and pop-ups: downloads are refused by the browser before the page opens, and
// each one the page starts is counted ("indirmeler"); pop-ups and new windows are closed as
// they appear and counted ("acilir_pencereler"). Of each, the ids of at most IZ_SINIRI are
// kept to tell a repeated event from a new one. Kayitlar's methods of that (declared in
// olaylar.hpp); nothing the page does is saved outside the capture through them.
#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/yakalayici/baglanti.hpp"
#include "kestrova/sistem/yakalayici/komut.hpp"
#include "kestrova/sistem/yakalayici/olaylar.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"

namespace kestrova::sistem::yakalayici {

namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.yakalayici");

}  // namespace

void Kayitlar::indirmeleri_reddet() {
  json::Deger p = json::Deger::object();
  p["behavior"] = "deny";
  p["eventsEnabled"] = true;
  try {
    _sayfa.komut("Browser.setDownloadBehavior", p, _sure(OTURUM_SURESI));
    return;
  } catch (const cdp::CdpHatasi& e) {
    if (_yanitsiz(e)) throw;
    _log.info("browser-wide download refusal not taken: %s", e.tur_adi());
  }
  p.erase("eventsEnabled");
  _sayfa.komut("Page.setDownloadBehavior", p, _sure(OTURUM_SURESI));
}

void Kayitlar::acilirlari_kapat() {
  json::Deger liste = _sayfa.komut("Target.getTargets", json::Deger::object(), OTURUM_SURESI);
  const json::Deger* bilgiler = _uye(liste, "targetInfos");
  if (!bilgiler || !bilgiler->is_array()) throw GecersizDeger("target list without targetInfos");
  for (const auto& b : *bilgiler) {
    std::string kimlik = _metin_uye(b, "targetId");
    if (!kimlik.empty() && _hedefler.size() < IZ_SINIRI) _hedefler.insert(std::move(kimlik));
  }
  json::Deger p = json::Deger::object();
  p["discover"] = true;
  _sayfa.komut("Target.setDiscoverTargets", p, OTURUM_SURESI);
  _acilir_izle = true;
}

void Kayitlar::_indirme(const json::Deger& olay) {
  const json::Deger* p = _uye(olay, "params");
  const std::string iz = p ? _metin_uye(*p, "guid") : std::string();
  // Both domains report the same download under one guid.
  if (!iz.empty() && _indirme_izleri.count(iz)) return;
  if (!iz.empty() && _indirme_izleri.size() < IZ_SINIRI) _indirme_izleri.insert(iz);
  ++indirmeler;
  _log.info("download refused");
}

void Kayitlar::_yeni_hedef(const json::Deger& olay) {
  if (!_acilir_izle) return;
  const json::Deger* p = _uye(olay, "params");
  const json::Deger* bilgi = p ? _uye(*p, "targetInfo") : nullptr;
  if (!bilgi) return;
  // Only tabs and windows; a page the browser prepares in the background (prerender) and its
  // own user interface are left alone.
  if (_metin_uye(*bilgi, "type") != "page" || !_metin_uye(*bilgi, "subtype").empty()) return;
  const std::string kimlik = _metin_uye(*bilgi, "targetId");
  if (kimlik.empty() || _hedefler.count(kimlik)) return;
  if (_hedefler.size() < IZ_SINIRI) _hedefler.insert(kimlik);
  ++acilirlar;
  json::Deger k = json::Deger::object();
  k["targetId"] = kimlik;
  try {
    _sayfa.komut("Target.closeTarget", k, _sure(OTURUM_SURESI));
    _log.info("pop-up or new window closed");
  } catch (const cdp::CdpHatasi& e) {
    // It closed itself meanwhile, or the browser did not answer in time.
    _log.warning("pop-up or new window not closed: %s", e.tur_adi());
  }
}

}  // namespace kestrova::sistem::yakalayici
