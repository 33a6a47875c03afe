/*
 * Gives tests their helpers for temporary folders, child processes, permissions, file limits and
 * memory peaks. Two fixed tables of atomic slots hold the folders and process groups to clean up:
 * normal code fills and empties them, and a signal handler, installed at the first registration,
 * reads them. Children are forked in three ways: calistir runs a command and collects its output,
 * yetkisiz_calistir carries a function's string back through a pipe, and Yarisci keeps a child
 * running beside the test and counts the bytes it writes.
 */
#include "yardim/yardim.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <new>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestrova::test {

namespace {

// The handler reads these without locks: each slot is a C string (or a group id) that a
// normal call puts in or takes out atomically.
constexpr std::size_t YUVA = 1024;
std::atomic<char*> _silinecekler[YUVA];
std::atomic<pid_t> _gruplar[64];
// A forked child inherits the handler and the tables; the handler compares its own pid with this
// one, so that a child does not remove what its parent still uses.
std::atomic<pid_t> _sahip{0};

// Kills the groups before it removes the folders, so that the servers do not go on writing into
// them. The signal is blocked while the handler runs, so the one raised at the end stays pending
// and ends the process, by the default action, when the handler returns.
extern "C" void _sinyalde_temizle(int sinyal) {
  const int eski = errno;
  if (::getpid() == _sahip.load()) {
    for (auto& g : _gruplar) {
      const pid_t p = g.load();
      // A negative pid means the whole group. Empty slots must be skipped: kill with 0 would hit
      // the test program's own group.
      if (p > 0) ::kill(-p, SIGKILL);
    }
    // rm in a child of its own: fork, exec and waitpid are safe in a handler.
    static const char* argv[YUVA + 4];
    // The array fits the three words of the command, all 1024 slots and the closing null. With two
    // folders `n` ends at 5; at 3 there is nothing to remove and no child is forked.
    std::size_t n = 0;
    argv[n++] = "rm";
    argv[n++] = "-rf";
    argv[n++] = "--";
    for (auto& s : _silinecekler)
      if (char* p = s.load()) argv[n++] = p;
    argv[n] = nullptr;
    if (n > 3) {
      const pid_t c = ::fork();
      if (c == 0) {
        ::execv("/bin/rm", const_cast<char* const*>(argv));
        ::_exit(127);
      }
      int d = 0;
      while (c > 0 && ::waitpid(c, &d, 0) < 0 && errno == EINTR) {
      }
    }
  }
  errno = eski;
  ::signal(sinyal, SIG_DFL);
  ::raise(sinyal);
}

void _kur() {
  static std::once_flag bir;
  std::call_once(bir, [] {
    // Set before any handler is installed, so that the handler does not find the owner still 0.
    _sahip = ::getpid();
    struct sigaction yeni {};
    yeni.sa_handler = _sinyalde_temizle;
    sigfillset(&yeni.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction eski {};
      // A signal that is ignored (as under nohup) or has a handler already is left as it is. With
      // SA_SIGINFO the handler is in sa_sigaction, so sa_handler alone would not tell.
      if (::sigaction(s, nullptr, &eski) == 0 && eski.sa_handler == SIG_DFL &&
          !(eski.sa_flags & SA_SIGINFO))
        ::sigaction(s, &yeni, nullptr);
    }
  });
}

}  // namespace

void sinyalde_sil(const std::filesystem::path& klasor) {
  _kur();
  // The slot owns this copy until sinyalde_silme frees it. It is complete before the exchange
  // publishes it, so the handler sees either null or a whole path.
  char* k = ::strdup(klasor.c_str());
  if (!k) throw std::bad_alloc();
  for (auto& s : _silinecekler) {
    char* bos = nullptr;
    if (s.compare_exchange_strong(bos, k)) return;
  }
  std::free(k);  // every slot taken: this one is left to its destructor alone
}

void sinyalde_silme(const std::filesystem::path& klasor) noexcept {
  for (auto& s : _silinecekler) {
    char* p = s.load();
    // The pointer leaves the table before it is freed, so the handler cannot pick up a freed
    // string. One call clears one slot: a folder registered twice needs two calls.
    if (p && std::strcmp(p, klasor.c_str()) == 0 && s.compare_exchange_strong(p, nullptr)) {
      std::free(p);
      return;
    }
  }
}

void sinyalde_oldur(pid_t grup) {
  _kur();
  for (auto& g : _gruplar) {
    pid_t bos = 0;
    if (g.compare_exchange_strong(bos, grup)) return;
  }
}

void sinyalde_oldurme(pid_t grup) noexcept {
  for (auto& g : _gruplar) {
    // A failed exchange writes the slot's value into `p`, so each slot needs a fresh copy of
    // `grup`.
    pid_t p = grup;
    if (g.compare_exchange_strong(p, 0)) return;
  }
}

GeciciKlasor::GeciciKlasor() {
  std::string sablon = (std::filesystem::temp_directory_path() / "kestrova-test-XXXXXX").string();
  if (!mkdtemp(sablon.data())) throw std::runtime_error("mkdtemp failed");
  _yol = sablon;
  // The destructor does not run for an object whose constructor throws, so the new folder has to
  // be removed here.
  try {
    sinyalde_sil(_yol);
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove_all(_yol, ec);
    throw;
  }
}

GeciciKlasor::~GeciciKlasor() {
  // Taken off the list first: once the folder is gone its name is free for others, and the handler
  // must not delete a folder that is not ours.
  sinyalde_silme(_yol);
  std::error_code ec;
  std::filesystem::remove_all(_yol, ec);
}

std::string dosya_oku(const std::filesystem::path& yol) {
  std::ifstream f(yol, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + yol.string());
  std::ostringstream s;
  // An empty file sets failbit on `s` here, but str() still gives the empty string.
  s << f.rdbuf();
  return s.str();
}

std::string surec_dosyasi(int pid, const char* ad) {
  const std::string yol = "/proc/" + std::to_string(pid) + "/" + ad;
  const int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string s;
  char b[4096];
  for (;;) {
    const ssize_t n = ::read(fd, b, sizeof b);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A part of the file must not pass for the whole, so a failed read drops what came before
      // it.
      s.clear();
      break;
    }
    if (n == 0) break;
    s.append(b, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return s;
}

bool surec_calisiyor(int pid) {
  const std::string s = surec_dosyasi(pid, "stat");
  // The process name may itself hold spaces and ")", so only the last ")" ends it. In "42 (a) b) S
  // 1" that is index 8, and the state "S" is at k + 2 = 10.
  const auto k = s.rfind(')');
  if (k == std::string::npos || k + 2 >= s.size() || s[k + 2] == 'Z' || s[k + 2] == 'X')
    return false;
  // After the name: state ppid pgrp session tty_nr tpgid flags ...
  std::istringstream alanlar(s.substr(k + 2));
  std::string alan;
  // Seven reads end on the flags: "S 1 42 42 0 -1 4194560" leaves 4194560 (0x400100), where the
  // bit 0x4 is clear; 4194564 would have it set.
  for (int i = 0; i < 7 && alanlar >> alan; ++i) {
  }
  constexpr unsigned long PF_EXITING = 0x4;
  if (alan.empty() || (std::stoul(alan) & PF_EXITING)) return false;
  std::istringstream durum(surec_dosyasi(pid, "status"));
  // Signal n is bit n - 1 of the hexadecimal masks, so SIGKILL (9) is 0x100. SigPnd is pending for
  // the thread, ShdPnd for the whole process, and either one counts.
  constexpr unsigned long long SIGKILL_BITI = 1ull << (SIGKILL - 1);
  for (std::string satir; std::getline(durum, satir);) {
    if ((satir.starts_with("SigPnd:") || satir.starts_with("ShdPnd:")) &&
        (std::stoull(satir.substr(7), nullptr, 16) & SIGKILL_BITI))
      return false;
  }
  return true;
}

void dosya_yaz(const std::filesystem::path& yol, const std::string& icerik) {
  std::ofstream f(yol, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + yol.string());
  f << icerik;
}

// Serves all three pipes in one poll loop: writing the whole input first could block for good once
// the child waits for its own output to be read. A program that cannot be started gives 127, one
// ended by signal n gives 128 + n (SIGKILL: 137).
KomutSonucu calistir(const std::vector<std::string>& argv, const std::string& girdi) {
  int giris[2], cikis[2], hata[2];
  if (pipe2(giris, O_CLOEXEC) || pipe2(cikis, O_CLOEXEC) || pipe2(hata, O_CLOEXEC))
    throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // dup2 clears close-on-exec on the copies, while the original ends close at execvp. Otherwise
    // the child would hold the write end of its own input and never see its end.
    dup2(giris[0], 0);
    dup2(cikis[1], 1);
    dup2(hata[1], 2);
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execvp(a[0], a.data());
    _exit(127);
  }
  // The parent must let go of the child's ends, or the outputs would never reach end of file.
  close(giris[0]);
  close(cikis[1]);
  close(hata[1]);
  KomutSonucu s;
  std::size_t yazilan = 0;
  int gfd = giris[1];
  if (girdi.empty()) {
    close(gfd);
    gfd = -1;
  } else {
    // Without O_NONBLOCK a write larger than the room in the pipe would stop this loop from
    // reading the outputs.
    fcntl(gfd, F_SETFL, O_NONBLOCK);
  }
  int ofd = cikis[0], efd = hata[0];
  char tampon[65536];
  // Runs until both outputs are closed, even with input left over. A background process that
  // inherited them keeps the loop waiting.
  while (ofd >= 0 || efd >= 0) {
    pollfd p[3];
    int n = 0;
    if (ofd >= 0) p[n++] = {ofd, POLLIN, 0};
    if (efd >= 0) p[n++] = {efd, POLLIN, 0};
    if (gfd >= 0) p[n++] = {gfd, POLLOUT, 0};
    if (poll(p, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!p[i].revents) continue;
      if (p[i].fd == gfd) {
        ssize_t w = write(gfd, girdi.data() + yazilan, girdi.size() - yazilan);
        if (w > 0) yazilan += static_cast<std::size_t>(w);
        // Any error but a full pipe gives up the rest of the input.
        if (w < 0 && errno != EAGAIN) yazilan = girdi.size();
        if (yazilan >= girdi.size()) {
          close(gfd);
          gfd = -1;
        }
        continue;
      }
      ssize_t r = read(p[i].fd, tampon, sizeof tampon);
      if (r <= 0) {
        close(p[i].fd);
        (p[i].fd == ofd ? ofd : efd) = -1;
      } else {
        (p[i].fd == ofd ? s.cikti : s.hata).append(tampon, static_cast<std::size_t>(r));
      }
    }
  }
  if (gfd >= 0) close(gfd);
  int durum = 0;
  waitpid(pid, &durum, 0);
  s.cikis_kodu = WIFEXITED(durum) ? WEXITSTATUS(durum) : 128 + WTERMSIG(durum);
  return s;
}

void kullanici_klasorlerini_yonlendir(const GeciciKlasor& ev) {
  for (const char* ad : {"HOME", "LOCALAPPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                         "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    const auto yol = ev / ad;
    std::filesystem::create_directories(yol);
    // Applications expect XDG_RUNTIME_DIR to be open to its owner alone.
    std::filesystem::permissions(yol, std::filesystem::perms::owner_all);
    setenv(ad, yol.c_str(), 1);
  }
}

bool yabanci_varsayilan_yap(const std::filesystem::path& profil) {
  const std::filesystem::path varsayilan = profil / "Default";
  std::filesystem::create_directories(varsayilan);
  std::filesystem::permissions(profil, std::filesystem::perms::owner_all);
  dosya_yaz(varsayilan / "Preferences",
            R"({"proxy":{"mode":"fixed_servers","server":"127.0.0.1:9"}})");
  // Set by chmod, since the umask would take bits away from a mode given at creation.
  if (::chmod(varsayilan.c_str(), 0777) != 0) throw std::runtime_error("chmod failed");
  if (::geteuid() != 0) return false;
  if (::chown(varsayilan.c_str(), 65534, 65534) != 0) throw std::runtime_error("chown failed");
  return true;
}

void erisim_ekle(const std::filesystem::path& yol, const std::string& girdi) {
  const KomutSonucu s = calistir({"setfacl", "-m", girdi, yol.string()});
  if (s.cikis_kodu != 0) throw std::runtime_error("setfacl failed: " + s.hata);
}

void seyrek_dosya(const std::filesystem::path& yol, std::uintmax_t boyut) {
  // Starts from an empty file, so that the resize makes one hole of the whole length.
  std::ofstream(yol, std::ios::binary | std::ios::trunc).close();
  std::filesystem::resize_file(yol, boyut);
}

void tepe_bellek_sifirla() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  // The flush makes the kernel's refusal show here; the destructor would swallow it.
  if (!f.flush()) throw std::runtime_error("cannot reset the peak memory");
}

// The kernel gives the value in kB: "VmHWM: 2048 kB" becomes 2048 * 1024 = 2097152. stoull skips
// the blanks before the number and stops at the unit.
std::size_t tepe_bellek() {
  std::ifstream f("/proc/self/status");
  std::string satir;
  while (std::getline(f, satir))
    if (satir.rfind("VmHWM:", 0) == 0) return std::stoull(satir.substr(6)) * 1024;
  throw std::runtime_error("no VmHWM in /proc/self/status");
}

namespace {
// The environment variable `ad` when set and not empty, else `varsayilan`.
std::filesystem::path _ortamdan(const char* ad, const char* varsayilan) {
  const char* d = std::getenv(ad);
  return d && *d ? d : varsayilan;
}
}  // namespace

// KESTROVA_TEST_KAYNAK_KOK and KESTROVA_TEST_DERLEME_KOK point the trees at copies: a test
// program run as another user, from a folder that user can reach.
std::filesystem::path kaynak_kok() {
  return _ortamdan("KESTROVA_TEST_KAYNAK_KOK", KESTROVA_KAYNAK_KOK);
}
std::filesystem::path derleme_kok() {
  return _ortamdan("KESTROVA_TEST_DERLEME_KOK", KESTROVA_DERLEME_KOK);
}

DosyaBoyuSiniri::DosyaBoyuSiniri(long long bayt) {
  rlimit r{};
  if (getrlimit(RLIMIT_FSIZE, &r) != 0) throw std::runtime_error("getrlimit failed");
  _onceki = r.rlim_cur;
  // Ignored before the limit drops, and restored by the destructor only after the limit is back,
  // so that no write in between meets the limit with the signal active. Only the soft limit moves,
  // which lets a normal user raise it again.
  _isleyici = std::signal(SIGXFSZ, SIG_IGN);
  r.rlim_cur = static_cast<rlim_t>(bayt);
  if (setrlimit(RLIMIT_FSIZE, &r) != 0) throw std::runtime_error("setrlimit failed");
}

DosyaBoyuSiniri::~DosyaBoyuSiniri() {
  rlimit r{};
  getrlimit(RLIMIT_FSIZE, &r);
  r.rlim_cur = static_cast<rlim_t>(_onceki);
  setrlimit(RLIMIT_FSIZE, &r);
  std::signal(SIGXFSZ, _isleyici);
}

// The parent reads to the end of the pipe before it waits, since a child with more output than the
// pipe holds would block. The child leaves by _exit, so its copies of the test's objects do not
// run their destructors and remove the parent's folders.
std::string yetkisiz_calistir(const std::function<std::string()>& f) {
  int boru[2];
  if (::pipe(boru) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(boru[0]);
    std::string cikti;
    // The user goes last: after setuid the process may no longer change its groups.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      cikti = "cannot become nobody";
    else
      cikti = f();
    const char* p = cikti.data();
    std::size_t n = cikti.size();
    while (n > 0) {
      ssize_t w = ::write(boru[1], p, n);
      if (w <= 0) break;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    ::_exit(0);
  }
  ::close(boru[1]);
  std::string cikti;
  char tampon[4096];
  for (ssize_t n; (n = ::read(boru[0], tampon, sizeof tampon)) > 0;)
    cikti.append(tampon, static_cast<std::size_t>(n));
  ::close(boru[0]);
  int durum = 0;
  ::waitpid(pid, &durum, 0);
  return cikti;
}

uid_t Yarisci::kullanici() { return ::geteuid() == 0 ? 65534 : ::geteuid(); }

bool degisene_kadar_bekle(const char* yol, const struct stat& ilk) noexcept {
  const timespec bir_ms{0, 1000000};
  for (;;) {
    struct stat st {};
    if (::stat(yol, &st) != 0) return false;
    // Compares nanoseconds too, since several changes can fall within one second, and tests for a
    // difference, so that a time set back also counts.
    if (st.st_mtim.tv_sec != ilk.st_mtim.tv_sec || st.st_mtim.tv_nsec != ilk.st_mtim.tv_nsec)
      return true;
    ::nanosleep(&bir_ms, nullptr);
  }
}

Yarisci::Yarisci(const std::function<void(int haber)>& is) {
  int boru[2];
  if (::pipe2(boru, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  _pid = ::fork();
  if (_pid < 0) throw std::runtime_error("fork failed");
  if (_pid == 0) {
    ::close(boru[0]);
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
                             ::setuid(65534) != 0))
      ::_exit(126);
    is(boru[1]);
    ::_exit(0);
  }
  ::close(boru[1]);
  _okuma = boru[0];
}

Yarisci::~Yarisci() { bitir(); }

// Only the first poll waits; after a read the rest is taken without waiting. 300 bytes come as 256
// and 44, and both add to the running total. A child that ended without new bytes gives no POLLIN,
// which ends the loop.
int Yarisci::haberler(double saniye) {
  if (_okuma < 0) return _sayi;
  pollfd p{_okuma, POLLIN, 0};
  int bekle = static_cast<int>(saniye * 1000);
  while (::poll(&p, 1, bekle) > 0 && (p.revents & POLLIN)) {
    char tampon[256];
    const ssize_t n = ::read(_okuma, tampon, sizeof tampon);
    if (n <= 0) break;
    _sayi += static_cast<int>(n);
    bekle = 0;
  }
  return _sayi;
}

// The child is reaped before the last read, so nothing can be added afterwards, while bytes
// already in the pipe still count. A second call finds both members at -1 and gives the same
// total, so the destructor may follow an explicit call.
int Yarisci::bitir() {
  if (_pid > 0) {
    ::kill(_pid, SIGKILL);
    int durum = 0;
    while (::waitpid(_pid, &durum, 0) < 0 && errno == EINTR) {
    }
    _pid = -1;
  }
  haberler();
  if (_okuma >= 0) ::close(_okuma);
  _okuma = -1;
  return _sayi;
}

}  // namespace kestrova::test
