// The window lookup against a real X server (xvfb-run): windows made by the test, found by a
// title marker unique to each test, with their stacking order and shown state.
#include "kestrova/sistem/pencereler.hpp"

#include "yardim/x_pencere.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>

namespace pen = kestrova::sistem::pencereler;
using kestrova::test::XPencere;

namespace {

// Checks the title search, the shown state and the window list against windows whose state each
// test changes step by step. A marker from isaret() goes through baslikli() into the settings of
// an XPencere, and the id that bul() returns is compared with that window's kimlik(). The random
// part of the marker keeps other runs on the same server apart, and the counter keeps markers
// within one process apart.
std::string isaret() {
  static std::atomic<int> sira{0};
  std::random_device r;
  return "pentest-" + std::to_string(r()) + "-" + std::to_string(sira++);
}

XPencere::Ayar baslikli(const std::string& baslik, bool goster = true) {
  XPencere::Ayar a;
  a.net_ad = baslik;
  a.goster = goster;
  return a;
}

class Pencereler : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no window is created
    // without a server.
    ASSERT_TRUE(kestrova::test::x_sunucusu_var()) << "needs an X server: run under xvfb-run";
  }
};

TEST_F(Pencereler, TitleIsMatchedExactlyWithLetterCaseAndOnlyOnVisibleWindows) {
  const std::string m = isaret();
  XPencere p(baslikli("Önce " + m + " sonra"));
  EXPECT_EQ(pen::bul(m), p.kimlik());
  EXPECT_EQ(pen::bul("Önce " + m), p.kimlik());  // non-ASCII part of the title
  std::string buyuk = m;
  // Only the letters of "pentest" change, since digits and hyphens have no upper case. The cast to
  // unsigned char is needed because toupper is undefined for other negative values.
  for (auto& c : buyuk) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(pen::bul(buyuk), std::nullopt);
  EXPECT_EQ(pen::bul(m + "-yok"), std::nullopt);
}

TEST_F(Pencereler, HiddenWindowIsSkippedAndTheSearchGoesOn) {
  const std::string m = isaret();
  XPencere gorunen(baslikli("gorunen " + m));
  XPencere gizli(baslikli("gizli " + m, false));  // created later: higher in the stack
  EXPECT_EQ(pen::bul(m), gorunen.kimlik());
  // Once mapped, the later window wins by its place in the stack, so only its hidden state had
  // kept it out.
  gizli.goster();
  EXPECT_EQ(pen::bul(m), gizli.kimlik());
}

TEST_F(Pencereler, TopmostOfTwoMatchingWindowsWins) {
  const std::string m = isaret();
  XPencere alt(baslikli("a " + m));
  XPencere ust(baslikli("b " + m));
  EXPECT_EQ(pen::bul(m), ust.kimlik());
  alt.one_al();
  EXPECT_EQ(pen::bul(m), alt.kimlik());
}

TEST_F(Pencereler, WmNameServesWhenNetWmNameIsMissingAndNetWmNameComesFirst) {
  const std::string m = isaret();
  XPencere::Ayar eski;
  // The space after \xe9 ends the hex escape. The single byte E9 must match the two-byte UTF-8 "é"
  // searched for below.
  eski.wm_ad = "Caf\xe9 " + m;  // Latin-1 STRING
  XPencere p(eski);
  EXPECT_EQ(pen::bul("Café " + m), p.kimlik());

  const std::string m2 = isaret();
  XPencere::Ayar ikisi;
  ikisi.net_ad = "yeni " + m2;
  ikisi.wm_ad = "eski " + m2;
  XPencere q(ikisi);
  EXPECT_EQ(pen::bul("yeni " + m2), q.kimlik());
  // WM_NAME is no second chance: with both names set, text found only in it does not match.
  EXPECT_EQ(pen::bul("eski " + m2), std::nullopt);
}

TEST_F(Pencereler, TitleIsComparedOnItsFirst511Utf16Units) {
  const std::string m = isaret();
  // 254 characters outside the BMP take 508 units; "abc" fills the 511; "def" lies beyond.
  std::string baslik;
  for (int i = 0; i < 254; ++i) baslik += "\xF0\x9F\x98\x80";
  baslik += "abc" + m;
  XPencere p(baslikli(baslik));
  std::string onek;
  // Three pairs and "abc" make 9 units, matching units 503 to 511, the very end of the compared
  // part.
  for (int i = 0; i < 3; ++i) onek += "\xF0\x9F\x98\x80";
  EXPECT_EQ(pen::bul(onek + "abc"), p.kimlik());
  // This text would need the marker's first letter, which is unit 512.
  EXPECT_EQ(pen::bul("abc" + m.substr(0, 1)), std::nullopt);
  EXPECT_EQ(pen::bul(m), std::nullopt);
}

TEST_F(Pencereler, EmptyTextMatchesTheTopmostVisibleWindowEvenWithoutTitle) {
  XPencere p(XPencere::Ayar{});
  p.one_al();
  EXPECT_EQ(pen::bul(""), p.kimlik());
}

TEST_F(Pencereler, MinimisedWindowIsFoundButNotShown) {
  const std::string m = isaret();
  XPencere p(baslikli(m));
  EXPECT_TRUE(pen::gosteriliyor(p.kimlik()));
  p.simge_yap();
  // A minimised window still counts as visible for the search, unlike one unmapped with gizle().
  EXPECT_EQ(pen::bul(m), p.kimlik());
  EXPECT_FALSE(pen::gosteriliyor(p.kimlik()));
  p.normal_yap();
  EXPECT_TRUE(pen::gosteriliyor(p.kimlik()));
}

TEST_F(Pencereler, ShownStateOfCoveredUnmappedDestroyedAndAbsentWindows) {
  const std::string m = isaret();
  XPencere p(baslikli(m));
  XPencere::Ayar ortu;
  ortu.genislik = 800;
  ortu.yukseklik = 600;
  XPencere kapak(ortu);  // lies wholly over p
  EXPECT_TRUE(pen::gosteriliyor(p.kimlik()));
  XPencere::Ayar disari = baslikli(isaret());
  disari.x = 5000;  // outside the screen
  XPencere uzak(disari);
  EXPECT_TRUE(pen::gosteriliyor(uzak.kimlik()));
  p.gizle();
  EXPECT_FALSE(pen::gosteriliyor(p.kimlik()));
  EXPECT_EQ(pen::bul(m), std::nullopt);
  p.yok_et();
  EXPECT_FALSE(pen::gosteriliyor(p.kimlik()));
  // The optional argument lets a result of bul() be passed on directly, even when nothing was
  // found.
  EXPECT_FALSE(pen::gosteriliyor(std::nullopt));
}

TEST_F(Pencereler, CapturableWindowsListVisibleWindowsWithWholeTitles) {
  const std::string m = isaret();
  // With 600 units before it, the marker lies beyond the 511 that the search compares, so a title
  // cut there would fail.
  std::string uzun(600, 'x');
  XPencere p(baslikli(uzun + m));
  XPencere gizli(baslikli("gizli " + m, false));
  // Without this count the loop would pass even if p were not listed; it also catches a duplicate
  // entry.
  int bulunan = 0;
  for (const auto& y : pen::yakalanabilir_pencereler()) {
    if (y.pencere == p.kimlik()) {
      ++bulunan;
      EXPECT_EQ(y.baslik, uzun + m);
    }
    EXPECT_NE(y.pencere, gizli.kimlik());
  }
  EXPECT_EQ(bulunan, 1);
}

}  // namespace
