// The capture engine's work on the open page: event recording with the immediate body fetch
// and the dismissal of JavaScript dialogs, script evaluation, the quiet wait, deep scrolling,
// the screenshots and the video adapter.
#include "kestrova/cekirdek/adres.hpp"
#include "kestrova/cekirdek/base64.hpp"
#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/cekirdek/warc.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/yakalayici.hpp"

#include <cxxabi.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

#include <unordered_set>

namespace kestrova::sistem::yakalayici {

namespace fs = std::filesystem;

namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.yakalayici");

double _saat() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool _iptal_mi(const Iptal& iptal) { return iptal && iptal(); }

std::string_view _yontem(const json::Deger& olay) {
  if (!olay.is_object()) return {};
  auto it = olay.find("method");
  if (it == olay.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

const json::Deger* _uye(const json::Deger& m, const char* ad) {
  if (!m.is_object()) return nullptr;
  auto it = m.find(ad);
  return it == m.end() ? nullptr : &*it;
}

// A number member of a DevTools reply; a missing or non-number member ends the capture.
double _sayi(const json::Deger& m, const char* ad) {
  const json::Deger* d = _uye(m, ad);
  if (!d || !d->is_number()) throw GecersizDeger(std::string("DevTools reply without number ") + ad);
  return d->get<double>();
}

// The whole-number part of a reported length.
std::int64_t _tam(double x) {
  if (!std::isfinite(x)) throw GecersizDeger("length not finite");
  return static_cast<std::int64_t>(std::trunc(x));
}

// The "data" text of a screenshot reply; a reply without it ends the capture.
const std::string& _veri(const json::Deger& cevap) {
  const json::Deger* d = _uye(cevap, "data");
  if (!d || !d->is_string()) throw GecersizDeger("screenshot reply without data");
  return d->get_ref<const std::string&>();
}

// The first `en_cok` code points of a UTF-8 text; `kesik` tells whether anything was left off.
std::string _bastan(const std::string& metin, std::size_t en_cok, bool& kesik) {
  const std::string_view bas = cekirdek::metin::ilk_kod_noktalari(metin, en_cok);
  kesik = bas.size() < metin.size();
  return std::string(bas);
}

json::Deger _kirp(double x, double y, const json::Deger& genislik, double boy) {
  json::Deger k = json::Deger::object();
  k["x"] = static_cast<std::int64_t>(x);
  k["y"] = static_cast<std::int64_t>(y);
  k["width"] = genislik;
  k["height"] = static_cast<std::int64_t>(boy);
  k["scale"] = 1;
  return k;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// JavaScript dialogs

void DiyalogKaydi::adim(std::string_view kod) {
  std::lock_guard kilit(_kilit);
  _adim = std::string(kod);
}

void DiyalogKaydi::ekle(const json::Deger& params) {
  const json::Deger* tur = _uye(params, "type");
  const json::Deger* mesaj = _uye(params, "message");
  bool tur_kesik = false, kesik = false;
  // The type is one of the browser's few names; bounded all the same, as it is outside input.
  std::string tur_metni =
      _bastan(tur && tur->is_string() ? tur->get<std::string>() : std::string(), 32, tur_kesik);
  std::string mesaj_metni = _bastan(
      mesaj && mesaj->is_string() ? mesaj->get<std::string>() : std::string(), DIYALOG_METNI,
      kesik);
  std::lock_guard kilit(_kilit);
  ++_adet;
  if (_liste.size() >= DIYALOG_LISTESI) return;
  json::Deger d = json::Deger::object();
  d["tur"] = std::move(tur_metni);
  d["mesaj"] = std::move(mesaj_metni);
  d["kesik"] = kesik;
  d["adim"] = _adim;
  _liste.push_back(std::move(d));
}

void DiyalogKaydi::cerceve_ekle(const std::string& oturum) {
  std::lock_guard kilit(_kilit);
  if (_cerceveler.size() < IZ_SINIRI) _cerceveler.insert(oturum);
}

void DiyalogKaydi::cerceve_sil(const std::string& oturum) {
  std::lock_guard kilit(_kilit);
  _cerceveler.erase(oturum);
}

std::vector<std::string> DiyalogKaydi::cerceveler() const {
  std::lock_guard kilit(_kilit);
  return {_cerceveler.begin(), _cerceveler.end()};
}

void DiyalogKaydi::say(std::int64_t n) {
  std::lock_guard kilit(_kilit);
  _adet += n;
}

std::int64_t DiyalogKaydi::adet() const {
  std::lock_guard kilit(_kilit);
  return _adet;
}

json::Deger DiyalogKaydi::json() const {
  std::lock_guard kilit(_kilit);
  json::Deger r = json::Deger::object();
  r["adet"] = _adet;
  r["liste"] = _liste;
  return r;
}

json::Deger _diyalog_yaniti() {
  json::Deger p = json::Deger::object();
  p["accept"] = false;
  return p;
}

bool SayfaBaglantisi::diyaloglari_kapat(DiyalogKaydi&) { return false; }

bool SayfaBaglantisi::kimlikli_istekleri_durdur(std::atomic<bool>&) { return false; }

bool SayfaBaglantisi::hedefleri_hazirla(const Tutmalar&) { return false; }

bool SayfaBaglantisi::hizmet_iscilerini_tarayicidan_bagla() { return false; }

bool SayfaBaglantisi::belgeleri_tut(BelgeGovdeleri&) { return false; }

std::string _goruntuleyici_turu(std::string_view mime) {
  std::string t(mime.substr(0, std::min(mime.find(';'), mime.size())));
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  std::size_t bas = 0;
  while (bas < t.size() && (t[bas] == ' ' || t[bas] == '\t')) ++bas;
  t.erase(0, bas);
  for (char& c : t) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (t == "application/pdf") return "pdf";
  if (t.starts_with("image/") && t.size() > 6 && t != "image/svg+xml") return "resim";
  if ((t.starts_with("video/") && t.size() > 6) || (t.starts_with("audio/") && t.size() > 6))
    return "ortam";
  return {};
}

std::vector<std::string> BelgeGovdeleri::kimlikler() const {
  std::lock_guard kilit(_kilit);
  std::vector<std::string> r;
  r.reserve(_govdeler.size());
  for (const auto& [kimlik, g] : _govdeler) r.push_back(kimlik);
  return r;
}

bool BelgeGovdeleri::baslat(const std::string& kimlik, const std::string& mime,
                           std::optional<std::uint64_t> uzunluk) {
  std::lock_guard kilit(_kilit);
  if (_govdeler.size() >= IZ_SINIRI && !_govdeler.count(kimlik)) return false;
  Govde& g = _govdeler[kimlik];
  if (g.baytlar) _toplam -= g.baytlar->size();
  g = Govde{mime, std::nullopt, ""};
  if (uzunluk && *uzunluk > _siniri - _toplam) {
    g.neden = "sinir";
    return false;
  }
  return true;
}

void BelgeGovdeleri::koy(const std::string& kimlik, std::string baytlar) {
  std::lock_guard kilit(_kilit);
  auto it = _govdeler.find(kimlik);
  if (it == _govdeler.end()) return;
  if (baytlar.size() > _siniri - _toplam) {
    it->second.neden = "sinir";
    return;
  }
  _toplam += baytlar.size();
  it->second.baytlar = std::move(baytlar);
}

void BelgeGovdeleri::eksik(const std::string& kimlik, const std::string& neden) {
  std::lock_guard kilit(_kilit);
  auto it = _govdeler.find(kimlik);
  if (it != _govdeler.end() && !it->second.baytlar) it->second.neden = neden;
}

std::optional<BelgeGovdeleri::Govde> BelgeGovdeleri::al(const std::string& kimlik) {
  std::lock_guard kilit(_kilit);
  auto it = _govdeler.find(kimlik);
  if (it == _govdeler.end()) return std::nullopt;
  Govde g = std::move(it->second);
  _govdeler.erase(it);
  return g;
}

std::optional<json::Deger> SayfaBaglantisi::sessizlige_dek_olay_al(double sessizlik, double sure) {
  // No event both when the wait ran out and when the message it took was none: a wait that
  // ended before its time, or well after it (a long message was being read), took a message.
  const double tavan = _saat() + sure;
  for (;;) {
    const double bas = _saat();
    if (bas >= tavan) return std::nullopt;
    auto o = olay_al(std::min(sessizlik, tavan - bas));
    if (o) return o;
    const double gecen = _saat() - bas;
    if (gecen >= sessizlik && gecen < sessizlik + UZUN_OKUMA) return std::nullopt;
  }
}

// ---------------------------------------------------------------------------------------
// Event recording

json::Deger SayfaBaglantisi::oturum_komut(std::string_view oturum, std::string_view yontem,
                                          const json::Deger& parametre, double sure) {
  if (!oturum.empty()) throw cdp::CdpHatasi(std::string(yontem) + ": no such session");
  return komut(yontem, parametre, sure);
}

json::Deger _ag_ayari(bool arsiv) {
  json::Deger p = json::Deger::object();
  if (arsiv) {
    p["maxTotalBufferSize"] = 536870912;
    p["maxResourceBufferSize"] = 67108864;
  }
  return p;
}

json::Deger _onbellek_kapali() {
  json::Deger p = json::Deger::object();
  p["cacheDisabled"] = true;
  return p;
}

json::Deger _otomatik_baglan() {
  json::Deger p = json::Deger::object();
  p["autoAttach"] = true;
  p["waitForDebuggerOnStart"] = true;
  p["flatten"] = true;
  return p;
}

bool _mhtml_parcasi_var(std::string_view mhtml, std::string_view adres) {
  const std::string satir = "Content-Location: " + std::string(adres);
  for (std::size_t i = mhtml.find(satir); i != std::string_view::npos; i = mhtml.find(satir, i + 1)) {
    const std::size_t son = i + satir.size();
    if (son == mhtml.size() || mhtml[son] == '\r' || mhtml[son] == '\n') return true;
  }
  return false;
}

std::int64_t _mhtml_eksik_yazi_tipi(const std::vector<json::Deger>& yanitlar,
                                    std::string_view mhtml) {
  std::unordered_set<std::string> gorulen;
  std::int64_t eksik = 0;
  for (const auto& y : yanitlar) {
    const json::Deger* tur = _uye(y, "tur");
    const json::Deger* url = _uye(y, "url");
    const json::Deger* durum = _uye(y, "durum");
    if (!tur || *tur != "Font" || !url || !url->is_string() || !durum ||
        !durum->is_number() || durum->get<double>() < 200 || durum->get<double>() >= 300)
      continue;
    const std::string& adres = url->get_ref<const std::string&>();
    if (!gorulen.insert(adres).second) continue;
    if (!_mhtml_parcasi_var(mhtml, adres)) ++eksik;
  }
  return eksik;
}

std::vector<std::string> _mhtml_kayip_notlari(const std::optional<json::Deger>& kayiplar,
                                              std::string_view mhtml) {
  std::vector<std::string> notlar;
  // The page's answer is outside input: anything but the four values says nothing.
  if (!kayiplar || !kayiplar->is_array() || kayiplar->size() != 4) return notlar;
  const json::Deger& k = *kayiplar;
  const auto var = [](const json::Deger& d) { return d.is_number() && d.get<double>() > 0; };
  if (var(k[0])) notlar.emplace_back("mhtml_tuval");
  if (var(k[1])) notlar.emplace_back("mhtml_golge_stil");
  if (var(k[2])) notlar.emplace_back("mhtml_olusturulan_stil");
  if (k[3].is_array()) {
    for (std::size_t i = 0; i < k[3].size() && i < 64; ++i) {
      const json::Deger& a = k[3][i];
      if (!a.is_string()) continue;
      const std::string& adres = a.get_ref<const std::string&>();
      // A poster written into the page's markup itself (a data: address) goes with it.
      const bool agdan = adres.starts_with("http:") || adres.starts_with("https:");
      if (agdan && !_mhtml_parcasi_var(mhtml, adres)) {
        notlar.emplace_back("mhtml_video_kapak");
        break;
      }
    }
  }
  return notlar;
}

bool _yukleyen_hedef(std::string_view tur) {
  return tur == "iframe" || tur == "worker" || tur == "shared_worker" || tur == "service_worker";
}

Hazirlik _hazirlik(std::string_view tur, const Tutmalar& t) {
  Hazirlik h;
  const bool sekme = tur == SEKME;
  h.calistir = !sekme;
  if (!sekme && !_yukleyen_hedef(tur)) return h;
  auto& k = h.komutlar;
  k.emplace_back("Network.enable", t.ag_ayari);
  // A service worker hands what it fetched on to the page unread, so that its own process
  // never holds the body: kept outside it, the body can still be asked of its session.
  if (tur == "service_worker" && t.ag_ayari.contains("maxTotalBufferSize")) {
    json::Deger d = json::Deger::object();
    for (const char* ad : {"maxTotalBufferSize", "maxResourceBufferSize"})
      if (t.ag_ayari.contains(ad)) d[ad] = t.ag_ayari[ad];
    k.emplace_back("Network.configureDurableMessages", std::move(d));
  }
  k.emplace_back("Network.setCacheDisabled", _onbellek_kapali());
  // A frame's own frames' documents are held on its session, as the page's are on the page's.
  if ((sekme || tur == "iframe") && t.belge)
    k.emplace_back("Fetch.enable", _belge_tutma(t.kimlik));
  else if (t.kimlik)
    k.emplace_back("Fetch.enable", _kimlik_tutma());
  // A print request is answered at once, before any script of the document runs. A frame in a
  // process of its own answers them as the page does, with a counter of the same name (its
  // page domain on: it reports its dialogs, dismissed like the page's, and its page events,
  // which the load wait leaves aside).
  h.yazdirma = (sekme || tur == "iframe") && !t.yazdirma.empty();
  json::Deger betik = json::Deger::object();
  if (h.yazdirma) betik["source"] = _yazdirma_betigi(t.yazdirma);
  if (sekme && h.yazdirma) k.emplace_back("Page.addScriptToEvaluateOnNewDocument", betik);
  k.emplace_back("Target.setAutoAttach", _otomatik_baglan());
  if (!sekme && h.yazdirma) {
    k.emplace_back("Page.enable", json::Deger::object());
    k.emplace_back("Page.addScriptToEvaluateOnNewDocument", std::move(betik));
  }
  return h;
}

bool IsciTutucu::baglanmali(const std::string& hedef) {
  if (_isciler.count(hedef) || _isciler.size() >= IZ_SINIRI) return false;
  _isciler[hedef].istendi = true;
  return true;
}

void IsciTutucu::istendi(const std::string& hedef, int istek) {
  auto it = _isciler.find(hedef);
  if (it != _isciler.end()) it->second.istek = istek;
}

IsciTutucu::Karar IsciTutucu::baglandi(const std::string& hedef, const std::string& oturum,
                                       bool bekliyor) {
  Karar k;
  auto it = _isciler.find(hedef);
  if (it == _isciler.end() || it->second.hazir) return k;
  Isci& i = it->second;
  if (bekliyor) {
    k.tut = true;
    i.tutulan.push_back(oturum);
  } else {
    i.hazir = true;
    k.birak = std::move(i.tutulan);
    i.tutulan.clear();
  }
  return k;
}

std::vector<std::string> IsciTutucu::hata(int istek) {
  std::vector<std::string> r;
  for (auto& [hedef, i] : _isciler)
    if (i.istendi && i.istek == istek && !i.hazir) {
      i.hazir = true;
      r.insert(r.end(), i.tutulan.begin(), i.tutulan.end());
      i.tutulan.clear();
    }
  return r;
}

void IsciTutucu::ayrildi(const std::string& oturum) {
  for (auto& [hedef, i] : _isciler) std::erase(i.tutulan, oturum);
}

json::Deger _kimlik_tutma() {
  json::Deger desen = json::Deger::object();
  desen["urlPattern"] = std::string(KIMLIK_DESENI);
  desen["requestStage"] = "Request";
  json::Deger p = json::Deger::object();
  p["patterns"] = json::Deger::array({desen});
  return p;
}

json::Deger _belge_tutma(bool kimlik) {
  json::Deger p = kimlik ? _kimlik_tutma() : json::Deger{{"patterns", json::Deger::array()}};
  json::Deger desen = json::Deger::object();
  desen["urlPattern"] = "*";
  desen["resourceType"] = "Document";
  desen["requestStage"] = "Response";
  p["patterns"].push_back(std::move(desen));
  return p;
}

Kayitlar::Kayitlar(SayfaBaglantisi& sayfa, bool arsiv_acik, double govde_suresi)
    : _sayfa(sayfa), _govde_suresi(govde_suresi) {
  if (arsiv_acik) arsiv.emplace(_isciler);
  tutmalar.ag_ayari = _ag_ayari(arsiv_acik);
}

namespace {

std::string _metin_uye(const json::Deger& m, const char* ad) {
  const json::Deger* d = _uye(m, ad);
  return d && d->is_string() ? d->get<std::string>() : std::string();
}

// The "params" map of an event, its "method" in `yontem`; none when it lacks either.
const json::Deger* _olay_parametreleri(const json::Deger& olay, std::string& yontem) {
  if (!olay.is_object()) return nullptr;
  const auto y = olay.find("method");
  const auto p = olay.find("params");
  if (y == olay.end() || !y->is_string() || p == olay.end() || !p->is_object()) return nullptr;
  yontem = y->get<std::string>();
  return &*p;
}

}  // namespace

void AnaCerceve::olay(const json::Deger& olay) {
  std::string yontem;
  const json::Deger* p = _olay_parametreleri(olay, yontem);
  if (!p || olay.contains("sessionId")) return;
  if (yontem == "Network.loadingFailed") {
    const auto iptal = p->find("canceled");
    if (_metin_uye(*p, "type") != "Document" || (iptal != p->end() && *iptal == true)) return;
    if (_basarisizlar.size() >= HATA_IZI) _basarisizlar.erase(_basarisizlar.begin());
    // A browser's error name is short; bounded all the same, as it is outside input.
    _basarisizlar.emplace_back(_metin_uye(*p, "requestId"),
                               _metin_uye(*p, "errorText").substr(0, 200));
  } else if (yontem == "Page.frameNavigated") {
    const auto cerceve = p->find("frame");
    if (cerceve == p->end() || !cerceve->is_object() || cerceve->contains("parentId")) return;
    ++_belgeler;
    _hata_adresi = _metin_uye(*cerceve, "url");
    if (!_hata_adresi.starts_with("chrome-error:")) _hata_adresi.clear();
    _hata_adresi = _hata_adresi.substr(0, 200);
    _yukleyici = _metin_uye(*cerceve, "loaderId").substr(0, 200);
    // A browser's type name is short; bounded all the same, as it is outside input.
    _mime = _metin_uye(*cerceve, "mimeType").substr(0, 200);
  }
}

void BekleyenCizim::olay(const json::Deger& olay) {
  std::string y;
  const json::Deger* p = _olay_parametreleri(olay, y);
  if (!p) return;
  if (y == "Target.detachedFromTarget") {
    // A session gone reports nothing more of its requests.
    const std::string oturum = _metin_uye(*p, "sessionId");
    std::erase_if(_bekleyen, [&](const auto& b) { return b.second == oturum; });
    return;
  }
  const std::string kimlik = _metin_uye(*p, "requestId");
  if (kimlik.empty()) return;
  if (y == "Network.requestWillBeSent") {
    static const std::set<std::string, std::less<>> TURLER = {
        "Document", "Stylesheet", "Script", "Image", "Font", "Media"};
    if (TURLER.count(_metin_uye(*p, "type")) && _bekleyen.size() < IZ_SINIRI)
      _bekleyen.emplace(kimlik, _metin_uye(olay, "sessionId"));
  } else if (y == "Network.responseReceived" || y == "Network.loadingFailed" ||
             y == "Network.loadingFinished") {
    _bekleyen.erase(kimlik);
  }
}

void Kayitlar::_baglandi(const json::Deger& params) {
  if (_baglanti_hazirlar) return;  // readied and let run by the connection already
  const std::string oturum = _metin_uye(params, "sessionId");
  if (oturum.empty()) return;
  const json::Deger* bilgi = _uye(params, "targetInfo");
  const std::string tur = bilgi ? _metin_uye(*bilgi, "type") : std::string();
  const Hazirlik h = _hazirlik(tur, tutmalar);
  if (h.yazdirma) diyaloglar.cerceve_ekle(oturum);
  bool yarida = false;
  for (const auto& [yontem, parametre] : h.komutlar) {
    // A target without the network domain (it went away meanwhile) is only let run; any other
    // command it refuses (one its browser does not know) leaves the others to come.
    if (yarida) continue;
    try {
      _sayfa.oturum_komut(oturum, yontem, parametre, _sure(OTURUM_SURESI));
    } catch (const cdp::CdpHatasi&) {
      yarida = yontem == "Network.enable";
    }
  }
  if (!h.calistir) return;
  try {
    _sayfa.oturum_komut(oturum, "Runtime.runIfWaitingForDebugger", json::Deger::object(),
                        _sure(OTURUM_SURESI));
  } catch (const cdp::CdpHatasi&) {
  }
}

double Kayitlar::_sure(double olagan) const {
  if (!yanit_son) return olagan;
  return std::clamp(*yanit_son - _saat(), KISA_SURE, std::max(olagan, KISA_SURE));
}

bool Kayitlar::diyaloglari_baglantiya_birak() {
  if (!_baglanti_kapatir) _baglanti_kapatir = _sayfa.diyaloglari_kapat(diyaloglar);
  return _baglanti_kapatir;
}

void Kayitlar::_diyalog(const json::Deger& olay) {
  if (_baglanti_kapatir) return;  // dismissed and noted by the connection already
  const json::Deger* p = _uye(olay, "params");
  diyaloglar.ekle(p ? *p : json::Deger::object());
  try {
    _sayfa.oturum_komut(_metin_uye(olay, "sessionId"), "Page.handleJavaScriptDialog",
                        _diyalog_yaniti(), _sure(DIYALOG_SURESI));
  } catch (const cdp::CdpHatasi&) {
    // No dialog is showing any more: the page's own navigation closed it.
  }
}

namespace {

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

void Kayitlar::indirmeleri_reddet() {
  json::Deger p = json::Deger::object();
  p["behavior"] = "deny";
  p["eventsEnabled"] = true;
  try {
    _sayfa.komut("Browser.setDownloadBehavior", p, _sure(OTURUM_SURESI));
    return;
  } catch (const cdp::CdpHatasi& e) {
    if (_yanitsiz(e)) throw;
    _log.info("browser-wide download refusal not taken: %s", e.tur_adi());
  }
  p.erase("eventsEnabled");
  _sayfa.komut("Page.setDownloadBehavior", p, _sure(OTURUM_SURESI));
}

void Kayitlar::acilirlari_kapat() {
  json::Deger liste = _sayfa.komut("Target.getTargets", json::Deger::object(), OTURUM_SURESI);
  const json::Deger* bilgiler = _uye(liste, "targetInfos");
  if (!bilgiler || !bilgiler->is_array()) throw GecersizDeger("target list without targetInfos");
  for (const auto& b : *bilgiler) {
    std::string kimlik = _metin_uye(b, "targetId");
    if (!kimlik.empty() && _hedefler.size() < IZ_SINIRI) _hedefler.insert(std::move(kimlik));
  }
  json::Deger p = json::Deger::object();
  p["discover"] = true;
  _sayfa.komut("Target.setDiscoverTargets", p, OTURUM_SURESI);
  _acilir_izle = true;
}

bool Kayitlar::kimlikli_istekleri_baglantiya_birak() {
  return _sayfa.kimlikli_istekleri_durdur(kimlikli_durdu);
}

bool Kayitlar::hedefleri_baglantiya_birak() {
  if (!_baglanti_hazirlar) _baglanti_hazirlar = _sayfa.hedefleri_hazirla(tutmalar);
  return _baglanti_hazirlar;
}

namespace {
inline constexpr double FETCH_ACILISI = 10;  // s, reply limit of "Fetch.enable"
}  // namespace

void Kayitlar::sayfayi_hazirla() {
  // Dialogs are dismissed as they open from here on, while a command waits too; a print
  // request is answered like a dialog. The counter's name is new for each capture, so that no
  // page can know it beforehand.
  if (diyaloglari_baglantiya_birak()) tutmalar.yazdirma = _gizli_ad();
  // Frames in a process of their own and workers become sessions of this connection, each
  // held until its network domain is on; the connection readies and runs each as it reads
  // the attach, for a target left waiting holds what waits on it (a service worker of the
  // profile holds the navigation it answers, and with it the command that navigates).
  if (!hedefleri_baglantiya_birak())
    _log.warning("attached targets are let run only once their events are taken");
  // Service workers keep a session of their own from their start to their end as well: a
  // worker attached below the page is attached anew, running, as a document of its scope
  // commits.
  if (!hizmet_iscilerini_tarayiciya_birak())
    _log.warning("service workers are followed only below the page");
  // A request with a user name or password stops the capture: held unsent by the connection
  // where it can; else at its first event.
  tutmalar.kimlik = kimlikli_istekleri_baglantiya_birak();
  // A document the browser shows in a viewer of its own (a PDF, a picture, a video opened as
  // the address) hands the viewer its body, and keeps only a page of its own: the archive
  // takes the server's body as it comes in.
  tutmalar.belge = arsiv && belgeleri_baglantiya_birak();
  for (const auto& [yontem, parametre] : _hazirlik(SEKME, tutmalar).komutlar) {
    if (yontem == "Fetch.enable") {
      try {
        _sayfa.komut(yontem, parametre, FETCH_ACILISI);
      } catch (const IptalEdildi&) {
        throw;
      } catch (const std::exception& e) {
        if (tutmalar.kimlik) _log.warning("requests not held for a look at their address: %s", tur_adi(e));
        if (tutmalar.belge) _log.warning("documents not held for their bodies: %s", tur_adi(e));
        tutmalar.kimlik = tutmalar.belge = false;
      }
    } else if (yontem == "Page.addScriptToEvaluateOnNewDocument") {
      try {
        _sayfa.komut(yontem, parametre, DIYALOG_SURESI);
      } catch (const IptalEdildi&) {
        throw;
      } catch (const cdp::CdpHatasi& e) {
        // The capture goes on: a print preview then holds the page until its commands time out.
        _log.warning("print requests not answered: %s", e.tur_adi());
        tutmalar.yazdirma.clear();
      }
    } else {
      _sayfa.komut(yontem, parametre);
    }
  }
  if (!tutmalar.kimlik) _log.warning("requests with a login are stopped only once they are seen");
  if (arsiv && !tutmalar.belge)
    _log.warning("documents shown in the browser's own viewer are not archived");
}

bool Kayitlar::belgeleri_baglantiya_birak() { return _sayfa.belgeleri_tut(belge_govdeleri); }

std::vector<std::string> Kayitlar::goruntuleyici_oturumlari() const {
  return _goruntuleyici_oturum_listesi;
}

bool Kayitlar::_goruntuleyicinin(std::string_view yontem, const json::Deger& olay) {
  const std::string oturum = _metin_uye(olay, "sessionId");
  const json::Deger* p = _uye(olay, "params");
  if (!p) return false;
  const auto oturumu_ekle = [this](const std::string& o) {
    if (o.empty() || _goruntuleyici_oturum_listesi.size() >= IZ_SINIRI) return;
    if (std::find(_goruntuleyici_oturum_listesi.begin(), _goruntuleyici_oturum_listesi.end(), o) ==
        _goruntuleyici_oturum_listesi.end())
      _goruntuleyici_oturum_listesi.push_back(o);
  };
  const auto goruntuleyicinin = [this](const std::string& o) {
    return !o.empty() && std::find(_goruntuleyici_oturum_listesi.begin(),
                                   _goruntuleyici_oturum_listesi.end(),
                                   o) != _goruntuleyici_oturum_listesi.end();
  };
  const bool bu = goruntuleyicinin(oturum);
  if (yontem == "Network.requestWillBeSent" && _metin_uye(*p, "type") == "Document") {
    // A frame whose document is the browser's own (its PDF viewer's page), or one that the
    // viewer's page opens below it (the frame its viewer draws the document in), is the
    // viewer's; so is the session it comes to have.
    const json::Deger* istek = _uye(*p, "request");
    const std::string url = istek ? _metin_uye(*istek, "url") : std::string();
    const std::string cerceve = _metin_uye(*p, "frameId");
    if ((bu || url.starts_with("chrome-extension:") || url.starts_with("chrome:")) &&
        !cerceve.empty() && _goruntuleyici_cerceveleri.size() < IZ_SINIRI) {
      _goruntuleyici_cerceveleri.insert(cerceve);
      for (const auto& [o, hedef] : _cerceve_oturumlari)
        if (hedef == cerceve) oturumu_ekle(o);
    }
  } else if (yontem == "Target.attachedToTarget") {
    const json::Deger* bilgi = _uye(*p, "targetInfo");
    const std::string o = _metin_uye(*p, "sessionId");
    const std::string hedef = bilgi ? _metin_uye(*bilgi, "targetId") : std::string();
    if (bilgi && _metin_uye(*bilgi, "type") == "iframe" && !o.empty() &&
        _cerceve_oturumlari.size() < IZ_SINIRI)
      _cerceve_oturumlari[o] = hedef;
    if (_goruntuleyici_cerceveleri.count(hedef) ||
        (bilgi && _metin_uye(*bilgi, "url").starts_with("chrome-extension:")))
      oturumu_ekle(o);
  } else if (yontem == "Target.targetInfoChanged") {
    const json::Deger* bilgi = _uye(*p, "targetInfo");
    if (bilgi && _metin_uye(*bilgi, "url").starts_with("chrome-extension:")) {
      const std::string hedef = _metin_uye(*bilgi, "targetId");
      for (const auto& [o, h] : _cerceve_oturumlari)
        if (h == hedef) oturumu_ekle(o);
    }
  } else if (yontem == "Target.detachedFromTarget") {
    const std::string o = _metin_uye(*p, "sessionId");
    _cerceve_oturumlari.erase(o);
    std::erase(_goruntuleyici_oturum_listesi, o);
  }
  return bu;
}

bool Kayitlar::hizmet_iscilerini_tarayiciya_birak() {
  if (!_tarayicidan) _tarayicidan = _sayfa.hizmet_iscilerini_tarayicidan_bagla();
  return _tarayicidan;
}

std::string _kopya_izi(std::string_view yontem, const json::Deger& params) {
  json::Deger iz = json::Deger::object();
  const auto al = [&](const json::Deger& kaynak, const char* ad, const char* yeni) {
    const json::Deger* d = _uye(kaynak, ad);
    iz[yeni] = d ? *d : json::Deger();
  };
  const json::Deger bos = json::Deger::object();
  const auto nesne = [&](const char* ad) -> const json::Deger& {
    const json::Deger* d = _uye(params, ad);
    return d && d->is_object() ? *d : bos;
  };
  if (yontem == "Network.requestWillBeSent") {
    al(nesne("request"), "url", "url");
    al(nesne("request"), "method", "yontem");
    al(nesne("redirectResponse"), "status", "yonlendirme");
  } else if (yontem == "Network.responseReceived") {
    al(nesne("response"), "url", "url");
    al(nesne("response"), "status", "durum");
  } else if (yontem == "Network.requestWillBeSentExtraInfo" ||
             yontem == "Network.responseReceivedExtraInfo") {
    al(params, "statusCode", "durum");
    al(params, "headersText", "metin");
    al(params, "headers", "basliklar");
  } else if (yontem == "Network.dataReceived") {
    // The bytes as received are not told alike: a session attached late counts none.
    al(params, "dataLength", "uzunluk");
    al(params, "data", "veri");
  } else if (yontem == "Network.loadingFinished" || yontem == "Network.loadingFailed") {
    // One of each per request.
  } else {
    iz = params;
    iz.erase("timestamp");
    iz.erase("wallTime");
  }
  return json::yaz(iz, json::Duzen::KANONIK);
}

bool Kayitlar::_ikinci_kopya(std::string_view yontem, const json::Deger& olay) {
  const std::string oturum = _metin_uye(olay, "sessionId");
  const std::string* isci = _isciler.bagli(oturum);
  if (!isci) return false;
  const json::Deger* p = _uye(olay, "params");
  const std::string kimlik = p ? _metin_uye(*p, "requestId") : std::string();
  if (kimlik.empty()) return false;
  // Each session stamps its copy with its own times, and one attached late knows less of the
  // request (it names the resource type "Other"): the copies are told by their place in the
  // run of events of one kind of one request, which every session reports alike. A session
  // attached later reports only the end of that run, and one detached sooner only its start:
  // where a session's first event of the run stands is found by what tells the events of the
  // run apart (_kopya_izi), as the latest recorded event it repeats; one it repeats none of is
  // the next.
  const std::string anahtar = *isci + '\n' + kimlik;
  IsciIstegi& istek = _isci_istekleri[anahtar];
  IsciSayisi& sayi = istek.yontemler[std::string(yontem)];
  const std::size_t iz = std::hash<std::string>{}(_kopya_izi(yontem, *p));
  auto [yer, ilk] = sayi.oturumlar.try_emplace(oturum, 0);
  if (ilk) {
    const std::int64_t bas = sayi.kaydedilen - static_cast<std::int64_t>(sayi.izler.size());
    yer->second = sayi.kaydedilen;
    for (std::size_t i = sayi.izler.size(); i-- > 0;)
      if (sayi.izler[i] == iz) {
        yer->second = bas + static_cast<std::int64_t>(i);
        break;
      }
  }
  const std::int64_t sira = ++yer->second;
  const bool kopya = sira <= sayi.kaydedilen;
  if (!kopya) {
    sayi.kaydedilen = sira;
    sayi.izler.push_back(iz);
    if (sayi.izler.size() > KOPYA_IZI) sayi.izler.pop_front();
  }
  istek.gorenler.insert(oturum);
  if (yontem == "Network.requestWillBeSent") istek.baslatanlar.insert(oturum);
  if (yontem == "Network.loadingFinished" || yontem == "Network.loadingFailed")
    istek.bitirenler.insert(oturum);
  // Ended on every session that reported it: its counts are kept a while for a copy still on
  // its way, then dropped, so that the table holds the requests under way and the latest ended.
  if (!istek.bitti && istek.bitirenler.size() == istek.gorenler.size()) {
    istek.bitti = true;
    _biten_isci_istekleri.push_back(anahtar);
    while (_biten_isci_istekleri.size() > BITEN_ISCI_ISTEGI) {
      _isci_istekleri.erase(_biten_isci_istekleri.front());
      _biten_isci_istekleri.pop_front();
    }
  }
  return kopya;
}

std::optional<json::Deger> Kayitlar::_isci_yaniti(std::string_view yontem,
                                                  const json::Deger& olay) const {
  // No service worker controls another: what a worker fetches itself goes to the network (or
  // the browser's cache). Yet the browser marks the worker's own fetch of a page it is asked
  // to load as "from a service worker", the mark of the page's copy; on a worker's session
  // that mark is dropped, so the log and the archive say the server sent it.
  const char* ad = yontem == "Network.responseReceived"    ? "response"
                   : yontem == "Network.requestWillBeSent" ? "redirectResponse"
                                                           : nullptr;
  if (ad == nullptr || !_isciler.bagli(_metin_uye(olay, "sessionId"))) return std::nullopt;
  const json::Deger* p = _uye(olay, "params");
  const json::Deger* y = p ? _uye(*p, ad) : nullptr;
  const json::Deger* isaret = y && y->is_object() ? _uye(*y, "fromServiceWorker") : nullptr;
  if (!isaret || !isaret->is_boolean() || !isaret->get<bool>()) return std::nullopt;
  json::Deger d = olay;
  d["params"][ad]["fromServiceWorker"] = false;
  return d;
}

void Kayitlar::_indirme(const json::Deger& olay) {
  const json::Deger* p = _uye(olay, "params");
  const std::string iz = p ? _metin_uye(*p, "guid") : std::string();
  // Both domains report the same download under one guid.
  if (!iz.empty() && _indirme_izleri.count(iz)) return;
  if (!iz.empty() && _indirme_izleri.size() < IZ_SINIRI) _indirme_izleri.insert(iz);
  ++indirmeler;
  _log.info("download refused");
}

void Kayitlar::_yeni_hedef(const json::Deger& olay) {
  if (!_acilir_izle) return;
  const json::Deger* p = _uye(olay, "params");
  const json::Deger* bilgi = p ? _uye(*p, "targetInfo") : nullptr;
  if (!bilgi) return;
  // Only tabs and windows; a page the browser prepares in the background (prerender) and its
  // own user interface are left alone.
  if (_metin_uye(*bilgi, "type") != "page" || !_metin_uye(*bilgi, "subtype").empty()) return;
  const std::string kimlik = _metin_uye(*bilgi, "targetId");
  if (kimlik.empty() || _hedefler.count(kimlik)) return;
  if (_hedefler.size() < IZ_SINIRI) _hedefler.insert(kimlik);
  ++acilirlar;
  json::Deger k = json::Deger::object();
  k["targetId"] = kimlik;
  try {
    _sayfa.komut("Target.closeTarget", k, _sure(OTURUM_SURESI));
    _log.info("pop-up or new window closed");
  } catch (const cdp::CdpHatasi& e) {
    // It closed itself meanwhile, or the browser did not answer in time.
    _log.warning("pop-up or new window not closed: %s", e.tur_adi());
  }
}

void Kayitlar::olay(const json::Deger& gelen) {
  // The event's one number, which the network log and the archive know it by.
  const std::uint64_t no = ++_olay_no;
  const std::optional<json::Deger> duzeltilen = _isci_yaniti(_yontem(gelen), gelen);
  const json::Deger& olay = duzeltilen ? *duzeltilen : gelen;
  // Nothing of a request with a user name or password reaches the log or the archive.
  if (!_kimlikli_goruldu && _kimlikli_olay(olay)) _kimlikli_goruldu = true;
  kimlik_denetle();
  const std::string_view yontem = _yontem(olay);
  ana_cerceve.olay(olay);
  if (yontem == "Browser.downloadWillBegin" || yontem == "Page.downloadWillBegin") _indirme(olay);
  if (yontem == "Target.targetCreated") _yeni_hedef(olay);
  // First of all: an open dialog holds the page and every command to it.
  if (yontem == "Page.javascriptDialogOpening") _diyalog(olay);
  // A service worker may be attached on two sessions at once (below the page and on its own),
  // each reporting the same network events; a session gone answers no command.
  _isciler.olay(olay);
  std::vector<std::string> birakilan;  // bodies that waited for this event
  if (yontem == "Target.detachedFromTarget") {
    // A worker's exchanges turn to its other sessions; a frame's print count went with it.
    const json::Deger* p = _uye(olay, "params");
    const std::string gone = p ? _metin_uye(*p, "sessionId") : std::string();
    diyaloglar.cerceve_sil(gone);
    if (auto g = _gecikenler.find(gone); g != _gecikenler.end()) {
      for (auto& [anahtar, yedek] : g->second) {
        if (arsiv) _oturum[arsiv->degisler.at(anahtar).istek_kimligi].first = yedek;
        birakilan.push_back(anahtar);
      }
      _gecikenler.erase(g);
    }
  }
  const std::string olay_oturumu = _metin_uye(olay, "sessionId");
  if ((yontem == "Network.loadingFinished" || yontem == "Network.loadingFailed") && arsiv) {
    // The session that holds a body another session's copy of its end announced: now it has
    // the whole of it.
    if (auto g = _gecikenler.find(olay_oturumu); g != _gecikenler.end()) {
      const json::Deger* p = _uye(olay, "params");
      const std::string kimlik = p ? _metin_uye(*p, "requestId") : std::string();
      std::erase_if(g->second, [&](const auto& b) {
        const auto o = _oturum.find(arsiv->degisler.at(b.first).istek_kimligi);
        if (o == _oturum.end() || o->second.second != kimlik) return false;
        birakilan.push_back(b.first);
        return true;
      });
      if (g->second.empty()) _gecikenler.erase(g);
    }
  }
  if (yontem.starts_with("Network.") && _ikinci_kopya(yontem, olay)) {
    if (!birakilan.empty()) _govdeleri_al(birakilan, olay_oturumu);
    return;
  }
  std::optional<json::Deger> adli;  // the event under the archive's name of its request
  if (yontem.starts_with("Network.")) {
    const json::Deger* p = _uye(olay, "params");
    const json::Deger* kimlik = p ? _uye(*p, "requestId") : nullptr;
    if (kimlik && kimlik->is_string()) {
      const std::string& k = kimlik->get_ref<const std::string&>();
      std::string oturum = _metin_uye(olay, "sessionId");
      std::string ad = _arsiv_adi(yontem, *p, k, oturum);
      if (ad != k) {
        adli = olay;
        (*adli)["params"]["requestId"] = ad;
      }
      // A worker's exchange seen on two of its sessions keeps the one that saw it first while
      // that one is attached, for it holds the body (a session attached later may answer for
      // it with an empty one).
      auto onceki = _oturum.find(ad);
      const auto isci = [this](const std::string& o) {
        const std::string* i = _isciler.bagli(o);
        return i ? *i : std::string();
      };
      if (onceki == _oturum.end() || isci(oturum).empty() ||
          isci(onceki->second.first) != isci(oturum))
        _oturum[std::move(ad)] = {std::move(oturum), k};
    }
  }
  // What the browser's own viewer loads is listed as the viewer's and archived nowhere.
  const bool goruntuleyicinin = _goruntuleyicinin(yontem, olay);
  const std::size_t giris_sayisi = ag.yanitlar.size();
  ag.olay(olay, no);
  if (goruntuleyicinin) {
    for (std::size_t i = giris_sayisi; i < ag.yanitlar.size(); ++i)
      ag.yanitlar[i]["kaynak"] = "goruntuleyici";
  }
  if (arsiv && !goruntuleyicinin) arsiv->olay(adli ? *adli : olay, no);
  if (yontem == "Target.attachedToTarget") {
    const json::Deger* p = _uye(olay, "params");
    if (p) _baglandi(*p);
  }
  if (!arsiv) return;
  std::vector<std::string> bekleyen(arsiv->bekleyen.begin(), arsiv->bekleyen.end());
  arsiv->bekleyen.clear();
  bekleyen.insert(bekleyen.end(), birakilan.begin(), birakilan.end());
  _govdeleri_al(bekleyen, olay_oturumu);
}

void Kayitlar::_govdeleri_al(const std::vector<std::string>& govdeler,
                             const std::string& olay_oturumu, bool bekletme) {
  // The bodies the archive waits for, and the streams it starts, each asked on the session its
  // request came from; a body the browser does not give is handed over as absent.
  using Ekle = void (cekirdek::arsiv_kaydi::ArsivKaydi::*)(const std::string&,
                                                            std::optional<json::Deger>);
  const auto al = [&](const std::string& anahtar, std::string_view yontem, Ekle ekle) {
    const std::string& istek = arsiv->degisler.at(anahtar).istek_kimligi;
    auto son = _oturum.find(istek);
    const std::string oturum = son == _oturum.end() ? std::string() : son->second.first;
    const std::string kimlik = son == _oturum.end() ? istek : son->second.second;
    const bool govde = ekle == &cekirdek::arsiv_kaydi::ArsivKaydi::govde_ekle;
    const bool iscinin = _isciler.isci(oturum) != nullptr;
    std::vector<std::string> sorulacak = {oturum};
    if (iscinin) {
      // A worker's body is asked of a session of it that is still there, the one that saw its
      // request from the start and lives as long as the worker first, the others that saw it
      // after it where it gives none.
      sorulacak = _tutanlar(oturum, kimlik);
      if (sorulacak.empty()) {
        ((*arsiv).*ekle)(anahtar, std::nullopt);
        return;
      }
      // Once that session has seen its end too: a copy of the end that another session
      // reported first comes before the holder has the whole body.
      if (bekletme && govde && sorulacak.front() != olay_oturumu &&
          _bitirmedi(sorulacak.front(), kimlik)) {
        _gecikenler[sorulacak.front()].emplace_back(anahtar, olay_oturumu);
        return;
      }
      if (!govde) sorulacak.resize(1);
    }
    json::Deger p = json::Deger::object();
    p["requestId"] = kimlik;
    std::optional<json::Deger> cevap;
    const auto bos = [&cevap] { return !cevap || (cevap->contains("body") && (*cevap)["body"] == ""); };
    for (const auto& o : sorulacak) {
      try {
        cevap = _sayfa.oturum_komut(o, yontem, p, _sure(_govde_suresi));
      } catch (const cdp::CdpHatasi&) {
        cevap.reset();
      }
      if (!bos()) break;
    }
    // A worker hands what it fetched on to the page as it comes: its session holds the body
    // only once the page has it too. One that gives none yet is asked again at the end.
    if (bekletme && govde && iscinin && bos()) {
      _sonra.push_back(anahtar);
      return;
    }
    ((*arsiv).*ekle)(anahtar, std::move(cevap));
  };
  const auto kuyruk = [&](std::deque<std::string>& k, std::string_view yontem, Ekle ekle) {
    while (!k.empty()) {
      std::string anahtar = std::move(k.front());
      k.pop_front();
      al(anahtar, yontem, ekle);
    }
  };
  kuyruk(arsiv->bekleyen_akis, "Network.streamResourceContent",
         &cekirdek::arsiv_kaydi::ArsivKaydi::akis_ekle);
  kuyruk(arsiv->bekleyen_istek, "Network.getRequestPostData",
         &cekirdek::arsiv_kaydi::ArsivKaydi::istek_govdesi_ekle);
  for (const auto& anahtar : govdeler)
    al(anahtar, "Network.getResponseBody", &cekirdek::arsiv_kaydi::ArsivKaydi::govde_ekle);
}

std::vector<std::string> Kayitlar::_tutanlar(const std::string& oturum,
                                             const std::string& kimlik) const {
  const std::string* hedef = _isciler.isci(oturum);
  if (!hedef) return {oturum};
  auto istek = _isci_istekleri.find(*hedef + '\n' + kimlik);
  std::vector<std::pair<int, std::string>> adaylar;
  if (istek != _isci_istekleri.end())
    for (const auto& o : istek->second.gorenler) {
      if (!_isciler.bagli(o)) continue;  // gone: it answers nothing any more
      const bool bekledi = _isciler.bekledi(o);
      const bool basindan = istek->second.baslatanlar.count(o) != 0;
      // One that waited below the page is asked only where it alone saw the request.
      adaylar.emplace_back((basindan ? 2 : 0) + (bekledi ? 0 : 1) - (bekledi ? 4 : 0), o);
    }
  std::stable_sort(adaylar.begin(), adaylar.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> r;
  for (const auto& [d, o] : adaylar)
    if (r.empty() || d >= 0) r.push_back(o);
  if (r.empty() && _isciler.bagli(oturum)) r.push_back(oturum);
  return r;
}

bool Kayitlar::_bitirmedi(const std::string& oturum, const std::string& kimlik) const {
  const std::string* isci = _isciler.bagli(oturum);
  if (!isci) return false;
  auto istek = _isci_istekleri.find(*isci + '\n' + kimlik);
  return istek != _isci_istekleri.end() && !istek->second.bitirenler.count(oturum);
}

std::string Kayitlar::_arsiv_adi(std::string_view yontem, const json::Deger& params,
                                 const std::string& kimlik, const std::string& oturum) {
  // The side of the session: a service worker (all its sessions alike), or the page with its
  // frames, whose sessions report one request between them (a frame's document is announced
  // on the page and answered in the frame).
  const std::string* isci = _isciler.bagli(oturum);
  const std::string taraf = isci ? "w:" + *isci : std::string();
  std::string takma = kimlik + "@" + taraf;
  if (_takmalar.count(takma)) return takma;
  if (yontem != "Network.requestWillBeSent") return kimlik;
  const json::Deger* y = _uye(params, "redirectResponse");
  const bool yonlendirme = y && y->is_object() && !y->empty();
  auto [ilk, yeni] = _ilk_oturum.try_emplace(kimlik, taraf);
  // A new request under an id that the other side announced first: a service worker's own
  // request for what the page asked of it, or the other way round.
  if (!yeni && ilk->second != taraf && !yonlendirme) {
    _takmalar.insert(takma);
    return takma;
  }
  return kimlik;
}

void Kayitlar::bosalt() {
  // The late reply of a command whose time ran out (a slow snapshot's, of any size) may come
  // between the last events: the connection passes over it, and only silence between whole
  // messages ends the drain.
  // The dialogs of a script that opens them without end (each dismissed as it opens) are
  // nothing still to come for the capture: a spell with none but them ends the drain too.
  const double tavan = _saat() + BOSALTMA_SINIRI;
  double son_olay = _saat();
  for (;;) {
    const double kalan = tavan - _saat();
    auto o = kalan > 0 ? _sayfa.sessizlige_dek_olay_al(BOSALTMA_SESSIZLIGI, kalan) : std::nullopt;
    if (o) {
      olay(*o);
      if (!_yontem(*o).starts_with("Page.javascriptDialog"))
        son_olay = _saat();
      else if (_saat() - son_olay >= BOSALTMA_SESSIZLIGI)
        return;
      continue;
    }
    if (_saat() >= tavan)
      _log.info("event drain ended at its limit of %d s",
                static_cast<std::int64_t>(BOSALTMA_SINIRI));
    // The bodies still waiting for the session that holds them, and those a worker's session
    // did not give yet: asked of it as they are.
    if (arsiv && (!_gecikenler.empty() || !_sonra.empty())) {
      std::vector<std::string> kalan = std::move(_sonra);
      _sonra.clear();
      for (auto& [oturum, liste] : _gecikenler)
        for (auto& b : liste) kalan.push_back(b.first);
      _gecikenler.clear();
      _govdeleri_al(kalan, {}, false);
    }
    return;
  }
}

// ---------------------------------------------------------------------------------------
// What the profile held of the site

SiteVerisi _site_verisi(SayfaBaglantisi& sayfa, const std::string& adres) {
  SiteVerisi v;
  json::Deger c = json::Deger::object();
  c["urls"] = json::Deger::array({adres});
  try {
    const json::Deger cevap = sayfa.komut("Network.getCookies", c, OTURUM_SURESI);
    const json::Deger* cerezler = _uye(cevap, "cookies");
    v.cerez = cerezler && cerezler->is_array() && !cerezler->empty();
  } catch (const cdp::CdpHatasi& e) {
    if (_yanitsiz(e)) throw;
    _log.info("the profile's cookies for the site not known: %s", e.tur_adi());
  }
  const auto sema = adres.find("://");
  if (sema == std::string::npos || !(adres.starts_with("http://") || adres.starts_with("https://")))
    return v;
  json::Deger k = json::Deger::object();
  k["origin"] = adres.substr(0, sema + 3) + cekirdek::warc::_url_bol(adres).sunucu;
  try {
    const json::Deger cevap = sayfa.komut("Storage.getUsageAndQuota", k, OTURUM_SURESI);
    const json::Deger* dokum = _uye(cevap, "usageBreakdown");
    if (dokum && dokum->is_array())
      for (const auto& d : *dokum) {
        const json::Deger* kullanim = _uye(d, "usage");
        if (kullanim && kullanim->is_number() && kullanim->get<double>() > 0) v.depo = true;
      }
  } catch (const cdp::CdpHatasi& e) {
    if (_yanitsiz(e)) throw;
    _log.info("the profile's storage for the site not known: %s", e.tur_adi());
  }
  return v;
}

std::string _yerel_depo_betigi(const std::string& ad) {
  const std::string isim = json::yaz(json::Deger(ad), json::Duzen::KANONIK);
  return "(() => { if (window !== window.top) return; let n = null; "
         "try { n = window.localStorage.length; } catch (e) {} "
         "try { Object.defineProperty(window, " + isim +
         ", {value: n, enumerable: false}); } catch (e) {} })()";
}

std::string _yerel_depo_sayaci(const std::string& ad) {
  const std::string isim = json::yaz(json::Deger(ad), json::Duzen::KANONIK);
  return "(() => { const n = Object.getOwnPropertyDescriptor(window, " + isim +
         "); return n && typeof n.value === 'number' ? n.value : null; })()";
}

// ---------------------------------------------------------------------------------------
// Page driving

bool _yanitsiz(const cdp::CdpHatasi& e) {
  // cdp::Sayfa::komut words it "<method>: no reply in <seconds> s"; an error reply carries the
  // browser's own message instead.
  const std::string& m = e.mesaj();
  return m.find(": no reply in ") != std::string::npos && m.ends_with(" s");
}

json::Deger _sayfa_komutu(SayfaBaglantisi& sayfa, std::string_view yontem,
                          const json::Deger& parametre, double sure) {
  try {
    return sayfa.komut(yontem, parametre, sure);
  } catch (const cdp::CdpHatasi& e) {
    if (!_yanitsiz(e)) throw;
    std::throw_with_nested(SayfaYanitVermiyor());
  }
}

namespace {
// The "value" of the remote object in the reply of the Runtime command `yontem`; none when it
// carries none. A reply without "result" raises GecersizDeger.
std::optional<json::Deger> _sonuc_degeri(const json::Deger& cevap, const char* yontem) {
  const json::Deger* sonuc = _uye(cevap, "result");
  if (!sonuc) throw GecersizDeger(std::string(yontem) + " reply without result");
  const json::Deger* deger = _uye(*sonuc, "value");
  if (!deger) return std::nullopt;
  return *deger;
}
}  // namespace

std::optional<json::Deger> _degerlendir(SayfaBaglantisi& sayfa, std::string_view ifade,
                                        double sure) {
  json::Deger p = json::Deger::object();
  p["expression"] = std::string(ifade);
  p["returnByValue"] = true;
  return _sonuc_degeri(_sayfa_komutu(sayfa, "Runtime.evaluate", p, sure), "Runtime.evaluate");
}

namespace {
// Whether an event shows the page at work: the browser's own network records
// ("...ExtraInfo"), its target bookkeeping and the requests the connection holds come without
// the renderer, and the dialogs of a script that opens them without end (each dismissed at
// once) show a script that never yields, not a page that is loading.
bool _sayfadan(const json::Deger& olay) {
  const std::string_view y = _yontem(olay);
  return !y.empty() && !y.ends_with("ExtraInfo") && !y.starts_with("Target.") &&
         !y.starts_with("Fetch.") && !y.starts_with("Page.javascriptDialog");
}
}  // namespace

void _yanit_bekle(SayfaBaglantisi& sayfa, double son, const Iptal& iptal, Kayitlar* kayit) {
  json::Deger p = json::Deger::object();
  p["expression"] = "1";
  p["returnByValue"] = true;
  const double tavan = son + CANLI_PAYI;
  for (;;) {
    if (_iptal_mi(iptal)) throw YakalamaIptal();
    const double kalan = son - _saat();
    try {
      // A probe left unanswered stays queued in the page; its late reply is dropped.
      sayfa.komut("Runtime.evaluate", p, std::clamp(kalan, KISA_SURE, YOKLAMA_SURESI));
      return;
    } catch (const cdp::CdpHatasi& e) {
      if (!_yanitsiz(e)) return;  // an error reply is an answer too
      bool canli = false;
      if (kayit) {
        // What came while the probe waited; the drain is bounded like one probe.
        const double bitis = _saat() + YOKLAMA_SURESI;
        while (_saat() < bitis) {
          auto o = sayfa.olay_al(0);
          if (!o) break;
          canli = canli || _sayfadan(*o);
          kayit->olay(*o);
        }
      }
      const double simdi = _saat();
      if (simdi >= son) {
        if (!canli || simdi >= tavan) std::throw_with_nested(SayfaYanitVermiyor());
        // Busy, not hung: one more probe's time.
        son = std::min(simdi + YOKLAMA_SURESI, tavan);
        if (kayit && kayit->yanit_son) kayit->yanit_son = son;
      }
    }
  }
}

std::string _yazdirma_betigi(const std::string& ad) {
  const std::string isim = json::yaz(json::Deger(ad), json::Duzen::KANONIK);
  return "(() => { let n = 0; const yazdir = function print() { n++; }; "
         "for (let o = window; o; o = Object.getPrototypeOf(o)) "
         "{ if (Object.prototype.hasOwnProperty.call(o, 'print')) try { Object.defineProperty(o, "
         "'print', {value: yazdir, writable: true, configurable: true}); } catch (e) {} } "
         "try { Object.defineProperty(window, " + isim +
         ", {value: () => n, enumerable: false}); } catch (e) {} })()";
}

std::string _yazdirma_sayaci(const std::string& ad) {
  const std::string isim = json::yaz(json::Deger(ad), json::Duzen::KANONIK);
  return "(() => { const f = globalThis[" + isim + "]; return typeof f === 'function' ? f() : 0; })()";
}

void _bekle(SayfaBaglantisi& sayfa, double sure, Kayitlar& kayit, const Iptal& iptal,
            double en_fazla) {
  const double tavan = _saat() + en_fazla;
  double son = _saat() + sure;
  while (_saat() < std::min(son, tavan)) {
    if (_iptal_mi(iptal)) throw YakalamaIptal();
    auto o = sayfa.olay_al(0.2);
    if (!o) continue;
    kayit.olay(*o);
    if (_yontem(*o).starts_with("Network.")) son = _saat() + sure;
  }
}

json::Deger _kaydir(SayfaBaglantisi& sayfa, Kayitlar& kayit, const Iptal& iptal,
                    int en_cok_ekran, int en_cok_s, std::vector<std::string>& notlar) {
  static constexpr std::string_view BOY = "document.scrollingElement.scrollHeight";
  static constexpr std::string_view ALTTA =
      "window.scrollY + window.innerHeight >= document.scrollingElement.scrollHeight - 2";
  const double t0 = _saat();
  int ekran = 0;
  int bosuna = 0;
  std::string durma = "sonu";
  auto onceki = _degerlendir(sayfa, BOY);
  while (bosuna < SONA_ULASTI) {
    if (ekran >= en_cok_ekran || _saat() - t0 >= en_cok_s) {
      durma = "sinir";
      notlar.emplace_back("kaydirma_sinir");
      break;
    }
    _degerlendir(sayfa, "window.scrollBy(0, window.innerHeight)");
    _bekle(sayfa, 1.0, kayit, iptal);
    ++ekran;
    auto boy = _degerlendir(sayfa, BOY);
    auto altta = _degerlendir(sayfa, ALTTA);
    bool dipte = altta && altta->is_boolean() && altta->get<bool>();
    if (dipte && boy == onceki) {
      ++bosuna;
    } else {
      bosuna = 0;
    }
    onceki = std::move(boy);
  }
  _degerlendir(sayfa, "window.scrollTo(0, 0)");
  _bekle(sayfa, 1.0, kayit, iptal);
  json::Deger r = json::Deger::object();
  r["ekran"] = ekran;
  r["s"] = _bir_ondalik(_saat() - t0);
  r["durma"] = durma;
  r["en_cok_ekran"] = en_cok_ekran;
  r["en_cok_s"] = en_cok_s;
  return r;
}

// ---------------------------------------------------------------------------------------
// Screenshots

std::vector<std::pair<std::int64_t, std::int64_t>> dilimler(std::int64_t yukseklik) {
  if (yukseklik <= TEK_GORUNTU) return {{0, yukseklik}};
  std::vector<std::pair<std::int64_t, std::int64_t>> r;
  for (std::int64_t y = 0; y < yukseklik; y += DILIM) r.emplace_back(y, std::min(DILIM, yukseklik - y));
  return r;
}

std::vector<std::string> goruntu_adlari(std::int64_t sayi) {
  if (sayi == 1) return {"ekran.png"};
  std::vector<std::string> r;
  if (sayi <= 0) return r;
  std::size_t hane = std::max<std::size_t>(2, std::to_string(sayi).size());
  r.reserve(static_cast<std::size_t>(sayi));
  for (std::int64_t i = 1; i <= sayi; ++i) {
    std::string n = std::to_string(i);
    r.push_back("ekran-" + std::string(hane - n.size(), '0') + n + ".png");
  }
  return r;
}

void _png_yaz(const dosya::Klasor& klasor, const std::string& ad, std::string_view veri) {
  Tanitici f = klasor.dosya_olustur(ad);
  _hepsini_yaz(f.fd(), cekirdek::base64::coz(veri), "screenshot file not written");
  f.kapat("screenshot file not closed");
}

json::Deger _tam_sayfa(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor,
                       const json::Deger& icerik, const Iptal& iptal, double cekim_suresi,
                       std::int64_t sinir, const ParcaIlerlemesi& ilerleme) {
  const json::Deger* genislik = _uye(icerik, "width");
  if (!genislik || !genislik->is_number()) throw GecersizDeger("content size without width");
  // Whole pixels, a partial last column included: the picture is as wide as the record says.
  const json::Deger en(_tam(std::ceil(genislik->get<double>())));
  const std::int64_t kapsanan =
      std::min(_tam(_sayi(icerik, "height")), std::max<std::int64_t>(sinir, 1));
  auto parcalar = dilimler(kapsanan);
  const auto toplam = static_cast<std::int64_t>(parcalar.size());
  auto adlar = goruntu_adlari(toplam);
  for (std::size_t i = 0; i < parcalar.size(); ++i) {
    auto [y, boy] = parcalar[i];
    if (ilerleme) ilerleme(static_cast<std::int64_t>(i) + 1, toplam);
    json::Deger p = json::Deger::object();
    p["format"] = "png";
    p["captureBeyondViewport"] = true;
    p["clip"] = _kirp(0, static_cast<double>(y), en, static_cast<double>(boy));
    json::Deger cevap;
    try {
      cevap = sayfa.komut("Page.captureScreenshot", p, cekim_suresi);
    } catch (const cdp::CdpHatasi&) {
      std::throw_with_nested(GoruntuDondu());
    }
    _png_yaz(klasor, adlar[i], _veri(cevap));
    if (_iptal_mi(iptal)) throw YakalamaIptal();
  }
  json::Deger r = json::Deger::object();
  r["yontem"] = "tam";
  r["adet"] = parcalar.size();
  r["kapsanan_px"] = std::max<std::int64_t>(kapsanan, 0);
  return r;
}

namespace {
// What the window shows of the page from its row `y` on, `genislik` by `boy` CSS px, into the
// file `ad`; no reply in `cekim_suresi` raises SayfaYanitVermiyor.
void _pencereyi_yaz(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor, const std::string& ad,
                    std::int64_t y, std::int64_t genislik, std::int64_t boy, double cekim_suresi) {
  json::Deger p = json::Deger::object();
  p["format"] = "png";
  p["captureBeyondViewport"] = false;
  p["clip"] = _kirp(0, static_cast<double>(y), json::Deger(genislik), static_cast<double>(boy));
  json::Deger cevap = _sayfa_komutu(sayfa, "Page.captureScreenshot", p, cekim_suresi);
  _png_yaz(klasor, ad, _veri(cevap));
}
}  // namespace

json::Deger _ekran_ekran(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor, Kayitlar& kayit,
                         const Iptal& iptal, const json::Deger& olcu, double cekim_suresi,
                         std::int64_t sinir, const ParcaIlerlemesi& ilerleme) {
  const json::Deger* gorunur = _uye(olcu, "cssVisualViewport");
  const json::Deger* icerik = _uye(olcu, "cssContentSize");
  if (!gorunur || !icerik) throw GecersizDeger("layout metrics incomplete");
  const std::int64_t genislik = _tam(_sayi(*gorunur, "clientWidth"));
  const std::int64_t boy = _tam(_sayi(*gorunur, "clientHeight"));
  if (boy <= 0) throw GecersizDeger("screen height is zero");
  const std::int64_t yukseklik = _tam(_sayi(*icerik, "height"));
  const std::int64_t alt = std::min(yukseklik, std::max<std::int64_t>(sinir, 1));
  std::vector<std::int64_t> istenen;
  for (std::int64_t y = 0; y < alt; y += boy) istenen.push_back(y);
  const auto toplam = static_cast<std::int64_t>(istenen.size());
  auto adlar = goruntu_adlari(toplam);
  json::Deger gercek = json::Deger::array();
  std::int64_t kapsanan = 0;
  for (std::size_t i = 0; i < istenen.size(); ++i) {
    if (ilerleme) ilerleme(static_cast<std::int64_t>(i) + 1, toplam);
    _degerlendir(sayfa, "window.scrollTo(0, " + std::to_string(istenen[i]) + ")");
    _bekle(sayfa, 0.3, kayit, iptal, 1.0);
    auto konum = _degerlendir(sayfa, "window.scrollY");
    if (!konum || !konum->is_number()) throw GecersizDeger("scroll position not given");
    const std::int64_t y = _tam(konum->get<double>());
    _pencereyi_yaz(sayfa, klasor, adlar[i], y, genislik, boy, cekim_suresi);
    gercek.push_back(y);
    kapsanan = std::max(kapsanan, std::min(yukseklik, y + boy));
    if (_iptal_mi(iptal)) throw YakalamaIptal();
  }
  _degerlendir(sayfa, "window.scrollTo(0, 0)");
  json::Deger r = json::Deger::object();
  r["yontem"] = "ekran";
  r["adet"] = gercek.size();
  r["kapsanan_px"] = kapsanan;
  r["ekran_px"] = json::Deger::array({genislik, boy});
  r["konumlar"] = std::move(gercek);
  return r;
}

namespace {

// The value of a script evaluated in the frame of the session `oturum`; none when it gave none
// or the frame did not answer in `sure` (it went, or is busy).
std::optional<json::Deger> _cercevede(SayfaBaglantisi& sayfa, const std::string& oturum,
                                      std::string_view ifade, double sure) {
  json::Deger p = json::Deger::object();
  p["expression"] = std::string(ifade);
  p["returnByValue"] = true;
  try {
    json::Deger c = sayfa.oturum_komut(oturum, "Runtime.evaluate", p, sure);
    const json::Deger* sonuc = _uye(c, "result");
    const json::Deger* deger = sonuc ? _uye(*sonuc, "value") : nullptr;
    if (deger) return *deger;
  } catch (const cdp::CdpHatasi&) {
  }
  return std::nullopt;
}

}  // namespace

json::Deger _goruntuleyici_resmi(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor,
                                 Kayitlar& kayit, const Iptal& iptal, const json::Deger& olcu,
                                 std::string& durum, double sure, double cekim_suresi) {
  const json::Deger* gorunur = _uye(olcu, "cssVisualViewport");
  if (!gorunur) throw GecersizDeger("layout metrics incomplete");
  const std::int64_t genislik = _tam(_sayi(*gorunur, "clientWidth"));
  const std::int64_t boy = _tam(_sayi(*gorunur, "clientHeight"));
  if (genislik <= 0 || boy <= 0) throw GecersizDeger("window size is zero");
  // The viewer's own word that it has opened the document, asked in each of its frames.
  const double son = _saat() + sure;
  std::string oturum, hal;
  while (hal != "success" && hal != "failed") {
    for (const auto& o : kayit.goruntuleyici_oturumlari()) {
      auto d = _cercevede(sayfa, o, GORUNTULEYICI_DURUMU,
                          std::clamp(son - _saat(), KISA_SURE, OTURUM_SURESI));
      if (d && d->is_string() && !d->get_ref<const std::string&>().empty()) {
        oturum = o;
        hal = d->get<std::string>().substr(0, 32);
        if (hal == "success" || hal == "failed") break;
      }
    }
    if (hal == "success" || hal == "failed" || _saat() >= son) break;
    _bekle(sayfa, 0.25, kayit, iptal, 0.25);
  }
  if (hal == "success") {
    auto sigdi = _cercevede(sayfa, oturum, SAYFAYA_SIGDIR, OTURUM_SURESI);
    durum = sigdi && sigdi->is_boolean() && sigdi->get<bool>() ? "ilk_sayfa" : "gorunen";
  } else {
    durum = hal == "failed" ? "acilamadi" : "cizilmedi";
    _log.warning("the browser's viewer did not open the document: %s",
                 hal.empty() ? std::string("no viewer state") : hal);
  }
  // The viewer draws the document a while after it has opened it: two pictures of the window
  // in a row alike show it drawn.
  json::Deger p = json::Deger::object();
  p["format"] = "png";
  p["captureBeyondViewport"] = false;
  p["clip"] = _kirp(0, 0, json::Deger(genislik), static_cast<double>(boy));
  const double durgun_son = _saat() + DURGUNLUK_SURESI;
  std::string resim;
  for (;;) {
    if (_iptal_mi(iptal)) throw YakalamaIptal();
    json::Deger cevap = _sayfa_komutu(sayfa, "Page.captureScreenshot", p, cekim_suresi);
    std::string yeni = _veri(cevap);
    const bool ayni = yeni == resim;
    resim = std::move(yeni);
    if (ayni) break;
    if (_saat() >= durgun_son) {
      _log.info("the viewer's picture did not stand still in %d s",
                static_cast<std::int64_t>(DURGUNLUK_SURESI));
      break;
    }
    _bekle(sayfa, 0.3, kayit, iptal, 0.3);
  }
  _png_yaz(klasor, goruntu_adlari(1)[0], resim);
  json::Deger r = json::Deger::object();
  r["yontem"] = "goruntuleyici";
  r["adet"] = 1;
  r["kapsanan_px"] = boy;
  return r;
}

json::Deger _belge_kaydi(Kayitlar& kayit, const std::string& goruntu) {
  // The request of the page's own document: a navigation's has the id of its loader.
  const std::string& ana = kayit.ana_cerceve.yukleyici();
  std::string ana_nedeni;  // why the page's document has no body taken
  if (kayit.arsiv) {
    auto& arsiv = *kayit.arsiv;
    std::set<std::string> alinanlar;
    for (const auto& kimlik : kayit.belge_govdeleri.kimlikler()) {
      std::optional<BelgeGovdeleri::Govde> g = kayit.belge_govdeleri.al(kimlik);
      if (!g) continue;
      if (g->baytlar) {
        if (arsiv.yanit_govdesi_ver(kimlik, std::move(*g->baytlar))) alinanlar.insert(kimlik);
        continue;
      }
      const std::string neden = g->neden.empty() ? "alinamadi" : g->neden;
      if (kimlik == ana) ana_nedeni = neden;
      // What the browser kept of a PDF is the page it made for its viewer: never given as the
      // server's.
      if (_goruntuleyici_turu(g->mime) == "pdf")
        arsiv.yanit_govdesi_ver(kimlik, std::nullopt, neden == "sinir" ? "sinir" : "tarayici");
    }
    // Nor of a PDF document whose body the connection did not take (a frame of another
    // process's, or a connection that takes none).
    std::vector<std::string> birakilan;
    for (const auto& [anahtar, d] : arsiv.degisler) {
      if (d.tur == "Document" && !d.govde_yanittan && _goruntuleyici_turu(d.mime) == "pdf" &&
          arsiv.son_yanit(d.istek_kimligi) == &d)
        birakilan.push_back(d.istek_kimligi);
    }
    for (const auto& kimlik : birakilan) arsiv.yanit_govdesi_ver(kimlik, std::nullopt);
  }

  const std::string& mime = kayit.ana_cerceve.mime();
  const std::string tur = _goruntuleyici_turu(mime);
  if (tur.empty()) return json::Deger();
  json::Deger b = json::Deger::object();
  b["tur"] = mime;
  b["goruntuleyici"] = tur;
  b["arsivlendi"] = false;
  b["boyut"] = json::Deger();
  b["sha256"] = json::Deger();
  b["neden"] = json::Deger();
  b["goruntu"] = goruntu;
  if (!kayit.arsiv) {
    b["neden"] = "arsiv_kapali";
    return b;
  }
  // The server's body: taken at the response stage, or, for a picture or a video, its own body
  // as the browser kept it.
  const cekirdek::arsiv_kaydi::Degis* d = kayit.arsiv->son_yanit(ana);
  const bool butun = d && d->govde && d->govde_eksik.empty() && (d->govde_yanittan || tur != "pdf");
  if (!butun) {
    b["neden"] = d && d->govde_eksik == "sinir" ? "sinir"
                 : !ana_nedeni.empty()          ? ana_nedeni
                                                : "tutulmadi";
    return b;
  }
  b["arsivlendi"] = true;
  b["boyut"] = static_cast<std::int64_t>(d->govde->size());
  b["sha256"] = paket::ozet_hex(*d->govde);
  return b;
}

// ---------------------------------------------------------------------------------------
// A page that scrolls inside an element

std::optional<std::string> _ana_kaydirici(SayfaBaglantisi& sayfa) {
  json::Deger p = json::Deger::object();
  p["expression"] = std::string(ANA_KAYDIRICI);
  p["returnByValue"] = false;
  json::Deger cevap = _sayfa_komutu(sayfa, "Runtime.evaluate", p, KOMUT_SURESI);
  const json::Deger* sonuc = _uye(cevap, "result");
  if (!sonuc) throw GecersizDeger("Runtime.evaluate reply without result");
  // A script that threw, or found none, gives no element.
  if (_uye(cevap, "exceptionDetails")) return std::nullopt;
  const json::Deger* tur = _uye(*sonuc, "type");
  const json::Deger* alt = _uye(*sonuc, "subtype");
  const json::Deger* nesne = _uye(*sonuc, "objectId");
  if (!tur || *tur != "object" || !alt || *alt != "node" || !nesne || !nesne->is_string() ||
      nesne->get_ref<const std::string&>().empty())
    return std::nullopt;
  return nesne->get<std::string>();
}

std::optional<json::Deger> _nesnede(SayfaBaglantisi& sayfa, const std::string& nesne,
                                    std::string_view islev, const json::Deger& argumanlar,
                                    double sure) {
  json::Deger p = json::Deger::object();
  p["objectId"] = nesne;
  p["functionDeclaration"] = std::string(islev);
  json::Deger a = json::Deger::array();
  for (const auto& d : argumanlar) a.push_back(json::Deger{{"value", d}});
  p["arguments"] = std::move(a);
  p["returnByValue"] = true;
  return _sonuc_degeri(_sayfa_komutu(sayfa, "Runtime.callFunctionOn", p, sure),
                       "Runtime.callFunctionOn");
}

namespace {

// The container's scroll position, whole pixels; a page that gives none ends the capture.
std::int64_t _oge_konumu(SayfaBaglantisi& sayfa, const std::string& nesne) {
  auto y = _nesnede(sayfa, nesne, "function() { return this.scrollTop; }");
  if (!y || !y->is_number()) throw GecersizDeger("scroll position of the container not given");
  return _tam(y->get<double>());
}

void _oge_kaydir(SayfaBaglantisi& sayfa, const std::string& nesne, std::int64_t y) {
  _nesnede(sayfa, nesne, "function(y) { this.scrollTop = y; }", json::Deger::array({y}));
}

}  // namespace

OgeKutusu _oge_kutusu(SayfaBaglantisi& sayfa, const std::string& nesne) {
  static constexpr std::string_view OLCU =
      "function() { const r = this.getBoundingClientRect(); "
      "const ust = r.top + this.clientTop, sol = r.left + this.clientLeft; "
      "const y = Math.max(ust, 0), x = Math.max(sol, 0); "
      "return [x, y, Math.min(sol + this.clientWidth, window.innerWidth) - x, "
      "Math.min(ust + this.clientHeight, window.innerHeight) - y, this.scrollHeight, y - ust]; }";
  auto d = _nesnede(sayfa, nesne, OLCU);
  if (!d || !d->is_array() || d->size() != 6) throw GecersizDeger("container size not given");
  std::array<std::int64_t, 6> v{};
  for (std::size_t i = 0; i < 6; ++i) {
    if (!(*d)[i].is_number()) throw GecersizDeger("container size not given");
    // Whole pixels: a partial pixel of the box counts, one of the content does not.
    const double x = (*d)[i].get<double>();
    v[i] = i == 4 ? _tam(x) : _tam(std::round(x));
  }
  OgeKutusu k;
  k.x = v[0];
  k.y = v[1];
  k.en = std::max<std::int64_t>(v[2], 0);
  k.boy = std::max<std::int64_t>(v[3], 0);
  k.icerik = std::max<std::int64_t>(v[4], 0);
  k.gizli = std::max<std::int64_t>(v[5], 0);
  return k;
}

OgeOnYuklemesi _oge_on_yukle(SayfaBaglantisi& sayfa, const std::string& nesne, Kayitlar& kayit,
                             const Iptal& iptal, int en_cok_adim, double son) {
  OgeOnYuklemesi r;
  const OgeKutusu k = _oge_kutusu(sayfa, nesne);
  if (k.boy <= 0) return r;
  while (r.adim < en_cok_adim) {
    if (_saat() >= son) {
      r.sinir = true;
      break;
    }
    auto kaydi = _nesnede(sayfa, nesne,
                          "function(a) { const y = this.scrollTop; this.scrollTop = y + a; "
                          "return this.scrollTop > y; }",
                          json::Deger::array({k.boy}));
    _bekle(sayfa, 0.8, kayit, iptal);
    ++r.adim;
    if (!(kaydi && kaydi->is_boolean() && kaydi->get<bool>())) break;
    r.kaydi = true;
  }
  _oge_kaydir(sayfa, nesne, 0);
  return r;
}

json::Deger _oge_ekran_ekran(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor, Kayitlar& kayit,
                             const Iptal& iptal, const std::string& nesne, const json::Deger& olcu,
                             double cekim_suresi, std::int64_t sinir,
                             const ParcaIlerlemesi& ilerleme) {
  const json::Deger* gorunur = _uye(olcu, "cssVisualViewport");
  if (!gorunur) throw GecersizDeger("layout metrics incomplete");
  const std::int64_t genislik = _tam(_sayi(*gorunur, "clientWidth"));
  const std::int64_t boy = _tam(_sayi(*gorunur, "clientHeight"));
  if (boy <= 0) throw GecersizDeger("screen height is zero");
  const OgeKutusu k = _oge_kutusu(sayfa, nesne);
  if (k.boy <= 0) throw GecersizDeger("the container shows nothing");
  // Rows of its content from `y + gizli` on show at the scroll position `y`.
  const std::int64_t alt = std::min(k.icerik, std::max<std::int64_t>(sinir, 1));
  std::vector<std::int64_t> istenen;
  for (std::int64_t y = 0; y + k.gizli < alt; y += k.boy) istenen.push_back(y);
  const auto toplam = static_cast<std::int64_t>(istenen.size());
  auto adlar = goruntu_adlari(toplam);
  // The document itself stands still: the window's own position is read once.
  auto pencere = _degerlendir(sayfa, "window.scrollY");
  if (!pencere || !pencere->is_number()) throw GecersizDeger("scroll position not given");
  const std::int64_t wy = _tam(pencere->get<double>());
  json::Deger gercek = json::Deger::array();
  std::int64_t kapsanan = 0;
  for (std::size_t i = 0; i < istenen.size(); ++i) {
    if (ilerleme) ilerleme(static_cast<std::int64_t>(i) + 1, toplam);
    _oge_kaydir(sayfa, nesne, istenen[i]);
    _bekle(sayfa, 0.3, kayit, iptal, 1.0);
    const std::int64_t y = _oge_konumu(sayfa, nesne);
    _pencereyi_yaz(sayfa, klasor, adlar[i], wy, genislik, boy, cekim_suresi);
    gercek.push_back(y);
    kapsanan = std::max(kapsanan, std::min(k.icerik, y + k.gizli + k.boy));
    if (_iptal_mi(iptal)) throw YakalamaIptal();
  }
  _oge_kaydir(sayfa, nesne, 0);
  json::Deger r = json::Deger::object();
  r["yontem"] = "oge";
  r["adet"] = gercek.size();
  r["kapsanan_px"] = kapsanan;
  r["ekran_px"] = json::Deger::array({genislik, boy});
  r["konumlar"] = std::move(gercek);
  r["kutu"] = json::Deger::array({k.x, k.y, k.en, k.boy});
  r["icerik_px"] = k.icerik;
  return r;
}

// ---------------------------------------------------------------------------------------
// Video adapter

std::string _isaret() {
  std::string kimlik = cekirdek::warc::rastgele_kimlik();  // "urn:uuid:8-4-4-4-12"
  std::string hex;
  for (char c : std::string_view(kimlik).substr(9)) {
    if (c != '-') hex.push_back(c);
  }
  return "tessavane-" + hex.substr(0, 12);
}

std::string _gizli_ad() {
  std::string ad = _isaret();
  std::replace(ad.begin(), ad.end(), '-', '_');
  return ad;
}

void Video::baslat(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor,
                   std::vector<std::string>& notlar, const Iptal& iptal) {
  if (!_kaydedici) return;
  std::string isaret = _isaret();
  _degerlendir(sayfa, "document.title = " + json::metin_yaz(isaret));
  _klasor = &klasor;
  auto [basladi, sebep] = _kaydedici->baslat(isaret, klasor.fd_yolu() + "/" + VIDEO_DOSYASI, iptal);
  if (!basladi && sebep == "iptal") {
    _kaydedici = nullptr;
    throw YakalamaIptal();
  }
  if (!basladi) {
    _log.warning("video not started: %s", sebep);
    notlar.emplace_back("video_yok");
    _kaydedici = nullptr;
  }
}

void Video::vazgec() {
  if (!_kaydedici) return;
  Kaydedici* k = _kaydedici;
  _kaydedici = nullptr;
  try {
    json::Deger b = k->vazgec();
    if (!b.is_object()) b = json::Deger::object();
    b["dosya"] = false;
    bilgi = std::move(b);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& e) {
    _log.warning("video not stopped: %s", tur_adi(e));
  } catch (...) {
    _log.warning("video not stopped: %s", "?");
  }
}

std::optional<json::Deger> Video::durdur(std::vector<std::string>* notlar) {
  if (!_kaydedici) return bilgi;
  Kaydedici* k = _kaydedici;
  _kaydedici = nullptr;
  bilgi = k->durdur();
  const json::Deger* kare = _uye(*bilgi, "kare");
  const json::Deger* dosya = _uye(*bilgi, "dosya");
  bool karesiz = !kare || !kare->is_number() || kare->get<double>() == 0;
  // A recording the recorder marks as failed (no finished file) is dropped like an empty one.
  bool basarisiz = !dosya || !dosya->is_boolean() || !dosya->get<bool>();
  if (karesiz || basarisiz) {
    const json::Deger* hata = _uye(*bilgi, "hata");
    std::string metin = hata && hata->is_string() ? hata->get<std::string>() : std::string();
    if (karesiz)
      _log.warning("video has no frames: %s", metin.empty() ? std::string("no frames") : metin);
    else
      _log.warning("video failed: %s", metin.empty() ? std::string("no file") : metin);
    if (_klasor) _klasor->sil(VIDEO_DOSYASI);
    json::Deger kopya = bilgi->is_object() ? *bilgi : json::Deger::object();
    kopya["dosya"] = false;
    bilgi = std::move(kopya);
    if (notlar) notlar->emplace_back("video_yok");
  } else if (notlar) {
    const json::Deger* kesinti = _uye(*bilgi, "kesintiler");
    if (kesinti && !kesinti->empty() && !kesinti->is_null()) notlar->emplace_back("video_kesinti");
  }
  return bilgi;
}

}  // namespace kestrova::sistem::yakalayici
