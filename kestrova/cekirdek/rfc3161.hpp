// RFC 3161 time stamps: the request over a SHA-256 digest, the check that a reply answers that
// request, and the check of the token's CMS signature and signer certificate.
//
// Replies are untrusted input. They are read with a small strict DER reader of our own (single
// tag bytes, minimal definite lengths, every length bounded by the bytes present) that reads one
// level at a time and never recurses, so deep nesting costs no stack. Every fault of a reply
// raises DamgaHatasi with a short fixed English reason. OpenSSL does the certificate parsing,
// the digests and the signature verification.
//
// Pure (no file, clock or network) and thread-safe: nothing is shared between calls.
#pragma once

#include "kestrova/hata.hpp"

#include <openssl/obj_mac.h>
#include <openssl/types.h>

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::cekirdek::rfc3161 {

// Byte strings are held in std::string (any byte value, no text meaning).

// A UTC date-time with microseconds.
using Zaman = std::chrono::sys_time<std::chrono::microseconds>;

// A signed integer of any size (serial numbers reach 160 bits; a hostile reply may carry
// longer ones). Held as sign and magnitude; zero is never negative.
class Tamsayi {
 public:
  Tamsayi() = default;
  template <std::integral T>
  Tamsayi(T n) {  // NOLINT: implicit, so that plain numbers compare and pass as nonces
    if constexpr (std::is_signed_v<T>) {
      _negatif = n < 0;
      _mutlak_kur(_negatif ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n));
    } else {
      _mutlak_kur(static_cast<std::uint64_t>(n));
    }
    if (_buyukluk.empty()) _negatif = false;
  }
  // From big-endian two's-complement bytes (the content of a DER INTEGER); empty is zero.
  static Tamsayi ikiye_tumleyenden(std::string_view bayt);
  // From a sign and big-endian magnitude bytes (leading zero bytes allowed).
  static Tamsayi buyukluktan(bool negatif, std::string_view buyukluk);

  bool negatif() const noexcept { return _negatif; }
  // The magnitude, big-endian, without leading zero bytes (empty for zero).
  const std::string& buyukluk() const noexcept { return _buyukluk; }
  // Decimal text with a leading "-" when negative. A magnitude wider than GENIS_SINIR bytes
  // is shown cut short: "0x", its first 16 hexadecimal digits, "... (<n> bytes)".
  std::string ondalik() const;
  static constexpr std::size_t GENIS_SINIR = 64;

  friend bool operator==(const Tamsayi&, const Tamsayi&) = default;

 private:
  void _mutlak_kur(std::uint64_t n);
  bool _negatif = false;
  std::string _buyukluk;
};

// The stamp error: a reply is not a time stamp the program can trust (malformed, refused,
// mismatched or badly signed). Its message is one of the module's fixed English reasons and
// never holds an address or a path. `neden` is the error it was made from, when there is one.
class DamgaHatasi : public GecersizDeger {
 public:
  explicit DamgaHatasi(std::string mesaj, std::exception_ptr neden = nullptr)
      : GecersizDeger(std::move(mesaj), "DamgaHatasi", "kestrova.cekirdek.rfc3161.DamgaHatasi"),
        _neden(std::move(neden)) {}
  const std::exception_ptr& neden() const noexcept { return _neden; }

 private:
  std::exception_ptr _neden;
};

// One DER element.
struct Oge {
  std::uint8_t etiket = 0;  // the single tag byte as read (0x30 SEQUENCE, 0xA0 [0], ...)
  std::string icerik;       // the content octets
  std::string ham;          // the whole element: tag, length octets and content
};

// The one element that makes up `veri` exactly, with tag `etiket` when given.
Oge tek(std::string_view veri, std::optional<std::uint8_t> etiket = std::nullopt);
// The consecutive elements that fill `icerik`, one level only.
std::vector<Oge> cocuklar(std::string_view icerik);

// Object identifiers, compared as dotted text.
inline const std::string SHA256_OID = "2.16.840.1.101.3.4.2.1";
enum class OzetIslevi { SHA256, SHA384, SHA512 };
// The digest algorithms a signer may name, with their hash.
inline const std::map<std::string, OzetIslevi> OZETLER = {
    {"2.16.840.1.101.3.4.2.1", OzetIslevi::SHA256},
    {"2.16.840.1.101.3.4.2.2", OzetIslevi::SHA384},
    {"2.16.840.1.101.3.4.2.3", OzetIslevi::SHA512},
};
inline const std::string SIGNED_DATA = "1.2.840.113549.1.7.2";
inline const std::string TSTINFO = "1.2.840.113549.1.9.16.1.4";
inline const std::string ICERIK_TURU = "1.2.840.113549.1.9.3";
inline const std::string MESAJ_OZETI = "1.2.840.113549.1.9.4";
inline const std::string RSA_ANAHTARI = "1.2.840.113549.1.1.1";
// Signature algorithms accepted with an RSA key (PKCS #1 v1.5) and with an EC key (ECDSA).
inline const std::set<std::string> RSA_IMZALARI = {
    "1.2.840.113549.1.1.11", "1.2.840.113549.1.1.12", "1.2.840.113549.1.1.13", RSA_ANAHTARI};
inline const std::set<std::string> EC_IMZALARI = {
    "1.2.840.10045.4.3.2", "1.2.840.10045.4.3.3", "1.2.840.10045.4.3.4", "1.2.840.10045.2.1"};
// id-kp-timeStamping, and the extensions a signer certificate may mark critical: basic
// constraints, key usage, extended key usage. These two are compared with what OpenSSL reports
// for a certificate, so they are held as OpenSSL's numeric identifiers (NIDs).
inline constexpr int ZAMAN_DAMGASI_KULLANIMI = NID_time_stamp;  // 1.3.6.1.5.5.7.3.8
inline const std::set<int> BILINEN_KRITIK = {
    NID_basic_constraints,  // 2.5.29.19
    NID_key_usage,          // 2.5.29.15
    NID_ext_key_usage,      // 2.5.29.37
};

// The DER TimeStampReq for the SHA-256 digest `ozet` (32 bytes, else GecersizDeger "SHA-256
// digest expected", not a DamgaHatasi) and `nonce`, asking for the signer certificate. The same
// arguments always give the same 62 to 69 bytes.
std::string istek(std::string_view ozet, std::uint64_t nonce);

// A reply that answers its request.
struct Damga {
  std::string token;             // the TimeStampToken (a ContentInfo) exactly as the reply holds it
  std::string tstinfo;           // the DER TSTInfo carried inside the token
  std::string politika;          // the TSA policy, dotted
  std::string ozet_algoritmasi;  // always SHA256_OID
  std::string ozet;              // the digest that was asked about
  Tamsayi seri;                  // the TSTInfo serial number
  Zaman zaman;                   // genTime
  std::optional<Tamsayi> nonce;  // the nonce the reply carries, if any
};

// Checks that the DER TimeStampResp `ham` grants a stamp over `ozet` with `nonce`; without a
// nonce (a stored reply checked again later) the nonce is not compared. Every fault of the reply
// raises DamgaHatasi. The token's signature is not looked at here: see imza_dogrula.
Damga yanit_coz(std::string_view ham, std::string_view ozet, std::optional<Tamsayi> nonce);

// The token's signer.
// A certificate name in the RFC 4514 string form that `Imzaci` uses for subject and issuer
// (the chain check names the root the same way).
std::string rfc4514(const X509_NAME* ad);

struct Imzaci {
  std::string konu;                  // subject, RFC 4514 form
  std::string yayinci;               // issuer, RFC 4514 form
  std::string parmak_izi_sha256;     // 64 lower-case hex digits of the certificate's SHA-256
  std::pair<Zaman, Zaman> gecerlilik;  // notBefore, notAfter
  std::string sertifika;             // the signer certificate, DER
  std::vector<std::string> digerleri;  // the token's other certificates, DER, in the set's order
};

// Checks that the token of `damga` was signed over its TSTInfo by a time-stamping certificate
// that the token carries and that was valid at genTime. The chain up to a trusted root and
// revocation are not checked here. Every fault raises DamgaHatasi.
Imzaci imza_dogrula(const Damga& damga);

}  // namespace kestrova::cekirdek::rfc3161
