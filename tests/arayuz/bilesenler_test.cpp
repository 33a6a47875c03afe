// The product's building blocks: the colour-scheme choice, the application style sheet, the
// icon bindings, the product icon and the widget factories.
#include "kestrova/arayuz/bilesenler.hpp"

#include "kestrova/arayuz/halvorinde_tema/renk_semasi.hpp"
#include "kestrova/arayuz/halvorinde_tema/simgeler.hpp"
#include "kestrova/arayuz/halvorinde_tema/tema.hpp"

#include "arayuz/qt_ortam.hpp"

#include <QHBoxLayout>
#include <QPixmap>
#include <QVBoxLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

namespace ht = kestrova::arayuz::halvorinde_tema;
namespace bl = kestrova::arayuz::bilesenler;
using ht::belirtecler::ACIK;
using ht::belirtecler::KOYU;
using ht::renk_semasi::RenkSemasi;
using kestrova::test::GeciciKlasor;
using kestrova::test::dosya_yaz;
using kestrova::test::piksel;
using kestrova::test::renk;

// The cast is unchecked: an instance must exist by now and must be a QApplication, as widgets need
// one.
QApplication& app() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

// Makes an absolute path from one relative to kaynak_kok(), so the result does not depend on the
// directory the tests are started from.
QString kaynak(const char* goreli) {
  return QString::fromStdString((kestrova::test::kaynak_kok() / goreli).string());
}


// Both overloads convert to one pixel format, because images are compared with == and a difference
// in format alone must not decide the result.
QImage goruntu(const QIcon& simge, int boyut) {
  return simge.pixmap(boyut, boyut).toImage().convertToFormat(QImage::Format_ARGB32);
}
QImage goruntu(const QPixmap& p) { return p.toImage().convertToFormat(QImage::Format_ARGB32); }

// Whether every well-covered pixel has the colour of `belirtec` (edge pixels, blended with
// transparency, are read back un-premultiplied with a small rounding error), and there is one.
bool renginde(const QImage& r, std::string_view belirtec) {
  const QColor hedef = renk(belirtec);
  // Stays false for an image without a well-covered pixel, so an icon that was drawn blank does
  // not pass as having the right colour.
  bool var = false;
  for (int y = 0; y < r.height(); ++y) {
    for (int x = 0; x < r.width(); ++x) {
      const QRgb p = r.pixel(x, y);
      // Below half coverage the colour is recovered by dividing by a small alpha, which magnifies
      // the rounding error beyond the tolerance used here.
      if (qAlpha(p) < 128) continue;
      // Up to 3 steps per channel are accepted: for a target red of 100, the values 97 to 103 pass
      // and 104 fails.
      if (std::abs(qRed(p) - hedef.red()) > 3 || std::abs(qGreen(p) - hedef.green()) > 3 ||
          std::abs(qBlue(p) - hedef.blue()) > 3) {
        return false;
      }
      var = true;
    }
  }
  return var;
}

// Theme, icon folder and product icon are set for the whole process, not for one widget. SetUp
// therefore puts the first two in place before a test builds anything, and TearDown puts all three
// back so that tests do not depend on their order.
class Urun : public ::testing::Test {
 protected:
  void SetUp() override {
    kestrova::test::urun_temasi_kur();
    ht::simgeler::simgeler_klasoru_ayarla(QString::fromStdString(
        (kestrova::test::derleme_kok() / "kestrova/arayuz/halvorinde_tema/simgeler").string()));
  }
  void TearDown() override {
    // The scheme goes back while the icon folder is still set. A fixture member such as the list
    // in Gezinme is destroyed after TearDown, so its icons are still redrawn by this change and
    // need their files.
    bl::tema_secimi(app(), "sistem");
    QCoreApplication::processEvents();
    ht::simgeler::simgeler_klasoru_ayarla(QString());
    bl::urun_simgesi_ayarla(QString());
  }
  // Chooses a scheme and lets queued events run, so that what follows sees widgets, palette and
  // style sheet after the change has settled.
  static void sec(const char* secim) {
    bl::tema_secimi(app(), secim);
    QCoreApplication::processEvents();
  }
};

// A name with an access-key mark as a screen reader reads it.
TEST(ErisimMetni, IsaretsizOkunur) {
  // Traced for "A &&&b": the first two marks stand for one written "&", the third marks the b and
  // disappears, which leaves "A &b". A single mark at the end of a text has nothing to mark and is
  // dropped as well.
  const std::vector<std::pair<QString, QString>> durumlar = {
      {"Case &folder", "Case folder"}, {"&Vaka klasörü", "Vaka klasörü"},
      {"Save && close", "Save & close"}, {"A &&&b", "A &b"},
      {"no mark", "no mark"}, {"ends &", "ends "}, {"", ""},
  };
  for (const auto& [metin, beklenen] : durumlar) {
    EXPECT_EQ(bl::erisim_metni(metin), beklenen) << metin.toStdString();
  }
}

// Other tests here write such measures as plain numbers, for example 36 for the height of a
// navigation row. A change to a constant needs those expectations changed too.
TEST(Sabitler, Degerler) {
  EXPECT_EQ(bl::KENAR, 16);
  EXPECT_EQ(bl::ARA, 8);
  EXPECT_EQ(bl::GRUP, 16);
  EXPECT_EQ(bl::GEZINME_SATIRI, 36);
}

TEST_F(Urun, TemaSecimi) {
  struct Durum {
    const char* secim;
    const ht::belirtecler::Belirtecler* beklenen;
  };
  // From dark, every value but "acik" and "koyu" follows the desktop, which is none here: light.
  for (const Durum& d : std::vector<Durum>{{"acik", &ACIK}, {"koyu", &KOYU}, {"sistem", &ACIK},
                                           {"", &ACIK}, {"Koyu", &ACIK}, {"KOYU", &ACIK},
                                           {"Acik", &ACIK}, {"mavi", &ACIK}}) {
    // Every case starts from dark, so a light result is the effect of the choice and not a
    // leftover of the case before. "Koyu" and "KOYU" end up light because the comparison respects
    // upper and lower case.
    sec("koyu");
    ASSERT_EQ(&ht::tema::etkin_belirtecler(), &KOYU);
    sec(d.secim);
    // Addresses are compared, not colours: the active tokens must be the ACIK or KOYU object
    // itself, so a copy with equal values would fail.
    EXPECT_EQ(&ht::tema::etkin_belirtecler(), d.beklenen) << d.secim;
  }
  // "acik" fixes light: it is not the same as following the desktop.
  sec("acik");
  EXPECT_EQ(ht::renk_semasi::renk_semasi_kaynagi().renk_semasi(), RenkSemasi::Light);
  sec("sistem");
  EXPECT_EQ(ht::renk_semasi::renk_semasi_kaynagi().renk_semasi(), RenkSemasi::Light);
}

TEST_F(Urun, StilSayfasiTemayiIzler) {
  EXPECT_EQ(bl::_stil_sayfasi(),
            "\nQFrame[bilgi=\"true\"] { background: #EAF1FF; border: none; border-radius: 8px; }\n");
  // The sheet is already installed on the application by SetUp. After the switch to dark it must
  // have been replaced without a further call from here.
  EXPECT_EQ(app().styleSheet(), bl::_stil_sayfasi());
  sec("koyu");
  EXPECT_EQ(app().styleSheet(),
            "\nQFrame[bilgi=\"true\"] { background: #16233A; border: none; border-radius: 8px; }\n");
}

TEST_F(Urun, SimgeVar) {
  GeciciKlasor k;
  ht::simgeler::simgeler_klasoru_ayarla(QString::fromStdString(k.yol().string()));
  EXPECT_FALSE(bl::simge_var("info"));
  // The content is not a valid SVG. That is enough, because simge_var answers from the presence of
  // a file whose name is made of the icon's name and "regular" or "filled", and it looks for the
  // two kinds separately.
  dosya_yaz(k / "ic_fluent_info_20_regular.svg", "x");
  EXPECT_TRUE(bl::simge_var("info"));
  EXPECT_FALSE(bl::simge_var("info", true));
  dosya_yaz(k / "ic_fluent_info_20_filled.svg", "x");
  EXPECT_TRUE(bl::simge_var("info", true));
  // A folder of that name is not an icon file.
  std::filesystem::create_directory(k / "ic_fluent_klasor_20_regular.svg");
  EXPECT_FALSE(bl::simge_var("klasor"));
}

// The setter runs once during the call and again after a change of scheme, until the owner is
// destroyed. Counting the runs and keeping the images shows both when it ran and in which colour.
TEST_F(Urun, SimgeBagiOnceSonraHerDegisimdeSahibiyleBiter) {
  auto sahip = std::make_unique<QWidget>();
  int cagri = 0;
  std::vector<QImage> verilen;
  bl::simge_bagla(sahip.get(), [&](const QIcon& s) {
    ++cagri;
    verilen.push_back(goruntu(s, 20));
  }, "search");
  EXPECT_EQ(cagri, 1);
  sec("koyu");
  EXPECT_EQ(cagri, 2);
  EXPECT_TRUE(renginde(verilen[0], ACIK.metin));
  EXPECT_TRUE(renginde(verilen[1], KOYU.metin));
  sec("koyu");  // no change, no run
  EXPECT_EQ(cagri, 2);
  // Destroying the owner has to end the binding. A setter usually holds a pointer to that widget,
  // and a later run would reach into freed memory.
  sahip.reset();
  sec("acik");
  EXPECT_EQ(cagri, 2);
}

TEST_F(Urun, SimgeBagiIlkHatayiCagiranaVerir) {
  QWidget sahip;
  EXPECT_THROW(bl::simge_bagla(&sahip, [](const QIcon&) {}, "olmayan"), ht::DosyaYok);
  // A failed first run must leave no binding behind on the owner, or the missing file would come
  // up again at the next change of scheme, far from the code that asked for the icon.
  EXPECT_TRUE(sahip.findChildren<bl::SimgeBagi*>().isEmpty());
  EXPECT_THROW(bl::simgeli_etiket("olmayan"), ht::DosyaYok);
}

TEST_F(Urun, SimgeliEtiket) {
  // The factories return widgets without a parent, so the caller owns them until they are put into
  // a layout or given a parent. Hence the unique_ptr here and in the tests below.
  std::unique_ptr<QLabel> e20(bl::simgeli_etiket("search"));
  std::unique_ptr<QLabel> e48(bl::simgeli_etiket("search", 48));
  EXPECT_EQ(e20->pixmap().size(), QSize(20, 20));
  EXPECT_EQ(e48->pixmap().size(), QSize(48, 48));
  EXPECT_TRUE(e20->text().isEmpty());
  EXPECT_EQ(e20->parent(), nullptr);
  EXPECT_TRUE(renginde(goruntu(e48->pixmap()), ACIK.metin));
  // The label is not touched here. Its picture is replaced through the icon binding, so code that
  // keeps a copy of the pixmap would keep the old colour.
  sec("koyu");
  EXPECT_TRUE(renginde(goruntu(e48->pixmap()), KOYU.metin));
}

TEST_F(Urun, UrunIkonu) {
  bl::urun_simgesi_ayarla(kaynak("kestrova/arayuz/urun_simgesi.svg"));
  // QList compares in order, so the sizes must come out ascending as well as complete.
  const QList<QSize> beklenen = {{16, 16}, {20, 20}, {24, 24}, {32, 32},
                                 {48, 48}, {64, 64}, {256, 256}};
  const QIcon ikon = bl::urun_ikonu();
  EXPECT_EQ(ikon.availableSizes(), beklenen);
  const QImage r = goruntu(ikon, 64);
  EXPECT_EQ(qAlpha(r.pixel(32, 5)), 255);   // the drawing
  EXPECT_EQ(qAlpha(r.pixel(0, 0)), 0);      // its rounded corner
  // The drawing's own colours do not follow the theme.
  sec("koyu");
  // Exact equality instead of the tolerant renginde: the drawing is rendered from the same file at
  // the same size, so not a single pixel may depend on the scheme.
  EXPECT_EQ(goruntu(bl::urun_ikonu(), 64), r);
}

// Unlike a themed icon, a missing product icon does not throw. The result still offers its seven
// sizes, all fully transparent. The second half shows that the file is read at each call.
TEST_F(Urun, UrunIkonuDosyasizSaydamVeHerCagriYeniden) {
  GeciciKlasor k;
  bl::urun_simgesi_ayarla(QString::fromStdString((k / "urun_simgesi.svg").string()));
  const QIcon bos = bl::urun_ikonu();
  // Checked first, since an icon without sizes would let the loop below pass without looking at a
  // pixel.
  ASSERT_EQ(bos.availableSizes().size(), 7);
  for (const QSize& s : bos.availableSizes()) {
    EXPECT_EQ(s.width(), s.height());
    const QImage r = goruntu(bos, s.width());
    for (int y = 0; y < r.height(); ++y) {
      for (int x = 0; x < r.width(); ++x) ASSERT_EQ(qAlpha(r.pixel(x, y)), 0);
    }
  }
  // Builds a 10 by 10 square in one colour, so any pixel away from the border tells which version
  // of the file was drawn.
  auto kare = [](const char* dolgu) {
    return std::string(R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">)") +
           R"(<rect width="10" height="10" fill=")" + dolgu + R"("/></svg>)";
  };
  dosya_yaz(k / "urun_simgesi.svg", kare("#FF0000"));
  const QIcon kirmizi = bl::urun_ikonu();
  dosya_yaz(k / "urun_simgesi.svg", kare("#0000FF"));
  const QIcon mavi = bl::urun_ikonu();
  // Both icons are looked at after the second write. Red must still be red: an icon keeps what the
  // file held when it was made, and the second call must not get the first one's picture from a
  // cache.
  EXPECT_EQ(goruntu(kirmizi, 32).pixel(16, 16), qRgb(255, 0, 0));
  EXPECT_EQ(goruntu(mavi, 32).pixel(16, 16), qRgb(0, 0, 255));
}

TEST(UrunSimgesi, ProgramKlasorununYaninda) {
  // On Linux this link names the running program. The icon's path has to follow the program's own
  // folder, so starting it from another directory makes no difference.
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  EXPECT_EQ(bl::URUN_SIMGESI().toStdString(),
            (exe.parent_path() / "kestrova/arayuz/urun_simgesi.svg").string());
}

TEST_F(Urun, Etiketler) {
  // 60 times 7 characters give 420, far more than fits into the 300 pixels used below.
  const QString uzun = QString("kelime ").repeated(60);
  std::unique_ptr<QLabel> b(bl::baslik(uzun));
  std::unique_ptr<QLabel> a(bl::altbaslik(uzun));
  std::unique_ptr<QLabel> s(bl::soluk(uzun));
  EXPECT_TRUE(b->wordWrap());
  EXPECT_FALSE(a->wordWrap());
  EXPECT_TRUE(s->wordWrap());
  EXPECT_EQ(b->font().pointSize(), 14);
  EXPECT_TRUE(b->font().bold());
  EXPECT_EQ(a->font().pointSize(), 11);
  EXPECT_TRUE(a->font().bold());
  // The muted text keeps the ordinary label font and differs from a plain label by its colour,
  // which has a test of its own.
  EXPECT_EQ(s->font(), QLabel().font());
  EXPECT_EQ(b->text(), uzun);
  for (QLabel* l : {b.get(), a.get(), s.get()}) EXPECT_EQ(l->parent(), nullptr);
  // One line for the sub-heading, several for the heading at the same width.
  b->setFixedWidth(300);
  a->setFixedWidth(300);
  EXPECT_GT(b->heightForWidth(300), 2 * QFontMetrics(b->font()).height());
  EXPECT_LT(a->sizeHint().height(), 2 * QFontMetrics(a->font()).height());
}

// The remembered sizes of a measuring label are always the ones a plain QLabel in the same
// state gives: after every change that moves a label's measure, the label is measured anew.
TEST_F(Urun, OlcenEtiketHerDegisimdeQLabelGibiOlcer) {
  const QString uzun = QString("kelime uzunca ").repeated(30);
  // The change goes through a QLabel reference. setText, setFont and most other setters are not
  // virtual, so the measuring label cannot catch them by overriding; it has to notice the change
  // in another way before it gives out a remembered size.
  struct Durum {
    const char* ad;
    std::function<void(QLabel&)> degistir;
  };
  // Stands outside the loop so that it outlives the labels that take it as their buddy.
  QLabel ortak;
  const std::vector<Durum> durumlar = {
      {"nothing changed", [](QLabel&) {}},
      {"text", [](QLabel& l) { l.setText(QString("baska bir metin ").repeated(25)); }},
      {"shorter text", [](QLabel& l) { l.setText("kisa"); }},
      {"point size", [](QLabel& l) { QFont f = l.font(); f.setPointSize(f.pointSize() + 6); l.setFont(f); }},
      {"bold", [](QLabel& l) { QFont f = l.font(); f.setBold(true); l.setFont(f); }},
      {"no wrap", [](QLabel& l) { l.setWordWrap(false); }},
      {"indent", [](QLabel& l) { l.setIndent(40); }},
      {"margin", [](QLabel& l) { l.setMargin(12); }},
      {"contents margins", [](QLabel& l) { l.setContentsMargins(5, 9, 30, 2); }},
      {"frame", [](QLabel& l) { l.setFrameShape(QFrame::Box); l.setLineWidth(4); }},
      {"minimum width", [](QLabel& l) { l.setMinimumWidth(520); }},
      {"alignment", [](QLabel& l) { l.setAlignment(Qt::AlignRight | Qt::AlignBottom); }},
      {"rich text", [](QLabel& l) { l.setTextFormat(Qt::RichText); l.setText("<h1>baslik</h1>" + QString("<b>kalin</b> ").repeated(40)); }},
      {"mnemonic with buddy", [&ortak](QLabel& l) { l.setText("&Adres " + QString("uzun ").repeated(40)); l.setBuddy(&ortak); }},
      {"style sheet font", [](QLabel& l) { l.setStyleSheet("QLabel { font-size: 23px; padding: 7px; }"); }},
      {"picture instead of text", [](QLabel& l) { QPixmap p(77, 33); p.fill(Qt::red); l.setPixmap(p); }},
      {"right to left", [](QLabel& l) { l.setLayoutDirection(Qt::RightToLeft); l.setAlignment(Qt::AlignLeft); l.setIndent(25); }},
  };
  // Runs from no width at all to a very wide label. The 520 of the "minimum width" case falls
  // between 333 and 640, so widths on both sides of it are asked for.
  const std::vector<int> genislikler = {0, 80, 200, 333, 640, 2000};
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    // New labels for each case, so a change cannot carry over into the next one. The plain QLabel
    // is the reference, which avoids fixed pixel numbers that would depend on the fonts installed.
    bl::OlcenEtiket etiket(uzun);
    QLabel duz(uzun);
    for (QLabel* l : {static_cast<QLabel*>(&etiket), &duz}) l->setWordWrap(true);
    // Measured once before the change, so that a stale size would show.
    for (int g : genislikler) ASSERT_EQ(etiket.heightForWidth(g), duz.heightForWidth(g)) << g;
    // ASSERT, because a difference before the change would make the comparisons after it
    // meaningless.
    ASSERT_EQ(etiket.sizeHint(), duz.sizeHint());
    ASSERT_EQ(etiket.minimumSizeHint(), duz.minimumSizeHint());
    d.degistir(etiket);
    d.degistir(duz);
    // The first round measures after the change, the second gets the answers that may have been
    // remembered by the first. Both must agree with QLabel.
    for (int tur = 0; tur < 2; ++tur) {
      for (int g : genislikler) EXPECT_EQ(etiket.heightForWidth(g), duz.heightForWidth(g)) << g;
      EXPECT_EQ(etiket.sizeHint(), duz.sizeHint());
      EXPECT_EQ(etiket.minimumSizeHint(), duz.minimumSizeHint());
    }
  }
  // Qt and the style sheets see a QLabel.
  EXPECT_STREQ(bl::OlcenEtiket().metaObject()->className(), "QLabel");
}

// A label laid out in a window keeps QLabel's sizes through a change of the application style
// sheet and of the application font, which it is not told about through its own state.
TEST_F(Urun, OlcenEtiketUygulamaStilVeYazisiniIzler) {
  // Sheet and font belong to the application and are put back at the end; the tests that follow
  // expect the product's own sheet.
  const QString eski_stil = app().styleSheet();
  const QFont eski_yazi = QApplication::font();
  const QString uzun = QString("kelime uzunca ").repeated(30);
  QWidget pencere;
  auto* duzen = new QVBoxLayout(&pencere);
  auto* etiket = new bl::OlcenEtiket(uzun);
  auto* duz = new QLabel(uzun);
  for (QLabel* l : {static_cast<QLabel*>(etiket), duz}) {
    l->setWordWrap(true);
    // Adding a label to the layout makes it a child of the window, which then deletes it. No
    // unique_ptr is needed for these two.
    duzen->addWidget(l);
  }
  pencere.resize(400, 600);
  pencere.show();
  QCoreApplication::processEvents();
  // Asks both labels anew at each call. It runs after the first layout and after the changes
  // below, so sizes remembered in one state are put to the test in the next.
  const auto ayni = [&] {
    for (int g : {120, 300, 390}) EXPECT_EQ(etiket->heightForWidth(g), duz->heightForWidth(g)) << g;
    EXPECT_EQ(etiket->sizeHint(), duz->sizeHint());
    EXPECT_EQ(etiket->minimumSizeHint(), duz->minimumSizeHint());
  };
  ayni();
  // Added after the existing sheet, so the product's rules stay in force while the labels get
  // another font size and margin.
  app().setStyleSheet(eski_stil + "\nQLabel { font-size: 19px; margin: 3px; }");
  QCoreApplication::processEvents();
  ayni();
  QFont buyuk = eski_yazi;
  buyuk.setPointSize(eski_yazi.pointSize() + 5);
  QApplication::setFont(buyuk);
  QCoreApplication::processEvents();
  // The extra rule sets a font size for QLabel that would hide the larger application font, so it
  // goes away before the labels are compared.
  app().setStyleSheet(eski_stil);
  QCoreApplication::processEvents();
  ayni();
  QApplication::setFont(eski_yazi);
  QCoreApplication::processEvents();
  ayni();
}

TEST_F(Urun, SolukMetinYerTutucuRenginde) {
  std::unique_ptr<QLabel> s(bl::soluk(""));
  // The colour comes from a palette role and not from a fixed value. That is why it follows the
  // change of scheme below and also holds for text set later.
  EXPECT_EQ(s->foregroundRole(), QPalette::PlaceholderText);
  s->setText("sonra");
  EXPECT_EQ(s->palette().color(s->foregroundRole()), renk(ACIK.metin_soluk));
  sec("koyu");
  EXPECT_EQ(s->palette().color(s->foregroundRole()), renk(KOYU.metin_soluk));
}

TEST_F(Urun, AyiriciVeKart) {
  std::unique_ptr<QFrame> ay(bl::ayirici());
  EXPECT_EQ(ay->frameShape(), QFrame::HLine);
  // kart() returns the card together with its content layout. The layout belongs to the card, so
  // only the card is put into a unique_ptr; two calls must share neither.
  auto [k1, d1] = bl::kart();
  auto [k2, d2] = bl::kart();
  std::unique_ptr<bl::Kart> s1(k1), s2(k2);
  EXPECT_NE(k1, k2);
  EXPECT_EQ(d1, k1->duzen());
  EXPECT_EQ(d2, k2->duzen());
  EXPECT_EQ(d1->count(), 0);
  EXPECT_EQ(k1->baslik_etiketi(), nullptr);
  EXPECT_EQ(k1->parent(), nullptr);
}

TEST_F(Urun, BilgiSeridi) {
  std::unique_ptr<QFrame> serit(bl::bilgi_seridi(QString("uzun bir bilgi ").repeated(30)));
  // The style sheet selects frames by bilgi="true", so this value is what gives the strip its
  // background.
  EXPECT_EQ(serit->property("bilgi"), QVariant(QStringLiteral("true")));
  auto* duzen = qobject_cast<QHBoxLayout*>(serit->layout());
  ASSERT_NE(duzen, nullptr);
  EXPECT_EQ(duzen->contentsMargins(), QMargins(12, 8, 12, 8));
  EXPECT_EQ(duzen->spacing(), 8);
  ASSERT_EQ(duzen->count(), 2);
  auto* simge = qobject_cast<QLabel*>(duzen->itemAt(0)->widget());
  auto* yazi = qobject_cast<QLabel*>(duzen->itemAt(1)->widget());
  ASSERT_TRUE(simge && yazi);
  EXPECT_EQ(duzen->itemAt(0)->alignment(), Qt::AlignTop);
  EXPECT_EQ(duzen->stretch(0), 0);
  EXPECT_EQ(duzen->stretch(1), 1);
  EXPECT_EQ(simge->pixmap().size(), QSize(20, 20));
  EXPECT_TRUE(yazi->wordWrap());
  // At 320 pixels the text has to wrap, which gives the strip the height that the checks on
  // position and colour rely on.
  serit->setFixedWidth(320);
  serit->show();
  // Lays the strip out now instead of waiting for the event loop, so the geometry below is final.
  duzen->activate();
  EXPECT_EQ(simge->geometry().topLeft(), QPoint(12, 8));
  // QRect::right() is the last column inside the rectangle, hence the extra 1. With a 20 pixel
  // icon at 12 it is 31, and 31 + 1 + 8 puts the text at 40.
  EXPECT_EQ(yazi->geometry().left(), simge->geometry().right() + 1 + 8);
  EXPECT_GT(yazi->height(), 2 * simge->height());
  // The application style sheet gives it the accent tint, in both themes.
  QImage r = serit->grab().toImage();
  // The point lies in the left margin of 12 pixels at half height, clear of the icon, the text and
  // the rounded corners, so it shows the plain background.
  EXPECT_EQ(piksel(r, 6, r.height() / 2), std::string(ACIK.vurgu_acik) + "/255");
  sec("koyu");
  r = serit->grab().toImage();
  EXPECT_EQ(piksel(r, 6, r.height() / 2), std::string(KOYU.vurgu_acik) + "/255");
  EXPECT_TRUE(renginde(goruntu(simge->pixmap()), KOYU.metin));
}

TEST_F(Urun, BirincilDugme) {
  std::unique_ptr<bl::BirincilDugme> d(bl::birincil_dugme("Yakala"));
  EXPECT_TRUE(d->isDefault());
  // Compared with a fresh QPushButton, so the factory must leave this setting at Qt's own default
  // whatever that is.
  EXPECT_EQ(d->autoDefault(), QPushButton().autoDefault());
  EXPECT_EQ(d->text(), "Yakala");
  EXPECT_EQ(d->objectName(), "HalvorindeBirincilDugme");
}

class Gezinme : public Urun {
 protected:
  QImage simge_resmi(int sira) { return goruntu(_liste->item(sira)->icon(), 20); }
  // Draws the reference icon in the scheme active at the moment of the call. It therefore has to
  // be called after sec(), not kept from before it.
  QImage beklenen(const char* ad, bool dolu) { return goruntu(ht::simgeler::simge(ad, 20, dolu), 20); }
  std::unique_ptr<QListWidget> _liste;
};

TEST_F(Gezinme, KurulumVeSatirlar) {
  _liste.reset(bl::gezinme_listesi("Bolumler", 200, {{"Yakala", QString("camera")},
                                                      {"Vakalar", QString("folder_open")},
                                                      {"Dogrula", QString("shield_checkmark")}}));
  EXPECT_EQ(_liste->accessibleName(), "Bolumler");
  EXPECT_EQ(_liste->minimumWidth(), 200);
  EXPECT_EQ(_liste->maximumWidth(), 200);
  EXPECT_EQ(_liste->iconSize(), QSize(20, 20));
  EXPECT_EQ(_liste->spacing(), 2);
  EXPECT_EQ(_liste->frameShape(), QFrame::NoFrame);
  EXPECT_EQ(_liste->viewport()->backgroundRole(), QPalette::AlternateBase);
  EXPECT_EQ(_liste->currentRow(), -1);
  EXPECT_TRUE(_liste->selectedItems().isEmpty());
  ASSERT_EQ(_liste->count(), 3);
  // The hint is 8 pixels narrower than the list: 200 gives 192, and the list of 240 below gives
  // 232. The height is that of GEZINME_SATIRI.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(_liste->item(i)->sizeHint(), QSize(192, 36));
  std::unique_ptr<QListWidget> genis(bl::gezinme_listesi("Konular", 240, {{"a", std::nullopt}}));
  EXPECT_EQ(genis->item(0)->sizeHint(), QSize(232, 36));
  std::unique_ptr<QListWidget> bos(bl::gezinme_listesi("Bos", 200, {}));
  EXPECT_EQ(bos->count(), 0);
  // Choosing a row in an empty list sends a row number without an item behind it, and the list
  // must get through that.
  bos->setCurrentRow(0);
}

TEST_F(Gezinme, DoluSimgeGecerliSatiraGider) {
  _liste.reset(bl::gezinme_listesi("Bolumler", 200, {{"Yakala", QString("camera")},
                                                      {"Ara", QString("search")},
                                                      {"Dogrula", QString("shield_checkmark")},
                                                      {"Metin", std::nullopt}}));
  // No row is current after construction, so the three icons start in their regular form.
  EXPECT_EQ(simge_resmi(0), beklenen("camera", false));
  EXPECT_EQ(simge_resmi(1), beklenen("search", false));
  EXPECT_EQ(simge_resmi(2), beklenen("shield_checkmark", false));
  EXPECT_TRUE(_liste->item(3)->icon().isNull());
  _liste->setCurrentRow(0);
  EXPECT_EQ(simge_resmi(0), beklenen("camera", true));
  _liste->setCurrentRow(2);
  // Moving on has to restore the row that was left as well as fill the new one, otherwise two rows
  // would look current.
  EXPECT_EQ(simge_resmi(0), beklenen("camera", false));
  EXPECT_EQ(simge_resmi(2), beklenen("shield_checkmark", true));
  // No filled file for "search": the current row keeps its regular icon.
  _liste->setCurrentRow(1);
  EXPECT_EQ(simge_resmi(1), beklenen("search", false));
  EXPECT_EQ(simge_resmi(2), beklenen("shield_checkmark", false));
  // A row without icon name stays without icon while current.
  _liste->setCurrentRow(3);
  EXPECT_TRUE(_liste->item(3)->icon().isNull());
}

TEST_F(Gezinme, SecimGecerliSatiriSurukler) {
  _liste.reset(bl::gezinme_listesi("Bolumler", 200, {{"Yakala", QString("camera")},
                                                      {"Vakalar", QString("folder_open")},
                                                      {"Dogrula", QString("shield_checkmark")}}));
  QSignalSpy casus(_liste.get(), &QListWidget::currentRowChanged);
  _liste->setCurrentRow(0);
  ASSERT_EQ(casus.count(), 1);
  // Changes the selection without naming a current row, which Qt keeps apart from it. The list has
  // to bring the two together, as pages are switched by currentRowChanged.
  _liste->selectionModel()->select(_liste->model()->index(2, 0),
                                   QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(_liste->currentRow(), 2);
  ASSERT_EQ(casus.count(), 2);
  // The second emission carries the new row, 2, so a listener learns of this path just as it does
  // of setCurrentRow.
  EXPECT_EQ(casus.at(1).at(0).toInt(), 2);
  EXPECT_EQ(simge_resmi(2), beklenen("shield_checkmark", true));
  EXPECT_EQ(simge_resmi(0), beklenen("camera", false));
}

TEST_F(Gezinme, TemaDegisinceYenidenBoyanir) {
  _liste.reset(bl::gezinme_listesi("Bolumler", 200, {{"Yakala", QString("camera")},
                                                      {"Vakalar", QString("folder_open")}}));
  _liste->setCurrentRow(1);
  EXPECT_TRUE(renginde(simge_resmi(0), ACIK.metin));
  // Redrawing for the new scheme must not lose the state: the current row stays filled and the
  // other one regular, now in the dark colours.
  sec("koyu");
  EXPECT_TRUE(renginde(simge_resmi(0), KOYU.metin));
  EXPECT_TRUE(renginde(simge_resmi(1), KOYU.metin));
  EXPECT_EQ(simge_resmi(1), beklenen("folder_open", true));
  EXPECT_EQ(simge_resmi(0), beklenen("camera", false));
}

TEST_F(Gezinme, EksikSimgeListeyiDurdurur) {
  // A missing regular icon is an error for the caller, unlike a missing filled one, which falls
  // back to the regular icon, and unlike std::nullopt, which asks for no icon.
  EXPECT_THROW(bl::gezinme_listesi("x", 200, {{"a", QString("olmayan")}}), ht::DosyaYok);
}

TEST_F(Urun, BosDurumDugmesiz) {
  // No text and an empty text mean the same here: no button is made, so dugme() returns null and
  // callers must check it.
  for (std::optional<QString> metin : {std::optional<QString>(), std::optional<QString>("")}) {
    std::unique_ptr<bl::BosDurum> p(bl::bos_durum("folder_open", "Vaka yok", metin));
    EXPECT_EQ(p->dugme(), nullptr);
    EXPECT_TRUE(p->findChildren<QPushButton*>().isEmpty());
  }
}

TEST_F(Urun, BosDurumDugmeliDuzen) {
  int calisti = 0;
  std::unique_ptr<bl::BosDurum> p(
      bl::bos_durum("folder_open", "Vaka yok", QString("Yeni vaka"), [&] { ++calisti; }));
  ASSERT_NE(p->dugme(), nullptr);
  EXPECT_EQ(p->dugme()->text(), "Yeni vaka");
  // The button is an ordinary one, so it does not compete with a primary button on the same page.
  EXPECT_EQ(qobject_cast<bl::BirincilDugme*>(p->dugme()), nullptr);
  auto* duzen = qobject_cast<QVBoxLayout*>(p->layout());
  ASSERT_NE(duzen, nullptr);
  EXPECT_EQ(duzen->spacing(), 12);
  // Stretch, icon, sentence, button, stretch. The two stretches share the free height as 1 to 2,
  // which places the content above the middle.
  ASSERT_EQ(duzen->count(), 5);
  EXPECT_EQ(duzen->stretch(0), 1);
  EXPECT_EQ(duzen->stretch(4), 2);
  auto* simge = qobject_cast<QLabel*>(duzen->itemAt(1)->widget());
  auto* cumle = qobject_cast<QLabel*>(duzen->itemAt(2)->widget());
  ASSERT_TRUE(simge && cumle);
  // A disabled label paints its picture dimmed, so the large icon stays in the background without
  // an image of its own.
  EXPECT_FALSE(simge->isEnabled());
  EXPECT_EQ(simge->alignment(), Qt::AlignCenter);
  EXPECT_EQ(simge->pixmap().size(), QSize(48, 48));
  EXPECT_EQ(cumle->alignment(), Qt::AlignCenter);
  EXPECT_EQ(cumle->foregroundRole(), QPalette::PlaceholderText);
  EXPECT_TRUE(cumle->wordWrap());
  p->resize(400, 600);
  p->show();
  duzen->activate();
  const QRect d = p->dugme()->geometry();
  // The button keeps its own width and is centred; without an alignment the layout could stretch
  // it across the 400 pixels.
  EXPECT_EQ(d.width(), p->dugme()->sizeHint().width());
  EXPECT_NEAR(d.center().x(), 200, 1);
  EXPECT_GT(d.top(), cumle->geometry().bottom());
  // About a third of the height above the content.
  EXPECT_NEAR(simge->geometry().top(), (600 - (d.bottom() - simge->geometry().top())) / 3, 20);
  p->dugme()->click();
  EXPECT_EQ(calisti, 1);
}

}  // namespace

KESTROVA_QT_TEST_ANA()
