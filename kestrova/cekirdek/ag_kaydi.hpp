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

// Fed with every event message of the page's connection in arrival order, then read once.
// The file "ag.json" is json::yaz(json_verisi(), json::Duzen::GIRINTI_1).
struct AgKaydi {
  // One entry per response, in arrival order: per "Network.responseReceived", and per
  // redirect hop (the "redirectResponse" of the "Network.requestWillBeSent" that follows it).
  // An object of "istek", "tur", "url", "durum", "mime", "ip", "port", "protokol",
  // "guvenlik", "tls", "konum" (the Location header, null when there is none), "kaynak"
  // ("service_worker" for a response a service worker gave the page, "onbellek" for one
  // from the browser's disk or prefetch cache, null for one the network brought) and
  // "govde_eksik" (null; the capture writes there why the archive lacks the whole body).
  std::vector<json::Deger> yanitlar;
  // "Network.requestWillBeSent" messages.
  std::int64_t istek_sayisi = 0;
  // "Network.loadingFailed" messages, but for a load whose response has no body by its status
  // or method (a 204, a 304, the answer to a HEAD): that exchange is whole with its head, and
  // the browser reports a navigation to a 204 as cancelled only because nothing is shown.
  std::int64_t basarisiz = 0;
  // The request id of the first "Document" request; null while there is none.
  json::Deger ana_belge_kimligi;

  // One decoded event message, an object with "method" and "params". Never fails on the
  // content of a message: missing members give null, other methods are ignored.
  void olay(const json::Deger& mesaj);
  // The latest "Document" response of the main document's request id, or none.
  std::optional<json::Deger> ana_belge() const;
  // The content of "ag.json": "bicim", "istek_sayisi", "basarisiz", "yanit_sayisi",
  // "govdesiz" (entries with a "govde_eksik" reason), "ana_belge", "yanitlar", and
  // "yanitsiz": the requests counted in "istek_sayisi" that got neither a response nor a
  // failure by the end (one such as the browser's favicon request, still open when the
  // capture ended), each as "istek", "tur" and "url" of its last hop, in request order.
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
};

// The TLS details object built from a response's "securityDetails"; null when the value is
// absent, null or an empty object. (Visible for the tests.)
json::Deger _guvenlik(const json::Deger* ayrinti);
// The entry of the response object `y` of the event parameters `p`. (Visible for the tests.)
json::Deger _giris(const json::Deger& p, const json::Deger& y);

}  // namespace kestrova::cekirdek::ag_kaydi
