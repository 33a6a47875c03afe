// The main of the Qt tests: the user's folders and the session bus moved into a temporary
// folder, the offscreen platform, one QApplication for the whole run.
#pragma once

#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/arayuz/halvorinde_tema/simgeler.hpp"
#include "kestrova/arayuz/halvorinde_tema/tema.hpp"
#include "kestrova/arayuz/yardim_penceresi.hpp"
#include "kestrova/ceviri.hpp"
#include "yardim/yardim.hpp"

#include <QApplication>
#include <QByteArray>
#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kestrova::test {

// `platform`: the Qt platform the tests run on, the offscreen one unless a test program needs
// another screen (see the offscreen platform's "configfile").
inline int qt_test_ana(int argc, char** argv, const QByteArray& platform = "offscreen") {
  static GeciciKlasor ev;
  auto ayarla = [](const char* ad, const std::filesystem::path& yol) {
    std::filesystem::create_directories(yol);
    qputenv(ad, QByteArray::fromStdString(yol.string()));
  };
  ayarla("HOME", ev / "ev");
  ayarla("XDG_CONFIG_HOME", ev / "config");
  ayarla("XDG_DATA_HOME", ev / "data");
  ayarla("XDG_CACHE_HOME", ev / "cache");
  ayarla("XDG_STATE_HOME", ev / "state");
  ayarla("XDG_RUNTIME_DIR", ev / "run");
  std::filesystem::permissions(ev / "run", std::filesystem::perms::owner_all);
  ayarla("LOCALAPPDATA", ev / "yerel");
  // No session bus: the desktop's colour scheme of the machine never reaches the tests.
  qputenv("DBUS_SESSION_BUS_ADDRESS",
          QByteArray::fromStdString("unix:path=" + (ev / "run" / "veri-yolu-yok").string()));
  // The offscreen platform's own screen is 800 x 600, smaller than a desktop's: a screen of
  // 1920 x 1080, as the windows are made for, with the platform's other defaults.
  if (platform == "offscreen") {
    const std::filesystem::path ekran = ev / "ekran.json";
    dosya_yaz(ekran, R"({"windowFrameMargins": true, "screens": [{"name": "OffscreenScreen",)"
                     R"( "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96,)"
                     R"( "logicalBaseDpi": 96, "dpr": 1}]})");
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(ekran.string()));
  } else {
    qputenv("QT_QPA_PLATFORM", platform);
  }
  ::testing::InitGoogleTest(&argc, argv);
  QApplication uygulama(argc, argv);
  return RUN_ALL_TESTS();
}

// The main of a Qt test file: qt_test_ana. Weak, since a program that links several such files
// (tests/CMakeLists.txt) keeps one of the identical copies.
#define KESTROVA_QT_TEST_ANA()                                              \
  __attribute__((weak)) int main(int argc, char** argv) {                  \
    return kestrova::test::qt_test_ana(argc, argv);                        \
  }

// The product's theme as start-up sets it (the engine, the colour-scheme choice "sistem", the
// style sheet), once per run; later calls do nothing.
inline void urun_temasi_kur() {
  static bool kuruldu = false;
  if (kuruldu) return;
  auto& uygulama = *static_cast<QApplication*>(QCoreApplication::instance());
  arayuz::halvorinde_tema::tema::uygula(uygulama);
  arayuz::bilesenler::tema_secimi(uygulama, QStringLiteral("sistem"));
  arayuz::bilesenler::stil_kur(uygulama);
  kuruldu = true;
}

// Start-up's theme, then the data folders the build lays out (icons, product icon, language
// files, help topics); the language itself is the caller's.
inline void urun_hazirla() {
  urun_temasi_kur();
  const std::filesystem::path veri = derleme_kok() / "kestrova";
  arayuz::halvorinde_tema::simgeler::simgeler_klasoru_ayarla(
      QString::fromStdString((veri / "arayuz/halvorinde_tema/simgeler").string()));
  arayuz::bilesenler::urun_simgesi_ayarla(
      QString::fromStdString((veri / "arayuz/urun_simgesi.svg").string()));
  ceviri::diller_dizini_ayarla((veri / "diller").string());
  arayuz::yardim_penceresi::yardim_dizini_ayarla((veri / "yardim").string());
}

// "#RRGGBB" as an opaque colour.
inline QColor renk(std::string_view belirtec) {
  return QColor(QString::fromLatin1(belirtec.data(), static_cast<qsizetype>(belirtec.size())));
}

// The pixel at (x, y) of an image as "#RRGGBB" text with its alpha, for readable failures.
inline std::string piksel(const QImage& resim, int x, int y) {
  const QColor c = resim.pixelColor(x, y);
  return c.name(QColor::HexRgb).toUpper().toStdString() + "/" + std::to_string(c.alpha());
}

// Runs `tetik`, closing the modal message box it opens as soon as the box shows, and gives the
// box's text (empty when no box opened) and, when `ust` is given, its parent. The timer belongs
// to the call, so a box that never opens leaves nothing behind that could fire into a later
// call.
inline QString kutu_metni_ile(const std::function<void()>& tetik, QWidget** ust = nullptr) {
  QString metin;
  QTimer zamanlayici;
  zamanlayici.setSingleShot(true);
  QObject::connect(&zamanlayici, &QTimer::timeout, [&metin, ust] {
    if (auto* kutu = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      metin = kutu->text();
      if (ust != nullptr) *ust = kutu->parentWidget();
      kutu->done(QMessageBox::Ok);
    }
  });
  zamanlayici.start(0);
  tetik();
  return metin;
}

// Runs `f` once in each colour scheme of the product theme, light then dark, each traced by its
// name; then the system's scheme is back.
inline void her_semada(const std::function<void()>& f) {
  auto& uygulama = *static_cast<QApplication*>(QCoreApplication::instance());
  for (const char* sema : {"acik", "koyu"}) {
    SCOPED_TRACE(sema);
    arayuz::bilesenler::tema_secimi(uygulama, QString::fromLatin1(sema));
    QCoreApplication::processEvents();
    f();
  }
  arayuz::bilesenler::tema_secimi(uygulama, QStringLiteral("sistem"));
  QCoreApplication::processEvents();
}

// Runs the event loop (deferred deletions included) until `kosul` holds or `ms` have passed;
// gives the last answer.
inline bool bekle(const std::function<bool()>& kosul, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!kosul() && t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return kosul();
}

}  // namespace kestrova::test
