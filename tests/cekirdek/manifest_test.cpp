/*
 * Exercises building, writing, reading and comparing manifests. olustur builds one from file
 * entries, kanonik writes it and oku reads the bytes back, while python3's json module supplies
 * the expected canonical bytes independently. One large table pairs texts with the reason for
 * refusal and runs through both oku and the compact Karsilastirma reader, so that the two must
 * agree. The comparison test sets a manifest against a folder scan in several input orders and
 * expects one sorted list of differences each time. Small text builders make valid manifests, of
 * which a case then changes a part.
 */
#include "kestrova/cekirdek/manifest.hpp"

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/kestrova.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kestrova::cekirdek::manifest {
namespace {

using test::calistir;
using test::PYTHON3;

const std::string A64(64, 'a');
const std::string B64 = std::string(63, '0') + "b";

// python3's canonical form of each JSON text, computed independently of our reader and writer.
// Texts are separated by NUL on the way in and by LF on the way out (canonical bytes hold no raw
// line feed).
std::vector<std::string> python_kanonik(const std::vector<std::string>& metinler) {
  // Each text gets its own NUL at the end, so the script's split leaves one empty piece after the
  // last, which [:-1] drops. JSON text cannot hold a raw NUL, so no case is cut in two.
  std::string girdi;
  for (const auto& m : metinler) {
    girdi += m;
    girdi.push_back('\0');
  }
  const char* betik =
      "import json, sys\n"
      "parcalar = sys.stdin.buffer.read().split(b'\\0')[:-1]\n"
      "out = [json.dumps(json.loads(p.decode('utf-8')), sort_keys=True,\n"
      "                  separators=(',', ':'), ensure_ascii=False).encode() for p in parcalar]\n"
      "sys.stdout.buffer.write(b'\\n'.join(out))\n";
  auto s = calistir({PYTHON3, "-c", betik}, girdi);
  // An EXPECT, because googletest's ASSERT macros return without a value and cannot stand in a
  // function that returns one.
  EXPECT_EQ(s.cikis_kodu, 0) << s.hata;
  std::vector<std::string> sonuc;
  std::size_t bas = 0;
  // The output has no line feed after its last text, so the piece without one ends the loop: n
  // texts give n elements, and empty output gives one empty string.
  while (true) {
    std::size_t son = s.cikti.find('\n', bas);
    sonuc.push_back(s.cikti.substr(bas, son == std::string::npos ? std::string::npos : son - bas));
    if (son == std::string::npos) break;
    bas = son + 1;
  }
  return sonuc;
}

// An empty string stands for "accepted". Only ManifestHatasi is turned into text; another
// exception type passes through and fails the test.
std::string sebep(std::string_view ham) {
  try {
    oku(ham);
    return "";
  } catch (const ManifestHatasi& e) {
    return e.mesaj();
  }
}

// The same through the compact reader of a comparison, which must refuse exactly alike.
std::string karsilastirma_sebebi(std::string_view ham) {
  // Construction alone reads and checks the whole text, so no measurement has to be handed in to
  // learn the reason.
  try {
    Karsilastirma k(ham);
    return "";
  } catch (const ManifestHatasi& e) {
    return e.mesaj();
  }
}

// A digest in hexadecimal as its raw bytes; empty stays empty.
std::string ham_ozet(const std::string& hex) {
  // 64 digits become 32 bytes; "0b" gives one byte of value 11. Karsilastirma takes measured
  // digests in this raw form, while the manifest and Olcum hold hex.
  std::string s;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    s.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return s;
}

// A valid manifest text with the given "dosyalar" array text and extra top-level members.
std::string metin(const std::string& dosyalar = "[]", const std::string& ek = "") {
  // The extra text goes in after the last member and so starts with a comma. Because the last of a
  // repeated key counts, it can also override a member: ,"bicim":2 makes the effective value 2,
  // although 1 stands earlier.
  return R"({"algoritma":"sha256","bicim":1,"dosyalar":)" + dosyalar +
         R"(,"meta":{},"olusturma_utc":"2025-03-14T09:26:53+00:00","surum":"1.0.1","urun":"Tessavane")" +
         ek + "}";
}

// Replaces the first occurrence only. If the old text is not found, replace throws
// std::out_of_range, so a case whose pattern no longer matches fails instead of testing the
// unchanged text.
std::string degistir(std::string s, const std::string& eski, const std::string& yeni) {
  return s.replace(s.find(eski), eski.size(), yeni);
}

// The arguments are JSON source and not values, so a path brings its own quotes and a case can
// pass a number, null or true where a text belongs.
std::string girdi(const std::string& yol, const std::string& boyut = "1",
                  const std::string& ozet = "\"" + std::string(64, 'a') + "\"") {
  return R"({"yol":)" + yol + R"(,"boyut":)" + boyut + R"(,"sha256":)" + ozet + "}";
}

TEST(Manifest, CanonicalBytesEqualPythonsAndReadBackUnchanged) {
  // Inputs in other layouts and orders; the canonical bytes must be python3's for each.
  std::vector<std::string> girdiler = {
      // Non-ASCII names, U+2028, U+001F, "/", and keys whose UTF-16 and code-point orders differ
      // (U+FF5E sorts before U+1F600 by code point, after it by UTF-16 unit).
      "{\r\n  \"urun\": \"Tessavane\",\n  \"surum\": \"1.0.1\", \"bicim\": 1,\n"
      "  \"olusturma_utc\": \"2025-03-14T09:26:53+00:00\", \"algoritma\": \"sha256\",\n"
      "  \"meta\": {\"\\ud83d\\ude00\": 1, \"\\uff5e\": 2, \"Z\": null, \"a\": true, \"\\u00e9\": "
      "false, \"yakalama_bicimi\": 1, \"tarayici\": \"Chrome/126.0\"},\n"
      "  \"dosyalar\": [\n"
      "    {\"yol\": \"\\u011eizli \\u015fey/\\u00e7\\u0131kt\\u0131.png\", \"sha256\": \"" +
          A64 + "\", \"boyut\": 12},\n"
                "    {\"sha256\": \"" +
          B64 + "\", \"boyut\": 0, \"yol\": \"a\\u2028b\\u001fc\\\"d/e f\"},\n"
                "    {\"boyut\": 9007199254740993, \"yol\": \"\\u4e2d\\u6587/\\ud83d\\ude00\", "
                "\"sha256\": \"" +
          A64 + "\"}\n  ]\n}",
      // Escapes of every kind in texts, nested containers, empty containers in meta.
      metin("[]", R"(,"ek":{"b":[1,-2,{"y":"\b\f\n\r\t\u0001\u007f\u2029/\\"}],"a":{},"c":[]})"),
      // The meta object as the capture engine writes it, with a null browser text.
      degistir(metin(), R"("meta":{})", R"("meta":{"yakalama_bicimi":1,"tarayici":null})"),
      // Reals inside meta (the system writes none; they must still read back equal).
      degistir(metin(), R"("meta":{})", R"("meta":{"r":[1.0,0.1,1e+16,1e-05,-2.5,123.456]})"),
  };
  auto beklenen = python_kanonik(girdiler);
  ASSERT_EQ(beklenen.size(), girdiler.size());
  for (std::size_t i = 0; i < girdiler.size(); ++i) {
    SCOPED_TRACE(i);
    std::string bayt = kanonik(oku(girdiler[i]));
    EXPECT_EQ(bayt, beklenen[i]);
    // Canonical bytes must be a fixed point: reading and writing them again changes nothing.
    EXPECT_EQ(kanonik(oku(bayt)), bayt);
  }
  // The first case spelled out: raw U+2028, the short U+001F escape, the solidus as itself.
  std::string ilk = kanonik(oku(girdiler[0]));
  EXPECT_NE(ilk.find("a\u2028b\\u001fc\\\"d/e f"), std::string::npos) << ilk;
  std::size_t meta = ilk.find("\"meta\":");
  // The search starts at the meta object. U+1F600 begins with the UTF-16 unit 0xD83D, which is
  // below 0xFF5E, so an order by UTF-16 unit would put it first; by code point it comes second.
  EXPECT_LT(ilk.find("\uff5e", meta), ilk.find("\U0001F600", meta));
  // rfind with position 0 can only match at the start, so this is a prefix test. The entry of size
  // 12 is still first although its path would sort last but one: the writer sorts keys, not
  // entries.
  EXPECT_EQ(ilk.rfind(R"({"algoritma":"sha256","bicim":1,"dosyalar":[{"boyut":12,"sha256":")", 0), 0u);
  EXPECT_NE(ilk.back(), '\n');
}

TEST(Manifest, BuiltManifestIsWhatItsOwnBytesReadBackAs) {
  json::Deger meta = json::Deger::object();
  meta["yakalama_bicimi"] = 1;
  meta["tarayici"] = "HeadlessChrome/126.0.6478.126";
  std::vector<Girdi> dosyalar = {
      {"yakalama.json", 300, A64},
      {"ekran.png", 12345, B64},
      {"Ekran/\u00c7\u0131kt\u0131.png", 1, A64},
      {"ag.json", 0, A64},
      {"Z.txt", 7, B64},
  };
  Manifest m = olustur(dosyalar, "2025-03-14T09:26:53+00:00", URUN_ADI, SURUM, meta);
  std::string bayt = kanonik(m);
  EXPECT_EQ(oku(bayt), m);
  EXPECT_EQ(python_kanonik({bayt}).at(0), bayt);

  std::vector<std::string> yollar;
  for (const auto& g : m["dosyalar"]) yollar.push_back(g["yol"]);
  // olustur sorts the entries by path in byte order, so the names starting with E (0x45) and Z
  // (0x5A) come before the lower-case ones.
  EXPECT_EQ(yollar, (std::vector<std::string>{"Ekran/\u00c7\u0131kt\u0131.png", "Z.txt", "ag.json",
                                              "ekran.png", "yakalama.json"}));
  EXPECT_EQ(bayt.rfind(R"({"algoritma":"sha256","bicim":1,"dosyalar":[{"boyut":1,"sha256":")", 0),
            0u);
  EXPECT_NE(bayt.find(R"("meta":{"tarayici":"HeadlessChrome/126.0.6478.126","yakalama_bicimi":1},)"
                      R"("olusturma_utc":"2025-03-14T09:26:53+00:00","surum":"1.0.1","urun":"Tessavane"})"),
            std::string::npos)
      << bayt;

  // Without meta, with null and with an empty one: an empty meta object.
  for (const auto& bos : {std::optional<json::Deger>{}, std::optional<json::Deger>{nullptr},
                          std::optional<json::Deger>{json::Deger::object()}}) {
    // An optional without a value, one holding a JSON null and one holding an empty object all
    // give "meta":{}, which the reader requires to be an object.
    EXPECT_EQ(kanonik(olustur({}, "t", "u", "s", bos)),
              R"({"algoritma":"sha256","bicim":1,"dosyalar":[],"meta":{},"olusturma_utc":"t","surum":"s","urun":"u"})");
  }
}

TEST(Manifest, BuildingRefusesWhatTheReaderWould) {
  struct Durum {
    std::vector<Girdi> dosyalar;
    const char* sebep;
  };
  // olustur gives its reasons in the same words as the reader. The digest in the third case fails
  // by its upper-case first letter. The entry after it has both a bad size and an empty digest,
  // and the size is reported because it is checked first.
  const std::vector<Durum> durumlar = {
      {{{"Rapor.txt", 1, A64}, {"rapor.TXT", 1, A64}}, "duplicate path"},
      // The path rules end the building before any later item is looked at.
      {{{"a/../b", 1, A64}, {"e\u0301", 1, A64}}, "path leaves the folder"},
      {{{"a", 1, A64}, {"b", 1, "A" + std::string(63, 'a')}}, "bad digest"},
      {{{"a", -1, ""}}, "bad size"},
      {{{"\\a", 1, A64}}, "path not relative"},
      // A name that is not UTF-8 is no text: refused, never written mangled.
      {{{"bad\xff" "name", 1, A64}}, "path not a normalised string"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.sebep);
    try {
      olustur(d.dosyalar, "t", "u", "s");
      ADD_FAILURE() << "built";
    } catch (const ManifestHatasi& e) {
      EXPECT_EQ(e.mesaj(), d.sebep);
      EXPECT_EQ(e.tam_ad(), "kestrova.cekirdek.manifest.ManifestHatasi");
    }
  }
  // Texts outside the entries that UTF-8 cannot carry fail the writing, not the checks.
  EXPECT_THROW(olustur({}, "t\xc3", "u", "s"), KodlamaHatasi);
  // The key ends in an encoded surrogate, so this checks that keys inside meta must be valid UTF-8
  // too.
  json::Deger meta = {{"k\xed\xa0\x80", 1}};
  EXPECT_THROW(olustur({}, "t", "u", "s", meta), KodlamaHatasi);
}

TEST(Manifest, FileNamesThatAreNotUtf8AreRefusedAsPaths) {
  EXPECT_EQ(yol_metni(std::filesystem::path("alt") / "\xc3\x87" "ikti.png"), "alt/\xc3\x87ikti.png");
  try {
    // A file name may hold arbitrary bytes on Linux, and 0xFF occurs in no UTF-8 text.
    yol_metni(std::filesystem::path("alt") / "a\xff.png");
    FAIL();
  } catch (const GecersizDeger& e) {
    EXPECT_EQ(e.mesaj(), "file name not valid UTF-8");
  }
}

// The cases fix a strict order of checks: JSON syntax, then format, then the top-level fields,
// then the entries one after another. Within an entry it is shape, path, duplicate, size, digest,
// and the first entry that fails decides. Rows with "before" in their name break more than one
// rule and expect the reason that comes first.
TEST(Manifest, ReaderReasonsAndTheirPrecedence) {
  // A minimal valid entry. Cases that add a member cut its closing brace with substr and append
  // their own text, such as ,"x":1}.
  const std::string ok = girdi("\"a\"");
  struct Durum {
    std::string ad;
    std::string ham;
    std::string sebep;  // "" when accepted
  };
  // Paths count as duplicates after full case folding, which can change their length: the sharp s
  // folds to ss, so both spellings of that row become "strasse". A size must be an integer from 0
  // to 2^64 - 1; 5.0 and 5e0 are reals and refused, and 18446744073709551616 no longer fits. The
  // format number is less strict, and 1.0 passes as 1. When dosyalar is given twice, a bad entry
  // in the first list has no effect.
  const std::vector<Durum> durumlar = {
      {"valid", metin("[" + ok + "]"), ""},
      {"empty list", metin(), ""},
      {"indented, unsorted", "{\n \"urun\": \"u\", \"surum\": \"s\", \"olusturma_utc\": \"\",\r\n"
                             " \"meta\": {}, \"dosyalar\": [], \"bicim\": 1, \"algoritma\": \"sha256\"}\n",
       ""},
      // not JSON
      {"empty bytes", "", "not JSON"},
      {"byte order mark", "\xef\xbb\xbf" + metin(), "not JSON"},
      {"invalid UTF-8", metin("[" + girdi("\"a\xff\"") + "]"), "not JSON"},
      {"truncated UTF-8", metin("[" + girdi("\"a\xc3\"") + "]"), "not JSON"},
      {"overlong form", metin("[" + girdi("\"\xc0\xaf\"") + "]"), "not JSON"},
      {"encoded surrogate", metin("[" + girdi("\"\xed\xa0\x80\"") + "]"), "not JSON"},
      {"text after the value", metin() + " x", "not JSON"},
      {"second value", metin() + "{}", "not JSON"},
      {"bytes after a NUL", metin() + std::string("\0junk", 5), "not JSON"},
      {"NUL alone after the value", metin() + std::string(1, '\0'), "not JSON"},
      {"raw control character", metin("[" + girdi("\"a\x01\"") + "]"), "not JSON"},
      {"nested too deep", metin("[]", ",\"x\":" + std::string(100000, '[') + std::string(100000, ']')),
       "not JSON"},
      // unknown format
      {"array", "[" + metin() + "]", "unknown format"},
      {"bicim 2", metin("[]", ",\"bicim\":2"), "unknown format"},
      {"bicim true", metin("[]", ",\"bicim\":true"), "unknown format"},
      {"bicim text", metin("[]", ",\"bicim\":\"1\""), "unknown format"},
      {"bicim absent", R"({"algoritma":"sha256","dosyalar":[],"meta":{},"olusturma_utc":"","surum":"","urun":""})",
       "unknown format"},
      {"algoritma upper case", metin("[]", ",\"algoritma\":\"SHA256\""), "unknown format"},
      {"algoritma absent", R"({"bicim":1,"dosyalar":[],"meta":{},"olusturma_utc":"","surum":"","urun":""})",
       "unknown format"},
      {"bicim real 1.0", metin("[]", ",\"bicim\":1.0"), ""},
      {"last of a repeated key counts", "{\"bicim\":2," + metin().substr(1), ""},
      // fields missing
      {"meta absent", R"({"algoritma":"sha256","bicim":1,"dosyalar":[],"olusturma_utc":"","surum":"","urun":""})",
       "fields missing"},
      {"meta null", metin("[]", ",\"meta\":null"), "fields missing"},
      {"meta array", metin("[]", ",\"meta\":[]"), "fields missing"},
      {"dosyalar object", metin("{}"), "fields missing"},
      {"urun number", metin("[]", ",\"urun\":5"), "fields missing"},
      {"surum null", metin("[]", ",\"surum\":null"), "fields missing"},
      {"olusturma_utc absent", R"({"algoritma":"sha256","bicim":1,"dosyalar":[],"meta":{},"surum":"","urun":""})",
       "fields missing"},
      {"format before fields", metin("[]", ",\"meta\":null,\"algoritma\":\"md5\""), "unknown format"},
      {"fields before entries", metin("[[]]", ",\"urun\":1"), "fields missing"},
      // file entries
      {"array entry", metin("[[\"a\",1,\"" + A64 + "\"]]"), "bad file entry"},
      {"fourth key", metin("[" + ok.substr(0, ok.size() - 1) + ",\"x\":1}]"), "bad file entry"},
      {"key missing", metin("[{\"yol\":\"a\",\"boyut\":1}]"), "bad file entry"},
      {"entry before size", metin("[" + ok.substr(0, ok.size() - 1) + ",\"boyut\":-1,\"x\":1}]"),
       "bad file entry"},
      {"repeated key in an entry", metin("[" + ok.substr(0, ok.size() - 1) + ",\"boyut\":2}]"), ""},
      // paths
      {"path number", metin("[" + girdi("1") + "]"), "path not a normalised string"},
      {"path empty", metin("[" + girdi("\"\"") + "]"), "path not a normalised string"},
      {"path not NFC", metin("[" + girdi("\"e\\u0301\"") + "]"), "path not a normalised string"},
      {"backslash", metin("[" + girdi("\"a\\\\b\"") + "]"), "path not relative"},
      {"leading slash", metin("[" + girdi("\"/a\"") + "]"), "path not relative"},
      {"drive letter", metin("[" + girdi("\"C:/a\"") + "]"), "path not relative"},
      {"NUL", metin("[" + girdi("\"a\\u0000b\"") + "]"), "path not relative"},
      {"trailing slash", metin("[" + girdi("\"a/\"") + "]"), "path leaves the folder"},
      {"double slash", metin("[" + girdi("\"a//b\"") + "]"), "path leaves the folder"},
      {"dot piece", metin("[" + girdi("\"a/./b\"") + "]"), "path leaves the folder"},
      {"dot-dot piece", metin("[" + girdi("\"../a\"") + "]"), "path leaves the folder"},
      {"dot-dot at the end", metin("[" + girdi("\"a/..\"") + "]"), "path leaves the folder"},
      {"three dots, spaces, control, reserved", metin("[" + girdi("\".../a b/c\\u0001d/CON|*.txt\"") + "]"),
       ""},
      {"not relative before leaving", metin("[" + girdi("\"/../a\"") + "]"), "path not relative"},
      // duplicates through full case folding
      {"letter case", metin("[" + ok + "," + girdi("\"A\"") + "]"), "duplicate path"},
      {"sharp s and SS", metin("[" + girdi("\"stra\\u00dfe\"") + "," + girdi("\"STRASSE\"") + "]"),
       "duplicate path"},
      {"ligature fi and FI", metin("[" + girdi("\"\\ufb01\"") + "," + girdi("\"FI\"") + "]"),
       "duplicate path"},
      {"final sigma", metin("[" + girdi("\"\\u03c3\"") + "," + girdi("\"\\u03c2\"") + "]"),
       "duplicate path"},
      {"capital I with dot", metin("[" + girdi("\"\\u0130\"") + "," + girdi("\"i\\u0307\"") + "]"),
       "duplicate path"},
      {"dotless i and I differ", metin("[" + girdi("\"\\u0131\"") + "," + girdi("\"I\"") + "]"), ""},
      {"dotted i and I", metin("[" + girdi("\"i\"") + "," + girdi("\"I\"") + "]"), "duplicate path"},
      // The Kelvin sign folds to k, but NFC already turns it into K: refused as a path first.
      {"Kelvin sign", metin("[" + girdi("\"k\"") + "," + girdi("\"\\u212a\"") + "]"),
       "path not a normalised string"},
      {"same path twice", metin("[" + ok + "," + ok + "]"), "duplicate path"},
      {"duplicate before size", metin("[" + ok + "," + girdi("\"A\"", "-1") + "]"), "duplicate path"},
      // sizes
      {"size -1", metin("[" + girdi("\"a\"", "-1") + "]"), "bad size"},
      {"size true", metin("[" + girdi("\"a\"", "true") + "]"), "bad size"},
      {"size 5.0", metin("[" + girdi("\"a\"", "5.0") + "]"), "bad size"},
      {"size 5e0", metin("[" + girdi("\"a\"", "5e0") + "]"), "bad size"},
      {"size text", metin("[" + girdi("\"a\"", "\"5\"") + "]"), "bad size"},
      {"size null", metin("[" + girdi("\"a\"", "null") + "]"), "bad size"},
      {"size 0", metin("[" + girdi("\"a\"", "0") + "]"), ""},
      {"size 2^64-1", metin("[" + girdi("\"a\"", "18446744073709551615") + "]"), ""},
      {"size beyond 64 bits", metin("[" + girdi("\"a\"", "18446744073709551616") + "]"), "bad size"},
      {"path before size", metin("[" + girdi("\"../a\"", "-1") + "]"), "path leaves the folder"},
      {"size before digest", metin("[" + girdi("\"a\"", "-1", "\"x\"") + "]"), "bad size"},
      // digests
      {"digest upper case", metin("[" + girdi("\"a\"", "1", "\"" + std::string(64, 'A') + "\"") + "]"),
       "bad digest"},
      {"digest 63", metin("[" + girdi("\"a\"", "1", "\"" + std::string(63, 'a') + "\"") + "]"),
       "bad digest"},
      {"digest 65", metin("[" + girdi("\"a\"", "1", "\"" + std::string(65, 'a') + "\"") + "]"),
       "bad digest"},
      {"digest number", metin("[" + girdi("\"a\"", "1", "1") + "]"), "bad digest"},
      {"digest g", metin("[" + girdi("\"a\"", "1", "\"" + std::string(63, 'a') + "g\"") + "]"),
       "bad digest"},
      // The first failing entry decides.
      {"first entry wins", metin("[" + girdi("\"a\"", "1", "\"x\"") + "," + girdi("\"/b\"") + "]"),
       "bad digest"},
      {"duplicate before a later bad entry",
       metin("[" + ok + "," + girdi("\"A\"") + "," + girdi("\"/b\"") + "]"), "duplicate path"},
      {"folded duplicate before a later bad size",
       metin("[" + girdi("\"stra\\u00dfe\"") + "," + girdi("\"STRASSE\"") + "," +
             girdi("\"c\"", "-1") + "]"),
       "duplicate path"},
      {"bad entry before a later duplicate",
       metin("[" + ok + "," + girdi("\"b\"", "1", "\"x\"") + "," + girdi("\"A\"") + "]"),
       "bad digest"},
      // A list given twice: the last one counts, whatever the first held.
      {"bad list, then a good one", metin("[" + girdi("\"/a\"") + "]", ",\"dosyalar\":[" + ok + "]"),
       ""},
      {"good list, then a bad one",
       metin("[" + ok + "]", ",\"dosyalar\":[" + girdi("\"b\"", "-1") + "]"), "bad size"},
      {"good list, then no list", metin("[" + ok + "]", ",\"dosyalar\":1"), "fields missing"},
      {"no list, then a good one", metin("1", ",\"dosyalar\":[" + ok + "]"), ""},
      {"duplicate only across the two lists", metin("[" + ok + "]", ",\"dosyalar\":[" + girdi("\"A\"") + "]"),
       ""},
      {"a list named so elsewhere is kept",
       degistir(metin("[" + ok + "]"), "\"meta\":{}", "\"meta\":{\"dosyalar\":[1]}"), ""},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(sebep(d.ham), d.sebep) << d.ad;
    EXPECT_EQ(karsilastirma_sebebi(d.ham), d.sebep) << d.ad;
  }
}

TEST(Manifest, NotJsonCarriesItsCause) {
  // Gives the type name of the exception nested in the refusal. rethrow_if_nested returns quietly
  // when there is none, so "none" marks a refusal without a cause and "read" an accepted text.
  auto neden = [](std::string_view ham) -> std::string {
    try {
      oku(ham);
    } catch (const ManifestHatasi& e) {
      try {
        std::rethrow_if_nested(e);
      } catch (const Hata& ic) {
        return ic.tur_adi();
      }
      return "none";
    }
    return "read";
  };
  // The byte 0xFF is an encoding error, the lone brace a syntax error; both arrive as
  // ManifestHatasi, and the nested exception tells them apart.
  EXPECT_EQ(neden("{\"a\":\"\xff\"}"), "CozmeHatasi");
  EXPECT_EQ(neden("{"), "JsonHatasi");
}

TEST(Manifest, ReaderKeepsEveryMember) {
  // The builder already writes an empty meta, so the one given here is a repeat and replaces it.
  // The unknown member ek is not refused and must survive reading.
  Manifest m = oku(metin("[" + girdi("\"b\"") + "," + girdi("\"a\"", "2") + "]",
                         R"(,"ek":{"x":[1,2.5]},"meta":{"y":{"z":null},"tarayici":"T"})"));
  EXPECT_EQ(m["ek"], json::Deger::parse(R"({"x":[1,2.5]})"));
  EXPECT_EQ(m["meta"]["y"], json::Deger::parse(R"({"z":null})"));
  EXPECT_EQ(m["meta"]["tarayici"], "T");
  // Entries stay in the order of the bytes.
  EXPECT_EQ(m["dosyalar"][0]["yol"], "b");
  EXPECT_EQ(m["dosyalar"][1]["boyut"], 2);
  EXPECT_TRUE(m["bicim"].is_number_integer());
}

TEST(Manifest, PathRulesGiveThePathBack) {
  // yol_dogrula returns the path unchanged when it is accepted. Spaces, DEL and a piece of three
  // dots are allowed; only one or two dots as a whole piece are refused.
  for (const char* yol : {"a", "...", "a b/c d", "\u00c7/\U0001F600", "a\x7f", "x/y/z/w.tsr"})
    EXPECT_EQ(yol_dogrula(yol), yol);
  EXPECT_THROW(yol_dogrula("a/"), ManifestHatasi);
  // The explicit length keeps the NUL in the string; without it the path would be the valid "a".
  EXPECT_THROW(yol_dogrula(std::string("a\0b", 3)), ManifestHatasi);
}

TEST(Manifest, FilesAddedAfterTheManifest) {
  struct Durum {
    const char* yol;
    bool sonradan;
  };
  // The accepted names are manifest.json, names ending in .tsr and the rapor names ending in .pdf.
  // Letter case counts, and a name inside a folder does not qualify even if its last part matches,
  // as alt/rapor.pdf shows.
  for (Durum d : {Durum{"manifest.json", true}, {"damga-digicert.tsr", true}, {".tsr", true},
                  {"rapor.pdf", true}, {"rapor-2.pdf", true}, {"rapor.pdf.pdf", true},
                  {"Manifest.json", false}, {"damga.TSR", false}, {"Rapor.pdf", false},
                  {"rapor.PDF", false}, {"alt/manifest.json", false}, {"alt/damga.tsr", false},
                  {"alt/rapor.pdf", false}, {"manifest.json.bak", false}, {"ekran.png", false},
                  {"rapor", false}, {"xrapor.pdf", false}})
    EXPECT_EQ(sonradan_eklenen(d.yol), d.sonradan) << d.yol;
}

TEST(Manifest, ComparisonStatesAndOrder) {
  // The entries cover the outcomes one by one: same size and digest, only the size different, only
  // the digest different, absent, present under another letter case, and replaced by a link.
  Manifest m = olustur(
      {
          {"ayni.txt", 3, A64},
          {"boyut.txt", 3, A64},
          {"ozet.txt", 3, A64},
          {"eksik.txt", 3, A64},
          {"Buyuk.txt", 3, A64},
          {"link", 3, A64},
          {"alt/i\u00e7.txt", 0, B64},
      },
      "t", "u", "s");
  // Each path maps to its size and digest. A link has size -1 and no digest, so it can match no
  // manifest entry.
  Bulunan bulunan = {
      {"ayni.txt", {3, A64}},
      {"boyut.txt", {4, A64}},
      {"ozet.txt", {3, B64}},
      {"buyuk.txt", {3, A64}},  // renamed in letter case only
      {"link", {-1, ""}},
      {"alt/i\u00e7.txt", {0, B64}},
      {"fazla.txt", {1, A64}},
      {"baglanti", {-1, ""}},
      {"Z", {1, A64}},
  };
  // Seven manifest entries plus four paths found only in the scan make eleven rows, sorted by
  // bytes with upper case first. The comparison does not fold case, unlike the duplicate check:
  // Buyuk.txt is missing and buyuk.txt is extra.
  std::vector<Fark> beklenen = {
      {"Buyuk.txt", "eksik"}, {"Z", "fazla"},          {"alt/i\u00e7.txt", "ayni"},
      {"ayni.txt", "ayni"},   {"baglanti", "fazla"},   {"boyut.txt", "degismis"},
      {"buyuk.txt", "fazla"}, {"eksik.txt", "eksik"},  {"fazla.txt", "fazla"},
      {"link", "degismis"},   {"ozet.txt", "degismis"},
  };
  auto farklar = karsilastir(m, bulunan);
  EXPECT_EQ(farklar, beklenen);
  EXPECT_FALSE(butun_mu(farklar));

  // The same in every other order: the manifest's entries as read from bytes in reverse order,
  // the scan as a flat list in reverse order and rotated.
  Manifest ters = m;
  // The reference points into ters, so the reversal changes the manifest itself. Writing and
  // reading it again shows that oku accepts entries in any order.
  auto& ogeler = ters["dosyalar"].get_ref<json::Deger::array_t&>();
  std::reverse(ogeler.begin(), ogeler.end());
  ters = oku(kanonik(ters));
  std::vector<Olcum> duz;
  for (const auto& [yol, o] : bulunan) duz.push_back({yol, o.first, o.second});
  std::reverse(duz.begin(), duz.end());
  EXPECT_EQ(karsilastir(ters, bulunan), beklenen);
  EXPECT_EQ(olcumlerle_karsilastir(ters, duz), beklenen);
  // The list is now neither sorted nor reversed, so an implementation that relies on either order
  // would fail.
  std::rotate(duz.begin(), duz.begin() + 3, duz.end());
  EXPECT_EQ(olcumlerle_karsilastir(m, duz), beklenen);
  // The compact comparison over the stored bytes, the scan handed in path by path, gives the
  // same, with the entries in either order.
  for (const std::string& ham : {kanonik(m), kanonik(ters)}) {
    Karsilastirma k(ham);
    EXPECT_EQ(k.girdi_sayisi(), 7u);
    // Measurements go in one at a time and farklar is asked for last, since an entry not measured
    // by then yields a difference, as the block below shows.
    for (const Olcum& o : duz) k.olcum(o.yol, o.boyut, ham_ozet(o.sha256));
    EXPECT_EQ(k.farklar(), beklenen);
  }
  {
    Karsilastirma bos(kanonik(m));
    EXPECT_EQ(bos.farklar().size(), 7u);
    Karsilastirma buyuk(metin("[" + girdi("\"a\"", "18446744073709551615") + "]"));
    // The digest is right, so the size alone must decide. -1 converted to a uint64 is
    // 18446744073709551615, exactly the stored size, so comparing after a plain conversion would
    // report a match.
    buyuk.olcum("a", -1, ham_ozet(A64));
    EXPECT_EQ(buyuk.farklar(), (std::vector<Fark>{{"a", "degismis"}}));
  }
  EXPECT_EQ(olcumlerle_karsilastir(m, {}).size(), 7u);

  // butun_mu asks that no row have a state other than "ayni": the empty list passes, while a
  // single extra or missing file is enough to fail.
  EXPECT_TRUE(butun_mu({}));
  EXPECT_TRUE(butun_mu({{"a", "ayni"}, {"b", "ayni"}}));
  EXPECT_FALSE(butun_mu({{"a", "ayni"}, {"b", "fazla"}}));
  EXPECT_FALSE(butun_mu({{"a", "eksik"}}));

  // A read manifest with a size beyond int64 never matches, nor does a link's -1 against it.
  Manifest buyuk = oku(metin("[" + girdi("\"a\"", "18446744073709551615") + "]"));
  EXPECT_EQ(karsilastir(buyuk, {{"a", {-1, A64}}}), (std::vector<Fark>{{"a", "degismis"}}));
  EXPECT_EQ(karsilastir(oku(metin()), {}), std::vector<Fark>{});
}

}  // namespace
}  // namespace kestrova::cekirdek::manifest
