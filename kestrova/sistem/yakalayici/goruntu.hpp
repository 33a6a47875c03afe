// Screenshots: the window as it shows, the full page in slices (one picture up to TEK_GORUNTU
// CSS px, else slices of DILIM), screen by screen through the page, and screen by screen
// through an element that scrolls, each into its numbered PNG file of the capture folder. It
// does not decide which way a page is pictured (the run does) nor scroll for the preload.
#pragma once

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/sistem/yakalayici.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::sistem::yakalayici {

namespace json = kestrova::cekirdek::json;

class Kayitlar;

// Internal: a full-page screenshot command failed or got no answer, so the renderer is stuck
// and only a new browser helps. Raised with the CdpHatasi nested as its cause; only `yakala`
// catches it. (C++ reserves names that begin with an underscore and a capital, so the
// engine's private classes carry no leading underscore.)
class GoruntuDondu : public Hata {
 public:
  GoruntuDondu() : Hata("", "GoruntuDondu", "kestrova.sistem.yakalayici.GoruntuDondu") {}
};

inline constexpr std::int64_t TEK_GORUNTU = 16384;  // CSS px, tallest page taken as one image
inline constexpr std::int64_t DILIM = 10000;       // CSS px, height of one slice
inline constexpr double TAM_SAYFA_ALANI = 60000000;  // CSS px^2; above it: screen by screen

// Screenshots.
// The pieces (top, height) of a page `yukseklik` CSS px tall.
std::vector<std::pair<std::int64_t, std::int64_t>> dilimler(std::int64_t yukseklik);
// "ekran.png" for one image, else "ekran-01.png" ... padded to the count's digits (at least 2).
std::vector<std::string> goruntu_adlari(std::int64_t sayi);
// Creates `ad` in `klasor` exclusively and writes the Base64-decoded `veri` into it.
void _png_yaz(const dosya::Klasor& klasor, const std::string& ad, std::string_view veri);
// Full page from "cssContentSize" (`icerik`), its width rounded up to whole pixels, in slices
// of `sinir` CSS px at most from its row `ust` on;
// GoruntuDondu when a screenshot command fails. Gives {"yontem": "tam", "adet": n,
// "kapsanan_px": the bottom row the slices reach, and "ilk_satir": `ust` where it is not 0}.
// `ilerleme` hears of each piece before it.
json::Deger _tam_sayfa(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor,
                       const json::Deger& icerik, const Iptal& iptal,
                       double cekim_suresi = CEKIM_SURESI, std::int64_t sinir = GORUNTU_SINIRI,
                       const ParcaIlerlemesi& ilerleme = {}, std::int64_t ust = 0);
// Screen by screen from the whole layout metrics `olcu`, from the row `ust` on (kept a screen
// above the bottom), screens starting above `ust` + `sinir` CSS px only; each screen is taken
// once the page's animations that end have ended (at most 1.5 s). Gives "yontem" "ekran",
// "adet", "kapsanan_px" (the bottom of the last screen), "ekran_px", "konumlar", and
// "ilk_satir" where the screens begin below the top. A screenshot without reply in its time
// raises SayfaYanitVermiyor.
json::Deger _ekran_ekran(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor,
                         Kayitlar& kayit, const Iptal& iptal, const json::Deger& olcu,
                         double cekim_suresi = CEKIM_SURESI, std::int64_t sinir = GORUNTU_SINIRI,
                         const ParcaIlerlemesi& ilerleme = {}, std::int64_t ust = 0);
// Screen by screen through the container, as _ekran_ekran goes through a page: the container is
// scrolled by the height it shows, each time after a quiet wait of 0.3 s (at most 1.0 s) the
// whole window is taken, and the container's real scroll position recorded; its rows below
// `sinir` are not. Gives "yontem" "oge", "adet", "kapsanan_px" (how far down its content the
// pictures reach), "ekran_px" (the window's size), "konumlar" (the container's scroll
// positions), "kutu" (where it shows in the first picture: x, y, width, height), "icerik_px"
// (its content's height), and each picture's own "pencere_konumlari" (the document's scroll
// position), "kutular" (where the container shows) and "satirlar" (the rows of its content shown
// there, from and to). Where the document scrolls too, a last
// screen is taken with the document scrolled to its bottom and the container at its end. The container is scrolled back to its top at the end.
json::Deger _oge_ekran_ekran(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor,
                             Kayitlar& kayit, const Iptal& iptal, const std::string& nesne,
                             const json::Deger& olcu, double cekim_suresi = CEKIM_SURESI,
                             std::int64_t sinir = GORUNTU_SINIRI,
                             const ParcaIlerlemesi& ilerleme = {});
// The "data" text of a screenshot reply; a reply without it ends the capture.
const std::string& _veri(const json::Deger& cevap);
// The clip of a screenshot: `genislik` by `boy` CSS px from (`x`, `y`), at scale 1.
json::Deger _kirp(double x, double y, const json::Deger& genislik, double boy);

}  // namespace kestrova::sistem::yakalayici
