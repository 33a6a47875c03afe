#include "kestrova/sistem/dosya.hpp"

#include "kestrova/hata.hpp"

#include <fcntl.h>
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

}  // namespace kestrova::sistem::dosya
