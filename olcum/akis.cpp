// Measures how responsive the main window stays while it captures: a 10 ms timer runs on the
// user-interface thread from the press of the capture button until the capture task has
// reported back, and the largest gap between two of its ticks is printed (the goal is under
// 50 ms). The capture is a whole one with the real browser: load, screenshots, archive,
// manifest, the stamps (which fail at once when `http_proxy` points at a closed port) and the
// report. The reference runs meanwhile in another process: olcum_saat beside this program, a
// bare Qt event loop with the same timer, from before the press until the capture has
// reported back; its largest gap and the ratio are printed too.
//
//   olcum_akis <address>
//
// Run it over a temporary home: it writes the log, settings, the browser profile and a case
// there. scripts/olc_akis does all of that.
#include "kestrova/arayuz/ana_pencere.hpp"
#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/arayuz/halvorinde_tema/halvorinde_tema.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/ayarlar.hpp"
#include "kestrova/sistem/vakalar.hpp"
#include "kestrova/yollar.hpp"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QProcess>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Times every event the user-interface thread delivers (the outermost delivery only): the
// longest one tells work on that thread from time the thread was not running at all.
class OlcumUygulamasi : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* alici, QEvent* olay) override {
    if (_derinlik++ > 0) {
      const bool r = QApplication::notify(alici, olay);
      --_derinlik;
      return r;
    }
    // Read before the delivery: a deferred delete ends the receiver.
    const int tur = olay->type();
    const char* sinif = alici ? alici->metaObject()->className() : "-";
    const auto bas = std::chrono::steady_clock::now();
    const bool r = QApplication::notify(alici, olay);
    const auto sure = std::chrono::steady_clock::now() - bas;
    --_derinlik;
    if (olcuyor && sure > en_uzun_is) {
      en_uzun_is = sure;
      en_uzun_is_turu = tur;
      en_uzun_is_alicisi = sinif;
    }
    return r;
  }
  bool olcuyor = false;
  std::chrono::steady_clock::duration en_uzun_is{};
  int en_uzun_is_turu = 0;
  std::string en_uzun_is_alicisi;

 private:
  int _derinlik = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: olcum_akis <address>\n");
    return 2;
  }
  namespace k = kestrova;
  using Sayac = std::chrono::steady_clock;
  k::gunluk::gunlugu_kur(k::yollar::gunluk_dizini());
  k::ceviri::yukle("en");
  OlcumUygulamasi uygulama(argc, argv);
  k::arayuz::halvorinde_tema::uygula(uygulama);
  k::arayuz::bilesenler::stil_kur(uygulama);

  auto ayar = k::sistem::ayarlar::VARSAYILAN;
  const std::filesystem::path kok = std::filesystem::path(k::yollar::veri_dizini()) / "vakalar";
  ayar["vaka_koku"] = kok.string();
  k::sistem::vakalar::olustur(kok, "Olcum");
  k::arayuz::AnaPencere pencere(ayar);
  pencere.show();
  pencere.adres->setText(QString::fromLocal8Bit(argv[1]));

  QProcess referans;
  referans.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  referans.start(QCoreApplication::applicationDirPath() + QStringLiteral("/olcum_saat"), {});
  if (!referans.waitForStarted(10000)) {
    std::fprintf(stderr, "the reference olcum_saat could not be started\n");
    return 2;
  }

  Sayac::time_point onceki{}, bas{};
  Sayac::duration en_uzun{};
  long tik = 0;
  bool basladi = false;
  QTimer saat;
  saat.setTimerType(Qt::PreciseTimer);
  saat.setInterval(10);
  QObject::connect(&saat, &QTimer::timeout, [&] {
    const auto simdi = Sayac::now();
    if (tik++ > 0) en_uzun = std::max(en_uzun, simdi - onceki);
    onceki = simdi;
    // A failure box is closed, so that the run ends.
    if (auto* kutu = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      std::printf("capture failed: %s\n", kutu->text().toStdString().c_str());
      kutu->done(QMessageBox::Ok);
    }
    if (basladi && pencere._gorev == nullptr) {
      referans.write("\n");
      uygulama.quit();
    }
  });
  QTimer::singleShot(500, [&] {
    bas = onceki = Sayac::now();
    uygulama.olcuyor = true;
    saat.start();
    basladi = true;
    pencere.yakala->click();
  });
  uygulama.exec();
  const double sure = std::chrono::duration<double>(Sayac::now() - bas).count();
  const double ms = std::chrono::duration<double, std::milli>(en_uzun).count();
  const bool tamam = !pencere.sonuc_karti->isHidden();
  std::printf("capture %s in %.1f s; %ld ticks of 10 ms\n", tamam ? "finished" : "did not finish",
              sure, tik);
  if (tamam) std::printf("%s\n", pencere.sonuc_metni->text().toStdString().c_str());
  std::printf("largest gap between two ticks: %.1f ms (goal: under 50 ms on an idle machine)\n", ms);
  std::printf("longest single event on the user-interface thread: %.1f ms (event type %d, to %s)\n",
              std::chrono::duration<double, std::milli>(uygulama.en_uzun_is).count(),
              uygulama.en_uzun_is_turu, uygulama.en_uzun_is_alicisi.c_str());
  referans.closeWriteChannel();
  double referans_ms = -1;
  long referans_tik = 0;
  if (referans.waitForFinished(10000) &&
      std::sscanf(referans.readAllStandardOutput().constData(), "%lf %ld", &referans_ms,
                  &referans_tik) == 2 && referans_ms > 0) {
    std::printf("reference, a bare Qt 10 ms timer in another process meanwhile: %.1f ms (%ld ticks)\n",
                referans_ms, referans_tik);
    std::printf("ratio: %.2fx (goal: at most 1.5x)\n", ms / referans_ms);
  } else {
    std::printf("reference: no figure\n");
  }
  k::gunluk::gunlugu_kapat();
  return tamam ? 0 : 1;
}
