#include "kestrova/sistem/dosya.hpp"

#include "kestrova/hata.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace kestrova::sistem::dosya {

Tanitici okumaya_ac(int dizin, const char* ad, bool bag_izle) {
  const int bayrak = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (bag_izle ? 0 : O_NOFOLLOW);
  Tanitici f(::openat(dizin, ad, bayrak));
  if (f.fd() < 0) errno_hatasi_at("cannot open a file");
  struct stat st {};
  if (::fstat(f.fd(), &st) != 0) errno_hatasi_at("cannot examine a file");
  if (S_ISDIR(st.st_mode)) sistem_hatasi_at(EISDIR, "a folder where a file was expected");
  if (!S_ISREG(st.st_mode)) sistem_hatasi_at(EINVAL, "not a regular file");
  return f;
}

std::optional<std::string> tamamini_oku(int fd, std::size_t sinir) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) errno_hatasi_at("cannot examine a file");
  if (st.st_size < 0 || static_cast<std::uintmax_t>(st.st_size) > sinir) return std::nullopt;
  std::string veri;
  // One byte more than the cap tells a file that grew past it from one that fills it exactly.
  veri.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t dolu = 0;
  for (;;) {
    if (dolu == veri.size()) {
      if (veri.size() > sinir) return std::nullopt;
      veri.resize(std::min(sinir + 1, veri.size() * 2 + 4096));
    }
    ssize_t n = ::read(fd, veri.data() + dolu, veri.size() - dolu);
    if (n < 0) {
      if (errno == EINTR) continue;
      errno_hatasi_at("cannot read a file");
    }
    if (n == 0) break;
    dolu += static_cast<std::size_t>(n);
  }
  if (dolu > sinir) return std::nullopt;
  veri.resize(dolu);
  return veri;
}

std::string gecici_ad(const std::string& ad) { return "." + ad + ".yazim"; }

namespace {

// Gives `eski` the new name `yeni` in the open folder `dizin` unless `yeni` exists (EEXIST).
// A file system without the no-replace rename gets a hard link and the removal of the old name.
int _yerine_ad_ver(int dizin, const char* eski, const char* yeni) {
  if (::renameat2(dizin, eski, dizin, yeni, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::linkat(dizin, eski, dizin, yeni, 0) != 0) return -1;
  ::unlinkat(dizin, eski, 0);
  return 0;
}

}  // namespace

namespace {

// Writes all of `veri` to the new file `fd`, mode 0600 whatever the umask, and flushes it.
void _hepsini_yaz(int fd, std::string_view veri) {
  // The umask may have taken more than asked, never less: the mode is set as meant.
  if (::fchmod(fd, 0600) != 0) errno_hatasi_at("cannot set the mode of a new file");
  while (!veri.empty()) {
    const ssize_t n = ::write(fd, veri.data(), veri.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      errno_hatasi_at("cannot write a new file");
    }
    veri.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0 && errno != EINVAL) errno_hatasi_at("cannot flush a new file");
}

// Flushes the folder so that the new name `ad` lasts; when it cannot, the file goes again.
void _klasoru_tazele(int dizin, const std::string& ad) {
  if (::fsync(dizin) != 0 && errno != EINVAL) {
    const int e = errno;
    ::unlinkat(dizin, ad.c_str(), 0);
    sistem_hatasi_at(e, "cannot flush the folder of a new file");
  }
}

// The bytes go to a file without a name in the folder, which gets the name `ad` only once it
// is whole and flushed: a process killed meanwhile leaves nothing there. False (with nothing
// written) where the file system has no unnamed files or /proc is missing to name one.
bool _adsiz_yaz(int dizin, const std::string& ad, std::string_view veri) {
  Tanitici f(::openat(dizin, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600));
  if (f.fd() < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return false;
    errno_hatasi_at("cannot create a temporary file");
  }
  _hepsini_yaz(f.fd(), veri);
  char kaynak[48];
  std::snprintf(kaynak, sizeof kaynak, "/proc/self/fd/%d", f.fd());
  // linkat never replaces: an existing `ad` gives EEXIST.
  if (::linkat(AT_FDCWD, kaynak, dizin, ad.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (errno == ENOENT && ::faccessat(AT_FDCWD, "/proc/self/fd", F_OK, 0) != 0) return false;
    errno_hatasi_at("cannot name a new file");
  }
  try {
    f.kapat("cannot write a new file");
  } catch (...) {
    ::unlinkat(dizin, ad.c_str(), 0);
    throw;
  }
  return true;
}

// The same through a named temporary file beside `ad`, for file systems without unnamed files.
void _adli_yaz(int dizin, const std::string& ad, std::string_view veri) {
  const std::string gecici = gecici_ad(ad);
  {
    Tanitici f(::openat(dizin, gecici.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (f.fd() < 0) errno_hatasi_at("cannot create a temporary file");
    try {
      _hepsini_yaz(f.fd(), veri);
      f.kapat("cannot write a new file");
    } catch (...) {
      ::unlinkat(dizin, gecici.c_str(), 0);
      throw;
    }
  }
  if (_yerine_ad_ver(dizin, gecici.c_str(), ad.c_str()) != 0) {
    const int e = errno;
    ::unlinkat(dizin, gecici.c_str(), 0);
    sistem_hatasi_at(e, "cannot name a new file");
  }
}

}  // namespace

void yeni_dosya_yaz(const std::filesystem::path& klasor, const std::string& ad,
                    std::string_view veri) {
  Tanitici dizin(::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dizin.fd() < 0) errno_hatasi_at("cannot open the folder of a new file");
  // A stale temporary file of an earlier run is never written through, and goes.
  const std::string gecici = gecici_ad(ad);
  if (::unlinkat(dizin.fd(), gecici.c_str(), 0) != 0 && errno != ENOENT)
    errno_hatasi_at("cannot remove a stale temporary file");
  if (!_adsiz_yaz(dizin.fd(), ad, veri)) _adli_yaz(dizin.fd(), ad, veri);
  _klasoru_tazele(dizin.fd(), ad);
}

}  // namespace kestrova::sistem::dosya
