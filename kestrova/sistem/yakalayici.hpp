// The capture engine: one call of `yakala` turns a web address into a finished capture
// folder inside a case folder: screenshots, optional video, MHTML snapshot, network log, WARC
// archive, capture record and, written last and once, the evidence manifest.
//
// The run is synchronous and runs on the caller's thread. It never logs the address, a page
// title or a path. A capture that fails or is cancelled before its manifest removes its own
// folder; every ordinary error that leaves `yakala` after the folder existed carries
// `Hata::yarim_silindi`.
//
// The implementation is split over yakalayici.cpp (the run, the folders and the record) and
// yakalayici_sayfa.cpp (event recording, page driving, screenshots, the video adapter).
#pragma once

#include "kestrova/cekirdek/ag_kaydi.hpp"
#include "kestrova/cekirdek/arsiv_kaydi.hpp"
#include "kestrova/cekirdek/json.hpp"
#include "kestrova/cekirdek/yukleme.hpp"
#include "kestrova/cekirdek/zaman.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/sistem/tanitici.hpp"
#include "kestrova/sistem/tarayici.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrova::sistem::cdp {
class CdpHatasi;
}

namespace kestrova::sistem::yakalayici {

namespace json = kestrova::cekirdek::json;

// ---------------------------------------------------------------------------------------
// Errors

// The user cancelled. Carries no text.
class YakalamaIptal : public IptalEdildi {
 public:
  YakalamaIptal()
      : IptalEdildi("", "YakalamaIptal", "kestrova.sistem.yakalayici.YakalamaIptal") {}
};

// The browser could not open the address at all (no name resolution, refused connection, TLS
// failure). `kod` is the browser's own error text from the navigation reply, which is also
// the message. A page the server did send (404 and 500 included) is captured, not this.
class SayfaAcilmadi : public Hata {
 public:
  explicit SayfaAcilmadi(const std::string& kod_)
      : Hata(kod_, "SayfaAcilmadi", "kestrova.sistem.yakalayici.SayfaAcilmadi"), kod(kod_) {}
  std::string kod;
};

// The capture's tab or window was closed while the capture ran: the page connection dropped
// while the browser went on running, or the browser quit on its own with exit code 0, as it
// does once its last window is closed. (A browser that was ended or crashed instead raises
// tarayici::TarayiciBitti.) Raised with the connection's error nested.
KESTROVA_HATA(PencereKapandi, Hata, "kestrova.sistem.yakalayici");

// Internal: a full-page screenshot command failed or got no answer, so the renderer is stuck
// and only a new browser helps. Raised with the CdpHatasi nested as its cause; only `yakala`
// catches it. (C++ reserves names that begin with an underscore and a capital, so the
// engine's private classes carry no leading underscore.)
class GoruntuDondu : public Hata {
 public:
  GoruntuDondu() : Hata("", "GoruntuDondu", "kestrova.sistem.yakalayici.GoruntuDondu") {}
};

// The page stopped answering: a command to it after the load (a script evaluation, the layout
// metrics, a screenshot taken screen by screen) got no reply within its time, as when a script
// never yields. Raised with the CdpHatasi of the silent command nested as its cause.
class SayfaYanitVermiyor : public Hata {
 public:
  SayfaYanitVermiyor()
      : Hata("the page stopped answering", "SayfaYanitVermiyor",
             "kestrova.sistem.yakalayici.SayfaYanitVermiyor") {}
};

// The address's server took the request and sent nothing back: the navigation got no answer
// by the load's upper limit and the margin (`saniye`, the seconds it waited). Raised with the
// CdpHatasi of the navigation nested.
class SunucuYanitVermiyor : public Hata {
 public:
  explicit SunucuYanitVermiyor(double saniye_)
      : Hata("the page did not answer", "SunucuYanitVermiyor",
             "kestrova.sistem.yakalayici.SunucuYanitVermiyor"),
        saniye(saniye_) {}
  double saniye;
};

// An address with a user name or password: the typed one, refused before anything starts, or
// one that the page asked the browser for while the capture ran (a redirect, a frame, an image,
// a script's navigation), which stops the capture. Its message names no part of the address.
KESTROVA_HATA(KimlikliAdres, GecersizDeger, "kestrova.sistem.yakalayici");

// An error that is not one of the program's own (out of memory, a standard library error,
// anything else thrown) raised after a capture folder existed: it carries the removal flag for
// it, with the error itself nested as its cause.
class YabanciHata : public Hata, public std::nested_exception {
 public:
  YabanciHata()
      : Hata("an error of a foreign kind", "YabanciHata",
             "kestrova.sistem.yakalayici.YabanciHata") {}
};

// Inside a handler: throws YabanciHata over the error being handled, with the removal flag
// `silindi`.
[[noreturn]] void yabanci_hatayi_at(bool silindi);

// The removal flag of any error: false where it is absent or the error is not one of ours.
bool yarim_silindi(const std::exception& e) noexcept;

// ---------------------------------------------------------------------------------------
// Vocabulary

// Progress step codes, in the order a capture reports them.
inline constexpr std::array<std::string_view, 7> ADIMLAR = {
    "tarayici", "yukleniyor", "on_yukleme", "ekran", "mhtml", "kayit", "manifest"};

// Capture note codes, in their order of definition.
inline constexpr std::array<std::string_view, 26> NOTLAR = {
    "on_yukleme_sinir", "mhtml_sure_asimi", "arsiv_sinir",
    "kaydirma_sinir",   "video_yok",        "video_kesinti",
    "uzun_sayfa_ekran", "goruntu_geri_cekilme", "sistem_proxy",
    "diyalog_kapatildi", "goruntu_sinir",   "indirme_reddedildi",
    "acilir_kapatildi", "mhtml_yazi_tipi_eksik", "mhtml_utf16",
    "belge_arsivlenmedi", "belge_cizilmedi", "ic_kaydirma",
    "ic_kaydirma_ilk_ekran", "ertelenen_bolum", "sabit_ogeler",
    "mhtml_tuval",      "mhtml_golge_stil", "mhtml_olusturulan_stil",
    "mhtml_video_kapak", "profil_site_verisi"};

inline constexpr int YAKALAMA_BICIMI = 1;          // format version of "yakalama.json"
inline constexpr const char* VIDEO_DOSYASI = "video.mp4";  // the recording of the window
inline constexpr double MHTML_SINIRI = 90;         // s, the MHTML snapshot's reply limit
inline constexpr int ON_YUKLEME_ADIMI = 60;        // most screens the preload scrolls
inline constexpr double ON_YUKLEME_SINIRI = 60;    // s, time budget of the preload
inline constexpr double ADIM_SINIRI = 3.0;         // s, default cap of one quiet wait
inline constexpr std::int64_t TEK_GORUNTU = 16384;  // CSS px, tallest page taken as one image
inline constexpr std::int64_t DILIM = 10000;       // CSS px, height of one slice
inline constexpr double TAM_SAYFA_ALANI = 60000000;  // CSS px^2; above it: screen by screen
inline constexpr double CEKIM_SURESI = 60;         // s, reply limit of one screenshot command
inline constexpr std::pair<int, int> KAYDIRMA_EN_COK = {500, 900};  // screens, seconds
inline constexpr int SONA_ULASTI = 3;  // passes at the bottom without growth that end deep scrolling
inline constexpr double GOVDE_SURESI = 30;         // s, reply limit of one body fetch
// s, the margin past the load's upper limit within which the page must answer a first command:
// a page still silent at the upper limit plus this fails with SayfaYanitVermiyor.
inline constexpr double YANIT_PAYI = 10;
inline constexpr double YOKLAMA_SURESI = 1;       // s, reply limit of one "are you there" probe
// s, the most a page that still sends events is given past its answer time (see _yanit_bekle).
inline constexpr double CANLI_PAYI = 60;
inline constexpr double KISA_SURE = 0.05;         // s, the least reply time a command is given
inline constexpr double KOMUT_SURESI = 60;        // s, reply limit of a script evaluation
// CSS px, the most of a page's height the screenshots cover, from its top: some 55 screens of
// 900 px, or five slices. A taller page is pictured down to here ("goruntu_sinir"); its
// archive and MHTML snapshot stay whole.
inline constexpr std::int64_t GORUNTU_SINIRI = 50000;
inline constexpr double GORUNTULEYICI_SURESI = 30;  // s, the most the PDF viewer is given to open
inline constexpr double DURGUNLUK_SURESI = 10;  // s, the most waited for the viewer's still picture
// JavaScript dialogs: each is dismissed as it opens (`Page.handleJavaScriptDialog` with
// "accept" false: an alert is closed, a confirm, prompt or leave-page question is answered no,
// so the page stays where it is). The record keeps the first DIYALOG_LISTESI of them, each
// message cut to DIYALOG_METNI code points, and the count of all.
inline constexpr std::size_t DIYALOG_METNI = 300;
inline constexpr std::size_t DIYALOG_LISTESI = 20;
inline constexpr double DIYALOG_SURESI = 5;        // s, reply limit of one dismissal
// Downloads are refused by the browser before the page opens; each one the page starts is
// counted ("indirmeler"). Pop-ups and new windows are closed as they appear and counted
// ("acilir_pencereler"). Of each, the ids of at most IZ_SINIRI are kept to tell a repeated
// event from a new one.
inline constexpr std::size_t IZ_SINIRI = 4096;
// The ended requests of service workers whose event counts are kept for copies still on their
// way from another session of the worker (which sends each copy at once).
inline constexpr std::size_t BITEN_ISCI_ISTEGI = 4096;
inline constexpr double TEMIZLIK_SURESI = 20;      // s, reply limit of clearing the cache
// The Fetch pattern of the requests held for a look at their address before they are sent: an
// address with a user name or password has an "@" in it.
inline constexpr std::string_view KIMLIK_DESENI = "*@*";

// Scrolls one window height down; true when the page moved.
inline constexpr std::string_view KAYDIR_BIR_EKRAN =
    "(() => { const y = window.scrollY; window.scrollBy(0, window.innerHeight); "
    "return window.scrollY > y; })()";
// Images laid out with a width that are still loading or broken.
inline constexpr std::string_view EKSIK_GORSEL =
    "Array.from(document.images).filter(i => i.getBoundingClientRect().width > 0 && "
    "(!i.complete || i.naturalWidth === 0)).length";

// The elements of the document and of every open shadow root below it, in document order
// within each tree, at most 200000: the body of a function that the page scripts below share
// (`hepsi`).
#define KESTROVA_SAYFA_OGELERI                                                             \
  "const hepsi = []; const yigin = [document]; "                                          \
  "while (yigin.length && hepsi.length < 200000) { const k = yigin.shift(); "              \
  "for (const e of k.querySelectorAll('*')) { if (hepsi.length >= 200000) break; "         \
  "hepsi.push(e); if (e.shadowRoot) yigin.push(e.shadowRoot); } } "
// The page's main scroll container when its document does not scroll (an application's shell:
// `html, body {height: 100%; overflow: hidden}` around a pane that scrolls): the element, or
// null. It is the element whose client area shows the most of the window (at least a fifth of
// it), whose content is taller than that area, and that the user can scroll (overflow-y auto,
// scroll or overlay; visible). A document whose content is more than 2 CSS px taller than the
// window scrolls itself, and has none.
inline constexpr std::string_view ANA_KAYDIRICI =
    "(() => { const se = document.scrollingElement || document.documentElement; "
    "if (!se || se.scrollHeight - window.innerHeight > 2) return null; "
    KESTROVA_SAYFA_OGELERI
    "const vw = window.innerWidth, vh = window.innerHeight; let en = null, alan = vw * vh / 5; "
    "for (const e of hepsi) { if (e === se || e.scrollHeight - e.clientHeight < 2) continue; "
    "const s = getComputedStyle(e); "
    "if (!/^(auto|scroll|overlay)$/.test(s.overflowY) || s.visibility !== 'visible') continue; "
    "const r = e.getBoundingClientRect(); const ust = r.top + e.clientTop, sol = r.left + e.clientLeft; "
    "const a = Math.max(Math.min(ust + e.clientHeight, vh) - Math.max(ust, 0), 0) * "
    "Math.max(Math.min(sol + e.clientWidth, vw) - Math.max(sol, 0), 0); "
    "if (a > alan) { alan = a; en = e; } } return en; })()";
// What the screenshots must know of the page, as [sections, fixed parts]: the elements the
// browser paints only near the window (content-visibility auto), and the shown elements fixed
// to the window or sticky.
inline constexpr std::string_view SAYFA_YAPISI =
    "(() => { " KESTROVA_SAYFA_OGELERI
    "let ertelenen = 0, sabit = 0; for (const e of hepsi) { const s = getComputedStyle(e); "
    "if (s.contentVisibility === 'auto') ertelenen++; "
    "if ((s.position === 'fixed' || s.position === 'sticky') && s.visibility === 'visible') { "
    "const r = e.getBoundingClientRect(); if (r.width > 0 && r.height > 0) sabit++; } } "
    "return [ertelenen, sabit]; })()";
// What of the page the MHTML snapshot keeps without its look, as [canvases, shadow roots with
// styles of their own, adopted stylesheets, poster addresses]: the shown canvases (kept empty),
// the open shadow roots holding a style element or a stylesheet link (kept without them), the
// stylesheets adopted by the document or a shadow root (not kept), and the absolute addresses
// of the videos' poster images (at most 64, each cut to 4096 characters), which the snapshot
// keeps only where it holds a part of that address.
inline constexpr std::string_view MHTML_KAYIPLARI =
    "(() => { " KESTROVA_SAYFA_OGELERI
    "let tuval = 0, golge = 0, benimsenen = (document.adoptedStyleSheets || []).length; "
    "const kapak = []; for (const e of hepsi) { "
    "if (e.shadowRoot) { if (e.shadowRoot.querySelector('style, link[rel~=\"stylesheet\" i]')) "
    "golge++; benimsenen += (e.shadowRoot.adoptedStyleSheets || []).length; } "
    "if (e.localName === 'canvas') { const r = e.getBoundingClientRect(); "
    "if (r.width > 0 && r.height > 0) tuval++; } "
    "if (e.localName === 'video' && e.poster && kapak.length < 64) "
    "kapak.push(String(e.poster).slice(0, 4096)); } "
    "return [tuval, golge, benimsenen, kapak]; })()";
#undef KESTROVA_SAYFA_OGELERI

// The result of one finished capture.
struct YakalamaSonucu {
  std::filesystem::path klasor;  // the new capture folder, to be shown and stored
  std::string manifest_ozeti;    // SHA-256 of the manifest bytes, 64 lower-case hex digits
  json::Deger meta;              // the capture record, as written to "yakalama.json"
  // The capture folder as the engine made and checked it, held open: what comes into the folder
  // after the capture (the stamps, the report) goes through it, never through `klasor` again.
  // Empty in a result made by something else than the engine.
  std::shared_ptr<const dosya::Klasor> dizin = {};
};

using Ilerleme = std::function<void(std::string_view adim)>;
// The progress of the screenshot step: called before piece `sira` (from 1) of `toplam` is taken.
using ParcaIlerlemesi = std::function<void(std::int64_t sira, std::int64_t toplam)>;
using Iptal = std::function<bool()>;
// Deep-scrolling limits: (screens, seconds), clamped to 1..500 and 1..900 after the fraction
// is cut off.
using Kaydirma = std::pair<double, double>;

// ---------------------------------------------------------------------------------------
// What the engine needs of its neighbours

// The video recorder of the user interface, reached only through these two blocking calls
// from the capture's thread. The recorder carries each call over to its own thread.
class Kaydedici {
 public:
  virtual ~Kaydedici() = default;
  // Looks (for up to 10 s) for the browser window whose title holds `isaret` and starts
  // recording it into `dosya` (MP4), a file it creates exclusively and never through a link
  // (the engine names it by a path through the capture folder's descriptor, "/proc/self/fd/N/
  // video.mp4"). (true, "") when it started, else (false, reason code):
  // "pencere_yok" when no window appeared, "kayit_suruyor" when it is recording for another
  // capture, "iptal" when `iptal` said so during the search (within a quarter of a second),
  // "" when the request left no answer.
  virtual std::pair<bool, std::string> baslat(const std::string& isaret, const std::string& dosya,
                                              const Iptal& iptal) = 0;
  // Stops, waits for the file and gives the video details: {"dosya": false} when nothing was
  // recording, else "dosya", "sure_s", "kare", "siyah_ornek", "ornek", "kesintiler", "hata";
  // "dosya" false with the reason in "hata" when the recording failed.
  virtual json::Deger durdur() = 0;
  // The same for a recording that is thrown away (the capture was stopped or failed, so its
  // folder goes): a recorder that can leaves the file unfinished at once instead of waiting
  // for it. By default the ordinary stop.
  virtual json::Deger vazgec() { return durdur(); }
};

// The JavaScript dialogs of one capture, in the order they opened. Safe to use from several
// threads (a connection may dismiss dialogs on a thread of its own).
class DiyalogKaydi {
 public:
  // The step code that dialogs opening from now on are noted with.
  void adim(std::string_view kod);
  // Notes one dialog from the "params" of its "Page.javascriptDialogOpening" event: its "type"
  // and its "message", the message cut to DIYALOG_METNI code points (and "kesik" set then).
  // Past DIYALOG_LISTESI dialogs only the count grows.
  void ekle(const json::Deger& params);
  std::int64_t adet() const;
  // Counts `n` more dialogs beyond the list.
  void say(std::int64_t n);
  // {"adet": all dialogs, "liste": [{"tur", "mesaj", "kesik", "adim"}, ...]}.
  json::Deger json() const;

  // The sessions of the frames in a process of their own that were given the page's answer to
  // print requests, each with a counter of the page's name (Tutmalar::yazdirma), while they are
  // attached (at most IZ_SINIRI).
  void cerceve_ekle(const std::string& oturum);
  void cerceve_sil(const std::string& oturum);
  std::vector<std::string> cerceveler() const;

 private:
  mutable std::mutex _kilit;
  std::string _adim;
  std::set<std::string> _cerceveler;
  std::int64_t _adet = 0;
  json::Deger _liste = json::Deger::array();
};

// The parameters of "Page.handleJavaScriptDialog" that dismiss any dialog.
json::Deger _diyalog_yaniti();

// The kind of viewer of the browser's own that shows a document of the MIME type `mime` (its
// main part, any letter case) in place of a page: "pdf" for a PDF, "resim" for a picture (but
// SVG, which is laid out as a page), "ortam" for a video or a sound; empty for a type the
// browser lays out as a page (HTML, XML, SVG, text) or hands to a download.
std::string _goruntuleyici_turu(std::string_view mime);

// The bodies of the documents of the page and its frames that the browser shows in a viewer of
// its own (a PDF, a picture, a video or a sound opened as the address or in a frame), taken by
// the connection at the response stage of their own request, before the browser handed the
// response to its viewer, which keeps only a page of its own in their place: by request id. At
// most IZ_SINIRI of them, and at most `siniri` bytes in all. Safe to use from several threads
// (the connection may take them on a thread of its own).
class BelgeGovdeleri {
 public:
  explicit BelgeGovdeleri(std::uint64_t siniri = cekirdek::arsiv_kaydi::GOVDE_SINIRI)
      : _siniri(siniri) {}
  struct Govde {
    std::string mime;                    // the type the head names
    std::optional<std::string> baytlar;  // the body, once taken
    // Why it was not taken: "sinir" (past the bound in all), "alinamadi" (the browser gave no
    // body for it), "" while it is still to come.
    std::string neden;
  };
  // Notes a response held for its body (its head naming `mime` and, when it does,
  // `uzunluk` bytes of body as sent); gives whether the body is to be taken: not when the bound
  // leaves no room for it (noted "sinir") or no more can be noted.
  bool baslat(const std::string& kimlik, const std::string& mime,
              std::optional<std::uint64_t> uzunluk);
  // The body taken, or why none was ("sinir" once it is past the bound).
  void koy(const std::string& kimlik, std::string baytlar);
  void eksik(const std::string& kimlik, const std::string& neden);
  // Gives what was noted for `kimlik`, the body taken out; none when nothing was.
  std::optional<Govde> al(const std::string& kimlik);
  // The request ids noted, in no order.
  std::vector<std::string> kimlikler() const;

 private:
  mutable std::mutex _kilit;
  std::uint64_t _siniri;
  std::uint64_t _toplam = 0;
  std::unordered_map<std::string, Govde> _govdeler;
};

// The DevTools connection of the capture's tab as the engine uses it: one command at a time
// and the events in their order of arrival. The run wraps its cdp::Sayfa in it; the engine's
// tests put their own pages behind it.
struct Tutmalar;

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

  json::Deger komut(std::string_view yontem) { return komut(yontem, json::Deger::object(), 60); }
  json::Deger komut(std::string_view yontem, const json::Deger& parametre) {
    return komut(yontem, parametre, 60);
  }
};

// The product's waits and bounds as parameters: tests shorten them. The defaults are the
// product's.
struct YakalamaAyari {
  tarayici::TarayiciAyari tarayici;
  int on_yukleme_adimi = ON_YUKLEME_ADIMI;
  double on_yukleme_siniri = ON_YUKLEME_SINIRI;
  double mhtml_siniri = MHTML_SINIRI;
  double cekim_suresi = CEKIM_SURESI;
  double govde_suresi = GOVDE_SURESI;
  double yanit_payi = YANIT_PAYI;
  std::int64_t goruntu_siniri = GORUNTU_SINIRI;
  double goruntuleyici_suresi = GORUNTULEYICI_SURESI;
  // When set, told of each screenshot piece before it is taken (the user interface shows it).
  ParcaIlerlemesi parca_ilerlemesi;
  // When set, the run talks to its tab through what this gives for the real connection
  // (tests use it to make a command fail).
  std::function<std::unique_ptr<SayfaBaglantisi>(SayfaBaglantisi&)> sayfa_sarici;
};

// ---------------------------------------------------------------------------------------
// The capture

// Captures `adres` into a new capture folder inside `vaka` (created with its parents when
// missing, then opened and checked as a dosya::Klasor: a case folder that is a link, another
// user's, writable by others, or reached along a way another user could change raises
// ozel_dosya::KlasorReddi before anything is made). Every file of the capture is made through
// the descriptors checked: the case folder's, then the new capture folder's; the capture folder's
// path is only shown and stored. A capture folder left by a run that was killed (its mark, see
// `_klasor_ac`, no longer held) is removed first. Reports each step of ADIMLAR through
// `ilerleme` ("mhtml" only with `arsiv`) and polls `iptal` about every 0.2 s and after every
// screenshot piece. `video` is used only
// with a visible window. A frozen full-page screenshot restarts the capture once, in a new
// browser and a new folder, screen by screen. JavaScript dialogs are dismissed as they open
// and listed in the record ("diyaloglar"). The load wait ends on the page-loaded rule, whose
// quiet spell counts only once no request for what the page is drawn from waits for its
// answer (BekleyenCizim); else at the upper limit. A page that has not answered by the load's upper
// limit `ust_sinir` plus `ayar.yanit_payi` (measured from the navigation) fails with
// SayfaYanitVermiyor, and so does a later command to the page that gets no reply in its time.
// The screenshots cover at most `ayar.goruntu_siniri` CSS px of the page's height. A page whose
// document stands still and scrolls inside an element (ANA_KAYDIRICI) has that element preloaded
// (within the preload's steps and time) and pictured screen by screen through it
// (_oge_ekran_ekran; note "ic_kaydirma", record "ic_kaydirma"), or, where it does not move,
// pictured as it shows ("ic_kaydirma_ilk_ekran"); a page with sections the browser paints only
// near the window goes screen by screen ("ertelenen_bolum"); a full-page picture of a page with
// fixed or sticky parts notes "sabit_ogeler"; what the MHTML snapshot keeps without its look is
// noted (_mhtml_kayip_notlari). The capture runs in a tab of its own: the browser's first tab,
// which alone carries its start-up notices, is closed.
//
// Before the navigation, downloads are refused (counted in "indirmeler", note
// "indirme_reddedildi") and pop-ups and new windows are closed as they appear (counted in
// "acilir_pencereler", note "acilir_kapatildi").
//
// An address with a user name or password (cekirdek::adres::kimlik_bilgisi_var) is refused
// with KimlikliAdres before any folder or browser exists; its message names no part of it. A
// request to such an address by the page or any target attached to it (a redirect, a frame, an
// image, a script's navigation, a worker's or service worker's fetch, a WebSocket, a beacon),
// and a redirect whose Location leads there, stops the capture with KimlikliAdres as well: the
// connection holds such requests unsent where it can, the browser's cache is cleared, and the
// folder is removed.
// Errors: YakalamaIptal, KimlikliAdres, SayfaAcilmadi, SayfaYanitVermiyor, tarayici::TarayiciYok
// and the browser start's errors, cdp::CdpHatasi, operating-system errors of the files (DiskDolu
// when the disk is full). A page connection that drops (cdp::WebSoketHatasi, BaglantiKoptu, or a
// CdpHatasi that is no time-out and leaves the connection closed) becomes SayfaYanitVermiyor when
// the connection ended here, a reply's time having run out inside a message (the page kept the
// browser sending, as with dialogs without end), else tarayici::TarayiciBitti (with the browser's
// wait status and the WARNING line "browser ended during the capture: %s") when the browser process
// has ended within 2 s other than with exit code 0, else PencereKapandi (WARNING "page connection
// dropped: the capture's tab or window was closed"). A page whose main frame ends on the browser's
// own error page (its own navigation failed: too many redirects, say) fails with SayfaAcilmadi and
// the browser's error text, as the typed address would. Every error raised after the capture folder
// exists carries `yarim_silindi`: one of a foreign kind (not derived from Hata) arrives as
// YabanciHata with it nested.
YakalamaSonucu yakala(const std::string& adres, const std::filesystem::path& vaka,
                      const Ilerleme& ilerleme = {}, const Iptal& iptal = {},
                      double ust_sinir = cekirdek::yukleme::UST_SINIR, bool gorunur = true,
                      bool arsiv = true, std::optional<Kaydirma> kaydirma = std::nullopt,
                      Kaydedici* video = nullptr, const YakalamaAyari& ayar = {});
// The same into a case folder its caller opened and checked already.
YakalamaSonucu yakala(const std::string& adres, const dosya::Klasor& vaka,
                      const Ilerleme& ilerleme = {}, const Iptal& iptal = {},
                      double ust_sinir = cekirdek::yukleme::UST_SINIR, bool gorunur = true,
                      bool arsiv = true, std::optional<Kaydirma> kaydirma = std::nullopt,
                      Kaydedici* video = nullptr, const YakalamaAyari& ayar = {});

// ---------------------------------------------------------------------------------------
// The pieces of the engine (private to it; declared here for its tests)

// Capture folders.
//
// A capture folder under way is marked in its case folder by the file ".<folder>.yakalaniyor"
// (0600), made before the folder and held locked (flock) by the run until the folder is finished
// (it has its manifest) or removed, when the mark goes. A run that is killed lets go of the
// lock and leaves the mark: the next capture of that case (`_yarim_kalanlari_sil`, under the
// case folder's own lock, which the making of a folder takes too) finds the mark unlocked and
// removes the folder it names, unless that folder holds "manifest.json", and then the mark.
// Nothing else is ever removed: not a folder without a mark, not one whose mark a capture holds,
// not a name that is no capture folder's. Where the file system has no locks, no mark is made
// and nothing is removed.

// One capture folder as the run holds it.
struct YakalamaKlasoru {
  std::filesystem::path yol;  // to be shown and stored
  std::string ad;             // its name in the case folder
  std::shared_ptr<const dosya::Klasor> klasor;
  const dosya::Klasor* vaka = nullptr;  // the case folder it lies in
  std::unique_ptr<dosya::Klasor> kendi_vakasi;  // that case folder, when opened for this alone
  Tanitici isaret{-1};  // the mark, locked while the run lasts (-1: no mark)
  // Removes the mark: the folder is finished, or gone.
  void bitir() noexcept;
};

// Opens and checks the case folder `vaka` (dosya::Klasor::olusturup_ac, 0700 when made here).
dosya::Klasor _vaka_ac(const std::filesystem::path& vaka);
// Creates "%Y-%m-%d %H%M%S" of the local time (`simdi`, else the clock) inside the case folder
// `vaka`, or that name with " (2)" to " (99)" when taken (by a folder or by a mark); all 99
// taken raises DosyaVar "no free capture folder name". Its mark is made first. The capture
// folder is 0700 whatever the umask, opened and checked; the engine creates the files in it
// 0600. Removes what killed runs left first (`_yarim_kalanlari_sil`).
YakalamaKlasoru _klasor_ac(const dosya::Klasor& vaka,
                           std::optional<cekirdek::zaman::An> simdi = std::nullopt);
// The same into the case folder `vaka` opened with `_vaka_ac`.
YakalamaKlasoru _klasor_ac(const std::filesystem::path& vaka,
                           std::optional<cekirdek::zaman::An> simdi = std::nullopt);
// Removes the capture folder unless it holds "manifest.json", through its own descriptor and
// the case folder's (the name goes only while it is still this folder), and gives true when it
// is gone; it never raises. The mark goes with the folder, or at once when the manifest is
// there; a folder that could not be removed keeps its mark for the next capture to try again.
bool _yarim_sil(YakalamaKlasoru& klasor) noexcept;
// Removes the capture folders of `vaka` whose runs were killed, as described above, each with
// the INFO line "unfinished capture of an earlier run removed: %d files"; never raises (a
// failure is a WARNING line with the error's type).
void _yarim_kalanlari_sil(const dosya::Klasor& vaka) noexcept;
// Writes all of `b` to `fd`, again after a signal; a failed write raises its kind with `mesaj`.
void _hepsini_yaz(int fd, std::string_view b, const char* mesaj);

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
// The parameters of "Fetch.enable" that hold each request whose address matches
// KIMLIK_DESENI before it is sent.
json::Deger _kimlik_tutma();
// The parameters of "Fetch.enable" that hold, besides the requests _kimlik_tutma holds (when
// `kimlik`), every document response at the response stage.
json::Deger _belge_tutma(bool kimlik);
// The capture tab's main frame as the page's own events tell it: whether its document is the
// browser's own error page (a navigation that failed: too many redirects, a refused
// connection), and the browser's error text for the navigation that ended there.
class AnaCerceve {
 public:
  // One event of the page's connection; those of attached targets (with a "sessionId") and
  // of frames below the main one change nothing.
  void olay(const json::Deger& olay);
  bool hata_sayfasinda() const { return !_hata_adresi.empty(); }
  // The error page's own address ("chrome-error://chromewebdata/"; never the address that
  // failed), empty when the frame is not on it.
  const std::string& hata_adresi() const { return _hata_adresi; }
  // The browser's error text ("net::ERR_TOO_MANY_REDIRECTS"), or empty when no event told it.
  std::string hata_metni() const;
  // The MIME type of the main frame's last document as the browser took it, and the loader of
  // that document (a navigation's document request has the loader's id).
  const std::string& mime() const { return _mime; }
  const std::string& yukleyici() const { return _yukleyici; }
  // The documents the main frame has committed ("Page.frameNavigated").
  std::int64_t belgeler() const { return _belgeler; }

 private:
  std::string _hata_adresi;
  std::string _mime;
  std::string _yukleyici;  // the loader of the main frame's last document
  std::int64_t _belgeler = 0;
  // The error texts of the page's documents that failed to load, by request id, newest last
  // (the last HATA_IZI of them).
  std::vector<std::pair<std::string, std::string>> _basarisizlar;
  static constexpr std::size_t HATA_IZI = 16;
};
// The requests for what the page is drawn from (documents, style sheets, scripts, images,
// fonts, media) that were sent and have had no answer yet, of the page and of the targets
// attached to it: while one waits, the page has not loaded, however quiet the network is (a
// server that is slow to answer sends no events meanwhile). Past IZ_SINIRI waiting requests,
// further ones are not followed.
class BekleyenCizim {
 public:
  // One event of the page's connection: a request of such a type waits from its
  // "Network.requestWillBeSent" until its response, its failure or its end ("...Finished"),
  // or until the session it was announced on is detached.
  void olay(const json::Deger& olay);
  std::size_t sayi() const { return _bekleyen.size(); }

 private:
  std::unordered_map<std::string, std::string> _bekleyen;  // request id -> its session
};
inline constexpr double OTURUM_SURESI = 10;  // s, reply limit of a command to an attached target
inline constexpr double BOSALTMA_SESSIZLIGI = 0.05;  // s without an event that ends the drain
// s past its time after which a receive that gave no event was reading a long message (for a
// connection that cannot tell that itself).
inline constexpr double UZUN_OKUMA = 0.3;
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
  void _baglandi(const json::Deger& params);
  void _diyalog(const json::Deger& olay);
  void _indirme(const json::Deger& olay);
  void _yeni_hedef(const json::Deger& olay);
  // The reply time of a command whose own limit is `olagan`.
  double _sure(double olagan) const;

  SayfaBaglantisi& _sayfa;
  std::uint64_t _olay_no = 0;  // the number of the latest event taken
  bool _baglanti_kapatir = false;
  bool _baglanti_hazirlar = false;  // the connection readies attached targets itself
  bool _tarayicidan = false;  // service workers are attached on their own too
  // Whether a network event of a service worker's session was recorded already, as it came
  // on another session of the same worker; notes it otherwise.
  bool _ikinci_kopya(std::string_view yontem, const json::Deger& olay);
  // The event with the service-worker mark taken off a response a worker's session reports
  // (see the definition); nothing when it carries no such mark.
  std::optional<json::Deger> _isci_yaniti(std::string_view yontem, const json::Deger& olay) const;
  // The service workers' sessions, which the archive reads too.
  cekirdek::arsiv_kaydi::IsciOturumlari _isciler;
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
  double _govde_suresi;
  // The archive's name of a request whose event came on session `oturum`: its request id,
  // or, for a request announced under an id that the other side announced first (a service
  // worker's own fetch under the id of the page's request it answers, or the page's request
  // under the id its worker announced first), the id and "@" and the side: the worker's
  // target, for every session of that worker alike, or "" for the page and its frames. So the
  // worker's exchange and the page's stay apart whatever order the sessions report in and
  // whichever of the worker's sessions detaches.
  std::string _arsiv_adi(std::string_view yontem, const json::Deger& params,
                         const std::string& kimlik, const std::string& oturum);

  // Fetches the bodies of the archive's keys `govdeler` (and the streams and request bodies it
  // waits for), each on the session that holds it; `olay_oturumu` is the session whose event
  // finished them. With `bekletme`, a worker's body whose end another session reported first
  // waits in `_gecikenler` for its holder's end, or its detach, or the end of the drain, and one
  // its session does not give (an error, or nothing) waits in `_sonra` for the end of the drain.
  void _govdeleri_al(const std::vector<std::string>& govdeler, const std::string& olay_oturumu,
                     bool bekletme = true);
  // The sessions to ask for a body whose latest event came on `oturum` under the id `kimlik`,
  // in turn until one gives it: `oturum` itself for the page and its frames; for a service
  // worker its sessions still attached that reported the request, those that reported it from
  // its start first, one attached running before one that waited for the debugger below the
  // page (which goes as the page's document commits, and is asked only where no other saw the
  // request); none when no session of the worker that reported it is left.
  std::vector<std::string> _tutanlar(const std::string& oturum, const std::string& kimlik) const;
  // Whether the worker's session `oturum` is attached and has not reported the end of its
  // request `kimlik` yet.
  bool _bitirmedi(const std::string& oturum, const std::string& kimlik) const;
  // Session holding bodies -> the keys whose body waits for it, each with the session that
  // reported its end (asked instead once the holder goes).
  std::unordered_map<std::string, std::vector<std::pair<std::string, std::string>>> _gecikenler;
  // Keys whose body a worker's session did not give yet (it holds what its worker handed on
  // only once the page has it): asked again at the end of the drain.
  std::vector<std::string> _sonra;
  // The archive's name of a request -> the session of its latest network event ("" for the
  // page itself) and its request id there.
  std::unordered_map<std::string, std::pair<std::string, std::string>> _oturum;
  std::unordered_map<std::string, std::string> _ilk_oturum;  // request id -> side first announcing
  std::set<std::string> _takmalar;  // the names given to a worker's own requests
  // Notes the frames and sessions of the browser's document viewer from one event; true when
  // the event came on one of its sessions.
  bool _goruntuleyicinin(std::string_view yontem, const json::Deger& olay);
  std::set<std::string> _goruntuleyici_cerceveleri;  // frames whose document is the viewer's
  std::vector<std::string> _goruntuleyici_oturum_listesi;  // their sessions, oldest first
  std::unordered_map<std::string, std::string> _cerceve_oturumlari;  // iframe session -> target
  std::set<std::string> _indirme_izleri;  // the "guid" of each download counted
  std::set<std::string> _hedefler;        // targets known: there before, or closed
  bool _acilir_izle = false;
  bool _kimlikli_goruldu = false;
};

// Whether the event names an address with a user name or password where a request, a
// navigation, a frame or a window of the page carries its address.
bool _kimlikli_olay(const json::Deger& olay);
// What tells the network events of one kind of one request apart (the text of a small JSON
// object), the same for the copies two sessions of a service worker report of one event:
// a request event's address, method and redirect status, a response's address and status, an
// extra-information event's status and head, a data event's decoded length and data; nothing for the
// end of the load; for any other kind, its parameters but their times.
std::string _kopya_izi(std::string_view yontem, const json::Deger& params);

// What the archive decided, handed on to the network log of `kayit`: the exchanges of the
// page and the service workers' fetches it found to be one (`birlesimler`, of
// ArsivKaydi::isci_birlestir), and why it lacks a response's whole body: each entry gets the
// "govde_eksik" of the exchange its event filled, or "istek_gorulmedi" where the archive saw
// no request for it and holds no record of it. Nothing without the archive.
void _arsivi_aga_yansit(Kayitlar& kayit,
                        const std::vector<cekirdek::arsiv_kaydi::Birlesim>& birlesimler);
// The capture record's "sunucu" from the network log's main document entry `ana` (none: four
// nulls): its "ip", "port", "durum" and "tls", but that no server answered a document a service
// worker made or handed over without one exchange with its fetch, nor one of the browser's
// cache, so that "ip", "port" and "tls" are null for those.
json::Deger _sunucu(const std::optional<json::Deger>& ana);

// What the kept profile held of the captured site as the capture began, which the page may
// read (an earlier capture's search, highlighted anew): the note "profil_site_verisi".
struct SiteVerisi {
  bool cerez = false;  // cookies that go to the address
  // Storage of the address's origin that the browser counts: service workers, IndexedDB, Cache
  // Storage, file systems.
  bool depo = false;
  // Its local storage as the page's first document found it before any of its scripts ran;
  // none while not known (the main frame had committed another document by the time it was
  // read, or the page gave no count).
  std::optional<bool> yerel;
  bool var() const { return cerez || depo || yerel.value_or(false); }
};
// Asks the browser, before the navigation, for the cookies that go to `adres`
// ("Network.getCookies") and the storage of its origin ("Storage.getUsageAndQuota"); a kind the
// browser does not tell (an error reply) stays false, with an INFO line naming the error's type.
// Connection errors pass up.
SiteVerisi _site_verisi(SayfaBaglantisi& sayfa, const std::string& adres);
// The script every document of the tab runs first: in the top frame, it keeps the number of
// items of its local storage under a hidden property named `ad`; and the expression that gives
// that number (null where there is none).
std::string _yerel_depo_betigi(const std::string& ad);
std::string _yerel_depo_sayaci(const std::string& ad);

// Page driving.
// Whether `e` is the error of a command that got no reply in its time (not an error reply).
bool _yanitsiz(const cdp::CdpHatasi& e);
// Sends a command to the page; no reply in `sure` raises SayfaYanitVermiyor with the
// CdpHatasi nested, an error reply passes up as it is.
json::Deger _sayfa_komutu(SayfaBaglantisi& sayfa, std::string_view yontem,
                          const json::Deger& parametre, double sure);
// The "value" of the evaluated expression's remote object; none when it carries no value.
// A reply without "result" raises GecersizDeger; no reply in `sure` SayfaYanitVermiyor.
std::optional<json::Deger> _degerlendir(SayfaBaglantisi& sayfa, std::string_view ifade,
                                        double sure = KOMUT_SURESI);
// Waits until the page answers a trivial evaluation, asking again every YOKLAMA_SURESI s (so that
// `iptal` is polled meanwhile) until the steady-clock reading `son` (seconds); an error reply
// counts as an answer. Still silent at `son`: SayfaYanitVermiyor. With `kayit`, the events that
// came meanwhile are handed to it after each unanswered probe, and a page that still sends them
// (beyond the browser's own network bookkeeping and the dialogs a script opens without end) counts
// as alive, busy rather than hung: it is given until `son` plus CANLI_PAYI, `kayit->yanit_son`
// moving along.
void _yanit_bekle(SayfaBaglantisi& sayfa, double son, const Iptal& iptal,
                  Kayitlar* kayit = nullptr);
// Waits until `sure` seconds passed without a Network-domain event, or `en_fazla` in all,
// feeding every event to `kayit`; YakalamaIptal when `iptal` answers true.
void _bekle(SayfaBaglantisi& sayfa, double sure, Kayitlar& kayit, const Iptal& iptal,
            double en_fazla = ADIM_SINIRI);
// Deep scrolling, one screen per pass, until the page stops growing at the bottom or a limit
// is reached ("kaydirma_sinir" appended). Gives "ekran", "s", "durma", "en_cok_ekran",
// "en_cok_s".
json::Deger _kaydir(SayfaBaglantisi& sayfa, Kayitlar& kayit, const Iptal& iptal,
                    int en_cok_ekran, int en_cok_s, std::vector<std::string>& notlar);

// Screenshots.
// The pieces (top, height) of a page `yukseklik` CSS px tall.
std::vector<std::pair<std::int64_t, std::int64_t>> dilimler(std::int64_t yukseklik);
// "ekran.png" for one image, else "ekran-01.png" ... padded to the count's digits (at least 2).
std::vector<std::string> goruntu_adlari(std::int64_t sayi);
// Creates `ad` in `klasor` exclusively and writes the Base64-decoded `veri` into it.
void _png_yaz(const dosya::Klasor& klasor, const std::string& ad, std::string_view veri);
// Full page from "cssContentSize" (`icerik`), its width rounded up to whole pixels, in slices
// of its top `sinir` CSS px at most;
// GoruntuDondu when a screenshot command fails. Gives {"yontem": "tam", "adet": n,
// "kapsanan_px": the height the slices cover}. `ilerleme` hears of each piece before it.
json::Deger _tam_sayfa(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor,
                       const json::Deger& icerik, const Iptal& iptal,
                       double cekim_suresi = CEKIM_SURESI, std::int64_t sinir = GORUNTU_SINIRI,
                       const ParcaIlerlemesi& ilerleme = {});
// Screen by screen from the whole layout metrics `olcu`, screens starting above `sinir` CSS px
// only. Gives "yontem" "ekran", "adet", "kapsanan_px" (the bottom of the last screen),
// "ekran_px", "konumlar". A screenshot without reply in its time raises SayfaYanitVermiyor.
json::Deger _ekran_ekran(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor,
                         Kayitlar& kayit, const Iptal& iptal, const json::Deger& olcu,
                         double cekim_suresi = CEKIM_SURESI, std::int64_t sinir = GORUNTU_SINIRI,
                         const ParcaIlerlemesi& ilerleme = {});

// The PDF viewer's state as its own page keeps it ("loading", "success", "failed"); empty
// where the frame holds no viewer.
inline constexpr std::string_view GORUNTULEYICI_DURUMU =
    "(() => { const v = document.querySelector('pdf-viewer'); "
    "return v ? String(v.loadState_) : ''; })()";
// Sets the viewer to show the whole of its page, as its own "fit to page" button does; true
// when it took it.
inline constexpr std::string_view SAYFAYA_SIGDIR =
    "(() => { const v = document.querySelector('pdf-viewer'); const g = v && v.viewport_; "
    "if (!g || typeof g.setFittingType !== 'function') return false; "
    "g.setFittingType('fit-to-page'); return true; })()";
// A PDF the browser shows in its own viewer, pictured as a person sees it there: once the viewer
// says it has opened the document (at most `sure` s, the events recorded meanwhile), set to show
// its first page whole, and once two pictures of the window in a row are alike (at most
// DURGUNLUK_SURESI s), the window is written to "ekran.png". (A picture beyond the window would
// lay the viewer out anew, and show it empty.) Gives {"yontem": "goruntuleyici", "adet": 1,
// "kapsanan_px": the window's height}; `durum` tells what the picture shows: "ilk_sayfa" (the
// first page whole), "gorunen" (the document as the viewer opened it, not fitted), "acilamadi"
// (the viewer could not open it: its error), "cizilmedi" (it did not say in time that it had).
json::Deger _goruntuleyici_resmi(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor,
                                 Kayitlar& kayit, const Iptal& iptal, const json::Deger& olcu,
                                 std::string& durum, double sure = GORUNTULEYICI_SURESI,
                                 double cekim_suresi = CEKIM_SURESI);
// What the capture record says of a document the browser showed in a viewer of its own as the
// page (its "belge"), null for a page: "tur" (the MIME type), "goruntuleyici"
// (_goruntuleyici_turu), "arsivlendi" (whether the archive holds the server's whole body of it),
// "boyut" and "sha256" of that body (null when not), "neden" (why not: "arsiv_kapali" without an
// archive, "sinir" past the archive's body total, "alinamadi" when the browser gave no body,
// "tutulmadi" when the connection did not take it; null when archived), "goruntu" (`goruntu`,
// what the picture shows: for a PDF see _goruntuleyici_resmi, "sayfa" for the page the browser
// made for a picture or a video). With the archive, first every body the connection took goes
// into the exchange of its document's own request, in place of what the browser gave (the
// viewer's page), and a PDF document of the page or a frame whose body was not taken keeps
// none: what the browser gave of it is its viewer's page.
json::Deger _belge_kaydi(Kayitlar& kayit, const std::string& goruntu);
// A page that scrolls inside an element. Its main scroll container (ANA_KAYDIRICI) held as a
// remote object of the page, by its "objectId"; none when the page has none.
std::optional<std::string> _ana_kaydirici(SayfaBaglantisi& sayfa);
// The value of the JavaScript function `islev` called on the page's object `nesne` with the
// plain values `argumanlar` ("Runtime.callFunctionOn", by value); none when it gives none.
// Errors as _degerlendir.
std::optional<json::Deger> _nesnede(SayfaBaglantisi& sayfa, const std::string& nesne,
                                    std::string_view islev,
                                    const json::Deger& argumanlar = json::Deger::array(),
                                    double sure = KOMUT_SURESI);
// Where the container stands, in whole CSS px: the part of its client area the window shows
// (`x`, `y`, `en`, `boy`), the height of its content (`icerik`, its scrollHeight), and the rows
// of its client area above the window's top (`gizli`, 0 unless it reaches above). GecersizDeger
// when the page answers with something else.
struct OgeKutusu {
  std::int64_t x = 0, y = 0, en = 0, boy = 0, icerik = 0, gizli = 0;
};
OgeKutusu _oge_kutusu(SayfaBaglantisi& sayfa, const std::string& nesne);
// The preload of the container: scrolled by the height it shows, with a quiet wait of 0.8 s
// after each step, until a step moves it no further, `en_cok_adim` steps are done or the
// steady clock reaches `son` (`sinir` then); then scrolled back to its top. `kaydi` tells
// whether it moved at all.
struct OgeOnYuklemesi {
  int adim = 0;
  bool kaydi = false;
  bool sinir = false;
};
OgeOnYuklemesi _oge_on_yukle(SayfaBaglantisi& sayfa, const std::string& nesne, Kayitlar& kayit,
                             const Iptal& iptal, int en_cok_adim, double son);
// Screen by screen through the container, as _ekran_ekran goes through a page: the container is
// scrolled by the height it shows, each time after a quiet wait of 0.3 s (at most 1.0 s) the
// whole window is taken, and the container's real scroll position recorded; its rows below
// `sinir` are not. Gives "yontem" "oge", "adet", "kapsanan_px" (how far down its content the
// pictures reach), "ekran_px" (the window's size), "konumlar" (the container's scroll
// positions), "kutu" (where it shows in each picture: x, y, width, height) and "icerik_px" (its
// content's height). The container is scrolled back to its top at the end.
json::Deger _oge_ekran_ekran(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor,
                             Kayitlar& kayit, const Iptal& iptal, const std::string& nesne,
                             const json::Deger& olcu, double cekim_suresi = CEKIM_SURESI,
                             std::int64_t sinir = GORUNTU_SINIRI,
                             const ParcaIlerlemesi& ilerleme = {});

// The video adapter of one capture.
class Video {
 public:
  explicit Video(Kaydedici* kaydedici) : _kaydedici(kaydedici) {}
  // Marks the blank tab's title, starts the recorder on "video.mp4" in `klasor`, and appends
  // "video_yok" when it does not start. The recorder is given the file by a path through the
  // folder's descriptor (dosya::Klasor::fd_yolu), which no change of the folder's name can
  // lead elsewhere; `klasor` must outlive the recording. Does nothing without a recorder. A
  // cancel during the recorder's search raises YakalamaIptal.
  void baslat(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor,
              std::vector<std::string>& notlar, const Iptal& iptal = {});
  // Stops a running recorder once and gives the video details (none when no recording was
  // started); a recording without frames, or one the recorder marks as failed, loses its file
  // and gets "dosya" false. Notes are added only when `notlar` is given.
  std::optional<json::Deger> durdur(std::vector<std::string>* notlar = nullptr);
  // Stops a running recorder once for a capture that is ending early (its folder is removed):
  // the recorder's `vazgec`, so that no one waits for a file that goes anyway. A failure is
  // logged by type name, not raised. Adds no note.
  void vazgec();

  std::optional<json::Deger> bilgi;

 private:
  Kaydedici* _kaydedici;
  const dosya::Klasor* _klasor = nullptr;  // where the recording's file lies, once started
};

// A new title marker: "tessavane-" and 12 lower-case hexadecimal digits of a random UUID.
std::string _isaret();
// A name new for each capture that a script of the page may hold something under (the marker
// with "_" for "-"), so that no page can know it beforehand.
std::string _gizli_ad();

// The print request of a page is answered at once: a script that every document of the tab
// runs first replaces `window.print` by a function that only counts the call (a print preview
// would hold the page, and every command to it, until someone closed it), and gives the count
// through a hidden function named `ad`. The text of that script, and the expression that reads
// the count (0 where the document has no counter).
std::string _yazdirma_betigi(const std::string& ad);
std::string _yazdirma_sayaci(const std::string& ad);

// Rounding to one decimal as the records write it (the exact binary value, ties to even).
double _bir_ondalik(double x);
// The notes as the done line prints them: ['a', 'b'].
std::string _not_metni(const std::vector<std::string>& notlar);

}  // namespace kestrova::sistem::yakalayici
