// The token signature check, over tokens made by real OpenSSL: `openssl ts -reply` over our
// own requests, and `openssl cms -sign` for shapes that `openssl ts` refuses to sign with.
#include "kestrova/cekirdek/rfc3161.hpp"

#include "cekirdek/der_duzen.hpp"
#include "kestrova/cekirdek/rfc3161_ic.hpp"
#include "yardim/tsa_pki.hpp"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

namespace kestrova::test {
namespace {

using namespace std::chrono;
using r::Tamsayi;
using r::Zaman;
using Sertifika = TsaPki::Sertifika;

// Runs `f` and turns its outcome into one string, so that a table can compare success and failure
// alike. A DamgaHatasi gives its bare message; other exceptions get their type name in brackets,
// so one of those cannot pass for an expected refusal. Normal return gives "<no error>", which the
// rows for accepted input expect.
template <class F>
std::string hata(F&& f) {
  try {
    f();
  } catch (const r::DamgaHatasi& e) {
    return e.mesaj();
  } catch (const Hata& e) {
    return "[" + e.tur_adi() + "] " + e.mesaj();
  } catch (const std::exception& e) {
    return std::string("[") + tur_adi(e) + "] " + e.what();
  }
  return "<no error>";
}

// Returns the 32 raw bytes of the digest, not hex; code that needs text, such as the `openssl ts
// -verify` call in kabul_denetle, wraps it in hex().
std::string sha256(std::string_view s) {
  unsigned char o[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), o);
  return std::string(reinterpret_cast<const char*>(o), sizeof o);
}

// Formats a GeneralizedTime value in UTC. `kesir` goes in just before the "Z" and must bring its
// own point, so ".5" gives "20250101000000.5Z". The time_t step leaves whole seconds.
std::string gentime(system_clock::time_point t, const char* kesir = "") {
  std::time_t s = system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y%m%d%H%M%S", &tm);
  return std::string(b) + kesir + "Z";
}

// What python3-cryptography makes of a certificate: subject and issuer in RFC 4514 form and
// the validity, for each DER given.
struct PyBilgi {
  // Names as UTF-8 text, already decoded from the hex that the script prints.
  std::string konu, yayinci;
  long long bas = 0, son = 0;  // seconds since 1970
};

// Starts one Python process for the whole list: one hex line per certificate goes in, one line of
// four fields comes back, in the same order. Names travel as hex because they may hold spaces,
// which would break the field splitting below. An empty name is printed as "-" so that the fields
// after it do not shift.
std::vector<PyBilgi> python_bilgisi(const std::vector<std::string>& derler) {
  static const char* KOD = R"(
import sys, calendar
from cryptography import x509
for satir in sys.stdin.read().split():
    c = x509.load_der_x509_certificate(bytes.fromhex(satir))
    print(c.subject.rfc4514_string().encode().hex() or "-",
          c.issuer.rfc4514_string().encode().hex() or "-",
          calendar.timegm(c.not_valid_before.utctimetuple()),
          calendar.timegm(c.not_valid_after.utctimetuple()))
)";
  std::string girdi;
  for (const auto& d : derler) girdi += hex(d) + "\n";
  KomutSonucu s = calistir({PYTHON3, "-c", KOD}, girdi);
  // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
  // functions. Callers that index the result must check its size themselves, as kabul_denetle
  // does.
  EXPECT_EQ(s.cikis_kodu, 0) << s.hata;
  std::vector<PyBilgi> sonuc;
  std::istringstream in(s.cikti);
  std::string k, y;
  PyBilgi b;
  // Extraction stops at the first incomplete or unreadable line, so broken output shows up as too
  // few results in the size check after the loop.
  while (in >> k >> y >> b.bas >> b.son) {
    b.konu = k == "-" ? "" : hexten(k);
    b.yayinci = y == "-" ? "" : hexten(y);
    sonuc.push_back(b);
  }
  EXPECT_EQ(sonuc.size(), derler.size());
  return sonuc;
}

// python3-cryptography puts the attributes of a multi-valued RDN into a Python set, so their
// order in its text depends on the interpreter's hash seed. For comparing with it, the
// attributes inside each RDN are sorted; the order itself is checked apart.
std::string rdn_sirasiz(const std::string& ad) {
  // Outer level: RDNs; inner level: the attributes of one RDN. Starting with one empty attribute
  // in one RDN means back().back() can be appended to at once, and an empty name comes out as an
  // empty string. As an example, "OU=Zaman+CN=X,C=TR" becomes "CN=X+OU=Zaman,C=TR": the attributes
  // are sorted, the RDNs keep their places.
  std::vector<std::vector<std::string>> rdnler(1, std::vector<std::string>(1));
  for (std::size_t i = 0; i < ad.size(); ++i) {
    char c = ad[i];
    // A backslash and the character after it are copied as a pair, so an escaped comma or plus
    // inside a value does not split it. For a hex escape such as "\00" the pair takes the first
    // digit and the second follows as an ordinary character, which gives the same text.
    if (c == '\\' && i + 1 < ad.size()) {
      rdnler.back().back() += ad.substr(i, 2);
      ++i;
    } else if (c == ',') {
      rdnler.push_back(std::vector<std::string>(1));
    } else if (c == '+') {
      rdnler.back().emplace_back();
    } else {
      rdnler.back().back().push_back(c);
    }
  }
  std::string s;
  for (auto& rdn : rdnler) {
    std::sort(rdn.begin(), rdn.end());
    if (!s.empty()) s += ",";
    for (std::size_t i = 0; i < rdn.size(); ++i) s += (i ? "+" : "") + rdn[i];
  }
  return s;
}

// "sha256 Fingerprint=AB:CD:..." of `openssl x509`, as lower-case hex without separators.
std::string openssl_parmak_izi(TsaPki& pki, const Sertifika& s) {
  std::string c = pki.openssl({"x509", "-in", s.pem.string(), "-noout", "-fingerprint", "-sha256"});
  std::string h;
  // The scan starts after the "=", since the label before it contains characters that are hex
  // digits too. The filter then drops the colons and the line end.
  for (char ch : c.substr(c.find('=') + 1))
    if (std::isxdigit(static_cast<unsigned char>(ch))) h.push_back(static_cast<char>(std::tolower(ch)));
  return h;
}

// The value after `ad` on its line of `openssl ts -reply -text`.
std::string metin_alani(const std::string& metin, const std::string& ad) {
  // The leading newline ties the label to the start of a line, so the same words further along a
  // line do not match. `ad` includes the colon and the space after it, so that the returned value
  // starts clean. A label that is not found gives a marker text, which makes the failing
  // comparison name it.
  auto i = metin.find("\n" + ad);
  if (i == std::string::npos) return "<missing " + ad + ">";
  i += 1 + ad.size();
  return metin.substr(i, metin.find('\n', i) - i);
}

// "Dec 15 03:41:32.194188 2026 GMT"
Zaman openssl_zamani(const std::string& s) {
  static const char* AYLAR[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::istringstream in(s);
  std::string ay, saat, yil;
  unsigned gun = 0;
  in >> ay >> gun >> saat >> yil;
  unsigned a = 0;
  while (a < 12 && ay != AYLAR[a]) ++a;
  Zaman t = sys_days(year(std::stoi(yil)) / month(a + 1) / day(gun));
  t += hours(std::stoi(saat.substr(0, 2))) + minutes(std::stoi(saat.substr(3, 2))) +
       seconds(std::stoi(saat.substr(6, 2)));
  // "03:41:32" is 8 characters, so a longer text has a point at index 8 and the fraction from
  // index 9. Padding on the right to six digits turns it into microseconds: "5" becomes "500000",
  // half a second, where a plain stoi would give 5 us. Digits beyond the sixth are cut off.
  if (saat.size() > 9) {
    std::string kesir = saat.substr(9);
    kesir.resize(6, '0');
    t += microseconds(std::stoi(kesir));
  }
  return t;
}

// 0x-prefixed hex of openssl (upper case, whole bytes) as an integer; "unspecified" as none.
std::optional<Tamsayi> openssl_sayisi(const std::string& s) {
  if (s == "unspecified") return std::nullopt;
  // Drops the "0x". An odd number of digits gets a leading zero so that the digits pair up into
  // bytes: "0x0B" gives the byte 0B, the number 11.
  std::string h = s.substr(2);
  if (h.size() % 2) h = "0" + h;
  return Tamsayi::buyukluktan(false, hexten(h));
}

// Paths are child indexes from the token's outer SEQUENCE. In a CMS ContentInfo child 1 is the [0]
// wrapper around the content, and its child 0 is the SignedData.
std::vector<std::size_t> sd_yolu() { return {1, 0}; }

// Path of the SignerInfo in a token, and of its fields.
std::vector<std::size_t> imzaci_yolu(const std::string& token) {
  // The signer infos are the last field of SignedData, but their index varies because the
  // certificates and CRLs before them are optional. With certificates and no CRLs there are five
  // fields, which gives {1, 0, 4, 0}; the final 0 picks the first signer.
  return {1, 0, r::_signed_data(token).size() - 1, 0};
}

// Replaces one field of the first SignerInfo with what `f` returns. With signed attributes present
// the indexes are 1 signer id, 3 signed attributes, 4 signature algorithm and 5 signature value;
// without them the later fields move down by one. Nothing is signed again.
std::string imzaci_alani_degistir(const std::string& token, std::size_t alan,
                                  const std::function<std::string(const r::Oge&)>& f) {
  auto yol = imzaci_yolu(token);
  yol.push_back(alan);
  return degistir(token, yol, f);
}

// Puts in an AlgorithmIdentifier made of `oid` and NULL parameters (05 00). The CMS signature
// covers the signed attributes and not this field, so the signature value still fits its key and
// digest after the change.
std::string imza_algoritmasi(const std::string& token, const std::string& oid) {
  return imzaci_alani_degistir(token, 4, [&](const r::Oge&) {
    return r::_tlv(0x30, oid_yap(oid) + hexten("0500"));
  });
}

// The signed attributes of a token (whole encodings) changed by `f`.
std::string nitelikler(const std::string& token,
                       const std::function<void(std::vector<std::string>&)>& f) {
  auto yol = imzaci_yolu(token);
  yol.push_back(3);
  return cocuklari_degistir(token, yol, f);
}

// An attribute is a SEQUENCE of its type OID and a SET of values, so child 0 names it. The edits
// in RefusalsGiveTheirMessages reach the values through child 1.
std::string nitelik_oidi(const std::string& nitelik) {
  return r::_oid(r::cocuklar(r::tek(nitelik).icerik)[0]);
}

// The signing time attribute. The tests edit it when they want to damage the signed attributes
// without touching the content type or the message digest.
const std::string IMZA_ZAMANI = "1.2.840.113549.1.9.5";

// The token's certificate set, changed by `f`.
std::string sertifika_kumesi(const std::string& token,
                             const std::function<void(std::vector<std::string>&)>& f) {
  // Certificates are optional in SignedData, and without them another field stands at index 3. The
  // tag check (0xA0, the implicit [0]) catches a token made without certificates before the wrong
  // field gets edited. The signature does not cover this set, so a token stays verifiable as long
  // as its signer certificate is still there.
  std::vector<std::size_t> yol = sd_yolu();
  yol.push_back(3);
  EXPECT_EQ(r::_signed_data(token)[3].etiket, 0xA0);
  return cocuklari_degistir(token, yol, f);
}

// The complete encoding of each certificate as it stands in the token, without sorting, so that
// results can be compared for order as well.
std::vector<std::string> kume_sirasi(const std::string& token) {
  std::vector<std::string> s;
  for (auto& c : r::cocuklar(r::_signed_data(token)[3].icerik)) s.push_back(c.ham);
  return s;
}

// Shares one test PKI and one EC signer among the tests of the suite, since making them means
// generating keys and running openssl. Tests treat both as read-only and make further certificates
// for special shapes through `pki`. Tokens come either from a request built by `istek` and
// answered by `pki`, or from a TSTInfo built by `tst` and signed with cms.
class Imza : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pki = std::make_unique<TsaPki>();
    TsaPki::SertifikaIstegi ec;
    // The "+" together with coklu_rdn puts OU and CN into one RDN. AcceptedTokensAgreeWithOpenssl
    // relies on this for its check of the attribute order.
    ec.konu = "/C=TR/O=Kestrova Test/OU=Zaman+CN=Kestrova Test TSA EC";
    ec.coklu_rdn = true;
    ec.anahtar = "ec";
    ec_tsa = std::make_unique<Sertifika>(pki->sertifika(ec));
  }
  static void TearDownTestSuite() {
    // Released in the reverse order of creation: the certificate came from `pki`.
    ec_tsa.reset();
    pki.reset();
  }

  // A TSA certificate with `degisik` in place of the extension lines that begin like it (or
  // added), `silinen` left out.
  static Sertifika tsa_uzantili(std::vector<std::string> ekler, std::vector<std::string> silinen,
                                const std::string& anahtar = "rsa") {
    TsaPki::SertifikaIstegi i;
    i.konu = "/O=Kestrova Test/CN=Shaped TSA";
    i.anahtar = anahtar;
    i.uzantilar.clear();
    for (const auto& u : TsaPki::TSA_UZANTILARI) {
      bool sil = false;
      // Matches only at the start of the line: "keyUsage" drops "keyUsage=..." but leaves
      // "extendedKeyUsage=..." in place.
      for (const auto& s : silinen) sil = sil || u.rfind(s, 0) == 0;
      if (!sil) i.uzantilar.push_back(u);
    }
    // Lines are only appended here. To replace an extension its name must be in `silinen` too,
    // otherwise the request holds both the default line and the new one.
    i.uzantilar.insert(i.uzantilar.end(), ekler.begin(), ekler.end());
    return pki->sertifika(i);
  }

  static std::string istek(std::uint64_t nonce) { return r::istek(OZET, nonce); }
  // A TSTInfo over OZET stamped `zaman` (now when empty), with nonce 42 or none.
  static std::string tst(std::string zaman = {}, bool nonceli = true) {
    TstAlanlari a;
    a.zaman = r::_tlv(0x18, zaman.empty() ? gentime(system_clock::now()) : zaman);
    // The optional fields that follow genTime; the nonce is a plain INTEGER among them.
    if (nonceli) a.sonrakiler = {r::_tamsayi(42)};
    return tstinfo_yap(OZET, a);
  }
  // Parses without an expected nonce, so whatever nonce the token carries is not compared. Tests
  // that care about the nonce call yanit_coz themselves.
  static r::Damga damga(const std::string& yanit) {
    return r::yanit_coz(yanit, OZET, std::nullopt);
  }

  static inline std::unique_ptr<TsaPki> pki;
  static inline std::unique_ptr<Sertifika> ec_tsa;
  // The digest that the requests and the TSTInfos of this suite stamp. A response can be parsed
  // only against the same value.
  static inline const std::string OZET = sha256("manifest.json");
};

// One accepted response and what the check must report for it. `yanit` is the whole response, not
// the bare token. `imzaci` is not owned and must outlive the row.
struct Kabul {
  std::string ad;
  std::string yanit;
  const Sertifika* imzaci;
  std::vector<std::string> digerleri;  // in the order of the token's set
  bool openssl_ts = true;              // `openssl ts -verify` and `-text` can read it
};

// Checks each row against independent readers: python3-cryptography for the names and the
// validity, `openssl x509` for the fingerprint, and `openssl ts` for the TSTInfo fields. A failed
// ASSERT leaves this function only, so later rows go unchecked while the calling test carries on.
void kabul_denetle(TsaPki& pki, const std::vector<Kabul>& tablo, const std::string& ozet) {
  std::vector<std::string> derler;
  for (const auto& k : tablo) derler.push_back(k.imzaci->der);
  auto py = python_bilgisi(derler);
  ASSERT_EQ(py.size(), tablo.size());
  for (std::size_t i = 0; i < tablo.size(); ++i) {
    const Kabul& k = tablo[i];
    SCOPED_TRACE(k.ad);
    r::Damga d = r::yanit_coz(k.yanit, ozet, std::nullopt);
    r::Imzaci im;
    // The call goes through hata() so that a refusal shows its message in the failure text. It is
    // an ASSERT because after a refusal `im` is still empty and the comparisons below would mean
    // nothing.
    ASSERT_EQ(hata([&] { im = r::imza_dogrula(d); }), "<no error>");
    EXPECT_EQ(im.sertifika, k.imzaci->der);
    EXPECT_EQ(im.digerleri, k.digerleri);
    EXPECT_EQ(rdn_sirasiz(im.konu), rdn_sirasiz(py[i].konu)) << im.konu;
    EXPECT_EQ(rdn_sirasiz(im.yayinci), rdn_sirasiz(py[i].yayinci)) << im.yayinci;
    EXPECT_EQ(im.gecerlilik.first, Zaman(seconds(py[i].bas)));
    EXPECT_EQ(im.gecerlilik.second, Zaman(seconds(py[i].son)));
    EXPECT_EQ(im.parmak_izi_sha256, openssl_parmak_izi(pki, *k.imzaci));
    if (!k.openssl_ts) continue;
    KomutSonucu v = pki.yanit_dogrula(k.yanit, hex(ozet));
    EXPECT_EQ(v.cikis_kodu, 0) << v.cikti << v.hata;
    EXPECT_NE(v.cikti.find("Verification: OK"), std::string::npos) << v.cikti << v.hata;
    std::string m = pki.yanit_metni(k.yanit);
    EXPECT_EQ(metin_alani(m, "Policy OID: "), d.politika);
    // This is the hash of the stamped data, not of the signature, so it stays sha256 even for the
    // rows signed with SHA-384 or SHA-512.
    EXPECT_EQ(metin_alani(m, "Hash Algorithm: "), "sha256");
    EXPECT_EQ(d.ozet_algoritmasi, r::SHA256_OID);
    // The digest is printed as a hex dump between these two labels. On each line the 48 characters
    // after " - " are 16 bytes of two digits and a separator; the text column behind them is left
    // out. A 32-byte digest takes two such lines, which the loop joins.
    auto bas = m.find("Message data:"), son = m.find("Serial number:");
    std::string dokum;
    std::istringstream satirlar(m.substr(bas, son - bas));
    for (std::string satir; std::getline(satirlar, satir);)
      if (auto j = satir.find(" - "); j != std::string::npos) dokum += satir.substr(j + 3, 48);
    EXPECT_EQ(hex(hexten(dokum)), hex(d.ozet));
    EXPECT_EQ(openssl_sayisi(metin_alani(m, "Serial number: ")), d.seri);
    EXPECT_EQ(openssl_zamani(metin_alani(m, "Time stamp: ")), d.zaman);
    // A token without a nonce prints "unspecified", which becomes nullopt and so must match an
    // absent nonce in the parsed result.
    EXPECT_EQ(openssl_sayisi(metin_alani(m, "Nonce: ")), d.nonce);
  }
}

TEST_F(Imza, AcceptedTokensAgreeWithOpenssl) {
  TsaPki::YanitIstegi sha384, sha512, ec, zincir, yalniz;
  sha384.ozet = "sha384";
  sha512.ozet = "sha512";
  ec.imzaci = ec_tsa.get();
  zincir.zincir = {&pki->ara(), &pki->kok()};
  yalniz.zincirsiz = true;

  std::string uzun_zincir = pki->yanit(istek(5), zincir);
  // Swapping the first and last of three certificates reverses the set wherever the signer stands:
  // [A, B, C] becomes [C, B, A], so the two that remain without the signer also change places.
  // That is what the assertion on ters_digerleri relies on. The certificate set is not signed, so
  // the token still verifies.
  std::string ters = TsaPki::yanit_yap(sertifika_kumesi(
      damga(uzun_zincir).token, [](auto& c) { std::swap(c.front(), c.back()); }));
  auto digerleri = [&](const std::string& yanit) {
    std::vector<std::string> d;
    for (auto& c : kume_sirasi(damga(yanit).token))
      if (c != pki->tsa().der) d.push_back(c);
    return d;
  };
  std::vector<std::string> uzun_digerleri = digerleri(uzun_zincir);
  // Must stop the test when it fails, since elements 0 and 1 are read next.
  ASSERT_EQ(uzun_digerleri.size(), 2u);
  std::vector<std::string> ters_digerleri = digerleri(ters);
  ASSERT_EQ(ters_digerleri, (std::vector<std::string>{uzun_digerleri[1], uzun_digerleri[0]}));

  std::vector<Kabul> tablo = {
      {"RSA, SHA-256", pki->yanit(istek(1)), &pki->tsa(), {pki->ara().der}},
      {"RSA, SHA-384", pki->yanit(istek(2), sha384), &pki->tsa(), {pki->ara().der}},
      {"RSA, SHA-512", pki->yanit(istek(3), sha512), &pki->tsa(), {pki->ara().der}},
      {"ECDSA P-256", pki->yanit(istek(4), ec), ec_tsa.get(), {pki->ara().der}},
      {"intermediate and root", uzun_zincir, &pki->tsa(), uzun_digerleri},
      {"set not in DER order", ters, &pki->tsa(), ters_digerleri},
      {"signer alone", pki->yanit(istek(6), yalniz), &pki->tsa(), {}},
      {"cms token", TsaPki::yanit_yap(pki->cms_imzala(tst())), &pki->tsa(), {pki->ara().der}},
  };
  kabul_denetle(*pki, tablo, OZET);

  // The attributes of a multi-valued RDN keep the order of the encoding (DER sorts the SET:
  // the shorter OU element comes first).
  EXPECT_EQ(r::imza_dogrula(damga(tablo[3].yanit)).konu,
            "OU=Zaman+CN=Kestrova Test TSA EC,O=Kestrova Test,C=TR");
  // tablo[0] and tablo[3] are picked by position, so rows added ahead of them change what is
  // checked here. The expected texts are written out because rdn_sirasiz hides the order inside an
  // RDN. RFC 4514 lists RDNs from last to first, which is why "C" comes last.
  EXPECT_EQ(r::imza_dogrula(damga(tablo[0].yanit)).yayinci,
            "CN=Kestrova Test Intermediate CA,O=Kestrova Test,C=TR");
}

TEST_F(Imza, SignerNamedBySubjectKeyIdentifier) {
  TsaPki::CmsIstegi c;
  // Makes openssl name the signer by subject key identifier instead of by issuer and serial
  // number.
  c.ek = {"-keyid"};
  const std::string token = pki->cms_imzala(tst(), c);
  auto sd = r::_signed_data(token);
  ASSERT_EQ(r::cocuklar(sd.back().icerik).size(), 1u);
  // Confirms that the token really has the shape under test: child 1 of the SignerInfo is the
  // signer id, and 0x80 is the primitive tag [0] of a key identifier. Otherwise the test could
  // pass on an issuer-and-serial token.
  ASSERT_EQ(r::cocuklar(r::cocuklar(sd.back().icerik)[0].icerik)[1].etiket, 0x80);
  kabul_denetle(*pki, {{"subject key identifier", TsaPki::yanit_yap(token), &pki->tsa(),
                        {pki->ara().der}, false}},
                OZET);
  // openssl's ts tool reads only issuer-and-serial signers; cms checks this one.
  GeciciKlasor k;
  dosya_yaz(k / "t.p7", token);
  pki->openssl({"cms", "-verify", "-binary", "-inform", "DER", "-in", (k / "t.p7").string(),
                "-CAfile", pki->kok().pem.string(), "-purpose", "timestampsign", "-out",
                (k / "tst").string()});
  // The content that openssl extracts after its own verification must equal, byte for byte, the
  // TSTInfo that the parser hands on.
  EXPECT_EQ(dosya_oku(k / "tst"), damga(TsaPki::yanit_yap(token)).tstinfo);
}

TEST_F(Imza, AlgorithmNamesAndTheDigestAlgorithmsHash) {
  // The signature is checked with the digest algorithm's hash, whatever hash the signature
  // algorithm names; the bare key identifiers count for their family.
  const std::string rsa = pki->yanit(istek(7));
  const std::string rsa_token = damga(rsa).token;
  TsaPki::YanitIstegi e;
  e.imzaci = ec_tsa.get();
  const std::string ec_token = damga(pki->yanit(istek(8), e)).token;
  // Only the algorithm identifier is rewritten, and the signature values stay those made over
  // SHA-256. A check that took the hash from "sha512WithRSAEncryption" or "ecdsa-with-SHA512"
  // would therefore fail on these rows.
  std::vector<Kabul> tablo = {
      {"sha512WithRSAEncryption, SHA-256 digest",
       TsaPki::yanit_yap(imza_algoritmasi(rsa_token, "1.2.840.113549.1.1.13")), &pki->tsa(),
       {pki->ara().der}, false},
      {"rsaEncryption", TsaPki::yanit_yap(imza_algoritmasi(rsa_token, r::RSA_ANAHTARI)),
       &pki->tsa(), {pki->ara().der}, false},
      {"id-ecPublicKey", TsaPki::yanit_yap(imza_algoritmasi(ec_token, "1.2.840.10045.2.1")),
       ec_tsa.get(), {pki->ara().der}, false},
      {"ecdsa-with-SHA512, SHA-256 digest",
       TsaPki::yanit_yap(imza_algoritmasi(ec_token, "1.2.840.10045.4.3.4")), ec_tsa.get(),
       {pki->ara().der}, false},
  };
  kabul_denetle(*pki, tablo, OZET);
}

// A signer certificate that carries a key usage must allow digitalSignature or
// nonRepudiation; other bits beside one of them do not matter.
TEST_F(Imza, KeyUsageMustAllowSigning) {
  struct Durum {
    const char* ad;
    std::vector<std::string> ekler;
    bool sil;
    std::string mesaj;
  };
  for (const auto& d : std::vector<Durum>{
           {"digitalSignature", {"keyUsage=critical,digitalSignature"}, true, "<no error>"},
           {"nonRepudiation", {"keyUsage=nonRepudiation"}, true, "<no error>"},
           {"no key usage", {}, true, "<no error>"},
           {"digitalSignature and keyEncipherment",
            {"keyUsage=critical,digitalSignature,keyEncipherment"}, true, "<no error>"},
           {"keyEncipherment", {"keyUsage=critical,keyEncipherment"}, true,
            "signer is not a timestamping certificate"},
           {"keyCertSign and cRLSign", {"keyUsage=keyCertSign,cRLSign"}, true,
            "signer is not a timestamping certificate"},
       }) {
    // The default key usage is removed for each row and the row's own line is added, so an empty
    // `ekler` gives a certificate without the extension.
    Sertifika s = tsa_uzantili(d.ekler, {"keyUsage"});
    TsaPki::CmsIstegi c;
    c.imzaci = &s;
    std::string yanit = TsaPki::yanit_yap(pki->cms_imzala(tst(), c));
    EXPECT_EQ(hata([&] { r::imza_dogrula(damga(yanit)); }), d.mesaj) << d.ad;
  }
}

TEST_F(Imza, RefusalsGiveTheirMessages) {
  const std::string iyi = pki->yanit(istek(11));
  const std::string token = damga(iyi).token;
  const std::string cms_token = pki->cms_imzala(tst());
  // `c` is taken by value, so a row may pass a shared request or just {}. An empty `tstinfo` means
  // a fresh one stamped with the current time.
  auto cms = [&](TsaPki::CmsIstegi c, std::string tstinfo = {}) {
    return TsaPki::yanit_yap(pki->cms_imzala(tstinfo.empty() ? tst() : tstinfo, c));
  };
  auto sar = [](const std::string& t) { return TsaPki::yanit_yap(t); };
  // Keeps the shaped certificates alive until the end of the test, because a CmsIstegi holds only
  // a raw pointer. Holding them through unique_ptr keeps their addresses fixed while the vector
  // grows.
  std::vector<std::unique_ptr<Sertifika>> tutulan;
  auto uzantili = [&](std::vector<std::string> ekler, std::vector<std::string> silinen) {
    tutulan.push_back(std::make_unique<Sertifika>(tsa_uzantili(ekler, silinen)));
    TsaPki::CmsIstegi c;
    c.imzaci = tutulan.back().get();
    return c;
  };

  TsaPki::SertifikaIstegi baska_istek;
  baska_istek.konu = "/CN=Another TSA";
  const Sertifika baska = pki->sertifika(baska_istek);
  // Valid from 2025-01-01 to 2030-01-01 exactly. The genTime rows test both ends: the limits
  // themselves are accepted, one microsecond outside them is refused.
  TsaPki::SertifikaIstegi sinirli_istek;
  sinirli_istek.baslangic = "20250101000000Z";
  sinirli_istek.bitis = "20300101000000Z";
  const Sertifika sinirli = pki->sertifika(sinirli_istek);
  TsaPki::CmsIstegi sinirli_cms;
  sinirli_cms.imzaci = &sinirli;

  TsaPki::CmsIstegi iki_imzaci;
  // A second -signer with its key adds another SignerInfo to the same token.
  iki_imzaci.ek = {"-signer", baska.pem.string(), "-inkey", baska.anahtar.string()};
  TsaPki::CmsIstegi ozniteliksiz;
  ozniteliksiz.cades = false;
  ozniteliksiz.ek = {"-noattr"};
  TsaPki::CmsIstegi sha1;
  sha1.cades = false;
  sha1.ozet = "sha1";
  TsaPki::CmsIstegi sertifikasiz;
  sertifikasiz.zincirsiz = true;
  // -nocerts leaves out the signer's own certificate and zincirsiz leaves out the chain, so
  // nothing remains for the certificate set.
  sertifikasiz.ek = {"-nocerts"};
  TsaPki::CmsIstegi yabanci;  // signed by the TSA, carrying another TSA's certificate
  yabanci.zincir = {&baska};
  yabanci.ek = {"-nocerts"};
  TsaPki::CmsIstegi pss;
  pss.ek = {"-keyopt", "rsa_padding_mode:pss"};

  TsaPki::YanitIstegi ec_ts;
  ec_ts.imzaci = ec_tsa.get();
  const std::string ec_token = damga(pki->yanit(istek(12), ec_ts)).token;

  // The TSTInfo inside the token with the last byte of its serial number changed.
  const std::string tst_degisik = degistir(token, {1, 0, 2, 1, 0}, [](const r::Oge& o) {
    return r::_tlv(0x04, degistir(o.icerik, {3}, [](const r::Oge& seri) {
                     std::string c = seri.icerik;
                     c.back() = static_cast<char>(c.back() ^ 1);
                     return r::_tlv(0x02, c);
                   }));
  });

  // The defaults suit most rows: no nonce is compared, and an empty `ozet` stands for OZET in the
  // loop below.
  struct Durum {
    std::string ad;
    std::string yanit;
    std::string mesaj;
    std::optional<Tamsayi> nonce = std::nullopt;
    std::string ozet = {};
  };
  // Edited tokens are never signed again. The rows that alter the attributes' structure, content
  // type or message digest have therefore lost a valid signature as well, and their messages show
  // that those checks run before the signature is verified. Reordering the checks changes which
  // message comes out. Accepted rows stand among the refused ones, so a check that refuses
  // everything fails too.
  std::vector<Durum> tablo = {
      {"two signers", cms(iki_imzaci), "exactly one signer expected"},
      {"signer infos not a SET",
       sar(cocuklari_degistir(token, sd_yolu(),
                              [](auto& c) { c.back() = etiketle(r::tek(c.back()), 0x30); })),
       "exactly one signer expected"},
      {"no signed attributes", cms(ozniteliksiz), "signed attributes missing"},
      {"SHA-1 digest algorithm", cms(sha1), "digest algorithm not accepted"},
      {"signing time with two values",
       sar(nitelikler(token,
                      [](auto& c) {
                        // Doubles the value inside the attribute's SET (child 1), leaving a single
                        // attribute with two values, not two attributes.
                        for (auto& n : c)
                          if (nitelik_oidi(n) == IMZA_ZAMANI)
                            n = cocuklari_degistir(n, {1}, [](auto& v) { v.push_back(v[0]); });
                      })),
       "attribute must have one value"},
      {"content type of plain data",
       sar(nitelikler(token,
                      [](auto& c) {
                        for (auto& n : c)
                          if (nitelik_oidi(n) == r::ICERIK_TURU)
                            n = cocuklari_degistir(n, {1}, [](auto& v) {
                              v[0] = oid_yap("1.2.840.113549.1.7.1");
                            });
                      })),
       "content type attribute is not TSTInfo"},
      {"no content type",
       sar(nitelikler(token,
                      [](auto& c) {
                        // A missing content type must give the same message as a wrong one. The
                        // message digest row that follows expects the same of a missing digest: it
                        // reads as a mismatch, not as an error of its own.
                        std::erase_if(c, [](auto& n) { return nitelik_oidi(n) == r::ICERIK_TURU; });
                      })),
       "content type attribute is not TSTInfo"},
      {"no message digest",
       sar(nitelikler(token,
                      [](auto& c) {
                        std::erase_if(c, [](auto& n) { return nitelik_oidi(n) == r::MESAJ_OZETI; });
                      })),
       "TSTInfo does not match the signed digest"},
      {"one TSTInfo byte changed", sar(tst_degisik), "TSTInfo does not match the signed digest"},
      {"one signed attribute byte changed",
       sar(nitelikler(token,
                      [](auto& c) {
                        for (auto& n : c)
                          if (nitelik_oidi(n) == IMZA_ZAMANI)
                            n = degistir(n, {1, 0}, [](const r::Oge& t) {
                              std::string z = t.icerik;
                              // Changes the last digit before the "Z", the units of the seconds:
                              // "...41Z" becomes "...40Z" and "...40Z" becomes "...41Z". The
                              // result is still a well-formed time of the same length, so nothing
                              // but the signature can notice it.
                              z[z.size() - 2] = z[z.size() - 2] == '0' ? '1' : '0';
                              return r::_tlv(t.etiket, z);
                            });
                      })),
       "signature does not verify"},
      {"signature changed",
       sar(imzaci_alani_degistir(token, 5,
                                 [](const r::Oge& o) {
                                   std::string s = o.icerik;
                                   // Alters one bit in place and keeps the length, so the field
                                   // still decodes and the refusal comes from the verification
                                   // itself.
                                   s[10] = static_cast<char>(s[10] ^ 0x40);
                                   return r::_tlv(0x04, s);
                                 })),
       "signature does not verify"},
      {"no certificates", cms(sertifikasiz), "no certificates in the token"},
      {"certificates removed",
       sar(cocuklari_degistir(token, sd_yolu(), [](auto& c) { c.erase(c.begin() + 3); })),
       "no certificates in the token"},
      {"a certificate unreadable",
       sar(sertifika_kumesi(token, [](auto& c) { c.push_back(r::_tlv(0x30, r::_tamsayi(1))); })),
       "certificate unreadable"},
      {"a certificate with broken DER",
       sar(sertifika_kumesi(token, [](auto& c) { c.push_back(hexten("3005 0201")); })),
       "certificate unreadable"},
      {"unknown signer", cms(yabanci), "signer certificate not in the token"},
      {"signer id [0] constructed",
       sar(imzaci_alani_degistir(token, 1, [](const r::Oge& o) { return etiketle(o, 0xA0); })),
       "unknown signer id"},
      {"signer id of three parts",
       sar(imzaci_alani_degistir(token, 1,
                                 [](const r::Oge& o) {
                                   // Issuer and serial number followed by an extra INTEGER. The
                                   // structure is valid DER but has one element too many, and the
                                   // message carries the type name of the underlying error.
                                   return r::_tlv(0x30, o.icerik + r::_tamsayi(0));
                                 })),
       "malformed timestamp: GecersizDeger"},
      {"signer certificate twice",
       sar(sertifika_kumesi(token, [&](auto& c) { c.push_back(pki->tsa().der); })),
       "signer certificate not in the token"},
      {"RSASSA-PSS", cms(pss), "signature algorithm not supported: 1.2.840.113549.1.1.10"},
      {"RSA key, ECDSA algorithm", sar(imza_algoritmasi(token, "1.2.840.10045.4.3.2")),
       "signature algorithm not supported: 1.2.840.10045.4.3.2"},
      {"EC key, RSA algorithm", sar(imza_algoritmasi(ec_token, "1.2.840.113549.1.1.11")),
       "signature algorithm not supported: 1.2.840.113549.1.1.11"},
      {"unknown algorithm", sar(imza_algoritmasi(token, "1.2.3.4")),
       "signature algorithm not supported: 1.2.3.4"},
      {"critical certificate policies", cms(uzantili({"certificatePolicies=critical,1.2.3.4"}, {})),
       "unknown critical extension 2.5.29.32"},
      {"extended key usage missing", cms(uzantili({}, {"extendedKeyUsage"})),
       "signer is not a timestamping certificate"},
      {"extended key usage not critical",
       cms(uzantili({"extendedKeyUsage=timeStamping"}, {"extendedKeyUsage"})),
       "signer is not a timestamping certificate"},
      {"extended key usage with a second purpose",
       cms(uzantili({"extendedKeyUsage=critical,timeStamping,codeSigning"}, {"extendedKeyUsage"})),
       "signer is not a timestamping certificate"},
      {"key usage forbids signing",
       cms(uzantili({"keyUsage=critical,keyEncipherment"}, {"keyUsage"})),
       "signer is not a timestamping certificate"},
      {"genTime 1 us before notBefore", cms(sinirli_cms, tst("20241231235959.999999Z")),
       "certificate not valid at the timestamp time"},
      {"genTime 1 us after notAfter", cms(sinirli_cms, tst("20300101000000.000001Z")),
       "certificate not valid at the timestamp time"},
      {"genTime at notBefore", cms(sinirli_cms, tst("20250101000000Z")), "<no error>"},
      {"genTime at notAfter", cms(sinirli_cms, tst("20300101000000Z")), "<no error>"},
      {"wrong digest", iyi, "digest does not match the request", Tamsayi(11), sha256("other")},
      {"wrong nonce", iyi, "nonce does not match the request", Tamsayi(12)},
      {"nonce missing", cms({}, tst({}, false)), "nonce does not match the request",
       Tamsayi(42)},
      {"status refused", TsaPki::yanit_yap("", 2), "refused, status 2"},
      {"the good one", iyi, "<no error>", Tamsayi(11)},
  };
  for (const auto& d : tablo) {
    EXPECT_EQ(hata([&] {
                // The expected digest and nonce are given to yanit_coz alone; imza_dogrula sees
                // only the parsed result. A response has to pass the first call before its
                // signature is looked at.
                r::imza_dogrula(r::yanit_coz(d.yanit, d.ozet.empty() ? OZET : d.ozet, d.nonce));
              }),
              d.mesaj)
        << d.ad;
  }

  // The signer's validity is the certificate's own.
  r::Imzaci im = r::imza_dogrula(damga(cms(sinirli_cms, tst("20250101000000Z"))));
  EXPECT_EQ(im.gecerlilik.first, Zaman(sys_days(year(2025) / 1 / 1)));
  EXPECT_EQ(im.gecerlilik.second, Zaman(sys_days(year(2030) / 1 / 1)));
  // A signature failure keeps OpenSSL's reason as the cause.
  try {
    r::imza_dogrula(damga(sar(imzaci_alani_degistir(token, 5, [](const r::Oge& o) {
      std::string s = o.icerik;
      s[0] = static_cast<char>(s[0] ^ 1);
      return r::_tlv(0x04, s);
    }))));
    FAIL();
  } catch (const r::DamgaHatasi& e) {
    EXPECT_EQ(e.mesaj(), "signature does not verify");
    // The cause is compared by type name only, as OpenSSL's own wording can differ between
    // versions.
    EXPECT_EQ(tur_adi(e.neden()), "GecersizDeger");
  }
}

// Subject and issuer names of every shape against python3-cryptography. The certificates are
// made by python3-cryptography (openssl req cannot write NUL, BMPString or bit strings) and the
// tokens by `openssl ts -reply` with them; each certificate's issuer is the next one's subject.
TEST_F(Imza, NamesInRfc4514FormMatchPython) {
  static const char* KOD = R"(
import sys, datetime
from cryptography import x509
from cryptography.x509.oid import NameOID as N, ExtendedKeyUsageOID, ObjectIdentifier
from cryptography.x509.name import _ASN1Type as T
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
klasor = sys.argv[1]
def A(oid, v, t=None):
    return x509.NameAttribute(oid, v, t) if t else x509.NameAttribute(oid, v)
def R(*a): return x509.RelativeDistinguishedName(list(a))
ADLAR = [
    [R(A(N.COUNTRY_NAME, "TR")), R(A(N.ORGANIZATION_NAME, "Kestrova")), R(A(N.COMMON_NAME, "Plain TSA"))],
    [R(A(N.DOMAIN_COMPONENT, "test")), R(A(N.ORGANIZATIONAL_UNIT_NAME, "Zaman"), A(N.COMMON_NAME, "TSA 1"), A(N.USER_ID, "u7"))],
    [R(A(N.COMMON_NAME, 'a\\b"c+d,e;f<g>h=i'))],
    [R(A(N.COMMON_NAME, "#1")), R(A(N.ORGANIZATION_NAME, " lead and trail ")), R(A(N.SERIAL_NUMBER, " "))],
    [R(A(N.EMAIL_ADDRESS, "tsa@example.test")), R(A(N.USER_ID, "tsa01")), R(A(N.ORGANIZATIONAL_UNIT_NAME, ""))],
    [R(A(N.STREET_ADDRESS, "Main 1")), R(A(N.LOCALITY_NAME, "Ankara")), R(A(N.STATE_OR_PROVINCE_NAME, "Ank")),
     R(A(N.TITLE, "Clerk")), R(A(N.GIVEN_NAME, "Ada")), R(A(ObjectIdentifier("1.3.6.1.4.1.99999.5.300000"), "deep arc"))],
    [R(A(N.COMMON_NAME, "Zaman Damgas\u0131 \u011e \u00fc \u65e5\u672c"))],
    [R(A(N.COMMON_NAME, "\u0416\0z", T.BMPString)), R(A(N.ORGANIZATION_NAME, "\u00fc\u20ac", T.UniversalString))],
    [R(A(N.X500_UNIQUE_IDENTIFIER, b"\x00\xab\xcd", T.BitString)), R(A(N.COMMON_NAME, "bits"))],
    [R(A(N.COMMON_NAME, "x"), A(N.COMMON_NAME, "y")), R(A(N.DOMAIN_COMPONENT, "com"))],
]
anahtar = ec.generate_private_key(ec.SECP256R1())
kpem = klasor + "/py.key"
open(kpem, "wb").write(anahtar.private_bytes(serialization.Encoding.PEM,
    serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))
simdi = datetime.datetime.utcnow()
for i, ad in enumerate(ADLAR):
    konu = x509.Name(ad)
    yayinci = x509.Name(ADLAR[(i + 1) % len(ADLAR)])
    c = (x509.CertificateBuilder().subject_name(konu).issuer_name(yayinci)
         .public_key(anahtar.public_key()).serial_number(1000 + i)
         .not_valid_before(simdi - datetime.timedelta(days=1))
         .not_valid_after(simdi + datetime.timedelta(days=30))
         .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.TIME_STAMPING]), critical=True)
         .sign(anahtar, hashes.SHA256()))
    pem = klasor + "/py%d.pem" % i
    open(pem, "wb").write(c.public_bytes(serialization.Encoding.PEM))
    c = x509.load_pem_x509_certificate(open(pem, "rb").read())
    print(pem, kpem, c.subject.rfc4514_string().encode().hex() or "-",
          c.issuer.rfc4514_string().encode().hex() or "-")
)";
  GeciciKlasor k;
  // With -c, sys.argv[0] is "-c" itself and the folder arrives as sys.argv[1].
  KomutSonucu s = calistir({PYTHON3, "-c", KOD, k.yol().string()});
  ASSERT_EQ(s.cikis_kodu, 0) << s.hata;
  std::istringstream in(s.cikti);
  std::string pem, anahtar, konu, yayinci;
  int sayi = 0;
  // Fields are split at white space, so the temporary folder's path must not contain any. Names
  // come as hex with "-" for empty, as in python_bilgisi.
  while (in >> pem >> anahtar >> konu >> yayinci) {
    ++sayi;
    // The DER is left empty because this test compares names only. The key file is the same for
    // each certificate.
    Sertifika c{pem, anahtar, {}};
    TsaPki::YanitIstegi y;
    y.imzaci = &c;
    // The issuer is only a name here and there is no chain to include, so the token carries the
    // signer alone.
    y.zincirsiz = true;
    r::Imzaci im = r::imza_dogrula(damga(pki->yanit(istek(100 + sayi), y)));
    EXPECT_EQ(rdn_sirasiz(im.konu), rdn_sirasiz(konu == "-" ? "" : hexten(konu))) << im.konu;
    EXPECT_EQ(rdn_sirasiz(im.yayinci), rdn_sirasiz(yayinci == "-" ? "" : hexten(yayinci)))
        << im.yayinci;
  }
  // Must equal the number of entries in ADLAR. Without it, a script that printed nothing would
  // skip the loop and pass.
  EXPECT_EQ(sayi, 10);
}

// Tests the escaping by itself and needs no PKI, so it does not use the fixture. Position matters
// for some characters: "#" is escaped at the start but not at the end, and a space at either end.
// An equals sign stays as it is.
TEST(Rfc4514, EscapesValues) {
  struct Durum {
    std::string deger, beklenen;
  };
  // The NUL row gives its length explicitly, because a string built from the bare literal would
  // stop at the NUL.
  for (const auto& d : std::vector<Durum>{{"", ""},
                                          {"plain", "plain"},
                                          {"a,b", "a\\,b"},
                                          {"\\\"+,;<>", "\\\\\\\"\\+\\,\\;\\<\\>"},
                                          {std::string("a\0b", 3), "a\\00b"},
                                          {"#x", "\\#x"},
                                          {"x#", "x#"},
                                          {" x", "\\ x"},
                                          {"x ", "x\\ "},
                                          {" ", "\\\\ "},
                                          {"a=b", "a=b"}})
    EXPECT_EQ(r::_rfc4514_deger(d.deger), d.beklenen) << d.deger;
}

// The check runs on several threads at once with results of its own in each.
TEST_F(Imza, SeveralThreadsAtOnce) {
  TsaPki::YanitIstegi ec;
  ec.imzaci = ec_tsa.get();
  const std::vector<std::string> yanitlar = {pki->yanit(istek(201)), pki->yanit(istek(202), ec)};
  std::vector<std::string> beklenen;
  // The expected names are computed on one thread before the others start, and the vector is only
  // read after that.
  for (const auto& y : yanitlar) beklenen.push_back(r::imza_dogrula(damga(y)).konu);
  std::atomic<int> yanlis{0};
  std::vector<std::thread> is;
  for (int t = 0; t < 6; ++t) {
    // `t` is captured by value because the loop goes on changing it while the thread runs; the
    // rest is shared by reference.
    is.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        // Neighbouring threads start on different tokens and each alternates, so RSA and ECDSA
        // checks overlap. State shared between calls would show up as the other signer's name. In
        // all, 6 threads make 40 checks each, 240 together.
        std::size_t j = static_cast<std::size_t>((t + i) % 2);
        try {
          if (r::imza_dogrula(r::yanit_coz(yanitlar[j], OZET, std::nullopt)).konu != beklenen[j])
            ++yanlis;
        } catch (...) {
          // An exception that leaves a thread's function ends the whole process through
          // std::terminate, so it is counted as a wrong result instead.
          ++yanlis;
        }
      }
    });
  }
  // Joining comes before the count is read and before the captured locals go out of scope.
  for (auto& x : is) x.join();
  EXPECT_EQ(yanlis.load(), 0);
}

}  // namespace
}  // namespace kestrova::test
