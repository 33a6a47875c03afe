// Service workers' events (see isciler.hpp).
#include "kestrova/sistem/yakalayici/isciler.hpp"

#include "kestrova/sistem/yakalayici/ortak.hpp"

#include <algorithm>
#include <functional>

namespace kestrova::sistem::yakalayici {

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

bool IsciKopyalari::ikinci_kopya(std::string_view yontem, const json::Deger& olay) {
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
  // the next. Events alike in all that tells them apart (pieces of data of one size) repeat
  // their trace: the session's first one may be any of such a row, and is taken for its first,
  // so that none of its copies counts as new. A session that reported the request's start
  // reports every event of it: its run starts with the first.
  const std::string anahtar = *isci + '\n' + kimlik;
  IsciIstegi& istek = _isci_istekleri[anahtar];
  IsciSayisi& sayi = istek.yontemler[std::string(yontem)];
  const std::size_t iz = std::hash<std::string>{}(_kopya_izi(yontem, *p));
  auto [yer, ilk] = sayi.oturumlar.try_emplace(oturum, 0);
  if (ilk && !(yontem != "Network.requestWillBeSent" && istek.baslatanlar.count(oturum))) {
    const std::int64_t bas = sayi.kaydedilen - static_cast<std::int64_t>(sayi.izler.size());
    yer->second = sayi.kaydedilen;
    for (std::size_t i = sayi.izler.size(); i-- > 0;)
      if (sayi.izler[i] == iz) {
        while (i > 0 && sayi.izler[i - 1] == iz) --i;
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

std::optional<json::Deger> IsciKopyalari::yaniti(std::string_view yontem,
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

std::string IsciKopyalari::arsiv_adi(std::string_view yontem, const json::Deger& params,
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

std::vector<std::string> IsciKopyalari::tutanlar(const std::string& oturum,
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

bool IsciKopyalari::bitirmedi(const std::string& oturum, const std::string& kimlik) const {
  const std::string* isci = _isciler.bagli(oturum);
  if (!isci) return false;
  auto istek = _isci_istekleri.find(*isci + '\n' + kimlik);
  return istek != _isci_istekleri.end() && !istek->second.bitirenler.count(oturum);
}

}  // namespace kestrova::sistem::yakalayici
