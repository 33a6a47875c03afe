/*
 * Checks that a thrown error reports its short name, dotted full name and stack frames, that errno
 * values map to error kinds, and that standard exceptions get fixed names. Errors are caught by a
 * base type, so the names must come from the thrown object.
 */
#include "kestrova/hata.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace kestrova {
namespace _deneme {
KESTROVA_HATA(OrnekHata, GecersizDeger, "kestrova.deneme");
}

namespace {

// Inlining would merge this into the test body, and the innermost-frame check below looks for its
// name.
[[gnu::noinline]] void _firlat() { throw _deneme::OrnekHata("secret https://x.example/ path"); }

TEST(Hata, NamesKindsAndFrames) {
  try {
    _firlat();
    FAIL();
  } catch (const GecersizDeger& e) {
    EXPECT_EQ(e.tur_adi(), "OrnekHata");
    EXPECT_EQ(e.tam_ad(), "kestrova.deneme.OrnekHata");
    EXPECT_EQ(tam_ad(e), "kestrova.deneme.OrnekHata");
    auto c = e.cerceveler();
    // Stops the test here, since back() on an empty list is undefined.
    ASSERT_FALSE(c.empty());
    // The innermost frame is the function that threw, not the error's constructor.
    EXPECT_NE(c.back().islev.find("_firlat"), std::string::npos) << c.back().islev;
    EXPECT_NE(c.back().dosya.find("tests/temel/hata_test.cpp"), std::string::npos);
    // With position 0, rfind matches only a leading slash, so npos means the path is not absolute.
    EXPECT_EQ(c.back().dosya.rfind('/', 0), std::string::npos) << "source paths are relative";
  }
}

TEST(Hata, SystemErrorKindsFollowErrno) {
  struct Durum {
    int no;
    const char* tur;
  };
  // The list's element type is deduced from the first entry, so only that one spells out Durum.
  // ENOSPC and EDQUOT share one kind; EIO expects the general SistemHatasi.
  for (Durum d : {Durum{EEXIST, "DosyaVar"}, {ENOENT, "DosyaYok"}, {EACCES, "IzinYok"},
                  {ECONNREFUSED, "BaglantiReddedildi"}, {ENOSPC, "DiskDolu"},
                  {EDQUOT, "DiskDolu"}, {EIO, "SistemHatasi"}}) {
    try {
      sistem_hatasi_at(d.no, "x");
    } catch (const SistemHatasi& e) {
      EXPECT_EQ(e.tur_adi(), d.tur);
      EXPECT_EQ(e.hata_no(), d.no);
    }
  }
  try {
    sistem_hatasi_at(ECONNREFUSED, "x");
  } catch (const BaglantiHatasi& e) {
    EXPECT_EQ(e.tam_ad(), "kestrova.BaglantiReddedildi");
  }
}

TEST(Hata, StandardExceptionsGetFixedNames) {
  EXPECT_EQ(tur_adi(std::make_exception_ptr(std::bad_alloc())), "bad_alloc");
  EXPECT_EQ(tam_ad(std::make_exception_ptr(std::out_of_range("k"))), "std.out_of_range");
  // An int carries no exception type to name, so the result is "?".
  EXPECT_EQ(tur_adi(std::make_exception_ptr(42)), "?");
}

}  // namespace
}  // namespace kestrova
