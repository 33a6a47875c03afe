#include "kestrova/oz_denetim.hpp"

#include "kestrova/cekirdek/manifest.hpp"
#include "kestrova/cekirdek/zaman.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/ozel_dosya.hpp"
#include "kestrova/sistem/derleme.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/sinyaller.hpp"
#include "kestrova/sistem/tanitici.hpp"
#include "kestrova/sistem/yakalayici.hpp"

#include <cxxabi.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace kestrova::oz_denetim {
namespace {

namespace fs = std::filesystem;
namespace json = cekirdek::json;

const gunluk::Gunlukcu _log("kestrova.oz_denetim");
using sistem::Tanitici;

// One key of the capture record; a record without it is an error of ours, not a crash.
const json::Deger& _alan(const json::Deger& kayit, const char* anahtar) {
  if (!kayit.is_object()) throw TurHatasi("capture record is not an object");
  auto it = kayit.find(anahtar);
  if (it == kayit.end()) throw AnahtarHatasi(anahtar);
  return *it;
}

// The names directly inside `klasor`, sorted by code point (byte order of UTF-8).
std::vector<std::string> _adlar(const fs::path& klasor) {
  std::vector<std::string> adlar;
  fs_cagir(
      [&] {
        for (const auto& e : fs::directory_iterator(klasor)) adlar.push_back(e.path().filename());
      },
      "cannot list the capture folder");
  std::sort(adlar.begin(), adlar.end());
  return adlar;
}

// Why the output folder is not taken: a code for the log and a sentence for the user.
struct _Red {
  const char* kod;
  const char* neden;
};

// The output folder, opened without following a link: made 0700 whatever the umask when it
// is missing, and otherwise taken only when it is a folder of the user's own that no one else
// may write into, since whoever may write there could forge the result or plant a FIFO for the
// next run. A folder that cannot be made raises its SistemHatasi kind; one that is refused
// gives its reason in `red` and -1.
int _cikti_klasoru(const fs::path& klasor, std::optional<_Red>& red) {
  const fs::path yol = klasor.empty() ? fs::path(".") : klasor;
  struct stat st {};
  const bool vardi = ::lstat(yol.c_str(), &st) == 0;
  if (!vardi) ozel_dosya::klasorleri_olustur(yol, 0700);
  Tanitici dizin(::open(yol.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dizin.fd() < 0) {
    // A link as the last name gives ELOOP, or ENOTDIR where O_DIRECTORY is judged first.
    if ((errno == ELOOP || errno == ENOTDIR) && ::lstat(yol.c_str(), &st) == 0 &&
        S_ISLNK(st.st_mode)) {
      red = _Red{"link", "it is a symbolic link"};
      return -1;
    }
    errno_hatasi_at("cannot open the output folder");
  }
  if (!vardi && ::fchmod(dizin.fd(), 0700) != 0)
    errno_hatasi_at("cannot set the mode of the output folder");
  if (::fstat(dizin.fd(), &st) != 0) errno_hatasi_at("cannot examine the output folder");
  if (st.st_uid != ::geteuid()) {
    red = _Red{"foreign owner", "it belongs to another user"};
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    red = _Red{"writable by others", "other users may write into it"};
  } else {
    return ::fcntl(dizin.fd(), F_DUPFD_CLOEXEC, 0);
  }
  return -1;
}

// A fresh name for the temporary result file: the result's name, a random part and ".tmp".
std::string _gecici_ad() {
  unsigned char bayt[8];
  std::size_t dolu = 0;
  while (dolu < sizeof bayt) {
    const ssize_t n = ::getrandom(bayt + dolu, sizeof bayt - dolu, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      errno_hatasi_at("no random bytes for a temporary name");
    }
    dolu += static_cast<std::size_t>(n);
  }
  static constexpr char ONALTI[] = "0123456789abcdef";
  std::string ad = "." + std::string(SONUC_DOSYASI) + ".";
  for (unsigned char c : bayt) {
    ad += ONALTI[c >> 4];
    ad += ONALTI[c & 0xF];
  }
  return ad + ".tmp";
}

// Replaces the result file in the open folder `dizin` with `metin`: a temporary file under a
// fresh name, created exclusively and never through a link, a FIFO or a device, 0600 whatever
// the umask, flushed and then renamed into place, so that a crash never leaves a half-written
// result and nothing planted beside it is ever opened.
void _degistir(int dizin, const std::string& metin) {
  const std::string hedef(SONUC_DOSYASI);
  std::string gecici;
  int fd = -1;
  for (int deneme = 0; fd < 0 && deneme < 8; ++deneme) {
    gecici = _gecici_ad();
    fd = ::openat(dizin, gecici.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) errno_hatasi_at("cannot create the temporary result file");
  try {
    if (::fchmod(fd, 0600) != 0) errno_hatasi_at("cannot set the mode of the result file");
    std::size_t yazilan = 0;
    while (yazilan < metin.size()) {
      const ssize_t n = ::write(fd, metin.data() + yazilan, metin.size() - yazilan);
      if (n < 0) {
        if (errno == EINTR) continue;
        errno_hatasi_at("cannot write the result file");
      }
      yazilan += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) errno_hatasi_at("cannot flush the result file");
  } catch (...) {
    ::close(fd);
    ::unlinkat(dizin, gecici.c_str(), 0);
    throw;
  }
  if (::close(fd) != 0) {
    const int hata = errno;
    ::unlinkat(dizin, gecici.c_str(), 0);
    sistem_hatasi_at(hata, "cannot close the result file");
  }
  if (::renameat(dizin, gecici.c_str(), dizin, hedef.c_str()) != 0) {
    const int hata = errno;
    ::unlinkat(dizin, gecici.c_str(), 0);
    sistem_hatasi_at(hata, "cannot replace the result file");
  }
}

// The reason of a failed write in words, for the user's terminal.
std::string _neden(const std::exception_ptr& hata) {
  try {
    std::rethrow_exception(hata);
  } catch (const SistemHatasi& e) {
    return std::strerror(e.hata_no());
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown error";
}

bool _acik_mi(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::optional<fs::path> hedef(const std::vector<std::string>& argumanlar) {
  if (argumanlar.size() != 2) return std::nullopt;
  if (argumanlar[0] != BAYRAK) return std::nullopt;
  if (!argumanlar[1].empty() && argumanlar[1][0] == '-') return std::nullopt;
  return fs::path(argumanlar[1]);
}

std::string _yuzde_kodla(std::string_view bayt) {
  static constexpr char ONALTI[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(bayt.size() * 3);
  for (char ch : bayt) {
    const auto c = static_cast<unsigned char>(ch);
    if (_acik_mi(c)) {
      s += ch;
    } else {
      s += '%';
      s += ONALTI[c >> 4];
      s += ONALTI[c & 0xF];
    }
  }
  return s;
}

std::string _adres() { return "data:text/html;charset=utf-8," + _yuzde_kodla(SAYFA); }

int calistir(const fs::path& klasor) {
  // A capture runs only when the program's own folders (data, log, browser profile) are the
  // user's own: a browser profile another user can change could set a proxy that forges pages.
  try {
    ozel_dosya::veri_klasorlerini_denetle();
  } catch (const ozel_dosya::KlasorReddi& e) {
    std::fprintf(stderr, "tessavane: the program's data folder is refused: %s\n",
                 e.neden().c_str());
    _log.error("oz_denetim data folder refused: %s", e.kod());
    return 1;
  } catch (const SistemHatasi&) {
    // A folder that cannot be made: the capture meets the same error and reports it.
  }
  std::optional<_Red> red;
  Tanitici dizin(_cikti_klasoru(klasor, red));
  if (red) {
    std::fprintf(stderr, "tessavane: the output folder %s is refused: %s\n", klasor.c_str(),
                 red->neden);
    _log.error("oz_denetim output folder refused: %s", red->kod);
    return 1;
  }

  json::Deger kayit = json::Deger::object();
  kayit["surum"] = std::string(SURUM);
  kayit["derlenmis"] = sistem::derleme::derlenmis();
  kayit["tamam"] = false;
  kayit["hata"] = "";
  kayit["zaman_utc"] = cekirdek::zaman::iso_utc(cekirdek::zaman::Saat::now());

  _log.info("oz_denetim basladi");
  try {
    const std::string adres = _adres();
    // No page archive; everything else at the engine's defaults. An ending signal cancels
    // the capture as the user's cancel does, so its folder goes with it.
    const auto sonuc = sistem::yakalayici::yakala(
        adres, klasor / VAKA, {}, [] { return sistem::sinyaller::iptal(); },
        cekirdek::yukleme::UST_SINIR, true, false);
    const auto dogrulama = sistem::paket::dogrula(sonuc.klasor);
    kayit["tamam"] = cekirdek::manifest::butun_mu(dogrulama.farklar) &&
                     dogrulama.ozet == sonuc.manifest_ozeti;
    const json::Deger yukleme_bitisi = _alan(sonuc.meta, "yukleme_bitisi");
    kayit["yukleme_bitisi"] = yukleme_bitisi;
    const json::Deger tarayici = _alan(sonuc.meta, "tarayici");
    kayit["tarayici"] = tarayici;
    kayit["dosyalar"] = _adlar(sonuc.klasor);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    const std::string ad = tur_adi(std::current_exception());
    kayit["hata"] = ad;
    _log.error("oz_denetim failed: %s", ad);
  }

  try {
    _degistir(dizin.fd(), json::yaz(kayit, json::Duzen::GIRINTI_1));
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    const std::exception_ptr hata = std::current_exception();
    std::fprintf(stderr, "tessavane: cannot write the result file %s: %s\n",
                 (klasor / SONUC_DOSYASI).c_str(), _neden(hata).c_str());
    _log.error("oz_denetim.json not written: %s", tur_adi(hata));
    return 1;
  }
  const bool tamam = kayit["tamam"].get<bool>();
  _log.info("oz_denetim tamam=%s", tamam);
  return tamam ? 0 : 1;
}

}  // namespace kestrova::oz_denetim
