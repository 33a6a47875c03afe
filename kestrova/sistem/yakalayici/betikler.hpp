// The page's scripts: every text the engine runs in the page or puts into it (the expressions
// the run and the screenshots evaluate, the scripts every document of the tab runs first, the
// names those keep their counts under, the title marker the video finds the window by). Only
// texts: this room sends nothing, and nothing it writes may tell the page what reads it.
#pragma once

#include <string>
#include <string_view>

namespace kestrova::sistem::yakalayici {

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

// The PDF viewer's state as its own page keeps it ("loading", "success", "failed"); empty
// where the frame holds no viewer.
inline constexpr std::string_view GORUNTULEYICI_DURUMU =
    "(() => { const v = document.querySelector('pdf-viewer'); "
    "return v ? String(v.loadState_) : ''; })()";
// How the viewer fits its page to the window as it stands ("fit-to-page", "fit-to-width",
// "none", ...); empty where it does not tell.
inline constexpr std::string_view GORUNTULEYICI_SIGDIRMASI =
    "(() => { const v = document.querySelector('pdf-viewer'); const g = v && v.viewport_; "
    "if (!g) return ''; const t = g.fittingType !== undefined ? g.fittingType : g.fittingType_; "
    "return typeof t === 'string' ? t : ''; })()";
// Sets the viewer to show the whole of its page, as its own "fit to page" button does; true
// when it took it.
inline constexpr std::string_view SAYFAYA_SIGDIR =
    "(() => { const v = document.querySelector('pdf-viewer'); const g = v && v.viewport_; "
    "if (!g || typeof g.setFittingType !== 'function') return false; "
    "g.setFittingType('fit-to-page'); return true; })()";

// The script every document of the tab runs first in the engine's own world
// (SayfaBaglantisi::dunya): in the top frame, it keeps the number of items of its local storage,
// as the document found it before any script of the page ran, under the name `ad` of that
// world; and the expression that gives that number in that world (null where there is none).
std::string _yerel_depo_betigi(const std::string& ad);
std::string _yerel_depo_sayaci(const std::string& ad);

// The print request of a page is answered at once: a script that every document of the tab
// runs first in the page's own world replaces `window.print` by a function that only sends the
// document's window an event of the type `ad` (a print preview would hold the page, and every
// command to it, until someone closed it); a script that every document runs first in the
// engine's own world counts those events and gives the count through a function under the
// same name of that world. Nothing is left on the page's window but its own `print`. The
// texts of those scripts, and the expression that reads the count in the engine's world (0
// where the document has no counter).
std::string _yazdirma_betigi(const std::string& ad);
std::string _yazdirma_dinleyicisi(const std::string& ad);
std::string _yazdirma_sayaci(const std::string& ad);

// A new title marker: "tessavane-" and 12 lower-case hexadecimal digits of a random UUID.
std::string _isaret();
// A name new for each capture (a letter and 32 lower-case hexadecimal digits of a random UUID),
// which carries nothing of the program, so that no page can know it beforehand.
std::string _gizli_ad();

}  // namespace kestrova::sistem::yakalayici
