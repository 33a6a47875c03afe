# Application shells whose content scrolls in a pane, of numbered, differently coloured bands:
# one whose pane holds a sticky header and a sticky footer, one with a header fixed to the
# window over the pane.
# Run: resim4_sayfalari.py PORT FOLDER_OF_sayfalar.py
import http.server, sys
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[2])
from sayfalar import Isleyici

BAS = ("<!doctype html><meta charset=utf-8><style>html,body{margin:0;height:100%;overflow:hidden}"
       ".b{color:#fff;font:20px/1 sans-serif;padding:8px;box-sizing:border-box}</style>")
BANT = 60


def renk(i):
    # The colour of band i; the test computes the same.
    return (30 + 20 * (i % 10), 30 + 20 * (i // 10 % 10), 100 + 50 * (i // 100))


def bantlar(sayi):
    return "".join("<div class=b style='height:%dpx;background:rgb(%d,%d,%d)'>%d</div>"
                   % ((BANT,) + renk(i) + (i,)) for i in range(sayi))


SAYFALAR = {
    # A pane of the window's height whose content begins with a header sticky to its top
    # (60 px, magenta) and ends with a footer sticky to its bottom (40 px, cyan).
    "/yapiskan_bolme": BAS + "<title>yapiskan bolme</title>"
                       "<div id=bolme style='height:100%;overflow:auto'>"
                       "<div style='position:sticky;top:0;height:60px;background:#f0f;z-index:2'>"
                       "</div>" + bantlar(60) +
                       "<div style='position:sticky;bottom:0;height:40px;background:#0ff;"
                       "z-index:2'></div></div>",
    # A header fixed to the window (60 px, yellow) over a pane that fills the window, its
    # padding keeping the first band clear of the header.
    "/sabit_ustte": BAS + "<title>sabit ustte</title>"
                    "<div style='position:fixed;top:0;left:0;right:0;height:60px;background:#ff0;"
                    "z-index:2'></div><div id=bolme style='position:absolute;inset:0;"
                    "overflow:auto;padding-top:60px'>" + bantlar(60) + "</div>",
}


class H(Isleyici):
    def do_GET(self):
        yol = self.path.split("?")[0]
        if yol in SAYFALAR:
            self.gonder(200, "text/html; charset=utf-8", SAYFALAR[yol].encode())
        elif yol == "/ping":
            self.gonder(200, "text/plain", b"ok")
        else:
            self.gonder(404, "text/plain", b"yok")


http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), H).serve_forever()
