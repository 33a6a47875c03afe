#include "kestrova/sistem/is_nesnesi.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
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
// The keeper's first message: ready, and how it holds the tree.
constexpr char ISTEK_AD_ALANI = 'N';       // first process of its own PID namespace
constexpr char ISTEK_ALT_TOPLAYICI = 'S';  // child subreaper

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
  int pid;  // as the keeper's fork gave it
  int dis;  // as the program names it (another one inside a PID namespace)
  int durum;
  bool bitti;
};

struct _Bellek {
  char* istek;          // AZAMI_ISTEK + 1
  char** isaretci;      // AZAMI_ISARETCI
  _Kayit* kayitlar;     // KAPASITE
  std::uint8_t* soy;    // AZAMI_PID bits: descendants of the keeper (one scan)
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
// number of entries in `bel.kayitlar`, or -errno. With `oldur`, a child of `kok` is sent
// SIGKILL the moment its entry is read: a process that forks and exits at once lives for less
// than one scan takes, so a kill sent after the scan would mostly find it gone.
int _tara(_Bellek& bel, int kok, bool oldur = false) {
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
      if (oldur && ppid == kok) kill(pid, SIGKILL);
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
// Notes how a started command ended, once waitpid has reaped it.
void _bitti(_Bellek& bel, pid_t pid, int durum) {
  for (std::size_t i = 0; i < BASLATILAN; ++i) {
    _Baslatilan& b = bel.baslatilan[i];
    if (b.pid == pid && !b.bitti) {
      b.durum = durum;
      b.bitti = true;
    }
  }
}

void _topla(_Bellek& bel) {
  int durum;
  pid_t pid;
  while ((pid = waitpid(-1, &durum, WNOHANG)) > 0) _bitti(bel, pid, durum);
}

void _baslatildi(_Bellek& bel, int pid, int dis) {
  bel.baslatilan[bel.sonraki] = {pid, dis, 0, false};
  bel.sonraki = (bel.sonraki + 1) % BASLATILAN;
}

// Reaps every child that has exited; true once waitpid reports that no child is left at all.
bool _cocuk_kalmadi(_Bellek& bel) {
  for (;;) {
    int durum;
    pid_t r = waitpid(-1, &durum, WNOHANG);
    if (r > 0) {
      _bitti(bel, r, durum);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    return r < 0 && errno == ECHILD;
  }
}

// Ends the whole tree. The end is what waitpid says, never a listing of /proc: a process that
// forks and exits at once may show only as a zombie in one scan while its child is on its way
// to the keeper. As the first process of its own PID namespace the keeper signals every
// process of the namespace at once; as a subreaper it signals every descendant it finds, again
// and again, until it has no child left (an orphan below it becomes its child, never init's).
void _hepsini_oldur(_Bellek& bel, int kok, bool ad_alani) {
  for (long tur = 0;; ++tur) {
    if (ad_alani) {
      kill(-1, SIGKILL);  // every process of the namespace but the keeper itself
    } else {
      int n = _tara(bel, kok, true);
      for (int i = 0; i < n; ++i)
        if (_bit(bel.soy, bel.kayitlar[i].pid)) kill(bel.kayitlar[i].pid, SIGKILL);
    }
    if (_cocuk_kalmadi(bel)) return;
    struct timespec t = {0, tur < 200 ? 1000000L : 10000000L};
    nanosleep(&t, nullptr);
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

// The id of the calling process as /proc (mounted for the program's PID namespace) names it:
// "/proc/self" resolves there, whatever namespace the caller is in. getpid() when /proc
// cannot tell.
std::int32_t _dis_kimlik() {
  char b[16];
  ssize_t n = readlink("/proc/self", b, sizeof b - 1);
  if (n > 0) {
    b[n] = 0;
    int v = _sayi_oku(b);
    if (v > 0) return v;
  }
  return static_cast<std::int32_t>(syscall(SYS_getpid));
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
    // keeper's null device; every other descriptor is close-on-exec. First it tells its id
    // as the program sees it (inside a PID namespace fork gave the keeper another one).
    _sinyalleri_sifirla();
    std::int32_t dis = _dis_kimlik();
    while (write(boru[1], &dis, sizeof dis) < 0 && errno == EINTR) {
    }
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
  // The id, then either the end of the pipe (exec done) or the errno of the failed start.
  std::int32_t gelen[2] = {0, 0};
  std::size_t okunan = 0;
  for (;;) {
    ssize_t r = read(boru[0], reinterpret_cast<char*>(gelen) + okunan, sizeof gelen - okunan);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    okunan += static_cast<std::size_t>(r);
    if (okunan == sizeof gelen) break;
  }
  close(boru[0]);
  if (okunan == sizeof gelen[0] && gelen[0] > 0) {
    y[0] = gelen[0];
    y[1] = 0;
    _baslatildi(bel, pid, gelen[0]);
  } else {
    int durum;
    waitpid(pid, &durum, 0);
    y[1] = okunan == sizeof gelen && gelen[1] ? gelen[1] : EINVAL;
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
      if (pid > 0 && b.dis == pid) {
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

// Writes `metin` (`n` bytes) into the file `yol`; false when that fails.
bool _dosyaya(const char* yol, const char* metin, std::size_t n) {
  int fd = open(yol, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t r;
  do r = write(fd, metin, n);
  while (r < 0 && errno == EINTR);
  close(fd);
  return r == static_cast<ssize_t>(n);
}

// "<v> <v> 1\n": one id mapped onto itself.
std::size_t _eslem(char* b, unsigned v) {
  char rakam[12];
  int n = 0;
  do rakam[n++] = static_cast<char>('0' + v % 10);
  while ((v /= 10) > 0);
  std::size_t k = 0;
  for (int tekrar = 0; tekrar < 2; ++tekrar) {
    for (int i = n; i-- > 0;) b[k++] = rakam[i];
    b[k++] = ' ';
  }
  b[k++] = '1';
  b[k++] = '\n';
  return k;
}

// In a new user namespace: the program's own user and group mapped onto themselves, so the
// browser inside owns its profile as before. No other group can be taken up.
bool _kimlikleri_esle(unsigned kullanici, unsigned grup) {
  char b[32];
  if (!_dosyaya("/proc/self/setgroups", "deny", 4)) return false;
  if (!_dosyaya("/proc/self/uid_map", b, _eslem(b, kullanici))) return false;
  return _dosyaya("/proc/self/gid_map", b, _eslem(b, grup));
}

[[noreturn]] void _bekci_calis(int s, bool kullanici_alani, unsigned kullanici, unsigned grup) {
  if (kullanici_alani && !_kimlikleri_esle(kullanici, grup)) _exit(1);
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

  // The first process of a PID namespace: its death ends every process inside, and none of
  // them can signal it. Listings use the ids of the program's namespace.
  const bool ad_alani = syscall(SYS_getpid) == 1;
  int kok = _dis_kimlik();
  _Bellek bel;
  bel.istek = static_cast<char*>(_esle(AZAMI_ISTEK + 1));
  bel.isaretci = static_cast<char**>(_esle(AZAMI_ISARETCI * sizeof(char*)));
  bel.kayitlar = static_cast<_Kayit*>(_esle(KAPASITE * sizeof(_Kayit)));
  bel.soy = static_cast<std::uint8_t*>(_esle(AZAMI_PID / 8));
  bel.yanit = static_cast<std::int32_t*>(_esle((2 + AZAMI_SUREC) * sizeof(std::int32_t)));
  bel.baslatilan = static_cast<_Baslatilan*>(_esle(BASLATILAN * sizeof(_Baslatilan)));
  bel.sonraki = 0;
  if (!bel.istek || !bel.isaretci || !bel.kayitlar || !bel.soy || !bel.yanit ||
      !bel.baslatilan)
    _exit(1);  // the program's next request finds the socket closed
  const char hazir = ad_alani ? ISTEK_AD_ALANI : ISTEK_ALT_TOPLAYICI;
  _yanitla(s, &hazir, 1);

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
        _hepsini_oldur(bel, kok, ad_alani);
        char tamam = 1;
        _yanitla(s, &tamam, 1);
        break;
      }
      default: break;
    }
  }
  _hepsini_oldur(bel, kok, ad_alani);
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

namespace {

// fork(), or a fork into new namespaces (`bayraklar`): the child runs on a copy of this
// stack like after fork(). Raw, so no handler of the C library runs in the child, which
// uses system calls alone from here on.
pid_t _catal(unsigned long bayraklar) {
  if (bayraklar == 0) return fork();
  return static_cast<pid_t>(syscall(SYS_clone, bayraklar | SIGCHLD, nullptr, nullptr, nullptr, 0));
}

std::string _bitis_metni(int durum) {
  if (WIFSIGNALED(durum)) return "killed by signal " + std::to_string(WTERMSIG(durum));
  if (WIFEXITED(durum)) return "exit status " + std::to_string(WEXITSTATUS(durum));
  return "end unknown";
}

// Waits up to 5 s for the keeper's first byte; 0 when it ended (or never spoke) instead.
char _hazir_bekle(int s) {
  struct pollfd p = {s, POLLIN, 0};
  int r;
  do r = poll(&p, 1, 5000);
  while (r < 0 && errno == EINTR);
  if (r <= 0) return 0;
  char c = 0;
  ssize_t n;
  do n = recv(s, &c, 1, 0);
  while (n < 0 && errno == EINTR);
  return n == 1 ? c : 0;
}

}  // namespace

IsNesnesi::IsNesnesi(Bekleme bekleme, bool ad_alani_dene) : _bekleme(std::move(bekleme)) {
  if (!_bekleme) _bekleme = _pidfd_bekle;
  const unsigned kullanici = geteuid(), grup = getegid();
  // Best first: a PID namespace (root may make one outright; anyone else needs a user
  // namespace around it), else a plain child subreaper.
  std::vector<unsigned long> yollar;
  if (ad_alani_dene) {
    if (kullanici == 0) yollar.push_back(CLONE_NEWPID);
    yollar.push_back(CLONE_NEWUSER | CLONE_NEWPID);
  }
  yollar.push_back(0);
  int son_hata = 0;
  for (unsigned long bayraklar : yollar) {
    int s[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, s) < 0)
      errno_hatasi_at("job could not be created");
    pid_t pid = _catal(bayraklar);
    if (pid < 0) {
      son_hata = errno;
      close(s[0]);
      close(s[1]);
      continue;
    }
    if (pid == 0) _bekci_calis(s[1], (bayraklar & CLONE_NEWUSER) != 0, kullanici, grup);
    close(s[1]);
    char hazir = _hazir_bekle(s[0]);
    if (hazir == ISTEK_AD_ALANI || hazir == ISTEK_ALT_TOPLAYICI) {
      _tutamac = s[0];
      _bekci = pid;
      _ad_alani = hazir == ISTEK_AD_ALANI;
      return;
    }
    // The keeper could not set itself up (no namespace here after all): reap it, try the
    // next way.
    close(s[0]);
    kill(pid, SIGKILL);
    int durum;
    while (waitpid(pid, &durum, 0) < 0 && errno == EINTR) {
    }
    son_hata = ECHILD;
  }
  sistem_hatasi_at(son_hata ? son_hata : EAGAIN, "job could not be created");
}

IsNesnesi::~IsNesnesi() {
  try {
    kapat();
  } catch (const SurecYok&) {
    // The keeper died before the close: say how, and what that means for its tree.
    _bekciyi_birak();
    try {
      std::string neden = _bekci_bitisi ? _bitis_metni(*_bekci_bitisi) : "end unknown";
      if (_ad_alani)
        _log.warning("job keeper ended early (%s); its PID namespace ended the tree with it",
                     neden);
      else
        _log.warning("job keeper ended early (%s); processes of the tree may still run", neden);
    } catch (const std::exception&) {
    }
    return;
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
    int durum = 0;
    pid_t r = waitpid(_bekci, &durum, WNOHANG);
    if (r == _bekci) _bekci_bitisi = durum;
    if (r == _bekci || (r < 0 && errno != EINTR)) {
      _bekci = -1;
      return;
    }
    struct timespec t = {0, 5000000};
    nanosleep(&t, nullptr);
  }
  kill(_bekci, SIGKILL);
  int durum = 0;
  while (waitpid(_bekci, &durum, 0) < 0 && errno == EINTR) {
  }
  _bekci = -1;
  _bekci_bitisi = durum;
  _log.warning("job keeper did not end in time and was killed");
}

}  // namespace kestrova::sistem::is_nesnesi
