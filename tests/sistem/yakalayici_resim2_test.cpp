// Whole captures with a visible Chromium (run under xvfb-run) of pages whose content scrolls in
// panes and frames, shows only while it is in the window, or is addressed by a fragment far
// down: pages of numbered, differently coloured bands (tests/yardim/bolme_sayfalari.py), each
// picture read pixel by pixel by ffmpeg and held against the band each of its rows shows.
#include "kestrova/sistem/yakalayici/ic.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/is_nesnesi.hpp"
#include "yardim/yakalama_suiti.hpp"
#include "yardim/yardim.hpp"
#include "yardim/yerel_tsa.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace kestrova::sistem::yakalayici {
namespace {

namespace fs = std::filesystem;
using json::Deger;
using test::GeciciKlasor;

// The colour of band `i` (bant_rengi of the server).
std::array<int, 3> _bant_rengi(int i) {
  return {30 + 20 * (i % 10), 30 + 20 * (i / 10 % 10), 100 + 30 * (i / 100)};
}

using test::Resim;
using test::resim_oku;

// One picture as it shows the band page: its rows from `ust` on, `boy` of them, are the rows
// of the bands from `sayfa_ust` on.
struct Parca {
  std::string ad;
  Resim resim;
  int ust = 0, boy = 0;
  std::int64_t sayfa_ust = 0;
};

// The pictures of a capture as the pieces of the bands they show: slices of the full page from
// the row the pictures begin at; screens at their recorded positions, the whole window each;
// the screens of a pane at the rows of its content the record names, in the part of the window
// it shows in each.
std::vector<Parca> _parcalar(const YakalamaSonucu& r) {
  const Deger& g = r.meta["goruntu"];
  const auto adlar = goruntu_adlari(g.value("adet", 0));
  const std::int64_t ilk = g.value("ilk_satir", std::int64_t{0});
  std::vector<Parca> p;
  const std::string yontem = g.value("yontem", "");
  for (std::size_t i = 0; i < adlar.size(); ++i) {
    Parca k{adlar[i], resim_oku(r.klasor / adlar[i])};
    if (yontem == "tam") {
      const auto d = dilimler(g["kapsanan_px"].get<std::int64_t>() - ilk);
      k.boy = static_cast<int>(d.at(i).second);
      k.sayfa_ust = ilk + d.at(i).first;
    } else if (yontem == "ekran") {
      k.boy = g["ekran_px"][1].get<int>();
      k.sayfa_ust = g["konumlar"][i].get<std::int64_t>();
    } else {
      k.ust = g["kutular"][i][1].get<int>();
      k.boy = g["kutular"][i][3].get<int>();
      k.sayfa_ust = g["satirlar"][i][0].get<std::int64_t>();
    }
    p.push_back(std::move(k));
  }
  return p;
}

// Holds every row the pieces show of the bands (`bant_boyu` px each, `sayi` of them) at the
// column `x` of each picture against the colour of its band (within 2 of each channel), and
// checks that every row from `bas` to `son` is shown. Gives the first faults in words; empty
// when all agree.
std::string _bantlari_denetle(const std::vector<Parca>& parcalar, int bant_boyu, int sayi, int x,
                              std::int64_t bas, std::int64_t son) {
  std::ostringstream sorun;
  int yanlis = 0;
  std::vector<bool> goruldu(static_cast<std::size_t>(bant_boyu) * sayi, false);
  for (const auto& p : parcalar) {
    if (p.resim.en <= x || p.resim.boy < p.ust + p.boy) {
      sorun << p.ad << ": picture " << p.resim.en << "x" << p.resim.boy << " too small; ";
      continue;
    }
    for (int r = 0; r < p.boy; ++r) {
      const std::int64_t satir = p.sayfa_ust + r;
      if (satir < 0 || satir >= static_cast<std::int64_t>(goruldu.size())) continue;
      goruldu[static_cast<std::size_t>(satir)] = true;
      const auto beklenen = _bant_rengi(static_cast<int>(satir / bant_boyu));
      const auto renk = p.resim.piksel(x, p.ust + r);
      bool ayni = true;
      for (int k = 0; k < 3; ++k) ayni = ayni && std::abs(renk[k] - beklenen[k]) <= 2;
      if (!ayni && yanlis++ < 5)
        sorun << p.ad << " row " << p.ust + r << " (band row " << satir << ", band "
              << satir / bant_boyu << "): " << renk[0] << "," << renk[1] << "," << renk[2] << "; ";
    }
  }
  if (yanlis > 5) sorun << yanlis << " rows wrong in all; ";
  int eksik = 0;
  for (std::int64_t i = bas; i < son && i < static_cast<std::int64_t>(goruldu.size()); ++i)
    if (!goruldu[static_cast<std::size_t>(i)] && eksik++ < 3) sorun << "band row " << i << " not shown; ";
  if (eksik > 3) sorun << eksik << " rows not shown in all";
  return sorun.str();
}

bool _notta(const Deger& m, const char* kod) {
  const Deger& n = m["notlar"];
  return std::find(n.begin(), n.end(), Deger(kod)) != n.end();
}

class YakalayiciResim2Test : public test::YakalamaSuiti {
 protected:
  static void SetUpTestSuite() {
    sunucuyu_baslat("bolme_sayfalari.py", {yardim_klasoru()}, "/kenar");
  }
  static void TearDownTestSuite() { sunucuyu_durdur(); }
  // These captures keep no archive: only their pictures are looked at.
  YakalamaSonucu yakala_(const std::string& yol) { return YakalamaSuiti::yakala_(yol, false); }


};

// Panes a person scrolls that the document's own little scrolling, a second pane holding the
// first, a frame or a shadow root closed to the page's scripts used to hide: each is found and pictured through, every one of its 150
// bands in some picture at the rows the record names, and the record says that the page
// scrolls inside an element; a frame's image that loads only near the window came with the
// preload. A side column beside them is said not to be scrolled, with where
// it shows; the outer of two nested panes, which only holds the inner one, is not.
TEST_F(YakalayiciResim2Test, PanesBelowAHeaderInsideAMarginNestedOrInAFrameArePicturedWhole) {
  struct Durum {
    const char* yol;
    int yan_bolme;  // side panes said not to be scrolled, 0 for none
  };
  for (const Durum& d : {Durum{"/ust_baslik", 0}, Durum{"/kenar", 0}, Durum{"/ic_ice", 1},
                         Durum{"/cerceveli", 0}, Durum{"/kapali", 0}}) {
    SCOPED_TRACE(d.yol);
    const YakalamaSonucu r = yakala_(d.yol);
    const Deger& m = r.meta;
    const Deger& g = m["goruntu"];
    ASSERT_EQ(g["yontem"], "oge") << m["notlar"];
    EXPECT_TRUE(_notta(m, "ic_kaydirma")) << m["notlar"];
    EXPECT_FALSE(_notta(m, "ic_kaydirma_ilk_ekran"));
    EXPECT_EQ(g["icerik_px"], 6000);
    EXPECT_EQ(g["kapsanan_px"], 6000);
    const int x = g["kutu"][0].get<int>() + g["kutu"][2].get<int>() * 3 / 4;
    EXPECT_EQ(_bantlari_denetle(_parcalar(r), 40, 150, x, 0, 6000), "");
    // The document's own rows: the last screen stands at its bottom.
    EXPECT_EQ(g["pencere_konumlari"].back(),
              m["sayfa_px"][1].get<int>() - m["gorunum"][1].get<int>());
    EXPECT_EQ(_notta(m, "bolme_kaydirilmadi"), d.yan_bolme > 0);
    if (d.yan_bolme > 0) {
      const Deger& b = g["kaydirilmayan_bolmeler"];
      EXPECT_EQ(b["adet"], d.yan_bolme);
      ASSERT_EQ(b["bolmeler"].size(), 1u);
      EXPECT_EQ(b["bolmeler"][0]["kutu"][2], 200);  // the side column's width
    } else {
      EXPECT_FALSE(g.contains("kaydirilmayan_bolmeler")) << g;
    }
    // The frame's image, loaded only near the window, came with the preload.
    if (std::string_view(d.yol) == "/cerceveli") {
      bool geldi = false;
      const Deger ag = json::oku(test::dosya_oku(r.klasor / "ag.json"));
      for (const auto& y : ag["yanitlar"]) geldi = geldi || y["url"] == adres("/resim.png?cerceve");
      EXPECT_TRUE(geldi);
    }
  }
}

// A column of navigation beside text that fits one screen is no pane of the page: the page is
// pictured as it stands, once, and the column is said not to be scrolled. A frame of another
// site, which no script of the page reaches, is said not to be scrollable.
TEST_F(YakalayiciResim2Test, ANavigationColumnIsNoPaneAndAFrameOfAnotherSiteIsSaidUnscrolled) {
  {
    const YakalamaSonucu r = yakala_("/kitap");
    const Deger& m = r.meta;
    EXPECT_EQ(m["goruntu"]["yontem"], "tam") << m["goruntu"];
    EXPECT_EQ(m["goruntu"]["adet"], 1);
    EXPECT_TRUE(m["ic_kaydirma"].is_null());
    EXPECT_FALSE(_notta(m, "ic_kaydirma"));
    EXPECT_TRUE(_notta(m, "bolme_kaydirilmadi")) << m["notlar"];
    const Deger& b = m["goruntu"]["kaydirilmayan_bolmeler"];
    EXPECT_EQ(b["adet"], 1);
    EXPECT_EQ(b["bolmeler"][0]["kutu"][2], 300);
    EXPECT_GT(b["bolmeler"][0]["icerik_px"][1].get<int>(), m["gorunum"][1].get<int>());
  }
  {
    const YakalamaSonucu r = yakala_("/yabanci");
    const Deger& m = r.meta;
    EXPECT_TRUE(_notta(m, "cerceve_kaydirilamadi")) << m["notlar"];
    EXPECT_EQ(m["goruntu"]["erisilemeyen_cerceve"], 1);
    EXPECT_FALSE(_notta(m, "ic_kaydirma"));
  }
}

// Bands that show only while they are in the window, fading in, and hide again when they
// leave: a picture of the whole page would be blank below the first screen. The page is taken
// screen by screen, every band shown in some screen, and the record says why.
TEST_F(YakalayiciResim2Test, SectionsRevealedOnScrollAreShownInThePictures) {
  const YakalamaSonucu r = yakala_("/beliren");
  const Deger& m = r.meta;
  EXPECT_EQ(m["goruntu"]["yontem"], "ekran") << m["goruntu"];
  EXPECT_TRUE(_notta(m, "gorunurken_acilan")) << m["notlar"];
  EXPECT_EQ(_bantlari_denetle(_parcalar(r), 60, 200, m["gorunum"][0].get<int>() * 3 / 4, 0,
                              12000),
            "");
}

// An address whose fragment names band 400 (row 24,000) of a page of 30,000 px, with pictures
// bound to 6,000 px: the pictures are the bound's rows around that band, a quarter of the bound
// above it, the band among them, as one full-page slice and, where the bands show only in the
// window, screen by screen; the record names the rows and the band's row.
TEST_F(YakalayiciResim2Test, AnAddressedPartBeyondTheBoundIsPicturedAroundIt) {
  ayar.goruntu_siniri = 6000;
  ayar.on_yukleme_adimi = 2;
  for (const auto& [yol, yontem] : {std::pair{"/uzun#b400", "tam"},
                                    std::pair{"/uzun_beliren#b400", "ekran"}}) {
    SCOPED_TRACE(yol);
    const YakalamaSonucu r = yakala_(yol);
    const Deger& m = r.meta;
    const Deger& g = m["goruntu"];
    EXPECT_EQ(g["yontem"], yontem) << g;
    EXPECT_EQ(g["hedef_satir"], 24000);
    EXPECT_EQ(g["ilk_satir"], 22500);
    EXPECT_GE(g["kapsanan_px"].get<int>(), 28500);
    EXPECT_TRUE(_notta(m, "goruntu_sinir_hedef")) << m["notlar"];
    EXPECT_FALSE(_notta(m, "goruntu_sinir"));
    EXPECT_EQ(_bantlari_denetle(_parcalar(r), 60, 500, m["gorunum"][0].get<int>() * 3 / 4, 22500,
                                28500),
              "");
  }
}

}  // namespace
}  // namespace kestrova::sistem::yakalayici
