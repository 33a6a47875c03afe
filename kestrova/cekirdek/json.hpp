// JSON: the strict reader every file and DevTools message goes through, and the program's
// own writer with its three layouts. nlohmann's dump() is never the file format.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrova::cekirdek::json {

// Objects keep member order; a key given twice keeps the last value at the first key's place.
// Integers (number_integer / number_unsigned) and reals (number_float) stay distinct.
using Deger = nlohmann::ordered_json;

inline constexpr int AZAMI_DERINLIK = 512;

struct OkumaAyari {
  // DevTools messages: a lone surrogate escape (\ud800 without its pair) reads as U+FFFD.
  bool tek_vekil_yedek = false;
  // The reader descends one call per level: a limit of a few thousand at most.
  int azami_derinlik = AZAMI_DERINLIK;
  // For a document whose one large array need not be kept whole: when the top-level object
  // has a member named `akis_anahtari` whose value is an array, each of its elements goes to
  // `akis_ogesi` as soon as it is read (and is not kept), and the member holds an empty array.
  // `akis_basladi` runs at the start of every such array, so that a key given twice, whose
  // last value counts, starts again. Nothing else of the reading changes; an error a callback
  // raises ends the reading and passes up unchanged. Empty: every value is kept.
  std::string_view akis_anahtari;
  std::function<void()> akis_basladi;
  std::function<void(Deger&&)> akis_ogesi;
};

// Reads exactly one JSON value. Invalid UTF-8 raises CozmeHatasi; a byte-order mark, raw
// control characters in strings, trailing data, nesting deeper than the limit and every other
// syntax fault raise JsonHatasi. Both are GecersizDeger kinds. An integer beyond the 64-bit
// ranges reads as a real (nlohmann's limit).
Deger oku(std::string_view metin, const OkumaAyari& ayar = {});
// A decoded DevTools message: `oku` with tek_vekil_yedek.
Deger cdp_oku(std::string_view metin);
// The same value from a message the reader takes over: one large text value in it (a body
// or a screenshot of many megabytes, inside objects only) keeps the message's own buffer
// instead of being copied, so the message is never held twice.
Deger cdp_oku_devral(std::string&& metin);

// Where the value of the member path `yol` (a member of the top-level object, then a member of
// that member's object, ...) stands in `metin`, a text that `oku` with `ayar` reads: the byte
// offset and length of its text, found in one pass without building any value. Of a key
// given twice the last member counts, as `oku` takes it; keys are compared decoded. None when
// a member on the way is missing or a value on the way is not an object. A text that `oku`
// would refuse may raise JsonHatasi or give a place of no meaning.
std::optional<std::pair<std::size_t, std::size_t>> deger_yeri(
    std::string_view metin, std::initializer_list<std::string_view> yol,
    const OkumaAyari& ayar = {});

enum class Duzen {
  KANONIK,    // keys sorted by code point, no white space, no final line feed
  GIRINTI_2,  // 2 spaces, "," at line ends, ": " after keys, CR LF, no final line break
  GIRINTI_1,  // the same with 1 space
};

// A text that is not valid UTF-8 (a lone surrogate among them) raises KodlamaHatasi; nesting
// deeper than AZAMI_DERINLIK, which the reader would refuse, raises GecersizDeger.
std::string yaz(const Deger& d, Duzen duzen);
// One JSON string: quotes, and only '"', '\\' and U+0000..U+001F escaped.
std::string metin_yaz(std::string_view s);
// The shortest text that reads back to the same double, in the layout python3 writes
// (1.0, 0.1, 1e+16, 1e-05). NaN and infinities raise GecersizDeger.
std::string gercek_yaz(double x);

}  // namespace kestrova::cekirdek::json
