// Targets: what attaches to the page (frames in a process of their own, dedicated, shared and
// service workers) and the one preparation every target gets, the page's own session included,
// each hold decided in it by the target's kind; the holds of the capture it is given; the
// service workers' sessions held until a session of their own is ready; and the connection's
// watch and the recorder readying them by it. It records no event and fetches no body.
#pragma once

#include "kestrova/cekirdek/json.hpp"

#include <atomic>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::sistem::cdp {
class Sayfa;
}

namespace kestrova::sistem::yakalayici {

namespace json = kestrova::cekirdek::json;

class DiyalogKaydi;

// The parameters of "Network.enable": with the archive, the room the browser keeps for the
// bodies that "Network.getResponseBody" can still fetch.
json::Deger _ag_ayari(bool arsiv);
// The parameters of "Network.setCacheDisabled" that keep the browser's HTTP cache out of the
// capture, for the page and every target that loads for it: every request goes to the server
// whole, unconditional, so that what is recorded is what this capture's server sent (a kept
// profile would otherwise revalidate what an earlier capture cached, and the browser reports a
// 304 as the cached 200 with its old body), and nothing an earlier capture left decides what
// this one holds.
json::Deger _onbellek_kapali();
// The parameters of "Target.setAutoAttach" that attach every frame in a process of its own
// and every worker as a session of the page's connection, each held before its first request.
json::Deger _otomatik_baglan();
// Whether an attached target of the type `tur` ("targetInfo" "type") loads for the page, so
// that its requests are recorded and held like the page's own: frames, dedicated, shared and
// service workers.
bool _yukleyen_hedef(std::string_view tur);
// What the capture holds on every target it readies, the page's own session among them. Set
// by the page's own preparation (Kayitlar::sayfayi_hazirla) as the connection can answer each
// hold, before the auto-attach, and read by whatever readies a target from then on: the
// connection's watch, or the event recorder.
struct Tutmalar {
  // The network domain's parameters (_ag_ayari).
  json::Deger ag_ayari = json::Deger::object();
  bool kimlik = false;  // requests with a login held before they are sent (_kimlik_tutma)
  bool belge = false;   // document responses held at the response stage (_belge_tutma)
  std::string yazdirma;  // the name of the print counter (_yazdirma_betigi); empty: none
  std::string dunya;     // the name of the engine's own world (SayfaBaglantisi::dunya)
};
// The kind the capture's own tab is readied as: no target the browser reports is of it.
inline constexpr std::string_view SEKME = "(sekme)";
// The one preparation of a target: the commands that ready a target of the type `tur`
// ("targetInfo" "type", or SEKME for the capture's own tab) with the holds `t`, each (method,
// parameters), in the order it is to take them, and what follows them. Each hold by the kind:
// for the tab and every target that loads for the page (_yukleyen_hedef) the network domain
// with `t.ag_ayari` (for a service worker, with the archive, the bodies kept outside its
// process as well: "Network.configureDurableMessages" with the same room), the HTTP cache off,
// the hold of requests with a login (`t.kimlik`; for the tab and a frame in a process of its
// own with `t.belge` together with the hold of its documents at the response stage:
// _belge_tutma), the same auto-attach, and for the tab and a frame in a process of its own the
// print counter named `t.yazdirma` where it is not empty (a frame turns its page domain on for
// it first, the tab has it on already; for the tab it comes before the auto-attach). Any other
// target gets no command. Every target attached is then let run (`calistir`), the tab not (it
// runs).
struct Hazirlik {
  std::vector<std::pair<std::string, json::Deger>> komutlar;
  // It counts print requests: a frame's count belongs to the page's (DiyalogKaydi::cerceve_ekle).
  bool yazdirma = false;
  bool calistir = false;  // "Runtime.runIfWaitingForDebugger" after the commands
};
Hazirlik _hazirlik(std::string_view tur, const Tutmalar& t);
// A service worker that starts for a navigation is attached below the page waiting for the
// debugger, and that session goes as the page's new document commits, often before the
// worker's fetch for the page is answered; the worker's session of its own (attached by the
// connection as the target discovery reports it) reports the whole fetch only when it was
// readied before the worker ran. So a session of a worker that waits for the debugger is let
// run only once a running session of the same worker has been readied, or once the attach to
// it failed; the own attach is asked for at once where the discovery had not reported the
// worker yet. Pure: the caller sends what it decides. At most IZ_SINIRI workers are followed;
// beyond them nothing is held.
class IsciTutucu {
 public:
  // Whether the attach to the worker `hedef` of its own is still to be asked for (the first
  // time it is named); the caller then asks and gives the command's id to `istendi`.
  bool baglanmali(const std::string& hedef);
  void istendi(const std::string& hedef, int istek);
  // The session `oturum` of the worker `hedef` attached, `bekliyor` for the debugger: whether
  // its own run is to wait (not sent now), and the sessions held so far that are to run once
  // this one is readied.
  struct Karar {
    bool tut = false;
    std::vector<std::string> birak;
  };
  Karar baglandi(const std::string& hedef, const std::string& oturum, bool bekliyor);
  // The command `istek` got an error reply: the sessions of its worker to let run now.
  std::vector<std::string> hata(int istek);
  // A session went: it is held no longer.
  void ayrildi(const std::string& oturum);

 private:
  struct Isci {
    int istek = 0;
    bool istendi = false;
    bool hazir = false;
    std::vector<std::string> tutulan;
  };
  std::map<std::string, Isci> _isciler;
};

// What the connection's watch keeps to ready the targets (see SayfaBaglantisi::hedefleri_hazirla
// and hizmet_iscilerini_tarayicidan_bagla): the holds it readies them with (set once it readies
// them, before the navigation), whether each service worker is attached on its own as well, and
// the workers' sessions it holds meanwhile (used by the watch alone).
struct HedefGozcusu {
  std::atomic<const Tutmalar*> tutmalar{nullptr};
  std::atomic<bool> isci_bagla{false};
  IsciTutucu isciler;
};
// Readies a target the moment its "Target.attachedToTarget" is read (see
// SayfaBaglantisi::hedefleri_hazirla): each command of its preparation goes to the new session
// unawaited, in the order the target takes them, and then it is let run. Errors of these (a
// target without the domain, one gone meanwhile) come as replies that no wait claims: such a
// target's requests are then still seen by their events. A service worker's session that waits
// for the debugger runs only as IsciTutucu decides.
void _hedefi_hazirla(cdp::Sayfa& sayfa, const json::Deger& olay, HedefGozcusu& g,
                     DiyalogKaydi& kayit);
// A target the discovery reports ("Target.targetCreated"): a service worker is attached on its
// own, once (where asked to), a shared worker attached as it appears.
void _hedef_bulundu(cdp::Sayfa& sayfa, const json::Deger& olay, HedefGozcusu& g);
// A session that went: its frame's print count with it, and no worker's session is held for it.
void _hedef_ayrildi(const json::Deger& olay, HedefGozcusu& g, DiyalogKaydi& kayit);
// The reply to a command of the watch: an attach to a service worker that failed lets its held
// sessions run.
void _hedef_yaniti(cdp::Sayfa& sayfa, const json::Deger& yanit, HedefGozcusu& g);

}  // namespace kestrova::sistem::yakalayici
