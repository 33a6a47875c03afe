// The self-check: the command-line rule and the page address in-process, and whole runs of
// the built program against a visible Chromium under the test's X server, with every user
// folder isolated in a temporary folder.
#include "kestrova/oz_denetim.hpp"

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/cekirdek/manifest.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/pencereler.hpp"
#include "kestrova/sistem/tarayici.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::oz_denetim {
namespace {

namespace fs = std::filesystem;
namespace json = cekirdek::json;
using test::GeciciKlasor;

TEST(OzDenetimHedef, OnlyTheSwitchAndOneFolderSelectTheMode) {
  struct Durum {
    std::vector<std::string> argumanlar;
    std::optional<std::string> beklenen;
  };
  const Durum durumlar[] = {
      {{"--oz-denetim", "/tmp/x"}, "/tmp/x"},
      {{"--oz-denetim", "goreli/klasor"}, "goreli/klasor"},
      {{"--oz-denetim", ""}, ""},  // the working folder
      {{"--oz-denetim", "a-b"}, "a-b"},
      {{}, std::nullopt},
      {{"--oz-denetim"}, std::nullopt},
      {{"--oz-denetim", "a", "b"}, std::nullopt},
      {{"/tmp/x", "--oz-denetim"}, std::nullopt},
      {{"--OZ-DENETIM", "/tmp/x"}, std::nullopt},
      {{"--oz-denetim=", "/tmp/x"}, std::nullopt},
      {{"--oz-denetim", "-"}, std::nullopt},
      {{"--oz-denetim", "--yardim"}, std::nullopt},
  };
  for (const auto& d : durumlar) {
    std::string ad;
    for (const auto& a : d.argumanlar) ad += "[" + a + "]";
    const auto h = hedef(d.argumanlar);
    ASSERT_EQ(h.has_value(), d.beklenen.has_value()) << ad;
    if (h) {
      EXPECT_EQ(h->string(), *d.beklenen) << ad;
    }
  }
}

TEST(OzDenetimAdres, PercentEncodesThePageBytes) {
  ASSERT_EQ(SAYFA.size(), 173u);
  const std::string a = _adres();
  EXPECT_EQ(a.size(), 320u);
  EXPECT_EQ(a.rfind("data:text/html;charset=utf-8,%3C%21doctype%20html%3E%3Chtml%3E", 0), 0u);
  for (const char* parca : {"%3C/title%3E", "%E2%80%94", "%C4%B1", "%C3%96z%20denetim",
                            "charset%3D%27utf-8%27", "%3Ch1%3ETessavane%3C/h1%3E"})
    EXPECT_NE(a.find(parca), std::string::npos) << parca;
  EXPECT_EQ(a.find('+'), std::string::npos);
  EXPECT_EQ(a.find(' '), std::string::npos);
  EXPECT_EQ(_yuzde_kodla("AZaz09-._~/ +%\x7f\xff"), "AZaz09-._~/%20%2B%25%7F%FF");
}

using saat = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The process id of the living browser whose profile is `profil` (its main process, which
// carries no --type= switch), once one runs.
std::optional<int> tarayici_sureci(const fs::path& profil) {
  std::error_code ec;
  for (const auto& g : fs::directory_iterator("/proc", ec)) {
    const std::string ad = g.path().filename().string();
    if (ad.empty() || ad.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process may end while its command line is read (the read then fails): not ours.
    std::string s;
    try {
      std::ifstream f(g.path() / "cmdline");
      s.assign(std::istreambuf_iterator<char>(f), {});
    } catch (const std::exception&) {
      continue;
    }
    // Its arguments as it started them, each ended by a NUL, or as the browser rewrites its
    // process title once it runs (without a session bus, before its helpers start): joined by
    // spaces.
    const std::string profil_argumani = "--user-data-dir=" + profil.string();
    const auto i = s.find(profil_argumani);
    if (i == std::string::npos) continue;
    const auto sonra = i + profil_argumani.size();
    if (sonra < s.size() && s[sonra] != '\0' && s[sonra] != ' ') continue;
    if (s.find("--remote-debugging-pipe") == std::string::npos) continue;
    if (s.find("--type=") != std::string::npos) continue;
    if (!test::surec_calisiyor(std::atoi(ad.c_str()))) continue;  // killed, being torn down
    return std::atoi(ad.c_str());
  }
  return std::nullopt;
}

// Waits (at most a minute) until the program's browser runs with a helper process: the
// capture is then under way, before its page has even been asked for.
bool tarayici_hazir(const fs::path& profil, pid_t program) {
  const auto son = saat::now() + 60s;
  while (saat::now() < son) {
    if (::waitpid(program, nullptr, WNOHANG) != 0) return false;
    if (auto pid = tarayici_sureci(profil)) {
      // A helper process below it (its zygote): the browser is past its start.
      std::error_code ec;
      for (const auto& g : fs::directory_iterator("/proc", ec)) {
        std::string s;
        try {
          std::ifstream f(g.path() / "stat");
          s.assign(std::istreambuf_iterator<char>(f), {});
        } catch (const std::exception&) {
          continue;
        }
        const auto k = s.rfind(')');
        if (k != std::string::npos && k + 4 < s.size() && std::atoi(s.c_str() + k + 4) == *pid)
          return true;
      }
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Waits for the program's end; its wait status.
int bitisi_bekle(pid_t pid) {
  int durum = 0;
  while (::waitpid(pid, &durum, 0) < 0 && errno == EINTR) {
  }
  return durum;
}

// Whole runs of the built program.
class OzDenetimCalisma : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run under xvfb-run";
    for (const char* d : {"HOME", "LOCALAPPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                          "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      const fs::path p = _ev.yol() / d;
      fs::create_directories(p);
      fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace);
      _ortam.push_back(std::string(d) + "=" + p.string());
    }
  }

  // Runs the program with the isolated folders and without any proxy, after `onek` (a
  // command that runs the rest, such as a change of user) when given.
  test::KomutSonucu calistir(const std::vector<std::string>& argumanlar,
                             const std::vector<std::string>& ek = {},
                             const std::vector<std::string>& onek = {},
                             const fs::path& program = test::derleme_kok() / "tessavane") {
    return test::calistir(komut(argumanlar, ek, onek, program));
  }

  // The same command without waiting for it: the program's process id ("env" execs it).
  pid_t baslat(const std::vector<std::string>& argumanlar, const std::vector<std::string>& ek = {},
               const std::vector<std::string>& onek = {}) {
    const std::vector<std::string> argv = komut(argumanlar, ek, onek);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int bos = ::open("/dev/null", O_RDWR);
      ::dup2(bos, 0);
      ::dup2(bos, 1);
      ::dup2(bos, 2);
      std::vector<char*> a;
      for (const auto& x : argv) a.push_back(const_cast<char*>(x.c_str()));
      a.push_back(nullptr);
      ::execvp(a[0], a.data());
      ::_exit(127);
    }
    return pid;
  }

  std::vector<std::string> komut(const std::vector<std::string>& argumanlar,
                                 const std::vector<std::string>& ek = {},
                                 const std::vector<std::string>& onek = {},
                                 const fs::path& program = test::derleme_kok() / "tessavane") {
    std::vector<std::string> argv = onek;
    argv.push_back("env");
    for (const char* d : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                          "ALL_PROXY", "auto_proxy"}) {
      argv.push_back("-u");
      argv.push_back(d);
    }
    argv.insert(argv.end(), _ortam.begin(), _ortam.end());
    argv.insert(argv.end(), ek.begin(), ek.end());
    argv.push_back(program.string());
    argv.insert(argv.end(), argumanlar.begin(), argumanlar.end());
    return argv;
  }

  fs::path profil() { return _ev.yol() / "LOCALAPPDATA" / "Tessavane" / "tarayici"; }

  std::string gunluk() {
    const fs::path p = _ev.yol() / "LOCALAPPDATA" / "Tessavane" / "gunluk" / "uygulama.log";
    return fs::exists(p) ? test::dosya_oku(p) : std::string();
  }

  GeciciKlasor _ev, _cikti;
  std::vector<std::string> _ortam;
};

TEST_F(OzDenetimCalisma, CapturesVerifiesAndReplacesAnEarlierResult) {
  const fs::path klasor = _cikti / "derin" / "cikti";
  fs::create_directories(klasor);
  test::dosya_yaz(klasor / "oz_denetim.json", "eski");

  const auto s = calistir({"--oz-denetim", klasor.string()});
  ASSERT_EQ(s.cikis_kodu, 0) << s.hata << gunluk();

  const std::string bayt = test::dosya_oku(klasor / "oz_denetim.json");
  const json::Deger k = json::oku(bayt);
  std::vector<std::string> anahtarlar;
  for (const auto& [a, _] : k.items()) anahtarlar.push_back(a);
  EXPECT_EQ(anahtarlar, (std::vector<std::string>{"surum", "derlenmis", "tamam", "hata",
                                                   "zaman_utc", "yukleme_bitisi", "tarayici",
                                                   "dosyalar"}));
  EXPECT_EQ(k["surum"], "1.0.1");
  EXPECT_EQ(k["derlenmis"], false);
  EXPECT_EQ(k["tamam"], true);
  EXPECT_EQ(k["hata"], "");
  const std::string zaman = k["zaman_utc"].get<std::string>();
  EXPECT_EQ(zaman.size(), 25u) << zaman;
  EXPECT_EQ(zaman.substr(19), "+00:00");
  EXPECT_TRUE(k["yukleme_bitisi"] == "sessiz" || k["yukleme_bitisi"] == "ust_sinir");
  EXPECT_TRUE(k["tarayici"].is_string());
  EXPECT_EQ(k["dosyalar"], json::Deger::parse(
                               R"(["ag.json", "ekran.png", "manifest.json", "yakalama.json"])"));

  // The layout python3 writes with indent 1 and CR LF, no final line break, no BOM.
  const auto py = test::calistir(
      {test::PYTHON3, "-c",
       "import json,sys; b=sys.stdin.buffer.read(); "
       "sys.stdout.buffer.write(json.dumps(json.loads(b.decode('utf-8')), ensure_ascii=False, "
       "indent=1).replace('\\n','\\r\\n').encode('utf-8'))"},
      bayt);
  ASSERT_EQ(py.cikis_kodu, 0) << py.hata;
  EXPECT_EQ(py.cikti, bayt);

  // One capture folder under "vaka", whole, holding nothing of the self-check.
  std::vector<fs::path> yakalamalar;
  for (const auto& e : fs::directory_iterator(klasor / "vaka")) yakalamalar.push_back(e.path());
  ASSERT_EQ(yakalamalar.size(), 1u);
  const auto d = sistem::paket::dogrula(yakalamalar[0]);
  EXPECT_TRUE(cekirdek::manifest::butun_mu(d.farklar));
  const json::Deger meta = json::oku(test::dosya_oku(yakalamalar[0] / "yakalama.json"));
  EXPECT_EQ(meta["adres_istenen"], _adres());
  EXPECT_EQ(meta["baslik"], "Tessavane oz denetim");
  EXPECT_EQ(meta["gorunur_pencere"], true);
  EXPECT_EQ(meta["tarayici"], k["tarayici"]);
  EXPECT_EQ(meta["yukleme_bitisi"], k["yukleme_bitisi"]);
  EXPECT_FALSE(fs::exists(klasor / "vaka" / "vaka.json"));

  const std::string g = gunluk();
  const auto bas = g.find("INFO kestrova.oz_denetim: oz_denetim basladi\r\n");
  const auto tamam = g.find("INFO kestrova.oz_denetim: oz_denetim tamam=True\r\n");
  const auto son = g.find("INFO kestrova.gunluk: cikis sebep=oz_denetim\r\n");
  ASSERT_NE(bas, std::string::npos) << g;
  ASSERT_NE(tamam, std::string::npos) << g;
  ASSERT_NE(son, std::string::npos) << g;
  EXPECT_LT(bas, tamam);
  EXPECT_LT(tamam, son);
  EXPECT_EQ(g.find(_cikti.yol().string()), std::string::npos) << "a path reached the log";
  EXPECT_EQ(g.find("data:"), std::string::npos) << "the address reached the log";
}

TEST_F(OzDenetimCalisma, EndingSignalsCancelTheCaptureAndExitWithTheirCode) {
  // The time from a browser that answers to the end: of a whole run, and of runs that get an
  // ending signal at that moment. A cancelled run skips the page's load and quiet waits.
  const fs::path butun = _cikti / "butun";
  const pid_t ilk = baslat({"--oz-denetim", butun.string()});
  ASSERT_TRUE(tarayici_hazir(profil(), ilk));
  const auto t0 = saat::now();
  const int ilk_durum = bitisi_bekle(ilk);
  const auto butun_sure = saat::now() - t0;
  ASSERT_TRUE(WIFEXITED(ilk_durum) && WEXITSTATUS(ilk_durum) == 0) << ilk_durum << gunluk();

  const struct {
    int sinyal;
    const char* ad;
  } durumlar[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const fs::path log = _ev.yol() / "LOCALAPPDATA" / "Tessavane" / "gunluk" / "uygulama.log";
    fs::remove(log);
    const fs::path klasor = _cikti / d.ad;
    const pid_t pid = baslat({"--oz-denetim", klasor.string()});
    ASSERT_TRUE(tarayici_hazir(profil(), pid)) << gunluk();
    ASSERT_EQ(::kill(pid, d.sinyal), 0);
    const auto t1 = saat::now();
    const int durum = bitisi_bekle(pid);
    const auto sure = saat::now() - t1;

    ASSERT_TRUE(WIFEXITED(durum)) << durum;
    EXPECT_EQ(WEXITSTATUS(durum), 128 + d.sinyal);
    EXPECT_LT(sure, butun_sure);
    // Cancelled as the user's cancel is: no capture folder left, no browser left.
    EXPECT_TRUE(fs::is_empty(klasor / "vaka"));
    EXPECT_EQ(tarayici_sureci(profil()), std::nullopt);
    const json::Deger k = json::oku(test::dosya_oku(klasor / "oz_denetim.json"));
    EXPECT_EQ(k["hata"], "YakalamaIptal");
    EXPECT_EQ(k["tamam"], false);
    const std::string g = gunluk();
    const auto sinyal = g.find(std::string("INFO kestrova.sistem.sinyaller: ending signal ") +
                               d.ad + " received\r\n");
    const auto son = g.find("INFO kestrova.gunluk: cikis sebep=oz_denetim\r\n");
    ASSERT_NE(sinyal, std::string::npos) << g;
    ASSERT_NE(son, std::string::npos) << g;
    EXPECT_LT(sinyal, son);
    EXPECT_NE(g.find("oz_denetim failed: YakalamaIptal"), std::string::npos) << g;
  }
}

TEST_F(OzDenetimCalisma, NoDisplayFailsAtOnceWithoutABrowser) {
  const fs::path klasor = _cikti.yol();
  const auto t0 = saat::now();
  const auto s = calistir({"--oz-denetim", klasor.string()}, {"DISPLAY=", "WAYLAND_DISPLAY="});
  const auto sure = saat::now() - t0;
  EXPECT_EQ(s.cikis_kodu, 1) << s.hata;
  // Well inside the endpoint wait that a browser without a screen used to run out (30 s then,
  // longer now).
  EXPECT_LT(sure, std::chrono::seconds(30));
  const json::Deger k = json::oku(test::dosya_oku(klasor / "oz_denetim.json"));
  EXPECT_EQ(k["hata"], "EkranYok");
  EXPECT_TRUE(fs::is_empty(klasor / "vaka"));
  const std::string g = gunluk();
  EXPECT_NE(g.find("WARNING kestrova.sistem.tarayici: no display for the browser window"),
            std::string::npos)
      << g;
  EXPECT_EQ(g.find("browser ended"), std::string::npos) << g;
  EXPECT_FALSE(fs::exists(profil())) << "nothing of the browser was made";
}

// An output folder that cannot be made (a file in its place, a file on its way, a name too long
// for the file system) ends the run in order: code 1, the folder and the reason on standard
// error, an ERROR line naming the error's type and the exit line; nothing unhandled, nothing
// begun, the file as it was.
TEST_F(OzDenetimCalisma, AnOutputFolderThatCannotBeMadeEndsWithItsReason) {
  const fs::path dosya = _cikti / "dosya";
  test::dosya_yaz(dosya, "x");
  const struct {
    const char* ad;
    fs::path yol;
    int hata;
    const char* tur;
  } durumlar[] = {
      {"a file in its place", dosya, ENOTDIR, "KlasorDegil"},
      {"below a file", dosya / "alt" / "cikti", ENOTDIR, "KlasorDegil"},
      {"a name too long", _cikti / std::string(300, 'u'), ENAMETOOLONG, "SistemHatasi"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const auto s = calistir({"--oz-denetim", d.yol.string()});
    EXPECT_EQ(s.cikis_kodu, 1) << s.hata;
    EXPECT_EQ(s.hata, "tessavane: cannot make the output folder " + d.yol.string() + ": " +
                          std::strerror(d.hata) + "\n");
    EXPECT_EQ(test::dosya_oku(dosya), "x");
    const std::string g = gunluk();
    EXPECT_NE(g.find(std::string("ERROR kestrova.oz_denetim: oz_denetim output folder not made: ") +
                     d.tur + "\r\n"),
              std::string::npos)
        << g;
    EXPECT_EQ(g.find("CRITICAL"), std::string::npos) << g;
    EXPECT_EQ(g.find("oz_denetim basladi"), std::string::npos) << g;
    EXPECT_EQ(g.rfind("INFO kestrova.gunluk: cikis sebep=oz_denetim\r\n"),
              g.size() - std::strlen("INFO kestrova.gunluk: cikis sebep=oz_denetim\r\n"))
        << g;
  }
}

// Another user's "Default" inside the user's own profile (or one others may write into, as a
// normal user makes it), whose preferences would send every page through his proxy: the
// self-check refuses before any capture, with the folder and the reason on standard error, and
// writes nothing into its output folder.
TEST_F(OzDenetimCalisma, AForeignDefaultInsideTheProfileIsRefused) {
  const fs::path varsayilan = profil() / "Default";
  const bool kok = test::yabanci_varsayilan_yap(profil());
  fs::permissions(profil().parent_path(), fs::perms::owner_all);
  const fs::path klasor = _cikti / "cikti";
  const auto s = calistir({"--oz-denetim", klasor.string()});
  EXPECT_EQ(s.cikis_kodu, 1) << s.hata;
  EXPECT_EQ(s.hata, "tessavane: the program's data folder is refused: " +
                        (kok ? varsayilan.string() + " belongs to another user"
                             : "other users may write into " + varsayilan.string()) +
                        "\n");
  EXPECT_FALSE(fs::exists(klasor));
  EXPECT_FALSE(fs::exists(profil() / "SingletonLock")) << "the browser ran";
}

// The data folder exchanged (RENAME_EXCHANGE, by the user himself) with a folder of the user's
// that others may write into, over and over, while the self-check starts: the log and the crash
// file go into the folder that the start-up check judged, through the descriptors it opened, so
// no run meets an error nothing handles. Each run ends with code 1 (no display), its reason on
// standard error or its result written, and every log that a run wrote ends with its exit line.
TEST_F(OzDenetimCalisma, ADataFolderExchangedDuringTheStartNeverEndsARunUnhandled) {
  const fs::path yerel = _ev.yol() / "LOCALAPPDATA", veri = yerel / "Tessavane",
                 ortak = yerel / "ortak";
  fs::create_directories(veri / "gunluk");
  fs::create_directories(ortak / "gunluk");
  fs::permissions(veri, fs::perms::owner_all);
  fs::permissions(veri / "gunluk", fs::perms::owner_all);
  fs::permissions(ortak / "gunluk", fs::perms::owner_all);
  ASSERT_EQ(::chmod(ortak.c_str(), 0777), 0);
  std::atomic<bool> dur{false};
  std::atomic<long> degisim{0};
  std::thread yarisci([&] {
    while (!dur) {
      if (::renameat2(AT_FDCWD, veri.c_str(), AT_FDCWD, ortak.c_str(), RENAME_EXCHANGE) == 0)
        ++degisim;
    }
  });
  int reddedilen = 0, biten = 0;
  for (int i = 0; i < 12; ++i) {
    const fs::path klasor = _cikti / ("cikti" + std::to_string(i));
    const auto s = calistir({"--oz-denetim", klasor.string()}, {"DISPLAY=", "WAYLAND_DISPLAY="});
    EXPECT_EQ(s.cikis_kodu, 1) << s.hata;
    if (fs::exists(klasor / "oz_denetim.json")) {
      ++biten;
      EXPECT_EQ(s.hata, "");
    } else {
      ++reddedilen;
      EXPECT_NE(s.hata.find("tessavane: the program's data folder is refused: "), std::string::npos)
          << i << ": " << s.hata;
    }
  }
  dur = true;
  yarisci.join();
  EXPECT_GT(degisim.load(), 0);
  std::cout << biten << " runs ended with their result, " << reddedilen << " refused\n";
  for (const fs::path& k : {veri, ortak}) {
    const fs::path log = k / "gunluk" / "uygulama.log";
    if (!fs::exists(log)) continue;
    const std::string g = test::dosya_oku(log);
    EXPECT_EQ(g.find("unhandled exception"), std::string::npos) << g;
    EXPECT_EQ(g.find("previous run ended abnormally"), std::string::npos) << g;
    EXPECT_TRUE(g.ends_with("INFO kestrova.gunluk: cikis sebep=oz_denetim\r\n")) << g;
  }
  for (const fs::path& k : {veri, ortak}) {
    const fs::path cokme = k / "cokme.log";
    if (fs::exists(cokme)) {
      EXPECT_EQ(test::dosya_oku(cokme), "");
    }
  }
}

// Whatever lies at the old temporary name or at the result's own name (a FIFO, a link to a file
// outside, a device) is never opened: the run ends with its result, a regular file of the
// user's alone under umask 000, the planted entry and the file outside stay as they were, and
// no temporary file is left. No display makes each run fail at once, which still writes the
// result.
TEST_F(OzDenetimCalisma, NothingPlantedAtTheResultsNamesIsOpenedAndTheResultIsPrivate) {
  const bool kok_mu = ::geteuid() == 0;
  const fs::path disarida = _cikti / "disarida";
  const struct {
    const char* ad;
    const char* yer;  // the name it is planted under
    char tur;         // 'p' FIFO, 'l' link to the file outside, 'c' character device
  } durumlar[] = {
      {"FIFO at the old temporary name", "oz_denetim.json.tmp", 'p'},
      {"link at the old temporary name", "oz_denetim.json.tmp", 'l'},
      {"device at the old temporary name", "oz_denetim.json.tmp", 'c'},
      {"FIFO as the result", "oz_denetim.json", 'p'},
      {"link as the result", "oz_denetim.json", 'l'},
  };
  int n = 0;
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    if (d.tur == 'c' && !kok_mu) {
      std::cout << "case left out, " << d.ad << ": making a device node needs root\n";
      continue;
    }
    test::dosya_yaz(disarida, "ayni");
    const fs::path klasor = _cikti / ("k" + std::to_string(++n));
    fs::create_directory(klasor);
    fs::permissions(klasor, fs::perms::owner_all, fs::perm_options::replace);
    const fs::path yer = klasor / d.yer;
    if (d.tur == 'p') {
      ASSERT_EQ(::mkfifo(yer.c_str(), 0666), 0);
    } else if (d.tur == 'l') {
      fs::create_symlink(disarida, yer);
    } else {
      ASSERT_EQ(::mknod(yer.c_str(), S_IFCHR | 0666, ::makedev(1, 3)), 0);
    }

    const pid_t pid = baslat({"--oz-denetim", klasor.string()},
                             {"DISPLAY=", "WAYLAND_DISPLAY="}, {"sh", "-c", "umask 000; exec \"$@\"", "sh"});
    // A run that blocks never ends by itself: a deadline far past any run's length.
    int durum = 0;
    const auto son = saat::now() + 120s;
    while (::waitpid(pid, &durum, WNOHANG) == 0 && saat::now() < son)
      std::this_thread::sleep_for(20ms);
    if (::waitpid(pid, &durum, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      bitisi_bekle(pid);
      FAIL() << "the self-check blocked";
    }
    ASSERT_TRUE(WIFEXITED(durum)) << durum;
    EXPECT_EQ(WEXITSTATUS(durum), 1);

    const fs::path sonuc = klasor / "oz_denetim.json";
    struct stat st {};
    ASSERT_EQ(::lstat(sonuc.c_str(), &st), 0);
    ASSERT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(json::oku(test::dosya_oku(sonuc))["hata"], "EkranYok");
    EXPECT_EQ(test::dosya_oku(disarida), "ayni");
    if (std::string(d.yer) != "oz_denetim.json") {
      ASSERT_EQ(::lstat(yer.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & S_IFMT, d.tur == 'p' ? S_IFIFO : d.tur == 'l' ? S_IFLNK : S_IFCHR);
    }
    std::vector<std::string> adlar;
    for (const auto& e : fs::directory_iterator(klasor)) adlar.push_back(e.path().filename());
    std::sort(adlar.begin(), adlar.end());
    std::vector<std::string> beklenen = {"oz_denetim.json", "vaka"};
    if (std::string(d.yer) != "oz_denetim.json") beklenen.insert(beklenen.begin() + 1, d.yer);
    EXPECT_EQ(adlar, beklenen);
  }

  // A folder the run makes is the user's alone as well, and so is its case folder.
  const fs::path yeni = _cikti / "yeni" / "cikti";
  const auto s = calistir({"--oz-denetim", yeni.string()}, {"DISPLAY=", "WAYLAND_DISPLAY="},
                          {"sh", "-c", "umask 000; exec \"$@\"", "sh"});
  EXPECT_EQ(s.cikis_kodu, 1) << s.hata;
  for (const auto& [yol, kip] : {std::pair{yeni, 0700u}, std::pair{yeni / "vaka", 0700u},
                                 std::pair{yeni / "oz_denetim.json", 0600u}}) {
    struct stat st {};
    ASSERT_EQ(::lstat(yol.c_str(), &st), 0) << yol;
    EXPECT_EQ(st.st_mode & 07777, kip) << yol;
  }
}

// An output folder that others could write into (or that is a link, or another user's) is
// refused before anything is made or logged as begun, and so is such a case folder "vaka" in an
// output folder of the user's: code 1, the reason naming the folder on standard error, one ERROR
// line with the reason's code and the exit line, and nothing written.
TEST_F(OzDenetimCalisma, AFolderOthersCouldWriteIntoIsRefused) {
  const bool kok_mu = ::geteuid() == 0;
  const fs::path kendi = _cikti / "kendi";
  fs::create_directory(kendi);
  const struct {
    const char* ad;
    const char* hangi;  // "output" or "case"
    const char* kod;
    const char* neden;  // "%s" stands for the folder
    bool yalniz_kok;
  } durumlar[] = {
      {"acik", "output", "writable by others", "other users may write into %s", false},
      {"grup", "output", "writable by others", "other users may write into %s", false},
      {"bag", "output", "link", "%s is a symbolic link", false},
      {"yabanci", "output", "foreign owner", "%s belongs to another user", true},
      {"vaka_acik", "case", "writable by others", "other users may write into %s", false},
      {"vaka_bag", "case", "link", "%s is a symbolic link", false},
      {"vaka_yabanci", "case", "foreign owner", "%s belongs to another user", true},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    if (d.yalniz_kok && !kok_mu) {
      std::cout << "case left out, " << d.ad << ": giving a folder to another user needs root\n";
      continue;
    }
    const bool vaka_mi = std::string(d.hangi) == "case";
    const fs::path klasor = _cikti / d.ad;
    const fs::path reddedilen = vaka_mi ? klasor / "vaka" : klasor;
    if (vaka_mi) {
      fs::create_directory(klasor);
      ::chmod(klasor.c_str(), 0700);
    }
    const std::string ad = vaka_mi ? std::string(d.ad).substr(5) : std::string(d.ad);
    if (ad == "bag") {
      fs::create_directory_symlink(kendi, reddedilen);
    } else {
      fs::create_directory(reddedilen);
      ::chmod(reddedilen.c_str(), ad == "acik" ? 0777 : ad == "grup" ? 0770 : 0700);
      if (ad == "yabanci") {
        ASSERT_EQ(::chown(reddedilen.c_str(), 65534, 65534), 0);
      }
    }
    fs::remove(_ev.yol() / "LOCALAPPDATA" / "Tessavane" / "gunluk" / "uygulama.log");
    const auto s = calistir({"--oz-denetim", klasor.string()});
    EXPECT_EQ(s.cikis_kodu, 1) << s.hata;
    std::string neden = d.neden;
    neden.replace(neden.find("%s"), 2, reddedilen.string());
    EXPECT_NE(s.hata.find(std::string("the ") + d.hangi + " folder is refused: " + neden),
              std::string::npos)
        << s.hata;
    std::vector<std::string> adlar;
    for (const auto& e : fs::directory_iterator(klasor)) adlar.push_back(e.path().filename());
    EXPECT_EQ(adlar, vaka_mi ? std::vector<std::string>{"vaka"} : std::vector<std::string>{});
    if (vaka_mi && ad != "bag") {
      EXPECT_TRUE(fs::is_empty(reddedilen));
    }
    EXPECT_TRUE(fs::is_empty(kendi));
    const std::string g = gunluk();
    EXPECT_NE(g.find(std::string("ERROR kestrova.oz_denetim: oz_denetim ") + d.hangi +
                     " folder refused: " + d.kod + "\r\n"),
              std::string::npos)
        << g;
    EXPECT_EQ(g.find("oz_denetim basladi"), std::string::npos) << g;
    EXPECT_NE(g.find("cikis sebep=oz_denetim\r\n"), std::string::npos) << g;
    EXPECT_EQ(g.find(klasor.string()), std::string::npos) << "a path reached the log";
  }
}

// A data folder that is not the user's own (under a folder others may write into, or another
// user's) ends the run before anything else: code 1, the reason with the folder on standard
// error, no capture, nothing written into the output folder, and neither the log nor the crash
// file nor anything else written where the other user can reach it.
TEST_F(OzDenetimCalisma, AForeignDataFolderIsRefusedBeforeAnyCapture) {
  const bool kok_mu = ::geteuid() == 0;
  const struct {
    const char* ad;
    mode_t kip;
    bool baskasinin;
    const char* neden;
    const char* erisim = nullptr;  // an entry added to its access list, in setfacl's words
  } durumlar[] = {
      {"XDG_DATA_HOME at a folder others may write into", 0777, false, "other users may write into "},
      {"XDG_DATA_HOME at another user's folder", 0755, true, " belongs to another user"},
      {"XDG_DATA_HOME at the user's folder with an ACL entry for another user", 0700, false,
       "other users may write into ", "u:nobody:rwx"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    if (d.baskasinin && !kok_mu) {
      std::cout << "case left out, " << d.ad << ": another user's folder needs root\n";
      continue;
    }
    const GeciciKlasor ortak;
    const fs::path xdg = ortak / "veri";
    fs::create_directories(xdg / "Tessavane" / "tarayici");
    ::chmod(xdg.c_str(), d.kip);
    if (d.erisim) test::erisim_ekle(xdg, d.erisim);
    if (d.baskasinin) {
      for (const fs::path& p : {xdg, xdg / "Tessavane", xdg / "Tessavane" / "tarayici"})
        ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    }
    const fs::path klasor = _cikti / "cikti";
    const auto s = calistir({"--oz-denetim", klasor.string()},
                            {"LOCALAPPDATA=", "XDG_DATA_HOME=" + xdg.string()});
    EXPECT_EQ(s.cikis_kodu, 1) << s.hata;
    const std::string beklenen = std::string("the program's data folder is refused: ") +
                                 (d.baskasinin ? xdg.string() + d.neden : d.neden + xdg.string());
    EXPECT_NE(s.hata.find(beklenen), std::string::npos) << s.hata;
    EXPECT_FALSE(fs::exists(klasor));
    std::vector<std::string> icindekiler;
    for (const auto& g : fs::recursive_directory_iterator(xdg))
      icindekiler.push_back(g.path().lexically_relative(xdg).string());
    std::sort(icindekiler.begin(), icindekiler.end());
    EXPECT_EQ(icindekiler, (std::vector<std::string>{"Tessavane", "Tessavane/tarayici"}));
    EXPECT_EQ(gunluk(), "");
  }
}

// The capture engine judges the program's folders again just before it starts the browser: the
// data folder's parent shared with another user through an ACL entry after the start-up check
// passed refuses the capture there, before the browser starts, and the run ends with code 1,
// the reason on standard error as the start-up check says it, and the result naming
// VeriKlasoruReddi. The test holds the case folder's lock, which the capture takes before it
// starts the browser, until the folder is shared.
TEST_F(OzDenetimCalisma, ADataFolderSharedAfterTheStartUpCheckIsRefusedOnStandardError) {
  const fs::path klasor = _cikti / "cikti", ust = _ev.yol() / "LOCALAPPDATA";
  fs::create_directories(klasor / "vaka");
  fs::permissions(klasor / "vaka", fs::perms::owner_all);
  const int kilit = ::open((klasor / "vaka").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(kilit, 0);
  ASSERT_EQ(::flock(kilit, LOCK_EX), 0);
  test::KomutSonucu s;
  std::thread calisan([&] { s = calistir({"--oz-denetim", klasor.string()}); });
  const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (gunluk().find("oz_denetim basladi") == std::string::npos &&
         std::chrono::steady_clock::now() < son)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool basladi = gunluk().find("oz_denetim basladi") != std::string::npos;
  // The start-up check has passed; the capture waits for the lock.
  test::erisim_ekle(ust, "u:nobody:rwx");
  ::close(kilit);
  calisan.join();
  ASSERT_TRUE(basladi) << gunluk();
  EXPECT_EQ(s.cikis_kodu, 1) << s.hata;
  EXPECT_NE(s.hata.find("tessavane: the program's data folder is refused: other users may write "
                        "into " + ust.string() + "\n"),
            std::string::npos)
      << s.hata;
  const json::Deger k = json::oku(test::dosya_oku(klasor / "oz_denetim.json"));
  EXPECT_EQ(k["hata"], "VeriKlasoruReddi");
  EXPECT_EQ(k["tamam"], false);
  const std::string g = gunluk();
  EXPECT_NE(g.find("WARNING kestrova.sistem.tarayici: browser not started: its data folder or "
                   "profile is refused: writable by others\r\n"),
            std::string::npos)
      << g;
  EXPECT_FALSE(fs::exists(profil() / "Default")) << "the browser was started";
}

// A result file that cannot be written (a folder holds its name) ends the run in order: code 1,
// the file and the reason on standard error, an ERROR line naming the error's type, the exit
// line, and no temporary file left.
TEST_F(OzDenetimCalisma, AResultFileThatCannotBeWrittenEndsInOrder) {
  const fs::path klasor = _cikti.yol();
  fs::create_directories(klasor / "oz_denetim.json" / "dolu");
  const auto s = calistir({"--oz-denetim", klasor.string()}, {"DISPLAY=", "WAYLAND_DISPLAY="});
  EXPECT_EQ(s.cikis_kodu, 1) << s.hata;
  EXPECT_NE(s.hata.find("cannot write the result file " + (klasor / "oz_denetim.json").string() +
                        ": " + std::strerror(EISDIR)),
            std::string::npos)
      << s.hata;
  const std::string g = gunluk();
  EXPECT_NE(g.find("ERROR kestrova.oz_denetim: oz_denetim.json not written: KlasorOlan\r\n"),
            std::string::npos)
      << g;
  EXPECT_EQ(g.find("CRITICAL"), std::string::npos) << g;
  EXPECT_EQ(g.find("oz_denetim tamam="), std::string::npos) << g;
  EXPECT_NE(g.find("INFO kestrova.gunluk: cikis sebep=oz_denetim\r\n"), std::string::npos) << g;
  std::vector<std::string> adlar;
  for (const auto& e : fs::directory_iterator(klasor)) adlar.push_back(e.path().filename());
  std::sort(adlar.begin(), adlar.end());
  EXPECT_EQ(adlar, (std::vector<std::string>{"oz_denetim.json", "vaka"}));
}

TEST_F(OzDenetimCalisma, AFailedCaptureStillWritesTheFirstFiveKeys) {
  // A file where the case folder "vaka" belongs: the capture cannot make its folder.
  const fs::path klasor = _cikti.yol();
  test::dosya_yaz(klasor / "vaka", "");
  const auto s = calistir({"--oz-denetim", klasor.string()});
  EXPECT_EQ(s.cikis_kodu, 1) << s.hata;
  const json::Deger k = json::oku(test::dosya_oku(klasor / "oz_denetim.json"));
  std::vector<std::string> anahtarlar;
  for (const auto& [a, _] : k.items()) anahtarlar.push_back(a);
  EXPECT_EQ(anahtarlar,
            (std::vector<std::string>{"surum", "derlenmis", "tamam", "hata", "zaman_utc"}));
  EXPECT_EQ(k["tamam"], false);
  const std::string hata = k["hata"].get<std::string>();
  EXPECT_FALSE(hata.empty());
  const std::string g = gunluk();
  EXPECT_NE(g.find("ERROR kestrova.oz_denetim: oz_denetim failed: " + hata + "\r\n"),
            std::string::npos)
      << g;
  EXPECT_NE(g.find("oz_denetim tamam=False\r\n"), std::string::npos) << g;
  EXPECT_NE(g.find("cikis sebep=oz_denetim\r\n"), std::string::npos) << g;
}

TEST_F(OzDenetimCalisma, OtherCommandLinesTakeTheWindowPath) {
  // A near-miss command line opens the main window and runs the event loop; SIGTERM ends it
  // through the window's close flow. The folder of the command line stays untouched. Each start
  // meets the first-run dialog: the signal ends the dialog too (its pipe server already listens
  // when the dialog opens), and since nobody answered it, it is still due afterwards.
  const fs::path klasor = _cikti / "x";
  const fs::path calisma = _ev.yol() / "XDG_RUNTIME_DIR";
  const fs::path ayar_dosyasi = _ev.yol() / "LOCALAPPDATA" / "Tessavane" / "ayarlar.json";
  const auto soket_var = [&] {
    for (const auto& g : fs::directory_iterator(calisma)) {
      if (g.path().filename().string().rfind("Tessavane-goster-", 0) == 0) return true;
    }
    return false;
  };
  for (const auto& argumanlar : std::vector<std::vector<std::string>>{
           {"--OZ-DENETIM", klasor.string()}, {"--oz-denetim", "-x"}}) {
    fs::remove(_ev.yol() / "LOCALAPPDATA" / "Tessavane" / "gunluk" / "uygulama.log");
    const pid_t pid = baslat(argumanlar, {"QT_QPA_PLATFORM=offscreen"});
    const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The start is logged as the first-run dialog opens.
    const auto hazir = [&] {
      return soket_var() &&
             gunluk().find("INFO kestrova.main: started, language=") != std::string::npos;
    };
    while (!hazir() && std::chrono::steady_clock::now() < son) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(hazir()) << gunluk();
    ::kill(pid, SIGTERM);
    const int durum = bitisi_bekle(pid);
    ASSERT_TRUE(WIFEXITED(durum));
    EXPECT_EQ(WEXITSTATUS(durum), 128 + SIGTERM);
    const std::string g = gunluk();
    EXPECT_NE(g.find("INFO kestrova.main: qt translation "), std::string::npos) << g;
    EXPECT_NE(g.find("INFO kestrova.main: started, language="), std::string::npos) << g;
    EXPECT_NE(g.find("INFO kestrova.gunluk: cikis sebep=pencere_kapatma\r\n"), std::string::npos) << g;
    EXPECT_EQ(g.find("oz_denetim"), std::string::npos) << g;
    EXPECT_FALSE(fs::exists(klasor));
    // The dialog ended by the signal is not marked done; the version is stored.
    const auto ayar = cekirdek::json::oku(test::dosya_oku(ayar_dosyasi));
    EXPECT_NE(ayar["ilk_acilis_tamam"], true);
    EXPECT_EQ(ayar["son_surum"], "1.0.1");
  }
}

// SIGTERM while the first start's welcome dialog is on the screen (the program on the X screen
// as a user runs it): the log has the start before the signal and the exit line after it, and
// since the user never answered the greeting, the next start shows it again.
TEST_F(OzDenetimCalisma, AnEndingSignalDuringTheWelcomeLeavesItForTheNextStart) {
  const fs::path veri = _ev.yol() / "LOCALAPPDATA" / "Tessavane";
  fs::create_directories(veri);
  fs::permissions(veri, fs::perms::owner_all, fs::perm_options::replace);
  test::dosya_yaz(veri / "ayarlar.json", R"({"dil": "en"})");
  const std::string baslik = "Welcome to Tessavane";
  ASSERT_FALSE(sistem::pencereler::bul(baslik)) << "a welcome window of another run is on the screen";
  for (int baslatma = 1; baslatma <= 2; ++baslatma) {
    SCOPED_TRACE(baslatma);
    fs::remove(veri / "gunluk" / "uygulama.log");
    const pid_t pid = baslat({}, {"QT_QPA_PLATFORM=xcb"});
    const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!sistem::pencereler::bul(baslik) && std::chrono::steady_clock::now() < son) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const bool goruldu = sistem::pencereler::bul(baslik).has_value();
    ::kill(pid, SIGTERM);
    const int durum = bitisi_bekle(pid);
    ASSERT_TRUE(goruldu) << gunluk();
    ASSERT_TRUE(WIFEXITED(durum));
    EXPECT_EQ(WEXITSTATUS(durum), 128 + SIGTERM);
    const std::string g = gunluk();
    const auto basladi = g.find("INFO kestrova.main: started, language=en");
    const auto sinyal = g.find("INFO kestrova.sistem.sinyaller: ending signal SIGTERM received");
    const auto cikis = g.find("INFO kestrova.gunluk: cikis sebep=pencere_kapatma");
    ASSERT_NE(basladi, std::string::npos) << g;
    ASSERT_NE(sinyal, std::string::npos) << g;
    ASSERT_NE(cikis, std::string::npos) << g;
    EXPECT_LT(basladi, sinyal) << g;
    EXPECT_LT(sinyal, cikis) << g;
    const auto ayar = cekirdek::json::oku(test::dosya_oku(veri / "ayarlar.json"));
    EXPECT_NE(ayar["ilk_acilis_tamam"], true);
    // Gone with its program before the next start looks for it.
    const auto gitti = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sistem::pencereler::bul(baslik) && std::chrono::steady_clock::now() < gitti) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(sistem::pencereler::bul(baslik));
  }
}

// What /proc showed of one process at its latest reading.
struct Surec {
  std::string komut;           // the command line, its arguments joined by spaces
  int ad_alanlari = 0;         // the PID namespaces it sits in (entries of "NSpid")
  int seccomp_suzgecleri = 0;  // "Seccomp_filters" (or the "Seccomp" mode on older kernels)
};

int _durum_alani(const std::string& durum, const std::string& ad, bool say) {
  const auto bas = durum.find("\n" + ad + ":");
  if (bas == std::string::npos) return -1;
  const auto son = durum.find('\n', bas + 1);
  std::istringstream satir(durum.substr(bas + ad.size() + 2, son - bas - ad.size() - 2));
  int n = 0, deger = 0;
  std::string parca;
  while (satir >> parca) {
    if (n++ == 0) deger = std::atoi(parca.c_str());
  }
  return say ? n : deger;
}

// Reads the processes of `uid` from /proc every few milliseconds until `dur` is set, keeping
// each one's latest reading (a process forked from the browser's zygote renames itself after
// it starts, and installs its filters then).
// Other tests may run browsers as the same user at the same time: only the processes whose
// command line names `profil` (the run's own profile) count.
void _surecleri_izle(uid_t uid, const std::string& profil, const std::atomic<bool>& dur,
                     std::map<int, Surec>& gorulen) {
  while (!dur) {
    std::error_code ec;
    for (fs::directory_iterator it("/proc", ec), son; !ec && it != son; it.increment(ec)) {
      const std::string ad = it->path().filename();
      if (ad.empty() || ad.find_first_not_of("0123456789") != std::string::npos) continue;
      struct stat st{};
      if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != uid) continue;
      Surec s;
      std::string durum;
      try {
        s.komut = test::dosya_oku(it->path() / "cmdline");
        durum = "\n" + test::dosya_oku(it->path() / "status");
      } catch (...) {
        continue;  // gone meanwhile
      }
      if (s.komut.empty()) continue;  // a zombie
      for (auto& c : s.komut)
        if (c == '\0') c = ' ';
      if (s.komut.find("--user-data-dir=" + profil + " ") == std::string::npos) continue;
      s.ad_alanlari = _durum_alani(durum, "NSpid", true);
      s.seccomp_suzgecleri = _durum_alani(durum, "Seccomp_filters", false);
      if (s.seccomp_suzgecleri < 0) s.seccomp_suzgecleri = _durum_alani(durum, "Seccomp", false);
      gorulen[std::stoi(ad)] = s;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Gives `yol` and everything below it to `uid`:`gid`.
void _sahibi_yap(const fs::path& yol, uid_t uid, gid_t gid) {
  ASSERT_EQ(::lchown(yol.c_str(), uid, gid), 0) << yol;
  for (const auto& e : fs::recursive_directory_iterator(yol))
    ASSERT_EQ(::lchown(e.path().c_str(), uid, gid), 0) << e.path();
}

// How a run of the program becomes a normal user's when the tests run as root: the user nobody
// (nothing about it is changed), a copy of the program and its data files that user can reach
// (in `kopya`), its own temporary folder and X authority in `ev`, and `ev`, `kopya` and the
// folders `verilen` given to it. As a normal user the run stays the test's own.
struct SiradanKullanici {
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  std::vector<std::string> onek;  // the command that runs the rest as that user
  std::vector<std::string> ek;    // what its environment adds
  fs::path program = test::derleme_kok() / "tessavane";
};

SiradanKullanici _siradan_kullanici(const GeciciKlasor& kopya, const fs::path& ev,
                                    const std::vector<fs::path>& verilen) {
  SiradanKullanici k;
  if (::geteuid() != 0) return k;
  k.uid = 65534;
  k.gid = 65534;
  if (const passwd* p = ::getpwnam("nobody")) {
    k.uid = p->pw_uid;
    k.gid = p->pw_gid;
  }
  fs::copy_file(test::derleme_kok() / "tessavane", kopya / "tessavane");
  fs::copy(test::derleme_kok() / "kestrova", kopya / "kestrova", fs::copy_options::recursive);
  k.program = kopya / "tessavane";
  if (const char* yetki = std::getenv("XAUTHORITY"); yetki && *yetki) {
    fs::copy_file(yetki, ev / "Xauthority", fs::copy_options::overwrite_existing);
    k.ek.push_back("XAUTHORITY=" + (ev / "Xauthority").string());
  }
  // The user's own temporary folder, as a login gives one: the suite's may be one only its
  // own user can write into.
  fs::create_directories(ev / "gecici");
  k.ek.push_back("TMPDIR=" + (ev / "gecici").string());
  _sahibi_yap(kopya.yol(), k.uid, k.gid);
  _sahibi_yap(ev, k.uid, k.gid);
  for (const fs::path& p : verilen) _sahibi_yap(p, k.uid, k.gid);
  // It starts in the copy's folder too: the job starts the browser in the program's working
  // folder, and the test's own may be one the user cannot enter.
  k.onek = {"setpriv", "--reuid=" + std::to_string(k.uid), "--regid=" + std::to_string(k.gid),
            "--clear-groups", "env", "--chdir=" + kopya.yol().string()};
  return k;
}

TEST_F(OzDenetimCalisma, AsANormalUserTheCaptureBrowserKeepsItsSandbox) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "the tests run as a normal user already; this test needs root to become one";
  GeciciKlasor program;
  const SiradanKullanici kullanici = _siradan_kullanici(program, _ev.yol(), {_cikti.yol()});
  const uid_t uid = kullanici.uid;
  const fs::path klasor = _cikti / "cikti";
  std::atomic<bool> dur{false};
  std::map<int, Surec> surecler;
  std::thread izleyici([&] { _surecleri_izle(uid, profil().string(), dur, surecler); });
  const auto s =
      calistir({"--oz-denetim", klasor.string()}, kullanici.ek, kullanici.onek, kullanici.program);
  dur = true;
  izleyici.join();

  ASSERT_EQ(s.cikis_kodu, 0) << s.hata << gunluk();
  const json::Deger k = json::oku(test::dosya_oku(klasor / "oz_denetim.json"));
  EXPECT_EQ(k["tamam"], true);
  struct stat st{};
  ASSERT_EQ(::stat((klasor / "oz_denetim.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, uid) << "the program did not run as the user";

  // The browser itself, and none of its processes told to run without the sandbox.
  std::optional<Surec> ana;
  std::vector<Surec> ciziciler;
  std::string hepsi;
  for (const auto& [pid, p] : surecler) {
    hepsi += std::to_string(pid) + ": " + p.komut.substr(0, 160) + "\n";
    EXPECT_EQ(p.komut.find("--no-sandbox"), std::string::npos) << p.komut;
    if (p.komut.find("--remote-debugging-pipe") != std::string::npos &&
        p.komut.find("--type=") == std::string::npos)
      ana = p;
    if (p.komut.find("--type=renderer") != std::string::npos) ciziciler.push_back(p);
  }
  ASSERT_TRUE(ana) << "the browser was never seen:\n" << hepsi;
  // The sandbox is in force: each page process sits in namespaces of its own below the
  // browser's and under more system-call filters than the browser.
  ASSERT_FALSE(ciziciler.empty()) << hepsi;
  for (const auto& c : ciziciler) {
    EXPECT_GT(c.ad_alanlari, ana->ad_alanlari) << c.komut;
    EXPECT_GT(c.seccomp_suzgecleri, ana->seccomp_suzgecleri) << c.komut;
  }
}

// Another user races the self-check for its folders: the output folder, or its case folder,
// renamed away the moment the capture folder appears in "vaka" (inotify) with a link to a folder
// of the racer's put in its place; or the output folder exchanged with such a link over and over
// (RENAME_EXCHANGE) for the whole run. As root the self-check runs as nobody and the test races
// as root; as a normal user both are the test's user. The run either ends whole in the user's
// own folder, wherever it stands now (the result, and the capture verified), or, in the loop,
// is refused at its start with the reason on standard error and nothing written; the racer's
// folder never gets anything.
TEST_F(OzDenetimCalisma, AFolderSwappedForALinkDuringTheRunGetsNothingOfIt) {
  GeciciKlasor program;
  const SiradanKullanici kullanici = _siradan_kullanici(program, _ev.yol(), {});
  ASSERT_EQ(::chmod(_cikti.yol().c_str(), 0755), 0);
  const struct {
    const char* ad;
    bool vaka;     // the case folder is swapped, else the output folder
    bool dongu;    // exchanged in a loop, else once when the capture folder appears
  } durumlar[] = {
      {"output once", false, false}, {"case once", true, false}, {"output in a loop", false, true}};
  int n = 0;
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const fs::path yer = _cikti / ("y" + std::to_string(++n));
    fs::create_directories(yer);
    ::chmod(yer.c_str(), 0755);
    const fs::path cikti = yer / "cikti", baska = yer / "baska", tuzak = yer / "tuzak";
    fs::create_directories(cikti / "vaka");
    fs::create_directories(baska);
    for (const fs::path& p : {cikti, cikti / "vaka"}) {
      ::chmod(p.c_str(), 0700);
      ASSERT_EQ(::chown(p.c_str(), kullanici.uid, kullanici.gid), 0);
    }
    const fs::path oynanan = d.vaka ? cikti / "vaka" : cikti;
    const fs::path kacti = oynanan.string() + ".kacti";
    std::atomic<bool> dur{false};
    std::atomic<int> degisim{0};
    std::thread yarisci;
    if (d.dongu) {
      fs::create_directory_symlink(baska, tuzak);
      yarisci = std::thread([&] {
        while (!dur)
          if (::renameat2(AT_FDCWD, cikti.c_str(), AT_FDCWD, tuzak.c_str(), RENAME_EXCHANGE) == 0)
            ++degisim;
      });
    } else {
      const int in = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
      ASSERT_GE(in, 0);
      ASSERT_GE(::inotify_add_watch(in, (cikti / "vaka").c_str(), IN_CREATE), 0);
      yarisci = std::thread([&, in] {
        alignas(inotify_event) char tampon[4096];
        while (!dur) {
          pollfd p{in, POLLIN, 0};
          if (::poll(&p, 1, 100) <= 0) continue;
          const ssize_t okunan = ::read(in, tampon, sizeof tampon);
          for (ssize_t i = 0; i < okunan;) {
            const auto* o = reinterpret_cast<const inotify_event*>(tampon + i);
            if (o->mask & IN_ISDIR) {
              if (::rename(oynanan.c_str(), kacti.c_str()) == 0 &&
                  ::symlink(baska.c_str(), oynanan.c_str()) == 0)
                ++degisim;
              dur = true;
              break;
            }
            i += static_cast<ssize_t>(sizeof(inotify_event) + o->len);
          }
        }
        ::close(in);
      });
    }
    const auto s = calistir({"--oz-denetim", cikti.string()}, kullanici.ek, kullanici.onek,
                            kullanici.program);
    dur = true;
    yarisci.join();

    EXPECT_TRUE(fs::is_empty(baska)) << "the racer's folder got something";
    // Where the user's output folder is now.
    fs::path kendi = cikti;
    if (!d.dongu && !d.vaka) kendi = kacti;
    if (d.dongu && fs::is_symlink(cikti)) kendi = tuzak;
    const fs::path kendi_vaka = d.vaka ? kacti : kendi / "vaka";
    if (s.cikis_kodu == 1 && d.dongu) {
      // Refused at its start: a link stood under the output folder's name.
      EXPECT_NE(s.hata.find("is refused: " + cikti.string() + " is a symbolic link"),
                std::string::npos)
          << s.hata;
      EXPECT_FALSE(fs::exists(kendi / "oz_denetim.json"));
      EXPECT_TRUE(fs::is_empty(kendi_vaka));
      continue;
    }
    ASSERT_EQ(s.cikis_kodu, 0) << s.hata << gunluk();
    EXPECT_EQ(s.hata, "");
    EXPECT_GE(degisim, 1) << "the folder was never swapped";
    const json::Deger k = json::oku(test::dosya_oku(kendi / "oz_denetim.json"));
    EXPECT_EQ(k["tamam"], true);
    std::vector<fs::path> yakalamalar;
    for (const auto& e : fs::directory_iterator(kendi_vaka)) yakalamalar.push_back(e.path());
    ASSERT_EQ(yakalamalar.size(), 1u);
    EXPECT_TRUE(cekirdek::manifest::butun_mu(sistem::paket::dogrula(yakalamalar[0]).farklar));
    EXPECT_EQ(k["dosyalar"], json::Deger::parse(
                                 R"(["ag.json", "ekran.png", "manifest.json", "yakalama.json"])"));
  }
}

// A run killed (SIGKILL) while its capture is under way leaves its capture folder, and beside it
// the mark of a capture under way; the next run into the same folder removes both before it
// makes its own, however that one ends (here at once, without a display).
TEST_F(OzDenetimCalisma, WhatAKilledRunLeftGoesWithTheNextRun) {
  const fs::path klasor = _cikti / "cikti";
  const pid_t pid = baslat({"--oz-denetim", klasor.string()});
  ASSERT_TRUE(tarayici_hazir(profil(), pid)) << gunluk();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  bitisi_bekle(pid);
  // Its browser ends with the job the program held.
  const auto son = saat::now() + 30s;
  while (tarayici_sureci(profil()) && saat::now() < son) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(tarayici_sureci(profil()), std::nullopt);
  std::vector<std::string> kalan;
  for (const auto& e : fs::directory_iterator(klasor / "vaka"))
    kalan.push_back(e.path().filename());
  std::sort(kalan.begin(), kalan.end());
  ASSERT_EQ(kalan.size(), 2u);
  EXPECT_EQ(kalan[0], "." + kalan[1] + ".yakalaniyor");
  EXPECT_TRUE(fs::is_directory(klasor / "vaka" / kalan[1]));

  const auto s = calistir({"--oz-denetim", klasor.string()}, {"DISPLAY=", "WAYLAND_DISPLAY="});
  EXPECT_EQ(s.cikis_kodu, 1) << s.hata;
  EXPECT_TRUE(fs::is_empty(klasor / "vaka"));
  const std::string g = gunluk();
  EXPECT_NE(
      g.find("INFO kestrova.sistem.yakalayici: unfinished capture of an earlier run removed: "),
      std::string::npos)
      << g;
}

}  // namespace
}  // namespace kestrova::oz_denetim
