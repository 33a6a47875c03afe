// The task runner: progress, result and error delivered on the thread that made the task
// object, after the worker thread has finished; cancel as a one-way flag; a thread exit that
// is not an error passes through untouched.
#include "kestrova/arayuz/yakalama_isci.hpp"

#include "kestrova/hata.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <vector>

using kestrova::arayuz::Gorev;
using namespace kestrova::arayuz::yakalama_isci;

namespace {

KESTROVA_HATA(DenemeHatasi, kestrova::Hata, "kestrova.test");

// Everything one run delivered, in arrival order, each checked on the receiving thread.
struct Kayit {
  std::vector<std::any> ilerlemeler;
  std::vector<std::string> sira;  // "ilerleme", "bitti", "hata"
  std::any sonuc;
  std::exception_ptr hata;
  bool ana_is_parcacigi = true;
  bool is_parcacigi_bitmisti = false;
  bool bitti_mi() const {
    return !sira.empty() && (sira.back() == "bitti" || sira.back() == "hata");
  }
};

void bagla(Gorev& g, Kayit& k) {
  QThread* ana = QThread::currentThread();
  QThread* isci = g.findChild<QThread*>();
  QObject::connect(&g, &Gorev::ilerleme, [&k, ana](const std::any& d) {
    k.ana_is_parcacigi &= QThread::currentThread() == ana;
    k.ilerlemeler.push_back(d);
    k.sira.push_back("ilerleme");
  });
  QObject::connect(&g, &Gorev::bitti, [&k, ana, isci](const std::any& s) {
    k.ana_is_parcacigi &= QThread::currentThread() == ana;
    k.is_parcacigi_bitmisti = isci->isFinished();
    k.sonuc = s;
    k.sira.push_back("bitti");
  });
  QObject::connect(&g, &Gorev::hata, [&k, ana, isci](const std::exception_ptr& h) {
    k.ana_is_parcacigi &= QThread::currentThread() == ana;
    k.is_parcacigi_bitmisti = isci->isFinished();
    k.hata = h;
    k.sira.push_back("hata");
  });
}

void calistir_ve_bekle(Gorev& g, Kayit& k) {
  bagla(g, k);
  g.baslat();
  ASSERT_TRUE(QTest::qWaitFor([&] { return k.bitti_mi(); }, 10000));
  QCoreApplication::processEvents();  // nothing further may arrive
}

TEST(Gorev, TaskReturningAtOnceGivesOnlyBittiAfterTheThreadHasFinished) {
  Gorev g([](const Bildir&, const IptalSorgusu&) { return 42; });
  Kayit k;
  calistir_ve_bekle(g, k);
  EXPECT_EQ(k.sira, std::vector<std::string>{"bitti"});
  EXPECT_EQ(std::any_cast<int>(k.sonuc), 42);
  EXPECT_TRUE(k.is_parcacigi_bitmisti);
  EXPECT_TRUE(k.ana_is_parcacigi);
}

TEST(Gorev, EmptyResultIsStillDelivered) {
  Gorev g([](const Bildir&, const IptalSorgusu&) {});
  Kayit k;
  calistir_ve_bekle(g, k);
  EXPECT_EQ(k.sira, std::vector<std::string>{"bitti"});
  EXPECT_FALSE(k.sonuc.has_value());
}

TEST(Gorev, ErrorBeforeAnyProgressArrivesAsTheErrorItself) {
  Gorev g([](const Bildir&, const IptalSorgusu&) -> int { throw DenemeHatasi("kapandi"); });
  Kayit k;
  calistir_ve_bekle(g, k);
  EXPECT_EQ(k.sira, std::vector<std::string>{"hata"});
  EXPECT_TRUE(k.is_parcacigi_bitmisti);
  ASSERT_TRUE(k.hata);
  try {
    std::rethrow_exception(k.hata);
  } catch (const DenemeHatasi& e) {
    EXPECT_EQ(e.mesaj(), "kapandi");
    EXPECT_EQ(e.tur_adi(), "DenemeHatasi");
  } catch (...) {
    ADD_FAILURE() << "another error type arrived";
  }
}

TEST(Gorev, ProgressValuesOfAnyTypeArriveInOrderBeforeTheResult) {
  Gorev g([](const Bildir& bildir, const IptalSorgusu&) {
    for (int i = 0; i < 2000; ++i) bildir(i);
    bildir(std::string("ekran"));
    bildir(std::pair<int, std::string>(1, "bitti"));
    return std::string("son");
  });
  Kayit k;
  calistir_ve_bekle(g, k);
  ASSERT_EQ(k.ilerlemeler.size(), 2002u);
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(std::any_cast<int>(k.ilerlemeler[i]), i);
  EXPECT_EQ(std::any_cast<std::string>(k.ilerlemeler[2000]), "ekran");
  EXPECT_EQ((std::any_cast<std::pair<int, std::string>>(k.ilerlemeler[2001])),
            (std::pair<int, std::string>(1, "bitti")));
  EXPECT_EQ(k.sira.back(), "bitti");
  EXPECT_EQ(std::count(k.sira.begin(), k.sira.end(), "bitti"), 1);
  EXPECT_EQ(std::any_cast<std::string>(k.sonuc), "son");
  EXPECT_TRUE(k.ana_is_parcacigi);
}

TEST(Gorev, CancelBeforeStartIsSeenAtTheFirstPollAndRepeatsChangeNothing) {
  Gorev g([](const Bildir&, const IptalSorgusu& iptal) { return iptal(); });
  g.iptal_et();
  g.iptal_et();
  Kayit k;
  calistir_ve_bekle(g, k);
  EXPECT_TRUE(std::any_cast<bool>(k.sonuc));
  g.iptal_et();  // after the end
  QCoreApplication::processEvents();
  EXPECT_EQ(k.sira, std::vector<std::string>{"bitti"});
}

TEST(Gorev, CancelDuringTheRunIsNoticedByTheNextPoll) {
  Gorev g([](const Bildir& bildir, const IptalSorgusu& iptal) {
    int tur = 0;
    bildir(0);
    while (!iptal()) {
      QThread::msleep(5);
      if (++tur > 2000) return -1;  // 10 s without noticing the cancel
    }
    return tur;
  });
  Kayit k;
  QObject::connect(&g, &Gorev::ilerleme, &g, [&g] { g.iptal_et(); });
  calistir_ve_bekle(g, k);
  EXPECT_GE(std::any_cast<int>(k.sonuc), 0);
}

TEST(Gorev, TaskThatNeverPollsRunsToItsEnd) {
  Gorev g([](const Bildir&, const IptalSorgusu&) {
    QThread::msleep(200);
    return std::string("dogrulandi");
  });
  Kayit k;
  bagla(g, k);
  g.baslat();
  g.iptal_et();
  ASSERT_TRUE(QTest::qWaitFor([&] { return k.bitti_mi(); }, 10000));
  EXPECT_EQ(std::any_cast<std::string>(k.sonuc), "dogrulandi");
}

TEST(Gorev, ThreadExitIsNotCaughtAndNeitherSignalFollows) {
  Gorev g([](const Bildir& bildir, const IptalSorgusu&) {
    bildir(1);
    pthread_exit(nullptr);
  });
  Kayit k;
  bagla(g, k);
  QThread* isci = g.findChild<QThread*>();
  g.baslat();
  ASSERT_TRUE(QTest::qWaitFor([&] { return isci->isFinished(); }, 10000));
  QTest::qWait(100);
  EXPECT_EQ(k.sira, std::vector<std::string>{"ilerleme"});
}

TEST(Gorev, OwnerMayDropItsReferenceInTheHandlerAndTheTaskLivesOnAsChild) {
  QObject ust;
  Gorev* g = new Gorev([](const Bildir&, const IptalSorgusu&) { return 1; }, &ust);
  bool geldi = false;
  QObject::connect(g, &Gorev::bitti, &ust, [&] {
    g = nullptr;
    geldi = true;
  });
  g->baslat();
  ASSERT_TRUE(QTest::qWaitFor([&] { return geldi; }, 10000));
  auto cocuklar = ust.findChildren<Gorev*>();
  ASSERT_EQ(cocuklar.size(), 1);
  EXPECT_TRUE(cocuklar.front()->findChild<QThread*>()->isFinished());
}

TEST(Gorev, SeveralTasksRunAtTheSameTimeOnTheirOwnThreads) {
  std::atomic<int> icerde{0};
  std::atomic<int> en_cok{0};
  auto is = [&](const Bildir&, const IptalSorgusu&) {
    int n = ++icerde;
    for (int e = en_cok; n > e && !en_cok.compare_exchange_weak(e, n);) {
    }
    QThread::msleep(300);
    --icerde;
    return reinterpret_cast<std::uintptr_t>(QThread::currentThread());
  };
  Gorev a(is), b(is), c(is);
  Kayit ka, kb, kc;
  bagla(a, ka);
  bagla(b, kb);
  bagla(c, kc);
  a.baslat();
  b.baslat();
  c.baslat();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ka.bitti_mi() && kb.bitti_mi() && kc.bitti_mi(); },
                              10000));
  EXPECT_EQ(en_cok.load(), 3);
  EXPECT_NE(std::any_cast<std::uintptr_t>(ka.sonuc), std::any_cast<std::uintptr_t>(kb.sonuc));
  EXPECT_NE(std::any_cast<std::uintptr_t>(kb.sonuc), std::any_cast<std::uintptr_t>(kc.sonuc));
}

TEST(Gorev, DestroyingARunningTaskObjectCancelsAndWaits) {
  std::atomic<bool> bitti{false};
  {
    Gorev g([&](const Bildir&, const IptalSorgusu& iptal) {
      while (!iptal()) QThread::msleep(5);
      bitti = true;
    });
    g.baslat();
    QThread::msleep(50);
  }
  EXPECT_TRUE(bitti.load());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication uygulama(argc, argv);
  return RUN_ALL_TESTS();
}
