// The batch window with the real engine: a visible Chromium (run under xvfb-run) captures two
// pages that a python3 server serves on 127.0.0.1 and fails on an address whose port refuses
// the connection, all into one case.
#include "kestrova/arayuz/toplu_penceresi.hpp"

#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/is_nesnesi.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/tarayici.hpp"

#include "arayuz/qt_ortam.hpp"
#include "yardim/yerel_tsa.hpp"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ceviri = kestrova::ceviri;
using kestrova::test::GeciciKlasor;

const char* SUNUCU = R"PY(
import http.server, sys

SAYFALAR = {
    "/bir": "<!doctype html><meta charset=utf-8><title>Bir</title><p>birinci sayfa</p>",
    "/iki": "<!doctype html><meta charset=utf-8><title>Iki</title><p>ikinci sayfa</p>",
    "/ping": "ok",
}

class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a):
        pass
    def do_GET(self):
        govde = SAYFALAR.get(self.path, "yok").encode()
        self.send_response(200 if self.path in SAYFALAR else 404)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(govde)))
        self.end_headers()
        self.wfile.write(govde)

http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
)PY";

QString D(std::string_view anahtar, std::initializer_list<ceviri::Alan> alanlar = {}) {
  return QString::fromStdString(ceviri::D(anahtar, alanlar));
}

// The test's world: no proxy, English texts, a log, and the page server on 127.0.0.1.
struct Ortam {
  Ortam() {
    for (const char* d : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                          "ALL_PROXY", "auto_proxy", "no_proxy", "NO_PROXY"}) {
      unsetenv(d);
    }
    kestrova::test::urun_hazirla();
    ceviri::yukle("en");
    kestrova::gunluk::gunlugu_kur((kok / "gunluk").string());
    kestrova::test::dosya_yaz(kok / "sunucu.py", SUNUCU);
    sunucu.baslat({kestrova::test::PYTHON3, (kok / "sunucu.py").string(), std::to_string(port)});
    for (int i = 0; i < 100 && !hazir; ++i) {
      hazir = kestrova::test::calistir(
                  {kestrova::test::PYTHON3, "-c",
                   "import urllib.request,sys; urllib.request.urlopen(sys.argv[1])",
                   taban + "/ping"})
                  .cikis_kodu == 0;
      if (!hazir) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  ~Ortam() { kestrova::gunluk::gunlugu_kapat(); }

  // The batch window with the test's browser profile, half the product's quiet spells (its
  // pages have no parts that could come late: the server's 404 pages and two of a few lines)
  // and time-stamp authorities on closed ports (no stamp is had, quickly), shown.
  void pencereyi_hazirla(kestrova::arayuz::TopluPenceresi& p) const {
    p._gorev_ayari.yakalama.tarayici.profil = kok / "profil";
    p._gorev_ayari.yakalama.sessizlik_olcegi = 0.5;
    p._gorev_ayari.tsalar = {
        {"digicert", "http://127.0.0.1:" + std::to_string(kestrova::test::bos_port()) + "/"},
        {"globalsign",
         "http://127.0.0.1:" + std::to_string(kestrova::test::bos_port()) + "/tsa/r6advanced1"}};
    p.show();
  }

  GeciciKlasor kok;
  const int port = kestrova::test::bos_port();
  const std::string taban = "http://127.0.0.1:" + std::to_string(port);
  kestrova::sistem::is_nesnesi::IsNesnesi sunucu;
  bool hazir = false;
};

TEST(TopluTarayici, ThreeLocalAddressesOneRefusedIntoOneCase) {
  ASSERT_TRUE(std::getenv("DISPLAY")) << "run under xvfb-run";
  Ortam o;
  ASSERT_TRUE(o.hazir);
  GeciciKlasor& kok = o.kok;
  const int port = o.port;
  const std::string& taban = o.taban;

  const fs::path vaka = kok / "vakalar" / "Dava";
  fs::create_directories(vaka);
  const std::vector<std::string> adresler = {
      taban + "/bir", "http://127.0.0.1:" + std::to_string(kestrova::test::bos_port()) + "/",
      taban + "/iki"};

  kestrova::arayuz::TopluPenceresi p(vaka, true);
  o.pencereyi_hazirla(p);
  p.girdi->setPlainText(QString::fromStdString(adresler[0] + "\n" + adresler[1] + "\n" +
                                               adresler[2] + "\n"));
  ASSERT_TRUE(p.baslat->isEnabled());
  QTest::mouseClick(p.baslat, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return p._gorev == nullptr; }, 300000));

  // A captured row names its capture folder, and that it has no time stamp: the authorities
  // are on closed ports.
  const auto tamam_satiri = [&](int sira) {
    const QVariant klasor = p.sonuclar->item(sira)->data(Qt::UserRole);
    EXPECT_TRUE(fs::is_directory(klasor.toString().toStdString()));
    return D("toplu.durum.damgasiz",
             {{"klasor", fs::path(klasor.toString().toStdString()).filename().string()}});
  };
  auto satir = [&](int no, const QString& durum) {
    return D("toplu.satir", {{"no", no},
                             {"adres", adresler[static_cast<std::size_t>(no - 1)]},
                             {"durum", durum.toStdString()}});
  };
  ASSERT_EQ(p.sonuclar->count(), 3);
  EXPECT_EQ(p.sonuclar->item(0)->text(), satir(1, tamam_satiri(0)));
  EXPECT_EQ(p.sonuclar->item(1)->text(),
            satir(2, D("toplu.durum.basarisiz",
                       {{"hata", ceviri::D("yakala.hata.acilamadi",
                                           {{"kod", "net::ERR_CONNECTION_REFUSED"}}) +
                                     " " + ceviri::D("yakala.hata.klasor_silindi")}})));
  EXPECT_EQ(p.sonuclar->item(2)->text(), satir(3, tamam_satiri(2)));
  // Counted apart from captures with a stamp.
  EXPECT_EQ(p.ozet->text(),
            QString::fromStdString(ceviri::D_sayi(
                "toplu.ozet_damgasiz", 3,
                {{"tamam", 0}, {"damgasiz", 2}, {"basarisiz", 1}, {"toplam", 3}})));

  // Two capture folders in the case, each whole, each with its report.
  std::vector<fs::path> klasorler;
  for (const auto& g : fs::directory_iterator(vaka))
    if (g.is_directory()) klasorler.push_back(g.path());
  ASSERT_EQ(klasorler.size(), 2u);
  for (const auto& k : klasorler) {
    SCOPED_TRACE(k.filename().string());
    const auto d = kestrova::sistem::paket::dogrula(k);
    ASSERT_FALSE(d.farklar.empty());
    for (const auto& f : d.farklar) EXPECT_EQ(f.durum, "ayni") << f.yol;
    EXPECT_TRUE(fs::exists(k / "rapor.pdf"));
    EXPECT_TRUE(fs::exists(k / "sayfa.warc.gz"));
  }
  const std::string gunluk = kestrova::test::dosya_oku(kok / "gunluk" / "uygulama.log");
  EXPECT_NE(gunluk.find("batch done: 2 of 3 captured"), std::string::npos);
  EXPECT_EQ(gunluk.find("127.0.0.1:" + std::to_string(port)), std::string::npos);

  // A batch while another capture's browser runs on the profile: its address fails at once and
  // the running browser is left as it was (no window handed over to it, no folder in the case).
  kestrova::sistem::tarayici::TarayiciAyari ayar;
  ayar.profil = kok / "profil";
  kestrova::sistem::tarayici::Tarayici suren(true, ayar);
  suren.gir();
  const auto sayfalar = [&] {
    return suren.sayfalar().size();
  };
  const std::size_t once = sayfalar();
  p.girdi->setPlainText(QString::fromStdString(adresler[0]));
  QTest::mouseClick(p.baslat, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return p._gorev == nullptr; }, 60000));
  ASSERT_EQ(p.sonuclar->count(), 1);
  EXPECT_EQ(p.sonuclar->item(0)->text(),
            satir(1, D("toplu.durum.basarisiz",
                       {{"hata", ceviri::D("yakala.hata.profil_kullanimda") + " " +
                                     ceviri::D("yakala.hata.klasor_silindi")}})));
  EXPECT_EQ(sayfalar(), once);
  std::size_t klasor_sayisi = 0;
  for (const auto& g : fs::directory_iterator(vaka)) klasor_sayisi += g.is_directory();
  EXPECT_EQ(klasor_sayisi, 2u);
  suren.cik();
}

// The batch as a user runs it, with the real browser: the window opened modally over its main
// window, two local addresses, Start pressed. Both rows are filled, each naming its own capture
// folder; the window is open at the end, and neither it nor the main window got a new native
// window while the browser ran.
TEST(TopluTarayici, TwoLocalAddressesFromTheModalWindowWhichStaysOpen) {
  ASSERT_TRUE(std::getenv("DISPLAY")) << "run under xvfb-run";
  Ortam o;
  ASSERT_TRUE(o.hazir);
  const fs::path vaka = o.kok / "vakalar" / "Dava";
  fs::create_directories(vaka);
  QWidget ana;
  ana.resize(900, 600);
  ana.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ana));
  const WId ana_kimligi = ana.winId();
  kestrova::arayuz::TopluPenceresi p(vaka, true, &ana);
  o.pencereyi_hazirla(p);
  p.hide();  // shown by exec() below, as the main window shows it
  const std::vector<std::string> adresler = {o.taban + "/bir", o.taban + "/iki"};
  p.girdi->setPlainText(QString::fromStdString(adresler[0] + "\n" + adresler[1] + "\n"));
  QSignalSpy kapandi(&p, &QDialog::finished);
  struct {
    bool acildi = false, bitti = false, sonda_acik = false;
    WId once = 0, sonda = 0, ana_sonda = 0;
    QStringList satirlar;
    std::vector<QVariant> klasorler;
  } g;
  // Start is pressed once the modal run has begun; the end is looked at from the same run, and
  // only then is the window closed. A modal run that ended on its own returns before that.
  QTimer::singleShot(0, &p, [&] {
    g.acildi = p.isVisible() && p.isModal();
    g.once = p.winId();
    QTest::mouseClick(p.baslat, Qt::LeftButton);
  });
  QTimer gozcu;
  gozcu.setInterval(20);
  QObject::connect(&gozcu, &QTimer::timeout, &p, [&] {
    if (!g.acildi || g.bitti || p._gorev != nullptr) return;
    g.bitti = true;
    g.sonda_acik = p.isVisible();
    g.sonda = p.winId();
    g.ana_sonda = ana.winId();
    for (int i = 0; i < p.sonuclar->count(); ++i) {
      g.satirlar << p.sonuclar->item(i)->text();
      g.klasorler.push_back(p.sonuclar->item(i)->data(Qt::UserRole));
    }
    p.reject();
  });
  gozcu.start();
  EXPECT_EQ(p.exec(), QDialog::Rejected);
  gozcu.stop();
  EXPECT_TRUE(g.acildi);
  ASSERT_TRUE(g.bitti) << "the modal run ended while the batch still ran";
  EXPECT_EQ(kapandi.count(), 1);
  EXPECT_TRUE(g.sonda_acik);
  EXPECT_EQ(g.sonda, g.once);
  EXPECT_EQ(g.ana_sonda, ana_kimligi);
  ASSERT_EQ(g.satirlar.size(), 2);
  std::set<std::string> klasorler;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(g.klasorler[static_cast<std::size_t>(i)].isValid()) << g.satirlar[i].toStdString();
    const fs::path k = g.klasorler[static_cast<std::size_t>(i)].toString().toStdString();
    EXPECT_EQ(k.parent_path(), vaka);
    EXPECT_TRUE(fs::exists(k / "manifest.json"));
    EXPECT_EQ(g.satirlar[i],
              D("toplu.satir", {{"no", i + 1},
                                {"adres", adresler[static_cast<std::size_t>(i)]},
                                {"durum", ceviri::D("toplu.durum.damgasiz",
                                                    {{"klasor", k.filename().string()}})}}));
    klasorler.insert(k.string());
  }
  EXPECT_EQ(klasorler.size(), 2u);
}

// Twenty captures in a row from one window session, with every core kept busy by other
// processes: none hangs; each address ends with its capture folder.
TEST(TopluTarayici, TwentyAddressesInARowOnABusyMachineNoneHangs) {
  ASSERT_TRUE(std::getenv("DISPLAY")) << "run under xvfb-run";
  Ortam o;
  ASSERT_TRUE(o.hazir);
  GeciciKlasor& kok = o.kok;
  const std::string& taban = o.taban;
  // The load: one endless loop per core, in a job of its own so that it ends with the test.
  kestrova::sistem::is_nesnesi::IsNesnesi yuk;
  for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
    yuk.baslat({"/usr/bin/nice", "-n", "5", "/bin/sh", "-c", "while :; do :; done"});

  const fs::path vaka = kok / "vakalar" / "Dava";
  fs::create_directories(vaka);
  constexpr int ADET = 20;
  QString liste;
  for (int i = 0; i < ADET; ++i)
    liste += QString::fromStdString(taban + "/bir?" + std::to_string(i) + "\n");  // a 404 page
  kestrova::arayuz::TopluPenceresi p(vaka, true);
  o.pencereyi_hazirla(p);
  p.girdi->setPlainText(liste);
  QTest::mouseClick(p.baslat, Qt::LeftButton);
  const auto bas = std::chrono::steady_clock::now();
  const bool bitti = QTest::qWaitFor([&] { return p._gorev == nullptr; }, 540000);
  const double gecen = std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
  yuk.kapat();
  ASSERT_TRUE(bitti) << "the batch still ran after " << gecen << " s";
  ASSERT_EQ(p.sonuclar->count(), ADET);
  for (int i = 0; i < ADET; ++i) {
    const QVariant klasor = p.sonuclar->item(i)->data(Qt::UserRole);
    ASSERT_TRUE(klasor.isValid()) << p.sonuclar->item(i)->text().toStdString();
    EXPECT_TRUE(p.sonuclar->item(i)->text().endsWith(
        D("toplu.durum.damgasiz",
          {{"klasor", fs::path(klasor.toString().toStdString()).filename().string()}})))
        << p.sonuclar->item(i)->text().toStdString();
  }
  int klasor_sayisi = 0;
  for (const auto& g : fs::directory_iterator(vaka)) klasor_sayisi += g.is_directory();
  EXPECT_EQ(klasor_sayisi, ADET);
}

}  // namespace

KESTROVA_QT_TEST_ANA()
