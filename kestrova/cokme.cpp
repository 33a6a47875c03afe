#include "kestrova/cokme.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/ozel_dosya.hpp"

#include <boost/stacktrace/safe_dump_to.hpp>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>

namespace kestrova::cokme {

namespace {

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

[[noreturn]] void _sonlandir() noexcept {
  static std::atomic<bool> bir_kez{false};
  if (!bir_kez.exchange(true)) {
    if (std::exception_ptr e = std::current_exception()) {
      gunluk::sonlandirma_kaydi(e, std::chrono::seconds(2));
      _ek_not.store("after std::terminate (an error nothing caught)");
    } else {
      _ek_not.store("after std::terminate");
    }
  }
  std::abort();
}

}  // namespace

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
  if (dizin.empty()) return kancalari_kur(-1, dizin);
  std::set_terminate(_sonlandir);
  // Through the folder as it was checked: the user's own, writable by no one else.
  const int klasor = ozel_dosya::klasor_ac(dizin, {false, true, ozel_dosya::Son::ozel});
  try {
    std::string yol = kancalari_kur(klasor, dizin);
    ::close(klasor);
    return yol;
  } catch (...) {
    ::close(klasor);
    throw;
  }
}

std::string kancalari_kur(int klasor, const std::string& dizin) {
  std::set_terminate(_sonlandir);
  std::string yol;
  if (klasor >= 0) {
    yol = (std::filesystem::path(dizin) / "cokme.log").string();
    const int fd = ozel_dosya::eklemeye_ac(klasor, "cokme.log");
    if (fd < 0) errno_hatasi_at("cannot open the crash file");
    // Set once; an earlier file stays open, since a handler may be writing to it.
    _cokme_fd.store(fd);
  }
  sinyal_yigini_kur();
  _sinyalleri_kur();
  return yol;
}

}  // namespace kestrova::cokme
