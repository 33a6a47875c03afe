// A plain X window for the tests of the window lookup and the video recorder: its own xcb
// connection, a title, a solid colour, and the window-manager moves a test needs (map, unmap,
// raise, iconify as a window manager would mark it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace kestrova::test {

class XPencere {
 public:
  struct Ayar {
    std::optional<std::string> net_ad;      // _NET_WM_NAME (UTF-8)
    std::optional<std::string> wm_ad;       // WM_NAME bytes as given, type STRING
    int genislik = 320, yukseklik = 240;
    int x = 0, y = 0;
    std::uint32_t renk = 0xffffff;          // 0xRRGGBB
    bool goster = true;
  };
  explicit XPencere(const Ayar& ayar);
  ~XPencere();
  XPencere(const XPencere&) = delete;
  XPencere& operator=(const XPencere&) = delete;

  std::uint32_t kimlik() const { return _w; }
  void goster();
  void gizle();
  void one_al();        // raise to the top of the stack
  void simge_yap();     // WM_STATE IconicState and unmapped, as a window manager iconifies
  void normal_yap();    // WM_STATE NormalState and mapped again
  void boya(std::uint32_t renk);  // fill the whole window with a new colour
  void yok_et();
  // Waits until the server has handled every request sent so far.
  void esitle();

 private:
  xcb_connection_t* _c = nullptr;
  std::uint32_t _w = 0;
  std::uint32_t _gc = 0;
  int _gen, _yuk;
};

// True when DISPLAY names a reachable X server. Keeps one connection open from the first call
// on, so that the server does not reset between the windows of consecutive tests.
bool x_sunucusu_var();

}  // namespace kestrova::test
