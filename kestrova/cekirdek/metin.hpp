// Text helpers: strict UTF-8, the program's white-space set, and the Unicode services
// (NFC, full case folding, lower-casing, character classes) through ICU.
#pragma once

#include <string>
#include <string_view>

namespace kestrova::cekirdek::metin {

// Exactly the 29 white-space code points: U+0009..U+000D, U+001C..U+001F, U+0020, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool bosluk_mu(char32_t c) noexcept;

// Strict UTF-8 decoding: overlong forms, surrogates, code points above U+10FFFF and cut
// sequences raise CozmeHatasi. A byte-order mark is an ordinary U+FEFF.
std::u32string utf8_coz(std::string_view s);
// The same, every invalid sequence replaced by U+FFFD (one per maximal invalid subpart).
std::u32string utf8_coz_yedekli(std::string_view s);
bool utf8_gecerli(std::string_view s) noexcept;
// Encoding; a surrogate or a value above U+10FFFF raises KodlamaHatasi.
std::string utf8_kodla(std::u32string_view s);
void utf8_ekle(std::string& hedef, char32_t c);
// UTF-16 form (for lengths counted in UTF-16 units); input must be valid UTF-8.
std::u16string utf16(std::string_view s);
// Number of code points of valid UTF-8.
std::size_t kod_noktasi_sayisi(std::string_view s);
// The first `en_cok` code points of UTF-8 text (all of it when it has no more); a continuation
// byte never begins a code point of its own.
std::string_view ilk_kod_noktalari(std::string_view s, std::size_t en_cok) noexcept;

// White space (bosluk_mu) removed from both ends / from the start / from the end.
std::string kirp(std::string_view s);
std::string bastan_kirp(std::string_view s);
std::string sondan_kirp(std::string_view s);

// Unicode Normalization Form C: the test and the conversion. Input must be valid UTF-8.
bool nfc_mi(std::string_view s);
std::string nfc(std::string_view s);
// Default full case folding ("ß" -> "ss", U+212A -> "k", "I" -> "i", "ı" stays).
std::string katla(std::string_view s);
// Simple lower-case mapping of every code point, independent of any locale. Never fails: an
// invalid UTF-8 sequence becomes U+FFFD (as in utf8_coz_yedekli).
std::string kucuk_harf(std::string_view s);
// Letter or digit in the Unicode sense (what a regular expression's \w holds besides "_").
bool harf_veya_rakam_mi(char32_t c) noexcept;

// A text from outside (a case name, a page title) made ready to stand beside other text in a
// left-to-right line without reordering it. A text that holds a right-to-left letter or digit,
// or an explicit direction control (embedding, override, isolate), comes back as a first-strong
// isolate, U+2068 ... U+2069, with its own isolates closed inside it: an isolate end with no
// isolate of the text's own to end is dropped, and every isolate the text leaves open is closed
// before the final U+2069 (its embeddings and overrides end there by themselves). A paragraph
// separator (U+2029, a line feed and the others of its class) ends every isolate before it, so
// each paragraph of such a text is isolated on its own: the separator stands between the
// isolates. Any other text comes back unchanged. Invalid UTF-8 becomes U+FFFD, as in
// utf8_coz_yedekli.
std::string yonu_yalit(std::string_view s);

}  // namespace kestrova::cekirdek::metin
