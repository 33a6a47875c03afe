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
