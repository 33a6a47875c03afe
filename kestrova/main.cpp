#include "kestrova/main.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/yollar.hpp"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaObject>
#include <QPointer>
#include <QVariant>

#include <cxxabi.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <exception>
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

// Runs a handler that Qt calls; nothing may escape into the event loop, so an error goes to
// the hook for unexpected errors and the program goes on.
template <class F>
void _koruyarak(F&& f) {
  try {
    f();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    gunluk::ana_hata(std::current_exception());
  }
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
    _koruyarak([&] { _oku(uygulama, baglanti); });
  });
}

}  // namespace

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

std::optional<std::string> _ozel_dizin() {
  const char* calisma = std::getenv("XDG_RUNTIME_DIR");
  const std::string dizin =
      (calisma && calisma[0] == '/') ? std::string(calisma) : yollar::veri_dizini();
  struct stat st{};
  if (::stat(dizin.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  if (st.st_uid != ::geteuid()) return std::nullopt;
  // Others must not be able to replace the socket or the lock file. A group may write only
  // when it is the user's own group.
  if (st.st_mode & S_IWOTH) return std::nullopt;
  if ((st.st_mode & S_IWGRP) && st.st_gid != ::getegid()) return std::nullopt;
  return dizin;
}

std::optional<std::string> _kilit_yolu() {
  auto dizin = _ozel_dizin();
  if (!dizin) return std::nullopt;
  return *dizin + "/" + URUN_ADI + "-tek-ornek";
}

std::optional<std::string> _soket_yolu() {
  const std::string ad = _soket_adi();
  auto dizin = _ozel_dizin();
  if (!dizin) return std::nullopt;
  return *dizin + "/" + ad;
}

std::optional<Kilit> _tek_ornek_kilidi() {
  const auto yol = _kilit_yolu();
  if (!yol) return Kilit{};
  // Close-on-exec: the browser and every other child must not inherit the lock, or it would
  // outlive this copy.
  const int fd = ::open(yol->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Kilit{};
  int sonuc;
  do {
    sonuc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (sonuc != 0 && errno == EINTR);
  if (sonuc == 0) return Kilit{fd};
  const int hata = errno;
  ::close(fd);
  if (hata == EWOULDBLOCK) return std::nullopt;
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
    _koruyarak([&] { _baglandi(uygulama, sunucu); });
  });
  _nesne_ata(uygulama, _GOSTER_SUNUCUSU, sunucu);
}

QObject* ana_pencere(const QCoreApplication* uygulama) { return _nesne(uygulama, _ANA_PENCERE); }

void ana_pencere_ata(QCoreApplication* uygulama, QObject* pencere) {
  _nesne_ata(uygulama, _ANA_PENCERE, pencere);
}

QLocalServer* goster_sunucusu(const QCoreApplication* uygulama) {
  return qobject_cast<QLocalServer*>(_nesne(uygulama, _GOSTER_SUNUCUSU));
}

}  // namespace kestrova::main
