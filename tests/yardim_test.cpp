// The test helpers' own: a test program that a signal ends leaves nothing behind, and pictures
// are read as ffmpeg reads them.
#include "yardim/resim.hpp"
#include "yardim/yardim.hpp"
#include "yardim/yerel_tsa.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace kestrova::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* RAPOR = "KESTROVA_YARDIM_RAPORU";

// Run only by the test below, in a program of its own: a temporary folder with a file in it
// and a background server, both reported, then a wait for the signal.
TEST(YardimTest, DISABLED_SinyalBekleyen) {
  const char* rapor = std::getenv(RAPOR);
  if (!rapor) GTEST_SKIP();
  GeciciKlasor k;
  dosya_yaz(k / "dosya", "x");
  ArkaPlanSureci sunucu({"/bin/sleep", "1000"}, k / "cikti");
  dosya_yaz(std::string(rapor) + ".tmp",
            k.yol().string() + "\n" + std::to_string(sunucu.pid()) + "\n");
  fs::rename(std::string(rapor) + ".tmp", rapor);
  for (;;) pause();
}

bool _yasiyor(pid_t pid) {
  const std::string s = test::surec_dosyasi(pid, "stat");
  auto k = s.rfind(')');
  return k != std::string::npos && k + 2 < s.size() && s[k + 2] != 'Z' && s[k + 2] != 'X';
}

// Each signal that ends a test run (Ctrl+C, SIGTERM, SIGHUP) ends the test program with that
// signal, after its temporary folders are removed and its background servers killed.
TEST(YardimTest, ASignalEndingATestProgramRemovesItsFoldersAndEndsItsServers) {
  for (int sinyal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sinyal);
    GeciciKlasor bizim;
    const std::string rapor = (bizim / "rapor").string();
    const std::string kendisi = fs::read_symlink("/proc/self/exe").string();
    const pid_t cocuk = fork();
    ASSERT_GE(cocuk, 0);
    if (cocuk == 0) {
      // As a run starts it: the three signals at their default, none blocked.
      for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
      sigset_t bos;
      sigemptyset(&bos);
      sigprocmask(SIG_SETMASK, &bos, nullptr);
      setenv(RAPOR, rapor.c_str(), 1);
      execl(kendisi.c_str(), kendisi.c_str(), "--gtest_filter=YardimTest.DISABLED_SinyalBekleyen",
            "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto son = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(rapor) && std::chrono::steady_clock::now() < son)
      std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(rapor));
    std::istringstream r(dosya_oku(rapor));
    std::string klasor;
    pid_t sunucu = -1;
    r >> klasor >> sunucu;
    ASSERT_TRUE(fs::exists(fs::path(klasor) / "dosya"));
    ASSERT_TRUE(_yasiyor(sunucu));

    ASSERT_EQ(kill(cocuk, sinyal), 0);
    int durum = 0;
    ASSERT_EQ(waitpid(cocuk, &durum, 0), cocuk);
    EXPECT_TRUE(WIFSIGNALED(durum) && WTERMSIG(durum) == sinyal) << durum;
    EXPECT_FALSE(fs::exists(klasor)) << klasor;
    while (_yasiyor(sunucu) && std::chrono::steady_clock::now() < son)
      std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(_yasiyor(sunucu));
    if (_yasiyor(sunucu)) kill(sunucu, SIGKILL);
  }
}

// The pictures' own decoder gives the pixels ffmpeg gives, for RGB and RGBA pictures whose rows
// use each of PNG's filters (ffmpeg's encoder picks one for all rows, or the best per row), and a
// grey picture, which it leaves to ffmpeg, as well.
TEST(YardimTest, PicturesDecodeAsFfmpegDecodesThem) {
  GeciciKlasor k;
  struct Durum {
    const char* bicim;
    const char* tahmin;
  };
  int n = 0;
  for (const Durum& d : {Durum{"rgb24", "none"}, Durum{"rgb24", "sub"}, Durum{"rgb24", "up"},
                         Durum{"rgb24", "avg"}, Durum{"rgb24", "paeth"}, Durum{"rgb24", "mixed"},
                         Durum{"rgba", "paeth"}, Durum{"rgba", "mixed"}, Durum{"gray", "mixed"}}) {
    SCOPED_TRACE(std::string(d.bicim) + " " + d.tahmin);
    const fs::path png = k / ("resim" + std::to_string(++n) + ".png");
    // An odd size, so that rows do not line up with anything.
    auto s = calistir({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=96x60,scale=97:61",
                       "-frames:v", "1", "-pix_fmt", d.bicim, "-pred", d.tahmin, png.string()});
    ASSERT_EQ(s.cikis_kodu, 0) << s.hata;
    const Resim bizim = resim_oku(png);
    const Resim ffmpeg = resim_oku_ffmpeg(png);
    EXPECT_EQ(bizim.en, 97);
    EXPECT_EQ(bizim.boy, 61);
    EXPECT_EQ(ffmpeg.en, 97);
    EXPECT_TRUE(bizim.rgb == ffmpeg.rgb);
  }
}

}  // namespace
}  // namespace kestrova::test
