// Frames of one X window through the Composite extension: the window is redirected (automatic
// mode, so the screen still shows it), and its own off-screen content is read whenever Damage
// reports a change, at most a given number of times a second. Windows lying over it never
// enter its frames. An unmapped (hidden or minimised) window delivers no frames and no error.
// Everything runs on a thread of the source's own, with a connection of its own.
#pragma once

#include "kestrova/sistem/pencereler.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::sistem::pencere_kareleri {

// One frame: 32-bit pixels, blue, green, red and an unused byte in memory order (the layout of
// QImage::Format_RGB32 and FFmpeg's BGR0), `satir` bytes per line.
struct Kare {
  int genislik = 0;
  int yukseklik = 0;
  int satir = 0;
  std::vector<std::uint8_t> bayt;
  std::chrono::steady_clock::time_point zaman;
};

class KareKaynagi {
 public:
  // Both are called on the source's thread. `hata` gets a short English text. An error that
  // either raises goes to the thread error hook of the log (a frame is then lost); an error
  // of the source itself goes there too and ends it, after `hata` was told.
  using KareIslevi = std::function<void(std::shared_ptr<const Kare>)>;
  using HataIslevi = std::function<void(const std::string&)>;

  KareKaynagi(pencereler::Pencere pencere, KareIslevi kare, HataIslevi hata,
              double azami_kare_hizi = 15.0);
  ~KareKaynagi();  // stops the thread
  KareKaynagi(const KareKaynagi&) = delete;
  KareKaynagi& operator=(const KareKaynagi&) = delete;

  // Starts the thread; the first frame is read at once when the window is shown.
  void baslat();
  // Ends the thread and waits for it; no frame is delivered after it returns. Idempotent.
  void durdur() noexcept;

 private:
  void _calis();
  void _calis_govde();
  // Hands `metin` to the error callback; an error of the callback goes to the thread error
  // hook.
  void _hata_bildir(const char* metin);

  pencereler::Pencere _pencere;
  KareIslevi _kare;
  HataIslevi _hata;
  std::chrono::nanoseconds _aralik;
  std::atomic<bool> _dur{false};
  int _uyandir = -1;  // eventfd that wakes the thread for the stop
  std::thread _is;
};

}  // namespace kestrova::sistem::pencere_kareleri
