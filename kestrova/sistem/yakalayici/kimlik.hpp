// The credential guard: an address with a user name or password that the page or a target of
// it asks the browser for stops the capture before any of it is recorded: the requests held
// for a look at their address (answered by the connection's watch), the events that name such
// an address, the browser's cache cleared and the capture stopped. It records nothing itself.
#pragma once

#include "kestrova/cekirdek/json.hpp"

#include <atomic>
#include <string_view>

namespace kestrova::sistem::cdp {
class Sayfa;
}

namespace kestrova::sistem::yakalayici {

namespace json = kestrova::cekirdek::json;

inline constexpr double TEMIZLIK_SURESI = 20;      // s, reply limit of clearing the cache
// The Fetch pattern of the requests held for a look at their address before they are sent: an
// address with a user name or password has an "@" in it.
inline constexpr std::string_view KIMLIK_DESENI = "*@*";

// The parameters of "Fetch.enable" that hold each request whose address matches
// KIMLIK_DESENI before it is sent.
json::Deger _kimlik_tutma();
// Whether the event names an address with a user name or password where a request, a
// navigation, a frame or a window of the page carries its address.
bool _kimlikli_olay(const json::Deger& olay);
// The watch's part (see SayfaBaglantisi::kimlikli_istekleri_durdur).
// Answers one request that the connection holds ("Fetch.requestPaused"): let go at once, or
// aborted unsent when its address carries a user name or password (an address that cannot be
// read is taken for one), which it reports through `durdu`.
void _tutulan_istek(cdp::Sayfa& sayfa, const json::Deger& olay, std::atomic<bool>* durdu);

}  // namespace kestrova::sistem::yakalayici
