/*
 * Obtains an RFC 3161 time stamp by sending a request with a random nonce over HTTP or HTTPS, then
 * decoding the reply and checking its signature. damga_al drives this through http_post, which
 * parses the address, picks a proxy from the environment, resolves, connects, tunnels and wraps in
 * TLS where needed, and exchanges one request. One _Oturum carries the io_context, deadlines,
 * cancel query and read allowance through these steps, and _bekle turns each asynchronous
 * operation into a blocking one. A time-out must be set on the stream before each operation.
 * Failures with an error code become typed exceptions in _hata_at.
 */
#include "kestrova/cekirdek/base64.hpp"
#include "kestrova/sistem/tsa.hpp"

#include <arpa/inet.h>
#include <sys/random.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrova::sistem::tsa {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

// Keeps the numeric status beside the message so that a caller can tell a refused request from a
// broken connection; the base class gets EPROTO because no errno value exists for an HTTP status.
HttpDurumHatasi::HttpDurumHatasi(int durum, std::string mesaj)
    : SistemHatasi(EPROTO, std::move(mesaj), "HttpDurumHatasi",
                   "kestrova.sistem.tsa.HttpDurumHatasi"),
      _durum(durum) {}

// Built directly on Hata and without an errno value, unlike the other two: a cancel is the
// caller's own wish, not a failure of the system or the connection.
DamgaIptal::DamgaIptal(std::string mesaj)
    : Hata(std::move(mesaj), "DamgaIptal", "kestrova.sistem.tsa.DamgaIptal") {}

// Being a BaglantiHatasi, it is also caught by handlers for that type, so a handler that treats
// TLS failures differently must come first.
TlsHatasi::TlsHatasi(std::string mesaj)
    : BaglantiHatasi(EPROTO, std::move(mesaj), "TlsHatasi", "kestrova.sistem.tsa.TlsHatasi") {}

namespace {

// ---------------------------------------------------------------------------------------------
// Small text helpers (ASCII only: host names, header values, environment values).

std::string _kucuk(std::string_view s) {
  // Works on a copy and changes A to Z only, so the result does not depend on the process locale
  // and bytes outside ASCII pass through unchanged.
  std::string k(s);
  for (auto& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return k;
}

// The result is a view into the caller's text, so it is valid only as long as that text is.
std::string_view _kirp(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The length test must come first: without it the subtraction would wrap around for a short `s`
// and substr would throw.
bool _bitiyor(std::string_view s, std::string_view son) {
  return s.size() >= son.size() && s.substr(s.size() - son.size()) == son;
}

// A decimal port 1..65535; absent for anything else.
std::optional<std::uint16_t> _port(std::string_view s) {
  // Five digits at most keep `n` at or below 99999, so the sum cannot overflow before the range
  // check. Leading zeros are accepted: "00080" gives 80.
  if (s.empty() || s.size() > 5) return std::nullopt;
  unsigned n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n == 0 || n > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(n);
}

int _onaltilik(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %XX pairs, as in "%41", which gives 4 * 16 + 1 = 65, the letter A. A percent sign
// without two hex digits after it, as in "%4" or "%zz", is copied as it stands instead of being an
// error.
std::string _yuzde_coz(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && _onaltilik(s[i + 1]) >= 0 &&
        _onaltilik(s[i + 2]) >= 0) {
      r.push_back(static_cast<char>(_onaltilik(s[i + 1]) * 16 + _onaltilik(s[i + 2])));
      i += 2;
    } else {
      r.push_back(s[i]);
    }
  }
  return r;
}


// ---------------------------------------------------------------------------------------------
// IP addresses.

struct _Ip {
  int aile = 0;  // AF_INET or AF_INET6
  // An IPv4 address fills the first 4 bytes and leaves the rest zero; comparisons must go by
  // uzunluk(), not by the array size.
  std::array<unsigned char, 16> bayt{};
  std::size_t uzunluk() const { return aile == AF_INET ? 4 : 16; }
};

std::optional<_Ip> _ip_coz(std::string_view s) {
  // inet_pton needs a terminated string, which a view does not promise, hence the copy.
  std::string t(s);
  _Ip ip;
  if (inet_pton(AF_INET, t.c_str(), ip.bayt.data()) == 1) {
    ip.aile = AF_INET;
    return ip;
  }
  if (inet_pton(AF_INET6, t.c_str(), ip.bayt.data()) == 1) {
    ip.aile = AF_INET6;
    // An IPv4-mapped address counts as the IPv4 address.
    static const unsigned char ON_EK[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(ip.bayt.data(), ON_EK, 12) == 0) {
      _Ip v4;
      v4.aile = AF_INET;
      std::memcpy(v4.bayt.data(), ip.bayt.data() + 12, 4);
      return v4;
    }
    return ip;
  }
  return std::nullopt;
}

bool _blokta(const _Ip& ip, const _Ip& ag, unsigned onek) {
  // The prefix is checked against the address length here because the caller passes up to three
  // digits unchecked, so 999 can arrive. Different families never match.
  if (ip.aile != ag.aile || onek > ip.uzunluk() * 8) return false;
  unsigned tam = onek / 8, kalan = onek % 8;
  if (std::memcmp(ip.bayt.data(), ag.bayt.data(), tam) != 0) return false;
  // Also keeps the index below in range: for an IPv6 /128, tam is 16, one past the last byte.
  if (kalan == 0) return true;
  unsigned char maske = static_cast<unsigned char>(0xff << (8 - kalan));
  return (ip.bayt[tam] & maske) == (ag.bayt[tam] & maske);
}

// Host names compare without the case and without a final dot.
std::string _ad_bicimi(std::string_view s) {
  std::string k = _kucuk(s);
  while (!k.empty() && k.back() == '.') k.pop_back();
  return k;
}

bool _geri_donus(std::string_view sunucu) {
  std::string ad = _ad_bicimi(sunucu);
  if (ad == "localhost" || _bitiyor(ad, ".localhost")) return true;
  auto ip = _ip_coz(ad);
  if (!ip) return false;
  if (ip->aile == AF_INET) return ip->bayt[0] == 127;
  static const unsigned char BIR[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(ip->bayt.data(), BIR, 16) == 0;
}

// One entry of no_proxy against the host and port of the request.
bool _muaf_mi(std::string_view girdi, const std::string& sunucu, std::uint16_t port) {
  // Entries that cannot be parsed return false below, so a malformed one exempts nothing and the
  // rest of the list still counts.
  if (girdi == "*") return true;
  std::string_view ad = girdi;
  std::optional<std::uint16_t> giris_portu;
  if (!ad.empty() && ad.front() == '[') {  // [v6] or [v6]:port
    auto kapa = ad.find(']');
    if (kapa == std::string_view::npos) return false;
    std::string_view sonra = ad.substr(kapa + 1);
    if (!sonra.empty()) {
      if (sonra.front() != ':' || !(giris_portu = _port(sonra.substr(1)))) return false;
    }
    ad = ad.substr(1, kapa - 1);
  } else if (std::count(ad.begin(), ad.end(), ':') == 1) {  // name:port or v4:port
    auto iki = ad.find(':');
    if (!(giris_portu = _port(ad.substr(iki + 1)))) return false;
    ad = ad.substr(0, iki);
  }
  // An entry without a port applies to every port; one with a port must equal the port of the
  // request, defaults included. "example.com:8443" does not exempt port 443.
  if (giris_portu && *giris_portu != port) return false;

  // The kind of entry decides the comparison: a block or an address is compared by bytes, so
  // different spellings of one IPv6 address match, and only a name is compared as text.
  auto sunucu_ip = _ip_coz(sunucu);
  auto bolu = ad.find('/');
  if (bolu != std::string_view::npos) {  // address block
    auto ag = _ip_coz(ad.substr(0, bolu));
    std::string_view onek_metni = ad.substr(bolu + 1);
    if (!ag || !sunucu_ip || onek_metni.empty() || onek_metni.size() > 3) return false;
    unsigned onek = 0;
    for (char c : onek_metni) {
      if (c < '0' || c > '9') return false;
      onek = onek * 10 + static_cast<unsigned>(c - '0');
    }
    return _blokta(*sunucu_ip, *ag, onek);
  }
  if (auto ip = _ip_coz(ad)) {
    return sunucu_ip && sunucu_ip->aile == ip->aile &&
           std::memcmp(sunucu_ip->bayt.data(), ip->bayt.data(), ip->uzunluk()) == 0;
  }
  if (sunucu_ip) return false;  // a name never matches an address
  // "*.example.com", ".example.com" and "example.com" all reduce to the same domain, which matches
  // itself and any name below it. The dot added before the suffix test keeps "badexample.com" from
  // matching.
  std::string alan = _ad_bicimi(ad);
  if (alan.rfind("*.", 0) == 0) alan.erase(0, 2);
  else if (alan.rfind(".", 0) == 0) alan.erase(0, 1);
  if (alan.empty()) return false;
  std::string h = _ad_bicimi(sunucu);
  return h == alan || _bitiyor(h, "." + alan);
}

// The lower-case name wins over the upper-case one, and an empty value counts as unset, so an
// empty lower-case variable lets the upper-case one through. With `buyugu_de` false the upper-case
// name is not asked for at all.
std::optional<std::string> _ilk_dolu(const OrtamOkuyucu& ortam, const std::string& kucuk_ad,
                                     bool buyugu_de) {
  if (auto v = ortam(kucuk_ad); v && !v->empty()) return v;
  if (!buyugu_de) return std::nullopt;
  std::string buyuk = kucuk_ad;
  for (auto& c : buyuk)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (auto v = ortam(buyuk); v && !v->empty()) return v;
  return std::nullopt;
}

Vekil _vekil_coz(std::string_view metin) {
  std::string_view s = _kirp(metin);
  auto sema_sonu = s.find("://");
  if (sema_sonu != std::string_view::npos) {
    if (_kucuk(s.substr(0, sema_sonu)) != "http")
      throw SistemHatasi(EPROTONOSUPPORT, "proxy scheme not supported");
    s.remove_prefix(sema_sonu + 3);
  }
  // Cut before the credentials are looked for, so a password containing '/', '?' or '#' must have
  // it percent-encoded.
  s = s.substr(0, s.find_first_of("/?#"));
  Vekil v;
  // The last '@' ends the credentials, so a raw '@' inside the password still works; the first ':'
  // then separates user and password. Decoding comes after both splits, so an encoded ':' in the
  // user name is not taken for the separator.
  auto et = s.rfind('@');
  if (et != std::string_view::npos) {
    std::string_view kimlik = s.substr(0, et);
    s.remove_prefix(et + 1);
    auto iki = kimlik.find(':');
    v.kullanici = _yuzde_coz(kimlik.substr(0, iki));
    if (iki != std::string_view::npos) v.parola = _yuzde_coz(kimlik.substr(iki + 1));
  }
  std::string_view sunucu = s, port;
  if (!s.empty() && s.front() == '[') {
    auto kapa = s.find(']');
    if (kapa == std::string_view::npos) throw SistemHatasi(EINVAL, "bad proxy address");
    sunucu = s.substr(1, kapa - 1);
    std::string_view sonra = s.substr(kapa + 1);
    if (!sonra.empty()) {
      if (sonra.front() != ':') throw SistemHatasi(EINVAL, "bad proxy address");
      port = sonra.substr(1);
    }
  } else if (auto iki = s.rfind(':'); iki != std::string_view::npos) {
    sunucu = s.substr(0, iki);
    port = s.substr(iki + 1);
  }
  if (sunucu.empty()) throw SistemHatasi(EINVAL, "bad proxy address");
  v.sunucu = std::string(sunucu);
  // Both "proxy" and "proxy:" end up here.
  if (port.empty()) {
    v.port = 80;
  } else {
    auto p = _port(port);
    if (!p) throw SistemHatasi(EINVAL, "bad proxy address");
    v.port = *p;
  }
  return v;
}

}  // namespace

// Copies the value at once, because the pointer from getenv may be invalidated by a later change
// to the environment. A variable set to nothing gives an empty string, not nullopt.
std::optional<std::string> surec_ortami(const std::string& ad) {
  const char* v = std::getenv(ad.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

// Checks in order of precedence: loopback hosts are always reached directly, then no_proxy may
// exempt the host, then the variable for the scheme applies, and all_proxy is the fallback.
// nullopt means a direct connection; a proxy value that cannot be parsed throws instead of falling
// back to one.
std::optional<Vekil> vekil_bul(std::string_view sema, std::string_view sunucu, std::uint16_t port,
                               const OrtamOkuyucu& ortam) {
  std::string h(sunucu);
  if (_geri_donus(h)) return std::nullopt;
  if (auto muaf = _ilk_dolu(ortam, "no_proxy", true)) {
    std::string_view liste = *muaf;
    while (!liste.empty()) {
      auto virgul = liste.find(',');
      std::string_view girdi = _kirp(liste.substr(0, virgul));
      liste = virgul == std::string_view::npos ? std::string_view() : liste.substr(virgul + 1);
      if (!girdi.empty() && _muaf_mi(girdi, h, port)) return std::nullopt;
    }
  }
  std::string s = _kucuk(sema);
  // In a CGI environment a request header "Proxy:" arrives as HTTP_PROXY.
  bool cgi = ortam("REQUEST_METHOD").has_value();
  // Under CGI a client could otherwise choose the proxy through that header, so HTTP_PROXY is
  // skipped while http_proxy still counts. For https both spellings are read.
  auto deger = _ilk_dolu(ortam, s + "_proxy", !(s == "http" && cgi));
  if (!deger) deger = _ilk_dolu(ortam, "all_proxy", true);
  if (!deger) return std::nullopt;
  return _vekil_coz(*deger);
}

Adres adres_coz(std::string_view metin) {
  auto sema_sonu = metin.find("://");
  if (sema_sonu == std::string_view::npos) throw GecersizDeger("address without scheme");
  Adres a;
  a.sema = _kucuk(metin.substr(0, sema_sonu));
  if (a.sema != "http" && a.sema != "https") throw GecersizDeger("address scheme not supported");
  std::string_view kalan = metin.substr(sema_sonu + 3);
  // The fragment is for the client alone and is not sent.
  kalan = kalan.substr(0, kalan.find('#'));
  auto yol_basi = kalan.find_first_of("/?");
  std::string_view yetki = kalan.substr(0, yol_basi);
  std::string_view yol = yol_basi == std::string_view::npos ? std::string_view() : kalan.substr(yol_basi);
  if (yetki.find('@') != std::string_view::npos) throw GecersizDeger("address with credentials");
  std::string_view sunucu = yetki, port;
  if (!yetki.empty() && yetki.front() == '[') {
    auto kapa = yetki.find(']');
    if (kapa == std::string_view::npos) throw GecersizDeger("bad address");
    sunucu = yetki.substr(1, kapa - 1);
    std::string_view sonra = yetki.substr(kapa + 1);
    if (!sonra.empty()) {
      if (sonra.front() != ':') throw GecersizDeger("bad address");
      port = sonra.substr(1);
    }
    if (!_ip_coz(sunucu)) throw GecersizDeger("bad address");
  } else if (auto iki = yetki.rfind(':'); iki != std::string_view::npos) {
    sunucu = yetki.substr(0, iki);
    port = yetki.substr(iki + 1);
  }
  if (sunucu.empty()) throw GecersizDeger("address without host");
  // Host and path are written verbatim into the request line and headers, where a space or line
  // break would split a field or start a new header line. Checked here, they need no escaping
  // later.
  for (char c : sunucu)
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') throw GecersizDeger("bad address");
  for (char c : yol)
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') throw GecersizDeger("bad address");
  a.sunucu = std::string(sunucu);
  if (port.empty()) {
    a.port = a.sema == "https" ? 443 : 80;
  } else {
    auto p = _port(port);
    if (!p) throw GecersizDeger("bad port");
    a.port = *p;
  }
  a.yol = yol.empty() ? "/" : std::string(yol);
  // A request target must begin with a slash, also when the address goes from the host straight to
  // its query.
  if (a.yol.front() == '?') a.yol.insert(0, "/");
  return a;
}

namespace {

// ---------------------------------------------------------------------------------------------
// The exchange.

std::string _yetki_metni(const std::string& sunucu, std::uint16_t port) {
  bool v6 = sunucu.find(':') != std::string::npos;
  return (v6 ? "[" + sunucu + "]" : sunucu) + ":" + std::to_string(port);
}

// Leaves out the port when it is the scheme's default: https on 443 gives "h", on 8443 "h:8443".
// http_post also uses it for the absolute address sent to a proxy.
std::string _host_basligi(const Adres& a) {
  bool v6 = a.sunucu.find(':') != std::string::npos;
  std::string h = v6 ? "[" + a.sunucu + "]" : a.sunucu;
  if (a.port != (a.sema == "https" ? 443 : 80)) h += ":" + std::to_string(a.port);
  return h;
}

// Yields a complete header line with its line end, or nothing without a user name, so callers can
// insert it unconditionally. User "u" with password "p" gives "Basic dTpw"; a missing password is
// sent as empty.
std::string _vekil_kimligi(const Vekil& v) {
  if (!v.kullanici) return {};
  return "Proxy-Authorization: Basic " + cekirdek::base64::kodla(*v.kullanici + ":" + v.parola.value_or("")) +
         "\r\n";
}

enum class _Asama { BAGLANTI, TLS, YAZMA, OKUMA };

// Turns a failure of the exchange into the error kind the caller tells apart. The messages
// name the step only, never the host, the address or the proxy.
[[noreturn]] void _hata_at(const error_code& ec, _Asama asama) {
  const char* adim = asama == _Asama::BAGLANTI ? "connecting"
                     : asama == _Asama::TLS    ? "during the TLS handshake"
                     : asama == _Asama::YAZMA  ? "sending the request"
                                               : "reading the reply";
  std::string mesaj = std::string("HTTP exchange failed while ") + adim;
  // Tested first because a time-out can strike in any step and must stay ZamanAsimi whichever step
  // it was.
  if (ec == beast::error::timeout) throw ZamanAsimi(ETIMEDOUT, "timed out " + std::string(adim));
  // The same TLS error means different things by step: in the handshake it covers a rejected
  // certificate and becomes TlsHatasi, later it means that an established connection broke.
  if (ec.category() == net::error::get_ssl_category() ||
      ec.category() == net::ssl::error::get_stream_category()) {
    if (asama == _Asama::TLS) throw TlsHatasi("TLS handshake failed");
    throw BaglantiKoptu(ECONNRESET, "TLS connection broken while " + std::string(adim));
  }
  // Compares the category to catch all parser errors at once, then separates a reply cut short by
  // a close from one that is malformed.
  if (ec.category() == http::make_error_code(http::error::end_of_stream).category()) {
    if (ec == http::error::end_of_stream || ec == http::error::partial_message)
      throw BaglantiKoptu(ECONNRESET, "connection closed before the reply was complete");
    throw HttpHatasi("reply is not HTTP");
  }
  if (ec == net::error::eof)
    throw BaglantiKoptu(ECONNRESET, "connection closed before the reply was complete");
  if (ec.category() == net::error::get_netdb_category() ||
      ec.category() == net::error::get_addrinfo_category())
    throw BaglantiHatasi(EHOSTUNREACH, "host name not resolved");
  if (ec.category() == boost::system::system_category() ||
      ec.category() == boost::system::generic_category())
    sistem_hatasi_at(ec.value(), mesaj);
  throw SistemHatasi(EIO, mesaj);
}

using saat = std::chrono::steady_clock;

// One exchange: its context, the connection's lowest layer, the per-wait time-out, the total
// deadline, the cancel query and the bytes still allowed to be read.
struct _Oturum {
  net::io_context ioc;
  beast::tcp_stream* tcp = nullptr;
  saat::duration sure{};
  saat::time_point son{};
  const Iptal* iptal = nullptr;
  std::size_t kalan_bayt = 0;

  // Tests the pointer and then the function itself, since calling an empty std::function throws.
  bool iptal_istendi() const { return iptal && *iptal && (*iptal)(); }

  // The time-out of the next wait: the per-wait one, cut to what is left of the total.
  saat::duration bekleme() const {
    auto kalan = son - saat::now();
    // Throws instead of returning zero or less, so no operation is started after the deadline.
    // With sure at 10 s and 3 s left, the next wait gets 3 s.
    if (kalan <= saat::duration::zero())
      throw ZamanAsimi(ETIMEDOUT, "stamp took longer than its total time");
    return std::min(sure, kalan);
  }
};

// How often a wait looks at the cancel query.
constexpr auto IPTAL_ARALIGI = std::chrono::milliseconds(100);

// Runs one asynchronous operation to its end on the call's own io_context, looking at the
// cancel query in between; a cancel stops the operation and raises DamgaIptal.
template <class Baslat>
error_code _bekle(_Oturum& o, Baslat&& baslat) {
  error_code sonuc = net::error::would_block;
  bool bitti = false;
  // Takes and ignores further arguments, so connect, write and handshake handlers, which differ in
  // what follows the error code, can share it. It writes to locals of this frame and must have run
  // before they go.
  baslat([&sonuc, &bitti](const error_code& ec, auto&&...) {
    sonuc = ec;
    bitti = true;
  });
  // An io_context that ran out of work in an earlier call stays stopped, and run_for would return
  // at once without running anything.
  o.ioc.restart();
  while (!bitti) {
    o.ioc.run_for(IPTAL_ARALIGI);
    if (bitti) break;
    if (o.iptal_istendi()) {
      // The cancelled operation still completes, with an error, and its handler refers to locals
      // here and in the caller; the loop is run for up to a second more to let it finish before
      // the exception unwinds them.
      if (o.tcp) o.tcp->cancel();
      o.ioc.restart();
      o.ioc.run_for(std::chrono::seconds(1));
      throw DamgaIptal("stamping cancelled");
    }
    if (o.ioc.stopped()) o.ioc.restart();
  }
  return sonuc;
}

template <class Akim>
void _sure_koy(_Oturum& o, Akim& akim) {
  beast::get_lowest_layer(akim).expires_after(o.bekleme());
}

template <class Akim>
void _yaz(_Oturum& o, Akim& akim, const std::string& veri) {
  // One time-out covers the whole request, not each partial write.
  _sure_koy(o, akim);
  auto ec = _bekle(o, [&](auto h) { net::async_write(akim, net::buffer(veri), std::move(h)); });
  if (ec) _hata_at(ec, _Asama::YAZMA);
}

// Feeds the parser `p` from `akim` until `yeter()` holds or the message is complete. Every
// single read from the connection gets its own time-out, cut to what is left of the total,
// and every byte read counts against the exchange's one allowance. The parser stops by itself
// when the body buffer it was given is full.
template <class Akim, class Ayristirici, class Kosul>
void _besle(_Oturum& o, Akim& akim, beast::flat_buffer& tampon, Ayristirici& p, Kosul yeter) {
  for (;;) {
    if (yeter() || p.is_done()) return;
    // Bytes left from an earlier read are parsed before the connection is touched, such as the
    // start of the body that came along with the header.
    if (tampon.size() > 0) {
      error_code ec;
      std::size_t n = p.put(tampon.data(), ec);
      tampon.consume(n);
      if (!ec && n > 0) continue;
      if (ec == http::error::need_buffer) continue;  // `yeter` decides
      if (ec && ec != http::error::need_more) _hata_at(ec, _Asama::OKUMA);
      // The parser needs more input than the buffer holds, so control falls through to a read.
      if (yeter() || p.is_done()) return;
    }
    // A head, a chunk line or a trailer that never ends, or interim replies without end.
    if (o.kalan_bayt == 0) throw HttpHatasi("reply longer than its limit");
    _sure_koy(o, akim);
    std::size_t okunan = 0;
    // Never asks for more than the remaining allowance, so the count cannot be overrun by a single
    // large read.
    const std::size_t parca = std::min<std::size_t>(65536, o.kalan_bayt);
    auto ec = _bekle(o, [&](auto h) {
      // The wrapper notes the byte count, which _bekle discards; commit below needs it to make
      // exactly the received bytes visible.
      akim.async_read_some(tampon.prepare(parca),
                           [h = std::move(h), &okunan](const error_code& e, std::size_t n) mutable {
                             okunan = n;
                             h(e);
                           });
    });
    tampon.commit(okunan);
    o.kalan_bayt -= std::min(okunan, o.kalan_bayt);
    // Bytes that arrive are parsed before any error is considered; only a read without data gets
    // to the error handling.
    if (okunan > 0) continue;
    // A close may be the regular end of a body without a length, so put_eof lets the parser
    // decide: such a body is complete, while one shorter than its Content-Length is an error. A
    // close before the first byte is reported directly.
    if (ec == net::error::eof || ec == net::ssl::error::stream_truncated) {
      if (!p.got_some()) _hata_at(http::error::end_of_stream, _Asama::OKUMA);
      error_code son;
      p.put_eof(son);
      if (son) _hata_at(son, _Asama::OKUMA);
      return;
    }
    if (ec) _hata_at(ec, _Asama::OKUMA);
  }
}

template <class Akim, class Ayristirici>
void _baslik_oku(_Oturum& o, Akim& akim, beast::flat_buffer& tampon, Ayristirici& p) {
  _besle(o, akim, tampon, p, [&p] { return p.is_header_done(); });
  if (!p.is_header_done()) _hata_at(http::error::partial_message, _Asama::OKUMA);
}

template <class Akim>
HttpYaniti _degis(_Oturum& o, Akim& akim, const std::string& istek, std::size_t sinir) {
  _yaz(o, akim, istek);
  // Lives outside the loop because one read may bring an interim reply together with the start of
  // the real one; those bytes must reach the next parser.
  beast::flat_buffer tampon;
  HttpYaniti y;
  // The parser writes straight into this string, so it gets its full size now and must not be
  // resized until reading has ended.
  y.govde.resize(sinir);
  std::optional<http::response_parser<http::buffer_body>> p;
  for (;;) {
    // A parser handles a single message, so each interim reply uses one up and the next needs a
    // new one with its limits and body buffer set again.
    p.emplace();
    p->body_limit(std::numeric_limits<std::uint64_t>::max());  // the buffer is the limit
    p->header_limit(BASLIK_SINIRI);
    p->get().body().data = y.govde.data();
    p->get().body().size = sinir;
    p->get().body().more = true;
    _baslik_oku(o, akim, tampon, *p);
    int durum = p->get().result_int();
    // Interim replies (100 Continue, 102, 103) precede the real one; their bytes count too.
    if (durum >= 100 && durum < 200 && durum != 101) continue;
    y.durum = durum;
    break;
  }
  // The status is judged before the body is read, so the body of an error reply is never awaited.
  // A 101 also ends here, since no upgrade was asked for.
  if (y.durum < 200 || y.durum > 299) {
    y.govde.clear();
    throw HttpDurumHatasi(y.durum, "HTTP status " + std::to_string(y.durum));
  }
  // The limit: once the body buffer is full, what follows is not read.
  _besle(o, akim, tampon, *p, [&p] { return p->get().body().size == 0; });
  y.kesildi = !p->is_done();
  // The parser lowers body().size as it fills the buffer, so it now holds the unused space: with
  // sinir 1000 and 400 left, 600 bytes are kept.
  y.govde.resize(sinir - p->get().body().size);
  return y;
}

void _kapat(beast::tcp_stream& tcp) {
  // Errors are ignored because the peer may already have closed, and because this also runs while
  // another exception is on its way.
  error_code yoksay;
  tcp.socket().shutdown(tcp::socket::shutdown_both, yoksay);
  tcp.socket().close(yoksay);
}

// Name resolution on a thread of its own, so that the total deadline and a cancel reach it
// too: a resolver that does not answer in time is left to finish on its own.
tcp::resolver::results_type _coz(_Oturum& o, const std::string& sunucu, std::uint16_t port) {
  struct Durum {
    std::mutex kilit;
    std::condition_variable cv;
    bool bitti = false;
    error_code ec;
    tcp::resolver::results_type uclar;
  };
  // Shared with the detached thread, which may outlive this call after a time-out or cancel; host
  // and port are copied into it for the same reason, and it uses its own io_context instead of the
  // one in `o`.
  auto d = std::make_shared<Durum>();
  std::thread([d, sunucu, port] {
    net::io_context ioc;
    tcp::resolver cozucu(ioc);
    error_code ec;
    auto uclar = cozucu.resolve(sunucu, std::to_string(port), ec);
    std::lock_guard<std::mutex> k(d->kilit);
    d->ec = ec;
    d->uclar = std::move(uclar);
    d->bitti = true;
    d->cv.notify_all();
  }).detach();
  std::unique_lock<std::mutex> k(d->kilit);
  for (;;) {
    if (d->bitti) break;
    if (o.iptal_istendi()) throw DamgaIptal("stamping cancelled");
    // Wakes at least every 100 ms to look at the cancel query. The per-wait time-out only shortens
    // this step; the lookup itself is bounded by the total deadline, which bekleme() enforces by
    // throwing.
    auto bekle = std::min<saat::duration>(o.bekleme(), IPTAL_ARALIGI);
    d->cv.wait_for(k, bekle, [&] { return d->bitti; });
    if (!d->bitti && saat::now() >= o.son) throw ZamanAsimi(ETIMEDOUT, "timed out connecting");
  }
  if (d->ec) _hata_at(d->ec, _Asama::BAGLANTI);
  return d->uclar;
}

}  // namespace

HttpYaniti http_post(const std::string& adres_metni, const std::string& govde,
                     const std::string& icerik_turu, double zaman_asimi, std::size_t sinir,
                     double toplam_sure, const Iptal& iptal) {
  auto saniye = [](double x) {
    // Zero, negative, NaN and infinite values all become 0, which times out at once and does not
    // mean "no limit". The cap of 1e9 seconds is 1e18 ns, which still fits a 64-bit nanosecond
    // count.
    return std::chrono::duration_cast<saat::duration>(
        std::chrono::duration<double>(std::isfinite(x) && x > 0 ? std::min(x, 1e9) : 0));
  };
  // Declared before the streams, since its io_context must outlive them.
  _Oturum o;
  o.sure = saniye(zaman_asimi);
  o.son = saat::now() + saniye(toplam_sure);
  o.iptal = &iptal;
  // One allowance for the whole call: a proxy's tunnel reply, interim replies, headers and body
  // all draw on it.
  o.kalan_bayt = sinir + BASLIK_PAYI;
  Adres a = adres_coz(adres_metni);
  std::optional<Vekil> vekil = vekil_bul(a.sema, a.sunucu, a.port);

  beast::tcp_stream tcp(o.ioc);
  o.tcp = &tcp;
  {
    // With a proxy only the proxy's name is resolved here; the target's name is passed on to it as
    // text.
    const std::string& hedef = vekil ? vekil->sunucu : a.sunucu;
    std::uint16_t hedef_port = vekil ? vekil->port : a.port;
    auto uclar = _coz(o, hedef, hedef_port);
    tcp.expires_after(o.bekleme());
    auto ec = _bekle(o, [&](auto h) { tcp.async_connect(uclar, std::move(h)); });
    if (ec) _hata_at(ec, _Asama::BAGLANTI);
  }

  std::string baslik = "Host: " + _host_basligi(a) + "\r\nContent-Type: " + icerik_turu +
                       "\r\nContent-Length: " + std::to_string(govde.size()) + "\r\n";
  bool tasindi = false;  // `tcp` now lives inside the TLS stream
  try {
    if (a.sema == "http") {
      // A proxy needs the absolute address in the request line to know where to forward; a server
      // reached directly gets the path alone.
      std::string hedef = vekil ? "http://" + _host_basligi(a) + a.yol : a.yol;
      std::string istek = "POST " + hedef + " HTTP/1.1\r\n" + baslik +
                          (vekil ? _vekil_kimligi(*vekil) : std::string()) +
                          "Connection: close\r\n\r\n" + govde;
      HttpYaniti y = _degis(o, tcp, istek, sinir);
      _kapat(tcp);
      return y;
    }

    if (vekil) {  // a tunnel through the proxy
      std::string yetki = _yetki_metni(a.sunucu, a.port);
      // The proxy credentials go into this request only; the POST sent later inside the tunnel
      // does not contain them.
      std::string istek = "CONNECT " + yetki + " HTTP/1.1\r\nHost: " + yetki + "\r\n" +
                          _vekil_kimligi(*vekil) + "\r\n";
      _yaz(o, tcp, istek);
      beast::flat_buffer tampon;
      http::response_parser<http::empty_body> p;
      p.header_limit(BASLIK_SINIRI);
      // Must be set before the header is parsed, or the parser would wait for a body that never
      // comes.
      p.skip(true);  // a reply to CONNECT has no body
      _baslik_oku(o, tcp, tampon, p);
      int durum = p.get().result_int();
      if (durum < 200 || durum > 299)
        throw HttpDurumHatasi(durum, "proxy refused the tunnel, status " + std::to_string(durum));
      // The TLS stream reads from the socket, not from this buffer, so any bytes here would be
      // lost to the handshake.
      if (tampon.size() != 0) throw HttpHatasi("proxy sent data after the tunnel reply");
    }

    net::ssl::context ctx(net::ssl::context::tls_client);
    error_code ec;
    ctx.set_default_verify_paths(ec);
    if (ec) throw TlsHatasi("trusted roots could not be loaded");
    ctx.set_verify_mode(net::ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> tls(std::move(tcp), ctx);
    // From here on `tcp` is moved-from: the outer handler must leave it alone, and o.tcp must
    // point to the inner stream or a cancel would miss the running operation.
    tasindi = true;
    o.tcp = &beast::get_lowest_layer(tls);
    SSL* ssl = tls.native_handle();
    // Ties the certificate to the requested host, which verify_peer alone does not do. An address
    // is compared with the certificate's IP entries and sent without SNI, which allows only names.
    // Both must be set before the handshake.
    if (_ip_coz(a.sunucu)) {
      if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), a.sunucu.c_str()) != 1)
        throw TlsHatasi("TLS set-up failed");
    } else {
      if (SSL_set_tlsext_host_name(ssl, a.sunucu.c_str()) != 1 ||
          SSL_set1_host(ssl, a.sunucu.c_str()) != 1)
        throw TlsHatasi("TLS set-up failed");
    }
    try {
      _sure_koy(o, tls);
      ec = _bekle(o, [&](auto h) { tls.async_handshake(net::ssl::stream_base::client, std::move(h)); });
      if (ec) _hata_at(ec, _Asama::TLS);
      std::string istek = "POST " + a.yol + " HTTP/1.1\r\n" + baslik + "Connection: close\r\n\r\n" + govde;
      HttpYaniti y = _degis(o, tls, istek, sinir);
      _kapat(beast::get_lowest_layer(tls));
      return y;
    } catch (...) {
      // Closed here because `tls` no longer exists when the outer handler runs.
      _kapat(beast::get_lowest_layer(tls));
      throw;
    }
  } catch (...) {
    if (!tasindi) _kapat(tcp);
    throw;
  }
}

// ---------------------------------------------------------------------------------------------
// Authorities.

const std::vector<Yetkili> VARSAYILAN = {
    {"digicert", "http://timestamp.digicert.com/"},
    {"globalsign", "http://timestamp.globalsign.com/tsa/r6advanced1"},
};

// Both addresses use https, so http_post takes the TLS path for them and tunnels through a proxy,
// while the entries of VARSAYILAN go out as plain http.
const std::vector<Yetkili> ISTEGE_BAGLI = {
    {"freetsa", "https://freetsa.org/tsr"},
    {"sectigo", "https://timestamp.sectigo.com/qualified"},
};

// The keys must equal the codes in the two lists above; ad() returns a code without an entry
// unchanged, so a forgotten one shows up as its bare code.
const std::map<std::string, std::string> ADLAR = {
    {"digicert", "DigiCert"},
    {"globalsign", "GlobalSign"},
    {"freetsa", "FreeTSA"},
    {"sectigo", "Sectigo"},
};

std::string ad(std::string_view kod) {
  auto it = ADLAR.find(std::string(kod));
  return it == ADLAR.end() ? std::string(kod) : it->second;
}

// Fills 8 bytes from the kernel's random source. getrandom may deliver fewer bytes than asked or
// be interrupted by a signal, so the loop continues where it stopped; any other failure is raised,
// not replaced by a weaker source.
std::uint64_t nonce_cek() {
  std::uint64_t n = 0;
  auto* p = reinterpret_cast<unsigned char*>(&n);
  std::size_t alinan = 0;
  while (alinan < sizeof n) {
    ssize_t r = getrandom(p + alinan, sizeof n - alinan, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      errno_hatasi_at("random source failed");
    }
    alinan += static_cast<std::size_t>(r);
  }
  // Clears the top bit, leaving a value from 0 to 2^63 - 1.
  return n & 0x7fffffffffffffffULL;
}

AlinanDamga damga_al(std::string_view ozet, const std::string& adres, double zaman_asimi,
                     double toplam_sure, const Iptal& iptal) {
  namespace rfc3161 = cekirdek::rfc3161;
  // A fresh nonce for each call goes into the request and again into yanit_coz together with the
  // digest, so that the reply can be matched to this very request.
  std::uint64_t nonce = nonce_cek();
  std::string istek = rfc3161::istek(ozet, nonce);
  HttpYaniti y =
      http_post(adres, istek, ISTEK_TURU, zaman_asimi, YANIT_SINIRI, toplam_sure, iptal);
  AlinanDamga sonuc;
  // The raw reply is moved into the result first and decoded from there; y.govde must not be used
  // afterwards. A failure in decoding or in the signature check throws, so no partly filled result
  // is returned.
  sonuc.ham = std::move(y.govde);
  sonuc.damga = rfc3161::yanit_coz(sonuc.ham, ozet, rfc3161::Tamsayi(nonce));
  sonuc.imzaci = rfc3161::imza_dogrula(sonuc.damga);
  return sonuc;
}

}  // namespace kestrova::sistem::tsa
