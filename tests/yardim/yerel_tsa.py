"""A local RFC 3161 time-stamp authority for the tests, on 127.0.0.1 only.

Every POST is handed to `openssl ts -reply` with the test PKI; the last path component picks
how the server behaves, so that one server serves every case of a test program:

  /            a proper reply to the request
  /baska-nonce a proper reply to another request (same digest, another nonce)
  /nonce-yok   a reply without a nonce
  /bos         status 200 with an empty body
  /500         status 500
  /yonlendir   status 302 to "/"
  /sessiz      reads the request and never answers
  /bozuk       a line that is not an HTTP status line
  /buyuk       status 200 with a DER SEQUENCE of 2 MiB
  /parcali     a proper reply in chunked transfer coding
  /damla       a proper reply whose first bytes come one at a time (?gecikme=s&kac=n)
  /kopuk       a Content-Length larger than the body, then the connection closes
  /reddet      a reply that refuses the request: status 2 (rejection), no token

Started without a signer (no --config), the server echoes the request body where it would
send a time-stamp reply, which serves tests of the HTTP client alone.

Requests proxied to it in absolute form ("POST http://host/x") are served the same way, and
CONNECT opens a tunnel to 127.0.0.1:<--tunel> (the test's HTTPS authority). Every request is
appended as one JSON line (request line, headers, body length) to --kayit.
"""

import argparse
import http.server
import json
import os
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

KILIT = threading.Lock()


def ts_reply(args, sorgu_der):
    if not args.config:
        return sorgu_der
    with tempfile.TemporaryDirectory() as d:
        q = os.path.join(d, "q.tsq")
        r = os.path.join(d, "r.tsr")
        with open(q, "wb") as f:
            f.write(sorgu_der)
        komut = ["openssl", "ts", "-reply", "-config", args.config, "-queryfile", q,
                 "-signer", args.signer, "-inkey", args.inkey, "-out", r]
        if args.chain:
            komut += ["-chain", args.chain]
        with KILIT:
            subprocess.run(komut, check=True, capture_output=True)
        with open(r, "rb") as f:
            return f.read()


def baska_sorgu(ozet_hex, nonce_var):
    komut = ["openssl", "ts", "-query", "-digest", ozet_hex, "-sha256", "-cert"]
    if not nonce_var:
        komut.append("-no_nonce")
    return subprocess.run(komut, check=True, capture_output=True).stdout


def ozet_bul(istek):
    # The digest is the OCTET STRING of 32 bytes inside the message imprint.
    i = istek.index(b"\x04\x20")
    return istek[i + 2:i + 34].hex()


class Isleyici(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *a):
        pass

    def kaydet(self, govde_uzunlugu):
        satir = {"istek": self.requestline, "basliklar": [[k, v] for k, v in self.headers.items()],
                 "govde": govde_uzunlugu, "tls": isinstance(self.connection, ssl.SSLSocket)}
        with KILIT:
            with open(self.server.args.kayit, "a") as f:
                f.write(json.dumps(satir) + "\n")

    def yanit(self, durum, govde, basliklar=()):
        self.send_response(durum)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(govde)))
        for k, v in basliklar:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(govde)

    def do_CONNECT(self):
        self.kaydet(0)
        hedef = socket.create_connection(("127.0.0.1", self.server.args.tunel))
        self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        self.wfile.flush()
        istemci = self.connection

        def aktar(a, b):
            try:
                while True:
                    v = a.recv(65536)
                    if not v:
                        break
                    b.sendall(v)
            except OSError:
                pass
            finally:
                try:
                    b.shutdown(socket.SHUT_WR)
                except OSError:
                    pass

        t = threading.Thread(target=aktar, args=(hedef, istemci), daemon=True)
        t.start()
        aktar(istemci, hedef)
        t.join()
        hedef.close()
        self.close_connection = True

    def do_POST(self):
        uzunluk = int(self.headers.get("Content-Length", "0"))
        istek = self.rfile.read(uzunluk)
        self.kaydet(len(istek))
        bolumler = urllib.parse.urlsplit(self.path)
        kip = bolumler.path.rstrip("/").rsplit("/", 1)[-1]
        sorgu = urllib.parse.parse_qs(bolumler.query)
        if kip == "500":
            self.yanit(500, b"")
        elif kip == "yonlendir":
            self.yanit(302, b"", [("Location", "/")])
        elif kip == "bos":
            self.yanit(200, b"")
        elif kip == "sessiz":
            time.sleep(3600)
        elif kip == "bozuk":
            self.wfile.write(b"SSH-2.0-not-http\r\n\r\n")
        elif kip == "buyuk":
            n = 2 * 1024 * 1024
            self.yanit(200, b"\x30\x83" + n.to_bytes(3, "big") + b"\x00" * n)
        elif kip == "kopuk":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"\x30\x82\x03\xe4" + b"\x00" * 100)
            self.wfile.flush()
            self.close_connection = True
        elif kip == "reddet":
            self.yanit(200, b"\x30\x05\x30\x03\x02\x01\x02")
        elif kip == "baska-nonce":
            self.yanit(200, ts_reply(self.server.args, baska_sorgu(ozet_bul(istek), True)))
        elif kip == "nonce-yok":
            self.yanit(200, ts_reply(self.server.args, baska_sorgu(ozet_bul(istek), False)))
        elif kip == "parcali":
            govde = ts_reply(self.server.args, istek)
            self.wfile.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                             b"Connection: close\r\n\r\n")
            for i in range(0, len(govde), 700):
                parca = govde[i:i + 700]
                self.wfile.write(b"%x\r\n" % len(parca) + parca + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
        elif kip == "damla":
            govde = ts_reply(self.server.args, istek)
            gecikme = float(sorgu.get("gecikme", ["0.01"])[0])
            kac = int(sorgu.get("kac", ["100"])[0])
            ham = (b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(govde)) + govde
            for i in range(min(kac, len(ham))):
                self.wfile.write(ham[i:i + 1])
                self.wfile.flush()
                time.sleep(gecikme)
            self.wfile.write(ham[kac:])
        else:
            self.yanit(200, ts_reply(self.server.args, istek))


class Sunucu(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port-dosyasi", required=True)
    p.add_argument("--kayit", required=True)
    p.add_argument("--config")
    p.add_argument("--signer")
    p.add_argument("--inkey")
    p.add_argument("--chain")
    p.add_argument("--tls-cert")
    p.add_argument("--tls-key")
    p.add_argument("--tunel", type=int, default=0)
    args = p.parse_args()
    sunucu = Sunucu(("127.0.0.1", 0), Isleyici)
    sunucu.args = args
    if args.tls_cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.tls_cert, args.tls_key)
        sunucu.socket = ctx.wrap_socket(sunucu.socket, server_side=True)
    gecici = args.port_dosyasi + ".tmp"
    with open(gecici, "w") as f:
        f.write(str(sunucu.server_address[1]))
    os.rename(gecici, args.port_dosyasi)
    sys.stdout.flush()
    sunucu.serve_forever()


if __name__ == "__main__":
    main()
