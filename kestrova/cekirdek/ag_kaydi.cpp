#include "kestrova/cekirdek/ag_kaydi.hpp"

#include "kestrova/cekirdek/arsiv_kaydi.hpp"

#include "kestrova/cekirdek/metin.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace kestrova::cekirdek::ag_kaydi {

namespace {

// The member `ad` of `nesne`, or nullptr when `nesne` is no object or lacks it.
const json::Deger* _uye(const json::Deger& nesne, std::string_view ad) {
  if (!nesne.is_object()) return nullptr;
  auto it = nesne.find(ad);
  return it == nesne.end() ? nullptr : &*it;
}

// The member copied as the message carries it; null when missing.
json::Deger _kopya(const json::Deger& nesne, std::string_view ad) {
  const json::Deger* d = _uye(nesne, ad);
  return d ? *d : json::Deger(nullptr);
}

const json::Deger& _bos_nesne() {
  static const json::Deger bos = json::Deger::object();
  return bos;
}

// A member that must be an object to be used; an empty object otherwise.
const json::Deger& _nesne(const json::Deger& nesne, std::string_view ad) {
  const json::Deger* d = _uye(nesne, ad);
  return d && d->is_object() ? *d : _bos_nesne();
}

bool _metin_esit(const json::Deger* d, std::string_view beklenen) {
  return d && d->is_string() && d->get_ref<const std::string&>() == beklenen;
}

// The "Location" header of a response's header object (any case), or null.
json::Deger _konum(const json::Deger& y) {
  const json::Deger& b = _nesne(y, "headers");
  for (auto it = b.begin(); it != b.end(); ++it) {
    const std::string& ad = it.key();
    if (ad.size() != 8) continue;
    bool esit = true;
    for (std::size_t i = 0; i < 8; ++i) {
      char c = ad[i] >= 'A' && ad[i] <= 'Z' ? static_cast<char>(ad[i] - 'A' + 'a') : ad[i];
      if (c != "location"[i]) esit = false;
    }
    if (esit && it.value().is_string()) return it.value();
  }
  return nullptr;
}

// The request id as a key: its compact JSON text.
std::string _kimlik(const json::Deger& p) {
  const json::Deger* d = _uye(p, "requestId");
  return d ? json::yaz(*d, json::Duzen::KANONIK) : std::string("null");
}

std::optional<std::int64_t> _durum(const json::Deger& y) {
  return arsiv_kaydi::tamsayi(_uye(y, "status"));
}

// A new entry of an event stream: "istek", "url", "mesaj_sayisi", "mesajlar".
json::Deger _akis_girisi(const json::Deger& p, json::Deger url) {
  json::Deger g = json::Deger::object();
  g["istek"] = _kopya(p, "requestId");
  g["url"] = std::move(url);
  g["mesaj_sayisi"] = 0;
  g["mesajlar"] = json::Deger::array();
  return g;
}

// The member `ad` of `nesne` as text; empty when it is missing or no text.
std::string _metin(const json::Deger& nesne, std::string_view ad) {
  const json::Deger* d = _uye(nesne, ad);
  return d && d->is_string() ? d->get<std::string>() : std::string();
}

// Where the browser took a response from when no server sent it for this request:
// "service_worker" (made or handed over by a service worker of the page), "onbellek" (the
// browser's disk or prefetch cache), "tarayici" (a redirect the browser made itself, such as
// an HSTS upgrade: no request went out for it); null for one that came from the network.
json::Deger _kaynak(const json::Deger& y) {
  const auto dogru = [&y](const char* ad) {
    const json::Deger* d = _uye(y, ad);
    return d && d->is_boolean() && d->get<bool>();
  };
  if (arsiv_kaydi::tarayici_yonlendirmesi(arsiv_kaydi::temiz_basliklar(_uye(y, "headers"))))
    return "tarayici";
  if (dogru("fromServiceWorker")) return "service_worker";
  if (dogru("fromDiskCache") || dogru("fromPrefetchCache")) return "onbellek";
  return nullptr;
}

}  // namespace

json::Deger _giris(const json::Deger& p, const json::Deger& y) {
  json::Deger giris = json::Deger::object();
  giris["istek"] = _kopya(p, "requestId");
  giris["tur"] = _kopya(p, "type");
  giris["url"] = _kopya(y, "url");
  giris["durum"] = _kopya(y, "status");
  giris["mime"] = _kopya(y, "mimeType");
  giris["ip"] = _kopya(y, "remoteIPAddress");
  giris["port"] = _kopya(y, "remotePort");
  giris["protokol"] = _kopya(y, "protocol");
  giris["guvenlik"] = _kopya(y, "securityState");
  giris["tls"] = _guvenlik(_uye(y, "securityDetails"));
  giris["konum"] = _konum(y);
  giris["kaynak"] = _kaynak(y);
  giris["govde_eksik"] = nullptr;
  return giris;
}

json::Deger _guvenlik(const json::Deger* ayrinti) {
  if (!ayrinti || !ayrinti->is_object() || ayrinti->empty()) return nullptr;
  const json::Deger& a = *ayrinti;
  json::Deger sonuc = json::Deger::object();
  sonuc["protokol"] = _kopya(a, "protocol");
  sonuc["sifre"] = _kopya(a, "cipher");
  sonuc["konu"] = _kopya(a, "subjectName");
  sonuc["yayinci"] = _kopya(a, "issuer");
  sonuc["gecerli_baslangic"] = _kopya(a, "validFrom");
  sonuc["gecerli_bitis"] = _kopya(a, "validTo");
  const json::Deger* san = _uye(a, "sanList");
  sonuc["san"] = san && san->is_array() ? *san : json::Deger::array();
  sonuc["sertifika_seffaflik"] = _kopya(a, "certificateTransparencyCompliance");
  return sonuc;
}

void AgKaydi::_mesaj(json::Deger& akis, json::Deger mesaj, const std::string& veri) {
  akis["mesaj_sayisi"] = akis["mesaj_sayisi"].get<std::int64_t>() + 1;
  if (_listelenen_mesaj >= MESAJ_SINIRI) return;
  ++_listelenen_mesaj;
  const std::string_view kesilen = metin::ilk_kod_noktalari(veri, MESAJ_VERISI);
  mesaj["veri"] = std::string(kesilen);
  mesaj["kesik"] = kesilen.size() < veri.size();
  akis["mesajlar"].push_back(std::move(mesaj));
}

void AgKaydi::olay(const json::Deger& mesaj) { olay(mesaj, _olay_no + 1); }

void AgKaydi::olay(const json::Deger& mesaj, std::uint64_t no) {
  const json::Deger* yontem = _uye(mesaj, "method");
  if (!yontem || !yontem->is_string()) return;
  const std::string& ad = yontem->get_ref<const std::string&>();
  const json::Deger& p = _nesne(mesaj, "params");
  _olay_no = no;

  if (ad.starts_with("Network.webSocket") || ad == "Network.eventSourceMessageReceived") {
    const std::string kimlik = _kimlik(p);
    const bool soket = ad != "Network.eventSourceMessageReceived";
    auto& yerler = soket ? _soket_yeri : _akis_yeri;
    auto& liste = soket ? _soketler : _akislar;
    auto yer = yerler.find(kimlik);
    if (yer == yerler.end()) {
      // Listed from its first event; beyond the bound only counted, once, at its creation.
      if (_soketler.size() + _akislar.size() >= AKIS_SINIRI) {
        if (ad == "Network.webSocketCreated") ++_listelenmeyen_akis;
        return;
      }
      json::Deger g;
      if (soket) {
        g = json::Deger::object();
        g["istek"] = _kopya(p, "requestId");
        g["url"] = _kopya(p, "url");
        g["durum"] = nullptr;
        g["durum_metni"] = nullptr;
        g["kapandi"] = false;
        g["hata"] = nullptr;
        g["mesaj_sayisi"] = 0;
        g["mesajlar"] = json::Deger::array();
      } else {
        // A stream whose request the capture did not see.
        g = _akis_girisi(p, nullptr);
      }
      yer = yerler.emplace(kimlik, liste.size()).first;
      liste.push_back(std::move(g));
    }
    json::Deger& g = liste[yer->second];
    const json::Deger& y = _nesne(p, "response");
    if (ad == "Network.webSocketCreated") {
      g["url"] = _kopya(p, "url");
    } else if (ad == "Network.webSocketHandshakeResponseReceived") {
      g["durum"] = _kopya(y, "status");
      g["durum_metni"] = _kopya(y, "statusText");
    } else if (ad == "Network.webSocketFrameReceived" || ad == "Network.webSocketFrameSent") {
      json::Deger m = json::Deger::object();
      m["yon"] = ad == "Network.webSocketFrameReceived" ? "gelen" : "giden";
      m["tur"] = _kopya(y, "opcode");
      _mesaj(g, std::move(m), _metin(y, "payloadData"));
    } else if (ad == "Network.webSocketFrameError") {
      g["hata"] = _kopya(p, "errorMessage");
    } else if (ad == "Network.webSocketClosed") {
      g["kapandi"] = true;
    } else if (ad == "Network.eventSourceMessageReceived") {
      json::Deger m = json::Deger::object();
      m["olay"] = _kopya(p, "eventName");
      m["kimlik"] = _kopya(p, "eventId");
      _mesaj(g, std::move(m), _metin(p, "data"));
    }
  } else if (ad == "Network.requestWillBeSent") {
    // A redirect hop's response comes with the request that follows it.
    const json::Deger& yonlendirme = _nesne(p, "redirectResponse");
    if (!yonlendirme.empty()) {
      yanitlar.push_back(_giris(p, yonlendirme));
      _olay_nolari.push_back(_olay_no);
    }
    ++istek_sayisi;
    const std::string kimlik = _kimlik(p);
    const json::Deger* y = _uye(_nesne(p, "request"), "method");
    _yontem[kimlik] = y && y->is_string() ? y->get<std::string>() : "GET";
    _govdesiz.erase(kimlik);
    json::Deger giris = json::Deger::object();
    giris["istek"] = _kopya(p, "requestId");
    giris["tur"] = _kopya(p, "type");
    giris["url"] = _kopya(_nesne(p, "request"), "url");
    auto [yer, yeni] = _istek_yeri.emplace(kimlik, _istekler.size());
    if (yeni) _istekler.push_back({});
    _istekler[yer->second] = {std::move(giris), false};
    if (_metin_esit(_uye(p, "type"), "Document") && ana_belge_kimligi.is_null())
      ana_belge_kimligi = _kopya(p, "requestId");
    // An event stream is listed from its request on (beyond the bound only counted).
    if (_metin_esit(_uye(p, "type"), "EventSource") && !_akis_yeri.count(kimlik)) {
      if (_soketler.size() + _akislar.size() >= AKIS_SINIRI) {
        if (yonlendirme.empty()) ++_listelenmeyen_akis;
      } else {
        _akis_yeri.emplace(kimlik, _akislar.size());
        _akislar.push_back(_akis_girisi(p, _kopya(_nesne(p, "request"), "url")));
      }
    }
  } else if (ad == "Network.responseReceivedExtraInfo") {
    const json::Deger* kimlik = _uye(p, "requestId");
    if (!ana_belge_kimligi.is_null() && kimlik && *kimlik == ana_belge_kimligi)
      ana_belge_alani = _metin(p, "resourceIPAddressSpace");
  } else if (ad == "Network.loadingFailed") {
    const std::string kimlik = _kimlik(p);
    if (!_govdesiz.count(kimlik)) ++basarisiz;
    if (auto yer = _istek_yeri.find(kimlik); yer != _istek_yeri.end())
      _istekler[yer->second].sonuclandi = true;
  } else if (ad == "Network.responseReceived") {
    const json::Deger& y = _nesne(p, "response");
    yanitlar.push_back(_giris(p, y));
    _olay_nolari.push_back(_olay_no);
    const std::string kimlik = _kimlik(p);
    if (auto yer = _istek_yeri.find(kimlik); yer != _istek_yeri.end())
      _istekler[yer->second].sonuclandi = true;
    auto yontem = _yontem.find(kimlik);
    if (arsiv_kaydi::govdesiz_yanit(yontem == _yontem.end() ? "GET" : yontem->second, _durum(y)))
      _govdesiz.insert(kimlik);
  }
}

std::optional<json::Deger> AgKaydi::ana_belge() const {
  for (std::size_t i = yanitlar.size(); i-- > 0;) {
    const json::Deger& a = yanitlar[i];
    if (a["istek"] != ana_belge_kimligi || !_metin_esit(&a["tur"], "Document")) continue;
    auto es = _esler.find(i);
    if (es == _esler.end()) return a;
    // One exchange with the worker's fetch: the server is the one the fetch reached.
    const json::Deger& w = yanitlar[es->second];
    json::Deger b = a;
    for (const char* ad : {"ip", "port", "protokol"}) b[ad] = w[ad];
    if (b["tls"].is_null()) {
      b["tls"] = w["tls"];
      b["guvenlik"] = w["guvenlik"];
    }
    b["kaynak"] = "service_worker_ag";
    return b;
  }
  return std::nullopt;
}

namespace {

// The place of the entry the event `olay` brought in the increasing `nolar`, or none.
std::optional<std::size_t> _yeri(const std::vector<std::uint64_t>& nolar, std::uint64_t olay) {
  auto it = std::lower_bound(nolar.begin(), nolar.end(), olay);
  if (it == nolar.end() || *it != olay) return std::nullopt;
  return static_cast<std::size_t>(it - nolar.begin());
}

}  // namespace

void AgKaydi::birlesik(std::uint64_t sayfa_olayi, std::uint64_t isci_olayi) {
  auto s = _yeri(_olay_nolari, sayfa_olayi);
  auto w = _yeri(_olay_nolari, isci_olayi);
  if (s && w) _esler[*s] = *w;
}

json::Deger* AgKaydi::giris(std::uint64_t olay) {
  auto yer = _yeri(_olay_nolari, olay);
  return yer ? &yanitlar[*yer] : nullptr;
}

json::Deger AgKaydi::json_verisi() const {
  json::Deger d = json::Deger::object();
  d["bicim"] = AG_KAYDI_BICIMI;
  d["istek_sayisi"] = istek_sayisi;
  d["basarisiz"] = basarisiz;
  d["yanit_sayisi"] = static_cast<std::int64_t>(yanitlar.size());
  std::int64_t govdesiz = 0;
  for (const auto& y : yanitlar) {
    const json::Deger* e = _uye(y, "govde_eksik");
    if (e && e->is_string()) ++govdesiz;
  }
  d["govdesiz"] = govdesiz;
  auto ana = ana_belge();
  d["ana_belge"] = ana ? std::move(*ana) : json::Deger(nullptr);
  d["yanitlar"] = json::Deger::array();
  for (const auto& y : yanitlar) d["yanitlar"].push_back(y);
  d["yanitsiz"] = json::Deger::array();
  for (const auto& i : _istekler)
    if (!i.sonuclandi) d["yanitsiz"].push_back(i.giris);
  d["websoketler"] = json::Deger::array();
  for (const auto& g : _soketler) d["websoketler"].push_back(g);
  d["olay_akislari"] = json::Deger::array();
  for (const auto& g : _akislar) d["olay_akislari"].push_back(g);
  d["listelenmeyen_akis"] = _listelenmeyen_akis;
  return d;
}

}  // namespace kestrova::cekirdek::ag_kaydi
