# Pages of numbered, differently coloured bands for the screen-by-screen pictures: parts fixed
# to the window or sticky, a page wider than the window, a page that scrolls smoothly with lazy
# images down it, and one whose window snaps to sections. Each holds an empty section the
# browser paints only near the window, so that it is pictured screen by screen.
# Run: resim1_sayfalari.py PORT FOLDER_OF_sayfalar.py
import http.server, sys
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[2])
from sayfalar import Isleyici, png

BAS = ("<!doctype html><meta charset=utf-8><style>body{margin:0}"
       ".b{color:#fff;font:20px/1 sans-serif;padding:8px;box-sizing:border-box}</style>")
ERTELENEN = "<section style='content-visibility:auto'></section>"
BANT = 60


def renk(i, j=0):
    # The colour of band i (and column j); the test computes the same.
    return (30 + 20 * (i % 10), 30 + 20 * (i // 10 % 10) if j == 0 else 30 + 20 * (j % 10),
            100 + 50 * (i // 100) + (0 if j == 0 else 10 * (i // 10 % 5)))


def bantlar(sayi):
    return "".join("<div class=b style='height:%dpx;background:rgb(%d,%d,%d)'>%d</div>"
                   % ((BANT,) + renk(i) + (i,)) for i in range(sayi))


SAYFALAR = {
    # A header fixed at the top (60 px, magenta) and a footer at the bottom (40 px, cyan), the
    # body's padding keeping the first and last band clear of them.
    "/ust_alt": BAS + "<title>ust alt</title><style>body{padding:60px 0 40px}</style>"
                "<div style='position:fixed;top:0;left:0;right:0;height:60px;background:#f0f'></div>"
                + bantlar(60) +
                "<div style='position:fixed;bottom:0;left:0;right:0;height:40px;background:#0ff'></div>"
                + ERTELENEN,
    # A cookie banner fixed at the bottom (90 px, orange), shown a moment after the load.
    "/cerez": BAS + "<title>cerez</title><style>body{padding-bottom:90px}</style>" + bantlar(60) +
              "<div id=c style='display:none;position:fixed;bottom:0;left:0;right:0;height:90px;"
              "background:#ff8000'></div><script>addEventListener('load', () => setTimeout(() =>"
              " document.getElementById('c').style.display = 'block', 200));</script>" + ERTELENEN,
    # A sticky header (yellow) 120 px high that shrinks to 50 px once the page is scrolled
    # past 100 px, its margin keeping the rows below where they were.
    "/yapiskan": BAS + "<title>yapiskan</title><style>#h{position:sticky;top:0;height:120px;"
                 "background:#ff0;margin-bottom:0;z-index:2}#h.k{height:50px;margin-bottom:70px}"
                 "</style><div id=h></div>" + bantlar(60) +
                 "<script>addEventListener('scroll', () => document.getElementById('h')"
                 ".classList.toggle('k', scrollY > 100));</script>" + ERTELENEN,
    # A header (60 px, green) fixed at the top that shows only once the page is scrolled
    # past 200 px, as a site's bar that comes in below its first screen.
    "/beliren": BAS + "<title>beliren</title><style>#u{display:none;position:fixed;top:0;"
                "left:0;right:0;height:60px;background:#0f0}</style><div id=u></div>"
                + bantlar(60) + "<script>addEventListener('scroll', () => document"
                ".getElementById('u').style.display = scrollY > 200 ? 'block' : 'none');"
                "</script>" + ERTELENEN,
    # A header (60 px, blue) fixed at the top inside an open shadow root.
    "/golgeli": BAS + "<title>golgeli</title><style>body{padding-top:60px}</style><div id=g>"
                "</div>" + bantlar(60) + "<script>document.getElementById('g').attachShadow("
                "{mode: 'open'}).innerHTML = '<div style=\"position:fixed;top:0;left:0;right:0;"
                "height:60px;background:#00f\"></div>';</script>" + ERTELENEN,
    # Smooth scrolling on the root, and five lazy images down the page.
    "/yumusak": BAS + "<title>yumusak</title><style>:root{scroll-behavior:smooth}"
                ".l{position:relative}.l img{position:absolute;right:0;bottom:0}</style>" + "".join(
                    "<div class=l>" + "".join(
                        "<div class=b style='height:%dpx;background:rgb(%d,%d,%d)'>%d</div>"
                        % ((BANT,) + renk(i) + (i,)) for i in range(k * 20, k * 20 + 20)) +
                    "<img loading=lazy src='/resim.png?yumusak%d' width=40 height=30></div>" % k
                    for k in range(5)) + ERTELENEN,
}


def genis():
    # 20 columns of 200 px across, 40 bands down: a tile's colour names its band and column.
    satirlar = []
    for i in range(40):
        satirlar.append("<div style='display:flex;height:%dpx'>" % BANT + "".join(
            "<div style='flex:0 0 200px;background:rgb(%d,%d,%d)'></div>" % renk(i, j + 1)
            for j in range(20)) + "</div>")
    return (BAS + "<title>genis</title><div style='width:4000px'>" + "".join(satirlar)
            + "</div>" + ERTELENEN)


SAYFALAR["/genis"] = genis()
# The window snaps to a point every 90 % of its height (scroll-snap-type on the root).
SAYFALAR["/kenetli"] = (BAS + "<title>kenetli</title><style>html{scroll-snap-type:y mandatory}"
                        "body{position:relative}.k{position:absolute;left:0;width:1px;height:1px;"
                        "scroll-snap-align:start}</style>" + bantlar(80) + "".join(
                            "<div class=k style='top:calc(90vh * %d)'></div>" % k
                            for k in range(12)) + ERTELENEN)
RESIM = png(40, 30)


class H(Isleyici):
    def do_GET(self):
        yol = self.path.split("?")[0]
        if yol in SAYFALAR:
            self.gonder(200, "text/html; charset=utf-8", SAYFALAR[yol].encode())
        elif yol == "/resim.png":
            self.gonder(200, "image/png", RESIM)
        elif yol == "/ping":
            self.gonder(200, "text/plain", b"ok")
        else:
            self.gonder(404, "text/plain", b"yok")


http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
