#include "kestrova/sistem/paket.hpp"

#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/sistem/tanitici.hpp"

#include <openssl/evp.h>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

// The SHA-256 algorithm, fetched from the provider once: an implicit fetch at every start
// of a digest costs more than hashing a small file.
const EVP_MD* _sha256_algoritmasi() {
  static const std::unique_ptr<EVP_MD, void (*)(EVP_MD*)> md(EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                                              EVP_MD_free);
  if (!md) throw Hata("SHA-256 not available");
  return md.get();
}

// SHA-256 over a stream of pieces; bas() starts a new digest on the same context.
class Sha256 {
 public:
  Sha256() : _ctx(EVP_MD_CTX_new()) {
    if (!_ctx) throw Hata("SHA-256 not available");
    bas();
  }
  void bas() {
    if (EVP_DigestInit_ex2(_ctx.get(), _sha256_algoritmasi(), nullptr) != 1)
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
  // The 32 bytes of the digest.
  void bitir(unsigned char* md) {
    unsigned n = 0;
    if (EVP_DigestFinal_ex(_ctx.get(), md, &n) != 1 || n != 32) throw Hata("SHA-256 final failed");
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

// Reads up to `n` bytes, retrying after a signal; 0 at the end.
std::size_t _oku(int fd, char* tampon, std::size_t n) {
  for (;;) {
    ssize_t r = ::read(fd, tampon, n);
    if (r >= 0) return static_cast<std::size_t>(r);
    if (errno != EINTR) errno_hatasi_at("cannot read a file of the folder");
  }
}

const DosyaOzeti BAG = {-1, std::string()};

// One buffer and one digest context per thread, for every file it hashes: a walk over many
// small files would otherwise spend more on allocating them than on hashing.
struct _Ozetci {
  Sha256 h;
  std::unique_ptr<char[]> tampon{new char[PARCA]};
};

_Ozetci& _ozetci() {
  thread_local _Ozetci o;
  return o;
}

DosyaOzeti _ozet(int dizin, const char* ad) {
  Tanitici f = dosya::okumaya_ac(dizin, ad);
  _Ozetci& o = _ozetci();
  o.h.bas();
  std::int64_t boyut = 0;
  for (;;) {
    std::size_t n = _oku(f.fd(), o.tampon.get(), PARCA);
    if (n == 0) break;
    o.h.ekle(o.tampon.get(), n);
    boyut += static_cast<std::int64_t>(n);
  }
  return {boyut, o.h.hex()};
}

// One measured file of a listing: its size and its digest as 32 raw bytes; the size -1 for
// what is no regular file (the digest then unused).
struct _Olculen {
  std::int64_t boyut = -1;
  unsigned char ozet[32] = {};
};

// Digests the entry `ad` of the open folder `dizin` that its listing called a regular file.
// The entry is opened without following a link and without waiting, and fstat on that very
// descriptor decides, so that what is checked is what is read: an entry that has become a
// link, a folder, a FIFO or a device since it was listed gives the size -1 as one listed so
// would. Reading stops one byte past the size fstat gave: a file that grows while it is read
// gives -1 too, since no single state of it was digested, and the read ends. Other failures
// raise their SistemHatasi kind.
_Olculen _listelenen_olcum(int dizin, const char* ad) {
  Tanitici f(::openat(dizin, ad, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
  if (f.fd() < 0) {
    if (errno == ELOOP) return {};
    errno_hatasi_at("cannot open a file of the folder");
  }
  struct stat st {};
  if (::fstat(f.fd(), &st) != 0) errno_hatasi_at("cannot examine a file of the folder");
  if (!S_ISREG(st.st_mode) || st.st_size < 0) return {};
  const auto sinir = static_cast<std::uint64_t>(st.st_size) + 1;
  _Ozetci& o = _ozetci();
  o.h.bas();
  std::uint64_t boyut = 0;
  for (;;) {
    const auto istenen = static_cast<std::size_t>(std::min<std::uint64_t>(PARCA, sinir - boyut));
    std::size_t n = _oku(f.fd(), o.tampon.get(), istenen);
    if (n == 0) break;
    o.h.ekle(o.tampon.get(), n);
    boyut += n;
    if (boyut == sinir) return {};
  }
  _Olculen sonuc;
  sonuc.boyut = static_cast<std::int64_t>(boyut);
  o.h.bitir(sonuc.ozet);
  return sonuc;
}

// The whole of the file `ad` of the open folder `dizin` under the cap `sinir`; absent when it
// holds more.
std::optional<std::string> _tamamini_oku(int dizin, const std::string& ad, std::size_t sinir) {
  Tanitici f = dosya::okumaya_ac(dizin, ad.c_str());
  return dosya::tamamini_oku(f.fd(), sinir);
}

// Opens a folder for the walk: `ad` relative to the open folder `ust`, never through a link
// (the top folder alone is opened as its caller names it). -1 with errno set on failure.
int _klasor_ac(int ust, const char* ad, bool bag_izle = false) {
  int bayrak = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (bag_izle ? 0 : O_NOFOLLOW);
  return ::openat(ust, ad, bayrak);
}

using dosya::Giris;

// The names alone.
std::vector<std::string> _adlar(int fd, int& hata) {
  std::vector<std::string> adlar;
  for (Giris& g : dosya::girisler(fd, hata)) adlar.push_back(std::move(g.ad));
  return adlar;
}

// The key piece of one name: the name as it is when it is valid UTF-8 without a backslash;
// otherwise every backslash doubled and every byte outside a valid UTF-8 sequence written
// "\xHH". No manifest path can hold a backslash, so such a key is always an extra entry, and
// two names never share a key.
std::string _ad_metni(std::string_view ad) {
  if (ad.find('\\') == std::string_view::npos && cekirdek::metin::utf8_gecerli(ad))
    return std::string(ad);
  static const char RAKAM[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < ad.size();) {
    if (ad[i] == '\\') {
      s += "\\\\";
      ++i;
      continue;
    }
    std::size_t n = 0;
    for (std::size_t u = 1; u <= 4 && i + u <= ad.size(); ++u)
      if (cekirdek::metin::utf8_gecerli(ad.substr(i, u))) {
        n = u;
        break;
      }
    if (n > 0) {
      s.append(ad.substr(i, n));
      i += n;
      continue;
    }
    const auto b = static_cast<unsigned char>(ad[i++]);
    s += "\\x";
    s += RAKAM[b >> 4];
    s += RAKAM[b & 0x0f];
  }
  return s;
}

// The key of the entry `ad` in the folder keyed `ust` ("" for the top folder).
std::string _anahtar(const std::string& ust, std::string_view ad) {
  return ust.empty() ? _ad_metni(ad) : ust + "/" + _ad_metni(ad);
}

// The type name of the error kind of `hata_no` ("IzinYok", "SistemHatasi", ...).
std::string _tur_adi(int hata_no) {
  try {
    sistem_hatasi_at(hata_no, "cannot list a folder");
  } catch (const SistemHatasi& e) {
    return e.tur_adi();
  }
}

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

DamgaSonucu _basarisiz(const std::string& kod, std::string sorun) {
  DamgaSonucu s;
  s.tsa = kod;
  s.gecerli = false;
  s.sorun = std::move(sorun);
  return s;
}

// A top-level name that stands outside the walk: what the capture adds after its manifest
// (manifest.sonradan_eklenen), and the temporary file of such a write that was cut short
// (dosya::gecici_ad), which the program itself leaves only there.
bool _sonradan(std::string_view ad) {
  if (manifest::sonradan_eklenen(ad)) return true;
  const std::optional<std::string> sahibi = dosya::gecici_adin_sahibi(ad);
  return sahibi && manifest::sonradan_eklenen(*sahibi);
}

// Opens the folder `klasor` as its caller names it (a link to it is followed), for the calls
// that take a path.
Tanitici _yoldan_ac(const fs::path& klasor) {
  return Tanitici(_klasor_ac(AT_FDCWD, klasor.c_str(), true));
}

}  // namespace

DosyaOzeti ozet(const fs::path& yol) { return _ozet(AT_FDCWD, yol.c_str()); }

namespace {

// One folder reached by the walk: its key, its identity and the sub-folders still to walk.
struct _Kat {
  std::string anahtar;  // "" for the top folder
  std::string ad;       // its name in the folder above, as listed
  dev_t aygit = 0;
  ino_t dugum = 0;
  std::vector<std::string> altlar;
  std::size_t sira = 0;
};

// The one folder descriptor the walk moves with; -1 when it is not at hand.
struct _Yer {
  int fd = -1;
  _Yer() = default;
  _Yer(const _Yer&) = delete;
  _Yer& operator=(const _Yer&) = delete;
  ~_Yer() { degistir(-1); }
  void degistir(int yeni) noexcept {
    if (fd >= 0) ::close(fd);
    fd = yeni;
  }
};

bool _ayni_klasor(int fd, const _Kat& k) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == k.aygit &&
         st.st_ino == k.dugum;
}

// Opens the folder of `yol.back()` again from the top folder `kok`, name by name and never
// through a link, each step checked to be the folder reached before. -1 when the path has
// changed since (errno ESTALE) or a step fails.
int _yeniden_ac(int kok, const std::vector<_Kat>& yol) {
  int fd = ::fcntl(kok, F_DUPFD_CLOEXEC, 0);
  for (std::size_t i = 1; fd >= 0 && i < yol.size(); ++i) {
    int alt = _klasor_ac(fd, yol[i].ad.c_str());
    int e = errno;
    ::close(fd);
    fd = alt;
    if (fd < 0) errno = e;
    if (fd >= 0 && !_ayni_klasor(fd, yol[i])) {
      ::close(fd);
      fd = -1;
      errno = ESTALE;
    }
  }
  return fd;
}

// The regular files of one listed folder, digested by the pool. The batch holds its own
// descriptor of the folder until the last of its files is done.
struct _Toplu {
  int fd = -1;
  std::vector<std::string> adlar;
  std::vector<std::string> anahtarlar;
  std::vector<_Olculen> ozetler;
  std::size_t verilen = 0;  // files handed out, under the pool's lock
  std::size_t kalan = 0;    // files not done yet, under the pool's lock
  _Toplu() = default;
  _Toplu(const _Toplu&) = delete;
  _Toplu& operator=(const _Toplu&) = delete;
  ~_Toplu() { kapat(); }
  void kapat() noexcept {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The error of one file of the walk together with the file's key. It is raised inside the walk
// only and taken off again where the walk ends (_tara), which tells the caller that asks which
// file it was and passes the error itself on.
struct _DosyaHatasi {
  std::string anahtar;
  std::exception_ptr neden;
};

// Raises the error being handled as the error of the file keyed `anahtar`.
[[noreturn]] void _dosya_hatasi_at(std::string anahtar) {
  throw _DosyaHatasi{std::move(anahtar), std::current_exception()};
}

// Whether a regular file the walk listed, by its key, is to be digested at all: a file that is
// not digested is handed on with the size -1, as an entry that is no regular file is.
using _Secici = std::function<bool(const std::string& anahtar)>;

// The most threads that digest files besides the walking one.
constexpr unsigned ISCI_SINIRI = 4;

// Descriptors free under the process's limit now; 0 when that cannot be told.
std::size_t _bos_tanitici() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0) return 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return 0;
  std::size_t acik = 0;
  while (::readdir(d)) ++acik;
  ::closedir(d);
  if (r.rlim_cur == RLIM_INFINITY) return std::size_t{1} << 20;
  return r.rlim_cur > acik ? static_cast<std::size_t>(r.rlim_cur - acik) : 0;
}

// Digests the files of the folders the walk lists on a few threads, balanced over files: each
// thread takes a few files at a time from the oldest folder with files left. At most a few
// folders are held open at once; the walk waits for one to finish before it hands in another,
// and helps digesting meanwhile. Where descriptors are short (a lowered limit) or only one
// processor is there, the walking thread digests each folder itself as it lists it, holding no
// descriptor beyond the walk's own. The first error ends the rest: files not started are left,
// and the error passes up from `ekle` or `bitir`.
class _Havuz {
 public:
  // `dur`, when given, ends the digesting early once it is set: the files not started are left.
  // `secici`, when set, is asked for each file just before it would be digested.
  explicit _Havuz(const std::atomic<bool>* dur = nullptr, _Secici secici = {})
      : _dur(dur), _secici(std::move(secici)) {
    const unsigned islemci = std::thread::hardware_concurrency();
    const std::size_t bos = _bos_tanitici();
    // Per thread: the file it reads, and two folders waiting; the rest stays for the walk and
    // for the other threads of the program.
    std::size_t isci = std::min<std::size_t>(ISCI_SINIRI, islemci > 1 ? islemci - 1 : 0);
    isci = std::min<std::size_t>(isci, bos > 64 ? (bos - 64) / 3 : 0);
    _isci_siniri = isci;
    _acik_siniri = 2 * isci + 2;
  }
  _Havuz(const _Havuz&) = delete;
  _Havuz& operator=(const _Havuz&) = delete;
  ~_Havuz() {
    {
      std::lock_guard kilit(_kilit);
      _bitiyor = true;
      _vazgec = true;
    }
    _is_var.notify_all();
    for (std::thread& t : _isciler) t.join();
  }

  // Takes the listed files of the open folder `klasor` (which stays the caller's).
  void ekle(std::unique_ptr<_Toplu> t, int klasor) {
    const std::size_t n = t->adlar.size();
    t->ozetler.resize(n);
    if (n == 0) {
      _bitmis.push_back(std::move(t));
      return;
    }
    std::unique_lock kilit(_kilit);
    if (_hata) std::rethrow_exception(_hata);
    if (_isci_siniri > 0) {
      // Room for one more open folder, digesting meanwhile.
      while (_acik >= _acik_siniri && !_hata)
        if (!_bir_parti(kilit)) _bitti.wait(kilit);
      if (_hata) std::rethrow_exception(_hata);
      t->fd = ::fcntl(klasor, F_DUPFD_CLOEXEC, 0);
    }
    if (t->fd < 0) {
      // No thread, or no descriptor to spare: this folder is digested here and now.
      kilit.unlock();
      for (std::size_t i = 0; i < n; ++i) t->ozetler[i] = _olc(klasor, *t, i);
      _bitmis.push_back(std::move(t));
      return;
    }
    t->kalan = n;
    _toplular.push_back(std::move(t));
    ++_acik;
    _verilen += n;
    while (_isciler.size() < _isci_siniri && _isciler.size() * 8 < _verilen) {
      try {
        _isciler.emplace_back([this] { _calis(); });
      } catch (const std::system_error&) {
        _isci_siniri = _isciler.size();  // no more threads to be had: the walk digests the rest
      }
    }
    kilit.unlock();
    _is_var.notify_all();
  }

  // The batches done so far, in the order they were handed in up to the first one not done,
  // and those the walk digested itself; the first error passes up.
  std::vector<std::unique_ptr<_Toplu>> bitenler() {
    std::lock_guard kilit(_kilit);
    if (_hata) std::rethrow_exception(_hata);
    std::vector<std::unique_ptr<_Toplu>> v = std::move(_bitmis);
    _bitmis.clear();
    while (!_toplular.empty() && _toplular.front()->kalan == 0 &&
           _toplular.front()->verilen == _toplular.front()->adlar.size()) {
      v.push_back(std::move(_toplular.front()));
      _toplular.pop_front();
      if (_sira > 0) --_sira;
    }
    return v;
  }

  // Waits until every file handed in is digested (helping meanwhile) and gives the batches;
  // the first error passes up.
  std::vector<std::unique_ptr<_Toplu>> bitir() {
    std::unique_lock kilit(_kilit);
    while (_acik > 0)
      if (!_bir_parti(kilit)) _bitti.wait(kilit);
    if (_hata) std::rethrow_exception(_hata);
    for (auto& t : _toplular) _bitmis.push_back(std::move(t));
    _toplular.clear();
    _sira = 0;
    return std::move(_bitmis);
  }

 private:
  // The file `i` of the batch `t` in the open folder `klasor`, digested unless the selector
  // says no.
  _Olculen _olc(int klasor, const _Toplu& t, std::size_t i) const {
    if (_secici && !_secici(t.anahtarlar[i])) return {};
    try {
      return _listelenen_olcum(klasor, t.adlar[i].c_str());
    } catch (const SistemHatasi&) {
      _dosya_hatasi_at(t.anahtarlar[i]);
    }
  }

  // Takes a few files of the oldest folder with files left and digests them, the lock let go
  // meanwhile; false when none is left to take.
  bool _bir_parti(std::unique_lock<std::mutex>& kilit) {
    while (_sira < _toplular.size() && _toplular[_sira]->verilen == _toplular[_sira]->adlar.size())
      ++_sira;
    if (_sira >= _toplular.size()) return false;
    _Toplu& t = *_toplular[_sira];
    const std::size_t kalan = t.adlar.size() - t.verilen;
    const std::size_t bas = t.verilen;
    const std::size_t son =
        bas + std::clamp<std::size_t>(kalan / (4 * (_isciler.size() + 1)), 1, 16);
    t.verilen = son;
    const bool vazgec = _vazgec || _hata || (_dur && _dur->load(std::memory_order_relaxed));
    kilit.unlock();
    std::exception_ptr hata;
    if (!vazgec) {
      try {
        for (std::size_t i = bas; i < son; ++i) t.ozetler[i] = _olc(t.fd, t, i);
      } catch (abi::__forced_unwind&) {
        kilit.lock();
        throw;
      } catch (...) {
        hata = std::current_exception();
      }
    }
    kilit.lock();
    if (hata && !_hata) _hata = hata;
    t.kalan -= son - bas;
    if (t.kalan == 0) {
      t.kapat();
      --_acik;
      _bitti.notify_all();
    }
    return true;
  }

  // A thread's body: no error leaves it; the first one waits for the walk in `_hata`.
  void _calis() {
    std::unique_lock kilit(_kilit);
    for (;;) {
      if (_bir_parti(kilit)) continue;
      if (_bitiyor) return;
      _is_var.wait(kilit);
    }
  }

  std::mutex _kilit;
  std::condition_variable _is_var;  // files to take, or the end
  std::condition_variable _bitti;   // a folder done
  std::deque<std::unique_ptr<_Toplu>> _toplular;   // handed to the threads, in order
  std::vector<std::unique_ptr<_Toplu>> _bitmis;    // digested by the walk itself, or empty
  std::size_t _sira = 0;       // the first batch of _toplular with files to hand out
  std::size_t _acik = 0;       // batches of _toplular not done, each holding its folder open
  std::size_t _acik_siniri = 0;
  std::size_t _verilen = 0;    // files handed to the threads so far
  std::size_t _isci_siniri = 0;
  std::exception_ptr _hata;
  bool _bitiyor = false;
  bool _vazgec = false;
  const std::atomic<bool>* _dur;
  _Secici _secici;
  std::vector<std::thread> _isciler;
};

// Where the walk hands each path it found, once: the size and the digest as 32 raw bytes of a
// regular file, or the size -1 and an empty digest for anything else.
using _Alici = std::function<void(std::string&& yol, std::int64_t boyut, std::string_view ozet)>;
// Whether the receiver takes paths now; at the end of the walk (`son`) it may wait until it
// does, and false then means it never will.
using _Hazir = std::function<bool(bool son)>;

// What the walk gathers: every entry that is not a regular file as it goes, the regular files
// through the pool; handed on as the batches are done, so that what is kept stays small.
struct _Tarama {
  _Tarama(const std::atomic<bool>* dur, const _Alici& a, _Hazir h, _Secici secici,
          std::vector<std::string>* gecici)
      : havuz(dur, std::move(secici)), alici(a), hazir(std::move(h)), geciciler(gecici) {}
  std::vector<std::string> baglar;  // entries that are no regular file, not handed on yet
  std::size_t bekleyen = 0;         // files listed and not handed on yet
  _Havuz havuz;
  const _Alici& alici;
  _Hazir hazir;
  // Where the temporary files of writes after the manifest that were cut short (at the top
  // level, left out of the walk) are named, when the caller asks.
  std::vector<std::string>* geciciler;

  // The most files listed ahead of a receiver that does not take them yet: beyond, the walk
  // waits for it, so that what waits stays small.
  static constexpr std::size_t ONDE_SINIRI = 2048;

  void ilet(bool son) {
    if (!son && hazir && !hazir(false)) {
      if (bekleyen <= ONDE_SINIRI) return;
      if (!hazir(true)) return;
    }
    std::vector<std::unique_ptr<_Toplu>> toplular = son ? havuz.bitir() : havuz.bitenler();
    if (son && hazir && !hazir(true)) return;
    for (std::string& y : baglar) alici(std::move(y), -1, {});
    baglar.clear();
    for (auto& t : toplular) {
      bekleyen -= std::min(bekleyen, t->adlar.size());
      for (std::size_t i = 0; i < t->adlar.size(); ++i) {
        const _Olculen& o = t->ozetler[i];
        alici(std::move(t->anahtarlar[i]), o.boyut,
              o.boyut >= 0 ? std::string_view(reinterpret_cast<const char*>(o.ozet), sizeof o.ozet)
                           : std::string_view());
      }
    }
  }
};

// Lists the open folder `fd` of `kat`: its regular files go to the pool, its other entries
// into `tarama.baglar`, its sub-folders into `kat.altlar`. The type the listing gives decides
// without examining the name again; only where the file system gives none is it examined.
// Gives the error of a listing that failed or was cut short, else 0.
int _listele(int fd, _Kat& kat, _Tarama& tarama) {
  int hata = 0;
  std::vector<Giris> girisler = dosya::girisler(fd, hata);
  const bool ust_duzey = kat.anahtar.empty();
  auto toplu = std::make_unique<_Toplu>();
  toplu->adlar.reserve(girisler.size());
  toplu->anahtarlar.reserve(girisler.size());
  for (Giris& g : girisler) {
    unsigned char tur = g.tur;
    if (tur == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, g.ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        try {
          errno_hatasi_at("cannot examine a file of the folder");
        } catch (const SistemHatasi&) {
          _dosya_hatasi_at(_anahtar(kat.anahtar, g.ad));
        }
      }
      tur = IFTODT(st.st_mode);
    }
    if (tur == DT_DIR) {
      kat.altlar.push_back(std::move(g.ad));
      continue;
    }
    if (tur == DT_LNK) {
      // A link to a folder is a sub-folder entry: taken out of the walk whatever its name.
      struct stat hedef {};
      bool klasore = ::fstatat(fd, g.ad.c_str(), &hedef, 0) == 0 && S_ISDIR(hedef.st_mode);
      if (!klasore && ust_duzey && _sonradan(g.ad)) continue;
      tarama.baglar.push_back(_anahtar(kat.anahtar, g.ad));
      continue;
    }
    if (ust_duzey && _sonradan(g.ad)) {
      if (tarama.geciciler && !manifest::sonradan_eklenen(g.ad))
        tarama.geciciler->push_back(_ad_metni(g.ad));
      continue;
    }
    if (tur == DT_REG) {
      toplu->anahtarlar.push_back(_anahtar(kat.anahtar, g.ad));
      toplu->adlar.push_back(std::move(g.ad));
    } else {
      tarama.baglar.push_back(_anahtar(kat.anahtar, g.ad));
    }
  }
  tarama.bekleyen += toplu->adlar.size();
  tarama.havuz.ekle(std::move(toplu), fd);
  return hata;
}

// The walk of `tara`, its entries handed to `alici` in no particular order, each path once,
// as soon as `hazir` (when given) lets them go. Once `dur` (when given) is set, the walk ends
// early with what it has: for a caller that no longer needs it.
// `klasor` is the open top folder (it stays the caller's). `secici` and `geciciler` as _Tarama
// takes them.
void _yuru(int klasor, std::map<std::string, int>* okunamayan, const _Alici& alici,
           const std::atomic<bool>* dur, _Hazir hazir, _Secici secici,
           std::vector<std::string>* geciciler) {
  _Tarama tarama(dur, alici, std::move(hazir), std::move(secici), geciciler);
  // A folder that cannot be listed is an entry of its own that no manifest entry equals; the
  // caller learns why, or the walk ends with that error when the caller does not ask.
  auto okunamadi = [&](const std::string& anahtar, int hata) {
    if (!okunamayan) sistem_hatasi_at(hata, "cannot list a folder of the capture");
    tarama.baglar.push_back(anahtar);
    (*okunamayan)[anahtar] = hata;
  };

  Tanitici kok(::fcntl(klasor, F_DUPFD_CLOEXEC, 0));
  if (kok.fd() < 0) errno_hatasi_at("cannot list the capture folder");
  // The walk goes down one folder at a time and back up through "..", checked to be the
  // folder it came from, so it holds a few descriptors at any depth. Should a folder have
  // been moved meanwhile, it is reached again from the top, name by name.
  std::vector<_Kat> yigin(1);
  {
    struct stat st {};
    if (::fstat(kok.fd(), &st) != 0) errno_hatasi_at("cannot examine the capture folder");
    yigin[0].aygit = st.st_dev;
    yigin[0].dugum = st.st_ino;
    if (int hata = _listele(kok.fd(), yigin[0], tarama))
      sistem_hatasi_at(hata, "cannot list the capture folder");
  }
  _Yer simdiki;  // the open folder of yigin.back()
  simdiki.degistir(::fcntl(kok.fd(), F_DUPFD_CLOEXEC, 0));
  if (simdiki.fd < 0) errno_hatasi_at("cannot list the capture folder");

  while (!yigin.empty()) {
    if (dur && dur->load(std::memory_order_relaxed)) break;
    if (yigin.back().sira == yigin.back().altlar.size()) {
      yigin.pop_back();
      if (yigin.empty()) break;
      int ust = simdiki.fd >= 0 ? _klasor_ac(simdiki.fd, "..") : -1;
      if (ust >= 0 && !_ayni_klasor(ust, yigin.back())) {
        ::close(ust);
        ust = -1;
      }
      simdiki.degistir(ust);
      continue;
    }
    _Kat& ust = yigin.back();
    const std::string ad = ust.altlar[ust.sira++];
    const std::string anahtar = _anahtar(ust.anahtar, ad);
    if (simdiki.fd < 0) {
      int fd = _yeniden_ac(kok.fd(), yigin);
      if (fd < 0) {
        okunamadi(anahtar, errno);
        continue;
      }
      simdiki.degistir(fd);
    }
    Tanitici alt(_klasor_ac(simdiki.fd, ad.c_str()));
    if (alt.fd() < 0) {
      okunamadi(anahtar, errno);
      continue;
    }
    _Kat yeni;
    yeni.anahtar = anahtar;
    yeni.ad = ad;
    struct stat st {};
    if (::fstat(alt.fd(), &st) != 0) {
      okunamadi(anahtar, errno);
      continue;
    }
    yeni.aygit = st.st_dev;
    yeni.dugum = st.st_ino;
    if (int hata = _listele(alt.fd(), yeni, tarama)) okunamadi(anahtar, hata);
    simdiki.degistir(::fcntl(alt.fd(), F_DUPFD_CLOEXEC, 0));
    yigin.push_back(std::move(yeni));
    tarama.ilet(false);
  }
  tarama.ilet(true);
}

// The walk (_yuru). A file that could not be read or examined ends it with its own error; its
// key goes into `okunamayan_dosya` when the caller asks.
void _tara(int klasor, std::map<std::string, int>* okunamayan, const _Alici& alici,
           const std::atomic<bool>* dur = nullptr, _Hazir hazir = {}, _Secici secici = {},
           std::vector<std::string>* geciciler = nullptr,
           std::string* okunamayan_dosya = nullptr) {
  try {
    _yuru(klasor, okunamayan, alici, dur, std::move(hazir), std::move(secici), geciciler);
  } catch (const _DosyaHatasi& h) {
    if (okunamayan_dosya) *okunamayan_dosya = h.anahtar;
    std::rethrow_exception(h.neden);
  }
}

}  // namespace

Bulunan tara(const fs::path& klasor, std::map<std::string, int>* okunamayan) {
  Tanitici kok = _yoldan_ac(klasor);
  if (kok.fd() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};  // nothing there to list
    errno_hatasi_at("cannot list the capture folder");
  }
  Bulunan bulunan;
  _tara(kok.fd(), okunamayan,
        [&bulunan](std::string&& yol, std::int64_t boyut, std::string_view ozet) {
          bulunan[std::move(yol)] = {
              boyut, boyut >= 0 ? _hex(reinterpret_cast<const unsigned char*>(ozet.data()),
                                       static_cast<unsigned>(ozet.size()))
                                : std::string()};
        });
  return bulunan;
}

YazilanManifest manifest_yaz(int klasor, const std::string& olusturma_utc,
                             const std::string& urun, const std::string& surum,
                             const std::optional<cekirdek::json::Deger>& meta) {
  std::vector<manifest::Girdi> girdiler;
  _tara(klasor, nullptr, [&girdiler](std::string&& yol, std::int64_t boyut, std::string_view ozet) {
    if (boyut >= 0)
      girdiler.push_back({std::move(yol), boyut,
                          _hex(reinterpret_cast<const unsigned char*>(ozet.data()),
                               static_cast<unsigned>(ozet.size()))});
  });
  std::string bayt = manifest::kanonik(manifest::olustur(girdiler, olusturma_utc, urun, surum, meta));

  dosya::yeni_dosya_yaz(klasor, std::string(manifest::DOSYA), bayt);
  std::string hex = _sha256_hex(bayt);
  return {std::move(bayt), std::move(hex)};
}

YazilanManifest manifest_yaz(const fs::path& klasor, const std::string& olusturma_utc,
                             const std::string& urun, const std::string& surum,
                             const std::optional<cekirdek::json::Deger>& meta) {
  Tanitici k = _yoldan_ac(klasor);
  if (k.fd() < 0) errno_hatasi_at("cannot open the capture folder");
  return manifest_yaz(k.fd(), olusturma_utc, urun, surum, meta);
}

std::string manifest_baytlari(int klasor) {
  std::optional<std::string> ham;
  try {
    ham = _tamamini_oku(klasor, std::string(manifest::DOSYA), MANIFEST_SINIRI);
  } catch (const DosyaYok& e) {
    throw ManifestYok(e.hata_no(), "manifest not found");
  }
  if (!ham) throw ManifestHatasi("manifest too large");
  return std::move(*ham);
}

std::string manifest_baytlari(const fs::path& klasor) {
  Tanitici k = _yoldan_ac(klasor);
  if (k.fd() < 0) {
    if (errno == ENOENT) throw ManifestYok(errno, "manifest not found");
    errno_hatasi_at("cannot open the capture folder");
  }
  return manifest_baytlari(k.fd());
}

std::string ozet_hex(std::string_view bayt) { return _sha256_hex(bayt); }

Manifest Dogrulama::manifest() const { return manifest::oku(manifest_bayt); }

Dogrulama dogrula(int klasor) {
  std::string ham = manifest_baytlari(klasor);
  // The stored manifest is read and checked on a thread of its own while the folder is walked,
  // into a compact table of its entries; the walk hands each path on as its folder is done,
  // and each is compared at once, so that neither the manifest's tree nor the scan is kept.
  // Until the table is ready, what the walk found waits in the walk. A refusal of the manifest
  // decides over anything the walk met, as if the check had come first, and stops the walk.
  // A file that the manifest does not list is extra whatever it holds: it is never read. The
  // walk asks the table for each file before digesting it, waiting for the table if need be.
  struct Okunan {
    manifest::Karsilastirma karsilastirma;
    std::string ozet;
  };
  // The table, once it is made (or known never to be), for the threads that ask about files.
  struct Tablo {
    std::mutex kilit;
    std::condition_variable hazir;
    bool bitti = false;
    const manifest::Karsilastirma* k = nullptr;
    void yayinla(const manifest::Karsilastirma* yeni) {
      {
        std::lock_guard g(kilit);
        k = yeni;
        bitti = true;
      }
      hazir.notify_all();
    }
    bool listeli(const std::string& yol) {
      std::unique_lock g(kilit);
      hazir.wait(g, [this] { return bitti; });
      return k && k->listeli(yol);
    }
  } tablo;
  std::atomic<bool> reddedildi{false};
  auto oku = [&ham, &reddedildi, &tablo] {
    try {
      auto o = std::make_unique<Okunan>(Okunan{manifest::Karsilastirma(ham), _sha256_hex(ham)});
      tablo.yayinla(&o->karsilastirma);
      return o;
    } catch (...) {
      reddedildi = true;
      tablo.yayinla(nullptr);
      throw;
    }
  };
  std::future<std::unique_ptr<Okunan>> okunan;
  try {
    okunan = std::async(std::launch::async, oku);
  } catch (const std::system_error&) {
    okunan = std::async(std::launch::deferred, oku);  // no thread to be had: checked first
    okunan.wait();
  }
  std::unique_ptr<Okunan> o;
  std::exception_ptr okuma_hatasi;
  // Takes the result once it is there (waiting for it at the end of the walk).
  auto hazir = [&](bool son) {
    if (!o && !okuma_hatasi &&
        (son || okunan.wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
      try {
        o = okunan.get();
      } catch (abi::__forced_unwind&) {
        throw;
      } catch (...) {
        okuma_hatasi = std::current_exception();
      }
    }
    return o != nullptr;
  };
  std::map<std::string, int> okunamayan;
  std::vector<std::string> gecici_dosyalar;
  std::string okunamayan_dosya;
  std::exception_ptr tarama_hatasi;
  try {
    _tara(
        klasor, &okunamayan,
        [&o](std::string&& yol, std::int64_t boyut, std::string_view ozet) {
          o->karsilastirma.olcum(yol, boyut, ozet);
        },
        &reddedildi, hazir, [&tablo](const std::string& yol) { return tablo.listeli(yol); },
        &gecici_dosyalar, &okunamayan_dosya);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const SistemHatasi& e) {
    // A file that was to be compared and could not be read: the verification names it.
    tarama_hatasi = okunamayan_dosya.empty()
                        ? std::current_exception()
                        : std::make_exception_ptr(
                              OkunamayanDosya(e.hata_no(), okunamayan_dosya, e.tur_adi()));
  } catch (...) {
    tarama_hatasi = std::current_exception();
  }
  hazir(true);
  if (okuma_hatasi) std::rethrow_exception(okuma_hatasi);
  if (tarama_hatasi) std::rethrow_exception(tarama_hatasi);
  // What the walk held (names, batches) is free now but stays with the process until given
  // back; the list of differences is the largest thing still to be made.
  ::malloc_trim(0);
  std::vector<Fark> farklar = o->karsilastirma.farklar();
  if (!okunamayan.empty())
    for (Fark& f : farklar) {
      auto it = okunamayan.find(f.yol);
      if (it != okunamayan.end()) f.sebep = _tur_adi(it->second);
    }
  std::sort(gecici_dosyalar.begin(), gecici_dosyalar.end());
  return {std::move(ham), std::move(farklar), std::move(o->ozet), std::move(gecici_dosyalar)};
}

Dogrulama dogrula(const fs::path& klasor) {
  Tanitici k = _yoldan_ac(klasor);
  if (k.fd() < 0) {
    if (errno == ENOENT) throw ManifestYok(errno, "manifest not found");
    errno_hatasi_at("cannot open the capture folder");
  }
  return dogrula(k.fd());
}

std::string _damga_dosyasi(std::string_view kod) {
  return "damga-" + std::string(kod) + ".tsr";
}

bool damga_adi_mi(std::string_view ad) noexcept {
  constexpr std::string_view ON = "damga-", SON = ".tsr";
  if (ad.size() < ON.size() + SON.size()) return false;
  return std::equal(ON.begin(), ON.end(), ad.begin(), _harf_esit) &&
         std::equal(SON.begin(), SON.end(), ad.end() - SON.size(), _harf_esit);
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

std::vector<DamgaSonucu> damgala(int klasor, std::string_view manifest_ozeti_hex,
                                 const std::vector<tsa::Yetkili>& tsalar, const fs::path& kokler,
                                 const tsa::Iptal& iptal, double toplam_sure) {
  const std::string ozet_bayt = _hex_coz(manifest_ozeti_hex);
  std::vector<DamgaSonucu> sonuclar;
  for (const tsa::Yetkili& y : tsalar) {
    std::string ham;
    try {
      if (iptal && iptal()) throw tsa::DamgaIptal("stamping cancelled");
      ham = tsa::damga_al(ozet_bayt, y.adres, tsa::ZAMAN_ASIMI, toplam_sure, iptal).ham;
    } catch (const tsa::DamgaIptal& e) {
      // This authority and every later one stay unasked.
      _log.warning("stamping cancelled; %d authorities not asked",
                   static_cast<int>(tsalar.size() - sonuclar.size()));
      while (sonuclar.size() < tsalar.size())
        sonuclar.push_back(_basarisiz(tsalar[sonuclar.size()].kod, e.tur_adi()));
      return sonuclar;
    } catch (const DamgaHatasi& e) {
      _log.warning("TSA %s refused or sent a bad stamp: %s", y.kod, e.mesaj());
      sonuclar.push_back(_basarisiz(y.kod, e.mesaj()));
      continue;
    } catch (const SistemHatasi& e) {
      _log.warning("TSA %s unreachable: %s", y.kod, e.tur_adi());
      sonuclar.push_back(_basarisiz(y.kod, e.tur_adi()));
      continue;
    } catch (const tsa::HttpHatasi& e) {
      // A reply that is not HTTP says no more about the authority than no reply at all.
      _log.warning("TSA %s unreachable: %s", y.kod, e.tur_adi());
      sonuclar.push_back(_basarisiz(y.kod, e.tur_adi()));
      continue;
    }
    dosya::yeni_dosya_yaz(klasor, _damga_dosyasi(y.kod), ham);
    sonuclar.push_back(_degerlendir(y.kod, ham, ozet_bayt, kokler));
  }
  return sonuclar;
}

std::vector<DamgaSonucu> damgala(const fs::path& klasor, std::string_view manifest_ozeti_hex,
                                 const std::vector<tsa::Yetkili>& tsalar, const fs::path& kokler,
                                 const tsa::Iptal& iptal, double toplam_sure) {
  // Only the digest is checked before the folder is needed.
  _hex_coz(manifest_ozeti_hex);
  Tanitici k = _yoldan_ac(klasor);
  if (k.fd() < 0) errno_hatasi_at("cannot open the capture folder");
  return damgala(k.fd(), manifest_ozeti_hex, tsalar, kokler, iptal, toplam_sure);
}

std::vector<DamgaSonucu> damgalari_dogrula(int klasor, std::string_view manifest_ozeti_hex,
                                           const fs::path& kokler) {
  const std::string ozet_bayt = _hex_coz(manifest_ozeti_hex);
  std::vector<std::string> adlar;
  // A folder that cannot be listed would hide its stamps: that is an error, never "none".
  {
    int hata = 0;
    for (std::string& ad : _adlar(klasor, hata))
      if (damga_adi_mi(ad)) adlar.push_back(std::move(ad));
    if (hata) sistem_hatasi_at(hata, "cannot list the capture folder");
  }
  std::sort(adlar.begin(), adlar.end());

  std::vector<DamgaSonucu> sonuclar;
  for (const std::string& ad : adlar) {
    std::string_view kok_ad(ad);
    kok_ad.remove_suffix(4);  // ".tsr", in whatever case
    if (kok_ad.starts_with("damga-")) kok_ad.remove_prefix(6);
    // A name that is not UTF-8 keeps its readable part; the code is only shown.
    std::string kod = cekirdek::metin::utf8_kodla(cekirdek::metin::utf8_coz_yedekli(kok_ad));
    std::optional<std::string> ham = _tamamini_oku(klasor, ad, DAMGA_SINIRI);
    try {
      // No authority reply is larger than what the client accepts.
      if (!ham) throw DamgaHatasi("stamp file too large");
      sonuclar.push_back(_degerlendir(kod, *ham, ozet_bayt, kokler));
    } catch (const DamgaHatasi& e) {
      sonuclar.push_back(_basarisiz(kod, e.mesaj()));
    }
  }
  return sonuclar;
}

std::vector<DamgaSonucu> damgalari_dogrula(const fs::path& klasor,
                                           std::string_view manifest_ozeti_hex,
                                           const fs::path& kokler) {
  _hex_coz(manifest_ozeti_hex);
  Tanitici kok = _yoldan_ac(klasor);
  if (kok.fd() < 0) errno_hatasi_at("cannot list the capture folder");
  return damgalari_dogrula(kok.fd(), manifest_ozeti_hex, kokler);
}

bool kanitlar(const DamgaSonucu& damga) noexcept {
  return damga.gecerli && damga.zincir == "guvenilir";
}

Karar karar(const std::vector<Fark>& farklar, const std::vector<DamgaSonucu>& damgalar) noexcept {
  if (!manifest::butun_mu(farklar)) return Karar::FARKLI;
  return std::any_of(damgalar.begin(), damgalar.end(), kanitlar) ? Karar::BUTUN_DAMGALI
                                                                 : Karar::KANITSIZ;
}

const char* karar_kodu(Karar k) noexcept {
  switch (k) {
    case Karar::BUTUN_DAMGALI: return "butun_damgali";
    case Karar::KANITSIZ: return "kanitsiz";
    case Karar::FARKLI: break;
  }
  return "farkli";
}

}  // namespace kestrova::sistem::paket
