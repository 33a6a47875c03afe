// A throwaway time-stamping PKI for tests, made with the openssl command in a temporary folder:
// a root CA, an intermediate CA under it and a time-stamping (TSA) certificate under that, any
// further certificate a test asks for, replies made by `openssl ts -reply`, and tokens signed by
// `openssl cms -sign` for certificate shapes that `openssl ts` refuses to sign with.
//
// openssl runs with the folder's own configuration file, never the system's. Every call works
// on files of its own, and the calls that share OpenSSL's serial files are serialised, so a
// loopback authority may call `yanit` from its own thread.
#pragma once

#include "yardim/yardim.hpp"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::test {

class TsaPki {
 public:
  struct Sertifika {
    std::filesystem::path pem;      // the certificate
    std::filesystem::path anahtar;  // its private key (PEM)
    std::string der;                // the certificate, DER
  };

  // The extensions of a proper time-stamping certificate.
  static const std::vector<std::string> TSA_UZANTILARI;

  struct SertifikaIstegi {
    std::string konu = "/CN=Test TSA";  // as `openssl req -subj` takes it (UTF-8)
    bool coklu_rdn = false;             // "+" in `konu` joins attributes of one RDN
    // "rsa": the folder's shared RSA 2048 key; "ec": its shared P-256 key; "rsa-yeni" and
    // "ec-yeni": a fresh key of that kind.
    std::string anahtar = "rsa";
    std::vector<std::string> uzantilar = TSA_UZANTILARI;  // lines of an extension file
    std::string baslangic;  // notBefore "YYYYMMDDHHMMSSZ"; empty: one day ago
    std::string bitis;      // notAfter; empty: ten years on
    const Sertifika* yayinci = nullptr;  // the intermediate CA when none
  };

  struct YanitIstegi {
    const Sertifika* imzaci = nullptr;  // the TSA certificate when none
    std::string ozet = "sha256";        // the signer's digest: sha256, sha384, sha512
    std::vector<const Sertifika*> zincir;  // extra certificates in the token; none given: the intermediate
    bool zincirsiz = false;             // no extra certificate at all
    std::string politika;               // the TSA policy; empty: POLITIKA
  };

  struct CmsIstegi {
    const Sertifika* imzaci = nullptr;  // the TSA certificate when none
    std::string ozet = "sha256";        // -md
    std::vector<const Sertifika*> zincir;  // -certfile; none given: the intermediate
    bool zincirsiz = false;
    bool cades = true;                  // a signing-certificate-v2 attribute, as `ts -verify` wants
    std::vector<std::string> ek;        // further arguments of `openssl cms -sign`
  };

  static constexpr const char* POLITIKA = "1.3.6.1.4.1.99999.1";

  TsaPki();
  TsaPki(const TsaPki&) = delete;
  TsaPki& operator=(const TsaPki&) = delete;

  const Sertifika& kok() const { return _kok; }
  const Sertifika& ara() const { return _ara; }
  const Sertifika& tsa() const { return _tsa; }
  const std::filesystem::path& klasor() const { return _klasor.yol(); }
  // The folder's openssl configuration (with the [tsa] section of `openssl ts -reply`).
  const std::filesystem::path& ayar() const { return _ayar; }

  // A new certificate as asked, issued with `openssl ca`.
  Sertifika sertifika(const SertifikaIstegi& istek);

  // `openssl ts -reply` over the DER TimeStampReq `istek`: the DER TimeStampResp.
  std::string yanit(std::string_view istek, const YanitIstegi& secenek);
  std::string yanit(std::string_view istek);
  // `openssl ts -reply -in ... -text` of a DER TimeStampResp.
  std::string yanit_metni(std::string_view yanit);
  // `openssl ts -verify` of a DER TimeStampResp against the digest (hex), trusting the root,
  // with the intermediate at hand as an untrusted certificate.
  KomutSonucu yanit_dogrula(std::string_view yanit, std::string_view ozet_hex);

  // `openssl cms -sign -binary -nodetach -econtent_type <TSTInfo>` over the DER TSTInfo
  // `tstinfo`: the DER token (a ContentInfo).
  std::string cms_imzala(std::string_view tstinfo, const CmsIstegi& secenek);
  std::string cms_imzala(std::string_view tstinfo);
  // A TimeStampResp of status `durum` around `token` (no token when it is empty).
  static std::string yanit_yap(std::string_view token, int durum = 0);

  // Runs openssl with the folder's configuration; a failure throws with openssl's messages.
  std::string openssl(const std::vector<std::string>& argumanlar);

 private:
  std::filesystem::path _yeni_yol(const std::string& ek);
  std::string _dosyaya(std::string_view icerik, const std::string& ek);
  Sertifika _yukle(const std::filesystem::path& pem, const std::filesystem::path& anahtar);
  std::string _anahtar_yap(const std::string& tur);

  GeciciKlasor _klasor;
  std::filesystem::path _ayar;
  std::atomic<unsigned> _sayac{0};
  std::mutex _kilit;  // OpenSSL's serial and index files
  std::filesystem::path _rsa_anahtar, _ec_anahtar;
  Sertifika _kok, _ara, _tsa;
};

// Hex of bytes (lower case), and bytes of hex.
std::string hex(std::string_view bayt);
std::string hexten(std::string_view metin);

}  // namespace kestrova::test
