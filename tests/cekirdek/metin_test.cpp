#include "kestrova/cekirdek/metin.hpp"

#include "kestrova/hata.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>
#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <map>
#include <random>
#include <sstream>

namespace kestrova::cekirdek::metin {
namespace {

std::string _hex(std::string_view s) {
  static constexpr char H[] = "0123456789abcdef";
  std::string o;
  for (unsigned char c : s) {
    o.push_back(H[c >> 4]);
    o.push_back(H[c & 15]);
  }
  return o;
}

TEST(Bosluk, ExactlyTheTwentyNineCodePoints) {
  std::u32string bulunan;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (bosluk_mu(c)) bulunan.push_back(c);
  }
  const std::u32string beklenen = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,
                                   0x1F,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002,
                                   0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A,
                                   0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  EXPECT_EQ(bulunan, beklenen);
  EXPECT_EQ(bulunan.size(), 29u);
  for (char32_t c : {0x200B, 0x180E, 0xFEFF}) EXPECT_FALSE(bosluk_mu(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(Bosluk, TrimmingUsesTheSetAndNothingElse) {
  struct Durum {
    std::string girdi, iki, bas, son;
  };
  const std::vector<Durum> durumlar = {
      {"", "", "", ""},
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\xE3\x80\x80\xC2\xA0x\xE2\x80\xA8\x1F\x0B", "x", "x\xE2\x80\xA8\x1F\x0B",
       "\xE3\x80\x80\xC2\xA0x"},
      {"\xC2\x85\xE1\x9A\x80\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\x9F", "", "", ""},
      // zero width space, Mongolian vowel separator and U+FEFF stay
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B",
       "\xE2\x80\x8Bx\xE2\x80\x8B"},
      {"\xEF\xBB\xBF a \xE1\xA0\x8E", "\xEF\xBB\xBF a \xE1\xA0\x8E", "\xEF\xBB\xBF a \xE1\xA0\x8E",
       "\xEF\xBB\xBF a \xE1\xA0\x8E"},
      // a character whose last bytes look like U+00A0 is not cut (U+08A0 is E0 A2 A0)
      {"x\xE0\xA2\xA0", "x\xE0\xA2\xA0", "x\xE0\xA2\xA0", "x\xE0\xA2\xA0"},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(kirp(d.girdi), d.iki) << _hex(d.girdi);
    EXPECT_EQ(bastan_kirp(d.girdi), d.bas) << _hex(d.girdi);
    EXPECT_EQ(sondan_kirp(d.girdi), d.son) << _hex(d.girdi);
  }
}

TEST(Utf8, StrictDecodingRefusesEveryInvalidForm) {
  for (std::string kotu : {"\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80",
                           "\xED\xBF\xBF", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80",
                           "\xFF", "\x80", "a\xE2\x82", "\xF0\x9F\x98", "\xC3"}) {
    EXPECT_THROW(utf8_coz(kotu), CozmeHatasi) << _hex(kotu);
    EXPECT_FALSE(utf8_gecerli(kotu)) << _hex(kotu);
    EXPECT_THROW(utf16(kotu), CozmeHatasi);
    EXPECT_THROW(kod_noktasi_sayisi(kotu), CozmeHatasi);
    EXPECT_THROW(nfc_mi(kotu), CozmeHatasi);
  }
  const std::string iyi = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBB\xBF\xF4\x8F\xBF\xBF";
  EXPECT_TRUE(utf8_gecerli(iyi));
  EXPECT_EQ(utf8_coz(iyi), (std::u32string{U'a', 0xE9, 0x20AC, 0x1F600, 0xFEFF, 0x10FFFF}));
  EXPECT_EQ(utf8_kodla(utf8_coz(iyi)), iyi);
  EXPECT_EQ(kod_noktasi_sayisi(iyi), 6u);
  EXPECT_EQ(utf16(iyi).size(), 8u);
  EXPECT_EQ(utf16("\xF0\x9F\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
}

TEST(Utf8, EncodingRefusesSurrogatesAndValuesAboveTheRange) {
  EXPECT_THROW(utf8_kodla(std::u32string{U'a', 0xD800}), KodlamaHatasi);
  EXPECT_THROW(utf8_kodla(std::u32string{0xDFFF}), KodlamaHatasi);
  EXPECT_THROW(utf8_kodla(std::u32string{0x110000}), KodlamaHatasi);
  std::string s;
  utf8_ekle(s, 0x7FF);
  utf8_ekle(s, 0xFFFF);
  EXPECT_EQ(s, "\xDF\xBF\xEF\xBF\xBF");
}

// The replacing decoder agrees with python3's bytes.decode("utf-8", "replace"): one U+FFFD
// per maximal invalid subpart.
TEST(Utf8, ReplacementEqualsPython3) {
  std::mt19937 ureteci(7);
  const unsigned char ilginc[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                  0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0,
                                  0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  std::vector<std::string> durumlar;
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    const int n = 1 + static_cast<int>(ureteci() % 7);
    for (int k = 0; k < n; ++k) s.push_back(static_cast<char>(ilginc[ureteci() % sizeof ilginc]));
    durumlar.push_back(s);
  }
  std::string girdi;
  for (const auto& s : durumlar) girdi += _hex(s) + "\n";
  const auto r = test::calistir(
      {test::PYTHON3, "-c",
       "import sys\nfor l in sys.stdin: "
       "print(bytes.fromhex(l.strip()).decode('utf-8','replace').encode('utf-8').hex())"},
      girdi);
  ASSERT_EQ(r.cikis_kodu, 0) << r.hata;
  std::istringstream in(r.cikti);
  for (const auto& s : durumlar) {
    std::string beklenen;
    ASSERT_TRUE(std::getline(in, beklenen));
    ASSERT_EQ(_hex(utf8_kodla(utf8_coz_yedekli(s))), beklenen) << _hex(s);
  }
}

TEST(Unicode, NormalFormC) {
  EXPECT_TRUE(nfc_mi(""));
  EXPECT_TRUE(nfc_mi("caf\xC3\xA9 / a b"));
  EXPECT_FALSE(nfc_mi("cafe\xCC\x81"));             // e + combining acute
  EXPECT_FALSE(nfc_mi("\xE2\x84\xAB"));             // ANGSTROM SIGN
  EXPECT_EQ(nfc("cafe\xCC\x81"), "caf\xC3\xA9");
  EXPECT_EQ(nfc("\xE2\x84\xAB"), "\xC3\x85");
  EXPECT_TRUE(nfc_mi(nfc("\xE1\xBA\x9B\xCC\xA3")));
}

TEST(Unicode, FullCaseFoldingWithoutTurkicMappings) {
  struct Durum {
    const char* a;
    const char* b;
    bool ayni;
  };
  const std::vector<Durum> durumlar = {
      {"Stra\xC3\x9F" "e", "STRASSE", true},   // sharp s folds to "ss"
      {"\xE1\xBA\x9E", "ss", true},              // capital sharp s
      {"\xE2\x84\xAA", "k", true},               // KELVIN SIGN
      {"Dosya/A.TXT", "dosya/a.txt", true},
      {"\xCE\xA3", "\xCF\x82", true},            // capital sigma and final sigma
      {"\xC4\xB1", "I", false},                  // dotless small i is not capital I
      {"\xC4\xB0", "i", false},                  // capital I with dot folds to i + U+0307
      {"\xEF\xAC\x81", "fi", true},              // the ligature fi
  };
  for (const auto& d : durumlar) EXPECT_EQ(katla(d.a) == katla(d.b), d.ayni) << d.a << " " << d.b;
  EXPECT_EQ(katla("I"), "i");
  EXPECT_EQ(katla("\xC4\xB1"), "\xC4\xB1");
  EXPECT_EQ(katla("\xC4\xB0"), "i\xCC\x87");
  EXPECT_EQ(katla("Stra\xC3\x9F" "e"), "strasse");
  EXPECT_THROW(katla("\xFF"), CozmeHatasi);
}

TEST(Unicode, SimpleLowerCasingPerCodePoint) {
  EXPECT_EQ(kucuk_harf("C:\\USERS\\\xC3\x80" "B"), "c:\\users\\\xC3\xA0" "b");
  EXPECT_EQ(kucuk_harf("\xC3\x9F"), "\xC3\x9F");          // ß has no simple lower-case change
  EXPECT_EQ(kucuk_harf("\xC4\xB0I"), "ii");               // no locale: İ -> i, I -> i
  EXPECT_EQ(kucuk_harf("\xCE\xA3\xCE\xA3"), "\xCF\x83\xCF\x83");  // no final-sigma context
  EXPECT_EQ(kucuk_harf("\xE2\x84\xAA"), "k");
  EXPECT_EQ(kucuk_harf("a\xFF" "B"), "a\xEF\xBF\xBD" "b");  // never fails
}

TEST(Unicode, LetterOrDigit) {
  for (char32_t c : {U'a', U'Z', U'0', U'9', char32_t{0xF0}, char32_t{0x11F}, char32_t{0x663},
                     char32_t{0x65E5}, char32_t{0xB2}, char32_t{0x2167}, char32_t{0x1D400}}) {
    EXPECT_TRUE(harf_veya_rakam_mi(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'_', U'-', U' ', U'/', U':', char32_t{0x301}, char32_t{0x200B},
                     char32_t{0xFFFD}, char32_t{0x1F600}, char32_t{0x110000}}) {
    EXPECT_FALSE(harf_veya_rakam_mi(c)) << std::hex << static_cast<unsigned>(c);
  }
}

// Full case folding of every code point against python3's str.casefold (the same default
// full folding), leaving out code points newer than python3's tables.
TEST(Unicode, FoldingEqualsPython3) {
  const auto r = test::calistir(
      {test::PYTHON3, "-c",
       "import sys\nfor c in range(0x110000):\n"
       "  if not 0xD800 <= c <= 0xDFFF and chr(c).casefold() != chr(c):\n"
       "    print('%x %s' % (c, chr(c).casefold().encode('utf-8').hex()))"});
  ASSERT_EQ(r.cikis_kodu, 0) << r.hata;
  std::map<char32_t, std::string> python;
  std::istringstream in(r.cikti);
  for (std::string kod, katli; in >> kod >> katli;) {
    python[static_cast<char32_t>(std::stoul(kod, nullptr, 16))] = katli;
  }
  ASSERT_GT(python.size(), 1000u);
  int farkli = 0;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    UVersionInfo yas;
    u_charAge(static_cast<UChar32>(c), yas);
    if (yas[0] > 14) continue;
    const std::string tek = utf8_kodla(std::u32string(1, c));
    const auto p = python.find(c);
    const std::string beklenen = p == python.end() ? _hex(tek) : p->second;
    if (_hex(katla(tek)) != beklenen && ++farkli <= 10) {
      ADD_FAILURE() << std::hex << static_cast<unsigned>(c);
    }
  }
  EXPECT_EQ(farkli, 0);
}

// Over every code point, against python3's str.isalnum (what its regular expressions' \w holds
// besides "_"). Code points that Unicode assigned after python3's own tables are left out.
TEST(Unicode, LetterOrDigitEqualsPython3) {
  const auto r = test::calistir(
      {test::PYTHON3, "-c",
       "import sys\nsys.stdout.write(''.join('1' if chr(c).isalnum() else '0' "
       "for c in range(0x110000)))"});
  ASSERT_EQ(r.cikis_kodu, 0) << r.hata;
  ASSERT_EQ(r.cikti.size(), 0x110000u);
  int farkli = 0;
  for (char32_t c = 0; c < 0x110000; ++c) {
    UVersionInfo yas;
    u_charAge(static_cast<UChar32>(c), yas);
    if (yas[0] > 14 || (yas[0] == 0 && u_charType(static_cast<UChar32>(c)) == U_UNASSIGNED)) {
      continue;
    }
    if (harf_veya_rakam_mi(c) != (r.cikti[c] == '1') && ++farkli <= 10) {
      ADD_FAILURE() << std::hex << static_cast<unsigned>(c);
    }
  }
  EXPECT_EQ(farkli, 0);
}

// Which texts come back isolated, and how their own isolates are closed inside.
TEST(Yon, OnlyTextsThatCanReorderTheirNeighboursAreIsolated) {
  const std::string FSI = "\u2068", PDI = "\u2069";
  const std::vector<std::pair<std::string, std::string>> durumlar = {
      {"Dava 2026/12", "Dava 2026/12"},
      {"M\u00fcvekkil \u015eirketi \u2014 \u00e7", "M\u00fcvekkil \u015eirketi \u2014 \u00e7"},
      {"", ""},
      {"\u202eDava", FSI + "\u202eDava" + PDI},
      {"\u202bx", FSI + "\u202bx" + PDI},
      {"\u05ea\u05d9\u05e7 7", FSI + "\u05ea\u05d9\u05e7 7" + PDI},
      {"\u0661\u0662", FSI + "\u0661\u0662" + PDI},
      {"\u200fa", FSI + "\u200fa" + PDI},
      // An isolate end of nobody's would end the isolate around the text: dropped.
      {"a\u2069\u202eb", FSI + "a\u202eb" + PDI},
      // An isolate the text leaves open is closed inside.
      {"\u2067x", FSI + "\u2067x" + PDI + PDI},
      {"\u2066x\u2069y", FSI + "\u2066x\u2069y" + PDI},
      {"\xff" "a\u202e", FSI + "\ufffd" "a\u202e" + PDI},
      // Each paragraph isolated on its own, the separator between them.
      {"a\u2029\u202eb", FSI + "a" + PDI + "\u2029" + FSI + "\u202eb" + PDI},
      {"\u2067x\u2029y\u2069", FSI + "\u2067x" + PDI + PDI + "\u2029" + FSI + "y" + PDI},
      {"\u202ex\n", FSI + "\u202ex" + PDI + "\n" + FSI + PDI},
      {"\xff", "\ufffd"},
  };
  for (const auto& [girdi, beklenen] : durumlar) {
    EXPECT_EQ(_hex(yonu_yalit(girdi)), _hex(beklenen)) << _hex(girdi);
  }
}

// The visual order of a left-to-right line in which a hostile name stands before a date, as
// ICU's implementation of the bidirectional algorithm lays it out: the date reads as written.
TEST(Yon, ADateAfterAnIsolatedNameKeepsItsOrder) {
  const auto gorunen = [](const std::string& metin) {
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(metin);
    UErrorCode durum = U_ZERO_ERROR;
    UBiDi* b = ubidi_open();
    ubidi_setPara(b, u.getBuffer(), u.length(), UBIDI_LTR, nullptr, &durum);
    std::vector<UChar> cikti(static_cast<std::size_t>(u.length()) + 16);
    const int32_t n = ubidi_writeReordered(b, cikti.data(), static_cast<int32_t>(cikti.size()),
                                           UBIDI_REMOVE_BIDI_CONTROLS, &durum);
    ubidi_close(b);
    EXPECT_TRUE(U_SUCCESS(durum)) << u_errorName(durum);
    std::string sonuc;
    icu::UnicodeString(cikti.data(), n).toUTF8String(sonuc);
    return sonuc;
  };
  const std::string tarih = "2026-12-04";
  // Without the isolate an override in the name turns the date around.
  EXPECT_EQ(gorunen("\u202eDava\u2028" + tarih), "40-21-6202\u2028avaD");
  // Nor does an override after a paragraph separator in the name, as long as each paragraph
  // is isolated on its own.
  EXPECT_EQ(gorunen("\u2068Dava\u2029\u202ex\u2069 \u00b7 " + tarih), "Dava\u2029" + std::string("40-21-6202 \u00b7 x"));
  for (const std::string ad : {"\u202eDava", "\u202dDava\u202e", "\u202bDava", "a\u2069\u202eb",
                               "\u2067\u202ex", "\u05ea\u05d9\u05e7", "\u062f\u0639\u0648\u0649",
                               "Dava\u2029\u202ex", "\u202eA\u2029\u202eB\u2029C"}) {
    const std::string yalitik = gorunen(yonu_yalit(ad) + "\u2028" + tarih);
    EXPECT_TRUE(yalitik.ends_with("\u2028" + tarih)) << _hex(ad) << " " << yalitik;
    const std::string yanyana = gorunen("Vaka: " + yonu_yalit(ad) + " \u00b7 " + tarih);
    EXPECT_TRUE(yanyana.starts_with("Vaka: ")) << _hex(ad) << " " << yanyana;
    EXPECT_TRUE(yanyana.ends_with(" \u00b7 " + tarih)) << _hex(ad) << " " << yanyana;
  }
}

}  // namespace
}  // namespace kestrova::cekirdek::metin
