// Measures start-up to the first painted main window: the window path of start-up without the
// single-instance lock and the event loop (settings, language, Qt application, theme, style
// sheet, icon, Qt translation, the main window over the case root, shown), ending at the
// window's first paint. Prints the time since the process was started (the caller passes its
// clock reading in nanoseconds since the epoch with "--bas") and since main began.
//
//   olcum_ana_pencere [--bas <ns>] [--vaka <number of cases to create first>]
//
// Run it over a temporary home: it writes the log, settings and cases there.
#include "kestrova/arayuz/ana_pencere.hpp"
#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/arayuz/halvorinde_tema/halvorinde_tema.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/main.hpp"
#include "kestrova/sistem/ayarlar.hpp"
#include "kestrova/sistem/vakalar.hpp"
#include "kestrova/yollar.hpp"

#include <QApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using Duvar = std::chrono::system_clock;
using Sayac = std::chrono::steady_clock;

// Quits the application at the first paint of the watched window.
class IlkBoyama : public QObject {
 public:
  bool eventFilter(QObject* nesne, QEvent* olay) override {
    if (olay->type() == QEvent::Paint && !_goruldu) {
      _goruldu = true;
      an = Sayac::now();
      duvar = Duvar::now();
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return QObject::eventFilter(nesne, olay);
  }
  Sayac::time_point an;
  Duvar::time_point duvar;

 private:
  bool _goruldu = false;
};

double ms(std::chrono::nanoseconds d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  const auto ana_basi = Sayac::now();
  long long bas_ns = -1;
  int vaka_sayisi = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view ad = argv[i];
    if (ad == "--bas") bas_ns = std::atoll(argv[i + 1]);
    if (ad == "--vaka") vaka_sayisi = std::atoi(argv[i + 1]);
  }
  namespace k = kestrova;
  const std::string ayar_yolu = k::yollar::ayar_dosyasi();
  auto ayar = k::sistem::ayarlar::oku(ayar_yolu);
  std::string kok = ayar["vaka_koku"].get<std::string>();
  if (kok.empty()) kok = k::yollar::varsayilan_vaka_koku();
  for (int i = static_cast<int>(k::sistem::vakalar::listele(kok).size()); i < vaka_sayisi; ++i) {
    k::sistem::vakalar::olustur(kok, "Vaka " + std::to_string(i + 1));
  }
  const auto hazirlik_sonu = Sayac::now();

  // The window path of start-up, in its order.
  k::gunluk::gunlugu_kur(k::yollar::gunluk_dizini());
  k::ceviri::yukle(k::main::_dil_kodu(ayar["dil"].get<std::string>()));
  QApplication uygulama(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(k::URUN_ADI));
  QApplication::setOrganizationName(QStringLiteral("Halvorinde"));
  k::arayuz::halvorinde_tema::uygula(uygulama);
  k::arayuz::bilesenler::tema_secimi(uygulama, QString::fromStdString(ayar["tema"].get<std::string>()));
  k::arayuz::bilesenler::stil_kur(uygulama);
  QApplication::setWindowIcon(k::arayuz::bilesenler::urun_ikonu());
  QTranslator qt_ceviri;
  if (qt_ceviri.load(QLocale(QString::fromStdString(k::ceviri::etkin_dil())), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(&qt_ceviri);
  }
  const auto pencere_basi = Sayac::now();
  k::arayuz::AnaPencere pencere(ayar);
  const QString geometri = QString::fromStdString(ayar["pencere"].get<std::string>());
  if (!geometri.isEmpty()) pencere.restoreGeometry(QByteArray::fromBase64(geometri.toLatin1()));
  IlkBoyama izleyici;
  pencere.installEventFilter(&izleyici);
  pencere.show();
  QTimer::singleShot(10000, &uygulama, &QCoreApplication::quit);
  uygulama.exec();
  if (izleyici.an == Sayac::time_point{}) {
    std::fprintf(stderr, "the main window was not painted within 10 s\n");
    return 1;
  }
  const double hazirlik = ms(hazirlik_sonu - ana_basi);
  std::printf("cases: %d\n", vaka_sayisi);
  std::printf("main to first painted main window: %.1f ms (without %.1f ms of preparing cases)\n",
              ms(izleyici.an - ana_basi) - hazirlik, hazirlik);
  std::printf("  of which building and showing the window: %.1f ms\n", ms(izleyici.an - pencere_basi));
  if (bas_ns >= 0) {
    const auto bas = Duvar::time_point(std::chrono::duration_cast<Duvar::duration>(std::chrono::nanoseconds(bas_ns)));
    std::printf("process start to first painted main window: %.1f ms\n",
                ms(izleyici.duvar - bas) - hazirlik);
  }
  k::gunluk::cikis("pencere_kapatma");
  return 0;
}
