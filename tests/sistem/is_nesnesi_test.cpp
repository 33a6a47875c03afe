#include "kestrova/sistem/is_nesnesi.hpp"
#include "kestrova/sistem/bekci.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kestrova::sistem::is_nesnesi {
namespace {

using namespace std::chrono_literals;
using test::GeciciKlasor;

// State letter and parent of a process from /proc; 0 when it is gone.
char _durum(int pid, int* ppid = nullptr, int* oturum = nullptr) {
  std::string s = test::surec_dosyasi(pid, "stat");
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
  std::string s = test::surec_dosyasi(pid, "cmdline");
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

// Waits until the job lists exactly the processes with the command lines `beklenen` (sorted):
// a shell's subshells fork, exec and exit a moment after the start.
std::vector<int> _bekle_komutlar(IsNesnesi& is, const std::vector<std::string>& beklenen) {
  auto son = std::chrono::steady_clock::now() + 10s;
  std::vector<int> k;
  for (;;) {
    k = _bekle_listele(is, beklenen.size());
    std::vector<std::string> satirlar;
    for (int p : k) satirlar.push_back(_komut_satiri(p));
    std::sort(satirlar.begin(), satirlar.end());
    if (satirlar == beklenen || std::chrono::steady_clock::now() > son) return k;
    std::this_thread::sleep_for(20ms);
  }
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

// Starts a sleep in the job, then kills the job's keeper from outside; gives the sleep's id.
int _bekcisini_oldur(IsNesnesi& is) {
  Surec s = is.baslat({"/bin/sleep", "323"});
  EXPECT_EQ(_bekle_listele(is, 1).size(), 1u);
  int bekci = 0;
  _durum(s.kimlik(), &bekci);
  kill(bekci, SIGKILL);
  EXPECT_TRUE(_hepsi_gitti({bekci}, 2s));
  return s.kimlik();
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

// Runs `program` in a forked child, which then waits to be killed; gives the child's id and
// the numbers `program` reported (none when it failed).
std::pair<pid_t, std::vector<int>> _programda(const std::function<std::vector<int>()>& program) {
  int boru[2];
  if (pipe(boru) != 0) return {-1, {}};
  pid_t cocuk = fork();
  if (cocuk == 0) {
    close(boru[0]);
    try {
      std::string metin;
      for (int p : program()) metin += std::to_string(p) + " ";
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
  while (cocuk > 0 && (r = read(boru[0], b, sizeof b)) > 0) {
    metin.append(b, static_cast<std::size_t>(r));
    if (metin.find('\n') != std::string::npos) break;
  }
  close(boru[0]);
  std::istringstream i(metin);
  std::vector<int> k;
  for (int p; i >> p;) k.push_back(p);
  return {cocuk, k};
}

TEST_F(IsNesnesiTest, ProgramKilledWithSigkillTakesItsTreeDown) {
  // A program that holds a job and is then killed without any chance to clean up.
  auto [cocuk, k] = _programda([] {
    auto* is = new IsNesnesi;
    is->baslat({"/bin/sh", "-c", "(/bin/sleep 311 &); exec /bin/sleep 312"});
    std::vector<int> k = _bekle_komutlar(*is, {"/bin/sleep 311", "/bin/sleep 312"});
    int ppid = 0;
    _durum(k.at(0), &ppid);
    k.push_back(ppid);  // the keeper
    return k;
  });
  ASSERT_GE(cocuk, 0);
  ASSERT_EQ(k.size(), 3u);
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

TEST_F(IsNesnesiTest, EnvironmentEntriesGivenReplaceTheProgramsOwnOfTheSameName) {
  IsNesnesi is;
  setenv("KESTROVA_IS_DENEME", "eski", 1);
  std::string cikti = (_klasor / "ortam").string();
  Surec s = is.baslat({"/bin/sh", "-c", "env | grep '^KESTROVA_IS_' | sort > \"$0\"", cikti}, {},
                      {"KESTROVA_IS_DENEME=yeni", "KESTROVA_IS_EK=1"});
  unsetenv("KESTROVA_IS_DENEME");
  ASSERT_TRUE(_hepsi_gitti({s.kimlik()}, 5s));
  EXPECT_EQ(test::dosya_oku(cikti), "KESTROVA_IS_DENEME=yeni\nKESTROVA_IS_EK=1\n");
  EXPECT_THROW(is.baslat({"/bin/true"}, {}, {"ADSIZ"}), GecersizDeger);
}

TEST_F(IsNesnesiTest, AWorkingFolderTheUserCannotEnterStartsTheCommandAtTheRoot) {
  if (geteuid() == 0) GTEST_SKIP() << "root enters every folder: needs a normal user";
  const auto ust = _klasor / "kapali";
  std::filesystem::create_directories(ust / "ic");
  auto eski = std::filesystem::current_path();
  std::filesystem::current_path(ust / "ic");
  ASSERT_EQ(chmod(ust.c_str(), 0), 0);
  std::string cikti = (_klasor / "cikti").string();
  std::optional<Surec> s;
  {
    IsNesnesi is;
    EXPECT_NO_THROW(s.emplace(is.baslat({"/bin/sh", "-c", "pwd > \"$0\"", cikti})));
    std::filesystem::current_path(eski);
    chmod(ust.c_str(), 0700);
    if (s) {
      ASSERT_TRUE(_hepsi_gitti({s->kimlik()}, 5s));
    }
  }
  EXPECT_EQ(test::dosya_oku(cikti), "/\n");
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

  // The descriptors of a process that has finished starting: one that says it is ready and
  // then only waits (a program still starting may hold its locale files open for a moment).
  const std::string hazir = (_klasor / "hazir").string();
  Surec uyuyan = is.baslat({"/bin/sh", "-c",
                            "exec 9>\"$0\"; echo hazir >&9; exec 9>&-; "
                            "while :; do sleep 1; done",
                            hazir});
  const auto oku = [&] {
    std::error_code ec;
    return std::filesystem::exists(hazir, ec) ? test::dosya_oku(hazir) : std::string();
  };
  const auto son = std::chrono::steady_clock::now() + 10s;
  while (oku() != "hazir\n" && std::chrono::steady_clock::now() < son)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(oku(), "hazir\n");
  std::vector<std::string> fd;
  for (const auto& g :
       std::filesystem::directory_iterator("/proc/" + std::to_string(uyuyan.kimlik()) + "/fd"))
    fd.push_back(g.path().filename().string() + " -> " +
                 std::filesystem::read_symlink(g.path()).string());
  std::sort(fd.begin(), fd.end());
  EXPECT_EQ(fd, (std::vector<std::string>{"0 -> /dev/null", "1 -> /dev/null", "2 -> /dev/null"}));
}

// Descriptors handed to a start become 3, 4, ... in that order, in every kind of job, and
// nothing else is open there; the keeper keeps no copy (the pipe ends once the process has
// closed its own). More than the keeper takes are refused before anything is sent.
TEST_F(IsNesnesiTest, HandedDescriptorsBecomeThreeFourAndSoOnAndNothingElse) {
  for (bool ad_alani : {true, false}) {
    SCOPED_TRACE(ad_alani);
    IsNesnesi is({}, ad_alani);
    int giden[2], gelen[2];
    ASSERT_EQ(::pipe2(giden, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(gelen, O_CLOEXEC), 0);
    // Its own descriptors through a sleep whose /proc entry the test reads, then a line from
    // 3 to 4.
    Surec s = is.baslat({"/bin/sh", "-c", "read x <&3; echo \"$x\" >&4; exec sleep 30 <&3"},
                        {giden[0], gelen[1]});
    ::close(giden[0]);
    ::close(gelen[1]);
    ASSERT_EQ(::write(giden[1], "merhaba\n", 8), 8);
    std::string cikti;
    char b[64];
    ssize_t n;
    while (cikti.find('\n') == std::string::npos && (n = ::read(gelen[0], b, sizeof b)) > 0)
      cikti.append(b, static_cast<std::size_t>(n));
    EXPECT_EQ(cikti, "merhaba\n");
    std::vector<std::string> fd;
    const auto son = std::chrono::steady_clock::now() + 10s;
    do {
      fd.clear();
      std::this_thread::sleep_for(20ms);
      std::error_code ec;
      for (const auto& g : std::filesystem::directory_iterator(
               "/proc/" + std::to_string(s.kimlik()) + "/fd", ec))
        fd.push_back(g.path().filename().string());
      std::sort(fd.begin(), fd.end());
    } while (fd != std::vector<std::string>{"0", "1", "2", "3", "4"} &&
             std::chrono::steady_clock::now() < son);
    EXPECT_EQ(fd, (std::vector<std::string>{"0", "1", "2", "3", "4"}));
    is.kapat();
    // Every write end of the return pipe has gone with the job: its reader sees the end.
    EXPECT_EQ(::read(gelen[0], b, sizeof b), 0);
    ::close(giden[1]);
    ::close(gelen[0]);
  }
  IsNesnesi is;
  std::vector<int> cok(bekci::AZAMI_AKTARILAN + 1, 0);
  EXPECT_THROW(is.baslat({"/bin/true"}, cok), GecersizDeger);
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
  // orderly end, not from the terminal. Each command leads a group of its own, which the
  // keeper's end reaches with one signal.
  IsNesnesi is;
  Surec s = is.baslat({"/bin/sleep", "30"});
  ASSERT_EQ(_bekle_listele(is, 1).size(), 1u);
  const pid_t grup = ::getpgid(s.kimlik());
  ASSERT_GT(grup, 0);
  EXPECT_NE(grup, ::getpgrp());
  EXPECT_EQ(grup, s.kimlik()) << "the command leads a group of its own";
}

TEST_F(IsNesnesiTest, SecondCloseDoesNothingAndAClosedJobStartsNothing) {
  IsNesnesi is;
  is.baslat({"/bin/sleep", "30"});
  ASSERT_EQ(_bekle_listele(is, 1).size(), 1u);
  is.kapat();
  auto bas = std::chrono::steady_clock::now();
  EXPECT_NO_THROW(is.kapat());
  // Nothing is waited for (a keeper's end is waited up to 5 s); the bound allows for load.
  EXPECT_LT(std::chrono::steady_clock::now() - bas, 1s);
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
    kacak = _bekcisini_oldur(is);
    EXPECT_THROW(is.surec_kimlikleri(), SurecYok);
    throw std::runtime_error("the caller's own error");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the caller's own error");
  }
  // What the line says is what happened: the keeper was killed, and its namespace took the
  // tree with it.
  EXPECT_NE(gunluk().find("WARNING kestrova.sistem.is_nesnesi: job keeper ended early (killed by "
                          "signal 9); its PID namespace ended the tree with it"),
            std::string::npos)
      << gunluk();
  EXPECT_EQ(gunluk().find("the keeper ends the tree"), std::string::npos) << gunluk();
  EXPECT_TRUE(_hepsi_gitti({kacak}, 2s));
  if (kacak > 0 && _yasiyor(kacak)) kill(kacak, SIGKILL);
}

// The same loss of a subreaper keeper says that its processes may have been left behind.
TEST_F(IsNesnesiTest, ASubreaperKeeperThatIsGoneIsLoggedForWhatItMeans) {
  int kacak = 0;
  {
    IsNesnesi is({}, false);
    EXPECT_FALSE(is.ad_alaninda());
    kacak = _bekcisini_oldur(is);
  }
  EXPECT_NE(gunluk().find("job keeper ended early (killed by signal 9); processes of the tree "
                          "may still run"),
            std::string::npos)
      << gunluk();
  if (kacak > 0) kill(kacak, SIGKILL);
}

// ---- What goes once the tree has ended -----------------------------------------------------

// A folder the tree writes into until it is killed, with a folder inside, a FIFO and a link
// to a file outside; the keeper holds it by descriptor.
struct YazilanKlasor {
  explicit YazilanKlasor(const GeciciKlasor& k) : ust(k / "ust"), klasor(ust / "gecici") {
    std::filesystem::create_directories(klasor / "alt" / "alt");
    test::dosya_yaz(klasor / "alt" / "alt" / "dosya", "x");
    test::dosya_yaz(k / "disarida", "dokunulmaz");
    std::filesystem::create_symlink(k / "disarida", klasor / "bag");
    std::filesystem::create_directory_symlink(k.yol(), klasor / "klasor_bagi");
    mkfifo((klasor / "fifo").c_str(), 0600);
  }
  // Hands the folder to the job, and starts a process that keeps writing into it.
  void ver(IsNesnesi& is) {
    int u = open(ust.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int f = open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(u, 0);
    ASSERT_GE(f, 0);
    EXPECT_TRUE(is.bitince_sil(u, f, "gecici"));
    close(u);  // the keeper keeps its own copies
    close(f);
    yazan = is.baslat({"/bin/sh", "-c",
                       "while :; do mkdir -p '" + klasor.string() + "/yeni/$$'; : > '" +
                           klasor.string() + "/yeni/dosya'; sleep 0.01; done"})
                .kimlik();
    for (auto son = std::chrono::steady_clock::now() + 5s;
         !std::filesystem::exists(klasor / "yeni" / "dosya") &&
         std::chrono::steady_clock::now() < son;)
      std::this_thread::sleep_for(5ms);
  }
  std::filesystem::path ust, klasor;
  int yazan = 0;
};

// The folder handed to the job goes once its tree has ended, with everything the tree put
// in it, when the job closes and, as a subreaper, when the program is killed too (the keeper
// of a PID namespace dies with the program, and the program's next start removes what such a
// run left, see tarayici's eski_gecicileri_sil). Nothing is followed: the file and folder that
// links inside point to stay. A folder that is no longer the one handed over under that name
// (the user moved it away and made another) is left as it is, and so is the one moved away.
TEST_F(IsNesnesiTest, AFolderHandedToTheJobGoesOnceItsTreeHasEnded) {
  enum Son { KAPANIS, PROGRAM_OLDU, YERI_DEGISTI };
  struct Durum {
    const char* ad;
    Son son;
    bool ad_alani;
  };
  for (const Durum& d : {Durum{"closed, PID namespace", KAPANIS, true},
                         Durum{"closed, subreaper", KAPANIS, false},
                         Durum{"program killed, subreaper", PROGRAM_OLDU, false},
                         Durum{"moved away, PID namespace", YERI_DEGISTI, true}}) {
    SCOPED_TRACE(d.ad);
    GeciciKlasor k;
    YazilanKlasor y(k);
    if (d.son == PROGRAM_OLDU) {
      auto [cocuk, kimlikler] = _programda([&] {
        auto* is = new IsNesnesi({}, d.ad_alani);
        y.ver(*is);
        return std::vector<int>{is->bekci_kimligi(), y.yazan};
      });
      ASSERT_EQ(kimlikler.size(), 2u);
      kill(cocuk, SIGKILL);
      waitpid(cocuk, nullptr, 0);
      EXPECT_TRUE(_hepsi_gitti(kimlikler, 5s));
    } else {
      IsNesnesi is({}, d.ad_alani);
      y.ver(is);
      if (d.son == YERI_DEGISTI) {
        std::filesystem::rename(y.klasor, y.ust / "tasindi");
        std::filesystem::create_directory(y.klasor);
        test::dosya_yaz(y.klasor / "baska", "kalir");
      }
      is.kapat();
      EXPECT_FALSE(_yasiyor(y.yazan));
    }
    if (d.son == YERI_DEGISTI) {
      EXPECT_EQ(test::dosya_oku(y.klasor / "baska"), "kalir");
      EXPECT_TRUE(std::filesystem::exists(y.ust / "tasindi" / "alt" / "alt" / "dosya"));
    } else {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(y.klasor)));
      EXPECT_TRUE(std::filesystem::is_empty(y.ust));
    }
    EXPECT_EQ(test::dosya_oku(k / "disarida"), "dokunulmaz");
    EXPECT_TRUE(std::filesystem::exists(k / "ust"));
  }
}

// Once the tree has ended and its keeper has been reaped, what waits for that end runs once:
// before the close returns, or, for a close that leaves the rest of the end to the
// background, after it, with the tree gone by then. Such a close returns once none of the
// tree's processes can run again.
TEST_F(IsNesnesiTest, WhatWaitsForTheEndRunsOnceTheTreeIsGone) {
  for (bool arkada : {false, true}) {
    for (bool ad_alani : {true, false}) {
      SCOPED_TRACE(std::string(arkada ? "in the background" : "at the close") +
                   (ad_alani ? ", PID namespace" : ", subreaper"));
      struct Gozlem {
        std::atomic<int> kez{0};
        std::atomic<bool> agac_yasiyordu{false};
      };
      auto g = std::make_shared<Gozlem>();
      IsNesnesi is({}, ad_alani);
      Surec uyku = is.baslat({"/bin/sh", "-c", "(/bin/sleep 341 &); exec /bin/sleep 342"});
      std::vector<int> k = _bekle_komutlar(is, {"/bin/sleep 341", "/bin/sleep 342"});
      ASSERT_EQ(k.size(), 2u);
      k.push_back(is.bekci_kimligi());
      is.bitince([g, k] {
        for (int p : k) g->agac_yasiyordu = g->agac_yasiyordu || _yasiyor(p);
        ++g->kez;
      });
      is.kapat(VARSAYILAN_BEKLEME, arkada);
      EXPECT_FALSE(is.acik());
      if (!arkada) {
        EXPECT_EQ(g->kez.load(), 1);
      }
      // Killed: no process of the tree can run in user space again. Each is gone, a zombie,
      // in its exit (PF_EXITING), or has SIGKILL pending, which it takes before it could run.
      for (int p : {k[0], k[1]}) {
        const std::string st = test::surec_dosyasi(p, "stat");
        const auto kapa = st.rfind(')');
        if (kapa == std::string::npos) continue;  // gone
        unsigned long bayrak = 0;
        std::istringstream i(st.substr(kapa + 2));
        std::string alan;
        for (int n = 0; n < 6 && i >> alan; ++n) {
        }
        i >> bayrak;
        bool oldurucu = false;  // SIGKILL (9) pending, for the thread or the whole process
        std::istringstream durum(test::surec_dosyasi(p, "status"));
        for (std::string satir; std::getline(durum, satir);)
          if (satir.rfind("SigPnd:", 0) == 0 || satir.rfind("ShdPnd:", 0) == 0)
            oldurucu = oldurucu || (std::stoull(satir.substr(7), nullptr, 16) & (1ull << 8));
        EXPECT_TRUE(st[kapa + 2] == 'Z' || (bayrak & 0x4) || oldurucu) << st;
      }
      for (auto son = std::chrono::steady_clock::now() + 10s;
           g->kez.load() == 0 && std::chrono::steady_clock::now() < son;)
        std::this_thread::sleep_for(5ms);
      EXPECT_EQ(g->kez.load(), 1);
      EXPECT_FALSE(g->agac_yasiyordu.load());
      is.kapat();
      EXPECT_EQ(g->kez.load(), 1);
    }
  }
}

// ---- Hostile descendants ------------------------------------------------------------------

// Processes whose command line holds `isaret`.
std::vector<int> _isaretliler(const std::string& isaret) {
  std::vector<int> bulunan;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), son; !ec && it != son;
       it.increment(ec)) {
    const std::string ad = it->path().filename().string();
    if (ad.empty() || ad.find_first_not_of("0123456789") != std::string::npos) continue;
    int pid = std::stoi(ad);
    if (_yasiyor(pid) && _komut_satiri(pid).find(isaret) != std::string::npos)
      bulunan.push_back(pid);
  }
  return bulunan;
}

// The processes that still hold `isaret` a moment after the job ended: escapes, killed here.
int _kacaklar(const std::string& isaret) {
  std::this_thread::sleep_for(50ms);
  std::vector<int> k = _isaretliler(isaret);
  for (int p : k) kill(p, SIGKILL);
  return static_cast<int>(k.size());
}

// Says on descriptor 3 that it runs, then forks and lets its parent exit at once, for ever:
// the tree's one process keeps changing, and each holds descriptor 3.
const char* const SICRAYAN =
    "import os\n"
    "os.write(3, b'1')\n"
    "while True:\n"
    "    if os.fork() > 0:\n"
    "        os._exit(0)\n";

// A pipe whose write end every process of a hopper's tree holds. Each of them lives for one
// fork, so a look through /proc finds one only by chance (and not at all on a machine whose
// /proc is full of processes); the pipe tells for certain: its byte says the hopper runs, its
// end of file that no process of the tree is left.
struct Kanal {
  int oku = -1;
  int yaz = -1;
  Kanal() {
    int p[2];
    if (pipe2(p, O_CLOEXEC) == 0) {
      oku = p[0];
      yaz = p[1];
    }
  }
  ~Kanal() {
    yazani_kapat();
    if (oku >= 0) close(oku);
  }
  void yazani_kapat() {
    if (yaz >= 0) close(yaz);
    yaz = -1;
  }
  // What the read end says within `sure`: 1 a byte, 0 its end of file, -1 nothing in time.
  int bekle(std::chrono::milliseconds sure) const {
    const auto son = std::chrono::steady_clock::now() + sure;
    for (;;) {
      const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(
          son - std::chrono::steady_clock::now());
      struct pollfd p = {oku, POLLIN, 0};
      const int r = poll(&p, 1, static_cast<int>(std::max<long long>(kalan.count(), 0)));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return -1;
      char b;
      const ssize_t n = read(oku, &b, 1);
      if (n < 0 && errno == EINTR) continue;
      return n > 0 ? 1 : 0;
    }
  }
};

// After the job's end: 0 when no process of the hopper's tree is left, else 1, once every
// escaped one (found by `isaret`, again and again while the tree still holds the pipe) is killed.
int _kacan_sicrayan(const Kanal& k, const std::string& isaret) {
  for (;;) {
    const int r = k.bekle(10s);
    if (r == 0) return 0;
    if (r < 0) break;
  }
  for (auto son = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < son && k.bekle(5ms) != 0;)
    for (int p : _isaretliler(isaret)) kill(p, SIGKILL);
  return 1;
}

// Kills its parent (the keeper) and leaves a sleeper behind.
const char* const BEKCI_OLDUREN =
    "import os, signal, time\n"
    "os.kill(os.getppid(), signal.SIGKILL)\n"
    "if os.fork() == 0:\n"
    "    time.sleep(300)\n"
    "time.sleep(300)\n";

constexpr int DENEME = 40;

struct HopDurumu {
  const char* ad;
  bool ad_alani;
  bool program_olur;  // the program is killed, else the job is closed
};

class IsNesnesiSaldiriTest : public IsNesnesiTest,
                             public ::testing::WithParamInterface<HopDurumu> {};

TEST_P(IsNesnesiSaldiriTest, AForkAndExitHopperNeverEscapes) {
  const HopDurumu d = GetParam();
  if (d.ad_alani) {
    IsNesnesi deneme;
    if (!deneme.ad_alaninda()) GTEST_SKIP() << "no PID namespace on this system";
  }
  int kacan = 0;
  for (int i = 0; i < DENEME; ++i) {
    const std::string isaret = "kestrova-sicrayan-" + std::to_string(getpid()) + "-" +
                               std::to_string(i);
    const std::vector<std::string> komut{"/usr/bin/python3", "-c", SICRAYAN, isaret};
    Kanal kanal;
    ASSERT_GE(kanal.oku, 0);
    if (!d.program_olur) {
      IsNesnesi is({}, d.ad_alani);
      ASSERT_EQ(is.ad_alaninda(), d.ad_alani);
      is.baslat(komut, {kanal.yaz});
      kanal.yazani_kapat();
      ASSERT_EQ(kanal.bekle(10s), 1) << i;
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
      is.kapat();
    } else {
      int boru[2];
      ASSERT_EQ(pipe(boru), 0);
      pid_t program = fork();
      ASSERT_GE(program, 0);
      if (program == 0) {
        close(boru[0]);
        try {
          auto* is = new IsNesnesi({}, d.ad_alani);  // never closed: the program is killed
          Surec s = is->baslat(komut, {kanal.yaz});
          kanal.yazani_kapat();
          int bekci = 0;
          _durum(s.kimlik(), &bekci);
          if (write(boru[1], &bekci, sizeof bekci) < 0) _exit(2);
        } catch (...) {
          _exit(3);
        }
        for (;;) pause();
      }
      close(boru[1]);
      kanal.yazani_kapat();
      // The program never outlives the trial, whatever fails below.
      struct ProgramBitir {
        pid_t pid;
        ~ProgramBitir() {
          if (pid <= 0) return;
          kill(pid, SIGKILL);
          int durum;
          waitpid(pid, &durum, 0);
        }
      } bitir{program};
      int bekci = 0;
      ASSERT_EQ(read(boru[0], &bekci, sizeof bekci), static_cast<ssize_t>(sizeof bekci));
      close(boru[0]);
      ASSERT_GT(bekci, 0);
      ASSERT_EQ(kanal.bekle(10s), 1) << i;
      std::this_thread::sleep_for(std::chrono::milliseconds(i % 7));
      kill(program, SIGKILL);
      int durum;
      waitpid(program, &durum, 0);
      bitir.pid = -1;
      ASSERT_TRUE(_hepsi_gitti({bekci}, 10s)) << "the keeper did not end";
    }
    kacan += _kacan_sicrayan(kanal, isaret);
  }
  EXPECT_EQ(kacan, 0) << "escapes in " << DENEME << " trials";
}

INSTANTIATE_TEST_SUITE_P(
    Kipler, IsNesnesiSaldiriTest,
    ::testing::Values(HopDurumu{"AdAlaniKapat", true, false}, HopDurumu{"AdAlaniProgramOlur", true, true},
                      HopDurumu{"AltToplayiciKapat", false, false},
                      HopDurumu{"AltToplayiciProgramOlur", false, true}),
    [](const auto& bilgi) { return std::string(bilgi.param.ad); });

TEST_F(IsNesnesiTest, ADescendantCannotKillTheKeeperOfAPidNamespace) {
  {
    IsNesnesi deneme;
    if (!deneme.ad_alaninda()) GTEST_SKIP() << "no PID namespace on this system";
  }
  int kacan = 0;
  for (int i = 0; i < DENEME; ++i) {
    const std::string isaret = "kestrova-bekci-olduren-" + std::to_string(getpid()) + "-" +
                               std::to_string(i);
    IsNesnesi is;
    Surec s = is.baslat({"/usr/bin/python3", "-c", BEKCI_OLDUREN, isaret});
    int bekci = 0;
    _durum(s.kimlik(), &bekci);
    // Both processes run, so the kill has been tried.
    for (auto son = std::chrono::steady_clock::now() + 10s;
         _isaretliler(isaret).size() < 2 && std::chrono::steady_clock::now() < son;)
      std::this_thread::sleep_for(5ms);
    ASSERT_EQ(_isaretliler(isaret).size(), 2u) << i;
    EXPECT_TRUE(_yasiyor(bekci)) << i;
    is.kapat();
    kacan += _kacaklar(isaret);
  }
  EXPECT_EQ(kacan, 0) << "escapes in " << DENEME << " trials";
  EXPECT_EQ(gunluk().find("WARNING"), std::string::npos) << gunluk();
}

// Set in the environment of the copy of this program that runs one test as "nobody".
constexpr const char* SIRADAN_KOPYA = "KESTROVA_SIRADAN_KULLANICI_KOPYASI";

// Runs `is` as the user "nobody" when the test runs as root (as itself, in a child process,
// otherwise) and gives its result: 0 for success, 10 when the user could not be changed, 15
// for an error that escaped, 16 when the copy could not be started, any other code of `is`'s
// own. The job's keeper runs this program's own file again and starts its commands in the
// working folder, and the checkout may lie where that user cannot go (a home folder, a private
// temporary folder): so as root this program is copied into a folder of that user's, and the
// copy, started there as that user, runs the current test, whose call of this function runs
// `is` and ends the copy with its result.
int _siradan_kullanici_olarak(const std::function<int()>& is) {
  const auto sonuc_al = [&] {
    int sonuc = 15;
    try {
      sonuc = is();
    } catch (...) {
    }
    return sonuc;
  };
  if (std::getenv(SIRADAN_KOPYA)) {
    std::fflush(nullptr);
    _exit(sonuc_al());
  }
  const auto bekle = [](pid_t cocuk) {
    int durum = 0;
    while (waitpid(cocuk, &durum, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(durum) ? WEXITSTATUS(durum) : 128 + WTERMSIG(durum);
  };
  if (geteuid() != 0) {
    pid_t cocuk = fork();
    if (cocuk < 0) return -1;
    if (cocuk == 0) _exit(sonuc_al());
    return bekle(cocuk);
  }

  GeciciKlasor kopya;
  const std::filesystem::path program = kopya / "program";
  std::error_code ec;
  std::filesystem::copy_file("/proc/self/exe", program, ec);
  if (ec) {
    ADD_FAILURE() << "the test program could not be copied: " << ec.message();
    return -1;
  }
  for (const auto& p : {kopya.yol(), program}) {
    if (chown(p.c_str(), 65534, 65534) != 0) {
      ADD_FAILURE() << "chown failed: " << std::strerror(errno);
      return -1;
    }
  }
  // Everything the child needs is made before the fork: after it, only system calls.
  const auto* bilgi = ::testing::UnitTest::GetInstance()->current_test_info();
  std::vector<std::string> argumanlar = {
      program.string(),
      std::string("--gtest_filter=") + bilgi->test_suite_name() + "." + bilgi->name()};
  std::vector<std::string> ortam;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view x(*e);
    if (!x.starts_with("TMPDIR=") && !x.starts_with(SIRADAN_KOPYA)) ortam.emplace_back(x);
  }
  ortam.push_back(std::string(SIRADAN_KOPYA) + "=1");
  ortam.push_back("TMPDIR=" + kopya.yol().string());
  std::vector<char*> argv, envp;
  for (auto& a : argumanlar) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& o : ortam) envp.push_back(o.data());
  envp.push_back(nullptr);
  const std::string klasor = kopya.yol().string();

  std::fflush(nullptr);
  pid_t cocuk = fork();
  if (cocuk < 0) return -1;
  if (cocuk == 0) {
    if (chdir(klasor.c_str()) != 0 || setgroups(0, nullptr) != 0 ||
        setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
      _exit(10);
    execve(argv[0], argv.data(), envp.data());
    _exit(16);
  }
  return bekle(cocuk);
}

// A program that is not root still gets the namespace (inside a user namespace of its own),
// and the ids it is given are those of its own namespace.
TEST_F(IsNesnesiTest, AnUnprivilegedProgramGetsAPidNamespaceToo) {
  int sonuc = _siradan_kullanici_olarak([] {
    IsNesnesi is;
    if (!is.ad_alaninda()) return 11;
    Surec s = is.baslat({"/bin/sh", "-c", "exec /bin/sleep 326"});
    auto k = _bekle_listele(is, 1);
    if (k != std::vector<int>{s.kimlik()}) return 12;
    // The started process runs as the program's own user, not as an unmapped one.
    std::istringstream f(test::surec_dosyasi(s.kimlik(), "status"));
    std::string satir, uid;
    while (std::getline(f, satir))
      if (satir.rfind("Uid:", 0) == 0) uid = satir;
    if (uid.find(std::to_string(geteuid())) == std::string::npos) return 13;
    is.kapat();
    return _yasiyor(s.kimlik()) ? 14 : 0;
  });
  if (sonuc == 11) GTEST_SKIP() << "no user namespaces on this system";
  EXPECT_EQ(sonuc, 0) << "10: no change of user, 12: other ids, 13: another user, "
                         "14: outlived the job, 15: an error escaped, 16: no copy started";
}

// The number of PID namespaces a process is in, from the outermost: 1 for the program's own.
std::size_t _ad_alani_derinligi(int pid) {
  std::istringstream f(test::surec_dosyasi(pid, "status"));
  for (std::string satir; std::getline(f, satir);)
    if (satir.rfind("NSpid:", 0) == 0) {
      std::istringstream i(satir.substr(6));
      std::size_t n = 0;
      for (long x; i >> x;) ++n;
      return n;
    }
  return 0;
}

// Debian's Chromium with its own sandbox runs inside the job, as a user who is not root (the
// sandbox needs one): its renderers sit in namespaces of their own below the job's, and the
// whole tree ends with the job.
TEST_F(IsNesnesiTest, ChromiumKeepsItsSandboxInsideTheJob) {
  const char* CHROMIUM = "/usr/lib/chromium/chromium";
  if (access(CHROMIUM, X_OK) != 0) GTEST_SKIP() << "no Chromium";
  // Made by the user the browser runs as (as root, in the copy that runs as "nobody").
  GeciciKlasor ev;
  int sonuc = _siradan_kullanici_olarak([&] {
    setenv("HOME", ev.yol().c_str(), 1);
    IsNesnesi is;
    if (!is.ad_alaninda()) return 11;
    const std::size_t is_derinligi = _ad_alani_derinligi(getpid()) + 1;
    is.baslat({CHROMIUM, "--headless=new", "--no-first-run", "--disable-gpu",
               "--user-data-dir=" + (ev / "profil").string(), "about:blank"});
    std::vector<int> k;
    bool kum_alani = false;
    for (auto son = std::chrono::steady_clock::now() + 30s;
         !kum_alani && std::chrono::steady_clock::now() < son;) {
      std::this_thread::sleep_for(100ms);
      k = is.surec_kimlikleri();
      for (int p : k) {
        std::string satir = _komut_satiri(p);
        if (satir.find("--no-sandbox") != std::string::npos) return 12;
        if (satir.find("--type=renderer") != std::string::npos &&
            _ad_alani_derinligi(p) > is_derinligi)
          kum_alani = true;
      }
    }
    if (!kum_alani) return 13;
    k = is.surec_kimlikleri();
    is.kapat();
    for (int p : k)
      if (_yasiyor(p)) return 14;
    return 0;
  });
  if (sonuc == 11) GTEST_SKIP() << "no user namespaces on this system";
  EXPECT_EQ(sonuc, 0) << "10: no change of user, 12: sandbox off, 13: no sandboxed renderer, "
                         "14: a process outlived the job, 15: an error escaped, "
                         "16: no copy started";
}

}  // namespace
}  // namespace kestrova::sistem::is_nesnesi

namespace kestrova::sistem::is_nesnesi {
namespace {

// ---- The keeper's start and every exchange ---------------------------------------------------

// Keepers are started while eight other threads of the program allocate and free memory
// without pause: the keeper is a freshly executed program, so no lock that one of those
// threads holds at the clone can stop it. Each start and its short command end well within
// the exchange deadline, which would otherwise turn a hang into BekciYanitVermedi.
TEST_F(IsNesnesiTest, KeepersStartWhileOtherThreadsAllocateWithoutPause) {
  std::atomic<bool> dur{false};
  std::vector<std::thread> isciler;
  for (int i = 0; i < 8; ++i)
    isciler.emplace_back([&dur, i] {
      std::vector<std::unique_ptr<char[]>> tut(64);
      for (std::size_t n = 0; !dur.load(std::memory_order_relaxed); ++n) {
        tut[n % tut.size()] = std::make_unique<char[]>(16 + (n * 131 + i) % 8192);
      }
    });
  const int TUR = 200;
  std::chrono::duration<double> en_uzun{0};
  int biten = 0;
  for (int i = 0; i < TUR; ++i) {
    auto bas = std::chrono::steady_clock::now();
    try {
      IsNesnesi is({}, i % 2 == 0);
      Surec s = is.baslat({"/bin/true"});
      std::optional<int> durum;
      while (!(durum = is.bitis_durumu(s)) && std::chrono::steady_clock::now() - bas < 20s)
        std::this_thread::sleep_for(1ms);
      if (durum && WIFEXITED(*durum) && WEXITSTATUS(*durum) == 0) ++biten;
      is.kapat();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "start " << i << ": " << tur_adi(e);
    }
    en_uzun = std::max<std::chrono::duration<double>>(en_uzun,
                                                      std::chrono::steady_clock::now() - bas);
  }
  dur = true;
  for (auto& t : isciler) t.join();
  EXPECT_EQ(biten, TUR);
  // Each round is a few exchanges, each bounded by the exchange deadline.
  EXPECT_LT(en_uzun.count(), 3 * YANIT_SURESI) << "slowest round";
  EXPECT_EQ(gunluk().find("ERROR"), std::string::npos) << gunluk();
}

// A keeper that stops answering (stopped here with SIGSTOP) fails the exchange with its own
// error within the deadline the job was given; it is killed, and its namespace with it.
// The close has one bound, whatever its keeper does: a keeper that stops before the close
// (its listing gets no answer) or while the close waits for the tree (it never ends after
// the tree) is killed, and the close, exchanges and the keeper's end included, ends within its
// wait, the quarter second the keeper still gets for its own clean-up once the wait is used up
// and the quarter second a killed keeper gets to be reaped. The log says what was left, and
// what was killed and why, also when the close had no time at all.
TEST_F(IsNesnesiTest, TheCloseEndsWithinItsWaitWhateverTheKeeperDoes) {
  struct Durum {
    const char* ad;
    bool listeden_once;
    double bekle;
    const char* satir;
    // With no time left a busy machine may keep even the keeper's answers past the quarter
    // second they get: it is then killed as one that did not answer, and says so.
    const char* ya_da = nullptr;
  };
  std::size_t log_konumu = 0;  // each case reads its own lines
  for (const Durum& d :
       {Durum{"stopped before the close", true, 1.5,
              "job keeper did not answer within the close's wait of 1.5 s and was killed"},
        Durum{"stopped while the tree ends", false, 1.5,
              "job keeper killed before its own clean-up: it had not ended within the close's "
              "wait of 1.5 s"},
        Durum{"stopped while the tree ends, no time left", false, 0,
              "job keeper killed before its own clean-up: the close's wait of 0 s was used up, "
              "and it had not ended 250 ms after that",
              "job keeper did not answer within the close's wait of 0 s and was killed"}}) {
    for (bool ad_alani : {true, false}) {
      SCOPED_TRACE(std::string(d.ad) + (ad_alani ? ", PID namespace" : ", subreaper"));
      const double BEKLE = d.bekle;
      std::atomic<pid_t> bekci{-1};
      IsNesnesi is(
          [&](int t, int ms) {
            if (!d.listeden_once) kill(bekci.load(), SIGSTOP);
            pollfd p = {t, POLLIN, 0};
            return poll(&p, 1, ms) > 0;
          },
          ad_alani);
      Surec uyku = is.baslat({"/bin/sleep", "337"});
      ASSERT_EQ(_bekle_listele(is, 1).size(), 1u);
      bekci = is.bekci_kimligi();
      if (d.listeden_once) {
        ASSERT_EQ(kill(bekci, SIGSTOP), 0);
      }
      auto bas = std::chrono::steady_clock::now();
      try {
        is.kapat(BEKLE);
        EXPECT_FALSE(d.listeden_once) << "the listing got no answer and raised nothing";
      } catch (const BekciYanitVermedi&) {
        EXPECT_TRUE(d.listeden_once || d.ya_da);
      }
      std::chrono::duration<double> gecen = std::chrono::steady_clock::now() - bas;
      EXPECT_LT(gecen.count(), BEKLE + 0.25 + 0.25 + 0.25);
      EXPECT_FALSE(is.acik());
      EXPECT_TRUE(_hepsi_gitti({bekci}, 1s));
      if (is.ad_alaninda()) {
        EXPECT_TRUE(_hepsi_gitti({uyku.kimlik()}, 2s));
      }
      if (_yasiyor(uyku.kimlik())) kill(uyku.kimlik(), SIGKILL);
      const std::string l = gunluk().substr(log_konumu);
      log_konumu += l.size();
      EXPECT_TRUE(l.find(d.satir) != std::string::npos ||
                  (d.ya_da && l.find(d.ya_da) != std::string::npos))
          << l;
    }
  }
}

TEST_F(IsNesnesiTest, AKeeperThatDoesNotAnswerIsKilledWithinTheDeadline) {
  for (bool ad_alani : {true, false}) {
    constexpr double SURE = 0.5;
    IsNesnesi is({}, ad_alani, {}, SURE);
    Surec uyku = is.baslat({"/bin/sleep", "331"});
    const pid_t bekci = is.bekci_kimligi();
    ASSERT_GT(bekci, 0);
    ASSERT_EQ(kill(bekci, SIGSTOP), 0);
    auto bas = std::chrono::steady_clock::now();
    EXPECT_THROW(is.baslat({"/bin/true"}), BekciYanitVermedi) << ad_alani;
    std::chrono::duration<double> gecen = std::chrono::steady_clock::now() - bas;
    EXPECT_GE(gecen.count(), SURE) << ad_alani;
    EXPECT_LT(gecen.count(), SURE + 2.5) << ad_alani;  // the deadline, then the kill and reap
    EXPECT_FALSE(is.acik());
    EXPECT_FALSE(_yasiyor(bekci)) << ad_alani;
    if (is.ad_alaninda()) {
      EXPECT_TRUE(_hepsi_gitti({uyku.kimlik()}, 2s));
    }
    if (_yasiyor(uyku.kimlik())) kill(uyku.kimlik(), SIGKILL);
    EXPECT_NE(gunluk().find("job keeper did not answer in 0.5 s and was killed"),
              std::string::npos);
  }
}

// A cancel ends a start that waits for the keeper and the job with it, within the cancel's
// poll interval and the keeper's short release; a cancel that is already set refuses the job.
TEST_F(IsNesnesiTest, ACancelEndsTheWaitForTheKeeper) {
  std::atomic<bool> iptal{true};
  auto sorgu = [&] { return iptal.load(); };
  EXPECT_THROW(IsNesnesi({}, true, sorgu), IptalEdildi);

  iptal = false;
  IsNesnesi is({}, true, sorgu);
  Surec uyku = is.baslat({"/bin/sleep", "332"});
  const pid_t bekci = is.bekci_kimligi();
  ASSERT_EQ(kill(bekci, SIGSTOP), 0);  // the next answer never comes
  std::optional<std::chrono::steady_clock::time_point> istendi;
  std::thread t([&] {
    std::this_thread::sleep_for(300ms);
    istendi = std::chrono::steady_clock::now();
    iptal = true;
  });
  EXPECT_THROW(is.baslat({"/bin/true"}), IptalEdildi);
  auto bitti = std::chrono::steady_clock::now();
  t.join();
  ASSERT_TRUE(istendi);
  EXPECT_LT(std::chrono::duration<double>(bitti - *istendi).count(), 1.5);
  EXPECT_FALSE(is.acik());
  EXPECT_FALSE(_yasiyor(bekci));
  EXPECT_TRUE(_hepsi_gitti({uyku.kimlik()}, 2s));
}

// The keeper watches the thread that made it: when that thread ends without closing the
// job, the keeper ends the tree and itself, as a subreaper as well as in its own namespace.
TEST_F(IsNesnesiTest, TheTreeEndsWithTheThreadThatMadeTheJob) {
  for (bool ad_alani : {true, false}) {
    int uyku = 0, bekci = 0;
    std::thread([&] {
      auto* is = new IsNesnesi({}, ad_alani);  // never closed: its thread simply ends
      uyku = is->baslat({"/bin/sh", "-c", "(/bin/sleep 333 &); exec /bin/sleep 334"}).kimlik();
      bekci = is->bekci_kimligi();
    }).join();
    ASSERT_GT(uyku, 0);
    EXPECT_TRUE(_hepsi_gitti({uyku, bekci}, 5s)) << ad_alani;
    EXPECT_EQ(_kacaklar("/bin/sleep 333"), 0) << ad_alani;
  }
}

// A program killed while its keeper cannot run (stopped) still leaves no keeper behind: the
// keeper of a PID namespace gets SIGKILL when its parent dies, whatever state it is in.
TEST_F(IsNesnesiTest, AProgramKilledWhileItsKeeperIsStoppedLeavesNoKeeper) {
  auto [cocuk, k] = _programda([] {
    auto* is = new IsNesnesi;
    int uyku = is->baslat({"/bin/sleep", "335"}).kimlik();
    return std::vector<int>{is->ad_alaninda() ? 1 : 0, is->bekci_kimligi(), uyku};
  });
  ASSERT_GE(cocuk, 0);
  ASSERT_EQ(k.size(), 3u);
  if (!k[0]) {
    kill(cocuk, SIGKILL);
    waitpid(cocuk, nullptr, 0);
    GTEST_SKIP() << "no PID namespace on this system";
  }
  ASSERT_EQ(kill(k[1], SIGSTOP), 0);
  kill(cocuk, SIGKILL);
  waitpid(cocuk, nullptr, 0);
  EXPECT_TRUE(_hepsi_gitti({k[1], k[2]}, 5s));
  for (int p : {k[1], k[2]})
    if (_yasiyor(p)) kill(p, SIGKILL);
}

}  // namespace
}  // namespace kestrova::sistem::is_nesnesi
