#include "kestrova/sistem/tsa.hpp"

#include "yardim/dusman_sunucu.hpp"
#include "yardim/yardim.hpp"
#include "yardim/yerel_tsa.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

namespace kestrova::sistem::tsa {
namespace {

namespace fs = std::filesystem;
using test::GeciciKlasor;
using test::YerelTsa;

// ---------------------------------------------------------------------------------------------
// The list and the display names.

TEST(TsaListesi, AdlarVeAdresler) {
  EXPECT_EQ(ad("digicert"), "DigiCert");
  EXPECT_EQ(ad("globalsign"), "GlobalSign");
  EXPECT_EQ(ad("freetsa"), "FreeTSA");
  EXPECT_EQ(ad("sectigo"), "Sectigo");
  EXPECT_EQ(ad("baska"), "baska");
  EXPECT_EQ(ad(""), "");

  ASSERT_EQ(VARSAYILAN.size(), 2u);
  EXPECT_EQ(VARSAYILAN[0].kod, "digicert");
  EXPECT_EQ(VARSAYILAN[1].kod, "globalsign");
  Adres d = adres_coz(VARSAYILAN[0].adres), g = adres_coz(VARSAYILAN[1].adres);
  EXPECT_EQ(d.sema, "http");
  EXPECT_EQ(d.yol, "/");
  EXPECT_EQ(g.sema, "http");
  EXPECT_EQ(g.yol, "/tsa/r6advanced1");
  ASSERT_EQ(ISTEGE_BAGLI.size(), 2u);
  EXPECT_EQ(ISTEGE_BAGLI[0].kod, "freetsa");
  EXPECT_EQ(ISTEGE_BAGLI[1].kod, "sectigo");
  EXPECT_EQ(adres_coz(ISTEGE_BAGLI[0].adres).sema, "https");
  EXPECT_EQ(adres_coz(ISTEGE_BAGLI[0].adres).yol, "/tsr");
  EXPECT_EQ(adres_coz(ISTEGE_BAGLI[1].adres).sema, "https");
  EXPECT_EQ(adres_coz(ISTEGE_BAGLI[1].adres).yol, "/qualified");
  for (const auto& y : VARSAYILAN) EXPECT_EQ(ad(y.kod).empty(), false);
}

TEST(TsaAdres, Cozumleme) {
  struct Durum {
    const char* metin;
    const char* sema;
    const char* sunucu;
    std::uint16_t port;
    const char* yol;
  };
  for (const auto& d : std::vector<Durum>{
           {"http://tsa.example", "http", "tsa.example", 80, "/"},
           {"HTTPS://tsa.example/a/b?c=d#x", "https", "tsa.example", 443, "/a/b?c=d"},
           {"http://127.0.0.1:8080/tsr", "http", "127.0.0.1", 8080, "/tsr"},
           {"https://[::1]:4443?q", "https", "::1", 4443, "/?q"},
       }) {
    SCOPED_TRACE(d.metin);
    Adres a = adres_coz(d.metin);
    EXPECT_EQ(a.sema, d.sema);
    EXPECT_EQ(a.sunucu, d.sunucu);
    EXPECT_EQ(a.port, d.port);
    EXPECT_EQ(a.yol, d.yol);
  }
  for (const char* kotu : {"ftp://x/", "tsa.example/", "http://", "http://:80/", "http://x:0/",
                           "http://x:65536/", "http://x:8a/", "http://u:p@x/", "http://[::1/",
                           "http://x/a b"}) {
    SCOPED_TRACE(kotu);
    EXPECT_THROW(adres_coz(kotu), GecersizDeger);
  }
}

// ---------------------------------------------------------------------------------------------
// Proxy selection from the environment.

OrtamOkuyucu ortam(std::map<std::string, std::string> m) {
  return [m](const std::string& ad) -> std::optional<std::string> {
    auto it = m.find(ad);
    if (it == m.end()) return std::nullopt;
    return it->second;
  };
}

TEST(TsaVekil, OrtamdanSecim) {
  struct Durum {
    const char* ad;
    std::map<std::string, std::string> ortam;
    const char* sema;
    const char* sunucu;
    std::uint16_t port;
    const char* beklenen;  // "host:port", or "" for no proxy
  };
  const std::map<std::string, std::string> P = {{"http_proxy", "http://vekil:3128"}};
  std::vector<Durum> durumlar = {
      {"nothing set", {}, "http", "tsa.example", 80, ""},
      {"http_proxy", P, "http", "tsa.example", 80, "vekil:3128"},
      {"upper case", {{"HTTP_PROXY", "vekil:8080"}}, "http", "tsa.example", 80, "vekil:8080"},
      {"lower case first", {{"http_proxy", "a:1"}, {"HTTP_PROXY", "b:2"}}, "http", "t.example", 80, "a:1"},
      {"empty lower counts as unset", {{"http_proxy", ""}, {"HTTP_PROXY", "b:2"}}, "http", "t.example", 80, "b:2"},
      {"http_proxy not for https", P, "https", "tsa.example", 443, ""},
      {"https_proxy", {{"https_proxy", "http://s:3129/"}}, "https", "tsa.example", 443, "s:3129"},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "s:3129"}}, "https", "tsa.example", 443, "s:3129"},
      {"all_proxy", {{"all_proxy", "h:1"}}, "https", "tsa.example", 443, "h:1"},
      {"ALL_PROXY for http", {{"ALL_PROXY", "h:1"}}, "http", "tsa.example", 80, "h:1"},
      {"scheme variable before all_proxy", {{"all_proxy", "h:1"}, {"http_proxy", "g:2"}}, "http", "t.example", 80, "g:2"},
      {"default port", {{"http_proxy", "http://vekil"}}, "http", "tsa.example", 80, "vekil:80"},
      {"IPv6 proxy", {{"http_proxy", "http://[fd00::1]:3128"}}, "http", "tsa.example", 80, "fd00::1:3128"},
      {"CGI ignores HTTP_PROXY", {{"HTTP_PROXY", "b:2"}, {"REQUEST_METHOD", "GET"}}, "http", "t.example", 80, ""},
      {"CGI keeps http_proxy", {{"http_proxy", "a:1"}, {"REQUEST_METHOD", "GET"}}, "http", "t.example", 80, "a:1"},
      // loopback never goes through a proxy
      {"127.0.0.1", P, "http", "127.0.0.1", 80, ""},
      {"127.8.9.10", P, "http", "127.8.9.10", 80, ""},
      {"::1", P, "http", "::1", 80, ""},
      {"mapped v4 loopback", P, "http", "::ffff:127.0.0.1", 80, ""},
      {"localhost", P, "http", "LocalHost.", 80, ""},
      {"sub.localhost", P, "http", "tsa.localhost", 80, ""},
      {"not loopback", P, "http", "128.0.0.1", 80, "vekil:3128"},
      {"localhost lookalike", P, "http", "localhost.example", 80, "vekil:3128"},
  };
  auto muaf = [&](const char* ad, const char* liste, const char* sunucu, std::uint16_t port,
                  bool atlanir) {
    auto o = P;
    o["no_proxy"] = liste;
    durumlar.push_back({ad, o, "http", sunucu, port, atlanir ? "" : "vekil:3128"});
  };
  muaf("no_proxy *", "*", "tsa.example", 80, true);
  muaf("no_proxy exact", "tsa.example", "tsa.example", 80, true);
  muaf("no_proxy case and dot", "TSA.Example.", "tsa.example", 80, true);
  muaf("no_proxy parent domain", "example", "tsa.example", 80, true);
  muaf("no_proxy leading dot", ".example", "tsa.example", 80, true);
  muaf("no_proxy leading star", "*.example", "a.b.example", 80, true);
  muaf("no_proxy not a suffix of a label", "ample", "tsa.example", 80, false);
  muaf("no_proxy list with blanks", " a.test , tsa.example ,", "tsa.example", 80, true);
  muaf("no_proxy other host", "a.test,b.test", "tsa.example", 80, false);
  muaf("no_proxy port matches", "tsa.example:8080", "tsa.example", 8080, true);
  muaf("no_proxy port differs", "tsa.example:8080", "tsa.example", 80, false);
  muaf("no_proxy IPv4", "10.1.2.3", "10.1.2.3", 80, true);
  muaf("no_proxy IPv4 block", "10.0.0.0/8", "10.1.2.3", 80, true);
  muaf("no_proxy IPv4 block outside", "10.0.0.0/16", "10.1.2.3", 80, false);
  muaf("no_proxy IPv6 block", "fd00::/8", "fd12::5", 80, true);
  muaf("no_proxy IPv6 bracket port", "[fd00::1]:80", "fd00::1", 80, true);
  muaf("no_proxy name never matches address", "example", "10.1.2.3", 80, false);
  {
    auto o = P;
    o["NO_PROXY"] = "tsa.example";
    durumlar.push_back({"NO_PROXY upper case", o, "http", "tsa.example", 80, ""});
  }
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    auto v = vekil_bul(d.sema, d.sunucu, d.port, ortam(d.ortam));
    std::string bulunan = v ? v->sunucu + ":" + std::to_string(v->port) : "";
    EXPECT_EQ(bulunan, d.beklenen);
  }
}

TEST(TsaVekil, KimlikVeDesteklenmeyenler) {
  auto v = vekil_bul("http", "tsa.example", 80,
                     ortam({{"http_proxy", "http://kul%40x:p%3Aa%25ss@vekil:3128"}}));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->kullanici, "kul@x");
  EXPECT_EQ(v->parola, "p:a%ss");
  EXPECT_EQ(v->sunucu, "vekil");

  for (const char* kotu : {"socks5://vekil:1080", "https://vekil:443"}) {
    SCOPED_TRACE(kotu);
    try {
      vekil_bul("http", "tsa.example", 80, ortam({{"http_proxy", kotu}}));
      ADD_FAILURE() << "no error";
    } catch (const SistemHatasi& e) {
      EXPECT_EQ(e.hata_no(), EPROTONOSUPPORT);
    }
  }
  EXPECT_THROW(vekil_bul("http", "t.example", 80, ortam({{"http_proxy", "http://vekil:99999"}})),
               SistemHatasi);
}

// ---------------------------------------------------------------------------------------------
// The HTTP client against the local server (echoing, without a signer).

// Clears the proxy and trust variables for a test and puts them back afterwards.
class OrtamKoruyucu {
 public:
  OrtamKoruyucu() {
    for (const char* ad : ADLAR_) {
      if (const char* v = std::getenv(ad)) _eski[ad] = v;
      unsetenv(ad);
    }
  }
  ~OrtamKoruyucu() {
    for (const char* ad : ADLAR_) {
      unsetenv(ad);
      auto it = _eski.find(ad);
      if (it != _eski.end()) setenv(ad, it->second.c_str(), 1);
    }
  }

 private:
  static constexpr const char* ADLAR_[] = {"http_proxy", "HTTP_PROXY", "https_proxy",
                                           "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                           "no_proxy", "NO_PROXY", "SSL_CERT_FILE",
                                           "SSL_CERT_DIR", "REQUEST_METHOD"};
  std::map<std::string, std::string> _eski;
};

class HttpIstemci : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    klasor_ = new GeciciKlasor;
    sunucu_ = new YerelTsa({}, klasor_->yol() / "sunucu");
  }
  static void TearDownTestSuite() {
    delete sunucu_;
    delete klasor_;
  }
  OrtamKoruyucu ortam_;
  static inline GeciciKlasor* klasor_ = nullptr;
  static inline YerelTsa* sunucu_ = nullptr;
};

TEST_F(HttpIstemci, GovdeVeBasliklar) {
  std::string govde("\x30\x00\x01\xff istek", 10);
  HttpYaniti y = http_post(sunucu_->adres("/yanki?x=1"), govde, ISTEK_TURU, 5, YANIT_SINIRI);
  EXPECT_EQ(y.durum, 200);
  EXPECT_EQ(y.govde, govde);
  EXPECT_FALSE(y.kesildi);
  auto istek = sunucu_->istekler().back();
  EXPECT_EQ(istek["istek"], "POST /yanki?x=1 HTTP/1.1");
  EXPECT_EQ(YerelTsa::baslik(istek, "Content-Type"), "application/timestamp-query");
  EXPECT_EQ(YerelTsa::baslik(istek, "Content-Length"), "10");
  EXPECT_EQ(YerelTsa::baslik(istek, "Host"), "127.0.0.1:" + std::to_string(sunucu_->port()));
  EXPECT_FALSE(YerelTsa::baslik(istek, "User-Agent"));
  EXPECT_FALSE(YerelTsa::baslik(istek, "Accept"));
}

TEST_F(HttpIstemci, ParcaliGovde) {
  std::string govde(3000, 'x');
  for (std::size_t i = 0; i < govde.size(); ++i) govde[i] = static_cast<char>(i * 7);
  HttpYaniti y = http_post(sunucu_->adres("/parcali"), govde, ISTEK_TURU, 5, YANIT_SINIRI);
  EXPECT_EQ(y.govde, govde);
}

TEST_F(HttpIstemci, SinirdaKesilir) {
  HttpYaniti y = http_post(sunucu_->adres("/buyuk"), "x", ISTEK_TURU, 5, YANIT_SINIRI);
  EXPECT_TRUE(y.kesildi);
  ASSERT_EQ(y.govde.size(), YANIT_SINIRI);
  EXPECT_EQ(y.govde.substr(0, 5), std::string("\x30\x83\x20\x00\x00", 5));
  // A body that fits exactly is not marked as cut.
  HttpYaniti tam = http_post(sunucu_->adres("/yanki"), std::string(1000, 'a'), ISTEK_TURU, 5, 1000);
  EXPECT_FALSE(tam.kesildi);
  EXPECT_EQ(tam.govde.size(), 1000u);
}

TEST_F(HttpIstemci, HataTurleri) {
  // Each failure its own kind: status, protocol, closed port, cut body.
  try {
    http_post(sunucu_->adres("/500"), "x", ISTEK_TURU, 5, YANIT_SINIRI);
    ADD_FAILURE() << "no error";
  } catch (const HttpDurumHatasi& e) {
    EXPECT_EQ(e.durum(), 500);
  }
  try {
    http_post(sunucu_->adres("/yonlendir"), "x", ISTEK_TURU, 5, YANIT_SINIRI);
    ADD_FAILURE() << "no error";
  } catch (const HttpDurumHatasi& e) {
    EXPECT_EQ(e.durum(), 302);
  }
  EXPECT_THROW(http_post(sunucu_->adres("/bozuk"), "x", ISTEK_TURU, 5, YANIT_SINIRI), HttpHatasi);
  std::string kapali = "http://127.0.0.1:" + std::to_string(test::bos_port()) + "/";
  EXPECT_THROW(http_post(kapali, "x", ISTEK_TURU, 5, YANIT_SINIRI), BaglantiReddedildi);
  EXPECT_THROW(http_post(sunucu_->adres("/kopuk"), "x", ISTEK_TURU, 5, YANIT_SINIRI), BaglantiKoptu);
}

TEST_F(HttpIstemci, ZamanAsimiHerOkumaIcin) {
  auto bas = std::chrono::steady_clock::now();
  EXPECT_THROW(http_post(sunucu_->adres("/sessiz"), "x", ISTEK_TURU, 0.3, YANIT_SINIRI), ZamanAsimi);
  double gecen = std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
  EXPECT_LT(gecen, 2.0);
  // 120 single bytes 15 ms apart: longer than the time-out in total, each wait far shorter.
  bas = std::chrono::steady_clock::now();
  HttpYaniti y = http_post(sunucu_->adres("/damla?gecikme=0.015&kac=120"), std::string(200, 'd'),
                           ISTEK_TURU, 0.5, YANIT_SINIRI);
  gecen = std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
  EXPECT_EQ(y.govde, std::string(200, 'd'));
  EXPECT_GT(gecen, 0.5);
}

}  // namespace
}  // namespace kestrova::sistem::tsa

namespace kestrova::sistem::tsa {
namespace {

// A local IPv4 address of this machine other than loopback (connections to it stay on the
// machine), or empty.
std::string yerel_adres() {
  ifaddrs* liste = nullptr;
  if (getifaddrs(&liste) != 0) return {};
  std::string bulunan;
  for (ifaddrs* a = liste; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    auto* v4 = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    if ((ntohl(v4->sin_addr.s_addr) >> 24) == 127) continue;
    char b[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &v4->sin_addr, b, sizeof b);
    bulunan = b;
    break;
  }
  freeifaddrs(liste);
  return bulunan;
}

TEST_F(HttpIstemci, VekilUzerinden) {
  // tinyproxy hands every request on to the local server, so the host names of the
  // addresses below are never resolved by anyone.
  test::Tinyproxy vekil(klasor_->yol() / "vekil", sunucu_->port());
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(vekil.port())).c_str(), 1);

  HttpYaniti y = http_post("http://tsa.invalid:8123/yanki", "vekilden", ISTEK_TURU, 5, YANIT_SINIRI);
  EXPECT_EQ(y.govde, "vekilden");
  auto istek = sunucu_->istekler().back();
  EXPECT_EQ(istek["istek"], "POST http://tsa.invalid:8123/yanki HTTP/1.1");
  auto via = YerelTsa::baslik(istek, "Via");
  ASSERT_TRUE(via);
  EXPECT_NE(via->find("tinyproxy"), std::string::npos);

  // Loopback never goes through the proxy.
  y = http_post(sunucu_->adres("/yanki"), "dogrudan", ISTEK_TURU, 5, YANIT_SINIRI);
  EXPECT_EQ(y.govde, "dogrudan");
  istek = sunucu_->istekler().back();
  EXPECT_EQ(istek["istek"], "POST /yanki HTTP/1.1");
  EXPECT_FALSE(YerelTsa::baslik(istek, "Via"));

  // no_proxy: the same address goes through the proxy without it and straight to the host
  // with it (where nothing listens on that port).
  std::string ip = yerel_adres();
  if (ip.empty()) GTEST_SKIP() << "no local address besides loopback";
  std::string adres = "http://" + ip + ":" + std::to_string(test::bos_port()) + "/yanki";
  EXPECT_EQ(http_post(adres, "a", ISTEK_TURU, 5, YANIT_SINIRI).govde, "a");
  setenv("no_proxy", ("example.org, " + ip).c_str(), 1);
  EXPECT_THROW(http_post(adres, "a", ISTEK_TURU, 5, YANIT_SINIRI), BaglantiReddedildi);
  setenv("no_proxy", "example.org", 1);
  EXPECT_EQ(http_post(adres, "b", ISTEK_TURU, 5, YANIT_SINIRI).govde, "b");
}

TEST_F(HttpIstemci, VekilKimligi) {
  test::Tinyproxy vekil(klasor_->yol() / "vekil-kimlik", sunucu_->port(),
                        std::pair<std::string, std::string>{"kullanici", "Gizli-Parola-42"});
  std::string port = std::to_string(vekil.port());
  setenv("http_proxy", ("http://kullanici:Gizli-Parola-42@127.0.0.1:" + port).c_str(), 1);
  EXPECT_EQ(http_post("http://tsa.invalid/yanki", "k", ISTEK_TURU, 5, YANIT_SINIRI).govde, "k");
  // The credentials go to the proxy only.
  EXPECT_FALSE(YerelTsa::baslik(sunucu_->istekler().back(), "Proxy-Authorization"));

  setenv("http_proxy", ("http://kullanici:Yanlis-Parola-42@127.0.0.1:" + port).c_str(), 1);
  try {
    http_post("http://tsa.invalid/yanki", "k", ISTEK_TURU, 5, YANIT_SINIRI);
    ADD_FAILURE() << "no error";
  } catch (const HttpDurumHatasi& e) {
    // tinyproxy answers 401 where others answer 407
    EXPECT_TRUE(e.durum() == 407 || e.durum() == 401) << e.durum();
    EXPECT_EQ(std::string(e.what()).find("Parola"), std::string::npos);
  }
  // A proxy that cannot be reached: the error names neither the proxy nor its credentials.
  setenv("http_proxy",
         ("http://kullanici:Gizli-Parola-42@127.0.0.1:" + std::to_string(test::bos_port())).c_str(), 1);
  try {
    http_post("http://tsa.invalid/yanki", "k", ISTEK_TURU, 5, YANIT_SINIRI);
    ADD_FAILURE() << "no error";
  } catch (const BaglantiReddedildi& e) {
    std::string m = e.what();
    EXPECT_EQ(m.find("Parola"), std::string::npos);
    EXPECT_EQ(m.find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(m.find("kullanici"), std::string::npos);
  }
}

}  // namespace
}  // namespace kestrova::sistem::tsa

// ---------------------------------------------------------------------------------------------
// damga_al against the local authority (openssl ts -reply behind python3's http.server).

namespace kestrova::sistem::tsa {
namespace {

namespace rfc3161 = cekirdek::rfc3161;
using test::TsaPki;

std::string sha256(std::string_view veri) {
  unsigned char d[32];
  unsigned int n = 0;
  EVP_Digest(veri.data(), veri.size(), d, &n, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<char*>(d), n);
}

class DamgaAl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki_ = new TsaPki;
    TsaPki::SertifikaIstegi sunucu;
    sunucu.konu = "/CN=tsa.invalid";
    sunucu.uzantilar = {"basicConstraints=CA:FALSE",
                        "keyUsage=critical,digitalSignature,keyEncipherment",
                        "extendedKeyUsage=serverAuth",
                        "subjectAltName=DNS:tsa.invalid,DNS:localhost",
                        "subjectKeyIdentifier=hash", "authorityKeyIdentifier=keyid"};
    auto tls = pki_->sertifika(sunucu);
    fs::path zincir = pki_->klasor() / "sunucu-zincir.pem";
    test::dosya_yaz(zincir, test::dosya_oku(tls.pem) + test::dosya_oku(pki_->ara().pem));

    fs::path k = pki_->klasor();
    tsa_ = new YerelTsa({test::tsa_imzasi(*pki_), {}, {}, 0}, k / "tsa");
    tls_tsa_ = new YerelTsa({test::tsa_imzasi(*pki_), zincir, tls.anahtar, 0}, k / "tls-tsa");
    // The upstream of tinyproxy: serves POSTs in absolute form and tunnels CONNECT to the
    // HTTPS authority.
    ust_ = new YerelTsa({test::tsa_imzasi(*pki_), {}, {}, tls_tsa_->port()}, k / "ust");
  }
  static void TearDownTestSuite() {
    delete ust_;
    delete tls_tsa_;
    delete tsa_;
    delete pki_;
  }

  // openssl's own verdict on a stored reply.
  static void openssl_onaylar(const std::string& ham, const std::string& ozet) {
    auto s = pki_->yanit_dogrula(ham, test::hex(ozet));
    EXPECT_EQ(s.cikis_kodu, 0) << s.hata << s.cikti;
    EXPECT_NE(s.cikti.find("Verification: OK"), std::string::npos) << s.cikti;
  }

  OrtamKoruyucu ortam_;
  const std::string ozet_ = sha256("manifest");
  static inline TsaPki* pki_ = nullptr;
  static inline YerelTsa* tsa_ = nullptr;
  static inline YerelTsa* tls_tsa_ = nullptr;
  static inline YerelTsa* ust_ = nullptr;
};

TEST_F(DamgaAl, YerelYetkiliden) {
  AlinanDamga a = damga_al(ozet_, tsa_->adres("/"), 5);
  openssl_onaylar(a.ham, ozet_);
  EXPECT_EQ(a.damga.ozet, ozet_);
  ASSERT_TRUE(a.damga.nonce);
  EXPECT_EQ(a.imzaci.sertifika, pki_->tsa().der);
  EXPECT_EQ(a.imzaci.digerleri, std::vector<std::string>{pki_->ara().der});
  EXPECT_NE(a.imzaci.konu.find("CN=Kestrova Test TSA"), std::string::npos);
  // The stored reply checks again without the nonce, as the package layer does later.
  EXPECT_EQ(rfc3161::yanit_coz(a.ham, ozet_, std::nullopt).zaman, a.damga.zaman);

  auto istek = tsa_->istekler().back();
  EXPECT_EQ(istek["istek"], "POST / HTTP/1.1");
  EXPECT_EQ(YerelTsa::baslik(istek, "Content-Type"), "application/timestamp-query");
  EXPECT_GE(istek["govde"].get<int>(), 62);
  EXPECT_LE(istek["govde"].get<int>(), 69);
  EXPECT_FALSE(YerelTsa::baslik(istek, "User-Agent"));
  EXPECT_FALSE(YerelTsa::baslik(istek, "Accept"));

  // Every call its own nonce.
  AlinanDamga b = damga_al(ozet_, tsa_->adres("/"), 5);
  ASSERT_TRUE(b.damga.nonce);
  EXPECT_NE(*a.damga.nonce, *b.damga.nonce);
  EXPECT_FALSE(b.damga.nonce->negatif());
  EXPECT_LE(b.damga.nonce->buyukluk().size(), 8u);
}

TEST_F(DamgaAl, ParcaliVeDamlayanYanit) {
  openssl_onaylar(damga_al(ozet_, tsa_->adres("/parcali"), 5).ham, ozet_);
  // 150 bytes 10 ms apart take three times the time-out; no single wait comes near it.
  auto bas = std::chrono::steady_clock::now();
  AlinanDamga a = damga_al(ozet_, tsa_->adres("/damla?gecikme=0.01&kac=150"), 0.5);
  double gecen = std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
  openssl_onaylar(a.ham, ozet_);
  EXPECT_GT(gecen, 0.5);
}

TEST_F(DamgaAl, HataTurleri) {
  struct Durum {
    std::string ad;
    std::string adres;
    std::string tur;    // the error's type name
    std::string mesaj;  // the message, when it is fixed
    bool sistem;        // an operating-system error (the authority counts as unreachable)
  };
  std::string kapali = "http://127.0.0.1:" + std::to_string(test::bos_port()) + "/";
  std::vector<Durum> durumlar = {
      {"reply for another nonce", tsa_->adres("/baska-nonce"), "DamgaHatasi",
       "nonce does not match the request", false},
      {"reply without a nonce", tsa_->adres("/nonce-yok"), "DamgaHatasi",
       "nonce does not match the request", false},
      {"empty body", tsa_->adres("/bos"), "DamgaHatasi", "truncated", false},
      {"longer than 1 MiB, cut at the limit", tsa_->adres("/buyuk"), "DamgaHatasi",
       "length past end", false},
      {"HTTP 500", tsa_->adres("/500"), "HttpDurumHatasi", "", true},
      {"closed port", kapali, "BaglantiReddedildi", "", true},
      {"never answers", tsa_->adres("/sessiz"), "ZamanAsimi", "", true},
      {"garbage status line", tsa_->adres("/bozuk"), "HttpHatasi", "", false},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    auto bas = std::chrono::steady_clock::now();
    try {
      damga_al(ozet_, d.adres, 0.4);
      ADD_FAILURE() << "no error";
    } catch (const Hata& e) {
      EXPECT_EQ(e.tur_adi(), d.tur) << e.what();
      if (!d.mesaj.empty()) {
        EXPECT_EQ(e.mesaj(), d.mesaj);
      }
      EXPECT_EQ(dynamic_cast<const SistemHatasi*>(&e) != nullptr, d.sistem);
      if (d.tur == "HttpHatasi") {
        EXPECT_FALSE(dynamic_cast<const GecersizDeger*>(&e));
      }
    }
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count(), 3);
  }
}

TEST_F(DamgaAl, YanlisUzunluktakiOzetGonderilmez) {
  std::size_t once = tsa_->istekler().size();
  for (std::size_t n : {31u, 33u, 0u}) {
    SCOPED_TRACE(n);
    try {
      damga_al(std::string(n, 'a'), tsa_->adres("/"), 5);
      ADD_FAILURE() << "no error";
    } catch (const rfc3161::DamgaHatasi&) {
      ADD_FAILURE() << "a stamp error";
    } catch (const GecersizDeger& e) {
      EXPECT_EQ(e.mesaj(), "SHA-256 digest expected");
    }
  }
  EXPECT_EQ(tsa_->istekler().size(), once);
}

TEST_F(DamgaAl, Https) {
  setenv("SSL_CERT_FILE", pki_->kok().pem.c_str(), 1);
  std::string port = std::to_string(tls_tsa_->port());
  AlinanDamga a = damga_al(ozet_, "https://localhost:" + port + "/", 5);
  openssl_onaylar(a.ham, ozet_);
  EXPECT_TRUE(tls_tsa_->istekler().back()["tls"].get<bool>());
  // The certificate names tsa.invalid and localhost, not the address.
  EXPECT_THROW(damga_al(ozet_, "https://127.0.0.1:" + port + "/", 5), TlsHatasi);
  // The system's roots do not hold the test root.
  unsetenv("SSL_CERT_FILE");
  EXPECT_THROW(damga_al(ozet_, "https://localhost:" + port + "/", 5), TlsHatasi);
  // Plain HTTP to the TLS port is not a TLS failure.
  EXPECT_THROW(damga_al(ozet_, "http://127.0.0.1:" + port + "/", 1), SistemHatasi);
}

TEST_F(DamgaAl, VekilUzerinden) {
  test::Tinyproxy vekil(pki_->klasor() / "vekil", ust_->port());
  std::string v = "http://127.0.0.1:" + std::to_string(vekil.port());
  setenv("http_proxy", v.c_str(), 1);
  setenv("HTTPS_PROXY", v.c_str(), 1);
  setenv("SSL_CERT_FILE", pki_->kok().pem.c_str(), 1);

  openssl_onaylar(damga_al(ozet_, "http://tsa.invalid/tsr", 5).ham, ozet_);
  auto istek = ust_->istekler().back();
  EXPECT_EQ(istek["istek"], "POST http://tsa.invalid:80/tsr HTTP/1.1");  // tinyproxy adds the port
  EXPECT_TRUE(YerelTsa::baslik(istek, "Via"));

  // HTTPS goes through a CONNECT tunnel; the server certificate is checked for tsa.invalid
  // at the far end of it.
  std::size_t tls_once = tls_tsa_->istekler().size();
  openssl_onaylar(damga_al(ozet_, "https://tsa.invalid/qualified", 5).ham, ozet_);
  EXPECT_EQ(ust_->istekler().back()["istek"], "CONNECT tsa.invalid:443 HTTP/1.1");
  ASSERT_EQ(tls_tsa_->istekler().size(), tls_once + 1);
  EXPECT_EQ(tls_tsa_->istekler().back()["istek"], "POST /qualified HTTP/1.1");

  // Loopback is asked directly.
  std::size_t ust_once = ust_->istekler().size();
  openssl_onaylar(damga_al(ozet_, tsa_->adres("/"), 5).ham, ozet_);
  EXPECT_EQ(ust_->istekler().size(), ust_once);
  EXPECT_FALSE(YerelTsa::baslik(tsa_->istekler().back(), "Via"));
}


// ---------------------------------------------------------------------------------------------
// Hostile authorities: every exchange ends within its bounds of bytes and time.

using test::DusmanSunucu;
using saat = std::chrono::steady_clock;

double _saniye(saat::duration d) { return std::chrono::duration<double>(d).count(); }

// The peak resident size of this process since the last reset, in bytes.
std::size_t _tepe_bellek() {
  std::ifstream f("/proc/self/status");
  for (std::string satir; std::getline(f, satir);)
    if (satir.rfind("VmHWM:", 0) == 0) return std::stoul(satir.substr(6)) * 1024;
  return 0;
}
void _tepeyi_sifirla() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Writes `bas` once, then `tekrar` again and again until the peer gives up.
DusmanSunucu::Senaryo _sonsuz(std::string bas, std::string tekrar) {
  return [bas, tekrar](DusmanSunucu::Yazici& y) {
    std::string parca;
    while (parca.size() < 65536) parca += tekrar;
    if (!y.yaz(bas)) return;
    while (y.yaz(parca)) {
    }
  };
}

TEST(DusmanYetkili, OneByteLimitCoversTheWholeExchange) {
  struct Durum {
    const char* ad;
    std::string bas, tekrar;
  };
  const std::string ok = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (const Durum& d : std::vector<Durum>{
           {"chunk extension without end", ok + "1;uzanti=", "a"},
           {"trailer section without end", ok + "0\r\n", "X-Son: deger\r\n"},
           {"interim replies without end", "", "HTTP/1.1 100 Continue\r\n\r\n"},
           {"chunk lines without end", ok, "1\r\nx\r\n"},
       }) {
    DusmanSunucu sunucu(_sonsuz(d.bas, d.tekrar));
    _tepeyi_sifirla();
    const std::size_t once = _tepe_bellek();
    auto bas = saat::now();
    try {
      http_post(sunucu.adres(), "x", ISTEK_TURU, 5, YANIT_SINIRI, 30);
      ADD_FAILURE() << d.ad << ": no error";
    } catch (const HttpHatasi& e) {
      EXPECT_EQ(e.mesaj(), "reply longer than its limit") << d.ad;
    } catch (const std::exception& e) {
      ADD_FAILURE() << d.ad << ": " << tur_adi(e);
    }
    const double sure = _saniye(saat::now() - bas);
    EXPECT_LT(sure, 15.0) << d.ad;
    // What the client read is bounded by its allowance; the rest is at most what the
    // kernel's socket buffers held when it gave up.
    EXPECT_LT(sunucu.yazilan(), std::size_t{40} << 20) << d.ad;
    if (once > 0) {
      EXPECT_LT(_tepe_bellek() - once, std::size_t{32} << 20) << d.ad;
    }
  }
}

TEST(DusmanYetkili, ATotalDeadlineEndsTheSlowestPeers) {
  struct Durum {
    const char* ad;
    std::string bas, tekrar;
  };
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
  for (const Durum& d : std::vector<Durum>{
           {"interim reply every 0.1 s", "", "HTTP/1.1 100 Continue\r\n\r\n"},
           {"body one byte every 0.1 s", ok, "x"},
           {"head one byte every 0.1 s", "HTTP/1.1 200 OK\r\nX-Uzun: ", "a"},
       }) {
    DusmanSunucu sunucu([&](DusmanSunucu::Yazici& y) {
      if (!y.yaz(d.bas)) return;
      while (y.yaz(d.tekrar) && y.bekle(0.1)) {
      }
    });
    constexpr double TOPLAM = 1.5;
    auto bas = saat::now();
    // Each single wait (2 s) is longer than the whole deadline, and the peer never lets one run out.
    EXPECT_THROW(http_post(sunucu.adres(), "x", ISTEK_TURU, 2, YANIT_SINIRI, TOPLAM), ZamanAsimi)
        << d.ad;
    const double sure = _saniye(saat::now() - bas);
    EXPECT_GE(sure, TOPLAM - 0.05) << d.ad;
    EXPECT_LT(sure, TOPLAM + 2.0) << d.ad;
  }
}

TEST(DusmanYetkili, CancelIsHonouredWithinASecond) {
  DusmanSunucu sunucu([](DusmanSunucu::Yazici& y) {
    if (!y.yaz("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n")) return;
    while (y.yaz("x") && y.bekle(0.2)) {
    }
  });
  std::atomic<bool> iptal{false};
  std::atomic<std::int64_t> istendi_ns{0};
  std::thread iptal_eden([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    istendi_ns = saat::now().time_since_epoch().count();
    iptal = true;
  });
  auto bas = saat::now();
  bool iptal_edildi = false;
  try {
    damga_al(std::string(32, 'a'), sunucu.adres(), 15, 60, [&] { return iptal.load(); });
  } catch (const DamgaIptal&) {
    iptal_edildi = true;
  }
  auto bitti = saat::now();
  iptal_eden.join();
  EXPECT_TRUE(iptal_edildi);
  const double gecikme =
      _saniye(bitti - saat::time_point(saat::duration(istendi_ns.load())));
  EXPECT_GE(_saniye(bitti - bas), 0.0);
  EXPECT_LT(gecikme, 1.0);
}

}  // namespace
}  // namespace kestrova::sistem::tsa
