#include "kestrova/main.hpp"

#include "kestrova/arayuz/ana_pencere.hpp"
#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/arayuz/halvorinde_tema/halvorinde_tema.hpp"
#include "kestrova/arayuz/halvorinde_tema/renk_semasi.hpp"
#include "kestrova/arayuz/rapor_pdf.hpp"
#include "kestrova/arayuz/tanitim.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/cokme.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/oz_denetim.hpp"
#include "kestrova/ozel_dosya.hpp"
#include "kestrova/sistem/ayarlar.hpp"
#include "kestrova/sistem/derleme.hpp"
#include "kestrova/sistem/sinyaller.hpp"
#include "kestrova/yollar.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <QStatusBar>
#include <QMainWindow>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaObject>
#include <QPointer>
#include <QSessionManager>
#include <QWidget>
#include <QVariant>

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

namespace kestrova::main {
namespace {

const gunluk::Gunlukcu _log("kestrova.main");

constexpr const char* _ANA_PENCERE = "ana_pencere";
constexpr const char* _GOSTER_SUNUCUSU = "goster_sunucusu";

QObject* _nesne(const QCoreApplication* uygulama, const char* ad) {
  if (!uygulama) return nullptr;
  return uygulama->property(ad).value<QPointer<QObject>>().data();
}

void _nesne_ata(QCoreApplication* uygulama, const char* ad, QObject* nesne) {
  uygulama->setProperty(ad, QVariant::fromValue(QPointer<QObject>(nesne)));
}

std::string _metin(const cekirdek::json::Deger& ayar, const char* anahtar) {
  auto it = ayar.find(anahtar);
  return (it != ayar.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

bool _bayrak(const cekirdek::json::Deger& ayar, const char* anahtar) {
  auto it = ayar.find(anahtar);
  return it != ayar.end() && it->is_boolean() && it->get<bool>();
}

// Logs the first paint of the main window, the end of start-up as the user sees it, and
// then takes itself away.
class _IlkBoyama : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* nesne, QEvent* olay) override {
    if (olay->type() == QEvent::Paint) {
      nesne->removeEventFilter(this);
      _log.info("main window painted");
      deleteLater();
    }
    return false;
  }
};

// Reads the font configuration and the font caches on a thread of its own while start-up goes
// on. The main window's first measured text would otherwise wait for it on this thread: parsing
// the configuration is about a tenth of all the work before the first frame. Fontconfig sets
// its configuration up once and safely from any thread; should Qt ask before this is done, each
// builds one and the first built is kept, so nothing is lost but the head start. The function
// is Qt's own fontconfig, already loaded with Qt's GUI library, looked up rather than linked:
// the executable names no library of its own for it.
class _YaziOnHazirligi {
 public:
  _YaziOnHazirligi() noexcept {
    using FcInitIslevi = int (*)();
    const auto fc_init = reinterpret_cast<FcInitIslevi>(::dlsym(RTLD_DEFAULT, "FcInit"));
    if (fc_init == nullptr) return;  // Qt without fontconfig: nothing to read ahead
    try {
      _is = std::thread([fc_init] { fc_init(); });
    } catch (const std::system_error&) {
      // No thread to spare: Qt reads the configuration itself when it first needs it.
    }
  }
  ~_YaziOnHazirligi() {
    if (_is.joinable()) _is.join();
  }
  _YaziOnHazirligi(const _YaziOnHazirligi&) = delete;
  _YaziOnHazirligi& operator=(const _YaziOnHazirligi&) = delete;

 private:
  std::thread _is;
};

// Has the event loop run `dili_uygula` once, `ms` from now, unless a run already waits.
void _dili_sonra_uygula(Baglam& baglam, int ms) {
  if (baglam.yeniden_kurulacak) return;
  if (!baglam.yeniden_deneme) {
    baglam.yeniden_deneme = std::make_unique<QTimer>();
    QTimer* zamanlayici = baglam.yeniden_deneme.get();
    zamanlayici->setObjectName(QStringLiteral("yeniden_deneme"));
    zamanlayici->setSingleShot(true);
    QObject::connect(zamanlayici, &QTimer::timeout, zamanlayici, [&baglam] {
      gunluk::koruyarak([&] {
        baglam.yeniden_kurulacak = false;
        dili_uygula(baglam);
      });
    });
  }
  baglam.yeniden_kurulacak = true;
  baglam.yeniden_deneme->start(ms);
}

// One readyRead of a connection: everything it holds now is judged alone.
void _oku(QCoreApplication* uygulama, QLocalSocket* baglanti) {
  const QByteArray veri = baglanti->readAll();
  if (!mesaj_coz(veri)) return;
  if (QObject* pencere = ana_pencere(uygulama)) {
    QMetaObject::invokeMethod(pencere, "pencereyi_goster", Qt::DirectConnection);
  }
}

// One newConnection of the server.
void _baglandi(QCoreApplication* uygulama, QLocalServer* sunucu) {
  QLocalSocket* baglanti = sunucu->nextPendingConnection();
  if (!baglanti) return;
  QObject::connect(baglanti, &QLocalSocket::disconnected, baglanti, &QObject::deleteLater);
  QObject::connect(baglanti, &QLocalSocket::readyRead, baglanti, [uygulama, baglanti] {
    gunluk::koruyarak([&] { _oku(uygulama, baglanti); });
  });
}

// The installation folder, whose paths the log leaves readable: the executable's folder, or
// none when its path cannot be read (every path is then masked).
std::string _kurulum_klasoru() noexcept {
  try {
    return std::filesystem::path(sistem::derleme::exe_yolu()).parent_path().string();
  } catch (...) {
    return std::string();
  }
}

}  // namespace

std::optional<std::string> _oturum_veri_yolu(const char* adres, const char* calisma,
                                            const std::string& veri) {
  if (adres != nullptr && *adres != '\0') return std::nullopt;
  const std::string klasor = calisma != nullptr && *calisma == '/' ? std::string(calisma) : veri;
  const std::string soket = klasor + "/bus";
  struct stat st {};
  if (calisma != nullptr && *calisma == '/' && ::lstat(soket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
    return std::nullopt;
  // A D-Bus address value: bytes other than these stand as %XX.
  std::string deger;
  for (unsigned char c : soket) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
        c == '-' || c == '_' || c == '/' || c == '.' || c == '*') {
      deger.push_back(static_cast<char>(c));
    } else {
      char kod[4];
      std::snprintf(kod, sizeof kod, "%%%02x", c);
      deger += kod;
    }
  }
  return "unix:path=" + deger;
}

int main(int& argc, char** argv) {
  // First, while no other thread runs that could read the environment: no connection of this
  // program or of its children starts a session bus that would outlive it.
  if (const auto adres = _oturum_veri_yolu(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                           std::getenv("XDG_RUNTIME_DIR"), yollar::veri_dizini()))
    ::setenv("DBUS_SESSION_BUS_ADDRESS", adres->c_str(), 1);
  // How the previous run ended is told only once this run holds the single-instance lock: a
  // second copy would judge the copy that still runs.
  // The log and the crash file go into the data folder only when it is the user's own along a
  // way nobody else can change: a folder another user can change gets nothing of the program's
  // (no log, no crash file). The capture and the self-check then refuse with the reason, which
  // they find again themselves.
  // The log and the crash file go into the very folders that were judged, through their
  // descriptors: never walked again by their paths, which may lead elsewhere by then. A data
  // folder that cannot be made gets nothing either; the self-check says why.
  std::optional<ozel_dosya::VeriKlasorleri> veri;
  try {
    veri.emplace(ozel_dosya::veri_klasorlerini_denetle());
  } catch (const SistemHatasi&) {
  }
  if (veri) {
    gunluk::gunlugu_kur(veri->gunlugu_birak(), yollar::gunluk_dizini(), _kurulum_klasoru(), true);
    cokme::kancalari_kur(veri->veri(), yollar::veri_dizini());
    veri.reset();
  } else {
    cokme::kancalari_kur({});
  }
  // From here on SIGINT, SIGTERM and SIGHUP end the running work in order; every normal way
  // out then gives 128 + the signal's number.
  sistem::sinyaller::kur();
  const std::vector<std::string> argumanlar(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const auto denetim = oz_denetim::hedef(argumanlar)) {
    // No Qt object exists on this path; an error of the self-check is not caught here.
    const int kod = oz_denetim::calistir(*denetim);
    gunluk::cikis("oz_denetim");
    return sistem::sinyaller::cikis_kodu(kod);
  }
  try {
    return sistem::sinyaller::cikis_kodu(_calistir(argc, argv));
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    gunluk::cikis("hata");
    throw;
  }
}

std::string _dil_kodu(std::string_view secim, const std::vector<std::string>& ui_dilleri) {
  for (auto kod : ceviri::DESTEKLENEN)
    if (secim == kod) return std::string(kod);
  if (ui_dilleri.empty()) return "en";
  const std::string& ilk = ui_dilleri.front();
  const bool tr = ilk.size() >= 2 && (ilk[0] == 't' || ilk[0] == 'T') &&
                  (ilk[1] == 'r' || ilk[1] == 'R');
  return tr ? "tr" : "en";
}

std::string _dil_kodu(std::string_view secim) {
  std::vector<std::string> ui_dilleri;
  for (const QString& d : QLocale::system().uiLanguages()) ui_dilleri.push_back(d.toStdString());
  return _dil_kodu(secim, ui_dilleri);
}

int _calistir(int& argc, char** argv) {
  const _YaziOnHazirligi yazi_on_hazirligi;
  const std::string ayar_yolu = yollar::ayar_dosyasi();
  sistem::ayarlar::Ayarlar ayar = sistem::ayarlar::oku(ayar_yolu);
  const sistem::ayarlar::Ayarlar okunan = ayar;
  ceviri::yukle(_dil_kodu(_metin(ayar, "dil")));

  // Any command line other than the self-check's reaches only the application object.
  QApplication uygulama(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(URUN_ADI));
  QApplication::setOrganizationName(QStringLiteral("Halvorinde"));
  arayuz::rapor_pdf::resim_siniri_kur();
  // The colour-scheme source reports a failing receiver here instead of ending the program.
  arayuz::halvorinde_tema::renk_semasi::hata_kancasi_ayarla(
      [](std::exception_ptr e) { gunluk::ana_hata(e); });
  arayuz::halvorinde_tema::uygula(uygulama);
  arayuz::bilesenler::tema_secimi(uygulama, QString::fromStdString(_metin(ayar, "tema")));
  arayuz::bilesenler::stil_kur(uygulama);
  // An ending signal closes the main window through its normal close flow; the hook goes
  // before the application object does.
  _sinyalleri_bagla(&uygulama);
  struct _SinyalBagi {
    ~_SinyalBagi() { _sinyalleri_coz(); }
  } sinyal_bagi;

  Baglam baglam{ayar, ayar_yolu, &uygulama, new QTranslator(&uygulama)};
  qt_dilini_uygula(baglam);

  // Held, never released, until the process ends. A lock of an earlier run in this process
  // goes first, or it would keep this run from taking it.
  static std::optional<Kilit> kilit;
  kilit.reset();
  kilit = _tek_ornek_kilidi();
  if (!kilit) {
    if (_calisana_ilet()) {
      // Started from a terminal (scripts/run), the second copy would end without a word while
      // the window it brought forward may be on another screen or desktop.
      const std::string satir = ceviri::D("main.one_getirildi", {{"urun", URUN_ADI}}) + "\n";
      std::fputs(satir.c_str(), stderr);
    } else {
      QApplication::setWindowIcon(arayuz::bilesenler::urun_ikonu());
      const QString urun = QString::fromUtf8(URUN_ADI);
      QMessageBox::information(
          nullptr, urun,
          QString::fromStdString(ceviri::D("main.zaten_calisiyor", {{"urun", URUN_ADI}})));
    }
    gunluk::cikis("tek_ornek");
    return 0;
  }
  gunluk::onceki_bitisi_bildir();

  struct _PencereSil {
    QCoreApplication* uygulama;
    // The window (and the task objects it owns) goes before the application object does.
    ~_PencereSil() { delete ana_pencere(uygulama); }
  } pencere_sil{&uygulama};
  pencere_kur(baglam);
  // Every later window (the start-up dialogs too) carries the product icon: the main window's
  // own drawing of it, not one more.
  if (auto* ilk = qobject_cast<QWidget*>(ana_pencere(&uygulama))) {
    QApplication::setWindowIcon(ilk->windowIcon());
  }
  if (QObject* ilk = ana_pencere(&uygulama)) ilk->installEventFilter(new _IlkBoyama(ilk));
  // Before any start-up dialog, so that a second copy started meanwhile is answered.
  _istekleri_dinle(&uygulama);
  QObject::connect(&uygulama, &QCoreApplication::aboutToQuit, &uygulama,
                   [&baglam] { gunluk::koruyarak([&] { cikarken(baglam); }); });
  // The X11 session manager asks this when the session ends; without one it never comes.
  QObject::connect(&uygulama, &QGuiApplication::commitDataRequest, &uygulama,
                   [](QSessionManager&) { gunluk::koruyarak([] { gunluk::cikis("oturum_kapanisi"); }); });
  auto* pencere = qobject_cast<QWidget*>(ana_pencere(&uygulama));
  const bool ilk_acilis = !_bayrak(ayar, "ilk_acilis_tamam");
  const bool yenilikler_var =
      !ilk_acilis && arayuz::tanitim::yenilikler_gosterilsin_mi(_metin(ayar, "son_surum"), SURUM);
  // A dialog due is centred on the main window where the window manager put it: the dialog
  // waits for that. An ending signal that came meanwhile has closed the window: no dialog then.
  if (pencere != nullptr && pencere->isVisible() && (ilk_acilis || yenilikler_var))
    arayuz::bilesenler::yerlesmesini_bekle(pencere);
  // At most one start-up dialog, over the visible main window. The start is logged just before
  // it: whatever happens while it is open (an ending signal, say) comes after it in the log.
  if (pencere != nullptr && pencere->isVisible()) {
    _log.info("started, language=%s", ceviri::etkin_dil());
    if (ilk_acilis) {
      arayuz::tanitim::IlkAcilisPenceresi ilk(pencere);
      const bool kabul = ilk.exec() == QDialog::Accepted;
      if (kabul) {
        // A window rebuilt meanwhile is the one that creates the case.
        if (auto* ap = qobject_cast<arayuz::AnaPencere*>(ana_pencere(&uygulama)))
          ap->vaka_olustur(ilk.vaka_adi());
      }
      // Done once the user has answered it (a case named, or skipped); a dialog that an
      // ending signal closed was never answered and greets the user again at the next start.
      if (kabul || !sistem::sinyaller::iptal()) ayar["ilk_acilis_tamam"] = true;
    } else if (yenilikler_var) {
      arayuz::tanitim::YeniliklerPenceresi yenilikler(pencere);
      yenilikler.exec();
    }
    pencere = qobject_cast<QWidget*>(ana_pencere(&uygulama));
  }
  ayar["son_surum"] = SURUM;
  // Written only when start-up changed them: the write waits for the disk, and a returning
  // user's window would be painted only after it.
  if (ayar != okunan) kaydet(baglam);
  if (pencere == nullptr || !pencere->isVisible()) return 0;
  return QApplication::exec();
}

void kaydet(Baglam& baglam) {
  try {
    sistem::ayarlar::yaz(baglam.ayar_yolu, baglam.ayar);
  } catch (const SistemHatasi& e) {
    _log.error("settings could not be saved: %s", e.tur_adi());
    const QString metin = QString::fromStdString(ceviri::D("ayarlar.kaydedilemedi"));
    QWidget* pencere = qobject_cast<QWidget*>(ana_pencere(baglam.uygulama));
    if (auto* ana = qobject_cast<QMainWindow*>(pencere)) ana->statusBar()->showMessage(metin);
    if (!baglam.kaydetme_uyarildi) {
      baglam.kaydetme_uyarildi = true;
      QMessageBox::warning(pencere, QString::fromUtf8(URUN_ADI), metin);
    }
  }
}

void qt_dilini_uygula(Baglam& baglam) {
  QTranslator& qt_ceviri = *baglam.qt_ceviri;
  QCoreApplication::removeTranslator(&qt_ceviri);
  const std::string kod = ceviri::etkin_dil();
  // Qt's own dialogs (the folder chooser's dates and labels) speak the chosen language.
  QLocale::setDefault(QLocale(QString::fromStdString(kod)));
  const bool yuklendi =
      qt_ceviri.load(QLocale(QString::fromStdString(kod)), QStringLiteral("qtbase"),
                     QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  // When nothing was found the translator stays removed: no texts of the previous language.
  if (yuklendi) QCoreApplication::installTranslator(&qt_ceviri);
  _log.info("qt translation %s: %s", kod, yuklendi);
}

void pencere_kur(Baglam& baglam) {
  auto* eski = qobject_cast<QWidget*>(ana_pencere(baglam.uygulama));
  auto* pencere = new arayuz::AnaPencere(baglam.ayar);
  QObject::connect(pencere, &arayuz::AnaPencere::ayarlar_degisti, baglam.uygulama,
                   [&baglam](const sistem::ayarlar::Ayarlar& yeni) {
                     gunluk::koruyarak([&] { ayarlar_uygula(baglam, yeni); });
                   });
  ana_pencere_ata(baglam.uygulama, pencere);
  if (eski != nullptr) {
    pencere->restoreGeometry(eski->saveGeometry());
    if (const auto* onceki = qobject_cast<const arayuz::AnaPencere*>(eski)) {
      pencere->durumu_devral(*onceki);
    }
    eski->deleteLater();
  } else {
    const std::string kayitli = _metin(baglam.ayar, "pencere");
    const bool ascii = std::all_of(kayitli.begin(), kayitli.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Geometry that cannot be restored leaves the window at its first size.
    if (!kayitli.empty() && ascii) {
      pencere->restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(kayitli)));
    }
  }
  pencere->show();
}

void ayarlar_uygula(Baglam& baglam, const sistem::ayarlar::Ayarlar& yeni) {
  // The stored setting texts are compared, not the codes they resolve to.
  const auto yeni_dil = yeni.find("dil");
  const auto eski_dil = baglam.ayar.find("dil");
  const bool dil_degisti = yeni_dil != yeni.end() &&
                           (eski_dil == baglam.ayar.end() || *yeni_dil != *eski_dil);
  for (auto it = yeni.begin(); it != yeni.end(); ++it) baglam.ayar[it.key()] = it.value();
  kaydet(baglam);
  arayuz::bilesenler::tema_secimi(*qobject_cast<QApplication*>(baglam.uygulama),
                                  QString::fromStdString(_metin(baglam.ayar, "tema")));
  if (dil_degisti) {
    // This runs inside the current window's own emission: the rebuild waits for the event
    // loop, so the window's code has returned before anything replaces it.
    _dili_sonra_uygula(baglam, 0);
  } else if (auto* pencere = qobject_cast<arayuz::AnaPencere*>(ana_pencere(baglam.uygulama))) {
    pencere->vakalari_tazele();
    pencere->rapor_durumunu_tazele();
  }
}

void dili_uygula(Baglam& baglam) {
  auto* pencere = qobject_cast<arayuz::AnaPencere*>(ana_pencere(baglam.uygulama));
  // A window the user has closed is not brought back; the setting is already saved.
  if (pencere == nullptr || !pencere->isVisible()) return;
  if (!pencere->yeniden_kurulabilir()) {
    _dili_sonra_uygula(baglam, YENIDEN_DENEME_MS);
    return;
  }
  // Rebuilt now: a run that still waits would only build the same window once more.
  baglam.yeniden_kurulacak = false;
  if (baglam.yeniden_deneme) baglam.yeniden_deneme->stop();
  ceviri::yukle(_dil_kodu(_metin(baglam.ayar, "dil")));
  qt_dilini_uygula(baglam);
  pencere_kur(baglam);
}

void cikarken(Baglam& baglam) {
  if (auto* pencere = qobject_cast<QWidget*>(ana_pencere(baglam.uygulama))) {
    baglam.ayar["pencere"] = pencere->saveGeometry().toBase64().toStdString();
  }
  kaydet(baglam);
}

Kilit::~Kilit() {
  if (_fd >= 0) ::close(_fd);
}

Kilit& Kilit::operator=(Kilit&& o) noexcept {
  if (this != &o) {
    if (_fd >= 0) ::close(_fd);
    _fd = o._fd;
    o._fd = -1;
  }
  return *this;
}

std::string _kullanici_adi() {
  long boyut = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> tampon(boyut > 0 ? static_cast<std::size_t>(boyut) : 16384);
  for (;;) {
    passwd kayit{};
    passwd* sonuc = nullptr;
    const int hata = ::getpwuid_r(::geteuid(), &kayit, tampon.data(), tampon.size(), &sonuc);
    if (hata == ERANGE && tampon.size() < (1u << 20)) {
      tampon.resize(tampon.size() * 2);
      continue;
    }
    if (hata != 0) sistem_hatasi_at(hata, "login name could not be read");
    if (!sonuc || !sonuc->pw_name) sistem_hatasi_at(ENOENT, "no user database entry");
    return sonuc->pw_name;
  }
}

namespace {

// A folder of the user's own that nobody else can write to.
bool _ozel_mi(const std::string& dizin) {
  const int fd = ::open(dizin.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ozel = false;
  try {
    struct stat st{};
    // Others must not be able to replace the socket or the lock file: nobody else may write
    // there by its mode or by its access list, and a group only when it is the user's alone.
    ozel = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           !ozel_dosya::baskalari_yazabilir(fd, st);
  } catch (const SistemHatasi&) {
    // An access list that cannot be read: not a folder known to be private.
  }
  ::close(fd);
  return ozel;
}

std::string _kilit_adi(const std::string& dizin) { return dizin + "/" + URUN_ADI + "-tek-ornek"; }

}  // namespace

OzelDizin _ozel_dizin_sec() {
  OzelDizin secim;
  const char* calisma = std::getenv("XDG_RUNTIME_DIR");
  if (calisma && calisma[0] == '/') {
    const std::string dizin = calisma;
    struct stat st{};
    if (!_ozel_mi(dizin)) {
      secim.neden = "XDG_RUNTIME_DIR is not private to the user";
    } else if (::lstat(_kilit_adi(dizin).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      secim.neden = "the lock file in XDG_RUNTIME_DIR is a link or not a regular file";
    } else {
      secim.dizin = dizin;
      return secim;
    }
  }
  const std::string veri = yollar::veri_dizini();
  // The data folder stands in only when it is the user's own along a way nobody else can
  // change (ozel_dosya::klasor_ac), as everything else the program keeps there.
  try {
    ::close(ozel_dosya::klasor_ac(veri, {false, true, ozel_dosya::Son::ozel}));
    secim.dizin = veri;
  } catch (const SistemHatasi&) {
  }
  return secim;
}

std::optional<std::string> _ozel_dizin() { return _ozel_dizin_sec().dizin; }

std::optional<std::string> _kilit_yolu() {
  auto dizin = _ozel_dizin();
  if (!dizin) return std::nullopt;
  return _kilit_adi(*dizin);
}

std::optional<std::string> _soket_yolu() {
  const std::string ad = _soket_adi();
  auto dizin = _ozel_dizin();
  if (!dizin) return std::nullopt;
  return *dizin + "/" + ad;
}

std::optional<Kilit> _tek_ornek_kilidi() {
  const OzelDizin secim = _ozel_dizin_sec();
  if (!secim.dizin) {
    _log.warning("single instance lock not taken: %s",
                 secim.neden ? "no private folder (XDG_RUNTIME_DIR and the data folder)"
                             : "the data folder is not private to the user");
    return Kilit{};
  }
  if (secim.neden) _log.warning("single instance lock: %s; using the data folder", secim.neden);
  const std::string yol = _kilit_adi(*secim.dizin);
  // Close-on-exec: the browser and every other child must not inherit the lock, or it would
  // outlive this copy. A link is never followed; a FIFO must not block the open.
  const int fd = ::open(yol.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int hata = fd < 0 ? errno : EINVAL;
    if (fd >= 0) ::close(fd);
    _log.warning("single instance lock not taken: the lock file cannot be opened (errno=%d)",
                 hata);
    return Kilit{};
  }
  int sonuc;
  do {
    sonuc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (sonuc != 0 && errno == EINTR);
  if (sonuc == 0) return Kilit{fd};
  const int hata = errno;
  ::close(fd);
  if (hata == EWOULDBLOCK) return std::nullopt;
  _log.warning("single instance lock not taken: the lock file cannot be locked (errno=%d)", hata);
  return Kilit{};
}

std::string _soket_adi() { return std::string(URUN_ADI) + "-goster-" + _kullanici_adi(); }

bool _calisana_ilet() {
  const auto yol = _soket_yolu();
  if (!yol) return false;
  QLocalSocket soket;
  soket.connectToServer(QString::fromStdString(*yol));
  if (!soket.waitForConnected(BAGLANTI_MS)) return false;
  soket.write(GOSTER.data(), static_cast<qint64>(GOSTER.size()));
  const auto son = std::chrono::steady_clock::now() + std::chrono::milliseconds(YAZMA_MS);
  while (soket.bytesToWrite() > 0 && std::chrono::steady_clock::now() < son) {
    soket.waitForBytesWritten(YAZMA_ADIMI_MS);
  }
  const bool sonuc = soket.bytesToWrite() == 0;
  soket.disconnectFromServer();
  return sonuc;
}

bool mesaj_coz(const QByteArray& veri) {
  return veri.size() == static_cast<qsizetype>(GOSTER.size()) &&
         std::string_view(veri.constData(), static_cast<std::size_t>(veri.size())) == GOSTER;
}

void _istekleri_dinle(QCoreApplication* uygulama) {
  const std::string ad = _soket_adi();
  const auto dizin = _ozel_dizin();
  if (!dizin) {
    _log.warning("single instance pipe could not listen: %s",
                 "socket folder is not private to the user");
    return;
  }
  const QString yol = QString::fromStdString(*dizin + "/" + ad);
  auto* sunucu = new QLocalServer(uygulama);
  QLocalServer::removeServer(yol);
  // The socket is made in a private temporary folder, given the owner's rights only and
  // then moved into place.
  sunucu->setSocketOptions(QLocalServer::UserAccessOption);
  if (!sunucu->listen(yol)) {
    _log.warning("single instance pipe could not listen: %s", sunucu->errorString().toStdString());
    delete sunucu;
    return;
  }
  QObject::connect(sunucu, &QLocalServer::newConnection, sunucu, [uygulama, sunucu] {
    gunluk::koruyarak([&] { _baglandi(uygulama, sunucu); });
  });
  _nesne_ata(uygulama, _GOSTER_SUNUCUSU, sunucu);
}

// How often an ending signal looks again whether the modal dialogs it ended are gone.
constexpr int SINYAL_YOKLAMA_MS = 50;

void _sinyalde_kapat(QCoreApplication* uygulama) {
  // An open modal dialog runs its own loop inside the code that opened it (a start-up dialog,
  // or the main window's), which goes on only once the dialog has ended: it is ended first,
  // through its own rejection (the batch window stops its batch and closes when that has
  // ended), and the rest waits until no modal dialog is left.
  if (QWidget* modal = QApplication::activeModalWidget()) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    QTimer::singleShot(SINYAL_YOKLAMA_MS, uygulama, [uygulama] {
      gunluk::koruyarak([&] { _sinyalde_kapat(uygulama); });
    });
    return;
  }
  if (QObject* pencere = ana_pencere(uygulama)) {
    // QWidget::close: the window's own close handling decides (a running task is cancelled
    // first, and the window closes when it has reported back).
    QMetaObject::invokeMethod(pencere, "close", Qt::DirectConnection);
    return;
  }
  QCoreApplication::exit(sistem::sinyaller::cikis_kodu(1));
}

void _sinyalleri_bagla(QCoreApplication* uygulama) {
  sistem::sinyaller::kanca_kur([uygulama](int) {
    // From the watcher thread to the application's thread, as an event of its loop.
    QMetaObject::invokeMethod(
        uygulama, [uygulama] { gunluk::koruyarak([&] { _sinyalde_kapat(uygulama); }); },
        Qt::QueuedConnection);
  });
}

void _sinyalleri_coz() { sistem::sinyaller::kanca_kur({}); }

QObject* ana_pencere(const QCoreApplication* uygulama) { return _nesne(uygulama, _ANA_PENCERE); }

void ana_pencere_ata(QCoreApplication* uygulama, QObject* pencere) {
  _nesne_ata(uygulama, _ANA_PENCERE, pencere);
}

QLocalServer* goster_sunucusu(const QCoreApplication* uygulama) {
  return qobject_cast<QLocalServer*>(_nesne(uygulama, _GOSTER_SUNUCUSU));
}

}  // namespace kestrova::main
