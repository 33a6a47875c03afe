#include "kestrova/sistem/vakalar.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/ozel_dosya.hpp"
#include "kestrova/sistem/yakalayici/klasor.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <iostream>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

// Folders made while `_yapinca` is set: this program's own definitions stand in front of the C
// library's and pass every call on; `once` is asked before the call and `sonra` is handed its
// answer after a folder was made, so that a racing process gets its turn exactly between the
// making of a folder and whatever comes next.
namespace {
struct {
  std::function<long()> once;
  std::function<void(long)> sonra;
} _yapinca;

int _yaparak(const std::function<int()>& yap) {
  const bool izle = static_cast<bool>(_yapinca.once);
  const long once = izle ? _yapinca.once() : 0;
  const int r = yap();
  if (r == 0 && izle) _yapinca.sonra(once);
  return r;
}
}  // namespace

extern "C" int mkdirat(int dizin, const char* ad, mode_t kip) {
  static auto gercek = reinterpret_cast<int (*)(int, const char*, mode_t)>(::dlsym(RTLD_NEXT, "mkdirat"));
  return _yaparak([&] { return gercek(dizin, ad, kip); });
}

extern "C" int mkdir(const char* ad, mode_t kip) {
  static auto gercek = reinterpret_cast<int (*)(const char*, mode_t)>(::dlsym(RTLD_NEXT, "mkdir"));
  return _yaparak([&] { return gercek(ad, kip); });
}

namespace kestrova::sistem::vakalar {
namespace {

namespace fs = std::filesystem;
using test::dosya_oku;
using test::dosya_yaz;
using test::GeciciKlasor;

using namespace std::chrono_literals;

// 2025-03-14T09:26:53+00:00
const cekirdek::zaman::An AN = cekirdek::zaman::An(std::chrono::seconds(1741944413));

std::string vaka_dosyasi(const std::string& ad, const std::string& olusturma) {
  return "{\r\n  \"bicim\": 1,\r\n  \"ad\": \"" + ad + "\",\r\n  \"olusturma\": \"" + olusturma +
         "\"\r\n}";
}

void vaka_yaz(const fs::path& kok, const std::string& klasor, const std::string& icerik) {
  fs::create_directories(kok / klasor);
  dosya_yaz(kok / klasor / "vaka.json", icerik);
}

std::vector<std::string> adlar(const std::vector<Vaka>& v) {
  std::vector<std::string> a;
  for (const auto& x : v) a.push_back(x.ad);
  return a;
}

// Log lines written while the object lives.
class GunlukYakala {
 public:
  GunlukYakala() { gunluk::gunlugu_kur(_klasor.yol().string()); }
  ~GunlukYakala() { gunluk::gunlugu_kapat(); }
  std::vector<std::string> satirlar() const {
    std::vector<std::string> s;
    std::string icerik = fs::exists(_klasor / "uygulama.log") ? dosya_oku(_klasor / "uygulama.log") : "";
    std::size_t bas = 0;
    while (bas < icerik.size()) {
      std::size_t son = icerik.find('\n', bas);
      if (son == std::string::npos) son = icerik.size();
      std::string satir = icerik.substr(bas, son - bas);
      if (!satir.empty() && satir.back() == '\r') satir.pop_back();
      if (satir.find(" kestrova.sistem.vakalar: ") != std::string::npos) s.push_back(satir);
      bas = son + 1;
    }
    return s;
  }

 private:
  GeciciKlasor _klasor;
};

TEST(Vakalar, ListingARootThatIsNoFolder) {
  GeciciKlasor k;
  GunlukYakala g;
  EXPECT_TRUE(listele(k / "yok" / "kok").empty());
  EXPECT_FALSE(fs::exists(k / "yok"));
  dosya_yaz(k / "dosya", "x");
  EXPECT_TRUE(listele(k / "dosya").empty());
  EXPECT_TRUE(g.satirlar().empty());
}

TEST(Vakalar, ListingSkipsWhatIsNoCase) {
  GeciciKlasor k;
  fs::path kok = k / "kok";
  vaka_yaz(kok, "iyi", vaka_dosyasi("\u0130yi Vaka", "2025-03-14T09:26:53+00:00"));
  // LF line breaks read like CR LF.
  vaka_yaz(kok, "lf", "{\n  \"bicim\": 1,\n  \"ad\": \"LF\",\n  \"olusturma\": \"2025-01-01T00:00:00+00:00\"\n}");
  // A case file reached through a link counts: links are followed.
  vaka_yaz(k.yol(), "disarida", vaka_dosyasi("Linked", "2024-01-01T00:00:00+00:00"));
  fs::create_directories(kok / "bagli");
  fs::create_symlink(k / "disarida" / "vaka.json", kok / "bagli" / "vaka.json");
  // Not cases, and silently so:
  dosya_yaz(kok / "duz_dosya", vaka_dosyasi("File", "t"));
  fs::create_directories(kok / "bos_klasor");
  fs::create_directories(kok / "klasor_vaka" / "vaka.json");
  fs::create_directories(kok / "kopuk");
  fs::create_symlink(k / "yok.json", kok / "kopuk" / "vaka.json");
  fs::create_directories(kok / "fifo");
  ASSERT_EQ(mkfifo((kok / "fifo" / "vaka.json").c_str(), 0600), 0);
  // A linked case folder is never followed: left out, with one line saying so.
  fs::create_directory_symlink(k / "disarida", kok / "klasor_linki");

  GunlukYakala g;
  auto v = listele(kok);
  EXPECT_EQ(adlar(v), (std::vector<std::string>{"\u0130yi Vaka", "LF", "Linked"}));
  EXPECT_EQ(v[0].yol, kok / "iyi");
  EXPECT_EQ(v[0].olusturma, "2025-03-14T09:26:53+00:00");
  EXPECT_EQ(v[1].yol, kok / "lf");
  EXPECT_EQ(v[2].yol, kok / "bagli");
  const auto satirlar = g.satirlar();
  ASSERT_EQ(satirlar.size(), 1u);
  EXPECT_NE(satirlar[0].find("WARNING kestrova.sistem.vakalar: case folder skipped: link"),
            std::string::npos)
      << satirlar[0];
}

TEST(Vakalar, BrokenCaseFilesAreSkippedWithOneLineNamingTheType) {
  GeciciKlasor k;
  fs::path kok = k.yol();
  vaka_yaz(kok, "a_iyi", vaka_dosyasi("Good", "2025-03-14T09:26:53+00:00"));
  struct Durum {
    const char* klasor;
    std::string icerik;
    const char* tur;
  };
  const std::vector<Durum> bozuklar = {
      {"utf8", vaka_dosyasi("Bad\xff", "t"), "CozmeHatasi"},
      {"bom", "\xef\xbb\xbf" + vaka_dosyasi("Bom", "t"), "JsonHatasi"},
      {"json_degil", "{\"bicim\": 1, \"ad\": \"x\",", "JsonHatasi"},
      {"iki_deger", vaka_dosyasi("Two", "t") + "{}", "JsonHatasi"},
      {"bos", "", "JsonHatasi"},
      {"bicim2", "{\"bicim\": 2, \"ad\": \"x\", \"olusturma\": \"t\"}", "GecersizDeger"},
      {"ad_bos", vaka_dosyasi("", "t"), "GecersizDeger"},
  };
  for (const auto& b : bozuklar) vaka_yaz(kok, b.klasor, b.icerik);
  vaka_yaz(kok, "z_iyi", vaka_dosyasi("Also good", "2025-03-15T09:26:53+00:00"));

  GunlukYakala g;
  auto v = listele(kok);
  EXPECT_EQ(adlar(v), (std::vector<std::string>{"Also good", "Good"}));
  auto satirlar = g.satirlar();
  std::vector<std::string> turler;
  for (const auto& s : satirlar) {
    const std::string on = " WARNING kestrova.sistem.vakalar: case file skipped: ";
    auto yer = s.find(on);
    ASSERT_NE(yer, std::string::npos) << s;
    turler.push_back(s.substr(yer + on.size()));
  }
  std::vector<std::string> beklenen;
  for (const auto& b : bozuklar) beklenen.push_back(b.tur);
  std::sort(turler.begin(), turler.end());
  std::sort(beklenen.begin(), beklenen.end());
  EXPECT_EQ(turler, beklenen);
}

TEST(Vakalar, CaseFilesPastTheCapAreSkippedUnread) {
  GeciciKlasor k;
  fs::path kok = k.yol();
  vaka_yaz(kok, "iyi", vaka_dosyasi("Good", "2025-03-14T09:26:53+00:00"));
  fs::create_directories(kok / "buyuk");
  test::seyrek_dosya(kok / "buyuk" / "vaka.json", std::uintmax_t{1} << 30);  // 1 GB, sparse
  // The cap itself is read: a case file padded with white space to exactly AZAMI_BOYUT bytes.
  std::string tam = vaka_dosyasi("At the cap", "2025-03-13T09:26:53+00:00");
  tam += std::string(AZAMI_BOYUT - tam.size(), ' ');
  vaka_yaz(kok, "tam", tam);
  vaka_yaz(kok, "fazla", tam + " ");

  GunlukYakala g;
  test::tepe_bellek_sifirla();
  const std::size_t once = test::tepe_bellek();
  const auto bas = std::chrono::steady_clock::now();
  auto v = listele(kok);
  const auto gecen = std::chrono::steady_clock::now() - bas;
  EXPECT_EQ(adlar(v), (std::vector<std::string>{"Good", "At the cap"}));
  std::vector<std::string> satirlar = g.satirlar();
  ASSERT_EQ(satirlar.size(), 2u);
  for (const auto& s : satirlar)
    EXPECT_NE(s.find(" WARNING kestrova.sistem.vakalar: case file skipped: SistemHatasi"),
              std::string::npos)
        << s;
  // Refused from their size: the listing takes well under a second and a few MiB besides the
  // one case file at the cap.
  EXPECT_LT(gecen, 1s);
  EXPECT_LT(test::tepe_bellek() - once, std::size_t{24} << 20);
}

TEST(Vakalar, NewestFirstAndStable) {
  GeciciKlasor k;
  fs::path kok = k / "kok";
  olustur(kok, "On", AN + 1h);
  olustur(kok, "Oniki", AN + 3h);
  olustur(kok, "Onbir", AN + 2h);
  vaka_yaz(kok, "zamansiz", vaka_dosyasi("Timeless", ""));
  vaka_yaz(kok, "baska_bicim", vaka_dosyasi("Other form", "14.03.2025"));
  EXPECT_EQ(adlar(listele(kok)),
            (std::vector<std::string>{"Oniki", "Onbir", "On", "Other form", "Timeless"}));

  // Equal times keep the order of the root's listing.
  GeciciKlasor k2;
  for (const char* ad : {"b", "d", "a", "e", "c", "f", "g", "h"}) olustur(k2.yol(), ad, AN);
  olustur(k2.yol(), "eski", AN - 24h);
  std::vector<std::string> listeleme;
  for (const auto& g : fs::directory_iterator(k2.yol()))
    if (g.path().filename() != "eski") listeleme.push_back(g.path().filename().string());
  listeleme.push_back("eski");
  EXPECT_EQ(adlar(listele(k2.yol())), listeleme);
}

TEST(Vakalar, FreeFolderNames) {
  GeciciKlasor k;
  fs::path kok = k.yol();
  Vaka a = olustur(kok, "Acme", AN);
  Vaka b = olustur(kok, " Acme ", AN);
  Vaka c = olustur(kok, "Acme", AN);
  EXPECT_EQ(a.yol, kok / "Acme");
  EXPECT_EQ(b.yol, kok / "Acme (2)");
  EXPECT_EQ(c.yol, kok / "Acme (3)");
  for (const Vaka* v : {&a, &b, &c}) {
    EXPECT_EQ(v->ad, "Acme");
    EXPECT_EQ(dosya_oku(v->yol / "vaka.json"), vaka_dosyasi("Acme", "2025-03-14T09:26:53+00:00"));
  }
  // A gap is filled.
  fs::remove_all(kok / "Acme (2)");
  EXPECT_EQ(olustur(kok, "Acme", AN).yol, kok / "Acme (2)");
  EXPECT_EQ(olustur(kok, "Acme", AN).yol, kok / "Acme (4)");

  struct Durum {
    const char* ad;
    std::vector<std::string> olanlar;  // "f:" a file, "l:" a link to an existing target,
                                       // "d:" a dangling link, else a folder
    const char* klasor;
  };
  const std::vector<Durum> durumlar = {
      {"Acme", {"f:Acme"}, "Acme (2)"},
      {"Acme", {"Acme (2)"}, "Acme"},
      {"Acme", {"Acme", "Acme (3)"}, "Acme (2)"},
      {"Acme", {"l:Acme"}, "Acme (2)"},
      // A dangling link takes the name too: creating the folder there would fail.
      {"Acme", {"d:Acme"}, "Acme (2)"},
      {"Acme", {"d:Acme", "d:Acme (2)"}, "Acme (3)"},
      {"con", {}, "con_"},
      {"con", {"con_"}, "con_ (2)"},
      {"a:b", {}, "a-b"},
      // Letter case is the file system's business; on Linux ACME leaves Acme free.
      {"Acme", {"ACME"}, "Acme"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(std::string(d.ad) + " -> " + d.klasor);
    GeciciKlasor t;
    dosya_yaz(t / "hedef", "");
    for (const std::string& o : d.olanlar) {
      if (o.starts_with("f:")) dosya_yaz(t / o.substr(2), "x");
      else if (o.starts_with("l:")) fs::create_symlink(t / "hedef", t / o.substr(2));
      else if (o.starts_with("d:")) fs::create_symlink(t / "yok", t / o.substr(2));
      else fs::create_directory(t / o);
    }
    Vaka v = olustur(t.yol(), d.ad, AN);
    EXPECT_EQ(v.yol, t / d.klasor);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(v.yol)));
    EXPECT_EQ(v.ad, d.ad);  // the typed name, not the folder name
    EXPECT_EQ(dosya_oku(v.yol / "vaka.json"), vaka_dosyasi(d.ad, "2025-03-14T09:26:53+00:00"));
    EXPECT_EQ(listele(t.yol()), std::vector<Vaka>{v});
  }
}

TEST(Vakalar, CreatingRootsTimesAndErrors) {
  GeciciKlasor k;
  // A missing root is created with its parents.
  Vaka v = olustur(k / "a" / "b" / "kok", "Dava", AN + 999ms);
  EXPECT_EQ(v.yol, k / "a" / "b" / "kok" / "Dava");
  EXPECT_EQ(v.olusturma, "2025-03-14T09:26:53+00:00");  // the fraction is cut off
  EXPECT_EQ(listele(k / "a" / "b" / "kok"), std::vector<Vaka>{v});

  // Without a time: the current UTC time to the second.
  auto once = std::chrono::floor<std::chrono::seconds>(cekirdek::zaman::Saat::now());
  Vaka simdi = olustur(k.yol(), "Simdi");
  auto sonra = cekirdek::zaman::Saat::now();
  auto t = cekirdek::zaman::iso_coz(simdi.olusturma);
  EXPECT_GE(t, once);
  EXPECT_LE(t, sonra);
  ASSERT_EQ(simdi.olusturma.size(), 25u);
  EXPECT_EQ(simdi.olusturma.substr(19), "+00:00");

  // A name that leaves nothing: refused before the disk is touched.
  EXPECT_THROW(olustur(k / "yeni" / "kok", "  \t ", AN), cekirdek::vaka::GecersizAd);
  EXPECT_FALSE(fs::exists(k / "yeni"));

  // A root under a file: an operating-system error, not an endless search.
  dosya_yaz(k / "dosya", "");
  EXPECT_THROW(olustur(k / "dosya" / "kok", "Acme", AN), SistemHatasi);
  EXPECT_THROW(olustur(k / "dosya", "Acme", AN), SistemHatasi);
}

// A case is the user's alone whatever the umask: its folder 0700, its case file 0600; a capture
// folder made in it is 0700 as well.
TEST(Vakalar, ACaseFolderAndItsFileArePrivateWhateverTheUmask) {
  for (mode_t maske : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    GeciciKlasor k;
    const mode_t eski = ::umask(maske);
    Vaka v;
    fs::path yakalama;
    try {
      v = olustur(k / "kok", "Dava", AN);
      yakalama = yakalayici::_klasor_ac(v.yol).yol;
    } catch (...) {
      ::umask(eski);
      throw;
    }
    ::umask(eski);
    struct stat st {};
    ASSERT_EQ(::stat(v.yol.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << maske;
    ASSERT_EQ(::stat(yakalama.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << maske;
    ASSERT_EQ(::stat((v.yol / cekirdek::vaka::DOSYA).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << maske;
  }
}

// In a case root that others may write into, a link planted under a case's name, pointing at
// another user's folder and its newer case file, and a folder of another user's are never taken
// for cases of this user's: the listing leaves them out with a line saying why (the type of
// entry, never its name), and a capture into them is refused with its reason without anything
// being made in the folder behind them.
TEST(Vakalar, LinksAndOtherUsersFoldersAreNoCasesOfTheUsers) {
  GeciciKlasor k;
  const fs::path kok = k / "kok";
  fs::create_directories(kok);
  fs::permissions(kok, fs::perms::all | fs::perms::sticky_bit, fs::perm_options::replace);
  olustur(kok, "Kendi", AN);
  const fs::path baskasi = k / "baskasi";
  vaka_yaz(baskasi, "Acme", vaka_dosyasi("Acme", "2026-01-01T00:00:00+00:00"));

  const bool kok_mu = ::geteuid() == 0;
  const struct {
    const char* ad;
    const char* gunluk;  // the reason the line gives
    int hata_no;         // of the refused capture
    const char* tur;
    bool yalniz_kok;     // needs root to hand a folder to another user
  } durumlar[] = {
      {"Acme", "link", ELOOP, "KlasorReddi", false},
      {"Yabanci", "foreign owner", EPERM, "KlasorReddi", true},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    if (d.yalniz_kok && !kok_mu) {
      std::cout << "case left out, " << d.ad << ": giving a folder to another user needs root\n";
      continue;
    }
    fs::path hedef;
    if (std::string(d.ad) == "Acme") {
      hedef = baskasi / "Acme";
      fs::create_directory_symlink(hedef, kok / d.ad);
    } else {
      hedef = kok / d.ad;
      vaka_yaz(kok, d.ad, vaka_dosyasi(d.ad, "2026-01-01T00:00:00+00:00"));
      ASSERT_EQ(::chown(hedef.c_str(), 65534, 65534), 0);
    }
    {
      GunlukYakala g;
      EXPECT_EQ(adlar(listele(kok)), std::vector<std::string>{"Kendi"});
      const auto satirlar = g.satirlar();
      ASSERT_EQ(satirlar.size(), 1u);
      EXPECT_NE(satirlar[0].find(std::string("WARNING kestrova.sistem.vakalar: case folder skipped: ") +
                                 d.gunluk),
                std::string::npos)
          << satirlar[0];
      EXPECT_EQ(satirlar[0].find(d.ad), std::string::npos) << satirlar[0];
    }
    int hata_no = 0;
    std::string tur;
    try {
      yakalayici::_klasor_ac(kok / d.ad, AN);
    } catch (const SistemHatasi& e) {
      hata_no = e.hata_no();
      tur = e.tur_adi();
    }
    EXPECT_EQ(hata_no, d.hata_no);
    EXPECT_EQ(tur, d.tur);
    std::vector<std::string> icindekiler;
    for (const auto& e : fs::directory_iterator(hedef)) icindekiler.push_back(e.path().filename());
    EXPECT_EQ(icindekiler, std::vector<std::string>{"vaka.json"});
    fs::remove_all(kok / d.ad);
  }
  // The user's own case still takes its capture.
  const fs::path kendi = listele(kok).at(0).yol;
  EXPECT_EQ(yakalayici::_klasor_ac(kendi, AN).yol.parent_path(), kendi);
}

TEST(Vakalar, NamesOfManyBytesFitTheFileSystemWithTheirNumbers) {
  // 80 astral characters are 320 bytes, more than one name may take on Linux.
  GeciciKlasor k;
  std::string uzun;
  for (int i = 0; i < 80; ++i) uzun += "\U0001F600";
  std::vector<Vaka> vakalar;
  for (int i = 0; i < 12; ++i) vakalar.push_back(olustur(k.yol(), uzun, AN));
  const std::string kok_ad = cekirdek::vaka::klasor_adi(uzun);
  EXPECT_EQ(vakalar[0].yol, k / kok_ad);
  for (int i = 1; i < 12; ++i) {
    const std::string ad = vakalar[i].yol.filename().string();
    EXPECT_EQ(ad, cekirdek::vaka::numarali_ad(kok_ad, i + 1));
    EXPECT_LE(ad.size(), 255u) << ad;
  }
  // The case file keeps the whole name.
  for (const Vaka& v : vakalar) {
    EXPECT_EQ(v.ad, uzun);
    EXPECT_EQ(dosya_oku(v.yol / "vaka.json"), vaka_dosyasi(uzun, "2025-03-14T09:26:53+00:00"));
  }
  EXPECT_EQ(listele(k.yol()).size(), 12u);
}

TEST(Vakalar, CaseFileBytesEqualPythons) {
  GeciciKlasor k;
  const std::string ad = "  \u00d6zt\u00fcrk   \"Hukuk\" \\ \u015eirketi \u0130\u0131\u011e\u011f\u00c7\u00e7\u00dc\u00fc ";
  const std::string daraltilmis = "\u00d6zt\u00fcrk \"Hukuk\" \\ \u015eirketi \u0130\u0131\u011e\u011f\u00c7\u00e7\u00dc\u00fc";
  Vaka v = olustur(k.yol(), ad, AN);
  EXPECT_EQ(v.ad, daraltilmis);
  std::string bayt = dosya_oku(v.yol / "vaka.json");
  auto p = test::calistir(
      {test::PYTHON3, "-c",
       "import json, sys\n"
       "d = {'bicim': 1, 'ad': sys.argv[1], 'olusturma': sys.argv[2]}\n"
       "sys.stdout.buffer.write(json.dumps(d, ensure_ascii=False, indent=2)"
       ".replace('\\n', '\\r\\n').encode())\n",
       daraltilmis, "2025-03-14T09:26:53+00:00"});
  ASSERT_EQ(p.cikis_kodu, 0) << p.hata;
  EXPECT_EQ(bayt, p.cikti);
  // Five lines joined by CR LF, no final break, the letters as UTF-8 bytes.
  EXPECT_EQ(std::count(bayt.begin(), bayt.end(), '\n'), 4);
  EXPECT_EQ(std::count(bayt.begin(), bayt.end(), '\r'), 4);
  EXPECT_EQ(bayt.back(), '}');
  EXPECT_NE(bayt.find("\u015eirketi \u0130\u0131\u011e"), std::string::npos);
  EXPECT_EQ(bayt.find("\\u"), std::string::npos);
  EXPECT_EQ(v.yol.filename(), "\u00d6zt\u00fcrk -Hukuk- - \u015eirketi \u0130\u0131\u011e\u011f\u00c7\u00e7\u00dc\u00fc");
}

// The case root along its way: refused, naming the folder or link, when another user could
// change what the way leads to (nothing is made then), taken when only the user could (a link
// of his own to a folder on another disk, say), and the root itself may be shared.
TEST(Vakalar, ACaseRootIsTakenOnlyAlongAWayNobodyElseCanChange) {
  namespace od = ozel_dosya;
  const bool kok_mu = ::geteuid() == 0;
  struct Durum {
    const char* ad;
    // Prepares the case under `k` and gives the case root.
    std::function<fs::path(const fs::path& k)> hazirla;
    std::optional<od::KlasorRed> red;
    const char* klasor;  // named by the refusal, under `k`
    bool yalniz_kok;
  };
  const std::vector<Durum> durumlar = {
      {"a missing root in a folder others may write into",
       [](const fs::path& k) {
         fs::create_directory(k / "ortak");
         fs::permissions(k / "ortak", fs::perms::all);
         return k / "ortak" / "Tessavane";
       },
       od::KlasorRed::YAZILABILIR, "ortak", false},
      {"a root that is a link of the user's own in a folder others may write into",
       [](const fs::path& k) {
         fs::create_directories(k / "hedef");
         fs::create_directory(k / "ortak");
         fs::permissions(k / "ortak", fs::perms::all);
         fs::create_directory_symlink(k / "hedef", k / "ortak" / "kok");
         return k / "ortak" / "kok";
       },
       od::KlasorRed::YAZILABILIR, "ortak", false},
      {"a root that is another user's link in a sticky folder",
       [](const fs::path& k) {
         fs::create_directory(k / "onun");
         fs::create_directory(k / "yapiskan");
         fs::permissions(k / "yapiskan", fs::perms::all | fs::perms::sticky_bit);
         fs::create_directory_symlink(k / "onun", k / "yapiskan" / "kok");
         EXPECT_EQ(::lchown((k / "onun").c_str(), 65534, 65534), 0);
         EXPECT_EQ(::lchown((k / "yapiskan" / "kok").c_str(), 65534, 65534), 0);
         return k / "yapiskan" / "kok";
       },
       od::KlasorRed::YABANCI_BAG, "yapiskan/kok", true},
      {"a root under another user's folder",
       [](const fs::path& k) {
         fs::create_directories(k / "onun" / "kok");
         EXPECT_EQ(::chown((k / "onun").c_str(), 65534, 65534), 0);
         return k / "onun" / "kok";
       },
       od::KlasorRed::YABANCI, "onun", true},
      {"a root that is a link of the user's own to a folder on another disk",
       [](const fs::path& k) {
         fs::create_directories(k / "disk" / "Belgeler");
         fs::create_directories(k / "ev");
         fs::create_directory_symlink(k / "disk" / "Belgeler", k / "ev" / "Belgeler");
         return k / "ev" / "Belgeler" / "Tessavane";
       },
       std::nullopt, "", false},
      {"a team folder others may write into, as the root itself",
       [](const fs::path& k) {
         fs::create_directory(k / "takim");
         fs::permissions(k / "takim", fs::perms::all);
         return k / "takim";
       },
       std::nullopt, "", false},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    if (d.yalniz_kok && !kok_mu) {
      std::cout << "case left out, " << d.ad << ": another user's folder needs root\n";
      continue;
    }
    GeciciKlasor k;
    const fs::path kok = d.hazirla(k.yol());
    std::error_code ec;
    const bool vardi = fs::exists(kok, ec);
    std::optional<od::KlasorRed> red, liste_reddi;
    std::string klasor;
    std::optional<Vaka> v;
    try {
      v = olustur(kok, "Dava", AN);
    } catch (const od::KlasorReddi& e) {
      red = e.red();
      klasor = e.klasor();
    }
    try {
      listele(kok);
    } catch (const od::KlasorReddi& e) {
      liste_reddi = e.red();
    }
    EXPECT_EQ(red, d.red);
    EXPECT_EQ(liste_reddi, d.red);
    if (d.red) {
      EXPECT_EQ(klasor, (k / d.klasor).string());
      EXPECT_EQ(fs::exists(kok, ec), vardi);
      if (vardi) {
        EXPECT_TRUE(fs::is_empty(kok));
      }
    } else {
      ASSERT_TRUE(v);
      EXPECT_EQ(v->yol, kok / "Dava");
      EXPECT_EQ(listele(kok), std::vector<Vaka>{*v});
      struct stat st {};
      ASSERT_EQ(::lstat(v->yol.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
  }
}

// A second process that races the case store in the case root, as the user nobody when the
// tests run as root (as this user otherwise, planting links only). It says when it is ready,
// then runs until it is ended, counting what it did in memory shared with the test.
class Yarisci {
 public:
  enum class Tur {
    bag_aninda,     // each new folder, as it appears, renamed away and a link put in its place
    klasor_aninda,  // the same with an empty folder of its own in its place
    degis_tokus,    // each case name exchanged with a link, over and over (RENAME_EXCHANGE)
  };

  Yarisci(Tur tur, const fs::path& kok, const fs::path& tuzak) {
    void* m = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) throw std::runtime_error("mmap failed");
    _sayac = new (m) std::atomic<long>(0);
    int boru[2];
    if (::pipe(boru) != 0) throw std::runtime_error("pipe failed");
    _pid = ::fork();
    if (_pid == 0) {
      ::close(boru[0]);
      if (::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        ::_exit(2);
      _calis(tur, kok, tuzak, boru[1]);
      ::_exit(0);
    }
    ::close(boru[1]);
    char c = 0;
    const bool hazir = ::read(boru[0], &c, 1) == 1;
    ::close(boru[0]);
    if (!hazir) {
      durdur();
      throw std::runtime_error("the racer did not start");
    }
  }
  ~Yarisci() {
    durdur();
    ::munmap(_sayac, sizeof(std::atomic<long>));
  }
  long sayi() const { return _sayac->load(); }
  // Waits (at most 10 s) until the racer has changed the root once more than `once` times.
  void sirasini_bekle(long once) const {
    const auto son = std::chrono::steady_clock::now() + 10s;
    while (_sayac->load() <= once && std::chrono::steady_clock::now() < son)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Ends the racer; how many times it changed the root.
  long durdur() {
    if (_pid > 0) {
      ::kill(_pid, SIGKILL);
      ::waitpid(_pid, nullptr, 0);
      _pid = -1;
    }
    return _sayac->load();
  }

 private:
  void _calis(Tur tur, const fs::path& kok, const fs::path& tuzak, int hazir) {
    const int k = ::open(kok.c_str(), O_RDONLY | O_DIRECTORY);
    if (k < 0) ::_exit(3);
    if (tur == Tur::degis_tokus) {
      if (::symlinkat(tuzak.c_str(), k, "tuzak") != 0) ::_exit(4);
      std::vector<std::string> adlar = {"Dava"};
      for (int n = 2; n <= 40; ++n) adlar.push_back(cekirdek::vaka::numarali_ad("Dava", n));
      ::write(hazir, "h", 1);
      for (;;)
        for (const auto& ad : adlar)
          if (::renameat2(k, ad.c_str(), k, "tuzak", RENAME_EXCHANGE) == 0) ++*_sayac;
    }
    const int i = ::inotify_init1(0);
    if (i < 0 || ::inotify_add_watch(i, kok.c_str(), IN_CREATE) < 0) ::_exit(5);
    ::write(hazir, "h", 1);
    std::set<std::string> kendi;
    alignas(inotify_event) char tampon[8192];
    for (;;) {
      const ssize_t n = ::read(i, tampon, sizeof tampon);
      if (n <= 0) continue;
      for (char* p = tampon; p < tampon + n;) {
        const auto* o = reinterpret_cast<const inotify_event*>(p);
        p += sizeof(inotify_event) + o->len;
        if (!(o->mask & IN_ISDIR) || o->len == 0) continue;
        const std::string ad = o->name;
        if (!kendi.insert(ad).second) continue;
        const std::string kacirilan = ad + ".kacirilan";
        if (::renameat(k, ad.c_str(), k, kacirilan.c_str()) != 0) continue;
        const bool oldu = tur == Tur::bag_aninda ? ::symlinkat(tuzak.c_str(), k, ad.c_str()) == 0
                                                 : ::mkdirat(k, ad.c_str(), 0755) == 0;
        if (oldu) ++*_sayac;
      }
    }
  }

  pid_t _pid = -1;
  std::atomic<long>* _sayac = nullptr;
};

// Another user who may write into a shared case root swaps the new case folder for a link or
// a folder of his as it appears, or exchanges it with a link in a loop: each new case either
// ends whole in a folder of the user's own (0700, its file 0600) or is refused as replaced, and
// nothing is ever written into his folders.
TEST(Vakalar, ANewCaseRacedByAnotherUserEndsInTheUsersFolderOrIsRefused) {
  const bool kok_mu = ::geteuid() == 0;
  const struct {
    const char* ad;
    Yarisci::Tur tur;
    bool yalniz_kok;
  } durumlar[] = {
      {"a link put in place of the new folder as it appears", Yarisci::Tur::bag_aninda, false},
      {"a folder of his put in its place as it appears", Yarisci::Tur::klasor_aninda, true},
      {"the new folder exchanged with a link in a loop", Yarisci::Tur::degis_tokus, false},
  };
  constexpr int DENEME = 20;
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    if (d.yalniz_kok && !kok_mu) {
      std::cout << "case left out, " << d.ad << ": another user's folder needs root\n";
      continue;
    }
    GeciciKlasor k;
    fs::permissions(k.yol(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::replace);
    const fs::path kok = k / "kok", tuzak = k / "tuzak";
    fs::create_directory(kok);
    fs::permissions(kok, fs::perms::all);  // a team folder: others may write, no sticky bit
    fs::create_directory(tuzak);
    if (kok_mu) {
      ASSERT_EQ(::chown(tuzak.c_str(), 65534, 65534), 0);
    }

    int basarili = 0, reddedilen = 0;
    long degisiklik = 0;
    {
      Yarisci yarisci(d.tur, kok, tuzak);
      // Each new folder is in the racer's hands before the store goes on.
      _yapinca.once = [&yarisci] { return yarisci.sayi(); };
      _yapinca.sonra = [&yarisci](long once) { yarisci.sirasini_bekle(once); };
      struct _Birak {
        ~_Birak() { _yapinca = {}; }
      } birak;
      for (int i = 0; i < DENEME; ++i) {
        try {
          olustur(kok, "Dava", AN);
          ++basarili;
        } catch (const ozel_dosya::KlasorReddi& e) {
          EXPECT_EQ(e.red(), ozel_dosya::KlasorRed::DEGISTI);
          ++reddedilen;
        }
      }
      degisiklik = yarisci.durdur();
    }
    std::cout << d.ad << ": " << basarili << " created, " << reddedilen << " refused, "
              << degisiklik << " changes by the racer\n";
    EXPECT_EQ(basarili + reddedilen, DENEME);
    EXPECT_GT(degisiklik, 0) << "the racer never changed the root";
    EXPECT_TRUE(fs::is_empty(tuzak));
    // Every case file lies in a folder of the user's own, one for each case created; the
    // racer's own folders stay empty.
    int dosyalar = 0;
    for (const auto& g : fs::directory_iterator(kok)) {
      struct stat st {};
      ASSERT_EQ(::lstat(g.path().c_str(), &st), 0);
      if (S_ISLNK(st.st_mode)) continue;
      ASSERT_TRUE(S_ISDIR(st.st_mode)) << g.path();
      if (st.st_uid != ::geteuid()) {
        EXPECT_TRUE(fs::is_empty(g.path())) << g.path();
        continue;
      }
      EXPECT_EQ(st.st_mode & 07777, 0700u) << g.path();
      const fs::path dosya = g.path() / "vaka.json";
      if (!fs::exists(fs::symlink_status(dosya))) continue;
      ++dosyalar;
      ASSERT_EQ(::lstat(dosya.c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_mode & 07777, 0600u);
      EXPECT_EQ(dosya_oku(dosya), vaka_dosyasi("Dava", "2025-03-14T09:26:53+00:00"));
    }
    EXPECT_EQ(dosyalar, basarili);
  }
}

// One listing reads one root: while the root is exchanged over and over with a link to another
// root (whose cases have other folder names), every listing gives the cases of the one or of
// the other, never the names of one read in the other.
TEST(Vakalar, AListingReadsOneRootWhileTheRootIsExchanged) {
  GeciciKlasor k;
  vaka_yaz(k / "kok", "a", vaka_dosyasi("Root a", "2025-03-14T09:26:53+00:00"));
  vaka_yaz(k / "kok", "b", vaka_dosyasi("Root b", "2025-03-13T09:26:53+00:00"));
  vaka_yaz(k / "diger", "b", vaka_dosyasi("Other b", "2025-03-14T09:26:53+00:00"));
  vaka_yaz(k / "diger", "c", vaka_dosyasi("Other c", "2025-03-13T09:26:53+00:00"));
  fs::create_directory_symlink(k / "diger", k / "bag");
  const std::vector<std::string> kok_vakalari = {"Root a", "Root b"},
                                 diger_vakalari = {"Other b", "Other c"};
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int d = ::open(k.yol().c_str(), O_RDONLY | O_DIRECTORY);
    for (;;) ::renameat2(d, "kok", d, "bag", RENAME_EXCHANGE);
  }
  int kokten = 0, digerinden = 0;
  const auto son = std::chrono::steady_clock::now() + 3s;
  for (int i = 0; i < 2000 && std::chrono::steady_clock::now() < son; ++i) {
    const auto v = adlar(listele(k / "kok"));
    if (v == kok_vakalari) {
      ++kokten;
    } else if (v == diger_vakalari) {
      ++digerinden;
    } else {
      ADD_FAILURE() << "a listing of two roots at once: " << ::testing::PrintToString(v);
      break;
    }
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  std::cout << kokten << " listings of the root, " << digerinden << " of the other\n";
}

// Two of the user's cases in a team case root, which another user (nobody, when the tests run
// as root) exchanges without end (RENAME_EXCHANGE): each case, opened by its path for a capture
// with the identity its listing gave, is either refused as moved or replaced, or is that very
// case (its own case file read through the folder opened), and every capture folder made
// through it lies in the case chosen, never in the other.
TEST(Vakalar, TwoCasesExchangedInALoopNeverTakeEachOthersCaptures) {
  GeciciKlasor k;
  ASSERT_EQ(::chmod(k.yol().c_str(), 0755), 0);
  const fs::path kok = k / "kok";
  fs::create_directory(kok);
  ASSERT_EQ(::chmod(kok.c_str(), 0777), 0);  // a team folder: everyone may write, no sticky bit
  olustur(kok, "Acme", AN);
  olustur(kok, "Beta", AN);
  const std::vector<Vaka> vakalar = listele(kok);
  ASSERT_EQ(vakalar.size(), 2u);
  // The two folders themselves, held by the test whatever becomes of their names.
  std::map<std::string, Tanitici> klasorler;
  for (const Vaka& v : vakalar) {
    klasorler.emplace(v.ad, Tanitici(::open(v.yol.c_str(), O_RDONLY | O_DIRECTORY)));
    ASSERT_GE(klasorler.at(v.ad).fd(), 0);
  }
  const std::string a = (kok / "Acme").string(), b = (kok / "Beta").string();
  test::Yarisci yarisci([&](int haber) {
    if (::write(haber, "h", 1) != 1) return;
    for (;;) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  ASSERT_EQ(yarisci.haberler(30), 1) << "the other user did not get ready";

  std::map<std::string, std::set<std::string>> dosyalanan;
  int alinan = 0, reddedilen = 0;
  const auto son = std::chrono::steady_clock::now() + 20s;
  for (int i = 0; i < 300 && std::chrono::steady_clock::now() < son; ++i) {
    SCOPED_TRACE(i);
    const Vaka& v = vakalar[static_cast<std::size_t>(i % 2)];
    try {
      const dosya::Klasor vk = ac(v.yol, v.kimlik);
      EXPECT_EQ(vk.kimlik(), v.kimlik);
      {
        Tanitici f = vk.okumaya_ac(cekirdek::vaka::DOSYA);
        const auto icerik = dosya::tamamini_oku(f.fd(), AZAMI_BOYUT);
        ASSERT_TRUE(icerik);
        EXPECT_NE(icerik->find("\"ad\": \"" + v.ad + "\""), std::string::npos) << *icerik;
      }
      yakalayici::YakalamaKlasoru y = yakalayici::_klasor_ac(vk, AN + std::chrono::seconds(i));
      y.bitir();
      dosyalanan[v.ad].insert(y.ad);
      ++alinan;
    } catch (const dosya::KlasorTasindi& e) {
      EXPECT_EQ(e.yol(), v.yol);
      ++reddedilen;
    }
  }
  yarisci.bitir();
  std::cout << alinan << " captures filed, " << reddedilen << " refused as exchanged\n";
  EXPECT_GT(alinan, 0);
  EXPECT_GT(reddedilen, 0) << "the cases were never caught exchanged";
  // Each case folder, by what it is, holds the case file and the captures filed under its name.
  for (const auto& [ad, fd] : klasorler) {
    SCOPED_TRACE(ad);
    int hata = 0;
    std::set<std::string> icinde;
    for (const dosya::Giris& g : dosya::girisler(fd.fd(), hata))
      if (g.ad != cekirdek::vaka::DOSYA) icinde.insert(g.ad);
    EXPECT_EQ(hata, 0);
    EXPECT_EQ(icinde, dosyalanan[ad]);
  }
}

// Whether a path still leads to the case the user chose is decided once: the capture into a case
// taken from a list (ac) and "Open case folder" (dosya::Klasor::kimligiyle_ac) give one answer
// for whatever stands under the case's name in a team case root. Another user's link there is
// the case moved away, even one that leads to the case folder itself (he may point it elsewhere
// at any moment); a link of the user's own that leads to it is the case. Another user is nobody:
// as a normal user, who cannot give a link away, those cases are left out.
TEST(Vakalar, TheCaptureAndOpenCaseFolderTellOneStoryOfWhatStandsUnderTheName) {
  const bool kok_mu = ::geteuid() == 0;
  const auto baskasina = [](const fs::path& p) { EXPECT_EQ(::lchown(p.c_str(), 65534, 65534), 0); };
  struct Durum {
    const char* ad;
    std::function<void(const fs::path& kok, const fs::path& dava)> degistir;
    bool vaka;         // the case itself is reached
    bool yalniz_kok;   // giving a link away needs root
  };
  const std::vector<Durum> durumlar = {
      {"the case folder itself", [](const fs::path&, const fs::path&) {}, true, false},
      {"another user's link to a folder of his",
       [&](const fs::path& kok, const fs::path& dava) {
         fs::rename(dava, kok / "Dava eski");
         fs::create_directory(kok / "onun");
         baskasina(kok / "onun");
         fs::create_directory_symlink(kok / "onun", dava);
         baskasina(dava);
       },
       false, true},
      {"another user's link to the case folder",
       [&](const fs::path& kok, const fs::path& dava) {
         fs::rename(dava, kok / "Dava eski");
         fs::create_directory_symlink(kok / "Dava eski", dava);
         baskasina(dava);
       },
       false, true},
      {"a link of the user's own to the case folder",
       [](const fs::path& kok, const fs::path& dava) {
         fs::rename(dava, kok / "Dava eski");
         fs::create_directory_symlink(kok / "Dava eski", dava);
       },
       true, false},
      {"another folder of the user's",
       [](const fs::path& kok, const fs::path& dava) {
         fs::rename(dava, kok / "Dava eski");
         fs::create_directory(dava);
         ::chmod(dava.c_str(), 0700);
       },
       false, false},
      {"nothing",
       [](const fs::path& kok, const fs::path& dava) { fs::rename(dava, kok / "Dava eski"); },
       false, false},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    if (d.yalniz_kok && !kok_mu) {
      std::cout << "case left out, " << d.ad << ": another user's link needs root\n";
      continue;
    }
    GeciciKlasor k;
    ASSERT_EQ(::chmod(k.yol().c_str(), 0755), 0);
    const fs::path kok = k / "kok";
    fs::create_directory(kok);
    ASSERT_EQ(::chmod(kok.c_str(), 0777), 0);  // a team folder
    olustur(kok, "Dava", AN);
    const std::vector<Vaka> vakalar = listele(kok);
    ASSERT_EQ(vakalar.size(), 1u);
    const Vaka& v = vakalar[0];
    d.degistir(kok, v.yol);
    const auto yanit = [&](const std::function<dosya::Klasor()>& ac) -> std::string {
      try {
        return ac().kimlik() == v.kimlik ? "the case" : "another folder";
      } catch (const dosya::KlasorTasindi& e) {
        return "moved: " + e.yol().string();
      } catch (const std::exception& e) {
        return tur_adi(e);
      }
    };
    const std::string yakalama = yanit([&] { return ac(v.yol, v.kimlik); });
    const std::string acma = yanit([&] { return dosya::Klasor::kimligiyle_ac(v.yol, v.kimlik); });
    EXPECT_EQ(yakalama, acma);
    EXPECT_EQ(yakalama, d.vaka ? "the case" : "moved: " + v.yol.string());
  }
}

// Whether a case can be made under a root, before one is tried: in a root of the user's, or
// under a missing one whose nearest folder above is, yes; a root below a file, or one the user
// may not write into (as root, checked as nobody, who may not), no, with the reason.
TEST(Vakalar, WhyNoCaseCanBeMadeUnderARootIsToldBeforeTrying) {
  GeciciKlasor k;
  ASSERT_EQ(::chmod(k.yol().c_str(), 0755), 0);
  fs::create_directories(k / "acik");
  fs::create_directories(k / "kapali");
  dosya_yaz(k / "dosya", "x");
  EXPECT_EQ(yazilamama_nedeni(k / "acik"), 0);
  EXPECT_EQ(yazilamama_nedeni(k / "acik" / "yok" / "kok"), 0);
  EXPECT_EQ(yazilamama_nedeni(k / "dosya" / "kok"), ENOTDIR);
  ASSERT_EQ(::chmod((k / "kapali").c_str(), 0555), 0);
  const std::string sonuc = test::yetkisiz_calistir([&] {
    return std::to_string(yazilamama_nedeni(k / "kapali")) + " " +
           std::to_string(yazilamama_nedeni(k / "kapali" / "yok")) + " " +
           std::to_string(yazilamama_nedeni(k / "acik"));
  });
  // nobody may not write into the user's 0755 folder either.
  EXPECT_EQ(sonuc, std::to_string(EACCES) + " " + std::to_string(EACCES) + " " +
                       (::geteuid() == 0 ? std::to_string(EACCES) : std::string("0")));
}

}  // namespace
}  // namespace kestrova::sistem::vakalar
