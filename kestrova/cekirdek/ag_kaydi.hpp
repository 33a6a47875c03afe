// The network log of one capture: what the browser saw on the network, built from the
// decoded DevTools event messages of the page's connection, and the content of "ag.json".
#pragma once

#include "kestrova/cekirdek/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kestrova::cekirdek::ag_kaydi {

// The format version of "ag.json", written under "bicim".
inline constexpr int AG_KAYDI_BICIMI = 1;

// Bounds of what the log lists of WebSockets and event streams, all outside input: the
// sockets and streams listed (the rest counted under "listelenmeyen_akis"), the messages
// listed in all (every socket and stream counts its own in "mesaj_sayisi"), and the code
// points kept of a message's data (the rest cut, "kesik" true).
inline constexpr std::size_t AKIS_SINIRI = 1024;
inline constexpr std::size_t MESAJ_SINIRI = 4096;
inline constexpr std::size_t MESAJ_VERISI = 1024;

// Fed with every event message of the page's connection in arrival order, then read once.
// The file "ag.json" is json::yaz(json_verisi(), json::Duzen::GIRINTI_1).
struct AgKaydi {
  // One entry per response, in arrival order: per "Network.responseReceived", and per
  // redirect hop (the "redirectResponse" of the "Network.requestWillBeSent" that follows it).
  // An object of "istek", "tur", "url", "durum", "mime", "ip", "port", "protokol",
  // "guvenlik", "tls", "konum" (the Location header, null when there is none), "kaynak"
  // ("service_worker" for a response a service worker gave the page, "onbellek" for one
  // from the browser's disk or prefetch cache, "goruntuleyici" where the capture marks what the
  // browser's own document viewer loaded or made, "tarayici" for a redirect the browser made
  // itself, an HSTS upgrade or another "307 Internal Redirect" that names its
  // "Non-Authoritative-Reason", which no server sent and the archive leaves out, null for one
  // the network brought) and "govde_eksik" (null; the capture writes there why the archive
  // lacks the whole body: the exchange recorder's reason, such as "kesik" or "kopma" for a body
  // cut on its way, and
  // "istek_gorulmedi" for a response whose request the archive never saw, of which it holds no
  // record).
  std::vector<json::Deger> yanitlar;
  // "Network.requestWillBeSent" messages.
  std::int64_t istek_sayisi = 0;
  // "Network.loadingFailed" messages, but for a load whose response has no body by its status
  // or method (a 204, a 304, the answer to a HEAD): that exchange is whole with its head, and
  // the browser reports a navigation to a 204 as cancelled only because nothing is shown.
  std::int64_t basarisiz = 0;
  // The request id of the first "Document" request; null while there is none.
  json::Deger ana_belge_kimligi;
  // The address space the browser reported for the connection of the main document's request
  // ("resourceIPAddressSpace" of its latest "Network.responseReceivedExtraInfo": "Loopback",
  // "Local", "Public", or "Unknown" for one through a proxy); empty while none was reported.
  std::string ana_belge_alani;

  // One decoded event message, an object with "method" and "params", and its number `no`:
  // what `birlesik` and `giris` name the event by, each above the one before. The capture
  // engine numbers every event it takes and gives the same number to the exchange recorder,
  // so that both name one event alike, whatever either of them is not given. Never fails on
  // the content of a message: missing members give null, other methods are ignored.
  void olay(const json::Deger& mesaj, std::uint64_t no);
  // The same, numbered one above the message before (the first 1): a log fed alone numbers
  // the messages that name a method in the order they come.
  void olay(const json::Deger& mesaj);
  // The latest "Document" response of the main document's request id, or none. Where the
  // capture's archive found that response to be one exchange with a service worker's fetch
  // (`birlesik`), the server's facts of both halves: "ip", "port" and "protokol" of the fetch,
  // which reached the server, "tls" and "guvenlik" of the page's response where it has TLS
  // details, else of the fetch's, and "kaynak" "service_worker_ag".
  std::optional<json::Deger> ana_belge() const;
  // Notes that the response entries of the events `sayfa_olayi` (the page's copy a service
  // worker handed over) and `isci_olayi` (the worker's own fetch it came from) are one
  // exchange, as the archive decided (arsiv_kaydi::ArsivKaydi::isci_birlestir); the events by
  // their numbers (see `olay`). An event that brought no entry changes nothing.
  void birlesik(std::uint64_t sayfa_olayi, std::uint64_t isci_olayi);
  // The response entry the event numbered `olay` brought, or nullptr.
  json::Deger* giris(std::uint64_t olay);
  // The content of "ag.json": "bicim", "istek_sayisi", "basarisiz", "yanit_sayisi",
  // "govdesiz" (entries with a "govde_eksik" reason), "ana_belge", "yanitlar",
  // "yanitsiz": the requests counted in "istek_sayisi" that got neither a response nor a
  // failure by the end (one such as the browser's favicon request, still open when the
  // capture ended), each as "istek", "tur" and "url" of its last hop, in request order;
  // "websoketler": the page's WebSockets in the order they were opened, each "istek", "url",
  // "durum" and "durum_metni" of its handshake's answer (null before one), "kapandi",
  // "hata" (the last frame error, else null), "mesaj_sayisi" and "mesajlar", each "yon"
  // ("gelen" or "giden"), "tur" (the frame's opcode; the data of a binary frame is Base64 as
  // the browser gives it), "veri" and "kesik"; "olay_akislari": the event streams
  // (EventSource) the page opened, each "istek", "url", "mesaj_sayisi" and "mesajlar", each
  // "olay" (the event name), "kimlik" (its id), "veri" and "kesik"; "listelenmeyen_akis".
  // No header of a handshake is listed, as no header of a response is.
  json::Deger json_verisi() const;

 private:
  // Request id (as compact JSON text) -> method of its latest request.
  std::unordered_map<std::string, std::string> _yontem;
  // Request ids whose latest response has no body by its status or method.
  std::unordered_set<std::string> _govdesiz;
  // Per request id, in the order first seen: its last hop's "istek", "tur" and "url", and
  // whether that hop got a response or a failure.
  struct _Istek {
    json::Deger giris;
    bool sonuclandi = false;
  };
  std::vector<_Istek> _istekler;
  std::unordered_map<std::string, std::size_t> _istek_yeri;
  // Per entry of `yanitlar`: the number of the event that brought it.
  std::vector<std::uint64_t> _olay_nolari;
  std::uint64_t _olay_no = 0;  // the number of the latest event that named a method
  // The entries found to be one exchange with a worker's fetch: page's entry -> fetch's entry.
  std::unordered_map<std::size_t, std::size_t> _esler;
  // WebSockets and event streams, in order, and where each stands by request id.
  std::vector<json::Deger> _soketler, _akislar;
  std::unordered_map<std::string, std::size_t> _soket_yeri, _akis_yeri;
  std::int64_t _listelenmeyen_akis = 0;
  std::size_t _listelenen_mesaj = 0;
  // A message of the socket or stream `akis`: counted, and listed while the bound allows,
  // its data `veri` cut to MESAJ_VERISI code points.
  void _mesaj(json::Deger& akis, json::Deger mesaj, const std::string& veri);
};

// The TLS details object built from a response's "securityDetails"; null when the value is
// absent, null or an empty object. (Visible for the tests.)
json::Deger _guvenlik(const json::Deger* ayrinti);
// The entry of the response object `y` of the event parameters `p`. (Visible for the tests.)
json::Deger _giris(const json::Deger& p, const json::Deger& y);

}  // namespace kestrova::cekirdek::ag_kaydi
