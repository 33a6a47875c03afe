// The page's scripts: every text the engine runs in the page or puts into it (the expressions
// the run and the screenshots evaluate, the scripts every document of the tab runs first, the
// names those keep their counts under, the title marker the video finds the window by). Only
// texts: this room sends nothing, and nothing it writes may tell the page what reads it.
#pragma once

#include <string>
#include <string_view>

namespace kestrova::sistem::yakalayici {

// Scrolls one window height down at once, whatever scroll behaviour the page asks for (a
// smooth scroll would not have moved yet when the position is read); true when the page moved.
inline constexpr std::string_view KAYDIR_BIR_EKRAN =
    "(() => { const y = window.scrollY; "
    "window.scrollBy({top: window.innerHeight, behavior: 'instant'}); "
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

// Where the window stands once it stands still, and what of it the page's fixed and sticky
// parts hide, as a promise of [scrollX, scrollY, top, bottom]: the position is read after each
// of up to 20 frames (or 0.1 s where no frame comes) until two readings agree; `top` is how far
// down from the window's top edge, `bottom` how far up from its bottom edge, parts fixed to the
// window or sticky reach that touch that edge or one another from it, as found under five
// points across the window (in open shadow roots too) (parts half the window's height or taller, a side column or an
// overlay, are no edge). Whole CSS px, the parts' edges rounded outwards.
inline constexpr std::string_view EKRAN_DURUMU =
    "(async () => { const kare = () => new Promise(t => { let b = false; "
    "const f = () => { if (!b) { b = true; t(); } }; "
    "requestAnimationFrame(() => requestAnimationFrame(f)); setTimeout(f, 100); }); "
    "let x = window.scrollX, y = window.scrollY; "
    "for (let i = 0; i < 20; i++) { await kare(); const nx = window.scrollX, ny = window.scrollY; "
    "if (nx === x && ny === y) break; x = nx; y = ny; } "
    "const w = window.innerWidth, h = window.innerHeight, bilinen = new Map(); "
    "const parca = e => { const yol = []; let r = null; "
    "for (let o = e; o && o.nodeType === 1; "
    "o = o.parentElement || (o.parentNode && o.parentNode.host)) { "
    "if (bilinen.has(o)) { r = bilinen.get(o); break; } yol.push(o); "
    "const p = getComputedStyle(o).position; if (p === 'fixed' || p === 'sticky') { "
    "const k = o.getBoundingClientRect(); r = k.height < h / 2 ? k : null; break; } } "
    "for (const o of yol) bilinen.set(o, r); return r; }; "
    "const altinda = (px, py) => { const r = [...document.elementsFromPoint(px, py)]; "
    "for (let i = 0; i < r.length && i < 400; i++) if (r[i].shadowRoot) "
    "r.push(...r[i].shadowRoot.elementsFromPoint(px, py).filter(e => !r.includes(e))); "
    "return r; }; "
    "let ust = 0, alt = 0; for (const f of [0.02, 0.25, 0.5, 0.75, 0.98]) { const px = f * w; "
    "let t = 0; for (let n = 0; n < 8; n++) { const py = t + 0.5; if (py >= h / 2) break; let s = t; "
    "for (const e of altinda(px, py)) { const k = parca(e); "
    "if (k && k.top <= py && k.bottom > s) s = k.bottom; } if (s <= t) break; t = s; } "
    "let b = 0; for (let n = 0; n < 8; n++) { const py = h - b - 1.5; if (py <= h / 2) break; "
    "let s = b; for (const e of altinda(px, py)) { const k = parca(e); "
    "if (k && k.bottom >= py && h - k.top > s) s = h - k.top; } if (s <= b) break; b = s; } "
    "ust = Math.max(ust, Math.min(t, h / 2)); alt = Math.max(alt, Math.min(b, h / 2)); } "
    "return [x, y, Math.ceil(ust), Math.ceil(alt)]; })()";
// Scroll behaviour and snapping set aside for the capture on an element (`this`), so that the
// page moves at once and stands where it is sent: its own inline values of the two properties
// are given back ([[value, priority], [value, priority], whether it had a style attribute]) and
// replaced by "auto" and "none" as important; KAYDIRMA_AYARI_DON puts back what was given.
inline constexpr std::string_view KAYDIRMA_AYARI_BIRAK =
    "function() { if (!this.style) return null; const s = this.style; "
    "const k = ['scroll-behavior', 'scroll-snap-type'].map(a => "
    "[s.getPropertyValue(a), s.getPropertyPriority(a)]); k.push(this.hasAttribute('style')); "
    "s.setProperty('scroll-behavior', 'auto', 'important'); "
    "s.setProperty('scroll-snap-type', 'none', 'important'); return k; }";
inline constexpr std::string_view KAYDIRMA_AYARI_DON =
    "function(k) { if (!this.style || !Array.isArray(k)) return; const s = this.style; "
    "['scroll-behavior', 'scroll-snap-type'].forEach((a, i) => { "
    "if (k[i][0]) s.setProperty(a, k[i][0], k[i][1]); else s.removeProperty(a); }); "
    "if (!k[2] && !s.length) this.removeAttribute('style'); }";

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

// The script every document of the tab runs first: in the top frame, it keeps the number of
// items of its local storage under a hidden property named `ad`; and the expression that gives
// that number (null where there is none).
std::string _yerel_depo_betigi(const std::string& ad);
std::string _yerel_depo_sayaci(const std::string& ad);

// The print request of a page is answered at once: a script that every document of the tab
// runs first replaces `window.print` by a function that only counts the call (a print preview
// would hold the page, and every command to it, until someone closed it), and gives the count
// through a hidden function named `ad`. The text of that script, and the expression that reads
// the count (0 where the document has no counter).
std::string _yazdirma_betigi(const std::string& ad);
std::string _yazdirma_sayaci(const std::string& ad);

// A new title marker: "tessavane-" and 12 lower-case hexadecimal digits of a random UUID.
std::string _isaret();
// A name new for each capture that a script of the page may hold something under (the marker
// with "_" for "-"), so that no page can know it beforehand.
std::string _gizli_ad();

}  // namespace kestrova::sistem::yakalayici
