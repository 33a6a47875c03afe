// The self-check: the command-line rule and the page address.
#include "kestrova/oz_denetim.hpp"


#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrova::oz_denetim {
namespace {

TEST(OzDenetimHedef, OnlyTheSwitchAndOneFolderSelectTheMode) {
  struct Durum {
    std::vector<std::string> argumanlar;
    std::optional<std::string> beklenen;
  };
  const Durum durumlar[] = {
      {{"--oz-denetim", "/tmp/x"}, "/tmp/x"},
      {{"--oz-denetim", "goreli/klasor"}, "goreli/klasor"},
      {{"--oz-denetim", ""}, ""},  // the working folder
      {{"--oz-denetim", "a-b"}, "a-b"},
      {{}, std::nullopt},
      {{"--oz-denetim"}, std::nullopt},
      {{"--oz-denetim", "a", "b"}, std::nullopt},
      {{"/tmp/x", "--oz-denetim"}, std::nullopt},
      {{"--OZ-DENETIM", "/tmp/x"}, std::nullopt},
      {{"--oz-denetim=", "/tmp/x"}, std::nullopt},
      {{"--oz-denetim", "-"}, std::nullopt},
      {{"--oz-denetim", "--yardim"}, std::nullopt},
  };
  for (const auto& d : durumlar) {
    std::string ad;
    for (const auto& a : d.argumanlar) ad += "[" + a + "]";
    const auto h = hedef(d.argumanlar);
    ASSERT_EQ(h.has_value(), d.beklenen.has_value()) << ad;
    if (h) {
      EXPECT_EQ(h->string(), *d.beklenen) << ad;
    }
  }
}

TEST(OzDenetimAdres, PercentEncodesThePageBytes) {
  ASSERT_EQ(SAYFA.size(), 173u);
  const std::string a = _adres();
  EXPECT_EQ(a.size(), 320u);
  EXPECT_EQ(a.rfind("data:text/html;charset=utf-8,%3C%21doctype%20html%3E%3Chtml%3E", 0), 0u);
  for (const char* parca : {"%3C/title%3E", "%E2%80%94", "%C4%B1", "%C3%96z%20denetim",
                            "charset%3D%27utf-8%27", "%3Ch1%3ETessavane%3C/h1%3E"})
    EXPECT_NE(a.find(parca), std::string::npos) << parca;
  EXPECT_EQ(a.find('+'), std::string::npos);
  EXPECT_EQ(a.find(' '), std::string::npos);
  EXPECT_EQ(_yuzde_kodla("AZaz09-._~/ +%\x7f\xff"), "AZaz09-._~/%20%2B%25%7F%FF");
}

}  // namespace
}  // namespace kestrova::oz_denetim
