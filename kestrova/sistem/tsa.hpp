// The client of one RFC 3161 time-stamp authority and the built-in list of authorities.
//
// `damga_al` sends the 32-byte digest (with a fresh random nonce) in one HTTP/1.1 POST, reads
// the reply up to YANIT_SINIRI bytes and hands it to the pure reply and signature checks. The
// HTTP client below it speaks plain HTTP and HTTPS (server certificate checked against the
// system's trusted roots and the host name) and follows the proxy environment variables.
#pragma once

#include "kestrova/cekirdek/rfc3161.hpp"
#include "kestrova/hata.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::sistem::tsa {

// ---------------------------------------------------------------------------------------------
// Errors of the HTTP client.

// The peer's reply is not HTTP (a malformed status line, header or chunk). Neither an
// operating-system error nor a DamgaHatasi.
KESTROVA_HATA(HttpHatasi, Hata, "kestrova.sistem.tsa");

// The server (or the proxy, for a tunnel) answered with a status outside 200 to 299. An
// operating-system error: the authority counts as unreachable.
class HttpDurumHatasi : public SistemHatasi {
 public:
  HttpDurumHatasi(int durum, std::string mesaj);
  int durum() const noexcept { return _durum; }

 private:
  int _durum;
};

// The caller's cancel query answered true while the exchange ran: the connection was
// dropped. Neither an operating-system error nor a DamgaHatasi.
class DamgaIptal : public Hata {
 public:
  explicit DamgaIptal(std::string mesaj);
};

// The TLS handshake failed, the server's certificate included (untrusted, expired, another
// host name). A connection error.
class TlsHatasi : public BaglantiHatasi {
 public:
  explicit TlsHatasi(std::string mesaj);
};

// ---------------------------------------------------------------------------------------------
// Proxy selection.

// A proxy taken from the environment: an HTTP proxy at `sunucu`:`port`, with the credentials
// of its address (already percent-decoded) when it names any.
struct Vekil {
  std::string sunucu;
  std::uint16_t port = 0;
  std::optional<std::string> kullanici;
  std::optional<std::string> parola;
};

// Reads one environment variable; absent when it is not set.
using OrtamOkuyucu = std::function<std::optional<std::string>(const std::string& ad)>;
// The process environment.
std::optional<std::string> surec_ortami(const std::string& ad);

// The proxy for a request to `sunucu`:`port` over `sema` ("http" or "https"): "<sema>_proxy",
// else "all_proxy", the lower-case name before the upper-case one, each counting only when
// not empty. No proxy for a loopback host (localhost, 127.0.0.0/8, ::1) nor for a host that
// "no_proxy" (either case) names: "*", a host name that matches the host or one of its parent
// domains (a leading "." or "*." allowed), an IP address or an address/prefix block, each
// optionally with ":port". Upper-case HTTP_PROXY is ignored when REQUEST_METHOD is set (a CGI
// environment, where the request can set it). A proxy address that is not "http://" (or has
// no scheme) raises SistemHatasi (EPROTONOSUPPORT): the request is not sent without it.
std::optional<Vekil> vekil_bul(std::string_view sema, std::string_view sunucu,
                               std::uint16_t port,
                               const OrtamOkuyucu& ortam = surec_ortami);

// ---------------------------------------------------------------------------------------------
// The HTTP client.

// A parsed "http" or "https" address.
struct Adres {
  std::string sema;    // "http" or "https", lower case
  std::string sunucu;  // host name or IP address, without the brackets of an IPv6 literal
  std::uint16_t port = 0;
  std::string yol;     // path and query, "/" when empty
};
// Raises GecersizDeger for anything else (another scheme, credentials, a bad port).
Adres adres_coz(std::string_view adres);

struct HttpYaniti {
  int durum = 0;
  std::string govde;     // at most `sinir` bytes
  bool kesildi = false;  // the body was longer than `sinir`; the rest was not read
};

// Asked about every 0.1 s while an exchange waits; true stops it.
using Iptal = std::function<bool()>;

// The longest head (status line and header fields) of one reply, interim ones included.
inline constexpr std::size_t BASLIK_SINIRI = 65536;
// What an exchange may read besides the body limit: heads, chunk lines, trailers.
inline constexpr std::size_t BASLIK_PAYI = 65536;
// The default total time of one exchange, in seconds.
inline constexpr double TOPLAM_SURE = 60;

// Sends one POST of `govde` with the one header Content-Type `icerik_turu` (besides Host,
// Content-Length and Connection) and reads the reply body up to `sinir` bytes. `zaman_asimi`
// (seconds) bounds connecting, each write and each wait for data; `toplam_sure` (seconds)
// bounds the whole exchange, name resolution included. Every byte read, heads, interim
// replies, chunk lines and trailers included, counts against one allowance of `sinir` +
// BASLIK_PAYI. `iptal` is asked about every 0.1 s. The connection is closed before the call
// returns, also after a failure. Uses vekil_bul with the process environment. Errors:
// SistemHatasi kinds (ZamanAsimi, also for the total time, BaglantiReddedildi, BaglantiKoptu,
// BaglantiHatasi, TlsHatasi, HttpDurumHatasi) when the server cannot be reached or answers
// with a status outside 2xx; HttpHatasi for a reply that is not HTTP or reads past the
// allowance; DamgaIptal when `iptal` answered true.
HttpYaniti http_post(const std::string& adres, const std::string& govde,
                     const std::string& icerik_turu, double zaman_asimi, std::size_t sinir,
                     double toplam_sure = TOPLAM_SURE, const Iptal& iptal = {});

// ---------------------------------------------------------------------------------------------
// Authorities.

inline constexpr double ZAMAN_ASIMI = 15;  // seconds
inline constexpr std::size_t YANIT_SINIRI = 1048576;
inline constexpr const char* ISTEK_TURU = "application/timestamp-query";

// One authority: its code (in stamp results and "damga-<code>.tsr") and its endpoint.
struct Yetkili {
  std::string kod;
  std::string adres;
};

// Asked one after the other after a capture.
extern const std::vector<Yetkili> VARSAYILAN;
// Defined, asked nowhere by default.
extern const std::vector<Yetkili> ISTEGE_BAGLI;
// Display names, proper names never translated.
extern const std::map<std::string, std::string> ADLAR;

// The display name of `kod`, or `kod` itself when ADLAR lacks it.
std::string ad(std::string_view kod);

// A stamp that answers its request.
struct AlinanDamga {
  std::string ham;                        // the reply body as read: the whole DER TimeStampResp
  cekirdek::rfc3161::Damga damga;         // the parsed token
  cekirdek::rfc3161::Imzaci imzaci;       // its signer
};

// A uniformly random 63-bit nonce from the system's secure random source.
std::uint64_t nonce_cek();

// Asks the authority at `adres` for a stamp over the SHA-256 digest `ozet` with a fresh nonce:
// one POST, the reply read up to YANIT_SINIRI bytes, then the reply check (status, digest,
// this nonce) and the signature check. `zaman_asimi` (seconds) bounds connecting and each wait
// for data, `toplam_sure` the whole exchange; `iptal` stops it within about 0.1 s. Catches,
// logs and retries nothing: a digest that is not 32 bytes raises GecersizDeger before anything
// is sent; an unreachable authority, a status outside 2xx or the total time passing a
// SistemHatasi kind; a refused or untrustworthy reply DamgaHatasi; a reply that is not HTTP
// HttpHatasi; a cancel DamgaIptal. The signer's chain is not checked here (see sistem/zincir).
AlinanDamga damga_al(std::string_view ozet, const std::string& adres,
                     double zaman_asimi = ZAMAN_ASIMI, double toplam_sure = TOPLAM_SURE,
                     const Iptal& iptal = {});

}  // namespace kestrova::sistem::tsa
