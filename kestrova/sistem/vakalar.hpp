// The case store: lists the cases under a case root and creates a new case folder with its case
// file. The folders and their case files are the store; nothing is cached, every call reads the
// root anew.
#pragma once

#include "kestrova/cekirdek/vaka.hpp"
#include "kestrova/cekirdek/zaman.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::sistem::vakalar {

using cekirdek::vaka::GecersizAd;

// One case.
struct Vaka {
  std::string ad;              // the name as stored in the case file
  std::filesystem::path yol;   // the case root joined with the folder's name
  std::string olusturma;       // the creation time as stored ("2025-03-14T09:26:53+00:00")
  bool operator==(const Vaka&) const = default;
};

// The largest case file read. A case file holds a name and a time: a few hundred bytes.
inline constexpr std::size_t AZAMI_BOYUT = 1048576;

// The cases under `kok`, newest first (by `olusturma` as text, descending; equal texts keep the
// order of the root's listing). A root that is not an existing folder gives an empty list. An
// entry without a regular "vaka.json" is skipped silently; one whose case file cannot be read or
// is refused is skipped with the WARNING line "case file skipped: <error type>"; a case file
// larger than AZAMI_BOYUT is refused before it is read (SistemHatasi, EFBIG). Only an error
// while listing the root's entries reaches the caller (a SistemHatasi kind).
std::vector<Vaka> listele(const std::filesystem::path& kok);

// Creates the case `ad` under `kok` (the root and its parents are created when missing) and gives
// its Vaka. The folder is the first free one of klasor_adi(ad), then " (2)", " (3)" and on; any
// entry under a name (a dangling link too) makes it taken. `simdi` replaces the current time.
// Raises GecersizAd before touching the disk, or a SistemHatasi kind (DosyaVar when the name was
// taken meanwhile).
Vaka olustur(const std::filesystem::path& kok, std::string_view ad,
             std::optional<cekirdek::zaman::An> simdi = std::nullopt);

}  // namespace kestrova::sistem::vakalar
