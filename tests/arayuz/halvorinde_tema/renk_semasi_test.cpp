// The colour-scheme source: the portal's value, the fixed choice over the desktop's, and the
// desktop's preference read from and followed on a real D-Bus daemon with a stand-in portal.
#include "kestrova/arayuz/halvorinde_tema/renk_semasi.hpp"

#include "arayuz/qt_ortam.hpp"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <future>
#include <thread>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

namespace rs = kestrova::arayuz::halvorinde_tema::renk_semasi;
using rs::RenkSemasi;
using rs::RenkSemasiKaynagi;

QVariant sar(const QVariant& v) { return QVariant::fromValue(QDBusVariant(v)); }

TEST(PortalDegeri, SayilarVeTurler) {
  EXPECT_EQ(rs::_portal_degeri(QVariant(1u)), RenkSemasi::Dark);
  EXPECT_EQ(rs::_portal_degeri(QVariant(2u)), RenkSemasi::Light);
  EXPECT_EQ(rs::_portal_degeri(QVariant(0u)), RenkSemasi::Unknown);
  EXPECT_EQ(rs::_portal_degeri(QVariant(3u)), RenkSemasi::Unknown);
  // Read's two variants around the number, and ReadOne's one.
  EXPECT_EQ(rs::_portal_degeri(sar(sar(QVariant(1u)))), RenkSemasi::Dark);
  EXPECT_EQ(rs::_portal_degeri(sar(QVariant(2u))), RenkSemasi::Light);
  // Another type is no preference.
  EXPECT_EQ(rs::_portal_degeri(sar(QVariant(QStringLiteral("dark")))), RenkSemasi::Unknown);
  EXPECT_EQ(rs::_portal_degeri(QVariant(1)), RenkSemasi::Unknown);
  EXPECT_EQ(rs::_portal_degeri(QVariant()), RenkSemasi::Unknown);
}

TEST(Kaynak, VeriYoluYokkenSabitSecimVeAcik) {
  RenkSemasiKaynagi kaynak(QDBusConnection(QStringLiteral("hic-baglanmadi")));
  QSignalSpy casus(&kaynak, &RenkSemasiKaynagi::renk_semasi_degisti);
  EXPECT_EQ(kaynak.masaustu_semasi(), RenkSemasi::Unknown);
  EXPECT_EQ(kaynak.renk_semasi(), RenkSemasi::Light);
  kaynak.renk_semasi_ayarla(RenkSemasi::Light);
  EXPECT_EQ(casus.count(), 0);
  kaynak.renk_semasi_ayarla(RenkSemasi::Dark);
  ASSERT_EQ(casus.count(), 1);
  EXPECT_EQ(casus.at(0).at(0).value<RenkSemasi>(), RenkSemasi::Dark);
  kaynak.renk_semasi_ayarla(RenkSemasi::Dark);
  EXPECT_EQ(casus.count(), 1);
  kaynak.renk_semasi_ayarla(RenkSemasi::Unknown);
  ASSERT_EQ(casus.count(), 2);
  EXPECT_EQ(kaynak.renk_semasi(), RenkSemasi::Light);
}

// A private session bus (dbus-daemon) and, when asked, the stand-in portal on it.
class VeriYolu : public ::testing::Test {
 protected:
  void SetUp() override {
    _daemon.setProgram(QStringLiteral("dbus-daemon"));
    _daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                          QStringLiteral("--print-address=1"),
                          QStringLiteral("--address=unix:path=") +
                              QString::fromStdString((_k / "bus").string())});
    _daemon.start();
    ASSERT_TRUE(_daemon.waitForStarted(5000));
    while (!_daemon.canReadLine()) ASSERT_TRUE(_daemon.waitForReadyRead(5000));
    _adres = QString::fromUtf8(_daemon.readLine()).trimmed();
    _baglanti = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(_adres, QStringLiteral("deneme-yolu")));
    ASSERT_TRUE(_baglanti->isConnected());
  }
  void TearDown() override {
    _baglanti.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("deneme-yolu"));
    if (_portal.state() != QProcess::NotRunning) {
      _portal.closeWriteChannel();
      if (!_portal.waitForFinished(3000)) _portal.kill();
      _portal.waitForFinished(3000);
    }
    _daemon.terminate();
    if (!_daemon.waitForFinished(3000)) _daemon.kill();
    _daemon.waitForFinished(3000);
  }
  void portal_baslat(const char* ilk) {
    QProcessEnvironment ortam = QProcessEnvironment::systemEnvironment();
    ortam.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _adres);
    _portal.setProcessEnvironment(ortam);
    _portal.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _portal.start(QString::fromLatin1(kestrova::test::PYTHON3),
                  {QString::fromStdString(
                       (kestrova::test::kaynak_kok() / "tests/arayuz/halvorinde_tema/sahte_portal.py").string()),
                   QString::fromLatin1(ilk)});
    ASSERT_TRUE(_portal.waitForStarted(5000));
    satir_bekle("hazir");
  }
  void komut(const char* k) {
    _portal.write(QByteArray(k) + "\n");
    satir_bekle("tamam");
  }
  void satir_bekle(const char* beklenen) {
    while (!_portal.canReadLine()) ASSERT_TRUE(_portal.waitForReadyRead(10000));
    ASSERT_EQ(QString::fromUtf8(_portal.readLine()).trimmed(), QString::fromLatin1(beklenen));
  }
  kestrova::test::GeciciKlasor _k;
  QProcess _daemon;
  QProcess _portal;
  QString _adres;
  std::unique_ptr<QDBusConnection> _baglanti;
};

TEST_F(VeriYolu, PortalYoksaHemenAcik) {
  QElapsedTimer sure;
  sure.start();
  RenkSemasiKaynagi kaynak(*_baglanti, 5000);
  // A time-out would have taken the whole 5 s the source was given.
  EXPECT_LT(sure.elapsed(), 5000) << "an absent portal is an error reply, not a time-out";
  EXPECT_EQ(kaynak.masaustu_semasi(), RenkSemasi::Unknown);
  EXPECT_EQ(kaynak.renk_semasi(), RenkSemasi::Light);
}

TEST_F(VeriYolu, MasaustuKoyuOkunurDegisinceSinyal) {
  portal_baslat("1");
  RenkSemasiKaynagi kaynak(*_baglanti, 5000);
  EXPECT_EQ(kaynak.masaustu_semasi(), RenkSemasi::Dark);
  EXPECT_EQ(kaynak.renk_semasi(), RenkSemasi::Dark);
  QSignalSpy casus(&kaynak, &RenkSemasiKaynagi::renk_semasi_degisti);
  komut("2");
  ASSERT_TRUE(casus.wait(5000));
  ASSERT_EQ(casus.count(), 1);
  EXPECT_EQ(casus.at(0).at(0).value<RenkSemasi>(), RenkSemasi::Light);
  EXPECT_EQ(kaynak.renk_semasi(), RenkSemasi::Light);
  // Another key, and a value of another type, leave the scheme alone / count as none.
  komut("baska");
  EXPECT_FALSE(casus.wait(300));
  komut("1");
  ASSERT_TRUE(casus.wait(5000));
  EXPECT_EQ(kaynak.renk_semasi(), RenkSemasi::Dark);
  komut("metin");
  ASSERT_TRUE(casus.wait(5000));
  EXPECT_EQ(kaynak.masaustu_semasi(), RenkSemasi::Unknown);
  EXPECT_EQ(kaynak.renk_semasi(), RenkSemasi::Light);
  EXPECT_EQ(casus.count(), 3);
}

TEST_F(VeriYolu, SabitSecimMasaustunuOrter) {
  portal_baslat("2");
  RenkSemasiKaynagi kaynak(*_baglanti, 5000);
  QSignalSpy casus(&kaynak, &RenkSemasiKaynagi::renk_semasi_degisti);
  kaynak.renk_semasi_ayarla(RenkSemasi::Light);
  EXPECT_EQ(casus.count(), 0);  // light was in force already
  komut("1");
  EXPECT_FALSE(casus.wait(300)) << "a fixed choice hides the desktop's change";
  EXPECT_EQ(kaynak.masaustu_semasi(), RenkSemasi::Dark);
  EXPECT_EQ(kaynak.renk_semasi(), RenkSemasi::Light);
  // Released: the desktop's dark counts again.
  kaynak.renk_semasi_ayarla(RenkSemasi::Unknown);
  ASSERT_EQ(casus.count(), 1);
  EXPECT_EQ(kaynak.renk_semasi(), RenkSemasi::Dark);
}

TEST_F(VeriYolu, HataAtanAliciKancayaGiderKaynakSurer) {
  portal_baslat("1");
  RenkSemasiKaynagi kaynak(*_baglanti, 5000);
  std::vector<std::exception_ptr> hatalar;
  rs::hata_kancasi_ayarla([&](std::exception_ptr e) { hatalar.push_back(e); });
  // The spy comes first: a receiver that throws keeps the later ones from the signal.
  QSignalSpy casus(&kaynak, &RenkSemasiKaynagi::renk_semasi_degisti);
  int cagri = 0;
  QObject::connect(&kaynak, &RenkSemasiKaynagi::renk_semasi_degisti, [&](RenkSemasi) {
    ++cagri;
    if (cagri == 1) throw std::runtime_error("alici");
    if (cagri == 2) throw 5;  // not even a std::exception
  });
  komut("2");
  ASSERT_TRUE(casus.wait(5000));
  komut("1");
  ASSERT_TRUE(casus.wait(5000));
  ASSERT_EQ(hatalar.size(), 2u);
  EXPECT_THROW(std::rethrow_exception(hatalar[0]), std::runtime_error);
  EXPECT_THROW(std::rethrow_exception(hatalar[1]), int);
  EXPECT_EQ(kaynak.renk_semasi(), RenkSemasi::Dark);

  // Without a hook the failure is reported by Qt's message handler, without its text.
  rs::hata_kancasi_ayarla({});
  static QStringList iletiler;
  iletiler.clear();
  const QtMessageHandler eski = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& m) { iletiler.append(m); });
  QObject::connect(&kaynak, &RenkSemasiKaynagi::renk_semasi_degisti,
                   [](RenkSemasi) { throw std::runtime_error("gizli"); });
  komut("2");
  const bool geldi = casus.wait(5000);
  qInstallMessageHandler(eski);
  ASSERT_TRUE(geldi);
  EXPECT_EQ(kaynak.renk_semasi(), RenkSemasi::Light);
  ASSERT_EQ(iletiler.size(), 1);
  EXPECT_EQ(iletiler[0], QStringLiteral("colour scheme: a receiver of the change failed"));
  EXPECT_EQ(cagri, 3);
}

TEST_F(VeriYolu, AyarYoksaBilinmez) {
  portal_baslat("yok");
  RenkSemasiKaynagi kaynak(*_baglanti, 5000);
  EXPECT_EQ(kaynak.masaustu_semasi(), RenkSemasi::Unknown);
  EXPECT_EQ(kaynak.renk_semasi(), RenkSemasi::Light);
}

// The application's way: the source answers at once with what is known without the bus,
// while the connection is made on another thread (held here until the test lets it go, so the
// source provably does not wait for it); the portal's answer then switches the scheme, and
// its later changes are followed. A fixed choice made meanwhile stays in force.
TEST_F(VeriYolu, VeriYoluArkadaBaglanirIlkSemaBeklemez) {
  struct Durum {
    const char* ad;
    const char* portal;             // the desktop's value, or "yok" for no portal
    RenkSemasi sabit;               // fixed before the bus answers (Unknown: none)
    RenkSemasi ilk;                 // in force at once
    RenkSemasi sonra;               // once the portal has answered
  };
  const std::vector<Durum> durumlar = {
      {"dark desktop", "1", RenkSemasi::Unknown, RenkSemasi::Light, RenkSemasi::Dark},
      {"dark desktop, fixed light", "1", RenkSemasi::Light, RenkSemasi::Light, RenkSemasi::Light},
      {"light desktop, fixed dark", "2", RenkSemasi::Dark, RenkSemasi::Dark, RenkSemasi::Dark},
  };
  int n = 0;
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    if (_portal.state() != QProcess::NotRunning) {
      _portal.closeWriteChannel();
      ASSERT_TRUE(_portal.waitForFinished(5000));
    }
    portal_baslat(d.portal);
    const QString ad = QStringLiteral("arka-yol-%1").arg(++n);
    std::promise<void> birak;
    std::shared_future<void> birakildi = birak.get_future().share();
    std::promise<std::thread::id> kuran;
    std::future<std::thread::id> kuran_gelecek = kuran.get_future();
    {
      RenkSemasiKaynagi kaynak;
      QSignalSpy casus(&kaynak, &RenkSemasiKaynagi::renk_semasi_degisti);
      kaynak.veri_yoluna_baglan(
          [&, ad, birakildi] {
            kuran.set_value(std::this_thread::get_id());
            birakildi.wait();
            return QDBusConnection::connectToBus(_adres, ad);
          },
          5000);
      ASSERT_EQ(kuran_gelecek.wait_for(std::chrono::seconds(10)), std::future_status::ready);
      EXPECT_NE(kuran_gelecek.get(), std::this_thread::get_id());
      kaynak.renk_semasi_ayarla(d.sabit);
      EXPECT_EQ(kaynak.renk_semasi(), d.ilk);
      const int once = casus.count();
      birak.set_value();
      // The answer has come once the desktop's preference is known.
      QElapsedTimer sure;
      sure.start();
      while (kaynak.masaustu_semasi() == RenkSemasi::Unknown && sure.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      EXPECT_NE(kaynak.masaustu_semasi(), RenkSemasi::Unknown);
      EXPECT_EQ(kaynak.renk_semasi(), d.sonra);
      EXPECT_EQ(casus.count() - once, d.sonra != d.ilk ? 1 : 0);
      if (d.sabit == RenkSemasi::Unknown) {
        // Later changes of the desktop are followed on that connection.
        komut("2");
        ASSERT_TRUE(casus.wait(5000));
        EXPECT_EQ(kaynak.renk_semasi(), RenkSemasi::Light);
      }
    }
    QDBusConnection::disconnectFromBus(ad);
  }
}

}  // namespace

KESTROVA_QT_TEST_ANA()
