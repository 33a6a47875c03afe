#include "kestrova/cekirdek/warc.hpp"

#include <cstdio>

#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/cekirdek/zaman.hpp"
#include "kestrova/hata.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <unordered_set>

namespace kestrova::cekirdek::warc {

namespace {

constexpr std::string_view CRLF = "\r\n";
constexpr std::string_view ASIL_ON_EKI = "X-Archive-Orig-";

// The gzip member header: ID1 ID2, CM 8, FLG 0, MTIME 0, XFL 2, OS 255.
constexpr unsigned char GZIP_BASI[10] = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0xFF};

std::string _ascii_kucuk(std::string_view s) {
  std::string k(s);
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return k;
}

// Response headers whose names go under "X-Archive-Orig-": they describe the body as the
// server sent it, not the decoded body that is stored.
bool _asil_mi(std::string_view ad) {
  std::string k = _ascii_kucuk(ad);
  return k == "content-length" || k == "content-encoding" || k == "transfer-encoding";
}

// Where the charset parameter's value lies in a Content-Type value: (start, length), the
// quotes of a quoted value excluded. None when the value names no charset.
std::optional<std::pair<std::size_t, std::size_t>> _charset_yeri(std::string_view deger) {
  auto bosluk = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t i = deger.find(';');
  while (i != std::string_view::npos) {
    std::size_t bas = i + 1;
    std::size_t son = deger.find(';', bas);
    std::string_view parca =
        deger.substr(bas, son == std::string_view::npos ? std::string_view::npos : son - bas);
    std::size_t esit = parca.find('=');
    if (esit != std::string_view::npos) {
      std::string_view ad = parca.substr(0, esit);
      while (!ad.empty() && bosluk(ad.front())) ad.remove_prefix(1);
      while (!ad.empty() && bosluk(ad.back())) ad.remove_suffix(1);
      if (_ascii_kucuk(ad) == "charset") {
        std::size_t d = bas + esit + 1;
        std::size_t e = son == std::string_view::npos ? deger.size() : son;
        while (d < e && bosluk(deger[d])) ++d;
        while (e > d && bosluk(deger[e - 1])) --e;
        if (e - d >= 2 && deger[d] == '"' && deger[e - 1] == '"') {
          ++d;
          --e;
        }
        if (e > d) return std::make_pair(d, e - d);
      }
    }
    i = son;
  }
  return std::nullopt;
}

bool _icerik_turu_mu(std::string_view ad) { return _ascii_kucuk(ad) == "content-type"; }

bool _utf8_adi_mi(std::string_view k) {
  for (std::string_view a : {"utf-8", "utf8", "unicode-1-1-utf-8", "unicode11utf8",
                             "unicode20utf8", "x-unicode20utf8"})
    if (k == a) return true;
  return false;
}

// Charsets in which ASCII text is not stored byte for byte as ASCII.
bool _ascii_uyumsuz_mu(std::string_view k) {
  for (std::string_view a : {"utf-16", "utf-16le", "utf-16be", "unicode", "unicodefeff",
                             "unicodefffe", "ucs-2", "csunicode", "iso-10646-ucs-2", "utf-32",
                             "utf-32le", "utf-32be"})
    if (k == a) return true;
  return false;
}

// Charsets whose decoder can give fewer UTF-8 bytes than the bytes it reads: two bytes for
// one ASCII character, escape sequences that give nothing, four-byte or three-byte sequences
// of characters that UTF-8 writes in three or two. Their text can be three bytes short of what
// arrived without any byte-order mark.
bool _kisaltan_mi(std::string_view k) {
  if (_ascii_uyumsuz_mu(k)) return true;
  for (std::string_view a : {"iso-2022-jp", "csiso2022jp", "gb18030", "gbk", "gb2312", "gb_2312",
                             "gb_2312-80", "chinese", "csgb2312", "csiso58gb231280", "iso-ir-58",
                             "x-gbk", "euc-jp", "cseucpkdfmtjapanese", "x-euc-jp"})
    if (k == a) return true;
  return false;
}

void _utf8_sart(std::string_view s, const char* ne) {
  if (!metin::utf8_gecerli(s)) throw KodlamaHatasi(std::string(ne) + " has no UTF-8 form");
}

// Length of the valid UTF-8 sequence at `i`, or 0.
std::size_t _dizi_boyu(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n;
  unsigned char alt = 0x80, ust = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) alt = 0xA0;
    if (c == 0xED) ust = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) alt = 0x90;
    if (c == 0xF4) ust = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (b(i + 1) < alt || b(i + 1) > ust) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

// UTF-8 with every character that has no UTF-8 form replaced by "?": an encoded surrogate
// counts as one character, any other invalid byte as one.
std::string _utf8_onar(std::string_view s) {
  std::string sonuc;
  sonuc.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = _dizi_boyu(s, i);
    if (n) {
      sonuc.append(s.substr(i, n));
      i += n;
      continue;
    }
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    if (b(i) == 0xED && i + 2 < s.size() && b(i + 1) >= 0xA0 && b(i + 1) <= 0xBF &&
        b(i + 2) >= 0x80 && b(i + 2) <= 0xBF)
      i += 3;
    else
      ++i;
    sonuc.push_back('?');
  }
  return sonuc;
}

struct _EvpMd {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// SHA-256 over the pieces in order.
std::string _sha256(std::initializer_list<std::string_view> parcalar) {
  std::unique_ptr<EVP_MD_CTX, _EvpMd> c(EVP_MD_CTX_new());
  if (!c || EVP_DigestInit_ex(c.get(), EVP_sha256(), nullptr) != 1)
    throw Hata("SHA-256 unavailable");
  for (auto p : parcalar)
    if (EVP_DigestUpdate(c.get(), p.data(), p.size()) != 1) throw Hata("SHA-256 failed");
  unsigned char ozet[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (EVP_DigestFinal_ex(c.get(), ozet, &n) != 1) throw Hata("SHA-256 failed");
  return std::string(reinterpret_cast<const char*>(ozet), n);
}

// RFC 4648 base32, upper-case alphabet, padded with "=".
std::string _base32(std::string_view veri) {
  static constexpr char ALFABE[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string s;
  std::uint64_t tampon = 0;
  int bit = 0;
  for (unsigned char c : veri) {
    tampon = (tampon << 8) | c;
    bit += 8;
    while (bit >= 5) {
      s.push_back(ALFABE[(tampon >> (bit - 5)) & 31]);
      bit -= 5;
    }
  }
  if (bit > 0) s.push_back(ALFABE[(tampon << (5 - bit)) & 31]);
  while (s.size() % 8) s.push_back('=');
  return s;
}

std::string _ozet_parcali(std::initializer_list<std::string_view> parcalar) {
  return "sha256:" + _base32(_sha256(parcalar));
}

void _ekle_le32(std::string& s, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((x >> (8 * i)) & 0xFF));
}

struct _Deflate {
  z_stream z{};
  bool acik = false;
  ~_Deflate() {
    if (acik) deflateEnd(&z);
  }
};

// One gzip member handed to `akis` as it is made: the fixed header, raw deflate at level 9
// (15-bit window, memory level 8, default strategy) of the pieces given to `ekle`, then by
// `bitir` the CRC-32 and the length modulo 2^32, both little-endian. The output goes out in
// pieces of at most CIKTI_PARCASI bytes (a small member in one call), so that a large body is
// never held a second time, compressed or whole. The bytes are those of one deflate call over
// the pieces joined: zlib's output does not depend on how its input is cut.
class _GzipUye {
 public:
  static constexpr std::size_t CIKTI_PARCASI = std::size_t{1} << 18;

  explicit _GzipUye(const Akis& akis) : _akis(akis) {
    if (deflateInit2(&_d.z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw Hata("deflate unavailable");
    _d.acik = true;
    _cikti.assign(reinterpret_cast<const char*>(GZIP_BASI), sizeof GZIP_BASI);
  }

  void ekle(std::string_view veri) {
    _uzunluk += veri.size();
    while (!veri.empty()) {
      const std::size_t n = std::min<std::size_t>(veri.size(), 1u << 30);
      _crc = crc32_z(_crc, reinterpret_cast<const Bytef*>(veri.data()), n);
      _d.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(veri.data()));
      _d.z.avail_in = static_cast<uInt>(n);
      while (_d.z.avail_in > 0) _sikistir(Z_NO_FLUSH);
      veri.remove_prefix(n);
    }
  }

  void bitir() {
    while (_sikistir(Z_FINISH) != Z_STREAM_END) {
    }
    _ekle_le32(_cikti, static_cast<std::uint32_t>(_crc));
    _ekle_le32(_cikti, static_cast<std::uint32_t>(_uzunluk & 0xFFFFFFFFu));
    _akis(_cikti);
    _cikti.clear();
  }

 private:
  // One deflate call into the free room of the output piece; a full piece goes out first.
  int _sikistir(int kip) {
    if (_cikti.size() >= CIKTI_PARCASI) {
      _akis(_cikti);
      _cikti.clear();
    }
    const std::size_t dolu = _cikti.size();
    _cikti.resize(CIKTI_PARCASI + 64);
    _d.z.next_out = reinterpret_cast<Bytef*>(_cikti.data() + dolu);
    _d.z.avail_out = static_cast<uInt>(_cikti.size() - dolu);
    const int durum = deflate(&_d.z, kip);
    if (durum == Z_STREAM_ERROR) throw Hata("deflate failed");
    _cikti.resize(_cikti.size() - _d.z.avail_out);
    return durum;
  }

  const Akis& _akis;
  _Deflate _d;
  std::string _cikti;
  uLong _crc = crc32_z(0L, Z_NULL, 0);
  std::uint64_t _uzunluk = 0;
};

// A field value as written: a control character (C0 or DEL) from an address or an IP address
// the browser reported would end the field, or the header, early; it is percent-encoded.
std::string _alan_degeri(std::string_view deger) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(deger.size());
  for (char c : deger) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) {
      s += '%';
      s += HEX[b >> 4];
      s += HEX[b & 15];
    } else {
      s += c;
    }
  }
  return s;
}

// The record framing of one record whose block is the pieces `blok`, as one gzip member
// handed to `akis` in pieces.
void _kayit_yaz(const Akis& akis, std::string_view tur, const BaslikListesi& basliklar,
                std::initializer_list<std::string_view> blok) {
  std::size_t uzunluk = 0;
  for (auto p : blok) uzunluk += p.size();
  std::string bas = "WARC/1.1\r\nWARC-Type: ";
  bas += tur;
  bas += CRLF;
  for (const auto& [ad, deger] : basliklar) {
    bas += ad;
    bas += ": ";
    bas += _alan_degeri(deger);
    bas += CRLF;
  }
  bas += "WARC-Block-Digest: ";
  bas += _ozet_parcali(blok);
  bas += "\r\nContent-Length: ";
  bas += std::to_string(uzunluk);
  bas += "\r\n\r\n";
  _utf8_sart(bas, "a WARC field");

  _GzipUye uye(akis);
  uye.ekle(bas);
  for (auto p : blok) uye.ekle(p);
  uye.ekle("\r\n\r\n");
  uye.bitir();
}

std::string _kimlik_alani(const std::string& kimlik) { return "<" + kimlik + ">"; }

// The media type of a Content-Type value, lower-cased, without parameters.
std::string _medya_turu(std::string_view deger) {
  deger = deger.substr(0, deger.find(';'));
  while (!deger.empty() && (deger.front() == ' ' || deger.front() == '\t')) deger.remove_prefix(1);
  while (!deger.empty() && (deger.back() == ' ' || deger.back() == '\t')) deger.remove_suffix(1);
  return _ascii_kucuk(deger);
}

bool _ad_karakteri_mi(char c) {
  return c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != '/' && c != '>' &&
         c != '=';
}

bool _bosluk_mu(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The charset a "content" attribute of a meta http-equiv names: the value after "charset",
// blanks and "=", quoted or up to a blank or ";".
std::optional<std::string> _icerikteki_kume(std::string_view icerik) {
  std::string k = _ascii_kucuk(icerik);
  std::size_t i = 0;
  while ((i = k.find("charset", i)) != std::string::npos) {
    i += 7;
    std::size_t j = i;
    while (j < k.size() && _bosluk_mu(k[j])) ++j;
    if (j >= k.size() || k[j] != '=') continue;
    ++j;
    while (j < k.size() && _bosluk_mu(k[j])) ++j;
    if (j >= k.size()) return std::nullopt;
    if (k[j] == '"' || k[j] == '\'') {
      std::size_t son = k.find(k[j], j + 1);
      if (son == std::string::npos) return std::nullopt;
      return std::string(icerik.substr(j + 1, son - j - 1));
    }
    std::size_t son = j;
    while (son < k.size() && !_bosluk_mu(k[son]) && k[son] != ';') ++son;
    return std::string(icerik.substr(j, son - j));
  }
  return std::nullopt;
}

// The charset an HTML document declares in a meta element among its first 1024 characters
// (a legacy charset has one byte per character, so these are the bytes a browser's prescan
// reads): <meta charset=...> or <meta http-equiv=content-type content="...charset=...">.
std::optional<std::string> _meta_kumesi(std::string_view metin) {
  std::size_t son = 0, karakter = 0;
  while (son < metin.size() && karakter < 1024) {
    ++karakter;
    ++son;
    while (son < metin.size() && (static_cast<unsigned char>(metin[son]) & 0xC0) == 0x80) ++son;
  }
  std::string_view bas = metin.substr(0, son);
  std::string k = _ascii_kucuk(bas);
  std::size_t i = 0;
  while (i < k.size()) {
    if (k.compare(i, 4, "<!--") == 0) {
      std::size_t e = k.find("-->", i + 4);
      if (e == std::string::npos) return std::nullopt;
      i = e + 3;
      continue;
    }
    if (k.compare(i, 5, "<meta") != 0 || i + 5 >= k.size() ||
        !(_bosluk_mu(k[i + 5]) || k[i + 5] == '/')) {
      ++i;
      continue;
    }
    i += 5;
    std::optional<std::string> kume, icerik_kumesi;
    bool http_equiv = false;
    while (i < k.size() && k[i] != '>') {
      while (i < k.size() && (_bosluk_mu(k[i]) || k[i] == '/')) ++i;
      std::size_t ad_bas = i;
      while (i < k.size() && _ad_karakteri_mi(k[i])) ++i;
      std::string ad = k.substr(ad_bas, i - ad_bas);
      while (i < k.size() && _bosluk_mu(k[i])) ++i;
      std::string deger;
      std::size_t deger_bas = i, deger_son = i;
      if (i < k.size() && k[i] == '=') {
        ++i;
        while (i < k.size() && _bosluk_mu(k[i])) ++i;
        if (i < k.size() && (k[i] == '"' || k[i] == '\'')) {
          char q = k[i];
          deger_bas = ++i;
          while (i < k.size() && k[i] != q) ++i;
          deger_son = i;
          if (i < k.size()) ++i;
        } else {
          deger_bas = i;
          while (i < k.size() && !_bosluk_mu(k[i]) && k[i] != '>') ++i;
          deger_son = i;
        }
        deger = std::string(bas.substr(deger_bas, deger_son - deger_bas));
      }
      if (ad.empty()) {
        if (i < k.size() && k[i] != '>') ++i;
        continue;
      }
      if (ad == "charset" && !kume) kume = deger;
      else if (ad == "http-equiv") http_equiv = _ascii_kucuk(deger) == "content-type";
      else if (ad == "content" && !icerik_kumesi) icerik_kumesi = _icerikteki_kume(deger);
    }
    if (kume && !kume->empty()) return kume;
    if (http_equiv && icerik_kumesi && !icerik_kumesi->empty()) return icerik_kumesi;
  }
  return std::nullopt;
}

// The charset a style sheet names in its first rule: @charset "name";
std::optional<std::string> _css_kumesi(std::string_view metin) {
  static constexpr std::string_view BAS = "@charset \"";
  if (metin.substr(0, BAS.size()) != BAS) return std::nullopt;
  std::size_t son = metin.find("\";", BAS.size());
  if (son == std::string_view::npos || son - BAS.size() > 64) return std::nullopt;
  return std::string(metin.substr(BAS.size(), son - BAS.size()));
}

// The charset a text body was decoded from, as far as the exchange says: named in its
// Content-Type header, else the charset the browser reported for the response, else the one
// the document declares itself (an HTML meta element, a style sheet's @charset).
std::optional<std::string> _bildirilen_kume(const Degis& d) {
  std::string medya = _medya_turu(d.mime);
  for (const auto& [ad, deger] : d.yanit_basliklari) {
    if (_ascii_kucuk(ad) != "content-type") continue;
    if (auto yer = _charset_yeri(deger)) {
      // A label is read as a browser reads it: without the blanks around it, inside quotes too.
      std::string_view k = std::string_view(deger).substr(yer->first, yer->second);
      const auto bosluk = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
      };
      while (!k.empty() && bosluk(k.front())) k.remove_prefix(1);
      while (!k.empty() && bosluk(k.back())) k.remove_suffix(1);
      if (!k.empty()) return std::string(k);
    }
    medya = _medya_turu(deger);
  }
  // A charset label is a short token; what the page wrote as one is taken only as such.
  auto etiket = [](std::optional<std::string> k) -> std::optional<std::string> {
    if (!k || k->empty() || k->size() > 40) return std::nullopt;
    for (char c : *k)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == ':'))
        return std::nullopt;
    return k;
  };
  if (!d.karakter_kumesi.empty()) return etiket(d.karakter_kumesi);
  if (!d.govde) return std::nullopt;
  if (medya == "text/html" || medya == "application/xhtml+xml")
    return etiket(_meta_kumesi(*d.govde));
  if (medya == "text/css") return etiket(_css_kumesi(*d.govde));
  return std::nullopt;
}

}  // namespace

void sistem_rastgele(unsigned char* hedef, std::size_t n) {
  if (n > INT_MAX || RAND_bytes(hedef, static_cast<int>(n)) != 1)
    throw SistemHatasi(EIO, "the system's random source failed");
}

std::string rastgele_kimlik(const Rastgele& kaynak) {
  unsigned char b[16];
  kaynak(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 10xx
  static constexpr char HEX[] = "0123456789abcdef";
  std::string s = "urn:uuid:";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(HEX[b[i] >> 4]);
    s.push_back(HEX[b[i] & 15]);
  }
  return s;
}

std::string _ozet(std::string_view veri) { return _ozet_parcali({veri}); }

std::string _tarih(double saniye) {
  if (!std::isfinite(saniye)) throw GecersizDeger("time is not a finite number");
  // To the nearest microsecond, ties to even, the way datetime.fromtimestamp rounds; only the
  // carry into the next second matters once the fraction is dropped.
  double tam;
  double kesir = std::modf(saniye, &tam) * 1e6;
  double yuvarlak = std::round(kesir);
  if (std::fabs(kesir - yuvarlak) == 0.5) yuvarlak = 2.0 * std::round(kesir / 2.0);
  if (yuvarlak >= 1e6)
    tam += 1.0;
  else if (yuvarlak < 0)
    tam -= 1.0;
  // The clock's time points hold about 292 years either side of 1970.
  if (std::fabs(tam) > 9.0e9) throw GecersizDeger("time out of range");
  zaman::An an{std::chrono::seconds(static_cast<std::int64_t>(tam))};
  std::string z = zaman::iso_z(an);  // "...:SSZ"
  long mikro = yuvarlak >= 1e6 ? 0 : yuvarlak < 0 ? static_cast<long>(yuvarlak + 1e6)
                                                  : static_cast<long>(yuvarlak);
  char kesir_metni[8];
  std::snprintf(kesir_metni, sizeof kesir_metni, ".%06ld", mikro);
  z.insert(z.size() - 1, kesir_metni);
  return z;
}

std::string _kayit(std::string_view tur, const BaslikListesi& basliklar, std::string_view blok) {
  std::string uye;
  _kayit_yaz([&uye](std::string_view parca) { uye.append(parca); }, tur, basliklar, {blok});
  return uye;
}

UrlParcalari _url_bol(std::string_view url) {
  UrlParcalari p;
  std::string_view kalan = url;
  std::size_t iki_nokta = url.find(':');
  if (iki_nokta != std::string_view::npos && iki_nokta > 0) kalan = url.substr(iki_nokta + 1);
  if (kalan.substr(0, 2) == "//") {
    std::size_t son = kalan.find_first_of("/?#", 2);
    if (son == std::string_view::npos) son = kalan.size();
    p.ag_konumu = std::string(kalan.substr(2, son - 2));
    kalan = kalan.substr(son);
  }
  kalan = kalan.substr(0, kalan.find('#'));
  std::size_t soru = kalan.find('?');
  if (soru != std::string_view::npos) {
    p.sorgu = std::string(kalan.substr(soru + 1));
    kalan = kalan.substr(0, soru);
  }
  p.yol = std::string(kalan);
  // A user part ("user:pass@") never belongs in a Host header.
  std::size_t et = p.ag_konumu.rfind('@');
  p.sunucu = et == std::string::npos ? p.ag_konumu : p.ag_konumu.substr(et + 1);
  return p;
}

// The version of a rebuilt request line: an HTTP/2 or HTTP/3 head is rebuilt as HTTP/1.1.

std::vector<bool> _golgeler(std::span<const Degis* const> degisler) {
  std::unordered_set<std::string> govdeli;
  for (const Degis* d : degisler)
    if (d->govde && d->govde_eksik.empty() && d->yontem != "HEAD")
      govdeli.insert(d->yontem + " " + d->url);
  std::vector<bool> golge(degisler.size(), false);
  for (std::size_t i = 0; i < degisler.size(); ++i)
    golge[i] = !degisler[i]->govde_eksik.empty() &&
               govdeli.count(degisler[i]->yontem + " " + degisler[i]->url) != 0;
  return golge;
}

std::string_view _kesik_nedeni(std::string_view govde_eksik) {
  if (govde_eksik == "sinir") return "length";
  if (govde_eksik == "kesik") return "length";
  if (govde_eksik == "yarim") return "time";
  if (govde_eksik == "kopma") return "disconnect";
  return "unspecified";
}

std::string_view _uretici(const Degis& d) {
  if (d.kaynak == "service_worker") return "service-worker";
  if (d.kaynak == "service_worker_ag") return "service-worker-network";
  if (d.kaynak == "onbellek") return "browser-cache";
  return {};
}

bool _sunucusuz(const Degis& d) { return d.kaynak == "service_worker" || d.kaynak == "onbellek"; }

// The browser reports the response's connection as one made straight to its server: an address
// space it could tell from the address it reached ("Unknown" for one through a proxy).
bool _dogrudan(const Degis& d) { return !d.adres_alani.empty() && d.adres_alani != "Unknown"; }

std::string _protokol(const Degis& d) {
  if (_sunucusuz(d)) return {};
  std::string k = _ascii_kucuk(d.protokol);
  if (k == "http/1.0" || k == "http/1.1" || k == "h2" || k == "h3" || k.rfind("h3-", 0) == 0)
    return k;
  return {};
}

std::string _istek_blogu(const Degis& d) {
  UrlParcalari u = _url_bol(d.url);
  std::string hedef = u.yol.empty() ? "/" : u.yol;
  if (!u.sorgu.empty()) hedef += "?" + u.sorgu;

  BaslikListesi basliklar;
  bool host_var = false;
  std::optional<std::string> yetki;  // an HTTP/2 or HTTP/3 request's ":authority"
  for (const auto& b : d.istek_basliklari) {
    if (!b.first.empty() && b.first[0] == ':') {
      if (_ascii_kucuk(b.first) == ":authority") yetki = b.second;
      continue;
    }
    if (_ascii_kucuk(b.first) == "host") host_var = true;
    basliklar.push_back(b);
  }
  // The host as sent (HTTP/2 names it ":authority"); made up from the address only where the
  // browser gave no headers as sent.
  // A request that no server received (a service worker or the cache answered it) keeps the
  // headers the page gave and no more.
  if (!host_var && !_sunucusuz(d))
    basliklar.insert(basliklar.begin(), {"Host", yetki ? *yetki : u.sunucu});

  std::string s = !d.ham_istek_satiri.empty()
                      ? d.ham_istek_satiri + "\r\n"
                      : d.yontem + " " + hedef + " HTTP/1.1\r\n";
  for (const auto& [ad, deger] : basliklar) {
    s += ad;
    s += ": ";
    s += deger;
    s += CRLF;
  }
  s += CRLF;
  _utf8_sart(s, "a request head");
  if (d.istek_govdesi) s += *d.istek_govdesi;
  return s;
}

std::optional<std::string> _bom_kumesi(const Degis& d) {
  if (!d.govde_metin || !d.govde || d.govde->empty() || d.alinan_bayt == 0) return std::nullopt;
  const std::string& g = *d.govde;
  // A byte-order mark that the browser decoded by and took off: the text is shorter than what
  // arrived by the mark's length, three bytes in UTF-8, two in UTF-16 (whose text has two bytes
  // for each of its UTF-16 units).
  if (g.rfind("\xEF\xBB\xBF", 0) == 0) return std::nullopt;  // the mark is still there
  std::uint64_t birim = 0;
  for (unsigned char c : g) {
    if ((c & 0xC0) == 0x80) continue;
    birim += c >= 0xF0 ? 2 : 1;
  }
  const bool utf8 = d.alinan_bayt == g.size() + 3, utf16 = d.alinan_bayt == 2 * birim + 2;
  // A length that fits both says neither.
  if (utf8 && utf16) return std::string("unknown");
  if (utf8) return std::string("UTF-8");
  if (utf16) return std::string("UTF-16");
  return std::nullopt;
}

bool _bom_eksik(const Degis& d) {
  return d.govde_metin && d.govde && !d.govde->empty() && d.alinan_bayt == d.govde->size() + 3 &&
         d.govde->rfind("\xEF\xBB\xBF", 0) != 0;
}

bool _bom_geri(const Degis& d) {
  if (!_bom_eksik(d)) return false;
  const std::string& g = *d.govde;
  // A replaced byte: the text is not the bytes decoded one for one.
  if (g.find("\xEF\xBF\xBD") != std::string::npos) return false;
  // A UTF-16 body with its mark would be as long.
  if (_bom_kumesi(d) != std::optional<std::string>("UTF-8")) return false;
  if (!d.cozulen_kume.empty()) return _utf8_adi_mi(_ascii_kucuk(d.cozulen_kume));
  if (auto kume = _bildirilen_kume(d)) return !_kisaltan_mi(_ascii_kucuk(*kume));
  // Named nowhere: the browser decoded it as its page. A decoder that never gives fewer bytes
  // than it reads cannot have made the text three bytes short: a mark did, whatever the text.
  if (!d.sayfa_kumesi.empty()) return !_kisaltan_mi(_ascii_kucuk(d.sayfa_kumesi));
  for (char c : g)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::optional<std::string> _kod_donusumu(const Degis& d) {
  if (!d.govde_metin || !d.govde) return std::nullopt;
  // The mark put back: the stored bytes are the server's. A mark taken off that cannot be put
  // back leaves the browser's text, decoded from what it says or from what nothing names.
  if (_bom_geri(d)) return std::nullopt;
  if (_bom_eksik(d)) return d.cozulen_kume.empty() ? std::string("unknown") : d.cozulen_kume;
  bool ascii = true;
  for (char c : *d.govde)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  // The charset the browser decoded with, where it says so or its byte-order mark shows it; a
  // mark takes precedence over what the head or the document names.
  std::optional<std::string> kullanilan =
      !d.cozulen_kume.empty() ? std::optional<std::string>(d.cozulen_kume) : _bom_kumesi(d);
  std::optional<std::string> bildirilen = _bildirilen_kume(d);
  std::optional<std::string> kume = kullanilan ? kullanilan : bildirilen;
  if (!kume) {
    // Named nowhere: the browser chose the charset itself. Its text is not the server's bytes
    // when its length differs from what arrived.
    if (!ascii && d.alinan_bayt > 0 && d.alinan_bayt != d.govde->size()) return "unknown";
    return std::nullopt;
  }
  std::string k = _ascii_kucuk(*kume);
  if (_utf8_adi_mi(k)) {
    // The stored text is the server's UTF-8 (less a byte-order mark): marked only where the
    // head or the document names another charset, which a reader would take it for.
    if (!ascii && bildirilen && !_utf8_adi_mi(_ascii_kucuk(*bildirilen))) return kume;
    return std::nullopt;
  }
  if (ascii && !_ascii_uyumsuz_mu(k)) return std::nullopt;
  return kume;
}

YanitBlogu _yanit_blogu(const Degis& d) {
  std::string_view govde = d.govde ? std::string_view(*d.govde) : std::string_view();
  const std::string_view on = _bom_geri(d) ? std::string_view("\xEF\xBB\xBF") : std::string_view();
  std::string satir;
  if (!d.ham_durum_satiri.empty()) {
    satir = d.ham_durum_satiri;
  } else {
    // The blank after the code stands also before an empty reason, as HTTP/1.1 has it.
    satir = "HTTP/1.1 " + (d.durum ? std::to_string(*d.durum) : std::string()) + " " +
            metin::sondan_kirp(_utf8_onar(d.durum_metni));
  }
  std::string s = satir;
  s += CRLF;
  const bool donusum = _kod_donusumu(d).has_value();
  bool tur_var = false;
  for (const auto& [ad, deger] : d.yanit_basliklari) {
    if (!ad.empty() && ad[0] == ':') continue;  // HTTP/2 pseudo-headers
    const bool tur = donusum && _icerik_turu_mu(ad);
    tur_var = tur_var || tur;
    if (_asil_mi(ad) || tur) s += ASIL_ON_EKI;
    s += ad;
    s += ": ";
    s += deger;
    s += CRLF;
    if (tur) {
      // The stored body is UTF-8: the head says so, the server's header stays beside it.
      // Where the server named no charset (the document declares its own), one is added,
      // which a reader takes before the document's declaration.
      s += "Content-Type: ";
      if (auto yer = _charset_yeri(deger)) {
        s += deger.substr(0, yer->first);
        s += "utf-8";
        s += deger.substr(yer->first + yer->second);
      } else {
        s += metin::sondan_kirp(deger);
        s += "; charset=utf-8";
      }
      s += CRLF;
    }
  }
  if (donusum && !tur_var)
    s += "Content-Type: " + (d.mime.empty() ? std::string("text/plain") : d.mime) +
         "; charset=utf-8\r\n";
  s += "Content-Length: " + std::to_string(on.size() + govde.size()) + "\r\n\r\n";
  return {_utf8_onar(s), on, govde};
}

int yaz(const Akis& akis, std::span<const Degis* const> degisler, std::string_view yazilim,
        double olusturma, const Kimlik& kimlik, std::string_view dosya_adi, bool vekil) {
  _utf8_sart(dosya_adi, "the archive's file name");
  Kimlik sonraki = kimlik ? kimlik : Kimlik([] { return rastgele_kimlik(); });

  std::string bilgi = "software: ";
  bilgi += yazilim;
  bilgi += "\r\nformat: WARC File Format 1.1\r\nconformsTo: ";
  bilgi += WARC_BELGESI;
  bilgi += "\r\ndescription: ";
  bilgi += YAZILIM_NOTU;
  bilgi += CRLF;
  bilgi += ISARET_ALANI;
  bilgi += ": ";
  bilgi += ISARET_NOTU;
  bool ham_olmayan = false, donusen = false, uretilen = false, bomsuz = false, kesilen = false;
  for (const Degis* d : degisler) {
    kesilen = kesilen || d->govde_eksik == "kesik" || d->govde_eksik == "kopma";
    ham_olmayan = ham_olmayan || d->istek_kaynagi != "ham";
    donusen = donusen || _kod_donusumu(*d).has_value();
    uretilen = uretilen || !_uretici(*d).empty();
    bomsuz = bomsuz || _bom_eksik(*d);
  }
  const std::vector<bool> golge = _golgeler(degisler);
  const bool golgeli = std::find(golge.begin(), golge.end(), true) != golge.end();
  if (ham_olmayan) bilgi += ISTEK_SIRASI_NOTU;
  if (donusen) bilgi += DONUSUM_NOTU;
  if (vekil) bilgi += VEKIL_NOTU;
  if (uretilen) bilgi += URETICI_NOTU;
  if (golgeli) bilgi += GOLGE_NOTU;
  if (bomsuz) bilgi += BOM_NOTU;
  if (kesilen) bilgi += KESINTI_NOTU;
  bilgi += CRLF;
  _utf8_sart(bilgi, "the warcinfo text");

  std::string olusturma_tarihi = _tarih(olusturma);
  std::string bilgi_kimligi = _kimlik_alani(sonraki());
  _kayit_yaz(akis, "warcinfo",
             {{"WARC-Date", olusturma_tarihi},
              {"WARC-Record-ID", bilgi_kimligi},
              {"WARC-Filename", std::string(dosya_adi)},
              {"Content-Type", "application/warc-fields"}},
             {bilgi});
  int sayi = 1;

  for (std::size_t i = 0; i < degisler.size(); ++i) {
    const Degis* d = degisler[i];
    std::string tarih = d->zaman == 0 ? olusturma_tarihi : _tarih(d->zaman);
    std::string yanit_kimligi = _kimlik_alani(sonraki());
    std::string istek_kimligi = _kimlik_alani(sonraki());

    const auto [bas, on, govde] = _yanit_blogu(*d);
    const std::string protokol = _protokol(*d);
    BaslikListesi alanlar = {
        {"WARC-Record-ID", yanit_kimligi},
        {"WARC-Date", tarih},
        {"WARC-Target-URI", d->url},
        {"Content-Type", "application/http;msgtype=response"},
    };
    if (!golge[i]) alanlar.emplace_back("WARC-Payload-Digest", _ozet_parcali({on, govde}));
    alanlar.emplace_back("WARC-Header-Source", d->ham_baslik() ? "raw-http1" : "cdp-reconstructed");
    if (!golge[i]) alanlar.emplace_back("WARC-Payload-Decoded", "true");
    alanlar.emplace_back("WARC-Warcinfo-ID", bilgi_kimligi);
    // Through a proxy the browser reports the proxy's address, which is not the server's,
    // where it says the connection went through it; a response of a service worker or of the
    // browser's cache came from no server at all.
    if (!d->ip.empty() && (!vekil || _dogrudan(*d)) && !_sunucusuz(*d))
      alanlar.emplace_back("WARC-IP-Address", d->ip);
    if (!d->govde_eksik.empty())
      alanlar.emplace_back("WARC-Truncated", _kesik_nedeni(d->govde_eksik));
    if (auto kaynak = _kod_donusumu(*d))
      alanlar.emplace_back("WARC-Payload-Transcoded", "from=" + *kaynak + "; to=utf-8");
    const std::string_view uretici = _uretici(*d);
    if (!uretici.empty()) alanlar.emplace_back(std::string(URETICI_ALANI), std::string(uretici));
    if (!protokol.empty()) alanlar.emplace_back("WARC-Protocol", protokol);
    _kayit_yaz(akis, golge[i] ? "metadata" : "response", alanlar, {bas, on, govde});

    std::string istek = _istek_blogu(*d);
    BaslikListesi istek_alanlari = {
        {"WARC-Record-ID", istek_kimligi},
        {"WARC-Date", tarih},
        {"WARC-Target-URI", d->url},
        {"WARC-Concurrent-To", yanit_kimligi},
        {"Content-Type", "application/http;msgtype=request"},
        {"WARC-Header-Source", d->istek_kaynagi == "ham"          ? "raw-http1"
                               : d->istek_kaynagi == "gonderilen" ? "cdp-sent"
                                                                  : "cdp-reconstructed"},
        {"WARC-Warcinfo-ID", bilgi_kimligi},
    };
    if (d->istek_govdesi_eksik) istek_alanlari.emplace_back("WARC-Truncated", "unspecified");
    if (!uretici.empty())
      istek_alanlari.emplace_back(std::string(URETICI_ALANI), std::string(uretici));
    if (!protokol.empty()) istek_alanlari.emplace_back("WARC-Protocol", protokol);
    _kayit_yaz(akis, "request", istek_alanlari, {istek});
    sayi += 2;
  }
  return sayi;
}

std::string bayt(std::span<const Degis* const> degisler, std::string_view yazilim,
                 double olusturma, const Kimlik& kimlik, std::string_view dosya_adi,
                 bool vekil) {
  std::string sonuc;
  yaz([&sonuc](std::string_view parca) { sonuc.append(parca); }, degisler, yazilim, olusturma,
      kimlik, dosya_adi, vekil);
  return sonuc;
}

}  // namespace kestrova::cekirdek::warc
