// The single-instance lock and the show pipe, with second copies as real child processes:
// this test program started again with KESTROVA_TEK_ORNEK_COCUK set plays the second copy.
#include "kestrova/main.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/ozel_dosya.hpp"
#include "kestrova/sistem/sinyaller.hpp"
#include "kestrova/yollar.hpp"
#include "yardim/yardim.hpp"

#include "arayuz/qt_ortam.hpp"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {
// Set in the environment of a child that plays the second copy: its mode.
constexpr const char* COCUK = "KESTROVA_TEK_ORNEK_COCUK";
}  // namespace

namespace kestrova::main {

// Stands in for the main window: counts the show requests and the close requests.
class SahtePencere : public QObject {
  Q_OBJECT
 public:
  int gosterildi = 0;
  int kapatildi = 0;
  QThread* kapatan = nullptr;
 public slots:
  void pencereyi_goster() { ++gosterildi; }
  bool close() {
    ++kapatildi;
    kapatan = QThread::currentThread();
    return true;
  }
};

namespace {

namespace fs = std::filesystem;
using test::bekle;
using test::GeciciKlasor;


void olaylari_isle(int ms) {
  bekle([] { return false; }, ms);
}

// A second copy of the program: this executable in one of its child modes.
std::unique_ptr<QProcess> cocuk_baslat(const char* kip) {
  auto p = std::make_unique<QProcess>();
  QProcessEnvironment ortam = QProcessEnvironment::systemEnvironment();
  ortam.insert(COCUK, kip);
  p->setProcessEnvironment(ortam);
  p->setProgram(QCoreApplication::applicationFilePath());
  p->start();
  EXPECT_TRUE(p->waitForStarted(5000));
  return p;
}

// Lets a "kilit" child answer, and gives its first line.
std::string ilk_satir(QProcess& p) {
  EXPECT_TRUE(bekle([&] { return p.canReadLine() || p.state() == QProcess::NotRunning; }));
  return p.readLine().trimmed().toStdString();
}

int bitmesini_bekle(QProcess& p) {
  EXPECT_TRUE(bekle([&] { return p.state() == QProcess::NotRunning; }, 10000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  return p.exitCode();
}

// A second copy, in a process of its own, finds the lock taken and ends.
void ikinci_kopya_kilidi_alamaz() {
  auto ikinci = cocuk_baslat("kilit");
  EXPECT_EQ(ilk_satir(*ikinci), "yok");
  ikinci->closeWriteChannel();
  EXPECT_EQ(bitmesini_bekle(*ikinci), 0);
}

// Every test gets its own runtime folder (0700, as the session gives it) and a clean
// application object.
class TekOrnek : public ::testing::Test {
 protected:
  void SetUp() override {
    calisma_ = klasor_ / "calisma";
    fs::create_directories(calisma_);
    fs::permissions(calisma_, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", calisma_.c_str(), 1);
  }
  void TearDown() override {
    if (QLocalServer* s = goster_sunucusu(qApp)) delete s;
    ana_pencere_ata(qApp, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ::setenv("XDG_RUNTIME_DIR", eski_calisma_.c_str(), 1);
  }
  std::string gunluk_oku() { return test::dosya_oku(klasor_ / "gunluk" / "uygulama.log"); }

  GeciciKlasor klasor_;
  fs::path calisma_;
  std::string eski_calisma_ = std::getenv("XDG_RUNTIME_DIR");
};

TEST_F(TekOrnek, NamesFollowTheLoginAndTheRuntimeFolder) {
  const auto id = test::calistir({"id", "-un"});
  ASSERT_EQ(id.cikis_kodu, 0);
  const std::string giris = QByteArray::fromStdString(id.cikti).trimmed().toStdString();
  EXPECT_EQ(_kullanici_adi(), giris);
  EXPECT_EQ(_soket_adi(), "Tessavane-goster-" + giris);
  EXPECT_EQ(_soket_yolu(), calisma_.string() + "/Tessavane-goster-" + giris);
  EXPECT_EQ(_kilit_yolu(), calisma_.string() + "/Tessavane-tek-ornek");

  // Without a runtime folder (unset, empty or relative) both live in the data folder.
  const std::string veri = yollar::veri_dizini();
  fs::create_directories(veri);
  for (const char* deger : {static_cast<const char*>(nullptr), "", "goreli/klasor"}) {
    if (deger) {
      ::setenv("XDG_RUNTIME_DIR", deger, 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    EXPECT_EQ(_kilit_yolu(), veri + "/Tessavane-tek-ornek") << (deger ? deger : "unset");
    EXPECT_EQ(_soket_yolu(), veri + "/Tessavane-goster-" + giris);
  }
}

// The session bus address set at start: none while the environment names a bus or the user
// session's socket stands in the runtime folder; else the path of that socket (in the data
// folder without an absolute runtime folder), written as a D-Bus address value, which nothing
// serves, so that no connection starts a bus of its own.
TEST_F(TekOrnek, NoConnectionStartsASessionBusOfItsOwn) {
  const fs::path veri = klasor_ / "veri ü";
  const fs::path bos = klasor_ / "bos";
  fs::create_directories(bos);
  const fs::path dosyali = klasor_ / "dosyali";
  fs::create_directories(dosyali);
  test::dosya_yaz(dosyali / "bus", "");
  // The session's socket, bound for real.
  const int soket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(soket, 0);
  sockaddr_un yer{};
  yer.sun_family = AF_UNIX;
  const std::string yol = (calisma_ / "bus").string();
  ASSERT_LT(yol.size(), sizeof yer.sun_path);
  std::memcpy(yer.sun_path, yol.c_str(), yol.size() + 1);
  ASSERT_EQ(::bind(soket, reinterpret_cast<sockaddr*>(&yer), sizeof yer), 0) << std::strerror(errno);
  struct Durum {
    const char* adres;
    std::string calisma;
    bool calisma_yok;
    std::optional<std::string> beklenen;
  };
  const std::string veri_adresi = "unix:path=" + klasor_.yol().string() + "/veri%20%c3%bc/bus";
  const std::vector<Durum> durumlar = {
      {"unix:path=/run/user/1000/bus", bos.string(), false, std::nullopt},
      {"unix:path=/run/user/1000/bus", "", true, std::nullopt},
      {nullptr, calisma_.string(), false, std::nullopt},
      {"", calisma_.string(), false, std::nullopt},
      {nullptr, bos.string(), false, "unix:path=" + bos.string() + "/bus"},
      // A file that is no socket serves no bus either.
      {"", dosyali.string(), false, "unix:path=" + dosyali.string() + "/bus"},
      {nullptr, "", true, veri_adresi},
      {nullptr, "", false, veri_adresi},
      {nullptr, "goreli/klasor", false, veri_adresi},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(std::string(d.adres ? d.adres : "(unset)") + " in " + d.calisma);
    EXPECT_EQ(_oturum_veri_yolu(d.adres, d.calisma_yok ? nullptr : d.calisma.c_str(), veri.string()),
              d.beklenen);
  }
  ::close(soket);
}

TEST_F(TekOrnek, MessageIsExactlyTheSixBytes) {
  EXPECT_TRUE(mesaj_coz(QByteArray("goster")));
  for (const QByteArray& veri :
       {QByteArray(), QByteArray("goster\n"), QByteArray("goster\r\n"), QByteArray("GOSTER"),
        QByteArray("Goster"), QByteArray("gost"), QByteArray("er"), QByteArray("gostergoster"),
        QByteArray(" goster"), QByteArray("goster\0", 7)}) {
    EXPECT_FALSE(mesaj_coz(veri)) << veri.toStdString();
  }
}

TEST_F(TekOrnek, LockRefusesASecondProcessAndIsReleasedAtItsExit) {
  {
    auto kilit = _tek_ornek_kilidi();
    ASSERT_TRUE(kilit.has_value());
    EXPECT_TRUE(kilit->tutuluyor());
    ikinci_kopya_kilidi_alamaz();
  }
  // The other way round: a child holds it, this process is refused until the child ends.
  auto birinci = cocuk_baslat("kilit");
  ASSERT_EQ(ilk_satir(*birinci), "kilitli");
  EXPECT_FALSE(_tek_ornek_kilidi().has_value());
  EXPECT_FALSE(_tek_ornek_kilidi().has_value());
  birinci->closeWriteChannel();
  EXPECT_EQ(bitmesini_bekle(*birinci), 0);
  auto kilit = _tek_ornek_kilidi();
  ASSERT_TRUE(kilit.has_value());
  EXPECT_TRUE(kilit->tutuluyor());
}

TEST_F(TekOrnek, ProgramsStartedByTheHolderDoNotInheritTheLock) {
  auto kilit = _tek_ornek_kilidi();
  ASSERT_TRUE(kilit.has_value() && kilit->tutuluyor());
  // A long-lived child (like the capture browser) started while the lock is held.
  QProcess uyuyan;
  uyuyan.start("/bin/sleep", {"30"});
  ASSERT_TRUE(uyuyan.waitForStarted(5000));
  kilit.reset();
  auto sonraki = cocuk_baslat("kilit");
  EXPECT_EQ(ilk_satir(*sonraki), "kilitli");
  sonraki->closeWriteChannel();
  EXPECT_EQ(bitmesini_bekle(*sonraki), 0);
  uyuyan.kill();
  uyuyan.waitForFinished(5000);
}

TEST_F(TekOrnek, SecondCopyBringsTheWindowToTheFront) {
  SahtePencere pencere;
  ana_pencere_ata(qApp, &pencere);
  _istekleri_dinle(qApp);
  QLocalServer* sunucu = goster_sunucusu(qApp);
  ASSERT_NE(sunucu, nullptr);
  EXPECT_TRUE(sunucu->isListening());
  EXPECT_EQ(sunucu->parent(), qApp);

  // Only the owner may connect to the socket.
  struct stat st{};
  ASSERT_EQ(::stat(_soket_yolu()->c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);

  auto ikinci = cocuk_baslat("ilet");
  EXPECT_EQ(bitmesini_bekle(*ikinci), 0);
  EXPECT_TRUE(bekle([&] { return pencere.gosterildi == 1; }));
  // The connection is gone once its client has disconnected.
  EXPECT_TRUE(bekle([&] { return sunucu->findChildren<QLocalSocket*>().isEmpty(); }));

  // After a rebuild the request reaches the window current at that moment.
  auto yeni = std::make_unique<SahtePencere>();
  ana_pencere_ata(qApp, yeni.get());
  EXPECT_TRUE(_calisana_ilet());
  EXPECT_TRUE(bekle([&] { return yeni->gosterildi == 1; }));
  EXPECT_EQ(pencere.gosterildi, 1);

  // A window deleted and not replaced reads as none: the request is dropped.
  yeni.reset();
  EXPECT_EQ(ana_pencere(qApp), nullptr);
  EXPECT_TRUE(_calisana_ilet());
  olaylari_isle(200);
  EXPECT_EQ(pencere.gosterildi, 1);
}

TEST_F(TekOrnek, OtherMessagesDoNothing) {
  SahtePencere pencere;
  ana_pencere_ata(qApp, &pencere);
  _istekleri_dinle(qApp);
  ASSERT_NE(goster_sunucusu(qApp), nullptr);
  const QString yol = QString::fromStdString(*_soket_yolu());

  std::vector<std::unique_ptr<QLocalSocket>> istemciler;
  auto gonder = [&](const std::vector<QByteArray>& parcalar) {
    auto s = std::make_unique<QLocalSocket>();
    s->connectToServer(yol);
    EXPECT_TRUE(s->waitForConnected(1000));
    for (const auto& p : parcalar) {
      s->write(p);
      s->waitForBytesWritten(1000);
      olaylari_isle(150);  // each piece arrives as a read of its own
    }
    istemciler.push_back(std::move(s));
  };
  gonder({"goster\n"});
  gonder({"GOSTER"});
  gonder({"gostergoster"});
  gonder({"gost", "er"});
  EXPECT_EQ(pencere.gosterildi, 0);
  // The server closes none of them: each ends when its client disconnects.
  for (const auto& s : istemciler) EXPECT_EQ(s->state(), QLocalSocket::ConnectedState);

  // The server still answers a proper request, also a repeated one on the same connection.
  gonder({"goster", "goster"});
  EXPECT_TRUE(bekle([&] { return pencere.gosterildi == 2; }));
}

TEST_F(TekOrnek, NoServerMeansTheNotice) {
  // Nothing listens: the second copy gets false and shows the notice. Each refusal comes at
  // once, well before the connection wait would have run out.
  QElapsedTimer t;
  t.start();
  EXPECT_FALSE(_calisana_ilet());
  EXPECT_LT(t.elapsed(), BAGLANTI_MS);
  auto ikinci = cocuk_baslat("ilet");
  EXPECT_EQ(bitmesini_bekle(*ikinci), 3);

  // A socket left behind by a copy that crashed: refused at once.
  const std::string yol = *_soket_yolu();
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un adres{};
  adres.sun_family = AF_UNIX;
  std::strncpy(adres.sun_path, yol.c_str(), sizeof(adres.sun_path) - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&adres), sizeof(adres)), 0);
  ::close(fd);
  ASSERT_TRUE(fs::exists(yol));
  t.restart();
  EXPECT_FALSE(_calisana_ilet());
  EXPECT_LT(t.elapsed(), BAGLANTI_MS);

  // The first copy clears that leftover and listens.
  SahtePencere pencere;
  ana_pencere_ata(qApp, &pencere);
  _istekleri_dinle(qApp);
  ASSERT_NE(goster_sunucusu(qApp), nullptr);
  EXPECT_TRUE(_calisana_ilet());
  EXPECT_TRUE(bekle([&] { return pencere.gosterildi == 1; }));
}

TEST_F(TekOrnek, ServerThatCannotListenIsLoggedAndDropped) {
  gunluk::gunlugu_kur((klasor_ / "gunluk").string());
  // A folder stands where the socket should go.
  fs::create_directories(*_soket_yolu());
  _istekleri_dinle(qApp);
  EXPECT_EQ(goster_sunucusu(qApp), nullptr);
  EXPECT_TRUE(qApp->findChildren<QLocalServer*>(Qt::FindDirectChildrenOnly).isEmpty());
  EXPECT_FALSE(_calisana_ilet());
  gunluk::gunlugu_kapat();
  const std::string log = gunluk_oku();
  // The reason is Qt's own error text.
  EXPECT_NE(log.find(" WARNING kestrova.main: single instance pipe could not listen: "
                     "QLocalServer::listen: "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find(calisma_.string()), std::string::npos) << log;
}

// How often `metin` occurs in `log`.
std::size_t adet(const std::string& log, const std::string& metin) {
  std::size_t n = 0;
  for (std::size_t i = 0; (i = log.find(metin, i)) != std::string::npos; ++i) ++n;
  return n;
}

// Makes `d` a folder that another user owns and that only its owner may write to: as root `d`
// itself, given to "nobody"; as a normal user, who cannot give a folder away, a system folder
// of root's.
void baskasinin_klasoru(fs::path& d) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0) << std::strerror(errno);
    return;
  }
  for (const char* aday : {"/usr", "/etc", "/"}) {
    struct stat st{};
    if (::stat(aday, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid != ::geteuid() &&
        (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
      d = aday;
      return;
    }
  }
  FAIL() << "no folder of another user that only its owner may write to";
}

TEST_F(TekOrnek, RuntimeFolderThatIsNotPrivateGivesWayToTheDataFolder) {
  const std::string ozel_degil = "XDG_RUNTIME_DIR is not private to the user";
  const std::string baglanti = "the lock file in XDG_RUNTIME_DIR is a link or not a regular file";
  // Each case prepares a fresh private folder, the runtime folder to try; a case that a
  // normal user cannot make there points it at another folder.
  struct Durum {
    const char* ad;
    std::function<void(fs::path&)> hazirla;
    const std::string& neden;
  };
  const std::vector<Durum> durumlar = {
      {"writable by others", [](const fs::path& d) { fs::permissions(d, fs::perms::all); },
       ozel_degil},
      {"world-writable with sticky bit",
       [](const fs::path& d) { fs::permissions(d, fs::perms::all | fs::perms::sticky_bit); },
       ozel_degil},
      // Shared through its access list: the user's own 0700 folder, shown as drwxrwx---+.
      {"an ACL entry for another user",
       [](const fs::path& d) { test::erisim_ekle(d, "u:nobody:rwx"); }, ozel_degil},
      {"an ACL entry for a group that holds another user",
       [](const fs::path& d) { test::erisim_ekle(d, "g:nogroup:rwx"); }, ozel_degil},
      // Writable by its owner alone, so that the owner is the only reason to refuse it.
      {"owned by another user", [](fs::path& d) { baskasinin_klasoru(d); }, ozel_degil},
      {"a regular file",
       [](const fs::path& d) {
         fs::remove(d);
         test::dosya_yaz(d, "");
       },
       ozel_degil},
      {"missing", [](const fs::path& d) { fs::remove(d); }, ozel_degil},
      {"lock file is a link to a file",
       [](const fs::path& d) {
         test::dosya_yaz(d / "hedef", "x");
         fs::create_symlink(d / "hedef", d / "Tessavane-tek-ornek");
       },
       baglanti},
      {"lock file is a dangling link",
       [](const fs::path& d) { fs::create_symlink(d / "yok", d / "Tessavane-tek-ornek"); },
       baglanti},
      {"lock file is a FIFO",
       [](const fs::path& d) {
         ASSERT_EQ(::mkfifo((d / "Tessavane-tek-ornek").c_str(), 0600), 0);
       },
       baglanti},
  };
  const std::string veri = yollar::veri_dizini();
  fs::create_directories(veri);
  gunluk::gunlugu_kur((klasor_ / "gunluk").string());
  int sira = 0;
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const fs::path dizin = klasor_ / ("d" + std::to_string(sira++));
    fs::create_directories(dizin);
    fs::permissions(dizin, fs::perms::owner_all);
    fs::path calisma = dizin;
    d.hazirla(calisma);
    // A set-up step that failed ends the test here, with its message.
    if (HasFatalFailure()) return;
    std::set<std::string> once;
    std::error_code ec;
    for (const auto& g : fs::directory_iterator(calisma, ec)) once.insert(g.path().string());
    ::setenv("XDG_RUNTIME_DIR", calisma.c_str(), 1);
    EXPECT_EQ(_ozel_dizin(), veri);
    // Compared as C strings: a folder taken as private has no reason at all (a null pointer).
    EXPECT_STREQ(_ozel_dizin_sec().neden, d.neden.c_str());
    EXPECT_EQ(_kilit_yolu(), veri + "/Tessavane-tek-ornek");
    {
      // The lock is taken in the data folder, and a second copy looks for it there too.
      auto kilit = _tek_ornek_kilidi();
      ASSERT_TRUE(kilit.has_value());
      EXPECT_TRUE(kilit->tutuluyor());
      ikinci_kopya_kilidi_alamaz();
      // So is the pipe.
      SahtePencere pencere;
      ana_pencere_ata(qApp, &pencere);
      _istekleri_dinle(qApp);
      ASSERT_NE(goster_sunucusu(qApp), nullptr);
      EXPECT_EQ(goster_sunucusu(qApp)->fullServerName().toStdString(), *_soket_yolu());
      EXPECT_TRUE(_calisana_ilet());
      EXPECT_TRUE(bekle([&] { return pencere.gosterildi == 1; }));
      delete goster_sunucusu(qApp);
      ana_pencere_ata(qApp, nullptr);
    }
    // Nothing was made or followed in the runtime folder.
    std::set<std::string> sonra;
    for (const auto& g : fs::directory_iterator(calisma, ec)) sonra.insert(g.path().string());
    EXPECT_EQ(sonra, once);
    if (fs::exists(calisma / "hedef")) {
      EXPECT_EQ(test::dosya_oku(calisma / "hedef"), "x");
    }
  }
  gunluk::gunlugu_kapat();
  const std::string log = gunluk_oku();
  // One WARNING line for each lock taken elsewhere, naming the reason and no path.
  EXPECT_EQ(adet(log, " WARNING kestrova.main: single instance lock: " + ozel_degil +
                          "; using the data folder\r\n"),
            7u)
      << log;
  EXPECT_EQ(adet(log, " WARNING kestrova.main: single instance lock: " + baglanti +
                          "; using the data folder\r\n"),
            3u)
      << log;
  EXPECT_EQ(adet(log, " WARNING "), 10u) << log;
  EXPECT_EQ(log.find(klasor_.yol().string()), std::string::npos) << log;
}

TEST_F(TekOrnek, NoPrivateFolderAtAllMeansNoLockWithAWarning) {
  const std::string veri = yollar::veri_dizini();
  fs::create_directories(veri);
  // The data folder is the program's for all tests: an earlier test's lock file goes first, so
  // that the end of this test shows that nothing made one.
  fs::remove(veri + "/Tessavane-tek-ornek");
  fs::permissions(veri, fs::perms::all);
  fs::permissions(calisma_, fs::perms::all);
  gunluk::gunlugu_kur((klasor_ / "gunluk").string());
  EXPECT_EQ(_ozel_dizin(), std::nullopt);
  auto kilit = _tek_ornek_kilidi();
  ASSERT_TRUE(kilit.has_value());
  EXPECT_FALSE(kilit->tutuluyor());
  _istekleri_dinle(qApp);
  EXPECT_EQ(goster_sunucusu(qApp), nullptr);
  EXPECT_FALSE(_calisana_ilet());
  // Without a runtime folder the same.
  ::unsetenv("XDG_RUNTIME_DIR");
  auto ikinci = _tek_ornek_kilidi();
  ASSERT_TRUE(ikinci.has_value());
  EXPECT_FALSE(ikinci->tutuluyor());
  fs::permissions(veri, fs::perms::owner_all);
  gunluk::gunlugu_kapat();
  const std::string log = gunluk_oku();
  EXPECT_EQ(adet(log, " WARNING kestrova.main: single instance lock not taken: "), 2u) << log;
  EXPECT_EQ(adet(log, "single instance pipe could not listen: socket folder is not private to "
                      "the user"),
            1u)
      << log;
  EXPECT_TRUE(fs::is_empty(calisma_));
  EXPECT_FALSE(fs::exists(veri + "/Tessavane-tek-ornek"));
}

// A runtime folder its group may write into is private only while that group is the user's own
// primary group and has no other member (ozel_dosya::grubun_baska_uyesi_var).
TEST_F(TekOrnek, GroupWritableFolderOfTheUsersOwnGroup) {
  fs::permissions(calisma_, fs::perms::owner_all | fs::perms::group_all);
  ASSERT_EQ(::chown(calisma_.c_str(), ::geteuid(), ::getegid()), 0);
  if (ozel_dosya::grubun_baska_uyesi_var(::getegid())) {
    EXPECT_NE(_ozel_dizin(), calisma_.string());
    EXPECT_NE(_ozel_dizin_sec().neden, nullptr);
  } else {
    EXPECT_EQ(_ozel_dizin(), calisma_.string());
    EXPECT_EQ(_ozel_dizin_sec().neden, nullptr);
  }
  // Handing the folder to a group the user is not in needs root.
  if (::geteuid() != 0)
    GTEST_SKIP() << "giving a folder to a group one is not a member of needs root";
  ASSERT_EQ(::chown(calisma_.c_str(), ::geteuid(), ::getegid() + 1), 0) << std::strerror(errno);
  fs::create_directories(yollar::veri_dizini());
  EXPECT_EQ(_ozel_dizin(), yollar::veri_dizini());
  EXPECT_NE(_ozel_dizin_sec().neden, nullptr);
}

TEST_F(TekOrnek, EndingSignalClosesTheCurrentWindowOnTheApplicationsThread) {
  sistem::sinyaller::kur();
  sistem::sinyaller::_sifirla();
  SahtePencere ilk;
  ana_pencere_ata(qApp, &ilk);
  _sinyalleri_bagla(qApp);
  ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
  EXPECT_TRUE(bekle([&] { return ilk.kapatildi == 1; }));
  EXPECT_EQ(ilk.kapatan, qApp->thread());
  EXPECT_EQ(sistem::sinyaller::cikis_kodu(0), 128 + SIGTERM);

  // After a rebuild the window current at that moment is closed.
  SahtePencere yeni;
  ana_pencere_ata(qApp, &yeni);
  ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
  EXPECT_TRUE(bekle([&] { return yeni.kapatildi == 1; }));
  EXPECT_EQ(ilk.kapatildi, 1);

  // A modal dialog open in the window's code (a start-up dialog, the batch window) is ended
  // first; the window is closed only once the dialog's loop has returned.
  {
    SahtePencere acik;
    ana_pencere_ata(qApp, &acik);
    QDialog dialog;
    dialog.setModal(true);
    QTimer yedek;  // ends a dialog that the signal failed to end
    yedek.setSingleShot(true);
    QObject::connect(&yedek, &QTimer::timeout, &dialog, [&] { dialog.done(7); });
    yedek.start(20000);
    QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_EQ(acik.kapatildi, 0);
    EXPECT_TRUE(bekle([&] { return acik.kapatildi == 1; }));
    yedek.stop();
  }

  // Without a window the event loop ends, with the first signal's code.
  ana_pencere_ata(qApp, nullptr);
  QTimer yedek;  // ends a loop that the signal failed to end
  yedek.setSingleShot(true);
  QObject::connect(&yedek, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
  yedek.start(20000);
  QTimer::singleShot(0, [] { ::kill(::getpid(), SIGINT); });
  EXPECT_EQ(QCoreApplication::exec(), 128 + SIGTERM);
  yedek.stop();

  // Once the hook is removed a signal changes nothing on this side.
  _sinyalleri_coz();
  ana_pencere_ata(qApp, &yeni);
  ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
  olaylari_isle(300);
  EXPECT_EQ(yeni.kapatildi, 1);
  sistem::sinyaller::_sifirla();
}

}  // namespace
}  // namespace kestrova::main

namespace {

// The second copy's side, in a process of its own.
int cocuk(const std::string& kip, int argc, char** argv) {
  using namespace kestrova::main;
  if (kip == "kilit") {
    auto kilit = _tek_ornek_kilidi();
    std::cout << (!kilit ? "yok" : kilit->tutuluyor() ? "kilitli" : "kilitsiz") << std::endl;
    // Holds the lock until the test closes our standard input.
    std::string satir;
    while (std::getline(std::cin, satir)) {
    }
    return 0;
  }
  if (kip == "ilet") {
    QCoreApplication uygulama(argc, argv);
    return _calisana_ilet() ? 0 : 3;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* kip = std::getenv(COCUK); kip && *kip) return cocuk(kip, argc, argv);
  // The user's folders stay untouched.
  kestrova::test::GeciciKlasor ev;
  kestrova::test::kullanici_klasorlerini_yonlendir(ev);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication uygulama(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include "tek_ornek_test.moc"
