#include "kestrova/sistem/sinyaller.hpp"

#include "kestrova/cokme.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"

#include <cxxabi.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace kestrova::sistem::sinyaller {
namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.sinyaller");

// What the handlers touch: plain values and a lock-free atomic, nothing else.
std::atomic<int> _ilk{0};
int _yazma_ucu = -1;
pid_t _sahip = 0;
static_assert(std::atomic<int>::is_always_lock_free);

// The hook and its lock live as long as the process: the watcher thread may still run while
// static objects are destroyed at the end.
struct _KancaYeri {
  std::mutex kilit;
  Kanca kanca;
};
_KancaYeri& _yer() {
  static _KancaYeri* yer = new _KancaYeri;
  return *yer;
}

void _isleyici(int sinyal) {
  // A child forked by the program runs this until its exec; the signal is not ours then.
  if (::getpid() != _sahip) return;
  const int eski = errno;
  int beklenen = 0;
  _ilk.compare_exchange_strong(beklenen, sinyal);
  const unsigned char bayt = static_cast<unsigned char>(sinyal);
  // A full pipe loses the byte: the first signal is noted above all the same.
  [[maybe_unused]] const ssize_t n = ::write(_yazma_ucu, &bayt, 1);
  errno = eski;
}

const char* _ad(int sinyal) {
  switch (sinyal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "?";
  }
}

void _kancayi_calistir(const Kanca& kanca, int sinyal) {
  try {
    if (kanca) kanca(sinyal);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    gunluk::is_parcacigi_hatasi(std::current_exception(), "sinyaller");
  }
}

void _izle(int okuma_ucu) {
  cokme::sinyal_yigini_kur();
  for (;;) {
    unsigned char bayt = 0;
    const ssize_t n = ::read(okuma_ucu, &bayt, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    try {
      _log.info("ending signal %s received", _ad(bayt));
      _KancaYeri& yer = _yer();
      std::lock_guard<std::mutex> k(yer.kilit);
      _kancayi_calistir(yer.kanca, bayt);
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      gunluk::is_parcacigi_hatasi(std::current_exception(), "sinyaller");
    }
  }
}

}  // namespace

void kur() {
  static std::once_flag bir_kez;
  std::call_once(bir_kez, [] {
    int boru[2];
    if (::pipe2(boru, O_CLOEXEC) != 0) errno_hatasi_at("signal pipe could not be made");
    // The handler never waits; the watcher does.
    const int bayraklar = ::fcntl(boru[1], F_GETFL);
    if (bayraklar < 0 || ::fcntl(boru[1], F_SETFL, bayraklar | O_NONBLOCK) != 0) {
      const int e = errno;
      ::close(boru[0]);
      ::close(boru[1]);
      sistem_hatasi_at(e, "signal pipe could not be made");
    }
    _yazma_ucu = boru[1];
    _sahip = ::getpid();
    try {
      std::thread([okuma = boru[0]] {
        try {
          _izle(okuma);
        } catch (abi::__forced_unwind&) {
          throw;
        } catch (...) {
          gunluk::is_parcacigi_hatasi(std::current_exception(), "sinyaller");
        }
      }).detach();
    } catch (const std::system_error& e) {
      ::close(boru[0]);
      ::close(boru[1]);
      _yazma_ucu = -1;
      sistem_hatasi_at(e.code(), "signal watcher could not be started");
    }
    struct sigaction eylem {};
    eylem.sa_handler = _isleyici;
    // Interrupted system calls of the running work go on as if nothing happened.
    eylem.sa_flags = SA_RESTART;
    sigemptyset(&eylem.sa_mask);
    for (int s : SINYALLER) sigaddset(&eylem.sa_mask, s);
    for (int s : SINYALLER) ::sigaction(s, &eylem, nullptr);
  });
}

int alinan() noexcept { return _ilk.load(); }

bool iptal() noexcept { return _ilk.load() != 0; }

int cikis_kodu(int kod) noexcept {
  const int s = _ilk.load();
  return s != 0 ? 128 + s : kod;
}

void kanca_kur(Kanca kanca) {
  _KancaYeri& yer = _yer();
  std::lock_guard<std::mutex> k(yer.kilit);
  yer.kanca = std::move(kanca);
  if (const int s = _ilk.load()) _kancayi_calistir(yer.kanca, s);
}

void _sifirla() noexcept { _ilk.store(0); }

}  // namespace kestrova::sistem::sinyaller
