#include "kestrova/sistem/paket.hpp"

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/cekirdek/manifest.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

// Runs `_geri_donerken` once, just before the next "..": a folder can then be moved while the
// walk climbs back up. `_acmadan_once` runs before any other name is opened, on whatever thread
// opens it, and `_okumadan_once` before every read: set while no walk runs, they let an entry
// change between its listing and its opening or while it is read. With `_tursuz_liste` every
// entry the folder listings give says DT_UNKNOWN, as on a file system that gives no types. This
// program's own openat, read and readdir stand in front of the C library's.
namespace {
std::function<void(int)> _geri_donerken;
std::function<void(const char*)> _acmadan_once;
std::function<void(int)> _okumadan_once;
bool _tursuz_liste = false;
}

extern "C" ssize_t read(int fd, void* tampon, size_t n) {
  static auto gercek =
      reinterpret_cast<ssize_t (*)(int, void*, size_t)>(::dlsym(RTLD_NEXT, "read"));
  if (_okumadan_once) _okumadan_once(fd);
  return gercek(fd, tampon, n);
}

extern "C" dirent* readdir(DIR* d) {
  static auto gercek = reinterpret_cast<dirent* (*)(DIR*)>(::dlsym(RTLD_NEXT, "readdir"));
  dirent* g = gercek(d);
  if (g && _tursuz_liste) g->d_type = DT_UNKNOWN;
  return g;
}

extern "C" int openat(int dizin, const char* ad, int bayrak, ...) {
  static auto gercek =
      reinterpret_cast<int (*)(int, const char*, int, ...)>(::dlsym(RTLD_NEXT, "openat"));
  mode_t kip = 0;
  if (bayrak & (O_CREAT | O_TMPFILE)) {
    va_list a;
    va_start(a, bayrak);
    kip = static_cast<mode_t>(va_arg(a, int));
    va_end(a);
  }
  if (std::strcmp(ad, "..") == 0 && _geri_donerken) {
    auto f = std::move(_geri_donerken);
    _geri_donerken = nullptr;
    f(dizin);
  } else if (_acmadan_once) {
    _acmadan_once(ad);
  }
  return gercek(dizin, ad, bayrak, kip);
}

namespace kestrova::sistem::paket {
namespace {

namespace fs = std::filesystem;
namespace json = cekirdek::json;
namespace manifest = cekirdek::manifest;
using test::calistir;
using test::dosya_oku;
using test::dosya_yaz;
using test::GeciciKlasor;

const std::string BOS_SHA = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string ABC_SHA = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string UTC = "2025-03-14T09:26:53+00:00";

// SHA-256 hex of a file or of bytes, by python3's hashlib.
std::string py_sha(const std::string& veri) {
  auto s = calistir({test::PYTHON3, "-c",
                     "import hashlib,sys;print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest(),end='')"},
                    veri);
  EXPECT_EQ(s.cikis_kodu, 0) << s.hata;
  return s.cikti;
}

void fifo_yap(const fs::path& yol) { ASSERT_EQ(::mkfifo(yol.c_str(), 0600), 0); }

// Runs `f` on another thread and fails the test instead of hanging when it takes too long.
template <class F>
void hemen(F f) {
  auto is = std::async(std::launch::async, f);
  ASSERT_EQ(is.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the call hangs";
  is.get();
}

std::vector<Fark> farklar(std::initializer_list<std::pair<const char*, const char*>> l) {
  std::vector<Fark> v;
  for (auto& [y, d] : l) v.push_back({y, d});
  return v;
}

// ---------------------------------------------------------------------------------------------
// ozet

TEST(Ozet, BoyutVeOzet) {
  GeciciKlasor k;
  // Pieces of PARCA bytes: one piece, one piece and one byte, and several pieces.
  std::string buyuk(PARCA * 2 + 12345, '\0');
  for (std::size_t i = 0; i < buyuk.size(); ++i) buyuk[i] = static_cast<char>(i * 7 + i / 991);
  struct Durum {
    const char* ad;
    std::string icerik;
  } durumlar[] = {
      {"bos", ""},
      {"abc", "abc"},
      {"tam", std::string(PARCA, 'x')},
      {"bir_fazla", std::string(PARCA + 1, 'y')},
      {"buyuk", buyuk},
  };
  for (const auto& d : durumlar) {
    dosya_yaz(k / d.ad, d.icerik);
    DosyaOzeti o = ozet(k / d.ad);
    EXPECT_EQ(o.first, static_cast<std::int64_t>(d.icerik.size())) << d.ad;
    EXPECT_EQ(o.second, py_sha(d.icerik)) << d.ad;
  }
  EXPECT_EQ(ozet(k / "bos").second, BOS_SHA);
  EXPECT_EQ(ozet(k / "abc").second, ABC_SHA);
}

TEST(Ozet, DuzenliOlmayaniOkumaz) {
  GeciciKlasor k;
  dosya_yaz(k / "hedef", "abc");
  fs::create_symlink(k / "hedef", k / "bag");
  fifo_yap(k / "fifo");
  fs::create_directory(k / "alt");

  // A link is not followed (it could point anywhere), a FIFO neither hangs nor is read.
  hemen([&] { EXPECT_THROW(ozet(k / "bag"), SistemHatasi); });
  try {
    ozet(k / "bag");
  } catch (const SistemHatasi& e) {
    EXPECT_EQ(e.hata_no(), ELOOP);
  }
  hemen([&] {
    try {
      ozet(k / "fifo");
      ADD_FAILURE() << "a FIFO was digested";
    } catch (const SistemHatasi& e) {
      EXPECT_EQ(e.hata_no(), EINVAL);
    }
  });
  EXPECT_THROW(ozet(k / "alt"), KlasorOlan);
  EXPECT_THROW(ozet(k / "yok"), DosyaYok);
  // A path under a regular file.
  EXPECT_THROW(ozet(k / "hedef" / "x"), KlasorDegil);
}

// ---------------------------------------------------------------------------------------------
// tara

TEST(Tara, BosVeOlmayanKlasor) {
  GeciciKlasor k;
  EXPECT_TRUE(tara(k.yol()).empty());
  EXPECT_TRUE(tara(k / "yok").empty());
  dosya_yaz(k / "dosya", "x");
  EXPECT_TRUE(tara(k / "dosya").empty());  // a file, not a folder: nothing to list
}

TEST(Tara, AltKlasorlerVeSonradanEklenenler) {
  GeciciKlasor k;
  fs::create_directories(k / "ekran" / "dilim");
  fs::create_directories(k / "bos_klasor");
  dosya_yaz(k / "sayfa.mhtml", "abc");
  dosya_yaz(k / "bos.txt", "");
  dosya_yaz(k / "ekran" / "1.png", "abc");
  dosya_yaz(k / "ekran" / "dilim" / "2.png", "");
  dosya_yaz(k / "görüntü.png", "abc");
  // Left out at the top level only, with case.
  for (const char* ad : {"manifest.json", "damga-digicert.tsr", ".tsr", "rapor.pdf", "rapor-2.pdf"}) {
    dosya_yaz(k / ad, "sonra");
    dosya_yaz(k / "ekran" / ad, "abc");
  }
  for (const char* ad : {"Manifest.json", "damga-x.TSR", "Rapor.pdf", "rapor.PDF", "manifest.json.bak"})
    dosya_yaz(k / ad, "abc");

  Bulunan b = tara(k.yol());
  Bulunan beklenen = {
      {"sayfa.mhtml", {3, ABC_SHA}},
      {"bos.txt", {0, BOS_SHA}},
      {"ekran/1.png", {3, ABC_SHA}},
      {"ekran/dilim/2.png", {0, BOS_SHA}},
      {"görüntü.png", {3, ABC_SHA}},
      {"ekran/manifest.json", {3, ABC_SHA}},
      {"ekran/damga-digicert.tsr", {3, ABC_SHA}},
      {"ekran/.tsr", {3, ABC_SHA}},
      {"ekran/rapor.pdf", {3, ABC_SHA}},
      {"ekran/rapor-2.pdf", {3, ABC_SHA}},
      {"Manifest.json", {3, ABC_SHA}},
      {"damga-x.TSR", {3, ABC_SHA}},
      {"Rapor.pdf", {3, ABC_SHA}},
      {"rapor.PDF", {3, ABC_SHA}},
      {"manifest.json.bak", {3, ABC_SHA}},
  };
  EXPECT_EQ(b, beklenen);
}

TEST(Tara, BaglarVeOzelDosyalar) {
  GeciciKlasor disari;
  dosya_yaz(disari / "gizli.txt", "dışarıdaki dosya");
  fs::create_directories(disari / "klasor");
  dosya_yaz(disari / "klasor" / "ic.txt", "abc");

  GeciciKlasor k;
  dosya_yaz(k / "a.txt", "abc");
  fs::create_directories(k / "alt");
  fs::create_symlink(disari / "gizli.txt", k / "dosya_bagi");
  fs::create_symlink(disari / "klasor", k / "klasor_bagi");
  fs::create_symlink(disari / "klasor", k / "alt" / "ic_bag");
  fs::create_symlink(k / "gitti", k / "kopuk_bag");
  fs::create_symlink("a.txt", k / "goreli_bag");
  // A link to a folder is a sub-folder entry, listed whatever its name; a link that is a file
  // entry under a name added after the manifest is left out like the file would be.
  fs::create_symlink(disari / "klasor", k / "rapor.pdf");
  fs::create_symlink(disari / "gizli.txt", k / "damga-x.tsr");
  fifo_yap(k / "fifo");
  fifo_yap(k / "alt" / "fifo");
  // A socket is neither a file nor a folder either.
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un adres{};
  adres.sun_family = AF_UNIX;
  std::string soket = (k / "soket").string();
  ASSERT_LT(soket.size(), sizeof adres.sun_path);
  soket.copy(adres.sun_path, soket.size());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&adres), sizeof adres), 0);

  Bulunan b;
  hemen([&] { b = tara(k.yol()); });
  ::close(s);
  const DosyaOzeti BAG = {-1, ""};
  Bulunan beklenen = {
      {"a.txt", {3, ABC_SHA}},     {"dosya_bagi", BAG}, {"klasor_bagi", BAG},
      {"alt/ic_bag", BAG},         {"kopuk_bag", BAG},  {"goreli_bag", BAG},
      {"rapor.pdf", BAG},          {"fifo", BAG},       {"alt/fifo", BAG},
      {"soket", BAG},
  };
  EXPECT_EQ(b, beklenen);  // nothing under a linked folder, nothing of a link's target
}

TEST(Tara, UtfOlmayanVeTersBoluluAdlar) {
  GeciciKlasor k;
  struct Durum {
    const char* ad;
    const char* anahtar;
  } durumlar[] = {
      {"a\xff.txt", "a\\xff.txt"},
      {"a\\xff.txt", "a\\\\xff.txt"},  // a real backslash is doubled: the two never meet
      {"kes\xe2\x82.txt", "kes\\xe2\\x82.txt"},     // a sequence cut short, byte by byte
      {"uzun\xc0\x80.txt", "uzun\\xc0\\x80.txt"},   // an overlong form
      {"\xed\xa0\x80.txt", "\\xed\\xa0\\x80.txt"},  // a surrogate
      {"çok.txt", "çok.txt"},
  };
  Bulunan beklenen;
  for (const auto& d : durumlar) {
    dosya_yaz(k / d.ad, "abc");
    beklenen[d.anahtar] = {3, ABC_SHA};
  }
  fs::create_directory(k / "k\xfe");
  dosya_yaz(k / "k\xfe" / "i.txt", "");
  beklenen["k\\xfe/i.txt"] = {0, BOS_SHA};
  EXPECT_EQ(tara(k.yol()), beklenen);

  // A top-level name added after the manifest is left out before its spelling matters.
  GeciciKlasor k2;
  dosya_yaz(k2 / "damga-\xff.tsr", "abc");
  EXPECT_TRUE(tara(k2.yol()).empty());
}

// The highest descriptor number open now, so that a lowered limit leaves `bos` free numbers.
int _tanitici_siniri(int bos) {
  int en_yuksek = 2;
  for (const auto& g : fs::directory_iterator("/proc/self/fd"))
    en_yuksek = std::max(en_yuksek, std::stoi(g.path().filename().string()));
  return en_yuksek + 1 + bos;
}

TEST(Tara, YuruyusSirasindaTasinanKlasor) {
  // top/A holds two folders B and C with a file each. When the walk climbs back from the first
  // of them, that folder is moved out of A: ".." is then no longer A, and A is reached again
  // from the top by its name. In the second round A itself is replaced by another folder: the
  // rest of A cannot be reached any more and is reported, never skipped.
  for (bool a_degisir : {false, true}) {
    SCOPED_TRACE(a_degisir ? "A replaced" : "A kept");
    GeciciKlasor k;
    fs::create_directories(k / "A" / "B");
    fs::create_directories(k / "A" / "C");
    dosya_yaz(k / "t.txt", "abc");
    dosya_yaz(k / "A" / "B" / "b.txt", "abc");
    dosya_yaz(k / "A" / "C" / "c.txt", "abc");
    std::string ilk;  // the sub-folder of A walked first
    _geri_donerken = [&](int fd) {
      ilk = fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).filename().string();
      fs::rename(k / "A" / ilk, k / "tasindi");
      if (a_degisir) {
        fs::rename(k / "A", k / "eski");
        fs::create_directory(k / "A");
      }
    };
    std::map<std::string, int> okunamayan;
    Bulunan b = tara(k.yol(), &okunamayan);
    _geri_donerken = nullptr;
    ASSERT_TRUE(ilk == "B" || ilk == "C") << ilk;
    const std::string sonraki = ilk == "B" ? "C" : "B";
    const std::string dosya = ilk == "B" ? "b.txt" : "c.txt";
    const std::string diger = ilk == "B" ? "c.txt" : "b.txt";
    Bulunan beklenen = {{"t.txt", {3, ABC_SHA}}, {"A/" + ilk + "/" + dosya, {3, ABC_SHA}}};
    if (a_degisir) {
      beklenen["A/" + sonraki] = {-1, ""};
      EXPECT_EQ(okunamayan, (std::map<std::string, int>{{"A/" + sonraki, ESTALE}}));
    } else {
      beklenen["A/" + sonraki + "/" + diger] = {3, ABC_SHA};
      EXPECT_TRUE(okunamayan.empty());
    }
    EXPECT_EQ(b, beklenen);
  }
}

TEST(Tara, DerinZincirAzTaniticiyleSonunaKadarYurunur) {
  // 1100 nested folders, each level holding a file and a sibling folder with a file of its
  // own: a walk that kept each level open would run out of descriptors half-way down.
  GeciciKlasor k;
  constexpr int DERINLIK = 1100;
  fs::path p = k.yol();
  for (int i = 0; i < DERINLIK; ++i) {
    dosya_yaz(p / "f.txt", std::to_string(i));
    fs::create_directory(p / "s");
    dosya_yaz(p / "s" / "g.txt", "");
    p /= "d";
    fs::create_directory(p);
  }
  dosya_yaz(p / "dip.txt", "abc");

  rlimit eski{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &eski), 0);
  rlimit az = eski;
  az.rlim_cur = static_cast<rlim_t>(_tanitici_siniri(8));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &az), 0);
  const auto bas = std::chrono::steady_clock::now();
  Bulunan b;
  std::string hata;
  try {
    b = tara(k.yol());
    dosya_yaz(p / "yeni.txt", "");
    manifest_yaz(k.yol(), UTC, "Tessavane", "1.0.1");
  } catch (const std::exception& e) {
    hata = tur_adi(e);
  }
  Dogrulama d;
  try {
    d = dogrula(k.yol());
  } catch (const std::exception& e) {
    hata = tur_adi(e);
  }
  const auto gecen = std::chrono::steady_clock::now() - bas;
  ::setrlimit(RLIMIT_NOFILE, &eski);
  ASSERT_EQ(hata, "");

  EXPECT_EQ(b.size(), 2u * DERINLIK + 1);
  std::string dip;
  for (int i = 0; i < DERINLIK; ++i) dip += "d/";
  EXPECT_EQ(b[dip + "dip.txt"], (DosyaOzeti{3, ABC_SHA}));
  EXPECT_EQ(b[dip.substr(0, dip.size() - 2) + "s/g.txt"], (DosyaOzeti{0, BOS_SHA}));
  EXPECT_EQ(d.farklar.size(), 2u * DERINLIK + 2);
  EXPECT_TRUE(manifest::butun_mu(d.farklar));
  // Two walks and a verification of 3300 files on 1100 levels, well inside a minute.
  EXPECT_LT(gecen, std::chrono::seconds(60));
}

TEST(Tara, TurVermeyenListeAyniSonucuVerir) {
  // Where the listing gives no types, every name is examined instead: the same map.
  GeciciKlasor disari;
  dosya_yaz(disari / "gizli.txt", "dışarıdaki dosya");
  fs::create_directories(disari / "klasor");
  dosya_yaz(disari / "klasor" / "ic.txt", "abc");
  GeciciKlasor k;
  dosya_yaz(k / "a.txt", "abc");
  fs::create_directories(k / "alt" / "ic");
  dosya_yaz(k / "alt" / "ic" / "b.txt", "");
  fs::create_symlink(disari / "gizli.txt", k / "dosya_bagi");
  fs::create_symlink(disari / "klasor", k / "alt" / "klasor_bagi");
  fs::create_symlink(disari / "klasor", k / "rapor.pdf");
  fs::create_symlink(disari / "gizli.txt", k / "damga-x.tsr");
  dosya_yaz(k / "manifest.json", "{}");
  fifo_yap(k / "alt" / "fifo");

  Bulunan turlu, tursuz;
  hemen([&] { turlu = tara(k.yol()); });
  _tursuz_liste = true;
  hemen([&] { tursuz = tara(k.yol()); });
  _tursuz_liste = false;
  const DosyaOzeti BAG = {-1, ""};
  EXPECT_EQ(turlu, (Bulunan{{"a.txt", {3, ABC_SHA}},
                            {"alt/ic/b.txt", {0, BOS_SHA}},
                            {"dosya_bagi", BAG},
                            {"alt/klasor_bagi", BAG},
                            {"rapor.pdf", BAG},
                            {"alt/fifo", BAG}}));
  EXPECT_EQ(tursuz, turlu);
}

// 6 folders of 20 files each and "d3/hedef.txt", all "abc", with their manifest: enough files
// for the threads that digest them to take part.
void _klasorler_yaz(const fs::path& k) {
  for (int i = 0; i < 6; ++i) {
    fs::create_directories(k / ("d" + std::to_string(i)));
    for (int j = 0; j < 20; ++j)
      dosya_yaz(k / ("d" + std::to_string(i)) / ("f" + std::to_string(j) + ".txt"), "abc");
  }
  dosya_yaz(k / "d3" / "hedef.txt", "abc");
  manifest_yaz(k, UTC, "Tessavane", "1.0.1");
}

TEST(Tara, ListelendiktenSonraDegisenDosya) {
  // A regular file as listed that is something else by the time it is opened is taken as what
  // it is then: a link is not followed, a FIFO not waited on, a folder not read; each is
  // (-1, "") as an entry listed so, and the verification finds the file changed. A file gone
  // by then ends the verification with its error, named by its path, whichever thread met it.
  GeciciKlasor disari;
  dosya_yaz(disari / "gizli.txt", "abc");
  struct Durum {
    const char* ad;
    std::function<void(const fs::path&)> degistir;
    const char* sonuc;
  } durumlar[] = {
      {"link",
       [&](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink(disari / "gizli.txt", p);
       },
       "d3/hedef.txt degismis"},
      {"fifo", [](const fs::path& p) { fs::remove(p); fifo_yap(p); }, "d3/hedef.txt degismis"},
      {"folder", [](const fs::path& p) { fs::remove(p); fs::create_directory(p); },
       "d3/hedef.txt degismis"},
      {"gone", [](const fs::path& p) { fs::remove(p); }, "raised d3/hedef.txt DosyaYok"},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    GeciciKlasor k;
    _klasorler_yaz(k.yol());
    std::atomic<bool> degisti{false};
    _acmadan_once = [&](const char* ad) {
      if (std::strcmp(ad, "hedef.txt") == 0 && !degisti.exchange(true))
        d.degistir(k / "d3" / "hedef.txt");
    };
    std::string sonuc;
    std::size_t ayni = 0;
    hemen([&] {
      try {
        for (const Fark& f : dogrula(k.yol()).farklar) {
          if (f.durum == "ayni")
            ++ayni;
          else
            sonuc += f.yol + " " + f.durum;
        }
      } catch (const OkunamayanDosya& e) {
        sonuc = "raised " + e.yol() + " " + e.tur();
      } catch (const std::exception& e) {
        sonuc = std::string("raised ") + tur_adi(e);
      }
    });
    _acmadan_once = nullptr;
    EXPECT_TRUE(degisti);
    EXPECT_EQ(sonuc, d.sonuc);
    if (sonuc == d.sonuc && sonuc.rfind("raised", 0) != 0) {
      EXPECT_EQ(ayni, 120u);
    }
  }
}

TEST(Tara, OkunurkenBuyuyenDosya) {
  // A file that grows while it is read was digested in no single state: (-1, ""). The read
  // stops one byte past the size the file had when it was opened, however much is added.
  GeciciKlasor k;
  _klasorler_yaz(k.yol());
  const fs::path yol = k / "d3" / "hedef.txt";
  dosya_yaz(yol, std::string(PARCA + 10, 'x'));  // read in two pieces
  struct stat hedef {};
  ASSERT_EQ(::stat(yol.c_str(), &hedef), 0);
  std::atomic<int> eklenen{0};
  _okumadan_once = [&](int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_ino != hedef.st_ino || st.st_dev != hedef.st_dev) return;
    if (eklenen.fetch_add(1) >= 100) return;  // an unbounded read still ends
    int y = ::open(yol.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const std::string ek(4096, 'y');
    if (y >= 0) {
      EXPECT_EQ(::write(y, ek.data(), ek.size()), static_cast<ssize_t>(ek.size()));
      ::close(y);
    }
  };
  Bulunan b;
  hemen([&] { b = tara(k.yol()); });
  _okumadan_once = nullptr;
  EXPECT_EQ(b.size(), 121u);
  EXPECT_EQ(b["d3/hedef.txt"], (DosyaOzeti{-1, ""}));
  EXPECT_EQ(b["d5/f19.txt"], (DosyaOzeti{3, ABC_SHA}));
  EXPECT_EQ(eklenen, 2);  // a whole piece, then the rest and one byte more
}

// ---------------------------------------------------------------------------------------------
// manifest_yaz

// What python3 writes for the folder: os.walk without following links, the top-level names
// added after the manifest left out, links and special files left out, json.dumps canonical.
std::string py_manifest(const fs::path& klasor, const std::string& meta_json) {
  const char* betik = R"PY(
import hashlib, json, os, stat, sys
kok, utc, meta = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
def sonradan(ad):
    return ad == "manifest.json" or ad.endswith(".tsr") or (ad.startswith("rapor") and ad.endswith(".pdf"))
dosyalar = []
for ust, klasorler, adlar in os.walk(kok):
    goreli = os.path.relpath(ust, kok)
    for ad in adlar:
        yol = ad if goreli == "." else goreli + "/" + ad
        if goreli == "." and sonradan(ad):
            continue
        st = os.lstat(os.path.join(ust, ad))
        if not stat.S_ISREG(st.st_mode):
            continue
        with open(os.path.join(ust, ad), "rb") as f:
            veri = f.read()
        dosyalar.append({"yol": yol, "boyut": len(veri), "sha256": hashlib.sha256(veri).hexdigest()})
dosyalar.sort(key=lambda d: d["yol"])
m = {"bicim": 1, "algoritma": "sha256", "olusturma_utc": utc, "urun": "Tessavane", "surum": "1.0.1",
     "dosyalar": dosyalar, "meta": meta}
sys.stdout.buffer.write(json.dumps(m, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode())
)PY";
  auto s = calistir({test::PYTHON3, "-c", betik, klasor.string(), UTC, meta_json});
  EXPECT_EQ(s.cikis_kodu, 0) << s.hata;
  return s.cikti;
}

TEST(ManifestYaz, PythonIleAyniBaytlar) {
  GeciciKlasor k;
  fs::create_directories(k / "ekran");
  dosya_yaz(k / "sayfa.mhtml", "MIME-Version: 1.0\r\n");
  dosya_yaz(k / "ekran" / "ekran-01.png", std::string(3000, '\x89'));
  dosya_yaz(k / "ekran" / "Ekran-02.png", "");
  dosya_yaz(k / "çağrı_şöğüİı.json", "{}");
  dosya_yaz(k / "damga-eski.tsr", "sonra");
  dosya_yaz(k / "rapor.pdf", "sonra");
  fs::create_symlink(k / "sayfa.mhtml", k / "bag");
  fs::create_symlink(k / "ekran", k / "klasor_bagi");

  json::Deger meta = {{"yakalama_bicimi", 1}, {"tarayici", "Chrome/120.0 ğ"}};
  YazilanManifest y = manifest_yaz(k.yol(), UTC, "Tessavane", "1.0.1", meta);
  EXPECT_EQ(y.bayt, py_manifest(k.yol(), R"({"yakalama_bicimi":1,"tarayici":"Chrome/120.0 ğ"})"));
  EXPECT_EQ(dosya_oku(k / "manifest.json"), y.bayt);
  EXPECT_EQ(y.ozet, py_sha(y.bayt));
  // The links did not enter it.
  EXPECT_EQ(y.bayt.find("\"bag\""), std::string::npos);
  EXPECT_EQ(y.bayt.find("klasor_bagi"), std::string::npos);
}

TEST(ManifestYaz, CokKlasordeCokDosyaPythonIleAyni) {
  // Files of many sizes in many folders, digested on several threads, against python3: each
  // file once, with its own size and digest; pieces around PARCA among them.
  GeciciKlasor k;
  std::uint32_t u = 7;
  for (int i = 0; i < 30; ++i)
    for (int j = 0; j < 20; ++j) {
      std::string veri((i * 20 + j) * 97 % 20000, '\0');
      for (char& c : veri) c = static_cast<char>((u = u * 1103515245u + 12345u) >> 24);
      const fs::path klasor = k / ("k" + std::to_string(i % 7)) / std::to_string(i);
      fs::create_directories(klasor);
      dosya_yaz(klasor / ("d" + std::to_string(j)), veri);
    }
  fs::create_directories(k / "buyuk");
  for (std::size_t n : {PARCA - 1, PARCA, PARCA + 1, 3 * PARCA + 5})
    dosya_yaz(k / "buyuk" / std::to_string(n), std::string(n, static_cast<char>(n % 251)));
  YazilanManifest y = manifest_yaz(k.yol(), UTC, "Tessavane", "1.0.1");
  EXPECT_EQ(y.bayt, py_manifest(k.yol(), "{}"));
  Dogrulama d = dogrula(k.yol());
  EXPECT_EQ(d.farklar.size(), 604u);
  EXPECT_TRUE(manifest::butun_mu(d.farklar));
}

TEST(ManifestYaz, BosKlasorVeVarsayilanMeta) {
  GeciciKlasor k;
  YazilanManifest y = manifest_yaz(k.yol(), UTC, "Tessavane", "1.0.1");
  EXPECT_EQ(y.bayt,
            "{\"algoritma\":\"sha256\",\"bicim\":1,\"dosyalar\":[],\"meta\":{},"
            "\"olusturma_utc\":\"2025-03-14T09:26:53+00:00\",\"surum\":\"1.0.1\",\"urun\":\"Tessavane\"}");
  EXPECT_EQ(dosya_oku(k / "manifest.json"), y.bayt);
  Dogrulama d = dogrula(k.yol());
  EXPECT_TRUE(d.farklar.empty());
  EXPECT_TRUE(manifest::butun_mu(d.farklar));
  EXPECT_EQ(d.ozet, y.ozet);
}

TEST(ManifestYaz, YalnizBirKezYazilir) {
  GeciciKlasor k;
  dosya_yaz(k / "a.txt", "abc");
  YazilanManifest ilk = manifest_yaz(k.yol(), UTC, "Tessavane", "1.0.1");
  dosya_yaz(k / "b.txt", "sonradan");
  EXPECT_THROW(manifest_yaz(k.yol(), "2030-01-01T00:00:00+00:00", "Tessavane", "1.0.1"), DosyaVar);
  EXPECT_EQ(dosya_oku(k / "manifest.json"), ilk.bayt);

  // Any existing entry of that name counts, a dangling link too, and nothing is written through
  // it.
  GeciciKlasor k2;
  fs::create_symlink(k2 / "hedef.json", k2 / "manifest.json");
  EXPECT_THROW(manifest_yaz(k2.yol(), UTC, "Tessavane", "1.0.1"), DosyaVar);
  EXPECT_FALSE(fs::exists(k2 / "hedef.json"));
  // A folder of that name.
  GeciciKlasor k3;
  fs::create_directory(k3 / "manifest.json");
  EXPECT_THROW(manifest_yaz(k3.yol(), UTC, "Tessavane", "1.0.1"), DosyaVar);
}

TEST(ManifestYaz, YolKuraliHatasiHicbirSeyYazmaz) {
  struct Durum {
    const char* ad;
    const char* neden;
  } durumlar[] = {
      {"ters\\bolu.txt", "path not relative"},
      {"iki:nokta.txt", "path not relative"},
      {"e\xcc\x81.txt", "path not a normalised string"},  // e + combining acute: not NFC
      {"A.txt", "duplicate path"},  // beside "a.txt": equal after case folding
  };
  for (const auto& d : durumlar) {
    GeciciKlasor k;
    dosya_yaz(k / "a.txt", "abc");
    dosya_yaz(k / d.ad, "abc");
    try {
      manifest_yaz(k.yol(), UTC, "Tessavane", "1.0.1");
      ADD_FAILURE() << d.ad;
    } catch (const ManifestHatasi& e) {
      EXPECT_EQ(e.mesaj(), d.neden) << d.ad;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(k / "manifest.json"))) << d.ad;
  }
}

TEST(ManifestYaz, YazmaHatasi) {
  GeciciKlasor k;
  // A folder path under a regular file: the walk finds nothing, creating the file fails.
  dosya_yaz(k / "dosya", "x");
  EXPECT_THROW(manifest_yaz(k / "dosya", UTC, "Tessavane", "1.0.1"), KlasorDegil);
  EXPECT_THROW(manifest_yaz(k / "yok", UTC, "Tessavane", "1.0.1"), DosyaYok);

  // A write refused half-way (the file size limit of the process, EFBIG) passes up.
  dosya_yaz(k / "a.txt", "abc");
  rlimit eski{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &eski), 0);
  auto eski_isleyici = std::signal(SIGXFSZ, SIG_IGN);
  rlimit kucuk = eski;
  kucuk.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &kucuk), 0);
  int hata_no = 0;
  try {
    manifest_yaz(k.yol(), UTC, "Tessavane", "1.0.1");
  } catch (const SistemHatasi& e) {
    hata_no = e.hata_no();
  }
  ::setrlimit(RLIMIT_FSIZE, &eski);
  std::signal(SIGXFSZ, eski_isleyici);
  EXPECT_EQ(hata_no, EFBIG);
  // Nothing of the write stays: no partial manifest, no temporary file.
  std::vector<std::string> adlar;
  for (const auto& g : fs::directory_iterator(k.yol())) adlar.push_back(g.path().filename());
  std::sort(adlar.begin(), adlar.end());
  EXPECT_EQ(adlar, (std::vector<std::string>{"a.txt", "dosya"}));
  // The folder can still be finished.
  EXPECT_NO_THROW(manifest_yaz(k.yol(), UTC, "Tessavane", "1.0.1"));
  EXPECT_NO_THROW(dogrula(k.yol()));
}

// A full disk (a small tmpfs filled up, which needs root to mount): the manifest's write fails
// with DiskDolu and leaves nothing; a stale temporary file from an earlier run is removed, never
// written through. The manifest is 0600 whatever the umask.
TEST(ManifestYaz, DoluDiskDiskDoluVerirVeIzBirakmaz) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  GeciciKlasor k;
  const fs::path kok = k / "dolu";
  fs::create_directories(kok);
  const auto m = calistir({"mount", "-t", "tmpfs", "-o", "size=16k,mode=0700", "tmpfs", kok.string()});
  if (m.cikis_kodu != 0) GTEST_SKIP() << "no tmpfs could be mounted here: " << m.hata;
  struct Ayir {
    fs::path k;
    ~Ayir() { calistir({"umount", "-l", k.string()}); }
  } ayir{kok};
  // A stale temporary file, linked to a file outside that must stay untouched.
  dosya_yaz(k / "disarida", "ayni");
  fs::create_symlink(k / "disarida", kok / ".manifest.json.yazim");
  {
    // Fill the disk.
    int fd = ::open((kok / "dolgu").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string blok(4096, 'x');
    while (::write(fd, blok.data(), blok.size()) > 0) {
    }
    while (::write(fd, blok.data(), 1) > 0) {
    }
    ::close(fd);
  }
  const mode_t eski_umask = ::umask(022);
  int hata_no = 0;
  std::string tur;
  try {
    manifest_yaz(kok, UTC, "Tessavane", "1.0.1");
  } catch (const SistemHatasi& e) {
    hata_no = e.hata_no();
    tur = e.tur_adi();
  }
  EXPECT_EQ(hata_no, ENOSPC);
  EXPECT_EQ(tur, "DiskDolu");
  EXPECT_FALSE(fs::exists(fs::symlink_status(kok / "manifest.json")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(kok / ".manifest.json.yazim")));
  EXPECT_EQ(dosya_oku(k / "disarida"), "ayni");

  // Room again: the manifest is written whole.
  ::truncate((kok / "dolgu").c_str(), 0);
  const auto yazilan = manifest_yaz(kok, UTC, "Tessavane", "1.0.1");
  EXPECT_EQ(dosya_oku(kok / "manifest.json"), yazilan.bayt);
  struct stat st {};
  ASSERT_EQ(::stat((kok / "manifest.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ::umask(eski_umask);
}

// ---------------------------------------------------------------------------------------------
// dogrula

class Dogrula : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(k / "ekran");
    fs::create_directories(k / "ek");
    dosya_yaz(k / "a.txt", "abc");
    dosya_yaz(k / "b.txt", "bbb");
    dosya_yaz(k / "Harf.txt", "harf");
    dosya_yaz(k / "ekran" / "1.png", "png");
    dosya_yaz(k / "ek" / "x.bin", "x");
    yazilan = manifest_yaz(k.yol(), UTC, "Tessavane", "1.0.1");
  }
  GeciciKlasor k;
  YazilanManifest yazilan;
};

TEST_F(Dogrula, DegismemisPaketButundur) {
  // Stamps and reports added after the manifest do not count.
  dosya_yaz(k / "damga-digicert.tsr", "damga");
  dosya_yaz(k / "rapor.pdf", "%PDF");
  Dogrulama d = dogrula(k.yol());
  EXPECT_EQ(d.farklar, farklar({{"Harf.txt", "ayni"},
                                {"a.txt", "ayni"},
                                {"b.txt", "ayni"},
                                {"ek/x.bin", "ayni"},
                                {"ekran/1.png", "ayni"}}));
  EXPECT_TRUE(manifest::butun_mu(d.farklar));
  EXPECT_EQ(d.ozet, yazilan.ozet);
  EXPECT_EQ(d.manifest(), manifest::oku(yazilan.bayt));
}

TEST_F(Dogrula, DegisenEksikFazla) {
  dosya_yaz(k / "a.txt", "abd");                 // same size, other content
  dosya_yaz(k / "ekran" / "1.png", "png!");       // other size
  fs::remove(k / "b.txt");
  fs::rename(k / "Harf.txt", k / "harf.txt");    // only the case changes
  dosya_yaz(k / "yeni.txt", "");
  dosya_yaz(k / "ek" / "manifest.json", "{}");    // not at the top level: walked
  Dogrulama d = dogrula(k.yol());
  EXPECT_EQ(d.farklar, farklar({{"Harf.txt", "eksik"},
                                {"a.txt", "degismis"},
                                {"b.txt", "eksik"},
                                {"ek/manifest.json", "fazla"},
                                {"ek/x.bin", "ayni"},
                                {"ekran/1.png", "degismis"},
                                {"harf.txt", "fazla"},
                                {"yeni.txt", "fazla"}}));
  EXPECT_FALSE(manifest::butun_mu(d.farklar));
  EXPECT_EQ(d.ozet, yazilan.ozet);
}

TEST_F(Dogrula, BaglarYonlendirmezFifoBeklemez) {
  GeciciKlasor disari;
  fs::create_directories(disari / "ekran");
  dosya_yaz(disari / "ekran" / "1.png", "png");
  dosya_yaz(disari / "a.txt", "abc");
  // A listed file replaced by a link to a file of the same content, a listed folder by a link
  // to a folder of the same content, a listed file by a FIFO, and extra links and FIFOs.
  fs::remove(k / "a.txt");
  fs::create_symlink(disari / "a.txt", k / "a.txt");
  fs::remove_all(k / "ekran");
  fs::create_symlink(disari / "ekran", k / "ekran");
  fs::remove(k / "b.txt");
  fifo_yap(k / "b.txt");
  fifo_yap(k / "ek" / "boru");
  fs::create_symlink("/etc/passwd", k / "passwd");

  Dogrulama d;
  hemen([&] { d = dogrula(k.yol()); });
  EXPECT_EQ(d.farklar, farklar({{"Harf.txt", "ayni"},
                                {"a.txt", "degismis"},
                                {"b.txt", "degismis"},
                                {"ek/boru", "fazla"},
                                {"ek/x.bin", "ayni"},
                                {"ekran", "fazla"},
                                {"ekran/1.png", "eksik"},
                                {"passwd", "fazla"}}));
}

TEST_F(Dogrula, BaskaDuzendeYazilanManifestinOzetiFarklidir) {
  // The same content in another JSON layout reads and compares the same, but its digest is not
  // the one the stamps cover.
  json::Deger m = manifest::oku(yazilan.bayt);
  fs::remove(k / "manifest.json");
  std::string girintili = json::yaz(m, json::Duzen::GIRINTI_2);
  dosya_yaz(k / "manifest.json", girintili);
  Dogrulama d = dogrula(k.yol());
  EXPECT_TRUE(manifest::butun_mu(d.farklar));
  EXPECT_EQ(d.farklar.size(), 5u);
  EXPECT_EQ(d.ozet, py_sha(girintili));
  EXPECT_NE(d.ozet, yazilan.ozet);
}

TEST_F(Dogrula, GuvenilmeyenManifest) {
  struct Durum {
    std::string bayt;
    const char* neden;
  } durumlar[] = {
      {"", "not JSON"},
      {"{\"bicim\":1", "not JSON"},
      {"\xef\xbb\xbf{}", "not JSON"},
      {"[]", "unknown format"},
      {R"({"bicim":2,"algoritma":"sha256"})", "unknown format"},
      {R"({"bicim":1,"algoritma":"sha256","dosyalar":[],"meta":{}})", "fields missing"},
      {R"({"bicim":1,"algoritma":"sha256","dosyalar":[{"yol":"a","boyut":1}],"meta":{},"olusturma_utc":"","urun":"","surum":""})",
       "bad file entry"},
      {R"({"bicim":1,"algoritma":"sha256","dosyalar":[{"yol":"../a","boyut":1,"sha256":""}],"meta":{},"olusturma_utc":"","urun":"","surum":""})",
       "path leaves the folder"},
  };
  for (const auto& d : durumlar) {
    fs::remove(k / "manifest.json");
    dosya_yaz(k / "manifest.json", d.bayt);
    try {
      dogrula(k.yol());
      ADD_FAILURE() << d.bayt;
    } catch (const ManifestHatasi& e) {
      EXPECT_EQ(e.mesaj(), d.neden) << d.bayt;
    }
    EXPECT_EQ(dosya_oku(k / "manifest.json"), d.bayt);  // only read
  }
}

// Bytes appended to the stored manifest after a NUL make it no manifest: the folder cannot
// be reported whole on the strength of the value before the NUL.
TEST_F(Dogrula, NuldenSonraEklenenManifestiBozar) {
  EXPECT_TRUE(manifest::butun_mu(dogrula(k.yol()).farklar));
  const std::string ekli = yazilan.bayt + std::string("\0{\"ek\":1}", 9);
  fs::remove(k / "manifest.json");
  dosya_yaz(k / "manifest.json", ekli);
  try {
    dogrula(k.yol());
    ADD_FAILURE() << "a manifest with bytes after a NUL was read";
  } catch (const ManifestHatasi& e) {
    EXPECT_EQ(e.mesaj(), "not JSON");
  }
}

TEST_F(Dogrula, ManifestYokVeyaDosyaDegil) {
  fs::remove(k / "manifest.json");
  EXPECT_THROW(dogrula(k.yol()), DosyaYok);
  EXPECT_THROW(dogrula(k / "yok"), DosyaYok);
  // Its own kind of not-found, which a file that goes missing later does not share.
  for (const fs::path& yer : {k.yol(), k / "yok"}) {
    try {
      dogrula(yer);
      ADD_FAILURE() << "verified without a manifest";
    } catch (const ManifestYok& e) {
      EXPECT_EQ(e.tam_ad(), "kestrova.sistem.paket.ManifestYok");
      EXPECT_EQ(e.hata_no(), ENOENT);
    }
  }

  // A manifest that is a link is not read through, even to a valid copy of itself.
  dosya_yaz(k / "kopya.json", yazilan.bayt);
  fs::create_symlink(k / "kopya.json", k / "manifest.json");
  try {
    dogrula(k.yol());
    ADD_FAILURE() << "the manifest link was followed";
  } catch (const SistemHatasi& e) {
    EXPECT_EQ(e.hata_no(), ELOOP);
  }
  fs::remove(k / "manifest.json");
  fifo_yap(k / "manifest.json");
  hemen([&] { EXPECT_THROW(dogrula(k.yol()), SistemHatasi); });
  fs::remove(k / "manifest.json");
  fs::create_directory(k / "manifest.json");
  EXPECT_THROW(dogrula(k.yol()), KlasorOlan);
}

TEST_F(Dogrula, UtfOlmayanAdEklenmisDosyaOlarakListelenir) {
  dosya_yaz(k / "a\xff.txt", "abc");
  fs::create_directories(k / "ek" / "alt\xc3");
  dosya_yaz(k / "ek" / "alt\xc3" / "i.bin", "");
  Dogrulama d;
  // The verification goes on past the names and lists them, within the bound of hemen.
  hemen([&] { d = dogrula(k.yol()); });
  EXPECT_EQ(d.farklar, farklar({{"Harf.txt", "ayni"},
                                {"a.txt", "ayni"},
                                {"a\\xff.txt", "fazla"},
                                {"b.txt", "ayni"},
                                {"ek/alt\\xc3/i.bin", "fazla"},
                                {"ek/x.bin", "ayni"},
                                {"ekran/1.png", "ayni"}}));
  EXPECT_FALSE(manifest::butun_mu(d.farklar));
  // Such a name cannot enter a manifest.
  fs::remove(k / "manifest.json");
  EXPECT_THROW(manifest_yaz(k.yol(), UTC, "Tessavane", "1.0.1"), ManifestHatasi);
  EXPECT_FALSE(fs::exists(fs::symlink_status(k / "manifest.json")));
}

std::string _metin(const std::vector<Fark>& farklar) {
  std::string s;
  for (const Fark& f : farklar)
    s += f.yol + " " + f.durum + (f.sebep.empty() ? "" : " " + f.sebep) + "\n";
  return s;
}

TEST_F(Dogrula, ListelenemeyenKlasorSebebiyleFarkOlur) {
  fs::create_directories(k / "yeni" / "ic");
  dosya_yaz(k / "yeni" / "ic" / "gizli.txt", "eklendi");
  fs::create_directories(k / "arama");
  dosya_yaz(k / "arama" / "a.txt", "");
  if (::geteuid() == 0) {
    auto s = calistir({"chown", "-R", "65534:65534", k.yol().string()});
    ASSERT_EQ(s.cikis_kodu, 0) << s.hata;
  }
  fs::permissions(k / "ek", fs::perms::none);                 // listed in the manifest
  fs::permissions(k / "yeni" / "ic", fs::perms::none);        // added, with a file inside
  fs::permissions(k / "arama", fs::perms::owner_exec);        // searchable, not listable

  // What a verification, or a walk, gives as a user who cannot pass over permissions.
  auto yetkisiz_dogrula = [&](bool yalniz_tara) {
    return test::yetkisiz_calistir([&] {
      try {
        if (!yalniz_tara) return _metin(dogrula(k.yol()).farklar);
        tara(k.yol());
        return std::string("walked");
      } catch (const OkunamayanDosya& e) {
        return "raised OkunamayanDosya " + e.yol() + " " + e.tur() + " " +
               std::to_string(e.hata_no() == EACCES);
      } catch (const std::exception& e) {
        return std::string("raised ") + tur_adi(e);
      }
    });
  };
  const auto bas = std::chrono::steady_clock::now();
  std::string sonuc = yetkisiz_dogrula(false);
  std::string tara_sonucu = yetkisiz_dogrula(true);
  // A folder that lists its names but lets none be examined ends the verification with the
  // error, naming the file, instead of passing its files over; so does a file of the manifest
  // that may not be read, and the walk alone gives the error's own kind.
  fs::permissions(k / "arama", fs::perms::owner_all);
  fs::permissions(k / "ek", fs::perms::owner_read);
  std::string okunur_sonucu = yetkisiz_dogrula(false);
  fs::permissions(k / "ek", fs::perms::owner_all);
  fs::permissions(k / "ekran" / "1.png", fs::perms::none);
  std::string dosya_sonucu = yetkisiz_dogrula(false);
  std::string dosya_tara_sonucu = yetkisiz_dogrula(true);
  fs::permissions(k / "ekran" / "1.png", fs::perms::owner_all);
  const auto gecen = std::chrono::steady_clock::now() - bas;
  for (const char* ad : {"ek", "yeni/ic", "arama"}) fs::permissions(k / ad, fs::perms::owner_all);
  EXPECT_EQ(okunur_sonucu, "raised OkunamayanDosya ek/x.bin IzinYok 1");
  EXPECT_EQ(dosya_sonucu, "raised OkunamayanDosya ekran/1.png IzinYok 1");
  EXPECT_EQ(dosya_tara_sonucu, "raised IzinYok");

  // Nothing unread is passed over: each such folder is an extra entry with its reason, and
  // what the manifest lists under one is missing.
  EXPECT_EQ(sonuc,
            "Harf.txt ayni\n"
            "a.txt ayni\n"
            "arama fazla IzinYok\n"
            "b.txt ayni\n"
            "ek fazla IzinYok\n"
            "ek/x.bin eksik\n"
            "ekran/1.png ayni\n"
            "yeni/ic fazla IzinYok\n");
  // Without a place to report it, the walk ends with the error.
  EXPECT_EQ(tara_sonucu, "raised IzinYok");
  EXPECT_LT(gecen, std::chrono::seconds(10));
}

TEST_F(Dogrula, SiniriAsanManifestOkunmadanReddedilir) {
  using std::chrono::steady_clock;
  fs::remove(k / "manifest.json");
  test::seyrek_dosya(k / "manifest.json", std::uintmax_t{3} << 30);  // 3 GB, sparse
  test::tepe_bellek_sifirla();
  const std::size_t once = test::tepe_bellek();
  const auto bas = steady_clock::now();
  try {
    dogrula(k.yol());
    ADD_FAILURE() << "a 3 GB manifest was taken";
  } catch (const ManifestHatasi& e) {
    EXPECT_EQ(e.mesaj(), "manifest too large");
  }
  // Refused from its size: no time spent, no memory taken.
  EXPECT_LT(steady_clock::now() - bas, std::chrono::seconds(1));
  EXPECT_LT(test::tepe_bellek() - once, std::size_t{8} << 20);

  // The cap itself: the stored manifest padded with white space to exactly MANIFEST_SINIRI
  // bytes is read; one byte more is refused.
  std::string dolgulu = yazilan.bayt + std::string(MANIFEST_SINIRI - yazilan.bayt.size(), ' ');
  fs::remove(k / "manifest.json");
  dosya_yaz(k / "manifest.json", dolgulu);
  EXPECT_TRUE(manifest::butun_mu(dogrula(k.yol()).farklar));
  fs::remove(k / "manifest.json");
  dosya_yaz(k / "manifest.json", dolgulu + " ");
  EXPECT_THROW(dogrula(k.yol()), ManifestHatasi);
}

// The bytes this process has read so far (/proc/self/io "rchar": every read of every thread).
std::uint64_t _okunan_bayt() {
  const std::string io = dosya_oku("/proc/self/io");
  const auto bas = io.find("rchar: ");
  EXPECT_NE(bas, std::string::npos) << io;
  return std::stoull(io.substr(bas + 7));
}

// A file the manifest does not list is extra whatever it holds: the verification never reads
// it. Two 2 GiB sparse files (one at the top, one a folder down, where the threads digest) are
// reported extra while what the verification reads stays within what the manifest lists.
TEST_F(Dogrula, AFileOutsideTheManifestIsNeverRead) {
  test::seyrek_dosya(k / "buyuk.bin", std::uintmax_t{2} << 30);
  test::seyrek_dosya(k / "ek" / "buyuk.bin", std::uintmax_t{2} << 30);
  // A listed file grown as large is read: it is compared.
  fs::remove(k / "b.txt");
  test::seyrek_dosya(k / "b.txt", std::uintmax_t{64} << 20);
  const std::uint64_t once = _okunan_bayt();
  const Dogrulama d = dogrula(k.yol());
  const std::uint64_t okunan = _okunan_bayt() - once;
  EXPECT_EQ(d.farklar, farklar({{"Harf.txt", "ayni"},
                                {"a.txt", "ayni"},
                                {"b.txt", "degismis"},
                                {"buyuk.bin", "fazla"},
                                {"ek/buyuk.bin", "fazla"},
                                {"ek/x.bin", "ayni"},
                                {"ekran/1.png", "ayni"}}));
  // The manifest, the listed files (64 MiB of them now) and what the walk itself reads (the
  // descriptor table): nothing near the 4 GiB outside the manifest.
  EXPECT_GE(okunan, std::uint64_t{64} << 20);
  EXPECT_LT(okunan, (std::uint64_t{64} << 20) + (std::uint64_t{1} << 20)) << okunan;
}

// The manifest is built from the files of the folder that was opened, and written into it, when
// that folder's name leads elsewhere meanwhile (renamed away, a link to another folder in its
// place): none of the other folder's files enters it, nothing is written there, and the
// verification through the same descriptor finds the package whole.
TEST(ManifestYaz, TheManifestIsMadeOfTheOpenFolderWhateverItsNameLeadsTo) {
  GeciciKlasor g;
  const fs::path a = g / "a", b = g / "b";
  fs::create_directories(a / "ekran");
  dosya_yaz(a / "ekran.png", "kendi");
  dosya_yaz(a / "ekran" / "1.png", "kendi");
  fs::create_directories(b / "ekran");
  dosya_yaz(b / "ekran.png", "baskasinin");
  dosya_yaz(b / "ekran" / "1.png", "baskasinin");
  dosya_yaz(b / "fazla.txt", "baskasinin");
  const dosya::Klasor kl = dosya::Klasor::ac(a);
  fs::rename(a, g / "a2");
  fs::create_directory_symlink(b, a);

  const YazilanManifest m = manifest_yaz(kl.fd(), UTC, "Tessavane", "1.0.1");
  const Manifest okunan = manifest::oku(m.bayt);
  std::vector<std::string> yollar;
  for (const auto& e : okunan["dosyalar"]) yollar.push_back(e["yol"].get<std::string>());
  EXPECT_EQ(yollar, (std::vector<std::string>{"ekran.png", "ekran/1.png"}));
  EXPECT_EQ(okunan["dosyalar"][0]["sha256"], py_sha("kendi"));
  EXPECT_EQ(dosya_oku(g / "a2" / "manifest.json"), m.bayt);
  EXPECT_FALSE(fs::exists(b / "manifest.json"));
  const Dogrulama d = dogrula(kl.fd());
  EXPECT_TRUE(manifest::butun_mu(d.farklar));
  EXPECT_EQ(d.ozet, m.ozet);
  // Through the path, the other folder is what is verified: its manifest is missing.
  EXPECT_THROW(dogrula(a), ManifestYok);
}

}  // namespace
}  // namespace kestrova::sistem::paket
