// Targets (see hedefler.hpp).
#include "kestrova/sistem/yakalayici/hedefler.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/yakalayici/baglanti.hpp"
#include "kestrova/sistem/yakalayici/belge.hpp"
#include "kestrova/sistem/yakalayici/betikler.hpp"
#include "kestrova/sistem/yakalayici/diyaloglar.hpp"
#include "kestrova/sistem/yakalayici/kimlik.hpp"
#include "kestrova/sistem/yakalayici/komut.hpp"
#include "kestrova/sistem/yakalayici/olaylar.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"

namespace kestrova::sistem::yakalayici {

namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.yakalayici");

inline constexpr double FETCH_ACILISI = 10;  // s, reply limit of "Fetch.enable"

// Asks the browser to attach to the service worker `hedef` on a session of its own, once.
void _isciye_baglan(cdp::Sayfa& sayfa, HedefGozcusu& g, const std::string& hedef) {
  if (!g.isciler.baglanmali(hedef)) return;
  json::Deger b = json::Deger::object();
  b["targetId"] = hedef;
  b["flatten"] = true;
  g.isciler.istendi(hedef, sayfa.yanitsiz("Target.attachToTarget", b, {}, DIYALOG_SURESI));
}

// Lets the sessions `oturumlar` run that wait for the debugger.
void _calistir(cdp::Sayfa& sayfa, const std::vector<std::string>& oturumlar) {
  for (const auto& o : oturumlar)
    sayfa.yanitsiz("Runtime.runIfWaitingForDebugger", json::Deger::object(), o, DIYALOG_SURESI);
}

}  // namespace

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
  json::Deger sayac = json::Deger::object();
  if (h.yazdirma) {
    betik["source"] = _yazdirma_betigi(t.yazdirma);
    sayac["source"] = _yazdirma_dinleyicisi(t.yazdirma);
    sayac["worldName"] = t.dunya;
  }
  if (sekme && h.yazdirma) {
    k.emplace_back("Page.addScriptToEvaluateOnNewDocument", betik);
    k.emplace_back("Page.addScriptToEvaluateOnNewDocument", sayac);
  }
  k.emplace_back("Target.setAutoAttach", _otomatik_baglan());
  if (!sekme && h.yazdirma) {
    k.emplace_back("Page.enable", json::Deger::object());
    k.emplace_back("Page.addScriptToEvaluateOnNewDocument", std::move(betik));
    k.emplace_back("Page.addScriptToEvaluateOnNewDocument", std::move(sayac));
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

void _hedefi_hazirla(cdp::Sayfa& sayfa, const json::Deger& olay, HedefGozcusu& g,
                     DiyalogKaydi& kayit) {
  const Tutmalar* tutmalar = g.tutmalar.load();
  if (!tutmalar) return;
  const json::Deger* p = _uye(olay, "params");
  const json::Deger* oturum = p ? _uye(*p, "sessionId") : nullptr;
  if (!oturum || !oturum->is_string() || oturum->get_ref<const std::string&>().empty()) return;
  const std::string& o = oturum->get_ref<const std::string&>();
  const json::Deger* bilgi = _uye(*p, "targetInfo");
  const json::Deger* tur = bilgi ? _uye(*bilgi, "type") : nullptr;
  const std::string t = tur && tur->is_string() ? tur->get<std::string>() : std::string();
  const Hazirlik h = _hazirlik(t, *tutmalar);
  if (h.yazdirma) kayit.cerceve_ekle(o);
  IsciTutucu::Karar karar;
  const json::Deger* hedef = bilgi ? _uye(*bilgi, "targetId") : nullptr;
  if (t == "service_worker" && g.isci_bagla.load() && hedef && hedef->is_string()) {
    _isciye_baglan(sayfa, g, hedef->get<std::string>());
    const json::Deger* bekliyor = _uye(*p, "waitingForDebugger");
    karar = g.isciler.baglandi(hedef->get<std::string>(), o, bekliyor && *bekliyor == true);
  }
  for (const auto& [yontem, parametre] : h.komutlar) sayfa.yanitsiz(yontem, parametre, o, DIYALOG_SURESI);
  if (h.calistir && !karar.tut) _calistir(sayfa, {o});
  _calistir(sayfa, karar.birak);
}

void _hedef_bulundu(cdp::Sayfa& sayfa, const json::Deger& olay, HedefGozcusu& g) {
  // Its attach comes back as a target of the page's, readied like the others. A shared
  // worker belongs to no page, so the page's auto-attach never reports one: it is attached
  // the moment the discovery reports it, as a rule before its script has come.
  const json::Deger* p = _uye(olay, "params");
  const json::Deger* bilgi = p ? _uye(*p, "targetInfo") : nullptr;
  const json::Deger* tur = bilgi ? _uye(*bilgi, "type") : nullptr;
  const json::Deger* hedef = bilgi ? _uye(*bilgi, "targetId") : nullptr;
  if (!tur || !hedef || !hedef->is_string()) return;
  if (*tur == "service_worker" && g.isci_bagla.load()) {
    _isciye_baglan(sayfa, g, hedef->get<std::string>());
  } else if (*tur == "shared_worker" && g.tutmalar.load()) {
    json::Deger b = json::Deger::object();
    b["targetId"] = *hedef;
    b["flatten"] = true;
    sayfa.yanitsiz("Target.attachToTarget", b, {}, DIYALOG_SURESI);
  }
}

void _hedef_ayrildi(const json::Deger& olay, HedefGozcusu& g, DiyalogKaydi& kayit) {
  const json::Deger* p = _uye(olay, "params");
  const json::Deger* oturum = p ? _uye(*p, "sessionId") : nullptr;
  if (!oturum || !oturum->is_string()) return;
  kayit.cerceve_sil(oturum->get_ref<const std::string&>());
  g.isciler.ayrildi(oturum->get<std::string>());
}

void _hedef_yaniti(cdp::Sayfa& sayfa, const json::Deger& yanit, HedefGozcusu& g) {
  if (!yanit.contains("error")) return;
  const json::Deger* id = _uye(yanit, "id");
  if (id && id->is_number_integer()) _calistir(sayfa, g.isciler.hata(id->get<int>()));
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

bool Kayitlar::hedefleri_baglantiya_birak() {
  if (!_baglanti_hazirlar) _baglanti_hazirlar = _sayfa.hedefleri_hazirla(tutmalar);
  return _baglanti_hazirlar;
}

bool Kayitlar::hizmet_iscilerini_tarayiciya_birak() {
  if (!_tarayicidan) _tarayicidan = _sayfa.hizmet_iscilerini_tarayicidan_bagla();
  return _tarayicidan;
}

void Kayitlar::sayfayi_hazirla() {
  // Dialogs are dismissed as they open from here on, while a command waits too; a print
  // request is answered like a dialog. The counter's name is new for each capture, so that no
  // page can know it beforehand.
  // The engine's scripts run in a world of its own from here on, which the print counter
  // keeps its count in too.
  _dunyayi_iste(_sayfa);
  tutmalar.dunya = _sayfa.dunya.ad;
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

}  // namespace kestrova::sistem::yakalayici
