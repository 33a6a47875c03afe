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
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <tuple>
#include <thread>

#include <fcntl.h>
#include <stdio.h>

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
// What the window shows of the page from its column `x` and row `y` on, `genislik` by `boy`
// CSS px, into the file `ad`; no reply in `cekim_suresi` raises SayfaYanitVermiyor.
void _pencereyi_yaz(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor, const std::string& ad,
                    std::int64_t x, std::int64_t y, std::int64_t genislik, std::int64_t boy,
                    double cekim_suresi) {
  json::Deger p = json::Deger::object();
  p["format"] = "png";
  p["captureBeyondViewport"] = false;
  p["clip"] = _kirp(static_cast<double>(x), static_cast<double>(y), json::Deger(genislik),
                    static_cast<double>(boy));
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

void _pencereyi_yaz(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor, const std::string& ad,
                    std::int64_t y, std::int64_t genislik, std::int64_t boy, double cekim_suresi) {
  _pencereyi_yaz(sayfa, klasor, ad, 0, y, genislik, boy, cekim_suresi);
}

// Where the window stood still and what of its top and bottom the page's fixed and sticky
// parts hid there (EKRAN_DURUMU), in whole CSS px.
struct EkranDurumu {
  std::int64_t x = 0, y = 0, ust = 0, alt = 0;
};

EkranDurumu _ekran_durumu(SayfaBaglantisi& sayfa) {
  json::Deger p = json::Deger::object();
  p["expression"] = std::string(EKRAN_DURUMU);
  p["returnByValue"] = true;
  p["awaitPromise"] = true;
  json::Deger cevap = _sayfa_komutu(sayfa, "Runtime.evaluate", p, KOMUT_SURESI);
  const json::Deger* sonuc = _uye(cevap, "result");
  const json::Deger* d = sonuc ? _uye(*sonuc, "value") : nullptr;
  if (!d || !d->is_array() || d->size() != 4) throw GecersizDeger("scroll position not given");
  std::array<std::int64_t, 4> v{};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!(*d)[i].is_number()) throw GecersizDeger("scroll position not given");
    v[i] = _tam((*d)[i].get<double>());
  }
  return {v[0], v[1], std::max<std::int64_t>(v[2], 0), std::max<std::int64_t>(v[3], 0)};
}

// Sends the window to (`x`, `y`) at once, waits for the network to fall quiet (0.3 s, at most
// 1.0 s) and for the page's fading animations to end, and reads where it stood still.
EkranDurumu _ekrana_git(SayfaBaglantisi& sayfa, Kayitlar& kayit, const Iptal& iptal,
                        std::int64_t x, std::int64_t y) {
  _degerlendir(sayfa, "window.scrollTo({left: " + std::to_string(x) + ", top: " +
                          std::to_string(y) + ", behavior: 'instant'})");
  _bekle(sayfa, 0.3, kayit, iptal, 1.0);
  _hareketler_bitsin(sayfa, iptal);
  return _ekran_durumu(sayfa);
}

// The pictures are written under names of their own while their number is not yet known, and
// given their final names at the end, none of which may exist.
std::string _gecici_ad(std::size_t i) { return "ekran-yeni-" + std::to_string(i + 1) + ".png"; }

void _adlandir(const dosya::Klasor& klasor, std::size_t sayi) {
  const auto adlar = goruntu_adlari(static_cast<std::int64_t>(sayi));
  for (std::size_t i = 0; i < sayi; ++i) {
    if (::renameat2(klasor.fd(), _gecici_ad(i).c_str(), klasor.fd(), adlar[i].c_str(),
                    RENAME_NOREPLACE) != 0)
      errno_hatasi_at("screenshot file not named");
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
  if (boy <= 0 || genislik <= 0) throw GecersizDeger("screen height is zero");
  const std::int64_t yukseklik = _tam(_sayi(*icerik, "height"));
  const std::int64_t en = std::max(_tam(_sayi(*icerik, "width")), genislik);
  const std::int64_t ust_sinir = std::max<std::int64_t>(sinir, 1);
  ust = std::clamp<std::int64_t>(ust, 0, std::max<std::int64_t>(yukseklik - boy, 0));
  const std::int64_t alt = std::min(yukseklik, ust + ust_sinir);
  // Across: the columns of a page wider than the window, each a window's width on, to the
  // same bound as down.
  std::vector<std::int64_t> sutunlar;
  for (std::int64_t x = 0; x < std::min(en, ust_sinir); x += genislik) sutunlar.push_back(x);
  // Down: each screen begins where the page's rows the one before showed clear of the parts
  // fixed or stuck at its top and bottom end, less what such parts hide at the top of the new
  // one. That is known only once the window stands there (a sticky header shrinks, a banner
  // comes): a screen that leaves rows out between it and the one before is taken again
  // further up, twice at most, and what stays out is recorded.
  const std::int64_t en_az_adim = std::max<std::int64_t>(boy / 4, 1);
  json::Deger gercek = json::Deger::array(), gercek_x = json::Deger::array(),
              sabit = json::Deger::array(), bosluklar = json::Deger::array();
  std::int64_t kapsanan = 0, kapsanan_en = 0, sabitli = 0;
  std::int64_t hedef = ust;
  std::optional<std::int64_t> onceki_alt;  // the last page row shown clear, plus one
  std::optional<std::int64_t> onceki_y;
  std::size_t sayi = 0;
  auto tahmin = [&](std::int64_t y, std::int64_t adim) {
    const std::int64_t kalan = std::max<std::int64_t>(alt - (y + boy), 0);
    return static_cast<std::int64_t>(sayi) +
           static_cast<std::int64_t>(sutunlar.size()) * (1 + (kalan + adim - 1) / adim);
  };
  std::int64_t adim_tahmini = boy;
  while (alt > 0) {
    EkranDurumu d = _ekrana_git(sayfa, kayit, iptal, 0, hedef);
    for (int deneme = 0; onceki_alt && d.y + d.ust > *onceki_alt && deneme < 2; ++deneme) {
      const std::int64_t yeni = std::max(*onceki_alt - d.ust, *onceki_y + 1);
      if (yeni >= d.y) break;
      d = _ekrana_git(sayfa, kayit, iptal, 0, yeni);
    }
    if (onceki_y && d.y <= *onceki_y) break;  // the page moved no further
    if (onceki_alt && d.y + d.ust > *onceki_alt)
      bosluklar.push_back(json::Deger::array({*onceki_alt, d.y + d.ust}));
    const std::int64_t satir = d.y;
    for (std::size_t s = 0; s < sutunlar.size(); ++s) {
      if (s > 0) d = _ekrana_git(sayfa, kayit, iptal, sutunlar[s], satir);
      if (ilerleme) ilerleme(static_cast<std::int64_t>(sayi) + 1, tahmin(satir, adim_tahmini));
      _pencereyi_yaz(sayfa, klasor, _gecici_ad(sayi), d.x, d.y, genislik, boy, cekim_suresi);
      ++sayi;
      gercek.push_back(d.y);
      gercek_x.push_back(d.x);
      sabit.push_back(json::Deger::array({d.ust, d.alt}));
      if (d.ust > 0 || d.alt > 0) ++sabitli;
      kapsanan_en = std::max(kapsanan_en, std::min(en, d.x + genislik));
      if (_iptal_mi(iptal)) throw YakalamaIptal();
    }
    kapsanan = std::max(kapsanan, std::min(yukseklik, satir + boy));
    onceki_y = satir;
    onceki_alt = satir + boy - d.alt;
    if (satir + boy >= alt) break;
    adim_tahmini = std::max(boy - d.alt - d.ust, en_az_adim);
    hedef = satir + adim_tahmini;
  }
  _degerlendir(sayfa, "window.scrollTo(0, 0)");
  _adlandir(klasor, sayi);
  json::Deger r = json::Deger::object();
  r["yontem"] = "ekran";
  r["adet"] = sayi;
  r["kapsanan_px"] = kapsanan;
  r["ekran_px"] = json::Deger::array({genislik, boy});
  r["konumlar"] = std::move(gercek);
  if (ust > 0) r["ilk_satir"] = ust;
  // Where each picture stands across, and what of its top and bottom fixed parts hide.
  r["konumlar_x"] = std::move(gercek_x);
  r["kapsanan_en_px"] = kapsanan_en;
  r["sabit_px"] = std::move(sabit);
  r["sabitli"] = sabitli;
  // The page rows no picture shows clear of the fixed parts: from, to (not included).
  r["bosluklar"] = std::move(bosluklar);
  return r;
}

namespace {
// What of the container's visible box the parts fixed or stuck at its top and bottom edges
// hide where it now stands (OGE_KENARLARI), in whole CSS px.
std::pair<std::int64_t, std::int64_t> _oge_kenarlari(SayfaBaglantisi& sayfa,
                                                     const std::string& nesne) {
  auto d = _nesnede(sayfa, nesne, OGE_KENARLARI);
  if (!d || !d->is_array() || d->size() != 2 || !(*d)[0].is_number() || !(*d)[1].is_number())
    throw GecersizDeger("edges of the container not given");
  return {std::max<std::int64_t>(_tam((*d)[0].get<double>()), 0),
          std::max<std::int64_t>(_tam((*d)[1].get<double>()), 0)};
}
}  // namespace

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
  // Where the document scrolls a little too (a header in its flow above the container, the
  // body's margin, a footer below it), its rows below the window, and the container's last rows
  // where they stand there, show on one more screen, with the document at its bottom and the
  // container at its end.
  auto tasan = _degerlendir(sayfa, "(document.scrollingElement || document.documentElement)"
                                   ".scrollHeight - window.innerHeight");
  const bool alt_ekran = k.gizli < alt && tasan && tasan->is_number() && tasan->get<double>() >= 1;
  // The document itself stands still: the window's own position is read once.
  auto pencere_y = _degerlendir(sayfa, "window.scrollY");
  if (!pencere_y || !pencere_y->is_number()) throw GecersizDeger("scroll position not given");
  const std::int64_t wy = _tam(pencere_y->get<double>());
  json::Deger gercek = json::Deger::array(), pencere = json::Deger::array(),
              kutular = json::Deger::array(), satirlar = json::Deger::array(),
              sabit = json::Deger::array(), bosluklar = json::Deger::array();
  std::int64_t kapsanan = 0, sabitli = 0;
  std::size_t sayi = 0;
  // Sends the container to `y`, waits as for the window's screens, and reads where it stood
  // and what the parts fixed or stuck at its edges hid there.
  struct Durum {
    std::int64_t y = 0, ust = 0, alt = 0;
  };
  auto git = [&](std::int64_t y) {
    _oge_kaydir(sayfa, nesne, y);
    _bekle(sayfa, 0.3, kayit, iptal, 1.0);
    _hareketler_bitsin(sayfa, iptal);
    Durum d;
    d.y = _oge_konumu(sayfa, nesne);
    std::tie(d.ust, d.alt) = _oge_kenarlari(sayfa, nesne);
    return d;
  };
  auto yaz = [&](std::int64_t pencere_konumu, const OgeKutusu& kutu, const Durum& d,
                 std::int64_t uc) {
    _pencereyi_yaz(sayfa, klasor, _gecici_ad(sayi), pencere_konumu, genislik, boy, cekim_suresi);
    ++sayi;
    gercek.push_back(d.y);
    pencere.push_back(pencere_konumu);
    kutular.push_back(json::Deger::array({kutu.x, kutu.y, kutu.en, kutu.boy}));
    satirlar.push_back(json::Deger::array({d.y + kutu.gizli, uc}));
    sabit.push_back(json::Deger::array({d.ust, d.alt}));
    if (d.ust > 0 || d.alt > 0) ++sabitli;
    kapsanan = std::max(kapsanan, uc);
    if (_iptal_mi(iptal)) throw YakalamaIptal();
  };
  // Each screen of the container begins where the rows the one before showed clear of the parts
  // fixed or stuck at its edges end, less what such parts hide at the top of the new one, as
  // the window's screens do; a screen that leaves rows out is taken again further up, twice
  // at most, and what stays out is recorded.
  const std::int64_t en_az_adim = std::max<std::int64_t>(k.boy / 4, 1);
  std::int64_t adim = k.boy, hedef = 0;
  std::optional<std::int64_t> onceki_alt, onceki_y;
  auto tahmin = [&](std::int64_t y) {
    const std::int64_t kalan = std::max<std::int64_t>(alt - (y + k.gizli + k.boy), 0);
    return static_cast<std::int64_t>(sayi) + 1 + (kalan + adim - 1) / adim + (alt_ekran ? 1 : 0);
  };
  while (k.gizli < alt) {
    Durum d = git(hedef);
    for (int deneme = 0; onceki_alt && d.y + k.gizli + d.ust > *onceki_alt && deneme < 2;
         ++deneme) {
      const std::int64_t geri = std::max(*onceki_alt - k.gizli - d.ust, *onceki_y + 1);
      if (geri >= d.y) break;
      d = git(geri);
    }
    if (onceki_y && d.y <= *onceki_y) break;  // the container moved no further
    if (onceki_alt && d.y + k.gizli + d.ust > *onceki_alt)
      bosluklar.push_back(json::Deger::array({*onceki_alt, d.y + k.gizli + d.ust}));
    if (ilerleme) ilerleme(static_cast<std::int64_t>(sayi) + 1, tahmin(d.y));
    const std::int64_t uc = std::min(k.icerik, d.y + k.gizli + k.boy);
    yaz(wy, k, d, uc);
    onceki_y = d.y;
    onceki_alt = d.y + k.gizli + k.boy - d.alt;
    if (d.y + k.gizli + k.boy >= alt) break;
    adim = std::max(k.boy - d.ust - d.alt, en_az_adim);
    hedef = d.y + adim;
  }
  if (alt_ekran) {
    _degerlendir(sayfa, "window.scrollTo(0, document.scrollingElement.scrollHeight)");
    const Durum d = git(k.icerik);
    auto alt_konum = _degerlendir(sayfa, "window.scrollY");
    if (!alt_konum || !alt_konum->is_number()) throw GecersizDeger("scroll position not given");
    const std::int64_t wy2 = _tam(alt_konum->get<double>());
    const OgeKutusu k2 = _oge_kutusu(sayfa, nesne);
    if (ilerleme) ilerleme(static_cast<std::int64_t>(sayi) + 1, static_cast<std::int64_t>(sayi) + 1);
    yaz(wy2, k2, d, std::min(k.icerik, d.y + k2.gizli + k2.boy));
    _degerlendir(sayfa, "window.scrollTo(0, " + std::to_string(wy) + ")");
  }
  _oge_kaydir(sayfa, nesne, 0);
  _adlandir(klasor, sayi);
  json::Deger r = json::Deger::object();
  r["yontem"] = "oge";
  r["adet"] = sayi;
  r["kapsanan_px"] = kapsanan;
  r["ekran_px"] = json::Deger::array({genislik, boy});
  r["konumlar"] = std::move(gercek);
  r["kutu"] = json::Deger::array({k.x, k.y, k.en, k.boy});
  r["icerik_px"] = k.icerik;
  // Each picture's own: the document's scroll position, where the container shows, the rows
  // of its content shown there (from, to), and what of the container's top and bottom the
  // parts fixed or stuck at its edges hid.
  r["pencere_konumlari"] = std::move(pencere);
  r["kutular"] = std::move(kutular);
  r["satirlar"] = std::move(satirlar);
  r["sabit_px"] = std::move(sabit);
  r["sabitli"] = sabitli;
  // The content rows no picture shows clear of those parts: from, to (not included).
  r["bosluklar"] = std::move(bosluklar);
  return r;
}

}  // namespace kestrova::sistem::yakalayici
