#include "kestrova/sistem/cdp.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <limits>
#include <cstring>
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

Sayfa::Sayfa(std::shared_ptr<TarayiciBaglantisi> baglanti, std::string hedef,
             double acilis_suresi)
    : _adres(std::move(hedef)), _acilis_suresi(acilis_suresi), _ileti_siniri(ILETI_SINIRI),
      _baglanti(std::move(baglanti)) {
  if (!_baglanti) throw GecersizDeger("no browser connection");
}

Sayfa::~Sayfa() { cik(std::uncaught_exceptions() > _istisnalar); }

bool Sayfa::_acik() const noexcept {
  if (_ws) return true;
  return _baglanti && !_oturum.empty() && !_ayrildi;
}

void Sayfa::_teslim(json::Deger olay) {
  if (gozcu) gozcu(olay);
  olaylar.push_back(std::move(olay));
}

Sayfa& Sayfa::gir() {
  if (_ws || !_oturum.empty() || _ayrildi) throw GecersizDeger("page connection already open");
  if (_baglanti) {
    json::Deger p = json::Deger::object();
    p["targetId"] = _adres;
    p["flatten"] = true;
    json::Deger r = _baglanti->komut("Target.attachToTarget", p, _acilis_suresi,
                                     [this] { return iptal && iptal(); });
    auto o = r.find("sessionId");
    if (o == r.end() || !o->is_string() || o->get_ref<const std::string&>().empty())
      throw GecersizDeger("attach reply without a session");
    _oturum = o->get<std::string>();
    _baglanti->_kaydet(_oturum, this);
    _istisnalar = std::uncaught_exceptions();
    return *this;
  }
  auto ws = std::make_unique<WebSoket>(_ileti_siniri);
  ws->iptal = [this] { return iptal && iptal(); };
  ws->ac(_adres, _acilis_suresi);
  _ws = std::move(ws);
  _istisnalar = std::uncaught_exceptions();
  return *this;
}

void Sayfa::cik(bool hatayla) noexcept {
  if (_baglanti && !_oturum.empty()) {
    _baglanti->_sil(this);
    // The detach is sent, not awaited: a page that holds the browser's answers (a script
    // that never yields) must not hold its closing too.
    if (!_ayrildi && _baglanti->acik() && !(iptal && iptal())) {
      try {
        json::Deger p = json::Deger::object();
        p["sessionId"] = _oturum;
        _baglanti->_gonder(++_baglanti->_sira, "Target.detachFromTarget", p, {},
                           saat::now() + std::chrono::seconds(1), {});
      } catch (const std::exception&) {
      }
    }
    _oturum.clear();
    _ayrildi = true;
    return;
  }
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

saat::time_point _son(double sure) {
  return saat::now() + std::chrono::duration_cast<saat::duration>(
                           std::chrono::duration<double>(sure > 0 ? std::min(sure, 1e9) : 0));
}

std::string _ileti(int kimlik, std::string_view yontem, const json::Deger& parametre,
                   std::string_view oturum) {
  json::Deger ileti = json::Deger::object();
  ileti["id"] = kimlik;
  ileti["method"] = std::string(yontem);
  ileti["params"] = parametre.is_null() ? json::Deger::object() : parametre;
  if (!oturum.empty()) ileti["sessionId"] = std::string(oturum);
  return komut_metni(ileti);
}

// The "result" of the reply `d`, an empty object when it has none; an error reply raises
// CdpHatasi "<yontem>: <message>".
json::Deger _sonuc(std::string_view yontem, json::Deger& d) {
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

std::string _metin_uyesi(const json::Deger& d, const char* ad) {
  auto it = d.find(ad);
  return it != d.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

json::Deger Sayfa::komut(std::string_view yontem, const json::Deger& parametre, double sure,
                         std::string_view oturum) {
  if (!_acik()) throw WebSoketKapandi("page connection is not open");
  if (!parametre.is_null() && !parametre.is_object())
    throw TurHatasi("command parameters must be an object");
  int kimlik = ++_sira;
  if (_baglanti) {
    const std::string hedef = oturum.empty() ? _oturum : std::string(oturum);
    const auto son = _son(sure);
    const auto sor = [this] { return iptal && iptal(); };
    try {
      _baglanti->_gonder(kimlik, yontem, parametre, hedef, son, sor);
    } catch (const ZamanAsimi&) {
      _yanit_yok(yontem, sure, true);
    }
    std::optional<json::Deger> y = _baglanti->_bekle(kimlik, hedef, son, sor, this);
    if (!y) {
      // The deadline fell inside a message: the rest could never be told from the next.
      _baglanti->_yarim_kaldi();
      _yanit_yok(yontem, sure, true);
    }
    return _sonuc(yontem, *y);
  }
  // One deadline covers sending and the reply: a peer that never reads holds the command no
  // longer than one that never answers.
  // It counts from the start: building the text is part of the command's time (past it,
  // one attempt to send that does not wait).
  const auto son = _son(sure);
  const std::string metin = _ileti(kimlik, yontem, parametre, oturum);
  const double gonderme = std::chrono::duration<double>(son - saat::now()).count();
  try {
    _ws->gonder(metin, gonderme > 0 ? gonderme : 0);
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
    json::Deger d = json::cdp_oku_devral(std::move(*m));
    if (d.is_object()) {
      auto id = d.find("id");
      if (id != d.end() && id->is_number() && *id == kimlik) return _sonuc(yontem, d);
    }
    if (_olay_mi(d)) {
      _teslim(std::move(d));
    } else if (d.is_object()) {
      // Else a reply a handler waits for, or a late reply to an earlier command: dropped.
      _isleyiciye(d, _metin_uyesi(d, "sessionId"));
    }
  }
}

std::optional<json::Deger> Sayfa::_ilk_olay() {
  if (olaylar.empty()) return std::nullopt;
  json::Deger d = std::move(olaylar.front());
  olaylar.pop_front();
  return d;
}

std::optional<json::Deger> Sayfa::olay_al(double zaman_asimi) {
  if (auto d = _ilk_olay()) return d;
  if (!_acik()) throw WebSoketKapandi("page connection is not open");
  if (_baglanti) {
    _baglanti->_bekle(0, {}, _son(zaman_asimi), [this] { return iptal && iptal(); }, this);
    return _ilk_olay();
  }
  std::optional<std::string> m = _ws->al(zaman_asimi);
  if (!m) return std::nullopt;
  json::Deger d = json::cdp_oku_devral(std::move(*m));
  if (!_olay_mi(d)) {
    if (d.is_object()) _isleyiciye(d, _metin_uyesi(d, "sessionId"));
    return std::nullopt;
  }
  _teslim(std::move(d));
  return _ilk_olay();
}

std::optional<json::Deger> Sayfa::sessizlige_dek_olay_al(double sessizlik, double sure) {
  if (auto d = _ilk_olay()) return d;
  if (!_acik()) throw WebSoketKapandi("page connection is not open");
  const auto son = _son(sure);
  const auto sor = [this] { return iptal && iptal(); };
  for (;;) {
    const auto sessiz_son = std::min(son, _son(sessizlik));
    bool geldi = false;
    bool yarim = false;
    if (_baglanti) {
      if (_ayrildi) throw WebSoketKapandi("page session closed by the browser");
      geldi = _baglanti->_bir_ileti(sessiz_son, sor);
      yarim = _baglanti->_boru.ileti_yarim();
    } else {
      const double kalan = std::chrono::duration<double>(sessiz_son - saat::now()).count();
      std::optional<std::string> m = _ws->al(kalan > 0 ? kalan : 0);
      if (m) {
        geldi = true;
        json::Deger d = json::cdp_oku_devral(std::move(*m));
        if (_olay_mi(d))
          _teslim(std::move(d));
        else if (d.is_object())
          _isleyiciye(d, _metin_uyesi(d, "sessionId"));
      }
      yarim = _ws->ileti_yarim();
    }
    if (auto d = _ilk_olay()) return d;
    // Silence is a spell without a message, whole or begun: a message still coming (a late
    // reply of many megabytes) is no silence, and neither is one that was passed over.
    if (saat::now() >= son || (!geldi && !yarim)) return std::nullopt;
  }
}

int Sayfa::yanitsiz(std::string_view yontem, const json::Deger& parametre,
                    std::string_view oturum, double sure) {
  if (!_acik()) throw WebSoketKapandi("page connection is not open");
  if (!parametre.is_null() && !parametre.is_object())
    throw TurHatasi("command parameters must be an object");
  const int kimlik = ++_sira;
  if (_baglanti) {
    const std::string hedef = oturum.empty() ? _oturum : std::string(oturum);
    _baglanti->_gonder(kimlik, yontem, parametre, hedef, _son(sure),
                       [this] { return iptal && iptal(); });
    return kimlik;
  }
  _ws->gonder(_ileti(kimlik, yontem, parametre, oturum), sure);
  return kimlik;
}

int Sayfa::yanitsiz(std::string_view yontem, const json::Deger& parametre,
                    std::string_view oturum, double sure, YanitIsleyici isleyici) {
  if (!_acik()) throw WebSoketKapandi("page connection is not open");
  if (_isleyiciler.size() >= ISLEYICI_SINIRI)
    throw GecersizDeger("too many replies waited for at once");
  const int kimlik = _sira + 1;
  const std::string hedef = _baglanti && oturum.empty() ? _oturum : std::string(oturum);
  const auto anahtar = std::make_pair(hedef, kimlik);
  _isleyiciler[anahtar] = std::move(isleyici);
  try {
    if (yanitsiz(yontem, parametre, oturum, sure) != kimlik)
      throw GecersizDeger("command id out of order");
  } catch (...) {
    _isleyiciler.erase(anahtar);
    throw;
  }
  return kimlik;
}

bool Sayfa::_isleyiciye(json::Deger& d, const std::string& oturum) {
  if (_isleyiciler.empty()) return false;
  auto id = d.find("id");
  if (id == d.end() || !id->is_number_integer()) return false;
  const std::int64_t sayi = id->get<std::int64_t>();
  if (sayi < 1 || sayi > std::numeric_limits<int>::max()) return false;
  auto it = _isleyiciler.find({oturum, static_cast<int>(sayi)});
  if (it == _isleyiciler.end()) return false;
  YanitIsleyici isleyici = std::move(it->second);
  _isleyiciler.erase(it);
  if (isleyici) isleyici(std::move(d));
  return true;
}

void Sayfa::_isleyicileri_birak(const std::string& oturum) noexcept {
  for (auto it = _isleyiciler.begin(); it != _isleyiciler.end();) {
    if (it->first.first == oturum)
      it = _isleyiciler.erase(it);
    else
      ++it;
  }
}

// ---------------------------------------------------------------------------------------
// The pipe transport.

namespace {

// Makes `fd` non-blocking and close-on-exec; false when it cannot.
bool _hazirla(int fd) {
  const int d = ::fcntl(fd, F_GETFL);
  if (d < 0 || ::fcntl(fd, F_SETFL, d | O_NONBLOCK) < 0) return false;
  const int t = ::fcntl(fd, F_GETFD);
  return t >= 0 && ::fcntl(fd, F_SETFD, t | FD_CLOEXEC) >= 0;
}

// write(2) that never raises SIGPIPE: the signal is blocked for this thread while it runs,
// and one it caused is taken off again.
ssize_t _yaz_sinyalsiz(int fd, const char* b, std::size_t n) {
  sigset_t boru, eski, bekleyen;
  sigemptyset(&boru);
  sigaddset(&boru, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &boru, &eski);
  sigpending(&bekleyen);
  const bool zaten = sigismember(&bekleyen, SIGPIPE) == 1;
  ssize_t r = ::write(fd, b, n);
  const int e = errno;
  if (r < 0 && e == EPIPE && !zaten) {
    const timespec sifir = {0, 0};
    while (sigtimedwait(&boru, nullptr, &sifir) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &eski, nullptr);
  errno = e;
  return r;
}

int _kalan_ms(saat::time_point son, saat::duration en_cok) {
  auto k = std::min(son - saat::now(), en_cok);
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(k).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

constexpr std::size_t YAZMA_PARCASI = std::size_t{1} << 20;
// The least free room a read gets, and the room a buffer starts with.
constexpr std::size_t OKUMA_PARCASI = std::size_t{64} << 10;
constexpr std::size_t ILK_ODA = std::size_t{1} << 20;
// A buffer that held a large message is given back once it is empty.
constexpr std::size_t TUTULAN_ODA = std::size_t{8} << 20;

}  // namespace

struct Boru::Ic {
  int okunan = -1;
  int yazilan = -1;
  std::size_t ileti_siniri = ILETI_SINIRI;
  // What came in: bytes [bas, dolu) of `veri` (room for `oda`), read into its free space
  // without clearing it first.
  std::unique_ptr<char[]> veri;
  std::size_t oda = 0;
  std::size_t dolu = 0;
  std::size_t bas = 0;      // where the next message starts
  std::size_t taranan = 0;  // how far the buffer is known to hold no NUL
  bool sonu_geldi = false;  // the peer closed its end
  bool kapali = false;
  const std::function<bool()>* iptal = nullptr;

  bool iptal_mi() const { return iptal && *iptal && (*iptal)(); }

  void kapat() noexcept {
    if (okunan >= 0) ::close(okunan);
    if (yazilan >= 0) ::close(yazilan);
    okunan = yazilan = -1;
    kapali = true;
  }

  // Makes at least OKUMA_PARCASI of free room behind `dolu`: the part of a message that came
  // moves to the front, and the buffer grows (doubling) only when that is not enough.
  void yer_ac() {
    if (oda - dolu >= OKUMA_PARCASI) return;
    if (bas > 0) {
      std::memmove(veri.get(), veri.get() + bas, dolu - bas);
      dolu -= bas;
      taranan -= std::min(taranan, bas);
      bas = 0;
      if (oda - dolu >= OKUMA_PARCASI) return;
    }
    // Doubling, but never far past what the cap lets one message hold.
    const std::size_t tavan = ileti_siniri + 1 + OKUMA_PARCASI;
    std::size_t yeni = std::max(std::min(oda ? oda * 2 : ILK_ODA, tavan), dolu + OKUMA_PARCASI);
    auto v = std::make_unique_for_overwrite<char[]>(yeni);
    if (dolu) std::memcpy(v.get(), veri.get(), dolu);
    veri = std::move(v);
    oda = yeni;
  }

  // Waits for `olay` on `fd` until `son`, asking the cancel query every IPTAL_ARALIGI: 1 when
  // ready (or hung up), 0 at the deadline.
  int bekle(int fd, short olay, saat::time_point son) {
    auto sorgu = saat::now();
    for (;;) {
      if (saat::now() >= sorgu) {
        if (iptal_mi()) throw IptalEdildi("");
        sorgu = saat::now() + IPTAL_ARALIGI;
      }
      pollfd p = {fd, olay, 0};
      const int r = ::poll(&p, 1, _kalan_ms(std::min(son, sorgu), IPTAL_ARALIGI));
      if (r > 0) return 1;
      if (r < 0 && errno != EINTR) errno_hatasi_at("DevTools pipe could not be watched");
      if (r == 0 && saat::now() >= son) return 0;
    }
  }
};

Boru::Boru(int okunan, int yazilan, std::size_t ileti_siniri) : _ic(std::make_unique<Ic>()) {
  _ic->okunan = okunan;
  _ic->yazilan = yazilan;
  _ic->ileti_siniri = ileti_siniri;
  _ic->iptal = &iptal;
  if (okunan < 0 || yazilan < 0 || !_hazirla(okunan) || !_hazirla(yazilan)) {
    const int e = errno ? errno : EBADF;
    _ic->kapat();
    sistem_hatasi_at(e, "DevTools pipe could not be set up");
  }  // A larger pipe takes the browser's large replies in fewer wake-ups (where the system
  // allows it; the default size works too).
  ::fcntl(okunan, F_SETPIPE_SZ, static_cast<int>(ILK_ODA));
}

Boru::~Boru() { _ic->kapat(); }

bool Boru::acik() const noexcept { return !_ic->kapali; }

bool Boru::ileti_yarim() const noexcept { return _ic->dolu > _ic->bas; }

void Boru::birak() noexcept { _ic->kapat(); }

void Boru::gonder(std::string_view metin, double sure) {
  Ic& ic = *_ic;
  if (ic.kapali) throw WebSoketKapandi("send: connection closed");
  if (metin.find('\0') != std::string_view::npos)
    throw GecersizDeger("a DevTools message holds a NUL character");
  const auto son = saat::now() + std::chrono::duration_cast<saat::duration>(
                                     std::chrono::duration<double>(
                                         std::isfinite(sure) && sure > 0 ? std::min(sure, 1e9) : 0));
  const std::size_t toplam = metin.size() + 1;
  std::size_t yazilan = 0;
  static const char SON = '\0';
  while (yazilan < toplam) {
    const char* b = yazilan < metin.size() ? metin.data() + yazilan : &SON;
    const std::size_t n = yazilan < metin.size() ? metin.size() - yazilan : 1;
    const ssize_t r = _yaz_sinyalsiz(ic.yazilan, b, std::min(n, YAZMA_PARCASI));
    if (r > 0) {
      yazilan += static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN) {
      const int e = errno;
      ic.kapat();
      if (e == EPIPE || e == EBADF) throw WebSoketKapandi("send: connection closed");
      sistem_hatasi_at(e, "DevTools pipe write failed");
    }
    int hazir = 0;
    try {
      hazir = ic.bekle(ic.yazilan, POLLOUT, son);
    } catch (const IptalEdildi&) {
      // Half a message out: the rest could never be told from the next one.
      if (yazilan > 0) ic.kapat();
      throw;
    }
    if (!hazir) {
      if (yazilan > 0) ic.kapat();
      throw ZamanAsimi(ETIMEDOUT, "send timed out");
    }
  }
}

std::optional<std::string> Boru::al(double sure) {
  Ic& ic = *_ic;
  const auto son = saat::now() + std::chrono::duration_cast<saat::duration>(
                                     std::chrono::duration<double>(
                                         std::isfinite(sure) && sure > 0 ? std::min(sure, 1e9) : 0));
  for (bool ilk = true;; ilk = false) {
    const std::size_t tara = std::max(ic.taranan, ic.bas);
    const char* k = ic.dolu > tara ? static_cast<const char*>(
                                         std::memchr(ic.veri.get() + tara, '\0', ic.dolu - tara))
                                   : nullptr;
    if (k) {
      const std::size_t son_k = static_cast<std::size_t>(k - ic.veri.get());
      if (son_k - ic.bas > ic.ileti_siniri) {
        ic.kapat();
        throw WebSoketHatasi("receive: message larger than the limit");
      }
      std::string m(ic.veri.get() + ic.bas, son_k - ic.bas);
      ic.bas = ic.taranan = son_k + 1;
      if (ic.bas == ic.dolu) {
        ic.bas = ic.taranan = ic.dolu = 0;
        if (ic.oda > TUTULAN_ODA) {
          ic.veri.reset();
          ic.oda = 0;
        }
      }
      return m;
    }
    ic.taranan = ic.dolu;
    if (ic.dolu - ic.bas > ic.ileti_siniri) {
      ic.kapat();
      throw WebSoketHatasi("receive: message larger than the limit");
    }
    if (ic.sonu_geldi || ic.kapali) throw WebSoketKapandi("receive: connection closed");
    if (!ilk && saat::now() >= son) return std::nullopt;
    ic.yer_ac();
    // No more than the cap allows past the message's start: a peer that never ends a message
    // is stopped at the cap, not past it.
    const std::size_t en_cok = std::min(ic.oda - ic.dolu, ic.ileti_siniri + 1 - (ic.dolu - ic.bas));
    const ssize_t r = ::read(ic.okunan, ic.veri.get() + ic.dolu, std::max<std::size_t>(en_cok, 1));
    const int e = errno;
    if (r > 0) {
      ic.dolu += static_cast<std::size_t>(r);
      continue;
    }
    if (r == 0) {
      ic.sonu_geldi = true;
      continue;
    }
    if (e == EINTR) continue;
    if (e != EAGAIN) {
      ic.kapat();
      sistem_hatasi_at(e, "DevTools pipe read failed");
    }
    if (saat::now() >= son) return std::nullopt;
    if (!ic.bekle(ic.okunan, POLLIN, son)) return std::nullopt;
  }
}

// ---------------------------------------------------------------------------------------
// The browser's connection and the routing of its messages.

TarayiciBaglantisi::TarayiciBaglantisi(int okunan, int yazilan, std::size_t ileti_siniri)
    : _boru(okunan, yazilan, ileti_siniri) {}

TarayiciBaglantisi::~TarayiciBaglantisi() = default;

void TarayiciBaglantisi::_gonder(int kimlik, std::string_view yontem,
                                 const json::Deger& parametre, std::string_view oturum,
                                 saat::time_point son, const std::function<bool()>& iptal) {
  if (!parametre.is_null() && !parametre.is_object())
    throw TurHatasi("command parameters must be an object");
  const std::string metin = _ileti(kimlik, yontem, parametre, oturum);
  // The deadline counts from before the text was built: what building took is no longer
  // the send's (past it, one attempt that does not wait).
  const double kalan = std::chrono::duration<double>(son - saat::now()).count();
  _boru.iptal = iptal;
  _boru.gonder(metin, kalan > 0 ? kalan : 0);
}

bool TarayiciBaglantisi::_bir_ileti(saat::time_point son, const std::function<bool()>& iptal) {
  const double kalan = std::chrono::duration<double>(son - saat::now()).count();
  _boru.iptal = iptal;
  std::optional<std::string> m = _boru.al(kalan > 0 ? kalan : 0);
  if (!m) return false;
  _yonlendir(std::move(*m));  // a reply here is a late one: dropped
  return true;
}

void TarayiciBaglantisi::_yarim_kaldi() noexcept {
  if (!_boru.ileti_yarim()) return;
  _yarida_kesildi = _yarida_kesildi || _boru.acik();
  _boru.birak();
}

json::Deger TarayiciBaglantisi::komut(std::string_view yontem, const json::Deger& parametre,
                                      double sure, const std::function<bool()>& iptal) {
  const int kimlik = ++_sira;
  const auto son = _son(sure);
  try {
    _gonder(kimlik, yontem, parametre, {}, son, iptal);
  } catch (const ZamanAsimi&) {
    _yanit_yok(yontem, sure, true);
  }
  std::optional<json::Deger> y = _bekle(kimlik, {}, son, iptal, nullptr);
  if (!y) {
    _yarim_kaldi();
    _yanit_yok(yontem, sure, true);
  }
  return _sonuc(yontem, *y);
}

int TarayiciBaglantisi::yanitsiz(std::string_view yontem, const json::Deger& parametre,
                                 double sure) {
  const int kimlik = ++_sira;
  _gonder(kimlik, yontem, parametre, {}, _son(sure), {});
  return kimlik;
}

bool TarayiciBaglantisi::kapanmayi_bekle(double sure, int kimlik,
                                         const std::function<bool()>& iptal) noexcept {
  bool kapandi = false;
  try {
    const auto son = _son(sure);
    _boru.iptal = iptal;
    for (;;) {
      const double kalan = std::chrono::duration<double>(son - saat::now()).count();
      if (kalan <= 0) break;
      std::optional<std::string> m = _boru.al(kalan);
      if (!m || kimlik == 0) continue;
      const json::Deger d = json::cdp_oku_devral(std::move(*m));
      if (d.is_object() && d.contains("error") && d.value("id", json::Deger()) == kimlik) break;
    }
  } catch (const WebSoketKapandi&) {
    kapandi = true;
  } catch (const std::exception&) {
    // A cancel (IptalEdildi) among them.
  }
  // The query belongs to the caller's wait alone.
  _boru.iptal = nullptr;
  return kapandi;
}

std::optional<json::Deger> TarayiciBaglantisi::_bekle(int kimlik, std::string_view oturum,
                                                      saat::time_point son,
                                                      const std::function<bool()>& iptal,
                                                      Sayfa* bekleyen) {
  for (bool ilk = true;; ilk = false) {
    if (bekleyen && bekleyen->_ayrildi)
      throw WebSoketKapandi("page session closed by the browser");
    if (kimlik == 0 && bekleyen && !bekleyen->olaylar.empty()) return std::nullopt;
    const double kalan = std::chrono::duration<double>(son - saat::now()).count();
    if (!ilk && kalan <= 0) return std::nullopt;
    _boru.iptal = iptal;
    std::optional<std::string> m = _boru.al(kalan > 0 ? kalan : 0);
    if (!m) return std::nullopt;
    std::optional<json::Deger> y = _yonlendir(std::move(*m));
    if (!y || kimlik == 0) continue;
    auto id = y->find("id");
    if (id != y->end() && id->is_number() && *id == kimlik && _metin_uyesi(*y, "sessionId") == oturum)
      return y;
    // Anything else is a late reply to an earlier command: dropped.
  }
}

std::optional<json::Deger> TarayiciBaglantisi::_yonlendir(std::string metin) {
  json::Deger d = json::cdp_oku_devral(std::move(metin));
  // Every message of the protocol is an object: anything else is a broken peer.
  if (!d.is_object()) throw WebSoketHatasi("receive: DevTools message is not an object");
  if (!_olay_mi(d)) {
    if (!d.contains("id")) return std::nullopt;
    // Each reply of a page's own session is shown to its reply watch; one that a page's handler
    // waits for then goes there.
    const std::string oturum = _metin_uyesi(d, "sessionId");
    if (!oturum.empty()) {
      auto it = _oturumlar.find(oturum);
      if (it != _oturumlar.end()) {
        if (it->second->_oturum == oturum && it->second->yanit_gozcu) it->second->yanit_gozcu(d);
        if (it->second->_isleyiciye(d, oturum)) return std::nullopt;
      }
    }
    return d;
  }
  const std::string yontem = _metin_uyesi(d, "method");
  const std::string oturum = _metin_uyesi(d, "sessionId");
  const auto it_p = d.find("params");
  const std::string alt =
      it_p != d.end() && it_p->is_object() ? _metin_uyesi(*it_p, "sessionId") : std::string();
  if (oturum.empty()) {
    // The browser's own events: only a page's session coming to its end matters here.
    if (yontem == "Target.detachedFromTarget" && !alt.empty()) {
      auto it = _oturumlar.find(alt);
      if (it != _oturumlar.end()) {
        if (it->second->_oturum == alt) it->second->_ayrildi = true;
        it->second->_isleyicileri_birak(alt);
        _oturumlar.erase(it);
      }
    }
    return std::nullopt;
  }
  auto it = _oturumlar.find(oturum);
  if (it == _oturumlar.end()) return std::nullopt;  // a session nobody holds any more
  Sayfa* sayfa = it->second;
  if (yontem == "Target.attachedToTarget" && !alt.empty()) {
    _oturumlar[alt] = sayfa;
  } else if (yontem == "Target.detachedFromTarget" && !alt.empty() && alt != sayfa->_oturum) {
    sayfa->_isleyicileri_birak(alt);
    _oturumlar.erase(alt);
  }
  if (oturum == sayfa->_oturum) {
    d.erase("sessionId");
    if (yontem == "Inspector.detached") sayfa->_ayrildi = true;
  }
  sayfa->_teslim(std::move(d));
  return std::nullopt;
}

void TarayiciBaglantisi::_kaydet(const std::string& oturum, Sayfa* sayfa) {
  _oturumlar[oturum] = sayfa;
}

void TarayiciBaglantisi::_sil(Sayfa* sayfa) noexcept {
  for (auto it = _oturumlar.begin(); it != _oturumlar.end();) {
    if (it->second == sayfa)
      it = _oturumlar.erase(it);
    else
      ++it;
  }
}

}  // namespace kestrova::sistem::cdp
