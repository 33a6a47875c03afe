// Service workers' events: a worker attached on two sessions (below the page and on its own)
// reports each of its network events on both; the copy that comes second is told apart and
// passed over, a worker's own fetch gets a name of its own in the archive where the page's
// request has its id, the mark "from a service worker" is taken off what a worker fetched
// itself, and the sessions that hold a worker's body are named. It keeps no session of its own
// (the capture's IsciOturumlari does), sends nothing and records nothing.
#pragma once

#include "kestrova/cekirdek/arsiv_kaydi.hpp"
#include "kestrova/cekirdek/json.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrova::sistem::yakalayici {

namespace json = kestrova::cekirdek::json;

// The ended requests of service workers whose event counts are kept for copies still on their
// way from another session of the worker (which sends each copy at once).
inline constexpr std::size_t BITEN_ISCI_ISTEGI = 4096;
// What tells the network events of one kind of one request apart (the text of a small JSON
// object), the same for the copies two sessions of a service worker report of one event:
// a request event's address, method and redirect status, a response's address and status, an
// extra-information event's status and head, a data event's decoded length and data; nothing for the
// end of the load; for any other kind, its parameters but their times.
std::string _kopya_izi(std::string_view yontem, const json::Deger& params);

// The requests of the service workers as their sessions report them, by the capture's record of
// the workers' sessions `isciler` (which outlives it).
class IsciKopyalari {
 public:
  explicit IsciKopyalari(const cekirdek::arsiv_kaydi::IsciOturumlari& isciler)
      : _isciler(isciler) {}
  // Whether a network event of a service worker's session was recorded already, as it came
  // on another session of the same worker; notes it otherwise.
  bool ikinci_kopya(std::string_view yontem, const json::Deger& olay);
  // The event with the service-worker mark taken off a response a worker's session reports
  // (see the definition); nothing when it carries no such mark.
  std::optional<json::Deger> yaniti(std::string_view yontem, const json::Deger& olay) const;
  // The archive's name of a request whose event came on session `oturum`: its request id,
  // or, for a request announced under an id that the other side announced first (a service
  // worker's own fetch under the id of the page's request it answers, or the page's request
  // under the id its worker announced first), the id and "@" and the side: the worker's
  // target, for every session of that worker alike, or "" for the page and its frames. So the
  // worker's exchange and the page's stay apart whatever order the sessions report in and
  // whichever of the worker's sessions detaches.
  std::string arsiv_adi(std::string_view yontem, const json::Deger& params,
                        const std::string& kimlik, const std::string& oturum);
  // The sessions to ask for a body whose latest event came on `oturum` under the id `kimlik`,
  // in turn until one gives it: `oturum` itself for the page and its frames; for a service
  // worker its sessions still attached that reported the request, those that reported it from
  // its start first, one attached running before one that waited for the debugger below the
  // page (which goes as the page's document commits, and is asked only where no other saw the
  // request); none when no session of the worker that reported it is left.
  std::vector<std::string> tutanlar(const std::string& oturum, const std::string& kimlik) const;
  // Whether the worker's session `oturum` is attached and has not reported the end of its
  // request `kimlik` yet.
  bool bitirmedi(const std::string& oturum, const std::string& kimlik) const;

 private:
  const cekirdek::arsiv_kaydi::IsciOturumlari& _isciler;
  // Per service worker and request: for each kind of network event, how many such events were
  // recorded and how many each session reported; which sessions reported any of its events,
  // and which its end ("Network.loadingFinished" or "Network.loadingFailed").
  // `izler`: the content (a hash of all but the times) of the last KOPYA_IZI recorded.
  struct IsciSayisi {
    std::int64_t kaydedilen = 0;
    std::unordered_map<std::string, std::int64_t> oturumlar;
    std::deque<std::size_t> izler;
  };
  static constexpr std::size_t KOPYA_IZI = 16;
  struct IsciIstegi {
    std::unordered_map<std::string, IsciSayisi> yontemler;
    std::set<std::string> gorenler, bitirenler, baslatanlar;
    bool bitti = false;
  };
  std::unordered_map<std::string, IsciIstegi> _isci_istekleri;
  // The requests every session that reported them has ended, oldest first: the last
  // BITEN_ISCI_ISTEGI of them are kept for copies still on their way, older ones dropped.
  std::deque<std::string> _biten_isci_istekleri;
  std::unordered_map<std::string, std::string> _ilk_oturum;  // request id -> side first announcing
  std::set<std::string> _takmalar;  // the names given to a worker's own requests
};

}  // namespace kestrova::sistem::yakalayici
