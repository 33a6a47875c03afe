// Whole captures with a visible Chromium (run under xvfb-run) of small pages that a python3
// server in a job serves on 127.0.0.1. The folder's files are checked with independent
// readers: python3's json, the npm package warcio, the PNG header.
#include "kestrova/sistem/yakalayici/ic.hpp"

#include "kestrova/cekirdek/base64.hpp"
#include "kestrova/cekirdek/manifest.hpp"
#include "kestrova/cekirdek/rapor.hpp"
#include "kestrova/cekirdek/warc.hpp"
#include "kestrova/cekirdek/yukleme.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/is_nesnesi.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/pencere_kareleri.hpp"
#include "kestrova/sistem/pencereler.hpp"
#include "kestrova/sistem/video_yazici.hpp"
#include "kestrova/sistem/vakalar.hpp"
#include "yardim/resim.hpp"
#include "yardim/yardim.hpp"
#include "yardim/yerel_tsa.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <xcb/xcb.h>

#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <iostream>
#include <iterator>
#include <map>
#include <poll.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

namespace kestrova::sistem::yakalayici {
namespace {

namespace fs = std::filesystem;
using json::Deger;
using test::GeciciKlasor;

// The page server; its second argument is the folder of the shared server pieces.
const char* SUNUCU = R"PY(
import http.server, sys
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[2])
from sayfalar import Isleyici, png, hizmet_iscisi, pdf, on_yukleme

RESIM = png(40, 30)
PDF = pdf()
ICRESIM = png(20, 10)
BAS = "<!doctype html><meta charset=utf-8><style>body{margin:0}</style>"
SAYFALAR = {
    "/duz": BAS + "<title>D\u00fcz sayfa \u00e9</title><p>merhaba d\u00fcnya</p><img src=/resim.png>",
    # With a footer fixed to the window, which the full-page picture shows once.
    "/uzun": BAS + "<title>uzun</title><div style='height:17000px;background:#ace'>uzun</div>"
             "<div style='position:fixed;bottom:0;left:0;right:0;height:40px;background:#f0f'>"
             "</div>",
    "/genis": BAS + "<title>genis</title><div style='width:8000px;height:8000px;background:#eca'></div>",
    "/tembel": BAS + "<title>tembel</title><div style='height:6000px'></div>"
               "<img loading=lazy src='/resim.png?tembel' width=40 height=30>",
    "/sonsuz": BAS + "<title>sonsuz</title><script>let n = 0;"
               "setInterval(() => fetch('/ping?' + (n++)), 100);</script>",
    # The same with a picture of another site ("localhost"), which a proxy may let go direct.
    "/sonsuz_dogrudan": BAS + "<title>sonsuz</title><script>let n = 0;"
                        "setInterval(() => fetch('/ping?' + (n++)), 100);"
                        "new Image().src = 'http://localhost:' + location.port + '/resim.png?d';"
                        "</script>",
    "/durgunlu": BAS + "<title>durgun</title><p>durgun resim</p><img src=/durgun.png>"
                 "<script>fetch('/bos').then(r => r.text())</script>",
    "/on": BAS + "<title>on</title>" + "".join(
        "<img src='/parca.png?%d' width=20 height=10>" % i for i in range(10)),
    # Two dialogs while the page loads; the prompt's answer becomes the title.
    "/uyari": BAS + "<title>uyari</title><script>alert('Merhaba ' + 'x'.repeat(400));"
              "document.title = String(prompt('Ad\u0131n\u0131z?', 'varsayilan'));</script>"
              "<p>uyaridan sonra</p>",
    # A question asked later, as the capture scrolls the page: the first scroll asks it, and the
    # answer becomes the title. (The capture's scripts run in a world of their own, which no
    # replacement of the page's reaches.)
    "/onay": BAS + "<title>onay</title><p>onay</p><div style='height:3000px'></div><script>"
             "let sorulan = false; addEventListener('scroll', () => { if (!sorulan) {"
             " sorulan = true;"
             " document.title = confirm('Devam edilsin mi?') ? 'evet' : 'hayir'; } });</script>",
    # Scripts that never yield: one while the page loads, one once it has loaded.
    "/dongu": BAS + "<title>dongu</title><script>for(;;){}</script><p>hic</p>",
    "/dongu_sonra": BAS + "<title>dongu sonra</title><p>yuklendi</p><script>"
                    "addEventListener('load', () => setTimeout(() => { for(;;){} }, 0));</script>",
    # Questions without end while the page loads, and frames that raise alerts without end.
    "/onay_dongu": BAS + "<title>onay dongu</title><p>onay dongu</p><script>"
                   "for (;;) { confirm('Devam?'); prompt('Ad?'); }</script>",
    "/uyari_cerceveler": BAS + "<title>uyari cerceveler</title><p>cerceveler</p>" + "".join(
        "<iframe srcdoc=\"<script>for (;;) alert('uyari %d');</script>\"></iframe>" % i
        for i in range(3)),
    # Taller than the window, so that a scroll bar shows, with a red band along its right edge.
    "/bant": BAS + "<title>bant</title><div style='height:1500px'></div>"
             "<div style='position:absolute;top:0;right:0;width:40px;height:1500px;"
             "background:#f00'></div>",
    # A form sent with a body and a header of the page's own, and an image far too large for
    # the browser to keep (its resource buffer holds 64 MiB), which holds the load until it has
    # come whole.
    "/istekler": BAS + "<title>istekler</title><script>"
                 "fetch('/kaydet', {method: 'POST', headers: {'X-Sayfa': 'bir'},"
                 " body: 'ad=de%C4%9Fer&x=1'}).then(r => r.text());</script>"
                 "<img src=/buyuk onerror=\"document.title = 'bitti'\">",
    # Drawn in a web font.
    "/yazili": BAS + "<title>yazili</title><style>@font-face{font-family:Yazi;"
               "src:url(/yazi.ttf) format('truetype')}p{font:30px Yazi}</style>"
               "<p>Yaz\u0131 tipi</p>",
    # Print requests while the page loads and once it has loaded; the title tells that the
    # page's script went on past them.
    "/yazdir": BAS + "<title>yazdir</title><p>yazdir</p><script>window.print();"
               "addEventListener('load', () => setTimeout(() => { window.print();"
               " document.title = 'yazdirildi'; }, 0));</script>",
    # Far taller than the shortened picture bound of its test, with a last line at the bottom.
    "/cok_uzun": BAS + "<title>cok uzun</title>"
                 "<div style='height:40000px;background:linear-gradient(#ace,#eca)'></div>"
                 "<p>en alttaki satir</p>",
    # What an MHTML snapshot keeps without its look: a canvas drawing, a style inside a shadow
    # root, an adopted stylesheet and a video's poster image.
    "/mhtml_kayip": BAS + "<title>kayip</title><canvas id=t width=200 height=80></canvas><script>"
                    "const c = document.getElementById('t').getContext('2d');"
                    "c.fillStyle = '#d2691e'; c.fillRect(0, 0, 200, 80);"
                    "const g = document.createElement('div'); document.body.append(g);"
                    "g.attachShadow({mode: 'open'}).innerHTML ="
                    " '<style>p{color:#0b8f3c}</style><p>golge</p>';"
                    "const s = new CSSStyleSheet(); s.replaceSync('body{background:#e6d0f2}');"
                    "document.adoptedStyleSheets = [s];</script>"
                    "<video poster='/resim.png?kapak' width=80 height=60></video>",
}

def bant_rengi(i):
    # The colour of band i; the test computes the same.
    return (30 + 20 * (i % 10), 30 + 20 * (i // 10 % 10), 100 + 50 * (i // 100))

def bantlar(ilk, sayi, boy):
    return "".join("<div class=b style='height:%dpx;background:rgb(%d,%d,%d)'>%d</div>"
                   % ((boy,) + bant_rengi(i) + (i,)) for i in range(ilk, ilk + sayi))

BANT = BAS + "<style>.b{color:#fff;font:20px/1 sans-serif;padding:8px;box-sizing:border-box}</style>"
# An application's shell: the document stands still and a pane as high as the window scrolls
# 100 numbered bands of 60 px, with four lazy images at its end.
SAYFALAR["/kabuk"] = (BANT + "<style>html,body{height:100%;overflow:hidden}"
                      "#k{height:100vh;overflow:auto}</style><title>kabuk</title><div id=k>"
                      + bantlar(0, 100, 60) + "".join(
                          "<img loading=lazy src='/resim.png?kabuk%d' width=40 height=30"
                          " style='display:block'>" % i for i in range(4)) + "</div>")
# Bands, the lower half in sections the browser paints only near the window, at a height
# taken as one picture and at one taken in slices.
ERTELENEN = "<style>.e{content-visibility:auto;contain-intrinsic-size:auto %dpx}</style>"
SAYFALAR["/ertelenen"] = (BANT + ERTELENEN % 600 + "<title>ertelenen</title>" + bantlar(0, 100, 60)
                          + "".join("<section class=e>" + bantlar(100 + 10 * k, 10, 60)
                                    + "</section>" for k in range(10)))
SAYFALAR["/ertelenen_uzun"] = (BANT + ERTELENEN % 1200 + "<title>ertelenen uzun</title>"
                               + bantlar(0, 40, 120) + "".join(
                                   "<section class=e>" + bantlar(40 + 10 * k, 10, 120)
                                   + "</section>" for k in range(10)))
# An address with a login that the page leads the browser to; the port is filled in.
GIZLI = "http://kisi:Gizli-Parola-7Q@127.0.0.1:%d/kimlik_hedef"
# The same on another site ("localhost"), and a WebSocket address with a login.
GIZLI_DIS = "http://kisi:Gizli-Parola-7Q@localhost:%d/kimlik_hedef"
GIZLI_WS = "ws://kisi:Gizli-Parola-7Q@127.0.0.1:%d/kimlik_hedef"
HEDEF = [0]
IC = (BAS + "<title>ic</title><p>cerceve</p><img src=/ic.png>").encode()
ISCI = b"fetch('/isci-veri').then(r => r.text()).then(t => postMessage(t));"
TURKCE = ("<!doctype html><title>T\u00fcrk\u00e7e</title>"
          "<p>\u00c7al\u0131\u015fkan \u00f6\u011frenci \u0131\u011fd\u0131r "
          "\u015feker \u0130stanbul</p>")

TURKCE_META = ("<!doctype html><html><head><meta charset=\"windows-1254\">"
               "<title>T\u00fcrk\u00e7e</title></head><body><p id=metin>I\u015f\u0131k "
               "\u00c7al\u0131\u015fkan \u00f6\u011frenci \u0131\u011fd\u0131r \u015feker "
               "\u0130stanbul</p></body></html>")
KAYDEDILEN = []

# The page the replay test replays: its own style sheet, a web font (a font file of the system,
# served by this server: another face than the fallback's), images, a picture in the style
# sheet, a script, a frame of another site ("localhost"), reached through two redirects, and
# bodies sent gzip-, deflate- and brotli-encoded. The frame shows its picture at its own size:
# the browser filters a scaled picture a shade differently (by one level in a few pixels) in a
# frame that runs in a process of its own, as the other site's frame does while captured,
# than in the page's process, where the replay (every address on the replay tool's origin)
# draws it. The page's own pictures are scaled.
YAZI_DOSYASI = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"

def desen(w, h):
    # A PNG of coloured stripes and steps, so that a picture moved or scaled shows.
    import struct, zlib
    ham = b"".join(b"\x00" + b"".join(bytes(((x * 16) % 256, (y * 24) % 256, ((x + y) * 8) % 256))
                                      for x in range(w)) for y in range(h))
    def parca(tur, veri):
        return struct.pack(">I", len(veri)) + tur + veri + struct.pack(">I", zlib.crc32(tur + veri))
    return (b"\x89PNG\r\n\x1a\n" + parca(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + parca(b"IDAT", zlib.compress(ham)) + parca(b"IEND", b""))

def brotli(veri):
    # python3 has no brotli coder of its own; node's zlib has one.
    import subprocess
    return subprocess.run(
        ["node", "-e", "process.stdout.write(require('zlib').brotliCompressSync("
         "require('fs').readFileSync(0)))"], input=veri, capture_output=True, check=True).stdout

def kodla(tur, veri):
    import gzip, zlib
    if tur == "gzip":
        return gzip.compress(veri, mtime=0)
    if tur == "deflate":
        return zlib.compress(veri)
    return brotli(veri)

OYNAT = ("<!doctype html><html lang=tr><meta charset=utf-8><title>oynat</title>"
         "<link rel=stylesheet href=/oynat.css>"
         "<h1>Oynat\u0131lan sayfa</h1>"
         "<p>\u00c7al\u0131\u015fkan \u00f6\u011frenci \u0131\u011fd\u0131r \u015feker "
         "\u0130stanbul: metin sayfan\u0131n kendi yaz\u0131 tipinde.</p>"
         "<div class=kutu></div>"
         "<p><img src=/desen.png width=96 height=72> <img src=/resim.png width=80 height=60></p>"
         "<iframe src='http://localhost:%d/oynat_ic' width=600 height=200></iframe>"
         "<p id=betik>betik \u00e7al\u0131\u015fmad\u0131</p><script src=/oynat.js></script>"
         "<div class=alt></div><p>en alttaki sat\u0131r</p>")
OYNAT_CSS = ("@font-face{font-family:Yazi;src:url(/yazi.ttf) format('truetype')}"
             "body{margin:0;font:22px/30px Yazi,sans-serif;color:#223;background:#fbf7ee}"
             "h1{font-size:40px;line-height:48px;margin:0;padding:24px 32px;background:#1d4e89;color:#fff}"
             "p{margin:16px 32px}iframe{margin:0 32px;border:2px solid #555}"
             ".kutu{margin:24px 32px;height:120px;border:3px solid #c33;"
             "background:url(/doku.png) repeat}"
             ".alt{height:900px;margin:0 32px;background:linear-gradient(#fbf7ee,#9ab)}")
OYNAT_IC = ("<!doctype html><meta charset=utf-8><style>"
            "@font-face{font-family:Yazi;src:url(/yazi.ttf) format('truetype')}"
            "body{margin:0;padding:12px 20px;font:20px Yazi,sans-serif;background:#e3f1e3}"
            "</style><p>Ba\u015fka bir siteden \u00e7er\u00e7eve</p><img src=/desen.png>")
# path: (status, type, body, encoding or None, Location)
OYNATILAN = {
    "/oynat_a": (302, "text/plain", b"tasindi", None, "/oynat_b"),
    "/oynat_b": (301, "text/plain", b"tasindi", None, "/oynat"),
    "/oynat": (200, "text/html; charset=utf-8", None, "gzip", None),
    "/oynat.css": (200, "text/css", OYNAT_CSS.encode(), "br", None),
    "/oynat.js": (200, "text/javascript; charset=utf-8",
                  "document.getElementById('betik').textContent = "
                  "'betik \u00e7al\u0131\u015ft\u0131';".encode(), None, None),
    "/oynat_ic": (200, "text/html; charset=utf-8", OYNAT_IC.encode(), "deflate", None),
    "/yazi.ttf": (200, "font/ttf", None, "gzip", None),
    "/desen.png": (200, "image/png", desen(32, 24), None, None),
    "/doku.png": (200, "image/png", desen(12, 12), None, None),
}
KODLANMIS = {}
AGIR = {}

def agir_resim(buyuk):
    # A PNG of random pixels stored without compression: some 17 MB, or some 7 MB.
    import os, struct, zlib
    if buyuk not in AGIR:
        w, h = (2400, 2400) if buyuk else (1500, 1600)
        ham = b"".join(b"\x00" + os.urandom(w * 3) for _ in range(h))
        def parca(tur, veri):
            return struct.pack(">I", len(veri)) + tur + veri + struct.pack(">I", zlib.crc32(tur + veri))
        AGIR[buyuk] = (b"\x89PNG\r\n\x1a\n" + parca(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                       + parca(b"IDAT", zlib.compress(ham, 0)) + parca(b"IEND", b""))
    return AGIR[buyuk]
ISTENEN = [0]  # requests for these paths, so far
XSLT_XML = (b'<?xml version="1.0" encoding="UTF-8"?>\n'
            b'<?xml-stylesheet type="text/xsl" href="/xslt.xsl"?>\n'
            b'<katalog><kitap yil="1999">Dunya</kitap><kitap yil="2004">Deniz</kitap></katalog>\n')
XSLT_XSL = (b'<?xml version="1.0" encoding="UTF-8"?>\n'
            b'<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">'
            b'<xsl:template match="/"><html><head><title>katalog</title></head><body>'
            b'<xsl:for-each select="katalog/kitap"><p class="kitap"><xsl:value-of select="."/> '
            b'<xsl:value-of select="@yil"/></p></xsl:for-each></body></html></xsl:template>'
            b'</xsl:stylesheet>\n')
KOPUK_SAYFA = (BAS + "<title>kopuk</title><p id=gelen>gelen bolum</p>" + " " * 2000 +
               "<!--kes--><p id=gelmeyen>gelmeyen bolum</p>" + "x" * 4000).encode()
GUNLUK = []  # every exchange answered through gonder and bos_yanit, in order

# A page of a site with validators: its style sheet and picture carry an ETag and answer a
# request that names it with 304 Not Modified; a picture that has moved for good (a 301,
# which the browser keeps), a body sent gzip-coded that is empty once decoded, a HEAD request
# that is redirected, a WebSocket, an event stream that stays open, and a shared worker that
# fetches a file with an ETag of its own. The page keeps an item in its local storage.
DOGRULAYICI = (BAS + "<title>dogrulayici</title><link rel=stylesheet href=/dg.css>"
               "<p>dogrulayici</p><img src=/dg.png><img src=/dg_eski.png><script>"
               "localStorage.setItem('dg', 'bir');"
               "new SharedWorker('/dg_ortak.js').port.start();"
               "fetch('/dg_bos').then(r => r.text());"
               "fetch('/dg_bas', {method: 'HEAD'});"
               "new EventSource('/dg_akis');"
               "const w = new WebSocket('ws://' + location.host + '/dg_ws');"
               "w.onmessage = m => { if (m.data === 'merhaba istemci') w.send('selam sunucu'); };"
               "</script>")
DG_TARIH = "Wed, 01 Jan 2025 00:00:00 GMT"
BOM_CSS = b"\xef\xbb\xbfh1{color:#393;margin:0}"
BOM_TR_CSS = "\ufeffh1::after{content:'\u00c7al\u0131\u015f'}".encode()
JIS_JS = b"\x1b(Bdocument.title = 'jis betik';"
KASA_CSS = b"p{color:#933}" * 40
# A site whose service worker takes its two style sheets and a picture into the Cache API as it
# installs and serves them from there first. The sheets give the page its look (large coloured
# blocks, gzip-coded); the worker's script names its version, which /onb_surum sets, so that a new
# version makes the browser install the worker again, and take the sheets in again.
ONB_SURUM = [1]
ONB_CSS = {"/onb/a.css": b"body{background:#f3ead3}.a{height:520px;margin:24px;background:#b8322a;"
                         b"color:#fff;font:40px sans-serif}",
           "/onb/b.css": b".b{height:640px;margin:24px;border:12px solid #1c3d6e;"
                         b"background:#2f8f5b;color:#fff;font:40px sans-serif}"}
ONB_SAYFA = (BAS + "<title>onbellek</title><link rel=stylesheet href=/onb/a.css>"
             "<link rel=stylesheet href=/onb/b.css><div class=a>A</div><img src=/onb/resim.png>"
             "<div class=b>B</div><script>"
             "navigator.serviceWorker.addEventListener('controllerchange', () => {"
             " document.title = 'hazir'; }, {once: true});"
             "navigator.serviceWorker.register('/onb/isci.js', {scope: '/onb/'}).then(r => {"
             " if (navigator.serviceWorker.controller) r.update(); });</script>")
ONB_ISCI = ("// surum %d\n"
            "const AD = 'onb-%d', DOSYALAR = ['/onb/a.css', '/onb/b.css', '/onb/resim.png'];\n"
            "self.addEventListener('install', e => { self.skipWaiting();"
            " e.waitUntil(caches.open(AD).then(c => c.addAll(DOSYALAR))); });\n"
            "self.addEventListener('activate', e => e.waitUntil(caches.keys().then(k =>"
            " Promise.all(k.filter(a => a !== AD).map(a => caches.delete(a))))"
            ".then(() => self.clients.claim())));\n"
            "self.addEventListener('fetch', e => e.respondWith("
            "caches.match(e.request).then(r => r || fetch(e.request))));\n")

class H(Isleyici):
    gunluk = GUNLUK

    def do_HEAD(self):
        self.do_GET()
    def do_POST(self):
        # Logs the request as it arrived: its line, its headers in order, its body.
        govde = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/kimlik_yonlendir":
            # A beacon's way to the address with the login.
            self.gonder(302, "text/plain", b"tasindi",
                        [("Location", GIZLI % self.server.server_port)])
            return
        KAYDEDILEN.append({"satir": self.requestline, "basliklar": list(self.headers.items()),
                           "govde": govde.decode("latin-1")})
        self.gonder(200, "text/plain", b"kaydedildi")

    def do_GET(self):
        yol = self.path.split("?")[0]
        if yol == "/gunluk":
            import json
            bas = int(self.path.split("?")[1])
            govde = json.dumps(GUNLUK[bas:]).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(govde)))
            self.end_headers()
            self.wfile.write(govde)
        elif yol == "/gunluk_boyu":
            govde = str(len(GUNLUK)).encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(govde)))
            self.end_headers()
            self.wfile.write(govde)
        elif yol == "/dg":
            self.gonder(200, "text/html; charset=utf-8", DOGRULAYICI.encode(),
                        [("ETag", '"dg"'), ("Last-Modified", DG_TARIH)])
        elif yol in ("/dg.css", "/dg.png"):
            etiket = '"%s-1"' % yol
            if self.headers.get("If-None-Match") == etiket:
                self.bos_yanit(304, [("ETag", etiket)])
            elif yol == "/dg.css":
                self.gonder(200, "text/css", b"p{color:#393}", [("ETag", etiket),
                            ("Last-Modified", DG_TARIH), ("Cache-Control", "no-cache")])
            else:
                self.gonder(200, "image/png", RESIM, [("ETag", etiket),
                            ("Last-Modified", DG_TARIH), ("Cache-Control", "no-cache")])
        elif yol == "/dg_eski.png":
            self.gonder(301, "text/plain", b"tasindi", [("Location", "/dg.png")])
        elif yol == "/dg_ortak.js":
            self.gonder(200, "text/javascript", b"fetch('/dg_ortak_veri').then(r => r.text());")
        elif yol == "/dg_ortak_veri":
            etiket = '"dg-ortak-1"'
            if self.headers.get("If-None-Match") == etiket:
                self.bos_yanit(304, [("ETag", etiket)])
            else:
                self.gonder(200, "text/plain", b"ortak isci verisi", [("ETag", etiket),
                            ("Last-Modified", DG_TARIH), ("Cache-Control", "no-cache")])
        elif yol == "/dg_bos":
            import gzip
            self.gonder(200, "text/plain", gzip.compress(b"", mtime=0),
                        [("Content-Encoding", "gzip")], acik=b"")
        elif yol == "/dg_bas":
            self.gonder(302, "text/plain", b"tasindi", [("Location", "/dg_bas2")])
        elif yol == "/dg_bas2":
            self.gonder(200, "text/plain", b"ikinci")
        elif yol == "/govde":
            # Bodies as the browser hands them over: a gzip style sheet that begins with a
            # UTF-8 byte-order mark, here and on an HTTP/2 server whose port the query names
            # (with a picture of its own); a gzip style sheet the page also takes into the
            # Cache API, and an empty gzip member taken there.
            h2 = "https://127.0.0.1:" + self.path.split("?")[1]
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>govde</title><link rel=stylesheet href=/bom.css>"
                "<link rel=stylesheet href=/bom_tr.css>"
                "<link rel=stylesheet href=/kasa.css><link rel=stylesheet href=%s/bom.css>"
                "<h1>govde</h1><img src=%s/resim.png><script>caches.open('kasa').then(c => "
                "c.addAll(['/kasa.css', '/kasa_bos'])).then(() => { document.title = 'kasada'; });"
                "</script>" % (h2, h2)).encode(), [("Cache-Control", "no-store")])
        elif yol == "/bom.css":
            import gzip
            self.gonder(200, "text/css", gzip.compress(BOM_CSS, mtime=0),
                        [("Content-Encoding", "gzip"), ("Cache-Control", "no-store")], acik=BOM_CSS)
        elif yol == "/bom_tr.css":
            # Not ASCII, and named by its mark alone.
            import gzip
            self.gonder(200, "text/css", gzip.compress(BOM_TR_CSS, mtime=0),
                        [("Content-Encoding", "gzip"), ("Cache-Control", "no-store")],
                        acik=BOM_TR_CSS)
        elif yol == "/yavas.pdf":
            # A PDF whose head comes at once and whose body comes far slower than the bound.
            govde = PDF + b"%" * (250000 - len(PDF))
            self.send_response(200)
            self.send_header("Content-Type", "application/pdf")
            self.send_header("Content-Length", str(len(govde)))
            self.end_headers()
            import time as saat
            try:
                for i in range(0, len(govde), 1000):
                    self.wfile.write(govde[i:i + 1000])
                    self.wfile.flush()
                    saat.sleep(0.1)
            except OSError:
                pass
        elif yol == "/surum10":
            # An HTTP/1.0 reply whose title is the version of the request the server got.
            govde = ("<!doctype html><title>%s</title><p>eski" % self.request_version).encode()
            self.wfile.write(b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: "
                             + str(len(govde)).encode() + b"\r\n\r\n" + govde)
            self.close_connection = True
        elif yol == "/jis":
            # An ISO-2022-JP page whose script names no charset: the page's decoder reads it,
            # and the escape to ASCII it begins with gives nothing, three bytes as a mark would.
            self.gonder(200, "text/html; charset=iso-2022-jp",
                        b"<!doctype html><title>jis</title><script src=/jis.js></script>",
                        [("Cache-Control", "no-store")])
        elif yol == "/jis.js":
            self.gonder(200, "text/javascript", JIS_JS, [("Cache-Control", "no-store")])
        elif yol == "/kasa.css":
            import gzip
            self.gonder(200, "text/css", gzip.compress(KASA_CSS, mtime=0),
                        [("Content-Encoding", "gzip"), ("Cache-Control", "no-store")], acik=KASA_CSS)
        elif yol == "/onb_surum":
            ONB_SURUM[0] = int(self.path.split("?")[1])
            self.gonder(200, "text/plain", b"ok", [("Cache-Control", "no-store")])
        elif yol == "/onb/sayfa":
            self.gonder(200, "text/html; charset=utf-8", ONB_SAYFA.encode(),
                        [("Cache-Control", "no-store")])
        elif yol == "/onb/isci.js":
            self.gonder(200, "text/javascript", (ONB_ISCI % (ONB_SURUM[0], ONB_SURUM[0])).encode(),
                        [("Cache-Control", "no-store")])
        elif yol == "/onb/resim.png":
            self.gonder(200, "image/png", desen(96, 72), [("Cache-Control", "no-store")])
        elif yol in ONB_CSS:
            import gzip
            self.gonder(200, "text/css", gzip.compress(ONB_CSS[yol], mtime=0),
                        [("Content-Encoding", "gzip"), ("Cache-Control", "no-store")],
                        acik=ONB_CSS[yol])
        elif yol == "/kasa_bos":
            import gzip
            self.gonder(200, "text/css", gzip.compress(b"", mtime=0),
                        [("Content-Encoding", "gzip"), ("Cache-Control", "no-store")], acik=b"")
        elif yol == "/dg_akis":
            # Open for longer than any capture here takes, so that the page never reconnects.
            self.olay_akisi(["olay 0", "olay 1", "olay 2"], bekle=600)
        elif yol == "/dg_ws":
            self.websoket("merhaba istemci")
        elif yol == "/bom16":
            # UTF-16LE, named by its byte-order mark alone.
            self.gonder(200, "text/html", ("\ufeff<!doctype html><html><head><title>T\u00fcrk\u00e7e"
                        "</title></head><body><p id=metin>I\u015f\u0131k \u00c7al\u0131\u015fkan "
                        "\u00f6\u011frenci \u0131\u011fd\u0131r \u015feker \u0130stanbul</p></body>"
                        "</html>").encode("utf-16-le"), [("Cache-Control", "no-store")])
        elif yol == "/belge.pdf":
            self.gonder(200, "application/pdf", PDF, [("Cache-Control", "no-store")])
        elif yol == "/belge_aralik.pdf":
            self.aralikli("application/pdf", PDF, [("Cache-Control", "no-store")])
        elif yol == "/belge_bag":
            # A page with a PDF in a frame, whose link to another PDF is followed as it loads.
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>bag</title><iframe src='/belge.pdf?cerceve' width=300 height=200>"
                "</iframe><p><a id=a href=/belge_aralik.pdf>belge</a></p><script>"
                "addEventListener('load', () => document.getElementById('a').click());"
                "</script>").encode(), [("Cache-Control", "no-store")])
        elif yol == "/resim_belge.png":
            self.gonder(200, "image/png", desen(32, 24), [("Cache-Control", "no-store")])
        elif yol == "/video.webm":
            if "video" not in AGIR:
                import subprocess
                AGIR["video"] = subprocess.run(
                    ["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                     "testsrc=size=320x240:rate=10:duration=2", "-c:v", "libvpx", "-b:v", "200k",
                     "-f", "webm", "-"], capture_output=True, check=True).stdout
            self.aralikli("video/webm", AGIR["video"], [("Cache-Control", "no-store")])
        elif yol == "/oynatilan_sayac":
            self.gonder(200, "text/plain", str(ISTENEN[0]).encode(), [("Cache-Control", "no-store")])
        elif yol in OYNATILAN:
            ISTENEN[0] += 1
            kod, tur, govde, kodlama, konum = OYNATILAN[yol]
            if yol == "/oynat":
                govde = (OYNAT % self.server.server_port).encode()
            elif yol == "/yazi.ttf":
                govde = open(YAZI_DOSYASI, "rb").read()
            ek = [("Location", konum)] if konum else []
            if kodlama:
                if yol not in KODLANMIS:
                    KODLANMIS[yol] = kodla(kodlama, govde)
                govde = KODLANMIS[yol]
                ek.append(("Content-Encoding", kodlama))
            self.gonder(kod, tur, govde, ek)
        elif yol == "/agir":
            # A heavy page: two large pictures and two frames, one of another site.
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>agir</title><p>agir</p><img src=/agir.png?1 width=640>"
                "<img src=/agir.png?2 width=640><iframe src=/duz width=300 height=200></iframe>"
                "<iframe src='http://localhost:%d/ic' width=300 height=200></iframe>" % (
                    self.server.server_port)).encode(), [("Cache-Control", "no-store")])
        elif yol == "/agir.png":
            self.gonder(200, "image/png", agir_resim(self.path.endswith("?1")),
                        [("Cache-Control", "no-store")])
        elif yol == "/yazdir_cerceve":
            # A frame of another site asks to print while it loads; the title tells that its
            # script went on past it.
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>yazdir cerceve</title><p>dis</p><script>"
                "addEventListener('message', e => { document.title = e.data; });</script>"
                "<iframe src='http://localhost:%d/yazdir_ic' width=300 height=200></iframe>" % (
                    self.server.server_port)).encode())
        elif yol == "/yazdir_ic":
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>ic</title><p>ic</p><script>window.print();"
                "parent.postMessage('yazdirildi', '*');</script>").encode())
        elif yol == "/kaydedilen":
            import json
            self.gonder(200, "application/json", json.dumps(KAYDEDILEN).encode())
        elif yol == "/buyuk":
            self.gonder(200, "image/png", b"\x5a" * (65 << 20),
                        [("Cache-Control", "no-store")])
        elif yol == "/resim.png":
            self.gonder(200, "image/png", RESIM)
        elif yol == "/yonlendir":
            self.gonder(302, "text/plain", b"tasindi", [("Location", "/duz")])
        elif yol in ("/yon_a", "/yon_b"):
            # A document reached through two redirects, whose images come through one each.
            self.gonder(302 if yol == "/yon_a" else 307, "text/plain", b"tasindi",
                        [("Location", "/yon_b" if yol == "/yon_a" else "/on_yon"),
                         ("Cache-Control", "no-store")])
        elif yol == "/on_yon":
            self.gonder(200, "text/html; charset=utf-8", (BAS + "<title>on yon</title>" + "".join(
                "<img src='/yon_parca?%d' width=20 height=10>" % i for i in range(6))).encode())
        elif yol == "/yon_parca":
            self.gonder(302, "text/plain", b"tasindi",
                        [("Location", "/parca.png?y" + self.path.split("?")[1]),
                         ("Cache-Control", "no-store")])
        elif yol == "/ping":
            self.gonder(200, "text/plain", b"ok")
        elif yol == "/bos":
            self.gonder(200, "text/plain", b"", [("Cache-Control", "no-store")])
        elif yol == "/cerceve":
            govde = (BAS + "<title>cerceve</title><p>dis</p>"
                     "<iframe src='http://localhost:%d/ic' width=300 height=200></iframe>"
                     "<script>new Worker('/isci.js').onmessage = e => "
                     "document.title += e.data;</script>" % self.server.server_port).encode()
            self.gonder(200, "text/html; charset=utf-8", govde)
        elif yol == "/ic":
            self.gonder(200, "text/html; charset=utf-8", IC)
        elif yol == "/ic.png":
            self.gonder(200, "image/png", ICRESIM)
        elif yol == "/isci.js":
            self.gonder(200, "text/javascript", ISCI)
        elif yol == "/isci-veri":
            self.gonder(200, "text/plain", b" isci")
        elif yol == "/parca.png":
            self.gonder(200, "image/png", RESIM, [("Cache-Control", "no-store")])
        elif yol == "/turkce":
            self.gonder(200, "text/html; charset=windows-1254", TURKCE.encode("cp1254"),
                        [("Cache-Control", "no-store")])
        elif yol == "/turkce_meta":
            # The charset is named only in the document's meta element.
            self.gonder(200, "text/html", TURKCE_META.encode("cp1254"),
                        [("Cache-Control", "no-store")])
        elif yol == "/bos204":
            # A frame and a script's request answered with 204 No Content.
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>bos</title><p>bos</p><iframe src=/yok204></iframe>"
                "<script>fetch('/yok204?f').then(r => r.text())</script>").encode())
        elif yol == "/yok204":
            self.send_response(204)
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
        elif yol == "/xslt.xml":
            self.gonder(200, "application/xml", XSLT_XML, [("Cache-Control", "no-store")])
        elif yol == "/xslt.xsl":
            self.gonder(200, "text/xsl", XSLT_XSL, [("Cache-Control", "no-store")])
        elif yol == "/kesik.pdf":
            self.kesik("application/pdf", PDF, len(PDF) // 2, ek=[("Cache-Control", "no-store")])
        elif yol == "/kesik_buyuk.pdf":
            self.kesik("application/pdf", PDF + b" " * 100000, len(PDF),
                       ek=[("Cache-Control", "no-store")])
        elif yol == "/kesik_resim.png":
            self.kesik("image/png", RESIM, len(RESIM) // 2, ek=[("Cache-Control", "no-store")])
        elif yol == "/kesikli":
            # A page whose pictures are cut: one by a close, one by a reset of the connection.
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>kesikli</title><p>kesikli</p><img src=/kesik.png>"
                "<img src=/kopuk.png>").encode(), [("Cache-Control", "no-store")])
        elif yol == "/kesik.png":
            self.kesik("image/png", RESIM, len(RESIM) // 2, ek=[("Cache-Control", "no-store")])
        elif yol == "/kopuk.png":
            self.kesik("image/png", RESIM, len(RESIM) // 2, kopar=True,
                       ek=[("Cache-Control", "no-store")])
        elif yol == "/kopuk_sayfa":
            # The page's own document, reset in the middle of its body once the browser has
            # shown what came.
            self.kesik("text/html; charset=utf-8", KOPUK_SAYFA, KOPUK_SAYFA.index(b"<!--kes-->"),
                       kopar=True, bekle=1.0, ek=[("Cache-Control", "no-store")])
        elif yol == "/kopuk_sayfa_gonderilen":
            # The bytes /kopuk_sayfa sends before its reset, for the test to compare with.
            self.send_response(200)
            govde = KOPUK_SAYFA[:KOPUK_SAYFA.index(b"<!--kes-->")]
            self.send_header("Content-Length", str(len(govde)))
            self.end_headers()
            self.wfile.write(govde)
        elif yol == "/durgun.png":
            # The head and a first piece of the body, then nothing for long: the load never
            # finishes while the capture runs.
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Content-Length", str(len(RESIM) + 5000))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(RESIM[:40])
            self.wfile.flush()
            time.sleep(60)
            self.close_connection = True
        elif yol == "/yavas":
            self.yavas(8)
        elif yol == "/asla":
            # Takes the request and never answers.
            import time as saat
            saat.sleep(3600)
        elif yol == "/indir":
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>indir</title><p>indir</p><a id=a href=/evil.sh download>x</a>"
                "<script>document.getElementById('a').click()</script>").encode())
        elif yol == "/evil.sh":
            self.gonder(200, "application/octet-stream", b"#!/bin/sh\necho evil\n",
                        [("Content-Disposition", "attachment; filename=evil.sh")])
        elif yol == "/kimlik_yonlendir":
            hedef = GIZLI_DIS if self.path.endswith("?dis") else GIZLI
            self.gonder(302, "text/plain", b"tasindi",
                        [("Location", hedef % self.server.server_port)])
        elif yol == "/kimlik_cerceve":
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>cerceve</title><p>cerceve</p><iframe "
                "src='http://localhost:%d/kimlik_yonlendir?dis'></iframe>" % (
                    self.server.server_port)).encode())
        elif yol == "/kimlik_ws":
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>ws</title><p>ws</p><script>new WebSocket('%s');</script>" % (
                    GIZLI_WS % self.server.server_port)).encode())
        elif yol == "/kimlik_isaret":
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>isaret</title><p>isaret</p><script>"
                "navigator.sendBeacon('/kimlik_yonlendir', 'x');</script>").encode())
        elif hizmet_iscisi(yol, "/sw/") is not None:
            self.gonder(*hizmet_iscisi(yol, "/sw/"), [("Cache-Control", "no-store")])
        elif on_yukleme(self, yol, "/np/"):
            pass
        elif hizmet_iscisi(yol, "/swk/", "/kimlik_yonlendir") is not None:
            self.gonder(*hizmet_iscisi(yol, "/swk/", "/kimlik_yonlendir"),
                        [("Cache-Control", "no-store")])
        elif yol == "/kimlik_resim":
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>resim</title><p>resim</p><img src='%s'>" % (
                    GIZLI % self.server.server_port)).encode())
        elif yol == "/kimlik_sonra":
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>sonra</title><p>sonra</p><script>addEventListener('load', () => "
                "setTimeout(() => { location.href = '%s'; }, 300));</script>" % (
                    GIZLI % self.server.server_port)).encode())
        elif yol == "/kimlik_hedef":
            # Counts the requests that reached the address with the login.
            HEDEF[0] += 1
            self.gonder(200, "text/html; charset=utf-8", BAS.encode() + b"<title>hedef</title>")
        elif yol == "/kimlik_sayac":
            self.gonder(200, "text/plain", str(HEDEF[0]).encode(), [("Cache-Control", "no-store")])
        elif yol == "/kimlik_ortak":
            # A shared worker whose fetch is redirected to the address with the login.
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>ortak</title><p>ortak</p><script>"
                "new SharedWorker('/ortak_isci.js').port.start();</script>").encode(),
                [("Cache-Control", "no-store")])
        elif yol == "/ortak_isci.js":
            self.gonder(200, "text/javascript",
                        b"fetch('/kimlik_yonlendir').then(r => r.text()).catch(() => {});",
                        [("Cache-Control", "no-store")])
        elif yol == "/dongu_yon":
            # Leads to itself: the browser gives up after its most redirects.
            self.gonder(302, "text/plain", b"tasindi",
                        [("Location", "/dongu_yon"), ("Cache-Control", "no-store")])
        elif yol == "/dongu_sonra_yon":
            # Loads, then sends itself into the loop above.
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>dongu sonra yon</title><p>yuklendi</p><script>"
                "addEventListener('load', () => setTimeout(() => { location.href = '/dongu_yon'; },"
                " 300));</script>").encode(), [("Cache-Control", "no-store")])
        elif yol == "/dongu_kaydirinca":
            # Sends itself into the loop once it is scrolled, which only the capture does.
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>dongu kaydirinca</title><div style='height:3000px'>uzun</div>"
                "<script>addEventListener('scroll', () => { location.href = '/dongu_yon'; },"
                " {once: true});</script>").encode(), [("Cache-Control", "no-store")])
        elif yol == "/gec_resim":
            # A picture whose server answers after the seconds the query names.
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>gec resim</title><p>gec</p><img src=/gec.png?%s width=40>" % (
                    self.path.split("?")[1])).encode(), [("Cache-Control", "no-store")])
        elif yol == "/gec.png":
            import time as saat
            saat.sleep(float(self.path.split("?")[1]))
            self.gonder(200, "image/png", RESIM, [("Cache-Control", "no-store")])
        elif yol == "/uyari_dis":
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>uyari dis</title><p>dis</p>"
                "<iframe src='http://localhost:%d/uyari_ic'></iframe>" % (
                    self.server.server_port)).encode(), [("Cache-Control", "no-store")])
        elif yol == "/uyari_ic":
            self.gonder(200, "text/html; charset=utf-8",
                        b"<!doctype html><script>for (;;) alert('ic');</script>",
                        [("Cache-Control", "no-store")])
        elif yol == "/utf16":
            # UTF-16LE, named only by its byte-order mark.
            self.gonder(200, "text/html", b"\xff\xfe" + (
                "<!doctype html><title>utf16</title><p>\u00c7ift bayt</p>").encode("utf-16-le"),
                [("Cache-Control", "no-store")])
        elif yol == "/acilir":
            self.gonder(200, "text/html; charset=utf-8", (
                BAS + "<title>acilir</title><p>acilir</p><a id=a href=/duz target=_blank>y</a>"
                "<script>window.open('/duz?1'); window.open('about:blank', '', 'popup,width=300');"
                "addEventListener('load', () => setTimeout(() => "
                "document.getElementById('a').click(), 300));</script>").encode())
        elif yol in SAYFALAR:
            kod = 404 if yol == "/sonsuz" else 200
            self.gonder(kod, "text/html; charset=utf-8", SAYFALAR[yol].encode(),
                        [("Set-Cookie", "gizli=degerli")])
        else:
            self.gonder(404, "text/plain", b"yok")

SUNUCU_ = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), H)
if len(sys.argv) > 4:
    # Over TLS, with the certificate and key files given.
    import ssl
    BAGLAM = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    BAGLAM.load_cert_chain(sys.argv[3], sys.argv[4])
    SUNUCU_.socket = BAGLAM.wrap_socket(SUNUCU_.socket, server_side=True)
SUNUCU_.serve_forever()
)PY";

// A logging HTTP proxy: writes the host of every request it gets (the authority of a
// CONNECT, the network location of an absolute address) as a line of its log, relays plain
// requests for the one allowed host and refuses everything else.
const char* VEKIL = R"PY(
import socket, socketserver, sys, urllib.parse

port, gunluk, izinli = int(sys.argv[1]), sys.argv[2], sys.argv[3]

class H(socketserver.StreamRequestHandler):
    def handle(self):
        satir = self.rfile.readline(65537).decode("latin-1").split()
        if len(satir) < 3:
            return
        yontem, hedef = satir[0], satir[1]
        basliklar = []
        while True:
            b = self.rfile.readline(65537)
            if b in (b"\r\n", b"\n", b""):
                break
            basliklar.append(b)
        u = urllib.parse.urlsplit(hedef)
        konak = hedef if yontem == "CONNECT" else u.netloc
        with open(gunluk, "a") as g:
            g.write(konak + "\n")
        if yontem == "CONNECT" or konak != izinli:
            self.wfile.write(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n"
                             b"Connection: close\r\n\r\n")
            return
        uzunluk = 0
        giden = []
        for b in basliklar:
            ad, _, deger = b.decode("latin-1").partition(":")
            ad = ad.strip().lower()
            if ad == "content-length":
                uzunluk = int(deger.strip())
            if ad not in ("connection", "proxy-connection", "keep-alive"):
                giden.append(b)
        govde = self.rfile.read(uzunluk) if uzunluk else b""
        yol = (u.path or "/") + ("?" + u.query if u.query else "")
        s = socket.create_connection(tuple(izinli.rsplit(":", 1)))
        s.sendall(("%s %s HTTP/1.1\r\n" % (yontem, yol)).encode("latin-1") + b"".join(giden)
                  + b"Connection: close\r\n\r\n" + govde)
        while True:
            d = s.recv(65536)
            if not d:
                break
            self.wfile.write(d)
        s.close()

class S(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

S(("127.0.0.1", port), H).serve_forever()
)PY";

// An HTTP/2 server (node's http2, TLS with the certificate and key given): "/bom.css", a gzip
// style sheet that begins with a UTF-8 byte-order mark, and "/resim.png". Each exchange is a
// line of its log: the path, the ":authority" the browser sent and the SHA-256 of the body
// before its coding. The log's file with ".hazir" added appears once it listens.
// Arguments: port, key, certificate, log.
const char* H2_SUNUCU = R"JS(
const http2 = require('http2'), fs = require('fs'), zlib = require('zlib'), crypto = require('crypto');
const [port, anahtar, sertifika, gunluk] = process.argv.slice(2);
const CSS = Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from('h1{border-bottom:4px solid #339}')]);
const RESIM = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de' +
                          '0000000c4944415408d763f8cfc0000003010100c9fe92ef0000000049454e44ae426082', 'hex');
const s = http2.createSecureServer({key: fs.readFileSync(anahtar), cert: fs.readFileSync(sertifika)});
s.on('stream', (akis, h) => {
  const yol = h[':path'];
  let acik = Buffer.alloc(0);
  if (yol === '/bom.css') {
    acik = CSS;
    const g = zlib.gzipSync(CSS);
    akis.respond({':status': 200, 'content-type': 'text/css', 'content-encoding': 'gzip',
                  'content-length': g.length, 'cache-control': 'no-store'});
    akis.end(g);
  } else if (yol === '/resim.png') {
    acik = RESIM;
    akis.respond({':status': 200, 'content-type': 'image/png', 'content-length': RESIM.length,
                  'cache-control': 'no-store'});
    akis.end(RESIM);
  } else {
    akis.respond({':status': 404});
    akis.end();
  }
  fs.appendFileSync(gunluk, JSON.stringify({yol, yetki: h[':authority'],
      govde: crypto.createHash('sha256').update(acik).digest('hex')}) + '\n');
});
s.listen(+port, '127.0.0.1', () => fs.writeFileSync(gunluk + '.hazir', ''));
)JS";

// Takes every response and request record of an archive apart with python3's own HTTP
// parsers (http.client for a response, http.server for a request) and checks each status and
// request line against the HTTP/1.1 grammar; prints per record its type, address, WARC fields
// and what the parsers read, as JSON.
const char* HTTP_OKUYUCU = R"PY(
import http.client, http.server, io, json, re, sys, zlib

veri = open(sys.argv[1], "rb").read()
kayitlar = []
while veri:
    d = zlib.decompressobj(31)
    kayit = d.decompress(veri)
    veri = d.unused_data
    bas, _, kalan = kayit.partition(b"\r\n\r\n")
    alanlar = [s.split(b": ", 1) for s in bas.split(b"\r\n")[1:]]
    alan = {a.decode().lower(): b.decode() for a, b in alanlar}
    blok = kalan[:int(alan["content-length"])]
    kayitlar.append((alan, blok))

class Soket:
    def __init__(self, b):
        self.b = b
    def makefile(self, *a, **k):
        return io.BytesIO(self.b)

class Istek(http.server.BaseHTTPRequestHandler):
    def __init__(self, blok):
        self.rfile = io.BytesIO(blok)
        self.wfile = io.BytesIO()
        self.raw_requestline = self.rfile.readline()
        self.tamam = self.parse_request()

DURUM = re.compile(rb"HTTP/1\.[01] [0-9]{3} [\t !-~\x80-\xff]*")
ISTEK = re.compile(rb"[!#$%&'*+.^_`|~0-9A-Za-z-]+ [!-~]+ HTTP/1\.[01]")
cikti = []
for alan, blok in kayitlar:
    tur = alan["warc-type"]
    o = {"tur": tur, "uri": alan.get("warc-target-uri"), "warc": alan}
    satir = blok.split(b"\r\n", 1)[0]
    if tur in ("response", "metadata"):
        y = http.client.HTTPResponse(Soket(blok))
        y.begin()
        o.update(surum=y.version, durum=y.status, neden=y.reason,
                 dilbilgisi=bool(DURUM.fullmatch(satir)))
    elif tur == "request":
        i = Istek(blok)
        o.update(tamam=i.tamam, surum=i.request_version, yontem=i.command, yol=i.path,
                 host=i.headers.get_all("Host") if i.tamam else None,
                 dilbilgisi=bool(ISTEK.fullmatch(satir)))
    cikti.append(o)
print(json.dumps(cikti))
)PY";

// The replay side: serves the replay tool's bundled ui.js and sw.js under /replay/ and one
// archive under /arsiv/ on 127.0.0.1 (a secure context, as its service worker needs). "/"
// embeds the replay of the address asked for, the tool's view alone ("replayonly"); "/hazirla"
// registers the tool's service worker and says when it is active; "/tam" shows one replay
// address (its parameter "u") in a frame of the size given, with nothing around it. A byte
// range of the archive is answered as the tool asks for one.
// Arguments: port, the package folder, the archive, the address, width, height, the folder of
// the shared server pieces.
const char* OYNATICI = R"PY(
import html, http.server, sys, urllib.parse

port, paket, arsiv, adres = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
en, boy = int(sys.argv[5]), int(sys.argv[6])
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[7])
from sayfalar import aralik
ANA = ("<!doctype html><meta charset=utf-8><title>oynatici</title>"
       "<style>html,body{margin:0}replay-web-page{display:block;width:%dpx;height:%dpx}</style>"
       "<script src='/replay/ui.js'></script>"
       "<replay-web-page source='/arsiv/sayfa.warc.gz' url='%s' embed='replayonly'"
       " replaybase='/replay/'></replay-web-page>" % (en, boy, html.escape(adres)))
# Registers the tool's service worker as the tool itself does, and says when it is active.
HAZIRLA = ("<!doctype html><meta charset=utf-8><title>bekliyor</title><script>(async () => {"
           " const r = await navigator.serviceWorker.register('/replay/sw.js?serveIndex=1',"
           " {scope: '/replay/'}); const w = r.installing || r.waiting || r.active;"
           " while (w.state !== 'activated') await new Promise("
           "  k => w.addEventListener('statechange', k, {once: true}));"
           " document.title = 'etkin'; })()</script>")
TAM = ("<!doctype html><meta charset=utf-8><title>tam</title><style>html,body{margin:0}"
       "iframe{display:block;border:0;margin:0;width:%dpx;height:%dpx}</style>"
       "<iframe src='%s'></iframe>")

class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def gonder(self, kod, tur, govde, ek=(), govdesiz=False):
        self.send_response(kod)
        self.send_header("Content-Type", tur)
        self.send_header("Content-Length", str(len(govde)))
        self.send_header("Cache-Control", "no-store")
        for k, v in ek:
            self.send_header(k, v)
        self.end_headers()
        if not govdesiz:
            self.wfile.write(govde)

    def do_HEAD(self):
        self.do_GET(True)

    def do_GET(self, govdesiz=False):
        u = urllib.parse.urlsplit(self.path)
        if u.path == "/":
            self.gonder(200, "text/html; charset=utf-8", ANA.encode(), govdesiz=govdesiz)
        elif u.path == "/hazirla":
            self.gonder(200, "text/html; charset=utf-8", HAZIRLA.encode(), govdesiz=govdesiz)
        elif u.path == "/tam":
            hedef = urllib.parse.parse_qs(u.query)["u"][0]
            self.gonder(200, "text/html; charset=utf-8",
                        (TAM % (en, boy, html.escape(hedef))).encode(), govdesiz=govdesiz)
        elif u.path in ("/replay/ui.js", "/replay/sw.js"):
            govde = open(paket + "/" + u.path[len("/replay/"):], "rb").read()
            self.gonder(200, "text/javascript", govde, govdesiz=govdesiz)
        elif u.path == "/arsiv/sayfa.warc.gz":
            govde = open(arsiv, "rb").read()
            a = aralik(self.headers.get("Range", ""), len(govde))
            if a:
                # One range, as the tool asks for ("bytes=0-" first).
                bas, son = a
                self.gonder(206, "application/octet-stream", govde[bas:son + 1],
                            [("Content-Range", "bytes %d-%d/%d" % (bas, son, len(govde))),
                             ("Accept-Ranges", "bytes")], govdesiz)
            else:
                self.gonder(200, "application/octet-stream", govde, [("Accept-Ranges", "bytes")],
                            govdesiz)
        else:
            self.gonder(404, "text/plain", b"yok", govdesiz=govdesiz)

http.server.ThreadingHTTPServer(("127.0.0.1", port), H).serve_forever()
)PY";

// Records the commands that pass, and can make some of them fail.
class Dinleyici : public SayfaBaglantisi {
 public:
  using SayfaBaglantisi::komut;
  using Bozucu = std::function<bool(std::string_view, const Deger&)>;
  // Run with the real connection before each wait for an event.
  using Araya = std::function<void(SayfaBaglantisi&)>;
  Dinleyici(SayfaBaglantisi& ic, std::vector<std::pair<std::string, Deger>>& kayit, Bozucu boz,
            Araya araya = {})
      : _ic(ic), _kayit(kayit), _boz(std::move(boz)), _araya(std::move(araya)) {}
  Deger komut(std::string_view yontem, const Deger& parametre, double sure) override {
    _kayit.emplace_back(std::string(yontem), parametre);
    if (_boz && _boz(yontem, parametre)) throw cdp::CdpHatasi(std::string(yontem) + ": no reply in 60 s");
    return _ic.komut(yontem, parametre, sure);
  }
  Deger oturum_komut(std::string_view oturum, std::string_view yontem, const Deger& parametre,
                     double sure) override {
    _kayit.emplace_back(std::string(yontem), parametre);
    return _ic.oturum_komut(oturum, yontem, parametre, sure);
  }
  std::optional<Deger> olay_al(double t) override {
    if (_araya) _araya(_ic);
    return _ic.olay_al(t);
  }
  std::optional<Deger> sessizlige_dek_olay_al(double sessizlik, double sure) override {
    if (_araya) _araya(_ic);
    return _ic.sessizlige_dek_olay_al(sessizlik, sure);
  }
  bool diyaloglari_kapat(DiyalogKaydi& kayit) override { return _ic.diyaloglari_kapat(kayit); }
  bool kimlikli_istekleri_durdur(std::atomic<bool>& durdu) override {
    return _ic.kimlikli_istekleri_durdur(durdu);
  }
  bool hedefleri_hazirla(const Tutmalar& tutmalar) override {
    return _ic.hedefleri_hazirla(tutmalar);
  }
  bool hizmet_iscilerini_tarayicidan_bagla() override {
    return _ic.hizmet_iscilerini_tarayicidan_bagla();
  }
  bool belgeleri_tut(BelgeGovdeleri& depo) override { return _ic.belgeleri_tut(depo); }

 private:
  SayfaBaglantisi& _ic;
  std::vector<std::pair<std::string, Deger>>& _kayit;
  Bozucu _boz;
  Araya _araya;
};

class SahteKaydedici : public Kaydedici {
 public:
  std::pair<bool, std::string> baslat(const std::string& i, const std::string& d,
                                      const Iptal&) override {
    isaret = i;
    dosya = d;
    test::dosya_yaz(d, "mp4 baytlari");
    return {true, ""};
  }
  Deger durdur() override {
    ++durdurma;
    return json::oku(R"({"dosya": true, "sure_s": 4.1, "kare": 12, "siyah_ornek": 0,)"
                     R"( "ornek": 3, "kesintiler": [[0.5, 1.0]], "hata": ""})");
  }
  std::string isaret, dosya;
  int durdurma = 0;
};

std::string _sha256(const std::string& b) {
  unsigned char o[32];
  unsigned n = 0;
  EVP_Digest(b.data(), b.size(), o, &n, EVP_sha256(), nullptr);
  std::string s;
  for (unsigned i = 0; i < n; ++i) {
    static const char* H = "0123456789abcdef";
    s += H[o[i] >> 4];
    s += H[o[i] & 15];
  }
  return s;
}

using test::png_boyu;
using test::Resim;
using test::resim_oku;

// A self-signed certificate and its key, made by openssl in `klasor` (anahtar.pem,
// sertifika.pem) for `ad`, an IP address or a host name, with an RSA or an elliptic-curve key;
// `parmak_izi` is the base64 SHA-256 of its public key, as the browser's
// --ignore-certificate-errors-spki-list takes it. Empty paths where openssl failed (with a test
// failure).
struct Sertifika {
  fs::path anahtar, sertifika;
  std::string parmak_izi;
};
Sertifika _sertifika(const fs::path& klasor, const std::string& ad, bool eliptik = false) {
  Sertifika r{klasor / "anahtar.pem", klasor / "sertifika.pem", ""};
  const bool ip = ad.find_first_not_of("0123456789.") == std::string::npos;
  std::vector<std::string> komut{"openssl", "req", "-x509", "-newkey"};
  if (eliptik) {
    komut.insert(komut.end(), {"ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"});
  } else {
    komut.push_back("rsa:2048");
  }
  komut.insert(komut.end(), {"-nodes", "-keyout", r.anahtar.string(), "-out", r.sertifika.string(),
                             "-days", "2", "-subj", "/CN=" + ad, "-addext",
                             std::string("subjectAltName=") + (ip ? "IP:" : "DNS:") + ad});
  auto c = test::calistir(komut);
  EXPECT_EQ(c.cikis_kodu, 0) << c.hata;
  if (c.cikis_kodu != 0) return Sertifika{};
  c = test::calistir({"sh", "-c",
                      "openssl x509 -pubkey -noout -in \"$1\" | openssl pkey -pubin -outform der |"
                      " openssl dgst -sha256 -binary | base64",
                      "-", r.sertifika.string()});
  EXPECT_EQ(c.cikis_kodu, 0) << c.hata;
  if (c.cikis_kodu != 0) return Sertifika{};
  r.parmak_izi = c.cikti.substr(0, c.cikti.find('\n'));
  return r;
}

std::set<std::string> _dosyalar(const fs::path& k) {
  std::set<std::string> r;
  for (const auto& e : fs::directory_iterator(k)) r.insert(e.path().filename().string());
  return r;
}

// The colour of band `i` of the band pages (bant_rengi of the server).
std::array<int, 3> _bant_rengi(int i) {
  return {30 + 20 * (i % 10), 30 + 20 * (i / 10 % 10), 100 + 50 * (i / 100)};
}

// One picture as it shows the band page: its rows from `ust` on, `boy` of them, are the page's
// rows from `sayfa_ust` on.
struct BantParcasi {
  std::string ad;
  Resim resim;
  int ust = 0, boy = 0;
  std::int64_t sayfa_ust = 0;
};

// Compares every row the pieces show of `sayi` bands `bant_boyu` px high (rows below them are
// not compared), at the column `x` of each picture, with the colour of its band (within 2 of
// each channel), and checks that every row of the bands is shown. Gives the first mismatches
// and rows not shown, in words; empty when all agree.
std::string _bantlari_denetle(const std::vector<BantParcasi>& parcalar, int bant_boyu, int sayi,
                              int x) {
  std::ostringstream sorun;
  int yanlis = 0;
  std::vector<bool> goruldu(static_cast<std::size_t>(bant_boyu) * sayi, false);
  for (const auto& p : parcalar) {
    if (p.resim.en <= x || p.resim.boy < p.ust + p.boy) {
      sorun << p.ad << ": picture " << p.resim.en << "x" << p.resim.boy << " too small; ";
      continue;
    }
    for (int r = 0; r < p.boy; ++r) {
      const std::int64_t satir = p.sayfa_ust + r;
      if (satir < 0 || satir >= static_cast<std::int64_t>(goruldu.size())) continue;
      goruldu[static_cast<std::size_t>(satir)] = true;
      const auto beklenen = _bant_rengi(static_cast<int>(satir / bant_boyu));
      const auto renk = p.resim.piksel(x, p.ust + r);
      bool ayni = true;
      for (int k = 0; k < 3; ++k) ayni = ayni && std::abs(renk[k] - beklenen[k]) <= 2;
      if (!ayni && yanlis++ < 5)
        sorun << p.ad << " row " << p.ust + r << " (page row " << satir << ", band "
              << satir / bant_boyu << "): " << renk[0] << "," << renk[1] << "," << renk[2]
              << "; ";
    }
  }
  if (yanlis > 5) sorun << yanlis << " rows wrong in all; ";
  int eksik = 0;
  for (std::size_t i = 0; i < goruldu.size(); ++i)
    if (!goruldu[i] && eksik++ < 3) sorun << "page row " << i << " not shown; ";
  if (eksik > 3) sorun << eksik << " rows not shown in all";
  return sorun.str();
}

// The pictures of a capture of a band page as the pieces of the page they show: slices of the
// full page at their tops; screens at their recorded positions, the whole window each; the
// screens of a pane that scrolls at its positions, in the part of the window it shows.
std::vector<BantParcasi> _goruntu_parcalari(const YakalamaSonucu& r) {
  const Deger& g = r.meta["goruntu"];
  const auto adet = g.value("adet", 0);
  const auto adlar = goruntu_adlari(adet);
  std::vector<BantParcasi> p;
  if (g.value("yontem", "") == "tam") {
    const auto d = dilimler(g.value("kapsanan_px", std::int64_t{0}));
    for (std::size_t i = 0; i < adlar.size() && i < d.size(); ++i)
      p.push_back({adlar[i], resim_oku(r.klasor / adlar[i]), 0, static_cast<int>(d[i].second),
                   d[i].first});
    return p;
  }
  int ust = 0, boy = g["ekran_px"][1].get<int>();
  if (g.contains("kutu")) {
    ust = g["kutu"][1].get<int>();
    boy = g["kutu"][3].get<int>();
  }
  for (std::size_t i = 0; i < adlar.size(); ++i)
    p.push_back({adlar[i], resim_oku(r.klasor / adlar[i]), ust, boy, g["konumlar"][i].get<std::int64_t>()});
  return p;
}

// A stand-in for the video recorder of the user interface, built from the pieces it films with:
// the window found by its title marker, its frames through the Composite extension, each
// written into an H.264 MP4 file. The latest frame stays at hand.
class PencereKaydedici : public Kaydedici {
 public:
  ~PencereKaydedici() override { _kapat(); }
  std::pair<bool, std::string> baslat(const std::string& isaret, const std::string& dosya,
                                      const Iptal&) override {
    const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::optional<pencereler::Pencere> p;
    while (!(p = pencereler::bul(isaret)) && std::chrono::steady_clock::now() < son)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!p) return {false, "pencere_yok"};
    _yazici = std::make_unique<video_yazici::H264Yazici>(dosya);
    _bas = std::chrono::steady_clock::now();
    _kaynak = std::make_unique<pencere_kareleri::KareKaynagi>(
        *p,
        [this](std::shared_ptr<const pencere_kareleri::Kare> k) {
          std::lock_guard kilit(_kilit);
          _yazici->yaz(*k, std::chrono::duration_cast<std::chrono::milliseconds>(k->zaman - _bas)
                               .count());
          _son = std::move(k);
          ++_kare;
        },
        [this](const std::string& h) {
          std::lock_guard kilit(_kilit);
          _hata = h;
        });
    _kaynak->baslat();
    return {true, ""};
  }
  Deger durdur() override {
    _kapat();
    std::lock_guard kilit(_kilit);
    Deger d = Deger::object();
    d["dosya"] = _kare > 0;
    d["sure_s"] = 0.0;
    d["kare"] = _kare;
    d["siyah_ornek"] = 0;
    d["ornek"] = 0;
    d["kesintiler"] = Deger::array();
    d["hata"] = _hata;
    return d;
  }
  std::shared_ptr<const pencere_kareleri::Kare> son_kare() {
    std::lock_guard kilit(_kilit);
    return _son;
  }

 private:
  void _kapat() {
    if (_kaynak) _kaynak->durdur();
    _kaynak.reset();
    std::lock_guard kilit(_kilit);
    if (_yazici) _yazici->kapat();
    _yazici.reset();
  }
  std::mutex _kilit;
  std::unique_ptr<video_yazici::H264Yazici> _yazici;
  std::unique_ptr<pencere_kareleri::KareKaynagi> _kaynak;
  std::shared_ptr<const pencere_kareleri::Kare> _son;
  std::chrono::steady_clock::time_point _bas;
  std::int64_t _kare = 0;
  std::string _hata;
};

// The browser's own process for the profile `profil`: the one started with that profile that
// is none of its helpers (those carry "--type=").
std::optional<pid_t> _tarayici_sureci(const fs::path& profil) {
  const std::string profil_anahtari = "--user-data-dir=" + profil.string();
  for (const auto& g : fs::directory_iterator("/proc")) {
    const std::string ad = g.path().filename().string();
    if (ad.empty() || ad.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string satir;
    try {
      satir = test::dosya_oku(g.path() / "cmdline");
    } catch (const std::exception&) {
      continue;  // gone meanwhile
    }
    bool profilli = false, yardimci = false;
    for (std::size_t bas = 0; bas < satir.size();) {
      std::size_t son = satir.find('\0', bas);
      if (son == std::string::npos) son = satir.size();
      const std::string_view arg(satir.data() + bas, son - bas);
      profilli = profilli || arg == profil_anahtari;
      yardimci = yardimci || arg.starts_with("--type=");
      bas = son + 1;
    }
    const pid_t pid = static_cast<pid_t>(std::stol(ad));
    if (profilli && !yardimci && test::surec_calisiyor(pid)) return pid;
  }
  return std::nullopt;
}

// Asks the window `pencere` to close as its close button does: the window manager's
// WM_DELETE_WINDOW message.
void _pencereyi_kapat(std::uint32_t pencere) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  auto atom = [c](const char* ad) {
    xcb_intern_atom_reply_t* y = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(ad)), ad), nullptr);
    const xcb_atom_t a = y ? y->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(y);
    return a;
  };
  xcb_client_message_event_t olay{};
  olay.response_type = XCB_CLIENT_MESSAGE;
  olay.format = 32;
  olay.window = pencere;
  olay.type = atom("WM_PROTOCOLS");
  olay.data.data32[0] = atom("WM_DELETE_WINDOW");
  olay.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, pencere, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&olay));
  xcb_flush(c);
  xcb_disconnect(c);
}

// The worker script's validator in sayfalar.on_yukleme.
constexpr const char* ON_YUKLEME_ETIKETI = "\"np-1\"";

class YakalayiciTarayiciTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    _kok = new GeciciKlasor;
    for (const char* d : {"HOME", "LOCALAPPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                          "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      auto p = _kok->yol() / d;
      fs::create_directories(p);
      setenv(d, p.c_str(), 1);
    }
    for (const char* d : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                          "ALL_PROXY", "auto_proxy", "no_proxy", "NO_PROXY"}) {
      unsetenv(d);
    }
    test::dosya_yaz(_kok->yol() / "sunucu.py", SUNUCU);
    _port = test::bos_port();
    _sunucu = new is_nesnesi::IsNesnesi;
    _sunucu->baslat({test::PYTHON3, (_kok->yol() / "sunucu.py").string(), std::to_string(_port),
                     (test::kaynak_kok() / "tests" / "yardim").string()});
    // Wait until the server answers.
    for (int i = 0; i < 100; ++i) {
      auto s = test::calistir({test::PYTHON3, "-c",
                               "import urllib.request,sys; urllib.request.urlopen(sys.argv[1]).read()",
                               adres("/ping")});
      if (s.cikis_kodu == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  static void TearDownTestSuite() {
    delete _sunucu;
    delete _kok;
  }
  void SetUp() override {
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run under xvfb-run";
    _gecici = std::make_unique<GeciciKlasor>();
    gunluk::gunlugu_kur((_gecici->yol() / "gunluk").string());
    // Each test a profile of its own, as each test's process has under CTest: what one test's
    // pages leave in it (a service worker, local storage) a later capture notes.
    ayar.tarayici.profil = _gecici->yol() / "profil";
    ayar.sayfa_sarici = [this](SayfaBaglantisi& ic) {
      return std::make_unique<Dinleyici>(ic, komutlar, bozucu, araya);
    };
  }
  void TearDown() override { gunluk::gunlugu_kapat(); }

  static std::string adres(const std::string& yol) {
    return "http://127.0.0.1:" + std::to_string(_port) + yol;
  }
  fs::path vaka() const { return _gecici->yol() / "vakalar" / "Dava Ç"; }
  std::string log() const { return test::dosya_oku(_gecici->yol() / "gunluk" / "uygulama.log"); }
  Ilerleme ilerleme() {
    return [this](std::string_view a) { adimlar.emplace_back(a); };
  }
  std::vector<std::string> gonderilen(std::string_view yontem) const {
    std::vector<std::string> r;
    for (const auto& [y, p] : komutlar) {
      if (y == yontem) r.push_back(json::yaz(p, json::Duzen::KANONIK));
    }
    return r;
  }
  static Deger json_dosyasi(const fs::path& yol) { return json::oku(test::dosya_oku(yol)); }
  // The browser temporary folders that the process `pid` holds open (the capture's own:
  // beside the profile or in the temporary folder, which other tests share).
  static std::set<fs::path> _tutulan_geciciler(pid_t pid) {
    std::set<fs::path> k;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), son;
         !ec && it != son; it.increment(ec)) {
      const fs::path hedef = fs::read_symlink(it->path(), ec);
      if (!ec && hedef.filename().string().rfind(tarayici::GECICI_ONEKI, 0) == 0) k.insert(hedef);
    }
    return k;
  }

  // Reads an archive with warcio: per record its type, target and HTTP status line and headers.
  Deger warcio(const fs::path& dosya) {
    auto modul = test::derleme_kok() / "npm" / "node_modules" / "warcio" / "dist" / "index.js";
    EXPECT_TRUE(fs::exists(modul)) << "run scripts/kur to install warcio";
    std::string betik = "import { WARCParser } from \"file://" + modul.string() + R"(";
import fs from "fs";
const out = [];
const parser = new WARCParser(fs.createReadStream(process.argv[2]), { keepHeadersCase: true });
for await (const r of parser) {
  const o = { type: r.warcType, uri: r.warcTargetURI ?? null };
  o.warc = [...r.warcHeaders.headers.entries()];
  if (r.httpHeaders) {
    o.status = r.httpHeaders.statusline;
    o.http = [...r.httpHeaders.headers.entries()];
    const govde = Buffer.from(await r.readFully(false));
    o.payload = govde.length;
    o.govde = govde.toString("base64");
  }
  out.push(o);
}
process.stdout.write(JSON.stringify(out));
)";
    auto yol = _gecici->yol() / "oku.mjs";
    test::dosya_yaz(yol, betik);
    auto s = test::calistir({"node", yol.string(), dosya.string()});
    EXPECT_EQ(s.cikis_kodu, 0) << s.hata;
    return json::oku(s.cikti);
  }

  // The bytes the server sends for `url`, fetched apart from the browser.
  static std::string indir(const std::string& url) {
    auto s = test::calistir({test::PYTHON3, "-c",
                             "import urllib.request,sys; "
                             "print(urllib.request.urlopen(sys.argv[1]).read().hex())",
                             url});
    EXPECT_EQ(s.cikis_kodu, 0) << s.hata;
    std::string b;
    for (std::size_t i = 0; i + 1 < s.cikti.size(); i += 2)
      b.push_back(static_cast<char>(std::stoi(s.cikti.substr(i, 2), nullptr, 16)));
    return b;
  }

  // The manifest names every other file with its real size and digest, and its own digest
  // is the result's.
  void manifest_tutar(const YakalamaSonucu& r) {
    std::string bayt = test::dosya_oku(r.klasor / "manifest.json");
    EXPECT_EQ(_sha256(bayt), r.manifest_ozeti);
    Deger m = cekirdek::manifest::oku(bayt);
    std::set<std::string> listelenen;
    for (const auto& d : m["dosyalar"]) {
      std::string ad = d["yol"].get<std::string>();
      listelenen.insert(ad);
      std::string icerik = test::dosya_oku(r.klasor / ad);
      EXPECT_EQ(d["boyut"], icerik.size()) << ad;
      EXPECT_EQ(d["sha256"], _sha256(icerik)) << ad;
    }
    auto hepsi = _dosyalar(r.klasor);
    hepsi.erase("manifest.json");
    EXPECT_EQ(listelenen, hepsi);
    EXPECT_EQ(m["urun"], "Tessavane");
    EXPECT_EQ(m["surum"], "1.0.1");
    EXPECT_EQ(json::yaz(m["meta"], json::Duzen::KANONIK),
              json::yaz(Deger{{"tarayici", r.meta["tarayici"]}, {"yakalama_bicimi", 1}},
                        json::Duzen::KANONIK));
  }

  // The text the server at `url` answers, whatever its certificate.
  static std::string getir(const std::string& url) {
    auto s = test::calistir({test::PYTHON3, "-c",
                             "import ssl,sys,urllib.request; sys.stdout.write(urllib.request"
                             ".urlopen(sys.argv[1], context=ssl._create_unverified_context())"
                             ".read().decode())",
                             url});
    EXPECT_EQ(s.cikis_kodu, 0) << s.hata;
    return s.cikti;
  }

  // The site whose worker answers its navigations from their navigation preload (the pages of
  // sayfalar.on_yukleme below "/np/" at `kok`), captured on one profile: the page that registers
  // the worker, then a page the worker passes on as the preload brought it and one it changes.
  // The page passed on is the server's answer: its address, the request the server got (with
  // the preload's header) and its bytes, marked as passed on by the worker, and the capture
  // record names the server. The page changed is the worker's, with no server, and the server's
  // own answer to the preload a record of its own with its request. The browser's checks of
  // the worker's script that the server answered 304 are never a 200 with the script's body:
  // each record of the script is an exchange the server's log has, with its status and the
  // validators that were sent, and no request record names an address of the site the server
  // did not get in that capture. The last capture's record.
  void on_yukleme_dogrula(const std::string& kok, std::optional<YakalamaSonucu>& son);

  YakalamaAyari ayar;
  std::vector<std::string> adimlar;
  std::vector<std::pair<std::string, Deger>> komutlar;
  Dinleyici::Bozucu bozucu;
  Dinleyici::Araya araya;
  std::unique_ptr<GeciciKlasor> _gecici;

  static inline GeciciKlasor* _kok = nullptr;
  static inline is_nesnesi::IsNesnesi* _sunucu = nullptr;
  static inline int _port = 0;
};

const std::vector<std::string> KAYIT_ANAHTARLARI = {
    "bicim", "urun", "surum", "adres_istenen", "adres_son", "baslik", "tarayici", "cdp",
    "kullanici_araci", "gorunur_pencere", "gorunum", "sayfa_px", "eksik_gorsel",
    "yukleme_bitisi", "yukleme_s", "ust_sinir_s", "yukleme_kesintisi", "on_yukleme_adim", "on_yukleme_s",
    "kaydirma", "ic_kaydirma", "goruntu_dilim", "goruntu", "baslangic_utc", "baslangic_yerel",
    "notlar", "diyaloglar", "indirmeler", "acilir_pencereler", "video", "yazilamayan", "yanit_sayisi", "arsiv",
    "sunucu", "belge"};

// A header of a record read by warcio ("warc" or "http" list), compared without regard to
// case; the last one of that name; empty when there is none.
std::string _alan(const Deger& kayit, const char* liste, std::string_view ad) {
  std::string sonuc;
  if (!kayit.contains(liste)) return sonuc;
  auto kucuk = [](std::string x) {
    for (char& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return x;
  };
  for (const auto& h : kayit[liste]) {
    if (kucuk(h[0].get<std::string>()) == kucuk(std::string(ad))) sonuc = h[1].get<std::string>();
  }
  return sonuc;
}

// The response record of `uri`; a null value when there is none.
Deger _yanit_kaydi(const Deger& w, const std::string& uri) {
  for (const auto& k : w) {
    if (k["type"] == "response" && k["uri"] == uri) return k;
  }
  return Deger();
}

void YakalayiciTarayiciTest::on_yukleme_dogrula(const std::string& kok,
                                                 std::optional<YakalamaSonucu>& son) {
  std::size_t script_304 = 0;
  for (const std::string yol : {"/np/kayit", "/np/sayfa", "/np/degis"}) {
    SCOPED_TRACE(yol);
    const std::size_t gunluk_basi = std::stoul(getir(kok + "/gunluk_boyu"));
    YakalamaSonucu r =
        yakala(kok + yol, vaka(), {}, {}, 45.0, true, true, std::nullopt, nullptr, ayar);
    EXPECT_EQ(r.meta["baslik"], "hazir");
    const Deger gunluk = json::oku(getir(kok + "/gunluk?" + std::to_string(gunluk_basi)));
    std::map<std::string, std::vector<Deger>> sunucu;
    for (const auto& g : gunluk)
      sunucu[g["yontem"].get<std::string>() + " " + kok + g["yol"].get<std::string>()].push_back(g);
    const std::string url = kok + yol;
    ASSERT_EQ(sunucu["GET " + url].size(), 1u);
    Deger w = warcio(r.klasor / "sayfa.warc.gz");
    // Every request record of the site's addresses is a request the server got.
    for (std::size_t n = 0; n < w.size(); ++n) {
      if (w[n]["type"] != "request" || !w[n]["uri"].is_string()) continue;
      const std::string uri = w[n]["uri"].get<std::string>();
      if (uri.rfind(kok + "/np/", 0) != 0) continue;
      EXPECT_TRUE(sunucu.count("GET " + uri)) << uri;
    }
    const auto istegi = [&](std::size_t n) -> const Deger& {
      EXPECT_LT(n + 1, w.size());
      EXPECT_EQ(w[n + 1]["type"], "request");
      return w[n + 1];
    };
    // The worker's script: each record an exchange of the server's log, as it was.
    const std::string betik = kok + "/np/isci.js";
    const auto& alinan = sunucu["GET " + betik];
    for (const auto& g : alinan) script_304 += g["durum"] == 304;
    std::size_t kayitlar = 0;
    for (std::size_t n = 0; n < w.size(); ++n) {
      if ((w[n]["type"] != "response" && w[n]["type"] != "metadata") || w[n]["uri"] != betik)
        continue;
      ++kayitlar;
      if (w[n]["type"] != "response") continue;
      const std::string satir = w[n]["status"].get<std::string>();
      const Deger& istek = istegi(n);
      bool eslesti = false;
      for (const auto& g : alinan)
        eslesti = eslesti || satir.rfind("HTTP/1.1 " + std::to_string(g["durum"].get<int>()), 0) == 0;
      EXPECT_TRUE(eslesti) << satir;
      if (satir.rfind("HTTP/1.1 304", 0) == 0) {
        EXPECT_EQ(_alan(istek, "http", "If-None-Match"), ON_YUKLEME_ETIKETI);
        EXPECT_FALSE(_alan(istek, "http", "If-Modified-Since").empty());
        EXPECT_EQ(w[n]["payload"], 0);
      }
    }
    EXPECT_LE(kayitlar, alinan.size());
    manifest_tutar(r);
    if (yol == "/np/kayit") continue;
    // One request for the page reached the server: the preload.
    const Deger& sayfa = sunucu["GET " + url][0];
    bool onceden = false;
    for (const auto& h : sayfa["istek"])
      onceden = onceden || (h[0] == "Service-Worker-Navigation-Preload" && h[1] == "true");
    EXPECT_TRUE(onceden);

    const auto basliklar = [](const Deger& liste) {
      std::multiset<std::pair<std::string, std::string>> m;
      for (const auto& h : liste) m.emplace(h[0], h[1]);
      return m;
    };
    std::vector<std::size_t> sayfa_kayitlari, sunucu_kayitlari;
    for (std::size_t n = 0; n < w.size(); ++n) {
      if ((w[n]["type"] != "response" && w[n]["type"] != "metadata") || w[n]["uri"] != url)
        continue;
      sayfa_kayitlari.push_back(n);
      if (!_alan(w[n], "warc", "WARC-IP-Address").empty()) sunucu_kayitlari.push_back(n);
    }
    Deger ag = json_dosyasi(r.klasor / "ag.json");
    // The browser reported the preload's response (with the server's address) on a session of
    // the worker: it reports none where the worker's session attached only after the preload
    // was answered, and the network then shows nothing of the server's answer but in the page's
    // copy.
    bool bildirildi = false;
    for (const auto& y : ag["yanitlar"])
      bildirildi = bildirildi || (y["url"] == url && y["ip"] == "127.0.0.1");
    if (!bildirildi && yol == "/np/degis") {
      EXPECT_TRUE(sunucu_kayitlari.empty());
      EXPECT_TRUE(r.meta["sunucu"]["ip"].is_null());
      EXPECT_EQ(ag["ana_belge"]["kaynak"], "service_worker");
      son = std::move(r);
      continue;
    }
    // The server's answer is in one record, with its address and the request as it got it.
    ASSERT_EQ(sunucu_kayitlari.size(), 1u);
    const Deger& x = w[sunucu_kayitlari[0]];
    EXPECT_EQ(_alan(x, "warc", "WARC-IP-Address"), "127.0.0.1");
    EXPECT_EQ(basliklar(istegi(sunucu_kayitlari[0])["http"]), basliklar(sayfa["istek"]));
    if (yol == "/np/sayfa") {
      // Passed on as it came: one exchange, the server's, with its bytes.
      EXPECT_EQ(sayfa_kayitlari.size(), 1u);
      EXPECT_EQ(x["type"], "response");
      EXPECT_EQ(_alan(x, "warc", "WARC-Response-Source"), "service-worker-network");
      EXPECT_EQ(_sha256(cekirdek::base64::coz(x["govde"].get<std::string>())), sayfa["govde"]);
      EXPECT_EQ(_alan(x, "warc", "WARC-Truncated"), "");
      EXPECT_EQ(r.meta["sunucu"]["ip"], "127.0.0.1");
      EXPECT_EQ(r.meta["sunucu"]["durum"], 200);
      EXPECT_EQ(ag["ana_belge"]["kaynak"], "service_worker_ag");
      EXPECT_EQ(ag["ana_belge"]["ip"], "127.0.0.1");
    } else {
      // Changed by the worker: its copy the worker's, without a server.
      ASSERT_EQ(sayfa_kayitlari.size(), 2u);
      Deger iscinin;
      for (std::size_t n : sayfa_kayitlari)
        if (n != sunucu_kayitlari[0]) iscinin = w[n];
      EXPECT_EQ(_alan(iscinin, "warc", "WARC-Response-Source"), "service-worker");
      EXPECT_NE(cekirdek::base64::coz(iscinin["govde"].get<std::string>()).find("REWRITTEN"),
                std::string::npos);
      EXPECT_TRUE(r.meta["sunucu"]["ip"].is_null());
      EXPECT_EQ(ag["ana_belge"]["kaynak"], "service_worker");
    }
    son = std::move(r);
  }
  // The browser did check the script, and the server answered 304.
  EXPECT_GE(script_304, 1u);
}

std::vector<std::string> _anahtarlar(const Deger& m) {
  std::vector<std::string> r;
  for (auto it = m.begin(); it != m.end(); ++it) r.push_back(it.key());
  return r;
}

// The processes of the tree below `kok`, `kok` first, by the parents /proc names.
std::vector<pid_t> _agac(pid_t kok) {
  std::vector<std::pair<pid_t, pid_t>> hepsi;  // (pid, parent)
  for (const auto& g : fs::directory_iterator("/proc")) {
    const std::string ad = g.path().filename().string();
    if (ad.empty() || ad.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string st;
    try {
      st = test::dosya_oku(g.path() / "stat");
    } catch (const std::exception&) {
      continue;
    }
    const auto k = st.rfind(')');
    if (k == std::string::npos || k + 4 >= st.size()) continue;
    hepsi.emplace_back(static_cast<pid_t>(std::stol(ad)), static_cast<pid_t>(std::atol(st.c_str() + k + 4)));
  }
  std::vector<pid_t> agac = {kok};
  for (bool degisti = true; degisti;) {
    degisti = false;
    for (const auto& [pid, ust] : hepsi)
      if (std::find(agac.begin(), agac.end(), ust) != agac.end() &&
          std::find(agac.begin(), agac.end(), pid) == agac.end()) {
        agac.push_back(pid);
        degisti = true;
      }
  }
  return agac;
}

// The listening sockets of the network namespace of `pid`, by inode, each with its kind:
// TCP and TCP6 entries in state LISTEN, Unix entries that accept connections ("unix" and
// their path, empty for an abstract or unnamed one).
std::map<std::string, std::string> _dinleyenler(pid_t pid) {
  std::map<std::string, std::string> r;
  const fs::path net = fs::path("/proc") / std::to_string(pid) / "net";
  for (const char* tur : {"tcp", "tcp6"}) {
    std::istringstream f(test::dosya_oku(net / tur));
    std::string satir;
    std::getline(f, satir);
    while (std::getline(f, satir)) {
      std::istringstream a(satir);
      std::vector<std::string> alan{std::istream_iterator<std::string>(a), {}};
      if (alan.size() > 9 && alan[3] == "0A") r[alan[9]] = tur;
    }
  }
  std::istringstream f(test::dosya_oku(net / "unix"));
  std::string satir;
  std::getline(f, satir);
  while (std::getline(f, satir)) {
    std::istringstream a(satir);
    std::vector<std::string> alan{std::istream_iterator<std::string>(a), {}};
    if (alan.size() > 6 && (std::stoul(alan[3], nullptr, 16) & 0x10000u))
      r[alan[6]] = "unix " + (alan.size() > 7 ? alan[7] : std::string());
  }
  return r;
}

TEST_F(YakalayiciTarayiciTest, APlainPageBecomesACompleteFolder) {
  YakalamaSonucu r = yakala(adres("/duz"), vaka(), ilerleme(), {}, 45.0, true, true,
                            std::nullopt, nullptr, ayar);
  EXPECT_EQ(r.klasor.parent_path(), vaka());
  EXPECT_EQ(r.klasor.filename().string().size(), std::string("2026-03-01 091542").size());
  EXPECT_EQ(adimlar, std::vector<std::string>(ADIMLAR.begin(), ADIMLAR.end()));
  EXPECT_EQ(_dosyalar(r.klasor),
            (std::set<std::string>{"ekran.png", "sayfa.mhtml", "ag.json", "sayfa.warc.gz",
                                   "yakalama.json", "manifest.json"}));
  EXPECT_EQ(gonderilen("Network.enable"),
            std::vector<std::string>{R"({"maxResourceBufferSize":67108864,"maxTotalBufferSize":536870912})"});

  // The capture record: its members in order, as python3 reads the file, and the same map
  // as the result.
  const Deger& m = r.meta;
  EXPECT_EQ(_anahtarlar(m), KAYIT_ANAHTARLARI);
  std::string metin = test::dosya_oku(r.klasor / "yakalama.json");
  EXPECT_EQ(metin, json::yaz(m, json::Duzen::GIRINTI_1));
  EXPECT_NE(metin.find("\"baslik\": \"D\xc3\xbcz sayfa \xc3\xa9\""), std::string::npos);
  EXPECT_NE(metin.find("\"ust_sinir_s\": 45.0"), std::string::npos);
  auto py = test::calistir({test::PYTHON3, "-c",
                            "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8'));"
                            "print(list(d)[0], d['bicim'], d['sunucu']['durum'], len(d))",
                            (r.klasor / "yakalama.json").string()});
  EXPECT_EQ(py.cikti, "bicim 1 200 35\n") << py.hata;
  EXPECT_TRUE(m["belge"].is_null());  // a page, not a document in a viewer of the browser's
  EXPECT_EQ(m["yazilamayan"], Deger::array());
  EXPECT_EQ(m["urun"], "Tessavane");
  EXPECT_EQ(m["surum"], "1.0.1");
  EXPECT_EQ(m["adres_istenen"], adres("/duz"));
  EXPECT_EQ(m["adres_son"], adres("/duz"));
  EXPECT_TRUE(m["tarayici"].get<std::string>().starts_with("Chrome/")) << m["tarayici"];
  EXPECT_TRUE(m["cdp"].is_string());
  EXPECT_EQ(m["kullanici_araci"].get<std::string>().find("Headless"), std::string::npos);
  EXPECT_EQ(m["gorunur_pencere"], true);
  EXPECT_EQ(m["gorunum"].size(), 3u);
  EXPECT_EQ(m["eksik_gorsel"], 0);
  EXPECT_EQ(m["yukleme_bitisi"], "sessiz");
  EXPECT_GE(m["yukleme_s"].get<double>(), cekirdek::yukleme::SESSIZLIK);
  EXPECT_EQ(m["on_yukleme_adim"], 1);  // the first step does not move a short page
  EXPECT_TRUE(m["kaydirma"].is_null());
  EXPECT_TRUE(m["ic_kaydirma"].is_null());
  const std::string boy = std::to_string(m["sayfa_px"][1].get<int>());
  EXPECT_EQ(json::yaz(m["goruntu"], json::Duzen::KANONIK),
            R"({"adet":1,"kapsanan_px":)" + boy +
                R"(,"renk_duzeni":"light","resimler":[{"dosya":"ekran.png","ortusme":0,"satirlar":[1,)" +
                boy + R"(]}],"yontem":"tam"})");
  EXPECT_EQ(m["goruntu_dilim"], 1);
  EXPECT_EQ(m["notlar"], Deger::array());
  EXPECT_EQ(json::yaz(m["diyaloglar"], json::Duzen::KANONIK), R"({"adet":0,"liste":[]})");
  EXPECT_EQ(json::yaz(m["indirmeler"], json::Duzen::KANONIK), R"({"adet":0})");
  EXPECT_EQ(json::yaz(m["acilir_pencereler"], json::Duzen::KANONIK), R"({"adet":0})");
  EXPECT_TRUE(m["video"].is_null());
  EXPECT_TRUE(m["baslangic_utc"].get<std::string>().ends_with("+00:00"));
  EXPECT_EQ(cekirdek::zaman::iso_coz(m["baslangic_utc"].get<std::string>()),
            cekirdek::zaman::iso_coz(m["baslangic_yerel"].get<std::string>()));
  EXPECT_EQ(m["sunucu"]["ip"], "127.0.0.1");
  EXPECT_EQ(m["sunucu"]["port"], _port);
  EXPECT_EQ(m["sunucu"]["durum"], 200);
  EXPECT_TRUE(m["sunucu"]["tls"].is_null());
  EXPECT_EQ(_anahtarlar(m["sunucu"]), (std::vector<std::string>{"ip", "port", "durum", "tls"}));
  EXPECT_EQ(_anahtarlar(m["arsiv"]),
            (std::vector<std::string>{"kayit", "govde_mb", "govdesiz", "baslik_yeniden_kurulan"}));
  EXPECT_EQ(m["arsiv"]["govdesiz"], 0);

  // The screenshot is the whole page.
  auto [g, y] = png_boyu(r.klasor / "ekran.png");
  EXPECT_EQ(g, m["sayfa_px"][0].get<std::uint32_t>());
  EXPECT_EQ(y, m["sayfa_px"][1].get<std::uint32_t>());

  std::string mhtml = test::dosya_oku(r.klasor / "sayfa.mhtml");
  EXPECT_NE(mhtml.find("multipart/related"), std::string::npos);
  EXPECT_NE(mhtml.find("merhaba"), std::string::npos);

  // The network log.
  Deger ag = json_dosyasi(r.klasor / "ag.json");
  EXPECT_EQ(_anahtarlar(ag),
            (std::vector<std::string>{"bicim", "istek_sayisi", "basarisiz", "yanit_sayisi",
                                      "govdesiz", "ana_belge", "yanitlar", "yanitsiz",
                                      "websoketler", "olay_akislari", "listelenmeyen_akis"}));
  EXPECT_EQ(ag["yanit_sayisi"], m["yanit_sayisi"]);
  // Every request counted stands in the log: answered, failed, or listed as unanswered.
  EXPECT_LE(ag["istek_sayisi"].get<std::size_t>(),
            ag["yanit_sayisi"].get<std::size_t>() + ag["basarisiz"].get<std::size_t>() +
                ag["yanitsiz"].size())
      << ag.dump();
  EXPECT_GE(ag["yanit_sayisi"].get<int>(), 2);
  EXPECT_EQ(ag["ana_belge"]["url"], adres("/duz"));

  // The archive: warcinfo, then a response and a request per exchange, bodies whole and no
  // cookie header.
  Deger w = warcio(r.klasor / "sayfa.warc.gz");
  ASSERT_FALSE(w.empty());
  EXPECT_EQ(w.size(), m["arsiv"]["kayit"].get<std::size_t>());
  EXPECT_EQ(w[0]["type"], "warcinfo");
  bool sayfa = false, resim = false;
  for (const auto& k : w) {
    if (k["type"] != "response") continue;
    for (const auto& h : k["http"]) EXPECT_NE(h[0].get<std::string>(), "Set-Cookie");
    if (k["uri"] == adres("/duz")) {
      sayfa = true;
      EXPECT_EQ(k["status"], "HTTP/1.1 200 OK");
    }
    if (k["uri"] == adres("/resim.png")) {
      resim = true;
      EXPECT_GT(k["payload"].get<int>(), 50);
    }
  }
  EXPECT_TRUE(sayfa && resim) << w.dump();
  EXPECT_EQ(test::dosya_oku(r.klasor / "sayfa.warc.gz").find("gizli=degerli"), std::string::npos);

  manifest_tutar(r);

  std::string l = log();
  EXPECT_NE(l.find("INFO kestrova.sistem.yakalayici: capture done: end=sessiz responses=" +
                   std::to_string(m["yanit_sayisi"].get<int>()) + " notes=[]"),
            std::string::npos)
      << l;
  EXPECT_EQ(l.find("127.0.0.1:" + std::to_string(_port)), std::string::npos);
  EXPECT_EQ(l.find("D\xc3\xbcz"), std::string::npos);

  // The browser ended by itself and recorded a clean end in its profile: its next start shows
  // no "Restore pages?" bubble over the page.
  Deger tercih = json_dosyasi(ayar.tarayici.profil / "Default" / "Preferences");
  EXPECT_EQ(tercih["profile"]["exit_type"], "Normal");
}

// A tall page with a footer fixed to the window: slices, the footer in them once, where it
// stood on the first screen, and the record says so.
TEST_F(YakalayiciTarayiciTest, ATallPageIsTakenInSlices) {
  ayar.on_yukleme_adimi = 2;
  YakalamaSonucu r = yakala(adres("/uzun"), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  EXPECT_EQ(r.meta["sayfa_px"][1], 17000);
  EXPECT_EQ(r.meta["on_yukleme_adim"], 2);
  EXPECT_EQ(r.meta["notlar"], Deger::array({"sabit_ogeler"}));
  EXPECT_EQ(json::yaz(r.meta["goruntu"], json::Duzen::KANONIK),
            R"({"adet":2,"kapsanan_px":17000,"renk_duzeni":"light","resimler":[)"
            R"({"dosya":"ekran-01.png","ortusme":0,"satirlar":[1,10000]},)"
            R"({"dosya":"ekran-02.png","ortusme":0,"satirlar":[10001,17000]}],"yontem":"tam"})");
  std::uint32_t gen = r.meta["sayfa_px"][0].get<std::uint32_t>();
  EXPECT_EQ(png_boyu(r.klasor / "ekran-01.png"), std::make_pair(gen, 10000u));
  EXPECT_EQ(png_boyu(r.klasor / "ekran-02.png"), std::make_pair(gen, 7000u));
  EXPECT_FALSE(fs::exists(r.klasor / "ekran.png"));
  // The footer's rows in the pictures: the 40 above the first screen's bottom, and no other.
  const int pencere = r.meta["gorunum"][1].get<int>();
  std::vector<int> ayakli;
  for (int parca = 0; parca < 2; ++parca) {
    const Resim resim = resim_oku(r.klasor / goruntu_adlari(2)[parca]);
    for (int y = 0; y < resim.boy; ++y) {
      const auto p = resim.piksel(resim.en / 2, y);
      if (p[0] > 240 && p[1] < 16 && p[2] > 240) ayakli.push_back(parca * 10000 + y);
    }
  }
  std::vector<int> beklenen;
  for (int y = pencere - 40; y < pencere; ++y) beklenen.push_back(y);
  EXPECT_EQ(ayakli, beklenen);
  manifest_tutar(r);
}

// A page taller than the window shows a scroll bar while it is measured; the picture still
// holds the whole width it is laid out at, its right edge included, and the record says that
// width.
TEST_F(YakalayiciTarayiciTest, TheFullPagePictureKeepsTheRightEdgeOfAScrollingPage) {
  ayar.on_yukleme_adimi = 1;
  YakalamaSonucu r = yakala(adres("/bant"), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  const int pencere = r.meta["gorunum"][0].get<int>();
  Resim resim = resim_oku(r.klasor / "ekran.png");
  ASSERT_GT(resim.en, 0);
  EXPECT_EQ(resim.en, pencere);
  EXPECT_EQ(resim.boy, 1500);
  EXPECT_EQ(r.meta["sayfa_px"], Deger::array({resim.en, resim.boy}));
  // The whole band is there, and the page left of it.
  for (int y : {0, 700, 1499}) {
    for (int x = resim.en - 40; x < resim.en; ++x) {
      auto [k, y_, m] = resim.piksel(x, y);
      ASSERT_TRUE(k > 240 && y_ < 16 && m < 16) << x << "," << y;
    }
    auto [k, y_, m] = resim.piksel(resim.en - 41, y);
    EXPECT_TRUE(k > 240 && y_ > 240 && m > 240) << y;
  }
}

// A page too large for one picture goes screen by screen, down and across.
TEST_F(YakalayiciTarayiciTest, ALargeAreaGoesScreenByScreen) {
  ayar.on_yukleme_adimi = 1;
  YakalamaSonucu r = yakala(adres("/genis"), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  const Deger& g = r.meta["goruntu"];
  EXPECT_EQ(g["yontem"], "ekran");
  // The page is one colour: every screen is the image of the one before.
  EXPECT_EQ(r.meta["notlar"], Deger::array({"uzun_sayfa_ekran", "ayni_goruntu"}));
  EXPECT_EQ(g["ayni"].size(), g["adet"].get<std::size_t>() - 1) << g;
  EXPECT_EQ(r.meta["sayfa_px"], json::oku("[8000, 8000]"));
  int adet = g["adet"].get<int>();
  std::uint32_t gen = g["ekran_px"][0].get<std::uint32_t>();
  std::uint32_t boy = g["ekran_px"][1].get<std::uint32_t>();
  ASSERT_GT(boy, 0u);
  ASSERT_GT(gen, 0u);
  // Down and across: a row of screens for each window height, a screen for each window width.
  const int satir = static_cast<int>((8000 + boy - 1) / boy);
  const int sutun = static_cast<int>((8000 + gen - 1) / gen);
  EXPECT_EQ(adet, satir * sutun);
  EXPECT_EQ(r.meta["goruntu_dilim"], adet);
  auto adlar = goruntu_adlari(adet);
  auto konumlar = g["konumlar"];
  auto konumlar_x = g["konumlar_x"];
  ASSERT_EQ(konumlar.size(), static_cast<std::size_t>(adet));
  ASSERT_EQ(konumlar_x.size(), static_cast<std::size_t>(adet));
  for (int i = 0; i < adet; ++i) {
    EXPECT_EQ(png_boyu(r.klasor / adlar[i]), std::make_pair(gen, boy)) << adlar[i];
    const int a = i / sutun, b = i % sutun;
    // The last row and the last column stop at the page's bottom and right edge.
    EXPECT_EQ(konumlar[i], a + 1 < satir ? static_cast<std::int64_t>(a) * boy
                                         : 8000 - static_cast<std::int64_t>(boy)) << i;
    EXPECT_EQ(konumlar_x[i], b + 1 < sutun ? static_cast<std::int64_t>(b) * gen
                                           : 8000 - static_cast<std::int64_t>(gen)) << i;
  }
  EXPECT_EQ(g["kapsanan_px"], 8000);
  EXPECT_EQ(g["kapsanan_en_px"], 8000);
  manifest_tutar(r);
}

// An application's shell: the document stands still, a pane as high as the window scrolls 100
// numbered bands and four lazy images. The preload scrolls the pane, so the images come and
// are archived; the pictures go through it screen by screen and show every band, in order, and
// the record says that the page scrolls inside an element.
TEST_F(YakalayiciTarayiciTest, AnAppShellIsPreloadedAndPicturedThroughItsScrollingPane) {
  YakalamaSonucu r = yakala(adres("/kabuk"), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  const Deger& m = r.meta;
  const int en = m["gorunum"][0].get<int>(), boy = m["gorunum"][1].get<int>();
  // Every band in the pictures, each picture showing the pane at its recorded position.
  const auto parcalar = _goruntu_parcalari(r);
  EXPECT_EQ(_bantlari_denetle(parcalar, 60, 100, en * 3 / 4), "");
  for (std::size_t i = 0; i < parcalar.size(); ++i) {
    EXPECT_EQ(parcalar[i].resim.en, en);
    EXPECT_EQ(parcalar[i].resim.boy, boy);
    if (i > 0) {
      EXPECT_GT(parcalar[i].sayfa_ust, parcalar[i - 1].sayfa_ust);
    }
  }
  // The four images the pane holds at its end were loaded and are in the archive.
  Deger w = warcio(r.klasor / "sayfa.warc.gz");
  for (int i = 0; i < 4; ++i) {
    const Deger k = _yanit_kaydi(w, adres("/resim.png?kabuk" + std::to_string(i)));
    EXPECT_TRUE(k.is_object() && k["payload"].get<int>() > 50) << i;
  }
  EXPECT_EQ(m["notlar"], Deger::array({"ic_kaydirma"}));
  EXPECT_EQ(m["sayfa_px"], Deger::array({en, boy}));  // the document itself is one window
  const Deger& ic = m["ic_kaydirma"];
  ASSERT_TRUE(ic.is_object()) << ic;
  EXPECT_EQ(ic["kutu"], Deger::array({0, 0, en, boy}));
  EXPECT_EQ(ic["icerik_px"], 6120);
  EXPECT_EQ(ic["kaydirildi"], true);
  EXPECT_GE(ic["on_yukleme_adim"].get<int>(), 6120 / boy);
  EXPECT_EQ(m["eksik_gorsel"], 0);
  const Deger& g = m["goruntu"];
  EXPECT_EQ(g["yontem"], "oge");
  EXPECT_EQ(g["kutu"], ic["kutu"]);
  EXPECT_EQ(g["icerik_px"], 6120);
  EXPECT_EQ(g["kapsanan_px"], 6120);
  const int adet = g["adet"].get<int>();
  EXPECT_EQ(adet, (6120 + boy - 1) / boy);
  EXPECT_EQ(m["goruntu_dilim"], adet);
  manifest_tutar(r);
}

// The rows of one video frame or window picture as RGB, from its BGR0 pixels.
Resim _kare_resmi(const pencere_kareleri::Kare& k) {
  Resim r{k.genislik, k.yukseklik, std::string(static_cast<std::size_t>(k.genislik) * k.yukseklik * 3, '\0')};
  for (int y = 0; y < k.yukseklik; ++y)
    for (int x = 0; x < k.genislik; ++x) {
      const std::uint8_t* p = &k.bayt[static_cast<std::size_t>(y) * k.satir + x * 4];
      const std::size_t i = (static_cast<std::size_t>(y) * k.genislik + x) * 3;
      r.rgb[i] = static_cast<char>(p[2]);
      r.rgb[i + 1] = static_cast<char>(p[1]);
      r.rgb[i + 2] = static_cast<char>(p[0]);
    }
  return r;
}

// A page whose lower half lies in sections the browser paints only near the window
// (content-visibility: auto), at a height taken as one picture and at one taken in slices:
// each goes screen by screen, and every band is painted in its pictures, in order; the record
// says why. The first is filmed: the browser's window, as a normal user runs it too, shows no
// warning bar, neither in a picture of the window (whose page area is the page as the browser
// pictures it) nor in any frame of its video. Where its content begins is learnt from the same
// browser started with "--test-type", which keeps every such bar away.
TEST_F(YakalayiciTarayiciTest, SectionsPaintedOnlyNearTheWindowArePaintedAndTheWindowShowsNoBar) {
  ASSERT_TRUE(std::getenv("DISPLAY")) << "run under xvfb-run";
  int ust = 0;
  {
    tarayici::TarayiciAyari a = ayar.tarayici;
    a.profil = _gecici->yol() / "ornek_profil";
    a.ek_argumanlar.push_back("--test-type");
    tarayici::Tarayici t(true, a);
    t.gir();
    cdp::Sayfa s(t.baglanti(), t.ilk_sayfa());
    s.gir();
    // Two equal readings in a row: the window has its final layout.
    int once = -1;
    for (int i = 0; i < 50; ++i) {
      auto d = s.komut("Runtime.evaluate", {{"expression", "window.outerHeight - window.innerHeight"},
                                            {"returnByValue", true}});
      const int simdi = d["result"]["value"].get<int>();
      if (simdi == once) break;
      once = simdi;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ust = once;
  }
  ASSERT_GT(ust, 0);

  struct Sayfa {
    const char* yol;
    int bant_boyu, bant_sayisi, yukseklik;
  };
  for (const Sayfa& sayfa : {Sayfa{"/ertelenen", 60, 200, 12000}, Sayfa{"/ertelenen_uzun", 120, 140, 16800}}) {
    SCOPED_TRACE(sayfa.yol);
    const bool filme = sayfa.bant_boyu == 60;
    PencereKaydedici kaydedici;
    std::optional<Resim> pencere, gorunen;
    int pencere_boyu = 0;
    araya = [&](SayfaBaglantisi& s) {
      if (!filme || pencere || adimlar.empty() || adimlar.back() != "ekran") return;
      // The first screen, the page at its top since the preload came back there: the window
      // as it shows it, and the page as the browser pictures what the window shows.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      const auto k = kaydedici.son_kare();
      ASSERT_TRUE(k);
      pencere = _kare_resmi(*k);
      pencere_boyu = k->yukseklik;
      Deger d = s.komut("Page.captureScreenshot", Deger{{"format", "png"}}, 30);
      const fs::path png = _gecici->yol() / "gorunen.png";
      test::dosya_yaz(png, cekirdek::base64::coz(d["data"].get<std::string>()));
      gorunen = resim_oku(png);
    };
    adimlar.clear();
    // The sections are painted by the pictures' own scrolling, not by the preload's.
    ayar.on_yukleme_adimi = 1;
    YakalamaSonucu r = yakala(adres(sayfa.yol), vaka(), ilerleme(), {}, 45.0, true, true,
                              std::nullopt, filme ? &kaydedici : nullptr, ayar);
    araya = {};
    const Deger& m = r.meta;
    const int en = m["gorunum"][0].get<int>();
    EXPECT_EQ(_bantlari_denetle(_goruntu_parcalari(r), sayfa.bant_boyu, sayfa.bant_sayisi,
                                en * 3 / 4),
              "");
    EXPECT_EQ(m["notlar"], Deger::array({"ertelenen_bolum"}));
    EXPECT_EQ(m["sayfa_px"][1], sayfa.yukseklik);
    const Deger& g = m["goruntu"];
    EXPECT_EQ(g["yontem"], "ekran");
    EXPECT_EQ(g["kapsanan_px"], sayfa.yukseklik);
    manifest_tutar(r);
    if (!filme) continue;

    // The window: its page area begins where the browser without bars has it, and holds the
    // page as the browser pictures it.
    ASSERT_TRUE(pencere && gorunen);
    EXPECT_EQ(pencere_boyu - m["gorunum"][1].get<int>(), ust);
    ASSERT_EQ(gorunen->boy, m["gorunum"][1].get<int>());
    ASSERT_GE(pencere->en, gorunen->en);
    int farkli = 0;
    for (int y = 0; y < gorunen->boy; y += 3)
      for (int x = 0; x < gorunen->en; x += 7) {
        const auto a = pencere->piksel(x, ust + y), b = gorunen->piksel(x, y);
        for (int c = 0; c < 3; ++c) farkli += std::abs(a[c] - b[c]) > 8;
      }
    EXPECT_EQ(farkli, 0);
    // Every frame of the video: the rows below where the page area begins hold no writing in
    // black (the band colours and their white numbers have none; a bar's writing is a
    // thousand such pixels).
    const fs::path video = r.klasor / VIDEO_DOSYASI;
    ASSERT_TRUE(fs::exists(video));
    const int gen = pencere->en, bant = 60;
    auto s = test::calistir({"ffmpeg", "-v", "error", "-i", video.string(), "-fps_mode",
                             "passthrough", "-vf",
                             "crop=" + std::to_string(gen) + ":" + std::to_string(bant) + ":0:" +
                                 std::to_string(ust),
                             "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    ASSERT_EQ(s.cikis_kodu, 0) << s.hata;
    const std::size_t kare_boyu = static_cast<std::size_t>(gen) * bant * 3;
    ASSERT_EQ(s.cikti.size() % kare_boyu, 0u);
    const std::size_t kareler = s.cikti.size() / kare_boyu;
    EXPECT_GE(kareler, 10u);
    EXPECT_LE(static_cast<std::int64_t>(kareler), m["video"]["kare"].get<std::int64_t>());
    std::size_t karanlik_kare = 0;
    for (std::size_t k = 0; k < kareler; ++k) {
      int karanlik = 0;
      for (std::size_t i = k * kare_boyu; i < (k + 1) * kare_boyu; i += 3) {
        const auto* p = reinterpret_cast<const unsigned char*>(s.cikti.data() + i);
        karanlik += std::max({p[0], p[1], p[2]}) < 40;
      }
      karanlik_kare += karanlik >= 100;
    }
    EXPECT_EQ(karanlik_kare, 0u) << "of " << kareler << " frames";
  }
}

TEST_F(YakalayiciTarayiciTest, ARedirectAndASkippedSnapshot) {
  bozucu = [](std::string_view y, const Deger&) { return y == "Page.captureSnapshot"; };
  YakalamaSonucu r = yakala(adres("/yonlendir"), vaka(), ilerleme(), {}, 45.0, true, true,
                            std::nullopt, nullptr, ayar);
  EXPECT_EQ(r.meta["adres_istenen"], adres("/yonlendir"));
  EXPECT_EQ(r.meta["adres_son"], adres("/duz"));
  EXPECT_EQ(r.meta["sunucu"]["durum"], 200);
  EXPECT_EQ(r.meta["notlar"], Deger::array({"mhtml_sure_asimi"}));
  EXPECT_FALSE(fs::exists(r.klasor / "sayfa.mhtml"));
  EXPECT_EQ(r.meta["yazilamayan"], Deger::array({"sayfa.mhtml"}));
  EXPECT_EQ(adimlar, std::vector<std::string>(ADIMLAR.begin(), ADIMLAR.end()));
  Deger ag = json_dosyasi(r.klasor / "ag.json");
  std::vector<int> belge;
  for (const auto& y : ag["yanitlar"]) {
    if (y["tur"] == "Document") belge.push_back(y["durum"].get<int>());
  }
  // Every response, the redirect hop's included, with where it leads; its body, which the
  // browser does not keep, is marked missing in the log as in the archive.
  EXPECT_EQ(belge, (std::vector<int>{302, 200}));
  for (const auto& y : ag["yanitlar"]) {
    if (y["durum"] == 302) {
      EXPECT_EQ(y["konum"], "/duz");
      EXPECT_EQ(y["govde_eksik"], "yonlendirme");
    } else {
      EXPECT_TRUE(y["konum"].is_null());
      EXPECT_TRUE(y["govde_eksik"].is_null());
    }
  }
  Deger w = warcio(r.klasor / "sayfa.warc.gz");
  std::vector<std::string> durumlar;
  for (const auto& k : w) {
    if (k["type"] == "response" && k["uri"] != adres("/resim.png")) {
      durumlar.push_back(k["status"]);
    }
  }
  ASSERT_GE(durumlar.size(), 2u);
  EXPECT_EQ(durumlar[0], "HTTP/1.1 302 Found");
  EXPECT_EQ(durumlar[1], "HTTP/1.1 200 OK");
  // The log and the archive agree response for response.
  EXPECT_EQ(ag["yanitlar"].size() * 2 + 1, w.size());
  Deger hop = _yanit_kaydi(w, adres("/yonlendir"));
  EXPECT_EQ(_alan(hop, "warc", "WARC-Truncated"), "unspecified");
  EXPECT_EQ(_alan(hop, "warc", "WARC-Header-Source"), "raw-http1");
  manifest_tutar(r);
  EXPECT_NE(log().find("WARNING kestrova.sistem.yakalayici: MHTML snapshot skipped: CdpHatasi"),
            std::string::npos);
}

TEST_F(YakalayiciTarayiciTest, ThePreloadBringsInALazyImage) {
  YakalamaSonucu r = yakala(adres("/tembel"), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  EXPECT_GE(r.meta["on_yukleme_adim"].get<int>(), 2);
  EXPECT_EQ(r.meta["eksik_gorsel"], 0);
  bool tembel = false;
  Deger ag = json_dosyasi(r.klasor / "ag.json");
  for (const auto& y : ag["yanitlar"]) {
    if (y["url"] == adres("/resim.png?tembel")) tembel = true;
  }
  EXPECT_TRUE(tembel);
}

TEST_F(YakalayiciTarayiciTest, APageThatNeverFallsQuietEndsAtTheLimitWithoutArchive) {
  YakalamaSonucu r = yakala(adres("/sonsuz"), vaka(), ilerleme(), {}, 2.0, true, false,
                            std::nullopt, nullptr, ayar);
  std::vector<std::string> alti(ADIMLAR.begin(), ADIMLAR.end());
  alti.erase(alti.begin() + 4);
  EXPECT_EQ(adimlar, alti);
  EXPECT_EQ(r.meta["yukleme_bitisi"], "ust_sinir");
  EXPECT_GE(r.meta["yukleme_s"].get<double>(), 2.0);
  EXPECT_LT(r.meta["yukleme_s"].get<double>(), 4.0);
  EXPECT_EQ(r.meta["ust_sinir_s"], 2.0);
  EXPECT_EQ(r.meta.size(), 34u);
  EXPECT_FALSE(r.meta.contains("arsiv"));
  EXPECT_EQ(r.meta["sunucu"]["durum"], 404);  // a page the server sent is captured
  EXPECT_EQ(_dosyalar(r.klasor),
            (std::set<std::string>{"ekran.png", "ag.json", "yakalama.json", "manifest.json"}));
  EXPECT_EQ(gonderilen("Network.enable"), std::vector<std::string>{"{}"});
  EXPECT_TRUE(gonderilen("Network.getResponseBody").empty());
  EXPECT_TRUE(gonderilen("Page.captureSnapshot").empty());
  EXPECT_GT(r.meta["yanit_sayisi"].get<int>(), 10);
  manifest_tutar(r);
}

// A picture of the page whose server is slow to answer sends nothing meanwhile: the network is
// quiet, yet the page has not loaded. The load wait goes on until it has its answer, or ends at
// its upper limit and says so, the picture listed as unanswered and left out of the archive.
TEST_F(YakalayiciTarayiciTest, APictureStillUnansweredKeepsTheLoadWaitGoing) {
  ayar.on_yukleme_adimi = 1;
  struct Durum {
    const char* yol;
    double ust;
    bool yanitli;  // the answer comes within the upper limit
  };
  for (const Durum& d : {Durum{"/gec_resim?3", 20.0, true}, Durum{"/gec_resim?60", 4.0, false}}) {
    SCOPED_TRACE(d.yol);
    YakalamaSonucu r = yakala(adres(d.yol), vaka(), {}, {}, d.ust, true, true, std::nullopt,
                              nullptr, ayar);
    const std::string resim = adres(std::string("/gec.png") + std::strchr(d.yol, '?'));
    EXPECT_EQ(r.meta["yukleme_bitisi"], d.yanitli ? "sessiz" : "ust_sinir");
    if (!d.yanitli) {
      EXPECT_GE(r.meta["yukleme_s"].get<double>(), d.ust);
    }
    EXPECT_EQ(r.meta["eksik_gorsel"], d.yanitli ? 0 : 1);
    Deger yanitsiz = json_dosyasi(r.klasor / "ag.json")["yanitsiz"];
    EXPECT_EQ(yanitsiz.size(), d.yanitli ? 0u : 1u) << yanitsiz.dump();
    if (!yanitsiz.empty()) {
      EXPECT_EQ(yanitsiz[0]["url"], resim);
    }
    Deger k = _yanit_kaydi(warcio(r.klasor / "sayfa.warc.gz"), resim);
    EXPECT_EQ(k.is_null(), !d.yanitli);
    if (d.yanitli && !k.is_null()) {
      EXPECT_EQ(_alan(k, "warc", "WARC-Truncated"), "");
    }
    manifest_tutar(r);
  }
  EXPECT_NE(log().find("load wait ended at its limit with 1 requests of the page unanswered"),
            std::string::npos);
}

TEST_F(YakalayiciTarayiciTest, CancelDuringTheLoadRemovesTheFolder) {
  std::optional<std::chrono::steady_clock::time_point> gitti;
  auto iptal = [&] {
    if (!gitti && !adimlar.empty() && adimlar.back() == "yukleniyor")
      gitti = std::chrono::steady_clock::now();
    return gitti && std::chrono::steady_clock::now() - *gitti > std::chrono::milliseconds(1500);
  };
  try {
    yakala(adres("/yavas"), vaka(), ilerleme(), iptal, 45.0, true, true, std::nullopt, nullptr,
           ayar);
    FAIL() << "no cancel";
  } catch (const YakalamaIptal& e) {
    EXPECT_EQ(e.yarim_silindi(), std::optional<bool>(true));
    EXPECT_EQ(e.mesaj(), "");
  }
  // Over well before the page could have loaded: it sends its end 8 s after the navigation,
  // which begins as the step is reported. The browser's start is not counted.
  ASSERT_TRUE(gitti);
  EXPECT_LT(std::chrono::steady_clock::now() - *gitti, std::chrono::seconds(8));
  EXPECT_EQ(adimlar, (std::vector<std::string>{"tarayici", "yukleniyor"}));
  EXPECT_TRUE(fs::is_empty(vaka()));
  EXPECT_NE(log().find("incomplete capture removed: 0 files"), std::string::npos);
}

using namespace std::chrono_literals;

// A file of /proc; empty once the process is gone.
std::string _proc(int pid, const char* ad) {
  std::ifstream f(fs::path("/proc") / std::to_string(pid) / ad, std::ios::binary);
  std::ostringstream o;
  o << f.rdbuf();
  return f ? o.str() : std::string();
}

// The processes below `kok` (its children, their children, ...), from /proc.
std::vector<int> _altindakiler(int kok) {
  std::map<int, int> ebeveyn;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), son; !ec && it != son; it.increment(ec)) {
    const std::string ad = it->path().filename().string();
    if (ad.empty() || ad.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(ad);
    std::string st = _proc(pid, "stat");
    auto k = st.rfind(')');
    if (k == std::string::npos || k + 4 > st.size()) continue;
    ebeveyn[pid] = std::atoi(st.c_str() + k + 4);
  }
  std::vector<int> alt;
  std::set<int> kume{kok};
  for (bool degisti = true; degisti;) {
    degisti = false;
    for (auto [p, pp] : ebeveyn)
      if (kume.count(pp) && kume.insert(p).second) {
        alt.push_back(p);
        degisti = true;
      }
  }
  return alt;
}

bool _yasiyor(int pid) {
  std::string st = _proc(pid, "stat");
  auto k = st.rfind(')');
  return k != std::string::npos && k + 2 < st.size() && st[k + 2] != 'Z' && st[k + 2] != 'X';
}

// The last "browser ended after a cancel in" line of the log after `konum`, and where it ends: the whole end
// of the browser and the part of it spent ending its processes, in seconds.
struct TarayiciSonu {
  double toplam = 0, surecler = 0;
};
std::optional<TarayiciSonu> _tarayici_bitisi(const std::string& log, std::size_t& konum) {
  static const std::string ISARET = "browser ended after a cancel in ";
  std::optional<TarayiciSonu> son;
  for (auto k = log.find(ISARET, konum); k != std::string::npos; k = log.find(ISARET, konum)) {
    long long toplam = -1, surecler = -1;
    if (std::sscanf(log.c_str() + k + ISARET.size(), "%lld ms, %lld ms", &toplam, &surecler) != 2)
      return std::nullopt;
    son = TarayiciSonu{toplam / 1000.0, surecler / 1000.0};
    konum = k + ISARET.size();
  }
  return son;
}

// Stop at every step of a capture, of a page that never answers, of a page in an endless
// script loop, of a page with an alert and of a plain page: the capture ends within a second
// of the first cancel answer, as a cancel, with no folder left. The second leaves out the time
// the kernel takes to end the browser's processes once they are killed, which on a busy
// machine can be a second of its own: the log says how long that part took, and it stays
// within the job's own bound.
TEST_F(YakalayiciTarayiciTest, StopAtEveryStepEndsTheCaptureWithinASecond) {
  std::size_t log_konumu = 0;
  const auto sureyi_denetle = [&](double gecen, const std::string& ne) {
    const std::optional<TarayiciSonu> b = _tarayici_bitisi(log(), log_konumu);
    ASSERT_TRUE(b) << ne << ": no end of the browser in the log";
    EXPECT_LT(b->surecler, is_nesnesi::VARSAYILAN_BEKLEME + 2) << ne;
    EXPECT_LT(gecen - b->surecler, 1.0)
        << ne << ": " << gecen << " s in all, the browser's end took " << b->toplam << " s, "
        << b->surecler << " s of them ending its processes";
  };
  struct Durum {
    const char* yol;
    const char* adim;
    double gecikme;  // s after the step was reported
  };
  for (const Durum& d : {Durum{"/asla", "tarayici", 0.3}, Durum{"/asla", "yukleniyor", 0.5},
                         Durum{"/dongu", "yukleniyor", 0.5}, Durum{"/dongu_sonra", "yukleniyor", 1.5},
                         Durum{"/uyari", "yukleniyor", 0.3}, Durum{"/uyari", "ekran", 0},
                         Durum{"/duz", "on_yukleme", 0}, Durum{"/duz", "ekran", 0},
                         Durum{"/duz", "mhtml", 0}, Durum{"/duz", "kayit", 0}}) {
    adimlar.clear();
    std::optional<std::chrono::steady_clock::time_point> adim_zamani, istendi;
    auto iptal = [&] {
      if (!adim_zamani && !adimlar.empty() && adimlar.back() == d.adim)
        adim_zamani = std::chrono::steady_clock::now();
      if (!istendi && adim_zamani &&
          std::chrono::steady_clock::now() - *adim_zamani >=
              std::chrono::duration<double>(d.gecikme))
        istendi = std::chrono::steady_clock::now();
      return istendi.has_value();
    };
    try {
      yakala(adres(d.yol), vaka(), ilerleme(), iptal, 45.0, true, true, std::nullopt, nullptr,
             ayar);
      ADD_FAILURE() << d.adim << ": no cancel";
    } catch (const YakalamaIptal& e) {
      EXPECT_EQ(e.yarim_silindi(), std::optional<bool>(true)) << d.adim;
    } catch (const std::exception& e) {
      ADD_FAILURE() << d.adim << ": " << tur_adi(e);
    }
    const auto bitti = std::chrono::steady_clock::now();
    ASSERT_TRUE(istendi) << d.adim;
    sureyi_denetle(std::chrono::duration<double>(bitti - *istendi).count(),
                   std::string(d.yol) + " " + d.adim);
    EXPECT_TRUE(fs::is_empty(vaka())) << d.adim;
  }

  // Stop while the video recorder looks for the browser window, which it would do for 10 s.
  class ArayanKaydedici : public Kaydedici {
   public:
    std::pair<bool, std::string> baslat(const std::string&, const std::string&,
                                        const Iptal& iptal) override {
      aramada = std::chrono::steady_clock::now();
      const auto son = *aramada + std::chrono::seconds(10);
      while (std::chrono::steady_clock::now() < son) {
        if (iptal && iptal()) return {false, "iptal"};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return {false, "pencere_yok"};
    }
    Deger durdur() override { return json::oku(R"({"dosya": false})"); }
    std::optional<std::chrono::steady_clock::time_point> aramada;
  } arayan;
  std::optional<std::chrono::steady_clock::time_point> istendi;
  auto iptal = [&] {
    if (!istendi && arayan.aramada) istendi = std::chrono::steady_clock::now();
    return istendi.has_value();
  };
  EXPECT_THROW(yakala(adres("/duz"), vaka(), ilerleme(), iptal, 45.0, true, true, std::nullopt,
                      &arayan, ayar),
               YakalamaIptal);
  ASSERT_TRUE(istendi);
  sureyi_denetle(
      std::chrono::duration<double>(std::chrono::steady_clock::now() - *istendi).count(),
      "video search");
  EXPECT_TRUE(fs::is_empty(vaka()));

  // Stop while the page is scrolled with a recording running whose file would take long to
  // finish: the recording is thrown away at once, never finished.
  class YavasKaydedici : public Kaydedici {
   public:
    std::pair<bool, std::string> baslat(const std::string&, const std::string& dosya,
                                        const Iptal&) override {
      test::dosya_yaz(dosya, "mp4 baytlari");
      return {true, ""};
    }
    Deger durdur() override {
      ++durdurma;
      std::this_thread::sleep_for(std::chrono::seconds(5));  // an encoder with much to flush
      return json::oku(R"({"dosya": true, "kare": 100})");
    }
    Deger vazgec() override {
      ++vazgecme;
      return json::oku(R"({"dosya": false, "kare": 100})");
    }
    int durdurma = 0, vazgecme = 0;
  } yavas;
  for (const double gecikme : {0.0, 0.6}) {
    adimlar.clear();
    std::optional<std::chrono::steady_clock::time_point> adim_zamani;
    istendi.reset();
    auto kaydirirken = [&] {
      if (!adim_zamani && !adimlar.empty() && adimlar.back() == "on_yukleme")
        adim_zamani = std::chrono::steady_clock::now();
      if (!istendi && adim_zamani &&
          std::chrono::steady_clock::now() - *adim_zamani >= std::chrono::duration<double>(gecikme))
        istendi = std::chrono::steady_clock::now();
      return istendi.has_value();
    };
    EXPECT_THROW(yakala(adres("/tembel"), vaka(), ilerleme(), kaydirirken, 45.0, true, true,
                        std::nullopt, &yavas, ayar),
                 YakalamaIptal);
    ASSERT_TRUE(istendi);
    sureyi_denetle(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - *istendi).count(),
        "scrolling with video");
    EXPECT_TRUE(fs::is_empty(vaka()));
  }
  EXPECT_EQ(yavas.durdurma, 0);
  EXPECT_EQ(yavas.vazgecme, 2);
}

// Stop while the browser starts, at moments spread over the time this machine takes now to
// start it and ready its tab (the step "tarayici"): the capture ends as a cancel within about
// a second, and within that time or the start's own (on a machine so busy that a start takes
// longer), however long the kernel then takes to end the browser's processes, which go on
// ending in the background.
TEST_F(YakalayiciTarayiciTest, AStopWhileTheBrowserStartsEndsTheCaptureWithinAboutASecond) {
  using saat = std::chrono::steady_clock;
  std::optional<saat::time_point> bas, hazir;
  yakala(adres("/duz"), vaka(),
         [&](std::string_view a) {
           adimlar.emplace_back(a);
           if (a == "tarayici" && !bas) bas = saat::now();
           if (a == "yukleniyor" && !hazir) hazir = saat::now();
         },
         {}, 45.0, true, false, std::nullopt, nullptr, ayar);
  ASSERT_TRUE(bas && hazir);
  const double baslangic = std::chrono::duration<double>(*hazir - *bas).count();
  const double sinir = std::max(2.0, baslangic);
  const fs::path durdurulan = _gecici->yol() / "vakalar" / "Durdurulan";
  std::set<fs::path> gecici;  // the browser temporary folders held when each Stop came
  for (double oran : {0.05, 0.25, 0.5, 0.75, 0.95}) {
    adimlar.clear();
    std::optional<saat::time_point> adim_zamani, istendi;
    std::string adim;
    auto iptal = [&] {
      if (!adim_zamani && !adimlar.empty() && adimlar.back() == "tarayici")
        adim_zamani = saat::now();
      if (!istendi && adim_zamani &&
          saat::now() - *adim_zamani >= std::chrono::duration<double>(oran * baslangic)) {
        istendi = saat::now();
        adim = adimlar.back();
        const auto g = _tutulan_geciciler(getpid());
        gecici.insert(g.begin(), g.end());
      }
      return istendi.has_value();
    };
    EXPECT_THROW(yakala(adres("/duz"), durdurulan, ilerleme(), iptal, 45.0, true, true,
                        std::nullopt, nullptr, ayar),
                 YakalamaIptal);
    ASSERT_TRUE(istendi);
    const double gecen = std::chrono::duration<double>(saat::now() - *istendi).count();
    EXPECT_LT(gecen, sinir) << oran << " of a start of " << baslangic << " s, at the step "
                            << adim;
    EXPECT_TRUE(fs::is_empty(durdurulan)) << oran;
  }
  // The processes of the last one end in the background, and then its temporary folder goes;
  // the profile records a clean end.
  EXPECT_TRUE(tarayici::profil_bosaldi(ayar.tarayici.profil, 30));
  EXPECT_FALSE(gecici.empty());
  for (const fs::path& g : gecici) EXPECT_FALSE(fs::exists(fs::symlink_status(g))) << g;
  EXPECT_EQ(json_dosyasi(ayar.tarayici.profil / "Default" / "Preferences")["profile"]["exit_type"],
            "Normal");
}

// The program killed with SIGKILL while its keeper has just started, while the browser
// starts and while the page loads: neither the keeper nor any browser process outlives it.
// No temporary folder of the browser outlives it either: the keeper removes it once the tree
// has ended, or, where the keeper of a PID namespace died with the program, the next capture
// does; and the next capture finds the profile as one that ended cleanly.
TEST_F(YakalayiciTarayiciTest, AProgramKilledInAnyPhaseLeavesNoKeeperAndNoBrowser) {
  enum Evre { BEKCI, TARAYICI, YUKLEME };
  std::set<fs::path> birakilan;
  for (Evre evre : {BEKCI, TARAYICI, YUKLEME}) {
    int boru[2];
    ASSERT_EQ(pipe(boru), 0);
    pid_t cocuk = fork();
    ASSERT_GE(cocuk, 0);
    if (cocuk == 0) {
      // The capturing program: tells each step through the pipe.
      close(boru[0]);
      try {
        yakala(adres("/asla"), vaka(),
               [&](std::string_view a) {
                 std::string m = std::string(a) + "\n";
                 if (write(boru[1], m.data(), m.size()) < 0) _exit(4);
               },
               {}, 45.0, true, true, std::nullopt, nullptr, ayar);
      } catch (...) {
      }
      _exit(3);
    }
    close(boru[1]);
    // Watches the program's tree until the phase is reached, remembering every process.
    std::set<int> gorulen;
    std::string adimlar_metni;
    bool vardi = false;
    for (auto son = std::chrono::steady_clock::now() + 60s;
         !vardi && std::chrono::steady_clock::now() < son;) {
      pollfd p = {boru[0], POLLIN, 0};
      if (poll(&p, 1, 1) > 0) {
        char b[64];
        ssize_t n = read(boru[0], b, sizeof b);
        if (n > 0) adimlar_metni.append(b, static_cast<std::size_t>(n));
      }
      std::vector<int> alt = _altindakiler(cocuk);
      gorulen.insert(alt.begin(), alt.end());
      bool tarayici_var = false;
      for (int q : alt)
        if (_proc(q, "cmdline").find("chrom") != std::string::npos)
          tarayici_var = true;
      if (evre == BEKCI) vardi = !alt.empty();
      if (evre == TARAYICI) vardi = tarayici_var && adimlar_metni.find("yukleniyor") == std::string::npos;
      if (evre == YUKLEME) vardi = adimlar_metni.find("yukleniyor") != std::string::npos;
    }
    close(boru[0]);
    ASSERT_TRUE(vardi) << evre << " " << adimlar_metni;
    const std::set<fs::path> gecici = _tutulan_geciciler(cocuk);
    if (evre != BEKCI) {
      EXPECT_EQ(gecici.size(), 1u) << evre;
    }
    birakilan.insert(gecici.begin(), gecici.end());
    ASSERT_EQ(kill(cocuk, SIGKILL), 0);
    waitpid(cocuk, nullptr, 0);
    // What ran at the kill and what the tree may still have made in its last moment.
    std::vector<int> kalan;
    for (auto son = std::chrono::steady_clock::now() + 10s;;) {
      kalan.clear();
      for (int q : gorulen)
        if (_yasiyor(q)) kalan.push_back(q);
      if (kalan.empty() || std::chrono::steady_clock::now() > son) break;
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(kalan.empty()) << evre << ": " << kalan.size() << " of " << gorulen.size()
                               << " processes outlived the program";
    for (int q : kalan) kill(q, SIGKILL);
    EXPECT_GT(gorulen.size(), 0u);
    // The next capture finds the profile free.
    fs::remove_all(vaka());
  }
  EXPECT_FALSE(birakilan.empty());
  // The next capture.
  YakalamaSonucu r = yakala(adres("/duz"), vaka(), ilerleme(), {}, 45.0, true, false,
                            std::nullopt, nullptr, ayar);
  for (const fs::path& g : birakilan) EXPECT_FALSE(fs::exists(fs::symlink_status(g))) << g;
  EXPECT_EQ(json_dosyasi(ayar.tarayici.profil / "Default" / "Preferences")["profile"]["exit_type"],
            "Normal");
  fs::remove_all(vaka());
}

TEST_F(YakalayiciTarayiciTest, AnAddressThatCannotBeOpenedLeavesNothing) {
  SahteKaydedici kaydedici;
  std::string kapali = "http://127.0.0.1:" + std::to_string(test::bos_port()) + "/";
  try {
    // Without a visible window the recorder is never asked.
    yakala(kapali, vaka(), ilerleme(), {}, 45.0, false, true, std::nullopt, &kaydedici, ayar);
    FAIL() << "opened";
  } catch (const SayfaAcilmadi& e) {
    EXPECT_EQ(e.kod, "net::ERR_CONNECTION_REFUSED");
    EXPECT_TRUE(yarim_silindi(e));
  }
  EXPECT_TRUE(kaydedici.isaret.empty());
  EXPECT_EQ(kaydedici.durdurma, 0);
  EXPECT_EQ(adimlar, (std::vector<std::string>{"tarayici", "yukleniyor"}));
  EXPECT_TRUE(fs::is_empty(vaka()));
}

// A redirect loop, typed as the address or reached by the page's own navigation after it
// loaded or once the capture scrolls it: the browser shows its own error page, and the capture
// fails as for an address it cannot open, with the browser's error text, leaving nothing.
TEST_F(YakalayiciTarayiciTest, APageThatEndsOnTheBrowsersErrorPageDidNotOpen) {
  ayar.on_yukleme_adimi = 2;
  struct Durum {
    const char* yol;
    const char* adim;  // where it fails; empty: wherever the page's timer lets it
  };
  for (const Durum& d : {Durum{"/dongu_yon", "yukleniyor"}, Durum{"/dongu_sonra_yon", ""},
                         Durum{"/dongu_kaydirinca", "kayit"}}) {
    SCOPED_TRACE(d.yol);
    adimlar.clear();
    try {
      yakala(adres(d.yol), vaka(), ilerleme(), {}, 10.0, true, true, std::nullopt, nullptr, ayar);
      ADD_FAILURE() << "captured";
    } catch (const SayfaAcilmadi& e) {
      EXPECT_EQ(e.kod, "net::ERR_TOO_MANY_REDIRECTS");
      EXPECT_TRUE(yarim_silindi(e));
      if (*d.adim) {
        EXPECT_EQ(e.adim(), d.adim);
      }
      EXPECT_EQ(e.adim(), adimlar.back());
    }
    EXPECT_TRUE(fs::is_empty(vaka()));
  }
  EXPECT_NE(log().find("the page's main frame ended on the browser's error page"),
            std::string::npos);
}

// While the page loads, the browser is killed, the capture's tab is closed, or its window is
// closed as by its close button: the browser that ended and the tab or window that went are
// each their own error, and the unfinished folder goes.
TEST_F(YakalayiciTarayiciTest, ABrowserEndedOrItsTabOrWindowClosedDuringTheLoad) {
  struct Durum {
    const char* ad;
    std::function<void(SayfaBaglantisi&)> yap;
    const char* tur;
    const char* satir;  // the engine's WARNING line
  };
  const std::vector<Durum> durumlar = {
      {"the browser killed",
       [&](SayfaBaglantisi&) {
         const auto pid = _tarayici_sureci(ayar.tarayici.profil);
         ASSERT_TRUE(pid) << "no browser process found";
         ASSERT_EQ(::kill(*pid, SIGKILL), 0);
       },
       "TarayiciBitti",
       "WARNING kestrova.sistem.yakalayici: browser ended during the capture: signal 9"},
      {"the tab closed",
       [&](SayfaBaglantisi& sayfa) {
         // The tab closes itself through its own connection (its target is its main frame):
         // the browser goes on running with its first tab.
         const Deger agac = sayfa.komut("Page.getFrameTree", Deger::object(), 10);
         Deger p = Deger::object();
         p["targetId"] = agac["frameTree"]["frame"]["id"];
         sayfa.komut("Target.closeTarget", p, 10);
       },
       "PencereKapandi",
       "WARNING kestrova.sistem.yakalayici: page connection dropped: the capture's tab or window "
       "was closed"},
      {"the window closed",
       [&](SayfaBaglantisi&) {
         std::optional<pencereler::Pencere> p;
         const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         while (!(p = pencereler::bul("yavas")) && std::chrono::steady_clock::now() < son)
           std::this_thread::sleep_for(std::chrono::milliseconds(50));
         ASSERT_TRUE(p) << "no browser window";
         // A window that has only just appeared may not take the request yet: it is asked
         // again, as a user clicks again, until it has gone.
         for (int i = 0; i < 100 && pencereler::gosteriliyor(p); ++i) {
           _pencereyi_kapat(*p);
           for (int j = 0; j < 10 && pencereler::gosteriliyor(p); ++j)
             std::this_thread::sleep_for(std::chrono::milliseconds(50));
         }
         EXPECT_FALSE(pencereler::gosteriliyor(p));
       },
       "PencereKapandi",
       "WARNING kestrova.sistem.yakalayici: page connection dropped: the capture's tab or window "
       "was closed"},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    adimlar.clear();
    bool yapildi = false;
    araya = [&](SayfaBaglantisi& sayfa) {
      if (yapildi || adimlar.empty() || adimlar.back() != "yukleniyor") return;
      yapildi = true;
      d.yap(sayfa);
    };
    const std::size_t once = log().size();
    try {
      yakala(adres("/yavas"), vaka(), ilerleme(), {}, 45.0, true, true, std::nullopt, nullptr,
             ayar);
      ADD_FAILURE() << "captured";
    } catch (const Hata& e) {
      EXPECT_EQ(e.tur_adi(), d.tur) << e.mesaj();
      EXPECT_EQ(e.yarim_silindi(), std::optional<bool>(true));
      // The connection's error is kept as the cause.
      EXPECT_NE(dynamic_cast<const std::nested_exception*>(&e), nullptr);
      if (const auto* b = dynamic_cast<const tarayici::TarayiciBitti*>(&e)) {
        ASSERT_TRUE(b->durum);
        EXPECT_TRUE(WIFSIGNALED(*b->durum));
        EXPECT_EQ(WTERMSIG(*b->durum), SIGKILL);
      }
    }
    araya = {};
    EXPECT_TRUE(yapildi);
    // Over while the page was still loading: it sends its end 8 s after the navigation, and
    // nothing came after the load step.
    EXPECT_EQ(adimlar, (std::vector<std::string>{"tarayici", "yukleniyor"}));
    EXPECT_TRUE(fs::is_empty(vaka()));
    const std::string yeni = log().substr(once);
    EXPECT_NE(yeni.find(d.satir), std::string::npos) << yeni;
    EXPECT_NE(yeni.find("incomplete capture removed"), std::string::npos) << yeni;
    // The browser of the capture is gone with it either way.
    EXPECT_FALSE(_tarayici_sureci(ayar.tarayici.profil));
  }
  // The next capture on the same profile works.
  EXPECT_NO_THROW(yakala(adres("/duz"), vaka(), {}, {}, 45.0, true, false, std::nullopt, nullptr,
                         ayar));
}

// A full disk under the case folder: the capture's writes fail with DiskDolu and the
// unfinished folder goes. A tmpfs of 8 KiB is the case root (mounting it needs root).
TEST_F(YakalayiciTarayiciTest, AFullDiskEndsTheCaptureWithDiskDolu) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs as the case root needs root";
  const fs::path kok = _gecici->yol() / "dolu";
  fs::create_directories(kok);
  const auto m = test::calistir({"mount", "-t", "tmpfs", "-o", "size=8k,mode=0700", "tmpfs",
                                 kok.string()});
  if (m.cikis_kodu != 0) GTEST_SKIP() << "no tmpfs could be mounted here: " << m.hata;
  struct Ayir {
    fs::path k;
    ~Ayir() { test::calistir({"umount", "-l", k.string()}); }
  } ayir{kok};
  try {
    yakala(adres("/duz"), kok / "Dava", ilerleme(), {}, 45.0, true, true, std::nullopt, nullptr,
           ayar);
    ADD_FAILURE() << "captured";
  } catch (const DiskDolu& e) {
    EXPECT_EQ(e.hata_no(), ENOSPC);
    EXPECT_EQ(e.tur_adi(), "DiskDolu");
    EXPECT_EQ(e.yarim_silindi(), std::optional<bool>(true));
  }
  EXPECT_TRUE(fs::is_empty(kok / "Dava"));
  EXPECT_NE(log().find("incomplete capture removed"), std::string::npos);
}

// Another user's "Default" inside the user's own profile (a profile restored with its owners), or
// one others may write into, whose preferences would send every page through his proxy: the
// engine itself refuses the capture before the browser starts, naming that folder and why, and
// leaves no capture folder.
TEST_F(YakalayiciTarayiciTest, AForeignDefaultInsideTheProfileIsRefusedWithItsReason) {
  ayar.tarayici.profil = _gecici->yol() / "profil";
  const fs::path varsayilan = ayar.tarayici.profil / "Default";
  const bool kok = test::yabanci_varsayilan_yap(ayar.tarayici.profil);
  try {
    yakala(adres("/duz"), vaka(), {}, {}, 45.0, true, true, std::nullopt, nullptr, ayar);
    ADD_FAILURE() << "captured";
  } catch (const ozel_dosya::VeriKlasoruReddi& e) {
    EXPECT_EQ(e.klasor(), varsayilan.string());
    EXPECT_EQ(e.red(), kok ? ozel_dosya::KlasorRed::YABANCI : ozel_dosya::KlasorRed::YAZILABILIR);
    EXPECT_NE(e.neden().find(varsayilan.string()), std::string::npos) << e.neden();
  }
  EXPECT_FALSE(_tarayici_sureci(ayar.tarayici.profil));
  EXPECT_TRUE(!fs::exists(vaka()) || fs::is_empty(vaka()));
}

// A case and its capture are the user's alone whatever the umask: made under umask 022 in
// folders everyone may pass through, the case folder and the capture folder are 0700 and every
// file in them 0600, and the user nobody can neither list the folders nor open a file.
TEST_F(YakalayiciTarayiciTest, ACaseAndItsCaptureAreTheUsersAlone) {
  const fs::path kok = _gecici->yol() / "acik";
  fs::create_directories(kok);
  for (const fs::path& k : {_gecici->yol(), kok}) fs::permissions(k, fs::perms(0755));
  const mode_t eski_umask = ::umask(022);
  struct Geri {
    mode_t m;
    ~Geri() { ::umask(m); }
  } geri{eski_umask};
  const auto vaka = vakalar::olustur(kok, "Dava");
  YakalamaSonucu r = yakala(adres("/duz"), vaka.yol, {}, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  manifest_tutar(r);
  std::vector<fs::path> girdiler{vaka.yol};
  for (const auto& g : fs::recursive_directory_iterator(vaka.yol)) girdiler.push_back(g.path());
  ASSERT_GT(girdiler.size(), 5u);
  for (const fs::path& g : girdiler) {
    struct stat st {};
    ASSERT_EQ(::lstat(g.c_str(), &st), 0) << g;
    if (S_ISDIR(st.st_mode)) {
      EXPECT_EQ(st.st_mode & 07777, 0700u) << g;
    } else {
      EXPECT_TRUE(S_ISREG(st.st_mode)) << g;
      EXPECT_EQ(st.st_mode & 07777, 0600u) << g;
    }
  }
  if (::geteuid() != 0) GTEST_SKIP() << "becoming the user nobody needs root";
  // As nobody: every folder and file refused with EACCES.
  const std::string cikti = test::yetkisiz_calistir([&] {
    std::string r;
    for (const fs::path& g : girdiler) {
      const int fd = ::open(g.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0 || errno != EACCES) r += "readable: " + g.filename().string() + "\n";
      if (fd >= 0) ::close(fd);
    }
    return r;
  });
  EXPECT_EQ(cikti, "");
}

// Another user (nobody, when the tests run as root) who may write into the case root renames
// the user's case folder away the moment the capture's folder appears in it (its change time
// moves) and puts a link to a folder of his own in its place. There he has planted, under every
// name the capture folder could take, links under the names of the capture's files to a file of
// the user's, and a screenshot of his own. The capture ends whole in the user's own folder,
// under its new name, with the page's own screenshot; his folder and the file his links name
// get nothing; the path the result shows is only the name it was made under.
TEST_F(YakalayiciTarayiciTest, ACaseFolderSwappedForALinkAsTheCaptureBeginsGetsNothing) {
  const fs::path g = _gecici->yol();
  ASSERT_EQ(::chmod(g.c_str(), 0755), 0);
  const fs::path kok = g / "ortak";
  fs::create_directories(kok);
  ASSERT_EQ(::chmod(kok.c_str(), 0777), 0);
  const fs::path dava = kok / "Dava", kacti = kok / "Dava.kacti", baska = kok / "baska";
  fs::create_directory(dava);
  ASSERT_EQ(::chmod(dava.c_str(), 0700), 0);
  fs::create_directories(g / "ev");
  ASSERT_EQ(::chmod((g / "ev").c_str(), 0700), 0);
  test::dosya_yaz(g / "ev" / "kurban", "ayni");
  // What the other user prepares, as C strings the racing child can use as they are: the names
  // of the coming minute.
  std::vector<std::string> klasorler, baglar, resimler;
  const auto simdi = cekirdek::zaman::Saat::now();
  for (int i = -2; i < 60; ++i) {
    const std::string ad =
        cekirdek::zaman::yerel_bicim(simdi + std::chrono::seconds(i), "%Y-%m-%d %H%M%S");
    klasorler.push_back((baska / ad).string());
    for (const char* dosya : {"sayfa.mhtml", "ag.json", "yakalama.json", "sayfa.warc.gz"})
      baglar.push_back((baska / ad / dosya).string());
    resimler.push_back((baska / ad / "ekran.png").string());
  }
  const std::string kurban = (g / "ev" / "kurban").string();
  const std::string dava_s = dava.string(), kacti_s = kacti.string(), baska_s = baska.string();
  struct stat ilk {};
  ASSERT_EQ(::stat(dava.c_str(), &ilk), 0);
  test::Yarisci yarisci([&](int haber) {
    if (::mkdir(baska_s.c_str(), 0755) != 0) return;
    for (const auto& k : klasorler) ::mkdir(k.c_str(), 0755);
    for (const auto& b : baglar) ::symlink(kurban.c_str(), b.c_str());
    for (const auto& r : resimler) {
      const int fd = ::open(r.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd >= 0 && ::write(fd, "sahte", 5) == 5) ::close(fd);
    }
    if (::write(haber, "h", 1) != 1) return;
    if (!test::degisene_kadar_bekle(dava_s.c_str(), ilk)) return;
    if (::rename(dava_s.c_str(), kacti_s.c_str()) != 0) return;
    if (::symlink(baska_s.c_str(), dava_s.c_str()) != 0) return;
    if (::write(haber, "h", 1) != 1) return;
  });
  ASSERT_EQ(yarisci.haberler(30), 1) << "the other user did not get ready";
  std::vector<std::string> baska_once;
  for (const auto& e : fs::recursive_directory_iterator(baska)) baska_once.push_back(e.path());
  std::sort(baska_once.begin(), baska_once.end());

  // The swap must have come before the first file of the capture is written.
  bool erken = false;
  const Ilerleme izle = [&](std::string_view adim) {
    if (adim == "ekran") erken = yarisci.haberler() == 2;
  };
  YakalamaSonucu r = yakala(adres("/duz"), dava, izle, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  EXPECT_EQ(yarisci.bitir(), 2);
  ASSERT_TRUE(erken) << "the folder was not swapped before the screenshot";
  ASSERT_TRUE(fs::is_symlink(dava));
  EXPECT_EQ(r.klasor.parent_path(), dava);
  const fs::path kendi = kacti / r.klasor.filename();
  const auto d = paket::dogrula(kendi);
  EXPECT_TRUE(cekirdek::manifest::butun_mu(d.farklar));
  EXPECT_EQ(d.ozet, r.manifest_ozeti);
  EXPECT_EQ(_dosyalar(kendi),
            (std::set<std::string>{"ekran.png", "sayfa.mhtml", "ag.json", "sayfa.warc.gz",
                                   "yakalama.json", "manifest.json"}));
  EXPECT_EQ(test::dosya_oku(kendi / "ekran.png").substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  // Nothing else of the case folder: no mark of a capture under way is left either.
  std::vector<std::string> icerik;
  for (const auto& e : fs::directory_iterator(kacti)) icerik.push_back(e.path().filename());
  EXPECT_EQ(icerik, std::vector<std::string>{r.klasor.filename().string()});
  EXPECT_EQ(test::dosya_oku(g / "ev" / "kurban"), "ayni");
  std::vector<std::string> baska_sonra;
  for (const auto& e : fs::recursive_directory_iterator(baska)) baska_sonra.push_back(e.path());
  std::sort(baska_sonra.begin(), baska_sonra.end());
  EXPECT_EQ(baska_sonra, baska_once);
  for (const auto& resim : resimler) EXPECT_EQ(test::dosya_oku(resim), "sahte");
  // By its path the result now names his folder: opened by what the capture made, that path is
  // refused as moved, naming where the folder the engine holds lies now; the path another
  // program of the user's is handed leads to that folder.
  ASSERT_TRUE(r.dizin);
  try {
    dosya::Klasor::kimligiyle_ac(r.klasor, r.dizin->kimlik(), r.dizin.get());
    ADD_FAILURE() << "the other user's folder taken for the capture's";
  } catch (const dosya::KlasorTasindi& e) {
    EXPECT_EQ(e.yer(), std::optional<std::string>(kendi.string()));
  }
  EXPECT_EQ(test::dosya_oku(fs::path(r.dizin->disaridan_yol()) / "ekran.png").substr(0, 8),
            std::string("\x89PNG\r\n\x1a\n", 8));
}

// An error of a foreign kind after the folder exists (here a standard library error out of the
// MHTML snapshot's command) removes the folder and says so like any other: it arrives as
// YabanciHata with the removal flag and the error itself nested.
TEST_F(YakalayiciTarayiciTest, AForeignErrorAlsoCarriesTheRemovalFlag) {
  bozucu = [](std::string_view y, const Deger&) -> bool {
    if (y == "Page.captureSnapshot") throw std::runtime_error("foreign");
    return false;
  };
  try {
    yakala(adres("/duz"), vaka(), {}, {}, 45.0, true, true, std::nullopt, nullptr, ayar);
    ADD_FAILURE() << "captured";
  } catch (const YabanciHata& e) {
    EXPECT_EQ(e.yarim_silindi(), std::optional<bool>(true));
    EXPECT_TRUE(yarim_silindi(e));
    EXPECT_EQ(tur_adi(e.nested_ptr()), "runtime_error");
  }
  EXPECT_TRUE(fs::is_empty(vaka()));
  EXPECT_NE(log().find("WARNING kestrova.sistem.yakalayici: capture ended by an error of a foreign "
                       "kind: runtime_error"),
            std::string::npos);
}

TEST_F(YakalayiciTarayiciTest, AFrozenScreenshotRestartsScreenByScreen) {
  bozucu = [](std::string_view y, const Deger& p) {
    return y == "Page.captureScreenshot" && p.value("captureBeyondViewport", false);
  };
  YakalamaSonucu r = yakala(adres("/duz"), vaka(), ilerleme(), {}, 45.0, true, true,
                            std::nullopt, nullptr, ayar);
  // The first run stops at its screenshots; the second reports every step again.
  std::vector<std::string> iki(ADIMLAR.begin(), ADIMLAR.begin() + 4);
  iki.insert(iki.end(), ADIMLAR.begin(), ADIMLAR.end());
  EXPECT_EQ(adimlar, iki);
  EXPECT_EQ(r.meta["notlar"], Deger::array({"goruntu_geri_cekilme", "uzun_sayfa_ekran"}));
  EXPECT_EQ(r.meta["goruntu"]["yontem"], "ekran");
  EXPECT_EQ(r.meta["goruntu"]["adet"], 1);
  EXPECT_EQ(_dosyalar(vaka()), std::set<std::string>{r.klasor.filename().string()});
  EXPECT_TRUE(fs::exists(r.klasor / "ekran.png"));
  manifest_tutar(r);
  std::string l = log();
  EXPECT_NE(l.find("WARNING kestrova.sistem.yakalayici: screenshot froze; capture restarted in a "
                   "new browser, screen by screen"),
            std::string::npos);
  EXPECT_NE(l.find("incomplete capture removed: 0 files"), std::string::npos);
}

TEST_F(YakalayiciTarayiciTest, DeepScrollingWithAFilmedWindow) {
  SahteKaydedici kaydedici;
  YakalamaSonucu r = yakala(adres("/duz"), vaka(), {}, {}, 45.0, true, true,
                            Kaydirma{2.9, 10.7}, &kaydedici, ayar);
  EXPECT_EQ(json::yaz(r.meta["kaydirma"], json::Duzen::KANONIK).find(
                R"("durma":"sinir","ekran":2,"en_cok_ekran":2,"en_cok_s":10)"),
            1u)
      << r.meta["kaydirma"];
  EXPECT_EQ(r.meta["on_yukleme_adim"], 0);
  EXPECT_EQ(r.meta["notlar"], Deger::array({"kaydirma_sinir", "video_kesinti"}));
  EXPECT_EQ(kaydedici.durdurma, 1);
  // The recorder is given the file by a path through the capture folder's descriptor, and what
  // it writes there lands in the capture folder.
  EXPECT_TRUE(kaydedici.dosya.starts_with("/proc/self/fd/")) << kaydedici.dosya;
  EXPECT_TRUE(kaydedici.dosya.ends_with("/video.mp4")) << kaydedici.dosya;
  EXPECT_EQ(test::dosya_oku(r.klasor / "video.mp4"), "mp4 baytlari");
  EXPECT_EQ(kaydedici.isaret.size(), 22u);
  EXPECT_EQ(r.meta["video"], kaydedici.durdur());
  EXPECT_TRUE(fs::exists(r.klasor / "video.mp4"));
  // The tab was marked before the navigation.
  auto basliklar = gonderilen("Runtime.evaluate");
  ASSERT_FALSE(basliklar.empty());
  EXPECT_NE(basliklar[0].find("document.title = \\\"" + kaydedici.isaret + "\\\""), std::string::npos);
  manifest_tutar(r);
}

TEST_F(YakalayiciTarayiciTest, FramesOfAnotherSiteAndWorkersAreRecorded) {
  YakalamaSonucu r = yakala(adres("/cerceve"), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  // "localhost" is another site than 127.0.0.1: the frame runs in a process of its own.
  const std::string dis = "http://localhost:" + std::to_string(_port);
  const std::vector<std::string> beklenen = {dis + "/ic", dis + "/ic.png", adres("/isci-veri")};
  // The worker was let run: its message reached the page.
  EXPECT_EQ(r.meta["baslik"], "cerceve isci");

  Deger ag = json_dosyasi(r.klasor / "ag.json");
  for (const auto& url : beklenen) {
    int kac = 0;
    for (const auto& y : ag["yanitlar"]) {
      if (y["url"] == url) {
        ++kac;
        EXPECT_EQ(y["durum"], 200) << url;
      }
    }
    EXPECT_EQ(kac, 1) << url;
  }
  EXPECT_EQ(ag["ana_belge"]["url"], adres("/cerceve"));

  Deger w = warcio(r.klasor / "sayfa.warc.gz");
  for (const auto& url : beklenen) {
    Deger k = _yanit_kaydi(w, url);
    ASSERT_FALSE(k.is_null()) << url;
    const std::string govde = cekirdek::base64::coz(k["govde"].get<std::string>());
    const std::string sunucu = indir(url);
    EXPECT_FALSE(sunucu.empty());
    EXPECT_EQ(govde, sunucu) << url;
    EXPECT_EQ(_alan(k, "warc", "WARC-Payload-Digest"), cekirdek::warc::_ozet(sunucu)) << url;
    EXPECT_EQ(_alan(k, "warc", "WARC-Truncated"), "") << url;
  }
  EXPECT_EQ(r.meta["arsiv"]["govdesiz"], 0);
  manifest_tutar(r);
}

std::string _oynatilan_resim(const fs::path& gecici, const fs::path& arsiv,
                             const std::string& adres, int en, int boy, const std::string& hazir,
                             const tarayici::TarayiciAyari& profil, const fs::path& resim);
std::int64_t _farkli_piksel(const Resim& a, const Resim& b);
void _oynatilan_ekran_gibi(const fs::path& gecici, const fs::path& klasor, const std::string& adres,
                           const std::string& hazir, const tarayici::TarayiciAyari& profil,
                           const fs::path& resim);

// A site with a service worker on a profile that is kept: the page that registers the worker
// and three more pages of its scope, captured one after the other, all succeed (a worker left
// waiting for the debugger would hold each later navigation until its command's time ran out),
// and each page shows what the worker gave it. What the worker made itself is marked as the
// worker's in the network log and the archive, and no server host is made up for it. What the
// worker fetched from the server and handed on (the later pages themselves, and what they
// fetch) is one exchange in the archive where its fetch and the page's copy are the same bytes:
// the request and the head as the server's own log has them, that body, marked as passed on by
// the worker; the capture record names the server. A page the worker passed on (with its style sheet and picture) replays in the replay
// tool as its screenshot shows it.
// The last page fetches 900 addresses more through the worker: the log lists each response the
// browser reported once, and the archive holds each exchange once. A page the worker made
// itself, or changed, is the worker's, with the server's answer to the worker's fetch in a
// record of its own.
TEST_F(YakalayiciTarayiciTest, AServiceWorkerOfTheProfileIsLetRunAndWhatItMadeIsMarked) {
  ayar.tarayici.profil = _gecici->yol() / "isci_profili";
  const std::vector<std::string> yollar = {"/sw/kayit", "/sw/sayfa1", "/sw/gorunen", "/sw/sayfa_cok"};
  fs::path oynatilacak;
  for (std::size_t i = 0; i < yollar.size(); ++i) {
    SCOPED_TRACE(yollar[i]);
    const std::size_t gunluk_basi = std::stoul(indir(adres("/gunluk_boyu")));
    const auto t0 = std::chrono::steady_clock::now();
    YakalamaSonucu r = yakala(adres(yollar[i]), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                              nullptr, ayar);
    const double gecen =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The load ended on quiet, not on the upper limit, and well within what this test saw.
    EXPECT_EQ(r.meta["yukleme_bitisi"], "sessiz");
    EXPECT_LE(r.meta["yukleme_s"].get<double>(), gecen);
    EXPECT_EQ(r.meta["baslik"], "hazir");
    // What the server sent in this capture, by method and address.
    std::map<std::string, std::vector<Deger>> sunucu;
    for (const auto& g : json::oku(indir(adres("/gunluk?" + std::to_string(gunluk_basi)))))
      sunucu[g["yontem"].get<std::string>() + " " + adres(g["yol"].get<std::string>())].push_back(g);

    Deger ag = json_dosyasi(r.klasor / "ag.json");
    Deger w = warcio(r.klasor / "sayfa.warc.gz");
    // url -> the "kaynak" of each of its responses in the log, and of each record in the archive.
    const auto kaynaklar = [&](const std::string& url) {
      std::multiset<std::string> a, k;
      for (const auto& y : ag["yanitlar"])
        if (y["url"] == url) a.insert(y["kaynak"].is_null() ? "ag" : y["kaynak"].get<std::string>());
      for (const auto& x : w)
        if (x["type"] == "response" && x["uri"] == url) {
          const std::string u = _alan(x, "warc", "WARC-Response-Source");
          k.insert(u.empty() ? "ag" : u);
        }
      return std::make_pair(a, k);
    };
    // The worker's own answer: the worker's, in both; it never reached the server.
    EXPECT_EQ(kaynaklar(adres("/sw/yapilan")),
              std::make_pair(std::multiset<std::string>{"service_worker"},
                             std::multiset<std::string>{"service-worker"}));
    EXPECT_EQ(sunucu.count("GET " + adres("/sw/yapilan")), 0u);
    // The worker's fetch, on every page: the browser reports the page's copy and the worker's
    // own fetch, each once (a worker that already runs is attached anew below the page as a
    // later page commits, while its own session goes on).
    EXPECT_EQ(kaynaklar(adres("/sw/gercek")).first,
              (std::multiset<std::string>{"ag", "service_worker"}));
    // Whatever reached the server is marked as the server's in the log, whoever asked for it.
    for (const auto& y : ag["yanitlar"]) {
      if (y["url"] != adres("/sw/gercek") && y["url"] != adres(yollar[i])) continue;
      EXPECT_EQ(y["kaynak"].is_null(), y["ip"].is_string() && !y["ip"].get<std::string>().empty())
          << cekirdek::json::yaz(y, cekirdek::json::Duzen::KANONIK);
    }
    // The records of an address, response and metadata ones, each with its request record.
    const auto kayitlari = [&](const std::string& uri) {
      std::vector<std::pair<Deger, Deger>> r;
      for (std::size_t n = 0; n + 1 < w.size(); ++n)
        if ((w[n]["type"] == "response" || w[n]["type"] == "metadata") && w[n]["uri"] == uri) {
          EXPECT_EQ(w[n + 1]["type"], "request") << uri;
          r.emplace_back(w[n], w[n + 1]);
        }
      return r;
    };
    // A record of the server's answer as its own log has it: the request's headers, the status
    // and, in a response record, the body.
    const auto sunucunun = [&](const Deger& x, const Deger& istek, const std::string& uri) {
      auto g = sunucu.find("GET " + uri);
      ASSERT_NE(g, sunucu.end()) << uri;
      ASSERT_EQ(g->second.size(), 1u) << uri;
      const Deger& kayit = g->second[0];
      EXPECT_EQ(_alan(x, "warc", "WARC-Header-Source"), "raw-http1") << uri;
      EXPECT_EQ(_alan(x, "warc", "WARC-IP-Address"), "127.0.0.1") << uri;
      std::multiset<std::pair<std::string, std::string>> gonderilen, alinan;
      for (const auto& h : istek["http"]) gonderilen.emplace(h[0], h[1]);
      for (const auto& h : kayit["istek"]) alinan.emplace(h[0], h[1]);
      EXPECT_EQ(gonderilen, alinan) << uri;
      if (x["type"] != "response") return;
      EXPECT_EQ(x["status"], "HTTP/1.1 " + std::to_string(kayit["durum"].get<int>()) + " OK") << uri;
      EXPECT_EQ(_sha256(cekirdek::base64::coz(x["govde"].get<std::string>())), kayit["govde"]) << uri;
      EXPECT_EQ(_alan(x, "warc", "WARC-Truncated"), "") << uri;
    };
    // Made by the worker: no server, no address, no Host header made up.
    {
      const auto k = kayitlari(adres("/sw/yapilan"));
      ASSERT_EQ(k.size(), 1u);
      EXPECT_EQ(_alan(k[0].first, "warc", "WARC-Response-Source"), "service-worker");
      EXPECT_EQ(cekirdek::base64::coz(k[0].first["govde"].get<std::string>()), "iscinin yaptigi");
      EXPECT_EQ(_alan(k[0].first, "warc", "WARC-IP-Address"), "");
      EXPECT_EQ(_alan(k[0].second, "http", "Host"), "");
    }
    // What the worker passed on: one exchange, the server's request, head, address and body,
    // where the worker's fetch and the page's copy are the same bytes; where the worker's
    // session keeps no copy of a body it passed on unread (it does not always, for what a page
    // is drawn with), two: the page's copy the worker's, with the bytes the page got, and the
    // server's answer in a record of its own. The page itself is always one exchange.
    std::vector<std::string> gecirilen = {adres("/sw/gercek")};
    if (i > 0) gecirilen.push_back(adres(yollar[i]));
    if (yollar[i] == "/sw/gorunen")
      for (const char* yol : {"/sw/stil.css", "/sw/resim.png"}) gecirilen.push_back(adres(yol));
    for (const auto& uri : gecirilen) {
      SCOPED_TRACE(uri);
      const auto k = kayitlari(uri);
      ASSERT_FALSE(k.empty());
      if (k.size() == 1 || uri == adres(yollar[i])) {
        ASSERT_EQ(k.size(), 1u);
        EXPECT_EQ(k[0].first["type"], "response");
        EXPECT_EQ(_alan(k[0].first, "warc", "WARC-Response-Source"), "service-worker-network");
        sunucunun(k[0].first, k[0].second, uri);
        continue;
      }
      ASSERT_EQ(k.size(), 2u);
      std::map<std::string, std::pair<Deger, Deger>> ikisi;
      for (const auto& x : k) {
        const std::string u = _alan(x.first, "warc", "WARC-Response-Source");
        ikisi[u.empty() ? "ag" : u] = x;
      }
      ASSERT_TRUE(ikisi.count("service-worker") && ikisi.count("ag"));
      const Deger& kopya = ikisi["service-worker"].first;
      EXPECT_EQ(_alan(kopya, "warc", "WARC-IP-Address"), "");
      if (kopya["type"] == "response") {
        EXPECT_EQ(_sha256(cekirdek::base64::coz(kopya["govde"].get<std::string>())),
                  sunucu["GET " + uri].at(0)["govde"]);
      }
      sunucunun(ikisi["ag"].first, ikisi["ag"].second, uri);
    }
    // The page itself, at the first capture: the network's.
    if (i == 0) {
      const auto k = kayitlari(adres(yollar[i]));
      ASSERT_EQ(k.size(), 1u);
      EXPECT_EQ(_alan(k[0].first, "warc", "WARC-Response-Source"), "");
      sunucunun(k[0].first, k[0].second, adres(yollar[i]));
    }
    // The server that answered the page.
    EXPECT_EQ(r.meta["sunucu"]["ip"], "127.0.0.1");
    EXPECT_EQ(r.meta["sunucu"]["port"], _port);
    if (i == 0) {
      // The worker's script, as the server sent it.
      Deger k = _yanit_kaydi(w, adres("/sw/isci.js"));
      ASSERT_FALSE(k.is_null());
      EXPECT_EQ(_alan(k, "warc", "WARC-Response-Source"), "");
      EXPECT_EQ(cekirdek::base64::coz(k["govde"].get<std::string>()), indir(adres("/sw/isci.js")));
      EXPECT_EQ(kaynaklar(adres("/sw/isci.js")).first, std::multiset<std::string>{"ag"});
    } else {
      // The page itself came through the worker, which passed the server's answer on: one
      // exchange, whose server the network log names as the capture record does.
      EXPECT_EQ(ag["ana_belge"]["kaynak"], "service_worker_ag");
      EXPECT_EQ(ag["ana_belge"]["ip"], "127.0.0.1");
      EXPECT_EQ(ag["ana_belge"]["port"], _port);
    }
    if (yollar[i] == "/sw/gorunen") oynatilacak = r.klasor;
    if (yollar[i] == "/sw/sayfa_cok") {
      // Every one of the 900 addresses the page fetched through the worker: the page's copy
      // and the worker's fetch once each in the log, one exchange in the archive.
      std::map<std::string, std::pair<int, int>> sayilar;  // url -> (log entries, records)
      for (const auto& y : ag["yanitlar"]) ++sayilar[y["url"].get<std::string>()].first;
      for (const auto& x : w)
        if (x["type"] == "response") ++sayilar[x["uri"].get<std::string>()].second;
      for (int n = 0; n < 900; ++n) {
        const std::string url = adres("/sw/parca?" + std::to_string(n));
        EXPECT_EQ(sayilar[url], std::make_pair(2, 1)) << url;
      }
      EXPECT_EQ(ag["yanit_sayisi"], ag["yanitlar"].size());
    }
    manifest_tutar(r);
  }

  // A page the network-first worker made itself as the server was slow, and one it changed:
  // each is the worker's (no server, no address), the worker's fetch is the server's own
  // exchange in a record of its own, with the body the server sent where the browser finished
  // it (the fetch the worker gave up on, and never read, it does not), and the capture record
  // names no server for the page.
  for (const std::string yol : {"/sw/yavas", "/sw/degis"}) {
    SCOPED_TRACE(yol);
    const std::size_t gunluk_basi = std::stoul(indir(adres("/gunluk_boyu")));
    YakalamaSonucu r = yakala(adres(yol), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                              nullptr, ayar);
    std::vector<Deger> sunucu;
    for (const auto& g : json::oku(indir(adres("/gunluk?" + std::to_string(gunluk_basi)))))
      if (g["yol"] == yol) sunucu.push_back(g);
    ASSERT_EQ(sunucu.size(), 1u);
    const std::string gosterilen = yol == "/sw/yavas"
                                       ? "<title>cevrimdisi</title>OFFLINE PAGE MADE BY THE WORKER"
                                       : "<title>degis</title>REWRITTEN PAGE the worker changes";
    Deger w = warcio(r.klasor / "sayfa.warc.gz");
    std::map<std::string, Deger> kayitlar;  // by WARC-Response-Source ("ag": none)
    for (const auto& x : w)
      if ((x["type"] == "response" || x["type"] == "metadata") && x["uri"] == adres(yol)) {
        const std::string u = _alan(x, "warc", "WARC-Response-Source");
        EXPECT_TRUE(kayitlar.emplace(u.empty() ? "ag" : u, x).second) << u;
      }
    ASSERT_EQ(kayitlar.size(), 2u);
    ASSERT_TRUE(kayitlar.count("service-worker") && kayitlar.count("ag"));
    const Deger& iscinin = kayitlar["service-worker"];
    EXPECT_EQ(iscinin["type"], "response");
    EXPECT_EQ(cekirdek::base64::coz(iscinin["govde"].get<std::string>()), gosterilen);
    EXPECT_EQ(_alan(iscinin, "warc", "WARC-IP-Address"), "");
    const Deger& sunucunun = kayitlar["ag"];
    EXPECT_EQ(_alan(sunucunun, "warc", "WARC-IP-Address"), "127.0.0.1");
    EXPECT_EQ(_alan(sunucunun, "warc", "WARC-Header-Source"), "raw-http1");
    if (sunucunun["type"] == "response") {
      EXPECT_EQ(_sha256(cekirdek::base64::coz(sunucunun["govde"].get<std::string>())),
                sunucu[0]["govde"]);
      EXPECT_EQ(_alan(sunucunun, "warc", "WARC-Truncated"), "");
    } else {
      EXPECT_EQ(yol, "/sw/yavas");
      EXPECT_NE(_alan(sunucunun, "warc", "WARC-Truncated"), "");
    }
    for (const char* ad : {"ip", "port", "tls"}) EXPECT_TRUE(r.meta["sunucu"][ad].is_null()) << ad;
    Deger ag = json_dosyasi(r.klasor / "ag.json");
    EXPECT_EQ(ag["ana_belge"]["kaynak"], "service_worker");
    manifest_tutar(r);
  }

  // A page the worker passed on, replayed from its archive alone, shows what its screenshot
  // shows, pixel for pixel.
  ASSERT_FALSE(oynatilacak.empty());
  tarayici::TarayiciAyari t = ayar.tarayici;
  t.profil = _gecici->yol() / "isci_oynatma_profili";
  _oynatilan_ekran_gibi(_gecici->yol(), oynatilacak, adres("/sw/gorunen"),
                        "s.document.images.length === 1 && s.document.images[0].complete &&"
                        " s.document.images[0].naturalWidth === 24 &&"
                        " s.getComputedStyle(s.document.body).backgroundColor ==="
                        " 'rgb(244, 239, 226)'",
                        t, _gecici->yol() / "isci_oynatilan.png");
}

// The same site over HTTPS (a certificate of its own for 127.0.0.1, which the test's browser
// is told to trust by its key): the page the worker passed on is one exchange with the worker's
// fetch, and the capture record, the network log's main document and the report's model carry
// both halves' server facts, the address the fetch reached and the TLS details of the page.
TEST_F(YakalayiciTarayiciTest, AnHttpsPageAWorkerPassedOnCarriesItsTlsDetails) {
  const Sertifika tls = _sertifika(_gecici->yol(), "127.0.0.1");
  ASSERT_FALSE(tls.parmak_izi.empty());
  const fs::path &anahtar = tls.anahtar, &sertifika = tls.sertifika;
  const std::string& parmak_izi = tls.parmak_izi;
  const int port = test::bos_port();
  is_nesnesi::IsNesnesi sunucu;
  sunucu.baslat({test::PYTHON3, (_kok->yol() / "sunucu.py").string(), std::to_string(port),
                 (test::kaynak_kok() / "tests" / "yardim").string(), sertifika.string(),
                 anahtar.string()});
  const std::string kok = "https://127.0.0.1:" + std::to_string(port);
  bool cevap = false;
  for (int i = 0; i < 100 && !cevap; ++i) {
    cevap = test::calistir({test::PYTHON3, "-c",
                            "import ssl,urllib.request,sys; urllib.request.urlopen(sys.argv[1], "
                            "context=ssl._create_unverified_context()).read()",
                            kok + "/ping"})
                .cikis_kodu == 0;
    if (!cevap) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(cevap) << "the HTTPS server did not answer";
  ayar.tarayici.profil = _gecici->yol() / "https_profili";
  ayar.tarayici.ek_argumanlar.push_back("--ignore-certificate-errors-spki-list=" + parmak_izi);
  yakala(kok + "/sw/kayit", vaka(), {}, {}, 45.0, true, true, std::nullopt, nullptr, ayar);
  YakalamaSonucu r =
      yakala(kok + "/sw/sayfa1", vaka(), {}, {}, 45.0, true, true, std::nullopt, nullptr, ayar);
  EXPECT_EQ(r.meta["baslik"], "hazir");
  const Deger& s = r.meta["sunucu"];
  EXPECT_EQ(s["ip"], "127.0.0.1");
  EXPECT_EQ(s["port"], port);
  EXPECT_EQ(s["durum"], 200);
  ASSERT_TRUE(s["tls"].is_object()) << cekirdek::json::yaz(s, cekirdek::json::Duzen::KANONIK);
  EXPECT_EQ(s["tls"]["protokol"], "TLS 1.3");
  EXPECT_EQ(s["tls"]["konu"], "127.0.0.1");
  Deger ag = json_dosyasi(r.klasor / "ag.json");
  EXPECT_EQ(ag["ana_belge"]["kaynak"], "service_worker_ag");
  EXPECT_EQ(ag["ana_belge"]["ip"], "127.0.0.1");
  EXPECT_EQ(ag["ana_belge"]["tls"], s["tls"]);
  Deger w = warcio(r.klasor / "sayfa.warc.gz");
  Deger k = _yanit_kaydi(w, kok + "/sw/sayfa1");
  ASSERT_FALSE(k.is_null());
  EXPECT_EQ(_alan(k, "warc", "WARC-Response-Source"), "service-worker-network");
  EXPECT_EQ(_alan(k, "warc", "WARC-IP-Address"), "127.0.0.1");
  // The report's model, built from the record, has the certificate and calls nothing
  // unencrypted.
  const cekirdek::rapor::RaporModeli m = cekirdek::rapor::olustur(
      r.meta, cekirdek::manifest::oku(test::dosya_oku(r.klasor / "manifest.json")), r.manifest_ozeti);
  ASSERT_TRUE(m.sertifika.has_value());
  EXPECT_EQ(m.sertifika->protokol, "TLS 1.3");
  EXPECT_FALSE(m.sifresiz);

  // A page the worker answers from its navigation preload over HTTPS: the server's answer,
  // with the TLS details in the capture record, the network log's main document and the
  // report's model.
  std::optional<YakalamaSonucu> on;
  on_yukleme_dogrula(kok, on);
  ASSERT_TRUE(on.has_value());
  // The last page is the one the worker changed: no server answered it.
  EXPECT_TRUE(on->meta["sunucu"]["tls"].is_null());
  YakalamaSonucu gecen =
      yakala(kok + "/np/sayfa", vaka(), {}, {}, 45.0, true, true, std::nullopt, nullptr, ayar);
  ASSERT_TRUE(gecen.meta["sunucu"]["tls"].is_object())
      << cekirdek::json::yaz(gecen.meta["sunucu"], cekirdek::json::Duzen::KANONIK);
  EXPECT_EQ(gecen.meta["sunucu"]["tls"]["protokol"], "TLS 1.3");
  EXPECT_EQ(gecen.meta["sunucu"]["ip"], "127.0.0.1");
  EXPECT_EQ(json_dosyasi(gecen.klasor / "ag.json")["ana_belge"]["tls"], gecen.meta["sunucu"]["tls"]);
  const cekirdek::rapor::RaporModeli on_model = cekirdek::rapor::olustur(
      gecen.meta, cekirdek::manifest::oku(test::dosya_oku(gecen.klasor / "manifest.json")),
      gecen.manifest_ozeti);
  ASSERT_TRUE(on_model.sertifika.has_value());
  EXPECT_EQ(on_model.sertifika->protokol, "TLS 1.3");
  EXPECT_FALSE(on_model.sifresiz);
}

// A site on the browser's built-in HSTS list (every name under .dev is) asked for at its
// http:// address: the browser upgrades the request itself, a "307 Internal Redirect", and
// only the https:// request goes out. The archive holds no record of the http:// address (no
// request the server never got, no redirect a server never sent), every request record is one
// the HTTPS server logged, the network log lists the upgrade as the browser's own, and a plain
// HTTP server the name also leads to never hears of it.
TEST_F(YakalayiciTarayiciTest, TheBrowsersHstsUpgradeIsNoServerExchange) {
  const std::string ad = "tessavane-deneme.dev";
  const Sertifika tls = _sertifika(_gecici->yol(), ad);
  ASSERT_FALSE(tls.parmak_izi.empty());
  const fs::path &anahtar = tls.anahtar, &sertifika = tls.sertifika;
  const std::string& parmak_izi = tls.parmak_izi;
  const int port = test::bos_port();
  is_nesnesi::IsNesnesi sunucu;
  sunucu.baslat({test::PYTHON3, (_kok->yol() / "sunucu.py").string(), std::to_string(port),
                 (test::kaynak_kok() / "tests" / "yardim").string(), sertifika.string(),
                 anahtar.string()});
  const std::string guvenli = "https://127.0.0.1:" + std::to_string(port);
  bool cevap = false;
  for (int i = 0; i < 100 && !cevap; ++i) {
    cevap = test::calistir({test::PYTHON3, "-c",
                            "import ssl,urllib.request,sys; urllib.request.urlopen(sys.argv[1], "
                            "context=ssl._create_unverified_context()).read()",
                            guvenli + "/ping"})
                .cikis_kodu == 0;
    if (!cevap) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(cevap) << "the HTTPS server did not answer";
  ayar.tarayici.ek_argumanlar = {
      "--ignore-certificate-errors-spki-list=" + parmak_izi,
      "--host-resolver-rules=MAP " + ad + ":443 127.0.0.1:" + std::to_string(port) + ", MAP " +
          ad + ":80 127.0.0.1:" + std::to_string(_port)};
  const std::size_t duz_basi = std::stoul(indir(adres("/gunluk_boyu")));
  const std::size_t guvenli_basi = std::stoul(getir(guvenli + "/gunluk_boyu"));
  YakalamaSonucu r = yakala("http://" + ad + "/duz", vaka(), {}, {}, 45.0, true, true,
                            std::nullopt, nullptr, ayar);
  EXPECT_EQ(r.meta["adres_son"], "https://" + ad + "/duz");
  // The plain server heard nothing of the capture; the HTTPS server got the page.
  EXPECT_EQ(json::oku(indir(adres("/gunluk?" + std::to_string(duz_basi)))).size(), 0u);
  std::multiset<std::string> alinan;
  for (const auto& g : json::oku(getir(guvenli + "/gunluk?" + std::to_string(guvenli_basi))))
    alinan.insert(g["yontem"].get<std::string>() + " https://" + ad + g["yol"].get<std::string>());
  EXPECT_TRUE(alinan.count("GET https://" + ad + "/duz"));
  Deger w = warcio(r.klasor / "sayfa.warc.gz");
  std::size_t istekler = 0;
  for (const auto& k : w) {
    if (!k["uri"].is_string()) continue;
    const std::string uri = k["uri"].get<std::string>();
    EXPECT_NE(uri.rfind("http://", 0), 0u) << k["type"] << " " << uri;
    if (k["type"] != "request") continue;
    ++istekler;
    EXPECT_TRUE(alinan.count("GET " + uri)) << uri;
  }
  EXPECT_GE(istekler, 1u);
  Deger k = _yanit_kaydi(w, "https://" + ad + "/duz");
  ASSERT_FALSE(k.is_null());
  EXPECT_EQ(_alan(k, "warc", "WARC-IP-Address"), "127.0.0.1");
  EXPECT_EQ(k["status"], "HTTP/1.1 200 OK");
  // The network log: the upgrade, the browser's own; the page, the server's.
  Deger ag = json_dosyasi(r.klasor / "ag.json");
  std::size_t yukseltme = 0;
  for (const auto& y : ag["yanitlar"]) {
    if (y["url"] != "http://" + ad + "/duz") continue;
    ++yukseltme;
    EXPECT_EQ(y["durum"], 307);
    EXPECT_EQ(y["kaynak"], "tarayici");
  }
  EXPECT_EQ(yukseltme, 1u);
  EXPECT_EQ(ag["ana_belge"]["url"], "https://" + ad + "/duz");
  EXPECT_TRUE(ag["ana_belge"]["kaynak"].is_null());
  EXPECT_EQ(r.meta["sunucu"]["ip"], "127.0.0.1");
  manifest_tutar(r);
}

// A page a service worker answers from its navigation preload is the server's answer, and the
// browser's check of the worker's script that the server answered 304 is no 200 (see
// on_yukleme_dogrula).
TEST_F(YakalayiciTarayiciTest, ANavigationPreloadIsTheServersAnswerAndAScriptCheckIsNoFreshBody) {
  std::optional<YakalamaSonucu> son;
  on_yukleme_dogrula("http://127.0.0.1:" + std::to_string(_port), son);
}

// The value a script expression gives in the page (returned whole); a thrown error as null.
Deger _sayfada(cdp::Sayfa& sayfa, const std::string& ifade) {
  Deger p = Deger::object();
  p["expression"] = ifade;
  p["returnByValue"] = true;
  Deger r = sayfa.komut("Runtime.evaluate", p, 30);
  if (r.contains("exceptionDetails") || !r.contains("result")) return Deger();
  return r["result"].value("value", Deger());
}

// Asks the expression `ifade` (which gives a text saying what it still waits for, or "hazir"
// and what it measured) again and again until it says "hazir", for at most `sure` seconds.
// Gives its last answer.
std::string _hazir_bekle(cdp::Sayfa& sayfa, const std::string& ifade, double sure) {
  const auto son = std::chrono::steady_clock::now() + std::chrono::duration<double>(sure);
  std::string cevap;
  for (;;) {
    Deger d = _sayfada(sayfa, ifade);
    cevap = d.is_string() ? d.get<std::string>() : "no answer";
    if (cevap.starts_with("hazir") || std::chrono::steady_clock::now() > son) return cevap;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// Starts the replay tool's server (OYNATICI, its script written into `klasor`) in the job `is`
// on a free port of 127.0.0.1, serving the tool from `paket` and the archive `arsiv`, to replay
// `adres` in a view of `en` by `boy` CSS px; waits until it answers, at most 30 s. Gives its
// root address.
std::string _oynatici_baslat(is_nesnesi::IsNesnesi& is, const fs::path& klasor,
                             const fs::path& paket, const fs::path& arsiv,
                             const std::string& adres, int en, int boy) {
  const int port = test::bos_port();
  const fs::path betik = klasor / ("oynatici-" + std::to_string(port) + ".py");
  test::dosya_yaz(betik, OYNATICI);
  const std::string kok = "http://127.0.0.1:" + std::to_string(port);
  is.baslat({test::PYTHON3, betik.string(), std::to_string(port), paket.string(), arsiv.string(),
             adres, std::to_string(en), std::to_string(boy),
             (test::kaynak_kok() / "tests" / "yardim").string()});
  bool cevap = false;
  for (int i = 0; i < 300 && !cevap; ++i) {
    auto c = test::calistir({test::PYTHON3, "-c",
                             "import urllib.request,sys; urllib.request.urlopen(sys.argv[1]).read()",
                             kok + "/"});
    cevap = c.cikis_kodu == 0;
    if (!cevap) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(cevap) << "the replay tool's server did not answer";
  return kok;
}

std::string _yuzde_kodla(const std::string& s) {
  std::string r;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      r += static_cast<char>(c);
    } else {
      static const char* H = "0123456789ABCDEF";
      r += '%';
      r += H[c >> 4];
      r += H[c & 15];
    }
  }
  return r;
}

// The replay of `adres` from the archive `arsiv` in the replay tool, in a browser of the
// program's own kind with the profile `profil`: the replayed page alone, in a frame of `en` by
// `boy` CSS px, waited for until the expression `hazir` is true (`s` names the replayed page's
// window there), then pictured into `resim` unless that is empty. Gives "" or what went wrong,
// with the start of the text the replayed page shows.
std::string _oynatilan_resim(const fs::path& gecici, const fs::path& arsiv,
                             const std::string& adres, int en, int boy, const std::string& hazir,
                             const tarayici::TarayiciAyari& profil, const fs::path& resim) {
  const fs::path paket = test::derleme_kok() / "npm" / "node_modules" / "replaywebpage";
  if (!fs::exists(paket / "ui.js") || !fs::exists(paket / "sw.js"))
    return "the replay tool replaywebpage is missing from build/npm: run scripts/kur";
  is_nesnesi::IsNesnesi oynatici;
  const std::string kok = _oynatici_baslat(oynatici, gecici, paket, arsiv, adres, en, boy);
  tarayici::Tarayici tar(true, profil);
  tar.gir();
  cdp::Sayfa sayfa(tar.baglanti(), tar.ilk_sayfa());
  sayfa.gir();
  sayfa.komut("Emulation.setScrollbarsHidden", Deger{{"hidden", true}});
  auto git = [&](const std::string& url) {
    Deger p = Deger::object();
    p["url"] = url;
    return sayfa.komut("Page.navigate", p, 30).value("errorText", "");
  };
  if (git(kok + "/hazirla") != "") return "replay tool page not opened";
  if (_hazir_bekle(sayfa, "document.title === 'etkin' ? 'hazir' : document.title", 60) != "hazir")
    return "the replay tool's service worker did not start";
  if (git(kok + "/") != "") return "replay page not opened";
  const std::string son_parca = "mp_/" + adres;
  std::string oynat;
  std::function<void(const Deger&)> ara = [&](const Deger& agac) {
    const std::string url = agac["frame"].value("url", "");
    if (oynat.empty() && url.ends_with(son_parca)) oynat = url;
    for (const auto& c : agac.value("childFrames", Deger::array())) ara(c);
  };
  for (const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(60);;) {
    oynat.clear();
    ara(sayfa.komut("Page.getFrameTree")["frameTree"]);
    if (!oynat.empty() || std::chrono::steady_clock::now() > son) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (oynat.empty()) return "the replay shows no frame of the address";
  if (git(kok + "/tam?u=" + _yuzde_kodla(oynat)) != "") return "replayed frame not opened";
  const std::string cevap = _hazir_bekle(
      sayfa,
      "(() => { const s = frames[0]; if (!s) return 'no frame';"
      " if (s.document.readyState !== 'complete') return 'loading';"
      " return (" + hazir + ") ? 'hazir' : 'shows ' + JSON.stringify(s.document.title) + ' ' +"
      " JSON.stringify(s.document.body ? s.document.body.innerText.slice(0, 200) : ''); })()",
      60);
  if (cevap != "hazir") return "the replayed page never got ready: " + cevap;
  if (resim.empty()) return "";
  Deger p = Deger::object();
  p["format"] = "png";
  p["captureBeyondViewport"] = true;
  p["clip"] = Deger{{"x", 0}, {"y", 0}, {"width", en}, {"height", boy}, {"scale", 1}};
  Deger r = sayfa.komut("Page.captureScreenshot", p, 60);
  test::dosya_yaz(resim, cekirdek::base64::coz(r["data"].get<std::string>()));
  sayfa.cik();
  tar.cik();
  return "";
}

// How many pixels of `a` and `b`, of one size, differ.
std::int64_t _farkli_piksel(const Resim& a, const Resim& b) {
  std::int64_t fark = 0;
  for (int y = 0; y < a.boy; ++y)
    for (int x = 0; x < a.en; ++x)
      if (a.piksel(x, y) != b.piksel(x, y)) ++fark;
  return fark;
}

// The capture folder `klasor`, its archive replayed in the replay tool at `adres` (ready once
// `hazir` holds, as for `_oynatilan_resim`), shows what its screenshot shows, pixel for pixel;
// the replay's browser keeps its profile in `profil` and its picture in `resim`.
// KESTROVA_OYNATMA_FARKI names a folder that receives both pictures, for a look at a difference.
void _oynatilan_ekran_gibi(const fs::path& gecici, const fs::path& klasor, const std::string& adres,
                           const std::string& hazir, const tarayici::TarayiciAyari& profil,
                           const fs::path& resim) {
  const Resim ekran = resim_oku(klasor / "ekran.png");
  ASSERT_GT(ekran.en, 0);
  ASSERT_EQ(_oynatilan_resim(gecici, klasor / "sayfa.warc.gz", adres, ekran.en, ekran.boy, hazir,
                             profil, resim),
            "");
  const Resim o = resim_oku(resim);
  ASSERT_EQ(std::make_pair(o.en, o.boy), std::make_pair(ekran.en, ekran.boy));
  EXPECT_EQ(_farkli_piksel(o, ekran), 0);
  if (const char* k = std::getenv("KESTROVA_OYNATMA_FARKI")) {
    const std::string ad = resim.stem().string();
    fs::copy_file(klasor / "ekran.png", fs::path(k) / (ad + "_ekran.png"),
                  fs::copy_options::overwrite_existing);
    fs::copy_file(resim, fs::path(k) / (ad + ".png"), fs::copy_options::overwrite_existing);
  }
}

// A capture replayed in the standard replay tool (ReplayWeb.page, its service worker reading
// the archive on 127.0.0.1) shows, pixel for pixel, what the capture's screenshot holds: the
// page came through two redirects, with its style sheet, web font, images, picture in the
// style sheet, script and a frame of another site, its bodies gzip-, deflate- and
// brotli-encoded. The replayed page is pictured alone, in a frame of the screenshot's size
// and by the same full-page screenshot, in a browser of the program's own kind.
TEST_F(YakalayiciTarayiciTest, TheArchiveReplaysInTheReplayToolAsTheScreenshotShowsIt) {
  const fs::path paket = test::derleme_kok() / "npm" / "node_modules" / "replaywebpage";
  ASSERT_TRUE(fs::exists(paket / "ui.js") && fs::exists(paket / "sw.js"))
      << "the replay tool replaywebpage is missing from build/npm: run scripts/kur";
  ASSERT_TRUE(fs::exists("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf"))
      << "the web font's file (Debian package fonts-dejavu-core) is missing: run scripts/kur";
  const auto bas = std::chrono::steady_clock::now();
  YakalamaSonucu r = yakala(adres("/oynat_a"), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  ASSERT_EQ(r.meta["adres_son"], adres("/oynat"));
  ASSERT_EQ(r.meta["goruntu"]["yontem"], "tam");
  ASSERT_EQ(r.meta["goruntu"]["adet"], 1);
  const Resim ekran = resim_oku(r.klasor / "ekran.png");
  ASSERT_GT(ekran.en, 0);
  ASSERT_GT(ekran.boy, 1000);  // taller than the window: the whole page, not one screen

  // What the archive holds of the encoded bodies: the decoded bytes under the server's
  // encoding kept aside.
  const std::string dis = "http://localhost:" + std::to_string(_port);
  Deger w = warcio(r.klasor / "sayfa.warc.gz");
  for (const auto& [url, kodlama] :
       std::vector<std::pair<std::string, std::string>>{{adres("/oynat"), "gzip"},
                                                        {adres("/oynat.css"), "br"},
                                                        {dis + "/oynat_ic", "deflate"},
                                                        {adres("/yazi.ttf"), "gzip"},
                                                        {dis + "/yazi.ttf", "gzip"}}) {
    Deger k = _yanit_kaydi(w, url);
    ASSERT_FALSE(k.is_null()) << url;
    EXPECT_EQ(_alan(k, "http", "X-Archive-Orig-Content-Encoding"), kodlama) << url;
    EXPECT_EQ(_alan(k, "http", "Content-Encoding"), "") << url;
  }
  for (const char* yol : {"/oynat_a", "/oynat_b"})
    EXPECT_FALSE(_yanit_kaydi(w, adres(yol)).is_null()) << yol;
  // The replay asks the page's server for nothing: all it shows comes from the archive.
  const std::string istenen = indir(adres("/oynatilan_sayac"));

  // The replay tool's server.
  is_nesnesi::IsNesnesi sunucu;
  const std::string kok = _oynatici_baslat(sunucu, _gecici->yol(), paket, r.klasor / "sayfa.warc.gz",
                                           adres("/oynat_a"), static_cast<int>(ekran.en),
                                           static_cast<int>(ekran.boy));

  tarayici::TarayiciAyari t = ayar.tarayici;
  t.profil = _gecici->yol() / "oynatma_profili";
  tarayici::Tarayici tar(true, t);
  tar.gir();
  cdp::Sayfa sayfa(tar.baglanti(), tar.ilk_sayfa());
  sayfa.gir();
  // Laid out as the capture lays out its page.
  sayfa.komut("Emulation.setScrollbarsHidden", Deger{{"hidden", true}});
  // Opens `url` in the tab: the browser's error text, empty when it opened.
  auto git = [&](const std::string& url) {
    Deger p = Deger::object();
    p["url"] = url;
    return sayfa.komut("Page.navigate", p, 30).value("errorText", "");
  };

  // The tool registers its service worker, loads the archive and replays the address asked
  // for, which ends on the page after the two redirects: the replay address of its frame.
  // The tool takes its service worker for ready as soon as it is registered, and gives up
  // its view after two quick reloads when the worker is not active by then (on a busy
  // machine it is not): the worker is registered and active before the tool starts.
  ASSERT_EQ(git(kok + "/hazirla"), "");
  std::string etkin = _hazir_bekle(
      sayfa, "document.title === 'etkin' ? 'hazir' : document.title", 60);
  ASSERT_EQ(etkin, "hazir");
  ASSERT_EQ(git(kok + "/"), "");
  const std::string son_parca = "mp_/" + adres("/oynat");
  // The frames lie in the tool's shadow trees, where no script of the page finds them: the
  // browser's frame tree names them.
  std::string oynat;
  std::function<void(const Deger&)> ara = [&](const Deger& agac) {
    const std::string url = agac["frame"].value("url", "");
    if (oynat.empty() && url.find("mp_/http") != std::string::npos) oynat = url;
    for (const auto& c : agac.value("childFrames", Deger::array())) ara(c);
  };
  for (const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(60);;) {
    oynat.clear();
    ara(sayfa.komut("Page.getFrameTree")["frameTree"]);
    if (oynat.ends_with(son_parca) || std::chrono::steady_clock::now() > son) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(oynat.ends_with(son_parca)) << oynat;
  // The same replay, from the address asked for, through the redirects again.
  oynat.replace(oynat.size() - son_parca.size(), son_parca.size(), "mp_/" + adres("/oynat_a"));

  // The replayed page alone, in a frame of the screenshot's size; shown once both of its
  // documents have loaded with their web font and every image, its script has run and the
  // style sheet's picture has come.
  ASSERT_EQ(git(kok + "/tam?u=" + _yuzde_kodla(oynat)), "");
  const std::string hazir =
      "(() => { const s = frames[0]; if (!s) return 'no frame';"
      " if (!s.location.href.endsWith('" + son_parca + "')) return 'at ' + s.location.href;"
      " const c = s.frames[0]; if (!c) return 'no inner frame';"
      " if (!c.location.href.endsWith('_/" + dis + "/oynat_ic')) return 'inner at ' + c.location.href;"
      " for (const [ad, p] of [['page', s], ['frame', c]]) { const d = p.document;"
      "  if (d.readyState !== 'complete') return ad + ' loading';"
      "  if (d.fonts.status !== 'loaded') return ad + ' fonts loading';"
      "  if (![...d.fonts].some(f => f.family.replace(/\"/g, '') === 'Yazi'"
      "      && f.status === 'loaded')) return ad + ' without its web font';"
      "  for (const i of d.images) if (!i.complete || !i.naturalWidth) return ad + ' image ' + i.src; }"
      " if (s.document.getElementById('betik').textContent !== 'betik \u00e7al\u0131\u015ft\u0131')"
      "  return 'script not run';"
      " if (!s.performance.getEntriesByType('resource').some(e => e.name.endsWith('/doku.png')"
      "     && e.responseEnd > 0)) return 'style sheet picture missing';"
      " const e = s.document.documentElement;"
      " return 'hazir ' + [s.innerWidth, s.innerHeight, e.scrollWidth, e.scrollHeight].join(' '); })()";
  std::string cevap = _hazir_bekle(sayfa, hazir, 60);
  ASSERT_TRUE(cevap.starts_with("hazir ")) << cevap;
  // The replayed page is as wide and as tall as the captured one.
  const std::string boyut = std::to_string(ekran.en) + " " + std::to_string(ekran.boy);
  EXPECT_EQ(cevap, "hazir " + boyut + " " + boyut);

  Deger p = Deger::object();
  p["format"] = "png";
  p["captureBeyondViewport"] = true;
  p["clip"] = Deger{{"x", 0}, {"y", 0}, {"width", ekran.en}, {"height", ekran.boy}, {"scale", 1}};
  Deger resim = sayfa.komut("Page.captureScreenshot", p, 60);
  const fs::path oynatilan = _gecici->yol() / "oynatilan.png";
  test::dosya_yaz(oynatilan, cekirdek::base64::coz(resim["data"].get<std::string>()));
  sayfa.cik();
  tar.cik();
  EXPECT_EQ(indir(adres("/oynatilan_sayac")), istenen);
  const Resim o = resim_oku(oynatilan);
  ASSERT_EQ(std::make_pair(o.en, o.boy), std::make_pair(ekran.en, ekran.boy));
  // Pixel for pixel; where they differ, how many and within which box.
  std::int64_t fark = 0;
  int x0 = o.en, y0 = o.boy, x1 = -1, y1 = -1;
  for (int y = 0; y < o.boy; ++y) {
    for (int x = 0; x < o.en; ++x) {
      if (o.piksel(x, y) == ekran.piksel(x, y)) continue;
      ++fark;
      x0 = std::min(x0, x);
      y0 = std::min(y0, y);
      x1 = std::max(x1, x);
      y1 = std::max(y1, y);
    }
  }
  EXPECT_EQ(fark, 0) << "pixels differ within x " << x0 << ".." << x1 << ", y " << y0 << ".."
                     << y1;
  // For a look at a difference: KESTROVA_OYNATMA_FARKI names a folder that receives both.
  if (const char* k = std::getenv("KESTROVA_OYNATMA_FARKI")) {
    fs::copy_file(r.klasor / "ekran.png", fs::path(k) / "ekran.png",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(oynatilan, fs::path(k) / "oynatilan.png", fs::copy_options::overwrite_existing);
  }
  RecordProperty("sure_s", std::to_string(
                               std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count()));
}

// A site with validators captured three times on one kept profile: each capture asks the server
// for every body whole (no request names what an earlier capture cached, the shared worker's
// fetch, which goes out before the worker can be readied, among them), so no record says 200
// where the server answered 304 and none holds a body this capture's server did not send. The
// later captures note that the profile held data of the site (the page's local storage).
// Every response record agrees with the server's own log of this capture in its status and
// body, its head is the raw one, and it names the server; the moved picture (a 301 the browser
// keeps) is asked for again. On the same page: a body sent gzip-coded that is empty once decoded
// is whole; the redirect of a HEAD request has no body to miss; an event stream still open at
// the end holds what it sent, cut for time; the WebSocket's handshake and messages and the
// stream's messages are in the network log.
TEST_F(YakalayiciTarayiciTest, ASecondCaptureOnAKeptProfileArchivesWhatTheServerSent) {
  ayar.tarayici.profil = _gecici->yol() / "dogrulayici_profili";
  for (int tur = 0; tur < 3; ++tur) {
    SCOPED_TRACE(tur);
    const std::size_t gunluk_basi = std::stoul(indir(adres("/gunluk_boyu")));
    YakalamaSonucu r = yakala(adres("/dg"), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                              nullptr, ayar);
    // The server's log of this capture, by method and address.
    std::map<std::string, std::deque<Deger>> sunucu;
    for (const auto& g : json::oku(indir(adres("/gunluk?" + std::to_string(gunluk_basi))))) {
      const std::string yol = g["yol"].get<std::string>();
      if (!yol.starts_with("/dg")) continue;
      for (const auto& b : g["istek"]) {
        std::string ad = b[0].get<std::string>();
        for (char& c : ad) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(ad != "if-none-match" && ad != "if-modified-since") << yol << " " << ad;
      }
      EXPECT_NE(g["durum"], 304) << yol;
      sunucu[g["yontem"].get<std::string>() + " " + adres(yol)].push_back(g);
    }
    EXPECT_EQ(sunucu.count("GET " + adres("/dg_eski.png")), 1u);
    EXPECT_EQ(sunucu.count("GET " + adres("/dg_ortak_veri")), 1u);
    // What the first capture left in the profile (the page's local storage), the later ones
    // say they found.
    const auto& notlar = r.meta["notlar"];
    EXPECT_EQ(std::count(notlar.begin(), notlar.end(), Deger("profil_site_verisi")), tur > 0 ? 1 : 0);
    Deger w = warcio(r.klasor / "sayfa.warc.gz");
    std::set<std::string> arsivlenen;
    for (std::size_t n = 0; n + 1 < w.size(); ++n) {
      const Deger& k = w[n];
      const std::string uri = k["uri"].is_string() ? k["uri"].get<std::string>() : "";
      if (k["type"] != "response" || !uri.starts_with(adres("/dg"))) continue;
      const std::string satir = w[n + 1]["status"].get<std::string>();
      const std::string anahtar = satir.substr(0, satir.find(' ')) + " " + uri;
      arsivlenen.insert(anahtar);
      auto g = sunucu.find(anahtar);
      ASSERT_TRUE(g != sunucu.end() && !g->second.empty()) << anahtar;
      const Deger kayit = g->second.front();
      g->second.pop_front();
      const std::string durum = k["status"].get<std::string>();
      EXPECT_TRUE(durum.starts_with("HTTP/1.1 " + std::to_string(kayit["durum"].get<int>()) + " "))
          << anahtar << " " << durum;
      // A shared worker's session reports no raw head: its record says the head is rebuilt.
      EXPECT_EQ(_alan(k, "warc", "WARC-Header-Source"),
                uri == adres("/dg_ortak_veri") ? "cdp-reconstructed" : "raw-http1")
          << anahtar;
      EXPECT_EQ(_alan(k, "warc", "WARC-Response-Source"), "") << anahtar;
      EXPECT_EQ(_alan(k, "warc", "WARC-IP-Address"), "127.0.0.1") << anahtar;
      const std::string kesik = _alan(k, "warc", "WARC-Truncated");
      if (uri == adres("/dg_akis")) {
        // Open still: what it sent, cut where the capture ended.
        EXPECT_EQ(kesik, "time");
        EXPECT_EQ(_sha256(cekirdek::base64::coz(k["govde"].get<std::string>())), kayit["govde"]);
        continue;
      }
      // The browser keeps no body of a redirect; the answer to a HEAD has none to keep.
      if (kayit["durum"].get<int>() / 100 == 3 && anahtar.starts_with("GET ")) {
        EXPECT_EQ(kesik, "unspecified") << anahtar;
        continue;
      }
      EXPECT_EQ(kesik, "") << anahtar;
      EXPECT_EQ(_sha256(cekirdek::base64::coz(k["govde"].get<std::string>())), kayit["govde"])
          << anahtar;
    }
    Deger ag = json_dosyasi(r.klasor / "ag.json");
    // The shared worker's fetch, as a rule after the worker was attached, is archived; one the
    // worker sent before (its worker started fast) is not, and its response, where the browser
    // reports it, is marked as having no record.
    const std::string ortak = "GET " + adres("/dg_ortak_veri");
    if (!arsivlenen.count(ortak)) {
      sunucu.erase(ortak);
      for (const auto& y : ag["yanitlar"]) {
        if (y["url"] == adres("/dg_ortak_veri")) {
          EXPECT_EQ(y["govde_eksik"], "istek_gorulmedi");
        }
      }
    }
    std::set<std::string> gonderilen;
    for (const auto& [anahtar, liste] : sunucu) {
      if (anahtar.ends_with("/dg_ws")) continue;  // the WebSocket: in the log, not the archive
      // The shared worker's script: the browser reports no response for it.
      if (anahtar.ends_with("/dg_ortak.js")) continue;
      gonderilen.insert(anahtar);
      EXPECT_TRUE(liste.empty()) << anahtar << " sent more often than archived";
    }
    EXPECT_EQ(arsivlenen, gonderilen);

    for (const auto& y : ag["yanitlar"]) {
      EXPECT_TRUE(y["kaynak"].is_null()) << y.dump();
      if (y["url"] == adres("/dg_bos")) {
        EXPECT_TRUE(y["govde_eksik"].is_null());
      }
    }
    ASSERT_EQ(ag["websoketler"].size(), 1u);
    const Deger& soket = ag["websoketler"][0];
    EXPECT_EQ(soket["url"], "ws://127.0.0.1:" + std::to_string(_port) + "/dg_ws");
    EXPECT_EQ(soket["durum"], 101);
    std::vector<std::pair<std::string, std::string>> mesajlar;
    for (const auto& m : soket["mesajlar"]) mesajlar.emplace_back(m["yon"], m["veri"]);
    EXPECT_EQ(mesajlar, (std::vector<std::pair<std::string, std::string>>{
                            {"gelen", "merhaba istemci"},
                            {"giden", "selam sunucu"},
                            {"gelen", "yanit: selam sunucu"}}));
    ASSERT_EQ(ag["olay_akislari"].size(), 1u);
    EXPECT_EQ(ag["olay_akislari"][0]["url"], adres("/dg_akis"));
    std::vector<std::string> olaylar;
    for (const auto& m : ag["olay_akislari"][0]["mesajlar"]) olaylar.push_back(m["veri"]);
    EXPECT_EQ(olaylar, (std::vector<std::string>{"olay 0", "olay 1", "olay 2"}));
    manifest_tutar(r);
  }
}

// A site whose service worker takes its style sheets and a picture into the Cache API as it
// installs and serves them from there, captured twice on one kept profile: the first capture
// installs the worker; before the second the server gives a new version of the worker's
// script, which the page asks the browser to take, so that the new version installs during the
// capture and its Cache API fetches them again while the page shows the earlier version's
// copies. In each capture every exchange the server had has its record, once; a response
// record holds the server's body whole, and a copy whose body the browser did not hand over is
// metadata, never a bodiless response that a reader would take in place of the one with the
// body: the second capture replays in the replay tool as its screenshot shows it.
TEST_F(YakalayiciTarayiciTest, ACaptureAfterAPrecachingWorkersUpdateReplaysLikeItsScreenshot) {
  ayar.tarayici.profil = _gecici->yol() / "onbellek_profili";
  const std::vector<std::string> onbellektekiler = {adres("/onb/a.css"), adres("/onb/b.css"),
                                                     adres("/onb/resim.png")};
  fs::path oynatilacak;
  for (int tur = 1; tur <= 2; ++tur) {
    SCOPED_TRACE(tur);
    ASSERT_EQ(indir(adres("/onb_surum?" + std::to_string(tur))), "ok");
    const std::size_t gunluk_basi = std::stoul(indir(adres("/gunluk_boyu")));
    YakalamaSonucu r = yakala(adres("/onb/sayfa"), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                              nullptr, ayar);
    // The worker of this capture's version came to control the page.
    EXPECT_EQ(r.meta["baslik"], "hazir");
    EXPECT_EQ(r.meta["yukleme_bitisi"], "sessiz");
    std::map<std::string, std::vector<Deger>> sunucu;  // by address: what the server sent
    for (const auto& g : json::oku(indir(adres("/gunluk?" + std::to_string(gunluk_basi)))))
      sunucu[adres(g["yol"].get<std::string>())].push_back(g);
    ASSERT_EQ(sunucu[adres("/onb/isci.js")].size(), 1u);
    Deger w = warcio(r.klasor / "sayfa.warc.gz");
    for (const auto& uri : onbellektekiler) {
      SCOPED_TRACE(uri);
      // The worker's install took it in from the server during this capture (the
      // first capture's page besides asked for it itself, before the worker ran).
      ASSERT_EQ(sunucu[uri].size(), tur == 1 ? 2u : 1u);
      // The records of the address, as a failure shows them.
      std::string hepsi;
      std::vector<Deger> kayitlar;
      for (const auto& x : w) {
        if (x["uri"] != uri || (x["type"] != "response" && x["type"] != "metadata")) continue;
        kayitlar.push_back(x);
        hepsi += x["type"].get<std::string>() + " " + _alan(x, "warc", "WARC-Response-Source") +
                 " ip=" + _alan(x, "warc", "WARC-IP-Address") + " truncated=" +
                 _alan(x, "warc", "WARC-Truncated") + " payload=" +
                 std::to_string(x.value("payload", -1)) + "\n";
      }
      // A response record holds the body the server sent, decoded and whole; a copy whose
      // body the browser did not hand over (the Cache API's fetch, now and then) is metadata,
      // so that a reader takes the body from the one that has it.
      std::size_t sunucunun = 0, iscinin = 0, govdesiz = 0;
      for (const auto& x : kayitlar) {
        if (x["type"] == "response") {
          EXPECT_EQ(_sha256(cekirdek::base64::coz(x["govde"].get<std::string>())),
                    sunucu[uri][0]["govde"]) << hepsi;
          EXPECT_EQ(_alan(x, "warc", "WARC-Truncated"), "") << hepsi;
        } else {
          EXPECT_EQ(x["payload"], 0) << hepsi;
          EXPECT_NE(_alan(x, "warc", "WARC-Truncated"), "") << hepsi;
          ++govdesiz;
        }
        if (_alan(x, "warc", "WARC-Response-Source") == "service-worker") {
          EXPECT_EQ(_alan(x, "warc", "WARC-IP-Address"), "") << hepsi;
          ++iscinin;
        } else {
          EXPECT_EQ(_alan(x, "warc", "WARC-IP-Address"), "127.0.0.1") << hepsi;
          EXPECT_EQ(_alan(x, "warc", "WARC-Header-Source"), "raw-http1") << hepsi;
          ++sunucunun;
        }
      }
      EXPECT_LT(govdesiz, kayitlar.size()) << hepsi;
      // Each exchange the server had, once; in the second capture besides the page's copy,
      // which the earlier version's cache gave, with its body.
      EXPECT_EQ(sunucunun, sunucu[uri].size()) << hepsi;
      EXPECT_EQ(iscinin, tur == 2 ? 1u : 0u) << hepsi;
      if (tur == 2) {
        for (const auto& x : kayitlar) {
          if (_alan(x, "warc", "WARC-Response-Source") == "service-worker") {
            EXPECT_EQ(x["type"], "response") << hepsi;
          }
        }
        RecordProperty("govdesiz_" + uri.substr(uri.rfind('/') + 1), std::to_string(govdesiz));
      }
    }
    manifest_tutar(r);
    if (tur == 2) oynatilacak = r.klasor;
  }
  // The capture after the update, replayed from its archive alone, shows what its screenshot
  // shows, pixel for pixel.
  ASSERT_FALSE(oynatilacak.empty());
  tarayici::TarayiciAyari t = ayar.tarayici;
  t.profil = _gecici->yol() / "onbellek_oynatma_profili";
  _oynatilan_ekran_gibi(_gecici->yol(), oynatilacak, adres("/onb/sayfa"),
                        "s.location.href.endsWith('mp_/" + adres("/onb/sayfa") + "') &&"
                        " s.document.querySelectorAll('link[rel=stylesheet]').length === 2 &&"
                        " [...s.document.querySelectorAll('link[rel=stylesheet]')]"
                        ".every(l => l.sheet) && s.document.fonts.status === 'loaded' &&"
                        " s.document.images[0].complete && s.document.images[0].naturalWidth === 96",
                        t, _gecici->yol() / "onbellek_oynatilan.png");
}

TEST_F(YakalayiciTarayiciTest, AStalledBodyIsArchivedAsTruncated) {
  YakalamaSonucu r = yakala(adres("/durgunlu"), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  Deger w = warcio(r.klasor / "sayfa.warc.gz");
  Deger durgun = _yanit_kaydi(w, adres("/durgun.png"));
  ASSERT_FALSE(durgun.is_null()) << w.dump();
  // Never archived as whole. The browser gives this load up at once, short of its length
  // ("net::ERR_CONTENT_LENGTH_MISMATCH", though the server still holds the connection open):
  // cut for its length, with nothing of it kept.
  EXPECT_EQ(_alan(durgun, "warc", "WARC-Truncated"), "length");
  EXPECT_EQ(durgun["payload"], 0);
  EXPECT_EQ(_alan(durgun, "warc", "WARC-Payload-Digest"), cekirdek::warc::_ozet(""));

  // A body that is empty and finished stays a whole empty body.
  Deger bos = _yanit_kaydi(w, adres("/bos"));
  ASSERT_FALSE(bos.is_null()) << w.dump();
  EXPECT_EQ(bos["payload"], 0);
  EXPECT_EQ(_alan(bos, "warc", "WARC-Truncated"), "");
  EXPECT_EQ(_alan(_yanit_kaydi(w, adres("/durgunlu")), "warc", "WARC-Truncated"), "");

  int kesik = 0;
  for (const auto& k : w) {
    if (k["type"] == "response" && !_alan(k, "warc", "WARC-Truncated").empty()) ++kesik;
  }
  EXPECT_EQ(r.meta["arsiv"]["govdesiz"], kesik);
  EXPECT_EQ(kesik, 1);
  EXPECT_EQ(w.size(), r.meta["arsiv"]["kayit"].get<std::size_t>());
  manifest_tutar(r);
}

// The request records hold what the browser sent, as a header-logging server got it: the
// request line with its protocol, every header in order but the secret ones, and the body. A
// body the browser received but did not keep is archived as truncated and counted as missing
// in the network log, with its reason.
TEST_F(YakalayiciTarayiciTest, RequestsAsSentAndABodyTooLargeForTheBrowser) {
  ayar.on_yukleme_adimi = 1;
  YakalamaSonucu r = yakala(adres("/istekler"), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  ASSERT_EQ(r.meta["baslik"], "bitti");
  Deger kaydedilen = json::oku(indir(adres("/kaydedilen")));
  ASSERT_EQ(kaydedilen.size(), 1u) << kaydedilen.dump();
  const Deger& sunucu = kaydedilen[0];
  Deger w = warcio(r.klasor / "sayfa.warc.gz");
  Deger istek;
  for (const auto& k : w) {
    if (k["type"] == "request" && k["uri"] == adres("/kaydet")) istek = k;
  }
  ASSERT_FALSE(istek.is_null()) << w.dump();
  EXPECT_EQ(istek["status"], sunucu["satir"]);
  std::vector<std::pair<std::string, std::string>> beklenen, arsivde;
  for (const auto& b : sunucu["basliklar"]) {
    std::string ad = b[0].get<std::string>();
    std::string k = ad;
    for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (k != "cookie") beklenen.emplace_back(k, b[1].get<std::string>());
  }
  for (const auto& b : istek["http"]) {
    std::string k = b[0].get<std::string>();
    for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    arsivde.emplace_back(k, b[1].get<std::string>());
  }
  // The browser reports the headers as sent as a map, not in their order on the wire.
  std::sort(beklenen.begin(), beklenen.end());
  std::sort(arsivde.begin(), arsivde.end());
  EXPECT_GE(beklenen.size(), 10u);
  EXPECT_EQ(arsivde, beklenen);
  EXPECT_EQ(_alan(istek, "warc", "WARC-Header-Source"), "cdp-sent");
  EXPECT_EQ(cekirdek::base64::coz(istek["govde"].get<std::string>()), "ad=de%C4%9Fer&x=1");
  EXPECT_EQ(_alan(istek, "warc", "WARC-Truncated"), "");

  // The page's own request, sent with the browser's Accept-Encoding and Sec-Fetch headers.
  for (const auto& k : w) {
    if (k["type"] != "request" || k["uri"] != adres("/istekler")) continue;
    EXPECT_FALSE(_alan(k, "http", "Accept-Encoding").empty()) << k.dump();
    EXPECT_EQ(_alan(k, "http", "Sec-Fetch-Mode"), "navigate") << k.dump();
    EXPECT_EQ(k["status"], "GET /istekler HTTP/1.1");
  }

  Deger buyuk = _yanit_kaydi(w, adres("/buyuk"));
  ASSERT_FALSE(buyuk.is_null()) << w.dump();
  EXPECT_EQ(_alan(buyuk, "warc", "WARC-Truncated"), "unspecified");
  EXPECT_LT(buyuk["payload"].get<std::int64_t>(), 65 << 20);
  Deger ag = json_dosyasi(r.klasor / "ag.json");
  std::int64_t eksik = 0;
  for (const auto& y : ag["yanitlar"]) {
    if (y["url"] == adres("/buyuk")) EXPECT_EQ(y["govde_eksik"], "tarayici");
    else EXPECT_TRUE(y["govde_eksik"].is_null()) << y.dump();
    if (!y["govde_eksik"].is_null()) ++eksik;
  }
  EXPECT_EQ(eksik, 1);
  EXPECT_EQ(ag["govdesiz"], 1);
  EXPECT_EQ(r.meta["arsiv"]["govdesiz"], 1);
  manifest_tutar(r);
}

// Every HTTP/1.1 response keeps the raw head the browser reports, redirect hops included: a
// document through two redirects whose images each come through one more.
TEST_F(YakalayiciTarayiciTest, EveryHttp11ResponseKeepsItsRawHead) {
  struct Durum {
    const char* yol;
    int parca;       // responses of /parca.png
    int yonlendirme; // redirect responses
  };
  for (const Durum& d : {Durum{"/on", 10, 0}, Durum{"/yon_a", 6, 8}}) {
    YakalamaSonucu r = yakala(adres(d.yol), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                              nullptr, ayar);
    Deger w = warcio(r.klasor / "sayfa.warc.gz");
    int yanit = 0, parca = 0, yonlendirme = 0;
    for (const auto& k : w) {
      if (k["type"] != "response") continue;
      ++yanit;
      if (k["uri"].get<std::string>().starts_with(adres("/parca.png?"))) ++parca;
      const std::string satir = k["status"].get<std::string>();
      if (satir.find(" 302 ") != std::string::npos || satir.find(" 307 ") != std::string::npos)
        ++yonlendirme;
      EXPECT_EQ(_alan(k, "warc", "WARC-Header-Source"), "raw-http1") << d.yol << " " << k["uri"];
      // The raw head names the Python server, which the browser's header object would too;
      // the status line keeps the server's own reason text.
      EXPECT_TRUE(satir.starts_with("HTTP/1.")) << k["uri"];
    }
    EXPECT_EQ(parca, d.parca) << d.yol;
    EXPECT_EQ(yonlendirme, d.yonlendirme) << d.yol;
    EXPECT_GE(yanit, d.parca + d.yonlendirme + 1) << d.yol;
    EXPECT_EQ(r.meta["arsiv"]["baslik_yeniden_kurulan"], 0) << d.yol;
  }
}

// A text body in a legacy charset, named in the head or only in the document's meta element,
// or in UTF-16LE named by its byte-order mark alone: the archive holds either the server's
// bytes under the server's head, or the browser's UTF-8 text marked as transcoded from the
// charset the browser decoded it with, under a head whose charset those bytes have, and the
// warcinfo record says what the mark means. The page named only in its meta element replays in the
// replay tool with its Turkish text right.
TEST_F(YakalayiciTarayiciTest, ATextBodyInAnotherCharsetAgreesWithItsHead) {
  const std::string metin = "\u00c7al\u0131\u015fkan \u00f6\u011frenci \u0131\u011fd\u0131r "
                            "\u015feker \u0130stanbul";
  struct Durum {
    const char* yol;
    const char* sunucu_turu;  // the Content-Type the server sends
    const char* kume;         // the charset the browser decoded the page with
  };
  for (const Durum& d : {Durum{"/turkce", "text/html; charset=windows-1254", "windows-1254"},
                         Durum{"/turkce_meta", "text/html", "windows-1254"},
                         Durum{"/bom16", "text/html", "UTF-16LE"}}) {
    YakalamaSonucu r = yakala(adres(d.yol), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                              nullptr, ayar);
    EXPECT_EQ(r.meta["baslik"], "T\u00fcrk\u00e7e") << d.yol;
    Deger w = warcio(r.klasor / "sayfa.warc.gz");
    Deger k = _yanit_kaydi(w, adres(d.yol));
    ASSERT_FALSE(k.is_null()) << w.dump();
    const std::string tur = _alan(k, "http", "Content-Type");
    // Decoded with the charset its own head states (a reader takes the head's charset before
    // the document's), the payload is the page's Turkish text.
    auto py = test::calistir(
        {test::PYTHON3, "-c",
         "import base64,sys; from email.message import Message\n"
         "m = Message(); m['Content-Type'] = sys.argv[2]\n"
         "sys.stdout.buffer.write(base64.b64decode(sys.argv[1]).decode("
         "m.get_content_charset() or 'windows-1254').encode('utf-8'))",
         k["govde"].get<std::string>(), tur});
    ASSERT_EQ(py.cikis_kodu, 0) << py.hata;
    EXPECT_NE(py.cikti.find(metin), std::string::npos) << d.yol << ": " << py.cikti;
    const std::string sunucu = indir(adres(d.yol));
    // The warcinfo record, the archive's first gzip member, as python3's zlib reads it.
    const std::string bilgi =
        test::calistir({test::PYTHON3, "-c",
                        "import sys, zlib; sys.stdout.buffer.write(zlib.decompressobj(31)"
                        ".decompress(open(sys.argv[1], 'rb').read()))",
                        (r.klasor / "sayfa.warc.gz").string()})
            .cikti;
    if (cekirdek::base64::coz(k["govde"].get<std::string>()) == sunucu) {
      // The server's own bytes under the server's own head.
      EXPECT_EQ(tur, d.sunucu_turu) << d.yol;
      EXPECT_EQ(_alan(k, "warc", "WARC-Payload-Transcoded"), "") << d.yol;
    } else {
      EXPECT_EQ(tur, "text/html; charset=utf-8") << d.yol;
      EXPECT_EQ(_alan(k, "http", "X-Archive-Orig-Content-Type"), d.sunucu_turu) << d.yol;
      EXPECT_EQ(_alan(k, "warc", "WARC-Payload-Transcoded"),
                std::string("from=") + d.kume + "; to=utf-8")
          << d.yol;
      EXPECT_NE(bilgi.find(cekirdek::warc::DONUSUM_NOTU), std::string::npos) << bilgi;
    }
    manifest_tutar(r);
    if (std::string(d.yol) != "/turkce_meta") continue;

    // The replay tool shows the text as the page had it.
    tarayici::TarayiciAyari t = ayar.tarayici;
    t.profil = _gecici->yol() / "oynatma_profili_kume";
    EXPECT_EQ(_oynatilan_resim(_gecici->yol(), r.klasor / "sayfa.warc.gz", adres(d.yol), 800, 600,
                               "s.document.getElementById('metin') &&"
                               " s.document.getElementById('metin').textContent === " +
                                   json::metin_yaz("I\u015f\u0131k " + metin),
                               t, {}),
              "")
        << d.yol;
  }
}

// An HTTP/1.0 reply to a request the browser sent as HTTP/1.1: the request record says what
// the server got (the page's title names it), the response record what it answered.
TEST_F(YakalayiciTarayiciTest, TheRequestLineNamesTheVersionTheBrowserSent) {
  YakalamaSonucu r = yakala(adres("/surum10"), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  ASSERT_EQ(r.meta["baslik"], "HTTP/1.1");
  std::vector<std::string> satirlar;
  for (const auto& k : warcio(r.klasor / "sayfa.warc.gz"))
    if (k["uri"] == adres("/surum10")) satirlar.push_back(k["status"].get<std::string>());
  EXPECT_EQ(satirlar, (std::vector<std::string>{"HTTP/1.0 200 OK", "GET /surum10 HTTP/1.1"}));
  manifest_tutar(r);
}

// A script that names no charset on an ISO-2022-JP page is read by the page's decoder: its
// text is three bytes short of what came (an escape gives nothing) with no mark in it, so no
// mark is put back; the record says it holds the browser's text.
TEST_F(YakalayiciTarayiciTest, NoMarkIsPutBackWhereThePagesDecoderMayHaveShortenedTheText) {
  YakalamaSonucu r = yakala(adres("/jis"), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  EXPECT_EQ(r.meta["baslik"], "jis betik");
  const Deger k = _yanit_kaydi(warcio(r.klasor / "sayfa.warc.gz"), adres("/jis.js"));
  ASSERT_FALSE(k.is_null());
  const std::string govde = cekirdek::base64::coz(k["govde"].get<std::string>());
  EXPECT_EQ(govde, "document.title = 'jis betik';");
  EXPECT_NE(govde, indir(adres("/jis.js")));
  EXPECT_EQ(_alan(k, "warc", "WARC-Payload-Transcoded"), "from=unknown; to=utf-8");
  manifest_tutar(r);
}

// What the archive holds of a body is what the server sent, checked against the servers' own
// logs, over HTTP/1.1 and HTTP/2: a gzip style sheet that begins with a UTF-8 byte-order mark
// (which the browser takes off its text) keeps its mark, so its body and payload digest are
// the server's; a gzip style sheet taken into the Cache API, whose bytes the browser received
// but did not hand over, is missing, and its bodiless record stands as metadata beside the one
// with its body; an empty gzip member taken there is a whole empty body. Every record's HTTP
// head reads with python3's own parsers and meets the HTTP/1.1 grammar; both heads of an
// HTTP/2 exchange are rebuilt as HTTP/1.1, the request's Host the ":authority" the browser
// sent, and both records name the protocol.
TEST_F(YakalayiciTarayiciTest, BodiesAndHeadsAreTheServersOverHttp11AndHttp2) {
  const fs::path k = _gecici->yol();
  const Sertifika tls = _sertifika(k, "127.0.0.1", true);
  ASSERT_FALSE(tls.parmak_izi.empty());
  test::dosya_yaz(k / "h2.js", H2_SUNUCU);
  const int h2_portu = test::bos_port();
  const fs::path h2_gunlugu = k / "h2.log";
  is_nesnesi::IsNesnesi h2;
  // The job starts a program by its path: node's, as the search path finds it.
  const std::string node = test::calistir({"sh", "-c", "command -v node"}).cikti;
  ASSERT_FALSE(node.empty());
  h2.baslat({node.substr(0, node.find('\n')), (k / "h2.js").string(), std::to_string(h2_portu), tls.anahtar.string(),
             tls.sertifika.string(), h2_gunlugu.string()});
  for (int i = 0; i < 200 && !fs::exists(h2_gunlugu.string() + ".hazir"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(h2_gunlugu.string() + ".hazir"));
  // The test's own server has a certificate of its own.
  ayar.tarayici.ek_argumanlar = {"--ignore-certificate-errors"};
  const std::size_t gunluk_basi = std::stoul(indir(adres("/gunluk_boyu")));
  YakalamaSonucu r = yakala(adres("/govde?" + std::to_string(h2_portu)), vaka(), {}, {}, 45.0,
                            true, true, std::nullopt, nullptr, ayar);
  EXPECT_EQ(r.meta["baslik"], "kasada");

  // What each server sent, by address: the SHA-256 of each body before its coding.
  const std::string h2_adresi = "https://127.0.0.1:" + std::to_string(h2_portu);
  std::map<std::string, std::vector<std::string>> gonderilen;
  for (const auto& g : json::oku(indir(adres("/gunluk?" + std::to_string(gunluk_basi)))))
    gonderilen[adres(g["yol"].get<std::string>())].push_back(g["govde"].get<std::string>());
  std::map<std::string, std::string> yetki;
  {
    std::istringstream satirlar(test::dosya_oku(h2_gunlugu));
    for (std::string satir; std::getline(satirlar, satir);) {
      const Deger g = json::oku(satir);
      const std::string uri = h2_adresi + g["yol"].get<std::string>();
      gonderilen[uri].push_back(g["govde"].get<std::string>());
      yetki[uri] = g["yetki"].get<std::string>();
    }
  }

  Deger w = warcio(r.klasor / "sayfa.warc.gz");
  for (const std::string& uri :
       {adres("/bom.css"), adres("/bom_tr.css"), h2_adresi + "/bom.css"}) {
    SCOPED_TRACE(uri);
    const Deger x = _yanit_kaydi(w, uri);
    ASSERT_FALSE(x.is_null()) << w.dump();
    const std::string govde = cekirdek::base64::coz(x["govde"].get<std::string>());
    EXPECT_EQ(govde.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(gonderilen[uri], std::vector<std::string>{_sha256(govde)});
    EXPECT_EQ(_alan(x, "warc", "WARC-Payload-Digest"), cekirdek::warc::_ozet(govde));
    EXPECT_EQ(_alan(x, "warc", "WARC-Payload-Transcoded"), "");
    EXPECT_EQ(_alan(x, "warc", "WARC-Truncated"), "");
  }
  // The style sheet and the Cache API's fetch of it both reached the server.
  EXPECT_EQ(gonderilen[adres("/kasa.css")].size(), 2u);
  std::vector<std::string> kasa;
  for (const auto& x : w) {
    if (x["uri"] == adres("/kasa.css") && x["type"] != "request") {
      kasa.push_back(x["type"].get<std::string>() + " " + _alan(x, "warc", "WARC-Truncated"));
      if (x["type"] == "response") {
        EXPECT_EQ(_sha256(cekirdek::base64::coz(x["govde"].get<std::string>())),
                  gonderilen[adres("/kasa.css")][0]);
      }
    }
  }
  std::sort(kasa.begin(), kasa.end());
  EXPECT_EQ(kasa, (std::vector<std::string>{"metadata unspecified", "response "}));
  const Deger bos = _yanit_kaydi(w, adres("/kasa_bos"));
  ASSERT_FALSE(bos.is_null());
  EXPECT_EQ(bos["payload"], 0);
  EXPECT_EQ(_alan(bos, "warc", "WARC-Truncated"), "");
  std::vector<std::string> eksikler;
  const Deger ag = json_dosyasi(r.klasor / "ag.json");
  for (const auto& y : ag["yanitlar"])
    if (y["url"] == adres("/kasa.css") || y["url"] == adres("/kasa_bos"))
      eksikler.push_back(y["url"].get<std::string>() + " " +
                         (y["govde_eksik"].is_null() ? "-" : y["govde_eksik"].get<std::string>()));
  std::sort(eksikler.begin(), eksikler.end());
  EXPECT_EQ(eksikler, (std::vector<std::string>{adres("/kasa.css") + " -",
                                                adres("/kasa.css") + " tarayici",
                                                adres("/kasa_bos") + " -"}));

  // Every head as python3's parsers read it.
  test::dosya_yaz(k / "http_oku.py", HTTP_OKUYUCU);
  auto okunan = test::calistir({test::PYTHON3, (k / "http_oku.py").string(),
                                (r.klasor / "sayfa.warc.gz").string()});
  ASSERT_EQ(okunan.cikis_kodu, 0) << okunan.hata;
  int h2_kayit = 0;
  for (const auto& x : json::oku(okunan.cikti)) {
    const std::string tur = x["tur"].get<std::string>();
    if (tur == "warcinfo") continue;
    const std::string uri = x["uri"].get<std::string>();
    SCOPED_TRACE(tur + " " + uri);
    EXPECT_TRUE(x["dilbilgisi"].get<bool>());
    const std::string protokol = x["warc"].value("warc-protocol", std::string());
    if (tur == "request") {
      EXPECT_TRUE(x["tamam"].get<bool>());
      EXPECT_EQ(x["surum"], "HTTP/1.1");
    } else {
      EXPECT_EQ(x["surum"], 11);
    }
    if (!uri.starts_with(h2_adresi)) {
      EXPECT_EQ(protokol, "http/1.1");
      continue;
    }
    ++h2_kayit;
    EXPECT_EQ(protokol, "h2");
    if (tur == "request") {
      EXPECT_EQ(x["host"], Deger::array({yetki.at(uri)}));
      EXPECT_EQ(x["yontem"], "GET");
      EXPECT_EQ(h2_adresi + x["yol"].get<std::string>(), uri);
    } else {
      EXPECT_EQ(x["durum"], 200);
      EXPECT_EQ(x["neden"], "");
    }
  }
  EXPECT_EQ(h2_kayit, 4);  // the style sheet and the picture, each a response and a request
  manifest_tutar(r);
}

// A frame and a script's request answered with 204 No Content: each is archived as a whole,
// empty response, and neither counts as failed or as missing its body, though the browser
// reports the frame's load as cancelled.
TEST_F(YakalayiciTarayiciTest, A204IsAWholeResponseNotACutOne) {
  YakalamaSonucu r = yakala(adres("/bos204"), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  Deger w = warcio(r.klasor / "sayfa.warc.gz");
  for (const char* yol : {"/yok204", "/yok204?f"}) {
    Deger k = _yanit_kaydi(w, adres(yol));
    ASSERT_FALSE(k.is_null()) << yol << w.dump();
    EXPECT_TRUE(k["status"].get<std::string>().starts_with("HTTP/1.")) << yol;
    EXPECT_NE(k["status"].get<std::string>().find(" 204 "), std::string::npos) << k["status"];
    EXPECT_EQ(_alan(k, "warc", "WARC-Truncated"), "") << yol;
    EXPECT_EQ(k["payload"], 0) << yol;
  }
  Deger ag = json_dosyasi(r.klasor / "ag.json");
  int yok = 0;
  for (const auto& y : ag["yanitlar"]) {
    EXPECT_TRUE(y["govde_eksik"].is_null()) << y.dump();
    if (y["durum"] == 204) ++yok;
  }
  EXPECT_EQ(yok, 2);
  EXPECT_EQ(ag["basarisiz"], 0);
  EXPECT_EQ(ag["govdesiz"], 0);
  EXPECT_EQ(r.meta["arsiv"]["govdesiz"], 0);
  manifest_tutar(r);
}

// A page drawn in a web font: the record notes it when the MHTML snapshot lacks the font, and
// only then; a page without web fonts gets no such note.
// What the snapshot cannot show as the screenshots do is noted: web fonts it lacks, and a page
// in UTF-16, which it keeps in that encoding under a type that names none (its readers show the
// raw markup), as python3's email parser reads the snapshot.
TEST_F(YakalayiciTarayiciTest, TheRecordNotesWhatTheMhtmlSnapshotCannotShow) {
  for (const char* yol : {"/yazili", "/duz", "/utf16", "/mhtml_kayip"}) {
    SCOPED_TRACE(yol);
    YakalamaSonucu r = yakala(adres(yol), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                              nullptr, ayar);
    const std::string mhtml = test::dosya_oku(r.klasor / "sayfa.mhtml");
    const bool yazili = std::string(yol) == "/yazili";
    Deger ag = json_dosyasi(r.klasor / "ag.json");
    int yazi = 0;
    for (const auto& y : ag["yanitlar"])
      if (y["tur"] == "Font") ++yazi;
    EXPECT_EQ(yazi, yazili ? 1 : 0);
    const bool eksik =
        yazili && mhtml.find("Content-Location: " + adres("/yazi.ttf") + "\r\n") == std::string::npos;
    // The text parts that hold a NUL once decoded, and whether any of them names a charset.
    auto py = test::calistir(
        {test::PYTHON3, "-c",
         "import email, sys\n"
         "m = email.message_from_bytes(open(sys.argv[1], 'rb').read())\n"
         "p = [q for q in m.walk() if q.get_content_maintype() == 'text' and"
         " b'\\0' in q.get_payload(decode=True)]\n"
         "print(len(p), any(q.get_content_charset() for q in p))",
         (r.klasor / "sayfa.mhtml").string()});
    EXPECT_EQ(py.cikti, std::string(yol) == "/utf16" ? "1 False\n" : "0 False\n") << py.hata;
    const auto& n = r.meta["notlar"];
    EXPECT_EQ(std::find(n.begin(), n.end(), "mhtml_yazi_tipi_eksik") != n.end(), eksik)
        << n.dump();
    EXPECT_EQ(std::find(n.begin(), n.end(), "mhtml_utf16") != n.end(), py.cikti == "1 False\n")
        << n.dump();
    // What the snapshot keeps of the page without its look, by python3's reading of it: no part
    // of the poster's address, no trace of the shadow root's style or the adopted stylesheet,
    // no picture at all (the canvas's drawing is none).
    const bool kayip = std::string(yol) == "/mhtml_kayip";
    auto parcalar = test::calistir(
        {test::PYTHON3, "-c",
         "import email, sys\n"
         "m = email.message_from_bytes(open(sys.argv[1], 'rb').read())\n"
         "p = [q for q in m.walk() if not q.is_multipart()]\n"
         "b = b''.join(q.get_payload(decode=True) for q in p)\n"
         "print(any(q.get_content_maintype() == 'image' for q in p),"
         " any(q['Content-Location'] == sys.argv[2] for q in p),"
         " b'0b8f3c' in b, b'e6d0f2' in b, b'<canvas' in b)",
         (r.klasor / "sayfa.mhtml").string(), adres("/resim.png?kapak")});
    if (kayip) {
      EXPECT_EQ(parcalar.cikti, "False False False False True\n") << parcalar.hata;
    }
    const std::vector<std::string> kayiplar = {"mhtml_tuval", "mhtml_golge_stil",
                                               "mhtml_olusturulan_stil", "mhtml_video_kapak"};
    std::vector<std::string> bulunan;
    for (const auto& k : n)
      if (std::find(kayiplar.begin(), kayiplar.end(), k) != kayiplar.end()) bulunan.push_back(k);
    EXPECT_EQ(bulunan, kayip ? kayiplar : std::vector<std::string>{}) << n.dump();
    EXPECT_EQ(json_dosyasi(r.klasor / "yakalama.json")["notlar"], n);
    manifest_tutar(r);
  }
}

// Seconds since `t`.
double _gecen(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// An alert and a prompt while the page loads: each is dismissed as it opens (the prompt
// answers null), the page goes on loading, and the record lists both, the long message cut.
// A held dialog would have stopped the load until the upper limit and then every command.
TEST_F(YakalayiciTarayiciTest, DialogsWhileThePageLoadsAreDismissedAndListed) {
  const auto bas = std::chrono::steady_clock::now();
  YakalamaSonucu r = yakala(adres("/uyari"), vaka(), ilerleme(), {}, 45.0, true, true,
                            std::nullopt, nullptr, ayar);
  EXPECT_LT(_gecen(bas), 40.0);
  EXPECT_EQ(r.meta["yukleme_bitisi"], "sessiz");
  EXPECT_EQ(r.meta["baslik"], "null");  // the prompt was dismissed, not answered
  EXPECT_EQ(r.meta["notlar"], Deger::array({"diyalog_kapatildi"}));
  const Deger& d = r.meta["diyaloglar"];
  EXPECT_EQ(d["adet"], 2);
  ASSERT_EQ(d["liste"].size(), 2u);
  EXPECT_EQ(_anahtarlar(d["liste"][0]),
            (std::vector<std::string>{"tur", "mesaj", "kesik", "adim"}));
  EXPECT_EQ(d["liste"][0]["tur"], "alert");
  EXPECT_EQ(d["liste"][0]["mesaj"], "Merhaba " + std::string(DIYALOG_METNI - 8, 'x'));
  EXPECT_EQ(d["liste"][0]["kesik"], true);
  EXPECT_EQ(d["liste"][0]["adim"], "yukleniyor");
  EXPECT_EQ(json::yaz(d["liste"][1], json::Duzen::KANONIK),
            R"({"adim":"yukleniyor","kesik":false,"mesaj":"Adınız?","tur":"prompt"})");
  EXPECT_EQ(adimlar, std::vector<std::string>(ADIMLAR.begin(), ADIMLAR.end()));
  EXPECT_NE(test::dosya_oku(r.klasor / "sayfa.mhtml").find("uyaridan sonra"), std::string::npos);
  // The record on disk says the same, as python3 reads it.
  auto py = test::calistir(
      {test::PYTHON3, "-c",
       "import json,sys; d=json.load(open(sys.argv[1],encoding='utf-8'));"
       "print([(x['tur'], len(x['mesaj'])) for x in d['diyaloglar']['liste']])",
       (r.klasor / "yakalama.json").string()});
  EXPECT_EQ(py.cikti, "[('alert', " + std::to_string(DIYALOG_METNI) + "), ('prompt', 7)]\n")
      << py.hata;
  manifest_tutar(r);
}

// A question asked later, while the capture's next command waits for its reply (which the open
// dialog holds back): it is answered "no" at once and the capture goes on.
TEST_F(YakalayiciTarayiciTest, AConfirmDuringACommandIsAnsweredNoAtOnce) {
  ayar.on_yukleme_adimi = 2;
  const auto bas = std::chrono::steady_clock::now();
  YakalamaSonucu r = yakala(adres("/onay"), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  EXPECT_LT(_gecen(bas), 40.0);
  EXPECT_EQ(r.meta["baslik"], "hayir");
  EXPECT_EQ(r.meta["notlar"], Deger::array({"diyalog_kapatildi"}));
  EXPECT_EQ(json::yaz(r.meta["diyaloglar"], json::Duzen::KANONIK),
            R"({"adet":1,"liste":[{"adim":"on_yukleme","kesik":false,)"
            R"("mesaj":"Devam edilsin mi?","tur":"confirm"}]})");
  EXPECT_TRUE(fs::exists(r.klasor / "ekran.png"));
  manifest_tutar(r);
}

// A frame of another site (in a process of its own) that raises alerts without end, each
// dismissed as it opens: the page itself answers and is captured, the dialogs are counted and
// the first of them listed; the snapshot, which waits for the frame, is skipped at its limit,
// and the final drain ends once nothing but dialogs comes, not at its own limit.
TEST_F(YakalayiciTarayiciTest, AFrameThatRaisesAlertsWithoutEndLeavesThePageCaptured) {
  ayar.on_yukleme_adimi = 1;
  ayar.mhtml_siniri = 2;
  YakalamaSonucu r = yakala(adres("/uyari_dis"), vaka(), ilerleme(), {}, 5.0, true, true,
                            std::nullopt, nullptr, ayar);
  EXPECT_EQ(r.meta["baslik"], "uyari dis");
  EXPECT_EQ(adimlar, std::vector<std::string>(ADIMLAR.begin(), ADIMLAR.end()));
  const auto& n = r.meta["notlar"];
  EXPECT_NE(std::find(n.begin(), n.end(), "diyalog_kapatildi"), n.end()) << n.dump();
  EXPECT_GT(r.meta["diyaloglar"]["adet"].get<std::int64_t>(),
            static_cast<std::int64_t>(DIYALOG_LISTESI));
  ASSERT_EQ(r.meta["diyaloglar"]["liste"].size(), DIYALOG_LISTESI);
  EXPECT_EQ(r.meta["diyaloglar"]["liste"][0]["mesaj"], "ic");
  EXPECT_TRUE(fs::exists(r.klasor / "ekran.png"));
  EXPECT_EQ(log().find("event drain ended at its limit"), std::string::npos);
  manifest_tutar(r);
}

// A heavy local page (a picture of some 17 MB and one of some 7 MB, two frames, one of them of
// another site) captured while every core is busy with a loop of this test's: the capture either
// succeeds, whole but for what the load's upper limit cut short (which the record says), or
// fails with the step it stopped at, within the product's limits and never later than the test
// allows. A failed check keeps the capture folder (its place is printed).
TEST_F(YakalayiciTarayiciTest, AHeavyPageWithEveryCoreBusySucceedsOrNamesItsStep) {
  const unsigned cekirdek = std::max(1u, std::thread::hardware_concurrency());
  // The loops are in a job of their own: they end with it on every way out of this test.
  is_nesnesi::IsNesnesi yuk;
  for (unsigned i = 0; i < cekirdek; ++i) yuk.baslat({"/bin/sh", "-c", "while :; do :; done"});
  ASSERT_GE(yuk.surec_kimlikleri().size(), cekirdek);
  ayar.mhtml_siniri = 30;
  const double ust = 20.0;
  const auto t0 = std::chrono::steady_clock::now();
  std::optional<YakalamaSonucu> r;
  std::exception_ptr hata;
  try {
    r = yakala(adres("/agir"), vaka(), ilerleme(), {}, ust, true, true, std::nullopt, nullptr,
               ayar);
  } catch (...) {
    hata = std::current_exception();
  }
  const double gecen = _gecen(t0);
  yuk.kapat();  // the checks below run on idle cores
  // A failure keeps the capture folder, for a look at what the capture made of the page.
  struct Sakla {
    const std::optional<YakalamaSonucu>& r;
    ~Sakla() {
      if (!r || !::testing::Test::HasFailure()) return;
      const char* t = std::getenv("TMPDIR");
      const fs::path yer = fs::path(t && *t ? t : "/tmp") /
                           ("tessavane-agir-" + std::to_string(::getpid()) + "-" +
                            r->klasor.filename().string());
      std::error_code ec;
      fs::copy(r->klasor, yer, fs::copy_options::recursive, ec);
      std::cerr << "the capture folder is kept in " << yer << (ec ? " (not whole)" : "") << "\n";
    }
  } sakla{r};
  // The product's own limits bound it: the browser's start, the load's upper limit and its
  // margin, the snapshot's limit and the few commands' own.
  EXPECT_LT(gecen, 120.0);
  if (r) {
    EXPECT_EQ(r->meta["baslik"], "agir");
    EXPECT_EQ(adimlar, std::vector<std::string>(ADIMLAR.begin(), ADIMLAR.end()));
    // Both pictures stand in the archive whole; unless the load wait ended at its upper limit
    // (and the record says so), when a picture still coming is archived as cut, and one still
    // unanswered is left out of the archive and listed as unanswered in the network log.
    const bool sinirda = r->meta["yukleme_bitisi"] == "ust_sinir";
    std::set<std::string> yanitsiz;
    for (const auto& y : json_dosyasi(r->klasor / "ag.json")["yanitsiz"])
      yanitsiz.insert(y["url"].get<std::string>());
    Deger w = warcio(r->klasor / "sayfa.warc.gz");
    for (const char* yol : {"/agir.png?1", "/agir.png?2"}) {
      SCOPED_TRACE(yol);
      Deger k = _yanit_kaydi(w, adres(yol));
      if (k.is_null()) {
        EXPECT_TRUE(sinirda) << r->meta["yukleme_bitisi"];
        EXPECT_TRUE(yanitsiz.count(adres(yol)));
        continue;
      }
      if (_alan(k, "warc", "WARC-Truncated").empty()) {
        EXPECT_GT(k["payload"].get<std::int64_t>(), 6 << 20);
      } else {
        EXPECT_TRUE(sinirda) << r->meta["yukleme_bitisi"];
      }
    }
    manifest_tutar(*r);
    return;
  }
  try {
    std::rethrow_exception(hata);
  } catch (const YakalamaIptal&) {
    ADD_FAILURE() << "cancelled without a cancel";
  } catch (const Hata& e) {
    // A failure says where the capture stopped: at the last step it had reported.
    ASSERT_FALSE(adimlar.empty()) << e.tur_adi();
    EXPECT_EQ(e.adim(), adimlar.back()) << e.tur_adi();
    EXPECT_NE(std::find(ADIMLAR.begin(), ADIMLAR.end(), e.adim()), ADIMLAR.end()) << e.adim();
    EXPECT_TRUE(yarim_silindi(e)) << e.tur_adi();
    EXPECT_TRUE(fs::is_empty(vaka()));
    std::cerr << "heavy capture under load failed at step " << e.adim() << ": " << e.tur_adi()
              << "\n";
  } catch (const std::exception& e) {
    ADD_FAILURE() << "an error of a foreign kind: " << tur_adi(e);
  }
}

// A page that asks to print, while it loads and once it has loaded, and a frame of another site
// (in a process of its own) that asks while it loads: each request is answered at once (a print
// preview would hold the page, the snapshot with it), listed like a dialog, and the snapshot is
// taken.
TEST_F(YakalayiciTarayiciTest, APrintRequestIsAnsweredAtOnceAndTheSnapshotIsTaken) {
  struct Durum {
    const char* yol;
    int adet;
  };
  for (const Durum& c : {Durum{"/yazdir", 2}, Durum{"/yazdir_cerceve", 1}}) {
    SCOPED_TRACE(c.yol);
    ayar.mhtml_siniri = 20;
    YakalamaSonucu r = yakala(adres(c.yol), vaka(), ilerleme(), {}, 45.0, true, true,
                              std::nullopt, nullptr, ayar);
    EXPECT_EQ(r.meta["baslik"], "yazdirildi");
    EXPECT_TRUE(fs::exists(r.klasor / "sayfa.mhtml"));
    EXPECT_EQ(r.meta["notlar"], Deger::array({"diyalog_kapatildi"}));
    EXPECT_EQ(r.meta["yazilamayan"], Deger::array());
    ASSERT_EQ(r.meta["diyaloglar"]["adet"], c.adet)
        << json::yaz(r.meta["diyaloglar"], json::Duzen::KANONIK);
    for (const auto& d : r.meta["diyaloglar"]["liste"]) {
      EXPECT_EQ(d["tur"], "print");
      EXPECT_EQ(d["mesaj"], "");
    }
    // The page keeps no name of the capture's own in sight.
    EXPECT_EQ(test::dosya_oku(r.klasor / "sayfa.mhtml").find("tessavane"), std::string::npos);
    manifest_tutar(r);
  }
}

// A PDF whose server answers at once and sends it slower than the navigation's bound: the
// capture fails saying the document was still arriving, with the length its head announced and
// the seconds waited, never as a server that did not answer.
TEST_F(YakalayiciTarayiciTest, ADocumentStillArrivingAtTheBoundSaysSo) {
  ayar.yanit_payi = 1.0;
  const double ust = 2.0;
  const auto t0 = std::chrono::steady_clock::now();
  try {
    yakala(adres("/yavas.pdf"), vaka(), {}, {}, ust, true, true, std::nullopt, nullptr, ayar);
    ADD_FAILURE() << "captured";
  } catch (const BelgeYetismedi& e) {
    const double gecen = _gecen(t0);
    EXPECT_GE(e.saniye, ust + ayar.yanit_payi);
    EXPECT_LE(e.saniye, gecen);
    EXPECT_EQ(e.uzunluk, std::optional<std::uint64_t>(250000));
    EXPECT_EQ(e.adim(), "yukleniyor");
    EXPECT_TRUE(yarim_silindi(e));
  } catch (const std::exception& e) {
    ADD_FAILURE() << tur_adi(e);
  }
  EXPECT_NE(log().find("the document was still arriving after "), std::string::npos);
  EXPECT_EQ(log().find("navigation got no answer"), std::string::npos);
}

// A server that takes the request and never answers: the capture fails with that kind, once
// the load's upper limit and the margin have passed, not at the navigation's minute; and a
// failure of another kind names the step it stopped at.
TEST_F(YakalayiciTarayiciTest, AServerThatNeverAnswersAndAFailedStepAreNamed) {
  ayar.yanit_payi = 1.0;
  const double ust = 2.0;
  std::optional<std::chrono::steady_clock::time_point> gitti;
  auto izle = [&](std::string_view a) {
    adimlar.emplace_back(a);
    if (a == "yukleniyor") gitti = std::chrono::steady_clock::now();
  };
  try {
    yakala(adres("/asla"), vaka(), izle, {}, ust, true, true, std::nullopt, nullptr, ayar);
    ADD_FAILURE() << "captured";
  } catch (const SunucuYanitVermiyor& e) {
    ASSERT_TRUE(gitti);
    const double gecen = _gecen(*gitti);
    // What the engine waited is what the test saw pass, and it is the page's whole time.
    EXPECT_GE(e.saniye, ust + ayar.yanit_payi);
    EXPECT_LE(e.saniye, gecen);
    EXPECT_LT(gecen, cdp::VARSAYILAN_SURE);
    EXPECT_EQ(e.adim(), "yukleniyor");
    EXPECT_TRUE(yarim_silindi(e));
    EXPECT_THROW(std::rethrow_if_nested(e), cdp::CdpHatasi);
  } catch (const std::exception& e) {
    ADD_FAILURE() << tur_adi(e);
  }
  EXPECT_NE(log().find("WARNING kestrova.sistem.yakalayici: navigation got no answer in "),
            std::string::npos);

  // A command that fails: the error passes up as it is, with the step it stopped at.
  struct Durum {
    const char* yontem;
    const char* adim;
  };
  for (const Durum& d : {Durum{"Page.enable", "tarayici"}, Durum{"Page.getLayoutMetrics", "ekran"},
                         Durum{"Emulation.setScrollbarsHidden", "tarayici"}}) {
    SCOPED_TRACE(d.yontem);
    bozucu = [&d](std::string_view y, const Deger&) { return y == d.yontem; };
    try {
      yakala(adres("/duz"), vaka(), {}, {}, 45.0, true, true, std::nullopt, nullptr, ayar);
      ADD_FAILURE() << "captured";
    } catch (const Hata& e) {
      EXPECT_EQ(e.adim(), d.adim) << e.tur_adi();
      EXPECT_TRUE(yarim_silindi(e));
    }
  }
  EXPECT_TRUE(fs::is_empty(vaka()));
}

// A script that never yields, while the page loads or once it has loaded: the capture fails
// with its own error once the load's upper limit and the margin have passed since the
// navigation, not a minute later, and leaves no folder.
TEST_F(YakalayiciTarayiciTest, APageThatNeverYieldsFailsWithinTheLimitAndTheMargin) {
  ayar.yanit_payi = 2.0;
  const double ust = 2.0;
  // Besides scripts that loop: one that asks questions without end, and frames that raise
  // alerts without end (each dialog dismissed at once, hundreds a second): the dialogs are no
  // sign of a page at work, and the flood of them is no closed tab.
  for (const char* yol : {"/dongu", "/dongu_sonra", "/onay_dongu", "/uyari_cerceveler"}) {
    SCOPED_TRACE(yol);
    adimlar.clear();
    std::optional<std::chrono::steady_clock::time_point> gitti;
    auto izle = [&](std::string_view a) {
      adimlar.emplace_back(a);
      if (a == "yukleniyor") gitti = std::chrono::steady_clock::now();  // the navigation begins
    };
    try {
      yakala(adres(yol), vaka(), izle, {}, ust, true, true, std::nullopt, nullptr, ayar);
      ADD_FAILURE() << "captured";
      continue;
    } catch (const SayfaYanitVermiyor& e) {
      EXPECT_TRUE(yarim_silindi(e));
      // The probe that got no reply; amid a flood of dialogs its time may run out inside a
      // message, which ends the connection (then the next call finds it closed).
      try {
        std::rethrow_if_nested(e);
        ADD_FAILURE() << "nothing nested";
      } catch (const cdp::CdpHatasi&) {
      } catch (const cdp::WebSoketHatasi&) {
      }
      EXPECT_EQ(e.adim(), "yukleniyor");
    }
    ASSERT_TRUE(gitti);
    const double gecen = _gecen(*gitti);
    // At least the margin: the page was given its time (the browser's close is included).
    EXPECT_GE(gecen, ayar.yanit_payi);
    EXPECT_LT(gecen, ust + ayar.yanit_payi + 15.0);
    EXPECT_EQ(adimlar, (std::vector<std::string>{"tarayici", "yukleniyor"}));
  }
  EXPECT_TRUE(fs::is_empty(vaka()));
  EXPECT_NE(log().find("incomplete capture removed"), std::string::npos);
}

// A page taller than the picture bound: the pictures stop there in a bounded number of pieces,
// each announced as piece N of M, the record says how far down they reach against the page's
// height, and the archive and the snapshot hold the whole page.
TEST_F(YakalayiciTarayiciTest, APageTallerThanThePictureBoundIsCutThereAndStaysWholeElsewhere) {
  ayar.on_yukleme_adimi = 1;
  ayar.goruntu_siniri = 25000;
  std::vector<std::pair<std::int64_t, std::int64_t>> parcalar;
  ayar.parca_ilerlemesi = [&](std::int64_t sira, std::int64_t toplam) {
    EXPECT_EQ(adimlar.empty() ? std::string() : adimlar.back(), "ekran");
    parcalar.emplace_back(sira, toplam);
  };
  YakalamaSonucu r = yakala(adres("/cok_uzun"), vaka(), ilerleme(), {}, 45.0, true, true,
                            std::nullopt, nullptr, ayar);
  const std::int64_t boy = r.meta["sayfa_px"][1].get<std::int64_t>();
  EXPECT_GT(boy, 40000);
  EXPECT_EQ(json::yaz(r.meta["goruntu"], json::Duzen::KANONIK),
            R"({"adet":3,"kapsanan_px":25000,"renk_duzeni":"light","resimler":[)"
            R"({"dosya":"ekran-01.png","ortusme":0,"satirlar":[1,10000]},)"
            R"({"dosya":"ekran-02.png","ortusme":0,"satirlar":[10001,20000]},)"
            R"({"dosya":"ekran-03.png","ortusme":0,"satirlar":[20001,25000]}],"yontem":"tam"})");
  EXPECT_EQ(r.meta["notlar"], Deger::array({"goruntu_sinir"}));
  EXPECT_EQ(parcalar, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 3}, {2, 3}, {3, 3}}));
  const std::uint32_t gen = r.meta["sayfa_px"][0].get<std::uint32_t>();
  EXPECT_EQ(png_boyu(r.klasor / "ekran-01.png"), std::make_pair(gen, 10000u));
  EXPECT_EQ(png_boyu(r.klasor / "ekran-02.png"), std::make_pair(gen, 10000u));
  EXPECT_EQ(png_boyu(r.klasor / "ekran-03.png"), std::make_pair(gen, 5000u));
  EXPECT_FALSE(fs::exists(r.klasor / "ekran-04.png"));
  EXPECT_NE(test::dosya_oku(r.klasor / "sayfa.mhtml").find("en alttaki satir"), std::string::npos);
  Deger k = _yanit_kaydi(warcio(r.klasor / "sayfa.warc.gz"), adres("/cok_uzun"));
  ASSERT_FALSE(k.is_null());
  EXPECT_EQ(cekirdek::base64::coz(k["govde"].get<std::string>()), indir(adres("/cok_uzun")));
  manifest_tutar(r);
  EXPECT_NE(log().find("screenshots cover 25000 of " + std::to_string(boy) + " px of the page"),
            std::string::npos);
}

TEST_F(YakalayiciTarayiciTest, AnAddressWithALoginIsRefusedBeforeTheBrowserStarts) {
  const std::string p = std::to_string(_port);
  for (const std::string& a :
       {"http://kullanici:Sifre123@127.0.0.1:" + p + "/duz", "https://kullanici@127.0.0.1:" + p + "/",
        "HTTP://:Sifre123@localhost:" + p + "/duz"}) {
    try {
      yakala(a, vaka(), ilerleme(), {}, 45.0, true, true, std::nullopt, nullptr, ayar);
      ADD_FAILURE() << "captured";
    } catch (const KimlikliAdres& e) {
      const std::string m = e.mesaj();
      EXPECT_FALSE(m.empty());
      for (const char* parca : {"kullanici", "Sifre123", "127.0.0.1", "localhost", p.c_str()}) {
        EXPECT_EQ(m.find(parca), std::string::npos) << m;
      }
      EXPECT_FALSE(yarim_silindi(e));
    }
  }
  EXPECT_TRUE(adimlar.empty());
  EXPECT_TRUE(komutlar.empty());
  EXPECT_FALSE(fs::exists(vaka()));
  EXPECT_EQ(log().find("Sifre123"), std::string::npos);
}

// The regular files below `kok` (by their path), leaving out the folders `disinda`.
std::set<std::string> _agac(const fs::path& kok, const std::vector<fs::path>& disinda = {}) {
  std::set<std::string> r;
  if (!fs::exists(kok)) return r;
  const auto secenek = fs::directory_options::skip_permission_denied;
  for (auto it = fs::recursive_directory_iterator(kok, secenek);
       it != fs::recursive_directory_iterator(); ++it) {
    if (std::find(disinda.begin(), disinda.end(), it->path()) != disinda.end()) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code tur;
    if (it->is_regular_file(tur)) r.insert(it->path().string());
  }
  return r;
}

// The files below `kok` whose bytes hold `parca`, also inside the gzip members of a ".gz" file
// (python3's zlib reads them, member after member).
std::vector<std::string> _tutan_dosyalar(const fs::path& kok, const std::string& parca) {
  std::vector<std::string> r;
  for (const auto& yol : _agac(kok)) {
    std::string b;
    try {
      b = test::dosya_oku(yol);
    } catch (const std::exception&) {
      continue;  // a socket or a file gone meanwhile
    }
    if (b.find(parca) != std::string::npos) r.push_back(yol);
    if (!yol.ends_with(".gz")) continue;
    auto s = test::calistir({test::PYTHON3, "-c",
                             "import sys, zlib\n"
                             "b = open(sys.argv[1], 'rb').read(); out = b''\n"
                             "while b:\n"
                             "    d = zlib.decompressobj(31)\n"
                             "    out += d.decompress(b); b = d.unused_data\n"
                             "sys.exit(0 if sys.argv[2].encode() in out else 3)",
                             yol, parca});
    if (s.cikis_kodu != 3) r.push_back(yol + " (gzip)");
  }
  return r;
}

// Points the user's download folder at a folder of the test: the browser's choice on Linux.
fs::path _indirme_klasoru(const fs::path& kok) {
  const fs::path indirilen = kok / "HOME" / "Indirilenler";
  fs::create_directories(indirilen);
  test::dosya_yaz(kok / "XDG_CONFIG_HOME" / "user-dirs.dirs",
                  "XDG_DOWNLOAD_DIR=\"" + indirilen.string() + "\"\n");
  return indirilen;
}

// A page that starts a download: it is refused and noted, and nothing appears in the download
// folder, in the home folder's Downloads or anywhere else outside the capture, the data folder
// and the browser's profile.
TEST_F(YakalayiciTarayiciTest, ADownloadIsRefusedNotedAndWritesNothingOutside) {
  const fs::path indirilen = _indirme_klasoru(_kok->yol());
  const std::vector<fs::path> izinli = {ayar.tarayici.profil, _gecici->yol() / "gunluk",
                                        _kok->yol() / "LOCALAPPDATA" / "Tessavane"};
  const auto once = _agac(_kok->yol(), izinli);
  // Files named like the download anywhere in /tmp (other programs' files come and go there,
  // which find passes over).
  auto gecicide = [] {
    return test::calistir({"find", "/tmp", "-name", "*evil*"}).cikti;
  };
  const std::string once_gecici = gecicide();
  YakalamaSonucu r = yakala(adres("/indir"), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  EXPECT_EQ(r.meta["indirmeler"], Deger({{"adet", 1}}));
  EXPECT_EQ(r.meta["acilir_pencereler"], Deger({{"adet", 0}}));
  EXPECT_EQ(r.meta["notlar"], Deger::array({"indirme_reddedildi"}));
  EXPECT_EQ(r.meta["baslik"], "indir");
  EXPECT_EQ(json_dosyasi(r.klasor / "yakalama.json")["indirmeler"]["adet"], 1);
  manifest_tutar(r);
  // The browser-wide refusal, sent before the navigation.
  auto sira = [&](std::string_view y) {
    for (std::size_t i = 0; i < komutlar.size(); ++i)
      if (komutlar[i].first == y) return i;
    return komutlar.size();
  };
  EXPECT_LT(sira("Browser.setDownloadBehavior"), sira("Page.navigate"));
  EXPECT_EQ(gonderilen("Browser.setDownloadBehavior"),
            std::vector<std::string>{R"({"behavior":"deny","eventsEnabled":true})"});
  EXPECT_TRUE(fs::is_empty(indirilen));
  EXPECT_FALSE(fs::exists(_kok->yol() / "HOME" / "Downloads"));
  // What every start of this browser writes on a fresh account, whatever the page does: the
  // desktop settings store in the user's runtime folder, which holds nothing of the page (the
  // shader cache and the crash reporter's settings stay in the profile).
  const std::vector<fs::path> tarayici_izleri = {_kok->yol() / "XDG_RUNTIME_DIR" / "dconf"};
  std::set<std::string> yeni;
  for (const auto& y : _agac(_kok->yol(), izinli)) {
    const bool baslangic =
        std::any_of(tarayici_izleri.begin(), tarayici_izleri.end(),
                    [&](const fs::path& b) { return y.starts_with(b.string() + "/"); });
    if (!once.count(y) && !baslangic) yeni.insert(y);
  }
  std::string yeni_metni;
  for (const auto& y : yeni) yeni_metni += y + "\n";
  EXPECT_TRUE(yeni.empty()) << yeni_metni;
  EXPECT_EQ(gecicide(), once_gecici);
  for (const auto& y : _agac(_kok->yol()))
    EXPECT_EQ(y.find("evil"), std::string::npos) << y;
  EXPECT_NE(log().find("download refused"), std::string::npos);
}

// An address the server sends as an attachment is a download, not a page: the capture fails
// saying so (with the browser's word for the aborted navigation), refuses the download and
// writes nothing of it.
TEST_F(YakalayiciTarayiciTest, AnAttachmentAddressFailsAsADownload) {
  _indirme_klasoru(_kok->yol());
  try {
    yakala(adres("/evil.sh"), vaka(), {}, {}, 45.0, true, true, std::nullopt, nullptr, ayar);
    ADD_FAILURE() << "captured";
  } catch (const IndirmeAdresi& e) {
    EXPECT_EQ(e.kod, "net::ERR_ABORTED");
    EXPECT_TRUE(e.yarim_silindi());
  }
  EXPECT_NE(log().find("the address is a download, refused"), std::string::npos);
  EXPECT_EQ(test::calistir({"find", _kok->yol().string(), "-name", "*evil*"}).cikti, "");
}

// A request of the page to an address with a login, whether a redirect of the navigation, an
// image or a script's later navigation, stops the capture with the refusal of a typed address
// with a login: the folder is removed, the navigation's request never reaches the server, and
// the password is in no file of the case root, the data folder, the log or the browser's
// profile (archives read inside their gzip members).
TEST_F(YakalayiciTarayiciTest, ARequestWithALoginStopsTheCaptureAndLeavesNoTrace) {
  _indirme_klasoru(_kok->yol());
  const std::string parola = "Gizli-Parola-7Q";
  struct Durum {
    const char* yol;
    bool gitmez;  // the request never reaches the server
  };
  // Besides the page's own: a service worker's fetch and a frame of another site, each
  // redirected there, a WebSocket to such an address, a beacon and a shared worker's fetch
  // redirected there.
  for (const Durum d : {Durum{"/kimlik_yonlendir", true}, Durum{"/kimlik_resim", true},
                        Durum{"/kimlik_sonra", true}, Durum{"/swk/kayit", true},
                        Durum{"/kimlik_cerceve", true}, Durum{"/kimlik_ws", false},
                        Durum{"/kimlik_isaret", true}, Durum{"/kimlik_ortak", true}}) {
    SCOPED_TRACE(d.yol);
    const std::string once = indir(adres("/kimlik_sayac"));
    try {
      yakala(adres(d.yol), vaka(), {}, {}, 45.0, true, true, std::nullopt, nullptr, ayar);
      ADD_FAILURE() << "captured";
    } catch (const KimlikliAdres& e) {
      EXPECT_TRUE(yarim_silindi(e));
      EXPECT_EQ(e.mesaj().find(parola), std::string::npos);
      EXPECT_EQ(e.mesaj().find("kisi"), std::string::npos);
    }
    if (d.gitmez) {
      EXPECT_EQ(indir(adres("/kimlik_sayac")), once);
    }
    EXPECT_TRUE(!fs::exists(vaka()) || fs::is_empty(vaka()));
    for (const fs::path& k : {_gecici->yol(), _kok->yol() / "LOCALAPPDATA", ayar.tarayici.profil,
                              _kok->yol() / "HOME"}) {
      EXPECT_EQ(_tutan_dosyalar(k, parola), std::vector<std::string>{}) << k;
    }
  }
  EXPECT_NE(log().find("a request of the page carried a user name or password; capture stopped"),
            std::string::npos);
}

// Pop-ups and new windows, opened by script and by a link, are closed as they appear and
// counted; the capture stays on the page asked for.
TEST_F(YakalayiciTarayiciTest, PopUpsAreClosedAsTheyAppearAndCounted) {
  // The browser's pop-up blocker would stop the scripted ones before they open.
  ayar.tarayici.ek_argumanlar = {"--disable-popup-blocking"};
  std::int64_t son = -1;  // pop-ups open at the last look
  auto son_bakis = std::chrono::steady_clock::now();
  araya = [&](SayfaBaglantisi& ic) {
    const auto simdi = std::chrono::steady_clock::now();
    if (simdi - son_bakis < std::chrono::milliseconds(300)) return;
    son_bakis = simdi;
    std::int64_t acik = 0;
    for (const auto& b : ic.komut("Target.getTargets")["targetInfos"])
      if (b["type"] == "page" && b.contains("openerId")) ++acik;
    son = acik;
  };
  YakalamaSonucu r = yakala(adres("/acilir"), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  EXPECT_EQ(r.meta["acilir_pencereler"], Deger({{"adet", 3}}));
  EXPECT_EQ(r.meta["indirmeler"], Deger({{"adet", 0}}));
  EXPECT_EQ(r.meta["notlar"], Deger::array({"acilir_kapatildi"}));
  EXPECT_EQ(r.meta["adres_son"], adres("/acilir"));
  EXPECT_EQ(r.meta["baslik"], "acilir");
  EXPECT_EQ(gonderilen("Target.closeTarget").size(), 3u);
  EXPECT_EQ(son, 0);  // none left open at the end
  manifest_tutar(r);
}

// With a system proxy set, a page on a host the browser passes by it (loopback) is reached
// straight: the record notes the proxy and that the page's connection went past it, so that
// its address is said to be the server's.
TEST_F(YakalayiciTarayiciTest, ADirectConnectionPastTheSystemProxyIsNoted) {
  struct Vekil {
    Vekil() { setenv("http_proxy", "http://127.0.0.1:9", 1); }
    ~Vekil() { unsetenv("http_proxy"); }
  };
  YakalamaSonucu r = [&] {
    Vekil vekil;
    return yakala(adres("/turkce"), vaka(), {}, {}, 45.0, true, true, std::nullopt, nullptr,
                  ayar);
  }();
  std::vector<std::string> notlar;
  for (const auto& n : r.meta["notlar"]) notlar.push_back(n.get<std::string>());
  EXPECT_NE(std::find(notlar.begin(), notlar.end(), "sistem_proxy"), notlar.end());
  EXPECT_NE(std::find(notlar.begin(), notlar.end(), "dogrudan_baglanti"), notlar.end());
  EXPECT_EQ(r.meta["sunucu"]["ip"], "127.0.0.1");
  manifest_tutar(r);
}

TEST_F(YakalayiciTarayiciTest, NoBackgroundRequestReachesALoggingProxy) {
  const fs::path betik = _gecici->yol() / "vekil.py";
  const fs::path kayit = _gecici->yol() / "vekil.log";
  test::dosya_yaz(betik, VEKIL);
  const int vekil_portu = test::bos_port();
  const std::string izinli = "127.0.0.1:" + std::to_string(_port);
  is_nesnesi::IsNesnesi vekil;
  vekil.baslat({test::PYTHON3, betik.string(), std::to_string(vekil_portu), kayit.string(), izinli});
  for (int i = 0; i < 100 && !fs::exists(kayit); ++i) {
    auto s = test::calistir(
        {test::PYTHON3, "-c",
         "import socket,sys; socket.create_connection(('127.0.0.1', int(sys.argv[1]))).close()",
         std::to_string(vekil_portu)});
    if (s.cikis_kodu == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // A fresh profile, whose first start is when a browser talks most to its maker.
  ayar.tarayici.profil = _gecici->yol() / "taze_profil";
  // Loopback goes through the proxy too; "localhost" alone goes straight to the server.
  ayar.tarayici.ek_argumanlar = {"--proxy-server=http://127.0.0.1:" + std::to_string(vekil_portu),
                                 "--proxy-bypass-list=<-loopback>;localhost"};
  const auto bas = std::chrono::steady_clock::now();
  YakalamaSonucu r = yakala(adres("/sonsuz_dogrudan"), vaka(), {}, {}, 12.0, true, true, std::nullopt,
                            nullptr, ayar);
  const double sure =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - bas).count();
  EXPECT_GE(sure, r.meta["yukleme_s"].get<double>());
  EXPECT_EQ(r.meta["yukleme_bitisi"], "ust_sinir");
  std::set<std::string> konaklar;
  std::string satirlar = test::dosya_oku(kayit);
  std::size_t bas_i = 0;
  while (bas_i < satirlar.size()) {
    std::size_t son = satirlar.find('\n', bas_i);
    if (son == std::string::npos) son = satirlar.size();
    if (son > bas_i) konaklar.insert(satirlar.substr(bas_i, son - bas_i));
    bas_i = son + 1;
  }
  // The page's own requests went through the proxy, and nothing else did.
  EXPECT_EQ(konaklar, std::set<std::string>{izinli});
  EXPECT_GT(r.meta["yanit_sayisi"].get<int>(), 10);
  // The archive names no proxy's address as the server's, and its warcinfo record says why;
  // the exchange that went straight to its server has the address the network log has.
  const std::string dogrudan = "http://localhost:" + std::to_string(_port) + "/resim.png?d";
  std::string ag_adresi;
  const Deger ag = json_dosyasi(r.klasor / "ag.json");
  for (const auto& y : ag["yanitlar"])
    if (y["url"] == dogrudan) ag_adresi = y["ip"].get<std::string>();
  EXPECT_EQ(ag_adresi, "127.0.0.1");
  Deger w = warcio(r.klasor / "sayfa.warc.gz");
  int yanit = 0;
  for (const auto& k : w) {
    if (k["type"] != "response") continue;
    ++yanit;
    EXPECT_EQ(_alan(k, "warc", "WARC-IP-Address"), k["uri"] == dogrudan ? ag_adresi : "")
        << k["uri"];
  }
  EXPECT_GT(yanit, 10);
  EXPECT_FALSE(_yanit_kaydi(w, dogrudan).is_null());
  const std::string bilgi =
      test::calistir({test::PYTHON3, "-c",
                      "import sys, zlib; sys.stdout.buffer.write(zlib.decompressobj(31)"
                      ".decompress(open(sys.argv[1], 'rb').read()))",
                      (r.klasor / "sayfa.warc.gz").string()})
          .cikti;
  EXPECT_NE(bilgi.find(cekirdek::warc::VEKIL_NOTU), std::string::npos) << bilgi;
}

// Whether another local user could connect to the Unix socket at `yol`: an abstract or
// unnamed socket, or a named one whose folder is not the user's alone.
bool _baskasina_acik(const std::string& yol) {
  if (yol.empty() || yol[0] != '/') return true;
  struct stat st {};
  if (::stat(fs::path(yol).parent_path().c_str(), &st) != 0) return true;
  return st.st_uid != ::geteuid() || (st.st_mode & 077) != 0;
}

// During a capture no process of the browser's tree listens on a TCP socket, or on a Unix
// socket that another local user could connect to: the DevTools connection is a pipe. (The
// browser's own single-instance socket lies in a folder of the user's alone.) Each process's
// descriptors are matched against the listening sockets of its own network namespace; a
// sandboxed helper whose descriptors cannot be read (as a normal user) must then sit in a
// namespace with no listening socket at all. And the capture's tab is the browser's only one.
TEST_F(YakalayiciTarayiciTest, DuringACaptureNoProcessOfTheBrowserListensAndItHasOneTab) {
  bool bakildi = false;
  std::vector<std::string> dinleyen;
  std::size_t surecler = 0, bakilan = 0, bakilamayan = 0;
  Deger hedefler;
  araya = [&](SayfaBaglantisi& sayfa) {
    if (bakildi || adimlar.empty() || adimlar.back() != "yukleniyor") return;
    bakildi = true;
    const auto kok = _tarayici_sureci(ayar.tarayici.profil);
    ASSERT_TRUE(kok) << "no browser process found";
    for (pid_t pid : _agac(*kok)) {
      ++surecler;
      std::map<std::string, std::string> ag;
      try {
        ag = _dinleyenler(pid);
      } catch (const std::exception&) {
        // A helper that ended while the tree was looked at listens on nothing.
        if (!test::surec_calisiyor(pid)) --surecler;
        else ++bakilamayan;
        continue;
      }
      std::error_code ec;
      fs::directory_iterator fd(fs::path("/proc") / std::to_string(pid) / "fd", ec);
      if (ec) {
        if (!test::surec_calisiyor(pid)) --surecler;
        else if (ag.empty()) ++bakilan;
        else ++bakilamayan;
        continue;
      }
      ++bakilan;
      for (; fd != fs::directory_iterator(); fd.increment(ec)) {
        const std::string hedef = fs::read_symlink(fd->path(), ec).string();
        if (ec || !hedef.starts_with("socket:[")) continue;
        const std::string inode = hedef.substr(8, hedef.size() - 9);
        auto it = ag.find(inode);
        if (it == ag.end()) continue;
        if (it->second.starts_with("unix ") && !_baskasina_acik(it->second.substr(5))) continue;
        dinleyen.push_back(std::to_string(pid) + " " + it->second + " " + inode);
      }
    }
    hedefler = sayfa.komut("Target.getTargets", Deger::object(), 10)["targetInfos"];
  };
  YakalamaSonucu r = yakala(adres("/duz"), vaka(), ilerleme(), {}, 45.0, true, false,
                            std::nullopt, nullptr, ayar);
  araya = {};
  ASSERT_TRUE(bakildi);
  EXPECT_TRUE(dinleyen.empty()) << ::testing::PrintToString(dinleyen);
  EXPECT_GE(surecler, 3u);  // the browser, its zygote and the page's process at least
  EXPECT_EQ(bakilamayan, 0u) << "of " << surecler;
  EXPECT_GE(bakilan, surecler);
  std::size_t sekme = 0;
  for (const auto& h : hedefler) sekme += h.value("type", "") == "page";
  EXPECT_EQ(sekme, 1u) << hedefler.dump();
  EXPECT_TRUE(fs::exists(r.klasor / "ekran.png"));
}


// ---- Documents the browser shows in a viewer of its own: a PDF, a picture, a video.

// The box (inclusive) that the pixels `secilen` picks lie in, inside the part of the picture
// from (x0, y0) to (x1, y1); x0 -1 when none does.
struct Kutu {
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
  int en() const { return x1 - x0 + 1; }
  int boy() const { return y1 - y0 + 1; }
};
Kutu _kutu(const Resim& r, int x0, int y0, int x1, int y1,
           const std::function<bool(std::array<int, 3>)>& secilen) {
  Kutu k;
  for (int y = std::max(y0, 0); y <= std::min(y1, r.boy - 1); ++y)
    for (int x = std::max(x0, 0); x <= std::min(x1, r.en - 1); ++x) {
      if (!secilen(r.piksel(x, y))) continue;
      if (k.x0 < 0) k = {x, y, x, y};
      k.x0 = std::min(k.x0, x);
      k.x1 = std::max(k.x1, x);
      k.y0 = std::min(k.y0, y);
      k.y1 = std::max(k.y1, y);
    }
  return k;
}

// The mean difference, per channel of each pixel, between the box `k` of `a` and `b`, which is
// that box's size.
double _fark(const Resim& a, const Kutu& k, const Resim& b) {
  EXPECT_EQ(b.en, k.en());
  EXPECT_EQ(b.boy, k.boy());
  if (b.en != k.en() || b.boy != k.boy()) return 255;
  double toplam = 0;
  for (int y = 0; y < b.boy; ++y)
    for (int x = 0; x < b.en; ++x) {
      const auto p = a.piksel(k.x0 + x, k.y0 + y), q = b.piksel(x, y);
      for (int c = 0; c < 3; ++c) toplam += std::abs(p[c] - q[c]);
    }
  return toplam / (3.0 * b.en * b.boy);
}

// Page `sayfa` of the PDF `dosya` as poppler renders it, `en` x `boy` pixels.
Resim _pdf_sayfasi(const fs::path& dosya, int sayfa, int en, int boy) {
  const fs::path cikti = dosya.parent_path() / ("sayfa-" + std::to_string(sayfa));
  auto s = test::calistir({"pdftoppm", "-png", "-singlefile", "-f", std::to_string(sayfa), "-l",
                           std::to_string(sayfa), "-scale-to-x", std::to_string(en),
                           "-scale-to-y", std::to_string(boy), dosya.string(), cikti.string()});
  EXPECT_EQ(s.cikis_kodu, 0) << s.hata;
  return resim_oku(cikti.string() + ".png");
}

// The picture of a PDF in the browser's viewer shows its first page whole: the page is what
// the window shows apart from the viewer's dark chrome (its toolbar along the top, the
// thumbnails to the left, the scroll bar to the right), and it looks as poppler renders the
// file's first page at that size, not as the second.
void _ilk_sayfa_gorunuyor(const fs::path& ekran, const fs::path& pdf_dosyasi) {
  const Resim e = resim_oku(ekran);
  ASSERT_GT(e.en, 0);
  const Kutu k = _kutu(e, e.en / 4, 60, e.en - 24, e.boy - 1, [](std::array<int, 3> p) {
    return std::max({p[0], p[1], p[2]}) > 120;
  });
  ASSERT_GE(k.x0, 0) << "no page in the picture";
  // A letter page, shown whole: its sides as 612 to 792.
  EXPECT_NEAR(static_cast<double>(k.en()) / k.boy(), 612.0 / 792.0, 0.03) << k.en() << "x" << k.boy();
  EXPECT_GT(k.boy(), e.boy / 2);
  const double birinci = _fark(e, k, _pdf_sayfasi(pdf_dosyasi, 1, k.en(), k.boy()));
  const double ikinci = _fark(e, k, _pdf_sayfasi(pdf_dosyasi, 2, k.en(), k.boy()));
  EXPECT_LT(birinci, 12) << "the picture is not the first page";
  EXPECT_GT(ikinci, birinci + 10);
}

class BelgeTest : public YakalayiciTarayiciTest {
 protected:
  // What the servers sent, by address: the digests of the bodies of every exchange they
  // answered since entry `bas` of the page server's log (and those of the log `ek`, a list of
  // "yol" and "govde" as the page server's, at `ek_kok`).
  std::map<std::string, std::set<std::string>> gonderilen(std::size_t bas, const Deger& ek = {},
                                                         const std::string& ek_kok = "") {
    std::map<std::string, std::set<std::string>> r;
    for (const auto& g : json::oku(indir(adres("/gunluk?" + std::to_string(bas)))))
      r[adres(g["yol"].get<std::string>())].insert(g["govde"].get<std::string>());
    if (ek.is_array())
      for (const auto& g : ek) r[ek_kok + g["yol"].get<std::string>()].insert(g["govde"].get<std::string>());
    return r;
  }

  // The capture `r` of the document at `url` (the bytes `dosya`, of the type `mime`): the record
  // names it archived whole; the archive holds exactly `yanit` response records for its
  // address (0: one or more, as a video's player asks for it again), one of them with the status
  // 200 and its body equal to the file, and no record gives as a server's a body that the server
  // did not send for that address; the network log marks what the browser's own viewer
  // loaded; no MHTML snapshot stands in for the document.
  void belge_arsivde(const YakalamaSonucu& r, const std::string& url, const std::string& dosya,
                     const std::string& mime,
                     const std::map<std::string, std::set<std::string>>& sunulan,
                     std::size_t yanit = 1) {
    const Deger& b = r.meta["belge"];
    ASSERT_TRUE(b.is_object()) << r.meta.dump();
    EXPECT_EQ(b["tur"], mime);
    EXPECT_EQ(b["arsivlendi"], true) << b.dump();
    EXPECT_EQ(b["boyut"], dosya.size());
    EXPECT_EQ(b["sha256"], _sha256(dosya));
    EXPECT_TRUE(b["neden"].is_null());
    for (const auto& n : r.meta["notlar"]) {
      EXPECT_NE(n, "belge_arsivlenmedi");
      EXPECT_NE(n, "belge_cizilmedi");
    }
    EXPECT_FALSE(fs::exists(r.klasor / "sayfa.mhtml"));

    const Deger w = warcio(r.klasor / "sayfa.warc.gz");
    std::size_t adreste = 0, butun = 0;
    for (const auto& k : w) {
      if (k["type"] != "response") continue;
      const std::string govde = cekirdek::base64::coz(k["govde"].get<std::string>());
      const std::string u = k["uri"].get<std::string>();
      if (u == url) {
        ++adreste;
        if (k["status"].get<std::string>().starts_with("HTTP/1.1 200") && govde == dosya) ++butun;
        EXPECT_TRUE(_alan(k, "warc", "WARC-Truncated").empty()) << k["warc"].dump();
        EXPECT_TRUE(_alan(k, "warc", "WARC-Response-Source").empty()) << k["warc"].dump();
      }
      if (!_alan(k, "warc", "WARC-Truncated").empty()) {
        EXPECT_TRUE(govde.empty()) << u;
        continue;
      }
      const auto s = sunulan.find(u);
      EXPECT_TRUE(s != sunulan.end() && s->second.count(_sha256(govde)))
          << u << ": " << govde.size() << " bytes the server did not send";
    }
    if (yanit > 0)
      EXPECT_EQ(adreste, yanit) << w.dump();
    else
      EXPECT_GE(adreste, 1u) << w.dump();
    EXPECT_EQ(butun, 1u);

    // What the viewer loaded is the browser's own, in the network log as in the archive.
    const Deger ag = json_dosyasi(r.klasor / "ag.json");
    for (const auto& y : ag["yanitlar"]) {
      const std::string u = y["url"].get<std::string>();
      if (!u.starts_with("http:") && !u.starts_with("https:")) {
        EXPECT_EQ(y["kaynak"], "goruntuleyici") << y.dump();
      }
    }
    manifest_tutar(r);
  }
};

// A PDF opened as the address, and one reached by a link of a page and served in byte ranges as
// well: each is archived once, as the file the server sent with the server's head, and pictured
// as the viewer shows its first page. A PDF in a frame of that page is archived as its file too.
TEST_F(BelgeTest, APdfIsArchivedAsTheServersFileAndPicturedAsTheViewerShowsIt) {
  const std::string dosya = indir(adres("/belge.pdf"));
  const fs::path pdf_dosyasi = _gecici->yol() / "belge.pdf";
  test::dosya_yaz(pdf_dosyasi, dosya);
  for (const auto& [yol, hedef] : {std::pair{"/belge.pdf", "/belge.pdf"},
                                   std::pair{"/belge_bag", "/belge_aralik.pdf"}}) {
    SCOPED_TRACE(yol);
    const std::size_t bas = std::stoul(indir(adres("/gunluk_boyu")));
    YakalamaSonucu r = yakala(adres(yol), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                              nullptr, ayar);
    belge_arsivde(r, adres(hedef), dosya, "application/pdf", gonderilen(bas));
    EXPECT_EQ(r.meta["belge"]["goruntu"], "ilk_sayfa");
    EXPECT_EQ(r.meta["goruntu"]["yontem"], "goruntuleyici");
    EXPECT_EQ(r.meta["adres_son"], adres(hedef));
    // The response record carries the server's head.
    const Deger k = _yanit_kaydi(warcio(r.klasor / "sayfa.warc.gz"), adres(hedef));
    EXPECT_EQ(_alan(k, "http", "Content-Type"), "application/pdf");
    EXPECT_EQ(_alan(k, "warc", "WARC-IP-Address"), "127.0.0.1");
    EXPECT_EQ(_alan(k, "warc", "WARC-Header-Source"), "raw-http1");
    EXPECT_EQ(_alan(k, "http", "X-Archive-Orig-Content-Length"), std::to_string(dosya.size()));
    if (std::string(hedef) == "/belge_aralik.pdf") {
      EXPECT_EQ(_alan(k, "http", "Accept-Ranges"), "bytes");
      const Deger c = _yanit_kaydi(warcio(r.klasor / "sayfa.warc.gz"), adres("/belge.pdf?cerceve"));
      ASSERT_TRUE(c.is_object());
      EXPECT_EQ(cekirdek::base64::coz(c["govde"].get<std::string>()), dosya);
    }
    _ilk_sayfa_gorunuyor(r.klasor / "ekran.png", pdf_dosyasi);
  }
}

// The same over HTTP/2 (a server of node's over TLS, whose certificate the browser is told to
// take): the head is rebuilt from the browser's header list, the body is the server's file.
TEST_F(BelgeTest, APdfOverHttp2IsArchivedAsTheServersFile) {
  const std::string dosya = indir(adres("/belge.pdf"));
  const fs::path k = _gecici->yol();
  test::dosya_yaz(k / "belge.pdf", dosya);
  const Sertifika tls = _sertifika(k, "127.0.0.1", true);
  ASSERT_FALSE(tls.parmak_izi.empty());
  const std::string& spki = tls.parmak_izi;
  test::dosya_yaz(k / "h2.js", R"JS(
const http2 = require("http2"), fs = require("fs"), crypto = require("crypto");
const [port, anahtar, sertifika, belge, gunluk] = process.argv.slice(2);
const PDF = fs.readFileSync(belge);
const s = http2.createSecureServer({key: fs.readFileSync(anahtar), cert: fs.readFileSync(sertifika)});
s.on("stream", (akis, bas) => {
  const yol = bas[":path"];
  let durum = 404, govde = Buffer.from("yok"), ek = {"content-type": "text/plain"};
  if (yol === "/belge.pdf") {
    durum = 200; govde = PDF;
    ek = {"content-type": "application/pdf", "accept-ranges": "bytes", "cache-control": "no-store"};
    const a = /^bytes=(\d*)-(\d*)$/.exec(bas["range"] || "");
    if (a && (a[1] || a[2])) {
      const ilk = a[1] ? +a[1] : Math.max(PDF.length - +a[2], 0);
      const son = a[1] && a[2] ? Math.min(+a[2], PDF.length - 1) : PDF.length - 1;
      durum = 206; govde = PDF.subarray(ilk, son + 1);
      ek["content-range"] = `bytes ${ilk}-${son}/${PDF.length}`;
    }
  }
  akis.respond({":status": durum, "content-length": govde.length, ...ek});
  akis.end(govde);
  fs.appendFileSync(gunluk, JSON.stringify({yol, durum,
      govde: crypto.createHash("sha256").update(govde).digest("hex")}) + "\n");
});
s.listen(+port, "127.0.0.1", () => fs.writeFileSync(gunluk + ".hazir", ""));
)JS");
  const int port = test::bos_port();
  is_nesnesi::IsNesnesi sunucu;
  auto node = test::calistir({"sh", "-c", "command -v node"});
  ASSERT_EQ(node.cikis_kodu, 0) << "run scripts/kur to install node";
  while (!node.cikti.empty() && node.cikti.back() == '\n') node.cikti.pop_back();
  sunucu.baslat({node.cikti, (k / "h2.js").string(), std::to_string(port), (k / "anahtar.pem").string(),
                 (k / "sertifika.pem").string(), (k / "belge.pdf").string(),
                 (k / "h2_gunluk").string()});
  for (int i = 0; i < 100 && !fs::exists(k / "h2_gunluk.hazir"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(fs::exists(k / "h2_gunluk.hazir"));
  ayar.tarayici.ek_argumanlar = {"--ignore-certificate-errors-spki-list=" + spki};
  const std::string kok = "https://127.0.0.1:" + std::to_string(port);
  YakalamaSonucu r = yakala(kok + "/belge.pdf", vaka(), {}, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  Deger gunluk = Deger::array();
  std::istringstream satirlar(test::dosya_oku(k / "h2_gunluk"));
  for (std::string satir; std::getline(satirlar, satir);) gunluk.push_back(json::oku(satir));
  belge_arsivde(r, kok + "/belge.pdf", dosya, "application/pdf", gonderilen(0, gunluk, kok));
  const Deger kayit = _yanit_kaydi(warcio(r.klasor / "sayfa.warc.gz"), kok + "/belge.pdf");
  EXPECT_EQ(_alan(kayit, "warc", "WARC-Header-Source"), "cdp-reconstructed");
  const Deger ana = json_dosyasi(r.klasor / "ag.json")["ana_belge"];
  EXPECT_EQ(ana["url"], kok + "/belge.pdf");
  EXPECT_EQ(ana["protokol"], "h2");
  _ilk_sayfa_gorunuyor(r.klasor / "ekran.png", k / "belge.pdf");
}

// A picture and a video opened as the address: each archived as the server's file under the
// server's head, the picture showing it.
TEST_F(BelgeTest, APictureAndAVideoOpenedAsTheAddressAreArchivedAsTheServersFiles) {
  {
    const std::string dosya = indir(adres("/resim_belge.png"));
    const std::size_t bas = std::stoul(indir(adres("/gunluk_boyu")));
    YakalamaSonucu r = yakala(adres("/resim_belge.png"), vaka(), {}, {}, 45.0, true, true,
                              std::nullopt, nullptr, ayar);
    belge_arsivde(r, adres("/resim_belge.png"), dosya, "image/png", gonderilen(bas));
    EXPECT_EQ(r.meta["belge"]["goruntu"], "sayfa");
    // The browser shows the picture as it is, on its own dark ground.
    test::dosya_yaz(_gecici->yol() / "resim.png", dosya);
    const Resim asil = resim_oku(_gecici->yol() / "resim.png");
    const Resim e = resim_oku(r.klasor / "ekran.png");
    const auto zemin = e.piksel(0, 0);
    const Kutu k = _kutu(e, 0, 0, e.en - 1, e.boy - 1, [&](std::array<int, 3> p) {
      return std::abs(p[0] - zemin[0]) + std::abs(p[1] - zemin[1]) + std::abs(p[2] - zemin[2]) > 6;
    });
    ASSERT_GE(k.x0, 0);
    EXPECT_LT(_fark(e, k, asil), 2);
  }
  {
    const std::string dosya = indir(adres("/video.webm"));
    const std::size_t bas = std::stoul(indir(adres("/gunluk_boyu")));
    YakalamaSonucu r = yakala(adres("/video.webm"), vaka(), {}, {}, 10.0, true, true,
                              std::nullopt, nullptr, ayar);
    // Its player asks the server for it again, in a byte range of its own: another exchange of
    // that address, the server's as well.
    belge_arsivde(r, adres("/video.webm"), dosya, "video/webm", gonderilen(bas), 0);
    EXPECT_EQ(r.meta["belge"]["goruntu"], "sayfa");
    // The picture shows a frame of the video, not an empty window.
    const Resim e = resim_oku(r.klasor / "ekran.png");
    const auto zemin = e.piksel(0, 0);
    const Kutu k = _kutu(e, 0, 0, e.en - 1, e.boy - 1, [&](std::array<int, 3> p) {
      return std::abs(p[0] - zemin[0]) + std::abs(p[1] - zemin[1]) + std::abs(p[2] - zemin[2]) > 30;
    });
    EXPECT_GE(k.en(), 200);
    EXPECT_GE(k.boy(), 150);
  }
}

// What a logging server sent, by address: the digests of the bodies it sent for each, since
// entry `bas` of its log, against the response records of the archive `w` (as warcio reads
// it): a record without a WARC-Truncated mark holds a body the server sent for its address, and
// a marked one holds a part the server sent, from its start, or nothing.
void _sunucunun_ya_da_isaretli(const Deger& w,
                               const std::map<std::string, std::set<std::string>>& sunulan,
                               const std::map<std::string, std::string>& gonderilen_baytlar) {
  for (const auto& k : w) {
    if (k["type"] != "response") continue;
    const std::string u = k["uri"].get<std::string>();
    const std::string govde = cekirdek::base64::coz(k["govde"].get<std::string>());
    if (!_alan(k, "warc", "WARC-Truncated").empty()) {
      const auto g = gonderilen_baytlar.find(u);
      if (g != gonderilen_baytlar.end()) {
        EXPECT_EQ(g->second.substr(0, govde.size()), govde) << u << ": not a part the server sent";
      }
      continue;
    }
    const auto s = sunulan.find(u);
    EXPECT_TRUE(s != sunulan.end() && s->second.count(_sha256(govde)))
        << u << ": " << govde.size() << " bytes the server did not send, unmarked";
  }
}

// An XML document that names an XSLT stylesheet is turned by the browser into another
// document, whose copy is all the browser keeps of it, and the stylesheet's body it keeps not
// at all: the archive holds the server's XML byte for byte and the stylesheet's body, both as
// the server sent them, taken as they came, and no record gives the transformed document as
// the server's.
TEST_F(BelgeTest, AnXmlPageWithAStylesheetIsArchivedAsTheServersXmlAndItsStylesheet) {
  const std::string xml = indir(adres("/xslt.xml")), xsl = indir(adres("/xslt.xsl"));
  const std::size_t bas = std::stoul(indir(adres("/gunluk_boyu")));
  YakalamaSonucu r = yakala(adres("/xslt.xml"), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                            nullptr, ayar);
  // The browser shows the stylesheet's output.
  EXPECT_EQ(r.meta["baslik"], "katalog");
  const Deger w = warcio(r.klasor / "sayfa.warc.gz");
  for (const auto& [yol, govde] : {std::pair{"/xslt.xml", xml}, std::pair{"/xslt.xsl", xsl}}) {
    SCOPED_TRACE(yol);
    const Deger k = _yanit_kaydi(w, adres(yol));
    ASSERT_TRUE(k.is_object()) << w.dump();
    EXPECT_EQ(cekirdek::base64::coz(k["govde"].get<std::string>()), govde);
    EXPECT_EQ(_alan(k, "warc", "WARC-Truncated"), "");
    EXPECT_EQ(_alan(k, "warc", "WARC-IP-Address"), "127.0.0.1");
    EXPECT_EQ(_alan(k, "http", "X-Archive-Orig-Content-Length"), std::to_string(govde.size()));
  }
  _sunucunun_ya_da_isaretli(w, gonderilen(bas), {});
  const Deger ag = json_dosyasi(r.klasor / "ag.json");
  for (const auto& y : ag["yanitlar"])
    EXPECT_TRUE(y["govde_eksik"].is_null()) << y.dump();
  EXPECT_TRUE(r.meta["belge"].is_null());
  manifest_tutar(r);
}

// A body whose server stops before the length it announced is never archived as whole: a PDF
// and a picture opened as the address, taken as they came, and a page's pictures, one cut by
// the server's close and one by its reset of the connection. Each is marked for what cut it,
// in the archive (length, disconnect) as in the network log, with the part that came or none;
// the record says of the document at the address that it came cut.
TEST_F(BelgeTest, ABodyCutBeforeItsAnnouncedLengthIsArchivedMarkedNeverWhole) {
  const std::string pdf = indir(adres("/belge.pdf")), png = indir(adres("/resim.png"));
  struct Durum {
    const char* yol;
    std::vector<std::tuple<const char*, std::string, const char*, const char*>>
        kesikler;  // address, the whole body, WARC-Truncated, govde_eksik
    const char* belge;  // the viewer's kind of the document at the address, or ""
  };
  const std::vector<Durum> durumlar = {
      {"/kesik.pdf", {{"/kesik.pdf", pdf, "length", "kesik"}}, "pdf"},
      {"/kesik_resim.png", {{"/kesik_resim.png", png, "length", "kesik"}}, "resim"},
      {"/kesikli",
       {{"/kesik.png", png, "length", "kesik"}, {"/kopuk.png", png, "disconnect", "kopma"}},
       ""},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.yol);
    const std::size_t bas = std::stoul(indir(adres("/gunluk_boyu")));
    YakalamaSonucu r = yakala(adres(d.yol), vaka(), {}, {}, 45.0, true, true, std::nullopt,
                              nullptr, ayar);
    const Deger w = warcio(r.klasor / "sayfa.warc.gz");
    const Deger ag = json_dosyasi(r.klasor / "ag.json");
    std::map<std::string, std::string> butunler;
    for (const auto& [yol, butun, kesik, eksik] : d.kesikler) {
      SCOPED_TRACE(yol);
      butunler[adres(yol)] = butun;
      const Deger k = _yanit_kaydi(w, adres(yol));
      ASSERT_TRUE(k.is_object()) << w.dump();
      EXPECT_EQ(_alan(k, "warc", "WARC-Truncated"), kesik);
      EXPECT_EQ(_alan(k, "http", "X-Archive-Orig-Content-Length"), std::to_string(butun.size()));
      EXPECT_LT(cekirdek::base64::coz(k["govde"].get<std::string>()).size(), butun.size());
      int girdi = 0;
      for (const auto& y : ag["yanitlar"])
        // (Not the browser's viewer's page made under the document's address.)
        if (y["url"] == adres(yol) && y["kaynak"] != "goruntuleyici") {
          ++girdi;
          EXPECT_EQ(y["govde_eksik"], eksik);
        }
      EXPECT_GE(girdi, 1);
    }
    // A document taken as it came keeps the part the server sent.
    if (std::string_view(d.belge).size() > 0) {
      const auto& [yol, butun, kesik, eksik] = d.kesikler[0];
      const Deger k = _yanit_kaydi(w, adres(yol));
      EXPECT_EQ(cekirdek::base64::coz(k["govde"].get<std::string>()), butun.substr(0, butun.size() / 2));
      const Deger& b = r.meta["belge"];
      ASSERT_TRUE(b.is_object()) << r.meta.dump();
      EXPECT_EQ(b["goruntuleyici"], d.belge);
      EXPECT_EQ(b["arsivlendi"], false);
      EXPECT_EQ(b["neden"], "kesik");
      EXPECT_EQ(ag["ana_belge"]["govde_eksik"], "kesik");
    }
    const auto& notlar = r.meta["notlar"];
    EXPECT_EQ(std::count(notlar.begin(), notlar.end(), "belge_kesik"),
              std::string_view(d.belge).empty() ? 0 : 1) << notlar.dump();
    EXPECT_EQ(std::count(notlar.begin(), notlar.end(), "belge_arsivlenmedi"), 0);
    _sunucunun_ya_da_isaretli(w, gonderilen(bas), butunler);
    manifest_tutar(r);
  }
}

// The page's own document reset by its server in the middle of its body: the load wait ends at
// once, not at its upper limit, and the record says why, with the browser's word for it; the
// archive marks the document as broken off and the browser's picture of what came is taken.
TEST_F(BelgeTest, ADocumentResetMidBodyEndsTheLoadAtOnceWithItsNote) {
  const double ust = 45.0;
  const auto t0 = std::chrono::steady_clock::now();
  YakalamaSonucu r = yakala(adres("/kopuk_sayfa"), vaka(), {}, {}, ust, true, true, std::nullopt,
                            nullptr, ayar);
  const double sure = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(r.meta["yukleme_bitisi"], "belge_kesildi");
  const Deger& kesinti = r.meta["yukleme_kesintisi"];
  ASSERT_TRUE(kesinti.is_object()) << r.meta.dump();
  EXPECT_EQ(kesinti["hata"], "net::ERR_CONNECTION_RESET");
  // The wait the capture measured is inside the whole capture the test measured, which stays
  // well below the upper limit it would otherwise have waited for.
  EXPECT_LE(r.meta["yukleme_s"].get<double>(), sure);
  EXPECT_LT(sure, ust);
  const auto& notlar = r.meta["notlar"];
  EXPECT_EQ(std::count(notlar.begin(), notlar.end(), "belge_kesik"), 1) << notlar.dump();
  const Deger w = warcio(r.klasor / "sayfa.warc.gz");
  const Deger k = _yanit_kaydi(w, adres("/kopuk_sayfa"));
  ASSERT_TRUE(k.is_object()) << w.dump();
  EXPECT_EQ(_alan(k, "warc", "WARC-Truncated"), "disconnect");
  // The record holds what the browser received before the reset: a part of what the server
  // sent, from its start.
  const std::string gonderilen = indir(adres("/kopuk_sayfa_gonderilen"));
  const std::string govde = cekirdek::base64::coz(k["govde"].get<std::string>());
  EXPECT_FALSE(govde.empty());
  EXPECT_TRUE(gonderilen.starts_with(govde)) << govde.size() << " of " << gonderilen.size();
  EXPECT_NE(govde.find("gelen bolum"), std::string::npos);
  EXPECT_EQ(json_dosyasi(r.klasor / "ag.json")["ana_belge"]["govde_eksik"], "kopma");
  EXPECT_TRUE(fs::exists(r.klasor / "ekran.png"));
  // The snapshot holds the part of the document that came, and nothing the server never sent.
  const std::string mhtml = test::dosya_oku(r.klasor / "sayfa.mhtml");
  EXPECT_NE(mhtml.find("gelen bolum"), std::string::npos);
  EXPECT_EQ(mhtml.find("gelmeyen"), std::string::npos);
  manifest_tutar(r);
}


// The process of `betik` (a script run through its interpreter) once it has stopped itself;
// none when it did not within `sure` seconds.
std::optional<pid_t> _durmus_betik(const fs::path& betik, double sure) {
  const auto son = std::chrono::steady_clock::now() + std::chrono::duration<double>(sure);
  while (std::chrono::steady_clock::now() < son) {
    for (const auto& g : fs::directory_iterator("/proc")) {
      const std::string ad = g.path().filename().string();
      if (ad.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string komut, durum;
      try {
        // A process that ends meanwhile fails the read (ESRCH): it is not the one.
        std::ifstream c(g.path() / "cmdline", std::ios::binary), d(g.path() / "stat");
        komut.assign(std::istreambuf_iterator<char>(c), std::istreambuf_iterator<char>());
        durum.assign(std::istreambuf_iterator<char>(d), std::istreambuf_iterator<char>());
      } catch (const std::ios_base::failure&) {
        continue;
      }
      const auto kapanis = durum.rfind(')');
      if (komut.find(betik.string() + '\0') == std::string::npos || kapanis == std::string::npos ||
          durum.compare(kapanis, 4, ") T ") != 0)
        continue;
      return static_cast<pid_t>(std::stoi(ad));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// The browser held back while it starts, as on a machine so busy that it gets no time: it
// stops itself (SIGSTOP) before it runs. Held for many times what a start takes here and let
// go within the bound of the start's wait, the capture ends whole; held past the bound, it
// fails with the bound and the words that the machine was too busy for the browser; a Stop
// during the wait ends the capture within a second of it, however long the kernel then takes
// to end the stopped process (what the engine measured of that is taken off).
TEST_F(YakalayiciTarayiciTest, ABrowserHeldBackWhileItStartsIsWaitedForUpToTheBound) {
  using saat = std::chrono::steady_clock;
  const auto gercek = tarayici::tarayici_bul(tarayici::adaylar());
  ASSERT_TRUE(gercek);
  const fs::path betik = _gecici->yol() / "tutulan-tarayici";
  test::dosya_yaz(betik, "#!/bin/sh\nkill -STOP $$\nexec '" + gercek->string() + "' \"$@\"\n");
  fs::permissions(betik, fs::perms::owner_all);
  EXPECT_EQ(tarayici::TarayiciAyari{}.uc_bekleme, 120);  // the product's bound
  ayar.tarayici.adaylar = {betik};
  ayar.tarayici.uc_bekleme = 12;
  const double bekleme = ayar.tarayici.uc_bekleme;
  enum Son { BUTUN, SINIRDA, DURDURULDU };
  struct Durum {
    const char* ad;
    double tutma;  // s the browser is held (let go after, or asked to stop after, or never)
    Son son;
  };
  for (const Durum& d : {Durum{"let go", 0.6 * bekleme, BUTUN},
                         Durum{"past the bound", 0, SINIRDA},
                         Durum{"stop", 0.4 * bekleme, DURDURULDU}}) {
    SCOPED_TRACE(d.ad);
    const fs::path v = _gecici->yol() / "vakalar" / d.ad;  // a case of its own
    adimlar.clear();
    gunluk::gunlugu_kapat();
    fs::remove_all(_gecici->yol() / "gunluk");
    gunluk::gunlugu_kur((_gecici->yol() / "gunluk").string());
    std::atomic<bool> dur{false}, durdur{false};
    std::optional<saat::time_point> tutuldu, birakildi, istendi;
    std::thread tutan([&] {
      const std::optional<pid_t> pid = _durmus_betik(betik, 30);
      if (!pid) return;
      tutuldu = saat::now();
      if (d.son == SINIRDA) return;  // it stays stopped until the capture ends its job
      while (!dur && saat::now() - *tutuldu < std::chrono::duration<double>(d.tutma))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (d.son == BUTUN) {
        kill(*pid, SIGCONT);
        birakildi = saat::now();
      } else {
        istendi = saat::now();
        durdur = true;
      }
    });
    const auto iptal = [&] { return durdur.load(); };
    std::optional<YakalamaSonucu> r;
    std::exception_ptr hata;
    try {
      r = yakala(adres("/duz"), v, ilerleme(), iptal, 45.0, true, true, std::nullopt, nullptr, ayar);
    } catch (...) {
      hata = std::current_exception();
    }
    const auto bitti = saat::now();
    dur = true;
    tutan.join();
    ASSERT_TRUE(tutuldu) << "the browser was never held";
    const double gecen = std::chrono::duration<double>(bitti - *tutuldu).count();
    switch (d.son) {
      case BUTUN:
        ASSERT_FALSE(hata) << tur_adi(hata);
        ASSERT_TRUE(birakildi);
        EXPECT_GE(gecen, d.tutma);
        EXPECT_EQ(adimlar, std::vector<std::string>(ADIMLAR.begin(), ADIMLAR.end()));
        EXPECT_EQ(_dosyalar(r->klasor),
                  (std::set<std::string>{"ekran.png", "sayfa.mhtml", "ag.json", "sayfa.warc.gz",
                                         "yakalama.json", "manifest.json"}));
        break;
      case SINIRDA:
        try {
          std::rethrow_exception(hata);
        } catch (const tarayici::TarayiciBaslamadi& e) {
          EXPECT_EQ(e.saniye, bekleme);
          EXPECT_EQ(e.mesaj(), "machine too busy for the browser to answer within 12 s");
        } catch (...) {
          ADD_FAILURE() << tur_adi(std::current_exception());
        }
        EXPECT_GE(gecen, bekleme - 1.0);  // the start began a moment before the hold was seen
        EXPECT_LT(gecen, bekleme + 10.0);
        EXPECT_NE(log().find("browser did not start: machine too busy for the browser to answer "
                             "within 12 s"),
                  std::string::npos);
        EXPECT_TRUE(!fs::exists(v) || fs::is_empty(v));
        break;
      case DURDURULDU: {
        try {
          std::rethrow_exception(hata);
        } catch (const YakalamaIptal&) {
        } catch (...) {
          ADD_FAILURE() << tur_adi(std::current_exception());
        }
        ASSERT_TRUE(istendi);
        // What the engine measured of ending the browser's processes after the Stop, at most
        // what passed since it.
        const std::string l = log();
        const std::string iz = "browser ended after a cancel in ";
        const auto i = l.rfind(iz);
        ASSERT_NE(i, std::string::npos) << l;
        const double olculen = std::stod(l.substr(i + iz.size())) / 1000.0;
        const double sonra = std::chrono::duration<double>(bitti - *istendi).count();
        EXPECT_LE(olculen, sonra + 0.01);
        EXPECT_LT(sonra - olculen, 1.0) << sonra << " s after the Stop, " << olculen
                                        << " s of them ending the browser";
        EXPECT_TRUE(!fs::exists(v) || fs::is_empty(v));
        break;
      }
    }
    EXPECT_TRUE(tarayici::profil_bosaldi(ayar.tarayici.profil, 30));
  }
}

}  // namespace
}  // namespace kestrova::sistem::yakalayici
