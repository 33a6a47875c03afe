// The page connection: the DevTools connection of the capture's tab as the engine uses it
// (SayfaBaglantisi, which the engine's tests put their own pages behind), and the real one over
// the browser's pipe with its watch: what must be answered the moment it is read, whatever
// wait reads it (dialogs, held requests and responses, targets waiting for the debugger), is
// handed from there to the room that answers it; a dropped connection becomes the error that
// says why. It decides none of those answers itself.
#pragma once

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/sistem/yakalayici.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::sistem::cdp {
class Sayfa;
}
namespace kestrova::sistem::tarayici {
class Tarayici;
}

namespace kestrova::sistem::yakalayici {

namespace json = kestrova::cekirdek::json;

class DiyalogKaydi;
class BelgeGovdeleri;
struct Tutmalar;

// s past its time after which a receive that gave no event was reading a long message (for a
// connection that cannot tell that itself).
inline constexpr double UZUN_OKUMA = 0.3;

// The DevTools connection of the capture's tab as the engine uses it: one command at a time
// and the events in their order of arrival. The run wraps its cdp::Sayfa in it; the engine's
// tests put their own pages behind it.
class SayfaBaglantisi {
 public:
  virtual ~SayfaBaglantisi() = default;
  // The "result" of the command's reply; CdpHatasi for an error reply or none within `sure`.
  virtual json::Deger komut(std::string_view yontem, const json::Deger& parametre,
                            double sure) = 0;
  // The next event, or none within `zaman_asimi` seconds.
  virtual std::optional<json::Deger> olay_al(double zaman_asimi) = 0;
  // The next event for the final drain, passing over messages that are no event: none once
  // `sessizlik` seconds passed with nothing coming in between whole messages, or once `sure`
  // seconds passed in all. A connection that sees its messages coming in tells a message
  // still being read from silence; this default, built on `olay_al` alone, can only guess
  // it from the clock (a wait that ran UZUN_OKUMA past its time was reading a message).
  virtual std::optional<json::Deger> sessizlige_dek_olay_al(double sessizlik, double sure);

  // The same for the session `oturum` of a target attached to the page (a frame in a process
  // of its own, a worker); the empty session is the page itself. A connection that knows no
  // sessions raises CdpHatasi for any other.
  virtual json::Deger oturum_komut(std::string_view oturum, std::string_view yontem,
                                   const json::Deger& parametre, double sure);

  // Asked once, before the navigation: from then on the connection itself dismisses every
  // JavaScript dialog of the page the moment it opens, also while a command waits for its
  // reply (an open dialog holds every command to the page until it is answered), and notes
  // each in `kayit`, possibly from another thread. False when it cannot: the engine then
  // dismisses the dialogs whose "Page.javascriptDialogOpening" events it takes. A connection
  // that dismisses them has the page's print requests answered too (Tutmalar::yazdirma).
  virtual bool diyaloglari_kapat(DiyalogKaydi& kayit);

  // Asked once, before the navigation and after `diyaloglari_kapat`: from then on the
  // connection itself answers each request of the page and its targets that the Fetch domain
  // holds for its address (KIMLIK_DESENI, held by the preparation: Tutmalar::kimlik), also
  // while a command waits: it lets those without a user name or password go, aborts the others
  // unsent and sets `durdu`. False when it cannot: no request is held, and the recorder then
  // still stops the capture at the request's first event.
  virtual bool kimlikli_istekleri_durdur(std::atomic<bool>& durdu);

  // Asked once, before the auto-attach is switched on: from then on the connection itself
  // readies each target that attaches to the page (a frame in a process of its own, a worker,
  // a service worker, and those attached below them) the moment its attach event is read,
  // whatever wait reads it: a target that waits for the debugger holds what depends on it (a
  // service worker holds the navigation it is to answer) until it is let run, so this cannot
  // wait for the engine to take the event. Each target gets the one preparation (`_hazirlik`)
  // with the holds `tutmalar` as they stand when it attaches; then it is let run (a service
  // worker's session below the page only as IsciTutucu decides). The replies are not awaited.
  // A shared worker, which belongs to no page and so is attached below none, is attached the
  // moment the target discovery reports it (as a rule before its script has come) and readied
  // the same way. `tutmalar` outlives the connection's watch. False when it cannot: the
  // recorder then does the same when it takes the event (and shared workers go unseen).
  virtual bool hedefleri_hazirla(const Tutmalar& tutmalar);
  // Attaches to every service worker on its own as well, as the target discovery reports it
  // (an attach of the browser's, not the page's auto-attach), each readied and let run as
  // `hedefleri_hazirla` does (which comes first). A worker attached below the page is detached
  // and attached anew, running, when a document of its scope commits, and what it fetched
  // before its network domain was on again went unseen there; the worker's own attach keeps
  // its session from the worker's start to its end. (Only the attach below the page holds a
  // new worker before its script is fetched, so both stay; it is let run once the worker's own
  // session is readied.) False when it cannot.
  virtual bool hizmet_iscilerini_tarayicidan_bagla();

  // Asked once, before the navigation and after `kimlikli_istekleri_durdur`: from then on the
  // connection itself answers each document response of the page and of its frames that the
  // Fetch domain holds before the browser takes it in (its response stage, held by the
  // preparation: Tutmalar::belge), also while a command waits: it takes into `depo` the body
  // of one whose type the browser shows in a viewer of its own (_goruntuleyici_turu) and a
  // success status, and lets every one go on unchanged. False when it cannot: no document is
  // held, and such a document then has no body of the server's in the archive.
  virtual bool belgeleri_tut(BelgeGovdeleri& depo);

  // The engine's own world in the page's main frame, in which the engine's scripts run
  // (komut.hpp: _degerlendir): a world of the program's own that sees the page's document but
  // none of the page's scripts' globals or replacements of built-ins, and leaves nothing on the
  // page's window. `ad` names it for the capture (the scripts every document runs first in it
  // find it by that name too); empty while the engine has not asked for it, and then scripts run
  // in the page's own world (a connection the engine's tests put a page behind). `baglam` is
  // its execution context while known; a navigation takes it along with the document.
  // `yapilamadi`: the browser made none for the document there is (its scripts then run in the
  // page's world), asked again after the main frame's next document.
  struct Dunya {
    std::string ad;
    std::optional<std::int64_t> baglam;
    bool yapilamadi = false;
    // The main frame committed a new document: its world is made anew.
    void belge_degisti() {
      baglam.reset();
      yapilamadi = false;
    }
  };
  Dunya dunya;

  json::Deger komut(std::string_view yontem) { return komut(yontem, json::Deger::object(), 60); }
  json::Deger komut(std::string_view yontem, const json::Deger& parametre) {
    return komut(yontem, parametre, 60);
  }
};

// The real page connection of the run: the tab's session `sayfa` of the browser `tar`. It
// dismisses the page's dialogs, answers the requests and responses it holds and readies the
// targets as the connection reads their events, once asked to (SayfaBaglantisi); a call that
// finds the connection dropped raises TarayiciBitti, PencereKapandi or SayfaYanitVermiyor
// instead of the connection's error (see yakala). Both outlive it.
std::unique_ptr<SayfaBaglantisi> _cdp_baglantisi(cdp::Sayfa& sayfa, tarayici::Tarayici& tar);

}  // namespace kestrova::sistem::yakalayici
