#include "kestrova/cekirdek/adres.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::cekirdek::adres {
namespace {

TEST(Adres, FindsAUserPartWhereABrowserWouldTakeOne) {
  struct Durum {
    std::string adres;
    bool beklenen;
  };
  const std::vector<Durum> durumlar = {
      {"https://example.org/", false},
      {"http://127.0.0.1:8080/a?b=c@d", false},
      {"https://example.org/path/user@example.org", false},
      {"https://example.org#frag@x", false},
      {"https://example.org%40evil/", false},
      {"mailto:user@example.org", false},
      {"ftp://user:pw@example.org/", false},
      {"user:pw@example.org", false},
      {"", false},
      {"https://user:secret@example.org/", true},
      {"http://user@example.org", true},
      {"https://:secret@example.org/", true},
      {"https://@example.org/", true},
      {"HTTPS://User:Secret@Example.org/", true},
      {"http:user:pw@example.org/", true},
      {"http:\\\\user:pw@example.org/", true},
      {"https:///user:pw@example.org/", true},
      {"  \x01https://u:p@example.org/  ", true},
      {"ht\ttp://u:p@example.org/", true},
      {"https://us\ner:p\r@example.org/", true},
      {"https://a@b@example.org/", true},
      {"https://example.org\\@x/", false},
  };
  for (const auto& d : durumlar)
    EXPECT_EQ(kimlik_bilgisi_var(d.adres), d.beklenen) << d.adres;
}

}  // namespace
}  // namespace kestrova::cekirdek::adres
