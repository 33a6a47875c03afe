// What the record says of each picture: the page rows it shows and how many of them the one
// before showed too, the pictures that are the very image of the one before, and the colour
// scheme the page was pictured in. It reads the pictures' record and files; it takes none.
#pragma once

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/sistem/dosya.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrova::sistem::yakalayici {

namespace json = kestrova::cekirdek::json;

class SayfaBaglantisi;

// The pictures of the record `goruntu` (as _tam_sayfa, _ekran_ekran and _oge_ekran_ekran give
// it), each {"dosya": its file, "satirlar": [first, last] rows it shows (counted from 1 down the
// page, or down the content of the element that scrolls for "oge"), "ortusme": rows of those
// the picture before showed too (0 for the first)}, for a page (or content) `sayfa_boyu` rows
// tall. Kinds of record without positions ("goruntuleyici" and the like) give none.
json::Deger _resim_satirlari(const json::Deger& goruntu, std::int64_t sayfa_boyu);
// The names of the pictures whose file is byte for byte the one before it, among the files
// named in `resimler` (as _resim_satirlari gives them): a screen that shows nothing the one
// before did not, whatever the scroll position read said. A file that cannot be read counts as
// no repeat.
std::vector<std::string> _ayni_resimler(const dosya::Klasor& klasor, const json::Deger& resimler);
// The colour scheme the page was pictured in ("dark" or "light", as `prefers-color-scheme`
// answers in the page); empty where the page gave no answer.
std::string _renk_duzeni(SayfaBaglantisi& sayfa);

}  // namespace kestrova::sistem::yakalayici
