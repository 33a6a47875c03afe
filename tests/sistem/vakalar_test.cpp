#include "kestrova/sistem/vakalar.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/sistem/yakalayici.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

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
      {"Acme", "link", ELOOP, "KlasorReddedildi", false},
      {"Yabanci", "foreign owner", EPERM, "KlasorReddedildi", true},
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

}  // namespace
}  // namespace kestrova::sistem::vakalar
