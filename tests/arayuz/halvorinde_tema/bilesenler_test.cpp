// The theme's components: the font steps, the card, the value box and the primary button,
// their style sheets in both themes and what they look like on screen.
#include "kestrova/arayuz/halvorinde_tema/bilesenler.hpp"
#include "kestrova/arayuz/halvorinde_tema/renk_semasi.hpp"
#include "kestrova/arayuz/halvorinde_tema/tema.hpp"

#include "arayuz/qt_ortam.hpp"

#include <QLabel>
#include <gtest/gtest.h>

#include <memory>

namespace {

namespace ht = kestrova::arayuz::halvorinde_tema;
using ht::belirtecler::ACIK;
using ht::belirtecler::KOYU;
using ht::bilesenler::BirincilDugme;
using ht::bilesenler::IstatistikKutusu;
using ht::bilesenler::Kart;
using ht::renk_semasi::RenkSemasi;
using kestrova::test::piksel;
using kestrova::test::renk;

// Shared by the whole test process: Bilesen's SetUp runs before each of its tests, but the theme
// goes onto the one QApplication a single time.
bool uygulandi = false;
void tema_hazir() {
  // The cast is unchecked, so the running instance has to be a QApplication by the time the first
  // fixture is set up.
  if (!uygulandi) ht::tema::uygula(*static_cast<QApplication*>(QCoreApplication::instance()));
  uygulandi = true;
}

// The scheme source is one object for the whole process. TearDown therefore releases the fixed
// choice with Unknown, or a test that ends in dark would hand dark to the next one.
class Bilesen : public ::testing::Test {
 protected:
  void SetUp() override { tema_hazir(); }
  void TearDown() override { sema(RenkSemasi::Unknown); }
  // Sets the choice on the shared source, then runs the event loop once so that restyling events
  // already posted are handled before the caller checks anything.
  static void sema(RenkSemasi s) {
    ht::renk_semasi::renk_semasi_kaynagi().renk_semasi_ayarla(s);
    QCoreApplication::processEvents();
  }
  // Draws a widget that need not be shown. Polishing first puts its style sheet into effect, and
  // the fixed ARGB32 format gives the pixel checks the same layout each time.
  static QImage goruntu(QWidget& w) {
    w.ensurePolished();
    return w.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  }
};

TEST(Yazi, BoyutVeKalinlikDisindaDegismez) {
  QLabel kaynak;
  QFont f = kaynak.font();
  // Family, size, slant and weight are all set explicitly, so an attribute lost or changed on the
  // way shows up below.
  f.setFamily("DejaVu Serif");
  f.setPointSize(9);
  f.setItalic(true);
  f.setBold(true);
  kaynak.setFont(f);
  // No size keeps the 9 points, while false for bold actively removes it: the source is bold and
  // the result is Normal.
  const QFont ayni = ht::bilesenler::_yazi(kaynak, std::nullopt, false);
  EXPECT_EQ(ayni.pointSize(), 9);
  EXPECT_FALSE(ayni.bold());
  EXPECT_EQ(ayni.weight(), QFont::Normal);
  EXPECT_TRUE(ayni.italic());
  EXPECT_EQ(ayni.family(), f.family());
  const QFont baslik = ht::bilesenler::baslik_yazisi(kaynak);
  EXPECT_EQ(baslik.pointSize(), 14);
  EXPECT_TRUE(baslik.bold());
  EXPECT_EQ(baslik.family(), f.family());
  const QFont alt = ht::bilesenler::alt_baslik_yazisi(kaynak);
  EXPECT_EQ(alt.pointSize(), 11);
  EXPECT_TRUE(alt.bold());
  // The widget itself is untouched.
  EXPECT_EQ(kaynak.font(), f);
}

TEST_F(Bilesen, BasliksizKart) {
  // Without a title at construction there is no label, and a later baslik_ayarla does not create
  // one: the layout still counts 0 items.
  Kart k;
  EXPECT_EQ(k.objectName(), "HalvorindeKart");
  EXPECT_EQ(k.baslik_etiketi(), nullptr);
  EXPECT_EQ(k.duzen(), k.layout());
  EXPECT_EQ(k.duzen()->count(), 0);
  EXPECT_EQ(k.duzen()->contentsMargins(), QMargins(16, 16, 16, 16));
  EXPECT_EQ(k.duzen()->spacing(), 8);
  k.baslik_ayarla("yeni");
  EXPECT_EQ(k.baslik_etiketi(), nullptr);
  EXPECT_TRUE(k.findChildren<QLabel*>().isEmpty());
  EXPECT_EQ(k.duzen()->count(), 0);
}

TEST_F(Bilesen, BaslikliKartDuzeni) {
  Kart k("Baslik");
  // Fatal on purpose, because the lines below dereference the label.
  ASSERT_NE(k.baslik_etiketi(), nullptr);
  EXPECT_EQ(k.duzen()->itemAt(0)->widget(), k.baslik_etiketi());
  const QFont f = k.baslik_etiketi()->font();
  EXPECT_EQ(f.pointSize(), 11);
  EXPECT_TRUE(f.bold());
  EXPECT_EQ(f.family(), k.font().family());
  // Created without a parent; addWidget on the card's layout hands it to the card, which then
  // deletes it.
  auto* icerik = new QLabel("icerik");
  k.duzen()->addWidget(icerik);
  k.resize(300, 200);
  k.show();
  // Forces the layout to run now, so that the geometries read below are the final ones for 300 x
  // 200.
  k.duzen()->activate();
  const QRect b = k.baslik_etiketi()->geometry();
  // 16 px inside the card's contents (the style sheet's 1 px border lies outside them).
  const QPoint ic = k.contentsRect().topLeft();
  EXPECT_EQ(b.topLeft(), ic + QPoint(16, 16));
  // QRect::bottom() is top + height - 1, hence the + 1. A title with top 17 and height 20 has
  // bottom 36, and after the 8 px spacing the content starts at 45.
  EXPECT_EQ(icerik->geometry().top(), b.bottom() + 1 + 8);
  EXPECT_EQ(icerik->geometry().left(), ic.x() + 16);
  k.baslik_ayarla("Yeni baslik");
  EXPECT_EQ(k.baslik_etiketi()->text(), "Yeni baslik");
}

TEST_F(Bilesen, KartTemayaGoreBoyanir) {
  Kart k;
  // With 120 x 60, (60, 30) lies in the middle of the fill and (60, 0) on the top border, far from
  // the 8 px corners.
  k.resize(120, 60);
  EXPECT_EQ(k.styleSheet(),
            "QFrame#HalvorindeKart { background-color: #F5F7FA; border: 1px solid #E2E7EE; "
            "border-radius: 8px; }");
  QImage r = goruntu(k);
  EXPECT_EQ(piksel(r, 60, 30), std::string(ACIK.zemin_alt) + "/255");
  EXPECT_EQ(piksel(r, 60, 0), std::string(ACIK.cizgi) + "/255");
  // The card already exists and is not touched here; it has to follow the switch by itself.
  sema(RenkSemasi::Dark);
  EXPECT_EQ(k.styleSheet(),
            "QFrame#HalvorindeKart { background-color: #121923; border: 1px solid #253041; "
            "border-radius: 8px; }");
  r = goruntu(k);
  EXPECT_EQ(piksel(r, 60, 30), std::string(KOYU.zemin_alt) + "/255");
  EXPECT_EQ(piksel(r, 60, 0), std::string(KOYU.cizgi) + "/255");
  // The rounded corner leaves the very corner pixel to the background behind the card.
  EXPECT_NE(piksel(r, 0, 0), std::string(KOYU.cizgi) + "/255");
}

// The value box is a card underneath: it keeps the object name, so the card's selector matches it
// too, but it has no title and a tighter spacing of 4 instead of 8.
TEST_F(Bilesen, IstatistikKutusu) {
  IstatistikKutusu kutu("aciklama");
  EXPECT_EQ(kutu.objectName(), "HalvorindeKart");
  EXPECT_EQ(kutu.baslik_etiketi(), nullptr);
  EXPECT_EQ(kutu.deger()->text(), "--");
  EXPECT_EQ(kutu.deger()->font().pointSize(), 14);
  EXPECT_TRUE(kutu.deger()->font().bold());
  // The value has no sheet of its own; the description does, and that one changes with the theme.
  EXPECT_TRUE(kutu.deger()->styleSheet().isEmpty());
  EXPECT_EQ(kutu.aciklama()->text(), "aciklama");
  EXPECT_EQ(kutu.duzen()->spacing(), 4);
  EXPECT_EQ(kutu.duzen()->contentsMargins(), QMargins(16, 16, 16, 16));
  ASSERT_EQ(kutu.duzen()->count(), 2);
  EXPECT_EQ(kutu.duzen()->itemAt(0)->widget(), kutu.deger());
  EXPECT_EQ(kutu.duzen()->itemAt(1)->widget(), kutu.aciklama());
  EXPECT_EQ(kutu.aciklama()->styleSheet(), "color: #566171;");
  kutu.ayarla("42", "ipucu");
  EXPECT_EQ(kutu.deger()->text(), "42");
  EXPECT_EQ(kutu.toolTip(), "ipucu");
  // Leaving out the tooltip clears the earlier one instead of keeping it.
  kutu.ayarla("43");
  EXPECT_EQ(kutu.toolTip(), "");
  kutu.aciklama_ayarla("yeni");
  EXPECT_EQ(kutu.aciklama()->text(), "yeni");
  sema(RenkSemasi::Dark);
  EXPECT_EQ(kutu.aciklama()->styleSheet(), "color: #9AA7B6;");
  EXPECT_EQ(kutu.styleSheet(),
            "QFrame#HalvorindeKart { background-color: #121923; border: 1px solid #253041; "
            "border-radius: 8px; }");
}

// Builds the expected sheet from a theme's tokens. The comparison is exact, so even the missing
// space between the two rules matters. The disabled rule sets only the border's colour and
// inherits its width and style.
std::string dugme_sayfasi(const ht::belirtecler::Belirtecler& b) {
  return std::string("QPushButton#HalvorindeBirincilDugme { color: ") +
         std::string(b.vurgu_dolgu_metin) + "; background-color: " + std::string(b.vurgu_dolgu) +
         "; border: 1px solid " + std::string(b.vurgu_dolgu) +
         "; border-radius: 4px; padding: 4px 12px; font-weight: 600; }"
         "QPushButton#HalvorindeBirincilDugme:disabled { color: " +
         std::string(b.metin_soluk) + "; background-color: " + std::string(b.zemin_alt) +
         "; border-color: " + std::string(b.cizgi) + "; }";
}

TEST_F(Bilesen, BirincilDugmeIkiDurumIkiTema) {
  BirincilDugme d("Yakala");
  EXPECT_EQ(d.text(), "Yakala");
  EXPECT_EQ(d.objectName(), "HalvorindeBirincilDugme");
  EXPECT_FALSE(d.isDefault());
  EXPECT_EQ(d.styleSheet().toStdString(), dugme_sayfasi(ACIK));
  // Pins the helper to literal text once, so the later comparisons made through it rest on a known
  // result.
  EXPECT_EQ(dugme_sayfasi(ACIK),
            "QPushButton#HalvorindeBirincilDugme { color: #FFFFFF; background-color: #2B62D9; "
            "border: 1px solid #2B62D9; border-radius: 4px; padding: 4px 12px; font-weight: "
            "600; }QPushButton#HalvorindeBirincilDugme:disabled { color: #566171; "
            "background-color: #F5F7FA; border-color: #E2E7EE; }");
  // At 120 x 32, (4, 16) is inside the border but still in the 12 px side padding, so no text
  // covers it; (60, 0) is on the top border.
  d.resize(120, 32);
  // Pointers, so that comparing addresses tells which scheme belongs to the tokens.
  for (const auto* b : {&ACIK, &KOYU}) {
    sema(b == &KOYU ? RenkSemasi::Dark : RenkSemasi::Light);
    EXPECT_EQ(d.styleSheet().toStdString(), dugme_sayfasi(*b));
    // The previous round leaves the button disabled.
    d.setEnabled(true);
    QImage r = goruntu(d);
    EXPECT_EQ(piksel(r, 4, 16), std::string(b->vurgu_dolgu) + "/255");
    EXPECT_EQ(piksel(r, 60, 0), std::string(b->vurgu_dolgu) + "/255");
    // Hovered and pressed look the same.
    d.setAttribute(Qt::WA_UnderMouse, true);
    // Presses the button without a mouse event; this and the hover attribute are undone before the
    // disabled look is measured.
    d.setDown(true);
    EXPECT_EQ(piksel(goruntu(d), 4, 16), std::string(b->vurgu_dolgu) + "/255");
    d.setDown(false);
    d.setAttribute(Qt::WA_UnderMouse, false);
    d.setEnabled(false);
    r = goruntu(d);
    EXPECT_EQ(piksel(r, 4, 16), std::string(b->zemin_alt) + "/255");
    EXPECT_EQ(piksel(r, 60, 0), std::string(b->cizgi) + "/255");
  }
  // Dark is still in force after the loop, so enabling must bring back the dark fill.
  d.setEnabled(true);
  EXPECT_EQ(piksel(goruntu(d), 4, 16), std::string(KOYU.vurgu_dolgu) + "/255");
}

// Both components are destroyed before the switch, so a connection left behind would call into a
// deleted object. The card made afterwards shows that the change really was delivered.
TEST_F(Bilesen, YokEdilenBilesenBaglantiBirakmaz) {
  auto gecici = std::make_unique<Kart>("x");
  auto dugme = std::make_unique<BirincilDugme>("y");
  gecici.reset();
  dugme.reset();
  Kart kalan;
  sema(RenkSemasi::Dark);
  EXPECT_EQ(kalan.styleSheet(),
            "QFrame#HalvorindeKart { background-color: #121923; border: 1px solid #253041; "
            "border-radius: 8px; }");
}

}  // namespace

KESTROVA_QT_TEST_ANA()
