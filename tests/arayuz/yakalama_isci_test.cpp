// The task runner: progress, result and error delivered on the thread that made the task
// object, after the worker thread has finished; cancel as a one-way flag; a thread exit that
// is not an error passes through untouched.
#include "kestrova/arayuz/yakalama_isci.hpp"

#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/yakalayici/klasor.hpp"
#include "yardim/tsa_pki.hpp"
#include "yardim/yardim.hpp"
#include "yardim/yerel_tsa.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include <string>
#include <vector>

using kestrova::arayuz::Gorev;
using namespace kestrova::arayuz::yakalama_isci;

namespace {

KESTROVA_HATA(DenemeHatasi, kestrova::Hata, "kestrova.test");

// Everything one run delivered, in arrival order, each checked on the receiving thread.
struct Kayit {
  std::vector<std::any> ilerlemeler;
  std::vector<std::string> sira;  // "ilerleme", "bitti", "hata"
  std::any sonuc;
  std::exception_ptr hata;
  bool ana_is_parcacigi = true;
  bool is_parcacigi_bitmisti = false;
  bool bitti_mi() const {
    return !sira.empty() && (sira.back() == "bitti" || sira.back() == "hata");
  }
};

void bagla(Gorev& g, Kayit& k) {
  QThread* ana = QThread::currentThread();
  QThread* isci = g.findChild<QThread*>();
  QObject::connect(&g, &Gorev::ilerleme, [&k, ana](const std::any& d) {
    k.ana_is_parcacigi &= QThread::currentThread() == ana;
    k.ilerlemeler.push_back(d);
    k.sira.push_back("ilerleme");
  });
  QObject::connect(&g, &Gorev::bitti, [&k, ana, isci](const std::any& s) {
    k.ana_is_parcacigi &= QThread::currentThread() == ana;
    k.is_parcacigi_bitmisti = isci->isFinished();
    k.sonuc = s;
    k.sira.push_back("bitti");
  });
  QObject::connect(&g, &Gorev::hata, [&k, ana, isci](const std::exception_ptr& h) {
    k.ana_is_parcacigi &= QThread::currentThread() == ana;
    k.is_parcacigi_bitmisti = isci->isFinished();
    k.hata = h;
    k.sira.push_back("hata");
  });
}

void calistir_ve_bekle(Gorev& g, Kayit& k) {
  bagla(g, k);
  g.baslat();
  ASSERT_TRUE(QTest::qWaitFor([&] { return k.bitti_mi(); }, 10000));
  QCoreApplication::processEvents();  // nothing further may arrive
}

TEST(Gorev, TaskReturningAtOnceGivesOnlyBittiAfterTheThreadHasFinished) {
  Gorev g([](const Bildir&, const IptalSorgusu&) { return 42; });
  Kayit k;
  calistir_ve_bekle(g, k);
  EXPECT_EQ(k.sira, std::vector<std::string>{"bitti"});
  EXPECT_EQ(std::any_cast<int>(k.sonuc), 42);
  EXPECT_TRUE(k.is_parcacigi_bitmisti);
  EXPECT_TRUE(k.ana_is_parcacigi);
}

TEST(Gorev, EmptyResultIsStillDelivered) {
  Gorev g([](const Bildir&, const IptalSorgusu&) {});
  Kayit k;
  calistir_ve_bekle(g, k);
  EXPECT_EQ(k.sira, std::vector<std::string>{"bitti"});
  EXPECT_FALSE(k.sonuc.has_value());
}

TEST(Gorev, ErrorBeforeAnyProgressArrivesAsTheErrorItself) {
  Gorev g([](const Bildir&, const IptalSorgusu&) -> int { throw DenemeHatasi("kapandi"); });
  Kayit k;
  calistir_ve_bekle(g, k);
  EXPECT_EQ(k.sira, std::vector<std::string>{"hata"});
  EXPECT_TRUE(k.is_parcacigi_bitmisti);
  ASSERT_TRUE(k.hata);
  try {
    std::rethrow_exception(k.hata);
  } catch (const DenemeHatasi& e) {
    EXPECT_EQ(e.mesaj(), "kapandi");
    EXPECT_EQ(e.tur_adi(), "DenemeHatasi");
  } catch (...) {
    ADD_FAILURE() << "another error type arrived";
  }
}

TEST(Gorev, ProgressValuesOfAnyTypeArriveInOrderBeforeTheResult) {
  Gorev g([](const Bildir& bildir, const IptalSorgusu&) {
    for (int i = 0; i < 2000; ++i) bildir(i);
    bildir(std::string("ekran"));
    bildir(std::pair<int, std::string>(1, "bitti"));
    return std::string("son");
  });
  Kayit k;
  calistir_ve_bekle(g, k);
  ASSERT_EQ(k.ilerlemeler.size(), 2002u);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(std::any_cast<int>(k.ilerlemeler[i]), i);
  EXPECT_EQ(std::any_cast<std::string>(k.ilerlemeler[2000]), "ekran");
  EXPECT_EQ((std::any_cast<std::pair<int, std::string>>(k.ilerlemeler[2001])),
            (std::pair<int, std::string>(1, "bitti")));
  EXPECT_EQ(k.sira.back(), "bitti");
  EXPECT_EQ(std::count(k.sira.begin(), k.sira.end(), "bitti"), 1);
  EXPECT_EQ(std::any_cast<std::string>(k.sonuc), "son");
  EXPECT_TRUE(k.ana_is_parcacigi);
}

TEST(Gorev, CancelBeforeStartIsSeenAtTheFirstPollAndRepeatsChangeNothing) {
  Gorev g([](const Bildir&, const IptalSorgusu& iptal) { return iptal(); });
  g.iptal_et();
  g.iptal_et();
  Kayit k;
  calistir_ve_bekle(g, k);
  EXPECT_TRUE(std::any_cast<bool>(k.sonuc));
  g.iptal_et();  // after the end
  QCoreApplication::processEvents();
  EXPECT_EQ(k.sira, std::vector<std::string>{"bitti"});
}

TEST(Gorev, CancelDuringTheRunIsNoticedByTheNextPoll) {
  Gorev g([](const Bildir& bildir, const IptalSorgusu& iptal) {
    int tur = 0;
    bildir(0);
    while (!iptal()) {
      QThread::msleep(5);
      if (++tur > 2000) return -1;  // 10 s without noticing the cancel
    }
    return tur;
  });
  Kayit k;
  QObject::connect(&g, &Gorev::ilerleme, &g, [&g] { g.iptal_et(); });
  calistir_ve_bekle(g, k);
  EXPECT_GE(std::any_cast<int>(k.sonuc), 0);
}

TEST(Gorev, TaskThatNeverPollsRunsToItsEnd) {
  Gorev g([](const Bildir&, const IptalSorgusu&) {
    QThread::msleep(200);
    return std::string("dogrulandi");
  });
  Kayit k;
  bagla(g, k);
  g.baslat();
  g.iptal_et();
  ASSERT_TRUE(QTest::qWaitFor([&] { return k.bitti_mi(); }, 10000));
  EXPECT_EQ(std::any_cast<std::string>(k.sonuc), "dogrulandi");
}

TEST(Gorev, ThreadExitIsNotCaughtAndNeitherSignalFollows) {
  Gorev g([](const Bildir& bildir, const IptalSorgusu&) {
    bildir(1);
    pthread_exit(nullptr);
  });
  Kayit k;
  bagla(g, k);
  QThread* isci = g.findChild<QThread*>();
  g.baslat();
  ASSERT_TRUE(QTest::qWaitFor([&] { return isci->isFinished(); }, 10000));
  QTest::qWait(100);
  EXPECT_EQ(k.sira, std::vector<std::string>{"ilerleme"});
}

TEST(Gorev, OwnerMayDropItsReferenceInTheHandlerAndTheTaskLivesOnAsChild) {
  QObject ust;
  Gorev* g = new Gorev([](const Bildir&, const IptalSorgusu&) { return 1; }, &ust);
  bool geldi = false;
  QObject::connect(g, &Gorev::bitti, &ust, [&] {
    g = nullptr;
    geldi = true;
  });
  g->baslat();
  ASSERT_TRUE(QTest::qWaitFor([&] { return geldi; }, 10000));
  auto cocuklar = ust.findChildren<Gorev*>();
  ASSERT_EQ(cocuklar.size(), 1);
  EXPECT_TRUE(cocuklar.front()->findChild<QThread*>()->isFinished());
}

TEST(Gorev, SeveralTasksRunAtTheSameTimeOnTheirOwnThreads) {
  std::atomic<int> icerde{0};
  std::atomic<int> en_cok{0};
  auto is = [&](const Bildir&, const IptalSorgusu&) {
    int n = ++icerde;
    for (int e = en_cok; n > e && !en_cok.compare_exchange_weak(e, n);) {
    }
    QThread::msleep(300);
    --icerde;
    return reinterpret_cast<std::uintptr_t>(QThread::currentThread());
  };
  Gorev a(is), b(is), c(is);
  Kayit ka, kb, kc;
  bagla(a, ka);
  bagla(b, kb);
  bagla(c, kc);
  a.baslat();
  b.baslat();
  c.baslat();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ka.bitti_mi() && kb.bitti_mi() && kc.bitti_mi(); },
                              10000));
  EXPECT_EQ(en_cok.load(), 3);
  EXPECT_NE(std::any_cast<std::uintptr_t>(ka.sonuc), std::any_cast<std::uintptr_t>(kb.sonuc));
  EXPECT_NE(std::any_cast<std::uintptr_t>(kb.sonuc), std::any_cast<std::uintptr_t>(kc.sonuc));
}

TEST(Gorev, DestroyingARunningTaskObjectCancelsAndWaits) {
  std::atomic<bool> bitti{false};
  {
    Gorev g([&](const Bildir&, const IptalSorgusu& iptal) {
      while (!iptal()) QThread::msleep(5);
      bitti = true;
    });
    g.baslat();
    QThread::msleep(50);
  }
  EXPECT_TRUE(bitti.load());
}

// ---- the capture, batch and verification tasks, over a stand-in engine that makes a real
// finished capture folder (with its manifest) without a browser

namespace yk = kestrova::sistem::yakalayici;
namespace fs = std::filesystem;
using kestrova::test::GeciciKlasor;

struct SahteMotor {
  int sayac = 0;
  // Per address: nothing (a capture), or the error the engine raises for it.
  std::map<std::string, std::function<void()>> hatalar;
  std::function<void()> sonunda;  // run after the folder is finished (e.g. a cancel)
  std::optional<std::string> ozet;  // the digest given instead of the manifest's
  kestrova::cekirdek::json::Deger meta = kestrova::cekirdek::json::Deger::parse(
      R"({"baslangic_utc": "2024-05-01T10:00:00+00:00",
          "baslangic_yerel": "2024-05-01T13:00:00+03:00"})");

  GorevAyari ayar() {
    GorevAyari a;
    // Both authorities unreachable: nothing listens on these ports.
    a.tsalar = {{"digicert", "http://127.0.0.1:" + std::to_string(kestrova::test::bos_port()) + "/"},
                {"globalsign",
                 "http://127.0.0.1:" + std::to_string(kestrova::test::bos_port()) + "/tsa/r6advanced1"}};
    a.yakalayici = [this](const std::string& adres, const fs::path& vaka, const yk::Ilerleme& il,
                          const yk::Iptal& iptal, std::optional<Kaydirma>, Kaydedici*) {
      il(yk::ADIMLAR[0]);
      if (iptal()) throw yk::YakalamaIptal();
      if (auto h = hatalar.find(adres); h != hatalar.end()) h->second();
      for (std::size_t i = 1; i < yk::ADIMLAR.size(); ++i) il(yk::ADIMLAR[i]);
      fs::path k = vaka / ("yakalama-" + std::to_string(++sayac));
      fs::create_directories(k);
      kestrova::test::dosya_yaz(k / "sayfa.txt", adres);
      auto m = kestrova::sistem::paket::manifest_yaz(k, "2024-05-01T10:00:00+00:00", "Tessavane",
                                                     "1.0.1");
      if (sonunda) sonunda();
      return YakalamaSonucu{k, ozet.value_or(m.ozet), meta};
    };
    return a;
  }
};

std::vector<std::string> motor_adimlari() {
  return std::vector<std::string>(yk::ADIMLAR.begin(), yk::ADIMLAR.end());
}

// Runs a task directly on this thread, collecting its progress values.
template <class T>
T dogrudan(const GorevIslevi& is, std::vector<std::any>& ilerleme, const IptalSorgusu& iptal) {
  return std::any_cast<T>(is([&](std::any d) { ilerleme.push_back(std::move(d)); }, iptal));
}
std::vector<std::string> kodlar(const std::vector<std::any>& v) {
  std::vector<std::string> s;
  for (const auto& d : v) s.push_back(std::any_cast<std::string>(d));
  return s;
}
const IptalSorgusu HIC = [] { return false; };

class Gorevler : public ::testing::Test {
 protected:
  void SetUp() override { kestrova::gunluk::gunlugu_kur((kok / "gunluk").string()); }
  void TearDown() override { kestrova::gunluk::gunlugu_kapat(); }
  std::string gunluk() { return kestrova::test::dosya_oku(kok / "gunluk" / "uygulama.log"); }
  GeciciKlasor kok;
  fs::path vaka() const { return kok.yol() / "vaka"; }
  SahteMotor motor;
};

TEST_F(Gorevler, CaptureWithUnreachableAuthoritiesStillWritesTheReport) {
  std::vector<std::any> il;
  auto c = dogrudan<Cikti>(yakalama_gorevi("https://ornek.test/", vaka(), true, std::nullopt,
                                           nullptr, motor.ayar()),
                           il, HIC);
  auto beklenen = motor_adimlari();
  beklenen.insert(beklenen.end(), SON_ADIMLAR.begin(), SON_ADIMLAR.end());
  EXPECT_EQ(kodlar(il), beklenen);
  ASSERT_EQ(c.damgalar.size(), 2u);
  EXPECT_EQ(c.damgalar[0].tsa, "digicert");
  EXPECT_FALSE(c.damgalar[0].gecerli);
  EXPECT_FALSE(c.damgalar[1].gecerli);
  ASSERT_TRUE(c.rapor);
  EXPECT_TRUE(fs::exists(*c.rapor));
  EXPECT_EQ(c.rapor->parent_path(), c.yakalama.klasor);
  EXPECT_FALSE(c.rapor_hatasi);
  EXPECT_FALSE(c.durduruldu);
  // The report, as poppler reads it: each stamp's cause in words, no step that names a reply
  // the folder lacks, and no note on certificates that were never checked.
  const auto metin = kestrova::test::calistir({"pdftotext", "-enc", "UTF-8", c.rapor->string(), "-"});
  ASSERT_EQ(metin.cikis_kodu, 0) << metin.hata;
  std::string tek;  // white space as single blanks: table cells wrap
  for (char ch : metin.cikti) {
    const bool bosluk = ch == ' ' || ch == '\n' || ch == '\f' || ch == '\r';
    if (!bosluk) tek += ch;
    else if (!tek.empty() && tek.back() != ' ') tek += ' ';
  }
  std::size_t n = 0;
  for (auto i = tek.find("Not obtained: could not connect"); i != std::string::npos;
       i = tek.find("Not obtained: could not connect", i + 1))
    ++n;
  EXPECT_EQ(n, 2u) << tek;
  EXPECT_EQ(tek.find("Hatasi"), std::string::npos);
  EXPECT_EQ(tek.find("openssl ts"), std::string::npos);
  EXPECT_EQ(tek.find(".tsr"), std::string::npos);
  EXPECT_EQ(tek.find(kestrova::ceviri::D("damga.iptal_notu")), std::string::npos);
}

// The capture task's result knows its folder and its report by what they are: the capture
// task's own result keeps the folder held, a batch's results do not; a folder whose name no
// longer leads to it by the task's end (here renamed away while the stamps and the report went
// into it through its descriptor) is said to be so, with where it lies then. A case given with
// its identity is taken only as that very folder: another folder under its name is refused,
// naming it, and nothing is captured, by a single capture or by an address of a batch.
TEST_F(Gorevler, TheResultKnowsItsFolderByWhatItIsAndTakesACaseOnlyAsListed) {
  fs::create_directories(vaka());
  fs::permissions(vaka(), fs::perms::owner_all, fs::perm_options::replace);
  const fs::path eski = vaka().string() + " eski";
  const auto kimlik = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return kestrova::sistem::dosya::Kimlik{static_cast<std::uint64_t>(st.st_dev),
                                           static_cast<std::uint64_t>(st.st_ino)};
  };
  GorevAyari a = motor.ayar();
  // The folder made as the engine makes it; then the case folder is renamed away.
  a.yakalayici = [&](const std::string& adres, const fs::path& v, const yk::Ilerleme& il,
                     const yk::Iptal&, std::optional<Kaydirma>, Kaydedici*) {
    for (const auto kod : yk::ADIMLAR) il(kod);
    yk::YakalamaKlasoru y = yk::_klasor_ac(v);
    y.klasor->yeni_dosya_yaz("sayfa.txt", adres);
    const std::string ozet = kestrova::sistem::paket::manifest_yaz(
                                 y.klasor->fd(), "2024-05-01T10:00:00+00:00", "Tessavane", "1.0.1")
                                 .ozet;
    y.bitir();
    fs::rename(v, eski);
    return YakalamaSonucu{y.yol, ozet, motor.meta, y.klasor};
  };
  std::vector<std::any> il;
  const Cikti c = dogrudan<Cikti>(
      yakalama_gorevi("https://ornek.test/", vaka(), true, std::nullopt, nullptr, a), il, HIC);
  const fs::path yer = eski / c.yakalama.klasor.filename();
  EXPECT_EQ(c.yakalama.klasor.parent_path(), vaka());
  EXPECT_EQ(c.kimlik, std::optional(kimlik(yer)));
  ASSERT_TRUE(c.rapor);
  EXPECT_EQ(*c.rapor, c.yakalama.klasor / "rapor.pdf");
  EXPECT_EQ(c.rapor_kimligi, std::optional(kimlik(yer / "rapor.pdf")));
  EXPECT_TRUE(c.tasindi);
  EXPECT_EQ(c.yer, std::optional(yer.string()));
  ASSERT_TRUE(c.yakalama.dizin);
  EXPECT_EQ(c.yakalama.dizin->kimlik(), kimlik(yer));
  EXPECT_NE(gunluk().find("WARNING kestrova.arayuz.yakalama_isci: capture folder moved or "
                          "replaced by the task's end"),
            std::string::npos);

  fs::rename(eski, vaka());
  const auto t = dogrudan<std::vector<TopluSonuc>>(
      toplu_gorevi({"https://ornek.test/"}, vaka(), false, std::nullopt, nullptr, a), il, HIC);
  ASSERT_EQ(t.size(), 1u);
  ASSERT_TRUE(t[0].cikti);
  EXPECT_FALSE(t[0].cikti->yakalama.dizin);
  EXPECT_TRUE(t[0].cikti->kimlik);
  EXPECT_TRUE(t[0].cikti->tasindi);

  // The case as it was listed, and another folder under its name since.
  fs::rename(eski, vaka());
  const auto vaka_kimligi = kimlik(vaka());
  fs::rename(vaka(), eski);
  fs::create_directory(vaka());
  fs::permissions(vaka(), fs::perms::owner_all, fs::perm_options::replace);
  try {
    dogrudan<Cikti>(yakalama_gorevi("https://ornek.test/", vaka(), true, std::nullopt, nullptr, a,
                                    vaka_kimligi),
                    il, HIC);
    ADD_FAILURE() << "captured into another folder";
  } catch (const kestrova::sistem::dosya::KlasorTasindi& e) {
    EXPECT_EQ(e.yol(), vaka());
    EXPECT_EQ(hata_metni(std::current_exception(), vaka()),
              kestrova::ceviri::D("yakala.hata.vaka_degisti", {{"klasor", vaka().string()}}));
  }
  const auto r = dogrudan<std::vector<TopluSonuc>>(
      toplu_gorevi({"https://ornek.test/"}, vaka(), false, std::nullopt, nullptr, a, vaka_kimligi),
      il, HIC);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_FALSE(r[0].cikti);
  EXPECT_EQ(r[0].hata, "KlasorTasindi");
  EXPECT_TRUE(fs::is_empty(vaka()));
  // Under its name again, the case is taken.
  fs::remove(vaka());
  fs::rename(eski, vaka());
  EXPECT_NO_THROW(dogrudan<Cikti>(yakalama_gorevi("https://ornek.test/", vaka(), false,
                                                  std::nullopt, nullptr, a, vaka_kimligi),
                                  il, HIC));
}

TEST_F(Gorevler, WithoutAutomaticReportTheCodesEndWithDamga) {
  std::vector<std::any> il;
  int soru = 0;
  auto c = dogrudan<Cikti>(yakalama_gorevi("https://ornek.test/", vaka(), false, std::nullopt,
                                           nullptr, motor.ayar()),
                           il, [&] { ++soru; return false; });
  EXPECT_EQ(kodlar(il).back(), "damga");
  EXPECT_FALSE(c.rapor);
  EXPECT_FALSE(c.rapor_hatasi);
  // The engine's one poll here, the one before stamping, then stamping's own before each of
  // the two authorities (and while it waits on one).
  EXPECT_GE(soru, 4);
}

TEST_F(Gorevler, CancelAfterTheEngineGivesAResultWithoutStampsOrReport) {
  bool iptal = false;
  motor.sonunda = [&] { iptal = true; };
  std::vector<std::any> il;
  auto c = dogrudan<Cikti>(yakalama_gorevi("https://ornek.test/", vaka(), true, std::nullopt,
                                           nullptr, motor.ayar()),
                           il, [&] { return iptal; });
  EXPECT_EQ(kodlar(il), motor_adimlari());
  EXPECT_TRUE(c.damgalar.empty());
  EXPECT_FALSE(c.rapor);
  EXPECT_TRUE(fs::exists(c.yakalama.klasor / "manifest.json"));
  // The result says it was stopped after its manifest, with the report that was due skipped.
  EXPECT_TRUE(c.durduruldu);
  EXPECT_TRUE(c.rapor_atlandi);
}

// A stop while the stamps are being had: the stamp already had stays, the authorities not yet
// asked are marked so, the report that was due is skipped, and the result says it was stopped.
// The first authority is a real local one (openssl ts -reply), the second is never reached.
TEST_F(Gorevler, AStopDuringStampingKeepsWhatWasHadAndSaysWhatWasSkipped) {
  kestrova::test::TsaPki pki;
  kestrova::test::YerelTsa tsa({kestrova::test::tsa_imzasi(pki), {}, {}, 0}, pki.klasor() / "tsa");
  struct Durum {
    const char* ad;
    bool rapor_otomatik;
    bool ilk_yanittan_sonra;  // the stop comes once the first authority's stamp is stored
    int gecerli;              // stamps had
    bool durduruldu, rapor_atlandi;
  };
  const std::vector<Durum> durumlar = {
      {"stop after the first authority, report due", true, true, 1, true, true},
      {"stop after the first authority, report off", false, true, 1, true, false},
      {"stop as stamping begins, report due", true, false, 0, true, true},
      {"no stop", true, false, 1, false, false},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    GorevAyari ayar = motor.ayar();
    ayar.tsalar[0] = {"digicert", tsa.adres("/")};
    ayar.kokler = pki.kok().pem;
    const bool durdur = d.ad != std::string("no stop");
    std::vector<std::any> il;
    const IptalSorgusu iptal = [&] {
      if (!durdur) return false;
      const bool damgada = std::find_if(il.begin(), il.end(), [](const std::any& a) {
                             return std::any_cast<std::string>(a) == "damga";
                           }) != il.end();
      const fs::path ilk = vaka() / ("yakalama-" + std::to_string(motor.sayac)) / "damga-digicert.tsr";
      return damgada && (!d.ilk_yanittan_sonra || fs::exists(ilk));
    };
    auto c = dogrudan<Cikti>(yakalama_gorevi("https://ornek.test/", vaka(), d.rapor_otomatik,
                                             std::nullopt, nullptr, ayar),
                             il, iptal);
    ASSERT_EQ(c.damgalar.size(), 2u);
    EXPECT_EQ(static_cast<int>(c.damgalar[0].gecerli) + static_cast<int>(c.damgalar[1].gecerli),
              d.gecerli);
    EXPECT_EQ(c.damgalar[0].gecerli, d.gecerli == 1) << c.damgalar[0].sorun;
    EXPECT_FALSE(c.damgalar[1].gecerli);
    if (durdur) {
      EXPECT_EQ(c.damgalar[1].sorun, "DamgaIptal");
    }
    if (durdur && !d.ilk_yanittan_sonra) {
      EXPECT_EQ(c.damgalar[0].sorun, "DamgaIptal");
    }
    EXPECT_EQ(c.durduruldu, d.durduruldu);
    EXPECT_EQ(c.rapor_atlandi, d.rapor_atlandi);
    EXPECT_EQ(c.rapor.has_value(), d.rapor_otomatik && !durdur);
    EXPECT_EQ(fs::exists(c.yakalama.klasor / "rapor.pdf"), d.rapor_otomatik && !durdur);
    EXPECT_EQ(fs::exists(c.yakalama.klasor / "damga-digicert.tsr"), d.gecerli == 1);
    EXPECT_FALSE(fs::exists(c.yakalama.klasor / "damga-globalsign.tsr"));
  }
}

TEST_F(Gorevler, FailedReportIsLoggedByTypeAndMarked) {
  motor.meta = kestrova::cekirdek::json::Deger::object();  // no start times: the model refuses
  std::vector<std::any> il;
  auto c = dogrudan<Cikti>(yakalama_gorevi("https://ornek.test/", vaka(), true, std::nullopt,
                                           nullptr, motor.ayar()),
                           il, HIC);
  EXPECT_TRUE(c.rapor_hatasi);
  EXPECT_FALSE(c.rapor);
  EXPECT_EQ(c.damgalar.size(), 2u);
  EXPECT_NE(gunluk().find("ERROR kestrova.arayuz.yakalama_isci: report failed: AnahtarHatasi"),
            std::string::npos);
}

// The disk fills up at the report (a small tmpfs as the case root, which needs root to mount):
// the capture stands, no partial report stays, and the result says the disk was full.
TEST_F(Gorevler, AFullDiskAtTheReportIsMarkedAsSuch) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const fs::path dolu = kok.yol() / "dolu";
  fs::create_directories(dolu);
  const auto m = kestrova::test::calistir(
      {"mount", "-t", "tmpfs", "-o", "size=16k,mode=0700", "tmpfs", dolu.string()});
  if (m.cikis_kodu != 0) GTEST_SKIP() << "no tmpfs could be mounted here: " << m.hata;
  struct Ayir {
    fs::path k;
    ~Ayir() { kestrova::test::calistir({"umount", "-l", k.string()}); }
  } ayir{dolu};
  std::vector<std::any> il;
  auto c = dogrudan<Cikti>(yakalama_gorevi("https://ornek.test/", dolu / "vaka", true,
                                           std::nullopt, nullptr, motor.ayar()),
                           il, HIC);
  EXPECT_TRUE(c.rapor_hatasi);
  EXPECT_TRUE(c.rapor_disk_dolu);
  EXPECT_FALSE(c.rapor);
  std::vector<std::string> adlar;
  for (const auto& g : fs::directory_iterator(c.yakalama.klasor)) adlar.push_back(g.path().filename());
  std::sort(adlar.begin(), adlar.end());
  EXPECT_EQ(adlar, (std::vector<std::string>{"manifest.json", "sayfa.txt"}));
  EXPECT_NO_THROW(kestrova::sistem::paket::dogrula(c.yakalama.klasor));
  EXPECT_NE(gunluk().find("ERROR kestrova.arayuz.yakalama_isci: report failed: DiskDolu"),
            std::string::npos)
      << gunluk();
}

TEST_F(Gorevler, AManifestChangedAfterStampingFailsTheReport) {
  // Between the engine's end and the report the manifest is replaced by another valid one.
  motor.sonunda = [&] {
    const fs::path k = vaka() / ("yakalama-" + std::to_string(motor.sayac));
    fs::remove(k / "manifest.json");
    kestrova::sistem::paket::manifest_yaz(k, "2024-05-01T11:11:11+00:00", "Tessavane", "1.0.1");
  };
  std::vector<std::any> il;
  auto c = dogrudan<Cikti>(yakalama_gorevi("https://ornek.test/", vaka(), true, std::nullopt,
                                           nullptr, motor.ayar()),
                           il, HIC);
  EXPECT_EQ(kodlar(il).back(), "rapor");
  EXPECT_TRUE(c.rapor_hatasi);
  EXPECT_FALSE(c.rapor);
  for (const auto& g : fs::directory_iterator(c.yakalama.klasor))
    EXPECT_FALSE(g.path().filename().string().starts_with("rapor")) << g.path().filename();
  EXPECT_NE(gunluk().find("ERROR kestrova.arayuz.yakalama_isci: report failed: ManifestHatasi"),
            std::string::npos);
  // The folder's manifest is now the other one; the stamped digest is the engine's.
  EXPECT_NE(kestrova::sistem::paket::dogrula(c.yakalama.klasor).ozet, c.yakalama.manifest_ozeti);
}

using Cift = std::pair<int, std::string>;
// The step pairs of a batch's progress, without the results that come with them.
std::vector<Cift> ciftler(const std::vector<std::any>& v) {
  std::vector<Cift> s;
  for (const auto& d : v) {
    if (const auto* c = std::any_cast<Cift>(&d)) {
      s.push_back(*c);
    } else {
      EXPECT_NE(std::any_cast<TopluBiten>(&d), nullptr) << d.type().name();
    }
  }
  return s;
}
bool var(const std::vector<Cift>& v, const Cift& c) {
  return std::find(v.begin(), v.end(), c) != v.end();
}

// An error of the stamps comes after the folder was finished: it says that the folder stayed.
TEST_F(Gorevler, AStampErrorSaysTheFinishedFolderStays) {
  motor.ozet = "not a digest";
  std::vector<std::any> il;
  try {
    dogrudan<Cikti>(yakalama_gorevi("https://ornek.test/", vaka(), true, std::nullopt, nullptr,
                                    motor.ayar()),
                    il, HIC);
    FAIL() << "stamped";
  } catch (const kestrova::GecersizDeger& e) {
    EXPECT_EQ(e.yarim_silindi(), std::optional<bool>(false));
  }
  EXPECT_EQ(kodlar(il).back(), "damga");
  EXPECT_TRUE(fs::exists(vaka() / "yakalama-1" / "manifest.json"));
}

TEST_F(Gorevler, BatchRecordsAFailedAddressAndGoesOn) {
  motor.hatalar["https://b.test/"] = [] { throw yk::SayfaAcilmadi("net::ERR_CONNECTION_REFUSED"); };
  motor.hatalar["https://c.test/"] = [] { throw kestrova::DosyaYok(ENOENT, "x"); };
  std::vector<std::any> il;
  auto s = dogrudan<std::vector<TopluSonuc>>(
      toplu_gorevi({"https://a.test/", "https://b.test/", "https://c.test/"}, vaka(), false,
                   std::nullopt, nullptr, motor.ayar()),
      il, HIC);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_TRUE(s[0].cikti);
  EXPECT_FALSE(s[1].cikti);
  EXPECT_EQ(s[1].hata, "net::ERR_CONNECTION_REFUSED");
  EXPECT_EQ(s[2].hata, "DosyaYok");
  auto c = ciftler(il);
  EXPECT_EQ(c.front(), Cift(0, "tarayici"));
  EXPECT_TRUE(var(c, Cift(0, "damga")));
  EXPECT_TRUE(var(c, Cift(1, "bitti")));
  EXPECT_EQ(c.back(), Cift(2, "bitti"));
  // Each address's result comes as it ends, the same as in the task's result, right before
  // its end mark.
  std::vector<int> bitenler;
  for (std::size_t i = 0; i < il.size(); ++i) {
    const auto* b = std::any_cast<TopluBiten>(&il[i]);
    if (b == nullptr) continue;
    bitenler.push_back(b->sira);
    const TopluSonuc& t = s.at(static_cast<std::size_t>(b->sira));
    EXPECT_EQ(b->sonuc.adres, t.adres);
    EXPECT_EQ(b->sonuc.cikti.has_value(), t.cikti.has_value());
    if (b->sonuc.cikti) {
      EXPECT_EQ(b->sonuc.cikti->yakalama.klasor, t.cikti->yakalama.klasor);
    }
    EXPECT_EQ(b->sonuc.hata, t.hata);
    ASSERT_LT(i + 1, il.size());
    const auto* sonraki = std::any_cast<Cift>(&il[i + 1]);
    ASSERT_NE(sonraki, nullptr);
    EXPECT_EQ(*sonraki, Cift(b->sira, "bitti"));
  }
  EXPECT_EQ(bitenler, (std::vector<int>{0, 1, 2}));
  EXPECT_NE(gunluk().find("WARNING kestrova.arayuz.yakalama_isci: batch item failed: SayfaAcilmadi"),
            std::string::npos);
  EXPECT_NE(gunluk().find("batch done: 1 of 3 captured"), std::string::npos);
  EXPECT_EQ(gunluk().find("b.test"), std::string::npos);
}

TEST_F(Gorevler, BatchCancelDuringTheSecondAddressKeepsTheFirstOnly) {
  bool iptal = false;
  motor.hatalar["https://b.test/"] = [&] {
    iptal = true;
    throw yk::YakalamaIptal();
  };
  std::vector<std::any> il;
  auto s = dogrudan<std::vector<TopluSonuc>>(
      toplu_gorevi({"https://a.test/", "https://b.test/", "https://c.test/"}, vaka(), false,
                   std::nullopt, nullptr, motor.ayar()),
      il, [&] { return iptal; });
  ASSERT_EQ(s.size(), 1u);
  EXPECT_FALSE(var(ciftler(il), Cift(1, "bitti")));
  EXPECT_NE(gunluk().find("batch done: 1 of 3 captured"), std::string::npos);
}

TEST_F(Gorevler, EmptyBatchAndCancelBeforeTheFirstAddress) {
  std::vector<std::any> il;
  auto s = dogrudan<std::vector<TopluSonuc>>(
      toplu_gorevi({}, vaka(), true, std::nullopt, nullptr, motor.ayar()), il, HIC);
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(il.empty());
  EXPECT_NE(gunluk().find("batch done: 0 of 0 captured"), std::string::npos);
  s = dogrudan<std::vector<TopluSonuc>>(
      toplu_gorevi({"https://a.test/", "https://b.test/", "https://c.test/"}, vaka(), true,
                   std::nullopt, nullptr, motor.ayar()),
      il, [] { return true; });
  EXPECT_TRUE(s.empty());
  EXPECT_NE(gunluk().find("batch done: 0 of 3 captured"), std::string::npos);
}

TEST_F(Gorevler, VerificationOfAnIntactFolderAndOfOneWithoutManifest) {
  bool iptal = false;
  motor.sonunda = [&] { iptal = true; };  // no stamps
  std::vector<std::any> il;
  auto c = dogrudan<Cikti>(yakalama_gorevi("https://ornek.test/", vaka(), false, std::nullopt,
                                           nullptr, motor.ayar()),
                           il, [&] { return iptal; });
  il.clear();
  auto d = dogrudan<DogrulamaSonucu>(dogrulama_gorevi(c.yakalama.klasor), il, HIC);
  EXPECT_EQ(kodlar(il), std::vector<std::string>{"dogrula"});
  ASSERT_FALSE(d.farklar.empty());
  for (const auto& f : d.farklar) EXPECT_EQ(f.durum, "ayni") << f.yol;
  EXPECT_EQ(d.ozet, c.yakalama.manifest_ozeti);
  EXPECT_TRUE(d.damgalar.empty());
  EXPECT_TRUE(d.gecici_dosyalar.empty());
  // What a stamp write cut short on a file system without unnamed files leaves: named as the
  // program's own temporary file, no difference of the evidence.
  kestrova::test::dosya_yaz(c.yakalama.klasor / ".damga-digicert.tsr.yazim", "yarim");
  d = dogrudan<DogrulamaSonucu>(dogrulama_gorevi(c.yakalama.klasor), il, HIC);
  for (const auto& f : d.farklar) EXPECT_EQ(f.durum, "ayni") << f.yol;
  EXPECT_EQ(d.gecici_dosyalar, std::vector<std::string>{".damga-digicert.tsr.yazim"});

  fs::create_directories(kok / "bos");
  Gorev g(dogrulama_gorevi(kok / "bos"));
  Kayit k;
  calistir_ve_bekle(g, k);
  EXPECT_EQ(k.sira, (std::vector<std::string>{"ilerleme", "hata"}));
  // The not-found kind of a missing manifest, told apart from other files not found.
  EXPECT_EQ(kestrova::tur_adi(k.hata), "ManifestYok");
  EXPECT_THROW(std::rethrow_exception(k.hata), kestrova::DosyaYok);
}

// The reports beside the manifest are each read as far as telling a whole PDF file from what
// is not one: a whole one is named as outside the manifest, any other with why, none skipped;
// the verdict stays about the evidence.
TEST_F(Gorevler, AReportThatCannotBeReadIsNamedWithWhy) {
  const fs::path k = kok / "paket";
  fs::create_directories(k);
  kestrova::test::dosya_yaz(k / "a.txt", "bir");
  const std::string ozet =
      kestrova::sistem::paket::manifest_yaz(k, "2024-05-01T10:00:00+00:00", "Tessavane", "1.0.1")
          .ozet;
  // A whole report, larger than the tail that is read for its end.
  kestrova::test::dosya_yaz(k / "rapor.pdf", "%PDF-1.4\n" + std::string(5000, 'x') + "\n%%EOF\n");
  kestrova::test::dosya_yaz(k / "rapor-2.pdf", "");                                 // empty
  kestrova::test::dosya_yaz(k / "rapor-3.pdf", "%PDF-1.4\n" + std::string(5000, 'x'));  // cut short
  kestrova::test::dosya_yaz(k / "rapor-4.pdf", "<html>%%EOF");                        // no PDF
  ASSERT_EQ(::mkfifo((k / "rapor-5.pdf").c_str(), 0600), 0);
  fs::create_symlink("rapor.pdf", k / "rapor-6.pdf");
  fs::create_directory(k / "rapor-7.pdf");
  std::vector<std::any> il;
  const auto d = dogrudan<DogrulamaSonucu>(dogrulama_gorevi(k), il, HIC);
  EXPECT_EQ(d.ozet, ozet);
  EXPECT_EQ(karar(d), kestrova::sistem::paket::Karar::KANITSIZ);
  EXPECT_EQ(d.raporlar, std::vector<std::string>{"rapor.pdf"});
  EXPECT_EQ(d.okunamayan_raporlar, (std::vector<OkunamayanRapor>{{"rapor-2.pdf", "bos"},
                                                                  {"rapor-3.pdf", "yarim"},
                                                                  {"rapor-4.pdf", "yarim"},
                                                                  {"rapor-5.pdf", "fifo"},
                                                                  {"rapor-6.pdf", "bag"},
                                                                  {"rapor-7.pdf", "klasor"}}));
  // A report the user may not read, as a user who cannot pass over permissions meets it.
  fs::remove(k / "rapor-5.pdf");
  fs::remove(k / "rapor-6.pdf");
  fs::remove(k / "rapor-7.pdf");
  ASSERT_EQ(::chmod(kok.yol().c_str(), 0755), 0);
  if (::geteuid() == 0) {
    auto c = kestrova::test::calistir({"chown", "-R", "65534:65534", k.string()});
    ASSERT_EQ(c.cikis_kodu, 0) << c.hata;
  }
  ASSERT_EQ(::chmod((k / "rapor.pdf").c_str(), 0), 0);
  const std::string cikti = kestrova::test::yetkisiz_calistir([&] {
    std::vector<std::any> il;
    const auto d = dogrudan<DogrulamaSonucu>(dogrulama_gorevi(k), il, HIC);
    std::string s = std::to_string(d.raporlar.size());
    for (const auto& r : d.okunamayan_raporlar) s += " " + r.ad + ":" + r.sebep;
    return s;
  });
  EXPECT_EQ(cikti, "0 rapor-2.pdf:bos rapor-3.pdf:yarim rapor-4.pdf:yarim rapor.pdf:izin");
}

// Another user (nobody, when the tests run as root) who may write into the folder that holds
// two of the user's capture folders exchanges them over and over (RENAME_EXCHANGE) while the
// user verifies one of them by its path. The two differ in every part a verification reads
// (the files, the manifest, the stamp files, the reports): each verdict is about one folder
// alone, never the files of one with the stamps or reports of the other.
TEST_F(Gorevler, AFolderExchangedDuringVerificationGetsAVerdictAboutOneFolderAlone) {
  const fs::path ortak = kok / "ortak";
  fs::create_directories(ortak);
  ASSERT_EQ(::chmod(kok.yol().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(ortak.c_str(), 0777), 0);  // a team folder: everyone may write into it
  std::map<std::string, std::string> ozetler;
  for (const std::string ad : {"a", "b"}) {
    const fs::path p = ortak / ad;
    fs::create_directory(p);
    ASSERT_EQ(::chmod(p.c_str(), 0700), 0);
    kestrova::test::dosya_yaz(p / (ad + ".txt"), ad);
    ozetler[ad] =
        kestrova::sistem::paket::manifest_yaz(p, "2024-05-01T10:00:00+00:00", "Tessavane", "1.0.1")
            .ozet;
    kestrova::test::dosya_yaz(p / ("damga-" + ad + ".tsr"), "not a stamp");
    kestrova::test::dosya_yaz(p / ("rapor-" + ad + ".pdf"), "%PDF-1.4\n%%EOF\n");
  }
  const std::string a = (ortak / "a").string(), b = (ortak / "b").string();
  kestrova::test::Yarisci yarisci([&](int haber) {
    if (::write(haber, "h", 1) != 1) return;
    for (;;) {
      if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) return;
    }
  });
  ASSERT_EQ(yarisci.haberler(30), 1) << "the other user did not get ready";

  // The folder each part of a verdict is about.
  auto kimin = [&](const DogrulamaSonucu& d) {
    std::set<std::string> adlar;
    for (const auto& f : d.farklar) {
      adlar.insert(f.yol.substr(0, 1));
      EXPECT_EQ(f.durum, "ayni") << f.yol;
    }
    for (const auto& [ad, ozet] : ozetler)
      if (d.ozet == ozet) adlar.insert(ad);
    for (const auto& g : d.damgalar) adlar.insert(g.tsa);
    for (const auto& r : d.raporlar) adlar.insert(r.substr(6, 1));
    EXPECT_EQ(d.farklar.size(), 1u);
    EXPECT_EQ(d.damgalar.size(), 1u);
    EXPECT_EQ(d.raporlar.size(), 1u);
    return adlar;
  };
  std::map<std::string, int> sayilar;
  int karisik = 0, i = 0;
  const auto bas = std::chrono::steady_clock::now();
  for (; i < 60 || ((sayilar["a"] == 0 || sayilar["b"] == 0) &&
                    std::chrono::steady_clock::now() - bas < std::chrono::seconds(60));
       ++i) {
    std::vector<std::any> il;
    const auto d = dogrudan<DogrulamaSonucu>(dogrulama_gorevi(a), il, HIC);
    const std::set<std::string> adlar = kimin(d);
    if (adlar.size() == 1)
      ++sayilar[*adlar.begin()];
    else
      ++karisik;
  }
  yarisci.bitir();
  EXPECT_EQ(karisik, 0) << "of " << i;
  // The exchange was under way: both folders were met by the path.
  EXPECT_GT(sayilar["a"], 0);
  EXPECT_GT(sayilar["b"], 0);
}

}  // namespace

int main(int argc, char** argv) {
  // The report is painted in the capture task: a GUI application on the offscreen platform,
  // with the user's folders moved to a temporary home.
  kestrova::test::GeciciKlasor ev;
  kestrova::test::kullanici_klasorlerini_yonlendir(ev);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  kestrova::ceviri::diller_dizini_ayarla(
      (kestrova::test::kaynak_kok() / "kestrova" / "diller").string());
  kestrova::ceviri::yukle("en");
  QGuiApplication uygulama(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
