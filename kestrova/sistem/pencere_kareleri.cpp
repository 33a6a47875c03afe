#include "kestrova/sistem/pencere_kareleri.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cxxabi.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace kestrova::sistem::pencere_kareleri {
namespace {

// The thread's name in the reports of the thread error hook.
constexpr const char* _AD = "pencere_kareleri";

template <class T>
struct Serbest {
  T* p;
  explicit Serbest(T* x) : p(x) {}
  ~Serbest() { std::free(p); }
  Serbest(const Serbest&) = delete;
  Serbest& operator=(const Serbest&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Bits per pixel of a depth, from the server's pixmap formats.
int piksel_bitleri(const xcb_setup_t* kurulum, std::uint8_t derinlik) {
  for (auto it = xcb_setup_pixmap_formats_iterator(kurulum); it.rem; xcb_format_next(&it))
    if (it.data->depth == derinlik) return it.data->bits_per_pixel;
  return 0;
}

}  // namespace

KareKaynagi::KareKaynagi(pencereler::Pencere pencere, KareIslevi kare, HataIslevi hata,
                         double azami_kare_hizi)
    : _pencere(pencere),
      _kare(std::move(kare)),
      _hata(std::move(hata)),
      _aralik(std::chrono::nanoseconds(
          static_cast<std::int64_t>(1e9 / (azami_kare_hizi > 0 ? azami_kare_hizi : 15.0)))) {}

KareKaynagi::~KareKaynagi() { durdur(); }

void KareKaynagi::baslat() {
  if (_is.joinable()) return;
  _dur = false;
  _uyandir = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (_uyandir < 0) errno_hatasi_at("eventfd failed");
  _is = std::thread([this] { _calis(); });
}

void KareKaynagi::durdur() noexcept {
  if (!_is.joinable()) return;
  _dur = true;
  std::uint64_t bir = 1;
  [[maybe_unused]] ssize_t n = write(_uyandir, &bir, sizeof bir);
  _is.join();
  close(_uyandir);
  _uyandir = -1;
}

// The thread body: nothing may end the process from here. An error goes to the thread error
// hook and is reported like any other failure of the source, which then ends its work.
void KareKaynagi::_calis() {
  try {
    _calis_govde();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    gunluk::is_parcacigi_hatasi(std::current_exception(), _AD);
    _hata_bildir("the frame source failed");
  }
}

void KareKaynagi::_hata_bildir(const char* metin) {
  try {
    if (_hata) _hata(metin);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    gunluk::is_parcacigi_hatasi(std::current_exception(), _AD);
  }
}

void KareKaynagi::_calis_govde() {
  auto hata = [this](const char* metin) { _hata_bildir(metin); };
  // Closing the connection also undoes the redirection and frees the damage object, on
  // every way out.
  std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> baglanti(
      xcb_connect(nullptr, nullptr), xcb_disconnect);
  xcb_connection_t* c = baglanti.get();
  if (!c || xcb_connection_has_error(c)) {
    hata("cannot connect to the display");
    return;
  }
  const xcb_setup_t* kurulum = xcb_get_setup(c);
  const bool lsb = kurulum->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  const xcb_window_t w = _pencere;

  const xcb_query_extension_reply_t* bilesik = xcb_get_extension_data(c, &xcb_composite_id);
  if (!bilesik || !bilesik->present) {
    hata("the display has no Composite extension");
    return;
  }
  std::free(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
  const xcb_query_extension_reply_t* hasar_ek = xcb_get_extension_data(c, &xcb_damage_id);
  const bool hasar_var = hasar_ek && hasar_ek->present;
  if (hasar_var)
    std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));

  bool bitti = false;  // the window is gone: nothing more to read
  if (auto* e = xcb_request_check(
          c, xcb_composite_redirect_window_checked(c, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC))) {
    bitti = e->error_code == XCB_WINDOW;
    std::free(e);
    if (!bitti) {
      hata("the window cannot be redirected");
      return;
    }
  }
  std::uint32_t maske[1] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, maske);
  xcb_damage_damage_t hasar = 0;
  if (hasar_var && !bitti) {
    hasar = xcb_generate_id(c);
    xcb_damage_create(c, hasar, w, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
  }
  xcb_flush(c);

  bool kirli = true;  // content to read: at the start, after a change, a map or a resize
  bool bicim_uyarildi = false;
  auto sonraki = std::chrono::steady_clock::now();
  const int fd = xcb_get_file_descriptor(c);

  auto oku = [&]() -> bool {
    xcb_pixmap_t pm = xcb_generate_id(c);
    if (auto* e = xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, w, pm))) {
      if (e->error_code == XCB_WINDOW) bitti = true;
      std::free(e);  // not viewable now (unmapped): no frame, no error
      return false;
    }
    Serbest<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, pm), nullptr));
    bool tamam = false;
    if (g && g->width > 0 && g->height > 0) {
      Serbest<xcb_get_image_reply_t> r(xcb_get_image_reply(
          c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pm, 0, 0, g->width, g->height, ~0u),
          nullptr));
      if (r) {
        const int bpp = piksel_bitleri(kurulum, r->depth);
        const int uzunluk = xcb_get_image_data_length(r.p);
        const int satir = g->width * 4;
        if (bpp != 32 || uzunluk < satir * g->height) {
          if (!bicim_uyarildi) hata("unsupported pixel format of the window");
          bicim_uyarildi = true;
        } else {
          auto k = std::make_shared<Kare>();
          k->genislik = g->width;
          k->yukseklik = g->height;
          k->satir = satir;
          k->zaman = std::chrono::steady_clock::now();
          const std::uint8_t* v = xcb_get_image_data(r.p);
          k->bayt.assign(v, v + static_cast<std::size_t>(satir) * g->height);
          if (!lsb) {
            for (std::size_t i = 0; i + 3 < k->bayt.size(); i += 4) {
              std::swap(k->bayt[i], k->bayt[i + 3]);
              std::swap(k->bayt[i + 1], k->bayt[i + 2]);
            }
          }
          // A receiver's error loses that frame only.
          try {
            _kare(std::move(k));
          } catch (abi::__forced_unwind&) {
            throw;
          } catch (...) {
            gunluk::is_parcacigi_hatasi(std::current_exception(), _AD);
          }
          tamam = true;
        }
      }
    }
    xcb_free_pixmap(c, pm);
    xcb_flush(c);
    return tamam;
  };

  while (!_dur) {
    while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
      const std::uint8_t tur = ev->response_type & 0x7f;
      if (hasar_var && tur == hasar_ek->first_event + XCB_DAMAGE_NOTIFY) {
        kirli = true;
      } else if (tur == XCB_MAP_NOTIFY || tur == XCB_CONFIGURE_NOTIFY) {
        kirli = true;
      } else if (tur == XCB_DESTROY_NOTIFY) {
        bitti = true;
      }
      std::free(ev);
    }
    if (xcb_connection_has_error(c)) {
      hata("the display connection was lost");
      break;
    }
    if (hasar && kirli) {
      xcb_damage_subtract(c, hasar, XCB_NONE, XCB_NONE);
      xcb_flush(c);
    }
    auto simdi = std::chrono::steady_clock::now();
    // Without Damage every pass reads the window again.
    if (!bitti && (kirli || !hasar_var) && simdi >= sonraki) {
      kirli = false;
      oku();
      sonraki = simdi + _aralik;
    }
    int bekleme = 200;
    if (!bitti && (kirli || !hasar_var)) {
      auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(
          sonraki - std::chrono::steady_clock::now());
      bekleme = static_cast<int>(std::max<std::int64_t>(0, kalan.count()));
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {_uyandir, POLLIN, 0}};
    poll(p, 2, bekleme);
  }
  if (hasar) xcb_damage_destroy(c, hasar);
  if (!bitti) xcb_composite_unredirect_window(c, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  xcb_flush(c);
}

}  // namespace kestrova::sistem::pencere_kareleri
