// The theme package's public interface: the design tokens' two sets and their record, the
// theme engine, the single-colour icons and the theme's components. The package depends on Qt
// alone. Call `uygula` once, after the QApplication exists and before any window.
//
// The scalar tokens, the icon folder and the heading font functions are not part of it: their
// users read them from the modules `belirtecler`, `simgeler` and `bilesenler`.
#pragma once

#include "kestrova/arayuz/halvorinde_tema/belirtecler.hpp"
#include "kestrova/arayuz/halvorinde_tema/bilesenler.hpp"
#include "kestrova/arayuz/halvorinde_tema/simgeler.hpp"
#include "kestrova/arayuz/halvorinde_tema/tema.hpp"

#include <array>
#include <string_view>

namespace kestrova::arayuz::halvorinde_tema {

// The theme package's own version, independent of the program's.
inline constexpr std::string_view SURUM = "1.2.1";

using belirtecler::ACIK;
using belirtecler::KOYU;
using belirtecler::Belirtecler;
using tema::uygula;
using tema::etkin_belirtecler;
using tema::secilecek_stil;
using tema::tema_degisti_sinyali;
using simgeler::simge;
using bilesenler::Kart;
using bilesenler::IstatistikKutusu;
using bilesenler::BirincilDugme;

// The public names above, in their order.
inline constexpr std::array<std::string_view, 12> GENEL_ADLAR = {
    "SURUM", "ACIK", "KOYU", "Belirtecler", "uygula", "etkin_belirtecler", "secilecek_stil",
    "tema_degisti_sinyali", "simge", "Kart", "IstatistikKutusu", "BirincilDugme"};

}  // namespace kestrova::arayuz::halvorinde_tema
