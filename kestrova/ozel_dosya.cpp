#include "kestrova/ozel_dosya.hpp"

#include "kestrova/hata.hpp"
#include "kestrova/yollar.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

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

int eklemeye_ac(const std::string& yol) noexcept { return eklemeye_ac(AT_FDCWD, yol.c_str()); }

int eklemeye_ac(int dizin, const char* ad) noexcept {
  const int bayrak = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const int fd = ::openat(dizin, ad, bayrak, 0600);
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

KlasorReddi::KlasorReddi(KlasorRed red, std::string klasor, const char* tur, const char* tam)
    : IzinYok(red == KlasorRed::BAG ? ELOOP : EPERM, std::string("folder refused: ") + kod_adi(red),
              tur, tam),
      _red(red),
      _klasor(std::move(klasor)) {}

const char* KlasorReddi::kod_adi(KlasorRed red) noexcept {
  switch (red) {
    case KlasorRed::BAG: return "link";
    case KlasorRed::YABANCI: return "foreign owner";
    case KlasorRed::YAZILABILIR: return "writable by others";
    case KlasorRed::YABANCI_BAG: return "foreign link";
    case KlasorRed::DEGISTI: return "replaced";
  }
  return "refused";
}

const char* KlasorReddi::kod() const noexcept { return kod_adi(_red); }

std::string KlasorReddi::neden() const {
  switch (_red) {
    case KlasorRed::BAG: return _klasor + " is a symbolic link";
    case KlasorRed::YABANCI: return _klasor + " belongs to another user";
    case KlasorRed::YAZILABILIR: return "other users may write into " + _klasor;
    case KlasorRed::YABANCI_BAG: return _klasor + " is a symbolic link that another user owns";
    case KlasorRed::DEGISTI: return _klasor + " was replaced while it was being made";
  }
  return _klasor + " is refused";
}

namespace {

// The most links one way follows, as the kernel does.
constexpr int AZAMI_BAG = 40;
// How often one name is looked at again when it vanishes between being made and being opened.
constexpr int AZAMI_DENEME = 16;

bool _guvenilir_sahip(uid_t sahip) { return sahip == 0 || sahip == ::geteuid(); }

// A folder through which the way goes on, or in which a folder is made: the open folder `fd`,
// whose fstat is `st`.
void _yol_klasoru(int fd, const struct stat& st, const std::string& yol) {
  if (!_guvenilir_sahip(st.st_uid)) throw KlasorReddi(KlasorRed::YABANCI, yol);
  if (baskalari_degistirebilir(fd, st)) throw KlasorReddi(KlasorRed::YAZILABILIR, yol);
}

// The most users the group look goes through.
constexpr long AZAMI_KULLANICI = 1'000'000;
constexpr std::size_t AZAMI_KAYIT = std::size_t{1} << 24;

// The user id of the login name `ad`; none when no user has it or the database cannot say.
std::optional<uid_t> _kullanici_kimligi(const char* ad) {
  std::vector<char> tampon(16384);
  for (;;) {
    passwd kayit{};
    passwd* sonuc = nullptr;
    const int hata = ::getpwnam_r(ad, &kayit, tampon.data(), tampon.size(), &sonuc);
    if (hata == ERANGE && tampon.size() < AZAMI_KAYIT) {
      tampon.resize(tampon.size() * 2);
      continue;
    }
    if (hata != 0 || !sonuc) return std::nullopt;
    return sonuc->pw_uid;
  }
}

}  // namespace

bool grubun_baska_uyesi_var(gid_t grup) {
  const uid_t ben = ::geteuid();
  const auto baskasi = [ben](uid_t u) { return u != ben && u != 0; };
  // The members the database lists by name.
  std::vector<char> tampon(16384);
  for (;;) {
    group kayit{};
    group* sonuc = nullptr;
    const int hata = ::getgrgid_r(grup, &kayit, tampon.data(), tampon.size(), &sonuc);
    if (hata == ERANGE && tampon.size() < AZAMI_KAYIT) {
      tampon.resize(tampon.size() * 2);
      continue;
    }
    if (hata != 0) return true;
    if (sonuc && sonuc->gr_mem) {
      for (char** uye = sonuc->gr_mem; *uye; ++uye) {
        const std::optional<uid_t> kimlik = _kullanici_kimligi(*uye);
        if (!kimlik || baskasi(*kimlik)) return true;
      }
    }
    break;
  }
  // The users whose primary group it is. The walk through the user database has one position
  // per process: walks take turns.
  static std::mutex sira;
  const std::lock_guard kilit(sira);
  ::setpwent();
  struct _Son {
    ~_Son() { ::endpwent(); }
  } son;
  for (long n = 0; n <= AZAMI_KULLANICI;) {
    passwd kayit{};
    passwd* sonuc = nullptr;
    const int hata = ::getpwent_r(&kayit, tampon.data(), tampon.size(), &sonuc);
    if (hata == ERANGE && tampon.size() < AZAMI_KAYIT) {
      tampon.resize(tampon.size() * 2);
      continue;
    }
    if (hata == ENOENT || (hata == 0 && !sonuc)) return false;
    if (hata != 0) return true;
    if (sonuc->pw_gid == grup && baskasi(sonuc->pw_uid)) return true;
    ++n;
  }
  return true;
}

namespace {

// Whether members of the group `grup` besides the user and root may be among its members: unless
// it is a group of the user's alone (his own primary group, without another member).
bool _grupta_baskalari(gid_t grup) { return grup != ::getegid() || grubun_baska_uyesi_var(grup); }

// The access list as the kernel keeps it in the attribute "system.posix_acl_access": a 4-byte
// version (2), then 8-byte entries of a 2-byte tag, 2-byte permissions and a 4-byte id, each
// little-endian (linux/posix_acl_xattr.h). No attribute can be longer than 64 KiB.
constexpr const char* ACL_OZNITELIGI = "system.posix_acl_access";
constexpr std::size_t ACL_SINIRI = 65536;

struct _AclGirisi {
  unsigned etiket;
  unsigned izin;
  std::uint32_t kimlik;
};

// The entries of the access list of the open file `fd`; none when it has no list (none was
// set, or its file system keeps none).
std::optional<std::vector<_AclGirisi>> _erisim_listesi(int fd) {
  std::vector<unsigned char> tampon(4 + 8 * 16);
  ssize_t n = -1;
  for (;;) {
    n = ::fgetxattr(fd, ACL_OZNITELIGI, tampon.data(), tampon.size());
    if (n < 0 && errno == EBADF) {
      // An O_PATH descriptor reads no attribute; its /proc path leads to the very same file.
      char yol[48];
      std::snprintf(yol, sizeof yol, "/proc/self/fd/%d", fd);
      n = ::getxattr(yol, ACL_OZNITELIGI, tampon.data(), tampon.size());
      // No /proc to go through: the list cannot be read, which is no missing file.
      if (n < 0 && errno == ENOENT)
        sistem_hatasi_at(ENOSYS, "no /proc to read an access list through");
    }
    if (n >= 0) break;
    if (errno == ENODATA || errno == ENOTSUP) return std::nullopt;  // ENOTSUP is EOPNOTSUPP
    if (errno == ERANGE && tampon.size() < ACL_SINIRI) {
      tampon.resize(ACL_SINIRI);
      continue;
    }
    errno_hatasi_at("cannot read the access list of a folder or file");
  }
  const auto u16 = [&](std::size_t i) {
    return static_cast<unsigned>(tampon[i]) | static_cast<unsigned>(tampon[i + 1]) << 8;
  };
  const auto u32 = [&](std::size_t i) {
    return static_cast<std::uint32_t>(u16(i)) | static_cast<std::uint32_t>(u16(i + 2)) << 16;
  };
  const auto boy = static_cast<std::size_t>(n);
  if (boy < 4 || (boy - 4) % 8 != 0 || u32(0) != POSIX_ACL_XATTR_VERSION)
    sistem_hatasi_at(EINVAL, "an access list of an unknown form");
  std::vector<_AclGirisi> girisler;
  for (std::size_t i = 4; i < boy; i += 8) girisler.push_back({u16(i), u16(i + 2), u32(i + 4)});
  return girisler;
}

}  // namespace

bool baskalari_yazabilir(int fd, const struct stat& st) {
  if (st.st_mode & S_IWOTH) return true;
  const std::optional<std::vector<_AclGirisi>> liste = _erisim_listesi(fd);
  if (!liste) return (st.st_mode & S_IWGRP) && _grupta_baskalari(st.st_gid);
  // The mask caps what every named entry and the owning group's entry grant.
  bool maske = true;
  for (const _AclGirisi& g : *liste)
    if (g.etiket == ACL_MASK) maske = (g.izin & ACL_WRITE) != 0;
  const uid_t ben = ::geteuid();
  for (const _AclGirisi& g : *liste) {
    const bool yazar = (g.izin & ACL_WRITE) != 0;
    switch (g.etiket) {
      case ACL_USER_OBJ:
      case ACL_MASK: break;
      case ACL_USER:
        if (yazar && maske && g.kimlik != ben && g.kimlik != 0) return true;
        break;
      case ACL_GROUP_OBJ:
        if (yazar && maske && _grupta_baskalari(st.st_gid)) return true;
        break;
      case ACL_GROUP:
        if (yazar && maske && _grupta_baskalari(g.kimlik)) return true;
        break;
      case ACL_OTHER:
        if (yazar) return true;
        break;
      default: sistem_hatasi_at(EINVAL, "an access list of an unknown form");
    }
  }
  return false;
}

bool baskalari_degistirebilir(int fd, const struct stat& st) {
  if (st.st_mode & S_ISVTX) return false;
  return baskalari_yazabilir(fd, st);
}

bool adlari_korunur(int fd) noexcept {
  try {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return _guvenilir_sahip(st.st_uid) && !baskalari_degistirebilir(fd, st);
  } catch (...) {
    return false;
  }
}

namespace {

struct _Adim {
  int fd;
  std::string yol;
};

// The folders of the way so far, from "/" on, each an O_PATH descriptor; all closed at the end.
class _Yol {
 public:
  _Yol() { kokten(); }
  ~_Yol() {
    for (const _Adim& a : _adimlar) ::close(a.fd);
  }
  _Yol(const _Yol&) = delete;
  _Yol& operator=(const _Yol&) = delete;

  _Adim& son() { return _adimlar.back(); }
  void ekle(int fd, std::string yol) {
    try {
      _adimlar.push_back({fd, std::move(yol)});
    } catch (...) {
      ::close(fd);
      throw;
    }
  }
  // "..": the folder the way came from (the root stays the root).
  void geri() {
    if (_adimlar.size() < 2) return;
    ::close(_adimlar.back().fd);
    _adimlar.pop_back();
  }
  // The descriptor of the last folder, handed to the caller (no longer closed here).
  int birak() {
    const int fd = _adimlar.back().fd;
    _adimlar.pop_back();
    return fd;
  }
  // Back to "/" alone, for a link to an absolute path.
  void kokten() {
    while (_adimlar.size() > 1) geri();
    if (!_adimlar.empty()) return;
    const int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) errno_hatasi_at("cannot open the root folder");
    ekle(fd, "/");
  }

 private:
  std::vector<_Adim> _adimlar;
};

std::string _katil(const std::string& ust, const std::string& ad) {
  return ust == "/" ? "/" + ad : ust + "/" + ad;
}

// The names of `yol` in their order; "." and empty names left out.
void _adlari_one_ekle(std::deque<std::string>& kalan, const std::filesystem::path& yol) {
  std::vector<std::string> adlar;
  for (const auto& p : yol.relative_path()) {
    std::string s = p.string();
    if (!s.empty() && s != ".") adlar.push_back(std::move(s));
  }
  kalan.insert(kalan.begin(), adlar.begin(), adlar.end());
}

// The target of the link opened (O_PATH) as `bag`.
std::string _bag_hedefi(int bag) {
  std::string hedef(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(bag, "", hedef.data(), hedef.size());
    if (n < 0) errno_hatasi_at("cannot read a link");
    if (static_cast<std::size_t>(n) < hedef.size()) {
      hedef.resize(static_cast<std::size_t>(n));
      return hedef;
    }
    if (hedef.size() >= 65536) sistem_hatasi_at(ENAMETOOLONG, "link target too long");
    hedef.resize(hedef.size() * 2);
  }
}

// A readable descriptor of the folder behind the O_PATH descriptor `fd`: the same folder.
int _okunur(int fd) {
  const int r = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (r < 0) errno_hatasi_at("cannot open a folder");
  return r;
}

}  // namespace

int klasor_yeri_ac(const std::filesystem::path& yol, const KlasorKurali& kural) {
  std::filesystem::path tam = yol;
  if (!tam.is_absolute()) {
    std::error_code ec;
    tam = std::filesystem::absolute(yol.empty() ? std::filesystem::path(".") : yol, ec);
    if (ec) sistem_hatasi_at(ec, "cannot find the working folder");
  }
  std::deque<std::string> kalan;
  _adlari_one_ekle(kalan, tam);
  _Yol adimlar;
  int baglar = 0, denemeler = 0;
  bool yapildi = false;
  while (!kalan.empty()) {
    const std::string ad = std::move(kalan.front());
    kalan.pop_front();
    if (ad == "..") {
      adimlar.geri();
      continue;
    }
    const _Adim& ust = adimlar.son();
    struct stat ust_st {};
    if (::fstat(ust.fd, &ust_st) != 0) errno_hatasi_at("cannot examine a folder");
    if (kural.guvenli_yol) _yol_klasoru(ust.fd, ust_st, ust.yol);
    const std::string alt_yol = _katil(ust.yol, ad);
    const int fd = ::openat(ust.fd, ad.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT || !kural.olustur) errno_hatasi_at("cannot open a folder");
      // Made only where no one else can rename it away or put something in its place.
      _yol_klasoru(ust.fd, ust_st, ust.yol);
      if (++denemeler > AZAMI_DENEME) sistem_hatasi_at(ENOENT, "a folder keeps vanishing");
      if (::mkdirat(ust.fd, ad.c_str(), 0700) == 0) {
        yapildi = true;
      } else if (errno != EEXIST) {
        errno_hatasi_at("cannot create a folder");
      }
      kalan.push_front(ad);
      continue;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int e = errno;
      ::close(fd);
      sistem_hatasi_at(e, "cannot examine a folder");
    }
    if (S_ISLNK(st.st_mode)) {
      std::string hedef;
      try {
        if (!_guvenilir_sahip(st.st_uid)) throw KlasorReddi(KlasorRed::YABANCI_BAG, alt_yol);
        if (++baglar > AZAMI_BAG) sistem_hatasi_at(ELOOP, "too many links");
        hedef = _bag_hedefi(fd);
      } catch (...) {
        ::close(fd);
        throw;
      }
      ::close(fd);
      const std::filesystem::path h(hedef);
      if (h.is_absolute()) adimlar.kokten();
      _adlari_one_ekle(kalan, h);
      yapildi = false;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      ::close(fd);
      sistem_hatasi_at(ENOTDIR, "a file where a folder was expected");
    }
    adimlar.ekle(fd, alt_yol);
    if (yapildi && st.st_uid == ::geteuid()) {
      // The umask may have taken more than asked, never less: the mode is set as meant.
      const int r = _okunur(fd);
      const int sonuc = ::fchmod(r, 0700);
      const int e = errno;
      ::close(r);
      if (sonuc != 0) sistem_hatasi_at(e, "cannot set the mode of a new folder");
    }
    yapildi = false;
  }
  const _Adim& son = adimlar.son();
  if (kural.son == Son::ozel) {
    struct stat st {};
    if (::fstat(son.fd, &st) != 0) errno_hatasi_at("cannot examine a folder");
    if (st.st_uid != ::geteuid()) throw KlasorReddi(KlasorRed::YABANCI, son.yol);
    if (st.st_mode & (S_IWGRP | S_IWOTH)) throw KlasorReddi(KlasorRed::YAZILABILIR, son.yol);
  }
  return adimlar.birak();
}

int klasor_ac(const std::filesystem::path& yol, const KlasorKurali& kural) {
  const int yer = klasor_yeri_ac(yol, kural);
  try {
    const int fd = _okunur(yer);
    ::close(yer);
    return fd;
  } catch (...) {
    ::close(yer);
    throw;
  }
}

void acmak_icin_hazirla(const std::filesystem::path& yol) {
  ::close(klasor_ac(yol, {true, false, Son::serbest}));
}

namespace {

// A descriptor closed when the scope ends.
struct _Acik {
  int fd;
  explicit _Acik(int f) noexcept : fd(f) {}
  ~_Acik() {
    if (fd >= 0) ::close(fd);
  }
  _Acik(const _Acik&) = delete;
  _Acik& operator=(const _Acik&) = delete;
  int birak() noexcept {
    const int f = fd;
    fd = -1;
    return f;
  }
};

// The names in the open folder `fd`, "." and ".." left out, each counted in `sayi`.
std::vector<std::string> _adlar(int fd, long long& sayi) {
  const int kopya = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (kopya < 0) errno_hatasi_at("cannot list a folder of the browser profile");
  DIR* d = ::fdopendir(kopya);
  if (!d) {
    const int e = errno;
    ::close(kopya);
    sistem_hatasi_at(e, "cannot list a folder of the browser profile");
  }
  std::vector<std::string> adlar;
  int hata = 0;
  for (;;) {
    errno = 0;
    const dirent* g = ::readdir(d);
    if (!g) {
      hata = errno;
      break;
    }
    const std::string_view ad = g->d_name;
    if (ad == "." || ad == "..") continue;
    if (++sayi > PROFIL_SINIRI) {
      hata = E2BIG;
      break;
    }
    try {
      adlar.emplace_back(ad);
    } catch (...) {
      ::closedir(d);
      throw;
    }
  }
  ::closedir(d);
  if (hata == E2BIG) sistem_hatasi_at(E2BIG, "browser profile too large to look through");
  if (hata != 0) sistem_hatasi_at(hata, "cannot list a folder of the browser profile");
  return adlar;
}

// Judges everything below the open folder `fd` of the profile (`yol` its path, for the reason).
// Only the user (and root) can change what a folder of the user's that nobody else may write
// into holds, so each entry judged stays what it was judged to be.
void _profil_icini_yargila(int fd, const std::string& yol, int derinlik, long long& sayi) {
  if (derinlik > PROFIL_DERINLIGI) sistem_hatasi_at(E2BIG, "browser profile too deep to look through");
  for (const std::string& ad : _adlar(fd, sayi)) {
    const std::string alt = _katil(yol, ad);
    // Judged by what was opened: a place (O_PATH) is had of any kind of entry, never waits on a
    // FIFO or a device, and carries the entry's access list.
    _Acik e(::openat(fd, ad.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (e.fd < 0) {
      if (errno == ENOENT) continue;  // gone meanwhile (the browser of another capture ending)
      errno_hatasi_at("cannot examine an entry of the browser profile");
    }
    struct stat st {};
    if (::fstat(e.fd, &st) != 0) errno_hatasi_at("cannot examine an entry of the browser profile");
    if (S_ISLNK(st.st_mode)) {
      if (!_guvenilir_sahip(st.st_uid)) throw KlasorReddi(KlasorRed::YABANCI_BAG, alt);
      continue;
    }
    if (!_guvenilir_sahip(st.st_uid)) throw KlasorReddi(KlasorRed::YABANCI, alt);
    if (baskalari_yazabilir(e.fd, st)) throw KlasorReddi(KlasorRed::YAZILABILIR, alt);
    if (!S_ISDIR(st.st_mode)) continue;
    _Acik k(::openat(e.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (k.fd < 0) {
      if (errno == ENOENT) continue;
      errno_hatasi_at("cannot open a folder of the browser profile");
    }
    _profil_icini_yargila(k.fd, alt, derinlik + 1, sayi);
  }
}

}  // namespace

int profil_ac(const std::filesystem::path& profil, bool olustur) {
  _Acik k(klasor_ac(profil, {olustur, true, Son::ozel}));
  long long sayi = 0;
  std::string yol = profil.string();
  while (yol.size() > 1 && yol.back() == '/') yol.pop_back();
  _profil_icini_yargila(k.fd, yol, 0, sayi);
  return k.birak();
}

VeriKlasorleri::~VeriKlasorleri() {
  if (_veri >= 0) ::close(_veri);
  if (_gunluk >= 0) ::close(_gunluk);
}

int VeriKlasorleri::gunlugu_birak() noexcept {
  const int fd = _gunluk;
  _gunluk = -1;
  return fd;
}

VeriKlasorleri veri_klasorlerini_denetle(bool profili_olustur) {
  try {
    const KlasorKurali yap{true, true, Son::ozel};
    _Acik veri(klasor_ac(yollar::veri_dizini(), yap));
    _Acik gunluk(klasor_ac(yollar::gunluk_dizini(), yap));
    try {
      ::close(profil_ac(yollar::tarayici_profili(), profili_olustur));
    } catch (const DosyaYok&) {
      if (profili_olustur) throw;
    }
    const int v = veri.birak();
    return VeriKlasorleri(v, gunluk.birak());
  } catch (const KlasorReddi& e) {
    throw VeriKlasoruReddi(e);
  }
}

}  // namespace kestrova::ozel_dosya
