// Single-colour icons: the file of a name and variant, the tint in the text colour in force,
// the size, the transparent background, and every failure with its kind and message.
#include "kestrova/arayuz/halvorinde_tema/hatalar.hpp"
#include "kestrova/arayuz/halvorinde_tema/renk_semasi.hpp"
#include "kestrova/arayuz/halvorinde_tema/simgeler.hpp"
#include "kestrova/arayuz/halvorinde_tema/tema.hpp"

#include "arayuz/qt_ortam.hpp"

#include <QDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace ht = kestrova::arayuz::halvorinde_tema;
namespace simgeler = ht::simgeler;
using ht::belirtecler::ACIK;
using ht::belirtecler::KOYU;
using ht::renk_semasi::RenkSemasi;
using kestrova::test::GeciciKlasor;
using kestrova::test::dosya_yaz;
using kestrova::test::renk;

// The icon folder that the build fills from the icon package.
QString kaynak_simgeleri() {
  // SimgeYolu expects the same relative path beside the program; only the root differs here.
  return QString::fromStdString(
      (kestrova::test::derleme_kok() / "kestrova/arayuz/halvorinde_tema/simgeler").string());
}

// Fetches the icon's single pixmap at its own size, so no scaling alters the pixels. With no size
// at all, value(0) gives an invalid size instead of reading out of range.
QImage resim(const QIcon& simge) {
  const auto boyutlar = simge.availableSizes();
  EXPECT_EQ(boyutlar.size(), 1);
  return simge.pixmap(boyutlar.value(0)).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The RGB values of the fully opaque pixels.
std::set<QRgb> opak_renkler(const QImage& r) {
  // Antialiased edges are left out because their colours can be rounded, which would make one tint
  // look like several.
  std::set<QRgb> renkler;
  for (int y = 0; y < r.height(); ++y) {
    for (int x = 0; x < r.width(); ++x) {
      const QRgb p = r.pixel(x, y);
      // The mask drops the alpha byte: 0xFFFF0000 is stored as 0xFF0000.
      if (qAlpha(p) == 255) renkler.insert(p & 0xFFFFFF);
    }
  }
  return renkler;
}

// Masked in the same way as opak_renkler, so that a theme token and a pixel compare directly.
QRgb rgb(std::string_view belirtec) { return renk(belirtec).rgb() & 0xFFFFFF; }

// True at the first pixel that is more than half opaque. Full opacity is not required, since thin
// strokes at 20 px may never cover a whole pixel.
bool boyali(const QImage& r) {
  for (int y = 0; y < r.height(); ++y) {
    for (int x = 0; x < r.width(); ++x) {
      if (qAlpha(r.pixel(x, y)) > 128) return true;
    }
  }
  return false;
}

bool uygulandi = false;
// Not part of SetUp: only the test that switches the scheme calls it.
void tema_hazir() {
  if (!uygulandi) {
    ht::tema::uygula(*static_cast<QApplication*>(QCoreApplication::instance()));
  }
  uygulandi = true;
}

// The icon folder is a setting of the whole module. These tests use the installed icons, and
// TearDown returns to the default folder.
class Simge : public ::testing::Test {
 protected:
  void SetUp() override { simgeler::simgeler_klasoru_ayarla(kaynak_simgeleri()); }
  void TearDown() override { simgeler::simgeler_klasoru_ayarla(QString()); }
};

TEST_F(Simge, AdVeTurdenDosyaVeBoyut) {
  EXPECT_EQ(simgeler::dosya_adi("camera", false), "ic_fluent_camera_20_regular.svg");
  EXPECT_EQ(simgeler::dosya_adi("camera", true), "ic_fluent_camera_20_filled.svg");
  // Called with the name alone, which gives 20 px and the regular variant.
  const QImage kucuk = resim(simgeler::simge("camera"));
  EXPECT_EQ(kucuk.size(), QSize(20, 20));
  const QImage buyuk = resim(simgeler::simge("camera", 48, true));
  EXPECT_EQ(buyuk.size(), QSize(48, 48));
  EXPECT_EQ(simgeler::simge("camera").pixmap(20, 20).devicePixelRatio(), 1.0);
  // The filled variant is another drawing.
  EXPECT_NE(resim(simgeler::simge("camera", 48, false)), buyuk);
}

TEST_F(Simge, GerekenDosyalarKurulu) {
  // Checking for painted pixels catches an icon that loads without an error but draws nothing.
  for (const char* ad : {"camera", "folder_open", "shield_checkmark", "settings", "search",
                         "clock", "checkmark_circle", "info"}) {
    EXPECT_TRUE(boyali(resim(simgeler::simge(ad)))) << ad;
  }
  for (const char* ad : {"camera", "folder_open", "shield_checkmark", "settings"}) {
    EXPECT_TRUE(boyali(resim(simgeler::simge(ad, 20, true)))) << ad;
  }
}

TEST_F(Simge, MetinRengindeBoyanirEskiSimgeDegismez) {
  tema_hazir();
  // Compares addresses: the light tokens themselves must be in force, or the expected colours
  // below mean nothing.
  ASSERT_EQ(&ht::tema::etkin_belirtecler(), &ACIK);
  const QIcon acik = simgeler::simge("info", 48);
  // A set holding exactly this colour means that no opaque pixel escaped the tint.
  EXPECT_EQ(opak_renkler(resim(acik)), std::set<QRgb>{rgb(ACIK.metin)});
  ht::renk_semasi::renk_semasi_kaynagi().renk_semasi_ayarla(RenkSemasi::Dark);
  const QIcon koyu = simgeler::simge("info", 48);
  EXPECT_EQ(opak_renkler(resim(koyu)), std::set<QRgb>{rgb(KOYU.metin)});
  // The tint is fixed when the icon is made. An icon already handed out keeps its light colour, so
  // after a switch the caller has to ask for a new one.
  EXPECT_EQ(opak_renkler(resim(acik)), std::set<QRgb>{rgb(ACIK.metin)});
  // The fixture resets only the folder, so the scheme is released here; the SimgeKlasoru tests
  // expect the light text colour.
  ht::renk_semasi::renk_semasi_kaynagi().renk_semasi_ayarla(RenkSemasi::Unknown);
}

TEST_F(Simge, ZeminSaydamKalir) {
  // The info icon's ring leaves its centre column above the dot and the corners unpainted.
  const QImage r = resim(simgeler::simge("info", 40));
  for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {39, 0}, {0, 39}, {39, 39}, {20, 8}}) {
    EXPECT_EQ(qAlpha(r.pixel(x, y)), 0) << x << "," << y;
  }
}

// Each test writes exactly the files it needs into its own folder. TearDown resets the module's
// setting while _k still exists.
class SimgeKlasoru : public ::testing::Test {
 protected:
  void SetUp() override {
    simgeler::simgeler_klasoru_ayarla(QString::fromStdString(_k.yol().string()));
  }
  void TearDown() override { simgeler::simgeler_klasoru_ayarla(QString()); }
  void yaz(const std::string& ad, const std::string& icerik) { dosya_yaz(_k / ad, icerik); }
  // Builds a path as the error messages print it. It reads the folder in force at the time of the
  // call, so it must be called while that folder is set.
  std::string yol(const std::string& ad) {
    return QDir::toNativeSeparators(QDir(simgeler::SIMGELER_KLASORU()).filePath(
                                        QString::fromStdString(ad)))
        .toStdString();
  }
  GeciciKlasor _k;
};

// Three rectangles fill the 20 x 20 view box: the left half has the source fill as an attribute,
// the upper right is red, and the lower right has the source fill inside a style.
constexpr const char* KARE =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20">)"
    R"(<rect x="0" y="0" width="10" height="20" fill="#212121"/>)"
    R"(<rect x="10" y="0" width="10" height="10" fill="#FF0000"/>)"
    R"(<rect x="10" y="10" width="10" height="10" style="fill:#212121"/></svg>)";

TEST_F(SimgeKlasoru, HerKaynakDolguDegisirBaskaRenkKalir) {
  yaz("ic_fluent_kare_20_regular.svg", KARE);
  // At 20 px one drawing unit is one pixel, so the three points below fall into the left, lower
  // right and upper right rectangles.
  const QImage r = resim(simgeler::simge("kare", 20));
  EXPECT_EQ(r.pixel(2, 5) & 0xFFFFFF, rgb(ACIK.metin));
  EXPECT_EQ(r.pixel(15, 15) & 0xFFFFFF, rgb(ACIK.metin));
  EXPECT_EQ(r.pixel(15, 5) & 0xFFFFFF, 0xFF0000u);
  // The view box is stretched over the whole pixmap.
  const QImage genis = resim(simgeler::simge("kare", 40));
  // At 40 px everything doubles: pixel (30, 5) is unit (15, 2.5), which is red, and (30, 30) is
  // unit (15, 15), which is tinted.
  EXPECT_EQ(genis.pixel(30, 5) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(genis.pixel(30, 30) & 0xFFFFFF, rgb(ACIK.metin));
}

TEST_F(SimgeKlasoru, EksikSimgeMevcutlariSiralarSvgOlmayaniAtlar) {
  // Written before clock, yet the message lists clock first: the names are sorted, and the .md and
  // .txt files are left out.
  yaz("ic_fluent_info_20_regular.svg", KARE);
  yaz("ic_fluent_clock_20_regular.svg", KARE);
  yaz("KAYNAK.md", "x");
  yaz("LICENSE-fluentui.txt", "x");
  try {
    simgeler::simge("camera");
    FAIL() << "no error";
  } catch (const ht::DosyaYok& e) {
    EXPECT_EQ(e.hata_no(), ENOENT);
    EXPECT_EQ(std::string(e.what()),
              "Simge bulunamadi: " + yol("ic_fluent_camera_20_regular.svg") +
                  "\nOnce dosyayi bu paketin simgeler/ klasorune ekleyin (kaynak: Microsoft "
                  "Fluent UI System Icons, bkz. simgeler/KAYNAK.md).\nPakette mevcut simgeler: "
                  "ic_fluent_clock_20_regular.svg, ic_fluent_info_20_regular.svg");
  }
}

TEST_F(SimgeKlasoru, BosVeyaEksikKlasorYok) {
  // Returns the message's last line, the one listing the icons. Without a newline rfind gives
  // npos, npos + 1 wraps to 0, and the whole message is returned.
  auto son_satir = [] {
    try {
      simgeler::simge("info", 20, true);
    } catch (const ht::DosyaYok& e) {
      const std::string m = e.what();
      return m.substr(m.rfind('\n') + 1);
    }
    return std::string("no error");
  };
  yaz("KAYNAK.md", "x");
  EXPECT_EQ(son_satir(), "Pakette mevcut simgeler: (yok)");
  // A folder that does not exist must read like an empty one; listing it may not replace the
  // missing-icon error with another.
  simgeler::simgeler_klasoru_ayarla(QString::fromStdString((_k / "olmayan").string()));
  EXPECT_EQ(son_satir(), "Pakette mevcut simgeler: (yok)");
}

TEST_F(SimgeKlasoru, OkunamayanCozulemeyenVeBicimsiz) {
  // A directory with an icon's name: the path exists, so the failure is about reading it (EISDIR),
  // not about a missing file.
  std::filesystem::create_directory(_k / "ic_fluent_klasor_20_regular.svg");
  // Handlers are tried from top to bottom, so DosyaYok stands first: it would be reported as the
  // wrong kind even if the handler below matched it too.
  try {
    simgeler::simge("klasor");
    FAIL() << "no error";
  } catch (const ht::DosyaYok&) {
    FAIL() << "a folder is there: not a missing file";
  } catch (const ht::SistemHatasi& e) {
    EXPECT_EQ(e.hata_no(), EISDIR);
  }
  // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte. The source fill is
  // present, so its absence cannot be the reason for the error.
  yaz("ic_fluent_bozuk_20_regular.svg", std::string("<svg fill=\"#212121\">\xC3\x28</svg>"));
  EXPECT_THROW(simgeler::simge("bozuk"), ht::CozmeHatasi);
  // Already tinted: a valid drawing without the source fill.
  yaz("ic_fluent_boyali_20_regular.svg",
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 20"><rect width="20" height="20" fill="#0F141B"/></svg>)");
  // Here too the unwanted kind is caught first, so that a decoding error cannot pass as the
  // expected GecersizDeger.
  try {
    simgeler::simge("boyali");
    FAIL() << "no error";
  } catch (const ht::CozmeHatasi&) {
    FAIL() << "wrong kind";
  } catch (const ht::GecersizDeger& e) {
    EXPECT_EQ(std::string(e.what()), "Simge beklenmeyen bicimde, fill='#212121' bulunamadi: " +
                                         yol("ic_fluent_boyali_20_regular.svg"));
  }
  // The text contains #212121, so it gets past the check for the source fill and fails only when
  // Qt has to read it as a drawing.
  yaz("ic_fluent_svgdegil_20_regular.svg", "fill #212121, but no drawing");
  try {
    simgeler::simge("svgdegil");
    FAIL() << "no error";
  } catch (const ht::GecersizDeger& e) {
    EXPECT_EQ(std::string(e.what()), "Simge SVG'si Qt tarafindan gecersiz sayildi: " +
                                         yol("ic_fluent_svgdegil_20_regular.svg"));
  }
}

// Every icon the program names, as the build installs it: the package's own file with only the
// fill "#212121" added to each shape, drawn by the theme, and the licence and source list
// beside it.
TEST_F(Simge, KurulanSimgelerPaketinDosyalariDolgulu) {
  const std::filesystem::path paket = std::filesystem::path(KESTROVA_FLUENT_PAKETI) / "icons";
  const std::filesystem::path klasor = kaynak_simgeleri().toStdString();
  // Twelve entries: four names in both variants and four in regular only.
  std::vector<std::pair<std::string, bool>> dosyalar;
  for (const char* ad : {"camera", "folder_open", "shield_checkmark", "settings"}) {
    dosyalar.emplace_back(ad, false);
    dosyalar.emplace_back(ad, true);
  }
  for (const char* ad : {"search", "clock", "checkmark_circle", "info"}) dosyalar.emplace_back(ad, false);
  for (const auto& [ad, dolu] : dosyalar) {
    const std::string tur = dolu ? "filled" : "regular";
    SCOPED_TRACE(ad + " " + tur);
    const auto kurulu = klasor / simgeler::dosya_adi(QString::fromStdString(ad), dolu).toStdString();
    ASSERT_TRUE(std::filesystem::is_regular_file(kurulu));
    const std::string metin = kestrova::test::dosya_oku(kurulu);
    const std::string kaynak = kestrova::test::dosya_oku(paket / (ad + "_20_" + tur + ".svg"));
    // The package's file must have no fill of its own, or removing the added ones below could not
    // give it back.
    EXPECT_EQ(kaynak.find("fill="), std::string::npos);
    // Each shape carries the fill; without it the file is the package's byte for byte.
    std::size_t sekil = 0;
    // The fill has to be the first attribute, followed by a space; a fill placed later in the tag
    // fails.
    for (std::size_t i = metin.find("<path"); i != std::string::npos; i = metin.find("<path", i + 1)) {
      ++sekil;
      EXPECT_TRUE(std::string_view(metin).substr(i).starts_with("<path fill=\"#212121\" "));
    }
    // With no shape the loop would check nothing and still pass.
    EXPECT_GE(sekil, 1u);
    std::string geri = metin;
    // 15 is the length of the searched text including its leading space, so the two must change
    // together. Each round removes one match, which ends the loop.
    for (std::size_t i; (i = geri.find(" fill=\"#212121\"")) != std::string::npos;) geri.erase(i, 15);
    EXPECT_EQ(geri, kaynak);
    EXPECT_TRUE(boyali(resim(simgeler::simge(QString::fromStdString(ad), 20, dolu))));
  }
  EXPECT_NE(kestrova::test::dosya_oku(klasor / "LICENSE-fluentui.txt").find("MIT License"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::is_regular_file(klasor / "KAYNAK.md"));
}

// Clears the setting to see the default, which hangs on the program's own location and not on the
// working directory.
TEST(SimgeYolu, ProgramKlasorununYaninda) {
  simgeler::simgeler_klasoru_ayarla(QString());
  // On Linux this link points to the running executable.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(simgeler::SIMGELER_KLASORU().toStdString(),
            (exe.parent_path() / "kestrova/arayuz/halvorinde_tema/simgeler").string());
}

}  // namespace

KESTROVA_QT_TEST_ANA()
