// The settings window: its sections and pages, the values it opens with, what each control
// reports at once and what the close reports, and that a reported dictionary survives the
// settings file.
#include "kestrova/arayuz/ayarlar_penceresi.hpp"

#include "kestrova/ceviri.hpp"
#include "kestrova/sistem/ayarlar.hpp"
#include "kestrova/yollar.hpp"

#include "arayuz/qt_ortam.hpp"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ceviri = kestrova::ceviri;
namespace ay = kestrova::arayuz::ayarlar_penceresi;
using kestrova::sistem::ayarlar::Ayarlar;
using kestrova::sistem::ayarlar::VARSAYILAN;

// Expected texts come from the loaded catalogue, so a reworded translation does not break these
// tests. SetUp loads "en" before a window is built, which puts both sides of a comparison in the
// same language.
QString D(const char* anahtar) { return QString::fromStdString(ceviri::D(anahtar)); }

// Asked for anew at each call because the default root follows HOME, which the opening test
// changes for a while.
std::string varsayilan_kok() { return kestrova::yollar::varsayilan_vaka_koku(); }

// The dictionaries a window reported, in order.
std::vector<Ayarlar> raporlar(const QSignalSpy& casus) {
  std::vector<Ayarlar> r;
  // One spy entry is the argument list of one emission. Its first argument is the dictionary,
  // wrapped in a QVariant that has to be unpacked by type.
  for (const auto& arguman : casus) r.push_back(arguman.at(0).value<Ayarlar>());
  return r;
}

class Ayarlar_ : public ::testing::Test {
 protected:
  void SetUp() override {
    kestrova::test::urun_hazirla();
    ceviri::yukle("en");
    // Each test gets its own copy of the defaults, since gtest builds a new fixture per test. The
    // three keys added below have no control in these tests, so comparing whole dictionaries also
    // checks that the window carries them along.
    _ayar = VARSAYILAN;
    _ayar["pencere"] = "AdnQywADAAA=";
    _ayar["ilk_acilis_tamam"] = true;
    _ayar["son_surum"] = "1.0.1";
  }
  Ayarlar _ayar;
};

TEST_F(Ayarlar_, SectionsPagesAndHelpKey) {
  ay::AyarlarPenceresi p(_ayar);
  EXPECT_EQ(p.windowTitle(), D("ayarlar.baslik"));
  EXPECT_EQ(p.size(), QSize(760, 460));
  // ASSERT rather than EXPECT: item(0) and item(1) are dereferenced next and would be null in a
  // shorter list.
  ASSERT_EQ(p.bolumler->count(), 2);
  EXPECT_EQ(p.bolumler->item(0)->text(), D("ayarlar.bolum.genel"));
  EXPECT_EQ(p.bolumler->item(1)->text(), D("ayarlar.bolum.vakalar"));
  EXPECT_EQ(p.bolumler->width(), 200);
  EXPECT_EQ(p.bolumler->accessibleName(), D("ayarlar.bolumler"));
  EXPECT_EQ(p.sayfalar->count(), 2);
  EXPECT_EQ(p.sayfalar->currentIndex(), 0);
  EXPECT_TRUE(p.sayfalar->currentWidget()->isAncestorOf(p.dil));
  // The test moves the list alone. The page index going from 0 to 1 shows that the list drives the
  // stack.
  p.bolumler->setCurrentRow(1);
  EXPECT_EQ(p.sayfalar->currentIndex(), 1);
  EXPECT_TRUE(p.sayfalar->currentWidget()->isAncestorOf(p.kok));
  ASSERT_NE(p.f1, nullptr);
  // As a QObject child of the window, the shortcut is deleted together with it.
  EXPECT_EQ(p.f1->parent(), &p);
  EXPECT_EQ(p.f1->key(), QKeySequence(QKeySequence::HelpContents));

  // Each group's title leads to its control; only the language group has a note.
  const std::vector<std::pair<const char*, QWidget*>> gruplar = {
      {"ayarlar.dil", p.dil},
      {"ayarlar.tema", p.tema},
      {"ayarlar.vaka_koku", nullptr},  // the picker button
      {"ayarlar.rapor_otomatik", p.rapor_otomatik},
      {"ayarlar.kaydirma", p.kaydirma_ekran},
  };
  for (const auto& [anahtar, odak] : gruplar) {
    SCOPED_TRACE(anahtar);
    QLabel* baslik = nullptr;
    // Titles have no member of their own, so the label is found by its text among the window's
    // descendants. No match leaves the pointer null and stops the test below.
    for (auto* e : p.findChildren<QLabel*>())
      if (e->text() == D(anahtar)) baslik = e;
    ASSERT_NE(baslik, nullptr);
    // The buddy is the widget that a label's access key moves the focus to, so a title without one
    // would have an access key that does nothing.
    ASSERT_NE(baslik->buddy(), nullptr);
    if (odak) {
      EXPECT_EQ(baslik->buddy(), odak);
    } else {
      // The picker button is not reached through a member here, which is why its table entry holds
      // nullptr. It is recognised by its class and text instead.
      EXPECT_EQ(qobject_cast<QPushButton*>(baslik->buddy())->text(), D("ayarlar.sec"));
    }
  }
  int notlar = 0;
  // Adds 1 for a label that shows the note and 0 for another, so a note repeated under a second
  // group would give 2.
  for (auto* e : p.findChildren<QLabel*>()) notlar += e->text() == D("ayarlar.dil_not");
  EXPECT_EQ(notlar, 1);
  EXPECT_EQ(p.rapor_otomatik->accessibleName(), D("ayarlar.rapor_otomatik").remove('&'));
  // The field's name as a screen reader says it: without the access-key mark.
  EXPECT_EQ(p.kok->accessibleName(), D("ayarlar.vaka_koku").remove('&'));
  EXPECT_FALSE(p.kok->accessibleName().contains('&'));
  EXPECT_EQ(p.kaydirma_ekran->suffix(), D("ayarlar.kaydirma_ekran_birim"));
  EXPECT_EQ(p.kaydirma_dk->accessibleName(), D("ayarlar.kaydirma_dk_erisim"));
}

// A case edits the stored settings, opens the window on them and closes it with Escape.
// Corrections made on opening must show in sonuc() without a degisti signal, and the dictionary
// kept in _ayar must stay as it was given.
TEST_F(Ayarlar_, OpeningAndClosingWithoutAChange) {
  struct Durum {
    const char* ad;
    std::function<void(Ayarlar&)> sakli;    // the stored settings
    std::function<void(Ayarlar&)> beklenen;  // what the close reports, from the stored ones
    QString kok_alani;                        // what the root field shows
  };
  const QString kok = QString::fromStdString(varsayilan_kok());
  const std::vector<Durum> durumlar = {
      {"defaults", [](Ayarlar&) {}, [](Ayarlar&) {}, kok},
      {"unknown codes become sistem",
       [](Ayarlar& a) {
         a["dil"] = "fr";
         a["tema"] = "mor";
       },
       [](Ayarlar& a) {
         a["dil"] = "sistem";
         a["tema"] = "sistem";
       },
       kok},
      {"limits brought into their ranges",
       [](Ayarlar& a) {
         // One value lies above its range and one below: 900 comes down to 500 and 0 goes up to 1.
         a["kaydirma_ekran"] = 900;
         a["kaydirma_dk"] = 0;
       },
       [](Ayarlar& a) {
         a["kaydirma_ekran"] = 500;
         a["kaydirma_dk"] = 1;
       },
       kok},
      {"flags for limits",
       [](Ayarlar& a) {
         // A flag is read as a number before the range is applied: true is 1 and stays, false is 0
         // and is raised to 1.
         a["kaydirma_ekran"] = true;
         a["kaydirma_dk"] = false;
       },
       [](Ayarlar& a) {
         a["kaydirma_ekran"] = 1;
         a["kaydirma_dk"] = 1;
       },
       kok},
      {"root equal to the default root's text",
       [](Ayarlar& a) { a["vaka_koku"] = varsayilan_kok(); }, [](Ayarlar& a) { a["vaka_koku"] = ""; },
       kok},
      {"blank root", [](Ayarlar& a) { a["vaka_koku"] = " \t "; },
       [](Ayarlar& a) { a["vaka_koku"] = ""; }, QStringLiteral(" \t ")},
      {"root with white space at its ends",
       [](Ayarlar& a) { a["vaka_koku"] = "  /srv/vakalar "; },
       [](Ayarlar& a) { a["vaka_koku"] = "/srv/vakalar"; }, QStringLiteral("  /srv/vakalar ")},
      {"other keys pass through",
       [](Ayarlar& a) {
         // "baska" is a key without a control, and the other three hold values the window accepts,
         // so the result must equal the stored dictionary.
         a["baska"] = "deger";
         a["dil"] = "tr";
         a["tema"] = "koyu";
         a["rapor_otomatik"] = false;
       },
       [](Ayarlar&) {}, kok},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    Ayarlar sakli = _ayar;
    d.sakli(sakli);
    // Copied after the case has edited the stored settings, so the second function names just the
    // keys that the window changes.
    Ayarlar beklenen = sakli;
    d.beklenen(beklenen);
    ay::AyarlarPenceresi p(sakli);
    QSignalSpy casus(&p, &ay::AyarlarPenceresi::degisti);
    p.show();
    QTest::keyClick(&p, Qt::Key_Escape);
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(casus.count(), 0);
    EXPECT_EQ(p.kok->text(), d.kok_alani);
    EXPECT_EQ(p.sonuc(), beklenen);
    EXPECT_EQ(p._ayar, sakli);
  }

  // A home folder whose name is not UTF-8: the field shows the default root as best it can,
  // and leaving it as it is keeps the default root rather than storing that altered text.
  const std::string ev = std::getenv("HOME");
  // The bytes FF and FE cannot occur in UTF-8, so decoding the path puts U+FFFD in their place.
  // Storing the field's text would then name a different folder.
  ASSERT_EQ(::setenv("HOME", "/tmp/ev-\xff\xfe", 1), 0);
  {
    // The inner block destroys this window before HOME is put back, so its whole life is spent
    // under the altered home folder.
    ay::AyarlarPenceresi p(_ayar);
    EXPECT_TRUE(p.kok->text().contains(QChar(0xFFFD)));
    EXPECT_EQ(p.sonuc(), _ayar);
  }
  // The environment belongs to the process, and later tests ask for the default root too.
  ASSERT_EQ(::setenv("HOME", ev.c_str(), 1), 0);
}

TEST_F(Ayarlar_, EachControlReportsAtOnceAndTheReportIsSaved) {
  ay::AyarlarPenceresi p(_ayar);
  QSignalSpy casus(&p, &ay::AyarlarPenceresi::degisti);
  QString istenen_baslangic;
  QString secilecek;
  // Takes the place of the folder dialog. It notes the folder the window wants to start from and
  // answers with secilecek, captured by reference so that a step can set the answer first. An
  // empty answer means cancelled.
  p._klasor_secici = [&](const QString&, const QString& baslangic) {
    istenen_baslangic = baslangic;
    return secilecek;
  };

  // The language reports nothing until the close.
  p.dil->setCurrentIndex(p.dil->findData("tr"));
  EXPECT_EQ(casus.count(), 0);

  // An empty degisen and one that does nothing differ: the first expects no report, the second
  // expects a report equal to the one before. Picking the same folder again is of the second kind,
  // choosing the current scheme again of the first.
  struct Adim {
    const char* ad;
    std::function<void()> yap;
    std::function<void(Ayarlar&)> degisen;  // nothing reported when empty
  };
  // The steps share one window and run in this order. "The same folder again" relies on secilecek
  // still holding the folder of the step before. The default root counts as default by its exact
  // text, so with a final separator it is stored as a path.
  const std::vector<Adim> adimlar = {
      {"colour scheme", [&] { p.tema->setCurrentIndex(p.tema->findData("koyu")); },
       [](Ayarlar& a) { a["tema"] = "koyu"; }},
      {"the current scheme again", [&] { p.tema->setCurrentIndex(p.tema->findData("koyu")); }, {}},
      {"automatic report", [&] { p.rapor_otomatik->click(); },
       [](Ayarlar& a) { a["rapor_otomatik"] = false; }},
      {"screens", [&] { p.kaydirma_ekran->setValue(120); },
       [](Ayarlar& a) { a["kaydirma_ekran"] = 120; }},
      {"minutes", [&] { p.kaydirma_dk->setValue(15); }, [](Ayarlar& a) { a["kaydirma_dk"] = 15; }},
      {"picker cancelled", [&] { secilecek.clear(); p._kok_sec(); }, {}},
      {"folder picked", [&] { secilecek = "/srv/Vakalar"; p._kok_sec(); },
       [](Ayarlar& a) { a["vaka_koku"] = "/srv/Vakalar"; }},
      {"the same folder again", [&] { p._kok_sec(); }, [](Ayarlar&) {}},
      {"the default root's text",
       [&] { secilecek = QString::fromStdString(varsayilan_kok()); p._kok_sec(); },
       [](Ayarlar& a) { a["vaka_koku"] = ""; }},
      {"the default root with a final separator",
       [&] { secilecek = QString::fromStdString(varsayilan_kok() + "/"); p._kok_sec(); },
       [](Ayarlar& a) { a["vaka_koku"] = varsayilan_kok() + "/"; }},
  };
  // Gathers the changes of the steps, so a report is compared with everything set so far and not
  // just with the latest key.
  Ayarlar beklenen = _ayar;
  for (const auto& a : adimlar) {
    SCOPED_TRACE(a.ad);
    const auto once = casus.count();
    a.yap();
    if (!a.degisen) {
      EXPECT_EQ(casus.count(), once);
      continue;
    }
    // Exactly one report per change. ASSERT, because back() below needs a report to look at.
    ASSERT_EQ(casus.count(), once + 1);
    a.degisen(beklenen);
    EXPECT_EQ(raporlar(casus).back(), beklenen);  // "dil" still as opened
  }
  // The last picker call received its start folder before it returned the path with the separator.
  // The step before had picked the default root, hence no separator here.
  EXPECT_EQ(istenen_baslangic.toStdString(), varsayilan_kok());

  // The close reports the language too; sonuc(false) still the opening one.
  EXPECT_EQ(p.sonuc(false), beklenen);
  Ayarlar son = beklenen;
  son["dil"] = "tr";
  EXPECT_EQ(p.sonuc(), son);

  // What the settings file makes of it.
  kestrova::test::GeciciKlasor klasor;
  const std::string yol = (klasor / "ayarlar.json").string();
  kestrova::sistem::ayarlar::yaz(yol, p.sonuc());
  EXPECT_EQ(kestrova::sistem::ayarlar::oku(yol), son);
  EXPECT_EQ(kestrova::sistem::ayarlar::oku(yol)["kaydirma_ekran"], 120);
}

TEST_F(Ayarlar_, TypingIntoTheScreensBoxReportsEveryValueItPasses) {
  ay::AyarlarPenceresi p(_ayar);
  p.show();
  // The focus can be given reliably only once the window is on the screen.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
  QSignalSpy casus(&p, &ay::AyarlarPenceresi::degisti);
  p.kaydirma_ekran->setFocus();
  // With the old value selected, the first digit replaces it instead of being added to it.
  p.kaydirma_ekran->selectAll();
  QTest::keyClicks(p.kaydirma_ekran, "250");
  std::vector<int> degerler;
  for (const auto& r : raporlar(casus)) degerler.push_back(r["kaydirma_ekran"].get<int>());
  // 2, 25 and 250 all lie within 1 to 500, so each key press gives a valid value and a report of
  // its own. Code that listens to degisti must cope with the values in between.
  EXPECT_EQ(degerler, (std::vector<int>{2, 25, 250}));
}

}  // namespace

KESTROVA_QT_TEST_ANA()
