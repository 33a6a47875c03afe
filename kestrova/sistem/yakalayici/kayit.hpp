// The record: what the capture record ("yakalama.json") and the done line are made of besides
// what the run gathers (the note codes, the format version, the server of the main document,
// the rounding and the notes' text), and the archive's file, written with the browser gone.
// It reads nothing of the page.
#pragma once

#include "kestrova/cekirdek/arsiv_kaydi.hpp"
#include "kestrova/cekirdek/json.hpp"
#include "kestrova/cekirdek/zaman.hpp"
#include "kestrova/sistem/dosya.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::sistem::yakalayici {

namespace json = kestrova::cekirdek::json;

// Capture note codes, in their order of definition.
inline constexpr std::array<std::string_view, 36> NOTLAR = {
    "on_yukleme_sinir", "mhtml_sure_asimi", "arsiv_sinir",
    "kaydirma_sinir",   "video_yok",        "video_kesinti",
    "uzun_sayfa_ekran", "goruntu_geri_cekilme", "sistem_proxy",
    "diyalog_kapatildi", "goruntu_sinir",   "indirme_reddedildi",
    "acilir_kapatildi", "mhtml_yazi_tipi_eksik", "mhtml_utf16",
    "belge_arsivlenmedi", "belge_cizilmedi", "ic_kaydirma",
    "ic_kaydirma_ilk_ekran", "ertelenen_bolum", "sabit_ogeler",
    "mhtml_tuval",      "mhtml_golge_stil", "mhtml_olusturulan_stil",
    "mhtml_video_kapak", "profil_site_verisi", "bolme_kaydirilmadi",
    "cerceve_kaydirilamadi", "gorunurken_acilan", "goruntu_sinir_hedef",
    "ekran_arasi_bosluk", "dogrudan_baglanti", "belge_kesik", "ayni_goruntu",
    "sayfa_buyudu", "cercevede_belge"};

inline constexpr int YAKALAMA_BICIMI = 1;          // format version of "yakalama.json"

// The capture record's "sunucu" from the network log's main document entry `ana` (none: four
// nulls): its "ip", "port", "durum" and "tls", but that no server answered a document a service
// worker made or handed over without one exchange with its fetch, nor one of the browser's
// cache, so that "ip", "port" and "tls" are null for those.
json::Deger _sunucu(const std::optional<json::Deger>& ana);
// Rounding to one decimal as the records write it (the exact binary value, ties to even).
double _bir_ondalik(double x);
// The notes as the done line prints them: ['a', 'b'].
std::string _not_metni(const std::vector<std::string>& notlar);
// Writes the archive's file (cekirdek::warc::DOSYA_ADI) into `klasor`: the finished exchanges of
// `kaydi`, the archive made at `basla_utc`, through a proxy where `vekil`. Gives the record's
// "arsiv": its records, the bodies' megabytes, those without their whole body, and those whose
// head was made anew.
json::Deger _arsivi_yaz(const dosya::Klasor& klasor, cekirdek::arsiv_kaydi::ArsivKaydi& kaydi,
                        cekirdek::zaman::An basla_utc, bool vekil);

}  // namespace kestrova::sistem::yakalayici
