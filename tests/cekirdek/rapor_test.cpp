/*
 * Checks how olustur turns a capture record in JSON, a manifest, the manifest's digest and a list
 * of time stamp results into one RaporModeli. The helpers build a full record, a minimal one, a
 * three-entry manifest and a valid stamp; a test usually changes a key or two, calls olustur and
 * compares the fields. Optional data that is missing or null must come out empty, while a required
 * key that is missing, a time that cannot be read or a value of the wrong type must throw, which
 * hata_turu turns into a name to compare. The local offset in "baslangic_yerel" runs through all
 * of it, because manifest, certificate and stamp times are shown in that offset too.
 */
#include "kestrova/cekirdek/rapor.hpp"

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/cekirdek/manifest.hpp"
#include "kestrova/cekirdek/zaman.hpp"
#include "kestrova/hata.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace kestrova::cekirdek::rapor {
namespace {

using json::Deger;

// Stands in the digest argument of olustur. It uses a different letter from the file digests
// below, so a mix-up between the manifest's digest and an entry's digest would show in a
// comparison.
const std::string OZET(64, 'c');
const std::string A64(64, 'a');
const std::string B64(64, 'b');

// A capture record as the capture engine writes it: every key the report reads.
Deger tam_kayit() {
  // The J delimiter is needed: the user agent value ends in a closing parenthesis followed by a
  // quote, which would end a plain raw string there. The repeated note and the fraction in
  // "gecerli_bitis" are inputs that the full-record test relies on, so keep them when editing.
  return json::oku(R"J({
 "bicim": 1,
 "urun": "Tessavane",
 "surum": "1.0.1",
 "adres_istenen": "https://ornek.test/a?b=1",
 "adres_son": "https://ornek.test/son",
 "baslik": "Başlık <b>&",
 "tarayici": "Chrome/120.0.6099.224",
 "cdp": "1.3",
 "kullanici_araci": "Mozilla/5.0 (X11; Linux x86_64)",
 "gorunur_pencere": true,
 "gorunum": [1366, 900, 1.25],
 "sayfa_px": [1366, 10000],
 "eksik_gorsel": 2,
 "yukleme_bitisi": "ust_sinir",
 "yukleme_s": 45.1,
 "ust_sinir_s": 45.0,
 "on_yukleme_adim": 12,
 "on_yukleme_s": 6.3,
 "kaydirma": null,
 "goruntu_dilim": 1,
 "goruntu": {"yontem": "tam", "adet": 1},
 "baslangic_utc": "2024-05-01T10:00:00+00:00",
 "baslangic_yerel": "2024-05-01T13:00:00+03:00",
 "notlar": ["on_yukleme_sinir", "sistem_proxy", "on_yukleme_sinir"],
 "video": {"dosya": "video.mp4", "sure_s": 12.5, "kare": 300, "siyah_ornek": 0, "ornek": 10,
           "kesintiler": [[1.0, 2.5]], "hata": ""},
 "yanit_sayisi": 7,
 "sunucu": {"ip": "127.0.0.1", "port": 8443, "durum": 200,
            "tls": {"protokol": "TLS 1.3", "sifre": "AES_128_GCM", "konu": "ornek.test",
                    "yayinci": "Test CA", "gecerli_baslangic": 1704067200,
                    "gecerli_bitis": 1719792000.75, "san": ["ornek.test", "*.ornek.test"],
                    "sertifika_seffaflik": "compliant"}}
})J");
}

// The smallest record a build accepts: only the two start times.
Deger kisa_kayit() {
  // Both texts name the same instant, and the +03:00 of the second one is the source of the +03:00
  // in the expected local times of tests that leave this record's start alone.
  return json::oku(R"({"baslangic_utc": "2024-05-01T10:00:00+00:00",
                       "baslangic_yerel": "2024-05-01T13:00:00+03:00"})");
}

manifest::Manifest bir_manifest(const std::string& olusturma = "2024-05-01T10:00:00+00:00") {
  return manifest::olustur({{"yakalama.json", 1234, A64}, {"ekran.png", 1234567, B64},
                            {"sayfa.warc.gz", 0, A64}},
                           olusturma, "Tessavane", "1.0.1");
}

DamgaSonucu gecerli_damga(const std::string& tsa, const std::string& zaman) {
  DamgaSonucu d;
  d.tsa = tsa;
  d.gecerli = true;
  // The parameter has the same name as the namespace, but a name in front of :: is looked up among
  // namespaces and types only, so this still reaches the function.
  d.zaman = zaman::iso_coz(zaman);
  d.imzaci = "CN=TSA Signer,O=Test";
  d.zincir = "guvenilir";
  d.kok = "CN=Test Root";
  return d;
}

// Runs f and gives the type name of the Hata it throws, or an empty text when it returns normally,
// so a build that wrongly succeeds fails the comparison with the expected name. An exception
// outside the Hata family is not caught here and fails the test through GoogleTest.
template <class F>
std::string hata_turu(F&& f) {
  try {
    f();
  } catch (const Hata& e) {
    return e.tur_adi();
  }
  return "";
}

TEST(RaporModeli, FullCaptureRecordFillsEveryField) {
  std::vector<DamgaSonucu> damgalar = {gecerli_damga("digicert", "2024-05-01T10:00:03.4Z")};
  // The stamp carries a fraction of a second while the record and manifest times are whole
  // seconds, which makes the difference checked further down easy to follow.
  RaporModeli m = olustur(tam_kayit(), bir_manifest(), OZET, damgalar);

  EXPECT_EQ(m.urun, "Tessavane");
  EXPECT_EQ(m.surum, "1.0.1");
  EXPECT_EQ(m.adres_istenen, "https://ornek.test/a?b=1");
  EXPECT_EQ(m.adres_son, "https://ornek.test/son");
  EXPECT_EQ(m.baslik, "Başlık <b>&");
  // The record writes the offset as +00:00, the model as Z. The zone part of the UTC text is
  // rewritten, not copied.
  EXPECT_EQ(m.baslangic, (Zaman{"2024-05-01T10:00:00Z", "2024-05-01T13:00:00+03:00"}));
  EXPECT_EQ(m.manifest_zamani, (Zaman{"2024-05-01T10:00:00Z", "2024-05-01T13:00:00+03:00"}));
  EXPECT_EQ(m.yukleme_bitisi, "ust_sinir");
  EXPECT_EQ(m.yukleme_s, 45.1);
  EXPECT_EQ(m.ust_sinir_s, 45.0);
  EXPECT_EQ(m.on_yukleme_s, 6.3);
  EXPECT_EQ(m.eksik_gorsel, 2);
  // The repeated note must survive: the list is neither sorted nor freed of duplicates.
  EXPECT_EQ(m.notlar,
            (std::vector<std::string>{"on_yukleme_sinir", "sistem_proxy", "on_yukleme_sinir"}));
  EXPECT_EQ(m.tarayici, "Chrome/120.0.6099.224");
  EXPECT_EQ(m.kullanici_araci, "Mozilla/5.0 (X11; Linux x86_64)");
  EXPECT_TRUE(m.gorunur_pencere);
  // The view size is compared as floating point because its third value, 1.25, has a fraction; the
  // page size is a list of whole pixels.
  EXPECT_EQ(m.gorunum, (std::vector<double>{1366, 900, 1.25}));
  EXPECT_EQ(m.sayfa_px, (std::vector<std::int64_t>{1366, 10000}));
  EXPECT_EQ(m.ip, "127.0.0.1");
  EXPECT_EQ(m.port, 8443);
  EXPECT_EQ(m.http_durumu, 200);
  // An ASSERT stops the test here, since the lines below dereference the optional and must not run
  // when it is empty.
  ASSERT_TRUE(m.sertifika);
  EXPECT_EQ(m.sertifika->protokol, "TLS 1.3");
  EXPECT_EQ(m.sertifika->konu, "ornek.test");
  EXPECT_EQ(m.sertifika->yayinci, "Test CA");
  EXPECT_EQ(m.sertifika->baslangic,
            (Zaman{"2024-01-01T00:00:00Z", "2024-01-01T03:00:00+03:00"}));
  // 1719792000.75 seconds after the epoch is 2024-07-01 00:00:00.75 UTC. The fraction is dropped
  // and the local form adds the record's three hours.
  EXPECT_EQ(m.sertifika->bitis, (Zaman{"2024-07-01T00:00:00Z", "2024-07-01T03:00:00+03:00"}));
  EXPECT_EQ(m.sertifika->san, (std::vector<std::string>{"ornek.test", "*.ornek.test"}));
  // The manifest keeps its entries sorted by path; the model follows that order exactly.
  ASSERT_EQ(m.dosyalar.size(), 3u);
  EXPECT_EQ(m.dosyalar[0], (DosyaGirdisi{"ekran.png", 1234567, B64}));
  EXPECT_EQ(m.dosyalar[1], (DosyaGirdisi{"sayfa.warc.gz", 0, A64}));
  EXPECT_EQ(m.dosyalar[2], (DosyaGirdisi{"yakalama.json", 1234, A64}));
  EXPECT_EQ(m.manifest_ozeti, OZET);
  ASSERT_EQ(m.damgalar.size(), 1u);
  // The capture start and the manifest time are both 10:00:00, so a stamp at 10:00:03.4 lies 3.4
  // seconds after either of them.
  EXPECT_EQ(m.damgalar[0].fark_s, 3.4);
  ASSERT_TRUE(m.video);
  EXPECT_EQ(*m.video, tam_kayit()["video"]);
  ASSERT_TRUE(m.goruntu);
  EXPECT_EQ(*m.goruntu, tam_kayit()["goruntu"]);
}

TEST(RaporModeli, MissingValuesGiveEmptyTextsAbsentNumbersAndEmptyLists) {
  // The stamp list is left out as well, so its default has to be an empty list.
  RaporModeli m = olustur(kisa_kayit(), bir_manifest(), OZET);
  EXPECT_EQ(m.urun, "");
  EXPECT_EQ(m.adres_son, "");
  EXPECT_EQ(m.baslik, "");
  EXPECT_EQ(m.yukleme_bitisi, "");
  EXPECT_FALSE(m.yukleme_s);
  EXPECT_FALSE(m.ust_sinir_s);
  EXPECT_FALSE(m.on_yukleme_s);
  EXPECT_FALSE(m.eksik_gorsel);
  EXPECT_TRUE(m.notlar.empty());
  EXPECT_EQ(m.tarayici, "");
  EXPECT_FALSE(m.gorunur_pencere);
  EXPECT_TRUE(m.gorunum.empty());
  EXPECT_TRUE(m.sayfa_px.empty());
  EXPECT_EQ(m.ip, "");
  EXPECT_FALSE(m.port);
  EXPECT_FALSE(m.http_durumu);
  EXPECT_FALSE(m.sertifika);
  EXPECT_TRUE(m.damgalar.empty());
  EXPECT_FALSE(m.video);
  EXPECT_FALSE(m.goruntu);
  EXPECT_TRUE(m.diyaloglar.empty());  // a record from before dialogs were listed
  EXPECT_EQ(m.diyalog_sayisi, 0);

  // Nulls read like missing keys; zero stays a number.
  Deger k = kisa_kayit();
  for (const char* a : {"adres_son", "baslik", "tarayici", "kullanici_araci", "notlar",
                        "gorunum", "sayfa_px", "gorunur_pencere", "eksik_gorsel", "yukleme_s"}) {
    k[a] = nullptr;
  }
  k["on_yukleme_s"] = 0;
  RaporModeli n = olustur(k, bir_manifest(), OZET);
  EXPECT_EQ(n.adres_son, "");
  EXPECT_TRUE(n.notlar.empty());
  EXPECT_TRUE(n.gorunum.empty());
  EXPECT_FALSE(n.gorunur_pencere);
  EXPECT_FALSE(n.eksik_gorsel);
  EXPECT_FALSE(n.yukleme_s);
  // An empty optional is not equal to 0.0, so this fails if a stored zero is treated as absent.
  EXPECT_EQ(n.on_yukleme_s, 0.0);
}

// The dialogs of the record: the listed ones in order, and the count of all, which is never
// below the list's length.
TEST(RaporModeli, DialogsTheRecordListsAndTheirCount) {
  Deger k = kisa_kayit();
  // The count is larger than the two entries listed, so it has to come from "adet" and not from
  // the length of the list.
  k["diyaloglar"] = json::oku(R"({"adet": 25, "liste": [
      {"tur": "alert", "mesaj": "Merhaba", "kesik": false, "adim": "yukleniyor"},
      {"tur": "confirm", "mesaj": "Emin misiniz", "kesik": true, "adim": "on_yukleme"}]})");
  RaporModeli m = olustur(k, bir_manifest(), OZET);
  EXPECT_EQ(m.diyaloglar, (std::vector<Diyalog>{{"alert", "Merhaba", false, "yukleniyor"},
                                                {"confirm", "Emin misiniz", true, "on_yukleme"}}));
  EXPECT_EQ(m.diyalog_sayisi, 25);
  // Without "adet" the single listed entry gives the count of 1. The entry has only its type, and
  // the other fields fall back to empty texts and false.
  k["diyaloglar"] = json::oku(R"({"liste": [{"tur": "prompt"}]})");
  m = olustur(k, bir_manifest(), OZET);
  EXPECT_EQ(m.diyaloglar, (std::vector<Diyalog>{{"prompt", "", false, ""}}));
  EXPECT_EQ(m.diyalog_sayisi, 1);
  k["diyaloglar"] = nullptr;
  EXPECT_EQ(olustur(k, bir_manifest(), OZET).diyalog_sayisi, 0);
}

// Downloads the page started (all refused) and the pop-ups or new windows closed: their counts,
// none in a record written before they were counted.
TEST(RaporModeli, RefusedDownloadsAndClosedWindowsAreCounted) {
  Deger k = kisa_kayit();
  RaporModeli m = olustur(k, bir_manifest(), OZET);
  EXPECT_EQ(m.indirme_sayisi, 0);
  EXPECT_EQ(m.acilir_sayisi, 0);
  k["indirmeler"] = json::oku(R"({"adet": 2})");
  k["acilir_pencereler"] = json::oku(R"({"adet": 4})");
  m = olustur(k, bir_manifest(), OZET);
  EXPECT_EQ(m.indirme_sayisi, 2);
  EXPECT_EQ(m.acilir_sayisi, 4);
  k["indirmeler"] = nullptr;
  // An object without "adet" counts as 0, the same as a null in its place.
  k["acilir_pencereler"] = Deger::object();
  m = olustur(k, bir_manifest(), OZET);
  EXPECT_EQ(m.indirme_sayisi, 0);
  EXPECT_EQ(m.acilir_sayisi, 0);
}

// The full record has three view values and two page values; here the lengths are swapped to two
// and three. Nothing may be padded or cut to an expected length.
TEST(RaporModeli, StoredListsKeepTheirLength) {
  Deger k = kisa_kayit();
  k["gorunum"] = Deger::array({1366, 900});
  k["sayfa_px"] = Deger::array({1, 2, 3});
  RaporModeli m = olustur(k, bir_manifest(), OZET);
  EXPECT_EQ(m.gorunum, (std::vector<double>{1366, 900}));
  EXPECT_EQ(m.sayfa_px, (std::vector<std::int64_t>{1, 2, 3}));
}

// Times: UTC to the second with Z, and the offset of "baslangic_yerel" for every local form.
TEST(RaporModeli, TimesUseTheFixedOffsetOfTheLocalStartAndAreTruncated) {
  // One row gives the three input times and the two results. The manifest time has no local form
  // of its own, so its expected local text shows whether the offset was taken from
  // yerel_baslangic.
  struct Durum {
    const char* utc;
    const char* yerel_baslangic;
    const char* manifest;
    Zaman baslangic;
    Zaman manifest_zamani;
  };
  const std::vector<Durum> durumlar = {
      {"2024-05-01T10:00:00+00:00", "2024-05-01T13:00:00+03:00", "2024-05-01T10:00:07+00:00",
       {"2024-05-01T10:00:00Z", "2024-05-01T13:00:00+03:00"},
       {"2024-05-01T10:00:07Z", "2024-05-01T13:00:07+03:00"}},
      // No offset in the local start: every local form is UTC.
      {"2024-05-01T10:00:00+00:00", "2024-05-01T10:00:00", "2024-05-01T10:00:07+00:00",
       {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00+00:00"},
       {"2024-05-01T10:00:07Z", "2024-05-01T10:00:07+00:00"}},
      // A fraction is cut off, never rounded; "Z" reads as "+00:00".
      {"2024-05-01T10:00:05.999Z", "2024-05-01T05:30:05.999-04:30", "2024-05-01T23:59:59.9Z",
       {"2024-05-01T10:00:05Z", "2024-05-01T05:30:05-04:30"},
       {"2024-05-01T23:59:59Z", "2024-05-01T19:29:59-04:30"}},
      // The local offset moves the date across midnight; the start's UTC text may carry
      // another offset of its own.
      {"2024-12-31T23:30:00+01:00", "2024-12-31T23:30:00+01:00", "2024-12-31T23:59:00+00:00",
       {"2024-12-31T22:30:00Z", "2024-12-31T23:30:00+01:00"},
       {"2024-12-31T23:59:00Z", "2025-01-01T00:59:00+01:00"}},
  };
  for (const Durum& d : durumlar) {
    Deger k = kisa_kayit();
    k["baslangic_utc"] = d.utc;
    k["baslangic_yerel"] = d.yerel_baslangic;
    // The manifest is rebuilt for the row because its creation time is part of the input. In the
    // -04:30 row, 23:59:59.9Z becomes 23:59:59Z, and 19:29:59-04:30 on the same day.
    RaporModeli m = olustur(k, bir_manifest(d.manifest), OZET);
    EXPECT_EQ(m.baslangic, d.baslangic) << d.utc << " " << d.yerel_baslangic;
    EXPECT_EQ(m.manifest_zamani, d.manifest_zamani) << d.manifest;
  }
}

TEST(RaporModeli, SameInputsGiveTheSameModelInEveryTimeZone) {
  const char* eski = std::getenv("TZ");
  // The text is copied before the loop because setenv may change or invalidate the memory that
  // getenv pointed to.
  const std::string eski_tz = eski ? eski : "";
  std::vector<RaporModeli> modeller;
  // POSIX zone texts count hours west of Greenwich, so "<+14>-14" is fourteen hours ahead of UTC.
  // The second entry carries its own summer time rules, and the last is looked up by name in the
  // system's zone data.
  for (const char* tz : {"UTC0", "EST5EDT,M3.2.0,M11.1.0", "<+14>-14", "Europe/Istanbul"}) {
    setenv("TZ", tz, 1);
    tzset();
    modeller.push_back(olustur(tam_kayit(), bir_manifest(), OZET,
                               {gecerli_damga("digicert", "2024-05-01T10:00:01Z")}));
  }
  // The pointer is only tested for null here, not read. It tells an unset TZ from an empty one,
  // which the copy alone cannot do. The environment belongs to the whole process, so it is put
  // back for the tests that follow.
  if (eski) {
    setenv("TZ", eski_tz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
  // Whole models are compared, so a local time taken from the process's zone in any field would
  // make one of them differ from the first.
  for (const RaporModeli& m : modeller) EXPECT_EQ(m, modeller[0]);
}

TEST(RaporModeli, CertificateValidityStaysInTheCaptureOffsetAcrossSummerTime) {
  Deger k = kisa_kayit();
  k["baslangic_utc"] = "2024-01-15T09:00:00+00:00";
  k["baslangic_yerel"] = "2024-01-15T10:00:00+01:00";  // winter time in central Europe
  // The start, 1704067200.9, loses its fraction and becomes midnight UTC on 1 January. The end,
  // 1719835200, is noon UTC on 1 July.
  k["sunucu"] = json::oku(R"({"ip": null, "port": null, "durum": null,
      "tls": {"protokol": "TLS 1.2", "gecerli_baslangic": 1704067200.9,
              "gecerli_bitis": 1719835200}})");
  RaporModeli m = olustur(k, bir_manifest(), OZET);
  ASSERT_TRUE(m.sertifika);
  EXPECT_EQ(m.sertifika->baslangic,
            (Zaman{"2024-01-01T00:00:00Z", "2024-01-01T01:00:00+01:00"}));
  // July, when the capture's zone would show +02:00: still +01:00.
  EXPECT_EQ(m.sertifika->bitis, (Zaman{"2024-07-01T12:00:00Z", "2024-07-01T13:00:00+01:00"}));
}

TEST(RaporModeli, EpochValidityEdges) {
  struct Durum {
    Deger saniye;
    std::optional<Zaman> beklenen;
  };
  // The row with -0.5 shows that fractions are cut towards the past: the result is second -1,
  // 23:59:59 on 31 December 1969, whereas cutting towards zero would give midnight. In the row for
  // the last second of year 9999 the UTC text stays within four digits, but three hours more carry
  // the local text into year 10000.
  const std::vector<Durum> durumlar = {
      {0, Zaman{"1970-01-01T00:00:00Z", "1970-01-01T03:00:00+03:00"}},
      {0.0, Zaman{"1970-01-01T00:00:00Z", "1970-01-01T03:00:00+03:00"}},
      {-0.5, Zaman{"1969-12-31T23:59:59Z", "1970-01-01T02:59:59+03:00"}},
      // The far validity end that certificates without a real expiry carry.
      {253402300799LL, Zaman{"9999-12-31T23:59:59Z", "10000-01-01T02:59:59+03:00"}},
      {nullptr, std::nullopt},
  };
  for (const Durum& d : durumlar) {
    Deger k = kisa_kayit();
    // Nested braces of a key and a value build JSON objects, so this is a "sunucu" holding a "tls"
    // with two keys. The protocol keeps the certificate present in the null row too.
    k["sunucu"] = {{"tls", {{"protokol", "TLS 1.3"}, {"gecerli_baslangic", d.saniye}}}};
    RaporModeli m = olustur(k, bir_manifest(), OZET);
    ASSERT_TRUE(m.sertifika);
    EXPECT_EQ(m.sertifika->baslangic, d.beklenen) << d.saniye.dump();
  }
  // Beyond the calendar the time type carries: the build fails.
  for (Deger saniye : {Deger(1e15), Deger(-1e15), Deger(253402300800LL)}) {
    Deger k = kisa_kayit();
    k["sunucu"] = {{"tls", {{"gecerli_bitis", saniye}}}};
    // 253402300800 is one second past the last accepted value in the table above, so the limit is
    // tested from both sides.
    EXPECT_EQ(hata_turu([&] { olustur(k, bir_manifest(), OZET); }), "GecersizDeger")
        << saniye.dump();
  }
}

TEST(RaporModeli, ServerMapAndCertificateWhenMissingNullOrEmpty) {
  // A "tls" that is null or an empty object gives no certificate at all, rather than one with
  // blank fields.
  for (const char* sunucu : {"null", "{}", "{\"ip\": null, \"port\": null, \"durum\": null, "
                                          "\"tls\": null}",
                             "{\"ip\": \"\", \"tls\": {}}"}) {
    Deger k = kisa_kayit();
    k["sunucu"] = json::oku(sunucu);
    RaporModeli m = olustur(k, bir_manifest(), OZET);
    EXPECT_EQ(m.ip, "") << sunucu;
    EXPECT_FALSE(m.port) << sunucu;
    EXPECT_FALSE(m.http_durumu) << sunucu;
    EXPECT_FALSE(m.sertifika) << sunucu;
  }
  Deger k = kisa_kayit();
  // A single filled key is enough for a certificate; its null texts become empty and its missing
  // dates stay absent. Port 0 is kept as a number, unlike the null port above.
  k["sunucu"] = json::oku(R"({"ip": "10.0.0.1", "port": 0, "durum": 404,
                              "tls": {"protokol": "QUIC", "konu": null, "san": null}})");
  RaporModeli m = olustur(k, bir_manifest(), OZET);
  EXPECT_EQ(m.ip, "10.0.0.1");
  EXPECT_EQ(m.port, 0);
  EXPECT_EQ(m.http_durumu, 404);
  EXPECT_EQ(m.sertifika, (Sertifika{"QUIC", "", "", std::nullopt, std::nullopt, {}}));
}

// The recording is kept when "dosya" holds a set value, be it a name or true. It is marked as
// failed when there is no file but "hata" has text. An error text beside a file does not mark it,
// and a missing file without an error text leaves both flags off.
TEST(RaporModeli, VideoKeptWholeOnlyWithAFileAndAFailedOneMarked) {
  struct Durum {
    const char* video;  // nullptr: key missing
    bool tutulur;
    bool hatali;  // a recording that failed: no file, an error text
  };
  const std::vector<Durum> durumlar = {
      {nullptr, false, false},
      {"null", false, false},
      {R"({"dosya": false, "sure_s": 3.0, "kare": 0, "hata": "no frames"})", false, true},
      {R"({"dosya": false, "sure_s": 3.0, "kare": 40, "hata": "the recording did not stop in time"})",
       false, true},
      {R"({"dosya": false, "sure_s": 0.0, "kare": 0, "hata": ""})", false, false},
      {R"({"dosya": false})", false, false},
      {R"({"dosya": null, "kare": 5})", false, false},
      {R"({"dosya": "", "kare": 5})", false, false},
      {R"({"sure_s": 1.0, "kare": 5})", false, false},
      {R"({"dosya": "video.mp4", "sure_s": 2.0, "kare": 60, "siyah_ornek": 1, "ornek": 4,
           "kesintiler": [], "hata": "x", "ek": [1]})", true, false},
      {R"({"dosya": true, "kare": 1})", true, false},
  };
  for (const Durum& d : durumlar) {
    Deger k = kisa_kayit();
    if (d.video) k["video"] = json::oku(d.video);
    RaporModeli m = olustur(k, bir_manifest(), OZET);
    ASSERT_EQ(m.video.has_value(), d.tutulur) << (d.video ? d.video : "(missing)");
    EXPECT_EQ(m.video_hatali, d.hatali) << (d.video ? d.video : "(missing)");
    if (d.tutulur) {
      // Compared with the input as a whole, so keys the model does not know, such as "ek", must be
      // carried along too.
      EXPECT_EQ(*m.video, k["video"]);
    }
  }
}

// Null, false, zero, an empty text and an empty list count as not set; other values in the table
// count as set. This field is more lenient than those in the wrong-type test at the end.
TEST(RaporModeli, VisibleWindowFlagReadsAnyValueAsSetOrNot) {
  const std::vector<std::pair<Deger, bool>> durumlar = {
      {true, true}, {false, false}, {nullptr, false}, {1, true},     {0, false},
      {"", false},  {"evet", true}, {0.0, false},     {Deger::array(), false},
  };
  for (const auto& [deger, beklenen] : durumlar) {
    Deger k = kisa_kayit();
    k["gorunur_pencere"] = deger;
    EXPECT_EQ(olustur(k, bir_manifest(), OZET).gorunur_pencere, beklenen) << deger.dump();
  }
}

TEST(RaporModeli, StampSummaries) {
  DamgaSonucu erken = gecerli_damga("globalsign", "2024-05-01T09:59:58.74Z");  // -1.26 s
  // 0.25 is exact in binary, so it is a true tie at one decimal and goes to the even digit, 0.2.
  // The stamp before it, at -1.26, simply rounds to -1.3.
  DamgaSonucu yarim = gecerli_damga("x", "2024-05-01T10:00:00.25Z");           // tie: even
  DamgaSonucu denetlenemedi = gecerli_damga("freetsa", "2024-05-01T10:00:00Z");
  denetlenemedi.zincir = "denetlenemedi";
  denetlenemedi.kok = "";
  // The result still claims to be valid, but without a time there is nothing to show or to measure
  // a difference from.
  DamgaSonucu zamansiz = gecerli_damga("sectigo", "2024-05-01T10:00:00Z");
  zamansiz.zaman.reset();
  zamansiz.sorun = "";
  // The flag gecerli is left at its default while signer, chain status and time are filled in, to
  // check that none of them reaches the summary of a failed stamp.
  DamgaSonucu reddedilen;
  reddedilen.tsa = "digicert";
  reddedilen.sorun = "refused, status 2";
  reddedilen.zincir = "guvenilir";  // a failed result carries no chain status on
  reddedilen.imzaci = "CN=ignored";
  reddedilen.zaman = zaman::iso_coz("2024-05-01T10:00:00Z");

  RaporModeli m = olustur(
      kisa_kayit(), bir_manifest(), OZET,
      {gecerli_damga("digicert", "2024-05-01T10:00:05.9Z"), erken, yarim, denetlenemedi,
       zamansiz, reddedilen});
  ASSERT_EQ(m.damgalar.size(), 6u);

  const DamgaOzeti& d0 = m.damgalar[0];
  // The two values treat the fraction differently: the shown time is cut to 10:00:05, while the
  // difference keeps it as 5.9.
  EXPECT_EQ(d0, (DamgaOzeti{"digicert", true,
                            Zaman{"2024-05-01T10:00:05Z", "2024-05-01T13:00:05+03:00"}, 5.9,
                            "CN=TSA Signer,O=Test", "guvenilir", "CN=Test Root", ""}));
  EXPECT_EQ(m.damgalar[1].fark_s, -1.3);
  EXPECT_EQ(m.damgalar[1].zaman->utc, "2024-05-01T09:59:58Z");
  EXPECT_EQ(m.damgalar[2].fark_s, 0.2);
  EXPECT_EQ(m.damgalar[3].zincir, "denetlenemedi");
  EXPECT_EQ(m.damgalar[3].kok, "");
  // A chain that could not be checked does not make the stamp invalid; the status is passed on
  // beside the flag.
  EXPECT_TRUE(m.damgalar[3].gecerli);
  // Marked valid but without a stamped time: shown as failed, with its own (empty) reason.
  EXPECT_EQ(m.damgalar[4], (DamgaOzeti{"sectigo", false, std::nullopt, std::nullopt, "", "", "", ""}));
  EXPECT_EQ(m.damgalar[5], (DamgaOzeti{"digicert", false, std::nullopt, std::nullopt, "", "",
                                       "", "refused, status 2"}));
}

TEST(RaporModeli, StampDifferenceUsesMicrosecondsOfTheStampAndRoundsTheExactValue) {
  // 0.05 s and 0.15 s are not exact in binary: their stored values decide, as in decimal
  // output (0.05 is a little above, 0.15 a little below the half).
  const std::vector<std::pair<const char*, double>> durumlar = {
      {"2024-05-01T10:00:00.05Z", 0.1},     {"2024-05-01T10:00:00.15Z", 0.1},
      {"2024-05-01T10:00:00.0499999Z", 0.0}, {"2024-05-01T10:00:00.000999999Z", 0.0},
      {"2024-05-01T10:01:00.96Z", 61.0},    {"2024-05-01T09:59:59.95Z", -0.1},
  };
  // Multiplying by ten and rounding would fail here: 0.15 times 10 gives exactly 1.5 and would end
  // as 0.2, though the stored value lies below the half and must give 0.1. Digits beyond
  // microseconds are dropped first, so .0499999 counts as 0.049999 and gives 0.0. Negative
  // differences mirror positive ones: -0.05 gives -0.1.
  for (const auto& [zaman, fark] : durumlar) {
    RaporModeli m = olustur(kisa_kayit(), bir_manifest(), OZET, {gecerli_damga("d", zaman)});
    EXPECT_EQ(m.damgalar[0].fark_s, fark) << zaman;
  }
}

TEST(RaporModeli, RequiredKeysAndUnreadableTimesEndTheBuild) {
  // The function boz damages one input: it receives the record and the manifest and changes
  // either. The table separates three errors: a key that is absent, a text that is no usable time,
  // and a value that is not a text. A null start belongs to the third, although null in an
  // optional field reads as missing.
  struct Durum {
    const char* ad;
    std::function<void(Deger&, Deger&)> boz;
    const char* tur;
  };
  const std::vector<Durum> durumlar = {
      {"no local start", [](Deger& k, Deger&) { k.erase("baslangic_yerel"); }, "AnahtarHatasi"},
      {"no UTC start", [](Deger& k, Deger&) { k.erase("baslangic_utc"); }, "AnahtarHatasi"},
      {"no manifest time", [](Deger&, Deger& m) { m.erase("olusturma_utc"); }, "AnahtarHatasi"},
      {"no file list", [](Deger&, Deger& m) { m.erase("dosyalar"); }, "AnahtarHatasi"},
      {"entry without digest", [](Deger&, Deger& m) { m["dosyalar"][0].erase("sha256"); },
       "AnahtarHatasi"},
      {"entry without size", [](Deger&, Deger& m) { m["dosyalar"][1].erase("boyut"); },
       "AnahtarHatasi"},
      {"entry without path", [](Deger&, Deger& m) { m["dosyalar"][2].erase("yol"); },
       "AnahtarHatasi"},
      {"start not ISO", [](Deger& k, Deger&) { k["baslangic_utc"] = "1 May 2024"; },
       "GecersizDeger"},
      {"local start not ISO", [](Deger& k, Deger&) { k["baslangic_yerel"] = "2024-05-01"; },
       "GecersizDeger"},
      {"manifest time impossible",
       [](Deger&, Deger& m) { m["olusturma_utc"] = "2024-02-30T10:00:00+00:00"; },
       "GecersizDeger"},
      {"time not a text", [](Deger& k, Deger&) { k["baslangic_utc"] = 1714557600; },
       "TurHatasi"},
      {"local start null", [](Deger& k, Deger&) { k["baslangic_yerel"] = nullptr; },
       "TurHatasi"},
  };
  for (const Durum& d : durumlar) {
    // Fresh copies are made for the row, so the damage from one case cannot reach the next.
    Deger k = tam_kayit();
    Deger m = bir_manifest();
    d.boz(k, m);
    EXPECT_EQ(hata_turu([&] { olustur(k, m, OZET); }), d.tur) << d.ad;
  }
}

// Numbers are not converted: "443" is no port, and 2.0 is refused as a count even though its value
// is whole. Containers are checked in the same way, so a list in place of an object fails, and so
// does a wrong type inside a list entry.
TEST(RaporModeli, ValuesOfAWrongTypeEndTheBuild) {
  for (const char* bozuk : {R"({"urun": 5})", R"({"notlar": "on_yukleme_sinir"})",
                            R"({"notlar": [1]})", R"({"gorunum": [1366, "900", 1]})",
                            R"({"sayfa_px": [1366.5, 900]})", R"({"yukleme_s": "4.5"})",
                            R"({"eksik_gorsel": 2.0})", R"({"sunucu": "127.0.0.1"})",
                            R"({"sunucu": {"port": "443"}})", R"({"sunucu": {"tls": [1]}})",
                            R"({"sunucu": {"tls": {"gecerli_bitis": "2024"}}})",
                            R"({"diyaloglar": []})", R"({"diyaloglar": {"adet": "2"}})",
                            R"({"diyaloglar": {"liste": {"tur": "alert"}}})",
                            R"({"diyaloglar": {"liste": ["alert"]}})",
                            R"({"diyaloglar": {"liste": [{"mesaj": 5}]}})",
                            R"({"indirmeler": 1})", R"({"indirmeler": {"adet": "1"}})",
                            R"({"acilir_pencereler": [3]})",
                            R"({"acilir_pencereler": {"adet": 1.5}})"}) {
    Deger k = kisa_kayit();
    // The update replaces or adds only the keys in the broken text. The two start times stay in
    // the record, so the error comes from the broken value and not from a missing required key.
    k.update(json::oku(bozuk));
    EXPECT_EQ(hata_turu([&] { olustur(k, bir_manifest(), OZET); }), "TurHatasi") << bozuk;
  }
}

}  // namespace
}  // namespace kestrova::cekirdek::rapor
