// The event hub: one recorder per capture (Kayitlar) takes every event of the page's
// connection, gives it one number, and hands it with that number to the network log
// (cekirdek::ag_kaydi) and, with the archive, to the exchange recorder (cekirdek::arsiv_kaydi),
// after the credential guard, the dialogs, the downloads and pop-ups, the targets and the
// service workers' sessions have had their look; what the archive decides goes back to the
// log's entries by that same number (_arsivi_aga_yansit). Its methods are defined by the rooms
// that own them (hedefler, diyaloglar, kimlik, belge, acilirlar, govdeler); olaylar.cpp holds
// the order of an event's steps, the drain and the hand-over. It takes no screenshot and
// writes no file.
#pragma once

#include "kestrova/cekirdek/ag_kaydi.hpp"
#include "kestrova/cekirdek/arsiv_kaydi.hpp"
#include "kestrova/cekirdek/json.hpp"
#include "kestrova/sistem/yakalayici.hpp"
#include "kestrova/sistem/yakalayici/belge.hpp"
#include "kestrova/sistem/yakalayici/diyaloglar.hpp"
#include "kestrova/sistem/yakalayici/hedefler.hpp"
#include "kestrova/sistem/yakalayici/isciler.hpp"
#include "kestrova/sistem/yakalayici/sayfa_durumu.hpp"

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrova::sistem::yakalayici {

namespace json = kestrova::cekirdek::json;

inline constexpr double BOSALTMA_SESSIZLIGI = 0.05;  // s without an event that ends the drain
inline constexpr double BOSALTMA_SINIRI = 30;  // s, the longest drain of a page that stays busy

// The event recorder of one capture: every event goes to the network log and, with the
// archive, to the exchange recorder, and each finished response body is fetched at once.
// Events of the targets attached to the page (frames in their own process, dedicated, shared
// and service workers) are recorded like the page's own: each new frame or worker session gets
// the network domain, the hold of requests with a login and the same auto-attach before it is
// let run (by the connection as it reads the attach, where it can), as the page's own session
// is readied (the one preparation, `_hazirlik`), and a body is fetched from the session whose
// event finished it.
class Kayitlar {
 public:
  Kayitlar(SayfaBaglantisi& sayfa, bool arsiv, double govde_suresi = GOVDE_SURESI);
  // One whole event message, numbered (from 1, in the order they come): the network log and
  // the archive are given that number with it, so that they name it alike whatever either
  // of them is not given (a copy of a worker's event neither, the viewer's events the log
  // alone). A failed body fetch (CdpHatasi) leaves that body missing, a
  // failed command to an attached target leaves that target as it is; any other error passes
  // up. A "Page.javascriptDialogOpening" is noted in `diyaloglar` and the dialog dismissed,
  // unless the connection does that itself (`diyaloglari_baglantiya_birak`); a dismissal that
  // fails (the dialog is gone already) is dropped. A download the page starts
  // ("Browser.downloadWillBegin" or "Page.downloadWillBegin") is counted once by its "guid".
  // A new page target ("Target.targetCreated" of type "page", no prerender) that was not there
  // when `acilirlari_kapat` ran is closed ("Target.closeTarget") and counted. Before anything
  // else: an event that names an address with a user name or password (a request, a
  // navigation, a frame, a window the page opens), or the connection's word that it stopped
  // such a request, goes no further: see `kimlik_denetle`.
  void olay(const json::Deger& olay);
  // When a request of the page carried a user name or password: clears the browser's cache
  // ("Network.clearBrowserCache", a failure logged by type name), so that no redirect to it
  // stays in the profile, and raises KimlikliAdres. Else nothing.
  void kimlik_denetle();
  // Refuses every download from now on: "Browser.setDownloadBehavior" with "deny" (events on),
  // or where the browser refuses that command "Page.setDownloadBehavior" with "deny"; the
  // latter's error passes up (a capture that cannot refuse downloads does not run).
  void indirmeleri_reddet();
  // Notes the targets that exist now ("Target.getTargets"; the capture's own tab among them)
  // and switches target discovery on, so that pop-ups and new windows are closed as they
  // appear. Errors pass up.
  void acilirlari_kapat();
  // Hands the holding of credential requests to the connection when it can do that (see
  // SayfaBaglantisi::kimlikli_istekleri_durdur); gives whether it does.
  bool kimlikli_istekleri_baglantiya_birak();
  // Hands the readying of attached targets to the connection when it can do that (see
  // SayfaBaglantisi::hedefleri_hazirla, with `tutmalar`); gives whether it does.
  bool hedefleri_baglantiya_birak();
  // Readies the page's own session as every target is readied (_hazirlik of SEKME), once,
  // before the navigation, with the holds the connection can answer: the dialogs and the page's
  // print requests (`diyaloglari_baglantiya_birak`), the targets as they attach and the
  // service workers on their own too, the requests with a login and, with the archive, the
  // documents the browser shows in a viewer of its own. A hold whose command the page refuses
  // is taken for no target (a WARNING line); any other error passes up.
  void sayfayi_hazirla();
  // Has service workers attached on their own as well when the connection can do that (see
  // SayfaBaglantisi::hizmet_iscilerini_tarayicidan_bagla; after `hedefleri_baglantiya_birak`);
  // gives whether it does. A worker attached on two sessions reports each network event on
  // both: the copy that comes second is passed over.
  bool hizmet_iscilerini_tarayiciya_birak();
  // Handles the events still waiting until none has come for BOSALTMA_SESSIZLIGI s, at most
  // BOSALTMA_SINIRI s in all. A message that is no event (the late reply of a command whose
  // time ran out) is passed over and the drain goes on.
  void bosalt();
  // Leaves the dialogs to the connection when it can dismiss them itself (see
  // SayfaBaglantisi::diyaloglari_kapat); gives whether it does.
  bool diyaloglari_baglantiya_birak();
  // Hands the taking of the bodies of documents the browser shows in a viewer of its own to the
  // connection when it can do that (see SayfaBaglantisi::belgeleri_tut, into
  // `belge_govdeleri`); gives whether it does.
  bool belgeleri_baglantiya_birak();
  // The sessions of the frames of the browser's own document viewer (the PDF viewer's page,
  // chrome-extension://, and the frames below it), while they are attached, oldest first. Their
  // requests are the viewer's, not the page's: none of them goes into the archive, and their
  // network log entries are marked "kaynak" "goruntuleyici".
  std::vector<std::string> goruntuleyici_oturumlari() const;

  cekirdek::ag_kaydi::AgKaydi ag;
  std::optional<cekirdek::arsiv_kaydi::ArsivKaydi> arsiv;
  // What every target is readied with (see sayfayi_hazirla).
  Tutmalar tutmalar;
  DiyalogKaydi diyaloglar;
  AnaCerceve ana_cerceve;  // fed every event
  std::int64_t indirmeler = 0;  // downloads the page started, all refused
  std::int64_t acilirlar = 0;   // pop-ups and new windows closed
  // Set by the connection when it stopped a request with a user name or password.
  std::atomic<bool> kimlikli_durdu{false};
  // The bodies of documents the browser shows in a viewer of its own, as the connection took
  // them (see belgeleri_baglantiya_birak).
  BelgeGovdeleri belge_govdeleri;
  // While set, the steady-clock reading (seconds) by which the page must have answered: no
  // command the recorder sends waits past it (at least KISA_SURE, though). A script that never
  // yields holds the body fetches too, which the page's renderer serves.
  std::optional<double> yanit_son;

 private:
  // The steps of one event, in the order `olay` takes them.
  // Notes an event that names an address with a user name or password, and stops the capture
  // once a request did (kimlik_denetle).
  void _kimlik_gozet(const json::Deger& olay);
  void _indirme(const json::Deger& olay);
  void _yeni_hedef(const json::Deger& olay);
  void _diyalog(const json::Deger& olay);
  // The bodies that waited for this event: those that waited for a session that went, whose
  // requests turn to the session that reported their end, and those whose holder has now
  // reported the end of its request (`olay_oturumu` is the event's session).
  std::vector<std::string> _birakilanlar(std::string_view yontem, const json::Deger& olay,
                                         const std::string& olay_oturumu);
  // A network event under the archive's name of its request, where that is not its request id
  // (IsciKopyalari::arsiv_adi); notes the session of the request's latest event (`_oturum`).
  std::optional<json::Deger> _adlandir(std::string_view yontem, const json::Deger& olay);
  // Hands the event `no` to the network log and, unless it is the browser's own viewer's, to
  // the archive (`adli` in its place where given).
  void _kaydet(std::string_view yontem, const json::Deger& olay,
               const std::optional<json::Deger>& adli, std::uint64_t no);
  void _baglandi(const json::Deger& params);
  // Fetches the bodies the archive waits for now, and `birakilan`.
  void _bekleyenleri_al(const std::vector<std::string>& birakilan,
                        const std::string& olay_oturumu);
  // Fetches the bodies of the archive's keys `govdeler` (and the streams and request bodies it
  // waits for), each on the session that holds it; `olay_oturumu` is the session whose event
  // finished them. With `bekletme`, a worker's body whose end another session reported first
  // waits in `_gecikenler` for its holder's end, or its detach, or the end of the drain, and one
  // its session does not give (an error, or nothing) waits in `_sonra` for the end of the drain.
  void _govdeleri_al(const std::vector<std::string>& govdeler, const std::string& olay_oturumu,
                     bool bekletme = true);
  // At the end of the drain: the bodies still waiting for the session that holds them, and
  // those a worker's session did not give yet, asked of it as they are.
  void _kalanlari_al();
  // The reply time of a command whose own limit is `olagan`.
  double _sure(double olagan) const;

  SayfaBaglantisi& _sayfa;
  std::uint64_t _olay_no = 0;  // the number of the latest event taken
  bool _baglanti_kapatir = false;
  bool _baglanti_hazirlar = false;  // the connection readies attached targets itself
  bool _tarayicidan = false;  // service workers are attached on their own too
  // The service workers' sessions, which the archive reads too.
  cekirdek::arsiv_kaydi::IsciOturumlari _isciler;
  // Their network events as each of their sessions reports them.
  IsciKopyalari _kopyalar{_isciler};
  double _govde_suresi;
  // Session holding bodies -> the keys whose body waits for it, each with the session that
  // reported its end (asked instead once the holder goes).
  std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> _gecikenler;
  // Keys whose body a worker's session did not give yet (it holds what its worker handed on
  // only once the page has it): asked again at the end of the drain.
  std::vector<std::string> _sonra;
  // The archive's name of a request -> the session of its latest network event ("" for the
  // page itself) and its request id there.
  std::unordered_map<std::string, std::pair<std::string, std::string>> _oturum;
  // The frames and sessions of the browser's document viewer.
  GoruntuleyiciIzi _goruntuleyici;
  std::set<std::string> _indirme_izleri;  // the "guid" of each download counted
  std::set<std::string> _hedefler;        // targets known: there before, or closed
  bool _acilir_izle = false;
  bool _kimlikli_goruldu = false;
};

// What the archive decided, handed on to the network log of `kayit`: the exchanges of the
// page and the service workers' fetches it found to be one (`birlesimler`, of
// ArsivKaydi::isci_birlestir), and why it lacks a response's whole body: each entry gets the
// "govde_eksik" of the exchange its event filled, or "istek_gorulmedi" where the archive saw
// no request for it and holds no record of it. Nothing without the archive.
void _arsivi_aga_yansit(Kayitlar& kayit,
                        const std::vector<cekirdek::arsiv_kaydi::Birlesim>& birlesimler);

}  // namespace kestrova::sistem::yakalayici
