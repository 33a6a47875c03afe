// The report model: everything the PDF capture report shows, gathered from the capture record,
// the parsed manifest and the stamp results into one value. Pure: no clock, file, network or
// log. Every time comes from the inputs, and the local offset is the one the capture record
// stored with its local start time, so a report made later, elsewhere or in another time zone
// shows the same local times. The model holds values, never sentences.
#pragma once

#include "kestrova/cekirdek/damga_sonucu.hpp"
#include "kestrova/cekirdek/json.hpp"
#include "kestrova/cekirdek/manifest.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::cekirdek::rapor {

// One instant in the two forms the report prints, both to the whole second (the fraction cut
// off toward the earlier second): "2024-05-01T10:00:00Z" and "2024-05-01T13:00:00+03:00" in the
// capture's own fixed offset.
struct Zaman {
  std::string utc;
  std::string yerel;
  bool operator==(const Zaman&) const = default;
};

// The report's summary of one stamp. Only a valid stamp with a stamped time carries `zaman`,
// `fark_s` (stamped time minus manifest time, seconds, one decimal), `imzaci`, `zincir` and
// `kok`; a failed one carries its authority code and `sorun`.
struct DamgaOzeti {
  std::string tsa;
  bool gecerli = false;
  std::optional<Zaman> zaman;
  std::optional<double> fark_s;
  std::string imzaci;
  std::string zincir;
  std::string kok;
  std::string sorun;
  bool operator==(const DamgaOzeti&) const = default;
};

// The TLS server certificate of the main document as the browser reported it.
struct Sertifika {
  std::string protokol;
  std::string konu;
  std::string yayinci;
  std::optional<Zaman> baslangic;
  std::optional<Zaman> bitis;
  std::vector<std::string> san;
  bool operator==(const Sertifika&) const = default;
};

// One manifest entry: relative "/" path, size in bytes, SHA-256 hex.
struct DosyaGirdisi {
  std::string yol;
  std::int64_t boyut = 0;
  std::string sha256;
  bool operator==(const DosyaGirdisi&) const = default;
};

// One JavaScript dialog the page opened during the capture, dismissed as it opened: its type
// ("alert", "confirm", "prompt", "beforeunload"), its message (`kesik` when the record cut it)
// and the step code of the capture it opened in.
struct Diyalog {
  std::string tur;
  std::string mesaj;
  bool kesik = false;
  std::string adim;
  bool operator==(const Diyalog&) const = default;
};

// The model. Built once by `olustur` and only read afterwards (the report layers take it by
// const reference). Missing texts are empty, missing numbers absent, missing lists empty.
struct RaporModeli {
  std::string urun;
  std::string surum;
  std::string adres_istenen;
  std::string adres_son;
  std::string baslik;
  Zaman baslangic;
  Zaman manifest_zamani;
  std::string yukleme_bitisi;
  // The browser's error text where the server broke the page's document off and that ended
  // the load wait ("yukleme_kesintisi"'s "hata"); empty otherwise.
  std::string yukleme_kesintisi;
  std::optional<double> yukleme_s;
  std::optional<double> ust_sinir_s;
  std::optional<double> on_yukleme_s;
  std::optional<std::int64_t> eksik_gorsel;
  std::vector<std::string> notlar;
  std::string tarayici;
  std::string kullanici_araci;
  bool gorunur_pencere = false;
  std::vector<double> gorunum;
  std::vector<std::int64_t> sayfa_px;
  std::string ip;
  std::optional<std::int64_t> port;
  std::optional<std::int64_t> http_durumu;
  std::optional<Sertifika> sertifika;
  // No TLS details, and the page's address (the last, else the one asked for) is plain
  // "http:": the page was not encrypted. Without TLS details otherwise, that is not known.
  bool sifresiz = false;
  std::vector<DosyaGirdisi> dosyalar;
  std::string manifest_ozeti;
  std::vector<DamgaOzeti> damgalar = {};
  std::optional<json::Deger> video = std::nullopt;
  // A recording was made but failed: its record keeps no file and carries an error text.
  bool video_hatali = false;
  std::optional<json::Deger> goruntu = std::nullopt;
  // The document the browser showed in a viewer of its own instead of a page (a PDF, a picture,
  // a video opened as the address): the record's "belge" as it stands, absent for a page.
  std::optional<json::Deger> belge = std::nullopt;
  // The dialogs the record lists (its first ones) and how many opened in all.
  std::vector<Diyalog> diyaloglar = {};
  std::int64_t diyalog_sayisi = 0;
  // Downloads the page started (all refused) and pop-ups or new windows closed.
  std::int64_t indirme_sayisi = 0;
  std::int64_t acilir_sayisi = 0;
  // How deep scrolling went and where its limits were ("ekran", "en_cok_ekran", "en_cok_s"),
  // as the record holds it; none without deep scrolling.
  std::optional<json::Deger> kaydirma = std::nullopt;
  bool operator==(const RaporModeli&) const = default;
};

// Builds the model from the capture record `meta` (the content of "yakalama.json"), the
// manifest as `manifest::oku` gives it, the lower-case hex SHA-256 of the manifest bytes and
// the stamp results in the order they are to be shown.
//
// Errors (no partial model): a missing "baslangic_yerel" or "baslangic_utc" in the record, or
// a missing "olusturma_utc" or "dosyalar" in the manifest, or a file entry without "yol",
// "boyut" or "sha256": AnahtarHatasi. A time text that is not ISO 8601: GecersizDeger. A value
// of a type the capture engine never writes there (a time that is not a text, a text where a
// number or list belongs): TurHatasi. A certificate validity outside the years 1 to 9999:
// GecersizDeger.
RaporModeli olustur(const json::Deger& meta, const manifest::Manifest& manifest,
                    const std::string& manifest_ozeti,
                    const std::vector<DamgaSonucu>& damgalar = {});

}  // namespace kestrova::cekirdek::rapor
