#include "kestrova/cekirdek/toplu.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kestrova::cekirdek::toplu {

// Failure messages show the whole list (found by argument-dependent lookup).
void PrintTo(const Liste& l, std::ostream* os) {
  *os << "adresler=[";
  for (const auto& a : l.adresler) *os << '"' << a << "\" ";
  *os << "] gecersiz=[";
  for (const auto& [n, m] : l.gecersiz) *os << n << ":\"" << m << "\" ";
  *os << "] tekrar=" << l.tekrar << " fazla=" << l.fazla;
}

namespace {

using Gecersiz = std::vector<std::pair<std::size_t, std::string>>;

struct Durum {
  const char* ad;
  std::string metin;
  Liste beklenen;
};

TEST(Toplu, ParsesLines) {
  const std::vector<Durum> durumlar = {
      {"empty text", "", {}},
      {"line breaks only", "\n\r\n\r\x0b\x0c\x1c\x1d\x1e\u0085\u2028\u2029", {}},
      {"blank, white space and comments", "  \t\n\u00a0\u3000\n# a comment\n   # indented\n#\n", {}},
      {"skipped lines keep their numbers",
       "# list\n\n  ftp://example.org/a  \n",
       {{}, Gecersiz{{3, "ftp://example.org/a"}}, 0, 0}},
      {"hash later in a line is part of the address",
       "https://example.org/page#part\n",
       {{"https://example.org/page#part"}, {}, 0, 0}},
      {"address followed by a remark is invalid as a whole",
       "https://example.org/a see later\n",
       {{}, Gecersiz{{1, "https://example.org/a see later"}}, 0, 0}},
      {"surrounding spaces and tabs are dropped",
       " \t https://example.org/a \t \n",
       {{"https://example.org/a"}, {}, 0, 0}},
      {"tab, no-break space and unit separator inside make a line invalid",
       "https://a.example/x\ty\nhttps://b.example/x\u00a0y\nhttps://c.example/x\x1fy",
       {{},
        Gecersiz{{1, "https://a.example/x\ty"},
                 {2, "https://b.example/x\u00a0y"},
                 {3, "https://c.example/x\x1fy"}},
        0, 0}},
      {"zero width space is no white space",
       "https://example.org/x\u200by\n\u200bhttps://example.org/z",
       {{"https://example.org/x\u200by"}, Gecersiz{{2, "\u200bhttps://example.org/z"}}, 0, 0}},
      {"byte order mark before the prefix is invalid",
       "\ufeffhttps://example.org/",
       {{}, Gecersiz{{1, "\ufeffhttps://example.org/"}}, 0, 0}},
      {"prefix in any case, kept as typed; case makes two addresses",
       "HTTPS://Example.org/A\nhttps://Example.org/A\nHtTp://x\nhttps://example.org/a",
       {{"HTTPS://Example.org/A", "https://Example.org/A", "HtTp://x", "https://example.org/a"},
        {}, 0, 0}},
      {"only ASCII letters of the prefix fold",
       "http\u017f://example.org/\nhttp:/example.org\nhttps:example.org\nwww.example.org",
       {{},
        Gecersiz{{1, "http\u017f://example.org/"},
                 {2, "http:/example.org"},
                 {3, "https:example.org"},
                 {4, "www.example.org"}},
        0, 0}},
      {"bare prefixes are valid", "http://\nhttps://\nhttp:/", {{"http://", "https://"}, Gecersiz{{3, "http:/"}}, 0, 0}},
      {"repeats taken once", "https://a.example/\nhttps://a.example/\n  https://a.example/  ",
       {{"https://a.example/"}, {}, 2, 0}},
      {"invalid lines never compared", "nope\nhttps://a.example/\nnope",
       {{"https://a.example/"}, Gecersiz{{1, "nope"}, {3, "nope"}}, 0, 0}},
      {"form feed splits one visual line", "https://a.example/\x0chttps://b.example/",
       {{"https://a.example/", "https://b.example/"}, {}, 0, 0}},
      {"every break kind", "x1\ny2\rz3\x0bw4\x0cv5\x1cu6\x1dt7\x1es8\u0085r9\u2028q10\u2029p11",
       {{},
        Gecersiz{{1, "x1"}, {2, "y2"}, {3, "z3"}, {4, "w4"}, {5, "v5"}, {6, "u6"}, {7, "t7"},
                 {8, "s8"}, {9, "r9"}, {10, "q10"}, {11, "p11"}},
        0, 0}},
      {"LF CR is two breaks, CR LF one", "a\n\rb\r\nc",
       {{}, Gecersiz{{1, "a"}, {3, "b"}, {4, "c"}}, 0, 0}},
      {"invalid UTF-8 reads as U+FFFD", "ab\xff\ncd",
       {{}, Gecersiz{{1, "ab\ufffd"}, {2, "cd"}}, 0, 0}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const Liste l = adresleri_ayikla(d.metin);
    EXPECT_EQ(l, d.beklenen);
    EXPECT_EQ(adresleri_ayikla(d.metin), l);
  }
}

TEST(Toplu, BidirectionalControlsMakeALineInvalid) {
  // Each control, inside an address, at its end and before its prefix; neighbours of the
  // ranges stay ordinary characters.
  for (const char* c : {"\u061c", "\u200e", "\u200f", "\u202a", "\u202b", "\u202c", "\u202d",
                        "\u202e", "\u2066", "\u2067", "\u2068", "\u2069"}) {
    SCOPED_TRACE(c);
    const std::string ic = std::string("https://example.org/") + c + "gpj.exe";
    const std::string son = std::string("https://example.org/a") + c;
    const std::string bas = std::string(c) + "https://example.org/b";
    const Liste l = adresleri_ayikla(ic + "\n" + son + "\n" + bas + "\nhttps://example.org/c\n");
    EXPECT_EQ(l, (Liste{{"https://example.org/c"}, Gecersiz{{1, ic}, {2, son}, {3, bas}}, 0, 0}));
  }
  EXPECT_EQ(adresleri_ayikla("https://example.org/\u061b\u200d\u2065\u206a\u2029").adresler,
            std::vector<std::string>{"https://example.org/\u061b\u200d\u2065\u206a"});
}

TEST(Toplu, LineEndingsGiveTheSameLines) {
  const std::vector<std::string> satirlar = {"# c", "", "https://a.example/", "bad line",
                                             "https://b.example/", "https://a.example/"};
  auto birlestir = [&](const std::string& ayirici, bool sonda) {
    std::string s;
    for (std::size_t i = 0; i < satirlar.size(); ++i) {
      if (i) s += ayirici;
      s += satirlar[i];
    }
    if (sonda) s += ayirici;
    return s;
  };
  const Liste beklenen{{"https://a.example/", "https://b.example/"}, Gecersiz{{4, "bad line"}}, 1, 0};
  for (const std::string ayirici : {"\n", "\r\n", "\r"}) {
    for (bool sonda : {false, true}) {
      EXPECT_EQ(adresleri_ayikla(birlestir(ayirici, sonda)), beklenen)
          << "separator size " << ayirici.size() << " trailing " << sonda;
    }
  }
}

TEST(Toplu, LimitCutsAfterRepeatTest) {
  std::string metin = "bad\n";
  std::vector<std::string> hepsi;
  for (std::size_t i = 0; i < EN_COK + 5; ++i) {
    hepsi.push_back("https://example.org/" + std::to_string(i));
    metin += hepsi.back() + "\n";
  }
  const Liste l = adresleri_ayikla(metin);
  ASSERT_EQ(l.adresler.size(), EN_COK);
  EXPECT_EQ(l.adresler.front(), hepsi.front());
  EXPECT_EQ(l.adresler.back(), hepsi[EN_COK - 1]);
  EXPECT_EQ(l.fazla, 5u);
  EXPECT_EQ(l.tekrar, 0u);
  EXPECT_EQ(l.gecersiz, (Gecersiz{{1, "bad"}}));

  // An address first seen beyond the limit still makes its repeat count, and counts once.
  const Liste l2 = adresleri_ayikla(metin + hepsi.back() + "\n" + hepsi.front());
  EXPECT_EQ(l2.adresler, l.adresler);
  EXPECT_EQ(l2.fazla, 5u);
  EXPECT_EQ(l2.tekrar, 2u);

  // Exactly the limit: nothing over.
  std::string tam;
  for (std::size_t i = 0; i < EN_COK; ++i) tam += hepsi[i] + "\r\n";
  const Liste l3 = adresleri_ayikla(tam);
  EXPECT_EQ(l3.adresler.size(), EN_COK);
  EXPECT_EQ(l3.fazla, 0u);
}

TEST(Toplu, AnAddressWithALoginIsInvalidAndNamesNoPartOfIt) {
  const std::string metin =
      "https://ornek.test/a\n"
      "http://kullanici:Sifre123@ornek.test/b\n"
      "HTTPS://kullanici@ornek.test/c\n"
      "  https://:Sifre123@ornek.test/  \n"
      "https://kullanici:Sifre123@ornek.test/ not\n"  // invalid twice over
      "http://kullanici:Sifre123@ornek.test/b\n"      // no repeat: invalid lines never are
      "https://ornek.test/yol@degil\n"                 // "@" after the authority: no login
      "https://ornek.test/a?u=kullanici:Sifre123@x\n";
  const Liste l = adresleri_ayikla(metin);
  EXPECT_EQ(l.adresler, (std::vector<std::string>{"https://ornek.test/a", "https://ornek.test/yol@degil",
                                                  "https://ornek.test/a?u=kullanici:Sifre123@x"}));
  EXPECT_EQ(l.gecersiz, (Gecersiz{{2, ""}, {3, ""}, {4, ""}, {5, ""}, {6, ""}}));
  EXPECT_EQ(l.tekrar, 0u);
}

}  // namespace
}  // namespace kestrova::cekirdek::toplu
