// The settings file "ayarlar.json": the defaults, which are also the whole vocabulary of the
// settings, and its reader and writer.
#pragma once

#include "kestrova/cekirdek/json.hpp"

#include <cstddef>
#include <string>

namespace kestrova::sistem::ayarlar {

// A settings dictionary: a JSON object whose members keep their order.
using Ayarlar = cekirdek::json::Deger;

// The defaults, in this order: dil "sistem", tema "sistem", vaka_koku "", pencere "",
// ilk_acilis_tamam false, son_surum "", rapor_otomatik true, kaydirma_ekran 50,
// kaydirma_dk 3. Never changed.
extern const Ayarlar VARSAYILAN;

// The largest settings file read; a larger one is unreadable (SistemHatasi, EFBIG).
inline constexpr std::size_t AZAMI_BOYUT = 1048576;

// Reads the settings file at `yol`: a fresh copy of VARSAYILAN in which every key whose value
// in the file has the default's type (a text, true/false, an integer that is neither a
// boolean nor written with a fraction or exponent) takes the file's value. Keys the defaults
// lack are dropped. A missing file gives the defaults silently; an unreadable, undecodable or
// unparsable file, or one whose value is not an object, gives them with a WARNING line; so
// does a link, a FIFO or anything else that is not a regular file (opened without blocking and
// without following the link), a file larger than AZAMI_BOYUT, refused before it is read, and a
// file whose folder is not the user's own along a way nobody else can change
// (ozel_dosya::klasor_ac; the line names KlasorReddi): another user's settings are never taken.
// Never raises.
Ayarlar oku(const std::string& yol);

// Writes `ayar` to `yol` in two-space layout with CR LF line breaks: creates the folder (and
// its parents) when missing, as 0700, and takes it only as the user's own along a way nobody
// else can change (else ozel_dosya::KlasorReddi), working through that folder's descriptor from
// then on; writes the text to the file of the same stem with the
// suffix ".tmp" (a stale one removed first, the new one created exclusively as 0600, so that
// nothing is written through a link), flushes it to disk and renames it over `yol`, so that an
// interrupted write leaves the old or the new complete file. Every failure raises its
// SistemHatasi kind; the settings file is then unchanged (the temporary file may remain).
void yaz(const std::string& yol, const Ayarlar& ayar);

}  // namespace kestrova::sistem::ayarlar
