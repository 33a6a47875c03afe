// Measures how responsive the main window stays while it captures: a 10 ms timer runs on the
// user-interface thread from the press of the capture button until the capture task has
// reported back, and the largest gap between two of its ticks is printed (the goal is under
// 50 ms). The capture is a whole one with the real browser: load, screenshots, archive,
// manifest, the stamps (which fail at once when `http_proxy` points at a closed port) and the
// report. The reference runs meanwhile in another process: olcum_saat beside this program, a
// bare Qt event loop with the same timer, from before the press until the capture has
// reported back; its largest gap and the ratio are printed too.
//
//   olcum_akis <address> [video]
//
// With "video" the capture films the browser window as well (the video option ticked).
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

#include <boost/stacktrace.hpp>

#include <execinfo.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Where the user-interface thread stood while one event held it: a watchdog thread signals it
// once an event has run for `ILK_ORNEK` and again every `ORNEK_ARALIGI`, and the handler keeps
// the return addresses (backtrace() is prepared before, so the handler itself allocates nothing).
constexpr auto ILK_ORNEK = std::chrono::milliseconds(60);
constexpr auto ORNEK_ARALIGI = std::chrono::milliseconds(100);
constexpr int CERCEVE = 48;
constexpr int ORNEK_YERI = 16;
struct Ornek {
  void* cerceveler[CERCEVE];
  int sayi = 0;
};
Ornek _ornekler[ORNEK_YERI];
std::atomic<int> _ornek_sayisi{0};

void _ornek_al(int) {
  const int i = _ornek_sayisi.load(std::memory_order_relaxed);
  if (i >= ORNEK_YERI) return;
  _ornekler[i].sayi = backtrace(_ornekler[i].cerceveler, CERCEVE);
  _ornek_sayisi.store(i + 1, std::memory_order_release);
}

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
    _ornek_sayisi.store(0);
    olay_basi.store(bas.time_since_epoch().count());
    const bool r = QApplication::notify(alici, olay);
    olay_basi.store(0);
    const auto sure = std::chrono::steady_clock::now() - bas;
    --_derinlik;
    if (olcuyor && sure > en_uzun_is) {
      en_uzun_is = sure;
      en_uzun_is_turu = tur;
      en_uzun_is_alicisi = sinif;
      const int n = _ornek_sayisi.load(std::memory_order_acquire);
      en_uzun_ornekler.assign(_ornekler, _ornekler + n);
    }
    if (olcuyor && sure > std::chrono::milliseconds(100)) {
      uzun_olaylar.push_back({std::chrono::duration<double, std::milli>(sure).count(), tur, sinif});
    }
    return r;
  }
  struct UzunOlay {
    double ms;
    int tur;
    std::string alici;
  };
  std::vector<UzunOlay> uzun_olaylar;
  std::vector<Ornek> en_uzun_ornekler;
  std::atomic<std::chrono::steady_clock::rep> olay_basi{0};
  bool olcuyor = false;
  std::chrono::steady_clock::duration en_uzun_is{};
  int en_uzun_is_turu = 0;
  std::string en_uzun_is_alicisi;

 private:
  int _derinlik = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "video")) {
    std::fprintf(stderr, "usage: olcum_akis <address> [video]\n");
    return 2;
  }
  const bool video = argc == 3;
  namespace k = kestrova;
  using Sayac = std::chrono::steady_clock;
  k::gunluk::gunlugu_kur(k::yollar::gunluk_dizini());
  k::ceviri::yukle("en");
  OlcumUygulamasi uygulama(argc, argv);
  // The watchdog over the user-interface thread's events.
  {
    void* hazirlik[2];
    backtrace(hazirlik, 2);
    struct sigaction sa {};
    sa.sa_handler = _ornek_al;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR2, &sa, nullptr);
  }
  const pthread_t arayuz_parcacigi = pthread_self();
  std::atomic<bool> bekci_bitsin{false};
  std::thread bekci([&] {
    std::chrono::steady_clock::rep son_olay = 0;
    auto sonraki = std::chrono::steady_clock::time_point{};
    while (!bekci_bitsin.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      const auto basi = uygulama.olay_basi.load();
      if (basi == 0) continue;
      const auto bas = std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(basi));
      const auto simdi = std::chrono::steady_clock::now();
      if (basi != son_olay) {
        son_olay = basi;
        sonraki = bas + ILK_ORNEK;
      }
      if (simdi >= sonraki) {
        pthread_kill(arayuz_parcacigi, SIGUSR2);
        sonraki = simdi + ORNEK_ARALIGI;
      }
    }
  });
  k::arayuz::halvorinde_tema::uygula(uygulama);
  k::arayuz::bilesenler::stil_kur(uygulama);

  auto ayar = k::sistem::ayarlar::VARSAYILAN;
  const std::filesystem::path kok = std::filesystem::path(k::yollar::veri_dizini()) / "vakalar";
  ayar["vaka_koku"] = kok.string();
  k::sistem::vakalar::olustur(kok, "Olcum");
  k::arayuz::AnaPencere pencere(ayar);
  pencere.show();
  pencere.adres->setText(QString::fromLocal8Bit(argv[1]));
  if (video) pencere.secenekler.at("video")->setChecked(true);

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
  // Ticks still counted once the task has reported back: the window then draws the result,
  // which belongs to the capture's end.
  int son_tikler = -1;
  QTimer saat;
  saat.setTimerType(Qt::PreciseTimer);
  saat.setInterval(10);
  QObject::connect(&saat, &QTimer::timeout, [&] {
    // The first gap runs from the press of the button, which the start of the clock marks.
    const auto simdi = Sayac::now();
    ++tik;
    en_uzun = std::max(en_uzun, simdi - onceki);
    onceki = simdi;
    // A failure box is closed, so that the run ends.
    if (auto* kutu = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      std::printf("capture failed: %s\n", kutu->text().toStdString().c_str());
      kutu->done(QMessageBox::Ok);
    }
    if (basladi && pencere._gorev == nullptr && son_tikler < 0) son_tikler = 20;
    if (son_tikler >= 0 && son_tikler-- == 0) {
      referans.write("\n");
      uygulama.quit();
    }
  });
  QTimer::singleShot(500, [&] {
    bas = onceki = Sayac::now();
    uygulama.olcuyor = true;
    saat.start();
    // The reference counts from here on too: whatever came before is not compared.
    referans.write("\n");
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
  bekci_bitsin.store(true);
  bekci.join();
  for (const auto& u : uygulama.uzun_olaylar)
    std::printf("event over 100 ms: %.1f ms (event type %d, to %s)\n", u.ms, u.tur, u.alici.c_str());
  // Where the longest event held the thread, sample by sample, innermost frame first.
  int no = 0;
  for (const Ornek& o : uygulama.en_uzun_ornekler) {
    std::printf("longest event, sample %d:\n", ++no);
    for (int i = 2; i < o.sayi; ++i) {
      const boost::stacktrace::frame f(o.cerceveler[i]);
      std::printf("    %s\n", f.name().c_str());
    }
  }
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
