"""Pieces of the tests' page servers on 127.0.0.1 (python3's http.server): a PNG image made
with zlib alone, a PDF of a few pages made by hand, and a request handler base that answers
with a body and its length (and notes each such exchange in a log when it is given one), with
a page that keeps loading, with a WebSocket or with an event stream."""

import base64
import hashlib
import http.server
import struct
import threading
import time
import zlib


def png(w, h):
    satir = b"\x00" + b"\x20\x80\xc0" * w
    ham = zlib.compress(satir * h)

    def parca(tur, veri):
        return struct.pack(">I", len(veri)) + tur + veri + struct.pack(">I", zlib.crc32(tur + veri))

    return (b"\x89PNG\r\n\x1a\n" + parca(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + parca(b"IDAT", ham) + parca(b"IEND", b""))


def pdf(sayfa_sayisi=3):
    # A small PDF made by hand: on each page a band of its own colour across the top (red,
    # green, blue, ...) and the page's number in large type, so that a picture of one page
    # tells which page it is.
    renkler = [(0.85, 0.2, 0.2), (0.2, 0.6, 0.25), (0.2, 0.35, 0.8), (0.8, 0.6, 0.1)]
    kids = " ".join("%d 0 R" % (4 + 2 * i) for i in range(sayfa_sayisi))
    nesneler = [b"<< /Type /Catalog /Pages 2 0 R >>",
                ("<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, sayfa_sayisi)).encode(),
                b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"]
    for i in range(sayfa_sayisi):
        r, g, b = renkler[i % len(renkler)]
        akis = ("%.2f %.2f %.2f rg 0 560 612 232 re f 0 0 0 rg BT /F1 160 Tf 220 300 Td (%d) Tj "
                "ET BT /F1 28 Tf 72 120 Td (Sayfa %d / %d) Tj ET"
                % (r, g, b, i + 1, i + 1, sayfa_sayisi)).encode()
        nesneler.append(("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources "
                         "<< /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % (5 + 2 * i)).encode())
        nesneler.append(b"<< /Length %d >>\nstream\n" % len(akis) + akis + b"\nendstream")
    cikti = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
    yerler = []
    for i, o in enumerate(nesneler):
        yerler.append(len(cikti))
        cikti += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
    xref = len(cikti)
    cikti += b"xref\n0 %d\n0000000000 65535 f \n" % (len(nesneler) + 1)
    for y in yerler:
        cikti += b"%010d 00000 n \n" % y
    cikti += (b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n"
              % (len(nesneler) + 1, xref))
    return cikti


def aralik(baslik, boy):
    # The first and last byte that a Range header of one range ("bytes=a-b", "bytes=a-" or
    # "bytes=-n") asks of a body `boy` bytes long; None for no such header.
    if not baslik.startswith("bytes=") or "," in baslik:
        return None
    bas, _, son = baslik[6:].partition("-")
    if bas:
        return int(bas), min(int(son), boy - 1) if son else boy - 1
    return max(boy - int(son), 0), boy - 1


class Isleyici(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # A list that gets one entry per exchange answered through `gonder` or `bos_yanit`: the
    # request line's method and path, the request headers in order, the status, the response
    # headers and the SHA-256 of the body as the server had it before any content coding
    # ("acik" when given, else the bytes sent; the empty body for a HEAD).
    gunluk = None
    _gunluk_kilidi = threading.Lock()

    def log_message(self, *a):
        pass

    def _kaydet(self, kod, basliklar, acik):
        if self.gunluk is None:
            return
        with self._gunluk_kilidi:
            self.gunluk.append({"yontem": self.command, "yol": self.path,
                                "istek": [list(b) for b in self.headers.items()], "durum": kod,
                                "yanit": [list(b) for b in basliklar],
                                "govde": hashlib.sha256(acik).hexdigest()})

    def gonder(self, kod, tur, govde, ek=(), acik=None):
        basliklar = [("Content-Type", tur), ("Content-Length", str(len(govde)))] + list(ek)
        self.send_response(kod)
        for k, v in basliklar:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(govde)
        self._kaydet(kod, basliklar, b"" if self.command == "HEAD" else
                     (govde if acik is None else acik))

    def aralikli(self, tur, govde, ek=()):
        # A body served in byte ranges as well ("Accept-Ranges: bytes"): a request for one
        # range gets 206 and that range alone.
        ek = [("Accept-Ranges", "bytes")] + list(ek)
        a = aralik(self.headers.get("Range", ""), len(govde))
        if a:
            bas, son = a
            self.gonder(206, tur, govde[bas:son + 1],
                        [("Content-Range", "bytes %d-%d/%d" % (bas, son, len(govde)))] + ek)
        else:
            self.gonder(200, tur, govde, ek)

    def kesik(self, tur, govde, gonderilen, kopar=False, ek=(), bekle=0):
        # A head that announces all of `govde` and a body cut after its first `gonderilen`
        # bytes: the server closes the connection there, or, with `kopar`, resets it (after
        # `bekle` seconds). The log notes the bytes that were sent.
        basliklar = [("Content-Type", tur), ("Content-Length", str(len(govde)))] + list(ek)
        self.send_response(200)
        for k, v in basliklar:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(govde[:gonderilen])
        self.wfile.flush()
        self._kaydet(200, basliklar, govde[:gonderilen])
        if bekle:
            time.sleep(bekle)
        if kopar:
            import socket
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                       struct.pack("ii", 1, 0))
            self.connection.close()
        self.close_connection = True

    def bos_yanit(self, kod, ek=()):
        # A response without a body and without a length: a 304, a 204.
        self.send_response(kod)
        for k, v in ek:
            self.send_header(k, v)
        self.end_headers()
        self._kaydet(kod, list(ek), b"")

    def websoket(self, giden, bekle=3):
        # Takes the WebSocket handshake, sends the text frame `giden`, and answers the first
        # text frame the page sends with "yanit: " and its text; then holds the socket open
        # for `bekle` seconds and closes it.
        anahtar = self.headers["Sec-WebSocket-Key"]
        kabul = base64.b64encode(hashlib.sha1(
            (anahtar + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11").encode()).digest()).decode()
        self.send_response(101)
        self.send_header("Upgrade", "websocket")
        self.send_header("Connection", "Upgrade")
        self.send_header("Sec-WebSocket-Accept", kabul)
        self.end_headers()
        self._kaydet(101, [("Upgrade", "websocket"), ("Connection", "Upgrade"),
                           ("Sec-WebSocket-Accept", kabul)], b"")

        def cerceve(metin):
            b = metin.encode()
            return bytes([0x81, len(b)]) + b

        self.wfile.write(cerceve(giden))
        self.wfile.flush()
        bas = self.rfile.read(2)
        if len(bas) == 2:
            n = bas[1] & 0x7F
            maske = self.rfile.read(4)
            veri = bytes(c ^ maske[i % 4] for i, c in enumerate(self.rfile.read(n)))
            self.wfile.write(cerceve("yanit: " + veri.decode()))
            self.wfile.flush()
        time.sleep(bekle)
        self.close_connection = True

    def olay_akisi(self, mesajlar, bekle=30):
        # An event stream: each text of `mesajlar` as one message, then nothing more while the
        # stream stays open for `bekle` seconds.
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        govde = b""
        for m in mesajlar:
            parca = ("data: %s\n\n" % m).encode()
            govde += parca
            self.wfile.write(parca)
            self.wfile.flush()
        self._kaydet(200, [("Content-Type", "text/event-stream"), ("Cache-Control", "no-store")],
                     govde)
        time.sleep(bekle)
        self.close_connection = True

    def yavas(self, sure):
        # The head and the start of the page at once, the rest `sure` seconds later: the
        # navigation commits and the document is still loading.
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(b"<!doctype html><title>yavas</title>" + b" " * 4096)
        self.wfile.flush()
        time.sleep(sure)
        self.wfile.write(b"<p>son</p>")
        self.close_connection = True


# Pages of a site with a service worker, all under one path prefix that is the worker's scope,
# so that the worker controls nothing else of the server. The first page registers the worker
# and, once the worker controls it, asks for two addresses: one the worker answers itself,
# one the worker fetches from the server. Two pages the worker does not pass on: "yavas", which
# the server answers only after a second, while the worker answers with a page of its own
# after 0.2 s; "degis", which the worker fetches and changes. Every later page of the scope is loaded through the
# worker and, once loaded, shows both answers too. With `kimlikli` set (the address of a redirect to an
# address with a login), the worker answers "<prefix>veri" by fetching that address.
def hizmet_iscisi(yol, onek, kimlikli=None):
    """(status, type, body) for `yol` below `onek`, or None when the path is not one of them."""
    if not yol.startswith(onek):
        return None
    ad = yol[len(onek):]
    if ad == "isci.js":
        betik = (
            "self.addEventListener('install', () => self.skipWaiting());\n"
            "self.addEventListener('activate', e => e.waitUntil(self.clients.claim()));\n"
            "self.addEventListener('fetch', e => {\n"
            "  const yol = new URL(e.request.url).pathname;\n"
            "  if (yol === '%(onek)syapilan')\n"
            "    e.respondWith(new Response('iscinin yaptigi', "
            "{headers: {'Content-Type': 'text/plain'}}));\n"
            "  else if (yol === '%(onek)sveri' && %(kimlikli)s)\n"
            "    e.respondWith(fetch(%(kimlikli)s));\n"
            # Network first: the worker's own page when the server is slow to answer.
            "  else if (yol === '%(onek)syavas')\n"
            "    e.respondWith(Promise.race([fetch(e.request), new Promise(r => setTimeout(() => "
            "r(new Response('<title>cevrimdisi</title>OFFLINE PAGE MADE BY THE WORKER', "
            "{headers: {'Content-Type': 'text/html'}})), 200))]));\n"
            # The server's page, changed by the worker.
            "  else if (yol === '%(onek)sdegis')\n"
            "    e.respondWith(fetch(e.request).then(r => r.text()).then(t => new Response("
            "t.replace('SERVER', 'REWRITTEN'), {headers: {'Content-Type': 'text/html'}})));\n"
            "  else e.respondWith(fetch(e.request));\n"
            "});\n" % {"onek": onek, "kimlikli": repr(kimlikli) if kimlikli else "false"})
        return 200, "text/javascript", betik.encode()
    if ad == "gercek":
        return 200, "text/plain", b"sunucunun verdigi"
    if ad == "yavas":
        time.sleep(1.0)
        return 200, "text/html", b"<title>yavas</title>SERVER PAGE, slow to come"
    if ad == "degis":
        return 200, "text/html", b"<title>degis</title>SERVER PAGE the worker changes"
    if ad == "veri":
        return 200, "text/plain", b"veri"
    if ad == "parca":
        return 200, "text/plain", b"p"
    if ad == "stil.css":
        return 200, "text/css", b"body{margin:0;background:#f4efe2}h1{margin:0;padding:20px;" \
            b"background:#1d4e89;color:#fff;font:32px sans-serif}img{margin:20px;width:96px}"
    if ad == "resim.png":
        return 200, "image/png", png(24, 18)
    if ad == "kayit" or ad.startswith("sayfa") or ad == "gorunen":
        iste = "['yapilan', 'gercek'%s]" % (", 'veri'" if kimlikli else "")
        # "sayfa_cok": besides, 900 more addresses fetched through the worker.
        if ad == "sayfa_cok":
            iste = "['yapilan', 'gercek'].concat([...Array(900).keys()].map(i => 'parca?' + i))"
        # "gorunen": a page whose look is its own (a style sheet, a picture) and which shows
        # nothing of what its script fetches, which only its title tells.
        gorunen = ad == "gorunen"
        govde = (
            "<!doctype html><meta charset=utf-8><title>%(ad)s</title>%(bas)s"
            "<script>const yap = () => Promise.all(%(iste)s.map(a => fetch('%(onek)s' + a)"
            ".then(r => r.text()))).then(t => { %(yaz)s document.title = 'hazir'; });"
            "if (navigator.serviceWorker.controller) addEventListener('load', yap); else {"
            "navigator.serviceWorker.addEventListener('controllerchange', yap, {once: true});"
            "navigator.serviceWorker.register('%(onek)sisci.js', {scope: '%(onek)s'}); }"
            "</script>" % {
                "ad": ad, "iste": iste, "onek": onek,
                "bas": ("<link rel=stylesheet href=%sstil.css><h1>G\u00f6r\u00fcnen sayfa</h1>"
                        "<img src=%sresim.png>" % (onek, onek)) if gorunen
                       else "<p id=s>bekliyor</p>",
                "yaz": "" if gorunen else
                       "document.getElementById('s').textContent = t.join(' / ');"})
        return 200, "text/html; charset=utf-8", govde.encode()
    return 404, "text/plain", b"yok"


# A site whose service worker answers its navigations from their navigation preload: the
# worker passes the preload's response on as it is, but for "<prefix>degis", which it changes.
# The worker's script carries validators and answers a request that names them with 304 Not
# Modified, as a server does for the browser's update check of the script. The page that
# registers the worker is "hazir" once the worker controls it with its preload on and the
# browser has checked the script again; every other page is "hazir" as it loads. Answers through the handler `h`; false when the path is not one of
# the site's.
ON_YUKLEME_ETIKETI = '"np-1"'
ON_YUKLEME_TARIHI = "Wed, 01 Jan 2025 00:00:00 GMT"


def on_yukleme(h, yol, onek):
    if not yol.startswith(onek):
        return False
    ad = yol[len(onek):]
    if ad == "isci.js":
        if h.headers.get("If-None-Match") == ON_YUKLEME_ETIKETI:
            h.bos_yanit(304, [("ETag", ON_YUKLEME_ETIKETI), ("Cache-Control", "max-age=0")])
            return True
        betik = (
            "self.addEventListener('install', () => self.skipWaiting());\n"
            "self.addEventListener('activate', e => e.waitUntil("
            "self.registration.navigationPreload.enable().then(() => self.clients.claim())));\n"
            "self.addEventListener('fetch', e => {\n"
            "  if (e.request.mode !== 'navigate') return;\n"
            "  const yol = new URL(e.request.url).pathname;\n"
            "  if (yol === '%(onek)sdegis')\n"
            "    e.respondWith(e.preloadResponse.then(r => r.text()).then(t => new Response("
            "t.replace('SERVER', 'REWRITTEN'), {headers: {'Content-Type': 'text/html'}})));\n"
            "  else e.respondWith(e.preloadResponse.then(r => r || fetch(e.request)));\n"
            "});\n" % {"onek": onek})
        h.gonder(200, "text/javascript", betik.encode(),
                 [("ETag", ON_YUKLEME_ETIKETI), ("Last-Modified", ON_YUKLEME_TARIHI),
                  ("Cache-Control", "max-age=0")])
        return True
    if ad == "kayit":
        govde = ("<!doctype html><meta charset=utf-8><title>kayit</title><p>kayit</p><script>"
                 "navigator.serviceWorker.register('%(onek)sisci.js', {scope: '%(onek)s'});"
                 "const bak = () => navigator.serviceWorker.ready.then(r => "
                 "r.navigationPreload.getState()).then(s => {"
                 " if (s.enabled && navigator.serviceWorker.controller) navigator.serviceWorker"
                 ".ready.then(r => r.update()).then(() => { document.title = 'hazir'; });"
                 " else setTimeout(bak, 50); });"
                 "navigator.serviceWorker.addEventListener('controllerchange', bak); bak();"
                 "</script>" % {"onek": onek})
        h.gonder(200, "text/html; charset=utf-8", govde.encode(), [("Cache-Control", "no-store")])
        return True
    if ad in ("sayfa", "degis"):
        onceden = h.headers.get("Service-Worker-Navigation-Preload", "")
        govde = ("<!doctype html><meta charset=utf-8><title>hazir</title>"
                 "<h1>SERVER PAGE</h1><p id=o>%s</p><p>%s</p>" % (onceden, "x" * 700))
        h.gonder(200, "text/html; charset=utf-8", govde.encode(), [("Cache-Control", "no-store")])
        return True
    return False
