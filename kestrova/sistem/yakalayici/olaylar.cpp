// The event hub (see olaylar.hpp): the recorder's own state, the steps of one event in their
// order, the drain, and what the archive decided handed to the network log by event number.
#include "kestrova/sistem/yakalayici/olaylar.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/yakalayici/baglanti.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"

#include <algorithm>

namespace kestrova::sistem::yakalayici {

namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.yakalayici");

}  // namespace

Kayitlar::Kayitlar(SayfaBaglantisi& sayfa, bool arsiv_acik, double govde_suresi)
    : _sayfa(sayfa), _govde_suresi(govde_suresi) {
  if (arsiv_acik) arsiv.emplace(_isciler);
  tutmalar.ag_ayari = _ag_ayari(arsiv_acik);
}

double Kayitlar::_sure(double olagan) const {
  if (!yanit_son) return olagan;
  return std::clamp(*yanit_son - _saat(), KISA_SURE, std::max(olagan, KISA_SURE));
}

void Kayitlar::olay(const json::Deger& gelen) {
  // The event's one number, which the network log and the archive know it by.
  const std::uint64_t no = ++_olay_no;
  const std::optional<json::Deger> duzeltilen = _kopyalar.yaniti(_yontem(gelen), gelen);
  const json::Deger& olay = duzeltilen ? *duzeltilen : gelen;
  // Nothing of a request with a user name or password reaches the log or the archive.
  _kimlik_gozet(olay);
  const std::string_view yontem = _yontem(olay);
  ana_cerceve.olay(olay);
  // The main frame's new document has a world of the engine's own of its own.
  if (yontem == "Page.frameNavigated" && !olay.contains("sessionId")) {
    const json::Deger* pn = _uye(olay, "params");
    const json::Deger* c = pn ? _uye(*pn, "frame") : nullptr;
    if (c && c->is_object() && !c->contains("parentId")) _sayfa.dunya.belge_degisti();
  }
  if (yontem == "Browser.downloadWillBegin" || yontem == "Page.downloadWillBegin") _indirme(olay);
  if (yontem == "Target.targetCreated") _yeni_hedef(olay);
  // First of all: an open dialog holds the page and every command to it.
  if (yontem == "Page.javascriptDialogOpening") _diyalog(olay);
  // A service worker may be attached on two sessions at once (below the page and on its own),
  // each reporting the same network events; a session gone answers no command.
  _isciler.olay(olay);
  const json::Deger* p = _uye(olay, "params");
  // A frame's print count goes with its session.
  if (yontem == "Target.detachedFromTarget")
    diyaloglar.cerceve_sil(p ? _metin_uye(*p, "sessionId") : std::string());
  const std::string olay_oturumu = _metin_uye(olay, "sessionId");
  const std::vector<std::string> birakilan = _birakilanlar(yontem, olay, olay_oturumu);
  if (yontem.starts_with("Network.") && _kopyalar.ikinci_kopya(yontem, olay)) {
    if (!birakilan.empty()) _govdeleri_al(birakilan, olay_oturumu);
    return;
  }
  const std::optional<json::Deger> adli = _adlandir(yontem, olay);
  _kaydet(yontem, olay, adli, no);
  if (yontem == "Target.attachedToTarget" && p) _baglandi(*p);
  if (arsiv) _bekleyenleri_al(birakilan, olay_oturumu);
}

void Kayitlar::_kaydet(std::string_view yontem, const json::Deger& olay,
                       const std::optional<json::Deger>& adli, std::uint64_t no) {
  // What the browser's own viewer loads is listed as the viewer's and archived nowhere.
  const bool goruntuleyicinin = _goruntuleyici.olay(yontem, olay);
  const std::size_t giris_sayisi = ag.yanitlar.size();
  ag.olay(olay, no);
  if (goruntuleyicinin) {
    for (std::size_t i = giris_sayisi; i < ag.yanitlar.size(); ++i)
      ag.yanitlar[i]["kaynak"] = "goruntuleyici";
  }
  if (arsiv && !goruntuleyicinin) arsiv->olay(adli ? *adli : olay, no);
}

void Kayitlar::bosalt() {
  // The late reply of a command whose time ran out (a slow snapshot's, of any size) may come
  // between the last events: the connection passes over it, and only silence between whole
  // messages ends the drain.
  // The dialogs of a script that opens them without end (each dismissed as it opens) are
  // nothing still to come for the capture: a spell with none but them ends the drain too.
  const double tavan = _saat() + BOSALTMA_SINIRI;
  double son_olay = _saat();
  for (;;) {
    const double kalan = tavan - _saat();
    auto o = kalan > 0 ? _sayfa.sessizlige_dek_olay_al(BOSALTMA_SESSIZLIGI, kalan) : std::nullopt;
    if (o) {
      olay(*o);
      if (!_yontem(*o).starts_with("Page.javascriptDialog"))
        son_olay = _saat();
      else if (_saat() - son_olay >= BOSALTMA_SESSIZLIGI)
        return;
      continue;
    }
    if (_saat() >= tavan)
      _log.info("event drain ended at its limit of %d s",
                static_cast<std::int64_t>(BOSALTMA_SINIRI));
    // The bodies still waiting for the session that holds them, and those a worker's session
    // did not give yet: asked of it as they are.
    _kalanlari_al();
    return;
  }
}

void _arsivi_aga_yansit(Kayitlar& kayit, const std::vector<cekirdek::arsiv_kaydi::Birlesim>& birlesimler) {
  if (!kayit.arsiv) return;
  const auto& degisler = kayit.arsiv->degisler;
  for (const auto& b : birlesimler)
    kayit.ag.birlesik(degisler.at(b.sayfa).yanit_sirasi, degisler.at(b.isci).yanit_sirasi);
  // Each response of the network log tells why the archive lacks its whole body: the exchange
  // its event filled, or none at all.
  for (const auto& [anahtar, d] : degisler) {
    // A server's 304 the browser reported as the 200 of its cached copy: the log's entry of
    // that 200 is the browser's cache's.
    if (d.dogrulandi)
      if (json::Deger* y = kayit.ag.giris(d.yanit_sirasi); y && (*y)["kaynak"].is_null())
        (*y)["kaynak"] = "onbellek";
    if (!d.durum || d.govde_eksik.empty()) continue;
    if (json::Deger* y = kayit.ag.giris(d.yanit_sirasi)) (*y)["govde_eksik"] = d.govde_eksik;
  }
  for (std::uint64_t olay : kayit.arsiv->bilinmeyen_yanitlar)
    if (json::Deger* y = kayit.ag.giris(olay)) (*y)["govde_eksik"] = "istek_gorulmedi";
}

}  // namespace kestrova::sistem::yakalayici
