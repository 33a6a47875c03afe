// Folders of the user's own, taken along a way nobody else can change: the walk from "/" name by
// name, what it refuses and why, and the program's own folders (data, log, browser profile).
#include "kestrova/ozel_dosya.hpp"

#include "kestrova/hata.hpp"
#include "kestrova/yollar.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
  // The user's own 0700 folder "ortak" on the way to "ortak/veri", shared through the entry
  // `girdi` of its access list (and so shown as drwxrwx---+).
  auto erisimli = [&klasor](const char* girdi) {
    return [&klasor, girdi](const fs::path& k) {
      klasor(k / "ortak", 0700);
      test::erisim_ekle(k / "ortak", girdi);
      return k / "ortak" / "veri";
    };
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
      {"a folder another group may write into",
       [&](const fs::path& k) { klasor(k / "takim", 02770, std::nullopt, BASKASI);
                                return k / "takim" / "veri"; },
       ozel, KlasorRed::YAZILABILIR, "takim", "takim/veri", true},
      {"a folder on the way with an ACL entry for another user", erisimli("u:nobody:rwx"), ozel,
       KlasorRed::YAZILABILIR, "ortak", "ortak/veri", false},
      {"a folder on the way with an ACL entry for a group that holds another user",
       erisimli("g:nogroup:rwx"), ozel, KlasorRed::YAZILABILIR, "ortak", "ortak/veri", false},
      {"a folder on the way with an ACL entry for another user that its mask leaves reading",
       erisimli("u:nobody:rwx,m::rx"), ozel, std::nullopt, "", "", false},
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
      {"the folder itself with an ACL entry for another user",
       [&](const fs::path& k) {
         klasor(k / "veri", 0700);
         test::erisim_ekle(k / "veri", "u:nobody:rwx");
         return k / "veri";
       },
       ozel, KlasorRed::YAZILABILIR, "veri", "", false},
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
  // A profile of the user's own as the browser leaves it: folders 0700 and 0755, files 0600 and
  // 0644, and its singleton's links of the user's own, one to a folder that has gone.
  const auto profil_yap = [](const fs::path& p) {
    fs::create_directories(p / "Default" / "Local Storage");
    ::chmod(p.c_str(), 0700);
    ::chmod((p / "Default").c_str(), 0755);
    test::dosya_yaz(p / "Local State", "{}");
    test::dosya_yaz(p / "Default" / "Preferences", "{}");
    ::chmod((p / "Default" / "Preferences").c_str(), 0600);
    ::chmod((p / "Local State").c_str(), 0644);
    fs::create_symlink("makine-1234", p / "SingletonLock");
    fs::create_symlink("/tmp/yok/SingletonSocket", p / "SingletonSocket");
  };
  const std::vector<Durum> durumlar = {
      {"XDG_DATA_HOME at another user's folder",
       [&](const fs::path&, const fs::path& xdg) { baskasina(xdg); ::chmod(xdg.c_str(), 0755); },
       KlasorRed::YABANCI, "xdg", true},
      {"XDG_DATA_HOME at a folder others may write into",
       [&](const fs::path&, const fs::path& xdg) { ::chmod(xdg.c_str(), 0777); },
       KlasorRed::YAZILABILIR, "xdg", false},
      // The data folder's parent shared through its access list: the browser would walk a way
      // another user can change by the data folder's name.
      {"XDG_DATA_HOME at the user's folder with an ACL entry for another user",
       [&](const fs::path&, const fs::path& xdg) { test::erisim_ekle(xdg, "u:nobody:rwx"); },
       KlasorRed::YAZILABILIR, "xdg", false},
      {"XDG_DATA_HOME at the user's folder with an ACL entry for a group that holds another user",
       [&](const fs::path&, const fs::path& xdg) { test::erisim_ekle(xdg, "g:nogroup:rwx"); },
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
      // What the browser reads inside its profile: a profile copied or restored with its
      // owners, or a data folder given to the user at its top only.
      {"another user's Default inside the user's own profile",
       [&](const fs::path&, const fs::path& xdg) {
         profil_yap(veri(xdg) / "tarayici");
         baskasina(veri(xdg) / "tarayici" / "Default");
         ::chmod((veri(xdg) / "tarayici" / "Default").c_str(), 0777);
       },
       KlasorRed::YABANCI, "xdg/Tessavane/tarayici/Default", true},
      {"a Default others may write into inside the user's own profile",
       [&](const fs::path&, const fs::path& xdg) {
         profil_yap(veri(xdg) / "tarayici");
         ::chmod((veri(xdg) / "tarayici" / "Default").c_str(), 0777);
       },
       KlasorRed::YAZILABILIR, "xdg/Tessavane/tarayici/Default", false},
      {"preferences others may write into",
       [&](const fs::path&, const fs::path& xdg) {
         profil_yap(veri(xdg) / "tarayici");
         ::chmod((veri(xdg) / "tarayici" / "Default" / "Preferences").c_str(), 0666);
       },
       KlasorRed::YAZILABILIR, "xdg/Tessavane/tarayici/Default/Preferences", false},
      {"preferences another user may write through an ACL entry",
       [&](const fs::path&, const fs::path& xdg) {
         profil_yap(veri(xdg) / "tarayici");
         test::erisim_ekle(veri(xdg) / "tarayici" / "Default" / "Preferences", "u:nobody:rw");
       },
       KlasorRed::YAZILABILIR, "xdg/Tessavane/tarayici/Default/Preferences", false},
      {"a Default shared with a group that holds another user through an ACL entry",
       [&](const fs::path&, const fs::path& xdg) {
         profil_yap(veri(xdg) / "tarayici");
         test::erisim_ekle(veri(xdg) / "tarayici" / "Default", "g:nogroup:rwx");
       },
       KlasorRed::YAZILABILIR, "xdg/Tessavane/tarayici/Default", false},
      {"another user's file deep in the profile",
       [&](const fs::path&, const fs::path& xdg) {
         const fs::path uzanti = veri(xdg) / "tarayici" / "Default" / "Extensions" / "abc" / "1.0";
         profil_yap(veri(xdg) / "tarayici");
         fs::create_directories(uzanti);
         test::dosya_yaz(uzanti / "manifest.json", "{}");
         baskasina(uzanti / "manifest.json");
       },
       KlasorRed::YABANCI, "xdg/Tessavane/tarayici/Default/Extensions/abc/1.0/manifest.json", true},
      {"another user's link in the profile",
       [&](const fs::path& k, const fs::path& xdg) {
         profil_yap(veri(xdg) / "tarayici");
         fs::create_symlink(k / "onun-cerezleri", veri(xdg) / "tarayici" / "Default" / "Cookies");
         baskasina(veri(xdg) / "tarayici" / "Default" / "Cookies");
       },
       KlasorRed::YABANCI_BAG, "xdg/Tessavane/tarayici/Default/Cookies", true},
      {"a sticky folder others may write into in the profile",
       [&](const fs::path&, const fs::path& xdg) {
         profil_yap(veri(xdg) / "tarayici");
         fs::create_directories(veri(xdg) / "tarayici" / "Default" / "Cache");
         ::chmod((veri(xdg) / "tarayici" / "Default" / "Cache").c_str(), 01777);
       },
       KlasorRed::YAZILABILIR, "xdg/Tessavane/tarayici/Default/Cache", false},
      {"the user's own profile as the browser leaves it",
       [&](const fs::path&, const fs::path& xdg) { profil_yap(veri(xdg) / "tarayici"); },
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
    const bool profil_vardi = fs::exists(fs::symlink_status(veri(xdg) / "tarayici"));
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
      EXPECT_EQ(fs::exists(veri(xdg) / "tarayici"), profil_vardi);
    }
    ::chmod(k.yol().c_str(), 0700);
  }
}

// Whether the group `grup` has a member besides this user and root, as python3's grp and pwd
// modules read the group and user databases: a member listed by name, or a user whose primary
// group it is.
bool grupta_baskasi(gid_t grup) {
  const test::KomutSonucu s = test::calistir(
      {test::PYTHON3, "-c",
       "import grp, os, pwd, sys\n"
       "g = int(sys.argv[1]); ben = os.geteuid()\n"
       "baska = lambda u: u not in (ben, 0)\n"
       "try:\n"
       "    adlar = grp.getgrgid(g).gr_mem\n"
       "except KeyError:\n"
       "    adlar = []\n"
       "def kimlik(a):\n"
       "    try:\n"
       "        return pwd.getpwnam(a).pw_uid\n"
       "    except KeyError:\n"
       "        return None\n"
       "var = any(kimlik(a) is None or baska(kimlik(a)) for a in adlar) or \\\n"
       "      any(p.pw_gid == g and baska(p.pw_uid) for p in pwd.getpwall())\n"
       "print(1 if var else 0)\n",
       std::to_string(grup)});
  EXPECT_EQ(s.cikis_kodu, 0) << s.hata;
  return s.cikti == "1\n";
}

// A group counts as the user's alone only without another member: the group database's own
// answer, for the user's primary group, root's, nogroup (the primary group of nobody and of
// system users on Debian), users, and a group id nobody has.
TEST(GrupUyeleri, AreFoundInTheGroupAndUserDatabases) {
  for (const gid_t g : {::getegid(), gid_t{0}, gid_t{65534}, gid_t{100}, gid_t{54321}}) {
    SCOPED_TRACE(g);
    EXPECT_EQ(grubun_baska_uyesi_var(g), grupta_baskasi(g));
  }
  EXPECT_TRUE(grubun_baska_uyesi_var(65534) || ::geteuid() == 65534);
}

// A folder on the way that the user's primary group may write into is taken only while that
// group has no other member: where others are in it (a shared "users" group), they could
// rename the next name away. As root the shared case runs in a child whose group is nogroup,
// which nobody shares.
TEST(OzelKlasor, AFolderTheUsersOwnGroupMayWriteIntoIsTakenOnlyWhenTheGroupIsHisAlone) {
  const auto dene = [](gid_t grup) -> std::string {
    GeciciKlasor k;
    fs::create_directories(k / "grup");
    EXPECT_EQ(::chmod((k / "grup").c_str(), 0770), 0);
    EXPECT_EQ(::chown((k / "grup").c_str(), -1, grup), 0);
    const Sonuc s = ac(k / "grup" / "veri", {true, true, Son::ozel});
    if (s.fd >= 0) ::close(s.fd);
    if (!s.red) return s.tur;
    EXPECT_EQ(s.klasor, (k / "grup").string());
    EXPECT_FALSE(fs::exists(k / "grup" / "veri"));
    return KlasorReddi::kod_adi(*s.red);
  };
  EXPECT_EQ(dene(::getegid()), grupta_baskasi(::getegid()) ? "writable by others" : "");
  if (::geteuid() != 0) return;
  // Only the group changes, in a child of its own: the user stays root, the folder nogroup's.
  int boru[2];
  ASSERT_EQ(::pipe(boru), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(boru[0]);
    const std::string c = ::setegid(65534) == 0 ? dene(65534) : std::string("setegid failed");
    const ssize_t w = ::write(boru[1], c.data(), c.size());
    ::_exit(w == static_cast<ssize_t>(c.size()) ? 0 : 1);
  }
  ::close(boru[1]);
  std::string paylasilan;
  char b[256];
  for (ssize_t n; (n = ::read(boru[0], b, sizeof b)) > 0;) paylasilan.append(b, n);
  ::close(boru[0]);
  int durum = 0;
  ASSERT_EQ(::waitpid(pid, &durum, 0), pid);
  EXPECT_EQ(paylasilan, "writable by others");
}

// Who may write, by the mode and by the whole access list (setfacl, as teams share folders): an
// ACL entry for another user, or for a group that holds one, as the mask leaves it, makes a
// folder or file one that others may write into, while the mask alone (which the mode's group
// bits show once a list has named entries) says nothing of whom it lets write. The answer is
// the same through a descriptor opened for reading and through a place (O_PATH), and a sticky
// folder's entries still cannot be renamed by others. A file system without access lists has
// none.
TEST(BaskalariYazabilir, TheModeAndTheWholeAccessListAreRead) {
  const gid_t baska_grup = 65534;  // nogroup, the primary group of nobody
  struct Durum {
    const char* ad;
    bool dosya;  // a regular file, else a folder
    mode_t kip;
    std::optional<gid_t> grup;
    const char* erisim;  // entries added to its access list, in setfacl's words, or none
    bool yazabilir;
    bool yalniz_kok;     // giving a folder to another group needs root
  };
  const std::string ben = "u:" + std::to_string(::geteuid()) + ":rwx";
  const Durum durumlar[] = {
      {"the user's alone", false, 0700, std::nullopt, nullptr, false, false},
      {"everyone may write", false, 0777, std::nullopt, nullptr, true, false},
      {"another group may write", false, 0770, baska_grup, nullptr, true, true},
      {"an ACL entry for another user", false, 0700, std::nullopt, "u:nobody:rwx", true, false},
      {"an ACL entry for a group that holds another user", false, 0700, std::nullopt,
       "g:nogroup:rwx", true, false},
      {"an ACL entry for another user that the mask leaves reading", false, 0700, std::nullopt,
       "u:nobody:rwx,m::rx", false, false},
      {"an ACL entry that lets another user read", false, 0700, std::nullopt, "u:nobody:rx", false,
       false},
      {"an ACL entry for the user himself", false, 0700, std::nullopt, ben.c_str(), false, false},
      {"an ACL entry for root", false, 0700, std::nullopt, "u:root:rwx", false, false},
      {"a mask that lets write, another group's, no entry that does", false, 0700, baska_grup,
       "u:nobody:rx,m::rwx", false, true},
      {"the owning group's entry lets write, another group's", false, 0700, baska_grup,
       "u:nobody:rx,g::rwx", true, true},
      {"a sticky folder with an ACL entry for another user", false, 01700, std::nullopt,
       "u:nobody:rwx", true, false},
      {"a file with an ACL entry for another user", true, 0600, std::nullopt, "u:nobody:rw", true,
       false},
      {"a file others may read", true, 0644, std::nullopt, nullptr, false, false},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    if (disarida(d.ad, d.yalniz_kok)) continue;
    GeciciKlasor k;
    const fs::path p = k / "o";
    if (d.dosya)
      test::dosya_yaz(p, "x");
    else
      fs::create_directory(p);
    if (d.grup) {
      ASSERT_EQ(::chown(p.c_str(), -1, *d.grup), 0);
    }
    ASSERT_EQ(::chmod(p.c_str(), d.kip), 0);
    if (d.erisim) test::erisim_ekle(p, d.erisim);
    for (const int bayrak : {O_RDONLY, O_PATH}) {
      SCOPED_TRACE(bayrak == O_PATH ? "O_PATH" : "O_RDONLY");
      const int fd = ::open(p.c_str(), bayrak | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      struct stat st {};
      ASSERT_EQ(::fstat(fd, &st), 0);
      EXPECT_EQ(baskalari_yazabilir(fd, st), d.yazabilir);
      if (!d.dosya) {
        EXPECT_EQ(baskalari_degistirebilir(fd, st), d.yazabilir && !(d.kip & S_ISVTX));
      }
      ::close(fd);
    }
  }
  // procfs keeps no access lists: its folders are judged by their mode alone.
  const int fd = ::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_FALSE(baskalari_yazabilir(fd, st));
  ::close(fd);
}

// Only where nobody but the user and root may rename an entry, or move one in, does a name the
// program gives its own entries tell them apart: a folder of the user's or root's that no one
// else may write into, or a sticky one; never one that others may write into without the sticky
// bit, nor one whose owner is another user (he may rename whatever it holds).
TEST(AdlariKorunur, OnlyWhereNobodyElseMayRenameAnEntry) {
  struct Durum {
    const char* ad;
    mode_t kip;
    std::optional<uid_t> sahip;
    std::optional<gid_t> grup;
    bool korunur;
    bool yalniz_kok;  // giving a folder away needs root
    const char* erisim = nullptr;  // an entry added to its access list, in setfacl's words
  };
  const Durum durumlar[] = {
      {"the user's own, for him alone", 0700, std::nullopt, std::nullopt, true, false},
      {"the user's own, others may read", 0755, std::nullopt, std::nullopt, true, false},
      {"the user's own, others may write", 0777, std::nullopt, std::nullopt, false, false},
      {"the user's own, sticky, others may write", 01777, std::nullopt, std::nullopt, true, false},
      {"a team folder of another group", 02770, std::nullopt, gid_t{65534}, false, true},
      {"another user's, sticky", 01777, uid_t{BASKASI}, std::nullopt, false, true},
      {"another user's, for him alone", 0755, uid_t{BASKASI}, std::nullopt, false, true},
      {"root's, sticky", 01777, uid_t{0}, std::nullopt, true, true},
      {"the user's own, an ACL entry for another user", 0700, std::nullopt, std::nullopt, false,
       false, "u:nobody:rwx"},
      {"the user's own, an ACL entry for a group that holds another user", 0700, std::nullopt,
       std::nullopt, false, false, "g:nogroup:rwx"},
      {"the user's own, an ACL entry that lets another user read", 0700, std::nullopt,
       std::nullopt, true, false, "u:nobody:rx"},
      {"the user's own, sticky, an ACL entry for another user", 01700, std::nullopt, std::nullopt,
       true, false, "u:nobody:rwx"},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    if (disarida(d.ad, d.yalniz_kok)) continue;
    GeciciKlasor k;
    const fs::path p = k / "ust";
    fs::create_directory(p);
    if (d.sahip || d.grup) {
      ASSERT_EQ(::chown(p.c_str(), d.sahip ? *d.sahip : -1, d.grup ? *d.grup : -1), 0);
    }
    ASSERT_EQ(::chmod(p.c_str(), d.kip), 0);
    if (d.erisim) test::erisim_ekle(p, d.erisim);
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(adlari_korunur(fd), d.korunur);
    ::close(fd);
  }
  // A file is no folder whose entries could be protected.
  GeciciKlasor k;
  test::dosya_yaz(k / "dosya", "x");
  const int fd = ::open((k / "dosya").c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_FALSE(adlari_korunur(fd));
  ::close(fd);
}

// A missing profile is made for the user alone when asked for (the browser's start), and a
// profile is looked through to the bottom: a folder below the deepest level looked at, or a
// profile of more entries than are looked through, is no profile that passed.
TEST(Profil, IsMadeWhenAskedForAndLookedThroughToTheBottom) {
  GeciciKlasor k;
  EXPECT_THROW(profil_ac(k / "veri" / "tarayici", false), DosyaYok);
  EXPECT_FALSE(fs::exists(k / "veri"));
  const int fd = profil_ac(k / "veri" / "tarayici", true);
  EXPECT_TRUE(ayni_klasor(fd, k / "veri" / "tarayici"));
  ::close(fd);
  EXPECT_EQ(kip(k / "veri" / "tarayici"), 0700u);
  fs::path derin = k / "veri" / "tarayici";
  for (int i = 0; i <= PROFIL_DERINLIGI + 1; ++i) derin /= "d";
  fs::create_directories(derin);
  try {
    ::close(profil_ac(k / "veri" / "tarayici", false));
    ADD_FAILURE() << "a profile deeper than is looked through passed";
  } catch (const SistemHatasi& e) {
    EXPECT_EQ(e.hata_no(), E2BIG);
  }
}

}  // namespace
}  // namespace kestrova::ozel_dosya
