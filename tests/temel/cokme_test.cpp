// The hooks for errors nothing caught (the log's records of them) and the crash file.
// Everything that installs a hook or crashes runs in a child process.
#include "kestrova/cokme.hpp"

#include "kestrova/gunluk.hpp"

#include "kestrova/hata.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::deneme {
// The tests expect this type to appear in the log as "kestrova.deneme.DavaHatasi", the string
// given here followed by the class name.
KESTROVA_HATA(DavaHatasi, GecersizDeger, "kestrova.deneme");
}

// Functions the crash report names by their exported symbols.
extern "C" [[gnu::noinline]] void kestrova_deneme_firlat(int derinlik) {
  // A call with depth n leaves n + 1 frames of this function on the stack at the throw: depth 3
  // gives the 4 frames that the thread test counts, depth 1 gives 2.
  if (derinlik > 0) {
    kestrova_deneme_firlat(derinlik - 1);
    // The empty asm gives the call above something to return to. Without it the compiler could
    // turn the recursion into a jump, and the frame counts would no longer hold.
    asm volatile("");
    return;
  }
  // The message carries a name, a path and a URL, so the tests can search the log for any part of
  // it that got through.
  throw kestrova::deneme::DavaHatasi("Yilmaz case at C:\\Dava\\Yilmaz https://gizli.example/");
}

extern "C" [[gnu::noinline]] void kestrova_deneme_std_firlat() {
  throw std::runtime_error("Yilmaz https://gizli.example/");
}

// The volatile write cannot be optimised away, so a null argument really faults, at address 0x0.
extern "C" [[gnu::noinline]] void kestrova_deneme_cok(volatile int* p) { *p = 1; }

extern "C" [[gnu::noinline]] void kestrova_deneme_bekle(std::atomic<int>* hazir) {
  // Counted only once the thread is inside this function, so a waiter that sees the count knows
  // this frame is on the stack.
  hazir->fetch_add(1);
  // pause() returns after a signal handler has run, so the loop keeps the thread in this function.
  for (;;) pause();
}

// Volatile, so the compiler cannot assume its value and must keep the recursion. Counting up from
// 0 does not meet -1 before the stack runs out.
volatile int kestrova_deneme_sinir = -1;

// Recurses until the stack overflows.
extern "C" [[gnu::noinline]] int kestrova_deneme_tas(int n) {
  // Each call takes at least 1 KiB of stack, so an 8 MiB stack is used up in fewer than 8192
  // calls.
  volatile char dolgu[1024];
  dolgu[0] = static_cast<char>(n);
  if (n == kestrova_deneme_sinir) return 0;
  // Reading the buffer after the call keeps the frame alive, so this cannot become a loop that
  // uses no stack.
  return kestrova_deneme_tas(n + 1) + dolgu[0];
}

namespace kestrova::cokme {
namespace {

namespace fs = std::filesystem;
using gunluk::_iz;
using gunluk::ana_hata;
using gunluk::gunlugu_kapat;
using gunluk::gunlugu_kur;
using gunluk::is_parcacigi_hatasi;
using test::dosya_oku;
using test::GeciciKlasor;

// Runs `f` in a child process and gives its wait status. The child ends with 0 when `f`
// returns, 98 when it throws.
int _cocukta(const std::function<void()>& f) {
  pid_t p = fork();
  if (p == 0) {
    // A core size limit of 0 keeps the deliberate crashes from leaving core files behind.
    rlimit r{0, 0};
    setrlimit(RLIMIT_CORE, &r);
    try {
      f();
    } catch (...) {
      _exit(98);
    }
    // _exit skips the exit handlers, static destructors and stdio buffers that the child copied
    // from the test process.
    _exit(0);
  }
  int durum = 0;
  waitpid(p, &durum, 0);
  return durum;
}

std::size_t _say(const std::string& s, const std::string& parca) {
  std::size_t n = 0;
  // The search resumes one character after the last match, so overlapping matches count too: "aa"
  // is found twice in "aaa".
  for (std::size_t p = s.find(parca); p != std::string::npos; p = s.find(parca, p + 1)) ++n;
  return n;
}

// Every frame's file is the repository's own relative path, a masked one, or unknown.
void _dosyalar_okunur_ya_da_maskeli(const std::string& kayit) {
  const std::string bas = "  File \"";
  for (std::size_t p = kayit.find(bas); p != std::string::npos; p = kayit.find(bas, p + 1)) {
    const std::size_t s = kayit.find('"', p + bas.size());
    const std::string dosya = kayit.substr(p + bas.size(), s - p - bas.size());
    // A colon would betray a drive letter or a URL, a leading slash an absolute path.
    EXPECT_TRUE(dosya == "<yol>" || dosya == "?" || (dosya[0] != '/' && dosya.find(':') == std::string::npos))
        << dosya;
  }
}

// The folder is made before the fork, so the child writes into it and the test reads the files
// back once the child has ended. Children leave through _exit or a signal, so their copy of the
// fixture is not destroyed there.
class Cokme : public ::testing::Test {
 protected:
  std::string gunluk() const { return dosya_oku(klasor / "gunluk" / "uygulama.log"); }
  std::string cokme() const { return dosya_oku(klasor / "cokme.log"); }
  void kur() const {
    gunlugu_kur((klasor / "gunluk").string());
    kancalari_kur(klasor.yol().string());
  }
  GeciciKlasor klasor;
};

TEST_F(Cokme, ThreadErrorLogsOneCriticalRecordWithoutItsMessage) {
  int durum = _cocukta([this] {
    kur();
    std::thread t([] {
      pthread_setname_np(pthread_self(), "isci");
      try {
        kestrova_deneme_firlat(3);
      } catch (...) {
        is_parcacigi_hatasi(std::current_exception(), "isci");
      }
    });
    t.join();
  });
  ASSERT_TRUE(WIFEXITED(durum) && WEXITSTATUS(durum) == 0) << durum;
  const std::string g = gunluk();
  EXPECT_EQ(_say(g, " CRITICAL "), 1u) << g;
  const std::string bas =
      " CRITICAL kestrova.gunluk: unhandled exception in thread isci: "
      "kestrova.deneme.DavaHatasi\r\n  File \"";
  // The time stamp, such as "2025-03-07 14:05:09,046", is 23 characters long, so this also proves
  // that the record is the first thing in the file.
  EXPECT_EQ(g.find(bas), 23u) << g;
  // Frames outermost first, from the thread's body to the place of the throw; not the
  // thread's start, which the error never passed through.
  EXPECT_EQ(g.find("start_thread"), std::string::npos) << g;
  // With the outermost frame first, the last "File" line is the place of the throw.
  const std::size_t son = g.rfind("  File \"");
  EXPECT_NE(g.find("tests/temel/cokme_test.cpp\", line ", son), std::string::npos) << g;
  EXPECT_NE(g.find("in kestrova_deneme_firlat", son), std::string::npos) << g;
  EXPECT_EQ(_say(g, "in kestrova_deneme_firlat"), 4u) << g;
  EXPECT_EQ(g.find("Yilmaz"), std::string::npos);
  EXPECT_EQ(g.find("gizli"), std::string::npos);
  // Not even a masked form of the message may appear.
  EXPECT_EQ(g.find("<url>"), std::string::npos);
  _dosyalar_okunur_ya_da_maskeli(g);
  EXPECT_EQ(cokme(), "");
}

TEST_F(Cokme, HooksNameTheTypeOnly) {
  // No hooks are installed here, only the log, so this test can run without a child process.
  gunlugu_kur((klasor / "gunluk").string());
  // An empty thread name is logged as "?". An error made by make_exception_ptr was not thrown from
  // the test's functions, and its record is expected to have no frames.
  is_parcacigi_hatasi(std::make_exception_ptr(std::runtime_error("Yilmaz /home/a")), "");
  ana_hata(std::make_exception_ptr(std::out_of_range("https://gizli.example/")));
  ana_hata(std::make_exception_ptr(42));
  // A null pointer writes no record, here and in the next call, so the six calls leave four
  // records.
  ana_hata(nullptr);
  is_parcacigi_hatasi(nullptr, "x");
  try {
    kestrova_deneme_firlat(0);
  } catch (...) {
    ana_hata(std::current_exception());
    EXPECT_EQ(_iz(std::current_exception()).rfind("kestrova.deneme.DavaHatasi\n  File \"", 0), 0u);
  }
  gunlugu_kapat();
  const std::string g = gunluk();
  std::vector<std::string> satirlar;
  for (std::size_t p = 0; p < g.size();) {
    std::size_t s = g.find("\r\n", p);
    // Only record lines start with the year; frame lines start with spaces and are passed over.
    // The 24 characters cut off are the time stamp and the space after it.
    if (g.compare(p, 2, "20") == 0) satirlar.push_back(g.substr(p + 24, s - p - 24));
    p = s + 2;
  }
  ASSERT_EQ(satirlar.size(), 4u) << g;
  EXPECT_EQ(satirlar[0],
            "CRITICAL kestrova.gunluk: unhandled exception in thread ?: std.runtime_error");
  EXPECT_EQ(satirlar[1], "CRITICAL kestrova.gunluk: unhandled exception: std.out_of_range");
  EXPECT_EQ(satirlar[2], "CRITICAL kestrova.gunluk: unhandled exception: int");
  EXPECT_EQ(satirlar[3], "CRITICAL kestrova.gunluk: unhandled exception: kestrova.deneme.DavaHatasi");
  EXPECT_EQ(g.find("Yilmaz"), std::string::npos);
  EXPECT_EQ(g.find("gizli"), std::string::npos);
}

TEST_F(Cokme, ErrorEscapingAThreadIsLoggedThenAborts) {
  test::dosya_yaz(klasor / "cokme.log", "earlier report\n");
  int durum = _cocukta([this] {
    kur();
    std::thread t([] {
      pthread_setname_np(pthread_self(), "kacak");
      kestrova_deneme_std_firlat();
    });
    t.join();
  });
  ASSERT_TRUE(WIFSIGNALED(durum) && WTERMSIG(durum) == SIGABRT) << durum;
  const std::string g = gunluk();
  EXPECT_EQ(_say(g, " CRITICAL "), 1u) << g;
  EXPECT_NE(g.find(" CRITICAL kestrova.gunluk: unhandled exception in thread kacak: "
                   "std.runtime_error\r\n  File \""),
            std::string::npos)
      << g;
  // The frames of the throw, taken while terminate still had the whole stack.
  EXPECT_NE(g.find("in kestrova_deneme_std_firlat"), std::string::npos) << g;
  EXPECT_EQ(g.find("Yilmaz"), std::string::npos);
  _dosyalar_okunur_ya_da_maskeli(g);
  const std::string c = cokme();
  EXPECT_EQ(c.rfind("earlier report\n", 0), 0u);
  EXPECT_NE(c.find("Fatal fault: Aborted (SIGABRT) after std::terminate"), std::string::npos) << c;
  EXPECT_EQ(c.find("Yilmaz"), std::string::npos);
}

TEST_F(Cokme, ErrorEscapingTheMainThreadIsLoggedByItsFrames) {
  int durum = _cocukta([this] {
    kur();
    // The noexcept lambda turns the escaping error into std::terminate. Without it, the catch in
    // _cocukta would take the error and the child would end with 98.
    [&]() noexcept { kestrova_deneme_firlat(1); }();
  });
  ASSERT_TRUE(WIFSIGNALED(durum) && WTERMSIG(durum) == SIGABRT) << durum;
  const std::string g = gunluk();
  EXPECT_NE(g.find(" CRITICAL kestrova.gunluk: unhandled exception: "
                   "kestrova.deneme.DavaHatasi\r\n  File \""),
            std::string::npos)
      << g;
  EXPECT_EQ(_say(g, "in kestrova_deneme_firlat"), 2u) << g;
  EXPECT_EQ(g.find("Yilmaz"), std::string::npos);
}

TEST_F(Cokme, SegfaultAppendsTheFaultAndEveryThreadsStack) {
  test::dosya_yaz(klasor / "cokme.log", "earlier report\n");
  pid_t cocuk_tid[2] = {0, 0};
  int boru[2];
  // The pipe is opened before the fork because the child's variables are its own copy; the thread
  // ids can only come back through it.
  ASSERT_EQ(pipe(boru), 0);
  int durum = _cocukta([&] {
    kur();
    std::atomic<int> hazir{0};
    std::vector<std::thread> t;
    for (int i = 0; i < 2; ++i)
      t.emplace_back([&] {
        // The id is written before the thread reports itself ready, so both ids are in the pipe
        // before the crash.
        pid_t k = gettid();
        (void)!write(boru[1], &k, sizeof k);
        kestrova_deneme_bekle(&hazir);
      });
    while (hazir.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kestrova_deneme_cok(nullptr);
  });
  ASSERT_TRUE(WIFSIGNALED(durum) && WTERMSIG(durum) == SIGSEGV) << durum;
  ASSERT_EQ(read(boru[0], cocuk_tid, sizeof cocuk_tid), static_cast<ssize_t>(sizeof cocuk_tid));
  close(boru[0]);
  close(boru[1]);
  const std::string c = cokme();
  EXPECT_EQ(c.rfind("earlier report\n=== ", 0), 0u) << c;
  EXPECT_NE(c.find("Fatal fault: Segmentation fault (SIGSEGV) at address 0x0\n"), std::string::npos)
      << c;
  const std::size_t simdiki = c.find("\nCurrent thread ");
  ASSERT_NE(simdiki, std::string::npos) << c;
  // The faulting thread first, its innermost frame the faulting function.
  EXPECT_NE(c.find("  #0 0x", simdiki), std::string::npos);
  const std::size_t ilk = c.find("\n", c.find("  #0 0x", simdiki));
  // Only the text up to the end of the #0 line is searched, so the function must be the innermost
  // frame, not just somewhere in the stack.
  EXPECT_NE(c.substr(simdiki, ilk - simdiki).find("kestrova_deneme_cok"), std::string::npos) << c;
  for (pid_t tid : cocuk_tid) {
    const std::string bas = "\nThread " + std::to_string(tid) + " (most recent call first):\n";
    const std::size_t p = c.find(bas);
    ASSERT_NE(p, std::string::npos) << c;
    // A blank line ends a thread's block, which keeps the search from running on into the next
    // thread's frames.
    const std::size_t son = c.find("\n\n", p + 1);
    EXPECT_NE(c.substr(p, son - p).find("kestrova_deneme_bekle"), std::string::npos) << c;
  }
  // The crashing main thread and the two waiting ones.
  EXPECT_EQ(_say(c, " (most recent call first):\n"), 3u) << c;
  // A signal is reported in the crash file alone; the log gets no record.
  EXPECT_EQ(gunluk(), "");
}

TEST_F(Cokme, StackOverflowOnAThreadWithItsOwnSignalStack) {
  int durum = _cocukta([this] {
    kur();
    std::thread t([] {
      // An alternate signal stack belongs to one thread. The handler needs it here, since the
      // overflowed stack has no room left to run on.
      sinyal_yigini_kur();
      kestrova_deneme_tas(0);
    });
    t.join();
  });
  ASSERT_TRUE(WIFSIGNALED(durum) && WTERMSIG(durum) == SIGSEGV) << durum;
  const std::string c = cokme();
  EXPECT_NE(c.find("Fatal fault: Segmentation fault (SIGSEGV)"), std::string::npos) << c;
  const std::size_t p = c.find("\nCurrent thread ");
  ASSERT_NE(p, std::string::npos) << c;
  EXPECT_NE(c.find("kestrova_deneme_tas", p), std::string::npos);
  // The overflowed thread and the main thread, which is waiting in join.
  EXPECT_EQ(_say(c, " (most recent call first):\n"), 2u) << c;
}

TEST_F(Cokme, CrashFileIsCreatedEmptyAndKept) {
  // The second round finds the file already there and must accept it without writing to it.
  for (int i = 0; i < 2; ++i) {
    int durum = _cocukta([this] {
      if (kancalari_kur(klasor.yol().string()) != (klasor / "cokme.log").string()) _exit(1);
    });
    ASSERT_TRUE(WIFEXITED(durum) && WEXITSTATUS(durum) == 0) << durum;
  }
  EXPECT_EQ(cokme(), "");
  // A missing folder: the operating-system error, with the terminate hook already in place.
  int durum = _cocukta([this] {
    const auto onceki = std::get_terminate();
    try {
      kancalari_kur((klasor / "yok").string());
    } catch (const DosyaYok&) {
      // 7 means the hook was already replaced when the error came, 8 that it was not; no error at
      // all would give 0.
      _exit(std::get_terminate() != onceki ? 7 : 8);
    }
  });
  EXPECT_TRUE(WIFEXITED(durum) && WEXITSTATUS(durum) == 7) << durum;
  EXPECT_FALSE(fs::exists(klasor / "yok"));
}

TEST_F(Cokme, CrashFileIsPrivateAndNeverOpenedThroughALink) {
  // Made under the usual umask, readable by the user alone.
  int durum = _cocukta([this] {
    ::umask(022);
    // Umask 022 alone would let a file made with mode 0666 become 0644, so the 0600 expected below
    // must come from the hook's own code.
    kancalari_kur(klasor.yol().string());
  });
  ASSERT_TRUE(WIFEXITED(durum) && WEXITSTATUS(durum) == 0) << durum;
  EXPECT_EQ(fs::status(klasor / "cokme.log").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);

  // A link in its place, dangling or not, is refused: no target is created or written.
  test::dosya_yaz(klasor / "hedef", "another file");
  for (const char* hedef : {"hedef", "yok"}) {
    // A folder of its own for each case, since the fixture's already holds a real cokme.log.
    GeciciKlasor k;
    fs::create_symlink(klasor / hedef, k / "cokme.log");
    durum = _cocukta([&] {
      try {
        kancalari_kur(k.yol().string());
      } catch (const SistemHatasi& e) {
        // ELOOP is the error open gives for a symbolic link under O_NOFOLLOW; any other error
        // number ends the child with 8.
        _exit(e.hata_no() == ELOOP ? 7 : 8);
      }
    });
    EXPECT_TRUE(WIFEXITED(durum) && WEXITSTATUS(durum) == 7) << hedef << " " << durum;
  }
  EXPECT_EQ(dosya_oku(klasor / "hedef"), "another file");
  // symlink_status does not follow links, so even a dangling link at this path would count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(klasor / "yok")));
}

}  // namespace
}  // namespace kestrova::cokme
