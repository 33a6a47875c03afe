/*
 * Turns a capture's JSON record, its manifest and the results of its time stamps into one
 * RaporModeli. Small readers fetch the members: for an optional one, missing and null mean the
 * same and a wrong type usually throws, while a required one throws when missing. Times are parsed
 * to microseconds since the epoch, then printed twice, in UTC and in the capture's local offset.
 * That offset is read first, because every later time needs it, and the manifest's creation
 * instant is the reference each valid stamp is measured against. No state is kept between calls.
 */
#include "kestrova/cekirdek/rapor.hpp"

#include "kestrova/cekirdek/zaman.hpp"
#include "kestrova/hata.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace kestrova::cekirdek::rapor {

namespace {

using json::Deger;

// Instants are carried as microseconds since 1970-01-01T00:00:00 UTC, the precision stamp
// differences are computed at. 64 bits hold the years 1 to 9999 with room to spare.
using Mikro = std::int64_t;
constexpr Mikro MILYON = 1'000'000;
// 0001-01-01T00:00:00Z and 10000-01-01T00:00:00Z in seconds since the epoch.
constexpr std::int64_t EN_ERKEN_S = -62'135'596'800LL;
// Exclusive bound: the last accepted second is 253402300799, which is 9999-12-31T23:59:59Z.
constexpr std::int64_t EN_GEC_S = 253'402'300'800LL;

// An instant read from a text, with the offset the text gave (0 when it gave none).
struct OfsetliAn {
  Mikro an = 0;
  int ofset_dk = 0;
};

// Division rounded toward minus infinity, for a positive `b`. Plain "/" rounds toward zero, which
// would put instants before 1970 in the wrong second or day: -1 / 86400 is 0, but this gives -1.
std::int64_t _asagi_bol(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

Mikro _mikro(zaman::An an) {
  return std::chrono::floor<std::chrono::microseconds>(an.time_since_epoch()).count();
}

// "YYYY-MM-DDTHH:MM:SS" of whole seconds since the epoch. The instants are range-checked
// where they are read; a local form may step past the year 9999 by its offset.
std::string _takvim(std::int64_t saniye) {
  // Flooring keeps `gunici` within 0..86399 before 1970 too: for -1, `gun` is -1 and `gunici`
  // 86399, so the text is 1969-12-31T23:59:59.
  const std::int64_t gun = _asagi_bol(saniye, 86400);
  const std::int64_t gunici = saniye - gun * 86400;
  const std::chrono::year_month_day t{std::chrono::sys_days(std::chrono::days(gun))};
  char tampon[40];
  std::snprintf(tampon, sizeof tampon, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(t.year()),
                static_cast<unsigned>(t.month()), static_cast<unsigned>(t.day()),
                static_cast<int>(gunici / 3600), static_cast<int>(gunici / 60 % 60),
                static_cast<int>(gunici % 60));
  return tampon;
}

std::string _ofset_metni(int dk) {
  // The sign is split off first, since "/" and "%" would both carry it into the digits: -210 gives
  // a = 210 and "-03:30". Zero prints as "+00:00".
  const int a = dk < 0 ? -dk : dk;
  char tampon[16];
  std::snprintf(tampon, sizeof tampon, "%c%02d:%02d", dk < 0 ? '-' : '+', a / 60, a % 60);
  return tampon;
}

// Reads a time text: "Z" stands for "+00:00"; a text without an offset is UTC.
OfsetliAn _iso(const Deger& metin) {
  if (!metin.is_string()) throw TurHatasi("time value is not a text");
  std::string s = metin.get<std::string>();
  std::string duz;
  duz.reserve(s.size() + 8);
  for (char c : s) {
    // Each capital Z is rewritten wherever it stands; all other characters, a small z included,
    // reach the parser unchanged.
    if (c == 'Z') {
      duz += "+00:00";
    } else {
      duz.push_back(c);
    }
  }
  const zaman::IsoZaman z = zaman::iso_coz_ofsetli(duz);
  return {_mikro(z.an), z.ofset_dakika.value_or(0)};
}

// Both printed forms of an instant, truncated to the earlier whole second.
Zaman _saat(Mikro dt, int yerel_tz) {
  const std::int64_t s = _asagi_bol(dt, MILYON);
  // The local form shifts the seconds by the offset and then prints them as if they were UTC:
  // instant 0 with 180 minutes gives 1970-01-01T03:00:00+03:00.
  return {_takvim(s) + "Z", _takvim(s + std::int64_t{yerel_tz} * 60) + _ofset_metni(yerel_tz)};
}

// Seconds since the epoch (an integer or a real); absent stays absent, zero is 1970.
std::optional<Zaman> _epoch(const Deger* saniye, int yerel_tz) {
  if (saniye == nullptr || saniye->is_null()) return std::nullopt;
  if (!saniye->is_number()) throw TurHatasi("validity time is not a number");
  std::int64_t s = 0;
  if (saniye->is_number_float()) {
    // Floored, so -0.5 becomes second -1, in line with the other times here.
    const double x = std::floor(saniye->get<double>());
    // Checked before the cast, because converting a double that does not fit an int64 is
    // undefined. The negated form also refuses NaN, for which both comparisons are false.
    if (!(x >= static_cast<double>(EN_ERKEN_S) && x < static_cast<double>(EN_GEC_S))) {
      throw GecersizDeger("time outside the supported range");
    }
    s = static_cast<std::int64_t>(x);
  } else if (saniye->is_number_unsigned()) {
    const std::uint64_t u = saniye->get<std::uint64_t>();
    // Compared while still unsigned: a value above the int64 maximum could turn negative in the
    // cast and pass as an early date.
    if (u >= static_cast<std::uint64_t>(EN_GEC_S)) {
      throw GecersizDeger("time outside the supported range");
    }
    s = static_cast<std::int64_t>(u);
  } else {
    s = saniye->get<std::int64_t>();
  }
  // The only range check for signed integers; the other two branches have already refused what is
  // too large.
  if (s < EN_ERKEN_S || s >= EN_GEC_S) throw GecersizDeger("time outside the supported range");
  // Cannot overflow: within the range the product stays near 2.5e17 at most, and an int64 holds
  // about 9.2e18.
  return _saat(s * MILYON, yerel_tz);
}

// Gives a pointer into `nesne`, valid only while that object lives unchanged. A value that is not
// a map is treated as one without the key.
const Deger* _bul(const Deger& nesne, const char* anahtar) {
  if (!nesne.is_object()) return nullptr;
  auto it = nesne.find(anahtar);
  return it == nesne.end() ? nullptr : &*it;
}

// Only absence throws here. A null that is present comes back as it is, so callers still check the
// type.
const Deger& _gerekli(const Deger& nesne, const char* anahtar) {
  const Deger* d = _bul(nesne, anahtar);
  if (d == nullptr) throw AnahtarHatasi(std::string("missing key ") + anahtar);
  return *d;
}

// A value counts as set the way a flag test of any JSON value reads it: null, false, zero and
// empty texts, lists and maps are unset.
bool _dolu_mu(const Deger* d) {
  if (d == nullptr) return false;
  switch (d->type()) {
    case Deger::value_t::null: return false;
    case Deger::value_t::boolean: return d->get<bool>();
    case Deger::value_t::number_integer: return d->get<std::int64_t>() != 0;
    case Deger::value_t::number_unsigned: return d->get<std::uint64_t>() != 0;
    case Deger::value_t::number_float: return d->get<double>() != 0.0;
    case Deger::value_t::string: return !d->get_ref<const std::string&>().empty();
    case Deger::value_t::array:
    case Deger::value_t::object: return !d->empty();
    // Kinds outside plain JSON, such as binary values, count as set.
    default: return true;
  }
}

std::string _metin(const Deger& nesne, const char* anahtar) {
  const Deger* d = _bul(nesne, anahtar);
  if (d == nullptr || d->is_null()) return {};
  if (!d->is_string()) throw TurHatasi(std::string("not a text: ") + anahtar);
  return d->get<std::string>();
}

std::optional<double> _gercek(const Deger& nesne, const char* anahtar) {
  const Deger* d = _bul(nesne, anahtar);
  if (d == nullptr || d->is_null()) return std::nullopt;
  if (!d->is_number()) throw TurHatasi(std::string("not a number: ") + anahtar);
  return d->get<double>();
}

std::int64_t _tam_deger(const Deger& d, const char* anahtar) {
  // Tested first because is_number_integer() is also true for unsigned values, and reading a large
  // one as int64 would wrap.
  if (d.is_number_unsigned()) {
    const std::uint64_t u = d.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw TurHatasi(std::string("integer too large: ") + anahtar);
    }
    return static_cast<std::int64_t>(u);
  }
  // Reals are refused even when whole: 3.0 throws.
  if (!d.is_number_integer()) throw TurHatasi(std::string("not an integer: ") + anahtar);
  return d.get<std::int64_t>();
}

// Unlike _metin, which turns absence into an empty text, this keeps "not recorded" apart from a
// recorded 0.
std::optional<std::int64_t> _tamsayi(const Deger& nesne, const char* anahtar) {
  const Deger* d = _bul(nesne, anahtar);
  if (d == nullptr || d->is_null()) return std::nullopt;
  return _tam_deger(*d, anahtar);
}

// A stored list, or an empty one when it is missing or null.
const Deger* _liste(const Deger& nesne, const char* anahtar) {
  const Deger* d = _bul(nesne, anahtar);
  // nullptr stands for the empty list, so callers test the pointer before they loop.
  if (d == nullptr || d->is_null()) return nullptr;
  if (!d->is_array()) throw TurHatasi(std::string("not a list: ") + anahtar);
  return d;
}

std::vector<std::string> _metinler(const Deger& nesne, const char* anahtar) {
  std::vector<std::string> sonuc;
  if (const Deger* d = _liste(nesne, anahtar)) {
    for (const Deger& e : *d) {
      if (!e.is_string()) throw TurHatasi(std::string("not a list of texts: ") + anahtar);
      sonuc.push_back(e.get<std::string>());
    }
  }
  return sonuc;
}

// A stored map, or an empty one when it is missing, null or empty.
Deger _harita(const Deger& nesne, const char* anahtar) {
  const Deger* d = _bul(nesne, anahtar);
  if (d == nullptr || d->is_null()) return Deger::object();
  if (!d->is_object()) throw TurHatasi(std::string("not a map: ") + anahtar);
  // A copy, not a reference: pointers that _bul or _liste find in it last only as long as the
  // caller's own variable.
  return *d;
}

std::optional<Sertifika> _sertifika(const Deger& tls, int yerel_tz) {
  // _harita gives an empty map for a missing or null member, so both end here as "no certificate".
  if (tls.empty()) return std::nullopt;
  Sertifika s;
  s.protokol = _metin(tls, "protokol");
  s.konu = _metin(tls, "konu");
  s.yayinci = _metin(tls, "yayinci");
  s.baslangic = _epoch(_bul(tls, "gecerli_baslangic"), yerel_tz);
  s.bitis = _epoch(_bul(tls, "gecerli_bitis"), yerel_tz);
  s.san = _metinler(tls, "san");
  return s;
}

// A tenth of a second, rounded the way correctly rounded decimal output rounds the exact
// stored value (halves to even): printed with one decimal and read back.
double _onda_bir(double x) {
  char tampon[64];
  // Works on the exact stored value: 0.35 is held slightly below 0.35 and gives 0.3, where
  // rounding 0.35 * 10 would give 0.4. Printing and reading back use the same locale, so the
  // decimal sign matches.
  std::snprintf(tampon, sizeof tampon, "%.1f", x);
  return std::strtod(tampon, nullptr);
}

DamgaOzeti _damga(const DamgaSonucu& d, Mikro manifest_dt, int yerel_tz) {
  DamgaOzeti o;
  o.tsa = d.tsa;
  // A result marked valid but without a time is handled as failed. Failed ones keep just the `tsa`
  // and `sorun` texts; the other fields stay at their defaults.
  if (!d.gecerli || !d.zaman) {
    o.sorun = d.sorun;
    return o;
  }
  const Mikro an = _mikro(*d.zaman);
  o.gecerli = true;
  o.zaman = _saat(an, yerel_tz);
  // Subtracted as whole microseconds, so no precision is lost before the division. Positive means
  // the stamp is later than the manifest: 2340000 microseconds give 2.3.
  o.fark_s = _onda_bir(static_cast<double>(an - manifest_dt) / static_cast<double>(MILYON));
  o.imzaci = d.imzaci;
  o.zincir = d.zincir;
  o.kok = d.kok;
  return o;
}

}  // namespace

RaporModeli olustur(const json::Deger& meta, const manifest::Manifest& manifest,
                    const std::string& manifest_ozeti, const std::vector<DamgaSonucu>& damgalar) {
  if (!meta.is_object()) throw TurHatasi("capture record is not a map");
  if (!manifest.is_object()) throw TurHatasi("manifest is not a map");

  // Only the offset of this text is used; the start time shown comes from `baslangic_utc` below.
  const int yerel_tz = _iso(_gerekli(meta, "baslangic_yerel")).ofset_dk;
  const Mikro manifest_dt = _iso(_gerekli(manifest, "olusturma_utc")).an;
  const Deger sunucu = _harita(meta, "sunucu");

  RaporModeli m;
  m.urun = _metin(meta, "urun");
  m.surum = _metin(meta, "surum");
  m.adres_istenen = _metin(meta, "adres_istenen");
  m.adres_son = _metin(meta, "adres_son");
  m.baslik = _metin(meta, "baslik");
  m.baslangic = _saat(_iso(_gerekli(meta, "baslangic_utc")).an, yerel_tz);
  m.manifest_zamani = _saat(manifest_dt, yerel_tz);
  m.yukleme_bitisi = _metin(meta, "yukleme_bitisi");
  m.yukleme_kesintisi = _metin(_harita(meta, "yukleme_kesintisi"), "hata");
  m.yukleme_s = _gercek(meta, "yukleme_s");
  m.ust_sinir_s = _gercek(meta, "ust_sinir_s");
  m.on_yukleme_s = _gercek(meta, "on_yukleme_s");
  m.eksik_gorsel = _tamsayi(meta, "eksik_gorsel");
  m.notlar = _metinler(meta, "notlar");
  m.tarayici = _metin(meta, "tarayici");
  m.kullanici_araci = _metin(meta, "kullanici_araci");
  m.gorunur_pencere = _dolu_mu(_bul(meta, "gorunur_pencere"));
  if (const Deger* g = _liste(meta, "gorunum")) {
    for (const Deger& e : *g) {
      if (!e.is_number()) throw TurHatasi("not a list of numbers: gorunum");
      m.gorunum.push_back(e.get<double>());
    }
  }
  if (const Deger* p = _liste(meta, "sayfa_px")) {
    // Elements must be whole numbers here, while `gorunum` above also takes reals.
    for (const Deger& e : *p) m.sayfa_px.push_back(_tam_deger(e, "sayfa_px"));
  }
  m.ip = _metin(sunucu, "ip");
  m.port = _tamsayi(sunucu, "port");
  m.http_durumu = _tamsayi(sunucu, "durum");
  m.sertifika = _sertifika(_harita(sunucu, "tls"), yerel_tz);
  {
    // The final address decides, and the requested one steps in only when no final one was
    // recorded.
    const std::string& adres = m.adres_son.empty() ? m.adres_istenen : m.adres_son;
    std::string sema;
    for (char c : adres.substr(0, 5)) sema.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    m.sifresiz = !m.sertifika && sema == "http:";
  }

  const Deger& dosyalar = _gerekli(manifest, "dosyalar");
  if (!dosyalar.is_array()) throw TurHatasi("manifest files are not a list");
  for (const Deger& g : dosyalar) {
    // An entry that is not a map also fails here as a missing key, so a bad entry stops the report
    // instead of dropping out of the list.
    const Deger& yol = _gerekli(g, "yol");
    const Deger& boyut = _gerekli(g, "boyut");
    const Deger& sha = _gerekli(g, "sha256");
    if (!yol.is_string() || !sha.is_string()) throw TurHatasi("bad manifest file entry");
    m.dosyalar.push_back({yol.get<std::string>(), _tam_deger(boyut, "boyut"),
                          sha.get<std::string>()});
  }
  m.manifest_ozeti = manifest_ozeti;
  // Failed stamps are kept too, in the order given.
  for (const DamgaSonucu& d : damgalar) m.damgalar.push_back(_damga(d, manifest_dt, yerel_tz));

  const Deger* video = _bul(meta, "video");
  if (video != nullptr && video->is_object()) {
    // A recording with a file name is copied whole. Without one, only the error flag is taken, so
    // a video map with neither member leaves both fields at their defaults.
    if (_dolu_mu(_bul(*video, "dosya")))
      m.video = *video;
    else
      m.video_hatali = _dolu_mu(_bul(*video, "hata"));
  }
  const Deger* goruntu = _bul(meta, "goruntu");
  if (goruntu != nullptr && !goruntu->is_null()) m.goruntu = *goruntu;
  const Deger* belge = _bul(meta, "belge");
  if (belge != nullptr && belge->is_object()) m.belge = *belge;
  const Deger* kaydirma = _bul(meta, "kaydirma");
  if (kaydirma != nullptr && kaydirma->is_object()) m.kaydirma = *kaydirma;
  // Records written before dialogs were listed have no such member: none opened then.
  const Deger diyaloglar = _harita(meta, "diyaloglar");
  if (const Deger* liste = _liste(diyaloglar, "liste")) {
    for (const Deger& d : *liste) {
      if (!d.is_object()) throw TurHatasi("not a list of maps: diyaloglar");
      m.diyaloglar.push_back(
          {_metin(d, "tur"), _metin(d, "mesaj"), _dolu_mu(_bul(d, "kesik")), _metin(d, "adim")});
    }
  }
  // The count never falls below the number listed: a count of 12 with 10 entries gives 12, and a
  // missing count with 3 entries gives 3.
  m.diyalog_sayisi = std::max<std::int64_t>(_tamsayi(diyaloglar, "adet").value_or(0),
                                            static_cast<std::int64_t>(m.diyaloglar.size()));
  // Records written before downloads and pop-ups were counted have no such members.
  m.indirme_sayisi = _tamsayi(_harita(meta, "indirmeler"), "adet").value_or(0);
  m.acilir_sayisi = _tamsayi(_harita(meta, "acilir_pencereler"), "adet").value_or(0);
  return m;
}

}  // namespace kestrova::cekirdek::rapor
