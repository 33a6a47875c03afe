#include "kestrova/cekirdek/ag_kaydi.hpp"

#include "kestrova/cekirdek/json.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrova::cekirdek::ag_kaydi {
namespace {

using json::Deger;
using test::calistir;
using test::PYTHON3;

// Feeds DevTools message texts to a fresh record, read the way the page connection reads them.
AgKaydi _besle(const std::vector<std::string>& mesajlar) {
  AgKaydi k;
  for (const auto& m : mesajlar) k.olay(json::cdp_oku(m));
  return k;
}

std::string _istek(const std::string& kimlik, const std::string& tur, const std::string& ek = "") {
  return R"({"method":"Network.requestWillBeSent","params":{"requestId":")" + kimlik +
         R"(","type":")" + tur + R"(","request":{"url":"https://a.example/","method":"GET",)" +
         R"("headers":{"Cookie":"c=1","X-Request-Only-Name":"v"}})" + ek + "}}";
}

std::string _yanit(const std::string& kimlik, const std::string& tur, int durum,
                   const std::string& ek = "") {
  return R"({"method":"Network.responseReceived","params":{"requestId":")" + kimlik +
         R"(","type":")" + tur + R"(","response":{"url":"https://a.example/)" + kimlik +
         R"(","status":)" + std::to_string(durum) + ek + "}}}";
}

// python3's json module writes the same bytes from the same content: one-space indentation,
// non-ASCII kept, lines joined by CR LF.
std::string _python_girinti_1(const std::string& metin) {
  auto s = calistir({PYTHON3, "-c",
                     "import json,sys\n"
                     "d=json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                     "t=json.dumps(d,indent=1,ensure_ascii=False).replace('\\n','\\r\\n')\n"
                     "sys.stdout.buffer.write(t.encode('utf-8'))\n"},
                    metin);
  EXPECT_EQ(s.cikis_kodu, 0) << s.hata;
  return s.cikti;
}

TEST(AgKaydi, FreshRecordGivesTheEmptyLog) {
  AgKaydi k;
  EXPECT_EQ(json::yaz(k.json_verisi(), json::Duzen::GIRINTI_1),
            "{\r\n \"bicim\": 1,\r\n \"istek_sayisi\": 0,\r\n \"basarisiz\": 0,\r\n"
            " \"yanit_sayisi\": 0,\r\n \"govdesiz\": 0,\r\n \"ana_belge\": null,\r\n \"yanitlar\": [],\r\n"
            " \"yanitsiz\": [],\r\n \"websoketler\": [],\r\n \"olay_akislari\": [],\r\n"
            " \"listelenmeyen_akis\": 0\r\n}");
  EXPECT_FALSE(k.ana_belge());
}

// A small capture: a main document reached through a redirect over TLS, a plain HTTP image,
// a frame document, a failed load of an unannounced request and events of other domains.
TEST(AgKaydi, CaptureScriptGivesTheFileThatPythonWrites) {
  const std::string tls =
      R"(,"protocol":"h2","securityState":"secure","mimeType":"text/html",)"
      R"("remoteIPAddress":"93.184.216.34","remotePort":443,)"
      R"("headers":{"Set-Cookie":"s=2","X-Response-Only-Name":"w"},)"
      R"("requestHeaders":{"Authorization":"Basic eA=="},)"
      R"("securityDetails":{"protocol":"TLS 1.3","keyExchange":"","cipher":"AES_128_GCM",)"
      R"("certificateId":0,"subjectName":"a.example \u00e7\u011f","sanList":["a.example","*.a.example"],)"
      R"("issuer":"Test CA","validFrom":1700000000,"validTo":1731536000.5,)"
      R"("signedCertificateTimestampList":[],"certificateTransparencyCompliance":"compliant"})";
  AgKaydi k = _besle({
      R"({"method":"Page.frameStartedLoading","params":{"frameId":"F"}})",
      _istek("1", "Document"),
      // The redirect: the browser announces the next hop under the same request id.
      _istek("1", "Document",
             R"(,"redirectResponse":{"status":301,"headers":{"Location":"https://a.example/"}})"),
      _yanit("1", "Document", 200, tls),
      _istek("2", "Image"),
      _yanit("2", "Image", 404,
             R"(,"protocol":"http/1.1","securityState":"insecure","remoteIPAddress":"10.0.0.1",)"
             R"("remotePort":80,"mimeType":"image/png")"),
      _istek("3", "Document"),
      _yanit("3", "Document", 200),
      R"({"method":"Network.loadingFailed","params":{"requestId":"never-announced","errorText":"x"}})",
      // A lone surrogate escape in a message reads as U+FFFD instead of failing the capture.
      R"({"method":"Network.responseReceived","params":{"requestId":"4","type":"Script",)"
      R"("response":{"url":"https://a.example/\ud800.js","status":200}}})",
      R"({"method":"Network.loadingFinished","params":{"requestId":"1"}})",
      R"({"params":{"requestId":"1"}})",
  });

  std::string metin = json::yaz(k.json_verisi(), json::Duzen::GIRINTI_1);
  EXPECT_EQ(metin, _python_girinti_1(metin));

  Deger d = json::oku(metin);
  EXPECT_EQ(d["istek_sayisi"], 4);
  EXPECT_EQ(d["basarisiz"], 1);
  // The redirect hop is a response of its own, first, with where it leads.
  EXPECT_EQ(d["yanit_sayisi"], 5);
  ASSERT_EQ(d["yanitlar"].size(), 5u);
  EXPECT_EQ(d["yanitlar"][0]["durum"], 301);
  EXPECT_EQ(d["yanitlar"][0]["konum"], "https://a.example/");
  EXPECT_EQ(d["yanitlar"][0]["tur"], "Document");
  d["yanitlar"].erase(0);
  EXPECT_EQ(d["ana_belge"], d["yanitlar"][0]);
  EXPECT_TRUE(d["ana_belge"]["konum"].is_null());
  EXPECT_TRUE(d["ana_belge"]["govde_eksik"].is_null());
  EXPECT_TRUE(d["ana_belge"]["kaynak"].is_null());
  EXPECT_EQ(d["ana_belge"]["url"], "https://a.example/1");
  EXPECT_EQ(d["ana_belge"]["port"], 443);
  EXPECT_EQ(d["yanitlar"][3]["url"], "https://a.example/\xEF\xBF\xBD.js");

  Deger tls_beklenen = json::oku(
      R"({"protokol":"TLS 1.3","sifre":"AES_128_GCM","konu":"a.example çğ","yayinci":"Test CA",)"
      R"("gecerli_baslangic":1700000000,"gecerli_bitis":1731536000.5,)"
      R"("san":["a.example","*.a.example"],"sertifika_seffaflik":"compliant"})");
  EXPECT_EQ(json::yaz(d["ana_belge"]["tls"], json::Duzen::KANONIK),
            json::yaz(tls_beklenen, json::Duzen::KANONIK));
  // Members in the file's order.
  std::vector<std::string> anahtarlar;
  for (auto it = d["ana_belge"].begin(); it != d["ana_belge"].end(); ++it)
    anahtarlar.push_back(it.key());
  EXPECT_EQ(anahtarlar, (std::vector<std::string>{"istek", "tur", "url", "durum", "mime", "ip",
                                                  "port", "protokol", "guvenlik", "tls", "konum",
                                                  "kaynak", "govde_eksik"}));
  std::vector<std::string> tls_anahtarlari;
  for (auto it = d["ana_belge"]["tls"].begin(); it != d["ana_belge"]["tls"].end(); ++it)
    tls_anahtarlari.push_back(it.key());
  EXPECT_EQ(tls_anahtarlari,
            (std::vector<std::string>{"protokol", "sifre", "konu", "yayinci", "gecerli_baslangic",
                                      "gecerli_bitis", "san", "sertifika_seffaflik"}));

  // The plain HTTP response has no TLS details; missing members are null.
  EXPECT_TRUE(d["yanitlar"][1]["tls"].is_null());
  EXPECT_EQ(d["yanitlar"][1]["durum"], 404);
  EXPECT_TRUE(d["yanitlar"][2]["mime"].is_null());

  // No header name or value of a request or response reaches the file.
  for (const char* iz : {"Cookie", "cookie", "X-Request-Only-Name", "X-Response-Only-Name",
                         "Authorization", "Location", "eA==", "s=2", "keyExchange"})
    EXPECT_EQ(metin.find(iz), std::string::npos) << iz;
}

TEST(AgKaydi, MainDocumentIsTheLatestDocumentResponseOfTheFirstDocumentRequest) {
  struct Durum {
    const char* ad;
    std::vector<std::string> mesajlar;
    const char* beklenen_url;  // nullptr: no main document
  };
  const std::vector<Durum> durumlar = {
      {"frame document never replaces it",
       {_istek("1", "Document"), _istek("2", "Document"), _yanit("2", "Document", 200)},
       nullptr},
      {"frame response after the main one",
       {_istek("1", "Document"), _yanit("1", "Document", 200), _istek("2", "Document"),
        _yanit("2", "Document", 200)},
       "https://a.example/1"},
      {"two document responses: the later counts",
       {_istek("1", "Document"), _yanit("1", "Document", 200, R"(,"mimeType":"first")"),
        _yanit("1", "Document", 200, R"(,"mimeType":"second")")},
       "https://a.example/1"},
      {"a response of another type is no main document",
       {_istek("1", "Document"), _yanit("1", "Other", 200)},
       nullptr},
      {"a document request without an id leaves the next one free",
       {R"({"method":"Network.requestWillBeSent","params":{"type":"Document"}})",
        _istek("7", "Document"), _yanit("7", "Document", 200)},
       "https://a.example/7"},
      {"requests of other types do not count",
       {_istek("1", "Script"), _istek("2", "Document"), _yanit("1", "Document", 200),
        _yanit("2", "Document", 200)},
       "https://a.example/2"},
  };
  for (const auto& d : durumlar) {
    AgKaydi k = _besle(d.mesajlar);
    auto ana = k.ana_belge();
    if (!d.beklenen_url) {
      EXPECT_FALSE(ana) << d.ad;
      EXPECT_TRUE(k.json_verisi()["ana_belge"].is_null()) << d.ad;
      continue;
    }
    ASSERT_TRUE(ana) << d.ad;
    EXPECT_EQ((*ana)["url"], d.beklenen_url) << d.ad;
    EXPECT_EQ(k.json_verisi()["ana_belge"], *ana) << d.ad;
  }
  AgKaydi iki = _besle(durumlar[2].mesajlar);
  EXPECT_EQ((*iki.ana_belge())["mime"], "second");
}

// The address space of the main document's connection is its request's latest reported one,
// whatever a frame's or a sub-resource's says: through a proxy the browser says "Unknown".
TEST(AgKaydi, TheMainDocumentsAddressSpaceIsItsOwnRequests) {
  const auto alan = [](const char* kimlik, const char* deger) {
    return std::string(R"({"method":"Network.responseReceivedExtraInfo","params":{"requestId":")") +
           kimlik + R"(","resourceIPAddressSpace":")" + deger + R"(","headers":{}}})";
  };
  struct Durum {
    const char* ad;
    std::vector<std::string> mesajlar;
    const char* beklenen;
  };
  const std::vector<Durum> durumlar = {
      {"none reported", {_istek("1", "Document"), _yanit("1", "Document", 200)}, ""},
      {"straight to the server",
       {_istek("1", "Document"), alan("1", "Loopback"), _yanit("1", "Document", 200)},
       "Loopback"},
      {"through a proxy after a direct redirect hop",
       {_istek("1", "Document"), alan("1", "Public"), alan("1", "Unknown"),
        _yanit("1", "Document", 200)},
       "Unknown"},
      {"a frame and an image say nothing of it",
       {_istek("1", "Document"), alan("1", "Unknown"), _istek("2", "Document"),
        alan("2", "Loopback"), _istek("3", "Image"), alan("3", "Local")},
       "Unknown"},
      {"before the document's request nothing is known", {alan("1", "Public")}, ""},
  };
  for (const auto& d : durumlar) EXPECT_EQ(_besle(d.mesajlar).ana_belge_alani, d.beklenen) << d.ad;
}

TEST(AgKaydi, TlsDetails) {
  struct Durum {
    const char* ayrinti;  // the "securityDetails" member, or "" for none
    const char* beklenen;
  };
  const std::vector<Durum> durumlar = {
      {"", "null"},
      {R"(,"securityDetails":null)", "null"},
      {R"(,"securityDetails":{})", "null"},
      {R"(,"securityDetails":{"protocol":"TLS 1.2"})",
       R"({"protokol":"TLS 1.2","sifre":null,"konu":null,"yayinci":null,"gecerli_baslangic":null,)"
       R"("gecerli_bitis":null,"san":[],"sertifika_seffaflik":null})"},
      {R"(,"securityDetails":{"cipher":"C","sanList":null})",
       R"({"protokol":null,"sifre":"C","konu":null,"yayinci":null,"gecerli_baslangic":null,)"
       R"("gecerli_bitis":null,"san":[],"sertifika_seffaflik":null})"},
      {R"(,"securityDetails":{"sanList":[],"validFrom":0.25})",
       R"({"protokol":null,"sifre":null,"konu":null,"yayinci":null,"gecerli_baslangic":0.25,)"
       R"("gecerli_bitis":null,"san":[],"sertifika_seffaflik":null})"},
  };
  for (const auto& d : durumlar) {
    AgKaydi k = _besle({_yanit("1", "Document", 200, d.ayrinti)});
    ASSERT_EQ(k.yanitlar.size(), 1u);
    EXPECT_EQ(json::yaz(k.yanitlar[0]["tls"], json::Duzen::KANONIK),
              json::yaz(json::oku(d.beklenen), json::Duzen::KANONIK))
        << d.ayrinti;
  }
}

// The browser reports a cancelled load after a response that has no body by its status or
// method (a navigation to a 204 shows nothing): that exchange did not fail. Any other failure
// counts, also one of a later hop of the same request id.
TEST(AgKaydi, ALoadEndedAfterAResponseWithoutABodyIsNoFailure) {
  auto istek = [](const char* kimlik, const char* yontem, const std::string& ek = "") {
    return R"({"method":"Network.requestWillBeSent","params":{"requestId":")" +
           std::string(kimlik) + R"(","type":"Document","request":{"url":"http://a/","method":")" +
           yontem + R"("})" + ek + "}}";
  };
  auto yanit = [](const char* kimlik, int durum) {
    return R"({"method":"Network.responseReceived","params":{"requestId":")" +
           std::string(kimlik) + R"(","type":"Document","response":{"status":)" +
           std::to_string(durum) + "}}}";
  };
  auto hata = [](const char* kimlik) {
    return R"({"method":"Network.loadingFailed","params":{"requestId":")" + std::string(kimlik) +
           R"(","errorText":"net::ERR_ABORTED","canceled":true}})";
  };
  struct Durum {
    std::vector<std::string> mesajlar;
    std::int64_t basarisiz;
  };
  const std::vector<Durum> durumlar = {
      {{istek("1", "GET"), yanit("1", 204), hata("1")}, 0},
      {{istek("1", "GET"), yanit("1", 304), hata("1")}, 0},
      {{istek("1", "HEAD"), yanit("1", 200), hata("1")}, 0},
      {{istek("1", "GET"), yanit("1", 200), hata("1")}, 1},
      {{istek("1", "GET"), hata("1")}, 1},
      // A 204 of one request leaves another request's failure counted.
      {{istek("1", "GET"), yanit("1", 204), istek("2", "GET"), hata("2"), hata("1")}, 1},
      // A later hop of the same request id is an exchange of its own: its failure counts.
      {{istek("1", "GET"), yanit("1", 204),
        istek("1", "GET", R"(,"redirectResponse":{"status":302})"), hata("1")},
       1},
  };
  for (std::size_t i = 0; i < durumlar.size(); ++i) {
    AgKaydi k = _besle(durumlar[i].mesajlar);
    EXPECT_EQ(k.basarisiz, durumlar[i].basarisiz) << i;
    EXPECT_EQ(json::yaz(k.json_verisi()["basarisiz"], json::Duzen::KANONIK),
              std::to_string(durumlar[i].basarisiz))
        << i;
  }
}

// Every request counted is accounted for: by a response entry (a redirect hop's too), by a
// failure, or in "yanitsiz" when the capture ended while it was still open.
TEST(AgKaydi, RequestsWithoutAnswerAreListed) {
  auto istek = [](const char* kimlik, const char* tur, const char* url, const std::string& ek = "") {
    return R"({"method":"Network.requestWillBeSent","params":{"requestId":")" +
           std::string(kimlik) + R"(","type":")" + tur + R"(","request":{"url":")" + url +
           R"("})" + ek + "}}";
  };
  AgKaydi k = _besle({
      istek("1", "Document", "http://a/"),
      R"({"method":"Network.responseReceived","params":{"requestId":"1","response":{"status":200}}})",
      istek("2", "Other", "http://a/favicon.ico"),
      istek("3", "Image", "http://a/hata.png"),
      R"({"method":"Network.loadingFailed","params":{"requestId":"3"}})",
      istek("4", "Script", "http://a/eski.js"),
      istek("4", "Script", "http://a/yeni.js", R"(,"redirectResponse":{"status":302})"),
      istek("5", "Fetch", "http://a/yonlendi"),
      istek("5", "Fetch", "http://a/son", R"(,"redirectResponse":{"status":301})"),
      R"({"method":"Network.responseReceived","params":{"requestId":"5","response":{"status":200}}})",
  });
  EXPECT_EQ(k.istek_sayisi, 7);
  EXPECT_EQ(json::yaz(k.json_verisi()["yanitsiz"], json::Duzen::KANONIK),
            R"([{"istek":"2","tur":"Other","url":"http://a/favicon.ico"},)"
            R"({"istek":"4","tur":"Script","url":"http://a/yeni.js"}])");
}

TEST(AgKaydi, CountsAndIgnoredMessages) {
  AgKaydi k = _besle({
      R"({"method":"Network.loadingFailed","params":{"requestId":"x","type":"Image"}})",
      R"({"method":"Network.loadingFailed"})",
      R"({"method":"Network.requestWillBeSent"})",
      R"({"method":"Network.responseReceived"})",
      R"({"method":"Network.dataReceived","params":{"requestId":"x"}})",
      R"({"method":"Page.loadEventFired","params":{"timestamp":1}})",
      R"({"id":5,"result":{}})",
  });
  EXPECT_EQ(k.basarisiz, 2);
  EXPECT_EQ(k.istek_sayisi, 1);
  ASSERT_EQ(k.yanitlar.size(), 1u);
  // A response without "response" or "requestId": every member null.
  for (auto it = k.yanitlar[0].begin(); it != k.yanitlar[0].end(); ++it)
    EXPECT_TRUE(it.value().is_null()) << it.key();
  EXPECT_TRUE(k.ana_belge_kimligi.is_null());
}

}  // namespace
}  // namespace kestrova::cekirdek::ag_kaydi

namespace kestrova::cekirdek::ag_kaydi {
namespace {

// A response that no server sent for its request is marked with where the browser took it
// from; one the network brought, and a flag that is no boolean true, are not.
TEST(AgKaydi, AResponseFromAServiceWorkerOrTheCacheIsMarked) {
  struct Durum {
    const char* bayraklar;  // members of "response"
    json::Deger kaynak;
  };
  for (const Durum& d : {Durum{R"("fromServiceWorker":true)", "service_worker"},
                         Durum{R"("fromServiceWorker":true,"fromDiskCache":true)", "service_worker"},
                         Durum{R"("fromDiskCache":true)", "onbellek"},
                         Durum{R"("fromPrefetchCache":true)", "onbellek"},
                         Durum{R"("fromServiceWorker":false,"fromDiskCache":false)", nullptr},
                         Durum{R"("fromServiceWorker":"true")", nullptr},
                         Durum{R"("status":200)", nullptr}}) {
    SCOPED_TRACE(d.bayraklar);
    AgKaydi k;
    k.olay(json::oku(std::string(R"({"method":"Network.responseReceived","params":{)"
                                 R"("requestId":"1","type":"Fetch","response":{"url":"https://a/",)") +
                     d.bayraklar + "}}}"));
    ASSERT_EQ(k.yanitlar.size(), 1u);
    EXPECT_EQ(k.yanitlar[0]["kaynak"], d.kaynak);
  }
}

}  // namespace
}  // namespace kestrova::cekirdek::ag_kaydi

namespace kestrova::cekirdek::ag_kaydi {
namespace {

// A WebSocket and an event stream the page opened are listed with their handshake's answer and
// every message in order, each as the browser showed it; no header of the handshake reaches
// the file. The file is what python3 writes from the same content.
// A redirect the browser made itself (an HSTS upgrade) is listed as the browser's; a
// server's redirect stays the network's.
TEST(AgKaydi, TheBrowsersOwnRedirectIsMarkedAsTheBrowsers) {
  AgKaydi k = _besle(
      {_istek("1", "Document"),
       _istek("1", "Document",
              R"(,"redirectResponse":{"url":"http://a.example/","status":307,)"
              R"("statusText":"Internal Redirect","headers":{"Location":"https://a.example/",)"
              R"("Non-Authoritative-Reason":"HSTS"}})"),
       _istek("1", "Document",
              R"(,"redirectResponse":{"url":"https://a.example/","status":302,)"
              R"("remoteIPAddress":"192.0.2.1","headers":{"Location":"/b"}})"),
       _yanit("1", "Document", 200)});
  ASSERT_EQ(k.yanitlar.size(), 3u);
  EXPECT_EQ(k.yanitlar[0]["kaynak"], "tarayici");
  EXPECT_EQ(k.yanitlar[0]["durum"], 307);
  EXPECT_TRUE(k.yanitlar[1]["kaynak"].is_null());
  EXPECT_TRUE(k.yanitlar[2]["kaynak"].is_null());
}

TEST(AgKaydi, WebSocketsAndEventStreamsAreListedWithTheirMessages) {
  AgKaydi k = _besle({
      R"({"method":"Network.webSocketCreated","params":{"requestId":"7","url":"wss://a.example/s"}})",
      R"({"method":"Network.webSocketWillSendHandshakeRequest","params":{"requestId":"7",)"
      R"("request":{"headers":{"Cookie":"gizli=1","Sec-WebSocket-Key":"k"}}}})",
      R"({"method":"Network.webSocketHandshakeResponseReceived","params":{"requestId":"7",)"
      R"("response":{"status":101,"statusText":"Switching Protocols","headers":{"Set-Cookie":"s=2"}}}})",
      R"({"method":"Network.webSocketFrameReceived","params":{"requestId":"7",)"
      R"("response":{"opcode":1,"mask":false,"payloadData":"merhaba \u00e7"}}})",
      R"({"method":"Network.webSocketFrameSent","params":{"requestId":"7",)"
      R"("response":{"opcode":2,"mask":true,"payloadData":"AAE="}}})",
      R"({"method":"Network.webSocketFrameError","params":{"requestId":"7","errorMessage":"bozuk"}})",
      R"({"method":"Network.webSocketClosed","params":{"requestId":"7"}})",
      R"({"method":"Network.requestWillBeSent","params":{"requestId":"8","type":"EventSource",)"
      R"("request":{"url":"https://a.example/akis","method":"GET"}}})",
      R"({"method":"Network.eventSourceMessageReceived","params":{"requestId":"8",)"
      R"("eventName":"message","eventId":"1","data":"bir"}})",
      R"({"method":"Network.eventSourceMessageReceived","params":{"requestId":"8",)"
      R"("eventName":"guncel","eventId":"","data":"iki\nsatir"}})",
      // An event stream that sent nothing yet, and a socket whose creation came before the log.
      R"({"method":"Network.requestWillBeSent","params":{"requestId":"9","type":"EventSource",)"
      R"("request":{"url":"https://a.example/sessiz","method":"GET"}}})",
      R"({"method":"Network.webSocketFrameReceived","params":{"requestId":"6",)"
      R"("response":{"opcode":1,"payloadData":"x"}}})",
  });
  const std::string metin = json::yaz(k.json_verisi(), json::Duzen::GIRINTI_1);
  EXPECT_EQ(metin, _python_girinti_1(metin));
  Deger d = json::oku(metin);
  EXPECT_EQ(json::yaz(d["websoketler"], json::Duzen::KANONIK),
            R"([{"durum":101,"durum_metni":"Switching Protocols","hata":"bozuk","istek":"7",)"
            R"("kapandi":true,"mesaj_sayisi":2,"mesajlar":[)"
            R"({"kesik":false,"tur":1,"veri":"merhaba ç","yon":"gelen"},)"
            R"({"kesik":false,"tur":2,"veri":"AAE=","yon":"giden"}],"url":"wss://a.example/s"},)"
            R"({"durum":null,"durum_metni":null,"hata":null,"istek":"6","kapandi":false,)"
            R"("mesaj_sayisi":1,"mesajlar":[{"kesik":false,"tur":1,"veri":"x","yon":"gelen"}],)"
            R"("url":null}])");
  EXPECT_EQ(json::yaz(d["olay_akislari"], json::Duzen::KANONIK),
            R"([{"istek":"8","mesaj_sayisi":2,"mesajlar":[)"
            R"({"kesik":false,"kimlik":"1","olay":"message","veri":"bir"},)"
            R"({"kesik":false,"kimlik":"","olay":"guncel","veri":"iki\nsatir"}],)"
            R"("url":"https://a.example/akis"},)"
            R"({"istek":"9","mesaj_sayisi":0,"mesajlar":[],"url":"https://a.example/sessiz"}])");
  EXPECT_EQ(d["listelenmeyen_akis"], 0);
  for (const char* iz : {"Cookie", "gizli", "Set-Cookie", "s=2", "Sec-WebSocket-Key"})
    EXPECT_EQ(metin.find(iz), std::string::npos) << iz;
}

// What a page sends over its sockets is outside input: a long message is cut to MESAJ_VERISI
// code points (never inside one) and marked, the messages listed stop at MESAJ_SINIRI in all
// while every socket counts its own, and the sockets and streams beyond AKIS_SINIRI are
// counted, each once, and not listed.
TEST(AgKaydi, WhatSocketsCarryIsBounded) {
  AgKaydi k;
  auto olay = [&k](const std::string& m) { k.olay(json::cdp_oku(m)); };
  auto cerceve = [](std::size_t soket, const std::string& veri) {
    return R"({"method":"Network.webSocketFrameReceived","params":{"requestId":"s)" +
           std::to_string(soket) + R"(","response":{"opcode":1,"payloadData":")" + veri + "\"}}}";
  };
  std::string uzun;
  for (std::size_t i = 0; i < MESAJ_VERISI + 5; ++i) uzun += "\u00e7";
  olay(R"({"method":"Network.webSocketCreated","params":{"requestId":"s0","url":"ws://a/"}})");
  olay(cerceve(0, uzun));
  for (std::size_t i = 1; i < MESAJ_SINIRI + 10; ++i) olay(cerceve(0, "m"));
  for (std::size_t i = 1; i < AKIS_SINIRI + 3; ++i) {
    olay(R"({"method":"Network.webSocketCreated","params":{"requestId":"s)" + std::to_string(i) +
         R"(","url":"ws://a/"}})");
    olay(cerceve(i, "n"));
    olay(cerceve(i, "n"));
  }
  olay(R"({"method":"Network.requestWillBeSent","params":{"requestId":"e","type":"EventSource",)"
       R"("request":{"url":"http://a/akis"}}})");
  olay(R"({"method":"Network.eventSourceMessageReceived","params":{"requestId":"e","data":"d"}})");
  Deger d = k.json_verisi();
  ASSERT_EQ(d["websoketler"].size(), AKIS_SINIRI);
  EXPECT_TRUE(d["olay_akislari"].empty());
  EXPECT_EQ(d["listelenmeyen_akis"], 3 + 1);
  const Deger& ilk = d["websoketler"][0];
  EXPECT_EQ(ilk["mesaj_sayisi"], MESAJ_SINIRI + 10);
  EXPECT_EQ(ilk["mesajlar"].size(), MESAJ_SINIRI);
  EXPECT_EQ(ilk["mesajlar"][0]["veri"].get<std::string>().size(), 2 * MESAJ_VERISI);
  EXPECT_EQ(ilk["mesajlar"][0]["kesik"], true);
  EXPECT_EQ(ilk["mesajlar"][1]["kesik"], false);
  const Deger& son = d["websoketler"][AKIS_SINIRI - 1];
  EXPECT_EQ(son["mesaj_sayisi"], 2);
  EXPECT_TRUE(son["mesajlar"].empty());
}

// A status of 1e300 is copied as the message carries it and decides nothing: the main
// document is still the network's, and its failed load counts.
TEST(AgKaydi, AStatusNoNumberCanHoldIsCopiedAndDecidesNothing) {
  AgKaydi k = _besle({_istek("1", "Document"),
                      R"({"method":"Network.responseReceived","params":{"requestId":"1","type":"Document",)"
                      R"("response":{"url":"https://a.example/","status":1e300,"remoteIPAddress":"192.0.2.1"}}})",
                      R"({"method":"Network.loadingFailed","params":{"requestId":"1"}})"});
  ASSERT_TRUE(k.ana_belge().has_value());
  EXPECT_EQ((*k.ana_belge())["ip"], "192.0.2.1");
  EXPECT_EQ(json::yaz(k.yanitlar[0]["durum"], json::Duzen::KANONIK), "1e+300");
  EXPECT_EQ(k.basarisiz, 1);
}

// The main document's entry where the archive joined it with a service worker's fetch: the
// server's facts of both halves, the fetch's address and the page's TLS details (the fetch's
// where the page's response has none); without the join, or for another entry, as reported.
// The events are named by their arrival numbers, counted over every message with a method.
TEST(AgKaydi, TheMainDocumentJoinedWithAWorkersFetchCarriesBothHalves) {
  auto yanit = [](const std::string& kimlik, const std::string& tur, const std::string& ip,
                  int port, const std::string& ek) {
    return R"({"method":"Network.responseReceived","params":{"requestId":")" + kimlik +
           R"(","type":")" + tur + R"(","response":{"url":"https://a.example/","status":200,)"
           R"("remoteIPAddress":")" + ip + R"(","remotePort":)" + std::to_string(port) +
           R"(,"protocol":")" + (ip.empty() ? "" : "http/1.1") + "\"" + ek + "}}}";
  };
  const std::string tls =
      R"(,"securityState":"secure","securityDetails":{"protocol":"TLS 1.3","subjectName":"a.example"})";
  const std::string sw = R"(,"fromServiceWorker":true)";
  struct Durum {
    const char* ad;
    std::string sayfa, isci;  // the page's copy and the worker's fetch
    std::uint64_t sayfa_olayi, isci_olayi;  // what the archive joined
    Deger ip, port, tls_protokol, kaynak;
  };
  const std::vector<Durum> durumlar = {
      {"joined: the fetch's address, the page's TLS", yanit("1", "Document", "", 0, sw + tls),
       yanit("w", "Fetch", "192.0.2.7", 443, ""), 3, 4, "192.0.2.7", 443, "TLS 1.3",
       "service_worker_ag"},
      {"joined: the fetch's TLS where the page has none", yanit("1", "Document", "", 0, sw),
       yanit("w", "Fetch", "192.0.2.7", 443, tls), 3, 4, "192.0.2.7", 443, "TLS 1.3",
       "service_worker_ag"},
      {"not joined: the worker's", yanit("1", "Document", "", 0, sw + tls),
       yanit("w", "Fetch", "192.0.2.7", 443, ""), 0, 0, "", 0, "TLS 1.3", "service_worker"},
      {"a join of other entries", yanit("1", "Document", "", 0, sw + tls),
       yanit("w", "Fetch", "192.0.2.7", 443, ""), 4, 3, "", 0, "TLS 1.3", "service_worker"},
      {"an event that brought no entry", yanit("1", "Document", "", 0, sw + tls),
       yanit("w", "Fetch", "192.0.2.7", 443, ""), 2, 4, "", 0, "TLS 1.3", "service_worker"},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    // Events 1 to 4: an event of another domain, the page's request, its copy, the fetch.
    AgKaydi k = _besle({R"({"method":"Page.frameNavigated","params":{}})", _istek("1", "Document"),
                        d.sayfa, d.isci});
    k.birlesik(d.sayfa_olayi, d.isci_olayi);
    auto a = k.ana_belge();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ((*a)["ip"], d.ip);
    EXPECT_EQ((*a)["port"], d.port);
    EXPECT_EQ((*a)["tls"]["protokol"], d.tls_protokol);
    EXPECT_EQ((*a)["kaynak"], d.kaynak);
    // The entries themselves stay as the browser reported them.
    EXPECT_EQ(k.yanitlar[0]["kaynak"], "service_worker");
    EXPECT_EQ(k.yanitlar[0]["ip"], "");
    EXPECT_EQ(json::yaz(k.json_verisi()["ana_belge"], json::Duzen::KANONIK),
              json::yaz(*a, json::Duzen::KANONIK));
    EXPECT_EQ(k.giris(3), &k.yanitlar[0]);
    EXPECT_EQ(k.giris(4), &k.yanitlar[1]);
    EXPECT_EQ(k.giris(2), nullptr);
  }
}

// Numbered by whoever feeds it, the log knows each entry by the number of the event that
// brought it, gaps and all; a message fed without a number is numbered one above the last.
TEST(AgKaydi, EntriesAreKnownByTheNumbersTheirEventsWereGiven) {
  AgKaydi k;
  k.olay(json::cdp_oku(_istek("1", "Document")), 5);
  k.olay(json::cdp_oku(_yanit("1", "Document", 200)), 9);
  k.olay(json::cdp_oku(R"({"params":{}})"), 12);  // no method: no event, no number
  k.olay(json::cdp_oku(_yanit("2", "Fetch", 200)));
  ASSERT_EQ(k.yanitlar.size(), 2u);
  EXPECT_EQ(k.giris(9), &k.yanitlar[0]);
  EXPECT_EQ(k.giris(10), &k.yanitlar[1]);
  for (std::uint64_t no : {1, 2, 5, 12}) EXPECT_EQ(k.giris(no), nullptr) << no;
}

}  // namespace
}  // namespace kestrova::cekirdek::ag_kaydi
