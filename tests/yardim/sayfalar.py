"""Pieces of the tests' page servers on 127.0.0.1 (python3's http.server): a PNG image made
with zlib alone, and a request handler base that answers with a body and its length, or with
a page that keeps loading."""

import http.server
import struct
import time
import zlib


def png(w, h):
    satir = b"\x00" + b"\x20\x80\xc0" * w
    ham = zlib.compress(satir * h)

    def parca(tur, veri):
        return struct.pack(">I", len(veri)) + tur + veri + struct.pack(">I", zlib.crc32(tur + veri))

    return (b"\x89PNG\r\n\x1a\n" + parca(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + parca(b"IDAT", ham) + parca(b"IEND", b""))


class Isleyici(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def gonder(self, kod, tur, govde, ek=()):
        self.send_response(kod)
        self.send_header("Content-Type", tur)
        self.send_header("Content-Length", str(len(govde)))
        for k, v in ek:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(govde)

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
# one the worker fetches from the server. Every later page of the scope is loaded through the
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
            "  else e.respondWith(fetch(e.request));\n"
            "});\n" % {"onek": onek, "kimlikli": repr(kimlikli) if kimlikli else "false"})
        return 200, "text/javascript", betik.encode()
    if ad == "gercek":
        return 200, "text/plain", b"sunucunun verdigi"
    if ad == "veri":
        return 200, "text/plain", b"veri"
    if ad == "kayit" or ad.startswith("sayfa"):
        iste = "['yapilan', 'gercek'%s]" % (", 'veri'" if kimlikli else "")
        govde = (
            "<!doctype html><meta charset=utf-8><title>%(ad)s</title><p id=s>bekliyor</p>"
            "<script>const yap = () => Promise.all(%(iste)s.map(a => fetch('%(onek)s' + a)"
            ".then(r => r.text()))).then(t => { document.getElementById('s').textContent ="
            " t.join(' / '); document.title = 'hazir'; });"
            "if (navigator.serviceWorker.controller) addEventListener('load', yap); else {"
            "navigator.serviceWorker.addEventListener('controllerchange', yap, {once: true});"
            "navigator.serviceWorker.register('%(onek)sisci.js', {scope: '%(onek)s'}); }"
            "</script>" % {"ad": ad, "iste": iste, "onek": onek})
        return 200, "text/html; charset=utf-8", govde.encode()
    return 404, "text/plain", b"yok"
