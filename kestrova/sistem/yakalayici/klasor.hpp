// Folders: the case folder opened and checked, the new capture folder named after the local
// time and made through the case folder's descriptor, the removal of an unfinished one and of
// those killed runs left, and the making of the capture's files through its folder's
// descriptor. It knows nothing of the browser, the page or what the files hold.
#pragma once

#include "kestrova/cekirdek/zaman.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/sistem/tanitici.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::sistem::yakalayici {

// Capture folders.
//
// A capture folder under way is marked in its case folder by the file ".<folder>.yakalaniyor"
// (0600), made before the folder and held locked (flock) by the run until the folder is finished
// (it has its manifest) or removed, when the mark goes. A run that is killed lets go of the
// lock and leaves the mark: the next capture of that case (`_yarim_kalanlari_sil`, under the
// case folder's own lock, which the making of a folder takes too) finds the mark unlocked and
// removes the folder it names, unless that folder holds "manifest.json", and then the mark.
// Nothing else is ever removed: not a folder without a mark, not one whose mark a capture holds,
// not a name that is no capture folder's. Where the file system has no locks, no mark is made
// and nothing is removed.

// One capture folder as the run holds it.
struct YakalamaKlasoru {
  std::filesystem::path yol;  // to be shown and stored
  std::string ad;             // its name in the case folder
  std::shared_ptr<const dosya::Klasor> klasor;
  const dosya::Klasor* vaka = nullptr;  // the case folder it lies in
  std::unique_ptr<dosya::Klasor> kendi_vakasi;  // that case folder, when opened for this alone
  Tanitici isaret{-1};  // the mark, locked while the run lasts (-1: no mark)
  // Removes the mark: the folder is finished, or gone.
  void bitir() noexcept;
};

// Opens and checks the case folder `vaka` (dosya::Klasor::olusturup_ac, 0700 when made here).
dosya::Klasor _vaka_ac(const std::filesystem::path& vaka);
// Creates "%Y-%m-%d %H%M%S" of the local time (`simdi`, else the clock) inside the case folder
// `vaka`, or that name with " (2)" to " (99)" when taken (by a folder or by a mark); all 99
// taken raises DosyaVar "no free capture folder name". Its mark is made first. The capture
// folder is 0700 whatever the umask, opened and checked; the engine creates the files in it
// 0600. Removes what killed runs left first (`_yarim_kalanlari_sil`).
YakalamaKlasoru _klasor_ac(const dosya::Klasor& vaka,
                           std::optional<cekirdek::zaman::An> simdi = std::nullopt);
// The same into the case folder `vaka` opened with `_vaka_ac`.
YakalamaKlasoru _klasor_ac(const std::filesystem::path& vaka,
                           std::optional<cekirdek::zaman::An> simdi = std::nullopt);
// Removes the capture folder unless it holds "manifest.json", through its own descriptor and
// the case folder's (the name goes only while it is still this folder), and gives true when it
// is gone; it never raises. The mark goes with the folder, or at once when the manifest is
// there; a folder that could not be removed keeps its mark for the next capture to try again.
bool _yarim_sil(YakalamaKlasoru& klasor) noexcept;
// Removes the capture folders of `vaka` whose runs were killed, as described above, each with
// the INFO line "unfinished capture of an earlier run removed: %d files"; never raises (a
// failure is a WARNING line with the error's type).
void _yarim_kalanlari_sil(const dosya::Klasor& vaka) noexcept;
// Writes all of `b` to `fd`, again after a signal; a failed write raises its kind with `mesaj`.
void _hepsini_yaz(int fd, std::string_view b, const char* mesaj);
// Creates the file `ad` of the capture folder exclusively (never through a link, 0600) and
// writes `b` into it.
void _dosya_yaz(const dosya::Klasor& klasor, const std::string& ad, std::string_view b);

}  // namespace kestrova::sistem::yakalayici
