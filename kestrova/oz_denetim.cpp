#include "kestrova/oz_denetim.hpp"

#include "kestrova/cekirdek/manifest.hpp"
#include "kestrova/cekirdek/zaman.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/sistem/derleme.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/sinyaller.hpp"
#include "kestrova/sistem/tanitici.hpp"
#include "kestrova/sistem/yakalayici.hpp"
#include "kestrova/yollar.hpp"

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

// One key of the capture record; a record without it is an error of ours, not a crash.
const json::Deger& _alan(const json::Deger& kayit, const char* anahtar) {
  if (!kayit.is_object()) throw TurHatasi("capture record is not an object");
  auto it = kayit.find(anahtar);
  if (it == kayit.end()) throw AnahtarHatasi(anahtar);
  return *it;
}

// The names directly inside the open folder `klasor`, sorted by code point (byte order of
// UTF-8).
std::vector<std::string> _adlar(const sistem::dosya::Klasor& klasor) {
  std::vector<std::string> adlar;
  for (auto& g : klasor.listele()) adlar.push_back(std::move(g.ad));
  std::sort(adlar.begin(), adlar.end());
  return adlar;
}

// Tells of a refused folder: the reason, which names the folder or link that failed, on
// standard error, the reason's code in an ERROR line (`hangi` names which folder, for both).
int _reddedildi(const char* hangi, const ozel_dosya::KlasorReddi& r) {
  std::fprintf(stderr, "tessavane: the %s folder is refused: %s\n", hangi, r.neden().c_str());
  _log.error("oz_denetim %s folder refused: %s", hangi, r.kod());
  return 1;
}

// Tells that the program's own folders are refused: the reason, which names the folder or file
// that failed, on standard error.
void _veri_reddini_soyle(const ozel_dosya::KlasorReddi& e) {
  std::fprintf(stderr, "tessavane: the program's data folder is refused: %s\n", e.neden().c_str());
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
    _veri_reddini_soyle(e);
    _log.error("oz_denetim data folder refused: %s", e.kod());
    return 1;
  } catch (const SistemHatasi& e) {
    // A folder that cannot be made or looked through (a file in the way): no capture could
    // run there either.
    std::fprintf(stderr, "tessavane: the program's data folder %s cannot be used: %s\n",
                 yollar::veri_dizini().c_str(), std::strerror(e.hata_no()));
    _log.error("oz_denetim data folder not usable: %s", e.tur_adi());
    return 1;
  }
  // The output folder and its case folder are checked once and then used only through their
  // descriptors: whoever may write into a folder above them can rename them away and put a link
  // in their place, but never make the run write anywhere else. A folder that is a link, another
  // user's or writable by others is refused before anything is written, so that no one else
  // could forge the result or plant a FIFO for the next run.
  std::optional<sistem::dosya::Klasor> dizin;
  try {
    dizin.emplace(sistem::dosya::Klasor::olusturup_ac(klasor, 0700));
  } catch (const ozel_dosya::KlasorReddi& r) {
    return _reddedildi("output", r);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    // A file in its place or on its way, a parent that cannot be entered or written.
    const std::exception_ptr hata = std::current_exception();
    std::fprintf(stderr, "tessavane: cannot make the output folder %s: %s\n", klasor.c_str(),
                 _neden(hata).c_str());
    _log.error("oz_denetim output folder not made: %s", tur_adi(hata));
    return 1;
  }
  // A case folder that cannot be made or opened for another reason (a file in its place) is the
  // capture's failure, which the result names.
  std::optional<sistem::dosya::Klasor> vaka;
  std::exception_ptr vaka_hatasi;
  try {
    vaka.emplace(dizin->alt_olusturup_ac(std::string(VAKA), 0700));
  } catch (const ozel_dosya::KlasorReddi& r) {
    return _reddedildi("case", r);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    vaka_hatasi = std::current_exception();
  }

  json::Deger kayit = json::Deger::object();
  kayit["surum"] = std::string(SURUM);
  kayit["derlenmis"] = sistem::derleme::derlenmis();
  kayit["tamam"] = false;
  kayit["hata"] = "";
  kayit["zaman_utc"] = cekirdek::zaman::iso_utc(cekirdek::zaman::Saat::now());

  _log.info("oz_denetim basladi");
  try {
    if (vaka_hatasi) std::rethrow_exception(vaka_hatasi);
    const std::string adres = _adres();
    // No page archive; everything else at the engine's defaults. An ending signal cancels
    // the capture as the user's cancel does, so its folder goes with it.
    const auto sonuc = sistem::yakalayici::yakala(
        adres, *vaka, {}, [] { return sistem::sinyaller::iptal(); },
        cekirdek::yukleme::UST_SINIR, true, false);
    if (!sonuc.dizin) throw Hata("capture folder not held open");
    const auto dogrulama = sistem::paket::dogrula(sonuc.dizin->fd());
    kayit["tamam"] = cekirdek::manifest::butun_mu(dogrulama.farklar) &&
                     dogrulama.ozet == sonuc.manifest_ozeti;
    const json::Deger yukleme_bitisi = _alan(sonuc.meta, "yukleme_bitisi");
    kayit["yukleme_bitisi"] = yukleme_bitisi;
    const json::Deger tarayici = _alan(sonuc.meta, "tarayici");
    kayit["tarayici"] = tarayici;
    kayit["dosyalar"] = _adlar(*sonuc.dizin);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    const std::exception_ptr hata = std::current_exception();
    const std::string ad = tur_adi(hata);
    kayit["hata"] = ad;
    _log.error("oz_denetim failed: %s", ad);
    // The engine judges the program's folders again before it starts the browser: what changed
    // since the check above is refused there, and said as that check says it.
    try {
      std::rethrow_exception(hata);
    } catch (const ozel_dosya::VeriKlasoruReddi& e) {
      _veri_reddini_soyle(e);
    } catch (...) {
    }
  }

  try {
    _degistir(dizin->fd(), json::yaz(kayit, json::Duzen::GIRINTI_1));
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
