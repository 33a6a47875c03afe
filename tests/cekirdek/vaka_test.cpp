#include "kestrova/cekirdek/vaka.hpp"

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/cekirdek/metin.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::cekirdek::vaka {
namespace {

TEST(Vaka, FolderNames) {
  const std::string harf100(100, 'x');
  const std::string astral = std::string(79, 'a') + "\U0001F600" + "zzz";
  std::string birlesik;  // 41 times e + combining acute: 82 code points
  for (int i = 0; i < 41; ++i) birlesik += "e\u0301";
  struct Durum {
    std::string ad;
    std::string klasor;
  };
  const std::vector<Durum> durumlar = {
      {"  Acme \t Ltd  ", "Acme Ltd"},
      {"a\u00a0b", "a b"},
      {"a\u0085b", "a b"},
      {"a\u3000b", "a b"},
      {"a\u001fb", "a b"},
      {"a\u2028\u2029\u205f\u1680b", "a b"},
      {"a\u200bb", "a\u200bb"},
      {"a\ufeffb\u180e", "a\ufeffb\u180e"},
      {"a:b/c\\d", "a-b-c-d"},
      {"a<>b", "a--b"},
      {"\"*?|x", "----x"},
      {"a\u0001b\u001bc", "a-b-c"},
      {"a\x7f" "b", "a\x7f" "b"},
      {"- -", "- -"},
      {"-a", "-a"},
      {".hidden", ".hidden"},
      {"\u00c7\u0131kt\u0131 \u015eirketi", "\u00c7\u0131kt\u0131 \u015eirketi"},
      {"x. . ", "x"},
      {"x.", "x"},
      {harf100, std::string(80, 'x')},
      // Code points 79 and 80 are a space and a full stop: both go after the cut.
      {std::string(78, 'y') + " ." + "zzzz", std::string(78, 'y')},
      // The cut counts code points: an astral character counts once, a combining mark alone.
      {astral, std::string(79, 'a') + "\U0001F600"},
      {birlesik, birlesik.substr(0, 40 * 3)},
      // The white space is collapsed before the cut.
      {std::string(10, ' ') + std::string(80, 'w') + "v", std::string(80, 'w')},
      // Reserved device names, in any letter case, get "_" at the very end.
      {"con", "con_"},
      {"CON", "CON_"},
      {"Con.txt", "Con.txt_"},
      {"aux.", "aux_"},
      {"con ", "con_"},
      {"com1", "com1_"},
      {"LPT9.eski", "LPT9.eski_"},
      {"Com1.eski", "Com1.eski_"},
      {"nUl.a.b", "nUl.a.b_"},
      {"prn", "prn_"},
      {"COM10", "COM10"},
      {"COM0", "COM0"},
      {"LPT0", "LPT0"},
      {"CONSOLE", "CONSOLE"},
      {".con", ".con"},
      {"con-1", "con-1"},
      {"c\u00f6n", "c\u00f6n"},
      // After the cut: an 80-code-point name with a reserved stem gives 81.
      {"con." + std::string(90, 'q'), "con." + std::string(76, 'q') + "_"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    std::string k = klasor_adi(d.ad);
    EXPECT_EQ(k, d.klasor);
    std::size_t n = metin::kod_noktasi_sayisi(k);
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, AZAMI_UZUNLUK + 1);
  }
  EXPECT_EQ(metin::kod_noktasi_sayisi(klasor_adi("con." + std::string(90, 'q'))), 81u);
}

TEST(Vaka, FolderNamesFitInOneNameOfTheFileSystem) {
  auto kat = [](const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  };
  const std::string gulen = "\U0001F600";  // four bytes
  struct Durum {
    std::string ad;
    std::string klasor;
  };
  const std::vector<Durum> durumlar = {
      // 80 four-byte characters: 62 of them are 248 bytes, the most below 251.
      {kat(gulen, 80), kat(gulen, 62)},
      {"a" + kat(gulen, 79), "a" + kat(gulen, 62)},
      {"ab" + kat(gulen, 78), "ab" + kat(gulen, 62)},
      {"abcd" + kat(gulen, 76), "abcd" + kat(gulen, 61)},
      // Two- and three-byte letters: 80 of them fit, nothing more is cut.
      {kat("\u011f", 90), kat("\u011f", 80)},
      {kat("\u20ac", 80), kat("\u20ac", 80)},
      // The byte cut can leave a space or full stops at the end: they go as well.
      {kat(gulen, 62) + " " + kat(gulen, 17), kat(gulen, 62)},
      {kat(gulen, 62) + ". " + kat(gulen, 16), kat(gulen, 62)},
      // A reserved stem keeps its "_" inside the limit.
      {"CON." + kat(gulen, 76), "CON." + kat(gulen, 61) + "_"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const std::string k = klasor_adi(d.ad);
    EXPECT_EQ(k, d.klasor);
    EXPECT_LE(k.size(), AZAMI_BAYT - EK_PAYI);
    EXPECT_NO_THROW(metin::utf8_coz(k));
    // With its number the name still fits, cut further only where the number is longer.
    for (unsigned long n : {2ul, 9ul, 10ul, 99ul, 100ul, 123456789ul}) {
      const std::string numarali = numarali_ad(k, n);
      const std::string ek = " (" + std::to_string(n) + ")";
      EXPECT_LE(numarali.size(), AZAMI_BAYT) << n;
      ASSERT_TRUE(numarali.ends_with(ek)) << n;
      const std::string govde = numarali.substr(0, numarali.size() - ek.size());
      EXPECT_NO_THROW(metin::utf8_coz(govde)) << n;
      EXPECT_TRUE(k.starts_with(govde)) << n;
      if (n < 10) {
        EXPECT_EQ(govde, k) << n;
      }
      // Nothing is cut that would have fitted.
      if (govde.size() < k.size()) {
        EXPECT_GT(numarali.size() + 4, AZAMI_BAYT) << n;
      }
    }
  }
  EXPECT_EQ(numarali_ad("Acme", 2), "Acme (2)");
  EXPECT_EQ(numarali_ad("con_", 12), "con_ (12)");
}

TEST(Vaka, NamesLeavingNothingUsableAreRefused) {
  for (std::string ad : {"", "   ", "\t\u3000", ".", "...", "-", "--", "?", "<>", "\u0001", " . . ",
                         "-- ."}) {
    SCOPED_TRACE(ad);
    try {
      klasor_adi(ad);
      ADD_FAILURE() << "accepted";
    } catch (const GecersizDeger& e) {
      const auto* g = dynamic_cast<const GecersizAd*>(&e);
      ASSERT_NE(g, nullptr);
      EXPECT_EQ(g->mesaj(), ad);  // the name exactly as passed in
      EXPECT_EQ(g->tam_ad(), "kestrova.cekirdek.vaka.GecersizAd");
    }
  }
}

TEST(Vaka, CaseFileContent) {
  json::Deger v = veri("  Acme \t Ltd  a:b ", "2025-03-14T09:26:53+00:00");
  EXPECT_EQ(json::yaz(v, json::Duzen::KANONIK),
            R"({"ad":"Acme Ltd a:b","bicim":1,"olusturma":"2025-03-14T09:26:53+00:00"})");
  std::vector<std::string> sira;
  for (auto it = v.begin(); it != v.end(); ++it) sira.push_back(it.key());
  EXPECT_EQ(sira, (std::vector<std::string>{"bicim", "ad", "olusturma"}));
  EXPECT_TRUE(v["bicim"].is_number_integer());
  // The name keeps what the folder name drops or adds: no cut, no suffix, no replacement.
  std::string uzun = "con " + std::string(100, 'z') + " <x>";
  EXPECT_EQ(veri(uzun, "")["ad"], uzun);
  EXPECT_EQ(veri(uzun, "")["olusturma"], "");
}

TEST(Vaka, ReadingACaseFile) {
  struct Durum {
    const char* ham;
    const char* hata;  // "" when read
  };
  const std::vector<Durum> durumlar = {
      {R"({"bicim":1,"ad":"Acme","olusturma":"2025-03-14T09:26:53+00:00"})", ""},
      {R"({"bicim":1.0,"ad":"Acme","olusturma":"t"})", ""},
      {R"({"bicim":1,"ad":"A  b ","olusturma":"","ek":[1]})", ""},
      {R"([1])", "unknown case file format"},
      {R"("bicim")", "unknown case file format"},
      {R"(1)", "unknown case file format"},
      {R"(null)", "unknown case file format"},
      {R"({"ad":"Acme","olusturma":"t"})", "unknown case file format"},
      {R"({"bicim":2,"ad":"Acme","olusturma":"t"})", "unknown case file format"},
      {R"({"bicim":"1","ad":"Acme","olusturma":"t"})", "unknown case file format"},
      {R"({"bicim":true,"ad":"Acme","olusturma":"t"})", "unknown case file format"},
      {R"({"bicim":1.5,"ad":"Acme","olusturma":"t"})", "unknown case file format"},
      {R"({"bicim":2,"olusturma":"t"})", "unknown case file format"},
      {R"({"bicim":1,"ad":"","olusturma":"t"})", "case file fields missing"},
      {R"({"bicim":1,"olusturma":"t"})", "case file fields missing"},
      {R"({"bicim":1,"ad":5,"olusturma":"t"})", "case file fields missing"},
      {R"({"bicim":1,"ad":"Acme"})", "case file fields missing"},
      {R"({"bicim":1,"ad":"Acme","olusturma":null})", "case file fields missing"},
      {R"({"bicim":1,"ad":"Acme","olusturma":5})", "case file fields missing"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ham);
    json::Deger v = json::Deger::parse(d.ham);
    try {
      auto [ad, olusturma] = oku(v);
      EXPECT_STREQ(d.hata, "");
      EXPECT_EQ(ad, v["ad"].get<std::string>());
      EXPECT_EQ(olusturma, v["olusturma"].get<std::string>());
    } catch (const GecersizDeger& e) {
      EXPECT_EQ(e.mesaj(), d.hata);
      EXPECT_EQ(e.tur_adi(), "GecersizDeger");
    }
  }
}

}  // namespace
}  // namespace kestrova::cekirdek::vaka
