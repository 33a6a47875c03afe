// Screenshots (see goruntu.hpp).
#include "kestrova/sistem/yakalayici/goruntu.hpp"

#include "kestrova/cekirdek/base64.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/yakalayici/baglanti.hpp"
#include "kestrova/sistem/yakalayici/betikler.hpp"
#include "kestrova/sistem/yakalayici/kaydirma.hpp"
#include "kestrova/sistem/yakalayici/klasor.hpp"
#include "kestrova/sistem/yakalayici/komut.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

namespace kestrova::sistem::yakalayici {

const std::string& _veri(const json::Deger& cevap) {
  const json::Deger* d = _uye(cevap, "data");
  if (!d || !d->is_string()) throw GecersizDeger("screenshot reply without data");
  return d->get_ref<const std::string&>();
}

json::Deger _kirp(double x, double y, const json::Deger& genislik, double boy) {
  json::Deger k = json::Deger::object();
  k["x"] = static_cast<std::int64_t>(x);
  k["y"] = static_cast<std::int64_t>(y);
  k["width"] = genislik;
  k["height"] = static_cast<std::int64_t>(boy);
  k["scale"] = 1;
  return k;
}

std::vector<std::pair<std::int64_t, std::int64_t>> dilimler(std::int64_t yukseklik) {
  if (yukseklik <= TEK_GORUNTU) return {{0, yukseklik}};
  std::vector<std::pair<std::int64_t, std::int64_t>> r;
  for (std::int64_t y = 0; y < yukseklik; y += DILIM) r.emplace_back(y, std::min(DILIM, yukseklik - y));
  return r;
}

std::vector<std::string> goruntu_adlari(std::int64_t sayi) {
  if (sayi == 1) return {"ekran.png"};
  std::vector<std::string> r;
  if (sayi <= 0) return r;
  std::size_t hane = std::max<std::size_t>(2, std::to_string(sayi).size());
  r.reserve(static_cast<std::size_t>(sayi));
  for (std::int64_t i = 1; i <= sayi; ++i) {
    std::string n = std::to_string(i);
    r.push_back("ekran-" + std::string(hane - n.size(), '0') + n + ".png");
  }
  return r;
}

void _png_yaz(const dosya::Klasor& klasor, const std::string& ad, std::string_view veri) {
  Tanitici f = klasor.dosya_olustur(ad);
  _hepsini_yaz(f.fd(), cekirdek::base64::coz(veri), "screenshot file not written");
  f.kapat("screenshot file not closed");
}

json::Deger _tam_sayfa(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor,
                       const json::Deger& icerik, const Iptal& iptal, double cekim_suresi,
                       std::int64_t sinir, const ParcaIlerlemesi& ilerleme, std::int64_t ust) {
  const json::Deger* genislik = _uye(icerik, "width");
  if (!genislik || !genislik->is_number()) throw GecersizDeger("content size without width");
  // Whole pixels, a partial last column included: the picture is as wide as the record says.
  const json::Deger en(_tam(std::ceil(genislik->get<double>())));
  const std::int64_t yukseklik = _tam(_sayi(icerik, "height"));
  ust = std::clamp<std::int64_t>(ust, 0, std::max<std::int64_t>(yukseklik - 1, 0));
  const std::int64_t kapsanan = std::min(yukseklik - ust, std::max<std::int64_t>(sinir, 1));
  auto parcalar = dilimler(kapsanan);
  const auto toplam = static_cast<std::int64_t>(parcalar.size());
  auto adlar = goruntu_adlari(toplam);
  for (std::size_t i = 0; i < parcalar.size(); ++i) {
    auto [y, boy] = parcalar[i];
    if (ilerleme) ilerleme(static_cast<std::int64_t>(i) + 1, toplam);
    json::Deger p = json::Deger::object();
    p["format"] = "png";
    p["captureBeyondViewport"] = true;
    p["clip"] = _kirp(0, static_cast<double>(ust + y), en, static_cast<double>(boy));
    json::Deger cevap;
    try {
      cevap = sayfa.komut("Page.captureScreenshot", p, cekim_suresi);
    } catch (const cdp::CdpHatasi&) {
      std::throw_with_nested(GoruntuDondu());
    }
    _png_yaz(klasor, adlar[i], _veri(cevap));
    if (_iptal_mi(iptal)) throw YakalamaIptal();
  }
  json::Deger r = json::Deger::object();
  r["yontem"] = "tam";
  r["adet"] = parcalar.size();
  // The bottom row the slices reach; from the row "ilk_satir" where they begin below the top.
  r["kapsanan_px"] = std::max<std::int64_t>(ust + kapsanan, 0);
  if (ust > 0) r["ilk_satir"] = ust;
  return r;
}

namespace {
// What the window shows of the page from its row `y` on, `genislik` by `boy` CSS px, into the
// file `ad`; no reply in `cekim_suresi` raises SayfaYanitVermiyor.
void _pencereyi_yaz(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor, const std::string& ad,
                    std::int64_t y, std::int64_t genislik, std::int64_t boy, double cekim_suresi) {
  json::Deger p = json::Deger::object();
  p["format"] = "png";
  p["captureBeyondViewport"] = false;
  p["clip"] = _kirp(0, static_cast<double>(y), json::Deger(genislik), static_cast<double>(boy));
  json::Deger cevap = _sayfa_komutu(sayfa, "Page.captureScreenshot", p, cekim_suresi);
  _png_yaz(klasor, ad, _veri(cevap));
}

// Waits, at most HAREKET_SURESI s, until the animations of the page that end have ended (a
// section fading in as it came into the window is pictured as it then stands).
constexpr double HAREKET_SURESI = 1.5;
void _hareketler_bitsin(SayfaBaglantisi& sayfa, const Iptal& iptal) {
  const double son = _saat() + HAREKET_SURESI;
  for (;;) {
    auto n = _degerlendir(sayfa, SUREN_HAREKET);
    if (!n || !n->is_number() || n->get<double>() <= 0 || _saat() >= son) return;
    if (_iptal_mi(iptal)) throw YakalamaIptal();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}
}  // namespace

json::Deger _ekran_ekran(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor, Kayitlar& kayit,
                         const Iptal& iptal, const json::Deger& olcu, double cekim_suresi,
                         std::int64_t sinir, const ParcaIlerlemesi& ilerleme, std::int64_t ust) {
  const json::Deger* gorunur = _uye(olcu, "cssVisualViewport");
  const json::Deger* icerik = _uye(olcu, "cssContentSize");
  if (!gorunur || !icerik) throw GecersizDeger("layout metrics incomplete");
  const std::int64_t genislik = _tam(_sayi(*gorunur, "clientWidth"));
  const std::int64_t boy = _tam(_sayi(*gorunur, "clientHeight"));
  if (boy <= 0) throw GecersizDeger("screen height is zero");
  const std::int64_t yukseklik = _tam(_sayi(*icerik, "height"));
  ust = std::clamp<std::int64_t>(ust, 0, std::max<std::int64_t>(yukseklik - boy, 0));
  const std::int64_t alt = std::min(yukseklik, ust + std::max<std::int64_t>(sinir, 1));
  std::vector<std::int64_t> istenen;
  for (std::int64_t y = ust; y < alt; y += boy) istenen.push_back(y);
  const auto toplam = static_cast<std::int64_t>(istenen.size());
  auto adlar = goruntu_adlari(toplam);
  json::Deger gercek = json::Deger::array();
  std::int64_t kapsanan = 0;
  for (std::size_t i = 0; i < istenen.size(); ++i) {
    if (ilerleme) ilerleme(static_cast<std::int64_t>(i) + 1, toplam);
    _degerlendir(sayfa, "window.scrollTo(0, " + std::to_string(istenen[i]) + ")");
    _bekle(sayfa, 0.3, kayit, iptal, 1.0);
    _hareketler_bitsin(sayfa, iptal);
    auto konum = _degerlendir(sayfa, "window.scrollY");
    if (!konum || !konum->is_number()) throw GecersizDeger("scroll position not given");
    const std::int64_t y = _tam(konum->get<double>());
    _pencereyi_yaz(sayfa, klasor, adlar[i], y, genislik, boy, cekim_suresi);
    gercek.push_back(y);
    kapsanan = std::max(kapsanan, std::min(yukseklik, y + boy));
    if (_iptal_mi(iptal)) throw YakalamaIptal();
  }
  _degerlendir(sayfa, "window.scrollTo(0, 0)");
  json::Deger r = json::Deger::object();
  r["yontem"] = "ekran";
  r["adet"] = gercek.size();
  r["kapsanan_px"] = kapsanan;
  r["ekran_px"] = json::Deger::array({genislik, boy});
  r["konumlar"] = std::move(gercek);
  if (ust > 0) r["ilk_satir"] = ust;
  return r;
}

json::Deger _oge_ekran_ekran(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor, Kayitlar& kayit,
                             const Iptal& iptal, const std::string& nesne, const json::Deger& olcu,
                             double cekim_suresi, std::int64_t sinir,
                             const ParcaIlerlemesi& ilerleme) {
  const json::Deger* gorunur = _uye(olcu, "cssVisualViewport");
  if (!gorunur) throw GecersizDeger("layout metrics incomplete");
  const std::int64_t genislik = _tam(_sayi(*gorunur, "clientWidth"));
  const std::int64_t boy = _tam(_sayi(*gorunur, "clientHeight"));
  if (boy <= 0) throw GecersizDeger("screen height is zero");
  const OgeKutusu k = _oge_kutusu(sayfa, nesne);
  if (k.boy <= 0) throw GecersizDeger("the container shows nothing");
  // Rows of its content from `y + gizli` on show at the scroll position `y`.
  const std::int64_t alt = std::min(k.icerik, std::max<std::int64_t>(sinir, 1));
  std::vector<std::int64_t> istenen;
  for (std::int64_t y = 0; y + k.gizli < alt; y += k.boy) istenen.push_back(y);
  // Where the document scrolls a little too (a header in its flow above the container, the
  // body's margin, a footer below it), its rows below the window, and the container's last rows
  // where they stand there, show on one more screen, with the document at its bottom and the
  // container at its end.
  auto tasan = _degerlendir(sayfa, "(document.scrollingElement || document.documentElement)"
                                   ".scrollHeight - window.innerHeight");
  const bool alt_ekran = !istenen.empty() && tasan && tasan->is_number() && tasan->get<double>() >= 1;
  const auto toplam = static_cast<std::int64_t>(istenen.size()) + (alt_ekran ? 1 : 0);
  auto adlar = goruntu_adlari(toplam);
  // The document itself stands still: the window's own position is read once.
  auto pencere_y = _degerlendir(sayfa, "window.scrollY");
  if (!pencere_y || !pencere_y->is_number()) throw GecersizDeger("scroll position not given");
  const std::int64_t wy = _tam(pencere_y->get<double>());
  json::Deger gercek = json::Deger::array();
  json::Deger pencere = json::Deger::array();
  json::Deger kutular = json::Deger::array();
  json::Deger satirlar = json::Deger::array();
  std::int64_t kapsanan = 0;
  for (std::size_t i = 0; i < istenen.size(); ++i) {
    if (ilerleme) ilerleme(static_cast<std::int64_t>(i) + 1, toplam);
    _oge_kaydir(sayfa, nesne, istenen[i]);
    _bekle(sayfa, 0.3, kayit, iptal, 1.0);
    _hareketler_bitsin(sayfa, iptal);
    const std::int64_t y = _oge_konumu(sayfa, nesne);
    _pencereyi_yaz(sayfa, klasor, adlar[i], wy, genislik, boy, cekim_suresi);
    gercek.push_back(y);
    pencere.push_back(wy);
    kutular.push_back(json::Deger::array({k.x, k.y, k.en, k.boy}));
    satirlar.push_back(json::Deger::array({y + k.gizli, std::min(k.icerik, y + k.gizli + k.boy)}));
    kapsanan = std::max(kapsanan, std::min(k.icerik, y + k.gizli + k.boy));
    if (_iptal_mi(iptal)) throw YakalamaIptal();
  }
  if (alt_ekran) {
    _degerlendir(sayfa, "window.scrollTo(0, document.scrollingElement.scrollHeight)");
    _oge_kaydir(sayfa, nesne, k.icerik);
    _bekle(sayfa, 0.3, kayit, iptal, 1.0);
    _hareketler_bitsin(sayfa, iptal);
    auto alt_konum = _degerlendir(sayfa, "window.scrollY");
    if (!alt_konum || !alt_konum->is_number()) throw GecersizDeger("scroll position not given");
    const std::int64_t wy2 = _tam(alt_konum->get<double>());
    const OgeKutusu k2 = _oge_kutusu(sayfa, nesne);
    const std::int64_t y = _oge_konumu(sayfa, nesne);
    const std::int64_t uc = std::min(k.icerik, y + k2.gizli + k2.boy);
    if (ilerleme) ilerleme(toplam, toplam);
    _pencereyi_yaz(sayfa, klasor, adlar.back(), wy2, genislik, boy, cekim_suresi);
    gercek.push_back(y);
    pencere.push_back(wy2);
    kutular.push_back(json::Deger::array({k2.x, k2.y, k2.en, k2.boy}));
    satirlar.push_back(json::Deger::array({y + k2.gizli, uc}));
    kapsanan = std::max(kapsanan, uc);
    _degerlendir(sayfa, "window.scrollTo(0, " + std::to_string(wy) + ")");
  }
  _oge_kaydir(sayfa, nesne, 0);
  json::Deger r = json::Deger::object();
  r["yontem"] = "oge";
  r["adet"] = gercek.size();
  r["kapsanan_px"] = kapsanan;
  r["ekran_px"] = json::Deger::array({genislik, boy});
  r["konumlar"] = std::move(gercek);
  r["kutu"] = json::Deger::array({k.x, k.y, k.en, k.boy});
  r["icerik_px"] = k.icerik;
  // Each picture's own: the document's scroll position, where the container shows, and the
  // rows of its content shown there (from, to).
  r["pencere_konumlari"] = std::move(pencere);
  r["kutular"] = std::move(kutular);
  r["satirlar"] = std::move(satirlar);
  return r;
}

}  // namespace kestrova::sistem::yakalayici
