// Start-up's handling of the settings the main window passes on: every change saved and the
// colour scheme applied at once, the case list re-read, and a change of language that rebuilds
// the main window in the new language with its geometry, only once the window runs no task and
// no modal dialog is open, and only once however many changes came while it waited. The window
// path's operations run here over the test's own application object, settings file and log.
#include "kestrova/main.hpp"

#include "kestrova/arayuz/ana_pencere.hpp"
#include "kestrova/arayuz/ayarlar_penceresi.hpp"
#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/arayuz/halvorinde_tema/belirtecler.hpp"
#include "kestrova/arayuz/halvorinde_tema/tema.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/ayarlar.hpp"
#include "kestrova/sistem/vakalar.hpp"
#include "kestrova/sistem/yakalayici.hpp"

#include "arayuz/qt_ortam.hpp"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QTreeView>
#include <QDateTime>
#include <QMenuBar>
#include <QPointer>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QDate>
#include <QLocale>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ap = kestrova::arayuz::ana_pencere;
namespace bl = kestrova::arayuz::bilesenler;
namespace ht = kestrova::arayuz::halvorinde_tema;
namespace km = kestrova::main;
namespace ceviri = kestrova::ceviri;
namespace isci = kestrova::arayuz::yakalama_isci;
using kestrova::arayuz::AyarlarPenceresi;
using kestrova::sistem::ayarlar::Ayarlar;
using kestrova::test::bekle;
using kestrova::test::GeciciKlasor;
using kestrova::test::kutu_metni_ile;
using Saat = std::chrono::steady_clock;

QApplication& app() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

QString D(std::string_view anahtar) { return QString::fromStdString(ceviri::D(anahtar)); }

ap::AnaPencere* pencere() { return qobject_cast<ap::AnaPencere*>(km::ana_pencere(qApp)); }

// The window's texts that come from the language files: the menu titles, the sections, the
// status bar.
QStringList metinler(ap::AnaPencere* p) {
  QStringList s;
  for (QAction* m : p->menuBar()->actions()) s << m->text();
  for (int i = 0; i < p->gezinme->count(); ++i) s << p->gezinme->item(i)->text();
  s << p->statusBar()->currentMessage();
  return s;
}

// The same texts as the active language gives them.
QStringList beklenen_metinler() {
  QStringList s;
  for (const ap::Menu& m : ap::MENULER()) s << D(m.anahtar);
  for (const ap::Bolum& b : ap::BOLUMLER) s << D("bolum." + std::string(b.kod));
  s << D("ana.hazir");
  return s;
}

QStringList vakalar(ap::AnaPencere* p) {
  QStringList s;
  for (int i = 0; i < p->vaka_secimi->count(); ++i) s << p->vaka_secimi->itemText(i);
  return s;
}

class YenidenKurma : public ::testing::Test {
 protected:
  void SetUp() override {
    kestrova::test::urun_hazirla();
    ceviri::yukle("en");
    kestrova::gunluk::gunlugu_kur((_ev.yol() / "gunluk").string());
    _ayar = kestrova::sistem::ayarlar::VARSAYILAN;
    _ayar["vaka_koku"] = (_ev.yol() / "vakalar").string();
    _ayar["dil"] = "en";
    _baglam.reset(new km::Baglam{_ayar, (_ev.yol() / "ayarlar.json").string(), qApp, &_qt});
    km::pencere_kur(*_baglam);
    _ilk = pencere();
    ASSERT_NE(_ilk, nullptr);
    _ilk->setGeometry(130, 140, 1010, 690);
  }
  void TearDown() override {
    delete km::ana_pencere(qApp);
    km::ana_pencere_ata(qApp, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    _baglam.reset();
    bl::tema_secimi(app(), "sistem");
    QCoreApplication::processEvents();
    ceviri::yukle("en");
    kestrova::gunluk::gunlugu_kapat();
  }

  Ayarlar dosya() const { return kestrova::sistem::ayarlar::oku(_baglam->ayar_yolu); }
  // How many times Qt's base translation was installed since the test began: once for every
  // rebuild.
  int ceviri_satirlari() const {
    const fs::path p = _ev.yol() / "gunluk" / "uygulama.log";
    const std::string l = fs::exists(p) ? kestrova::test::dosya_oku(p) : std::string();
    int n = 0;
    for (auto i = l.find("qt translation "); i != std::string::npos;
         i = l.find("qt translation ", i + 1))
      ++n;
    return n;
  }
  // The settings as they are now, with `anahtar` set to `deger`.
  Ayarlar ile(const char* anahtar, const kestrova::cekirdek::json::Deger& deger) const {
    Ayarlar a = _ayar;
    a[anahtar] = deger;
    return a;
  }

  GeciciKlasor _ev;
  Ayarlar _ayar;
  QTranslator _qt;
  std::unique_ptr<km::Baglam> _baglam;
  QPointer<ap::AnaPencere> _ilk;
};

// Through the settings window: a theme change applied and saved while it is open, the language
// only after it has closed, and then a new window in that language with the old one's geometry.
TEST_F(YenidenKurma, DilAyarlarPenceresiKapanincaPencereyiYenidenKurar) {
  const QRect yer = _ilk->geometry();
  const QStringList ingilizce = metinler(_ilk);
  ASSERT_EQ(ingilizce, beklenen_metinler());
  QAction* ayarlar = nullptr;
  for (QAction* m : _ilk->menuBar()->actions())
    for (QAction* e : m->menu()->actions())
      if (e->text() == D("menu.ayarlar")) ayarlar = e;
  ASSERT_NE(ayarlar, nullptr);

  bool acikken_denendi = false;
  QTimer icinde;
  icinde.setInterval(1);
  QObject::connect(&icinde, &QTimer::timeout, [&] {
    auto* a = qobject_cast<AyarlarPenceresi*>(QApplication::activeModalWidget());
    if (a == nullptr || acikken_denendi) return;
    acikken_denendi = true;
    a->tema->setCurrentIndex(a->tema->findData("koyu"));
    QCoreApplication::processEvents();
    EXPECT_EQ(&ht::tema::etkin_belirtecler(), &ht::belirtecler::KOYU);
    EXPECT_EQ(dosya()["tema"], "koyu");
    a->dil->setCurrentIndex(a->dil->findData("tr"));
    EXPECT_EQ(dosya()["dil"], "en");
    EXPECT_FALSE(_baglam->yeniden_kurulacak);
    QTest::keyClick(a, Qt::Key_Escape);
  });
  icinde.start();
  ayarlar->trigger();
  icinde.stop();
  ASSERT_TRUE(acikken_denendi);

  // The old window's emission has returned and the window is still the current one: the
  // rebuild comes from the event loop.
  EXPECT_EQ(pencere(), _ilk.data());
  EXPECT_TRUE(_baglam->yeniden_kurulacak);
  EXPECT_EQ(_ayar["dil"], "tr");
  EXPECT_EQ(dosya()["dil"], "tr");
  EXPECT_EQ(dosya()["tema"], "koyu");
  EXPECT_EQ(ceviri_satirlari(), 0);

  ASSERT_TRUE(bekle([&] { return pencere() != _ilk.data(); }));
  ap::AnaPencere* yeni = pencere();
  EXPECT_TRUE(yeni->isVisible());
  EXPECT_EQ(yeni->geometry(), yer);
  EXPECT_EQ(ceviri::etkin_dil(), "tr");
  EXPECT_EQ(metinler(yeni), beklenen_metinler());
  EXPECT_NE(metinler(yeni), ingilizce);
  EXPECT_EQ(&yeni->_ayar, &_ayar);
  EXPECT_EQ(ceviri_satirlari(), 1);
  EXPECT_FALSE(_baglam->yeniden_kurulacak);
  // The old window went through deferred deletion, never through its close handling.
  ASSERT_TRUE(bekle([&] { return _ilk.isNull(); }));
  EXPECT_EQ(kestrova::test::dosya_oku(_ev.yol() / "gunluk" / "uygulama.log").find("cikis sebep="),
            std::string::npos);
  EXPECT_EQ(ceviri_satirlari(), 1);

  // The new window passes settings on as the first did; at quit its geometry is stored.
  emit yeni->ayarlar_degisti(ile("tema", "acik"));
  QCoreApplication::processEvents();
  EXPECT_EQ(&ht::tema::etkin_belirtecler(), &ht::belirtecler::ACIK);
  EXPECT_EQ(pencere(), yeni);
  km::cikarken(*_baglam);
  EXPECT_EQ(dosya()["pencere"], yeni->saveGeometry().toBase64().toStdString());
  EXPECT_EQ(dosya()["tema"], "acik");
}

// Changes that leave the language as it is: saved, applied, the case list read again from the
// new root, and no rebuild.
TEST_F(YenidenKurma, DilDisindakiDegisiklikPencereyiKorur) {
  const fs::path kok = _ev.yol() / "baska";
  kestrova::sistem::vakalar::olustur(kok, "Dava");
  ASSERT_FALSE(vakalar(_ilk).contains("Dava"));
  Ayarlar yeni = ile("tema", "koyu");
  yeni["vaka_koku"] = kok.string();
  yeni["kaydirma_ekran"] = 42;
  emit _ilk->ayarlar_degisti(yeni);
  EXPECT_FALSE(_baglam->yeniden_kurulacak);
  EXPECT_EQ(&ht::tema::etkin_belirtecler(), &ht::belirtecler::KOYU);
  EXPECT_TRUE(vakalar(_ilk).contains("Dava"));
  EXPECT_EQ(_ayar, yeni);
  EXPECT_EQ(dosya(), yeni);

  // The received keys replace their values; a key it lacks keeps the value it had.
  Ayarlar eksik = yeni;
  eksik.erase("kaydirma_ekran");
  eksik["kaydirma_dk"] = 7;
  emit _ilk->ayarlar_degisti(eksik);
  EXPECT_EQ(_ayar["kaydirma_ekran"], 42);
  EXPECT_EQ(dosya()["kaydirma_ekran"], 42);
  EXPECT_EQ(dosya()["kaydirma_dk"], 7);

  bekle([] { return false; }, 100);
  EXPECT_EQ(pencere(), _ilk.data());
  EXPECT_EQ(ceviri_satirlari(), 0);
  EXPECT_EQ(ceviri::etkin_dil(), "en");
}

// The stored setting texts are compared: "sistem" and the code it resolves to are a change,
// the same text is none. With nothing running, two changes before the event loop turns give
// one rebuild, in the language set last.
TEST_F(YenidenKurma, DilMetniKarsilastirilirVeIstekBirlesir) {
  emit _ilk->ayarlar_degisti(ile("dil", "en"));
  EXPECT_FALSE(_baglam->yeniden_kurulacak);
  const std::string sistem_kodu = km::_dil_kodu("sistem");
  const char* diger = sistem_kodu == "tr" ? "en" : "tr";

  emit _ilk->ayarlar_degisti(ile("dil", "sistem"));
  EXPECT_TRUE(_baglam->yeniden_kurulacak);
  emit _ilk->ayarlar_degisti(ile("dil", diger));
  EXPECT_EQ(dosya()["dil"], diger);
  ASSERT_TRUE(bekle([&] { return pencere() != _ilk.data(); }));
  ap::AnaPencere* ikinci = pencere();
  EXPECT_EQ(ceviri::etkin_dil(), diger);
  EXPECT_EQ(metinler(ikinci), beklenen_metinler());
  bekle([] { return false; }, 100);
  EXPECT_EQ(pencere(), ikinci);
  EXPECT_EQ(ceviri_satirlari(), 1);

  // Back to "sistem" on a system whose language is the one in force: still a rebuild.
  emit ikinci->ayarlar_degisti(ile("dil", "sistem"));
  ASSERT_TRUE(bekle([&] { return pencere() != ikinci; }));
  EXPECT_EQ(ceviri::etkin_dil(), sistem_kodu);
  EXPECT_EQ(ceviri_satirlari(), 2);
}

// A language change while a capture runs: saved at once, the window kept while the task runs
// (asked again on every retry), then rebuilt by the first retry after the task has reported
// back, once for all the changes that came meanwhile, in the language set last.
TEST_F(YenidenKurma, GorevSurerkenDilBekletilirVeBirKezUygulanir) {
  std::promise<void> birak;
  auto birakildi = birak.get_future().share();
  auto* gorev = new isci::Gorev(
      [birakildi](const isci::Bildir&, const isci::IptalSorgusu&) -> std::any {
        birakildi.wait();
        throw kestrova::sistem::yakalayici::YakalamaIptal();
      },
      _ilk.data());
  _ilk->_gorev = gorev;
  std::optional<Saat::time_point> bitis;
  QObject::connect(gorev, &isci::Gorev::hata, _ilk.data(), [this](const std::exception_ptr& h) {
    _ilk->_yakalama_hatasi(h);
  });
  QObject::connect(gorev, &isci::Gorev::hata, _ilk.data(),
                   [&bitis](const std::exception_ptr&) { bitis = Saat::now(); });
  _ilk->_mesgul(true);
  gorev->baslat();
  const QRect yer = _ilk->geometry();

  emit _ilk->ayarlar_degisti(ile("dil", "sistem"));
  EXPECT_EQ(dosya()["dil"], "sistem");
  ASSERT_TRUE(_baglam->yeniden_deneme);
  QTimer* zamanlayici = _baglam->yeniden_deneme.get();
  EXPECT_TRUE(zamanlayici->isActive());

  // Every run of the wait as it ended: when, and whether it rebuilt the window. This handler
  // runs after start-up's own.
  struct Deneme {
    Saat::time_point an;
    bool kuruldu;
  };
  std::vector<Deneme> denemeler;
  QObject baglanti;
  QObject::connect(zamanlayici, &QTimer::timeout, &baglanti, [&] {
    denemeler.push_back({Saat::now(), pencere() != _ilk.data()});
  });

  // Two refused runs: the next turn of the loop, then a retry a second later.
  ASSERT_TRUE(bekle([&] { return denemeler.size() >= 2; }));
  EXPECT_EQ(pencere(), _ilk.data());
  EXPECT_TRUE(_baglam->yeniden_kurulacak);
  EXPECT_TRUE(zamanlayici->isActive());
  EXPECT_EQ(zamanlayici->interval(), km::YENIDEN_DENEME_MS);
  // Further changes while it waits start nothing of their own; the last one counts.
  const int kalan = zamanlayici->remainingTime();
  emit _ilk->ayarlar_degisti(ile("dil", "en"));
  emit _ilk->ayarlar_degisti(ile("dil", "tr"));
  EXPECT_EQ(zamanlayici->interval(), km::YENIDEN_DENEME_MS);
  EXPECT_LE(zamanlayici->remainingTime(), kalan);
  EXPECT_EQ(dosya()["dil"], "tr");
  EXPECT_EQ(pencere(), _ilk.data());
  EXPECT_EQ(ceviri::etkin_dil(), "en");

  birak.set_value();
  ASSERT_TRUE(bekle([&] { return pencere() != _ilk.data(); }));
  ASSERT_TRUE(bitis);
  ASSERT_FALSE(denemeler.empty());
  std::size_t sonra = 0, kurulan = 0;
  for (const Deneme& d : denemeler) {
    if (d.an >= *bitis) ++sonra;
    if (d.kuruldu) ++kurulan;
    if (d.an < *bitis) {
      EXPECT_FALSE(d.kuruldu);
    }
  }
  EXPECT_EQ(sonra, 1u);
  EXPECT_EQ(kurulan, 1u);
  EXPECT_TRUE(denemeler.back().kuruldu);
  EXPECT_GE(denemeler.back().an, *bitis);
  EXPECT_FALSE(zamanlayici->isActive());
  EXPECT_FALSE(_baglam->yeniden_kurulacak);

  ap::AnaPencere* yeni = pencere();
  EXPECT_EQ(ceviri::etkin_dil(), "tr");
  EXPECT_EQ(metinler(yeni), beklenen_metinler());
  EXPECT_EQ(yeni->geometry(), yer);
  EXPECT_EQ(yeni->_gorev, nullptr);
  EXPECT_TRUE(bekle([&] { return _ilk.isNull(); }));
  EXPECT_EQ(ceviri_satirlari(), 1);
}

// A capture that ends while a language change waits: the rebuilt window shows its result card
// in the new language, with the typed address, the chosen case and the section in view.
TEST_F(YenidenKurma, YenidenKurulanPencereSonucuVeSecimleriKorur) {
  const auto bir = kestrova::sistem::vakalar::olustur(_ev.yol() / "vakalar", "Bir");
  const auto iki = kestrova::sistem::vakalar::olustur(_ev.yol() / "vakalar", "İki");
  _ilk->vakalari_tazele();
  _ilk->vaka_secimi->setCurrentIndex(_ilk->vaka_secimi->findData(ap::AnaPencere::_vaka_verisi(bir.yol)));
  _ilk->adres->setText("https://ornek.test/sayfa");
  _ilk->secenekler.at("video")->setChecked(true);
  _ilk->gezinme->setCurrentRow(0);

  isci::Cikti cikti;
  cikti.yakalama.klasor = bir.yol / "2025-03-14_09-26-53";
  cikti.yakalama.manifest_ozeti = std::string(64, 'a');
  cikti.yakalama.meta = kestrova::cekirdek::json::Deger::object();
  cikti.rapor = cikti.yakalama.klasor / "rapor.pdf";
  std::promise<void> birak;
  auto birakildi = birak.get_future().share();
  auto* gorev = new isci::Gorev(
      [birakildi, cikti](const isci::Bildir&, const isci::IptalSorgusu&) -> std::any {
        birakildi.wait();
        return cikti;
      },
      _ilk.data());
  _ilk->_gorev = gorev;
  QObject::connect(gorev, &isci::Gorev::bitti, _ilk.data(), [this](const std::any& sonuc) {
    _ilk->_yakalama_bitti(std::any_cast<const isci::Cikti&>(sonuc));
  });
  _ilk->_mesgul(true);
  gorev->baslat();
  emit _ilk->ayarlar_degisti(ile("dil", "tr"));
  birak.set_value();
  ASSERT_TRUE(bekle([&] { return pencere() != _ilk.data(); }));

  ap::AnaPencere* yeni = pencere();
  EXPECT_EQ(ceviri::etkin_dil(), "tr");
  EXPECT_FALSE(yeni->sonuc_karti->isHidden());
  EXPECT_EQ(yeni->sonuc_basligi->text(),
            QString::fromStdString(ceviri::D("yakala.bitti", {{"klasor", "2025-03-14_09-26-53"}, {"vaka", "Bir"}})));
  EXPECT_TRUE(yeni->sonuc_metni->text().startsWith(
      QString::fromStdString(ceviri::D("yakala.ozet", {{"ozet", std::string(64, 'a')}}))));
  EXPECT_FALSE(yeni->rapor_ac->isHidden());
  EXPECT_EQ(yeni->sonuc_klasoru, cikti.yakalama.klasor);
  EXPECT_EQ(yeni->sonuc_raporu, cikti.rapor);
  EXPECT_EQ(yeni->adres->text(), "https://ornek.test/sayfa");
  EXPECT_EQ(yeni->vaka_secimi->currentData().toString().toStdString(), bir.yol.string());
  EXPECT_TRUE(yeni->secenekler.at("video")->isChecked());
  EXPECT_TRUE(yeni->secenekler.at("rapor")->isChecked());
  EXPECT_EQ(yeni->gezinme->currentRow(), 0);
  EXPECT_NE(iki.yol, bir.yol);
}

// Qt's own texts (the buttons of its dialogs, the folder picker) follow the language: Debian's
// Qt translations are loaded for Turkish.
TEST_F(YenidenKurma, QtMetinleriTurkce) {
  emit _ilk->ayarlar_degisti(ile("dil", "tr"));
  ASSERT_TRUE(bekle([&] { return pencere() != _ilk.data(); }));
  EXPECT_FALSE(_qt.isEmpty());
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("İptal"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QString::fromUtf8("Arama konumu:"));
  const std::string l = kestrova::test::dosya_oku(_ev.yol() / "gunluk" / "uygulama.log");
  EXPECT_NE(l.find("qt translation tr: True"), std::string::npos) << l;
  // The folder chooser's dates and Qt's other locale texts follow the language too.
  const QDate aralik(2026, 12, 16);
  EXPECT_EQ(QLocale().language(), QLocale::Turkish);
  EXPECT_EQ(QLocale().toString(aralik, QStringLiteral("d MMM")), QString::fromUtf8("16 Ara"));

  // The folder chooser of the Verify page as a user meets it: every column in Turkish, the
  // type of a folder and its date included (not the system locale's "Folder" and "16 Dec").
  const auto vaka = kestrova::sistem::vakalar::olustur(_ev.yol() / "vakalar", "Dava");
  const QDateTime degisme = QFileInfo(QString::fromStdString(vaka.yol.string())).lastModified();
  QStringList basliklar, satir;
  bool goruldu = false;
  QTimer secici;
  secici.setInterval(20);
  QObject::connect(&secici, &QTimer::timeout, [&] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (d == nullptr) return;
    auto* agac = d->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(agac, nullptr);
    const QAbstractItemModel* m = agac->model();
    if (m->rowCount(agac->rootIndex()) == 0) return;  // the folder is still being read
    for (int c = 0; c < m->columnCount(agac->rootIndex()); ++c) {
      basliklar << m->headerData(c, Qt::Horizontal).toString();
      satir << m->index(0, c, agac->rootIndex()).data().toString();
    }
    goruldu = true;
    d->reject();
  });
  secici.start();
  QTest::mouseClick(pencere()->dogrula, Qt::LeftButton);
  secici.stop();
  ASSERT_TRUE(goruldu);
  EXPECT_EQ(basliklar, (QStringList{"Ad", "Boyut", QString::fromUtf8("Tür"),
                                    QString::fromUtf8("Değiştirilme Tarihi")}));
  ASSERT_EQ(satir.size(), 4);
  EXPECT_EQ(satir[0], "Dava");
  EXPECT_EQ(satir[2], QString::fromUtf8("Klasör"));
  EXPECT_EQ(satir[3], QLocale(QLocale::Turkish).toString(degisme, QLocale::ShortFormat));
  EXPECT_FALSE(satir[3].contains(QLocale(QLocale::English).monthName(degisme.date().month(), QLocale::ShortFormat)))
      << satir[3].toStdString();

  emit pencere()->ayarlar_degisti(ile("dil", "en"));
  ASSERT_TRUE(bekle([&] { return ceviri::etkin_dil() == "en"; }));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), "Cancel");
  EXPECT_EQ(QLocale().toString(aralik, QStringLiteral("d MMM")), "16 Dec");
}

// A modal dialog of any window holds the rebuild back as a task does; a retry started then and
// a direct rebuild meanwhile leave no second rebuild behind.
TEST_F(YenidenKurma, AcikModalPencereBekletirDogrudanKurmaBekleyeniSiler) {
  QPointer<QDialog> kutu = new QDialog(_ilk.data());
  kutu->setModal(true);
  kutu->show();
  ASSERT_EQ(QApplication::activeModalWidget(), kutu.data());
  emit _ilk->ayarlar_degisti(ile("dil", "tr"));
  ASSERT_TRUE(bekle([&] { return _baglam->yeniden_deneme->interval() == km::YENIDEN_DENEME_MS; }));
  EXPECT_TRUE(_baglam->yeniden_kurulacak);
  EXPECT_EQ(pencere(), _ilk.data());
  kutu->hide();
  ASSERT_EQ(QApplication::activeModalWidget(), nullptr);
  km::dili_uygula(*_baglam);
  EXPECT_NE(pencere(), _ilk.data());
  EXPECT_FALSE(_baglam->yeniden_kurulacak);
  EXPECT_FALSE(_baglam->yeniden_deneme->isActive());
  ap::AnaPencere* yeni = pencere();
  // The old window goes at the next turn of the loop, with the dialog it owned.
  ASSERT_TRUE(bekle([&] { return _ilk.isNull(); }));
  EXPECT_TRUE(kutu.isNull());
  EXPECT_EQ(pencere(), yeni);
  EXPECT_EQ(ceviri_satirlari(), 1);
}

// A window the user has closed is not brought back by a language change; the setting is
// saved and takes effect at the next start.
TEST_F(YenidenKurma, KapatilmisPencereYenidenKurulmaz) {
  ASSERT_TRUE(_ilk->close());
  emit _ilk->ayarlar_degisti(ile("dil", "tr"));
  bekle([&] { return !_baglam->yeniden_kurulacak; });
  EXPECT_FALSE(_baglam->yeniden_kurulacak);
  EXPECT_EQ(pencere(), _ilk.data());
  EXPECT_FALSE(_ilk->isVisible());
  EXPECT_EQ(dosya()["dil"], "tr");
  EXPECT_EQ(ceviri::etkin_dil(), "en");
  EXPECT_EQ(ceviri_satirlari(), 0);
}

// Settings that cannot be saved: the user is told over the main window, one ERROR line names
// the error's type and no path, and the change still takes effect; the next change that can be
// saved writes them all.
TEST_F(YenidenKurma, KaydedilemeyenAyarSoylenirVeYineUygulanir) {
  const fs::path gecici = _ev.yol() / "ayarlar.tmp";
  fs::create_directory(gecici);  // the file is written beside itself first: that cannot be made
  QWidget* ust = nullptr;
  EXPECT_EQ(kutu_metni_ile([&] { emit _ilk->ayarlar_degisti(ile("tema", "koyu")); }, &ust),
            D("ayarlar.kaydedilemedi"));
  EXPECT_EQ(ust, _ilk.data());
  EXPECT_EQ(&ht::tema::etkin_belirtecler(), &ht::belirtecler::KOYU);
  EXPECT_EQ(_baglam->ayar["tema"], "koyu");
  EXPECT_EQ(pencere(), _ilk.data());
  EXPECT_FALSE(fs::exists(_baglam->ayar_yolu));
  const std::string l = kestrova::test::dosya_oku(_ev.yol() / "gunluk" / "uygulama.log");
  EXPECT_NE(l.find("ERROR kestrova.main: settings could not be saved: "), std::string::npos) << l;
  EXPECT_EQ(l.find(_ev.yol().string()), std::string::npos) << l;

  EXPECT_EQ(_ilk->statusBar()->currentMessage(), D("ayarlar.kaydedilemedi"));

  // Later failures of the session (a spin box changed step by step) warn no more: the status
  // bar keeps saying it, and each is logged.
  _ilk->statusBar()->clearMessage();
  for (int dk : {3, 4, 5}) {
    EXPECT_TRUE(kutu_metni_ile([&] { emit _ilk->ayarlar_degisti(ile("kaydirma_dk", dk)); }).isEmpty());
    EXPECT_EQ(_ilk->statusBar()->currentMessage(), D("ayarlar.kaydedilemedi"));
    EXPECT_EQ(_baglam->ayar["kaydirma_dk"], dk);
  }
  const std::string l2 = kestrova::test::dosya_oku(_ev.yol() / "gunluk" / "uygulama.log");
  std::size_t n = 0;
  for (auto i = l2.find("settings could not be saved"); i != std::string::npos;
       i = l2.find("settings could not be saved", i + 1))
    ++n;
  EXPECT_EQ(n, 4u);

  fs::remove(gecici);
  EXPECT_TRUE(kutu_metni_ile([&] { emit _ilk->ayarlar_degisti(ile("kaydirma_dk", 9)); }).isEmpty());
  EXPECT_EQ(dosya()["tema"], "koyu");
  EXPECT_EQ(dosya()["kaydirma_dk"], 9);
}

}  // namespace

KESTROVA_QT_TEST_ANA()
