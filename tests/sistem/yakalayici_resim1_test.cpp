// Screen-by-screen pictures of pages that people read, each held band by band against the page:
// parts fixed to the window or sticky (a header and footer, a cookie banner, a sticky header
// that shrinks), a page wider than the window, a page that scrolls smoothly with lazy images,
// and one whose window snaps to sections. Whole captures with a visible Chromium (run under
// xvfb-run) of the pages tests/yardim/resim1_sayfalari.py serves on 127.0.0.1.
#include "kestrova/sistem/yakalayici/ic.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/is_nesnesi.hpp"
#include "yardim/yakalama_suiti.hpp"
#include "yardim/yardim.hpp"
#include "yardim/yerel_tsa.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::sistem::yakalayici {
namespace {

namespace fs = std::filesystem;
using json::Deger;
using test::GeciciKlasor;

constexpr int BANT = 60;

// The colour of band `i` (column `j` from 1 of the wide page), as the page server gives it.
std::array<int, 3> _renk(int i, int j = 0) {
  return {30 + 20 * (i % 10), j == 0 ? 30 + 20 * (i / 10 % 10) : 30 + 20 * (j % 10),
          100 + 50 * (i / 100) + (j == 0 ? 0 : 10 * (i / 10 % 5))};
}

bool _yakin(const std::array<int, 3>& a, const std::array<int, 3>& b, int pay = 3) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(a[k] - b[k]) > pay) return false;
  return true;
}

using test::Resim;
using test::resim_oku;

// A capture's screens, each with where the record says the window stood.
struct Ekran {
  std::string ad;
  Resim resim;
  std::int64_t x = 0, y = 0;
};

std::vector<Ekran> _ekranlar(const YakalamaSonucu& r) {
  const Deger& g = r.meta["goruntu"];
  std::vector<Ekran> e;
  const auto adlar = goruntu_adlari(g.value("adet", 0));
  for (std::size_t i = 0; i < adlar.size(); ++i)
    e.push_back({adlar[i], resim_oku(r.klasor / adlar[i]), g["konumlar_x"][i].get<std::int64_t>(),
                 g["konumlar"][i].get<std::int64_t>()});
  return e;
}

// Checks every row of `sayi` bands that begin at the page's row `ofset`, at the picture's column
// `x`: a row of a picture in one of the fixed parts' colours `sabit` is no page row; every other
// must have the colour of the band the window's recorded position puts there, and every band
// row must be shown in some picture. Gives the faults in words; empty when all agree.
std::string _bantlari_denetle(const std::vector<Ekran>& ekranlar, int ofset, int sayi, int x,
                              const std::vector<std::array<int, 3>>& sabit) {
  std::ostringstream sorun;
  int yanlis = 0, eksik = 0;
  std::vector<bool> goruldu(static_cast<std::size_t>(BANT) * sayi, false);
  for (const Ekran& e : ekranlar) {
    if (e.resim.en <= x) {
      sorun << e.ad << ": not read; ";
      continue;
    }
    for (int r = 0; r < e.resim.boy; ++r) {
      const auto renk = e.resim.piksel(x, r);
      bool sabitte = false;
      for (const auto& s : sabit) sabitte = sabitte || _yakin(renk, s, 12);
      if (sabitte) continue;
      const std::int64_t satir = e.y + r - ofset;
      if (satir < 0 || satir >= static_cast<std::int64_t>(goruldu.size())) continue;
      const int bant = static_cast<int>(satir / BANT);
      if (!_yakin(renk, _renk(bant))) {
        if (yanlis++ < 5)
          sorun << e.ad << " row " << r << " (band " << bant << "): " << renk[0] << ","
                << renk[1] << "," << renk[2] << "; ";
        continue;
      }
      goruldu[static_cast<std::size_t>(satir)] = true;
    }
  }
  if (yanlis > 5) sorun << yanlis << " rows wrong in all; ";
  for (std::size_t i = 0; i < goruldu.size(); ++i)
    if (!goruldu[i] && eksik++ < 3) sorun << "band row " << i << " (band " << i / BANT << ") not shown; ";
  if (eksik > 3) sorun << eksik << " band rows not shown in all";
  return sorun.str();
}

class YakalayiciResim1Test : public test::YakalamaSuiti {
 protected:
  static void SetUpTestSuite() {
    sunucuyu_baslat("resim1_sayfalari.py", {yardim_klasoru()}, "/ping");
  }
  static void TearDownTestSuite() { sunucuyu_durdur(); }
};

// Pages whose parts fixed to the window or sticky cover a strip at the top or the bottom of
// every screen (one only once the page is scrolled, one inside a shadow root): screen by screen, every band shows in some picture clear of them, each part is
// pictured, and the record says that the page has such parts and that the screens met.
TEST_F(YakalayiciResim1Test, FixedAndStickyPartsHideNoRowAtAnySeam) {
  struct Sayfa {
    const char* yol;
    int ofset;
    std::vector<std::array<int, 3>> sabit;
  };
  const std::array<int, 3> MOR{255, 0, 255}, CAMGOBEGI{0, 255, 255}, TURUNCU{255, 128, 0},
      SARI{255, 255, 0}, YESIL{0, 255, 0}, MAVI{0, 0, 255};
  for (const Sayfa& s : {Sayfa{"/ust_alt", 60, {MOR, CAMGOBEGI}}, Sayfa{"/cerez", 0, {TURUNCU}},
                         Sayfa{"/yapiskan", 120, {SARI}}, Sayfa{"/beliren", 0, {YESIL}},
                         Sayfa{"/golgeli", 60, {MAVI}}}) {
    SCOPED_TRACE(s.yol);
    YakalamaSonucu r = yakala_(s.yol);
    const Deger& g = r.meta["goruntu"];
    ASSERT_EQ(g["yontem"], "ekran") << g;
    const auto ekranlar = _ekranlar(r);
    const int en = r.meta["gorunum"][0].get<int>();
    EXPECT_EQ(_bantlari_denetle(ekranlar, s.ofset, 60, en * 3 / 4, s.sabit), "") << g;
    // Each fixed part is in the pictures: on the first screen, or (the banner that comes
    // later) on one after it.
    for (const auto& renk : s.sabit) {
      bool var = false;
      for (const Ekran& e : ekranlar)
        for (int y = 0; y < e.resim.boy && !var; y += 2) var = _yakin(e.resim.piksel(en / 2, y), renk, 12);
      EXPECT_TRUE(var) << renk[0] << "," << renk[1] << "," << renk[2];
    }
    EXPECT_TRUE(notta(r, "sabit_ogeler")) << r.meta["notlar"];
    EXPECT_FALSE(notta(r, "ekran_arasi_bosluk")) << r.meta["notlar"];
    EXPECT_EQ(g["bosluklar"], Deger::array());
    EXPECT_EQ(g["kapsanan_px"], r.meta["sayfa_px"][1]);
  }
}

// A page four thousand pixels wide is pictured across as well as down: every tile, each naming
// its band and column, shows in some screen at the place the record gives for it, and the
// pictures reach the page's right edge.
TEST_F(YakalayiciResim1Test, APageWiderThanTheWindowIsCoveredAcross) {
  YakalamaSonucu r = yakala_("/genis");
  const Deger& g = r.meta["goruntu"];
  ASSERT_EQ(g["yontem"], "ekran") << g;
  EXPECT_EQ(r.meta["sayfa_px"], Deger::array({4000, 40 * BANT}));
  EXPECT_EQ(g["kapsanan_en_px"], 4000);
  EXPECT_FALSE(notta(r, "goruntu_sinir")) << r.meta["notlar"];
  const auto ekranlar = _ekranlar(r);
  std::vector<bool> goruldu(40 * 20, false);
  std::ostringstream sorun;
  for (const Ekran& e : ekranlar) {
    ASSERT_GT(e.resim.en, 0) << e.ad;
    for (int j = 0; j < 20; ++j) {
      const std::int64_t x = 200 * j + 100 - e.x;
      if (x < 0 || x >= e.resim.en) continue;
      for (int i = 0; i < 40; ++i) {
        const std::int64_t y = BANT * i + BANT / 2 - e.y;
        if (y < 0 || y >= e.resim.boy) continue;
        const auto renk = e.resim.piksel(static_cast<int>(x), static_cast<int>(y));
        if (_yakin(renk, _renk(i, j + 1)))
          goruldu[static_cast<std::size_t>(i * 20 + j)] = true;
        else
          sorun << e.ad << " tile " << i << "," << j << ": " << renk[0] << "," << renk[1] << ","
                << renk[2] << "; ";
      }
    }
  }
  for (int k = 0; k < 40 * 20; ++k)
    if (!goruldu[static_cast<std::size_t>(k)]) sorun << "tile " << k / 20 << "," << k % 20 << " not shown; ";
  EXPECT_EQ(sorun.str(), "");
}

// A page that scrolls smoothly (scroll-behavior on its root) and one whose window snaps to a
// point every 90 % of its height: the preload runs its steps and brings in every lazy image,
// each screen is pictured where the window stood, every band shows, the screens meet, and the
// page's own scroll behaviour and snapping are what the snapshot keeps.
TEST_F(YakalayiciResim1Test, SmoothAndSnappingPagesArePicturedWhole) {
  struct Sayfa {
    const char* yol;
    int bantlar;
  };
  for (const Sayfa& s : {Sayfa{"/yumusak", 100}, Sayfa{"/kenetli", 80}}) {
    SCOPED_TRACE(s.yol);
    YakalamaSonucu r = yakala_(s.yol);
    const Deger& g = r.meta["goruntu"];
    ASSERT_EQ(g["yontem"], "ekran") << g;
    const int en = r.meta["gorunum"][0].get<int>(), boy = r.meta["gorunum"][1].get<int>();
    EXPECT_EQ(_bantlari_denetle(_ekranlar(r), 0, s.bantlar, en * 3 / 4, {}), "");
    EXPECT_GT(r.meta["on_yukleme_adim"].get<int>(), s.bantlar * BANT / boy - 1);
    EXPECT_FALSE(notta(r, "ekran_arasi_bosluk")) << r.meta["notlar"];
    EXPECT_EQ(g["bosluklar"], Deger::array());
    // Screens one window height apart, but the last, which stops at the page's bottom.
    const Deger& k = g["konumlar"];
    for (std::size_t i = 1; i + 1 < k.size(); ++i)
      EXPECT_EQ(k[i].get<int>() - k[i - 1].get<int>(), boy) << i;
    EXPECT_EQ(r.meta["eksik_gorsel"], 0);
    // Every lazy image of the smooth page was asked for.
    const std::string ag = test::dosya_oku(r.klasor / "ag.json");
    if (s.yol == std::string("/yumusak")) {
      for (int i = 0; i < 5; ++i)
        EXPECT_NE(ag.find("/resim.png?yumusak" + std::to_string(i)), std::string::npos) << i;
    }
    const std::string mhtml = test::dosya_oku(r.klasor / "sayfa.mhtml");
    EXPECT_EQ(mhtml.find("scroll-snap-type: none"), std::string::npos);
    EXPECT_EQ(mhtml.find("scroll-behavior: auto"), std::string::npos);
  }
}

}  // namespace
}  // namespace kestrova::sistem::yakalayici
