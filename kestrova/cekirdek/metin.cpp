#include "kestrova/cekirdek/metin.hpp"

#include "kestrova/hata.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstring>

namespace kestrova::cekirdek::metin {

namespace {

constexpr char32_t _YEDEK = 0xFFFD;

// One decoding step at `i`. On success gives the code point and its length; on failure the
// length of the maximal invalid subpart (at least 1) and `gecerli` false.
struct _Adim {
  char32_t c = 0;
  std::size_t uzunluk = 1;
  bool gecerli = false;
};

_Adim _coz_adim(std::string_view s, std::size_t i) noexcept {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t n;
  unsigned char alt = 0x80, ust = 0xBF;  // the allowed range of the second byte
  char32_t c;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    c = b0 & 0x0F;
    if (b0 == 0xE0) alt = 0xA0;  // overlong
    if (b0 == 0xED) ust = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    c = b0 & 0x07;
    if (b0 == 0xF0) alt = 0x90;  // overlong
    if (b0 == 0xF4) ust = 0x8F;  // above U+10FFFF
  } else {
    return {0, 1, false};
  }
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= s.size()) return {0, k, false};
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char a = k == 1 ? alt : 0x80, u = k == 1 ? ust : 0xBF;
    if (b < a || b > u) return {0, k, false};
    c = (c << 6) | (b & 0x3F);
  }
  return {c, n, true};
}

std::u32string _coz(std::string_view s, bool yedekli) {
  std::u32string sonuc;
  sonuc.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const _Adim a = _coz_adim(s, i);
    if (a.gecerli) {
      sonuc.push_back(a.c);
    } else if (yedekli) {
      sonuc.push_back(_YEDEK);
    } else {
      throw CozmeHatasi("invalid UTF-8 at byte " + std::to_string(i));
    }
    i += a.uzunluk;
  }
  return sonuc;
}

void _gecerli_olmali(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const _Adim a = _coz_adim(s, i);
    if (!a.gecerli) throw CozmeHatasi("invalid UTF-8 at byte " + std::to_string(i));
    i += a.uzunluk;
  }
}

// Length of the white-space code point that starts at `i`, or 0.
std::size_t _bosluk_bas(std::string_view s, std::size_t i) noexcept {
  const _Adim a = _coz_adim(s, i);
  return a.gecerli && bosluk_mu(a.c) ? a.uzunluk : 0;
}

// Length of the white-space code point that ends at `son` (exclusive), or 0. Every
// white-space code point starts with a lead byte, so a matching suffix is never the tail of
// a longer sequence.
std::size_t _bosluk_son(std::string_view s, std::size_t son) noexcept {
  for (std::size_t n = 1; n <= 3 && n <= son; ++n) {
    const std::size_t i = son - n;
    const _Adim a = _coz_adim(s, i);
    if (a.gecerli && a.uzunluk == n) return bosluk_mu(a.c) ? n : 0;
  }
  return 0;
}

icu::UnicodeString _icu(std::string_view s) {
  _gecerli_olmali(s);
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string _utf8(const icu::UnicodeString& u) {
  std::string sonuc;
  u.toUTF8String(sonuc);
  return sonuc;
}

// Only bytes below 0x80: such a text is in every normal form, and its default case folding maps
// A-Z to a-z alone.
bool _ascii_mi(std::string_view s) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, sizeof w);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < s.size(); ++i)
    if (p[i] & 0x80) return false;
  return true;
}

const icu::Normalizer2& _nfc_ornegi() {
  UErrorCode durum = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(durum);
  if (U_FAILURE(durum) || n == nullptr) throw Hata("Unicode normalisation data unavailable");
  return *n;
}

}  // namespace

bool bosluk_mu(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u32string utf8_coz(std::string_view s) { return _coz(s, false); }

std::u32string utf8_coz_yedekli(std::string_view s) { return _coz(s, true); }

bool utf8_gecerli(std::string_view s) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  auto devam = [p](std::size_t k) { return (p[k] & 0xC0) == 0x80; };
  for (std::size_t i = 0; i < n;) {
    // ASCII runs eight bytes at a time: a word without a high bit holds no sequence.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, sizeof w);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
    } else if (b < 0xC2) {
      return false;
    } else if (b < 0xE0) {
      if (i + 1 >= n || !devam(i + 1)) return false;
      i += 2;
    } else if (b < 0xF0) {
      if (i + 2 >= n || !devam(i + 1) || !devam(i + 2)) return false;
      if (b == 0xE0 && p[i + 1] < 0xA0) return false;  // overlong
      if (b == 0xED && p[i + 1] > 0x9F) return false;  // surrogates
      i += 3;
    } else if (b < 0xF5) {
      if (i + 3 >= n || !devam(i + 1) || !devam(i + 2) || !devam(i + 3)) return false;
      if (b == 0xF0 && p[i + 1] < 0x90) return false;  // overlong
      if (b == 0xF4 && p[i + 1] > 0x8F) return false;  // above U+10FFFF
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

void utf8_ekle(std::string& hedef, char32_t c) {
  if (c < 0x80) {
    hedef.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    hedef.push_back(static_cast<char>(0xC0 | (c >> 6)));
    hedef.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c >= 0xD800 && c <= 0xDFFF) {
    throw KodlamaHatasi("a surrogate code point cannot be encoded in UTF-8");
  } else if (c < 0x10000) {
    hedef.push_back(static_cast<char>(0xE0 | (c >> 12)));
    hedef.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    hedef.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c <= 0x10FFFF) {
    hedef.push_back(static_cast<char>(0xF0 | (c >> 18)));
    hedef.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    hedef.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    hedef.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    throw KodlamaHatasi("a value above U+10FFFF is not a code point");
  }
}

std::string utf8_kodla(std::u32string_view s) {
  std::string sonuc;
  sonuc.reserve(s.size());
  for (char32_t c : s) utf8_ekle(sonuc, c);
  return sonuc;
}

std::u16string utf16(std::string_view s) {
  std::u16string sonuc;
  sonuc.reserve(s.size());
  for (char32_t c : utf8_coz(s)) {
    if (c < 0x10000) {
      sonuc.push_back(static_cast<char16_t>(c));
    } else {
      c -= 0x10000;
      sonuc.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      sonuc.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return sonuc;
}

std::size_t kod_noktasi_sayisi(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) {
    const _Adim a = _coz_adim(s, i);
    if (!a.gecerli) throw CozmeHatasi("invalid UTF-8 at byte " + std::to_string(i));
    i += a.uzunluk;
  }
  return n;
}

std::string_view ilk_kod_noktalari(std::string_view s, std::size_t en_cok) noexcept {
  std::size_t nokta = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (nokta == en_cok) return s.substr(0, i);
    ++nokta;
  }
  return s;
}

std::string bastan_kirp(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t n = _bosluk_bas(s, i);
    if (n == 0) break;
    i += n;
  }
  return std::string(s.substr(i));
}

std::string sondan_kirp(std::string_view s) {
  std::size_t son = s.size();
  while (son > 0) {
    const std::size_t n = _bosluk_son(s, son);
    if (n == 0) break;
    son -= n;
  }
  return std::string(s.substr(0, son));
}

std::string kirp(std::string_view s) { return sondan_kirp(bastan_kirp(s)); }

bool nfc_mi(std::string_view s) {
  if (_ascii_mi(s)) return true;
  const icu::UnicodeString u = _icu(s);
  UErrorCode durum = U_ZERO_ERROR;
  const bool sonuc = _nfc_ornegi().isNormalized(u, durum);
  if (U_FAILURE(durum)) throw Hata("Unicode normalisation failed");
  return sonuc;
}

std::string nfc(std::string_view s) {
  const icu::UnicodeString u = _icu(s);
  UErrorCode durum = U_ZERO_ERROR;
  const icu::UnicodeString sonuc = _nfc_ornegi().normalize(u, durum);
  if (U_FAILURE(durum)) throw Hata("Unicode normalisation failed");
  return _utf8(sonuc);
}

std::string katla(std::string_view s) {
  if (_ascii_mi(s)) {
    std::string sonuc(s);
    for (char& c : sonuc)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return sonuc;
  }
  icu::UnicodeString u = _icu(s);
  // Default full folding (statuses C and F), without the Turkic mappings.
  u.foldCase(U_FOLD_CASE_DEFAULT);
  return _utf8(u);
}

std::string kucuk_harf(std::string_view s) {
  std::string sonuc;
  sonuc.reserve(s.size());
  for (char32_t c : utf8_coz_yedekli(s)) {
    utf8_ekle(sonuc, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
  }
  return sonuc;
}

bool harf_veya_rakam_mi(char32_t c) noexcept {
  const auto u = static_cast<UChar32>(c);
  // Letters (general categories Lu, Ll, Lt, Lm, Lo) and every character with a numeric type
  // (decimal, digit or numeric): the alphanumerics of a Unicode-aware \w.
  return u_isalpha(u) || u_getIntPropertyValue(u, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string yonu_yalit(std::string_view s) {
  if (_ascii_mi(s)) return std::string(s);
  const std::u32string kod = utf8_coz_yedekli(s);
  bool yonlu = false;
  for (char32_t c : kod) {
    switch (u_charDirection(static_cast<UChar32>(c))) {
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
      case U_ARABIC_NUMBER:
      case U_LEFT_TO_RIGHT_EMBEDDING:
      case U_LEFT_TO_RIGHT_OVERRIDE:
      case U_RIGHT_TO_LEFT_EMBEDDING:
      case U_RIGHT_TO_LEFT_OVERRIDE:
      case U_POP_DIRECTIONAL_FORMAT:
      case U_LEFT_TO_RIGHT_ISOLATE:
      case U_RIGHT_TO_LEFT_ISOLATE:
      case U_FIRST_STRONG_ISOLATE:
      case U_POP_DIRECTIONAL_ISOLATE:
        yonlu = true;
        break;
      default:
        break;
    }
    if (yonlu) break;
  }
  if (!yonlu) return utf8_kodla(kod);
  constexpr char32_t FSI = 0x2068;
  constexpr char32_t PDI = 0x2069;
  std::string sonuc;
  sonuc.reserve(s.size() + 8);
  utf8_ekle(sonuc, FSI);
  std::size_t acik = 0;  // isolates of the text's own still open
  for (char32_t c : kod) {
    const auto yon = u_charDirection(static_cast<UChar32>(c));
    if (yon == U_BLOCK_SEPARATOR) {
      // A paragraph separator ends every isolate, embedding and override before it: each
      // paragraph of the text is isolated on its own, so that an override after the separator
      // ends with the text too.
      for (; acik > 0; --acik) utf8_ekle(sonuc, PDI);
      utf8_ekle(sonuc, PDI);
      utf8_ekle(sonuc, c);
      utf8_ekle(sonuc, FSI);
      continue;
    }
    if (yon == U_POP_DIRECTIONAL_ISOLATE) {
      // One with nothing of the text's own to end would end the isolate around it.
      if (acik == 0) continue;
      --acik;
    } else if (yon == U_LEFT_TO_RIGHT_ISOLATE || yon == U_RIGHT_TO_LEFT_ISOLATE ||
               yon == U_FIRST_STRONG_ISOLATE) {
      ++acik;
    }
    utf8_ekle(sonuc, c);
  }
  for (; acik > 0; --acik) utf8_ekle(sonuc, PDI);
  utf8_ekle(sonuc, PDI);
  return sonuc;
}

}  // namespace kestrova::cekirdek::metin
