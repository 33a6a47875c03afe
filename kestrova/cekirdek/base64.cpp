#include "kestrova/cekirdek/base64.hpp"

#include "kestrova/hata.hpp"

#include <cstdint>

namespace kestrova::cekirdek::base64 {

namespace {

constexpr char _ABECE[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int _deger(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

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

std::string coz(std::string_view s) {
  if (s.size() % 4 != 0) throw CozmeHatasi("base64 length is not a multiple of four");
  std::string sonuc;
  sonuc.reserve(s.size() / 4 * 3);
  for (std::size_t i = 0; i < s.size(); i += 4) {
    bool son = i + 4 == s.size();
    std::uint32_t n = 0;
    int dolgu = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s[i + k];
      int d = 0;
      if (c == '=' && son && k >= 2) {
        ++dolgu;
      } else {
        if (dolgu) throw CozmeHatasi("base64 padding in the middle");
        d = _deger(c);
        if (d < 0) throw CozmeHatasi("character outside the base64 alphabet");
      }
      n = (n << 6) | static_cast<std::uint32_t>(d);
    }
    sonuc.push_back(static_cast<char>((n >> 16) & 0xFF));
    if (dolgu < 2) sonuc.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (dolgu < 1) sonuc.push_back(static_cast<char>(n & 0xFF));
  }
  return sonuc;
}

}  // namespace kestrova::cekirdek::base64
