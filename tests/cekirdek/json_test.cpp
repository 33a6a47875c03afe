/*
 * Holds the JSON reader and writer to outside references: python3 supplies the expected bytes of
 * the three layouts and of reals, and the library's own strict parser decides which random texts
 * are valid. Tables of hand-written cases then fix what is refused and with which exception, the
 * nesting limit, key order, lone surrogates and the place of a value in its text. Large messages
 * check that memory use stays near one copy and that a message's buffer is reused.
 */
#include "kestrova/cekirdek/json.hpp"

#include "kestrova/hata.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <vector>

namespace kestrova::cekirdek::json {
namespace {

// Two digits for each byte, high half first: 0xC3 gives H[12] and H[3], "c3". A text holding line
// feeds thus still fits on one input line of the script. The loop variable is unsigned because a
// negative char would index before the table.
std::string _hex(std::string_view s) {
  static constexpr char H[] = "0123456789abcdef";
  std::string o;
  for (unsigned char c : s) {
    o.push_back(H[c >> 4]);
    o.push_back(H[c & 15]);
  }
  return o;
}

std::string _hexten(std::string_view h) {
  std::string o;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) {
    o.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  }
  return o;
}

// std::getline gives no extra empty element after a final line feed, so the size equals the number
// of lines printed, which the callers check.
std::vector<std::string> _satirlar(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string satir; std::getline(in, satir);) v.push_back(satir);
  return v;
}

// python3's json module reads every input line (hex of a JSON text) and writes it in the
// three layouts, each as a hex line.
constexpr const char* _ORAKIL = R"(
import sys, json
for line in sys.stdin:
    v = json.loads(bytes.fromhex(line.strip()).decode("utf-8"))
    outs = [json.dumps(v, sort_keys=True, separators=(",", ":"), ensure_ascii=False),
            json.dumps(v, ensure_ascii=False, indent=2).replace("\n", "\r\n"),
            json.dumps(v, ensure_ascii=False, indent=1).replace("\n", "\r\n")]
    for o in outs:
        print(o.encode("utf-8").hex())
)";

TEST(JsonYaz, EqualsPython3OverAllLayouts) {
  // The cases include U+FB01, which sorts before U+1F600 by code point but after it by UTF-16
  // unit. -0 is an integer and comes out as 0, while -0.0 keeps its sign. 12345678901234567890 is
  // above the int64 range but inside uint64.
  const std::vector<std::string> durumlar = {
      R"([1.0, 0.1, 1e15, 1e16, 1e-05, 0.0001, -0.0, 0.0, 123456789012345678, 1e22, 5e-324,
          1.7976931348623157e308, 0.30000000000000004, 100.0, 2.5e-7, 123456.789e3,
          12345678901234567890, -9223372036854775808, 0, -0, -1, 9007199254740993.0])",
      R"({"b": 1, "a": [], "c": {}, "\u00e9": "\u00e7", "\u2028": "\u2029", "\u007f": "/",
          "x\u001fy": "\u0000\b\t\n\f\r\"\\\u0001\u001b", "\uFB01": 1, "\ud83d\ude00": 2,
          "Z": 3, "": null, "aa": true, "a\u0000": false})",
      R"([[], {}, [[]], {"a": {}}, [{}], {"a": [[], {"b": []}]}])",
      R"({"name": "\u0130stanbul \u011f\u00fc\u015f\u00f6\u00e7 \u65e5\u672c\u8a9e \ud83d\ude00",
          "nested": {"list": [1, {"z": null, "y": [true, false]}], "k": "v"}})",
      R"({"a": 1, "b": 2, "a": {"x": 3}})",
      "[]",
      "{}",
      R"("plain / text \u2029 \u0085")",
      "null",
      "true",
      "-12",
      "1e300",
      "[[[[[[[[[[1.5]]]]]]]]]]",
  };
  std::string girdi;
  for (const auto& d : durumlar) girdi += _hex(d) + "\n";
  const auto r = test::calistir({test::PYTHON3, "-c", _ORAKIL}, girdi);
  ASSERT_EQ(r.cikis_kodu, 0) << r.hata;
  const auto satirlar = _satirlar(r.cikti);
  ASSERT_EQ(satirlar.size(), durumlar.size() * 3);
  for (std::size_t i = 0; i < durumlar.size(); ++i) {
    const Deger d = oku(durumlar[i]);
    EXPECT_EQ(yaz(d, Duzen::KANONIK), _hexten(satirlar[3 * i])) << durumlar[i];
    EXPECT_EQ(yaz(d, Duzen::GIRINTI_2), _hexten(satirlar[3 * i + 1])) << durumlar[i];
    EXPECT_EQ(yaz(d, Duzen::GIRINTI_1), _hexten(satirlar[3 * i + 2])) << durumlar[i];
  }
}

TEST(JsonYaz, LayoutsByExample) {
  // The canonical layout sorts the keys, so "a" comes before "b", while the two indented layouts
  // keep the order of the text. Empty containers stay on one line in each layout, and line breaks
  // are CR LF.
  const Deger d = oku(R"({"b": [1, {}], "a": [], "\u00e9": "x/\u001f"})");
  EXPECT_EQ(yaz(d, Duzen::KANONIK), "{\"a\":[],\"b\":[1,{}],\"\xC3\xA9\":\"x/\\u001f\"}");
  EXPECT_EQ(yaz(d, Duzen::GIRINTI_2),
            "{\r\n  \"b\": [\r\n    1,\r\n    {}\r\n  ],\r\n  \"a\": [],\r\n"
            "  \"\xC3\xA9\": \"x/\\u001f\"\r\n}");
  EXPECT_EQ(yaz(d, Duzen::GIRINTI_1),
            "{\r\n \"b\": [\r\n  1,\r\n  {}\r\n ],\r\n \"a\": [],\r\n \"\xC3\xA9\": \"x/\\u001f\"\r\n}");
}

// Reals against python3's repr, over random bit patterns and the edges of fixed notation.
TEST(JsonYaz, RealsEqualPythonRepr) {
  // Python writes 9999999999999998.0 in fixed notation but 1e16 as 1e+16, and 0.0001 but 1e-05, so
  // the list holds values on each side of both switches.
  std::vector<double> degerler = {0.0, -0.0, 1.0, 0.1, 1e15, 1e16, 9999999999999998.0,
                                  1e-4, 1e-5, 0.00012345, 1.5e300, 5e-324, 2.2250738585072014e-308,
                                  std::numeric_limits<double>::max(), 123456789.0, 1e21};
  std::mt19937_64 ureteci(20250307);
  for (int i = 0; i < 3000; ++i) {
    // Raw bits spread the samples over the whole exponent range, which uniform reals would not do.
    // Patterns with all exponent bits set are NaN or infinity, which gercek_yaz refuses, so they
    // are left out.
    const std::uint64_t bitler = ureteci();
    double x;
    std::memcpy(&x, &bitler, sizeof x);
    if (std::isfinite(x)) degerler.push_back(x);
  }
  // Powers from 1e-8 to 1e20 step across both notation switches. nextafter gives the double just
  // below each power, for 1e16 that is 9999999999999998, which must not be rounded up to the
  // power.
  for (int p = -8; p <= 20; ++p) {
    degerler.push_back(std::pow(10.0, p));
    degerler.push_back(-1.25 * std::pow(10.0, p));
    degerler.push_back(std::nextafter(std::pow(10.0, p), 0.0));
  }
  for (int i = 0; i < 500; ++i) {
    degerler.push_back(static_cast<double>(ureteci() % 100000) / 1000.0);
  }
  std::string girdi;
  for (double x : degerler) {
    char t[64];
    // Hex floats carry each double exactly, the sign of zero included, so python gets the same
    // bits and no decimal rounding can hide or cause a difference.
    std::snprintf(t, sizeof t, "%a\n", x);
    girdi += t;
  }
  const auto r = test::calistir(
      {test::PYTHON3, "-c", "import sys\nfor l in sys.stdin: print(repr(float.fromhex(l.strip())))"},
      girdi);
  ASSERT_EQ(r.cikis_kodu, 0) << r.hata;
  const auto satirlar = _satirlar(r.cikti);
  ASSERT_EQ(satirlar.size(), degerler.size());
  for (std::size_t i = 0; i < degerler.size(); ++i) {
    ASSERT_EQ(gercek_yaz(degerler[i]), satirlar[i]) << i;
    // and the text reads back as the same real
    const Deger geri = oku(satirlar[i]);
    ASSERT_TRUE(geri.is_number_float());
    // -0.0 == 0.0 holds, so comparing the values alone would miss a lost sign.
    EXPECT_EQ(std::signbit(geri.get<double>()), std::signbit(degerler[i]));
    EXPECT_EQ(geri.get<double>(), degerler[i]);
  }
}

TEST(JsonYaz, RefusesWhatJsonCannotCarry) {
  EXPECT_THROW(gercek_yaz(std::nan("")), GecersizDeger);
  EXPECT_THROW(gercek_yaz(std::numeric_limits<double>::infinity()), GecersizDeger);
  EXPECT_THROW(yaz(Deger(-std::numeric_limits<double>::infinity()), Duzen::KANONIK), GecersizDeger);
  // a CESU-encoded lone surrogate and a cut sequence cannot be written as UTF-8 text
  EXPECT_THROW(metin_yaz("\xED\xA0\x80"), KodlamaHatasi);
  Deger anahtar = Deger::object();
  // The key ends after two bytes of a three-byte sequence; keys must pass the same UTF-8 check as
  // values.
  anahtar["a\xE2\x82"] = 1;
  EXPECT_THROW(yaz(anahtar, Duzen::GIRINTI_2), KodlamaHatasi);
  EXPECT_EQ(metin_yaz("\"\\/\x7F\xE2\x80\xA8\x01"), "\"\\\"\\\\/\x7F\xE2\x80\xA8\\u0001\"");
}

TEST(JsonOku, RefusesInvalidTexts) {
  struct Durum {
    std::string metin;
    bool kodlama;  // CozmeHatasi rather than JsonHatasi
  };
  // Invalid UTF-8 counts as a decoding error even after a complete value, as in [1] followed by
  // the byte 0xFF. Texts with a NUL are built with an explicit length because the constructor from
  // a char pointer would stop at it. 1e400 is well-formed but exceeds the largest double, about
  // 1.8e308.
  const std::vector<Durum> durumlar = {
      {"\xEF\xBB\xBF{}", false},
      {"\xEF\xBB\xBF[1]", false},
      {"{\"a\": \"\xC3\x28\"}", true},
      {"\"\xED\xA0\x80\"", true},  // an encoded surrogate
      {"\"\xC0\xAF\"", true},      // overlong
      {"[1] \xFF", true},
      {"{} x", false},
      {"1 2", false},
      {"{}{}", false},
      {"[1]]", false},
      {"\"a\x01z\"", false},
      {"\"a\nz\"", false},
      {"{\"a\tb\": 1}", false},
      {std::string("\"a\0z\"", 5), false},
      {"", false},
      {" \r\n\t", false},
      {"[1,]", false},
      {"{'a': 1}", false},
      {"NaN", false},
      {"[Infinity]", false},
      {"01", false},
      {"[1] // note", false},
      {"\"\\ud800\"", false},  // a lone surrogate outside DevTools messages
      {"\"\\x41\"", false},
      {"\"open", false},
      {"1e400", false},
      {"\x0C" "1", false},  // form feed is not JSON white space
      // A NUL byte ends nothing: whatever stands after the value is refused.
      {std::string("{\"a\":1}\0junk", 12), false},
      {std::string("[1]\0", 4), false},
      {std::string("1\0", 2), false},
      {std::string("\"a\" \0", 5), false},
      {std::string("\0{}", 3), false},
      {std::string("{\"a\":\0}", 7), false},
      {std::string("\0", 1), false},
  };
  for (const auto& d : durumlar) {
    try {
      oku(d.metin);
      ADD_FAILURE() << "accepted: " << _hex(d.metin);
    } catch (const CozmeHatasi&) {
      EXPECT_TRUE(d.kodlama) << _hex(d.metin);
    } catch (const JsonHatasi&) {
      EXPECT_FALSE(d.kodlama) << _hex(d.metin);
    }
  }
  // Both are invalid values for whoever catches those.
  EXPECT_THROW(oku("\xEF\xBB\xBF{}"), GecersizDeger);
  EXPECT_THROW(oku("\xFF"), GecersizDeger);
}

TEST(JsonOku, AcceptsSurroundingWhiteSpaceAndKeepsTypes) {
  // A number with a fraction or an exponent is a real, so 1e2 is written 100.0. The "t" member
  // holds an escaped backslash followed by the plain characters u0041, which must not be decoded
  // as the letter A.
  const Deger d = oku(" \r\n\t{\"i\": 1, \"r\": 1.0, \"e\": 1e2, \"n\": -0, \"b\": true, "
                      "\"u\": 18446744073709551615, \"t\": \"\\u00e9\\\\u0041\"} \n");
  EXPECT_TRUE(d["i"].is_number_integer());
  EXPECT_TRUE(d["r"].is_number_float());
  EXPECT_TRUE(d["e"].is_number_float());
  EXPECT_TRUE(d["n"].is_number_integer());
  EXPECT_TRUE(d["b"].is_boolean());
  EXPECT_EQ(d["u"].get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_EQ(d["t"].get<std::string>(), "\xC3\xA9\\u0041");
  EXPECT_NE(d["i"], Deger(true));
  EXPECT_EQ(yaz(d["i"], Duzen::KANONIK), "1");
  EXPECT_EQ(yaz(d["r"], Duzen::KANONIK), "1.0");
  EXPECT_EQ(yaz(d["e"], Duzen::KANONIK), "100.0");
}

TEST(JsonOku, RepeatedKeyKeepsLastValueAtFirstPlace) {
  // The later "a" replaces 1 but keeps the front position. Inside "b" the second x puts [3] where
  // 1 stood, ahead of y.
  const Deger d = oku(R"({"a": 1, "b": {"x": 1, "y": 2, "x": [3]}, "c": 0, "a": "son"})");
  std::vector<std::string> anahtarlar;
  for (const auto& [k, v] : d.items()) anahtarlar.push_back(k);
  EXPECT_EQ(anahtarlar, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(d["a"], "son");
  EXPECT_EQ(yaz(d["b"], Duzen::GIRINTI_1), "{\r\n \"x\": [\r\n  3\r\n ],\r\n \"y\": 2\r\n}");
}

TEST(JsonOku, NestingLimitGivesAnErrorNotACrash) {
  const std::size_t N = 100000;
  EXPECT_THROW(oku(std::string(N, '[') + std::string(N, ']')), JsonHatasi);
  std::string nesneler;
  for (std::size_t i = 0; i < N; ++i) nesneler += "{\"a\":";
  nesneler += "1" + std::string(N, '}');
  EXPECT_THROW(oku(nesneler), JsonHatasi);
  // unclosed: the limit still speaks first
  EXPECT_THROW(cdp_oku(std::string(N, '[')), JsonHatasi);

  // The limit is inclusive: L nested arrays are read and written back, L + 1 are refused.
  const auto L = static_cast<std::size_t>(AZAMI_DERINLIK);
  const Deger sinirda = oku(std::string(L, '[') + std::string(L, ']'));
  EXPECT_EQ(yaz(sinirda, Duzen::KANONIK), std::string(L, '[') + std::string(L, ']'));
  EXPECT_THROW(oku(std::string(L + 1, '[') + std::string(L + 1, ']')), JsonHatasi);
  OkumaAyari dar;
  // With a limit of 2, the first text opens an array and then an object inside it, and closing
  // that object frees its level for the next array. The second text reaches level 3 at the
  // innermost [].
  dar.azami_derinlik = 2;
  EXPECT_NO_THROW(oku("[{\"a\": 1}, []]", dar));
  EXPECT_THROW(oku("[{\"a\": []}]", dar), JsonHatasi);
  // brackets inside texts are no nesting
  const Deger metin = oku("\"" + std::string(N, '[') + "\\\"{\"");
  EXPECT_EQ(metin.get_ref<const std::string&>().size(), N + 2);
}

TEST(JsonOku, DeepValuesBuiltInCodeAreFreedAndRefusedByTheWriter) {
  // Each level wraps the previous value by moving it, so the nested value is never copied. Such a
  // value never passed the reader's limit, so the writer has to apply one itself.
  Deger d = Deger::array();
  for (int i = 0; i < 200000; ++i) {
    Deger dis = Deger::array();
    dis.push_back(std::move(d));
    d = std::move(dis);
  }
  EXPECT_THROW(yaz(d, Duzen::GIRINTI_2), GecersizDeger);
  d = nullptr;  // frees 200,000 levels; nlohmann destroys containers without recursion
  Deger o = Deger::object();
  for (int i = 0; i < 200000; ++i) {
    Deger dis = Deger::object();
    dis["k"] = std::move(o);
    o = std::move(dis);
  }
  EXPECT_THROW(yaz(o, Duzen::KANONIK), GecersizDeger);
}

// Random values in random layouts, and texts cut or spoiled one byte at a time: the reader
// accepts exactly what the library's own strict parser accepts (NUL bytes aside, which that
// parser takes for the end of the text) and reads the same value in the same member order.
std::string _rastgele_deger(std::mt19937_64& u, int derinlik) {
  auto bosluk = [&] {
    static const char* const B[] = {"", "", " ", "\n", "\r\n\t", "  "};
    return std::string(B[u() % 6]);
  };
  static const char* const METINLER[] = {
      "", "a", "\\\"", "\\\\", "\\/", "\\b\\f\\n\\r\\t", "\\u0041", "\\u00e9", "\\u0000",
      "\\ud83d\\ude00", "\\uD800\\uDC00", "\xc3\xa7", "\xe2\x80\xa8", "\xf0\x9f\x98\x80",
      "uzun metin uzun metin uzun", "a\\u005c\\u0022b"};
  static const char* const SAYILAR[] = {"0", "-0", "1", "-1", "0.5", "-0.0", "1e2", "1E+2",
                                        "2.5e-3", "9223372036854775807", "-9223372036854775808",
                                        "18446744073709551615", "18446744073709551616",
                                        "-9223372036854775809", "1e-400", "123456789.123456789",
                                        "5e-324", "1.7976931348623157e308"};
  // At depth 5 only the first four kinds, all scalars, can be drawn, so recursion ends with at
  // most five containers around a value. Up to there two kinds in seven are arrays and one is an
  // object.
  const auto tur = u() % (derinlik > 4 ? 4 : 7);
  switch (tur) {
    case 0: return "\"" + std::string(METINLER[u() % std::size(METINLER)]) + "\"";
    case 1: return SAYILAR[u() % std::size(SAYILAR)];
    case 2: {
      static const char* const S[] = {"true", "false", "null"};
      return S[u() % 3];
    }
    case 3: return "\"" + std::string(METINLER[u() % std::size(METINLER)]) + "x\"";
    case 4:
    case 5: {
      std::string s = "[" + bosluk();
      const auto n = u() % 5;
      for (std::size_t i = 0; i < n; ++i) {
        if (i) s += "," + bosluk();
        s += _rastgele_deger(u, derinlik + 1) + bosluk();
      }
      return s + "]";
    }
    default: {
      // Few keys, so that some repeat.
      static const char* const K[] = {"a", "b", "id", "\\u0061", "\xc3\xa7", "", "body"};
      std::string s = "{" + bosluk();
      const auto n = u() % 6;
      for (std::size_t i = 0; i < n; ++i) {
        if (i) s += "," + bosluk();
        s += "\"" + std::string(K[u() % std::size(K)]) + "\"" + bosluk() + ":" + bosluk() +
             _rastgele_deger(u, derinlik + 1);
      }
      return s + bosluk() + "}";
    }
  }
}

TEST(JsonOku, AcceptsWhatTheLibrarysStrictParserAcceptsAndReadsTheSame) {
  std::mt19937_64 u(20261215);
  // Bytes that change structure, numbers or escapes, plus the two halves of a UTF-8 sequence and
  // one byte that UTF-8 never uses. NUL is not among them, because the two parsers treat it
  // differently.
  static const char BOZUK[] = {'"', '\\', ',', ':', '[', ']', '{', '}', '0', '-', '.', 'e',
                               ' ', '\x01', '\x7f', 'u', 'x', '\xc3', '\xa7', '\xff'};
  int kabul = 0, red = 0;
  for (int i = 0; i < 4000; ++i) {
    std::string t = _rastgele_deger(u, 0);
    // About one text in four stays whole; the others are cut to a random length, lose one byte or
    // gain one. The generator never returns an empty text, so the remainder by t.size() is
    // defined.
    switch (u() % 4) {
      case 0: break;
      case 1: t.resize(u() % (t.size() + 1)); break;
      case 2: t.erase(u() % t.size(), 1); break;
      default: t.insert(t.begin() + static_cast<std::ptrdiff_t>(u() % (t.size() + 1)),
                        BOZUK[u() % std::size(BOZUK)]);
    }
    // With these arguments nlohmann parses without a callback, without exceptions and without
    // allowing comments; a refused text comes back as a discarded value.
    const Deger beklenen = Deger::parse(t, nullptr, false, false);
    std::optional<Deger> okunan;
    try {
      okunan = oku(t);
    } catch (const GecersizDeger&) {
    }
    ASSERT_EQ(okunan.has_value(), !beklenen.is_discarded()) << _hex(t);
    if (!okunan) {
      ++red;
      continue;
    }
    ++kabul;
    // The indented layout keeps member order, so it compares order as well as values; the
    // canonical one sorts the keys.
    EXPECT_EQ(yaz(*okunan, Duzen::GIRINTI_1), yaz(beklenen, Duzen::GIRINTI_1)) << t;
    EXPECT_EQ(yaz(*okunan, Duzen::KANONIK), yaz(beklenen, Duzen::KANONIK)) << t;
  }
  // Lower bounds on both outcomes keep the test from passing when nearly all texts fall on one
  // side.
  EXPECT_GT(kabul, 1000);
  EXPECT_GT(red, 500);
}

TEST(JsonOku, LargeObjectsKeepFirstPlaceAndLastValueOfRepeatedKeys) {
  std::string t = "{";
  // Each key appears three times: k5 gets 5, 105 and 205, so it ends as 200 + 5 in sixth place.
  // With "son" that makes 101 members.
  for (int i = 0; i < 300; ++i) t += "\"k" + std::to_string(i % 100) + "\":" + std::to_string(i) + ",";
  t += "\"son\":true}";
  const Deger d = oku(t);
  ASSERT_EQ(d.size(), 101u);
  std::size_t i = 0;
  for (const auto& [k, v] : d.items()) {
    if (i < 100) {
      EXPECT_EQ(k, "k" + std::to_string(i));
      EXPECT_EQ(v, 200 + static_cast<int>(i));
    } else {
      EXPECT_EQ(k, "son");
    }
    ++i;
  }
}

// Finds the line starting with the field name and returns its number in kB; std::stol skips the
// blanks and stops at the unit. Returns -1 when the field or the file is absent.
long _durum_kb(const char* alan) {
  std::ifstream in("/proc/self/status");
  for (std::string satir; std::getline(in, satir);) {
    if (satir.rfind(alan, 0) == 0) return std::stol(satir.substr(std::strlen(alan)));
  }
  return -1;
}

// A body reply costs one copy of its body, the text that is read: members are never copied
// while the object grows, and a text with escapes is built in room taken once.
TEST(JsonOku, BodyReplyPeaksNearOneCopyOfTheBody) {
  const std::size_t N = std::size_t{64} << 20;
  std::string duz(N, 'A');
  std::string kacisli;
  kacisli.reserve(N + N / 32);
  while (kacisli.size() < N) kacisli += "<p class=\\\"x\\\">line\\n</p>\\u00e7\\t";
  for (const std::string* govde : {&duz, &kacisli}) {
    std::string ileti = "{\"id\":7,\"result\":{\"body\":\"" + *govde + "\",\"base64Encoded\":false}}";
    // On Linux, writing 5 here resets the peak VmHWM to the current resident size; without it the
    // second round would still see the first round's peak. The stream is closed before it is
    // tested so that a failed write shows.
    std::ofstream sifirla("/proc/self/clear_refs");
    sifirla << "5";
    sifirla.close();
    if (!sifirla) GTEST_SKIP() << "the peak memory mark cannot be reset here";
    // Measured with the message already in memory, so the difference covers only what the reader
    // adds.
    const long once = _durum_kb("VmRSS:");
    Deger d = cdp_oku(ileti);
    const long tepe = _durum_kb("VmHWM:");
    ASSERT_GT(once, 0);
    const auto& body = d["result"]["body"].get_ref<const std::string&>();
    EXPECT_LE(body.size(), govde->size());
    // For the plain body of 64 MiB the allowed growth is 1.3 * 64, about 83 MiB; two copies would
    // need 128.
    EXPECT_LT(static_cast<double>(tepe - once) * 1024.0, 1.3 * static_cast<double>(body.size()))
        << "peak " << tepe << " kB from " << once << " kB";
  }
}

TEST(JsonCdpOku, LoneSurrogateEscapesReadAsReplacement) {
  const std::string Y = "\xEF\xBF\xBD";       // U+FFFD
  const std::string GULEN = "\xF0\x9F\x98\x80";  // U+1F600
  struct Durum {
    const char* json;
    std::string beklenen;
  };
  const std::vector<Durum> durumlar = {
      {R"("\ud800")", Y},
      {R"("a\udc00b")", "a" + Y + "b"},
      {R"("\ud83d\ude00")", GULEN},
      {R"("\ud83d\ud83d\ude00")", Y + GULEN},
      {R"("\ude00\ud83d")", Y + Y},
      {R"("\ud800\u0041")", Y + "A"},
      {R"("\ud800\n")", Y + "\n"},
      {R"("\\ud800")", "\\ud800"},           // an escaped backslash, then plain text
      {R"("\\\ud800")", "\\" + Y},           // escaped backslash, then a lone surrogate
      {R"("\\\\ud800\"\ud800")", "\\\\ud800\"" + Y},
      {R"("\uD800\uDC00")", "\xF0\x90\x80\x80"},
      {R"("\uDBFF")", Y},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(cdp_oku(d.json).get<std::string>(), d.beklenen) << d.json;
  }
  // keys, nested values, and the member order of the message
  const Deger m = cdp_oku(R"({"id": 1, "result": {"\udfff": ["x\udbff"], "a": 2}})");
  EXPECT_EQ(yaz(m, Duzen::GIRINTI_1), "{\r\n \"id\": 1,\r\n \"result\": {\r\n  \"" + Y +
                                          "\": [\r\n   \"x" + Y + "\"\r\n  ],\r\n  \"a\": 2\r\n }\r\n}");
  // the rest of the strict rules still hold
  EXPECT_THROW(cdp_oku("\xEF\xBB\xBF{}"), JsonHatasi);
  EXPECT_THROW(cdp_oku("\"\\ud800\" 1"), JsonHatasi);
  // Only escapes are treated leniently; a surrogate encoded as raw bytes is still invalid UTF-8.
  EXPECT_THROW(cdp_oku("\"\xED\xA0\x80\""), CozmeHatasi);
  EXPECT_THROW(oku(R"("\ud83d\ud83d\ude00")"), JsonHatasi);
}

}  // namespace
}  // namespace kestrova::cekirdek::json

namespace kestrova::cekirdek::json {
namespace {

// A message the reader takes over reads as the same value as one it copies from, whatever
// the shape of its large text; the large text of a body reply keeps the message's own buffer.
TEST(JsonCdpOkuDevral, SameValueAsTheCopyingReaderAndTheBodyKeepsTheMessageBuffer) {
  const std::string BUYUK((std::size_t{1} << 20) + 3, 'Q');
  const std::string KACISLI = BUYUK + "\\n\\u00e7";
  struct Durum {
    const char* ad;
    std::string ileti;
    bool yerinde;  // the large text is the message's buffer
  };
  // In these cases the buffer is kept when a large text without escapes is a member's value
  // reached through objects only. A later duplicate key discards the large value, and decoding
  // escapes changes its bytes. With two large texts it is enough that one of them sits in the
  // buffer.
  const std::vector<Durum> durumlar = {
      {"body reply", R"({"id":7,"result":{"body":")" + BUYUK + R"(","base64Encoded":true},"sessionId":"S"})", true},
      {"screenshot reply", R"({"id":8,"result":{"data":")" + BUYUK + R"("}})", true},
      {"key on the way given twice", R"({"id":7,"result":{"body":")" + BUYUK + R"("},"result":{"body":"x"}})", false},
      {"value given twice", R"({"id":7,"result":{"body":")" + BUYUK + R"(","body":"y"}})", false},
      {"inside an array", R"({"id":7,"result":{"l":[")" + BUYUK + R"("]}})", false},
      {"with escapes", R"({"id":7,"result":{"body":")" + KACISLI + R"("}})", false},
      {"a large key", R"({"id":7,"result":{")" + BUYUK + R"(":"v"}})", false},
      {"two large texts", R"({"a":")" + BUYUK + R"(","b":")" + BUYUK + R"(x"})", true},
      {"at the top", "\"" + BUYUK + "\"", false},
      {"small", R"({"id":1,"result":{"body":"QQ=="}})", false},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const Deger beklenen = cdp_oku(d.ileti);
    std::string ileti = d.ileti;
    // Moving a large string hands over its heap block, so the address taken before the call can be
    // compared with the addresses of the texts in the result.
    const char* tampon = ileti.data();
    const Deger okunan = cdp_oku_devral(std::move(ileti));
    EXPECT_EQ(okunan, beklenen);
    bool ayni_tampon = false;
    // A std::function is needed because the lambda calls itself. Iterating an object yields its
    // values only, so a large key is never compared.
    const std::function<void(const Deger&)> ara = [&](const Deger& v) {
      if (v.is_string()) ayni_tampon = ayni_tampon || v.get_ref<const std::string&>().data() == tampon;
      if (v.is_structured())
        for (const auto& e : v) ara(e);
    };
    ara(okunan);
    EXPECT_EQ(ayni_tampon, d.yerinde);
  }
  // The strict rules hold for a message taken over too.
  EXPECT_THROW(cdp_oku_devral(R"({"a":")" + BUYUK + R"("} 1)"), JsonHatasi);
  // The control character, and the cut UTF-8 sequence in the next check, stand at the very end of
  // the large text, so all of it has to be checked.
  EXPECT_THROW(cdp_oku_devral(R"({"a":")" + BUYUK + "\x01\"}"), JsonHatasi);
  EXPECT_THROW(cdp_oku_devral(R"({"a":")" + BUYUK + "\xC3\"}"), CozmeHatasi);
  EXPECT_THROW(cdp_oku_devral("\xEF\xBB\xBF" R"({"a":")" + BUYUK + R"("})"), JsonHatasi);
}

// The place of a member's value in the text: the last of a key given twice (the one the reader
// keeps), keys compared decoded, white space anywhere, the same member name in other objects
// and inside texts passed over; nothing where the way is missing or not an object.
TEST(JsonDegerYeri, FindsTheValueTheReaderKeeps) {
  struct Durum {
    const char* ad;
    std::string metin;
    std::optional<std::string> deger;  // the text at the place found
  };
  const std::vector<Durum> durumlar = {
      {"plain", R"({"a":{"b":"x"}})", R"("x")"},
      {"blanks", " {\r\n \"a\" :\t{ \"b\" : [1, {\"b\": 2}] } } ", "[1, {\"b\": 2}]"},
      {"decoys before", R"({"b":1,"c":{"a":{"b":"no"}},"s":"\"a\":{\"b\":","a":{"x":"}{","b":true}})",
       "true"},
      {"key given twice", R"({"a":{"b":1},"a":{"b":2,"b":"last"}})", R"("last")"},
      {"escaped key", R"({"\u0061":{"\u0062":-1.5e+3}})", "-1.5e+3"},
      {"escaped quote in key", R"({"a\"":{"b":1},"a":{"b":null}})", "null"},
      {"missing member", R"({"a":{"c":1}})", std::nullopt},
      {"empty object", R"({"a":{}})", std::nullopt},
      {"not an object on the way", R"({"a":[{"b":1}]})", std::nullopt},
      {"top level not an object", R"([{"a":{"b":1}}])", std::nullopt},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    ASSERT_NO_THROW(oku(d.metin));
    // The result is a pair of start and length. In the plain case the value starts at offset 10
    // and is 3 bytes long, the quotes included.
    const auto yer = deger_yeri(d.metin, {"a", "b"});
    ASSERT_EQ(yer.has_value(), d.deger.has_value());
    if (!yer) continue;
    const std::string bulunan = d.metin.substr(yer->first, yer->second);
    EXPECT_EQ(bulunan, *d.deger);
    // What the reader keeps is the value found.
    EXPECT_EQ(oku(bulunan), oku(d.metin)["a"]["b"]);
  }
  // A text that breaks off where the value should stand is an error, not an absent member.
  EXPECT_THROW(deger_yeri(R"({"a":{"b":)", {"a", "b"}), JsonHatasi);
}

}  // namespace
}  // namespace kestrova::cekirdek::json
