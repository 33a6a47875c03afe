// The reference of scripts/olc_pencere: the smallest Qt Widgets program that shows one window.
// At the window's first paint it prints the wall clock in nanoseconds since the epoch and
// quits, so that the script measures it from process start as it measures the program.
//
//   olcum_en_kucuk_pencere
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace {

class IlkBoyama : public QObject {
 public:
  bool eventFilter(QObject* nesne, QEvent* olay) override {
    if (olay->type() == QEvent::Paint && !goruldu) {
      goruldu = true;
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
      std::printf("%lld\n", static_cast<long long>(ns));
      std::fflush(stdout);
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return QObject::eventFilter(nesne, olay);
  }
  bool goruldu = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication uygulama(argc, argv);
  QWidget pencere;
  pencere.resize(1100, 720);
  IlkBoyama izleyici;
  pencere.installEventFilter(&izleyici);
  pencere.show();
  QTimer::singleShot(10000, &uygulama, &QCoreApplication::quit);
  uygulama.exec();
  return izleyici.goruldu ? 0 : 1;
}
