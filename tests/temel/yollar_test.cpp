/*
 * Checks which paths the functions under test derive from environment variables, from
 * user-dirs.dirs and from the user database, and that asking for a path leaves the disk as it was.
 * The fixture saves four variables before each test and restores them afterwards, because the
 * environment belongs to the whole process and would leak into later tests. In between, tests
 * point the variables into a temporary folder and compare the results. One test walks a table of
 * cases, one removes or empties HOME, and one compares directory listings taken before and after
 * the calls.
 */
#include "kestrova/yollar.hpp"

#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace kestrova::yollar {
namespace {

namespace fs = std::filesystem;
using test::GeciciKlasor;

const char* const DEGISKENLER[] = {"HOME", "LOCALAPPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME"};

// Puts the variables above back as they were when the test ends.
class YollarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* ad : DEGISKENLER) {
      const char* d = std::getenv(ad);
      // Copied into a string because later setenv calls may invalidate the pointer. An unset
      // variable gets no entry, while an empty one is stored as "", so TearDown can tell them
      // apart.
      if (d) _eski[ad] = d;
    }
  }
  // Runs even when an ASSERT ends the test body early, so the variables are restored then too.
  void TearDown() override {
    for (const char* ad : DEGISKENLER) {
      auto it = _eski.find(ad);
      if (it == _eski.end())
        ::unsetenv(ad);
      else
        ::setenv(ad, it->second.c_str(), 1);
    }
  }
  // "<T>" in a value stands for the temporary folder.
  std::string yer(std::string s) const {
    // Each search starts again from the beginning, so the loop ends only because the folder's own
    // path does not contain "<T>". With the folder at /tmp/a, "<T>/ev" becomes "/tmp/a/ev".
    for (std::size_t i; (i = s.find("<T>")) != std::string::npos;) s.replace(i, 3, kok.yol().string());
    return s;
  }
  void ayarla(const char* ad, const std::optional<std::string>& deger) const {
    if (deger)
      ::setenv(ad, yer(*deger).c_str(), 1);
    else
      ::unsetenv(ad);
  }

  GeciciKlasor kok;

 private:
  std::map<std::string, std::string> _eski;
};

// One row of the table. In the optional fields nullopt means the variable is unset or no
// user-dirs.dirs is written, while "" means set but empty; ayarla keeps that difference.
struct Durum {
  const char* ad;
  std::optional<std::string> home, localappdata, xdg_data_home, xdg_config_home;
  std::optional<std::string> user_dirs;  // content of <config>/user-dirs.dirs
  std::string veri;                       // expected data folder
  std::string belgeler;                   // expected Documents folder
};

TEST_F(YollarTest, PathsFollowTheEnvironment) {
  const std::string U = "<T>/ev/.config/user-dirs.dirs";
  // Values follow the field order of Durum. In the escaped row the file holds Dökü\"man\$lar/ and
  // the result must be Dökü"man$lar: backslashes and the trailing slash go, and the later line
  // beats "ilk". In the ignored row none of the six lines counts, so the result falls back to
  // Documents under HOME.
  const std::vector<Durum> durumlar = {
      {"LOCALAPPDATA set", "<T>/ev", "<T>/lad", "<T>/xdg", std::nullopt, std::nullopt,
       "<T>/lad/Tessavane", "<T>/ev/Documents"},
      {"LOCALAPPDATA with a trailing slash", "<T>/ev", "<T>/lad/", std::nullopt, std::nullopt,
       std::nullopt, "<T>/lad/Tessavane", "<T>/ev/Documents"},
      {"LOCALAPPDATA empty, XDG_DATA_HOME set", "<T>/ev", "", "<T>/xdg", std::nullopt,
       std::nullopt, "<T>/xdg/Tessavane", "<T>/ev/Documents"},
      {"LOCALAPPDATA unset, XDG_DATA_HOME set", "<T>/ev", std::nullopt, "<T>/xdg/", std::nullopt,
       std::nullopt, "<T>/xdg/Tessavane", "<T>/ev/Documents"},
      {"both unset", "<T>/ev", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       "<T>/ev/.local/share/Tessavane", "<T>/ev/Documents"},
      {"both empty", "<T>/ev", "", "", std::nullopt, std::nullopt,
       "<T>/ev/.local/share/Tessavane", "<T>/ev/Documents"},
      {"XDG_DATA_HOME relative is ignored", "<T>/ev", std::nullopt, "goreli/veri", std::nullopt,
       std::nullopt, "<T>/ev/.local/share/Tessavane", "<T>/ev/Documents"},
      {"HOME with a trailing slash", "<T>/ev/", std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, "<T>/ev/.local/share/Tessavane", "<T>/ev/Documents"},
      {"user-dirs with $HOME", "<T>/ev", std::nullopt, std::nullopt, std::nullopt,
       "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Masaüstü\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"\n",
       "<T>/ev/.local/share/Tessavane", "<T>/ev/Belgeler"},
      {"user-dirs absolute, escaped, last line counts", "<T>/ev", std::nullopt, std::nullopt,
       std::nullopt,
       "XDG_DOCUMENTS_DIR=\"$HOME/ilk\"\n  XDG_DOCUMENTS_DIR = \"<T>/Dökü\\\"man\\$lar/\"  # son\n",
       "<T>/ev/.local/share/Tessavane", "<T>/Dökü\"man$lar"},
      {"user-dirs $HOME alone", "<T>/ev", std::nullopt, std::nullopt, std::nullopt,
       "XDG_DOCUMENTS_DIR=\"$HOME\"\n", "<T>/ev/.local/share/Tessavane", "<T>/ev"},
      {"user-dirs forms that are ignored", "<T>/ev", std::nullopt, std::nullopt, std::nullopt,
       "XDG_DOCUMENTS_DIR=\"goreli\"\nXDG_DOCUMENTS_DIR=\"$HOMEX/a\"\n"
       "#XDG_DOCUMENTS_DIR=\"/yorum\"\nXDG_DOCUMENTS_DIR=\"/kapanmamis\n"
       "XDG_DOCUMENTS_DIRX=\"/baska\"\nXDG_DOCUMENTS_DIR=\"\"\n",
       "<T>/ev/.local/share/Tessavane", "<T>/ev/Documents"},
      {"user-dirs under XDG_CONFIG_HOME", "<T>/ev", std::nullopt, std::nullopt, "<T>/cfg",
       "XDG_DOCUMENTS_DIR=\"$HOME/Cfg Belgeler\"\n", "<T>/ev/.local/share/Tessavane",
       "<T>/ev/Cfg Belgeler"},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    ayarla("HOME", d.home);
    ayarla("LOCALAPPDATA", d.localappdata);
    ayarla("XDG_DATA_HOME", d.xdg_data_home);
    ayarla("XDG_CONFIG_HOME", d.xdg_config_home);
    // Rows share one temporary folder, so a user-dirs.dirs left by an earlier row would change the
    // Documents folder expected here.
    fs::remove_all(kok / "ev");
    fs::remove_all(kok / "cfg");
    if (d.user_dirs) {
      fs::path u = d.xdg_config_home ? fs::path(yer(*d.xdg_config_home)) : fs::path(yer(U)).parent_path();
      fs::create_directories(u);
      // yer fills in "<T>" but leaves $HOME as text, so expanding it is left to the code under
      // test.
      test::dosya_yaz(u / "user-dirs.dirs", yer(*d.user_dirs));
      // A file in the other place must not be read.
      if (d.xdg_config_home) {
        fs::create_directories(kok / "ev" / ".config");
        test::dosya_yaz(kok / "ev" / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/yanlis\"\n");
      }
    }
    // The expected subpaths are built from the table's value, not from what veri_dizini returned,
    // so a wrong data folder cannot confirm itself.
    const std::string veri = yer(d.veri);
    EXPECT_EQ(veri_dizini(), veri);
    EXPECT_EQ(gunluk_dizini(), veri + "/gunluk");
    EXPECT_EQ(ayar_dosyasi(), veri + "/ayarlar.json");
    EXPECT_EQ(tarayici_profili(), veri + "/tarayici");
    EXPECT_EQ(_belgeler(), yer(d.belgeler));
    EXPECT_EQ(varsayilan_vaka_koku(), yer(d.belgeler) + "/Tessavane");
    EXPECT_FALSE(paket_aile_adi().has_value());
  }
}

TEST_F(YollarTest, HomeComesFromTheUserDatabaseWithoutHOME) {
  passwd* pw = ::getpwuid(::getuid());
  ASSERT_NE(pw, nullptr);
  // Copied at once, since a later getpwuid call may overwrite the record pw points to.
  const std::string ev = pw->pw_dir;
  // "unset" is a marker for removing HOME, not a value given to it; "" really is set as the value.
  // Both must lead to the folder in the user database.
  for (const char* home : {"unset", ""}) {
    SCOPED_TRACE(home);
    if (std::string(home) == "unset")
      ::unsetenv("HOME");
    else
      ::setenv("HOME", home, 1);
    ::unsetenv("LOCALAPPDATA");
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("XDG_CONFIG_HOME", kok.yol().c_str(), 1);  // keep away from the real user's files
    EXPECT_EQ(_ev(), ev);
    EXPECT_EQ(veri_dizini(), (fs::path(ev) / ".local/share/Tessavane").string());
    // Nothing here writes a user-dirs.dirs into the configuration folder, so the Documents
    // fallback applies.
    EXPECT_EQ(_belgeler(), (fs::path(ev) / "Documents").string());
  }
}

// Lists the paths of files and folders at every depth, not their contents. The set makes
// comparison independent of the unspecified iteration order.
std::set<std::string> _agac(const fs::path& kok) {
  std::set<std::string> s;
  for (auto& g : fs::recursive_directory_iterator(kok)) s.insert(g.path().string());
  return s;
}

TEST_F(YollarTest, NoPathOperationCreatesAnything) {
  fs::create_directories(kok / "ev" / ".config");
  test::dosya_yaz(kok / "ev" / ".config" / "user-dirs.dirs",
                  "XDG_DOCUMENTS_DIR=\"$HOME/Belgeler\"\n");
  // Taken after the setup above, so the test's own file and folders count as already present.
  const auto once = _agac(kok.yol());
  // Covers both sources of the data folder: "<T>/lad" is used directly, while empty and unset lead
  // to .local/share under HOME.
  for (auto lad : std::vector<std::optional<std::string>>{"<T>/lad", "", std::nullopt}) {
    ayarla("HOME", "<T>/ev");
    ayarla("LOCALAPPDATA", lad);
    ayarla("XDG_DATA_HOME", std::nullopt);
    ayarla("XDG_CONFIG_HOME", std::nullopt);
    // The second pass repeats the calls in the same environment, so something created only on a
    // repeated call would show up too.
    for (int i = 0; i < 2; ++i) {
      (void)veri_dizini();
      (void)gunluk_dizini();
      (void)ayar_dosyasi();
      (void)tarayici_profili();
      (void)varsayilan_vaka_koku();
      (void)paket_aile_adi();
      (void)_yerel();
      (void)_belgeler();
    }
  }
  EXPECT_EQ(_agac(kok.yol()), once);
  EXPECT_FALSE(fs::exists(kok / "lad"));
  EXPECT_FALSE(fs::exists(kok / "ev" / "Belgeler"));
}

}  // namespace
}  // namespace kestrova::yollar
