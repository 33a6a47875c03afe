#include "kestrova/cekirdek/toplu.hpp"

#include "kestrova/cekirdek/adres.hpp"
#include "kestrova/cekirdek/metin.hpp"

#include <string>
#include <unordered_set>

namespace kestrova::cekirdek::toplu {
namespace {

// The code points that end a line (a CR directly followed by an LF is one break). U+001F is
// white space but no line break.
bool _satir_sonu_mu(char32_t c) noexcept {
  switch (c) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E:
    case 0x85: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

// The bidirectional controls: marks, embeddings, overrides and isolates. They make a line
// read otherwise on screen than it is, so a line that holds one is never taken.
bool _yon_denetimi_mi(char32_t c) noexcept {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

char32_t _ascii_kucuk(char32_t c) noexcept { return (c >= U'A' && c <= U'Z') ? c + 32 : c; }

// True when `satir` begins with `onek` (lower-case ASCII), ASCII letters compared without
// regard to case.
bool _onekle_baslar(std::u32string_view satir, std::u32string_view onek) noexcept {
  if (satir.size() < onek.size()) return false;
  for (std::size_t i = 0; i < onek.size(); ++i) {
    if (_ascii_kucuk(satir[i]) != onek[i]) return false;
  }
  return true;
}

std::u32string_view _kirp(std::u32string_view s) noexcept {
  std::size_t bas = 0, son = s.size();
  while (bas < son && metin::bosluk_mu(s[bas])) ++bas;
  while (son > bas && metin::bosluk_mu(s[son - 1])) --son;
  return s.substr(bas, son - bas);
}

bool _gecerli_mi(std::u32string_view satir) noexcept {
  if (!_onekle_baslar(satir, U"http://") && !_onekle_baslar(satir, U"https://")) return false;
  for (char32_t c : satir) {
    if (metin::bosluk_mu(c) || _yon_denetimi_mi(c)) return false;
  }
  return true;
}

}  // namespace

Liste adresleri_ayikla(std::string_view metin) {
  const std::u32string kod = metin::utf8_coz_yedekli(metin);
  Liste sonuc;
  std::vector<std::string> alinan;
  std::unordered_set<std::string> goruldu;
  std::size_t numara = 0;

  auto satiri_isle = [&](std::u32string_view ham) {
    ++numara;
    const std::u32string_view satir = _kirp(ham);
    if (satir.empty() || satir.front() == U'#') return;
    std::string utf8 = metin::utf8_kodla(satir);
    if (adres::kimlik_bilgisi_var(utf8)) {
      sonuc.gecersiz.emplace_back(numara, std::string());
      return;
    }
    if (!_gecerli_mi(satir)) {
      sonuc.gecersiz.emplace_back(numara, std::move(utf8));
      return;
    }
    if (!goruldu.insert(utf8).second) {
      ++sonuc.tekrar;
      return;
    }
    alinan.push_back(std::move(utf8));
  };

  const std::u32string_view v(kod);
  std::size_t bas = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!_satir_sonu_mu(v[i])) continue;
    satiri_isle(v.substr(bas, i - bas));
    if (v[i] == U'\r' && i + 1 < v.size() && v[i + 1] == U'\n') ++i;
    bas = i + 1;
  }
  // A break at the very end opens no further line; an empty text has no lines.
  if (bas < v.size()) satiri_isle(v.substr(bas));

  if (alinan.size() > EN_COK) {
    sonuc.fazla = alinan.size() - EN_COK;
    alinan.resize(EN_COK);
  }
  sonuc.adresler = std::move(alinan);
  return sonuc;
}

}  // namespace kestrova::cekirdek::toplu
