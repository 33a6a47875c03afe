/*
 * Turns one OpenSSL chain verification into a mask of error bits and a status word. `dogrula`
 * decodes the signer and the other certificates, fills a trust store, runs the verification with a
 * callback that notes each error code in a set, and maps that set through `_hata_biti` into a mask
 * that `durum_adi` ranks. The set, not OpenSSL's return value, carries the verdict, because the
 * callback overrides every failure. Certificates, store and context belong to a single call; the
 * thread's OpenSSL error queue is the state shared with other code.
 */
#include "kestrova/sistem/zincir.hpp"

#include "kestrova/cekirdek/rfc3161.hpp"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <memory>
#include <set>
#include <system_error>

namespace kestrova::sistem::zincir {

namespace rfc3161 = kestrova::cekirdek::rfc3161;

namespace {

// Further chain error bits, numbered as the Windows chain engine numbers them, for the
// OpenSSL errors that none of the named bits covers. Each makes the chain "gecersiz".
constexpr std::uint32_t _IPTAL_EDILMIS = 0x4;
constexpr std::uint32_t _GECERSIZ_UZANTI = 0x100;
constexpr std::uint32_t _GECERSIZ_POLITIKA = 0x200;
constexpr std::uint32_t _GECERSIZ_TEMEL_KISIT = 0x400;
constexpr std::uint32_t _GECERSIZ_AD_KISITI = 0x800;
constexpr std::uint32_t _DESTEKSIZ_AD_KISITI = 0x1000;
constexpr std::uint32_t _IZINSIZ_AD = 0x4000;
constexpr std::uint32_t _HARIC_AD = 0x8000;
constexpr std::uint32_t _ZAYIF_IMZA = 0x100000;
constexpr std::uint32_t _ACIKCA_GUVENILMEZ = 0x4000000;
constexpr std::uint32_t _DESTEKSIZ_KRITIK_UZANTI = 0x8000000;
// An OpenSSL error without a counterpart.
constexpr std::uint32_t _DIGER = 0x80000000;

struct _X509Sil {
  void operator()(X509* x) const noexcept { X509_free(x); }
};
struct _DepoSil {
  void operator()(X509_STORE* d) const noexcept { X509_STORE_free(d); }
};
struct _BaglamSil {
  void operator()(X509_STORE_CTX* b) const noexcept { X509_STORE_CTX_free(b); }
};
// Frees the stack together with the certificates in it, so a certificate pushed onto it must not
// be freed elsewhere.
struct _YiginSil {
  void operator()(STACK_OF(X509) * y) const noexcept { sk_X509_pop_free(y, X509_free); }
};

// The caller owns the returned certificate; null means the bytes were refused. `d2i_X509` moves
// `p` just past what it parsed, so a 900-byte certificate followed by one stray byte leaves `p` at
// 900 of 901 and is refused.
X509* _der_oku(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (x && p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) {
    X509_free(x);  // bytes after the certificate
    return nullptr;
  }
  return x;
}

// The verification errors met while OpenSSL builds and judges the chain. The callback lets
// the check go on after every error, so that all of them are seen.
struct _Bulgular {
  std::set<int> hatalar;
};

// Returning 1 tells OpenSSL to treat the error as accepted, so `X509_verify_cert` can report
// success for a chain with errors. The set keeps a code once, even if several certificates raise
// it.
int _geri_cagir(int tamam, X509_STORE_CTX* baglam) {
  if (!tamam) {
    auto* b = static_cast<_Bulgular*>(X509_STORE_CTX_get_app_data(baglam));
    if (b) b->hatalar.insert(X509_STORE_CTX_get_error(baglam));
  }
  return 1;
}

// Errors that mean the check itself broke, not the chain.
bool _ic_hata(int e) {
  // These codes end in an exception in `dogrula`. Without this test they would fall to `_DIGER`
  // and a broken check would be reported as an invalid certificate.
  return e == X509_V_ERR_UNSPECIFIED || e == X509_V_ERR_OUT_OF_MEM ||
         e == X509_V_ERR_INVALID_CALL || e == X509_V_ERR_STORE_LOOKUP;
}

}  // namespace

std::uint32_t _hata_biti(int e) {
  switch (e) {
    case X509_V_OK:
      return 0;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return ZAMAN_GECERSIZ;
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_NO_ISSUER_PUBLIC_KEY:
    case X509_V_ERR_UNSUPPORTED_SIGNATURE_ALGORITHM:
    case X509_V_ERR_SIGNATURE_ALGORITHM_MISMATCH:
    case X509_V_ERR_SIGNATURE_ALGORITHM_INCONSISTENCY:
      return IMZA_GECERSIZ;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE:
      return KULLANIM_UYMAZ;
    // Here the chain did end in a self-signed certificate, but not a trusted one; when an issuer
    // is not found at all, the code falls under `KISMI_ZINCIR` below.
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return KOK_GUVENILMEZ;
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
      return IPTAL_DURUMU_BILINMIYOR;
    case X509_V_ERR_CERT_CHAIN_TOO_LONG:
    case X509_V_ERR_PATH_LOOP:
      return DONGUSEL;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return KISMI_ZINCIR;
    case X509_V_ERR_CERT_REVOKED:
      return _IPTAL_EDILMIS;
    case X509_V_ERR_INVALID_EXTENSION:
    case X509_V_ERR_UNSUPPORTED_EXTENSION_FEATURE:
      return _GECERSIZ_UZANTI;
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
    case X509_V_ERR_NO_EXPLICIT_POLICY:
      return _GECERSIZ_POLITIKA;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_INVALID_NON_CA:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
    case X509_V_ERR_PATHLEN_INVALID_FOR_NON_CA:
    case X509_V_ERR_PATHLEN_WITHOUT_KU_KEY_CERT_SIGN:
    case X509_V_ERR_KU_KEY_CERT_SIGN_INVALID_FOR_NON_CA:
      return _GECERSIZ_TEMEL_KISIT;
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
      return _GECERSIZ_AD_KISITI;
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
      return _DESTEKSIZ_AD_KISITI;
    case X509_V_ERR_PERMITTED_VIOLATION:
      return _IZINSIZ_AD;
    case X509_V_ERR_EXCLUDED_VIOLATION:
      return _HARIC_AD;
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
    case X509_V_ERR_CA_MD_TOO_WEAK:
      return _ZAYIF_IMZA;
    case X509_V_ERR_CERT_REJECTED:
      return _ACIKCA_GUVENILMEZ;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
      return _DESTEKSIZ_KRITIK_UZANTI;
    // A code not listed above still sets a bit, so an unfamiliar error can't leave the mask at 0,
    // which reads as "guvenilir".
    default:
      return _DIGER;
  }
}

std::string durum_adi(std::uint32_t bitler) {
  bitler &= ~IPTAL_DURUMU_BILINMIYOR;
  // The order of the tests is the ranking: 1 | 65536 gives "gecersiz", 65536 | 32 gives
  // "eksik_zincir", and 64 alone was removed above and gives "guvenilir".
  if (bitler & (ZAMAN_GECERSIZ | IMZA_GECERSIZ | KULLANIM_UYMAZ | DONGUSEL)) return "gecersiz";
  if (bitler & KISMI_ZINCIR) return "eksik_zincir";
  if (bitler & KOK_GUVENILMEZ) return "kok_guvenilmez";
  return bitler == 0 ? "guvenilir" : "gecersiz";
}

ZincirSonucu dogrula(const std::string& sertifika_der, const std::vector<std::string>& digerleri_der,
                     std::chrono::sys_time<std::chrono::microseconds> zaman,
                     const std::filesystem::path& kokler) {
  std::unique_ptr<X509, _X509Sil> yaprak(_der_oku(sertifika_der));
  if (!yaprak) {
    ERR_clear_error();
    throw SistemHatasi(EINVAL, "certificate not accepted by Windows");
  }

  // The context keeps plain pointers to the leaf, the store and the stack. It is declared after
  // them, so it is destroyed before them.
  std::unique_ptr<X509_STORE, _DepoSil> depo(X509_STORE_new());
  std::unique_ptr<STACK_OF(X509), _YiginSil> digerleri(sk_X509_new_null());
  std::unique_ptr<X509_STORE_CTX, _BaglamSil> baglam(X509_STORE_CTX_new());
  if (!depo || !digerleri || !baglam) throw SistemHatasi(ENOMEM, "chain could not be built");

  std::error_code ec;
  // With `ec` passed, a missing path doesn't throw but yields a type that ends in the `DosyaYok`
  // branch. Symbolic links are followed, so a link to a folder counts as a folder.
  auto tur = kokler.empty() ? std::filesystem::file_type::none
                            : std::filesystem::status(kokler, ec).type();
  int yuklendi = 0;
  if (kokler.empty()) {
    yuklendi = X509_STORE_set_default_paths(depo.get());
  } else if (tur == std::filesystem::file_type::directory) {
    // This only registers the folder; certificates are looked up in it by subject hash during the
    // verification, so success here doesn't show that it holds any root.
    yuklendi = X509_STORE_load_path(depo.get(), kokler.c_str());
  } else if (tur == std::filesystem::file_type::regular) {
    yuklendi = X509_STORE_load_file(depo.get(), kokler.c_str());
  } else {
    throw DosyaYok(ENOENT, "trusted roots not found");
  }
  if (yuklendi != 1) {
    ERR_clear_error();
    throw SistemHatasi(EIO, "trusted roots could not be loaded");
  }

  for (const auto& der : digerleri_der) {
    X509* x = _der_oku(der);
    if (!x) continue;  // an unreadable certificate is left out
    // A successful push hands `x` to the stack; after a failed one it still belongs to this loop
    // and is freed by hand.
    if (!sk_X509_push(digerleri.get(), x)) {
      X509_free(x);
      throw SistemHatasi(ENOMEM, "chain could not be built");
    }
  }
  // Skipped certificates leave entries in the thread's error queue, which are dropped before the
  // verification.
  ERR_clear_error();

  _Bulgular bulgular;
  // The init call resets the context, so the purpose, callback, app data and time must all be set
  // after it.
  if (X509_STORE_CTX_init(baglam.get(), depo.get(), yaprak.get(), digerleri.get()) != 1 ||
      X509_STORE_CTX_set_purpose(baglam.get(), X509_PURPOSE_TIMESTAMP_SIGN) != 1) {
    ERR_clear_error();
    throw SistemHatasi(ENOMEM, "chain could not be built");
  }
  X509_STORE_CTX_set_app_data(baglam.get(), &bulgular);
  X509_STORE_CTX_set_verify_cb(baglam.get(), _geri_cagir);
  X509_VERIFY_PARAM* ayar = X509_STORE_CTX_get0_param(baglam.get());
  // Rounds down to whole seconds, so 10.9 s becomes 10 s. Setting a time also makes OpenSSL judge
  // validity at that moment instead of the current clock.
  X509_VERIFY_PARAM_set_time(
      ayar, static_cast<time_t>(std::chrono::floor<std::chrono::seconds>(zaman).time_since_epoch().count()));

  int sonuc = X509_verify_cert(baglam.get());
  // Picks up an error that ended the verification without passing through the callback.
  if (sonuc <= 0) {
    int e = X509_STORE_CTX_get_error(baglam.get());
    if (e != X509_V_OK) bulgular.hatalar.insert(e);
  }
  ERR_clear_error();
  for (int e : bulgular.hatalar)
    if (_ic_hata(e)) throw SistemHatasi(EIO, "chain could not be built");
  // A failure with no recorded code would give mask 0 and so "guvenilir"; it has to be raised
  // instead.
  if (sonuc < 0 || (sonuc == 0 && bulgular.hatalar.empty()))
    throw SistemHatasi(EIO, "chain could not be built");

  std::uint32_t bitler = 0;
  // Different codes add up: an expired certificate (1) under an untrusted self-signed root (32)
  // gives 33, which is "gecersiz".
  for (int e : bulgular.hatalar) bitler |= _hata_biti(e);

  ZincirSonucu z;
  z.hata_bitleri = bitler;
  z.durum = durum_adi(bitler);
  // The chain is borrowed from the context and must not be freed here. The leaf is at index 0, so
  // the last entry is the highest certificate reached, which in an incomplete chain is not a root.
  STACK_OF(X509)* zincir = X509_STORE_CTX_get0_chain(baglam.get());
  if (zincir && sk_X509_num(zincir) > 0) {
    X509* ust = sk_X509_value(zincir, sk_X509_num(zincir) - 1);
    z.kok = rfc3161::rfc4514(X509_get_subject_name(ust));
  }
  return z;
}

}  // namespace kestrova::sistem::zincir
