#include "kestrova/sistem/is_nesnesi.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace kestrova::sistem::is_nesnesi {
namespace {

using namespace std::chrono_literals;
using test::GeciciKlasor;

// State letter and parent of a process from /proc; 0 when it is gone.
char _durum(int pid, int* ppid = nullptr, int* oturum = nullptr) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(f)), {});
  auto k = s.rfind(')');
  if (k == std::string::npos) return 0;
  std::istringstream i(s.substr(k + 2));
  char d = 0;
  int pp = 0, grup = 0, ot = 0;
  i >> d >> pp >> grup >> ot;
  if (ppid) *ppid = pp;
  if (oturum) *oturum = ot;
  return d;
}

bool _yasiyor(int pid) {
  char d = _durum(pid);
  return d != 0 && d != 'Z' && d != 'X';
}

std::string _komut_satiri(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/cmdline");
  std::string s((std::istreambuf_iterator<char>(f)), {});
  for (auto& c : s)
    if (c == '\0') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Waits until the job lists `adet` processes (their start takes a moment).
std::vector<int> _bekle_listele(IsNesnesi& is, std::size_t adet) {
  auto son = std::chrono::steady_clock::now() + 5s;
  std::vector<int> k;
  while (std::chrono::steady_clock::now() < son) {
    k = is.surec_kimlikleri();
    if (k.size() == adet) return k;
    std::this_thread::sleep_for(20ms);
  }
  return k;
}

bool _hepsi_gitti(const std::vector<int>& kimlikler, std::chrono::milliseconds sure) {
  auto son = std::chrono::steady_clock::now() + sure;
  for (;;) {
    bool kalan = false;
    for (int k : kimlikler) kalan = kalan || _yasiyor(k);
    if (!kalan) return true;
    if (std::chrono::steady_clock::now() > son) return false;
    std::this_thread::sleep_for(10ms);
  }
}

class IsNesnesiTest : public ::testing::Test {
 protected:
  void SetUp() override { gunluk::gunlugu_kur(_klasor.yol().string()); }
  void TearDown() override { gunluk::gunlugu_kapat(); }
  std::string gunluk() { return test::dosya_oku(_klasor / "uygulama.log"); }
  GeciciKlasor _klasor;
};

TEST_F(IsNesnesiTest, DoubleForkedAndSetsidDescendantsStayInTheJobAndEndWithIt) {
  IsNesnesi is;
  // The shell's subshells fork and exit at once: the sleeps are orphans, one of them in a
  // session of its own. The shell itself becomes the third sleep.
  Surec s = is.baslat({"/bin/sh", "-c",
                       "(setsid /bin/sleep 301 &); (/bin/sleep 302 &); exec /bin/sleep 303"});
  EXPECT_GT(s.kimlik(), 0);
  EXPECT_GE(s.tutamac(), 0);
  const std::vector<std::string> beklenen{"/bin/sleep 301", "/bin/sleep 302", "/bin/sleep 303"};
  // The subshells need a moment to fork and exec: read the tree until it has settled.
  std::vector<int> k;
  std::vector<std::string> satirlar;
  int bekci = 0, oturum_ana = 0, oturum_kacak = 0;
  for (auto son = std::chrono::steady_clock::now() + 10s;;) {
    k = _bekle_listele(is, 3);
    satirlar.clear();
    bekci = oturum_ana = oturum_kacak = 0;
    for (int p : k) {
      satirlar.push_back(_komut_satiri(p));
      int pp = 0, ot = 0;
      _durum(p, &pp, &ot);
      if (satirlar.back() == "/bin/sleep 303") {
        bekci = pp;
        oturum_ana = ot;
      }
      if (satirlar.back() == "/bin/sleep 301") oturum_kacak = ot;
    }
    auto sirali = satirlar;
    std::sort(sirali.begin(), sirali.end());
    if (sirali == beklenen || std::chrono::steady_clock::now() > son) break;
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_EQ(k.size(), 3u);
  std::sort(satirlar.begin(), satirlar.end());
  EXPECT_EQ(satirlar, beklenen);
  EXPECT_NE(oturum_ana, oturum_kacak);  // setsid did take effect
  ASSERT_GT(bekci, 0);
  EXPECT_NE(bekci, getpid());  // started by the keeper, not by the program

  is.kapat();
  EXPECT_FALSE(is.acik());
  for (int p : k) EXPECT_FALSE(_yasiyor(p)) << p;
  EXPECT_TRUE(_hepsi_gitti({bekci}, 2s));
  EXPECT_EQ(gunluk().find("WARNING"), std::string::npos);  // all exited: no warning
}

TEST_F(IsNesnesiTest, ProgramKilledWithSigkillTakesItsTreeDown) {
  int boru[2];
  ASSERT_EQ(pipe(boru), 0);
  pid_t cocuk = fork();
  ASSERT_GE(cocuk, 0);
  if (cocuk == 0) {
    // A program that holds a job and is then killed without any chance to clean up.
    close(boru[0]);
    try {
      auto* is = new IsNesnesi;
      is->baslat({"/bin/sh", "-c", "(/bin/sleep 311 &); exec /bin/sleep 312"});
      std::vector<int> k = _bekle_listele(*is, 2);
      int ppid = 0;
      _durum(k.at(0), &ppid);
      k.push_back(ppid);  // the keeper
      std::string metin;
      for (int p : k) metin += std::to_string(p) + " ";
      metin += "\n";
      if (write(boru[1], metin.data(), metin.size()) < 0) _exit(2);
    } catch (...) {
      _exit(3);
    }
    for (;;) pause();
  }
  close(boru[1]);
  std::string metin;
  char b[256];
  ssize_t r;
  while ((r = read(boru[0], b, sizeof b)) > 0) {
    metin.append(b, static_cast<std::size_t>(r));
    if (metin.find('\n') != std::string::npos) break;
  }
  close(boru[0]);
  std::istringstream i(metin);
  std::vector<int> k;
  for (int p; i >> p;) k.push_back(p);
  ASSERT_EQ(k.size(), 3u) << metin;
  for (int p : k) EXPECT_TRUE(_yasiyor(p));

  kill(cocuk, SIGKILL);
  int durum;
  waitpid(cocuk, &durum, 0);
  EXPECT_TRUE(_hepsi_gitti(k, 2s));
  for (int p : k)
    if (_yasiyor(p)) kill(p, SIGKILL);
}

TEST_F(IsNesnesiTest, MissingProgramLogsTheErrorAndLeavesTheJobEmpty) {
  IsNesnesi is;
  std::string yok = (_klasor / "yok").string();
  EXPECT_THROW(is.baslat({yok, "--bayrak"}), DosyaYok);
  EXPECT_NE(gunluk().find("ERROR kestrova.sistem.is_nesnesi: process start failed: "
                          "winerror=2 errno=2"),
            std::string::npos)
      << gunluk();
  EXPECT_TRUE(is.surec_kimlikleri().empty());
  // A folder is no program either, and the job stays usable after a failed start.
  EXPECT_THROW(is.baslat({_klasor.yol().string()}), IzinYok);
  Surec s = is.baslat({"/bin/sleep", "30"});
  EXPECT_EQ(_bekle_listele(is, 1), std::vector<int>{s.kimlik()});
}

TEST_F(IsNesnesiTest, StartedProcessGetsNullStdioNoOtherDescriptorsOwnEnvironmentAndFolder) {
  IsNesnesi diger;  // another job's socket must not leak into this one's processes either
  IsNesnesi is;
  setenv("KESTROVA_IS_DENEME", "deger 1", 1);
  auto eski = std::filesystem::current_path();
  std::filesystem::current_path(_klasor.yol());
  std::string cikti = (_klasor / "cikti").string();
  Surec s = is.baslat({"/bin/sh", "-c",
                       "exec 9>\"$0\"; pwd >&9; echo \"$KESTROVA_IS_DENEME\" >&9; "
                       "read x; echo \"read=$?\" >&9; echo hidden",
                       cikti});
  std::filesystem::current_path(eski);
  unsetenv("KESTROVA_IS_DENEME");
  ASSERT_TRUE(_hepsi_gitti({s.kimlik()}, 5s));
  EXPECT_EQ(test::dosya_oku(cikti), _klasor.yol().string() + "\ndeger 1\nread=1\n");

  Surec uyuyan = is.baslat({"/bin/sleep", "30"});
  ASSERT_EQ(_bekle_listele(is, 1).size(), 1u);
  std::vector<std::string> fd;
  for (const auto& g :
       std::filesystem::directory_iterator("/proc/" + std::to_string(uyuyan.kimlik()) + "/fd"))
    fd.push_back(g.path().filename().string() + " -> " +
                 std::filesystem::read_symlink(g.path()).string());
  std::sort(fd.begin(), fd.end());
  EXPECT_EQ(fd, (std::vector<std::string>{"0 -> /dev/null", "1 -> /dev/null", "2 -> /dev/null"}));
}

// Waits until the pidfd of `s` reports the process's end.
bool _bitti(const Surec& s) {
  pollfd p = {s.tutamac(), POLLIN, 0};
  return s.tutamac() >= 0 && ::poll(&p, 1, 10000) == 1;
}

TEST_F(IsNesnesiTest, TheJobTellsHowAStartedProcessEnded) {
  IsNesnesi is;
  struct Durum {
    const char* betik;
    bool cikti;
    int deger;
  } durumlar[] = {{"exit 7", true, 7}, {"exit 0", true, 0}, {"kill -TERM $$", false, SIGTERM}};
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.betik);
    Surec s = is.baslat({"/bin/sh", "-c", d.betik});
    ASSERT_TRUE(_bitti(s));
    const std::optional<int> durum = is.bitis_durumu(s);
    ASSERT_TRUE(durum.has_value());
    EXPECT_EQ(WIFEXITED(*durum), d.cikti);
    EXPECT_EQ(d.cikti ? WEXITSTATUS(*durum) : WTERMSIG(*durum), d.deger);
  }
  // Running: no status yet; ended by the test: its signal.
  Surec uyuyan = is.baslat({"/bin/sleep", "30"});
  EXPECT_EQ(is.bitis_durumu(uyuyan), std::nullopt);
  ASSERT_EQ(::kill(uyuyan.kimlik(), SIGKILL), 0);
  ASSERT_TRUE(_bitti(uyuyan));
  const auto durum = is.bitis_durumu(uyuyan);
  ASSERT_TRUE(durum.has_value());
  EXPECT_TRUE(WIFSIGNALED(*durum) && WTERMSIG(*durum) == SIGKILL);
  // A process this job never started.
  EXPECT_THROW(is.bitis_durumu(Surec(::getpid(), -1)), GecersizDeger);
  is.kapat();
  EXPECT_THROW(is.bitis_durumu(uyuyan), GecersizDeger);
}

TEST_F(IsNesnesiTest, TheJobHasAProcessGroupOfItsOwn) {
  // A terminal's ^C goes to the program's group; the browser must get it from the program's
  // orderly end, not from the terminal.
  IsNesnesi is;
  Surec s = is.baslat({"/bin/sleep", "30"});
  ASSERT_EQ(_bekle_listele(is, 1).size(), 1u);
  const pid_t grup = ::getpgid(s.kimlik());
  ASSERT_GT(grup, 0);
  EXPECT_NE(grup, ::getpgrp());
  EXPECT_NE(grup, s.kimlik()) << "the keeper leads the group";
}

TEST_F(IsNesnesiTest, SecondCloseDoesNothingAndAClosedJobStartsNothing) {
  IsNesnesi is;
  is.baslat({"/bin/sleep", "30"});
  ASSERT_EQ(_bekle_listele(is, 1).size(), 1u);
  is.kapat();
  auto bas = std::chrono::steady_clock::now();
  EXPECT_NO_THROW(is.kapat());
  EXPECT_LT(std::chrono::steady_clock::now() - bas, 50ms);
  EXPECT_FALSE(is.acik());
  EXPECT_THROW(is.baslat({"/bin/sleep", "30"}), GecersizDeger);
  EXPECT_EQ(gunluk().find("WARNING"), std::string::npos);
}

TEST_F(IsNesnesiTest, ProcessesNotExitedByTheDeadlineAreCountedAndShareOneDeadline) {
  std::vector<int> sureler;
  // A wait that never sees an exit: every process counts as still ending.
  IsNesnesi is([&](int, int ms) {
    sureler.push_back(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return false;
  });
  is.baslat({"/bin/sleep", "30"});
  is.baslat({"/bin/sleep", "31"});
  ASSERT_EQ(_bekle_listele(is, 2).size(), 2u);
  auto bas = std::chrono::steady_clock::now();
  is.kapat(0.5);
  auto gecen = std::chrono::steady_clock::now() - bas;
  EXPECT_LT(gecen, 1500ms);
  ASSERT_EQ(sureler.size(), 2u);
  EXPECT_GE(sureler[0], 400);
  EXPECT_LE(sureler[0], 500);
  EXPECT_EQ(sureler[1], 0);
  EXPECT_NE(gunluk().find("WARNING kestrova.sistem.is_nesnesi: job: 2 processes still ending "
                          "after 0.5 s"),
            std::string::npos)
      << gunluk();

  // The default wait prints as a whole number.
  IsNesnesi ikinci([](int, int) { return false; });
  ikinci.baslat({"/bin/sleep", "32"});
  ASSERT_EQ(_bekle_listele(ikinci, 1).size(), 1u);
  ikinci.kapat();
  EXPECT_NE(gunluk().find("job: 1 processes still ending after 10 s"), std::string::npos);
}

TEST_F(IsNesnesiTest, LeavingTheScopeEndsTheTreeAndNeverReplacesTheLeavingError) {
  std::vector<int> k;
  struct Iptal {};
  try {
    IsNesnesi is;
    is.baslat({"/bin/sh", "-c", "(/bin/sleep 321 &); exec /bin/sleep 322"});
    k = _bekle_listele(is, 2);
    throw Iptal{};
  } catch (const Iptal&) {
  }
  ASSERT_EQ(k.size(), 2u);
  EXPECT_TRUE(_hepsi_gitti(k, 2s));

  // A job whose keeper was killed cannot be listed: leaving logs that by its type name and
  // lets the caller's error through unchanged.
  int kacak = 0;
  try {
    IsNesnesi is;
    Surec s = is.baslat({"/bin/sleep", "323"});
    kacak = s.kimlik();
    ASSERT_EQ(_bekle_listele(is, 1).size(), 1u);
    int bekci = 0;
    _durum(s.kimlik(), &bekci);
    kill(bekci, SIGKILL);
    ASSERT_TRUE(_hepsi_gitti({bekci}, 2s));
    EXPECT_THROW(is.surec_kimlikleri(), SurecYok);
    throw std::runtime_error("the caller's own error");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the caller's own error");
  }
  EXPECT_NE(gunluk().find("job close failed (SurecYok)"), std::string::npos) << gunluk();
  if (kacak > 0) kill(kacak, SIGKILL);
}

}  // namespace
}  // namespace kestrova::sistem::is_nesnesi
