// Folders of the user's own, taken along a way nobody else can change: the walk from "/" name by
// name, what it refuses and why, and the program's own folders (data, log, browser profile).
#include "kestrova/ozel_dosya.hpp"

#include "kestrova/hata.hpp"
#include "kestrova/yollar.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::ozel_dosya {
namespace {

namespace fs = std::filesystem;
using test::GeciciKlasor;

constexpr uid_t BASKASI = 65534;  // nobody

bool kok_mu() { return ::geteuid() == 0; }

// Whether a case that needs another user's folder is left out (as a normal user), saying so.
bool disarida(const char* ad, bool yalniz_kok) {
  if (!yalniz_kok || kok_mu()) return false;
  std::cout << "case left out, " << ad << ": another user's folder needs root\n";
  return true;
}

// The folder's mode bits, and whether the descriptor `fd` is the folder at `yol`.
mode_t kip(const fs::path& yol) {
  struct stat st {};
  EXPECT_EQ(::lstat(yol.c_str(), &st), 0) << yol;
  return st.st_mode & 07777;
}
bool ayni_klasor(int fd, const fs::path& yol) {
  struct stat a {}, b {};
  return ::fstat(fd, &a) == 0 && ::stat(yol.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// What klasor_ac gave: the folder, or the kind of its error.
struct Sonuc {
  std::optional<KlasorRed> red;
  std::string klasor;  // of a refusal
  std::string tur;     // the error's type name, "" when the folder was opened
  int fd = -1;
};
Sonuc ac(const fs::path& yol, const KlasorKurali& kural) {
  Sonuc s;
  try {
    s.fd = klasor_ac(yol, kural);
  } catch (const KlasorReddi& e) {
    s.red = e.red();
    s.klasor = e.klasor();
    s.tur = e.tur_adi();
  } catch (const SistemHatasi& e) {
    s.tur = e.tur_adi() + "/" + std::to_string(e.hata_no());
  }
  return s;
}

TEST(OzelKlasor, TheWayIsWalkedNameByNameAndMissingFoldersAreTheUsers) {
  GeciciKlasor k;
  const KlasorKurali yap{true, true, Son::ozel};
  // Missing folders are made 0700 whatever the umask, each of them.
  for (mode_t maske : {mode_t{0}, mode_t{077}}) {
    const fs::path yol = k / ("m" + std::to_string(maske)) / "a" / "b";
    const mode_t eski = ::umask(maske);
    const Sonuc s = ac(yol, yap);
    ::umask(eski);
    ASSERT_EQ(s.tur, "") << maske;
    EXPECT_TRUE(ayni_klasor(s.fd, yol));
    ::close(s.fd);
    for (const fs::path& p : {yol.parent_path().parent_path(), yol.parent_path(), yol})
      EXPECT_EQ(kip(p), 0700u) << p;
  }

  // A link of the user's own (a relative one), and ".." taken after it as the kernel takes it:
  // from the folder the link led to.
  fs::create_directories(k / "disk" / "belgeler");
  fs::create_directory_symlink("disk/belgeler", k / "belgeler");
  Sonuc s = ac(k / "belgeler" / ".." / "yeni", yap);
  ASSERT_EQ(s.tur, "");
  EXPECT_TRUE(ayni_klasor(s.fd, k / "disk" / "yeni"));
  ::close(s.fd);
  EXPECT_FALSE(fs::exists(k / "yeni"));

  struct Durum {
    const char* ad;
    std::function<fs::path()> hazirla;
    KlasorKurali kural;
    std::string tur;
  };
  const std::vector<Durum> durumlar = {
      {"missing, not made", [&] { return k / "yok" / "alt"; }, {false, true, Son::ozel},
       "DosyaYok/" + std::to_string(ENOENT)},
      {"a file in the way",
       [&] {
         test::dosya_yaz(k / "dosya", "x");
         return k / "dosya" / "alt";
       },
       yap, "KlasorDegil/" + std::to_string(ENOTDIR)},
      {"a link that leads round in a circle",
       [&] {
         fs::create_directory_symlink(k / "dongu2", k / "dongu1");
         fs::create_directory_symlink(k / "dongu1", k / "dongu2");
         return k / "dongu1" / "alt";
       },
       yap, "SistemHatasi/" + std::to_string(ELOOP)},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const fs::path yol = d.hazirla();
    const Sonuc r = ac(yol, d.kural);
    if (r.fd >= 0) ::close(r.fd);
    EXPECT_EQ(r.tur, d.tur);
    std::error_code ec;
    EXPECT_FALSE(fs::exists(yol, ec));
  }
  EXPECT_FALSE(fs::exists(k / "yok"));

  // A relative path is walked from the working folder.
  const fs::path eski = fs::current_path();
  fs::current_path(k.yol());
  s = ac("goreli/alt", yap);
  fs::current_path(eski);
  ASSERT_EQ(s.tur, "");
  EXPECT_TRUE(ayni_klasor(s.fd, k / "goreli" / "alt"));
  ::close(s.fd);
}

// What may stand on the way and at its end, rule by rule. Another user is "nobody": as a normal
// user, who cannot give anything away, those cases are left out.
TEST(OzelKlasor, WhatAnotherUserCouldChangeIsRefusedNamingIt) {
  const KlasorKurali ozel{true, true, Son::ozel}, serbest{true, true, Son::serbest},
      acmak{true, false, Son::serbest};
  struct Durum {
    const char* ad;
    // Prepares the case under the fresh folder `k` and gives the path to open.
    std::function<fs::path(const fs::path&)> hazirla;
    KlasorKurali kural;
    std::optional<KlasorRed> red;  // none: the folder is opened
    const char* klasor;            // the folder the refusal names, under `k`
    const char* yapilmayan;        // a folder that must not have been made, under `k`
    bool yalniz_kok;
  };
  auto klasor = [](const fs::path& p, mode_t m, std::optional<uid_t> sahip = std::nullopt,
                   std::optional<gid_t> grup = std::nullopt) {
    fs::create_directories(p);
    EXPECT_EQ(::chmod(p.c_str(), m), 0);
    if (sahip || grup) {
      EXPECT_EQ(::lchown(p.c_str(), sahip ? *sahip : -1, grup ? *grup : -1), 0);
    }
  };
  const std::vector<Durum> durumlar = {
      {"a folder on the way that others may write into",
       [&](const fs::path& k) { klasor(k / "ortak", 0777); return k / "ortak" / "veri"; }, ozel,
       KlasorRed::YAZILABILIR, "ortak", "ortak/veri", false},
      {"further up the way",
       [&](const fs::path& k) { klasor(k / "ortak" / "ara", 0700); chmod((k / "ortak").c_str(), 0777);
                                return k / "ortak" / "ara" / "veri"; },
       ozel, KlasorRed::YAZILABILIR, "ortak", "ortak/ara/veri", false},
      {"a sticky folder on the way, as /tmp",
       [&](const fs::path& k) { klasor(k / "yapiskan", 01777); return k / "yapiskan" / "veri"; },
       ozel, std::nullopt, "", "", false},
      {"a folder its own primary group may write into",
       [&](const fs::path& k) { klasor(k / "grup", 0770, std::nullopt, ::getegid());
                                return k / "grup" / "veri"; },
       ozel, std::nullopt, "", "", false},
      {"a folder another group may write into",
       [&](const fs::path& k) { klasor(k / "takim", 02770, std::nullopt, BASKASI);
                                return k / "takim" / "veri"; },
       ozel, KlasorRed::YAZILABILIR, "takim", "takim/veri", true},
      {"a folder on the way of another user's",
       [&](const fs::path& k) { klasor(k / "baskasi", 0755, BASKASI); return k / "baskasi" / "veri"; },
       ozel, KlasorRed::YABANCI, "baskasi", "baskasi/veri", true},
      {"a link of another user's",
       [&](const fs::path& k) {
         klasor(k / "onun", 0755, BASKASI);
         fs::create_directory_symlink(k / "onun", k / "bag");
         EXPECT_EQ(::lchown((k / "bag").c_str(), BASKASI, BASKASI), 0);
         return k / "bag";
       },
       serbest, KlasorRed::YABANCI_BAG, "bag", "", true},
      {"a link of the user's own in a folder others may write into",
       [&](const fs::path& k) {
         klasor(k / "hedef", 0700);
         klasor(k / "ortak", 0777);
         fs::create_directory_symlink(k / "hedef", k / "ortak" / "bag");
         return k / "ortak" / "bag";
       },
       serbest, KlasorRed::YAZILABILIR, "ortak", "", false},
      {"a link of the user's own in a folder of his, to a missing folder elsewhere",
       [&](const fs::path& k) {
         klasor(k / "disk", 0700);
         fs::create_directory_symlink(k / "disk" / "Belgeler", k / "Belgeler");
         return k / "Belgeler" / "Tessavane";
       },
       ozel, std::nullopt, "", "", false},
      {"the folder itself others may write into",
       [&](const fs::path& k) { klasor(k / "veri", 0777); return k / "veri"; }, ozel,
       KlasorRed::YAZILABILIR, "veri", "", false},
      {"the folder itself its group may write into",
       [&](const fs::path& k) { klasor(k / "veri", 0770, std::nullopt, ::getegid()); return k / "veri"; },
       ozel, KlasorRed::YAZILABILIR, "veri", "", false},
      {"the folder itself another user's",
       [&](const fs::path& k) { klasor(k / "veri", 0700, BASKASI); return k / "veri"; }, ozel,
       KlasorRed::YABANCI, "veri", "", true},
      {"a shared folder at the end, where it may be shared",
       [&](const fs::path& k) {
         // Another user's where a folder can be given away (as root), else the user's own.
         klasor(k / "takim", 0777, ::geteuid() == 0 ? std::optional<uid_t>(BASKASI) : std::nullopt);
         return k / "takim";
       },
       serbest,
       std::nullopt, "", "", false},
      {"a folder others may write into on the way of an existing folder, to be opened",
       [&](const fs::path& k) { klasor(k / "ortak" / "var", 0700); chmod((k / "ortak").c_str(), 0777);
                                return k / "ortak" / "var"; },
       acmak, std::nullopt, "", "", false},
      {"a folder to be made for opening inside a folder others may write into",
       [&](const fs::path& k) { klasor(k / "ortak", 0777); return k / "ortak" / "yeni" / "alt"; },
       acmak, KlasorRed::YAZILABILIR, "ortak", "ortak/yeni", false},
      {"a link of another user's on the way of a folder to be opened",
       [&](const fs::path& k) {
         klasor(k / "onun", 0777, BASKASI);
         fs::create_directory_symlink(k / "onun", k / "bag");
         EXPECT_EQ(::lchown((k / "bag").c_str(), BASKASI, BASKASI), 0);
         return k / "bag" / "yeni";
       },
       acmak, KlasorRed::YABANCI_BAG, "bag", "onun/yeni", true},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    if (disarida(d.ad, d.yalniz_kok)) continue;
    GeciciKlasor k;
    const fs::path yol = d.hazirla(k.yol());
    const Sonuc s = ac(yol, d.kural);
    if (!d.red) {
      EXPECT_EQ(s.tur, "");
      EXPECT_TRUE(ayni_klasor(s.fd, yol));
    } else {
      EXPECT_EQ(s.tur, "KlasorReddi");
      EXPECT_EQ(s.red, d.red);
      EXPECT_EQ(s.klasor, (k / d.klasor).string());
    }
    if (s.fd >= 0) ::close(s.fd);
    if (*d.yapilmayan) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(k / d.yapilmayan)));
    }
  }
}

// Everything under `yol` (links to folders followed), sorted; empty when it is missing.
std::vector<std::string> agac(const fs::path& yol) {
  std::vector<std::string> d;
  std::error_code ec;
  if (!fs::is_directory(yol, ec)) return d;
  for (const auto& g :
       fs::recursive_directory_iterator(yol, fs::directory_options::follow_directory_symlink))
    d.push_back(g.path().lexically_relative(yol).string());
  std::sort(d.begin(), d.end());
  return d;
}

// The environment of this process for the program's folders, restored when the object goes.
class Ortam {
 public:
  Ortam() {
    for (const char* ad : AD)
      if (const char* d = std::getenv(ad)) _eski.emplace_back(ad, d);
  }
  ~Ortam() {
    for (const char* ad : AD) ::unsetenv(ad);
    for (const auto& [ad, d] : _eski) ::setenv(ad.c_str(), d.c_str(), 1);
  }

 private:
  static constexpr const char* AD[] = {"HOME", "LOCALAPPDATA", "XDG_DATA_HOME"};
  std::vector<std::pair<std::string, std::string>> _eski;
};

// The data folder (XDG_DATA_HOME/Tessavane here), its log folder and the browser profile: each
// must be the user's own along a way nobody else can change, or no capture runs, and nothing
// is made in a place another user can change.
TEST(VeriKlasorleri, AreRefusedWithTheirReasonUnlessTheUsersOwn) {
  const Ortam ortam;
  struct Durum {
    const char* ad;
    // Prepares the case with XDG_DATA_HOME at `xdg` (which exists, 0700) under `k`.
    std::function<void(const fs::path& k, const fs::path& xdg)> hazirla;
    std::optional<KlasorRed> red;
    const char* klasor;  // named by the refusal, under `k`
    bool yalniz_kok;
  };
  const auto veri = [](const fs::path& xdg) { return xdg / "Tessavane"; };
  const auto baskasina = [](const fs::path& p) {
    EXPECT_EQ(::lchown(p.c_str(), BASKASI, BASKASI), 0) << p;
  };
  const std::vector<Durum> durumlar = {
      {"XDG_DATA_HOME at another user's folder",
       [&](const fs::path&, const fs::path& xdg) { baskasina(xdg); ::chmod(xdg.c_str(), 0755); },
       KlasorRed::YABANCI, "xdg", true},
      {"XDG_DATA_HOME at a folder others may write into",
       [&](const fs::path&, const fs::path& xdg) { ::chmod(xdg.c_str(), 0777); },
       KlasorRed::YAZILABILIR, "xdg", false},
      {"XDG_DATA_HOME in a folder others may write into, without the sticky bit",
       [&](const fs::path& k, const fs::path&) { ::chmod(k.c_str(), 0777); },
       KlasorRed::YAZILABILIR, "", false},
      {"the data folder another user's, prepared for him",
       [&](const fs::path&, const fs::path& xdg) {
         fs::create_directories(veri(xdg) / "tarayici");
         baskasina(veri(xdg) / "tarayici");
         baskasina(veri(xdg));
       },
       KlasorRed::YABANCI, "xdg/Tessavane", true},
      {"the data folder others may write into",
       [&](const fs::path&, const fs::path& xdg) {
         fs::create_directories(veri(xdg));
         ::chmod(veri(xdg).c_str(), 0777);
       },
       KlasorRed::YAZILABILIR, "xdg/Tessavane", false},
      {"the data folder a link of another user's to his folder",
       [&](const fs::path& k, const fs::path& xdg) {
         fs::create_directories(k / "onun" / "tarayici");
         baskasina(k / "onun" / "tarayici");
         baskasina(k / "onun");
         fs::create_directory_symlink(k / "onun", veri(xdg));
         baskasina(veri(xdg));
       },
       KlasorRed::YABANCI_BAG, "xdg/Tessavane", true},
      {"the log folder others may write into",
       [&](const fs::path&, const fs::path& xdg) {
         fs::create_directories(veri(xdg) / "gunluk");
         ::chmod((veri(xdg) / "gunluk").c_str(), 0777);
       },
       KlasorRed::YAZILABILIR, "xdg/Tessavane/gunluk", false},
      {"the browser profile another user's",
       [&](const fs::path&, const fs::path& xdg) {
         fs::create_directories(veri(xdg) / "tarayici");
         baskasina(veri(xdg) / "tarayici");
       },
       KlasorRed::YABANCI, "xdg/Tessavane/tarayici", true},
      {"the data folder a link of the user's own to a folder of his",
       [&](const fs::path& k, const fs::path& xdg) {
         fs::create_directories(k / "kendi");
         fs::create_directory_symlink(k / "kendi", veri(xdg));
       },
       std::nullopt, "", false},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    if (disarida(d.ad, d.yalniz_kok)) continue;
    GeciciKlasor k;
    const fs::path xdg = k / "xdg";
    fs::create_directory(xdg);
    ::chmod(xdg.c_str(), 0700);
    ::unsetenv("LOCALAPPDATA");
    ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    ::setenv("HOME", (k / "ev").c_str(), 1);
    d.hazirla(k.yol(), xdg);
    const bool vardi = fs::exists(fs::symlink_status(veri(xdg)));
    // What the refused folder holds, and the data folder when the refused one is on its way.
    const fs::path reddedilen = *d.klasor ? k / d.klasor : k.yol();
    const fs::path bakilan = veri(xdg).lexically_relative(reddedilen).native().starts_with("..")
                                 ? reddedilen
                                 : veri(xdg);
    const std::vector<std::string> once = agac(bakilan);
    std::optional<KlasorRed> red;
    std::string klasor, tur;
    try {
      veri_klasorlerini_denetle();
    } catch (const VeriKlasoruReddi& e) {
      red = e.red();
      klasor = e.klasor();
      tur = e.tur_adi();
      // The sentence for the terminal names the folder and the reason.
      EXPECT_NE(e.neden().find(klasor), std::string::npos) << e.neden();
    }
    EXPECT_EQ(red, d.red);
    if (d.red) {
      EXPECT_EQ(tur, "VeriKlasoruReddi");
      EXPECT_EQ(klasor, reddedilen.string());
      // Nothing is made where another user could reach it.
      EXPECT_EQ(fs::exists(fs::symlink_status(veri(xdg))), vardi);
      EXPECT_EQ(agac(bakilan), once);
    } else {
      // The log folder is made; the browser makes its profile itself when it first starts.
      EXPECT_TRUE(fs::is_directory(veri(xdg) / "gunluk"));
      EXPECT_EQ(kip(veri(xdg) / "gunluk"), 0700u);
      EXPECT_FALSE(fs::exists(veri(xdg) / "tarayici"));
    }
    ::chmod(k.yol().c_str(), 0700);
  }
}

}  // namespace
}  // namespace kestrova::ozel_dosya
