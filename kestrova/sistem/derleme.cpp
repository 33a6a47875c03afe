#include "kestrova/sistem/derleme.hpp"

#include "kestrova/hata.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace kestrova::sistem::derleme {

bool derlenmis() noexcept {
#ifdef KESTROVA_DERLENMIS
  return true;
#else
  return false;
#endif
}

std::string exe_yolu() {
  // 32768 like the longest path the program accepts; a result that fills it was cut short.
  std::vector<char> tampon(32768);
  ssize_t n = readlink("/proc/self/exe", tampon.data(), tampon.size());
  if (n <= 0) errno_hatasi_at("cannot read the executable's path");
  if (static_cast<std::size_t>(n) >= tampon.size())
    sistem_hatasi_at(ENAMETOOLONG, "the executable's path is too long");
  return std::string(tampon.data(), static_cast<std::size_t>(n));
}

}  // namespace kestrova::sistem::derleme
