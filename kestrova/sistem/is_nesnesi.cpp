#include "kestrova/sistem/is_nesnesi.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/sistem/bekci.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

// Never destroyed: the end of a job that was left to the background may still log while the
// program ends.
const gunluk::Gunlukcu& _log = *new gunluk::Gunlukcu{"kestrova.sistem.is_nesnesi"};

using saat = std::chrono::steady_clock;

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

saat::time_point _son(double saniye) {
  if (!std::isfinite(saniye) || saniye < 0) saniye = 0;
  return saat::now() + std::chrono::duration_cast<saat::duration>(
                           std::chrono::duration<double>(std::min(saniye, 1e6)));
}

// Milliseconds until `son`, at most `en_cok` and never below 0.
int _kalan_ms(saat::time_point son, int en_cok = INT_MAX) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(son - saat::now()).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, en_cok));
}

int _pidfd_ac(int pid) {
  return static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0u));
}

bool _pidfd_bekle(int tutamac, int zaman_asimi_ms) {
  auto son = saat::now() + std::chrono::milliseconds(zaman_asimi_ms);
  for (;;) {
    struct pollfd p = {tutamac, POLLIN, 0};
    int r = poll(&p, 1, _kalan_ms(son));
    if (r > 0) return (p.revents & (POLLIN | POLLHUP)) != 0;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

// A keeper killed with SIGKILL is normally gone at once; one that is not reaped within this
// (a process of its tree stuck in an uninterruptible wait holds a PID namespace's end) is
// left to a reaper thread, so that no close waits on it past its bound.
constexpr int OLUM_MS = 250;
// The least time an exchange with the keeper gets while the job closes, however little of
// the close's own wait is left.
constexpr auto EN_AZ_YANIT = std::chrono::milliseconds(250);
// How long a keeper that was sent a request gets to answer it after a cancel.
constexpr auto IPTAL_YANITI = std::chrono::milliseconds(500);
// How long a keeper left to end in the background gets before it is killed.
constexpr int BEKCI_SONU_MS = static_cast<int>(VARSAYILAN_BEKLEME * 1000);

// Runs what waits for the tree's end; it never throws.
void _calistir(std::function<void()>& is) noexcept {
  std::function<void()> f = std::move(is);
  is = nullptr;
  if (!f) return;
  try {
    f();
  } catch (const std::exception& e) {
    try {
      _log.warning("clean-up after the job's end failed (%s)", tur_adi(e));
    } catch (const std::exception&) {
    }
  }
}

// Waits for the keeper `pid` in a thread of its own, then runs `is`: a keeper that has not
// ended `sinir_ms` after this (0: no bound) is killed first, and the log says so.
void _arkada_bicilsin(pid_t pid, std::function<void()> is = {}, int sinir_ms = 0) noexcept {
  auto bekle = [pid, sinir_ms](std::function<void()>& f) noexcept {
    if (sinir_ms > 0) {
      const int t = _pidfd_ac(pid);
      if (t >= 0 && !_pidfd_bekle(t, sinir_ms)) {
        kill(pid, SIGKILL);
        try {
          _log.warning("job keeper killed before its own clean-up: it had not ended %s s after "
                       "the job's close",
                       _sayi_metni(sinir_ms / 1000.0));
        } catch (const std::exception&) {
        }
      }
      if (t >= 0) close(t);
    }
    int durum = 0;
    while (waitpid(pid, &durum, 0) < 0 && errno == EINTR) {
    }
    _calistir(f);
  };
  try {
    std::thread([bekle, f = std::move(is)]() mutable { bekle(f); }).detach();
  } catch (const std::exception&) {
    // No thread: the keeper stays a zombie until the program ends, and what waits for its end
    // runs now, as well as it can.
    _calistir(is);
  }
}

[[noreturn]] void _bekci_yok() { throw SurecYok(ESRCH, "job keeper is gone"); }

std::string _bitis_metni(int durum) {
  if (WIFSIGNALED(durum)) return "killed by signal " + std::to_string(WTERMSIG(durum));
  if (WIFEXITED(durum)) return "exit status " + std::to_string(WEXITSTATUS(durum));
  return "end unknown";
}

const int IPTAL_MS = static_cast<int>(IPTAL_ARALIGI.count());

// Waits for `s` to become readable until `son`, asking `iptal` every IPTAL_ARALIGI: 1 when
// readable (or hung up), 0 at the deadline, -1 on a cancel.
int _okunur_bekle(int s, saat::time_point son, const IsNesnesi::Iptal* iptal) {
  for (;;) {
    if (iptal && *iptal && (*iptal)()) return -1;
    struct pollfd p = {s, POLLIN, 0};
    int r = poll(&p, 1, _kalan_ms(son, IPTAL_MS));
    if (r > 0) return 1;
    if (r < 0 && errno != EINTR) errno_hatasi_at("job reply failed");
    if (r == 0 && saat::now() >= son) return 0;
  }
}

// fork(), or a fork into new namespaces (`bayraklar`): raw, so no handler of the C library
// runs in the child, which makes system calls alone until its exec.
pid_t _catal(unsigned long bayraklar) {
  return static_cast<pid_t>(syscall(SYS_clone, bayraklar | SIGCHLD, nullptr, nullptr, nullptr, 0));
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

IsNesnesi::IsNesnesi(Bekleme bekleme, bool ad_alani_dene, Iptal iptal, double yanit_suresi)
    : _bekleme(std::move(bekleme)), _iptal(std::move(iptal)), _yanit_suresi(yanit_suresi) {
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
    // Everything the child needs is made here: after the clone it may not allocate.
    bekci::Baslangic b{};
    bekci::hazirla(b, s[1], getpid(), kullanici, grup);
    char** ortam = environ;
    pid_t pid = _catal(bayraklar);
    if (pid < 0) {
      son_hata = errno;
      close(s[0]);
      close(s[1]);
      continue;
    }
    if (pid == 0) {
      close(s[0]);
      bekci::cocukta_calistir(b, s[1], (bayraklar & CLONE_NEWUSER) != 0,
                              (bayraklar & CLONE_NEWPID) != 0, ortam);
    }
    close(s[1]);
    _bekci = pid;
    int r = 0;
    try {
      r = _okunur_bekle(s[0], _son(_yanit_suresi), &_iptal);
    } catch (...) {
      close(s[0]);
      _bekciyi_birak(0);
      throw;
    }
    if (r != 1) {
      // Nothing has been started yet, so the keeper is simply killed (which ends a namespace
      // with it).
      close(s[0]);
      _bekciyi_birak(0);
      if (r < 0) throw IptalEdildi("");
      _log.error("job keeper did not answer in %s s and was killed", _sayi_metni(_yanit_suresi));
      throw BekciYanitVermedi("job keeper did not report ready in time");
    }
    char hazir = 0;
    ssize_t n;
    do n = recv(s[0], &hazir, 1, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n != 1) hazir = 0;
    if (hazir == bekci::HAZIR_AD_ALANI || hazir == bekci::HAZIR_ALT_TOPLAYICI) {
      _tutamac = s[0];
      _ad_alani = hazir == bekci::HAZIR_AD_ALANI;
      return;
    }
    // The keeper could not set itself up (no namespace here after all): reap it, try the
    // next way.
    close(s[0]);
    _bekciyi_birak(0);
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

void IsNesnesi::_terk_et(bool yanitsiz, bool gonderildi) {
  if (yanitsiz) {
    // A keeper that does not answer cannot be trusted to end its tree: killed, which ends a
    // PID namespace with it.
    if (_bekci > 0) kill(_bekci, SIGKILL);
    _olduruldu = true;
    if (_kapanis_son)
      _log.error("job keeper did not answer within the close's wait of %s s and was killed",
                 _sayi_metni(_kapanis_bekle));
    else
      _log.error("job keeper did not answer in %s s and was killed", _sayi_metni(_yanit_suresi));
    _bekciyi_birak(2000);
    throw BekciYanitVermedi("job keeper did not answer in time");
  }
  // A cancel. A keeper that is well answers a request it was sent within moments (a start
  // takes one exec): its answer is taken, the tree ended, and the rest of its end and its
  // clean-up are left to the background. One that does not answer within IPTAL_YANITI is
  // killed, which ends a PID namespace with it.
  if (gonderildi && _tutamac) {
    const int s = *_tutamac;
    int r = 0;
    try {
      r = _okunur_bekle(s, saat::now() + IPTAL_YANITI, nullptr);
    } catch (const std::exception&) {
      r = 0;
    }
    if (r == 1) {
      char cop[sizeof(std::int32_t) * (2 + AZAMI_SUREC)];
      ssize_t n;
      do n = recv(s, cop, sizeof cop, MSG_DONTWAIT);
      while (n < 0 && errno == EINTR);
      if (n > 0) {
        _sonlandir(std::chrono::duration<double>(IPTAL_YANITI).count());
        if (_tutamac) _arkaya_birak();
        throw IptalEdildi("");
      }
      if (n == 0) {  // the keeper is gone
        _bekciyi_birak(0);
        throw IptalEdildi("");
      }
    }
  }
  if (_bekci > 0) {
    kill(_bekci, SIGKILL);
    _olduruldu = true;
    _log.warning("job keeper killed: it did not answer within %d ms of a cancel",
                 static_cast<int>(IPTAL_YANITI.count()));
  }
  _bekciyi_birak(2000);
  throw IptalEdildi("");
}

std::size_t IsNesnesi::_sor(const void* istek, std::size_t istek_n, void* yanit, std::size_t n,
                            double sure, bool iptalli, const std::vector<int>& aktarilan) {
  if (!_tutamac) throw GecersizDeger("job is closed");
  if (aktarilan.size() > bekci::AZAMI_AKTARILAN) throw GecersizDeger("too many descriptors");
  const int s = *_tutamac;
  auto son = _son(sure);
  // While the job closes, every exchange ends with the close's own deadline.
  if (_kapanis_son)
    son = std::min(son, std::max(*_kapanis_son, saat::now() + EN_AZ_YANIT));
  // The descriptors travel with the request itself (SCM_RIGHTS): the keeper gets its own
  // copies of them, or none at all.
  iovec parca = {const_cast<void*>(istek), istek_n};
  alignas(cmsghdr) char denetim[CMSG_SPACE(sizeof(int) * bekci::AZAMI_AKTARILAN)];
  msghdr ileti{};
  ileti.msg_iov = &parca;
  ileti.msg_iovlen = 1;
  if (!aktarilan.empty()) {
    const std::size_t boy = sizeof(int) * aktarilan.size();
    std::memset(denetim, 0, sizeof denetim);
    ileti.msg_control = denetim;
    ileti.msg_controllen = CMSG_SPACE(boy);
    cmsghdr* c = CMSG_FIRSTHDR(&ileti);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(boy);
    std::memcpy(CMSG_DATA(c), aktarilan.data(), boy);
  }
  for (;;) {
    if (sendmsg(s, &ileti, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) break;
    if (errno == EINTR) continue;
    if (errno == EPIPE || errno == ECONNRESET) _bekci_yok();
    if (errno != EAGAIN) errno_hatasi_at("job request failed");
    int r = 0;
    for (;;) {
      if (iptalli && _iptal && _iptal()) _terk_et(false, false);
      struct pollfd p = {s, POLLOUT, 0};
      r = poll(&p, 1, _kalan_ms(son, IPTAL_MS));
      if (r != 0 || saat::now() >= son) break;
    }
    if (r == 0) _terk_et(true, false);
  }
  int r = _okunur_bekle(s, son, iptalli ? &_iptal : nullptr);
  if (r == 0) _terk_et(true, true);
  if (r < 0) _terk_et(false, true);
  for (;;) {
    ssize_t k = recv(s, yanit, n, MSG_DONTWAIT);
    if (k > 0) return static_cast<std::size_t>(k);
    if (k == 0) _bekci_yok();
    if (errno == EINTR) continue;
    if (errno == ECONNRESET) _bekci_yok();
    errno_hatasi_at("job reply failed");
  }
}

Surec IsNesnesi::baslat(const std::vector<std::string>& komut, const std::vector<int>& aktarilan,
                        const std::vector<std::string>& ortam) {
  if (!_tutamac) throw GecersizDeger("job is closed");
  if (komut.empty()) throw GecersizDeger("empty command");
  // The program's environment, less the names `ortam` gives anew, then `ortam`.
  std::vector<std::string_view> degiskenler;
  const auto ad = [](std::string_view d) { return d.substr(0, d.find('=')); };
  for (const auto& d : ortam) {
    if (d.find('=') == std::string::npos || d.find('\0') != std::string::npos)
      throw GecersizDeger("environment entry is not NAME=value");
  }
  for (char** e = environ; e && *e; ++e) {
    const std::string_view d(*e);
    if (std::none_of(ortam.begin(), ortam.end(),
                     [&](const std::string& o) { return ad(o) == ad(d); }))
      degiskenler.push_back(d);
  }
  for (const auto& d : ortam) degiskenler.emplace_back(d);
  std::string istek(9, '\0');
  istek[0] = bekci::ISTEK_BASLAT;
  std::uint32_t argc = static_cast<std::uint32_t>(komut.size());
  std::uint32_t envc = static_cast<std::uint32_t>(degiskenler.size());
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
  for (const auto d : degiskenler) {
    istek += d;
    istek += '\0';
  }
  if (istek.size() > bekci::AZAMI_ISTEK) throw SistemHatasi(E2BIG, "command too long");

  std::int32_t y[2] = {-1, EINVAL};
  if (_sor(istek.data(), istek.size(), y, sizeof y, _yanit_suresi, true, aktarilan) != sizeof y)
    throw SistemHatasi(EPROTO, "bad job reply");
  if (y[1] != 0) {
    int e = y[1];
    _log.error("process start failed: winerror=%s errno=%s", _windows_kodu(e), e);
    sistem_hatasi_at(e, "process start failed");
  }
  return Surec(y[0], _pidfd_ac(y[0]));
}

std::vector<int> IsNesnesi::surec_kimlikleri() {
  if (!_tutamac) throw GecersizDeger("job is closed");
  char istek = bekci::ISTEK_LISTE;
  std::vector<std::int32_t> y(2 + AZAMI_SUREC);
  std::size_t n = _sor(&istek, 1, y.data(), y.size() * sizeof(std::int32_t), _yanit_suresi,
                       false);
  if (n < 2 * sizeof(std::int32_t)) throw SistemHatasi(EPROTO, "bad job reply");
  if (y[0] != 0) sistem_hatasi_at(y[0], "job could not be listed");
  std::size_t adet = static_cast<std::size_t>(y[1]);
  if (adet > static_cast<std::size_t>(AZAMI_SUREC) || n != (2 + adet) * sizeof(std::int32_t))
    throw SistemHatasi(EPROTO, "bad job reply");
  return std::vector<int>(y.begin() + 2, y.begin() + 2 + static_cast<std::ptrdiff_t>(adet));
}

std::optional<int> IsNesnesi::bitis_durumu(const Surec& surec) {
  if (!_tutamac) throw GecersizDeger("job is closed");
  char istek[1 + sizeof(std::int32_t)];
  istek[0] = bekci::ISTEK_DURUM;
  const std::int32_t pid = surec.kimlik();
  std::memcpy(istek + 1, &pid, sizeof pid);
  std::int32_t y[2] = {-1, 0};
  if (_sor(istek, sizeof istek, y, sizeof y, _yanit_suresi, false) != sizeof y)
    throw SistemHatasi(EPROTO, "bad job reply");
  if (y[0] == bekci::HAL_BILINMIYOR) throw GecersizDeger("not a process of this job");
  if (y[0] == bekci::HAL_CALISIYOR) return std::nullopt;
  if (y[0] != bekci::HAL_BITTI) throw SistemHatasi(EPROTO, "bad job reply");
  return y[1];
}

void IsNesnesi::_sonlandir(double bekle) noexcept {
  try {
    char istek = bekci::ISTEK_SONLANDIR;
    char tamam;
    // The keeper answers once no process of the tree can run any more; the close's own
    // deadline bounds the wait for that.
    _sor(&istek, 1, &tamam, 1, std::isfinite(bekle) && bekle > 0 ? bekle : 0, false);
  } catch (const std::exception&) {
    // Not looked at: the waits count what still runs, and closing the socket ends it.
  }
}

bool IsNesnesi::bitince_sil(int ust, int klasor, const std::string& ad) {
  if (!_tutamac) throw GecersizDeger("job is closed");
  if (ad.empty() || ad.size() > bekci::AZAMI_AD || ad.find('/') != std::string::npos ||
      ad.find('\0') != std::string::npos || ad == "." || ad == "..")
    throw GecersizDeger("not a folder name");
  std::string istek(1, bekci::ISTEK_KLASOR);
  istek += ad;
  istek += '\0';
  char tamam = 0;
  if (_sor(istek.data(), istek.size(), &tamam, 1, _yanit_suresi, false, {ust, klasor}) != 1)
    throw SistemHatasi(EPROTO, "bad job reply");
  return tamam == 1;
}

void IsNesnesi::bitince(std::function<void()> is) { _bitince = std::move(is); }

void IsNesnesi::kapat(double bekle, bool arkada) {
  if (!_tutamac) return;
  // One deadline for every step: the listing, the end of the tree, the waits for its
  // processes and the keeper's own end.
  const auto son = _son(bekle);
  _kapanis_son = son;
  _kapanis_bekle = bekle;
  struct Birak {
    std::optional<saat::time_point>& s;
    ~Birak() { s.reset(); }
  } birak{_kapanis_son};
  if (arkada) {
    // No process of the tree runs once the keeper has answered; the kernel's end of them and
    // the keeper's own clean-up are not waited for here.
    _sonlandir(std::chrono::duration<double>(son - saat::now()).count());
    _arkaya_birak();
    return;
  }
  std::vector<int> kimlikler = surec_kimlikleri();
  std::vector<int> tutamaclar;
  for (int k : kimlikler) {
    int t = _pidfd_ac(k);
    if (t >= 0) tutamaclar.push_back(t);
  }
  _sonlandir(std::chrono::duration<double>(son - saat::now()).count());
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

void IsNesnesi::_arkaya_birak() noexcept {
  if (_tutamac) {
    close(*_tutamac);  // the keeper ends whatever is left, cleans up and exits
    _tutamac.reset();
  }
  if (_bekci > 0) {
    int durum = 0;
    pid_t r = waitpid(_bekci, &durum, WNOHANG);
    if (r == 0) {
      _arkada_bicilsin(_bekci, std::move(_bitince), BEKCI_SONU_MS);
      _bitince = nullptr;
      _bekci = -1;
      return;
    }
    if (r == _bekci) _bekci_bitisi = durum;
    _bekci = -1;
  }
  _calistir(_bitince);
}

void IsNesnesi::_bekciyi_birak(int bekle_ms) noexcept {
  if (_tutamac) {
    close(*_tutamac);  // the keeper kills whatever is left and exits
    _tutamac.reset();
  }
  if (_bekci <= 0) {
    _calistir(_bitince);
    return;
  }
  // Past the close's deadline the keeper still gets a moment for its own clean-up (its last
  // reaping and the folders it removes) before it is killed.
  bool sure_bitti = false;
  if (_kapanis_son) {
    const int kalan = _kalan_ms(*_kapanis_son);
    sure_bitti = kalan < EN_AZ_YANIT.count();
    bekle_ms = std::min(bekle_ms, std::max(kalan, static_cast<int>(EN_AZ_YANIT.count())));
  }
  // The keeper ends right after its last kill round; give it a moment before forcing.
  const auto son = saat::now() + std::chrono::milliseconds(bekle_ms);
  for (;;) {
    int durum = 0;
    pid_t r = waitpid(_bekci, &durum, WNOHANG);
    if (r == _bekci) _bekci_bitisi = durum;
    if (r == _bekci || (r < 0 && errno != EINTR)) {
      _bekci = -1;
      _calistir(_bitince);
      return;
    }
    if (saat::now() >= son) break;
    struct timespec t = {0, 2000000};
    nanosleep(&t, nullptr);
  }
  kill(_bekci, SIGKILL);
  if (bekle_ms > 0 && !_olduruldu) {
    try {
      if (sure_bitti)
        _log.warning("job keeper killed before its own clean-up: the close's wait of %s s was "
                     "used up, and it had not ended %d ms after that",
                     _sayi_metni(_kapanis_bekle), bekle_ms);
      else if (_kapanis_son)
        _log.warning("job keeper killed before its own clean-up: it had not ended within the "
                     "close's wait of %s s",
                     _sayi_metni(_kapanis_bekle));
      else
        _log.warning("job keeper killed before its own clean-up: it had not ended %d ms after "
                     "the job's close",
                     bekle_ms);
    } catch (const std::exception&) {
    }
  }
  const auto olum_son = saat::now() + std::chrono::milliseconds(OLUM_MS);
  for (;;) {
    int durum = 0;
    pid_t r = waitpid(_bekci, &durum, WNOHANG);
    if (r == _bekci || (r < 0 && errno != EINTR)) {
      if (r == _bekci) _bekci_bitisi = durum;
      _bekci = -1;
      _calistir(_bitince);
      return;
    }
    if (saat::now() >= olum_son) break;
    struct timespec t = {0, 2000000};
    nanosleep(&t, nullptr);
  }
  // Killed but not gone: something of its tree is stuck in the kernel. The close does not
  // wait for it; a thread of its own reaps it whenever it ends.
  _log.warning("job keeper still ending after it was killed; it is reaped in the background");
  _arkada_bicilsin(_bekci, std::move(_bitince));
  _bitince = nullptr;
  _bekci = -1;
}

}  // namespace kestrova::sistem::is_nesnesi
