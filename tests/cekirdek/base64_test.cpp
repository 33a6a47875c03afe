/*
 * Checks the Base64 encoder and its two decoders, one returning a new string and one rewriting the
 * string it is given, against python3's base64 module and against malformed texts.
 */
#include "kestrova/cekirdek/base64.hpp"

#include "kestrova/hata.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

namespace kestrova::cekirdek::base64 {
namespace {

TEST(Base64, AgreesWithPython) {
  // Every length from 0 to 40 over all byte values, both directions.
  std::string kaynak;
  // The cast keeps the low eight bits, which is what % 256 does in the script: i = 1 gives 287, so
  // byte 31.
  for (int i = 0; i < 40; ++i) kaynak.push_back(static_cast<char>(i * 37 + 250));
  std::string kodlar;
  for (std::size_t n = 0; n <= kaynak.size(); ++n) kodlar += kodla(kaynak.substr(0, n)) + "\n";
  auto s = test::calistir(
      {test::PYTHON3, "-c",
       "import base64,sys\n"
       "k=bytes((i*37+250)%256 for i in range(40))\n"
       "sys.stdout.write(''.join(base64.b64encode(k[:n]).decode()+'\\n' for n in range(41)))"});
  ASSERT_EQ(s.cikis_kodu, 0) << s.hata;
  EXPECT_EQ(kodlar, s.cikti);
  for (std::size_t n = 0; n <= kaynak.size(); ++n) {
    EXPECT_EQ(coz(kodla(kaynak.substr(0, n))), kaynak.substr(0, n)) << n;
    // Decoded inside its own text, the same bytes.
    std::string yerinde = kodla(kaynak.substr(0, n));
    coz_yerinde(yerinde);
    EXPECT_EQ(yerinde, kaynak.substr(0, n)) << n;
  }
}

TEST(Base64, StrictDecodingRefusesMalformedText) {
  // Missing or excess padding, data after padding, white space and the URL alphabet's - and _ are
  // refused.
  for (const char* kotu : {"QQ", "QQ=", "Q===", "QQ=A", "QQ==QUJD", "QU JD", "QUJ-", "QUJ_",
                           "=QUJ"}) {
    EXPECT_THROW(coz(kotu), CozmeHatasi) << kotu;
    std::string yerinde = kotu;
    EXPECT_THROW(coz_yerinde(yerinde), CozmeHatasi) << kotu;
  }
  EXPECT_EQ(coz("QQ=="), "A");
  EXPECT_EQ(coz("QUI="), "AB");
  EXPECT_EQ(coz(""), "");
}

}  // namespace
}  // namespace kestrova::cekirdek::base64
