// Finding a top-level window of the X desktop by a piece of its title, and asking whether it is
// being shown. Plain xcb: every call opens its own connection to the display named by DISPLAY,
// keeps nothing between calls and never raises.
//
// The top-level windows are the window manager's client list in stacking order when one is
// announced (_NET_CLIENT_LIST_STACKING), else the root's children with the client window under
// each frame; they are examined from the top of the stack down. A window's title is its
// _NET_WM_NAME (UTF-8), else its WM_NAME (Latin-1 for the STRING type).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::sistem::pencereler {

// An X window id; absent when nothing was found.
using Pencere = std::uint32_t;

// The title is compared on its first 511 UTF-16 code units, as a 512-unit buffer holds them.
inline constexpr std::size_t BASLIK_TAMPONU = 512;

// The first visible top-level window whose title holds `baslik_parcasi` as an exact substring
// (code unit by code unit, letter case significant), or absent. A minimised (iconic) window
// keeps its visible flag; a withdrawn (unmapped, not iconic) window is passed over.
std::optional<Pencere> bul(const std::string& baslik_parcasi);

// True while the window exists, is visible and is not minimised. A covered window, or one
// lying outside the screen, counts as shown. An absent handle gives false.
bool gosteriliyor(std::optional<Pencere> hwnd);

// One visible top-level window with its whole title (UTF-8), in stacking order from the top.
struct YakalanabilirPencere {
  Pencere pencere = 0;
  std::string baslik;
};
// Every visible top-level window that can be filmed (mapped or minimised), topmost first.
std::vector<YakalanabilirPencere> yakalanabilir_pencereler();

}  // namespace kestrova::sistem::pencereler
