#include "kestrova/sistem/bekci.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace kestrova::sistem::bekci {

namespace {

constexpr std::size_t AZAMI_ISARETCI = 65536;
// Process ids are below 2^22 on Linux (PID_MAX_LIMIT).
constexpr std::size_t AZAMI_PID = std::size_t{1} << 22;
constexpr std::size_t KAPASITE = std::size_t{1} << 18;
// The started commands whose end the keeper remembers (the latest ones).
constexpr std::size_t BASLATILAN = 64;
// The keeper's parent-death signal as a child subreaper: caught, so that the keeper ends the
// tree before itself. As the first process of a PID namespace it is SIGKILL, whose delivery
// ends every process of the namespace with it.
constexpr int EBEVEYN_SINYALI = SIGUSR1;

volatile sig_atomic_t _ebeveyn_gitti = 0;

void _ebeveyn_isleyici(int) { _ebeveyn_gitti = 1; }

// The keeper runs in a freshly executed process of its own, single-threaded; it still keeps
// to system calls and memory mapped at its start (no allocation, no exceptions, no stdio), so
// that it behaves the same under any memory pressure and in the forked child before an exec.

struct _Kayit {
  int pid;
  int ppid;
  char durum;
  bool bitiyor;  // PF_EXITING: the process is in its exit and never runs again
};

// The kernel's flag of a process in its exit (include/linux/sched.h).
constexpr unsigned long PF_EXITING = 0x00000004;

// A folder to remove once the tree has ended.
struct _Klasor {
  int ust;
  int fd;
  char ad[AZAMI_AD + 1];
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
  std::int32_t* yanit;  // 2 + AZAMI_LISTE
  _Baslatilan* baslatilan;  // BASLATILAN, a ring
  std::size_t sonraki;      // the ring's next slot
  _Klasor klasorler[AZAMI_KLASOR];
  std::size_t klasor_n;
  // The descriptors that came with the current request, closed once it is answered;
  // `aktarilan_bozuk` when some of them were lost on the way (a control part too long).
  int aktarilan[AZAMI_AKTARILAN];
  std::size_t aktarilan_n;
  bool aktarilan_bozuk;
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

// "/proc/<pid>/stat" -> state, parent id and whether it is in its exit. False when the
// process is gone.
bool _stat_oku(int pid, char* durum, int* ppid, bool* bitiyor) {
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
  // Then pgrp, session, tty_nr, tpgid and the flags, each after one blank (tpgid may be -1).
  const char* p = kapa + 4;
  for (int alan = 0; alan < 5 && *p; ++alan) {
    while (*p && *p != ' ') ++p;
    if (*p) ++p;
  }
  unsigned long bayrak = 0;
  while (*p >= '0' && *p <= '9') bayrak = bayrak * 10 + static_cast<unsigned long>(*p++ - '0');
  *bitiyor = (bayrak & PF_EXITING) != 0;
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
      bool bitiyor = false;
      if (!_stat_oku(pid, &durum, &ppid, &bitiyor)) continue;
      if (oldur && ppid == kok) kill(pid, SIGKILL);
      bel.kayitlar[n++] = {pid, ppid, durum, bitiyor};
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

// One round of kills over the whole tree: every process of the namespace at once, or, as a
// subreaper, every descendant a scan finds.
void _oldur(_Bellek& bel, int kok, bool ad_alani) {
  if (ad_alani) {
    kill(-1, SIGKILL);  // every process of the namespace but the keeper itself
    return;
  }
  // Each started command is a process group of its own: one kill reaches every member at once,
  // and none of them can fork past it (a fork with a fatal signal pending fails), so a tree that
  // forks and exits without pause ends in one round. What left its group the scan finds.
  for (std::size_t i = 0; i < BASLATILAN; ++i)
    if (bel.baslatilan[i].pid > 0) kill(-bel.baslatilan[i].pid, SIGKILL);
  int n = _tara(bel, kok, true);
  for (int i = 0; i < n; ++i)
    if (_bit(bel.soy, bel.kayitlar[i].pid)) kill(bel.kayitlar[i].pid, SIGKILL);
}

// Kills the tree and returns once none of its processes can run again, without waiting for
// the kernel to finish ending them (which, for a browser's large address spaces on a busy
// machine, can take seconds). In a PID namespace one kill reaches every process at once, and
// none of them can fork any more: a fork with a fatal signal pending fails. As a subreaper the
// tree is scanned again after each round until every descendant is a zombie or in its exit.
void _sonlandir(_Bellek& bel, int kok, bool ad_alani) {
  for (long tur = 0;; ++tur) {
    _oldur(bel, kok, ad_alani);
    _topla(bel);
    if (ad_alani) return;
    int n = _tara(bel, kok);
    bool kalan = n < 0;
    for (int i = 0; i < n && !kalan; ++i) {
      const _Kayit& k = bel.kayitlar[i];
      if (_bit(bel.soy, k.pid) && _canli(k.durum) && !k.bitiyor) kalan = true;
    }
    if (!kalan) return;
    struct timespec t = {0, tur < 200 ? 1000000L : 10000000L};
    nanosleep(&t, nullptr);
  }
}

// Ends the whole tree. The end is what waitpid says, never a listing of /proc: a process that
// forks and exits at once may show only as a zombie in one scan while its child is on its way
// to the keeper. As the first process of its own PID namespace the keeper signals every
// process of the namespace at once; as a subreaper it signals every descendant it finds, again
// and again, until it has no child left (an orphan below it becomes its child, never init's).
void _hepsini_oldur(_Bellek& bel, int kok, bool ad_alani) {
  for (long tur = 0;; ++tur) {
    _oldur(bel, kok, ad_alani);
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
    if (adet == AZAMI_LISTE) {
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

  if (bel.aktarilan_bozuk) return _yanitla(s, y, sizeof y);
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
  // Also here, so that the group stands before the keeper could signal it, whichever of the
  // two runs first (once the child has run its command this fails, and is not needed).
  if (pid > 0) setpgid(pid, pid);
  if (pid == 0) {
    // The new process: already inside the job. Standard input, output and error are the
    // keeper's null device; every other descriptor is close-on-exec. First it tells its id
    // as the program sees it (inside a PID namespace fork gave the keeper another one).
    _sinyalleri_sifirla();
    // A process group of its own, which its descendants stay in unless they leave it: the
    // keeper's end of the job reaches all of them with one signal.
    setpgid(0, 0);
    std::int32_t dis = _dis_kimlik();
    while (write(boru[1], &dis, sizeof dis) < 0 && errno == EINTR) {
    }
    int e = 0;
    // The handed descriptors become 3, 4, ...: each first goes above every target (the
    // report pipe with them), so that placing one never overwrites another.
    const int taban = 3 + static_cast<int>(bel.aktarilan_n);
    int rapor = boru[1];
    if (bel.aktarilan_n > 0) {
      rapor = fcntl(boru[1], F_DUPFD_CLOEXEC, taban);
      if (rapor < 0) {
        e = errno;
        rapor = boru[1];  // nothing has been placed yet: the pipe is still where it was
      }
    }
    int yuksek[AZAMI_AKTARILAN];
    for (std::size_t i = 0; i < bel.aktarilan_n && !e; ++i) {
      yuksek[i] = fcntl(bel.aktarilan[i], F_DUPFD_CLOEXEC, taban);
      if (yuksek[i] < 0) e = errno;
    }
    for (std::size_t i = 0; i < bel.aktarilan_n && !e; ++i)
      if (dup2(yuksek[i], 3 + static_cast<int>(i)) < 0) e = errno;  // open across the exec
    // The program's working folder, or the root where the job cannot enter it (a folder the
    // user has lost access to): where the command runs is not worth a failed start.
    if (!e && *klasor && chdir(klasor) < 0 && chdir("/") < 0) e = errno;
    if (!e) {
      execve(argv[0], argv, envp);
      e = errno;
    }
    while (write(rapor, &e, sizeof e) < 0 && errno == EINTR) {
    }
    _exit(127);
  }
  close(boru[1]);
  // The id, then either the end of the pipe (exec done) or the errno of the failed start.
  std::int32_t gelen[2] = {0, 0};
  std::size_t okunan = 0;
  for (;;) {
    ssize_t r = read(boru[0], reinterpret_cast<char*>(gelen) + okunan, sizeof gelen - okunan);
    if (r < 0 && errno == EINTR && !_ebeveyn_gitti) continue;
    if (r <= 0) break;
    okunan += static_cast<std::size_t>(r);
    if (okunan == sizeof gelen) break;
  }
  close(boru[0]);
  // The program went while the command started: the keeper's loop ends the tree now.
  if (_ebeveyn_gitti) return;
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

// Takes the descriptors that came with a request: at most AZAMI_AKTARILAN are kept, any
// others closed at once, and a loss on the way marked.
void _aktarilanlari_al(_Bellek& bel, struct msghdr& ileti) {
  bel.aktarilan_n = 0;
  bel.aktarilan_bozuk = (ileti.msg_flags & MSG_CTRUNC) != 0;
  for (struct cmsghdr* c = CMSG_FIRSTHDR(&ileti); c; c = CMSG_NXTHDR(&ileti, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t adet = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < adet; ++i) {
      int fd;
      __builtin_memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      if (bel.aktarilan_n < AZAMI_AKTARILAN) {
        bel.aktarilan[bel.aktarilan_n++] = fd;
      } else {
        close(fd);
        bel.aktarilan_bozuk = true;
      }
    }
  }
}

// A folder request: 'T', then the name (NUL-terminated), with the descriptors of the folder
// that holds it and of the folder itself. The keeper keeps both until its end.
void _klasor_yanitla(_Bellek& bel, int s, std::size_t uzunluk) {
  char tamam = 0;
  const char* ad = bel.istek + 1;
  std::size_t n = 0;
  while (1 + n < uzunluk && ad[n]) ++n;
  const bool ad_gecerli = 1 + n < uzunluk && n > 0 && n <= AZAMI_AD &&
                          !(n == 1 && ad[0] == '.') && !(n == 2 && ad[0] == '.' && ad[1] == '.');
  bool bolu = false;
  for (std::size_t i = 0; i < n; ++i) bolu = bolu || ad[i] == '/';
  if (ad_gecerli && !bolu && !bel.aktarilan_bozuk && bel.aktarilan_n == 2 &&
      bel.klasor_n < AZAMI_KLASOR) {
    _Klasor& k = bel.klasorler[bel.klasor_n++];
    k.ust = bel.aktarilan[0];
    k.fd = bel.aktarilan[1];
    for (std::size_t i = 0; i < n; ++i) k.ad[i] = ad[i];
    k.ad[n] = 0;
    bel.aktarilan_n = 0;  // kept, not closed with the request
    tamam = 1;
  }
  _yanitla(s, &tamam, 1);
}

void _aktarilanlari_kapat(_Bellek& bel) {
  for (std::size_t i = 0; i < bel.aktarilan_n; ++i) close(bel.aktarilan[i]);
  bel.aktarilan_n = 0;
  bel.aktarilan_bozuk = false;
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


// Decimal text of `v` into `b` (room for 12), NUL-terminated.
void _rakamla(char* b, long v) {
  char r[24];
  int n = 0;
  bool eksi = v < 0;
  unsigned long u = eksi ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
  do r[n++] = static_cast<char>('0' + u % 10);
  while ((u /= 10) > 0);
  std::size_t k = 0;
  if (eksi) b[k++] = '-';
  while (n > 0) b[k++] = r[--n];
  b[k] = 0;
}

// "<v> <v> 1\n": one id mapped onto itself.
std::size_t _eslem(char* b, unsigned v) {
  char r[16];
  _rakamla(r, static_cast<long>(v));
  std::size_t k = 0;
  for (int tekrar = 0; tekrar < 2; ++tekrar) {
    for (const char* p = r; *p; ++p) b[k++] = *p;
    b[k++] = ' ';
  }
  b[k++] = '1';
  b[k++] = '\n';
  return k;
}

// Writes `n` bytes of `metin` into the file `yol`; false when that fails.
bool _dosyaya(const char* yol, const char* metin, std::size_t n) {
  int fd = open(yol, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t r;
  do r = write(fd, metin, n);
  while (r < 0 && errno == EINTR);
  close(fd);
  return r == static_cast<ssize_t>(n);
}

// The keeper's own run, from the exec on. `s` is the socket to the program, `ebeveyn` the
// program's id (0 where the keeper cannot see it, inside a PID namespace).
[[noreturn]] void _calis(int s, long ebeveyn) {
  prctl(PR_SET_NAME, AD);
  const bool ad_alani = syscall(SYS_getpid) == 1;
  _sinyalleri_sifirla();
  // Interrupts meant for the program (a terminal's ^C, a hang-up) must not end the keeper
  // before the tree; it ends when the program's end of the socket closes or the program dies.
  struct sigaction yok;
  _sifirla(&yok, sizeof yok);
  yok.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE, SIGTSTP, SIGTTIN, SIGTTOU,
                  SIGUSR2})
    sigaction(sig, &yok, nullptr);
  if (!ad_alani) {
    struct sigaction sa;
    _sifirla(&sa, sizeof sa);
    sa.sa_handler = _ebeveyn_isleyici;  // no SA_RESTART: a blocked read returns
    sigaction(EBEVEYN_SINYALI, &sa, nullptr);
  }
  // The exec keeps the signal the clone's child set; set again, then look whether the parent
  // went before it was set.
  prctl(PR_SET_PDEATHSIG, ad_alani ? SIGKILL : EBEVEYN_SINYALI);
  if (!ad_alani && getppid() != ebeveyn) _exit(0);

  // A socket on 0, 1 or 2 would be taken by the null device below.
  if (s < 3) {
    int yeni = fcntl(s, F_DUPFD_CLOEXEC, 3);
    if (yeni < 0) _exit(1);
    s = yeni;
  }
  fcntl(s, F_SETFD, FD_CLOEXEC);
  _kapat_hepsi_ama(s);
  int bos = open("/dev/null", O_RDWR);  // lands on 0
  if (bos != 0) _exit(1);
  dup2(0, 1);
  dup2(0, 2);

  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // A process group of its own: a terminal's ^C or hang-up goes to the program's group and
  // reaches the program alone, which ends its work and then the job in order.
  setpgid(0, 0);

  // The first process of a PID namespace: its death ends every process inside, and none of
  // them can signal it. Listings use the ids of the program's namespace.
  int kok = _dis_kimlik();
  _Bellek bel;
  bel.istek = static_cast<char*>(_esle(AZAMI_ISTEK + 1));
  bel.isaretci = static_cast<char**>(_esle(AZAMI_ISARETCI * sizeof(char*)));
  bel.kayitlar = static_cast<_Kayit*>(_esle(KAPASITE * sizeof(_Kayit)));
  bel.soy = static_cast<std::uint8_t*>(_esle(AZAMI_PID / 8));
  bel.yanit = static_cast<std::int32_t*>(_esle((2 + AZAMI_LISTE) * sizeof(std::int32_t)));
  bel.baslatilan = static_cast<_Baslatilan*>(_esle(BASLATILAN * sizeof(_Baslatilan)));
  bel.sonraki = 0;
  bel.aktarilan_n = 0;
  bel.aktarilan_bozuk = false;
  bel.klasor_n = 0;
  if (!bel.istek || !bel.isaretci || !bel.kayitlar || !bel.soy || !bel.yanit ||
      !bel.baslatilan)
    _exit(1);  // the program finds the socket closed
  const char hazir = ad_alani ? HAZIR_AD_ALANI : HAZIR_ALT_TOPLAYICI;
  _yanitla(s, &hazir, 1);

  while (!_ebeveyn_gitti) {
    struct pollfd p = {s, POLLIN, 0};
    int r = poll(&p, 1, 100);
    _topla(bel);
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (r == 0) continue;
    if (!(p.revents & POLLIN)) break;  // hang-up or error: the program is gone
    struct iovec parca = {bel.istek, AZAMI_ISTEK + 1};
    alignas(struct cmsghdr) char denetim[CMSG_SPACE(sizeof(int) * AZAMI_AKTARILAN)];
    struct msghdr ileti;
    _sifirla(&ileti, sizeof ileti);
    ileti.msg_iov = &parca;
    ileti.msg_iovlen = 1;
    ileti.msg_control = denetim;
    ileti.msg_controllen = sizeof denetim;
    ssize_t n = recvmsg(s, &ileti, MSG_TRUNC | MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) break;
    _aktarilanlari_al(bel, ileti);
    std::size_t uzunluk = static_cast<std::size_t>(n);
    if (uzunluk > AZAMI_ISTEK) {
      std::int32_t y[2] = {-1, E2BIG};
      _yanitla(s, y, sizeof y);
      _aktarilanlari_kapat(bel);
      continue;
    }
    switch (bel.istek[0]) {
      case ISTEK_BASLAT: _baslat_yanitla(bel, s, uzunluk); break;
      case ISTEK_LISTE: _liste_yanitla(bel, s, kok); break;
      case ISTEK_DURUM: _durum_yanitla(bel, s, uzunluk); break;
      case ISTEK_SONLANDIR: {
        _sonlandir(bel, kok, ad_alani);
        char tamam = 1;
        _yanitla(s, &tamam, 1);
        break;
      }
      case ISTEK_KLASOR: _klasor_yanitla(bel, s, uzunluk); break;
      default: break;
    }
    _aktarilanlari_kapat(bel);
  }
  _hepsini_oldur(bel, kok, ad_alani);
  // Nothing of the tree runs any more: what it left in the folders it was given goes too.
  for (std::size_t i = 0; i < bel.klasor_n; ++i) {
    const _Klasor& k = bel.klasorler[i];
    klasoru_sil(k.ust, k.ad, k.fd);
  }
  _exit(0);
}

// Runs before every other constructor of the executable: a process started as the keeper
// never reaches the program's own start-up.
__attribute__((constructor(101))) void _bekci_girisi(int argc, char** argv, char**) {
  if (argc != 4 || !argv || !argv[0] || !argv[1]) return;
  if (std::strcmp(argv[0], AD) != 0 || std::strcmp(argv[1], ISARET) != 0) return;
  int s = _sayi_oku(argv[2]);
  long ebeveyn = _sayi_oku(argv[3]);
  if (s < 0 || ebeveyn < 0) _exit(1);
  _calis(s, ebeveyn);
}

}  // namespace

namespace {

constexpr int AZAMI_DERINLIK = 16;

bool _ayni(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Empties the folder open on `fd`: links, files, sockets and FIFOs are unlinked, folders (on
// the same device) emptied through a descriptor of their own and removed. Entries go while the
// folder is read, so it is read again from its start until a reading finds it empty, or finds
// nothing it could remove.
bool _bosalt(int fd, const struct stat& kendi, int derinlik) {
  if (derinlik > AZAMI_DERINLIK) return false;
  alignas(8) char b[4096];
  for (;;) {
    if (lseek(fd, 0, SEEK_SET) < 0) return false;
    bool gordu = false, sildi = false;
    for (;;) {
      long r = syscall(SYS_getdents64, fd, b, sizeof b);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return false;
      if (r == 0) break;
      for (long i = 0; i < r;) {
        auto* d = reinterpret_cast<_Dirent64*>(b + i);
        i += d->d_reclen;
        const char* ad = d->d_name;
        if (ad[0] == '.' && (!ad[1] || (ad[1] == '.' && !ad[2]))) continue;
        gordu = true;
        if (d->d_type != DT_DIR && d->d_type != DT_UNKNOWN) {
          if (unlinkat(fd, ad, 0) == 0) sildi = true;
          continue;
        }
        if (d->d_type == DT_UNKNOWN && unlinkat(fd, ad, 0) == 0) {
          sildi = true;
          continue;
        }
        int alt = openat(fd, ad, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (alt < 0) {
          if (unlinkat(fd, ad, 0) == 0) sildi = true;  // not a folder after all
          continue;
        }
        struct stat a;
        const bool icine = fstat(alt, &a) == 0 && a.st_dev == kendi.st_dev &&
                           _bosalt(alt, a, derinlik + 1);
        close(alt);
        if (icine && unlinkat(fd, ad, AT_REMOVEDIR) == 0) sildi = true;
      }
    }
    if (!gordu) return true;
    if (!sildi) return false;
  }
}

}  // namespace

bool klasoru_sil(int ust, const char* ad, int klasor) noexcept {
  struct stat k, a;
  if (fstat(klasor, &k) != 0 || !S_ISDIR(k.st_mode)) return false;
  if (fstatat(ust, ad, &a, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(a.st_mode) || !_ayni(a, k)) return false;
  if (!_bosalt(klasor, k, 1)) return false;
  // Still the same folder under that name: only then the name goes.
  if (fstatat(ust, ad, &a, AT_SYMLINK_NOFOLLOW) != 0 || !_ayni(a, k)) return false;
  return unlinkat(ust, ad, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

void hazirla(Baslangic& b, int soket, pid_t ebeveyn, unsigned kullanici, unsigned grup) noexcept {
  _rakamla(b.soket, soket);
  _rakamla(b.ebeveyn, ebeveyn);
  b.argv[0] = const_cast<char*>(AD);
  b.argv[1] = const_cast<char*>(ISARET);
  b.argv[2] = b.soket;
  b.argv[3] = b.ebeveyn;
  b.argv[4] = nullptr;
  b.kullanici_uzunlugu = _eslem(b.kullanici_eslemi, kullanici);
  b.grup_uzunlugu = _eslem(b.grup_eslemi, grup);
}

void cocukta_calistir(const Baslangic& b, int soket, bool kullanici_alani, bool ad_alani,
                      char** ortam) noexcept {
  // From here to the exec: system calls only.
  prctl(PR_SET_PDEATHSIG, ad_alani ? SIGKILL : EBEVEYN_SINYALI);
  // In a new user namespace the maps are written while the child still holds the namespace's
  // capabilities, which the exec drops: the program's own user and group mapped onto
  // themselves, so the browser inside owns its profile as before. No other group can be
  // taken up.
  if (kullanici_alani &&
      (!_dosyaya("/proc/self/setgroups", "deny", 4) ||
       !_dosyaya("/proc/self/uid_map", b.kullanici_eslemi, b.kullanici_uzunlugu) ||
       !_dosyaya("/proc/self/gid_map", b.grup_eslemi, b.grup_uzunlugu)))
    _exit(126);
  if (fcntl(soket, F_SETFD, 0) < 0) _exit(127);
  execve("/proc/self/exe", b.argv, ortam);
  _exit(127);
}

}  // namespace kestrova::sistem::bekci
