#include "kestrova/cekirdek/arsiv_kaydi.hpp"

#include "kestrova/cekirdek/base64.hpp"
#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/hata.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace kestrova::cekirdek::arsiv_kaydi {

namespace {

constexpr std::size_t BEKLEYEN_HAM_SINIRI = 32;

const json::Deger* _uye(const json::Deger& nesne, std::string_view ad) {
  if (!nesne.is_object()) return nullptr;
  auto it = nesne.find(ad);
  return it == nesne.end() ? nullptr : &*it;
}

const json::Deger& _bos_nesne() {
  static const json::Deger bos = json::Deger::object();
  return bos;
}

// A member used as an object: an empty object when it is missing or no object.
const json::Deger& _nesne(const json::Deger& nesne, std::string_view ad) {
  const json::Deger* d = _uye(nesne, ad);
  return d && d->is_object() ? *d : _bos_nesne();
}

// A member used as text: empty when it is missing or no text.
std::string _metin(const json::Deger& nesne, std::string_view ad) {
  const json::Deger* d = _uye(nesne, ad);
  return d && d->is_string() ? d->get<std::string>() : std::string();
}

// The request id as text: missing or null is the empty text; text is itself; any other value
// its compact JSON text.
std::string _istek_kimligi(const json::Deger& params) {
  const json::Deger* d = _uye(params, "requestId");
  if (!d || d->is_null()) return {};
  if (d->is_string()) return d->get<std::string>();
  return json::yaz(*d, json::Duzen::KANONIK);
}

char _ascii_kucuk(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool _ascii_mi(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// "HTTP/1" at the start, without regard to case.
bool _http1_mi(std::string_view s) {
  static constexpr std::string_view ON = "http/1";
  if (s.size() < ON.size()) return false;
  for (std::size_t i = 0; i < ON.size(); ++i)
    if (_ascii_kucuk(s[i]) != ON[i]) return false;
  return true;
}

// The status code of a raw status line ("HTTP/1.1 301 Moved"), or none.
std::optional<std::int64_t> _durum_kodu(std::string_view satir) {
  std::size_t i = 0;
  while (i < satir.size() && satir[i] != ' ' && satir[i] != '\t') ++i;
  while (i < satir.size() && (satir[i] == ' ' || satir[i] == '\t')) ++i;
  std::size_t bas = i;
  std::int64_t kod = 0;
  while (i < satir.size() && satir[i] >= '0' && satir[i] <= '9' && i - bas < 9)
    kod = kod * 10 + (satir[i++] - '0');
  if (i == bas || (i < satir.size() && satir[i] != ' ' && satir[i] != '\t' && satir[i] != '\r'))
    return std::nullopt;
  return kod;
}

// What the response's head says of its body: the length its Content-Length announces (none
// when it names none, or none that is a number), and whether the body is coded (any
// Content-Encoding but "identity"), so that the length counts the coded bytes, which say
// nothing of the decoded body the browser hands over: a gzip member of nothing is 20 bytes long.
struct _Ilan {
  std::optional<std::uint64_t> uzunluk;
  bool kodlu = false;
};

_Ilan _ilan(const Degis& d) {
  _Ilan ilan;
  for (const auto& [ad, deger] : d.yanit_basliklari) {
    std::string k;
    for (char c : metin::kirp(ad)) k.push_back(_ascii_kucuk(c));
    const std::string v = metin::kirp(deger);
    if (k == "content-encoding") {
      std::string kod;
      for (char c : v) kod.push_back(_ascii_kucuk(c));
      if (!kod.empty() && kod != "identity") ilan.kodlu = true;
    }
    if (k != "content-length" || v.empty() || v.size() > 18 ||
        v.find_first_not_of("0123456789") != std::string::npos)
      continue;
    ilan.uzunluk = std::stoull(v);
  }
  return ilan;
}

// Whether the response's head announces a body of one byte or more (a Content-Length above 0)
// that it must carry: not for a HEAD request, nor for a 1xx, 204 or 304 status, nor for a coded
// body, whose length is not that of the body the browser hands over.
bool _govde_ilanli(const Degis& d) {
  if (d.yontem == "HEAD" || !d.durum || *d.durum < 200 || *d.durum == 204 || *d.durum == 304)
    return false;
  const _Ilan ilan = _ilan(d);
  return !ilan.kodlu && ilan.uzunluk.value_or(0) > 0;
}

// Whether a request went out as a service worker's navigation preload: it carries the
// preload's header (the browser reports the preload's network side on the page's own request).
bool _on_yukleme_istegi(const Degis& d) {
  for (const auto& [ad, deger] : d.istek_basliklari) {
    std::string k;
    for (char c : metin::kirp(ad)) k.push_back(_ascii_kucuk(c));
    if (k == "service-worker-navigation-preload") return true;
  }
  return false;
}

// Whether a body whose load never finished was still coming when the capture ended: some of
// it had come, and not all its head announced (or the head announced no length). A body of
// which nothing came, or all that was announced, was not on its way.
bool _yolda(const Degis& d) {
  if (d.alinan_bayt == 0 && d.alinan_kodlu == 0) return false;
  const _Ilan ilan = _ilan(d);
  if (!ilan.uzunluk) return true;
  return (ilan.kodlu ? d.alinan_kodlu : d.alinan_bayt) < *ilan.uzunluk;
}

// Whether the body stored for `d` is shorter than its head announced: without a coding its
// decoded length (for a body the browser gave as text, the bytes its data events counted
// before the charset's decoding, where they counted any), with one the bytes the wire
// carried for it. A response a service worker made has no wire of its own to compare with.
bool _kisa(const Degis& d) {
  if (!d.govde || d.kaynak == "service_worker" || govdesiz_yanit(d.yontem, d.durum)) return false;
  const _Ilan ilan = _ilan(d);
  if (!ilan.uzunluk) return false;
  if (ilan.kodlu) {
    const std::uint64_t kodlu = std::max(d.alinan_kodlu, d.bitis_kodlu);
    return kodlu > 0 && kodlu < *ilan.uzunluk;
  }
  if (d.govde_metin) return d.alinan_bayt > 0 && d.alinan_bayt < *ilan.uzunluk;
  return d.govde->size() < *ilan.uzunluk;
}

// Marks a body cut on its way for what cut it: the failure of its load, or its length against
// the length announced. A body refused for the total stays so.
void _kesinti_isaretle(Degis& d) {
  if (d.govde_eksik == "sinir" || govdesiz_yanit(d.yontem, d.durum)) return;
  std::string_view tur = kesinti_turu(d.hata);
  if (tur.empty() && _kisa(d)) tur = "kesik";
  if (!tur.empty()) d.govde_eksik = std::string(tur);
}

// Whether a response head says its body is empty: a Content-Length of 0 and no
// Transfer-Encoding.
bool _govdesiz_bas(const BaslikListesi& basliklar) {
  bool sifir = false;
  for (const auto& [ad, deger] : basliklar) {
    std::string k;
    for (char c : metin::kirp(ad)) k.push_back(_ascii_kucuk(c));
    if (k == "transfer-encoding") return false;
    if (k == "content-length") {
      if (metin::kirp(deger) != "0") return false;
      sifir = true;
    }
  }
  return sifir;
}

// A header value that is not text, in text form.
std::string _deger_metni(const json::Deger& d) {
  if (d.is_string()) return d.get<std::string>();
  return json::yaz(d, json::Duzen::KANONIK);
}

}  // namespace

bool gizli_mi(std::string_view ham_ad) {
  // Trimmed first, as the raw-head path does: " Authorization" and "Set-Cookie\t" name the
  // same header for whoever reads the archive.
  const std::string kirpik = metin::kirp(ham_ad);
  std::string_view ad = kirpik;
  std::string k;
  if (_ascii_mi(ad)) {
    k.reserve(ad.size());
    for (char c : ad) k.push_back(_ascii_kucuk(c));
  } else {
    // Simple lower-case mapping of every code point, so that a look-alike such as the Kelvin
    // sign in "Coo\u212Aie" still names the secret header.
    k = metin::kucuk_harf(ad);
  }
  for (auto g : GIZLI_BASLIKLAR)
    if (k == g) return true;
  return false;
}

std::optional<std::int64_t> tamsayi(const json::Deger* d) {
  if (!d) return std::nullopt;
  if (d->is_number_unsigned()) {
    const auto u = d->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (d->is_number_integer()) return d->get<std::int64_t>();
  if (d->is_number_float()) {
    // Within (-2^63, 2^63): every such whole double converts exactly.
    const double x = d->get<double>();
    if (std::isfinite(x) && x == std::floor(x) && std::fabs(x) < 9.2e18)
      return static_cast<std::int64_t>(x);
  }
  return std::nullopt;
}

std::string_view kesinti_turu(std::string_view hata) {
  if (hata.starts_with("net::")) hata.remove_prefix(5);
  if (hata == "ERR_CONTENT_LENGTH_MISMATCH") return "kesik";
  static constexpr std::array<std::string_view, 15> KOPMALAR = {
      "ERR_CONNECTION_RESET",    "ERR_CONNECTION_CLOSED",      "ERR_CONNECTION_ABORTED",
      "ERR_CONNECTION_FAILED",   "ERR_SOCKET_NOT_CONNECTED",   "ERR_NETWORK_CHANGED",
      "ERR_INTERNET_DISCONNECTED", "ERR_NETWORK_IO_SUSPENDED", "ERR_TIMED_OUT",
      "ERR_CONNECTION_TIMED_OUT", "ERR_EMPTY_RESPONSE",        "ERR_INCOMPLETE_CHUNKED_ENCODING",
      "ERR_SSL_PROTOCOL_ERROR",  "ERR_SSL_BAD_RECORD_MAC_ALERT", "ERR_STREAM_CLOSED"};
  if (std::find(KOPMALAR.begin(), KOPMALAR.end(), hata) != KOPMALAR.end()) return "kopma";
  // A stream of a multiplexed connection broken off (reset by the server, its connection lost).
  if (hata.starts_with("ERR_HTTP2_") || hata.starts_with("ERR_QUIC_")) return "kopma";
  return {};
}

bool tarayici_yonlendirmesi(const BaslikListesi& basliklar) {
  static constexpr std::string_view AD = "non-authoritative-reason";
  for (const auto& [ad, deger] : basliklar) {
    const std::string k = metin::kirp(ad);
    if (k.size() != AD.size()) continue;
    bool ayni = true;
    for (std::size_t i = 0; i < k.size() && ayni; ++i) ayni = _ascii_kucuk(k[i]) == AD[i];
    if (ayni) return true;
  }
  return false;
}

bool govdesiz_yanit(std::string_view yontem, std::optional<std::int64_t> durum) {
  if (yontem == "HEAD") return true;
  if (!durum) return false;
  return (*durum >= 100 && *durum < 200) || *durum == 204 || *durum == 205 || *durum == 304;
}

Degis& DegisTablosu::at(const std::string& anahtar) {
  auto it = _sira.find(anahtar);
  if (it == _sira.end()) throw AnahtarHatasi("no exchange under this key");
  return _ogeler[it->second].second;
}

const Degis& DegisTablosu::at(const std::string& anahtar) const {
  auto it = _sira.find(anahtar);
  if (it == _sira.end()) throw AnahtarHatasi("no exchange under this key");
  return _ogeler[it->second].second;
}

const Degis* DegisTablosu::bul(const std::string& anahtar) const {
  auto it = _sira.find(anahtar);
  return it == _sira.end() ? nullptr : &_ogeler[it->second].second;
}

Degis& DegisTablosu::ekle(const std::string& anahtar, Degis d) {
  if (_sira.count(anahtar)) throw GecersizDeger("exchange key already taken");
  _ogeler.emplace_back(anahtar, std::move(d));
  _sira.emplace(anahtar, _ogeler.size() - 1);
  return _ogeler.back().second;
}

BaslikListesi temiz_basliklar(const json::Deger* basliklar) {
  BaslikListesi sonuc;
  if (!basliklar || !basliklar->is_object()) return sonuc;
  for (auto it = basliklar->begin(); it != basliklar->end(); ++it) {
    if (gizli_mi(it.key())) continue;
    std::string deger = _deger_metni(it.value());
    std::size_t bas = 0;
    while (true) {
      std::size_t lf = deger.find('\n', bas);
      if (lf == std::string::npos) {
        sonuc.emplace_back(it.key(), deger.substr(bas));
        break;
      }
      sonuc.emplace_back(it.key(), deger.substr(bas, lf - bas));
      bas = lf + 1;
    }
  }
  return sonuc;
}

std::pair<std::string, BaslikListesi> _ham_satirlar(std::string_view metin) {
  std::vector<std::string_view> satirlar;
  std::vector<std::string> parcalar;
  {
    std::string duz;
    duz.reserve(metin.size());
    for (std::size_t i = 0; i < metin.size(); ++i) {
      if (metin[i] == '\r' && i + 1 < metin.size() && metin[i + 1] == '\n') continue;
      duz.push_back(metin[i]);
    }
    std::size_t bas = 0;
    while (bas <= duz.size()) {
      std::size_t lf = duz.find('\n', bas);
      if (lf == std::string::npos) lf = duz.size();
      if (lf > bas) parcalar.push_back(duz.substr(bas, lf - bas));
      bas = lf + 1;
    }
  }
  std::pair<std::string, BaslikListesi> sonuc;
  if (parcalar.empty()) return sonuc;
  sonuc.first = parcalar.front();
  BaslikListesi& liste = sonuc.second;

  // What became of the header line before a continuation line.
  enum class Onceki { YOK, TUTULDU, ATILDI } onceki = Onceki::YOK;
  for (std::size_t i = 1; i < parcalar.size(); ++i) {
    const std::string& satir = parcalar[i];
    if (satir[0] == ' ' || satir[0] == '\t') {
      // An obs-fold continuation: part of the value before it, joined by one blank; it goes
      // with that header when the header is secret, and it has no header right after the
      // status line.
      if (onceki == Onceki::TUTULDU) {
        std::string devam = metin::kirp(satir);
        if (!devam.empty()) {
          std::string& deger = liste.back().second;
          deger = deger.empty() ? devam : deger + " " + devam;
        }
      }
      continue;
    }
    std::size_t iki_nokta = satir.find(':');
    std::string ad = metin::kirp(std::string_view(satir).substr(0, iki_nokta));
    std::string deger = iki_nokta == std::string::npos
                            ? std::string()
                            : metin::kirp(std::string_view(satir).substr(iki_nokta + 1));
    if (gizli_mi(ad)) {
      onceki = Onceki::ATILDI;
      continue;
    }
    liste.emplace_back(std::move(ad), std::move(deger));
    onceki = Onceki::TUTULDU;
  }
  return sonuc;
}

void IsciOturumlari::olay(const json::Deger& mesaj) {
  const std::string ad = _metin(mesaj, "method");
  const json::Deger& p = _nesne(mesaj, "params");
  const std::string oturum = _metin(p, "sessionId");
  if (oturum.empty()) return;
  if (ad == "Target.detachedFromTarget") {
    if (auto o = _oturumlar.find(oturum); o != _oturumlar.end()) o->second.bagli = false;
    return;
  }
  if (ad != "Target.attachedToTarget") return;
  const json::Deger& bilgi = _nesne(p, "targetInfo");
  if (_metin(bilgi, "type") != "service_worker") return;
  if (!_oturumlar.count(oturum) && _oturumlar.size() >= ISCI_OTURUMU_SINIRI) return;
  const json::Deger* bekliyor = _uye(p, "waitingForDebugger");
  _oturumlar[oturum] = {_metin(bilgi, "targetId"), true, bekliyor && *bekliyor == true};
}

const std::string* IsciOturumlari::isci(const std::string& oturum) const {
  auto o = _oturumlar.find(oturum);
  return o == _oturumlar.end() ? nullptr : &o->second.isci;
}

const std::string* IsciOturumlari::bagli(const std::string& oturum) const {
  auto o = _oturumlar.find(oturum);
  return o == _oturumlar.end() || !o->second.bagli ? nullptr : &o->second.isci;
}

bool IsciOturumlari::bekledi(const std::string& oturum) const {
  auto o = _oturumlar.find(oturum);
  return o != _oturumlar.end() && o->second.bekledi;
}

void ArsivKaydi::olay(const json::Deger& mesaj) { olay(mesaj, _olay_no + 1); }

void ArsivKaydi::olay(const json::Deger& mesaj, std::uint64_t no) {
  const json::Deger* yontem = _uye(mesaj, "method");
  if (!yontem || !yontem->is_string()) return;
  const std::string& ad = yontem->get_ref<const std::string&>();
  const json::Deger& p = _nesne(mesaj, "params");
  std::string kimlik = _istek_kimligi(p);
  _olay_no = no;

  if (ad == "Target.attachedToTarget" || ad == "Target.detachedFromTarget") {
    if (!_disaridan) _kendi.olay(mesaj);
  } else if (ad == "Network.requestWillBeSent") {
    const json::Deger& istek = _nesne(p, "request");
    std::string url = _metin(istek, "url");
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return;

    const json::Deger* yonlendirme = _uye(p, "redirectResponse");
    auto son = _son.find(kimlik);
    if (yonlendirme && yonlendirme->is_object() && !yonlendirme->empty() && son != _son.end()) {
      Degis& onceki = degisler.at(son->second);
      _yanit(onceki, *yonlendirme);
      onceki.yonlendirme = true;
      if (tarayici_yonlendirmesi(onceki.yanit_basliklari)) {
        // The browser's own redirect: nothing went out for this hop. Headers as sent that it
        // took are those of the request that follows.
        onceki.kaynak = "tarayici";
        if (onceki.istek_kaynagi == "gonderilen") {
          json::Deger b = json::Deger::object();
          for (const auto& [ad, deger] : onceki.istek_basliklari) b[ad] = deger;
          _gonderilen[kimlik].push_front(std::move(b));
          onceki.istek_basliklari.clear();
          onceki.istek_kaynagi.clear();
        }
      } else if (!govdesiz_yanit(onceki.yontem, onceki.durum) &&
                 !_govdesiz_bas(onceki.yanit_basliklari)) {
        // The browser keeps no body of a redirect: unless the response has none (by its head,
        // its request method or its status), what the server sent is missing.
        onceki.govde_eksik = "yonlendirme";
      }
    }

    // The hop number counts the hops already recorded for this request id.
    std::size_t& adim = _adim[kimlik];
    std::string anahtar = kimlik + "#" + std::to_string(adim);
    ++adim;

    Degis d;
    d.istek_kimligi = kimlik;
    std::string y = _metin(istek, "method");
    d.yontem = y.empty() ? "GET" : std::move(y);
    d.url = std::move(url);
    d.istek_basliklari = temiz_basliklar(_uye(istek, "headers"));
    const json::Deger* zaman = _uye(p, "wallTime");
    d.zaman = zaman && zaman->is_number() ? zaman->get<double>() : 0.0;
    d.tur = _metin(p, "type");
    d.istek_sirasi = _olay_no;
    if (const std::string* isci = _isciler().isci(_metin(mesaj, "sessionId")))
      d.isci = isci->empty() ? std::string("?") : *isci;
    // The request body: its pieces as bytes where the event has them, else its text.
    bool govdeli = false;
    if (const json::Deger* g = _uye(istek, "hasPostData"); g && g->is_boolean()) govdeli = g->get<bool>();
    const json::Deger* parcalar = _uye(istek, "postDataEntries");
    const json::Deger* metin = _uye(istek, "postData");
    if (parcalar && parcalar->is_array() && !parcalar->empty()) {
      std::string b;
      bool tam = true;
      for (const auto& parca : *parcalar) {
        const json::Deger* bayt = _uye(parca, "bytes");
        if (!bayt || !bayt->is_string()) {
          tam = false;
          break;
        }
        b += base64::coz(bayt->get_ref<const std::string&>());
      }
      if (tam) d.istek_govdesi = std::move(b);
    }
    if (!d.istek_govdesi && metin && metin->is_string()) d.istek_govdesi = metin->get<std::string>();
    Degis& yeni = degisler.ekle(anahtar, std::move(d));
    if (govdeli && !yeni.istek_govdesi) bekleyen_istek.push_back(anahtar);
    if (auto g = _gonderilen.find(kimlik); g != _gonderilen.end() && !g->second.empty()) {
      json::Deger b = std::move(g->second.front());
      g->second.pop_front();
      yeni.istek_basliklari = temiz_basliklar(&b);
      yeni.istek_kaynagi = "gonderilen";
    }
    _son[kimlik] = std::move(anahtar);
  } else if (ad == "Network.requestWillBeSentExtraInfo") {
    const json::Deger* b = _uye(p, "headers");
    if (b && b->is_object() && !_gonderilen_ver(kimlik, *b)) _gonderilen[kimlik].push_back(*b);
  } else if (ad == "Network.responseReceivedExtraInfo") {
    // The connection's address space, for the hop of its status.
    std::string alan = _metin(p, "resourceIPAddressSpace");
    auto kod = tamsayi(_uye(p, "statusCode"));
    if (!alan.empty() && !_alan_ver(kimlik, kod, alan)) {
      auto& sira = _alanlar[kimlik];
      sira.emplace_back(kod, std::move(alan));
      while (sira.size() > BEKLEYEN_HAM_SINIRI) sira.pop_front();
    }
    std::string metin = _metin(p, "headersText");
    // The head often comes after its response: then it belongs to the hop already answered.
    // Heads of several hops can come before their hops' responses (the redirect's and the
    // next hop's): each waits in turn.
    // A browser follows at most 20 redirects: more waiting heads than that are stale, the
    // oldest dropped first.
    if (!metin.empty() && !(_http1_mi(metin) && _gec_ham(kimlik, metin))) {
      auto& sira = _ham[kimlik];
      sira.push_back(std::move(metin));
      while (sira.size() > BEKLEYEN_HAM_SINIRI) sira.pop_front();
    }
  } else if (ad == "Network.responseReceived") {
    auto son = _son.find(kimlik);
    if (son != _son.end()) {
      Degis& d = degisler.at(son->second);
      _yanit(d, _nesne(p, "response"));
      if (d.tur == "EventSource" && !d.akis) bekleyen_akis.push_back(son->second);
      // A page's document: its bytes are kept as they come, for a load its server breaks off.
      if (d.tur == "Document" && d.isci.empty() && !d.akis && !d.yedek &&
          !govdesiz_yanit(d.yontem, d.durum))
        bekleyen_yedek.push_back(son->second);
    } else {
      const std::string url = _metin(_nesne(p, "response"), "url");
      if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) {
        bilinmeyen_yanitlar.push_back(_olay_no);
        // A service worker's: kept, in case it is a navigation preload (see
        // _gorulmeyenleri_al).
        const std::string* isci = _isciler().isci(_metin(mesaj, "sessionId"));
        if (isci && _gorulmeyenler.size() < ISCI_OTURUMU_SINIRI)
          _gorulmeyenler.push_back({kimlik, isci->empty() ? std::string("?") : *isci,
                                    _metin(p, "type"), _nesne(p, "response"), _olay_no, false});
      }
    }
  } else if (ad == "Network.dataReceived") {
    auto son = _son.find(kimlik);
    if (son == _son.end()) return;
    Degis& d = degisler.at(son->second);
    auto n = tamsayi(_uye(p, "dataLength"));
    if (n && *n > 0) d.alinan_bayt += static_cast<std::uint64_t>(*n);
    auto kodlu = tamsayi(_uye(p, "encodedDataLength"));
    if (kodlu && *kodlu > 0) d.alinan_kodlu += static_cast<std::uint64_t>(*kodlu);
    const json::Deger* veri = _uye(p, "data");
    if (d.akis && veri && veri->is_string()) _akisa_ekle(d, base64::coz(veri->get_ref<const std::string&>()));
    if (d.yedek && veri && veri->is_string()) _yedege_ekle(d, base64::coz(veri->get_ref<const std::string&>()));
  } else if (ad == "Network.loadingFinished") {
    auto son = _son.find(kimlik);
    if (son != _son.end()) {
      Degis& d = degisler.at(son->second);
      d.bitti = true;
      // Whole: the browser holds the body itself.
      d.yedek.reset();
      auto kodlu = tamsayi(_uye(p, "encodedDataLength"));
      if (kodlu && *kodlu > 0) d.bitis_kodlu = static_cast<std::uint64_t>(*kodlu);
      bekleyen.push_back(son->second);
    } else {
      for (auto& g : _gorulmeyenler)
        if (g.kimlik == kimlik) g.bitti = true;
    }
  } else if (ad == "Network.loadingFailed") {
    // A body broken off on its way: what the browser received of it is asked for, to be kept
    // marked as cut.
    auto son = _son.find(kimlik);
    if (son != _son.end()) {
      Degis& d = degisler.at(son->second);
      // A load the capture's own end broke off (its snapshot, its close) was still coming: no
      // failure of the wire is taken from it.
      if (!_kapanis || no <= _kapanis) d.hata = _metin(p, "errorText").substr(0, 200);
      if (d.durum && !d.yonlendirme && !d.bitti && !kesinti_turu(d.hata).empty())
        bekleyen.push_back(son->second);
      else
        d.yedek.reset();
    }
  }
}

void ArsivKaydi::_gorulmeyenleri_al() {
  for (auto& g : _gorulmeyenler) {
    if (_son.count(g.kimlik)) continue;
    const std::string url = _metin(g.yanit, "url");
    // The page's document of that address whose request went out as the preload: of several,
    // the one whose request came nearest in arrival.
    const Degis* sayfa = _on_yukleme_sayfasi(url, g.no);
    if (!sayfa) continue;
    std::size_t& adim = _adim[g.kimlik];
    std::string anahtar = g.kimlik + "#" + std::to_string(adim);
    ++adim;
    Degis d;
    d.istek_kimligi = g.kimlik;
    d.yontem = sayfa->yontem;
    d.url = url;
    d.istek_basliklari = sayfa->istek_basliklari;
    d.istek_kaynagi = sayfa->istek_kaynagi;
    d.ham_istek_satiri = sayfa->ham_istek_satiri;
    d.zaman = sayfa->zaman;
    d.tur = g.tur;
    d.istek_sirasi = g.no;
    d.isci = g.isci;
    d.bitti = g.bitti;
    Degis& yeni = degisler.ekle(anahtar, std::move(d));
    _son[g.kimlik] = anahtar;
    const std::uint64_t simdiki = _olay_no;
    _olay_no = g.no;
    _yanit(yeni, g.yanit);
    _olay_no = simdiki;
    // Its body was never asked for: the browser keeps none of a preload.
    yeni.govde_eksik = g.bitti ? "tarayici" : "yarim";
    std::erase(bilinmeyen_yanitlar, g.no);
  }
  _gorulmeyenler.clear();
}

const Degis* ArsivKaydi::_on_yukleme_sayfasi(const std::string& url, std::uint64_t no) const {
  const Degis* sayfa = nullptr;
  std::uint64_t uzaklik = 0;
  for (const auto& [a, d] : degisler) {
    if (!d.isci.empty() || d.tur != "Document" || d.url != url || d.istek_kaynagi.empty() ||
        !_on_yukleme_istegi(d))
      continue;
    const std::uint64_t u = d.istek_sirasi > no ? d.istek_sirasi - no : no - d.istek_sirasi;
    if (!sayfa || u < uzaklik) {
      sayfa = &d;
      uzaklik = u;
    }
  }
  return sayfa;
}

bool ArsivKaydi::_gonderilen_ver(const std::string& kimlik, const json::Deger& basliklar) {
  auto adim = _adim.find(kimlik);
  if (adim == _adim.end()) return false;
  for (std::size_t n = 0; n < adim->second; ++n) {
    Degis& d = degisler.at(kimlik + "#" + std::to_string(n));
    // A hop the browser answered itself sent nothing.
    if (!d.istek_kaynagi.empty() || d.kaynak == "tarayici") continue;
    d.istek_basliklari = temiz_basliklar(&basliklar);
    d.istek_kaynagi = "gonderilen";
    return true;
  }
  return false;
}

void ArsivKaydi::istek_govdesi_ekle(const std::string& anahtar, std::optional<json::Deger> cevap) {
  Degis& d = degisler.at(anahtar);
  const json::Deger* veri = cevap ? _uye(*cevap, "postData") : nullptr;
  if (!veri || !veri->is_string()) {
    d.istek_govdesi_eksik = true;
    return;
  }
  const json::Deger* b64 = _uye(*cevap, "base64Encoded");
  std::string baytlar = b64 && b64->is_boolean() && b64->get<bool>()
                            ? base64::coz(veri->get_ref<const std::string&>())
                            : veri->get<std::string>();
  if (govde_bayt + baytlar.size() > _govde_siniri) {
    d.istek_govdesi_eksik = true;
    sinir_asildi = true;
    return;
  }
  govde_bayt += baytlar.size();
  d.istek_govdesi = std::move(baytlar);
}

bool ArsivKaydi::_alan_ver(const std::string& kimlik, std::optional<std::int64_t> kod,
                          const std::string& alan) {
  auto adim = _adim.find(kimlik);
  if (adim == _adim.end()) return false;
  for (std::size_t n = 0; n < adim->second; ++n) {
    Degis& d = degisler.at(kimlik + "#" + std::to_string(n));
    if (!d.durum || !d.adres_alani.empty() || (kod && *d.durum != *kod)) continue;
    d.adres_alani = alan;
    return true;
  }
  return false;
}

bool ArsivKaydi::_gec_ham(const std::string& kimlik, const std::string& metin) {
  auto adim = _adim.find(kimlik);
  if (adim == _adim.end()) return false;
  auto kod = _durum_kodu(_ham_satirlar(metin).first);
  if (!kod) return false;
  for (std::size_t n = 0; n < adim->second; ++n) {
    Degis& d = degisler.at(kimlik + "#" + std::to_string(n));
    if (!d.durum || d.ham_baslik() || *d.durum != *kod) continue;
    auto [satir, basliklar] = _ham_satirlar(metin);
    d.ham_durum_satiri = std::move(satir);
    d.yanit_basliklari = std::move(basliklar);
    return true;
  }
  for (std::size_t n = 0; n < adim->second; ++n) {
    Degis& d = degisler.at(kimlik + "#" + std::to_string(n));
    if (d.durum && !d.ham_baslik() && _dogrulama_ver(d, metin)) return true;
  }
  return false;
}

bool ArsivKaydi::_dogrulama_ver(Degis& d, const std::string& metin) {
  auto [satir, basliklar] = _ham_satirlar(metin);
  const auto kod = _durum_kodu(satir);
  if (!kod || *kod != 304 || !d.durum || *d.durum < 200 || *d.durum > 299 || !d.kaynak.empty())
    return false;
  d.durum = 304;
  std::size_t bosluk = satir.find(' ');
  bosluk = bosluk == std::string::npos ? bosluk : satir.find(' ', bosluk + 1);
  d.durum_metni = bosluk == std::string::npos ? std::string() : metin::kirp(satir.substr(bosluk + 1));
  d.ham_durum_satiri = std::move(satir);
  d.yanit_basliklari = std::move(basliklar);
  d.dogrulandi = true;
  // No body came over the wire: what the browser stored for it goes.
  if (d.govde) govde_bayt -= d.govde->size();
  if (d.govde || d.bitti) d.govde = std::string();
  d.govde_metin = false;
  d.govde_eksik.clear();
  return true;
}

void ArsivKaydi::_akisa_ekle(Degis& d, std::string baytlar) {
  if (d.akis_siniri) return;
  if (govde_bayt + baytlar.size() > _govde_siniri) {
    d.akis_siniri = true;
    sinir_asildi = true;
    return;
  }
  govde_bayt += baytlar.size();
  d.akis->append(baytlar);
}

void ArsivKaydi::akis_ekle(const std::string& anahtar, std::optional<json::Deger> cevap) {
  Degis& d = degisler.at(anahtar);
  const json::Deger* veri = cevap ? _uye(*cevap, "bufferedData") : nullptr;
  if (d.akis || !veri || !veri->is_string()) return;
  d.akis.emplace();
  _akisa_ekle(d, base64::coz(veri->get_ref<const std::string&>()));
}

void ArsivKaydi::_yedege_ekle(Degis& d, std::string_view baytlar) {
  // Never more than the capture's body total could still take in.
  if (govde_bayt + d.yedek->size() + baytlar.size() > _govde_siniri) {
    d.yedek.reset();
    return;
  }
  d.yedek->append(baytlar);
}

void ArsivKaydi::yedek_ekle(const std::string& anahtar, std::optional<json::Deger> cevap) {
  Degis& d = degisler.at(anahtar);
  const json::Deger* veri = cevap ? _uye(*cevap, "bufferedData") : nullptr;
  if (d.yedek || d.bitti || !veri || !veri->is_string()) return;
  d.yedek.emplace();
  _yedege_ekle(d, base64::coz(veri->get_ref<const std::string&>()));
}

// Where the browser hands over nothing of a body its connection broke off, the bytes kept of it
// as they came are what came of it.
void ArsivKaydi::_yedegi_kullan(Degis& d) {
  if (d.yedek && !d.yedek->empty() && !d.govde && !kesinti_turu(d.hata).empty() &&
      govde_bayt + d.yedek->size() <= _govde_siniri) {
    govde_bayt += d.yedek->size();
    d.govde = std::move(d.yedek);
    d.govde_metin = false;
  }
  d.yedek.reset();
}

void ArsivKaydi::kapanis() {
  if (!_kapanis) _kapanis = std::max<std::uint64_t>(_olay_no, 1);
}

void ArsivKaydi::yarim_kalanlari_isaretle() {
  for (const auto& [anahtar, sabit] : degisler) {
    // A response without a body by its status or method is whole with its head, whatever
    // the browser reports of its load afterwards (a navigation to a 204 ends as cancelled).
    if (!sabit.durum || sabit.bitti || sabit.yonlendirme || !sabit.govde_eksik.empty() ||
        sabit.govde_yanittan || govdesiz_yanit(sabit.yontem, sabit.durum))
      continue;
    Degis& d = degisler.at(anahtar);
    // An event stream still open was still coming; any other body only when bytes of it were
    // arriving and not all it announced had come (the capture's end cancels such a load). One
    // that its connection broke off, or that ended short of its length, says so.
    const bool yolda = d.akis || _yolda(d);
    const std::string_view kesinti = kesinti_turu(d.hata);
    d.govde_eksik = d.akis_siniri      ? "sinir"
                    : !kesinti.empty() ? std::string(kesinti)
                    : yolda            ? "yarim"
                                       : "tarayici";
    _yedegi_kullan(d);
    // What a stream sent until the capture ended.
    if (d.akis) {
      d.govde = std::move(d.akis);
      d.akis.reset();
      d.govde_metin = false;
    }
  }
}

void ArsivKaydi::_yanit(Degis& d, const json::Deger& y) {
  d.yanit_sirasi = _olay_no;
  d.yanit_url = _metin(y, "url");
  d.durum = tamsayi(_uye(y, "status"));
  d.durum_metni = _metin(y, "statusText");
  d.protokol = _metin(y, "protocol");
  d.ip = _metin(y, "remoteIPAddress");
  d.mime = _metin(y, "mimeType");
  d.karakter_kumesi = _metin(y, "charset");
  const auto dogru = [&y](const char* ad) {
    const json::Deger* b = _uye(y, ad);
    return b && b->is_boolean() && b->get<bool>();
  };
  d.kaynak = dogru("fromServiceWorker")                              ? "service_worker"
             : dogru("fromDiskCache") || dogru("fromPrefetchCache") ? "onbellek"
                                                                     : "";
  d.isci_kaynagi = _metin(y, "serviceWorkerResponseSource");
  // The address space of an extra-info event that came before this response, for its status.
  if (auto it = _alanlar.find(d.istek_kimligi); it != _alanlar.end()) {
    auto& sira = it->second;
    for (auto a = sira.begin(); a != sira.end(); ++a) {
      if (a->first && d.durum && *a->first != *d.durum) continue;
      d.adres_alani = std::move(a->second);
      sira.erase(a);
      break;
    }
    if (sira.empty()) _alanlar.erase(it);
  }
  // The raw HTTP/1.x request head where the browser gives one: the request as it went out.
  std::string istek_bas = _metin(y, "requestHeadersText");
  if (!istek_bas.empty()) {
    auto [satir, basliklar] = _ham_satirlar(istek_bas);
    std::size_t bosluk = satir.rfind(' ');
    if (bosluk != std::string::npos && _http1_mi(std::string_view(satir).substr(bosluk + 1))) {
      d.ham_istek_satiri = std::move(satir);
      d.istek_basliklari = std::move(basliklar);
      d.istek_kaynagi = "ham";
    }
  }

  auto ham_kullan = [&d](std::string_view metin) {
    auto [satir, basliklar] = _ham_satirlar(metin);
    d.ham_durum_satiri = std::move(satir);
    d.yanit_basliklari = std::move(basliklar);
  };

  // The raw heads stored for the request id: the first with this response's status serves it
  // (a stored head is tied to its hop only by the request id, so a redirect hop's head that
  // arrives after the next hop began would otherwise dress this response in the redirect's
  // status line and headers), those before it are dropped and those after it wait for the
  // hops to come. When none has the status, all are dropped.
  bool kendi_basligi = true;
  if (auto it = _ham.find(d.istek_kimligi); it != _ham.end()) {
    std::deque<std::string> sira = std::move(it->second);
    _ham.erase(it);
    for (std::size_t i = 0; i < sira.size(); ++i) {
      if (!_http1_mi(sira[i])) continue;
      auto kod = _durum_kodu(_ham_satirlar(sira[i]).first);
      if (kod && d.durum && *kod == *d.durum) {
        ham_kullan(sira[i]);
        if (i + 1 < sira.size())
          _ham[d.istek_kimligi].assign(std::make_move_iterator(sira.begin() + i + 1),
                                       std::make_move_iterator(sira.end()));
        return;
      }
    }
    // The server answered 304 where the browser reports its cached copy as a 200: the 304.
    for (const auto& m : sira)
      if (_http1_mi(m) && _dogrulama_ver(d, m)) return;
    // A stored text that is no HTTP/1.x head leaves the header object to the browser's
    // lists; an HTTP/1.x head of another status leaves the response's own head text.
    for (const auto& m : sira)
      if (!_http1_mi(m)) kendi_basligi = false;
  }
  if (kendi_basligi) {
    std::string kendi = _metin(y, "headersText");
    if (_http1_mi(kendi)) {
      if (_dogrulama_ver(d, kendi)) return;
      ham_kullan(kendi);
      return;
    }
  }
  d.yanit_basliklari = temiz_basliklar(_uye(y, "headers"));
  // The headers now come from the header object: no raw status line of an earlier fill may
  // stand beside them.
  d.ham_durum_satiri.clear();
}

void ArsivKaydi::govde_ekle(const std::string& anahtar, std::optional<json::Deger> cevap) {
  Degis& d = degisler.at(anahtar);
  if (d.akis) {
    // A stream that ended: the bytes that came are its body, whatever the browser still holds;
    // a stream cut at the bound keeps none of them.
    if (d.akis_siniri) {
      govde_bayt -= d.akis->size();
      d.akis.reset();
      d.govde_eksik = "sinir";
      return;
    }
    d.govde = std::move(*d.akis);
    d.akis.reset();
    d.govde_metin = false;
    _kesinti_isaretle(d);
    return;
  }
  // A server's 304 the browser answered from its cache: no bytes of a body crossed the wire,
  // whatever the browser hands over.
  if (d.dogrulandi) {
    d.govde = std::string();
    return;
  }
  if (!cevap) {
    // Nothing to give for a response that has no body: it is whole and empty.
    if (govdesiz_yanit(d.yontem, d.durum)) {
      d.govde = std::string();
      return;
    }
    d.govde_eksik = "tarayici";
    _kesinti_isaretle(d);
    _yedegi_kullan(d);
    return;
  }
  json::Deger* govde = cevap->is_object() ? &*cevap : nullptr;
  if (govde) {
    auto it = govde->find("body");
    govde = it == govde->end() ? nullptr : &*it;
  }
  if (!govde) throw AnahtarHatasi("body reply without \"body\"");
  if (!govde->is_string()) throw TurHatasi("body reply whose \"body\" is not text");
  const json::Deger* b64 = _uye(*cevap, "base64Encoded");
  std::string baytlar;
  const bool metin_mi = !(b64 && b64->is_boolean() && b64->get<bool>());
  if (!metin_mi) {
    // Decoded inside the reply's own text, which is the answer's and goes with it: a body of
    // many megabytes is not held as text and bytes side by side.
    baytlar = std::move(govde->get_ref<std::string&>());
    base64::coz_yerinde(baytlar);
  } else {
    baytlar = std::move(govde->get_ref<std::string&>());
    if (!metin::utf8_gecerli(baytlar)) throw KodlamaHatasi("body text has no UTF-8 form");
  }
  if (baytlar.empty() && !govdesiz_yanit(d.yontem, d.durum) &&
      (d.alinan_bayt > 0 || d.alinan_kodlu > 0 || _govde_ilanli(d))) {
    // Bytes of the body came (decoded, or over the wire whatever their coding), or the head
    // announces one, but the browser hands over nothing: it did not keep it (a service
    // worker's fetch whose body went on to the page unread, a body taken into the Cache API).
    // A coded body that decodes to nothing brings no such bytes and stays a whole empty one.
    d.govde_eksik = "tarayici";
    _kesinti_isaretle(d);
    _yedegi_kullan(d);
    return;
  }
  d.yedek.reset();
  if (govde_bayt + baytlar.size() > _govde_siniri) {
    d.govde_eksik = "sinir";
    sinir_asildi = true;
    return;
  }
  govde_bayt += baytlar.size();
  d.govde = std::move(baytlar);
  d.govde_metin = metin_mi;
  _kesinti_isaretle(d);
}

const Degis* ArsivKaydi::son_yanit(const std::string& kimlik) const {
  auto it = _son.find(kimlik);
  if (it == _son.end()) return nullptr;
  const Degis* d = degisler.bul(it->second);
  return d && d->durum ? d : nullptr;
}

const Degis* ArsivKaydi::yanit_govdesi_ver(const std::string& kimlik,
                                           std::optional<std::string> govde,
                                           std::string_view neden) {
  if (!son_yanit(kimlik)) return nullptr;
  Degis& d = degisler.at(_son.at(kimlik));
  // What the browser gave goes: its bytes no longer count.
  if (d.govde) govde_bayt -= d.govde->size();
  if (d.akis) govde_bayt -= d.akis->size();
  d.govde.reset();
  d.akis.reset();
  d.yedek.reset();
  d.akis_siniri = false;
  d.govde_metin = false;
  d.govde_yanittan = true;
  if (!govde) {
    d.govde_eksik = std::string(neden);
    return &d;
  }
  if (govde_bayt + govde->size() > _govde_siniri) {
    d.govde_eksik = "sinir";
    sinir_asildi = true;
    return &d;
  }
  d.govde_eksik.clear();
  govde_bayt += govde->size();
  d.govde = std::move(*govde);
  _kesinti_isaretle(d);
  return &d;
}

std::vector<const Degis*> ArsivKaydi::tamamlananlar() const {
  std::vector<const Degis*> sonuc;
  for (const auto& [anahtar, d] : degisler)
    if (d.durum && !d.birlesti && d.kaynak != "tarayici") sonuc.push_back(&d);
  return sonuc;
}

namespace {

// How near the wire a request's headers are: the raw head, the headers as sent, the headers
// the page asked for.
int _istek_derecesi(const Degis& d) {
  return d.istek_kaynagi == "ham" ? 2 : d.istek_kaynagi == "gonderilen" ? 1 : 0;
}

// A worker's navigation preload whose body the browser did not keep (it went on to the worker
// unread by the network domain): the server answered it whole, and what the worker passed on of
// it is in the page's copy.
bool _govdesiz_on_yukleme(const Degis& d) {
  return !d.isci.empty() && d.durum && d.kaynak.empty() && !d.yonlendirme && d.bitti && !d.govde &&
         d.govde_eksik == "tarayici" &&
         _on_yukleme_istegi(d);
}

// Whether the page's copy of a document a worker passed on from the network holds what its
// server sent: the network's response object handed on as it was ("network"), whole, and as
// long as the head announces where the head announces a length of an uncoded body.
bool _agdan_gecirilen_belge(const Degis& s) {
  if (s.tur != "Document" || s.isci_kaynagi != "network" || !s.govde || !s.govde_eksik.empty())
    return false;
  const _Ilan ilan = _ilan(s);
  return !ilan.uzunluk || ilan.kodlu || *ilan.uzunluk == s.govde->size();
}

}  // namespace

std::vector<Birlesim> ArsivKaydi::isci_birlestir() {
  // The workers' own fetches the network answered with a whole body, each by the last hop of
  // its request (the one that was not answered by a redirect), with the first hop it began as.
  struct Aday {
    std::string anahtar;
    const Degis* ilk;
  };
  // A navigation preload goes out with the page's request as the page's document reports it
  // sent; the worker's session reports it as the page asked for it, without what the network
  // added.
  // A preload whose request the worker's session never reported (it is sent as the navigation
  // starts, often before the session reports requests) is recorded from its response.
  _gorulmeyenleri_al();
  for (const auto& [anahtar, sabit] : degisler) {
    if (sabit.isci.empty() || !sabit.istek_kaynagi.empty() || !_on_yukleme_istegi(sabit)) continue;
    const Degis* sayfa = _on_yukleme_sayfasi(sabit.url, sabit.istek_sirasi);
    if (!sayfa) continue;
    Degis& w = degisler.at(anahtar);
    w.istek_basliklari = sayfa->istek_basliklari;
    w.istek_kaynagi = sayfa->istek_kaynagi;
    w.ham_istek_satiri = sayfa->ham_istek_satiri;
  }
  std::vector<Aday> adaylar, on_yuklemeler;
  for (const auto& [anahtar, d] : degisler) {
    const Degis* ilk = degisler.bul(d.istek_kimligi + "#0");
    if (_govdesiz_on_yukleme(d)) on_yuklemeler.push_back({anahtar, ilk ? ilk : &d});
    if (d.isci.empty() || !d.durum || !d.kaynak.empty() || d.yonlendirme || !d.govde ||
        !d.govde_eksik.empty())
      continue;
    adaylar.push_back({anahtar, ilk ? ilk : &d});
  }
  std::vector<Birlesim> birlesimler;
  if (adaylar.empty() && on_yuklemeler.empty()) return birlesimler;
  for (const auto& [anahtar, sabit] : degisler) {
    // What the page got from a worker, whole: what the worker took from its cache storage was
    // fetched, if in this capture at all, by another exchange of its own.
    if (!sabit.isci.empty() || sabit.kaynak != "service_worker" || !sabit.durum ||
        sabit.yonlendirme || sabit.isci_kaynagi == "cache-storage" || !sabit.govde ||
        !sabit.govde_eksik.empty())
      continue;
    Aday* en_yakin = nullptr;
    std::uint64_t uzaklik = 0;
    for (Aday& a : adaylar) {
      const Degis& w = degisler.at(a.anahtar);
      if (w.birlesti || a.ilk->yontem != sabit.yontem || w.durum != sabit.durum) continue;
      if (a.ilk->url != sabit.url && (sabit.yanit_url.empty() || sabit.yanit_url != w.url)) continue;
      // One exchange only where both hold the same bytes.
      if (*w.govde != *sabit.govde) continue;
      const std::uint64_t i = a.ilk->istek_sirasi, j = sabit.istek_sirasi;
      const std::uint64_t u = i > j ? i - j : j - i;
      if (!en_yakin || u < uzaklik) {
        en_yakin = &a;
        uzaklik = u;
      }
    }
    // A navigation preload the browser kept no body of: the page's document, where it is the
    // network's answer passed on whole, is that preload's body.
    if (!en_yakin && _agdan_gecirilen_belge(sabit)) {
      for (Aday& a : on_yuklemeler) {
        const Degis& w = degisler.at(a.anahtar);
        if (w.birlesti || a.ilk->yontem != sabit.yontem || w.durum != sabit.durum) continue;
        if (a.ilk->url != sabit.url && (sabit.yanit_url.empty() || sabit.yanit_url != w.url)) continue;
        const std::uint64_t i = a.ilk->istek_sirasi, j = sabit.istek_sirasi;
        const std::uint64_t u = i > j ? i - j : j - i;
        if (!en_yakin || u < uzaklik) {
          en_yakin = &a;
          uzaklik = u;
        }
      }
    }
    if (!en_yakin) continue;
    Degis& w = degisler.at(en_yakin->anahtar);
    Degis& s = degisler.at(anahtar);
    // A fetch that followed redirects was answered at the address of its last hop, asked with
    // that hop's request.
    const bool yonlendi = en_yakin->ilk != &w;
    s.url = w.url;
    s.ip = w.ip;
    s.adres_alani = w.adres_alani;
    s.protokol = w.protokol;
    if (w.ham_baslik() || !s.ham_baslik()) {
      s.durum_metni = w.durum_metni;
      s.ham_durum_satiri = w.ham_durum_satiri;
      s.yanit_basliklari = w.yanit_basliklari;
    }
    if (yonlendi || _istek_derecesi(w) >= _istek_derecesi(s)) {
      s.istek_basliklari = w.istek_basliklari;
      s.istek_kaynagi = w.istek_kaynagi;
      s.ham_istek_satiri = w.ham_istek_satiri;
      s.istek_govdesi = w.istek_govdesi;
      s.istek_govdesi_eksik = w.istek_govdesi_eksik;
    }
    if (w.govde) govde_bayt -= w.govde->size();
    w.govde.reset();
    // The body the server sent for it is archived, in the page's exchange.
    w.govde_eksik.clear();
    s.kaynak = "service_worker_ag";
    w.birlesti = true;
    birlesimler.push_back({anahtar, en_yakin->anahtar});
  }
  return birlesimler;
}

void ArsivKaydi::belge_kumesi(std::string_view url, const std::string& kume) {
  const auto parcasiz = [](std::string_view u) { return u.substr(0, u.find('#')); };
  Degis* son = nullptr;
  for (const auto& [anahtar, d] : degisler)
    if (d.durum && d.tur == "Document" && d.isci.empty() && !d.birlesti &&
        parcasiz(d.url) == parcasiz(url))
      son = &degisler.at(anahtar);
  if (!son) return;
  son->cozulen_kume = kume;
  for (const auto& [anahtar, d] : degisler)
    if (d.tur != "Document") degisler.at(anahtar).sayfa_kumesi = kume;
}

}  // namespace kestrova::cekirdek::arsiv_kaydi
