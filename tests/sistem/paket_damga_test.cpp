// Stamping a package at local authorities (python3 + `openssl ts -reply` on 127.0.0.1) and
// checking the stored replies offline.
#include "kestrova/sistem/paket.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/sistem/tsa.hpp"
#include "yardim/dusman_sunucu.hpp"
#include "yardim/tsa_pki.hpp"
#include "yardim/yardim.hpp"
#include "yardim/yerel_tsa.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::sistem::paket {
namespace {

namespace fs = std::filesystem;
using test::dosya_oku;
using test::dosya_yaz;
using test::GeciciKlasor;
using test::TsaPki;
using test::YerelTsa;

const std::string TSA_KONU = "CN=Kestrova Test TSA,O=Kestrova Test,C=TR";
const std::string KOK_KONU = "CN=Kestrova Test Root CA,O=Kestrova Test,C=TR";

// The log lines of this module written while the object lives.
class GunlukYakala {
 public:
  GunlukYakala() { gunluk::gunlugu_kur(_klasor.yol().string()); }
  ~GunlukYakala() { gunluk::gunlugu_kapat(); }
  std::vector<std::string> satirlar() const {
    std::vector<std::string> s;
    fs::path dosya = _klasor / "uygulama.log";
    std::string icerik = fs::exists(dosya) ? dosya_oku(dosya) : "";
    std::size_t bas = 0;
    while (bas < icerik.size()) {
      std::size_t son = icerik.find('\n', bas);
      if (son == std::string::npos) son = icerik.size();
      std::string satir = icerik.substr(bas, son - bas);
      if (!satir.empty() && satir.back() == '\r') satir.pop_back();
      std::size_t i = satir.find(" kestrova.sistem.paket: ");
      if (i != std::string::npos) s.push_back(satir.substr(i + 24));
      bas = son + 1;
    }
    return s;
  }
  // The whole log, to look for what must never be in it.
  std::string tamami() const {
    fs::path dosya = _klasor / "uygulama.log";
    return fs::exists(dosya) ? dosya_oku(dosya) : "";
  }

 private:
  GeciciKlasor _klasor;
};

// Writes the stamp `ad` with `ham` into `klasor` in a child process whose file size limit is
// 64 bytes, so that the write is cut short in the middle: the child ends by SIGXFSZ, or by
// SIGKILL from its handler when `isleyici` is one. Gives the child's wait status.
int _kesik_yaz(const fs::path& klasor, const std::string& ad, const std::string& ham,
               void (*isleyici)(int)) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    struct sigaction eylem {};
    eylem.sa_handler = isleyici;
    ::sigaction(SIGXFSZ, &eylem, nullptr);
    rlimit r{};
    ::getrlimit(RLIMIT_FSIZE, &r);
    r.rlim_cur = 64;
    ::setrlimit(RLIMIT_FSIZE, &r);
    try {
      dosya::yeni_dosya_yaz(klasor, ad, ham);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int durum = 0;
  if (pid < 0 || ::waitpid(pid, &durum, 0) != pid) return -1;
  return durum;
}

// A vfat file system of its own in a 16 MiB image, mounted while the object lives: by the
// kernel's driver where it has one, else by fusefat (both are installed by scripts/kur).
// Mounting needs root; `neden` says why none could be mounted.
class Vfat {
 public:
  explicit Vfat(const fs::path& yer) : _kok(yer / "vfat") {
    const fs::path goruntu = yer / "vfat.img";
    fs::create_directories(_kok);
    auto s = test::calistir({"truncate", "-s", "16M", goruntu.string()});
    if (s.cikis_kodu == 0) s = test::calistir({"mkfs.vfat", goruntu.string()});
    if (s.cikis_kodu != 0) s = test::calistir({"/usr/sbin/mkfs.vfat", goruntu.string()});
    if (s.cikis_kodu != 0) {
      neden = "no vfat image could be made: " + s.hata;
      return;
    }
    s = test::calistir({"mount", "-t", "vfat", "-o", "loop", goruntu.string(), _kok.string()});
    if (s.cikis_kodu == 0) {
      _bagli = 'k';
      return;
    }
    const std::string cekirdek = s.hata;
    s = test::calistir({"fusefat", "-o", "rw+", goruntu.string(), _kok.string()});
    if (s.cikis_kodu == 0) {
      _bagli = 'f';
      return;
    }
    neden = "no vfat could be mounted here: " + cekirdek + " / fusefat: " + s.hata + s.cikti;
  }
  ~Vfat() {
    if (_bagli == 'k') test::calistir({"umount", "-l", _kok.string()});
    if (_bagli == 'f') test::calistir({"fusermount", "-u", "-z", _kok.string()});
  }
  Vfat(const Vfat&) = delete;
  Vfat& operator=(const Vfat&) = delete;
  bool bagli() const { return _bagli != 0; }
  const fs::path& kok() const { return _kok; }
  std::string neden;

 private:
  fs::path _kok;
  char _bagli = 0;
};

class Damga : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new TsaPki;
    tsa_ = new YerelTsa({test::tsa_imzasi(*pki_), {}, {}, 0}, pki_->klasor() / "tsa");
  }
  static void TearDownTestSuite() {
    delete tsa_;
    delete pki_;
  }

  void SetUp() override {
    fs::create_directories(paket_ / "ekran");
    dosya_yaz(paket_ / "ekran" / "ekran.png", "png");
    dosya_yaz(paket_ / "sayfa.mhtml", "mhtml");
    ozet_ = manifest_yaz(paket_.yol(), "2025-03-14T09:26:53+00:00", "Tessavane", "1.0.1").ozet;
  }

  static const fs::path& kokler() { return pki_->kok().pem; }
  static std::size_t istek_sayisi() { return tsa_->istekler().size(); }
  // An address where nothing listens.
  static std::string kapali_adres() { return "http://127.0.0.1:" + std::to_string(test::bos_port()) + "/"; }

  // openssl's own verdict on a stored reply.
  void openssl_onaylar(const fs::path& dosya) {
    auto s = pki_->yanit_dogrula(dosya_oku(dosya), ozet_);
    EXPECT_EQ(s.cikis_kodu, 0) << s.hata << s.cikti;
    EXPECT_NE(s.cikti.find("Verification: OK"), std::string::npos) << s.cikti;
  }

  void gecerli_mi(const DamgaSonucu& s, const std::string& kod) {
    EXPECT_EQ(s.tsa, kod);
    EXPECT_TRUE(s.gecerli) << s.sorun;
    ASSERT_TRUE(s.zaman.has_value());
    auto fark = std::chrono::system_clock::now() - *s.zaman;
    EXPECT_LT(std::chrono::abs(fark), std::chrono::minutes(5));
    EXPECT_EQ(s.imzaci, TSA_KONU);
    EXPECT_EQ(s.zincir, "guvenilir");
    EXPECT_EQ(s.kok, KOK_KONU);
    EXPECT_EQ(s.sorun, "");
  }

  static DamgaSonucu basarisiz(const std::string& kod, const std::string& sorun) {
    DamgaSonucu s;
    s.tsa = kod;
    s.sorun = sorun;
    return s;
  }

  GeciciKlasor paket_;
  std::string ozet_;
  static inline TsaPki* pki_ = nullptr;
  static inline YerelTsa* tsa_ = nullptr;
};

TEST_F(Damga, IkiYetkiliDamgalarDogrulamaCevrimdisiAyniSonucuVerir) {
  GunlukYakala gunluk;
  // The given order is kept; the check goes by the sorted file names.
  std::vector<tsa::Yetkili> tsalar = {{"globalsign", tsa_->adres("/tsa/r6advanced1")},
                                      {"digicert", tsa_->adres("/")}};
  std::size_t once = istek_sayisi();
  auto sonuclar = damgala(paket_.yol(), ozet_, tsalar, kokler());
  ASSERT_EQ(sonuclar.size(), 2u);
  gecerli_mi(sonuclar[0], "globalsign");
  gecerli_mi(sonuclar[1], "digicert");
  EXPECT_EQ(istek_sayisi() - once, 2u);
  // Only the 32-byte digest went out, inside a request of at most 69 bytes.
  for (std::size_t i = once; i < istek_sayisi(); ++i) EXPECT_LE(tsa_->istekler()[i]["govde"], 69);

  for (const char* kod : {"digicert", "globalsign"}) {
    fs::path dosya = paket_ / _damga_dosyasi(kod);
    ASSERT_TRUE(fs::is_regular_file(dosya)) << kod;
    // The whole TimeStampResp with its status, as received: openssl ts -verify takes it.
    openssl_onaylar(dosya);
  }
  EXPECT_EQ(gunluk.satirlar(), std::vector<std::string>{});  // a good stamp logs nothing

  // The stamps are not part of the package's files.
  Dogrulama d = dogrula(paket_.yol());
  EXPECT_TRUE(cekirdek::manifest::butun_mu(d.farklar));
  EXPECT_EQ(d.ozet, ozet_);

  auto kontrol = damgalari_dogrula(paket_.yol(), d.ozet, kokler());
  ASSERT_EQ(kontrol.size(), 2u);
  EXPECT_EQ(kontrol[0], sonuclar[1]);  // "digicert" first
  EXPECT_EQ(kontrol[1], sonuclar[0]);
  // The digest text may come in capitals.
  std::string buyuk = d.ozet;
  for (char& c : buyuk) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(damgalari_dogrula(paket_.yol(), buyuk, kokler()), kontrol);

  // With the system's roots the test root is unknown: still valid, the chain is not trusted.
  for (const DamgaSonucu& s : damgalari_dogrula(paket_.yol(), d.ozet)) {
    EXPECT_TRUE(s.gecerli);
    EXPECT_TRUE(s.zincir == "eksik_zincir" || s.zincir == "kok_guvenilmez") << s.zincir;
  }
}

// The verdict joins the files and the stamps: whole and stamped only with a trusted stamp over
// this very manifest; a file rewritten together with its digest in the manifest, or a folder
// without stamps, or stamps of an authority not trusted here, prove nothing; a changed file is
// a difference whatever the stamps say.
TEST_F(Damga, KararDosyalarlaDamgalariBirlestirir) {
  ASSERT_TRUE(damgala(paket_.yol(), ozet_, {{"digicert", tsa_->adres("/")}}, kokler()).at(0).gecerli);
  auto karar_ver = [&](const fs::path& kok) {
    Dogrulama d = dogrula(paket_.yol());
    return karar(d.farklar, damgalari_dogrula(paket_.yol(), d.ozet, kok));
  };
  EXPECT_EQ(karar_ver(kokler()), Karar::BUTUN_DAMGALI);
  // The same stamp, checked against the system's roots, which do not know the test authority.
  EXPECT_EQ(karar_ver(zincir::SISTEM_KOKLERI), Karar::KANITSIZ);

  // One byte of the screenshot changed: a difference.
  const std::string png = dosya_oku(paket_ / "ekran" / "ekran.png");
  dosya_yaz(paket_ / "ekran" / "ekran.png", "pnG");
  EXPECT_EQ(karar_ver(kokler()), Karar::FARKLI);

  // ... and its digest rewritten in the manifest: the files agree, the stamp is broken.
  const std::string eski_manifest = dosya_oku(paket_ / "manifest.json");
  fs::remove(paket_ / "manifest.json");
  manifest_yaz(paket_.yol(), "2025-03-14T09:26:53+00:00", "Tessavane", "1.0.1");
  {
    Dogrulama d = dogrula(paket_.yol());
    EXPECT_TRUE(cekirdek::manifest::butun_mu(d.farklar));
    auto damgalar = damgalari_dogrula(paket_.yol(), d.ozet, kokler());
    ASSERT_EQ(damgalar.size(), 1u);
    EXPECT_FALSE(damgalar[0].gecerli);
    EXPECT_EQ(karar(d.farklar, damgalar), Karar::KANITSIZ);
  }
  // Without any stamp file.
  fs::remove(paket_ / "damga-digicert.tsr");
  EXPECT_EQ(karar_ver(kokler()), Karar::KANITSIZ);

  EXPECT_STREQ(karar_kodu(Karar::BUTUN_DAMGALI), "butun_damgali");
  EXPECT_STREQ(karar_kodu(Karar::KANITSIZ), "kanitsiz");
  EXPECT_STREQ(karar_kodu(Karar::FARKLI), "farkli");
}

// A stamp file whose write fails (the disk fills up at the second stamp) leaves neither a
// partial stamp nor its temporary file; the authority stamps the folder later as if never
// asked, and the first stamp stays as it was. Stored stamps are 0600 whatever the umask.
TEST_F(Damga, YazilamayanDamgaHicIzBirakmaz) {
  const mode_t eski_umask = ::umask(022);
  ASSERT_TRUE(damgala(paket_.yol(), ozet_, {{"digicert", tsa_->adres("/")}}, kokler()).at(0).gecerli);
  const std::string ilk = dosya_oku(paket_ / "damga-digicert.tsr");
  int hata_no = 0;
  {
    test::DosyaBoyuSiniri sinir(64);
    try {
      damgala(paket_.yol(), ozet_, {{"globalsign", tsa_->adres("/")}}, kokler());
    } catch (const SistemHatasi& e) {
      hata_no = e.hata_no();
    }
  }
  EXPECT_EQ(hata_no, EFBIG);
  std::vector<std::string> adlar;
  for (const auto& g : fs::directory_iterator(paket_.yol())) adlar.push_back(g.path().filename());
  std::sort(adlar.begin(), adlar.end());
  EXPECT_EQ(adlar, (std::vector<std::string>{"damga-digicert.tsr", "ekran", "manifest.json",
                                             "sayfa.mhtml"}));
  EXPECT_EQ(dosya_oku(paket_ / "damga-digicert.tsr"), ilk);

  auto sonra = damgala(paket_.yol(), ozet_, {{"globalsign", tsa_->adres("/")}}, kokler());
  ASSERT_TRUE(sonra.at(0).gecerli) << sonra.at(0).sorun;
  openssl_onaylar(paket_ / "damga-globalsign.tsr");
  for (const char* ad : {"damga-digicert.tsr", "damga-globalsign.tsr", "manifest.json"}) {
    struct stat st {};
    ASSERT_EQ(::stat((paket_ / ad).c_str(), &st), 0) << ad;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << ad;
  }
  ::umask(eski_umask);
}

// A stamp write that a kill cuts short leaves nothing in the capture folder: the file size
// limit's SIGXFSZ, which has no handler, and SIGKILL sent from inside the write both end the
// writing process in the middle of the stamp's bytes. The package then verifies whole with its
// other stamp, and the cut authority stamps it later as if never begun.
TEST_F(Damga, KesilenDamgaYazimiPaketteIzBirakmaz) {
  ASSERT_TRUE(damgala(paket_.yol(), ozet_, {{"digicert", tsa_->adres("/")}}, kokler()).at(0).gecerli);
  const std::string ham = dosya_oku(paket_ / "damga-digicert.tsr");
  ASSERT_GT(ham.size(), 64u);
  const struct {
    const char* ad;
    void (*isleyici)(int);
    int sinyal;
  } durumlar[] = {{"SIGXFSZ", SIG_DFL, SIGXFSZ},
                  {"SIGKILL", [](int) { ::raise(SIGKILL); }, SIGKILL}};
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const int durum = _kesik_yaz(paket_.yol(), "damga-globalsign.tsr", ham, d.isleyici);
    ASSERT_TRUE(WIFSIGNALED(durum)) << durum;
    EXPECT_EQ(WTERMSIG(durum), d.sinyal);

    std::vector<std::string> adlar;
    for (const auto& g : fs::directory_iterator(paket_.yol())) adlar.push_back(g.path().filename());
    std::sort(adlar.begin(), adlar.end());
    EXPECT_EQ(adlar, (std::vector<std::string>{"damga-digicert.tsr", "ekran", "manifest.json",
                                               "sayfa.mhtml"}));
    const Dogrulama v = dogrula(paket_.yol());
    const auto damgalar = damgalari_dogrula(paket_.yol(), v.ozet, kokler());
    ASSERT_EQ(damgalar.size(), 1u);
    gecerli_mi(damgalar[0], "digicert");
    EXPECT_EQ(karar(v.farklar, damgalar), Karar::BUTUN_DAMGALI);
  }
  const auto sonra = damgala(paket_.yol(), ozet_, {{"globalsign", tsa_->adres("/")}}, kokler());
  ASSERT_TRUE(sonra.at(0).gecerli) << sonra.at(0).sorun;
  openssl_onaylar(paket_ / "damga-globalsign.tsr");
  EXPECT_EQ(damgalari_dogrula(paket_.yol(), ozet_, kokler()).size(), 2u);
}

// On a file system without unnamed files (vfat, as evidence on a USB stick often is), a stamp
// write cut short leaves its named temporary file: the verification names it as the program's
// own, outside the evidence, and the package stays whole and proven; the next stamp written into
// the folder removes it.
TEST_F(Damga, OnVfatACutShortStampWriteLeavesNoExtraFileOfTheEvidence) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a vfat image needs root";
  GeciciKlasor yer;
  Vfat vfat(yer.yol());
  if (!vfat.bagli()) GTEST_SKIP() << vfat.neden;
  const fs::path k = vfat.kok() / "yakalama";
  fs::create_directories(k / "ekran");
  dosya_yaz(k / "ekran" / "ekran.png", "png");
  dosya_yaz(k / "sayfa.mhtml", "mhtml");
  {
    Tanitici t(::open(k.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600));
    if (t.fd() >= 0) GTEST_SKIP() << "this vfat offers unnamed files";
  }
  const std::string ozet =
      manifest_yaz(k, "2025-03-14T09:26:53+00:00", "Tessavane", "1.0.1").ozet;
  ASSERT_TRUE(damgala(k, ozet, {{"digicert", tsa_->adres("/")}}, kokler()).at(0).gecerli);
  const std::string ham = dosya_oku(k / "damga-digicert.tsr");

  const int durum = _kesik_yaz(k, "damga-globalsign.tsr", ham, SIG_DFL);
  ASSERT_TRUE(WIFSIGNALED(durum) && WTERMSIG(durum) == SIGXFSZ) << durum;
  ASSERT_TRUE(fs::exists(k / ".damga-globalsign.tsr.yazim"));
  const Dogrulama d = dogrula(k);
  EXPECT_TRUE(cekirdek::manifest::butun_mu(d.farklar));
  EXPECT_EQ(d.ozet, ozet);
  EXPECT_EQ(d.gecici_dosyalar, std::vector<std::string>{".damga-globalsign.tsr.yazim"});
  const auto damgalar = damgalari_dogrula(k, d.ozet, kokler());
  ASSERT_EQ(damgalar.size(), 1u);
  EXPECT_EQ(karar(d.farklar, damgalar), Karar::BUTUN_DAMGALI);

  const auto sonra = damgala(k, ozet, {{"globalsign", tsa_->adres("/")}}, kokler());
  ASSERT_TRUE(sonra.at(0).gecerli) << sonra.at(0).sorun;
  EXPECT_FALSE(fs::exists(k / ".damga-globalsign.tsr.yazim"));
  const Dogrulama d2 = dogrula(k);
  EXPECT_TRUE(cekirdek::manifest::butun_mu(d2.farklar));
  EXPECT_TRUE(d2.gecici_dosyalar.empty());
  EXPECT_EQ(damgalari_dogrula(k, ozet, kokler()).size(), 2u);
}

// A stamp goes into the folder that was opened when the folder's name leads elsewhere meanwhile
// (renamed away, a link to another folder in its place, a link under the stamp's name there):
// the other folder and the file that link names get nothing.
TEST_F(Damga, AStampGoesIntoTheOpenFolderWhateverItsNameLeadsTo) {
  GeciciKlasor baska;
  dosya_yaz(baska / "kurban", "ayni");
  fs::create_symlink(baska / "kurban", baska / "damga-digicert.tsr");
  const dosya::Klasor kl = dosya::Klasor::ac(paket_.yol());
  const fs::path tasinan = paket_.yol().string() + ".tasindi";
  fs::rename(paket_.yol(), tasinan);
  fs::create_directory_symlink(baska.yol(), paket_.yol());
  struct Geri {
    fs::path yol, tasinan;
    ~Geri() {
      fs::remove(yol);
      fs::rename(tasinan, yol);
    }
  } geri{paket_.yol(), tasinan};
  const auto sonuclar = damgala(kl.fd(), ozet_, {{"digicert", tsa_->adres("/")}}, kokler());
  ASSERT_EQ(sonuclar.size(), 1u);
  gecerli_mi(sonuclar[0], "digicert");
  openssl_onaylar(tasinan / "damga-digicert.tsr");
  EXPECT_EQ(dosya_oku(baska / "kurban"), "ayni");
  std::vector<std::string> adlar;
  for (const auto& g : fs::directory_iterator(baska.yol())) adlar.push_back(g.path().filename());
  std::sort(adlar.begin(), adlar.end());
  EXPECT_EQ(adlar, (std::vector<std::string>{"damga-digicert.tsr", "kurban"}));
}

TEST_F(Damga, BosListeHicbirSeyYazmaz) {
  EXPECT_TRUE(damgala(paket_.yol(), ozet_, {}, kokler()).empty());
  EXPECT_TRUE(damgalari_dogrula(paket_.yol(), ozet_, kokler()).empty());
  int sayi = 0;
  for (auto& g : fs::directory_iterator(paket_.yol())) sayi += g.path().extension() == ".tsr";
  EXPECT_EQ(sayi, 0);
}

TEST_F(Damga, UlasilamayanYetkiliSonrakiniDurdurmaz) {
  GunlukYakala gunluk;
  std::string kapali = kapali_adres();
  auto sonuclar = damgala(paket_.yol(), ozet_,
                          {{"digicert", kapali}, {"sectigo", tsa_->adres("/500")},
                           {"globalsign", tsa_->adres("/")}},
                          kokler());
  ASSERT_EQ(sonuclar.size(), 3u);
  EXPECT_EQ(sonuclar[0], basarisiz("digicert", "BaglantiReddedildi"));
  EXPECT_EQ(sonuclar[1], basarisiz("sectigo", "HttpDurumHatasi"));
  gecerli_mi(sonuclar[2], "globalsign");
  EXPECT_FALSE(fs::exists(paket_ / "damga-digicert.tsr"));
  EXPECT_FALSE(fs::exists(paket_ / "damga-sectigo.tsr"));
  EXPECT_TRUE(fs::exists(paket_ / "damga-globalsign.tsr"));
  EXPECT_EQ(gunluk.satirlar(), (std::vector<std::string>{"TSA digicert unreachable: BaglantiReddedildi",
                                                         "TSA sectigo unreachable: HttpDurumHatasi"}));
  // No address and no folder in the log.
  EXPECT_EQ(gunluk.tamami().find("127.0.0.1"), std::string::npos);
  EXPECT_EQ(gunluk.tamami().find(paket_.yol().filename().string()), std::string::npos);
}

TEST_F(Damga, ReddedilenVeGuvenilmeyenYanitSaklanmaz) {
  GunlukYakala gunluk;
  auto sonuclar = damgala(paket_.yol(), ozet_,
                          {{"digicert", tsa_->adres("/reddet")},
                           {"globalsign", tsa_->adres("/baska-nonce")},
                           {"freetsa", tsa_->adres("/bos")}},
                          kokler());
  EXPECT_EQ(sonuclar, (std::vector<DamgaSonucu>{
                          basarisiz("digicert", "refused, status 2"),
                          basarisiz("globalsign", "nonce does not match the request"),
                          basarisiz("freetsa", "truncated"),
                      }));
  for (auto& g : fs::directory_iterator(paket_.yol()))
    EXPECT_NE(g.path().extension(), ".tsr") << g.path().filename();
  EXPECT_EQ(gunluk.satirlar(),
            (std::vector<std::string>{"TSA digicert refused or sent a bad stamp: refused, status 2",
                                      "TSA globalsign refused or sent a bad stamp: nonce does not match the request",
                                      "TSA freetsa refused or sent a bad stamp: truncated"}));
}

TEST_F(Damga, VarOlanDamgaDosyasiDegismezVeSonrakilerSorulmaz) {
  auto ilk = damgala(paket_.yol(), ozet_, {{"globalsign", tsa_->adres("/")}}, kokler());
  ASSERT_TRUE(ilk.at(0).gecerli);
  const std::string eski = dosya_oku(paket_ / "damga-globalsign.tsr");

  // Again with the built-in order: "digicert" is stamped and stays, "globalsign" fails on its
  // existing file after it was asked, and the authority after it is never asked.
  std::size_t once = istek_sayisi();
  EXPECT_THROW(damgala(paket_.yol(), ozet_,
                       {{"digicert", tsa_->adres("/")}, {"globalsign", tsa_->adres("/")},
                        {"freetsa", tsa_->adres("/")}},
                       kokler()),
               DosyaVar);
  EXPECT_EQ(istek_sayisi() - once, 2u);
  EXPECT_EQ(dosya_oku(paket_ / "damga-globalsign.tsr"), eski);
  EXPECT_TRUE(fs::exists(paket_ / "damga-digicert.tsr"));
  EXPECT_FALSE(fs::exists(paket_ / "damga-freetsa.tsr"));

  // A dangling link under the stamp file's name is not written through either.
  fs::create_symlink(paket_ / "hedef", paket_ / "damga-sectigo.tsr");
  EXPECT_THROW(damgala(paket_.yol(), ozet_, {{"sectigo", tsa_->adres("/")}}, kokler()), DosyaVar);
  EXPECT_FALSE(fs::exists(paket_ / "hedef"));
}

TEST_F(Damga, HataliOzetHicbirSeyGondermez) {
  std::size_t once = istek_sayisi();
  std::vector<tsa::Yetkili> tsalar = {{"digicert", tsa_->adres("/")}};
  for (std::string ozet : {std::string("xyz"), std::string(63, 'a'), std::string(64, 'g'),
                           std::string("a b") + std::string(61, '0')}) {
    try {
      damgala(paket_.yol(), ozet, tsalar, kokler());
      ADD_FAILURE() << ozet;
    } catch (const GecersizDeger& e) {
      EXPECT_EQ(e.mesaj(), "digest not hexadecimal") << ozet;
    }
    EXPECT_THROW(damgalari_dogrula(paket_.yol(), ozet, kokler()), GecersizDeger);
  }
  // Hexadecimal, but 31 bytes: refused by the authority client, not a stamp error.
  try {
    damgala(paket_.yol(), std::string(62, 'a'), tsalar, kokler());
    ADD_FAILURE();
  } catch (const DamgaHatasi&) {
    ADD_FAILURE() << "a stamp error";
  } catch (const GecersizDeger& e) {
    EXPECT_EQ(e.mesaj(), "SHA-256 digest expected");
  }
  EXPECT_EQ(istek_sayisi(), once);
  EXPECT_FALSE(fs::exists(paket_ / "damga-digicert.tsr"));
}

// A reply that is not HTTP, or whose head never ends, says no more about the authority than
// no reply at all: logged by type name, reported in that authority's line, and the next one
// is asked.
TEST_F(Damga, HttpOlmayanYanitUlasilamayanGibidir) {
  GunlukYakala gunluk;
  test::DusmanSunucu uzun_bas([](test::DusmanSunucu::Yazici& y) {
    if (!y.yaz("HTTP/1.1 200 OK\r\nX-Uzun: ")) return;
    while (y.yaz(std::string(65536, 'a'))) {
    }
  });
  auto sonuclar = damgala(paket_.yol(), ozet_,
                          {{"digicert", tsa_->adres("/bozuk")},
                           {"sectigo", uzun_bas.adres()},
                           {"globalsign", tsa_->adres("/")}},
                          kokler());
  ASSERT_EQ(sonuclar.size(), 3u);
  EXPECT_FALSE(sonuclar[0].gecerli);
  EXPECT_EQ(sonuclar[0].sorun, "HttpHatasi");
  EXPECT_FALSE(sonuclar[1].gecerli);
  EXPECT_EQ(sonuclar[1].sorun, "HttpHatasi");
  EXPECT_TRUE(sonuclar[2].gecerli);
  EXPECT_FALSE(fs::exists(paket_ / "damga-digicert.tsr"));
  EXPECT_FALSE(fs::exists(paket_ / "damga-sectigo.tsr"));
  EXPECT_TRUE(fs::exists(paket_ / "damga-globalsign.tsr"));
  EXPECT_EQ(gunluk.satirlar(), (std::vector<std::string>{"TSA digicert unreachable: HttpHatasi",
                                                         "TSA sectigo unreachable: HttpHatasi"}));
}

// A cancel reaches a stamp under way within a second: that authority and the later ones are
// not asked (further) and say so in their lines.
TEST_F(Damga, IptalBirSaniyedeUlasir) {
  GunlukYakala gunluk;
  test::DusmanSunucu damlayan([](test::DusmanSunucu::Yazici& y) {
    if (!y.yaz("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")) return;
    while (y.yaz("x") && y.bekle(0.2)) {
    }
  });
  test::DusmanSunucu sonraki([](test::DusmanSunucu::Yazici&) {});
  std::atomic<bool> iptal{false};
  std::atomic<std::int64_t> istendi{0};
  std::thread iptal_eden([&] {
    while (damlayan.baglanti() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    istendi = std::chrono::steady_clock::now().time_since_epoch().count();
    iptal = true;
  });
  auto sonuclar = damgala(paket_.yol(), ozet_,
                          {{"digicert", tsa_->adres("/")},
                           {"sectigo", damlayan.adres()},
                           {"globalsign", sonraki.adres()}},
                          kokler(), [&] { return iptal.load(); });
  auto bitti = std::chrono::steady_clock::now();
  iptal_eden.join();
  const auto istendi_an =
      std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(istendi.load()));
  EXPECT_LT(std::chrono::duration<double>(bitti - istendi_an).count(), 1.0);
  ASSERT_EQ(sonuclar.size(), 3u);
  EXPECT_TRUE(sonuclar[0].gecerli);
  EXPECT_EQ(sonuclar[1].tsa, "sectigo");
  EXPECT_EQ(sonuclar[1].sorun, "DamgaIptal");
  EXPECT_EQ(sonuclar[2].tsa, "globalsign");
  EXPECT_EQ(sonuclar[2].sorun, "DamgaIptal");
  EXPECT_EQ(sonraki.baglanti(), 0);
  EXPECT_FALSE(fs::exists(paket_ / "damga-sectigo.tsr"));
  EXPECT_EQ(gunluk.satirlar(),
            (std::vector<std::string>{"stamping cancelled; 2 authorities not asked"}));
}

// A slow authority holds the stamping no longer than the total time of one exchange.
TEST_F(Damga, ToplamSureYetkiliBasinaGecerlidir) {
  test::DusmanSunucu surekli([](test::DusmanSunucu::Yazici& y) {
    while (y.yaz("HTTP/1.1 100 Continue\r\n\r\n") && y.bekle(0.2)) {
    }
  });
  auto bas = std::chrono::steady_clock::now();
  auto sonuclar = damgala(paket_.yol(), ozet_,
                          {{"digicert", surekli.adres()}, {"globalsign", tsa_->adres("/")}},
                          kokler(), {}, 1.0);
  const double sure = std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
  ASSERT_EQ(sonuclar.size(), 2u);
  EXPECT_EQ(sonuclar[0].sorun, "ZamanAsimi");
  EXPECT_TRUE(sonuclar[1].gecerli);
  EXPECT_GE(sure, 1.0);
  EXPECT_LT(sure, 1.0 + 5.0);  // the second authority's stamp, on a busy machine
}

// A stored reply gets the same bounds: a wide status is shown cut short, and a file longer
// than any reply is not read past that length.
TEST_F(Damga, DosyadakiYanitAyniSinirlarla) {
  dosya_yaz(paket_ / "damga-a.tsr",
            std::string("\x30\x83\x0f\x42\x4a\x30\x83\x0f\x42\x45\x02\x83\x0f\x42\x40\x01", 16) +
                std::string(999999, '\x23'));
  dosya_yaz(paket_ / "damga-b.tsr", std::string(tsa::YANIT_SINIRI + 1, '\x30'));
  auto sonuclar = damgalari_dogrula(paket_.yol(), ozet_, kokler());
  ASSERT_EQ(sonuclar.size(), 2u);
  EXPECT_EQ(sonuclar[0].sorun, "refused, status 0x0123232323232323... (1000000 bytes)");
  EXPECT_EQ(sonuclar[1].sorun, "stamp file too large");
}

TEST_F(Damga, ZincirDenetlenemezseDamgaGecerliKalir) {
  GunlukYakala gunluk;
  // Roots that cannot be loaded: the chain check fails with an operating-system error.
  fs::path yok = paket_ / "kokler-yok.pem";
  auto sonuclar = damgala(paket_.yol(), ozet_, {{"digicert", tsa_->adres("/")}}, yok);
  ASSERT_EQ(sonuclar.size(), 1u);
  EXPECT_TRUE(sonuclar[0].gecerli);
  EXPECT_TRUE(sonuclar[0].zaman.has_value());
  EXPECT_EQ(sonuclar[0].imzaci, TSA_KONU);
  EXPECT_EQ(sonuclar[0].zincir, "denetlenemedi");
  EXPECT_EQ(sonuclar[0].kok, "");
  EXPECT_EQ(sonuclar[0].sorun, "");
  EXPECT_EQ(gunluk.satirlar(), std::vector<std::string>{"chain check unavailable: DosyaYok"});

  auto kontrol = damgalari_dogrula(paket_.yol(), ozet_, yok);
  EXPECT_EQ(kontrol, sonuclar);
  EXPECT_EQ(gunluk.satirlar().size(), 2u);
}

// Checks of stored replies, from one good reply over the package's digest.
class SaklananDamga : public Damga {
 protected:
  void SetUp() override {
    Damga::SetUp();
    auto s = damgala(paket_.yol(), ozet_, {{"digicert", tsa_->adres("/")}}, kokler());
    ASSERT_TRUE(s.at(0).gecerli);
    iyi_ = dosya_oku(paket_ / "damga-digicert.tsr");
  }
  std::string iyi_;
};

TEST_F(SaklananDamga, BozukYanitlarBasarisizSonucVerir) {
  struct Durum {
    const char* ad;
    std::string bayt;
    const char* sorun;
  } durumlar[] = {
      {"damga-bos.tsr", "", "truncated"},
      {"damga-kisa.tsr", iyi_.substr(0, iyi_.size() / 2), "length past end"},
      {"damga-ic-bos.tsr", std::string("\x30\x00", 2), "empty reply"},
      {"damga-red.tsr", std::string("\x30\x05\x30\x03\x02\x01\x02", 7), "refused, status 2"},
      {"damga-sonu-fazla.tsr", iyi_ + "x", "trailing data"},
  };
  for (const auto& d : durumlar) dosya_yaz(paket_ / d.ad, d.bayt);
  auto sonuclar = damgalari_dogrula(paket_.yol(), ozet_, kokler());
  ASSERT_EQ(sonuclar.size(), 6u);
  // Sorted by name: bos, digicert, ic-bos, kisa, red, sonu-fazla.
  EXPECT_EQ(sonuclar[0], basarisiz("bos", "truncated"));
  gecerli_mi(sonuclar[1], "digicert");
  EXPECT_EQ(sonuclar[2], basarisiz("ic-bos", "empty reply"));
  EXPECT_EQ(sonuclar[3], basarisiz("kisa", "length past end"));
  EXPECT_EQ(sonuclar[4], basarisiz("red", "refused, status 2"));
  EXPECT_EQ(sonuclar[5], basarisiz("sonu-fazla", "trailing data"));
}

TEST_F(SaklananDamga, SiniriAsanDamgaOkunmadanBasarisizOlur) {
  using std::chrono::steady_clock;
  test::seyrek_dosya(paket_ / "damga-a-buyuk.tsr", std::uintmax_t{3} << 30);  // 3 GB, sparse
  // The cap itself is read (and fails as a reply); one byte more is refused unread.
  dosya_yaz(paket_ / "damga-b-tam.tsr", iyi_ + std::string(DAMGA_SINIRI - iyi_.size(), '\0'));
  dosya_yaz(paket_ / "damga-c-fazla.tsr", iyi_ + std::string(DAMGA_SINIRI - iyi_.size() + 1, '\0'));
  test::tepe_bellek_sifirla();
  const std::size_t once = test::tepe_bellek();
  const auto bas = steady_clock::now();
  auto sonuclar = damgalari_dogrula(paket_.yol(), ozet_, kokler());
  const auto gecen = steady_clock::now() - bas;
  const std::size_t bellek = test::tepe_bellek() - once;
  ASSERT_EQ(sonuclar.size(), 4u);
  EXPECT_EQ(sonuclar[0], basarisiz("a-buyuk", "stamp file too large"));
  EXPECT_EQ(sonuclar[1], basarisiz("b-tam", "trailing data"));
  EXPECT_EQ(sonuclar[2], basarisiz("c-fazla", "stamp file too large"));
  gecerli_mi(sonuclar[3], "digicert");
  // Four stamps checked in seconds, with memory for a few copies of the 1 MiB cap at most.
  EXPECT_LT(gecen, std::chrono::seconds(5));
  EXPECT_LT(bellek, std::size_t{16} << 20);
}

TEST_F(SaklananDamga, DegisenManifestinOzetiniKarsilamaz) {
  // The manifest replaced after stamping (here: re-made over a changed folder).
  fs::remove(paket_ / "manifest.json");
  dosya_yaz(paket_ / "sayfa.mhtml", "değişti");
  std::string yeni = manifest_yaz(paket_.yol(), "2025-03-14T09:26:53+00:00", "Tessavane", "1.0.1").ozet;
  Dogrulama d = dogrula(paket_.yol());
  EXPECT_TRUE(cekirdek::manifest::butun_mu(d.farklar));
  EXPECT_EQ(d.ozet, yeni);
  EXPECT_EQ(damgalari_dogrula(paket_.yol(), d.ozet, kokler()),
            std::vector<DamgaSonucu>{basarisiz("digicert", "digest does not match the request")});
}

TEST_F(SaklananDamga, DosyaAdlariVeKodlar) {
  // Matched without regard to case; the prefix is taken off only as written.
  for (const char* ad : {"damga-freetsa.tsr", "damga-.tsr", "DAMGA-Buyuk.TSR", "Damga-x.Tsr",
                         "damga-a.b.tsr"})
    dosya_yaz(paket_ / ad, iyi_);
  // Not stamp files.
  for (const char* ad : {"damga.tsr", "damga-x.tsr.bak", "xdamga-y.tsr", "damga-x.tsq"})
    dosya_yaz(paket_ / ad, "");
  fs::create_directories(paket_ / "alt");
  dosya_yaz(paket_ / "alt" / "damga-alt.tsr", "");  // not at the top level

  std::vector<std::string> kodlar;
  for (const DamgaSonucu& s : damgalari_dogrula(paket_.yol(), ozet_, kokler())) {
    kodlar.push_back(s.tsa);
    EXPECT_TRUE(s.gecerli) << s.tsa << ": " << s.sorun;
  }
  // Byte order of the names: "DAMGA-Buyuk.TSR" < "Damga-x.Tsr" < "damga-.tsr" < ...
  EXPECT_EQ(kodlar, (std::vector<std::string>{"DAMGA-Buyuk", "Damga-x", "", "a.b", "digicert",
                                              "freetsa"}));
}

TEST_F(SaklananDamga, OkunamayanDamgaCagriyiBitirir) {
  GeciciKlasor disari;
  dosya_yaz(disari / "damga.tsr", iyi_);
  // A link, even to a good reply, is not read through.
  fs::create_symlink(disari / "damga.tsr", paket_ / "damga-bag.tsr");
  try {
    damgalari_dogrula(paket_.yol(), ozet_, kokler());
    ADD_FAILURE();
  } catch (const SistemHatasi& e) {
    EXPECT_EQ(e.hata_no(), ELOOP);
  }
  fs::remove(paket_ / "damga-bag.tsr");

  // A FIFO neither hangs nor is read.
  ASSERT_EQ(::mkfifo((paket_ / "damga-fifo.tsr").c_str(), 0600), 0);
  auto is = std::async(std::launch::async, [&] { return damgalari_dogrula(paket_.yol(), ozet_, kokler()); });
  ASSERT_EQ(is.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the check hangs";
  EXPECT_THROW(is.get(), SistemHatasi);
  fs::remove(paket_ / "damga-fifo.tsr");

  fs::create_directory(paket_ / "damga-klasor.tsr");
  EXPECT_THROW(damgalari_dogrula(paket_.yol(), ozet_, kokler()), KlasorOlan);
}

}  // namespace
}  // namespace kestrova::sistem::paket
