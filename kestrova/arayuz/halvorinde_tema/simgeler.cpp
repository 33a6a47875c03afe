/*
 * Turns a short icon name into a tinted QIcon: the name becomes a file path in the icon folder,
 * the file's bytes are read and checked, the source fill is swapped for the current text colour,
 * and Qt renders the result into a pixmap. The folder is the one state kept between calls, so
 * setting it affects later icons but not those already made. Each step that fails throws instead
 * of passing a partial result to the next.
 */
#include "kestrova/arayuz/halvorinde_tema/simgeler.hpp"

#include "kestrova/arayuz/halvorinde_tema/hatalar.hpp"
#include "kestrova/arayuz/halvorinde_tema/tema.hpp"

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace kestrova::arayuz::halvorinde_tema::simgeler {
namespace {

// Empty means that no folder has been set, and the one beside the executable counts.
QString _ayarli_klasor;

// If the link to the running executable cannot be read, the path starts from the current directory
// instead.
QString _exe_yanindaki_klasor() {
  std::error_code kod;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", kod);
  std::filesystem::path klasor =
      (kod ? std::filesystem::current_path() : exe.parent_path()) / "kestrova" / "arayuz" /
      "halvorinde_tema" / "simgeler";
  std::error_code kod2;
  // The weak form also resolves a path whose last parts do not exist, so a missing icon folder
  // still gives a usable path for the error message.
  std::filesystem::path cozulmus = std::filesystem::weakly_canonical(klasor, kod2);
  return QString::fromStdString((kod2 ? klasor : cozulmus).string());
}

std::string _std(const QString& s) { return s.toStdString(); }

// The names of the "*.svg" entries of the folder, sorted by character code, joined by ", ";
// "(yok)" when there is none or no folder.
std::string _mevcut_simgeler(const QString& klasor) {
  std::vector<std::string> adlar;
  std::error_code kod;
  // With an error code, a missing folder ends the loop instead of throwing, which would displace
  // the error this list is built for.
  for (std::filesystem::directory_iterator it(_std(klasor), kod), son; !kod && it != son;
       it.increment(kod)) {
    std::string ad = it->path().filename().string();
    // The length test comes first because size() - 4 would wrap around for shorter names.
    if (ad.size() >= 4 && ad.compare(ad.size() - 4, 4, ".svg") == 0) adlar.push_back(ad);
  }
  if (adlar.empty()) return "(yok)";
  std::sort(adlar.begin(), adlar.end());
  std::string liste;
  for (const auto& ad : adlar) {
    if (!liste.empty()) liste += ", ";
    liste += ad;
  }
  return liste;
}

QByteArray _oku(const QString& yol) {
  const std::string y = _std(yol);
  const int fd = ::open(y.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // errno is saved at once, since building the message may change it.
    const int e = errno;
    throw SistemHatasi(e, "icon file could not be opened: " + y);
  }
  QByteArray icerik;
  char tampon[8192];
  for (;;) {
    const ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n < 0) {
      // A signal interrupted the read before any data came, so it is simply tried again.
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      throw SistemHatasi(e, "icon file could not be read: " + y);
    }
    if (n == 0) break;
    // Only the n bytes just read are valid: a 10000-byte file may come as 8192 and then 1808.
    icerik.append(tampon, static_cast<qsizetype>(n));
  }
  ::close(fd);
  return icerik;
}

}  // namespace

QString SIMGELER_KLASORU() {
  if (!_ayarli_klasor.isEmpty()) return _ayarli_klasor;
  static const QString klasor = _exe_yanindaki_klasor();
  return klasor;
}

void simgeler_klasoru_ayarla(const QString& klasor) {
  if (klasor.isEmpty()) {
    _ayarli_klasor.clear();
    return;
  }
  const QString mutlak = QFileInfo(klasor).absoluteFilePath();
  // canonicalFilePath is empty for a path that does not exist; the absolute path is then kept.
  const QString cozulmus = QFileInfo(mutlak).canonicalFilePath();
  _ayarli_klasor = cozulmus.isEmpty() ? mutlak : cozulmus;
}

QString dosya_adi(const QString& ad, bool dolu) {
  // The 20 is part of the name whatever size is drawn: "add" with dolu false gives
  // "ic_fluent_add_20_regular.svg".
  return QStringLiteral("ic_fluent_") + ad + QStringLiteral("_20_") +
         (dolu ? QStringLiteral("filled") : QStringLiteral("regular")) + QStringLiteral(".svg");
}

QIcon simge(const QString& ad, int boyut, bool dolu) {
  const QString klasor = SIMGELER_KLASORU();
  const QString yol = QDir(klasor).filePath(dosya_adi(ad, dolu));
  const std::string gorunen = _std(QDir::toNativeSeparators(yol));
  std::error_code kod;
  if (!std::filesystem::exists(_std(yol), kod)) {
    throw DosyaYok(
        "Simge bulunamadi: " + gorunen +
        "\nOnce dosyayi bu paketin simgeler/ klasorune ekleyin (kaynak: Microsoft Fluent UI "
        "System Icons, bkz. simgeler/KAYNAK.md).\nPakette mevcut simgeler: " +
        _mevcut_simgeler(klasor));
  }
  QByteArray metin = _oku(yol);
  if (!QByteArrayView(metin).isValidUtf8()) {
    throw CozmeHatasi("icon file is not valid UTF-8: " + gorunen);
  }
  // Without this check the replacement would match nothing and the icon would silently keep its
  // own colours.
  if (!metin.contains(_KAYNAK_FILL)) {
    throw GecersizDeger(std::string("Simge beklenmeyen bicimde, fill='") + _KAYNAK_FILL +
                        "' bulunamadi: " + gorunen);
  }
  const std::string_view renk = tema::etkin_belirtecler().metin;
  // A plain text substitution: the fill and the colour are ASCII, so replacing bytes of
  // valid UTF-8 is replacing text.
  metin.replace(QByteArray(_KAYNAK_FILL),
                QByteArray(renk.data(), static_cast<qsizetype>(renk.size())));
  QSvgRenderer cizici(metin);
  if (!cizici.isValid()) {
    throw GecersizDeger("Simge SVG'si Qt tarafindan gecersiz sayildi: " + gorunen);
  }
  QPixmap resim(QSize(boyut, boyut));
  // A new pixmap's content is undefined, so it is cleared before drawing.
  resim.fill(Qt::transparent);
  {
    QPainter boyaci(&resim);  // ended when the scope closes, whatever happens
    cizici.render(&boyaci);
  }
  return QIcon(resim);
}

}  // namespace kestrova::arayuz::halvorinde_tema::simgeler
