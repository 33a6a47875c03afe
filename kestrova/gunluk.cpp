#include "kestrova/gunluk.hpp"

#include "kestrova/cekirdek/maske.hpp"
#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/cekirdek/zaman.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/ozel_dosya.hpp"
#include "kestrova/yollar.hpp"

#include <boost/stacktrace/stacktrace.hpp>

#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kestrova::gunluk {

namespace maske = kestrova::cekirdek::maske;
namespace metin = kestrova::cekirdek::metin;

namespace {

const Gunlukcu _log("kestrova.gunluk");

// ---------------------------------------------------------------------------------------
// The file handler

std::atomic<_ic::SaatIslevi> _saat{nullptr};

const char* _seviye_adi(Seviye s) {
  switch (s) {
    case Seviye::DEBUG: return "DEBUG";
    case Seviye::INFO: return "INFO";
    case Seviye::WARNING: return "WARNING";
    case Seviye::ERROR: return "ERROR";
    case Seviye::CRITICAL: return "CRITICAL";
  }
  return "INFO";
}

// The log's file name inside its folder.
constexpr const char* _DOSYA = "uygulama.log";

struct _Isleyici {
  std::timed_mutex kilit;
  bool kurulu = false;
  std::string yol;  // ".../uygulama.log", what gunlugu_kur gives back
  int dizin = -1;   // the log folder as it was checked: every file goes through it
  int fd = -1;      // -1 after a failed roll-over until the next record opens it again
};

_Isleyici& _isleyici() {
  static _Isleyici* i = new _Isleyici;  // lives until the very end, for late records
  return *i;
}

// The safe roots that gunlugu_kur worked out, in both the forms the mask takes. A record
// holds the set it began with, so a new set-up never changes them under it.
struct _Kokler {
  std::vector<std::string> metin;
  std::vector<std::u32string> cozulmus;
};

std::atomic<std::shared_ptr<const _Kokler>>& _kokler() {
  static auto* k = new std::atomic<std::shared_ptr<const _Kokler>>;  // as long as the handler
  return *k;
}

bool _var_mi(int dizin, const std::string& ad) {
  struct stat st;
  return ::fstatat(dizin, ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Renames the rolled files one step down and starts a new file, all inside the log folder's
// descriptor. False when a step failed: the handler is then left without an open file.
bool _devret(_Isleyici& h) {
  ::close(h.fd);
  h.fd = -1;
  const std::string dosya = _DOSYA;
  auto ad = [&](int n) { return dosya + "." + std::to_string(n); };
  const int d = h.dizin;
  for (int n = YEDEK_SAYISI - 1; n >= 1; --n) {
    if (!_var_mi(d, ad(n))) continue;
    if (_var_mi(d, ad(n + 1)) && ::unlinkat(d, ad(n + 1).c_str(), 0) != 0) return false;
    if (::renameat(d, ad(n).c_str(), d, ad(n + 1).c_str()) != 0) return false;
  }
  if (_var_mi(d, ad(1)) && ::unlinkat(d, ad(1).c_str(), 0) != 0) return false;
  if (_var_mi(d, dosya) && ::renameat(d, _DOSYA, d, ad(1).c_str()) != 0) return false;
  h.fd = ozel_dosya::eklemeye_ac(d, _DOSYA);
  return h.fd >= 0;
}

bool _hepsini_yaz(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// How the previous run ended

// The end of a log file the check reads: far more than an exit line.
constexpr std::size_t KUYRUK = 4096;

// "YYYY-MM-DD HH:MM:SS,mmm " at the start of `s`, as gunluk_zamani writes it and a space.
bool _zaman_basi_mi(std::string_view s) {
  static constexpr std::string_view KALIP = "0000-00-00 00:00:00,000 ";
  if (s.size() < KALIP.size()) return false;
  for (std::size_t i = 0; i < KALIP.size(); ++i) {
    if (KALIP[i] == '0' ? (s[i] < '0' || s[i] > '9') : s[i] != KALIP[i]) return false;
  }
  return true;
}

// The exit line as `cikis` writes it, for one of CIKIS_SEBEPLERI.
bool _cikis_satiri_mi(std::string_view satir) {
  static constexpr std::string_view ON = "INFO kestrova.gunluk: cikis sebep=";
  if (!_zaman_basi_mi(satir)) return false;
  satir.remove_prefix(24);
  if (!satir.starts_with(ON)) return false;
  satir.remove_prefix(ON.size());
  for (auto s : CIKIS_SEBEPLERI)
    if (satir == s) return true;
  return false;
}

// A record that a copy without the single-instance lock writes before it ends (its Qt
// translation line and its exit line): it tells nothing of how the copy that held the lock
// ended.
bool _kilitsiz_kopya_kaydi_mi(std::string_view satir) {
  if (!_zaman_basi_mi(satir)) return false;
  satir.remove_prefix(24);
  return satir == "INFO kestrova.gunluk: cikis sebep=tek_ornek" ||
         satir.starts_with("INFO kestrova.main: qt translation ");
}

enum class OncekiBitis { yok, olagan, yarim, okunamadi };

// How the run that wrote the log file `yol` last ended, by the file's last record: `yok` when
// the file is missing or empty, `olagan` when that record is the exit line, `yarim` when it is
// another record or a record cut off, `okunamadi` when the file cannot be read. Only the last
// KUYRUK bytes are read, without following a link or waiting on a FIFO. With `kilitsizi_atla`
// the records of copies that never held the single-instance lock are passed over from the end
// (a file of nothing else counts as `yok`).
OncekiBitis _dosyanin_sonu(int dizin, const std::string& ad, int& hata_no, bool kilitsizi_atla) {
  const int fd = ::openat(dizin, ad.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return OncekiBitis::yok;
    hata_no = errno;
    return OncekiBitis::okunamadi;
  }
  struct stat st {};
  const bool durum_var = ::fstat(fd, &st) == 0;
  if (!durum_var || !S_ISREG(st.st_mode)) {
    hata_no = durum_var ? EINVAL : errno;
    ::close(fd);
    return OncekiBitis::okunamadi;
  }
  const auto boyut = static_cast<std::size_t>(st.st_size);
  if (boyut == 0) {
    ::close(fd);
    return OncekiBitis::yok;
  }
  const std::size_t n = std::min(boyut, KUYRUK);
  const std::size_t bas = boyut - n;
  std::string kuyruk(n, '\0');
  std::size_t okunan = 0;
  int okuma_hatasi = EIO;  // a file that shrank meanwhile
  while (okunan < n) {
    const ssize_t r = ::pread(fd, kuyruk.data() + okunan, n - okunan,
                              static_cast<off_t>(bas + okunan));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) okuma_hatasi = errno;
    if (r <= 0) break;
    okunan += static_cast<std::size_t>(r);
  }
  if (okunan < n) {
    hata_no = okuma_hatasi;
    ::close(fd);
    return OncekiBitis::okunamadi;
  }
  ::close(fd);
  // A record ends with CR LF; a file that ends otherwise lost the end of its last record.
  if (!kuyruk.ends_with("\r\n")) return OncekiBitis::yarim;
  kuyruk.resize(kuyruk.size() - 2);
  std::string_view kalan(kuyruk);
  for (;;) {
    const std::size_t satir_sonu = kalan.rfind('\n');
    // A last line longer than what was read is no exit line.
    if (satir_sonu == std::string_view::npos && bas > 0) return OncekiBitis::yarim;
    const std::string_view son =
        kalan.substr(satir_sonu == std::string_view::npos ? 0 : satir_sonu + 1);
    if (!kilitsizi_atla || !_kilitsiz_kopya_kaydi_mi(son))
      return _cikis_satiri_mi(son) ? OncekiBitis::olagan : OncekiBitis::yarim;
    if (satir_sonu == std::string_view::npos) return OncekiBitis::yok;
    kalan = kalan.substr(0, satir_sonu);
    if (kalan.ends_with('\r')) kalan.remove_suffix(1);
  }
}

// How the previous run of the log in the folder `dizin` ended. Its last records are in the log
// itself, or, when that is missing or empty (the run ended between a roll-over and its next
// record), in the newest rolled file.
OncekiBitis _onceki_bitis(int dizin, int& hata_no, bool kilitsizi_atla) {
  const std::string ad = _DOSYA;
  const OncekiBitis b = _dosyanin_sonu(dizin, ad, hata_no, kilitsizi_atla);
  if (b != OncekiBitis::yok) return b;
  return _dosyanin_sonu(dizin, ad + ".1", hata_no, kilitsizi_atla);
}

// The judgement of the previous run that gunlugu_kur made and left to onceki_bitisi_bildir.
struct _BekleyenYargi {
  std::mutex kilit;
  std::optional<std::pair<OncekiBitis, int>> yargi;
};
_BekleyenYargi& _bekleyen_yargi() {
  static _BekleyenYargi y;
  return y;
}

// Handles one record. The record is made and masked first, on the caller's thread alone;
// the handler's lock covers only what must not interleave: opening again after a failed
// roll-over, the roll-over decision and the write. `bekleme` bounds the wait for the lock
// (the terminate path must not hang on a stuck writer).
void _isle(const std::string& ad, Seviye s, const std::string& mesaj,
           std::optional<std::chrono::milliseconds> bekleme) {
  auto saat = _saat.load();
  const auto an = saat ? saat() : std::chrono::system_clock::now();
  std::string kayit = cekirdek::zaman::gunluk_zamani(an);
  kayit += ' ';
  kayit += _seviye_adi(s);
  kayit += ' ';
  kayit += ad;
  kayit += ": ";
  kayit += mesaj;
  const std::shared_ptr<const _Kokler> kokler = _kokler().load();
  const std::u32string maskeli = maske::maskele_u32(
      metin::utf8_coz_yedekli(kayit), kokler ? kokler->cozulmus : std::vector<std::u32string>());
  const std::string utf8 = metin::utf8_kodla(maskeli);
  std::string bayt;
  bayt.reserve(utf8.size() + 16);
  for (char c : utf8) {
    if (c == '\n') bayt += '\r';
    bayt += c;
  }
  bayt += "\r\n";

  _Isleyici& h = _isleyici();
  std::unique_lock<std::timed_mutex> kilit(h.kilit, std::defer_lock);
  if (bekleme) {
    if (!kilit.try_lock_for(*bekleme)) return;
  } else {
    kilit.lock();
  }
  if (!h.kurulu) return;
  if (h.fd < 0) {
    h.fd = ozel_dosya::eklemeye_ac(h.dizin, _DOSYA);
    if (h.fd < 0) return;
  }
  struct stat st;
  if (::fstat(h.fd, &st) != 0) return;
  const auto boyut = static_cast<std::size_t>(st.st_size);
  if (boyut > 0 && boyut + maskeli.size() + 1 >= AZAMI_BAYT) {
    // Only a regular file rolls over.
    struct stat yst;
    bool duzenli = ::fstatat(h.dizin, _DOSYA, &yst, 0) != 0 || S_ISREG(yst.st_mode);
    if (duzenli && !_devret(h)) return;
  }
  _hepsini_yaz(h.fd, bayt.data(), bayt.size());
}

void _kaydet(const std::string& ad, Seviye s, const std::string& mesaj,
             std::optional<std::chrono::milliseconds> bekleme = std::nullopt) noexcept {
  if (static_cast<int>(s) < static_cast<int>(Seviye::INFO)) return;
  // A cancellation point inside the write must not unwind through here.
  int eski = 0;
  ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &eski);
  try {
    _isle(ad, s, mesaj, bekleme);
  } catch (...) {
    // The record is lost; the code that logs never learns of it.
  }
  ::pthread_setcancelstate(eski, nullptr);
}

// ---------------------------------------------------------------------------------------
// Frame texts

std::string _tam_ad(const std::exception_ptr& e) {
  std::string ad = kestrova::tam_ad(e);
  if (ad != "?" || !e) return ad;
  // Not a std::exception: the demangled type, its scopes joined by full stops.
  try {
    std::rethrow_exception(e);
  } catch (...) {
    if (const std::type_info* t = abi::__cxa_current_exception_type()) {
      int durum = 0;
      std::unique_ptr<char, void (*)(void*)> acik(
          abi::__cxa_demangle(t->name(), nullptr, nullptr, &durum), std::free);
      std::string s = durum == 0 && acik ? acik.get() : t->name();
      std::string d;
      for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == ':' && i + 1 < s.size() && s[i + 1] == ':') {
          d += '.';
          ++i;
        } else {
          d += s[i];
        }
      }
      return d;
    }
  }
  return "?";
}

std::vector<Cerceve> _hata_cerceveleri(const std::exception_ptr& e) {
  if (!e) return {};
  try {
    std::rethrow_exception(e);
  } catch (const Hata& h) {
    return h.cerceveler();
  } catch (...) {
  }
  return {};
}

// The frames an error passed through on its way to the hook that was handed it: the frames
// it shares with the hook's own stack (the thread's start, the callers of the catching
// function) are left out, the catching function and everything below it stay.
std::vector<Cerceve> _gecilen_cerceveler(const std::exception_ptr& e) {
  if (!e) return {};
  try {
    std::rethrow_exception(e);
  } catch (const Hata& h) {
    std::vector<Cerceve> c = h.cerceveler();
    const boost::stacktrace::stacktrace burada;
    const auto& iz = h.iz();
    std::size_t ortak = 0;
    while (ortak < iz.size() && ortak < burada.size() &&
           iz[iz.size() - 1 - ortak].address() == burada[burada.size() - 1 - ortak].address())
      ++ortak;
    if (ortak < c.size()) c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(ortak));
    return c;
  } catch (...) {
  }
  return {};
}

std::string _iz_metni(const std::exception_ptr& e, const std::vector<Cerceve>& cerceveler) {
  std::string s = _tam_ad(e);
  for (const auto& c : cerceveler) {
    s += "\n  File \"";
    s += c.dosya.empty() ? "?" : c.dosya;
    s += "\", line ";
    s += std::to_string(c.satir);
    s += ", in ";
    s += c.islev.empty() ? "?" : c.islev;
  }
  return s;
}

void _kritik(const std::exception_ptr& e, const std::string* is_parcacigi,
             const std::vector<Cerceve>& cerceveler,
             std::optional<std::chrono::milliseconds> bekleme = std::nullopt) noexcept {
  try {
    std::string mesaj = is_parcacigi ? "unhandled exception in thread " + *is_parcacigi + ": "
                                     : "unhandled exception: ";
    mesaj += _iz_metni(e, cerceveler);
    _kaydet(_log.ad(), Seviye::CRITICAL, mesaj, bekleme);
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------------------
// std::terminate

// The frames of the throw that led to terminate: the stack is still whole here, since
// nothing caught the error; the frames below __cxa_throw are the handler's own.
std::vector<Cerceve> _atis_cerceveleri() {
  boost::stacktrace::stacktrace iz;
  std::size_t bas = 0;
  for (std::size_t i = 0; i < iz.size(); ++i) {
    Dl_info bilgi;
    void* arama = static_cast<char*>(const_cast<void*>(iz[i].address())) - 1;
    if (::dladdr(arama, &bilgi) && bilgi.dli_sname &&
        (std::strcmp(bilgi.dli_sname, "__cxa_throw") == 0 ||
         std::strcmp(bilgi.dli_sname, "__cxa_rethrow") == 0 ||
         std::strcmp(bilgi.dli_sname, "_ZSt17rethrow_exceptionNSt15__exception_ptr13exception_ptrE") == 0))
      bas = i + 1;
  }
  if (bas == 0) return {};
  std::vector<Cerceve> d;
  for (std::size_t i = iz.size(); i > bas; --i) {
    const auto& f = iz[i - 1];
    d.push_back(Cerceve{f.source_file(), static_cast<unsigned>(f.source_line()), f.name()});
  }
  return d;
}

// The folders that hold the user's own data: home, data, documents, the default case root,
// the XDG base folders and the temporary folders.
std::vector<std::string> _kullanici_klasorleri() {
  std::vector<std::string> d;
  auto ekle = [&](std::string (*f)()) {
    try {
      std::string y = f();
      if (!y.empty()) d.push_back(std::move(y));
    } catch (...) {
      // An unknown folder cannot be told apart from the installation: left out.
    }
  };
  ekle(yollar::_ev);
  ekle(yollar::veri_dizini);
  ekle(yollar::_belgeler);
  ekle(yollar::varsayilan_vaka_koku);
  for (const char* ad : {"LOCALAPPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                         "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
    if (const char* v = std::getenv(ad); v && *v) d.emplace_back(v);
  }
  d.emplace_back("/tmp");
  d.emplace_back("/var/tmp");
  return d;
}

}  // namespace

// ---------------------------------------------------------------------------------------

std::string bicimle(std::string_view b, const std::vector<std::string>& degerler) {
  static constexpr std::string_view BAYRAK = "#0- +", UZUNLUK = "hlLqjzt",
                                    DONUSUM = "diouxXeEfFgGcrsa";
  std::string s;
  s.reserve(b.size() + 32);
  std::size_t k = 0;
  for (std::size_t i = 0; i < b.size();) {
    if (b[i] != '%') {
      s += b[i++];
      continue;
    }
    if (i + 1 < b.size() && b[i + 1] == '%') {
      s += '%';
      i += 2;
      continue;
    }
    std::size_t j = i + 1;
    while (j < b.size() && BAYRAK.find(b[j]) != std::string_view::npos) ++j;
    while (j < b.size() && ((b[j] >= '0' && b[j] <= '9') || b[j] == '*')) ++j;
    if (j < b.size() && b[j] == '.') {
      ++j;
      while (j < b.size() && b[j] >= '0' && b[j] <= '9') ++j;
    }
    while (j < b.size() && UZUNLUK.find(b[j]) != std::string_view::npos) ++j;
    if (j < b.size() && DONUSUM.find(b[j]) != std::string_view::npos) {
      if (k < degerler.size())
        s += degerler[k++];
      else
        s.append(b.substr(i, j + 1 - i));
      i = j + 1;
    } else {
      s += '%';
      ++i;
    }
  }
  return s;
}

void _ic::saat_ayarla(SaatIslevi saat) noexcept { _saat.store(saat); }

void Gunlukcu::kaydet(Seviye s, std::string mesaj) const noexcept { _kaydet(_ad, s, mesaj); }

std::vector<std::string> _guvenli_kokler() {
  const std::shared_ptr<const _Kokler> kokler = _kokler().load();
  return kokler ? kokler->metin : std::vector<std::string>();
}

void _yargiyi_yaz(OncekiBitis onceki, int okuma_hatasi) {
  if (onceki == OncekiBitis::yarim) {
    _log.warning("previous run ended abnormally");
  } else if (onceki == OncekiBitis::okunamadi) {
    _log.warning("previous run's end not known: log not readable (errno=%d)", okuma_hatasi);
  }
}

std::string gunlugu_kur(const std::string& dizin, const std::string& kurulum,
                        bool kilitten_sonra_yargila) {
  // The log and the data folder above it describe the user's cases: only the user may read
  // them, and only the user may change what is in them. The folder is used through the
  // descriptor that was checked.
  return gunlugu_kur(ozel_dosya::klasor_ac(dizin, {true, true, ozel_dosya::Son::ozel}), dizin,
                     kurulum, kilitten_sonra_yargila);
}

std::string gunlugu_kur(int klasor, const std::string& dizin, const std::string& kurulum,
                        bool kilitten_sonra_yargila) {
  const std::string yol = (std::filesystem::path(dizin) / _DOSYA).string();
  // Looked at before this run adds anything.
  int okuma_hatasi = 0;
  const OncekiBitis onceki = _onceki_bitis(klasor, okuma_hatasi, kilitten_sonra_yargila);
  const int fd = ozel_dosya::eklemeye_ac(klasor, _DOSYA);
  if (fd < 0) {
    const int e = errno;
    ::close(klasor);
    sistem_hatasi_at(e, "cannot open the log file");
  }
  // Worked out before the first record needs them.
  try {
    auto kokler = std::make_shared<_Kokler>();
    kokler->metin = maske::guvenli_kokler_bul(kurulum, _kullanici_klasorleri());
    for (const auto& k : kokler->metin) kokler->cozulmus.push_back(metin::utf8_coz_yedekli(k));
    _kokler().store(std::move(kokler));
  } catch (...) {
    ::close(fd);
    ::close(klasor);
    throw;
  }
  {
    _Isleyici& h = _isleyici();
    std::lock_guard<std::timed_mutex> kilit(h.kilit);
    if (h.fd >= 0) ::close(h.fd);
    if (h.dizin >= 0) ::close(h.dizin);
    h.fd = fd;
    h.dizin = klasor;
    h.yol = yol;
    h.kurulu = true;
  }
  {
    _BekleyenYargi& b = _bekleyen_yargi();
    std::lock_guard kilit(b.kilit);
    b.yargi.reset();
    if (kilitten_sonra_yargila) {
      b.yargi.emplace(onceki, okuma_hatasi);
      return yol;
    }
  }
  _yargiyi_yaz(onceki, okuma_hatasi);
  return yol;
}

void onceki_bitisi_bildir() {
  std::optional<std::pair<OncekiBitis, int>> yargi;
  {
    _BekleyenYargi& b = _bekleyen_yargi();
    std::lock_guard kilit(b.kilit);
    yargi = std::exchange(b.yargi, std::nullopt);
  }
  if (yargi) _yargiyi_yaz(yargi->first, yargi->second);
}

void gunlugu_kapat() noexcept {
  _Isleyici& h = _isleyici();
  std::lock_guard<std::timed_mutex> kilit(h.kilit);
  if (h.fd >= 0) ::close(h.fd);
  if (h.dizin >= 0) ::close(h.dizin);
  h.fd = -1;
  h.dizin = -1;
  h.kurulu = false;
}

std::string _iz(const std::exception_ptr& e) { return _iz_metni(e, _hata_cerceveleri(e)); }

void is_parcacigi_hatasi(const std::exception_ptr& e, std::string_view ad) noexcept {
  if (!e) return;
  try {
    const std::string isim = ad.empty() ? std::string("?") : std::string(ad);
    _kritik(e, &isim, _gecilen_cerceveler(e));
  } catch (...) {
  }
}

void ana_hata(const std::exception_ptr& e) noexcept {
  if (!e) return;
  try {
    _kritik(e, nullptr, _gecilen_cerceveler(e));
  } catch (...) {
  }
}

void sonlandirma_kaydi(const std::exception_ptr& e, std::chrono::milliseconds bekleme) noexcept {
  if (!e) return;
  try {
    std::vector<Cerceve> c = _hata_cerceveleri(e);
    bool hata_mi = false;
    try {
      std::rethrow_exception(e);
    } catch (const Hata&) {
      hata_mi = true;
    } catch (...) {
    }
    if (!hata_mi) c = _atis_cerceveleri();
    if (::gettid() == ::getpid()) {  // the main thread
      _kritik(e, nullptr, c, bekleme);
    } else {
      char ad[64] = {};
      ::pthread_getname_np(::pthread_self(), ad, sizeof ad);
      std::string isim = ad[0] ? ad : "?";
      _kritik(e, &isim, c, bekleme);
    }
  } catch (...) {
  }
}

void cikis(std::string_view sebep) {
  bool bilinen = false;
  for (auto s : CIKIS_SEBEPLERI) bilinen = bilinen || s == sebep;
  if (!bilinen) throw GecersizDeger(std::string(sebep));
  _log.info("cikis sebep=%s", sebep);
}

}  // namespace kestrova::gunluk
