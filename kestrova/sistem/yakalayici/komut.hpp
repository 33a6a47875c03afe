// Commands to the page and the waits on it: a command whose reply does not come in time as the
// page stopped answering, script evaluation in the page, in one of its objects or in a frame
// of its own session, the wait until the page answers at all, and the quiet wait that feeds
// the events meanwhile to the event recorder. It decides nothing of what a reply means.
#pragma once

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/sistem/yakalayici.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::sistem::cdp {
class CdpHatasi;
}

namespace kestrova::sistem::yakalayici {

namespace json = kestrova::cekirdek::json;

class Kayitlar;

inline constexpr double ADIM_SINIRI = 3.0;         // s, default cap of one quiet wait
inline constexpr double YOKLAMA_SURESI = 1;       // s, reply limit of one "are you there" probe
inline constexpr double KOMUT_SURESI = 60;        // s, reply limit of a script evaluation

// Whether `e` is the error of a command that got no reply in its time (not an error reply).
bool _yanitsiz(const cdp::CdpHatasi& e);
// Sends a command to the page; no reply in `sure` raises SayfaYanitVermiyor with the
// CdpHatasi nested, an error reply passes up as it is.
json::Deger _sayfa_komutu(SayfaBaglantisi& sayfa, std::string_view yontem,
                          const json::Deger& parametre, double sure);
// Asks for the engine's own world (SayfaBaglantisi::dunya) under a name new for the capture:
// from then on the engine's scripts run in it. Before the navigation, once.
void _dunyayi_iste(SayfaBaglantisi& sayfa);
// The execution context of the engine's own world in the page's main frame, made where it is
// not known ("Page.getFrameTree", "Page.createIsolatedWorld"); none where the engine did not
// ask for one, or the browser made none (an error reply: the frame is between documents; an INFO
// line). No reply in `sure`: SayfaYanitVermiyor.
std::optional<std::int64_t> _dunya_baglami(SayfaBaglantisi& sayfa, double sure = KOMUT_SURESI);
// "Runtime.evaluate" with the parameters `p` in the engine's own world, where there is one: its
// context is made anew once where the one known went with its document. The reply, as
// _sayfa_komutu.
json::Deger _dunyada_degerlendir(SayfaBaglantisi& sayfa, json::Deger p, double sure);
// The "value" of the evaluated expression's remote object, evaluated in the engine's own world
// (_dunyada_degerlendir); none when it carries no value. A reply without "result" raises
// GecersizDeger; no reply in `sure` SayfaYanitVermiyor.
std::optional<json::Deger> _degerlendir(SayfaBaglantisi& sayfa, std::string_view ifade,
                                        double sure = KOMUT_SURESI);
// Waits until the page answers a trivial evaluation, asking again every YOKLAMA_SURESI s (so that
// `iptal` is polled meanwhile) until the steady-clock reading `son` (seconds); an error reply
// counts as an answer. Still silent at `son`: SayfaYanitVermiyor. With `kayit`, the events that
// came meanwhile are handed to it after each unanswered probe, and a page that still sends them
// (beyond the browser's own network bookkeeping and the dialogs a script opens without end) counts
// as alive, busy rather than hung: it is given until `son` plus `mesgul_payi`, `kayit->yanit_son`
// moving along; still silent then, SayfaMesgulKaldi.
void _yanit_bekle(SayfaBaglantisi& sayfa, double son, const Iptal& iptal,
                  Kayitlar* kayit = nullptr, double mesgul_payi = MESGUL_SINIRI);
// Waits until `sure` seconds passed without a Network-domain event, or `en_fazla` in all,
// feeding every event to `kayit`; YakalamaIptal when `iptal` answers true.
void _bekle(SayfaBaglantisi& sayfa, double sure, Kayitlar& kayit, const Iptal& iptal,
            double en_fazla = ADIM_SINIRI);
// The value of the JavaScript function `islev` called on the page's object `nesne` with the
// plain values `argumanlar` ("Runtime.callFunctionOn", by value); none when it gives none.
// Errors as _degerlendir.
std::optional<json::Deger> _nesnede(SayfaBaglantisi& sayfa, const std::string& nesne,
                                    std::string_view islev,
                                    const json::Deger& argumanlar = json::Deger::array(),
                                    double sure = KOMUT_SURESI);
// The value of a script evaluated in the frame of the session `oturum`; none when it gave none
// or the frame did not answer in `sure` (it went, or is busy).
std::optional<json::Deger> _cercevede(SayfaBaglantisi& sayfa, const std::string& oturum,
                                      std::string_view ifade, double sure);
// The same in the engine's own world of that frame (the world named `dunya`, which the
// frame's first scripts may have made already); none as well where the frame made no such
// world.
std::optional<json::Deger> _cercevenin_dunyasinda(SayfaBaglantisi& sayfa,
                                                  const std::string& oturum,
                                                  const std::string& dunya,
                                                  std::string_view ifade, double sure);

}  // namespace kestrova::sistem::yakalayici
