"""A stand-in for the desktop portal's settings interface on a test bus.

Owns org.freedesktop.portal.Desktop on the bus of DBUS_SESSION_BUS_ADDRESS and answers
org.freedesktop.portal.Settings.Read for ("org.freedesktop.appearance", "color-scheme") with
the value given on the command line ("yok": no such setting), wrapped in two variants as the
real Read does. Prints "hazir" once the name is owned. Each line on standard input is a command:
a number sets the value and sends SettingChanged; "baska" sends SettingChanged for another key;
"metin" sends the colour-scheme key with a text value.
"""
import sys

from gi.repository import Gio, GLib

ARAYUZ = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg type="s" name="namespace" direction="in"/>
      <arg type="s" name="key" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <signal name="SettingChanged">
      <arg type="s" name="namespace"/>
      <arg type="s" name="key"/>
      <arg type="v" name="value"/>
    </signal>
  </interface>
</node>
"""
YOL = "/org/freedesktop/portal/desktop"
ARAYUZ_ADI = "org.freedesktop.portal.Settings"

durum = {"deger": None if sys.argv[1] == "yok" else int(sys.argv[1]), "baglanti": None}


def cagri(baglanti, gonderen, yol, arayuz, yontem, parametreler, cagri_nesnesi):
    ad_alani, anahtar = parametreler.unpack()
    if (ad_alani, anahtar) != ("org.freedesktop.appearance", "color-scheme") or durum["deger"] is None:
        cagri_nesnesi.return_dbus_error("org.freedesktop.portal.Error.NotFound",
                                        "Requested setting not found")
        return
    ic = GLib.Variant("v", GLib.Variant("u", durum["deger"]))
    cagri_nesnesi.return_value(GLib.Variant("(v)", (ic,)))


def gonder(ad_alani, anahtar, deger):
    durum["baglanti"].emit_signal(None, YOL, ARAYUZ_ADI, "SettingChanged",
                                  GLib.Variant("(ssv)", (ad_alani, anahtar, deger)))
    durum["baglanti"].flush_sync(None)


def satir_geldi(kanal, kosul):
    satir = sys.stdin.readline()
    if not satir:
        dongu.quit()
        return False
    komut = satir.strip()
    if komut == "baska":
        gonder("org.freedesktop.appearance", "accent-color", GLib.Variant("u", 1))
    elif komut == "metin":
        gonder("org.freedesktop.appearance", "color-scheme", GLib.Variant("s", "dark"))
    elif komut:
        durum["deger"] = int(komut)
        gonder("org.freedesktop.appearance", "color-scheme", GLib.Variant("u", durum["deger"]))
    print("tamam", flush=True)
    return True


def veri_yolu_alindi(baglanti, ad):
    durum["baglanti"] = baglanti
    bilgi = Gio.DBusNodeInfo.new_for_xml(ARAYUZ)
    baglanti.register_object(YOL, bilgi.interfaces[0], cagri, None, None)


def ad_alindi(baglanti, ad):
    print("hazir", flush=True)


dongu = GLib.MainLoop()
Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop",
                 Gio.BusNameOwnerFlags.NONE, veri_yolu_alindi, ad_alindi, lambda *a: dongu.quit())
GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                  GLib.IOCondition.IN | GLib.IOCondition.HUP, satir_geldi)
dongu.run()
