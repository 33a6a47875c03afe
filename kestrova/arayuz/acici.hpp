// Opening what a result names (a capture folder, its report, a case folder) in the desktop's
// own programs, which take a path: only while the path still leads to what the program made or
// chose, and through a path that no other user can lead elsewhere.
#pragma once

#include "kestrova/sistem/dosya.hpp"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace kestrova::arayuz::acici {

// What the folder is to the user, for the words of a warning.
enum class Tur { yakalama, vaka };

// A folder as a result or a list keeps it: its path (to be shown), its identity, and the folder
// itself when the program still holds it.
struct BilinenKlasor {
  std::filesystem::path yol;
  std::optional<sistem::dosya::Kimlik> kimlik;
  std::shared_ptr<const sistem::dosya::Klasor> tutulan = {};
};

// The most folders held for the desktop at once (see klasoru_ac).
inline constexpr std::size_t AZAMI_TUTULAN = 64;

// Opens the folder `k` in the desktop's file manager while its path still leads to the folder it
// names (sistem::dosya::Klasor::kimligiyle_ac), handing the desktop a path that no other user
// can lead elsewhere (sistem::dosya::Klasor::disaridan_yol; where that path goes through the
// program's own hold of the folder, the folder stays held, each folder once, until
// AZAMI_TUTULAN other folders have been handed over since it was handed over last). Otherwise
// nothing is opened and a warning over `ust` says why: the folder was moved or replaced (and
// where it lies now, when the program holds it), or why it could not be reached. A folder known
// by no identity (a result made by hand) is opened by its path. Gives whether it was opened;
// nothing is raised.
bool klasoru_ac(QWidget* ust, Tur tur, const BilinenKlasor& k);
// The file `ad` of the capture folder `k` (its report) the same way, and only while `ad` is
// still a regular file there and, when `dosya_kimligi` is known, that very file.
bool dosyayi_ac(QWidget* ust, const BilinenKlasor& k, const std::string& ad,
                const std::optional<sistem::dosya::Kimlik>& dosya_kimligi);

// The sentence that says a folder of the kind `tur` was moved or replaced: "acma.tasindi_yer."
// followed by "yakalama" or "vaka", with {klasor} (`yol`) and {yer}, when `yer` is known, else
// "acma.tasindi." followed by the same with {klasor}. In the active language; paths keep their
// writing direction to themselves.
std::string tasindi_metni(Tur tur, const std::filesystem::path& yol,
                          const std::optional<std::string>& yer);

}  // namespace kestrova::arayuz::acici
