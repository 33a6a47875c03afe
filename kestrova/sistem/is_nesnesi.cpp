#include "kestrova/sistem/is_nesnesi.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace kestrova::sistem::is_nesnesi {

namespace {

const gunluk::Gunlukcu _log{"kestrova.sistem.is_nesnesi"};

// Requests to the keeper, one socket message each, and their answers.
constexpr char ISTEK_BASLAT = 'B';   // start a command -> {pid, errno}
constexpr char ISTEK_LISTE = 'L';    // list the job    -> {errno, count, pids...}
constexpr char ISTEK_SONLANDIR = 'K';  // kill the job  -> one byte
constexpr char ISTEK_DURUM = 'D';    // i32 pid: how a started command ended -> {hal, status}

// The answers to ISTEK_DURUM.
constexpr std::int32_t HAL_BILINMIYOR = 0;  // not a command this job started (or long forgotten)
constexpr std::int32_t HAL_CALISIYOR = 1;
constexpr std::int32_t HAL_BITTI = 2;      // with its wait status

// The largest start request (command, environment and current folder together).
constexpr std::size_t AZAMI_ISTEK = std::size_t{1} << 20;
constexpr std::size_t AZAMI_ISARETCI = 65536;
// Process ids are below 2^22 on Linux (PID_MAX_LIMIT).
constexpr std::size_t AZAMI_PID = std::size_t{1} << 22;
constexpr std::size_t KAPASITE = std::size_t{1} << 18;
// The started commands whose end the keeper remembers (the latest ones).
constexpr std::size_t BASLATILAN = 64;

// ---------------------------------------------------------------------------------------
// The keeper. It runs in a child forked from a program that may have many threads, so from
// the fork on it uses nothing but system calls and its own memory: no allocation, no locks,
// no exceptions, no stdio.

struct _Kayit {
  int pid;
  int ppid;
  char durum;
};

// One command the keeper started, and how it ended once reaped.
struct _Baslatilan {
  int pid;
  int durum;
  bool bitti;
};

struct _Bellek {
  char* istek;          // AZAMI_ISTEK + 1
  char** isaretci;      // AZAMI_ISARETCI
  _Kayit* kayitlar;     // KAPASITE
  std::uint8_t* soy;    // AZAMI_PID bits: descendants of the keeper (one scan)
  std::uint8_t* olu;    // AZAMI_PID bits: already sent SIGKILL (one kill round)
  std::int32_t* yanit;  // 2 + AZAMI_SUREC
  _Baslatilan* baslatilan;  // BASLATILAN, a ring
  std::size_t sonraki;      // the ring's next slot
};

inline bool _bit(const std::uint8_t* b, int pid) {
  return pid > 0 && static_cast<std::size_t>(pid) < AZAMI_PID && (b[pid >> 3] >> (pid & 7)) & 1;
}
inline void _bit_koy(std::uint8_t* b, int pid) {
  if (pid > 0 && static_cast<std::size_t>(pid) < AZAMI_PID)
    b[pid >> 3] = static_cast<std::uint8_t>(b[pid >> 3] | (1u << (pid & 7)));
}

void _sifirla(void* p, std::size_t n) {
  auto* c = static_cast<volatile unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) c[i] = 0;
}

// Decimal digits of `s` (stops at the first non-digit); -1 when there is none.
int _sayi_oku(const char* s) {
  if (*s < '0' || *s > '9') return -1;
  long v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (*s - '0');
    if (v > INT_MAX) return -1;
    ++s;
  }
  return static_cast<int>(v);
}

// "/proc/<pid>/stat" -> state and parent id. False when the process is gone.
bool _stat_oku(int pid, char* durum, int* ppid) {
  char yol[32] = "/proc/";
  char rakam[12];
  int n = 0;
  for (int v = pid; v > 0; v /= 10) rakam[n++] = static_cast<char>('0' + v % 10);
  int k = 6;
  while (n > 0) yol[k++] = rakam[--n];
  const char* son = "/stat";
  for (int i = 0; son[i]; ++i) yol[k++] = son[i];
  yol[k] = 0;
  int fd = open(yol, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char b[1024];
  ssize_t r;
  do r = read(fd, b, sizeof b - 1);
  while (r < 0 && errno == EINTR);
  close(fd);
  if (r <= 0) return false;
  b[r] = 0;
  // "pid (comm) S ppid ...": the name may hold ')' and blanks, so take the last ')'.
  char* kapa = nullptr;
  for (char* p = b; *p; ++p)
    if (*p == ')') kapa = p;
  if (!kapa || kapa[1] != ' ' || !kapa[2] || kapa[3] != ' ') return false;
  *durum = kapa[2];
  *ppid = _sayi_oku(kapa + 4);
  return *ppid >= 0;
}

struct _Dirent64 {
  std::uint64_t d_ino;
  std::int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[1];
};

// Reads every process of /proc and marks the descendants of `kok` in `bel.soy`. Returns the
// number of entries in `bel.kayitlar`, or -errno.
int _tara(_Bellek& bel, int kok) {
  int fd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  std::size_t n = 0;
  alignas(8) char b[16384];
  for (;;) {
    long r = syscall(SYS_getdents64, fd, b, sizeof b);
    if (r < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      close(fd);
      return -e;
    }
    if (r == 0) break;
    for (long i = 0; i < r;) {
      auto* d = reinterpret_cast<_Dirent64*>(b + i);
      i += d->d_reclen;
      int pid = _sayi_oku(d->d_name);
      if (pid <= 0 || n >= KAPASITE) continue;
      char durum = 0;
      int ppid = 0;
      if (!_stat_oku(pid, &durum, &ppid)) continue;
      bel.kayitlar[n++] = {pid, ppid, durum};
    }
  }
  close(fd);
  _sifirla(bel.soy, AZAMI_PID / 8);
  // A parent usually comes before its children in /proc, so this settles in two passes;
  // after a wrap of the pid counter it takes a few more.
  bool degisti = true;
  while (degisti) {
    degisti = false;
    for (std::size_t i = 0; i < n; ++i) {
      const _Kayit& k = bel.kayitlar[i];
      if (_bit(bel.soy, k.pid)) continue;
      if (k.ppid == kok || _bit(bel.soy, k.ppid)) {
        _bit_koy(bel.soy, k.pid);
        degisti = true;
      }
    }
  }
  return static_cast<int>(n);
}

inline bool _canli(char durum) { return durum != 'Z' && durum != 'X'; }

// Reaps every child that has ended and notes the status of the started commands.
void _topla(_Bellek& bel) {
  int durum;
  pid_t pid;
  while ((pid = waitpid(-1, &durum, WNOHANG)) > 0) {
    for (std::size_t i = 0; i < BASLATILAN; ++i) {
      _Baslatilan& b = bel.baslatilan[i];
      if (b.pid == pid && !b.bitti) {
        b.durum = durum;
        b.bitti = true;
      }
    }
  }
}

void _baslatildi(_Bellek& bel, int pid) {
  bel.baslatilan[bel.sonraki] = {pid, 0, false};
  bel.sonraki = (bel.sonraki + 1) % BASLATILAN;
}

// Sends SIGKILL to every descendant, again and again until a scan finds no living
// descendant that has not had it yet (a fork that was under way during one scan shows up
// in the next; a killed process forks no more).
void _hepsini_oldur(_Bellek& bel, int kok) {
  _sifirla(bel.olu, AZAMI_PID / 8);
  for (int tur = 0; tur < 1000; ++tur) {
    int n = _tara(bel, kok);
    if (n < 0) {
      struct timespec t = {0, 1000000};
      nanosleep(&t, nullptr);
      continue;
    }
    int yeni = 0;
    for (int i = 0; i < n; ++i) {
      const _Kayit& k = bel.kayitlar[i];
      if (!_bit(bel.soy, k.pid) || _bit(bel.olu, k.pid)) continue;
      kill(k.pid, SIGKILL);
      _bit_koy(bel.olu, k.pid);
      if (_canli(k.durum)) ++yeni;
    }
    _topla(bel);
    if (yeni == 0) return;
  }
}

void _yanitla(int s, const void* p, std::size_t n) {
  while (send(s, p, n, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

void _liste_yanitla(_Bellek& bel, int s, int kok) {
  int n = _tara(bel, kok);
  std::int32_t* y = bel.yanit;
  y[0] = 0;
  y[1] = 0;
  if (n < 0) {
    y[0] = -n;
    _yanitla(s, y, 2 * sizeof(std::int32_t));
    return;
  }
  int adet = 0;
  for (int i = 0; i < n; ++i) {
    const _Kayit& k = bel.kayitlar[i];
    if (!_bit(bel.soy, k.pid) || !_canli(k.durum)) continue;
    if (adet == AZAMI_SUREC) {
      y[0] = EOVERFLOW;
      adet = 0;
      break;
    }
    y[2 + adet++] = k.pid;
  }
  y[1] = adet;
  _yanitla(s, y, (2 + static_cast<std::size_t>(adet)) * sizeof(std::int32_t));
}

void _sinyalleri_sifirla() {
  struct sigaction sa;
  _sifirla(&sa, sizeof sa);
  sa.sa_handler = SIG_DFL;
  for (int i = 1; i < NSIG; ++i) sigaction(i, &sa, nullptr);
  sigset_t bos;
  sigemptyset(&bos);
  sigprocmask(SIG_SETMASK, &bos, nullptr);
}

// A start request: 'B', u32 argc, u32 envc, then NUL-terminated texts: the current
// folder, the arguments, the environment.
void _baslat_yanitla(_Bellek& bel, int s, std::size_t uzunluk) {
  std::int32_t y[2] = {-1, EINVAL};
  std::uint32_t argc = 0, envc = 0;
  if (uzunluk < 9) return _yanitla(s, y, sizeof y);
  __builtin_memcpy(&argc, bel.istek + 1, 4);
  __builtin_memcpy(&envc, bel.istek + 5, 4);
  if (argc == 0 || std::size_t{argc} + envc + 2 > AZAMI_ISARETCI) {
    y[1] = E2BIG;
    return _yanitla(s, y, sizeof y);
  }
  char* p = bel.istek + 9;
  char* son = bel.istek + uzunluk;
  auto metin_al = [&]() -> char* {
    char* bas = p;
    while (p < son && *p) ++p;
    if (p >= son) return nullptr;
    ++p;
    return bas;
  };
  char* klasor = metin_al();
  if (!klasor) return _yanitla(s, y, sizeof y);
  char** argv = bel.isaretci;
  char** envp = bel.isaretci + argc + 1;
  for (std::uint32_t i = 0; i < argc; ++i)
    if (!(argv[i] = metin_al())) return _yanitla(s, y, sizeof y);
  argv[argc] = nullptr;
  for (std::uint32_t i = 0; i < envc; ++i)
    if (!(envp[i] = metin_al())) return _yanitla(s, y, sizeof y);
  envp[envc] = nullptr;

  int boru[2];
  if (pipe2(boru, O_CLOEXEC) < 0) {
    y[1] = errno;
    return _yanitla(s, y, sizeof y);
  }
  pid_t pid = fork();
  if (pid < 0) {
    y[1] = errno;
    close(boru[0]);
    close(boru[1]);
    return _yanitla(s, y, sizeof y);
  }
  if (pid == 0) {
    // The new process: already inside the job. Standard input, output and error are the
    // keeper's null device; every other descriptor is close-on-exec.
    _sinyalleri_sifirla();
    int e = 0;
    if (*klasor && chdir(klasor) < 0) e = errno;
    if (!e) {
      execve(argv[0], argv, envp);
      e = errno;
    }
    while (write(boru[1], &e, sizeof e) < 0 && errno == EINTR) {
    }
    _exit(127);
  }
  close(boru[1]);
  int e = 0;
  ssize_t r;
  do r = read(boru[0], &e, sizeof e);
  while (r < 0 && errno == EINTR);
  close(boru[0]);
  if (r == static_cast<ssize_t>(sizeof e)) {
    int durum;
    waitpid(pid, &durum, 0);
    y[1] = e ? e : EINVAL;
  } else {
    y[0] = pid;
    y[1] = 0;
    _baslatildi(bel, pid);
  }
  _yanitla(s, y, sizeof y);
}

// A status request: 'D' and the i32 id of a started command.
void _durum_yanitla(_Bellek& bel, int s, std::size_t uzunluk) {
  std::int32_t y[2] = {HAL_BILINMIYOR, 0};
  std::int32_t pid = 0;
  if (uzunluk == 1 + sizeof pid) {
    __builtin_memcpy(&pid, bel.istek + 1, sizeof pid);
    _topla(bel);
    // The latest start of that id counts (ids come round again).
    for (std::size_t n = 1; n <= BASLATILAN; ++n) {
      const _Baslatilan& b = bel.baslatilan[(bel.sonraki + BASLATILAN - n) % BASLATILAN];
      if (pid > 0 && b.pid == pid) {
        y[0] = b.bitti ? HAL_BITTI : HAL_CALISIYOR;
        y[1] = b.bitti ? b.durum : 0;
        break;
      }
    }
  }
  _yanitla(s, y, sizeof y);
}

void* _esle(std::size_t n) {
  void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                 -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

void _kapat_hepsi_ama(int tut) {
  if (syscall(SYS_close_range, 0u, static_cast<unsigned>(tut - 1), 0u) < 0 ||
      syscall(SYS_close_range, static_cast<unsigned>(tut + 1), ~0u, 0u) < 0) {
    for (int fd = 0; fd < 65536; ++fd)
      if (fd != tut) close(fd);
  }
}

[[noreturn]] void _bekci_calis(int s) {
  // A socket on 0, 1 or 2 would be taken by the null device below.
  if (s < 3) {
    int yeni = fcntl(s, F_DUPFD_CLOEXEC, 3);
    if (yeni < 0) _exit(1);
    s = yeni;
  }
  _kapat_hepsi_ama(s);
  int bos = open("/dev/null", O_RDWR);  // lands on 0
  if (bos != 0) _exit(1);
  dup2(0, 1);
  dup2(0, 2);

  prctl(PR_SET_CHILD_SUBREAPER, 1);
  prctl(PR_SET_NAME, "kestrova-is");
  // A process group of its own: a terminal's ^C or hang-up goes to the program's group and
  // reaches the program alone, which ends its work and then the job in order.
  setpgid(0, 0);
  _sinyalleri_sifirla();
  // Interrupts meant for the program (a terminal's ^C, a hang-up) must not end the keeper
  // before the tree; it ends when the program's end of the socket closes.
  struct sigaction yok;
  _sifirla(&yok, sizeof yok);
  yok.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1,
                  SIGUSR2})
    sigaction(sig, &yok, nullptr);

  int kok = static_cast<int>(getpid());
  _Bellek bel;
  bel.istek = static_cast<char*>(_esle(AZAMI_ISTEK + 1));
  bel.isaretci = static_cast<char**>(_esle(AZAMI_ISARETCI * sizeof(char*)));
  bel.kayitlar = static_cast<_Kayit*>(_esle(KAPASITE * sizeof(_Kayit)));
  bel.soy = static_cast<std::uint8_t*>(_esle(AZAMI_PID / 8));
  bel.olu = static_cast<std::uint8_t*>(_esle(AZAMI_PID / 8));
  bel.yanit = static_cast<std::int32_t*>(_esle((2 + AZAMI_SUREC) * sizeof(std::int32_t)));
  bel.baslatilan = static_cast<_Baslatilan*>(_esle(BASLATILAN * sizeof(_Baslatilan)));
  bel.sonraki = 0;
  if (!bel.istek || !bel.isaretci || !bel.kayitlar || !bel.soy || !bel.olu || !bel.yanit ||
      !bel.baslatilan)
    _exit(1);  // the program's next request finds the socket closed

  for (;;) {
    struct pollfd p = {s, POLLIN, 0};
    int r = poll(&p, 1, 100);
    _topla(bel);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) continue;
    if (!(p.revents & POLLIN)) break;  // hang-up or error: the program is gone
    ssize_t n = recv(s, bel.istek, AZAMI_ISTEK + 1, MSG_TRUNC);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) break;
    std::size_t uzunluk = static_cast<std::size_t>(n);
    if (uzunluk > AZAMI_ISTEK) {
      std::int32_t y[2] = {-1, E2BIG};
      _yanitla(s, y, sizeof y);
      continue;
    }
    switch (bel.istek[0]) {
      case ISTEK_BASLAT: _baslat_yanitla(bel, s, uzunluk); break;
      case ISTEK_LISTE: _liste_yanitla(bel, s, kok); break;
      case ISTEK_DURUM: _durum_yanitla(bel, s, uzunluk); break;
      case ISTEK_SONLANDIR: {
        _hepsini_oldur(bel, kok);
        char tamam = 1;
        _yanitla(s, &tamam, 1);
        break;
      }
      default: break;
    }
  }
  _hepsini_oldur(bel, kok);
  _exit(0);
}

// ---------------------------------------------------------------------------------------
// The program's side.

// The Windows error code that the C runtime maps to `e` (the log line names both).
int _windows_kodu(int e) {
  switch (e) {
    case 0: return 0;
    case ENOENT: return 2;        // ERROR_FILE_NOT_FOUND
    case ENOTDIR: return 3;       // ERROR_PATH_NOT_FOUND
    case EMFILE: return 4;        // ERROR_TOO_MANY_OPEN_FILES
    case EACCES:
    case EPERM:
    case EISDIR: return 5;        // ERROR_ACCESS_DENIED
    case EBADF: return 6;         // ERROR_INVALID_HANDLE
    case ENOMEM: return 8;        // ERROR_NOT_ENOUGH_MEMORY
    case ENOEXEC: return 193;     // ERROR_BAD_EXE_FORMAT
    case E2BIG: return 206;       // ERROR_FILENAME_EXCED_RANGE
    case ENAMETOOLONG: return 206;
    case ETXTBSY: return 32;      // ERROR_SHARING_VIOLATION
    case EAGAIN: return 1455;     // ERROR_COMMITMENT_LIMIT
    case ELOOP: return 1921;      // ERROR_CANT_RESOLVE_FILENAME
    case EINVAL: return 87;       // ERROR_INVALID_PARAMETER
    default: return 31;           // ERROR_GEN_FAILURE
  }
}

// A number as the caller gave it: whole numbers without a fraction ("10"), others in the
// shortest form that reads back ("0.5").
std::string _sayi_metni(double x) {
  char b[64];
  auto r = std::to_chars(b, b + sizeof b, x);
  return std::string(b, r.ptr);
}

int _pidfd_ac(int pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));
}

bool _pidfd_bekle(int tutamac, int zaman_asimi_ms) {
  auto son = std::chrono::steady_clock::now() + std::chrono::milliseconds(zaman_asimi_ms);
  for (;;) {
    struct pollfd p = {tutamac, POLLIN, 0};
    int kalan = static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(
               son - std::chrono::steady_clock::now()).count()));
    int r = poll(&p, 1, kalan);
    if (r > 0) return (p.revents & (POLLIN | POLLHUP)) != 0;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

[[noreturn]] void _bekci_yok() { throw SurecYok(ESRCH, "job keeper is gone"); }

void _gonder(int s, const void* p, std::size_t n) {
  for (;;) {
    if (send(s, p, n, MSG_NOSIGNAL) >= 0) return;
    if (errno == EINTR) continue;
    if (errno == EPIPE || errno == ECONNRESET) _bekci_yok();
    errno_hatasi_at("job request failed");
  }
}

std::size_t _al(int s, void* p, std::size_t n) {
  for (;;) {
    ssize_t r = recv(s, p, n, 0);
    if (r > 0) return static_cast<std::size_t>(r);
    if (r == 0) _bekci_yok();
    if (errno == EINTR) continue;
    if (errno == ECONNRESET) _bekci_yok();
    errno_hatasi_at("job reply failed");
  }
}

}  // namespace

Surec::~Surec() {
  if (_tutamac >= 0) close(_tutamac);
}

Surec& Surec::operator=(Surec&& o) noexcept {
  if (this != &o) {
    if (_tutamac >= 0) close(_tutamac);
    _kimlik = o._kimlik;
    _tutamac = o._tutamac;
    o._tutamac = -1;
  }
  return *this;
}

IsNesnesi::IsNesnesi(Bekleme bekleme) : _bekleme(std::move(bekleme)) {
  if (!_bekleme) _bekleme = _pidfd_bekle;
  int s[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, s) < 0)
    errno_hatasi_at("job could not be created");
  pid_t pid = fork();
  if (pid < 0) {
    int e = errno;
    close(s[0]);
    close(s[1]);
    sistem_hatasi_at(e, "job could not be created");
  }
  if (pid == 0) _bekci_calis(s[1]);
  close(s[1]);
  _tutamac = s[0];
  _bekci = pid;
}

IsNesnesi::~IsNesnesi() {
  try {
    kapat();
  } catch (const std::exception& e) {
    _log.warning("job close failed (%s); the keeper ends the tree", tur_adi(e));
  }
  _bekciyi_birak();
}

Surec IsNesnesi::baslat(const std::vector<std::string>& komut) {
  if (!_tutamac) throw GecersizDeger("job is closed");
  if (komut.empty()) throw GecersizDeger("empty command");
  std::string istek(9, '\0');
  istek[0] = ISTEK_BASLAT;
  std::uint32_t argc = static_cast<std::uint32_t>(komut.size());
  std::uint32_t envc = 0;
  for (char** e = environ; e && *e; ++e) ++envc;
  std::memcpy(istek.data() + 1, &argc, 4);
  std::memcpy(istek.data() + 5, &envc, 4);
  std::error_code ec;
  auto klasor = std::filesystem::current_path(ec);
  istek += ec ? std::string() : klasor.string();
  istek += '\0';
  for (const auto& a : komut) {
    if (a.find('\0') != std::string::npos) throw GecersizDeger("argument holds a NUL character");
    istek += a;
    istek += '\0';
  }
  for (char** e = environ; e && *e; ++e) {
    istek += *e;
    istek += '\0';
  }
  if (istek.size() > AZAMI_ISTEK) throw SistemHatasi(E2BIG, "command too long");

  _gonder(*_tutamac, istek.data(), istek.size());
  std::int32_t y[2] = {-1, EINVAL};
  if (_al(*_tutamac, y, sizeof y) != sizeof y) throw SistemHatasi(EPROTO, "bad job reply");
  if (y[1] != 0) {
    int e = y[1];
    _log.error("process start failed: winerror=%s errno=%s", _windows_kodu(e), e);
    sistem_hatasi_at(e, "process start failed");
  }
  return Surec(y[0], _pidfd_ac(y[0]));
}

std::vector<int> IsNesnesi::surec_kimlikleri() {
  if (!_tutamac) throw GecersizDeger("job is closed");
  char istek = ISTEK_LISTE;
  _gonder(*_tutamac, &istek, 1);
  std::vector<std::int32_t> y(2 + AZAMI_SUREC);
  std::size_t n = _al(*_tutamac, y.data(), y.size() * sizeof(std::int32_t));
  if (n < 2 * sizeof(std::int32_t)) throw SistemHatasi(EPROTO, "bad job reply");
  if (y[0] != 0) sistem_hatasi_at(y[0], "job could not be listed");
  std::size_t adet = static_cast<std::size_t>(y[1]);
  if (n != (2 + adet) * sizeof(std::int32_t)) throw SistemHatasi(EPROTO, "bad job reply");
  return std::vector<int>(y.begin() + 2, y.begin() + 2 + static_cast<std::ptrdiff_t>(adet));
}

std::optional<int> IsNesnesi::bitis_durumu(const Surec& surec) {
  if (!_tutamac) throw GecersizDeger("job is closed");
  char istek[1 + sizeof(std::int32_t)];
  istek[0] = ISTEK_DURUM;
  const std::int32_t pid = surec.kimlik();
  std::memcpy(istek + 1, &pid, sizeof pid);
  _gonder(*_tutamac, istek, sizeof istek);
  std::int32_t y[2] = {-1, 0};
  if (_al(*_tutamac, y, sizeof y) != sizeof y) throw SistemHatasi(EPROTO, "bad job reply");
  if (y[0] == HAL_BILINMIYOR) throw GecersizDeger("not a process of this job");
  if (y[0] == HAL_CALISIYOR) return std::nullopt;
  if (y[0] != HAL_BITTI) throw SistemHatasi(EPROTO, "bad job reply");
  return y[1];
}

void IsNesnesi::_sonlandir() noexcept {
  try {
    char istek = ISTEK_SONLANDIR;
    _gonder(*_tutamac, &istek, 1);
    char tamam;
    _al(*_tutamac, &tamam, 1);
  } catch (const std::exception&) {
    // Not looked at: the waits count what still runs, and closing the socket ends it.
  }
}

void IsNesnesi::kapat(double bekle) {
  if (!_tutamac) return;
  std::vector<int> kimlikler = surec_kimlikleri();
  std::vector<int> tutamaclar;
  for (int k : kimlikler) {
    int t = _pidfd_ac(k);
    if (t >= 0) tutamaclar.push_back(t);
  }
  _sonlandir();
  using saat = std::chrono::steady_clock;
  auto son = saat::now() + std::chrono::duration_cast<saat::duration>(
                               std::chrono::duration<double>(std::isfinite(bekle) ? bekle : 0));
  int kalan = 0;
  for (int t : tutamaclar) {
    double ms = std::chrono::duration<double, std::milli>(son - saat::now()).count();
    int sure = ms > 0 ? static_cast<int>(std::min(ms, double{INT_MAX})) : 0;
    bool bitti = false;
    try {
      bitti = _bekleme(t, sure);
    } catch (const std::exception&) {
      bitti = false;
    }
    if (!bitti) ++kalan;
    close(t);
  }
  if (kalan > 0) _log.warning("job: %d processes still ending after %s s", kalan, _sayi_metni(bekle));
  _bekciyi_birak();
}

void IsNesnesi::_bekciyi_birak() noexcept {
  if (_tutamac) {
    close(*_tutamac);  // the keeper kills whatever is left and exits
    _tutamac.reset();
  }
  if (_bekci <= 0) return;
  // The keeper ends right after its last kill round; give it a few seconds before forcing.
  for (int i = 0; i < 1000; ++i) {
    int durum;
    pid_t r = waitpid(_bekci, &durum, WNOHANG);
    if (r == _bekci || (r < 0 && errno != EINTR)) {
      _bekci = -1;
      return;
    }
    struct timespec t = {0, 5000000};
    nanosleep(&t, nullptr);
  }
  kill(_bekci, SIGKILL);
  int durum;
  while (waitpid(_bekci, &durum, 0) < 0 && errno == EINTR) {
  }
  _bekci = -1;
}

}  // namespace kestrova::sistem::is_nesnesi
