// The first-run and what's-new dialogs, the rule that says when the second is due, and both
// as start-up shows them over the main window.
#include "kestrova/arayuz/tanitim.hpp"

#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/arayuz/halvorinde_tema/simgeler.hpp"
#include "kestrova/arayuz/yardim_penceresi.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/kestrova.hpp"

#include "arayuz/masaustu.hpp"
#include "arayuz/odak.hpp"
#include "arayuz/qt_ortam.hpp"

#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace ceviri = kestrova::ceviri;
namespace yp = kestrova::arayuz::yardim_penceresi;
using kestrova::arayuz::tanitim::IlkAcilisPenceresi;
using kestrova::arayuz::tanitim::YeniliklerPenceresi;
using kestrova::arayuz::tanitim::yenilikler_gosterilsin_mi;
using kestrova::test::dosya_yaz;
using kestrova::test::GeciciKlasor;

// Drives the two dialogs as live widgets and compares what they show with the translation table of
// the language loaded at that moment. Each dialog is built only after the language, and for the
// release notes the Markdown files, are in place, so a fresh object is made for each new state.
// The loaded language and the help folder are shared by the whole process, and the fixture puts
// both back after a test. The rule for when the notes are due takes two strings and is tested
// without the fixture.
QString q(const std::string& s) { return QString::fromStdString(s); }
QString D(const char* anahtar) { return q(ceviri::D(anahtar)); }

class Tanitim : public ::testing::Test {
 protected:
  void SetUp() override {
    kestrova::test::urun_hazirla();
    ceviri::yukle("en");
  }
  void TearDown() override {
    // Tests here leave Turkish loaded or the help folder pointing at a folder of their own.
    // TearDown runs even when an ASSERT ended the test early, so the next test does not inherit
    // either.
    yp::yardim_dizini_ayarla("");
    ceviri::yukle("en");
  }
};

TEST_F(Tanitim, IlkAcilisPenceresiIkiDilde) {
  for (const char* dil : {"tr", "en"}) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    IlkAcilisPenceresi p;
    const QString baslik = q(ceviri::D("ilk.baslik", {{"urun", "Tessavane"}}));
    EXPECT_EQ(p.windowTitle(), baslik);
    EXPECT_EQ(p.minimumWidth(), 520);
    QStringList etiketler;
    // The search goes through nested widgets too, and the check below asks only that each text is
    // present, so layout changes and extra labels do not break it.
    for (QLabel* l : p.findChildren<QLabel*>()) etiketler << l->text();
    for (const QString& m : {baslik, q(ceviri::D("ilk.aciklama", {{"urun", "Tessavane"}})), D("ilk.adim1"),
                             D("vaka.ad"), D("ilk.adim2"), D("ilk.adim2_aciklama"), D("ilk.adim3"),
                             D("ilk.adim3_aciklama")}) {
      EXPECT_TRUE(etiketler.contains(m)) << m.toStdString();
    }
    EXPECT_EQ(p.ad->placeholderText(), D("vaka.ad_ornek"));
    // This emoji takes two UTF-16 units, so 130 of them are 260 units. A limit counted in units
    // would leave 60 emoji, not 120.
    p.ad->setText(QString::fromUtf8("\U0001F600").repeated(130));
    EXPECT_EQ(p.ad->text().toUcs4().size(), 120);  // characters, not UTF-16 units
    p.ad->clear();
    EXPECT_TRUE(p.ad->text().isEmpty());
    EXPECT_EQ(p.olustur->text(), D("ilk.olustur"));
    EXPECT_EQ(p.atla->text(), D("ilk.atla"));
    EXPECT_TRUE(p.olustur->isDefault());
    EXPECT_FALSE(p.olustur->isEnabled());
    // The label's access key leads to the name field.
    for (QLabel* l : p.findChildren<QLabel*>()) {
      if (l->text() == D("vaka.ad")) {
        EXPECT_EQ(l->buddy(), p.ad);
      }
    }
  }
}

TEST_F(Tanitim, OlusturDugmesiKirpilmisAdaGoreVakaAdiKirpik) {
  IlkAcilisPenceresi p;
  struct Durum {
    const char* metin;
    bool etkin;
    const char* ad;
  };
  // Trimming must cover Unicode blanks: U+3000, U+00A0 and U+2003 go as well, while the double
  // space inside "Dava  dosyası" stays. One dialog serves all rows, so the last one also shows the
  // button going off again after a valid name.
  for (const Durum& d : std::vector<Durum>{{"   ", false, ""},
                                           {"\t\u3000\u00a0", false, ""},
                                           {"a", true, "a"},
                                           {"  Dava  dosyası \u2003", true, "Dava  dosyası"},
                                           {"", false, ""}}) {
    SCOPED_TRACE(d.metin);
    p.ad->setText(QString::fromUtf8(d.metin));
    EXPECT_EQ(p.olustur->isEnabled(), d.etkin);
    EXPECT_EQ(p.vaka_adi(), QString::fromUtf8(d.ad));
  }
  // Pasted text past the limit is cut at 120 characters.
  p.ad->clear();
  // The field is emptied first so that the whole limit is free: 200 characters go in and 120
  // remain. None of them is blank, so the trimmed name has the same length.
  p.ad->insert(QString(200, QChar('x')));
  EXPECT_EQ(p.ad->text().size(), 120);
  EXPECT_EQ(p.vaka_adi().size(), 120);
}

TEST_F(Tanitim, EnterYalnizcaAdVarkenKabulEderAtlaEscapeKapatReddeder) {
  {
    IlkAcilisPenceresi p;
    // The focus check further down needs an active window, as hasFocus() is false in any other.
    ASSERT_TRUE(kestrova::test::etkinlestir(&p));
    QSignalSpy kabul(&p, &QDialog::accepted);
    p.ad->setFocus();
    QTest::keyClick(p.ad, Qt::Key_Return);
    EXPECT_EQ(kabul.count(), 0);
    EXPECT_TRUE(p.isVisible());
    // A name that leaves no folder name keeps the dialog open, the name and the reason in view.
    QTest::keyClicks(p.ad, " .. ");
    // Trimmed, this is "..", which is not blank, so the disabled button cannot stop it; the
    // refusal has to come when the dialog is about to accept.
    QTest::keyClick(p.ad, Qt::Key_Return);
    EXPECT_EQ(kabul.count(), 0);
    EXPECT_TRUE(p.isVisible());
    EXPECT_EQ(p.ad->text(), " .. ");
    EXPECT_FALSE(p.ad_hatasi->isHidden());
    EXPECT_EQ(p.ad_hatasi->text(), D("vaka.ad_uygun_degil"));
    EXPECT_TRUE(p.ad->hasFocus());
    // Editing the field takes the old message away, without another attempt to accept.
    p.ad->clear();
    EXPECT_TRUE(p.ad_hatasi->isHidden());
    QTest::keyClicks(p.ad, "  Dava ");
    QTest::keyClick(p.ad, Qt::Key_Return);
    EXPECT_EQ(kabul.count(), 1);
    EXPECT_EQ(p.result(), QDialog::Accepted);
    EXPECT_EQ(p.vaka_adi(), "Dava");
  }
  const std::vector<std::pair<const char*, std::function<void(IlkAcilisPenceresi&)>>> yollar = {
      {"skip", [](IlkAcilisPenceresi& p) { p.atla->click(); }},
      {"escape", [](IlkAcilisPenceresi& p) { QTest::keyClick(&p, Qt::Key_Escape); }},
      {"close", [](IlkAcilisPenceresi& p) { p.close(); }},
  };
  for (const auto& [ad, kapat] : yollar) {
    SCOPED_TRACE(ad);
    IlkAcilisPenceresi p;
    ASSERT_TRUE(kestrova::test::etkinlestir(&p));
    // With a valid name in the field the dialog could accept, so a rejection can only come from
    // the way it is closed.
    p.ad->setText("Dava");
    QSignalSpy ret(&p, &QDialog::rejected);
    kapat(p);
    EXPECT_EQ(ret.count(), 1);
    EXPECT_EQ(p.result(), QDialog::Rejected);
  }
}

// The name field, where the keyboard is when the dialog comes up, shows its focus frame
// without a Tab press, in both schemes.
TEST_F(Tanitim, IlkAlanOdagiSekmesizGorunur) {
  // The dialog is built inside the callback, so each scheme gets a new one.
  kestrova::test::her_semada([] {
    IlkAcilisPenceresi p;
    ASSERT_TRUE(kestrova::test::etkinlestir(&p));
    EXPECT_EQ(kestrova::test::gosterilen_odak_eksigi(p.ad), "");
  });
}

TEST(YeniliklerKurali, SurumDegisinceBirKez) {
  struct Durum {
    const char* son;
    const char* surum;
    bool beklenen;
  };
  // The rule is inequality, not order: going back from 1.0.2 to 1.0.1 counts as a change. The
  // match is exact, so 1.0.10 is not taken for 1.0.1, and a trailing space or a different letter
  // case also makes the versions differ.
  for (const Durum& d : std::vector<Durum>{{"", "1.0.1", false},
                                           {"1.0.1", "1.0.1", false},
                                           {"1.0.0", "1.0.1", true},
                                           {"1.0.2", "1.0.1", true},
                                           {"1.0.10", "1.0.1", true},
                                           {"1.0.1 ", "1.0.1", true},
                                           {"V1.0.1", "v1.0.1", true}}) {
    EXPECT_EQ(yenilikler_gosterilsin_mi(d.son, d.surum), d.beklenen) << d.son << " " << d.surum;
  }
}

TEST_F(Tanitim, YeniliklerEtkinDildeYoksaIngilizceYoksaBos) {
  ceviri::yukle("tr");
  {
    YeniliklerPenceresi p;
    EXPECT_EQ(p.windowTitle(), q(ceviri::D("yenilikler.baslik", {{"urun", "Tessavane"}})));
    EXPECT_EQ(p.size(), QSize(560, 420));
    EXPECT_TRUE(p.metin->isReadOnly());
    EXPECT_FALSE(p.metin->openExternalLinks());
    EXPECT_TRUE(p.metin->toPlainText().startsWith("Yenilikler\n"));
    EXPECT_TRUE(p.metin->toPlainText().contains(q(kestrova::SURUM)));
    EXPECT_EQ(p.kapat->text(), D("genel.kapat"));
    EXPECT_TRUE(p.kapat->isDefault());
    QSignalSpy kabul(&p, &QDialog::accepted);
    // Closing by the button accepts the dialog, unlike the skip button of the first-run dialog,
    // which rejects.
    p.kapat->click();
    EXPECT_EQ(kabul.count(), 1);
  }
  GeciciKlasor kok;
  yp::yardim_dizini_ayarla(kok.yol().string());
  fs::create_directories(kok / "tr");
  fs::create_directories(kok / "en");
  dosya_yaz(kok / "en/yenilikler.md", "# New\n\n- one\n");
  // Turkish is still loaded but has no file here, so the English one is shown, rendered: the
  // heading and list marks and the blank line are gone from the plain text.
  EXPECT_EQ(YeniliklerPenceresi().metin->toPlainText(), "New\none");
  // A Turkish file with a byte-order mark shows no stray character; its heading keeps the
  // theme's size.
  dosya_yaz(kok / "tr/yenilikler.md", "\xEF\xBB\xBF# Yeni\n");
  YeniliklerPenceresi isaretli;
  // Both files exist now, and the active language wins. A byte-order mark left in front of "#"
  // would also keep the line from being read as a heading, which the level check below would show.
  EXPECT_EQ(isaretli.metin->toPlainText(), "Yeni");
  EXPECT_EQ(isaretli.metin->document()->begin().blockFormat().headingLevel(), 1);
  fs::remove(kok / "tr/yenilikler.md");
  fs::remove(kok / "en/yenilikler.md");
  // With neither file there, the dialog can still be built and its text is empty.
  YeniliklerPenceresi bos;
  EXPECT_TRUE(bos.metin->document()->isEmpty());
}

}  // namespace

KESTROVA_QT_TEST_ANA()
