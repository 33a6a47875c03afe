// The ending signals as events: signals sent to this very test process, which lives on, and
// a forked child that receives one before it would exec.
#include "kestrova/sistem/sinyaller.hpp"

#include "kestrova/gunluk.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kestrova::sistem::sinyaller {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Waits until `kosul` holds, at most `sinir`; gives the last answer.
bool bekle(const std::function<bool()>& kosul, std::chrono::seconds sinir = 10s) {
  const auto son = std::chrono::steady_clock::now() + sinir;
  while (!kosul() && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(5ms);
  return kosul();
}

// What the hook saw, in order.
struct Kayit {
  std::mutex kilit;
  std::vector<int> sinyaller;
  std::vector<std::thread::id> is_parcaciklari;
  void ekle(int s) {
    std::lock_guard<std::mutex> k(kilit);
    sinyaller.push_back(s);
    is_parcaciklari.push_back(std::this_thread::get_id());
  }
  std::vector<int> al() {
    std::lock_guard<std::mutex> k(kilit);
    return sinyaller;
  }
};

class Sinyaller : public ::testing::Test {
 protected:
  void SetUp() override {
    gunluk::gunlugu_kur((_klasor / "gunluk").string());
    kur();
    _sifirla();
  }
  void TearDown() override {
    kanca_kur({});
    _sifirla();
    gunluk::gunlugu_kapat();
  }
  std::string gunluk_oku() { return test::dosya_oku(_klasor / "gunluk" / "uygulama.log"); }

  test::GeciciKlasor _klasor;
};

TEST_F(Sinyaller, EachEndingSignalIsAnEventAndTheFirstOneSetsTheExitCode) {
  auto kayit = std::make_shared<Kayit>();
  kanca_kur([kayit](int s) { kayit->ekle(s); });
  EXPECT_EQ(alinan(), 0);
  EXPECT_FALSE(iptal());
  EXPECT_EQ(cikis_kodu(7), 7);

  // The process survives every one of them; the hook runs on the watcher thread.
  for (int s : {SIGHUP, SIGTERM, SIGINT}) {
    // Counted before the signal: the watcher may run the hook before kill returns.
    const std::size_t adet = kayit->al().size() + 1;
    ASSERT_EQ(::kill(::getpid(), s), 0);
    ASSERT_TRUE(bekle([&] { return kayit->al().size() == adet; })) << s;
  }
  EXPECT_EQ(kayit->al(), (std::vector<int>{SIGHUP, SIGTERM, SIGINT}));
  for (auto id : kayit->is_parcaciklari) EXPECT_NE(id, std::this_thread::get_id());
  EXPECT_EQ(alinan(), SIGHUP);
  EXPECT_TRUE(iptal());
  EXPECT_EQ(cikis_kodu(0), 128 + SIGHUP);

  // A hook set after a signal came runs at once, on the calling thread.
  auto sonraki = std::make_shared<Kayit>();
  kanca_kur([sonraki](int s) { sonraki->ekle(s); });
  ASSERT_EQ(sonraki->al(), (std::vector<int>{SIGHUP}));
  EXPECT_EQ(sonraki->is_parcaciklari[0], std::this_thread::get_id());

  gunluk::gunlugu_kapat();
  const std::string g = gunluk_oku();
  for (const char* ad : {"SIGHUP", "SIGTERM", "SIGINT"})
    EXPECT_NE(g.find(std::string("INFO kestrova.sistem.sinyaller: ending signal ") + ad +
                     " received\r\n"),
              std::string::npos)
        << g;
}

TEST_F(Sinyaller, AFailingHookIsReportedAndTheWatcherGoesOn) {
  auto kayit = std::make_shared<Kayit>();
  kanca_kur([kayit](int s) {
    kayit->ekle(s);
    if (kayit->al().size() == 1) throw std::runtime_error("kanca");
    if (kayit->al().size() == 2) throw 5;  // not even a std::exception
  });
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_TRUE(bekle([&] { return kayit->al().size() == static_cast<std::size_t>(i); })) << i;
  }
  gunluk::gunlugu_kapat();
  const std::string g = gunluk_oku();
  std::size_t adet = 0;
  for (std::size_t i = 0;
       (i = g.find("CRITICAL kestrova.gunluk: unhandled exception in thread sinyaller: ", i)) !=
       std::string::npos;
       ++i)
    ++adet;
  EXPECT_EQ(adet, 2u) << g;
  EXPECT_EQ(g.find("kanca"), std::string::npos) << "the message reached the log";
}

TEST_F(Sinyaller, AChildBeforeItsExecKeepsTheSignalToItself) {
  auto kayit = std::make_shared<Kayit>();
  kanca_kur([kayit](int s) { kayit->ekle(s); });
  const pid_t cocuk = ::fork();
  ASSERT_GE(cocuk, 0);
  if (cocuk == 0) {
    // The handler is inherited until an exec: it must neither end this child nor reach the
    // program's pipe.
    ::kill(::getpid(), SIGTERM);
    ::_exit(0);
  }
  int durum = 0;
  ASSERT_EQ(::waitpid(cocuk, &durum, 0), cocuk);
  ASSERT_TRUE(WIFEXITED(durum));
  EXPECT_EQ(WEXITSTATUS(durum), 0);
  // The pipe is read in order: the parent's own signal is the first thing the hook sees.
  ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
  ASSERT_TRUE(bekle([&] { return !kayit->al().empty(); }));
  EXPECT_EQ(kayit->al().front(), SIGHUP);
  EXPECT_EQ(alinan(), SIGHUP);
}

}  // namespace
}  // namespace kestrova::sistem::sinyaller
