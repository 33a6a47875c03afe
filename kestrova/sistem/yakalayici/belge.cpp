// Documents in viewers (see belge.hpp).
#include "kestrova/sistem/yakalayici/belge.hpp"

#include "kestrova/cekirdek/base64.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/yakalayici/baglanti.hpp"
#include "kestrova/sistem/yakalayici/betikler.hpp"
#include "kestrova/sistem/yakalayici/goruntu.hpp"
#include "kestrova/sistem/yakalayici/kimlik.hpp"
#include "kestrova/sistem/yakalayici/komut.hpp"
#include "kestrova/sistem/yakalayici/olaylar.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"

#include <algorithm>

namespace kestrova::sistem::yakalayici {

namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.yakalayici");

// The value of the header `ad` (any letter case) of a held response's "responseHeaders" (a
// list of name and value); empty when there is none.
std::string _tutulan_basligi(const json::Deger* basliklar, std::string_view ad) {
  if (!basliklar || !basliklar->is_array()) return {};
  for (const auto& b : *basliklar) {
    const json::Deger* a = _uye(b, "name");
    const json::Deger* d = _uye(b, "value");
    if (!a || !a->is_string() || !d || !d->is_string()) continue;
    const std::string& n = a->get_ref<const std::string&>();
    if (n.size() != ad.size()) continue;
    bool esit = true;
    for (std::size_t i = 0; i < n.size() && esit; ++i) {
      char c = n[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      esit = c == ad[i];
    }
    if (esit) return d->get<std::string>();
  }
  return {};
}

// The main part of a MIME type, lower-cased and trimmed.
std::string _ana_tur(std::string_view mime) {
  std::string t(mime.substr(0, std::min(mime.find(';'), mime.size())));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  std::size_t bas = 0;
  while (bas < t.size() && (t[bas] == ' ' || t[bas] == '\t')) ++bas;
  t.erase(0, bas);
  for (char& c : t) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return t;
}

}  // namespace

bool _xml_turu(std::string_view mime) {
  const std::string t = _ana_tur(mime);
  return t == "text/xml" || t == "application/xml" || (t.size() > 4 && t.ends_with("+xml"));
}

bool _xsl_turu(std::string_view mime) {
  const std::string t = _ana_tur(mime);
  return t == "text/xsl" || t == "application/xslt+xml" || t == "application/xsl+xml" ||
         _xml_turu(t);
}

std::string _goruntuleyici_turu(std::string_view mime) {
  const std::string t = _ana_tur(mime);
  if (t == "application/pdf") return "pdf";
  if (t.starts_with("image/") && t.size() > 6 && t != "image/svg+xml") return "resim";
  if ((t.starts_with("video/") && t.size() > 6) || (t.starts_with("audio/") && t.size() > 6))
    return "ortam";
  return {};
}

std::vector<std::string> BelgeGovdeleri::kimlikler() const {
  std::lock_guard kilit(_kilit);
  std::vector<std::string> r;
  r.reserve(_govdeler.size());
  for (const auto& [kimlik, g] : _govdeler) r.push_back(kimlik);
  return r;
}

std::vector<std::optional<std::uint64_t>> BelgeGovdeleri::gelmekte() const {
  std::lock_guard kilit(_kilit);
  std::vector<std::optional<std::uint64_t>> r;
  for (const auto& [kimlik, g] : _govdeler)
    if (!g.baytlar && g.neden.empty()) r.push_back(g.uzunluk);
  return r;
}

bool BelgeGovdeleri::baslat(const std::string& kimlik, const std::string& mime,
                           std::optional<std::uint64_t> uzunluk) {
  std::lock_guard kilit(_kilit);
  if (_govdeler.size() >= IZ_SINIRI && !_govdeler.count(kimlik)) return false;
  Govde& g = _govdeler[kimlik];
  if (g.baytlar) _toplam -= g.baytlar->size();
  g = Govde{mime, std::nullopt, "", uzunluk};
  if (uzunluk && *uzunluk > _siniri - _toplam) {
    g.neden = "sinir";
    return false;
  }
  return true;
}

void BelgeGovdeleri::koy(const std::string& kimlik, std::string baytlar) {
  std::lock_guard kilit(_kilit);
  auto it = _govdeler.find(kimlik);
  if (it == _govdeler.end()) return;
  if (baytlar.size() > _siniri - _toplam) {
    it->second.neden = "sinir";
    return;
  }
  _toplam += baytlar.size();
  it->second.baytlar = std::move(baytlar);
}

void BelgeGovdeleri::eksik(const std::string& kimlik, const std::string& neden) {
  std::lock_guard kilit(_kilit);
  auto it = _govdeler.find(kimlik);
  if (it != _govdeler.end() && !it->second.baytlar) it->second.neden = neden;
}

std::optional<BelgeGovdeleri::Govde> BelgeGovdeleri::al(const std::string& kimlik) {
  std::lock_guard kilit(_kilit);
  auto it = _govdeler.find(kimlik);
  if (it == _govdeler.end()) return std::nullopt;
  Govde g = std::move(it->second);
  _govdeler.erase(it);
  return g;
}

json::Deger _belge_tutma(bool kimlik) {
  json::Deger p = kimlik ? _kimlik_tutma() : json::Deger{{"patterns", json::Deger::array()}};
  json::Deger desen = json::Deger::object();
  desen["urlPattern"] = "*";
  desen["resourceType"] = "Document";
  desen["requestStage"] = "Response";
  p["patterns"].push_back(desen);
  // A style sheet may be an XSLT one, which the browser keeps no body of once it has applied it.
  desen["resourceType"] = "Stylesheet";
  p["patterns"].push_back(std::move(desen));
  return p;
}

void _tutulan_yanit(cdp::Sayfa& sayfa, const json::Deger& olay, BelgeGovdeleri* depo) {
  const json::Deger* p = _uye(olay, "params");
  const json::Deger* kimlik = p ? _uye(*p, "requestId") : nullptr;
  if (!kimlik || !kimlik->is_string()) return;
  const json::Deger* o = _uye(olay, "sessionId");
  const std::string oturum = o && o->is_string() ? o->get<std::string>() : std::string();
  json::Deger c = json::Deger::object();
  c["requestId"] = *kimlik;
  const auto devam = [&sayfa, c, oturum] {
    sayfa.yanitsiz("Fetch.continueRequest", c, oturum, DIYALOG_SURESI);
  };
  const json::Deger* tur = _uye(*p, "resourceType");
  const auto durum = cekirdek::arsiv_kaydi::tamsayi(_uye(*p, "responseStatusCode"));
  const json::Deger* ag = _uye(*p, "networkId");
  const bool belge = tur && *tur == "Document", sablon = tur && *tur == "Stylesheet";
  if (!depo || !(belge || sablon) || !durum || *durum < 200 || *durum > 299 || !ag ||
      !ag->is_string()) {
    devam();
    return;
  }
  const json::Deger* basliklar = _uye(*p, "responseHeaders");
  const std::string mime = _tutulan_basligi(basliklar, "content-type");
  // A document shown in a viewer, an XML document (which a stylesheet may turn into another
  // document in the browser's copy) and an XSLT style sheet (of which the browser keeps none).
  const bool alinir = belge ? !_goruntuleyici_turu(mime).empty() || _xml_turu(mime)
                            : _xsl_turu(mime);
  if (!alinir) {
    devam();
    return;
  }
  // The length as sent, when the head gives it: a body already known to be past the bound is
  // not read.
  std::optional<std::uint64_t> uzunluk;
  const std::string boy = _tutulan_basligi(basliklar, "content-length");
  if (!boy.empty() && boy.size() <= 19 &&
      boy.find_first_not_of("0123456789") == std::string::npos)
    uzunluk = std::stoull(boy);
  const std::string ag_kimligi = ag->get<std::string>();
  if (!depo->baslat(ag_kimligi, mime.substr(0, 200), uzunluk)) {
    devam();
    return;
  }
  sayfa.yanitsiz("Fetch.getResponseBody", c, oturum, DIYALOG_SURESI,
                 [depo, ag_kimligi, devam](json::Deger y) {
                   try {
                     auto sonuc = y.find("result");
                     json::Deger* govde = nullptr;
                     bool b64 = false;
                     if (sonuc != y.end() && sonuc->is_object()) {
                       auto g = sonuc->find("body");
                       if (g != sonuc->end() && g->is_string()) govde = &*g;
                       auto k = sonuc->find("base64Encoded");
                       b64 = k != sonuc->end() && k->is_boolean() && k->get<bool>();
                     }
                     if (!govde) {
                       depo->eksik(ag_kimligi, "alinamadi");
                     } else {
                       // Decoded inside the reply's own text, which goes with it.
                       std::string baytlar = std::move(govde->get_ref<std::string&>());
                       if (b64) cekirdek::base64::coz_yerinde(baytlar);
                       depo->koy(ag_kimligi, std::move(baytlar));
                     }
                   } catch (const std::exception&) {
                     depo->eksik(ag_kimligi, "alinamadi");
                   }
                   devam();
                 });
}

bool GoruntuleyiciIzi::olay(std::string_view yontem, const json::Deger& olay) {
  const std::string oturum = _metin_uye(olay, "sessionId");
  const json::Deger* p = _uye(olay, "params");
  if (!p) return false;
  const auto oturumu_ekle = [this](const std::string& o) {
    if (o.empty() || _oturumlar.size() >= IZ_SINIRI) return;
    if (std::find(_oturumlar.begin(), _oturumlar.end(), o) ==
        _oturumlar.end())
      _oturumlar.push_back(o);
  };
  const auto goruntuleyicinin = [this](const std::string& o) {
    return !o.empty() && std::find(_oturumlar.begin(),
                                   _oturumlar.end(),
                                   o) != _oturumlar.end();
  };
  const bool bu = goruntuleyicinin(oturum);
  if (yontem == "Network.requestWillBeSent" && _metin_uye(*p, "type") == "Document") {
    // A frame whose document is the browser's own (its PDF viewer's page), or one that the
    // viewer's page opens below it (the frame its viewer draws the document in), is the
    // viewer's; so is the session it comes to have.
    const json::Deger* istek = _uye(*p, "request");
    const std::string url = istek ? _metin_uye(*istek, "url") : std::string();
    const std::string cerceve = _metin_uye(*p, "frameId");
    if ((bu || url.starts_with("chrome-extension:") || url.starts_with("chrome:")) &&
        !cerceve.empty() && _cerceveler.size() < IZ_SINIRI) {
      _cerceveler.insert(cerceve);
      for (const auto& [o, hedef] : _cerceve_oturumlari)
        if (hedef == cerceve) oturumu_ekle(o);
    }
  } else if (yontem == "Target.attachedToTarget") {
    const json::Deger* bilgi = _uye(*p, "targetInfo");
    const std::string o = _metin_uye(*p, "sessionId");
    const std::string hedef = bilgi ? _metin_uye(*bilgi, "targetId") : std::string();
    if (bilgi && _metin_uye(*bilgi, "type") == "iframe" && !o.empty() &&
        _cerceve_oturumlari.size() < IZ_SINIRI)
      _cerceve_oturumlari[o] = hedef;
    if (_cerceveler.count(hedef) ||
        (bilgi && _metin_uye(*bilgi, "url").starts_with("chrome-extension:")))
      oturumu_ekle(o);
  } else if (yontem == "Target.targetInfoChanged") {
    const json::Deger* bilgi = _uye(*p, "targetInfo");
    if (bilgi && _metin_uye(*bilgi, "url").starts_with("chrome-extension:")) {
      const std::string hedef = _metin_uye(*bilgi, "targetId");
      for (const auto& [o, h] : _cerceve_oturumlari)
        if (h == hedef) oturumu_ekle(o);
    }
  } else if (yontem == "Target.detachedFromTarget") {
    const std::string o = _metin_uye(*p, "sessionId");
    _cerceve_oturumlari.erase(o);
    std::erase(_oturumlar, o);
  }
  return bu;
}

bool Kayitlar::belgeleri_baglantiya_birak() { return _sayfa.belgeleri_tut(belge_govdeleri); }

std::vector<std::string> Kayitlar::goruntuleyici_oturumlari() const {
  return _goruntuleyici.oturumlar();
}

json::Deger _goruntuleyici_resmi(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor,
                                 Kayitlar& kayit, const Iptal& iptal, const json::Deger& olcu,
                                 std::string& durum, double sure, double cekim_suresi) {
  const json::Deger* gorunur = _uye(olcu, "cssVisualViewport");
  if (!gorunur) throw GecersizDeger("layout metrics incomplete");
  const std::int64_t genislik = _tam(_sayi(*gorunur, "clientWidth"));
  const std::int64_t boy = _tam(_sayi(*gorunur, "clientHeight"));
  if (genislik <= 0 || boy <= 0) throw GecersizDeger("window size is zero");
  // The viewer's own word that it has opened the document, asked in each of its frames.
  const double son = _saat() + sure;
  std::string oturum, hal;
  while (hal != "success" && hal != "failed") {
    for (const auto& o : kayit.goruntuleyici_oturumlari()) {
      auto d = _cercevede(sayfa, o, GORUNTULEYICI_DURUMU,
                          std::clamp(son - _saat(), KISA_SURE, OTURUM_SURESI));
      if (d && d->is_string() && !d->get_ref<const std::string&>().empty()) {
        oturum = o;
        hal = d->get<std::string>().substr(0, 32);
        if (hal == "success" || hal == "failed") break;
      }
    }
    if (hal == "success" || hal == "failed" || _saat() >= son) break;
    _bekle(sayfa, 0.25, kayit, iptal, 0.25);
  }
  // Whether the viewer says it fits its page to the window: "fit-to-page"; none where it does
  // not tell.
  const auto sigdirilmis = [&]() -> std::optional<bool> {
    auto t = _cercevede(sayfa, oturum, GORUNTULEYICI_SIGDIRMASI, OTURUM_SURESI);
    if (!t || !t->is_string() || t->get_ref<const std::string&>().empty()) return std::nullopt;
    return *t == "fit-to-page";
  };
  bool sigdi = false;
  if (hal == "success") {
    auto s = _cercevede(sayfa, oturum, SAYFAYA_SIGDIR, OTURUM_SURESI);
    sigdi = s && s->is_boolean() && s->get<bool>();
    // The viewer takes the fitting a while after it is asked: its pictures wait for it, as
    // long as its opening was given.
    const double sigma_son = _saat() + sure;
    while (sigdi && sigdirilmis() == false && _saat() < sigma_son) _bekle(sayfa, 0.25, kayit, iptal, 0.25);
    durum = sigdi ? "ilk_sayfa" : "gorunen";
  } else {
    durum = hal == "failed" ? "acilamadi" : "cizilmedi";
    _log.warning("the browser's viewer did not open the document: %s",
                 hal.empty() ? std::string("no viewer state") : hal);
  }
  // The viewer draws the document a while after it has opened it: two pictures of the window
  // in a row alike show it drawn.
  json::Deger p = json::Deger::object();
  p["format"] = "png";
  p["captureBeyondViewport"] = false;
  p["clip"] = _kirp(0, 0, json::Deger(genislik), static_cast<double>(boy));
  const double durgun_son = _saat() + DURGUNLUK_SURESI;
  std::string resim;
  bool durdu = false;
  for (;;) {
    if (_iptal_mi(iptal)) throw YakalamaIptal();
    json::Deger cevap = _sayfa_komutu(sayfa, "Page.captureScreenshot", p, cekim_suresi);
    std::string yeni = _veri(cevap);
    durdu = yeni == resim;
    resim = std::move(yeni);
    if (durdu) break;
    if (_saat() >= durgun_son) {
      _log.info("the viewer's picture did not stand still in %d s",
                static_cast<std::int64_t>(DURGUNLUK_SURESI));
      break;
    }
    _bekle(sayfa, 0.3, kayit, iptal, 0.3);
  }
  // The first page is whole in the picture only where the window stood still with the viewer
  // fitting its page to it; else the picture shows the document as the viewer showed it.
  if (durum == "ilk_sayfa" && (!durdu || sigdirilmis() == false)) {
    _log.info("the viewer's picture is not known to show its first page whole: %s",
              durdu ? "not fitted" : "not still");
    durum = "gorunen";
  }
  _png_yaz(klasor, goruntu_adlari(1)[0], resim);
  json::Deger r = json::Deger::object();
  r["yontem"] = "goruntuleyici";
  r["adet"] = 1;
  r["kapsanan_px"] = boy;
  return r;
}

json::Deger _belge_kaydi(Kayitlar& kayit, const std::string& goruntu) {
  // The request of the page's own document: a navigation's has the id of its loader.
  const std::string& ana = kayit.ana_cerceve.yukleyici();
  std::string ana_nedeni;  // why the page's document has no body taken
  if (kayit.arsiv) {
    auto& arsiv = *kayit.arsiv;
    std::set<std::string> alinanlar;
    for (const auto& kimlik : kayit.belge_govdeleri.kimlikler()) {
      std::optional<BelgeGovdeleri::Govde> g = kayit.belge_govdeleri.al(kimlik);
      if (!g) continue;
      if (g->baytlar) {
        if (arsiv.yanit_govdesi_ver(kimlik, std::move(*g->baytlar))) alinanlar.insert(kimlik);
        continue;
      }
      const std::string neden = g->neden.empty() ? "alinamadi" : g->neden;
      if (kimlik == ana) ana_nedeni = neden;
      // What the browser kept of a PDF is the page it made for its viewer: never given as the
      // server's.
      if (_goruntuleyici_turu(g->mime) == "pdf")
        arsiv.yanit_govdesi_ver(kimlik, std::nullopt, neden == "sinir" ? "sinir" : "tarayici");
    }
    // Nor of a PDF document whose body the connection did not take (a frame of another
    // process's, or a connection that takes none), nor of an XML document whose copy the
    // browser gave is not as long as what came over the network for it (a stylesheet turned it
    // into another document).
    std::vector<std::string> birakilan;
    for (const auto& [anahtar, d] : arsiv.degisler) {
      if (d.tur != "Document" || d.govde_yanittan || arsiv.son_yanit(d.istek_kimligi) != &d)
        continue;
      if (_goruntuleyici_turu(d.mime) == "pdf" ||
          (_xml_turu(d.mime) && d.govde && d.govde->size() != d.alinan_bayt))
        birakilan.push_back(d.istek_kimligi);
    }
    for (const auto& kimlik : birakilan) arsiv.yanit_govdesi_ver(kimlik, std::nullopt);
  }

  const std::string& mime = kayit.ana_cerceve.mime();
  const std::string tur = _goruntuleyici_turu(mime);
  if (tur.empty()) return json::Deger();
  json::Deger b = json::Deger::object();
  b["tur"] = mime;
  b["goruntuleyici"] = tur;
  b["arsivlendi"] = false;
  b["boyut"] = json::Deger();
  b["sha256"] = json::Deger();
  b["neden"] = json::Deger();
  b["goruntu"] = goruntu;
  if (!kayit.arsiv) {
    b["neden"] = "arsiv_kapali";
    return b;
  }
  // The server's body: taken at the response stage, or, for a picture or a video, its own body
  // as the browser kept it.
  const cekirdek::arsiv_kaydi::Degis* d = kayit.arsiv->son_yanit(ana);
  const bool butun = d && d->govde && d->govde_eksik.empty() && (d->govde_yanittan || tur != "pdf");
  if (!butun) {
    // A body cut on its way is archived as far as it came, marked: not the server's whole one.
    const bool kesilen = d && (d->govde_eksik == "kesik" || d->govde_eksik == "kopma");
    b["neden"] = d && d->govde_eksik == "sinir" ? "sinir"
                 : kesilen                      ? d->govde_eksik
                 : !ana_nedeni.empty()          ? ana_nedeni
                                                : "tutulmadi";
    return b;
  }
  b["arsivlendi"] = true;
  b["boyut"] = static_cast<std::int64_t>(d->govde->size());
  b["sha256"] = paket::ozet_hex(*d->govde);
  return b;
}

void _goruntuleyicinin_isaretle(std::vector<json::Deger>& yanitlar, bool belge) {
  for (auto& y : yanitlar) {
    const json::Deger* u = _uye(y, "url");
    if (!u || !u->is_string()) continue;
    const std::string& url = u->get_ref<const std::string&>();
    const bool tarayicinin = url.starts_with("chrome-extension:") || url.starts_with("chrome:") ||
                             url.starts_with("chrome-untrusted:");
    const bool agdan = url.starts_with("http:") || url.starts_with("https:") ||
                       url.starts_with("ws:") || url.starts_with("wss:");
    if (tarayicinin || (belge && !agdan)) y["kaynak"] = "goruntuleyici";
  }
}

}  // namespace kestrova::sistem::yakalayici
