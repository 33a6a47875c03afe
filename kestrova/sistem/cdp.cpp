#include "kestrova/sistem/cdp.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <chrono>
#include <exception>

namespace kestrova::sistem::cdp {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using saat = std::chrono::steady_clock;
using hata_kodu = boost::system::error_code;

// ---------------------------------------------------------------------------------------
// Writing the messages.

const char ONALTILIK[] = "0123456789abcdef";

void _kacis(std::string& o, unsigned birim) {
  o += "\\u";
  for (int k = 12; k >= 0; k -= 4) o += ONALTILIK[(birim >> k) & 0xF];
}

// One strictly decoded code point from `s` at `i`; raises CozmeHatasi.
char32_t _kod_noktasi(std::string_view s, std::size_t& i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned c = b(i);
  int ek;
  char32_t d;
  if (c < 0x80) {
    ++i;
    return c;
  } else if (c >= 0xC2 && c <= 0xDF) {
    ek = 1;
    d = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    ek = 2;
    d = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    ek = 3;
    d = c & 0x07;
  } else {
    throw CozmeHatasi("invalid UTF-8 in a command");
  }
  if (i + static_cast<std::size_t>(ek) >= s.size())
    throw CozmeHatasi("cut UTF-8 sequence in a command");
  for (int k = 1; k <= ek; ++k) {
    unsigned x = b(i + static_cast<std::size_t>(k));
    if ((x & 0xC0) != 0x80) throw CozmeHatasi("invalid UTF-8 in a command");
    d = (d << 6) | (x & 0x3F);
  }
  static const char32_t ALT[] = {0, 0x80, 0x800, 0x10000};
  if (d < ALT[ek] || d > 0x10FFFF || (d >= 0xD800 && d <= 0xDFFF))
    throw CozmeHatasi("invalid UTF-8 in a command");
  i += static_cast<std::size_t>(ek) + 1;
  return d;
}

void _metin(std::string& o, std::string_view s) {
  o += '"';
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = _kod_noktasi(s, i);
    switch (c) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '\b': o += "\\b"; break;
      case '\f': o += "\\f"; break;
      case '\n': o += "\\n"; break;
      case '\r': o += "\\r"; break;
      case '\t': o += "\\t"; break;
      default:
        if (c >= 0x20 && c <= 0x7E) {
          o += static_cast<char>(c);
        } else if (c < 0x10000) {
          _kacis(o, c);
        } else {
          char32_t v = c - 0x10000;
          _kacis(o, 0xD800 + (v >> 10));
          _kacis(o, 0xDC00 + (v & 0x3FF));
        }
    }
  }
  o += '"';
}

void _yaz(std::string& o, const json::Deger& d) {
  using t = json::Deger::value_t;
  switch (d.type()) {
    case t::null: o += "null"; return;
    case t::boolean: o += d.get<bool>() ? "true" : "false"; return;
    case t::number_integer: o += std::to_string(d.get<std::int64_t>()); return;
    case t::number_unsigned: o += std::to_string(d.get<std::uint64_t>()); return;
    case t::number_float: o += json::gercek_yaz(d.get<double>()); return;
    case t::string: _metin(o, d.get_ref<const std::string&>()); return;
    case t::array: {
      o += '[';
      bool ilk = true;
      for (const auto& e : d) {
        if (!ilk) o += ", ";
        ilk = false;
        _yaz(o, e);
      }
      o += ']';
      return;
    }
    case t::object: {
      o += '{';
      bool ilk = true;
      for (const auto& [ad, deger] : d.items()) {
        if (!ilk) o += ", ";
        ilk = false;
        _metin(o, ad);
        o += ": ";
        _yaz(o, deger);
      }
      o += '}';
      return;
    }
    default: throw TurHatasi("value cannot be written as JSON");
  }
}

std::string _sayi_metni(double x) {
  char b[64];
  auto r = std::to_chars(b, b + sizeof b, x);
  return std::string(b, r.ptr);
}

// ---------------------------------------------------------------------------------------
// Errors of the connection.

bool _kapanma_mi(const hata_kodu& ec) {
  return ec == websocket::error::closed || ec == asio::error::eof ||
         ec == beast::http::error::end_of_stream || ec == asio::error::connection_reset ||
         ec == asio::error::connection_aborted || ec == asio::error::broken_pipe ||
         ec == asio::error::operation_aborted || ec == asio::error::not_connected ||
         ec == asio::error::bad_descriptor || ec == beast::http::error::partial_message;
}

[[noreturn]] void _ag_hatasi_at(const hata_kodu& ec, const char* ne) {
  if (ec == beast::error::timeout || ec == asio::error::timed_out)
    throw ZamanAsimi(ETIMEDOUT, std::string(ne) + ": timed out");
  if (ec.category() == boost::system::system_category() ||
      ec.category() == boost::system::generic_category())
    sistem_hatasi_at(ec.value(), std::string(ne) + ": " + ec.message());
  if (ec == asio::error::host_not_found || ec == asio::error::host_not_found_try_again ||
      ec == asio::error::no_data || ec == asio::error::service_not_found)
    throw BaglantiHatasi(EHOSTUNREACH, std::string(ne) + ": " + ec.message());
  throw WebSoketHatasi(std::string(ne) + ": " + ec.message());
}

struct _Adres {
  std::string konak;   // for the resolver: without brackets
  std::string port;
  std::string baslik;  // the Host header: as the address gives it
  std::string hedef;   // path and query
};

_Adres _adres_coz(std::string_view a) {
  constexpr std::string_view ON = "ws://";
  if (a.substr(0, ON.size()) != ON) throw GecersizDeger("not a ws address");
  a.remove_prefix(ON.size());
  std::size_t yol = a.find_first_of("/?#");
  std::string_view yetki = a.substr(0, yol);
  _Adres s;
  std::string_view geri = yol == std::string_view::npos ? "/" : a.substr(yol);
  geri = geri.substr(0, geri.find('#'));
  s.hedef = geri.empty() || geri[0] != '/' ? "/" + std::string(geri) : std::string(geri);
  if (yetki.empty() || yetki.find('@') != std::string_view::npos)
    throw GecersizDeger("invalid ws address");
  s.baslik = std::string(yetki);
  std::string_view port;
  if (yetki[0] == '[') {
    auto k = yetki.find(']');
    if (k == std::string_view::npos) throw GecersizDeger("invalid ws address");
    s.konak = std::string(yetki.substr(1, k - 1));
    std::string_view kalan = yetki.substr(k + 1);
    if (!kalan.empty()) {
      if (kalan[0] != ':') throw GecersizDeger("invalid ws address");
      port = kalan.substr(1);
    }
  } else {
    auto k = yetki.rfind(':');
    s.konak = std::string(yetki.substr(0, k));
    if (k != std::string_view::npos) port = yetki.substr(k + 1);
  }
  if (s.konak.empty()) throw GecersizDeger("invalid ws address");
  if (port.empty()) port = "80";
  for (char c : port)
    if (c < '0' || c > '9') throw GecersizDeger("invalid port in ws address");
  s.port = std::string(port);
  return s;
}

}  // namespace

std::string komut_metni(const json::Deger& ileti) {
  std::string o;
  _yaz(o, ileti);
  return o;
}

// ---------------------------------------------------------------------------------------
// The WebSocket client. Every operation is asynchronous on a private io_context that the
// calling thread runs until the operation is done or its deadline has passed. A read stays
// pending from the opening on, so the peer's pings are answered whenever the context runs,
// and a read that a deadline interrupted simply goes on at the next receive.

struct WebSoket::Ic {
  asio::io_context ioc;
  std::optional<websocket::stream<beast::tcp_stream>> ws;
  beast::flat_buffer tampon;
  bool acik = false;
  std::optional<hata_kodu> son_hata;  // the connection failed or was closed
  std::size_t ileti_siniri = ILETI_SINIRI;
  const std::function<bool()>* iptal = nullptr;
  bool iptal_edildi = false;  // the last `calistir` ended on a cancel

  bool okuma_var = false;
  bool okuma_bitti = false;
  hata_kodu okuma_hata;

  bool iptal_mi() const { return iptal && *iptal && (*iptal)(); }

  // Runs the context until `bitti()` holds or `son` has passed; true when it holds. Once the
  // deadline has passed only a few handlers that are ready still run: a peer that keeps data
  // coming cannot hold the caller past it. The cancel query ends the wait the same way, with
  // `iptal_edildi` set.
  template <class F>
  bool calistir(F bitti, saat::time_point son, bool iptalli = true) {
    iptal_edildi = false;
    if (ioc.stopped()) ioc.restart();
    auto sonraki_sorgu = saat::now();
    while (!bitti()) {
      if (iptalli && saat::now() >= sonraki_sorgu) {
        if (iptal_mi()) {
          iptal_edildi = true;
          son = saat::now();
        }
        sonraki_sorgu = saat::now() + IPTAL_ARALIGI;
      }
      if (saat::now() >= son) {
        for (int i = 0; i < 64 && !bitti() && ioc.poll_one() > 0; ++i) {
        }
        if (ioc.stopped()) ioc.restart();
        return bitti();
      }
      ioc.run_one_until(iptalli ? std::min(son, sonraki_sorgu) : son);
      if (ioc.stopped()) ioc.restart();
    }
    return true;
  }

  void okumaya_basla() {
    if (okuma_var || son_hata || !ws) return;
    okuma_var = true;
    okuma_bitti = false;
    ws->async_read(tampon, [this](const hata_kodu& ec, std::size_t) {
      okuma_bitti = true;
      okuma_hata = ec;
    });
  }

  void soketi_kapat() noexcept {
    if (!ws) return;
    hata_kodu yok;
    beast::get_lowest_layer(*ws).socket().close(yok);
    // Let the aborted operations finish their handlers.
    try {
      ioc.restart();
      ioc.run_for(std::chrono::milliseconds(200));
    } catch (const std::exception&) {
    }
  }

  [[noreturn]] void bozuldu(const hata_kodu& ec, const char* ne) {
    bool kapanma = _kapanma_mi(ec) || son_hata.has_value();
    son_hata = ec;
    acik = false;
    soketi_kapat();
    if (kapanma) throw WebSoketKapandi(std::string(ne) + ": connection closed");
    _ag_hatasi_at(ec, ne);
  }
};

WebSoket::WebSoket(std::size_t ileti_siniri) : _ic(std::make_unique<Ic>()) {
  _ic->ileti_siniri = ileti_siniri;
  _ic->iptal = &iptal;
}

WebSoket::~WebSoket() { kapat(); }

bool WebSoket::acik() const noexcept { return _ic->acik && !_ic->son_hata; }

void WebSoket::ac(std::string_view adres, double sure) {
  if (_ic->ws) throw GecersizDeger("WebSocket already used");
  _Adres a = _adres_coz(adres);
  Ic& ic = *_ic;
  auto son = saat::now() + std::chrono::duration_cast<saat::duration>(
                               std::chrono::duration<double>(sure > 0 ? sure : 0));
  ic.ws.emplace(ic.ioc);
  auto& ws = *ic.ws;
  // Beast's own timers stay off: the deadlines are ours. No keep-alive pings.
  websocket::stream_base::timeout zaman;
  zaman.handshake_timeout = websocket::stream_base::none();
  zaman.idle_timeout = websocket::stream_base::none();
  zaman.keep_alive_pings = false;
  ws.set_option(zaman);
  ws.read_message_max(ic.ileti_siniri);
  ws.auto_fragment(false);

  tcp::resolver cozucu(ic.ioc);
  bool bitti = false;
  hata_kodu ec;
  websocket::response_type yanit;
  cozucu.async_resolve(a.konak, a.port, [&](const hata_kodu& e, tcp::resolver::results_type r) {
    if (e) {
      ec = e;
      bitti = true;
      return;
    }
    beast::get_lowest_layer(ws).async_connect(
        r, [&](const hata_kodu& e2, const tcp::endpoint&) {
          if (e2) {
            ec = e2;
            bitti = true;
            return;
          }
          beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), ec);
          ws.async_handshake(yanit, a.baslik, a.hedef, [&](const hata_kodu& e3) {
            ec = e3;
            bitti = true;
          });
        });
  });
  if (!ic.calistir([&] { return bitti; }, son)) {
    const bool iptal = ic.iptal_edildi;
    cozucu.cancel();
    ic.son_hata = asio::error::timed_out;
    ic.soketi_kapat();
    ic.ioc.restart();
    ic.ioc.poll();
    if (iptal) throw IptalEdildi("");
    throw ZamanAsimi(ETIMEDOUT, "WebSocket opening timed out");
  }
  if (ec) {
    ic.son_hata = ec;
    ic.soketi_kapat();
    // A refused upgrade, a reply that is no HTTP, or the peer hanging up mid-handshake.
    if (ec.category() == websocket::make_error_code(websocket::error::upgrade_declined).category() ||
        ec.category() == beast::http::make_error_code(beast::http::error::end_of_stream).category() ||
        ec == asio::error::eof)
      throw WebSoketHatasi("WebSocket handshake failed (status " +
                           std::to_string(yanit.result_int()) + ")");
    _ag_hatasi_at(ec, "WebSocket opening failed");
  }
  ic.acik = true;
  ic.okumaya_basla();
}

void WebSoket::gonder(std::string_view metin, double sure) {
  Ic& ic = *_ic;
  if (!ic.acik || ic.son_hata) throw WebSoketKapandi("send: connection closed");
  ic.ws->text(true);
  bool bitti = false;
  hata_kodu ec;
  ic.ws->async_write(asio::buffer(metin.data(), metin.size()),
                     [&](const hata_kodu& e, std::size_t) {
                       ec = e;
                       bitti = true;
                     });
  auto son = saat::now() + std::chrono::duration_cast<saat::duration>(std::chrono::duration<double>(
                               std::isfinite(sure) && sure > 0 ? std::min(sure, 1e9) : 0));
  if (!ic.calistir([&] { return bitti; }, son)) {
    // A peer that does not read: half a frame may be out, so the connection cannot go on.
    const bool iptal = ic.iptal_edildi;
    ic.son_hata = asio::error::timed_out;
    ic.acik = false;
    ic.soketi_kapat();
    if (iptal) throw IptalEdildi("");
    throw ZamanAsimi(ETIMEDOUT, "send timed out");
  }
  if (ec) ic.bozuldu(ec, "send");
}

void WebSoket::birak() noexcept {
  Ic& ic = *_ic;
  if (!ic.ws) return;
  ic.acik = false;
  if (!ic.son_hata) ic.son_hata = websocket::error::closed;
  ic.soketi_kapat();
}

bool WebSoket::ileti_yarim() const noexcept {
  return _ic->okuma_var && !_ic->okuma_bitti && _ic->tampon.size() > 0;
}

std::optional<std::string> WebSoket::al(double sure) {
  Ic& ic = *_ic;
  if (!ic.okuma_bitti && (!ic.acik || ic.son_hata))
    throw WebSoketKapandi("receive: connection closed");
  ic.okumaya_basla();
  auto son = saat::now() + std::chrono::duration_cast<saat::duration>(
                               std::chrono::duration<double>(sure > 0 ? sure : 0));
  if (!ic.calistir([&] { return ic.okuma_bitti; }, son)) {
    if (ic.iptal_edildi) throw IptalEdildi("");
    return std::nullopt;
  }
  ic.okuma_var = false;
  ic.okuma_bitti = false;
  if (ic.okuma_hata) ic.bozuldu(ic.okuma_hata, "receive");
  std::string m = beast::buffers_to_string(ic.tampon.data());
  ic.tampon.consume(ic.tampon.size());
  if (ic.tampon.capacity() > (std::size_t{8} << 20)) ic.tampon = beast::flat_buffer();
  ic.okumaya_basla();
  return m;
}

void WebSoket::kapat(std::uint16_t kod) noexcept {
  Ic& ic = *_ic;
  if (!ic.ws) return;
  try {
    if (ic.acik && !ic.son_hata && !ic.iptal_mi()) {
      bool bitti = false;
      ic.ws->async_close(websocket::close_reason(kod), [&](const hata_kodu&) { bitti = true; });
      ic.calistir([&] { return bitti; }, saat::now() + std::chrono::seconds(1), false);
    }
  } catch (const std::exception&) {
  }
  ic.acik = false;
  if (!ic.son_hata) ic.son_hata = websocket::error::closed;
  ic.soketi_kapat();
  ic.ioc.stop();
}

// ---------------------------------------------------------------------------------------
// The page client.

Sayfa::Sayfa(std::string ws_adresi, double acilis_suresi, std::size_t ileti_siniri)
    : _adres(std::move(ws_adresi)), _acilis_suresi(acilis_suresi), _ileti_siniri(ileti_siniri) {}

Sayfa::~Sayfa() { cik(std::uncaught_exceptions() > _istisnalar); }

Sayfa& Sayfa::gir() {
  if (_ws) throw GecersizDeger("page connection already open");
  auto ws = std::make_unique<WebSoket>(_ileti_siniri);
  ws->iptal = [this] { return iptal && iptal(); };
  ws->ac(_adres, _acilis_suresi);
  _ws = std::move(ws);
  _istisnalar = std::uncaught_exceptions();
  return *this;
}

void Sayfa::cik(bool hatayla) noexcept {
  if (!_ws) return;
  _ws->kapat(hatayla ? KAPANIS_HATA : KAPANIS_NORMAL);
  _ws.reset();
}

namespace {

[[noreturn]] void _yanit_yok(std::string_view yontem, double sure, bool nedenli) {
  CdpHatasi h(std::string(yontem) + ": no reply in " + _sayi_metni(sure) + " s");
  if (!nedenli) throw h;
  try {
    throw ZamanAsimi(ETIMEDOUT, "receive timed out");
  } catch (const ZamanAsimi&) {
    std::throw_with_nested(h);
  }
}

bool _olay_mi(const json::Deger& d) { return d.is_object() && d.contains("method"); }

}  // namespace

json::Deger Sayfa::komut(std::string_view yontem, const json::Deger& parametre, double sure,
                         std::string_view oturum) {
  if (!_ws) throw WebSoketKapandi("page connection is not open");
  if (!parametre.is_null() && !parametre.is_object())
    throw TurHatasi("command parameters must be an object");
  int kimlik = ++_sira;
  json::Deger ileti = json::Deger::object();
  ileti["id"] = kimlik;
  ileti["method"] = std::string(yontem);
  ileti["params"] = parametre.is_null() ? json::Deger::object() : parametre;
  if (!oturum.empty()) ileti["sessionId"] = std::string(oturum);
  // One deadline covers sending and the reply: a peer that never reads holds the command no
  // longer than one that never answers.
  const std::string metin = komut_metni(ileti);
  auto son = saat::now() + std::chrono::duration_cast<saat::duration>(
                               std::chrono::duration<double>(sure > 0 ? std::min(sure, 1e9) : 0));
  try {
    _ws->gonder(metin, sure > 0 ? sure : 0);
  } catch (const IptalEdildi&) {
    throw;  // the connection is closed by now
  } catch (const ZamanAsimi&) {
    _yanit_yok(yontem, sure, true);  // the connection is closed by now
  }
  for (;;) {
    double kalan = std::chrono::duration<double>(son - saat::now()).count();
    if (!(sure > 0) || kalan <= 0) _yanit_yok(yontem, sure, false);
    std::optional<std::string> m;
    try {
      m = _ws->al(kalan);
    } catch (const IptalEdildi&) {
      // A message cut in the middle could never be told from the next one.
      if (_ws->ileti_yarim()) _ws->birak();
      throw;
    }
    if (!m) {
      // The deadline fell inside a message that is still coming: the rest could never be
      // told from the next message, so the connection ends here.
      if (_ws->ileti_yarim()) _ws->birak();
      _yanit_yok(yontem, sure, true);
    }
    json::Deger d = json::cdp_oku(*m);
    if (d.is_object()) {
      auto id = d.find("id");
      if (id != d.end() && id->is_number() && *id == kimlik) {
        auto hata = d.find("error");
        if (hata != d.end()) {
          std::string ileti_metni;
          if (hata->is_object()) {
            auto mesaj = hata->find("message");
            if (mesaj != hata->end())
              ileti_metni = mesaj->is_string() ? mesaj->get<std::string>() : komut_metni(*mesaj);
          }
          throw CdpHatasi(std::string(yontem) + ": " + ileti_metni);
        }
        auto sonuc = d.find("result");
        if (sonuc == d.end() || sonuc->is_null()) return json::Deger::object();
        return std::move(*sonuc);
      }
    }
    if (_olay_mi(d)) olaylar.push_back(std::move(d));
    // Anything else is a late reply to an earlier command: dropped.
  }
}

std::optional<json::Deger> Sayfa::olay_al(double zaman_asimi) {
  if (!olaylar.empty()) {
    json::Deger d = std::move(olaylar.front());
    olaylar.pop_front();
    return d;
  }
  if (!_ws) throw WebSoketKapandi("page connection is not open");
  std::optional<std::string> m = _ws->al(zaman_asimi);
  if (!m) return std::nullopt;
  json::Deger d = json::cdp_oku(*m);
  if (_olay_mi(d)) return d;
  return std::nullopt;
}

}  // namespace kestrova::sistem::cdp
