/*
 * Runs a loopback TCP server on one background thread that reads an HTTP request and then lets a
 * caller-supplied script write raw bytes to the peer. The constructor binds, learns its port and
 * starts the thread; _calis accepts a connection, reads the request, runs the script and closes
 * the socket before it accepts the next, so connections are served one at a time. The atomic _dur
 * is the shared stop signal: the destructor sets it, and the loops look at it between short waits
 * so that the join can finish.
 */
#include "yardim/dusman_sunucu.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace kestrova::test {

namespace {

// Reads the request head and a body of its Content-Length (when it names one), at most 1 MiB.
std::string _istegi_oku(int fd, const std::atomic<bool>& dur) {
  std::string s;
  char b[65536];
  std::size_t gereken = std::string::npos;
  while (!dur.load() && s.size() < (std::size_t{1} << 20)) {
    // Runs until the blank line is found, then fixes the total to wait for: with son = 46 and a
    // length of 10, gereken is 46 + 4 + 10 = 60.
    if (gereken == std::string::npos) {
      auto son = s.find("\r\n\r\n");
      if (son != std::string::npos) {
        std::size_t uzunluk = 0;
        auto k = s.find("Content-Length: ");
        // 16 is the length of "Content-Length: "; k < son keeps a match inside the body from
        // counting.
        if (k != std::string::npos && k < son) uzunluk = std::stoul(s.substr(k + 16));
        gereken = son + 4 + uzunluk;
      }
    }
    if (gereken != std::string::npos && s.size() >= gereken) return s;
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = recv(fd, b, sizeof b, 0);
    if (n <= 0) return s;
    s.append(b, static_cast<std::size_t>(n));
  }
  return s;
}

}  // namespace

bool DusmanSunucu::Yazici::durdu() const { return _sunucu._dur.load(); }

bool DusmanSunucu::Yazici::yaz(std::string_view veri) {
  while (!veri.empty()) {
    if (durdu()) return false;
    struct pollfd p = {_fd, POLLOUT, 0};
    int r = poll(&p, 1, 100);
    if (r < 0 && errno != EINTR) return false;
    if (r <= 0) continue;
    if (p.revents & (POLLERR | POLLHUP)) return false;
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
    // process; MSG_DONTWAIT keeps a large send from blocking past the stop flag.
    ssize_t n = send(_fd, veri.data(), veri.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    // A send may take only part of veri, so just the accepted bytes are counted and the rest goes
    // round again.
    _sunucu._yazilan += static_cast<std::size_t>(n);
    veri.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool DusmanSunucu::Yazici::bekle(double saniye) {
  auto son = std::chrono::steady_clock::now() + std::chrono::duration<double>(saniye);
  while (std::chrono::steady_clock::now() < son) {
    if (durdu()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !durdu();
}

DusmanSunucu::DusmanSunucu(Senaryo senaryo) : _senaryo(std::move(senaryo)) {
  _dinleyen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (_dinleyen < 0) throw std::runtime_error("socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(_dinleyen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(_dinleyen, 16) != 0)
    throw std::runtime_error("bind");
  socklen_t l = sizeof a;
  // The bind left the port at 0, so the kernel picked a free one; it is read back here, before the
  // thread starts.
  getsockname(_dinleyen, reinterpret_cast<sockaddr*>(&a), &l);
  _port = ntohs(a.sin_port);
  _is = std::thread([this] { _calis(); });
}

DusmanSunucu::~DusmanSunucu() {
  _dur = true;
  // Joined before the close, so the thread never polls a descriptor that is closed or already
  // reused.
  if (_is.joinable()) _is.join();
  close(_dinleyen);
}

std::string DusmanSunucu::adres(std::string_view yol) const {
  return "http://127.0.0.1:" + std::to_string(_port) + std::string(yol);
}

void DusmanSunucu::_calis() {
  while (!_dur.load()) {
    struct pollfd p = {_dinleyen, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    int fd = accept4(_dinleyen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++_baglanti;
    Yazici y(fd, *this, _istegi_oku(fd, _dur));
    // An exception leaving the thread function would terminate the process; swallowed here, it
    // still lets the socket be closed and the next peer be served.
    try {
      _senaryo(y);
    } catch (...) {
    }
    close(fd);
  }
}

}  // namespace kestrova::test
