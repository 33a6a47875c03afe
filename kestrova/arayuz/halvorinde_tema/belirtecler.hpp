// Design tokens of the theme: the light and the dark colour set, the spacing steps, the corner
// radii and the heading font steps. Everything here is fixed for the program's life; switching
// between light and dark never changes a set, the theme engine hands out the other instance.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kestrova::arayuz::halvorinde_tema::belirtecler {

// One colour token set. Every value is "#RRGGBB" with upper-case hexadecimal digits and is
// used as that text: written unchanged into style sheets, substituted unchanged into icon
// files, and turned into a colour for the palette. The one constructor takes all twelve values
// and the fields are const, so a set is complete when made and cannot be changed afterwards.
struct Belirtecler {
  constexpr Belirtecler(std::string_view vurgu_, std::string_view vurgu_dolgu_,
                        std::string_view vurgu_dolgu_metin_, std::string_view vurgu_acik_,
                        std::string_view metin_, std::string_view metin_soluk_,
                        std::string_view zemin_, std::string_view zemin_alt_,
                        std::string_view cizgi_, std::string_view olumlu_,
                        std::string_view uyari_, std::string_view olumsuz_)
      : vurgu(vurgu_), vurgu_dolgu(vurgu_dolgu_), vurgu_dolgu_metin(vurgu_dolgu_metin_),
        vurgu_acik(vurgu_acik_), metin(metin_), metin_soluk(metin_soluk_), zemin(zemin_),
        zemin_alt(zemin_alt_), cizgi(cizgi_), olumlu(olumlu_), uyari(uyari_),
        olumsuz(olumsuz_) {}

  const std::string_view vurgu;              // the thin accent (palette Accent)
  const std::string_view vurgu_dolgu;        // accent fill: primary button, links
  const std::string_view vurgu_dolgu_metin;  // text on the accent fill
  const std::string_view vurgu_acik;         // light accent tint: highlight, info strip
  const std::string_view metin;              // text, and the colour of every icon
  const std::string_view metin_soluk;        // faint text, disabled texts, box outlines
  const std::string_view zemin;              // background
  const std::string_view zemin_alt;          // secondary background: cards, buttons
  const std::string_view cizgi;              // line: card border
  const std::string_view olumlu;             // positive state
  const std::string_view uyari;              // warning state
  const std::string_view olumsuz;            // negative state (palette BrightText)
};

// The light set. `vurgu_dolgu` with `vurgu_dolgu_metin` on it reaches 4.5:1 in small type,
// which `vurgu` does not: a filled accent surface always takes that pair.
inline constexpr Belirtecler ACIK{
    "#3A7BFD", "#2B62D9", "#FFFFFF", "#EAF1FF", "#0F141B", "#566171",
    "#FFFFFF", "#F5F7FA", "#E2E7EE", "#1A7F4B", "#9A5B00", "#B4232A",
};

// The dark set; the theme engine tells it by identity (&KOYU).
inline constexpr Belirtecler KOYU{
    "#8AB4FF", "#8AB4FF", "#0B1017", "#16233A", "#EEF2F7", "#9AA7B6",
    "#0B1017", "#121923", "#253041", "#4CC38A", "#F0B34A", "#FF7B80",
};

// Spacing steps in pixels, all multiples of 4.
inline constexpr int BOSLUK_4 = 4;
inline constexpr int BOSLUK_8 = 8;
inline constexpr int BOSLUK_12 = 12;
inline constexpr int BOSLUK_16 = 16;
inline constexpr int BOSLUK_24 = 24;
inline constexpr int BOSLUK_32 = 32;
inline constexpr std::array<int, 6> BOSLUKLAR = {4, 8, 12, 16, 24, 32};

// Corner radii in pixels.
inline constexpr int YARICAP_KONTROL = 4;
inline constexpr int YARICAP_PANEL = 8;

// Type scale in points. The body size is none: body text keeps the size its font has.
inline constexpr std::optional<int> PUNTO_GOVDE = std::nullopt;
inline constexpr int PUNTO_ALT_BASLIK = 11;
inline constexpr int PUNTO_BASLIK = 14;
inline constexpr bool KALIN_ALT_BASLIK = true;
inline constexpr bool KALIN_BASLIK = true;

// The longest any animation of the interface may run.
inline constexpr int ANIMASYON_SURE_MAKS_MS = 200;

}  // namespace kestrova::arayuz::halvorinde_tema::belirtecler
