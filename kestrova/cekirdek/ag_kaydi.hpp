// The network log of one capture: what the browser saw on the network, built from the
// decoded DevTools event messages of the page's connection, and the content of "ag.json".
#pragma once

#include "kestrova/cekirdek/json.hpp"

#include <cstdint>
#include <optional>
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
  // "Network.loadingFailed" messages.
  std::int64_t basarisiz = 0;
  // The request id of the first "Document" request; null while there is none.
  json::Deger ana_belge_kimligi;

  // One decoded event message, an object with "method" and "params". Never fails on the
  // content of a message: missing members give null, other methods are ignored.
  void olay(const json::Deger& mesaj);
  // The latest "Document" response of the main document's request id, or none.
  std::optional<json::Deger> ana_belge() const;
  // The content of "ag.json": "bicim", "istek_sayisi", "basarisiz", "yanit_sayisi",
  // "govdesiz" (entries with a "govde_eksik" reason), "ana_belge", "yanitlar".
  json::Deger json_verisi() const;
};

// The TLS details object built from a response's "securityDetails"; null when the value is
// absent, null or an empty object. (Visible for the tests.)
json::Deger _guvenlik(const json::Deger* ayrinti);
// The entry of the response object `y` of the event parameters `p`. (Visible for the tests.)
json::Deger _giris(const json::Deger& p, const json::Deger& y);

}  // namespace kestrova::cekirdek::ag_kaydi
