// The reference of scripts/olc_akis: a Qt Widgets event loop with one shown window of its own
// (painted as any window is, under the same X server as the program's) and one 10 ms timer,
// nothing else. A first line on its standard input starts the count afresh (what its own
// start-up cost is not compared); a second line, or the input's end, ends it. It then prints
// the largest gap between two of its ticks in milliseconds and the number of ticks.
//
//   olcum_saat
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  using Sayac = std::chrono::steady_clock;
  QApplication uygulama(argc, argv);
  QWidget pencere;
  pencere.setWindowTitle(QStringLiteral("olcum_saat"));
  pencere.resize(1100, 720);
  pencere.show();
  Sayac::time_point onceki{};
  Sayac::duration en_uzun{};
  long tik = 0;
  QTimer saat;
  saat.setTimerType(Qt::PreciseTimer);
  saat.setInterval(10);
  QObject::connect(&saat, &QTimer::timeout, [&] {
    const auto simdi = Sayac::now();
    if (tik++ > 0) en_uzun = std::max(en_uzun, simdi - onceki);  // from the restart on, every gap
    onceki = simdi;
  });
  QSocketNotifier girdi(STDIN_FILENO, QSocketNotifier::Read);
  int satirlar = 0;
  QObject::connect(&girdi, &QSocketNotifier::activated, [&] {
    char c[64];
    const ssize_t n = ::read(STDIN_FILENO, c, sizeof c);
    for (ssize_t i = 0; i < n; ++i) satirlar += c[i] == '\n';
    if (n <= 0 || satirlar >= 2) {
      uygulama.quit();
    } else if (satirlar == 1) {
      onceki = Sayac::now();
      en_uzun = {};
      tik = 1;
    }
  });
  saat.start();
  uygulama.exec();
  std::printf("%.1f %ld\n", std::chrono::duration<double, std::milli>(en_uzun).count(), tik);
  return 0;
}
