// Case names and the case file. A case is a folder directly under the case root holding the case
// file "vaka.json". This module is pure: it turns a typed name into a folder name that is safe on
// Windows (case folders travel, so the same rules hold on every system), builds the content of a
// case file and judges a parsed one.
#pragma once

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/hata.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace kestrova::cekirdek::vaka {

inline constexpr int BICIM = 1;
inline constexpr const char* DOSYA = "vaka.json";
// The most code points a folder name keeps before the reserved-name suffix.
inline constexpr std::size_t AZAMI_UZUNLUK = 80;
// The most bytes one name may take on the file systems of Linux (NAME_MAX), and the room a
// folder name leaves below it for the suffix " (2)" to " (9)" of a taken name.
inline constexpr std::size_t AZAMI_BAYT = 255;
inline constexpr std::size_t EK_PAYI = 4;

// The case name leaves nothing usable as a folder name. The message is the name exactly as it was
// passed in: like every message, it never goes into the log.
KESTROVA_HATA(GecersizAd, GecersizDeger, "kestrova.cekirdek.vaka");

// The folder name (1 to 81 code points) of a case name as typed: white space collapsed, every
// forbidden character replaced by "-", cut to AZAMI_UZUNLUK code points, trailing spaces and full
// stops removed, "_" appended when the stem is a reserved device name. Its UTF-8 form also fits
// in AZAMI_BAYT - EK_PAYI bytes (the suffix " (2)" included, it fits in one name): a longer one
// is cut at a code-point boundary before the suffix "_", and trailing spaces and full stops
// are removed again. Raises GecersizAd; a name that is not valid UTF-8 raises CozmeHatasi.
std::string klasor_adi(std::string_view ad);

// The name of the `n`-th folder of one case name (n >= 2): `klasor_adi` + " (n)", its folder
// name cut further at a code-point boundary when the whole would exceed AZAMI_BAYT bytes.
std::string numarali_ad(std::string_view klasor_adi, unsigned long n);

// The case file's content: {"bicim": 1, "ad": `ad` with white space collapsed,
// "olusturma": `olusturma`}, in this order. Written with json::yaz(..., Duzen::GIRINTI_2).
json::Deger veri(std::string_view ad, std::string_view olusturma);

// Judges a parsed case file and gives (ad, olusturma) as stored. Raises GecersizDeger with
// "unknown case file format" or "case file fields missing".
std::pair<std::string, std::string> oku(const json::Deger& veri_sozlugu);

}  // namespace kestrova::cekirdek::vaka
