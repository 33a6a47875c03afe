#include "kestrova/sistem/vakalar.hpp"

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/ozel_dosya.hpp"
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

// Anything under the name in the open root, a dangling link included, takes it. A test that
// fails for another reason than a missing entry (a name too long) leaves the name free, so that
// creating the folder reports the real error instead of searching on for ever.
bool _alinmis_mi(int kok, const std::string& ad) {
  struct stat st;
  return ::fstatat(kok, ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The case root, along a way that nobody but the user and root can change: every folder on
// the way is theirs and writable by no one else, a link is followed only when it is theirs. The
// root itself may be shared (a team folder others may write into): what is made in it goes
// through this descriptor and is judged there.
Tanitici _kok_ac(const fs::path& kok, bool olustur) {
  return Tanitici(ozel_dosya::klasor_ac(kok, {olustur, true, ozel_dosya::Son::serbest}));
}

// The names in the open folder `klasor` ("." and ".." left out), in the order of its listing,
// read through a descriptor of its own so that `klasor` itself stays as it was.
std::vector<std::string> _adlar(int klasor, const char* mesaj) {
  int hata = 0;
  std::vector<dosya::Giris> girisler = dosya::girisler(klasor, hata);
  if (hata) sistem_hatasi_at(hata, mesaj);
  std::vector<std::string> adlar;
  for (dosya::Giris& g : girisler) adlar.push_back(std::move(g.ad));
  return adlar;
}

}  // namespace

std::vector<Vaka> listele(const fs::path& kok) {
  // One descriptor of the root serves the listing and every entry's opening, so a root swapped
  // meanwhile is never half listed here and half read there.
  std::optional<Tanitici> kok_fd;
  try {
    kok_fd.emplace(_kok_ac(kok, false));
  } catch (const ozel_dosya::KlasorReddi&) {
    throw;
  } catch (const DosyaYok&) {
    return {};
  } catch (const KlasorDegil&) {
    return {};
  } catch (const SistemHatasi& e) {
    // A link on the way that leads round in a circle: no folder there either.
    if (e.hata_no() != ELOOP) throw;
    return {};
  }
  const std::vector<std::string> girdiler = _adlar(kok_fd->fd(), "cannot list the case root");

  std::vector<Vaka> vakalar;
  for (const std::string& ad : girdiler) {
    Tanitici k(_vaka_klasoru_ac(kok_fd->fd(), ad));
    if (k.fd() < 0 || !_vaka_dosyasi_var(k.fd())) continue;
    try {
      auto [vaka_adi, olusturma] = vaka::oku(json::oku(_oku(k.fd())));
      vakalar.push_back(Vaka{std::move(vaka_adi), kok / ad, std::move(olusturma),
                             dosya::kimlik(k.fd())});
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
  std::string zaman = cekirdek::zaman::iso_utc(simdi ? *simdi : cekirdek::zaman::Saat::now());
  // The root and its missing parents are made (0700) along a way nobody else can change; the
  // free name, the case folder and its file all go through the root's descriptor.
  const Tanitici kok_fd = _kok_ac(kok, true);
  std::string aday = klasor_adi;
  for (unsigned long n = 2; _alinmis_mi(kok_fd.fd(), aday); ++n)
    aday = vaka::numarali_ad(klasor_adi, n);
  // In a root that others may write into, the new folder can be swapped for a link or another
  // folder before it is opened: only a new, empty folder of the user's own is taken.
  const dosya::Klasor klasor = dosya::Klasor::icinde_olustur(kok_fd.fd(), aday, kok / aday, 0700);

  json::Deger veri = vaka::veri(ad, zaman);
  klasor.yeni_dosya_yaz(vaka::DOSYA, json::yaz(veri, json::Duzen::GIRINTI_2));
  return Vaka{veri["ad"].get<std::string>(), kok / aday, std::move(zaman), klasor.kimlik()};
}

dosya::Klasor ac(const fs::path& yol, const dosya::Kimlik& kimlik) {
  return dosya::Klasor::kimligiyle_ac(yol, kimlik);
}

int yazilamama_nedeni(const fs::path& kok) {
  std::error_code ec;
  fs::path yer = fs::absolute(kok.empty() ? fs::path(".") : kok, ec);
  if (ec) return ec.value();
  for (;;) {
    struct stat st {};
    if (::stat(yer.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
      // Making a folder there needs the right to write into it and to search it.
      return ::faccessat(AT_FDCWD, yer.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
    }
    if (errno != ENOENT || !yer.has_parent_path() || yer.parent_path() == yer) return errno;
    yer = yer.parent_path();
  }
}

}  // namespace kestrova::sistem::vakalar
