// A hostile HTTP peer of the tests' own on 127.0.0.1: every connection reads the request
// head (and a body of the length it names), then hands the socket to the test's script,
// which may write whatever it likes for as long as it likes. The bytes written are counted.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace kestrova::test {

class DusmanSunucu {
 public:
  // Writes to the peer; false once the peer is gone or the server is stopping.
  class Yazici {
   public:
    bool yaz(std::string_view veri);
    // Waits `saniye` seconds; false when the server stops meanwhile.
    bool bekle(double saniye);
    bool durdu() const;
    // The request as it came: head and body.
    const std::string& istek() const { return _istek; }

   private:
    friend class DusmanSunucu;
    Yazici(int fd, DusmanSunucu& sunucu, std::string istek)
        : _fd(fd), _sunucu(sunucu), _istek(std::move(istek)) {}
    int _fd;
    DusmanSunucu& _sunucu;
    std::string _istek;
  };
  using Senaryo = std::function<void(Yazici&)>;

  explicit DusmanSunucu(Senaryo senaryo);
  ~DusmanSunucu();
  DusmanSunucu(const DusmanSunucu&) = delete;
  DusmanSunucu& operator=(const DusmanSunucu&) = delete;

  std::uint16_t port() const { return _port; }
  std::string adres(std::string_view yol = "/") const;
  // Bytes written to all peers so far, and the connections accepted.
  std::size_t yazilan() const { return _yazilan.load(); }
  int baglanti() const { return _baglanti.load(); }

 private:
  void _calis();
  Senaryo _senaryo;
  int _dinleyen = -1;
  std::uint16_t _port = 0;
  std::atomic<bool> _dur{false};
  std::atomic<std::size_t> _yazilan{0};
  std::atomic<int> _baglanti{0};
  std::thread _is;
};

}  // namespace kestrova::test
