#include "kestrova/cekirdek/warc.hpp"

#include "kestrova/cekirdek/arsiv_kaydi.hpp"
#include "kestrova/cekirdek/json.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/kestrova.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace kestrova::cekirdek::warc {
namespace {

using arsiv_kaydi::ArsivKaydi;
using json::Deger;
using test::calistir;
using test::GeciciKlasor;
using test::PYTHON3;

const std::string YAZILIM = std::string(URUN_ADI) + " " + SURUM;
constexpr double OLUSTURMA = 1700000000.0;  // 2023-11-14T22:13:20Z

// Identifiers 1, 2, 3 ... as URNs, counting the calls.
struct Sayac {
  int n = 0;
  Kimlik kimlik() {
    return [this] { return "urn:test:" + std::to_string(++n); };
  }
};

std::vector<const Degis*> _isaretciler(const std::vector<Degis>& d) {
  std::vector<const Degis*> p;
  for (const auto& x : d) p.push_back(&x);
  return p;
}

// One gzip member and the record it holds.
struct Uye {
  std::string ham;
  std::string kayit;
};

// Splits a multi-member gzip file with zlib and inflates every member on its own.
std::vector<Uye> _uyeler(const std::string& dosya) {
  std::vector<Uye> sonuc;
  std::size_t konum = 0;
  while (konum < dosya.size()) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, 16 + 15), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dosya.data() + konum));
    z.avail_in = static_cast<uInt>(dosya.size() - konum);
    std::string kayit;
    int r = Z_OK;
    char tampon[65536];
    while (r != Z_STREAM_END) {
      z.next_out = reinterpret_cast<Bytef*>(tampon);
      z.avail_out = sizeof tampon;
      r = inflate(&z, Z_NO_FLUSH);
      if (r != Z_OK && r != Z_STREAM_END) {
        ADD_FAILURE() << "inflate " << r;
        inflateEnd(&z);
        return sonuc;
      }
      kayit.append(tampon, sizeof tampon - z.avail_out);
    }
    std::size_t kullanilan = dosya.size() - konum - z.avail_in;
    inflateEnd(&z);
    sonuc.push_back({dosya.substr(konum, kullanilan), std::move(kayit)});
    konum += kullanilan;
  }
  return sonuc;
}

// The WARC header of an uncompressed record and its block.
struct Kayit {
  std::vector<std::pair<std::string, std::string>> alanlar;
  std::string blok;
  std::string alan(const std::string& ad) const {
    for (const auto& [a, d] : alanlar)
      if (a == ad) return d;
    return "<none>";
  }
};

Kayit _coz(const std::string& kayit) {
  Kayit k;
  std::size_t son = kayit.find("\r\n\r\n");
  EXPECT_NE(son, std::string::npos);
  std::string bas = kayit.substr(0, son + 2);
  EXPECT_EQ(bas.rfind("WARC/1.1\r\n", 0), 0u);
  std::size_t i = bas.find("\r\n") + 2;
  while (i < bas.size()) {
    std::size_t e = bas.find("\r\n", i);
    std::string satir = bas.substr(i, e - i);
    std::size_t c = satir.find(": ");
    k.alanlar.emplace_back(satir.substr(0, c), satir.substr(c + 2));
    i = e + 2;
  }
  std::size_t uzunluk = std::stoul(k.alan("Content-Length"));
  k.blok = kayit.substr(son + 4, uzunluk);
  EXPECT_EQ(kayit.substr(son + 4 + uzunluk), "\r\n\r\n");
  return k;
}

std::vector<std::string> _alan_adlari(const Kayit& k) {
  std::vector<std::string> a;
  for (const auto& [ad, d] : k.alanlar) a.push_back(ad);
  return a;
}

// A spread of exchanges: a raw HTTP/1.1 head with a body, an HTTP/2 head rebuilt from the
// browser's list, a missing body, a refused body, no time, binary and non-ASCII bytes.
std::vector<Degis> _ornekler() {
  std::vector<Degis> d(4);
  d[0].istek_kimligi = "1";
  d[0].yontem = "GET";
  d[0].url = "https://a.example/p?x=1#top";
  d[0].istek_basliklari = {{"Accept", "text/html"}, {"User-Agent", "t"}};
  d[0].zaman = 1700000001.25;
  d[0].durum = 200;
  d[0].durum_metni = "OK";
  d[0].ham_durum_satiri = "HTTP/1.1 200 OK";
  d[0].yanit_basliklari = {{"Content-Type", "text/html; charset=utf-8"},
                           {"Content-Length", "999"},
                           {"Content-Encoding", "gzip"}};
  d[0].ip = "93.184.216.34";
  d[0].govde = "<p>\xC3\xA7ok g\xC3\xBCzel</p>";

  d[1].istek_kimligi = "2";
  d[1].yontem = "POST";
  d[1].url = "https://a.example/api";
  d[1].istek_basliklari = {{":method", "POST"}, {":authority", "a.example"}, {":path", "/api"},
                           {":scheme", "https"}, {"content-type", "application/json"}};
  d[1].zaman = 1700000002.5;
  d[1].durum = 201;
  d[1].protokol = "h2";
  d[1].yanit_basliklari = {{":status", "201"}, {"content-encoding", "br"},
                           {"TRANSFER-ENCODING", "chunked"}, {"x-a", "1"}};
  d[1].ip = "2606:2800:220:1::";
  d[1].govde = std::string("\x00\x01\x02\xFF\r\n\r\n", 8);

  d[2].istek_kimligi = "3";
  d[2].yontem = "GET";
  d[2].url = "http://a.example";
  d[2].durum = 404;
  d[2].durum_metni = "Not Found  ";
  d[2].govde_eksik = "tarayici";

  d[3].istek_kimligi = "4";
  d[3].yontem = "GET";
  d[3].url = "http://user:pass@a.example:8080/big?";
  d[3].istek_basliklari = {{"HOST", "kept.example"}, {"Accept", "*/*"}};
  d[3].zaman = 1700000003;
  d[3].durum = 200;
  d[3].govde_eksik = "sinir";
  return d;
}

// Runs the npm package warcio over the file: per record the type, the WARC fields in order,
// the block's length and its digest (computed here in node), the HTTP status line, headers
// and payload as warcio parses them.
Deger _warcio(const std::filesystem::path& dosya, const GeciciKlasor& gecici) {
  auto modul = test::derleme_kok() / "npm" / "node_modules" / "warcio" / "dist" / "index.js";
  EXPECT_TRUE(std::filesystem::exists(modul)) << "run scripts/kur to install warcio";
  std::string betik = R"(
import { WARCParser } from ")" + std::string("file://") + modul.string() + R"(";
import fs from "fs";
import crypto from "crypto";
const A = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
function b32(buf) {
  let bits = 0, value = 0, out = "";
  for (const b of buf) {
    value = (value << 8) | b; bits += 8;
    while (bits >= 5) { out += A[(value >>> (bits - 5)) & 31]; bits -= 5; }
  }
  if (bits > 0) out += A[(value << (5 - bits)) & 31];
  while (out.length % 8) out += "=";
  return out;
}
const digest = (b) => "sha256:" + b32(crypto.createHash("sha256").update(b).digest());
const file = process.argv[2];
const out = [];
let parser = new WARCParser(fs.createReadStream(file), { parseHttp: false, keepHeadersCase: true });
for await (const r of parser) {
  const block = Buffer.from(await r.readFully(false));
  out.push({ type: r.warcType, uri: r.warcTargetURI ?? null,
             fields: [...r.warcHeaders.headers.entries()],
             length: block.length, digest: digest(block) });
}
parser = new WARCParser(fs.createReadStream(file), { keepHeadersCase: true });
let i = 0;
for await (const r of parser) {
  if (r.httpHeaders) {
    const payload = Buffer.from(await r.readFully(false));
    out[i].status = r.httpHeaders.statusline;
    out[i].http = [...r.httpHeaders.headers.entries()];
    out[i].payload = payload.toString("base64");
    out[i].payload_digest = digest(payload);
  }
  i++;
}
process.stdout.write(JSON.stringify(out));
)";
  auto yol = gecici / "oku.mjs";
  test::dosya_yaz(yol, betik);
  auto s = calistir({"node", yol.string(), dosya.string()});
  EXPECT_EQ(s.cikis_kodu, 0) << s.hata;
  return json::oku(s.cikti);
}

std::string _base64(const std::string& b) {
  auto s = calistir({PYTHON3, "-c",
                     "import sys,base64;sys.stdout.write(base64.b64encode(sys.stdin.buffer.read()).decode())"},
                    b);
  return s.cikti;
}

TEST(Warc, AnIndependentReaderReadsEveryRecord) {
  GeciciKlasor gecici;
  auto degisler = _ornekler();
  auto p = _isaretciler(degisler);
  std::string dosya;
  int yazma = 0;
  int sayi = yaz(
      [&](std::string_view parca) {
        ++yazma;
        dosya.append(parca);
      },
      p, YAZILIM, OLUSTURMA);
  EXPECT_EQ(sayi, 9);
  EXPECT_EQ(yazma, 9);
  auto yol = gecici / "sayfa.warc.gz";
  test::dosya_yaz(yol, dosya);

  auto gz = calistir({"gzip", "-t", yol.string()});
  EXPECT_EQ(gz.cikis_kodu, 0) << gz.hata;

  Deger r = _warcio(yol, gecici);
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(r[0]["type"], "warcinfo");
  std::set<std::string> kimlikler;
  for (std::size_t i = 0; i < r.size(); ++i) {
    std::string kimlik, uzunluk, blok_ozeti, tarih;
    for (const auto& f : r[i]["fields"]) {
      if (f[0] == "WARC-Record-ID") kimlik = f[1];
      if (f[0] == "Content-Length") uzunluk = f[1];
      if (f[0] == "WARC-Block-Digest") blok_ozeti = f[1];
    }
    EXPECT_EQ(uzunluk, std::to_string(r[i]["length"].get<int>())) << i;
    EXPECT_EQ(blok_ozeti, r[i]["digest"]) << i;
    EXPECT_TRUE(kimlik.rfind("<urn:uuid:", 0) == 0 && kimlik.back() == '>') << kimlik;
    kimlikler.insert(kimlik);
    if (i == 0) continue;
    const Degis& d = degisler[(i - 1) / 2];
    EXPECT_EQ(r[i]["uri"], d.url) << i;
    if (i % 2 == 1) {
      EXPECT_EQ(r[i]["type"], "response") << i;
      std::string govde = d.govde.value_or("");
      EXPECT_EQ(r[i]["payload"], _base64(govde)) << i;
      std::string yuk_ozeti;
      for (const auto& f : r[i]["fields"])
        if (f[0] == "WARC-Payload-Digest") yuk_ozeti = f[1];
      EXPECT_EQ(yuk_ozeti, r[i]["payload_digest"]) << i;
      EXPECT_EQ(yuk_ozeti, _ozet(govde)) << i;
    } else {
      EXPECT_EQ(r[i]["type"], "request") << i;
      std::string es;
      for (const auto& f : r[i]["fields"])
        if (f[0] == "WARC-Concurrent-To") es = f[1];
      std::string onceki;
      for (const auto& f : r[i - 1]["fields"])
        if (f[0] == "WARC-Record-ID") onceki = f[1];
      EXPECT_EQ(es, onceki) << i;
      EXPECT_FALSE(es.empty()) << i;
      EXPECT_EQ(r[i]["payload"], "") << i;
    }
  }
  EXPECT_EQ(kimlikler.size(), 9u);

  // The HTTP heads as warcio reads them.
  EXPECT_EQ(r[1]["status"], "HTTP/1.1 200 OK");
  EXPECT_EQ(json::yaz(r[1]["http"], json::Duzen::KANONIK),
            R"([["Content-Type","text/html; charset=utf-8"],["X-Archive-Orig-Content-Length","999"],)"
            R"(["X-Archive-Orig-Content-Encoding","gzip"],["Content-Length","18"]])");
  EXPECT_EQ(r[2]["status"], "GET /p?x=1 HTTP/1.1");
  EXPECT_EQ(json::yaz(r[2]["http"], json::Duzen::KANONIK),
            R"([["Host","a.example"],["Accept","text/html"],["User-Agent","t"]])");
  EXPECT_EQ(r[3]["status"], "HTTP/1.1 201");  // warcio trims the blank before the empty reason
  // An HTTP/2 request rebuilt as HTTP/1.1, its Host the :authority it carried.
  EXPECT_EQ(r[4]["status"], "POST /api HTTP/1.1");
  EXPECT_EQ(json::yaz(r[4]["http"], json::Duzen::KANONIK),
            R"([["Host","a.example"],["content-type","application/json"]])");
  EXPECT_EQ(r[5]["status"], "HTTP/1.1 404 Not Found");
  EXPECT_EQ(r[6]["status"], "GET / HTTP/1.1");
  EXPECT_EQ(r[8]["status"], "GET /big HTTP/1.1");
  EXPECT_EQ(json::yaz(r[8]["http"], json::Duzen::KANONIK),
            R"([["HOST","kept.example"],["Accept","*/*"]])");
}

// Per gzip member of the file at `yol`, as python3's zlib sees it: the header in hex, whether
// the member is exactly the fixed header, raw deflate at level 9 of its record, CRC-32 and
// length, and whether the record starts as a WARC record does; one line each.
test::KomutSonucu _uye_denetimi(const std::filesystem::path& yol) {
  return calistir({PYTHON3, "-c",
                     "import sys,zlib,struct\n"
                     "data=open(sys.argv[1],'rb').read()\n"
                     "pos=0\n"
                     "while pos<len(data):\n"
                     "  d=zlib.decompressobj(31)\n"
                     "  rec=d.decompress(data[pos:])+d.flush()\n"
                     "  assert d.eof\n"
                     "  n=len(data)-pos-len(d.unused_data)\n"
                     "  m=data[pos:pos+n]\n"
                     "  z=m[:10]+zlib.compress(rec,9,wbits=-15)+struct.pack('<LL',zlib.crc32(rec),len(rec))\n"
                     "  print(m[:10].hex(), z==m, rec[:9]==b'WARC/1.1\\r')\n"
                     "  pos+=n\n",
                     yol.string()});
}

// The file holds `n` members, each zlib's level-9 deflate of one WARC record behind the fixed
// header (checked by python3's zlib).
void _her_kayit_level9_uye(const std::filesystem::path& yol, int n) {
  auto s = _uye_denetimi(yol);
  ASSERT_EQ(s.cikis_kodu, 0) << s.hata;
  std::string beklenen;
  for (int i = 0; i < n; ++i) beklenen += "1f8b08000000000002ff True True\n";
  EXPECT_EQ(s.cikti, beklenen);
}

// Every member is compressed on its own with the fixed header: python3's zlib (raw deflate at
// level 9) with CRC-32 and length behind that header gives the same bytes from the same record.
TEST(Warc, EveryRecordIsAGzipMemberOfItsOwn) {
  GeciciKlasor gecici;
  auto degisler = _ornekler();
  std::string dosya = bayt(_isaretciler(degisler), YAZILIM, OLUSTURMA);
  auto yol = gecici / "a.warc.gz";
  test::dosya_yaz(yol, dosya);
  _her_kayit_level9_uye(yol, 9);

  // Decompressing the whole file as one multi-member stream gives the records back to back.
  auto uyeler = _uyeler(dosya);
  ASSERT_EQ(uyeler.size(), 9u);
  std::string hepsi;
  for (const auto& u : uyeler) hepsi += u.kayit;
  auto gz = calistir({"gzip", "-dc", yol.string()});
  EXPECT_EQ(gz.cikti, hepsi);

  // No exchanges: one member, the warcinfo record.
  std::string bos = bayt({}, YAZILIM, OLUSTURMA);
  ASSERT_EQ(_uyeler(bos).size(), 1u);
  EXPECT_EQ(_coz(_uyeler(bos)[0].kayit).alan("WARC-Type"), "warcinfo");
  int yazma = 0;
  EXPECT_EQ(yaz([&](std::string_view) { ++yazma; }, {}, YAZILIM, OLUSTURMA), 1);
  EXPECT_EQ(yazma, 1);
}

// A record larger than one output piece goes to the stream in consecutive pieces of bounded
// size (the body is not held again, whole or compressed), and the pieces joined are the same
// bytes: each member still is zlib's level-9 deflate of its whole record behind the fixed
// header, whether the body compresses well, not at all, or not quite fills a piece.
TEST(Warc, LargeRecordGoesOutInBoundedPiecesOfTheSameMember) {
  struct Durum {
    const char* ad;
    std::size_t boyut;
    bool rastgele;
  };
  for (const Durum& c : {Durum{"text", 3u << 20, false}, Durum{"random", 3u << 20, true},
                         Durum{"just under a piece", 200000, true}}) {
    SCOPED_TRACE(c.ad);
    GeciciKlasor gecici;
    auto degisler = _ornekler();
    std::string govde(c.boyut, '\0');
    std::uint32_t x = 2463534242u;
    for (std::size_t i = 0; i < govde.size(); ++i) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      govde[i] = c.rastgele ? static_cast<char>(x) : "<p>Kayit satiri</p>\n"[i % 20];
    }
    degisler[0].govde = govde;
    std::string dosya;
    std::size_t parca = 0, en_buyuk = 0;
    const auto kimlik = [] { return [n = 0]() mutable { return "urn:x:" + std::to_string(n++); }; };
    yaz(
        [&](std::string_view p) {
          ++parca;
          en_buyuk = std::max(en_buyuk, p.size());
          dosya.append(p);
        },
        _isaretciler(degisler), YAZILIM, OLUSTURMA, kimlik());
    // Joined, the pieces are the archive as one byte string.
    EXPECT_EQ(dosya, bayt(_isaretciler(degisler), YAZILIM, OLUSTURMA, kimlik()));
    EXPECT_LE(en_buyuk, (std::size_t{1} << 18) + 80);
    if (c.rastgele && c.boyut > (1u << 20)) {
      EXPECT_GT(parca, 9u + 10u);
    }
    auto yol = gecici / "b.warc.gz";
    test::dosya_yaz(yol, dosya);
    _her_kayit_level9_uye(yol, 9);
    auto uyeler = _uyeler(dosya);
    ASSERT_EQ(uyeler.size(), 9u);
    EXPECT_EQ(_coz(uyeler[1].kayit).blok.substr(_coz(uyeler[1].kayit).blok.size() - govde.size()),
              govde);
  }
}

TEST(Warc, RecordFieldsInTheirOrder) {
  auto degisler = _ornekler();
  Sayac sayac;
  auto uyeler = _uyeler(bayt(_isaretciler(degisler), YAZILIM, OLUSTURMA, sayac.kimlik()));
  ASSERT_EQ(uyeler.size(), 9u);
  EXPECT_EQ(sayac.n, 9);

  Kayit bilgi = _coz(uyeler[0].kayit);
  EXPECT_EQ(bilgi.alanlar,
            (BaslikListesi{{"WARC-Type", "warcinfo"},
                           {"WARC-Date", "2023-11-14T22:13:20.000000Z"},
                           {"WARC-Record-ID", "<urn:test:1>"},
                           {"WARC-Filename", "sayfa.warc.gz"},
                           {"Content-Type", "application/warc-fields"},
                           {"WARC-Block-Digest", _ozet(bilgi.blok)},
                           {"Content-Length", std::to_string(bilgi.blok.size())}}));
  EXPECT_EQ(bilgi.blok, "software: Tessavane 1.0.1\r\n"
                        "format: WARC File Format 1.1\r\n"
                        "conformsTo: " + std::string(WARC_BELGESI) + "\r\n"
                        "description: " + std::string(YAZILIM_NOTU) + "\r\n"
                        "marks: " + std::string(ISARET_NOTU) +
                        std::string(ISTEK_SIRASI_NOTU) + "\r\n");

  Kayit yanit = _coz(uyeler[1].kayit);
  auto [bas, on, govde] = _yanit_blogu(degisler[0]);
  EXPECT_EQ(yanit.blok, bas + std::string(govde));
  EXPECT_EQ(yanit.alanlar,
            (BaslikListesi{{"WARC-Type", "response"},
                           {"WARC-Record-ID", "<urn:test:2>"},
                           {"WARC-Date", "2023-11-14T22:13:21.250000Z"},
                           {"WARC-Target-URI", "https://a.example/p?x=1#top"},
                           {"Content-Type", "application/http;msgtype=response"},
                           {"WARC-Payload-Digest", _ozet(*degisler[0].govde)},
                           {"WARC-Header-Source", "raw-http1"},
                           {"WARC-Payload-Decoded", "true"},
                           {"WARC-Warcinfo-ID", "<urn:test:1>"},
                           {"WARC-IP-Address", "93.184.216.34"},
                           {"WARC-Block-Digest", _ozet(yanit.blok)},
                           {"Content-Length", std::to_string(yanit.blok.size())}}));

  Kayit istek = _coz(uyeler[2].kayit);
  EXPECT_EQ(istek.blok, "GET /p?x=1 HTTP/1.1\r\nHost: a.example\r\nAccept: text/html\r\n"
                        "User-Agent: t\r\n\r\n");
  EXPECT_EQ(istek.alanlar,
            (BaslikListesi{{"WARC-Type", "request"},
                           {"WARC-Record-ID", "<urn:test:3>"},
                           {"WARC-Date", "2023-11-14T22:13:21.250000Z"},
                           {"WARC-Target-URI", "https://a.example/p?x=1#top"},
                           {"WARC-Concurrent-To", "<urn:test:2>"},
                           {"Content-Type", "application/http;msgtype=request"},
                           {"WARC-Header-Source", "cdp-reconstructed"},
                           {"WARC-Warcinfo-ID", "<urn:test:1>"},
                           {"WARC-Block-Digest", _ozet(istek.blok)},
                           {"Content-Length", std::to_string(istek.blok.size())}}));

  // HTTP/2 exchange: both heads rebuilt as HTTP/1.1, its protocol named in both records, no
  // truncation.
  Kayit h2 = _coz(uyeler[3].kayit);
  EXPECT_EQ(h2.alan("WARC-Header-Source"), "cdp-reconstructed");
  EXPECT_EQ(h2.alan("WARC-Truncated"), "<none>");
  EXPECT_EQ(h2.alan("WARC-Protocol"), "h2");
  EXPECT_EQ(_coz(uyeler[4].kayit).alan("WARC-Protocol"), "h2");
  EXPECT_EQ(h2.blok.substr(0, h2.blok.find("\r\n") + 2), "HTTP/1.1 201 \r\n");
  EXPECT_EQ(_coz(uyeler[4].kayit).blok.substr(0, 26), "POST /api HTTP/1.1\r\nHost: ");
  // Where the browser named no protocol, nothing says one.
  EXPECT_EQ(yanit.alan("WARC-Protocol"), "<none>");
  // Missing body: "unspecified", no address field, the capture time as date.
  Kayit eksik = _coz(uyeler[5].kayit);
  EXPECT_EQ(eksik.alan("WARC-Truncated"), "unspecified");
  EXPECT_EQ(eksik.alan("WARC-IP-Address"), "<none>");
  EXPECT_EQ(eksik.alan("WARC-Date"), "2023-11-14T22:13:20.000000Z");
  EXPECT_EQ(_coz(uyeler[6].kayit).alan("WARC-Date"), "2023-11-14T22:13:20.000000Z");
  EXPECT_EQ(eksik.alan("WARC-Payload-Digest"), _ozet(""));
  // Refused for the limit: "length"; no address, so exactly the fields below.
  Kayit sinir = _coz(uyeler[7].kayit);
  EXPECT_EQ(_alan_adlari(sinir),
            (std::vector<std::string>{"WARC-Type", "WARC-Record-ID", "WARC-Date",
                                      "WARC-Target-URI", "Content-Type", "WARC-Payload-Digest",
                                      "WARC-Header-Source", "WARC-Payload-Decoded",
                                      "WARC-Warcinfo-ID", "WARC-Truncated", "WARC-Block-Digest", "Content-Length"}));
  EXPECT_EQ(sinir.alan("WARC-Truncated"), "length");
  EXPECT_EQ(sinir.blok, "HTTP/1.1 200 \r\nContent-Length: 0\r\n\r\n");

  // Neither optional field: eight fields between the type and the block digest.
  Degis yalin = degisler[2];
  yalin.govde_eksik.clear();
  const Degis* tek[] = {&yalin};
  Kayit y = _coz(_uyeler(bayt(tek, YAZILIM, OLUSTURMA))[1].kayit);
  EXPECT_EQ(y.alanlar.size(), 8u + 3u);
}

// An exchange that no server answered (a service worker or the browser's cache gave the
// response) is marked in both its records, and its request gets no Host header made up from
// the address; one the network answered carries no mark.
TEST(Warc, AResponseNoServerSentIsMarkedInBothRecords) {
  struct Durum {
    const char* kaynak;
    const char* alan;  // the mark, "<none>" for none
    bool sunucu;       // a server answered: its address and a Host header stand
  };
  for (const Durum& d : {Durum{"service_worker", "service-worker", false},
                         Durum{"onbellek", "browser-cache", false},
                         Durum{"service_worker_ag", "service-worker-network", true},
                         Durum{"", "<none>", true}}) {
    SCOPED_TRACE(d.kaynak);
    Degis x = _ornekler()[0];
    x.ham_istek_satiri.clear();
    x.istek_kaynagi.clear();
    x.istek_basliklari = {{"Accept", "*/*"}};
    x.kaynak = d.kaynak;
    const Degis* tek[] = {&x};
    auto uyeler = _uyeler(bayt(tek, YAZILIM, OLUSTURMA));
    ASSERT_EQ(uyeler.size(), 3u);
    Kayit yanit = _coz(uyeler[1].kayit);
    Kayit istek = _coz(uyeler[2].kayit);
    EXPECT_EQ(yanit.alan("WARC-Response-Source"), d.alan);
    EXPECT_EQ(istek.alan("WARC-Response-Source"), d.alan);
    // The browser may name the address of an earlier capture's server for what its cache
    // gave: nobody was asked in this one.
    EXPECT_EQ(yanit.alan("WARC-IP-Address"), d.sunucu ? "93.184.216.34" : "<none>");
    EXPECT_EQ(istek.blok.find("\r\nHost: ") != std::string::npos, d.sunucu) << istek.blok;
    // The warcinfo record says what the mark and its values mean wherever one stands.
    const std::string bilgi = _coz(uyeler[0].kayit).blok;
    EXPECT_EQ(bilgi.find(URETICI_NOTU) != std::string::npos, *d.kaynak != 0);
    if (*d.kaynak) {
      EXPECT_NE(std::string(URETICI_NOTU).find(std::string(" ") + d.alan + ": "), std::string::npos);
    }
  }
}

// A body the browser did not keep never stands as a response where the archive holds the same
// method and address with its body, which a replay would be given in its place: its head goes
// into a metadata record (no payload fields), still the pair of its request record, and the
// warcinfo record says so. Elsewhere a missing body stays a response marked truncated, with
// the reason its loss had.
TEST(Warc, ABodilessExchangeNeverStandsInForOneWithItsBody) {
  struct Ornek {
    const char* yontem;
    const char* url;
    std::optional<std::string> govde;
    const char* eksik;
  };
  struct Durum {
    const char* ad;
    std::vector<Ornek> degisler;
    std::vector<std::string> turler;  // the type of each exchange's first record
    std::vector<std::string> kesik;   // its WARC-Truncated
  };
  const char* u = "http://a.example/s";
  const std::vector<Durum> durumlar = {
      {"fetched again, not kept",
       {{"GET", u, "b", ""}, {"GET", u, std::nullopt, "tarayici"}},
       {"response", "metadata"}, {"<none>", "unspecified"}},
      {"kept on its second fetch only",
       {{"GET", u, std::nullopt, "tarayici"}, {"GET", u, "b", ""}},
       {"metadata", "response"}, {"unspecified", "<none>"}},
      {"a redirect of the address that has its body elsewhere",
       {{"GET", u, std::nullopt, "yonlendirme"}, {"GET", u, "", ""}},
       {"metadata", "response"}, {"unspecified", "<none>"}},
      {"nowhere with its body", {{"GET", u, std::nullopt, "yarim"}, {"GET", u, std::nullopt, "sinir"}},
       {"response", "response"}, {"time", "length"}},
      {"another method has the body",
       {{"POST", u, "b", ""}, {"GET", u, std::nullopt, "tarayici"}},
       {"response", "response"}, {"<none>", "unspecified"}},
      {"an answer to HEAD has no body to give",
       {{"HEAD", u, "", ""}, {"HEAD", u, std::nullopt, "tarayici"}},
       {"response", "response"}, {"<none>", "unspecified"}},
      {"another address", {{"GET", u, "b", ""}, {"GET", "http://a.example/t", std::nullopt, "tarayici"}},
       {"response", "response"}, {"<none>", "unspecified"}},
      // Cut on their way, each with the part that came: short of its announced length, and
      // broken off with its connection.
      {"cut short and broken off",
       {{"GET", u, "ab", "kesik"}, {"GET", "http://a.example/t", "c", "kopma"}},
       {"response", "response"}, {"length", "disconnect"}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    std::vector<Degis> degisler(d.degisler.size());
    for (std::size_t i = 0; i < degisler.size(); ++i) {
      degisler[i].yontem = d.degisler[i].yontem;
      degisler[i].url = d.degisler[i].url;
      degisler[i].durum = 200;
      degisler[i].ip = "192.0.2.1";
      degisler[i].govde = d.degisler[i].govde;
      degisler[i].govde_eksik = d.degisler[i].eksik;
      degisler[i].yanit_basliklari = {{"Content-Type", "text/css"}};
    }
    auto uyeler = _uyeler(bayt(_isaretciler(degisler), "t", 1));
    ASSERT_EQ(uyeler.size(), 1 + 2 * degisler.size());
    bool golge = false;
    for (std::size_t i = 0; i < degisler.size(); ++i) {
      Kayit k = _coz(uyeler[1 + 2 * i].kayit);
      Kayit istek = _coz(uyeler[2 + 2 * i].kayit);
      EXPECT_EQ(k.alan("WARC-Type"), d.turler[i]) << i;
      EXPECT_EQ(k.alan("WARC-Truncated"), d.kesik[i]) << i;
      EXPECT_EQ(istek.alan("WARC-Concurrent-To"), k.alan("WARC-Record-ID")) << i;
      EXPECT_EQ(k.alan("WARC-IP-Address"), "192.0.2.1") << i;
      EXPECT_EQ(k.alan("Content-Type"), "application/http;msgtype=response") << i;
      EXPECT_EQ(k.blok, "HTTP/1.1 200 \r\nContent-Type: text/css\r\nContent-Length: " +
                            std::to_string(degisler[i].govde.value_or("").size()) + "\r\n\r\n" +
                            degisler[i].govde.value_or(""))
          << i;
      const bool metaveri = d.turler[i] == "metadata";
      golge = golge || metaveri;
      EXPECT_EQ(k.alan("WARC-Payload-Digest") == "<none>", metaveri) << i;
      EXPECT_EQ(k.alan("WARC-Payload-Decoded") == "<none>", metaveri) << i;
    }
    EXPECT_EQ(_coz(uyeler[0].kayit).blok.find(GOLGE_NOTU) != std::string::npos, golge);
    const bool kesilen = std::any_of(d.degisler.begin(), d.degisler.end(), [](const Ornek& o) {
      return std::string_view(o.eksik) == "kesik" || std::string_view(o.eksik) == "kopma";
    });
    EXPECT_EQ(_coz(uyeler[0].kayit).blok.find(KESINTI_NOTU) != std::string::npos, kesilen);
  }
}

TEST(Warc, IdentifiersAreTakenWarcinfoFirstThenResponseAndRequest) {
  auto degisler = _ornekler();
  std::vector<std::string> sira;
  Sayac sayac;
  auto uyeler = _uyeler(bayt(_isaretciler(degisler), YAZILIM, OLUSTURMA, sayac.kimlik()));
  for (const auto& u : uyeler) sira.push_back(_coz(u.kayit).alan("WARC-Record-ID"));
  EXPECT_EQ(sira, (std::vector<std::string>{"<urn:test:1>", "<urn:test:2>", "<urn:test:3>",
                                            "<urn:test:4>", "<urn:test:5>", "<urn:test:6>",
                                            "<urn:test:7>", "<urn:test:8>", "<urn:test:9>"}));
}

TEST(Warc, ResponseHeads) {
  struct Durum {
    const char* ad;
    Degis d;
    std::string beklenen;
  };
  auto yap = [](std::int64_t durum, std::string metin, std::string ham, BaslikListesi b,
                std::optional<std::string> govde) {
    Degis d;
    d.url = "https://a.example/";
    d.durum = durum;
    d.durum_metni = std::move(metin);
    d.ham_durum_satiri = std::move(ham);
    d.yanit_basliklari = std::move(b);
    d.govde = std::move(govde);
    return d;
  };
  const std::vector<Durum> durumlar = {
      // A status line as HTTP/1.1 has it: the blank after the code stands before an empty
      // reason (an HTTP/2 response carries none).
      {"empty reason text: the blank after the code stays", yap(204, "", "", {}, std::nullopt),
       "HTTP/1.1 204 \r\nContent-Length: 0\r\n\r\n"},
      {"trailing white space of the reason goes", yap(200, "OK \t ", "", {}, ""),
       "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
      {"a raw status line stays as it is", yap(200, "x", "HTTP/1.0 200  Fine ", {}, "ab"),
       "HTTP/1.0 200  Fine \r\nContent-Length: 2\r\n\r\n"},
      {"pseudo-headers go, length and coding headers keep their case under the prefix",
       yap(200, "", "",
           {{":status", "200"}, {"Content-Encoding", "gzip"}, {"TRANSFER-ENCODING", "chunked"},
            {"content-length", "12"}, {"Vary", "Accept-Encoding"}},
           "hello"),
       "HTTP/1.1 200 \r\nX-Archive-Orig-Content-Encoding: gzip\r\n"
       "X-Archive-Orig-TRANSFER-ENCODING: chunked\r\nX-Archive-Orig-content-length: 12\r\n"
       "Vary: Accept-Encoding\r\nContent-Length: 5\r\n\r\n"},
      {"values and names are written unchanged, bytes without UTF-8 form become ?",
       yap(200, "O\xFFK", "", {{"X-\xC3\xA7", " a:b "}, {"X-Bad", "\xED\xA0\x80z\xC3"}}, ""),
       "HTTP/1.1 200 O?K\r\nX-\xC3\xA7:  a:b \r\nX-Bad: ?z?\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const auto& d : durumlar) {
    auto [bas, on, govde] = _yanit_blogu(d.d);
    EXPECT_EQ(bas, d.beklenen) << d.ad;
    EXPECT_EQ(govde, d.d.govde.value_or("")) << d.ad;
  }
}

// A body the browser gave as text is stored as UTF-8: a head that names another charset is
// made to agree with it, the server's header kept under the prefix, and the record says so.
TEST(Warc, TextBodiesInAnotherCharsetGetAHeadThatAgrees) {
  struct Durum {
    const char* ad;
    bool metin;
    std::string tur;  // the Content-Type header as received; "" when there is none
    std::string govde;
    std::string beklenen;  // the header lines before Vary; "" when unchanged
    std::string kaynak;    // the WARC-Payload-Transcoded value; "" when absent
    std::string karakter_kumesi = "";  // the charset the browser reported for the response
    std::string mime = "";
    std::uint64_t alinan = 0;  // bytes that arrived
    std::string sonra = "";    // header lines after Vary
    std::string cozulen = "";  // the charset the browser reports it decoded with
  };
  const std::string tr = "Çalış";
  const std::string meta = "<!doctype html><meta charset=\"windows-1254\"><title>" + tr + "</title>";
  const std::string esdeger =
      "<html><head><META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=ISO-8859-9'>" + tr;
  const std::vector<Durum> durumlar = {
      {"another charset", true, "text/html; charset=windows-1254", tr,
       "X-Archive-Orig-content-type: text/html; charset=windows-1254\r\n"
       "Content-Type: text/html; charset=utf-8\r\n",
       "windows-1254"},
      {"quoted, other parameters kept", true, "text/plain;Charset=\"ISO-8859-9\";format=flowed",
       tr,
       "X-Archive-Orig-content-type: text/plain;Charset=\"ISO-8859-9\";format=flowed\r\n"
       "Content-Type: text/plain;Charset=\"utf-8\";format=flowed\r\n",
       "ISO-8859-9"},
      {"ASCII text in UTF-16 is not the server's bytes either", true,
       "text/plain; charset=UTF-16LE", "abc",
       "X-Archive-Orig-content-type: text/plain; charset=UTF-16LE\r\n"
       "Content-Type: text/plain; charset=utf-8\r\n",
       "UTF-16LE"},
      {"UTF-8 under any of its labels", true, "text/html; charset=UTF8", tr, "", ""},
      {"ASCII text in an ASCII-compatible charset is the server's bytes", true,
       "text/css; charset=windows-1254", "a{b:c}", "", ""},
      {"no charset named", true, "text/html", tr, "", ""},
      {"a binary body", false, "text/html; charset=windows-1254", tr, "", ""},
      // The head names no charset; the document does, and the browser decoded it from there.
      {"named only in a meta element", true, "text/html", meta,
       "X-Archive-Orig-content-type: text/html\r\nContent-Type: text/html; charset=utf-8\r\n",
       "windows-1254"},
      {"named in a meta http-equiv", true, "text/html ", esdeger,
       "X-Archive-Orig-content-type: text/html \r\nContent-Type: text/html; charset=utf-8\r\n",
       "ISO-8859-9"},
      {"a meta element naming UTF-8", true, "text/html",
       "<meta charset=utf-8>" + tr, "", ""},
      {"a meta element inside a comment does not count", true, "text/html",
       "<!-- <meta charset=windows-1254> -->" + tr, "", ""},
      {"a meta element past the first 1024 characters does not count", true, "text/html",
       std::string(1030, ' ') + "<meta charset=windows-1254>" + tr, "", ""},
      {"ASCII text whose meta names a legacy charset is the server's bytes", true, "text/html",
       "<meta charset=windows-1254><p>abc", "", ""},
      {"a style sheet's @charset", true, "text/css", "@charset \"ISO-8859-9\"; a{content:'" + tr + "'}",
       "X-Archive-Orig-content-type: text/css\r\nContent-Type: text/css; charset=utf-8\r\n",
       "ISO-8859-9"},
      {"the charset the browser reported", true, "text/plain", tr,
       "X-Archive-Orig-content-type: text/plain\r\nContent-Type: text/plain; charset=utf-8\r\n",
       "koi8-r", "koi8-r"},
      {"named nowhere, with fewer bytes arrived than the text has", true, "text/html", tr,
       "X-Archive-Orig-content-type: text/html\r\nContent-Type: text/html; charset=utf-8\r\n",
       "unknown", "", "", 5},
      {"named nowhere, as many bytes arrived as the text has", true, "text/html", tr, "", "",
       "", "", 8},
      // What the page names is taken only as a charset label; else the length decides.
      {"a meta element naming no label", true, "text/html",
       "<meta charset='x; to=y\r\nWARC-Type: z'>" + tr,
       "X-Archive-Orig-content-type: text/html\r\nContent-Type: text/html; charset=utf-8\r\n",
       "unknown", "", "", 5},
      {"no Content-Type header at all", true, "", meta, "", "windows-1254", "", "text/html", 0,
       "Content-Type: text/html; charset=utf-8\r\n"},
      // A byte-order mark decides over what the head names; the browser takes it off.
      {"a UTF-16 mark alone", true, "text/html", tr,
       "X-Archive-Orig-content-type: text/html\r\nContent-Type: text/html; charset=utf-8\r\n",
       "UTF-16", "", "", 2 * 5 + 2},
      {"the charset the browser says it decoded the document with", true,
       "text/html; charset=iso-8859-1", tr,
       "X-Archive-Orig-content-type: text/html; charset=iso-8859-1\r\n"
       "Content-Type: text/html; charset=utf-8\r\n",
       "UTF-16LE", "", "", 2 * 5 + 2, "", "UTF-16LE"},
  };
  for (const auto& d : durumlar) {
    Degis x;
    x.url = "http://a.example/";
    x.durum = 200;
    x.ham_durum_satiri = "HTTP/1.1 200 OK";
    if (!d.tur.empty()) x.yanit_basliklari.emplace_back("content-type", d.tur);
    x.yanit_basliklari.emplace_back("Vary", "x");
    x.govde = d.govde;
    x.govde_metin = d.metin;
    x.karakter_kumesi = d.karakter_kumesi;
    x.mime = d.mime;
    x.alinan_bayt = d.alinan;
    x.cozulen_kume = d.cozulen;
    auto [bas, on, govde] = _yanit_blogu(x);
    const std::string satirlar = !d.beklenen.empty() ? d.beklenen
                                 : d.tur.empty()     ? ""
                                                     : "content-type: " + d.tur + "\r\n";
    EXPECT_EQ(bas, "HTTP/1.1 200 OK\r\n" + satirlar + "Vary: x\r\n" + d.sonra +
                       "Content-Length: " + std::to_string(d.govde.size()) + "\r\n\r\n")
        << d.ad;
    EXPECT_EQ(_kod_donusumu(x).value_or(""), d.kaynak) << d.ad;
    const Degis* tek[] = {&x};
    auto uyeler = _uyeler(bayt(tek, "t", 1));
    Kayit k = _coz(uyeler[1].kayit);
    EXPECT_EQ(k.alan("WARC-Payload-Transcoded"),
              d.kaynak.empty() ? "<none>" : "from=" + d.kaynak + "; to=utf-8")
        << d.ad;
    // The warcinfo record says what the mark means wherever one stands.
    const std::string bilgi = _coz(uyeler[0].kayit).blok;
    EXPECT_EQ(bilgi.find(DONUSUM_NOTU) != std::string::npos, !d.kaynak.empty()) << d.ad;
    if (!d.kaynak.empty()) {
      EXPECT_EQ(_alan_adlari(k)[9], "WARC-Payload-Transcoded") << d.ad;
    }
  }
}

// The browser takes a UTF-8 byte-order mark off a text body it decodes. Where the text can
// only be the UTF-8 of the bytes after a mark, the three bytes are put back: the record's body
// and payload digest are then the server's bytes. Where that cannot be told (a charset whose
// decoder can shorten the text is named, or is the page's where the text names none; the text
// is not ASCII and nothing names its charset, not even the page; a byte was replaced; a UTF-16
// body would be as long), the record says it holds the browser's text. The warcinfo record says so wherever a mark was taken off.
TEST(Warc, AByteOrderMarkTheBrowserTookOffIsPutBackWhereOnlyUtf8Fits) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string tr = "\xC3\x87" "al\xC4\xB1\xC5\x9F";  // "Çalış"
  struct Durum {
    const char* ad;
    std::string tur;      // Content-Type as received
    std::string govde;    // the text the browser gave
    std::int64_t fark;    // bytes that arrived beyond the text
    std::string cozulen;  // the charset the browser reports it decoded with
    bool metin;
    std::string sayfa;    // the page's charset, which decodes a text that names none
    bool geri;            // the mark is put back
    std::string kaynak;   // WARC-Payload-Transcoded "from", "" for none
  };
  const std::vector<Durum> durumlar = {
      {"ASCII, nothing named", "text/css", "a{b:c}", 3, "", true, "", true, ""},
      {"a mark decides over a head naming another charset", "text/css; charset=iso-8859-1", tr,
       3, "", true, "", true, ""},
      {"UTF-8 by the browser's word", "text/html", tr, 3, "UTF-8", true, "", true, ""},
      {"UTF-8 named in the head", "text/css; charset=utf-8", tr, 3, "", true, "", true, ""},
      {"not ASCII and nothing named", "text/css", tr, 3, "", true, "", false, "unknown"},
      {"not ASCII, nothing named, on a UTF-8 page", "text/css", tr, 3, "", true, "UTF-8", true,
       ""},
      {"not ASCII, nothing named, on a one-byte page", "text/css", tr, 3, "", true,
       "windows-1254", true, ""},
      {"ASCII, nothing named, on an ISO-2022-JP page (an escape gives nothing)",
       "text/javascript", "f()", 3, "", true, "ISO-2022-JP", false, "unknown"},
      {"a charset whose decoder can shorten the text", "text/css; charset=gb18030", tr, 3, "",
       true, "", false, "unknown"},
      {"gb_2312", "text/css; charset=gb_2312", tr, 3, "", true, "", false, "unknown"},
      {"GB_2312-80", "text/css; charset=GB_2312-80", "a{b:c}", 3, "", true, "", false,
       "unknown"},
      {"a label with blanks inside quotes", "text/css; charset=\" iso-2022-jp \"", "a{b:c}", 3,
       "", true, "", false, "unknown"},
      {"a one-byte label with blanks inside quotes", "text/css; charset=\" windows-1252 \"",
       "a{b:c}", 3, "", true, "", true, ""},
      {"the head's label over the page's", "text/css; charset=utf-8", "a{b:c}", 3, "", true,
       "ISO-2022-JP", true, ""},
      {"a replaced byte", "text/css; charset=utf-8", "a\xEF\xBF\xBD" "b", 3, "", true, "", false,
       "unknown"},
      {"as long as a UTF-16 body with its mark", "text/css; charset=iso-8859-1", "a\xC3\xA7", 3,
       "", true, "", false, "unknown"},
      {"nothing taken off", "text/css", "a{b:c}", 0, "", true, "", false, ""},
      {"the mark still there", "text/css", bom + "a{b:c}", 0, "", true, "", false, ""},
      {"a binary body", "text/css", "a{b:c}", 3, "", false, "", false, ""},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    Degis x;
    x.yontem = "GET";
    x.url = "http://a.example/s.css";
    x.durum = 200;
    x.ham_durum_satiri = "HTTP/1.1 200 OK";
    x.yanit_basliklari = {{"Content-Type", d.tur}, {"Content-Encoding", "gzip"}};
    x.govde = d.govde;
    x.govde_metin = d.metin;
    x.alinan_bayt = d.govde.size() + d.fark;
    x.cozulen_kume = d.cozulen;
    x.sayfa_kumesi = d.sayfa;
    EXPECT_EQ(_bom_geri(x), d.geri);
    const std::string sunucunun = d.geri ? bom + d.govde : d.govde;
    const Degis* tek[] = {&x};
    auto uyeler = _uyeler(bayt(tek, "t", 1));
    Kayit k = _coz(uyeler[1].kayit);
    const std::string govde = k.blok.substr(k.blok.find("\r\n\r\n") + 4);
    EXPECT_EQ(govde, sunucunun);
    EXPECT_EQ(k.alan("WARC-Payload-Digest"), _ozet(sunucunun));
    EXPECT_NE(k.blok.find("\r\nContent-Length: " + std::to_string(sunucunun.size()) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(k.alan("WARC-Payload-Transcoded"),
              d.kaynak.empty() ? "<none>" : "from=" + d.kaynak + "; to=utf-8");
    const std::string bilgi = _coz(uyeler[0].kayit).blok;
    EXPECT_EQ(bilgi.find(BOM_NOTU) != std::string::npos, d.metin && d.fark == 3);
  }
}

// The description is the text given for it, word for word, on a line of its own: a reader that
// looks for it finds it whole, and what the marks mean is said in the field after it.
TEST(Warc, TheDescriptionIsTheGivenTextAndTheMarksAFieldOfTheirOwn) {
  EXPECT_EQ(YAZILIM_NOTU,
            "HTTP heads: HTTP/2 and HTTP/3 raw headers are not available in the browser; those "
            "heads are reconstructed as HTTP/1.1 from Chrome DevTools Protocol header lists "
            "(WARC-Header-Source). Bodies are stored as decoded by the browser; the server's "
            "Content-Encoding, Transfer-Encoding and Content-Length are kept as X-Archive-Orig-*. "
            "Cookie, Authorization, Proxy-Authorization and Set-Cookie headers are not archived.");
  Degis d;
  d.url = "http://a.example/";
  d.yontem = "GET";
  d.durum = 200;
  d.istek_kaynagi = "gonderilen";
  std::vector<Degis> degisler{d};
  auto uyeler = _uyeler(bayt(_isaretciler(degisler), "t", 1, {}, DOSYA_ADI, true));
  // python3's parser of the same "name: value" lines reads each field whole.
  const std::string blok = _coz(uyeler[0].kayit).blok;
  const auto py = calistir(
      {PYTHON3, "-c",
       "import sys, email.parser, json; m = email.parser.HeaderParser().parsestr("
       "sys.stdin.read()); print(json.dumps({k: m[k] for k in m.keys()}))"},
      blok);
  ASSERT_EQ(py.cikis_kodu, 0) << py.hata;
  const Deger alanlar = json::oku(py.cikti);
  EXPECT_EQ(alanlar.size(), 5u) << py.cikti;
  EXPECT_EQ(alanlar["description"], std::string(YAZILIM_NOTU));
  EXPECT_EQ(alanlar["marks"], std::string(ISARET_NOTU) + std::string(ISTEK_SIRASI_NOTU) +
                                  std::string(VEKIL_NOTU));
}

// The warcinfo description names what the archive's records cannot show themselves: request
// headers in the browser's order, transcoded bodies, and a proxy, whose address would stand
// in WARC-IP-Address as the server's (the field is left out then).
TEST(Warc, TheWarcinfoDescriptionSaysWhatTheRecordsCannot) {
  struct Durum {
    const char* ad;
    std::vector<std::string> kaynaklar;  // istek_kaynagi of each exchange
    bool vekil;
    std::string ek;  // the sentences after ISARET_NOTU
  };
  const std::vector<Durum> durumlar = {
      {"no exchange", {}, false, ""},
      {"every request head raw", {"ham", "ham"}, false, ""},
      {"one request from the header map", {"ham", "gonderilen"}, false,
       std::string(ISTEK_SIRASI_NOTU)},
      {"a request from the request event", {""}, false, std::string(ISTEK_SIRASI_NOTU)},
      {"through a proxy", {"ham"}, true, std::string(VEKIL_NOTU)},
  };
  for (const auto& d : durumlar) {
    std::vector<Degis> degisler(d.kaynaklar.size());
    for (std::size_t i = 0; i < degisler.size(); ++i) {
      degisler[i].url = "http://a.example/" + std::to_string(i);
      degisler[i].yontem = "GET";
      degisler[i].durum = 200;
      degisler[i].ip = "127.0.0.1";
      degisler[i].istek_kaynagi = d.kaynaklar[i];
      degisler[i].ham_istek_satiri = d.kaynaklar[i] == "ham" ? "GET / HTTP/1.1" : "";
    }
    auto uyeler = _uyeler(bayt(_isaretciler(degisler), "t", 1, {}, DOSYA_ADI, d.vekil));
    ASSERT_EQ(uyeler.size(), 1 + 2 * degisler.size()) << d.ad;
    EXPECT_EQ(_coz(uyeler[0].kayit).blok,
              "software: t\r\nformat: WARC File Format 1.1\r\nconformsTo: " +
                  std::string(WARC_BELGESI) + "\r\ndescription: " + std::string(YAZILIM_NOTU) +
                  "\r\nmarks: " + std::string(ISARET_NOTU) + d.ek + "\r\n")
        << d.ad;
    for (std::size_t i = 0; i < degisler.size(); ++i)
      EXPECT_EQ(_coz(uyeler[1 + 2 * i].kayit).alan("WARC-IP-Address"),
                d.vekil ? "<none>" : "127.0.0.1")
          << d.ad;
  }
}

// Through a proxy the address the browser reports is the proxy's where the connection went
// through it ("Unknown" address space, or none reported): no WARC-IP-Address then. Where the
// browser reports the connection went straight to the server (a bypassed or loopback host),
// the server's address is given. Without a proxy every answered exchange has its address.
TEST(Warc, ThroughAProxyOnlyADirectConnectionGivesItsAddress) {
  struct Durum {
    bool vekil;
    const char* alan;  // the address space the browser reported
    bool adres;
  };
  for (const Durum& d : {Durum{true, "Loopback", true}, Durum{true, "Public", true},
                         Durum{true, "Local", true}, Durum{true, "Unknown", false},
                         Durum{true, "", false}, Durum{false, "Unknown", true},
                         Durum{false, "", true}}) {
    SCOPED_TRACE(std::string(d.vekil ? "proxy " : "no proxy ") + d.alan);
    Degis x;
    x.yontem = "GET";
    x.url = "http://localhost:8080/r";
    x.durum = 200;
    x.ip = "127.0.0.1";
    x.adres_alani = d.alan;
    const Degis* tek[] = {&x};
    auto uyeler = _uyeler(bayt(tek, "t", 1, {}, DOSYA_ADI, d.vekil));
    EXPECT_EQ(_coz(uyeler[1].kayit).alan("WARC-IP-Address"), d.adres ? "127.0.0.1" : "<none>");
  }
}

// The request target and Host header, checked against python3's urllib.parse.urlsplit.
TEST(Warc, UrlSplitAndRequestHeads) {
  struct Durum {
    const char* url;
    const char* hedef;
    const char* host;
  };
  const std::vector<Durum> durumlar = {
      {"http://a.example", "/", "a.example"},
      {"https://a.example/", "/", "a.example"},
      {"https://a.example/p/q?x=1&y=2#frag", "/p/q?x=1&y=2", "a.example"},
      {"https://a.example/p?", "/p", "a.example"},
      {"https://a.example?x", "/?x", "a.example"},
      {"https://a.example#f?x", "/", "a.example"},
      {"https://a.example/a#b?c", "/a", "a.example"},
      {"https://A.Example:8443/%7Eu/", "/%7Eu/", "A.Example:8443"},
      {"http://[::1]:8080/x", "/x", "[::1]:8080"},
      // The user part of an address never reaches the Host header.
      {"http://user:pass@a.example:8080/x", "/x", "a.example:8080"},
      {"http://us@er@a.example/", "/", "a.example"},
      {"https://a.example/p?q=a/b?c", "/p?q=a/b?c", "a.example"},
  };
  std::string betik =
      "import sys\nfrom urllib.parse import urlsplit\n"
      "for u in sys.stdin.read().split('\\n'):\n"
      "  s=urlsplit(u)\n"
      "  print(s.netloc+' '+s.path+' '+s.query)\n";
  std::string girdi;
  for (const auto& d : durumlar) girdi += std::string(d.url) + (&d == &durumlar.back() ? "" : "\n");
  auto s = calistir({PYTHON3, "-c", betik}, girdi);
  ASSERT_EQ(s.cikis_kodu, 0) << s.hata;
  std::vector<std::string> python;
  for (std::size_t i = 0, j; (j = s.cikti.find('\n', i)) != std::string::npos; i = j + 1)
    python.push_back(s.cikti.substr(i, j - i));
  ASSERT_EQ(python.size(), durumlar.size());

  for (std::size_t i = 0; i < durumlar.size(); ++i) {
    const auto& d = durumlar[i];
    UrlParcalari u = _url_bol(d.url);
    EXPECT_EQ(u.ag_konumu + " " + u.yol + " " + u.sorgu, python[i]) << d.url;
    Degis x;
    x.yontem = "GET";
    x.url = d.url;
    EXPECT_EQ(_istek_blogu(x),
              "GET " + std::string(d.hedef) + " HTTP/1.1\r\nHost: " + d.host + "\r\n\r\n")
        << d.url;
  }

  // The browser sends HTTP/1.1 also where the server answers with HTTP/1.0; a raw request
  // line stays as the browser gave it.
  for (const char* protokol : {"http/1.0", "HTTP/1.0", "http/1.1", "h2", ""}) {
    Degis x;
    x.yontem = "GET";
    x.url = "http://a.example/e";
    x.protokol = protokol;
    x.durum = 200;
    x.ham_durum_satiri = "HTTP/1.0 200 OK";
    EXPECT_EQ(_istek_blogu(x), "GET /e HTTP/1.1\r\nHost: a.example\r\n\r\n") << protokol;
    x.ham_istek_satiri = "GET /e HTTP/1.0";
    x.istek_kaynagi = "ham";
    x.istek_basliklari = {{"Host", "a.example"}};
    EXPECT_EQ(_istek_blogu(x), "GET /e HTTP/1.0\r\nHost: a.example\r\n\r\n") << protokol;
  }

  // HTTP/2 pseudo-headers go and Host comes first; a host header of any case keeps its place.
  Degis h2;
  h2.yontem = "PUT";
  h2.url = "https://a.example/x";
  h2.istek_basliklari = {{":method", "PUT"}, {":authority", "a.example"}, {"accept", "*/*"},
                         {":path", "/x"}, {":scheme", "https"}};
  EXPECT_EQ(_istek_blogu(h2), "PUT /x HTTP/1.1\r\nHost: a.example\r\naccept: */*\r\n\r\n");
  Degis var;
  var.yontem = "GET";
  var.url = "https://a.example/";
  var.istek_basliklari = {{"Accept", "*/*"}, {"hOsT", "other.example"}};
  EXPECT_EQ(_istek_blogu(var), "GET / HTTP/1.1\r\nAccept: */*\r\nhOsT: other.example\r\n\r\n");
}

TEST(Warc, Dates) {
  const std::vector<double> anlar = {0.0,        59.75,       59.9999996,  0.9999995,
                                     0.9999994,  -0.0000005,  -0.0000006,  -1.5,
                                     -0.25,      1700000000.0, 1700000000.9999995,
                                     1700000000.9999994, 951782400.5, 4102444799.9999999,
                                     1e-7,       0.4999995};
  std::string girdi;
  for (double a : anlar) {
    char t[64];
    auto [son, hata] = std::to_chars(t, t + sizeof t, a);
    girdi += std::string(t, son) + "\n";
  }
  auto s = calistir({PYTHON3, "-c",
                     "import sys\nfrom datetime import datetime, timezone\n"
                     "for t in sys.stdin.read().split():\n"
                     "  print(datetime.fromtimestamp(float(t),timezone.utc).strftime('%Y-%m-%dT%H:%M:%S.%fZ'))\n"},
                    girdi);
  ASSERT_EQ(s.cikis_kodu, 0) << s.hata;
  std::string bizim;
  for (double a : anlar) bizim += _tarih(a) + "\n";
  EXPECT_EQ(bizim, s.cikti);
  EXPECT_EQ(_tarih(0), "1970-01-01T00:00:00.000000Z");
  EXPECT_EQ(_tarih(59.75), "1970-01-01T00:00:59.750000Z");
  EXPECT_EQ(_tarih(59.9999996), "1970-01-01T00:01:00.000000Z");
  // Ties go to the even microsecond: -0.5 us is 0, not -1.
  EXPECT_EQ(_tarih(1700000000.123456), "2023-11-14T22:13:20.123456Z");
  EXPECT_EQ(_tarih(-1.5), "1969-12-31T23:59:58.500000Z");
  EXPECT_EQ(_tarih(-0.0000005), "1970-01-01T00:00:00.000000Z");
}

TEST(Warc, DigestsAreSha256InBase32) {
  const std::vector<std::string> veriler = {"", "a", std::string("\x00\xFF", 2),
                                            std::string(100000, 'x')};
  for (const auto& v : veriler) {
    auto s = calistir({PYTHON3, "-c",
                       "import sys,hashlib,base64\n"
                       "sys.stdout.write('sha256:'+base64.b32encode(hashlib.sha256("
                       "sys.stdin.buffer.read()).digest()).decode())"},
                      v);
    EXPECT_EQ(_ozet(v), s.cikti);
    EXPECT_EQ(_ozet(v).size(), 7u + 56u);
    EXPECT_EQ(_ozet(v).substr(59), "====");
  }
  EXPECT_EQ(_ozet(""), "sha256:4OYMIQUY7QOBJGX36TEJS35ZEQT24QPEMSNZGTFESWMRW6CSXBKQ====");
}

TEST(Warc, VersionFourUuids) {
  auto sabit = [](unsigned char b) {
    return [b](unsigned char* h, std::size_t n) { std::memset(h, b, n); };
  };
  EXPECT_EQ(rastgele_kimlik(sabit(0x00)), "urn:uuid:00000000-0000-4000-8000-000000000000");
  EXPECT_EQ(rastgele_kimlik(sabit(0xFF)), "urn:uuid:ffffffff-ffff-4fff-bfff-ffffffffffff");
  auto sirali = [](unsigned char* h, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h[i] = static_cast<unsigned char>(0x10 * i + i);
  };
  EXPECT_EQ(rastgele_kimlik(sirali), "urn:uuid:00112233-4455-4677-8899-aabbccddeeff");

  // The system's source: python3's uuid module sees version 4 of the RFC variant, and no two
  // identifiers of an archive are equal.
  std::string girdi;
  std::set<std::string> gorulen;
  for (int i = 0; i < 50; ++i) {
    std::string k = rastgele_kimlik();
    gorulen.insert(k);
    girdi += k + "\n";
  }
  EXPECT_EQ(gorulen.size(), 50u);
  auto s = calistir({PYTHON3, "-c",
                     "import sys,uuid\n"
                     "for u in sys.stdin.read().split():\n"
                     "  x=uuid.UUID(u)\n"
                     "  assert x.urn==u, u\n"
                     "  assert x.version==4 and x.variant==uuid.RFC_4122, u\n"},
                    girdi);
  EXPECT_EQ(s.cikis_kodu, 0) << s.hata;

  auto degisler = _ornekler();
  std::set<std::string> kayit_kimlikleri;
  for (const auto& u : _uyeler(bayt(_isaretciler(degisler), YAZILIM, OLUSTURMA)))
    kayit_kimlikleri.insert(_coz(u.kayit).alan("WARC-Record-ID"));
  EXPECT_EQ(kayit_kimlikleri.size(), 9u);
}

TEST(Warc, StreamErrorsPassUnchanged) {
  auto degisler = _ornekler();
  std::string yazilan;
  int n = 0;
  try {
    yaz(
        [&](std::string_view parca) {
          if (++n == 3) throw SistemHatasi(ENOSPC, "disk full");
          yazilan.append(parca);
        },
        _isaretciler(degisler), YAZILIM, OLUSTURMA);
    FAIL() << "no error";
  } catch (const SistemHatasi& e) {
    EXPECT_EQ(e.hata_no(), ENOSPC);
  }
  EXPECT_EQ(n, 3);
  EXPECT_EQ(_uyeler(yazilan).size(), 2u);
}

TEST(Warc, TextWithoutUtf8FormEndsTheWriting) {
  Degis d;
  d.yontem = "GET";
  d.url = "https://a.example/\xED\xA0\x80";
  d.durum = 200;
  const Degis* p[] = {&d};
  EXPECT_THROW(bayt(p, YAZILIM, OLUSTURMA), KodlamaHatasi);
  d.url = "https://a.example/";
  d.istek_basliklari = {{"X", "\xC0\xAF"}};
  EXPECT_THROW(bayt(p, YAZILIM, OLUSTURMA), KodlamaHatasi);
  d.istek_basliklari.clear();
  EXPECT_THROW(bayt(p, "Tessavane \xFF", OLUSTURMA), KodlamaHatasi);
  d.ip = "\xFF";
  EXPECT_THROW(bayt(p, YAZILIM, OLUSTURMA), KodlamaHatasi);
}

// From DevTools events that carry every secret header, in every letter case, in header
// objects and raw heads, folded or not, no such header reaches the archive.
TEST(Warc, SecretHeadersNeverReachTheArchive) {
  GeciciKlasor gecici;
  ArsivKaydi k;
  const std::vector<std::string> mesajlar = {
      R"({"method":"Network.requestWillBeSent","params":{"requestId":"1","wallTime":1700000000.5,)"
      R"("request":{"url":"https://a.example/","method":"GET","headers":{"Cookie":"GIZLI01",)"
      R"("AUTHORIZATION":"Basic GIZLI02","proxy-authorization":"GIZLI03","Accept":"*/*"}}}})",
      R"({"method":"Network.responseReceivedExtraInfo","params":{"requestId":"1","headers":{},)"
      R"("headersText":"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nSet-Cookie: a=GIZLI04;\r\n)"
      R"( Path=/; X-Archive-Orig-Cookie: GIZLI05\r\nSET-COOKIE : GIZLI06\r\nCoOkIe: GIZLI07\r\n)"
      R"(Content-Length: 2\r\n\r\n"}})",
      R"({"method":"Network.responseReceived","params":{"requestId":"1","type":"Document",)"
      R"("response":{"url":"https://a.example/","status":200,"statusText":"OK",)"
      R"("headers":{"Set-Cookie":"GIZLI08\nGIZLI09","Content-Type":"text/html"}}}})",
      R"({"method":"Network.loadingFinished","params":{"requestId":"1"}})",
      R"({"method":"Network.requestWillBeSent","params":{"requestId":"2",)"
      R"("request":{"url":"https://a.example/x","headers":{":authority":"a.example",)"
      R"("cookie":"GIZLI10","Authorization":"Bearer GIZLI11"}}}})",
      R"({"method":"Network.responseReceived","params":{"requestId":"2","type":"XHR",)"
      R"("response":{"url":"https://a.example/x","status":200,"protocol":"h2",)"
      R"("headers":{"set-cookie":"GIZLI12","sEt-CoOkIe":"GIZLI13","content-encoding":"br"}}}})",
  };
  for (const auto& m : mesajlar) {
    k.olay(json::cdp_oku(m));
    while (!k.bekleyen.empty()) {
      std::string anahtar = k.bekleyen.front();
      k.bekleyen.pop_front();
      Deger cevap = Deger::object();
      cevap["body"] = "ok";
      cevap["base64Encoded"] = false;
      k.govde_ekle(anahtar, cevap);
    }
  }
  auto tamam = k.tamamlananlar();
  ASSERT_EQ(tamam.size(), 2u);
  auto yol = gecici / "sayfa.warc.gz";
  test::dosya_yaz(yol, bayt(tamam, YAZILIM, OLUSTURMA));

  std::string hepsi;
  for (const auto& u : _uyeler(test::dosya_oku(yol))) hepsi += u.kayit;
  EXPECT_EQ(hepsi.find("GIZLI"), std::string::npos) << hepsi;

  Deger r = _warcio(yol, gecici);
  ASSERT_EQ(r.size(), 5u);
  const std::set<std::string> gizli = {"cookie", "authorization", "proxy-authorization",
                                       "set-cookie"};
  for (std::size_t i = 1; i < r.size(); ++i) {
    ASSERT_TRUE(r[i].contains("http")) << i;
    for (const auto& h : r[i]["http"]) {
      std::string ad = h[0];
      for (char& c : ad) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (ad.rfind("x-archive-orig-", 0) == 0) ad = ad.substr(15);
      EXPECT_FALSE(gizli.count(ad)) << h[0];
    }
  }
  EXPECT_EQ(r[1]["payload"], "b2s=");
  EXPECT_EQ(r[1]["status"], "HTTP/1.1 200 OK");
  EXPECT_EQ(json::yaz(r[1]["http"], json::Duzen::KANONIK),
            R"([["Content-Type","text/html"],["X-Archive-Orig-Content-Length","2"],)"
            R"(["Content-Length","2"]])");
}


// An address or an IP address with control characters in it cannot add fields or end the
// header early: the values are percent-encoded, the framing holds and a reader sees the
// records as written.
TEST(Warc, ControlCharactersNeverReachAFieldValue) {
  GeciciKlasor gecici;
  std::vector<Degis> d(1);
  d[0].istek_kimligi = "1";
  d[0].yontem = "GET";
  d[0].url = "https://a.example/x\r\n\r\nWARC-Type: metadata\r\nX:\x01\x7f\t";
  d[0].durum = 200;
  d[0].ip = "93.184.216.34\r\nWARC-Truncated: length";
  d[0].govde = std::string("ok");
  Sayac sayac;
  std::string arsiv = bayt(_isaretciler(d), YAZILIM, OLUSTURMA, sayac.kimlik());
  auto uyeler = _uyeler(arsiv);
  ASSERT_EQ(uyeler.size(), 3u);
  const std::string adres = "https://a.example/x%0D%0A%0D%0AWARC-Type: metadata%0D%0AX:%01%7F%09";
  for (std::size_t i = 1; i < 3; ++i) {
    Kayit k = _coz(uyeler[i].kayit);
    EXPECT_EQ(k.alan("WARC-Type"), i == 1 ? "response" : "request");
    EXPECT_EQ(k.alan("WARC-Target-URI"), adres);
    for (const auto& [ad, deger] : k.alanlar)
      for (char c : ad + deger)
        EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << ad << ": " << deger;
  }
  Kayit yanit = _coz(uyeler[1].kayit);
  EXPECT_EQ(yanit.alan("WARC-IP-Address"), "93.184.216.34%0D%0AWARC-Truncated: length");
  EXPECT_EQ(yanit.alan("WARC-Truncated"), "<none>");
  EXPECT_EQ(_alan_adlari(yanit).size(), 12u);

  auto yol = gecici / "sayfa.warc.gz";
  test::dosya_yaz(yol, arsiv);
  Deger r = _warcio(yol, gecici);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[1]["type"], "response");
  EXPECT_EQ(r[1]["uri"], adres);
  EXPECT_EQ(r[2]["type"], "request");
}

}  // namespace
}  // namespace kestrova::cekirdek::warc
