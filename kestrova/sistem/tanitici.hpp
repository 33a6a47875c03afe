// A file descriptor owned by a scope.
#pragma once

#include "kestrova/hata.hpp"

#include <unistd.h>

#include <cerrno>

namespace kestrova::sistem {

// Closes the descriptor when the scope ends; a failing close there is dropped, so every path
// that needs the close's result calls kapat() itself.
class Tanitici {
 public:
  explicit Tanitici(int fd) noexcept : _fd(fd) {}
  ~Tanitici() {
    if (_fd >= 0) ::close(_fd);
  }
  Tanitici(Tanitici&& o) noexcept : _fd(o._fd) { o._fd = -1; }
  Tanitici(const Tanitici&) = delete;
  Tanitici& operator=(const Tanitici&) = delete;
  // Takes over `o`'s descriptor, closing the one held before.
  Tanitici& operator=(Tanitici&& o) noexcept {
    if (this != &o) {
      if (_fd >= 0) ::close(_fd);
      _fd = o._fd;
      o._fd = -1;
    }
    return *this;
  }
  int fd() const noexcept { return _fd; }
  // Closes now and reports a failure (a write error that only close reveals).
  void kapat(const char* mesaj) {
    int fd = _fd;
    _fd = -1;
    if (::close(fd) != 0 && errno != EINTR) errno_hatasi_at(mesaj);
  }

 private:
  int _fd;
};

}  // namespace kestrova::sistem
