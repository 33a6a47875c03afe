// The per-user paths of the program. Every path is computed on every call from the
// environment and the user's configuration: nothing is cached, no folder is created and no
// file is touched; creating a folder is the business of whoever writes into it.
//
// On Linux the local application data folder is $LOCALAPPDATA when it is set and not empty,
// else $XDG_DATA_HOME, else $HOME/.local/share; the Documents folder is XDG_DOCUMENTS_DIR of
// the user's user-dirs.dirs, else $HOME/Documents.
#pragma once

#include <optional>
#include <string>

namespace kestrova::yollar {

// The data folder: _yerel()/Tessavane. Holds the settings file, the log folder and the crash
// file "cokme.log".
std::string veri_dizini();
// veri_dizini()/gunluk: the rotating log.
std::string gunluk_dizini();
// veri_dizini()/ayarlar.json: the settings.
std::string ayar_dosyasi();
// The package family name of a packaged installation; there is none on Linux.
std::optional<std::string> paket_aile_adi();
// The capture browser's own profile: veri_dizini()/tarayici (or the package's local cache
// under a packaged installation).
std::string tarayici_profili();
// The default case root: _belgeler()/Tessavane.
std::string varsayilan_vaka_koku();

// Private to the module (declared here for its tests).
// The local application data folder.
std::string _yerel();
// The user's Documents folder.
std::string _belgeler();
// The user's home folder: $HOME when set and not empty, else the user database's entry.
std::string _ev();

}  // namespace kestrova::yollar
