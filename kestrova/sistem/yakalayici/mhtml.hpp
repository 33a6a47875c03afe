// The MHTML snapshot: taken of the page, written to "sayfa.mhtml", and read for what it keeps
// of the page otherwise than the screenshots show it (web fonts it holds no part of, text in a
// two-byte encoding, canvases, styles of shadow roots, adopted stylesheets, poster images),
// which the record notes. It decides nothing of when a snapshot is taken.
#pragma once

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/sistem/dosya.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::sistem::yakalayici {

namespace json = kestrova::cekirdek::json;

class SayfaBaglantisi;

// How many of the web fonts the page loaded (responses of the resource type "Font" with a
// 2xx status in the network log's entries `yanitlar`) the MHTML snapshot `mhtml` holds no
// part of (no "Content-Location" line naming the font's address): the snapshot then shows
// the page in other fonts than the screenshots.
std::int64_t _mhtml_eksik_yazi_tipi(const std::vector<json::Deger>& yanitlar,
                                    std::string_view mhtml);
// Whether the MHTML snapshot `mhtml` holds a part of the address `adres`: a
// "Content-Location" line naming it whole.
bool _mhtml_parcasi_var(std::string_view mhtml, std::string_view adres);
// The notes on what the MHTML snapshot `mhtml` keeps of the page without its look, from the
// page's answer to MHTML_KAYIPLARI, in this order: "mhtml_tuval" (a shown canvas, kept empty),
// "mhtml_golge_stil" (styles inside shadow roots, left out), "mhtml_olusturulan_stil" (adopted
// stylesheets, left out), "mhtml_video_kapak" (a poster image at an http or https address
// that no part holds). An answer of another shape gives none.
std::vector<std::string> _mhtml_kayip_notlari(const std::optional<json::Deger>& kayiplar,
                                              std::string_view mhtml);
// How many of the text parts of the MHTML snapshot `mhtml` (a "text/..." type) hold a NUL byte
// once their transfer encoding is undone: a page in UTF-16 is kept in its own two-byte
// encoding, under a type that names no charset, so that readers of the snapshot show its raw
// markup with NULs between the characters. (An encoding a part's body cannot be decoded in
// counts it too.)
std::int64_t _mhtml_iki_baytli_metin(std::string_view mhtml);
// The MHTML snapshot of the page ("Page.captureSnapshot", reply limit `sure`), written into the
// capture folder's "sayfa.mhtml"; none where the page did not give it ("mhtml_sure_asimi" in
// `notlar`, "sayfa.mhtml" in `yazilamayan`, a WARNING line). A reply without data raises
// GecersizDeger.
std::optional<json::Deger> _anlik_al(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor,
                                     double sure, std::vector<std::string>& notlar,
                                     std::vector<std::string>& yazilamayan);
// What the record notes of the snapshot `mhtml` (its text) of the page whose network log holds
// `yanitlar`: "mhtml_yazi_tipi_eksik", "mhtml_utf16", then _mhtml_kayip_notlari of the page's
// answer to MHTML_KAYIPLARI; each with an INFO line.
void _anlik_notlari(SayfaBaglantisi& sayfa, const std::vector<json::Deger>& yanitlar,
                    std::string_view mhtml, std::vector<std::string>& notlar);

}  // namespace kestrova::sistem::yakalayici
