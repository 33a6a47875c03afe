// The checked folders (dosya::Klasor): which folders are refused and why, and that what is made,
// read, listed or removed through one stays in the folder that was checked once its name leads
// elsewhere; and the whole-or-nothing write's clean-up of what a cut-short write left.
#include "kestrova/sistem/dosya.hpp"

#include "kestrova/hata.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::sistem::dosya {
namespace {

namespace fs = std::filesystem;
using ozel_dosya::KlasorRed;
using ozel_dosya::KlasorReddi;
using test::GeciciKlasor;

// The names in `k`, sorted, every level down ("a", "a/b", ...).
std::vector<std::string> _agac(const fs::path& k) {
  std::vector<std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(k))
    r.push_back(e.path().lexically_relative(k).string());
  std::sort(r.begin(), r.end());
  return r;
}

void _kip(const fs::path& p, mode_t kip) { ASSERT_EQ(::chmod(p.c_str(), kip), 0) << p; }

// Each folder the checks refuse, with its reason, errno and the folder or link it names, and
// those they take: a link as the folder's own name, another user's folder, the group's or
// everyone's write bit (a setgid team folder and a sticky one included), and a folder reached
// through a link another user owns or a folder others may write into; the user's own folder,
// also in a team folder others may write into, and through a link of the user's in a folder
// only the user (or, sticky, no one else) may change.
TEST(Klasor, RefusesWhatAnotherUserCouldChangeWithItsReason) {
  const bool kok_mu = ::geteuid() == 0;
  struct Durum {
    const char* ad;
    // Makes the case under `g` and gives the path to open.
    std::function<fs::path(const GeciciKlasor& g)> kur;
    std::optional<KlasorRed> red;  // none: taken
    bool yalniz_kok;               // giving a folder or a link to another user needs root
    // The folder or link the refusal names, under the test's folder ("k" when none is given);
    // a refusal on the way refuses a new folder beside the one opened too.
    const char* reddedilen = "k";
  };
  const auto klasor = [](const fs::path& p, mode_t kip) {
    fs::create_directories(p);
    _kip(p, kip);
    return p;
  };
  const Durum durumlar[] = {
      {"own folder", [&](const GeciciKlasor& g) { return klasor(g / "k", 0700); }, std::nullopt,
       false},
      {"own folder readable by all", [&](const GeciciKlasor& g) { return klasor(g / "k", 0755); },
       std::nullopt, false},
      {"link", [&](const GeciciKlasor& g) {
         klasor(g / "hedef", 0700);
         fs::create_directory_symlink(g / "hedef", g / "k");
         return g / "k";
       },
       KlasorRed::BAG, false},
      {"another user's", [&](const GeciciKlasor& g) {
         const fs::path p = klasor(g / "k", 0700);
         EXPECT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         return p;
       },
       KlasorRed::YABANCI, true},
      {"0777", [&](const GeciciKlasor& g) { return klasor(g / "k", 0777); }, KlasorRed::YAZILABILIR,
       false},
      {"0770", [&](const GeciciKlasor& g) { return klasor(g / "k", 0770); }, KlasorRed::YAZILABILIR,
       false},
      {"2770 without the sticky bit", [&](const GeciciKlasor& g) { return klasor(g / "k", 02770); },
       KlasorRed::YAZILABILIR, false},
      {"1777", [&](const GeciciKlasor& g) { return klasor(g / "k", 01777); }, KlasorRed::YAZILABILIR,
       false},
      {"in a team folder everyone may write into", [&](const GeciciKlasor& g) {
         klasor(g / "takim" / "k", 0700);
         _kip(g / "takim", 0777);
         return g / "takim" / "k";
       },
       std::nullopt, false},
      {"under a folder everyone may write into further up", [&](const GeciciKlasor& g) {
         klasor(g / "ortak" / "ara" / "k", 0700);
         _kip(g / "ortak", 0777);
         return g / "ortak" / "ara" / "k";
       },
       KlasorRed::YAZILABILIR, false, "ortak"},
      {"behind a link of another user's", [&](const GeciciKlasor& g) {
         klasor(g / "gercek" / "k", 0700);
         fs::create_directory_symlink(g / "gercek", g / "kok");
         EXPECT_EQ(::lchown((g / "kok").c_str(), 65534, 65534), 0);
         return g / "kok" / "k";
       },
       KlasorRed::YABANCI_BAG, true, "kok"},
      {"behind an own link in a folder everyone may write into", [&](const GeciciKlasor& g) {
         klasor(g / "gercek" / "k", 0700);
         klasor(g / "ortak", 0777);
         fs::create_directory_symlink(g / "gercek", g / "ortak" / "kok");
         return g / "ortak" / "kok" / "k";
       },
       KlasorRed::YAZILABILIR, false, "ortak"},
      {"behind an own link in a folder only the user may change", [&](const GeciciKlasor& g) {
         klasor(g / "gercek" / "k", 0700);
         klasor(g / "ev", 0755);
         fs::create_directory_symlink(g / "gercek", g / "ev" / "kok");
         return g / "ev" / "kok" / "k";
       },
       std::nullopt, false},
      {"behind an own link in a sticky folder of the user's", [&](const GeciciKlasor& g) {
         klasor(g / "gercek" / "k", 0700);
         klasor(g / "yapiskan", 01777);
         fs::create_directory_symlink(g / "gercek", g / "yapiskan" / "kok");
         return g / "yapiskan" / "kok" / "k";
       },
       std::nullopt, false},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    if (d.yalniz_kok && !kok_mu) {
      std::cout << "case left out, " << d.ad << ": giving an entry to another user needs root\n";
      continue;
    }
    GeciciKlasor g;
    const fs::path yol = d.kur(g);
    try {
      const Klasor k = Klasor::ac(yol);
      EXPECT_FALSE(d.red) << "taken";
      EXPECT_EQ(k.yol(), yol);
      struct stat a {}, b {};
      ASSERT_EQ(::fstat(k.fd(), &a), 0);
      ASSERT_EQ(::stat(yol.c_str(), &b), 0);
      EXPECT_EQ(a.st_ino, b.st_ino);
    } catch (const KlasorReddi& e) {
      ASSERT_TRUE(d.red) << "refused: " << e.mesaj();
      EXPECT_EQ(e.red(), *d.red);
      EXPECT_EQ(e.hata_no(), *d.red == KlasorRed::BAG ? ELOOP : EPERM);
      EXPECT_EQ(e.mesaj(), std::string("folder refused: ") + KlasorReddi::kod_adi(*d.red));
      EXPECT_EQ(e.tur_adi(), "KlasorReddi");
      EXPECT_EQ(e.klasor(), (g / d.reddedilen).string());
    }
    // Making the folder goes through the same checks, and makes nothing behind a refused link
    // or in a folder others may write into on the way.
    const bool yolda = d.red && std::string(d.reddedilen) != "k";
    const std::vector<std::string> once = _agac(g.yol());
    const fs::path yeni = yol.parent_path() / "yeni";
    try {
      Klasor::olusturup_ac(yeni);
      EXPECT_FALSE(yolda) << "made behind the link";
    } catch (const KlasorReddi& e) {
      EXPECT_TRUE(yolda) << e.mesaj();
      if (d.red) {
        EXPECT_EQ(e.red(), *d.red);
      }
      EXPECT_EQ(_agac(g.yol()), once);
    }
  }
}

// The folders above a checked one are only passed through: one that may be searched but not
// read (0711, another user's, as a shared temporary folder often is) lets the user's folder
// under it be opened and made. (As root, who may read anything, the check runs as nobody.)
TEST(Klasor, AFolderAboveThatMayOnlyBeSearchedIsPassedThrough) {
  GeciciKlasor g;
  _kip(g.yol(), 0755);
  const fs::path ara = g / "ara", k = ara / "k";
  fs::create_directories(k);
  _kip(ara, 0711);
  _kip(k, 0700);
  const uid_t kullanici = test::Yarisci::kullanici();
  ASSERT_EQ(::chown(k.c_str(), kullanici, kullanici == 65534 ? 65534 : ::getegid()), 0);
  const std::string sonuc = test::yetkisiz_calistir([&] {
    try {
      Klasor::ac(k);
      Klasor::olusturup_ac(k / "yeni");
      return std::string("opened");
    } catch (const std::exception& e) {
      return std::string("raised ") + tur_adi(e);
    }
  });
  EXPECT_EQ(sonuc, "opened");
  EXPECT_TRUE(fs::is_directory(k / "yeni"));
}

// A folder renamed away once it was checked, a link to another folder in its place: everything
// made, written, renamed, listed and removed through it, and a file the path through its
// descriptor names, lands in the folder that was checked; the other folder stays as it was,
// and opening the name again is refused.
TEST(Klasor, WhatGoesThroughAFolderStaysInItWhenItsNameLeadsElsewhere) {
  GeciciKlasor g;
  const fs::path a = g / "a", b = g / "b";
  fs::create_directories(a);
  fs::create_directories(b / "alt");
  test::dosya_yaz(b / "alt" / "baskasinin", "b");
  test::dosya_yaz(b / "f", "b");
  _kip(a, 0700);
  const Klasor k = Klasor::ac(a);
  test::dosya_yaz(a / "eski", "a");
  fs::create_directories(a / "alt" / "ic");
  test::dosya_yaz(a / "alt" / "ic" / "x", "a");
  const std::vector<std::string> b_once = _agac(b);

  fs::rename(a, g / "a2");
  fs::create_directory_symlink(b, a);

  const Klasor alt = k.alt_olustur("yeni");
  {
    Tanitici f = k.dosya_olustur("f");
    ASSERT_EQ(::write(f.fd(), "a", 1), 1);
  }
  EXPECT_THROW(k.dosya_olustur("f"), DosyaVar);
  k.yeni_dosya_yaz("g", "a");
  alt.yeni_dosya_yaz("h", "a");
  {
    const std::string v = k.fd_yolu() + "/v";
    Tanitici f(::open(v.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    ASSERT_GE(f.fd(), 0) << v;
  }
  std::vector<std::string> adlar;
  for (const Giris& e : k.listele()) adlar.push_back(e.ad);
  std::sort(adlar.begin(), adlar.end());
  EXPECT_EQ(adlar, (std::vector<std::string>{"alt", "eski", "f", "g", "v", "yeni"}));
  EXPECT_EQ(test::dosya_oku(g / "a2" / "f"), "a");
  {
    Tanitici f = k.okumaya_ac("eski");
    EXPECT_EQ(tamamini_oku(f.fd(), 16), std::optional<std::string>("a"));
  }
  EXPECT_TRUE(k.var_mi("g"));
  EXPECT_EQ(k.alt_klasoru_sil("alt"), 1);
  k.sil("g");
  EXPECT_EQ(_agac(g / "a2"),
            (std::vector<std::string>{"eski", "f", "v", "yeni", "yeni/h"}));
  EXPECT_EQ(_agac(b), b_once);
  EXPECT_EQ(test::dosya_oku(b / "f"), "b");
  try {
    Klasor::ac(a);
    ADD_FAILURE() << "a link taken";
  } catch (const KlasorReddi& e) {
    EXPECT_EQ(e.red(), KlasorRed::BAG);
  }
}

// A folder known by its identity is opened by its path only while the path leads to that very
// folder: renamed away with another folder, a link to another folder, a file or nothing in its
// place, or a folder on its way renamed and made anew, each is "moved or replaced"; where the
// program still holds the folder, the refusal says where it lies now (nothing once it was
// removed). A link of the user's own to the folder itself still leads there.
TEST(Klasor, AFolderKnownByItsIdentityIsOpenedOnlyWhileItsPathLeadsToIt) {
  struct Durum {
    const char* ad;
    // Changes the folder `ust`/k, known as `a`, after it was taken; gives where it lies then.
    std::function<std::optional<fs::path>(const fs::path& ust)> degistir;
    bool acilir;
  };
  const std::vector<Durum> durumlar = {
      {"unchanged", [](const fs::path& u) { return std::optional(u / "k"); }, true},
      {"renamed, another folder of the user's in its place",
       [](const fs::path& u) {
         fs::rename(u / "k", u / "k2");
         fs::create_directory(u / "k");
         _kip(u / "k", 0700);
         return std::optional(u / "k2");
       },
       false},
      {"renamed, a link to another folder in its place",
       [](const fs::path& u) {
         fs::rename(u / "k", u / "k2");
         fs::create_directory(u / "baska");
         fs::create_directory_symlink(u / "baska", u / "k");
         return std::optional(u / "k2");
       },
       false},
      {"renamed, a file in its place",
       [](const fs::path& u) {
         fs::rename(u / "k", u / "k2");
         test::dosya_yaz(u / "k", "x");
         return std::optional(u / "k2");
       },
       false},
      {"renamed, nothing in its place",
       [](const fs::path& u) {
         fs::rename(u / "k", u / "k2");
         return std::optional(u / "k2");
       },
       false},
      {"a folder on its way renamed and made anew",
       [](const fs::path& u) {
         fs::rename(u, u.string() + "2");
         fs::create_directories(u / "k");
         _kip(u / "k", 0700);
         return std::optional(fs::path(u.string() + "2") / "k");
       },
       false},
      {"removed", [](const fs::path& u) {
         fs::remove(u / "k");
         return std::optional<fs::path>();
       },
       false},
      {"renamed, a link of the user's own to it in its place",
       [](const fs::path& u) {
         fs::rename(u / "k", u / "k2");
         fs::create_directory_symlink(u / "k2", u / "k");
         return std::optional(u / "k2");
       },
       true},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    GeciciKlasor g;
    const fs::path ust = g / "ust", yol = ust / "k";
    fs::create_directories(yol);
    _kip(yol, 0700);
    const Klasor tutulan = Klasor::ac(yol);
    const Kimlik kimlik = tutulan.kimlik();
    const std::optional<fs::path> yer = d.degistir(ust);
    for (const Klasor* t : {&tutulan, static_cast<const Klasor*>(nullptr)}) {
      try {
        const Klasor k = Klasor::kimligiyle_ac(yol, kimlik, t);
        EXPECT_TRUE(d.acilir) << "opened";
        EXPECT_EQ(k.kimlik(), kimlik);
        EXPECT_EQ(k.yol(), yol);
      } catch (const KlasorTasindi& e) {
        EXPECT_FALSE(d.acilir) << "refused";
        EXPECT_EQ(e.hata_no(), ESTALE);
        EXPECT_EQ(e.tur_adi(), "KlasorTasindi");
        EXPECT_EQ(e.yol(), yol);
        // The message names no path; the place is told only by the folder held.
        EXPECT_EQ(e.mesaj().find(g.yol().string()), std::string::npos);
        EXPECT_EQ(e.yer(), t && yer ? std::optional<std::string>(yer->string()) : std::nullopt);
      }
    }
  }
}

// What another program of the user's is handed (the desktop's, which takes a path): the
// folder's own path where nobody else can change the way to it; in a folder that others may
// write into, a path through this process's hold of the folder, which another process of the
// user's follows to this very folder even once another folder has taken its name.
TEST(Klasor, WhatIsHandedToAnotherProgramLeadsOnlyToTheFolder) {
  GeciciKlasor g;
  const fs::path ozel = g / "ozel" / "k", ortak = g / "ortak", k = ortak / "k";
  fs::create_directories(ozel);
  fs::create_directories(k);
  _kip(ozel, 0700);
  _kip(k, 0700);
  _kip(ortak, 0777);
  EXPECT_EQ(Klasor::ac(ozel).disaridan_yol(), ozel.string());
  const Klasor tutulan = Klasor::ac(k);
  const std::string yol = tutulan.disaridan_yol();
  EXPECT_EQ(yol, "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(tutulan.fd()));
  test::dosya_yaz(k / "rapor.pdf", "kendi");
  fs::rename(k, ortak / "k2");
  fs::create_directory(k);
  test::dosya_yaz(k / "rapor.pdf", "baska");
  const auto s = test::calistir({"stat", "-L", "-c", "%d %i", yol});
  ASSERT_EQ(s.cikis_kodu, 0) << s.hata;
  const Kimlik ki = tutulan.kimlik();
  EXPECT_EQ(s.cikti, std::to_string(ki.aygit) + " " + std::to_string(ki.dugum) + "\n");
  const auto c = test::calistir({"cat", yol + "/rapor.pdf"});
  EXPECT_EQ(c.cikti, "kendi");
}

// A write into a folder removes every temporary file that a write cut short left there (a
// regular file under a temporary name): never a link of that name (nor what it points to), a
// folder, or anything else.
TEST(YeniDosyaYaz, RemovesTheTemporaryFilesCutShortWritesLeft) {
  GeciciKlasor g;
  const fs::path k = g / "k";
  fs::create_directories(k);
  test::dosya_yaz(k / gecici_ad("damga-digicert.tsr"), "yarim");
  test::dosya_yaz(k / gecici_ad("manifest.json"), "yarim");
  test::dosya_yaz(g / "disarida", "ayni");
  fs::create_symlink(g / "disarida", k / gecici_ad("bag"));
  fs::create_directory(k / gecici_ad("klasor"));
  test::dosya_yaz(k / ".yazim", "not a temporary name");
  test::dosya_yaz(k / "kendi.yazim", "not a temporary name");

  yeni_dosya_yaz(k, "damga-globalsign.tsr", "yeni");
  EXPECT_EQ(test::dosya_oku(k / "damga-globalsign.tsr"), "yeni");
  EXPECT_EQ(_agac(k), (std::vector<std::string>{".bag.yazim", ".klasor.yazim", ".yazim",
                                                "damga-globalsign.tsr", "kendi.yazim"}));
  EXPECT_EQ(test::dosya_oku(g / "disarida"), "ayni");
  EXPECT_EQ(gecici_adin_sahibi(gecici_ad("damga-x.tsr")),
            std::optional<std::string>("damga-x.tsr"));
  for (const char* ad : {".yazim", "x.yazim", ".x", "..yazim"})
    EXPECT_EQ(gecici_adin_sahibi(ad), std::nullopt) << ad;
}

// In a folder others may write into (no sticky bit), another user (nobody, when the tests run as
// root) can give one of the user's own files the name of a temporary file a write cut short: a
// write there removes nothing, and the user's file stays.
TEST(YeniDosyaYaz, InAFolderOthersMayWriteIntoNothingIsTakenForALeftover) {
  GeciciKlasor g;
  _kip(g.yol(), 0755);
  const fs::path k = g / "ortak";
  fs::create_directories(k);
  test::dosya_yaz(k / "rapor.pdf", "kanit");
  _kip(k / "rapor.pdf", 0600);
  _kip(k, 0777);
  const std::string eski = (k / "rapor.pdf").string(), yeni = (k / gecici_ad("rapor.pdf")).string();
  test::Yarisci yarisci([&](int haber) {
    if (::rename(eski.c_str(), yeni.c_str()) == 0) (void)!::write(haber, "r", 1);
  });
  ASSERT_EQ(yarisci.haberler(10), 1) << "the other user could not rename the file";
  yarisci.bitir();
  yeni_dosya_yaz(k, "damga-globalsign.tsr", "yeni");
  EXPECT_EQ(test::dosya_oku(k / "damga-globalsign.tsr"), "yeni");
  EXPECT_EQ(test::dosya_oku(k / gecici_ad("rapor.pdf")), "kanit");
  // The same folder for the user alone: the leftover goes.
  _kip(k, 0700);
  yeni_dosya_yaz(k, "damga-digicert.tsr", "yeni");
  EXPECT_FALSE(fs::exists(k / gecici_ad("rapor.pdf")));
}

}  // namespace
}  // namespace kestrova::sistem::dosya
