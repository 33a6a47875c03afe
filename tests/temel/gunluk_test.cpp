#include "kestrova/gunluk.hpp"

#include "kestrova/cekirdek/maske.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/ozel_dosya.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::gunluk {
namespace {

namespace fs = std::filesystem;
using test::dosya_oku;
using test::GeciciKlasor;

// 2025-03-07 11:05:09.046999 UTC, which is 14:05:09,046 at +03:00.
std::chrono::system_clock::time_point _sabit_an() {
  std::tm t{};
  t.tm_year = 125;
  t.tm_mon = 2;
  t.tm_mday = 7;
  t.tm_hour = 11;
  t.tm_min = 5;
  t.tm_sec = 9;
  return std::chrono::system_clock::from_time_t(timegm(&t)) + std::chrono::microseconds(46999);
}

class Gunluk : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "<+03>-3", 1);
    tzset();
    _ic::saat_ayarla(_sabit_an);
    yol = gunlugu_kur((klasor / "gunluk").string());
  }
  void TearDown() override {
    gunlugu_kapat();
    _ic::saat_ayarla(nullptr);
    unsetenv("TZ");
    tzset();
  }
  std::string oku(const std::string& ek = "") const { return dosya_oku(yol + ek); }
  std::set<std::string> dosyalar() const {
    std::set<std::string> d;
    for (const auto& g : fs::directory_iterator(klasor / "gunluk")) d.insert(g.path().filename());
    return d;
  }

  GeciciKlasor klasor;
  std::string yol;
  static constexpr const char* BAS = "2025-03-07 14:05:09,046 ";
};

TEST_F(Gunluk, RecordLineIsByteExact) {
  EXPECT_EQ(yol, (klasor / "gunluk" / "uygulama.log").string());
  cikis("hata");
  Gunlukcu g("kestrova.deneme");
  g.warning("first\nsecond\r\nthird");
  g.yaz(Seviye::DEBUG, "never written");
  g.error("%s of %d done, 100%% sure, %s left", "one", 3);
  g.info("no arguments: 100%% stays");
  g.critical("bad %z and %s and %", "x");
  EXPECT_EQ(oku(),
            std::string(BAS) + "INFO kestrova.gunluk: cikis sebep=hata\r\n" + BAS +
                "WARNING kestrova.deneme: first\r\nsecond\r\r\nthird\r\n" + BAS +
                "ERROR kestrova.deneme: one of 3 done, 100% sure, %s left\r\n" + BAS +
                "INFO kestrova.deneme: no arguments: 100%% stays\r\n" + BAS +
                "CRITICAL kestrova.deneme: bad %z and x and %\r\n");
}

TEST_F(Gunluk, WholeRecordIsMaskedAndAppended) {
  Gunlukcu g("kestrova.deneme");
  g.info("opened %s into %s", "https://gizli.example/dava?x=1", "/home/ayse/Dava Yilmaz/ek.pdf");
  gunlugu_kapat();
  // A new run appends to the same file (the first one left no exit line).
  gunlugu_kur((klasor / "gunluk").string());
  g.info("second run, bad byte \xff");
  EXPECT_EQ(oku(), std::string(BAS) + "INFO kestrova.deneme: opened <url> into <yol>\r\n" + BAS +
                       "WARNING kestrova.gunluk: previous run ended abnormally\r\n" + BAS +
                       "INFO kestrova.deneme: second run, bad byte \xef\xbf\xbd\r\n");
}

TEST(GunlukKur, RaisesWhenFolderOrFileCannotBeMade) {
  GeciciKlasor k;
  test::dosya_yaz(k / "dosya", "x");
  EXPECT_THROW(gunlugu_kur((k / "dosya").string()), SistemHatasi);
  EXPECT_THROW(gunlugu_kur((k / "dosya" / "alt").string()), SistemHatasi);
  fs::create_directories(k / "g" / "uygulama.log");
  EXPECT_THROW(gunlugu_kur((k / "g").string()), KlasorOlan);
  // Nothing is set up: logging is still harmless.
  Gunlukcu("kestrova.deneme").info("nowhere");
  // Parents are created.
  EXPECT_EQ(gunlugu_kur((k / "a" / "b").string()), (k / "a" / "b" / "uygulama.log").string());
  gunlugu_kapat();
}

TEST(GunlukKur, FoldersAndFilesAreTheUsersAlone) {
  GeciciKlasor k;
  const mode_t eski = ::umask(022);
  gunlugu_kur((k / "veri" / "gunluk").string());
  Gunlukcu g("kestrova.deneme");
  g.info(std::string(600000, 'a'));
  g.info(std::string(600000, 'b'));  // rolls over: the new file is made the same way
  gunlugu_kapat();
  ::umask(eski);
  auto kip = [](const fs::path& p) { return fs::symlink_status(p).permissions(); };
  const auto dosya = fs::perms::owner_read | fs::perms::owner_write;
  EXPECT_EQ(kip(k / "veri"), fs::perms::owner_all);
  EXPECT_EQ(kip(k / "veri" / "gunluk"), fs::perms::owner_all);
  EXPECT_EQ(kip(k / "veri" / "gunluk" / "uygulama.log"), dosya);
  EXPECT_EQ(kip(k / "veri" / "gunluk" / "uygulama.log.1"), dosya);
}

// The log folder is used through the descriptor it was checked by: moved away and a link put in
// its place, the records and the roll-over go on in the folder itself and never reach the link's
// target. A log folder that other users may write into, or one under such a folder, gets
// nothing at all.
TEST(GunlukKur, TheCheckedFolderIsUsedThroughItsDescriptorAlone) {
  GeciciKlasor k;
  gunlugu_kur((k / "gunluk").string());
  Gunlukcu g("kestrova.deneme");
  g.info("before the move");
  fs::rename(k / "gunluk", k / "tasindi");
  fs::create_directory(k / "baska");
  fs::create_directory_symlink(k / "baska", k / "gunluk");
  g.info(std::string(600000, 'a'));
  g.info(std::string(600000, 'b'));  // rolls over
  gunlugu_kapat();
  EXPECT_TRUE(fs::is_empty(k / "baska"));
  EXPECT_NE(dosya_oku(k / "tasindi" / "uygulama.log.1").find("before the move"), std::string::npos);
  EXPECT_NE(dosya_oku(k / "tasindi" / "uygulama.log").find("bbbb"), std::string::npos);

  for (const char* ortak : {"acik", "ust"}) {
    SCOPED_TRACE(ortak);
    const fs::path klasor = std::string(ortak) == "acik" ? k / "acik" : k / "ust" / "gunluk";
    fs::create_directories(klasor);
    fs::permissions(k / ortak, fs::perms::all);
    EXPECT_THROW(gunlugu_kur(klasor.string()), ozel_dosya::KlasorReddi);
    g.info("nowhere");
    EXPECT_TRUE(fs::is_empty(klasor));
  }
}

TEST(GunlukKur, NeitherALinkNorAFifoIsOpened) {
  GeciciKlasor k;
  test::dosya_yaz(k / "hedef", "another file");
  struct Durum {
    const char* ad;
    std::function<void(const fs::path&)> yap;
    int hata_no;
  } durumlar[] = {
      {"a link to a file", [&](const fs::path& p) { fs::create_symlink(k / "hedef", p); }, ELOOP},
      {"a dangling link", [&](const fs::path& p) { fs::create_symlink(k / "yok", p); }, ELOOP},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, ENXIO},
  };
  int n = 0;
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const fs::path klasor = k / std::to_string(n++);
    fs::create_directory(klasor);
    d.yap(klasor / "uygulama.log");
    const auto bas = std::chrono::steady_clock::now();
    int hata_no = 0;
    try {
      gunlugu_kur(klasor.string());
      gunlugu_kapat();
    } catch (const SistemHatasi& e) {
      hata_no = e.hata_no();
    }
    EXPECT_EQ(hata_no, d.hata_no);
    // A FIFO without a reader is refused at once instead of waiting for one.
    EXPECT_LT(std::chrono::steady_clock::now() - bas, std::chrono::seconds(1));
  }
  EXPECT_EQ(dosya_oku(k / "hedef"), "another file");
  EXPECT_FALSE(fs::exists(fs::symlink_status(k / "yok")));
}

// ---------------------------------------------------------------------------------------
// The safe root (the mask itself is cekirdek/maske's)

// The log leaves readable the paths inside the installation folder that start-up hands it
// (the executable's folder) and masks every other one; a folder that also holds the user's
// data (in the home folder, holding it, in a temporary folder) makes no path readable. Each
// case hands its own folder, so the test holds wherever the build lies; the executable's own
// folder is a safe root exactly when it lies outside the temporary folders (the home folder
// is a made-up one here).
TEST(Maskele, SafeRootIsTheExecutablesFolder) {
  GeciciKlasor k;
  test::kullanici_klasorlerini_yonlendir(k);
  setenv("HOME", "/home/ayse", 1);
  const fs::path exe = fs::canonical("/proc/self/exe").parent_path();
  auto icinde = [](const fs::path& a, const char* b) {
    if (!b || !*b) return false;
    const std::string kok = fs::path(b).lexically_normal().string();
    const std::string yol = a.lexically_normal().string();
    return yol == kok || yol.starts_with(kok.back() == '/' ? kok : kok + "/");
  };
  // A build in a temporary folder, or in a real home folder that happens to be the made-up
  // one, holds user data too.
  const bool exe_gecici = icinde(exe, "/tmp") || icinde(exe, "/var/tmp") ||
                          icinde(exe, std::getenv("TMPDIR")) || icinde(exe, "/home/ayse");
  struct Durum {
    std::string kurulum;
    std::string kok;  // the safe root, normalised; empty for none
  } durumlar[] = {
      {"/opt/Tessavane", "\\opt\\tessavane"},
      {"/srv/t/../tessavane/", "\\srv\\tessavane"},
      {"/home/ayse/bin/tessavane", ""},  // in the home folder
      {"/home", ""},                     // holding it
      {"/tmp/tessavane", ""},            // in a temporary folder
      {(k / "LOCALAPPDATA" / "Tessavane").string(), ""},  // the data folder
      {"", ""},
      {exe.string(), exe_gecici ? "" : cekirdek::maske::normal_bicim(exe.string())},
  };
  Gunlukcu g("kestrova.deneme");
  int n = 0;
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.kurulum);
    const fs::path klasor = k / ("g" + std::to_string(n++));
    gunlugu_kur(klasor.string(), d.kurulum);
    fs::path kok = d.kurulum.empty() ? fs::path("/opt/x") : fs::path(d.kurulum).lexically_normal();
    if (!kok.has_filename()) kok = kok.parent_path();
    const bool guvenli = !d.kok.empty();
    const std::string ic = (kok / "kestrova" / "diller" / "tr.json").string();
    g.info("read %s", ic);
    g.info("read %s", kok.string() + "x/a");
    g.info("read %s", "/home/ayse/x");
    gunlugu_kapat();
    EXPECT_EQ(_guvenli_kokler(), guvenli ? std::vector<std::string>{d.kok} : std::vector<std::string>{});
    const std::string l = dosya_oku(klasor / "uygulama.log");
    EXPECT_NE(l.find(" INFO kestrova.deneme: read " + (guvenli ? ic : std::string("<yol>")) + "\r\n"),
              std::string::npos) << l;
    EXPECT_EQ(l.find(kok.string() + "x"), std::string::npos) << l;
    EXPECT_EQ(l.find("/home/ayse"), std::string::npos) << l;
  }
}

// ---------------------------------------------------------------------------------------
// Roll-over

class GunlukDevir : public Gunluk {
 protected:
  // Length in characters of the record text of `mesaj` (without its line end).
  static std::size_t uzunluk(std::size_t mesaj) {
    return std::string(BAS).size() + std::string("INFO kestrova.deneme: ").size() + mesaj;
  }
  Gunlukcu g{"kestrova.deneme"};
};

// A long record is masked before the handler's lock is taken: a short record from another
// thread, started while the long one is being masked, does not wait for it.
TEST_F(GunlukDevir, MaskingDoesNotHoldOtherThreadsBack) {
  std::string uzun;
  while (uzun.size() < 900 * 1024) uzun += "'/home/ayse/Dava/x' ";
  std::atomic<bool> basladi{false};
  double uzun_sure = 0;
  std::thread t([&] {
    basladi = true;
    const auto bas = std::chrono::steady_clock::now();
    g.info(uzun);
    uzun_sure = std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
  });
  while (!basladi) std::this_thread::yield();
  const auto bas = std::chrono::steady_clock::now();
  g.info("short");
  const double kisa_sure = std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
  t.join();
  const std::string icerik = oku();
  const auto kisa = icerik.find("kestrova.deneme: short");
  ASSERT_NE(kisa, std::string::npos);
  if (kisa_sure * 4 < uzun_sure) {
    // The short record was done long before the long one: it was written first.
    EXPECT_EQ(kisa, std::string(BAS).size() + std::string("INFO ").size());
  }
  EXPECT_EQ(icerik.find("/home"), std::string::npos);
}

TEST_F(GunlukDevir, FirstRecordOfAnEmptyFileStaysHoweverLong) {
  g.info(std::string(1500000, 'a'));
  EXPECT_EQ(dosyalar(), (std::set<std::string>{"uygulama.log"}));
  g.info("b");
  EXPECT_EQ(dosyalar(), (std::set<std::string>{"uygulama.log", "uygulama.log.1"}));
  EXPECT_EQ(oku(".1").size(), uzunluk(1500000) + 2);
  EXPECT_EQ(oku(), std::string(BAS) + "INFO kestrova.deneme: b\r\n");
}

// The limit compares the file's size in bytes plus the new record's length in characters
// (with one line feed) against 1,000,000: "ç" counts once, a line feed once, though each
// takes two bytes in the file.
TEST_F(GunlukDevir, RollsOverAtExactlyTheLimitAsCounted) {
  g.info(std::string(400000, 'a'));
  const std::size_t boyut = oku().size();
  ASSERT_EQ(boyut, uzunluk(400000) + 2);
  std::string ikinci;
  for (std::size_t i = 0; i < 100000; ++i) ikinci += "\xc3\xa7";
  ikinci += "\n";
  // boyut + chars + 1 == 999,999: no roll-over, though the file then passes 1,000,000 bytes.
  ikinci += std::string(999999 - 1 - boyut - uzunluk(100001), 'b');
  g.info(ikinci);
  EXPECT_EQ(dosyalar(), (std::set<std::string>{"uygulama.log"}));
  EXPECT_GT(oku().size(), AZAMI_BAYT);

  gunlugu_kapat();
  fs::remove_all(klasor / "gunluk");
  gunlugu_kur((klasor / "gunluk").string());
  g.info(std::string(400000, 'a'));
  ikinci.push_back('b');  // one character more: exactly 1,000,000
  g.info(ikinci);
  EXPECT_EQ(dosyalar(), (std::set<std::string>{"uygulama.log", "uygulama.log.1"}));
  EXPECT_EQ(oku(".1").size(), boyut);
}

TEST_F(GunlukDevir, KeepsThreeRolledFiles) {
  for (char c : std::string("12345")) g.info(std::string(1, c) + std::string(600000, c));
  EXPECT_EQ(dosyalar(), (std::set<std::string>{"uygulama.log", "uygulama.log.1", "uygulama.log.2",
                                               "uygulama.log.3"}));
  auto ilk = [](const std::string& s) { return s.substr(std::string(BAS).size() + 22, 1); };
  EXPECT_EQ(ilk(oku()), "5");
  EXPECT_EQ(ilk(oku(".1")), "4");
  EXPECT_EQ(ilk(oku(".2")), "3");
  EXPECT_EQ(ilk(oku(".3")), "2");  // the first record is gone
}

TEST_F(GunlukDevir, FailedRollOverLosesTheRecordAndIsTriedAgain) {
  g.info(std::string(999990, 'a'));
  // A folder where the oldest rolled file goes cannot be deleted.
  test::dosya_yaz(klasor / "gunluk" / "uygulama.log.2", "old 2");
  fs::create_directories(klasor / "gunluk" / "uygulama.log.3" / "x");
  EXPECT_NO_THROW(g.info("lost one"));
  EXPECT_NO_THROW(g.info("lost two"));
  EXPECT_EQ(oku().size(), uzunluk(999990) + 2);
  fs::remove_all(klasor / "gunluk" / "uygulama.log.3");
  g.info("kept");
  EXPECT_EQ(oku(), std::string(BAS) + "INFO kestrova.deneme: kept\r\n");
  EXPECT_EQ(oku(".1").size(), uzunluk(999990) + 2);
  EXPECT_EQ(oku(".3"), "old 2");
}

TEST_F(GunlukDevir, EightThreadsLeaveEveryRecordWhole) {
  constexpr int IS_PARCACIGI = 8, KAYIT = 120;
  std::vector<std::thread> t;
  for (int i = 0; i < IS_PARCACIGI; ++i)
    t.emplace_back([this, i] {
      for (int k = 0; k < KAYIT; ++k) {
        const std::string dolgu((k * 37 + i * 101) % 6000 + 1, static_cast<char>('a' + i));
        g.warning("t%d r%d\n%s\nend t%d r%d", i, k, dolgu, i, k);
      }
    });
  for (auto& x : t) x.join();
  // Two or more roll-overs happened meanwhile; nothing was lost.
  ASSERT_GE(dosyalar().size(), 3u);
  std::string hepsi;
  for (const char* ek : {".3", ".2", ".1", ""})
    if (fs::exists(yol + ek)) hepsi += oku(ek);
  std::set<std::string> gorulen;
  std::size_t p = 0;
  const std::string bas = std::string(BAS) + "WARNING kestrova.deneme: ";
  while (p < hepsi.size()) {
    ASSERT_EQ(hepsi.compare(p, bas.size(), bas), 0) << "at " << p;
    p += bas.size();
    const std::size_t s1 = hepsi.find("\r\n", p);
    const std::string kimlik = hepsi.substr(p, s1 - p);
    const std::size_t s2 = hepsi.find("\r\n", s1 + 2);
    const std::string dolgu = hepsi.substr(s1 + 2, s2 - s1 - 2);
    const std::size_t s3 = hepsi.find("\r\n", s2 + 2);
    ASSERT_EQ(hepsi.substr(s2 + 2, s3 - s2 - 2), "end " + kimlik);
    ASSERT_FALSE(dolgu.empty());
    ASSERT_EQ(dolgu.find_first_not_of(dolgu[0]), std::string::npos);
    ASSERT_EQ(dolgu[0], 'a' + (kimlik[1] - '0'));
    ASSERT_TRUE(gorulen.insert(kimlik).second);
    p = s3 + 2;
  }
  EXPECT_EQ(gorulen.size(), static_cast<std::size_t>(IS_PARCACIGI * KAYIT));
}

// ---------------------------------------------------------------------------------------
// The exit line

TEST_F(Gunluk, ExitLineOnlyForTheListedReasons) {
  std::string beklenen;
  for (auto s : CIKIS_SEBEPLERI) {
    cikis(s);
    beklenen += std::string(BAS) + "INFO kestrova.gunluk: cikis sebep=" + std::string(s) + "\r\n";
  }
  for (const char* yanlis : {"HATA", "hata ", " hata", "", "bilinmeyen", "pencere"}) {
    try {
      cikis(yanlis);
      ADD_FAILURE() << yanlis;
    } catch (const GecersizDeger& e) {
      EXPECT_EQ(e.mesaj(), yanlis);
      EXPECT_EQ(e.tur_adi(), "GecersizDeger");
    }
  }
  EXPECT_EQ(oku(), beklenen);
}

// ---------------------------------------------------------------------------------------
// The previous run's end

// Records of an earlier day, as a run writes them.
constexpr const char* ONCE = "2025-03-06 09:00:00,001 ";
std::string _kayit(const std::string& govde) { return std::string(ONCE) + govde + "\r\n"; }
const std::string BASLADI = _kayit("INFO kestrova.main: started, language=tr");
const std::string CIKTI = _kayit("INFO kestrova.gunluk: cikis sebep=pencere_kapatma");
const std::string UYARI = "WARNING kestrova.gunluk: previous run ended abnormally\r\n";

// What a start over the earlier log files (absent: no such file) adds: the warning line when
// the previous run has no exit line, then this run's own records.
TEST_F(Gunluk, AStartAfterARunWithoutItsExitLineSaysSoOnce) {
  struct Durum {
    const char* ad;
    std::optional<std::string> log;
    std::optional<std::string> yedek;  // "uygulama.log.1"
    bool uyari;
  };
  const std::string uzun = _kayit("WARNING kestrova.deneme: " + std::string(10000, 'u'));
  const std::vector<Durum> durumlar = {
      {"no earlier log", std::nullopt, std::nullopt, false},
      {"an empty log", "", std::nullopt, false},
      {"ended with its exit line", BASLADI + CIKTI, std::nullopt, false},
      {"ended with the exit line of an error", BASLADI + _kayit("INFO kestrova.gunluk: cikis sebep=hata"),
       std::nullopt, false},
      {"a long record before the exit line", BASLADI + uzun + CIKTI, std::nullopt, false},
      {"no exit line at all", BASLADI, std::nullopt, true},
      {"a run after the last exit line", BASLADI + CIKTI + BASLADI, std::nullopt, true},
      {"a long last record", BASLADI + CIKTI + uzun, std::nullopt, true},
      {"the last record cut off", BASLADI + CIKTI + "2025-03-06 09:00:01,5", std::nullopt, true},
      {"the exit line without its line end", BASLADI + CIKTI.substr(0, CIKTI.size() - 2),
       std::nullopt, true},
      {"an exit line of no known reason",
       BASLADI + _kayit("INFO kestrova.gunluk: cikis sebep=bilinmeyen"), std::nullopt, true},
      {"an exit line of another logger", BASLADI + _kayit("INFO kestrova.deneme: cikis sebep=hata"),
       std::nullopt, true},
      {"an exit line as part of another record",
       BASLADI + std::string(ONCE) + "WARNING kestrova.deneme: x cikis sebep=hata\r\n", std::nullopt,
       true},
      // The run ended between a roll-over and its next record: its end is in the rolled file.
      {"an empty log after a roll-over", "", BASLADI, true},
      {"no log after a roll-over", std::nullopt, BASLADI, true},
      {"no log after a roll-over, the exit line rolled", std::nullopt, BASLADI + CIKTI, false},
      {"a log of its own: the rolled file is not asked", BASLADI + CIKTI, BASLADI, false},
  };
  gunlugu_kapat();
  int n = 0;
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const fs::path k = klasor / ("d" + std::to_string(n++));
    fs::create_directories(k);
    if (d.log) test::dosya_yaz(k / "uygulama.log", *d.log);
    if (d.yedek) test::dosya_yaz(k / "uygulama.log.1", *d.yedek);
    gunlugu_kur(k.string());
    Gunlukcu("kestrova.deneme").info("this run");
    gunlugu_kapat();
    EXPECT_EQ(dosya_oku(k / "uygulama.log"),
              d.log.value_or("") + (d.uyari ? std::string(BAS) + UYARI : std::string()) + BAS +
                  "INFO kestrova.deneme: this run\r\n");
    if (d.yedek) {
      EXPECT_EQ(dosya_oku(k / "uygulama.log.1"), *d.yedek);
    }
  }
}

// One abnormal end is told once: the run that told it and then ended normally leaves the next
// start silent; a run that is itself cut off is told at the start after it.
TEST_F(Gunluk, EachAbnormalEndIsToldAtTheNextStartOnly) {
  gunlugu_kapat();
  const fs::path k = klasor / "sira";
  fs::create_directories(k);
  test::dosya_yaz(k / "uygulama.log", BASLADI);
  const auto uyarilar = [&] {
    const std::string l = dosya_oku(k / "uygulama.log");
    std::size_t sayi = 0;
    for (auto i = l.find(UYARI); i != std::string::npos; i = l.find(UYARI, i + 1)) ++sayi;
    return sayi;
  };
  gunlugu_kur(k.string());  // after the cut-off fixture run
  cikis("pencere_kapatma");
  gunlugu_kapat();
  EXPECT_EQ(uyarilar(), 1u);
  gunlugu_kur(k.string());  // after a normal end; this run is cut off after one record
  Gunlukcu("kestrova.main").info("started, language=tr");
  gunlugu_kapat();
  EXPECT_EQ(uyarilar(), 1u);
  gunlugu_kur(k.string());  // after the run just before, which left no exit line
  cikis("tek_ornek");
  gunlugu_kapat();
  EXPECT_EQ(uyarilar(), 2u);
  gunlugu_kur(k.string());
  cikis("oz_denetim");
  gunlugu_kapat();
  EXPECT_EQ(uyarilar(), 2u);
}

// At the program's start the judgement waits until the single-instance lock is held: a second
// copy, which never gets the lock, writes nothing about the copy that still runs, and what such
// copies leave in the log (their translation line and their exit line) hides neither the
// abnormal nor the normal end of the copy that held the lock.
TEST_F(Gunluk, ThePreviousRunIsJudgedOnlyOnceTheLockIsHeld) {
  const std::string ikinci = _kayit("INFO kestrova.main: qt translation en: True") +
                             _kayit("INFO kestrova.gunluk: cikis sebep=tek_ornek");
  struct Durum {
    const char* ad;
    std::string log;
    bool uyari;
  };
  const std::vector<Durum> durumlar = {
      {"the holder ended with its exit line", BASLADI + CIKTI, false},
      {"the holder left no exit line", BASLADI, true},
      {"the holder was killed after a second copy came and went", BASLADI + ikinci, true},
      {"... after two second copies", BASLADI + ikinci + ikinci, true},
      {"the holder ended normally, then a second copy came", BASLADI + CIKTI + ikinci, false},
      {"a second copy and nothing before it", ikinci, false},
      {"a self-check ended after the holder", BASLADI + CIKTI +
                                                  _kayit("INFO kestrova.gunluk: cikis sebep=oz_denetim"),
       false},
      {"the holder's last record cut off before a second copy",
       BASLADI + std::string(ONCE) + "INFO kestrova.main: yar\r\n" + ikinci, true},
  };
  gunlugu_kapat();
  int n = 0;
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const fs::path k = klasor / ("kilit" + std::to_string(n++));
    fs::create_directories(k);
    test::dosya_yaz(k / "uygulama.log", d.log);
    gunlugu_kur(k.string(), {}, true);
    Gunlukcu("kestrova.main").info("qt translation en: True");
    // Before the lock (and in a copy that never gets it): nothing is told.
    EXPECT_EQ(dosya_oku(k / "uygulama.log"),
              d.log + std::string(BAS) + "INFO kestrova.main: qt translation en: True\r\n");
    onceki_bitisi_bildir();
    onceki_bitisi_bildir();  // told once
    gunlugu_kapat();
    EXPECT_EQ(dosya_oku(k / "uygulama.log"),
              d.log + std::string(BAS) + "INFO kestrova.main: qt translation en: True\r\n" +
                  (d.uyari ? std::string(BAS) + UYARI : std::string()));
  }
}

}  // namespace
}  // namespace kestrova::gunluk
