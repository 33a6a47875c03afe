#include "kestrova/sistem/tarayici.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/cekirdek/json.hpp"
#include "kestrova/ozel_dosya.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace kestrova::sistem::tarayici {
namespace {

using namespace std::chrono_literals;
using saat = std::chrono::steady_clock;
using test::GeciciKlasor;
namespace fs = std::filesystem;

// The arguments of a process; none once it is gone.
std::vector<std::string> _argv(int pid) {
  const std::string s = test::surec_dosyasi(pid, "cmdline");
  std::vector<std::string> a;
  std::string parca;
  for (char c : s) {
    if (c == '\0') {
      a.push_back(parca);
      parca.clear();
    } else {
      parca += c;
    }
  }
  return a;
}

// The living processes whose command line mentions `metin` (a profile path, say). Any process
// of the machine may end while it is looked at: one that does is not listed.
std::vector<std::vector<std::string>> _surecler(const std::string& metin) {
  std::vector<std::vector<std::string>> s;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), son; !ec && it != son; it.increment(ec)) {
    const std::string ad = it->path().filename().string();
    if (ad.empty() || ad.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(ad);
    auto a = _argv(pid);
    bool var = false;
    for (const auto& p : a) var = var || p.find(metin) != std::string::npos;
    if (var && test::surec_calisiyor(pid)) s.push_back(a);
  }
  return s;
}

// Every test runs with its own home, data and configuration folders.
class TarayiciTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"HOME", "LOCALAPPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                          "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      fs::path p = _ev / d;
      fs::create_directories(p);
      if (std::string(d) == "XDG_RUNTIME_DIR") fs::permissions(p, fs::perms::owner_all);
      setenv(d, p.c_str(), 1);
    }
    gunluk::gunlugu_kur((_ev / "gunluk").string());
  }
  void TearDown() override { gunluk::gunlugu_kapat(); }
  std::string gunluk() {
    std::error_code ec;
    if (!fs::exists(_ev / "gunluk" / "uygulama.log", ec)) return "";
    return test::dosya_oku(_ev / "gunluk" / "uygulama.log");
  }

  // A stand-in browser: a python3 program that speaks DevTools on descriptors 3 and 4 (each
  // message ended by a NUL), as the real one does with --remote-debugging-pipe. It writes the
  // TMPDIR it was given into the file beside it named as itself and ".tmpdir", then waits
  // `gecikme` seconds, then (unless `surum` is empty) answers Browser.getVersion with
  // `surum`, Target.getTargets with `hedefler` and Target.createTarget with `yeni`, each a
  // whole message with ID replaced by the command's id; any other command gets an error
  // reply, sent once it has closed its reading end. `kapanis`, when given, is the python3 body
  // (indented by twelve) that handles Browser.close instead.
  fs::path sahte(const std::string& ad, double gecikme, const std::string& surum,
                 const std::string& yeni = R"({"id": ID, "result": {}})",
                 const std::string& hedefler =
                     R"({"id": ID, "result": {"targetInfos": [{"targetId": "T1", "type": "page", "url": "about:blank"}]}})",
                 const std::string& kapanis = "") {
    fs::path p = _ev / ad;
    test::dosya_yaz(p, "#!/usr/bin/python3\n"
                       "import json, os, time\n"
                       "open(__file__ + '.tmpdir', 'w').write(os.environ.get('TMPDIR', ''))\n"
                       "time.sleep(" + std::to_string(gecikme) + ")\n"
                       "SURUM = r'''" + surum + "'''\n"
                       "YENI = r'''" + yeni + "'''\n"
                       "HEDEF = r'''" + hedefler + "'''\n"
                       "if not SURUM: time.sleep(1000)\n"
                       "b = b''\n"
                       "while True:\n"
                       "    r = os.read(3, 65536)\n"
                       "    if not r: break\n"
                       "    b += r\n"
                       "    while b'\\0' in b:\n"
                       "        m, b = b.split(b'\\0', 1)\n"
                       "        d = json.loads(m)\n" +
                       (kapanis.empty() ? std::string()
                                        : "        if d['method'] == 'Browser.close':\n" + kapanis) +
                       "        g = {'Browser.getVersion': SURUM, 'Target.getTargets': HEDEF,\n"
                       "             'Target.createTarget': YENI}.get(d['method'])\n"
                       "        if g is None:\n"
                       "            os.close(3)\n"
                       "            os.write(4, json.dumps({'id': d['id'], 'error': {'message': 'no'}}).encode() + b'\\0')\n"
                       "            time.sleep(1000)\n"
                       "        os.write(4, g.replace('ID', str(d['id'])).encode() + b'\\0')\n"
                       "time.sleep(1000)\n");
    fs::permissions(p, fs::perms::owner_all);
    return p;
  }

  TarayiciAyari ayar(const fs::path& tarayici, double bekleme) {
    TarayiciAyari a;
    a.adaylar = {tarayici};
    a.profil = _ev / "profil";
    a.uc_bekleme = bekleme;
    return a;
  }

  GeciciKlasor _klasor;
  fs::path _ev = _klasor.yol();
};

TEST_F(TarayiciTest, CandidatesAreTriedInOrderAndOnlyRegularFilesCount) {
  EXPECT_EQ(adaylar(), (std::vector<fs::path>{"/opt/microsoft/msedge/msedge",
                                              "/usr/bin/microsoft-edge",
                                              "/opt/google/chrome/chrome",
                                              "/usr/bin/google-chrome",
                                              "/usr/lib/chromium/chromium"}));
  fs::create_directories(_ev / "klasor" / "msedge");
  test::dosya_yaz(_ev / "chrome", "");
  test::dosya_yaz(_ev / "chromium", "");
  fs::create_symlink(_ev / "chrome", _ev / "bag");
  fs::create_directory_symlink(_ev / "klasor", _ev / "klasor_bagi");
  struct Durum {
    std::vector<fs::path> adaylar;
    std::optional<fs::path> beklenen;
  } durumlar[] = {
      {{_ev / "yok", _ev / "klasor" / "msedge", _ev / "chrome", _ev / "chromium"}, _ev / "chrome"},
      {{_ev / "chromium", _ev / "chrome"}, _ev / "chromium"},
      {{_ev / "klasor_bagi", _ev / "bag", _ev / "chromium"}, _ev / "bag"},
      {{_ev / "chrome" / "alt", _ev / "klasor"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& d : durumlar) EXPECT_EQ(tarayici_bul(d.adaylar), d.beklenen);

  // No candidate at all: TarayiciYok with an empty message.
  TarayiciAyari a;
  a.adaylar = {_ev / "yok"};
  try {
    Tarayici t(true, a);
    ADD_FAILURE() << "no TarayiciYok";
  } catch (const TarayiciYok& e) {
    EXPECT_STREQ(e.what(), "");
  }
}

TEST_F(TarayiciTest, ProxyProbeReadsTheProxyVariables) {
  std::vector<std::string> adlar(PROXY_DEGISKENLERI.begin(), PROXY_DEGISKENLERI.end());
  adlar.push_back("no_proxy");
  for (const auto& a : adlar) unsetenv(a.c_str());
  EXPECT_FALSE(sistem_proxysi_etkin());
  setenv("no_proxy", "*", 1);
  setenv("http_proxy", "", 1);
  EXPECT_FALSE(sistem_proxysi_etkin());  // empty values and no_proxy do not count
  for (std::string_view ad : PROXY_DEGISKENLERI) {
    setenv(std::string(ad).c_str(), "http://127.0.0.1:3128", 1);
    EXPECT_TRUE(sistem_proxysi_etkin()) << ad;
    unsetenv(std::string(ad).c_str());
  }
  unsetenv("no_proxy");
}

TEST_F(TarayiciTest, EndpointThatNeverAnswersFailsAfterTheWaitWithNothingLeft) {
  Tarayici t(true, ayar(sahte("sessiz", 0, ""), 1.0));
  auto bas = saat::now();
  EXPECT_THROW(t.gir(), ZamanAsimi);
  auto gecen = saat::now() - bas;
  EXPECT_GE(gecen, 1s);
  EXPECT_LT(gecen, 4s);
  EXPECT_TRUE(_surecler((_ev / "profil").string()).empty());
  EXPECT_TRUE(fs::is_directory(_ev / "profil"));
  // The profile keeps site logins: the user's alone, whatever the umask.
  EXPECT_EQ(fs::status(_ev / "profil").permissions(), fs::perms::owner_all);
}

// A browser that never answers, and one that answers late and then shows no tab: each fails
// with TarayiciBaslamadi naming what did not come. The tab gets the whole wait counted from
// the browser's answer (a browser that answered runs), not what was left of the first wait.
TEST_F(TarayiciTest, ABrowserThatDoesNotStartSaysWhatDidNotCome) {
  struct Durum {
    const char* ad;
    double gecikme;  // s before the stand-in reads its first command
    const char* surum;
    const char* mesaj;
  };
  const double bekleme = 4.0;
  for (const Durum& d :
       {Durum{"sessiz", 0, "", "machine too busy for the browser to answer within 4 s"},
        Durum{"sekmesiz", 1.0, R"({"id": ID, "result": {"product": "Chrome/1"}})",
              "machine too busy for the browser to show its tab within 4 s"}}) {
    SCOPED_TRACE(d.ad);
    Tarayici t(true, ayar(sahte(d.ad, d.gecikme, d.surum, R"({"id": ID, "result": {}})",
                                R"({"id": ID, "result": {"targetInfos": []}})"),
                          bekleme));
    const auto bas = saat::now();
    try {
      t.gir();
      ADD_FAILURE() << "started";
    } catch (const TarayiciBaslamadi& e) {
      EXPECT_EQ(e.mesaj(), d.mesaj);
      EXPECT_EQ(e.saniye, bekleme);
      EXPECT_EQ(e.tur_adi(), "TarayiciBaslamadi");
    }
    // The stand-in answered no sooner than its delay; the tab's wait began only then.
    EXPECT_GE(saat::now() - bas, std::chrono::duration<double>(d.gecikme + bekleme));
    EXPECT_NE(gunluk().find(std::string("WARNING kestrova.sistem.tarayici: browser did not start: ") +
                            d.mesaj),
              std::string::npos);
    EXPECT_TRUE(_surecler((_ev / "profil").string()).empty());
  }
}

// A browser that lives and keeps its pipe open is waited for up to two minutes by default: a
// busy machine may take that long to start it. The wait itself runs to whatever bound is set.
TEST_F(TarayiciTest, EndpointWaitIsTwoMinutesByDefault) {
  EXPECT_EQ(TarayiciAyari{}.uc_bekleme, 120);
  TarayiciAyari a = ayar(sahte("sessiz", 0, ""), 6);
  Tarayici t(true, a);
  auto bas = saat::now();
  EXPECT_THROW(t.gir(), ZamanAsimi);
  auto gecen = saat::now() - bas;
  EXPECT_GE(gecen, 6s);
  EXPECT_LT(gecen, 12s);
  EXPECT_TRUE(_surecler((_ev / "profil").string()).empty());
}

TEST_F(TarayiciTest, InvalidVersionRepliesFailAtOnce) {
  struct Durum {
    std::string ileti;
    const char* tur;
  } durumlar[] = {
      {"not json", "JsonHatasi"},
      {"[1, 2]", "WebSoketHatasi"},
      {R"({"id": ID, "result": {"protocolVersion": "1.3"}})", "GecersizDeger"},
      {R"({"id": ID, "result": {"product": 5}})", "GecersizDeger"},
      {R"({"id": ID, "result": [1]})", "GecersizDeger"},
      {R"({"id": ID, "error": {"code": -32000, "message": "nein"}})", "CdpHatasi"},
  };
  int n = 0;
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ileti);
    Tarayici t(true, ayar(sahte("gecersiz" + std::to_string(n++), 0, d.ileti), 60));
    auto bas = saat::now();
    try {
      t.gir();
      ADD_FAILURE() << "entered";
    } catch (const Hata& e) {
      EXPECT_EQ(e.tur_adi(), d.tur) << e.mesaj();
    }
    EXPECT_LT(saat::now() - bas, 15s);
    EXPECT_TRUE(_surecler((_ev / "profil").string()).empty());
  }
}

TEST_F(TarayiciTest, LateEndpointIsAwaitedAndAFailedCloseRequestIsLoggedByTypeName) {
  const std::string surum = R"({"id": ID, "result": {"product": "Sahte/1", "protocolVersion": "1.3", "userAgent": "UA", "jsVersion": "9"}})";
  const std::string yeni = R"({"id": ID, "result": {"targetId": "T2"}})";
  struct Iptal {};
  try {
    Tarayici t(true, ayar(sahte("gec", 1.0, surum, yeni), 5));
    auto bas = saat::now();
    EXPECT_EQ(&t.gir(), &t);
    EXPECT_GE(saat::now() - bas, 1s);
    EXPECT_EQ(json::yaz(t.surum, json::Duzen::KANONIK),
              R"({"Browser":"Sahte/1","Protocol-Version":"1.3","User-Agent":"UA","V8-Version":"9"})");
    EXPECT_EQ(t.ilk_sayfa(), "T1");
    EXPECT_EQ(t.yeni_sayfa(), "T2");
    // The stand-in answers this one with an error, and reads nothing after it.
    EXPECT_THROW(t.komut("Yok.boyle"), cdp::CdpHatasi);
    throw Iptal{};  // leaving with the caller's own error
  } catch (const Iptal&) {
  }
  // Its end of the pipe is closed: the close request is not delivered, the job ends it.
  EXPECT_NE(gunluk().find("INFO kestrova.sistem.tarayici: browser close request not delivered "
                          "(WebSoketKapandi); the job ends it"),
            std::string::npos)
      << gunluk();
  EXPECT_TRUE(_surecler((_ev / "profil").string()).empty());

  // New-tab replies without a usable target id are refused. The stand-in answers the close
  // request with an error: a browser that refuses to close is not waited for.
  {
    std::optional<saat::time_point> cikis;
    {
      Tarayici t(true, ayar(sahte("yanlis", 0, surum, R"({"id": ID, "result": {"targetId": 5}})"), 5));
      t.gir();
      EXPECT_THROW(t.yeni_sayfa(), GecersizDeger);
      cikis = saat::now();
    }
    EXPECT_LT(saat::now() - *cikis, std::chrono::duration<double>(TarayiciAyari{}.kapanis_bekleme));
  }
  {
    Tarayici t(true, ayar(sahte("eksik", 0, surum, R"({"id": ID, "result": {}})"), 5));
    t.gir();
    EXPECT_THROW(t.yeni_sayfa(), AnahtarHatasi);
  }
  // A browser that shows no tab within the wait: a time-out, nothing left.
  Tarayici t3(true, ayar(sahte("sekmesiz", 0, surum, yeni,
                               R"({"id": ID, "result": {"targetInfos": [{"targetId": "W", "type": "service_worker"}]}})"),
                         1.0));
  const auto bas = saat::now();
  EXPECT_THROW(t3.gir(), ZamanAsimi);
  EXPECT_GE(saat::now() - bas, 1s);
  EXPECT_LT(saat::now() - bas, 5s);
  EXPECT_TRUE(_surecler((_ev / "profil").string()).empty());
}

// A Stop that comes while the browser ends by itself after the close request (the browser
// closes at a capture's normal end): the wait for it ends within about a second of the Stop,
// as after a Stop that came before the close, whether the browser still holds its pipe or has
// closed it while its process goes on. The stand-in takes ten seconds for either. The log line
// of the end says how long the job's own part took (ending the processes, which a busy machine
// can draw out); what is left of the test's measure from the Stop stays under a second.
TEST_F(TarayiciTest, AStopWhileTheBrowserEndsByItselfEndsTheWaitWithinASecond) {
  const std::string surum = R"({"id": ID, "result": {"product": "Sahte/1", "protocolVersion": "1.3", "userAgent": "UA", "jsVersion": "9"}})";
  const std::string hedef = R"({"id": ID, "result": {"targetInfos": [{"targetId": "T1", "type": "page", "url": "about:blank"}]}})";
  for (const bool boru_kapanir : {false, true}) {
    SCOPED_TRACE(boru_kapanir ? "pipe closed, process running" : "pipe open");
    const std::string kapanis =
        boru_kapanir ? "            os.close(3); os.close(4); time.sleep(10); os._exit(0)\n"
                     : "            continue\n";
    const fs::path p = sahte(boru_kapanir ? "boru_kapatan" : "yavas_kapanan", 0, surum,
                             R"({"id": ID, "result": {}})", hedef, kapanis);
    std::optional<saat::time_point> cikis, istendi;
    {
      Tarayici t(true, ayar(p, 5));
      // The Stop comes half a second into the close.
      t.gir([&] {
        if (cikis && !istendi && saat::now() - *cikis >= 500ms) istendi = saat::now();
        return istendi.has_value();
      });
      cikis = saat::now();
      t.cik();
    }
    const auto bitti = saat::now();
    ASSERT_TRUE(istendi);
    const std::string l = gunluk();
    static const std::string ISARET = "browser ended after a cancel in ";
    const auto k = l.rfind(ISARET);
    ASSERT_NE(k, std::string::npos) << l;
    long long toplam = -1, surecler = -1;
    ASSERT_EQ(std::sscanf(l.c_str() + k + ISARET.size(), "%lld ms, %lld ms", &toplam, &surecler), 2);
    const double gecen = std::chrono::duration<double>(bitti - *istendi).count();
    EXPECT_LT(gecen - surecler / 1000.0, 1.0)
        << gecen << " s from the Stop, " << surecler << " ms of them ending the processes";
    EXPECT_TRUE(_surecler(p.string()).empty());
    // Logged once per run: the next run's line is looked for after it.
    test::dosya_yaz(_ev / "gunluk" / "uygulama.log", "");
  }
}

// A stand-in browser that ends by itself: a shell script of `govde`.
fs::path _biten(const fs::path& klasor, const std::string& ad, const std::string& govde) {
  fs::path p = klasor / ad;
  test::dosya_yaz(p, "#!/bin/sh\n" + govde + "\n");
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

TEST_F(TarayiciTest, ABrowserThatEndsStopsTheWaitAtOnceWithItsStatus) {
  struct Durum {
    std::string govde;
    std::string metin;
    bool cikti;
    int deger;
  } durumlar[] = {
      {"exit 21", "exit code 21", true, 21},
      {"exit 0", "exit code 0", true, 0},
      {"sleep 1; exit 3", "exit code 3", true, 3},
      {"kill -KILL $$", "signal 9", false, SIGKILL},
  };
  int n = 0;
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.govde);
    TarayiciAyari a = ayar(_biten(_ev, "biten" + std::to_string(n++), d.govde), 30);
    Tarayici t(true, a);
    const auto bas = saat::now();
    try {
      t.gir();
      ADD_FAILURE() << "entered";
    } catch (const TarayiciBitti& e) {
      // Long before the endpoint wait would have run out.
      EXPECT_LT(saat::now() - bas, std::chrono::duration<double>(a.uc_bekleme));
      ASSERT_TRUE(e.durum.has_value());
      EXPECT_EQ(WIFEXITED(*e.durum), d.cikti);
      EXPECT_EQ(d.cikti ? WEXITSTATUS(*e.durum) : WTERMSIG(*e.durum), d.deger);
      EXPECT_NE(e.mesaj().find(d.metin), std::string::npos) << e.mesaj();
      EXPECT_EQ(e.hata_no(), ESRCH);
    }
    EXPECT_NE(gunluk().find("WARNING kestrova.sistem.tarayici: browser ended before its "
                            "endpoint answered: " + d.metin + "\r\n"),
              std::string::npos)
        << gunluk();
  }
  EXPECT_EQ(bitis_metni(std::nullopt), "unknown status");
}

// The browser walks its profile's path by name later, from a working folder of its own: a
// profile named relative to the program's working folder reaches it as the absolute path that
// was judged (and made) before the start.
TEST_F(TarayiciTest, TheBrowserIsHandedTheAbsolutePathOfTheProfileThatWasJudged) {
  const fs::path argumanlar = _ev / "argumanlar";
  TarayiciAyari a =
      ayar(_biten(_ev, "kaydeden", "printf '%s\\n' \"$@\" > '" + argumanlar.string() + "'"), 30);
  a.profil = "goreli/profil";
  const fs::path onceki = fs::current_path();
  fs::current_path(_ev);
  {
    Tarayici t(false, a);
    EXPECT_THROW(t.gir(), TarayiciBitti);
  }
  fs::current_path(onceki);
  const std::string verilen = test::dosya_oku(argumanlar);
  EXPECT_NE(verilen.find("\n--user-data-dir=" + (_ev / "goreli" / "profil").string() + "\n"),
            std::string::npos)
      << verilen;
  EXPECT_TRUE(fs::is_directory(_ev / "goreli" / "profil"));
}

TEST_F(TarayiciTest, AVisibleBrowserWithoutADisplayStartsNothing) {
  struct Ortam {
    const char* ad;
    std::optional<std::string> eski;
    explicit Ortam(const char* a) : ad(a) {
      if (const char* d = std::getenv(a)) eski = d;
    }
    ~Ortam() {
      if (eski) setenv(ad, eski->c_str(), 1);
      else unsetenv(ad);
    }
  } x("DISPLAY"), w("WAYLAND_DISPLAY");
  const fs::path iz = _ev / "basladi";
  const fs::path sahte_yol = _biten(_ev, "iz", "touch '" + iz.string() + "'; exit 21");
  for (const auto& [display, wayland] : std::vector<std::pair<const char*, const char*>>{
           {nullptr, nullptr}, {"", ""}, {"", nullptr}, {nullptr, ""}}) {
    if (display) setenv("DISPLAY", display, 1); else unsetenv("DISPLAY");
    if (wayland) setenv("WAYLAND_DISPLAY", wayland, 1); else unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(ekran_var());
    Tarayici t(true, ayar(sahte_yol, 30));
    EXPECT_THROW(t.gir(), EkranYok);
    EXPECT_FALSE(fs::exists(iz));
    EXPECT_FALSE(fs::exists(_ev / "profil"));
  }
  EXPECT_NE(gunluk().find("WARNING kestrova.sistem.tarayici: no display for the browser window"),
            std::string::npos)
      << gunluk();
  // Either variable names a display; a headless browser needs none.
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  EXPECT_TRUE(ekran_var());
  unsetenv("WAYLAND_DISPLAY");
  Tarayici basliksiz(false, ayar(sahte_yol, 30));
  EXPECT_THROW(basliksiz.gir(), TarayiciBitti);
  EXPECT_TRUE(fs::exists(iz));
}

// The pages the browser has open, by its target list.
std::size_t _sayfa_sayisi(Tarayici& t) {
  std::size_t n = 0;
  for (const auto& h : t.sayfalar()) n += h.value("type", "") == "page";
  return n;
}

// A second browser of this program on a profile that the first one holds, through another
// spelling of its path, is refused before it starts: the first browser gets no window from
// it. Once the first has closed, the profile can be used again.
TEST_F(TarayiciTest, ASecondBrowserOfTheProgramOnAHeldProfileIsRefusedBeforeItStarts) {
  ASSERT_TRUE(std::getenv("DISPLAY")) << "run under xvfb-run";
  TarayiciAyari a;
  a.profil = _ev / "profil";
  TarayiciAyari baska = a;
  baska.profil = _ev / "baglanti";
  fs::create_directories(a.profil);
  fs::create_directory_symlink(a.profil, baska.profil);
  Tarayici birinci(true, a);
  birinci.gir();
  const std::size_t sayfalar = _sayfa_sayisi(birinci);
  {
    Tarayici ikinci(true, baska);
    EXPECT_THROW(ikinci.gir(), ProfilKullanimda);
    EXPECT_TRUE(_surecler(baska.profil.string()).empty());
  }
  EXPECT_EQ(_sayfa_sayisi(birinci), sayfalar);
  EXPECT_NE(gunluk().find("WARNING kestrova.sistem.tarayici: browser profile in use by another "
                          "capture of this program"),
            std::string::npos);
  birinci.cik();
  Tarayici sonra(true, baska);
  sonra.gir();
  EXPECT_EQ(sonra.komut("Browser.getVersion")["product"], sonra.surum["Browser"]);
}

// A copy of the browser that the program did not start holds the profile: the program's
// browser hands its request to that one and quits, and no endpoint ever comes.
TEST_F(TarayiciTest, ABrowserStartedElsewhereOnTheProfileEndsTheWaitAtOnce) {
  ASSERT_TRUE(std::getenv("DISPLAY")) << "run under xvfb-run";
  TarayiciAyari a;
  a.profil = _ev / "profil";
  fs::create_directories(a.profil);
  Tarayici t(true, a);
  is_nesnesi::IsNesnesi baska;
  std::vector<std::string> komut = {t.yol.string(), "--user-data-dir=" + a.profil.string(),
                                    "--no-first-run"};
  if (geteuid() == 0) komut.insert(komut.end(), KOK_ANAHTARLARI.begin(), KOK_ANAHTARLARI.end());
  komut.emplace_back("about:blank");
  baska.baslat(komut);
  const auto sinir = saat::now() + 60s;
  while (!fs::is_symlink(a.profil / "SingletonLock") && saat::now() < sinir)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(fs::is_symlink(a.profil / "SingletonLock"));
  const auto bas = saat::now();
  EXPECT_THROW(t.gir(), TarayiciBitti);
  EXPECT_LT(saat::now() - bas, std::chrono::duration<double>(a.uc_bekleme));
}

TEST_F(TarayiciTest, ProfileFolderThatCannotBeMadeStartsNothing) {
  test::dosya_yaz(_ev / "dosya", "");
  TarayiciAyari a = ayar(sahte("hic", 0, ""), 5);
  a.profil = _ev / "dosya" / "profil";
  Tarayici t(true, a);
  EXPECT_THROW(t.gir(), SistemHatasi);
  EXPECT_TRUE(_surecler((_ev / "dosya").string()).empty());
}

TEST_F(TarayiciTest, VisibleChromiumStartsWithExactlyItsArgumentsAndEndsWholly) {
  ASSERT_TRUE(std::getenv("DISPLAY")) << "run under xvfb-run";
  fs::path profil = _ev / "profil";
  TarayiciAyari a;
  a.profil = profil;
  fs::path gecici;
  {
    Tarayici t(true, a);
    EXPECT_EQ(t.yol, "/usr/lib/chromium/chromium");
    t.gir();
    std::string tarayici = t.surum.value("Browser", "");
    EXPECT_EQ(tarayici.rfind("Chrome/", 0), 0u) << tarayici;
    EXPECT_EQ(t.surum.value("Protocol-Version", ""), "1.3");
    EXPECT_FALSE(t.surum.contains("webSocketDebuggerUrl"));

    std::vector<std::string> beklenen = {
        "/usr/lib/chromium/chromium",
        "--remote-debugging-pipe",
        "--user-data-dir=" + profil.string(),
        "--no-first-run",
        "--no-default-browser-check",
        "--window-size=1366,900",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--no-pings",
        "--disable-domain-reliability"};
    beklenen.insert(beklenen.end(), ARKA_PLAN_EK.begin(), ARKA_PLAN_EK.end());
    if (geteuid() == 0) {
      beklenen.push_back("--no-sandbox");
      beklenen.push_back("--test-type");
    }
    beklenen.push_back("about:blank");
    std::vector<std::vector<std::string>> ana;
    for (auto& s : _surecler("--user-data-dir=" + profil.string())) {
      bool tur = false;
      // The browser's helpers carry a --type= switch (and rewrite their command line).
      for (const auto& p : s) tur = tur || p.find("--type=") != std::string::npos;
      if (!tur) ana.push_back(s);
    }
    ASSERT_EQ(ana.size(), 1u);
    EXPECT_EQ(ana[0], beklenen);

    // The browser's own first tab is the only one, and the page is reached over the pipe.
    const auto sekmeler = t.sayfalar();
    ASSERT_EQ(sekmeler.size(), 1u);
    EXPECT_EQ(sekmeler[0]["targetId"], t.ilk_sayfa());
    cdp::Sayfa sayfa(t.baglanti(), t.ilk_sayfa());
    sayfa.gir();
    auto d = sayfa.komut("Runtime.evaluate", {{"expression", "navigator.userAgent"},
                                              {"returnByValue", true}});
    std::string ua = d["result"]["value"];
    EXPECT_EQ(ua.find("HeadlessChrome"), std::string::npos) << ua;

    // Its temporary files (the singleton's socket folder among them) are in a folder of its
    // own, for the user alone, beside the profile (or, for a long path, in the temporary
    // folder), never loose in the shared temporary folder.
    const fs::path soket = fs::read_symlink(profil / "SingletonSocket");
    gecici = soket.parent_path().parent_path();
    EXPECT_EQ(gecici.filename().string().rfind("tarayici-gecici-", 0), 0u) << soket;
    EXPECT_TRUE(gecici.parent_path() == profil.parent_path() ||
                gecici.parent_path() == fs::temp_directory_path())
        << soket;
    EXPECT_EQ(fs::status(gecici).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  EXPECT_TRUE(_surecler(profil.string()).empty());
  // It goes with the browser.
  EXPECT_FALSE(fs::exists(gecici)) << gecici;
  EXPECT_EQ(gunluk(), "");  // a successful close logs nothing
}


// A folder as a run of the browser leaves it, with a folder, a file and a link to a file
// outside inside.
void _gecici_yap(const fs::path& yol, const fs::path& disarisi) {
  fs::create_directories(yol / "org.chromium.Chromium.abcdef");
  test::dosya_yaz(yol / "org.chromium.Chromium.abcdef" / "dosya", "x");
  fs::create_symlink(disarisi, yol / "org.chromium.Chromium.abcdef" / "SingletonSocket");
  fs::permissions(yol, fs::perms::owner_all);
}

// Only the temporary folders of ended runs go: named as the program names them, folders of the
// user's own for the user alone, and held by no run. A live run's folder (held locked here, as
// its program and keeper hold it), a link of that name, a folder others may enter, a file of
// that name, a folder of another user and names of another form stay, and nothing a link
// points to is touched.
TEST_F(TarayiciTest, TheSweepRemovesOnlyFoldersOfEndedRuns) {
  const fs::path ust = _ev / "ust";
  fs::create_directories(ust);
  test::dosya_yaz(_ev / "disarida", "dokunulmaz");
  fs::create_directories(_ev / "hedef");
  test::dosya_yaz(_ev / "hedef" / "dosya", "dokunulmaz");
  _gecici_yap(ust / "tarayici-gecici-Bitmis", _ev / "disarida");
  _gecici_yap(ust / "tarayici-gecici-Bitti2", _ev / "disarida");
  _gecici_yap(ust / "tarayici-gecici-Suruyo", _ev / "disarida");
  const int tutan = ::open((ust / "tarayici-gecici-Suruyo").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(tutan, 0);
  ASSERT_EQ(::flock(tutan, LOCK_EX | LOCK_NB), 0);
  fs::create_directory_symlink(_ev / "hedef", ust / "tarayici-gecici-Baglan");
  _gecici_yap(ust / "tarayici-gecici-Acik00", _ev / "disarida");
  fs::permissions(ust / "tarayici-gecici-Acik00", fs::perms::owner_all | fs::perms::group_read |
                                                     fs::perms::group_exec);
  test::dosya_yaz(ust / "tarayici-gecici-Dosya0", "dosya");
  _gecici_yap(ust / "tarayici-gecici-Uzun000", _ev / "disarida");
  _gecici_yap(ust / "tarayici-gecici-Ksa", _ev / "disarida");
  _gecici_yap(ust / "baska-gecici-Bitmis", _ev / "disarida");
  std::vector<std::string> kalan = {"tarayici-gecici-Suruyo", "tarayici-gecici-Baglan",
                                    "tarayici-gecici-Acik00", "tarayici-gecici-Dosya0",
                                    "tarayici-gecici-Uzun000", "tarayici-gecici-Ksa",
                                    "baska-gecici-Bitmis"};
  if (geteuid() == 0) {
    // Another user's folder (only root can make one here).
    _gecici_yap(ust / "tarayici-gecici-Baskas", _ev / "disarida");
    ASSERT_EQ(::chown((ust / "tarayici-gecici-Baskas").c_str(), 65534, 65534), 0);
    kalan.push_back("tarayici-gecici-Baskas");
  }
  EXPECT_EQ(eski_gecicileri_sil(ust), 2);
  std::vector<std::string> gorulen;
  for (const auto& g : fs::directory_iterator(ust)) gorulen.push_back(g.path().filename());
  std::sort(gorulen.begin(), gorulen.end());
  std::sort(kalan.begin(), kalan.end());
  EXPECT_EQ(gorulen, kalan);
  EXPECT_TRUE(fs::exists(ust / "tarayici-gecici-Suruyo" / "org.chromium.Chromium.abcdef" / "dosya"));
  EXPECT_EQ(test::dosya_oku(_ev / "disarida"), "dokunulmaz");
  EXPECT_EQ(test::dosya_oku(_ev / "hedef" / "dosya"), "dokunulmaz");
  EXPECT_NE(gunluk().find("INFO kestrova.sistem.tarayici: browser temporary folders of ended runs "
                          "removed: 2"),
            std::string::npos)
      << gunluk();
  ::close(tutan);
  // Once its run has ended (its lock gone), it goes too.
  EXPECT_EQ(eski_gecicileri_sil(ust), 1);
  EXPECT_FALSE(fs::exists(ust / "tarayici-gecici-Suruyo"));
}

// A fresh folder directly in /tmp (0755), removed with everything in it when the object goes.
struct KisaKlasor {
  fs::path yol;
  KisaKlasor() {
    std::string s = "/tmp/kt-XXXXXX";
    if (!::mkdtemp(s.data())) throw std::runtime_error("mkdtemp failed");
    yol = s;
    test::sinyalde_sil(yol);
    fs::permissions(yol, fs::perms(0755));
  }
  ~KisaKlasor() {
    std::error_code ec;
    fs::remove_all(yol, ec);
    test::sinyalde_silme(yol);
  }
};

// A team's temporary folder (others may write into it, no sticky bit: 0777, a setgid folder of
// another group, or the user's own 0700 folder with an ACL entry for another user or for a group
// he is in): another user there (nobody, when the tests run as root) renames the user's
// case folder to the name of an ended run's temporary folder. Nothing in such a folder is taken
// for the program's own: the sweep leaves it, and a browser whose profile's path is too long for
// its temporary folder beside it, with TMPDIR at that folder, makes it in /tmp instead. The case
// stays whole. A sticky folder (as /tmp) is still swept.
TEST_F(TarayiciTest, ATeamTemporaryFolderIsNeitherUsedNorSwept) {
  const bool kok = ::geteuid() == 0;
  struct Durum {
    const char* ad;
    mode_t kip;
    bool yalniz_kok;  // giving the folder to another group needs root
    const char* erisim = nullptr;  // an entry added to its access list, in setfacl's words
  };
  for (const Durum& d : {Durum{"everyone may write", 0777, false},
                         Durum{"a setgid folder of another group", 02770, true},
                         Durum{"an ACL entry for another user", 0700, false, "u:nobody:rwx"},
                         Durum{"an ACL entry for a group that holds another user", 0700, false,
                               "g:nogroup:rwx"}}) {
    SCOPED_TRACE(d.ad);
    if (d.yalniz_kok && !kok) {
      std::cout << "case left out, " << d.ad << ": another group's folder needs root\n";
      continue;
    }
    // In /tmp itself, so that its path leaves room for the browser's socket whatever TMPDIR
    // the tests run with.
    const KisaKlasor takim;
    const fs::path ortak = takim.yol / "ortak", dava = ortak / "Dava",
                   sahte_ad = ortak / "tarayici-gecici-Ab12Cd";
    fs::create_directories(dava);
    test::dosya_yaz(dava / "yakalama.json", "kanit");
    fs::permissions(dava, fs::perms::owner_all);
    if (d.yalniz_kok) {
      ASSERT_EQ(::chown(ortak.c_str(), -1, 65534), 0);
    }
    ASSERT_EQ(::chmod(ortak.c_str(), d.kip), 0);
    if (d.erisim) test::erisim_ekle(ortak, d.erisim);
    const std::string eski = dava.string(), yeni = sahte_ad.string();
    test::Yarisci yarisci([&](int haber) {
      if (::rename(eski.c_str(), yeni.c_str()) == 0) (void)!::write(haber, "r", 1);
    });
    ASSERT_EQ(yarisci.haberler(10), 1) << "the other user could not rename the case";
    yarisci.bitir();

    EXPECT_EQ(eski_gecicileri_sil(ortak), 0);
    EXPECT_EQ(test::dosya_oku(sahte_ad / "yakalama.json"), "kanit");
    EXPECT_NE(gunluk().find("WARNING kestrova.sistem.tarayici: browser temporary folders of ended "
                            "runs not looked for: others may rename entries in their folder"),
              std::string::npos)
        << gunluk();

    TarayiciAyari a = ayar(sahte("tam", 0, R"({"id": ID, "result": {"product": "Chrome/1"}})"), 30);
    a.profil = _ev / std::string(40, 'u') / "profil";
    ::setenv("TMPDIR", ortak.c_str(), 1);
    {
      Tarayici t(true, a);
      t.gir();
      t.cik();
    }
    ::unsetenv("TMPDIR");
    const fs::path verilen = test::dosya_oku(_ev / "tam.tmpdir");
    EXPECT_EQ(verilen.parent_path(), "/tmp") << verilen;
    EXPECT_EQ(verilen.filename().string().rfind("tarayici-gecici-", 0), 0u) << verilen;
    EXPECT_FALSE(fs::exists(verilen));
    EXPECT_EQ(test::dosya_oku(sahte_ad / "yakalama.json"), "kanit");
    EXPECT_NE(gunluk().find("WARNING kestrova.sistem.tarayici: browser temporary folder not made "
                            "in TMPDIR: others may rename entries there"),
              std::string::npos)
        << gunluk();
    fs::remove(_ev / "tam.tmpdir");
  }
  // A sticky folder: the user's entries there are his to rename alone, and an ended run's
  // folder goes.
  const fs::path yapiskan = _ev / "yapiskan";
  fs::create_directories(yapiskan);
  ASSERT_EQ(::chmod(yapiskan.c_str(), 01777), 0);
  _gecici_yap(yapiskan / "tarayici-gecici-Bitmis", _ev / "disarida");
  EXPECT_EQ(eski_gecicileri_sil(yapiskan), 1);
  EXPECT_FALSE(fs::exists(yapiskan / "tarayici-gecici-Bitmis"));
}

// The browser reads everything in its profile: another user's "Default" inside it (a profile
// restored with its owners), or one others may write into, with preferences that send every
// page through a proxy, stops the start before the browser runs, naming that folder and why.
TEST_F(TarayiciTest, AForeignFolderInsideTheProfileStopsTheStart) {
  TarayiciAyari a = ayar(sahte("tam", 0, R"({"id": ID, "result": {"product": "Chrome/1"}})"), 30);
  const fs::path varsayilan = a.profil / "Default";
  const bool kok = test::yabanci_varsayilan_yap(a.profil);
  Tarayici t(true, a);
  try {
    t.gir();
    ADD_FAILURE() << "the browser started";
  } catch (const ozel_dosya::VeriKlasoruReddi& e) {
    EXPECT_EQ(e.klasor(), varsayilan.string());
    EXPECT_EQ(e.red(), kok ? ozel_dosya::KlasorRed::YABANCI : ozel_dosya::KlasorRed::YAZILABILIR);
  }
  EXPECT_FALSE(fs::exists(_ev / "tam.tmpdir")) << "the browser was started";
  EXPECT_NE(gunluk().find(std::string("WARNING kestrova.sistem.tarayici: browser not started: its "
                                      "data folder or profile is refused: ") +
                          (kok ? "foreign owner" : "writable by others")),
            std::string::npos)
      << gunluk();
}

// The record of the last session's end: "Crashed" becomes "Normal" where the browser keeps it,
// and every other byte of the file stays; anything else is left as it is.
TEST_F(TarayiciTest, AProfileLeftCrashedIsSetRightAndNothingElseChanges) {
  struct Durum {
    const char* ad;
    std::string tercih;                 // the file's bytes; empty: no file
    std::optional<std::string> sonra;   // what the file becomes; none: it stays
  };
  // The same member elsewhere in the file comes first, and a text holds its bytes.
  const std::string yerinde =
      R"({"a":{"exit_type":"Crashed"},"b":"\"exit_type\":\"Crashed\"","profile":{"content_settings":{"x":1.5e+20},"exit_type":"Crashed","name":"Ki\u015fi \u00e7"},"z":[1,2.0]})";
  std::string duzeltilmis = yerinde;
  const std::string once = R"("content_settings":{"x":1.5e+20},"exit_type":"Crashed")";
  duzeltilmis.replace(duzeltilmis.find(once), once.size(),
                      R"("content_settings":{"x":1.5e+20},"exit_type":"Normal")");
  for (const Durum& d : {
           Durum{"crashed", yerinde, duzeltilmis},
           // Blanks between the tokens stay as they are.
           Durum{"written with blanks", "{\"profile\": {\"exit_type\" :\t\"Crashed\" }}\n",
                 "{\"profile\": {\"exit_type\" :\t\"Normal\" }}\n"},
           // The member given twice: the reader keeps the last one, which is the one changed.
           Durum{"given twice", R"({"profile":{"exit_type":"Normal","exit_type":"Crashed"}})",
                 R"({"profile":{"exit_type":"Normal","exit_type":"Normal"}})"},
           Durum{"normal", R"({"profile":{"exit_type":"Normal"}})", std::nullopt},
           Durum{"session ended", R"({"profile":{"exit_type":"SessionEnded"}})", std::nullopt},
           Durum{"only elsewhere", R"({"a":{"exit_type":"Crashed"},"profile":{}})", std::nullopt},
           Durum{"not JSON", R"({"profile":{"exit_type":"Crashed"})", std::nullopt},
           Durum{"no file", "", std::nullopt},
       }) {
    SCOPED_TRACE(d.ad);
    const fs::path profil = _ev / (std::string("profil-") + d.ad);
    fs::create_directories(profil / "Default");
    const fs::path dosya = profil / "Default" / "Preferences";
    if (!d.tercih.empty()) {
      test::dosya_yaz(dosya, d.tercih);
      fs::permissions(dosya, fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::replace);
    }
    EXPECT_EQ(kapanisi_duzelt(profil), d.sonra.has_value());
    if (d.tercih.empty()) {
      EXPECT_FALSE(fs::exists(dosya));
      continue;
    }
    EXPECT_EQ(test::dosya_oku(dosya), d.sonra.value_or(d.tercih));
    EXPECT_EQ(fs::status(dosya).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(std::distance(fs::directory_iterator(profil / "Default"), fs::directory_iterator{}), 1);
  }
  // A link in the place of the file is not followed: its target keeps what it says.
  const fs::path profil = _ev / "profil-bag";
  fs::create_directories(profil / "Default");
  test::dosya_yaz(_ev / "baskasi", R"({"profile":{"exit_type":"Crashed"}})");
  fs::create_symlink(_ev / "baskasi", profil / "Default" / "Preferences");
  EXPECT_FALSE(kapanisi_duzelt(profil));
  EXPECT_EQ(test::dosya_oku(_ev / "baskasi"), R"({"profile":{"exit_type":"Crashed"}})");
}

// A large file with the member many times over elsewhere before the browser's own is set right
// in one pass: the fix takes a few times what one reading of the file and one write of it take
// (measured here on the same file), not a reading per occurrence.
TEST_F(TarayiciTest, ALargeProfileRecordIsSetRightInOnePass) {
  std::string tercih = "{\"extensions\":{\"settings\":{";
  for (int i = 0; i < 4000; ++i) {
    if (i > 0) tercih += ',';
    tercih += "\"e" + std::to_string(i) + "\":{\"exit_type\":\"Crashed\",\"path\":\"" +
              std::string(1500, 'a' + i % 26) + "\",\"n\":[1,2.5,true,null]}";
  }
  tercih += "}},\"profile\":{\"exit_type\":\"Crashed\",\"name\":\"Ki\\u015fi\"}}";
  const fs::path profil = _ev / "profil-buyuk";
  fs::create_directories(profil / "Default");
  const fs::path dosya = profil / "Default" / "Preferences";
  test::dosya_yaz(dosya, tercih);

  // What one pass needs at the least: the file read, read as JSON, and written back whole.
  using saat = std::chrono::steady_clock;
  const auto olc = [&] {
    const auto bas = saat::now();
    const std::string okunan = test::dosya_oku(dosya);
    EXPECT_TRUE(json::oku(okunan).is_object());
    test::dosya_yaz(_ev / "kopya", okunan);
    const int fd = ::open((_ev / "kopya").c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(::fsync(fd), 0);
    ::close(fd);
    return std::chrono::duration<double>(saat::now() - bas).count();
  };
  const double taban_once = olc();
  const auto bas = saat::now();
  ASSERT_TRUE(kapanisi_duzelt(profil));
  const double sure = std::chrono::duration<double>(saat::now() - bas).count();
  const double taban = std::max(taban_once, olc());
  EXPECT_LE(sure, 10 * taban) << "fix " << sure << " s, one pass " << taban << " s";

  std::string beklenen = tercih;
  const std::string once = "\"profile\":{\"exit_type\":\"Crashed\"";
  beklenen.replace(beklenen.rfind(once), once.size(), "\"profile\":{\"exit_type\":\"Normal\"");
  EXPECT_EQ(test::dosya_oku(dosya), beklenen);
}

// The profile's record of its end, with a real Chromium. A profile left "Crashed" (a killed
// program leaves it so) is set right before the start: else the browser would show its
// "Restore pages?" bubble, and record a crash again at its own clean end. After a close, the
// browser's own clean end records "Normal"; after a Stop, and after the job has ended the
// browser (which then had no chance to record anything), the record is set right once the
// tree has ended. A browser's temporary folder goes with it in each case.
TEST_F(TarayiciTest, TheProfileRecordsACleanEndAfterACloseAStopAndAKill) {
  ASSERT_TRUE(std::getenv("DISPLAY")) << "run under xvfb-run";
  TarayiciAyari a;
  a.profil = _ev / "profil";
  const fs::path tercih = a.profil / "Default" / "Preferences";
  const auto kayit = [&] {
    return json::oku(test::dosya_oku(tercih))["profile"].value("exit_type", std::string());
  };
  // The browser temporary folders this process holds open: the run's own (beside the profile
  // or in the temporary folder, which other tests share).
  const auto tutulan_gecici = [] {
    std::vector<fs::path> k;
    for (const auto& g : fs::directory_iterator("/proc/self/fd")) {
      std::error_code ec;
      const fs::path hedef = fs::read_symlink(g.path(), ec);
      if (!ec && hedef.filename().string().rfind(GECICI_ONEKI, 0) == 0) k.push_back(hedef);
    }
    return k;
  };
  fs::create_directories(tercih.parent_path());
  test::dosya_yaz(tercih, R"({"profile":{"exit_type":"Crashed"}})");
  enum Son { KAPANIS, DURDUR, OLDURME };
  for (Son son : {KAPANIS, DURDUR, OLDURME}) {
    SCOPED_TRACE(son);
    std::atomic<bool> iptal{false};
    std::vector<fs::path> gecici;
    {
      Tarayici t(true, a);
      t.gir([&] { return iptal.load(); });
      gecici = tutulan_gecici();
      EXPECT_EQ(gecici.size(), 1u);
      if (son != KAPANIS) {
        // What the running browser writes into its profile after a while: its session is
        // recorded as crashed until it ends cleanly.
        std::string s = test::dosya_oku(tercih);
        const auto k = s.find(R"("exit_type":"Normal")");
        ASSERT_NE(k, std::string::npos);
        s.replace(k, 20, R"("exit_type":"Crashed")");
        test::dosya_yaz(tercih, s);
      }
      if (son == DURDUR) iptal = true;
      if (son == OLDURME) t.kes();
    }
    ASSERT_TRUE(profil_bosaldi(a.profil, 30));
    EXPECT_EQ(kayit(), "Normal");
    for (const fs::path& g : gecici) EXPECT_FALSE(fs::exists(fs::symlink_status(g))) << g;
  }
  std::string l = gunluk();
  std::size_t duzeltme = 0;
  for (auto k = l.find("record of an unclean end set right"); k != std::string::npos;
       k = l.find("record of an unclean end set right", k + 1))
    ++duzeltme;
  // Before the first start, and after the kill: the Stop may have let the browser end itself.
  EXPECT_GE(duzeltme, 2u) << l;
  EXPECT_LE(duzeltme, 3u) << l;
}

}  // namespace
}  // namespace kestrova::sistem::tarayici
