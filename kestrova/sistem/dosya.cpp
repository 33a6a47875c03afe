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

void yeni_dosya_yaz(const std::filesystem::path& klasor, const std::string& ad,
                    std::string_view veri) {
  Tanitici dizin(::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dizin.fd() < 0) errno_hatasi_at("cannot open the folder of a new file");
  const std::string gecici = gecici_ad(ad);
  // A stale temporary file of an earlier run is never written through.
  if (::unlinkat(dizin.fd(), gecici.c_str(), 0) != 0 && errno != ENOENT)
    errno_hatasi_at("cannot remove a stale temporary file");
  {
    Tanitici f(::openat(dizin.fd(), gecici.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (f.fd() < 0) errno_hatasi_at("cannot create a temporary file");
    try {
      // The umask may have taken more than asked, never less: the mode is set as meant.
      if (::fchmod(f.fd(), 0600) != 0) errno_hatasi_at("cannot set the mode of a new file");
      while (!veri.empty()) {
        const ssize_t n = ::write(f.fd(), veri.data(), veri.size());
        if (n < 0) {
          if (errno == EINTR) continue;
          errno_hatasi_at("cannot write a new file");
        }
        veri.remove_prefix(static_cast<std::size_t>(n));
      }
      if (::fsync(f.fd()) != 0 && errno != EINVAL) errno_hatasi_at("cannot flush a new file");
      f.kapat("cannot write a new file");
    } catch (...) {
      ::unlinkat(dizin.fd(), gecici.c_str(), 0);
      throw;
    }
  }
  if (_yerine_ad_ver(dizin.fd(), gecici.c_str(), ad.c_str()) != 0) {
    const int e = errno;
    ::unlinkat(dizin.fd(), gecici.c_str(), 0);
    sistem_hatasi_at(e, "cannot name a new file");
  }
  // A folder that cannot be flushed leaves the name uncertain: the file goes as well.
  if (::fsync(dizin.fd()) != 0 && errno != EINVAL) {
    const int e = errno;
    ::unlinkat(dizin.fd(), ad.c_str(), 0);
    sistem_hatasi_at(e, "cannot flush the folder of a new file");
  }
}

}  // namespace kestrova::sistem::dosya
