// The frame source's thread under failing receivers: a real window on the test's X server,
// and a display that cannot be reached.
#include "kestrova/sistem/pencere_kareleri.hpp"

#include "kestrova/gunluk.hpp"
#include "yardim/x_pencere.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

namespace kestrova::sistem::pencere_kareleri {
namespace {

using namespace std::chrono_literals;
using test::XPencere;

// Runs KareKaynagi with receivers that throw and checks whether its thread goes on or ends. Both
// tests call baslat(), poll an atomic counter until a deadline, call durdur() and only then
// compare the counters with the reports in the log. The fixture keeps that log in its own
// temporary folder, so raporlar() counts the reports of one test.
class KareKaynagiTest : public ::testing::Test {
 protected:
  void SetUp() override { gunluk::gunlugu_kur((_klasor / "gunluk").string()); }
  void TearDown() override { gunluk::gunlugu_kapat(); }
  // The number of reports of the thread error hook for the source's thread.
  std::size_t raporlar() {
    // The log is closed while its file is read, then set up again on the same folder, so TearDown
    // still has an open log to close.
    gunluk::gunlugu_kapat();
    const std::string g = test::dosya_oku(_klasor / "gunluk" / "uygulama.log");
    gunluk::gunlugu_kur((_klasor / "gunluk").string());
    std::size_t adet = 0;
    for (std::size_t i = 0;
         (i = g.find("CRITICAL kestrova.gunluk: unhandled exception in thread "
                     "pencere_kareleri: ",
                     i)) != std::string::npos;
         ++i)
      ++adet;
    return adet;
  }
  test::GeciciKlasor _klasor;
};

TEST_F(KareKaynagiTest, AFailingFrameReceiverLosesThatFrameOnly) {
  ASSERT_TRUE(test::x_sunucusu_var()) << "run under xvfb-run";
  XPencere::Ayar a;
  a.net_ad = "kare kaynagi";
  XPencere pencere(a);
  std::atomic<int> kareler{0};
  std::atomic<int> hatalar{0};
  KareKaynagi kaynak(
      pencere.kimlik(),
      [&](std::shared_ptr<const Kare>) {
        // Counted before either throw, so failed frames count too: of four frames two throw, and
        // the other two show that the thread went on.
        const int n = ++kareler;
        if (n == 1) throw std::runtime_error("alici");
        if (n == 2) throw 7;  // not even a std::exception
      },
      [&](const std::string&) { ++hatalar; }, 30);
  kaynak.baslat();
  // Every change of the window makes a new frame.
  const auto son = std::chrono::steady_clock::now() + 20s;
  // Adding 0x010101 raises each colour byte by one (0x102030, then 0x112131), so each pass paints
  // a new colour.
  for (std::uint32_t renk = 0x102030; kareler < 4 && std::chrono::steady_clock::now() < son;
       renk += 0x010101) {
    pencere.boya(renk);
    pencere.esitle();
    std::this_thread::sleep_for(20ms);
  }
  kaynak.durdur();
  EXPECT_GE(kareler.load(), 4);
  EXPECT_EQ(hatalar.load(), 0);
  EXPECT_EQ(raporlar(), 2u);
}

TEST_F(KareKaynagiTest, AFailingErrorReceiverIsReportedAndTheThreadEnds) {
  struct Ekran {
    std::optional<std::string> eski;
    Ekran() {
      // Copied into a string because the setenv below may invalidate the pointer from getenv.
      if (const char* d = std::getenv("DISPLAY")) eski = d;
      setenv("DISPLAY", ":4711", 1);  // no server there
    }
    ~Ekran() {
      if (eski) setenv("DISPLAY", eski->c_str(), 1);
      else unsetenv("DISPLAY");
    }
  } ekran;
  std::atomic<int> hatalar{0};
  // Declared after ekran, so DISPLAY is already changed here and is restored only after the source
  // is destroyed.
  KareKaynagi kaynak(
      1, [](std::shared_ptr<const Kare>) {},
      [&](const std::string& metin) {
        ++hatalar;
        throw std::runtime_error(metin);
      });
  kaynak.baslat();
  const auto son = std::chrono::steady_clock::now() + 10s;
  while (hatalar == 0 && std::chrono::steady_clock::now() < son) std::this_thread::sleep_for(5ms);
  kaynak.durdur();
  EXPECT_EQ(hatalar.load(), 1);
  EXPECT_EQ(raporlar(), 1u);
}

}  // namespace
}  // namespace kestrova::sistem::pencere_kareleri
