// Pictures of application shells whose content scrolls in a pane, held band by band against the
// pane's content: parts sticky to the pane's top and bottom, and a header fixed to the window
// over the pane. Whole captures with a visible Chromium (run under xvfb-run) of the pages
// tests/yardim/resim4_sayfalari.py serves on 127.0.0.1.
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

// The colour of band `i`, as the page server gives it.
std::array<int, 3> _renk(int i) { return {30 + 20 * (i % 10), 30 + 20 * (i / 10 % 10), 100 + 50 * (i / 100)}; }

bool _yakin(const std::array<int, 3>& a, const std::array<int, 3>& b, int pay = 3) {
  for (int k = 0; k < 3; ++k)
    if (std::abs(a[k] - b[k]) > pay) return false;
  return true;
}

using test::Resim;
using test::resim_oku;

class YakalayiciResim4Test : public test::YakalamaSuiti {
 protected:
  static void SetUpTestSuite() {
    sunucuyu_baslat("resim4_sayfalari.py", {yardim_klasoru()}, "/ping");
  }
  static void TearDownTestSuite() { sunucuyu_durdur(); }
};

// Checks every row of `sayi` bands that begin at the content row `ofset` of the pane, at the
// column three quarters across the pane: each picture's rows inside the pane's box map, by the
// rows the record gives for it, onto the pane's content; a row in one of the fixed parts'
// colours `sabit` is no content row, every other must have its band's colour, and every band
// row must show in some picture. Gives the faults in words; empty when all agree.
std::string _bolme_bantlari(const YakalamaSonucu& r, int ofset, int sayi,
                            const std::vector<std::array<int, 3>>& sabit) {
  const Deger& g = r.meta["goruntu"];
  std::ostringstream sorun;
  int yanlis = 0, eksik = 0;
  std::vector<bool> goruldu(static_cast<std::size_t>(BANT) * sayi, false);
  const auto adlar = goruntu_adlari(g.value("adet", 0));
  if (adlar.empty() || g["kutular"].size() != adlar.size() || g["satirlar"].size() != adlar.size())
    return "pictures and their rows disagree";
  for (std::size_t i = 0; i < adlar.size(); ++i) {
    const Resim resim = resim_oku(r.klasor / adlar[i]);
    const Deger& kutu = g["kutular"][i];
    const int kx = kutu[0].get<int>(), ky = kutu[1].get<int>(), ken = kutu[2].get<int>(),
              kboy = kutu[3].get<int>();
    const std::int64_t bas = g["satirlar"][i][0].get<std::int64_t>();
    const int x = kx + ken * 3 / 4;
    if (resim.en <= x || resim.boy < ky + kboy) {
      sorun << adlar[i] << ": not read; ";
      continue;
    }
    for (int y = ky; y < ky + kboy; ++y) {
      const auto renk = resim.piksel(x, y);
      bool sabitte = false;
      for (const auto& s : sabit) sabitte = sabitte || _yakin(renk, s, 12);
      if (sabitte) continue;
      const std::int64_t satir = bas + (y - ky) - ofset;
      if (satir < 0 || satir >= static_cast<std::int64_t>(goruldu.size())) continue;
      const int bant = static_cast<int>(satir / BANT);
      if (!_yakin(renk, _renk(bant))) {
        if (yanlis++ < 5)
          sorun << adlar[i] << " row " << y << " (band " << bant << "): " << renk[0] << ","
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

// A pane whose content holds a header sticky to its top (60 px) and a footer sticky to its
// bottom (40 px), and a pane under a header fixed to the window: every band of the pane's
// content shows in some picture clear of those parts, each part is pictured, the record gives
// what they hid on each picture and says that the page has such parts and that the screens met.
TEST_F(YakalayiciResim4Test, PartsStuckAtAPanesEdgesHideNoRowAtAnySeam) {
  struct Sayfa {
    const char* yol;
    std::vector<std::array<int, 3>> sabit;
    std::array<int, 2> kenar;  // what the parts hide of the pane's top and bottom, in px
  };
  const std::array<int, 3> MOR{255, 0, 255}, CAMGOBEGI{0, 255, 255}, SARI{255, 255, 0};
  for (const Sayfa& s : {Sayfa{"/yapiskan_bolme", {MOR, CAMGOBEGI}, {60, 40}},
                         Sayfa{"/sabit_ustte", {SARI}, {60, 0}}}) {
    SCOPED_TRACE(s.yol);
    YakalamaSonucu r = yakala_(s.yol);
    const Deger& g = r.meta["goruntu"];
    ASSERT_EQ(g["yontem"], "oge") << g;
    EXPECT_EQ(_bolme_bantlari(r, 60, 60, s.sabit), "") << g;
    // Each part is in the pictures, where the pane's box shows it.
    const auto adlar = goruntu_adlari(g.value("adet", 0));
    for (const auto& renk : s.sabit) {
      bool var = false;
      for (const auto& ad : adlar) {
        const Resim resim = resim_oku(r.klasor / ad);
        for (int y = 0; y < resim.boy && !var; y += 2) var = _yakin(resim.piksel(resim.en / 2, y), renk, 12);
      }
      EXPECT_TRUE(var) << renk[0] << "," << renk[1] << "," << renk[2];
    }
    // The parts hid as much as they are high on every screen but the last, where the footer
    // stands at the content's end.
    ASSERT_EQ(g["sabit_px"].size(), adlar.size()) << g;
    ASSERT_GE(adlar.size(), 3u) << g;
    for (std::size_t i = 0; i + 1 < adlar.size(); ++i) {
      EXPECT_NEAR(g["sabit_px"][i][0].get<int>(), s.kenar[0], 1) << i;
      EXPECT_NEAR(g["sabit_px"][i][1].get<int>(), s.kenar[1], 1) << i;
    }
    // Each picture's rows begin where the pane stood and run a box's height, to the end.
    const int kutu_boyu = g["kutu"][3].get<int>();
    for (std::size_t i = 0; i < adlar.size(); ++i) {
      EXPECT_EQ(g["satirlar"][i][0], g["konumlar"][i]) << i;
      EXPECT_EQ(g["satirlar"][i][1].get<std::int64_t>(),
                std::min<std::int64_t>(g["konumlar"][i].get<std::int64_t>() + kutu_boyu,
                                       g["icerik_px"].get<std::int64_t>())) << i;
    }
    EXPECT_TRUE(notta(r, "sabit_ogeler")) << r.meta["notlar"];
    EXPECT_FALSE(notta(r, "ekran_arasi_bosluk")) << r.meta["notlar"];
    EXPECT_EQ(g["bosluklar"], Deger::array());
    EXPECT_EQ(g["kapsanan_px"], g["icerik_px"]);
  }
}

}  // namespace
}  // namespace kestrova::sistem::yakalayici
