// The evidence manifest: the one canonical JSON file of a capture folder that names every other
// file with its size and SHA-256. This module is pure: callers walk the folder, hand in what they
// measured, and write and read the bytes themselves. The bytes that `kanonik` gives are the
// evidence: they are stored once and their SHA-256 is what the time-stamps cover.
#pragma once

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/hata.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::cekirdek::manifest {

inline constexpr int BICIM = 1;
inline constexpr const char* ALGORITMA = "sha256";
inline constexpr const char* DOSYA = "manifest.json";

// The bytes are not a manifest that can be trusted. The message is one of the ten reasons:
// "not JSON", "unknown format", "fields missing", "bad file entry",
// "path not a normalised string", "path not relative", "path leaves the folder",
// "duplicate path", "bad size", "bad digest". A "not JSON" error also carries the decoding or
// parsing error as its nested cause (std::nested_exception).
KESTROVA_HATA(ManifestHatasi, GecersizDeger, "kestrova.cekirdek.manifest");

// A manifest as read: every member kept, in the order of the bytes it came from.
using Manifest = json::Deger;

// One file handed to `olustur`: its relative "/" path, its size and its SHA-256 in lower-case
// hexadecimal.
struct Girdi {
  std::string yol;
  std::int64_t boyut = 0;
  std::string sha256;
};

// What a scan of a capture folder measured: relative "/" path -> (size, SHA-256 hex). A link is
// given the size -1 and an empty digest, which never matches an entry.
using Bulunan = std::map<std::string, std::pair<std::int64_t, std::string>>;

// One compared file. `durum` is "ayni", "degismis", "eksik" or "fazla". `sebep` is empty,
// except for an entry that could not be read, where the walk that found it says why.
struct Fark {
  std::string yol;
  std::string durum;
  std::string sebep = {};
  bool operator==(const Fark&) const = default;
};

// Checks a manifest path and gives it back unchanged. A text that is not valid UTF-8 counts as
// "not a text" ("path not a normalised string").
const std::string& yol_dogrula(const std::string& yol);

// The manifest path of a file found under a capture folder: the pieces of `goreli` (a path
// relative to the folder) joined by "/". A file name on Linux may be any bytes; one that is not
// valid UTF-8 cannot be written into the manifest faithfully and raises GecersizDeger
// ("file name not valid UTF-8") instead of being mangled. The path rules are not applied here.
std::string yol_metni(const std::filesystem::path& goreli);

// Builds a manifest: the entries sorted by path, `meta` copied (an empty object when absent,
// null or empty), then written canonically and read back under every rule of `oku`, whose
// refusal ends the building. The result is what `oku` gives for `kanonik` of it.
Manifest olustur(const std::vector<Girdi>& dosyalar, const std::string& olusturma_utc,
                 const std::string& urun, const std::string& surum,
                 const std::optional<json::Deger>& meta = std::nullopt);

// The canonical bytes: keys sorted by code point at every level, no white space, only '"', '\\'
// and U+0000..U+001F escaped, UTF-8, no final line feed. A text that UTF-8 cannot carry raises
// KodlamaHatasi.
std::string kanonik(const Manifest& manifest);

// Reads and checks the stored bytes; raises ManifestHatasi with the first failing reason.
Manifest oku(std::string_view ham);

// True for a top-level name that the capture adds after the manifest: "manifest.json", a name
// ending ".tsr", a name beginning "rapor" and ending ".pdf" (all case-sensitive).
bool sonradan_eklenen(std::string_view yol) noexcept;

// One measured entry of a scan, in the flat form of Bulunan: a link has the size -1 and an
// empty digest.
struct Olcum {
  std::string yol;
  std::int64_t boyut = -1;
  std::string sha256;
  bool operator==(const Olcum&) const = default;
};

// Compares a manifest from `oku` with a scan: one Fark per entry and per extra file, ascending by
// path (byte order of UTF-8, which is code point order). Paths are matched exactly.
std::vector<Fark> karsilastir(const Manifest& manifest, const Bulunan& bulunan);
// `karsilastir` over a scan given as a flat list: each path once, in any order.
std::vector<Fark> olcumlerle_karsilastir(const Manifest& manifest,
                                         const std::vector<Olcum>& olcumler);

// A stored manifest read for one comparison with a scan, without keeping a JSON value per
// entry: the bytes are read and checked exactly as `oku` reads and checks them (the same
// refusals, the same reason first), but each file entry is kept in a compact table as it is
// read, so that a manifest of many entries costs about half its own size once more. The scan
// is then handed in path by path as it is measured, and `farklar` gives what
// `olcumlerle_karsilastir` would give for the same scan.
class Karsilastirma {
 public:
  // Raises ManifestHatasi as `oku` does.
  explicit Karsilastirma(std::string_view ham);
  Karsilastirma(Karsilastirma&&) noexcept;
  Karsilastirma& operator=(Karsilastirma&&) noexcept;
  ~Karsilastirma();

  // One scanned path (each path at most once): its size and its SHA-256 as 32 raw bytes, or
  // the size -1 and an empty digest for a link or another entry that is no file.
  void olcum(std::string_view yol, std::int64_t boyut, std::string_view sha256_ham);
  // Whether the manifest lists the path `yol`. Only reads the table: safe from several threads
  // at once, while `olcum` runs on another.
  bool listeli(std::string_view yol) const noexcept;
  // One Fark per entry and per extra path, ascending by path. Ends the comparison.
  std::vector<Fark> farklar();
  // The number of file entries.
  std::size_t girdi_sayisi() const noexcept;

 private:
  struct Ic;
  std::unique_ptr<Ic> _ic;
};

// True when every difference is "ayni"; an empty list is whole.
bool butun_mu(const std::vector<Fark>& farklar) noexcept;

}  // namespace kestrova::cekirdek::manifest
