// Capture folders: a new folder named after the local time that never existed before, and
// the removal of an unfinished one; and the small helpers the engine's records share.
#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/sistem/yakalayici.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::sistem::yakalayici {

namespace fs = std::filesystem;

namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.yakalayici");

// The type name our error kinds give an error code.
std::string _tur(const std::error_code& ec) {
  try {
    sistem_hatasi_at(ec, "");
  } catch (const Hata& h) {
    return h.tur_adi();
  }
}

}  // namespace

void yabanci_hatayi_at(bool silindi) {
  YabanciHata h;
  h.yarim_silindi_ata(silindi);
  throw h;
}

bool yarim_silindi(const std::exception& e) noexcept {
  const auto* h = dynamic_cast<const Hata*>(&e);
  return h && h->yarim_silindi().value_or(false);
}

fs::path _klasor_ac(const fs::path& vaka, std::optional<cekirdek::zaman::An> simdi) {
  const std::string taban =
      cekirdek::zaman::yerel_bicim(simdi.value_or(cekirdek::zaman::Saat::now()), "%Y-%m-%d %H%M%S");
  // A case folder made here and every capture folder are the user's alone: 0700 whatever the
  // umask (the files inside are created 0600).
  std::error_code ec;
  const bool vaka_vardi = fs::is_directory(fs::symlink_status(vaka, ec));
  dosya::klasorleri_olustur(vaka, 0700);
  // The case folder is opened without following a link and must be the user's own: a link
  // or a folder of another user's planted in a shared case root never receives a capture.
  Tanitici dizin(::open(vaka.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dizin.fd() < 0) {
    // A link as the last name gives ELOOP, or ENOTDIR where O_DIRECTORY is judged first.
    struct stat bag {};
    if ((errno == ELOOP || errno == ENOTDIR) && ::lstat(vaka.c_str(), &bag) == 0 &&
        S_ISLNK(bag.st_mode))
      sistem_hatasi_at(ELOOP, "the case folder is a link");
    errno_hatasi_at("cannot open the case folder");
  }
  struct stat st {};
  if (::fstat(dizin.fd(), &st) != 0) errno_hatasi_at("cannot examine the case folder");
  if (st.st_uid != ::geteuid())
    sistem_hatasi_at(EPERM, "the case folder belongs to another user");
  if (!vaka_vardi && ::fchmod(dizin.fd(), 0700) != 0)
    errno_hatasi_at("cannot set the mode of the case folder");
  for (int n = 1; n <= 99; ++n) {
    const std::string ad = n == 1 ? taban : taban + " (" + std::to_string(n) + ")";
    if (::mkdirat(dizin.fd(), ad.c_str(), 0700) == 0) {
      if (::fchmodat(dizin.fd(), ad.c_str(), 0700, 0) != 0) {
        const int e = errno;
        ::unlinkat(dizin.fd(), ad.c_str(), AT_REMOVEDIR);
        sistem_hatasi_at(e, "cannot set the mode of the capture folder");
      }
      return vaka / ad;
    }
    if (errno != EEXIST) errno_hatasi_at("capture folder not created");
  }
  throw DosyaVar(EEXIST, "no free capture folder name");
}

bool _yarim_sil(const fs::path& klasor) noexcept {
  try {
    std::error_code ec;
    if (fs::symlink_status(klasor / "manifest.json", ec).type() != fs::file_type::not_found &&
        !ec) {
      return false;
    }
    long dosya = 0;
    for (fs::recursive_directory_iterator it(klasor, ec), son; !ec && it != son; it.increment(ec)) {
      std::error_code ec2;
      if (it->symlink_status(ec2).type() != fs::file_type::directory) ++dosya;
    }
    ec.clear();
    fs::remove_all(klasor, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
      _log.warning("incomplete capture folder not removed: %s", _tur(ec));
      return false;
    }
    _log.info("incomplete capture removed: %d files", dosya);
    return true;
  } catch (...) {
    return false;
  }
}

double _bir_ondalik(double x) {
  char b[64];
  std::snprintf(b, sizeof b, "%.1f", x);
  return std::strtod(b, nullptr);
}

std::string _not_metni(const std::vector<std::string>& notlar) {
  std::string s = "[";
  for (std::size_t i = 0; i < notlar.size(); ++i) {
    if (i) s += ", ";
    s += "'" + notlar[i] + "'";
  }
  return s + "]";
}

}  // namespace kestrova::sistem::yakalayici
