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
// The panes of the page: the elements of the document, of every open shadow root and of every
// frame whose document the page can reach (same origin), with the scrolling element of each such
// frame's document, at most 200000; where each shows in the window (a frame's offset added);
// and whether one holds another: the body of a function that the pane scripts below share
// (`bolmeler`, `gorunen`, `icinde`).
#define KESTROVA_BOLMELER                                                                  \
  "const vw = window.innerWidth, vh = window.innerHeight; const bolmeler = []; "            \
  "const yigin = [document]; "                                                             \
  "while (yigin.length && bolmeler.length < 200000) { const k = yigin.shift(); "           \
  "const d = k.ownerDocument || k; if (k === d && d !== document && d.scrollingElement) "   \
  "bolmeler.push(d.scrollingElement); "                                                    \
  "for (const e of k.querySelectorAll('*')) { if (bolmeler.length >= 200000) break; "      \
  "bolmeler.push(e); if (e.shadowRoot) yigin.push(e.shadowRoot); "                         \
  "if (e.localName === 'iframe' || e.localName === 'frame') { let c = null; "              \
  "try { c = e.contentDocument; } catch (x) {} if (c) yigin.push(c); } } } "                \
  "const gorunen = e => { const d = e.ownerDocument; let ust = 0, sol = 0; "              \
  "if (e !== d.scrollingElement) { const r = e.getBoundingClientRect(); "                  \
  "ust = r.top + e.clientTop; sol = r.left + e.clientLeft; } "                             \
  "for (let w = d.defaultView; w && w !== window && w.frameElement; w = w.parent) { "      \
  "const f = w.frameElement, r = f.getBoundingClientRect(), s = getComputedStyle(f); "     \
  "ust += r.top + f.clientTop + parseFloat(s.paddingTop); "                                \
  "sol += r.left + f.clientLeft + parseFloat(s.paddingLeft); } "                           \
  "const y = Math.max(ust, 0), x = Math.max(sol, 0); "                                     \
  "return [x, y, Math.max(Math.min(sol + e.clientWidth, vw) - x, 0), "                      \
  "Math.max(Math.min(ust + e.clientHeight, vh) - y, 0), y - ust]; }; "                      \
  "const icinde = (a, b) => { for (let n = b; n; ) { if (n === a) return true; "           \
  "n = n.parentNode || n.host || (n.defaultView && n.defaultView.frameElement) || null; } " \
  "return false; }; "                                                                      \
  "const kayar = (e, yon) => { const d = e.ownerDocument; "                                \
  "const s = getComputedStyle(e === d.scrollingElement ? d.documentElement : e); "         \
  "const o = yon ? s.overflowY : s.overflowX; if (s.visibility !== 'visible') return false; " \
  "return e === d.scrollingElement ? !/^(hidden|clip)$/.test(o) : "                        \
  "/^(auto|scroll|overlay)$/.test(o); }; "
// The page's main scroll container, where a person scrolls the page inside an element (an
// application's shell: `html, body {height: 100%; overflow: hidden}` around a pane that
// scrolls; or a frame of the same site that holds the page): the element, or null. A pane is
// an element that the user can scroll down (overflow-y auto, scroll or overlay; visible; the
// scrolling element of a reachable frame's document unless that hides its overflow) whose
// content is taller than its client area, and whose client area shows at least a fifth of the
// window; the main one shows the most of it, but where panes hold one another, the one whose
// content reaches furthest beyond its box. A narrow column (under half the window's width) of
// navigation (inside nav or aside, or holding mostly links) is none. A document that scrolls
// itself by more than 2 CSS px has none, unless it scrolls by less than half a window and
// less than the pane does (a header in its flow above a pane of the window's height, the
// body's margin around one): then a person scrolls the pane.
inline constexpr std::string_view ANA_KAYDIRICI =
    "(() => { const se = document.scrollingElement || document.documentElement; if (!se) return null; "
    KESTROVA_BOLMELER
    "const belge = se.scrollHeight - vh; "
    "const yan = e => { if (e === e.ownerDocument.scrollingElement || e.clientWidth * 2 >= vw) return false; "
    "if (e.closest('nav, aside, [role=navigation], [role=complementary]')) return true; "
    "const t = (e.textContent || '').trim().length; let l = 0; "
    "for (const a of e.querySelectorAll('a')) l += (a.textContent || '').trim().length; "
    "return t > 0 && l * 10 >= t * 6; }; "
    "const aday = []; for (const e of bolmeler) { if (e === se) continue; "
    "const t = e.scrollHeight - e.clientHeight; if (t < 2 || !kayar(e, true)) continue; "
    "const g = gorunen(e); const a = g[2] * g[3]; if (a <= vw * vh / 5 || yan(e)) continue; "
    "aday.push([e, a, t]); } "
    "let en = null; for (const c of aday) if (!en || c[1] > en[1]) en = c; "
    "for (const c of aday) if (en && c[2] > en[2] && (icinde(en[0], c[0]) || icinde(c[0], en[0]))) en = c; "
    "if (!en || (belge > 2 && (belge * 2 >= vh || en[2] <= belge))) return null; "
    "return en[0]; })()";
// The other panes with content beyond their box, across or down, which the pictures do not
// scroll: called on the main scroll container (or on null where the pictures go through the
// document), it gives at most 50 of them as [x, y, width, height, content width, content
// height], where they show in the window (width or height 0 where they show nowhere at the
// top of the page), and their count, as [count, list]. The document's own scrolling, the main
// container and what holds it are none of them; a pane inside another such pane is listed
// once, for the outer one.
inline constexpr std::string_view DIGER_BOLMELER =
    "function() { const ana = this && this.nodeType === 1 ? this : null; "
    "const se = document.scrollingElement || document.documentElement; "
    KESTROVA_BOLMELER
    "const liste = []; let sayi = 0; const bulunan = []; for (const e of bolmeler) { "
    "if (e === se || e === ana || (ana && icinde(e, ana))) continue; "
    "const asagi = e.scrollHeight - e.clientHeight >= 2 && kayar(e, true); "
    "const yana = e.scrollWidth - e.clientWidth >= 2 && kayar(e, false); "
    "if (!asagi && !yana) continue; if (e.clientWidth <= 0 || e.clientHeight <= 0) continue; "
    "if (bulunan.some(b => icinde(b, e))) continue; bulunan.push(e); sayi++; "
    "if (liste.length < 50) { const g = gorunen(e); "
    "liste.push([g[0], g[1], g[2], g[3], e.scrollWidth, e.scrollHeight].map(Math.round)); } } "
    "return [sayi, liste]; }";
// The frames of another site that show at least a fifth of the window where the page itself
// scrolls by less than half a window: the content the page holds in them, which no script of
// the page can reach or scroll (their documents are not given to it), so the pictures show each
// as it stood. 0 on a page that scrolls further (a frame there is a part of it, like a video).
inline constexpr std::string_view ERISILEMEYEN_BOLMELER =
    "(() => { const se = document.scrollingElement || document.documentElement; "
    KESTROVA_BOLMELER
    "if (!se || (se.scrollHeight - vh) * 2 >= vh) return 0; "
    "let cerceve = 0; for (const e of bolmeler) { "
    "if (e.localName !== 'iframe' && e.localName !== 'frame') continue; let c = null; "
    "try { c = e.contentDocument; } catch (x) {} if (c) continue; const g = gorunen(e); "
    "if (g[2] * g[3] > vw * vh / 5) cerceve++; } return cerceve; })()";
#undef KESTROVA_BOLMELER
// Sections that the page shows only while they are in the window (revealed on scroll: hidden
// by opacity 0 or visibility hidden until they come near it, and perhaps again once they leave):
// the number of shown boxes of the page below its first screen that are hidden so and hold
// something, outermost only, not fixed to the window. A full-page picture would leave them blank.
inline constexpr std::string_view GORUNURKEN_ACILAN =
    "(() => { const vh = window.innerHeight; let n = 0; const gizli = new Set(); "
    "for (const e of document.body ? document.body.querySelectorAll('*') : []) { "
    "if (gizli.has(e.parentElement)) { gizli.add(e); continue; } const s = getComputedStyle(e); "
    "if (s.position === 'fixed') continue; if (s.opacity !== '0' && s.visibility !== 'hidden') continue; "
    "gizli.add(e); const r = e.getBoundingClientRect(); "
    "if (r.width > 0 && r.height > 0 && r.top + window.scrollY >= vh && "
    "(e.childElementCount > 0 || (e.textContent || '').trim())) n++; "
    "if (n >= 100000) break; } return n; })()";
// The animations of the page still running that end (a section fading in as it is revealed),
// whose end the screen's picture waits for; none that repeat for ever.
inline constexpr std::string_view SUREN_HAREKET =
    "(() => { if (!document.getAnimations) return 0; let n = 0; "
    "for (const a of document.getAnimations()) { if (a.playState !== 'running' || !a.effect) continue; "
    "const t = a.effect.getComputedTiming(); if (Number.isFinite(t.endTime)) n++; } return n; })()";
// The row of the document where the part the address names (its fragment) begins: the target
// element's top in the document, or null where the address names none or none is found.
inline constexpr std::string_view HEDEF_SATIRI =
    "(() => { if (!location.hash || location.hash === '#') return null; "
    "const t = document.querySelector(':target'); if (!t) return null; "
    "return Math.max(Math.round(t.getBoundingClientRect().top + window.scrollY), 0); })()";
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
// of up to 20 frames (or half a second where no frame comes: on a busy machine the page's frames
// come late, and the picture must follow one the page drew after the scroll) until two readings
// agree; `top` is how far down from the window's top edge, `bottom` how far up from its bottom
// edge, parts fixed to the window or sticky reach that touch that edge or one another from it,
// as found under five points across the window (in open shadow roots too) (parts half the
// window's height or taller, a side column or an overlay, are no edge). Whole CSS px, the
// parts' edges rounded outwards.
inline constexpr std::string_view EKRAN_DURUMU =
    "(async () => { const kare = () => new Promise(t => { let b = false; "
    "const f = () => { if (!b) { b = true; t(); } }; "
    "requestAnimationFrame(() => requestAnimationFrame(f)); setTimeout(f, 500); }); "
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
// What of the visible box of an element that scrolls (`this`) the parts fixed or stuck at its
// top and bottom edges hide, in CSS px: [top, bottom]. Parts inside the element that are
// sticky to it, and parts of the page fixed over it, count; the element's own content and
// what holds the element do not. A frame's document is measured in the frame.
inline constexpr std::string_view OGE_KENARLARI =
    "function() { const d = this.ownerDocument, v = d.defaultView, kutu = this; "
    "let x0 = 0, y0 = 0, w = v.innerWidth, h = v.innerHeight; "
    "if (this !== d.scrollingElement) { const r = this.getBoundingClientRect(); "
    "const ust = r.top + this.clientTop, sol = r.left + this.clientLeft; "
    "y0 = Math.max(ust, 0); x0 = Math.max(sol, 0); "
    "w = Math.min(sol + this.clientWidth, v.innerWidth) - x0; "
    "h = Math.min(ust + this.clientHeight, v.innerHeight) - y0; } "
    "if (!(w > 0 && h > 0)) return [0, 0]; const bilinen = new Map(); "
    "const parca = e => { const yol = []; let r = null; "
    "for (let o = e; o && o.nodeType === 1 && o !== kutu; "
    "o = o.parentElement || (o.parentNode && o.parentNode.host)) { "
    "if (bilinen.has(o)) { r = bilinen.get(o); break; } yol.push(o); "
    "const p = v.getComputedStyle(o).position; if (p === 'fixed' || p === 'sticky') { "
    "const k = o.getBoundingClientRect(); r = k.height < h / 2 ? k : null; break; } } "
    "for (const o of yol) bilinen.set(o, r); return r; }; "
    "const altinda = (px, py) => { const r = [...d.elementsFromPoint(px, py)]; "
    "for (let i = 0; i < r.length && i < 400; i++) if (r[i].shadowRoot) "
    "r.push(...r[i].shadowRoot.elementsFromPoint(px, py).filter(e => !r.includes(e))); "
    "return r; }; "
    "let ust = 0, alt = 0; for (const f of [0.02, 0.25, 0.5, 0.75, 0.98]) { const px = x0 + f * w; "
    "let t = 0; for (let n = 0; n < 8; n++) { const py = y0 + t + 0.5; if (t >= h / 2) break; "
    "let s = t; for (const e of altinda(px, py)) { const k = parca(e); "
    "if (k && k.top <= py && k.bottom - y0 > s) s = k.bottom - y0; } if (s <= t) break; t = s; } "
    "let b = 0; for (let n = 0; n < 8; n++) { const py = y0 + h - b - 1.5; if (b >= h / 2) break; "
    "let s = b; for (const e of altinda(px, py)) { const k = parca(e); "
    "if (k && k.bottom >= py && y0 + h - k.top > s) s = y0 + h - k.top; } if (s <= b) break; "
    "b = s; } ust = Math.max(ust, Math.min(t, h / 2)); alt = Math.max(alt, Math.min(b, h / 2)); } "
    "return [Math.ceil(ust), Math.ceil(alt)]; }";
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
