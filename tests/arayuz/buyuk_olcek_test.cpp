// The windows on a screen scaled up, as a user with QT_SCALE_FACTOR=2 on a 1920 x 1080 screen
// sees them: 960 x 540 device-independent pixels, smaller than the main window's usual smallest
// size. The offscreen platform gives this test program such a screen, with window frames.
#include "kestrova/arayuz/ana_pencere.hpp"

#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/arayuz/toplu_penceresi.hpp"
#include "kestrova/arayuz/yardim_penceresi.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/sistem/ayarlar.hpp"
#include "kestrova/sistem/vakalar.hpp"

#include "arayuz/odak.hpp"
#include "arayuz/qt_ortam.hpp"

#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <QScrollArea>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace ap = kestrova::arayuz::ana_pencere;
namespace ceviri = kestrova::ceviri;
using kestrova::test::GeciciKlasor;

// The part of `w` on the screen, in the screen's device-independent pixels.
QRect ekranda(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

class BuyukOlcek : public ::testing::Test {
 protected:
  void SetUp() override {
    kestrova::test::urun_hazirla();
    ceviri::yukle("en");
    _ayar = kestrova::sistem::ayarlar::VARSAYILAN;
    _ayar["vaka_koku"] = (_ev / "vakalar").string();
    kestrova::sistem::vakalar::olustur(_ev / "vakalar", "Dava");
  }
  GeciciKlasor _ev;
  kestrova::sistem::ayarlar::Ayarlar _ayar;
};

TEST_F(BuyukOlcek, TheScreenIsTheScaledUpOne) {
  const QScreen* ekran = QGuiApplication::primaryScreen();
  ASSERT_NE(ekran, nullptr);
  EXPECT_EQ(ekran->geometry(), QRect(0, 0, 960, 540));
  EXPECT_EQ(ekran->devicePixelRatio(), 2.0);
}

// The main window opens within the screen's available area, frame and all, its pages scroll,
// and the Capture button and the status bar are on the screen; the smallest size the window
// keeps is the screen's, not its usual 800 x 560. Tabbing to the Capture button brings it in
// view. The help window (usually 840 x 580) opens within the screen too.
TEST_F(BuyukOlcek, TheMainWindowFitsTheScreenAndItsCaptureButtonIsOnIt) {
  const QRect alan = QGuiApplication::primaryScreen()->availableGeometry();
  ap::AnaPencere p(_ayar);
  p.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
  QApplication::setActiveWindow(&p);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
  EXPECT_TRUE(alan.contains(p.frameGeometry()));
  EXPECT_LE(p.minimumHeight(), alan.height());
  // Made as small as it lets itself be, it still fits.
  p.resize(p.minimumSize());
  QCoreApplication::processEvents();
  EXPECT_TRUE(alan.contains(p.frameGeometry()));
  EXPECT_TRUE(alan.contains(ekranda(p.statusBar())));
  EXPECT_TRUE(alan.contains(ekranda(p.yakala)));
  // The address typed: the Capture button is a Tab stop, in view and showing its focus.
  p.adres->setText(QStringLiteral("https://a.test/"));
  const auto duraklar = kestrova::test::sekme_turu(p.gezinme);
  EXPECT_NE(std::find(duraklar.begin(), duraklar.end(), p.yakala), duraklar.end());
  p.yakala->setFocus(Qt::ShortcutFocusReason);
  EXPECT_EQ(kestrova::test::gorus_eksigi(p.yakala), "");
  EXPECT_TRUE(alan.contains(ekranda(p.yakala)));
  // The Capture page is taller than the window: it scrolls.
  auto* sayfa = qobject_cast<QScrollArea*>(p.sayfalar->widget(0));
  ASSERT_NE(sayfa, nullptr);
  EXPECT_GT(sayfa->widget()->height(), sayfa->viewport()->height());

  bool acildi = false;
  QTimer::singleShot(0, &p, [&] {
    auto* y = qobject_cast<kestrova::arayuz::YardimPenceresi*>(QApplication::activeModalWidget());
    if (y != nullptr) {
      acildi = true;
      EXPECT_TRUE(QTest::qWaitForWindowExposed(y));
      EXPECT_TRUE(alan.contains(y->frameGeometry())) << y->frameGeometry().height();
      y->reject();
    }
  });
  p.yardimi_ac();
  EXPECT_TRUE(acildi);
}

}  // namespace

int main(int argc, char** argv) {
  // QT_SCALE_FACTOR=2 over one 1920 x 1080 screen of the offscreen platform, with window frames.
  static GeciciKlasor ayar;
  const fs::path dosya = ayar / "ekran.json";
  kestrova::test::dosya_yaz(dosya, R"({"windowFrameMargins": true, "screens": [{"name": "buyuk",
      "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96,
      "dpr": 1}]})");
  qputenv("QT_SCALE_FACTOR", "2");
  return kestrova::test::qt_test_ana(
      argc, argv, QByteArray("offscreen:configfile=") + QByteArray::fromStdString(dosya.string()));
}
