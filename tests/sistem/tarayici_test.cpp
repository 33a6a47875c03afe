#include "kestrova/sistem/tarayici.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

std::vector<std::string> _argv(const fs::path& cmdline) {
  std::ifstream f(cmdline);
  std::string s((std::istreambuf_iterator<char>(f)), {});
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

bool _yasiyor(const fs::path& proc) {
  std::ifstream f(proc / "stat");
  std::string s((std::istreambuf_iterator<char>(f)), {});
  auto k = s.rfind(')');
  return k != std::string::npos && k + 2 < s.size() && s[k + 2] != 'Z' && s[k + 2] != 'X';
}

// The living processes whose command line mentions `metin` (a profile path, say).
std::vector<std::vector<std::string>> _surecler(const std::string& metin) {
  std::vector<std::vector<std::string>> s;
  std::error_code ec;
  for (const auto& g : fs::directory_iterator("/proc", ec)) {
    const std::string ad = g.path().filename().string();
    if (ad.find_first_not_of("0123456789") != std::string::npos) continue;
    auto a = _argv(g.path() / "cmdline");
    bool var = false;
    for (const auto& p : a) var = var || p.find(metin) != std::string::npos;
    if (var && _yasiyor(g.path())) s.push_back(a);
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

  // A stand-in browser: a python3 program that gets the browser's arguments, waits
  // `gecikme` seconds, then (unless `surum` is empty) serves `surum` on /json/version and
  // `yeni` on PUT /json/new?about:blank, with PORT replaced by its debugging port.
  fs::path sahte(const std::string& ad, double gecikme, const std::string& surum,
                 const std::string& yeni = "{}") {
    fs::path p = _ev / ad;
    test::dosya_yaz(p, "#!/usr/bin/python3\n"
                       "import sys, time, http.server\n"
                       "port = int([a for a in sys.argv if a.startswith("
                       "'--remote-debugging-port=')][0].split('=')[1])\n"
                       "time.sleep(" + std::to_string(gecikme) + ")\n"
                       "SURUM = r'''" + surum + "'''.replace('PORT', str(port))\n"
                       "YENI = r'''" + yeni + "'''.replace('PORT', str(port))\n"
                       "if not SURUM: time.sleep(1000)\n"
                       "class H(http.server.BaseHTTPRequestHandler):\n"
                       "    def log_message(self, *a): pass\n"
                       "    def _yaz(self, g):\n"
                       "        b = g.encode()\n"
                       "        self.send_response(200)\n"
                       "        self.send_header('Content-Length', str(len(b)))\n"
                       "        self.end_headers()\n"
                       "        self.wfile.write(b)\n"
                       "    def do_GET(self):\n"
                       "        if self.path == '/json/version': self._yaz(SURUM)\n"
                       "        else: self.send_error(404)\n"
                       "    def do_PUT(self):\n"
                       "        if self.path == '/json/new?about:blank': self._yaz(YENI)\n"
                       "        else: self.send_error(405)\n"
                       "http.server.HTTPServer(('127.0.0.1', port), H).serve_forever()\n");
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
  EXPECT_THROW(t.gir(), BaglantiReddedildi);
  auto gecen = saat::now() - bas;
  EXPECT_GE(gecen, 1s);
  EXPECT_LT(gecen, 4s);
  EXPECT_TRUE(_surecler((_ev / "profil").string()).empty());
  EXPECT_TRUE(fs::is_directory(_ev / "profil"));
  // The profile keeps site logins: the user's alone, whatever the umask.
  EXPECT_EQ(fs::status(_ev / "profil").permissions(), fs::perms::owner_all);
}

TEST_F(TarayiciTest, EndpointWaitIsThirtySecondsByDefault) {
  TarayiciAyari a = ayar(sahte("sessiz", 0, ""), 30);
  Tarayici t(true, a);
  auto bas = saat::now();
  EXPECT_THROW(t.gir(), BaglantiReddedildi);
  auto gecen = saat::now() - bas;
  EXPECT_GE(gecen, 30s);
  EXPECT_LT(gecen, 45s);
  EXPECT_TRUE(_surecler((_ev / "profil").string()).empty());
}

TEST_F(TarayiciTest, InvalidVersionRepliesFailAtOnce) {
  std::string iyi = "ws://127.0.0.1:PORT/devtools/browser/x";
  struct Durum {
    std::string govde;
    bool json_hatasi;
  } durumlar[] = {
      {"not json", true},
      {"[1, 2]", false},
      {R"({"webSocketDebuggerUrl": "ws://127.0.0.1:1/devtools/browser/x"})", false},
      {R"({"webSocketDebuggerUrl": "ws://localhost:PORT/devtools/browser/x"})", false},
      {R"({"webSocketDebuggerUrl": "ws://127.0.0.1:PORT0/devtools/browser/x"})", false},
      {R"({"webSocketDebuggerUrl": "ws://127.0.0.1:PORT.evil:1/x"})", false},
      {R"({"webSocketDebuggerUrl": "wss://127.0.0.1:PORT/devtools/browser/x"})", false},
      {R"({"webSocketDebuggerUrl": 5})", false},
  };
  int n = 0;
  for (const auto& d : durumlar) {
    Tarayici t(true, ayar(sahte("gecersiz" + std::to_string(n++), 0, d.govde), 60));
    auto bas = saat::now();
    if (d.json_hatasi)
      EXPECT_THROW(t.gir(), JsonHatasi) << d.govde;
    else
      EXPECT_THROW(t.gir(), GecersizDeger) << d.govde;
    EXPECT_LT(saat::now() - bas, 15s) << d.govde;
    EXPECT_TRUE(_surecler((_ev / "profil").string()).empty()) << d.govde;
  }
}

TEST_F(TarayiciTest, LateEndpointIsAwaitedAndAFailedCloseRequestIsLoggedByTypeName) {
  std::string surum = R"({"Browser": "Sahte/1", "webSocketDebuggerUrl": "ws://127.0.0.1:PORT/devtools/browser/b"})";
  std::string yeni_iyi = R"({"id": "T1", "webSocketDebuggerUrl": "ws://127.0.0.1:PORT/devtools/page/T1"})";
  struct Iptal {};
  try {
    Tarayici t(true, ayar(sahte("gec", 1.0, surum, yeni_iyi), 5));
    auto bas = saat::now();
    EXPECT_EQ(&t.gir(), &t);
    EXPECT_GE(saat::now() - bas, 1s);
    EXPECT_EQ(t.surum["Browser"], "Sahte/1");
    auto [adres, kimlik] = t.yeni_sayfa();
    EXPECT_EQ(adres, "ws://127.0.0.1:" + std::to_string(t.port) + "/devtools/page/T1");
    EXPECT_EQ(kimlik, "T1");
    EXPECT_THROW(t._json("yok"), BaglantiReddedildi);  // status 404
    throw Iptal{};  // leaving with the caller's own error
  } catch (const Iptal&) {
  }
  // The stand-in speaks no WebSocket: the close request is not delivered, the job ends it.
  EXPECT_NE(gunluk().find("INFO kestrova.sistem.tarayici: browser close request not delivered "
                          "(WebSoketHatasi); the job ends it"),
            std::string::npos)
      << gunluk();
  EXPECT_TRUE(_surecler((_ev / "profil").string()).empty());

  // New-tab replies outside the browser's own endpoint are refused.
  std::string yanlis = R"({"id": "T1", "webSocketDebuggerUrl": "ws://127.0.0.2:PORT/devtools/page/T1"})";
  {
    Tarayici t(true, ayar(sahte("yanlis", 0, surum, yanlis), 5));
    t.gir();
    EXPECT_THROW(t.yeni_sayfa(), GecersizDeger);
  }
  Tarayici t2(true, ayar(sahte("eksik", 0, surum, R"({"id": "T1"})"), 5));
  t2.gir();
  EXPECT_THROW(t2.yeni_sayfa(), AnahtarHatasi);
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
  for (const auto& h : t._json("list"))
    n += h.is_object() && h.value("type", "") == "page";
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
  EXPECT_EQ(sonra._json("version")["Browser"], sonra.surum["Browser"]);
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
                                    "--no-first-run", "--remote-debugging-port=0"};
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

// A one-shot endpoint on 127.0.0.1: answers the first request with `baslik` and then
// `govde_boyutu` bytes of `dolgu` (chunked when `parcali`), until the client stops reading.
class TekYanit {
 public:
  TekYanit(std::string baslik, std::size_t govde_boyutu, bool parcali, char dolgu = ' ')
      : _dinle(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(_dinle, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(_dinle, 1) != 0 ||
        ::getsockname(_dinle, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      throw std::runtime_error("no listening socket");
    port = ntohs(a.sin_port);
    _is = std::thread([this, baslik = std::move(baslik), govde_boyutu, parcali, dolgu] {
      int b = ::accept(_dinle, nullptr, nullptr);
      if (b < 0) return;
      std::string istek;
      char c;
      while (istek.find("\r\n\r\n") == std::string::npos && ::read(b, &c, 1) == 1) istek += c;
      auto gonder = [b](std::string_view v) {
        while (!v.empty()) {
          ssize_t w = ::send(b, v.data(), v.size(), MSG_NOSIGNAL);
          if (w <= 0) return false;
          v.remove_prefix(static_cast<std::size_t>(w));
        }
        return true;
      };
      const std::string parca(65536, dolgu);
      bool iyi = gonder(baslik);
      for (std::size_t kalan = govde_boyutu; iyi && kalan > 0;) {
        std::size_t n = std::min(kalan, parca.size());
        if (parcali) {
          char uzunluk[32];
          std::snprintf(uzunluk, sizeof uzunluk, "%zx\r\n", n);
          iyi = gonder(uzunluk) && gonder(std::string_view(parca).substr(0, n)) && gonder("\r\n");
        } else {
          iyi = gonder(std::string_view(parca).substr(0, n));
        }
        kalan -= n;
      }
      if (iyi && parcali) gonder("0\r\n\r\n");
      ::close(b);
    });
  }
  ~TekYanit() {
    ::shutdown(_dinle, SHUT_RDWR);
    _is.join();
    ::close(_dinle);
  }
  int port = 0;

 private:
  int _dinle;
  std::thread _is;
};

TEST_F(TarayiciTest, EndpointRepliesPastTheCapAreRefusedUnread) {
  test::dosya_yaz(_ev / "tarayici", "");
  TarayiciAyari a = ayar(_ev / "tarayici", 5);
  const std::size_t BUYUK = std::size_t{60} << 20;  // 60 MB
  struct Durum {
    const char* ad;
    std::string baslik;
    std::size_t boyut;
    bool parcali;
  } durumlar[] = {
      {"a length of 60 MB",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(BUYUK) + "\r\n\r\n{\"Browser\": \"",
       BUYUK, false},
      {"60 MB in chunks, no length",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
       BUYUK, true},
      {"60 MB until the connection closes",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n", BUYUK,
       false},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    TekYanit uc(d.baslik, d.boyut, d.parcali);
    Tarayici t(true, a);
    t.port = uc.port;
    test::tepe_bellek_sifirla();
    const std::size_t once = test::tepe_bellek();
    const auto bas = saat::now();
    try {
      t._json("version");
      ADD_FAILURE() << "a 60 MB reply was taken";
    } catch (const GecersizDeger& e) {
      EXPECT_STREQ(e.what(), "endpoint reply too large");
    }
    EXPECT_LT(saat::now() - bas, 2s);
    EXPECT_LT(test::tepe_bellek() - once, std::size_t{16} << 20);
  }

  // The cap itself: a reply of exactly UC_YANIT_SINIRI bytes is read.
  const std::string json = R"({"Browser": "Sahte/1"})";
  TekYanit uc("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(UC_YANIT_SINIRI) + "\r\n\r\n" + json,
              UC_YANIT_SINIRI - json.size(), false);
  Tarayici t(true, a);
  t.port = uc.port;
  EXPECT_EQ(t._json("version")["Browser"], "Sahte/1");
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
  {
    Tarayici t(true, a);
    EXPECT_EQ(t.yol, "/usr/lib/chromium/chromium");
    t.gir();
    std::string tarayici = t.surum.value("Browser", "");
    EXPECT_EQ(tarayici.rfind("Chrome/", 0), 0u) << tarayici;
    EXPECT_EQ(t.surum.value("Protocol-Version", ""), "1.3");
    std::string ws = t.surum.value("webSocketDebuggerUrl", "");
    EXPECT_EQ(ws.rfind("ws://127.0.0.1:" + std::to_string(t.port) + "/devtools/browser/", 0), 0u);

    std::vector<std::string> beklenen = {
        "/usr/lib/chromium/chromium",
        "--remote-debugging-port=" + std::to_string(t.port),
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

    auto [adres, kimlik] = t.yeni_sayfa();
    EXPECT_EQ(adres, "ws://127.0.0.1:" + std::to_string(t.port) + "/devtools/page/" + kimlik);
    cdp::Sayfa sayfa(adres);
    sayfa.gir();
    auto d = sayfa.komut("Runtime.evaluate", {{"expression", "navigator.userAgent"},
                                              {"returnByValue", true}});
    std::string ua = d["result"]["value"];
    EXPECT_EQ(ua.find("HeadlessChrome"), std::string::npos) << ua;
  }
  EXPECT_TRUE(_surecler(profil.string()).empty());
  EXPECT_EQ(gunluk(), "");  // a successful close logs nothing
}

}  // namespace
}  // namespace kestrova::sistem::tarayici
