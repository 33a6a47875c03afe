#include "kestrova/sistem/ayarlar.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/ozel_dosya.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// The file-system calls the writer makes, recorded while `_izle` is on: this program's own
// definitions stand in front of the C library's and pass every call on to it.
namespace {
std::atomic<bool> _izle{false};
std::vector<std::string> _cagrilar;

std::string _fd_adi(int fd) {
  char hedef[4096];
  std::string baglanti = "/proc/self/fd/" + std::to_string(fd);
  ssize_t n = ::readlink(baglanti.c_str(), hedef, sizeof hedef - 1);
  return n > 0 ? std::string(hedef, static_cast<std::size_t>(n)) : "?";
}
}  // namespace

extern "C" int fsync(int fd) {
  static auto gercek = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  if (_izle) _cagrilar.push_back("fsync " + _fd_adi(fd));
  return gercek(fd);
}

extern "C" int rename(const char* eski, const char* yeni) noexcept {
  static auto gercek = reinterpret_cast<int (*)(const char*, const char*)>(::dlsym(RTLD_NEXT, "rename"));
  if (_izle) _cagrilar.push_back(std::string("rename ") + eski + " " + yeni);
  return gercek(eski, yeni);
}

// The same rename through the folders' descriptors, written as the paths it names.
extern "C" int renameat(int eski_dizin, const char* eski, int yeni_dizin, const char* yeni) noexcept {
  static auto gercek =
      reinterpret_cast<int (*)(int, const char*, int, const char*)>(::dlsym(RTLD_NEXT, "renameat"));
  if (_izle)
    _cagrilar.push_back("rename " + _fd_adi(eski_dizin) + "/" + eski + " " + _fd_adi(yeni_dizin) +
                        "/" + yeni);
  return gercek(eski_dizin, eski, yeni_dizin, yeni);
}

namespace kestrova::sistem::ayarlar {
namespace {

namespace fs = std::filesystem;
using test::dosya_oku;
using test::dosya_yaz;
using test::GeciciKlasor;

const std::string VARSAYILAN_DOSYA =
    "{\r\n"
    "  \"dil\": \"sistem\",\r\n"
    "  \"tema\": \"sistem\",\r\n"
    "  \"vaka_koku\": \"\",\r\n"
    "  \"pencere\": \"\",\r\n"
    "  \"ilk_acilis_tamam\": false,\r\n"
    "  \"son_surum\": \"\",\r\n"
    "  \"rapor_otomatik\": true,\r\n"
    "  \"kaydirma_ekran\": 50,\r\n"
    "  \"kaydirma_dk\": 3\r\n"
    "}";

class AyarlarTest : public ::testing::Test {
 protected:
  void SetUp() override { _gunluk = gunluk::gunlugu_kur((klasor / "gunluk").string()); }
  void TearDown() override { gunluk::gunlugu_kapat(); }

  // The log lines written since the last call, without their time stamps; each must end in
  // CR LF.
  std::vector<std::string> yeni_satirlar() {
    std::string t = fs::exists(_gunluk) ? dosya_oku(_gunluk) : "";
    std::string yeni = t.substr(_okunan);
    _okunan = t.size();
    std::vector<std::string> satirlar;
    for (std::size_t bas = 0; bas < yeni.size();) {
      std::size_t son = yeni.find("\r\n", bas);
      EXPECT_NE(son, std::string::npos) << yeni;
      if (son == std::string::npos) break;
      std::string s = yeni.substr(bas, son - bas);
      satirlar.push_back(s.size() > 24 ? s.substr(24) : s);  // "2025-03-07 14:05:09,046 "
      bas = son + 2;
    }
    return satirlar;
  }

  GeciciKlasor klasor;

 private:
  std::string _gunluk;
  std::size_t _okunan = 0;
};

TEST(AyarlarVarsayilan, DefaultsAreWrittenAsElevenLines) {
  GeciciKlasor k;
  yaz((k / "ayarlar.json").string(), VARSAYILAN);
  EXPECT_EQ(dosya_oku(k / "ayarlar.json"), VARSAYILAN_DOSYA);
}

// python3's json writes the same bytes: it reads our file and writes it again, two-space
// indented with ensure_ascii off and its line feeds turned into CR LF.
TEST(AyarlarYazma, BytesEqualPythonJson) {
  GeciciKlasor k;
  Ayarlar d = VARSAYILAN;
  d["vaka_koku"] = "C:\\Users\\Öztürk\\Belgeler\\Müvekkil Şükrü";
  d["pencere"] = "AdnQywADAAAAAAAA/+7/8w==";
  d["dil"] = "tab\there \"q\" nl\n cr\r bs\b ff\f nul" + std::string(1, '\0') + " \x01\x1f del\x7f";
  d["tema"] = "ayraç \xE2\x80\xA8 \xE2\x80\xA9 emoji \xF0\x9F\x98\x80 /slash/";
  d["ilk_acilis_tamam"] = true;
  d["son_surum"] = "1.0.1";
  d["rapor_otomatik"] = false;
  d["kaydirma_ekran"] = -7;
  d["kaydirma_dk"] = 9007199254740993LL;
  d["sonradan"] = Ayarlar::object();
  d["liste"] = Ayarlar::array();
  const fs::path yol = k / "ayarlar.json";
  yaz(yol.string(), d);
  const std::string dosya = dosya_oku(yol);

  const char* betik =
      "import json, sys\n"
      "d = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
      "s = json.dumps(d, indent=2, ensure_ascii=False).replace('\\n', '\\r\\n')\n"
      "sys.stdout.buffer.write(s.encode('utf-8'))\n";
  auto r = test::calistir({test::PYTHON3, "-c", betik}, dosya);
  ASSERT_EQ(r.cikis_kodu, 0) << r.hata;
  EXPECT_EQ(dosya, r.cikti);

  // Backslashes doubled, Turkish letters as their own UTF-8 bytes.
  EXPECT_NE(dosya.find("\"vaka_koku\": \"C:\\\\Users\\\\Öztürk\\\\Belgeler\\\\Müvekkil Şükrü\""),
            std::string::npos);
  EXPECT_EQ(dosya.find("\xEF\xBB\xBF"), std::string::npos);
  EXPECT_NE(dosya.back(), '\n');
}

TEST(AyarlarYazma, ReadingBackGivesTheSameDictionary) {
  GeciciKlasor k;
  Ayarlar d = VARSAYILAN;
  d["dil"] = "tr";
  d["tema"] = "koyu";
  d["vaka_koku"] = "/srv/Dava Klasörü";
  d["ilk_acilis_tamam"] = true;
  d["kaydirma_ekran"] = 500;
  d["kaydirma_dk"] = 0;
  const std::string yol = (k / "ayarlar.json").string();
  yaz(yol, d);
  EXPECT_EQ(oku(yol), d);
  EXPECT_EQ(oku(yol).dump(), d.dump()) << "same order";

  // A key the defaults lack is gone after the next write.
  Ayarlar fazla = d;
  fazla["eski_anahtar"] = "x";
  yaz(yol, fazla);
  yaz(yol, oku(yol));
  EXPECT_EQ(dosya_oku(yol).find("eski_anahtar"), std::string::npos);
  EXPECT_EQ(oku(yol), d);
}

TEST_F(AyarlarTest, BadFilesGiveTheDefaultsAndTheirWarning) {
  const std::string OKUNAMAZ = "WARNING kestrova.sistem.ayarlar: settings file unreadable, using defaults: ";
  const std::string NESNE_DEGIL =
      "WARNING kestrova.sistem.ayarlar: settings file is not an object, using defaults";
  struct Durum {
    const char* ad;
    std::optional<std::string> icerik;  // none: no file at all
    std::vector<std::string> satirlar;
  };
  const std::vector<Durum> durumlar = {
      {"missing", std::nullopt, {}},
      {"empty", "", {OKUNAMAZ + "JsonHatasi"}},
      {"white space only", " \r\n", {OKUNAMAZ + "JsonHatasi"}},
      {"invalid UTF-8", "{\"dil\": \"\xFF\"}", {OKUNAMAZ + "CozmeHatasi"}},
      {"invalid UTF-8 outside a text", "{\"dil\": \"tr\"}\xC0\x80", {OKUNAMAZ + "CozmeHatasi"}},
      {"byte-order mark", "\xEF\xBB\xBF{\"dil\": \"tr\"}", {OKUNAMAZ + "JsonHatasi"}},
      {"cut short", "{\"dil\": \"tr\",", {OKUNAMAZ + "JsonHatasi"}},
      {"trailing data", "{\"dil\": \"tr\"} {}", {OKUNAMAZ + "JsonHatasi"}},
      {"array", "[{\"dil\": \"tr\"}]", {NESNE_DEGIL}},
      {"text", "\"tr\"", {NESNE_DEGIL}},
      {"number", "5", {NESNE_DEGIL}},
      {"true", "true", {NESNE_DEGIL}},
      {"null", "null", {NESNE_DEGIL}},
      {"every value of the wrong type",
       R"({"dil": 5, "tema": null, "vaka_koku": ["x"], "pencere": null,
           "ilk_acilis_tamam": 1, "son_surum": false, "rapor_otomatik": 0,
           "kaydirma_ekran": true, "kaydirma_dk": 3.5})",
       {}},
      {"integers written as reals", R"({"kaydirma_ekran": 50.0, "kaydirma_dk": 5e1})", {}},
      {"false for an integer, a string for a boolean",
       R"({"kaydirma_dk": false, "rapor_otomatik": "false", "ilk_acilis_tamam": "true"})", {}},
      {"nested objects", R"({"dil": {"dil": "tr"}, "tema": {}})", {}},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const fs::path yol = klasor / (std::string("ayarlar-") + std::to_string(&d - durumlar.data()) + ".json");
    if (d.icerik) dosya_yaz(yol, *d.icerik);
    Ayarlar sonuc = oku(yol.string());
    EXPECT_EQ(sonuc.dump(), VARSAYILAN.dump());
    EXPECT_EQ(yeni_satirlar(), d.satirlar);
  }

  // The path is a folder; a folder on the path is missing; a file stands where a folder on
  // the path should be.
  fs::create_directory(klasor / "klasor.json");
  EXPECT_EQ(oku((klasor / "klasor.json").string()).dump(), VARSAYILAN.dump());
  EXPECT_EQ(yeni_satirlar(), std::vector<std::string>{OKUNAMAZ + "KlasorOlan"});
  EXPECT_EQ(oku((klasor / "yok" / "ayarlar.json").string()).dump(), VARSAYILAN.dump());
  EXPECT_EQ(yeni_satirlar(), std::vector<std::string>{});
  dosya_yaz(klasor / "dosya", "x");
  EXPECT_EQ(oku((klasor / "dosya" / "ayarlar.json").string()).dump(), VARSAYILAN.dump());
  EXPECT_EQ(yeni_satirlar(), std::vector<std::string>{OKUNAMAZ + "KlasorDegil"});
}

TEST_F(AyarlarTest, FifosLinksAndHugeFilesGiveTheDefaultsAtOnce) {
  const std::string OKUNAMAZ = "WARNING kestrova.sistem.ayarlar: settings file unreadable, using defaults: ";
  const fs::path iyi = klasor / "iyi.json";
  dosya_yaz(iyi, "{\"dil\": \"tr\"}");
  ASSERT_EQ(::mkfifo((klasor / "fifo.json").c_str(), 0600), 0);
  fs::create_symlink(iyi, klasor / "bag.json");
  test::seyrek_dosya(klasor / "buyuk.json", std::uintmax_t{1} << 30);  // 1 GB, sparse
  std::string tam = "{\"dil\": \"tr\"}";
  tam += std::string(AZAMI_BOYUT - tam.size(), ' ');
  dosya_yaz(klasor / "tam.json", tam);
  dosya_yaz(klasor / "fazla.json", tam + " ");

  struct Durum {
    const char* ad;
    const char* dil;  // what is read
    std::vector<std::string> satirlar;
  } durumlar[] = {
      {"fifo.json", "sistem", {OKUNAMAZ + "SistemHatasi"}},   // never waits for a writer
      {"bag.json", "sistem", {OKUNAMAZ + "SistemHatasi"}},    // not read through the link
      {"buyuk.json", "sistem", {OKUNAMAZ + "SistemHatasi"}},  // refused from its size
      {"tam.json", "tr", {}},                                 // the cap itself is read
      {"fazla.json", "sistem", {OKUNAMAZ + "SistemHatasi"}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    test::tepe_bellek_sifirla();
    const std::size_t once = test::tepe_bellek();
    const auto bas = std::chrono::steady_clock::now();
    // A blocked open would hang here; the bound is checked after the call.
    auto is = std::async(std::launch::async, [&] { return oku((klasor / d.ad).string()); });
    ASSERT_EQ(is.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "start-up blocks";
    Ayarlar sonuc = is.get();
    EXPECT_LT(std::chrono::steady_clock::now() - bas, std::chrono::seconds(1));
    EXPECT_LT(test::tepe_bellek() - once, std::size_t{24} << 20);
    EXPECT_EQ(sonuc["dil"], d.dil);
    EXPECT_EQ(yeni_satirlar(), d.satirlar);
  }
  EXPECT_EQ(dosya_oku(iyi), "{\"dil\": \"tr\"}");
}

TEST_F(AyarlarTest, ValuesOfTheRightTypeAreTakenUnchecked) {
  const fs::path yol = klasor / "ayarlar.json";
  // The file's order, duplicate keys and keys the defaults lack do not reach the result.
  dosya_yaz(yol, R"({
    "kaydirma_dk": 100000,
    "bilinmeyen": {"a": 1},
    "dil": "xx",
    "kaydirma_ekran": 0,
    "rapor_otomatik": false,
    "vaka_koku": "",
    "pencere": null,
    "tema": "koyu",
    "dil": "yy",
    "son_surum": "",
    "ilk_acilis_tamam": true
  })");
  Ayarlar beklenen = VARSAYILAN;
  beklenen["dil"] = "yy";
  beklenen["tema"] = "koyu";
  beklenen["ilk_acilis_tamam"] = true;
  beklenen["rapor_otomatik"] = false;
  beklenen["kaydirma_ekran"] = 0;
  beklenen["kaydirma_dk"] = 100000;
  Ayarlar sonuc = oku(yol.string());
  EXPECT_EQ(sonuc.dump(), beklenen.dump());

  dosya_yaz(yol, R"({"kaydirma_ekran": -3, "kaydirma_dk": 18446744073709551615})");
  sonuc = oku(yol.string());
  EXPECT_EQ(sonuc["kaydirma_ekran"], -3);
  EXPECT_TRUE(sonuc["kaydirma_dk"].is_number_integer());
  EXPECT_EQ(sonuc["kaydirma_dk"].get<std::uint64_t>(), 18446744073709551615ull);
  EXPECT_EQ(yeni_satirlar(), std::vector<std::string>{});
}

TEST(AyarlarYazma, WritesThroughTheTemporaryFileFlushedBeforeTheRename) {
  GeciciKlasor k;
  const fs::path yol = k / "ayarlar.json";
  const fs::path gecici = k / "ayarlar.tmp";
  yaz(yol.string(), VARSAYILAN);

  _cagrilar.clear();
  _izle = true;
  Ayarlar d = VARSAYILAN;
  d["dil"] = "en";
  yaz(yol.string(), d);
  _izle = false;
  const std::vector<std::string> beklenen = {
      "fsync " + gecici.string(),
      "rename " + gecici.string() + " " + yol.string(),
      "fsync " + k.yol().string(),
  };
  EXPECT_EQ(_cagrilar, beklenen);
  EXPECT_FALSE(fs::exists(gecici));
  EXPECT_EQ(oku(yol.string()), d);
}

TEST(AyarlarYazma, TheOldFileIsReplacedWholeNeverRewritten) {
  GeciciKlasor k;
  const fs::path yol = k / "ayarlar.json";
  const fs::path gecici = k / "ayarlar.tmp";
  yaz(yol.string(), VARSAYILAN);
  // A second name for the old file keeps its old content: the new one is another file.
  fs::create_hard_link(yol, k / "eski");
  // A stale temporary file from an earlier failed write is overwritten, not appended to.
  dosya_yaz(gecici, std::string(5000, 'x'));
  Ayarlar d = VARSAYILAN;
  d["tema"] = "acik";
  yaz(yol.string(), d);
  EXPECT_EQ(dosya_oku(k / "eski"), VARSAYILAN_DOSYA);
  EXPECT_EQ(oku(yol.string()), d);
  EXPECT_EQ(dosya_oku(yol).size(), VARSAYILAN_DOSYA.size() - 2);  // "sistem" -> "acik"
  EXPECT_FALSE(fs::exists(gecici));

  // When the temporary file cannot be written, the write fails and the file stays as it was.
  fs::create_directory(gecici);
  d["tema"] = "koyu";
  EXPECT_THROW(yaz(yol.string(), d), KlasorOlan);
  EXPECT_EQ(oku(yol.string())["tema"], "acik");
}

TEST(AyarlarYazma, CreatesMissingFoldersAndRaisesWhereAFileBlocksThem) {
  GeciciKlasor k;
  const fs::path yol = k / "veri" / "Tessavane" / "ayarlar.json";
  yaz(yol.string(), VARSAYILAN);
  EXPECT_EQ(dosya_oku(yol), VARSAYILAN_DOSYA);

  dosya_yaz(k / "dosya", "x");
  EXPECT_THROW(yaz((k / "dosya" / "ayarlar.json").string(), VARSAYILAN), SistemHatasi);
  EXPECT_THROW(yaz((k / "dosya" / "alt" / "ayarlar.json").string(), VARSAYILAN), SistemHatasi);
  EXPECT_EQ(dosya_oku(k / "dosya"), "x");

  // The settings path itself is a folder: the move fails and the temporary file remains.
  fs::create_directories(k / "klasor" / "ayarlar.json");
  EXPECT_THROW(yaz((k / "klasor" / "ayarlar.json").string(), VARSAYILAN), SistemHatasi);
  EXPECT_TRUE(fs::is_directory(k / "klasor" / "ayarlar.json"));
}

TEST(AyarlarYazma, ATemporaryLinkIsReplacedNeverWrittenThrough) {
  GeciciKlasor k;
  const fs::path yol = k / "ayarlar.json";
  const fs::path gecici = k / "ayarlar.tmp";
  dosya_yaz(k / "hedef", "another program's file");
  struct Durum {
    const char* ad;
    fs::path hedef;
  } durumlar[] = {
      {"a link to a file", k / "hedef"},
      {"a dangling link", k / "yok"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    fs::create_symlink(d.hedef, gecici);
    yaz(yol.string(), VARSAYILAN);
    EXPECT_EQ(dosya_oku(yol), VARSAYILAN_DOSYA);
    EXPECT_FALSE(fs::exists(fs::symlink_status(gecici)));
    EXPECT_FALSE(fs::is_symlink(yol));
  }
  EXPECT_EQ(dosya_oku(k / "hedef"), "another program's file");
  EXPECT_FALSE(fs::exists(fs::symlink_status(k / "yok")));
}

// Settings in a folder that another user could change (one that others may write into, or
// under one) are neither taken nor written: the defaults with the line naming the refusal, and
// a write that raises and leaves the file as it was.
TEST_F(AyarlarTest, SettingsWhereAnotherUserCouldChangeThemAreNeitherReadNorWritten) {
  const struct {
    const char* ad;
    const char* klasor;  // made 0777 under the temporary folder
    const char* dosya;   // the settings file under it
  } durumlar[] = {
      {"the settings folder others may write into", "veri", "veri/ayarlar.json"},
      {"a folder above it others may write into", "ortak", "ortak/veri/ayarlar.json"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    GeciciKlasor k;
    const fs::path yol = k / d.dosya;
    fs::create_directories(yol.parent_path());
    dosya_yaz(yol, "{\"dil\": \"en\"}");
    fs::permissions(k / d.klasor, fs::perms::all);
    EXPECT_EQ(oku(yol.string()), VARSAYILAN);
    EXPECT_EQ(yeni_satirlar(), std::vector<std::string>{"WARNING kestrova.sistem.ayarlar: settings "
                                                        "file unreadable, using defaults: KlasorReddi"});
    EXPECT_THROW(yaz(yol.string(), VARSAYILAN), ozel_dosya::KlasorReddi);
    EXPECT_EQ(dosya_oku(yol), "{\"dil\": \"en\"}");
    EXPECT_FALSE(fs::exists(yol.parent_path() / "ayarlar.tmp"));
  }
}

TEST(AyarlarYazma, FolderAndFileAreTheUsersAlone) {
  GeciciKlasor k;
  const mode_t eski = ::umask(022);
  const fs::path yol = k / "veri" / "Tessavane" / "ayarlar.json";
  yaz(yol.string(), VARSAYILAN);
  ::umask(eski);
  auto kip = [](const fs::path& p) { return fs::status(p).permissions(); };
  EXPECT_EQ(kip(k / "veri"), fs::perms::owner_all);
  EXPECT_EQ(kip(k / "veri" / "Tessavane"), fs::perms::owner_all);
  EXPECT_EQ(kip(yol), fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
}  // namespace kestrova::sistem::ayarlar
