#include "kestrova/sistem/vakalar.hpp"

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/sistem/dosya.hpp"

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

void _yaz(const fs::path& yol, const std::string& icerik) {
  _Dosya f(::open(yol.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (f.fd() < 0) errno_hatasi_at("cannot create the case file");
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

// Anything under the name, a dangling link included, takes it. A test that fails for another
// reason than a missing entry (a root that is a file, a name too long) leaves the name free, so
// that creating the folder reports the real error instead of searching on for ever.
bool _alinmis_mi(const fs::path& aday) {
  struct stat st;
  return ::lstat(aday.c_str(), &st) == 0;
}

}  // namespace

std::vector<Vaka> listele(const fs::path& kok) {
  std::error_code ec;
  if (!fs::is_directory(kok, ec)) return {};
  std::vector<fs::path> girdiler;
  fs_cagir(
      [&] {
        for (const fs::directory_entry& g : fs::directory_iterator(kok))
          girdiler.push_back(g.path());
      },
      "cannot list the case root");

  Tanitici kok_fd(::open(kok.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (kok_fd.fd() < 0) errno_hatasi_at("cannot list the case root");

  std::vector<Vaka> vakalar;
  for (const fs::path& klasor : girdiler) {
    Tanitici k(_vaka_klasoru_ac(kok_fd.fd(), klasor.filename().string()));
    if (k.fd() < 0 || !_vaka_dosyasi_var(k.fd())) continue;
    try {
      auto [ad, olusturma] = vaka::oku(json::oku(_oku(k.fd())));
      vakalar.push_back(Vaka{std::move(ad), klasor, std::move(olusturma)});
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
  fs::path aday = kok / klasor_adi;
  for (unsigned long n = 2; _alinmis_mi(aday); ++n)
    aday = kok / vaka::numarali_ad(klasor_adi, n);

  std::string zaman = cekirdek::zaman::iso_utc(simdi ? *simdi : cekirdek::zaman::Saat::now());
  dosya::klasorleri_olustur(kok, 0700);
  // A case is the user's alone: 0700 whatever the umask, its files 0600.
  if (::mkdir(aday.c_str(), 0700) != 0) errno_hatasi_at("cannot create the case folder");
  if (::chmod(aday.c_str(), 0700) != 0) errno_hatasi_at("cannot set the mode of the case folder");

  json::Deger veri = vaka::veri(ad, zaman);
  _yaz(aday / vaka::DOSYA, json::yaz(veri, json::Duzen::GIRINTI_2));
  return Vaka{veri["ad"].get<std::string>(), aday, std::move(zaman)};
}

}  // namespace kestrova::sistem::vakalar
