"""The pages of the pictures tests of the engine's own world (yakalayici_resim3_test): pages
that replace the built-ins a capture's scripts might lean on (getComputedStyle,
getBoundingClientRect, an element's scrollHeight, Object.getOwnPropertyDescriptor), a pane whose
screens are all one image, and a page that tells in its title which names its window holds.
Served on 127.0.0.1 at the port of the first argument."""

import http.server
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sayfalar import Isleyici, pdf  # noqa: E402

BAS = ("<!doctype html><meta charset=utf-8><style>body{margin:0}"
       ".b{color:#fff;font:20px/1 sans-serif;padding:8px;box-sizing:border-box}</style>")


def bant_rengi(i):
    # The colour of band i; the test computes the same.
    return (30 + 20 * (i % 10), 30 + 20 * (i // 10 % 10), 100 + 50 * (i // 100))


def bantlar(ilk, sayi, boy):
    return "".join("<div class=b style='height:%dpx;background:rgb(%d,%d,%d)'>%d</div>"
                   % ((boy,) + bant_rengi(i) + (i,)) for i in range(ilk, ilk + sayi))


# getComputedStyle answers for every element that it is painted as any other and stands in the
# flow: 100 bands, then 100 more in ten sections the browser paints only near the window.
STIL_SARILI = (
    BAS + "<title>stil</title><script>(() => { const asil = window.getComputedStyle;"
    " window.getComputedStyle = function getComputedStyle(e, p) {"
    " const s = asil.call(window, e, p); return new Proxy(s, { get(t, k) {"
    " if (k === 'contentVisibility') return 'visible';"
    " if (k === 'position') return 'static';"
    " const v = Reflect.get(t, k, t); return typeof v === 'function' ? v.bind(t) : v; } }); };"
    " })();</script><style>.e{content-visibility:auto;contain-intrinsic-size:auto 600px}</style>"
    + bantlar(0, 100, 60)
    + "".join("<section class=e>" + bantlar(100 + 10 * k, 10, 60) + "</section>"
              for k in range(10)))

# A canvas drawn in colour that getBoundingClientRect says has no size.
TUVAL_GIZLI = (
    BAS + "<title>tuval</title><canvas id=t width=300 height=120></canvas><script>"
    "const c = document.getElementById('t').getContext('2d');"
    "c.fillStyle = '#d2691e'; c.fillRect(0, 0, 300, 120);"
    "(() => { const asil = Element.prototype.getBoundingClientRect;"
    " Element.prototype.getBoundingClientRect = function getBoundingClientRect() {"
    " return this.localName === 'canvas' ? new DOMRect(0, 0, 0, 0) : asil.call(this); }; })();"
    "</script>")

# An application's shell whose pane holds ten bands, less than one screen, and says it holds
# 6000 px and scrolls.
SAHTE_KABUK = (
    BAS + "<title>sahte kabuk</title><style>html,body{height:100%;overflow:hidden}"
    "#k{height:100vh;overflow:auto}</style><div id=k>" + bantlar(0, 10, 60) + "</div><script>"
    "(() => { const y = Object.getOwnPropertyDescriptor(Element.prototype, 'scrollHeight');"
    " Object.defineProperty(Element.prototype, 'scrollHeight', { configurable: true,"
    " get() { return this.id === 'k' ? 6000 : y.get.call(this); } }); })();</script>")

# A real pane 6000 px tall of one colour, its scroll bar hidden: every screen is one image.
TEKDUZE_KABUK = (
    BAS + "<title>tekduze</title><style>html,body{height:100%;overflow:hidden}"
    "#k{height:100vh;overflow:auto;scrollbar-width:none}</style><div id=k>"
    "<div style='height:6000px;background:rgb(40,120,90)'></div></div>")

# The page's title tells the names of its window as its first script found them (their count
# and a digest of them) and those that came since, however the page is read; it also keeps an
# item in its local storage and replaces Object.getOwnPropertyDescriptor.
ADLAR = (
    "<!doctype html><meta charset=utf-8><title>adlar</title><script>(() => {"
    " const adlar = () => Object.getOwnPropertyNames(window).sort();"
    " const ilk = adlar();"
    " const ozet = a => { let h = 5381; for (const c of a.join(','))"
    " h = (h * 33 + c.charCodeAt(0)) >>> 0; return a.length + ' ' + h; };"
    " const yaz = () => { const yeni = adlar().filter(a => !ilk.includes(a));"
    " document.title = 'adlar ' + ozet(ilk) + ' yeni ' + yeni.length"
    " + (yeni.length ? ' ' + yeni.slice(0, 5).join(',') : ''); };"
    " yaz(); setInterval(yaz, 50);"
    " try { localStorage.setItem('adlar', 'bir'); } catch (e) {}"
    " Object.getOwnPropertyDescriptor = function getOwnPropertyDescriptor() { return undefined; };"
    " })();</script><p>adlar</p>")

# A PDF in a frame of the page.
CERCEVE_PDF = (BAS + "<title>cerceve pdf</title><p>belge</p>"
               "<iframe src=/belge.pdf width=700 height=500></iframe>")

# Bands in sections painted only near the window, so that the page is pictured screen by
# screen; once it has been scrolled to its end and back to its top, the first scroll down adds
# 3000 px at its end, while the pictures are taken.
BUYUYEN = (
    BAS + "<title>buyuyen</title><style>.e{content-visibility:auto;contain-intrinsic-size:auto 600px}"
    "</style>" + "".join("<section class=e>" + bantlar(10 * k, 10, 60) + "</section>"
                         for k in range(6))
    + "<script>(() => { let dipte = false, tepede = false, buyudu = false;"
    " addEventListener('scroll', () => { const y = scrollY;"
    " if (y + innerHeight >= document.documentElement.scrollHeight - 2) dipte = true;"
    " else if (y === 0 && dipte) tepede = true;"
    " else if (tepede && !buyudu && y > 0) { buyudu = true;"
    " const d = document.createElement('div'); d.style.height = '3000px';"
    " d.style.background = 'rgb(200,60,60)'; document.body.append(d); } }); })();</script>")

SAYFALAR = {
    "/cerceve_pdf": CERCEVE_PDF,
    "/buyuyen": BUYUYEN,
    "/stil_sarili": STIL_SARILI,
    "/tuval_gizli": TUVAL_GIZLI,
    "/sahte_kabuk": SAHTE_KABUK,
    "/tekduze_kabuk": TEKDUZE_KABUK,
    "/adlar": ADLAR,
}


PDF = pdf()


class H(Isleyici):
    def do_GET(self):
        yol = self.path.split("?")[0]
        if yol == "/ping":
            self.gonder(200, "text/plain", b"ok")
        elif yol == "/belge.pdf":
            self.gonder(200, "application/pdf", PDF)
        elif yol in SAYFALAR:
            self.gonder(200, "text/html; charset=utf-8", SAYFALAR[yol].encode())
        else:
            self.gonder(404, "text/plain", b"yok")


if __name__ == "__main__":
    http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
