#include "kestrova/ozel_dosya.hpp"

#include "kestrova/hata.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kestrova::ozel_dosya {

void klasorleri_olustur(const std::filesystem::path& klasor, mode_t kip) {
  if (klasor.empty()) return;
  if (::mkdir(klasor.c_str(), kip) == 0) return;
  int e = errno;
  if (e == ENOENT) {
    const std::filesystem::path ust = klasor.parent_path();
    if (!ust.empty() && ust != klasor) {
      klasorleri_olustur(ust, kip);
      if (::mkdir(klasor.c_str(), kip) == 0) return;
      e = errno;
    }
  }
  if (e == EEXIST) {
    struct stat st {};
    if (::stat(klasor.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    sistem_hatasi_at(ENOTDIR, "a file where a folder was expected");
  }
  sistem_hatasi_at(e, "cannot create a folder");
}

int eklemeye_ac(const std::string& yol) noexcept {
  const int bayrak = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const int fd = ::open(yol.c_str(), bayrak, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = EINVAL;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // namespace kestrova::ozel_dosya
