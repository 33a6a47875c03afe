// The credential guard (see kimlik.hpp).
#include "kestrova/sistem/yakalayici/kimlik.hpp"

#include "kestrova/cekirdek/adres.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/yakalayici/baglanti.hpp"
#include "kestrova/sistem/yakalayici/diyaloglar.hpp"
#include "kestrova/sistem/yakalayici/olaylar.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"

namespace kestrova::sistem::yakalayici {

namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.yakalayici");

// Whether `adres` (http, https, or a WebSocket's ws or wss) carries a user name or password:
// a WebSocket address is read as its http counterpart is.
bool _kimlikli_adres(std::string_view adres) {
  std::size_t i = 0;
  while (i < adres.size() && static_cast<unsigned char>(adres[i]) <= 0x20) ++i;
  const std::string_view s = adres.substr(i);
  const auto on = [&s](std::string_view ek) {
    if (s.size() < ek.size()) return false;
    for (std::size_t k = 0; k < ek.size(); ++k) {
      char c = s[k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != ek[k]) return false;
    }
    return true;
  };
  if (on("wss:")) return cekirdek::adres::kimlik_bilgisi_var("https:" + std::string(s.substr(4)));
  if (on("ws:")) return cekirdek::adres::kimlik_bilgisi_var("http:" + std::string(s.substr(3)));
  return cekirdek::adres::kimlik_bilgisi_var(adres);
}

// Whether the text member `ad` of `m` is an address with a user name or password.
bool _kimlikli_uye(const json::Deger* m, const char* ad) {
  if (!m) return false;
  const json::Deger* d = _uye(*m, ad);
  return d && d->is_string() && _kimlikli_adres(d->get_ref<const std::string&>());
}

// Whether a header object (names in any case) holds a Location that leads to an address with a
// user name or password; a scheme-relative one ("//user:pass@host/") counts as well. The
// browser may refuse to follow it (a frame's navigation), but the redirect that names it is
// already in its cache.
bool _kimlikli_konum(const json::Deger* basliklar) {
  if (!basliklar || !basliklar->is_object()) return false;
  for (auto it = basliklar->begin(); it != basliklar->end(); ++it) {
    const std::string& ad = it.key();
    if (ad.size() != 8 || !it.value().is_string()) continue;
    bool esit = true;
    for (std::size_t i = 0; i < 8; ++i) {
      char c = ad[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != "location"[i]) esit = false;
    }
    if (!esit) continue;
    // Several values are joined by line breaks.
    const std::string& deger = it.value().get_ref<const std::string&>();
    std::size_t bas = 0;
    while (bas <= deger.size()) {
      std::size_t son = deger.find('\n', bas);
      if (son == std::string::npos) son = deger.size();
      std::string_view v = std::string_view(deger).substr(bas, son - bas);
      while (!v.empty() && static_cast<unsigned char>(v.front()) <= 0x20) v.remove_prefix(1);
      if (_kimlikli_adres(v) || (v.starts_with("//") && _kimlikli_adres("http:" + std::string(v))))
        return true;
      bas = son + 1;
    }
  }
  return false;
}

}  // namespace

bool _kimlikli_olay(const json::Deger& olay) {
  const json::Deger* p = _uye(olay, "params");
  if (!p || !p->is_object()) return false;
  // A request ("request"), a WebSocket or a window the page opens ("url"), the document a
  // request belongs to ("documentURL"), a frame ("frame") and a target ("targetInfo").
  if (_kimlikli_uye(p, "url") || _kimlikli_uye(p, "documentURL")) return true;
  for (const char* ad : {"request", "frame", "targetInfo", "response"}) {
    if (_kimlikli_uye(_uye(*p, ad), "url")) return true;
  }
  // A redirect that leads there: in the raw head ("headers" of the extra information), in
  // the redirect response of the next hop, or in a 3xx response itself.
  if (_kimlikli_konum(_uye(*p, "headers"))) return true;
  for (const char* ad : {"redirectResponse", "response"}) {
    const json::Deger* y = _uye(*p, ad);
    if (y && _kimlikli_konum(_uye(*y, "headers"))) return true;
  }
  return false;
}

void Kayitlar::kimlik_denetle() {
  if (!_kimlikli_goruldu && !kimlikli_durdu.load()) return;
  _log.warning("a request of the page carried a user name or password; capture stopped");
  try {
    _sayfa.komut("Network.clearBrowserCache", json::Deger::object(), TEMIZLIK_SURESI);
  } catch (const std::exception& e) {
    _log.warning("browser cache not cleared: %s", tur_adi(e));
  }
  throw KimlikliAdres("a request of the page to an address with a user name or password");
}

void Kayitlar::_kimlik_gozet(const json::Deger& olay) {
  if (!_kimlikli_goruldu && _kimlikli_olay(olay)) _kimlikli_goruldu = true;
  kimlik_denetle();
}

bool Kayitlar::kimlikli_istekleri_baglantiya_birak() {
  return _sayfa.kimlikli_istekleri_durdur(kimlikli_durdu);
}

json::Deger _kimlik_tutma() {
  json::Deger desen = json::Deger::object();
  desen["urlPattern"] = std::string(KIMLIK_DESENI);
  desen["requestStage"] = "Request";
  json::Deger p = json::Deger::object();
  p["patterns"] = json::Deger::array({desen});
  return p;
}

void _tutulan_istek(cdp::Sayfa& sayfa, const json::Deger& olay, std::atomic<bool>* durdu) {
  const json::Deger* p = _uye(olay, "params");
  const json::Deger* istek = p ? _uye(*p, "request") : nullptr;
  const json::Deger* adres = istek ? _uye(*istek, "url") : nullptr;
  const json::Deger* kimlik = p ? _uye(*p, "requestId") : nullptr;
  if (!kimlik || !kimlik->is_string()) return;
  const bool kimlikli = !adres || !adres->is_string() ||
                        cekirdek::adres::kimlik_bilgisi_var(adres->get_ref<const std::string&>());
  json::Deger c = json::Deger::object();
  c["requestId"] = *kimlik;
  if (kimlikli) {
    if (durdu) durdu->store(true);
    c["errorReason"] = "Aborted";
  }
  const json::Deger* oturum = _uye(olay, "sessionId");
  sayfa.yanitsiz(kimlikli ? "Fetch.failRequest" : "Fetch.continueRequest", c,
                 oturum && oturum->is_string() ? oturum->get_ref<const std::string&>()
                                               : std::string_view(),
                 DIYALOG_SURESI);
}

}  // namespace kestrova::sistem::yakalayici
