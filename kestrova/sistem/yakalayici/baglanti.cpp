// The page connection (see baglanti.hpp): the defaults of SayfaBaglantisi for a connection that
// answers nothing itself, and the real one with its watch and the drop of the connection.
#include "kestrova/sistem/yakalayici/baglanti.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/tarayici.hpp"
#include "kestrova/sistem/yakalayici/belge.hpp"
#include "kestrova/sistem/yakalayici/diyaloglar.hpp"
#include "kestrova/sistem/yakalayici/hedefler.hpp"
#include "kestrova/sistem/yakalayici/kimlik.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"

#include <deque>
#include <exception>
#include <sys/wait.h>

namespace kestrova::sistem::yakalayici {

bool SayfaBaglantisi::diyaloglari_kapat(DiyalogKaydi&) { return false; }

bool SayfaBaglantisi::kimlikli_istekleri_durdur(std::atomic<bool>&) { return false; }

bool SayfaBaglantisi::hedefleri_hazirla(const Tutmalar&) { return false; }

bool SayfaBaglantisi::hizmet_iscilerini_tarayicidan_bagla() { return false; }

bool SayfaBaglantisi::belgeleri_tut(BelgeGovdeleri&) { return false; }

std::optional<json::Deger> SayfaBaglantisi::sessizlige_dek_olay_al(double sessizlik, double sure) {
  // No event both when the wait ran out and when the message it took was none: a wait that
  // ended before its time, or well after it (a long message was being read), took a message.
  const double tavan = _saat() + sure;
  for (;;) {
    const double bas = _saat();
    if (bas >= tavan) return std::nullopt;
    auto o = olay_al(std::min(sessizlik, tavan - bas));
    if (o) return o;
    const double gecen = _saat() - bas;
    if (gecen >= sessizlik && gecen < sessizlik + UZUN_OKUMA) return std::nullopt;
  }
}

json::Deger SayfaBaglantisi::oturum_komut(std::string_view oturum, std::string_view yontem,
                                          const json::Deger& parametre, double sure) {
  if (!oturum.empty()) throw cdp::CdpHatasi(std::string(yontem) + ": no such session");
  return komut(yontem, parametre, sure);
}

namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.yakalayici");

// What the watch of the connection needs besides the dialog record: where a held request with
// a login is told (set once it answers them), where the bodies of the documents shown in a
// viewer of the browser's own go (set once it answers held document responses), and what it
// readies the targets with. All are set before the navigation.
struct Gozcu {
  std::atomic<std::atomic<bool>*> durdu{nullptr};
  std::atomic<BelgeGovdeleri*> belgeler{nullptr};
  HedefGozcusu hedefler;
};

// Dismisses the JavaScript dialogs of the capture's tab the moment their events are read,
// whichever wait of the connection reads them: an open dialog holds back the reply to the
// command that waits meanwhile (and every later one), so the dismissal cannot wait for the
// engine to take the event. Each is answered on the session it came from and noted in the
// capture's dialog record; the answer's reply is not awaited (a dialog that the page's own
// navigation closed first gets an error reply, dropped like any late reply). Requests the
// connection holds for a look at their address are answered the same way, for the same reason
// (a navigation's reply waits for its request), and so are targets that attach waiting for
// the debugger (_hedefi_hazirla).
void _diyalog_gozcusu_kur(cdp::Sayfa& sayfa, DiyalogKaydi& kayit, Gozcu& g) {
  sayfa.yanit_gozcu = [&sayfa, &g](const json::Deger& yanit) {
    _hedef_yaniti(sayfa, yanit, g.hedefler);
  };
  sayfa.gozcu = [&sayfa, &kayit, &g](const json::Deger& olay) {
    const std::string_view yontem = _yontem(olay);
    if (yontem == "Fetch.requestPaused") {
      const json::Deger* p = _uye(olay, "params");
      if (p && (p->contains("responseStatusCode") || p->contains("responseErrorReason")))
        _tutulan_yanit(sayfa, olay, g.belgeler.load());
      else
        _tutulan_istek(sayfa, olay, g.durdu.load());
    } else if (yontem == "Target.attachedToTarget") {
      _hedefi_hazirla(sayfa, olay, g.hedefler, kayit);
    } else if (yontem == "Target.targetCreated") {
      _hedef_bulundu(sayfa, olay, g.hedefler);
    } else if (yontem == "Target.detachedFromTarget") {
      _hedef_ayrildi(olay, g.hedefler, kayit);
    } else if (yontem == "Page.javascriptDialogOpening") {
      _diyalogu_kapat(sayfa, olay, kayit);
    }
  };
}

// ---- A dropped page connection: the browser ended, or the capture's tab or window was closed.

// How long a dropped page connection waits for the browser process to end before taking the
// browser as still running: the connection can drop a moment before the process has exited.
constexpr double KOPMA_BEKLEMESI = 2;

// True when `e` is a command's time-out (its nested cause a ZamanAsimi): the browser did not
// answer, which says nothing of a closed tab.
bool _zaman_asimi_mi(const cdp::CdpHatasi& e) {
  const auto* ic = dynamic_cast<const std::nested_exception*>(&e);
  if (!ic || !ic->nested_ptr()) return false;
  try {
    std::rethrow_exception(ic->nested_ptr());
  } catch (const ZamanAsimi&) {
    return true;
  } catch (...) {
  }
  return false;
}

// Whether the page connection is closed: one receive that waits for nothing. The events
// already taken in are set aside meanwhile and keep their place before any new one.
bool _kapali_mi(cdp::Sayfa& sayfa) {
  std::deque<json::Deger> bekleyen;
  bekleyen.swap(sayfa.olaylar);
  bool kapali = false;
  try {
    if (auto o = sayfa.olay_al(0)) bekleyen.push_back(std::move(*o));
  } catch (const cdp::WebSoketHatasi&) {
    kapali = true;
  } catch (const BaglantiKoptu&) {
    kapali = true;
  } catch (const std::exception& e) {
    _log.warning("page connection not examined: %s", tur_adi(e));
  }
  for (auto& o : sayfa.olaylar) bekleyen.push_back(std::move(o));
  sayfa.olaylar.swap(bekleyen);
  return kapali;
}

// Called inside the handler of the connection's error: raises TarayiciBitti or PencereKapandi
// with that error nested. Returns, for the caller to pass the error on, when the job cannot be
// asked about the browser.
void _koptu(tarayici::Tarayici& tar) {
  // Ended here, not by the browser: a reply's time ran out inside a message, the browser still
  // sending (a page that floods the connection, with dialogs say, and never answers).
  bool kesildi = false;
  try {
    kesildi = tar.baglanti()->yarida_kesildi();
  } catch (const std::exception& e) {
    _log.warning("page connection not examined: %s", tur_adi(e));
  }
  if (kesildi) {
    _log.warning(
        "page connection ended: a reply did not come in its time amid the page's messages");
    std::throw_with_nested(SayfaYanitVermiyor());
  }
  std::optional<int> durum;
  bool calisiyor = false;
  try {
    calisiyor = tar.calisiyor(KOPMA_BEKLEMESI, &durum);
  } catch (const std::exception& e) {
    _log.warning("browser state not known after the page connection dropped: %s", tur_adi(e));
    return;
  }
  // The browser quits with exit code 0 when its last window is closed.
  if (calisiyor || (durum && WIFEXITED(*durum) && WEXITSTATUS(*durum) == 0)) {
    _log.warning("page connection dropped: the capture's tab or window was closed");
    std::throw_with_nested(PencereKapandi("the capture's tab or window was closed"));
  }
  const std::string metin = tarayici::bitis_metni(durum);
  _log.warning("browser ended during the capture: %s", metin);
  std::throw_with_nested(
      tarayici::TarayiciBitti(durum, "browser ended during the capture: " + metin));
}

// The real page connection behind the engine's interface. It dismisses the page's dialogs as
// the connection reads them (_diyalog_gozcusu_kur); a call that finds the connection dropped
// raises TarayiciBitti or PencereKapandi instead of the connection's error.
class CdpBaglantisi final : public SayfaBaglantisi {
 public:
  CdpBaglantisi(cdp::Sayfa& sayfa, tarayici::Tarayici& tar) : _sayfa(sayfa), _tar(tar) {}
  ~CdpBaglantisi() override {
    _sayfa.gozcu = nullptr;
    _sayfa.yanit_gozcu = nullptr;
  }
  using SayfaBaglantisi::komut;
  json::Deger komut(std::string_view yontem, const json::Deger& parametre, double sure) override {
    return _koruyarak([&] { return _sayfa.komut(yontem, parametre, sure); });
  }
  json::Deger oturum_komut(std::string_view oturum, std::string_view yontem,
                           const json::Deger& parametre, double sure) override {
    return _koruyarak([&] { return _sayfa.komut(yontem, parametre, sure, oturum); });
  }
  std::optional<json::Deger> olay_al(double zaman_asimi) override {
    return _koruyarak([&] { return _sayfa.olay_al(zaman_asimi); });
  }
  std::optional<json::Deger> sessizlige_dek_olay_al(double sessizlik, double sure) override {
    return _koruyarak([&] { return _sayfa.sessizlige_dek_olay_al(sessizlik, sure); });
  }
  bool diyaloglari_kapat(DiyalogKaydi& kayit) override {
    _diyalog_gozcusu_kur(_sayfa, kayit, _gozcu);
    return true;
  }
  // The watch the dialogs are dismissed by readies the targets (diyaloglari_kapat comes first),
  // shared workers among them, attached as the target discovery reports them.
  bool hedefleri_hazirla(const Tutmalar& tutmalar) override {
    if (!_sayfa.gozcu) return false;
    _gozcu.hedefler.tutmalar.store(&tutmalar);
    return true;
  }
  // Each service worker is attached to on its own as the discovery reports it (discovery is
  // switched on later, before the navigation); the watch readies and runs it like the targets
  // below the page (hedefleri_hazirla comes first).
  bool hizmet_iscilerini_tarayicidan_bagla() override {
    if (!_sayfa.gozcu || !_gozcu.hedefler.tutmalar.load()) return false;
    _gozcu.hedefler.isci_bagla.store(true);
    return true;
  }
  // The requests held for a look at their address are answered by the watch the dialogs are
  // dismissed by (diyaloglari_kapat comes first).
  bool kimlikli_istekleri_durdur(std::atomic<bool>& durdu) override {
    if (!_sayfa.gozcu) return false;
    _gozcu.durdu.store(&durdu);
    return true;
  }
  // So are the document responses held for their bodies.
  bool belgeleri_tut(BelgeGovdeleri& depo) override {
    if (!_sayfa.gozcu) return false;
    _gozcu.belgeler.store(&depo);
    return true;
  }

 private:
  template <class F>
  auto _koruyarak(F&& f) -> decltype(f()) {
    try {
      return f();
    } catch (const cdp::WebSoketHatasi&) {
      _koptu(_tar);
      throw;
    } catch (const BaglantiKoptu&) {
      _koptu(_tar);
      throw;
    } catch (const cdp::CdpHatasi& e) {
      if (!_zaman_asimi_mi(e) && _kapali_mi(_sayfa)) _koptu(_tar);
      throw;
    }
  }

  cdp::Sayfa& _sayfa;
  tarayici::Tarayici& _tar;
  Gozcu _gozcu;
};

}  // namespace

std::unique_ptr<SayfaBaglantisi> _cdp_baglantisi(cdp::Sayfa& sayfa, tarayici::Tarayici& tar) {
  return std::make_unique<CdpBaglantisi>(sayfa, tar);
}

}  // namespace kestrova::sistem::yakalayici
