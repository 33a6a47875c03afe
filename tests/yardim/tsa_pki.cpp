/*
 * Builds a small certificate hierarchy with the openssl command and uses it to issue certificates,
 * time-stamp replies and CMS tokens. The constructor writes the configuration and serial files,
 * then makes the keys, the root, the intermediate and the TSA certificate in that order, each step
 * using the ones before. Later calls pass data to openssl through newly numbered files in the
 * temporary folder and read the result back. A mutex guards the runs that update the shared serial
 * and index files, and RSA keys come from a pool on disk where possible.
 */
#include "yardim/tsa_pki.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace kestrova::test {

namespace fs = std::filesystem;

// SertifikaIstegi starts with a copy of this list; sertifika writes it out one entry per line as
// the extension file for `openssl ca`.
const std::vector<std::string> TsaPki::TSA_UZANTILARI = {
    "basicConstraints=CA:FALSE",
    "keyUsage=critical,digitalSignature,nonRepudiation",
    "extendedKeyUsage=critical,timeStamping",
    "subjectKeyIdentifier=hash",
    "authorityKeyIdentifier=keyid",
};

namespace {

// RSA keys take openssl a good part of a second each, and a test run makes some hundreds of
// PKIs, most in a process of their own. A process takes its RSA keys in turn from a pool that
// the run's processes share, in a folder of the temporary folder that is the user's alone: two
// keys of one process (two PKIs, or two keys of one) are never the same, while the processes of
// a run reuse the same few. Where the pool cannot be used (another user's folder, a process
// running as another user) the key is made afresh.
std::atomic<int> _rsa_sirasi{0};

std::optional<fs::path> _rsa_havuzu() {
  const fs::path k = fs::temp_directory_path() / ("kestrova-test-rsa-" + std::to_string(getuid()));
  // EEXIST is the usual case, as an earlier process has made the folder; whether it may be used is
  // decided by the checks below.
  if (::mkdir(k.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat st {};
  // lstat does not follow a symbolic link, so a link fails S_ISDIR. The mask refuses any group or
  // other permission: mode 0700 passes, 0750 does not.
  if (::lstat(k.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0)
    return std::nullopt;
  return k;
}

// Gives the YYYYMMDDHHMMSSZ form that -startdate and -enddate take, so noon on 2 January 2030
// becomes 20300102120000Z. gmtime_r fills a local tm, which keeps concurrent calls apart.
std::string _utc(std::chrono::system_clock::time_point t) {
  std::time_t s = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&s, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y%m%d%H%M%SZ", &tm);
  return b;
}

std::string _satirlar(const std::vector<std::string>& s) {
  std::string t;
  for (const auto& x : s) t += x + "\n";
  return t;
}

}  // namespace

std::string hex(std::string_view bayt) {
  static const char* R = "0123456789abcdef";
  std::string s;
  // The unsigned type keeps c >> 4 within 0 to 15; a signed byte above 127 would give a negative
  // index.
  for (unsigned char c : bayt) {
    s.push_back(R[c >> 4]);
    s.push_back(R[c & 15]);
  }
  return s;
}

// Pairs up hex digits of either case and skips everything else, so "0a:FF" gives the two bytes 0A
// and FF. A digit left without a partner at the end is dropped.
std::string hexten(std::string_view metin) {
  auto deger = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string s;
  int yarim = -1;
  for (char c : metin) {
    int d = deger(c);
    if (d < 0) continue;  // spaces and separators
    if (yarim < 0) {
      yarim = d;
    } else {
      s.push_back(static_cast<char>(yarim * 16 + d));
      yarim = -1;
    }
  }
  return s;
}

TsaPki::TsaPki() {
  const fs::path k = _klasor.yol();
  fs::create_directories(k / "ca" / "yeni");
  // `openssl ca` wants its database and serial file to exist before the first certificate; an
  // empty index stands for nothing issued yet.
  dosya_yaz(k / "ca" / "index.txt", "");
  dosya_yaz(k / "ca" / "seri", "1000\n");
  dosya_yaz(k / "tsa_seri", "01\n");
  _ayar = k / "openssl.cnf";
  // Written before the first openssl call, since each run is pointed at this file. unique_subject
  // = no lets tests issue several certificates with one subject, such as the default one.
  dosya_yaz(_ayar,
            "[ req ]\n"
            "distinguished_name = req_ad\n"
            "[ req_ad ]\n"
            "[ ca ]\n"
            "default_ca = ca_ayar\n"
            "[ ca_ayar ]\n"
            "database = " + (k / "ca" / "index.txt").string() + "\n"
            "new_certs_dir = " + (k / "ca" / "yeni").string() + "\n"
            "serial = " + (k / "ca" / "seri").string() + "\n"
            "default_md = sha256\n"
            "policy = ca_serbest\n"
            "unique_subject = no\n"
            "email_in_dn = yes\n"
            "[ ca_serbest ]\n"
            "[ tsa ]\n"
            "default_tsa = tsa_ayar\n"
            "[ tsa_ayar ]\n"
            "serial = " + (k / "tsa_seri").string() + "\n"
            "signer_digest = sha256\n"
            "default_policy = " + POLITIKA + "\n"
            "digests = sha256, sha384, sha512\n"
            "accuracy = secs:1, millisecs:500, microsecs:100\n"
            "clock_precision_digits = 6\n"
            "ordering = yes\n"
            "tsa_name = yes\n"
            "ess_cert_id_chain = no\n"
            "ess_cert_id_alg = sha256\n");

  // The shared keys must exist before sertifika is called, because a request for "rsa" or "ec"
  // only looks up these paths.
  _rsa_anahtar = _anahtar_yap("rsa");
  _ec_anahtar = _anahtar_yap("ec");

  // The root: self-signed.
  fs::path kok_anahtar = _anahtar_yap("rsa");
  fs::path kok_pem = k / "kok.pem";
  // `req -x509` signs the root with its own key and a set serial, so the `openssl ca` database is
  // not involved.
  openssl({"req", "-new", "-x509", "-key", kok_anahtar.string(), "-subj",
           "/C=TR/O=Kestrova Test/CN=Kestrova Test Root CA", "-days", "3650", "-set_serial", "1",
           "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
           "keyUsage=critical,keyCertSign,cRLSign", "-addext", "subjectKeyIdentifier=hash",
           "-out", kok_pem.string()});
  _kok = _yukle(kok_pem, kok_anahtar);

  SertifikaIstegi ara;
  ara.konu = "/C=TR/O=Kestrova Test/CN=Kestrova Test Intermediate CA";
  ara.anahtar = "rsa-yeni";
  // The issuer has to be named here: the default is _ara, which is still empty until the
  // assignment below.
  ara.yayinci = &_kok;
  ara.uzantilar = {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign,cRLSign",
                   "subjectKeyIdentifier=hash", "authorityKeyIdentifier=keyid"};
  _ara = sertifika(ara);

  SertifikaIstegi tsa;
  tsa.konu = "/C=TR/O=Kestrova Test/CN=Kestrova Test TSA";
  // All but the subject is left at the defaults: the shared RSA key, the time-stamping extensions
  // and _ara as issuer, which therefore has to be ready by now.
  _tsa = sertifika(tsa);
}

fs::path TsaPki::_yeni_yol(const std::string& ek) {
  // The atomic increment gives concurrent calls different names, such as d7.csr and d8.pem.
  return _klasor.yol() / ("d" + std::to_string(++_sayac) + ek);
}

std::string TsaPki::_dosyaya(std::string_view icerik, const std::string& ek) {
  fs::path y = _yeni_yol(ek);
  dosya_yaz(y, std::string(icerik));
  return y.string();
}

std::string TsaPki::openssl(const std::vector<std::string>& argumanlar) {
  // Going through env sets OPENSSL_CONF for the child alone and leaves the test process's
  // environment as it was.
  std::vector<std::string> a = {"env", "OPENSSL_CONF=" + _ayar.string(), "openssl"};
  a.insert(a.end(), argumanlar.begin(), argumanlar.end());
  KomutSonucu s = calistir(a);
  if (s.cikis_kodu != 0) {
    std::string komut;
    for (const auto& x : argumanlar) komut += x + " ";
    throw std::runtime_error("openssl " + komut + "failed: " + s.hata + s.cikti);
  }
  return s.cikti;
}

// Returns the path of a new key file in this PKI's folder. EC keys are generated each time; any
// other kind is treated as RSA and looked for in the pool first.
std::string TsaPki::_anahtar_yap(const std::string& tur) {
  fs::path y = _yeni_yol(".key");
  if (tur == "ec") {
    openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out",
             y.string()});
    return y.string();
  }
  const auto havuz = _rsa_havuzu();
  // The counter is shared by the whole process and moves on with each pooled key. One PKI's
  // constructor takes three RSA keys (shared, root, intermediate), so the first uses 0.key to
  // 2.key and a second one 3.key to 5.key.
  const fs::path havuzdaki =
      havuz ? *havuz / (std::to_string(_rsa_sirasi.fetch_add(1)) + ".key") : fs::path();
  std::error_code ec;
  // A missing pool file just makes the copy fail, and the key is then generated below. The copy
  // lets the PKI's folder be deleted without touching the pool.
  if (havuz && fs::copy_file(havuzdaki, y, ec)) {
    fs::permissions(y, fs::perms::owner_read | fs::perms::owner_write, ec);
    return y.string();
  }
  openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
           y.string()});
  if (havuz) {
    // Into the pool under a name of its own, then linked to its place: of two processes that
    // made the same key at once, the first one's stays.
    const fs::path gecici = havuzdaki.string() + "." + std::to_string(getpid());
    // Other processes may look for the pool name at any moment. Filling a temporary name first
    // means that they find either no file or a complete key; link fails if the name is taken and
    // so never replaces a key in use.
    if (fs::copy_file(y, gecici, ec)) {
      fs::permissions(gecici, fs::perms::owner_read | fs::perms::owner_write, ec);
      ::link(gecici.c_str(), havuzdaki.c_str());
      // Removes only the temporary name; if the link succeeded, the key lives on under its pool
      // name.
      fs::remove(gecici, ec);
    }
  }
  return y.string();
}

// Pairs a certificate with its key's path and has openssl convert the PEM to DER, so that tests
// can compare or embed the bytes without another run.
TsaPki::Sertifika TsaPki::_yukle(const fs::path& pem, const fs::path& anahtar) {
  Sertifika s;
  s.pem = pem;
  s.anahtar = anahtar;
  fs::path der = _yeni_yol(".der");
  openssl({"x509", "-in", pem.string(), "-outform", "DER", "-out", der.string()});
  s.der = dosya_oku(der);
  return s;
}

TsaPki::Sertifika TsaPki::sertifika(const SertifikaIstegi& istek) {
  fs::path anahtar;
  if (istek.anahtar == "rsa") {
    anahtar = _rsa_anahtar;
  } else if (istek.anahtar == "ec") {
    anahtar = _ec_anahtar;
  } else if (istek.anahtar == "rsa-yeni") {
    anahtar = _anahtar_yap("rsa");
  } else if (istek.anahtar == "ec-yeni") {
    anahtar = _anahtar_yap("ec");
  } else {
    throw std::invalid_argument("unknown key kind " + istek.anahtar);
  }
  // The reference points at the caller's certificate, which has to outlive this call only; its PEM
  // and key files must still exist.
  const Sertifika& yayinci = istek.yayinci ? *istek.yayinci : _ara;
  auto simdi = std::chrono::system_clock::now();
  // Starting a day back makes the certificate valid at once. Given dates are passed on as they
  // are, so a test can ask for an expired or a future one.
  std::string baslangic =
      istek.baslangic.empty() ? _utc(simdi - std::chrono::hours(24)) : istek.baslangic;
  std::string bitis =
      istek.bitis.empty() ? _utc(simdi + std::chrono::hours(24 * 3650)) : istek.bitis;

  fs::path csr = _yeni_yol(".csr"), pem = _yeni_yol(".pem");
  std::vector<std::string> req = {"req", "-new", "-key", anahtar.string(), "-utf8", "-subj",
                                  istek.konu, "-out", csr.string()};
  if (istek.coklu_rdn) req.push_back("-multivalue-rdn");
  openssl(req);
  std::string uzanti = _dosyaya(_satirlar(istek.uzantilar), ".ext");
  {
    // `openssl ca` reads and then rewrites the index and serial files, so two runs at once could
    // issue the same serial. The key and request above use files of their own and stay outside the
    // lock.
    std::lock_guard<std::mutex> k(_kilit);
    // The policy section lists no attributes, and openssl would drop unlisted ones from the
    // subject; -preserveDN keeps the subject as requested.
    openssl({"ca", "-batch", "-notext", "-preserveDN", "-utf8", "-cert", yayinci.pem.string(),
             "-keyfile", yayinci.anahtar.string(), "-in", csr.string(), "-out", pem.string(),
             "-startdate", baslangic, "-enddate", bitis, "-extfile", uzanti});
  }
  return _yukle(pem, anahtar);
}

// Passes the query and the reply through files, so binary DER never has to go through the
// command's standard output. A failed openssl run throws before anything is read back.
std::string TsaPki::yanit(std::string_view istek, const YanitIstegi& secenek) {
  const Sertifika& imzaci = secenek.imzaci ? *secenek.imzaci : _tsa;
  std::string sorgu = _dosyaya(istek, ".tsq");
  fs::path cikti = _yeni_yol(".tsr");
  std::vector<std::string> a = {"ts", "-reply", "-config", _ayar.string(), "-queryfile", sorgu,
                                "-signer", imzaci.pem.string(), "-inkey",
                                imzaci.anahtar.string(), "-" + secenek.ozet, "-out",
                                cikti.string()};
  if (!secenek.politika.empty()) {
    a.push_back("-tspolicy");
    a.push_back(secenek.politika);
  }
  // An empty list means the intermediate, not an empty chain; zincirsiz is the way to ask for
  // none, and it wins over a filled list.
  if (!secenek.zincirsiz) {
    std::string zincir;
    if (secenek.zincir.empty()) {
      zincir = dosya_oku(_ara.pem);
    } else {
      // The option takes one file, so the PEM texts are joined in list order.
      for (const Sertifika* s : secenek.zincir) zincir += dosya_oku(s->pem);
    }
    a.push_back("-chain");
    a.push_back(_dosyaya(zincir, ".pem"));
  }
  {
    // Each reply takes the next number from tsa_seri, so these runs must not overlap. The lock is
    // the one sertifika holds, which also keeps the two kinds of run apart.
    std::lock_guard<std::mutex> k(_kilit);
    openssl(a);
  }
  return dosya_oku(cikti);
}

std::string TsaPki::yanit(std::string_view istek) { return yanit(istek, YanitIstegi{}); }

std::string TsaPki::yanit_metni(std::string_view yanit) {
  return openssl({"ts", "-reply", "-in", _dosyaya(yanit, ".tsr"), "-text"});
}

KomutSonucu TsaPki::yanit_dogrula(std::string_view yanit, std::string_view ozet_hex) {
  // Calls calistir directly because openssl() throws on a non-zero exit; here a refused reply is a
  // result that the caller can inspect.
  return calistir({"env", "OPENSSL_CONF=" + _ayar.string(), "openssl", "ts", "-verify", "-in",
                   _dosyaya(yanit, ".tsr"), "-digest", std::string(ozet_hex), "-CAfile",
                   _kok.pem.string(), "-untrusted", _ara.pem.string()});
}

// Takes no lock, since `openssl cms` touches no serial or index file here. Unlike yanit, it signs
// the TSTInfo exactly as given, so its serial, time and policy are the caller's to choose.
std::string TsaPki::cms_imzala(std::string_view tstinfo, const CmsIstegi& secenek) {
  const Sertifika& imzaci = secenek.imzaci ? *secenek.imzaci : _tsa;
  fs::path cikti = _yeni_yol(".p7");
  // -nodetach embeds the content in the token and -binary keeps openssl from translating line
  // endings, which would alter the DER.
  std::vector<std::string> a = {"cms", "-sign", "-binary", "-nodetach", "-econtent_type",
                                "1.2.840.113549.1.9.16.1.4", "-in", _dosyaya(tstinfo, ".tst"),
                                "-signer", imzaci.pem.string(), "-inkey",
                                imzaci.anahtar.string(), "-md", secenek.ozet, "-outform", "DER",
                                "-out", cikti.string()};
  if (secenek.cades) a.push_back("-cades");
  if (!secenek.zincirsiz) {
    std::string zincir;
    if (secenek.zincir.empty()) {
      zincir = dosya_oku(_ara.pem);
    } else {
      for (const Sertifika* s : secenek.zincir) zincir += dosya_oku(s->pem);
    }
    a.push_back("-certfile");
    a.push_back(_dosyaya(zincir, ".pem"));
  }
  // The caller's arguments come last, after the ones set from the other fields.
  a.insert(a.end(), secenek.ek.begin(), secenek.ek.end());
  openssl(a);
  return dosya_oku(cikti);
}

std::string TsaPki::cms_imzala(std::string_view tstinfo) {
  return cms_imzala(tstinfo, CmsIstegi{});
}

namespace {

// Encodes one DER element. Lengths below 128 take a single byte; longer ones take a count byte and
// then the big-endian length, so 5 gives 05 and 300 gives 82 01 2C.
std::string _tlv(unsigned char etiket, std::string_view icerik) {
  std::string s(1, static_cast<char>(etiket));
  std::size_t n = icerik.size();
  if (n < 128) {
    s.push_back(static_cast<char>(n));
  } else {
    std::string b;
    for (; n; n >>= 8) b.insert(b.begin(), static_cast<char>(n & 0xFF));
    s.push_back(static_cast<char>(0x80 | b.size()));
    s += b;
  }
  s += icerik;
  return s;
}

}  // namespace

// Builds the reply by hand, without openssl. Status 2 and an empty token give 30 05 30 03 02 01
// 02. The token is appended unchanged, so it must already be DER. The status is written as a
// one-byte INTEGER, which holds 0 to 127 as a non-negative value.
std::string TsaPki::yanit_yap(std::string_view token, int durum) {
  std::string durum_bilgisi = _tlv(0x30, _tlv(0x02, std::string(1, static_cast<char>(durum))));
  return _tlv(0x30, durum_bilgisi + std::string(token));
}

}  // namespace kestrova::test
