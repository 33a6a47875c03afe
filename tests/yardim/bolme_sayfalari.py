"""Pages of numbered, differently coloured bands that scroll in panes, in frames, appear only
while they are in the window, or are addressed by a fragment far down, served on 127.0.0.1 by
python3's http.server. Arguments: the port, and the folder of sayfalar.py. A page of another
site is the same server reached as "localhost"."""

import http.server
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[2])
from sayfalar import Isleyici, png  # noqa: E402

RESIM = png(40, 30)

BAS = "<!doctype html><meta charset=utf-8>"
SIFIR = "<style>html,body{margin:0}</style>"


def bant_rengi(i):
    # The colour of band i; the test computes the same.
    return (30 + 20 * (i % 10), 30 + 20 * (i // 10 % 10), 100 + 30 * (i // 100))


def bantlar(ilk, sayi, boy, sinif="b", kimlik=False):
    return "".join("<div class='%s'%s style='height:%dpx;background:rgb(%d,%d,%d)'>%d</div>"
                   % ((sinif, " id=b%d" % i if kimlik else "", boy) + bant_rengi(i) + (i,))
                   for i in range(ilk, ilk + sayi))


# 150 bands of 40 px in a pane as high as the window.
BOLME = bantlar(0, 150, 40)
# Bands hidden until they come into the window and hidden again once they leave, fading in.
BELIREN = ("<style>.r{opacity:0;transition:opacity .4s}.r.g{opacity:1}</style><script>"
           "addEventListener('DOMContentLoaded', () => { const g = new IntersectionObserver(l => "
           "l.forEach(e => e.target.classList.toggle('g', e.isIntersecting)));"
           "document.querySelectorAll('.r').forEach(e => g.observe(e)); });</script>")

SAYFALAR = {
    # A header in the document's flow above a pane of the window's height: the document
    # scrolls by the header's height.
    "/ust_baslik": BAS + SIFIR + "<title>ust</title><header style='height:60px;background:#fff'>"
                   "baslik</header><main style='height:100vh;overflow:auto'>" + BOLME + "</main>",
    # The body's own margin of 8 px around a pane of the window's height.
    "/kenar": BAS + "<title>kenar</title><div style='height:100vh;overflow-y:auto'>" + BOLME
              + "</div>",
    # Two panes of one size, one inside the other: the outer overflows by 40 px (its padding),
    # the inner holds the bands; beside them a side column of text that overflows too.
    "/ic_ice": BAS + SIFIR + "<style>html,body{height:100%;overflow:hidden}</style><title>ic</title>"
               "<div style='display:flex;height:100vh'>"
               "<div id=dis style='flex:1;overflow:auto'><div style='height:100vh;padding-bottom:40px;"
               "box-sizing:content-box'><div id=ic style='height:100%;overflow:auto'>" + BOLME
               + "</div></div></div><div id=yan style='width:200px;overflow:auto'>"
               + "<p>yan metin</p>" * 80 + "</div></div>",
    # An application held in a frame of the same site that fills the window.
    "/cerceveli": BAS + SIFIR + "<style>html,body{height:100%;overflow:hidden}iframe{display:block;"
                  "border:0;width:100%;height:100%}</style><title>cerceveli</title>"
                  "<iframe src=/cerceve_ici></iframe>",
    # Its last band holds an image loaded only once it comes near the window.
    "/cerceve_ici": BAS + SIFIR + "<title>ici</title>" + bantlar(0, 149, 40)
                    + "<div style='height:40px;background:rgb(%d,%d,%d)'>149<img loading=lazy"
                    " src='/resim.png?cerceve' width=20 height=20 style='float:right'></div>"
                    % bant_rengi(149),
    # An application's shell whose pane stands in a shadow root closed to the page's scripts.
    "/kapali": BAS + SIFIR + "<style>html,body{height:100%;overflow:hidden}</style><title>kapali</title>"
               "<div id=kabuk></div><script>const k = document.getElementById('kabuk')"
               ".attachShadow({mode: 'closed'}); k.innerHTML = \"<div style='height:100vh;"
               "overflow:auto'>" + BOLME.replace("'", "\\'") + "</div>\";</script>",
    # A book's index: its text fits one screen, beside a column of 300 links that scrolls.
    "/kitap": BAS + SIFIR + "<title>kitap</title><nav style='position:fixed;left:0;top:0;bottom:0;"
              "width:300px;overflow-y:auto'><ol>" + "".join(
                  "<li><a href='/kitap?%d'>B\u00f6l\u00fcm %d</a>" % (i, i) for i in range(300))
              + "</ol></nav><main style='margin-left:320px'><h1>Kitap</h1><p>Giri\u015f.</p></main>",
    # A page of another site filling the window, inside a frame.
    "/yabanci": BAS + SIFIR + "<style>html,body{height:100%;overflow:hidden}iframe{display:block;"
                "border:0;width:100%;height:100%}</style><title>yabanci</title><iframe></iframe>"
                "<script>document.querySelector('iframe').src = 'http://localhost:' + location.port"
                " + '/cerceve_ici';</script>",
    # 200 bands of 60 px that show only while they are in the window.
    "/beliren": BAS + SIFIR + BELIREN + "<title>beliren</title>" + bantlar(0, 200, 60, "b r"),
    # 500 bands of 60 px, each with its id: an address names one by its fragment; the same with
    # bands that show only while in the window.
    "/uzun": BAS + SIFIR + "<title>uzun</title>" + bantlar(0, 500, 60, kimlik=True),
    "/uzun_beliren": BAS + SIFIR + BELIREN + "<title>uzun</title>"
                     + bantlar(0, 500, 60, "b r", kimlik=True),
}


class H(Isleyici):
    def do_GET(self):
        yol = self.path.split("?")[0]
        if yol == "/resim.png":
            self.gonder(200, "image/png", RESIM)
        elif yol in SAYFALAR:
            self.gonder(200, "text/html; charset=utf-8", SAYFALAR[yol].encode())
        else:
            self.gonder(404, "text/plain", b"yok")


http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
