// Documents in viewers: a document the browser shows in a viewer of its own (a PDF, a picture,
// a video opened as the address or in a frame), whose body the connection takes at the
// response stage of its own request, since the browser keeps only its viewer's page in its
// place; the viewer's own traffic, which is listed as the viewer's and archived nowhere; the
// picture of a PDF as its viewer shows it; and what the record says of such a document. It
// does not decide what the archive keeps of any other exchange.
#pragma once

#include "kestrova/cekirdek/arsiv_kaydi.hpp"
#include "kestrova/cekirdek/json.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/sistem/yakalayici.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrova::sistem::cdp {
class Sayfa;
}

namespace kestrova::sistem::yakalayici {

namespace json = kestrova::cekirdek::json;

class Kayitlar;

inline constexpr double DURGUNLUK_SURESI = 10;  // s, the most waited for the viewer's still picture

// The kind of viewer of the browser's own that shows a document of the MIME type `mime` (its
// main part, any letter case) in place of a page: "pdf" for a PDF, "resim" for a picture (but
// SVG, which is laid out as a page), "ortam" for a video or a sound; empty for a type the
// browser lays out as a page (HTML, XML, SVG, text) or hands to a download.
std::string _goruntuleyici_turu(std::string_view mime);

// Whether the MIME type `mime` (its main part, any letter case) is one of an XML document
// ("text/xml", "application/xml", any "+xml"), which an XSLT stylesheet it names may turn into
// another document in the browser's copy; and whether it is one an XSLT style sheet comes as
// ("text/xsl", "application/xslt+xml", or an XML type).
bool _xml_turu(std::string_view mime);
bool _xsl_turu(std::string_view mime);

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
    std::optional<std::uint64_t> uzunluk;  // the length its head announced, where it did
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
  // Those whose head came and whose body is still being read: the length each announced.
  std::vector<std::optional<std::uint64_t>> gelmekte() const;

 private:
  mutable std::mutex _kilit;
  std::uint64_t _siniri;
  std::uint64_t _toplam = 0;
  std::unordered_map<std::string, Govde> _govdeler;
};
// The parameters of "Fetch.enable" that hold, besides the requests _kimlik_tutma holds (when
// `kimlik`), every document and style sheet response at the response stage.
json::Deger _belge_tutma(bool kimlik);
// The watch's part (see SayfaBaglantisi::belgeleri_tut), into `depo` (none: nothing is taken).
// Answers one response that the connection holds ("Fetch.requestPaused" at the response
// stage): a document of the page or a frame of a type the browser shows in a viewer of its
// own or of an XML type, and a style sheet of an XSLT type, with a success status, first gives
// its body into the store (Fetch.getResponseBody, its reply taken by whichever wait reads it);
// every response then goes on unchanged.
void _tutulan_yanit(cdp::Sayfa& sayfa, const json::Deger& olay, BelgeGovdeleri* depo);

// The frames and sessions of the browser's own document viewer, followed through the events
// of the page's connection.
class GoruntuleyiciIzi {
 public:
  // Notes the frames and sessions of the viewer from one event; true when the event came on one
  // of its sessions.
  bool olay(std::string_view yontem, const json::Deger& olay);
  // The sessions of the frames of the browser's own document viewer (the PDF viewer's page,
  // chrome-extension://, and the frames below it), while they are attached, oldest first. Their
  // requests are the viewer's, not the page's: none of them goes into the archive, and their
  // network log entries are marked "kaynak" "goruntuleyici".
  const std::vector<std::string>& oturumlar() const { return _oturumlar; }

 private:
  std::set<std::string> _cerceveler;  // frames whose document is the viewer's
  std::vector<std::string> _oturumlar;  // their sessions, oldest first
  std::unordered_map<std::string, std::string> _cerceve_oturumlari;  // iframe session -> target
};

// A PDF the browser shows in its own viewer, pictured as a person sees it there: once the viewer
// says it has opened the document (at most `sure` s, the events recorded meanwhile), set to show
// its first page whole (and once it says it does, at most `sure` s more), and once two pictures of the window in a row are alike (at most
// DURGUNLUK_SURESI s), the window is written to "ekran.png". (A picture beyond the window would
// lay the viewer out anew, and show it empty.) Gives {"yontem": "goruntuleyici", "adet": 1,
// "kapsanan_px": the window's height}; `durum` tells what the picture shows: "ilk_sayfa" (the
// first page whole: the viewer took the fitting, said it fits the page once it did, and the
// window stood still), "gorunen" (the document as the viewer showed it, not known fitted), "acilamadi"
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
// "tutulmadi" when the connection did not take it, "kesik" or "kopma" when the body that came
// was cut on its way, short of its announced length or broken off with its connection, and is
// archived so marked; null when archived), "goruntu" (`goruntu`,
// what the picture shows: for a PDF see _goruntuleyici_resmi, "sayfa" for the page the browser
// made for a picture or a video). With the archive, first every body the connection took goes
// into the exchange of its document's own request, in place of what the browser gave (the
// viewer's page), and a PDF document of the page or a frame whose body was not taken keeps
// none: what the browser gave of it is its viewer's page.
json::Deger _belge_kaydi(Kayitlar& kayit, const std::string& goruntu);
// Marks the network log's entries of the browser's own (its PDF viewer's files, chrome:// and
// chrome-extension://, and, where the page is a document the browser shows in a viewer of its
// own (`belge`), whatever that page loads from no network, such as its controls' pictures) as
// the viewer's: no server sent them.
void _goruntuleyicinin_isaretle(std::vector<json::Deger>& yanitlar, bool belge);

}  // namespace kestrova::sistem::yakalayici
