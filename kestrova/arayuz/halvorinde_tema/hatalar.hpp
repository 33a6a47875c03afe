// Error kinds of the theme package. The package depends on Qt alone, so it raises standard
// exception kinds of its own: an operating-system error carrying the errno (with the
// missing-file kind), and an invalid value (with the text-decoding kind). `what()` is the
// message as given, nothing appended.
#pragma once

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kestrova::arayuz::halvorinde_tema {

class SistemHatasi : public std::system_error {
 public:
  SistemHatasi(int hata_no, std::string mesaj)
      : std::system_error(hata_no, std::generic_category()), _mesaj(std::move(mesaj)) {}
  const char* what() const noexcept override { return _mesaj.c_str(); }
  int hata_no() const noexcept { return code().value(); }

 private:
  std::string _mesaj;
};

// Nothing exists at the path (ENOENT).
class DosyaYok : public SistemHatasi {
 public:
  explicit DosyaYok(std::string mesaj) : SistemHatasi(ENOENT, std::move(mesaj)) {}
};

class GecersizDeger : public std::invalid_argument {
 public:
  explicit GecersizDeger(const std::string& mesaj) : std::invalid_argument(mesaj) {}
};

// Bytes that are not valid UTF-8.
class CozmeHatasi : public GecersizDeger {
 public:
  explicit CozmeHatasi(const std::string& mesaj) : GecersizDeger(mesaj) {}
};

}  // namespace kestrova::arayuz::halvorinde_tema
