/*
 * Checks how a certificate chain is judged at the moment of a time stamp, with OpenSSL's command
 * line as a second opinion. A shared fixture builds a small PKI once, and the tests issue leaf
 * certificates from it whose validity, issuer or extensions differ. Each certificate set in the
 * main table goes to dogrula as DER bytes and to `openssl verify` as PEM files, both at the same
 * fixed instant, and the two answers must agree. The mapping from error bits to a status word is
 * tested on its own, without certificates, and the last tests cover input that cannot be read.
 */
#include "kestrova/sistem/zincir.hpp"

#include "yardim/tsa_pki.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <set>

namespace kestrova::sistem::zincir {
namespace {

namespace fs = std::filesystem;
using test::TsaPki;
using Zaman = std::chrono::sys_time<std::chrono::microseconds>;

TEST(ZincirDurumu, BitlerdenKod) {
  struct Durum {
    std::uint32_t bitler;
    const char* kod;
  };
  // The rows pin which bit wins when several are set. 65536 with 32 gives eksik_zincir, so 65536
  // outranks 32, but adding 16 turns the result into gecersiz. Bit 2 is the odd one: alone it
  // gives gecersiz, together with 32 it gives kok_guvenilmez. Bit 64 alone does not spoil trust.
  for (const auto& d : std::vector<Durum>{
           {0, "guvenilir"},
           {64, "guvenilir"},
           {32 | 64, "kok_guvenilmez"},
           {65536 | 32, "eksik_zincir"},
           {65536 | 1, "gecersiz"},
           {2, "gecersiz"},
           {2 | 32, "kok_guvenilmez"},
           {4, "gecersiz"},
           {8, "gecersiz"},
           {16 | 65536 | 32, "gecersiz"},
           {128, "gecersiz"},
           {65536 | 64, "eksik_zincir"},
           {0x80000000u | 65536, "eksik_zincir"},
       }) {
    SCOPED_TRACE(d.bitler);
    EXPECT_EQ(durum_adi(d.bitler), d.kod);
  }
}

// ---------------------------------------------------------------------------------------------
// Chains made with `openssl ca -startdate/-enddate`, each checked by dogrula and by
// `openssl verify -attime`.

// genTime of every case: 2010-06-01T12:00:00Z.
constexpr std::time_t DAMGA_ANI = 1275393600;
// Derived from DAMGA_ANI, which also feeds -attime, so dogrula and openssl cannot drift apart on
// the moment they judge.
const Zaman DAMGA_ZAMANI = Zaman(std::chrono::seconds(DAMGA_ANI));

// The static members are shared by every test of the suite, so a test must leave them unchanged
// and issue its own certificates for anything that differs.
class ZincirDenetimi : public ::testing::Test {
 protected:
  // The order matters: kok_yap and ca_yap work through pki_, and ara_ is signed by *kok_, so each
  // must exist before the next step uses it.
  static void SetUpTestSuite() {
    pki_ = new TsaPki;
    kok_ = new TsaPki::Sertifika(kok_yap("/C=TR/O=Kestrova Test/CN=Zincir Kok", "20000101000000Z",
                                         "20400101000000Z"));
    ara_ = new TsaPki::Sertifika(ca_yap("/O=Kestrova Test/CN=Zincir Ara", *kok_,
                                        "20000101000000Z", "20400101000000Z"));
    yabanci_kok_ = new TsaPki::Sertifika(
        kok_yap("/O=Kestrova Test/CN=Baska Kok", "20000101000000Z", "20400101000000Z"));
    guven_ = new fs::path(kok_->pem);
    yabanci_guven_ = new fs::path(yabanci_kok_->pem);
  }
  // Releases in the reverse order of creation; pki_ goes last because the certificates hold paths
  // inside its folder.
  static void TearDownTestSuite() {
    delete yabanci_guven_;
    delete guven_;
    delete yabanci_kok_;
    delete ara_;
    delete kok_;
    delete pki_;
  }

  // A self-signed root with the given validity.
  static TsaPki::Sertifika kok_yap(const std::string& konu, const std::string& bas,
                                   const std::string& bit) {
    // The counter gives each root its own file names (zkok1 for kok_, zkok2 for yabanci_kok_).
    // With a fixed name the second root would overwrite the first one's key and certificate.
    static int sayi = 0;
    fs::path k = pki_->klasor();
    std::string ad = "zkok" + std::to_string(++sayi);
    fs::path anahtar = k / (ad + ".key"), istek = k / (ad + ".csr"), pem = k / (ad + ".pem"),
             uzanti = k / (ad + ".ext"), der = k / (ad + ".der");
    pki_->openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                   anahtar.string()});
    pki_->openssl({"req", "-new", "-key", anahtar.string(), "-subj", konu, "-out", istek.string()});
    test::dosya_yaz(uzanti, "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
                            "subjectKeyIdentifier=hash\n");
    // -startdate and -enddate allow a validity that lies wholly in the past. -preserveDN keeps the
    // name parts in the order of the request instead of the order of the CA policy, which the
    // expected names in the tests rely on.
    pki_->openssl({"ca", "-batch", "-notext", "-selfsign", "-preserveDN", "-keyfile",
                   anahtar.string(), "-in", istek.string(), "-out", pem.string(), "-startdate",
                   bas, "-enddate", bit, "-extfile", uzanti.string()});
    // Both encodings are kept: openssl is given the PEM path, dogrula the DER bytes.
    pki_->openssl({"x509", "-in", pem.string(), "-outform", "DER", "-out", der.string()});
    return {pem, anahtar, test::dosya_oku(der)};
  }

  // Issues an intermediate CA under yayinci. The subject need not be unique: SertifikaTakimlari
  // makes a second "Zincir Ara" with another key and an earlier end date.
  static TsaPki::Sertifika ca_yap(const std::string& konu, const TsaPki::Sertifika& yayinci,
                                  const std::string& bas, const std::string& bit) {
    TsaPki::SertifikaIstegi i;
    i.konu = konu;
    i.anahtar = "rsa-yeni";
    i.yayinci = &yayinci;
    i.baslangic = bas;
    i.bitis = bit;
    i.uzantilar = {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign",
                   "subjectKeyIdentifier=hash", "authorityKeyIdentifier=keyid"};
    return pki_->sertifika(i);
  }

  // Issues the leaf that stands for the stamp's signer. Without yayinci it is signed by ara_,
  // looked up at call time, after the suite is set up. The uzantilar argument replaces the whole
  // default list, so a caller has to name every extension it wants.
  static TsaPki::Sertifika tsa_yap(const std::string& bas, const std::string& bit,
                                   const TsaPki::Sertifika* yayinci = nullptr,
                                   std::vector<std::string> uzantilar = TsaPki::TSA_UZANTILARI) {
    TsaPki::SertifikaIstegi i;
    i.konu = "/O=Kestrova Test/CN=Zincir TSA";
    i.yayinci = yayinci ? yayinci : ara_;
    i.baslangic = bas;
    i.bitis = bit;
    i.uzantilar = std::move(uzantilar);
    return pki_->sertifika(i);
  }

  static inline TsaPki* pki_ = nullptr;
  static inline TsaPki::Sertifika* kok_ = nullptr;
  static inline TsaPki::Sertifika* ara_ = nullptr;
  static inline TsaPki::Sertifika* yabanci_kok_ = nullptr;
  static inline fs::path* guven_ = nullptr;          // trusts kok_
  static inline fs::path* yabanci_guven_ = nullptr;  // trusts another root only
};

// One certificate set.
struct Vaka {
  std::string ad;
  TsaPki::Sertifika imzaci;
  // Borrowed pointers: the certificates must outlive the case. They point to the fixture's members
  // or to locals of the test.
  std::vector<const TsaPki::Sertifika*> digerleri;
  fs::path kokler;             // the trust store; empty: the system's
  std::string durum;           // expected status
  std::uint32_t bitler = 0;    // bits that must be among those found (all of them for "guvenilir")
  std::string kok;             // expected top certificate, RFC 4514
};

// cikis is -1 until a run fills it in; 0 means that openssl accepted the certificate.
struct OpensslKarari {
  int cikis = -1;
  std::set<int> hatalar;  // the X509_V_ERR numbers it printed
  std::string metin;
};

// `openssl verify -attime` of the same set, for the time-stamping purpose.
OpensslKarari openssl_dogrula(const Vaka& v, const fs::path& klasor) {
  std::vector<std::string> a = {"openssl", "verify", "-attime", std::to_string(DAMGA_ANI),
                                "-purpose", "timestampsign"};
  // -no-CApath keeps the default certificate directory from adding roots beyond the given file.
  // With an empty kokler neither option is passed and openssl falls back on its own defaults.
  if (!v.kokler.empty()) a.insert(a.end(), {"-CAfile", v.kokler.string(), "-no-CApath"});
  if (!v.digerleri.empty()) {
    std::string pem;
    for (const auto* s : v.digerleri) pem += test::dosya_oku(s->pem);
    // Hashing the case name gives a file name free of the spaces, colons and apostrophes that the
    // case names contain.
    fs::path dosya = klasor / ("digerleri-" + std::to_string(std::hash<std::string>{}(v.ad)) + ".pem");
    test::dosya_yaz(dosya, pem);
    a.insert(a.end(), {"-untrusted", dosya.string()});
  }
  a.push_back(v.imzaci.pem.string());
  auto s = test::calistir(a);
  OpensslKarari k;
  k.cikis = s.cikis_kodu;
  // Both output streams are joined, so the error lines are found whichever one they were written
  // to.
  k.metin = s.cikti + s.hata;
  // "error 20 at 0 depth lookup: unable to get local issuer certificate"
  std::size_t i = 0;
  // For the line above, i lands on "20", j stops after it, and the " at " that follows confirms an
  // error number, so 20 is stored. Text such as "error x.pem" has no digits there and is passed
  // over; i still moves forward, so the loop ends.
  while ((i = k.metin.find("error ", i)) != std::string::npos) {
    i += 6;
    std::size_t j = i;
    while (j < k.metin.size() && std::isdigit(static_cast<unsigned char>(k.metin[j]))) ++j;
    if (j > i && k.metin.compare(j, 4, " at ") == 0) k.hatalar.insert(std::stoi(k.metin.substr(i, j - i)));
    i = j;
  }
  return k;
}

std::vector<std::string> derler(const std::vector<const TsaPki::Sertifika*>& s) {
  std::vector<std::string> r;
  for (const auto* x : s) r.push_back(x->der);
  return r;
}

TEST_F(ZincirDenetimi, SertifikaTakimlari) {
  // RFC 4514 writes the name from its last part to its first, so the subject /C=TR/O=Kestrova
  // Test/CN=Zincir Kok reads CN first here.
  const std::string KOK = "CN=Zincir Kok,O=Kestrova Test,C=TR";
  const std::string YAPRAK = "CN=Zincir TSA,O=Kestrova Test";
  const std::string ARA = "CN=Zincir Ara,O=Kestrova Test";
  auto gecerli = tsa_yap("20090101000000Z", "20400101000000Z");
  // Shares its name with ara_ but ended in 2005, five years before genTime. It serves twice: as an
  // expired intermediate, and as the issuer whose key does not match ara_.
  auto ara_dolmus = ca_yap("/O=Kestrova Test/CN=Zincir Ara", *kok_, "20000101000000Z", "20050101000000Z");
  // The last column is the highest certificate the chain reached, trusted or not: the leaf when no
  // issuer is found, ARA when only the root is absent, KOK when the root came with the token even
  // though the store does not trust it. The cases with empty kokler need a machine whose system
  // store lacks the test root.
  std::vector<Vaka> vakalar = {
      {"trusted root in the test store", gecerli, {ara_}, *guven_, "guvenilir", 0, KOK},
      {"root given in the token as well", gecerli, {ara_, kok_}, *guven_, "guvenilir", 0, KOK},
      {"valid at genTime though expired now", tsa_yap("20090101000000Z", "20110101000000Z"),
       {ara_}, *guven_, "guvenilir", 0, KOK},
      {"expired at genTime", tsa_yap("20050101000000Z", "20080101000000Z"), {ara_}, *guven_,
       "gecersiz", ZAMAN_GECERSIZ, KOK},
      {"not yet valid at genTime", tsa_yap("20110101000000Z", "20150101000000Z"), {ara_},
       *guven_, "gecersiz", ZAMAN_GECERSIZ, KOK},
      {"intermediate expired at genTime", tsa_yap("20090101000000Z", "20400101000000Z", &ara_dolmus),
       {&ara_dolmus}, *guven_, "gecersiz", ZAMAN_GECERSIZ, KOK},
      {"untrusted root", gecerli, {ara_, kok_}, *yabanci_guven_, "kok_guvenilmez", KOK_GUVENILMEZ, KOK},
      {"missing intermediate", gecerli, {}, *guven_, "eksik_zincir", KISMI_ZINCIR, YAPRAK},
      {"missing root", gecerli, {ara_}, *yabanci_guven_, "eksik_zincir", KISMI_ZINCIR, ARA},
      {"wrong usage", tsa_yap("20090101000000Z", "20400101000000Z", nullptr,
                              {"basicConstraints=CA:FALSE", "keyUsage=critical,digitalSignature",
                               "extendedKeyUsage=serverAuth"}),
       {ara_}, *guven_, "gecersiz", KULLANIM_UYMAZ, KOK},
      {"time-stamping usage not critical", tsa_yap("20090101000000Z", "20400101000000Z", nullptr,
                              {"basicConstraints=CA:FALSE", "keyUsage=critical,digitalSignature",
                               "extendedKeyUsage=timeStamping"}),
       {ara_}, *guven_, "gecersiz", KULLANIM_UYMAZ, KOK},
      // Issued under another key of the intermediate's name, without a key identifier that
      // would tell the two apart: OpenSSL tries the signature while it looks for the issuer,
      // so the certificate of that name does not count as the issuer.
      {"signed by another key of the intermediate's name",
       tsa_yap("20090101000000Z", "20400101000000Z", &ara_dolmus,
               {"basicConstraints=CA:FALSE", "keyUsage=critical,digitalSignature",
                "extendedKeyUsage=critical,timeStamping"}),
       {ara_}, *guven_, "eksik_zincir", KISMI_ZINCIR, YAPRAK},
      {"incomplete and expired: the invalid certificate decides",
       tsa_yap("20050101000000Z", "20080101000000Z"), {}, *guven_, "gecersiz",
       ZAMAN_GECERSIZ | KISMI_ZINCIR, YAPRAK},
      {"the system's roots do not know the test root", gecerli, {ara_, kok_}, {},
       "kok_guvenilmez", KOK_GUVENILMEZ, KOK},
      {"the system's roots, no certificates in the token", gecerli, {}, {}, "eksik_zincir",
       KISMI_ZINCIR, YAPRAK},
  };
  for (const auto& v : vakalar) {
    SCOPED_TRACE(v.ad);
    ZincirSonucu z = v.kokler.empty()
                         ? dogrula(v.imzaci.der, derler(v.digerleri), DAMGA_ZAMANI)
                         : dogrula(v.imzaci.der, derler(v.digerleri), DAMGA_ZAMANI, v.kokler);
    EXPECT_EQ(z.durum, v.durum);
    EXPECT_EQ(z.kok, v.kok);
    if (v.durum == "guvenilir") {
      EXPECT_EQ(z.hata_bitleri, 0u);
    } else {
      // Only the named bits are required and others may be set too; a case that names two bits
      // fails if either is absent.
      EXPECT_EQ(z.hata_bitleri & v.bitler, v.bitler) << z.hata_bitleri;
    }
    EXPECT_EQ(z.hata_bitleri & IPTAL_DURUMU_BILINMIYOR, 0u);  // revocation is never asked about

    // openssl's own verdict: success exactly when trusted, and every error it names is
    // among the bits found.
    OpensslKarari o = openssl_dogrula(v, pki_->klasor());
    EXPECT_EQ(o.cikis == 0, v.durum == "guvenilir") << o.metin;
    if (v.durum != "guvenilir") {
      EXPECT_FALSE(o.hatalar.empty()) << o.metin;
    }
    // An error number that _hata_biti maps to 0 fails here as well, since 0 shares no bit with
    // anything. The check runs one way: bits that dogrula reports beyond openssl's errors do not
    // fail it.
    for (int e : o.hatalar) EXPECT_NE(_hata_biti(e) & z.hata_bitleri, 0u) << "openssl error " << e;
  }
}

TEST_F(ZincirDenetimi, DigerleriArasindaOkunamayanAtlanir) {
  auto gecerli = tsa_yap("20090101000000Z", "20400101000000Z");
  // Text that is no certificate, an empty entry and a truncated one come before the real
  // intermediate, so stopping at the first bad entry would lose the chain. The repeated entry
  // shows that duplicates do no harm.
  std::vector<std::string> digerleri = {"bozuk", "", ara_->der.substr(0, 100), ara_->der,
                                        ara_->der};
  ZincirSonucu z = dogrula(gecerli.der, digerleri, DAMGA_ZAMANI, *guven_);
  EXPECT_EQ(z.durum, "guvenilir");
  EXPECT_EQ(z.kok, "CN=Zincir Kok,O=Kestrova Test,C=TR");
}

TEST_F(ZincirDenetimi, Hatalar) {
  auto gecerli = tsa_yap("20090101000000Z", "20400101000000Z");
  // Unlike the extra certificates, the signer's own must be readable. It has to be exactly one
  // certificate: a cut at 50 bytes fails, and so does a single byte after the end.
  for (const std::string& kotu : {std::string(), std::string("bozuk"), gecerli.der.substr(0, 50),
                                  gecerli.der + "x"}) {
    try {
      dogrula(kotu, {ara_->der}, DAMGA_ZAMANI, *guven_);
      // Reached only when dogrula returns normally; it records a failure without throwing, so the
      // handler below cannot hide it.
      ADD_FAILURE() << "no error";
    } catch (const SistemHatasi& e) {
      EXPECT_EQ(e.mesaj(), "certificate not accepted by Windows");
    }
  }
  // A store path that does not exist is an error, not a reason to fall back on the system's roots.
  EXPECT_THROW(dogrula(gecerli.der, {}, DAMGA_ZAMANI, pki_->klasor() / "yok.pem"), DosyaYok);
  // A trust store file that holds no certificate cannot serve as roots.
  fs::path bos = pki_->klasor() / "bos.pem";
  test::dosya_yaz(bos, "");
  EXPECT_THROW(dogrula(gecerli.der, {ara_->der}, DAMGA_ZAMANI, bos), SistemHatasi);
}

}  // namespace
}  // namespace kestrova::sistem::zincir
