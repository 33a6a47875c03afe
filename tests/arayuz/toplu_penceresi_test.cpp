// The batch capture window over a stand-in engine: the count and the start rule, the import
// with its cap, the run with its rows and summary, stopping, closing while a batch runs, and a
// failure of the batch task itself.
#include "kestrova/arayuz/toplu_penceresi.hpp"

#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/tarayici.hpp"
#include "kestrova/sistem/yakalayici.hpp"

#include "arayuz/masaustu.hpp"
#include "arayuz/odak.hpp"
#include "arayuz/qt_ortam.hpp"
#include "arayuz/sahte_motor.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

QT_BEGIN_NAMESPACE
// Failure messages show texts as text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

namespace fs = std::filesystem;
namespace bl = kestrova::arayuz::bilesenler;
namespace ceviri = kestrova::ceviri;
namespace tp = kestrova::arayuz::toplu_penceresi;
namespace yk = kestrova::sistem::yakalayici;
using kestrova::test::GeciciKlasor;
using kestrova::test::SahteMotor;
using kestrova::test::kutu_metni_ile;

QString D(std::string_view anahtar, std::initializer_list<ceviri::Alan> alanlar = {}) {
  return QString::fromStdString(ceviri::D(anahtar, alanlar));
}

// The summary line of a batch that ended.
QString ozet(int tamam, int basarisiz, int toplam) {
  return QString::fromStdString(ceviri::D_sayi(
      "toplu.ozet", toplam, {{"tamam", tamam}, {"basarisiz", basarisiz}, {"toplam", toplam}}));
}

QStringList satirlar(const QListWidget* l) {
  QStringList m;
  for (int i = 0; i < l->count(); ++i) m << l->item(i)->text();
  return m;
}

QString satir(int no, const std::string& adres, const QString& durum) {
  return D("toplu.satir", {{"no", no}, {"adres", adres}, {"durum", durum.toStdString()}});
}

// The final state of a captured row: it names the capture folder it keeps as its data, an
// existing folder of the case. An empty text when the row keeps none.
QString tamam(const tp::TopluPenceresi& p, int sira) {
  const QVariant klasor = p.sonuclar->item(sira)->data(Qt::UserRole);
  if (!klasor.isValid() || !fs::is_directory(klasor.toString().toStdString())) return QString();
  return D("toplu.durum.tamam",
           {{"klasor", fs::path(klasor.toString().toStdString()).filename().string()}});
}

// The same for a row captured without a time stamp.
QString damgasiz(const tp::TopluPenceresi& p, int sira) {
  const QVariant klasor = p.sonuclar->item(sira)->data(Qt::UserRole);
  if (!klasor.isValid() || !fs::is_directory(klasor.toString().toStdString())) return QString();
  return D("toplu.durum.damgasiz",
           {{"klasor", fs::path(klasor.toString().toStdString()).filename().string()}});
}

class Toplu : public ::testing::Test {
 protected:
  void SetUp() override {
    kestrova::test::urun_hazirla();
    ceviri::yukle("en");
    kestrova::gunluk::gunlugu_kur((_ev / "gunluk").string());
    fs::create_directories(vaka());
  }
  void TearDown() override { kestrova::gunluk::gunlugu_kapat(); }

  fs::path vaka() const { return _ev.yol() / "vakalar" / "Dava {1}"; }
  std::string gunluk() const { return kestrova::test::dosya_oku(_ev / "gunluk" / "uygulama.log"); }
  // A window over the stand-in engine, without the automatic report, every capture stamped.
  std::unique_ptr<tp::TopluPenceresi> pencere(bool rapor = false) {
    auto p = std::make_unique<tp::TopluPenceresi>(vaka(), rapor);
    p->_gorev_ayari = motor.damgali_ayar();
    return p;
  }
  // Starts the batch and waits for its end.
  static void calistir(tp::TopluPenceresi& p) {
    ASSERT_TRUE(p.baslat->isEnabled());
    QTest::mouseClick(p.baslat, Qt::LeftButton);
    ASSERT_NE(p._gorev, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p._gorev == nullptr; }, 60000));
  }
  std::vector<fs::path> yakalama_klasorleri() const {
    std::vector<fs::path> k;
    for (const auto& g : fs::directory_iterator(vaka())) k.push_back(g.path());
    return k;
  }

  GeciciKlasor _ev;
  SahteMotor motor;
};

TEST_F(Toplu, NewWindow) {
  auto p = pencere();
  EXPECT_EQ(p->windowTitle(), D("toplu.baslik", {{"urun", "Tessavane"}}));
  EXPECT_GE(p->minimumWidth(), 640);
  EXPECT_GE(p->minimumHeight(), 520);
  EXPECT_TRUE(p->girdi->toPlainText().isEmpty());
  EXPECT_EQ(p->girdi->placeholderText(), QString::fromUtf8("https://\u2026\nhttps://\u2026"));
  EXPECT_EQ(p->sayim->text(), "0 addresses · 0 invalid lines · 0 repeated addresses");
  EXPECT_FALSE(p->baslat->isEnabled());
  EXPECT_TRUE(p->baslat->isDefault());
  EXPECT_FALSE(p->durdur->isEnabled());
  EXPECT_TRUE(p->dosyadan->isEnabled());
  EXPECT_TRUE(p->sonuclar->isHidden());
  EXPECT_TRUE(p->ozet->isHidden());
  ASSERT_NE(p->f1, nullptr);
  EXPECT_EQ(p->f1->parent(), p.get());
  EXPECT_EQ(p->f1->key(), QKeySequence(QKeySequence::HelpContents));
  // The case folder's own name, braces and all, in the description.
  const auto etiketler = p->findChildren<QLabel*>();
  const QString aciklama = D("toplu.aciklama", {{"vaka", "Dava {1}"}});
  EXPECT_TRUE(std::any_of(etiketler.begin(), etiketler.end(),
                          [&](QLabel* e) { return e->text() == aciklama; }));
}

// Enter presses the button that has the focus (Start among them); in the editor it begins a
// new line.
TEST_F(Toplu, EnterPressesTheFocusedButton) {
  const auto kapat_dugmesi = [](tp::TopluPenceresi& p) {
    for (QPushButton* d : p.findChildren<QPushButton*>())
      if (d->text() == D("genel.kapat")) return d;
    return static_cast<QPushButton*>(nullptr);
  };
  {
    auto p = pencere();
    p->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get()));
    p->girdi->setPlainText("https://a.test/");
    // In the editor, a new line.
    p->girdi->setFocus();
    QTest::keyClick(p->girdi, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(p->girdi, Qt::Key_Return);
    EXPECT_EQ(p->girdi->toPlainText(), "https://a.test/\n");
    EXPECT_EQ(p->_gorev, nullptr);
    // On the Close button: the window closes, nothing starts.
    QPushButton* kapat = kapat_dugmesi(*p);
    ASSERT_NE(kapat, nullptr);
    kapat->setFocus();
    QTest::keyClick(kapat, Qt::Key_Return);
    EXPECT_EQ(p->_gorev, nullptr);
    EXPECT_TRUE(p->sonuclar->isHidden());
    EXPECT_FALSE(p->isVisible());
    EXPECT_EQ(p->result(), QDialog::Rejected);
  }
  auto p = pencere();
  p->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get()));
  p->girdi->setPlainText("https://a.test/");
  p->baslat->setFocus(Qt::TabFocusReason);
  QTest::keyClick(p->baslat, Qt::Key_Return);
  ASSERT_NE(p->_gorev, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return p->_gorev == nullptr; }, 60000));
  EXPECT_EQ(yakalama_klasorleri().size(), 1u);
}

// Every button and labelled field of the window has an access key of its own in both
// languages (Start, Stop, Close and Open case folder among them), and Tab in the address editor
// moves on to the next control instead of typing a tab.
TEST_F(Toplu, AccessKeysWithoutCollisionsAndTabLeavesTheEditor) {
  for (const char* dil : {"en", "tr"}) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    auto p = pencere();
    std::map<QString, QStringList> tuslar;
    for (QAbstractButton* d : p->findChildren<QAbstractButton*>()) {
      const QString tus = QKeySequence::mnemonic(d->text()).toString().toLower();
      EXPECT_FALSE(tus.isEmpty()) << d->text().toStdString();
      tuslar[tus] << d->text();
    }
    for (QLabel* e : p->findChildren<QLabel*>()) {
      if (e->buddy() == nullptr) continue;
      const QString tus = QKeySequence::mnemonic(e->text()).toString().toLower();
      EXPECT_FALSE(tus.isEmpty()) << e->text().toStdString();
      tuslar[tus] << e->text();
    }
    for (const auto& [tus, metinler] : tuslar) {
      EXPECT_EQ(metinler.size(), 1) << tus.toStdString() << ": " << metinler.join(" | ").toStdString();
    }
    for (const char* anahtar : {"toplu.baslat", "toplu.durdur", "genel.kapat", "toplu.klasor"}) {
      EXPECT_FALSE(QKeySequence::mnemonic(D(anahtar)).isEmpty()) << anahtar;
    }
    p->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get()));
    QApplication::setActiveWindow(p.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.get()));
    p->girdi->setFocus(Qt::TabFocusReason);
    p->girdi->setPlainText("https://a.test/");
    QTest::keyClick(p->girdi, Qt::Key_Tab);
    EXPECT_EQ(p->girdi->toPlainText(), "https://a.test/");
    EXPECT_FALSE(p->girdi->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(p->girdi->hasFocus());
    EXPECT_EQ(p->girdi->toPlainText(), "https://a.test/");
  }
  ceviri::yukle("en");
}

// While a batch runs the window stays above the browser windows that open for its addresses,
// and goes back among the other windows once it has ended.
TEST_F(Toplu, TheWindowStaysAboveWhileABatchRuns) {
  SahteMotor m;
  m.davranis("https://a.test/", SahteMotor::Davranis::iptale_kadar_tut);
  auto p = pencere();
  p->_gorev_ayari = m.damgali_ayar();
  p->girdi->setPlainText("https://a.test/");
  p->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get()));
  const QRect yer = p->geometry();
  EXPECT_FALSE(p->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  QTest::mouseClick(p->baslat, Qt::LeftButton);
  EXPECT_TRUE(p->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(p->isVisible());
  EXPECT_EQ(p->geometry(), yer);
  QTest::mouseClick(p->durdur, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return p->_gorev == nullptr; }, 60000));
  EXPECT_FALSE(p->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(p->isVisible());
  EXPECT_EQ(p->geometry(), yer);
}

// The batch as a user runs it: the window opened modally over the main window, Start pressed.
// The window stays open through the run and after it, keeps its own native window (and the
// main window keeps its one), stays above the browser only while the batch runs, and every
// finished row names its own capture folder.
TEST_F(Toplu, ABatchRunFromTheModalWindowKeepsTheWindowOpenToItsEnd) {
  QWidget ana;
  ana.resize(800, 600);
  ana.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ana));
  const WId ana_kimligi = ana.winId();
  auto p = std::make_unique<tp::TopluPenceresi>(vaka(), false, &ana);
  p->_gorev_ayari = motor.damgali_ayar();
  p->girdi->setPlainText("https://a.test/\nhttps://b.test/\n");
  QSignalSpy kapandi(p.get(), &QDialog::finished);

  struct Gorulen {
    bool acildi = false, surerken_ustte = false, surerken_acik = false, bitti = false;
    bool sonda_acik = false, sonda_ustte = true;
    WId once = 0, surerken = 0, sonda = 0, ana_sonda = 0;
    QStringList satirlar;
  } g;
  // Start is pressed once the modal run has begun; the end is looked at from the same run, and
  // only then is the window closed. A modal run that ended on its own returns before that.
  QTimer::singleShot(0, p.get(), [&] {
    g.acildi = p->isVisible() && p->isModal();
    g.once = p->winId();
    QTest::mouseClick(p->baslat, Qt::LeftButton);
    g.surerken_ustte = p->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
    g.surerken_acik = p->isVisible() && p->_gorev != nullptr;
    g.surerken = p->winId();
  });
  QTimer gozcu;
  gozcu.setInterval(10);
  QObject::connect(&gozcu, &QTimer::timeout, p.get(), [&] {
    if (!g.acildi || g.bitti || p->_gorev != nullptr) return;
    g.bitti = true;
    g.sonda_acik = p->isVisible();
    g.sonda_ustte = p->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
    g.sonda = p->winId();
    g.ana_sonda = ana.winId();
    g.satirlar = satirlar(p->sonuclar);
    p->reject();
  });
  gozcu.start();
  EXPECT_EQ(p->exec(), QDialog::Rejected);
  gozcu.stop();

  EXPECT_TRUE(g.acildi);
  EXPECT_TRUE(g.surerken_ustte);
  EXPECT_TRUE(g.surerken_acik);
  ASSERT_TRUE(g.bitti) << "the modal run ended while the batch still ran";
  EXPECT_EQ(kapandi.count(), 1);
  EXPECT_TRUE(g.sonda_acik);
  EXPECT_FALSE(g.sonda_ustte);
  EXPECT_EQ(g.surerken, g.once);
  EXPECT_EQ(g.sonda, g.once);
  EXPECT_EQ(g.ana_sonda, ana_kimligi);
  EXPECT_EQ(g.satirlar, (QStringList{satir(1, "https://a.test/", tamam(*p, 0)),
                                     satir(2, "https://b.test/", tamam(*p, 1))}));
  EXPECT_FALSE(tamam(*p, 0).isEmpty());
  EXPECT_FALSE(tamam(*p, 1).isEmpty());
  EXPECT_NE(tamam(*p, 0), tamam(*p, 1));
  EXPECT_EQ(yakalama_klasorleri().size(), 2u);
  EXPECT_EQ(p->ozet->text(), ozet(2, 0, 2));
}

TEST_F(Toplu, CountAndStartRule) {
  auto p = pencere();
  QTest::keyClicks(p->girdi, "https://a.test/");
  EXPECT_TRUE(p->baslat->isEnabled());
  p->girdi->clear();
  EXPECT_FALSE(p->baslat->isEnabled());

  // Seven invalid lines: the count says seven, the first five are named after one
  // explanation of what an address must be.
  QStringList metin;
  for (int i = 0; i < 7; ++i) metin << QStringLiteral("gecersiz %1").arg(i);
  p->girdi->setPlainText(metin.join('\n'));
  EXPECT_EQ(p->sayim->text(), QStringList({"0 addresses · 7 invalid lines · 0 repeated addresses",
                                           "Lines not taken: 1, 2, 3, 4, 5 and 2 more.",
                                           D("toplu.gecersiz_aciklama")})
                                  .join('\n'));
  EXPECT_FALSE(p->baslat->isEnabled());

  // Past the limit, with a repeat.
  QStringList cok;
  for (std::size_t i = 0; i < kestrova::cekirdek::toplu::EN_COK + 3; ++i)
    cok << QStringLiteral("https://a.test/%1").arg(i);
  cok << QStringLiteral("https://a.test/0");
  p->girdi->setPlainText(cok.join('\n'));
  EXPECT_EQ(p->sayim->text(),
            "1000 addresses · 0 invalid lines · 1 repeated address\n" +
                D("toplu.fazla", {{"en_cok", 1000}, {"fazla", 3}}));
  EXPECT_TRUE(p->baslat->isEnabled());
}

// Every count in its language's form: one and more in English, one form in Turkish; the
// explanation of an invalid line stands once whatever their number.
TEST_F(Toplu, CountsInTheFormsOfEachLanguage) {
  struct Durum {
    const char* dil;
    const char* girdi;
    QStringList sayim;
  };
  const std::vector<Durum> durumlar = {
      {"en", "https://a.test/\nx\nhttps://a.test/",
       {"1 address · 1 invalid line · 1 repeated address", "Line not taken: 2."}},
      {"en", "https://a.test/\nhttps://b.test/\nx\ny\nhttps://b.test/\nhttps://a.test/",
       {"2 addresses · 2 invalid lines · 2 repeated addresses", "Lines not taken: 3, 4."}},
      {"en", "a\nb\nc\nd\ne\nf",
       {"0 addresses · 6 invalid lines · 0 repeated addresses",
        "Lines not taken: 1, 2, 3, 4, 5 and 1 more."}},
      {"tr", "https://a.test/\nx\nhttps://a.test/",
       {"1 adres · 1 geçersiz satır · 1 yinelenen adres", "Alınmayan satır: 2."}},
      {"tr", "a\nb\nc\nd\ne\nf\nhttps://a.test/\nhttps://b.test/",
       {"2 adres · 6 geçersiz satır · 0 yinelenen adres",
        "Alınmayan satırlar: 1, 2, 3, 4, 5 ve 1 satır daha."}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(std::string(d.dil) + ": " + d.girdi);
    ceviri::yukle(d.dil);
    auto p = pencere();
    p->girdi->setPlainText(QString::fromUtf8(d.girdi));
    EXPECT_EQ(p->sayim->text(), (QStringList(d.sayim) << D("toplu.gecersiz_aciklama")).join('\n'));
    EXPECT_EQ(p->sayim->text().count(D("toplu.gecersiz_aciklama")), 1);
  }
  ceviri::yukle("en");
}

TEST_F(Toplu, ImportedFileText) {
  struct Durum {
    const char* ad;
    std::string bayt;
    const char* metin;
  };
  const std::vector<Durum> durumlar = {
      {"byte order mark dropped at the start only", "\xEF\xBB\xBFhttps://a/\n\xEF\xBB\xBFx",
       "https://a/\n\uFEFFx"},
      {"CR LF and lone CR become LF", "a\r\nb\rc\n\rd", "a\nb\nc\n\nd"},
      {"empty file", "", ""},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    EXPECT_EQ(tp::dosya_metni(d.bayt), QString::fromUtf8(d.metin));
  }
  // Not text in UTF-8: another encoding (windows-1254 "ş" and "ı"), a cut sequence, a
  // surrogate, a NUL byte (a binary file), a byte order mark of UTF-16.
  for (const std::string& bayt :
       {std::string("https://a\xFEi\xFD.test/"), std::string("a\xE2\x82"),
        std::string("a\xED\xA0\x80"), std::string("https://a.test/\0x", 17),
        std::string("\xFF\xFEh\0t\0", 6)}) {
    SCOPED_TRACE(bayt);
    EXPECT_EQ(tp::dosya_metni(bayt), std::nullopt);
  }
}

// A file in another encoding or a binary file is refused with a text that names the reason,
// and the input stays as it was.
TEST_F(Toplu, FilesThatAreNotUtf8TextAreRefusedWithTheirReason) {
  auto p = pencere();
  p->show();
  p->girdi->setPlainText("https://eski.test/");
  const fs::path kodlama = _ev / "1254.txt";
  const fs::path ikili = _ev / "ikili.bin";
  kestrova::test::dosya_yaz(kodlama, "https://ba\xFE.test/\nhttps://c.test/\n");
  kestrova::test::dosya_yaz(ikili, std::string("https://a.test/\n\0\x01\x02", 19));
  EXPECT_EQ(kutu_metni_ile([&] { p->_dosyadan_oku(QString::fromStdString(kodlama.string())); }),
            D("toplu.dosya_kodlama"));
  EXPECT_EQ(kutu_metni_ile([&] { p->_dosyadan_oku(QString::fromStdString(ikili.string())); }),
            D("toplu.dosya_ikili"));
  // Text saved in UTF-16 or UTF-32 (by python3's codecs, with and without a byte order mark)
  // is text in another encoding, not binary data.
  for (const char* kodlayici : {"utf-16", "utf-16-le", "utf-16-be", "utf-32"}) {
    SCOPED_TRACE(kodlayici);
    const fs::path f = _ev / (std::string(kodlayici) + ".txt");
    const auto s = kestrova::test::calistir(
        {"/usr/bin/python3", "-c",
         "import sys; open(sys.argv[1], 'wb').write('https://a.test/\\nhttps://ş.test/\\n'.encode(sys.argv[2]))",
         f.string(), kodlayici});
    ASSERT_EQ(s.cikis_kodu, 0) << s.hata;
    EXPECT_EQ(kutu_metni_ile([&] { p->_dosyadan_oku(QString::fromStdString(f.string())); }),
              D("toplu.dosya_kodlama"));
  }
  EXPECT_EQ(p->girdi->toPlainText(), "https://eski.test/");
  EXPECT_EQ(p->_liste.adresler, std::vector<std::string>{"https://eski.test/"});
  EXPECT_EQ(gunluk().find(_ev.yol().string()), std::string::npos);
}

TEST_F(Toplu, ImportReplacesTheTextAndRefusesBidirectionalControls) {
  auto p = pencere();
  p->girdi->setPlainText("https://eski.test/");
  const fs::path dosya = _ev / "liste.txt";
  kestrova::test::dosya_yaz(dosya, "\xEF\xBB\xBFhttps://a.test/\r\n# yorum\r\n"
                                   "https://b.test/\u202Egpj.exe\r\nhttps://c.test/\r\n");
  QString istenen_klasor;
  p->_dosya_secici = [&](const QString&, const QString& klasor, const QString&) {
    istenen_klasor = klasor;
    return QString::fromStdString(dosya.string());
  };
  QTest::mouseClick(p->dosyadan, Qt::LeftButton);
  EXPECT_EQ(istenen_klasor.toStdString(), vaka().string());
  EXPECT_EQ(p->_liste.adresler, (std::vector<std::string>{"https://a.test/", "https://c.test/"}));
  ASSERT_EQ(p->_liste.gecersiz.size(), 1u);
  EXPECT_EQ(p->_liste.gecersiz[0].first, 3u);
  EXPECT_EQ(p->sayim->text(), "2 addresses · 1 invalid line · 0 repeated addresses\n"
                              "Line not taken: 3.\n" + D("toplu.gecersiz_aciklama"));

  // A cancelled picker changes nothing.
  const QString once = p->girdi->toPlainText();
  p->_dosya_secici = [](const QString&, const QString&, const QString&) { return QString(); };
  QTest::mouseClick(p->dosyadan, Qt::LeftButton);
  EXPECT_EQ(p->girdi->toPlainText(), once);
}

// The import's chooser is the program's own, as the other choosers are: its dates follow the
// language in force, not the system's locale, and the file chosen in it is read.
TEST_F(Toplu, TheImportChooserSpeaksTheProgramsLanguage) {
  const QLocale onceki;
  QLocale::setDefault(QLocale(QLocale::Turkish));
  struct Geri {
    QLocale l;
    ~Geri() { QLocale::setDefault(l); }
  } geri{onceki};
  const fs::path dosya = vaka() / "liste.txt";
  kestrova::test::dosya_yaz(dosya, "https://a.test/\n");
  const QDateTime degisme = QFileInfo(QString::fromStdString(dosya.string())).lastModified();
  auto p = pencere();
  p->show();
  QString tarih;
  bool kendi = false;
  QTimer secici;
  secici.setInterval(20);
  QObject::connect(&secici, &QTimer::timeout, [&] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (d == nullptr) return;
    auto* agac = d->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (agac == nullptr) return;
    const QAbstractItemModel* m = agac->model();
    for (int r = 0; r < m->rowCount(agac->rootIndex()); ++r) {
      if (m->index(r, 0, agac->rootIndex()).data().toString() != "liste.txt") continue;
      tarih = m->index(r, 3, agac->rootIndex()).data().toString();
      kendi = d->testOption(QFileDialog::DontUseNativeDialog);
      // Chosen as a user does: its name typed into the name field, then Open.
      auto* ad = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (ad == nullptr) return;
      ad->setText(QStringLiteral("liste.txt"));
      QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
      return;
    }
  });
  secici.start();
  QTest::mouseClick(p->dosyadan, Qt::LeftButton);
  secici.stop();
  EXPECT_TRUE(kendi);
  EXPECT_EQ(tarih, QLocale(QLocale::Turkish).toString(degisme, QLocale::ShortFormat));
  EXPECT_EQ(p->_liste.adresler, std::vector<std::string>{"https://a.test/"});
}

// A case name that carries its own direction controls keeps them inside it: the description
// around it reads as written.
TEST_F(Toplu, ACaseNameWithARightToLeftOverrideTurnsNothingOfTheDescription) {
  const fs::path ad = _ev.yol() / "vakalar" / "Dava \u202E1202";
  fs::create_directories(ad);
  tp::TopluPenceresi p(ad, false);
  const auto etiketler = p.findChildren<QLabel*>();
  const QString aciklama =
      D("toplu.aciklama", {{"vaka", "\u2068Dava \u202E1202\u2069"}});
  EXPECT_TRUE(std::any_of(etiketler.begin(), etiketler.end(),
                          [&](QLabel* e) { return e->text() == aciklama; }));
}

TEST_F(Toplu, FilesPastTheCapOrUnreadableAreRefusedAndTheWindowStaysResponsive) {
  auto p = pencere();
  p->show();
  p->girdi->setPlainText("https://eski.test/");
  const fs::path tam = _ev / "tam.txt";
  const fs::path fazla = _ev / "fazla.txt";
  const fs::path dev = _ev / "dev.txt";
  const fs::path fifo = _ev / "boru";
  kestrova::test::dosya_yaz(tam, "https://a.test/\n" + std::string(tp::DOSYA_SINIRI - 16, '#'));
  kestrova::test::dosya_yaz(fazla, "https://a.test/\n" + std::string(tp::DOSYA_SINIRI - 15, '#'));
  kestrova::test::seyrek_dosya(dev, std::uintmax_t(8) << 30);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  // The file at the cap is taken.
  EXPECT_TRUE(kutu_metni_ile([&] { p->_dosyadan_oku(QString::fromStdString(tam.string())); })
                  .isEmpty());
  EXPECT_EQ(p->_liste.adresler, std::vector<std::string>{"https://a.test/"});
  p->girdi->setPlainText("https://eski.test/");

  // One byte past the cap: refused with its message.
  EXPECT_EQ(kutu_metni_ile([&] { p->_dosyadan_oku(QString::fromStdString(fazla.string())); }),
            D("toplu.dosya_buyuk", {{"sinir", 1}}));

  // The longest pause of the event loop while the window refuses the huge file, against the
  // time this test needs to read only the first 128 MiB of it.
  QElapsedTimer saat;
  qint64 son = 0, en_uzun = 0;
  QTimer nabiz;
  nabiz.setInterval(0);
  QObject::connect(&nabiz, &QTimer::timeout, [&] {
    const qint64 simdi = saat.nsecsElapsed();
    en_uzun = std::max(en_uzun, simdi - son);
    son = simdi;
  });
  kestrova::test::tepe_bellek_sifirla();
  const std::size_t bellek_once = kestrova::test::tepe_bellek();
  saat.start();
  nabiz.start();
  const QString dev_metni =
      kutu_metni_ile([&] { p->_dosyadan_oku(QString::fromStdString(dev.string())); });
  nabiz.stop();
  const std::size_t bellek = kestrova::test::tepe_bellek() - bellek_once;
  EXPECT_EQ(dev_metni, D("toplu.dosya_buyuk", {{"sinir", 1}}));

  QElapsedTimer okuma;
  okuma.start();
  {
    std::ifstream girdi(dev, std::ios::binary);
    std::vector<char> tampon(1 << 20);
    for (int i = 0; i < 128 && girdi.read(tampon.data(), tampon.size()); ++i) {
    }
  }
  const qint64 okuma_ns = okuma.nsecsElapsed();
  EXPECT_LT(en_uzun, okuma_ns) << "longest event-loop gap " << en_uzun / 1000000 << " ms, reading "
                               << "128 MiB took " << okuma_ns / 1000000 << " ms";
  EXPECT_LT(bellek, std::size_t(32) << 20);

  // A FIFO nobody writes to, a folder and a missing file: refused at once, each with the
  // message of its reason.
  EXPECT_EQ(kutu_metni_ile([&] { p->_dosyadan_oku(QString::fromStdString(fifo.string())); }),
            D("toplu.dosya_duzenli_degil"));
  EXPECT_EQ(kutu_metni_ile([&] { p->_dosyadan_oku(QString::fromStdString(_ev.yol().string())); }),
            D("toplu.dosya_duzenli_degil"));
  EXPECT_EQ(kutu_metni_ile([&] { p->_dosyadan_oku(QString::fromStdString((_ev / "yok").string())); }),
            D("toplu.dosya_okunamadi"));
  EXPECT_EQ(p->girdi->toPlainText(), "https://eski.test/");
  EXPECT_TRUE(p->isVisible());
  EXPECT_NE(gunluk().find("ERROR kestrova.arayuz.toplu_penceresi: address file could not be read: "),
            std::string::npos);
  EXPECT_EQ(gunluk().find(_ev.yol().string()), std::string::npos);
}

TEST_F(Toplu, ThreeAddressesOneRefusedRunIntoOneCase) {
  motor.hata_ver("https://b.test/", [] { throw yk::SayfaAcilmadi("net::ERR_CONNECTION_REFUSED"); });
  auto p = pencere();
  p->girdi->setPlainText("https://a.test/\nhttps://b.test/\nhttps://c.test/\n");

  // Every step text that a row shows while the batch runs.
  QStringList gorulen;
  QObject::connect(p->sonuclar, &QListWidget::itemChanged, p.get(),
                   [&](QListWidgetItem* o) { gorulen << o->text(); });
  QTest::mouseClick(p->baslat, Qt::LeftButton);
  EXPECT_FALSE(p->sonuclar->isHidden());
  EXPECT_TRUE(p->ozet->isHidden());
  EXPECT_TRUE(p->girdi->isReadOnly());
  EXPECT_FALSE(p->dosyadan->isEnabled());
  EXPECT_FALSE(p->baslat->isEnabled());
  EXPECT_TRUE(p->durdur->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return p->_gorev == nullptr; }, 60000));

  EXPECT_EQ(satirlar(p->sonuclar),
            (QStringList{satir(1, "https://a.test/", tamam(*p, 0)),
                         satir(2, "https://b.test/",
                               D("toplu.durum.basarisiz",
                                 {{"hata", ceviri::D("yakala.hata.acilamadi",
                                                     {{"kod", "net::ERR_CONNECTION_REFUSED"}})}})),
                         satir(3, "https://c.test/", tamam(*p, 2))}));
  // Each captured row names its own folder of the case; a failed row keeps none.
  EXPECT_FALSE(tamam(*p, 0).isEmpty());
  EXPECT_NE(tamam(*p, 0), tamam(*p, 2));
  EXPECT_FALSE(p->sonuclar->item(1)->data(Qt::UserRole).isValid());
  std::set<fs::path> klasorler;
  for (int i : {0, 2}) klasorler.insert(p->sonuclar->item(i)->data(Qt::UserRole).toString().toStdString());
  const std::vector<fs::path> diskteki = yakalama_klasorleri();
  EXPECT_EQ(klasorler, (std::set<fs::path>(diskteki.begin(), diskteki.end())));
  // Enter (either key) or a double click on a captured row opens its folder and starts
  // nothing; a failed row opens nothing.
  kestrova::test::SahteMasaustu masaustu;
  p->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get()));
  p->sonuclar->setFocus();
  p->sonuclar->setCurrentRow(0);
  QTest::keyClick(p->sonuclar, Qt::Key_Return);
  EXPECT_EQ(p->_gorev, nullptr);
  p->sonuclar->setCurrentRow(2);
  QTest::keyClick(p->sonuclar, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_FALSE(p->_satiri_ac(p->sonuclar->item(1)));
  emit p->sonuclar->itemDoubleClicked(p->sonuclar->item(1));
  const auto url = [&](int i) {
    return QUrl::fromLocalFile(p->sonuclar->item(i)->data(Qt::UserRole).toString());
  };
  QStringList acilan;
  for (const QUrl& u : masaustu.acilanlar()) acilan << u.toString();
  EXPECT_EQ(acilan, (QStringList{url(0).toString(), url(2).toString()}));
  EXPECT_EQ(p->_gorev, nullptr);
  EXPECT_EQ(p->ozet->text(), ozet(2, 1, 3));
  EXPECT_FALSE(p->ozet->isHidden());
  EXPECT_EQ(yakalama_klasorleri().size(), 2u);
  for (const auto& k : yakalama_klasorleri()) EXPECT_TRUE(fs::exists(k / "manifest.json"));
  EXPECT_TRUE(gorulen.contains(satir(1, "https://a.test/", D("toplu.durum.bekliyor"))));
  EXPECT_TRUE(gorulen.contains(satir(3, "https://c.test/", D("yakala.adim.manifest"))));
  EXPECT_TRUE(gorulen.contains(satir(3, "https://c.test/", D("yakala.adim.damga"))));
  EXPECT_FALSE(p->durdur->isEnabled());
  EXPECT_FALSE(p->girdi->isReadOnly());
  EXPECT_TRUE(p->dosyadan->isEnabled());
  EXPECT_TRUE(p->baslat->isEnabled());
  EXPECT_EQ(p->girdi->toPlainText(), "https://a.test/\nhttps://b.test/\nhttps://c.test/\n");
  // The window logs no address.
  EXPECT_EQ(gunluk().find(".test"), std::string::npos);

  // A second batch clears the rows of the first and hides its summary until it ends.
  p->girdi->setPlainText("https://d.test/");
  QTest::mouseClick(p->baslat, Qt::LeftButton);
  EXPECT_EQ(p->sonuclar->count(), 1);
  EXPECT_EQ(p->sonuclar->item(0)->text().toStdString().find("https://a.test/"), std::string::npos);
  EXPECT_TRUE(p->ozet->isHidden());
  ASSERT_TRUE(QTest::qWaitFor([&] { return p->_gorev == nullptr; }, 60000));
  EXPECT_EQ(p->ozet->text(), ozet(1, 0, 1));
}

// Each failed row names its cause and what to do, as the Capture page does, in both languages;
// the row of an unfinished folder that stayed says so.
TEST_F(Toplu, AFailedRowNamesItsCauseInWords) {
  namespace tr = kestrova::sistem::tarayici;
  const std::string gizli = "https://gizli.example/ /home/ayse/Dava";
  struct Durum {
    std::string adres;
    std::function<void()> at;
    QString hata;  // the cause as the row shows it (filled per language)
    const char* anahtar;
    const char* klasor;  // the folder sentence, or none
  };
  for (const char* dil : {"en", "tr"}) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    std::vector<Durum> durumlar = {
        {"https://a.test/", [&] { throw tr::ProfilKullanimda(gizli); },
         {}, "yakala.hata.profil_kullanimda", nullptr},
        {"https://b.test/",
         [&] {
           tr::TarayiciBitti h(9, gizli);
           h.yarim_silindi_ata(true);
           throw h;
         },
         {}, "yakala.hata.tarayici_bitti", "yakala.hata.klasor_silindi"},
        {"https://c.test/",
         [&] {
           yk::PencereKapandi h(gizli);
           h.yarim_silindi_ata(false);
           throw h;
         },
         {}, "yakala.hata.pencere_kapandi", "yakala.hata.klasor_kaldi"},
        // A full disk names the batch's case folder.
        {"https://d.test/", [&] { kestrova::sistem_hatasi_at(ENOSPC, gizli); }, {},
         "yakala.hata.disk_dolu_klasor", nullptr},
        {"https://e.test/", [&] { throw tr::EkranYok(gizli); }, {}, "yakala.hata.ekran_yok",
         nullptr},
        {"https://f.test/", [&] { kestrova::sistem_hatasi_at(ETIMEDOUT, gizli); }, {},
         "yakala.hata.zaman_asimi", nullptr},
    };
    QString adresler;
    for (auto& d : durumlar) {
      motor.hata_ver(d.adres, d.at);
      adresler += QString::fromStdString(d.adres) + '\n';
    }
    auto p = pencere();
    p->girdi->setPlainText(adresler);
    calistir(*p);
    const QStringList gorunen = satirlar(p->sonuclar);
    ASSERT_EQ(gorunen.size(), static_cast<int>(durumlar.size()));
    std::set<QString> farkli;
    for (std::size_t i = 0; i < durumlar.size(); ++i) {
      const Durum& d = durumlar[i];
      std::string hata = ceviri::D(d.anahtar, {{"klasor", vaka().string()}});
      if (d.klasor) hata += " " + ceviri::D(d.klasor);
      EXPECT_EQ(gorunen[static_cast<int>(i)],
                satir(static_cast<int>(i) + 1, d.adres,
                      D("toplu.durum.basarisiz", {{"hata", hata}})));
      EXPECT_FALSE(gorunen[static_cast<int>(i)].contains("gizli"));
      farkli.insert(QString::fromStdString(ceviri::D(d.anahtar)));
    }
    EXPECT_EQ(farkli.size(), durumlar.size());
    EXPECT_EQ(p->ozet->text(), ozet(0, static_cast<int>(durumlar.size()),
                                  static_cast<int>(durumlar.size())));
  }
  EXPECT_EQ(gunluk().find("gizli"), std::string::npos);
}

TEST_F(Toplu, StopDuringTheSecondAddress) {
  struct Durum {
    const char* ad;
    SahteMotor::Davranis davranis;
    int tamam;  // captured rows; the second row is captured when there are two
  };
  const std::vector<Durum> durumlar = {
      // The engine has taken the page when the stop arrives: the address ends captured
      // without stamps (the stop skips them), which its row and the summary say, and the batch
      // ends after it.
      {"after the engine", SahteMotor::Davranis::iptale_kadar_tut, 2},
      // The engine is still capturing: that address ends cancelled, without a result; its row
      // says it was stopped, the next one that it was skipped.
      {"inside the engine", SahteMotor::Davranis::iptalde_birak, 1},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    SahteMotor m;
    m.davranis("https://b.test/", d.davranis);
    auto p = pencere();
    p->_gorev_ayari = m.damgali_ayar();
    p->girdi->setPlainText("https://a.test/\nhttps://b.test/\nhttps://c.test/");
    QTest::mouseClick(p->baslat, Qt::LeftButton);
    const QString ikinci_basliyor = satir(2, "https://b.test/", D("yakala.adim.tarayici"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->sonuclar->item(1)->text() == ikinci_basliyor; },
                                30000));
    QTest::mouseClick(p->durdur, Qt::LeftButton);
    EXPECT_FALSE(p->_kapanacak);  // a stop is no close request
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->_gorev == nullptr; }, 60000));
    // Left to capture: the addresses not reached or stopped, and the one without a stamp.
    const int kalan = 2;
    EXPECT_EQ(satirlar(p->sonuclar),
              (QStringList{satir(1, "https://a.test/", tamam(*p, 0)),
                           satir(2, "https://b.test/",
                                 d.tamam == 2 ? damgasiz(*p, 1) : D("toplu.durum.durduruldu")),
                           satir(3, "https://c.test/", D("toplu.durum.atlandi"))}));
    EXPECT_FALSE(tamam(*p, 0).isEmpty());
    const QString ozet_satiri =
        d.tamam == 2 ? QString::fromStdString(ceviri::D_sayi(
                           "toplu.ozet_damgasiz", 3,
                           {{"tamam", 1}, {"damgasiz", 1}, {"basarisiz", 0}, {"toplam", 3}}))
                     : ozet(1, 0, 3);
    EXPECT_EQ(p->ozet->text(),
              ozet_satiri + "\n" + QString::fromStdString(ceviri::D_sayi("toplu.durduruldu", kalan)));
    EXPECT_EQ(m.yakalanan(), d.tamam);
    EXPECT_TRUE(p->baslat->isEnabled());
    EXPECT_FALSE(p->durdur->isEnabled());
  }
}

TEST_F(Toplu, CloseRequestsWhileABatchRunsStopItAndCloseAfterIt) {
  using Istek = std::function<void(tp::TopluPenceresi&)>;
  const std::vector<std::pair<const char*, Istek>> istekler = {
      {"title bar", [](tp::TopluPenceresi& p) { p.close(); }},
      {"Escape", [](tp::TopluPenceresi& p) { QTest::keyClick(&p, Qt::Key_Escape); }},
      {"close button",
       [](tp::TopluPenceresi& p) {
         for (auto* d : p.findChildren<QPushButton*>())
           if (d->text() == D("genel.kapat")) QTest::mouseClick(d, Qt::LeftButton);
       }},
  };
  for (const auto& [ad, istek] : istekler) {
    SCOPED_TRACE(ad);
    SahteMotor m;
    m.davranis("https://a.test/", SahteMotor::Davranis::iptale_kadar_tut);
    auto p = pencere();
    p->_gorev_ayari = m.damgali_ayar();
    p->girdi->setPlainText("https://a.test/\nhttps://b.test/");
    p->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get()));
    QSignalSpy bitti(p.get(), &QDialog::finished);
    QTest::mouseClick(p->baslat, Qt::LeftButton);
    const QString basladi = satir(1, "https://a.test/", D("yakala.adim.tarayici"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->sonuclar->item(0)->text() == basladi; }, 30000));
    istek(*p);
    EXPECT_TRUE(p->isVisible());
    EXPECT_TRUE(p->_kapanacak);
    istek(*p);  // a second request changes nothing more
    EXPECT_TRUE(p->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p->isVisible(); }, 60000));
    EXPECT_EQ(p->_gorev, nullptr);
    EXPECT_EQ(bitti.count(), 1);
    // The first address was held until the stop came: captured, its stamps skipped.
    EXPECT_EQ(satirlar(p->sonuclar),
              (QStringList{satir(1, "https://a.test/", damgasiz(*p, 0)),
                           satir(2, "https://b.test/", D("toplu.durum.atlandi"))}));
    EXPECT_FALSE(damgasiz(*p, 0).isEmpty());
    EXPECT_FALSE(p->ozet->text().isEmpty());
  }
  // Without a batch, a close request closes at once.
  auto p = pencere();
  p->show();
  QTest::keyClick(p.get(), Qt::Key_Escape);
  EXPECT_FALSE(p->isVisible());
}

// An engine that fails in a way the batch task does not handle per address.
struct Yabanci {};

TEST_F(Toplu, AFailureOfTheBatchTaskItselfIsShownAndLoggedOnce) {
  motor.hata_ver("https://b.test/", [] { throw Yabanci{}; });
  auto p = pencere();
  p->girdi->setPlainText("https://a.test/\nhttps://b.test/\nhttps://c.test/");
  calistir(*p);
  // The first address was captured before the task failed: its row showed so as it ended
  // and keeps it, though the task's own list of results is lost with it.
  ASSERT_EQ(yakalama_klasorleri().size(), 1u);
  EXPECT_FALSE(tamam(*p, 0).isEmpty());
  EXPECT_EQ(satirlar(p->sonuclar),
            (QStringList{satir(1, "https://a.test/", tamam(*p, 0)),
                         satir(2, "https://b.test/", D("toplu.durum.atlandi")),
                         satir(3, "https://c.test/", D("toplu.durum.atlandi"))}));
  EXPECT_EQ(p->ozet->text(), QString::fromStdString(ceviri::D_sayi(
                                  "toplu.gorev_hatasi", 3, {{"tur", "?"}, {"biten", 1}, {"toplam", 3}})));
  const std::string g = gunluk();
  const std::string satir_metni = "ERROR kestrova.arayuz.toplu_penceresi: batch failed: ?";
  ASSERT_NE(g.find(satir_metni), std::string::npos) << g;
  EXPECT_EQ(g.find(satir_metni, g.find(satir_metni) + 1), std::string::npos);
  EXPECT_TRUE(p->baslat->isEnabled());
}

// ---------------------------------------------------------------------------------------------
// The window driven as a user drives it: shown modally, keys pressed

// Runs `p` modally, as the main window runs it, and runs `adimlar` inside that modal run once
// the window is active; rejects the window afterwards when it is still
// open and no batch runs.
void modal_calistir(tp::TopluPenceresi& p, const std::function<void()>& adimlar) {
  QTimer::singleShot(0, &p, [&] {
    QApplication::setActiveWindow(&p);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&p));
    adimlar();
    if (p.isVisible() && p._gorev == nullptr) p.reject();
  });
  p.exec();
}

// Presses a button's access key (Alt and its marked letter) where the keyboard is.
void erisim_tusu(const QAbstractButton* d) {
  const QKeySequence tus = QKeySequence::mnemonic(d->text());
  ASSERT_FALSE(tus.isEmpty()) << d->text().toStdString();
  QTest::keySequence(QApplication::focusWidget(), tus);
}

// Starts the batch from the Start button's access key and waits for its end.
void klavyeyle_calistir(tp::TopluPenceresi& p) {
  ASSERT_TRUE(p.baslat->isEnabled());
  erisim_tusu(p.baslat);
  // The access key clicks the button as a short animation.
  ASSERT_TRUE(QTest::qWaitFor([&] { return p._gorev != nullptr; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return p._gorev == nullptr; }, 60000));
}

// The next message box that opens, answered as a user answers it: `cevap` presses its keys
// once the box is in front. Keeps the box's text and its buttons' texts.
class KutuCevabi {
 public:
  explicit KutuCevabi(std::function<void(QMessageBox*)> cevap) : _cevap(std::move(cevap)) {
    _gozcu.setInterval(5);
    QObject::connect(&_gozcu, &QTimer::timeout, [this] {
      auto* kutu = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (kutu == nullptr || acildi) return;
      acildi = true;
      metin = kutu->text();
      for (QAbstractButton* d : kutu->buttons()) dugmeler << d->text();
      // A new modal box comes to the front and takes the keyboard, as a window manager does it.
      QApplication::setActiveWindow(kutu);
      EXPECT_TRUE(QTest::qWaitForWindowActive(kutu));
      _cevap(kutu);
      // A box that the answer left open fails the test instead of holding it.
      QTimer::singleShot(20000, kutu, [kutu] {
        ADD_FAILURE() << "the box stayed open after its answer";
        kutu->reject();
      });
    });
    _gozcu.start();
  }
  bool acildi = false;
  QString metin;
  QStringList dugmeler;

 private:
  std::function<void(QMessageBox*)> _cevap;
  QTimer _gozcu;
};

// As the window opens, the keyboard is in the address list: what the user types lands there
// and is counted, Enter begins a new line, and no file chooser opens.
TEST_F(Toplu, AddressesTypedAsTheWindowOpensReachTheList) {
  QWidget ana;
  ana.resize(800, 600);
  ana.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&ana));
  auto p = std::make_unique<tp::TopluPenceresi>(vaka(), false, &ana);
  p->_gorev_ayari = motor.ayar();
  int secici = 0;
  p->_dosya_secici = [&](const QString&, const QString&, const QString&) {
    ++secici;
    return QString();
  };
  QWidget* odak = nullptr;
  modal_calistir(*p, [&] {
    odak = QApplication::focusWidget();
    QTest::keyClicks(odak, "https://a.test/");
    QTest::keyClick(odak, Qt::Key_Return);
    QTest::keyClicks(odak, "https://b.test/");
    QTest::keyClick(odak, Qt::Key_Enter, Qt::KeypadModifier);
  });
  EXPECT_EQ(odak, p->girdi);
  EXPECT_EQ(p->girdi->toPlainText(), "https://a.test/\nhttps://b.test/\n");
  EXPECT_EQ(p->_liste.adresler, (std::vector<std::string>{"https://a.test/", "https://b.test/"}));
  EXPECT_EQ(p->sayim->text(), "2 addresses · 0 invalid lines · 0 repeated addresses");
  EXPECT_EQ(secici, 0);
  EXPECT_TRUE(yakalama_klasorleri().empty());
}

// After "1 captured, 1 failed", Enter (either key) on the failed row starts nothing and makes
// no folder; on the captured row it opens that row's folder and starts nothing either.
TEST_F(Toplu, EnterOnAResultRowStartsNothing) {
  motor.hata_ver("https://b.test/", [] { throw yk::SayfaAcilmadi("net::ERR_CONNECTION_REFUSED"); });
  kestrova::test::SahteMasaustu masaustu;
  auto p = pencere();
  QStringList once;
  modal_calistir(*p, [&] {
    QTest::keyClicks(QApplication::focusWidget(), "https://a.test/");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QTest::keyClicks(QApplication::focusWidget(), "https://b.test/");
    klavyeyle_calistir(*p);
    ASSERT_EQ(p->ozet->text(), "1 captured, 1 failed, of 2 addresses.");
    once = satirlar(p->sonuclar);
    // Tab leads from the editor to the results; End selects the last row, the failed one.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), p->sonuclar);
    QTest::keyClick(p->sonuclar, Qt::Key_End);
    ASSERT_EQ(p->sonuclar->currentRow(), 1);
    for (auto [tus, degistirici] : {std::pair{Qt::Key_Return, Qt::NoModifier},
                                    std::pair{Qt::Key_Enter, Qt::KeypadModifier}}) {
      QTest::keyClick(p->sonuclar, tus, degistirici);
      EXPECT_EQ(p->_gorev, nullptr);
      EXPECT_EQ(satirlar(p->sonuclar), once);
      EXPECT_EQ(p->ozet->text(), "1 captured, 1 failed, of 2 addresses.");
    }
    EXPECT_TRUE(masaustu.acilanlar().empty());
    // The captured row opens its folder.
    QTest::keyClick(p->sonuclar, Qt::Key_Home);
    QTest::keyClick(p->sonuclar, Qt::Key_Return);
    EXPECT_EQ(p->_gorev, nullptr);
    EXPECT_TRUE(p->isVisible());
  });
  ASSERT_EQ(masaustu.acilanlar().size(), 1u);
  EXPECT_EQ(masaustu.acilanlar()[0],
            QUrl::fromLocalFile(p->sonuclar->item(0)->data(Qt::UserRole).toString()));
  EXPECT_EQ(yakalama_klasorleri().size(), 1u);
  EXPECT_EQ(motor.yakalanan(), 1);
}

// The state part of each row of `p`, whose rows stand for `adresler`: the name of a row's
// capture folder reads "A" when it is `a_klasoru`, else the row's number.
QStringList durum_metinleri(const tp::TopluPenceresi& p, const std::vector<std::string>& adresler,
                            const QString& a_klasoru = {}) {
  QStringList sonuc;
  for (int i = 0; i < p.sonuclar->count(); ++i) {
    QString metin = p.sonuclar->item(i)->text().mid(
        D("toplu.satir",
          {{"no", i + 1}, {"adres", adresler[static_cast<std::size_t>(i)]}, {"durum", ""}})
            .size());
    const QString k = p.sonuclar->item(i)->data(Qt::UserRole).toString();
    if (!k.isEmpty()) {
      metin.replace(QString::fromStdString(fs::path(k.toStdString()).filename().string()),
                    k == a_klasoru ? QStringLiteral("A") : QString::number(i + 1));
    }
    sonuc << metin;
  }
  return sonuc;
}

// Start after a stop asks, naming how many of the list were captured, and by default captures
// only the others; the user may still capture the whole list again, or nothing. The row under
// way at the stop reads "stopped", the rows after it "skipped".
TEST_F(Toplu, StartAfterAStopCapturesNoAddressTwiceUnlessAsked) {
  const QString ENTER = "Enter", ESCAPE = "Escape";
  struct Durum {
    const char* ad;
    // How the second address ends at the stop: cancelled inside the engine, or captured since
    // the engine had the page.
    SahteMotor::Davranis ikinci;
    int adres;
    QStringList durdu;  // the states of the rows after the stop
    QString soru;
    QStringList dugmeler;
    QString cevap;      // Enter, Escape, or the text of the button whose access key is pressed
    QStringList sonda;  // the states at the end ("A": row 1's folder from before the stop)
    int klasor;         // capture folders in the case at the end
    QString ozet;       // the summary at the end
  };
  const QString soru =
      "1 of the 3 addresses in the list was captured before the batch was stopped.";
  const QStringList dugmeler = {"Capture the &remaining 2 addresses", "Capture &all 3 again",
                                "Cancel"};
  const QStringList durdu = {"captured into “A”", "stopped", "skipped"};
  const std::vector<Durum> durumlar = {
      {"Enter: the addresses not yet captured", SahteMotor::Davranis::iptalde_birak, 3, durdu, soru,
       dugmeler, ENTER,
       {"captured into “A” before the stop", "captured into “2”", "captured into “3”"}, 3,
       "3 captured, 0 failed, of 3 addresses."},
      {"the whole list again", SahteMotor::Davranis::iptalde_birak, 3, durdu, soru, dugmeler,
       "Capture &all 3 again",
       {"captured into “1”", "captured into “2”", "captured into “3”"}, 4,
       "3 captured, 0 failed, of 3 addresses."},
      {"Escape: nothing", SahteMotor::Davranis::iptalde_birak, 3, durdu, soru, dugmeler, ESCAPE,
       durdu, 1,
       "1 captured, 0 failed, of 3 addresses.\n"
       "The batch was stopped; 2 addresses remain to be captured (not reached, failed or without "
       "a time stamp)."},
      // The second address was captured as the stop came, its stamps skipped: it counts among
      // those not yet captured, and Enter captures it again.
      {"the second without a stamp, Enter", SahteMotor::Davranis::iptale_kadar_tut, 2,
       {"captured into “A”", "captured into “2”, no time stamp"},
       "1 of the 2 addresses in the list was captured before the batch was stopped.\n\n"
       "1 address was captured without a time stamp: it counts among those not yet captured.",
       {"Capture the &remaining address", "Capture &all 2 again", "Cancel"}, ENTER,
       {"captured into “A” before the stop", "captured into “2”"}, 3,
       "2 captured, 0 failed, of 2 addresses."},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    fs::remove_all(vaka());
    fs::create_directories(vaka());
    SahteMotor m;
    m.davranis("https://b.test/", d.ikinci);
    auto p = pencere();
    p->_gorev_ayari = m.damgali_ayar();
    const std::vector<std::string> adresler = {"https://a.test/", "https://b.test/",
                                               "https://c.test/"};
    QString a_klasoru;
    const auto durumlari = [&] { return durum_metinleri(*p, adresler, a_klasoru); };
    QStringList sonra_durdu, sonda;
    std::unique_ptr<KutuCevabi> kutu;
    modal_calistir(*p, [&] {
      for (int i = 0; i < d.adres; ++i) {
        QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(adresler[i]));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      }
      erisim_tusu(p->baslat);
      const QString ikinci = satir(2, "https://b.test/", D("yakala.adim.tarayici"));
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return p->sonuclar->count() > 1 && p->sonuclar->item(1)->text() == ikinci; },
          30000));
      erisim_tusu(p->durdur);
      ASSERT_TRUE(QTest::qWaitFor([&] { return p->_gorev == nullptr; }, 60000));
      m.davranis("https://b.test/", SahteMotor::Davranis::yakala);
      a_klasoru = p->sonuclar->item(0)->data(Qt::UserRole).toString();
      sonra_durdu = durumlari();
      kutu = std::make_unique<KutuCevabi>([&](QMessageBox* k) {
        if (d.cevap == ENTER) {
          QTest::keyClick(k, Qt::Key_Return);
        } else if (d.cevap == ESCAPE) {
          QTest::keyClick(k, Qt::Key_Escape);
        } else {
          QTest::keySequence(k, QKeySequence::mnemonic(d.cevap));
        }
      });
      erisim_tusu(p->baslat);
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            return kutu->acildi &&
                   qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) == nullptr;
          },
          10000));
      ASSERT_TRUE(QTest::qWaitFor([&] { return p->_gorev == nullptr; }, 60000));
      sonda = durumlari();
    });
    EXPECT_EQ(sonra_durdu, d.durdu);
    ASSERT_TRUE(kutu && kutu->acildi);
    EXPECT_EQ(kutu->metin, d.soru);
    EXPECT_EQ(QSet<QString>(kutu->dugmeler.begin(), kutu->dugmeler.end()),
              QSet<QString>(d.dugmeler.begin(), d.dugmeler.end()));
    EXPECT_EQ(sonda, d.sonda);
    EXPECT_EQ(static_cast<int>(yakalama_klasorleri().size()), d.klasor);
    EXPECT_EQ(p->ozet->text(), d.ozet);
  }
}

// When every address left in the list was captured with a time stamp before the stop (the
// user took the others out), Start says so and Enter captures nothing again.
TEST_F(Toplu, AListCapturedWholeBeforeTheStopIsCapturedAgainOnlyWhenAsked) {
  SahteMotor m;
  m.davranis("https://c.test/", SahteMotor::Davranis::iptalde_birak);
  auto p = pencere();
  p->_gorev_ayari = m.damgali_ayar();
  std::unique_ptr<KutuCevabi> kutu;
  modal_calistir(*p, [&] {
    for (const char* a : {"https://a.test/", "https://b.test/", "https://c.test/"}) {
      QTest::keyClicks(p->girdi, a);
      QTest::keyClick(p->girdi, Qt::Key_Return);
    }
    erisim_tusu(p->baslat);
    const QString ucuncu = satir(3, "https://c.test/", D("yakala.adim.tarayici"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return p->sonuclar->count() == 3 && p->sonuclar->item(2)->text() == ucuncu; }, 30000));
    erisim_tusu(p->durdur);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->_gorev == nullptr; }, 60000));
    // The third line taken out.
    p->girdi->setFocus(Qt::TabFocusReason);
    QTest::keyClick(p->girdi, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(p->girdi, Qt::Key_Up, Qt::ShiftModifier);
    QTest::keyClick(p->girdi, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(p->girdi, Qt::Key_Backspace);
    ASSERT_EQ(p->_liste.adresler, (std::vector<std::string>{"https://a.test/", "https://b.test/"}));
    kutu = std::make_unique<KutuCevabi>([](QMessageBox* k) { QTest::keyClick(k, Qt::Key_Return); });
    erisim_tusu(p->baslat);
    ASSERT_TRUE(QTest::qWaitFor([&] { return kutu->acildi && QApplication::activeModalWidget() == p.get(); }, 10000));
  });
  ASSERT_TRUE(kutu && kutu->acildi);
  EXPECT_EQ(kutu->metin, "All 2 addresses in the list were captured before the batch was stopped.");
  EXPECT_EQ(QSet<QString>(kutu->dugmeler.begin(), kutu->dugmeler.end()),
            (QSet<QString>{"Capture &all 2 again", "Cancel"}));
  EXPECT_EQ(m.yakalanan(), 2);
  EXPECT_EQ(p->_gorev, nullptr);
}

// Each row shows its outcome as soon as its own capture has ended, not once the whole batch
// has: while the third address is still being captured, the first reads captured and the
// second failed, and neither ever shows a step again.
TEST_F(Toplu, EachRowShowsItsOutcomeAsSoonAsItsCaptureEnds) {
  motor.hata_ver("https://b.test/", [] { throw yk::SayfaAcilmadi("net::ERR_CONNECTION_REFUSED"); });
  motor.davranis("https://c.test/", SahteMotor::Davranis::iptale_kadar_tut);
  auto p = pencere();
  p->girdi->setPlainText("https://a.test/\nhttps://b.test/\nhttps://c.test/");
  std::map<int, QStringList> gecmis;  // every text the first two rows take on, in order
  QObject::connect(p->sonuclar, &QListWidget::itemChanged, p.get(), [&](QListWidgetItem* o) {
    if (const int r = p->sonuclar->row(o); r < 2) gecmis[r] << o->text();
  });
  QTest::mouseClick(p->baslat, Qt::LeftButton);
  const QString ucuncu = satir(3, "https://c.test/", D("yakala.adim.tarayici"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return p->sonuclar->item(2)->text() == ucuncu; }, 30000));
  ASSERT_NE(p->_gorev, nullptr);
  const QString basarisiz =
      D("toplu.durum.basarisiz",
        {{"hata", ceviri::D("yakala.hata.acilamadi", {{"kod", "net::ERR_CONNECTION_REFUSED"}})}});
  EXPECT_FALSE(tamam(*p, 0).isEmpty());
  const QStringList sonlar = {satir(1, "https://a.test/", tamam(*p, 0)),
                              satir(2, "https://b.test/", basarisiz)};
  EXPECT_EQ(satirlar(p->sonuclar).mid(0, 2), sonlar);
  QTest::mouseClick(p->durdur, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return p->_gorev == nullptr; }, 60000));
  EXPECT_EQ(satirlar(p->sonuclar).mid(0, 2), sonlar);
  // Once a row had its outcome, it showed nothing else.
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    const QStringList& g = gecmis[r];
    const qsizetype ilk = g.indexOf(sonlar[r]);
    ASSERT_GE(ilk, 0);
    for (qsizetype i = ilk; i < g.size(); ++i) EXPECT_EQ(g[i], sonlar[r]);
  }
}

// Both authorities unreachable, as on a machine without the network: a captured address has no
// time stamp. Its row says so, the summary counts it apart from the stamped ones, and after a
// Stop the next Start offers it again among the addresses not yet captured. Driven from the
// keyboard in the modal window, as a user does: a first batch with the network stamps the
// first address and is stopped at the second; the network goes; the remaining addresses are
// captured without stamps, the third stopped again; Start then offers the second again.
TEST_F(Toplu, CapturesWithoutATimeStampAreSaidCountedApartAndOfferedAgain) {
  SahteMotor m;
  const std::vector<std::string> adresler = {"https://a.test/", "https://b.test/",
                                             "https://c.test/"};
  auto p = pencere();
  p->_gorev_ayari = m.damgali_ayar();
  const auto durumlari = [&] { return durum_metinleri(*p, adresler); };
  // Starts from the keyboard, stops once row `sira` (from 0) is under way.
  const auto durdurarak_calistir = [&](int sira) {
    erisim_tusu(p->baslat);
    const QString basliyor = satir(sira + 1, adresler[static_cast<std::size_t>(sira)],
                                   D("yakala.adim.tarayici"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return p->sonuclar->count() > sira && p->sonuclar->item(sira)->text() == basliyor; },
        30000));
    // A question that was answered meanwhile hands the keyboard back to the window, as a
    // window manager does.
    QApplication::setActiveWindow(p.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.get()));
    erisim_tusu(p->durdur);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->_gorev == nullptr; }, 60000));
  };
  QStringList ilk, ikinci, ucuncu;
  QString ilk_ozet, ikinci_ozet, ucuncu_ozet;
  std::unique_ptr<KutuCevabi> kutu1, kutu2;
  modal_calistir(*p, [&] {
    for (const auto& a : adresler) {
      QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(a));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    m.davranis("https://b.test/", SahteMotor::Davranis::iptalde_birak);
    durdurarak_calistir(1);
    ilk = durumlari();
    ilk_ozet = p->ozet->text();

    // The network goes: the remaining two, the third stopped inside the engine.
    p->_gorev_ayari = m.ayar();
    m.davranis("https://b.test/", SahteMotor::Davranis::yakala);
    m.davranis("https://c.test/", SahteMotor::Davranis::iptalde_birak);
    kutu1 = std::make_unique<KutuCevabi>([](QMessageBox* k) { QTest::keyClick(k, Qt::Key_Return); });
    durdurarak_calistir(2);
    ikinci = durumlari();
    ikinci_ozet = p->ozet->text();

    // Start again: the second is offered with the third; Enter takes them.
    m.davranis("https://c.test/", SahteMotor::Davranis::yakala);
    kutu2 = std::make_unique<KutuCevabi>([](QMessageBox* k) { QTest::keyClick(k, Qt::Key_Return); });
    erisim_tusu(p->baslat);
    ASSERT_TRUE(QTest::qWaitFor([&] { return kutu2->acildi; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->_gorev == nullptr && !p->ozet->isHidden(); }, 60000));
    ucuncu = durumlari();
    ucuncu_ozet = p->ozet->text();
  });
  EXPECT_EQ(ilk, (QStringList{"captured into “1”", "stopped", "skipped"}));
  const QString kalan2 = "The batch was stopped; 2 addresses remain to be captured (not reached, "
                         "failed or without a time stamp).";
  EXPECT_EQ(ilk_ozet, "1 captured, 0 failed, of 3 addresses.\n" + kalan2);
  ASSERT_TRUE(kutu1 && kutu1->acildi);
  EXPECT_EQ(kutu1->metin, "1 of the 3 addresses in the list was captured before the batch was stopped.");
  EXPECT_EQ(ikinci, (QStringList{"captured into “1” before the stop",
                                 "captured into “2”, no time stamp", "stopped"}));
  // The summary counts the address without a stamp among those left, as the next question
  // does.
  EXPECT_EQ(ikinci_ozet,
            "1 captured, 1 captured without a time stamp, 0 failed, of 3 addresses.\n" + kalan2);
  ASSERT_TRUE(kutu2 && kutu2->acildi);
  EXPECT_EQ(kutu2->metin,
            "1 of the 3 addresses in the list was captured before the batch was stopped.\n\n"
            "1 address was captured without a time stamp: it counts among those not yet captured.");
  EXPECT_TRUE(kutu2->dugmeler.contains("Capture the &remaining 2 addresses"));
  EXPECT_EQ(ucuncu, (QStringList{"captured into “1” before the stop",
                                 "captured into “2”, no time stamp",
                                 "captured into “3”, no time stamp"}));
  EXPECT_EQ(ucuncu_ozet, "1 captured, 2 captured without a time stamp, 0 failed, of 3 addresses.");
  // The second address was captured twice: once in each of the last two batches.
  EXPECT_EQ(m.yakalanan(), 4);
  EXPECT_EQ(yakalama_klasorleri().size(), 4u);
}

// With the automatic report on, an address whose report could not be written is captured,
// and its row says that its report is missing, in both languages; a row with its report says
// nothing of it.
TEST_F(Toplu, ARowWhoseReportFailedSaysSo) {
  const std::vector<std::string> adresler = {"https://a.test/", "https://b.test/"};
  for (const char* dil : {"en", "tr"}) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    auto p = pencere(true);
    // A capture record without its start times: the report refuses it.
    motor.meta_ver(adresler[1], kestrova::cekirdek::json::Deger::object());
    p->girdi->setPlainText(QString::fromStdString(adresler[0] + "\n" + adresler[1]));
    calistir(*p);
    EXPECT_EQ(durum_metinleri(*p, adresler),
              (QStringList{D("toplu.durum.tamam", {{"klasor", "1"}}),
                           D("toplu.durum.rapor_hatasi",
                             {{"durum", ceviri::D("toplu.durum.tamam", {{"klasor", "2"}})}})}));
    const auto rapor = [&](int sira) {
      return fs::exists(fs::path(p->sonuclar->item(sira)->data(Qt::UserRole).toString().toStdString()) /
                        "rapor.pdf");
    };
    EXPECT_TRUE(rapor(0));
    EXPECT_FALSE(rapor(1));
  }
  ceviri::yukle("en");
}

// The summary and the stop line in the forms of each language: one and more in English, the
// one form of Turkish.
TEST_F(Toplu, SummariesInTheFormsOfEachLanguage) {
  struct Durum {
    const char* dil;
    int adres;   // a.test, b.test, c.test: so many of them
    bool dur;    // stopped while b.test is captured; else b.test cannot be opened
    const char* ozet;
  };
  const std::vector<Durum> durumlar = {
      {"en", 1, false, "1 captured, 0 failed, of 1 address."},
      {"en", 2, false, "1 captured, 1 failed, of 2 addresses."},
      {"en", 2, true,
       "1 captured, 0 failed, of 2 addresses.\nThe batch was stopped; 1 address remains to be "
       "captured (not reached, failed or without a time stamp)."},
      {"en", 3, true,
       "1 captured, 0 failed, of 3 addresses.\n"
       "The batch was stopped; 2 addresses remain to be captured (not reached, failed or without "
       "a time stamp)."},
      {"tr", 1, false, "1 adresten 1 yakalandı, 0 başarısız."},
      {"tr", 2, true,
       "2 adresten 1 yakalandı, 0 başarısız.\nToplu yakalama durduruldu; 1 adres yakalanmayı "
       "bekliyor (sırası gelmemiş, başarısız olmuş ya da zaman damgası alınamamış)."},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(std::string(d.dil) + " " + std::to_string(d.adres) + (d.dur ? " stopped" : ""));
    ceviri::yukle(d.dil);
    SahteMotor m;
    if (d.dur) {
      m.davranis("https://b.test/", SahteMotor::Davranis::iptalde_birak);
    } else {
      m.hata_ver("https://b.test/", [] { throw yk::SayfaAcilmadi("net::ERR_CONNECTION_REFUSED"); });
    }
    auto p = pencere();
    p->_gorev_ayari = m.damgali_ayar();
    const QStringList adresler = {"https://a.test/", "https://b.test/", "https://c.test/"};
    p->girdi->setPlainText(adresler.mid(0, d.adres).join('\n'));
    QTest::mouseClick(p->baslat, Qt::LeftButton);
    if (d.dur) {
      const QString ikinci = satir(2, "https://b.test/", D("yakala.adim.tarayici"));
      ASSERT_TRUE(QTest::qWaitFor([&] { return p->sonuclar->item(1)->text() == ikinci; }, 30000));
      QTest::mouseClick(p->durdur, Qt::LeftButton);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->_gorev == nullptr; }, 60000));
    EXPECT_EQ(p->ozet->text(), QString::fromUtf8(d.ozet));
  }
  ceviri::yukle("en");
}

// At the smallest window size, in both languages, the window keeps its width and nothing in
// it scrolls sideways: each result row wraps, a long address and a long reason included, to
// as many lines as its text needs.
TEST_F(Toplu, AtTheSmallestSizeNothingScrollsSideways) {
  const std::string uzun = "https://belge.test/dava/2024/" + std::string(170, 'x') + "?sayfa=1";
  for (const char* dil : {"en", "tr"}) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    SahteMotor m;
    m.hata_ver(uzun, [] { throw yk::SayfaAcilmadi("net::ERR_CONNECTION_REFUSED"); });
    auto p = pencere();
    p->_gorev_ayari = m.damgali_ayar();
    p->girdi->setPlainText(QString::fromStdString("https://a.test/\n" + uzun));
    p->resize(800, 560);
    p->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get()));
    calistir(*p);
    QCoreApplication::processEvents();
    EXPECT_EQ(p->width(), 800);
    EXPECT_LE(p->minimumSizeHint().width(), 800);
    for (QScrollBar* s : p->findChildren<QScrollBar*>()) {
      if (s->orientation() == Qt::Horizontal) {
        EXPECT_EQ(s->maximum(), 0) << s->parent()->parent()->metaObject()->className();
      }
    }
    const QFontMetrics olcu(p->sonuclar->font());
    const int genislik = p->sonuclar->viewport()->width();
    ASSERT_EQ(p->sonuclar->count(), 2);
    for (int i = 0; i < p->sonuclar->count(); ++i) {
      const QRect yer = p->sonuclar->visualItemRect(p->sonuclar->item(i));
      EXPECT_LE(yer.right(), genislik);
      // At least the lines that the text needs at the row's width.
      const int genislik_metin = olcu.horizontalAdvance(p->sonuclar->item(i)->text());
      const int satirlar = (genislik_metin + yer.width() - 1) / yer.width();
      EXPECT_GE(yer.height(), satirlar * olcu.lineSpacing()) << i;
    }
    EXPECT_GE(p->sonuclar->visualItemRect(p->sonuclar->item(1)).height(), 3 * olcu.lineSpacing());
  }
  ceviri::yukle("en");
}

// A pasted line of half a megabyte without a space is wrapped anywhere, in the editor and in its
// result row, in about the time that a plain layout of that line takes (a wrap that looks for
// word boundaries takes a time growing with the square of the line), and the window does not
// widen or scroll sideways for it.
TEST_F(Toplu, ALongPastedLineWrapsWithoutHoldingTheWindow) {
  const QString metin = "https://a.test/" + QString(1 << 19, 'x');
  auto p = pencere();
  p->resize(800, 560);
  p->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get()));
  const auto yalin_duzen = [&] {
    QElapsedTimer saat;
    saat.start();
    QTextLayout duzen(metin, p->girdi->font());
    QTextOption secenek;
    secenek.setWrapMode(QTextOption::WrapAnywhere);
    duzen.setTextOption(secenek);
    duzen.beginLayout();
    qreal y = 0;
    for (QTextLine s = duzen.createLine(); s.isValid(); s = duzen.createLine()) {
      s.setLineWidth(p->girdi->viewport()->width());
      s.setPosition(QPointF(0, y));
      y += s.height();
    }
    duzen.endLayout();
    return saat.nsecsElapsed();
  };
  const qint64 once = yalin_duzen();
  QElapsedTimer saat;
  saat.start();
  p->girdi->setPlainText(metin);
  QCoreApplication::processEvents();
  p->grab();
  const qint64 duzenleyici = saat.nsecsElapsed();
  calistir(*p);
  saat.restart();
  p->sonuclar->scrollToBottom();
  QCoreApplication::processEvents();
  p->grab();
  const qint64 liste = saat.nsecsElapsed();
  const qint64 yalin = std::max(once, yalin_duzen());
  for (const auto& [ad, ns] :
       {std::pair{"the editor", duzenleyici}, std::pair{"the results", liste}}) {
    // Measured here: 2 and 5 times the plain layout; a search for word boundaries, 100 times.
    EXPECT_LT(ns, 20 * yalin) << ad << " took " << ns / 1000000 << " ms, a plain layout "
                              << yalin / 1000000 << " ms";
  }
  EXPECT_EQ(p->width(), 800);
  EXPECT_EQ(p->girdi->horizontalScrollBar()->maximum(), 0);
  EXPECT_LE(p->sonuclar->visualItemRect(p->sonuclar->item(0)).width(),
            p->sonuclar->viewport()->width());
}

// Every control that the keyboard reaches shows where the keyboard is, in both schemes: the
// pixels that the focus changes stand at least 3:1 against what they showed without it, and
// run all around the control.
TEST_F(Toplu, EveryFocusableControlShowsItsKeyboardFocus) {
  auto& app = *static_cast<QApplication*>(QCoreApplication::instance());
  for (const char* sema : {"acik", "koyu"}) {
    SCOPED_TRACE(sema);
    bl::tema_secimi(app, QString::fromLatin1(sema));
    QCoreApplication::processEvents();
    auto p = pencere();
    p->girdi->setPlainText("https://a.test/");
    p->resize(800, 560);
    p->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get()));
    QApplication::setActiveWindow(p.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.get()));
    calistir(*p);  // the results list and an enabled Start are in the Tab cycle from here on
    std::set<QWidget*> gorulen;
    // Into the editor from the keyboard: Shift+Tab away from it, Tab back.
    p->girdi->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(p->girdi, Qt::Key_Backtab, Qt::ShiftModifier);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(p->girdi->hasFocus());
    for (int i = 0; i < 20; ++i) {
      QWidget* w = QApplication::focusWidget();
      ASSERT_NE(w, nullptr);
      if (!gorulen.insert(w).second) break;
      const auto* dugme = qobject_cast<QAbstractButton*>(w);
      SCOPED_TRACE(w->metaObject()->className() +
                   (dugme ? " " + dugme->text().toStdString() : std::string()));
      const QImage odakli = kestrova::test::cizilen(w);
      // The same control without the focus: Tab moves it on.
      QTest::keyClick(w, Qt::Key_Tab);
      QCoreApplication::processEvents();
      EXPECT_EQ(kestrova::test::odak_cercevesi_eksigi(kestrova::test::cizilen(w), odakli), "");
    }
    // The editor, the import button, the results, the folder button, Start and Close.
    EXPECT_EQ(gorulen.size(), 6u);
  }
  bl::tema_secimi(app, QStringLiteral("sistem"));
  QCoreApplication::processEvents();
}

// The address list, where the keyboard is when the window comes up, shows its focus frame
// without a Tab press, in both schemes.
TEST_F(Toplu, TheFirstFieldShowsItsFocusWithoutTab) {
  kestrova::test::her_semada([&] {
    auto p = pencere();
    p->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get()));
    QApplication::setActiveWindow(p.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.get()));
    EXPECT_EQ(kestrova::test::gosterilen_odak_eksigi(p->girdi), "");
  });
}

TEST_F(Toplu, ProgressForAnUnknownRowOrTheEndMarkChangesNothing) {
  auto p = pencere();
  p->girdi->setPlainText("https://a.test/");
  p->_liste = kestrova::cekirdek::toplu::adresleri_ayikla("https://a.test/");
  p->sonuclar->addItem(new QListWidgetItem);
  p->_satir(0, D("yakala.adim.ekran"));
  const QString once = p->sonuclar->item(0)->text();
  p->_ilerleme(std::pair<int, std::string>(0, "bitti"));
  p->_ilerleme(std::pair<int, std::string>(5, "ekran"));
  p->_ilerleme(std::pair<int, std::string>(-1, "ekran"));
  p->_ilerleme(std::string("ekran"));
  EXPECT_EQ(p->sonuclar->item(0)->text(), once);
  EXPECT_EQ(p->sonuclar->count(), 1);
}

}  // namespace

KESTROVA_QT_TEST_ANA()
