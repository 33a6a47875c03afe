// The program's window path as a user meets it: `_calistir` runs on the main thread with its
// own application object and event loop over a temporary home, while a driver thread acts as
// the user (every touch of a widget is a call queued into the event loop). The browser is the
// real one on the Xvfb screen (run under xvfb-run), the pages come from a python3 server on
// 127.0.0.1, and the two built-in time-stamp authorities are reached as the program reaches
// them: through `http_proxy`, which points at a local authority that answers for any address,
// with its root CA in the trust store named by SSL_CERT_FILE. Folders open through a stand-in
// `xdg-open` first on PATH that writes down what it was given.
#include "kestrova/main.hpp"

#include "kestrova/arayuz/ana_pencere.hpp"
#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/arayuz/halvorinde_tema/simgeler.hpp"
#include "kestrova/arayuz/tanitim.hpp"
#include "kestrova/arayuz/vaka_penceresi.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/ayarlar.hpp"
#include "kestrova/sistem/vakalar.hpp"
#include "kestrova/yollar.hpp"
#include "yardim/yardim.hpp"
#include "yardim/yerel_tsa.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ap = kestrova::arayuz::ana_pencere;
namespace ceviri = kestrova::ceviri;
using kestrova::test::GeciciKlasor;
using namespace std::chrono_literals;

// The application object of the run in progress, set by Qt's start-up hook on the main thread.
std::atomic<QCoreApplication*> uygulama{nullptr};
void _uygulama_geldi() { uygulama = QCoreApplication::instance(); }
Q_COREAPP_STARTUP_FUNCTION(_uygulama_geldi)

// The page server; its second argument is the folder of the shared server pieces.
const char* SUNUCU = R"PY(
import http.server, sys
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[2])
from sayfalar import Isleyici, png

RESIM = png(40, 30)
SAYFA = ("<!doctype html><meta charset=utf-8><title>Dava sayfas\u0131</title>"
         "<h1>Merhaba</h1><p>Bir sayfa.</p><img src=/resim.png>").encode()

class H(Isleyici):
    def do_GET(self):
        yol = self.path.split("?")[0]
        if yol == "/resim.png":
            self.gonder(200, "image/png", RESIM)
        elif yol == "/yavas":
            self.yavas(30)
        else:
            self.gonder(200, "text/html; charset=utf-8", SAYFA)

http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
)PY";

// Runs `f` on the event loop's thread and gives its result (or its exception).
template <class F>
auto gui(F f) -> decltype(f()) {
  using S = decltype(f());
  auto soz = std::make_shared<std::promise<S>>();
  auto sonuc = soz->get_future();
  QCoreApplication* u = uygulama.load();
  if (u == nullptr) throw std::runtime_error("no application object");
  QMetaObject::invokeMethod(
      u,
      [soz, f]() mutable {
        try {
          if constexpr (std::is_void_v<S>) {
            f();
            soz->set_value();
          } else {
            soz->set_value(f());
          }
        } catch (...) {
          soz->set_exception(std::current_exception());
        }
      },
      Qt::QueuedConnection);
  if (sonuc.wait_for(120s) != std::future_status::ready) {
    throw std::runtime_error("the event loop did not answer");
  }
  return sonuc.get();
}

// Asks the event loop until `kosul` holds there or `sure` has passed; gives the last answer.
bool bekle(const std::function<bool()>& kosul, std::chrono::milliseconds sure = 30s) {
  const auto son = std::chrono::steady_clock::now() + sure;
  for (;;) {
    if (gui(kosul)) return true;
    if (std::chrono::steady_clock::now() > son) return false;
    std::this_thread::sleep_for(20ms);
  }
}

ap::AnaPencere* pencere() {
  return qobject_cast<ap::AnaPencere*>(kestrova::main::ana_pencere(uygulama.load()));
}

QString D(std::string_view anahtar, std::initializer_list<ceviri::Alan> alanlar = {}) {
  return QString::fromStdString(ceviri::D(anahtar, alanlar));
}

// Presses a button from a queued call of its own, so that a modal window it opens does not
// hold up the caller.
void sonra_bas(QAbstractButton* dugme) {
  QTimer::singleShot(0, dugme, [dugme] { QTest::mouseClick(dugme, Qt::LeftButton); });
}

// The text of the message box in view, which is then closed; none when no box shows in time.
std::optional<QString> kutuyu_kapat(std::chrono::milliseconds sure = 60s) {
  std::optional<QString> metin;
  bekle(
      [&] {
        if (auto* kutu = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          metin = kutu->text();
          kutu->done(QMessageBox::Ok);
          return true;
        }
        return false;
      },
      sure);
  return metin;
}

// Picks `klasor` in the folder picker that the Verify button opens.
void klasor_sec(const fs::path& klasor) {
  sonra_bas(pencere()->dogrula);
  ASSERT_TRUE(bekle([&] {
    auto* secici = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (secici == nullptr) return false;
    secici->setDirectory(QString::fromStdString(klasor.string()));
    secici->selectFile(QString::fromStdString(klasor.string()));
    QMetaObject::invokeMethod(secici, "accept", Qt::DirectConnection);
    return true;
  }));
}

QStringList satirlar(const QListWidget* liste) {
  QStringList s;
  for (int i = 0; i < liste->count(); ++i) s << liste->item(i)->text();
  return s;
}

// How often `parca` occurs in `metin`.
std::size_t kac_kez(const std::string& metin, const std::string& parca) {
  std::size_t n = 0;
  for (auto i = metin.find(parca); i != std::string::npos; i = metin.find(parca, i + 1)) ++n;
  return n;
}

// Consecutive repeats as one.
QStringList tekle(const QStringList& l) {
  QStringList s;
  for (const QString& m : l)
    if (s.isEmpty() || s.last() != m) s << m;
  return s;
}

class PencereYolu : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    _ev = new GeciciKlasor;
    for (const char* d : {"HOME", "LOCALAPPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                          "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
      fs::create_directories(_ev->yol() / d);
      setenv(d, (_ev->yol() / d).c_str(), 1);
    }
    fs::permissions(_ev->yol() / "XDG_RUNTIME_DIR", fs::perms::owner_all);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (_ev->yol() / "yok").string()).c_str(), 1);
    for (const char* d : {"HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                          "auto_proxy", "no_proxy", "NO_PROXY", "QT_QPA_PLATFORM",
                          "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                          "GNOME_DESKTOP_SESSION_ID", "SSL_CERT_DIR"}) {
      unsetenv(d);
    }

    // The stand-in opener.
    const fs::path bin = _ev->yol() / "bin";
    fs::create_directories(bin);
    kestrova::test::dosya_yaz(bin / "xdg-open",
                              "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" +
                                  (_ev->yol() / "acilan").string() + "\"\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    setenv("PATH", (bin.string() + ":" + std::getenv("PATH")).c_str(), 1);

    // The pages.
    kestrova::test::dosya_yaz(_ev->yol() / "sunucu.py", SUNUCU);
    _sayfa_portu = kestrova::test::bos_port();
    _sunucu = new kestrova::test::ArkaPlanSureci(
        {kestrova::test::PYTHON3, (_ev->yol() / "sunucu.py").string(), std::to_string(_sayfa_portu),
         (kestrova::test::kaynak_kok() / "tests" / "yardim").string()},
        _ev->yol() / "sunucu.txt");
    ASSERT_TRUE(kestrova::test::port_bekle(_sayfa_portu));

    // The authority, and its root as the system's trust store.
    _pki = new kestrova::test::TsaPki;
    _tsa = new kestrova::test::YerelTsa({kestrova::test::tsa_imzasi(*_pki), {}, {}, 0},
                                        _pki->klasor() / "tsa");
    setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(_tsa->port())).c_str(), 1);
    setenv("SSL_CERT_FILE", _pki->kok().pem.c_str(), 1);

    // The data laid out by the build, as beside the program.
    const fs::path veri = kestrova::test::derleme_kok() / "kestrova";
    ceviri::diller_dizini_ayarla((veri / "diller").string());
    kestrova::arayuz::halvorinde_tema::simgeler::simgeler_klasoru_ayarla(
        QString::fromStdString((veri / "arayuz/halvorinde_tema/simgeler").string()));
    kestrova::arayuz::bilesenler::urun_simgesi_ayarla(
        QString::fromStdString((veri / "arayuz/urun_simgesi.svg").string()));
  }
  static void TearDownTestSuite() {
    delete _tsa;
    delete _pki;
    delete _sunucu;
    delete _ev;
  }

  void SetUp() override {
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run under xvfb-run";
    kok_ = _ev->yol() / ("vakalar-" + std::to_string(++_sayac));
    fs::remove(_ev->yol() / "acilan");
    kestrova::gunluk::gunlugu_kur(kestrova::yollar::gunluk_dizini());
    const fs::path l = fs::path(kestrova::yollar::gunluk_dizini()) / "uygulama.log";
    log_basi_ = fs::exists(l) ? fs::file_size(l) : 0;
    auto ayar = kestrova::sistem::ayarlar::VARSAYILAN;
    // A case root written with a final "/": the new case must still be found and selected.
    ayar["vaka_koku"] = kok_.string() + "/";
    ayar["dil"] = "en";
    ayar["ilk_acilis_tamam"] = true;
    kestrova::sistem::ayarlar::yaz(kestrova::yollar::ayar_dosyasi(), ayar);
    ceviri::yukle("en");
  }
  void TearDown() override { kestrova::gunluk::gunlugu_kapat(); }

  // Runs the window path with `senaryo` as the user; gives the window path's exit code. The
  // scenario ends by closing the window or leaves that to this function.
  int calistir(const std::function<void()>& senaryo) {
    std::thread surucu([&] {
      try {
        while (uygulama.load() == nullptr) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(bekle([] { return pencere() != nullptr && pencere()->isVisible(); }));
        senaryo();
      } catch (const std::exception& e) {
        ADD_FAILURE() << "scenario: " << e.what();
      }
      if (!kapatildi_) {
        // Whatever went wrong, the window is closed so that the run ends.
        try {
          gui([] {
            if (auto* kutu = QApplication::activeModalWidget()) kutu->close();
            if (auto* p = pencere()) p->close();
          });
        } catch (...) {
        }
      }
    });
    char ad[] = "tessavane";
    char* argv[] = {ad, nullptr};
    int argc = 1;
    const int kod = kestrova::main::_calistir(argc, argv);
    uygulama = nullptr;
    surucu.join();
    return kod;
  }

  // Closes the window from the driver; no call into the event loop may follow.
  void kapat() {
    kapatildi_ = true;
    gui([] { pencere()->close(); });
  }

  // The log lines of this test.
  std::string log() const {
    return kestrova::test::dosya_oku(fs::path(kestrova::yollar::gunluk_dizini()) / "uygulama.log")
        .substr(log_basi_);
  }
  std::string sayfa(const char* yol) const {
    return "http://127.0.0.1:" + std::to_string(_sayfa_portu) + yol;
  }
  std::vector<std::string> acilanlar() const {
    std::vector<std::string> s;
    if (!fs::exists(_ev->yol() / "acilan")) return s;
    std::string metin = kestrova::test::dosya_oku(_ev->yol() / "acilan");
    std::size_t bas = 0;
    for (std::size_t i; (i = metin.find('\n', bas)) != std::string::npos; bas = i + 1)
      s.push_back(metin.substr(bas, i - bas));
    return s;
  }
  // Whether the opener was handed the local-file address of `klasor`.
  bool acildi(const fs::path& klasor) {
    const auto son = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < son) {
      for (const auto& a : acilanlar()) {
        const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(a));
        if (url.isLocalFile() && url.toLocalFile().toStdString() == klasor.string()) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // The capture folders of a case.
  static std::vector<fs::path> yakalamalar(const fs::path& vaka) {
    std::vector<fs::path> s;
    if (!fs::exists(vaka)) return s;
    for (const auto& g : fs::directory_iterator(vaka))
      if (g.is_directory()) s.push_back(g.path());
    return s;
  }

  static GeciciKlasor* _ev;
  static kestrova::test::ArkaPlanSureci* _sunucu;
  static kestrova::test::TsaPki* _pki;
  static kestrova::test::YerelTsa* _tsa;
  static std::uint16_t _sayfa_portu;
  static int _sayac;
  fs::path kok_;
  std::uintmax_t log_basi_ = 0;
  bool kapatildi_ = false;
};

GeciciKlasor* PencereYolu::_ev = nullptr;
kestrova::test::ArkaPlanSureci* PencereYolu::_sunucu = nullptr;
kestrova::test::TsaPki* PencereYolu::_pki = nullptr;
kestrova::test::YerelTsa* PencereYolu::_tsa = nullptr;
std::uint16_t PencereYolu::_sayfa_portu = 0;
int PencereYolu::_sayac = 0;

// A case made through the dialog, a capture with progress and two stamps, the case's folder
// and the capture's folder opened, a verification that finds the package whole, and one that
// finds the screenshot changed.
TEST_F(PencereYolu, VakaYakalamaVeDogrulamaKullanicininYoluyla) {
  fs::path vaka_klasoru, yakalama;
  const int kod = calistir([&] {
    // The new-case dialog.
    gui([] { sonra_bas(pencere()->yeni_vaka); });
    ASSERT_TRUE(bekle([] {
      return qobject_cast<kestrova::arayuz::VakaPenceresi*>(QApplication::activeModalWidget()) !=
             nullptr;
    }));
    gui([] {
      auto* d = qobject_cast<kestrova::arayuz::VakaPenceresi*>(QApplication::activeModalWidget());
      EXPECT_FALSE(d->olustur->isEnabled());
      QTest::keyClicks(d->ad, QString::fromUtf8("  Dava   Ç  "));
      EXPECT_TRUE(d->olustur->isEnabled());
      QTest::mouseClick(d->olustur, Qt::LeftButton);
    });
    ASSERT_TRUE(bekle([] { return QApplication::activeModalWidget() == nullptr; }));
    gui([&] {
      ap::AnaPencere* p = pencere();
      EXPECT_EQ(p->vaka_secimi->currentText(), QString::fromUtf8("Dava Ç"));
      vaka_klasoru = p->vaka_secimi->currentData().toString().toStdString();
      EXPECT_EQ(p->statusBar()->currentMessage(), D("vaka.olusturuldu", {{"ad", "Dava Ç"}}));
    });
    ASSERT_TRUE(fs::is_regular_file(vaka_klasoru / "vaka.json"));
    EXPECT_EQ(vaka_klasoru.parent_path(), kok_);

    // The capture, step by step.
    auto mesajlar = std::make_shared<QStringList>();
    auto degerler = std::make_shared<std::vector<int>>();
    gui([&, mesajlar, degerler] {
      ap::AnaPencere* p = pencere();
      QObject::connect(p->statusBar(), &QStatusBar::messageChanged, p,
                       [mesajlar](const QString& m) { mesajlar->append(m); });
      QObject::connect(p->ilerleme_cubugu, &QProgressBar::valueChanged, p,
                       [degerler](int d) { degerler->push_back(d); });
      QTest::keyClicks(p->adres, QString::fromStdString(sayfa("/duz")));
      EXPECT_TRUE(p->yakala->isEnabled());
      QTest::mouseClick(p->yakala, Qt::LeftButton);
      EXPECT_TRUE(p->ilerleme_karti->isVisible());
      EXPECT_FALSE(p->yakala->isEnabled());
      EXPECT_FALSE(p->dogrula->isEnabled());
      EXPECT_FALSE(p->adres->isEnabled());
      EXPECT_TRUE(p->toplu->isEnabled());
    });
    ASSERT_TRUE(bekle(
        [] {
          return pencere()->_gorev == nullptr ||
                 QApplication::activeModalWidget() != nullptr;
        },
        240s));
    ASSERT_EQ(gui([] { return QApplication::activeModalWidget(); }), nullptr)
        << kutuyu_kapat(1s).value_or("").toStdString();

    QStringList adimlar;
    for (auto a : kestrova::sistem::yakalayici::ADIMLAR) adimlar << D("yakala.adim." + std::string(a));
    for (const auto& a : kestrova::arayuz::yakalama_isci::SON_ADIMLAR) adimlar << D("yakala.adim." + a);
    QStringList gorulen;
    // The one screenshot piece of the short page was announced within its step.
    const QString parca = D("yakala.adim.ekran_parca", {{"sira", 1}, {"toplam", 1}});
    qsizetype parca_sirasi = -1, ekran_sirasi = -1;
    gui([&, mesajlar, degerler] {
      for (const QString& m : *mesajlar)
        if (adimlar.contains(m)) gorulen << m;
      parca_sirasi = mesajlar->indexOf(parca);
      ekran_sirasi = mesajlar->indexOf(D("yakala.adim.ekran"));
      EXPECT_TRUE(std::is_sorted(degerler->begin(), degerler->end()));
    });
    EXPECT_EQ(tekle(gorulen), adimlar);
    EXPECT_GT(parca_sirasi, ekran_sirasi);
    EXPECT_GE(ekran_sirasi, 0);

    gui([&] {
      ap::AnaPencere* p = pencere();
      ASSERT_TRUE(p->sonuc_karti->isVisible());
      ASSERT_TRUE(p->sonuc_klasoru);
      yakalama = *p->sonuc_klasoru;
      EXPECT_EQ(p->sonuc_basligi->text(),
                D("yakala.bitti", {{"klasor", yakalama.filename().string()}, {"vaka", "Dava Ç"}}));
      const QStringList s = p->sonuc_metni->text().split('\n');
      ASSERT_EQ(s.size(), 4) << p->sonuc_metni->text().toStdString();
      EXPECT_TRUE(s[0].startsWith(D("yakala.ozet", {{"ozet", ""}})));
      EXPECT_EQ(s[0].size(), D("yakala.ozet", {{"ozet", ""}}).size() + 64);
      const QString guvenilir = D("damga.durum.guvenilir");
      EXPECT_TRUE(s[1].startsWith("DigiCert: " + guvenilir + " (")) << s[1].toStdString();
      EXPECT_TRUE(s[2].startsWith("GlobalSign: " + guvenilir + " (")) << s[2].toStdString();
      EXPECT_EQ(s[3], D("damga.iptal_notu"));
      EXPECT_TRUE(p->rapor_ac->isVisible());
      EXPECT_TRUE(p->dogrula->isEnabled());
      EXPECT_TRUE(p->adres->isEnabled());
      EXPECT_TRUE(p->ilerleme_karti->isHidden());
    });
    EXPECT_EQ(yakalama.parent_path(), vaka_klasoru);
    EXPECT_TRUE(fs::exists(yakalama / "damga-digicert.tsr"));
    EXPECT_TRUE(fs::exists(yakalama / "damga-globalsign.tsr"));
    // Both requests went through the proxy to the built-in addresses.
    std::set<std::string> istekler;
    for (const auto& i : _tsa->istekler()) istekler.insert(i["istek"].get<std::string>());
    EXPECT_TRUE(istekler.count("POST http://timestamp.digicert.com/ HTTP/1.1"));
    EXPECT_TRUE(istekler.count("POST http://timestamp.globalsign.com/tsa/r6advanced1 HTTP/1.1"));

    // The capture folder from the result card, the case from the Cases page.
    gui([] {
      ap::AnaPencere* p = pencere();
      for (auto* d : p->sonuc_karti->findChildren<QPushButton*>())
        if (d->text() == D("yakala.klasor_ac")) QTest::mouseClick(d, Qt::LeftButton);
    });
    EXPECT_TRUE(acildi(yakalama));
    gui([] {
      ap::AnaPencere* p = pencere();
      p->gezinme->setCurrentRow(1);
      ASSERT_EQ(p->vaka_listesi->count(), 1);
      EXPECT_TRUE(p->vaka_listesi->item(0)->text().startsWith(QString::fromUtf8("Dava Ç\n")));
      emit p->vaka_listesi->itemActivated(p->vaka_listesi->item(0));
      p->gezinme->setCurrentRow(2);
    });
    EXPECT_TRUE(acildi(vaka_klasoru));

    // Verification of the whole package.
    klasor_sec(yakalama);
    ASSERT_TRUE(bekle([] { return pencere()->_dogrulama == nullptr && pencere()->dogrula_karti->isVisible(); }));
    std::vector<std::string> dosyalar;
    gui([&] {
      ap::AnaPencere* p = pencere();
      const QStringList s = satirlar(p->dogrula_sonucu);
      ASSERT_GE(s.size(), 5);
      // The files, the two stamps, the report outside the manifest, the closing note.
      const qsizetype n = s.size() - 4;
      // Trusted stamps over this manifest: whole and time-stamped.
      EXPECT_EQ(p->dogrula_basligi->text(),
                QString::fromStdString(ceviri::D_sayi("dogrula.butun_damgali", static_cast<long long>(n))));
      const QString ok = D("dogrula.dosya.ayni", {{"yol", ""}});
      for (qsizetype i = 0; i < n; ++i) {
        EXPECT_TRUE(s[i].startsWith(ok)) << s[i].toStdString();
        dosyalar.push_back(s[i].mid(ok.size()).toStdString());
      }
      const QString guvenilir = D("damga.durum.guvenilir");
      EXPECT_TRUE(s[n].startsWith("DigiCert: " + guvenilir)) << s[n].toStdString();
      EXPECT_TRUE(s[n + 1].startsWith("GlobalSign: " + guvenilir)) << s[n + 1].toStdString();
      EXPECT_EQ(s[n + 2], D("dogrula.rapor_disarida", {{"ad", "rapor.pdf"}}));
      EXPECT_EQ(s[n + 3], D("damga.iptal_notu"));
      EXPECT_TRUE(p->dogrula->isEnabled());
    });
    std::string ekran;
    for (const auto& d : dosyalar)
      if (d.starts_with("ekran") && d.ends_with(".png")) ekran = d;
    ASSERT_FALSE(ekran.empty());

    // One byte of the screenshot changed.
    std::string bayt = kestrova::test::dosya_oku(yakalama / ekran);
    bayt[bayt.size() / 2] = static_cast<char>(bayt[bayt.size() / 2] ^ 1);
    kestrova::test::dosya_yaz(yakalama / ekran, bayt);
    klasor_sec(yakalama);
    ASSERT_TRUE(bekle([] { return pencere()->_dogrulama == nullptr && pencere()->dogrula->isEnabled(); }));
    gui([&] {
      ap::AnaPencere* p = pencere();
      EXPECT_EQ(p->dogrula_basligi->text(), "The package is not whole: 1 file differs from the manifest");
      EXPECT_TRUE(p->dogrula_sonucu->item(0)->text() == D("dogrula.dosya.degismis", {{"yol", ekran}}));
      const QStringList s = satirlar(p->dogrula_sonucu);
      EXPECT_TRUE(s.contains(D("dogrula.dosya.degismis", {{"yol", ekran}})));
      EXPECT_EQ(s.filter(D("dogrula.dosya.ayni", {{"yol", ""}})).size(),
                static_cast<qsizetype>(dosyalar.size() - 1));
    });
    kapat();
  });
  EXPECT_EQ(kod, 0);
  const std::string l = log();
  EXPECT_NE(l.find("started, language=en"), std::string::npos);
  // The first paint of the main window ends start-up, logged once however often it repaints.
  EXPECT_EQ(kac_kez(l, "INFO kestrova.main: main window painted"), 1u) << l;
  EXPECT_NE(l.find("cikis sebep=pencere_kapatma"), std::string::npos);
  // No address and no path in the log.
  EXPECT_EQ(l.find("127.0.0.1"), std::string::npos);
  EXPECT_EQ(l.find(kok_.string()), std::string::npos);
  // The quit hook stored the geometry and the running version.
  const auto ayar = kestrova::sistem::ayarlar::oku(kestrova::yollar::ayar_dosyasi());
  EXPECT_FALSE(ayar["pencere"].get<std::string>().empty());
  EXPECT_EQ(ayar["son_surum"], "1.0.1");
}

// A refused address in words, a cancel during the load that leaves no capture folder, and a
// close during a capture that waits for it and then writes the exit line.
TEST_F(PencereYolu, ReddedilenAdresIptalVeYakalamaSirasindaKapanis) {
  const auto vaka = kestrova::sistem::vakalar::olustur(kok_, "Dava");
  std::chrono::steady_clock::time_point kapatma;
  const int kod = calistir([&] {
    const std::string kapali = "http://127.0.0.1:" + std::to_string(kestrova::test::bos_port()) + "/";
    gui([&] {
      ap::AnaPencere* p = pencere();
      EXPECT_EQ(p->vaka_secimi->currentData().toString().toStdString(), vaka.yol.string());
      p->adres->setText(QString::fromStdString(kapali));
      sonra_bas(p->yakala);
    });
    const auto metin = kutuyu_kapat();
    ASSERT_TRUE(metin);
    EXPECT_EQ(*metin, D("yakala.hata.acilamadi", {{"kod", "net::ERR_CONNECTION_REFUSED"}}) + ' ' +
                          D("yakala.hata.klasor_silindi"));
    ASSERT_TRUE(bekle([] { return pencere()->_gorev == nullptr; }));
    EXPECT_TRUE(yakalamalar(vaka.yol).empty());

    // Stop while the page loads.
    gui([&] {
      pencere()->adres->setText(QString::fromStdString(sayfa("/yavas")));
      QTest::mouseClick(pencere()->yakala, Qt::LeftButton);
    });
    ASSERT_TRUE(bekle([] { return pencere()->adim_etiketi->text() == D("yakala.adim.yukleniyor"); }, 60s));
    gui([] { QTest::mouseClick(pencere()->durdur, Qt::LeftButton); });
    ASSERT_TRUE(bekle([] { return pencere()->_gorev == nullptr; }, 60s));
    gui([] {
      ap::AnaPencere* p = pencere();
      EXPECT_EQ(p->statusBar()->currentMessage(), D("yakala.iptal_edildi"));
      EXPECT_TRUE(p->ilerleme_karti->isHidden());
      EXPECT_TRUE(p->sonuc_karti->isHidden());
      EXPECT_TRUE(p->yakala->isEnabled());
    });
    EXPECT_EQ(gui([] { return QApplication::activeModalWidget(); }), nullptr);
    EXPECT_TRUE(yakalamalar(vaka.yol).empty());

    // Close during the next capture: refused at first, carried out once it has reported back.
    gui([] { QTest::mouseClick(pencere()->yakala, Qt::LeftButton); });
    ASSERT_TRUE(bekle([] { return pencere()->adim_etiketi->text() == D("yakala.adim.yukleniyor"); }, 60s));
    kapatildi_ = true;
    kapatma = std::chrono::steady_clock::now();
    gui([] {
      ap::AnaPencere* p = pencere();
      EXPECT_FALSE(p->close());
      EXPECT_TRUE(p->isVisible());
      EXPECT_TRUE(p->_kapanacak);
      EXPECT_EQ(p->statusBar()->currentMessage(), D("yakala.kapat.durduruluyor"));
    });
  });
  EXPECT_EQ(kod, 0);
  EXPECT_TRUE(yakalamalar(vaka.yol).empty());
  const std::string l = log();
  const auto ilk = l.find("cikis sebep=pencere_kapatma");
  EXPECT_NE(ilk, std::string::npos);
  EXPECT_EQ(l.find("cikis sebep=", ilk + 1), std::string::npos);
  EXPECT_NE(l.find("capture failed: SayfaAcilmadi"), std::string::npos);
  EXPECT_EQ(l.find("capture failed: YakalamaIptal"), std::string::npos);
}

// A second start of the program brings the running window back to the front and ends, says
// on its standard error that it asked the window to come forward (the window may be on another
// screen), and says nothing of how the running copy will end.
TEST_F(PencereYolu, IkinciBaslatmaIlkPencereyiOneGetirir) {
  kestrova::test::KomutSonucu ikinci;
  const int kod = calistir([&] {
    gui([] { pencere()->hide(); });
    ikinci = kestrova::test::calistir({(kestrova::test::derleme_kok() / "tessavane").string()});
    EXPECT_TRUE(bekle([] { return pencere()->isVisible(); }, 10s));
    kapat();
  });
  EXPECT_EQ(kod, 0);
  EXPECT_EQ(ikinci.cikis_kodu, 0) << ikinci.hata;
  EXPECT_NE(ikinci.hata.find(ceviri::D("main.one_getirildi", {{"urun", "Tessavane"}}) + "\n"),
            std::string::npos)
      << ikinci.hata;
  const std::string l = log();
  EXPECT_NE(l.find("cikis sebep=tek_ornek"), std::string::npos);
  EXPECT_NE(l.find("cikis sebep=pencere_kapatma"), std::string::npos);
  // The second copy judges nothing of the copy that runs.
  EXPECT_EQ(l.find("ended abnormally"), std::string::npos);
}

// The start-up dialogs, start after start: the first start shows the first-run dialog (a second
// copy started meanwhile brings the window to the front) and creates the case it names; the
// next start shows neither; a start after a version change shows what's new once; a skipped
// first run creates nothing and does not come back.
TEST_F(PencereYolu, BaslangicPencereleriIlkAcilistaVeSurumDegisinceBirKez) {
  namespace tn = kestrova::arayuz::tanitim;
  const std::string ayar_yolu = kestrova::yollar::ayar_dosyasi();
  const auto ayar_yaz = [&](bool ilk_tamam, const char* son_surum) {
    auto ayar = kestrova::sistem::ayarlar::oku(ayar_yolu);
    ayar["ilk_acilis_tamam"] = ilk_tamam;
    ayar["son_surum"] = son_surum;
    kestrova::sistem::ayarlar::yaz(ayar_yolu, ayar);
  };
  const auto ayar_oku = [&] { return kestrova::sistem::ayarlar::oku(ayar_yolu); };
  // One start: the class name of the dialog that opened over the main window (empty when the
  // event loop was reached without one), after `ile` has acted on it.
  const auto baslat = [&](const std::function<void(QWidget*)>& ile) {
    std::string ne;
    kapatildi_ = false;
    const std::size_t onceki = kac_kez(log(), "started, language=");
    const int kod = calistir([&] {
      bekle([&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
          ne = w->metaObject()->className();
          EXPECT_EQ(w->parentWidget(), pencere());
          return true;
        }
        return kac_kez(log(), "started, language=") > onceki;
      });
      if (!ne.empty()) {
        ile(gui([] { return QApplication::activeModalWidget(); }));
        EXPECT_TRUE(bekle([] { return QApplication::activeModalWidget() == nullptr; }));
      }
      EXPECT_TRUE(bekle([&] { return kac_kez(log(), "started, language=") > onceki; }));
      kapat();
    });
    EXPECT_EQ(kod, 0);
    EXPECT_EQ(ayar_oku()["son_surum"], "1.0.1");
    EXPECT_TRUE(ayar_oku()["ilk_acilis_tamam"].get<bool>());
    return ne;
  };
  const auto hic = [](QWidget*) { ADD_FAILURE() << "no dialog was expected"; };

  ayar_yaz(false, "");
  kestrova::test::KomutSonucu ikinci;
  EXPECT_EQ(baslat([&](QWidget* w) {
              ikinci = kestrova::test::calistir({(kestrova::test::derleme_kok() / "tessavane").string()});
              gui([w] {
                auto* ilk = qobject_cast<tn::IlkAcilisPenceresi*>(w);
                ASSERT_NE(ilk, nullptr);
                ilk->ad->setText(QString::fromUtf8(" Müvekkil A "));
                sonra_bas(ilk->olustur);
              });
            }),
            "kestrova::arayuz::tanitim::IlkAcilisPenceresi");
  EXPECT_EQ(ikinci.cikis_kodu, 0) << ikinci.hata;
  EXPECT_NE(log().find("cikis sebep=tek_ornek"), std::string::npos);
  const auto vakalar = kestrova::sistem::vakalar::listele(kok_);
  ASSERT_EQ(vakalar.size(), 1u);
  EXPECT_EQ(vakalar[0].ad, "Müvekkil A");

  EXPECT_EQ(baslat(hic), "");
  ayar_yaz(true, "1.0.0");
  EXPECT_EQ(baslat([](QWidget* w) {
              gui([w] {
                auto* yeni = qobject_cast<tn::YeniliklerPenceresi*>(w);
                ASSERT_NE(yeni, nullptr);
                sonra_bas(yeni->kapat);
              });
            }),
            "kestrova::arayuz::tanitim::YeniliklerPenceresi");
  EXPECT_EQ(baslat(hic), "");
  // An empty stored version once the first run is done: nothing.
  ayar_yaz(true, "");
  EXPECT_EQ(baslat(hic), "");

  ayar_yaz(false, "1.0.0");
  EXPECT_EQ(baslat([](QWidget* w) {
              gui([w] {
                auto* ilk = qobject_cast<tn::IlkAcilisPenceresi*>(w);
                ASSERT_NE(ilk, nullptr);
                sonra_bas(ilk->atla);
              });
            }),
            "kestrova::arayuz::tanitim::IlkAcilisPenceresi");
  EXPECT_EQ(kestrova::sistem::vakalar::listele(kok_).size(), 1u);
  EXPECT_EQ(baslat(hic), "");
}

}  // namespace
