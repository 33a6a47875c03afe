#include "kestrova/oz_denetim.hpp"

#include "kestrova/cekirdek/manifest.hpp"
#include "kestrova/cekirdek/zaman.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/sistem/derleme.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/sinyaller.hpp"
#include "kestrova/sistem/yakalayici.hpp"

#include <cxxabi.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Replaces `hedef` with `metin`: a temporary file beside it, flushed, then renamed into
// place, so that a crash never leaves a half-written result.
void _degistir(const fs::path& hedef, const std::string& metin) {
  fs::path gecici = hedef;
  gecici += ".tmp";
  const int fd = ::open(gecici.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) errno_hatasi_at("cannot create the temporary result file");
  try {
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
    ::unlink(gecici.c_str());
    throw;
  }
  if (::close(fd) != 0) {
    const int hata = errno;
    ::unlink(gecici.c_str());
    sistem_hatasi_at(hata, "cannot close the result file");
  }
  if (::rename(gecici.c_str(), hedef.c_str()) != 0) {
    const int hata = errno;
    ::unlink(gecici.c_str());
    sistem_hatasi_at(hata, "cannot replace the result file");
  }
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
  // An empty folder argument means the working folder, which exists.
  if (!klasor.empty())
    fs_cagir([&] { fs::create_directories(klasor); }, "cannot create the output folder");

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

  _degistir(klasor / SONUC_DOSYASI, json::yaz(kayit, json::Duzen::GIRINTI_1));
  const bool tamam = kayit["tamam"].get<bool>();
  _log.info("oz_denetim tamam=%s", tamam);
  return tamam ? 0 : 1;
}

}  // namespace kestrova::oz_denetim
