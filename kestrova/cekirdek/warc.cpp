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

// One gzip member of `veri`: the fixed header, raw deflate at level 9 (15-bit window, memory
// level 8, default strategy), CRC-32 and length modulo 2^32, both little-endian.
std::string _gzip(std::string_view veri) {
  _Deflate d;
  if (deflateInit2(&d.z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw Hata("deflate unavailable");
  d.acik = true;
  std::string cikti(reinterpret_cast<const char*>(GZIP_BASI), sizeof GZIP_BASI);
  std::size_t sinir = deflateBound(&d.z, static_cast<uLong>(veri.size()));
  cikti.resize(sizeof GZIP_BASI + sinir + 64);
  std::size_t yazilan = sizeof GZIP_BASI;
  std::size_t okunan = 0;
  uLong crc = crc32_z(0L, Z_NULL, 0);
  int durum = Z_OK;
  while (durum != Z_STREAM_END) {
    if (d.z.avail_in == 0 && okunan < veri.size()) {
      std::size_t n = std::min<std::size_t>(veri.size() - okunan, 1u << 30);
      d.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(veri.data() + okunan));
      d.z.avail_in = static_cast<uInt>(n);
      crc = crc32_z(crc, reinterpret_cast<const Bytef*>(veri.data() + okunan), n);
      okunan += n;
    }
    if (cikti.size() - yazilan < 4096) cikti.resize(cikti.size() * 2);
    std::size_t bos = std::min<std::size_t>(cikti.size() - yazilan, UINT_MAX);
    d.z.next_out = reinterpret_cast<Bytef*>(cikti.data() + yazilan);
    d.z.avail_out = static_cast<uInt>(bos);
    durum = deflate(&d.z, okunan == veri.size() ? Z_FINISH : Z_NO_FLUSH);
    if (durum == Z_STREAM_ERROR) throw Hata("deflate failed");
    yazilan += bos - d.z.avail_out;
  }
  cikti.resize(yazilan);
  _ekle_le32(cikti, static_cast<std::uint32_t>(crc));
  _ekle_le32(cikti, static_cast<std::uint32_t>(veri.size() & 0xFFFFFFFFu));
  return cikti;
}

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

// The record framing of one record whose block is the pieces `blok`, as one gzip member.
std::string _kayit_parcali(std::string_view tur, const BaslikListesi& basliklar,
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

  std::string kayit;
  kayit.reserve(bas.size() + uzunluk + 4);
  kayit += bas;
  for (auto p : blok) kayit += p;
  kayit += "\r\n\r\n";
  return _gzip(kayit);
}

std::string _kimlik_alani(const std::string& kimlik) { return "<" + kimlik + ">"; }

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
  return _kayit_parcali(tur, basliklar, {blok});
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

std::string _istek_protokolu(std::string_view protokol) {
  std::string k = _ascii_kucuk(protokol);
  if (k == "http/1.0") return "HTTP/1.0";
  if (k == "h2" || k == "http/2" || k == "http/2.0") return "HTTP/2";
  if (k == "h3" || k.rfind("h3-", 0) == 0 || k == "http/3") return "HTTP/3";
  return "HTTP/1.1";
}

std::string_view _uretici(const Degis& d) {
  if (d.kaynak == "service_worker") return "service-worker";
  if (d.kaynak == "onbellek") return "browser-cache";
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
  if (!host_var && d.kaynak.empty()) basliklar.insert(basliklar.begin(), {"Host", yetki ? *yetki : u.sunucu});

  std::string s = !d.ham_istek_satiri.empty()
                      ? d.ham_istek_satiri + "\r\n"
                      : d.yontem + " " + hedef + " " + _istek_protokolu(d.protokol) + "\r\n";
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

std::optional<std::string> _kod_donusumu(const Degis& d) {
  if (!d.govde_metin || !d.govde) return std::nullopt;
  bool ascii = true;
  for (char c : *d.govde)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  for (const auto& [ad, deger] : d.yanit_basliklari) {
    if (!_icerik_turu_mu(ad)) continue;
    auto yer = _charset_yeri(deger);
    if (!yer) continue;
    std::string ad_metni = deger.substr(yer->first, yer->second);
    std::string k = _ascii_kucuk(ad_metni);
    if (_utf8_adi_mi(k)) continue;
    if (ascii && !_ascii_uyumsuz_mu(k)) continue;
    return ad_metni;
  }
  return std::nullopt;
}

std::pair<std::string, std::string_view> _yanit_blogu(const Degis& d) {
  std::string_view govde = d.govde ? std::string_view(*d.govde) : std::string_view();
  std::string satir;
  if (!d.ham_durum_satiri.empty()) {
    satir = d.ham_durum_satiri;
  } else {
    satir = "HTTP/1.1 " + (d.durum ? std::to_string(*d.durum) : std::string()) + " " +
            d.durum_metni;
    satir = metin::sondan_kirp(_utf8_onar(satir));
  }
  std::string s = satir;
  s += CRLF;
  const bool donusum = _kod_donusumu(d).has_value();
  for (const auto& [ad, deger] : d.yanit_basliklari) {
    if (!ad.empty() && ad[0] == ':') continue;  // HTTP/2 pseudo-headers
    std::optional<std::pair<std::size_t, std::size_t>> yer;
    if (donusum && _icerik_turu_mu(ad)) yer = _charset_yeri(deger);
    if (_asil_mi(ad) || yer) s += ASIL_ON_EKI;
    s += ad;
    s += ": ";
    s += deger;
    s += CRLF;
    if (yer) {
      // The stored body is UTF-8: the head says so, the server's header stays beside it.
      s += "Content-Type: ";
      s += deger.substr(0, yer->first);
      s += "utf-8";
      s += deger.substr(yer->first + yer->second);
      s += CRLF;
    }
  }
  s += "Content-Length: " + std::to_string(govde.size()) + "\r\n\r\n";
  return {_utf8_onar(s), govde};
}

int yaz(const Akis& akis, std::span<const Degis* const> degisler, std::string_view yazilim,
        double olusturma, const Kimlik& kimlik, std::string_view dosya_adi) {
  _utf8_sart(dosya_adi, "the archive's file name");
  Kimlik sonraki = kimlik ? kimlik : Kimlik([] { return rastgele_kimlik(); });

  std::string bilgi = "software: ";
  bilgi += yazilim;
  bilgi += "\r\nformat: WARC File Format 1.1\r\nconformsTo: ";
  bilgi += WARC_BELGESI;
  bilgi += "\r\ndescription: ";
  bilgi += YAZILIM_NOTU;
  bilgi += CRLF;
  _utf8_sart(bilgi, "the warcinfo text");

  std::string olusturma_tarihi = _tarih(olusturma);
  std::string bilgi_kimligi = _kimlik_alani(sonraki());
  akis(_kayit("warcinfo",
              {{"WARC-Date", olusturma_tarihi},
               {"WARC-Record-ID", bilgi_kimligi},
               {"WARC-Filename", std::string(dosya_adi)},
               {"Content-Type", "application/warc-fields"}},
              bilgi));
  int sayi = 1;

  for (const Degis* d : degisler) {
    std::string tarih = d->zaman == 0 ? olusturma_tarihi : _tarih(d->zaman);
    std::string yanit_kimligi = _kimlik_alani(sonraki());
    std::string istek_kimligi = _kimlik_alani(sonraki());

    auto [bas, govde] = _yanit_blogu(*d);
    BaslikListesi alanlar = {
        {"WARC-Record-ID", yanit_kimligi},
        {"WARC-Date", tarih},
        {"WARC-Target-URI", d->url},
        {"Content-Type", "application/http;msgtype=response"},
        {"WARC-Payload-Digest", _ozet(govde)},
        {"WARC-Header-Source", d->ham_baslik() ? "raw-http1" : "cdp-reconstructed"},
        {"WARC-Payload-Decoded", "true"},
        {"WARC-Warcinfo-ID", bilgi_kimligi},
    };
    if (!d->ip.empty()) alanlar.emplace_back("WARC-IP-Address", d->ip);
    if (!d->govde_eksik.empty())
      alanlar.emplace_back("WARC-Truncated", d->govde_eksik == "sinir" ? "length" : "unspecified");
    if (auto kaynak = _kod_donusumu(*d))
      alanlar.emplace_back("WARC-Payload-Transcoded", "from=" + *kaynak + "; to=utf-8");
    const std::string_view uretici = _uretici(*d);
    if (!uretici.empty()) alanlar.emplace_back(std::string(URETICI_ALANI), std::string(uretici));
    akis(_kayit_parcali("response", alanlar, {bas, govde}));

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
    akis(_kayit("request", istek_alanlari, istek));
    sayi += 2;
  }
  return sayi;
}

std::string bayt(std::span<const Degis* const> degisler, std::string_view yazilim,
                 double olusturma, const Kimlik& kimlik, std::string_view dosya_adi) {
  std::string sonuc;
  yaz([&sonuc](std::string_view parca) { sonuc.append(parca); }, degisler, yazilim, olusturma,
      kimlik, dosya_adi);
  return sonuc;
}

}  // namespace kestrova::cekirdek::warc
