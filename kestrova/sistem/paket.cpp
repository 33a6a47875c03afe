#include "kestrova/sistem/paket.hpp"

#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/sistem/tanitici.hpp"

#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace kestrova::sistem::paket {

namespace fs = std::filesystem;
namespace manifest = cekirdek::manifest;
namespace rfc3161 = cekirdek::rfc3161;

namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.paket");

std::string _hex(const unsigned char* bayt, unsigned uzunluk) {
  static const char RAKAM[] = "0123456789abcdef";
  std::string s;
  s.reserve(uzunluk * 2);
  for (unsigned i = 0; i < uzunluk; ++i) {
    s.push_back(RAKAM[bayt[i] >> 4]);
    s.push_back(RAKAM[bayt[i] & 0x0f]);
  }
  return s;
}

// SHA-256 over a stream of pieces.
class Sha256 {
 public:
  Sha256() : _ctx(EVP_MD_CTX_new()) {
    if (!_ctx || EVP_DigestInit_ex(_ctx.get(), EVP_sha256(), nullptr) != 1)
      throw Hata("SHA-256 not available");
  }
  void ekle(const char* veri, std::size_t n) {
    if (EVP_DigestUpdate(_ctx.get(), veri, n) != 1) throw Hata("SHA-256 update failed");
  }
  std::string hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (EVP_DigestFinal_ex(_ctx.get(), md, &n) != 1) throw Hata("SHA-256 final failed");
    return _hex(md, n);
  }

 private:
  struct Sil {
    void operator()(EVP_MD_CTX* c) const noexcept { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Sil> _ctx;
};

std::string _sha256_hex(std::string_view veri) {
  Sha256 h;
  h.ekle(veri.data(), veri.size());
  return h.hex();
}

// Opens `ad` (relative to the folder `dizin`, or to the working folder) for reading without
// following a final link and without waiting on a FIFO, and makes sure it is a regular file.
Tanitici _dosya_ac(int dizin, const char* ad) {
  Tanitici f(::openat(dizin, ad, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (f.fd() < 0) errno_hatasi_at("cannot open a file of the folder");
  struct stat st {};
  if (::fstat(f.fd(), &st) != 0) errno_hatasi_at("cannot examine a file of the folder");
  if (S_ISDIR(st.st_mode)) sistem_hatasi_at(EISDIR, "a folder where a file was expected");
  if (!S_ISREG(st.st_mode)) sistem_hatasi_at(EINVAL, "not a regular file");
  return f;
}

// Reads up to `n` bytes, retrying after a signal; 0 at the end.
std::size_t _oku(int fd, char* tampon, std::size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, tampon, n);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) errno_hatasi_at("cannot read a file of the folder");
  }
}

DosyaOzeti _ozet(int dizin, const char* ad) {
  Tanitici f = _dosya_ac(dizin, ad);
  Sha256 h;
  std::unique_ptr<char[]> tampon(new char[PARCA]);
  std::int64_t boyut = 0;
  for (;;) {
    std::size_t n = _oku(f.fd(), tampon.get(), PARCA);
    if (n == 0) break;
    h.ekle(tampon.get(), n);
    boyut += static_cast<std::int64_t>(n);
  }
  return {boyut, h.hex()};
}

std::string _tamamini_oku(int dizin, const char* ad) {
  Tanitici f = _dosya_ac(dizin, ad);
  std::string veri;
  char tampon[65536];
  for (;;) {
    std::size_t n = _oku(f.fd(), tampon, sizeof tampon);
    if (n == 0) break;
    veri.append(tampon, n);
  }
  return veri;
}

void _yaz(int fd, std::string_view veri, const char* mesaj) {
  while (!veri.empty()) {
    ssize_t r = ::write(fd, veri.data(), veri.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      errno_hatasi_at(mesaj);
    }
    veri.remove_prefix(static_cast<std::size_t>(r));
  }
}

// An open folder listing; the folder's descriptor serves the lookups of its entries.
struct Dizin {
  explicit Dizin(DIR* d) noexcept : dir(d) {}
  ~Dizin() { ::closedir(dir); }
  Dizin(const Dizin&) = delete;
  Dizin& operator=(const Dizin&) = delete;
  int fd() const noexcept { return ::dirfd(dir); }
  DIR* dir;
};

// Opens a folder for listing: `ad` relative to `ust` (never through a link), or the top folder
// itself. Absent when it cannot be listed.
std::shared_ptr<Dizin> _dizin_ac(int ust, const char* ad, bool bag_izle) {
  int bayrak = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (bag_izle ? 0 : O_NOFOLLOW);
  int fd = ::openat(ust, ad, bayrak);
  if (fd < 0) return nullptr;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return nullptr;
  }
  return std::make_shared<Dizin>(d);
}

const DosyaOzeti BAG = {-1, std::string()};

int _hex_rakam(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The bytes of a hexadecimal digest text (either letter case).
std::string _hex_coz(std::string_view hex) {
  if (hex.size() % 2 != 0) throw GecersizDeger("digest not hexadecimal");
  std::string bayt;
  bayt.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int y = _hex_rakam(hex[i]), a = _hex_rakam(hex[i + 1]);
    if (y < 0 || a < 0) throw GecersizDeger("digest not hexadecimal");
    bayt.push_back(static_cast<char>(y * 16 + a));
  }
  return bayt;
}

bool _harf_esit(char a, char b) noexcept {
  auto kucuk = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return kucuk(a) == kucuk(b);
}

// "damga-*.tsr" without regard to letter case.
bool _damga_adi_mi(std::string_view ad) noexcept {
  constexpr std::string_view ON = "damga-", SON = ".tsr";
  if (ad.size() < ON.size() + SON.size()) return false;
  return std::equal(ON.begin(), ON.end(), ad.begin(), _harf_esit) &&
         std::equal(SON.begin(), SON.end(), ad.end() - SON.size(), _harf_esit);
}

DamgaSonucu _basarisiz(const std::string& kod, std::string sorun) {
  DamgaSonucu s;
  s.tsa = kod;
  s.gecerli = false;
  s.sorun = std::move(sorun);
  return s;
}

void _damga_sakla(const fs::path& yol, std::string_view ham) {
  Tanitici f(::open(yol.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (f.fd() < 0) errno_hatasi_at("cannot create the stamp file");
  _yaz(f.fd(), ham, "cannot write the stamp file");
  if (::fsync(f.fd()) != 0 && errno != EINVAL) errno_hatasi_at("cannot flush the stamp file");
  f.kapat("cannot write the stamp file");
}

}  // namespace

DosyaOzeti ozet(const fs::path& yol) { return _ozet(AT_FDCWD, yol.c_str()); }

Bulunan tara(const fs::path& klasor) {
  Bulunan bulunan;
  // Folders still to list: the open parent, the name in it and the relative "/" path. The
  // parent stays open while any of its sub-folders waits, so every lookup is made relative to
  // a folder already reached and never through a link above it.
  struct Bekleyen {
    std::shared_ptr<Dizin> ust;
    std::string ad;
    std::string goreli;
  };
  std::vector<Bekleyen> yigin;

  auto listele = [&](const std::shared_ptr<Dizin>& dizin, const std::string& onek) {
    std::vector<std::string> adlar;
    while (dirent* g = ::readdir(dizin->dir)) {
      std::string_view ad = g->d_name;
      if (ad != "." && ad != "..") adlar.emplace_back(ad);
    }
    // A listing cut short by an error is walked as far as it was read, like a folder that
    // could not be listed.
    const bool ust_duzey = onek.empty();
    for (const std::string& ad : adlar) {
      std::string goreli = ust_duzey ? ad : onek + "/" + ad;
      struct stat st {};
      if (::fstatat(dizin->fd(), ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        errno_hatasi_at("cannot examine a file of the folder");
      if (S_ISDIR(st.st_mode)) {
        yigin.push_back({dizin, ad, std::move(goreli)});
        continue;
      }
      if (S_ISLNK(st.st_mode)) {
        // A link to a folder is a sub-folder entry: taken out of the walk whatever its name.
        struct stat hedef {};
        bool klasore = ::fstatat(dizin->fd(), ad.c_str(), &hedef, 0) == 0 && S_ISDIR(hedef.st_mode);
        if (!klasore && ust_duzey && manifest::sonradan_eklenen(ad)) continue;
        bulunan[manifest::yol_metni(goreli)] = BAG;
        continue;
      }
      if (ust_duzey && manifest::sonradan_eklenen(ad)) continue;
      std::string anahtar = manifest::yol_metni(goreli);
      bulunan[anahtar] = S_ISREG(st.st_mode) ? _ozet(dizin->fd(), ad.c_str()) : BAG;
    }
  };

  if (auto kok = _dizin_ac(AT_FDCWD, klasor.c_str(), true)) listele(kok, std::string());
  while (!yigin.empty()) {
    Bekleyen b = std::move(yigin.back());
    yigin.pop_back();
    auto alt = _dizin_ac(b.ust->fd(), b.ad.c_str(), false);
    b.ust.reset();
    if (alt) listele(alt, b.goreli);
  }
  return bulunan;
}

YazilanManifest manifest_yaz(const fs::path& klasor, const std::string& olusturma_utc,
                             const std::string& urun, const std::string& surum,
                             const std::optional<cekirdek::json::Deger>& meta) {
  std::vector<manifest::Girdi> girdiler;
  for (auto& [yol, deger] : tara(klasor))
    if (deger.first >= 0) girdiler.push_back({yol, deger.first, deger.second});
  std::string bayt = manifest::kanonik(manifest::olustur(girdiler, olusturma_utc, urun, surum, meta));

  const fs::path yol = klasor / manifest::DOSYA;
  Tanitici f(::open(yol.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (f.fd() < 0) errno_hatasi_at("cannot create the manifest");
  _yaz(f.fd(), bayt, "cannot write the manifest");
  if (::fsync(f.fd()) != 0 && errno != EINVAL) errno_hatasi_at("cannot flush the manifest");
  f.kapat("cannot write the manifest");
  std::string hex = _sha256_hex(bayt);
  return {std::move(bayt), std::move(hex)};
}

Dogrulama dogrula(const fs::path& klasor) {
  const fs::path yol = klasor / manifest::DOSYA;
  std::string ham;
  try {
    ham = _tamamini_oku(AT_FDCWD, yol.c_str());
  } catch (const DosyaYok& e) {
    throw ManifestYok(e.hata_no(), "manifest not found");
  }
  Manifest m = manifest::oku(ham);
  std::vector<Fark> farklar = manifest::karsilastir(m, tara(klasor));
  return {std::move(m), std::move(farklar), _sha256_hex(ham)};
}

std::string _damga_dosyasi(std::string_view kod) {
  return "damga-" + std::string(kod) + ".tsr";
}

DamgaSonucu _degerlendir(const std::string& kod, std::string_view ham,
                         std::string_view manifest_ozeti, const fs::path& kokler) {
  rfc3161::Damga damga = rfc3161::yanit_coz(ham, manifest_ozeti, std::nullopt);
  rfc3161::Imzaci imzaci = rfc3161::imza_dogrula(damga);
  DamgaSonucu s;
  s.tsa = kod;
  s.gecerli = true;
  s.zaman = damga.zaman;
  s.imzaci = imzaci.konu;
  try {
    zincir::ZincirSonucu z = zincir::dogrula(imzaci.sertifika, imzaci.digerleri, damga.zaman, kokler);
    s.zincir = z.durum;
    s.kok = z.kok;
  } catch (const SistemHatasi& e) {
    _log.warning("chain check unavailable: %s", e.tur_adi());
    s.zincir = DENETLENEMEDI;
    s.kok.clear();
  }
  return s;
}

std::vector<DamgaSonucu> damgala(const fs::path& klasor, std::string_view manifest_ozeti_hex,
                                 const std::vector<tsa::Yetkili>& tsalar, const fs::path& kokler) {
  const std::string ozet_bayt = _hex_coz(manifest_ozeti_hex);
  std::vector<DamgaSonucu> sonuclar;
  for (const tsa::Yetkili& y : tsalar) {
    std::string ham;
    try {
      ham = tsa::damga_al(ozet_bayt, y.adres).ham;
    } catch (const DamgaHatasi& e) {
      _log.warning("TSA %s refused or sent a bad stamp: %s", y.kod, e.mesaj());
      sonuclar.push_back(_basarisiz(y.kod, e.mesaj()));
      continue;
    } catch (const SistemHatasi& e) {
      _log.warning("TSA %s unreachable: %s", y.kod, e.tur_adi());
      sonuclar.push_back(_basarisiz(y.kod, e.tur_adi()));
      continue;
    }
    _damga_sakla(klasor / _damga_dosyasi(y.kod), ham);
    sonuclar.push_back(_degerlendir(y.kod, ham, ozet_bayt, kokler));
  }
  return sonuclar;
}

std::vector<DamgaSonucu> damgalari_dogrula(const fs::path& klasor,
                                           std::string_view manifest_ozeti_hex,
                                           const fs::path& kokler) {
  const std::string ozet_bayt = _hex_coz(manifest_ozeti_hex);
  std::vector<std::string> adlar;
  if (auto kok = _dizin_ac(AT_FDCWD, klasor.c_str(), true)) {
    while (dirent* g = ::readdir(kok->dir))
      if (_damga_adi_mi(g->d_name)) adlar.emplace_back(g->d_name);
  }
  std::sort(adlar.begin(), adlar.end());

  std::vector<DamgaSonucu> sonuclar;
  for (const std::string& ad : adlar) {
    std::string_view kok_ad(ad);
    kok_ad.remove_suffix(4);  // ".tsr", in whatever case
    if (kok_ad.starts_with("damga-")) kok_ad.remove_prefix(6);
    // A name that is not UTF-8 keeps its readable part; the code is only shown.
    std::string kod = cekirdek::metin::utf8_kodla(cekirdek::metin::utf8_coz_yedekli(kok_ad));
    std::string ham = _tamamini_oku(AT_FDCWD, (klasor / ad).c_str());
    try {
      sonuclar.push_back(_degerlendir(kod, ham, ozet_bayt, kokler));
    } catch (const DamgaHatasi& e) {
      sonuclar.push_back(_basarisiz(kod, e.mesaj()));
    }
  }
  return sonuclar;
}

}  // namespace kestrova::sistem::paket
