// The case store: lists the cases under a case root and creates a new case folder with its case
// file. The folders and their case files are the store; nothing is cached, every call reads the
// root anew.
#pragma once

#include "kestrova/cekirdek/vaka.hpp"
#include "kestrova/cekirdek/zaman.hpp"
#include "kestrova/sistem/dosya.hpp"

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
  // The case folder itself, as it was listed or made: what opens the case later by its path
  // (`ac`) takes only this very folder, whatever another user has put under its name meanwhile.
  dosya::Kimlik kimlik = {};
  bool operator==(const Vaka&) const = default;
};

// The largest case file read. A case file holds a name and a time: a few hundred bytes.
inline constexpr std::size_t AZAMI_BOYUT = 1048576;

// The case root is reached along a way that nobody but the user and root can change
// (ozel_dosya::klasor_ac): every folder on its way is theirs and writable by no one else, and a
// link on it (the root itself may be one, say to a disk of the user's) is followed only when it
// is theirs; anything else raises ozel_dosya::KlasorReddi naming the folder or link and why. The
// root itself may be shared with others (a team folder): everything in it is opened and made
// through the one descriptor of the root that was opened, and a case folder counts only when it
// is a folder (never a link) of the user's own.

// The cases under `kok`, newest first (by `olusturma` as text, descending; equal texts keep the
// order of the root's listing). A missing root, a file or a circle of links in its way, gives an
// empty list. An
// entry without a regular "vaka.json" is skipped silently; one whose case file cannot be read or
// is refused is skipped with the WARNING line "case file skipped: <error type>"; a case file
// larger than AZAMI_BOYUT is refused before it is read (SistemHatasi, EFBIG). A root that cannot
// be reached safely or read, and an error while listing its entries, reach the caller (a
// SistemHatasi kind).
std::vector<Vaka> listele(const std::filesystem::path& kok);

// Creates the case `ad` under `kok` (the root and its missing parents are made, 0700) and gives
// its Vaka. The folder is the first free one of klasor_adi(ad), then " (2)", " (3)" and on; any
// entry under a name (a dangling link too) makes it taken. The case folder is made in the
// root's descriptor and taken (dosya::Klasor::icinde_olustur) only as the new, empty folder of
// the user's own that was made (else KlasorReddi, "replaced"), set to 0700, and its "vaka.json"
// written in it whole or not at all (dosya::Klasor::yeni_dosya_yaz: 0600, never over anything
// and never through a link). `simdi` replaces the current time. Raises GecersizAd before
// touching the disk, or a SistemHatasi kind (DosyaVar when the name was taken meanwhile).
Vaka olustur(const std::filesystem::path& kok, std::string_view ad,
             std::optional<cekirdek::zaman::An> simdi = std::nullopt);

// Opens the case folder `yol` for a capture only when it is still the case folder `kimlik` names
// (Vaka::kimlik, from when the case was listed or made), by the one check that decides whether a
// path still leads to the folder the user chose (dosya::Klasor::kimligiyle_ac, as "Open case
// folder" takes it): a folder exchanged into its name since (another user may rename folders in a
// team's case root), another user's link there, and a case folder gone from there raise
// dosya::KlasorTasindi naming `yol`. The very folder, reached, is checked as dosya::Klasor checks
// a folder (else ozel_dosya::KlasorReddi); other failures raise their SistemHatasi kind. Nothing
// is made.
dosya::Klasor ac(const std::filesystem::path& yol, const dosya::Kimlik& kimlik);

// Why no case can be made under `kok` as it stands now: 0 when the user may make folders there
// (in the root, or, while it is missing, in the nearest folder above it that exists), else the
// error number that says why (EACCES: no permission to write there; EROFS: a read-only file
// system; ENOTDIR: a file where a folder belongs; or whatever examining the way gave). A hint
// for the windows, taken by the path; what a creation really meets is what it reports.
int yazilamama_nedeni(const std::filesystem::path& kok);

}  // namespace kestrova::sistem::vakalar
