// The check of a time-stamp token's CMS signature and of its signer certificate. The token's
// structure is read with the module's DER reader; OpenSSL parses the certificates, computes
// the digests and verifies the signature. Every OpenSSL object here belongs to one call.
#include "kestrova/cekirdek/rfc3161.hpp"

#include "kestrova/cekirdek/rfc3161_ic.hpp"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <new>

namespace kestrova::cekirdek::rfc3161 {

namespace {

// Releases through a function that is part of the type, so the deleter carries no state and a
// pointer is wrapped without naming its release function again. unique_ptr never calls it for
// null, which lets a failed OpenSSL call be wrapped first and tested afterwards.
template <class T, void (*SIL)(T*)>
struct _Silici {
  void operator()(T* p) const noexcept { SIL(p); }
};
template <class T, void (*SIL)(T*)>
using _Isaretci = std::unique_ptr<T, _Silici<T, SIL>>;

using MdBaglam = _Isaretci<EVP_MD_CTX, EVP_MD_CTX_free>;
using OktetDizisi = _Isaretci<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using BitDizisi = _Isaretci<ASN1_BIT_STRING, ASN1_BIT_STRING_free>;
using GenisKullanim = _Isaretci<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>;

// OPENSSL_free is a macro and has no address to pass as a template argument; this function
// supplies one.
void _openssl_serbest(unsigned char* p) { OPENSSL_free(p); }
using OpensslBayt = std::unique_ptr<unsigned char, _Silici<unsigned char, _openssl_serbest>>;

// OpenSSL's error queue of this thread as one text (and the queue emptied).
std::string _openssl_hatasi(const char* varsayilan) {
  std::string s;
  // ERR_get_error removes the oldest entry and gives 0 once the queue is empty, so the texts are
  // joined oldest first.
  while (unsigned long kod = ERR_get_error()) {
    char tampon[256];
    ERR_error_string_n(kod, tampon, sizeof tampon);
    if (!s.empty()) s += "; ";
    s += tampon;
  }
  return s.empty() ? varsayilan : s;
}

// Each accepted digest needs its own case; a value without one gets the SHA-256 below the switch.
const EVP_MD* _ozet_islevi(OzetIslevi o) {
  switch (o) {
    case OzetIslevi::SHA256: return EVP_sha256();
    case OzetIslevi::SHA384: return EVP_sha384();
    case OzetIslevi::SHA512: return EVP_sha512();
  }
  return EVP_sha256();
}

// Gives the raw digest, not hex: 32 bytes for SHA-256, 64 for SHA-512. `n` receives the real
// length, since the buffer is sized for the longest digest.
std::string _ozet(const EVP_MD* md, std::string_view veri) {
  unsigned char cikti[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!EVP_Digest(veri.data(), veri.size(), cikti, &n, md, nullptr)) throw std::bad_alloc();
  return std::string(reinterpret_cast<const char*>(cikti), n);
}

std::string _onaltilik(std::string_view bayt) {
  static const char* RAKAM = "0123456789abcdef";
  std::string s;
  // The bytes must be unsigned: 0xA5 gives the indexes 10 and 5, hence "a5", while a negative char
  // would index before the table.
  for (unsigned char c : bayt) {
    s.push_back(RAKAM[c >> 4]);
    s.push_back(RAKAM[c & 15]);
  }
  return s;
}

// The view borrows the string's memory and must not outlive it. The length comes from the object,
// so zero bytes inside are kept.
std::string_view _gorunum(const ASN1_STRING* s) {
  return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
          static_cast<std::size_t>(ASN1_STRING_length(s))};
}

std::string _nesne_noktali(const ASN1_OBJECT* nesne) {
  return _oid_icerikten({reinterpret_cast<const char*>(OBJ_get0_data(nesne)), OBJ_length(nesne)});
}

Zaman _asn1_zamani(const ASN1_TIME* t) {
  std::tm tm{};
  // ASN1_TIME_to_tm fills in the current time for a null pointer, so a missing date has to be
  // refused before the call.
  if (!t || !ASN1_TIME_to_tm(t, &tm)) throw GecersizDeger("certificate validity unreadable");
  using namespace std::chrono;
  // std::tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 is January 2024.
  year_month_day tarih{year(tm.tm_year + 1900), month(static_cast<unsigned>(tm.tm_mon + 1)),
                       day(static_cast<unsigned>(tm.tm_mday))};
  // The fields are in UTC. Adding them up with chrono keeps the machine's time zone out, which
  // mktime would bring in.
  return Zaman(sys_days(tarih)) + hours(tm.tm_hour) + minutes(tm.tm_min) + seconds(tm.tm_sec);
}

Tamsayi _seri_no(const X509* x) {
  // OpenSSL keeps the sign of an INTEGER in its type and only the magnitude in its data, so both
  // are needed for a serial number that compares correctly.
  const ASN1_INTEGER* s = X509_get0_serialNumber(x);
  return Tamsayi::buyukluktan(ASN1_STRING_type(s) == V_ASN1_NEG_INTEGER, _gorunum(s));
}

// The key identifier of the subject key identifier extension; none when there is none.
std::optional<std::string> _konu_anahtar_kimligi(X509* x) {
  // When X509_get_ext_d2i returns null, this tells why: -1 means the extension is absent, -2 that
  // it occurs more than once, and another value that it could not be decoded.
  int kritik = 0;
  OktetDizisi ski(static_cast<ASN1_OCTET_STRING*>(
      X509_get_ext_d2i(x, NID_subject_key_identifier, &kritik, nullptr)));
  if (ski) return std::string(_gorunum(ski.get()));
  if (kritik == -1) return std::nullopt;
  throw GecersizDeger(kritik == -2 ? "subject key identifier given twice"
                                   : "subject key identifier unreadable");
}

bool _zaman_damgasi_sertifikasi_mi(X509* x) {
  int kritik = 0;
  GenisKullanim eku(
      static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(x, NID_ext_key_usage, &kritik, nullptr)));
  if (!eku) {
    if (kritik == -1 || kritik == -2) return false;  // missing, or given twice
    throw GecersizDeger("extended key usage unreadable");
  }
  // The extension must be critical and list this one purpose alone; a certificate that also
  // allows, say, server authentication is refused.
  if (kritik != 1 || sk_ASN1_OBJECT_num(eku.get()) != 1 ||
      OBJ_obj2nid(sk_ASN1_OBJECT_value(eku.get(), 0)) != ZAMAN_DAMGASI_KULLANIMI)
    return false;
  // A key usage, when present, must allow signing.
  BitDizisi ku(static_cast<ASN1_BIT_STRING*>(X509_get_ext_d2i(x, NID_key_usage, &kritik, nullptr)));
  // `kritik` now holds the outcome for the key usage. An absent key usage restricts nothing, so
  // the certificate passes on its extended key usage alone.
  if (!ku) {
    if (kritik == -1) return true;
    if (kritik == -2) return false;
    throw GecersizDeger("key usage unreadable");
  }
  // Bit numbers of KeyUsage, counted from the most significant bit of the first octet: 0x80 sets
  // bit 0 and 0x40 sets bit 1. Either one is enough.
  const int DIJITAL_IMZA = 0, INKAR_EDILEMEZLIK = 1;
  return ASN1_BIT_STRING_get_bit(ku.get(), DIJITAL_IMZA) ||
         ASN1_BIT_STRING_get_bit(ku.get(), INKAR_EDILEMEZLIK);
}

// Verifies `imza` over `veri` with the key of `x`, as PKCS #1 v1.5 for an RSA key or ECDSA
// for an EC key; `algoritma` must belong to the key's family.
void _imzayi_dogrula(X509* x, const std::string& algoritma, const EVP_MD* md,
                     std::string_view veri, std::string_view imza) {
  // Borrowed from the certificate: it must not be freed here and lives only as long as `x`.
  EVP_PKEY* anahtar = X509_get0_pubkey(x);
  if (!anahtar) throw GecersizDeger("public key unreadable: " + _openssl_hatasi("unknown"));
  // The key type and the algorithm named in the token must agree, so an RSA key with an ECDSA
  // identifier matches neither family and is refused below.
  bool rsa = EVP_PKEY_is_a(anahtar, "RSA") && RSA_IMZALARI.count(algoritma);
  bool ec = !rsa && EVP_PKEY_is_a(anahtar, "EC") && EC_IMZALARI.count(algoritma);
  if (!rsa && !ec) throw DamgaHatasi("signature algorithm not supported: " + _disaridan(algoritma));

  MdBaglam baglam(EVP_MD_CTX_new());
  if (!baglam) throw std::bad_alloc();
  // Set by EVP_DigestVerifyInit and owned by `baglam`, so it is not freed separately. The padding
  // can be chosen only after that call and must be set before the verification.
  EVP_PKEY_CTX* pbaglam = nullptr;
  int sonuc = EVP_DigestVerifyInit(baglam.get(), &pbaglam, md, nullptr, anahtar);
  if (sonuc == 1 && rsa) sonuc = EVP_PKEY_CTX_set_rsa_padding(pbaglam, RSA_PKCS1_PADDING);
  if (sonuc == 1)
    sonuc = EVP_DigestVerify(baglam.get(), reinterpret_cast<const unsigned char*>(imza.data()),
                             imza.size(), reinterpret_cast<const unsigned char*>(veri.data()),
                             veri.size());
  // OpenSSL returns 1 only for success; a mismatch gives 0 and other failures may be negative, so
  // a plain test for zero would let an error through.
  if (sonuc != 1) {
    // The queue is read here, while it still holds the reason, which travels as the cause of the
    // exception. An empty queue gives "signature mismatch".
    auto neden = std::make_exception_ptr(GecersizDeger(_openssl_hatasi("signature mismatch")));
    throw DamgaHatasi("signature does not verify", neden);
  }
}

}  // namespace

// ---- RFC 4514 -----------------------------------------------------------------------------

std::string _rfc4514_deger(std::string_view deger) {
  // The checks after the loop read the first and last character, which an empty value does not
  // have.
  if (deger.empty()) return {};
  std::string s;
  for (char c : deger) {
    switch (c) {
      case '\\': case '"': case '+': case ',': case ';': case '<': case '>':
        s.push_back('\\');
        s.push_back(c);
        break;
      case '\0':
        s += "\\00";
        break;
      default:
        s.push_back(c);
    }
  }
  if (s[0] == '#' || s[0] == ' ') s.insert(s.begin(), '\\');
  if (s.back() == ' ') {
    s.pop_back();
    s += "\\ ";
  }
  return s;
}

std::string _rfc4514(const X509_NAME* ad) {
  struct KisaAd {
    int nid;
    const char* ad;
  };
  // Attribute types outside this table are written as their object identifier, even where OpenSSL
  // knows a name for them.
  static const KisaAd KISA_ADLAR[] = {
      {NID_commonName, "CN"},          {NID_localityName, "L"},
      {NID_stateOrProvinceName, "ST"}, {NID_organizationName, "O"},
      {NID_organizationalUnitName, "OU"}, {NID_countryName, "C"},
      {NID_streetAddress, "STREET"},   {NID_domainComponent, "DC"},
      {NID_userId, "UID"},
  };
  std::vector<std::string> rdnler;  // in the order of the encoding
  int onceki_kume = -1;
  for (int i = 0; i < X509_NAME_entry_count(ad); ++i) {
    const X509_NAME_ENTRY* girdi = X509_NAME_get_entry(ad, i);
    const ASN1_OBJECT* nesne = X509_NAME_ENTRY_get_object(girdi);
    std::string tur;
    int nid = OBJ_obj2nid(nesne);
    for (const auto& k : KISA_ADLAR)
      if (k.nid == nid) tur = k.ad;
    if (tur.empty()) tur = _nesne_noktali(nesne);

    const ASN1_STRING* veri = X509_NAME_ENTRY_get_data(girdi);
    std::string deger;
    if (ASN1_STRING_type(veri) == V_ASN1_BIT_STRING) {
      // The bit string's content octets: the unused-bits count, then the bits.
      char bos = static_cast<char>((veri->flags & ASN1_STRING_FLAG_BITS_LEFT) ? veri->flags & 7 : 0);
      deger = "#" + _onaltilik(std::string(1, bos) + std::string(_gorunum(veri)));
    } else {
      unsigned char* utf8 = nullptr;
      int n = ASN1_STRING_to_UTF8(&utf8, veri);
      if (n < 0) throw GecersizDeger("name attribute unreadable: " + _openssl_hatasi("unknown"));
      // Takes over the buffer that ASN1_STRING_to_UTF8 allocated, before the escaping below can
      // throw.
      OpensslBayt sahip(utf8);
      deger = _rfc4514_deger({reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n)});
    }
    std::string oznitelik = tur + "=" + deger;
    int kume = X509_NAME_ENTRY_set(girdi);
    // Entries with the same set number belong to one multi-valued RDN and are joined with "+".
    // With C=TR in set 0 and O=A, CN=B in set 1, the list becomes "C=TR", "O=A+CN=B".
    if (rdnler.empty() || kume != onceki_kume) {
      rdnler.push_back(std::move(oznitelik));
    } else {
      rdnler.back() += "+" + oznitelik;
    }
    onceki_kume = kume;
  }
  std::string s;
  // RFC 4514 writes the last RDN first, so the example above comes out as "O=A+CN=B,C=TR".
  for (auto it = rdnler.rbegin(); it != rdnler.rend(); ++it) {
    if (!s.empty()) s.push_back(',');
    s += *it;
  }
  return s;
}

std::string rfc4514(const X509_NAME* ad) { return _rfc4514(ad); }

// ---- Certificates of the token ------------------------------------------------------------

std::vector<_Sertifika> _sertifikalar(const std::vector<Oge>& sd) {
  const Oge* kume = nullptr;
  // A SignedData starts with its version, digest algorithms and encapsulated content; the optional
  // certificates, tagged [0], can only follow these three.
  for (std::size_t i = 3; i < sd.size() && !kume; ++i)
    if (sd[i].etiket == 0xA0) kume = &sd[i];
  if (!kume) throw DamgaHatasi("no certificates in the token");
  std::vector<_Sertifika> liste;
  try {
    for (Oge& c : cocuklar(kume->icerik)) {
      if (c.etiket != 0x30) continue;  // another CertificateChoices form
      const unsigned char* p = reinterpret_cast<const unsigned char*>(c.ham.data());
      const unsigned char* son = p + c.ham.size();
      X509Isaretci x(d2i_X509(nullptr, &p, static_cast<long>(c.ham.size())));
      // d2i_X509 moves `p` past what it parsed, so `p` short of `son` means bytes left over inside
      // the element.
      if (!x || p != son) throw GecersizDeger("not a certificate: " + _openssl_hatasi("unknown"));
      liste.push_back({std::move(c.ham), std::move(x)});
    }
  } catch (const GecersizDeger&) {
    throw DamgaHatasi("certificate unreadable", std::current_exception());
  }
  return liste;
}

_Sertifika _imzaci_sertifikasi(const std::vector<Oge>& sd, const Oge& sid) {
  auto sertifikalar = _sertifikalar(sd);
  std::vector<std::size_t> adaylar;
  // The signer is named either by issuer and serial number (a SEQUENCE) or by subject key
  // identifier (tag [0], 0x80).
  if (sid.etiket == 0x30) {
    auto parcalar = cocuklar(sid.icerik);
    if (parcalar.size() != 2) throw GecersizDeger("issuer and serial number expected");
    Tamsayi seri = _tamsayi_oku(parcalar[1]);
    for (std::size_t i = 0; i < sertifikalar.size(); ++i) {
      X509* x = sertifikalar[i].x509.get();
      const unsigned char* der = nullptr;
      std::size_t n = 0;
      if (!X509_NAME_get0_der(X509_get_issuer_name(x), &der, &n))
        throw GecersizDeger("issuer name unreadable");
      // Issuer names are compared as whole DER encodings, so the same text in another string type
      // does not match.
      if (_seri_no(x) == seri &&
          std::string_view(reinterpret_cast<const char*>(der), n) == parcalar[0].ham)
        adaylar.push_back(i);
    }
  } else if (sid.etiket == 0x80) {
    for (std::size_t i = 0; i < sertifikalar.size(); ++i) {
      auto kimlik = _konu_anahtar_kimligi(sertifikalar[i].x509.get());
      if (kimlik && *kimlik == sid.icerik) adaylar.push_back(i);
    }
  } else {
    throw DamgaHatasi("unknown signer id");
  }
  // No match and several matches are both refused; a token that carries the signer's certificate
  // twice therefore fails too.
  if (adaylar.size() != 1) throw DamgaHatasi("signer certificate not in the token");
  return std::move(sertifikalar[adaylar[0]]);
}

// ---- The check ----------------------------------------------------------------------------

Imzaci _imza_dogrula(const Damga& damga) {
  // Drops errors left by earlier OpenSSL work on this thread, which would otherwise show up in
  // this call's messages.
  ERR_clear_error();
  auto sd = _signed_data(damga.token);

  std::vector<Oge> imzacilar;
  // The signer infos are the last element of a SignedData, whatever optional elements stand before
  // them.
  if (!sd.empty() && sd.back().etiket == 0x31) imzacilar = cocuklar(sd.back().icerik);
  if (imzacilar.size() != 1) throw DamgaHatasi("exactly one signer expected");

  auto alanlar = cocuklar(imzacilar[0].icerik);
  // The signed attributes are optional in CMS. Requiring tag 0xA0 at index 3 also fixes the
  // signature algorithm at index 4 and the signature at index 5.
  if (alanlar.size() < 6 || alanlar[3].etiket != 0xA0)
    throw DamgaHatasi("signed attributes missing");
  const Oge& sid = alanlar[1];

  std::string ozet_algoritmasi = _oid(_al(cocuklar(alanlar[2].icerik), 0));
  auto ozet_bul = OZETLER.find(ozet_algoritmasi);
  if (ozet_bul == OZETLER.end()) throw DamgaHatasi("digest algorithm not accepted");
  const EVP_MD* md = _ozet_islevi(ozet_bul->second);

  std::optional<std::string> icerik_turu, mesaj_ozeti;
  for (const Oge& oznitelik : cocuklar(alanlar[3].icerik)) {
    auto parcalar = cocuklar(oznitelik.icerik);
    std::string tur = _oid(_al(parcalar, 0));
    auto degerler = cocuklar(tek(_al(parcalar, 1).ham, 0x31).icerik);
    if (degerler.size() != 1) throw DamgaHatasi("attribute must have one value");
    if (tur == ICERIK_TURU) {
      icerik_turu = _oid(degerler[0]);
    } else if (tur == MESAJ_OZETI) {
      mesaj_ozeti = tek(degerler[0].ham, 0x04).icerik;
    }
  }
  // An attribute that never appeared leaves its optional empty, which compares unequal to any
  // string, so absence fails here and in the digest test below.
  if (icerik_turu != TSTINFO) throw DamgaHatasi("content type attribute is not TSTInfo");
  // The signature covers the attributes, not the TSTInfo itself; this digest is what ties the
  // TSTInfo to it.
  if (mesaj_ozeti != _ozet(md, damga.tstinfo))
    throw DamgaHatasi("TSTInfo does not match the signed digest");

  _Sertifika imzaci = _imzaci_sertifikasi(sd, sid);
  X509* x = imzaci.x509.get();

  // The signed attributes as they were signed: re-tagged as a SET.
  std::string imzali = "\x31" + alanlar[3].ham.substr(1);
  std::string imza_algoritmasi = _oid(_al(cocuklar(alanlar[4].icerik), 0));
  std::string imza = tek(alanlar[5].ham, 0x04).icerik;
  _imzayi_dogrula(x, imza_algoritmasi, md, imzali, imza);

  // A critical extension must be understood by whoever relies on the certificate, so one that is
  // not in BILINEN_KRITIK ends the check.
  for (int i = 0; i < X509_get_ext_count(x); ++i) {
    X509_EXTENSION* uzanti = X509_get_ext(x, i);
    const ASN1_OBJECT* nesne = X509_EXTENSION_get_object(uzanti);
    if (X509_EXTENSION_get_critical(uzanti) && !BILINEN_KRITIK.count(OBJ_obj2nid(nesne)))
      throw DamgaHatasi("unknown critical extension " + _disaridan(_nesne_noktali(nesne)));
  }
  if (!_zaman_damgasi_sertifikasi_mi(x))
    throw DamgaHatasi("signer is not a timestamping certificate");

  Zaman baslangic = _asn1_zamani(X509_get0_notBefore(x));
  Zaman bitis = _asn1_zamani(X509_get0_notAfter(x));
  // Validity is judged at the time in the token, not today: a certificate that has expired since
  // still passes. Both ends count as valid.
  if (damga.zaman < baslangic || damga.zaman > bitis)
    throw DamgaHatasi("certificate not valid at the timestamp time");

  Imzaci sonuc;
  sonuc.konu = _rfc4514(X509_get_subject_name(x));
  sonuc.yayinci = _rfc4514(X509_get_issuer_name(x));
  // The fingerprint is SHA-256 whatever digest the token uses, taken over the certificate's bytes
  // as they stood in the token.
  sonuc.parmak_izi_sha256 = _onaltilik(_ozet(EVP_sha256(), imzaci.der));
  sonuc.gecerlilik = {baslangic, bitis};
  // The signer lookup kept only its match, so the certificates are read again. The others are
  // returned as carried, only parsed. This needs `imzaci.der` intact and so must come before the
  // move below.
  for (auto& s : _sertifikalar(sd))
    if (s.der != imzaci.der) sonuc.digerleri.push_back(std::move(s.der));
  sonuc.sertifika = std::move(imzaci.der);
  return sonuc;
}

Imzaci imza_dogrula(const Damga& damga) {
  // OpenSSL's per-thread error queue is left empty for the caller, whatever the outcome.
  struct Temizle {
    ~Temizle() { ERR_clear_error(); }
  } temizle;
  return _guvenli(_imza_dogrula, damga);
}

}  // namespace kestrova::cekirdek::rfc3161
