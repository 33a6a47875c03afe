#include "kestrova/sistem/pencereler.hpp"

#include "kestrova/cekirdek/metin.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace kestrova::sistem::pencereler {
namespace {

constexpr std::uint32_t ICCCM_SIMGE = 3;  // WM_STATE IconicState

// One connection per call, closed on every way out.
class Baglanti {
 public:
  Baglanti() : _c(xcb_connect(nullptr, nullptr)) {}
  ~Baglanti() {
    if (_c) xcb_disconnect(_c);
  }
  Baglanti(const Baglanti&) = delete;
  Baglanti& operator=(const Baglanti&) = delete;
  bool tamam() const { return _c && !xcb_connection_has_error(_c); }
  xcb_connection_t* c() const { return _c; }
  xcb_window_t kok() const {
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(_c));
    return it.rem ? it.data->root : xcb_window_t{XCB_WINDOW_NONE};
  }

 private:
  xcb_connection_t* _c;
};

template <class T>
using Yanit = std::unique_ptr<T, decltype(&std::free)>;
template <class T>
Yanit<T> yanit(T* p) {
  return Yanit<T>(p, &std::free);
}

xcb_atom_t atom(xcb_connection_t* c, const char* ad) {
  auto y = yanit(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(std::strlen(ad)), ad), nullptr));
  return y ? y->atom : xcb_atom_t{XCB_ATOM_NONE};
}

struct Atomlar {
  xcb_atom_t istif, ad, utf8, durum, ewmh_durum, gizli;
  explicit Atomlar(xcb_connection_t* c)
      : istif(atom(c, "_NET_CLIENT_LIST_STACKING")),
        ad(atom(c, "_NET_WM_NAME")),
        utf8(atom(c, "UTF8_STRING")),
        durum(atom(c, "WM_STATE")),
        ewmh_durum(atom(c, "_NET_WM_STATE")),
        gizli(atom(c, "_NET_WM_STATE_HIDDEN")) {}
};

// The property's value, or absent when the window lacks it (an atom that does not exist yet
// cannot be set on any window).
struct Ozellik {
  xcb_atom_t tur = XCB_ATOM_NONE;
  std::uint8_t bicim = 0;
  std::string bayt;
};
std::optional<Ozellik> ozellik(xcb_connection_t* c, xcb_window_t w, xcb_atom_t ad,
                               std::uint32_t uzunluk_dort = 1u << 16) {
  if (ad == XCB_ATOM_NONE) return std::nullopt;
  auto y = yanit(xcb_get_property_reply(
      c, xcb_get_property(c, 0, w, ad, XCB_GET_PROPERTY_TYPE_ANY, 0, uzunluk_dort), nullptr));
  if (!y || y->type == XCB_ATOM_NONE) return std::nullopt;
  Ozellik o;
  o.tur = y->type;
  o.bicim = y->format;
  int n = xcb_get_property_value_length(y.get());
  if (n > 0) o.bayt.assign(static_cast<const char*>(xcb_get_property_value(y.get())), n);
  return o;
}

std::vector<std::uint32_t> sayilar(const Ozellik& o) {
  std::vector<std::uint32_t> v;
  if (o.bicim != 32) return v;
  v.resize(o.bayt.size() / 4);
  std::memcpy(v.data(), o.bayt.data(), v.size() * 4);
  return v;
}

// The window's title as UTF-8: _NET_WM_NAME, else WM_NAME. A STRING is Latin-1; any other type
// is taken as UTF-8. A window without a readable title gives the empty text.
std::string baslik(xcb_connection_t* c, const Atomlar& a, xcb_window_t w) {
  if (auto o = ozellik(c, w, a.ad)) return o->bayt;
  auto o = ozellik(c, w, XCB_ATOM_WM_NAME);
  if (!o) return {};
  if (o->tur != XCB_ATOM_STRING) return o->bayt;
  std::string s;
  for (unsigned char b : o->bayt) cekirdek::metin::utf8_ekle(s, b);
  return s;
}

// UTF-16 form of any bytes; invalid UTF-8 reads as U+FFFD, so nothing raises.
std::u16string utf16_yedekli(const std::string& s) {
  std::u16string u;
  for (char32_t k : cekirdek::metin::utf8_coz_yedekli(s)) {
    if (k >= 0x10000) {
      k -= 0x10000;
      u.push_back(static_cast<char16_t>(0xD800 + (k >> 10)));
      u.push_back(static_cast<char16_t>(0xDC00 + (k & 0x3FF)));
    } else {
      u.push_back(static_cast<char16_t>(k));
    }
  }
  return u;
}

bool simge_durumunda(xcb_connection_t* c, const Atomlar& a, xcb_window_t w) {
  if (auto o = ozellik(c, w, a.durum, 2)) {
    auto v = sayilar(*o);
    if (!v.empty() && v[0] == ICCCM_SIMGE) return true;
  }
  if (a.gizli != XCB_ATOM_NONE) {
    if (auto o = ozellik(c, w, a.ewmh_durum)) {
      for (auto s : sayilar(*o))
        if (s == a.gizli) return true;
    }
  }
  return false;
}

// The window exists (absent otherwise) and its map state is viewable.
std::optional<bool> gorunur_harita(xcb_connection_t* c, xcb_window_t w) {
  auto y = yanit(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
  if (!y) return std::nullopt;
  return y->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The visible flag: shown on the screen, or minimised (which keeps the flag).
bool gorunur(xcb_connection_t* c, const Atomlar& a, xcb_window_t w) {
  auto h = gorunur_harita(c, w);
  if (!h) return false;
  return *h || simge_durumunda(c, a, w);
}

std::vector<xcb_window_t> cocuklar(xcb_connection_t* c, xcb_window_t w) {
  auto y = yanit(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
  if (!y) return {};
  const xcb_window_t* p = xcb_query_tree_children(y.get());
  return std::vector<xcb_window_t>(p, p + xcb_query_tree_children_length(y.get()));
}

// The client window below a window manager's frame: the first window carrying WM_STATE, a few
// levels down; the frame itself when there is none (no window manager).
xcb_window_t istemci(xcb_connection_t* c, const Atomlar& a, xcb_window_t w, int derinlik = 0) {
  if (a.durum == XCB_ATOM_NONE) return w;
  if (ozellik(c, w, a.durum, 2)) return w;
  if (derinlik < 3) {
    for (xcb_window_t k : cocuklar(c, w)) {
      xcb_window_t b = istemci(c, a, k, derinlik + 1);
      if (b != k || ozellik(c, k, a.durum, 2)) return b;
    }
  }
  return w;
}

// The top-level windows, topmost first; `geri` answers false to end the walk.
void gez(xcb_connection_t* c, const Atomlar& a, xcb_window_t kok,
         const std::function<bool(xcb_window_t)>& geri) {
  std::vector<xcb_window_t> liste;
  if (auto o = ozellik(c, kok, a.istif)) {
    for (auto w : sayilar(*o)) liste.push_back(w);
  } else {
    for (xcb_window_t w : cocuklar(c, kok)) liste.push_back(istemci(c, a, w));
  }
  for (auto it = liste.rbegin(); it != liste.rend(); ++it)
    if (!geri(*it)) return;
}

}  // namespace

std::optional<Pencere> bul(const std::string& baslik_parcasi) {
  try {
    Baglanti b;
    if (!b.tamam()) return std::nullopt;
    Atomlar a(b.c());
    const std::u16string parca = utf16_yedekli(baslik_parcasi);
    std::vector<Pencere> bulunan;
    gez(b.c(), a, b.kok(), [&](xcb_window_t w) {
      std::u16string tampon = utf16_yedekli(baslik(b.c(), a, w));
      if (tampon.size() > BASLIK_TAMPONU - 1) tampon.resize(BASLIK_TAMPONU - 1);
      if (tampon.find(parca) != std::u16string::npos && gorunur(b.c(), a, w)) {
        bulunan.push_back(w);
        return false;
      }
      return true;
    });
    if (bulunan.empty()) return std::nullopt;
    return bulunan.front();
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

bool gosteriliyor(std::optional<Pencere> hwnd) {
  if (!hwnd || *hwnd == XCB_WINDOW_NONE) return false;
  try {
    Baglanti b;
    if (!b.tamam()) return false;
    auto h = gorunur_harita(b.c(), *hwnd);
    if (!h) return false;  // no such window any more
    Atomlar a(b.c());
    bool iconic = simge_durumunda(b.c(), a, *hwnd);
    if (!*h && !iconic) return false;  // not visible
    return !iconic;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::vector<YakalanabilirPencere> yakalanabilir_pencereler() {
  std::vector<YakalanabilirPencere> v;
  try {
    Baglanti b;
    if (!b.tamam()) return v;
    Atomlar a(b.c());
    gez(b.c(), a, b.kok(), [&](xcb_window_t w) {
      if (gorunur(b.c(), a, w)) v.push_back({w, baslik(b.c(), a, w)});
      return true;
    });
  } catch (const std::bad_alloc&) {
    v.clear();
  }
  return v;
}

}  // namespace kestrova::sistem::pencereler
