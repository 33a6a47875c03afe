#include "kestrova/sistem/dosya.hpp"

#include "kestrova/hata.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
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

std::string yan_ad(const std::string& ad, std::string_view son) {
  return "." + ad + std::string(son);
}

std::optional<std::string> yan_adin_sahibi(std::string_view ad, std::string_view son) {
  if (ad.size() <= 1 + son.size() || ad.front() != '.' || !ad.ends_with(son)) return std::nullopt;
  return std::string(ad.substr(1, ad.size() - 1 - son.size()));
}

namespace {
constexpr std::string_view GECICI_SONU = ".yazim";
}  // namespace

std::string gecici_ad(const std::string& ad) { return yan_ad(ad, GECICI_SONU); }

std::optional<std::string> gecici_adin_sahibi(std::string_view ad) {
  return yan_adin_sahibi(ad, GECICI_SONU);
}

std::vector<Giris> girisler(int fd, int& hata) {
  std::vector<Giris> sonuc;
  hata = 0;
  // A description of its own, so that listings on several threads never share a reading
  // position; a folder that may be read but not searched has none to give ("." is a lookup in
  // it), and is listed through a copy of `fd` from its start.
  int kopya = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (kopya < 0 && errno == EACCES) kopya = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (kopya < 0) {
    hata = errno;
    return sonuc;
  }
  DIR* d = ::fdopendir(kopya);
  if (!d) {
    hata = errno;
    ::close(kopya);
    return sonuc;
  }
  ::rewinddir(d);
  for (;;) {
    errno = 0;
    dirent* g = ::readdir(d);
    if (!g) {
      hata = errno;
      break;
    }
    std::string_view ad = g->d_name;
    if (ad != "." && ad != "..") sonuc.push_back({std::string(ad), g->d_type});
  }
  ::closedir(d);
  return sonuc;
}

namespace {

// Sets the mode of the new file or folder `fd` as meant, whatever the umask took. A file system
// that keeps no modes of its own (vfat, exFAT: the mount decides them) refuses the change or
// does not offer it; the entry then keeps the mode it gives, which the caller judges.
void _kip_ver(int fd, mode_t kip, const char* mesaj) {
  if (::fchmod(fd, kip) == 0) return;
  if (errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP) return;
  errno_hatasi_at(mesaj);
}

// Takes the lock `islem` (LOCK_EX, LOCK_SH, with LOCK_NB or not) of the open description `fd`,
// retrying after a signal; false (errno set) where it is not had.
bool _kilitle(int fd, int islem) {
  for (;;) {
    if (::flock(fd, islem) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// Gives `eski` the new name `yeni` in the open folder `dizin` unless `yeni` exists (EEXIST).
// A file system without the no-replace rename gets a hard link and the removal of the old name;
// one without hard links either (vfat) gets a look and a plain rename, but only while the
// folder's lock is held (`kilitli`), so that no other write of ours takes the name meanwhile.
int _yerine_ad_ver(int dizin, const char* eski, const char* yeni, bool kilitli) {
  if (::renameat2(dizin, eski, dizin, yeni, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::linkat(dizin, eski, dizin, yeni, 0) == 0) {
    ::unlinkat(dizin, eski, 0);
    return 0;
  }
  if (!kilitli || (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK))
    return -1;
  struct stat st {};
  if (::fstatat(dizin, yeni, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  if (errno != ENOENT) return -1;
  return ::renameat(dizin, eski, dizin, yeni);
}

// Writes all of `veri` to the new file `fd`.
void _hepsini_yaz(int fd, std::string_view veri) {
  while (!veri.empty()) {
    const ssize_t n = ::write(fd, veri.data(), veri.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      errno_hatasi_at("cannot write a new file");
    }
    veri.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Flushes the folder so that the new name `ad` lasts; when it cannot, the file goes again.
void _klasoru_tazele(int dizin, const std::string& ad) {
  if (::fsync(dizin) != 0 && errno != EINVAL) {
    const int e = errno;
    ::unlinkat(dizin, ad.c_str(), 0);
    sistem_hatasi_at(e, "cannot flush the folder of a new file");
  }
}

// Removes what writes cut short left in the open folder `dizin`: the temporary file of `ad`
// whatever it is (a stale one is never written through), and, while the folder's lock is held
// (`kilitli`: no write of ours is under way there), every other temporary name that is a
// regular file. Only where nobody but the user and root may rename entries
// (ozel_dosya::adlari_korunur): elsewhere another user could give one of the user's own files
// such a name, and nothing is removed (a stale temporary file of `ad` then makes the write
// through a named temporary file fail with DosyaVar).
void _artiklari_sil(int dizin, const std::string& ad, bool kilitli) {
  if (!ozel_dosya::adlari_korunur(dizin)) return;
  const std::string kendi = gecici_ad(ad);
  if (::unlinkat(dizin, kendi.c_str(), 0) != 0 && errno != ENOENT)
    errno_hatasi_at("cannot remove a stale temporary file");
  if (!kilitli) return;
  int hata = 0;
  for (const Giris& g : girisler(dizin, hata)) {
    if (g.ad == kendi || !gecici_adin_sahibi(g.ad)) continue;
    struct stat st {};
    if (::fstatat(dizin, g.ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (::unlinkat(dizin, g.ad.c_str(), 0) != 0 && errno != ENOENT)
      errno_hatasi_at("cannot remove a stale temporary file");
  }
}

}  // namespace

YeniDosya::YeniDosya(int dizin, const std::string& yedek_ad)
    : _dizin(dizin), _kilit(::openat(dizin, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  // The folder's lock lies on a description of its own: a lock belongs to the description, so
  // two threads that share `dizin` still take turns. A file system without locks leaves the
  // write unlocked, and then only the write's own stale temporary file goes.
  if (_kilit.fd() < 0) errno_hatasi_at("cannot open the folder of a new file");
  _kilitli = _kilitle(_kilit.fd(), LOCK_EX);
  _artiklari_sil(dizin, yedek_ad, _kilitli);
  // A file without a name, named through /proc once it is whole.
  _f = Tanitici(::openat(dizin, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600));
  if (_f.fd() < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      errno_hatasi_at("cannot create a temporary file");
  } else if (::faccessat(AT_FDCWD, "/proc/self/fd", F_OK, 0) != 0) {
    _f = Tanitici(-1);  // no /proc to name it through
  }
  if (_f.fd() < 0) {
    // A file system without unnamed files: a named temporary file beside the name stands in.
    _gecici = gecici_ad(yedek_ad);
    _f = Tanitici(::openat(dizin, _gecici.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (_f.fd() < 0) errno_hatasi_at("cannot create a temporary file");
  }
  try {
    _kip_ver(_f.fd(), 0600, "cannot set the mode of a new file");
  } catch (...) {
    if (!_gecici.empty()) ::unlinkat(dizin, _gecici.c_str(), 0);
    throw;
  }
}

YeniDosya::~YeniDosya() {
  // Before the lock goes, so that no other write takes the temporary name meanwhile.
  if (!_adlandi && !_gecici.empty()) ::unlinkat(_dizin, _gecici.c_str(), 0);
}

std::string YeniDosya::adlandir(const std::vector<std::string>& adlar) {
  if (_adlandi || _f.fd() < 0) sistem_hatasi_at(EBADF, "a new file named twice");
  if (::fsync(_f.fd()) != 0 && errno != EINVAL) errno_hatasi_at("cannot flush a new file");
  // Neither way replaces anything: a name that is there gives EEXIST, and the next is tried.
  char kaynak[48];
  std::snprintf(kaynak, sizeof kaynak, "/proc/self/fd/%d", _f.fd());
  std::string ad;
  int hata = EEXIST;
  for (const std::string& aday : adlar) {
    const int r = _gecici.empty()
                      ? ::linkat(AT_FDCWD, kaynak, _dizin, aday.c_str(), AT_SYMLINK_FOLLOW)
                      : _yerine_ad_ver(_dizin, _gecici.c_str(), aday.c_str(), _kilitli);
    if (r == 0) {
      ad = aday;
      break;
    }
    hata = errno;
    if (hata != EEXIST) break;
  }
  if (ad.empty()) sistem_hatasi_at(hata, "cannot name a new file");
  _adlandi = true;
  try {
    _f.kapat("cannot write a new file");
  } catch (...) {
    ::unlinkat(_dizin, ad.c_str(), 0);
    throw;
  }
  _klasoru_tazele(_dizin, ad);
  return ad;
}

void yeni_dosya_yaz(int dizin, const std::string& ad, std::string_view veri) {
  YeniDosya f(dizin, ad);
  _hepsini_yaz(f.fd(), veri);
  f.adlandir({ad});
}

void yeni_dosya_yaz(const std::filesystem::path& klasor, const std::string& ad,
                    std::string_view veri) {
  Tanitici dizin(::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dizin.fd() < 0) errno_hatasi_at("cannot open the folder of a new file");
  yeni_dosya_yaz(dizin.fd(), ad, veri);
}

// ---------------------------------------------------------------------------------------------
// Checked folders

namespace {

namespace od = ozel_dosya;

constexpr int KLASOR_ACILISI = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool _baskasi_yazabilir(mode_t kip) { return (kip & (S_IWGRP | S_IWOTH)) != 0; }

// The path without a final separator ("a/b/" is "a/b"; "/" stays), "" as ".".
std::filesystem::path _duz(const std::filesystem::path& yol) {
  std::filesystem::path p = yol.empty() ? std::filesystem::path(".") : yol;
  while (p.filename().empty() && p.has_parent_path() && p != p.root_path()) p = p.parent_path();
  return p;
}

// A path whose last name is never a link: the root, ".", "..".
bool _ozel(const std::filesystem::path& p) {
  return p == p.root_path() || p.filename() == "." || p.filename() == "..";
}

// Opens the entry `ad` of the open folder `ust` as a folder, never through a link (BAG, naming
// `yol`).
Tanitici _icinde_ac(int ust, const std::string& ad, const std::filesystem::path& yol) {
  // A link as the last name gives ELOOP (no other link is on the way), or ENOTDIR where
  // O_DIRECTORY is judged first; a name that another process keeps swapping between a folder and
  // a link can be a folder again when it is examined, and is opened anew, a few times.
  for (int deneme = 0;; ++deneme) {
    Tanitici k(::openat(ust, ad.c_str(), KLASOR_ACILISI));
    if (k.fd() >= 0) return k;
    const int e = errno;
    if (e == ELOOP) throw od::KlasorReddi(od::KlasorRed::BAG, yol.string());
    if (e != ENOTDIR) sistem_hatasi_at(e, "cannot open a folder");
    struct stat st {};
    if (::fstatat(ust, ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      sistem_hatasi_at(e, "cannot open a folder");
    if (S_ISLNK(st.st_mode) || (S_ISDIR(st.st_mode) && deneme >= 3))
      throw od::KlasorReddi(od::KlasorRed::BAG, yol.string());
    if (!S_ISDIR(st.st_mode)) sistem_hatasi_at(e, "cannot open a folder");
  }
}

// Opens the folder `ad` that was just made in `ust`. Where others may write into `ust`, the new
// name can be renamed away and something else put in its place before it is opened: a link is
// then never followed, and a folder that is not the user's own, or that holds anything (another
// folder of the user's, an existing case say, exchanged into the name), is no new folder either
// (DEGISTI, naming `yol`).
Tanitici _yeniyi_ac(int ust, const std::string& ad, const std::filesystem::path& yol) {
  Tanitici k(::openat(ust, ad.c_str(), KLASOR_ACILISI));
  if (k.fd() < 0) {
    // A link gives ELOOP, or ENOTDIR where O_DIRECTORY is judged first; a name gone, ENOENT.
    if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT)
      throw od::KlasorReddi(od::KlasorRed::DEGISTI, yol.string());
    errno_hatasi_at("cannot open a new folder");
  }
  struct stat st {};
  if (::fstat(k.fd(), &st) != 0) errno_hatasi_at("cannot examine a new folder");
  int hata = 0;
  if (st.st_uid != ::geteuid() || !girisler(k.fd(), hata).empty())
    throw od::KlasorReddi(od::KlasorRed::DEGISTI, yol.string());
  if (hata) sistem_hatasi_at(hata, "cannot list a new folder");
  return k;
}

// Removes everything in the open folder `fd`, never following a link; the count of entries
// removed that are no folders is added to `sayi`.
void _icini_sil(int fd, std::int64_t& sayi, int derinlik) {
  if (derinlik > 64) sistem_hatasi_at(ELOOP, "folder too deep to remove");
  int hata = 0;
  std::vector<Giris> liste = girisler(fd, hata);
  if (hata) sistem_hatasi_at(hata, "cannot list a folder to remove");
  for (const Giris& g : liste) {
    unsigned char tur = g.tur;
    if (tur == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, g.ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;
        errno_hatasi_at("cannot examine an entry to remove");
      }
      tur = IFTODT(st.st_mode);
    }
    if (tur == DT_DIR) {
      Tanitici alt(::openat(fd, g.ad.c_str(), KLASOR_ACILISI));
      if (alt.fd() >= 0) {
        _icini_sil(alt.fd(), sayi, derinlik + 1);
        if (::unlinkat(fd, g.ad.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
          errno_hatasi_at("cannot remove a folder");
        continue;
      }
      if (errno == ENOENT) continue;
      if (errno != ELOOP && errno != ENOTDIR) errno_hatasi_at("cannot open a folder to remove");
      // No folder any more: removed as the entry it has become.
    }
    if (::unlinkat(fd, g.ad.c_str(), 0) != 0) {
      if (errno == ENOENT) continue;
      errno_hatasi_at("cannot remove a file");
    }
    ++sayi;
  }
}

}  // namespace

Klasor Klasor::_denetle(Tanitici fd, std::filesystem::path yol) {
  struct stat st {};
  if (::fstat(fd.fd(), &st) != 0) errno_hatasi_at("cannot examine a folder");
  if (!S_ISDIR(st.st_mode)) sistem_hatasi_at(ENOTDIR, "a file where a folder was expected");
  if (st.st_uid != ::geteuid()) throw od::KlasorReddi(od::KlasorRed::YABANCI, yol.string());
  if (_baskasi_yazabilir(st.st_mode))
    throw od::KlasorReddi(od::KlasorRed::YAZILABILIR, yol.string());
  return Klasor(std::move(fd), std::move(yol));
}

Klasor Klasor::_olustur(int ust, const std::string& ad, std::filesystem::path yol, mode_t kip,
                        bool yeni, bool* olusturuldu) {
  const bool yapildi = ::mkdirat(ust, ad.c_str(), kip) == 0;
  if (!yapildi && (errno != EEXIST || yeni)) errno_hatasi_at("cannot create a folder");
  if (olusturuldu) *olusturuldu = yapildi;
  Tanitici k = yapildi ? _yeniyi_ac(ust, ad, yol) : _icinde_ac(ust, ad, yol);
  if (yapildi) _kip_ver(k.fd(), kip, "cannot set the mode of a folder");
  return _denetle(std::move(k), std::move(yol));
}

Klasor Klasor::_yoldan(const std::filesystem::path& yol, bool olustur, mode_t kip) {
  const std::filesystem::path p = _duz(yol);
  if (_ozel(p))
    return _denetle(Tanitici(od::klasor_ac(p, {false, true, od::Son::ozel})), yol);
  // The folder that holds it, along a way nobody else can change; it may itself be shared.
  const Tanitici ust(od::klasor_yeri_ac(p.parent_path().empty() ? "." : p.parent_path(),
                                        {olustur, true, od::Son::serbest}));
  if (!olustur) return _denetle(_icinde_ac(ust.fd(), p.filename(), yol), yol);
  return _olustur(ust.fd(), p.filename(), yol, kip, false, nullptr);
}

Klasor Klasor::ac(const std::filesystem::path& yol) { return _yoldan(yol, false, 0700); }

Klasor Klasor::kimligiyle_ac(const std::filesystem::path& yol, const Kimlik& beklenen,
                             const Klasor* tutulan) {
  const auto tasindi = [&] {
    return KlasorTasindi(yol, tutulan != nullptr ? tutulan->simdiki_yeri() : std::nullopt);
  };
  Tanitici k(-1);
  try {
    k = Tanitici(od::klasor_ac(_duz(yol), {false, false, od::Son::serbest}));
  } catch (const od::KlasorReddi&) {
    throw tasindi();
  } catch (const SistemHatasi& e) {
    // Nothing there, a file on the way, a circle of links: not the folder either.
    if (e.hata_no() == ENOENT || e.hata_no() == ENOTDIR || e.hata_no() == ELOOP) throw tasindi();
    throw;
  }
  if (dosya::kimlik(k.fd()) != beklenen) throw tasindi();
  return _denetle(std::move(k), yol);
}

Klasor Klasor::olusturup_ac(const std::filesystem::path& yol, mode_t kip) {
  return _yoldan(yol, true, kip);
}

Klasor Klasor::icinde_olustur(int ust, const std::string& ad, std::filesystem::path yol,
                              mode_t kip) {
  return _olustur(ust, ad, std::move(yol), kip, true, nullptr);
}

Klasor Klasor::alt_ac(const std::string& ad) const {
  return _denetle(_icinde_ac(fd(), ad, _yol / ad), _yol / ad);
}

Klasor Klasor::alt_olustur(const std::string& ad, mode_t kip) const {
  return _olustur(fd(), ad, _yol / ad, kip, true, nullptr);
}

Klasor Klasor::alt_olusturup_ac(const std::string& ad, mode_t kip, bool* olusturuldu) const {
  return _olustur(fd(), ad, _yol / ad, kip, false, olusturuldu);
}

Tanitici Klasor::dosya_olustur(const std::string& ad, mode_t kip) const {
  Tanitici f(::openat(fd(), ad.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                      kip));
  if (f.fd() < 0) errno_hatasi_at("cannot create a file");
  try {
    _kip_ver(f.fd(), kip, "cannot set the mode of a new file");
  } catch (...) {
    ::unlinkat(fd(), ad.c_str(), 0);
    throw;
  }
  return f;
}

void Klasor::yeni_dosya_yaz(const std::string& ad, std::string_view veri) const {
  dosya::yeni_dosya_yaz(fd(), ad, veri);
}

Tanitici Klasor::okumaya_ac(const std::string& ad) const {
  return dosya::okumaya_ac(fd(), ad.c_str());
}

bool Klasor::var_mi(const std::string& ad) const {
  struct stat st {};
  if (::fstatat(fd(), ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return true;
  if (errno == ENOENT) return false;
  errno_hatasi_at("cannot examine an entry of a folder");
}

void Klasor::sil(const std::string& ad) const {
  if (::unlinkat(fd(), ad.c_str(), 0) != 0 && errno != ENOENT)
    errno_hatasi_at("cannot remove a file");
}

std::int64_t Klasor::alt_klasoru_sil(const std::string& ad) const {
  Tanitici alt(::openat(fd(), ad.c_str(), KLASOR_ACILISI));
  if (alt.fd() < 0) {
    if (errno == ENOENT) return 0;
    if (errno == ELOOP) sistem_hatasi_at(ENOTDIR, "a link where a folder was expected");
    errno_hatasi_at("cannot open a folder to remove");
  }
  std::int64_t sayi = 0;
  _icini_sil(alt.fd(), sayi, 0);
  if (::unlinkat(fd(), ad.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
    errno_hatasi_at("cannot remove a folder");
  return sayi;
}

std::int64_t Klasor::icini_sil() const {
  std::int64_t sayi = 0;
  _icini_sil(fd(), sayi, 0);
  return sayi;
}

std::vector<Giris> Klasor::listele() const {
  int hata = 0;
  std::vector<Giris> g = girisler(fd(), hata);
  if (hata) sistem_hatasi_at(hata, "cannot list a folder");
  return g;
}

std::string Klasor::fd_yolu() const { return "/proc/self/fd/" + std::to_string(fd()); }

namespace {

Kimlik _kimlik(const struct stat& st) {
  return Kimlik{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

Kimlik kimlik(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) errno_hatasi_at("cannot examine an open file");
  return _kimlik(st);
}

std::optional<Kimlik> dosya_kimligi(int dizin, const std::string& ad) {
  struct stat st {};
  if (::fstatat(dizin, ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  return _kimlik(st);
}

Kimlik Klasor::kimlik() const { return dosya::kimlik(fd()); }

std::optional<std::string> Klasor::simdiki_yeri() const {
  struct stat st {};
  if (::fstat(fd(), &st) != 0 || st.st_nlink == 0) return std::nullopt;
  std::string yer(4096, '\0');
  const ssize_t n = ::readlink(fd_yolu().c_str(), yer.data(), yer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= yer.size()) return std::nullopt;
  yer.resize(static_cast<std::size_t>(n));
  if (yer.front() != '/' || yer.ends_with(" (deleted)")) return std::nullopt;
  return yer;
}

std::string Klasor::disaridan_yol() const {
  std::error_code ec;
  const std::filesystem::path tam = std::filesystem::absolute(_yol, ec);
  if (!ec) {
    try {
      const Tanitici k(od::klasor_ac(_duz(tam), {false, true, od::Son::ozel}));
      if (dosya::kimlik(k.fd()) == kimlik()) return tam.string();
    } catch (const SistemHatasi&) {
      // A way another user could change, or no way at all: through the hold of the folder.
    }
  }
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd());
}

}  // namespace kestrova::sistem::dosya
