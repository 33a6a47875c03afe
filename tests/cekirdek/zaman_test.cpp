/*
 * Checks the conversions between instants and ISO texts in both directions: UTC, local and
 * fixed-offset output, then reading, with the texts that must be refused. Instants are built from
 * UTC calendar fields and compared with texts written out by hand. The local forms depend on the
 * process-wide TZ variable, so those checks run inside scopes that set it and put it back.
 */
#include "kestrova/cekirdek/zaman.hpp"

#include "kestrova/hata.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace kestrova::cekirdek::zaman {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

An _an(int y, unsigned m, unsigned d, hours h, minutes dk, seconds s, nanoseconds kesir = 0ns) {
  return An(duration_cast<Saat::duration>(sys_days(year{y} / month{m} / day{d}).time_since_epoch() +
                                          h + dk + s + kesir));
}

// Sets TZ to a POSIX rule (no time-zone database needed) for the life of the object.
class SaatDilimi {
 public:
  explicit SaatDilimi(const char* tz) {
    // Copied into a string of our own, because the pointer from getenv may not survive the setenv
    // below.
    if (const char* eski = std::getenv("TZ")) _eski = eski;
    setenv("TZ", tz, 1);
    // Makes the C library take up the new TZ now; not every local-time call rereads it.
    tzset();
  }
  ~SaatDilimi() {
    if (_eski) {
      setenv("TZ", _eski->c_str(), 1);
    } else {
      // A TZ that was unset is removed again, as an empty value is not the same as none.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> _eski;
};

// A cut, not a rounding: 9.999999999 s stays at second 9, and half a second before the epoch falls
// in second 59 of the previous minute, not in second 0.
TEST(Zaman, UtcFormsCutTheFraction) {
  const An t = _an(2025, 3, 7, 13h, 5min, 9s, 999'999'999ns);
  EXPECT_EQ(iso_utc(t), "2025-03-07T13:05:09+00:00");
  EXPECT_EQ(iso_z(t), "2025-03-07T13:05:09Z");
  EXPECT_EQ(iso_z(An{}), "1970-01-01T00:00:00Z");
  // before the epoch the cut still goes towards the past
  EXPECT_EQ(iso_z(An{} - 500ms), "1969-12-31T23:59:59Z");
  EXPECT_EQ(utc_bicim(t, "%Y%m%d-%H%M%S"), "20250307-130509");
  EXPECT_EQ(utc_bicim(t, ""), "");
}

TEST(Zaman, LocalFormsCarryTheirOwnOffset) {
  const An kis = _an(2025, 1, 15, 10h, 0min, 0s, 46'900'000ns);
  const An yaz = _an(2025, 7, 15, 10h, 0min, 0s);
  {
    // POSIX offsets count westwards, so CET-1 is one hour ahead of UTC. Summer time runs from the
    // last Sunday of March to the last Sunday of October, which puts kis at +01:00 and yaz at
    // +02:00.
    SaatDilimi tz("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(iso_yerel(kis), "2025-01-15T11:00:00+01:00");
    EXPECT_EQ(iso_yerel(yaz), "2025-07-15T12:00:00+02:00");
    EXPECT_EQ(gunluk_zamani(kis), "2025-01-15 11:00:00,046");
    EXPECT_EQ(yerel_bicim(yaz, "%Y-%m-%d %H%M%S"), "2025-07-15 120000");
  }
  {
    SaatDilimi tz("<-0330>3:30");
    EXPECT_EQ(iso_yerel(kis), "2025-01-15T06:30:00-03:30");
    // 46.9 ms less 47 ms is 0.1 ms before the full second, so the cut gives ,999 of the second
    // before.
    EXPECT_EQ(gunluk_zamani(kis - 47ms), "2025-01-15 06:29:59,999");
  }
  {
    SaatDilimi tz("UTC0");
    EXPECT_EQ(iso_yerel(yaz), "2025-07-15T10:00:00+00:00");
  }
}

TEST(Zaman, FixedOffsetForm) {
  const An t = _an(2024, 5, 1, 10h, 0min, 0s, 700ms);
  EXPECT_EQ(iso_ofsetli(t, 180), "2024-05-01T13:00:00+03:00");
  EXPECT_EQ(iso_ofsetli(t, -210), "2024-05-01T06:30:00-03:30");
  EXPECT_EQ(iso_ofsetli(t, 0), "2024-05-01T10:00:00+00:00");
  EXPECT_EQ(iso_ofsetli(_an(2024, 12, 31, 23h, 30min, 0s), 60), "2025-01-01T00:30:00+01:00");
}

TEST(Zaman, ReadsIsoTexts) {
  struct Durum {
    const char* metin;
    An beklenen;
    // Minutes east of UTC; empty when the text names no offset, and the time is then read as UTC.
    std::optional<int> ofset;
  };
  const An t = _an(2025, 3, 7, 13h, 5min, 9s);
  // The offset is taken off the written time: 16:35:09 less 210 minutes is 13:05:09, and 00:05:09
  // on the 8th less 660 minutes falls back to the 7th. Fraction digits past the ninth are dropped.
  const std::vector<Durum> durumlar = {
      {"2025-03-07T13:05:09+00:00", t, 0},
      {"2025-03-07T13:05:09Z", t, 0},
      {"2025-03-07T13:05:09", t, std::nullopt},
      {"2025-03-07T16:35:09+03:30", t, 210},
      {"2025-03-07T08:05:09-05:00", t, -300},
      {"2025-03-07T13:05:09.5Z", t + 500ms, 0},
      {"2025-03-07T13:05:09.123456789123+00:00", t + 123456789ns, 0},
      {"2024-02-29T00:00:00Z", _an(2024, 2, 29, 0h, 0min, 0s), 0},
      {"1969-12-31T23:59:59Z", An{} - 1s, 0},
      {"2025-03-08T00:05:09+11:00", t, 660},
  };
  for (const auto& d : durumlar) {
    const IsoZaman z = iso_coz_ofsetli(d.metin);
    EXPECT_EQ(z.an, d.beklenen) << d.metin;
    EXPECT_EQ(z.ofset_dakika, d.ofset) << d.metin;
    EXPECT_EQ(iso_coz(d.metin), d.beklenen) << d.metin;
  }
  EXPECT_EQ(iso_utc(iso_coz("2025-03-07T16:35:09.999+03:30")), "2025-03-07T13:05:09+00:00");
}

TEST(Zaman, RefusesWhatIsNotAnIsoTime) {
  // Near misses of the accepted form: missing or extra characters, lower-case letters, an offset
  // without its colon, fields out of range. 29 February is refused in 2025 but read in 2024 above.
  for (const char* kotu :
       {"", "2025-03-07", "2025-03-07T13:05", "2025-03-07 13:05:09", "2025-3-07T13:05:09Z",
        "2025-02-29T00:00:00Z", "2025-13-01T00:00:00Z", "2025-00-10T00:00:00Z",
        "2025-04-31T00:00:00Z", "2025-03-07T24:00:00Z", "2025-03-07T13:60:09Z",
        "2025-03-07T13:05:60Z", "2025-03-07T13:05:09.Z", "2025-03-07T13:05:09+0300",
        "2025-03-07T13:05:09+03", "2025-03-07T13:05:09+24:00", "2025-03-07T13:05:09Zx",
        "2025-03-07T13:05:09 ", " 2025-03-07T13:05:09", "2025-03-07t13:05:09z",
        "0000-01-01T00:00:00Z", "9999-12-31T23:59:59Z", "+2025-03-07T13:05:09Z"}) {
    EXPECT_THROW(iso_coz(kotu), GecersizDeger) << kotu;
  }
}

}  // namespace
}  // namespace kestrova::cekirdek::zaman
