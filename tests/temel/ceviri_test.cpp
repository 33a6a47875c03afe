#include "kestrova/ceviri.hpp"

#include "kestrova/cekirdek/manifest.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/zincir.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::ceviri {
namespace {

namespace fs = std::filesystem;
using test::dosya_yaz;
using test::GeciciKlasor;

// Runs `f` and gives the type name of what it raised, or "" when it raised nothing.
template <class F>
std::string _hata_turu(F&& f) {
  try {
    f();
  } catch (const Hata& e) {
    return e.tur_adi();
  }
  return "";
}

// Must stay the first test of this file: it sees the module as the process loaded it.
TEST(Ceviri, BeforeAnyLoadKeysAreTheirOwnTextAndLanguageIsEnglish) {
  EXPECT_EQ(etkin_dil(), "en");
  EXPECT_EQ(D("genel.kapat"), "genel.kapat");
  EXPECT_EQ(D("adet {n}", {{"n", 3}}), "adet 3");
}

TEST(Ceviri, LanguageFolderIsBesideTheExecutableNotTheWorkingFolder) {
  GeciciKlasor baska;
  fs::path eski = fs::current_path();
  fs::current_path(baska.yol());
  std::string d = DILLER();
  fs::current_path(eski);
  EXPECT_EQ(fs::path(d), test::derleme_kok() / "tests" / "kestrova" / "diller");

  diller_dizini_ayarla(baska.yol().string());
  EXPECT_EQ(DILLER(), baska.yol().string());
  diller_dizini_ayarla("");
  EXPECT_EQ(fs::path(DILLER()), test::derleme_kok() / "tests" / "kestrova" / "diller");
}

class CeviriDosyalari : public ::testing::Test {
 protected:
  void SetUp() override { diller_dizini_ayarla(klasor.yol().string()); }
  void TearDown() override { diller_dizini_ayarla(""); }
  void yaz(const std::string& kod, const std::string& icerik) {
    dosya_yaz(klasor / (kod + ".json"), icerik);
  }
  void ornekler() {
    yaz("tr", R"({
      "ikisi": "Türkçe metin",
      "bos_tr": "",
      "null_tr": null,
      "sayi_tr": 5,
      "bos_ikisi": "",
      "yalniz_tr": "yalnız Türkçe",
      "iki_kez": "ilk",
      "iki_kez": "son",
      "yer": "{ad} adlı vaka {{kopya}}"
    })");
    yaz("en", R"({
      "ikisi": "English text",
      "bos_tr": "English for empty",
      "null_tr": "English for null",
      "sayi_tr": "English for number",
      "bos_ikisi": "",
      "yalniz_en": "English only",
      "yer": "case {ad} {{copy}}"
    })");
  }
  GeciciKlasor klasor;
};

TEST_F(CeviriDosyalari, LookupFallsBackFromActiveToEnglishToKey) {
  ornekler();
  yukle("tr");
  EXPECT_EQ(etkin_dil(), "tr");
  struct Durum {
    const char* anahtar;
    const char* beklenen;
  };
  for (const Durum& d : std::vector<Durum>{
           {"ikisi", "Türkçe metin"},
           {"bos_tr", "English for empty"},
           {"null_tr", "English for null"},
           {"sayi_tr", "English for number"},
           {"yalniz_en", "English only"},
           {"yalniz_tr", "yalnız Türkçe"},
           {"bos_ikisi", "bos_ikisi"},
           {"hic.yok", "hic.yok"},
           {"iki_kez", "son"},
           // Without fields the braces stay as they are, doubled ones included.
           {"yer", "{ad} adlı vaka {{kopya}}"},
       })
    EXPECT_EQ(D(d.anahtar), d.beklenen) << d.anahtar;

  EXPECT_EQ(D("yer", {{"ad", "Öztürk"}}), "Öztürk adlı vaka {kopya}");
  EXPECT_EQ(D("yer", {{"ad", "X"}, {"fazla", 1}}), "X adlı vaka {kopya}");
  EXPECT_EQ(D("hic.yok", {{"ad", "X"}}), "hic.yok");

  yukle("en");
  EXPECT_EQ(etkin_dil(), "en");
  EXPECT_EQ(D("ikisi"), "English text");
  EXPECT_EQ(D("yalniz_tr"), "yalniz_tr");
  EXPECT_EQ(D("yer", {{"ad", "X"}}), "case X {copy}");
}

TEST_F(CeviriDosyalari, UnsupportedCodesLoadEnglish) {
  ornekler();
  for (const char* kod : {"TR", "de", "", "tr ", "en-US", "../tr"}) {
    yukle("tr");
    yukle(kod);
    EXPECT_EQ(etkin_dil(), "en") << kod;
    EXPECT_EQ(D("ikisi"), "English text") << kod;
  }
}

TEST_F(CeviriDosyalari, BrokenLanguageFilesMakeLoadFail) {
  struct Durum {
    const char* ad;
    std::string tr;  // "" leaves tr.json missing
    const char* tur;
  };
  const std::string en = R"({"a": "b"})";
  for (const Durum& d : std::vector<Durum>{
           {"missing", "", "DosyaYok"},
           {"byte-order mark", "\xEF\xBB\xBF{\"a\": \"b\"}", "JsonHatasi"},
           {"invalid UTF-8", "{\"a\": \"\xC3\x28\"}", "CozmeHatasi"},
           {"not JSON", "{\"a\": ", "JsonHatasi"},
           {"empty", " ", "JsonHatasi"},
           {"array", "[\"a\"]", "GecersizDeger"},
       }) {
    fs::remove(klasor / "tr.json");
    yaz("en", en);
    if (!d.tr.empty()) yaz("tr", d.tr);
    EXPECT_EQ(_hata_turu([] { yukle("tr"); }), d.tur) << d.ad;
  }
  // A folder in place of the file.
  fs::remove(klasor / "tr.json");
  fs::create_directory(klasor / "tr.json");
  EXPECT_EQ(_hata_turu([] { yukle("tr"); }), "KlasorOlan");
  // Every kind reaches the caller as the general kind it belongs to.
  fs::remove(klasor / "tr.json");
  yaz("tr", "\xEF\xBB\xBF{}");
  EXPECT_THROW(yukle("tr"), GecersizDeger);
  fs::remove(klasor / "en.json");
  EXPECT_THROW(yukle("en"), SistemHatasi);
}

TEST_F(CeviriDosyalari, FailedLoadKeepsWhatItReplacedBefore) {
  yaz("en", R"({"k": "old English", "e": "old fallback"})");
  yukle("en");

  // A new English file, and a Turkish one that fails: the code and the fallback are already
  // new, the active table is still the old one.
  GeciciKlasor yeni;
  diller_dizini_ayarla(yeni.yol().string());
  dosya_yaz(yeni / "en.json", R"({"e": "new fallback"})");
  dosya_yaz(yeni / "tr.json", "\xEF\xBB\xBF{\"k\": \"Türkçe\"}");
  EXPECT_THROW(yukle("tr"), GecersizDeger);
  EXPECT_EQ(etkin_dil(), "tr");
  EXPECT_EQ(D("k"), "old English");
  EXPECT_EQ(D("e"), "old fallback") << "the active table still holds it";
  fs::remove(yeni / "tr.json");
  dosya_yaz(yeni / "tr.json", R"({"k": "Türkçe"})");
  yukle("tr");
  EXPECT_EQ(D("k"), "Türkçe");
  EXPECT_EQ(D("e"), "new fallback");

  // When English fails both tables stay.
  fs::remove(yeni / "en.json");
  EXPECT_THROW(yukle("tr"), DosyaYok);
  EXPECT_EQ(D("k"), "Türkçe");
  EXPECT_EQ(D("e"), "new fallback");
}

// The filling rules are those of python3's str.format with named fields: its results and
// error kinds (KeyError, IndexError, ValueError) serve as the oracle.
TEST(CeviriDoldurma, FillsInOnePassLikePythonFormat) {
  struct Durum {
    std::string metin;
    std::vector<std::pair<std::string, std::string>> alanlar;  // texts only: python's view
  };
  const std::vector<Durum> durumlar = {
      {"{a}", {{"a", "x"}}},
      {"{a} ve {b}", {{"a", "1"}, {"b", "ş"}}},
      {"{a}{a}", {{"a", "tekrar"}}},
      {"{a}", {{"a", "{b}"}, {"b", "B"}}},  // a value is not filled again
      {"{a}", {{"a", "{{"}}},
      {"{{a}}", {{"a", "x"}}},
      {"{{{a}}}", {{"a", "x"}}},
      {"}}{a}{{", {{"a", "x"}}},
      {"düz metin", {{"a", "x"}}},
      {"İ {ad} ğ", {{"ad", "Çağrı"}}},
      {"{eksik}", {{"a", "x"}}},
      {"{a} {eksik}", {{"a", "x"}}},
      {"{}", {{"a", "x"}}},
      {"{0}", {{"a", "x"}}},
      {"{12}", {{"a", "x"}}},
      {"{a", {{"a", "x"}}},
      {"a}", {{"a", "x"}}},
      {"{a}}", {{"a", "x"}}},
      {"{", {{"a", "x"}}},
      {"}", {{"a", "x"}}},
      {"{a{b}}", {{"a", "x"}, {"b", "y"}}},
      {"{eksik} }", {{"a", "x"}}},  // the first fault from the left counts
      {"} {eksik}", {{"a", "x"}}},
  };
  nlohmann::json girdi = nlohmann::json::array();
  for (const auto& d : durumlar) {
    nlohmann::json alan = nlohmann::json::object();
    for (const auto& [ad, deger] : d.alanlar) alan[ad] = deger;
    girdi.push_back({d.metin, alan});
  }
  const char* betik = R"(
import json, sys
out = []
for text, fields in json.loads(sys.stdin.buffer.read().decode("utf-8")):
    try:
        out.append(["", text.format(**fields)])
    except KeyError:
        out.append(["AnahtarHatasi", ""])
    except IndexError:
        out.append(["SiraHatasi", ""])
    except ValueError:
        out.append(["GecersizDeger", ""])
sys.stdout.buffer.write(json.dumps(out, ensure_ascii=False).encode("utf-8"))
)";
  auto r = test::calistir({test::PYTHON3, "-c", betik}, girdi.dump());
  ASSERT_EQ(r.cikis_kodu, 0) << r.hata;
  auto beklenen = nlohmann::json::parse(r.cikti);
  ASSERT_EQ(beklenen.size(), durumlar.size());

  for (std::size_t i = 0; i < durumlar.size(); ++i) {
    const auto& d = durumlar[i];
    // No table holds these keys: each is its own text, filled.
    std::string sonuc;
    std::string tur;
    try {
      switch (d.alanlar.size()) {
        case 1: sonuc = D(d.metin, {{d.alanlar[0].first, d.alanlar[0].second}}); break;
        case 2:
          sonuc = D(d.metin, {{d.alanlar[0].first, d.alanlar[0].second},
                              {d.alanlar[1].first, d.alanlar[1].second}});
          break;
        default: FAIL();
      }
    } catch (const Hata& e) {
      tur = e.tur_adi();
    }
    EXPECT_EQ(tur, beklenen[i][0].get<std::string>()) << d.metin;
    if (tur.empty()) {
      EXPECT_EQ(sonuc, beklenen[i][1].get<std::string>()) << d.metin;
    }
  }
}

TEST(CeviriDoldurma, WholeNumbersAndPlaceholdersBeyondAFieldName) {
  EXPECT_EQ(D("{n}/{m}/{k}", {{"n", 0}, {"m", -42}, {"k", 18446744073709551615ull}}),
            "0/-42/18446744073709551615");
  EXPECT_EQ(D("{n} {s}", {{"n", 7L}, {"s", std::string("metin")}}), "7 metin");
  // Format specs, conversions, attributes and indexes are not part of the language files.
  for (const char* metin : {"{a:>5}", "{a!r}", "{a.b}", "{a[0]}"})
    EXPECT_EQ(_hata_turu([&] { D(metin, {{"a", "x"}}); }), "GecersizDeger") << metin;
  // The kinds belong to the general ones.
  EXPECT_THROW(D("{}", {{"a", "x"}}), AnahtarHatasi);
}

TEST_F(CeviriDosyalari, LookupsOnOtherThreadsSeeWholeTables) {
  yaz("tr", R"({"a": "tr-a", "b": "tr-b"})");
  yaz("en", R"({"a": "en-a", "b": "en-b"})");
  yukle("en");
  std::atomic<bool> dur{false};
  std::atomic<int> yanlis{0};
  std::thread okuyucu([&] {
    while (!dur.load()) {
      std::string a = D("a"), b = D("b");
      if ((a != "tr-a" && a != "en-a") || (b != "tr-b" && b != "en-b")) ++yanlis;
      std::string k = etkin_dil();
      if (k != "tr" && k != "en") ++yanlis;
    }
  });
  for (int i = 0; i < 200; ++i) yukle(i % 2 ? "en" : "tr");
  dur = true;
  okuyucu.join();
  EXPECT_EQ(yanlis.load(), 0);
}

// The shipped language files load, hold the same keys, no empty text, and the same
// placeholders for each key.
TEST_F(CeviriDosyalari, ShippedLanguageFilesMatch) {
  fs::path kaynak = test::kaynak_kok() / "kestrova" / "diller";
  diller_dizini_ayarla(kaynak.string());
  auto alanlar = [](const std::string& s) {
    std::multiset<std::string> a;
    for (std::size_t i = s.find('{'); i != std::string::npos; i = s.find('{', i + 1)) {
      if (i + 1 < s.size() && s[i + 1] == '{') {
        ++i;
        continue;
      }
      a.insert(s.substr(i + 1, s.find('}', i) - i - 1));
    }
    return a;
  };
  auto tr = _oku("tr");
  auto en = _oku("en");
  ASSERT_TRUE(tr.is_object());
  ASSERT_TRUE(en.is_object());
  EXPECT_FALSE(en.empty());
  for (const auto& [tablo, diger] : {std::pair{&tr, &en}, std::pair{&en, &tr}}) {
    for (auto& [k, v] : tablo->items()) {
      ASSERT_TRUE(v.is_string()) << k;
      EXPECT_FALSE(v.get<std::string>().empty()) << k;
      ASSERT_TRUE(diger->contains(k)) << k;
      EXPECT_EQ(alanlar(v.get<std::string>()), alanlar((*diger)[k].get<std::string>())) << k;
    }
  }
  yukle("tr");
  EXPECT_NE(D("main.zaten_calisiyor", {{"urun", "Tessavane"}}).find("Tessavane"), std::string::npos);
}

// Keys that the program puts together at run time, from a prefix and a code of the engine's:
// each code the engine gives has its text in both languages, with exactly the placeholders the
// window fills. A key missing here would show raw (say on the Verify page) while every lookup
// in the window's own tests still agreed with itself.
TEST_F(CeviriDosyalari, KeysBuiltAtRunTimeAreInBothLanguages) {
  namespace manifest = cekirdek::manifest;
  namespace zincir = sistem::zincir;
  // The states of a verified file: a scan that leaves one file as it was, changes one, misses
  // one and finds one more.
  const auto girdi = [](const std::string& yol, char c) {
    return manifest::Girdi{yol, 1, std::string(64, c)};
  };
  const manifest::Manifest m = manifest::olustur(
      {girdi("ayni.txt", 'a'), girdi("degisen.txt", 'b'), girdi("giden.txt", 'c')},
      "2025-03-14T09:26:53+00:00", "Tessavane", "1.0.1");
  const manifest::Bulunan bulunan = {{"ayni.txt", {1, std::string(64, 'a')}},
                                     {"degisen.txt", {1, std::string(64, 'f')}},
                                     {"yeni.txt", {1, std::string(64, 'd')}}};
  std::set<std::string> dosya_durumlari;
  for (const auto& f : manifest::karsilastir(m, bulunan)) dosya_durumlari.insert(f.durum);
  EXPECT_EQ(dosya_durumlari.size(), 4u) << "the fixture no longer makes every state";

  // The chain states: every one that a set of chain error bits maps to, the state of a check
  // that could not be carried out, and the two lines of a stamp that is not valid (not
  // obtained by a capture, broken on verification).
  std::set<std::string> zincir_durumlari = {zincir::durum_adi(0), sistem::paket::DENETLENEMEDI,
                                            "alinamadi", "bozuk"};
  for (int i = 0; i < 32; ++i) zincir_durumlari.insert(zincir::durum_adi(std::uint32_t{1} << i));
  for (std::uint32_t bitler = 0; bitler < 256; ++bitler)
    zincir_durumlari.insert(zincir::durum_adi(bitler | zincir::KISMI_ZINCIR));
  EXPECT_GE(zincir_durumlari.size(), 7u);

  std::map<std::string, std::multiset<std::string>> anahtarlar;  // key -> its placeholders
  for (const auto& d : dosya_durumlari) anahtarlar["dogrula.dosya." + d] = {"yol"};
  for (const auto& d : zincir_durumlari) anahtarlar["damga.durum." + d] = {};

  const fs::path kaynak = test::kaynak_kok() / "kestrova" / "diller";
  diller_dizini_ayarla(kaynak.string());
  for (const char* dil : {"tr", "en"}) {
    SCOPED_TRACE(dil);
    const auto tablo = _oku(dil);
    for (const auto& [anahtar, alanlar] : anahtarlar) {
      if (!tablo.contains(anahtar) || !tablo.at(anahtar).is_string()) {
        ADD_FAILURE() << "no text for " << anahtar;
        continue;
      }
      const std::string metin = tablo.at(anahtar).get<std::string>();
      EXPECT_FALSE(metin.empty()) << anahtar;
      std::multiset<std::string> bulunan_alanlar;
      for (std::size_t i = metin.find('{'); i != std::string::npos; i = metin.find('{', i + 1))
        bulunan_alanlar.insert(metin.substr(i + 1, metin.find('}', i) - i - 1));
      EXPECT_EQ(bulunan_alanlar, alanlar) << anahtar << ": " << metin;
    }
  }
}

}  // namespace
}  // namespace kestrova::ceviri
