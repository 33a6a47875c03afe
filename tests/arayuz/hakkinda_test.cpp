// The About window: its content, its links, the log folder it opens (and creates), F1, and the
// keyboard path through it.
#include "kestrova/arayuz/hakkinda.hpp"

#include "kestrova/arayuz/ana_pencere.hpp"
#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/arayuz/halvorinde_tema/simgeler.hpp"
#include "kestrova/arayuz/yardim_penceresi.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/yollar.hpp"

#include "arayuz/masaustu.hpp"
#include "arayuz/odak.hpp"
#include "arayuz/qt_ortam.hpp"

#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ceviri = kestrova::ceviri;
using kestrova::arayuz::HakkindaPenceresi;
namespace hk = kestrova::arayuz::hakkinda;
using kestrova::test::dosya_oku;
using kestrova::test::dosya_yaz;
using kestrova::test::GeciciKlasor;

fs::path veri() { return kestrova::test::derleme_kok() / "kestrova"; }
QString q(const std::string& s) { return QString::fromStdString(s); }
QString D(const char* anahtar) { return q(ceviri::D(anahtar)); }

class Hakkinda : public ::testing::Test {
 protected:
  void SetUp() override {
    kestrova::test::urun_hazirla();
    ceviri::yukle("en");
    // The per-user data folder of this test alone.
    qputenv("LOCALAPPDATA", QByteArray::fromStdString((_ev / "yerel").string()));
  }
  void TearDown() override {
    ceviri::diller_dizini_ayarla((veri() / "diller").string());
    ceviri::yukle("en");
  }
  GeciciKlasor _ev;
};

TEST_F(Hakkinda, UrunSurumVeBaglantilarIkiDilde) {
  for (const char* dil : {"tr", "en"}) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    HakkindaPenceresi h;
    h.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&h));
    // The menu text's access-key marker never reaches the title.
    const QString menu = q(ceviri::D("menu.hakkinda", {{"urun", "Tessavane"}}));
    ASSERT_TRUE(menu.contains('&'));
    EXPECT_EQ(h.windowTitle(), QString(menu).remove('&'));
    EXPECT_TRUE(h.windowTitle().contains("Tessavane"));
    EXPECT_GE(h.minimumWidth(), 480);
    EXPECT_GE(h.width(), 480);

    QStringList etiketler;
    for (QLabel* l : h.findChildren<QLabel*>()) etiketler << l->text();
    EXPECT_TRUE(etiketler.contains("Tessavane"));
    EXPECT_TRUE(etiketler.contains(D("hakkinda.slogan")));
    EXPECT_TRUE(etiketler.contains(q(ceviri::D("hakkinda.surum", {{"surum", "1.0.1"}}))));
    EXPECT_TRUE(etiketler.contains(D("hakkinda.telif")));
    EXPECT_TRUE(etiketler.contains(D("hakkinda.gizlilik_cumlesi")));
    EXPECT_TRUE(q(ceviri::D("hakkinda.surum", {{"surum", kestrova::SURUM}})).contains("1.0.1"));
    // The product icon at 64 px.
    bool simge = false;
    for (QLabel* l : h.findChildren<QLabel*>()) {
      if (!l->pixmap().isNull()) simge = l->pixmap().size() == QSize(64, 64);
    }
    EXPECT_TRUE(simge);

    // Three links: the mailbox shown as its own address, then privacy and licences, both with
    // in-window targets (no web address in the window).
    EXPECT_EQ(h.baglantilar->text(),
              QStringLiteral("<a href=\"mailto:destek@halvorinde.example\">destek@halvorinde.example</a><br>"
                             "<a href=\"kestrova:gizlilik\">%1</a><br><a href=\"kestrova:lisanslar\">%2</a>")
                  .arg(D("hakkinda.gizlilik"), D("hakkinda.lisanslar")));
    EXPECT_FALSE(h.baglantilar->text().contains("http"));
    EXPECT_FALSE(h.baglantilar->openExternalLinks());
    EXPECT_EQ(h.baglantilar->textInteractionFlags(), Qt::TextBrowserInteraction);
    EXPECT_EQ(h.baglantilar->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(h.baglantilar->accessibleName(), D("hakkinda.baglantilar_erisim"));
    EXPECT_EQ(h.gunluk_dugmesi->text(), D("hakkinda.gunluk_ac"));
    EXPECT_EQ(h.kapat->text(), D("genel.kapat"));
    EXPECT_TRUE(h.kapat->isDefault());
    EXPECT_EQ(kestrova::arayuz::ana_pencere::DESTEK, std::string(kestrova::arayuz::hakkinda::DESTEK));
  }
}

// The libraries the executable links, each to the component whose licence covers it; the C
// and C++ run-time libraries of the system are no component of the program.
std::string bilesen_kodu(const std::string& kutuphane) {
  const std::vector<std::pair<std::string, std::string>> kurallar = {
      {"libQt6Svg.", "qt_svg"}, {"libQt6", "qt"},          {"libssl.", "openssl"},
      {"libcrypto.", "openssl"}, {"libz.", "zlib"},        {"libicu", "icu"},
      {"libboost_", "boost"},   {"libavformat.", "ffmpeg"}, {"libavcodec.", "ffmpeg"},
      {"libavutil.", "ffmpeg"}, {"libswscale.", "ffmpeg"}, {"libswresample.", "ffmpeg"},
      {"libxcb", "xcb"},
  };
  for (const auto& [bas, kod] : kurallar)
    if (kutuphane.starts_with(bas)) return kod;
  for (const char* sistem : {"libstdc++.", "libm.", "libgcc_s.", "libc.", "ld-linux"})
    if (kutuphane.starts_with(sistem)) return "";
  return "?";
}

// Every component's licence text lies beside the program and the About window shows it
// without a network: each linked library is covered, the icon set's MIT text among them.
TEST_F(Hakkinda, LisanslarCevrimdisiHerBilesenIcinGosterilir) {
  hk::lisans_dizini_ayarla(veri() / "lisanslar");
  std::set<std::string> kodlar;
  for (const auto& b : hk::BILESENLER) {
    SCOPED_TRACE(std::string(b.kod));
    kodlar.insert(std::string(b.kod));
    ASSERT_TRUE(fs::is_regular_file(veri() / "lisanslar" / (std::string(b.kod) + ".txt")));
    const QString metin = hk::lisans_metni(b.kod);
    EXPECT_GT(metin.size(), 500);
    EXPECT_TRUE(metin.contains("Copyright", Qt::CaseInsensitive));
  }
  EXPECT_TRUE(hk::lisans_metni("fluentui").startsWith("MIT License"));
  EXPECT_TRUE(hk::lisans_metni("fluentui").contains("Microsoft Corporation"));
  EXPECT_TRUE(hk::lisans_metni("qt").contains("The Qt Company"));
  EXPECT_TRUE(hk::lisans_metni("openssl").contains("Apache"));
  EXPECT_TRUE(hk::lisans_metni("ffmpeg").contains("FFmpeg"));

  // The executable's own list of the libraries it needs.
  const fs::path exe = kestrova::test::derleme_kok() / "tessavane";
  ASSERT_TRUE(fs::is_regular_file(exe));
  QProcess objdump;
  objdump.start("objdump", {"-p", QString::fromStdString(exe.string())});
  ASSERT_TRUE(objdump.waitForFinished(60000));
  const QString cikti = QString::fromUtf8(objdump.readAllStandardOutput());
  int kutuphaneler = 0;
  for (const QString& satir : cikti.split('\n')) {
    const QStringList parca = satir.simplified().split(' ');
    if (parca.size() != 2 || parca[0] != "NEEDED") continue;
    ++kutuphaneler;
    const std::string kod = bilesen_kodu(parca[1].toStdString());
    EXPECT_NE(kod, "?") << parca[1].toStdString() << " has no licence entry";
    if (!kod.empty() && kod != "?") {
      EXPECT_TRUE(kodlar.count(kod)) << kod;
    }
  }
  EXPECT_GT(kutuphaneler, 10);

  // The window: one row per component, each showing its own text.
  HakkindaPenceresi h;
  EXPECT_EQ(h.lisans_dugmesi->text(), D("hakkinda.lisans_dugmesi"));
  hk::LisansPenceresi p(&h);
  ASSERT_EQ(p.liste->count(), static_cast<int>(hk::BILESENLER.size()));
  EXPECT_TRUE(p.metin->isReadOnly());
  for (int i = 0; i < p.liste->count(); ++i) {
    p.liste->setCurrentRow(i);
    EXPECT_EQ(p.liste->item(i)->text(), q(std::string(hk::BILESENLER[static_cast<std::size_t>(i)].ad)));
    EXPECT_EQ(p.metin->toPlainText(), hk::lisans_metni(hk::BILESENLER[static_cast<std::size_t>(i)].kod));
  }
  bool acildi = false;
  EXPECT_TRUE(kestrova::test::modal_ile([&] { h.lisans_dugmesi->click(); }, [&](QWidget* w) {
    acildi = qobject_cast<hk::LisansPenceresi*>(w) != nullptr;
  }));
  EXPECT_TRUE(acildi);

  // A text that cannot be read says so in its place.
  GeciciKlasor bos;
  hk::lisans_dizini_ayarla(bos.yol());
  hk::LisansPenceresi eksik;
  EXPECT_EQ(eksik.metin->toPlainText(), q(ceviri::D("lisans.okunamadi", {{"tur", "DosyaYok"}})));
  hk::lisans_dizini_ayarla({});
}

// The licence window opened from About, its list reached from the keyboard: on every row,
// one-line and wrapped, the focus frame changes only pixels of the row's plain background,
// never a pixel of its text.
TEST_F(Hakkinda, LisansListesininOdakCercevesiMetneDegmez) {
  hk::lisans_dizini_ayarla(veri() / "lisanslar");
  HakkindaPenceresi h;
  ASSERT_TRUE(kestrova::test::etkinlestir(&h));
  int satirlar = 0;
  EXPECT_TRUE(kestrova::test::modal_ile([&] { h.lisans_dugmesi->click(); }, [&](QWidget* w) {
    auto* p = qobject_cast<hk::LisansPenceresi*>(w);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(p));
    for (int r = 0; r < p->liste->count(); ++r) {
      SCOPED_TRACE(r);
      p->liste->setCurrentRow(r);
      p->liste->scrollToItem(p->liste->item(r));
      p->metin->setFocus(Qt::ShortcutFocusReason);
      QCoreApplication::processEvents();
      const QImage once = p->liste->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
      // Focus from the keyboard, as a Tab press gives it.
      p->liste->setFocus(Qt::ShortcutFocusReason);
      QCoreApplication::processEvents();
      ASSERT_TRUE(p->liste->hasFocus());
      ASSERT_TRUE(p->testAttribute(Qt::WA_KeyboardFocusChange));
      const QImage sonra = p->liste->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
      ASSERT_EQ(once.size(), sonra.size());
      const QRect satir = p->liste->visualItemRect(p->liste->item(r)).intersected(once.rect());
      const QRgb zemin = once.pixel(satir.left() + 1, satir.top() + 1);
      int cerceve = 0, metinde = 0;
      for (int y = satir.top(); y <= satir.bottom(); ++y) {
        for (int x = satir.left(); x <= satir.right(); ++x) {
          if (once.pixel(x, y) == sonra.pixel(x, y)) continue;
          ++cerceve;
          if (once.pixel(x, y) != zemin) {
            ++metinde;
            ADD_FAILURE() << "text under the frame at " << x - satir.left() << "," << y - satir.top() << " of " << satir.width() << "x" << satir.height();
          }
        }
      }
      EXPECT_GE(cerceve, 2 * (satir.width() + satir.height()));
      EXPECT_EQ(metinde, 0);
      ++satirlar;
    }
  }));
  EXPECT_EQ(satirlar, static_cast<int>(hk::BILESENLER.size()));
  hk::lisans_dizini_ayarla({});
}

TEST_F(Hakkinda, BaslikErisimIsaretiOlmadanDaAyniKalir) {
  GeciciKlasor diller;
  const std::string en = dosya_oku(veri() / "diller/en.json");
  dosya_yaz(diller / "en.json", en);
  dosya_yaz(diller / "tr.json", "{\"menu.hakkinda\": \"{urun} bilgi\"}");
  ceviri::diller_dizini_ayarla(diller.yol().string());
  ceviri::yukle("tr");
  HakkindaPenceresi h;
  EXPECT_EQ(h.windowTitle(), "Tessavane bilgi");
}

TEST_F(Hakkinda, GunlukKlasoruYoksaOlusturulupAcilir) {
  kestrova::test::SahteMasaustu masaustu;
  HakkindaPenceresi h;
  const fs::path gunluk = kestrova::yollar::gunluk_dizini();
  ASSERT_TRUE(gunluk.string().starts_with(_ev.yol().string()));
  // The whole data folder is missing: it is made, then the log folder is opened; again with
  // the folder present, only opened.
  ASSERT_FALSE(fs::exists(gunluk.parent_path()));
  for (int i = 1; i <= 2; ++i) {
    h.gunluk_dugmesi->click();
    EXPECT_TRUE(fs::is_directory(gunluk));
    ASSERT_EQ(masaustu.acilanlar().size(), static_cast<std::size_t>(i));
    EXPECT_EQ(masaustu.acilanlar().back(), QUrl::fromLocalFile(q(gunluk.string())));
  }
  EXPECT_EQ(fs::status(gunluk).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(Hakkinda, GunlukKlasoruOlusturulamazsaTekKritikSatirPencereAcik) {
  GeciciKlasor kayit;
  kestrova::gunluk::gunlugu_kur(kayit.yol().string());
  kestrova::test::SahteMasaustu masaustu;
  // A regular file stands where the data folder should be.
  fs::create_directories(_ev / "yerel");
  dosya_yaz(_ev / "yerel" / "Tessavane", "dosya");
  HakkindaPenceresi h;
  h.show();
  h.gunluk_dugmesi->click();
  QCoreApplication::processEvents();
  EXPECT_TRUE(h.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(masaustu.acilanlar().empty());
  kestrova::gunluk::gunlugu_kapat();
  const std::string metin = dosya_oku(kayit / "uygulama.log");
  std::size_t kritik = 0;
  for (std::size_t i = metin.find(" CRITICAL "); i != std::string::npos; i = metin.find(" CRITICAL ", i + 1)) ++kritik;
  EXPECT_EQ(kritik, 1u) << metin;
  EXPECT_NE(metin.find("unhandled exception: kestrova."), std::string::npos) << metin;
  EXPECT_EQ(metin.find(_ev.yol().string()), std::string::npos);
}

TEST_F(Hakkinda, KlavyeBaglantilardanGecerEnterKapatirF1Gizlilik) {
  HakkindaPenceresi h;
  ASSERT_TRUE(kestrova::test::etkinlestir(&h));
  EXPECT_NE(h.f1, nullptr);
  EXPECT_EQ(h.f1->parent(), &h);
  // Enter presses Close.
  QSignalSpy kabul(&h, &QDialog::accepted);
  h.kapat->setFocus();
  QTest::keyClick(&h, Qt::Key_Return);
  EXPECT_EQ(kabul.count(), 1);

  // Tab: the links label first, then the log button, the licences button, then Close.
  HakkindaPenceresi h2;
  ASSERT_TRUE(kestrova::test::etkinlestir(&h2));
  h2.baglantilar->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(QApplication::focusWidget(), h2.baglantilar);
  QWidget* sira = h2.baglantilar;
  std::vector<QWidget*> sonrakiler;
  for (int i = 0; i < 3; ++i) {
    sira = sira->nextInFocusChain();
    while (!(sira->focusPolicy() & Qt::TabFocus)) sira = sira->nextInFocusChain();
    sonrakiler.push_back(sira);
  }
  EXPECT_EQ(sonrakiler, (std::vector<QWidget*>{h2.gunluk_dugmesi, h2.lisans_dugmesi, h2.kapat}));

  // Escape rejects.
  QSignalSpy ret(&h2, &QDialog::rejected);
  QTest::keyClick(&h2, Qt::Key_Escape);
  EXPECT_EQ(ret.count(), 1);

  // F1 opens the privacy topic above the window.
  HakkindaPenceresi h3;
  ASSERT_TRUE(kestrova::test::etkinlestir(&h3));
  int satir = -1;
  QWidget* ust = nullptr;
  EXPECT_TRUE(kestrova::test::modal_ile([&] { QTest::keyClick(&h3, Qt::Key_F1); }, [&](QWidget* w) {
    auto* y = qobject_cast<kestrova::arayuz::YardimPenceresi*>(w);
    ASSERT_NE(y, nullptr);
    satir = y->liste->currentRow();
    ust = w->parentWidget();
  }));
  EXPECT_EQ(satir, 3);
  EXPECT_EQ(ust, &h3);
}

// Every stop of the window's Tab cycle shows the keyboard focus, in both schemes, the links
// included: Tab into the links label from Close lands on its first link, Shift+Tab into it from
// the log button on its last, and no Tab stops on the label as a whole, showing nothing.
TEST_F(Hakkinda, HerSekmeDuragiOdagiGosterir) {
  kestrova::test::her_semada([] {
    HakkindaPenceresi h;
    ASSERT_TRUE(kestrova::test::etkinlestir(&h));
    const auto duraklar = kestrova::test::sekme_turu(h.kapat);
    for (QWidget* w : {static_cast<QWidget*>(h.baglantilar), static_cast<QWidget*>(h.gunluk_dugmesi),
                       static_cast<QWidget*>(h.lisans_dugmesi), static_cast<QWidget*>(h.kapat)}) {
      EXPECT_NE(std::find(duraklar.begin(), duraklar.end(), w), duraklar.end())
          << kestrova::test::durak_adi(w);
    }
    h.kapat->setFocus(Qt::TabFocusReason);
    QTest::keyClick(h.kapat, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), h.baglantilar);
    EXPECT_EQ(h.baglantilar->selectedText(), QString::fromUtf8(hk::DESTEK));
    h.gunluk_dugmesi->setFocus(Qt::TabFocusReason);
    QTest::keyClick(h.gunluk_dugmesi, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), h.baglantilar);
    EXPECT_EQ(h.baglantilar->selectedText(), D("hakkinda.lisanslar"));
  });
}

// Each link clicked as a user does, line by line: only the mailbox reaches the desktop; the
// privacy link opens the help on its topic and the licences link the licence window, both
// modally above the About window, and no web address is handed to the desktop.
TEST_F(Hakkinda, BaglantiTiklamasiYalnizPostayiMasaustuneVerir) {
  enum class Acilan { Masaustu, Yardim, Lisans };
  struct Durum {
    const char* ad;
    int satir;
    Acilan beklenen;
  };
  const Durum durumlar[] = {
      {"mail", 0, Acilan::Masaustu},
      {"privacy", 1, Acilan::Yardim},
      {"licences", 2, Acilan::Lisans},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    kestrova::test::SahteMasaustu masaustu;
    HakkindaPenceresi h;
    ASSERT_TRUE(kestrova::test::etkinlestir(&h));
    const QFontMetrics olcu = h.baglantilar->fontMetrics();
    const QPoint nokta(10, h.baglantilar->contentsRect().top() + olcu.lineSpacing() * d.satir + olcu.height() / 2);
    auto tikla = [&] { QTest::mouseClick(h.baglantilar, Qt::LeftButton, {}, nokta); };
    if (d.beklenen == Acilan::Masaustu) {
      tikla();
      QCoreApplication::processEvents();
      ASSERT_EQ(masaustu.acilanlar().size(), 1u);
      EXPECT_EQ(masaustu.acilanlar().back().toString(), "mailto:destek@halvorinde.example");
      continue;
    }
    int yardim_satiri = -1;
    bool lisans = false;
    QWidget* ust = nullptr;
    EXPECT_TRUE(kestrova::test::modal_ile(tikla, [&](QWidget* w) {
      ust = w->parentWidget();
      lisans = qobject_cast<hk::LisansPenceresi*>(w) != nullptr;
      if (auto* y = qobject_cast<kestrova::arayuz::YardimPenceresi*>(w)) yardim_satiri = y->liste->currentRow();
    }));
    EXPECT_EQ(ust, &h);
    if (d.beklenen == Acilan::Yardim) {
      EXPECT_EQ(yardim_satiri, 3);  // the privacy topic, as F1 opens it
    } else {
      EXPECT_TRUE(lisans);
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(masaustu.acilanlar().empty());
    EXPECT_TRUE(h.isVisible());
  }
}

}  // namespace

KESTROVA_QT_TEST_ANA()
