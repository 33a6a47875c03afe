// The run: `yakala` and its steps, in the order they come: a new capture folder; the browser
// and the capture's own tab; the tab readied; the navigation and the load wait; the preload;
// the screenshots; the video stopped; the MHTML snapshot with the archive's end; the capture
// record read from the page; then, with the browser gone, the files and the manifest. Every
// way out but success removes the folder. Each step only calls the rooms that do the work; none
// of them answers the page's events itself.
#include "kestrova/sistem/yakalayici.hpp"

#include "kestrova/cekirdek/adres.hpp"
#include "kestrova/cekirdek/yukleme.hpp"
#include "kestrova/cekirdek/zaman.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/tarayici.hpp"
#include "kestrova/sistem/yakalayici/baglanti.hpp"
#include "kestrova/sistem/yakalayici/belge.hpp"
#include "kestrova/sistem/yakalayici/betikler.hpp"
#include "kestrova/sistem/yakalayici/diyaloglar.hpp"
#include "kestrova/sistem/yakalayici/goruntu.hpp"
#include "kestrova/sistem/yakalayici/kayit.hpp"
#include "kestrova/sistem/yakalayici/kaydirma.hpp"
#include "kestrova/sistem/yakalayici/klasor.hpp"
#include "kestrova/sistem/yakalayici/komut.hpp"
#include "kestrova/sistem/yakalayici/mhtml.hpp"
#include "kestrova/sistem/yakalayici/olaylar.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"
#include "kestrova/sistem/yakalayici/resim_kaydi.hpp"
#include "kestrova/sistem/yakalayici/sayfa_durumu.hpp"
#include "kestrova/sistem/yakalayici/site_verisi.hpp"
#include "kestrova/sistem/yakalayici/video.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cxxabi.h>
#include <exception>
#include <memory>
#include <thread>

namespace kestrova::sistem::yakalayici {

namespace fs = std::filesystem;
namespace zaman = cekirdek::zaman;

void yabanci_hatayi_at(bool silindi) {
  YabanciHata h;
  h.yarim_silindi_ata(silindi);
  throw h;
}

bool yarim_silindi(const std::exception& e) noexcept {
  const auto* h = dynamic_cast<const Hata*>(&e);
  return h && h->yarim_silindi().value_or(false);
}

namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.yakalayici");

struct Girdiler {
  const std::string& adres;
  const Ilerleme& ilerleme;
  const Iptal& iptal;
  double ust_sinir;
  bool gorunur;
  bool arsiv;
  const std::optional<Kaydirma>& kaydirma;
  Kaydedici* video;
  const YakalamaAyari& ayar;
  std::string& adim;  // the step reached, for the error that may end the run
};

void _adim(const Girdiler& g, std::string_view kod, Kayitlar* kayit = nullptr) {
  g.adim = kod;
  if (kayit) kayit->diyaloglar.adim(kod);
  if (g.ilerleme) g.ilerleme(kod);
}

bool _iptal_mi(const Girdiler& g) { return g.iptal && g.iptal(); }

// The tab the capture runs in. The browser puts its start-up notices (the bar that names an
// unsupported switch, among them) on the tab it starts with, and on no tab opened later: the
// capture opens a tab of its own and closes that first one, so that the window shows its one
// tab without them, in the video too. A first tab still listed after TAB_KAPANISI s is left
// (WARNING) and the capture goes on beside it.
constexpr double TAB_KAPANISI = 5;
std::string _yakalama_sekmesi(tarayici::Tarayici& tar, const Iptal& iptal) {
  const std::string ilk = tar.ilk_sayfa();
  const std::string yeni = tar.yeni_sayfa();
  json::Deger p = json::Deger::object();
  p["targetId"] = ilk;
  tar.komut("Target.closeTarget", p);
  const double son = _saat() + TAB_KAPANISI;
  for (;;) {
    bool var = false;
    for (const auto& t : tar.sayfalar()) {
      const auto id = t.is_object() ? t.find("targetId") : t.end();
      var = var || (id != t.end() && *id == ilk);
    }
    if (!var) return yeni;
    if (_saat() >= son) {
      _log.warning("the browser's first tab did not close");
      return yeni;
    }
    if (iptal && iptal()) throw YakalamaIptal();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// A limit of deep scrolling: the fraction cut off, then clamped to 1..ust.
int _kisitla(double deger, int ust) {
  if (std::isnan(deger)) return 1;
  double t = std::trunc(deger);
  return static_cast<int>(std::clamp(t, 1.0, static_cast<double>(ust)));
}

// A page whose main frame stands on the browser's own error page did not open: the capture
// fails as the typed address would, with the browser's error text (else the error page's
// address, "chrome-error://..."). `adres_son` is the page's "location.href" where it was read.
void _hata_sayfasi_denetle(const AnaCerceve& cerceve,
                           const std::optional<json::Deger>& adres_son = std::nullopt) {
  const bool adresi_hata = adres_son && adres_son->is_string() &&
                           adres_son->get_ref<const std::string&>().starts_with("chrome-error:");
  if (!cerceve.hata_sayfasinda() && !adresi_hata) return;
  _log.warning("the page's main frame ended on the browser's error page");
  std::string kod = cerceve.hata_metni();
  if (kod.empty())
    kod = cerceve.hata_sayfasinda() ? cerceve.hata_adresi() : adres_son->get<std::string>();
  throw SayfaAcilmadi(kod);
}

// What one run gathers as its steps go, for the steps after them.
struct Kosu {
  Kosu(const Girdiler& g_, const dosya::Klasor& klasor_, bool ekran_ekran_)
      : g(g_), klasor(klasor_), ekran_ekran(ekran_ekran_) {}

  const Girdiler& g;
  const dosya::Klasor& klasor;
  bool ekran_ekran;  // screen by screen from the start (the run after a frozen screenshot)
  std::vector<std::string> notlar;
  std::vector<std::string> yazilamayan;  // the files the capture meant to write and could not
  zaman::An basla_utc{};
  std::unique_ptr<Kayitlar> kayit;
  json::Deger meta = json::Deger::object();
  json::Deger belge;  // the document in a viewer of the browser's own, or null
  std::string bitis;  // how the load wait ended
  double yukleme_s = 0;
  // The browser's error text where the server broke the page's document off and that ended
  // the load wait; empty otherwise.
  std::string kesinti;
  // The preload: its steps, the deep scrolling's record, the element the page scrolls inside
  // (while the pictures go through it) and its record.
  int adim = 0;
  json::Deger derin;
  std::optional<std::string> kaydirici;
  json::Deger ic = nullptr;
  // Where the window stood once the page had loaded, for an address that names a part of it.
  std::optional<std::int64_t> hedef_konum;
  // The page's scroll behaviour and snapping, set aside while the capture scrolls: what the
  // document's root and body had, and the element the page scrolls inside with what it had.
  json::Deger kaydirma_ayari;
  std::optional<std::string> ayarli_oge;
  json::Deger oge_ayari;
  double on_yukleme_s = 0;
  // The screenshots: the images still loading, the layout metrics and the page's size, the
  // pictures' record; a document in a viewer of the browser's own: its kind, and what the
  // picture shows of it.
  std::optional<json::Deger> eksik_gorsel;
  json::Deger duzen;
  double genislik = 0, yukseklik = 0;
  json::Deger goruntu;
  std::string belge_turu, belge_goruntusu;
  std::optional<json::Deger> video_bilgisi;
};

// Before the browser: the notes the run starts with, and the time it began.
void _basla(Kosu& k) {
  if (k.ekran_ekran) k.notlar.emplace_back("goruntu_geri_cekilme");
  if (tarayici::sistem_proxysi_etkin()) k.notlar.emplace_back("sistem_proxy");
  k.basla_utc = zaman::Saat::now();
}

// The tab before the navigation: its page events, no scroll bars, its session readied as every
// target is, what the kept profile holds of the site, the browser's cache emptied, downloads
// refused and pop-ups closed. Gives what it found of the site's data.
SiteGozlemi _sekmeyi_hazirla(Kosu& k, SayfaBaglantisi& sayfa) {
  auto& kayit = k.kayit;
  sayfa.komut("Page.enable");
  // The page is laid out without scroll bars from the start: a beyond-viewport screenshot
  // lays it out over the whole window width anyway, so measured with a bar showing, the
  // content would be the bar's width narrower than the picture's layout and the clip would
  // cut the page's right edge off. (Hidden only once the page has loaded, the bar stays.)
  sayfa.komut("Emulation.setScrollbarsHidden", json::Deger{{"hidden", true}});
  // The page's own session is readied as every target is, with what the connection can hold.
  kayit->sayfayi_hazirla();
  // What the kept profile holds of the site before this capture touches it: the page may
  // read it. Its local storage is counted by the page's first document itself, before any
  // script of the page runs, under a name new for each capture.
  SiteGozlemi site = _site_verisini_izle(sayfa, k.g.adres);
  // The browser's HTTP cache is emptied as well, for the targets attached late (a shared
  // worker, whose first requests go out before it can be readied): nothing any of them asks
  // for is answered or revalidated out of what an earlier capture left.
  sayfa.komut("Network.clearBrowserCache");
  // Nothing the page does is saved outside the capture: downloads are refused, pop-ups and
  // new windows closed (and a request with a user name or password stops the capture).
  kayit->indirmeleri_reddet();
  kayit->acilirlari_kapat();
  return site;
}

// How long an aborted navigation waits for the browser's word that it became a download.
constexpr double INDIRME_SURESI = 2;

// Navigation and the load wait, until the page answers.
void _yukle(Kosu& k, SayfaBaglantisi& sayfa) {
  const Girdiler& g = k.g;
  auto& kayit = k.kayit;
  _adim(g, "yukleniyor", kayit.get());
  const double t0 = _saat();
  // A script that never yields holds every command: the page must answer within the
  // load's upper limit and a margin, counted from the navigation.
  const double yanit_son = t0 + g.ust_sinir + g.ayar.yanit_payi;
  kayit->yanit_son = yanit_son;
  cekirdek::yukleme::Yukleme yukleme(t0, g.ust_sinir,
                                     cekirdek::yukleme::SESSIZLIK * g.ayar.sessizlik_olcegi);
  json::Deger git = json::Deger::object();
  git["url"] = g.adres;
  // The reply comes once the server has begun to answer: a server that never does holds
  // it for no longer than the page may take to answer at all.
  json::Deger gidis;
  try {
    gidis = sayfa.komut("Page.navigate", git, std::max(yanit_son - _saat(), KISA_SURE));
  } catch (const cdp::CdpHatasi& e) {
    if (!_yanitsiz(e)) throw;
    const double bekledi = _saat() - t0;
    // A document for a viewer of the browser's own is read whole at its response stage before
    // the navigation answers: one whose head came had its server's answer, still arriving.
    const auto gelen = kayit->belge_govdeleri.gelmekte();
    if (!gelen.empty()) {
      _log.warning("the document was still arriving after %d s",
                   static_cast<std::int64_t>(bekledi));
      std::throw_with_nested(BelgeYetismedi(bekledi, gelen.front()));
    }
    _log.warning("navigation got no answer in %d s", static_cast<std::int64_t>(bekledi));
    std::throw_with_nested(SunucuYanitVermiyor(bekledi));
  }
  const json::Deger* hata = _uye(gidis, "errorText");
  if (hata && hata->is_string() && !hata->get_ref<const std::string&>().empty()) {
    // The navigation ended on a request that was aborted for its login.
    kayit->kimlik_denetle();
    // A navigation the browser turned into a download ends as aborted, and the download's own
    // event (refused) may come just after the reply: the events of a short spell tell.
    if (hata->get_ref<const std::string&>() == "net::ERR_ABORTED") {
      const double son = _saat() + INDIRME_SURESI;
      while (kayit->indirmeler == 0 && _saat() < son)
        if (auto olay = sayfa.olay_al(0.1)) kayit->olay(*olay);
      if (kayit->indirmeler > 0) {
        _log.warning("the address is a download, refused");
        throw IndirmeAdresi(hata->get<std::string>());
      }
    }
    throw SayfaAcilmadi(hata->get<std::string>());
  }
  std::optional<std::string> son;
  BekleyenCizim cizim;
  while (!son) {
    if (_iptal_mi(g)) throw YakalamaIptal();
    auto olay = sayfa.olay_al(0.2);
    if (olay) {
      kayit->olay(*olay);
      cizim.olay(*olay);
      // The page's own DOMContentLoaded, not one of a frame that reports its page events
      // on a session of its own; network events count from every target.
      const std::string_view y = _yontem(*olay);
      if (!olay->contains("sessionId") || y.starts_with("Network.")) yukleme.olay(y, _saat());
    }
    // A document its server broke off comes no further: what the browser shows of it is all
    // there is, and waiting for its quiet would wait for the upper limit.
    if (olay && !(k.kesinti = kayit->ana_cerceve.kesinti()).empty()) {
      _log.info("the page's document was broken off by its server: %s", k.kesinti);
      son.emplace(cekirdek::yukleme::BELGE_KESILDI);
      break;
    }
    const double simdi = _saat();
    son = yukleme.bitti_mi(simdi);
    // Quiet is no end while a picture, a style sheet or a document of the page still
    // waits for its answer: then only the upper limit ends the wait, and says so.
    if (son && *son == cekirdek::yukleme::SESSIZ && cizim.sayi() > 0) {
      if (simdi - t0 >= g.ust_sinir)
        son.emplace(cekirdek::yukleme::UST_SINIRA_TAKILDI);
      else
        son.reset();
    }
  }
  if (*son == cekirdek::yukleme::UST_SINIRA_TAKILDI && cizim.sayi() > 0)
    _log.info("load wait ended at its limit with %d requests of the page unanswered",
              static_cast<std::int64_t>(cizim.sayi()));
  k.bitis = *son;
  k.yukleme_s = _saat() - t0;
  _yanit_bekle(sayfa, yanit_son, g.iptal, kayit.get(), g.ayar.mesgul_siniri);
  kayit->yanit_son.reset();
}

// Preload, or deep scrolling; then the page's main scroll container, where the document itself
// stands still.
void _on_yukle(Kosu& k, SayfaBaglantisi& sayfa) {
  const Girdiler& g = k.g;
  auto& kayit = k.kayit;
  auto& notlar = k.notlar;
  _adim(g, "on_yukleme", kayit.get());
  const double t1 = _saat();
  // An address that names a part of the page (its fragment) opened there: the row the browser
  // showed first, should the part itself not be found later.
  if (auto hedef = _degerlendir(sayfa, "location.hash.length > 1 ? window.scrollY : null");
      hedef && hedef->is_number())
    k.hedef_konum = std::max<std::int64_t>(_tam(hedef->get<double>()), 0);
  k.kaydirma_ayari = _kaydirma_ayarini_birak(sayfa);
  int& adim = k.adim;
  json::Deger& derin = k.derin;
  if (g.kaydirma) {
    int ekran = _kisitla(g.kaydirma->first, KAYDIRMA_EN_COK.first);
    int saniye = _kisitla(g.kaydirma->second, KAYDIRMA_EN_COK.second);
    derin = _kaydir(sayfa, *kayit, g.iptal, ekran, saniye, notlar, g.ayar.sessizlik_olcegi);
  } else {
    while (adim < g.ayar.on_yukleme_adimi) {
      if (_saat() - t1 > g.ayar.on_yukleme_siniri) {
        notlar.emplace_back("on_yukleme_sinir");
        break;
      }
      auto kaydi = _degerlendir(sayfa, KAYDIR_BIR_EKRAN);
      _bekle(sayfa, ON_YUKLEME_SESSIZLIGI * g.ayar.sessizlik_olcegi, *kayit, g.iptal);
      ++adim;
      if (!(kaydi && kaydi->is_boolean() && kaydi->get<bool>())) break;
    }
  }
  // A page whose document stands still and scrolls inside an element (an application's
  // shell) has that element preloaded the same way, within what is left of the preload's
  // steps and time; its pictures then go through it too. One that does not move is
  // pictured as it shows, and the record says that only its first screen is.
  std::optional<std::string>& kaydirici = k.kaydirici;
  kaydirici = _ana_kaydirici(sayfa);
  json::Deger& ic = k.ic;
  if (kaydirici) {
    k.ayarli_oge = kaydirici;
    k.oge_ayari = _oge_kaydirma_ayarini_birak(sayfa, *kaydirici);
    const OgeKutusu kutu = _oge_kutusu(sayfa, *kaydirici);
    const OgeOnYuklemesi o =
        _oge_on_yukle(sayfa, *kaydirici, *kayit, g.iptal,
                      std::max(g.ayar.on_yukleme_adimi - adim, 0), t1 + g.ayar.on_yukleme_siniri,
                      g.ayar.sessizlik_olcegi);
    if (o.sinir && std::find(notlar.begin(), notlar.end(), "on_yukleme_sinir") == notlar.end())
      notlar.emplace_back("on_yukleme_sinir");
    notlar.emplace_back(o.kaydi ? "ic_kaydirma" : "ic_kaydirma_ilk_ekran");
    ic = json::Deger::object();
    ic["kutu"] = json::Deger::array({kutu.x, kutu.y, kutu.en, kutu.boy});
    ic["icerik_px"] = _oge_kutusu(sayfa, *kaydirici).icerik;
    ic["on_yukleme_adim"] = o.adim;
    ic["kaydirildi"] = o.kaydi;
    _log.info("the page scrolls inside an element: %s", o.kaydi ? "scrolled" : "it did not move");
    if (!o.kaydi) kaydirici.reset();
  }
  _degerlendir(sayfa, "window.scrollTo(0, 0)");
  _bekle(sayfa, GERI_KAYDIRMA_SESSIZLIGI * g.ayar.sessizlik_olcegi, *kayit, g.iptal);
  k.on_yukleme_s = _saat() - t1;
}

// The panes the pictures did not scroll (beside the page's own scrolling and its main scroll
// container) into the pictures' record, "kaydirilmayan_bolmeler": their count and, for at most
// 50, where they show and the size of their content; and, where the page scrolls in no pane,
// the frames of another site that hold it (ERISILEMEYEN_BOLMELER), "erisilemeyen_cerceve".
// Each with its note.
void _bolmeleri_not_et(Kosu& k, SayfaBaglantisi& sayfa) {
  std::optional<json::Deger> diger;
  if (k.kaydirici) {
    diger = _nesnede(sayfa, *k.kaydirici, DIGER_BOLMELER);
  } else {
    diger = _degerlendir(sayfa, "(" + std::string(DIGER_BOLMELER) + ").call(null)");
  }
  if (diger && diger->is_array() && diger->size() == 2 && (*diger)[0].is_number() &&
      (*diger)[0].get<double>() > 0 && (*diger)[1].is_array()) {
    json::Deger b = json::Deger::object();
    b["adet"] = _tam((*diger)[0].get<double>());
    json::Deger kutular = json::Deger::array();
    for (const auto& e : (*diger)[1]) {
      if (!e.is_array() || e.size() != 6) continue;
      json::Deger kutu = json::Deger::array();
      json::Deger icerik = json::Deger::array();
      for (std::size_t i = 0; i < 6; ++i) {
        const std::int64_t v = e[i].is_number() ? std::max<std::int64_t>(_tam(e[i].get<double>()), 0) : 0;
        (i < 4 ? kutu : icerik).push_back(v);
      }
      json::Deger o = json::Deger::object();
      o["kutu"] = std::move(kutu);
      o["icerik_px"] = std::move(icerik);
      kutular.push_back(std::move(o));
    }
    b["bolmeler"] = std::move(kutular);
    k.goruntu["kaydirilmayan_bolmeler"] = std::move(b);
    k.notlar.emplace_back("bolme_kaydirilmadi");
  }
  if (k.kaydirici) return;
  if (auto c = _degerlendir(sayfa, ERISILEMEYEN_BOLMELER); c && c->is_number() &&
      c->get<double>() > 0) {
    k.goruntu["erisilemeyen_cerceve"] = _tam(c->get<double>());
    k.notlar.emplace_back("cerceve_kaydirilamadi");
  }
}

// What screens of the page say of themselves: parts fixed to the window or sticky hid rows at
// the edges of some of them (each screen then stepped short of them, so that no row is lost
// under them), and rows that no screen shows clear of them (the screens did not meet).
void _ekran_notlari(const json::Deger& goruntu, std::vector<std::string>& notlar) {
  const json::Deger* sabitli = _uye(goruntu, "sabitli");
  if (sabitli && sabitli->is_number() && sabitli->get<double>() > 0)
    notlar.emplace_back("sabit_ogeler");
  const json::Deger* bosluk = _uye(goruntu, "bosluklar");
  if (bosluk && bosluk->is_array() && !bosluk->empty()) {
    notlar.emplace_back("ekran_arasi_bosluk");
    _log.warning("%d places where the screens did not meet", static_cast<std::int64_t>(bosluk->size()));
  }
}

// The page's own scroll behaviour and snapping put back once the pictures are taken, before
// the snapshot keeps the document.
void _kaydirma_ayarini_don(Kosu& k, SayfaBaglantisi& sayfa) {
  if (k.ayarli_oge) _oge_kaydirma_ayarini_geri_al(sayfa, *k.ayarli_oge, k.oge_ayari);
  _kaydirma_ayarini_geri_al(sayfa, k.kaydirma_ayari);
}

// Screenshots: through a viewer of the browser's own, through the element that scrolls, screen
// by screen, or the full page in slices.
// What the record says of the pictures just taken: the rows each shows, those that repeat the
// one before byte for byte, the colour scheme, and a page that grew while it was pictured.
void _resimleri_tanimla(Kosu& k, SayfaBaglantisi& sayfa, std::int64_t sayfa_boyu) {
  json::Deger& goruntu = k.goruntu;
  if (!goruntu.is_object()) return;
  json::Deger resimler = _resim_satirlari(goruntu, sayfa_boyu);
  if (resimler.empty()) return;
  const std::vector<std::string> ayni = _ayni_resimler(k.klasor, resimler);
  goruntu["resimler"] = std::move(resimler);
  const std::string renk = _renk_duzeni(sayfa);
  goruntu["renk_duzeni"] = renk.empty() ? json::Deger() : json::Deger(renk);
  if (!ayni.empty()) {
    // A screen that is the very image of the one before shows nothing the other did not,
    // whatever position the page gave for it.
    json::Deger a = json::Deger::array();
    for (const auto& ad : ayni) a.push_back(ad);
    goruntu["ayni"] = std::move(a);
    k.notlar.emplace_back("ayni_goruntu");
    _log.info("%d screenshots show the same image as the one before",
              static_cast<std::int64_t>(ayni.size()));
  }
  // A page that grew while it was pictured reaches below the height the pictures went by.
  if (k.kaydirici) return;
  const auto simdi = _degerlendir(
      sayfa, "(() => { const e = document.scrollingElement || document.documentElement; "
             "return e ? e.scrollHeight : null; })()");
  if (!simdi || !simdi->is_number()) return;
  const std::int64_t yeni = _tam(simdi->get<double>());
  // The two measures of the page's height round apart by a pixel or two.
  if (yeni > sayfa_boyu + 2) {
    goruntu["buyuyen_px"] = yeni;
    k.notlar.emplace_back("sayfa_buyudu");
    _log.info("the page grew from %d to %d px while it was pictured", sayfa_boyu, yeni);
  }
}

void _goruntule(Kosu& k, SayfaBaglantisi& sayfa) {
  const Girdiler& g = k.g;
  const dosya::Klasor& klasor = k.klasor;
  auto& kayit = k.kayit;
  auto& notlar = k.notlar;
  const bool ekran_ekran = k.ekran_ekran;
  const std::optional<std::string>& kaydirici = k.kaydirici;
  _adim(g, "ekran", kayit.get());
  k.eksik_gorsel = _degerlendir(sayfa, EKSIK_GORSEL);
  k.duzen =
      _sayfa_komutu(sayfa, "Page.getLayoutMetrics", json::Deger::object(), KOMUT_SURESI);
  const json::Deger& duzen = k.duzen;
  const json::Deger* olcu = _uye(duzen, "cssContentSize");
  const json::Deger* gen = olcu ? _uye(*olcu, "width") : nullptr;
  const json::Deger* yuk = olcu ? _uye(*olcu, "height") : nullptr;
  if (!gen || !yuk || !gen->is_number() || !yuk->is_number()) {
    throw GecersizDeger("layout metrics without content size");
  }
  k.genislik = gen->get<double>();
  k.yukseklik = yuk->get<double>();
  const double genislik = k.genislik, yukseklik = k.yukseklik;
  // The pictures cover the page down to the bound; the area of what they cover decides
  // between slices of the full page and screen by screen.
  const std::int64_t sinir = std::max<std::int64_t>(g.ayar.goruntu_siniri, 1);
  const double resim_boyu = std::min(yukseklik, static_cast<double>(sinir));
  // Sections the browser paints only near the window stay white in a picture beyond it:
  // such a page goes screen by screen, every section painted as it comes into the window.
  // Parts fixed to the window or sticky stand in a full-page picture where they stood on
  // the first screen.
  const auto yapi = _degerlendir(sayfa, SAYFA_YAPISI);
  const auto yapida = [&yapi](std::size_t i) {
    return yapi && yapi->is_array() && yapi->size() == 2 && (*yapi)[i].is_number() &&
           (*yapi)[i].get<double>() > 0;
  };
  // Sections the page shows only while they are in the window stay blank in a picture of the
  // whole page: such a page goes screen by screen too, each section shown as it comes.
  const auto acilan = _degerlendir(sayfa, GORUNURKEN_ACILAN);
  const bool gorunurken = acilan && acilan->is_number() && acilan->get<double>() > 0;
  // An address that names a part of a page taller than the pictures reach: the pictures are
  // the bound's rows around that part, which stands a quarter of the bound below their top.
  std::int64_t ust = 0;
  std::optional<std::int64_t> hedef = k.hedef_konum;
  if (auto satir = _degerlendir(sayfa, HEDEF_SATIRI); satir && satir->is_number())
    hedef = std::max<std::int64_t>(_tam(satir->get<double>()), 0);
  const std::int64_t pencere_boyu = [&] {
    const json::Deger* v = _uye(duzen, "cssVisualViewport");
    const json::Deger* h = v ? _uye(*v, "clientHeight") : nullptr;
    return h && h->is_number() ? _tam(h->get<double>()) : std::int64_t{0};
  }();
  const auto tam_boy = static_cast<std::int64_t>(std::trunc(yukseklik));
  if (hedef && !kaydirici && tam_boy > sinir && *hedef + pencere_boyu > sinir)
    ust = std::clamp<std::int64_t>(*hedef - sinir / 4, 0, tam_boy - sinir);
  json::Deger& goruntu = k.goruntu;
  // A document in a viewer of the browser's own: what the picture shows, for the record.
  k.belge_turu = _goruntuleyici_turu(kayit->ana_cerceve.mime());
  const std::string& belge_turu = k.belge_turu;
  std::string& belge_goruntusu = k.belge_goruntusu;
  belge_goruntusu = belge_turu.empty() ? "" : "sayfa";
  // A document the viewer shows in a frame of the page is pictured as that frame shows it:
  // said so.
  if (belge_turu.empty() && !kayit->goruntuleyici_oturumlari().empty()) {
    notlar.emplace_back("cercevede_belge");
    _log.info("a frame of the page shows a document in the browser's own viewer");
  }
  if (belge_turu == "pdf") {
    goruntu = _goruntuleyici_resmi(sayfa, klasor, *kayit, g.iptal, duzen, belge_goruntusu,
                                   g.ayar.goruntuleyici_suresi, g.ayar.cekim_suresi);
    if (belge_goruntusu == "acilamadi" || belge_goruntusu == "cizilmedi")
      notlar.emplace_back("belge_cizilmedi");
  } else if (kaydirici) {
    goruntu = _oge_ekran_ekran(sayfa, klasor, *kayit, g.iptal, *kaydirici, duzen,
                               g.ayar.cekim_suresi, sinir, g.ayar.parca_ilerlemesi);
    _ekran_notlari(goruntu, notlar);
  } else if (ekran_ekran || genislik * resim_boyu > TAM_SAYFA_ALANI) {
    notlar.emplace_back("uzun_sayfa_ekran");
    if (gorunurken) notlar.emplace_back("gorunurken_acilan");
    goruntu = _ekran_ekran(sayfa, klasor, *kayit, g.iptal, duzen, g.ayar.cekim_suresi, sinir,
                           g.ayar.parca_ilerlemesi, ust);
    _ekran_notlari(goruntu, notlar);
  } else if (yapida(0) || gorunurken) {
    if (yapida(0)) notlar.emplace_back("ertelenen_bolum");
    if (gorunurken) notlar.emplace_back("gorunurken_acilan");
    goruntu = _ekran_ekran(sayfa, klasor, *kayit, g.iptal, duzen, g.ayar.cekim_suresi, sinir,
                           g.ayar.parca_ilerlemesi, ust);
    _ekran_notlari(goruntu, notlar);
  } else {
    goruntu = _tam_sayfa(sayfa, klasor, *olcu, g.iptal, g.ayar.cekim_suresi, sinir,
                         g.ayar.parca_ilerlemesi, ust);
    if (yapida(1)) notlar.emplace_back("sabit_ogeler");
  }
  if (_iptal_mi(g)) throw YakalamaIptal();
  // What the pictures of an element that scrolls reach is measured down its content.
  const std::int64_t sayfa_boyu =
      kaydirici ? goruntu["icerik_px"].get<std::int64_t>()
                : static_cast<std::int64_t>(std::trunc(yukseklik));
  const std::int64_t kapsanan = goruntu["kapsanan_px"].get<std::int64_t>();
  _resimleri_tanimla(k, sayfa, sayfa_boyu);
  // Across as well: screens of a page wider than the window reach its right edge or a bound.
  const json::Deger* kapsanan_en = _uye(goruntu, "kapsanan_en_px");
  const bool enine_eksik = kapsanan_en && kapsanan_en->is_number_integer() &&
                           kapsanan_en->get<std::int64_t>() <
                               static_cast<std::int64_t>(std::trunc(genislik));
  if (goruntu.contains("ilk_satir")) {
    // The part the address names, and the rows of the page the pictures cover around it.
    goruntu["hedef_satir"] = *hedef;
    notlar.emplace_back("goruntu_sinir_hedef");
    _log.info("screenshots cover rows %d to %d of %d px of the page, around the part the "
              "address names", goruntu["ilk_satir"].get<std::int64_t>(), kapsanan, sayfa_boyu);
  } else if (kapsanan < sayfa_boyu || enine_eksik) {
    notlar.emplace_back("goruntu_sinir");
    _log.info("screenshots cover %d of %d px of the page", kapsanan, sayfa_boyu);
  }
  // The other panes with content beyond their box, which the pictures did not scroll, and the
  // frames of another site whose content no script reaches: said, and where they show.
  if (belge_turu.empty()) _bolmeleri_not_et(k, sayfa);
}

// The video stopped once the pictures are taken; a video asked for that left no file is among
// the files not written.
void _videoyu_durdur(Kosu& k, Video& vid) {
  const Girdiler& g = k.g;
  k.video_bilgisi = vid.durdur(&k.notlar);
  // A video was asked for (with a window to film) and no file stayed.
  if (g.video && g.gorunur) {
    if (!k.klasor.var_mi(VIDEO_DOSYASI)) k.yazilamayan.emplace_back(VIDEO_DOSYASI);
  }
}

// With the archive: the MHTML snapshot, the drain of the events still coming, what the
// snapshot lacks, the document in a viewer of the browser's own and the archive's decisions
// handed to the network log; without it, that document's record alone.
void _anlik_ve_arsiv(Kosu& k, SayfaBaglantisi& sayfa) {
  const Girdiler& g = k.g;
  auto& kayit = k.kayit;
  auto& notlar = k.notlar;
  json::Deger& belge = k.belge;
  const std::string& belge_goruntusu = k.belge_goruntusu;
  if (g.arsiv) {
    _adim(g, "mhtml", kayit.get());
    // What breaks off from here on, the capture's end broke off.
    kayit->arsiv->kapanis();
    std::optional<json::Deger> anlik;
    // Of a document in the browser's own viewer a snapshot holds only the page the browser
    // made for it, under the document's address: none is taken.
    if (k.belge_turu.empty())
      anlik = _anlik_al(sayfa, k.klasor, g.ayar.mhtml_siniri, notlar, k.yazilamayan);
    kayit->bosalt();
    if (anlik)
      _anlik_notlari(sayfa, kayit->ag.yanitlar, (*anlik)["data"].get_ref<const std::string&>(),
                     notlar);
    // The document's body as the server sent it, in place of the viewer's page.
    belge = _belge_kaydi(*kayit, belge_goruntusu);
    if (kayit->arsiv->sinir_asildi) notlar.emplace_back("arsiv_sinir");
    kayit->arsiv->yarim_kalanlari_isaretle();
    _arsivi_aga_yansit(*kayit, kayit->arsiv->isci_birlestir());
  } else {
    belge = _belge_kaydi(*kayit, belge_goruntusu);
  }
  // The page's document came cut on its way: said once, whatever else says it.
  bool kesik = !k.kesinti.empty();
  if (const auto* d =
          kayit->arsiv ? kayit->arsiv->son_yanit(kayit->ana_cerceve.yukleyici()) : nullptr)
    kesik = kesik || d->govde_eksik == "kesik" || d->govde_eksik == "kopma";
  if (kesik) notlar.emplace_back("belge_kesik");
  if (g.arsiv && belge.is_object() && belge["arsivlendi"] == false && !kesik) {
    notlar.emplace_back("belge_arsivlenmedi");
    _log.warning("the document the browser showed in its own viewer is not archived: %s",
                 belge["neden"].get<std::string>());
  }
}

// The capture record, as the page and the recorder tell it; the last word of the connection on a
// request with a login, and where the page ended.
void _kaydi_oku(Kosu& k, SayfaBaglantisi& sayfa, tarayici::Tarayici& tar) {
  const Girdiler& g = k.g;
  auto& kayit = k.kayit;
  auto& notlar = k.notlar;
  json::Deger& meta = k.meta;
  json::Deger& goruntu = k.goruntu;
  const double genislik = k.genislik, yukseklik = k.yukseklik;
  const std::string& bitis = k.bitis;
  const double yukleme_s = k.yukleme_s, on_yukleme_s = k.on_yukleme_s;
  const int adim = k.adim;
  const json::Deger& derin = k.derin;
  const json::Deger& ic = k.ic;
  const auto& eksik_gorsel = k.eksik_gorsel;
  const auto& video_bilgisi = k.video_bilgisi;
  const auto& yazilamayan = k.yazilamayan;
  const zaman::An basla_utc = k.basla_utc;
  // The capture record, its first 26 members.
  _adim(g, "kayit", kayit.get());
  auto adres_son = _degerlendir(sayfa, "location.href");
  auto baslik = _degerlendir(sayfa, "document.title");
  auto ua = _degerlendir(sayfa, "navigator.userAgent");
  auto gorunum =
      _degerlendir(sayfa, "[window.innerWidth, window.innerHeight, window.devicePixelRatio]");
  // The charset the browser decoded the document with, which the archive names where it
  // keeps the document as the browser's text.
  if (kayit->arsiv && adres_son && adres_son->is_string()) {
    auto kume = _degerlendir(sayfa, "document.characterSet");
    if (kume && kume->is_string())
      kayit->arsiv->belge_kumesi(adres_son->get<std::string>(), kume->get<std::string>());
  }
  meta["bicim"] = YAKALAMA_BICIMI;
  meta["urun"] = URUN_ADI;
  meta["surum"] = SURUM;
  meta["adres_istenen"] = g.adres;
  meta["adres_son"] = _ya_da_null(adres_son);
  meta["baslik"] = _ya_da_null(baslik);
  meta["tarayici"] = _uye_ya_da_null(tar.surum, "Browser");
  meta["cdp"] = _uye_ya_da_null(tar.surum, "Protocol-Version");
  meta["kullanici_araci"] = _ya_da_null(ua);
  meta["gorunur_pencere"] = g.gorunur;
  meta["gorunum"] = _ya_da_null(gorunum);
  // The width is the full-page picture's: a partial last column of pixels is taken whole.
  meta["sayfa_px"] = json::Deger::array({static_cast<std::int64_t>(std::ceil(genislik)),
                                         static_cast<std::int64_t>(std::trunc(yukseklik))});
  meta["eksik_gorsel"] = _ya_da_null(eksik_gorsel);
  meta["yukleme_bitisi"] = bitis;
  meta["yukleme_s"] = _bir_ondalik(yukleme_s);
  meta["ust_sinir_s"] = g.ust_sinir;
  // Why the load wait ended at once: the server broke the page's document off ("hata", the
  // browser's error text), and how many of its bytes had come (null without the archive).
  if (k.kesinti.empty()) {
    meta["yukleme_kesintisi"] = nullptr;
  } else {
    json::Deger kesinti = json::Deger::object();
    kesinti["hata"] = k.kesinti;
    const cekirdek::arsiv_kaydi::Degis* d =
        kayit->arsiv ? kayit->arsiv->son_yanit(kayit->ana_cerceve.yukleyici()) : nullptr;
    kesinti["alinan_bayt"] =
        d ? json::Deger(static_cast<std::int64_t>(d->alinan_bayt)) : json::Deger(nullptr);
    meta["yukleme_kesintisi"] = std::move(kesinti);
  }
  meta["on_yukleme_adim"] = adim;
  meta["on_yukleme_s"] = _bir_ondalik(on_yukleme_s);
  meta["kaydirma"] = derin;
  meta["ic_kaydirma"] = ic;
  meta["goruntu_dilim"] = goruntu["adet"];
  meta["goruntu"] = goruntu;
  meta["baslangic_utc"] = zaman::iso_utc(basla_utc);
  meta["baslangic_yerel"] = zaman::iso_yerel(basla_utc);
  // The page's print requests, each answered at once, are listed with its dialogs.
  _yazdirmalari_say(sayfa, *kayit);
  json::Deger diyaloglar = kayit->diyaloglar.json();
  if (diyaloglar["adet"].get<std::int64_t>() > 0) notlar.emplace_back("diyalog_kapatildi");
  if (kayit->indirmeler > 0) notlar.emplace_back("indirme_reddedildi");
  if (kayit->acilirlar > 0) notlar.emplace_back("acilir_kapatildi");
  // With the system proxy in force, the browser said the page's own connection went straight
  // to its server (a host the proxy settings pass by): its address is the server's.
  const std::string& alan = kayit->ag.ana_belge_alani;
  if (std::find(notlar.begin(), notlar.end(), "sistem_proxy") != notlar.end() && !alan.empty() &&
      alan != "Unknown")
    notlar.emplace_back("dogrudan_baglanti");
  meta["notlar"] = notlar;
  meta["diyaloglar"] = std::move(diyaloglar);
  json::Deger indirme = json::Deger::object();
  indirme["adet"] = kayit->indirmeler;
  meta["indirmeler"] = std::move(indirme);
  json::Deger acilir = json::Deger::object();
  acilir["adet"] = kayit->acilirlar;
  meta["acilir_pencereler"] = std::move(acilir);
  meta["video"] = _ya_da_null(video_bilgisi);
  // The files the capture meant to write and could not, by name.
  meta["yazilamayan"] = yazilamayan;
  // The last word of the connection: a request it stopped after the last event.
  kayit->kimlik_denetle();
  // Where the page ended: the browser's error page is no page of the site.
  _hata_sayfasi_denetle(kayit->ana_cerceve, adres_son);
}

// With the browser gone: the network log, the archive and the capture record.
void _dosyalari_yaz(Kosu& k) {
  const Girdiler& g = k.g;
  const dosya::Klasor& klasor = k.klasor;
  auto& kayit = k.kayit;
  const auto& notlar = k.notlar;
  json::Deger& meta = k.meta;
  // Every file below is written with the browser gone.
  _goruntuleyicinin_isaretle(kayit->ag.yanitlar, k.belge.is_object());
  _dosya_yaz(klasor, "ag.json", json::yaz(kayit->ag.json_verisi(), json::Duzen::GIRINTI_1));
  meta["yanit_sayisi"] = kayit->ag.yanitlar.size();
  if (kayit->arsiv) {
    // Through a proxy (the system's, or one the browser is told of) the addresses the
    // browser reports are the proxy's.
    bool vekil = std::find(notlar.begin(), notlar.end(), "sistem_proxy") != notlar.end();
    for (const auto& a : g.ayar.tarayici.ek_argumanlar)
      if (a.rfind("--proxy-server=", 0) == 0 || a.rfind("--proxy-pac-url=", 0) == 0)
        vekil = true;
    meta["arsiv"] = _arsivi_yaz(klasor, *kayit->arsiv, k.basla_utc, vekil);
  }
  meta["sunucu"] = _sunucu(kayit->ag.ana_belge());
  meta["belge"] = k.belge;
  _dosya_yaz(klasor, "yakalama.json", json::yaz(meta, json::Duzen::GIRINTI_1));
}

// The manifest, written last and once, and the result.
YakalamaSonucu _manifesti_yaz(Kosu& k, const YakalamaKlasoru& yk) {
  const Girdiler& g = k.g;
  const dosya::Klasor& klasor = k.klasor;
  auto& kayit = k.kayit;
  json::Deger& meta = k.meta;
  _adim(g, "manifest");
  json::Deger ek = json::Deger::object();
  ek["yakalama_bicimi"] = YAKALAMA_BICIMI;
  ek["tarayici"] = meta["tarayici"];
  const std::string ozet =
      paket::manifest_yaz(klasor.fd(), zaman::iso_utc(zaman::Saat::now()), URUN_ADI, SURUM, ek)
          .ozet;
  _log.info("capture done: end=%s responses=%d notes=%s", k.bitis,
            static_cast<std::int64_t>(kayit->ag.yanitlar.size()), _not_metni(k.notlar));
  return YakalamaSonucu{yk.yol, ozet, std::move(meta), yk.klasor};
}

// One run into the capture folder `yk`, step by step.
YakalamaSonucu _yakala(const Girdiler& g, const YakalamaKlasoru& yk, bool ekran_ekran) {
  Kosu k{g, *yk.klasor, ekran_ekran};
  _basla(k);
  _adim(g, "tarayici");
  {
    tarayici::Tarayici tar(g.gorunur, g.ayar.tarayici);
    tar.gir(g.iptal);
    // A tab of the capture's own, reached as a session of its pipe connection.
    cdp::Sayfa cdp_sayfa(tar.baglanti(), _yakalama_sekmesi(tar, g.iptal));
    // Every wait on the browser ends within a quarter of a second of a cancel.
    cdp_sayfa.iptal = g.iptal;
    cdp_sayfa.gir();
    const std::unique_ptr<SayfaBaglantisi> baglanti = _cdp_baglantisi(cdp_sayfa, tar);
    std::unique_ptr<SayfaBaglantisi> sarili;
    if (g.ayar.sayfa_sarici) sarili = g.ayar.sayfa_sarici(*baglanti);
    SayfaBaglantisi& sayfa = sarili ? *sarili : *baglanti;

    k.kayit = std::make_unique<Kayitlar>(sayfa, g.arsiv, g.ayar.govde_suresi);
    SiteGozlemi site = _sekmeyi_hazirla(k, sayfa);

    Video vid(g.gorunur ? g.video : nullptr);
    try {
      // Inside the try: a recording that started is stopped whatever ends the run.
      vid.baslat(sayfa, k.klasor, k.notlar, g.iptal);
      _yukle(k, sayfa);
      _site_verisini_yaz(sayfa, site, k.kayit->ana_cerceve.belgeler(), k.notlar);
      // A page that sent itself on to an address the browser could not open shows the
      // browser's error page by now.
      _hata_sayfasi_denetle(k.kayit->ana_cerceve);
      _on_yukle(k, sayfa);
      _goruntule(k, sayfa);
      _kaydirma_ayarini_don(k, sayfa);
      _videoyu_durdur(k, vid);
      _anlik_ve_arsiv(k, sayfa);
      _kaydi_oku(k, sayfa, tar);
    } catch (...) {
      // The folder goes with the error: the recording is thrown away, not finished.
      vid.vazgec();
      try {
        throw;
      } catch (const KimlikliAdres&) {
        // A request with a login may still be held in the browser, and a browser asked to
        // close lets held requests go as its connection detaches: the job ends it at once.
        tar.kes();
        throw;
      }
    }
    vid.durdur();
  }  // the page connection closes, then the browser with its job
  // A Stop that came while the record was read may have been seen first by the browser's end
  // alone, which then ended it at once: the capture stops here too.
  if (_iptal_mi(g)) throw YakalamaIptal();
  _dosyalari_yaz(k);
  if (_iptal_mi(g)) throw YakalamaIptal();
  return _manifesti_yaz(k, yk);
}

// A new folder, one run into it, and the removal of the folder on every way out but success.
YakalamaSonucu _klasorde(const Girdiler& g, const dosya::Klasor& vaka, bool ekran_ekran) {
  YakalamaKlasoru klasor = _klasor_ac(vaka);
  try {
    try {
      YakalamaSonucu sonuc = _yakala(g, klasor, ekran_ekran);
      // Finished: the mark of a capture under way goes.
      klasor.bitir();
      return sonuc;
    } catch (const YakalamaIptal&) {
      throw;
    } catch (const IptalEdildi&) {
      // A wait of the browser, its job or the page ended on the cancel.
      throw YakalamaIptal();
    }
  } catch (Hata& h) {
    h.yarim_silindi_ata(_yarim_sil(klasor));
    if (h.adim().empty()) h.adim_ata(g.adim);
    throw;
  } catch (abi::__forced_unwind&) {
    _yarim_sil(klasor);
    throw;
  } catch (...) {
    // Whatever its kind, the error says what became of the folder and where the run was.
    _log.warning("capture ended by an error of a foreign kind: %s", tur_adi(std::current_exception()));
    const bool silindi = _yarim_sil(klasor);
    try {
      yabanci_hatayi_at(silindi);
    } catch (Hata& h) {
      h.adim_ata(g.adim);
      throw;
    }
  }
}

}  // namespace

YakalamaSonucu yakala(const std::string& adres, const fs::path& vaka, const Ilerleme& ilerleme,
                      const Iptal& iptal, double ust_sinir, bool gorunur, bool arsiv,
                      std::optional<Kaydirma> kaydirma, Kaydedici* video,
                      const YakalamaAyari& ayar) {
  if (cekirdek::adres::kimlik_bilgisi_var(adres))
    throw KimlikliAdres("an address with a user name or password is not captured");
  const dosya::Klasor k = _vaka_ac(vaka);
  return yakala(adres, k, ilerleme, iptal, ust_sinir, gorunur, arsiv, kaydirma, video, ayar);
}

YakalamaSonucu yakala(const std::string& adres, const dosya::Klasor& vaka,
                      const Ilerleme& ilerleme, const Iptal& iptal, double ust_sinir,
                      bool gorunur, bool arsiv, std::optional<Kaydirma> kaydirma,
                      Kaydedici* video, const YakalamaAyari& ayar) {
  // A user name or password in the address would reach the record, the network log, the
  // archive and the snapshot: such an address is refused before anything starts, and the
  // refusal names no part of it.
  if (cekirdek::adres::kimlik_bilgisi_var(adres))
    throw KimlikliAdres("an address with a user name or password is not captured");
  std::string adim;
  const Girdiler g{adres, ilerleme, iptal, ust_sinir, gorunur, arsiv, kaydirma, video, ayar, adim};
  try {
    return _klasorde(g, vaka, false);
  } catch (const GoruntuDondu&) {
    _log.warning("screenshot froze; capture restarted in a new browser, screen by screen");
  }
  return _klasorde(g, vaka, true);
}

}  // namespace kestrova::sistem::yakalayici
