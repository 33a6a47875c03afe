#include "kestrova/cekirdek/adres.hpp"

#include <string>

namespace kestrova::cekirdek::adres {

namespace {

char _kucuk(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The address as a browser's parser sees it before splitting it: no tab or line break, no
// C0 control or space at either end.
std::string _sadelestir(std::string_view a) {
  std::size_t bas = 0, son = a.size();
  while (bas < son && static_cast<unsigned char>(a[bas]) <= 0x20) ++bas;
  while (son > bas && static_cast<unsigned char>(a[son - 1]) <= 0x20) --son;
  std::string s;
  s.reserve(son - bas);
  for (std::size_t i = bas; i < son; ++i) {
    const char c = a[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    s.push_back(c);
  }
  return s;
}

bool _on_ek(std::string_view s, std::string_view ek) {
  if (s.size() < ek.size()) return false;
  for (std::size_t i = 0; i < ek.size(); ++i)
    if (_kucuk(s[i]) != ek[i]) return false;
  return true;
}

}  // namespace

bool kimlik_bilgisi_var(std::string_view adres) noexcept {
  try {
    const std::string s = _sadelestir(adres);
    std::size_t i;
    if (_on_ek(s, "https:")) i = 6;
    else if (_on_ek(s, "http:")) i = 5;
    else return false;
    while (i < s.size() && (s[i] == '/' || s[i] == '\\')) ++i;
    for (; i < s.size(); ++i) {
      const char c = s[i];
      if (c == '/' || c == '\\' || c == '?' || c == '#') return false;
      if (c == '@') return true;
    }
    return false;
  } catch (...) {
    // Only an allocation can fail here; an address we cannot even copy is not taken.
    return true;
  }
}

}  // namespace kestrova::cekirdek::adres
