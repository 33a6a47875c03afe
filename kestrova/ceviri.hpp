// Translation lookup: every text a user sees comes from `D`, in the active language, with
// English and then the key itself as fallbacks. The texts live in one JSON file per language
// in the folder "diller" beside the package's code; this module holds none of its own.
//
//   ceviri::yukle("tr");
//   ceviri::D("main.zaten_calisiyor", {{"urun", URUN_ADI}});
//   ceviri::D("vaka.sayisi", {{"sayi", 3}});
#pragma once

#include "kestrova/cekirdek/json.hpp"

#include <array>
#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace kestrova::ceviri {

// The supported language codes, in this order.
inline constexpr std::array<std::string_view, 2> DESTEKLENEN = {"tr", "en"};

// The language folder: <folder of the executable>/kestrova/diller, or the folder set by
// `diller_dizini_ayarla`. Never taken from the working folder.
std::string DILLER();
// Points the lookup at another language folder (tests use a fixture folder); an empty path
// returns to the folder beside the executable. Call it before `yukle`, on the main thread.
void diller_dizini_ayarla(const std::string& dizin);

// Loads the tables: the code becomes `kod` when it is exactly one of DESTEKLENEN, else "en";
// then the English table and the active table are read afresh and each replaced whole.
// A missing or unreadable file raises a SistemHatasi kind, invalid UTF-8 CozmeHatasi,
// invalid JSON (a byte-order mark included) JsonHatasi, and a file whose value is not an
// object GecersizDeger. What was replaced before the failure stays replaced.
void yukle(std::string_view kod);

// "tr" or "en" after `yukle`, "en" before.
std::string etkin_dil();

// The value of one named field: a text, or a whole number written in decimal digits.
class AlanDegeri {
 public:
  AlanDegeri(std::string metin) : _metin(std::move(metin)) {}
  AlanDegeri(std::string_view metin) : _metin(metin) {}
  AlanDegeri(const char* metin) : _metin(metin ? metin : "") {}
  template <std::integral T>
    requires(!std::same_as<std::remove_cv_t<T>, bool> && !std::same_as<std::remove_cv_t<T>, char>)
  AlanDegeri(T sayi) : _metin(std::to_string(sayi)) {}

  const std::string& metin() const noexcept { return _metin; }

 private:
  std::string _metin;
};

// One named field: D("anahtar", {{"ad", "x"}, {"sayi", 3}}).
struct Alan {
  Alan(std::string_view ad_, AlanDegeri deger_) : ad(ad_), deger(std::move(deger_)) {}
  std::string ad;
  AlanDegeri deger;
};

// The text of `anahtar`: from the active table, else from the English one (a missing key, an
// empty text, null or a value that is not a text counts as absent), else `anahtar` itself.
// Without fields the text comes back unchanged, braces included. With at least one field it
// is filled in one pass: "{ad}" becomes the field's value (a value holding braces is not
// filled again), "{{" and "}}" become single braces, fields the text does not name are
// ignored. A placeholder naming a field that was not given raises AnahtarHatasi; an empty or
// numbered one ("{}", "{0}") SiraHatasi; an unpaired brace, and a placeholder carrying more
// than a field name (a format spec, a conversion, an attribute or index), GecersizDeger.
// Safe to call from any thread while `yukle` runs on the main thread.
std::string D(std::string_view anahtar, std::initializer_list<Alan> alanlar = {});

// The text of a count: the key `anahtar` + ".bir" when `sayi` is exactly one, + ".cok" for
// every other count, found and filled as `D` does, with the field "sayi" given besides
// `alanlar`. Each language file holds both forms of such a key; a language that keeps one form
// of a noun after every number (Turkish) gives the same text twice.
std::string Dc(std::string_view anahtar, long long sayi, std::initializer_list<Alan> alanlar = {});

// The parsed content of the language file of `kod`: DILLER()/<kod>.json, read whole and
// decoded strictly as UTF-8.
cekirdek::json::Deger _oku(std::string_view kod);

}  // namespace kestrova::ceviri
