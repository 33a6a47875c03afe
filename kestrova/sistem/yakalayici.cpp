// The capture run: folder, browser, tab, navigation, load wait, preload, screenshots, video,
// MHTML, then with the browser gone the network log, the archive, the capture record and
// the manifest.
#include "kestrova/sistem/yakalayici.hpp"

#include "kestrova/cekirdek/adres.hpp"
#include "kestrova/cekirdek/base64.hpp"
#include "kestrova/cekirdek/warc.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/tarayici.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cxxabi.h>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <map>
#include <sys/wait.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace kestrova::sistem::yakalayici {

namespace fs = std::filesystem;
namespace zaman = cekirdek::zaman;

namespace {

// The header lines of a MIME block (up to its empty line), folded lines joined: names in lower
// case, each with its value.
std::vector<std::pair<std::string, std::string>> _mime_basliklari(std::string_view blok) {
  std::vector<std::pair<std::string, std::string>> r;
  std::size_t i = 0;
  while (i < blok.size()) {
    std::size_t son = blok.find('\n', i);
    if (son == std::string_view::npos) son = blok.size();
    std::string_view satir = blok.substr(i, son - i);
    if (!satir.empty() && satir.back() == '\r') satir.remove_suffix(1);
    i = son + 1;
    if (satir.empty()) break;
    if ((satir[0] == ' ' || satir[0] == '\t') && !r.empty()) {
      r.back().second.append(satir);
      continue;
    }
    const std::size_t iki = satir.find(':');
    if (iki == std::string_view::npos) continue;
    std::string ad(satir.substr(0, iki));
    for (char& c : ad) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    r.emplace_back(std::move(ad), std::string(satir.substr(iki + 1)));
  }
  return r;
}

std::string _mime_basligi(const std::vector<std::pair<std::string, std::string>>& b,
                          std::string_view ad) {
  for (const auto& [a, d] : b)
    if (a == ad) return d;
  return {};
}

// A header value's main part (before any ";"), trimmed and in lower case.
std::string _mime_degeri(std::string_view deger) {
  deger = deger.substr(0, std::min(deger.find(';'), deger.size()));
  while (!deger.empty() && (deger.front() == ' ' || deger.front() == '\t')) deger.remove_prefix(1);
  while (!deger.empty() && (deger.back() == ' ' || deger.back() == '\t')) deger.remove_suffix(1);
  std::string r(deger);
  for (char& c : r) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return r;
}

// The "boundary" parameter of a Content-Type value, quoted or not; empty when there is none.
std::string _mime_siniri(std::string_view deger) {
  for (std::size_t i = deger.find(';'); i != std::string_view::npos; i = deger.find(';', i + 1)) {
    std::string_view p = deger.substr(i + 1);
    while (!p.empty() && (p.front() == ' ' || p.front() == '\t')) p.remove_prefix(1);
    if (p.size() < 9 || _mime_degeri(p.substr(0, 8)) != "boundary" || p[8] != '=') continue;
    p.remove_prefix(9);
    if (!p.empty() && p.front() == '"') {
      p.remove_prefix(1);
      return std::string(p.substr(0, std::min(p.find('"'), p.size())));
    }
    return std::string(p.substr(0, std::min(p.find_first_of("; \t"), p.size())));
  }
  return {};
}

// Whether a text body with the transfer encoding `kodlama` holds a NUL byte once decoded (a
// body that cannot be decoded counts as one).
bool _nul_var(std::string_view govde, const std::string& kodlama) {
  // In quoted-printable an "=" is always an escape ("=3D" for itself): "=00" is a NUL.
  if (kodlama == "quoted-printable") return govde.find("=00") != std::string_view::npos;
  if (kodlama == "base64") {
    std::string b64;
    b64.reserve(govde.size());
    for (char c : govde)
      if (c != '\r' && c != '\n' && c != ' ' && c != '\t') b64.push_back(c);
    try {
      cekirdek::base64::coz_yerinde(b64);
    } catch (const CozmeHatasi&) {
      return true;
    }
    return b64.find('\0') != std::string::npos;
  }
  return govde.find('\0') != std::string_view::npos;
}

}  // namespace

std::int64_t _mhtml_iki_baytli_metin(std::string_view mhtml) {
  const auto ayir = [](std::string_view blok) {
    std::size_t bos = blok.find("\r\n\r\n");
    std::size_t atla = 4;
    if (bos == std::string_view::npos) {
      bos = blok.find("\n\n");
      atla = 2;
    }
    if (bos == std::string_view::npos) return std::pair{blok, std::string_view()};
    return std::pair{blok.substr(0, bos + atla), blok.substr(bos + atla)};
  };
  const auto parca_mi = [](const std::vector<std::pair<std::string, std::string>>& b,
                           std::string_view govde) {
    return _mime_degeri(_mime_basligi(b, "content-type")).starts_with("text/") &&
           _nul_var(govde, _mime_degeri(_mime_basligi(b, "content-transfer-encoding")));
  };
  const auto [bas, govde] = ayir(mhtml);
  const auto basliklar = _mime_basliklari(bas);
  const std::string sinir = _mime_siniri(_mime_basligi(basliklar, "content-type"));
  if (sinir.empty()) return parca_mi(basliklar, govde) ? 1 : 0;  // a snapshot of one part
  const std::string ayrac = "--" + sinir;
  std::int64_t sayi = 0;
  // Each part runs from the line after a delimiter to the line break before the next one.
  std::size_t i = govde.starts_with(ayrac) ? 0 : govde.find("\n" + ayrac);
  while (i != std::string_view::npos) {
    if (govde[i] == '\n') ++i;
    std::size_t bas_p = i + ayrac.size();
    if (govde.substr(bas_p, 2) == "--") break;  // the closing delimiter
    bas_p = govde.find('\n', bas_p);
    if (bas_p == std::string_view::npos) break;
    ++bas_p;
    const std::size_t sonraki = govde.find("\n" + ayrac, bas_p);
    std::string_view parca =
        govde.substr(bas_p, (sonraki == std::string_view::npos ? govde.size() : sonraki) - bas_p);
    if (!parca.empty() && parca.back() == '\r') parca.remove_suffix(1);
    const auto [p_bas, p_govde] = ayir(parca);
    if (parca_mi(_mime_basliklari(p_bas), p_govde)) ++sayi;
    i = sonraki;
  }
  return sayi;
}

std::string AnaCerceve::hata_metni() const {
  // A navigation's document request has the id of its loader.
  for (auto it = _basarisizlar.rbegin(); it != _basarisizlar.rend(); ++it)
    if (!_yukleyici.empty() && it->first == _yukleyici) return it->second;
  return {};
}

void _hepsini_yaz(int fd, std::string_view b, const char* mesaj) {
  std::size_t yazilan = 0;
  while (yazilan < b.size()) {
    ssize_t n = ::write(fd, b.data() + yazilan, b.size() - yazilan);
    if (n < 0) {
      if (errno == EINTR) continue;
      errno_hatasi_at(mesaj);
    }
    yazilan += static_cast<std::size_t>(n);
  }
}

namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.yakalayici");

double _saat() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string_view _yontem(const json::Deger& olay);
const json::Deger* _uye(const json::Deger& m, const char* ad);

// Answers one request that the connection holds ("Fetch.requestPaused"): let go at once, or
// aborted unsent when its address carries a user name or password (an address that cannot be
// read is taken for one), which it reports through `durdu`.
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

// What the watch of the connection needs besides the dialog record: where a held request with
// a login is told (set once it answers them), and the holds of the targets it readies (set once
// it readies them). Both are set before the navigation.
struct Gozcu {
  std::atomic<std::atomic<bool>*> durdu{nullptr};
  std::atomic<const Tutmalar*> tutmalar{nullptr};
  // Each service worker that the target discovery reports is attached to on its own as well.
  std::atomic<bool> isci_bagla{false};
  // Where the bodies of the main frame's documents shown in a viewer of the browser's own go
  // (set once it answers held document responses).
  std::atomic<BelgeGovdeleri*> belgeler{nullptr};
  // The service workers' sessions held until a session of their own is ready. Used by the
  // watch alone.
  IsciTutucu isciler;
};

// The value of the header `ad` (any letter case) of a held response's "responseHeaders" (a
// list of name and value); empty when there is none.
std::string _tutulan_basligi(const json::Deger* basliklar, std::string_view ad) {
  if (!basliklar || !basliklar->is_array()) return {};
  for (const auto& b : *basliklar) {
    const json::Deger* a = _uye(b, "name");
    const json::Deger* d = _uye(b, "value");
    if (!a || !a->is_string() || !d || !d->is_string()) continue;
    const std::string& n = a->get_ref<const std::string&>();
    if (n.size() != ad.size()) continue;
    bool esit = true;
    for (std::size_t i = 0; i < n.size() && esit; ++i) {
      char c = n[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      esit = c == ad[i];
    }
    if (esit) return d->get<std::string>();
  }
  return {};
}

// Answers one response that the connection holds ("Fetch.requestPaused" at the response
// stage): a document of the page or a frame of a type the browser shows in a viewer of its
// own, with a success status, first gives its body into the store (Fetch.getResponseBody, its
// reply taken by whichever wait reads it); every response then goes on unchanged.
void _tutulan_yanit(cdp::Sayfa& sayfa, const json::Deger& olay, const Gozcu& g) {
  const json::Deger* p = _uye(olay, "params");
  const json::Deger* kimlik = p ? _uye(*p, "requestId") : nullptr;
  if (!kimlik || !kimlik->is_string()) return;
  const json::Deger* o = _uye(olay, "sessionId");
  const std::string oturum = o && o->is_string() ? o->get<std::string>() : std::string();
  json::Deger c = json::Deger::object();
  c["requestId"] = *kimlik;
  const auto devam = [&sayfa, c, oturum] {
    sayfa.yanitsiz("Fetch.continueRequest", c, oturum, DIYALOG_SURESI);
  };
  BelgeGovdeleri* depo = g.belgeler.load();
  const json::Deger* tur = _uye(*p, "resourceType");
  const auto durum = cekirdek::arsiv_kaydi::tamsayi(_uye(*p, "responseStatusCode"));
  const json::Deger* ag = _uye(*p, "networkId");
  if (!depo || !tur || *tur != "Document" || !durum || *durum < 200 || *durum > 299 || !ag ||
      !ag->is_string()) {
    devam();
    return;
  }
  const json::Deger* basliklar = _uye(*p, "responseHeaders");
  const std::string mime = _tutulan_basligi(basliklar, "content-type");
  if (_goruntuleyici_turu(mime).empty()) {
    devam();
    return;
  }
  // The length as sent, when the head gives it: a body already known to be past the bound is
  // not read.
  std::optional<std::uint64_t> uzunluk;
  const std::string boy = _tutulan_basligi(basliklar, "content-length");
  if (!boy.empty() && boy.size() <= 19 &&
      boy.find_first_not_of("0123456789") == std::string::npos)
    uzunluk = std::stoull(boy);
  const std::string ag_kimligi = ag->get<std::string>();
  if (!depo->baslat(ag_kimligi, mime.substr(0, 200), uzunluk)) {
    devam();
    return;
  }
  sayfa.yanitsiz("Fetch.getResponseBody", c, oturum, DIYALOG_SURESI,
                 [depo, ag_kimligi, devam](json::Deger y) {
                   try {
                     auto sonuc = y.find("result");
                     json::Deger* govde = nullptr;
                     bool b64 = false;
                     if (sonuc != y.end() && sonuc->is_object()) {
                       auto g = sonuc->find("body");
                       if (g != sonuc->end() && g->is_string()) govde = &*g;
                       auto k = sonuc->find("base64Encoded");
                       b64 = k != sonuc->end() && k->is_boolean() && k->get<bool>();
                     }
                     if (!govde) {
                       depo->eksik(ag_kimligi, "alinamadi");
                     } else {
                       // Decoded inside the reply's own text, which goes with it.
                       std::string baytlar = std::move(govde->get_ref<std::string&>());
                       if (b64) cekirdek::base64::coz_yerinde(baytlar);
                       depo->koy(ag_kimligi, std::move(baytlar));
                     }
                   } catch (const std::exception&) {
                     depo->eksik(ag_kimligi, "alinamadi");
                   }
                   devam();
                 });
}

// Asks the browser to attach to the service worker `hedef` on a session of its own, once.
void _isciye_baglan(cdp::Sayfa& sayfa, Gozcu& g, const std::string& hedef) {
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

// Readies a target the moment its "Target.attachedToTarget" is read (see
// SayfaBaglantisi::hedefleri_hazirla): each command of its preparation goes to the new session
// unawaited, in the order the target takes them, and then it is let run. Errors of these (a
// target without the domain, one gone meanwhile) come as replies that no wait claims: such a
// target's requests are then still seen by their events. A service worker's session that waits
// for the debugger runs only as IsciTutucu decides.
void _hedefi_hazirla(cdp::Sayfa& sayfa, const json::Deger& olay, Gozcu& g, DiyalogKaydi& kayit) {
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

// The reply to a command of the watch: an attach to a service worker that failed lets its held
// sessions run.
void _gozcu_yaniti(cdp::Sayfa& sayfa, const json::Deger& yanit, Gozcu& g) {
  if (!yanit.contains("error")) return;
  const json::Deger* id = _uye(yanit, "id");
  if (id && id->is_number_integer()) _calistir(sayfa, g.isciler.hata(id->get<int>()));
}

// Dismisses the JavaScript dialogs of the capture's tab the moment their events are read,
// whichever wait of the connection reads them: an open dialog holds back the reply to the
// command that waits meanwhile (and every later one), so the dismissal cannot wait for the
// engine to take the event. Each is answered on the session it came from and noted in the
// capture's dialog record; the answer's reply is not awaited (a dialog that the page's own
// navigation closed first gets an error reply, dropped like any late reply). Requests the
// connection holds for a look at their address are answered the same way, for the same reason
// (a navigation's reply waits for its request), and so are targets that attach waiting for
// the debugger (_hedefi_hazirla).
void _diyalog_gozcusu_kur(cdp::Sayfa& sayfa, DiyalogKaydi& kayit, Gozcu& g) {
  sayfa.yanit_gozcu = [&sayfa, &g](const json::Deger& yanit) { _gozcu_yaniti(sayfa, yanit, g); };
  sayfa.gozcu = [&sayfa, &kayit, &g](const json::Deger& olay) {
    const std::string_view yontem = _yontem(olay);
    if (yontem == "Fetch.requestPaused") {
      const json::Deger* p = _uye(olay, "params");
      if (p && (p->contains("responseStatusCode") || p->contains("responseErrorReason")))
        _tutulan_yanit(sayfa, olay, g);
      else
        _tutulan_istek(sayfa, olay, g.durdu.load());
      return;
    }
    if (yontem == "Target.attachedToTarget") {
      _hedefi_hazirla(sayfa, olay, g, kayit);
      return;
    }
    if (yontem == "Target.targetCreated") {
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
      return;
    }
    if (yontem == "Target.detachedFromTarget") {
      const json::Deger* p = _uye(olay, "params");
      const json::Deger* oturum = p ? _uye(*p, "sessionId") : nullptr;
      if (!oturum || !oturum->is_string()) return;
      kayit.cerceve_sil(oturum->get_ref<const std::string&>());
      g.isciler.ayrildi(oturum->get<std::string>());
      return;
    }
    if (yontem != "Page.javascriptDialogOpening") return;
    const json::Deger* oturum = _uye(olay, "sessionId");
    sayfa.yanitsiz("Page.handleJavaScriptDialog", _diyalog_yaniti(),
                   oturum && oturum->is_string() ? oturum->get_ref<const std::string&>()
                                                 : std::string_view(),
                   DIYALOG_SURESI);
    const json::Deger* p = _uye(olay, "params");
    kayit.ekle(p ? *p : json::Deger::object());
  };
}

// ---- A dropped page connection: the browser ended, or the capture's tab or window was closed.

// How long a dropped page connection waits for the browser process to end before taking the
// browser as still running: the connection can drop a moment before the process has exited.
constexpr double KOPMA_BEKLEMESI = 2;

// True when `e` is a command's time-out (its nested cause a ZamanAsimi): the browser did not
// answer, which says nothing of a closed tab.
bool _zaman_asimi_mi(const cdp::CdpHatasi& e) {
  const auto* ic = dynamic_cast<const std::nested_exception*>(&e);
  if (!ic || !ic->nested_ptr()) return false;
  try {
    std::rethrow_exception(ic->nested_ptr());
  } catch (const ZamanAsimi&) {
    return true;
  } catch (...) {
  }
  return false;
}

// Whether the page connection is closed: one receive that waits for nothing. The events
// already taken in are set aside meanwhile and keep their place before any new one.
bool _kapali_mi(cdp::Sayfa& sayfa) {
  std::deque<json::Deger> bekleyen;
  bekleyen.swap(sayfa.olaylar);
  bool kapali = false;
  try {
    if (auto o = sayfa.olay_al(0)) bekleyen.push_back(std::move(*o));
  } catch (const cdp::WebSoketHatasi&) {
    kapali = true;
  } catch (const BaglantiKoptu&) {
    kapali = true;
  } catch (const std::exception& e) {
    _log.warning("page connection not examined: %s", tur_adi(e));
  }
  for (auto& o : sayfa.olaylar) bekleyen.push_back(std::move(o));
  sayfa.olaylar.swap(bekleyen);
  return kapali;
}

// Called inside the handler of the connection's error: raises TarayiciBitti or PencereKapandi
// with that error nested. Returns, for the caller to pass the error on, when the job cannot be
// asked about the browser.
void _koptu(tarayici::Tarayici& tar) {
  // Ended here, not by the browser: a reply's time ran out inside a message, the browser still
  // sending (a page that floods the connection, with dialogs say, and never answers).
  bool kesildi = false;
  try {
    kesildi = tar.baglanti()->yarida_kesildi();
  } catch (const std::exception& e) {
    _log.warning("page connection not examined: %s", tur_adi(e));
  }
  if (kesildi) {
    _log.warning(
        "page connection ended: a reply did not come in its time amid the page's messages");
    std::throw_with_nested(SayfaYanitVermiyor());
  }
  std::optional<int> durum;
  bool calisiyor = false;
  try {
    calisiyor = tar.calisiyor(KOPMA_BEKLEMESI, &durum);
  } catch (const std::exception& e) {
    _log.warning("browser state not known after the page connection dropped: %s", tur_adi(e));
    return;
  }
  // The browser quits with exit code 0 when its last window is closed.
  if (calisiyor || (durum && WIFEXITED(*durum) && WEXITSTATUS(*durum) == 0)) {
    _log.warning("page connection dropped: the capture's tab or window was closed");
    std::throw_with_nested(PencereKapandi("the capture's tab or window was closed"));
  }
  const std::string metin = tarayici::bitis_metni(durum);
  _log.warning("browser ended during the capture: %s", metin);
  std::throw_with_nested(
      tarayici::TarayiciBitti(durum, "browser ended during the capture: " + metin));
}

// The real page connection behind the engine's interface. It dismisses the page's dialogs as
// the connection reads them (_diyalog_gozcusu_kur); a call that finds the connection dropped
// raises TarayiciBitti or PencereKapandi instead of the connection's error.
class CdpBaglantisi final : public SayfaBaglantisi {
 public:
  CdpBaglantisi(cdp::Sayfa& sayfa, tarayici::Tarayici& tar) : _sayfa(sayfa), _tar(tar) {}
  ~CdpBaglantisi() override {
    _sayfa.gozcu = nullptr;
    _sayfa.yanit_gozcu = nullptr;
  }
  using SayfaBaglantisi::komut;
  json::Deger komut(std::string_view yontem, const json::Deger& parametre, double sure) override {
    return _koruyarak([&] { return _sayfa.komut(yontem, parametre, sure); });
  }
  json::Deger oturum_komut(std::string_view oturum, std::string_view yontem,
                           const json::Deger& parametre, double sure) override {
    return _koruyarak([&] { return _sayfa.komut(yontem, parametre, sure, oturum); });
  }
  std::optional<json::Deger> olay_al(double zaman_asimi) override {
    return _koruyarak([&] { return _sayfa.olay_al(zaman_asimi); });
  }
  std::optional<json::Deger> sessizlige_dek_olay_al(double sessizlik, double sure) override {
    return _koruyarak([&] { return _sayfa.sessizlige_dek_olay_al(sessizlik, sure); });
  }
  bool diyaloglari_kapat(DiyalogKaydi& kayit) override {
    _diyalog_gozcusu_kur(_sayfa, kayit, _gozcu);
    return true;
  }
  // The watch the dialogs are dismissed by readies the targets (diyaloglari_kapat comes first),
  // shared workers among them, attached as the target discovery reports them.
  bool hedefleri_hazirla(const Tutmalar& tutmalar) override {
    if (!_sayfa.gozcu) return false;
    _gozcu.tutmalar.store(&tutmalar);
    return true;
  }
  // Each service worker is attached to on its own as the discovery reports it (discovery is
  // switched on later, before the navigation); the watch readies and runs it like the targets
  // below the page (hedefleri_hazirla comes first).
  bool hizmet_iscilerini_tarayicidan_bagla() override {
    if (!_sayfa.gozcu || !_gozcu.tutmalar.load()) return false;
    _gozcu.isci_bagla.store(true);
    return true;
  }
  // The requests held for a look at their address are answered by the watch the dialogs are
  // dismissed by (diyaloglari_kapat comes first).
  bool kimlikli_istekleri_durdur(std::atomic<bool>& durdu) override {
    if (!_sayfa.gozcu) return false;
    _gozcu.durdu.store(&durdu);
    return true;
  }
  // So are the document responses held for their bodies.
  bool belgeleri_tut(BelgeGovdeleri& depo) override {
    if (!_sayfa.gozcu) return false;
    _gozcu.belgeler.store(&depo);
    return true;
  }

 private:
  template <class F>
  auto _koruyarak(F&& f) -> decltype(f()) {
    try {
      return f();
    } catch (const cdp::WebSoketHatasi&) {
      _koptu(_tar);
      throw;
    } catch (const BaglantiKoptu&) {
      _koptu(_tar);
      throw;
    } catch (const cdp::CdpHatasi& e) {
      if (!_zaman_asimi_mi(e) && _kapali_mi(_sayfa)) _koptu(_tar);
      throw;
    }
  }

  cdp::Sayfa& _sayfa;
  tarayici::Tarayici& _tar;
  Gozcu _gozcu;
};
// ---- End of the dropped page connection.

const json::Deger* _uye(const json::Deger& m, const char* ad) {
  if (!m.is_object()) return nullptr;
  auto it = m.find(ad);
  return it == m.end() ? nullptr : &*it;
}

json::Deger _ya_da_null(const std::optional<json::Deger>& d) { return d ? *d : json::Deger(); }

json::Deger _uye_ya_da_null(const json::Deger& m, const char* ad) {
  const json::Deger* d = _uye(m, ad);
  return d ? *d : json::Deger();
}

std::string_view _yontem(const json::Deger& olay) {
  const json::Deger* d = _uye(olay, "method");
  return d && d->is_string() ? std::string_view(d->get_ref<const std::string&>())
                             : std::string_view();
}

// A page whose main frame stands on the browser's own error page did not open: the capture
// fails as the typed address would, with the browser's error text (else the error page's
// address, "chrome-error://..."). `adres_son` is the page's "location.href" where it was read.
void _hata_sayfasi_denetle(const AnaCerceve& cerceve,
                           const std::optional<json::Deger>& adres_son = std::nullopt) {
  const bool adresi_hata = adres_son && adres_son->is_string() &&
                           adres_son->get_ref<const std::string&>().starts_with("chrome-error:");
  if (!cerceve.hata_sayfasinda() && !adresi_hata) return;
  _log.warning("the page's main frame ended on the browser's error page");
  std::string kod = cerceve.hata_metni();
  if (kod.empty())
    kod = cerceve.hata_sayfasinda() ? cerceve.hata_adresi() : adres_son->get<std::string>();
  throw SayfaAcilmadi(kod);
}

// Marks the network log's entries of the browser's own (its PDF viewer's files, chrome:// and
// chrome-extension://, and, where the page is a document the browser shows in a viewer of its
// own, whatever that page loads from no network, such as its controls' pictures) as the
// viewer's: no server sent them.
void _goruntuleyicinin_isaretle(std::vector<json::Deger>& yanitlar, bool belge) {
  for (auto& y : yanitlar) {
    const json::Deger* u = _uye(y, "url");
    if (!u || !u->is_string()) continue;
    const std::string& url = u->get_ref<const std::string&>();
    const bool tarayicinin = url.starts_with("chrome-extension:") || url.starts_with("chrome:") ||
                             url.starts_with("chrome-untrusted:");
    const bool agdan = url.starts_with("http:") || url.starts_with("https:") ||
                       url.starts_with("ws:") || url.starts_with("wss:");
    if (tarayicinin || (belge && !agdan)) y["kaynak"] = "goruntuleyici";
  }
}

// A limit of deep scrolling: the fraction cut off, then clamped to 1..ust.
int _kisitla(double deger, int ust) {
  if (std::isnan(deger)) return 1;
  double t = std::trunc(deger);
  return static_cast<int>(std::clamp(t, 1.0, static_cast<double>(ust)));
}

// Creates the file `ad` of the capture folder exclusively (never through a link, 0600) and
// writes `b` into it.
void _dosya_yaz(const dosya::Klasor& klasor, const std::string& ad, std::string_view b) {
  Tanitici f = klasor.dosya_olustur(ad);
  _hepsini_yaz(f.fd(), b, "capture file not written");
  f.kapat("capture file not closed");
}

struct Girdiler {
  const std::string& adres;
  const Ilerleme& ilerleme;
  const Iptal& iptal;
  double ust_sinir;
  bool gorunur;
  bool arsiv;
  const std::optional<Kaydirma>& kaydirma;
  Kaydedici* video;
  const YakalamaAyari& ayar;
  std::string& adim;  // the step reached, for the error that may end the run
};

void _adim(const Girdiler& g, std::string_view kod, Kayitlar* kayit = nullptr) {
  g.adim = kod;
  if (kayit) kayit->diyaloglar.adim(kod);
  if (g.ilerleme) g.ilerleme(kod);
}

bool _iptal_mi(const Girdiler& g) { return g.iptal && g.iptal(); }

// The tab the capture runs in. The browser puts its start-up notices (the bar that names an
// unsupported switch, among them) on the tab it starts with, and on no tab opened later: the
// capture opens a tab of its own and closes that first one, so that the window shows its one
// tab without them, in the video too. A first tab still listed after TAB_KAPANISI s is left
// (WARNING) and the capture goes on beside it.
constexpr double TAB_KAPANISI = 5;
std::string _yakalama_sekmesi(tarayici::Tarayici& tar, const Iptal& iptal) {
  const std::string ilk = tar.ilk_sayfa();
  const std::string yeni = tar.yeni_sayfa();
  json::Deger p = json::Deger::object();
  p["targetId"] = ilk;
  tar.komut("Target.closeTarget", p);
  const double son = _saat() + TAB_KAPANISI;
  for (;;) {
    bool var = false;
    for (const auto& t : tar.sayfalar()) {
      const auto id = t.is_object() ? t.find("targetId") : t.end();
      var = var || (id != t.end() && *id == ilk);
    }
    if (!var) return yeni;
    if (_saat() >= son) {
      _log.warning("the browser's first tab did not close");
      return yeni;
    }
    if (iptal && iptal()) throw YakalamaIptal();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

void _arsivi_aga_yansit(Kayitlar& kayit, const std::vector<cekirdek::arsiv_kaydi::Birlesim>& birlesimler) {
  if (!kayit.arsiv) return;
  const auto& degisler = kayit.arsiv->degisler;
  for (const auto& b : birlesimler)
    kayit.ag.birlesik(degisler.at(b.sayfa).yanit_sirasi, degisler.at(b.isci).yanit_sirasi);
  // Each response of the network log tells why the archive lacks its whole body: the exchange
  // its event filled, or none at all.
  for (const auto& [anahtar, d] : degisler) {
    if (!d.durum || d.govde_eksik.empty()) continue;
    if (json::Deger* y = kayit.ag.giris(d.yanit_sirasi)) (*y)["govde_eksik"] = d.govde_eksik;
  }
  for (std::uint64_t olay : kayit.arsiv->bilinmeyen_yanitlar)
    if (json::Deger* y = kayit.ag.giris(olay)) (*y)["govde_eksik"] = "istek_gorulmedi";
}

json::Deger _sunucu(const std::optional<json::Deger>& ana) {
  const json::Deger bos = json::Deger::object();
  const json::Deger& a = ana ? *ana : bos;
  const json::Deger* kaynak = _uye(a, "kaynak");
  // A document a service worker made or handed over without its fetch having the same bytes,
  // or one the browser's cache gave: no server answered it.
  const bool sunucusuz = kaynak && kaynak->is_string() && *kaynak != "service_worker_ag";
  json::Deger sunucu = json::Deger::object();
  sunucu["ip"] = sunucusuz ? json::Deger() : _uye_ya_da_null(a, "ip");
  sunucu["port"] = sunucusuz ? json::Deger() : _uye_ya_da_null(a, "port");
  sunucu["durum"] = _uye_ya_da_null(a, "durum");
  sunucu["tls"] = sunucusuz ? json::Deger() : _uye_ya_da_null(a, "tls");
  return sunucu;
}

namespace {

// One run into the capture folder `yk`.
YakalamaSonucu _yakala(const Girdiler& g, const YakalamaKlasoru& yk, bool ekran_ekran) {
  const dosya::Klasor& klasor = *yk.klasor;
  std::vector<std::string> notlar;
  std::vector<std::string> yazilamayan;
  if (ekran_ekran) notlar.emplace_back("goruntu_geri_cekilme");
  if (tarayici::sistem_proxysi_etkin()) notlar.emplace_back("sistem_proxy");
  const zaman::An basla_utc = zaman::Saat::now();

  _adim(g, "tarayici");
  std::unique_ptr<Kayitlar> kayit;
  json::Deger meta = json::Deger::object();
  json::Deger belge;  // the document in a viewer of the browser's own, or null
  std::string bitis;
  {
    tarayici::Tarayici tar(g.gorunur, g.ayar.tarayici);
    tar.gir(g.iptal);
    // A tab of the capture's own, reached as a session of its pipe connection.
    cdp::Sayfa cdp_sayfa(tar.baglanti(), _yakalama_sekmesi(tar, g.iptal));
    // Every wait on the browser ends within a quarter of a second of a cancel.
    cdp_sayfa.iptal = g.iptal;
    cdp_sayfa.gir();
    CdpBaglantisi baglanti(cdp_sayfa, tar);
    std::unique_ptr<SayfaBaglantisi> sarili;
    if (g.ayar.sayfa_sarici) sarili = g.ayar.sayfa_sarici(baglanti);
    SayfaBaglantisi& sayfa = sarili ? *sarili : baglanti;

    kayit = std::make_unique<Kayitlar>(sayfa, g.arsiv, g.ayar.govde_suresi);
    sayfa.komut("Page.enable");
    // The page is laid out without scroll bars from the start: a beyond-viewport screenshot
    // lays it out over the whole window width anyway, so measured with a bar showing, the
    // content would be the bar's width narrower than the picture's layout and the clip would
    // cut the page's right edge off. (Hidden only once the page has loaded, the bar stays.)
    sayfa.komut("Emulation.setScrollbarsHidden", json::Deger{{"hidden", true}});
    // The page's own session is readied as every target is, with what the connection can hold.
    kayit->sayfayi_hazirla();
    // What the kept profile holds of the site before this capture touches it: the page may
    // read it. Its local storage is counted by the page's first document itself, before any
    // script of the page runs, under a name new for each capture.
    SiteVerisi site = _site_verisi(sayfa, g.adres);
    std::string yerel_depo = _gizli_ad();
    try {
      json::Deger b = json::Deger::object();
      b["source"] = _yerel_depo_betigi(yerel_depo);
      sayfa.komut("Page.addScriptToEvaluateOnNewDocument", b, OTURUM_SURESI);
    } catch (const cdp::CdpHatasi& e) {
      if (_yanitsiz(e)) throw;
      _log.info("the profile's local storage for the site not known: %s", e.tur_adi());
      yerel_depo.clear();
    }
    // The browser's HTTP cache is emptied as well, for the targets attached late (a shared
    // worker, whose first requests go out before it can be readied): nothing any of them asks
    // for is answered or revalidated out of what an earlier capture left.
    sayfa.komut("Network.clearBrowserCache");
    // Nothing the page does is saved outside the capture: downloads are refused, pop-ups and
    // new windows closed (and a request with a user name or password stops the capture).
    kayit->indirmeleri_reddet();
    kayit->acilirlari_kapat();

    Video vid(g.gorunur ? g.video : nullptr);
    try {
      // Inside the try: a recording that started is stopped whatever ends the run.
      vid.baslat(sayfa, klasor, notlar, g.iptal);
      // Navigation and the load wait.
      _adim(g, "yukleniyor", kayit.get());
      const double t0 = _saat();
      // A script that never yields holds every command: the page must answer within the
      // load's upper limit and a margin, counted from the navigation.
      const double yanit_son = t0 + g.ust_sinir + g.ayar.yanit_payi;
      kayit->yanit_son = yanit_son;
      cekirdek::yukleme::Yukleme yukleme(t0, g.ust_sinir);
      json::Deger git = json::Deger::object();
      git["url"] = g.adres;
      // The reply comes once the server has begun to answer: a server that never does holds
      // it for no longer than the page may take to answer at all.
      json::Deger gidis;
      try {
        gidis = sayfa.komut("Page.navigate", git, std::max(yanit_son - _saat(), KISA_SURE));
      } catch (const cdp::CdpHatasi& e) {
        if (!_yanitsiz(e)) throw;
        const double bekledi = _saat() - t0;
        _log.warning("navigation got no answer in %d s", static_cast<std::int64_t>(bekledi));
        std::throw_with_nested(SunucuYanitVermiyor(bekledi));
      }
      const json::Deger* hata = _uye(gidis, "errorText");
      if (hata && hata->is_string() && !hata->get_ref<const std::string&>().empty()) {
        // The navigation ended on a request that was aborted for its login.
        kayit->kimlik_denetle();
        throw SayfaAcilmadi(hata->get<std::string>());
      }
      std::optional<std::string> son;
      BekleyenCizim cizim;
      while (!son) {
        if (_iptal_mi(g)) throw YakalamaIptal();
        auto olay = sayfa.olay_al(0.2);
        if (olay) {
          kayit->olay(*olay);
          cizim.olay(*olay);
          // The page's own DOMContentLoaded, not one of a frame that reports its page events
          // on a session of its own; network events count from every target.
          const std::string_view y = _yontem(*olay);
          if (!olay->contains("sessionId") || y.starts_with("Network.")) yukleme.olay(y, _saat());
        }
        const double simdi = _saat();
        son = yukleme.bitti_mi(simdi);
        // Quiet is no end while a picture, a style sheet or a document of the page still
        // waits for its answer: then only the upper limit ends the wait, and says so.
        if (son && *son == cekirdek::yukleme::SESSIZ && cizim.sayi() > 0) {
          if (simdi - t0 >= g.ust_sinir)
            son.emplace(cekirdek::yukleme::UST_SINIRA_TAKILDI);
          else
            son.reset();
        }
      }
      if (*son == cekirdek::yukleme::UST_SINIRA_TAKILDI && cizim.sayi() > 0)
        _log.info("load wait ended at its limit with %d requests of the page unanswered",
                  static_cast<std::int64_t>(cizim.sayi()));
      bitis = *son;
      const double yukleme_s = _saat() - t0;
      _yanit_bekle(sayfa, yanit_son, g.iptal, kayit.get());
      kayit->yanit_son.reset();
      // The local storage the first document found, while it is the main frame's document.
      if (!yerel_depo.empty() && kayit->ana_cerceve.belgeler() == 1) {
        auto n = _degerlendir(sayfa, _yerel_depo_sayaci(yerel_depo));
        if (n && n->is_number()) site.yerel = n->get<double>() > 0;
      }
      if (site.var()) {
        notlar.emplace_back("profil_site_verisi");
        _log.info("the profile held data of the site as the capture began: cookies %s, storage %s, "
                  "local storage %s",
                  site.cerez ? "yes" : "no", site.depo ? "yes" : "no",
                  site.yerel ? (*site.yerel ? "yes" : "no") : "not known");
      }
      // A page that sent itself on to an address the browser could not open shows the
      // browser's error page by now.
      _hata_sayfasi_denetle(kayit->ana_cerceve);

      // Preload, or deep scrolling.
      _adim(g, "on_yukleme", kayit.get());
      const double t1 = _saat();
      int adim = 0;
      json::Deger derin;
      if (g.kaydirma) {
        int ekran = _kisitla(g.kaydirma->first, KAYDIRMA_EN_COK.first);
        int saniye = _kisitla(g.kaydirma->second, KAYDIRMA_EN_COK.second);
        derin = _kaydir(sayfa, *kayit, g.iptal, ekran, saniye, notlar);
      } else {
        while (adim < g.ayar.on_yukleme_adimi) {
          if (_saat() - t1 > g.ayar.on_yukleme_siniri) {
            notlar.emplace_back("on_yukleme_sinir");
            break;
          }
          auto kaydi = _degerlendir(sayfa, KAYDIR_BIR_EKRAN);
          _bekle(sayfa, 0.8, *kayit, g.iptal);
          ++adim;
          if (!(kaydi && kaydi->is_boolean() && kaydi->get<bool>())) break;
        }
      }
      // A page whose document stands still and scrolls inside an element (an application's
      // shell) has that element preloaded the same way, within what is left of the preload's
      // steps and time; its pictures then go through it too. One that does not move is
      // pictured as it shows, and the record says that only its first screen is.
      std::optional<std::string> kaydirici = _ana_kaydirici(sayfa);
      json::Deger ic = nullptr;
      if (kaydirici) {
        const OgeKutusu kutu = _oge_kutusu(sayfa, *kaydirici);
        const OgeOnYuklemesi o =
            _oge_on_yukle(sayfa, *kaydirici, *kayit, g.iptal,
                          std::max(g.ayar.on_yukleme_adimi - adim, 0), t1 + g.ayar.on_yukleme_siniri);
        if (o.sinir && std::find(notlar.begin(), notlar.end(), "on_yukleme_sinir") == notlar.end())
          notlar.emplace_back("on_yukleme_sinir");
        notlar.emplace_back(o.kaydi ? "ic_kaydirma" : "ic_kaydirma_ilk_ekran");
        ic = json::Deger::object();
        ic["kutu"] = json::Deger::array({kutu.x, kutu.y, kutu.en, kutu.boy});
        ic["icerik_px"] = _oge_kutusu(sayfa, *kaydirici).icerik;
        ic["on_yukleme_adim"] = o.adim;
        ic["kaydirildi"] = o.kaydi;
        _log.info("the page scrolls inside an element: %s", o.kaydi ? "scrolled" : "it did not move");
        if (!o.kaydi) kaydirici.reset();
      }
      _degerlendir(sayfa, "window.scrollTo(0, 0)");
      _bekle(sayfa, 1.0, *kayit, g.iptal);
      const double on_yukleme_s = _saat() - t1;

      // Screenshots.
      _adim(g, "ekran", kayit.get());
      auto eksik_gorsel = _degerlendir(sayfa, EKSIK_GORSEL);
      json::Deger duzen =
          _sayfa_komutu(sayfa, "Page.getLayoutMetrics", json::Deger::object(), KOMUT_SURESI);
      const json::Deger* olcu = _uye(duzen, "cssContentSize");
      const json::Deger* gen = olcu ? _uye(*olcu, "width") : nullptr;
      const json::Deger* yuk = olcu ? _uye(*olcu, "height") : nullptr;
      if (!gen || !yuk || !gen->is_number() || !yuk->is_number()) {
        throw GecersizDeger("layout metrics without content size");
      }
      const double genislik = gen->get<double>();
      const double yukseklik = yuk->get<double>();
      // The pictures cover the page down to the bound; the area of what they cover decides
      // between slices of the full page and screen by screen.
      const std::int64_t sinir = std::max<std::int64_t>(g.ayar.goruntu_siniri, 1);
      const double resim_boyu = std::min(yukseklik, static_cast<double>(sinir));
      // Sections the browser paints only near the window stay white in a picture beyond it:
      // such a page goes screen by screen, every section painted as it comes into the window.
      // Parts fixed to the window or sticky stand in a full-page picture where they stood on
      // the first screen.
      const auto yapi = _degerlendir(sayfa, SAYFA_YAPISI);
      const auto yapida = [&yapi](std::size_t i) {
        return yapi && yapi->is_array() && yapi->size() == 2 && (*yapi)[i].is_number() &&
               (*yapi)[i].get<double>() > 0;
      };
      json::Deger goruntu;
      // A document in a viewer of the browser's own: what the picture shows, for the record.
      const std::string belge_turu = _goruntuleyici_turu(kayit->ana_cerceve.mime());
      std::string belge_goruntusu = belge_turu.empty() ? "" : "sayfa";
      if (belge_turu == "pdf") {
        goruntu = _goruntuleyici_resmi(sayfa, klasor, *kayit, g.iptal, duzen, belge_goruntusu,
                                       g.ayar.goruntuleyici_suresi, g.ayar.cekim_suresi);
        if (belge_goruntusu == "acilamadi" || belge_goruntusu == "cizilmedi")
          notlar.emplace_back("belge_cizilmedi");
      } else if (kaydirici) {
        goruntu = _oge_ekran_ekran(sayfa, klasor, *kayit, g.iptal, *kaydirici, duzen,
                                   g.ayar.cekim_suresi, sinir, g.ayar.parca_ilerlemesi);
      } else if (ekran_ekran || genislik * resim_boyu > TAM_SAYFA_ALANI) {
        notlar.emplace_back("uzun_sayfa_ekran");
        goruntu = _ekran_ekran(sayfa, klasor, *kayit, g.iptal, duzen, g.ayar.cekim_suresi, sinir,
                               g.ayar.parca_ilerlemesi);
      } else if (yapida(0)) {
        notlar.emplace_back("ertelenen_bolum");
        goruntu = _ekran_ekran(sayfa, klasor, *kayit, g.iptal, duzen, g.ayar.cekim_suresi, sinir,
                               g.ayar.parca_ilerlemesi);
      } else {
        goruntu = _tam_sayfa(sayfa, klasor, *olcu, g.iptal, g.ayar.cekim_suresi, sinir,
                             g.ayar.parca_ilerlemesi);
        if (yapida(1)) notlar.emplace_back("sabit_ogeler");
      }
      if (_iptal_mi(g)) throw YakalamaIptal();
      // What the pictures of an element that scrolls reach is measured down its content.
      const std::int64_t sayfa_boyu =
          kaydirici ? goruntu["icerik_px"].get<std::int64_t>()
                    : static_cast<std::int64_t>(std::trunc(yukseklik));
      const std::int64_t kapsanan = goruntu["kapsanan_px"].get<std::int64_t>();
      if (kapsanan < sayfa_boyu) {
        notlar.emplace_back("goruntu_sinir");
        _log.info("screenshots cover %d of %d px of the page", kapsanan, sayfa_boyu);
      }

      std::optional<json::Deger> video_bilgisi = vid.durdur(&notlar);
      // A video was asked for (with a window to film) and no file stayed.
      if (g.video && g.gorunur) {
        if (!klasor.var_mi(VIDEO_DOSYASI)) yazilamayan.emplace_back(VIDEO_DOSYASI);
      }

      if (g.arsiv) {
        _adim(g, "mhtml", kayit.get());
        json::Deger p = json::Deger::object();
        p["format"] = "mhtml";
        std::optional<json::Deger> anlik;
        // Of a document in the browser's own viewer a snapshot holds only the page the browser
        // made for it, under the document's address: none is taken.
        if (belge_turu.empty()) {
          try {
            anlik = sayfa.komut("Page.captureSnapshot", p, g.ayar.mhtml_siniri);
          } catch (const cdp::CdpHatasi& e) {
            _log.warning("MHTML snapshot skipped: %s", e.tur_adi());
            notlar.emplace_back("mhtml_sure_asimi");
            yazilamayan.emplace_back("sayfa.mhtml");
          }
        }
        if (anlik) {
          const json::Deger* veri = _uye(*anlik, "data");
          if (!veri || !veri->is_string()) throw GecersizDeger("MHTML reply without data");
          _dosya_yaz(klasor, "sayfa.mhtml", veri->get_ref<const std::string&>());
        }
        kayit->bosalt();
        // The snapshot may lack web fonts the page was drawn in: the record says so.
        if (anlik) {
          const std::int64_t eksik_yazi = _mhtml_eksik_yazi_tipi(
              kayit->ag.yanitlar, (*anlik)["data"].get_ref<const std::string&>());
          if (eksik_yazi > 0) {
            notlar.emplace_back("mhtml_yazi_tipi_eksik");
            _log.info("MHTML snapshot lacks %d web fonts of the page", eksik_yazi);
          }
          // Nor can its readers show a document kept in UTF-16.
          const std::int64_t iki_baytli =
              _mhtml_iki_baytli_metin((*anlik)["data"].get_ref<const std::string&>());
          if (iki_baytli > 0) {
            notlar.emplace_back("mhtml_utf16");
            _log.info("MHTML snapshot holds %d text parts in a two-byte encoding", iki_baytli);
          }
          // Nor what it keeps of the page without its look.
          for (auto& n : _mhtml_kayip_notlari(_degerlendir(sayfa, MHTML_KAYIPLARI),
                                              (*anlik)["data"].get_ref<const std::string&>())) {
            _log.info("MHTML snapshot note: %s", n);
            notlar.push_back(std::move(n));
          }
        }
        // The document's body as the server sent it, in place of the viewer's page.
        belge = _belge_kaydi(*kayit, belge_goruntusu);
        if (kayit->arsiv->sinir_asildi) notlar.emplace_back("arsiv_sinir");
        kayit->arsiv->yarim_kalanlari_isaretle();
        _arsivi_aga_yansit(*kayit, kayit->arsiv->isci_birlestir());
      } else {
        belge = _belge_kaydi(*kayit, belge_goruntusu);
      }
      if (g.arsiv && belge.is_object() && belge["arsivlendi"] == false) {
        notlar.emplace_back("belge_arsivlenmedi");
        _log.warning("the document the browser showed in its own viewer is not archived: %s",
                     belge["neden"].get<std::string>());
      }

      // The capture record, its first 26 members.
      _adim(g, "kayit", kayit.get());
      auto adres_son = _degerlendir(sayfa, "location.href");
      auto baslik = _degerlendir(sayfa, "document.title");
      auto ua = _degerlendir(sayfa, "navigator.userAgent");
      auto gorunum =
          _degerlendir(sayfa, "[window.innerWidth, window.innerHeight, window.devicePixelRatio]");
      // The charset the browser decoded the document with, which the archive names where it
      // keeps the document as the browser's text.
      if (kayit->arsiv && adres_son && adres_son->is_string()) {
        auto kume = _degerlendir(sayfa, "document.characterSet");
        if (kume && kume->is_string())
          kayit->arsiv->belge_kumesi(adres_son->get<std::string>(), kume->get<std::string>());
      }
      meta["bicim"] = YAKALAMA_BICIMI;
      meta["urun"] = URUN_ADI;
      meta["surum"] = SURUM;
      meta["adres_istenen"] = g.adres;
      meta["adres_son"] = _ya_da_null(adres_son);
      meta["baslik"] = _ya_da_null(baslik);
      meta["tarayici"] = _uye_ya_da_null(tar.surum, "Browser");
      meta["cdp"] = _uye_ya_da_null(tar.surum, "Protocol-Version");
      meta["kullanici_araci"] = _ya_da_null(ua);
      meta["gorunur_pencere"] = g.gorunur;
      meta["gorunum"] = _ya_da_null(gorunum);
      // The width is the full-page picture's: a partial last column of pixels is taken whole.
      meta["sayfa_px"] = json::Deger::array({static_cast<std::int64_t>(std::ceil(genislik)),
                                             static_cast<std::int64_t>(std::trunc(yukseklik))});
      meta["eksik_gorsel"] = _ya_da_null(eksik_gorsel);
      meta["yukleme_bitisi"] = bitis;
      meta["yukleme_s"] = _bir_ondalik(yukleme_s);
      meta["ust_sinir_s"] = g.ust_sinir;
      meta["on_yukleme_adim"] = adim;
      meta["on_yukleme_s"] = _bir_ondalik(on_yukleme_s);
      meta["kaydirma"] = derin;
      meta["ic_kaydirma"] = ic;
      meta["goruntu_dilim"] = goruntu["adet"];
      meta["goruntu"] = goruntu;
      meta["baslangic_utc"] = zaman::iso_utc(basla_utc);
      meta["baslangic_yerel"] = zaman::iso_yerel(basla_utc);
      // The page's print requests, each answered at once, are listed with its dialogs.
      if (!kayit->tutmalar.yazdirma.empty()) {
        const std::string sayac = _yazdirma_sayaci(kayit->tutmalar.yazdirma);
        auto sayi = _degerlendir(sayfa, sayac);
        std::int64_t n = sayi && sayi->is_number_integer() ? sayi->get<std::int64_t>() : 0;
        // And those of the frames in a process of their own that are still there, within one
        // dismissal's time in all; a frame that went meanwhile took its count along.
        json::Deger p = json::Deger::object();
        p["expression"] = sayac;
        p["returnByValue"] = true;
        const double son = _saat() + DIYALOG_SURESI;
        for (const auto& o : kayit->diyaloglar.cerceveler()) {
          try {
            json::Deger c = sayfa.oturum_komut(o, "Runtime.evaluate", p,
                                               std::max(son - _saat(), KISA_SURE));
            const json::Deger* sonuc = _uye(c, "result");
            const json::Deger* deger = sonuc ? _uye(*sonuc, "value") : nullptr;
            const std::int64_t v =
                deger && deger->is_number_integer() ? deger->get<std::int64_t>() : 0;
            if (v > 0)
              n = v > std::numeric_limits<std::int64_t>::max() - n
                      ? std::numeric_limits<std::int64_t>::max()
                      : n + v;
          } catch (const cdp::CdpHatasi& e) {
            _log.info("print requests of a frame not counted: %s", e.tur_adi());
          }
        }
        json::Deger d = json::Deger::object();
        d["type"] = "print";
        d["message"] = "";
        // The count comes from the page: what is listed is bounded, the rest only counted.
        const std::int64_t liste = std::clamp<std::int64_t>(n, 0, DIYALOG_LISTESI);
        for (std::int64_t i = 0; i < liste; ++i) kayit->diyaloglar.ekle(d);
        if (n > liste) kayit->diyaloglar.say(n - liste);
      }
      json::Deger diyaloglar = kayit->diyaloglar.json();
      if (diyaloglar["adet"].get<std::int64_t>() > 0) notlar.emplace_back("diyalog_kapatildi");
      if (kayit->indirmeler > 0) notlar.emplace_back("indirme_reddedildi");
      if (kayit->acilirlar > 0) notlar.emplace_back("acilir_kapatildi");
      meta["notlar"] = notlar;
      meta["diyaloglar"] = std::move(diyaloglar);
      json::Deger indirme = json::Deger::object();
      indirme["adet"] = kayit->indirmeler;
      meta["indirmeler"] = std::move(indirme);
      json::Deger acilir = json::Deger::object();
      acilir["adet"] = kayit->acilirlar;
      meta["acilir_pencereler"] = std::move(acilir);
      meta["video"] = _ya_da_null(video_bilgisi);
      // The files the capture meant to write and could not, by name.
      meta["yazilamayan"] = yazilamayan;
      // The last word of the connection: a request it stopped after the last event.
      kayit->kimlik_denetle();
      // Where the page ended: the browser's error page is no page of the site.
      _hata_sayfasi_denetle(kayit->ana_cerceve, adres_son);
    } catch (...) {
      // The folder goes with the error: the recording is thrown away, not finished.
      vid.vazgec();
      try {
        throw;
      } catch (const KimlikliAdres&) {
        // A request with a login may still be held in the browser, and a browser asked to
        // close lets held requests go as its connection detaches: the job ends it at once.
        tar.kes();
        throw;
      }
    }
    vid.durdur();
  }  // the page connection closes, then the browser with its job
  // A Stop that came while the record was read may have been seen first by the browser's end
  // alone, which then ended it at once: the capture stops here too.
  if (_iptal_mi(g)) throw YakalamaIptal();

  // Every file below is written with the browser gone.
  _goruntuleyicinin_isaretle(kayit->ag.yanitlar, belge.is_object());
  _dosya_yaz(klasor, "ag.json", json::yaz(kayit->ag.json_verisi(), json::Duzen::GIRINTI_1));
  meta["yanit_sayisi"] = kayit->ag.yanitlar.size();
  if (kayit->arsiv) {
    auto degisler = kayit->arsiv->tamamlananlar();
    Tanitici arsiv = klasor.dosya_olustur(std::string(cekirdek::warc::DOSYA_ADI));
    const int fd = arsiv.fd();
    {
      auto akis = [fd](std::string_view b) { _hepsini_yaz(fd, b, "archive not written"); };
      const double olusturma =
          std::chrono::duration<double>(basla_utc.time_since_epoch()).count();
      // Through a proxy (the system's, or one the browser is told of) the addresses the
      // browser reports are the proxy's.
      bool vekil = std::find(notlar.begin(), notlar.end(), "sistem_proxy") != notlar.end();
      for (const auto& a : g.ayar.tarayici.ek_argumanlar)
        if (a.rfind("--proxy-server=", 0) == 0 || a.rfind("--proxy-pac-url=", 0) == 0)
          vekil = true;
      int kayit_sayisi =
          cekirdek::warc::yaz(akis, degisler, std::string(URUN_ADI) + " " + SURUM, olusturma, {},
                              cekirdek::warc::DOSYA_ADI, vekil);
      std::int64_t govdesiz = 0, yeniden = 0;
      for (const auto* d : degisler) {
        if (!d->govde_eksik.empty()) ++govdesiz;
        if (!d->ham_baslik()) ++yeniden;
      }
      json::Deger a = json::Deger::object();
      a["kayit"] = kayit_sayisi;
      a["govde_mb"] = _bir_ondalik(static_cast<double>(kayit->arsiv->govde_bayt) / 1048576.0);
      a["govdesiz"] = govdesiz;
      a["baslik_yeniden_kurulan"] = yeniden;
      meta["arsiv"] = std::move(a);
    }
    arsiv.kapat("archive not closed");
  }
  meta["sunucu"] = _sunucu(kayit->ag.ana_belge());
  meta["belge"] = belge;
  _dosya_yaz(klasor, "yakalama.json", json::yaz(meta, json::Duzen::GIRINTI_1));
  if (_iptal_mi(g)) throw YakalamaIptal();

  _adim(g, "manifest");
  json::Deger ek = json::Deger::object();
  ek["yakalama_bicimi"] = YAKALAMA_BICIMI;
  ek["tarayici"] = meta["tarayici"];
  const std::string ozet =
      paket::manifest_yaz(klasor.fd(), zaman::iso_utc(zaman::Saat::now()), URUN_ADI, SURUM, ek)
          .ozet;
  _log.info("capture done: end=%s responses=%d notes=%s", bitis,
            static_cast<std::int64_t>(kayit->ag.yanitlar.size()), _not_metni(notlar));
  return YakalamaSonucu{yk.yol, ozet, std::move(meta), yk.klasor};
}

// A new folder, one run into it, and the removal of the folder on every way out but success.
YakalamaSonucu _klasorde(const Girdiler& g, const dosya::Klasor& vaka, bool ekran_ekran) {
  YakalamaKlasoru klasor = _klasor_ac(vaka);
  try {
    try {
      YakalamaSonucu sonuc = _yakala(g, klasor, ekran_ekran);
      // Finished: the mark of a capture under way goes.
      klasor.bitir();
      return sonuc;
    } catch (const YakalamaIptal&) {
      throw;
    } catch (const IptalEdildi&) {
      // A wait of the browser, its job or the page ended on the cancel.
      throw YakalamaIptal();
    }
  } catch (Hata& h) {
    h.yarim_silindi_ata(_yarim_sil(klasor));
    if (h.adim().empty()) h.adim_ata(g.adim);
    throw;
  } catch (abi::__forced_unwind&) {
    _yarim_sil(klasor);
    throw;
  } catch (...) {
    // Whatever its kind, the error says what became of the folder and where the run was.
    _log.warning("capture ended by an error of a foreign kind: %s", tur_adi(std::current_exception()));
    const bool silindi = _yarim_sil(klasor);
    try {
      yabanci_hatayi_at(silindi);
    } catch (Hata& h) {
      h.adim_ata(g.adim);
      throw;
    }
  }
}

}  // namespace

YakalamaSonucu yakala(const std::string& adres, const fs::path& vaka, const Ilerleme& ilerleme,
                      const Iptal& iptal, double ust_sinir, bool gorunur, bool arsiv,
                      std::optional<Kaydirma> kaydirma, Kaydedici* video,
                      const YakalamaAyari& ayar) {
  if (cekirdek::adres::kimlik_bilgisi_var(adres))
    throw KimlikliAdres("an address with a user name or password is not captured");
  const dosya::Klasor k = _vaka_ac(vaka);
  return yakala(adres, k, ilerleme, iptal, ust_sinir, gorunur, arsiv, kaydirma, video, ayar);
}

YakalamaSonucu yakala(const std::string& adres, const dosya::Klasor& vaka,
                      const Ilerleme& ilerleme, const Iptal& iptal, double ust_sinir,
                      bool gorunur, bool arsiv, std::optional<Kaydirma> kaydirma,
                      Kaydedici* video, const YakalamaAyari& ayar) {
  // A user name or password in the address would reach the record, the network log, the
  // archive and the snapshot: such an address is refused before anything starts, and the
  // refusal names no part of it.
  if (cekirdek::adres::kimlik_bilgisi_var(adres))
    throw KimlikliAdres("an address with a user name or password is not captured");
  std::string adim;
  const Girdiler g{adres, ilerleme, iptal, ust_sinir, gorunur, arsiv, kaydirma, video, ayar, adim};
  try {
    return _klasorde(g, vaka, false);
  } catch (const GoruntuDondu&) {
    _log.warning("screenshot froze; capture restarted in a new browser, screen by screen");
  }
  return _klasorde(g, vaka, true);
}

}  // namespace kestrova::sistem::yakalayici
