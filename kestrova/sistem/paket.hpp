// The package layer: what touches a capture folder on disk for its evidence manifest. It digests
// files, walks a capture folder into the map of what it holds, writes the folder's manifest
// exactly once, and verifies a folder against its stored manifest. The manifest's format, its
// canonical bytes and the comparison are the pure functions of cekirdek/manifest.
//
// Files are opened without following a link and without blocking (O_NOFOLLOW | O_NONBLOCK) and
// read only when fstat calls them regular files, so a link, a FIFO or a device placed in a
// hostile folder can neither redirect nor hang a verification. Links are never followed or read
// through; a link found in the folder is listed under its own path with size -1 and an empty
// digest, which no manifest entry can equal. Sockets, FIFOs and devices are listed the same way.
//
// All functions block the calling thread, keep no state and take no lock.
#pragma once

#include "kestrova/cekirdek/damga_sonucu.hpp"
#include "kestrova/cekirdek/json.hpp"
#include "kestrova/cekirdek/manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::sistem::paket {

using cekirdek::DamgaSonucu;
using cekirdek::manifest::Bulunan;
using cekirdek::manifest::Fark;
using cekirdek::manifest::Manifest;
using cekirdek::manifest::ManifestHatasi;

// Bytes read at a time when a file is digested.
inline constexpr std::size_t PARCA = 1048576;

// (size in bytes, SHA-256 as 64 lower-case hexadecimal characters).
using DosyaOzeti = std::pair<std::int64_t, std::string>;

// Digests one file, reading it in pieces of PARCA bytes; the size is the number of bytes read.
// A link as the last component (ELOOP), a folder (KlasorOlan) or anything else that is not a
// regular file (SistemHatasi, EINVAL) is refused without being read; other failures of opening
// or reading raise their SistemHatasi kind.
DosyaOzeti ozet(const std::filesystem::path& yol);

// Walks `klasor` top-down without following links: relative "/" path -> file digest. Links
// (to a file, to a folder, or dangling), FIFOs, sockets and devices get (-1, ""); nothing under
// a linked folder is listed. At the top level the files the capture adds after its manifest
// (manifest.sonradan_eklenen) are left out. A folder that cannot be listed is passed over, so a
// `klasor` that does not exist gives an empty map. A digest error ends the walk; a name that is
// not valid UTF-8 raises GecersizDeger ("file name not valid UTF-8").
Bulunan tara(const std::filesystem::path& klasor);

// What manifest_yaz wrote.
struct YazilanManifest {
  std::string bayt;  // the canonical manifest bytes, exactly as stored
  std::string ozet;  // their SHA-256, lower-case hex
};

// Walks the folder, builds the manifest of every entry with a size of 0 or more and creates
// "manifest.json" exclusively with its canonical bytes. An existing "manifest.json" raises
// DosyaVar and stays untouched; a ManifestHatasi of the builder leaves the folder unchanged;
// walk and write errors pass up.
YazilanManifest manifest_yaz(const std::filesystem::path& klasor, const std::string& olusturma_utc,
                             const std::string& urun, const std::string& surum,
                             const std::optional<cekirdek::json::Deger>& meta = std::nullopt);

// The result of a verification.
struct Dogrulama {
  Manifest manifest;         // the stored manifest as read and checked
  std::vector<Fark> farklar;  // one per listed and per extra file, sorted by path
  std::string ozet;          // SHA-256 hex of the stored manifest bytes as read
};

// Reads "manifest.json" of `klasor` whole (DosyaYok when it is missing, before anything is
// digested), checks it with manifest.oku (ManifestHatasi), walks the folder anew and compares.
// The stored manifest is only read.
Dogrulama dogrula(const std::filesystem::path& klasor);

}  // namespace kestrova::sistem::paket
