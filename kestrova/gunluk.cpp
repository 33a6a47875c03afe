#include "kestrova/gunluk.hpp"

#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/cekirdek/zaman.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/sistem/derleme.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/yollar.hpp"

#include <boost/stacktrace/safe_dump_to.hpp>
#include <boost/stacktrace/stacktrace.hpp>

#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <ucontext.h>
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

namespace kestrova::gunluk {

namespace metin = kestrova::cekirdek::metin;

namespace {

const Gunlukcu _log("kestrova.gunluk");

// ---------------------------------------------------------------------------------------
// Masking

bool _ascii_harf(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

char32_t _ascii_kucuk(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }

// What a word boundary looks at: Unicode letters and digits, and the underscore.
bool _kelime(char32_t c) { return c == U'_' || metin::harf_veya_rakam_mi(c); }

bool _sema_karakteri(char32_t c) {
  return _ascii_harf(c) || (c >= U'0' && c <= U'9') || c == U'+' || c == U'.' || c == U'-';
}

// The rest of a URL runs up to white space, a quote or an angle bracket.
bool _url_biter(char32_t c) {
  return metin::bosluk_mu(c) || c == U'\'' || c == U'"' || c == U'<' || c == U'>';
}

// Whether `s` holds `onek` at `i`, ASCII letters compared without regard to case.
bool _onek(const std::u32string& s, std::size_t i, std::u32string_view onek) {
  if (s.size() - i < onek.size()) return false;
  for (std::size_t k = 0; k < onek.size(); ++k)
    if (_ascii_kucuk(s[i + k]) != onek[k]) return false;
  return true;
}

// Length of the URL that starts at `i`, or 0: a scheme of 2 to 16 characters and "://", or
// one of the schemes that carry their content without "//".
std::size_t _url_boyu(const std::u32string& s, std::size_t i) {
  const std::size_t n = s.size();
  if (!_ascii_harf(s[i]) || (i > 0 && _kelime(s[i - 1]))) return 0;
  std::size_t j = i + 1;
  while (j < n && j - i - 1 < 16 && _sema_karakteri(s[j])) ++j;
  const std::size_t sema = j - i - 1;
  std::size_t k = 0;
  if (sema >= 1 && sema <= 15 && j + 3 <= n && s[j] == U':' && s[j + 1] == U'/' &&
      s[j + 2] == U'/') {
    k = j + 3;
  } else {
    for (std::u32string_view yalin : {U"data:", U"mailto:", U"javascript:"}) {
      if (_onek(s, i, yalin)) {
        k = i + yalin.size();
        break;
      }
    }
    if (!k) return 0;
  }
  const std::size_t bas = k;
  // data: and javascript: carry markup and script, blanks and quotes among them: they run
  // to the end of the line or a double quote, so that nothing of their content is left.
  const bool icerik = _ascii_kucuk(s[i]) == U'd' || _ascii_kucuk(s[i]) == U'j';
  const bool yalin = s[k - 1] == U':';
  if (k >= n || _url_biter(s[k])) return 0;
  if (yalin && icerik) {
    while (k < n && s[k] != U'\r' && s[k] != U'\n' && s[k] != U'"') ++k;
  } else {
    while (k < n && !_url_biter(s[k])) ++k;
  }
  return k > bas ? k - i : 0;
}

std::u32string _urlleri_maskele(const std::u32string& s) {
  std::u32string d;
  d.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t n = _url_boyu(s, i)) {
      d += U"<url>";
      i += n;
    } else {
      d += s[i++];
    }
  }
  return d;
}

// A mask's own mark ("<url>", "<yol>") at `i`.
bool _isaret(const std::u32string& s, std::size_t i) {
  return s[i] == U'<' && (s.compare(i, 5, U"<url>") == 0 || s.compare(i, 5, U"<yol>") == 0);
}

// What ends every path: a double quote, a line end, a vertical bar, or a mask's mark.
bool _yol_biter(const std::u32string& s, std::size_t i) {
  const char32_t c = s[i];
  return c == U'"' || c == U'\r' || c == U'\n' || c == U'|' || (c == U'<' && _isaret(s, i));
}

// Whether the character before a "/" (or "~", "$HOME", "%2F") lets a path begin there:
// anything but a letter, a digit or one of "_.-+/", so that "a/b", "1/2" and "and/or" stay.
bool _posix_oncesi(const std::u32string& s, std::size_t i) {
  if (i == 0) return true;
  const char32_t c = s[i - 1];
  return !(_kelime(c) || c == U'.' || c == U'-' || c == U'+' || c == U'/');
}

constexpr std::size_t _UNC_BASI = 2;

// Length of the opening of a path at `i`, or 0: "C:\", "\\", "C:/", a POSIX "/", "~/",
// "$HOME/", "${HOME}/", and the percent-encoded "%2F" and "C%3A%5C".
std::size_t _yol_basi(const std::u32string& s, std::size_t i) {
  const std::size_t n = s.size();
  const char32_t c = s[i];
  std::size_t bas = 0;
  if (_ascii_harf(c) && i + 2 < n && s[i + 1] == U':') {
    if (s[i + 2] == U'\\') return 3;
    // A forward-slash drive needs a word boundary, so that "failed:/x" is not drive "d:/".
    if (s[i + 2] == U'/' && (i == 0 || !_kelime(s[i - 1]))) return 3;
  }
  if (c == U'\\') return i + 1 < n && s[i + 1] == U'\\' ? _UNC_BASI : 0;
  if (c == U'/') {
    bas = 1;
  } else if (c == U'~' || c == U'$' || c == U'%') {
    if (!_posix_oncesi(s, i)) return 0;
    if (_onek(s, i, U"~/")) bas = 2;
    else if (_onek(s, i, U"$home/")) bas = 6;
    else if (_onek(s, i, U"${home}/")) bas = 8;
    else if (_onek(s, i, U"%2f") || _onek(s, i, U"%5c%5c")) bas = 3;
    else return 0;
    return i + bas < n && !metin::bosluk_mu(s[i + bas]) && !_yol_biter(s, i + bas) ? bas : 0;
  } else if (_ascii_harf(c) && (i == 0 || !_kelime(s[i - 1])) &&
             (_onek(s, i + 1, U"%3a%5c") || _onek(s, i + 1, U"%3a%2f"))) {
    return 7;
  } else {
    return 0;
  }
  // A "/" opens a path after a boundary and before a character of the path.
  if (!_posix_oncesi(s, i) || i + 1 >= n || metin::bosluk_mu(s[i + 1]) || _yol_biter(s, i + 1))
    return 0;
  return bas;
}

// A path text in the form the mask compares: lower-cased, separators ("/" or "\\", a run of
// them counting as one, so that doubled backslashes compare like single ones) written "\\",
// and "." and ".." segments resolved, never above the path's start: "/opt/tessavane/../../home"
// is judged as "\\home". Two separators at the start keep a UNC path apart.
std::u32string _karsilastirma_bicimi(std::u32string_view yol) {
  const std::u32string kucuk = metin::utf8_coz(metin::kucuk_harf(metin::utf8_kodla(yol)));
  auto ayrac = [](char32_t c) { return c == U'\\' || c == U'/'; };
  const std::size_t n = kucuk.size();
  std::size_t i = 0;
  std::u32string bas;
  if (n >= 2 && ayrac(kucuk[0]) && ayrac(kucuk[1])) bas = U"\\";
  std::vector<std::u32string_view> parcalar;
  const std::u32string_view v(kucuk);
  bool ilk = !(n > 0 && ayrac(kucuk[0]));  // a drive or a relative start stays in place
  while (i < n) {
    while (i < n && ayrac(kucuk[i])) ++i;
    const std::size_t j = i;
    while (i < n && !ayrac(kucuk[i])) ++i;
    if (i == j) break;
    const std::u32string_view p = v.substr(j, i - j);
    if (ilk) {
      bas += p;
      ilk = false;
    } else if (p == U"..") {
      if (!parcalar.empty()) parcalar.pop_back();
    } else if (p != U".") {
      parcalar.push_back(p);
    }
  }
  std::u32string d = bas;
  for (const auto& p : parcalar) {
    d += U'\\';
    d += p;
  }
  if (d.empty() && n > 0) d = U"\\";
  return d;
}

// Whether a matched path lies under one of the safe roots: its comparison form equals a
// root or continues it with a separator.
bool _guvenli_mi(std::u32string_view yol, const std::vector<std::u32string>& kokler) {
  if (kokler.empty()) return false;
  const std::u32string normal = _karsilastirma_bicimi(yol);
  for (const auto& kok : kokler) {
    if (kok.empty() || normal.compare(0, kok.size(), kok) != 0) continue;
    if (normal.size() == kok.size() || kok.back() == U'\\' || normal[kok.size()] == U'\\')
      return true;
  }
  return false;
}

// One pass over the text. Where each path ends is known ahead from two tables built
// backwards, so every character is looked at a bounded number of times, however many paths
// a line holds.
std::u32string _yollari_maskele(const std::u32string& s,
                                const std::vector<std::u32string>& kokler) {
  const std::size_t n = s.size();
  // For every i: the next end of a path at or after i, and the last closing apostrophe (one
  // not followed by a letter or digit) between i and that end. A path that opened after an
  // apostrophe ends there: the last one, so that an apostrophe inside the path (O'Brien' s)
  // cannot leave the rest of the name readable.
  constexpr std::uint32_t YOK = ~std::uint32_t{0};
  std::vector<std::uint32_t> bitis(n + 1), tirnak(n + 1);
  bitis[n] = static_cast<std::uint32_t>(n);
  tirnak[n] = YOK;
  for (std::size_t i = n; i-- > 0;) {
    const bool son = _yol_biter(s, i);
    bitis[i] = son ? static_cast<std::uint32_t>(i) : bitis[i + 1];
    if (son) {
      tirnak[i] = YOK;
    } else if (tirnak[i + 1] != YOK) {
      tirnak[i] = tirnak[i + 1];
    } else {
      tirnak[i] = s[i] == U'\'' && (i + 1 == n || !_kelime(s[i + 1]))
                      ? static_cast<std::uint32_t>(i)
                      : YOK;
    }
  }
  std::u32string d;
  d.reserve(n);
  for (std::size_t i = 0; i < n;) {
    const std::size_t bas = _yol_basi(s, i);
    if (!bas) {
      d += s[i++];
      continue;
    }
    std::size_t son = bitis[i + bas];
    if (i > 0 && s[i - 1] == U'\'' && tirnak[i + bas] != YOK) son = tirnak[i + bas];
    // A path under a safe root stays as it is, but only up to the next path that opens on
    // the same line: that one is judged on its own. Inside a path written with doubled
    // backslashes every pair looks like a UNC opening, so that one counts only after
    // white space.
    std::size_t k = i + bas;
    for (; k < son; ++k) {
      const std::size_t sonraki = _yol_basi(s, k);
      if (sonraki && (sonraki != _UNC_BASI || metin::bosluk_mu(s[k - 1]))) break;
    }
    if (_guvenli_mi(std::u32string_view(s).substr(i, k - i), kokler)) {
      d.append(s, i, k - i);
      i = k;
    } else {
      d += U"<yol>";
      i = son;
    }
  }
  return d;
}

std::u32string _maskele_u32(const std::u32string& s, const std::vector<std::u32string>& kokler) {
  return _yollari_maskele(_urlleri_maskele(s), kokler);
}

std::vector<std::u32string> _u32_kokler(const std::vector<std::string>& kokler) {
  std::vector<std::u32string> d;
  for (const auto& k : kokler) d.push_back(metin::utf8_coz_yedekli(k));
  return d;
}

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

struct _Isleyici {
  std::timed_mutex kilit;
  bool kurulu = false;
  std::string yol;  // ".../uygulama.log"
  int fd = -1;      // -1 after a failed roll-over until the next record opens it again
};

_Isleyici& _isleyici() {
  static _Isleyici* i = new _Isleyici;  // lives until the very end, for late records
  return *i;
}

// Opens a log or crash file for appending, created readable by the user alone when missing.
// Never through a link (a dangling one would create its target), never waiting on a FIFO, and
// only a regular file is kept (EINVAL otherwise). -1 with errno set on failure.
int _ekleme_ac(const std::string& yol) {
  const int bayrak = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const int fd = ::open(yol.c_str(), bayrak, 0600);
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

bool _var_mi(const std::string& yol) {
  struct stat st;
  return ::lstat(yol.c_str(), &st) == 0;
}

// Renames the rolled files one step down and starts a new file. False when a step failed:
// the handler is then left without an open file.
bool _devret(_Isleyici& h) {
  ::close(h.fd);
  h.fd = -1;
  auto ad = [&](int n) { return h.yol + "." + std::to_string(n); };
  for (int n = YEDEK_SAYISI - 1; n >= 1; --n) {
    if (!_var_mi(ad(n))) continue;
    if (_var_mi(ad(n + 1)) && ::unlink(ad(n + 1).c_str()) != 0) return false;
    if (::rename(ad(n).c_str(), ad(n + 1).c_str()) != 0) return false;
  }
  if (_var_mi(ad(1)) && ::unlink(ad(1).c_str()) != 0) return false;
  if (_var_mi(h.yol) && ::rename(h.yol.c_str(), ad(1).c_str()) != 0) return false;
  h.fd = _ekleme_ac(h.yol);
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

enum class OncekiBitis { yok, olagan, yarim, okunamadi };

// How the run that wrote the log file `yol` last ended, by the file's last record: `yok` when
// the file is missing or empty, `olagan` when that record is the exit line, `yarim` when it is
// another record or a record cut off, `okunamadi` when the file cannot be read. Only the last
// KUYRUK bytes are read, without following a link or waiting on a FIFO.
OncekiBitis _dosyanin_sonu(const std::string& yol, int& hata_no) {
  const int fd = ::open(yol.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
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
  const std::size_t satir_sonu = kuyruk.rfind('\n');
  // A last line longer than what was read is no exit line.
  if (satir_sonu == std::string::npos && bas > 0) return OncekiBitis::yarim;
  const std::string_view son =
      std::string_view(kuyruk).substr(satir_sonu == std::string::npos ? 0 : satir_sonu + 1);
  return _cikis_satiri_mi(son) ? OncekiBitis::olagan : OncekiBitis::yarim;
}

// How the previous run of the log at `yol` ended. Its last records are in the log itself, or,
// when that is missing or empty (the run ended between a roll-over and its next record), in
// the newest rolled file.
OncekiBitis _onceki_bitis(const std::string& yol, int& hata_no) {
  const OncekiBitis b = _dosyanin_sonu(yol, hata_no);
  if (b != OncekiBitis::yok) return b;
  return _dosyanin_sonu(yol + ".1", hata_no);
}

// The safe roots in the form the mask uses, worked out once.
const std::vector<std::u32string>& _kayit_kokleri() {
  static const std::vector<std::u32string> k = _u32_kokler(_guvenli_kokler());
  return k;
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
  const std::u32string maskeli = _maskele_u32(metin::utf8_coz_yedekli(kayit), _kayit_kokleri());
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
    h.fd = _ekleme_ac(h.yol);
    if (h.fd < 0) return;
  }
  struct stat st;
  if (::fstat(h.fd, &st) != 0) return;
  const auto boyut = static_cast<std::size_t>(st.st_size);
  if (boyut > 0 && boyut + maskeli.size() + 1 >= AZAMI_BAYT) {
    // Only a regular file rolls over.
    struct stat yst;
    bool duzenli = ::stat(h.yol.c_str(), &yst) != 0 || S_ISREG(yst.st_mode);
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
// The crash file. Everything the signal handlers call is async-signal-safe: write(2),
// atomics, the unwinder behind Boost.Stacktrace's safe_dump_to, dladdr (also what glibc's
// backtrace_symbols_fd relies on), tgkill, getdents64, nanosleep.

std::atomic<int> _cokme_fd{-1};
std::atomic<int> _raporlayan{0};               // the thread writing the report
std::atomic<long> _istek{0};                   // tid * 4 + state of one stack request
std::atomic<const char*> _ek_not{nullptr};     // why an abort came, when we know it
std::atomic<bool> _kurulu_sinyaller{false};
struct sigaction _eski_eylemler[32];
constexpr int _OLUMCUL[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr long _ISTENDI = 1, _YAZIYOR = 2, _BITTI = 3;
constexpr std::size_t _AZAMI_CERCEVE = 128;

int _yigin_sinyali() { return SIGRTMIN + 3; }

// A small buffered writer for the handlers.
class _Yazici {
 public:
  explicit _Yazici(int fd) : _fd(fd) {}
  ~_Yazici() { bosalt(); }
  _Yazici& operator<<(const char* s) {
    while (*s) koy(*s++);
    return *this;
  }
  _Yazici& sayi(unsigned long v, unsigned taban = 10, int en_az = 1) {
    char t[32];
    int n = 0;
    do {
      t[n++] = "0123456789abcdef"[v % taban];
      v /= taban;
    } while (v && n < 32);
    while (n < en_az && n < 32) t[n++] = '0';
    while (n) koy(t[--n]);
    return *this;
  }
  _Yazici& onaltilik(unsigned long v, int en_az = 1) {
    *this << "0x";
    return sayi(v, 16, en_az);
  }
  void bosalt() {
    std::size_t i = 0;
    while (i < _n) {
      ssize_t w = ::write(_fd, _t + i, _n - i);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      i += static_cast<std::size_t>(w);
    }
    _n = 0;
  }

 private:
  void koy(char c) {
    if (_n == sizeof _t) bosalt();
    _t[_n++] = c;
  }
  int _fd;
  char _t[512];
  std::size_t _n = 0;
};

const char* _sinyal_adi(int s) {
  switch (s) {
    case SIGSEGV: return "Segmentation fault (SIGSEGV)";
    case SIGBUS: return "Bus error (SIGBUS)";
    case SIGILL: return "Illegal instruction (SIGILL)";
    case SIGFPE: return "Floating-point exception (SIGFPE)";
    case SIGABRT: return "Aborted (SIGABRT)";
  }
  return "Fatal signal";
}

unsigned long _kesilen_adres(void* baglam) {
  if (!baglam) return 0;
  auto* uc = static_cast<ucontext_t*>(baglam);
#if defined(__x86_64__)
  return static_cast<unsigned long>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<unsigned long>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

// Writes the calling thread's stack, most recent call first, starting at the frame the
// signal interrupted (the handler's own frames left out).
void _yigin_yaz(_Yazici& y, void* baglam) {
  void* cerceveler[_AZAMI_CERCEVE + 1];
  std::size_t n = boost::stacktrace::safe_dump_to(0, cerceveler, sizeof cerceveler);
  if (n > 0) --n;  // the closing null frame
  std::size_t bas = 0;
  if (const unsigned long pc = _kesilen_adres(baglam)) {
    for (std::size_t i = 0; i < n; ++i)
      if (reinterpret_cast<unsigned long>(cerceveler[i]) == pc) {
        bas = i;
        break;
      }
  }
  for (std::size_t i = bas; i < n; ++i) {
    const auto adres = reinterpret_cast<unsigned long>(cerceveler[i]);
    y << "  #";
    y.sayi(i - bas) << " ";
    y.onaltilik(adres, 16);
    // A return address may lie just past the end of its function (a call that never
    // returns); look up the byte before it.
    Dl_info bilgi;
    void* arama = i == bas ? cerceveler[i] : static_cast<char*>(cerceveler[i]) - 1;
    if (::dladdr(arama, &bilgi) && bilgi.dli_fname) {
      if (bilgi.dli_sname) {
        y << " in " << bilgi.dli_sname << "+";
        y.onaltilik(adres - reinterpret_cast<unsigned long>(bilgi.dli_saddr));
      }
      y << " (" << bilgi.dli_fname << "+";
      y.onaltilik(adres - reinterpret_cast<unsigned long>(bilgi.dli_fbase)) << ")";
    }
    y << "\n";
  }
}

void _uyu_ms(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// Asks one other thread to write its own stack and waits for it.
void _is_parcacigini_dok(int fd, pid_t tid) {
  const long istek = static_cast<long>(tid) * 4;
  _istek.store(istek + _ISTENDI);
  if (::syscall(SYS_tgkill, ::getpid(), tid, _yigin_sinyali()) != 0) {
    _istek.store(0);
    return;
  }
  for (int i = 0; i < 1000 && _istek.load() == istek + _ISTENDI; ++i) _uyu_ms(1);
  long beklenen = istek + _ISTENDI;
  if (_istek.compare_exchange_strong(beklenen, 0)) {
    _Yazici y(fd);
    y << "Thread ";
    y.sayi(static_cast<unsigned long>(tid)) << ": no answer (signals blocked)\n\n";
    return;
  }
  // It is writing: let it finish.
  for (int i = 0; i < 5000 && _istek.load() != istek + _BITTI; ++i) _uyu_ms(1);
  _istek.store(0);
}

void _diger_is_parcaciklari(int fd, pid_t kendi) {
  int d = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return;
  alignas(8) char tampon[2048];
  for (;;) {
    long n = ::syscall(SYS_getdents64, d, tampon, sizeof tampon);
    if (n <= 0) break;
    for (long o = 0; o < n;) {
      auto* g = reinterpret_cast<struct dirent64*>(tampon + o);
      o += g->d_reclen;
      pid_t tid = 0;
      const char* p = g->d_name;
      if (*p < '0' || *p > '9') continue;
      for (; *p >= '0' && *p <= '9'; ++p) tid = tid * 10 + (*p - '0');
      if (tid != kendi) _is_parcacigini_dok(fd, tid);
    }
  }
  ::close(d);
}

void _zaman_yaz(_Yazici& y) {
  timespec t{};
  ::clock_gettime(CLOCK_REALTIME, &t);
  long long gun = t.tv_sec / 86400, sn = t.tv_sec % 86400;
  // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
  gun += 719468;
  const long long era = (gun >= 0 ? gun : gun - 146096) / 146097;
  const long long doe = gun - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  const long long yil = yoe + era * 400 + (m <= 2);
  y.sayi(static_cast<unsigned long>(yil), 10, 4) << "-";
  y.sayi(static_cast<unsigned long>(m), 10, 2) << "-";
  y.sayi(static_cast<unsigned long>(d), 10, 2) << " ";
  y.sayi(static_cast<unsigned long>(sn / 3600), 10, 2) << ":";
  y.sayi(static_cast<unsigned long>(sn / 60 % 60), 10, 2) << ":";
  y.sayi(static_cast<unsigned long>(sn % 60), 10, 2) << " UTC";
}

// Hands the signal to whatever handled it before us, which ends the process as it would
// have without us.
void _eskiye_birak(int sinyal) {
  ::sigaction(sinyal, &_eski_eylemler[sinyal], nullptr);
  ::raise(sinyal);  // blocked while we run: delivered when the handler returns
}

void _olumcul_sinyal(int sinyal, siginfo_t* bilgi, void* baglam) {
  const int eski_errno = errno;
  const pid_t kendi = ::gettid();
  int beklenen = 0;
  if (!_raporlayan.compare_exchange_strong(beklenen, kendi)) {
    if (beklenen == kendi) {  // a fault while writing our own report
      _eskiye_birak(sinyal);
      return;
    }
    // Another thread is writing the report and will end the process; meanwhile this
    // thread still answers its stack request.
    for (;;) _uyu_ms(1000);
  }
  const int fd = _cokme_fd.load();
  if (fd >= 0) {
    {
      _Yazici y(fd);
      y << "=== ";
      _zaman_yaz(y);
      y << ", process ";
      y.sayi(static_cast<unsigned long>(::getpid())) << " ===\n";
      y << "Fatal fault: " << _sinyal_adi(sinyal);
      if ((sinyal == SIGSEGV || sinyal == SIGBUS) && bilgi) {
        y << " at address ";
        y.onaltilik(reinterpret_cast<unsigned long>(bilgi->si_addr));
      }
      if (sinyal == SIGABRT)
        if (const char* ek = _ek_not.load()) y << " " << ek;
      y << "\n\nCurrent thread ";
      y.sayi(static_cast<unsigned long>(kendi)) << " (most recent call first):\n";
      _yigin_yaz(y, baglam);
      y << "\n";
    }
    _diger_is_parcaciklari(fd, kendi);
  }
  errno = eski_errno;
  _eskiye_birak(sinyal);
}

void _yigin_istegi(int, siginfo_t*, void* baglam) {
  const int eski_errno = errno;
  const long istek = static_cast<long>(::gettid()) * 4;
  long beklenen = istek + _ISTENDI;
  if (_istek.compare_exchange_strong(beklenen, istek + _YAZIYOR)) {
    const int fd = _cokme_fd.load();
    if (fd >= 0) {
      _Yazici y(fd);
      y << "Thread ";
      y.sayi(static_cast<unsigned long>(::gettid())) << " (most recent call first):\n";
      _yigin_yaz(y, baglam);
      y << "\n";
    }
    _istek.store(istek + _BITTI);
  }
  errno = eski_errno;
}

void _sinyalleri_kur() {
  if (_kurulu_sinyaller.exchange(true)) return;
  // Load what the unwinder and dladdr need now, outside any signal handler.
  void* on[8];
  boost::stacktrace::safe_dump_to(0, on, sizeof on);
  Dl_info bilgi;
  ::dladdr(reinterpret_cast<void*>(&_sinyalleri_kur), &bilgi);

  struct sigaction e {};
  e.sa_sigaction = _olumcul_sinyal;
  e.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&e.sa_mask);
  for (int s : _OLUMCUL) ::sigaction(s, &e, &_eski_eylemler[s]);

  struct sigaction d {};
  d.sa_sigaction = _yigin_istegi;
  d.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&d.sa_mask);
  ::sigaction(_yigin_sinyali(), &d, nullptr);
}

// The alternate signal stack of one thread, released when the thread ends.
struct _SinyalYigini {
  void* bellek = nullptr;
  std::size_t boyut = 0;
  ~_SinyalYigini() {
    if (!bellek) return;
    stack_t kapali{};
    kapali.ss_flags = SS_DISABLE;
    ::sigaltstack(&kapali, nullptr);
    ::munmap(bellek, boyut);
  }
};

thread_local _SinyalYigini _sinyal_yigini;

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

[[noreturn]] void _sonlandir() noexcept {
  static std::atomic<bool> bir_kez{false};
  if (!bir_kez.exchange(true)) {
    try {
      if (std::exception_ptr e = std::current_exception()) {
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
          _kritik(e, nullptr, c, std::chrono::seconds(2));
        } else {
          char ad[64] = {};
          ::pthread_getname_np(::pthread_self(), ad, sizeof ad);
          std::string isim = ad[0] ? ad : "?";
          _kritik(e, &isim, c, std::chrono::seconds(2));
        }
        _ek_not.store("after std::terminate (an error nothing caught)");
      } else {
        _ek_not.store("after std::terminate");
      }
    } catch (...) {
    }
  }
  std::abort();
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

std::string _normal_bicim(std::string_view yol) {
  std::u32string d = metin::utf8_coz_yedekli(yol);
  for (auto& c : d)
    if (c == U'/') c = U'\\';
  return metin::kucuk_harf(metin::utf8_kodla(d));
}

namespace {

// Whether normalised path `a` is `b` or lies inside it.
bool _icinde(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.back() == '\\') a.remove_suffix(1);
  while (b.size() > 1 && b.back() == '\\') b.remove_suffix(1);
  return a == b || (a.size() > b.size() && a.starts_with(b) && (b == "\\" || a[b.size()] == '\\'));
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

std::vector<std::string> _guvenli_kokler_bul(const std::string& kurulum,
                                             const std::vector<std::string>& kullanici) {
  if (kurulum.empty()) return {};
  std::string kok = _normal_bicim(std::filesystem::path(kurulum).lexically_normal().string());
  while (kok.size() > 1 && kok.back() == '\\') kok.pop_back();
  for (const auto& k : kullanici) {
    if (k.empty()) continue;
    const std::string u = _normal_bicim(std::filesystem::path(k).lexically_normal().string());
    if (_icinde(kok, u) || _icinde(u, kok)) return {};
  }
  return {kok};
}

std::vector<std::string> _guvenli_kokler() {
  static const std::vector<std::string> kokler = [] {
    try {
      const auto klasor = std::filesystem::path(sistem::derleme::exe_yolu()).parent_path();
      return _guvenli_kokler_bul(klasor.string(), _kullanici_klasorleri());
    } catch (...) {
      // No known installation folder: every path is masked.
    }
    return std::vector<std::string>();
  }();
  return kokler;
}

std::string maskele(std::string_view metin) { return maskele(metin, _guvenli_kokler()); }

std::string maskele(std::string_view m, const std::vector<std::string>& guvenli) {
  try {
    return metin::utf8_kodla(_maskele_u32(metin::utf8_coz_yedekli(m), _u32_kokler(guvenli)));
  } catch (...) {
    // Only memory can run out here; an empty text shows nothing it should not.
    return std::string();
  }
}

std::string gunlugu_kur(const std::string& dizin) {
  // The log and the data folder above it describe the user's cases: only the user may read
  // them.
  sistem::dosya::klasorleri_olustur(dizin, 0700);
  const std::string yol = (std::filesystem::path(dizin) / "uygulama.log").string();
  // Looked at before this run adds anything.
  int okuma_hatasi = 0;
  const OncekiBitis onceki = _onceki_bitis(yol, okuma_hatasi);
  const int fd = _ekleme_ac(yol);
  if (fd < 0) errno_hatasi_at("cannot open the log file");
  _kayit_kokleri();  // worked out before the first record needs them
  {
    _Isleyici& h = _isleyici();
    std::lock_guard<std::timed_mutex> kilit(h.kilit);
    if (h.fd >= 0) ::close(h.fd);
    h.fd = fd;
    h.yol = yol;
    h.kurulu = true;
  }
  if (onceki == OncekiBitis::yarim) {
    _log.warning("previous run ended abnormally");
  } else if (onceki == OncekiBitis::okunamadi) {
    _log.warning("previous run's end not known: log not readable (errno=%d)", okuma_hatasi);
  }
  return yol;
}

void gunlugu_kapat() noexcept {
  _Isleyici& h = _isleyici();
  std::lock_guard<std::timed_mutex> kilit(h.kilit);
  if (h.fd >= 0) ::close(h.fd);
  h.fd = -1;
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

void cikis(std::string_view sebep) {
  bool bilinen = false;
  for (auto s : CIKIS_SEBEPLERI) bilinen = bilinen || s == sebep;
  if (!bilinen) throw GecersizDeger(std::string(sebep));
  _log.info("cikis sebep=%s", sebep);
}

void sinyal_yigini_kur() noexcept {
  if (_sinyal_yigini.bellek) return;
  const std::size_t sayfa = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t boyut = 64 * 1024 + sayfa;
  void* m = ::mmap(nullptr, boyut, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return;
  ::mprotect(m, sayfa, PROT_NONE);  // a guard page below the stack
  stack_t y{};
  y.ss_sp = static_cast<char*>(m) + sayfa;
  y.ss_size = boyut - sayfa;
  if (::sigaltstack(&y, nullptr) != 0) {
    ::munmap(m, boyut);
    return;
  }
  _sinyal_yigini.bellek = m;
  _sinyal_yigini.boyut = boyut;
}

std::string kancalari_kur(const std::string& dizin) {
  std::set_terminate(_sonlandir);
  const std::string yol = (std::filesystem::path(dizin) / "cokme.log").string();
  const int fd = _ekleme_ac(yol);
  if (fd < 0) errno_hatasi_at("cannot open the crash file");
  // Set once; an earlier file stays open, since a handler may be writing to it.
  _cokme_fd.store(fd);
  sinyal_yigini_kur();
  _sinyalleri_kur();
  return yol;
}

}  // namespace kestrova::gunluk
