#include "kestrova/sistem/cdp.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/is_nesnesi.hpp"
#include "kestrova/sistem/tarayici.hpp"
#include "kestrova/sistem/yakalayici/ic.hpp"
#include "yardim/dusman_sunucu.hpp"
#include "yardim/yerel_tsa.hpp"
#include "yardim/yardim.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace kestrova::sistem::cdp {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using saat = std::chrono::steady_clock;
using Deger = json::Deger;

std::string _hata_metni(const std::function<void()>& f) {
  try {
    f();
  } catch (const CdpHatasi& e) {
    return e.what();
  }
  return "(no CdpHatasi)";
}

// ---------------------------------------------------------------------------------------
// A WebSocket server of the test's own that records what the client sends: the opening
// request, every text message, and every control frame.

using SunucuAkisi = websocket::stream<tcp::socket>;

class KayitSunucusu {
 public:
  using Senaryo = std::function<void(SunucuAkisi&, KayitSunucusu&)>;

  explicit KayitSunucusu(Senaryo senaryo, bool yukselt = true)
      : _senaryo(std::move(senaryo)), _yukselt(yukselt),
        _kabul(_ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port = _kabul.local_endpoint().port();
    _is = std::thread([this] { _calis(); });
  }
  ~KayitSunucusu() { bitir(); }
  // Waits for the scenario to end (the client closing); a client that never came is let go.
  void bitir() {
    if (!_is.joinable()) return;
    if (!_baglandi) ::shutdown(_kabul.native_handle(), SHUT_RDWR);
    _is.join();
  }

  std::string adres() const {
    return "ws://127.0.0.1:" + std::to_string(port) + "/devtools/page/DENEME";
  }

  // Inside a scenario: the next text message, recorded.
  std::string oku(SunucuAkisi& ws) {
    beast::flat_buffer b;
    ws.read(b);
    std::string m = beast::buffers_to_string(b.data());
    std::lock_guard k(_kilit);
    alinan.push_back(m);
    return m;
  }
  static void yaz(SunucuAkisi& ws, const std::string& m) {
    ws.text(true);
    ws.write(asio::buffer(m));
  }
  // Reads until the client's close and records its code.
  void kapanisi_bekle(SunucuAkisi& ws) {
    try {
      for (;;) oku(ws);
    } catch (const boost::system::system_error& e) {
      if (e.code() == websocket::error::closed) {
        std::lock_guard k(_kilit);
        kapanis_kodu = ws.reason().code;
      }
    }
  }

  std::vector<std::string> alinanlar() {
    std::lock_guard k(_kilit);
    return alinan;
  }
  std::vector<std::string> kontroller() {
    std::lock_guard k(_kilit);
    return kontrol;
  }

  unsigned short port = 0;
  http::request<http::string_body> istek;
  std::optional<int> kapanis_kodu;
  std::string hata;

 private:
  void _calis() {
    try {
      tcp::socket s(_ioc);
      _kabul.accept(s);
      _baglandi = true;
      beast::flat_buffer b;
      http::read(s, b, istek);
      if (!_yukselt) {
        http::response<http::string_body> red{http::status::forbidden, 11};
        red.body() = "no";
        red.prepare_payload();
        http::write(s, red);
        return;
      }
      SunucuAkisi ws(std::move(s));
      ws.control_callback([this](websocket::frame_type t, beast::string_view y) {
        std::lock_guard k(_kilit);
        const char* ad = t == websocket::frame_type::ping   ? "ping"
                         : t == websocket::frame_type::pong ? "pong"
                                                            : "close";
        kontrol.push_back(std::string(ad) + ":" + std::string(y));
      });
      ws.accept(istek);
      _senaryo(ws, *this);
    } catch (const std::exception& e) {
      hata = e.what();
    }
  }

  Senaryo _senaryo;
  bool _yukselt;
  asio::io_context _ioc;
  tcp::acceptor _kabul;
  std::thread _is;
  std::atomic<bool> _baglandi{false};
  std::mutex _kilit;
  std::vector<std::string> alinan;
  std::vector<std::string> kontrol;
};

std::string _yanit(const Deger& istek, const std::string& govde) {
  return "{\"id\": " + std::to_string(istek["id"].get<int>()) + ", " + govde + "}";
}

TEST(CdpKayitTest, CommandsRepliesEventsAndTimeOutsOnTheWire) {
  KayitSunucusu sunucu([](SunucuAkisi& ws, KayitSunucusu& k) {
    // 1: an event, a late reply, a message that is neither, then the reply.
    Deger i1 = Deger::parse(k.oku(ws));
    KayitSunucusu::yaz(ws, R"({"method": "E.one", "params": {"n": 1}})");
    KayitSunucusu::yaz(ws, R"({"id": 99, "result": {}})");
    KayitSunucusu::yaz(ws, R"({"x": 1})");
    KayitSunucusu::yaz(ws, _yanit(i1, R"("result": {"frameId": "F1"})"));
    // 2: an error reply that also has a result.
    Deger i2 = Deger::parse(k.oku(ws));
    KayitSunucusu::yaz(ws, _yanit(i2, R"("error": {"code": -1, "message": "boom é"},
                                         "result": {"a": 1})"));
    // 3: neither result nor error.
    Deger i3 = Deger::parse(k.oku(ws));
    KayitSunucusu::yaz(ws, _yanit(i3, R"("sessionId": "s")"));
    // 4: never answered; a ping and events without pause for longer than the client waits.
    k.oku(ws);
    ws.ping("p1");
    auto son = saat::now() + 800ms;
    for (int n = 0; saat::now() < son; ++n) {
      KayitSunucusu::yaz(ws, R"({"method": "Flood.event", "params": {"seq": )" +
                                 std::to_string(n) + "}}");
      std::this_thread::sleep_for(3ms);
    }
    // 5: given up at once by the client; its event and late reply are read by olay_al.
    Deger i5 = Deger::parse(k.oku(ws));
    KayitSunucusu::yaz(ws, R"({"method": "Z.event", "params": {}})");
    KayitSunucusu::yaz(ws, _yanit(i5, R"("result": {})"));
    k.kapanisi_bekle(ws);
  });

  Sayfa sayfa(sunucu.adres());
  {
    Sayfa& ayni = sayfa.gir();
    EXPECT_EQ(&ayni, &sayfa);
    Deger p = Deger::object();
    p["url"] = "http://127.0.0.1/é/😀?q=\"\\\x01\x7f";
    p["n"] = 1.5;
    p["i"] = -3;
    p["b"] = true;
    p["z"] = nullptr;
    p["l"] = Deger::array({1, "a", Deger::object(), Deger::array()});
    p["o"] = {{"k", 1e16}};
    EXPECT_EQ(sayfa.komut("Page.navigate", p), Deger({{"frameId", "F1"}}));
    ASSERT_EQ(sayfa.olaylar.size(), 1u);
    EXPECT_EQ(sayfa.olaylar.front()["method"], "E.one");

    EXPECT_EQ(_hata_metni([&] { sayfa.komut("Runtime.enable"); }), "Runtime.enable: boom é");
    EXPECT_EQ(sayfa.komut("Page.noResult", nullptr), Deger::object());

    auto bas = saat::now();
    EXPECT_EQ(_hata_metni([&] { sayfa.komut("Flood.test", Deger::object(), 0.5); }),
              "Flood.test: no reply in 0.5 s");
    auto gecen = saat::now() - bas;
    EXPECT_GE(gecen, 450ms);
    // Events without pause do not stretch the deadline: a stretched one lasted many times
    // longer, far past this bound, which leaves room for a machine under load.
    EXPECT_LT(gecen, 5s);

    bas = saat::now();
    EXPECT_EQ(_hata_metni([&] { sayfa.komut("Zero.test", {{"a", 1}}, 0); }),
              "Zero.test: no reply in 0 s");
    EXPECT_LT(saat::now() - bas, 2s);  // no wait at all; the bound only allows for load
    EXPECT_EQ(sayfa.sira(), 5);

    // Queued events first, then the ones still on the connection, all in arrival order;
    // the late reply gives no value.
    std::vector<std::string> yontemler;
    int beklenen = 0;
    bool sira_dogru = true;
    for (;;) {
      auto o = sayfa.olay_al(2);
      if (!o) break;
      yontemler.push_back((*o)["method"]);
      if ((*o)["method"] == "Flood.event") sira_dogru = sira_dogru && (*o)["params"]["seq"] == beklenen++;
    }
    EXPECT_TRUE(sira_dogru);
    ASSERT_GE(yontemler.size(), 3u);
    EXPECT_EQ(yontemler.front(), "E.one");
    EXPECT_EQ(yontemler.back(), "Z.event");
    EXPECT_GT(beklenen, 20);
    EXPECT_FALSE(sayfa.olay_al(0.3).has_value());  // nothing more: a quiet wait
  }
  sayfa.cik();
  sayfa.cik();  // a second leave does nothing
  sunucu.bitir();
  EXPECT_EQ(sunucu.hata, "");

  auto alinan = sunucu.alinanlar();
  ASSERT_EQ(alinan.size(), 5u);
  EXPECT_EQ(alinan[0],
            R"({"id": 1, "method": "Page.navigate", "params": {"url": )"
            R"("http://127.0.0.1/\u00e9/\ud83d\ude00?q=\"\\\u0001\u007f", "n": 1.5, "i": -3, )"
            R"("b": true, "z": null, "l": [1, "a", {}, []], "o": {"k": 1e+16}}})");
  EXPECT_EQ(alinan[1], R"({"id": 2, "method": "Runtime.enable", "params": {}})");
  EXPECT_EQ(alinan[2], R"({"id": 3, "method": "Page.noResult", "params": {}})");
  EXPECT_EQ(alinan[3], R"({"id": 4, "method": "Flood.test", "params": {}})");
  EXPECT_EQ(alinan[4], R"({"id": 5, "method": "Zero.test", "params": {"a": 1}})");

  // The opening handshake: no Origin, no subprotocol, no compression offer.
  EXPECT_EQ(sunucu.istek.count(http::field::origin), 0u);
  EXPECT_EQ(sunucu.istek.count(http::field::sec_websocket_protocol), 0u);
  EXPECT_EQ(sunucu.istek.count(http::field::sec_websocket_extensions), 0u);
  EXPECT_EQ(sunucu.istek.target(), "/devtools/page/DENEME");
  EXPECT_EQ(sunucu.istek[http::field::host], "127.0.0.1:" + std::to_string(sunucu.port));

  // The server's ping was answered; the client never pinged.
  auto kontrol = sunucu.kontroller();
  EXPECT_NE(std::find(kontrol.begin(), kontrol.end(), "pong:p1"), kontrol.end());
  for (const auto& k : kontrol) EXPECT_NE(k.rfind("ping:", 0), 0u) << k;
  EXPECT_EQ(sunucu.kapanis_kodu, 1000);
}

TEST(CdpKayitTest, LeavingWithAnErrorClosesWith1011AndPassesTheErrorOn) {
  KayitSunucusu sunucu([](SunucuAkisi& ws, KayitSunucusu& k) { k.kapanisi_bekle(ws); });
  struct Iptal {};
  try {
    Sayfa sayfa(sunucu.adres());
    sayfa.gir();
    throw Iptal{};
  } catch (const Iptal&) {
  }
  sunucu.bitir();
  EXPECT_EQ(sunucu.kapanis_kodu, 1011);
}

TEST(CdpKayitTest, MessagesBeforeThePeerClosedAreDeliveredThenEveryCallFails) {
  KayitSunucusu sunucu([](SunucuAkisi& ws, KayitSunucusu& k) {
    Deger i = Deger::parse(k.oku(ws));
    KayitSunucusu::yaz(ws, R"({"method": "A.one", "params": {}})");
    KayitSunucusu::yaz(ws, _yanit(i, R"("result": {"ok": true})"));
    KayitSunucusu::yaz(ws, R"({"method": "A.two", "params": {}})");
    KayitSunucusu::yaz(ws, R"({"method": "A.three", "params": {}})");
    ws.close(websocket::close_code::going_away);
  });
  Sayfa sayfa(sunucu.adres());
  sayfa.gir();
  EXPECT_EQ(sayfa.komut("A.go"), Deger({{"ok", true}}));
  std::this_thread::sleep_for(100ms);  // the close is on its way before we read on
  auto o = sayfa.olay_al(2);
  ASSERT_TRUE(o);
  EXPECT_EQ((*o)["method"], "A.one");  // from the queue
  o = sayfa.olay_al(2);
  ASSERT_TRUE(o);
  EXPECT_EQ((*o)["method"], "A.two");
  o = sayfa.olay_al(2);
  ASSERT_TRUE(o);
  EXPECT_EQ((*o)["method"], "A.three");
  EXPECT_THROW(sayfa.olay_al(2), WebSoketKapandi);
  EXPECT_THROW(sayfa.olay_al(2), WebSoketKapandi);
  // A send on the closed connection fails with the connection's error and uses its id.
  try {
    sayfa.komut("A.late");
    ADD_FAILURE() << "no error";
  } catch (const CdpHatasi&) {
    ADD_FAILURE() << "a closed connection is no CdpHatasi";
  } catch (const WebSoketKapandi&) {
  }
  EXPECT_EQ(sayfa.sira(), 2);
  EXPECT_NO_THROW(sayfa.cik());
  sunucu.bitir();
  EXPECT_EQ(sunucu.hata, "");
}

TEST(CdpKayitTest, OpeningFailuresKeepTheirKinds) {
  // Nothing listens on a port that was free a moment ago.
  int bos;
  {
    asio::io_context g;
    tcp::acceptor a(g, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    bos = a.local_endpoint().port();
  }
  Sayfa reddedilen("ws://127.0.0.1:" + std::to_string(bos) + "/devtools/page/X");
  EXPECT_THROW(reddedilen.gir(), BaglantiReddedildi);

  // The upgrade is refused.
  KayitSunucusu red([](SunucuAkisi&, KayitSunucusu&) {}, false);
  Sayfa reddedilen2(red.adres());
  EXPECT_THROW(reddedilen2.gir(), WebSoketHatasi);

  // A listener that never answers the handshake: the opening time-out.
  asio::io_context ioc;
  tcp::acceptor sessiz(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  Sayfa bekleyen("ws://127.0.0.1:" + std::to_string(sessiz.local_endpoint().port()) + "/x", 0.3);
  auto bas = saat::now();
  EXPECT_THROW(bekleyen.gir(), ZamanAsimi);
  EXPECT_LT(saat::now() - bas, 3s);  // the 0.3 s time-out, not the default one; room for load

  for (const char* adres : {"http://127.0.0.1:1/x", "wss://127.0.0.1:1/x", "ws://", "ws://:80/",
                            "ws://127.0.0.1:8a/x"}) {
    Sayfa s(adres);
    EXPECT_THROW(s.gir(), GecersizDeger) << adres;
  }
}

TEST(CdpMetinTest, CommandTextMatchesPythonsJsonDumps) {
  Deger d = Deger::object();
  d["id"] = 7;
  d["method"] = "Runtime.evaluate";
  Deger p = Deger::object();
  p["s"] = std::string("\"\\/\b\f\n\r\t\x01\x1f\x7f é ı ş \xe2\x80\xa8 \xef\xbf\xbf \xf0\x9f\x98\x80 ", 29) +
           std::string(1, '\0') + "son";
  p["sayilar"] = Deger::array({0, -1, 9007199254740993LL, 18446744073709551615ULL, 0.1, 1.0,
                               -2.5e-7, 1e21, 123456789.125, 5e-324});
  p["ic"] = {{"b", false}, {"a", nullptr}, {"ç", Deger::array({Deger::object()})}};
  d["params"] = p;
  std::string bizim = komut_metni(d);
  auto sonuc = test::calistir(
      {test::PYTHON3, "-c",
       "import json,sys; sys.stdout.write(json.dumps(json.loads(sys.stdin.read())))"},
      d.dump());
  ASSERT_EQ(sonuc.cikis_kodu, 0) << sonuc.hata;
  EXPECT_EQ(bizim, sonuc.cikti);

  EXPECT_THROW(komut_metni(Deger(std::string("\xc3"))), CozmeHatasi);
  EXPECT_THROW(komut_metni(Deger(std::string("\xed\xa0\x80"))), CozmeHatasi);  // a surrogate
  EXPECT_THROW(komut_metni(Deger(std::string("\xc0\xaf"))), CozmeHatasi);      // overlong
}


// ---------------------------------------------------------------------------------------
// Against the real browser: one visible Chromium for the whole suite, a new tab per test, and
// pages served from 127.0.0.1 by python3's http.server, itself held in a job.

class CdpTarayiciTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    _klasor = new test::GeciciKlasor;
    for (const char* d : {"HOME", "LOCALAPPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                          "XDG_CACHE_HOME"}) {
      auto p = _klasor->yol() / d;
      std::filesystem::create_directories(p);
      setenv(d, p.c_str(), 1);
    }
    auto site = _klasor->yol() / "site";
    std::filesystem::create_directories(site);
    test::dosya_yaz(site / "sayfa.html",
                    "<!doctype html><title>Deneme</title><img src=\"resim.png\"><p>merhaba</p>");
    test::dosya_yaz(site / "resim.png", "not really a png");
    _site_portu = test::bos_port();
    _sunucu = new is_nesnesi::IsNesnesi;
    _sunucu->baslat({test::PYTHON3, "-m", "http.server", "--bind", "127.0.0.1",
                     std::to_string(_site_portu), "--directory", site.string()});
    tarayici::TarayiciAyari a;
    a.profil = _klasor->yol() / "profil";
    _tarayici = new tarayici::Tarayici(true, a);
    _tarayici->gir();
  }
  static void TearDownTestSuite() {
    delete _tarayici;
    delete _sunucu;
    delete _klasor;
  }
  void SetUp() override { ASSERT_TRUE(std::getenv("DISPLAY")) << "run under xvfb-run"; }

  static std::string site(const std::string& yol) {
    return "http://127.0.0.1:" + std::to_string(_site_portu) + "/" + yol;
  }
  static Deger degerlendir(Sayfa& s, const std::string& ifade, double sure = 60) {
    Deger r = s.komut("Runtime.evaluate",
                      {{"expression", ifade}, {"returnByValue", true}, {"awaitPromise", true}},
                      sure);
    return r["result"].value("value", Deger());
  }

  static inline test::GeciciKlasor* _klasor = nullptr;
  static inline is_nesnesi::IsNesnesi* _sunucu = nullptr;
  static inline tarayici::Tarayici* _tarayici = nullptr;
  static inline int _site_portu = 0;
};

TEST_F(CdpTarayiciTest, IdsCountUpAndErrorRepliesNameTheMethod) {
  Sayfa s(_tarayici->baglanti(), _tarayici->yeni_sayfa());
  s.gir();
  EXPECT_EQ(degerlendir(s, "1 + 1"), 2);
  EXPECT_EQ(s.sira(), 1);
  std::string m = _hata_metni([&] { s.komut("Yok.boyle"); });
  EXPECT_EQ(m.rfind("Yok.boyle: ", 0), 0u) << m;
  EXPECT_GT(m.size(), std::string("Yok.boyle: ").size());
  EXPECT_EQ(s.sira(), 2);
  // A command without parameters still carries "params" and is answered.
  Deger olcu = s.komut("Page.getLayoutMetrics");
  EXPECT_TRUE(olcu.contains("cssLayoutViewport")) << olcu.dump();
  EXPECT_EQ(s.sira(), 3);
  // Lone surrogates from the page arrive as U+FFFD; other text unchanged.
  EXPECT_EQ(degerlendir(s, "'a\\ud800b \\u00e9\\ud83d\\ude00'"), "a\xef\xbf\xbd" "b \xc3\xa9\xf0\x9f\x98\x80");
}

TEST_F(CdpTarayiciTest, NoReplyInTimeFailsAndTheLateReplyIsDropped) {
  Sayfa s(_tarayici->baglanti(), _tarayici->yeni_sayfa());
  s.gir();
  // The page notes by the wall clock when each promise settled, that is when its reply left.
  auto bas = saat::now();
  EXPECT_EQ(_hata_metni([&] {
              degerlendir(s,
                          "new Promise(r => setTimeout(() => { window.gec = Date.now(); "
                          "r('gec'); }, 2500))",
                          1);
            }),
            "Runtime.evaluate: no reply in 1 s");
  const auto gecen = saat::now() - bas;
  const double hata_ani = std::chrono::duration<double, std::milli>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
  EXPECT_GE(gecen, 1s);
  // The late reply comes while the next command waits: it is dropped, and that command gets
  // its own answer.
  EXPECT_EQ(degerlendir(s,
                        "new Promise(r => setTimeout(() => { window.kendi = Date.now(); "
                        "r('kendi'); }, 3000))",
                        10),
            "kendi");
  EXPECT_EQ(s.sira(), 2);
  EXPECT_TRUE(s.olaylar.empty());
  // The command gave up before its reply had even left, and that reply left while the next
  // command waited.
  const double gec = degerlendir(s, "window.gec").get<double>();
  const double kendi = degerlendir(s, "window.kendi").get<double>();
  EXPECT_LT(hata_ani, gec);
  EXPECT_LT(gec, kendi);
  // A promise that never settles.
  EXPECT_EQ(_hata_metni([&] { degerlendir(s, "new Promise(() => {})", 0.5); }),
            "Runtime.evaluate: no reply in 0.5 s");
}

TEST_F(CdpTarayiciTest, EventsDuringACommandComeOutFirstInOrder) {
  Sayfa s(_tarayici->baglanti(), _tarayici->yeni_sayfa());
  s.gir();
  s.komut("Runtime.enable");
  degerlendir(s, "console.log(1); console.log(2); console.log(3); 0");
  EXPECT_FALSE(s.olaylar.empty());
  degerlendir(s, "console.log(4); 0");
  std::vector<int> gorulen;
  while (auto o = s.olay_al(0.5)) {
    if ((*o)["method"] == "Runtime.consoleAPICalled")
      gorulen.push_back((*o)["params"]["args"][0]["value"].get<int>());
  }
  EXPECT_EQ(gorulen, (std::vector<int>{1, 2, 3, 4}));

  // A page served from 127.0.0.1: its network events and its load arrive as events.
  s.komut("Page.enable");
  s.komut("Network.enable");
  Deger r = s.komut("Page.navigate", {{"url", site("sayfa.html")}});
  EXPECT_TRUE(r.contains("frameId")) << r.dump();
  std::vector<std::string> adresler;
  bool yuklendi = false;
  auto son = saat::now() + 10s;
  while (!yuklendi && saat::now() < son) {
    auto o = s.olay_al(0.2);
    if (!o) continue;
    if ((*o)["method"] == "Network.requestWillBeSent")
      adresler.push_back((*o)["params"]["request"]["url"]);
    yuklendi = (*o)["method"] == "Page.loadEventFired";
  }
  EXPECT_TRUE(yuklendi);
  EXPECT_NE(std::find(adresler.begin(), adresler.end(), site("sayfa.html")), adresler.end());
  EXPECT_NE(std::find(adresler.begin(), adresler.end(), site("resim.png")), adresler.end());
}

TEST_F(CdpTarayiciTest, FiftyMegabyteStringArrivesWhole) {
  Sayfa s(_tarayici->baglanti(), _tarayici->yeni_sayfa());
  s.gir();
  Deger v = degerlendir(s, "'x'.repeat(50 * 1024 * 1024) + '\u00e9'", 60);
  ASSERT_TRUE(v.is_string());
  const std::string& m = v.get_ref<const std::string&>();
  EXPECT_EQ(m.size(), 50u * 1024 * 1024 + 2);
  EXPECT_EQ(m.substr(m.size() - 3), "x\xc3\xa9");
  EXPECT_EQ(m.find_first_not_of('x'), 50u * 1024 * 1024);
  EXPECT_EQ(degerlendir(s, "7 * 6"), 42);  // the connection goes on after it
}

TEST_F(CdpTarayiciTest, LeavingAfterTheBrowserClosedTheConnectionRaisesNothing) {
  const std::string kimlik = _tarayici->yeni_sayfa();
  {
    Sayfa s(_tarayici->baglanti(), kimlik);
    s.gir();
    EXPECT_EQ(degerlendir(s, "'acik'"), "acik");
    _tarayici->komut("Target.closeTarget", {{"targetId", kimlik}});
    bool kapandi = false;
    auto son = saat::now() + 10s;
    while (!kapandi && saat::now() < son) {
      try {
        s.olay_al(0.2);
      } catch (const WebSoketKapandi&) {
        kapandi = true;
      }
    }
    EXPECT_TRUE(kapandi);
    EXPECT_THROW(s.komut("Runtime.enable"), WebSoketKapandi);
  }
  SUCCEED();
}


// ---------------------------------------------------------------------------------------
// Hostile peers on the DevTools port: a command never waits past its deadline.

using test::DusmanSunucu;

// Answers the opening handshake of the request the server read.
bool _yukselt(DusmanSunucu::Yazici& y) {
  const std::string& istek = y.istek();
  auto k = istek.find("Sec-WebSocket-Key: ");
  if (k == std::string::npos) return false;
  std::string anahtar = istek.substr(k + 19, istek.find("\r\n", k) - k - 19);
  std::string kabul = anahtar + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
  unsigned char ozet[20];
  SHA1(reinterpret_cast<const unsigned char*>(kabul.data()), kabul.size(), ozet);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, ozet, 20);
  return y.yaz("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " +
               std::string(reinterpret_cast<char*>(b64), static_cast<std::size_t>(n)) + "\r\n\r\n");
}

// One unmasked server frame.
std::string _cerceve(bool son, int islem, std::string_view yuk) {
  std::string c(1, static_cast<char>((son ? 0x80 : 0) | islem));
  if (yuk.size() < 126) {
    c += static_cast<char>(yuk.size());
  } else {
    c += static_cast<char>(127);
    for (int i = 7; i >= 0; --i) c += static_cast<char>((yuk.size() >> (8 * i)) & 0xFF);
  }
  c += yuk;
  return c;
}

std::string _ws(const DusmanSunucu& s) {
  return "ws://127.0.0.1:" + std::to_string(s.port()) + "/devtools/page/X";
}

double _gecen(saat::time_point bas) { return std::chrono::duration<double>(saat::now() - bas).count(); }

// A text message that never ends: continuation frames without a final one, as fast as the
// socket takes them. The message limit stops it before memory runs out, within the deadline.
TEST(CdpDusmanTest, AMessageThatNeverEndsIsBoundedInMemoryAndTime) {
  DusmanSunucu sunucu([](DusmanSunucu::Yazici& y) {
    if (!_yukselt(y) || !y.yaz(_cerceve(false, 1, "{\"id\": 1, \"result\": {\"a\": \""))) return;
    const std::string parca = _cerceve(false, 0, std::string(65536, 'a'));
    while (y.yaz(parca)) {
    }
  });
  constexpr std::size_t SINIR = 8u << 20;
  Sayfa sayfa(_ws(sunucu), 5, SINIR);
  sayfa.gir();
  auto bas = saat::now();
  EXPECT_THROW(sayfa.komut("Page.captureSnapshot", Deger::object(), 5), WebSoketHatasi);
  EXPECT_LT(_gecen(bas), 5.0 + 1.0);
  EXPECT_THROW(sayfa.komut("Page.enable", Deger::object(), 1), WebSoketKapandi);
  // What was written beyond the limit sits at most in the kernel's socket buffers.
  EXPECT_LT(sunucu.yazilan(), SINIR + (std::size_t{32} << 20));
}

// The same trickled: the deadline falls inside the message, the command fails in time and
// the connection is closed.
TEST(CdpDusmanTest, ADeadlineInsideAMessageClosesTheConnection) {
  DusmanSunucu sunucu([](DusmanSunucu::Yazici& y) {
    if (!_yukselt(y) || !y.yaz(_cerceve(false, 1, "{\"id\": 1, "))) return;
    while (y.yaz(_cerceve(false, 0, std::string(100, ' '))) && y.bekle(0.01)) {
    }
  });
  Sayfa sayfa(_ws(sunucu));
  sayfa.gir();
  constexpr double SURE = 1.0;
  auto bas = saat::now();
  EXPECT_EQ(_hata_metni([&] { sayfa.komut("Page.navigate", Deger::object(), SURE); }),
            "Page.navigate: no reply in 1 s");
  const double gecen = _gecen(bas);
  EXPECT_GE(gecen, SURE - 0.05);
  EXPECT_LT(gecen, SURE + 1.0);
  EXPECT_THROW(sayfa.komut("Page.enable", Deger::object(), 1), WebSoketKapandi);
}

// Peers that never read: the command cannot be sent in time (a large one fills the socket),
// or the answers to a flood of pings cannot; either way the command fails within its
// deadline and the connection is closed.
TEST(CdpDusmanTest, APeerThatNeverReadsTimesOut) {
  struct Durum {
    const char* ad;
    bool ping;
    std::size_t boyut;
  };
  for (const Durum& d : {Durum{"large command", false, 64u << 20}, Durum{"ping flood", true, 16}}) {
    DusmanSunucu sunucu([&](DusmanSunucu::Yazici& y) {
      if (!_yukselt(y)) return;
      const std::string ping = _cerceve(true, 9, "p");
      while (d.ping ? y.yaz(ping) : y.bekle(0.05)) {
      }
    });
    Sayfa sayfa(_ws(sunucu));
    sayfa.gir();
    Deger p = Deger::object();
    p["v"] = std::string(d.boyut, 'v');
    constexpr double SURE = 1.0;
    auto bas = saat::now();
    // Commands go on until the connection is closed (a flood of pings takes a few before
    // the answers fill the socket); each one fails within its deadline.
    std::vector<std::string> hatalar;
    bool kapandi = false;
    // The deadline covers sending and the reply, not building the message (64 MiB of JSON
    // takes seconds on a busy machine): the clock starts where the client first waits on the
    // peer, which is where it first asks the cancel query.
    std::optional<saat::time_point> bekleme_basi;
    sayfa.iptal = [&] {
      if (!bekleme_basi) bekleme_basi = saat::now();
      return false;
    };
    while (!kapandi && _gecen(bas) < 60) {
      bekleme_basi.reset();
      try {
        sayfa.komut("Runtime.evaluate", p, SURE);
        hatalar.push_back("(a reply)");
      } catch (const CdpHatasi& e) {
        hatalar.push_back(e.what());
      } catch (const WebSoketKapandi&) {
        kapandi = true;
      }
      if (bekleme_basi) {
        EXPECT_LT(_gecen(*bekleme_basi), SURE + 1.0) << d.ad;
      } else {
        EXPECT_TRUE(kapandi) << d.ad << ": the command never waited on the peer";
      }
      sayfa.olaylar.clear();
    }
    EXPECT_TRUE(kapandi) << d.ad;
    ASSERT_FALSE(hatalar.empty()) << d.ad;
    for (const auto& h : hatalar) EXPECT_EQ(h, "Runtime.evaluate: no reply in 1 s") << d.ad;
    EXPECT_THROW(sayfa.komut("Page.enable", Deger::object(), 1), WebSoketKapandi) << d.ad;
  }
}

// A cancel ends every wait of the page client within its poll interval, whatever the peer
// does: one that never answers the opening handshake, one that never answers a command, one
// that trickles a message that never ends, one that never reads a large command. A message
// cut by the cancel closes the connection; a command left unanswered does not.
TEST(CdpDusmanTest, ACancelEndsEveryWaitAtOnce) {
  struct Durum {
    const char* ad;
    bool yukselt;
    bool damla;   // trickles a message without end
    bool okumaz;  // never reads (the command is large)
    bool kapanir;
  };
  for (const Durum& d : {Durum{"no handshake", false, false, false, true},
                         Durum{"no answer", true, false, false, false},
                         Durum{"trickle", true, true, false, true},
                         Durum{"never reads", true, false, true, true}}) {
    DusmanSunucu sunucu([&](DusmanSunucu::Yazici& y) {
      if (!d.yukselt) {
        while (y.bekle(0.05)) {
        }
        return;
      }
      if (!_yukselt(y)) return;
      if (d.damla && !y.yaz(_cerceve(false, 1, "{\"id\": 1, "))) return;
      while (d.damla ? y.yaz(_cerceve(false, 0, " ")) && y.bekle(0.01) : y.bekle(0.05)) {
      }
    });
    Sayfa sayfa(_ws(sunucu), 60);
    Deger p = Deger::object();
    if (d.okumaz) p["v"] = std::string(64u << 20, 'v');
    // Building the command is no wait: the test builds an equal one before and after and
    // allows half as much again as the longer (a busy machine stretches such work unevenly).
    Deger esi = Deger::object();
    esi["params"] = p;
    const auto kur = [&esi] {
      auto h = saat::now();
      komut_metni(esi);
      return _gecen(h);
    };
    double hazirlik = kur();
    std::atomic<bool> iptal{false};
    sayfa.iptal = [&] { return iptal.load(); };
    std::optional<saat::time_point> istendi;
    std::thread t([&] {
      std::this_thread::sleep_for(300ms);
      istendi = saat::now();
      iptal = true;
    });
    try {
      sayfa.gir();
      sayfa.komut("Runtime.evaluate", p, 60);
      ADD_FAILURE() << d.ad << ": no cancel";
    } catch (const IptalEdildi&) {
    }
    const auto bitti = saat::now();
    t.join();
    ASSERT_TRUE(istendi) << d.ad;
    hazirlik = 1.5 * std::max(hazirlik, kur());
    EXPECT_LT(std::chrono::duration<double>(bitti - *istendi).count(), 1.0 + hazirlik) << d.ad;
    if (d.yukselt) {
      iptal = false;
      if (d.kapanir)
        EXPECT_THROW(sayfa.komut("Page.enable", Deger::object(), 0.2), WebSoketKapandi) << d.ad;
      else
        EXPECT_THROW(sayfa.komut("Page.enable", Deger::object(), 0.2), CdpHatasi) << d.ad;
    }
  }
}

// ---------------------------------------------------------------------------------------
// The browser's connection over a pair of pipes, against a peer of the test's own on the
// other ends: what it gets is what the browser would read on its descriptor 3, and what it
// writes is what the browser would write on 4.

class BoruUcu {
 public:
  BoruUcu() {
    int a[2], b[2];
    if (::pipe2(a, O_CLOEXEC) != 0 || ::pipe2(b, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    bizim_okunan = a[0];
    _yaz = a[1];
    _oku = b[0];
    bizim_yazilan = b[1];
  }
  ~BoruUcu() {
    if (_is.joinable()) _is.join();
    kapat_okuma();
    kapat_yazma();
  }
  void calistir(std::function<void(BoruUcu&)> f) {
    _is = std::thread([this, f = std::move(f)] {
      // Writing to a client that has closed its end must fail, not end the test.
      sigset_t boru;
      sigemptyset(&boru);
      sigaddset(&boru, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &boru, nullptr);
      f(*this);
    });
  }
  void bekle() {
    if (_is.joinable()) _is.join();
  }
  // The next message the client sent, decoded; null once the client has closed its end.
  Deger al() {
    for (;;) {
      auto k = _tampon.find('\0');
      if (k != std::string::npos) {
        std::string m = _tampon.substr(0, k);
        _tampon.erase(0, k + 1);
        return json::oku(m);
      }
      char b[65536];
      ssize_t n = ::read(_oku, b, sizeof b);
      if (n <= 0) return Deger();
      _tampon.append(b, static_cast<std::size_t>(n));
    }
  }
  // Writes `veri` as it is (no NUL added); false once the client's end is gone.
  bool yaz(std::string_view veri) {
    while (!veri.empty()) {
      ssize_t n = ::write(_yaz, veri.data(), veri.size());
      if (n <= 0) return false;
      yazilan += static_cast<std::size_t>(n);
      veri.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  bool ileti(std::string_view metin) { return yaz(std::string(metin) + '\0'); }
  // Bytes the client wrote that nobody has read yet.
  int bekleyen() const {
    int n = 0;
    return _oku >= 0 && ::ioctl(_oku, FIONREAD, &n) == 0 ? n : 0;
  }
  void kapat_okuma() {
    if (_oku >= 0) ::close(std::exchange(_oku, -1));
  }
  void kapat_yazma() {
    if (_yaz >= 0) ::close(std::exchange(_yaz, -1));
  }

  int bizim_okunan = -1, bizim_yazilan = -1;
  std::atomic<std::size_t> yazilan{0};
  std::atomic<bool> dur{false};

 private:
  int _oku = -1, _yaz = -1;
  std::string _tampon;
  std::thread _is;
};

// A reply to `d` (its id and session), with `govde` as the result's text.
std::string _boru_yaniti(const Deger& d, const std::string& sonuc = "{}") {
  std::string m = "{\"id\": " + std::to_string(d["id"].get<int>());
  if (d.contains("sessionId")) m += ", \"sessionId\": \"" + d["sessionId"].get<std::string>() + "\"";
  return m + ", \"result\": " + sonuc + "}";
}

TEST(CdpBoruTest, APageIsASessionOfTheBrowsersConnectionAndItsMessagesAreRoutedToIt) {
  BoruUcu uc;
  std::vector<Deger> gelen;
  uc.calistir([&](BoruUcu& u) {
    Deger d = u.al();  // the attach
    gelen.push_back(d);
    // Its reply in three pieces, an event of a session nobody holds in the same write as
    // the browser's own event and the start of the next message.
    std::string y = _boru_yaniti(d, R"({"sessionId": "S1"})");
    u.yaz(y.substr(0, 5));
    u.yaz(y.substr(5, 7));
    u.yaz(y.substr(12) + '\0' + R"({"method": "Yok.olay", "sessionId": "S9", "params": {}})" + '\0' +
          R"({"method": "Target.targetCreated", "params": {}})" + '\0' + "{\"meth");
    d = u.al();  // Runtime.enable on S1
    gelen.push_back(d);
    u.yaz(std::string(R"(od": "Runtime.consoleAPICalled", "sessionId": "S1", "params": {"n": 1}})") + '\0');
    u.ileti(R"({"method": "Target.attachedToTarget", "sessionId": "S1", "params": {"sessionId": "C1"}})");
    u.ileti(R"({"method": "Network.requestWillBeSent", "sessionId": "C1", "params": {"n": 2}})");
    // A reply of another session with the same id is not this command's.
    u.ileti(R"({"id": )" + std::to_string(d["id"].get<int>()) + R"(, "sessionId": "S9", "result": {"yanlis": true}})");
    u.ileti(_boru_yaniti(d, R"({"dogru": true})"));
    d = u.al();  // a command to the child session
    gelen.push_back(d);
    u.ileti(_boru_yaniti(d));
    d = u.al();  // a command the browser detaches the page during
    gelen.push_back(d);
    u.ileti(R"({"method": "Target.detachedFromTarget", "params": {"sessionId": "S1"}})");
    gelen.push_back(u.al());  // the close: nothing more to the page
    gelen.push_back(u.al());  // the end of the client's pipe
  });
  auto baglanti = std::make_shared<TarayiciBaglantisi>(uc.bizim_okunan, uc.bizim_yazilan);
  {
    Sayfa s(baglanti, "T1", 5);
    s.gir();
    EXPECT_EQ(s.oturum(), "S1");
    EXPECT_EQ(json::yaz(s.komut("Runtime.enable", Deger::object(), 5), json::Duzen::KANONIK),
              R"({"dogru":true})");
    // The page's own event without its session, the child's with its own; nothing else.
    ASSERT_EQ(s.olaylar.size(), 3u);
    EXPECT_EQ(json::yaz(s.olaylar[0], json::Duzen::KANONIK),
              R"({"method":"Runtime.consoleAPICalled","params":{"n":1}})");
    EXPECT_EQ(s.olaylar[1]["method"], "Target.attachedToTarget");
    EXPECT_EQ(s.olaylar[2]["sessionId"], "C1");
    s.komut("Network.enable", Deger::object(), 5, "C1");
    EXPECT_THROW(s.komut("Page.enable", Deger::object(), 5), WebSoketKapandi);
    // Events that came before still come out, then the closed session raises.
    std::size_t n = 0;
    try {
      while (s.olay_al(0)) ++n;
      ADD_FAILURE() << "no WebSoketKapandi";
    } catch (const WebSoketKapandi&) {
    }
    EXPECT_EQ(n, 3u);
  }
  baglanti.reset();
  uc.bekle();
  ASSERT_EQ(gelen.size(), 6u);
  EXPECT_EQ(json::yaz(gelen[0], json::Duzen::KANONIK),
            R"({"id":1,"method":"Target.attachToTarget","params":{"flatten":true,"targetId":"T1"}})");
  EXPECT_EQ(gelen[1]["sessionId"], "S1");
  EXPECT_EQ(gelen[1]["method"], "Runtime.enable");
  EXPECT_EQ(gelen[2]["sessionId"], "C1");
  EXPECT_EQ(gelen[3]["sessionId"], "S1");
  EXPECT_TRUE(gelen[4].is_null()) << gelen[4].dump();  // a detached session is not detached again
  EXPECT_TRUE(gelen[5].is_null());
}

// A reply handler of a command sent unawaited: its reply goes to it whichever wait reads it (a
// command of the page waiting for its own reply), never to that wait; it may send a command
// itself. A reply of another session with its id is not its, and a session that goes takes its
// handler along.
TEST(CdpBoruTest, AReplyHandlerGetsItsOwnReplyWhicheverWaitReadsIt) {
  BoruUcu uc;
  std::vector<Deger> gelen;
  uc.calistir([&](BoruUcu& u) {
    Deger d = u.al();  // the attach
    u.ileti(_boru_yaniti(d, R"({"sessionId": "S1"})"));
    u.ileti(R"({"method": "Target.attachedToTarget", "sessionId": "S1", "params": {"sessionId": "C1"}})");
    const Deger govde = u.al();  // the body asked unawaited, on the page
    const Deger cocuk = u.al();  // one asked on the child session
    const Deger komut = u.al();  // the command the page waits for
    gelen = {govde, cocuk, komut};
    // Another session's reply with the handler's id, then the handler's own, then the child
    // session goes before its reply comes; the waited reply last.
    u.ileti(R"({"id": )" + std::to_string(govde["id"].get<int>()) +
            R"(, "sessionId": "S9", "result": {"yanlis": true}})");
    u.ileti(_boru_yaniti(govde, R"({"body": "UERG", "base64Encoded": true})"));
    gelen.push_back(u.al());  // what the handler sent
    u.ileti(R"({"method": "Target.detachedFromTarget", "sessionId": "S1", "params": {"sessionId": "C1"}})");
    u.ileti(_boru_yaniti(cocuk, R"({"gec": true})"));
    u.ileti(_boru_yaniti(komut, R"({"dogru": true})"));
    u.al();  // the detach
    u.al();  // the end of the client's pipe
  });
  auto baglanti = std::make_shared<TarayiciBaglantisi>(uc.bizim_okunan, uc.bizim_yazilan);
  std::vector<std::string> yanitlar;
  {
    Sayfa s(baglanti, "T1", 5);
    s.gir();
    s.yanitsiz("Fetch.getResponseBody", Deger{{"requestId", "R1"}}, {}, 5, [&](Deger y) {
      yanitlar.push_back(json::yaz(y, json::Duzen::KANONIK));
      s.yanitsiz("Fetch.continueRequest", Deger{{"requestId", "R1"}});
    });
    s.yanitsiz("Network.getResponseBody", Deger::object(), "C1", 5,
               [&](Deger y) { yanitlar.push_back("cocuk " + json::yaz(y, json::Duzen::KANONIK)); });
    EXPECT_EQ(json::yaz(s.komut("Runtime.enable", Deger::object(), 5), json::Duzen::KANONIK),
              R"({"dogru":true})");
  }
  baglanti.reset();
  uc.bekle();
  ASSERT_EQ(gelen.size(), 4u);
  ASSERT_EQ(yanitlar.size(), 1u);
  EXPECT_EQ(yanitlar[0], R"({"id":)" + std::to_string(gelen[0]["id"].get<int>()) +
                             R"(,"result":{"base64Encoded":true,"body":"UERG"},"sessionId":"S1"})");
  EXPECT_EQ(gelen[1]["sessionId"], "C1");
  EXPECT_EQ(gelen[2]["method"], "Runtime.enable");
  EXPECT_EQ(gelen[3]["method"], "Fetch.continueRequest");
  EXPECT_EQ(gelen[3]["sessionId"], "S1");
}

// Each reply to a command of the page's own session reaches its reply watch as it is read,
// one nobody waits for (an unawaited command's error) and one a command waits for alike; a reply
// of a session below the page, or of the browser, does not.
TEST(CdpBoruTest, RepliesToThePagesCommandsReachItsReplyWatch) {
  BoruUcu uc;
  uc.calistir([](BoruUcu& u) {
    Deger d = u.al();  // the attach
    u.ileti(_boru_yaniti(d, R"({"sessionId": "S1"})"));
    Deger yanitsiz = u.al();
    Deger beklenen = u.al();
    u.ileti(R"({"id": )" + std::to_string(yanitsiz["id"].get<int>()) +
            R"(, "sessionId": "S1", "error": {"code": -32000, "message": "No target"}})");
    u.ileti(R"({"id": 99, "sessionId": "C1", "result": {}})");
    u.ileti(R"({"id": 98, "result": {}})");
    u.ileti(_boru_yaniti(beklenen, R"({"tamam": true})"));
    u.al();  // the detach
  });
  auto baglanti = std::make_shared<TarayiciBaglantisi>(uc.bizim_okunan, uc.bizim_yazilan);
  {
    Sayfa s(baglanti, "T1", 5);
    s.gir();
    std::vector<std::string> gorulen;
    s.yanit_gozcu = [&](const Deger& y) {
      gorulen.push_back(std::to_string(y["id"].get<int>()) + (y.contains("error") ? " hata" : ""));
    };
    const int ilk = s.yanitsiz("Target.attachToTarget", Deger{{"targetId", "W"}});
    EXPECT_EQ(s.komut("Runtime.evaluate", Deger::object(), 5)["tamam"], true);
    EXPECT_EQ(gorulen, (std::vector<std::string>{std::to_string(ilk) + " hata",
                                                 std::to_string(ilk + 1)}));
  }
  baglanti.reset();
  uc.bekle();
}

// The capture engine's view of a page on the browser's connection.
class BoruSayfasi : public yakalayici::SayfaBaglantisi {
 public:
  using SayfaBaglantisi::komut;
  explicit BoruSayfasi(Sayfa& s) : _s(s) {}
  Deger komut(std::string_view yontem, const Deger& parametre, double sure) override {
    return _s.komut(yontem, parametre, sure);
  }
  std::optional<Deger> olay_al(double t) override { return _s.olay_al(t); }
  std::optional<Deger> sessizlige_dek_olay_al(double sessizlik, double sure) override {
    return _s.sessizlige_dek_olay_al(sessizlik, sure);
  }

 private:
  Sayfa& _s;
};

// The final drain after a command whose time ran out: its late reply of 5 MB comes first,
// written at once, trickled, or stopping halfway for longer than the drain's silence; the
// events behind it, and a small late reply between them, follow. A message still being read
// is no silence: every event is recorded, and only silence between whole messages ends the
// drain (the peer keeps its end open until then).
TEST(CdpBoruTest, TheFinalDrainPassesOverLateRepliesOfAnySizeToTheEventsBehindThem) {
  struct Durum {
    const char* ad;
    std::size_t parca;  // bytes per write
    double ara;         // s between writes
  };
  const std::size_t BUYUK = std::size_t{5} << 20;
  for (const Durum& d : {Durum{"at once", BUYUK + 64, 0}, Durum{"trickled", 64u << 10, 0.006},
                         Durum{"stopping halfway", BUYUK / 2, 0.4}}) {
    SCOPED_TRACE(d.ad);
    BoruUcu uc;
    std::atomic<bool> bitti{false};
    uc.calistir([&](BoruUcu& u) {
      Deger a = u.al();  // the attach
      // The attach reply and the start of the late reply go out together, and every pause
      // falls inside the late reply: no silence comes between whole messages before the
      // last event (the drain starts while the late reply is already coming).
      std::string akis = _boru_yaniti(a, R"({"sessionId": "S1"})") + '\0';
      const std::size_t gec_basi = akis.size();
      akis += R"({"id": 40, "sessionId": "S1", "result": {"data": ")" + std::string(BUYUK, 'm') +
              "\"}}" + '\0';
      const std::size_t gec_sonu = akis.size() - 1;
      for (int i = 1; i <= 3; ++i) {
        if (i == 3) akis += std::string(R"({"id": 41, "sessionId": "S1", "result": {}})") + '\0';
        akis += R"({"method": "Network.responseReceived", "sessionId": "S1", "params": {"requestId": ")" +
                std::to_string(i) +
                R"(", "type": "Document", "response": {"url": "http://127.0.0.1/", "status": 200, "statusText": "OK", "protocol": "http/1.1", "headers": {}}}})" +
                '\0';
      }
      std::size_t i = 0;
      for (std::size_t kesim = gec_basi + d.parca; kesim < gec_sonu; kesim += d.parca) {
        if (!u.yaz(std::string_view(akis).substr(i, kesim - i))) return;
        i = kesim;
        std::this_thread::sleep_for(std::chrono::duration<double>(d.ara));
      }
      if (!u.yaz(std::string_view(akis).substr(i))) return;
      while (!bitti) std::this_thread::sleep_for(10ms);
      u.al();  // the detach
    });
    auto baglanti = std::make_shared<TarayiciBaglantisi>(uc.bizim_okunan, uc.bizim_yazilan);
    {
      Sayfa s(baglanti, "T1", 5);
      s.gir();
      BoruSayfasi bs(s);
      yakalayici::Kayitlar k(bs, false);
      k.bosalt();
      bitti = true;
      ASSERT_EQ(k.ag.yanitlar.size(), 3u);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(k.ag.yanitlar[i]["istek"], std::to_string(i + 1));
      EXPECT_TRUE(s.olaylar.empty());
    }
    baglanti.reset();
    uc.bekle();
  }
}

// A message that never ends: bytes without a NUL as fast as the pipe takes them. The cap
// stops it before memory runs out, within the deadline, and closes the connection.
TEST(CdpBoruDusmanTest, AMessageThatNeverEndsIsBoundedInMemoryAndTime) {
  BoruUcu uc;
  uc.calistir([](BoruUcu& u) {
    u.al();
    if (!u.yaz("{\"id\": 1, \"result\": {\"a\": \"")) return;
    const std::string parca(65536, 'a');
    while (u.yaz(parca)) {
    }
  });
  constexpr std::size_t SINIR = 8u << 20;
  {
    TarayiciBaglantisi b(uc.bizim_okunan, uc.bizim_yazilan, SINIR);
    test::tepe_bellek_sifirla();
    const std::size_t once = test::tepe_bellek();
    auto bas = saat::now();
    EXPECT_THROW(b.komut("Page.captureSnapshot", Deger::object(), 5), WebSoketHatasi);
    EXPECT_LT(_gecen(bas), 5.0 + 1.0);
    EXPECT_THROW(b.komut("Page.enable", Deger::object(), 1), WebSoketKapandi);
    EXPECT_LT(test::tepe_bellek() - once, SINIR + (std::size_t{16} << 20));
  }
  uc.kapat_okuma();
  uc.bekle();
  EXPECT_LT(uc.yazilan.load(), SINIR + (std::size_t{32} << 20));
}

// A reply trickled, or one that never ends: the deadline falls inside it and the command fails
// in time. The rest of that message could never be told from the next one, so the connection
// ends there and takes nothing more (no later command or drain appends to it). A receive of
// its own that runs out inside a message keeps the part that came, and the message goes on.
TEST(CdpBoruDusmanTest, ADeadlineInsideAMessageFailsInTimeAndEndsTheConnection) {
  struct Durum {
    const char* ad;
    bool sonsuz;  // bytes without a NUL as fast as the pipe takes them
  };
  for (const Durum& d : {Durum{"trickled", false}, Durum{"never ends", true}}) {
    SCOPED_TRACE(d.ad);
    BoruUcu uc;
    uc.calistir([&](BoruUcu& u) {
      Deger k = u.al();
      const std::string y = _boru_yaniti(k, R"({"gec": true})");
      if (!u.yaz(y.substr(0, 10))) return;
      if (d.sonsuz) {
        // Some 64 MiB/s: far below the cap within the deadline.
        const std::string parca(65536, ' ');
        while (u.yaz(parca)) std::this_thread::sleep_for(1ms);
        return;
      }
      for (std::size_t i = 10; i < y.size() && u.yaz(y.substr(i, 1)); ++i)
        std::this_thread::sleep_for(100ms);
    });
    std::size_t o_an = 0;
    {
      TarayiciBaglantisi b(uc.bizim_okunan, uc.bizim_yazilan);
      auto bas = saat::now();
      EXPECT_FALSE(b.yarida_kesildi());
      EXPECT_EQ(_hata_metni([&] { b.komut("Page.navigate", Deger::object(), 1.0); }),
                "Page.navigate: no reply in 1 s");
      const double gecen = _gecen(bas);
      o_an = uc.yazilan.load();
      EXPECT_GE(gecen, 1.0 - 0.05);
      EXPECT_LT(gecen, 1.0 + 1.0);
      EXPECT_FALSE(b.acik());
      // Ended here, which the browser closing its end is not.
      EXPECT_TRUE(b.yarida_kesildi());
      EXPECT_THROW(b.komut("Page.enable", Deger::object(), 1), WebSoketKapandi);
    }
    uc.bekle();
    // Once the connection ended, the peer's writes fail: at most one more write went in.
    EXPECT_LE(uc.yazilan.load(), o_an + 65536);
  }
  // A browser that closes its end inside a message ended the connection itself.
  {
    BoruUcu uc;
    uc.calistir([](BoruUcu& u) {
      u.al();
      u.yaz(R"({"id": 1, "res)");
      u.kapat_yazma();
    });
    TarayiciBaglantisi b(uc.bizim_okunan, uc.bizim_yazilan);
    EXPECT_THROW(b.komut("Page.navigate", Deger::object(), 5.0), WebSoketKapandi);
    EXPECT_FALSE(b.yarida_kesildi());
    uc.bekle();
  }
  // The transport's own receive: a deadline inside a message keeps what came.
  BoruUcu uc;
  Boru boru(uc.bizim_okunan, uc.bizim_yazilan);
  uc.yaz("{\"a\": ");
  EXPECT_FALSE(boru.al(0.1));
  EXPECT_TRUE(boru.ileti_yarim());
  uc.yaz("1}");
  uc.yaz(std::string(1, '\0') + "{}" + '\0');
  EXPECT_EQ(boru.al(1).value_or(""), "{\"a\": 1}");
  EXPECT_EQ(boru.al(1).value_or(""), "{}");
  EXPECT_FALSE(boru.ileti_yarim());
}

// A peer that never reads: a command that does not fit into the pipe cannot be sent in time,
// and small ones fill it; each fails within its deadline, and once part of a message went out
// and the rest could not, the connection is closed. The peer going away raises no SIGPIPE.
TEST(CdpBoruDusmanTest, APeerThatNeverReadsTimesOut) {
  // One command far larger than the pipe, and commands of 8 KiB (larger than what a pipe
  // writes at once) that fill it one by one.
  for (std::size_t boyut : {std::size_t{64} << 20, std::size_t{8} << 10}) {
    SCOPED_TRACE(boyut);
    BoruUcu uc;
    TarayiciBaglantisi b(uc.bizim_okunan, uc.bizim_yazilan);
    Deger p = Deger::object();
    p["v"] = std::string(boyut, 'v');
    constexpr double SURE = 1.0;
    auto bas = saat::now();
    std::vector<std::string> hatalar;
    bool kapandi = false;
    while (!kapandi && _gecen(bas) < 60) {
      auto h = saat::now();
      Deger esi = Deger::object();
      esi["params"] = p;
      komut_metni(esi);
      const double hazirlik = _gecen(h);
      auto t = saat::now();
      try {
        b.komut("Runtime.evaluate", p, SURE);
        hatalar.push_back("(a reply)");
      } catch (const CdpHatasi& e) {
        hatalar.push_back(e.what());
      } catch (const WebSoketKapandi&) {
        kapandi = true;
      }
      EXPECT_LT(_gecen(t), SURE + 1.0 + 2 * hazirlik);
    }
    EXPECT_TRUE(kapandi);
    ASSERT_FALSE(hatalar.empty());
    for (const auto& h : hatalar) EXPECT_EQ(h, "Runtime.evaluate: no reply in 1 s");
    EXPECT_THROW(b.komut("Page.enable", Deger::object(), 1), WebSoketKapandi);
  }
  // The peer closes its end: a send fails as a closed connection, the process lives on.
  BoruUcu uc;
  TarayiciBaglantisi b(uc.bizim_okunan, uc.bizim_yazilan);
  uc.ileti(R"({"method": "Son.olay", "params": {}})");
  uc.kapat_okuma();
  uc.kapat_yazma();
  EXPECT_THROW(b.yanitsiz("Browser.close"), WebSoketKapandi);
  EXPECT_THROW(b.komut("Browser.close", Deger::object(), 1), WebSoketKapandi);
  EXPECT_TRUE(b.kapanmayi_bekle(1));
}

// A cancel ends every wait within its poll interval, whatever the peer does: one that never
// answers (the connection stays usable), one that trickles a message without end, one that
// never reads a large command (a message cut by the cancel closes the connection).
TEST(CdpBoruDusmanTest, ACancelEndsEveryWaitAtOnce) {
  struct Durum {
    const char* ad;
    bool damla;
    bool okumaz;
    bool kapanir;
  };
  for (const Durum& d : {Durum{"no answer", false, false, false}, Durum{"trickle", true, false, false},
                         Durum{"never reads", false, true, true}}) {
    SCOPED_TRACE(d.ad);
    BoruUcu uc;
    uc.calistir([&](BoruUcu& u) {
      if (d.okumaz) return;
      u.al();
      if (d.damla) {
        u.yaz("{\"id\": 1, ");
        while (!u.dur && u.yaz(" ")) std::this_thread::sleep_for(10ms);
      }
    });
    {
      TarayiciBaglantisi b(uc.bizim_okunan, uc.bizim_yazilan);
      Deger p = Deger::object();
      if (d.okumaz) p["v"] = std::string(64u << 20, 'v');
      auto h = saat::now();
      Deger esi = Deger::object();
      esi["params"] = p;
      komut_metni(esi);
      const double hazirlik = _gecen(h);
      std::atomic<bool> iptal{false};
      std::optional<saat::time_point> istendi;
      // Building the command is no wait: a peer that never reads is cancelled once the
      // command has begun to reach it (the pipe holds its first bytes), however long this
      // machine takes to build 64 MiB of text.
      std::thread t([&] {
        std::this_thread::sleep_for(300ms);
        for (auto son = saat::now() + 60s; d.okumaz && uc.bekleyen() == 0 && saat::now() < son;)
          std::this_thread::sleep_for(1ms);
        istendi = saat::now();
        iptal = true;
      });
      EXPECT_THROW(b.komut("Runtime.evaluate", p, 60, [&] { return iptal.load(); }), IptalEdildi);
      const auto bitti = saat::now();
      t.join();
      ASSERT_TRUE(istendi);
      EXPECT_LT(std::chrono::duration<double>(bitti - *istendi).count(), 1.0 + 2 * hazirlik);
      if (d.kapanir)
        EXPECT_THROW(b.komut("Page.enable", Deger::object(), 0.2), WebSoketKapandi);
      else
        EXPECT_THROW(b.komut("Page.enable", Deger::object(), 0.2), CdpHatasi);
      uc.dur = true;
    }
    uc.kapat_okuma();
    uc.bekle();
  }
}

}  // namespace
}  // namespace kestrova::sistem::cdp
