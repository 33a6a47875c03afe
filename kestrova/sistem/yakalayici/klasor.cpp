// Folders (see klasor.hpp): a new folder named after the local time that never existed before,
// made and used through the case folder's checked descriptor; the removal of an unfinished one,
// and of those that a killed run left; the files of a capture written through its folder.
#include "kestrova/sistem/yakalayici/klasor.hpp"

#include "kestrova/cekirdek/manifest.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/ozel_dosya.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrova::sistem::yakalayici {

namespace fs = std::filesystem;

namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.yakalayici");

}  // namespace

namespace {

// The mark of a capture under way beside its folder in the case folder: ".<folder>.yakalaniyor".
constexpr std::string_view ISARET_SONU = ".yakalaniyor";

std::string _isaret_adi(const std::string& ad) { return dosya::yan_ad(ad, ISARET_SONU); }

// The capture folder a mark stands for, when `ad` is a mark's name.
std::optional<std::string> _isaretin_klasoru(std::string_view ad) {
  return dosya::yan_adin_sahibi(ad, ISARET_SONU);
}

bool _rakam(char c) { return c >= '0' && c <= '9'; }

// Whether `ad` is a name `_klasor_ac` gives: "%Y-%m-%d %H%M%S", or that and " (2)" to " (99)".
bool _yakalama_adi_mi(std::string_view ad) {
  constexpr std::string_view KALIP = "0000-00-00 000000";
  if (ad.size() < KALIP.size()) return false;
  for (std::size_t i = 0; i < KALIP.size(); ++i)
    if (KALIP[i] == '0' ? !_rakam(ad[i]) : ad[i] != KALIP[i]) return false;
  std::string_view ek = ad.substr(KALIP.size());
  if (ek.empty()) return true;
  if (ek.size() < 4 || ek.size() > 5 || !ek.starts_with(" (") || ek.back() != ')') return false;
  const std::string_view sayi = ek.substr(2, ek.size() - 3);
  if (!std::all_of(sayi.begin(), sayi.end(), _rakam) || sayi.front() == '0') return false;
  const int n = std::atoi(std::string(sayi).c_str());
  return n >= 2 && n <= 99;
}

// The case folder's own lock, on a description of its own, held while a capture folder and its
// mark are made and while leftovers are looked for: so a mark found unlocked under it belongs
// to no capture under way. Not had (-1) where the file system has no locks.
Tanitici _vaka_kilidi(const dosya::Klasor& vaka) {
  Tanitici k(::openat(vaka.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (k.fd() < 0) return k;
  while (::flock(k.fd(), LOCK_EX) != 0) {
    if (errno != EINTR) return Tanitici(-1);
  }
  return k;
}

}  // namespace

void YakalamaKlasoru::bitir() noexcept {
  if (isaret.fd() < 0 || !vaka) return;
  ::unlinkat(vaka->fd(), _isaret_adi(ad).c_str(), 0);
  isaret = Tanitici(-1);
}

void _yarim_kalanlari_sil(const dosya::Klasor& vaka) noexcept {
  try {
    // A mark and its folder are known by their names: only where nobody else can rename an
    // entry (the case folder as it was checked, and as long as it stays so).
    if (!ozel_dosya::adlari_korunur(vaka.fd())) {
      _log.warning("unfinished captures of earlier runs not looked for: %s",
                   "others may rename entries in the case folder");
      return;
    }
    Tanitici kilit = _vaka_kilidi(vaka);
    if (kilit.fd() < 0) return;
    for (const dosya::Giris& g : vaka.listele()) {
      const std::optional<std::string> ad = _isaretin_klasoru(g.ad);
      if (!ad || !_yakalama_adi_mi(*ad)) continue;
      Tanitici isaret(
          ::openat(vaka.fd(), g.ad.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      struct stat st {};
      if (isaret.fd() < 0 || ::fstat(isaret.fd(), &st) != 0 || !S_ISREG(st.st_mode) ||
          st.st_uid != ::geteuid())
        continue;
      // A capture under way holds its mark locked; a run that was killed let go of it.
      if (::flock(isaret.fd(), LOCK_EX | LOCK_NB) != 0) continue;
      if (::fstatat(vaka.fd(), ad->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        const dosya::Klasor klasor = vaka.alt_ac(*ad);
        // A folder that got its manifest is finished: only its mark was left.
        if (!klasor.var_mi(std::string(cekirdek::manifest::DOSYA))) {
          const std::int64_t sayi = vaka.alt_klasoru_sil(*ad);
          _log.info("unfinished capture of an earlier run removed: %d files", sayi);
        }
      }
      vaka.sil(g.ad);
    }
  } catch (const std::exception& e) {
    _log.warning("unfinished captures of earlier runs not removed: %s", tur_adi(e));
  } catch (...) {
    _log.warning("unfinished captures of earlier runs not removed: %s", "?");
  }
}

YakalamaKlasoru _klasor_ac(const dosya::Klasor& vaka, std::optional<cekirdek::zaman::An> simdi) {
  _yarim_kalanlari_sil(vaka);
  const std::string taban =
      cekirdek::zaman::yerel_bicim(simdi.value_or(cekirdek::zaman::Saat::now()), "%Y-%m-%d %H%M%S");
  Tanitici kilit = _vaka_kilidi(vaka);
  for (int n = 1; n <= 99; ++n) {
    const std::string ad = n == 1 ? taban : taban + " (" + std::to_string(n) + ")";
    const std::string isaret_adi = _isaret_adi(ad);
    // The mark comes first, so that whatever becomes of the run, the folder never stands
    // without it until it is finished. A name whose mark is taken is taken.
    Tanitici isaret(-1);
    if (kilit.fd() >= 0) {
      try {
        isaret = vaka.dosya_olustur(isaret_adi);
      } catch (const DosyaVar&) {
        continue;
      }
      if (::flock(isaret.fd(), LOCK_EX | LOCK_NB) != 0) {
        // A mark that cannot be held locked would look left over to the next capture.
        isaret = Tanitici(-1);
        vaka.sil(isaret_adi);
      }
    }
    try {
      std::shared_ptr<const dosya::Klasor> klasor;
      try {
        klasor = std::make_shared<const dosya::Klasor>(vaka.alt_olustur(ad, 0700));
      } catch (const ozel_dosya::KlasorReddi&) {
        // Made here, but not a folder the capture may use (a file system that makes every
        // folder writable by others): it goes again.
        ::unlinkat(vaka.fd(), ad.c_str(), AT_REMOVEDIR);
        throw;
      }
      YakalamaKlasoru k;
      k.yol = vaka.yol() / ad;
      k.ad = ad;
      k.klasor = std::move(klasor);
      k.vaka = &vaka;
      k.isaret = std::move(isaret);
      return k;
    } catch (const DosyaVar&) {
      if (isaret.fd() >= 0) ::unlinkat(vaka.fd(), isaret_adi.c_str(), 0);
      continue;
    } catch (...) {
      if (isaret.fd() >= 0) ::unlinkat(vaka.fd(), isaret_adi.c_str(), 0);
      throw;
    }
  }
  throw DosyaVar(EEXIST, "no free capture folder name");
}

YakalamaKlasoru _klasor_ac(const fs::path& vaka, std::optional<cekirdek::zaman::An> simdi) {
  auto acik = std::make_unique<dosya::Klasor>(_vaka_ac(vaka));
  YakalamaKlasoru k = _klasor_ac(*acik, simdi);
  k.kendi_vakasi = std::move(acik);
  return k;
}

dosya::Klasor _vaka_ac(const fs::path& vaka) { return dosya::Klasor::olusturup_ac(vaka, 0700); }

bool _yarim_sil(YakalamaKlasoru& k) noexcept {
  try {
    if (!k.klasor || !k.vaka) return false;
    if (k.klasor->var_mi(std::string(cekirdek::manifest::DOSYA))) {
      k.bitir();
      return false;
    }
    std::int64_t dosya = 0;
    try {
      dosya = k.klasor->icini_sil();
      // The name in the case folder is removed only while it is still this very folder.
      struct stat ad_st {}, st {};
      if (::fstat(k.klasor->fd(), &st) != 0) errno_hatasi_at("cannot examine the capture folder");
      if (::fstatat(k.vaka->fd(), k.ad.c_str(), &ad_st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (ad_st.st_dev != st.st_dev || ad_st.st_ino != st.st_ino)
          sistem_hatasi_at(ESTALE, "the capture folder was moved");
        if (::unlinkat(k.vaka->fd(), k.ad.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
          errno_hatasi_at("cannot remove the capture folder");
      } else if (errno != ENOENT) {
        errno_hatasi_at("cannot examine the capture folder");
      }
    } catch (const Hata& h) {
      // The mark stays: the next capture of the case tries again.
      _log.warning("incomplete capture folder not removed: %s", h.tur_adi());
      return false;
    }
    k.bitir();
    _log.info("incomplete capture removed: %d files", dosya);
    return true;
  } catch (...) {
    return false;
  }
}

void _hepsini_yaz(int fd, std::string_view b, const char* mesaj) {
  std::size_t yazilan = 0;
  while (yazilan < b.size()) {
    ssize_t n = ::write(fd, b.data() + yazilan, b.size() - yazilan);
    if (n < 0) {
      if (errno == EINTR) continue;
      errno_hatasi_at(mesaj);
    }
    yazilan += static_cast<std::size_t>(n);
  }
}

void _dosya_yaz(const dosya::Klasor& klasor, const std::string& ad, std::string_view b) {
  Tanitici f = klasor.dosya_olustur(ad);
  _hepsini_yaz(f.fd(), b, "capture file not written");
  f.kapat("capture file not closed");
}

}  // namespace kestrova::sistem::yakalayici
