// Time texts. Times are handed in by callers; only the local-time forms read the time zone.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::cekirdek::zaman {

using Saat = std::chrono::system_clock;
using An = Saat::time_point;

// "2025-03-07T13:05:09+00:00" (the fraction cut off).
std::string iso_utc(An t);
// Local time with its own offset: "2025-03-07T14:05:09+01:00".
std::string iso_yerel(An t);
// UTC with a final Z: "2025-03-07T13:05:09Z".
std::string iso_z(An t);
// The log's local time: "2025-03-07 14:05:09,046" (milliseconds truncated).
std::string gunluk_zamani(An t);
// strftime of the local time (for folder names such as "%Y-%m-%d %H%M%S").
std::string yerel_bicim(An t, const char* bicim);
// strftime of the UTC time.
std::string utc_bicim(An t, const char* bicim);
// The same instant at a fixed offset east of UTC, in minutes: "2025-03-07T16:05:09+03:00".
std::string iso_ofsetli(An t, int ofset_dakika);
// Reads "YYYY-MM-DDTHH:MM:SS" with an optional fraction and an optional "Z" or
// "+HH:MM"/"-HH:MM" (a text without an offset is UTC); anything else, an impossible date or
// time among it, raises GecersizDeger.
An iso_coz(std::string_view metin);
// The same, keeping the offset the text gave (none when it had none; "Z" is 0).
struct IsoZaman {
  An an;
  std::optional<int> ofset_dakika;
};
IsoZaman iso_coz_ofsetli(std::string_view metin);

}  // namespace kestrova::cekirdek::zaman
