// Preload and deep scrolling (see kaydirma.hpp).
#include "kestrova/sistem/yakalayici/kaydirma.hpp"

#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/yakalayici/baglanti.hpp"
#include "kestrova/sistem/yakalayici/betikler.hpp"
#include "kestrova/sistem/yakalayici/kayit.hpp"
#include "kestrova/sistem/yakalayici/komut.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrova::sistem::yakalayici {

json::Deger _kaydir(SayfaBaglantisi& sayfa, Kayitlar& kayit, const Iptal& iptal,
                    int en_cok_ekran, int en_cok_s, std::vector<std::string>& notlar,
                    double olcek) {
  static constexpr std::string_view BOY = "document.scrollingElement.scrollHeight";
  static constexpr std::string_view ALTTA =
      "window.scrollY + window.innerHeight >= document.scrollingElement.scrollHeight - 2";
  const double t0 = _saat();
  int ekran = 0;
  int bosuna = 0;
  std::string durma = "sonu";
  auto onceki = _degerlendir(sayfa, BOY);
  while (bosuna < SONA_ULASTI) {
    if (ekran >= en_cok_ekran || _saat() - t0 >= en_cok_s) {
      durma = "sinir";
      notlar.emplace_back("kaydirma_sinir");
      break;
    }
    _degerlendir(sayfa, "window.scrollBy(0, window.innerHeight)");
    _bekle(sayfa, DERIN_KAYDIRMA_SESSIZLIGI * olcek, kayit, iptal);
    ++ekran;
    auto boy = _degerlendir(sayfa, BOY);
    auto altta = _degerlendir(sayfa, ALTTA);
    bool dipte = altta && altta->is_boolean() && altta->get<bool>();
    if (dipte && boy == onceki) {
      ++bosuna;
    } else {
      bosuna = 0;
    }
    onceki = std::move(boy);
  }
  _degerlendir(sayfa, "window.scrollTo(0, 0)");
  _bekle(sayfa, GERI_KAYDIRMA_SESSIZLIGI * olcek, kayit, iptal);
  json::Deger r = json::Deger::object();
  r["ekran"] = ekran;
  r["s"] = _bir_ondalik(_saat() - t0);
  r["durma"] = durma;
  r["en_cok_ekran"] = en_cok_ekran;
  r["en_cok_s"] = en_cok_s;
  return r;
}

namespace {

// The shadow roots closed to the page's scripts in the tree `dugum` that "DOM.getDocument"
// gives (with frames' documents and shadow roots), by their backend node ids, at most `en_cok`.
void _kapali_kokler(const json::Deger& dugum, std::vector<std::int64_t>& r, std::size_t en_cok,
                    int derinlik = 0) {
  if (r.size() >= en_cok || derinlik > 400 || !dugum.is_object()) return;
  if (const json::Deger* g = _uye(dugum, "shadowRoots"); g && g->is_array()) {
    for (const auto& k : *g) {
      const json::Deger* tur = _uye(k, "shadowRootType");
      const json::Deger* id = _uye(k, "backendNodeId");
      if (tur && *tur == "closed" && id && id->is_number_integer() && r.size() < en_cok)
        r.push_back(id->get<std::int64_t>());
      _kapali_kokler(k, r, en_cok, derinlik + 1);
    }
  }
  if (const json::Deger* c = _uye(dugum, "children"); c && c->is_array())
    for (const auto& k : *c) _kapali_kokler(k, r, en_cok, derinlik + 1);
  if (const json::Deger* d = _uye(dugum, "contentDocument")) _kapali_kokler(*d, r, en_cok, derinlik + 1);
}

// The remote object of an element a reply names ("result" or "object" with an "objectId" of
// a node); none where it names none.
std::optional<std::string> _oge_nesnesi(const json::Deger& cevap, const char* uye) {
  if (_uye(cevap, "exceptionDetails")) return std::nullopt;
  const json::Deger* sonuc = _uye(cevap, uye);
  if (!sonuc) return std::nullopt;
  const json::Deger* tur = _uye(*sonuc, "type");
  const json::Deger* alt = _uye(*sonuc, "subtype");
  const json::Deger* nesne = _uye(*sonuc, "objectId");
  if (!tur || *tur != "object" || !alt || *alt != "node" || !nesne || !nesne->is_string() ||
      nesne->get_ref<const std::string&>().empty())
    return std::nullopt;
  return nesne->get<std::string>();
}

// The pane inside a shadow root closed to the page's scripts, where a page that stands still
// scrolls there: found through the browser's own view of the document, which holds those roots,
// each root searched (with the open roots below it) for the element that the user can scroll
// down and that shows the most of the window, at least a fifth of it. At most 16 roots.
constexpr std::string_view KOKTEKI_BOLME =
    "function() { const vw = window.innerWidth, vh = window.innerHeight; let en = null, "
    "alan = vw * vh / 5; const yigin = [this]; let n = 0; "
    "while (yigin.length && n < 200000) { const k = yigin.shift(); "
    "for (const e of k.querySelectorAll('*')) { n++; if (e.shadowRoot) yigin.push(e.shadowRoot); "
    "if (e.scrollHeight - e.clientHeight < 2) continue; const s = getComputedStyle(e); "
    "if (!/^(auto|scroll|overlay)$/.test(s.overflowY) || s.visibility !== 'visible') continue; "
    "const r = e.getBoundingClientRect(); const ust = r.top + e.clientTop, sol = r.left + e.clientLeft; "
    "const a = Math.max(Math.min(ust + e.clientHeight, vh) - Math.max(ust, 0), 0) * "
    "Math.max(Math.min(sol + e.clientWidth, vw) - Math.max(sol, 0), 0); "
    "if (a > alan) { alan = a; en = e; } } } return en; }";
std::optional<std::string> _kapali_koktaki(SayfaBaglantisi& sayfa) {
  auto duran = _degerlendir(sayfa, "(document.scrollingElement || document.documentElement)"
                                   ".scrollHeight - window.innerHeight <= 2");
  if (!duran || !duran->is_boolean() || !duran->get<bool>()) return std::nullopt;
  std::optional<std::string> bulunan;
  try {
    json::Deger p = json::Deger::object();
    p["depth"] = -1;
    p["pierce"] = true;
    const json::Deger agac = _sayfa_komutu(sayfa, "DOM.getDocument", p, KOMUT_SURESI);
    std::vector<std::int64_t> kokler;
    if (const json::Deger* kok = _uye(agac, "root")) _kapali_kokler(*kok, kokler, 16);
    const std::optional<std::int64_t> dunya = _dunya_baglami(sayfa);
    for (const std::int64_t id : kokler) {
      // The root is resolved in the engine's own world, where there is one, so that the search
      // below and every later call on the pane it finds see none of the page's replacements.
      json::Deger r = json::Deger{{"backendNodeId", id}};
      if (dunya) r["executionContextId"] = *dunya;
      json::Deger c = _sayfa_komutu(sayfa, "DOM.resolveNode", r, KOMUT_SURESI);
      const json::Deger* nesne = _uye(c, "object");
      const json::Deger* oid = nesne ? _uye(*nesne, "objectId") : nullptr;
      if (!oid || !oid->is_string()) continue;
      json::Deger q = json::Deger::object();
      q["objectId"] = *oid;
      q["functionDeclaration"] = std::string(KOKTEKI_BOLME);
      q["returnByValue"] = false;
      bulunan = _oge_nesnesi(_sayfa_komutu(sayfa, "Runtime.callFunctionOn", q, KOMUT_SURESI),
                             "result");
      if (bulunan) break;
    }
    _sayfa_komutu(sayfa, "DOM.disable", json::Deger::object(), KOMUT_SURESI);
  } catch (const cdp::CdpHatasi&) {
    // The browser's view of the document not given: the page is pictured as it shows.
  }
  return bulunan;
}

}  // namespace

std::optional<std::string> _ana_kaydirici(SayfaBaglantisi& sayfa) {
  json::Deger p = json::Deger::object();
  p["expression"] = std::string(ANA_KAYDIRICI);
  p["returnByValue"] = false;
  json::Deger cevap = _dunyada_degerlendir(sayfa, std::move(p), KOMUT_SURESI);
  if (!_uye(cevap, "result")) throw GecersizDeger("Runtime.evaluate reply without result");
  // A script that threw, or found none, gives no element; then perhaps a pane in a shadow root
  // closed to the page's scripts.
  if (auto e = _oge_nesnesi(cevap, "result")) return e;
  return _kapali_koktaki(sayfa);
}

std::int64_t _oge_konumu(SayfaBaglantisi& sayfa, const std::string& nesne) {
  auto y = _nesnede(sayfa, nesne, "function() { return this.scrollTop; }");
  if (!y || !y->is_number()) throw GecersizDeger("scroll position of the container not given");
  return _tam(y->get<double>());
}

void _oge_kaydir(SayfaBaglantisi& sayfa, const std::string& nesne, std::int64_t y) {
  _nesnede(sayfa, nesne, "function(y) { this.scrollTo({top: y, behavior: 'instant'}); }",
           json::Deger::array({y}));
}

namespace {
constexpr std::string_view KOK_VE_GOVDE = "[document.documentElement, document.body]";
}  // namespace

json::Deger _kaydirma_ayarini_birak(SayfaBaglantisi& sayfa) {
  auto d = _degerlendir(sayfa, "(f => " + std::string(KOK_VE_GOVDE) +
                                   ".map(e => e ? f.call(e) : null))(" +
                                   std::string(KAYDIRMA_AYARI_BIRAK) + ")");
  return d && d->is_array() ? *d : json::Deger();
}

void _kaydirma_ayarini_geri_al(SayfaBaglantisi& sayfa, const json::Deger& saklanan) {
  if (!saklanan.is_array()) return;
  _degerlendir(sayfa, "((f, k) => " + std::string(KOK_VE_GOVDE) +
                          ".forEach((e, i) => { if (e && k[i]) f.call(e, k[i]); }))(" +
                          std::string(KAYDIRMA_AYARI_DON) + ", " +
                          json::yaz(saklanan, json::Duzen::KANONIK) + ")");
}

json::Deger _oge_kaydirma_ayarini_birak(SayfaBaglantisi& sayfa, const std::string& nesne) {
  auto d = _nesnede(sayfa, nesne, KAYDIRMA_AYARI_BIRAK);
  return d && d->is_array() ? *d : json::Deger();
}

void _oge_kaydirma_ayarini_geri_al(SayfaBaglantisi& sayfa, const std::string& nesne,
                                   const json::Deger& saklanan) {
  if (!saklanan.is_array()) return;
  _nesnede(sayfa, nesne, KAYDIRMA_AYARI_DON, json::Deger::array({saklanan}));
}

OgeKutusu _oge_kutusu(SayfaBaglantisi& sayfa, const std::string& nesne) {
  // The scrolling element of a frame's document shows as the frame's client area, and a frame's
  // offset in the window is added for what stands inside it.
  static constexpr std::string_view OLCU =
      "function() { const d = this.ownerDocument; let ust = 0, sol = 0; "
      "if (this !== d.scrollingElement) { const r = this.getBoundingClientRect(); "
      "ust = r.top + this.clientTop; sol = r.left + this.clientLeft; } "
      "for (let w = d.defaultView; w && w !== window && w.frameElement; w = w.parent) { "
      "const f = w.frameElement, r = f.getBoundingClientRect(), s = getComputedStyle(f); "
      "ust += r.top + f.clientTop + parseFloat(s.paddingTop); "
      "sol += r.left + f.clientLeft + parseFloat(s.paddingLeft); } "
      "const y = Math.max(ust, 0), x = Math.max(sol, 0); "
      "return [x, y, Math.min(sol + this.clientWidth, window.innerWidth) - x, "
      "Math.min(ust + this.clientHeight, window.innerHeight) - y, this.scrollHeight, y - ust]; }";
  auto d = _nesnede(sayfa, nesne, OLCU);
  if (!d || !d->is_array() || d->size() != 6) throw GecersizDeger("container size not given");
  std::array<std::int64_t, 6> v{};
  for (std::size_t i = 0; i < 6; ++i) {
    if (!(*d)[i].is_number()) throw GecersizDeger("container size not given");
    // Whole pixels: a partial pixel of the box counts, one of the content does not.
    const double x = (*d)[i].get<double>();
    v[i] = i == 4 ? _tam(x) : _tam(std::round(x));
  }
  OgeKutusu k;
  k.x = v[0];
  k.y = v[1];
  k.en = std::max<std::int64_t>(v[2], 0);
  k.boy = std::max<std::int64_t>(v[3], 0);
  k.icerik = std::max<std::int64_t>(v[4], 0);
  k.gizli = std::max<std::int64_t>(v[5], 0);
  return k;
}

OgeOnYuklemesi _oge_on_yukle(SayfaBaglantisi& sayfa, const std::string& nesne, Kayitlar& kayit,
                             const Iptal& iptal, int en_cok_adim, double son, double olcek) {
  OgeOnYuklemesi r;
  const OgeKutusu k = _oge_kutusu(sayfa, nesne);
  if (k.boy <= 0) return r;
  while (r.adim < en_cok_adim) {
    if (_saat() >= son) {
      r.sinir = true;
      break;
    }
    auto kaydi = _nesnede(sayfa, nesne,
                          "function(a) { const y = this.scrollTop; "
                          "this.scrollTo({top: y + a, behavior: 'instant'}); "
                          "return this.scrollTop > y; }",
                          json::Deger::array({k.boy}));
    _bekle(sayfa, ON_YUKLEME_SESSIZLIGI * olcek, kayit, iptal);
    ++r.adim;
    if (!(kaydi && kaydi->is_boolean() && kaydi->get<bool>())) break;
    r.kaydi = true;
  }
  _oge_kaydir(sayfa, nesne, 0);
  return r;
}

}  // namespace kestrova::sistem::yakalayici
