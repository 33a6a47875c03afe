// The main window: frame, navigation, pages, menus, status bar and case list, built over a
// temporary home with the language files and icons that the build lays out.
#include "kestrova/arayuz/ana_pencere.hpp"

#include "kestrova/arayuz/ayarlar_penceresi.hpp"
#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/arayuz/hakkinda.hpp"
#include "kestrova/arayuz/tanitim.hpp"
#include "kestrova/arayuz/toplu_penceresi.hpp"
#include "kestrova/arayuz/vaka_penceresi.hpp"
#include "kestrova/arayuz/video_kaydedici.hpp"
#include "kestrova/arayuz/yardim_penceresi.hpp"
#include "kestrova/arayuz/halvorinde_tema/simgeler.hpp"
#include "kestrova/arayuz/halvorinde_tema/tema.hpp"
#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/sistem/vakalar.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/yollar.hpp"

#include "arayuz/odak.hpp"
#include "arayuz/qt_ortam.hpp"
#include "arayuz/sahte_motor.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QPaintEngine>
#include <QRegularExpression>
#include <QScrollArea>
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ap = kestrova::arayuz::ana_pencere;
namespace bl = kestrova::arayuz::bilesenler;
namespace ht = kestrova::arayuz::halvorinde_tema;
namespace ceviri = kestrova::ceviri;
namespace vakalar = kestrova::sistem::vakalar;
using kestrova::test::GeciciKlasor;
using kestrova::test::kutu_metni_ile;

QApplication& app() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

QString D(const char* anahtar) { return QString::fromStdString(ceviri::D(anahtar)); }
QString D_(const char* anahtar, std::initializer_list<ceviri::Alan> alanlar) {
  return QString::fromStdString(ceviri::D(anahtar, alanlar));
}

// Start-up's theme, then the data folders the build lays out.
void urun_hazir() { kestrova::test::urun_hazirla(); }

// A case created at a given second of 2025-03-14 (UTC).
vakalar::Vaka vaka(const fs::path& kok, const std::string& ad, int saniye) {
  using namespace std::chrono;
  const auto an = sys_days(year(2025) / 3 / 14) + hours(9) + seconds(saniye);
  return vakalar::olustur(kok, ad, time_point_cast<kestrova::cekirdek::zaman::Saat::duration>(an));
}

QStringList liste_metinleri(const QListWidget* l) {
  QStringList m;
  for (int i = 0; i < l->count(); ++i) m << l->item(i)->text();
  return m;
}

QStringList secim_metinleri(const QComboBox* c) {
  QStringList m;
  for (int i = 0; i < c->count(); ++i) m << c->itemText(i);
  return m;
}

QImage resim(const QIcon& simge) {
  return simge.pixmap(20, 20).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Keeps the calling thread from reading folders it has no permission for, also as root:
// capabilities are per thread, so the effective set of this thread alone loses
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH until the object goes.
class IzinleriBirak {
 public:
  IzinleriBirak() {
    _baslik.version = _LINUX_CAPABILITY_VERSION_3;
    _baslik.pid = 0;
    if (::syscall(SYS_capget, &_baslik, _eski) != 0) return;
    __user_cap_data_struct yeni[2] = {_eski[0], _eski[1]};
    yeni[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    _birakildi = ::syscall(SYS_capset, &_baslik, yeni) == 0;
  }
  ~IzinleriBirak() {
    if (_birakildi) ::syscall(SYS_capset, &_baslik, _eski);
  }

 private:
  __user_cap_header_struct _baslik{};
  __user_cap_data_struct _eski[2]{};
  bool _birakildi = false;
};

class Pencere : public ::testing::Test {
 protected:
  void SetUp() override {
    urun_hazir();
    ceviri::yukle("en");
    _ayar = kestrova::sistem::ayarlar::VARSAYILAN;
    _ayar["vaka_koku"] = kok().string();
  }
  void TearDown() override {
    bl::tema_secimi(app(), "sistem");
    QCoreApplication::processEvents();
    ceviri::yukle("en");
  }
  fs::path kok() const { return _ev.yol() / "vakalar"; }

  GeciciKlasor _ev;
  kestrova::sistem::ayarlar::Ayarlar _ayar;
};

// ---------------------------------------------------------------------------------------------
// The frame, the menus and the status bar, in both languages

struct Beklenen {
  const char* dil;
  QStringList bolumler;
  QStringList menuler;
  const char* hazir;
};

// The entries of each menu: the text key ("-" for a separator) and the shortcut.
struct Girdi {
  const char* anahtar;
  QKeySequence kisayol;
};
// Standard keys need the application object: the table is made on first use.
std::vector<std::vector<Girdi>> menu_girdileri() {
  return {
    {{"menu.yeni_yakalama", QKeySequence(QStringLiteral("Ctrl+L"))},
     {"menu.yeni_vaka", QKeySequence(QKeySequence::New)},
     {"menu.vaka_klasoru", {}},
     {"-", {}},
     {"menu.cikis", QKeySequence(QStringLiteral("Ctrl+Q"))}},
    {{"menu.dogrula", {}},
     {"menu.toplu", {}},
     {"-", {}},
     {"menu.ayarlar", QKeySequence(QStringLiteral("Ctrl+,"))}},
    {{"menu.kilavuz", QKeySequence(QKeySequence::HelpContents)},
     {"menu.sss", {}},
     {"-", {}},
     {"menu.gunluk", {}},
     {"menu.destek", {}},
     {"-", {}},
     {"menu.hakkinda", {}}},
  };
}

TEST_F(Pencere, CerceveMenulerVeDurumCubuguIkiDilde) {
  const std::vector<Beklenen> diller = {
      {"tr", {"Yakala", "Vakalar", "Doğrula"}, {"&Dosya", "&Araçlar", "&Yardım"}, "Hazır"},
      {"en", {"Capture", "Cases", "Verify"}, {"&File", "&Tools", "&Help"}, "Ready"},
  };
  for (const Beklenen& b : diller) {
    SCOPED_TRACE(b.dil);
    ceviri::yukle(b.dil);
    ap::AnaPencere p(_ayar);
    EXPECT_FALSE(p.isVisible());
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));

    EXPECT_EQ(p.windowTitle(), "Tessavane");
    EXPECT_FALSE(p.windowIcon().isNull());
    EXPECT_EQ(p.minimumSize(), QSize(800, 560));
    EXPECT_EQ(p.size(), QSize(1040, 700));
    EXPECT_EQ(p.focusWidget(), p.adres);

    // Navigation: three rows, row 0 current, each row bringing up its page.
    ASSERT_EQ(p.gezinme->count(), 3);
    EXPECT_EQ(liste_metinleri(p.gezinme), b.bolumler);
    EXPECT_EQ(p.gezinme->currentRow(), 0);
    ASSERT_EQ(p.sayfalar->count(), 3);
    EXPECT_TRUE(p.sayfalar->widget(0)->isAncestorOf(p.adres));
    EXPECT_TRUE(p.sayfalar->widget(1)->isAncestorOf(p.vaka_listesi));
    EXPECT_TRUE(p.sayfalar->widget(2)->isAncestorOf(p.dogrula));
    for (int satir : {1, 2, 0}) {
      p.gezinme->setCurrentRow(satir);
      EXPECT_EQ(p.sayfalar->currentIndex(), satir);
      EXPECT_EQ(p.windowTitle(), "Tessavane");
    }
    for (int i = 0; i < 3; ++i) {
      auto* alan = qobject_cast<QScrollArea*>(p.sayfalar->widget(i));
      ASSERT_NE(alan, nullptr);
      EXPECT_EQ(alan->frameShape(), QFrame::NoFrame);
      EXPECT_TRUE(alan->widgetResizable());
    }
    // The panel keeps its width; the page takes the rest.
    QWidget* panel = p.gezinme->parentWidget();
    EXPECT_EQ(panel->width(), 232);
    p.resize(1400, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->width(), 232);
    EXPECT_EQ(p.gezinme->width(), 200);

    // Menus: titles, entries, texts and shortcuts.
    QStringList basliklar;
    const auto menuler = p.menuBar()->actions();
    for (QAction* m : menuler) basliklar << m->text();
    EXPECT_EQ(basliklar, b.menuler);
    const auto MENU_GIRDILERI = menu_girdileri();
    ASSERT_EQ(menuler.size(), static_cast<qsizetype>(MENU_GIRDILERI.size()));
    for (std::size_t i = 0; i < MENU_GIRDILERI.size(); ++i) {
      const auto eylemler = menuler[static_cast<qsizetype>(i)]->menu()->actions();
      ASSERT_EQ(eylemler.size(), static_cast<qsizetype>(MENU_GIRDILERI[i].size()));
      for (std::size_t j = 0; j < MENU_GIRDILERI[i].size(); ++j) {
        const Girdi& g = MENU_GIRDILERI[i][j];
        QAction* e = eylemler[static_cast<qsizetype>(j)];
        SCOPED_TRACE(g.anahtar);
        if (std::string_view(g.anahtar) == "-") {
          EXPECT_TRUE(e->isSeparator());
          continue;
        }
        const QString beklenen = std::string_view(g.anahtar) == "menu.hakkinda"
                                     ? QString::fromStdString(ceviri::D(g.anahtar, {{"urun", "Tessavane"}}))
                                     : D(g.anahtar);
        EXPECT_NE(beklenen, g.anahtar);
        EXPECT_EQ(e->text(), beklenen);
        EXPECT_EQ(e->shortcut(), g.kisayol);
        EXPECT_TRUE(e->isEnabled());
        EXPECT_EQ(e->parent(), &p);
      }
    }
    EXPECT_TRUE(menuler[2]->menu()->actions().last()->text().contains("Tessavane"));

    EXPECT_EQ(p.statusBar()->currentMessage(), b.hazir);
    // A timed message gives way to the greeting again, and so does a cleared one.
    p.statusBar()->showMessage(QStringLiteral("bir an"), 30);
    EXPECT_EQ(p.statusBar()->currentMessage(), "bir an");
    EXPECT_TRUE(kestrova::test::bekle([&] { return p.statusBar()->currentMessage() != "bir an"; }));
    EXPECT_EQ(p.statusBar()->currentMessage(), b.hazir);
    p.statusBar()->clearMessage();
    EXPECT_EQ(p.statusBar()->currentMessage(), b.hazir);

    // The state of a new window.
    EXPECT_EQ(p._gorev, nullptr);
    EXPECT_EQ(p._dogrulama, nullptr);
    EXPECT_EQ(p._video, nullptr);
    EXPECT_FALSE(p._kapanacak);
    EXPECT_EQ(p._cikis_sebebi, "pencere_kapatma");
    EXPECT_EQ(p._bolumler.size(), 3u);
  }
}

// The access keys that one Alt+letter can reach at once: the menu titles with the labels and
// buttons of the page in view, and the entries of each menu, in both languages. Two of them on
// one letter and the key no longer does what its label promises.
TEST_F(Pencere, ErisimTuslariCakismaz) {
  const auto harf = [](const QString& metin) {
    return QKeySequence::mnemonic(metin).toString().toLower();
  };
  const auto cakisanlar = [](const std::vector<std::pair<QString, QString>>& tuslar) {
    std::map<QString, QStringList> gore;
    for (const auto& [tus, metin] : tuslar)
      if (!tus.isEmpty()) gore[tus] << metin;
    QStringList c;
    for (const auto& [tus, metinler] : gore)
      if (metinler.size() > 1) c << tus + ": " + metinler.join(" | ");
    return c.join("; ").toStdString();
  };
  for (const char* dil : {"tr", "en"}) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    ap::AnaPencere p(_ayar);
    std::vector<std::pair<QString, QString>> basliklar;
    for (QAction* m : p.menuBar()->actions()) {
      basliklar.emplace_back(harf(m->text()), m->text());
      std::vector<std::pair<QString, QString>> girdiler;
      for (QAction* e : m->menu()->actions())
        if (!e->isSeparator()) girdiler.emplace_back(harf(e->text()), e->text());
      EXPECT_EQ(cakisanlar(girdiler), "") << m->text().toStdString();
    }
    for (int i = 0; i < p.sayfalar->count(); ++i) {
      auto tuslar = basliklar;
      for (QLabel* e : p.sayfalar->widget(i)->findChildren<QLabel*>())
        if (e->buddy() != nullptr) tuslar.emplace_back(harf(e->text()), e->text());
      for (QAbstractButton* d : p.sayfalar->widget(i)->findChildren<QAbstractButton*>())
        tuslar.emplace_back(harf(d->text()), d->text());
      EXPECT_EQ(cakisanlar(tuslar), "") << "page " << i;
    }
  }
}

// Nothing the window shows, in either language, offers a feature as not there yet: every text
// of its widgets, tooltips, menus and entries.
TEST_F(Pencere, HicbirMetinOzelliginOlmadiginiSoylemez) {
  const std::regex yok("not available|unavailable|not yet|coming soon|kullanılamıyor|"
                       "kullanılamaz|mevcut değil|henüz yok|bu sürümde|yakında",
                       std::regex::icase);
  for (const char* dil : {"tr", "en"}) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    ap::AnaPencere p(_ayar);
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    QStringList metinler;
    for (QWidget* w : p.findChildren<QWidget*>()) {
      metinler << w->toolTip() << w->accessibleName() << w->whatsThis() << w->statusTip();
      if (auto* e = qobject_cast<QLabel*>(w)) metinler << e->text();
      if (auto* d = qobject_cast<QAbstractButton*>(w)) metinler << d->text();
      if (auto* a = qobject_cast<QLineEdit*>(w)) metinler << a->placeholderText();
    }
    for (QAction* a : p.findChildren<QAction*>()) metinler << a->text() << a->toolTip();
    metinler << p.statusBar()->currentMessage();
    for (const QString& m : metinler)
      EXPECT_FALSE(std::regex_search(m.toStdString(), yok)) << m.toStdString();
  }
}

TEST_F(Pencere, YakalaSayfasininIlkHali) {
  ap::AnaPencere p(_ayar);
  p.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
  EXPECT_EQ(p.adres->placeholderText(), D("yakala.adres_ipucu"));
  // The clear button comes right after the first paint.
  EXPECT_TRUE(kestrova::test::bekle([&] { return p.adres->isClearButtonEnabled(); }));
  EXPECT_EQ(p.vaka_secimi->accessibleName(), D("yakala.vaka_erisim"));
  EXPECT_EQ(p.ilerleme_cubugu->minimum(), 0);
  EXPECT_EQ(p.ilerleme_cubugu->maximum(), 9);
  EXPECT_EQ(p.ilerleme_cubugu->accessibleName(), D("yakala.ilerleme"));
  EXPECT_TRUE(p.ilerleme_karti->isHidden());
  EXPECT_TRUE(p.sonuc_karti->isHidden());
  EXPECT_TRUE(p.rapor_ac->isHidden());
  EXPECT_TRUE(p.video_uyarisi->isHidden());
  EXPECT_TRUE(p.dogrula_karti->isHidden());
  EXPECT_TRUE(p.dogrula->isEnabled());
  EXPECT_TRUE(p.toplu->isEnabled());
  EXPECT_FALSE(p.sonuc_klasoru);
  EXPECT_FALSE(p.sonuc_raporu);
  EXPECT_EQ(p.dogrula_sonucu->minimumHeight(), 160);

  const std::vector<std::pair<const char*, bool>> icerik = {
      {"ekran_goruntusu", false}, {"ozet", false}, {"zaman_damgasi", false}, {"rapor", false},
      {"arsiv", false}, {"video", true}, {"kaydirarak", true}};
  ASSERT_EQ(p.secenekler.size(), icerik.size());
  for (const auto& [kod, secilir] : icerik) {
    QCheckBox* kutu = p.secenekler.at(kod);
    SCOPED_TRACE(kod);
    EXPECT_EQ(kutu->isChecked(), !secilir);
    EXPECT_EQ(kutu->isEnabled(), secilir);
    EXPECT_EQ(kutu->text(), D(("ozellik." + std::string(kod) + ".ad").c_str()));
  }

  // No case: the capture button stays off whatever the address; blank text counts as none.
  EXPECT_FALSE(p.yakala->isEnabled());
  p.adres->setText("https://example.com/");
  EXPECT_FALSE(p.yakala->isEnabled());
  vaka(kok(), "Dava", 1);
  p.vakalari_tazele();
  EXPECT_TRUE(p.yakala->isEnabled());
  p.adres->setText(QString::fromUtf8(" \t\u00a0\u3000 "));
  EXPECT_FALSE(p.yakala->isEnabled());

  // The progress steps: position and text, also in the status bar.
  p._adim("rapor");
  EXPECT_EQ(p.ilerleme_cubugu->value(), 8);
  EXPECT_EQ(p.adim_etiketi->text(), D("yakala.adim.rapor"));
  EXPECT_EQ(p.statusBar()->currentMessage(), D("yakala.adim.rapor"));
  p._adim("tarayici");
  EXPECT_EQ(p.ilerleme_cubugu->value(), 0);
  p._adim("damga");
  EXPECT_EQ(p.ilerleme_cubugu->value(), 7);
  // Within the screenshot step: piece N of M on the progress line and in the status bar, the
  // bar staying at the step.
  p._adim("ekran");
  p._parca({3, 12});
  const QString parca =
      QString::fromStdString(ceviri::D("yakala.adim.ekran_parca", {{"sira", 3}, {"toplam", 12}}));
  EXPECT_TRUE(parca.contains("3") && parca.contains("12")) << parca.toStdString();
  EXPECT_EQ(p.adim_etiketi->text(), parca);
  EXPECT_EQ(p.statusBar()->currentMessage(), parca);
  EXPECT_EQ(p.ilerleme_cubugu->value(), 3);

  // Busy and back.
  p.adres->setText("https://example.com/");
  p._mesgul(true);
  EXPECT_FALSE(p.adres->isEnabled());
  EXPECT_FALSE(p.yeni_vaka->isEnabled());
  EXPECT_FALSE(p.dogrula->isEnabled());
  EXPECT_FALSE(p.vaka_secimi->isEnabled());
  EXPECT_TRUE(p.ilerleme_karti->isVisible());
  EXPECT_TRUE(p.toplu->isEnabled());
  EXPECT_TRUE(p.secenekler.at("video")->isEnabled());
  p._mesgul(false);
  EXPECT_TRUE(p.adres->isEnabled());
  EXPECT_TRUE(p.vaka_secimi->isEnabled());
  EXPECT_TRUE(p.dogrula->isEnabled());
  EXPECT_TRUE(p.ilerleme_karti->isHidden());
  EXPECT_TRUE(p.yakala->isEnabled());
}

// Tab walks the Capture page's controls and never stops on the page itself, which would draw
// no focus.
TEST_F(Pencere, SekmeSayfaninKendisindeDurmaz) {
  ap::AnaPencere p(_ayar);
  p.show();
  p.activateWindow();
  QApplication::setActiveWindow(&p);
  p.adres->setFocus(Qt::TabFocusReason);
  std::set<QWidget*> gorulen;
  for (int i = 0; i < 40; ++i) {
    QWidget* odak = QApplication::focusWidget();
    ASSERT_NE(odak, nullptr);
    EXPECT_EQ(qobject_cast<QScrollArea*>(odak), nullptr) << i;
    gorulen.insert(odak);
    QTest::keyClick(odak, Qt::Key_Tab);
  }
  EXPECT_TRUE(gorulen.count(p.toplu));
  EXPECT_TRUE(gorulen.count(p.secenekler.at("video")));
}

// Tab from the section list through the Capture page at the window's smallest size, in both
// schemes: before anything is typed, with an address, while a capture runs and with a result
// on the page; then through the Cases and the Verify page. Every stop is a control that the
// page has scrolled into view and that shows the keyboard focus on its drawn pixels, the
// address field is one of them, and the cycle comes back to the section list. A second round
// begins scrolled down from the last stops of the first: the page comes back up to the
// address field.
TEST_F(Pencere, SekmeninHerDuragiOdagiGosterir) {
  using kestrova::test::SahteMotor;
  vaka(kok(), "Dava", 1);
  ap::AnaPencere p(_ayar);
  SahteMotor motor;
  p._gorev_ayari = motor.ayar();
  p.show();
  p.resize(p.minimumSize());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
  QApplication::setActiveWindow(&p);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
  ASSERT_EQ(p.size(), QSize(800, 560));
  // One walk round the cycle from the section list; the stops in order.
  const auto tur = [&] { return kestrova::test::sekme_turu(p.gezinme); };
  const auto icerir = [](const std::vector<QWidget*>& d, QWidget* w) {
    return std::find(d.begin(), d.end(), w) != d.end();
  };
  for (const char* sema : {"acik", "koyu"}) {
    SCOPED_TRACE(sema);
    bl::tema_secimi(app(), sema);
    QCoreApplication::processEvents();
    p.adres->clear();
    {
      SCOPED_TRACE("empty");
      const auto d = tur();
      EXPECT_TRUE(icerir(d, p.adres));
      EXPECT_TRUE(icerir(d, p.vaka_secimi));
    }
    {
      SCOPED_TRACE("again, from the bottom of the page");
      EXPECT_TRUE(icerir(tur(), p.adres));
    }
    const std::string adres = std::string("https://ornek.test/") + sema;
    p.adres->setText(QString::fromStdString(adres));
    {
      SCOPED_TRACE("an address typed");
      const auto d = tur();
      EXPECT_TRUE(icerir(d, p.adres));
      EXPECT_TRUE(icerir(d, p.yakala));
    }
    motor.davranis(adres, SahteMotor::Davranis::iptale_kadar_tut);
    p.yakala->setFocus(Qt::TabFocusReason);
    QTest::keyClick(p.yakala, Qt::Key_Space);
    ASSERT_NE(p._gorev, nullptr);
    // The keyboard went to Stop with the Capture button, not on down the page.
    EXPECT_EQ(QApplication::focusWidget(), p.durdur);
    {
      SCOPED_TRACE("capturing");
      const auto d = tur();
      EXPECT_TRUE(icerir(d, p.durdur));
    }
    p.durdur->setFocus(Qt::TabFocusReason);
    QTest::keyClick(p.durdur, Qt::Key_Space);
    ASSERT_TRUE(kestrova::test::bekle([&] { return p._gorev == nullptr; }));
    ASSERT_FALSE(p.sonuc_karti->isHidden());
    // With Stop gone, the keyboard is on the result's first button (no report was written).
    EXPECT_EQ(QApplication::focusWidget(), p.klasor_ac);
    EXPECT_EQ(kestrova::test::gorus_eksigi(p.klasor_ac), "");
    {
      SCOPED_TRACE("a result");
      const auto d = tur();
      EXPECT_TRUE(icerir(d, p.adres));
      EXPECT_TRUE(icerir(d, p.ozet_kopyala));
      EXPECT_TRUE(icerir(d, p.secenekler.at("kaydirarak")));
    }
    // The other two pages: their primary buttons and the case list show it too.
    p.gezinme->setCurrentRow(1);
    {
      SCOPED_TRACE("Cases");
      const auto d = tur();
      EXPECT_TRUE(icerir(d, p.yeni_vaka));
      EXPECT_TRUE(icerir(d, p.vaka_listesi));
    }
    p.gezinme->setCurrentRow(2);
    {
      SCOPED_TRACE("Verify");
      EXPECT_TRUE(icerir(tur(), p.dogrula));
    }
    p.gezinme->setCurrentRow(0);
  }
}

// The focus the program places shows its frame without a Tab press, in both schemes: the
// address field of a window that has just come up, Stop after Enter in the address field
// (which the mouse chose) starts a capture, and the result's first button after Stop, clicked
// with the mouse, ends it. A click itself draws no frame on the control it chose.
TEST_F(Pencere, ProgramOdagiSekmesizGorunur) {
  using kestrova::test::gosterilen_odak_eksigi;
  using kestrova::test::SahteMotor;
  vaka(kok(), "Dava", 1);
  for (const char* sema : {"acik", "koyu"}) {
    SCOPED_TRACE(sema);
    bl::tema_secimi(app(), sema);
    ap::AnaPencere p(_ayar);
    SahteMotor motor;
    p._gorev_ayari = motor.ayar();
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    EXPECT_EQ(gosterilen_odak_eksigi(p.adres), "") << "the first field";

    const std::string adres = std::string("https://ornek.test/") + sema;
    motor.davranis(adres, SahteMotor::Davranis::iptale_kadar_tut);
    p.adres->setText(QString::fromStdString(adres));
    p.adres->clearFocus();
    QTest::mouseClick(p.adres, Qt::LeftButton);
    ASSERT_TRUE(p.adres->hasFocus());
    EXPECT_FALSE(p.testAttribute(Qt::WA_KeyboardFocusChange)) << "a click shows no frame";
    QTest::keyClick(p.adres, Qt::Key_Return);
    ASSERT_NE(p._gorev, nullptr);
    EXPECT_EQ(gosterilen_odak_eksigi(p.durdur), "") << "Stop, the capture under way";

    QTest::mouseClick(p.durdur, Qt::LeftButton);
    ASSERT_TRUE(kestrova::test::bekle([&] { return p._gorev == nullptr; }));
    ASSERT_FALSE(p.sonuc_karti->isHidden());
    EXPECT_EQ(gosterilen_odak_eksigi(p.klasor_ac), "") << "the result's first button";
  }
}

// The progress bar's fill stands out from its empty part by at least 3:1 in the light and the
// dark theme, measured on the drawn bar.
TEST_F(Pencere, IlerlemeDolgusuBosKismindanAyrilir) {
  auto isik = [](QColor c) {
    auto kanal = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * kanal(c.redF()) + 0.7152 * kanal(c.greenF()) + 0.0722 * kanal(c.blueF());
  };
  for (const char* secim : {"acik", "koyu"}) {
    SCOPED_TRACE(secim);
    bl::tema_secimi(app(), secim);
    ap::AnaPencere p(_ayar);
    p.show();
    p.ilerleme_karti->show();
    p.ilerleme_cubugu->setValue(p.ilerleme_cubugu->maximum() / 2);
    p.ilerleme_cubugu->setTextVisible(false);
    QCoreApplication::processEvents();
    const QImage resim = p.ilerleme_cubugu->grab().toImage();
    const int y = resim.height() / 2;
    const QColor dolu = resim.pixelColor(resim.width() / 6, y);
    const QColor bos = resim.pixelColor(resim.width() * 5 / 6, y);
    const double a = isik(dolu), b = isik(bos);
    EXPECT_GE((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05), 3.0)
        << dolu.name().toStdString() << " on " << bos.name().toStdString();
  }
}

TEST_F(Pencere, KaydirmaSinirlariAyardanVeKutudan) {
  ap::AnaPencere p(_ayar);
  EXPECT_FALSE(p._kaydirma());
  EXPECT_EQ(p._video_kaydedici(), nullptr);
  p.secenekler.at("kaydirarak")->setChecked(true);
  struct Durum {
    kestrova::sistem::ayarlar::Ayarlar ekran, dk;
    double beklenen_ekran, beklenen_s;
  };
  for (const Durum& d : std::vector<Durum>{{50, 3, 50, 180},
                                           {0, 0, 1, 60},
                                           {1000, 99, 500, 900},
                                           {-5, 15, 1, 900},
                                           {true, false, 1, 60}}) {
    _ayar["kaydirma_ekran"] = d.ekran;
    _ayar["kaydirma_dk"] = d.dk;
    const auto k = p._kaydirma();
    ASSERT_TRUE(k);
    EXPECT_EQ(k->first, d.beklenen_ekran) << d.ekran;
    EXPECT_EQ(k->second, d.beklenen_s) << d.dk;
  }
}

TEST_F(Pencere, KisayollarVeMenuGirdileri) {
  ap::AnaPencere p(_ayar);
  p.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
  auto eylem = [&p](const char* anahtar) -> QAction* {
    for (QAction* m : p.menuBar()->actions())
      for (QAction* e : m->menu()->actions())
        if (e->text() == D(anahtar)) return e;
    return nullptr;
  };

  // New capture from the Cases page: Capture page, focus, whole text selected.
  p.adres->setText("https://example.com/eski");
  p.gezinme->setCurrentRow(1);
  eylem("menu.yeni_yakalama")->trigger();
  EXPECT_EQ(p.gezinme->currentRow(), 0);
  EXPECT_EQ(p.sayfalar->currentIndex(), 0);
  EXPECT_EQ(p.focusWidget(), p.adres);
  EXPECT_EQ(p.adres->selectedText(), "https://example.com/eski");

  // Tools, Verify only switches the page.
  eylem("menu.dogrula")->trigger();
  EXPECT_EQ(p.sayfalar->currentIndex(), 2);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  // The help topic follows the section in view; the FAQ entry names its own.
  for (auto [satir, konu] : std::vector<std::pair<int, const char*>>{
           {0, "baslarken"}, {1, "vakalar"}, {2, "baslarken#4"}, {-1, "baslarken"}}) {
    p.gezinme->setCurrentRow(satir);
    EXPECT_EQ(p._yardim_konusu(std::nullopt), konu) << satir;
    EXPECT_EQ(p._yardim_konusu(QStringLiteral("sss")), "sss");
  }

  // Ctrl+Q closes the window as File, Exit does.
  p.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
  QApplication::setActiveWindow(&p);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
  QTest::keySequence(&p, QKeySequence(QStringLiteral("Ctrl+Q")));
  EXPECT_FALSE(p.isVisible());
}

// The Cases page is read again each time it is shown: a case made outside the program while
// another page was in view is listed when the user comes to it.
TEST_F(Pencere, VakalarSayfasiHerGosterildigindeYenidenOkunur) {
  vaka(kok(), "Ilk", 1);
  ap::AnaPencere p(_ayar);
  EXPECT_EQ(p.vaka_listesi->count(), 1);
  vaka(kok(), "Disaridan", 2);
  p.gezinme->setCurrentRow(1);
  ASSERT_EQ(p.vaka_listesi->count(), 2);
  EXPECT_TRUE(p.vaka_listesi->item(0)->text().startsWith("Disaridan"));
  fs::remove_all(kok() / "Ilk");
  p.gezinme->setCurrentRow(0);
  EXPECT_EQ(p.vaka_listesi->count(), 2);  // not in view: not read
  p.gezinme->setCurrentRow(1);
  EXPECT_EQ(p.vaka_listesi->count(), 1);
}

TEST_F(Pencere, AdresDenetimi) {
  struct Durum {
    const char* adres;
    std::optional<std::string_view> sorun;
  };
  for (const Durum& d : std::vector<Durum>{
           {"https://example.com/", std::nullopt},
           {"  HTTP://example.com/a@b ", std::nullopt},
           {"\u3000https://example.com/", std::nullopt},
           {"", "yakala.hata.adres"},
           {"example.com", "yakala.hata.adres"},
           {"ftp://example.com/", "yakala.hata.adres"},
           {"http:/example.com", "yakala.hata.adres"},
           {"https://kisi:gizli@example.com/", "yakala.hata.kimlik"},
           {"HTTPS://kisi@example.com/", "yakala.hata.kimlik"},
           {"https://@example.com/", "yakala.hata.kimlik"},
       }) {
    EXPECT_EQ(ap::AnaPencere::_adres_sorunu(QString::fromUtf8(d.adres)), d.sorun) << d.adres;
  }

  vaka(kok(), "Dava", 1);
  ap::AnaPencere p(_ayar);
  p.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
  p.adres->setText("https://kisi:cokgizli@example.com/");
  ASSERT_TRUE(p.yakala->isEnabled());
  const QString uyari = kutu_metni_ile([&p] { p.yakala->click(); });
  EXPECT_EQ(uyari, D("yakala.hata.kimlik"));
  EXPECT_FALSE(uyari.contains("kisi"));
  EXPECT_FALSE(uyari.contains("cokgizli"));
  p.adres->setText("example.com");
  EXPECT_EQ(kutu_metni_ile([&p] { QTest::keyClick(p.adres, Qt::Key_Return); }),
            D("yakala.hata.adres"));
  // Enter while the button is off starts nothing.
  p.adres->setText("   ");
  EXPECT_EQ(kutu_metni_ile([&p] { QTest::keyClick(p.adres, Qt::Key_Return); }), QString());
}

// ---------------------------------------------------------------------------------------------
// Cases page and the case list

TEST_F(Pencere, VakalarEnYenisiOnceSecimTazelemedeKalir) {
  const auto eski = vaka(kok(), "Eski dava", 1);
  const auto orta = vaka(kok(), "Orta dava", 2);
  const auto yeni = vaka(kok(), "Yeni dava", 3);
  ap::AnaPencere p(_ayar);
  EXPECT_EQ(liste_metinleri(p.vaka_listesi),
            (QStringList{"Yeni dava\n2025-03-14", "Orta dava\n2025-03-14", "Eski dava\n2025-03-14"}));
  EXPECT_EQ(secim_metinleri(p.vaka_secimi), (QStringList{"Yeni dava", "Orta dava", "Eski dava"}));
  EXPECT_EQ(p.vaka_listesi->item(1)->data(Qt::UserRole).toString().toStdString(), orta.yol.string());
  EXPECT_EQ(p.vaka_secimi->itemData(2).toString().toStdString(), eski.yol.string());
  EXPECT_EQ(p.vaka_listesi->item(0)->sizeHint().height(), 48);
  EXPECT_EQ(p.vaka_yigini->currentWidget(), p.vaka_listesi);
  EXPECT_TRUE(p.vaka_secimi->isEnabled());
  EXPECT_EQ(p.vaka_secimi->currentIndex(), 0);

  // A case made on disk appears at the top; the chosen case stays chosen.
  p.vaka_secimi->setCurrentIndex(1);
  const auto en_yeni = vaka(kok(), "En yeni", 4);
  p.vakalari_tazele();
  EXPECT_EQ(secim_metinleri(p.vaka_secimi),
            (QStringList{"En yeni", "Yeni dava", "Orta dava", "Eski dava"}));
  EXPECT_EQ(p.vaka_secimi->currentText(), "Orta dava");
  EXPECT_EQ(p.vaka_listesi->count(), 4);
  EXPECT_TRUE(p.vaka_listesi->selectedItems().isEmpty());

  // The chosen case's folder is gone: the newest becomes the choice.
  fs::remove_all(orta.yol);
  p.vakalari_tazele();
  EXPECT_EQ(p.vaka_secimi->currentText(), "En yeni");
  EXPECT_EQ(p.vaka_secimi->count(), 3);

  // Emptying the setting returns to the default root, which holds nothing here.
  _ayar["vaka_koku"] = "";
  EXPECT_EQ(p.vaka_koku().string(), kestrova::yollar::varsayilan_vaka_koku());
  p.vakalari_tazele();
  EXPECT_EQ(p.vaka_yigini->currentWidget(), p.vaka_bos);
}

// Cases of alike names differ in their folders: wherever the folder is not the name itself,
// both lists name it, in either language.
TEST_F(Pencere, AyniGorunenVakalarKlasorleriyleAyrilir) {
  vaka(kok(), "a/b", 1);
  vaka(kok(), "a/b", 2);
  vaka(kok(), "Dava", 3);
  vaka(kok(), "Dava", 4);
  for (const char* dil : {"en", "tr"}) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    ap::AnaPencere p(_ayar);
    const QString klasor = QString::fromUtf8(std::string(dil) == "en" ? "folder" : "klasör");
    EXPECT_EQ(liste_metinleri(p.vaka_listesi),
              (QStringList{QString::fromUtf8("Dava\n2025-03-14 · %1 “Dava (2)”").arg(klasor), "Dava\n2025-03-14",
                           QString::fromUtf8("a/b\n2025-03-14 · %1 “a-b (2)”").arg(klasor),
                           QString::fromUtf8("a/b\n2025-03-14 · %1 “a-b”").arg(klasor)}));
    EXPECT_EQ(secim_metinleri(p.vaka_secimi),
              (QStringList{QString::fromUtf8("Dava (%1 “Dava (2)”)").arg(klasor), "Dava",
                           QString::fromUtf8("a/b (%1 “a-b (2)”)").arg(klasor),
                           QString::fromUtf8("a/b (%1 “a-b”)").arg(klasor)}));
    // Every entry differs from every other, in both lists.
    const QStringList liste = liste_metinleri(p.vaka_listesi);
    const QStringList secim = secim_metinleri(p.vaka_secimi);
    EXPECT_EQ(std::set<QString>(liste.begin(), liste.end()).size(), 4u);
    EXPECT_EQ(std::set<QString>(secim.begin(), secim.end()).size(), 4u);
    EXPECT_EQ(fs::path(p.vaka_secimi->itemData(0).toString().toStdString()).filename(), "Dava (2)");
    EXPECT_EQ(p.vaka_secimi->itemData(0, Qt::ToolTipRole).toString(), p.vaka_secimi->itemText(0));
  }
}

TEST_F(Pencere, DisaridanGelenMetinDuzYaziGosterilir) {
  const auto v = vaka(kok(), "<b>Dava</b> &amp; <i>x</i>", 1);
  const std::string klasor = v.yol.filename().string();
  ap::AnaPencere p(_ayar);
  EXPECT_EQ(p.vaka_secimi->currentText(),
            QString::fromStdString("<b>Dava</b> &amp; <i>x</i> (folder “" + klasor + "”)"));
  EXPECT_EQ(p.vaka_listesi->item(0)->text(),
            QString::fromStdString("<b>Dava</b> &amp; <i>x</i>\n2025-03-14 · folder “" + klasor + "”"));
  for (QLabel* l : {p.sonuc_basligi, p.adim_etiketi, p.video_uyarisi, p.dogrula_basligi,
                    p.vaka_hatasi}) {
    EXPECT_EQ(l->textFormat(), Qt::PlainText);
  }
  // The result lines: markup in them is text.
  p.sonuc_metni->setText("<b>Dava</b> &amp;");
  EXPECT_EQ(p.sonuc_metni->document()->toPlainText(), "<b>Dava</b> &amp;");
}

// What a widget paints as text: every text item with its position on the widget and its
// direction, as the painter hands it to the paint engine.
class MetinKaydi : public QPaintDevice {
 public:
  struct Parca {
    QPointF yer;
    QString metin;
    bool sagdan_sola;
  };
  explicit MetinKaydi(QSize boyut) : _boyut(boyut) {}
  QPaintEngine* paintEngine() const override { return &_motor; }
  const std::vector<Parca>& parcalar() const { return _motor.parcalar; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth: return _boyut.width();
      case PdmHeight: return _boyut.height();
      case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 0;
    }
  }

 private:
  struct Motor : QPaintEngine {
    Motor() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& d) override {
      if (d.state() & DirtyTransform) donusum = d.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawTextItem(const QPointF& p, const QTextItem& t) override {
      parcalar.push_back({donusum.map(p), t.text(), (t.renderFlags() & QTextItem::RightToLeft) != 0});
    }
    Type type() const override { return QPaintEngine::User; }
    QTransform donusum;
    std::vector<Parca> parcalar;
  };
  QSize _boyut;
  mutable Motor _motor;
};

// A case name that carries a right-to-left override, or is written in a right-to-left script,
// leaves the date line under it as it is: painted left to right, the year first. The case box
// and the status bar's "created" message keep the name apart from the text beside it.
TEST_F(Pencere, SagdanSolaVakaAdiTarihSatiriniCevirmez) {
  for (const std::string ad : {"\u202eDava", "\u05ea\u05d9\u05e7 \u202e"}) {
    SCOPED_TRACE(ad);
    GeciciKlasor ev;
    _ayar["vaka_koku"] = (ev / "kok").string();
    vaka(ev / "kok", ad, 1);
    ap::AnaPencere p(_ayar);
    p.show();
    p.gezinme->setCurrentRow(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    ASSERT_EQ(p.vaka_listesi->count(), 1);
    QWidget* alan = p.vaka_listesi->viewport();
    MetinKaydi kayit(alan->size());
    alan->render(&kayit);
    // The date's pieces, top line to bottom, each line from left to right.
    std::vector<MetinKaydi::Parca> tarih;
    for (const auto& parca : kayit.parcalar()) {
      if (parca.metin.contains(QRegularExpression("[0-9]"))) tarih.push_back(parca);
    }
    ASSERT_FALSE(tarih.empty());
    std::sort(tarih.begin(), tarih.end(), [](const auto& a, const auto& b) {
      return std::pair(a.yer.y(), a.yer.x()) < std::pair(b.yer.y(), b.yer.x());
    });
    QString gorunen;
    for (const auto& parca : tarih) {
      EXPECT_FALSE(parca.sagdan_sola) << parca.metin.toStdString();
      gorunen += parca.metin;
    }
    EXPECT_TRUE(gorunen.startsWith("2025-03-14")) << gorunen.toStdString();

    // Beside other text: the folder in the case box, the status bar's message.
    p.vakalari_tazele();
    ASSERT_TRUE(p.vaka_olustur(QString::fromStdString(ad)));
    for (const QString& metin : {p.vaka_secimi->itemText(0), p.statusBar()->currentMessage()}) {
      const QString yalitik = QString::fromStdString(kestrova::cekirdek::metin::yonu_yalit(ad));
      EXPECT_TRUE(metin.contains(yalitik)) << metin.toStdString();
    }
  }
}

TEST_F(Pencere, IlkVakaEklenincePlaceholderYerineGecer) {
  ap::AnaPencere p(_ayar);
  EXPECT_EQ(secim_metinleri(p.vaka_secimi), QStringList{D("yakala.vaka_yok")});
  EXPECT_FALSE(p.vaka_secimi->currentData().isValid());
  vaka(kok(), "Ilk", 1);
  p.vakalari_tazele();
  EXPECT_EQ(p.vaka_secimi->currentText(), "Ilk");
  EXPECT_TRUE(p.vaka_secimi->isEnabled());
}

TEST_F(Pencere, BosVeOkunamayanVakaKokuPencereyiDurdurmaz) {
  struct Durum {
    const char* ad;
    std::function<void(const fs::path&)> hazirla;
    bool hata;
  };
  const std::vector<Durum> durumlar = {
      {"missing", [](const fs::path&) {}, false},
      {"empty", [](const fs::path& k) { fs::create_directories(k); }, false},
      {"unreadable",
       [](const fs::path& k) {
         vaka(k, "Gizli", 1);
         fs::permissions(k, fs::perms::none);
       },
       true},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    GeciciKlasor ev;
    const fs::path k = ev / "kok";
    d.hazirla(k);
    _ayar["vaka_koku"] = k.string();
    std::unique_ptr<ap::AnaPencere> p;
    {
      IzinleriBirak birak;
      p = std::make_unique<ap::AnaPencere>(_ayar);
    }
    p->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(p.get()));
    EXPECT_EQ(p->vaka_yigini->currentWidget(), p->vaka_bos);
    EXPECT_EQ(p->vaka_listesi->count(), 0);
    EXPECT_EQ(secim_metinleri(p->vaka_secimi), QStringList{D("yakala.vaka_yok")});
    EXPECT_FALSE(p->vaka_secimi->currentData().isValid());
    EXPECT_FALSE(p->vaka_secimi->isEnabled());
    p->adres->setText("https://example.com/");
    EXPECT_FALSE(p->yakala->isEnabled());
    ASSERT_NE(p->vaka_bos->dugme(), nullptr);
    EXPECT_EQ(p->vaka_bos->dugme()->text(), D("vakalar.bos_dugme"));
    EXPECT_EQ(!p->vaka_hatasi->isHidden(), d.hata);
    if (d.hata) {
      EXPECT_EQ(p->vaka_hatasi->text(),
                QString::fromStdString(ceviri::D("vakalar.okunamadi", {{"tur", "IzinYok"}})));
      // Readable again: the next refresh lists the case and the reason goes.
      fs::permissions(k, fs::perms::owner_all);
      p->vakalari_tazele();
      EXPECT_EQ(p->vaka_listesi->count(), 1);
      EXPECT_TRUE(p->vaka_hatasi->isHidden());
    }
    // The empty state's button asks for a new case: the new-case dialog, here cancelled.
    if (!d.hata) {
      bool acildi = false;
      QTimer::singleShot(0, [&acildi] {
        auto* pencere = qobject_cast<kestrova::arayuz::VakaPenceresi*>(QApplication::activeModalWidget());
        acildi = pencere != nullptr;
        if (pencere) pencere->reject();
      });
      p->vaka_bos->dugme()->click();
      EXPECT_TRUE(acildi);
      EXPECT_EQ(p->vaka_listesi->count(), 0);
    }
  }
}

// A case root that another user could change lists no case, and the Cases page names the folder
// and why in words, as a new case there is refused; once the folder is the user's alone, the
// next refresh lists the case and the reason goes.
TEST_F(Pencere, ReddedilenVakaKokuNedeniyleSoylenir) {
  GeciciKlasor ev;
  const fs::path ortak = ev / "ortak";
  vaka(ortak / "kok", "Ortak", 1);
  fs::permissions(ortak, fs::perms::all);
  _ayar["vaka_koku"] = (ortak / "kok").string();
  ap::AnaPencere p(_ayar);
  EXPECT_EQ(p.vaka_listesi->count(), 0);
  EXPECT_FALSE(p.vaka_hatasi->isHidden());
  const std::string neden = ceviri::D("klasor_reddi.yazilabilir", {{"klasor", ortak.string()}});
  EXPECT_EQ(p.vaka_hatasi->text(),
            QString::fromStdString(ceviri::D("vakalar.kok_reddi", {{"neden", neden}})));
  EXPECT_FALSE(p.vaka_hatasi->text().contains("KlasorReddi")) << p.vaka_hatasi->text().toStdString();
  fs::permissions(ortak, fs::perms::owner_all, fs::perm_options::replace);
  p.vakalari_tazele();
  EXPECT_EQ(p.vaka_listesi->count(), 1);
  EXPECT_TRUE(p.vaka_hatasi->isHidden());
}

TEST_F(Pencere, VakaOlusturSecerVeSoyler) {
  vaka(kok(), "Eski", 1);
  ap::AnaPencere p(_ayar);
  bool sonuc = true;
  EXPECT_EQ(kutu_metni_ile([&] { sonuc = p.vaka_olustur("???"); }), D("vaka.ad_uygun_degil"));
  EXPECT_FALSE(sonuc);
  EXPECT_EQ(p.vaka_secimi->count(), 1);

  // A second case of a taken name goes into a numbered folder and becomes the choice.
  EXPECT_TRUE(p.vaka_olustur("Eski"));
  EXPECT_TRUE(p.vaka_olustur(QString::fromUtf8("Yeni   dava")));
  EXPECT_EQ(p.vaka_secimi->currentText(), "Yeni dava");
  EXPECT_EQ(p.statusBar()->currentMessage(),
            QString::fromStdString(ceviri::D("vaka.olusturuldu", {{"ad", "Yeni dava"}})));
  EXPECT_EQ(p.vaka_secimi->count(), 3);
  EXPECT_TRUE(fs::is_regular_file(kok() / "Eski (2)" / "vaka.json"));

  // A case root under a regular file cannot be made: the warning names the root and why.
  kestrova::test::dosya_yaz(_ev / "dosya", "x");
  _ayar["vaka_koku"] = (_ev / "dosya" / "kok").string();
  EXPECT_EQ(kutu_metni_ile([&] { sonuc = p.vaka_olustur("Dava"); }),
            QString::fromStdString(ceviri::D(
                "vaka.olusturulamadi", {{"klasor", (_ev / "dosya" / "kok").string()},
                                        {"neden", ceviri::D("klasor_sebebi.klasor_degil")}})));
  EXPECT_FALSE(sonuc);
}

// ---------------------------------------------------------------------------------------------
// Theme

TEST_F(Pencere, TemaDegisinceSimgelerYenidenBoyanir) {
  vaka(kok(), "Bir", 1);
  vaka(kok(), "Iki", 2);
  ap::AnaPencere p(_ayar);
  p.vaka_secimi->setCurrentIndex(1);
  const QImage gezinme_acik = resim(p.gezinme->item(1)->icon());
  const QImage vaka_acik = resim(p.vaka_listesi->item(0)->icon());
  const QImage dolu_acik = resim(p.gezinme->item(0)->icon());
  // The three step icons of the Verify page.
  auto adim_simgeleri = [&p] {
    std::vector<QImage> r;
    for (QLabel* l : p.sayfalar->widget(2)->findChildren<QLabel*>()) {
      if (!l->pixmap().isNull()) r.push_back(l->pixmap().toImage());
    }
    return r;
  };
  const auto adimlar_acik = adim_simgeleri();
  ASSERT_EQ(adimlar_acik.size(), 3u);

  bl::tema_secimi(app(), "koyu");
  QCoreApplication::processEvents();
  ASSERT_EQ(&ht::tema::etkin_belirtecler(), &ht::belirtecler::KOYU);
  const QImage gezinme_koyu = resim(p.gezinme->item(1)->icon());
  const QImage vaka_koyu = resim(p.vaka_listesi->item(0)->icon());
  EXPECT_NE(gezinme_koyu, gezinme_acik);
  EXPECT_NE(vaka_koyu, vaka_acik);
  EXPECT_EQ(gezinme_koyu, resim(ht::simgeler::simge("folder_open")));
  EXPECT_EQ(vaka_koyu, resim(ht::simgeler::simge("folder_open")));
  // The current row keeps its filled icon, the case its place in the choice.
  EXPECT_EQ(resim(p.gezinme->item(0)->icon()), resim(ht::simgeler::simge("camera", 20, true)));
  EXPECT_EQ(p.vaka_secimi->currentText(), "Bir");
  const auto adimlar_koyu = adim_simgeleri();
  ASSERT_EQ(adimlar_koyu.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NE(adimlar_koyu[i], adimlar_acik[i]) << i;

  bl::tema_secimi(app(), "acik");
  QCoreApplication::processEvents();
  EXPECT_EQ(resim(p.gezinme->item(1)->icon()), gezinme_acik);
  EXPECT_EQ(resim(p.vaka_listesi->item(0)->icon()), vaka_acik);
  EXPECT_EQ(resim(p.gezinme->item(0)->icon()), dolu_acik);
  EXPECT_EQ(p.vaka_secimi->currentText(), "Bir");
}

// The largest colour distance of any pixel from the background colour.
int en_buyuk_fark(const QImage& r, QColor zemin) {
  int en = 0;
  for (int y = 0; y < r.height(); ++y) {
    for (int x = 0; x < r.width(); ++x) {
      const QColor c = r.pixelColor(x, y);
      en = std::max(en, std::abs(c.red() - zemin.red()) + std::abs(c.green() - zemin.green()) +
                            std::abs(c.blue() - zemin.blue()));
    }
  }
  return en;
}

TEST_F(Pencere, HerSayfaIkiTemadaCizilir) {
  vaka(kok(), "Dava", 1);
  for (const char* secim : {"acik", "koyu"}) {
    bl::tema_secimi(app(), secim);
    QCoreApplication::processEvents();
    ap::AnaPencere p(_ayar);
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    const auto& b = ht::tema::etkin_belirtecler();
    const QColor metin = kestrova::test::renk(b.metin);
    for (int satir = 0; satir < 3; ++satir) {
      SCOPED_TRACE(std::string(secim) + " " + std::to_string(satir));
      p.gezinme->setCurrentRow(satir);
      QCoreApplication::processEvents();
      const QImage r = p.sayfalar->currentWidget()->grab().toImage().convertToFormat(
          QImage::Format_RGB32);
      r.save(QString::fromStdString((_ev.yol() / (std::string(secim) + "-" +
                                                  std::to_string(satir) + ".png"))
                                        .string()));
      ASSERT_FALSE(r.isNull());
      ASSERT_GT(r.width(), 100);
      ASSERT_GT(r.height(), 100);
      // The page margin shows the page's background; the heading is drawn in the text colour.
      const QColor zemin = r.pixelColor(4, 4);
      const int metin_farki = std::abs(metin.red() - zemin.red()) +
                              std::abs(metin.green() - zemin.green()) +
                              std::abs(metin.blue() - zemin.blue());
      ASSERT_GT(metin_farki, 200);
      EXPECT_GE(en_buyuk_fark(r, zemin), metin_farki * 3 / 4);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Closing

TEST_F(Pencere, KapanisGorevBitinceYapilir) {
  ap::AnaPencere p(_ayar);
  p.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
  auto* gorev = new kestrova::arayuz::Gorev(
      [](const kestrova::arayuz::yakalama_isci::Bildir&,
         const kestrova::arayuz::yakalama_isci::IptalSorgusu& iptal) {
        while (!iptal()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      },
      &p);
  QSignalSpy bitti(gorev, &kestrova::arayuz::Gorev::bitti);
  p._gorev = gorev;
  gorev->baslat();
  EXPECT_FALSE(p.close());
  EXPECT_TRUE(p.isVisible());
  EXPECT_TRUE(p._kapanacak);
  EXPECT_EQ(p.statusBar()->currentMessage(), D("yakala.kapat.durduruluyor"));
  // The close asked the task to stop: it ends on its own.
  ASSERT_TRUE(bitti.wait(10000));
  p._gorev = nullptr;
  EXPECT_TRUE(p._gorev_bitti());
  EXPECT_FALSE(p.isVisible());

  ap::AnaPencere menuden(_ayar);
  menuden.show();
  menuden._menuden_cik();
  EXPECT_FALSE(menuden.isVisible());
  EXPECT_EQ(menuden._cikis_sebebi, "pencere_kapatma");
  EXPECT_FALSE(menuden._gorev_bitti());
}

// ---------------------------------------------------------------------------------------------
// The settings and batch windows

// Runs `tetik`, which opens a modal dialog of type T; `icinde` runs once the dialog is the
// active modal widget and must end it. False when no such dialog showed.
template <class T>
bool modal_ile(const std::function<void()>& tetik, const std::function<void(T*)>& icinde) {
  bool goruldu = false;
  QTimer zamanlayici;
  zamanlayici.setInterval(1);
  QObject::connect(&zamanlayici, &QTimer::timeout, [&] {
    if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget()); d && !goruldu) {
      goruldu = true;
      icinde(d);
    }
  });
  zamanlayici.start();
  tetik();
  return goruldu;
}

QAction* menu_eylemi(ap::AnaPencere& p, const char* anahtar) {
  for (QAction* m : p.menuBar()->actions())
    for (QAction* e : m->menu()->actions())
      if (e->text() == D(anahtar)) return e;
  return nullptr;
}

TEST_F(Pencere, AyarlarPenceresiHerDegisikligiVeKapanistaSonucuAktarir) {
  ap::AnaPencere p(_ayar);
  const auto acilistaki = _ayar;
  QSignalSpy casus(&p, &ap::AnaPencere::ayarlar_degisti);
  const bool acildi = modal_ile<kestrova::arayuz::AyarlarPenceresi>(
      [&] { menu_eylemi(p, "menu.ayarlar")->trigger(); },
      [&](kestrova::arayuz::AyarlarPenceresi* a) {
        EXPECT_EQ(a->parent(), &p);
        EXPECT_FALSE(p.yeniden_kurulabilir());
        a->tema->setCurrentIndex(a->tema->findData("koyu"));
        EXPECT_EQ(casus.count(), 1);  // at once, while the window is open
        a->dil->setCurrentIndex(a->dil->findData("tr"));
        EXPECT_EQ(casus.count(), 1);
        QTest::keyClick(a, Qt::Key_Escape);
      });
  ASSERT_TRUE(acildi);
  ASSERT_EQ(casus.count(), 2);
  auto ilk = casus.at(0).at(0).value<ap::Ayarlar>();
  auto son = casus.at(1).at(0).value<ap::Ayarlar>();
  EXPECT_EQ(ilk["tema"], "koyu");
  EXPECT_EQ(ilk["dil"], "sistem");
  EXPECT_EQ(son["tema"], "koyu");
  EXPECT_EQ(son["dil"], "tr");
  EXPECT_EQ(son["vaka_koku"], kok().string());
  EXPECT_EQ(_ayar, acilistaki);  // the window passes changes on and writes nothing itself
  EXPECT_TRUE(p.findChildren<kestrova::arayuz::AyarlarPenceresi*>().isEmpty());
  EXPECT_TRUE(p.yeniden_kurulabilir());

  // Closed without a change: one emission, with the settings as they were.
  casus.clear();
  ASSERT_TRUE(modal_ile<kestrova::arayuz::AyarlarPenceresi>(
      [&] { p._ayarlari_ac(); }, [](kestrova::arayuz::AyarlarPenceresi* a) { a->accept(); }));
  ASSERT_EQ(casus.count(), 1);
  EXPECT_EQ(casus.at(0).at(0).value<ap::Ayarlar>(), _ayar);
}

TEST_F(Pencere, TopluPenceresiSecilenVakaIcinAcilirKapaninincaListeTazelenir) {
  namespace tp = kestrova::arayuz::toplu_penceresi;
  _ayar["rapor_otomatik"] = false;
  _ayar["kaydirma_ekran"] = 20;
  _ayar["kaydirma_dk"] = 2;
  ap::AnaPencere p(_ayar);

  // Without a case, both ways in say so instead.
  for (const auto& tetik : std::vector<std::function<void()>>{
           [&] { QTest::mouseClick(p.toplu, Qt::LeftButton); },
           [&] { menu_eylemi(p, "menu.toplu")->trigger(); }}) {
    EXPECT_EQ(kutu_metni_ile(tetik), D("toplu.vaka_yok"));
  }

  const auto dava = vaka(kok(), "Dava", 1);
  p.vakalari_tazele();
  ASSERT_TRUE(modal_ile<tp::TopluPenceresi>(
      [&] { QTest::mouseClick(p.toplu, Qt::LeftButton); },
      [&](tp::TopluPenceresi* t) {
        EXPECT_EQ(t->parent(), &p);
        EXPECT_EQ(t->_vaka, dava.yol);
        EXPECT_FALSE(t->_rapor_otomatik);
        EXPECT_FALSE(t->_kaydirma);
        EXPECT_EQ(t->_video, nullptr);
        EXPECT_FALSE(p.yeniden_kurulabilir());
        vaka(kok(), "Disaridan", 2);  // made while the batch window is open
        t->reject();
      }));
  EXPECT_EQ(p._video, nullptr);
  EXPECT_TRUE(secim_metinleri(p.vaka_secimi).contains("Disaridan"));
  EXPECT_TRUE(p.findChildren<tp::TopluPenceresi*>().isEmpty());

  // The window names the case by its name, beside its folder where the two differ ("x/y" lies
  // in "x-y"), as the case list does; a case whose folder is its name by the name alone.
  const auto bolu = vaka(kok(), "Ali/Veli", 3);
  ASSERT_EQ(bolu.yol.filename(), "Ali-Veli");
  p.vakalari_tazele();
  for (const auto& [secilen, beklenen] :
       {std::pair{bolu, ceviri::D("yakala.vaka_klasorlu", {{"ad", "Ali/Veli"}, {"klasor", "Ali-Veli"}})},
        std::pair{dava, std::string("Dava")}}) {
    p.vaka_secimi->setCurrentIndex(p.vaka_secimi->findData(QString::fromStdString(secilen.yol.string())));
    ASSERT_EQ(p.vaka_secimi->currentData().toString().toStdString(), secilen.yol.string());
    QStringList metinler;
    ASSERT_TRUE(modal_ile<tp::TopluPenceresi>(
        [&] { QTest::mouseClick(p.toplu, Qt::LeftButton); },
        [&](tp::TopluPenceresi* t) {
          for (auto* e : t->findChildren<QLabel*>()) metinler << e->text();
          for (auto* d : t->findChildren<QPushButton*>()) metinler << d->text();
          t->reject();
        }));
    EXPECT_TRUE(metinler.contains(D_("toplu.aciklama", {{"vaka", beklenen}}))) << beklenen;
    // Its button that opens this case's folder is named apart from the File menu's entry that
    // opens the folder of all cases.
    EXPECT_TRUE(metinler.contains(D("toplu.klasor")));
    ASSERT_NE(menu_eylemi(p, "menu.vaka_klasoru"), nullptr);
    EXPECT_NE(QString(D("toplu.klasor")).remove('&'), QString(D("menu.vaka_klasoru")).remove('&'));
  }

  // With video and deep scrolling ticked: the window's one recorder and the limits.
  p.vaka_secimi->setCurrentIndex(p.vaka_secimi->findText("Dava"));
  p.secenekler.at("video")->setChecked(true);
  p.secenekler.at("kaydirarak")->setChecked(true);
  ASSERT_TRUE(modal_ile<tp::TopluPenceresi>(
      [&] { menu_eylemi(p, "menu.toplu")->trigger(); },
      [&](tp::TopluPenceresi* t) {
        EXPECT_EQ(t->_vaka, dava.yol);
        ASSERT_NE(p._video, nullptr);
        EXPECT_EQ(t->_video, p._video);
        ASSERT_TRUE(t->_kaydirma);
        EXPECT_EQ(t->_kaydirma->first, 20);
        EXPECT_EQ(t->_kaydirma->second, 120);
        QTest::keyClick(t, Qt::Key_Escape);
      }));
}

// Every dialog of the program, opened over the main window at its smallest size as a user opens
// it (its shortcut, its menu entry, its button; the start-up dialogs as start-up does), in both
// schemes: a walk round its Tab cycle finds every stop in view and showing the keyboard focus.
// The settings window is walked on both of its sections, the About window with its licence
// window.
TEST_F(Pencere, HerPencereninHerSekmeDuragiGorunurVeOdagiGosterir) {
  namespace hk = kestrova::arayuz::hakkinda;
  namespace tn = kestrova::arayuz::tanitim;
  using kestrova::test::sekme_turu;
  vaka(kok(), "Dava", 1);
  ap::AnaPencere p(_ayar);
  p.show();
  p.resize(p.minimumSize());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
  QApplication::setActiveWindow(&p);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
  const auto icerir = [](const std::vector<QWidget*>& d, QWidget* w) {
    return std::find(d.begin(), d.end(), w) != d.end();
  };
  // The dialog in front, as a window manager puts a new modal window.
  const auto one_al = [](QWidget* d) {
    QApplication::setActiveWindow(d);
    EXPECT_TRUE(QTest::qWaitForWindowActive(d));
  };
  QAction* hakkinda = nullptr;
  for (QAction* m : p.menuBar()->actions())
    for (QAction* e : m->menu()->actions())
      if (e->text() == D_("menu.hakkinda", {{"urun", kestrova::URUN_ADI}})) hakkinda = e;
  ASSERT_NE(hakkinda, nullptr);
  for (const char* sema : {"acik", "koyu"}) {
    SCOPED_TRACE(sema);
    bl::tema_secimi(app(), sema);
    QCoreApplication::processEvents();
    int acilan = 0;
    EXPECT_TRUE(modal_ile<kestrova::arayuz::AyarlarPenceresi>(
        [&] { QTest::keySequence(&p, QKeySequence(QStringLiteral("Ctrl+,"))); },
        [&](kestrova::arayuz::AyarlarPenceresi* a) {
          SCOPED_TRACE("settings");
          one_al(a);
          auto d = sekme_turu(a->bolumler);
          EXPECT_TRUE(icerir(d, a->dil) && icerir(d, a->tema));
          QTest::keyClick(a->bolumler, Qt::Key_Down);
          d = sekme_turu(a->bolumler);
          EXPECT_TRUE(icerir(d, a->rapor_otomatik));
          EXPECT_TRUE(icerir(d, a->kaydirma_ekran) && icerir(d, a->kaydirma_dk));
          ++acilan;
          a->reject();
        }));
    one_al(&p);
    EXPECT_TRUE(modal_ile<kestrova::arayuz::TopluPenceresi>(
        [&] { QTest::mouseClick(p.toplu, Qt::LeftButton); },
        [&](kestrova::arayuz::TopluPenceresi* t) {
          SCOPED_TRACE("batch");
          one_al(t);
          QTest::keyClicks(t->girdi, "https://a.test/");
          EXPECT_TRUE(icerir(sekme_turu(t->girdi), t->baslat));
          ++acilan;
          t->reject();
        }));
    one_al(&p);
    EXPECT_TRUE(modal_ile<hk::HakkindaPenceresi>([&] { hakkinda->trigger(); }, [&](hk::HakkindaPenceresi* h) {
      SCOPED_TRACE("About");
      one_al(h);
      const auto d = sekme_turu(h->baglantilar);
      EXPECT_TRUE(icerir(d, h->gunluk_dugmesi) && icerir(d, h->lisans_dugmesi) && icerir(d, h->kapat));
      EXPECT_TRUE(modal_ile<hk::LisansPenceresi>(
          [&] {
            h->lisans_dugmesi->setFocus(Qt::TabFocusReason);
            QTest::keyClick(h->lisans_dugmesi, Qt::Key_Space);
          },
          [&](hk::LisansPenceresi* l) {
            SCOPED_TRACE("licences");
            one_al(l);
            EXPECT_TRUE(icerir(sekme_turu(l->liste), l->metin));
            ++acilan;
            l->reject();
          }));
      one_al(h);
      ++acilan;
      h->reject();
    }));
    one_al(&p);
    EXPECT_TRUE(modal_ile<kestrova::arayuz::YardimPenceresi>(
        [&] { QTest::keyClick(&p, Qt::Key_F1); },
        [&](kestrova::arayuz::YardimPenceresi* y) {
          SCOPED_TRACE("help");
          one_al(y);
          EXPECT_TRUE(icerir(sekme_turu(y->liste), y->metin));
          ++acilan;
          y->reject();
        }));
    one_al(&p);
    EXPECT_TRUE(modal_ile<kestrova::arayuz::vaka_penceresi::VakaPenceresi>(
        [&] { QTest::keySequence(&p, QKeySequence(QKeySequence::New)); },
        [&](kestrova::arayuz::vaka_penceresi::VakaPenceresi* v) {
          SCOPED_TRACE("new case");
          one_al(v);
          QTest::keyClicks(v->ad, "Yeni");
          EXPECT_TRUE(icerir(sekme_turu(v->ad), v->olustur));
          ++acilan;
          v->reject();
        }));
    {
      tn::IlkAcilisPenceresi ilk(&p);
      EXPECT_TRUE(modal_ile<tn::IlkAcilisPenceresi>([&] { ilk.exec(); }, [&](tn::IlkAcilisPenceresi* i) {
        SCOPED_TRACE("first run");
        one_al(i);
        QTest::keyClicks(i->ad, "Dava 2");
        EXPECT_TRUE(icerir(sekme_turu(i->ad), i->olustur));
        ++acilan;
        i->reject();
      }));
    }
    {
      tn::YeniliklerPenceresi yeni(&p);
      EXPECT_TRUE(modal_ile<tn::YeniliklerPenceresi>([&] { yeni.exec(); }, [&](tn::YeniliklerPenceresi* y) {
        SCOPED_TRACE("what's new");
        one_al(y);
        EXPECT_TRUE(icerir(sekme_turu(y->metin), y->metin));
        ++acilan;
        y->reject();
      }));
    }
    EXPECT_EQ(acilan, 8);
    QApplication::setActiveWindow(&p);
  }
}

// ---------------------------------------------------------------------------------------------
// The language files

kestrova::cekirdek::json::Deger dil_dosyasi(const char* kod) {
  return kestrova::cekirdek::json::oku(kestrova::test::dosya_oku(
      kestrova::test::kaynak_kok() / "kestrova/diller" / (std::string(kod) + ".json")));
}

// The "{alan}" names of a text, sorted.
std::set<std::string> alanlar(const std::string& metin) {
  std::set<std::string> adlar;
  static const std::regex yer_tutucu(R"(\{([a-z_]+)\})");
  for (std::sregex_iterator it(metin.begin(), metin.end(), yer_tutucu), son; it != son; ++it) {
    adlar.insert((*it)[1]);
  }
  return adlar;
}

// Every text key that the program's sources name as a literal ("D(" or "_D(" followed by a
// quoted key), keys that end in "." being prefixes of keys built at run time.
std::set<std::string> koddaki_anahtarlar() {
  std::set<std::string> anahtarlar;
  static const std::regex cagri(R"((?:^|[^A-Za-z0-9_])_?D\("([a-z_.0-9]+)\")");
  static const std::regex cogul(R"((?:^|[^A-Za-z0-9_])D_sayi\(\s*"([a-z_.0-9]+)\")");
  std::set<std::string> cogullar;
  static const std::regex dizi(
      R"x("((?:yakala|menu|vakalar|dogrula|toplu|ana|ayarlar|genel)\.[a-z_.]+[a-z_])")x");
  for (const auto& g : fs::recursive_directory_iterator(kestrova::test::kaynak_kok() / "kestrova")) {
    const auto uzanti = g.path().extension();
    if (uzanti != ".cpp" && uzanti != ".hpp") continue;
    // Comment lines show examples, not keys.
    std::string metin;
    std::istringstream satirlar(kestrova::test::dosya_oku(g.path()));
    for (std::string satir; std::getline(satirlar, satir);) {
      const auto ilk = satir.find_first_not_of(" \t");
      if (ilk != std::string::npos && satir.compare(ilk, 2, "//") == 0) continue;
      metin += satir + "\n";
    }
    for (std::sregex_iterator it(metin.begin(), metin.end(), cagri), son; it != son; ++it) {
      const std::string a = (*it)[1];
      if (!a.ends_with('.')) anahtarlar.insert(a);
    }
    // A count's text names both its forms.
    for (std::sregex_iterator it(metin.begin(), metin.end(), cogul), son; it != son; ++it) {
      cogullar.insert((*it)[1]);
    }
    // The windows also name keys in their tables and in their own helpers, and the tasks in
    // the words for a failed capture.
    const std::string ad = g.path().filename().string();
    if (ad.starts_with("ana_pencere") || ad.starts_with("ayarlar_penceresi") ||
        ad.starts_with("toplu_penceresi") || ad.starts_with("yakalama_isci")) {
      for (std::sregex_iterator it(metin.begin(), metin.end(), dizi), son; it != son; ++it) {
        anahtarlar.insert((*it)[1]);
      }
    }
  }
  for (const std::string& k : cogullar) {
    anahtarlar.erase(k);
    anahtarlar.insert(k + ".bir");
    anahtarlar.insert(k + ".cok");
  }
  return anahtarlar;
}

TEST(DilDosyalari, AyniAnahtarlarAyniAlanlarHerKullanilanAnahtarVar) {
  const auto tr = dil_dosyasi("tr");
  const auto en = dil_dosyasi("en");
  std::set<std::string> tr_anahtarlari, en_anahtarlari;
  for (const auto& [k, v] : tr.items()) {
    tr_anahtarlari.insert(k);
    ASSERT_TRUE(v.is_string()) << k;
    EXPECT_FALSE(v.get<std::string>().empty()) << k;
  }
  for (const auto& [k, v] : en.items()) {
    en_anahtarlari.insert(k);
    ASSERT_TRUE(v.is_string()) << k;
    EXPECT_FALSE(v.get<std::string>().empty()) << k;
  }
  EXPECT_EQ(tr_anahtarlari, en_anahtarlari);
  for (const auto& k : tr_anahtarlari) {
    if (en.contains(k)) {
      EXPECT_EQ(alanlar(tr[k].get<std::string>()), alanlar(en[k].get<std::string>())) << k;
    }
  }

  std::set<std::string> kullanilan = koddaki_anahtarlar();
  // Keys the main window builds from its tables.
  for (const auto& b : ap::BOLUMLER) kullanilan.insert("bolum." + std::string(b.kod));
  for (auto kod : kestrova::sistem::yakalayici::ADIMLAR) kullanilan.insert("yakala.adim." + std::string(kod));
  for (const auto& kod : kestrova::arayuz::yakalama_isci::SON_ADIMLAR) kullanilan.insert("yakala.adim." + kod);
  for (auto kod : ap::OZELLIKLER) {
    kullanilan.insert("ozellik." + std::string(kod) + ".ad");
    kullanilan.insert("ozellik." + std::string(kod) + ".aciklama");
  }
  for (const auto& [kod, simge] : ap::DOGRULA_ADIMLARI) kullanilan.insert("dogrula.adim." + std::string(kod));
  namespace ay = kestrova::arayuz::ayarlar_penceresi;
  for (const auto& [kod, simge] : ay::BOLUMLER) kullanilan.insert("ayarlar.bolum." + std::string(kod));
  for (auto kod : ay::DILLER) kullanilan.insert("ayarlar.dil." + std::string(kod));
  for (auto kod : ay::TEMALAR) kullanilan.insert("ayarlar.tema." + std::string(kod));
  for (const auto& m : ap::MENULER()) {
    kullanilan.insert(m.anahtar);
    for (const auto& g : m.girdiler)
      if (*g.anahtar) kullanilan.insert(g.anahtar);
  }
  for (const char* k : {"yakala.hata.adres", "yakala.hata.kimlik", "ana.hazir", "marka.halvorinde",
                        "ayarlar.kaydirma_dk_birim", "ayarlar.dil_not", "toplu.durum.atlandi",
                        "yakala.hata.pencere_kapandi", "yakala.hata.klasor_kaldi"}) {
    EXPECT_TRUE(kullanilan.count(k)) << "the scan misses " << k;
  }
  for (const auto& k : kullanilan) {
    EXPECT_TRUE(tr_anahtarlari.count(k)) << "tr.json lacks " << k;
    EXPECT_TRUE(en_anahtarlari.count(k)) << "en.json lacks " << k;
  }
}

}  // namespace

KESTROVA_QT_TEST_ANA()

