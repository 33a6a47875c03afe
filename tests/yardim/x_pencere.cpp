/*
 * Drives one X window over an xcb connection of its own. The constructor connects, creates the
 * window and a graphics context, sets the titles asked for and maps the window if wanted. The
 * later moves queue their requests and end in esitle, whose round trip makes the server handle
 * them before the caller goes on.
 */
#include "x_pencere.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace kestrova::test {
namespace {

// Asks with only_if_exists 0, so the server makes the atom when it has none of that name. Without
// a reply this gives XCB_ATOM_NONE. The reply is malloc'd by xcb and must be freed here.
xcb_atom_t atom(xcb_connection_t* c, const char* ad) {
  auto* y = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(ad)), ad), nullptr);
  xcb_atom_t a = y ? y->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(y);
  return a;
}

void durum_yaz(xcb_connection_t* c, xcb_window_t w, std::uint32_t durum) {
  xcb_atom_t a = atom(c, "WM_STATE");
  // WM_STATE holds two 32-bit values, the state and the icon window, and its type is the atom
  // itself: hence `a` twice below.
  std::uint32_t deger[2] = {durum, XCB_WINDOW_NONE};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, a, a, 32, 2, deger);
}

}  // namespace

bool x_sunucusu_var() {
  // Held open for the life of the test program: an X server without -noreset resets itself
  // when its last client leaves, and refuses connections for a while meanwhile.
  static xcb_connection_t* const tutulan = xcb_connect(nullptr, nullptr);
  // xcb_connect reports a failure through the error state of the connection it returns. The static
  // keeps the first outcome, so a failed first call stays false for the whole run.
  return tutulan && !xcb_connection_has_error(tutulan);
}

XPencere::XPencere(const Ayar& ayar) : _gen(ayar.genislik), _yuk(ayar.yukseklik) {
  _c = xcb_connect(nullptr, nullptr);
  if (!_c || xcb_connection_has_error(_c)) throw std::runtime_error("no X server");
  xcb_screen_t* ekran = xcb_setup_roots_iterator(xcb_get_setup(_c)).data;
  _w = xcb_generate_id(_c);
  // The values must stand in the order of their mask bits: back pixel before event mask.
  std::uint32_t degerler[2] = {ayar.renk, XCB_EVENT_MASK_EXPOSURE};
  xcb_create_window(_c, XCB_COPY_FROM_PARENT, _w, ekran->root,
                    static_cast<std::int16_t>(ayar.x), static_cast<std::int16_t>(ayar.y),
                    static_cast<std::uint16_t>(_gen), static_cast<std::uint16_t>(_yuk), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, ekran->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, degerler);
  if (ayar.net_ad) {
    xcb_change_property(_c, XCB_PROP_MODE_REPLACE, _w, atom(_c, "_NET_WM_NAME"),
                        atom(_c, "UTF8_STRING"), 8,
                        static_cast<std::uint32_t>(ayar.net_ad->size()), ayar.net_ad->data());
  }
  if (ayar.wm_ad) {
    xcb_change_property(_c, XCB_PROP_MODE_REPLACE, _w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(ayar.wm_ad->size()), ayar.wm_ad->data());
  }
  _gc = xcb_generate_id(_c);
  std::uint32_t gc_deger[1] = {ayar.renk};
  xcb_create_gc(_c, _gc, _w, XCB_GC_FOREGROUND, gc_deger);
  if (ayar.goster) xcb_map_window(_c, _w);
  esitle();
}

XPencere::~XPencere() {
  if (_c) xcb_disconnect(_c);  // the server destroys the client's windows
}

void XPencere::esitle() {
  // The focus itself is not used. The server handles a connection's requests in order, so this
  // reply proves that the earlier ones are done; waiting for it also flushes xcb's buffer.
  std::free(xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr));
}

void XPencere::goster() {
  xcb_map_window(_c, _w);
  esitle();
}
void XPencere::gizle() {
  xcb_unmap_window(_c, _w);
  esitle();
}
void XPencere::one_al() {
  std::uint32_t d[1] = {XCB_STACK_MODE_ABOVE};
  xcb_configure_window(_c, _w, XCB_CONFIG_WINDOW_STACK_MODE, d);
  esitle();
}
void XPencere::simge_yap() {
  // The state goes first, so that a client which sees the window unmapped can already read it as
  // iconic.
  durum_yaz(_c, _w, 3);
  xcb_unmap_window(_c, _w);
  esitle();
}
void XPencere::normal_yap() {
  durum_yaz(_c, _w, 1);
  xcb_map_window(_c, _w);
  esitle();
}
void XPencere::boya(std::uint32_t renk) {
  std::uint32_t d[1] = {renk};
  xcb_change_gc(_c, _gc, XCB_GC_FOREGROUND, d);
  xcb_rectangle_t r{0, 0, static_cast<std::uint16_t>(_gen), static_cast<std::uint16_t>(_yuk)};
  xcb_poly_fill_rectangle(_c, _w, _gc, 1, &r);
  esitle();
}
void XPencere::yok_et() {
  xcb_destroy_window(_c, _w);
  esitle();
}

}  // namespace kestrova::test
