// Single-colour icons: a short icon name becomes a QIcon drawn in the text colour of the token
// set in force. The SVG files in the icon folder carry the fill "#212121" on their visible
// paths; each call reads its file anew, puts the colour in place of that fill and renders it.
// Nothing is cached, and an icon once handed out never changes: re-tinting after a theme
// change is the callers' business.
#pragma once

#include "kestrova/arayuz/halvorinde_tema/hatalar.hpp"

#include <QIcon>
#include <QString>

namespace kestrova::arayuz::halvorinde_tema::simgeler {

// The fill that every source SVG carries on its visible paths.
inline constexpr const char* _KAYNAK_FILL = "#212121";

// The icon folder, absolute with links resolved: <folder of the executable>/kestrova/arayuz/
// halvorinde_tema/simgeler, worked out on first use; or the folder set by
// `simgeler_klasoru_ayarla`.
QString SIMGELER_KLASORU();
// Points the icons at another folder (tests use the source tree or a fixture); an empty path
// returns to the folder beside the executable.
void simgeler_klasoru_ayarla(const QString& klasor);

// The file name of an icon: "ic_fluent_" + ad + "_20_" + "filled"/"regular" + ".svg".
QString dosya_adi(const QString& ad, bool dolu);

// The icon `ad` (taken as it comes) in the variant "filled" when `dolu`, else "regular", as
// one transparent `boyut` x `boyut` pixmap. Raises DosyaYok (nothing at the path; the message
// lists the icons present), SistemHatasi (the entry cannot be read as a file), CozmeHatasi
// (not UTF-8), GecersizDeger (no "#212121" in it, or an SVG that Qt refuses). Never returns an
// empty or substitute icon. User-interface thread only.
QIcon simge(const QString& ad, int boyut = 20, bool dolu = false);

}  // namespace kestrova::arayuz::halvorinde_tema::simgeler
