// The strict DER reader and writer, the request, the token structure and the reply check.
#include "kestrova/cekirdek/rfc3161.hpp"

#include "cekirdek/der_duzen.hpp"
#include "kestrova/cekirdek/rfc3161_ic.hpp"
#include "yardim/tsa_pki.hpp"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <chrono>
#include <ctime>
#include <cstring>
#include <memory>
#include <random>

namespace kestrova::test {
namespace {

using namespace std::chrono;
using r::Tamsayi;
using r::Zaman;

// The message of the error `f` raises: a DamgaHatasi as its message alone, anything else with
// its type name in front, so that a table shows what went wrong.
template <class F>
std::string hata(F&& f) {
  // Handler order matters: a DamgaHatasi is also a GecersizDeger, so a handler for a base class
  // placed first would take it and put a type name in front of the message.
  try {
    f();
  } catch (const r::DamgaHatasi& e) {
    return e.mesaj();
  } catch (const Hata& e) {
    return "[" + e.tur_adi() + "] " + e.mesaj();
  } catch (const std::exception& e) {
    return std::string("[") + tur_adi(e) + "] " + e.what();
  }
  // No expected message in the tables has this text, so a call that unexpectedly succeeds shows up
  // as a mismatch instead of passing unnoticed.
  return "<no error>";
}

// Gives the 32 raw digest bytes, not hex. They may contain zeros, so the result is built with an
// explicit length.
std::string sha256(std::string_view s) {
  unsigned char o[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(s.data()), s.size(), o);
  return std::string(reinterpret_cast<const char*>(o), sizeof o);
}

// Builds an element without going through the reader, so a test can pair a tag and content of its
// choice and call one field decoder directly.
r::Oge oge(std::uint8_t etiket, std::string_view icerik) {
  return r::Oge{etiket, std::string(icerik), r::_tlv(etiket, icerik)};
}

// ---- DER reader ----------------------------------------------------------------------------

TEST(DerOkuyucu, FaultsGiveTheirMessages) {
  struct Durum {
    std::string girdi;  // hex
    std::string mesaj;
  };
  const std::string b128(256, '0');  // 128 zero bytes as hex
  // Lengths have one accepted spelling. 80 (no stated length) and 85 (five length bytes) are bad.
  // 81 05 is refused because 5 fits the short form, 82 0080 because 128 fits in one length byte,
  // and 83 000100 because 256 needs no leading zero byte.
  std::vector<Durum> tablo = {
      {"", "truncated"},
      {"30", "truncated"},
      {"3080 0000", "bad length"},
      {"3085 0000000001 00", "bad length"},
      {"3082 01", "bad length"},
      {"3081 05 0102030405", "non-minimal length"},
      {"3082 0080" + b128, "non-minimal length"},
      {"3083 000100", "non-minimal length"},
      {"3005 0102", "length past end"},
      {"3084 7fffffff 00", "length past end"},
      {"3000 00", "trailing data"},
  };
  // The low five bits all set mean that the tag number goes on in further bytes. The eight values
  // cover each combination of the three upper bits, so the refusal cannot depend on class or on
  // the constructed bit.
  for (const char* t : {"1f", "3f", "5f", "7f", "9f", "bf", "df", "ff"})
    tablo.push_back({std::string(t) + "00", "multi-byte tag"});
  for (const auto& d : tablo)
    EXPECT_EQ(hata([&] { r::tek(hexten(d.girdi)); }), d.mesaj) << d.girdi;
}

TEST(DerOkuyucu, ReadsWellFormedElements) {
  // Reading starts at offset 1, past a stray ff. The element takes offsets 1 to 5 (02 03 0a 0b
  // 0c), so the next position is 6, and the ff there is left alone rather than reported as
  // trailing data.
  auto [o, sonraki] = r::_oku(hexten("ff 0203 0a0b0c ff"), 1);
  EXPECT_EQ(o.etiket, 0x02);
  EXPECT_EQ(hex(o.icerik), "0a0b0c");
  EXPECT_EQ(hex(o.ham), "02030a0b0c");
  EXPECT_EQ(sonraki, 6u);

  // 128 is the smallest length that needs the long form, so 81 80 is minimal here and must be
  // accepted.
  std::string uzun = hexten("3081 80") + std::string(128, 'x');
  EXPECT_EQ(r::tek(uzun).icerik, std::string(128, 'x'));
  // 1e is the last tag number that fits in one byte, right below the refused 1f.
  EXPECT_EQ(r::tek(hexten("1e00")).etiket, 0x1e);
  EXPECT_EQ(r::tek(hexten("a000")).etiket, 0xa0);
}

TEST(DerOkuyucu, TagTestComesAfterTrailingData) {
  EXPECT_EQ(hata([] { r::tek(hexten("3100"), 0x30); }), "expected tag 0x30, got 0x31");
  // The tag is compared as a whole byte: 24 is 04 with the constructed bit set, and that
  // difference alone is enough to refuse it. The message prints the tags without zero padding.
  EXPECT_EQ(hata([] { r::tek(hexten("2400"), 0x04); }), "expected tag 0x4, got 0x24");
  EXPECT_EQ(hata([] { r::tek(hexten("0000"), 0x02); }), "expected tag 0x2, got 0x0");
  // Both faults are present, a wrong tag and an extra byte, and the extra byte is the one
  // reported.
  EXPECT_EQ(hata([] { r::tek(hexten("310000"), 0x30); }), "trailing data");
  EXPECT_EQ(r::tek(hexten("3000"), 0x30).ham, hexten("3000"));
}

TEST(DerOkuyucu, ChildrenOfOneLevel) {
  EXPECT_TRUE(r::cocuklar("").empty());
  // The first element is well formed, but the stub after it fails the whole call; no partial list
  // comes back.
  EXPECT_EQ(hata([] { r::cocuklar(hexten("020101 05")); }), "truncated");
  // Three siblings are returned. The SEQUENCE in the middle keeps its content as raw bytes, and
  // its inner INTEGER does not appear as a child of its own.
  auto c = r::cocuklar(hexten("020101 3003 020102 0500"));
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].etiket, 0x02);
  EXPECT_EQ(hex(c[1].icerik), "020102");  // not opened
  EXPECT_EQ(hex(c[2].ham), "0500");
}

TEST(DerOkuyucu, DeepNestingCostsNothing) {
  // 100 000 SEQUENCEs inside each other, built from the inside out without copying.
  const int N = 100000;
  // boy[i] is the full encoded size of i + 1 nested SEQUENCEs. The sizes are needed up front
  // because the outermost header is written first and must already state the length of everything
  // inside it.
  std::vector<std::size_t> boy(N);
  boy[0] = 2;  // 30 00
  // One tag byte, the length bytes, then the content, which is the next level in. For example
  // boy[1] = 1 + 1 + 2 = 4, the bytes 30 02 30 00.
  for (int i = 1; i < N; ++i) boy[i] = 1 + r::_uzunluk(boy[i - 1]).size() + boy[i - 1];
  std::string der;
  der.reserve(boy[N - 1]);
  // Headers go out from the outermost to the innermost; the one for level i announces boy[i - 1]
  // bytes. No closing bytes exist in DER, so appending headers is all there is to do.
  for (int i = N - 1; i >= 1; --i) der += "\x30" + r::_uzunluk(boy[i - 1]);
  // The explicit length 2 is required: built from the literal alone, the string would end at the
  // zero byte.
  der += std::string("\x30\x00", 2);
  ASSERT_EQ(der.size(), boy[N - 1]);

  // The clock covers reading as well as the reply check. Opening every level with a copy of its
  // content would move more than 10^10 bytes here, so the limit below catches a reader that
  // descends on its own.
  auto bas = steady_clock::now();
  r::Oge dis = r::tek(der, 0x30);
  EXPECT_EQ(dis.icerik.size(), boy[N - 2]);
  EXPECT_EQ(r::cocuklar(dis.icerik).size(), 1u);
  // A reply of that shape fails at once on the first level it expects something else on.
  std::string yanit = r::_tlv(0x30, der);
  // The reply's first child is taken as the status, and the status's first child should be an
  // INTEGER but is another SEQUENCE. The check stops there, two levels down, before the digest
  // argument plays a part.
  EXPECT_EQ(hata([&] { r::yanit_coz(yanit, std::string(32, 'a'), std::nullopt); }),
            "bad integer");
  EXPECT_LT(steady_clock::now() - bas, seconds(2));
}

TEST(DerOkuyucu, Integers) {
  struct Durum {
    std::string der;
    std::string ondalik;
  };
  // Content is two's complement, high byte first: 80 is -128, while 00ff is 255 because the zero
  // byte keeps the sign bit clear. Unlike lengths, integers may carry redundant padding: 0001
  // reads as 1. The rows around 2^63 show that values do not wrap at 64 bits.
  for (const auto& d : std::vector<Durum>{
           {"020100", "0"},
           {"0201ff", "-1"},
           {"020200ff", "255"},
           {"020180", "-128"},
           {"02020001", "1"},
           {"0202ff7f", "-129"},
           {"02087fffffffffffffff", "9223372036854775807"},
           {"02088000000000000000", "-9223372036854775808"},
           {"0209008000000000000000", "9223372036854775808"},
           // 21 content bytes: 2^160 - 1 and a negative of that width.
           {"021500" + std::string(40, 'f'), "1461501637330902918203684832716283019655932542975"},
           {"0215ff" + std::string(40, '0'), "-1461501637330902918203684832716283019655932542976"},
       }) {
    EXPECT_EQ(r::_tamsayi_oku(r::tek(hexten(d.der))).ondalik(), d.ondalik) << d.der;
  }
  // Equality is by value, not by encoding: the padded 0001 equals 1. A nonce echoed with padding
  // therefore still compares equal.
  EXPECT_EQ(r::_tamsayi_oku(r::tek(hexten("0201ff"))), Tamsayi(-1));
  EXPECT_EQ(r::_tamsayi_oku(r::tek(hexten("02020001"))), Tamsayi(1));
  // An INTEGER needs at least one content byte; the second case has content but the tag of another
  // type.
  EXPECT_EQ(hata([] { r::_tamsayi_oku(r::tek(hexten("0200"))); }), "bad integer");
  EXPECT_EQ(hata([] { r::_tamsayi_oku(r::tek(hexten("0a0100"))); }), "bad integer");
}

TEST(DerOkuyucu, ObjectIdentifiers) {
  struct Durum {
    std::string der;
    std::string oid;
  };
  // The first number packs two arcs as 40 * first + second, where first is at most 2. So 2a (42)
  // is 1.2, 4f (79) is 1.39, 50 (80) is 2.0, and 88 37 is 8 * 128 + 55 = 1079, which gives 2.999.
  // Each byte carries seven bits, and a set top bit means more follow.
  for (const auto& d : std::vector<Durum>{
           {"0609608648016503040201", "2.16.840.1.101.3.4.2.1"},
           {"06012a", "1.2"},
           {"0603883703", "2.999.3"},
           {"060100", "0.0"},
           {"06014f", "1.39"},
           {"060150", "2.0"},
           {"06028100", "2.48"},
           {"0603808001", "0.1"},  // redundant 0x80 bytes add nothing
           // Arcs wider than 64 bits: 2^70 as the third arc, and 2^64 + 80 packed in the first.
           {"060c2a81" "808080808080808080" "00",
            "1.2.1180591620717411303424"},
           {"060a82" "8080808080808080" "50", "2.18446744073709551616"},
       }) {
    EXPECT_EQ(r::_oid(r::tek(hexten(d.der))), d.oid) << d.der;
  }
  // No content at all, and a last byte 86 whose top bit promises a continuation that never comes.
  for (const char* bozuk : {"0600", "06022a86"})
    EXPECT_EQ(hata([&] { r::_oid(r::tek(hexten(bozuk))); }), "bad OID") << bozuk;
  // The content 2a would be a valid 1.2, so only the tag can cause the refusal.
  EXPECT_EQ(hata([] { r::_oid(oge(0x05, "\x2a")); }), "bad OID");
}

// ---- DER writer ----------------------------------------------------------------------------

TEST(DerYazici, LengthsAndIntegers) {
  struct Uzunluk {
    std::size_t n;
    std::string hex;
  };
  // The values sit on both sides of each change of width: up to 127 the length is its own single
  // byte, and from 128 on a first byte 80 + n is followed by n bytes.
  for (const auto& d : std::vector<Uzunluk>{{0, "00"},
                                            {127, "7f"},
                                            {128, "8180"},
                                            {255, "81ff"},
                                            {256, "820100"},
                                            {65536, "83010000"},
                                            {4294967295u, "84ffffffff"}})
    EXPECT_EQ(hex(r::_uzunluk(d.n)), d.hex) << d.n;

  struct Sayi {
    std::uint64_t n;
    std::string hex;
  };
  // A zero byte is put in front whenever the top bit would be set, because the value would
  // otherwise read back as negative. That is why 128 takes two content bytes and 2^63 takes nine.
  for (const auto& d : std::vector<Sayi>{{0, "020100"},
                                         {127, "02017f"},
                                         {128, "02020080"},
                                         {256, "02020100"},
                                         {(1ull << 63) - 1, "02087fffffffffffffff"},
                                         {1ull << 63, "0209008000000000000000"}})
    EXPECT_EQ(hex(r::_tamsayi(d.n)), d.hex) << d.n;
  // A negative argument is refused, not turned into a large unsigned number.
  EXPECT_THROW(r::_tamsayi(-1), GecersizDeger);

  EXPECT_EQ(hex(r::_tlv(0x04, "ab")), "04026162");
  EXPECT_EQ(hex(r::_SHA256_ALGORITMA), "300d06096086480165030402010500");
  // What the writer makes, the reader reads back.
  std::string uzun(70000, 'z');
  // 70000 is 0x11170, so the header needs three length bytes, 83 01 11 70.
  EXPECT_EQ(r::tek(r::_tlv(0x04, uzun), 0x04).icerik, uzun);
}

// ---- Request -------------------------------------------------------------------------------

TEST(Istek, BytesAndLength) {
  const std::string ozet = sha256("kestrova");
  // The digest must be exactly 32 raw bytes: 31, 33 and none are all refused, and with a plain
  // GecersizDeger instead of a stamp error, since the mistake lies with the caller and not in a
  // reply.
  EXPECT_EQ(hata([&] { r::istek(ozet.substr(1), 1); }),
            "[GecersizDeger] SHA-256 digest expected");
  EXPECT_EQ(hata([&] { r::istek(ozet + "x", 1); }), "[GecersizDeger] SHA-256 digest expected");
  EXPECT_EQ(hata([&] { r::istek("", 1); }), "[GecersizDeger] SHA-256 digest expected");

  std::string sifir = r::istek(ozet, 0);
  // Two header bytes plus 60 of content: version 3, imprint 51 (algorithm 15, digest 34, header
  // 2), nonce 3, certificate flag 3.
  EXPECT_EQ(sifir.size(), 62u);
  // A zero nonce is still written as 020100 and not left out, and no policy element stands between
  // the imprint and the nonce.
  EXPECT_EQ(hex(sifir), "303c020101" "3031" "300d060960864801650304020105000420" + hex(ozet) +
                            "020100" "0101ff");
  std::string buyuk = r::istek(ozet, 1ull << 62);
  // The nonce now has eight content bytes where zero had one, hence 62 + 7.
  EXPECT_EQ(buyuk.size(), 69u);
  EXPECT_NE(hex(buyuk).find("02084000000000000000" "0101ff"), std::string::npos);
  // 2^55 fills seven bytes with the top bit set, so a sign byte brings it to eight as well.
  EXPECT_NE(hex(r::istek(ozet, 1ull << 55)).find("02080080000000000000"), std::string::npos);
  EXPECT_EQ(r::istek(ozet, (1ull << 63) - 1).size(), 69u);
  // Equal arguments give equal bytes: nothing random or time dependent enters the request.
  EXPECT_EQ(r::istek(ozet, 12345), r::istek(ozet, 12345));
}

TEST(Istek, OpensslReadsIt) {
  GeciciKlasor k;
  const std::string ozet = sha256("kestrova openssl");
  // The values pick out the spellings that differ: zero, a DER sign byte (255 and 2^55), an odd
  // number of hex digits (0x123) and the largest 63-bit value.
  for (std::uint64_t nonce : {std::uint64_t{0}, std::uint64_t{255}, std::uint64_t{0x123}, std::uint64_t{1} << 55,
                              (std::uint64_t{1} << 63) - 1}) {
    dosya_yaz(k / "req.tsq", r::istek(ozet, nonce));
    auto s = calistir({"openssl", "ts", "-query", "-in", (k / "req.tsq").string(), "-text"});
    ASSERT_EQ(s.cikis_kodu, 0) << s.hata;
    EXPECT_NE(s.cikti.find("Version: 1"), std::string::npos) << s.cikti;
    EXPECT_NE(s.cikti.find("Hash Algorithm: sha256"), std::string::npos) << s.cikti;
    EXPECT_NE(s.cikti.find("Policy OID: unspecified"), std::string::npos) << s.cikti;
    EXPECT_NE(s.cikti.find("Certificate required: yes"), std::string::npos) << s.cikti;
    // The message data is a hex dump: 16 bytes per line after "NNNN - ".
    std::string dokum;
    auto bas = s.cikti.find("Message data:");
    auto son = s.cikti.find("Policy OID:");
    ASSERT_NE(bas, std::string::npos);
    // The search for " - " is confined to the part between the two headings, so a dash elsewhere
    // in the output cannot add bytes to the dump.
    std::string blok = s.cikti.substr(bas, son - bas);
    std::size_t i = 0;
    while ((i = blok.find(" - ", i)) != std::string::npos) {
      i += 3;
      // Sixteen bytes at two digits and one separator each make 48 characters, which leaves out
      // the readable column at the end of the line.
      dokum += blok.substr(i, 48);  // "2c f2 ... 9e" with a '-' in the middle
    }
    EXPECT_EQ(hexten(dokum.substr(0, std::string::npos)).substr(0, 32), ozet);
    // openssl writes the nonce as hex of whole bytes, upper case; zero as "0x0".
    char h[32];
    std::snprintf(h, sizeof h, "%llX", static_cast<unsigned long long>(nonce));
    // 0x123 prints as 123, three digits, and becomes 0x0123. Zero also has an odd count but is
    // exempt, because openssl prints it as a single digit.
    std::string beklenen = std::string("Nonce: 0x") + (std::strlen(h) % 2 && nonce ? "0" : "") + h;
    // The line end belongs to the match: without it, the expected text for zero, 0x0, would also
    // be found at the start of 0x0123.
    EXPECT_NE(s.cikti.find(beklenen + "\n"), std::string::npos) << beklenen << "\n" << s.cikti;
  }
}

// ---- Token structure -----------------------------------------------------------------------

TEST(TokenYapisi, OpensTheLevelsItExpects) {
  const std::string tst = tstinfo_yap(sha256("a"));
  // The four elements of the SignedData come back in order, and _tstinfo then takes the third of
  // them apart to reach the TSTInfo bytes.
  auto sd = r::_signed_data(token_yap(sd_alanlari(tst)));
  ASSERT_EQ(sd.size(), 4u);
  EXPECT_EQ(r::_tstinfo(sd), tst);

  const std::string encap = sd_alanlari(tst)[2];
  // Joins any type and content into the outer wrapper without checking them, so each row can break
  // one half and keep the other intact.
  auto icerik_bilgisi = [](const std::string& turu, const std::string& icerik) {
    return r::_tlv(0x30, turu + icerik);
  };
  struct Durum {
    const char* ad;
    std::string token;
    std::string mesaj;
  };
  // A SignedData cut down to version, algorithm set and content. The rows that use it are wrong
  // outside of it, so the absent signer part never matters.
  const std::string sd_seq = r::_tlv(0x30, r::_tamsayi(3) + r::_tlv(0x31, "") + encap);
  // The rows move from the outer wrapper inwards. Missing or unexpected parts get the fixed
  // messages "not SignedData" and "not a TSTInfo", so a list that is too short does not surface as
  // an index error. Wrong tags and trailing bytes keep the reader's own wording.
  std::vector<Durum> tablo = {
      {"third element",
       r::_tlv(0x30, oid_yap(r::SIGNED_DATA) + r::_tlv(0xA0, sd_seq) + r::_tamsayi(0)),
       "not SignedData"},
      {"plain data type", icerik_bilgisi(oid_yap("1.2.840.113549.1.7.1"), r::_tlv(0xA0, sd_seq)),
       "not SignedData"},
      {"type is an INTEGER", icerik_bilgisi(r::_tamsayi(1), r::_tlv(0xA0, sd_seq)), "bad OID"},
      {"content not [0]", icerik_bilgisi(oid_yap(r::SIGNED_DATA), r::_tlv(0xA1, sd_seq)),
       "not SignedData"},
      {"two SEQUENCEs in [0]",
       icerik_bilgisi(oid_yap(r::SIGNED_DATA), r::_tlv(0xA0, sd_seq + sd_seq)), "trailing data"},
      {"a SET in [0]",
       icerik_bilgisi(oid_yap(r::SIGNED_DATA), r::_tlv(0xA0, r::_tlv(0x31, ""))),
       "expected tag 0x30, got 0x31"},
      {"not a SEQUENCE", r::_tlv(0x31, ""), "expected tag 0x30, got 0x31"},
      {"one element", r::_tlv(0x30, oid_yap(r::SIGNED_DATA)), "not SignedData"},
      {"SignedData of two elements", token_yap({r::_tamsayi(3), r::_tlv(0x31, "")}),
       "not a TSTInfo"},
      {"third element not a SEQUENCE",
       token_yap({r::_tamsayi(3), r::_tlv(0x31, ""), r::_tlv(0x31, ""), r::_tlv(0x31, "")}),
       "not a TSTInfo"},
      {"detached content",
       token_yap({r::_tamsayi(3), r::_tlv(0x31, ""), r::_tlv(0x30, oid_yap(r::TSTINFO))}),
       "not a TSTInfo"},
      {"data content type",
       token_yap({r::_tamsayi(3), r::_tlv(0x31, ""),
                  r::_tlv(0x30, oid_yap("1.2.840.113549.1.7.1") +
                                    r::_tlv(0xA0, r::_tlv(0x04, tst)))}),
       "not a TSTInfo"},
      {"eContent not [0]",
       token_yap({r::_tamsayi(3), r::_tlv(0x31, ""),
                  r::_tlv(0x30, oid_yap(r::TSTINFO) + r::_tlv(0x80, r::_tlv(0x04, tst)))}),
       "not a TSTInfo"},
      {"constructed OCTET STRING",
       token_yap({r::_tamsayi(3), r::_tlv(0x31, ""),
                  r::_tlv(0x30, oid_yap(r::TSTINFO) + r::_tlv(0xA0, r::_tlv(0x24, tst)))}),
       "expected tag 0x4, got 0x24"},
  };
  // Both steps run in one expression, since some rows already fail in _signed_data and others only
  // in _tstinfo.
  for (const auto& d : tablo)
    EXPECT_EQ(hata([&] { r::_tstinfo(r::_signed_data(d.token)); }), d.mesaj) << d.ad;
}

TEST(TokenYapisi, GenTime) {
  const Zaman temel = sys_days(year(2026) / 9 / 30) + 12h + 34min + 56s;
  struct Kabul {
    std::string metin;
    Zaman zaman;
  };
  // Fractions are cut to microseconds, never rounded: .123456789 gives 123456. A point with no
  // digits after it counts as no fraction, and years 1 to 9999 are covered at both ends.
  for (const auto& d : std::vector<Kabul>{
           {"20260930123456Z", temel},
           {"20260930123456.5Z", temel + 500000us},
           {"20260930123456.123456789Z", temel + 123456us},
           {"20260930123456.Z", temel},
           {"20260930123456.000001Z", temel + 1us},
           {"20240229000000Z", sys_days(year(2024) / 2 / 29)},
           {"00010101000000Z", sys_days(year(1) / 1 / 1)},
           {"99991231235959.999999Z", sys_days(year(9999) / 12 / 31) + 23h + 59min + 59s +
                                          999999us},
           // What follows the sixth fraction digit is dropped unread.
           {"20260930123456.123456xZ", temel + 123456us},
       }) {
    EXPECT_EQ(r::_zaman(oge(0x18, d.metin)), d.zaman) << d.metin;
  }

  struct Ret {
    std::string metin;
    std::string mesaj;
  };
  // The closing Z is tested first, so an empty text is "not UTC" while a lone Z is a bad time.
  // Signs and blanks are refused even where a lenient number parser would take them. The rows with
  // a type in brackets are errors that _zaman lets out as they are; yanit_coz turns them into
  // stamp errors.
  for (const auto& d : std::vector<Ret>{
           {"20260930123456", "genTime not UTC"},
           {"20260930123456z", "genTime not UTC"},
           {"20260930123456+0000", "genTime not UTC"},
           {"", "genTime not UTC"},
           {"Z", "bad genTime"},
           {"202609301234Z", "bad genTime"},
           {"2026093012345Z", "bad genTime"},
           {"20260931123456Z", "bad genTime"},
           {"20250229123456Z", "bad genTime"},
           {"20260930123460Z", "bad genTime"},
           {"20260930243456Z", "bad genTime"},
           {"00000930123456Z", "bad genTime"},
           {"20261330123456Z", "bad genTime"},
           {"20260930123456,5Z", "bad genTime"},
           {"2026093012 456Z", "bad genTime"},
           {"+2026093012345Z", "bad genTime"},
           {"20260930123456.+5Z", "[GecersizDeger] genTime fraction must be digits"},
           {"20260930123456.-5Z", "[GecersizDeger] genTime fraction must be digits"},
           {"20260930123456.1_5Z", "[GecersizDeger] genTime fraction must be digits"},
           {"20260930123456.5aZ", "[GecersizDeger] genTime fraction must be digits"},
           {"20260930123456.\xc3\xa9Z", "[CozmeHatasi] genTime is not ASCII"},
       }) {
    EXPECT_EQ(hata([&] { r::_zaman(oge(0x18, d.metin)); }), d.mesaj) << d.metin;
  }
  // The digits form a correct UTCTime, but the tag is 0x17; only 0x18 counts as a genTime.
  EXPECT_EQ(hata([] { r::_zaman(oge(0x17, "260930123456Z")); }), "genTime missing");
  // The date reader's complaint travels as the cause.
  try {
    r::_zaman(oge(0x18, "20260931123456Z"));
    FAIL();
  } catch (const r::DamgaHatasi& e) {
    EXPECT_EQ(tur_adi(e.neden()), "GecersizDeger");
  }
}

// ---- Reply check: hand-made replies --------------------------------------------------------

// A reply of status 0 around a hand-made (unsigned) token over `tst`.
std::string yanit_yap(const std::string& tst) {
  // Shares its name with the TsaPki helper but starts one level further in: it takes the TSTInfo
  // and builds the token around it, where the helper takes a finished token.
  return TsaPki::yanit_yap(token_yap(sd_alanlari(tst)));
}

TEST(YanitCoz, FaultsGiveTheirMessages) {
  const std::string ozet = sha256("reply");
  const std::string nonce_alani = r::_tamsayi(77);
  auto tst = [&](TstAlanlari a) { return tstinfo_yap(ozet, a); };
  // The starting point for the rows below: a TSTInfo with the right digest and nonce 77, which
  // matches what the final loop asks for. Any message a row gets therefore comes from the one
  // field it changes.
  TstAlanlari nonceli;
  nonceli.sonrakiler = {nonce_alani};
  const std::string iyi_token = token_yap(sd_alanlari(tst(nonceli)));

  // Works on a copy, so a change made for one row cannot leak into the next.
  auto ile = [&](std::function<void(TstAlanlari&)> f) {
    TstAlanlari a = nonceli;
    f(a);
    return yanit_yap(tst(a));
  };
  // Takes the status as ready bytes, so it can be malformed at will. Whatever follows is appended
  // as it stands, and an empty second argument makes a reply without a token.
  auto durumlu = [](std::string durum_bilgisi, std::string geri = "") {
    return r::_tlv(0x30, durum_bilgisi + geri);
  };

  struct Durum {
    const char* ad;
    std::string yanit;
    std::string mesaj;
  };
  // Rows with two possible complaints fix the order of the checks. A status other than granted is
  // reported before the absent token. Status numbers are shown in full, signed and of any width:
  // fe is -2, and 01 followed by ten zero bytes is 2^80.
  std::vector<Durum> tablo = {
      {"empty", "", "truncated"},
      {"empty SEQUENCE", hexten("3000"), "empty reply"},
      {"one more byte", yanit_yap(tst(nonceli)) + "x", "trailing data"},
      {"status 2 alone", durumlu(hexten("3003020102")), "refused, status 2"},
      {"status 2 with text", durumlu(hexten("3007020102 3002 0c00")), "refused, status 2"},
      {"negative status", durumlu(hexten("30030201fe")), "refused, status -2"},
      {"huge status", durumlu(r::_tlv(0x30, r::_tlv(0x02, hexten("0100000000000000000000")))),
       "refused, status 1208925819614629174706176"},
      {"status 0, no token", durumlu(hexten("3003020100")), "no token"},
      {"three elements", durumlu(hexten("3003020100"), iyi_token + r::_tamsayi(0)), "no token"},
      {"status not an INTEGER", durumlu(hexten("30030a0100"), iyi_token), "bad integer"},
      {"status SET", durumlu(hexten("3103020100"), iyi_token), "expected tag 0x30, got 0x31"},
      {"empty status", durumlu(hexten("3000"), iyi_token), "malformed timestamp: SiraHatasi"},
      {"TSTInfo of four fields",
       yanit_yap(r::_tlv(0x30, r::_tamsayi(1) + oid_yap("1.2") + imza_ozeti_yap(ozet) +
                                   r::_tamsayi(5))),
       "bad TSTInfo"},
      {"version 2", ile([](auto& a) { a.surum = r::_tamsayi(2); }), "bad TSTInfo"},
      {"version not an INTEGER", ile([](auto& a) { a.surum = r::_tlv(0x04, "\x01"); }),
       "bad integer"},
      {"TSTInfo not a SEQUENCE", yanit_yap(r::_tlv(0x31, "")), "expected tag 0x30, got 0x31"},
      {"SHA-1 imprint",
       ile([&](auto& a) {
         // The digest bytes are the requested ones, so the algorithm identifier alone has to cause
         // the mismatch.
         a.imza_ozeti = r::_tlv(0x30, r::_tlv(0x30, oid_yap("1.3.14.3.2.26") + hexten("0500")) +
                                          r::_tlv(0x04, ozet));
       }),
       "digest does not match the request"},
      {"SHA-384 imprint",
       ile([&](auto& a) {
         a.imza_ozeti = r::_tlv(0x30, r::_tlv(0x30, oid_yap("2.16.840.1.101.3.4.2.2")) +
                                          r::_tlv(0x04, ozet));
       }),
       "digest does not match the request"},
      {"SHA-1 imprint, no hashed message",
       ile([&](auto& a) {
         // With the second element absent, reading it would give an index error, as in the row
         // "imprint of one element". The digest message shows that the algorithm is compared
         // before the hashed message is touched.
         a.imza_ozeti = r::_tlv(0x30, r::_tlv(0x30, oid_yap("1.3.14.3.2.26")));
       }),
       "digest does not match the request"},
      {"33-byte hashed message",
       ile([&](auto& a) { a.imza_ozeti = imza_ozeti_yap(ozet + "x"); }),
       "digest does not match the request"},
      {"other digest", ile([&](auto& a) { a.imza_ozeti = imza_ozeti_yap(sha256("other")); }),
       "digest does not match the request"},
      {"hashed message not an OCTET STRING",
       ile([&](auto& a) {
         // Here the algorithm is right, so the check goes on to the hashed message and stops at
         // its constructed tag.
         a.imza_ozeti = r::_tlv(0x30, r::_SHA256_ALGORITMA + r::_tlv(0x24, r::_tlv(0x04, ozet)));
       }),
       "expected tag 0x4, got 0x24"},
      {"imprint of one element",
       ile([&](auto& a) { a.imza_ozeti = r::_tlv(0x30, r::_SHA256_ALGORITMA); }),
       "malformed timestamp: SiraHatasi"},
      {"no nonce", ile([](auto& a) { a.sonrakiler.clear(); }), "nonce does not match the request"},
      {"other nonce", ile([](auto& a) { a.sonrakiler = {r::_tamsayi(78)}; }),
       "nonce does not match the request"},
      {"nonce of 72 bits",
       ile([](auto& a) { a.sonrakiler = {r::_tlv(0x02, hexten("010000000000000000"))}; }),
       "nonce does not match the request"},
      {"other nonce and bad policy",
       ile([](auto& a) {
         // Two faults at once: the nonce is the one reported, so the policy must be decoded only
         // after the nonce comparison.
         a.sonrakiler = {r::_tamsayi(78)};
         a.politika = r::_tamsayi(1);
       }),
       "nonce does not match the request"},
      {"policy not an OID", ile([](auto& a) { a.politika = r::_tamsayi(1); }), "bad OID"},
      {"serial not an INTEGER", ile([](auto& a) { a.seri = r::_tlv(0x04, "\x05"); }),
       "bad integer"},
      {"UTCTime", ile([](auto& a) { a.zaman = r::_tlv(0x17, "260930123456Z"); }),
       "genTime missing"},
      {"genTime not ASCII", ile([](auto& a) { a.zaman = r::_tlv(0x18, "2026\xff""0930123456Z"); }),
       "malformed timestamp: CozmeHatasi"},
      {"genTime fraction with a sign",
       ile([](auto& a) { a.zaman = r::_tlv(0x18, "20260930123456.+5Z"); }),
       "malformed timestamp: GecersizDeger"},
      {"not SignedData",
       TsaPki::yanit_yap(r::_tlv(0x30, oid_yap("1.2.840.113549.1.7.1") + r::_tlv(0xA0, ""))),
       "not SignedData"},
  };
  for (const auto& d : tablo)
    EXPECT_EQ(hata([&] { r::yanit_coz(d.yanit, ozet, Tamsayi(77)); }), d.mesaj) << d.ad;

  // The wrapper keeps the stray error as the cause.
  try {
    // An empty status makes the reader reach for an element that is not there. The caller sees a
    // stamp error, and the original index error stays available through neden().
    r::yanit_coz(durumlu(hexten("3000"), iyi_token), ozet, std::nullopt);
    FAIL();
  } catch (const r::DamgaHatasi& e) {
    EXPECT_EQ(tur_adi(e.neden()), "SiraHatasi");
  }
}

TEST(YanitCoz, AcceptsAndKeepsTheFields) {
  const std::string ozet = sha256("fields");
  TstAlanlari a;
  a.politika = oid_yap("1.3.6.1.4.1.99999.7");
  // The leading zero byte keeps the number positive, since ee has its top bit set. The 40 digits
  // after it are 20 bytes, far wider than any built-in integer.
  a.seri = r::_tlv(0x02, hexten("00" + std::string(40, 'e')));  // 160 bits
  a.zaman = r::_tlv(0x18, "20260930123456.1234567Z");
  // accuracy, ordering, nonce: only the first INTEGER after genTime is the nonce.
  a.sonrakiler = {r::_tlv(0x30, r::_tamsayi(1)), hexten("0101ff"), r::_tamsayi(1ull << 62),
                  r::_tamsayi(9)};
  const std::string tst = tstinfo_yap(ozet, a);
  const std::string token = token_yap(sd_alanlari(tst));
  // Statuses 0 and 1 both count as granted and must produce identical fields.
  for (int durum : {0, 1}) {
    r::Damga d = r::yanit_coz(TsaPki::yanit_yap(token, durum), ozet, Tamsayi(1ull << 62));
    // Token and TSTInfo are kept byte for byte as received, not encoded anew. A signature covers
    // exact bytes, so a rebuilt copy could fail to verify.
    EXPECT_EQ(d.token, token);
    EXPECT_EQ(d.tstinfo, tst);
    EXPECT_EQ(d.politika, "1.3.6.1.4.1.99999.7");
    EXPECT_EQ(d.ozet_algoritmasi, r::SHA256_OID);
    EXPECT_EQ(d.ozet, ozet);
    // The magnitude comes back without the sign byte: 20 bytes, not 21.
    EXPECT_EQ(hex(d.seri.buyukluk()), std::string(40, 'e'));
    EXPECT_FALSE(d.seri.negatif());
    // The seventh fraction digit is dropped: .1234567 becomes 123456 microseconds.
    EXPECT_EQ(d.zaman, sys_days(year(2026) / 9 / 30) + 12h + 34min + 56s + 123456us);
    EXPECT_EQ(d.nonce, Tamsayi(1ull << 62));
  }

  // Without a nonce to compare: a reply with one keeps it, a reply without one has none.
  EXPECT_EQ(r::yanit_coz(TsaPki::yanit_yap(token), ozet, std::nullopt).nonce,
            Tamsayi(1ull << 62));
  a.sonrakiler.clear();
  const std::string noncesiz = yanit_yap(tstinfo_yap(ozet, a));
  EXPECT_EQ(r::yanit_coz(noncesiz, ozet, std::nullopt).nonce, std::nullopt);
  // Asking for nonce 0 is not the same as asking for none: a reply without a nonce fails against
  // 0, so absence is never read as zero.
  EXPECT_EQ(hata([&] { r::yanit_coz(noncesiz, ozet, Tamsayi(0)); }),
            "nonce does not match the request");
}

// ---- The error wrapper ---------------------------------------------------------------------

TEST(Guvenli, ConvertsTheFourKindsOnly) {
  // Wraps an error object in a callable that throws a copy of it with its type intact. The int
  // parameter and result are there only to give _guvenli a function of the shape it calls.
  auto at = [](auto hata_nesnesi) { return [=](int) -> int { throw hata_nesnesi; }; };
  EXPECT_EQ(r::_guvenli([](int x) { return x + 1; }, 41), 42);
  // A stamp error passes through with its message unchanged and gets no second "malformed
  // timestamp" prefix.
  EXPECT_EQ(hata([&] { r::_guvenli(at(r::DamgaHatasi("kept")), 0); }), "kept");
  // The new message names only the type of the original error; its text, here "x", is left out.
  EXPECT_EQ(hata([&] { r::_guvenli(at(GecersizDeger("x")), 0); }),
            "malformed timestamp: GecersizDeger");
  EXPECT_EQ(hata([&] { r::_guvenli(at(CozmeHatasi("x")), 0); }),
            "malformed timestamp: CozmeHatasi");
  EXPECT_EQ(hata([&] { r::_guvenli(at(JsonHatasi("x")), 0); }),
            "malformed timestamp: JsonHatasi");
  EXPECT_EQ(hata([&] { r::_guvenli(at(SiraHatasi("x")), 0); }),
            "malformed timestamp: SiraHatasi");
  EXPECT_EQ(hata([&] { r::_guvenli(at(TurHatasi("x")), 0); }),
            "malformed timestamp: TurHatasi");
  // The standard library's own range error is converted too, and appears under its bare name
  // without std.
  EXPECT_EQ(hata([&] { r::_guvenli(at(std::out_of_range("x")), 0); }),
            "malformed timestamp: out_of_range");
  // Other kinds pass untouched: the lookup error (the index error's parent), an
  // operating-system error, a standard error.
  EXPECT_EQ(hata([&] { r::_guvenli(at(AnahtarHatasi("key")), 0); }), "[AnahtarHatasi] key");
  EXPECT_EQ(hata([&] { r::_guvenli(at(DosyaYok(2, "gone")), 0); }), "[DosyaYok] gone");
  EXPECT_EQ(hata([&] { r::_guvenli(at(std::runtime_error("rt")), 0); }), "[runtime_error] rt");
  // A stamp error derives from the invalid-value error.
  EXPECT_THROW(r::_guvenli(at(r::DamgaHatasi("x")), 0), GecersizDeger);
  EXPECT_EQ(r::DamgaHatasi("x").tam_ad(), "kestrova.cekirdek.rfc3161.DamgaHatasi");
}

// ---- Reply check: replies of openssl ts ----------------------------------------------------

class YanitOpenssl : public ::testing::Test {
 protected:
  // One authority serves the whole suite, so its setup runs once and not per test. It is released
  // when the suite ends instead of at program exit.
  static void SetUpTestSuite() { _pki = std::make_unique<TsaPki>(); }
  static void TearDownTestSuite() { _pki.reset(); }
  static std::unique_ptr<TsaPki> _pki;
};
// A static data member that is not inline needs this definition outside the class, or the program
// does not link.
std::unique_ptr<TsaPki> YanitOpenssl::_pki;

TEST_F(YanitOpenssl, AnswersOnlyItsOwnRequest) {
  const std::string ozet = sha256("manifest");
  const std::uint64_t nonce = 0x5eedf00dcafe1234ull;
  const std::string yanit = _pki->yanit(r::istek(ozet, nonce));
  r::Damga d = r::yanit_coz(yanit, ozet, Tamsayi(nonce));
  EXPECT_EQ(d.nonce, Tamsayi(nonce));
  EXPECT_EQ(d.politika, TsaPki::POLITIKA);
  // Without a nonce to compare, the same reply is accepted and gives the same time.
  EXPECT_EQ(r::yanit_coz(yanit, ozet, std::nullopt).zaman, d.zaman);
  // Both times are cut to whole seconds before subtracting. The five minutes leave room for a slow
  // machine while still catching an hour's shift from a time zone mistake.
  EXPECT_LT(abs(floor<seconds>(system_clock::now()) - floor<seconds>(d.zaman)), minutes(5));

  EXPECT_EQ(hata([&] { r::yanit_coz(yanit, sha256("other"), Tamsayi(nonce)); }),
            "digest does not match the request");
  EXPECT_EQ(hata([&] { r::yanit_coz(yanit, ozet, Tamsayi(nonce + 1)); }),
            "nonce does not match the request");
  // The outer length still counts the byte that was cut off, so the first header already reaches
  // past the end.
  EXPECT_EQ(hata([&] { r::yanit_coz(yanit.substr(0, yanit.size() - 1), ozet, std::nullopt); }),
            "length past end");

  // Status 1 (granted with modifications) counts like 0.
  std::string degisik = cocuklari_degistir(yanit, {0}, [](std::vector<std::string>& c) {
    // The path {0} leads into the status element, whose first child is the status number. The
    // token is not touched, so its contents must come out the same as before.
    c[0] = r::_tamsayi(1);
  });
  EXPECT_EQ(r::yanit_coz(degisik, ozet, Tamsayi(nonce)).tstinfo, d.tstinfo);
}

TEST_F(YanitOpenssl, RefusalCarriesTheStatus) {
  // The authority accepts SHA-256, SHA-384 and SHA-512 imprints only: a SHA-1 query is refused.
  GeciciKlasor k;
  // Forty hex digits are 20 bytes, the width of a SHA-1 digest, so the query itself is well formed
  // and only its algorithm is unwelcome.
  _pki->openssl({"ts", "-query", "-sha1", "-digest", std::string(40, 'a'), "-cert", "-out",
                 (k / "q.tsq").string()});
  std::string yanit = _pki->yanit(dosya_oku(k / "q.tsq"));
  // The digest passed here has nothing to do with the query. The status is judged first, so no
  // digest mismatch is reported.
  EXPECT_EQ(hata([&] { r::yanit_coz(yanit, sha256("x"), std::nullopt); }), "refused, status 2");
}

// Truncations and random changes of a real reply end in a Damga or a DamgaHatasi, and so does
// the signature check of whatever is accepted.
TEST_F(YanitOpenssl, AnyBytesEndInADamgaOrItsError) {
  const std::string ozet = sha256("fuzz");
  const std::string yanit = _pki->yanit(r::istek(ozet, 99));
  int kabul = 0, imzali = 0;
  // Counts in two stages: kabul rises once the reply check accepts, imzali only if the signature
  // check passes as well. A DamgaHatasi from either is a proper outcome; any other exception fails
  // the test and prints the input in hex so it can be replayed.
  auto dene = [&](const std::string& girdi) {
    try {
      r::Damga d = r::yanit_coz(girdi, ozet, std::nullopt);
      ++kabul;
      r::imza_dogrula(d);
      ++imzali;
    } catch (const r::DamgaHatasi&) {
    } catch (const std::exception& e) {
      ADD_FAILURE() << tur_adi(e) << ": " << e.what() << " for " << hex(girdi);
    }
  };
  for (std::size_t n = 0; n < yanit.size(); ++n) dene(yanit.substr(0, n));
  dene(yanit);
  // Every shorter prefix and then the whole reply have been tried, so exactly one success means
  // that no truncation gets through.
  EXPECT_EQ(imzali, 1);

  // The seed is fixed, but the reply is made afresh on each run, so the tried inputs still differ
  // between runs; the hex in a failure message is what allows replaying one.
  std::mt19937 rastgele(20260930);
  std::uniform_int_distribution<std::size_t> yer(0, yanit.size() - 1);
  std::uniform_int_distribution<int> bayt(0, 255);
  for (int i = 0; i < 4000; ++i) {
    std::string g = yanit;
    // Every fourth round changes between one and seven bytes, the others a single one. For example
    // i = 12 gives 1 + 12 % 7 = 6.
    int kac = i % 4 == 0 ? 1 + i % 7 : 1;
    // The new byte can equal the old one, so a round may leave the reply as it was. That is why
    // imzali may grow past 1 in this loop.
    for (int j = 0; j < kac; ++j) g[yer(rastgele)] = static_cast<char>(bayt(rastgele));
    // Inserting and erasing shift what follows, so the lengths no longer agree with the content.
    // Positions drawn for the original size stay valid, as at this point the string is never
    // shorter than that.
    if (i % 5 == 0) g.insert(yer(rastgele), 1, static_cast<char>(bayt(rastgele)));
    if (i % 11 == 0) g.erase(yer(rastgele), 1);
    dene(g);
  }
  for (int i = 0; i < 300; ++i) {
    std::string g(yer(rastgele) % 200, '\0');
    for (auto& c : g) c = static_cast<char>(bayt(rastgele));
    // Random bytes would mostly fail on the first tag. Starting with the SEQUENCE tag takes them
    // on to the length and what lies behind it.
    if (!g.empty()) g[0] = '\x30';
    dene(g);
  }
  EXPECT_GT(kabul, imzali);  // some changes pass the reply check and fail the signature
}


// ---- Hostile widths ------------------------------------------------------------------------

// CPU time of this thread: what the check itself spent, whatever else the machine runs.
double _islemci_saniye() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  // Joins whole seconds and nanoseconds into one number; only differences between two calls mean
  // anything.
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST(DerOkuyucu, IntegersWiderThanAnyRealOneAreShownCutShort) {
  const std::string b64 = "\x01" + std::string(63, '\0');  // 2^504: still shown whole
  // 504 * log10(2) is about 151.7, so the number has 152 digits. At 64 bytes it is the widest size
  // still written in decimal.
  EXPECT_EQ(Tamsayi::buyukluktan(false, b64).ondalik().size(), 152u);
  std::string b65 = "\xab\xcd" + std::string(63, '\x11');
  // One byte more switches to hex: the first eight bytes, then the total size. The sign, as the
  // next line shows, goes in front of the 0x.
  EXPECT_EQ(Tamsayi::buyukluktan(false, b65).ondalik(), "0xabcd111111111111... (65 bytes)");
  EXPECT_EQ(Tamsayi::buyukluktan(true, b65).ondalik(), "-0xabcd111111111111... (65 bytes)");

  // A refusal whose status is a one-megabyte INTEGER: refused at once, with a short reason.
  std::string durum = "\x01" + std::string(1000000, '\x23');
  std::string yanit = r::_tlv(0x30, r::_tlv(0x30, r::_tlv(0x02, durum)));
  double bas = _islemci_saniye();
  std::string mesaj = hata([&] { r::yanit_coz(yanit, std::string(32, 'a'), std::nullopt); });
  double harcanan = _islemci_saniye() - bas;
  EXPECT_EQ(mesaj, "refused, status 0x0123232323232323... (1000001 bytes)");
  // Plain decimal conversion takes time that grows with the square of the width, so a full
  // rendering of this number would be costly. The short form keeps the work small.
  EXPECT_LT(harcanan, 2.0);
}

TEST(DerOkuyucu, ObjectIdentifierArcsWiderThanAnyRealOneAreRefused) {
  // 73 groups of 7 bits hold 64 bytes: the widest arc still read.
  std::string genis = "\x2a\x81" + std::string(72, '\x80') + std::string(1, '\0');
  // The byte 81 contributes a 1 and 73 groups of seven bits follow it, so the arc is 2^511, the
  // top bit of 64 bytes.
  EXPECT_EQ(r::_oid_icerikten(genis).substr(0, 4), "1.2.");
  // Eight more groups make it 2^567, which needs 71 bytes and is refused.
  std::string daha = "\x2a\x81" + std::string(80, '\x80') + std::string(1, '\0');
  EXPECT_EQ(hata([&] { r::_oid_icerikten(daha); }), "OID arc too wide");

  // Every byte but the last announces another, so a million bytes form a single arc. The reader
  // has to give up at the width limit instead of building the number first and measuring it
  // afterwards.
  std::string mega = "\x2a" + std::string(1000000, '\xff') + "\x7f";
  double bas = _islemci_saniye();
  EXPECT_EQ(hata([&] { r::_oid(r::tek(r::_tlv(0x06, mega))); }), "OID arc too wide");
  // A first subidentifier as wide, too.
  EXPECT_EQ(hata([&] { r::_oid_icerikten(std::string(1000000, '\xff') + "\x7f"); }),
            "OID arc too wide");
  EXPECT_LT(_islemci_saniye() - bas, 2.0);
}

TEST(DerOkuyucu, TextFromTheReplyInAnErrorIsCutShort) {
  EXPECT_EQ(r::_disaridan("1.2.3"), "1.2.3");
  std::string uzun(r::DISARIDAN_SINIR, 'x');
  // Text of exactly the limit is returned whole, with no dots and no size.
  EXPECT_EQ(r::_disaridan(uzun), uzun);
  std::string oid = "1.2";
  while (oid.size() < 2000000) oid += ".3";
  std::string kisa = r::_disaridan(oid);
  // The size in brackets is that of the full text in bytes, not of the part that was kept.
  EXPECT_EQ(kisa, oid.substr(0, r::DISARIDAN_SINIR) + "... (" + std::to_string(oid.size()) +
                      " bytes)");
  // Never inside a UTF-8 sequence.
  std::string cok_baytli = std::string(r::DISARIDAN_SINIR - 1, 'a') + "\xc3\xa7" + "bbb";
  // A cut at the limit would fall between c3 and a7. It moves back one byte instead, so the dots
  // start at the last position inside the limit.
  EXPECT_EQ(r::_disaridan(cok_baytli).substr(0, r::DISARIDAN_SINIR),
            std::string(r::DISARIDAN_SINIR - 1, 'a') + ".");
}

}  // namespace
}  // namespace kestrova::test
