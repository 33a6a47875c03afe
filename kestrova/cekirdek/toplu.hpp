// The batch address list: the text typed, pasted or imported into the batch window turned
// into the addresses one batch captures. One address stands on each line; blank lines and
// lines beginning with "#" are skipped; an exact repeat is taken once; only lines that begin
// with "http://" or "https://" (ASCII letters in any case) and hold neither white space nor a
// bidirectional control character are taken, every other line comes back with its number. Pure: a function of the text alone.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::cekirdek::toplu {

// The most addresses one batch takes; further distinct addresses are counted in `fazla`.
inline constexpr std::size_t EN_COK = 1000;

// The parsed list. An empty list (the default value) has no addresses, no invalid lines and
// both counters 0.
struct Liste {
  // The addresses to capture, as typed without the white space around them, in the order
  // of their first occurrence; at most EN_COK.
  std::vector<std::string> adresler;
  // Every invalid line in text order: its number (from 1, skipped lines counted too) and
  // its text without the white space at its ends. A line that carries a user name or a
  // password in an http or https address (cekirdek::adres::kimlik_bilgisi_var) is invalid
  // and comes back with the empty text, so that no part of it is shown or kept.
  std::vector<std::pair<std::size_t, std::string>> gecersiz;
  // Lines dropped because they repeat an address taken earlier (letter case mattering).
  std::size_t tekrar = 0;
  // Distinct addresses that came after the first EN_COK and were dropped.
  std::size_t fazla = 0;

  bool operator==(const Liste&) const = default;
};

// Parses the whole text in one pass. Never fails and has no side effects; an invalid UTF-8
// sequence reads as U+FFFD (and so lands in the text of its line as that character).
Liste adresleri_ayikla(std::string_view metin);

}  // namespace kestrova::cekirdek::toplu
