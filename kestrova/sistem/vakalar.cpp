#include "kestrova/sistem/vakalar.hpp"

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/ozel_dosya.hpp"
#include "kestrova/sistem/dosya.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

namespace kestrova::sistem::vakalar {

namespace fs = std::filesystem;
namespace json = cekirdek::json;
namespace vaka = cekirdek::vaka;

namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.vakalar");

class _Dosya {
 public:
  explicit _Dosya(int fd) : _fd(fd) {}
  ~_Dosya() {
    if (_fd >= 0) ::close(_fd);
  }
  _Dosya(const _Dosya&) = delete;
  _Dosya& operator=(const _Dosya&) = delete;
  int fd() const { return _fd; }
  // Closes now, reporting a failed close (a write that never reached the disk).
  void kapat() {
    int fd = _fd;
    _fd = -1;
    if (::close(fd) != 0) errno_hatasi_at("cannot close the case file");
  }

 private:
  int _fd;
};

// A case file is read only when it is a regular file (a link counts by its target) no larger
// than AZAMI_BOYUT; a FIFO in its place cannot block the listing.
std::string _oku(int klasor) {
  Tanitici f = dosya::okumaya_ac(klasor, vaka::DOSYA, true);
  std::optional<std::string> icerik = dosya::tamamini_oku(f.fd(), AZAMI_BOYUT);
  if (!icerik) sistem_hatasi_at(EFBIG, "case file too large");
  return std::move(*icerik);
}

// Whether the open folder `klasor` holds a case file, a regular file by its target.
bool _vaka_dosyasi_var(int klasor) {
  struct stat st {};
  return ::fstatat(klasor, vaka::DOSYA, &st, 0) == 0 && S_ISREG(st.st_mode);
}

// The entry `ad` of the open root `kok` opened as a case folder of this user's, or -1 when it
// is none. A link is never followed, whatever it points to, and a folder of another user's is
// never taken for one of this user's: both are left out with a log line (the folder only when
// it holds a case file). Plain files and entries that vanished are left out silently.
int _vaka_klasoru_ac(int kok, const std::string& ad) {
  struct stat st {};
  if (::fstatat(kok, ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (S_ISLNK(st.st_mode)) {
    _log.warning("case folder skipped: %s", "link");
    return -1;
  }
  if (!S_ISDIR(st.st_mode)) return -1;
  Tanitici klasor(::openat(kok, ad.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (klasor.fd() < 0) {
    // Swapped for a link since it was examined: ELOOP, or ENOTDIR where O_DIRECTORY comes first.
    if ((errno == ELOOP || errno == ENOTDIR) &&
        ::fstatat(kok, ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      _log.warning("case folder skipped: %s", "link");
    return -1;
  }
  // The folder opened is judged, not the name: it may have been swapped since it was examined.
  if (::fstat(klasor.fd(), &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
  if (st.st_uid != ::geteuid()) {
    if (_vaka_dosyasi_var(klasor.fd())) _log.warning("case folder skipped: %s", "foreign owner");
    return -1;
  }
  return ::fcntl(klasor.fd(), F_DUPFD_CLOEXEC, 0);
}

// Writes the new case file into the open case folder `klasor`: created there and only there,
// never over anything (O_EXCL) and never through a link, readable by the user alone.
void _yaz(int klasor, const std::string& icerik) {
  _Dosya f(::openat(klasor, vaka::DOSYA, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600));
  if (f.fd() < 0) errno_hatasi_at("cannot create the case file");
  if (::fchmod(f.fd(), 0600) != 0) errno_hatasi_at("cannot set the mode of the case file");
  std::size_t yazilan = 0;
  while (yazilan < icerik.size()) {
    ssize_t n = ::write(f.fd(), icerik.data() + yazilan, icerik.size() - yazilan);
    if (n < 0) {
      if (errno == EINTR) continue;
      errno_hatasi_at("cannot write the case file");
    }
    yazilan += static_cast<std::size_t>(n);
  }
  f.kapat();
}

// Anything under the name in the open root, a dangling link included, takes it. A test that
// fails for another reason than a missing entry (a name too long) leaves the name free, so that
// creating the folder reports the real error instead of searching on for ever.
bool _alinmis_mi(int kok, const std::string& ad) {
  struct stat st;
  return ::fstatat(kok, ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The case root, along a way that nobody but the user and root can change: every folder on
// the way is theirs and writable by no one else, a link is followed only when it is theirs. The
// root itself may be shared (a team folder others may write into): what is made in it goes
// through this descriptor and is judged there.
Tanitici _kok_ac(const fs::path& kok, bool olustur) {
  return Tanitici(ozel_dosya::klasor_ac(kok, {olustur, true, ozel_dosya::Son::serbest}));
}

// The names in the open folder `klasor` ("." and ".." left out), in the order of its listing,
// read through a descriptor of its own so that `klasor` itself stays as it was.
std::vector<std::string> _adlar(int klasor, const char* mesaj) {
  const int kopya = ::openat(klasor, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (kopya < 0) errno_hatasi_at(mesaj);
  DIR* liste = ::fdopendir(kopya);
  if (liste == nullptr) {
    const int e = errno;
    ::close(kopya);
    sistem_hatasi_at(e, mesaj);
  }
  struct _Kapat {
    DIR* d;
    ~_Kapat() { ::closedir(d); }
  } kapat{liste};
  std::vector<std::string> adlar;
  for (;;) {
    errno = 0;
    const dirent* g = ::readdir(liste);
    if (g == nullptr) {
      if (errno != 0) errno_hatasi_at(mesaj);
      return adlar;
    }
    const std::string_view ad = g->d_name;
    if (ad != "." && ad != "..") adlar.emplace_back(ad);
  }
}

// Makes the case folder `ad` in the open root `kok` and opens the folder made: 0700 whatever
// the umask. In a root that others may write into, the new name can be renamed away and
// something else put in its place before it is opened: a link is then never followed, and a
// folder that is not the user's own is never taken (KlasorReddi, "replaced").
Tanitici _vaka_klasoru_yap(int kok, const std::string& ad, const fs::path& yol) {
  if (::mkdirat(kok, ad.c_str(), 0700) != 0) errno_hatasi_at("cannot create the case folder");
  Tanitici klasor(::openat(kok, ad.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (klasor.fd() < 0) {
    // A link gives ELOOP, or ENOTDIR where O_DIRECTORY is judged first; a name gone, ENOENT.
    if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT)
      throw ozel_dosya::KlasorReddi(ozel_dosya::KlasorRed::degisti, yol.string());
    errno_hatasi_at("cannot open the case folder");
  }
  struct stat st {};
  if (::fstat(klasor.fd(), &st) != 0) errno_hatasi_at("cannot examine the case folder");
  // Another folder of the user's, an existing case say, exchanged into the new name is no new
  // folder either: the folder just made holds nothing.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      !_adlar(klasor.fd(), "cannot list the case folder").empty())
    throw ozel_dosya::KlasorReddi(ozel_dosya::KlasorRed::degisti, yol.string());
  // A case is the user's alone: 0700 whatever the umask, its file 0600.
  if (::fchmod(klasor.fd(), 0700) != 0) errno_hatasi_at("cannot set the mode of the case folder");
  return klasor;
}

}  // namespace

std::vector<Vaka> listele(const fs::path& kok) {
  // One descriptor of the root serves the listing and every entry's opening, so a root swapped
  // meanwhile is never half listed here and half read there.
  std::optional<Tanitici> kok_fd;
  try {
    kok_fd.emplace(_kok_ac(kok, false));
  } catch (const DosyaYok&) {
    return {};
  } catch (const KlasorDegil&) {
    return {};
  } catch (const SistemHatasi& e) {
    // A link on the way that leads round in a circle: no folder there either.
    if (e.hata_no() != ELOOP) throw;
    return {};
  }
  const std::vector<std::string> girdiler = _adlar(kok_fd->fd(), "cannot list the case root");

  std::vector<Vaka> vakalar;
  for (const std::string& ad : girdiler) {
    Tanitici k(_vaka_klasoru_ac(kok_fd->fd(), ad));
    if (k.fd() < 0 || !_vaka_dosyasi_var(k.fd())) continue;
    try {
      auto [vaka_adi, olusturma] = vaka::oku(json::oku(_oku(k.fd())));
      vakalar.push_back(Vaka{std::move(vaka_adi), kok / ad, std::move(olusturma)});
    } catch (const std::exception& e) {
      _log.warning("case file skipped: %s", tur_adi(e));
    }
  }
  std::stable_sort(vakalar.begin(), vakalar.end(),
                   [](const Vaka& a, const Vaka& b) { return a.olusturma > b.olusturma; });
  return vakalar;
}

Vaka olustur(const fs::path& kok, std::string_view ad, std::optional<cekirdek::zaman::An> simdi) {
  const std::string klasor_adi = vaka::klasor_adi(ad);
  std::string zaman = cekirdek::zaman::iso_utc(simdi ? *simdi : cekirdek::zaman::Saat::now());
  // The root and its missing parents are made (0700) along a way nobody else can change; the
  // free name, the case folder and its file all go through the root's descriptor.
  const Tanitici kok_fd = _kok_ac(kok, true);
  std::string aday = klasor_adi;
  for (unsigned long n = 2; _alinmis_mi(kok_fd.fd(), aday); ++n)
    aday = vaka::numarali_ad(klasor_adi, n);
  const Tanitici klasor = _vaka_klasoru_yap(kok_fd.fd(), aday, kok / aday);

  json::Deger veri = vaka::veri(ad, zaman);
  _yaz(klasor.fd(), json::yaz(veri, json::Duzen::GIRINTI_2));
  return Vaka{veri["ad"].get<std::string>(), kok / aday, std::move(zaman)};
}

}  // namespace kestrova::sistem::vakalar
