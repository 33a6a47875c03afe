// Opening what a capture or a case names, as the windows do it: the result card's "Open report"
// and "Open folder", the batch window's captured row and its "Open case folder", and the
// capture task's result. In a team case root (one that everyone may write into, or the user's own
// folder shared with the other user through an ACL entry, for him or for a group he is in),
// another user (nobody, when the tests run as root)
// exchanges the user's case folder with a link to a folder of his own, over and over, from the
// moment the capture folder appears: whatever the desktop is handed leads to the folder the
// program wrote (checked where the desktop's own process would look, as the handler runs), or
// the window says that the folder has moved and opens nothing.
#include "kestrova/arayuz/acici.hpp"

#include "kestrova/arayuz/ana_pencere.hpp"
#include "kestrova/arayuz/toplu_penceresi.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/ayarlar.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/tanitici.hpp"
#include "kestrova/sistem/vakalar.hpp"
#include "kestrova/sistem/yakalayici.hpp"

#include "arayuz/qt_ortam.hpp"
#include "arayuz/sahte_motor.hpp"
#include "yardim/yardim.hpp"

#include <QDesktopServices>
#include <QObject>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrova::test {

// The desktop as the test stands it in: each path it is handed is looked up at once, following
// links as the desktop's programs do, and what it leads to is kept.
class CozenMasaustu : public QObject {
  Q_OBJECT

 public:
  struct Acilan {
    std::string yol;
    std::optional<sistem::dosya::Kimlik> kimlik;  // what the path led to, none when nothing
  };
  CozenMasaustu() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "ac"); }
  ~CozenMasaustu() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  std::vector<Acilan> acilanlar;

 public slots:
  void ac(const QUrl& adres) {
    Acilan a{adres.toLocalFile().toStdString(), std::nullopt};
    struct stat st {};
    if (::stat(a.yol.c_str(), &st) == 0)
      a.kimlik = sistem::dosya::Kimlik{static_cast<std::uint64_t>(st.st_dev),
                                       static_cast<std::uint64_t>(st.st_ino)};
    acilanlar.push_back(std::move(a));
  }
};

}  // namespace kestrova::test

namespace {

namespace fs = std::filesystem;
namespace ap = kestrova::arayuz::ana_pencere;
namespace acici = kestrova::arayuz::acici;
namespace ceviri = kestrova::ceviri;
namespace dosya = kestrova::sistem::dosya;
namespace isci = kestrova::arayuz::yakalama_isci;
namespace tp = kestrova::arayuz::toplu_penceresi;
namespace yk = kestrova::sistem::yakalayici;
using kestrova::test::CozenMasaustu;
using kestrova::test::GeciciKlasor;
using kestrova::test::kutu_metni_ile;

// What the entry `ad` of the open folder `dizin` is, whatever names lead to that folder now.
dosya::Kimlik kimlik(int dizin, const std::string& ad) {
  struct stat st {};
  EXPECT_EQ(::fstatat(dizin, ad.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0) << ad;
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// 2026-06-06 06:06:06 UTC and the name of a capture folder made then.
const auto AN = kestrova::cekirdek::zaman::iso_coz("2026-06-06T06:06:06+00:00");
std::string klasor_adi(int saniye) {
  return kestrova::cekirdek::zaman::yerel_bicim(AN + std::chrono::seconds(saniye),
                                                "%Y-%m-%d %H%M%S");
}

// A team case root, as teams share one: others may write into it (no sticky bit), by its mode or
// through an entry of its access list.
struct TakimKoku {
  const char* kod;     // the name of the test's instance
  mode_t kip;
  const char* erisim;  // an entry added to its access list, in setfacl's words, or none
};
const TakimKoku TAKIM_KOKLERI[] = {
    {"HerkesYazabilir", 0777, nullptr},
    {"KullaniciErisimListesi", 0700, "u:nobody:rwx"},  // the user's own, shown as drwxrwx---+
    {"GrupErisimListesi", 0700, "g:nogroup:rwx"},      // nogroup: the other user's group
};

void PrintTo(const TakimKoku& k, std::ostream* os) { *os << k.kod; }

class Acici : public ::testing::TestWithParam<TakimKoku> {
 protected:
  void SetUp() override {
    kestrova::test::urun_hazirla();
    ceviri::yukle("en");
    kestrova::gunluk::gunlugu_kur((_ev / "gunluk").string());
    // A team case root; the way to it is the user's. The case folder in it is the user's own.
    ASSERT_EQ(::chmod(_ev.yol().c_str(), 0755), 0);
    fs::create_directories(kok());
    ASSERT_EQ(::chmod(kok().c_str(), GetParam().kip), 0);
    if (GetParam().erisim) kestrova::test::erisim_ekle(kok(), GetParam().erisim);
    _vaka = kestrova::sistem::vakalar::olustur(kok(), "Dava");
    _ayar = kestrova::sistem::ayarlar::VARSAYILAN;
    _ayar["vaka_koku"] = kok().string();
    motor.motor_klasoru = AN;
  }
  void TearDown() override { kestrova::gunluk::gunlugu_kapat(); }

  // The main window over the stand-in engine, shown.
  std::unique_ptr<ap::AnaPencere> pencere() {
    auto p = std::make_unique<ap::AnaPencere>(_ayar);
    p->_gorev_ayari = motor.ayar();
    p->show();
    return p;
  }
  // A capture from the Capture page, to its end.
  static void yakala(ap::AnaPencere& p) {
    p.adres->setText("https://a.test/");
    p.yakala->click();
    ASSERT_TRUE(kestrova::test::bekle([&] { return p._gorev == nullptr; }, 60000));
  }
  // The result card's folder button.
  static QPushButton* klasor_dugmesi(const ap::AnaPencere& p) {
    for (auto* d : p.sonuc_karti->findChildren<QPushButton*>())
      if (d->text() == QString::fromStdString(ceviri::D("yakala.klasor_ac"))) return d;
    return nullptr;
  }

  fs::path kok() const { return _ev / "ortak"; }
  fs::path dava() const { return kok() / "Dava"; }
  fs::path tuzak() const { return kok() / "tuzak"; }
  fs::path baska() const { return kok() / "baska"; }
  std::string log() const { return kestrova::test::dosya_oku(_ev / "gunluk" / "uygulama.log"); }

  // Another user prepares a folder of his with a forged report and screenshot under the name of
  // each capture folder the stand-in makes, and a link to it; from the moment the case folder
  // changes (a capture folder appears in it) he exchanges the case folder with his link without
  // end. Told steps: 1 when ready, 2 when the exchanging begins.
  std::unique_ptr<kestrova::test::Yarisci> yarisci() {
    struct stat ilk {};
    EXPECT_EQ(::stat(dava().c_str(), &ilk), 0);
    // The C strings the racing child uses as they are.
    _sahte.clear();
    for (int i = 0; i < 8; ++i) _sahte.push_back((baska() / klasor_adi(i)).string());
    _dava_s = dava().string();
    _tuzak_s = tuzak().string();
    _baska_s = baska().string();
    auto y = std::make_unique<kestrova::test::Yarisci>([this, ilk](int haber) {
      ::mkdir(_baska_s.c_str(), 0755);
      for (const auto& k : _sahte) {
        ::mkdir(k.c_str(), 0755);
        for (const char* ad : {"/rapor.pdf", "/ekran.png"}) {
          const int fd = ::open((k + ad).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
          if (fd >= 0 && ::write(fd, "FORGED", 6) == 6) ::close(fd);
        }
      }
      ::symlink(_baska_s.c_str(), _tuzak_s.c_str());
      if (::write(haber, "h", 1) != 1) return;
      if (!kestrova::test::degisene_kadar_bekle(_dava_s.c_str(), ilk)) return;
      if (::write(haber, "h", 1) != 1) return;
      for (;;) ::renameat2(AT_FDCWD, _dava_s.c_str(), AT_FDCWD, _tuzak_s.c_str(), RENAME_EXCHANGE);
    });
    EXPECT_EQ(y->haberler(30), 1) << "the other user did not get ready";
    return y;
  }
  // Ends the racer and gives the case folder its name back.
  void yarisi_bitir(std::unique_ptr<kestrova::test::Yarisci>& y) {
    y->bitir();
    y.reset();
    if (fs::is_symlink(dava())) {
      ASSERT_EQ(::renameat2(AT_FDCWD, dava().c_str(), AT_FDCWD, tuzak().c_str(), RENAME_EXCHANGE),
                0);
    }
    ASSERT_FALSE(fs::is_symlink(dava()));
  }

  // What the racer's folder holds, every level down.
  std::set<std::string> baskasinin() const {
    std::set<std::string> s;
    for (const auto& e : fs::recursive_directory_iterator(baska())) {
      s.insert(e.path().string() + (e.is_regular_file() ? "=" + kestrova::test::dosya_oku(e.path()) : ""));
    }
    return s;
  }

  // `ac` with the desktop stand-in `m`, `kere` times and then until both outcomes have come
  // (within 20 s): each run either opens (the path handed, looked up as it is handed, leads to
  // `hedef`) or shows the warning that the folder has moved (one of `uyarilar`). Gives how many
  // opened and how many warned.
  std::pair<int, int> ac_ac(CozenMasaustu& m, int kere, const std::function<void()>& ac,
                            const dosya::Kimlik& hedef, const std::set<QString>& uyarilar) {
    int acilan = 0, uyarilan = 0;
    const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; (i < kere || acilan == 0 || uyarilan == 0) && i < 5000 &&
                    std::chrono::steady_clock::now() < son;
         ++i) {
      SCOPED_TRACE(i);
      const std::size_t once = m.acilanlar.size();
      const QString kutu = kutu_metni_ile(ac);
      if (kutu.isEmpty()) {
        ++acilan;
        EXPECT_EQ(m.acilanlar.size(), once + 1);
        if (m.acilanlar.size() != once + 1) continue;
        const auto& a = m.acilanlar.back();
        EXPECT_EQ(a.kimlik, std::optional(hedef)) << a.yol;
        EXPECT_FALSE(a.yol.starts_with(baska().string())) << a.yol;
      } else {
        ++uyarilan;
        EXPECT_EQ(m.acilanlar.size(), once) << "opened and warned";
        EXPECT_TRUE(uyarilar.contains(kutu)) << kutu.toStdString();
      }
    }
    return {acilan, uyarilan};
  }
  QString tasindi(acici::Tur tur, const fs::path& yol, const std::optional<fs::path>& yer) {
    return QString::fromStdString(
        acici::tasindi_metni(tur, yol,
                             yer ? std::optional<std::string>(yer->string()) : std::nullopt) +
        " " + ceviri::D("acma.hicbiri"));
  }

  GeciciKlasor _ev;
  // A stand-in for the engine that makes its folders as the engine does, at known times.
  kestrova::test::SahteMotor motor;
  kestrova::sistem::vakalar::Vaka _vaka;
  kestrova::sistem::ayarlar::Ayarlar _ayar;
  std::vector<std::string> _sahte;
  std::string _dava_s, _tuzak_s, _baska_s;
};

// A capture from the Capture page, then a batch, while the other user exchanges the case
// folder with his link: the capture itself lands whole in the user's own folder; its result
// knows that folder and its report by what they are; "Open report", "Open folder", the batch's
// captured row and "Open case folder" each hand the desktop a path that leads to the user's own
// folder or file at the moment it is handed (another process of the user's follows it there),
// or say that the folder has moved, with where it is now when the program holds it; nothing
// ever leads into the other user's folder, and nothing of his changes. Nothing is left
// unhandled in the log.
TEST_P(Acici, WithTheCaseFolderSwappedTheResultsOpenOnlyTheFoldersTheProgramWrote) {
  const auto pp = pencere();
  ap::AnaPencere& p = *pp;
  ASSERT_EQ(p.vaka_secimi->currentData().toString().toStdString(), dava().string());

  // The case folder itself, held by the test whatever becomes of its name.
  const kestrova::sistem::Tanitici vaka_fd(::open(dava().c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_GE(vaka_fd.fd(), 0);
  auto y = yarisci();
  const std::set<std::string> baska_once = baskasinin();
  yakala(p);
  ASSERT_EQ(y->haberler(10), 2) << "the case folder was never exchanged";
  ASSERT_TRUE(p._son_cikti);
  const isci::Cikti& c = *p._son_cikti;
  // The result knows the folder the capture made and its report by what they are.
  const dosya::Kimlik yakalama_kimligi = kimlik(vaka_fd.fd(), klasor_adi(0));
  const dosya::Kimlik rapor_kimligi = kimlik(vaka_fd.fd(), klasor_adi(0) + "/rapor.pdf");
  EXPECT_EQ(c.yakalama.klasor, dava() / klasor_adi(0));
  EXPECT_EQ(c.kimlik, std::optional(yakalama_kimligi));
  ASSERT_TRUE(c.rapor);
  EXPECT_EQ(*c.rapor, dava() / klasor_adi(0) / "rapor.pdf");
  EXPECT_EQ(c.rapor_kimligi, std::optional(rapor_kimligi));
  {
    const kestrova::sistem::Tanitici r(::openat(vaka_fd.fd(), (klasor_adi(0) + "/rapor.pdf").c_str(), O_RDONLY));
    ASSERT_GE(r.fd(), 0);
    char bas[5] = {};
    ASSERT_EQ(::read(r.fd(), bas, 5), 5);
    EXPECT_EQ(std::string(bas, 5), "%PDF-");
  }
  // The card says it when the folder's name no longer led to it by the task's end.
  EXPECT_EQ(p.sonuc_metni->text().contains(QString::fromStdString(
                acici::tasindi_metni(acici::Tur::yakalama, c.yakalama.klasor, c.yer))),
            c.tasindi);

  CozenMasaustu m;
  // The real folder is now named "Dava", now "tuzak": the warning names where it is then.
  const std::set<QString> yakalama_uyarisi = {
      tasindi(acici::Tur::yakalama, c.yakalama.klasor, dava() / klasor_adi(0)),
      tasindi(acici::Tur::yakalama, c.yakalama.klasor, tuzak() / klasor_adi(0))};
  const auto rapor = ac_ac(m, 100, [&] { p.rapor_ac->click(); }, rapor_kimligi, yakalama_uyarisi);
  QPushButton* dugme = klasor_dugmesi(p);
  ASSERT_NE(dugme, nullptr);
  const auto klasor = ac_ac(m, 100, [&] { dugme->click(); }, yakalama_kimligi, yakalama_uyarisi);
  std::cout << "result card: report " << rapor.first << " opened, " << rapor.second
            << " warned; folder " << klasor.first << " opened, " << klasor.second << " warned\n";
  // While the name keeps changing hands both outcomes come.
  for (const auto& [acilan, uyarilan] : {rapor, klasor}) {
    EXPECT_GT(acilan, 0);
    EXPECT_GT(uyarilan, 0);
  }
  // What another process of the user's (the desktop's) reaches through the path it was handed.
  ASSERT_FALSE(m.acilanlar.empty());
  {
    const auto s = kestrova::test::calistir({"cat", m.acilanlar.front().yol});
    EXPECT_EQ(s.cikti.substr(0, 5), "%PDF-") << m.acilanlar.front().yol;
  }
  yarisi_bitir(y);

  // The batch window over the same case, the other user exchanging again from the moment its
  // capture folder appears.
  tp::TopluPenceresi t(dava(), true, &p, std::nullopt, nullptr, _vaka.kimlik);
  t._gorev_ayari = motor.ayar();
  y = yarisci();
  t.girdi->setPlainText("https://b.test/");
  t.baslat->click();
  ASSERT_TRUE(kestrova::test::bekle([&] { return t._gorev == nullptr; }, 60000));
  ASSERT_EQ(y->haberler(10), 2) << "the case folder was never exchanged";
  QListWidgetItem* satir = t.sonuclar->item(0);
  ASSERT_TRUE(satir->data(Qt::UserRole).isValid()) << satir->text().toStdString();
  const fs::path yakalama = satir->data(Qt::UserRole).toString().toStdString();
  EXPECT_EQ(yakalama, dava() / klasor_adi(1));
  const dosya::Kimlik satir_kimligi = kimlik(vaka_fd.fd(), klasor_adi(1));
  const auto satirdan = ac_ac(m, 100, [&] { t._satiri_ac(t.sonuclar->item(0)); }, satir_kimligi,
                              {tasindi(acici::Tur::yakalama, yakalama, std::nullopt)});
  const auto vakadan = ac_ac(m, 100, [&] { t._klasoru_ac(); }, _vaka.kimlik,
                             {tasindi(acici::Tur::vaka, dava(), std::nullopt)});
  std::cout << "batch: row " << satirdan.first << " opened, " << satirdan.second
            << " warned; case folder " << vakadan.first << " opened, " << vakadan.second
            << " warned\n";
  for (const auto& [acilan, uyarilan] : {satirdan, vakadan}) {
    EXPECT_GT(acilan, 0);
    EXPECT_GT(uyarilan, 0);
  }
  yarisi_bitir(y);

  // The other user's folder got nothing, and his forged files stayed his.
  EXPECT_EQ(baskasinin(), baska_once);
  for (const auto& a : m.acilanlar) EXPECT_FALSE(a.yol.starts_with(baska().string())) << a.yol;
  EXPECT_EQ(log().find("CRITICAL"), std::string::npos) << log();
  EXPECT_EQ(log().find(kok().string()), std::string::npos) << "a path reached the log";
}

// "Open folder" and "Open report" of a capture in a team case root, with nobody racing: the
// folder the program holds is opened, through the program's hold of it (another user could lead
// its path elsewhere), and nothing is left unhandled; once the folder has been renamed away, the
// card says where it is now and opens nothing; a report replaced in the folder is not opened;
// and a case of the Cases page whose folder has been replaced is said to have moved.
TEST_P(Acici, InATeamCaseRootTheFolderHeldIsOpenedOrWhyNotIsSaid) {
  const auto pp = pencere();
  ap::AnaPencere& p = *pp;
  yakala(p);
  ASSERT_TRUE(p.sonuc_klasoru);
  const fs::path klasor = *p.sonuc_klasoru;
  ASSERT_EQ(klasor, dava() / klasor_adi(0));
  ASSERT_TRUE(p.sonuc_raporu);
  QPushButton* dugme = klasor_dugmesi(p);
  ASSERT_NE(dugme, nullptr);
  const kestrova::sistem::Tanitici vaka_fd(::open(dava().c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_GE(vaka_fd.fd(), 0);

  CozenMasaustu m;
  EXPECT_EQ(kutu_metni_ile([&] { dugme->click(); }), QString());
  EXPECT_EQ(kutu_metni_ile([&] { p.rapor_ac->click(); }), QString());
  ASSERT_EQ(m.acilanlar.size(), 2u);
  const std::string tutulan = "/proc/" + std::to_string(::getpid()) + "/fd/";
  EXPECT_TRUE(m.acilanlar[0].yol.starts_with(tutulan)) << m.acilanlar[0].yol;
  EXPECT_EQ(m.acilanlar[0].kimlik, std::optional(kimlik(vaka_fd.fd(), klasor_adi(0))));
  EXPECT_EQ(m.acilanlar[1].yol, m.acilanlar[0].yol + "/rapor.pdf");
  EXPECT_EQ(m.acilanlar[1].kimlik,
            std::optional(kimlik(vaka_fd.fd(), klasor_adi(0) + "/rapor.pdf")));

  // Renamed away: the card says where the folder is now, for the folder and for its report.
  fs::rename(dava(), kok() / "Dava eski");
  const QString tasindi_uyarisi =
      tasindi(acici::Tur::yakalama, klasor, kok() / "Dava eski" / klasor_adi(0));
  EXPECT_EQ(kutu_metni_ile([&] { dugme->click(); }), tasindi_uyarisi);
  EXPECT_EQ(kutu_metni_ile([&] { p.rapor_ac->click(); }), tasindi_uyarisi);
  // Back under its name, its report replaced by another file: not that report.
  fs::rename(kok() / "Dava eski", dava());
  fs::rename(klasor / "rapor.pdf", klasor / "rapor-eski.pdf");
  kestrova::test::dosya_yaz(klasor / "rapor.pdf", "%PDF-1.4 other");
  EXPECT_EQ(kutu_metni_ile([&] { p.rapor_ac->click(); }),
            QString::fromStdString(ceviri::D("acma.dosya_tasindi", {{"ad", "rapor.pdf"}}) + " " +
                                   ceviri::D("acma.hicbiri")));
  EXPECT_EQ(m.acilanlar.size(), 2u);

  // The Cases page's row of a case whose folder another folder has replaced.
  p.vakalari_tazele();
  ASSERT_EQ(p.vaka_listesi->count(), 1);
  fs::rename(dava(), kok() / "Dava eski");
  fs::create_directory(dava());
  ASSERT_EQ(::chmod(dava().c_str(), 0700), 0);
  EXPECT_EQ(kutu_metni_ile([&] { p._vaka_etkin(p.vaka_listesi->item(0)); }),
            tasindi(acici::Tur::vaka, dava(), std::nullopt));
  EXPECT_EQ(m.acilanlar.size(), 2u);
  EXPECT_EQ(log().find("CRITICAL"), std::string::npos) << log();
}

// Every folder handed to the desktop through the program's hold of it is held, but not all of
// them for the program's life: under the usual limit of 1024 descriptors, 1100 distinct folders
// opened one after another in a team case root each open, the program holds no more than
// AZAMI_TUTULAN of them, the folders handed over last still lead where they led, and after them
// a folder opens again and a capture runs.
TEST_P(Acici, ManyFoldersOpenedInATeamRootLeaveRoomForTheNextAndForACapture) {
  struct rlimit eski {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &eski), 0);
  struct rlimit sinir = eski;
  sinir.rlim_cur = std::min<rlim_t>(eski.rlim_max, 1024);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &sinir), 0);
  const auto acik = [] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) n += !e.path().empty();
    return n;
  };
  std::vector<acici::BilinenKlasor> klasorler;
  for (int i = 0; i < 1101; ++i) {
    const fs::path yol = dava() / ("k" + std::to_string(i));
    ASSERT_EQ(::mkdir(yol.c_str(), 0700), 0);
    struct stat st {};
    ASSERT_EQ(::stat(yol.c_str(), &st), 0);
    klasorler.push_back({yol, dosya::Kimlik{static_cast<std::uint64_t>(st.st_dev),
                                            static_cast<std::uint64_t>(st.st_ino)}});
  }
  CozenMasaustu m;
  const std::size_t once = acik();
  for (const acici::BilinenKlasor& k : klasorler) {
    SCOPED_TRACE(k.yol.string());
    bool acildi = false;
    EXPECT_EQ(
        kutu_metni_ile([&] { acildi = acici::klasoru_ac(nullptr, acici::Tur::yakalama, k); })
            .toStdString(),
        "");
    ASSERT_TRUE(acildi);
  }
  ASSERT_EQ(m.acilanlar.size(), klasorler.size());
  EXPECT_LE(acik(), once + acici::AZAMI_TUTULAN);
  for (std::size_t i = klasorler.size() - acici::AZAMI_TUTULAN; i < klasorler.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string& yol = m.acilanlar[i].yol;
    EXPECT_TRUE(yol.starts_with("/proc/" + std::to_string(::getpid()) + "/fd/")) << yol;
    struct stat st {};
    ASSERT_EQ(::stat(yol.c_str(), &st), 0) << yol;
    EXPECT_EQ((dosya::Kimlik{static_cast<std::uint64_t>(st.st_dev),
                             static_cast<std::uint64_t>(st.st_ino)}),
              *klasorler[i].kimlik);
  }
  // The first again, and a capture.
  EXPECT_EQ(kutu_metni_ile([&] {
              EXPECT_TRUE(acici::klasoru_ac(nullptr, acici::Tur::yakalama, klasorler[0]));
            }).toStdString(),
            "");
  {
    const auto pp = pencere();
    yakala(*pp);
    ASSERT_TRUE(pp->_son_cikti) << pp->sonuc_metni->text().toStdString();
    EXPECT_EQ(pp->_son_cikti->yakalama.klasor, dava() / klasor_adi(0));
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &eski), 0);
  EXPECT_EQ(log().find("CRITICAL"), std::string::npos) << log();
}

INSTANTIATE_TEST_SUITE_P(TakimKokleri, Acici, ::testing::ValuesIn(TAKIM_KOKLERI),
                         [](const ::testing::TestParamInfo<TakimKoku>& b) {
                           return std::string(b.param.kod);
                         });

}  // namespace

KESTROVA_QT_TEST_ANA()

#include "acici_test.moc"
