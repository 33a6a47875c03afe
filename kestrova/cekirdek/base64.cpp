#include "kestrova/cekirdek/base64.hpp"

#include "kestrova/hata.hpp"

#include <cstdint>

namespace kestrova::cekirdek::base64 {

namespace {

constexpr char _ABECE[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";


}  // namespace

std::string kodla(std::string_view s) {
  std::string r;
  r.reserve((s.size() + 2) / 3 * 4);
  std::size_t i = 0;
  auto bayt = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[k])); };
  for (; i + 2 < s.size(); i += 3) {
    std::uint32_t v = bayt(i) << 16 | bayt(i + 1) << 8 | bayt(i + 2);
    r += _ABECE[(v >> 18) & 63];
    r += _ABECE[(v >> 12) & 63];
    r += _ABECE[(v >> 6) & 63];
    r += _ABECE[v & 63];
  }
  if (i + 1 == s.size()) {
    std::uint32_t v = bayt(i) << 16;
    r += _ABECE[(v >> 18) & 63];
    r += _ABECE[(v >> 12) & 63];
    r += "==";
  } else if (i + 2 == s.size()) {
    std::uint32_t v = bayt(i) << 16 | bayt(i + 1) << 8;
    r += _ABECE[(v >> 18) & 63];
    r += _ABECE[(v >> 12) & 63];
    r += _ABECE[(v >> 6) & 63];
    r += '=';
  }
  return r;
}

namespace {

// A table of the alphabet's values: -1 outside it, -2 for the padding character.
struct _Tablo {
  signed char d[256];
  constexpr _Tablo() : d() {
    for (int i = 0; i < 256; ++i) d[i] = -1;
    for (int i = 0; i < 64; ++i) d[static_cast<unsigned char>(_ABECE[i])] = static_cast<signed char>(i);
    d[static_cast<unsigned char>('=')] = -2;
  }
};
constexpr _Tablo _TABLO;

// Decodes the `n` characters at `s` into `o`, strictly (see `coz`), and gives the bytes
// written. `o` may be `s` itself: every group of four is read before its three bytes are
// written, and they land at or before where it stood.
std::size_t _coz(const char* s, std::size_t n, char* o) {
  if (n % 4 != 0) throw CozmeHatasi("base64 length is not a multiple of four");
  std::size_t j = 0;
  for (std::size_t i = 0; i < n; i += 4) {
    const int a = _TABLO.d[static_cast<unsigned char>(s[i])];
    const int b = _TABLO.d[static_cast<unsigned char>(s[i + 1])];
    const int c = _TABLO.d[static_cast<unsigned char>(s[i + 2])];
    const int d = _TABLO.d[static_cast<unsigned char>(s[i + 3])];
    if ((a | b | c | d) >= 0) {
      const auto v = static_cast<std::uint32_t>(a) << 18 | static_cast<std::uint32_t>(b) << 12 |
                     static_cast<std::uint32_t>(c) << 6 | static_cast<std::uint32_t>(d);
      o[j] = static_cast<char>(v >> 16);
      o[j + 1] = static_cast<char>((v >> 8) & 0xFF);
      o[j + 2] = static_cast<char>(v & 0xFF);
      j += 3;
      continue;
    }
    // Padding is allowed only as the last one or two characters of the last group.
    const bool son = i + 4 == n;
    if (a < 0 || b < 0 || c == -1 || d == -1 || !son)
      throw CozmeHatasi("character outside the base64 alphabet");
    if (c == -2 && d != -2) throw CozmeHatasi("base64 padding in the middle");
    const auto v = static_cast<std::uint32_t>(a) << 18 | static_cast<std::uint32_t>(b) << 12 |
                   static_cast<std::uint32_t>(c < 0 ? 0 : c) << 6;
    o[j++] = static_cast<char>(v >> 16);
    if (c >= 0) o[j++] = static_cast<char>((v >> 8) & 0xFF);
  }
  return j;
}

}  // namespace

std::string coz(std::string_view s) {
  std::string sonuc(s.size() / 4 * 3, '\0');
  sonuc.resize(_coz(s.data(), s.size(), sonuc.data()));
  return sonuc;
}

void coz_yerinde(std::string& s) { s.resize(_coz(s.data(), s.size(), s.data())); }

}  // namespace kestrova::cekirdek::base64
