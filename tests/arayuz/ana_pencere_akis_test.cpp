// The main window's flows one by one: the stamp line, every outcome of a capture and of a
// verification as the window shows it, case creation and the new-case dialog. The task ends
// are handed to the window as its task objects would hand them; the verification results come
// from the real verification task over small packages on disk. Whole runs with the browser
// are in pencere_yolu_test.
#include "kestrova/arayuz/ana_pencere.hpp"

#include "kestrova/arayuz/ayarlar_penceresi.hpp"
#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/arayuz/halvorinde_tema/simgeler.hpp"
#include "kestrova/arayuz/halvorinde_tema/tema.hpp"
#include "kestrova/arayuz/vaka_penceresi.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/ozel_dosya.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/tarayici.hpp"
#include "kestrova/sistem/vakalar.hpp"
#include "kestrova/yollar.hpp"

#include "arayuz/masaustu.hpp"
#include "arayuz/odak.hpp"
#include "arayuz/qt_ortam.hpp"
#include "arayuz/sahte_motor.hpp"
#include "yardim/dusman_sunucu.hpp"

#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QAction>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTextDocument>
#include <QtTest/qtestspontaneevent.h>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ap = kestrova::arayuz::ana_pencere;
namespace ceviri = kestrova::ceviri;
namespace isci = kestrova::arayuz::yakalama_isci;
using kestrova::cekirdek::DamgaSonucu;
using kestrova::test::GeciciKlasor;
using kestrova::test::kutu_metni_ile;

QApplication& app() { return *static_cast<QApplication*>(QCoreApplication::instance()); }

// The text of `anahtar` in the loaded language, filled. A key that no language file holds
// fails the test: its lookup gives the key back, and the window's line would agree with it.
std::string metin(std::string_view anahtar, std::initializer_list<ceviri::Alan> alanlar = {}) {
  const std::string m = ceviri::D(anahtar, alanlar);
  EXPECT_NE(m, anahtar) << "no language file holds " << anahtar;
  return m;
}

QString D(std::string_view anahtar, std::initializer_list<ceviri::Alan> alanlar = {}) {
  return QString::fromStdString(metin(anahtar, alanlar));
}

void urun_hazir() {
  static bool kuruldu = false;
  if (!kuruldu) {
    kestrova::arayuz::halvorinde_tema::tema::uygula(app());
    kestrova::arayuz::bilesenler::stil_kur(app());
  }
  kuruldu = true;
  const fs::path veri = kestrova::test::derleme_kok() / "kestrova";
  kestrova::arayuz::halvorinde_tema::simgeler::simgeler_klasoru_ayarla(
      QString::fromStdString((veri / "arayuz/halvorinde_tema/simgeler").string()));
  kestrova::arayuz::bilesenler::urun_simgesi_ayarla(
      QString::fromStdString((veri / "arayuz/urun_simgesi.svg").string()));
  ceviri::diller_dizini_ayarla((veri / "diller").string());
}

QStringList satirlar(const QListWidget* liste) {
  QStringList s;
  for (int i = 0; i < liste->count(); ++i) s << liste->item(i)->text();
  return s;
}

// 2025-03-14 09:26:53.999999 UTC.
kestrova::cekirdek::zaman::An damga_ani() {
  using namespace std::chrono;
  return sys_days(year(2025) / 3 / 14) + hours(9) + minutes(26) + seconds(53) +
         microseconds(999999);
}

DamgaSonucu gecerli(const std::string& tsa, const std::string& zincir) {
  DamgaSonucu d;
  d.tsa = tsa;
  d.gecerli = true;
  d.zaman = damga_ani();
  d.zincir = zincir;
  d.imzaci = "CN=Signer";
  return d;
}

DamgaSonucu gecersiz(const std::string& tsa) {
  DamgaSonucu d;
  d.tsa = tsa;
  d.sorun = "no reply";
  return d;
}

// Every page of the window in view in turn: none is wider than the window, none scrolls
// sideways.
void yana_kaymaz(ap::AnaPencere& p) {
  for (int sayfa = 0; sayfa < p.sayfalar->count(); ++sayfa) {
    SCOPED_TRACE(sayfa);
    p.gezinme->setCurrentRow(sayfa);
    QCoreApplication::processEvents();
    auto* alan = qobject_cast<QScrollArea*>(p.sayfalar->widget(sayfa));
    ASSERT_NE(alan, nullptr);
    EXPECT_FALSE(alan->horizontalScrollBar()->isVisible());
    EXPECT_LE(alan->widget()->width(), alan->viewport()->width());
  }
}

class Akis : public ::testing::Test {
 protected:
  void SetUp() override {
    urun_hazir();
    ceviri::yukle("en");
    kestrova::gunluk::gunlugu_kur((_ev.yol() / "gunluk").string());
    _ayar = kestrova::sistem::ayarlar::VARSAYILAN;
    _ayar["vaka_koku"] = kok().string();
  }
  void TearDown() override {
    kestrova::gunluk::gunlugu_kapat();
    ceviri::yukle("en");
  }
  fs::path kok() const { return _ev.yol() / "vakalar"; }
  std::string log() const {
    const fs::path p = _ev.yol() / "gunluk" / "uygulama.log";
    return fs::exists(p) ? kestrova::test::dosya_oku(p) : std::string();
  }
  static std::size_t say(const std::string& metin, const std::string& parca) {
    std::size_t n = 0;
    for (auto i = metin.find(parca); i != std::string::npos; i = metin.find(parca, i + 1)) ++n;
    return n;
  }

  GeciciKlasor _ev;
  kestrova::sistem::ayarlar::Ayarlar _ayar;
};

// ---------------------------------------------------------------------------------------------
// The stamp line

TEST_F(Akis, DamgaSatiriUtcSaniyesiVeDurumu) {
  // The machine's time zone plays no part; the fraction of the second is cut off.
  const char* eski_tz = std::getenv("TZ");
  const std::string eski = eski_tz ? eski_tz : "";
  setenv("TZ", "Pacific/Kiritimati", 1);
  tzset();
  for (const char* dil : {"en", "tr"}) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    struct Durum {
      DamgaSonucu d;
      bool dogrulama;
      QString beklenen;
    };
    const std::vector<Durum> durumlar = {
        {gecerli("digicert", "guvenilir"), false,
         D("damga.satir_zamanli", {{"tsa", "DigiCert"},
                                   {"durum", metin("damga.durum.guvenilir")},
                                   {"zaman", "2025-03-14 09:26:53"}})},
        {gecerli("globalsign", "kok_guvenilmez"), true,
         D("damga.satir_zamanli", {{"tsa", "GlobalSign"},
                                   {"durum", metin("damga.durum.kok_guvenilmez")},
                                   {"zaman", "2025-03-14 09:26:53"}})},
        {gecerli("yerel", "denetlenemedi"), false,
         D("damga.satir_zamanli", {{"tsa", "yerel"},
                                   {"durum", metin("damga.durum.denetlenemedi")},
                                   {"zaman", "2025-03-14 09:26:53"}})},
        {gecersiz("digicert"), false,
         D("damga.satir", {{"tsa", "DigiCert"}, {"durum", metin("damga.durum.alinamadi")}})},
        {gecersiz("digicert"), true,
         D("damga.satir", {{"tsa", "DigiCert"}, {"durum", metin("damga.durum.bozuk")}})},
    };
    for (const Durum& d : durumlar) {
      EXPECT_EQ(ap::AnaPencere::_damga_satiri(d.d, d.dogrulama), d.beklenen);
    }
  }
  if (eski_tz) {
    setenv("TZ", eski.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// ---------------------------------------------------------------------------------------------
// The end of a capture

TEST_F(Akis, YakalamaSonucuKarti) {
  kestrova::sistem::vakalar::olustur(kok(), "Dava");
  ap::AnaPencere p(_ayar);
  p.show();
  const fs::path klasor = kok() / "Dava" / "2025-03-14 092653";
  const std::string ozet(64, 'a');

  struct Durum {
    kestrova::cekirdek::json::Deger meta;
    std::vector<DamgaSonucu> damgalar;
    std::optional<fs::path> rapor;
    bool rapor_hatasi;
    QStringList satirlar;
  };
  const QString ust = D("yakala.ust_sinir", {{"saniye", "45.0"}});
  const QString iki = ap::AnaPencere::_damga_satiri(gecerli("digicert", "guvenilir"));
  const QString bir = ap::AnaPencere::_damga_satiri(gecersiz("globalsign"));
  const QString oz = D("yakala.ozet", {{"ozet", ozet}});
  const std::vector<Durum> durumlar = {
      {kestrova::cekirdek::json::oku(R"({"yukleme_bitisi": "ust_sinir", "ust_sinir_s": 45.0})"),
       {gecerli("digicert", "guvenilir"), gecersiz("globalsign")}, std::nullopt, true,
       {oz, ust, iki, bir, D("damga.iptal_notu"), D("yakala.rapor_hatasi")}},
      // A document its server broke off says so.
      {kestrova::cekirdek::json::oku(R"({"yukleme_bitisi": "belge_kesildi", "ust_sinir_s": 45.0,)"
                                     R"( "yukleme_kesintisi": {"hata": "net::ERR_CONNECTION_RESET"}})"),
       {}, std::nullopt, false, {oz, D("yakala.belge_kesildi")}},
      // No authority asked: no stamp line, no note.
      {kestrova::cekirdek::json::oku(R"({"yukleme_bitisi": "sessiz", "ust_sinir_s": 45.0})"), {},
       klasor / "rapor.pdf", false, {oz}},
      // No stamp had: the card says the capture has none and why, and no note on checked
      // certificates follows.
      {kestrova::cekirdek::json::oku(R"({})"), {gecersiz("digicert")}, std::nullopt, false,
       {oz, ap::AnaPencere::_damga_satiri(gecersiz("digicert")),
        D("yakala.damgasiz", {{"neden", metin("damga.neden.gecersiz")}})}},
      // Refused downloads and closed windows are told when there were any.
      {kestrova::cekirdek::json::oku(R"({"indirmeler": {"adet": 2},)"
                                     R"( "acilir_pencereler": {"adet": 3}})"),
       {}, std::nullopt, false,
       {oz, D("yakala.indirme", {{"sayi", "2"}}), D("yakala.acilir", {{"sayi", "3"}})}},
      {kestrova::cekirdek::json::oku(R"({"indirmeler": {"adet": 0},)"
                                     R"( "acilir_pencereler": {"adet": 1}})"),
       {}, std::nullopt, false, {oz, D("yakala.acilir", {{"sayi", "1"}})}},
      // Files the capture meant to write and could not are named; an empty list says nothing.
      {kestrova::cekirdek::json::oku(R"({"yazilamayan": ["sayfa.mhtml", "video.mp4"]})"), {},
       std::nullopt, false, {oz, D("yakala.yazilamayan", {{"dosyalar", "sayfa.mhtml, video.mp4"}})}},
      {kestrova::cekirdek::json::oku(R"({"yazilamayan": []})"), {}, std::nullopt, false, {oz}},
      // A document the browser showed in its own viewer: said when the archive lacks it, with
      // why, and when the picture may not show it; nothing when both stand.
      {kestrova::cekirdek::json::oku(R"({"belge": {"tur": "application/pdf", "arsivlendi": false,)"
                                     R"( "neden": "sinir", "goruntu": "cizilmedi"}})"),
       {}, std::nullopt, false,
       {oz, D("yakala.belge_arsivlenmedi", {{"neden", metin("rapor.belge.neden.sinir")}}),
        D("yakala.belge_cizilmedi")}},
      {kestrova::cekirdek::json::oku(R"({"belge": {"tur": "application/pdf", "arsivlendi": true,)"
                                     R"( "neden": null, "goruntu": "ilk_sayfa"}})"),
       {}, std::nullopt, false, {oz}},
      // A page that scrolls inside an element the capture could not scroll: only its first
      // screen is pictured, and the card says so; one that was scrolled says nothing here.
      {kestrova::cekirdek::json::oku(R"({"notlar": ["sistem_proxy", "ic_kaydirma_ilk_ekran"]})"),
       {}, std::nullopt, false, {oz, D("yakala.ilk_ekran")}},
      {kestrova::cekirdek::json::oku(R"({"notlar": ["ic_kaydirma"]})"), {}, std::nullopt, false,
       {oz}},
      // Parts that scroll inside the page and were not scrolled, or frames of another site
      // that could not be: said once, whichever of them it was.
      {kestrova::cekirdek::json::oku(R"({"notlar": ["ic_kaydirma", "bolme_kaydirilmadi"]})"),
       {}, std::nullopt, false, {oz, D("yakala.bolme")}},
      {kestrova::cekirdek::json::oku(
           R"({"notlar": ["bolme_kaydirilmadi", "cerceve_kaydirilamadi"]})"),
       {}, std::nullopt, false, {oz, D("yakala.bolme")}},
  };
  for (const Durum& d : durumlar) {
    p._mesgul(true);
    isci::Cikti c{{klasor, ozet, d.meta}, d.damgalar, d.rapor, d.rapor_hatasi};
    p._yakalama_bitti(c);
    EXPECT_EQ(p.sonuc_metni->text().split('\n'), d.satirlar);
    EXPECT_EQ(p.sonuc_basligi->text(),
              D("yakala.bitti", {{"klasor", "2025-03-14 092653"}, {"vaka", "Dava"}}));
    EXPECT_EQ(p.statusBar()->currentMessage(), p.sonuc_basligi->text());
    EXPECT_TRUE(p.sonuc_karti->isVisible());
    EXPECT_TRUE(p.ilerleme_karti->isHidden());
    EXPECT_EQ(p.rapor_ac->isVisible(), d.rapor.has_value());
    EXPECT_EQ(p.sonuc_raporu, d.rapor);
    EXPECT_EQ(p.sonuc_klasoru, klasor);
    EXPECT_TRUE(p.adres->isEnabled());
  }
}

// A capture stopped after its manifest says so in its title and names what it lacks; one that
// has no stamp says so and why, in words; the note on the offline certificate check comes only
// with a stamp.
TEST_F(Akis, AStoppedOrUnstampedCaptureSaysWhatItLacks) {
  kestrova::sistem::vakalar::olustur(kok(), "Dava");
  ap::AnaPencere p(_ayar);
  p.show();
  const fs::path klasor = kok() / "Dava" / "2025-03-14 092653";
  const std::string ozet(64, 'b');
  const auto basarisiz = [](const std::string& tsa, const std::string& sorun) {
    DamgaSonucu d = gecersiz(tsa);
    d.sorun = sorun;
    return d;
  };
  const auto s = [](const DamgaSonucu& d) { return ap::AnaPencere::_damga_satiri(d); };
  const QString oz = D("yakala.ozet", {{"ozet", ozet}});
  struct Durum {
    const char* ad;
    std::vector<DamgaSonucu> damgalar;
    bool durduruldu, rapor_atlandi;
    const char* baslik;
    QStringList satirlar;
  };
  const DamgaSonucu dc = basarisiz("digicert", "BaglantiHatasi");
  const DamgaSonucu gs = basarisiz("globalsign", "BaglantiHatasi");
  const DamgaSonucu gs_zaman = basarisiz("globalsign", "ZamanAsimi");
  const DamgaSonucu gs_iptal = basarisiz("globalsign", "DamgaIptal");
  const DamgaSonucu iyi = gecerli("digicert", "guvenilir");
  const std::vector<Durum> durumlar = {
      {"both authorities unreachable", {dc, gs}, false, false, "yakala.bitti",
       {oz, s(dc), s(gs), "This capture has no time stamp: could not connect."}},
      {"two causes, each once", {dc, gs_zaman}, false, false, "yakala.bitti",
       {oz, s(dc), s(gs_zaman), "This capture has no time stamp: could not connect; no answer in time."}},
      {"stopped before stamping, report due", {}, true, true, "yakala.durduruldu",
       {oz, D("yakala.durdu.damgasiz_raporsuz")}},
      {"stopped before stamping, report off", {}, true, false, "yakala.durduruldu",
       {oz, D("yakala.durdu.damgasiz")}},
      {"stopped during stamping, one stamp had", {iyi, gs_iptal}, true, true, "yakala.durduruldu",
       {oz, s(iyi), s(gs_iptal), D("yakala.durdu.raporsuz"), D("damga.iptal_notu")}},
      {"stopped during stamping, none had", {basarisiz("digicert", "DamgaIptal"), gs_iptal}, true,
       true, "yakala.durduruldu",
       {oz, s(basarisiz("digicert", "DamgaIptal")), s(gs_iptal), D("yakala.durdu.damgasiz_raporsuz")}},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    p._mesgul(true);
    isci::Cikti c{{klasor, ozet, kestrova::cekirdek::json::oku("{}")}, d.damgalar, std::nullopt, false};
    c.durduruldu = d.durduruldu;
    c.rapor_atlandi = d.rapor_atlandi;
    p._yakalama_bitti(c);
    EXPECT_EQ(p.sonuc_basligi->text(),
              D(d.baslik, {{"klasor", "2025-03-14 092653"}, {"vaka", "Dava"}}));
    EXPECT_EQ(p.sonuc_metni->text().split('\n'), d.satirlar);
    EXPECT_EQ(p.sonuc_metni->text().indexOf("Hatasi"), -1);
    EXPECT_EQ(p.statusBar()->currentMessage(), p.sonuc_basligi->text());
  }
}

// Stopped while the first authority is being asked, as a user stops it from the window: the
// card says of each authority that it was not asked because of the stop, not that its stamp
// could not be obtained. The capture itself is the stand-in engine's; the first authority
// takes the request and never answers, the second is never reached.
// At the window's smallest size, in both languages, the result card of several digests (the
// widest hex digits among them) with the longest lines a result has: no page scrolls sideways,
// the card's right edge is in view, its text is as tall as its lines, and a double click on
// the digest and the keyboard's copy give its 64 hex digits alone, wrapped or not. At every
// width from the card's down to a few words, a line that cannot hold the digest breaks it only
// at a quarter, never leaving a digit or a few alone on a line.
TEST_F(Akis, SonucKartiEnKucukPencereyeSigarOzetButunKopyalanir) {
  kestrova::sistem::vakalar::olustur(kok(), "Dava");
  const fs::path klasor = kok() / "Dava" / "2025-03-14 092653";
  std::vector<std::string> ozetler;
  for (char c : {'0', '8', 'd', 'f', 'm'}) ozetler.push_back(std::string(64, c == 'm' ? 'a' : c));
  ozetler.push_back("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  ozetler.push_back(kestrova::sistem::paket::ozet_hex("Tessavane"));
  for (const char* dil : {"en", "tr"}) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    ap::AnaPencere p(_ayar);
    p.show();
    p.resize(p.minimumSize());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    ASSERT_EQ(p.size(), QSize(800, 560));
    auto* alan = qobject_cast<QScrollArea*>(p.sayfalar->widget(0));
    ASSERT_NE(alan, nullptr);
    for (const std::string& ozet : ozetler) {
      SCOPED_TRACE(ozet);
      p.gezinme->setCurrentRow(0);
      isci::Cikti c{{klasor, ozet, kestrova::cekirdek::json::oku("{}")},
                    {gecersiz("digicert"), gecersiz("globalsign")}, std::nullopt, false};
      c.durduruldu = true;
      c.rapor_atlandi = true;
      p._mesgul(true);
      p._yakalama_bitti(c);
      QCoreApplication::processEvents();
      ASSERT_FALSE(p.sonuc_karti->isHidden());
      yana_kaymaz(p);
      p.gezinme->setCurrentRow(0);
      QCoreApplication::processEvents();
      const QRect kart(p.sonuc_karti->mapTo(alan->viewport(), QPoint(0, 0)), p.sonuc_karti->size());
      EXPECT_GE(kart.left(), 0);
      EXPECT_LE(kart.right(), alan->viewport()->width());
      ap::SecilebilirMetin* m = p.sonuc_metni;
      EXPECT_GE(m->height(), m->heightForWidth(m->width()));
      // Every line, the digest's included, within the card's width.
      EXPECT_LE(m->document()->idealWidth(), m->viewport()->width());
      EXPECT_EQ(m->text().split('\n').first(), D("yakala.ozet", {{"ozet", ozet}}));

      // The digest under the mouse, double-clicked, then copied from the keyboard.
      const int bas = static_cast<int>(m->text().indexOf(QString::fromStdString(ozet)));
      ASSERT_GE(bas, 0);
      QTextCursor imlec(m->document());
      imlec.setPosition(bas + 40);
      const QPoint yer = m->cursorRect(imlec).center();
      QApplication::clipboard()->clear();
      QTest::mouseClick(m->viewport(), Qt::LeftButton, {}, yer);
      QTest::mouseDClick(m->viewport(), Qt::LeftButton, {}, yer);
      QTest::keyClick(m, Qt::Key_C, Qt::ControlModifier);
      EXPECT_EQ(QApplication::clipboard()->text().toStdString(), ozet);
      // The whole card's text copied: the digest whole in its line.
      m->selectAll();
      m->copy();
      EXPECT_EQ(QApplication::clipboard()->text().split('\n').first(),
                D("yakala.ozet", {{"ozet", ozet}}));

      // Where the lines begin inside the digest, at widths from the card's down.
      const std::unique_ptr<QTextDocument> belge(m->document()->clone());
      const QString ham = belge->toPlainText();
      const qsizetype ozet_basi = ham.indexOf(QString::fromStdString(ozet.substr(0, 16)));
      ASSERT_GE(ozet_basi, 0);
      const qsizetype ozet_sonu = ozet_basi + 64 + 3;  // three marks between the quarters
      for (int genislik = m->viewport()->width(); genislik >= 120; genislik -= 23) {
        belge->setTextWidth(genislik);
        QTextLayout* duzen = belge->begin().layout();
        for (int i = 0; i < duzen->lineCount(); ++i) {
          const int bas = duzen->lineAt(i).textStart();
          if (bas <= ozet_basi || bas >= ozet_sonu) continue;
          EXPECT_EQ((bas - ozet_basi) % 17, 0) << genislik << " px: a line begins at digit "
                                               << bas - ozet_basi;
        }
      }
    }
  }
}

TEST_F(Akis, DamgalamadaDurdurulunccaYetkililerSorulmadiDiye) {
  kestrova::sistem::vakalar::olustur(kok(), "Dava");
  for (const char* dil : {"en", "tr"}) {
    SCOPED_TRACE(dil);
    kestrova::test::DusmanSunucu sessiz([](kestrova::test::DusmanSunucu::Yazici& y) { y.bekle(60); });
    ceviri::yukle(dil);
    ap::AnaPencere p(_ayar);
    kestrova::test::SahteMotor motor;
    p._gorev_ayari = motor.ayar();
    p._gorev_ayari.tsalar[0].adres = sessiz.adres("/");
    p.show();
    p.adres->setText("https://ornek.test/");
    QTest::keyClick(p.adres, Qt::Key_Return);
    ASSERT_NE(p._gorev, nullptr);
    ASSERT_TRUE(kestrova::test::bekle([&] {
      return sessiz.baglanti() > 0 && p.adim_etiketi->text() == D("yakala.adim.damga");
    }));
    QTest::mouseClick(p.durdur, Qt::LeftButton);
    ASSERT_TRUE(kestrova::test::bekle([&] { return p._gorev == nullptr; }));
    ASSERT_FALSE(p.sonuc_karti->isHidden());
    ASSERT_TRUE(p.sonuc_klasoru);
    EXPECT_EQ(p.sonuc_basligi->text(),
              D("yakala.durduruldu",
                {{"klasor", p.sonuc_klasoru->filename().string()}, {"vaka", "Dava"}}));
    const QStringList satirlar = p.sonuc_metni->text().split('\n');
    const std::string durum = metin("damga.durum.sorulmadi");
    for (const char* tsa : {"DigiCert", "GlobalSign"}) {
      EXPECT_TRUE(satirlar.contains(D("damga.satir", {{"tsa", tsa}, {"durum", durum}})))
          << tsa << "\n" << p.sonuc_metni->text().toStdString();
    }
    EXPECT_FALSE(p.sonuc_metni->text().contains(D("damga.durum.alinamadi")));
    EXPECT_TRUE(satirlar.contains(D("yakala.durdu.damgasiz_raporsuz")));
  }
}

TEST_F(Akis, YakalamaHatalariSozcuklerle) {
  kestrova::sistem::vakalar::olustur(kok(), "Dava");
  ap::AnaPencere p(_ayar);
  p.show();
  auto isaretli = [](auto hata, std::optional<bool> silindi) {
    if (silindi) hata.yarim_silindi_ata(*silindi);
    return std::make_exception_ptr(hata);
  };
  using kestrova::sistem::yakalayici::SayfaAcilmadi;
  using kestrova::sistem::yakalayici::YakalamaIptal;
  const QString silindi = D("yakala.hata.klasor_silindi");
  const QString kaldi = D("yakala.hata.klasor_kaldi");
  struct Durum {
    std::exception_ptr hata;
    QString kutu;    // the warning, or empty
    QString durum;   // the status-bar message afterwards
    const char* log;  // the message of the ERROR line, or none
  };
  const QString basarisiz = D("yakala.hata.durum");
  const std::vector<Durum> durumlar = {
      {isaretli(YakalamaIptal(), true), {}, D("yakala.iptal_edildi"), nullptr},
      {isaretli(YakalamaIptal(), false), {}, D("yakala.iptal_edildi_kaldi"), nullptr},
      {isaretli(SayfaAcilmadi("net::ERR_NAME_NOT_RESOLVED"), false),
       D("yakala.hata.acilamadi", {{"kod", "net::ERR_NAME_NOT_RESOLVED"}}) + ' ' + kaldi,
       basarisiz, "capture failed: SayfaAcilmadi"},
      // Raised before any folder existed: no word of one.
      {isaretli(kestrova::sistem::tarayici::TarayiciYok("none"), std::nullopt),
       D("yakala.hata.tarayici_yok"), basarisiz, "capture failed: TarayiciYok"},
      {isaretli(kestrova::ZamanAsimi(ETIMEDOUT, "/gizli/yol"), true),
       D("yakala.hata.zaman_asimi") + ' ' + silindi, basarisiz, "capture failed: ZamanAsimi"},
      {isaretli(kestrova::sistem::tarayici::TarayiciBitti(9, "/gizli/yol"), true),
       D("yakala.hata.tarayici_bitti") + ' ' + silindi, basarisiz,
       "capture failed: TarayiciBitti"},
      // Raised while stamping: the finished folder stays.
      {isaretli(kestrova::BaglantiHatasi(ECONNRESET, "x"), false),
       D("yakala.hata.genel", {{"tur", "BaglantiHatasi"}}) + ' ' + kaldi, basarisiz,
       "capture failed: BaglantiHatasi"},
      {std::make_exception_ptr(std::runtime_error("x")),
       D("yakala.hata.genel", {{"tur", "runtime_error"}}), basarisiz,
       "capture failed: runtime_error"},
  };
  p.adres->setText("https://example.com/");
  for (const Durum& d : durumlar) {
    p._mesgul(true);
    p._adim("yukleniyor");
    const std::string once = log();
    const QString kutu = kutu_metni_ile([&] { p._yakalama_hatasi(d.hata); });
    EXPECT_EQ(kutu, d.kutu);
    // Nothing runs any more, and the status bar says how the capture ended.
    EXPECT_EQ(p.statusBar()->currentMessage(), d.durum);
    const std::string yeni = log().substr(once.size());
    if (d.log) {
      EXPECT_EQ(say(yeni, "ERROR kestrova.arayuz.ana_pencere: "), 1u) << yeni;
      // The whole line: the message ends with the type name.
      EXPECT_EQ(say(yeni, std::string(" ERROR kestrova.arayuz.ana_pencere: ") + d.log + "\r\n"),
                1u)
          << yeni;
    } else {
      EXPECT_EQ(yeni, "");
    }
    EXPECT_EQ(yeni.find("gizli"), std::string::npos);
    EXPECT_TRUE(p.ilerleme_karti->isHidden());
    EXPECT_TRUE(p.sonuc_karti->isHidden());
    EXPECT_TRUE(p.yakala->isEnabled());
    EXPECT_TRUE(p.dogrula->isEnabled());
  }
}

// Each kind of failure in its own words, in both languages from the real language files: the
// key the kind maps to, a sentence that no other kind shares, the removal of the unfinished
// folder told apart, and nothing of the message (an address, a path) in it.
TEST_F(Akis, HerHataTuruKendiCumlesiyle) {
  namespace yk = kestrova::sistem::yakalayici;
  namespace tr = kestrova::sistem::tarayici;
  const std::string gizli = "https://gizli.example/dava /home/ayse/Dava";
  auto at = [](auto f) {
    try {
      f();
    } catch (...) {
      return std::current_exception();
    }
    return std::exception_ptr();
  };
  struct Durum {
    std::exception_ptr hata;
    const char* anahtar;
  };
  const std::vector<Durum> durumlar = {
      {std::make_exception_ptr(yk::SayfaAcilmadi("net::ERR_NAME_NOT_RESOLVED")),
       "yakala.hata.acilamadi"},
      // An address the browser takes as a download says so, not only its aborted navigation.
      {std::make_exception_ptr(yk::IndirmeAdresi("net::ERR_ABORTED")), "yakala.hata.indirme"},
      {std::make_exception_ptr(yk::SayfaYanitVermiyor()), "yakala.hata.yanit_vermiyor"},
      // A page that was at work until the bound for a busy page ran out: the machine was busy.
      {std::make_exception_ptr(yk::SayfaMesgulKaldi(120)), "yakala.hata.sayfa_mesgul"},
      // A request of the page with a login, as the typed address with one.
      {std::make_exception_ptr(yk::KimlikliAdres(gizli)), "yakala.hata.kimlik"},
      {std::make_exception_ptr(yk::PencereKapandi(gizli)), "yakala.hata.pencere_kapandi"},
      {std::make_exception_ptr(tr::TarayiciBitti(9, gizli)), "yakala.hata.tarayici_bitti"},
      {std::make_exception_ptr(tr::TarayiciYok("")), "yakala.hata.tarayici_yok"},
      {std::make_exception_ptr(tr::EkranYok(gizli)), "yakala.hata.ekran_yok"},
      {std::make_exception_ptr(tr::ProfilKullanimda(gizli)), "yakala.hata.profil_kullanimda"},
      {at([&] { kestrova::sistem_hatasi_at(ENOSPC, gizli); }), "yakala.hata.disk_dolu"},
      {std::make_exception_ptr(kestrova::SistemHatasi(EDQUOT, gizli)), "yakala.hata.disk_dolu"},
      // The job keeper that does not answer, and every other time-out.
      {at([&] { kestrova::sistem_hatasi_at(ETIMEDOUT, gizli); }), "yakala.hata.zaman_asimi"},
      // A browser that does not start in time, a server that never answers, and a DevTools
      // command that fails otherwise: each its own text, none a bare type name.
      {std::make_exception_ptr(tr::TarayiciBaslamadi(30, gizli)), "yakala.hata.tarayici_baslamadi"},
      {std::make_exception_ptr(yk::SunucuYanitVermiyor(55.2)), "yakala.hata.sunucu_yanit_vermiyor"},
      // A server that answered and was still sending is no server that did not answer.
      {std::make_exception_ptr(yk::BelgeYetismedi(55.2, 3000000)),
       "yakala.hata.belge_yetismedi_boy"},
      {std::make_exception_ptr(yk::BelgeYetismedi(55.2, std::nullopt)),
       "yakala.hata.belge_yetismedi"},
      {std::make_exception_ptr(kestrova::sistem::cdp::CdpHatasi(gizli)), "yakala.hata.cdp"},
      // A case folder that is no folder of the user's alone, with its reason.
      {std::make_exception_ptr(
           kestrova::ozel_dosya::KlasorReddi(kestrova::ozel_dosya::KlasorRed::BAG, "Dava")),
       "yakala.hata.klasor_reddedildi"},
      {std::make_exception_ptr(kestrova::ozel_dosya::KlasorReddi(
           kestrova::ozel_dosya::KlasorRed::YAZILABILIR, "Dava")),
       "yakala.hata.klasor_reddedildi"},
      {std::make_exception_ptr(kestrova::DosyaYok(ENOENT, gizli)), "yakala.hata.genel"},
      {std::make_exception_ptr(std::bad_alloc()), "yakala.hata.genel"},
  };
  std::map<std::string, std::string> diger_dil;
  for (const char* dil : {"en", "tr"}) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    const auto tablo = ceviri::_oku(dil);
    std::map<std::string, std::string> cumleler;  // sentence -> key
    for (const Durum& d : durumlar) {
      SCOPED_TRACE(d.anahtar);
      EXPECT_EQ(isci::hata_anahtari(d.hata), d.anahtar);
      ASSERT_TRUE(tablo.contains(d.anahtar)) << d.anahtar;
      const std::string metin = isci::hata_metni(d.hata);
      EXPECT_FALSE(metin.empty());
      for (const char* iz : {"gizli", "/", "ayse", "{", "}"}) {
        EXPECT_EQ(metin.find(iz), std::string::npos) << metin;
      }
      // No text shown to the user names an internal type.
      EXPECT_EQ(metin.find(kestrova::tur_adi(d.hata)), std::string::npos) << metin;
      const auto [yer, yeni] = cumleler.emplace(metin, d.anahtar);
      if (!yeni) {
        EXPECT_EQ(yer->second, d.anahtar) << "shared by two kinds: " << metin;
      }
      // Not the other language's text: each file has its own.
      const std::string anahtar = std::string(d.anahtar) + kestrova::tur_adi(d.hata);
      if (diger_dil.count(anahtar)) {
        EXPECT_NE(diger_dil[anahtar], metin);
      }
      diger_dil[anahtar] = metin;
    }
    // Every kind has a text of its own.
    std::set<std::string> anahtarlar, metinler;
    for (const Durum& d : durumlar) anahtarlar.insert(d.anahtar);
    for (const auto& a : anahtarlar) metinler.insert(tablo[a].get<std::string>());
    EXPECT_EQ(metinler.size(), anahtarlar.size());

    // The folder: removed, still on disk, or (before any folder) not spoken of.
    auto bitti = tr::TarayiciBitti(9, gizli);
    const std::string yalin = isci::hata_metni(std::make_exception_ptr(bitti));
    bitti.yarim_silindi_ata(true);
    const std::string silindi = isci::hata_metni(std::make_exception_ptr(bitti));
    bitti.yarim_silindi_ata(false);
    const std::string kaldi = isci::hata_metni(std::make_exception_ptr(bitti));
    EXPECT_EQ(yalin, ceviri::D("yakala.hata.tarayici_bitti"));
    EXPECT_EQ(silindi, yalin + " " + ceviri::D("yakala.hata.klasor_silindi"));
    EXPECT_EQ(kaldi, yalin + " " + ceviri::D("yakala.hata.klasor_kaldi"));
    EXPECT_NE(ceviri::D("yakala.hata.klasor_silindi"), ceviri::D("yakala.hata.klasor_kaldi"));
    EXPECT_EQ(isci::hata_metni(std::make_exception_ptr(yk::SayfaAcilmadi("net::ERR_FAILED"))),
              ceviri::D("yakala.hata.acilamadi", {{"kod", "net::ERR_FAILED"}}));
    EXPECT_NE(isci::hata_metni(std::make_exception_ptr(yk::SayfaAcilmadi("net::ERR_FAILED")))
                  .find("net::ERR_FAILED"),
              std::string::npos);
    EXPECT_EQ(isci::hata_metni(std::make_exception_ptr(kestrova::DosyaYok(ENOENT, gizli)))
                  .find("DosyaYok"),
              std::string::npos);

    // The limits in seconds, and the step a failure of no telling kind stopped at.
    EXPECT_NE(isci::hata_metni(std::make_exception_ptr(tr::TarayiciBaslamadi(30, gizli))).find("30"),
              std::string::npos);
    EXPECT_NE(isci::hata_metni(std::make_exception_ptr(yk::BelgeYetismedi(55.2, 3000000)))
                  .find("3000000"),
              std::string::npos);
    EXPECT_NE(isci::hata_metni(std::make_exception_ptr(yk::SunucuYanitVermiyor(55.2))).find("55"),
              std::string::npos);
    EXPECT_NE(isci::hata_metni(std::make_exception_ptr(yk::SayfaMesgulKaldi(120))).find("120"),
              std::string::npos);
    struct Adimli {
      std::exception_ptr hata;
      const char* anahtar;
    };
    for (const char* adim : {"tarayici", "ekran", "mhtml"}) {
      const auto adimla = [adim](auto e) {
        e.adim_ata(adim);
        return std::make_exception_ptr(e);
      };
      std::string ad = ceviri::D(std::string("yakala.adim.") + adim);
      if (ad.ends_with("\u2026")) ad.resize(ad.size() - std::string_view("\u2026").size());
      for (const Adimli& a : {Adimli{adimla(yk::SayfaYanitVermiyor()), "yakala.hata.yanit_vermiyor"},
                              Adimli{adimla(kestrova::ZamanAsimi(ETIMEDOUT, gizli)),
                                     "yakala.hata.zaman_asimi"},
                              Adimli{adimla(kestrova::sistem::cdp::CdpHatasi(gizli)),
                                     "yakala.hata.cdp"}}) {
        SCOPED_TRACE(std::string(adim) + " " + a.anahtar);
        EXPECT_EQ(isci::hata_metni(a.hata),
                  ceviri::D(a.anahtar) + " " + ceviri::D("yakala.hata.adimda", {{"adim", ad}}));
      }
    }
  }
}

// A full disk says so and names the case folder the capture wrote into (the user's own folder,
// on screen only); an error of a foreign kind names its own type and what became of the folder.
TEST_F(Akis, DoluDiskKlasoruAdlandirirYabanciHataKlasoruSoyler) {
  namespace yk = kestrova::sistem::yakalayici;
  const fs::path vaka = "/home/ayse/Belgeler/Tessavane/Dava Ç";
  for (const char* dil : {"en", "tr"}) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    for (int hata_no : {ENOSPC, EDQUOT}) {
      kestrova::DiskDolu dolu(hata_no, "x");
      dolu.yarim_silindi_ata(true);
      const auto hata = std::make_exception_ptr(dolu);
      const std::string metin = isci::hata_metni(hata, vaka);
      EXPECT_EQ(metin, ceviri::D("yakala.hata.disk_dolu_klasor", {{"klasor", vaka.string()}}) + " " +
                           ceviri::D("yakala.hata.klasor_silindi"));
      EXPECT_NE(metin.find("Dava Ç"), std::string::npos) << metin;
      // A case name that turns the writing direction keeps it to itself inside the sentence.
      const fs::path ters = "/home/ayse/Belgeler/Tessavane/\u202eDava";
      const std::string ters_metin = isci::hata_metni(hata, ters);
      EXPECT_NE(ters_metin.find("\u2068" + ters.string() + "\u2069"), std::string::npos) << ters_metin;
      EXPECT_EQ(isci::hata_metni(hata), ceviri::D("yakala.hata.disk_dolu") + " " +
                                            ceviri::D("yakala.hata.klasor_silindi"));
    }
    EXPECT_NE(ceviri::D("yakala.hata.disk_dolu_klasor", {{"klasor", "k"}}).find("k"), std::string::npos);
    // A refused case folder is named with the reason, and nothing is said of a capture folder:
    // none was made.
    const std::string red = isci::hata_metni(
        std::make_exception_ptr(kestrova::ozel_dosya::KlasorReddi(
            kestrova::ozel_dosya::KlasorRed::YAZILABILIR, vaka.string())),
        vaka);
    EXPECT_EQ(red, ceviri::D("yakala.hata.klasor_reddedildi",
                             {{"neden", ceviri::D("klasor_reddi.yazilabilir",
                                                  {{"klasor", vaka.string()}})}}));

    // A foreign error raised after the folder existed.
    std::exception_ptr yabanci;
    try {
      try {
        throw std::bad_alloc();
      } catch (...) {
        yk::yabanci_hatayi_at(true);
      }
    } catch (...) {
      yabanci = std::current_exception();
    }
    try {
      std::rethrow_exception(yabanci);
    } catch (const yk::YabanciHata& e) {
      EXPECT_TRUE(yk::yarim_silindi(e));
      EXPECT_EQ(kestrova::tur_adi(e.nested_ptr()), "bad_alloc");
    }
    EXPECT_EQ(isci::hata_metni(yabanci), ceviri::D("yakala.hata.genel", {{"tur", "bad_alloc"}}) + " " +
                                             ceviri::D("yakala.hata.klasor_silindi"));
  }
}

// After a failed capture the status bar no longer shows the step it had reached, in either
// language; a stopped capture says so there too.
TEST_F(Akis, BasarisizYakalamaDurumCubugundaSoylenir) {
  kestrova::sistem::vakalar::olustur(kok(), "Dava");
  std::map<std::string, QString> gorulen;
  for (const char* dil : {"en", "tr"}) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    ap::AnaPencere p(_ayar);
    p.show();
    p._mesgul(true);
    p._adim("yukleniyor");
    ASSERT_EQ(p.statusBar()->currentMessage(), D("yakala.adim.yukleniyor"));
    auto bitti = kestrova::sistem::tarayici::TarayiciBitti(9, "x");
    bitti.yarim_silindi_ata(true);
    const QString kutu =
        kutu_metni_ile([&] { p._yakalama_hatasi(std::make_exception_ptr(bitti)); });
    EXPECT_EQ(kutu, QString::fromStdString(isci::hata_metni(std::make_exception_ptr(bitti))));
    EXPECT_EQ(p.statusBar()->currentMessage(), D("yakala.hata.durum"));
    EXPECT_FALSE(D("yakala.hata.durum").isEmpty());
    gorulen[dil] = p.statusBar()->currentMessage();

    p._mesgul(true);
    p._adim("ekran");
    auto iptal = kestrova::sistem::yakalayici::YakalamaIptal();
    iptal.yarim_silindi_ata(true);
    EXPECT_EQ(kutu_metni_ile([&] { p._yakalama_hatasi(std::make_exception_ptr(iptal)); }),
              QString());
    EXPECT_EQ(p.statusBar()->currentMessage(), D("yakala.iptal_edildi"));
  }
  EXPECT_NE(gorulen["en"], gorulen["tr"]);
}

TEST_F(Akis, KapanirkenBitenGorevHicbirSeyGostermez) {
  ap::AnaPencere p(_ayar);
  p.show();
  p._kapanacak = true;
  const QString kutu = kutu_metni_ile([&] {
    p._yakalama_hatasi(std::make_exception_ptr(
        kestrova::sistem::yakalayici::SayfaAcilmadi("net::ERR_CONNECTION_REFUSED")));
  });
  EXPECT_EQ(kutu, QString());
  EXPECT_FALSE(p.isVisible());
  const std::string l = log();
  EXPECT_NE(l.find("capture failed: SayfaAcilmadi"), std::string::npos);
  EXPECT_LT(l.find("capture failed: SayfaAcilmadi"), l.find("cikis sebep=pencere_kapatma"));
  EXPECT_EQ(say(l, "cikis sebep="), 1u);
}

// The result card's digest by keyboard: Tab from the card's first button reaches Copy digest,
// whose Space puts the 64 hex digits alone on the clipboard and says so; the result text has a
// name for screen readers.
TEST_F(Akis, OzetKlavyeyleKopyalanir) {
  kestrova::sistem::vakalar::olustur(kok(), "Dava");
  ap::AnaPencere p(_ayar);
  p.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
  QApplication::setActiveWindow(&p);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
  const std::string ozet = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  p._mesgul(true);
  p._yakalama_bitti(isci::Cikti{{kok() / "Dava" / "2025-03-14 092653", ozet,
                                 kestrova::cekirdek::json::oku("{}")},
                                {},
                                std::nullopt,
                                false});
  EXPECT_EQ(p.sonuc_metni->accessibleName(), D("yakala.sonuc_erisim"));
  ASSERT_EQ(QApplication::focusWidget(), p.klasor_ac);
  QTest::keyClick(p.klasor_ac, Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), p.ozet_kopyala);
  QApplication::clipboard()->clear();
  QTest::keyClick(p.ozet_kopyala, Qt::Key_Space);
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(ozet));
  EXPECT_EQ(p.statusBar()->currentMessage(), D("yakala.ozet_kopyalandi"));
}

// Runs `tetik`, which asks whether to stop the capture and close, and answers with the key `tus`
// (Enter, Escape) or, when `tus` is 0, with the button that stops and closes. Gives the
// question, empty when none was asked.
QString kapatma_sorusu(const std::function<void()>& tetik, int tus) {
  QString soru;
  kestrova::test::modal_ile(tetik, [&](QWidget* w) {
    auto* kutu = qobject_cast<QMessageBox*>(w);
    if (kutu == nullptr) return;
    soru = kutu->text();
    if (tus != 0) {
      QTest::keyClick(kutu, static_cast<Qt::Key>(tus));
      return;
    }
    for (QAbstractButton* b : kutu->buttons())
      if (b->text() == D("yakala.kapat.durdur")) b->click();
  });
  return soru;
}

// While a capture runs, the File menu's exit (Ctrl+Q) and the window manager's close (Alt+F4,
// the close control) ask first, in both languages; Escape and Enter keep the capture running.
// Stop and close stops it, the status bar says so, and the window closes once the capture has
// reported back. The program's own close asks nothing.
TEST_F(Akis, YakalamaSurerkenKapatmakSorar) {
  kestrova::sistem::vakalar::olustur(kok(), "Dava");
  for (const char* dil : {"en", "tr"}) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    ap::AnaPencere p(_ayar);
    kestrova::test::SahteMotor motor;
    p._gorev_ayari = motor.ayar();
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    const std::string adres = std::string("https://ornek.test/") + dil;
    motor.davranis(adres, kestrova::test::SahteMotor::Davranis::iptale_kadar_tut);
    p.adres->setText(QString::fromStdString(adres));
    QTest::keyClick(p.adres, Qt::Key_Return);
    ASSERT_NE(p._gorev, nullptr);
    const QString soru = D("yakala.kapat.soru", {{"urun", "Tessavane"}});
    // The two answers by their own access keys.
    EXPECT_NE(QKeySequence::mnemonic(D("yakala.kapat.durdur")),
              QKeySequence::mnemonic(D("yakala.kapat.surdur")));
    EXPECT_FALSE(QKeySequence::mnemonic(D("yakala.kapat.surdur")).isEmpty());
    // The window manager's close: a close event from outside the program.
    bool kabul = true;
    const auto disaridan_kapat = [&] {
      QCloseEvent olay;
      // Delivered as the window system delivers it (sendEvent would mark it the program's).
      QSpontaneKeyEvent::setSpontaneous(&olay);
      QCoreApplication::instance()->notify(&p, &olay);
      kabul = olay.isAccepted();
    };
    const auto ctrl_q = [&] { QTest::keySequence(&p, QKeySequence(Qt::CTRL | Qt::Key_Q)); };
    for (const auto& [ad, tetik] :
         std::vector<std::pair<const char*, std::function<void()>>>{{"Ctrl+Q", ctrl_q},
                                                                     {"Alt+F4", disaridan_kapat}}) {
      for (const Qt::Key tus : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(std::string(ad) + (tus == Qt::Key_Escape ? " Escape" : " Enter"));
        // The question answered hands the keyboard back to the window, as a window manager
        // does.
        QApplication::setActiveWindow(&p);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
        kabul = false;
        EXPECT_EQ(kapatma_sorusu(tetik, tus), soru);
        EXPECT_FALSE(kabul);
        EXPECT_TRUE(p.isVisible());
        EXPECT_NE(p._gorev, nullptr);
        EXPECT_FALSE(p._kapanacak);
      }
    }
    EXPECT_EQ(say(log(), "cikis sebep="), std::string_view(dil) == "en" ? 0u : 1u);
    EXPECT_EQ(kapatma_sorusu(disaridan_kapat, 0), soru);
    EXPECT_FALSE(kabul);
    EXPECT_TRUE(p._kapanacak);
    EXPECT_EQ(p.statusBar()->currentMessage(), D("yakala.kapat.durduruluyor"));
    // Asked once: the close under way asks nothing again.
    QApplication::setActiveWindow(&p);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    EXPECT_EQ(kapatma_sorusu(ctrl_q, Qt::Key_Escape), QString());
    ASSERT_TRUE(kestrova::test::bekle([&] { return !p.isVisible(); }));
    EXPECT_EQ(p._gorev, nullptr);
  }
  EXPECT_EQ(say(log(), "cikis sebep="), 2u) << log();
  // No capture: the menu's exit closes without a question.
  ap::AnaPencere bos(_ayar);
  bos.show();
  EXPECT_EQ(kapatma_sorusu([&] { bos._menuden_cik(); }, Qt::Key_Escape), QString());
  EXPECT_FALSE(bos.isVisible());
}

// The File menu's exit while a capture and a verification run: refused, the first task to end
// shows its outcome, the second closes the window with the menu's reason.
TEST_F(Akis, KapanisIkiGoreviDeBekler) {
  ap::AnaPencere p(_ayar);
  p.show();
  auto bos = [](const isci::Bildir&, const isci::IptalSorgusu&) {};
  p._gorev = new isci::Gorev(bos, &p);
  p._dogrulama = new isci::Gorev(bos, &p);
  p._mesgul(true);
  EXPECT_EQ(kapatma_sorusu([&] { p._menuden_cik(); }, 0), D("yakala.kapat.soru", {{"urun", "Tessavane"}}));
  EXPECT_TRUE(p.isVisible());
  EXPECT_TRUE(p._kapanacak);
  EXPECT_EQ(p.statusBar()->currentMessage(), D("yakala.kapat.durduruluyor"));
  EXPECT_FALSE(p.close());  // the window's own close control, refused again
  EXPECT_EQ(log().find("cikis sebep="), std::string::npos);

  auto iptal = kestrova::sistem::yakalayici::YakalamaIptal();
  iptal.yarim_silindi_ata(true);
  p._yakalama_hatasi(std::make_exception_ptr(iptal));
  EXPECT_TRUE(p.isVisible());
  EXPECT_EQ(p.statusBar()->currentMessage(), D("yakala.iptal_edildi"));
  EXPECT_FALSE(p.dogrula->isEnabled());

  p._dogrulama_bitti(isci::DogrulamaSonucu{});
  EXPECT_FALSE(p.isVisible());
  EXPECT_TRUE(p.dogrula_karti->isHidden());
  const std::string l = log();
  EXPECT_EQ(say(l, "cikis sebep="), 1u) << l;
  EXPECT_NE(l.find("cikis sebep=pencere_menusu"), std::string::npos) << l;
}

// ---------------------------------------------------------------------------------------------
// Verification

class Dogrulama : public Akis {
 protected:
  // A package of three files with its manifest.
  fs::path paket() {
    const fs::path k = _ev.yol() / "paket";
    fs::create_directories(k / "alt");
    kestrova::test::dosya_yaz(k / "a.txt", "bir");
    kestrova::test::dosya_yaz(k / "alt" / "b.txt", "iki");
    kestrova::test::dosya_yaz(k / "c.png", "uc");
    kestrova::sistem::paket::manifest_yaz(k, "2025-03-14T09:26:53+00:00", "Tessavane", "1.0.1");
    return k;
  }
  // The verification task run here; its result or its error goes to the window.
  static void dogrula(ap::AnaPencere& p, const fs::path& k) {
    auto gorev = isci::dogrulama_gorevi(k);
    std::any sonuc;
    try {
      sonuc = gorev([](std::any) {}, [] { return false; });
    } catch (...) {
      p._dogrulama_hatasi(std::current_exception());
      return;
    }
    p._dogrulama_bitti(std::any_cast<const isci::DogrulamaSonucu&>(sonuc));
  }
};

TEST_F(Dogrulama, ButunVeBozukPaket) {
  ap::AnaPencere p(_ayar);
  p.show();
  const fs::path k = paket();
  dogrula(p, k);
  EXPECT_FALSE(p.dogrula_karti->isHidden());
  // Whole files without a stamp prove nothing: the warning headline.
  EXPECT_EQ(p.dogrula_basligi->text(),
            "Not proven: 3 files match the manifest, but no valid, trusted time stamp covers this "
            "manifest, so nothing proves when it was made or that it was not rewritten");
  EXPECT_EQ(satirlar(p.dogrula_sonucu),
            (QStringList{D("dogrula.dosya.ayni", {{"yol", "a.txt"}}),
                         D("dogrula.dosya.ayni", {{"yol", "alt/b.txt"}}),
                         D("dogrula.dosya.ayni", {{"yol", "c.png"}}), D("dogrula.damga_yok")}));

  kestrova::test::dosya_yaz(k / "c.png", "uC");
  kestrova::test::dosya_yaz(k / "fazla.txt", "x");
  fs::remove(k / "a.txt");
  dogrula(p, k);
  EXPECT_EQ(p.dogrula_basligi->text(), "The package is not whole: 3 files differ from the manifest");
  // What differs comes first.
  EXPECT_EQ(satirlar(p.dogrula_sonucu),
            (QStringList{D("dogrula.dosya.eksik", {{"yol", "a.txt"}}),
                         D("dogrula.dosya.degismis", {{"yol", "c.png"}}),
                         D("dogrula.dosya.fazla", {{"yol", "fazla.txt"}}),
                         D("dogrula.dosya.ayni", {{"yol", "alt/b.txt"}}), D("dogrula.damga_yok")}));
  EXPECT_TRUE(p.dogrula->isEnabled());
  const std::string l = log();
  EXPECT_EQ(l.find("ERROR"), std::string::npos);
  // The verification the program logs gives the same verdicts.
  EXPECT_NE(l.find("verification done: verdict=kanitsiz files=3 differing=0 stamps=0 proving=0"),
            std::string::npos) << l;
  EXPECT_NE(l.find("verification done: verdict=farkli files=4 differing=3 stamps=0 proving=0"),
            std::string::npos) << l;
}

// The three verdicts in both languages, with counts that read right: a whole package is
// time-stamped only with a trusted stamp; a valid stamp of an untrusted chain, a broken stamp
// or none leave the warning headline; a difference outranks every stamp.
TEST_F(Dogrulama, UcKararIkiDilde) {
  ap::AnaPencere p(_ayar);
  p.show();
  using kestrova::cekirdek::manifest::Fark;
  auto sonuc = [](std::vector<std::string> durumlar, std::vector<DamgaSonucu> damgalar) {
    isci::DogrulamaSonucu s;
    for (std::size_t i = 0; i < durumlar.size(); ++i) {
      Fark f;
      f.yol = "d" + std::to_string(i);
      f.durum = durumlar[i];
      s.farklar.push_back(f);
    }
    s.damgalar = std::move(damgalar);
    return s;
  };
  struct Durum {
    isci::DogrulamaSonucu sonuc;
    const char* en;
    const char* tr;
  };
  const std::vector<Durum> durumlar = {
      {sonuc({"ayni"}, {gecerli("digicert", "guvenilir")}),
       "The package is whole and time-stamped: 1 file matches the manifest, and a trusted time "
       "stamp covers this manifest",
       "Paket bütün ve zaman damgalı: 1 dosya manifestle aynı ve bu manifesti güvenilir bir "
       "zaman damgası kapsıyor"},
      {sonuc({"ayni", "ayni"}, {gecersiz("digicert"), gecerli("globalsign", "guvenilir")}),
       "The package is whole and time-stamped: 2 files match the manifest, and a trusted time "
       "stamp covers this manifest",
       "Paket bütün ve zaman damgalı: 2 dosya manifestle aynı ve bu manifesti güvenilir bir "
       "zaman damgası kapsıyor"},
      {sonuc({"ayni"}, {gecersiz("digicert")}),
       "Not proven: 1 file matches the manifest, but no valid, trusted time stamp covers this "
       "manifest, so nothing proves when it was made or that it was not rewritten",
       "Kanıtlanmadı: 1 dosya manifestle aynı, ancak bu manifesti geçerli ve güvenilir bir zaman "
       "damgası kapsamıyor; manifestin ne zaman yapıldığını ya da sonradan yeniden "
       "yazılmadığını hiçbir şey kanıtlamıyor"},
      {sonuc({"ayni", "ayni"}, {gecerli("digicert", "kok_guvenilmez")}),
       "Not proven: 2 files match the manifest, but no valid, trusted time stamp covers this "
       "manifest, so nothing proves when it was made or that it was not rewritten",
       nullptr},
      {sonuc({"ayni", "degismis"}, {gecerli("digicert", "guvenilir")}),
       "The package is not whole: 1 file differs from the manifest",
       "Paket bütün değil: 1 dosya manifestten farklı"},
      {sonuc({"eksik", "ayni", "fazla"}, {}),
       "The package is not whole: 2 files differ from the manifest",
       "Paket bütün değil: 2 dosya manifestten farklı"},
  };
  for (const char* dil : {"en", "tr"}) {
    ceviri::yukle(dil);
    for (const Durum& d : durumlar) {
      const char* beklenen = std::string_view(dil) == "en" ? d.en : d.tr;
      if (!beklenen) continue;
      p._dogrulama_bitti(d.sonuc);
      EXPECT_EQ(p.dogrula_basligi->text(), QString::fromUtf8(beklenen)) << dil;
      EXPECT_EQ(QString::fromStdString(isci::karar_metni(d.sonuc)), QString::fromUtf8(beklenen));
    }
  }
}

TEST_F(Dogrulama, HataTurleriAyriAyri) {
  ap::AnaPencere p(_ayar);
  p.show();
  const fs::path k = paket();
  const fs::path bos = _ev.yol() / "bos";
  fs::create_directories(bos);
  const fs::path bozuk = _ev.yol() / "bozuk";
  fs::create_directories(bozuk);
  kestrova::test::dosya_yaz(bozuk / "manifest.json", "{}");

  // The case folder, the likeliest slip: its captures hold manifests, it holds none.
  const fs::path vaka = _ev.yol() / "vaka";
  fs::create_directories(vaka);
  fs::copy(k, vaka / "2025-03-14 092653", fs::copy_options::recursive);

  struct Durum {
    std::function<void()> calistir;
    const char* baslik;
    const char* log;
    QStringList satirlar = {};
  };
  // No manifest: said so, with what a capture folder is.
  const QStringList aciklama{D("dogrula.manifest_yok_aciklama")};
  const std::vector<Durum> durumlar = {
      {[&] { dogrula(p, bos); }, "dogrula.manifest_yok", nullptr, aciklama},
      {[&] { dogrula(p, vaka); }, "dogrula.manifest_yok", nullptr, aciklama},
      {[&] { dogrula(p, _ev.yol() / "yok"); }, "dogrula.manifest_yok", nullptr, aciklama},
      {[&] { dogrula(p, bozuk); }, "dogrula.manifest_bozuk", nullptr},
      // Not found, but not the manifest: a failure of the general kind.
      {[&] { p._dogrulama_hatasi(std::make_exception_ptr(kestrova::DosyaYok(ENOENT, "x"))); },
       "dogrula.hata", "verification failed: DosyaYok"},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.baslik);
    dogrula(p, k);  // an earlier outcome, replaced whole
    const std::string once = log();
    d.calistir();
    EXPECT_EQ(p.dogrula_basligi->text(), D(d.baslik));
    EXPECT_EQ(satirlar(p.dogrula_sonucu), d.satirlar);
    EXPECT_FALSE(p.dogrula_karti->isHidden());
    EXPECT_TRUE(p.dogrula->isEnabled());
    const std::string yeni = log().substr(once.size());
    if (d.log) {
      EXPECT_EQ(say(yeni, "ERROR"), 1u) << yeni;
      EXPECT_NE(yeni.find(d.log), std::string::npos) << yeni;
    } else {
      EXPECT_EQ(yeni, "");
    }
  }
}

// An entry that cannot be read as a file stops the verification with its name and why, for
// the manifest, a stamp file and the chosen folder itself, whatever kind of entry is in the way;
// the log line names only the error's type.
TEST_F(Dogrulama, OkunamayanGirdiAdiVeSebebiyle) {
  ap::AnaPencere p(_ayar);
  p.show();
  const fs::path k = paket();
  // Each case spoils a fresh copy of the good package.
  int sira = 0;
  auto kopya = [&] {
    const fs::path c = _ev.yol() / ("kopya" + std::to_string(++sira));
    fs::copy(k, c, fs::copy_options::recursive);
    return c;
  };
  auto bag = [](const fs::path& yol) {
    fs::rename(yol, yol.parent_path() / "asil");
    fs::create_symlink("asil", yol);
  };
  auto fifo = [](const fs::path& yol) {
    fs::remove(yol);
    ASSERT_EQ(::mkfifo(yol.c_str(), 0600), 0);
  };
  auto klasor = [](const fs::path& yol) {
    fs::remove(yol);
    fs::create_directory(yol);
  };
  struct Durum {
    const char* ad;
    std::function<fs::path()> hazirla;
    const char* baslik;
    std::string girdi;
    const char* sebep;
    const char* tur;
  };
  const std::string M = "manifest.json", T = "damga-digicert.tsr";
  auto damgali = [&](auto bozan) {
    return [&, bozan] {
      const fs::path c = kopya();
      kestrova::test::dosya_yaz(c / T, "stamp");
      bozan(c / T);
      return c;
    };
  };
  auto manifestli = [&](auto bozan) {
    return [&, bozan] {
      const fs::path c = kopya();
      bozan(c / M);
      return c;
    };
  };
  const std::vector<Durum> durumlar = {
      {"manifest link", manifestli(bag), "dogrula.okunamadi", M, "bag", "SistemHatasi"},
      {"manifest FIFO", manifestli(fifo), "dogrula.okunamadi", M, "fifo", "SistemHatasi"},
      {"manifest folder", manifestli(klasor), "dogrula.okunamadi", M, "klasor", "KlasorOlan"},
      {"stamp link", damgali(bag), "dogrula.okunamadi", T, "bag", "SistemHatasi"},
      {"stamp FIFO", damgali(fifo), "dogrula.okunamadi", T, "fifo", "SistemHatasi"},
      {"stamp folder", damgali(klasor), "dogrula.okunamadi", T, "klasor", "KlasorOlan"},
      {"a file chosen", [&] { return k / "a.txt"; }, "dogrula.klasor_okunamadi", "a.txt",
       "klasor_degil", "KlasorDegil"},
  };
  for (const char* dil : {"en", "tr"}) {
    ceviri::yukle(dil);
    for (const Durum& d : durumlar) {
      SCOPED_TRACE(std::string(dil) + ": " + d.ad);
      const fs::path c = d.hazirla();
      dogrula(p, k);  // an earlier outcome, replaced whole
      const std::string once = log();
      const auto bas = std::chrono::steady_clock::now();
      dogrula(p, c);
      // A FIFO is never opened for reading: nothing waits on a writer.
      EXPECT_LT(std::chrono::steady_clock::now() - bas, std::chrono::seconds(20));
      EXPECT_EQ(p.dogrula_basligi->text(), D(d.baslik, {{"girdi", d.girdi}}));
      EXPECT_EQ(satirlar(p.dogrula_sonucu),
                QStringList{D(std::string("dogrula.sebep.") + d.sebep,
                              {{"girdi", d.girdi}, {"tur", d.tur}})});
      EXPECT_TRUE(p.dogrula->isEnabled());
      const std::string yeni = log().substr(once.size());
      EXPECT_EQ(say(yeni, "ERROR"), 1u) << yeni;
      EXPECT_NE(yeni.find(std::string("verification failed: ") + d.tur), std::string::npos) << yeni;
      EXPECT_EQ(yeni.find(c.string()), std::string::npos) << yeni;
    }
  }

  // Entries that a user may not read, as a user who cannot pass over permissions meets them,
  // in a folder that user reaches.
  GeciciKlasor izinsiz_kok;
  const fs::path izinsiz = izinsiz_kok / "paket";
  fs::copy(k, izinsiz, fs::copy_options::recursive);
  kestrova::test::dosya_yaz(izinsiz / T, "stamp");
  if (::geteuid() == 0) {
    auto s = kestrova::test::calistir({"chown", "-R", "65534:65534", izinsiz_kok.yol().string()});
    ASSERT_EQ(s.cikis_kodu, 0) << s.hata;
  }
  struct Izinsiz {
    fs::path yol;
    std::string beklenen;
  };
  for (const Izinsiz& d : {Izinsiz{izinsiz / M, M + " izin IzinYok"},
                           Izinsiz{izinsiz / T, T + " izin IzinYok"},
                           // Files the manifest lists, by their manifest paths.
                           Izinsiz{izinsiz / "c.png", "c.png izin IzinYok"},
                           Izinsiz{izinsiz / "alt" / "b.txt", "alt/b.txt izin IzinYok"},
                           Izinsiz{izinsiz, "paket izin IzinYok folder"}}) {
    SCOPED_TRACE(d.beklenen);
    const auto once = fs::status(d.yol).permissions();
    fs::permissions(d.yol, fs::perms::none);
    const std::string cikti = kestrova::test::yetkisiz_calistir([&] {
      try {
        isci::dogrulama_gorevi(izinsiz)([](std::any) {}, [] { return false; });
        return std::string("verified");
      } catch (const isci::OkunamayanGirdi& e) {
        return e.girdi() + " " + e.sebep() + " " + e.ilk_tur() + (e.klasor() ? " folder" : "");
      } catch (const std::exception& e) {
        return "raised " + kestrova::tur_adi(e);
      }
    });
    fs::permissions(d.yol, once);
    EXPECT_EQ(cikti, d.beklenen);
  }
  // And the window's words for it: the file and why, for a stamp and an evidence file alike.
  for (const std::string& girdi : {T, std::string("alt/b.txt")}) {
    p._dogrulama_hatasi(
        std::make_exception_ptr(isci::OkunamayanGirdi(EACCES, girdi, false, "izin", "IzinYok")));
    EXPECT_EQ(p.dogrula_basligi->text(), D("dogrula.okunamadi", {{"girdi", girdi}}));
    EXPECT_EQ(satirlar(p.dogrula_sonucu), QStringList{D("dogrula.sebep.izin", {{"girdi", girdi}})});
  }
}

// The reports beside the manifest: a whole one is named as outside the manifest, one that
// cannot be read as a report (empty, as a write killed in the middle once left it, or cut
// short) by its name and why; the verdict stays about the evidence.
TEST_F(Dogrulama, OkunamayanRaporAdiVeSebebiyle) {
  ap::AnaPencere p(_ayar);
  p.show();
  const fs::path k = paket();
  kestrova::test::dosya_yaz(k / "rapor.pdf", "%PDF-1.4\n%%EOF\n");
  kestrova::test::dosya_yaz(k / "rapor-2.pdf", "");
  kestrova::test::dosya_yaz(k / "rapor-3.pdf", "%PDF-1.4\n1 0 obj");
  for (const char* dil : {"en", "tr"}) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    dogrula(p, k);
    const auto& sonuc = std::get<isci::DogrulamaSonucu>(*p._son_dogrulama);
    EXPECT_EQ(p.dogrula_basligi->text(), QString::fromStdString(isci::karar_metni(sonuc)));
    auto okunamadi = [](const std::string& ad, const std::string& sebep) {
      return D("dogrula.rapor_okunamadi", {{"ad", ad}}) + " " +
             D("dogrula.sebep." + sebep, {{"girdi", ad}, {"tur", ""}});
    };
    const QStringList s = satirlar(p.dogrula_sonucu);
    ASSERT_EQ(s.size(), 3 + 4);
    EXPECT_EQ(s.mid(3), (QStringList{D("dogrula.rapor_disarida", {{"ad", "rapor.pdf"}}),
                                     okunamadi("rapor-2.pdf", "bos"),
                                     okunamadi("rapor-3.pdf", "yarim"), D("dogrula.damga_yok")}));
  }
}

// Runs `tetik`, which opens the folder chooser, and chooses `k` in it: its path typed into the
// chooser's name field, as a user may do (the listing of the folder it opened in cannot put its
// own choice back then), then Choose.
void secicide_sec(const fs::path& k, const std::function<void()>& tetik) {
  QTimer secici;
  secici.setInterval(20);
  QObject::connect(&secici, &QTimer::timeout, [&] {
    if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      const QString yol = QString::fromStdString(k.string());
      d->selectFile(yol);
      if (auto* alan = d->findChild<QLineEdit*>("fileNameEdit")) alan->setText(yol);
      static_cast<QDialog*>(d)->accept();  // as the Choose button does
    }
  });
  secici.start();
  tetik();
}

// Tools > Verify puts the keyboard on the page's button, showing it without Tab, and Space
// there opens the chooser; the verdict that comes takes the keyboard, on its first row, and
// shows it. With a verdict on the page, Tools > Verify goes back to the button.
TEST_F(Dogrulama, AraclarDogrulaKlavyeyleBaslar) {
  fs::create_directories(kok());
  const fs::path k = paket();
  ap::AnaPencere p(_ayar);
  p.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
  QApplication::setActiveWindow(&p);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
  QAction* dogrula_eylemi = nullptr;
  for (QAction* m : p.menuBar()->actions())
    for (QAction* e : m->menu()->actions())
      if (e->text() == D("menu.dogrula")) dogrula_eylemi = e;
  ASSERT_NE(dogrula_eylemi, nullptr);
  dogrula_eylemi->trigger();
  EXPECT_EQ(p.sayfalar->currentIndex(), 2);
  EXPECT_EQ(kestrova::test::gosterilen_odak_eksigi(p.dogrula), "");
  secicide_sec(k, [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); });
  ASSERT_TRUE(kestrova::test::bekle([&] { return !p.dogrula_karti->isHidden() && p.dogrula->isEnabled(); }));
  // The chooser closed hands the keyboard back to the window, as a window manager does.
  QApplication::setActiveWindow(&p);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
  EXPECT_EQ(p.dogrula_basligi->text(),
            QString::fromStdString(
                isci::karar_metni(std::get<isci::DogrulamaSonucu>(*p._son_dogrulama))));
  EXPECT_EQ(p.dogrula_sonucu->currentRow(), 0);
  EXPECT_EQ(kestrova::test::gosterilen_odak_eksigi(p.dogrula_sonucu), "");
  dogrula_eylemi->trigger();
  EXPECT_TRUE(p.dogrula->hasFocus());
}

// The verdict list stands as tall as its rows: at the window's usual size a verdict of a few
// rows shows each of them without a scroll bar of its own, and the page scrolls to them; a
// verdict of many rows scrolls inside the list, which is no taller than the page's view, at the
// smallest size as at the usual one.
TEST_F(Dogrulama, KararListesiSayfaninYeriKadarUzar) {
  ap::AnaPencere p(_ayar);
  p.show();
  p.gezinme->setCurrentRow(2);
  dogrula(p, paket());
  ASSERT_FALSE(p.dogrula_karti->isHidden());
  isci::DogrulamaSonucu sonuc = std::get<isci::DogrulamaSonucu>(*p._son_dogrulama);
  sonuc.raporlar = {"rapor-1.pdf", "rapor-2.pdf", "rapor-3.pdf", "rapor-4.pdf", "rapor-5.pdf"};
  auto* alan = qobject_cast<QScrollArea*>(p.sayfalar->widget(2));
  ASSERT_NE(alan, nullptr);
  const auto ic_kaydirma = [&] { return p.dogrula_sonucu->verticalScrollBar()->maximum(); };
  // The layout takes a few rounds of the event loop to follow the rows.
  const auto yerlesti = [&] {
    QTest::qWait(50);
    EXPECT_TRUE(kestrova::test::bekle(
        [&] { return p.dogrula_sonucu->height() == p.dogrula_sonucu->sizeHint().height(); }, 3000));
  };
  p._dogrulama_sonucunu_goster(sonuc);
  yerlesti();
  ASSERT_GE(p.dogrula_sonucu->count(), 6);
  EXPECT_EQ(ic_kaydirma(), 0) << p.dogrula_sonucu->height() << " px for "
                              << p.dogrula_sonucu->count() << " rows";
  const QRect son = p.dogrula_sonucu->visualItemRect(p.dogrula_sonucu->item(p.dogrula_sonucu->count() - 1));
  EXPECT_LE(son.bottom(), p.dogrula_sonucu->viewport()->height());

  for (int i = 6; i < 80; ++i) sonuc.raporlar.push_back("rapor-" + std::to_string(i) + ".pdf");
  for (const QSize boyut : {QSize(1000, 700), p.minimumSize()}) {
    SCOPED_TRACE(boyut.height());
    p.resize(boyut);
    p._dogrulama_sonucunu_goster(sonuc);
    yerlesti();
    EXPECT_GT(ic_kaydirma(), 0);
    EXPECT_LE(p.dogrula_sonucu->height(), alan->viewport()->height());
    // Most of the view, not a strip of a few rows.
    EXPECT_GE(p.dogrula_sonucu->height(), alan->viewport()->height() / 2);
  }
}

// Verify as the user starts it, in the smallest window, in both languages: the button, the
// folder chooser, the result card. The verdict wraps, nothing scrolls sideways, the whole
// verdict is in view, and the report beside the manifest is named as unchecked. A rebuilt
// window (a language change) shows the same outcome in its language.
TEST_F(Dogrulama, EnKucukPenceredeKararTamGorunur) {
  // The chooser opens in the case root, as it does for a user who has made a case.
  fs::create_directories(kok());
  const fs::path k = paket();
  for (int i = 0; i < 3; ++i) kestrova::test::dosya_yaz(k / ("ek" + std::to_string(i)), "x");
  fs::remove(k / "manifest.json");
  kestrova::sistem::paket::manifest_yaz(k, "2025-03-14T09:26:53+00:00", "Tessavane", "1.0.1");
  kestrova::test::dosya_yaz(k / "rapor.pdf", "%PDF-1.4\n%%EOF\n");
  for (const char* dil : {"en", "tr"}) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    ap::AnaPencere p(_ayar);
    p.show();
    p.resize(p.minimumSize());
    p.gezinme->setCurrentRow(2);
    // A message the chooser shows in answer to the choice (a timer of its own: the one above
    // is still inside its call then) is read and closed instead of waited on.
    QStringList uyarilar;
    QTimer uyari;
    uyari.setInterval(20);
    QObject::connect(&uyari, &QTimer::timeout, [&] {
      if (auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        uyarilar << m->text();
        m->done(0);
        // The third refusal ends the choice, so that the test fails rather than waits.
        if (uyarilar.size() >= 3) {
          for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* d = qobject_cast<QFileDialog*>(w)) d->reject();
          }
        }
      }
    });
    uyari.start();
    secicide_sec(k, [&] { QTest::mouseClick(p.dogrula, Qt::LeftButton); });
    uyari.stop();
    EXPECT_TRUE(uyarilar.isEmpty()) << uyarilar.join(" / ").toStdString();
    ASSERT_TRUE(kestrova::test::bekle([&] { return !p.dogrula_karti->isHidden() && p.dogrula->isEnabled(); }));
    // A long verdict: the whole and unproven sentence with its count.
    isci::DogrulamaSonucu sonuc = std::get<isci::DogrulamaSonucu>(*p._son_dogrulama);
    sonuc.damgalar = {gecerli("digicert", "guvenilir")};
    p._dogrulama_sonucunu_goster(sonuc);
    EXPECT_EQ(p.dogrula_basligi->text(), QString::fromStdString(isci::karar_metni(sonuc)));
    const QStringList s = satirlar(p.dogrula_sonucu);
    ASSERT_GE(s.size(), 2);
    EXPECT_EQ(s[s.size() - 2], D("dogrula.rapor_disarida", {{"ad", "rapor.pdf"}}));

    yana_kaymaz(p);
    p.gezinme->setCurrentRow(2);
    QCoreApplication::processEvents();
    auto* alan = qobject_cast<QScrollArea*>(p.sayfalar->widget(2));
    const QLabel* b = p.dogrula_basligi;
    const QRect yer(b->mapTo(alan->viewport(), QPoint(0, 0)), b->size());
    EXPECT_GE(yer.left(), 0);
    EXPECT_LE(yer.right(), alan->viewport()->width());
    // The label is tall enough for its wrapped lines.
    EXPECT_GE(b->height(), b->heightForWidth(b->width()));
    EXPECT_GT(b->height(), b->fontMetrics().height() * 3 / 2);
    // The button stays in view beside the page's content.
    const QRect dugme(p.dogrula->mapTo(alan->viewport(), QPoint(0, 0)), p.dogrula->size());
    EXPECT_LE(dugme.right(), alan->viewport()->width());

    // The same outcome after a rebuild in the other language.
    ceviri::yukle(std::string_view(dil) == "en" ? "tr" : "en");
    ap::AnaPencere yeni(_ayar);
    yeni.durumu_devral(p);
    EXPECT_FALSE(yeni.dogrula_karti->isHidden());
    EXPECT_EQ(yeni.dogrula_basligi->text(), QString::fromStdString(isci::karar_metni(sonuc)));
    EXPECT_EQ(satirlar(yeni.dogrula_sonucu).size(), s.size());
    yeni._dogrulama_hatasi(std::make_exception_ptr(kestrova::sistem::paket::ManifestYok(ENOENT, "x")));
    ap::AnaPencere ucuncu(_ayar);
    ucuncu.durumu_devral(yeni);
    EXPECT_EQ(ucuncu.dogrula_basligi->text(), D("dogrula.manifest_yok"));
  }
}

TEST_F(Dogrulama, DogrulaDugmesiYakalamaBitinceyeDekKapali) {
  ap::AnaPencere p(_ayar);
  p.show();
  // A capture runs (its task object is never started here).
  p._gorev = new isci::Gorev([](const isci::Bildir&, const isci::IptalSorgusu&) {}, &p);
  p._mesgul(true);
  dogrula(p, paket());
  EXPECT_FALSE(p.dogrula->isEnabled());
  p._mesgul(true);
  p._yakalama_hatasi(std::make_exception_ptr(kestrova::sistem::yakalayici::YakalamaIptal()));
  EXPECT_EQ(p._gorev, nullptr);
  EXPECT_TRUE(p.dogrula->isEnabled());
}

// While a capture runs: the Verify button says why it waits, Stop stays reachable above the
// browser, the video note goes once the video has ended with the screenshots, and after the
// end the page is back at its top.
TEST_F(Akis, YakalamaSurerkenPencereNedenleriniSoyler) {
  kestrova::sistem::vakalar::olustur(kok(), "Dava");
  ap::AnaPencere p(_ayar);
  p.resize(900, 560);
  p.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
  const QRect yer = p.geometry();
  EXPECT_TRUE(p.dogrula_ipucu->isHidden());
  EXPECT_TRUE(p.dogrula->toolTip().isEmpty());
  p.secenekler.at("video")->setChecked(true);
  p._gorev = new isci::Gorev([](const isci::Bildir&, const isci::IptalSorgusu&) {}, &p);
  p._mesgul(true);
  p.video_uyarisi->setText(D("yakala.video_uyari"));
  p.video_uyarisi->show();
  EXPECT_FALSE(p.dogrula->isEnabled());
  EXPECT_EQ(p.dogrula->toolTip(), D("dogrula.yakalama_suruyor"));
  EXPECT_EQ(p.dogrula->accessibleDescription(), D("dogrula.yakalama_suruyor"));
  EXPECT_FALSE(p.dogrula_ipucu->isHidden());
  EXPECT_EQ(p.dogrula_ipucu->text(), D("dogrula.yakalama_suruyor"));
  EXPECT_TRUE(p.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(p.isVisible());
  EXPECT_EQ(p.geometry(), yer);
  for (const char* adim : {"tarayici", "yukleniyor", "on_yukleme", "ekran"}) {
    p._adim(adim);
    EXPECT_FALSE(p.video_uyarisi->isHidden()) << adim;
  }
  p._adim("mhtml");
  EXPECT_TRUE(p.video_uyarisi->isHidden());
  // Scrolled down meanwhile; Stop ends the capture and the page's header is in view again.
  auto* alan = qobject_cast<QScrollArea*>(p.sayfalar->widget(0));
  ASSERT_NE(alan, nullptr);
  alan->verticalScrollBar()->setValue(alan->verticalScrollBar()->maximum());
  ASSERT_GT(alan->verticalScrollBar()->value(), 0);
  p._yakalama_hatasi(std::make_exception_ptr(kestrova::sistem::yakalayici::YakalamaIptal()));
  EXPECT_EQ(alan->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(p.dogrula->isEnabled());
  EXPECT_TRUE(p.dogrula->toolTip().isEmpty());
  EXPECT_TRUE(p.dogrula_ipucu->isHidden());
  EXPECT_FALSE(p.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(p.isVisible());
}

// A dialog open when a capture ends stays in front of the window it blocks: the main window
// keeps its native window at the capture's start and end (it is neither re-created nor shown
// again), so the dialog's transient parent is the live window and the dialog keeps the input.
TEST_F(Akis, ADialogOpenAcrossTheEndOfACaptureStaysInFrontOfTheWindow) {
  kestrova::sistem::vakalar::olustur(kok(), "Dava");
  ap::AnaPencere p(_ayar);
  p.resize(900, 560);
  p.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
  const WId kimlik = p.winId();
  QWindow* yerli = p.windowHandle();
  p._gorev = new isci::Gorev([](const isci::Bildir&, const isci::IptalSorgusu&) {}, &p);
  p._mesgul(true);
  EXPECT_EQ(p.winId(), kimlik);
  EXPECT_EQ(p.windowHandle(), yerli);
  EXPECT_TRUE(yerli->flags().testFlag(Qt::WindowStaysOnTopHint));

  struct {
    bool gorundu = false, once_bagli = false, sonra_bagli = false, sonra_modal = false;
    bool sonra_gorunur = false, ana_ustte = true;
    WId ana = 0;
  } g;
  // The dialog as the user opens it (modal, through exec()); the capture ends while it is open.
  QTimer::singleShot(0, &p, [&] {
    QWidget* d = nullptr;
    if (!QTest::qWaitFor([&] { return (d = QApplication::activeModalWidget()) != nullptr; }, 10000))
      return;
    if (!QTest::qWaitForWindowExposed(d)) return;
    g.gorundu = true;
    g.once_bagli = d->windowHandle()->transientParent() == yerli;
    p._yakalama_hatasi(std::make_exception_ptr(kestrova::sistem::yakalayici::YakalamaIptal()));
    QTest::qWait(50);
    g.ana = p.winId();
    g.ana_ustte = p.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
    g.sonra_bagli = d->windowHandle()->transientParent() == p.windowHandle();
    g.sonra_modal = QApplication::activeModalWidget() == d;
    g.sonra_gorunur = d->isVisible();
    if (auto* dialog = qobject_cast<QDialog*>(d)) dialog->reject();
  });
  p._ayarlari_ac();

  EXPECT_TRUE(g.gorundu);
  EXPECT_TRUE(g.once_bagli);
  EXPECT_EQ(g.ana, kimlik);
  EXPECT_FALSE(g.ana_ustte);
  EXPECT_TRUE(g.sonra_bagli);
  EXPECT_TRUE(g.sonra_modal);
  EXPECT_TRUE(g.sonra_gorunur);
  EXPECT_TRUE(p.isVisible());
  EXPECT_EQ(p.winId(), kimlik);
}

// A case name of 300 characters neither widens the window nor its case box's list past it.
// The program's own folders under a folder that other users may write into: the capture is
// refused before it starts, the window says why and names that folder, the engine never runs
// and nothing is made there; the capture task, which the batch runs too, refuses the same way.
TEST_F(Akis, AForeignDataFolderRefusesTheCaptureWithItsReason) {
  kestrova::sistem::vakalar::olustur(kok(), "Dava");
  kestrova::test::SahteMotor motor;
  ap::AnaPencere p(_ayar);
  p._gorev_ayari = motor.ayar();
  p.show();
  const fs::path ortak = _ev.yol() / "ortak";
  fs::create_directory(ortak);
  fs::permissions(ortak, fs::perms::all);
  const std::string eski = std::getenv("LOCALAPPDATA");
  struct _Geri {
    const std::string& eski;
    ~_Geri() { ::setenv("LOCALAPPDATA", eski.c_str(), 1); }
  } geri{eski};
  ::setenv("LOCALAPPDATA", ortak.c_str(), 1);

  p.adres->setText(QStringLiteral("http://127.0.0.1:9/"));
  ASSERT_TRUE(p.yakala->isEnabled());
  const QString beklenen =
      D("yakala.hata.veri_klasoru",
        {{"neden", metin("klasor_reddi.yazilabilir", {{"klasor", ortak.string()}})}});
  EXPECT_EQ(kutu_metni_ile([&] { QTest::mouseClick(p.yakala, Qt::LeftButton); }), beklenen);
  EXPECT_EQ(p._gorev, nullptr);
  EXPECT_TRUE(p.yakala->isEnabled());
  EXPECT_FALSE(p.sonuc_karti->isVisible());
  EXPECT_NE(log().find("ERROR kestrova.arayuz.ana_pencere: capture refused: data folder "
                       "writable by others\r\n"),
            std::string::npos)
      << log();
  EXPECT_EQ(log().find(ortak.string()), std::string::npos) << "a path reached the log";

  std::exception_ptr hata;
  try {
    isci::yakalama_gorevi("http://127.0.0.1:9/", kok() / "Dava", false, std::nullopt, nullptr,
                          motor.ayar())([](std::any) {}, [] { return false; });
  } catch (...) {
    hata = std::current_exception();
  }
  ASSERT_TRUE(hata);
  EXPECT_EQ(kestrova::tur_adi(hata), "VeriKlasoruReddi");
  EXPECT_EQ(QString::fromStdString(isci::hata_metni(hata, kok() / "Dava")), beklenen);
  EXPECT_EQ(motor.yakalanan(), 0);
  EXPECT_TRUE(fs::is_empty(ortak));
}

TEST_F(Akis, UzunVakaAdiPencereyiTasirmaz) {
  const std::string uzun(300, 'u');
  kestrova::sistem::vakalar::olustur(kok(), uzun);
  ap::AnaPencere p(_ayar);
  p.resize(p.minimumSize());
  p.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
  EXPECT_LE(p.width(), 1040);
  EXPECT_LE(p.vaka_secimi->sizeHint().width(), p.width());
  const int metin_genisligi =
      p.vaka_secimi->fontMetrics().horizontalAdvance(p.vaka_secimi->itemText(0));
  EXPECT_LE(metin_genisligi, ap::AnaPencere::SECIM_GENISLIGI);
  EXPECT_LT(metin_genisligi + 80, p.width());
  // The whole name stays in the entry's tooltip.
  EXPECT_TRUE(p.vaka_secimi->itemData(0, Qt::ToolTipRole).toString().startsWith(QString::fromStdString(uzun)));
  // The name and its (shortened) folder are each cut on their own: both begin and end
  // readable, the folder named in its place.
  const QString secim = p.vaka_secimi->itemText(0);
  const QString ara = D("yakala.vaka_klasorlu", {{"ad", ""}, {"klasor", ""}});  // " (folder “”)"
  const qsizetype tirnak = ara.indexOf(QChar(0x201C));
  const QString orta = ara.left(tirnak + 1), son = ara.mid(tirnak + 1);
  const qsizetype klasor_yeri = secim.indexOf(orta);
  ASSERT_GT(klasor_yeri, 0) << secim.toStdString();
  const QString ad_kismi = secim.left(klasor_yeri);
  const QString klasor_kismi = secim.mid(klasor_yeri + orta.size());
  EXPECT_TRUE(ad_kismi.startsWith("uuuu") && ad_kismi.endsWith("uuuu")) << secim.toStdString();
  EXPECT_TRUE(ad_kismi.contains(QChar(0x2026))) << secim.toStdString();
  EXPECT_TRUE(klasor_kismi.startsWith("uu") && klasor_kismi.endsWith("u" + son)) << secim.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Cases

TEST_F(Akis, VakaOlusturmaSecerVeSoyler) {
  kestrova::sistem::vakalar::olustur(kok(), "Dava");
  kestrova::sistem::vakalar::olustur(kok(), "Başka");
  for (const std::string ek : {"", "/", "//", "/./"}) {
    SCOPED_TRACE(ek);
    _ayar["vaka_koku"] = kok().string() + ek;
    ap::AnaPencere p(_ayar);
    p.vaka_secimi->setCurrentIndex(p.vaka_secimi->count() - 1);
    bool sonuc = false;
    EXPECT_EQ(kutu_metni_ile([&] { sonuc = p.vaka_olustur(QString::fromUtf8("Dava  \t Ç")); }),
              QString());
    EXPECT_TRUE(sonuc);
    // The name as stored; from the second round on its folder is numbered, and named too.
    const std::string klasor =
        fs::path(p.vaka_secimi->currentData().toString().toStdString()).filename().string();
    EXPECT_EQ(p.vaka_secimi->currentText(),
              klasor == "Dava Ç" ? QString::fromUtf8("Dava Ç")
                                 : D("yakala.vaka_klasorlu", {{"ad", "Dava Ç"}, {"klasor", klasor}}));
    EXPECT_EQ(p.statusBar()->currentMessage(), D("vaka.olusturuldu", {{"ad", "Dava Ç"}}));
    EXPECT_TRUE(fs::is_regular_file(p.vaka_secimi->currentData().toString().toStdString() + "/vaka.json"));
    // The same name again: a numbered folder, and it is the one selected.
    p.vaka_secimi->setCurrentIndex(p.vaka_secimi->count() - 1);
    EXPECT_TRUE(p.vaka_olustur("Dava"));
    EXPECT_EQ(fs::path(p.vaka_secimi->currentData().toString().toStdString()).filename().string().find(" ("),
              4u);
  }
}

// A case made while a capture runs joins the lists, and the case list keeps showing the case
// the capture writes into; once the capture has ended, a new case is selected again.
TEST_F(Akis, YakalamaSurerkenYeniVakaSecimiDegistirmez) {
  const auto hedef = kestrova::sistem::vakalar::olustur(kok(), "Hedef");
  kestrova::sistem::vakalar::olustur(kok(), "Başka");
  ap::AnaPencere p(_ayar);
  p.show();
  p.vaka_secimi->setCurrentIndex(p.vaka_secimi->findData(ap::AnaPencere::_vaka_verisi(hedef.yol)));
  p._gorev = new isci::Gorev([](const isci::Bildir&, const isci::IptalSorgusu&) {}, &p);
  p._mesgul(true);
  for (const char* ad : {"Yeni", "Hedef"}) {
    SCOPED_TRACE(ad);
    const int once = p.vaka_secimi->count();
    EXPECT_TRUE(p.vaka_olustur(ad));
    EXPECT_EQ(p.vaka_secimi->count(), once + 1);
    EXPECT_EQ(p.vaka_secimi->currentData().toString().toStdString(), hedef.yol.string());
    EXPECT_FALSE(p.vaka_secimi->isEnabled());
  }
  p._yakalama_hatasi(std::make_exception_ptr(kestrova::sistem::yakalayici::YakalamaIptal()));
  EXPECT_EQ(p.vaka_secimi->currentData().toString().toStdString(), hedef.yol.string());
  EXPECT_TRUE(p.vaka_olustur("Sonra"));
  EXPECT_EQ(p.vaka_secimi->currentText(), "Sonra");
}

// The report row says what the settings say: included while the automatic report is on, off
// (and where to switch it on) otherwise, and it follows a change.
TEST_F(Akis, RaporSatiriAyariIzler) {
  _ayar["rapor_otomatik"] = false;
  ap::AnaPencere p(_ayar);
  EXPECT_EQ(p.rapor_durumu->text(), D("yakala.rapor_kapali"));
  EXPECT_FALSE(p.secenekler.at("rapor")->isChecked());
  EXPECT_FALSE(p.rapor_otomatik());
  _ayar["rapor_otomatik"] = true;
  p.rapor_durumunu_tazele();
  EXPECT_EQ(p.rapor_durumu->text(), D("yakala.dahil"));
  EXPECT_TRUE(p.secenekler.at("rapor")->isChecked());
  _ayar.erase("rapor_otomatik");
  p.rapor_durumunu_tazele();
  EXPECT_EQ(p.rapor_durumu->text(), D("yakala.dahil"));
}

TEST_F(Akis, VakaOlusturulamayincaUyarir) {
  ap::AnaPencere p(_ayar);
  p.show();
  bool sonuc = true;
  EXPECT_EQ(kutu_metni_ile([&] { sonuc = p.vaka_olustur("???"); }), D("vaka.ad_uygun_degil"));
  EXPECT_FALSE(sonuc);
  EXPECT_FALSE(fs::exists(kok()));
  EXPECT_EQ(log().find("ERROR"), std::string::npos);

  // A case root below a regular file.
  kestrova::test::dosya_yaz(_ev.yol() / "dosya", "");
  _ayar["vaka_koku"] = (_ev.yol() / "dosya" / "vakalar").string();
  sonuc = true;
  EXPECT_EQ(kutu_metni_ile([&] { sonuc = p.vaka_olustur("Dava"); }),
            D("vaka.olusturulamadi", {{"klasor", (_ev.yol() / "dosya" / "vakalar").string()},
                                      {"neden", metin("klasor_sebebi.klasor_degil")}}));
  EXPECT_FALSE(sonuc);
  EXPECT_EQ(say(log(), "ERROR kestrova.arayuz.ana_pencere: case folder could not be created: "), 1u);
  EXPECT_EQ(log().find("dosya"), std::string::npos);
  EXPECT_EQ(p.vaka_secimi->currentData(), QVariant());

  // A case root in a folder that other users may write into: refused, and the warning names
  // that folder and why.
  const fs::path ortak = _ev.yol() / "ortak";
  fs::create_directory(ortak);
  fs::permissions(ortak, fs::perms::all);
  _ayar["vaka_koku"] = (ortak / "vakalar").string();
  EXPECT_EQ(kutu_metni_ile([&] { sonuc = p.vaka_olustur("Dava"); }),
            D("vaka.kok_reddi",
              {{"neden", metin("klasor_reddi.yazilabilir", {{"klasor", ortak.string()}})}}));
  EXPECT_FALSE(sonuc);
  EXPECT_TRUE(fs::is_empty(ortak));
  EXPECT_NE(log().find("ERROR kestrova.arayuz.ana_pencere: case folder could not be created: "
                       "KlasorReddi\r\n"),
            std::string::npos);
  EXPECT_EQ(log().find(ortak.string()), std::string::npos) << "a path reached the log";
}

TEST_F(Akis, YeniVakaPenceresi) {
  kestrova::arayuz::VakaPenceresi d;
  EXPECT_EQ(d.windowTitle(), D("vaka.yeni_baslik"));
  EXPECT_EQ(d.minimumWidth(), 460);
  EXPECT_EQ(d.layout()->contentsMargins(), QMargins(24, 24, 24, 24));
  EXPECT_EQ(d.layout()->spacing(), 12);
  EXPECT_EQ(d.ad->placeholderText(), D("vaka.ad_ornek"));
  EXPECT_FALSE(d.olustur->isEnabled());
  EXPECT_TRUE(d.olustur->isDefault());
  d.show();
  d.ad->setText(QString::fromUtf8(" \u3000 "));
  EXPECT_FALSE(d.olustur->isEnabled());
  // Enter with nothing usable does not accept.
  QTest::keyClick(d.ad, Qt::Key_Return);
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Rejected);
  d.ad->clear();
  QTest::keyClicks(d.ad, "  Ad  Soyad ");
  EXPECT_TRUE(d.olustur->isEnabled());
  EXPECT_EQ(d.vaka_adi(), "Ad  Soyad");
  // 120 characters, counted as characters: letters, emoji (two UTF-16 units each), a mix; a
  // longer text is cut after its 120th character, never inside one.
  const QString emoji = QString::fromUtf8("\U0001F600");
  for (const QString& uzun : {QString(200, 'x'), emoji.repeated(130), (QStringLiteral("a") + emoji).repeated(70)}) {
    d.ad->setText(uzun);
    EXPECT_EQ(d.ad->text().toUcs4().size(), 120);
    EXPECT_TRUE(uzun.startsWith(d.ad->text()));
    EXPECT_FALSE(d.ad->text().back().isHighSurrogate());
  }
  d.ad->clear();
  // Typed one by one, as the keyboard puts characters into the field.
  for (int i = 0; i < 125; ++i) {
    QKeyEvent tus(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, emoji);
    QApplication::sendEvent(d.ad, &tus);
  }
  EXPECT_EQ(d.ad->text(), emoji.repeated(120));
  d.ad->clear();
  EXPECT_FALSE(d.olustur->isEnabled());

  // A name that leaves no folder name: the dialog stays open with the reason under the field
  // and the typed name kept; typing hides the reason.
  for (const char* gecersiz : {"..", "...", " . ", "???"}) {
    SCOPED_TRACE(gecersiz);
    d.ad->setText(gecersiz);
    QTest::keyClick(d.ad, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(d.ad->text(), gecersiz);
    EXPECT_FALSE(d.ad_hatasi->isHidden());
    EXPECT_EQ(d.ad_hatasi->text(), D("vaka.ad_uygun_degil"));
    EXPECT_EQ(d.ad->accessibleDescription(), D("vaka.ad_uygun_degil"));
    QTest::mouseClick(d.olustur, Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    QTest::keyClick(d.ad, Qt::Key_End);
    QTest::keyClicks(d.ad, "x");
    EXPECT_TRUE(d.ad_hatasi->isHidden());
  }
  d.ad->clear();

  // As the user opens it: the reason under the field shows whole, the dialog grown to it, in
  // both languages.
  for (const char* dil : {"en", "tr"}) {
    SCOPED_TRACE(dil);
    ceviri::yukle(dil);
    kestrova::arayuz::VakaPenceresi v;
    QRect yer, pencere;
    int gereken = 0;
    QTimer::singleShot(0, [&] {
      QTest::keyClicks(v.ad, "???");
      QTest::mouseClick(v.olustur, Qt::LeftButton);
      QCoreApplication::processEvents();
      yer = QRect(v.ad_hatasi->mapTo(&v, QPoint(0, 0)), v.ad_hatasi->size());
      pencere = v.rect();
      gereken = v.ad_hatasi->heightForWidth(v.ad_hatasi->width());
      v.reject();
    });
    v.exec();
    EXPECT_GE(yer.height(), gereken);
    EXPECT_LE(yer.bottom(), pencere.bottom() - 24);
  }
  ceviri::yukle("en");

  // Accepted through the button, rejected through Escape.
  QTest::keyClicks(d.ad, "Dava");
  QTimer::singleShot(0, [&d] { QTest::mouseClick(d.olustur, Qt::LeftButton); });
  EXPECT_EQ(d.exec(), QDialog::Accepted);
  QTimer::singleShot(0, [&d] { QTest::keyClick(&d, Qt::Key_Escape); });
  EXPECT_EQ(d.exec(), QDialog::Rejected);
}

// Opening the case root or the log folder creates it first (what the desktop then does with it
// is seen in pencere_yolu_test, which has a desktop).
TEST_F(Akis, KlasorAcmaOnceOlusturur) {
  ap::AnaPencere p(_ayar);
  ASSERT_FALSE(fs::exists(kok()));
  p._vaka_klasorunu_ac();
  EXPECT_TRUE(fs::is_directory(kok()));
  const fs::path gunluk = kestrova::yollar::gunluk_dizini();
  fs::remove_all(gunluk);
  p._gunluk_klasorunu_ac();
  EXPECT_TRUE(fs::is_directory(gunluk));
  // What is made is the user's alone, whatever the umask.
  EXPECT_EQ(fs::status(kok()).permissions(), fs::perms::owner_all);

  // Nothing is made inside a folder that other users may write into; an existing folder there
  // is handed on as it is.
  const fs::path ortak = _ev.yol() / "ortak";
  fs::create_directories(ortak / "var");
  fs::permissions(ortak, fs::perms::all);
  EXPECT_THROW(p._klasor_ac(ortak / "yeni" / "alt"), kestrova::ozel_dosya::KlasorReddi);
  EXPECT_FALSE(fs::exists(ortak / "yeni"));
  EXPECT_NO_THROW(p._klasor_ac(ortak / "var"));
}

// The text of the first message box that opens while `tetik` runs (closed at once); empty when
// none opens.
QString ilk_kutu(const std::function<void()>& tetik) {
  QString metin;
  QTimer gozcu;
  gozcu.setInterval(5);
  QObject::connect(&gozcu, &QTimer::timeout, [&] {
    auto* kutu = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (kutu == nullptr || !metin.isEmpty()) return;
    metin = kutu->text();
    kutu->done(QMessageBox::Ok);
  });
  gozcu.start();
  tetik();
  gozcu.stop();
  return metin;
}

// Two cases the case list shows, in a team case root, exchanged by another user (nobody, when
// the tests run as root) after the list was read: a capture of the chosen case is refused,
// naming its folder and why, and neither case gets a capture; once the list is read again, the
// case goes on by its name into its own folder, wherever that folder's name now is.
TEST_F(Akis, ACaseExchangedSinceItWasListedGetsNoCaptureUnderItsName) {
  ASSERT_EQ(::chmod(_ev.yol().c_str(), 0755), 0);
  fs::create_directories(kok());
  ASSERT_EQ(::chmod(kok().c_str(), 0777), 0);
  kestrova::sistem::vakalar::olustur(kok(), "Acme");
  kestrova::sistem::vakalar::olustur(kok(), "Beta");
  kestrova::test::SahteMotor motor;
  motor.motor_klasoru = damga_ani();
  ap::AnaPencere p(_ayar);
  p._gorev_ayari = motor.ayar();
  p.show();
  const int acme = p.vaka_secimi->findText("Acme");
  ASSERT_GE(acme, 0);
  p.vaka_secimi->setCurrentIndex(acme);
  const std::string a = (kok() / "Acme").string(), b = (kok() / "Beta").string();
  {
    kestrova::test::Yarisci yarisci([&](int haber) {
      if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) return;
      if (::write(haber, "h", 1) != 1) return;
    });
    ASSERT_EQ(yarisci.haberler(30), 1) << "the other user did not exchange the cases";
  }
  p.adres->setText(QStringLiteral("https://a.test/"));
  const QString kutu = ilk_kutu([&] {
    p.yakala->click();
    kestrova::test::bekle([&] { return p._gorev == nullptr; }, 30000);
  });
  EXPECT_EQ(kutu, D("yakala.hata.vaka_degisti", {{"klasor", a}}));
  EXPECT_EQ(motor.yakalanan(), 0);
  for (const char* ad : {"Acme", "Beta"}) {
    std::vector<std::string> icerik;
    for (const auto& e : fs::directory_iterator(kok() / ad)) icerik.push_back(e.path().filename());
    EXPECT_EQ(icerik, std::vector<std::string>{"vaka.json"}) << ad;
  }
  EXPECT_NE(log().find("ERROR kestrova.arayuz.ana_pencere: capture failed: KlasorTasindi"),
            std::string::npos)
      << log();

  // Read again, the list shows Acme in the folder now named Beta: the capture goes there.
  p.vakalari_tazele();
  p.vaka_secimi->setCurrentIndex(p.vaka_secimi->findText("Acme", Qt::MatchStartsWith));
  ASSERT_EQ(p.vaka_secimi->currentData().toString().toStdString(), b);
  EXPECT_EQ(ilk_kutu([&] {
              p.yakala->click();
              kestrova::test::bekle([&] { return p._gorev == nullptr; }, 30000);
            }),
            QString());
  EXPECT_EQ(motor.yakalanan(), 1);
  ASSERT_TRUE(p.sonuc_klasoru);
  EXPECT_EQ(p.sonuc_klasoru->parent_path(), fs::path(b));
  EXPECT_NE(kestrova::test::dosya_oku(fs::path(b) / "vaka.json").find("\"Acme\""),
            std::string::npos);
}

// A case root the user cannot write into (a read-only disk as root, who may write anywhere
// else; a folder without the write right otherwise): the Cases page says, before anything is
// tried, that no case can be made there and why, naming the folder; so does the settings
// window under the root it shows; and New case names the folder and the reason.
TEST_F(Akis, ACaseRootTheUserCannotWriteIntoIsNamedWithItsReason) {
  fs::create_directories(kok());
  std::string neden_anahtari = "klasor_sebebi.izin";
  bool baglandi = false;
  if (::geteuid() == 0) {
    const auto m = kestrova::test::calistir(
        {"mount", "-t", "tmpfs", "-o", "ro,size=64k,mode=0700", "tmpfs", kok().string()});
    if (m.cikis_kodu != 0) GTEST_SKIP() << "no read-only tmpfs could be mounted here: " << m.hata;
    baglandi = true;
    neden_anahtari = "klasor_sebebi.salt_okunur";
  } else {
    ASSERT_EQ(::chmod(kok().c_str(), 0555), 0);
  }
  struct _Coz {
    bool baglandi;
    fs::path kok;
    ~_Coz() {
      if (baglandi) kestrova::test::calistir({"umount", kok.string()});
      ::chmod(kok.c_str(), 0700);
    }
  } coz{baglandi, kok()};
  const QString not_metni =
      D("vakalar.yazilamaz", {{"klasor", kok().string()}, {"neden", metin(neden_anahtari)}});

  ap::AnaPencere p(_ayar);
  p.show();
  EXPECT_FALSE(p.vaka_hatasi->isHidden());
  EXPECT_EQ(p.vaka_hatasi->text(), not_metni);
  bool sonuc = true;
  EXPECT_EQ(kutu_metni_ile([&] { sonuc = p.vaka_olustur("Dava"); }),
            D("vaka.olusturulamadi", {{"klasor", kok().string()}, {"neden", metin(neden_anahtari)}}));
  EXPECT_FALSE(sonuc);
  EXPECT_EQ(say(log(), "ERROR kestrova.arayuz.ana_pencere: case folder could not be created: "), 1u);
  EXPECT_EQ(log().find(kok().string()), std::string::npos) << "a path reached the log";

  kestrova::arayuz::AyarlarPenceresi ayarlar(_ayar);
  EXPECT_FALSE(ayarlar.kok_notu->isHidden());
  EXPECT_EQ(ayarlar.kok_notu->text(), not_metni);
  // A root the user may write into, picked: the note goes.
  const fs::path yazilir = _ev.yol() / "yazilir";
  fs::create_directories(yazilir);
  ayarlar._klasor_secici = [&](const QString&, const QString&) {
    return QString::fromStdString(yazilir.string());
  };
  ayarlar._kok_sec();
  EXPECT_TRUE(ayarlar.kok_notu->isHidden());
  // And a writable root shows no note on the Cases page either.
  _ayar["vaka_koku"] = yazilir.string();
  p.vakalari_tazele();
  EXPECT_TRUE(p.vaka_hatasi->isHidden());
}

}  // namespace

KESTROVA_QT_TEST_ANA()
