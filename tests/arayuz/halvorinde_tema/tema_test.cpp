// The design tokens, the style rule, the palette, the theme engine's application and switch,
// the outline redraw of the theme's style, and the package's public names.
#include "kestrova/arayuz/halvorinde_tema/halvorinde_tema.hpp"
#include "kestrova/arayuz/halvorinde_tema/renk_semasi.hpp"

#include "arayuz/odak.hpp"
#include "arayuz/qt_ortam.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStyleOptionViewItem>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

namespace ht = kestrova::arayuz::halvorinde_tema;
namespace tema = ht::tema;
using ht::belirtecler::ACIK;
using ht::belirtecler::Belirtecler;
using ht::belirtecler::KOYU;
using ht::renk_semasi::RenkSemasi;
using kestrova::test::piksel;
using kestrova::test::renk;

// Checks the Halvorinde theme from its raw token values up to drawn pixels. The early tests call
// pure functions: token sets, the style rule and the palette builder. The later ones apply the
// engine to the one QApplication and then switch schemes, watching the change signal, the palette,
// the outlines and the focus frames. Style, palette and active tokens are shared by the whole
// process, so order matters: the test of the state before application has to run before the first
// call of tema_hazir. Tests that pick a scheme hand back Unknown at the end, which leaves light in
// force for the next one.
QApplication& app() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

// The engine is applied once per process; tests that need it call this.
bool _uygulandi = false;
// Lets a test run alone or after others: the first caller applies the engine and later calls do
// nothing. The flag is also set by the engine test that calls uygula itself, so the two paths
// never apply it twice.
void tema_hazir() {
  if (!_uygulandi) tema::uygula(app());
  _uygulandi = true;
}

// Goes through the scheme source and not through the engine, so a test also covers the engine's
// reaction to a change. Light and Dark fix a scheme; Unknown releases it, and with no desktop
// scheme present that ends in light.
void sema_sec(RenkSemasi s) { ht::renk_semasi::renk_semasi_kaynagi().renk_semasi_ayarla(s); }

// ---- design tokens

TEST(Belirtecler, IkiSetinYirmiDortDegeri) {
  struct Satir {
    // A pointer to member lets one row address the same field in both sets, so the light and dark
    // values of a token stand side by side and cannot be checked against different fields.
    const std::string_view Belirtecler::*alan;
    const char* acik;
    const char* koyu;
  };
  const std::vector<Satir> tablo = {
      {&Belirtecler::vurgu, "#3A7BFD", "#8AB4FF"},
      {&Belirtecler::vurgu_dolgu, "#2B62D9", "#8AB4FF"},
      {&Belirtecler::vurgu_dolgu_metin, "#FFFFFF", "#0B1017"},
      {&Belirtecler::vurgu_acik, "#EAF1FF", "#16233A"},
      {&Belirtecler::metin, "#0F141B", "#EEF2F7"},
      {&Belirtecler::metin_soluk, "#566171", "#9AA7B6"},
      {&Belirtecler::zemin, "#FFFFFF", "#0B1017"},
      {&Belirtecler::zemin_alt, "#F5F7FA", "#121923"},
      {&Belirtecler::cizgi, "#E2E7EE", "#253041"},
      {&Belirtecler::olumlu, "#1A7F4B", "#4CC38A"},
      {&Belirtecler::uyari, "#9A5B00", "#F0B34A"},
      {&Belirtecler::olumsuz, "#B4232A", "#FF7B80"},
  };
  for (const auto& s : tablo) {
    EXPECT_EQ(ACIK.*s.alan, s.acik);
    EXPECT_EQ(KOYU.*s.alan, s.koyu);
  }
  // Ties the table to the struct: a thirteenth string_view field stops the build here until the
  // count, and with it the table above, is looked at again. Twelve rows times two sets give the 24
  // values.
  static_assert(sizeof(Belirtecler) == 12 * sizeof(std::string_view), "twelve fields");
}

TEST(Belirtecler, SetlerDegistirilemez) {
  // The doubled parentheses matter. They make decltype look at the expression, an lvalue that
  // carries the constness of ACIK; with single ones it would give only the member's declared type
  // and say nothing about the object.
  static_assert(!std::is_assignable_v<decltype((ACIK.metin)), std::string_view>);
  static_assert(!std::is_copy_assignable_v<Belirtecler>);
  static_assert(std::is_const_v<std::remove_reference_t<decltype(KOYU)>>);
  static_assert(!std::is_default_constructible_v<Belirtecler>, "no field has a default");
  // The sets must be two distinct objects because the tests below tell the schemes apart by
  // address, not by comparing colours.
  EXPECT_NE(&ACIK, &KOYU);
}

TEST(Belirtecler, OlcekBelirtecleri) {
  namespace b = ht::belirtecler;
  EXPECT_EQ(b::BOSLUKLAR, (std::array<int, 6>{4, 8, 12, 16, 24, 32}));
  // The first comparison fixes the numbers, this one ties each named constant to its place in the
  // array, so neither can be changed without the other.
  EXPECT_EQ(b::BOSLUKLAR, (std::array<int, 6>{b::BOSLUK_4, b::BOSLUK_8, b::BOSLUK_12,
                                               b::BOSLUK_16, b::BOSLUK_24, b::BOSLUK_32}));
  for (int adim : b::BOSLUKLAR) EXPECT_EQ(adim % 4, 0);
  EXPECT_FALSE(b::PUNTO_GOVDE.has_value());
  EXPECT_EQ(b::PUNTO_ALT_BASLIK, 11);
  EXPECT_EQ(b::PUNTO_BASLIK, 14);
  EXPECT_TRUE(b::KALIN_ALT_BASLIK && b::KALIN_BASLIK);
  EXPECT_EQ(b::YARICAP_KONTROL, 4);
  EXPECT_EQ(b::YARICAP_PANEL, 8);
  EXPECT_EQ(b::ANIMASYON_SURE_MAKS_MS, 200);
}

// ---- style rule

TEST(Stil, KuralTablosu) {
  const QStringList ile = {"Windows", "windows11", "Fusion", "windowsvista"};
  const QStringList olmadan = {"Windows", "Fusion", "windowsvista"};
  struct Durum {
    int derleme;
    const char* sistem;
    QStringList stiller;
    const char* beklenen;
  };
  // The rows walk the edges of the rule. Build 22000 gives windows11 and 21999 gives Fusion; a new
  // enough build still gives Fusion when the style is not in the list or the system is not
  // Windows. Both names are matched with case, so "windows" as system or "Windows11" as style
  // falls through. An empty list also yields Fusion, so the fallback does not depend on being
  // listed.
  const std::vector<Durum> tablo = {
      {22000, "Windows", ile, "windows11"},
      {21999, "Windows", ile, "Fusion"},
      {19044, "Windows", ile, "Fusion"},
      {22631, "Windows", ile, "windows11"},
      {26100, "Windows", olmadan, "Fusion"},
      {26100, "Linux", ile, "Fusion"},
      {0, "Linux", ile, "Fusion"},
      {26100, "windows", ile, "Fusion"},
      {26100, "Windows", {"Windows11", "WINDOWS11"}, "Fusion"},
      {26100, "Windows", {}, "Fusion"},
  };
  for (const auto& d : tablo) {
    EXPECT_EQ(tema::_stil_adi(d.derleme, d.sistem, d.stiller), d.beklenen)
        << d.derleme << " " << d.sistem;
  }
}

// Holds only where the tests run on Linux; on another system the first expectation fails before
// the style rule is of interest.
TEST(Stil, BuMakinedeFusion) {
  EXPECT_EQ(tema::_sistem_adi(), "Linux");
  EXPECT_EQ(tema::secilecek_stil(), "Fusion");
}

// ---- palette

struct RolBeklentisi {
  QPalette::ColorRole rol;
  const std::string_view Belirtecler::*etkin;  // Active and Inactive
  const std::string_view Belirtecler::*kapali;  // Disabled
};

// Checks a whole palette against one token set. `b` has to be ACIK or KOYU itself, since the
// scheme is read from its address: a copy of KOYU would be judged by the light rule for Base.
void palet_denetle(const QPalette& p, const Belirtecler& b) {
  const bool koyu = &b == &KOYU;
  // Base is the one role whose token depends on the scheme. In light it equals the window
  // background, #FFFFFF; in dark, input areas are lifted to #121923 over a #0B1017 window, and
  // when disabled they sink back to the window colour.
  const std::vector<RolBeklentisi> tablo = {
      {QPalette::Window, &Belirtecler::zemin, &Belirtecler::zemin},
      {QPalette::WindowText, &Belirtecler::metin, &Belirtecler::metin_soluk},
      {QPalette::Base, koyu ? &Belirtecler::zemin_alt : &Belirtecler::zemin, &Belirtecler::zemin},
      {QPalette::AlternateBase, &Belirtecler::zemin_alt, &Belirtecler::zemin_alt},
      {QPalette::ToolTipBase, &Belirtecler::zemin_alt, &Belirtecler::zemin_alt},
      {QPalette::ToolTipText, &Belirtecler::metin, &Belirtecler::metin},
      {QPalette::Text, &Belirtecler::metin, &Belirtecler::metin_soluk},
      {QPalette::PlaceholderText, &Belirtecler::metin_soluk, &Belirtecler::metin_soluk},
      {QPalette::Button, &Belirtecler::zemin_alt, &Belirtecler::zemin_alt},
      {QPalette::ButtonText, &Belirtecler::metin, &Belirtecler::metin_soluk},
      {QPalette::BrightText, &Belirtecler::olumsuz, &Belirtecler::olumsuz},
      {QPalette::Link, &Belirtecler::vurgu_dolgu, &Belirtecler::vurgu_dolgu},
      {QPalette::LinkVisited, &Belirtecler::vurgu_dolgu, &Belirtecler::vurgu_dolgu},
      {QPalette::Highlight, &Belirtecler::vurgu_acik, &Belirtecler::zemin_alt},
      {QPalette::HighlightedText, &Belirtecler::metin, &Belirtecler::metin_soluk},
  };
  for (const auto& r : tablo) {
    for (auto grup : {QPalette::Active, QPalette::Inactive}) {
      EXPECT_EQ(p.color(grup, r.rol), renk(b.*r.etkin)) << "role " << r.rol << " group " << grup;
    }
    EXPECT_EQ(p.color(QPalette::Disabled, r.rol), renk(b.*r.kapali)) << "role " << r.rol;
  }
  for (auto grup : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    // Runs over every role Qt knows, not just those in the table, so a role the theme leaves to Qt
    // may not be translucent either.
    for (int rol = 0; rol < QPalette::NColorRoles; ++rol) {
      EXPECT_EQ(p.color(grup, static_cast<QPalette::ColorRole>(rol)).alpha(), 255);
    }
  }
}

TEST(Palet, AcikVeKoyuRolleri) {
  palet_denetle(tema::_palet_kur(RenkSemasi::Light), ACIK);
  palet_denetle(tema::_palet_kur(RenkSemasi::Dark), KOYU);
  // Unknown is built from the light set.
  palet_denetle(tema::_palet_kur(RenkSemasi::Unknown), ACIK);
}

TEST(Palet, GolgeRolleriQtninKalir) {
  // The reference is a default-constructed palette and not fixed colours, so the test follows
  // whatever shades Qt itself supplies. The dark scheme is used because an accidental override
  // would stand out most there.
  const QPalette bos;
  const QPalette p = tema::_palet_kur(RenkSemasi::Dark);
  for (auto rol : {QPalette::Light, QPalette::Midlight, QPalette::Dark, QPalette::Mid,
                   QPalette::Shadow}) {
    EXPECT_EQ(p.color(QPalette::Active, rol), bos.color(QPalette::Active, rol));
  }
}

// ---- engine

TEST(Motor, UygulamaOncesiAcikSonraSinyalVePalet) {
  // Valid only while nothing in the process has applied the engine. GoogleTest runs the tests in
  // the order they are defined unless told to shuffle, so a test that calls tema_hazir must not be
  // placed above this one.
  EXPECT_EQ(&tema::etkin_belirtecler(), &ACIK);
  EXPECT_EQ(tema::_stil_nesnesi(), nullptr);
  int sinyal = 0;
  // Context object of the connection: when it is destroyed at the end of the test, Qt drops the
  // connection. Without it the lambda would stay connected and write to dead locals when a later
  // test switches the scheme. It is declared after the counter, so it goes first.
  QObject baglam;
  QObject::connect(tema::tema_degisti_sinyali(), &tema::TemaSinyalleri::degisti, &baglam,
                   [&] {
                     ++sinyal;
                     // The palette is installed before the signal fires.
                     EXPECT_EQ(QApplication::palette().color(QPalette::Window), renk(ACIK.zemin));
                   });
  // Stops here if an earlier test has applied the engine already, since the signal count below
  // would then not be that of a first application.
  ASSERT_FALSE(_uygulandi);
  tema::uygula(app());
  _uygulandi = true;
  // The first application signals even though the tokens in force are ACIK before and after it. A
  // later change of scheme signals only if the tokens really change.
  EXPECT_EQ(sinyal, 1);
  auto* stil = dynamic_cast<tema::HalvorindeStili*>(QApplication::style());
  ASSERT_NE(stil, nullptr);
  EXPECT_EQ(stil, tema::_stil_nesnesi());
  EXPECT_EQ(stil->baseStyle()->name().toLower(), "fusion");
  // No desktop scheme reaches the test: the scheme in force is light.
  EXPECT_EQ(&tema::etkin_belirtecler(), &ACIK);
  palet_denetle(QApplication::palette(), ACIK);
}

TEST(Motor, SemaDegisinceYenidenUygularVeBirKezSinyalVerir) {
  tema_hazir();
  // Keeps addresses, not copies, so that each entry shows which set was active at the moment of
  // the signal. Its length doubles as the signal count.
  std::vector<const Belirtecler*> gorulen;
  QObject baglam;
  QObject::connect(tema::tema_degisti_sinyali(), &tema::TemaSinyalleri::degisti, &baglam, [&] {
    gorulen.push_back(&tema::etkin_belirtecler());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              renk(tema::etkin_belirtecler().zemin));
  });
  sema_sec(RenkSemasi::Dark);
  ASSERT_EQ(gorulen.size(), 1u);
  EXPECT_EQ(gorulen[0], &KOYU);
  palet_denetle(QApplication::palette(), KOYU);
  // The same scheme again changes nothing and sends nothing.
  sema_sec(RenkSemasi::Dark);
  EXPECT_EQ(gorulen.size(), 1u);
  // Released with no desktop scheme: light again.
  sema_sec(RenkSemasi::Unknown);
  // From Dark to Unknown the tokens go from KOYU to ACIK, so this counts as a change: the second
  // signal.
  ASSERT_EQ(gorulen.size(), 2u);
  EXPECT_EQ(gorulen[1], &ACIK);
  palet_denetle(QApplication::palette(), ACIK);
  // Fixing light while light is in force sends nothing.
  sema_sec(RenkSemasi::Light);
  // Still two: the request went from Unknown to Light, but the resulting tokens were ACIK both
  // times.
  EXPECT_EQ(gorulen.size(), 2u);
  sema_sec(RenkSemasi::Unknown);
}

TEST(Motor, PaletPenceredeGorunur) {
  tema_hazir();
  // Created before the scheme is switched, so the test covers a widget that already exists and not
  // one that starts with the new palette.
  QWidget pencere;
  pencere.resize(40, 40);
  sema_sec(RenkSemasi::Dark);
  // Qt hands the new application palette to existing widgets from the event loop.
  QCoreApplication::processEvents();
  QImage resim = pencere.grab().toImage();
  EXPECT_EQ(resim.pixelColor(20, 20), renk(KOYU.zemin));
  sema_sec(RenkSemasi::Light);
  QCoreApplication::processEvents();
  resim = pencere.grab().toImage();
  EXPECT_EQ(resim.pixelColor(20, 20), renk(ACIK.zemin));
  sema_sec(RenkSemasi::Unknown);
}

// ---- outline redraw

class Cerceve : public ::testing::Test {
 protected:
  // Sets up the pair each test compares: a plain Fusion owned by the fixture, and the engine's
  // style, which is only borrowed. A failed ASSERT in SetUp keeps GoogleTest from running the test
  // body, so no test draws with a null style.
  void SetUp() override {
    tema_hazir();
    _fusion.reset(QStyleFactory::create("Fusion"));
    _stil = tema::_stil_nesnesi();
    ASSERT_NE(_stil, nullptr);
  }
  // The element drawn on a background-filled 20x20 image by `stil`.
  QImage ciz(QStyle* stil, QStyle::PrimitiveElement oge, bool etkin, bool* durum_ayni = nullptr) {
    QImage resim(20, 20, QImage::Format_ARGB32);
    // An opaque ground in the theme's background colour, so that a translucent or antialiased line
    // blends to a readable colour in place of leaving partial alpha.
    resim.fill(renk(tema::etkin_belirtecler().zemin));
    QStyleOptionButton secenek;
    secenek.rect = QRect(0, 0, 20, 20);
    secenek.palette = QApplication::palette();
    secenek.state = QStyle::State_Off | (etkin ? QStyle::State_Enabled : QStyle::State_None);
    QPainter boyaci(&resim);
    // A pen and brush no theme drawing would choose. If the style changes the painter and does not
    // restore it, the comparison after the call shows it.
    const QPen kalem(Qt::red, 3);
    boyaci.setPen(kalem);
    boyaci.setBrush(Qt::green);
    stil->drawPrimitive(oge, &secenek, &boyaci, nullptr);
    if (durum_ayni) {
      *durum_ayni = boyaci.pen() == kalem && boyaci.brush() == QBrush(Qt::green) &&
                    !boyaci.testRenderHint(QPainter::Antialiasing);
    }
    // The painter has to let go of the image before the image is returned; Qt does not allow a
    // paint device to go away while a painter is active on it.
    boyaci.end();
    return resim;
  }
  std::unique_ptr<QStyle> _fusion;
  QStyle* _stil = nullptr;
};

TEST_F(Cerceve, EtkinOnayKutusuOpakCizgi) {
  // The same outline is expected for a check box of its own and for the one inside an item view
  // row.
  for (auto oge : {QStyle::PE_IndicatorCheckBox, QStyle::PE_IndicatorItemViewItemCheck}) {
    bool durum_ayni = false;
    const QImage bizim = ciz(_stil, oge, true, &durum_ayni);
    const QImage fusion = ciz(_fusion.get(), oge, true);
    EXPECT_TRUE(durum_ayni);
    const std::string soluk = std::string(ACIK.metin_soluk) + "/255";
    // The outline runs on the rectangle one pixel smaller at the right and bottom: columns 0
    // and 19, rows 0 and 19 of the 20x20 option rectangle.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {0, 10}, {19, 10}, {10, 0},
                                                         {10, 19}, {19, 19}}) {
      EXPECT_EQ(piksel(bizim, x, y), soluk) << x << "," << y;
    }
    // Fusion's own fill inside stays.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{5, 5}, {10, 10}, {14, 12}}) {
      EXPECT_EQ(piksel(bizim, x, y), piksel(fusion, x, y)) << x << "," << y;
    }
  }
}

TEST_F(Cerceve, KapaliOnayKutusuYariSaydamCizgi) {
  const QImage bizim = ciz(_stil, QStyle::PE_IndicatorCheckBox, false);
  const QImage fusion = ciz(_fusion.get(), QStyle::PE_IndicatorCheckBox, false);
  // Fusion's own disabled pixel serves as the ground, because the theme's line is blended over
  // what the base style has drawn there.
  const QColor alt = fusion.pixelColor(0, 10);
  const QColor cizgi = renk(ACIK.metin_soluk);
  const QColor sonuc = bizim.pixelColor(0, 10);
  // Source-over blending with alpha 110 of 255, about 43 percent. For the red channel of #566171,
  // which is 86, over a ground of 255 it gives (86 * 110 + 255 * 145) / 255, about 182. The
  // tolerance of 2 leaves room for integer rounding.
  auto karisim = [](int ust, int alt_) { return (ust * 110 + alt_ * (255 - 110)) / 255.0; };
  EXPECT_NEAR(sonuc.red(), karisim(cizgi.red(), alt.red()), 2.0);
  EXPECT_NEAR(sonuc.green(), karisim(cizgi.green(), alt.green()), 2.0);
  EXPECT_NEAR(sonuc.blue(), karisim(cizgi.blue(), alt.blue()), 2.0);
  EXPECT_NE(piksel(bizim, 0, 10), std::string(ACIK.metin_soluk) + "/255");
}

TEST_F(Cerceve, RadyoDugmesiElips) {
  bool durum_ayni = false;
  const QImage bizim = ciz(_stil, QStyle::PE_IndicatorRadioButton, true, &durum_ayni);
  const QImage fusion = ciz(_fusion.get(), QStyle::PE_IndicatorRadioButton, true);
  EXPECT_TRUE(durum_ayni);
  // An ellipse: the corners are untouched, the left and right middle are drawn on.
  EXPECT_EQ(piksel(bizim, 0, 0), piksel(fusion, 0, 0));
  EXPECT_EQ(piksel(bizim, 19, 19), piksel(fusion, 19, 19));
  // Only a difference is asked for, not the exact token colour as with the check box: a curve may
  // cover an edge pixel only in part.
  EXPECT_NE(piksel(bizim, 0, 10), piksel(fusion, 0, 10));
  EXPECT_NE(piksel(bizim, 19, 10), piksel(fusion, 19, 10));
}

TEST_F(Cerceve, BaskaOgelerYalnizFusion) {
  for (auto oge : {QStyle::PE_PanelButtonCommand, QStyle::PE_FrameFocusRect,
                   QStyle::PE_IndicatorArrowDown, QStyle::PE_FrameLineEdit}) {
    bool durum_ayni = false;
    const QImage bizim = ciz(_stil, oge, true, &durum_ayni);
    EXPECT_TRUE(durum_ayni) << oge;
    // Compares the whole image, so a single stray outline pixel on an element outside the theme's
    // redraw fails the test.
    EXPECT_EQ(bizim, ciz(_fusion.get(), oge, true)) << oge;
  }
}

TEST_F(Cerceve, CizgiRengiTemayiIzler) {
  sema_sec(RenkSemasi::Dark);
  // `_stil` was fetched before the switch, so the same style object has to look up its colour at
  // drawing time. No event processing is needed, since `ciz` reads the tokens and the application
  // palette directly.
  const QImage bizim = ciz(_stil, QStyle::PE_IndicatorCheckBox, true);
  EXPECT_EQ(piksel(bizim, 0, 10), std::string(KOYU.metin_soluk) + "/255");
  sema_sec(RenkSemasi::Unknown);
}

// ---- keyboard focus frame


// A push button, the primary button (filled with the accent colour), a check box, a combo box,
// a spin box and a text editor focused from the keyboard, in both schemes: the pixels that the focus
// changes stand at least 3:1 against what they showed without focus, and they run all around
// the control (a frame, not a dot).
TEST(Odak, KlavyeOdagiUcaBirKarsitliklaCerceve) {
  tema_hazir();
  for (RenkSemasi sema : {RenkSemasi::Light, RenkSemasi::Dark}) {
    sema_sec(sema);
    QCoreApplication::processEvents();
    QWidget pencere;
    // The layout belongs to the window and makes it the parent of every added widget, so the bare
    // `new` calls below are freed with `pencere` at the end of each round.
    auto* duzen = new QVBoxLayout(&pencere);
    auto* dugme = new QPushButton("Start");
    auto* birincil = new ht::BirincilDugme("Capture");
    auto* kutu = new QCheckBox("Video");
    auto* secim = new QComboBox;
    secim->addItems({"Bir", "Iki"});
    auto* duzenleyici = new QPlainTextEdit("https://a.test/");
    auto* sayi = new QSpinBox;
    sayi->setRange(1, 500);
    sayi->setSuffix(" screens");
    auto* yer = new QLineEdit;  // takes the focus while the others are grabbed without it
    for (QWidget* w :
         std::initializer_list<QWidget*>{dugme, birincil, kutu, secim, duzenleyici, sayi, yer})
      duzen->addWidget(w);
    pencere.resize(240, 340);
    pencere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pencere));
    QApplication::setActiveWindow(&pencere);
    // Qt gives keyboard focus only within the active window; without this wait the `hasFocus`
    // check below could fail by timing alone.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pencere));
    for (QWidget* w :
         std::initializer_list<QWidget*>{dugme, birincil, kutu, secim, duzenleyici, sayi}) {
      SCOPED_TRACE(std::string(sema == RenkSemasi::Dark ? "dark " : "light ") +
                   w->metaObject()->className());
      // Focus given from the keyboard (a shortcut, like a Tab press, marks the window so).
      yer->setFocus(Qt::ShortcutFocusReason);
      QCoreApplication::processEvents();
      // Taken while the focus sits on the spare line edit. RGB32 drops the alpha channel, because
      // the contrast formula expects opaque colours.
      const QImage once = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
      w->setFocus(Qt::ShortcutFocusReason);
      QCoreApplication::processEvents();
      ASSERT_TRUE(w->hasFocus());
      ASSERT_TRUE(pencere.testAttribute(Qt::WA_KeyboardFocusChange));
      const QImage sonra = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
      // An empty string means a frame was found; otherwise the text says what is missing. Pixels
      // with a contrast of 3 or more count, and they must number at least twice the width plus
      // height of their box: for one spanning 99 by 23 that is 2 * (99 + 23) = 244. A text cursor
      // or a dot falls short.
      EXPECT_EQ(kestrova::test::odak_cercevesi_eksigi(once, sonra), "");
    }
  }
  sema_sec(RenkSemasi::Unknown);
}

// A list row with the focus is framed as one piece: the frame runs around the whole row, the
// icon included, and the base style's frame around the text alone is gone.
TEST(Odak, ListeSatiriTekParcaCerceve) {
  tema_hazir();
  QStyleOptionViewItem secenek;
  // Placed off the origin on purpose: a style that returned only the right size, or a rectangle
  // starting at 0,0, would not match.
  secenek.rect = QRect(4, 2, 190, 40);
  secenek.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
  secenek.text = "Capture";
  secenek.decorationSize = QSize(20, 20);
  EXPECT_EQ(tema::_stil_nesnesi()->subElementRect(QStyle::SE_ItemViewItemFocusRect, &secenek),
            secenek.rect);
  for (RenkSemasi sema : {RenkSemasi::Light, RenkSemasi::Dark}) {
    sema_sec(sema);
    QCoreApplication::processEvents();
    QListWidget liste;
    QPixmap simge(20, 20);
    simge.fill(Qt::gray);
    liste.addItem(new QListWidgetItem(QIcon(simge), "Capture"));
    liste.addItem(new QListWidgetItem(QIcon(simge), "Cases"));
    liste.resize(200, 120);
    liste.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&liste));
    QApplication::setActiveWindow(&liste);
    liste.setFocus(Qt::ShortcutFocusReason);
    liste.setCurrentRow(1);
    QCoreApplication::processEvents();
    // `visualItemRect` answers in viewport coordinates, which is why the viewport is grabbed below
    // and not the list, whose own frame would shift every pixel.
    const QRect satir = liste.visualItemRect(liste.item(1));
    const QImage resim = liste.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QColor cerceve = renk(tema::etkin_belirtecler().vurgu_dolgu);
    // The frame's left edge stands left of the icon, its top edge over the icon and the text.
    int sol = 0, ust_simge = 0, ust_metin = 0;
    // Looks for the exact frame colour in the first four pixels from the row's edge. A single hit
    // is enough, so the frame may be inset or thin without breaking the test. Each comparison adds
    // 0 or 1.
    for (int x = satir.left(); x < satir.left() + 4; ++x)
      sol += resim.pixelColor(x, satir.center().y()) == cerceve;
    for (int y = satir.top(); y < satir.top() + 4; ++y) {
      // Two columns probe the top edge: 12 pixels in, over the icon, and 100 pixels in, far to its
      // right. A frame around the text alone would miss the first.
      ust_simge += resim.pixelColor(satir.left() + 12, y) == cerceve;
      ust_metin += resim.pixelColor(satir.left() + 100, y) == cerceve;
    }
    EXPECT_GE(sol, 1);
    EXPECT_GE(ust_simge, 1);
    EXPECT_GE(ust_metin, 1);
  }
  sema_sec(RenkSemasi::Unknown);
}

// ---- package interface

TEST(Paket, GenelAdlar) {
  EXPECT_EQ(ht::SURUM, "1.2.1");
  // Adding or removing a public name needs this count changed as well; the checks of the first and
  // last entry also hold the ends of the list in place.
  ASSERT_EQ(ht::GENEL_ADLAR.size(), 12u);
  EXPECT_EQ(ht::GENEL_ADLAR.front(), "SURUM");
  EXPECT_EQ(ht::GENEL_ADLAR.back(), "BirincilDugme");
  // Every name is reachable through the package itself.
  EXPECT_EQ(&ht::ACIK, &ACIK);
  EXPECT_EQ(&ht::KOYU, &KOYU);
  static_assert(std::is_same_v<ht::Belirtecler, Belirtecler>);
  // Assigning to exactly typed pointers makes the signatures part of the contract: a changed
  // parameter or return type stops the build. Default arguments are not part of a function's type,
  // so they are not covered.
  void (*u)(QApplication&) = &ht::uygula;
  const Belirtecler& (*e)() = &ht::etkin_belirtecler;
  QString (*s)() = &ht::secilecek_stil;
  tema::TemaSinyalleri* (*t)() = &ht::tema_degisti_sinyali;
  QIcon (*i)(const QString&, int, bool) = &ht::simge;
  EXPECT_TRUE(u && e && s && t && i);
  static_assert(std::is_base_of_v<ht::Kart, ht::IstatistikKutusu>);
  static_assert(std::is_base_of_v<QPushButton, ht::BirincilDugme>);
}

}  // namespace

// Nothing above creates the QApplication that `app()` dereferences; it has to exist before the
// first test that applies the engine.
KESTROVA_QT_TEST_ANA()
