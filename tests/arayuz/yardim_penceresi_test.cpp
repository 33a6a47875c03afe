// The built-in help: the topic files as the build lays them out, the lookup with its fallbacks,
// the Markdown view, the help window, F1 in the main window and in dialogs, and the commands
// that the topics document, run against a stamped capture folder.
#include "kestrova/arayuz/yardim_penceresi.hpp"
#include "kestrova/arayuz/tanitim.hpp"

#include "kestrova/arayuz/ana_pencere.hpp"
#include "kestrova/arayuz/ayarlar_penceresi.hpp"
#include "kestrova/arayuz/toplu_penceresi.hpp"
#include "kestrova/arayuz/vaka_penceresi.hpp"
#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/arayuz/halvorinde_tema/belirtecler.hpp"
#include "kestrova/arayuz/halvorinde_tema/simgeler.hpp"
#include "kestrova/cekirdek/json.hpp"
#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/cekirdek/warc.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/vakalar.hpp"
#include "kestrova/yollar.hpp"
#include "yardim/tsa_pki.hpp"
#include "yardim/yerel_tsa.hpp"

#include "arayuz/masaustu.hpp"
#include "arayuz/qt_ortam.hpp"

#include <QAction>
#include <QMenuBar>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace yp = kestrova::arayuz::yardim_penceresi;
namespace ap = kestrova::arayuz::ana_pencere;
namespace ceviri = kestrova::ceviri;
using kestrova::test::dosya_oku;
using kestrova::test::dosya_yaz;
using kestrova::test::GeciciKlasor;
using kestrova::test::modal_ile;

const std::vector<std::string> DILLER = {"tr", "en"};

fs::path veri() { return kestrova::test::derleme_kok() / "kestrova"; }

std::vector<std::string> tum_konular() {
  std::vector<std::string> k(yp::KONULAR.begin(), yp::KONULAR.end());
  k.push_back("yenilikler");
  return k;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

class Yardim : public ::testing::Test {
 protected:
  void SetUp() override {
    kestrova::test::urun_hazirla();
    ceviri::yukle("en");
  }
  void TearDown() override {
    yp::yardim_dizini_ayarla("");
    ceviri::yukle("en");
  }
  // A help folder of the test's own.
  fs::path fikstur() {
    yp::yardim_dizini_ayarla(_klasor.yol().string());
    fs::create_directories(_klasor / "tr");
    fs::create_directories(_klasor / "en");
    return _klasor.yol();
  }
  GeciciKlasor _klasor;
};

// The links of the document that a view shows.
std::vector<QString> baglantilar(const QTextDocument* belge) {
  std::vector<QString> adresler;
  for (QTextBlock b = belge->begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (f.isValid() && f.charFormat().isAnchor()) adresler.push_back(f.charFormat().anchorHref());
    }
  }
  return adresler;
}

// ---------------------------------------------------------------------------------------------
// The topic files

TEST_F(Yardim, HerKonuIkiDildeVarVeBuildYaninaKopyalar) {
  const auto tr = kestrova::cekirdek::json::oku(dosya_oku(veri() / "diller/tr.json"));
  const auto en = kestrova::cekirdek::json::oku(dosya_oku(veri() / "diller/en.json"));
  for (const auto& konu : tum_konular()) {
    for (const auto& dil : DILLER) {
      SCOPED_TRACE(dil + "/" + konu);
      const fs::path kaynak = kestrova::test::kaynak_kok() / "kestrova/yardim" / dil / (konu + ".md");
      const fs::path kopya = veri() / "yardim" / dil / (konu + ".md");
      ASSERT_TRUE(fs::is_regular_file(kaynak));
      ASSERT_TRUE(fs::is_regular_file(kopya));
      const std::string metin = dosya_oku(kaynak);
      EXPECT_EQ(dosya_oku(kopya), metin);
      EXPECT_TRUE(kestrova::cekirdek::metin::utf8_gecerli(metin));
      EXPECT_FALSE(metin.starts_with("\xEF\xBB\xBF"));
      EXPECT_TRUE(metin.starts_with("# "));
      EXPECT_GT(metin.size(), 800u);
      // What the window shows is the file, without a fallback.
      EXPECT_EQ(yp::konu_metni(q(konu), q(dil)).toStdString(), metin);
    }
    // The list row of each help topic has its text in both languages.
    if (konu != "yenilikler") {
      const std::string anahtar = "yardim.konu." + konu;
      EXPECT_TRUE(tr.contains(anahtar)) << anahtar;
      EXPECT_TRUE(en.contains(anahtar)) << anahtar;
    }
  }
  // The two languages name the same files of a capture folder.
  for (const auto& konu : tum_konular()) {
    std::set<std::string> adlar[2];
    static const std::regex dosya(R"(`([a-z0-9_*.-]+\.(?:png|mp4|mhtml|gz|json|tsr|pdf|log|md))`)");
    for (std::size_t i = 0; i < 2; ++i) {
      const std::string metin = dosya_oku(veri() / "yardim" / DILLER[i] / (konu + ".md"));
      for (std::sregex_iterator it(metin.begin(), metin.end(), dosya), son; it != son; ++it) adlar[i].insert((*it)[1]);
    }
    EXPECT_EQ(adlar[0], adlar[1]) << konu;
  }
}

TEST_F(Yardim, BaglantilarDisAdresVeMasaustundeAcilir) {
  // Every link of every topic leaves the help: a relative link would replace the page in the
  // view with nothing.
  std::size_t toplam = 0;
  for (const auto& dil : DILLER) {
    ceviri::yukle(dil);
    yp::YardimPenceresi p;
    for (int satir = 0; satir < p.liste->count(); ++satir) {
      p.liste->setCurrentRow(satir);
      for (const QString& adres : baglantilar(p.metin->document())) {
        ++toplam;
        EXPECT_TRUE(adres.startsWith("https://") || adres.startsWith("mailto:"))
            << dil << " " << satir << " " << adres.toStdString();
      }
    }
  }
  EXPECT_GT(toplam, 0u);

  // A click on a link hands it to the desktop and leaves the page as it was.
  ceviri::yukle("en");
  yp::YardimPenceresi p(QStringLiteral("sss"));
  p.resize(840, 580);
  ASSERT_TRUE(kestrova::test::etkinlestir(&p));
  const auto adresler = baglantilar(p.metin->document());
  ASSERT_FALSE(adresler.empty());
  const QString once = p.metin->toPlainText();
  QTextCursor imlec = p.metin->document()->find(QStringLiteral("support mailbox"));
  ASSERT_FALSE(imlec.isNull());
  p.metin->setTextCursor(imlec);
  p.metin->ensureCursorVisible();
  QCoreApplication::processEvents();
  imlec.setPosition(imlec.selectionStart() + 3);
  const QPoint nokta = p.metin->cursorRect(imlec).center();
  kestrova::test::SahteMasaustu masaustu;
  QTest::mouseClick(p.metin->viewport(), Qt::LeftButton, {}, nokta);
  ASSERT_EQ(masaustu.acilanlar().size(), 1u);
  EXPECT_EQ(masaustu.acilanlar()[0].toString().toStdString(),
            std::string("mailto:") + kestrova::arayuz::hakkinda::DESTEK);
  EXPECT_EQ(p.metin->toPlainText(), once);
}

// ---------------------------------------------------------------------------------------------
// The lookup

TEST_F(Yardim, KonuMetniDilDosyasiYoksaIngilizceSonraBos) {
  const fs::path kok = fikstur();
  struct Durum {
    const char* ad;
    std::function<void()> hazirla;
    const char* beklenen;
  };
  const std::vector<Durum> durumlar = {
      {"turkish file", [&] {
         dosya_yaz(kok / "tr/vakalar.md", "# Vakalar\n");
         dosya_yaz(kok / "en/vakalar.md", "# Cases\n");
       }, "# Vakalar\n"},
      {"english only", [&] { dosya_yaz(kok / "en/vakalar.md", "# Cases\n"); }, "# Cases\n"},
      {"folder in place of the turkish file", [&] {
         fs::create_directories(kok / "tr/vakalar.md");
         dosya_yaz(kok / "en/vakalar.md", "# Cases\n");
       }, "# Cases\n"},
      {"neither", [] {}, ""},
      {"byte-order mark dropped", [&] { dosya_yaz(kok / "tr/vakalar.md", "\xEF\xBB\xBF# Vakalar\n"); },
       "# Vakalar\n"},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    fs::remove_all(kok / "tr");
    fs::remove_all(kok / "en");
    fs::create_directories(kok / "tr");
    fs::create_directories(kok / "en");
    d.hazirla();
    EXPECT_EQ(yp::konu_metni("vakalar", "tr").toStdString(), d.beklenen);
    // The window shows the same on the Cases row, and no stray character from a mark.
    ceviri::yukle("tr");
    yp::YardimPenceresi p(QStringLiteral("vakalar"));
    EXPECT_EQ(p.liste->currentRow(), 1);
    EXPECT_EQ(p.metin->toPlainText().toStdString(), kestrova::cekirdek::metin::kirp(std::string(d.beklenen).substr(d.beklenen[0] ? 2 : 0)));
    EXPECT_FALSE(p.metin->toPlainText().contains(QChar(0xFEFF)));
  }
  // English asked for: the English file is simply looked for twice.
  EXPECT_EQ(yp::konu_metni("yok", "en"), QString());
}

TEST_F(Yardim, OkunamayanKonuHataVerirPencereAcikKalir) {
  const fs::path kok = fikstur();
  dosya_yaz(kok / "en/klavye.md", "# Keys \xC3\x28\n");
  dosya_yaz(kok / "en/baslarken.md", "# Start\n");
  kestrova::test::seyrek_dosya(kok / "en/sss.md", yp::KONU_SINIRI + 1);
  EXPECT_THROW(yp::konu_metni("klavye", "en"), kestrova::CozmeHatasi);
  EXPECT_THROW(yp::konu_metni("sss", "tr"), kestrova::GecersizDeger);
  yp::YardimPenceresi p;
  EXPECT_EQ(p.metin->toPlainText(), "Start");
  // The bad row shows an empty page instead of the previous topic, and the window goes on.
  p.liste->setCurrentRow(2);
  EXPECT_EQ(p.liste->currentRow(), 2);
  EXPECT_TRUE(p.metin->toPlainText().isEmpty());
  p.liste->setCurrentRow(0);
  EXPECT_EQ(p.metin->toPlainText(), "Start");
}

// ---------------------------------------------------------------------------------------------
// The view and the window

TEST_F(Yardim, BasliklarTemaBoyutlarinaGelir) {
  QTextBrowser v;
  const QFont govde = v.font();
  yp::markdown_goster(&v, "# Bir\n\nmetin\n\n## Iki\n\n#### Dort\n\nson *vurgu*\n");
  struct Beklenen {
    QString metin;
    int duzey;
    double punto;
  };
  const std::vector<Beklenen> bloklar = {
      {"Bir", 1, 14}, {"metin", 0, 0}, {"Iki", 2, 11}, {"Dort", 4, 11}, {"son vurgu", 0, 0}};
  QTextBlock b = v.document()->begin();
  for (const Beklenen& e : bloklar) {
    ASSERT_TRUE(b.isValid());
    SCOPED_TRACE(e.metin.toStdString());
    EXPECT_EQ(b.text(), e.metin);
    EXPECT_EQ(b.blockFormat().headingLevel(), e.duzey);
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (e.duzey != 0) {
        EXPECT_EQ(f.fontPointSize(), e.punto);
        EXPECT_EQ(f.fontWeight(), QFont::DemiBold);
      } else {
        EXPECT_NE(f.fontPointSize(), 14);
        EXPECT_NE(f.fontPointSize(), 11);
        EXPECT_NE(f.fontWeight(), QFont::DemiBold);
      }
    }
    b = b.next();
  }
  // The previous content goes; an empty text leaves the view empty.
  yp::markdown_goster(&v, "");
  EXPECT_TRUE(v.document()->isEmpty());
  EXPECT_EQ(v.font(), govde);
}

// Every topic of both languages fits the width of the help window's view: its tables and long
// commands wrap inside, nothing needs a sideways scroll, nothing is cut.
TEST_F(Yardim, TablolarVeUzunKomutlarPencereGenisligindeKalir) {
  for (const auto& dil : DILLER) {
    for (const std::string& konu : tum_konular()) {
      SCOPED_TRACE(dil + "/" + konu);
      QTextBrowser v;
      v.resize(560, 400);
      v.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
      yp::markdown_goster(&v, yp::konu_metni(q(konu), q(dil)));
      QCoreApplication::processEvents();
      EXPECT_EQ(v.horizontalScrollBar()->maximum(), 0);
      EXPECT_LE(v.document()->size().width(), v.viewport()->width() + 1);
    }
  }
  // A table and a command longer than the view, with no space in the command.
  QTextBrowser v;
  v.resize(400, 300);
  v.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&v));
  yp::markdown_goster(&v, "| a | b |\n|---|---|\n| " + QString(60, 'x') + " uzun hücre metni burada | " +
                              QString(40, 'y') + " |\n\n```sh\n" + QString(200, 'z') + "\n```\n");
  QCoreApplication::processEvents();
  EXPECT_EQ(v.horizontalScrollBar()->maximum(), 0);
  EXPECT_TRUE(v.toPlainText().contains(QString(200, 'z')));
}

TEST_F(Yardim, PencereKonusunuSecerDosyayiHerSecimdeOkur) {
  for (const auto& dil : DILLER) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    yp::YardimPenceresi p(QStringLiteral("sss"));
    EXPECT_EQ(p.windowTitle(), q(ceviri::D("yardim.baslik", {{"urun", "Tessavane"}})));
    EXPECT_EQ(p.size(), QSize(840, 580));
    EXPECT_EQ(p.liste->width(), 240);
    EXPECT_EQ(p.liste->accessibleName(), q(ceviri::D("yardim.konular")));
    EXPECT_EQ(p.metin->accessibleName(), q(ceviri::D("yardim.icerik")));
    EXPECT_TRUE(p.metin->openExternalLinks());
    ASSERT_EQ(p.liste->count(), 6);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(p.liste->item(i)->text(),
                q(ceviri::D("yardim.konu." + std::string(yp::KONULAR[static_cast<std::size_t>(i)]))));
      EXPECT_TRUE(p.liste->item(i)->icon().isNull());
    }
    EXPECT_EQ(p.liste->currentRow(), 5);
    EXPECT_TRUE(p.metin->toPlainText().startsWith(q(ceviri::D("yardim.konu.sss"))));
  }
  ceviri::yukle("en");
  for (const QString& konu : {QStringLiteral("yenilikler"), QStringLiteral("yok"), QString()}) {
    yp::YardimPenceresi p(konu);
    EXPECT_EQ(p.liste->currentRow(), 0);
    EXPECT_TRUE(p.metin->toPlainText().startsWith("Getting started"));
  }
  EXPECT_EQ(yp::YardimPenceresi().liste->currentRow(), 0);

  // An edited file shows its new text when its row is chosen again.
  const fs::path kok = fikstur();
  dosya_yaz(kok / "en/baslarken.md", "# Old\n");
  dosya_yaz(kok / "en/vakalar.md", "# Cases\n");
  yp::YardimPenceresi p;
  EXPECT_EQ(p.metin->toPlainText(), "Old");
  dosya_yaz(kok / "en/baslarken.md", "# New\n");
  EXPECT_EQ(p.metin->toPlainText(), "Old");
  p.liste->setCurrentRow(1);
  p.liste->setCurrentRow(0);
  EXPECT_EQ(p.metin->toPlainText(), "New");
}

// ---------------------------------------------------------------------------------------------
// F1

// The topic of a help window that came up, and its parent.
struct Acilan {
  std::string konu;
  QWidget* ust = nullptr;
  // Where the heading numbered "3." stands in the view, from its top; -1 without one.
  int bolum3_ust = -1;
  int gorunum_boyu = 0;
  // The same for every numbered heading, by its number ("5").
  std::map<std::string, int> bolum_ustleri{};
};
Acilan yardim_bilgisi(QWidget* w) {
  auto* p = qobject_cast<yp::YardimPenceresi*>(w);
  if (p == nullptr) return {"(" + std::string(w->metaObject()->className()) + ")", w->parentWidget()};
  const int satir = p->liste->currentRow();
  Acilan a{std::string(yp::KONULAR.at(static_cast<std::size_t>(satir))), p->parentWidget()};
  a.gorunum_boyu = p->metin->viewport()->height();
  for (QTextBlock b = p->metin->document()->begin(); b.isValid(); b = b.next()) {
    if (b.blockFormat().headingLevel() > 0 && b.text().startsWith("3.")) {
      a.bolum3_ust = p->metin->cursorRect(QTextCursor(b)).top();
    }
    const QString baslik = b.text();
    const qsizetype nokta = baslik.indexOf(QLatin1Char('.'));
    if (b.blockFormat().headingLevel() > 0 && nokta > 0 && baslik.left(nokta).toInt() > 0) {
      a.bolum_ustleri[baslik.left(nokta).toStdString()] = p->metin->cursorRect(QTextCursor(b)).top();
    }
  }
  return a;
}

// Presses F1 in `w`, made the active window first (the offscreen platform does not give the
// activation back when a modal window closes).
void f1_bas(QWidget* w) {
  ASSERT_TRUE(kestrova::test::etkinlestir(w));
  QTest::keyClick(w, Qt::Key_F1);
}

TEST_F(Yardim, F1AnaPencereninHerSayfasindaKonusunuAcar) {
  GeciciKlasor ev;
  auto ayar = kestrova::sistem::ayarlar::VARSAYILAN;
  ayar["vaka_koku"] = (ev / "vakalar").string();
  ap::AnaPencere p(ayar);
  ASSERT_TRUE(kestrova::test::etkinlestir(&p));
  // Capture and Verify open getting started, Verify at its section on verifying.
  for (const auto& [satir, konu, bolum] : std::vector<std::tuple<int, std::string, const char*>>{
           {0, "baslarken", nullptr}, {1, "vakalar", nullptr}, {2, "baslarken", "4"}}) {
    SCOPED_TRACE(satir);
    p.gezinme->setCurrentRow(satir);
    Acilan a;
    EXPECT_TRUE(modal_ile([&] { f1_bas(&p); }, [&](QWidget* w) { a = yardim_bilgisi(w); }));
    EXPECT_EQ(a.konu, konu);
    EXPECT_EQ(a.ust, &p);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    if (bolum != nullptr) {
      ASSERT_EQ(a.bolum_ustleri.count(bolum), 1u);
      EXPECT_GE(a.bolum_ustleri.at(bolum), 0);
      EXPECT_LT(a.bolum_ustleri.at(bolum), a.gorunum_boyu / 4);
      EXPECT_LT(a.bolum_ustleri.at("1"), 0);
    } else if (konu == "baslarken") {
      EXPECT_GE(a.bolum_ustleri.at("1"), 0);
    }
  }
  // The Help menu: the FAQ entry opens its own topic; About opens the About window.
  auto eylem = [&p](const char* anahtar, std::initializer_list<ceviri::Alan> alanlar = {}) -> QAction* {
    for (QAction* m : p.menuBar()->actions())
      for (QAction* e : m->menu()->actions())
        if (e->text() == q(ceviri::D(anahtar, alanlar))) return e;
    return nullptr;
  };
  Acilan a;
  ASSERT_NE(eylem("menu.sss"), nullptr);
  EXPECT_TRUE(modal_ile([&] { eylem("menu.sss")->trigger(); }, [&](QWidget* w) { a = yardim_bilgisi(w); }));
  EXPECT_EQ(a.konu, "sss");
  QWidget* hakkinda = nullptr;
  QWidget* ust = nullptr;
  EXPECT_TRUE(modal_ile([&] { eylem("menu.hakkinda", {{"urun", "Tessavane"}})->trigger(); },
                        [&](QWidget* w) {
                          hakkinda = qobject_cast<kestrova::arayuz::HakkindaPenceresi*>(w);
                          ust = w->parentWidget();
                        }));
  EXPECT_NE(hakkinda, nullptr);
  EXPECT_EQ(ust, &p);
}

// Every entry of every menu, triggered as the user would: each opens what it names, over the
// main window, or hands the desktop what it names. An entry missing from the table fails.
TEST_F(Yardim, HerMenuGirdisiAdiniVerdiginiAcar) {
  GeciciKlasor ev;
  const fs::path kok = ev / "vakalar";
  auto ayar = kestrova::sistem::ayarlar::VARSAYILAN;
  ayar["vaka_koku"] = kok.string();
  kestrova::sistem::vakalar::olustur(kok, "Dava");
  ap::AnaPencere p(ayar);
  ASSERT_TRUE(kestrova::test::etkinlestir(&p));
  kestrova::test::SahteMasaustu masaustu;

  struct Beklenen {
    std::string pencere;   // the class of the modal window that opens, or ""
    std::string konu;      // for the help window: its topic
    QUrl adres;            // what the desktop is handed, or empty
    int sayfa = -1;        // the page that comes up, or -1
  };
  const auto dosya = [](const std::string& yol) {
    return QUrl::fromLocalFile(QString::fromStdString(yol));
  };
  const std::map<std::string, Beklenen> tablo = {
      {"menu.yeni_yakalama", {"", "", {}, 0}},
      {"menu.yeni_vaka", {"kestrova::arayuz::vaka_penceresi::VakaPenceresi", "", {}, -1}},
      {"menu.vaka_klasoru", {"", "", dosya(kok.string()), -1}},
      {"menu.dogrula", {"", "", {}, 2}},
      {"menu.toplu", {"kestrova::arayuz::toplu_penceresi::TopluPenceresi", "", {}, -1}},
      {"menu.ayarlar", {"kestrova::arayuz::ayarlar_penceresi::AyarlarPenceresi", "", {}, -1}},
      // The section in view is Cases.
      {"menu.kilavuz", {"kestrova::arayuz::yardim_penceresi::YardimPenceresi", "vakalar", {}, -1}},
      {"menu.sss", {"kestrova::arayuz::yardim_penceresi::YardimPenceresi", "sss", {}, -1}},
      {"menu.gunluk", {"", "", dosya(kestrova::yollar::gunluk_dizini()), -1}},
      {"menu.destek", {"", "", QUrl(QStringLiteral("mailto:") + QString::fromUtf8(ap::DESTEK)), -1}},
      {"menu.hakkinda", {"kestrova::arayuz::hakkinda::HakkindaPenceresi", "", {}, -1}},
  };
  std::set<std::string> denenen;
  QAction* cikis = nullptr;
  for (const ap::Menu& m : ap::MENULER()) {
    for (const ap::MenuGirdisi& g : m.girdiler) {
      const std::string anahtar(g.anahtar);
      if (anahtar.empty()) continue;
      SCOPED_TRACE(anahtar);
      const QString metin = q(ceviri::D(anahtar, {{"urun", "Tessavane"}}));
      QAction* e = nullptr;
      for (QAction* b : p.menuBar()->actions())
        for (QAction* a : b->menu()->actions())
          if (a->text() == metin) e = a;
      ASSERT_NE(e, nullptr);
      if (anahtar == "menu.cikis") {
        cikis = e;
        continue;
      }
      const auto it = tablo.find(anahtar);
      ASSERT_NE(it, tablo.end());
      const Beklenen& b = it->second;
      denenen.insert(anahtar);
      p.gezinme->setCurrentRow(1);
      const std::size_t acilan_once = masaustu.acilanlar().size();
      std::string sinif, konu;
      QWidget* ust = nullptr;
      const bool modal = modal_ile([&] { e->trigger(); }, [&](QWidget* w) {
        sinif = w->metaObject()->className();
        ust = w->parentWidget();
        if (auto* y = qobject_cast<yp::YardimPenceresi*>(w))
          konu = yp::KONULAR.at(static_cast<std::size_t>(y->liste->currentRow()));
      });
      EXPECT_EQ(modal, !b.pencere.empty());
      EXPECT_EQ(sinif, b.pencere);
      EXPECT_EQ(ust, modal ? &p : nullptr);
      EXPECT_EQ(konu, b.konu);
      if (b.adres.isEmpty()) {
        EXPECT_EQ(masaustu.acilanlar().size(), acilan_once);
      } else {
        ASSERT_EQ(masaustu.acilanlar().size(), acilan_once + 1);
        EXPECT_EQ(masaustu.acilanlar().back(), b.adres);
      }
      EXPECT_EQ(p.sayfalar->currentIndex(), b.sayfa >= 0 ? b.sayfa : 1);
      EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
      EXPECT_TRUE(p.isVisible());
    }
  }
  EXPECT_EQ(denenen.size(), tablo.size());
  // Exit closes the window through its close flow, which writes the exit line with its reason.
  ASSERT_NE(cikis, nullptr);
  kestrova::gunluk::gunlugu_kur((ev / "gunluk").string());
  cikis->trigger();
  kestrova::gunluk::gunlugu_kapat();
  EXPECT_FALSE(p.isVisible());
  EXPECT_NE(dosya_oku(ev / "gunluk" / "uygulama.log").find("cikis sebep=pencere_menusu"),
            std::string::npos);
}

TEST_F(Yardim, F1BaglanmisPenceredeKonusunuUstundeAcarHerBasistaYeniPencere) {
  QDialog d;
  QShortcut* f1 = yp::f1_bagla(&d, QStringLiteral("vakalar"));
  EXPECT_EQ(f1->parent(), &d);
  EXPECT_EQ(f1->key(), QKeySequence(QKeySequence::HelpContents));
  ASSERT_TRUE(kestrova::test::etkinlestir(&d));
  std::vector<QPointer<QWidget>> acilanlar;
  for (int i = 0; i < 2; ++i) {
    Acilan a;
    EXPECT_TRUE(modal_ile([&] { f1_bas(&d); }, [&](QWidget* w) {
      a = yardim_bilgisi(w);
      acilanlar.emplace_back(w);
    }));
    EXPECT_EQ(a.konu, "vakalar");
    EXPECT_EQ(a.ust, &d);
    // Closed, the help window is gone and the dialog is in front again.
    QCoreApplication::processEvents();
    EXPECT_TRUE(acilanlar.back().isNull());
    EXPECT_TRUE(d.isVisible());
  }
  // The settings window's key opens getting started at its settings section, the new-case
  // dialog's the cases; the first-run and what's-new dialogs' getting started at its top; the
  // batch window's getting started at its batch section, in each language.
  for (const std::string& dil : DILLER) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    GeciciKlasor vaka;
    kestrova::arayuz::ayarlar_penceresi::AyarlarPenceresi ayarlar(kestrova::sistem::ayarlar::VARSAYILAN);
    kestrova::arayuz::toplu_penceresi::TopluPenceresi toplu(vaka.yol());
    kestrova::arayuz::IlkAcilisPenceresi ilk;
    kestrova::arayuz::YeniliklerPenceresi yenilikler;
    kestrova::arayuz::VakaPenceresi yeni_vaka;
    struct Beklenen {
      QWidget* pencere;
      std::string konu;
      const char* bolum;  // the numbered section at the top of the view; none: the topic's top
    };
    for (const Beklenen& b : std::vector<Beklenen>{{&ayarlar, "baslarken", "5"},
                                                   {&toplu, "baslarken", "3"},
                                                   {&ilk, "baslarken", nullptr},
                                                   {&yenilikler, "baslarken", nullptr},
                                                   {&yeni_vaka, "vakalar", nullptr}}) {
      SCOPED_TRACE(b.pencere->metaObject()->className());
      Acilan a;
      EXPECT_TRUE(modal_ile([&] { f1_bas(b.pencere); }, [&](QWidget* w) { a = yardim_bilgisi(w); }));
      EXPECT_EQ(a.konu, b.konu);
      EXPECT_EQ(a.ust, b.pencere);
      if (b.bolum) {
        ASSERT_EQ(a.bolum_ustleri.count(b.bolum), 1u);
        // The section's heading is in view: at the top, or as high as the topic's end allows
        // (the view scrolled past the topic's first section).
        const int ust = a.bolum_ustleri.at(b.bolum);
        EXPECT_GE(ust, 0);
        EXPECT_LT(ust, a.gorunum_boyu / 4 + (std::string_view(b.bolum) == "5" ? a.gorunum_boyu / 2 : 0));
        EXPECT_LT(a.bolum_ustleri.at("1"), 0);
      } else if (b.konu == "baslarken") {
        // The top of the topic: its section 3 lies further down.
        ASSERT_GE(a.bolum3_ust, 0);
        EXPECT_GT(a.bolum3_ust, a.gorunum_boyu / 4);
      }
      b.pencere->hide();
    }
  }
  ceviri::yukle("en");
  // The About window's key opens privacy.
  kestrova::arayuz::HakkindaPenceresi h;
  ASSERT_TRUE(kestrova::test::etkinlestir(&h));
  Acilan a;
  EXPECT_TRUE(modal_ile([&] { f1_bas(&h); }, [&](QWidget* w) { a = yardim_bilgisi(w); }));
  EXPECT_EQ(a.konu, "gizlilik");
  EXPECT_EQ(a.ust, &h);
  EXPECT_TRUE(h.isVisible());
}

// The keyboard topic says, in each language, how to stop a capture with the keys the Stop
// buttons have now (the capture browser holds the keyboard meanwhile), and names the About
// window's licences button as it reads.
TEST_F(Yardim, KlavyeKonusuDurdurmayiVeLisanslarDugmesiniAnlatir) {
  for (const std::string& dil : DILLER) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    const QString metin = yp::konu_metni(QStringLiteral("klavye"), q(dil));
    const auto tus = [](const char* anahtar) {
      return QKeySequence::mnemonic(q(ceviri::D(anahtar))).toString(QKeySequence::PortableText);
    };
    for (const char* anahtar : {"yakala.durdur", "toplu.durdur", "hakkinda.lisans_dugmesi"}) {
      const QString t = tus(anahtar);
      ASSERT_FALSE(t.isEmpty()) << anahtar;
      EXPECT_TRUE(metin.contains("**" + t + "**")) << anahtar << " " << t.toStdString();
    }
    EXPECT_TRUE(metin.contains(q(ceviri::D("hakkinda.lisans_dugmesi")).remove('&')));
    EXPECT_TRUE(metin.contains("Ctrl+Q"));
  }
  ceviri::yukle("en");
}

// ---------------------------------------------------------------------------------------------
// The documented checks, run against a stamped capture folder

// The shell blocks of a topic file.
std::vector<std::string> kabuk_bloklari(const std::string& metin) {
  std::vector<std::string> bloklar;
  static const std::regex blok(R"(```sh\n([\s\S]*?)```)");
  for (std::sregex_iterator it(metin.begin(), metin.end(), blok), son; it != son; ++it) bloklar.push_back((*it)[1]);
  return bloklar;
}

TEST_F(Yardim, BelgelenenDenetimKomutlariDamgaliPaketteCalisir) {
  namespace paket = kestrova::sistem::paket;
  // A capture folder as the engine leaves it: its files, the manifest, the two stamps.
  GeciciKlasor yakalama;
  const fs::path k = yakalama.yol();
  dosya_yaz(k / "ekran.png", std::string("\x89PNG\r\n\x1a\n", 8) + "resim");
  dosya_yaz(k / "ag.json", "{\"bicim\":1}");
  dosya_yaz(k / "yakalama.json", "{\"bicim\":1,\"baslik\":\"Örnek\"}");
  kestrova::cekirdek::warc::Degis d;
  d.istek_kimligi = "1";
  d.yontem = "GET";
  d.url = "https://example.com/";
  d.istek_basliklari = {{"Accept", "text/html"}};
  d.zaman = 1773480413;
  d.durum = 200;
  d.durum_metni = "OK";
  d.protokol = "http/1.1";
  d.yanit_basliklari = {{"Content-Type", "text/html"}};
  d.govde = "<p>merhaba</p>";
  const kestrova::cekirdek::warc::Degis* degisler[] = {&d};
  dosya_yaz(k / "sayfa.warc.gz", kestrova::cekirdek::warc::bayt(degisler, "Tessavane 1.0.1", 1773480413));
  const auto yazilan = paket::manifest_yaz(k, "2026-03-14T09:26:53+00:00", "Tessavane", "1.0.1");
  kestrova::test::TsaPki pki;
  kestrova::test::YerelTsa tsa({kestrova::test::tsa_imzasi(pki), {}, {}, 0}, pki.klasor() / "tsa");
  const auto damgalar = paket::damgala(k, yazilan.ozet,
                                       {{"digicert", tsa.adres("/")}, {"globalsign", tsa.adres("/tsa/r6advanced1")}},
                                       pki.kok().pem);
  ASSERT_EQ(damgalar.size(), 2u);
  ASSERT_TRUE(damgalar[0].gecerli) << damgalar[0].sorun;

  const std::string npm_bin = (kestrova::test::derleme_kok() / "npm/node_modules/.bin").string();
  ASSERT_TRUE(fs::exists(npm_bin + "/warcio")) << "run scripts/kur";
  auto calistir = [&](const std::string& komut) {
    // The system's root list stands for the test authority's root.
    std::string k2 = std::regex_replace(komut, std::regex("/etc/ssl/certs/ca-certificates\\.crt"),
                                        pki.kok().pem.string());
    return kestrova::test::calistir({"/bin/bash", "-c",
                                     "cd '" + k.string() + "' && PATH='" + npm_bin + "':/usr/bin:/bin && " + k2});
  };

  const auto en = kabuk_bloklari(dosya_oku(veri() / "yardim/en/vakalar.md"));
  const auto tr = kabuk_bloklari(dosya_oku(veri() / "yardim/tr/vakalar.md"));
  EXPECT_EQ(en, tr);
  ASSERT_EQ(en.size(), 6u);
  std::set<std::string> goruldu;
  for (const std::string& komut : en) {
    SCOPED_TRACE(komut);
    const auto s = calistir(komut);
    EXPECT_EQ(s.cikis_kodu, 0) << s.cikti << s.hata;
    if (komut.find("sha256sum -c") != std::string::npos) {
      EXPECT_EQ(s.cikti, "ag.json: OK\nekran.png: OK\nsayfa.warc.gz: OK\nyakalama.json: OK\n");
      goruldu.insert("dosyalar");
    } else if (komut.starts_with("sha256sum manifest.json")) {
      EXPECT_EQ(s.cikti, yazilan.ozet + "  manifest.json\n");
      goruldu.insert("ozet");
    } else if (komut.find("ts -verify") != std::string::npos) {
      EXPECT_NE(s.cikti.find("Verification: OK"), std::string::npos);
      goruldu.insert(komut.find("-attime") != std::string::npos ? "zaman" : "damga");
      // The other authority's stamp passes the same command.
      const auto g = calistir(std::regex_replace(komut, std::regex("damga-digicert"), "damga-globalsign"));
      EXPECT_NE(g.cikti.find("Verification: OK"), std::string::npos) << g.hata;
    } else if (komut.find("ts -reply") != std::string::npos) {
      EXPECT_NE(s.cikti.find("Time stamp: "), std::string::npos);
      goruldu.insert("metin");
    } else if (komut.find("warcio index") != std::string::npos) {
      EXPECT_NE(s.cikti.find("\"warcinfo\""), std::string::npos);
      EXPECT_NE(s.cikti.find("\"response\""), std::string::npos);
      EXPECT_NE(s.cikti.find("\"request\""), std::string::npos);
      goruldu.insert("warc");
    }
  }
  EXPECT_EQ(goruldu, (std::set<std::string>{"dosyalar", "ozet", "damga", "zaman", "metin", "warc"}));

  // The README gives the same commands: each of its shell blocks is one of those run above.
  const auto beni_oku = kabuk_bloklari(dosya_oku(kestrova::test::kaynak_kok() / "README.md"));
  EXPECT_EQ(beni_oku.size(), 4u);
  for (const std::string& komut : beni_oku) {
    EXPECT_NE(std::find(en.begin(), en.end(), komut), en.end()) << komut;
  }

  // The same checks catch a change: a file, then the manifest itself.
  dosya_yaz(k / "ag.json", "{\"bicim\":2}");
  const auto dosyalar = calistir(en[0]);
  EXPECT_NE(dosyalar.cikis_kodu, 0);
  EXPECT_NE(dosyalar.cikti.find("ag.json: FAILED"), std::string::npos);
  fs::remove(k / "manifest.json");
  dosya_yaz(k / "manifest.json", yazilan.bayt + " ");
  const auto damga = calistir(en[2]);
  EXPECT_NE(damga.cikis_kodu, 0);
  EXPECT_EQ(damga.cikti.find("Verification: OK"), std::string::npos);
}

}  // namespace

KESTROVA_QT_TEST_ANA()
