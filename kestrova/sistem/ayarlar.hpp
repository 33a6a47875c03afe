// The settings file "ayarlar.json": the defaults, which are also the whole vocabulary of the
// settings, and its reader and writer.
#pragma once

#include "kestrova/cekirdek/json.hpp"

#include <string>

namespace kestrova::sistem::ayarlar {

// A settings dictionary: a JSON object whose members keep their order.
using Ayarlar = cekirdek::json::Deger;

// The defaults, in this order: dil "sistem", tema "sistem", vaka_koku "", pencere "",
// ilk_acilis_tamam false, son_surum "", rapor_otomatik true, kaydirma_ekran 50,
// kaydirma_dk 3. Never changed.
extern const Ayarlar VARSAYILAN;

// Reads the settings file at `yol`: a fresh copy of VARSAYILAN in which every key whose value
// in the file has the default's type (a text, true/false, an integer that is neither a
// boolean nor written with a fraction or exponent) takes the file's value. Keys the defaults
// lack are dropped. A missing file gives the defaults silently; an unreadable, undecodable or
// unparsable file, or one whose value is not an object, gives them with a WARNING line.
// Never raises.
Ayarlar oku(const std::string& yol);

// Writes `ayar` to `yol` in two-space layout with CR LF line breaks: creates the folder (and
// its parents) when missing, writes the text to the file of the same stem with the suffix
// ".tmp", flushes it to disk and renames it over `yol`, so that an interrupted write leaves
// the old or the new complete file. Every failure raises its SistemHatasi kind; the settings
// file is then unchanged (the temporary file may remain).
void yaz(const std::string& yol, const Ayarlar& ayar);

}  // namespace kestrova::sistem::ayarlar
