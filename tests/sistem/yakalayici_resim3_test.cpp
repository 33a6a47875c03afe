// Whole captures with a visible Chromium (run under xvfb-run) of pages that replace the
// built-ins a capture's scripts might lean on, served by tests/yardim/resim3_sayfalar.py on
// 127.0.0.1: each is pictured as it shows, every band of it in some picture; the record names
// the rows each picture shows; and nothing of the capture appears among the names of the
// page's window, which a Chromium of its own (headless, no code of this program) reads the same.
#include "kestrova/sistem/yakalayici/ic.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/is_nesnesi.hpp"
#include "kestrova/sistem/tarayici.hpp"
#include "kestrova/sistem/yakalayici/goruntu.hpp"
#include "yardim/resim.hpp"
#include "yardim/yakalama_suiti.hpp"
#include "yardim/yardim.hpp"
#include "yardim/yerel_tsa.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <thread>
#include <tuple>

namespace kestrova::sistem::yakalayici {
namespace {

namespace fs = std::filesystem;
using json::Deger;
using test::GeciciKlasor;

// The colour of band i, as the page server paints it.
std::tuple<int, int, int> _bant_rengi(int i) {
  return {30 + 20 * (i % 10), 30 + 20 * (i / 10 % 10), 100 + 50 * (i / 100)};
}

// The colours of the picture file `dosya` down its column `x` (from the right when negative).
std::set<std::tuple<int, int, int>> _sutun_renkleri(const fs::path& dosya, int x) {
  const test::Resim resim = test::resim_oku(dosya);
  std::set<std::tuple<int, int, int>> r;
  if (resim.en == 0) return r;
  const int sx = x < 0 ? resim.en + x : x;
  for (int y = 0; y < resim.boy; ++y) {
    const auto p = resim.piksel(sx, y);
    r.emplace(p[0], p[1], p[2]);
  }
  return r;
}

bool _notta(const YakalamaSonucu& r, const char* not_) {
  const Deger& n = r.meta["notlar"];
  return std::find(n.begin(), n.end(), Deger(not_)) != n.end();
}

class YakalayiciResim3Test : public test::YakalamaSuiti {
 protected:
  static void SetUpTestSuite() {
    sunucuyu_baslat("resim3_sayfalar.py", {}, "/ping");
  }
  static void TearDownTestSuite() { sunucuyu_durdur(); }
  // The bands of 0 .. sayi-1 no picture of `r` shows down its column `x`, as "1 2 ...".
  static std::string eksik_bantlar(const YakalamaSonucu& r, int sayi, int x) {
    std::set<std::tuple<int, int, int>> gorulen;
    for (const auto& ad : goruntu_adlari(r.meta["goruntu"]["adet"].get<std::int64_t>()))
      for (const auto& c : _sutun_renkleri(r.klasor / ad, x)) gorulen.insert(c);
    std::string eksik;
    for (int i = 0; i < sayi; ++i)
      if (!gorulen.count(_bant_rengi(i))) eksik += std::to_string(i) + " ";
    return eksik;
  }

};

// A page that wraps getComputedStyle (its deferred sections and fixed parts hidden from it),
// one that hides its canvas from getBoundingClientRect, and one that says a pane of one screen
// holds 6000 px: each is pictured as it shows and its record says what it holds.
TEST_F(YakalayiciResim3Test, APageThatReplacesBuiltInsIsPicturedAsItShows) {
  {
    SCOPED_TRACE("getComputedStyle");
    const YakalamaSonucu r = yakala_("/stil_sarili");
    EXPECT_TRUE(_notta(r, "ertelenen_bolum")) << r.meta["notlar"];
    EXPECT_EQ(r.meta["goruntu"]["yontem"], "ekran");
    EXPECT_EQ(eksik_bantlar(r, 200, -40), "");
  }
  {
    SCOPED_TRACE("getBoundingClientRect");
    const YakalamaSonucu r = yakala_("/tuval_gizli");
    EXPECT_TRUE(_notta(r, "mhtml_tuval")) << r.meta["notlar"];
  }
  {
    SCOPED_TRACE("scrollHeight");
    const YakalamaSonucu r = yakala_("/sahte_kabuk");
    EXPECT_FALSE(_notta(r, "ic_kaydirma")) << r.meta["notlar"];
    EXPECT_FALSE(_notta(r, "ayni_goruntu")) << r.meta["notlar"];
    EXPECT_TRUE(r.meta["ic_kaydirma"].is_null()) << r.meta["ic_kaydirma"];
    EXPECT_EQ(r.meta["goruntu"]["adet"], 1) << r.meta["goruntu"];
    EXPECT_EQ(eksik_bantlar(r, 10, -40), "");
  }
}

// A pane whose every screen is the same image (one colour, no scroll bar): the pictures are
// taken as it scrolls, and the record says which repeat the one before; each picture's rows
// follow its scroll position down the pane's content.
TEST_F(YakalayiciResim3Test, ScreensThatAreOneImageAreNotedAndEachPicturesRowsRecorded) {
  const YakalamaSonucu r = yakala_("/tekduze_kabuk");
  const Deger& g = r.meta["goruntu"];
  ASSERT_EQ(g["yontem"], "oge") << g;
  const auto adet = g["adet"].get<std::size_t>();
  ASSERT_GT(adet, 2u);
  EXPECT_TRUE(_notta(r, "ayni_goruntu")) << r.meta["notlar"];
  const auto adlar = goruntu_adlari(static_cast<std::int64_t>(adet));
  EXPECT_EQ(g["ayni"], Deger(std::vector<std::string>(adlar.begin() + 1, adlar.end())));
  const auto boy = g["kutu"][3].get<std::int64_t>();
  const auto icerik = g["icerik_px"].get<std::int64_t>();
  EXPECT_EQ(icerik, 6000);
  ASSERT_EQ(g["resimler"].size(), adet);
  std::int64_t onceki = 0;
  for (std::size_t i = 0; i < adet; ++i) {
    SCOPED_TRACE(i);
    const Deger& e = g["resimler"][i];
    const auto y = g["konumlar"][i].get<std::int64_t>();
    EXPECT_EQ(e["dosya"], adlar[i]);
    EXPECT_EQ(e["satirlar"], Deger::array({y + 1, std::min(y + boy, icerik)}));
    EXPECT_EQ(e["ortusme"], i == 0 ? 0 : std::max<std::int64_t>(onceki - y, 0));
    onceki = std::min(y + boy, icerik);
  }
  EXPECT_EQ(onceki, icerik);  // down to the content's end
  EXPECT_EQ(g["renk_duzeni"], "light");
}

// What the pictures cannot show is said: a PDF in a frame of the page, which the viewer draws
// there in its own time, and a page that grew while it was pictured screen by screen, whose
// pictures go down to the height measured before.
TEST_F(YakalayiciResim3Test, AFrameShowingAPdfAndAPageThatGrewAreNoted) {
  {
    SCOPED_TRACE("PDF in a frame");
    const YakalamaSonucu r = yakala_("/cerceve_pdf");
    EXPECT_TRUE(_notta(r, "cercevede_belge")) << r.meta["notlar"];
    EXPECT_TRUE(r.meta["belge"].is_null());
  }
  {
    SCOPED_TRACE("grew");
    const YakalamaSonucu r = yakala_("/buyuyen");
    const Deger& g = r.meta["goruntu"];
    EXPECT_EQ(g["yontem"], "ekran") << g;
    EXPECT_TRUE(_notta(r, "sayfa_buyudu")) << r.meta["notlar"];
    const auto boy = r.meta["sayfa_px"][1].get<std::int64_t>();
    EXPECT_EQ(boy, 3600);
    EXPECT_EQ(g["buyuyen_px"], boy + 3000) << g;
    EXPECT_EQ(g["kapsanan_px"], boy);
    EXPECT_EQ(g["resimler"].back()["satirlar"][1], boy);
    EXPECT_EQ(eksik_bantlar(r, 60, -40), "");
  }
}

// The names of the page's window stay those it had before the capture's scripts ran, the same
// as a headless Chromium of its own reads them; the page's own replacement of
// Object.getOwnPropertyDescriptor does not hide the local storage an earlier capture left.
TEST_F(YakalayiciResim3Test, ThePagesWindowKeepsItsOwnNamesAndItsStoredDataIsCounted) {
  const auto tarayici = tarayici::tarayici_bul();
  ASSERT_TRUE(tarayici);
  const fs::path profil = _gecici->yol() / "ayri_profil";
  auto c = test::calistir({tarayici->string(), "--headless=new", "--no-sandbox", "--disable-gpu",
                           "--user-data-dir=" + profil.string(), "--virtual-time-budget=2000",
                           "--dump-dom", adres("/adlar")});
  ASSERT_EQ(c.cikis_kodu, 0) << c.hata;
  const auto bas = c.cikti.find("<title>"), son = c.cikti.find("</title>");
  ASSERT_TRUE(bas != std::string::npos && son != std::string::npos) << c.cikti;
  const std::string ayri = c.cikti.substr(bas + 7, son - bas - 7);
  ASSERT_TRUE(ayri.starts_with("adlar ") && ayri.ends_with(" yeni 0")) << ayri;

  const YakalamaSonucu ilk = yakala_("/adlar");
  EXPECT_EQ(ilk.meta["baslik"], ayri);
  EXPECT_FALSE(_notta(ilk, "profil_site_verisi")) << ilk.meta["notlar"];
  EXPECT_EQ(test::dosya_oku(ilk.klasor / "sayfa.mhtml").find("tessavane"), std::string::npos);
  // The same profile again: the page's local storage holds the first capture's item.
  const YakalamaSonucu ikinci = yakala_("/adlar");
  EXPECT_EQ(ikinci.meta["baslik"], ayri);
  EXPECT_TRUE(_notta(ikinci, "profil_site_verisi")) << ikinci.meta["notlar"];
}

}  // namespace
}  // namespace kestrova::sistem::yakalayici
