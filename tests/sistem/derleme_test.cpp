#include "kestrova/sistem/derleme.hpp"

#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kestrova::sistem::derleme {
namespace {

namespace fs = std::filesystem;

TEST(Derleme, DevelopmentBuildIsNotTheShippedOne) {
#ifdef KESTROVA_DERLENMIS
  EXPECT_TRUE(derlenmis());
#else
  EXPECT_FALSE(derlenmis());
#endif
}

// Started as a child by the test below, the program prints the executable's path and ends
// before any test runs.
const bool _cocuk = [] {
  if (std::getenv("KESTROVA_DERLEME_COCUK")) {
    std::printf("<<%s>>", exe_yolu().c_str());
    std::fflush(stdout);
    std::_Exit(0);
  }
  return false;
}();

TEST(Derleme, ExecutablePathComesFromTheKernelNotTheCommandLine) {
  // The test program holding this file, as the build named it.
  const fs::path kendi = KESTROVA_TEST_PROGRAMI;
  EXPECT_EQ(fs::path(exe_yolu()), fs::canonical(kendi));

  // Started through a link under another name, the path is still the real file's.
  test::GeciciKlasor k;
  fs::create_symlink(kendi, k / "baska-ad");
  ::setenv("KESTROVA_DERLEME_COCUK", "1", 1);
  auto r = test::calistir({(k / "baska-ad").string()});
  ::unsetenv("KESTROVA_DERLEME_COCUK");
  ASSERT_EQ(r.cikis_kodu, 0) << r.hata;
  auto bas = r.cikti.find("<<"), son = r.cikti.find(">>");
  ASSERT_NE(bas, std::string::npos) << r.cikti;
  EXPECT_EQ(r.cikti.substr(bas + 2, son - bas - 2), fs::canonical(kendi).string());
}

}  // namespace
}  // namespace kestrova::sistem::derleme
