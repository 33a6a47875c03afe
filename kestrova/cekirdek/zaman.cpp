/*
 * Turns time points into ISO, log and strftime texts and reads ISO texts back. Writing goes
 * through a broken-down UTC or local time, which one shared helper lays out and the public
 * functions complete with an offset, a "Z" or milliseconds. Reading moves one index through the
 * text, checks the ranges, then subtracts the offset to reach the UTC instant. No state is kept
 * between calls, and times or texts that cannot be converted raise GecersizDeger.
 */
#include "kestrova/cekirdek/zaman.hpp"

#include "kestrova/hata.hpp"

#include <cstdio>
#include <ctime>
#include <vector>

namespace kestrova::cekirdek::zaman {

namespace {

using std::chrono::floor;
using std::chrono::seconds;

// Whole seconds since the epoch, the fraction cut off (towards the past, also before 1970).
std::time_t _saniye(An t) { return static_cast<std::time_t>(floor<seconds>(t).time_since_epoch().count()); }

std::tm _utc_tm(An t) {
  const std::time_t s = _saniye(t);
  std::tm tm{};
  if (gmtime_r(&s, &tm) == nullptr) throw GecersizDeger("time outside the calendar");
  return tm;
}

std::tm _yerel_tm(An t) {
  const std::time_t s = _saniye(t);
  std::tm tm{};
  if (localtime_r(&s, &tm) == nullptr) throw GecersizDeger("time outside the calendar");
  return tm;
}

std::string _tarih_saat(const std::tm& tm, char ayirici) {
  char tampon[64];
  std::snprintf(tampon, sizeof tampon, "%04d-%02d-%02d%c%02d:%02d:%02d", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, ayirici, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return tampon;
}

// Takes seconds east of UTC. The sign is split off first, so that division and remainder work on a
// positive number: -5400 gives 90 minutes, then "-01:30".
std::string _ofset(long saniye) {
  const char isaret = saniye < 0 ? '-' : '+';
  const long a = (saniye < 0 ? -saniye : saniye) / 60;
  char tampon[32];
  std::snprintf(tampon, sizeof tampon, "%c%02ld:%02ld", isaret, a / 60, a % 60);
  return tampon;
}

std::string _bicimle(const std::tm& tm, const char* bicim) {
  if (bicim == nullptr || *bicim == '\0') return {};
  // strftime gives 0 both for a short buffer and for an empty result: grow a few times.
  for (std::size_t boy = 128; boy <= 65536; boy *= 4) {
    std::vector<char> tampon(boy);
    const std::size_t n = std::strftime(tampon.data(), tampon.size(), bicim, &tm);
    if (n > 0) return std::string(tampon.data(), n);
  }
  // Reached after buffers of 128 to 32768 bytes all gave 0: the result is either truly empty or
  // too long, and both come back as an empty text.
  return {};
}

// Reads exactly `n` decimal digits at `i`.
bool _rakamlar(std::string_view s, std::size_t& i, std::size_t n, int& deger) {
  if (i + n > s.size()) return false;
  int v = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const char c = s[i + k];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  // Written only after all digits passed, so a failed read leaves both `deger` and `i` as they
  // were.
  deger = v;
  i += n;
  return true;
}

bool _karakter(std::string_view s, std::size_t& i, char c) {
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

}  // namespace

std::string iso_utc(An t) { return _tarih_saat(_utc_tm(t), 'T') + "+00:00"; }

std::string iso_yerel(An t) {
  // Clock fields and offset come from the same `tm`, so the offset is the one in force at `t`,
  // summer time included.
  const std::tm tm = _yerel_tm(t);
  return _tarih_saat(tm, 'T') + _ofset(tm.tm_gmtoff);
}

std::string iso_z(An t) { return _tarih_saat(_utc_tm(t), 'T') + "Z"; }

std::string iso_ofsetli(An t, int ofset_dakika) {
  // Shifting the instant and formatting it as UTC gives the wall clock at that offset without the
  // time zone: 13:05:09 UTC at -90 becomes 11:35:09-01:30.
  const An kaydirilmis = t + std::chrono::minutes(ofset_dakika);
  return _tarih_saat(_utc_tm(kaydirilmis), 'T') + _ofset(long{ofset_dakika} * 60);
}

std::string gunluk_zamani(An t) {
  // Rounding down as `_saniye` does keeps the milliseconds within 0 to 999 and in step with the
  // printed second: 0.25 s before 1970 is second -1 and ",750".
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - floor<seconds>(t));
  char tampon[8];
  std::snprintf(tampon, sizeof tampon, ",%03d", static_cast<int>(ms.count()));
  return _tarih_saat(_yerel_tm(t), ' ') + tampon;
}

std::string yerel_bicim(An t, const char* bicim) { return _bicimle(_yerel_tm(t), bicim); }

std::string utc_bicim(An t, const char* bicim) { return _bicimle(_utc_tm(t), bicim); }

IsoZaman iso_coz_ofsetli(std::string_view metin) {
  auto hata = [&]() -> IsoZaman { throw GecersizDeger("not an ISO 8601 date and time"); };
  std::size_t i = 0;
  int yil, ay, gun, saat, dakika, saniye;
  if (!_rakamlar(metin, i, 4, yil) || !_karakter(metin, i, '-') || !_rakamlar(metin, i, 2, ay) ||
      !_karakter(metin, i, '-') || !_rakamlar(metin, i, 2, gun) || !_karakter(metin, i, 'T') ||
      !_rakamlar(metin, i, 2, saat) || !_karakter(metin, i, ':') ||
      !_rakamlar(metin, i, 2, dakika) || !_karakter(metin, i, ':') ||
      !_rakamlar(metin, i, 2, saniye)) {
    return hata();
  }
  const std::chrono::year_month_day tarih{std::chrono::year{yil}, std::chrono::month(static_cast<unsigned>(ay)),
                                          std::chrono::day(static_cast<unsigned>(gun))};
  // `ok` knows month lengths and leap years. Year 0000, hour 24 and a leap second written as 60
  // are refused too.
  if (yil < 1 || !tarih.ok() || saat > 23 || dakika > 59 || saniye > 59) return hata();

  std::chrono::nanoseconds kesir{0};
  if (i < metin.size() && metin[i] == '.') {
    ++i;
    const std::size_t bas = i;
    long long ns = 0;
    for (; i < metin.size() && metin[i] >= '0' && metin[i] <= '9'; ++i) {
      // Digits past the ninth are read but dropped, which also keeps `ns` from overflowing.
      if (i - bas < 9) ns = ns * 10 + (metin[i] - '0');
    }
    if (i == bas) return hata();
    // Pads to nine places: ".046" gives 46, and six more factors of ten make it 46000000 ns.
    for (std::size_t k = i - bas; k < 9; ++k) ns *= 10;
    kesir = std::chrono::nanoseconds(ns);
  }

  IsoZaman sonuc;
  if (i < metin.size()) {
    if (metin[i] == 'Z') {
      ++i;
      sonuc.ofset_dakika = 0;
    } else if (metin[i] == '+' || metin[i] == '-') {
      const int isaret = metin[i] == '-' ? -1 : 1;
      ++i;
      int oh, om;
      if (!_rakamlar(metin, i, 2, oh) || !_karakter(metin, i, ':') || !_rakamlar(metin, i, 2, om) ||
          oh > 23 || om > 59) {
        return hata();
      }
      // The sign covers hours and minutes together: "-01:30" is -90.
      sonuc.ofset_dakika = isaret * (oh * 60 + om);
    } else {
      return hata();
    }
  }
  if (i != metin.size()) return hata();

  const long long gun_sayisi = std::chrono::sys_days(tarih).time_since_epoch().count();
  const long long toplam = gun_sayisi * 86400 + saat * 3600 + dakika * 60 + saniye -
                           60LL * sonuc.ofset_dakika.value_or(0);
  // The clock counts nanoseconds in 64 bits: about the years 1678 to 2261.
  constexpr long long SINIR = 9'000'000'000LL;
  // Checked in whole seconds before the conversion to nanoseconds, which could otherwise overflow;
  // the limit leaves room for the fraction.
  if (toplam < -SINIR || toplam > SINIR) throw GecersizDeger("time outside the supported range");
  sonuc.an = An(std::chrono::duration_cast<Saat::duration>(seconds(toplam) + kesir));
  return sonuc;
}

An iso_coz(std::string_view metin) { return iso_coz_ofsetli(metin).an; }

}  // namespace kestrova::cekirdek::zaman
