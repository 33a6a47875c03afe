// The capture engine: one call of `yakala` turns a web address into a finished capture
// folder inside a case folder: screenshots, optional video, MHTML snapshot, network log, WARC
// archive, capture record and, written last and once, the evidence manifest.
//
// The run is synchronous and runs on the caller's thread. It never logs the address, a page
// title or a path. A capture that fails or is cancelled before its manifest removes its own
// folder; every ordinary error that leaves `yakala` after the folder existed carries
// `Hata::yarim_silindi`.
//
// This header is the engine's face: what the task layer, the self-check and the windows use.
// The engine itself lies in kestrova/sistem/yakalayici/, one room per concern, each opening
// with what it owns and may not touch:
//   kosu.cpp           the run: `yakala` and the steps of one run, in their order
//   baglanti.*         the page connection (SayfaBaglantisi) and the real one with its watch
//   komut.*            commands to the page, script evaluation, the waits on it
//   olaylar.*          the event hub (Kayitlar): one number per event, handed to the network
//                      log and the archive alike; the drain; the archive's decisions to the log
//   govdeler.cpp       the bodies fetched from the session that holds them
//   hedefler.*         targets: the one preparation of every target, the holds, held workers
//   isciler.*          service workers' events reported on two sessions
//   kimlik.*           the credential guard
//   diyaloglar.*       dialogs and print requests
//   acilirlar.cpp      downloads and pop-ups
//   belge.*            documents in viewers of the browser's own
//   sayfa_durumu.*     the main frame and the requests the page still waits for
//   site_verisi.*      what the kept profile held of the site
//   betikler.*         the page's scripts
//   kaydirma.*         preload and deep scrolling, of the page and of an element
//   goruntu.*          screenshots: window, slices, screen by screen, element
//   mhtml.*            the MHTML snapshot and what it lacks
//   video.*            the video adapter
//   kayit.*            the record's pieces and the archive's file
//   klasor.*           folders: the case folder, the capture folder, the unfinished ones
//   ortak.hpp          the small helpers every room shares
//   ic.hpp             all of the rooms' headers, for the engine's tests
#pragma once

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/cekirdek/yukleme.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/sistem/tarayici.hpp"

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// The address is a file to download, not a page: the browser turned the navigation into a
// download (the server sent it as an attachment, or as a type it does not show), which the
// capture refuses. `kod` is the browser's error text of the navigation.
class IndirmeAdresi : public SayfaAcilmadi {
 public:
  explicit IndirmeAdresi(const std::string& kod_) : SayfaAcilmadi(kod_) {}
};

// The capture's tab or window was closed while the capture ran: the page connection dropped
// while the browser went on running, or the browser quit on its own with exit code 0, as it
// does once its last window is closed. (A browser that was ended or crashed instead raises
// tarayici::TarayiciBitti.) Raised with the connection's error nested.
KESTROVA_HATA(PencereKapandi, Hata, "kestrova.sistem.yakalayici");

// The page stopped answering: a command to it after the load (a script evaluation, the layout
// metrics, a screenshot taken screen by screen) got no reply within its time, as when a script
// never yields. Raised with the CdpHatasi of the silent command nested as its cause.
class SayfaYanitVermiyor : public Hata {
 public:
  SayfaYanitVermiyor()
      : Hata("the page stopped answering", "SayfaYanitVermiyor",
             "kestrova.sistem.yakalayici.SayfaYanitVermiyor") {}

 protected:
  SayfaYanitVermiyor(std::string mesaj, const char* tur, const char* tam)
      : Hata(std::move(mesaj), tur, tam) {}
};

// A kind of SayfaYanitVermiyor: the page did not answer, yet it was at work all along (it kept
// sending events) until the bound for a busy page, `saniye` s past its answer time, ran out:
// the machine was too busy for it, the page did not hang.
class SayfaMesgulKaldi : public SayfaYanitVermiyor {
 public:
  explicit SayfaMesgulKaldi(double saniye_)
      : SayfaYanitVermiyor("machine too busy for the page to answer within the bound",
                           "SayfaMesgulKaldi", "kestrova.sistem.yakalayici.SayfaMesgulKaldi"),
        saniye(saniye_) {}
  double saniye;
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

// The address's server answered, with a document the browser shows in a viewer of its own (a
// PDF, say), and was still sending it when the navigation's bound ran out (the load's upper
// limit and the margin, `saniye` the seconds waited): the browser reads such a document whole
// before the navigation answers, and reports none of its bytes until then, so how much had
// arrived is not known. `uzunluk`: the length its head announced, where it did. Raised with the
// CdpHatasi of the navigation nested.
class BelgeYetismedi : public Hata {
 public:
  BelgeYetismedi(double saniye_, std::optional<std::uint64_t> uzunluk_)
      : Hata("the document was still arriving when the navigation's bound ran out",
             "BelgeYetismedi", "kestrova.sistem.yakalayici.BelgeYetismedi"),
        saniye(saniye_), uzunluk(uzunluk_) {}
  double saniye;
  std::optional<std::uint64_t> uzunluk;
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

// The product's waits and bounds, which YakalamaAyari starts from.
inline constexpr double MHTML_SINIRI = 90;         // s, the MHTML snapshot's reply limit
inline constexpr int ON_YUKLEME_ADIMI = 60;        // most screens the preload scrolls
inline constexpr double ON_YUKLEME_SINIRI = 60;    // s, time budget of the preload
inline constexpr double CEKIM_SURESI = 60;         // s, reply limit of one screenshot command
inline constexpr double GOVDE_SURESI = 30;         // s, reply limit of one body fetch
// s, the margin past the load's upper limit within which the page must answer a first command:
// a page still silent at the upper limit plus this fails with SayfaYanitVermiyor.
inline constexpr double YANIT_PAYI = 10;
// s, the most a page that does not answer but still sends events (busy, not hung) is given past
// its answer time; then SayfaMesgulKaldi.
inline constexpr double MESGUL_SINIRI = 120;
// CSS px, the most of a page's height the screenshots cover, from its top: some 55 screens of
// 900 px, or five slices. A taller page is pictured down to here ("goruntu_sinir"); its
// archive and MHTML snapshot stay whole.
inline constexpr std::int64_t GORUNTU_SINIRI = 50000;
inline constexpr double GORUNTULEYICI_SURESI = 30;  // s, the most the PDF viewer is given to open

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

// The engine's page connection (yakalayici/baglanti.hpp), which a test may wrap.
class SayfaBaglantisi;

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
  double mesgul_siniri = MESGUL_SINIRI;
  std::int64_t goruntu_siniri = GORUNTU_SINIRI;
  double goruntuleyici_suresi = GORUNTULEYICI_SURESI;
  // The quiet spells the capture waits for, scaled by this: the load's after DOMContentLoaded
  // (cekirdek::yukleme::SESSIZLIK), the preload's after each screen and after the scroll back,
  // and deep scrolling's. 1 is the product's; tests of local pages whose parts come at once
  // shorten them.
  double sessizlik_olcegi = 1.0;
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
// SayfaYanitVermiyor, unless it still sends events meanwhile: such a page is busy, not hung,
// and is given up to `ayar.mesgul_siniri` more before it fails with SayfaMesgulKaldi. A later
// command to the page that gets no reply in its time fails with SayfaYanitVermiyor.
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
// the browser's error text, as the typed address would; an address the browser takes as a download
// fails with IndirmeAdresi (a SayfaAcilmadi). Every error raised after the capture folder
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

}  // namespace kestrova::sistem::yakalayici
