// Preload and deep scrolling: the page scrolled screen by screen so that what it loads as it is
// scrolled to has come, to its bottom (deep scrolling) or within the preload's steps and time,
// and the same through a page's main scroll container where the document itself stands still
// (found, measured, scrolled and scrolled back). It takes no picture.
#pragma once

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/sistem/yakalayici.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::sistem::yakalayici {

namespace json = kestrova::cekirdek::json;

class Kayitlar;

inline constexpr std::pair<int, int> KAYDIRMA_EN_COK = {500, 900};  // screens, seconds
inline constexpr int SONA_ULASTI = 3;  // passes at the bottom without growth that end deep scrolling
// s of network quiet waited for: after each screen of the preload, after the scroll back to the
// top, after each pass of deep scrolling. The capture's YakalamaAyari::sessizlik_olcegi scales
// them (`olcek` below).
inline constexpr double ON_YUKLEME_SESSIZLIGI = 0.8;
inline constexpr double GERI_KAYDIRMA_SESSIZLIGI = 1.0;
inline constexpr double DERIN_KAYDIRMA_SESSIZLIGI = 1.0;

// Deep scrolling, one screen per pass, until the page stops growing at the bottom or a limit
// is reached ("kaydirma_sinir" appended). Gives "ekran", "s", "durma", "en_cok_ekran",
// "en_cok_s".
json::Deger _kaydir(SayfaBaglantisi& sayfa, Kayitlar& kayit, const Iptal& iptal,
                    int en_cok_ekran, int en_cok_s, std::vector<std::string>& notlar,
                    double olcek = 1.0);

// A page that scrolls inside an element. Its main scroll container (ANA_KAYDIRICI, else, where
// the page stands still, a pane inside a shadow root closed to its scripts, found through the
// browser's view of the document) held as a remote object of the page, by its "objectId"; none
// when the page has none.
std::optional<std::string> _ana_kaydirici(SayfaBaglantisi& sayfa);
// Where the container stands, in whole CSS px: the part of its client area the window shows
// (`x`, `y`, `en`, `boy`), the height of its content (`icerik`, its scrollHeight), and the rows
// of its client area above the window's top (`gizli`, 0 unless it reaches above). GecersizDeger
// when the page answers with something else.
struct OgeKutusu {
  std::int64_t x = 0, y = 0, en = 0, boy = 0, icerik = 0, gizli = 0;
};
OgeKutusu _oge_kutusu(SayfaBaglantisi& sayfa, const std::string& nesne);
// The preload of the container: scrolled by the height it shows, with a quiet wait
// (ON_YUKLEME_SESSIZLIGI times `olcek`) after each step, until a step moves it no further,
// `en_cok_adim` steps are done or the steady clock reaches `son` (`sinir` then); then scrolled
// back to its top. `kaydi` tells whether it moved at all.
struct OgeOnYuklemesi {
  int adim = 0;
  bool kaydi = false;
  bool sinir = false;
};
OgeOnYuklemesi _oge_on_yukle(SayfaBaglantisi& sayfa, const std::string& nesne, Kayitlar& kayit,
                             const Iptal& iptal, int en_cok_adim, double son,
                             double olcek = 1.0);
// The container's scroll position, whole pixels; a page that gives none ends the capture.
std::int64_t _oge_konumu(SayfaBaglantisi& sayfa, const std::string& nesne);
// Scrolls the container to its row `y`, at once.
void _oge_kaydir(SayfaBaglantisi& sayfa, const std::string& nesne, std::int64_t y);

// The page's scroll behaviour and snapping set aside while the capture scrolls it (a smooth
// scroll is still under way when the position is read, a snapping one lands elsewhere than it
// was sent), on the document's root and body, or on the container `nesne`: gives what the page
// had there, which the matching _geri_al puts back, once the pictures are taken.
json::Deger _kaydirma_ayarini_birak(SayfaBaglantisi& sayfa);
void _kaydirma_ayarini_geri_al(SayfaBaglantisi& sayfa, const json::Deger& saklanan);
json::Deger _oge_kaydirma_ayarini_birak(SayfaBaglantisi& sayfa, const std::string& nesne);
void _oge_kaydirma_ayarini_geri_al(SayfaBaglantisi& sayfa, const std::string& nesne,
                                   const json::Deger& saklanan);

}  // namespace kestrova::sistem::yakalayici
