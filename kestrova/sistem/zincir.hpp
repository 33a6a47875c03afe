// The check of a time-stamp signer's certificate chain at the stamped time.
//
// OpenSSL builds and judges the chain: the token's other certificates are the untrusted
// intermediates, the trust store (the system's, OpenSSL's default, unless a caller names another)
// gives the roots, the check time is genTime, the purpose is time stamping, nothing is fetched
// and revocation is not checked. Every verification error that OpenSSL reports on the way is
// collected and turned into the chain error bits below, and those into one status code.
#pragma once

#include "kestrova/hata.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::sistem::zincir {

// Chain error bits.
inline constexpr std::uint32_t ZAMAN_GECERSIZ = 1;            // not valid at the check time
inline constexpr std::uint32_t IMZA_GECERSIZ = 8;             // a signature does not verify
inline constexpr std::uint32_t KULLANIM_UYMAZ = 16;           // not valid for time stamping
inline constexpr std::uint32_t KOK_GUVENILMEZ = 32;           // the root is not trusted here
inline constexpr std::uint32_t IPTAL_DURUMU_BILINMIYOR = 64;  // revocation unknown (never set)
inline constexpr std::uint32_t DONGUSEL = 128;                // the chain runs in a circle
inline constexpr std::uint32_t KISMI_ZINCIR = 65536;          // no root was reached

// id-kp-timeStamping.
inline constexpr const char* ZAMAN_DAMGASI_KULLANIMI = "1.3.6.1.5.5.7.3.8";

// The system's trusted roots: OpenSSL's default trust store (its certificate file and folder
// of hashed names, which the environment variables SSL_CERT_FILE and SSL_CERT_DIR replace), so
// that a user's private root placed there counts as the system's. Named by the empty path.
inline const std::filesystem::path SISTEM_KOKLERI = {};

// The result of one check.
struct ZincirSonucu {
  std::string durum;               // "guvenilir", "eksik_zincir", "kok_guvenilmez", "gecersiz"
  std::string kok;                 // subject (RFC 4514) of the top certificate reached, or empty
  std::uint32_t hata_bitleri = 0;  // the chain error bits found
};

// Checks the chain of `sertifika_der` (the signer, DER) at `zaman` for time stamping, with
// `digerleri_der` (the token's other certificates, DER; unreadable ones are left out) as
// intermediates and the certificates of `kokler` (a folder of hashed names or a PEM file; the
// empty path for the system's store) as the trusted roots. An invalid, incomplete or untrusted chain is a result.
// Raises a SistemHatasi kind when the signer certificate cannot be read ("certificate not
// accepted by Windows"), when the roots cannot be loaded or when no chain can be built ("chain
// could not be built").
ZincirSonucu dogrula(const std::string& sertifika_der, const std::vector<std::string>& digerleri_der,
                     std::chrono::sys_time<std::chrono::microseconds> zaman,
                     const std::filesystem::path& kokler = SISTEM_KOKLERI);

// The status code of a set of chain error bits: the revocation bit says nothing; then an
// invalid certificate ("gecersiz") outranks an incomplete chain ("eksik_zincir"), which
// outranks an untrusted root ("kok_guvenilmez"); no bit left is "guvenilir", any other bit
// left is "gecersiz".
std::string durum_adi(std::uint32_t bitler);

// The chain error bits that one OpenSSL verification error (X509_V_ERR_*) stands for.
std::uint32_t _hata_biti(int openssl_hatasi);

}  // namespace kestrova::sistem::zincir
