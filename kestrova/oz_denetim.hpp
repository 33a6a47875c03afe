// The self-check: the one mode without a window. It captures a small built-in page with the
// real capture engine and a visible browser, verifies the package offline and writes the
// outcome as "oz_denetim.json" into a folder named on the command line. It uses only the
// capture engine and the package layer, so it runs without a Qt application object.
//
// It sends nothing of its own over the network (no stamp, no report, no page archive, no
// video) and reads and changes no settings.
#pragma once

#include "kestrova/cekirdek/json.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::oz_denetim {

// The switch that selects the mode.
inline constexpr std::string_view BAYRAK = "--oz-denetim";

// The built-in page (UTF-8; 163 code points, 173 bytes).
inline constexpr std::string_view SAYFA =
    "<!doctype html><html><head><meta charset='utf-8'><title>Tessavane oz denetim</title>"
    "</head><body><h1>Tessavane</h1><p>Öz denetim sayfası — ğüşıöç</p></body></html>";

// The result file in the output folder, and the case folder beside it.
inline constexpr std::string_view SONUC_DOSYASI = "oz_denetim.json";
inline constexpr std::string_view VAKA = "vaka";

// The output folder when the arguments (without the program's own path) are exactly the
// switch followed by a folder that does not begin with "-"; absent otherwise. Never fails.
std::optional<std::filesystem::path> hedef(const std::vector<std::string>& argumanlar);

// Runs the whole self-check into `klasor` and gives the exit code: 0 when the capture
// verified, else 1. First the program's own folders are judged (ozel_dosya::
// veri_klasorlerini_denetle, the browser profile with everything in it): one that is not the
// user's own, or one that cannot be made or looked through, ends the run at once with 1, the
// reason on standard error and nothing written; one that the capture engine's own check refuses
// later (changed since) ends the capture, with the same reason on standard error and the result
// naming VeriKlasoruReddi. `klasor` and its case folder "vaka" are made
// 0700 whatever the umask; an existing one is taken only when it is a folder (not a link) of the
// user's own that no other user may write into (sistem::dosya::Klasor), else the run ends at
// once with 1, an ERROR line and the folder and the reason on standard error, and nothing is
// written. Both are used only through the descriptors checked, down to the capture folder, its
// verification and the result file, so that a folder renamed away meanwhile still gets the whole
// run and no other folder any of it. The result file is 0600. A `klasor` that cannot be made or
// opened (a file in its place or on its way) gives 1, an ERROR line and the folder and the
// reason on standard error; so does a result file that cannot be written. No error leaves it. An ending signal (sistem::sinyaller) cancels the
// capture: the result then names YakalamaIptal.
int calistir(const std::filesystem::path& klasor);

// Private to the module (declared here for its tests).
// "data:text/html;charset=utf-8," and the page's UTF-8 bytes percent-encoded: everything
// but the unreserved characters of RFC 3986 and "/" becomes "%XX" (upper-case hex).
std::string _adres();
std::string _yuzde_kodla(std::string_view bayt);

}  // namespace kestrova::oz_denetim
