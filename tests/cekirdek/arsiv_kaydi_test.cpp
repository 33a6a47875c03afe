#include "kestrova/cekirdek/arsiv_kaydi.hpp"

#include "kestrova/cekirdek/base64.hpp"
#include "kestrova/cekirdek/json.hpp"
#include "kestrova/hata.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kestrova::cekirdek::arsiv_kaydi {
namespace {

using json::Deger;

Deger _m(const std::string& metin) { return json::cdp_oku(metin); }

std::string _istek(const std::string& kimlik, const std::string& url, const std::string& ek = "") {
  return R"({"method":"Network.requestWillBeSent","params":{"requestId":")" + kimlik +
         R"(","request":{"url":")" + url + R"(","method":"GET","headers":{"Accept":"*/*"}})" +
         ek + "}}";
}

std::string _yanit(const std::string& kimlik, int durum, const std::string& ek = "") {
  return R"({"method":"Network.responseReceived","params":{"requestId":")" + kimlik +
         R"(","type":"Document","response":{"status":)" + std::to_string(durum) +
         R"(,"statusText":"OK","protocol":"http/1.1","remoteIPAddress":"127.0.0.1",)" +
         R"("headers":{"Content-Type":"text/html"})" + ek + "}}}";
}

std::string _bitti(const std::string& kimlik) {
  return R"({"method":"Network.loadingFinished","params":{"requestId":")" + kimlik + R"("}})";
}

std::string _ek_bilgi(const std::string& kimlik, const std::string& metin_json) {
  return R"({"method":"Network.responseReceivedExtraInfo","params":{"requestId":")" + kimlik +
         R"(","headers":{},"headersText":)" + metin_json + "}}";
}

void _besle(ArsivKaydi& k, const std::vector<std::string>& mesajlar) {
  for (const auto& m : mesajlar) k.olay(_m(m));
}

Deger _govde(const std::string& body, bool b64 = false) {
  Deger d = Deger::object();
  d["body"] = body;
  d["base64Encoded"] = b64;
  return d;
}

TEST(TemizBasliklar, HeaderObjects) {
  struct Durum {
    const char* nesne;  // JSON text, or nullptr for an absent object
    BaslikListesi beklenen;
  };
  const std::vector<Durum> durumlar = {
      {nullptr, {}},
      {"{}", {}},
      {R"({"Accept":"*/*","Set-Cookie":"a=1\nb=2","X-Two":"one\ntwo"})",
       {{"Accept", "*/*"}, {"X-Two", "one"}, {"X-Two", "two"}}},
      {R"({"X-End":"v\n"," Spaced ":" keep "})", {{"X-End", "v"}, {"X-End", ""}, {" Spaced ", " keep "}}},
      // Secret names in every letter case, and the Kelvin sign that lower-cases to "k".
      {R"({"COOKIE":"1","authorization":"2","Proxy-Authorization":"3","set-cookie":"4",)"
       R"("SeT-CoOkIe":"5","Coo\u212Aie":"6","Cookies":"7"})",
       {{"Cookies", "7"}}},
  };
  for (const auto& d : durumlar) {
    if (!d.nesne) {
      EXPECT_TRUE(temiz_basliklar(nullptr).empty());
      continue;
    }
    Deger n = _m(d.nesne);
    EXPECT_EQ(temiz_basliklar(&n), d.beklenen) << d.nesne;
  }
}

TEST(HamSatirlar, RawHeads) {
  struct Durum {
    const char* ad;
    std::string metin;
    std::string durum_satiri;
    BaslikListesi beklenen;
  };
  const std::vector<Durum> durumlar = {
      {"CR LF and a final empty line",
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nX-A:  b \r\n\r\n",
       "HTTP/1.1 200 OK",
       {{"Content-Type", "text/html"}, {"X-A", "b"}}},
      {"colons in the value, a line without colon, a line of other white space",
       "HTTP/1.1 301 Moved\nLocation: https://a.example:8443/x?y=1\nno colon here \n\x0b\nX: 1",
       "HTTP/1.1 301 Moved",
       {{"Location", "https://a.example:8443/x?y=1"}, {"no colon here", ""}, {"", ""}, {"X", "1"}}},
      {"a CR that no LF follows stays in the status line",
       "HTTP/1.1 200 OK\r\r\nA: 1\r\n",
       "HTTP/1.1 200 OK\r",
       {{"A", "1"}}},
      {"secret headers in capitals or with blanks before the colon",
       "HTTP/1.1 200 OK\r\nSET-COOKIE: a=1\r\nCookie : b=2\r\nauthorization\t:x\r\n"
       "Proxy-Authorization: y\r\nKeep: z\r\n",
       "HTTP/1.1 200 OK",
       {{"Keep", "z"}}},
      // A folded header line belongs to the header before it: it goes with a secret header
      // and never becomes a header of its own.
      {"continuation lines",
       "HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc;\r\n Path=/; X-Leak: secret\r\n\tHttpOnly\r\n"
       "X-Long: one\r\n  two: three\r\n\t four\r\n   \r\nX-After: 1\r\n",
       "HTTP/1.1 200 OK",
       {{"X-Long", "one two: three four"}, {"X-After", "1"}}},
      {"a continuation right after the status line has no header",
       "HTTP/1.1 200 OK\r\n Set-Cookie: a=1\r\nA: 1\r\n",
       "HTTP/1.1 200 OK",
       {{"A", "1"}}},
  };
  for (const auto& d : durumlar) {
    auto [satir, basliklar] = _ham_satirlar(d.metin);
    EXPECT_EQ(satir, d.durum_satiri) << d.ad;
    EXPECT_EQ(basliklar, d.beklenen) << d.ad;
  }
}

TEST(ArsivKaydi, RedirectChainGivesOneExchangePerHop) {
  ArsivKaydi k;
  _besle(k, {
                _istek("9", "http://a.example/"),
                _istek("9", "https://a.example/",
                       R"(,"redirectResponse":{"status":301,"statusText":"Moved",)"
                       R"("headers":{"Location":"https://a.example/"}})"),
                _istek("9", "https://b.example/",
                       R"(,"redirectResponse":{"status":302,"statusText":"Found",)"
                       R"("headers":{"Location":"https://b.example/"}})"),
                _yanit("9", 200),
                _bitti("9"),
            });
  std::vector<std::string> anahtarlar;
  for (const auto& [a, d] : k.degisler) anahtarlar.push_back(a);
  EXPECT_EQ(anahtarlar, (std::vector<std::string>{"9#0", "9#1", "9#2"}));
  EXPECT_EQ(k.degisler.at("9#0").durum, 301);
  EXPECT_EQ(k.degisler.at("9#0").durum_metni, "Moved");
  EXPECT_EQ(k.degisler.at("9#0").yanit_basliklari,
            (BaslikListesi{{"Location", "https://a.example/"}}));
  EXPECT_EQ(k.degisler.at("9#1").durum, 302);
  EXPECT_EQ(k.degisler.at("9#2").durum, 200);
  for (const auto& [a, d] : k.degisler) EXPECT_EQ(d.istek_kimligi, "9");
  EXPECT_EQ(k.bekleyen, (std::deque<std::string>{"9#2"}));
  EXPECT_EQ(k.tamamlananlar().size(), 3u);
}

TEST(ArsivKaydi, RequestEvents) {
  ArsivKaydi k;
  _besle(k, {
                R"({"method":"Network.requestWillBeSent","params":{"requestId":"1",)"
                R"("wallTime":1700000000.25,"request":{"url":"https://a.example/p?q",)"
                R"("method":"POST","headers":{"Cookie":"c=1","X-B":"b"}}}})",
                // No method and no wall time.
                R"({"method":"Network.requestWillBeSent","params":{"requestId":"2",)"
                R"("request":{"url":"http://a.example/"}}})",
                // Neither HTTP nor HTTPS: no exchange.
                R"({"method":"Network.requestWillBeSent","params":{"requestId":"3",)"
                R"("request":{"url":"data:text/plain,x"}}})",
                R"({"method":"Network.requestWillBeSent","params":{"requestId":"4",)"
                R"("request":{"url":"HTTP://a.example/"}}})",
                R"({"method":"Network.requestWillBeSent","params":{"requestId":"5"}})",
                // Events of requests that were never recorded.
                _yanit("3", 200),
                _bitti("3"),
                _yanit("nobody", 200),
                _bitti("nobody"),
            });
  ASSERT_EQ(k.degisler.size(), 2u);
  const Degis& a = k.degisler.at("1#0");
  EXPECT_EQ(a.yontem, "POST");
  EXPECT_EQ(a.url, "https://a.example/p?q");
  EXPECT_EQ(a.istek_basliklari, (BaslikListesi{{"X-B", "b"}}));
  EXPECT_EQ(a.zaman, 1700000000.25);
  EXPECT_FALSE(a.durum);
  const Degis& b = k.degisler.at("2#0");
  EXPECT_EQ(b.yontem, "GET");
  EXPECT_EQ(b.zaman, 0);
  EXPECT_TRUE(k.bekleyen.empty());
  EXPECT_TRUE(k.tamamlananlar().empty());
  EXPECT_THROW(k.degisler.at("3#0"), AnahtarHatasi);
}

TEST(ArsivKaydi, RedirectToAnotherSchemeChangesNothing) {
  ArsivKaydi k;
  _besle(k, {
                _istek("1", "https://a.example/"),
                _istek("1", "ftp://a.example/", R"(,"redirectResponse":{"status":301})"),
            });
  ASSERT_EQ(k.degisler.size(), 1u);
  EXPECT_FALSE(k.degisler.at("1#0").durum);
  EXPECT_TRUE(k.tamamlananlar().empty());
}

TEST(ArsivKaydi, RawHeadsFromExtraInfo) {
  ArsivKaydi k;
  _besle(k, {
                // Stored before the request is known, then used by its response.
                _ek_bilgi("1", R"("http/1.1 200 OK\r\nServer: t\r\nSet-Cookie: s=1\r\n\r\n")"),
                _istek("1", "https://a.example/"),
                _yanit("1", 200),
                // An HTTP/2 text is no raw head: consumed, and the header object is used.
                _istek("2", "https://a.example/2"),
                _ek_bilgi("2", R"("HTTP/2 200\r\nserver: t\r\n")"),
                _yanit("2", 200, R"(,"headersText":"HTTP/1.1 200 OK\r\nOwn: 1\r\n")"),
                _yanit("2", 200),
                // Without a text nothing is stored.
                _istek("3", "https://a.example/3"),
                R"({"method":"Network.responseReceivedExtraInfo","params":{"requestId":"3","headers":{}}})",
                _yanit("3", 200),
                // The response's own raw head.
                _istek("4", "https://a.example/4"),
                _yanit("4", 200, R"(,"headersText":"HTTP/1.0 200 Fine\r\nOwn: 1\r\n")"),
            });
  const Degis& a = k.degisler.at("1#0");
  EXPECT_TRUE(a.ham_baslik());
  EXPECT_EQ(a.ham_durum_satiri, "http/1.1 200 OK");
  EXPECT_EQ(a.yanit_basliklari, (BaslikListesi{{"Server", "t"}}));
  EXPECT_EQ(a.durum_metni, "OK");
  EXPECT_EQ(a.protokol, "http/1.1");
  EXPECT_EQ(a.ip, "127.0.0.1");

  const Degis& b = k.degisler.at("2#0");
  EXPECT_FALSE(b.ham_baslik());
  EXPECT_EQ(b.yanit_basliklari, (BaslikListesi{{"Content-Type", "text/html"}}));

  const Degis& c = k.degisler.at("3#0");
  EXPECT_FALSE(c.ham_baslik());

  const Degis& d = k.degisler.at("4#0");
  EXPECT_EQ(d.ham_durum_satiri, "HTTP/1.0 200 Fine");
  EXPECT_EQ(d.yanit_basliklari, (BaslikListesi{{"Own", "1"}}));
}

// The browser may report a redirect hop's raw head only after the next hop began; that head
// must not become the head of the final response.
TEST(ArsivKaydi, LateRawHeadOfARedirectHopDoesNotDressTheFinalResponse) {
  ArsivKaydi k;
  _besle(k, {
                _istek("1", "https://a.example/"),
                _istek("1", "https://a.example/next",
                       R"(,"redirectResponse":{"status":301,"headers":{"Location":"/next"}})"),
                _ek_bilgi("1", R"("HTTP/1.1 301 Moved Permanently\r\nLocation: /next\r\n\r\n")"),
                _yanit("1", 200),
                _bitti("1"),
            });
  const Degis& son = k.degisler.at("1#1");
  EXPECT_EQ(son.durum, 200);
  EXPECT_FALSE(son.ham_baslik());
  EXPECT_EQ(son.yanit_basliklari, (BaslikListesi{{"Content-Type", "text/html"}}));
  // The late head is the redirect hop's own.
  EXPECT_EQ(k.degisler.at("1#0").ham_durum_satiri, "HTTP/1.1 301 Moved Permanently");
  EXPECT_EQ(k.degisler.at("1#0").yanit_basliklari, (BaslikListesi{{"Location", "/next"}}));

  // With the final hop's own raw head arriving in time, it is used.
  ArsivKaydi k2;
  _besle(k2, {
                 _istek("1", "https://a.example/"),
                 _istek("1", "https://a.example/next",
                        R"(,"redirectResponse":{"status":301,"headers":{"Location":"/next"}})"),
                 _ek_bilgi("1", R"("HTTP/1.1 301 Moved Permanently\r\nLocation: /next\r\n\r\n")"),
                 _ek_bilgi("1", R"("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n")"),
                 _yanit("1", 200),
             });
  EXPECT_EQ(k2.degisler.at("1#1").ham_durum_satiri, "HTTP/1.1 200 OK");

  // A mismatched stored head leaves the response's own raw head usable.
  ArsivKaydi k3;
  _besle(k3, {
                 _istek("1", "https://a.example/"),
                 _ek_bilgi("1", R"("HTTP/1.1 301 Moved\r\n\r\n")"),
                 _yanit("1", 200, R"(,"headersText":"HTTP/1.1 200 Own\r\nA: 1\r\n")"),
             });
  EXPECT_EQ(k3.degisler.at("1#0").ham_durum_satiri, "HTTP/1.1 200 Own");
}

// The raw head often comes after the response event: it still becomes the head of the hop it
// answers, whenever it arrives before the archive is written.
TEST(ArsivKaydi, RawHeadsThatComeAfterTheirResponse) {
  ArsivKaydi k;
  _besle(k, {
                _istek("1", "http://a.example/"),
                _yanit("1", 200),
                _ek_bilgi("1", R"("HTTP/1.1 200 OK\r\nServer: t\r\nSet-Cookie: s=1\r\n\r\n")"),
                _bitti("1"),
                // A chain whose heads both come late: each goes to its own hop.
                _istek("2", "http://a.example/eski"),
                _istek("2", "http://a.example/yeni",
                       R"(,"redirectResponse":{"status":302,"headers":{"Location":"/yeni"}})"),
                _yanit("2", 200),
                _ek_bilgi("2", R"("HTTP/1.1 302 Found\r\nLocation: /yeni\r\n\r\n")"),
                _ek_bilgi("2", R"("HTTP/1.1 200 OK\r\nA: 1\r\n\r\n")"),
                // A late head that answers no hop of its request (another status) is no one's:
                // the next hop of that request does not take it.
                _istek("3", "http://a.example/3"),
                _yanit("3", 200),
                _ek_bilgi("3", R"("HTTP/1.1 404 Not Found\r\n\r\n")"),
                _istek("3", "http://a.example/3b",
                       R"(,"redirectResponse":{"status":301,"headers":{}})"),
                _yanit("3", 404),
            });
  EXPECT_EQ(k.degisler.at("1#0").ham_durum_satiri, "HTTP/1.1 200 OK");
  EXPECT_EQ(k.degisler.at("1#0").yanit_basliklari, (BaslikListesi{{"Server", "t"}}));
  EXPECT_EQ(k.degisler.at("2#0").ham_durum_satiri, "HTTP/1.1 302 Found");
  EXPECT_EQ(k.degisler.at("2#0").yanit_basliklari, (BaslikListesi{{"Location", "/yeni"}}));
  EXPECT_EQ(k.degisler.at("2#1").ham_durum_satiri, "HTTP/1.1 200 OK");
  EXPECT_EQ(k.degisler.at("2#1").yanit_basliklari, (BaslikListesi{{"A", "1"}}));
  EXPECT_FALSE(k.degisler.at("3#0").ham_baslik());
  EXPECT_FALSE(k.degisler.at("3#1").ham_baslik());
  EXPECT_EQ(k.degisler.at("3#1").durum, 404);
}

TEST(ArsivKaydi, BodiesThatNeverFinishedAreMarkedUnfinished) {
  ArsivKaydi k;
  _besle(k, {
                _istek("1", "http://a.example/bitti"), _yanit("1", 200), _bitti("1"),
                _istek("2", "http://a.example/durgun"), _yanit("2", 200),
                _istek("3", "http://a.example/kesik"), _yanit("3", 200),
                R"({"method":"Network.loadingFailed","params":{"requestId":"3"}})",
                _istek("4", "http://a.example/"),
                _istek("4", "http://a.example/son",
                       R"(,"redirectResponse":{"status":302,"headers":{}})"),
                _yanit("4", 200), _bitti("4"),
                _istek("5", "http://a.example/gitmedi"), _bitti("5"),
                _istek("6", "http://a.example/yanitsiz"),
            });
  k.govde_ekle("1#0", _govde(""));
  k.govde_ekle("4#1", std::nullopt);
  k.govde_ekle("5#0", _govde("x"));
  k.yarim_kalanlari_isaretle();
  EXPECT_EQ(k.degisler.at("1#0").govde_eksik, "");     // a finished empty body stays whole
  EXPECT_EQ(k.degisler.at("1#0").govde, std::optional<std::string>(""));
  // Nothing of it came: not cut by the capture's end, the browser did not give it.
  EXPECT_EQ(k.degisler.at("2#0").govde_eksik, "tarayici");
  EXPECT_EQ(k.degisler.at("3#0").govde_eksik, "tarayici");
  // The browser keeps no body of a redirect: missing unless its head says there is none.
  EXPECT_EQ(k.degisler.at("4#0").govde_eksik, "yonlendirme");
  EXPECT_EQ(k.degisler.at("4#1").govde_eksik, "tarayici");
  EXPECT_EQ(k.degisler.at("6#0").govde_eksik, "");     // never answered: not archived at all
  EXPECT_EQ(k.tamamlananlar().size(), 5u);
}

// A body whose load never finished was cut by the capture's end only where it was still
// coming: bytes of it had come, not all its head announced (or it announced no length), also
// where the capture's end made its load fail. One whose announced bytes all came (a fetch
// nobody read, which the browser did not finish) and one of which nothing came were not on
// their way: the browser did not give them.
TEST(ArsivKaydi, OnlyABodyStillComingIsCutForTime) {
  struct Durum {
    const char* ad;
    const char* basliklar;
    std::vector<std::pair<int, int>> parcalar;  // (decoded, on the wire) per dataReceived
    bool basarisiz;
    const char* eksik;
  };
  const std::vector<Durum> durumlar = {
      {"part of its length", R"({"Content-Length":"6000"})", {{40, 40}}, false, "yarim"},
      {"no length announced", R"({"Transfer-Encoding":"chunked"})", {{40, 40}}, false, "yarim"},
      {"all its length", R"({"Content-Length":"80"})", {{40, 40}, {40, 40}}, false, "tarayici"},
      {"all its coded length", R"({"Content-Length":"39","Content-Encoding":"gzip"})",
       {{300, 0}, {0, 39}}, false, "tarayici"},
      {"part of its coded length", R"({"Content-Length":"390","Content-Encoding":"gzip"})",
       {{300, 0}, {0, 39}}, false, "yarim"},
      {"nothing of it", R"({"Content-Length":"80"})", {}, false, "tarayici"},
      {"its load failed on the way", R"({"Content-Length":"6000"})", {{40, 40}}, true, "yarim"},
      {"its load failed with nothing come", R"({"Content-Length":"6000"})", {}, true, "tarayici"},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    ArsivKaydi k;
    std::vector<std::string> olaylar = {
        _istek("1", "http://a.example/x"),
        R"({"method":"Network.responseReceived","params":{"requestId":"1","type":"Fetch",)"
        R"("response":{"status":200,"headers":)" + std::string(d.basliklar) + "}}}"};
    for (const auto& [n, kodlu] : d.parcalar)
      olaylar.push_back(R"({"method":"Network.dataReceived","params":{"requestId":"1",)"
                        R"("dataLength":)" + std::to_string(n) + R"(,"encodedDataLength":)" +
                        std::to_string(kodlu) + "}}");
    if (d.basarisiz)
      olaylar.push_back(R"({"method":"Network.loadingFailed","params":{"requestId":"1",)"
                        R"("errorText":"net::ERR_ABORTED","canceled":true}})");
    _besle(k, olaylar);
    k.yarim_kalanlari_isaretle();
    EXPECT_EQ(k.degisler.at("1#0").govde_eksik, d.eksik);
    EXPECT_EQ(k.degisler.at("1#0").govde, std::nullopt);
  }
}

// A body is whole only where its length agrees with what its head announced and its load did
// not fail for the wire: one shorter than its Content-Length (decoded where it has no coding,
// the bytes its data events counted before the charset's decoding where the browser gave it as
// text, the bytes over the wire where it is coded) is cut for its length, one whose connection
// broke off under it is cut by that, and each keeps the part that came where the browser gives
// it. A failure that is the page's or the capture's own (a cancel) is not asked for.
TEST(ArsivKaydi, ABodyCutOnItsWayIsMarkedForWhatCutIt) {
  struct Durum {
    const char* ad;
    const char* basliklar;
    std::vector<std::pair<int, int>> parcalar;  // (decoded, on the wire) per dataReceived
    const char* son;  // the load's end: "" finished, otherwise its failure's error text
    int bitis_kodlu;  // the finish's encodedDataLength
    std::optional<std::string> verilen;  // the body the browser gives, as text when `metin`
    bool metin;
    const char* eksik;
    bool sorulur;  // the body is asked for
  };
  const std::string yarim(300, 'p');
  const std::vector<Durum> durumlar = {
      {"closed before its length", R"({"Content-Length":"602"})", {{300, 300}},
       "net::ERR_CONTENT_LENGTH_MISMATCH", 0, yarim, false, "kesik", true},
      {"reset under it", R"({"Content-Length":"602"})", {{300, 300}}, "net::ERR_CONNECTION_RESET",
       0, yarim, false, "kopma", true},
      {"reset, the browser gives none", R"({"Content-Length":"602"})", {{300, 300}},
       "net::ERR_CONNECTION_RESET", 0, std::nullopt, false, "kopma", true},
      {"a stream of a multiplexed connection reset", R"({"content-length":"602"})", {{300, 300}},
       "net::ERR_HTTP2_PROTOCOL_ERROR", 0, yarim, false, "kopma", true},
      {"chunked, ended by a close", R"({"Transfer-Encoding":"chunked"})", {{300, 300}},
       "net::ERR_INCOMPLETE_CHUNKED_ENCODING", 0, yarim, false, "kopma", true},
      {"finished, shorter than announced", R"({"Content-Length":"602"})", {{300, 300}}, "", 500,
       yarim, false, "kesik", true},
      {"finished whole", R"({"Content-Length":"300"})", {{300, 300}}, "", 500, yarim, false, "",
       true},
      {"coded, fewer bytes on the wire than announced",
       R"({"Content-Length":"390","Content-Encoding":"gzip"})", {{300, 0}, {0, 39}}, "", 200,
       yarim, false, "kesik", true},
      {"coded, all its bytes on the wire", R"({"Content-Length":"39","Content-Encoding":"gzip"})",
       {{300, 0}, {0, 39}}, "", 239, yarim, false, "", true},
      // A text body that lost its byte-order mark is three bytes shorter than what came, whole.
      {"text, its bytes all came", R"({"Content-Length":"303"})", {{303, 303}}, "", 500, yarim,
       true, "", true},
      {"text, fewer bytes came", R"({"Content-Length":"602"})", {{300, 300}}, "", 500, yarim, true,
       "kesik", true},
      {"cancelled by the page", R"({"Content-Length":"602"})", {{300, 300}}, "net::ERR_ABORTED", 0,
       yarim, false, "yarim", false},
      {"refused before it went out", R"({"Content-Length":"602"})", {}, "net::ERR_BLOCKED_BY_CLIENT",
       0, yarim, false, "tarayici", false},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    ArsivKaydi k;
    std::vector<std::string> olaylar = {
        _istek("1", "http://a.example/x"),
        R"({"method":"Network.responseReceived","params":{"requestId":"1","type":"Image",)"
        R"("response":{"status":200,"headers":)" + std::string(d.basliklar) + "}}}"};
    for (const auto& [n, kodlu] : d.parcalar)
      olaylar.push_back(R"({"method":"Network.dataReceived","params":{"requestId":"1",)"
                        R"("dataLength":)" + std::to_string(n) + R"(,"encodedDataLength":)" +
                        std::to_string(kodlu) + "}}");
    if (std::string_view(d.son).empty())
      olaylar.push_back(R"({"method":"Network.loadingFinished","params":{"requestId":"1",)"
                        R"("encodedDataLength":)" + std::to_string(d.bitis_kodlu) + "}}");
    else
      olaylar.push_back(R"({"method":"Network.loadingFailed","params":{"requestId":"1",)"
                        R"("errorText":")" + std::string(d.son) + R"("}})");
    _besle(k, olaylar);
    EXPECT_EQ(k.bekleyen.size(), d.sorulur ? 1u : 0u);
    if (!k.bekleyen.empty()) {
      k.govde_ekle(k.bekleyen.front(), d.verilen ? std::optional(_govde(*d.verilen, false))
                                                 : std::nullopt);
      k.bekleyen.clear();
    }
    k.degisler.at("1#0").govde_metin = d.metin && d.verilen;
    k.yarim_kalanlari_isaretle();
    const Degis& x = k.degisler.at("1#0");
    EXPECT_EQ(x.govde_eksik, d.eksik);
    EXPECT_EQ(x.govde, d.sorulur ? d.verilen : std::nullopt);
  }
  // Once the capture's end has begun, a load that fails was cut by that end, for time.
  {
    ArsivKaydi k;
    _besle(k, {_istek("1", "http://a.example/x"),
               R"({"method":"Network.responseReceived","params":{"requestId":"1","type":"Image",)"
               R"("response":{"status":200,"headers":{"Content-Length":"602"}}}})",
               R"({"method":"Network.dataReceived","params":{"requestId":"1","dataLength":300,)"
               R"("encodedDataLength":300}})"});
    k.kapanis();
    _besle(k, {R"({"method":"Network.loadingFailed","params":{"requestId":"1",)"
               R"("errorText":"net::ERR_CONTENT_LENGTH_MISMATCH"}})"});
    EXPECT_TRUE(k.bekleyen.empty());
    k.yarim_kalanlari_isaretle();
    EXPECT_EQ(k.degisler.at("1#0").govde_eksik, "yarim");
  }
  EXPECT_EQ(kesinti_turu("ERR_CONNECTION_CLOSED"), "kopma");
  EXPECT_EQ(kesinti_turu("net::ERR_QUIC_PROTOCOL_ERROR"), "kopma");
  EXPECT_EQ(kesinti_turu("net::ERR_NAME_NOT_RESOLVED"), "");
  EXPECT_EQ(kesinti_turu(""), "");
}

// The address space the browser reports for a response's connection goes to the hop of its
// status, whether the extra-info event comes before that hop's response or after it: a
// redirect through a proxy ("Unknown") and the hop that went straight to its server.
TEST(ArsivKaydi, EachHopTakesTheAddressSpaceOfItsConnection) {
  const auto alan = [](const std::string& kod, const std::string& a) {
    return R"({"method":"Network.responseReceivedExtraInfo","params":{"requestId":"1",)"
           R"("headers":{},"resourceIPAddressSpace":")" + a + "\"" +
           (kod.empty() ? "" : R"(,"statusCode":)" + kod) + "}}";
  };
  const std::string i0 = _istek("1", "http://a.example/a");
  const std::string i1 =
      _istek("1", "http://b.example/b", R"(,"redirectResponse":{"status":302,"headers":{}})");
  const std::string y1 = _yanit("1", 200);
  const std::string e0 = alan("302", "Unknown"), e1 = alan("200", "Loopback");
  for (const auto& sira : std::vector<std::vector<std::string>>{
           {i0, e0, i1, e1, y1}, {i0, i1, y1, e1, e0}, {i0, e1, e0, i1, y1}}) {
    ArsivKaydi k;
    _besle(k, sira);
    EXPECT_EQ(k.degisler.at("1#0").adres_alani, "Unknown");
    EXPECT_EQ(k.degisler.at("1#1").adres_alani, "Loopback");
  }
  // Without a status the event serves the next hop; without a space it gives none.
  ArsivKaydi k;
  _besle(k, {i0, alan("", "Public"), _yanit("1", 200)});
  EXPECT_EQ(k.degisler.at("1#0").adres_alani, "Public");
  ArsivKaydi bos;
  _besle(bos, {i0, _yanit("1", 200), _ek_bilgi("1", R"("HTTP/1.1 200 OK\r\n\r\n")")});
  EXPECT_EQ(bos.degisler.at("1#0").adres_alani, "");
}

// A response without a body by its status or method is whole with its head: not cut when
// its load never finished (a navigation to a 204 ends as cancelled), nor when the browser has
// no body to give. A 200 in the same state is.
TEST(ArsivKaydi, AResponseWithoutABodyByItsStatusIsNeverCut) {
  struct Durum {
    int durum;
    const char* yontem;
    bool bitti;       // "Network.loadingFinished" came (else "Network.loadingFailed")
    bool cevap_var;   // the body fetch got a reply
    const char* eksik;
  };
  const std::vector<Durum> durumlar = {
      {204, "GET", false, false, ""},    {205, "POST", false, false, ""},
      {304, "GET", false, false, ""},    {103, "GET", false, false, ""},
      {200, "HEAD", false, false, ""},   {204, "GET", true, false, ""},
      {304, "GET", true, true, ""},      {200, "GET", false, false, "tarayici"},
      {200, "GET", true, false, "tarayici"}, {404, "GET", false, false, "tarayici"},
  };
  for (const auto& d : durumlar) {
    ArsivKaydi k;
    _besle(k, {R"({"method":"Network.requestWillBeSent","params":{"requestId":"1","request":)"
               R"({"url":"http://a.example/","method":")" + std::string(d.yontem) + R"("}}})",
               _yanit("1", d.durum),
               d.bitti ? _bitti("1")
                       : R"({"method":"Network.loadingFailed","params":{"requestId":"1",)"
                         R"("errorText":"net::ERR_ABORTED","canceled":true}})"});
    while (!k.bekleyen.empty()) {
      k.govde_ekle(k.bekleyen.front(), d.cevap_var ? std::optional<Deger>(_govde(""))
                                                   : std::nullopt);
      k.bekleyen.pop_front();
    }
    k.yarim_kalanlari_isaretle();
    const Degis& x = k.degisler.at("1#0");
    const std::string ad = std::to_string(d.durum) + " " + d.yontem;
    EXPECT_EQ(x.govde_eksik, d.eksik) << ad;
    if (std::string(d.eksik).empty() && d.bitti) {
      EXPECT_EQ(x.govde, std::optional<std::string>("")) << ad;
    }
  }
}

// The raw heads of a redirect chain come from another process than its request events, in
// any order towards them: each hop keeps its own raw head, whether the heads come before the
// redirect's request event, after it, or all before any response.
TEST(ArsivKaydi, EveryHopOfARedirectKeepsItsRawHeadInAnyOrder) {
  const std::string h0 = _ek_bilgi("1", R"("HTTP/1.1 302 Found\r\nLocation: /b\r\n\r\n")");
  const std::string h1 = _ek_bilgi("1", R"("HTTP/1.1 307 Temporary Redirect\r\nLocation: /c\r\n\r\n")");
  const std::string h2 = _ek_bilgi("1", R"("HTTP/1.1 200 OK\r\nServer: s\r\n\r\n")");
  const std::string i0 = _istek("1", "http://a.example/a");
  const std::string i1 =
      _istek("1", "http://a.example/b", R"(,"redirectResponse":{"status":302,"headers":{}})");
  const std::string i2 =
      _istek("1", "http://a.example/c", R"(,"redirectResponse":{"status":307,"headers":{}})");
  const std::string y2 = _yanit("1", 200);
  const std::vector<std::vector<std::string>> siralar = {
      {i0, h0, i1, h1, i2, h2, y2},
      {i0, i1, h0, i2, h1, y2, h2},
      {i0, h0, h1, i1, h2, i2, y2},
      {i0, h0, h1, h2, i1, i2, y2},
      {i0, i1, i2, y2, h2, h1, h0},
  };
  for (std::size_t n = 0; n < siralar.size(); ++n) {
    ArsivKaydi k;
    _besle(k, siralar[n]);
    EXPECT_EQ(k.degisler.at("1#0").ham_durum_satiri, "HTTP/1.1 302 Found") << n;
    EXPECT_EQ(k.degisler.at("1#0").yanit_basliklari, (BaslikListesi{{"Location", "/b"}})) << n;
    EXPECT_EQ(k.degisler.at("1#1").ham_durum_satiri, "HTTP/1.1 307 Temporary Redirect") << n;
    EXPECT_EQ(k.degisler.at("1#2").ham_durum_satiri, "HTTP/1.1 200 OK") << n;
    EXPECT_EQ(k.degisler.at("1#2").yanit_basliklari, (BaslikListesi{{"Server", "s"}})) << n;
  }

  // The heads waiting for one request id are bounded: of 40, the last 32 wait, oldest first.
  ArsivKaydi k;
  std::vector<std::string> m = {i0};
  for (int n = 0; n < 40; ++n)
    m.push_back(_ek_bilgi("1", R"("HTTP/1.1 200 OK\r\nX: )" + std::to_string(n) + R"(\r\n\r\n")"));
  m.push_back(y2);
  _besle(k, m);
  EXPECT_EQ(k.degisler.at("1#0").yanit_basliklari, (BaslikListesi{{"X", "8"}}));
}

TEST(ArsivKaydi, ARefillFromTheHeaderObjectDropsAnEarlierRawStatusLine) {
  ArsivKaydi k;
  _besle(k, {
                _istek("1", "https://a.example/"),
                _ek_bilgi("1", R"("HTTP/1.1 200 OK\r\nA: 1\r\n")"),
                _yanit("1", 200),
                _yanit("1", 304),
            });
  const Degis& d = k.degisler.at("1#0");
  EXPECT_EQ(d.durum, 304);
  EXPECT_FALSE(d.ham_baslik());
  EXPECT_EQ(d.yanit_basliklari, (BaslikListesi{{"Content-Type", "text/html"}}));
}

TEST(ArsivKaydi, SecretHeadersNeverEnterTheRecord) {
  ArsivKaydi k;
  _besle(k, {
                R"({"method":"Network.requestWillBeSent","params":{"requestId":"1",)"
                R"("request":{"url":"https://a.example/","headers":{"cookie":"SECRET1",)"
                R"("AUTHORIZATION":"SECRET2","Proxy-authorization":"SECRET3","Accept":"*/*"}}}})",
                _ek_bilgi("1", R"("HTTP/1.1 200 OK\r\nset-cookie: SECRET4\r\n  SECRET5\r\n)"
                               R"(SET-COOKIE : SECRET6\r\nA: 1\r\n")"),
                R"({"method":"Network.responseReceived","params":{"requestId":"1","response":)"
                R"({"status":200,"headers":{"Set-Cookie":"SECRET7\nSECRET8"}}}})",
                R"({"method":"Network.requestWillBeSent","params":{"requestId":"2",)"
                R"("request":{"url":"https://a.example/2","headers":{"Cookie":"SECRET9"}}}})",
                R"({"method":"Network.responseReceived","params":{"requestId":"2","response":)"
                R"({"status":200,"headers":{"SeT-CoOkIe":"SECRETA\nSECRETB","B":"2"}}}})",
            });
  for (const Degis* d : k.tamamlananlar()) {
    for (const auto* liste : {&d->istek_basliklari, &d->yanit_basliklari})
      for (const auto& [ad, deger] : *liste) {
        EXPECT_FALSE(gizli_mi(ad)) << ad;
        EXPECT_EQ(deger.find("SECRET"), std::string::npos) << ad << ": " << deger;
      }
  }
  EXPECT_EQ(k.degisler.at("1#0").yanit_basliklari, (BaslikListesi{{"A", "1"}}));
  EXPECT_EQ(k.degisler.at("2#0").yanit_basliklari, (BaslikListesi{{"B", "2"}}));
}

TEST(ArsivKaydi, CompletedExchangesFollowTheRequestOrder) {
  ArsivKaydi k;
  _besle(k, {
                _istek("a", "https://a.example/a"),
                _istek("b", "https://a.example/b"),
                _istek("c", "https://a.example/c"),
                _istek("d", "https://a.example/d"),
                _yanit("d", 200),
                _yanit("b", 404),
                _yanit("a", 200),
                _bitti("d"),
                _bitti("a"),
            });
  std::vector<std::string> urller;
  for (const Degis* d : k.tamamlananlar()) urller.push_back(d->url);
  EXPECT_EQ(urller, (std::vector<std::string>{"https://a.example/a", "https://a.example/b",
                                              "https://a.example/d"}));
  EXPECT_EQ(k.bekleyen, (std::deque<std::string>{"d#0", "a#0"}));
  // The list refers to the recorder's own exchanges.
  EXPECT_EQ(k.tamamlananlar()[0], &k.degisler.at("a#0"));
}

class Govde : public ::testing::Test {
 protected:
  // Exchanges 0..4 under the keys "k<i>#0".
  void hazirla(ArsivKaydi& k) {
    for (int i = 0; i < 5; ++i) {
      std::string id = "k" + std::to_string(i);
      _besle(k, {_istek(id, "https://a.example/" + id), _yanit(id, 200), _bitti(id)});
    }
  }
};

TEST_F(Govde, TheLimitHoldsExactly) {
  ArsivKaydi k(10);
  hazirla(k);
  k.govde_ekle("k0#0", _govde("123456"));
  k.govde_ekle("k1#0", _govde("ç12"));  // four bytes of UTF-8: the total is exactly the limit
  EXPECT_EQ(k.govde_bayt, 10u);
  EXPECT_FALSE(k.sinir_asildi);
  EXPECT_EQ(k.degisler.at("k1#0").govde, "\xC3\xA7" "12");

  k.govde_ekle("k2#0", _govde("x"));
  EXPECT_EQ(k.degisler.at("k2#0").govde_eksik, "sinir");
  EXPECT_FALSE(k.degisler.at("k2#0").govde);
  EXPECT_TRUE(k.sinir_asildi);
  EXPECT_EQ(k.govde_bayt, 10u);

  // An empty body still fits and is stored as an empty byte string.
  k.govde_ekle("k3#0", _govde(""));
  EXPECT_EQ(k.degisler.at("k3#0").govde, "");
  EXPECT_EQ(k.degisler.at("k3#0").govde_eksik, "");
  EXPECT_TRUE(k.sinir_asildi);

  // No reply: the browser no longer had the body.
  k.govde_ekle("k4#0", std::nullopt);
  EXPECT_EQ(k.degisler.at("k4#0").govde_eksik, "tarayici");
  EXPECT_FALSE(k.degisler.at("k4#0").govde);
  EXPECT_EQ(k.govde_bayt, 10u);
}

TEST_F(Govde, ASmallerBodyFitsAfterARefusedOne) {
  ArsivKaydi k(8);
  hazirla(k);
  k.govde_ekle("k0#0", _govde("12345"));
  k.govde_ekle("k1#0", _govde("1234"));
  k.govde_ekle("k2#0", _govde("AAE=", true));  // bytes 00 01
  EXPECT_EQ(k.degisler.at("k1#0").govde_eksik, "sinir");
  EXPECT_EQ(k.degisler.at("k2#0").govde, std::string("\x00\x01", 2));
  EXPECT_EQ(k.degisler.at("k2#0").govde_eksik, "");
  EXPECT_EQ(k.govde_bayt, 7u);
}

TEST_F(Govde, TheRealLimit) {
  EXPECT_EQ(GOVDE_SINIRI, 268435456u);
  ArsivKaydi k;
  hazirla(k);
  k.govde_ekle("k0#0", _govde(std::string(GOVDE_SINIRI - 1, 'a')));
  k.govde_ekle("k1#0", _govde("Yg==", true));
  EXPECT_EQ(k.govde_bayt, GOVDE_SINIRI);
  EXPECT_FALSE(k.sinir_asildi);
  k.govde_ekle("k2#0", _govde("c"));
  EXPECT_EQ(k.degisler.at("k2#0").govde_eksik, "sinir");
  EXPECT_TRUE(k.sinir_asildi);
  EXPECT_EQ(k.govde_bayt, GOVDE_SINIRI);
  EXPECT_EQ(k.degisler.at("k0#0").govde->size(), GOVDE_SINIRI - 1);
  EXPECT_EQ(k.degisler.at("k1#0").govde, "b");
}

TEST_F(Govde, Base64Bodies) {
  struct Durum {
    const char* metin;
    const char* beklenen;  // nullptr: refused
  };
  const std::vector<Durum> durumlar = {
      {"", ""},           {"Zg==", "f"},      {"Zm8=", "fo"},   {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"}, {"+/+/", "\xFB\xFF\xBF"},
      {"Zm9", nullptr},   {"Zm9v\n", nullptr}, {"Zg=a", nullptr}, {"Z===", nullptr},
      {"Zg==Zg==", nullptr}, {"Zm-v", nullptr}, {"====", nullptr},
  };
  for (const auto& d : durumlar) {
    ArsivKaydi k;
    hazirla(k);
    if (d.beklenen) {
      k.govde_ekle("k0#0", _govde(d.metin, true));
      EXPECT_EQ(k.degisler.at("k0#0").govde, d.beklenen) << d.metin;
    } else {
      EXPECT_THROW(k.govde_ekle("k0#0", _govde(d.metin, true)), GecersizDeger) << d.metin;
      EXPECT_FALSE(k.degisler.at("k0#0").govde) << d.metin;
      EXPECT_EQ(k.degisler.at("k0#0").govde_eksik, "") << d.metin;
      EXPECT_EQ(k.govde_bayt, 0u);
    }
  }
}

// A large Base64 body is decoded inside the reply's own text and kept there: the archive does
// not hold the text and the bytes side by side.
TEST_F(Govde, ALargeBase64BodyKeepsTheReplyBuffer) {
  std::string baytlar(3 << 20, '\0');
  for (std::size_t i = 0; i < baytlar.size(); ++i) baytlar[i] = static_cast<char>(i * 2654435761u >> 13);
  std::optional<Deger> cevap = _govde(base64::kodla(baytlar), true);
  const char* tampon = (*cevap)["body"].get_ref<const std::string&>().data();
  ArsivKaydi k;
  hazirla(k);
  k.govde_ekle("k0#0", std::move(cevap));
  const auto& govde = k.degisler.at("k0#0").govde;
  ASSERT_TRUE(govde);
  EXPECT_EQ(*govde, baytlar);
  EXPECT_EQ(govde->data(), tampon);
  EXPECT_EQ(k.govde_bayt, baytlar.size());
}

TEST_F(Govde, CallerErrors) {
  ArsivKaydi k(4);
  hazirla(k);
  EXPECT_THROW(k.govde_ekle("unknown#0", _govde("x")), AnahtarHatasi);
  Deger govdesiz = Deger::object();
  govdesiz["base64Encoded"] = false;
  EXPECT_THROW(k.govde_ekle("k0#0", govdesiz), AnahtarHatasi);
  Deger sayi = _govde("");
  sayi["body"] = 5;
  EXPECT_THROW(k.govde_ekle("k0#0", sayi), TurHatasi);
  EXPECT_THROW(k.govde_ekle("k0#0", _govde("\xFF\xFE")), KodlamaHatasi);
  EXPECT_FALSE(k.degisler.at("k0#0").govde);
  EXPECT_EQ(k.govde_bayt, 0u);
  EXPECT_FALSE(k.sinir_asildi);
}


// A name with white space around it names the same header: the browser's header objects are
// judged as the raw heads are, trimmed and lower-cased.
TEST(ArsivKaydi, SecretHeaderNamesWithWhiteSpaceAroundThemStayOut) {
  ArsivKaydi k;
  _besle(k, {
                R"({"method":"Network.requestWillBeSent","params":{"requestId":"1",)"
                R"("request":{"url":"https://a.example/","headers":{" Authorization":"SECRET1",)"
                R"("Cookie\u00a0":"SECRET2","\u3000Proxy-Authorization\u2028":"SECRET3",)"
                R"("Accept":"*/*"}}}})",
                R"({"method":"Network.responseReceived","params":{"requestId":"1","response":)"
                R"({"status":200,"headers":{"Set-Cookie\t":"SECRET4","\u000bset-cookie ":"SECRET5",)"
                R"("X-Set-Cookie":"kept"}}}})",
            });
  const Degis& d = k.degisler.at("1#0");
  EXPECT_EQ(d.istek_basliklari, (BaslikListesi{{"Accept", "*/*"}}));
  EXPECT_EQ(d.yanit_basliklari, (BaslikListesi{{"X-Set-Cookie", "kept"}}));
  for (const char* ad : {" Authorization", "Set-Cookie\t", "\tcookie\r\n", "\xc2\xa0" "COOKIE"})
    EXPECT_TRUE(gizli_mi(ad)) << ad;
  for (const char* ad : {"Cookie-X", "Set Cookie", "Author ization"}) EXPECT_FALSE(gizli_mi(ad)) << ad;
}

// Numbered by whoever feeds it, the recorder names a request and its response by the numbers
// of their events, gaps and all, and so the responses whose request it never saw; a message
// fed without a number is numbered one above the last.
TEST(ArsivKaydi, ExchangesNameTheNumbersTheirEventsWereGiven) {
  ArsivKaydi k;
  k.olay(_m(_istek("1", "http://a.example/")), 4);
  k.olay(_m(_yanit("1", 200)), 7);
  k.olay(_m(_yanit("yok", 200, R"(,"url":"http://a.example/yok")")), 11);
  k.olay(_m(_istek("2", "http://a.example/2")));
  k.olay(_m(_yanit("2", 200)));
  EXPECT_EQ(k.degisler.at("1#0").istek_sirasi, 4u);
  EXPECT_EQ(k.degisler.at("1#0").yanit_sirasi, 7u);
  EXPECT_EQ(k.bilinmeyen_yanitlar, std::vector<std::uint64_t>{11});
  EXPECT_EQ(k.degisler.at("2#0").istek_sirasi, 12u);
  EXPECT_EQ(k.degisler.at("2#0").yanit_sirasi, 13u);
}

}  // namespace
}  // namespace kestrova::cekirdek::arsiv_kaydi

namespace kestrova::cekirdek::arsiv_kaydi {
namespace {

std::string _gonderilen(const std::string& kimlik, const std::string& basliklar) {
  return R"({"method":"Network.requestWillBeSentExtraInfo","params":{"requestId":")" + kimlik +
         R"(","associatedCookies":[],"headers":)" + basliklar + "}}";
}

std::string _postali(const std::string& kimlik, const std::string& istek_uyeleri) {
  return R"({"method":"Network.requestWillBeSent","params":{"requestId":")" + kimlik +
         R"(","request":{"url":"http://a.example/f","method":"POST","headers":{"X":"1"})" +
         istek_uyeleri + "}}}";
}

// The headers as sent replace the page's own, whether they come before or after the request
// event (a redirect's hops each get theirs, in order); the body comes from its pieces as bytes,
// else its text, else it is left for the caller to fetch.
TEST(ArsivKaydi, RequestsAsSent) {
  ArsivKaydi k;
  _besle(k, {
                _gonderilen("1", R"({"Host":"a.example","Accept-Encoding":"br","Cookie":"c=1"})"),
                _istek("1", "http://a.example/"),
                _istek("1", "http://a.example/son",
                       R"(,"redirectResponse":{"status":302,"headers":{"Content-Length":"0"}})"),
                _gonderilen("1", R"({"Host":"a.example","Sec-Fetch-Mode":"navigate"})"),
                _yanit("1", 200),
                _postali("2", R"(,"hasPostData":true,"postData":"bozuk",)"
                              R"("postDataEntries":[{"bytes":"AAE="},{"bytes":"/w=="}])"),
                _postali("3", R"(,"hasPostData":true,"postData":"a=b")"),
                _postali("4", R"(,"hasPostData":true)"),
                _postali("5", R"(,"hasPostData":true)"),
            });
  EXPECT_EQ(k.degisler.at("1#0").istek_basliklari,
            (BaslikListesi{{"Host", "a.example"}, {"Accept-Encoding", "br"}}));
  EXPECT_EQ(k.degisler.at("1#0").istek_kaynagi, "gonderilen");
  // A redirect whose head says it has no body stays whole.
  EXPECT_EQ(k.degisler.at("1#0").govde_eksik, "");
  EXPECT_EQ(k.degisler.at("1#1").istek_basliklari,
            (BaslikListesi{{"Host", "a.example"}, {"Sec-Fetch-Mode", "navigate"}}));
  EXPECT_EQ(k.degisler.at("2#0").istek_kaynagi, "");
  EXPECT_EQ(k.degisler.at("2#0").istek_basliklari, (BaslikListesi{{"X", "1"}}));
  EXPECT_EQ(k.degisler.at("2#0").istek_govdesi, std::string("\x00\x01\xff", 3));
  EXPECT_EQ(k.degisler.at("3#0").istek_govdesi, "a=b");
  EXPECT_EQ(k.degisler.at("1#0").istek_govdesi, std::nullopt);
  EXPECT_EQ(k.bekleyen_istek, (std::deque<std::string>{"4#0", "5#0"}));
  Deger cevap = Deger::object();
  cevap["postData"] = "eno=";
  cevap["base64Encoded"] = true;
  k.istek_govdesi_ekle("4#0", cevap);
  k.istek_govdesi_ekle("5#0", std::nullopt);
  EXPECT_EQ(k.degisler.at("4#0").istek_govdesi, "zz");
  EXPECT_FALSE(k.degisler.at("4#0").istek_govdesi_eksik);
  EXPECT_EQ(k.degisler.at("5#0").istek_govdesi, std::nullopt);
  EXPECT_TRUE(k.degisler.at("5#0").istek_govdesi_eksik);
  EXPECT_EQ(k.govde_bayt, 2u);
}

// A body of which bytes came, decoded or only over the wire, but that the browser hands over
// empty was not kept: it is missing, not empty, whatever its coding. A coded body that decodes
// to nothing brings no bytes and is a whole empty one.
TEST(ArsivKaydi, AnEmptyBodyAfterReceivedBytesIsMissing) {
  // What the browser reports of a body as it comes, as (decoded length, length on the wire)
  // per "Network.dataReceived": its decoded pieces and, apart, the bytes the wire brought.
  struct Durum {
    const char* ad;
    const char* kodlama;  // Content-Encoding; none when null
    std::vector<std::pair<int, int>> parcalar;
    const char* eksik;
  };
  const std::vector<Durum> durumlar = {
      {"decoded bytes came", nullptr, {{4000, 4000}, {5000, 5000}}, "tarayici"},
      // A gzip body taken into the Cache API: the wire's bytes are reported, no decoded piece.
      {"coded bytes on the wire alone", "gzip", {{0, 39}}, "tarayici"},
      {"plain bytes on the wire alone", nullptr, {{0, 650}}, "tarayici"},
      // A gzip member of nothing: the browser reports no piece at all.
      {"a coded body of nothing", "gzip", {}, ""},
      {"an event of nothing", nullptr, {{0, 0}}, ""},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    ArsivKaydi k;
    const std::string basliklar =
        d.kodlama ? R"({"Content-Encoding":")" + std::string(d.kodlama) + "\"}" : "{}";
    std::vector<std::string> olaylar = {
        _istek("1", "http://a.example/b"),
        R"({"method":"Network.responseReceived","params":{"requestId":"1",)"
        R"("response":{"status":200,"headers":)" + basliklar + "}}}"};
    for (const auto& [n, kodlu] : d.parcalar)
      olaylar.push_back(R"({"method":"Network.dataReceived","params":{"requestId":"1",)"
                        R"("dataLength":)" + std::to_string(n) + R"(,"encodedDataLength":)" +
                        std::to_string(kodlu) + "}}");
    olaylar.push_back(_bitti("1"));
    _besle(k, olaylar);
    k.govde_ekle("1#0", _govde(""));
    EXPECT_EQ(k.degisler.at("1#0").govde_eksik, d.eksik);
    EXPECT_EQ(k.degisler.at("1#0").govde.has_value(), std::string(d.eksik).empty());
  }
}

// An empty body whose head announces one (a service worker's fetch whose body went on to the
// page: its own session never saw the bytes) is missing, not empty; where the head may
// announce a length without a body, an empty body is what came.
TEST(ArsivKaydi, AnEmptyBodyThatTheHeadAnnouncesIsMissing) {
  struct Durum {
    const char* yontem;
    int durum;
    const char* uzunluk;  // the Content-Length header, none when null
    const char* eksik;
    const char* kodlama = nullptr;  // the Content-Encoding header, none when null
  };
  // A coded body's length counts the coded bytes: a gzip member of nothing is 20 bytes long,
  // and its decoded body is whole and empty.
  for (const Durum& d : {Durum{"GET", 200, "17", "tarayici"}, Durum{"GET", 200, " 17 ", "tarayici"},
                         Durum{"POST", 404, "3", "tarayici"}, Durum{"GET", 200, "0", ""},
                         Durum{"GET", 200, "00", ""}, Durum{"GET", 200, nullptr, ""},
                         Durum{"GET", 200, "x", ""}, Durum{"HEAD", 200, "17", ""},
                         Durum{"GET", 204, "17", ""}, Durum{"GET", 304, "17", ""},
                         Durum{"GET", 200, "20", "", "gzip"}, Durum{"GET", 200, "1", "", " BR "},
                         Durum{"GET", 200, "17", "tarayici", "identity"},
                         Durum{"GET", 200, "17", "tarayici", ""}}) {
    SCOPED_TRACE(std::string(d.yontem) + " " + std::to_string(d.durum) + " " +
                 (d.uzunluk ? d.uzunluk : "-") + " " + (d.kodlama ? d.kodlama : "-"));
    ArsivKaydi k;
    std::string basliklar = R"("Content-Type":"text/plain")";
    if (d.uzunluk) basliklar += std::string(R"(,"Content-Length":")") + d.uzunluk + "\"";
    if (d.kodlama) basliklar += std::string(R"(,"Content-Encoding":")") + d.kodlama + "\"";
    _besle(k, {R"({"method":"Network.requestWillBeSent","params":{"requestId":"1","request":)"
               R"({"url":"http://a.example/b","method":")" + std::string(d.yontem) + R"("}}})",
               R"({"method":"Network.responseReceived","params":{"requestId":"1","response":)"
               R"({"status":)" + std::to_string(d.durum) + R"(,"headers":{)" + basliklar + "}}}}",
               _bitti("1")});
    k.govde_ekle("1#0", _govde(""));
    EXPECT_EQ(k.degisler.at("1#0").govde_eksik, d.eksik);
    EXPECT_EQ(k.degisler.at("1#0").govde.has_value(), std::string(d.eksik).empty());
  }
}

// A redirect that answers a HEAD request has no body to miss, whatever its head announces; one
// that answers a GET and announces a body lacks it.
TEST(ArsivKaydi, ARedirectHopOfAHeadRequestIsWhole) {
  for (const auto& [yontem, eksik] : std::vector<std::pair<std::string, std::string>>{
           {"HEAD", ""}, {"GET", "yonlendirme"}}) {
    ArsivKaydi k;
    const std::string istek = R"({"method":"Network.requestWillBeSent","params":{"requestId":"1",)"
                              R"("request":{"url":"http://a.example/X","method":")" + yontem + "\"}";
    _besle(k, {istek + R"(}})",
               istek + R"(,"redirectResponse":{"status":302,"headers":{"Location":"/b",)"
                       R"("Content-Length":"7"}}}})",
               _yanit("1", 200), _bitti("1")});
    k.govde_ekle("1#1", _govde(""));
    k.yarim_kalanlari_isaretle();
    EXPECT_EQ(k.degisler.at("1#0").govde_eksik, eksik) << yontem;
    EXPECT_EQ(k.degisler.at("1#0").durum, 302) << yontem;
  }
}

// A redirect the browser made itself (an HSTS upgrade: "307 Internal Redirect" naming its
// "Non-Authoritative-Reason", no address, nothing sent) is no exchange of a server's: it is
// left out of what is archived, and the headers as sent, whether they come before or after the
// request event of the hop that did go out, are that hop's. A server's own 307 stays a hop of
// its own, with the headers it was sent.
TEST(ArsivKaydi, TheBrowsersOwnRedirectIsNoServersExchange) {
  struct Durum {
    const char* ad;
    const char* yonlendirme;  // the redirect response's headers
    bool tarayicinin;
  };
  const std::string gonderilen =
      R"({"method":"Network.requestWillBeSentExtraInfo","params":{"requestId":"1",)"
      R"("headers":{"Host":"a.example","Accept":"*/*","Upgrade-Insecure-Requests":"1"}}})";
  const std::string ham = R"("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n")";
  for (const Durum& d :
       {Durum{"HSTS", R"({"Location":"https://a.example/","Non-Authoritative-Reason":"HSTS"})", true},
        Durum{"named in lower case", R"({"location":"https://a.example/","non-authoritative-reason":"Delegate"})",
              true},
        Durum{"the server's own 307", R"({"Location":"https://a.example/","Content-Length":"0"})",
              false}}) {
    for (const bool once : {true, false}) {
      SCOPED_TRACE(std::string(d.ad) + (once ? ", sent headers first" : ", sent headers after"));
      ArsivKaydi k;
      std::vector<std::string> olaylar = {_istek("1", "http://a.example/")};
      const std::string yonlendirme =
          std::string(R"(,"redirectResponse":{"status":307,"statusText":")") +
          (d.tarayicinin ? "Internal Redirect" : "Temporary Redirect") +
          R"(","remoteIPAddress":")" + (d.tarayicinin ? "" : "192.0.2.1") +
          R"(","headers":)" + d.yonlendirme + "}";
      // The server's 307 went out with headers of its own.
      if (!d.tarayicinin) olaylar.push_back(gonderilen);
      if (once && d.tarayicinin) olaylar.push_back(gonderilen);
      olaylar.push_back(_istek("1", "https://a.example/", yonlendirme));
      if (!once || !d.tarayicinin) olaylar.push_back(gonderilen);
      olaylar.push_back(_ek_bilgi("1", ham));
      olaylar.push_back(_yanit("1", 200));
      olaylar.push_back(_bitti("1"));
      _besle(k, olaylar);
      k.govde_ekle("1#1", _govde("<p>"));
      k.yarim_kalanlari_isaretle();
      k.isci_birlestir();
      const Degis& ilk = k.degisler.at("1#0");
      const Degis& son = k.degisler.at("1#1");
      EXPECT_EQ(son.istek_kaynagi, "gonderilen");
      EXPECT_EQ(son.istek_basliklari, (BaslikListesi{{"Host", "a.example"}, {"Accept", "*/*"},
                                                     {"Upgrade-Insecure-Requests", "1"}}));
      EXPECT_EQ(son.ham_durum_satiri, "HTTP/1.1 200 OK");
      const auto tamam = k.tamamlananlar();
      if (d.tarayicinin) {
        EXPECT_EQ(ilk.kaynak, "tarayici");
        EXPECT_EQ(ilk.istek_kaynagi, "");
        EXPECT_EQ(ilk.govde_eksik, "");
        EXPECT_EQ(tamam, std::vector<const Degis*>{&son});
      } else {
        EXPECT_EQ(ilk.kaynak, "");
        EXPECT_EQ(ilk.istek_kaynagi, "gonderilen");
        EXPECT_EQ(tamam, (std::vector<const Degis*>{&ilk, &son}));
      }
    }
  }
}

// A revalidation the server answered 304 (a service worker's update check of its script, sent
// with the validators of the copy the browser keeps) that the browser reports as the 200 of
// that copy with its whole body: archived as the server's 304, its raw head, no body, with the
// request as sent, whether the raw head comes before the response, after it or after the body
// was taken. A raw 200 keeps its body, and a copy a service worker gave is not the network's.
TEST(ArsivKaydi, AServersNotModifiedIsA304WhateverCopyTheBrowserReports) {
  struct Durum {
    const char* ad;
    const char* ham;   // the raw head's status line
    int sira;          // where the raw head comes: 0 before the response, 1 after it, 2 after the body
    bool isciden;      // the response came from a service worker
    bool dogrulama;
  };
  const std::string betik = "self.addEventListener('fetch', () => {});";
  for (const Durum& d : {Durum{"304 before", "HTTP/1.1 304 Not Modified", 0, false, true},
                         Durum{"304 after the response", "HTTP/1.1 304 Not Modified", 1, false, true},
                         Durum{"304 after the body", "HTTP/1.1 304 Not Modified", 2, false, true},
                         Durum{"a fresh 200", "HTTP/1.1 200 OK", 1, false, false},
                         Durum{"a worker's copy", "HTTP/1.1 304 Not Modified", 0, true, false}}) {
    SCOPED_TRACE(d.ad);
    ArsivKaydi k;
    const std::string ham = _ek_bilgi("1", std::string("\"") + d.ham +
                                               "\\r\\nETag: \\\"e1\\\"\\r\\n\\r\\n\"");
    std::vector<std::string> olaylar = {
        _istek("1", "http://a.example/isci.js"),
        R"({"method":"Network.requestWillBeSentExtraInfo","params":{"requestId":"1","headers":)"
        R"({"Host":"a.example","Service-Worker":"script","If-None-Match":"\"e1\"",)"
        R"("If-Modified-Since":"Wed, 01 Jan 2025 00:00:00 GMT"}}})"};
    if (d.sira == 0) olaylar.push_back(ham);
    olaylar.push_back(_yanit("1", 200, d.isciden ? R"(,"fromServiceWorker":true)" : ""));
    if (d.sira == 1) olaylar.push_back(ham);
    olaylar.push_back(_bitti("1"));
    _besle(k, olaylar);
    k.govde_ekle("1#0", _govde(betik));
    if (d.sira == 2) _besle(k, {ham});
    k.yarim_kalanlari_isaretle();
    k.isci_birlestir();
    const Degis& x = k.degisler.at("1#0");
    EXPECT_EQ(x.istek_kaynagi, "gonderilen");
    EXPECT_EQ(x.istek_basliklari,
              (BaslikListesi{{"Host", "a.example"}, {"Service-Worker", "script"},
                             {"If-None-Match", "\"e1\""},
                             {"If-Modified-Since", "Wed, 01 Jan 2025 00:00:00 GMT"}}));
    EXPECT_EQ(x.dogrulandi, d.dogrulama);
    EXPECT_EQ(x.govde_eksik, "");
    if (d.dogrulama) {
      EXPECT_EQ(x.durum, 304);
      EXPECT_EQ(x.durum_metni, "Not Modified");
      EXPECT_EQ(x.ham_durum_satiri, "HTTP/1.1 304 Not Modified");
      EXPECT_EQ(x.yanit_basliklari, (BaslikListesi{{"ETag", "\"e1\""}}));
      EXPECT_EQ(x.govde, std::optional<std::string>(""));
      EXPECT_EQ(k.govde_bayt, 0u);
    } else {
      EXPECT_EQ(x.durum, 200);
      EXPECT_EQ(x.govde, betik);
      EXPECT_EQ(k.govde_bayt, betik.size());
    }
  }
}

// The whole numbers a DevTools value may carry, and the values that are none: a status of
// 1e300 is no status, not an undefined conversion.
TEST(Tamsayi, OnlyWholeNumbersWithinRange) {
  struct Durum {
    const char* metin;  // a JSON value
    std::optional<std::int64_t> beklenen;
  };
  for (const Durum& d : {Durum{"200", 200}, Durum{"200.0", 200}, Durum{"-7", -7},
                         Durum{"9223372036854775807", INT64_MAX},
                         Durum{"9223372036854775808", std::nullopt},
                         Durum{"18446744073709551615", std::nullopt}, Durum{"1e300", std::nullopt},
                         Durum{"-1e300", std::nullopt}, Durum{"9.3e18", std::nullopt},
                         Durum{"2.5", std::nullopt}, Durum{"\"200\"", std::nullopt},
                         Durum{"null", std::nullopt}, Durum{"true", std::nullopt}}) {
    Deger v = _m(d.metin);
    EXPECT_EQ(tamsayi(&v), d.beklenen) << d.metin;
  }
  EXPECT_EQ(tamsayi(nullptr), std::nullopt);
}

// Service workers and the page: the events as the engine hands them over (the worker's own
// session announces the worker's fetch; its response carries no service-worker mark there).
namespace isci {

std::string bagla(const std::string& oturum, const std::string& hedef) {
  return R"({"method":"Target.attachedToTarget","params":{"sessionId":")" + oturum +
         R"(","targetInfo":{"targetId":")" + hedef + R"(","type":"service_worker"}}})";
}

// A request event on session `oturum` ("" for the page) of the resource type `tur`.
std::string istek(const std::string& kimlik, const std::string& url, const std::string& tur,
                  const std::string& oturum, const std::string& basliklar = R"({"Accept":"*/*"})") {
  std::string m = R"({"method":"Network.requestWillBeSent","params":{"requestId":")" + kimlik +
                  R"(","type":")" + tur + R"(","wallTime":1700000000,"request":{"url":")" + url +
                  R"(","method":"GET","headers":)" + basliklar + "}}";
  if (!oturum.empty()) m += R"(,"sessionId":")" + oturum + "\"";
  return m + "}";
}

// A response; `isci` is its "serviceWorkerResponseSource" (none: from the network).
std::string yanit(const std::string& kimlik, int durum, const std::string& oturum,
                  const char* isci_kaynagi, const std::string& ip = "") {
  std::string y = R"({"status":)" + std::to_string(durum) +
                  R"(,"statusText":"S","protocol":"http/1.1","remoteIPAddress":")" + ip +
                  R"(","headers":{"Content-Type":"text/html"})";
  if (isci_kaynagi)
    y += std::string(R"(,"fromServiceWorker":true,"serviceWorkerResponseSource":")") +
         isci_kaynagi + "\"";
  y += "}";
  std::string m = R"({"method":"Network.responseReceived","params":{"requestId":")" + kimlik +
                  R"(","response":)" + y + "}}";
  if (!oturum.empty()) m.insert(m.size() - 1, R"(,"sessionId":")" + oturum + "\"");
  return m;
}

std::string oturumda(std::string olay, const std::string& oturum) {
  if (!oturum.empty()) olay.insert(olay.size() - 1, R"(,"sessionId":")" + oturum + "\"");
  return olay;
}

}  // namespace isci

// A response a service worker handed to the page is one exchange with the worker's own fetch
// of it from the network only when both hold the same bytes: then the network's head, address
// and request as the server got them, that body, marked as the worker's passing on. A page the
// worker made or changed, a body one side did not keep, what it took from its cache storage
// and another status stay two exchanges: the page's copy the worker's, without a server, the
// fetch the server's with its own body.
TEST(ArsivKaydi, AServiceWorkersFetchAndThePageCopyAreOneExchangeOnlyWithTheSameBytes) {
  using namespace isci;
  struct Durum {
    const char* ad;
    const char* tur;           // the page's request's resource type
    const char* isci_kaynagi;  // the page's response's source
    int isci_durumu;           // the status of the worker's fetch
    std::optional<std::string> sayfa_govdesi, isci_govdesi;  // none: the browser kept none
    bool birlesir;
  };
  const std::string sunucunun = "<p>sunucunun sayfasi";
  const std::string url = "http://a.example/p";
  const std::string ham = R"("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nServer: py\r\n\r\n")";
  for (const Durum& d : {
           Durum{"a document passed on", "Document", "fallback-code", 200, sunucunun, sunucunun, true},
           Durum{"a style sheet passed on", "Stylesheet", "network", 200, sunucunun, sunucunun, true},
           Durum{"an empty body passed on", "Fetch", "network", 200, "", "", true},
           Durum{"the worker's own page on a time-out", "Document", "fallback-code", 200,
                 "OFFLINE PAGE MADE BY THE WORKER", sunucunun, false},
           Durum{"a page the worker rewrote", "Document", "fallback-code", 200,
                 "REWRITTEN " + sunucunun, sunucunun, false},
           Durum{"the worker's side kept no body", "Document", "network", 200, sunucunun,
                 std::nullopt, false},
           Durum{"the page's side kept no body", "Document", "network", 200, std::nullopt,
                 sunucunun, false},
           Durum{"out of the worker's cache storage", "Document", "cache-storage", 200, sunucunun,
                 sunucunun, false},
           Durum{"another status", "Document", "network", 404, sunucunun, sunucunun, false}}) {
    SCOPED_TRACE(d.ad);
    ArsivKaydi k;
    // The worker's fetch comes first here, and its head raw on its own session; the page's
    // request carries the headers as sent.
    _besle(k, {bagla("W1", "SW"), bagla("W2", "SW"),
               istek("w.1", url, "Fetch", "W1"),
               oturumda(R"({"method":"Network.requestWillBeSentExtraInfo","params":{"requestId":"w.1",)"
                        R"("headers":{"Host":"a.example","Accept":"*/*","User-Agent":"u"}}})", "W1"),
               oturumda(_ek_bilgi("w.1", ham), "W1"),
               istek("p.1", url, d.tur, ""),
               yanit("w.1", d.isci_durumu, "W1", nullptr, "192.0.2.7"),
               oturumda(_bitti("w.1"), "W1"),
               yanit("p.1", 200, "", d.isci_kaynagi),
               _bitti("p.1")});
    const auto govde = [](const std::optional<std::string>& g) {
      return g ? std::optional<Deger>(_govde(*g)) : std::nullopt;
    };
    k.govde_ekle("w.1#0", govde(d.isci_govdesi));
    k.govde_ekle("p.1#0", govde(d.sayfa_govdesi));
    k.yarim_kalanlari_isaretle();
    const auto birlesimler = k.isci_birlestir();
    auto tamam = k.tamamlananlar();
    ASSERT_EQ(tamam.size(), d.birlesir ? 1u : 2u);
    const Degis& s = k.degisler.at("p.1#0");
    const Degis& w = k.degisler.at("w.1#0");
    EXPECT_EQ(w.isci, "SW");
    EXPECT_EQ(s.isci, "");
    EXPECT_EQ(s.govde, d.sayfa_govdesi);
    EXPECT_EQ(w.birlesti, d.birlesir);
    if (!d.birlesir) {
      EXPECT_TRUE(birlesimler.empty());
      EXPECT_EQ(s.kaynak, "service_worker");
      EXPECT_EQ(s.ip, "");
      EXPECT_FALSE(s.ham_baslik());
      // The server's own exchange, with the body the server sent where the browser kept it.
      EXPECT_EQ(w.kaynak, "");
      EXPECT_EQ(w.ip, "192.0.2.7");
      EXPECT_EQ(w.govde, d.isci_govdesi);
      EXPECT_EQ(k.govde_bayt, s.govde.value_or("").size() + w.govde.value_or("").size());
      continue;
    }
    ASSERT_EQ(birlesimler.size(), 1u);
    EXPECT_EQ(birlesimler[0].sayfa, "p.1#0");
    EXPECT_EQ(birlesimler[0].isci, "w.1#0");
    EXPECT_EQ(tamam[0], &s);
    EXPECT_EQ(s.kaynak, "service_worker_ag");
    EXPECT_EQ(s.ip, "192.0.2.7");
    EXPECT_EQ(s.ham_durum_satiri, "HTTP/1.1 200 OK");
    EXPECT_EQ(s.yanit_basliklari, (BaslikListesi{{"Content-Type", "text/html"}, {"Server", "py"}}));
    EXPECT_EQ(s.istek_kaynagi, "gonderilen");
    EXPECT_EQ(s.istek_basliklari,
              (BaslikListesi{{"Host", "a.example"}, {"Accept", "*/*"}, {"User-Agent", "u"}}));
    EXPECT_EQ(s.govde_eksik, "");
    EXPECT_EQ(w.govde, std::nullopt);  // archived once, in the page's exchange
    EXPECT_EQ(k.govde_bayt, sunucunun.size() * (d.sayfa_govdesi->empty() ? 0 : 1));
  }
}

// A worker's fetch that followed a redirect: the redirect stays the server's exchange of its
// own, and the page's copy, with the same bytes as the last hop, is one exchange with that hop,
// at the address it was answered at, with that hop's request, whichever address the page's
// copy names (the one asked for, or the one its response came from).
TEST(ArsivKaydi, AWorkersFetchThatFollowedARedirectIsOneExchangeWithItsLastHop) {
  using namespace isci;
  for (const bool sayfa_sonrakini_der : {false, true}) {
    SCOPED_TRACE(sayfa_sonrakini_der);
    ArsivKaydi k;
    const std::string ilk = "http://a.example/eski", son = "http://a.example/yeni";
    std::string sayfanin = yanit("p", 200, "", "network");
    if (sayfa_sonrakini_der) {
      Deger m = json::oku(sayfanin);
      m["params"]["response"]["url"] = son;
      sayfanin = json::yaz(m, json::Duzen::KANONIK);
    }
    Deger ikinci = json::oku(istek("w", son, "Fetch", "W", R"({"Accept":"yeni"})"));
    ikinci["params"]["redirectResponse"] = json::oku(
        R"({"status":302,"statusText":"Found","remoteIPAddress":"192.0.2.7","headers":{"Location":"/yeni","Content-Length":"0"}})");
    _besle(k, {bagla("W", "SW"), istek("p", ilk, "Document", "", R"({"Accept":"sayfa"})"),
               istek("w", ilk, "Fetch", "W", R"({"Accept":"eski"})"),
               json::yaz(ikinci, json::Duzen::KANONIK),
               yanit("w", 200, "W", nullptr, "192.0.2.8"), oturumda(_bitti("w"), "W"), sayfanin,
               _bitti("p")});
    k.govde_ekle("w#1", _govde("<p>yeni"));
    k.govde_ekle("p#0", _govde("<p>yeni"));
    k.yarim_kalanlari_isaretle();
    ASSERT_EQ(k.isci_birlestir().size(), 1u);
    auto tamam = k.tamamlananlar();
    ASSERT_EQ(tamam.size(), 2u);
    EXPECT_EQ(tamam[0]->url, son);
    EXPECT_EQ(tamam[0]->kaynak, "service_worker_ag");
    EXPECT_EQ(tamam[0]->ip, "192.0.2.8");
    EXPECT_EQ(tamam[0]->istek_basliklari, (BaslikListesi{{"Accept", "yeni"}}));
    EXPECT_EQ(tamam[0]->govde, std::optional<std::string>("<p>yeni"));
    EXPECT_EQ(tamam[1]->url, ilk);
    EXPECT_EQ(tamam[1]->durum, 302);
    EXPECT_EQ(tamam[1]->ip, "192.0.2.7");
    EXPECT_EQ(tamam[1]->kaynak, "");
  }
}

// A document whose worker fetched it as navigation preload: the network's raw head and the
// request as sent come on the page's own request (the browser reports the preload's network
// side there), the address on the worker's. The page's raw head stays; of two fetches of the
// address by the worker with the page's bytes, the nearer joins; one with other bytes never
// does.
TEST(ArsivKaydi, ANavigationPreloadKeepsThePagesRawHeadAndTakesTheNearerFetch) {
  using namespace isci;
  const std::string url = "http://a.example/";
  ArsivKaydi k;
  _besle(k, {bagla("W", "SW"),
             istek("w.0", url, "Other", "W"), yanit("w.0", 200, "W", nullptr, "192.0.2.1"),
             oturumda(_bitti("w.0"), "W"),
             istek("w.1", url, "Other", "W"), yanit("w.1", 200, "W", nullptr, "192.0.2.3"),
             oturumda(_bitti("w.1"), "W"),
             istek("nav", url, "Document", ""),
             R"({"method":"Network.requestWillBeSentExtraInfo","params":{"requestId":"nav",)"
             R"("headers":{"Host":"a.example","Service-Worker-Navigation-Preload":"true"}}})",
             istek("preload-1", url, "Other", "W", R"({"Service-Worker-Navigation-Preload":"true"})"),
             _ek_bilgi("nav", R"("HTTP/1.1 200 OK\r\nServer: py\r\n\r\n")"),
             yanit("nav", 200, "", "network"),
             yanit("preload-1", 200, "W", nullptr, "192.0.2.2"),
             oturumda(_bitti("preload-1"), "W"), _bitti("nav")});
  k.govde_ekle("w.0#0", _govde("eski"));
  k.govde_ekle("w.1#0", _govde("<p>yeni"));
  k.govde_ekle("preload-1#0", _govde("<p>yeni"));
  k.govde_ekle("nav#0", _govde("<p>yeni"));
  k.isci_birlestir();
  const Degis& s = k.degisler.at("nav#0");
  EXPECT_EQ(s.kaynak, "service_worker_ag");
  EXPECT_EQ(s.ip, "192.0.2.2");
  EXPECT_EQ(s.ham_durum_satiri, "HTTP/1.1 200 OK");
  EXPECT_EQ(s.yanit_basliklari, (BaslikListesi{{"Server", "py"}}));
  EXPECT_EQ(s.istek_kaynagi, "gonderilen");
  EXPECT_EQ(s.istek_basliklari, (BaslikListesi{{"Host", "a.example"},
                                               {"Service-Worker-Navigation-Preload", "true"}}));
  EXPECT_EQ(s.govde, std::optional<std::string>("<p>yeni"));
  EXPECT_EQ(s.govde_eksik, "");
  EXPECT_TRUE(k.degisler.at("preload-1#0").birlesti);
  EXPECT_FALSE(k.degisler.at("w.0#0").birlesti);
  EXPECT_FALSE(k.degisler.at("w.1#0").birlesti);
  EXPECT_EQ(k.govde_bayt, 4u + 7u + 7u);  // the other fetches' bodies and the page's
  auto tamam = k.tamamlananlar();
  ASSERT_EQ(tamam.size(), 3u);
  EXPECT_EQ(tamam[0]->istek_kimligi, "w.0");
  EXPECT_EQ(tamam[1]->istek_kimligi, "w.1");
  EXPECT_EQ(tamam[2]->istek_kimligi, "nav");
}

// A navigation preload the browser keeps no body of (as a real browser reports one: the
// preload on the worker's session with the server's address, the headers as sent and the raw
// head on the page's own request, the page's copy "from a service worker" without an address):
// the page's document is the server's answer, one exchange with the preload, only where the
// worker handed on the network's response as it came and its length is the one announced.
// A page the worker made of it, a copy shorter than its announced length and a worker's fetch
// that was no preload stay apart: the page's copy the worker's, the preload the server's.
TEST(ArsivKaydi, APreloadWithoutAKeptBodyIsThePagesServerOnlyWhereTheWorkerPassedItOn) {
  using namespace isci;
  struct Durum {
    const char* ad;
    const char* sayfa_kaynagi;  // the page's "serviceWorkerResponseSource"
    std::string sayfa_govdesi;
    const char* uzunluk;        // the Content-Length of the raw head
    bool on_yukleme;            // the worker's request carries the preload's header
    bool birlesir;
    // The worker's session reported the preload's request (it often attaches too late).
    bool istek_goruldu = true;
  };
  const std::string govde = "<title>hazir</title>SERVER PAGE";
  const std::string uzunluk = std::to_string(govde.size());
  const std::string url = "https://a.example/np/sayfa";
  // The response names the address it answers, as the browser's do.
  const auto adresli = [&url](const std::string& olay) {
    Deger m = json::oku(olay);
    m["params"]["response"]["url"] = url;
    return json::yaz(m, json::Duzen::KANONIK);
  };
  for (const Durum& d : {
           Durum{"passed on", "network", govde, uzunluk.c_str(), true, true},
           Durum{"passed on, no length announced", "network", govde, nullptr, true, true},
           Durum{"made by the worker from it", "fallback-code", "REWRITTEN", uzunluk.c_str(), true,
                 false},
           Durum{"shorter than announced", "network", govde.substr(0, 9), uzunluk.c_str(), true,
                 false},
           Durum{"a worker's fetch, no preload", "network", govde, uzunluk.c_str(), false, false},
           Durum{"passed on, its request unseen", "network", govde, uzunluk.c_str(), true, true,
                 false},
           Durum{"made by the worker, its request unseen", "fallback-code", "REWRITTEN",
                 uzunluk.c_str(), true, false, false}}) {
    SCOPED_TRACE(d.ad);
    ArsivKaydi k;
    std::string ham = "HTTP/1.1 200 OK\\r\\nContent-Type: text/html\\r\\n";
    if (d.uzunluk) ham += std::string("Content-Length: ") + d.uzunluk + "\\r\\n";
    ham += "\\r\\n";
    _besle(k, {bagla("W", "SW"), istek("nav", url, "Document", ""),
               R"({"method":"Network.requestWillBeSentExtraInfo","params":{"requestId":"nav",)"
               R"("headers":{"Host":"a.example","Accept":"text/html","Sec-Fetch-Mode":"navigate",)"
               R"("Service-Worker-Navigation-Preload":"true"}}})",
               d.istek_goruldu
                   ? istek("preload-3", url, "Other", "W",
                           d.on_yukleme ? R"({"Service-Worker-Navigation-Preload":"true"})"
                                        : R"({"Accept":"*/*"})")
                   : std::string("{}"),
               _ek_bilgi("nav", "\"" + ham + "\""),
               adresli(yanit("preload-3", 200, "W", nullptr, "192.0.2.9")),
               oturumda(_bitti("preload-3"), "W"),
               yanit("nav", 200, "", d.sayfa_kaynagi),
               _bitti("nav")});
    // The browser gives no body of the preload (one whose request was unseen is no exchange
    // before the joins, and the recorder asks for no body of it).
    if (d.istek_goruldu) k.govde_ekle("preload-3#0", std::nullopt);
    EXPECT_EQ(k.bilinmeyen_yanitlar.size(), d.istek_goruldu ? 0u : 1u);
    k.govde_ekle("nav#0", _govde(d.sayfa_govdesi));
    k.yarim_kalanlari_isaretle();
    const auto birlesimler = k.isci_birlestir();
    const Degis& s = k.degisler.at("nav#0");
    const Degis& w = k.degisler.at("preload-3#0");
    EXPECT_EQ(s.govde, d.sayfa_govdesi);
    EXPECT_EQ(k.govde_bayt, d.sayfa_govdesi.size());
    if (!d.birlesir) {
      EXPECT_TRUE(birlesimler.empty());
      EXPECT_EQ(k.tamamlananlar().size(), 2u);
      EXPECT_EQ(s.kaynak, "service_worker");
      EXPECT_EQ(s.ip, "");
      EXPECT_EQ(w.govde_eksik, "tarayici");
      EXPECT_EQ(w.ip, "192.0.2.9");
      EXPECT_EQ(w.isci, "SW");
      EXPECT_TRUE(k.bilinmeyen_yanitlar.empty());
      // It went out as the page's document reports it sent, seen or not.
      if (d.on_yukleme)
        EXPECT_TRUE(w.istek_kaynagi == "gonderilen" && w.istek_basliklari == s.istek_basliklari);
      else
        EXPECT_EQ(w.istek_kaynagi, "");
      continue;
    }
    ASSERT_EQ(birlesimler.size(), 1u);
    EXPECT_EQ(birlesimler[0].sayfa, "nav#0");
    EXPECT_EQ(birlesimler[0].isci, "preload-3#0");
    ASSERT_EQ(k.tamamlananlar(), std::vector<const Degis*>{&s});
    EXPECT_EQ(s.kaynak, "service_worker_ag");
    EXPECT_EQ(s.ip, "192.0.2.9");
    EXPECT_EQ(s.govde_eksik, "");
    EXPECT_EQ(s.ham_durum_satiri, "HTTP/1.1 200 OK");
    // The request as the server got it: the headers as sent on the page's own request.
    EXPECT_EQ(s.istek_kaynagi, "gonderilen");
    EXPECT_EQ(s.istek_basliklari,
              (BaslikListesi{{"Host", "a.example"}, {"Accept", "text/html"},
                             {"Sec-Fetch-Mode", "navigate"},
                             {"Service-Worker-Navigation-Preload", "true"}}));
    EXPECT_TRUE(w.birlesti);
    EXPECT_EQ(w.govde_eksik, "");
  }
}

// The charset the browser reports for a document goes to the page's latest answered document
// of that address, whatever its fragment; a worker's fetch of the address gets none. Every
// exchange but a document has it as its page's, which decodes a text that names no charset.
TEST(ArsivKaydi, TheDocumentsCharsetGoesToItsLatestDocument) {
  using namespace isci;
  ArsivKaydi k;
  _besle(k, {bagla("W", "SW"), istek("1", "http://a.example/#a", "Document", ""),
             yanit("1", 200, "", nullptr), istek("2", "http://a.example/", "Document", ""),
             yanit("2", 200, "", nullptr), istek("3", "http://a.example/", "Fetch", "W"),
             yanit("3", 200, "W", nullptr), istek("4", "http://a.example/", "Image", ""),
             yanit("4", 200, "", nullptr)});
  k.belge_kumesi("http://a.example/#b", "UTF-16LE");
  k.belge_kumesi("http://b.example/", "x");
  EXPECT_EQ(k.degisler.at("1#0").cozulen_kume, "");
  EXPECT_EQ(k.degisler.at("2#0").cozulen_kume, "UTF-16LE");
  EXPECT_EQ(k.degisler.at("3#0").cozulen_kume, "");
  EXPECT_EQ(k.degisler.at("4#0").cozulen_kume, "");
  for (const char* a : {"1#0", "2#0"}) EXPECT_EQ(k.degisler.at(a).sayfa_kumesi, "") << a;
  for (const char* a : {"3#0", "4#0"}) EXPECT_EQ(k.degisler.at(a).sayfa_kumesi, "UTF-16LE") << a;
}

// An event stream is streamed from its response on: what the browser had buffered, then the
// data of each piece that arrives. Still open when the capture ends, those bytes are its body,
// cut for time; ended, they are its whole body, whatever the browser's body reply says; beyond
// the body total, it is cut for the limit. Other resources are never streamed.
TEST(ArsivKaydi, AnEventStreamKeepsWhatItSentUntilTheCaptureEnded) {
  auto parca = [](const std::string& veri) {
    return R"({"method":"Network.dataReceived","params":{"requestId":"1","dataLength":)" +
           std::to_string(veri.size()) + R"(,"data":")" + base64::kodla(veri) + R"("}})";
  };
  const std::string istek =
      R"({"method":"Network.requestWillBeSent","params":{"requestId":"1","type":"EventSource",)"
      R"("request":{"url":"http://a.example/akis","method":"GET"}}})";
  struct Durum {
    const char* ad;
    bool bitti;
    std::uint64_t sinir;
    std::optional<std::string> govde;
    const char* eksik;
  };
  for (const Durum& d : {Durum{"still open", false, GOVDE_SINIRI, "data: a\n\ndata: b\n\n", "yarim"},
                         Durum{"ended", true, GOVDE_SINIRI, "data: a\n\ndata: b\n\n", ""},
                         Durum{"beyond the total", false, 12, std::nullopt, "sinir"}}) {
    SCOPED_TRACE(d.ad);
    ArsivKaydi k(d.sinir);
    _besle(k, {istek, _yanit("1", 200)});
    ASSERT_EQ(k.bekleyen_akis, std::deque<std::string>{"1#0"});
    k.bekleyen_akis.clear();
    Deger cevap = Deger::object();
    cevap["bufferedData"] = base64::kodla("data: a\n\n");
    k.akis_ekle("1#0", cevap);
    _besle(k, {parca("data: b\n\n")});
    if (d.bitti) {
      _besle(k, {_bitti("1")});
      k.govde_ekle("1#0", _govde(""));
    }
    k.yarim_kalanlari_isaretle();
    const Degis& x = k.degisler.at("1#0");
    EXPECT_EQ(x.govde_eksik, d.eksik);
    if (d.govde) {
      EXPECT_EQ(x.govde, d.govde);
      EXPECT_FALSE(x.govde_metin);
      EXPECT_EQ(k.govde_bayt, d.govde->size());
    }
    EXPECT_EQ(k.sinir_asildi, std::string(d.eksik) == "sinir");
  }
  // A document is not streamed; a stream whose start the browser refused is an ordinary
  // unfinished body.
  ArsivKaydi k;
  _besle(k, {_istek("2", "http://a.example/"), _yanit("2", 200), istek, _yanit("1", 200)});
  EXPECT_EQ(k.bekleyen_akis, std::deque<std::string>{"1#0"});
  k.akis_ekle("1#0", std::nullopt);
  _besle(k, {parca("data: a\n\n")});
  k.yarim_kalanlari_isaretle();
  EXPECT_EQ(k.degisler.at("1#0").govde, std::nullopt);
  EXPECT_EQ(k.degisler.at("1#0").govde_eksik, "yarim");
}

// A document's bytes are kept as they come, beside the browser's copy: only where its server
// broke it off and the browser hands over nothing of it are they its body, cut. A whole
// document, one the browser gives a body of, one that failed for another cause, and kept bytes
// beyond the body total leave the browser's way as it was. Only documents are kept.
TEST(ArsivKaydi, ADocumentBrokenOffKeepsTheBytesThatCame) {
  auto parca = [](const std::string& veri) {
    return R"({"method":"Network.dataReceived","params":{"requestId":"1","dataLength":)" +
           std::to_string(veri.size()) + R"(,"data":")" + base64::kodla(veri) + R"("}})";
  };
  auto hata = [](const std::string& metin) {
    return R"({"method":"Network.loadingFailed","params":{"requestId":"1","errorText":")" +
           metin + R"("}})";
  };
  struct Durum {
    const char* ad;
    std::string son;                  // the event that ends the load
    std::optional<Deger> tarayicinin;  // the browser's body reply
    std::uint64_t sinir;
    std::optional<std::string> govde;
    const char* eksik;
  };
  const std::vector<Durum> durumlar = {
      {"reset, nothing from the browser", hata("net::ERR_CONNECTION_RESET"), std::nullopt,
       GOVDE_SINIRI, "<p>gelen", "kopma"},
      {"reset, an empty reply", hata("net::ERR_CONNECTION_RESET"), _govde(""), GOVDE_SINIRI,
       "<p>gelen", "kopma"},
      {"reset, the browser's part", hata("net::ERR_CONNECTION_RESET"), _govde("<p>ge"),
       GOVDE_SINIRI, "<p>ge", "kopma"},
      {"whole", _bitti("1"), _govde("<p>gelen"), GOVDE_SINIRI, "<p>gelen", ""},
      {"aborted", hata("net::ERR_ABORTED"), std::nullopt, GOVDE_SINIRI, std::nullopt, "yarim"},
      {"beyond the total", hata("net::ERR_CONNECTION_RESET"), std::nullopt, 6, std::nullopt,
       "kopma"},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    ArsivKaydi k(d.sinir);
    _besle(k, {_istek("1", "http://a.example/", R"(,"type":"Document")"), _yanit("1", 200)});
    ASSERT_EQ(k.bekleyen_yedek, std::deque<std::string>{"1#0"});
    k.bekleyen_yedek.clear();
    Deger cevap = Deger::object();
    cevap["bufferedData"] = base64::kodla("<p>");
    k.yedek_ekle("1#0", cevap);
    _besle(k, {parca("gelen"), d.son});
    if (!k.bekleyen.empty()) {
      EXPECT_EQ(k.bekleyen, std::deque<std::string>{"1#0"});
      k.govde_ekle("1#0", d.tarayicinin);
    }
    k.yarim_kalanlari_isaretle();
    const Degis& x = k.degisler.at("1#0");
    EXPECT_EQ(x.govde, d.govde);
    EXPECT_EQ(x.govde_eksik, d.eksik);
    EXPECT_EQ(k.govde_bayt, d.govde ? d.govde->size() : 0);
    EXPECT_EQ(x.yedek, std::nullopt);
  }
  // A script, or a document's response without a body, keeps nothing.
  ArsivKaydi k;
  _besle(k, {_istek("2", "http://a.example/b.js", R"(,"type":"Script")"), _yanit("2", 200),
             _istek("3", "http://a.example/", R"(,"type":"Document")"), _yanit("3", 204)});
  EXPECT_TRUE(k.bekleyen_yedek.empty());
}

// A body taken at the response stage of the request itself takes the place of what the browser
// gave (the page its viewer made), in the body total as well; whole even though the load never
// finished; refused past the total; and without one the browser's page goes and the hop keeps
// no body. A request without an answered hop gets nothing.
TEST(ArsivKaydi, ABodyTakenAtTheResponseStageReplacesWhatTheBrowserGave) {
  ArsivKaydi k(20);
  _besle(k, {_istek("b", "http://127.0.0.1/belge.pdf"), _yanit("b", 200), _bitti("b"),
             _istek("v", "http://127.0.0.1/video.webm"), _yanit("v", 200),
             _istek("c", "http://127.0.0.1/c.pdf"), _yanit("c", 200), _bitti("c"),
             _istek("u", "http://127.0.0.1/uzun.pdf"), _yanit("u", 200), _bitti("u"),
             _istek("y", "http://127.0.0.1/yok.pdf")});
  k.bekleyen.clear();
  k.govde_ekle("b#0", _govde("sarmalayici"));
  k.govde_ekle("c#0", _govde("sarma"));
  EXPECT_EQ(k.govde_bayt, 16u);

  const Degis* b = k.yanit_govdesi_ver("b", std::string("%PDF-1", 6));
  ASSERT_EQ(b, &k.degisler.at("b#0"));
  EXPECT_EQ(b->govde, "%PDF-1");
  EXPECT_TRUE(b->govde_yanittan);
  EXPECT_EQ(k.govde_bayt, 11u);
  EXPECT_NE(k.yanit_govdesi_ver("v", std::string("webm")), nullptr);
  EXPECT_EQ(k.govde_bayt, 15u);
  // Past the total: refused, and the browser's page does not stay in its place.
  const Degis* u = k.yanit_govdesi_ver("u", std::string(6, 'x'));
  EXPECT_EQ(u->govde_eksik, "sinir");
  EXPECT_FALSE(u->govde);
  EXPECT_TRUE(k.sinir_asildi);
  const Degis* c = k.yanit_govdesi_ver("c", std::nullopt);
  EXPECT_EQ(c->govde_eksik, "tarayici");
  EXPECT_FALSE(c->govde);
  EXPECT_EQ(k.govde_bayt, 10u);
  EXPECT_EQ(k.yanit_govdesi_ver("y", std::string("z")), nullptr);
  EXPECT_EQ(k.yanit_govdesi_ver("n", std::string("z")), nullptr);
  EXPECT_EQ(k.son_yanit("y"), nullptr);

  // The video's load never finished: its body is whole all the same.
  k.yarim_kalanlari_isaretle();
  EXPECT_EQ(k.degisler.at("v#0").govde_eksik, "");
  EXPECT_EQ(k.degisler.at("v#0").govde, "webm");
}

// A body taken at the response stage is the server's whole one only where it is as long as
// its head announced and its load did not break off: else it is kept as far as it came, marked
// for what cut it.
TEST(ArsivKaydi, ABodyTakenAtTheResponseStageIsCheckedAgainstItsLength) {
  const auto pdf = [](const std::string& kimlik) {
    return R"({"method":"Network.responseReceived","params":{"requestId":")" + kimlik +
           R"(","type":"Document","response":{"status":200,"headers":)"
           R"({"Content-Type":"application/pdf","Content-Length":"602"}}}})";
  };
  ArsivKaydi k;
  _besle(k, {_istek("a", "http://127.0.0.1/a.pdf"), pdf("a"),
             _istek("b", "http://127.0.0.1/b.pdf"), pdf("b"),
             R"({"method":"Network.loadingFailed","params":{"requestId":"b",)"
             R"("errorText":"net::ERR_CONNECTION_RESET"}})",
             _istek("c", "http://127.0.0.1/c.pdf"), pdf("c"), _bitti("c")});
  k.bekleyen.clear();
  EXPECT_EQ(k.yanit_govdesi_ver("a", std::string(300, 'a'))->govde_eksik, "kesik");
  EXPECT_EQ(k.yanit_govdesi_ver("b", std::string(300, 'b'))->govde_eksik, "kopma");
  const Degis* c = k.yanit_govdesi_ver("c", std::string(602, 'c'));
  EXPECT_EQ(c->govde_eksik, "");
  EXPECT_EQ(c->govde->size(), 602u);
  k.yarim_kalanlari_isaretle();
  EXPECT_EQ(k.degisler.at("a#0").govde, std::string(300, 'a'));
  EXPECT_EQ(k.degisler.at("a#0").govde_eksik, "kesik");
  EXPECT_EQ(k.degisler.at("b#0").govde_eksik, "kopma");
}

// The service workers' sessions: each attach of a service worker notes its session, waiting for
// the debugger or not, a detach leaves it known but gone; other targets, sessions without a
// name and sessions past the bound are no worker's.
TEST(IsciOturumlari, EachWorkersSessionsAttachedAndGoneWithinTheBound) {
  const auto bagla = [](const std::string& oturum, const std::string& tur, const char* ek = "") {
    return _m(R"({"method":"Target.attachedToTarget","params":{"sessionId":")" + oturum +
              R"(","targetInfo":{"targetId":"T-)" + oturum + R"(","type":")" + tur + R"("})" + ek +
              "}}");
  };
  IsciOturumlari o;
  o.olay(bagla("A", "service_worker", R"(,"waitingForDebugger":true)"));
  o.olay(bagla("B", "service_worker", R"(,"waitingForDebugger":false)"));
  o.olay(bagla("F", "iframe"));
  o.olay(bagla("", "service_worker"));
  o.olay(_m(R"({"method":"Target.detachedFromTarget","params":{"sessionId":"A"}})"));
  ASSERT_TRUE(o.isci("A"));
  EXPECT_EQ(*o.isci("A"), "T-A");
  EXPECT_FALSE(o.bagli("A"));
  EXPECT_TRUE(o.bekledi("A"));
  ASSERT_TRUE(o.bagli("B"));
  EXPECT_EQ(*o.bagli("B"), "T-B");
  EXPECT_FALSE(o.bekledi("B"));
  for (const char* yok : {"F", "", "C"}) {
    EXPECT_FALSE(o.isci(yok)) << yok;
    EXPECT_FALSE(o.bagli(yok)) << yok;
    EXPECT_FALSE(o.bekledi(yok)) << yok;
  }
  IsciOturumlari dolu;
  for (std::size_t i = 0; i <= ISCI_OTURUMU_SINIRI; ++i)
    dolu.olay(bagla("S" + std::to_string(i), "service_worker"));
  EXPECT_TRUE(dolu.bagli("S" + std::to_string(ISCI_OTURUMU_SINIRI - 1)));
  EXPECT_FALSE(dolu.isci("S" + std::to_string(ISCI_OTURUMU_SINIRI)));
}

}  // namespace
}  // namespace kestrova::cekirdek::arsiv_kaydi
