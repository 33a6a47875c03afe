// A minimal DevTools Protocol client of one page, and the two connections it runs on: the
// browser's own connection over a pair of pipes (the browser started with
// --remote-debugging-pipe), where the page is a session of that connection, and a synchronous
// WebSocket client of one page's address.
//
// One command of a page is in flight at a time: `komut` sends it and waits for its own reply;
// every event that arrives meanwhile is kept in `olaylar`, and `olay_al` hands those out
// first, so a caller sees each event once and in the order of arrival. The module logs nothing.
//
// The connection's errors have the same kinds on both: WebSoketHatasi for a peer that broke
// the protocol (a message past the cap), WebSoketKapandi once the connection is closed.
#pragma once

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/hata.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kestrova::sistem::cdp {

namespace json = kestrova::cekirdek::json;

// The browser answered a command with an error, or did not answer in time.
KESTROVA_HATA(CdpHatasi, Hata, "kestrova.sistem.cdp");
// The WebSocket peer broke the protocol or refused the opening handshake.
KESTROVA_HATA(WebSoketHatasi, Hata, "kestrova.sistem.cdp");
// The connection is closed (by the peer, or after an earlier failure); every later receive
// and send raise it.
KESTROVA_HATA(WebSoketKapandi, WebSoketHatasi, "kestrova.sistem.cdp");

inline constexpr double VARSAYILAN_SURE = 60;     // reply time-out of `komut`, seconds
// The largest incoming message: far above any reply the capture takes (a body the archive can
// still hold is at most 256 MiB, some 342 MiB as Base64), so that a message that never ends
// cannot take all memory.
inline constexpr std::size_t ILETI_SINIRI = std::size_t{1} << 30;
inline constexpr double ACILIS_SURESI = 10;       // connecting and the opening handshake
inline constexpr double GONDERME_SURESI = 10;     // default bound of one send
inline constexpr std::uint16_t KAPANIS_NORMAL = 1000;
inline constexpr std::uint16_t KAPANIS_HATA = 1011;

// The text of a message to the browser: the members in their order, ", " between members and
// elements, ": " after names, every character outside printable ASCII as a \u escape (pairs
// above U+FFFF), reals in their shortest form. Invalid UTF-8 raises CozmeHatasi; NaN and
// infinities raise GecersizDeger.
std::string komut_metni(const json::Deger& ileti);

// A synchronous RFC 6455 client ("ws" addresses only): incoming messages up to
// `ileti_siniri` bytes, no keep-alive pings, no proxy, no Origin header, no subprotocol, no
// compression. The peer's pings are answered while a receive, send or close runs.
class WebSoket {
 public:
  explicit WebSoket(std::size_t ileti_siniri = ILETI_SINIRI);
  ~WebSoket();
  WebSoket(const WebSoket&) = delete;
  WebSoket& operator=(const WebSoket&) = delete;

  // Connects and completes the opening handshake within `sure` seconds. A time-out raises
  // ZamanAsimi; a refused or unreachable address a SistemHatasi kind (BaglantiReddedildi,
  // ...); a refused upgrade WebSoketHatasi; an address that is not "ws://host[:port]/..."
  // GecersizDeger.
  void ac(std::string_view adres, double sure = ACILIS_SURESI);
  // Sends one text message within `sure` seconds. Fails with WebSoketKapandi once the
  // connection is closed; a send not done in time closes the connection and raises ZamanAsimi.
  void gonder(std::string_view metin, double sure = GONDERME_SURESI);
  // True while a receive has taken in part of a message whose end has not come yet.
  bool ileti_yarim() const noexcept;
  // Drops the connection at once, without the closing handshake (a peer in the middle of a
  // message could not take one). Never throws.
  void birak() noexcept;
  // The next whole message (text or binary), waiting at most `sure` seconds; no value when
  // the time passes. Messages that arrived before the peer closed are still given; after
  // them every call raises WebSoketKapandi.
  std::optional<std::string> al(double sure);
  // Sends the closing handshake with `kod`, waits a moment for the peer's answer and closes
  // the socket. Closing a closed connection does nothing. Never throws.
  void kapat(std::uint16_t kod = KAPANIS_NORMAL) noexcept;
  bool acik() const noexcept;

  // The cancel query, asked every IPTAL_ARALIGI (a quarter second) while `ac`, `gonder` or
  // `al` waits: once it answers true the wait ends with IptalEdildi (a send cut short, like
  // an opening, closes the connection; a receive leaves the message coming for the next
  // one). The closing handshake of `kapat` is skipped then.
  std::function<bool()> iptal;

 private:
  struct Ic;
  std::unique_ptr<Ic> _ic;
};

// The browser's end of a DevTools pipe pair: messages are JSON texts, each ended by a NUL
// byte. Takes both descriptors (made non-blocking and close-on-exec here) and closes them
// with the object. Incoming messages up to `ileti_siniri` bytes; a message cut by a deadline
// or a cancel stays in the buffer and goes on at the next receive, so the framing is never
// lost. The peer's end going away never raises SIGPIPE.
class Boru {
 public:
  Boru(int okunan, int yazilan, std::size_t ileti_siniri = ILETI_SINIRI);
  ~Boru();
  Boru(const Boru&) = delete;
  Boru& operator=(const Boru&) = delete;

  // Writes one message and its NUL within `sure` seconds. Fails with WebSoketKapandi once
  // the connection is closed. A write not done in time raises ZamanAsimi, and closes the
  // connection when part of the message went out already (the rest could never be told from
  // the next message); a cancel raises IptalEdildi the same way. A NUL inside `metin` raises
  // GecersizDeger.
  void gonder(std::string_view metin, double sure = GONDERME_SURESI);
  // The next whole message, waiting at most `sure` seconds; no value when the time passes.
  // Messages that arrived before the peer closed its end are still given; after them every
  // call raises WebSoketKapandi. A message longer than the cap raises WebSoketHatasi and
  // closes the connection.
  std::optional<std::string> al(double sure);
  // True while part of a message has come whose end has not.
  bool ileti_yarim() const noexcept;
  // Closes both ends at once. Never throws; a second call does nothing.
  void birak() noexcept;
  bool acik() const noexcept;

  // The cancel query, asked every IPTAL_ARALIGI while `gonder` or `al` waits: once it
  // answers true the wait ends with IptalEdildi.
  std::function<bool()> iptal;

 private:
  struct Ic;
  std::unique_ptr<Ic> _ic;
};

class Sayfa;

// The browser's own DevTools connection over a Boru, shared by the browser (commands without
// a session) and the pages attached to it as sessions (`Sayfa`). Every wait on it reads for
// all of them: each message goes to its session's page (its events to `olaylar`), replies go
// to the command that waits for them, and anything else (a late reply, an event of a session
// that no page holds, the browser's own events) is dropped. Used by one thread at a time.
class TarayiciBaglantisi {
 public:
  TarayiciBaglantisi(int okunan, int yazilan, std::size_t ileti_siniri = ILETI_SINIRI);
  ~TarayiciBaglantisi();
  TarayiciBaglantisi(const TarayiciBaglantisi&) = delete;
  TarayiciBaglantisi& operator=(const TarayiciBaglantisi&) = delete;

  // A command to the browser itself, as Sayfa::komut words its errors; `iptal` is asked while
  // it waits.
  json::Deger komut(std::string_view yontem, const json::Deger& parametre = json::Deger::object(),
                    double sure = VARSAYILAN_SURE, const std::function<bool()>& iptal = {});
  // Reads and drops what comes until the browser closes its end or `sure` seconds pass; true
  // when it closed. An error reply to the command `kimlik` (when not 0) ends the wait at once
  // with false: the browser refused what it was asked. `iptal`, when given, is asked as every
  // other wait of the connection asks it; once it answers true the wait ends with false. Never
  // throws.
  bool kapanmayi_bekle(double sure, int kimlik = 0, const std::function<bool()>& iptal = {}) noexcept;
  // Sends a command to the browser itself without waiting for its reply; `sure` bounds the
  // send. Gives the command's id.
  int yanitsiz(std::string_view yontem, const json::Deger& parametre = json::Deger::object(),
               double sure = GONDERME_SURESI);
  bool acik() const noexcept { return _boru.acik(); }
  // True once a command's deadline fell inside a message and the connection was ended here
  // for it (the browser was still sending; it did not close its end).
  bool yarida_kesildi() const noexcept { return _yarida_kesildi; }
  // Closes the pipes. Never throws.
  void birak() noexcept { _boru.birak(); }

 private:
  friend class Sayfa;
  // Sends a command (to `oturum` when not empty) with the id `kimlik`, done by `son`, which
  // counts from before its text was built: when building took all of it, one attempt that
  // does not wait (Boru::gonder with no time).
  void _gonder(int kimlik, std::string_view yontem, const json::Deger& parametre,
               std::string_view oturum, std::chrono::steady_clock::time_point son,
               const std::function<bool()>& iptal);
  // Takes one whole message by `son` and routes it; false when none was whole by then.
  bool _bir_ileti(std::chrono::steady_clock::time_point son, const std::function<bool()>& iptal);
  // A deadline fell inside a message: the connection ends, since the rest of it could never
  // be told from the next message. Nothing when no message was begun.
  void _yarim_kaldi() noexcept;
  // Waits for the reply to (`kimlik`, `oturum`) until `son`: the reply, else no value at the
  // deadline. With `kimlik` 0 it ends as soon as `bekleyen` has an event. Raises
  // WebSoketKapandi once `bekleyen` has lost its session.
  std::optional<json::Deger> _bekle(int kimlik, std::string_view oturum,
                                    std::chrono::steady_clock::time_point son,
                                    const std::function<bool()>& iptal, Sayfa* bekleyen);
  // Takes one message in and routes it; a reply is given back to the caller.
  std::optional<json::Deger> _yonlendir(std::string metin);
  void _kaydet(const std::string& oturum, Sayfa* sayfa);
  void _sil(Sayfa* sayfa) noexcept;

  Boru _boru;
  int _sira = 0;
  std::map<std::string, Sayfa*, std::less<>> _oturumlar;  // session -> the page holding it
  bool _yarida_kesildi = false;
};

// The client of one page connection, used as a scope object: construct, `gir` to open,
// `cik` (or the destructor) to close.
class Sayfa {
 public:
  // A page reached by its own WebSocket address.
  explicit Sayfa(std::string ws_adresi, double acilis_suresi = ACILIS_SURESI,
                 std::size_t ileti_siniri = ILETI_SINIRI);
  // A page (the target `hedef`) reached over the browser's connection: `gir` attaches to it
  // ("Target.attachToTarget" with "flatten"), and every message of that session, and of the
  // sessions attached below it, comes to this object; `cik` detaches. The events of the page
  // session itself carry no "sessionId", as on the page's own WebSocket; those of the
  // sessions below it keep theirs. A session that the browser detaches (its tab closed)
  // closes the page: the calls raise WebSoketKapandi from then on.
  Sayfa(std::shared_ptr<TarayiciBaglantisi> baglanti, std::string hedef,
        double acilis_suresi = ACILIS_SURESI);
  // Closes the connection if it is still open: with 1011 while an exception is leaving the
  // scope, else with 1000. Never throws.
  ~Sayfa();
  Sayfa(const Sayfa&) = delete;
  Sayfa& operator=(const Sayfa&) = delete;

  // Opens the connection (errors of WebSoket::ac, or of the attach command, pass up
  // unchanged) and gives the object.
  Sayfa& gir();
  // Closes the connection with 1011 when `hatayla`, else 1000. Never throws; a second call
  // does nothing.
  void cik(bool hatayla = false) noexcept;

  // Sends the command `yontem` with the members of `parametre` (an object; null counts as
  // empty) and returns the "result" of its reply, an empty object when it has none. `sure` is
  // the reply time-out in seconds. An error reply raises CdpHatasi "<yontem>: <message>";
  // no reply in time raises CdpHatasi "<yontem>: no reply in <sure> s" (with the receive
  // time-out as its nested cause). `sure` bounds sending as well: a peer that does not take
  // the command in time, or whose message is still coming when the time is up, gets the
  // no-reply error and the connection is closed. Connection and JSON errors pass up unchanged.
  // A non-empty `oturum` sends the command to that session of a target attached to this page
  // ("sessionId").
  json::Deger komut(std::string_view yontem, const json::Deger& parametre = json::Deger::object(),
                    double sure = VARSAYILAN_SURE, std::string_view oturum = {});
  // The next event: the oldest of `olaylar`, else the next message within `zaman_asimi`
  // seconds if it is an event. No value when the time passes or the message is no event.
  std::optional<json::Deger> olay_al(double zaman_asimi);
  // The next event for a drain: the oldest of `olaylar`, else the next event that comes,
  // passing over every message that is no event of this page (a late reply of any size). No
  // value once `sessizlik` seconds have passed with no message coming in, neither whole nor
  // begun (a message still being read is no silence), or once `sure` seconds have passed in
  // all (then possibly inside a message, which stays for the next receive).
  std::optional<json::Deger> sessizlige_dek_olay_al(double sessizlik, double sure);
  // Sends a command without waiting for its reply, which is dropped like a late reply when it
  // comes; `sure` bounds the send. Gives its id.
  int yanitsiz(std::string_view yontem, const json::Deger& parametre = json::Deger::object(),
               std::string_view oturum = {}, double sure = GONDERME_SURESI);
  // The same, with its reply handed to `isleyici` instead: the whole reply message (its
  // "result" or its "error"), the moment it is read, whichever wait reads it, as `gozcu` is
  // called with events; it may send commands with `yanitsiz`, never wait for one, and what it
  // raises passes up from that wait. A reply that never comes leaves it uncalled: it goes
  // with its session's detach, or with the page. At most ISLEYICI_SINIRI wait at a time
  // (GecersizDeger past them, nothing sent).
  using YanitIsleyici = std::function<void(json::Deger yanit)>;
  int yanitsiz(std::string_view yontem, const json::Deger& parametre, std::string_view oturum,
               double sure, YanitIsleyici isleyici);
  static constexpr std::size_t ISLEYICI_SINIRI = 4096;

  // The WebSocket address, or the target over the browser's connection.
  const std::string& adres() const noexcept { return _adres; }
  // The session over the browser's connection once attached; empty otherwise.
  const std::string& oturum() const noexcept { return _oturum; }
  int sira() const noexcept { return _sira; }

  // Events that arrived while a command waited for its reply, oldest first.
  std::deque<json::Deger> olaylar;
  // The cancel query, handed to the connection: every wait of `gir`, `komut` and `olay_al`
  // ends with IptalEdildi within IPTAL_ARALIGI of its answering true.
  std::function<bool()> iptal;
  // When set, called with each event of this page the moment it is read, before it joins
  // `olaylar`, whichever wait reads it (a command of this page, of another page on the same
  // connection, or of the browser): it may send commands with `yanitsiz`, never wait for one.
  // What it raises passes up from that wait.
  std::function<void(const json::Deger&)> gozcu;
  // When set, called over the browser's connection with each reply to a command sent on this
  // page's session the moment it is read, whether a command waits for it or it comes late and
  // is dropped; the same rules as for `gozcu`.
  std::function<void(const json::Deger&)> yanit_gozcu;

 private:
  friend class TarayiciBaglantisi;
  void _teslim(json::Deger olay);
  // The first event waiting in `olaylar`, taken out; none when none waits.
  std::optional<json::Deger> _ilk_olay();
  // Hands the reply `d` (a message with an "id") to the handler waiting for it, if one does;
  // true when one did. `oturum` is the session it came on (empty: the page's own).
  bool _isleyiciye(json::Deger& d, const std::string& oturum);
  // Drops the handlers of a session that is gone.
  void _isleyicileri_birak(const std::string& oturum) noexcept;
  bool _acik() const noexcept;

  std::string _adres;
  double _acilis_suresi;
  std::size_t _ileti_siniri;
  std::unique_ptr<WebSoket> _ws;
  std::shared_ptr<TarayiciBaglantisi> _baglanti;
  std::string _oturum;
  bool _ayrildi = false;  // the browser detached the session
  int _sira = 0;
  int _istisnalar = 0;  // exceptions in flight when the scope was entered
  // Handlers of replies by (session, command id); the session is the one the command went to
  // (the page's own over the browser's connection, empty on the page's own WebSocket).
  std::map<std::pair<std::string, int>, YanitIsleyici> _isleyiciler;
};

}  // namespace kestrova::sistem::cdp
