// The recorder of the HTTP exchanges of one capture, the material of the web archive: built
// from the decoded DevTools event messages of the page's connection and from the response
// bodies the caller fetches when the recorder asks for them.
#pragma once

#include "kestrova/cekirdek/json.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrova::cekirdek::arsiv_kaydi {

// The largest total, in bytes, of all response bodies one recorder stores (2^28).
inline constexpr std::uint64_t GOVDE_SINIRI = 268435456;

// The sessions of service workers a capture tells apart: each names a worker target of the
// capture, outside input that is counted.
inline constexpr std::size_t ISCI_OTURUMU_SINIRI = 4096;

// The sessions of the service workers of one capture, from the decoded DevTools event messages
// of the page's connection: the worker each session attached to one belongs to, whether it is
// still attached, and whether it was attached waiting for the debugger (below the page, as the
// worker started: a session that goes as the page's document commits). The capture engine keeps
// one and its exchange recorder reads it (see ArsivKaydi's constructor).
class IsciOturumlari {
 public:
  // One event message: a "Target.attachedToTarget" of a target of the type "service_worker"
  // notes its session (at most ISCI_OTURUMU_SINIRI sessions in all), a
  // "Target.detachedFromTarget" that a session went. Any other message changes nothing.
  void olay(const json::Deger& mesaj);
  // The worker target of the session `oturum`, attached or gone (empty where the attach named
  // none); nullptr for a session of no worker, the page's own ("") among them.
  const std::string* isci(const std::string& oturum) const;
  // The same for a session that is still attached.
  const std::string* bagli(const std::string& oturum) const;
  // Whether the worker's session `oturum` was attached waiting for the debugger.
  bool bekledi(const std::string& oturum) const;

 private:
  struct Oturum {
    std::string isci;
    bool bagli = true;
    bool bekledi = false;
  };
  std::unordered_map<std::string, Oturum> _oturumlar;
};

// Headers that never enter the record, in requests or responses, compared lower-cased.
inline constexpr std::array<std::string_view, 4> GIZLI_BASLIKLAR = {
    "cookie", "authorization", "proxy-authorization", "set-cookie"};

// An ordered list of (name, value) pairs; a name may repeat.
using Baslik = std::pair<std::string, std::string>;
using BaslikListesi = std::vector<Baslik>;

// True when `ad`, trimmed of white space and lower-cased, is one of GIZLI_BASLIKLAR.
bool gizli_mi(std::string_view ad);

// The whole number a JSON value holds: an integer within the 64-bit range, or a real without
// a fraction inside it; none for anything else (1e300, 2.5, text, null, absent).
std::optional<std::int64_t> tamsayi(const json::Deger* d);

// True when a response has no body by its request method or its status: the answer to a
// HEAD request, and the statuses 1xx, 204 No Content, 205 Reset Content and 304 Not Modified.
// Such a response is whole with its head alone; it is never archived as cut.
bool govdesiz_yanit(std::string_view yontem, std::optional<std::int64_t> durum);

// What a load's failure says of the body that was on its way, from the browser's error text
// ("Network.loadingFailed"'s "errorText"): "kopma" where the connection was broken off under it
// (reset, closed or aborted by the peer, a stream or a chunked body ended early), "kesik" where
// the body ended before the length its head announced; empty for any other failure (a load the
// page or the browser cancelled, one refused before it went out).
std::string_view kesinti_turu(std::string_view hata);

// Whether a response head is one the browser made itself, no server's: a redirect it answered
// a request with before anything went out (an HSTS upgrade to https, an upgrade of an insecure
// request, a redirect a DevTools client or an extension asked for, "307 Internal Redirect"),
// which names its reason in a "Non-Authoritative-Reason" header (compared without regard to
// case).
bool tarayici_yonlendirmesi(const BaslikListesi& basliklar);

// One request/response exchange: a redirect hop is an exchange of its own.
struct Degis {
  // Set from the request event.
  std::string istek_kimligi;  // DevTools "requestId", shared by all hops of a redirect chain
  std::string yontem;         // "GET" when the request carries no method
  std::string url;            // begins with "http://" or "https://"
  BaslikListesi istek_basliklari;
  // How `istek_basliklari` came: "" from the request event (the headers the page asked for,
  // before the network stack added its own), "gonderilen" from the headers as sent
  // ("Network.requestWillBeSentExtraInfo"), "ham" from the raw HTTP/1.x request head, whose
  // request line is then `ham_istek_satiri`.
  std::string istek_kaynagi;
  std::string ham_istek_satiri;
  // The request's body as sent; none when it has none. `istek_govdesi_eksik` when the browser
  // said there is one but did not give it.
  std::optional<std::string> istek_govdesi;
  bool istek_govdesi_eksik = false;
  double zaman = 0;  // "wallTime", seconds since 1970 UTC; 0 when absent

  // Set by the response fill.
  std::optional<std::int64_t> durum;
  std::string durum_metni;
  std::string protokol;
  BaslikListesi yanit_basliklari;
  std::string ham_durum_satiri;  // the raw HTTP/1.x status line when the raw head was used
  std::string ip;
  // The address space the browser reports for the response's connection
  // ("resourceIPAddressSpace" of "Network.responseReceivedExtraInfo": "Loopback", "Local",
  // "Public", ...; "Unknown" for one that went through a proxy, whose address `ip` then is);
  // empty when the browser reported none.
  std::string adres_alani;
  // The response's "mimeType" and "charset" (the charset the browser took from the head, if
  // any): what a text body was decoded from when the head names no charset.
  std::string mime;
  std::string karakter_kumesi;
  // The charset the browser reports it decoded the text body with (a document's
  // "characterSet"), where the engine asked it (`belge_kumesi`); empty otherwise.
  std::string cozulen_kume;
  // For all but a document: the charset the page's document was decoded with, which the
  // browser decodes a text that names none of its own with (`belge_kumesi`); empty otherwise.
  std::string sayfa_kumesi;
  // Where the response came from when no server sent it for this request: "service_worker"
  // (a service worker of the page made it or handed it over: the worker's own fetch, if it
  // made one, is an exchange of the worker's), "service_worker_ag" (so handed over, and joined
  // by `isci_birlestir` with the worker's fetch it came from, whose body has the same bytes:
  // the network's head and address, that body), "onbellek" (the browser's disk or prefetch
  // cache), "tarayici" (a redirect the browser made itself, tarayici_yonlendirmesi: no request
  // of this hop went out, and the exchange is not archived); empty for a response the network
  // brought.
  std::string kaynak;
  // The response's own "url": where the answer came from (for a response a service worker
  // handed over, the address its fetch ended at after the redirects it followed).
  std::string yanit_url;
  // The response's "serviceWorkerResponseSource" ("network", "http-cache", "cache-storage",
  // "fallback-code"): for a response a service worker gave, what the worker answered with.
  std::string isci_kaynagi;
  // The request event's resource type ("Document", "Stylesheet", "Fetch", ...).
  std::string tur;
  // The service worker whose own session announced the request (its target id): the
  // worker's own fetch. Empty for the page's and its frames' requests.
  std::string isci;

  // Set by body storing.
  std::optional<std::string> govde;  // the body bytes as the browser decoded them
  // Why no whole body is stored: "", "tarayici" (the browser did not hand it over: no longer
  // kept, too large for it, an empty body where bytes of it had come, or a load it never
  // finished that was not on its way when the capture ended: all it announced had come, or
  // none of it had), "sinir" (the capture's body total), "yarim" (still coming
  // when the capture ended: some of it had come, not all it announced), "yonlendirme" (a
  // redirect response whose head announces a body: the browser keeps none), "kesik" (it ended
  // before the length its head announced: fewer bytes, decoded where it has no coding or over
  // the wire where it has one) or "kopma" (its connection was broken off under it). A cut body
  // ("kesik", "kopma", "yarim") keeps in `govde` the part that came where the browser gave it.
  std::string govde_eksik;
  // The browser gave the body as text (decoded from the server's charset): the stored bytes
  // are its UTF-8 form, not necessarily the bytes the server sent.
  bool govde_metin = false;
  // The bytes of a streamed response as they arrived, content coding removed (for an event
  // stream, whose body may never finish: `akis_ekle` starts it with what the browser had
  // buffered, each "Network.dataReceived" with "data" adds to it); none when it is not
  // streamed. `akis_siniri`: some of it did not fit into the capture's body total.
  std::optional<std::string> akis;
  bool akis_siniri = false;
  // A document's bytes as they arrived, content coding removed, kept beside the browser's own
  // copy (`yedek_ekle` starts it with what the browser had buffered, each "Network.dataReceived"
  // with "data" adds to it): the browser hands over nothing of a document whose connection was
  // broken off, and only then is this its body. Dropped once its load finishes, and where it
  // would not fit into the capture's body total.
  std::optional<std::string> yedek;
  // The body was taken at the response stage of this very request, before the browser handed
  // the response on (to a viewer of its own, which keeps only a page it makes itself): whole,
  // whatever the browser reports of the load afterwards.
  bool govde_yanittan = false;
  // The server answered 304 Not Modified (its raw head says so) where the browser reports the
  // copy it keeps as a 200 (a revalidation, such as a service worker's update check of its
  // script): archived as that 304, with no body, never as the cached copy.
  bool dogrulandi = false;

  // Set as the events arrive.
  std::uint64_t alinan_bayt = 0;  // the decoded bytes of its "Network.dataReceived" events
  // The bytes of the body as they came over the wire ("encodedDataLength" of the same events),
  // which the browser reports also where it hands none of the decoded bytes to the page (a
  // body taken into the Cache API); a coded body that decodes to nothing reports none.
  std::uint64_t alinan_kodlu = 0;
  // The bytes its "Network.loadingFinished" reports as received in all ("encodedDataLength":
  // the head's bytes with the body's as they came over the wire); 0 when it reports none.
  std::uint64_t bitis_kodlu = 0;
  // The browser's error text of a load that failed ("Network.loadingFailed"), at most 200
  // characters; empty for one that did not.
  std::string hata;
  bool yonlendirme = false;  // answered by a redirect response: the hop has no body of its own
  bool bitti = false;        // "Network.loadingFinished" came for this hop
  // The number of its request event (see ArsivKaydi::olay), and of the event that carried its
  // response (its "Network.responseReceived", or for a redirect hop the request event of the
  // next hop): the network log is given the same number with the same event, so that this
  // names the log's entry of the response.
  std::uint64_t istek_sirasi = 0;
  std::uint64_t yanit_sirasi = 0;
  // Joined into the page's exchange it answered (`isci_birlestir`): archived there, not on its
  // own.
  bool birlesti = false;

  // True when the status line and the response headers come from the raw HTTP/1.x head.
  bool ham_baslik() const noexcept { return !ham_durum_satiri.empty(); }
};

// Two exchanges `isci_birlestir` found to be one: the page's copy (`sayfa`, kept) and the
// service worker's fetch it came from (`isci`, archived inside the page's), by key.
struct Birlesim {
  std::string sayfa;
  std::string isci;
};

// Exchanges by key ("<request id>#<hop>"), in the order they were first recorded.
class DegisTablosu {
 public:
  using Oge = std::pair<const std::string, Degis>;

  // Lookup; a key that is not there raises AnahtarHatasi.
  Degis& at(const std::string& anahtar);
  const Degis& at(const std::string& anahtar) const;
  const Degis* bul(const std::string& anahtar) const;
  bool contains(const std::string& anahtar) const { return _sira.count(anahtar) != 0; }
  std::size_t size() const noexcept { return _ogeler.size(); }
  bool empty() const noexcept { return _ogeler.empty(); }
  std::deque<Oge>::const_iterator begin() const noexcept { return _ogeler.begin(); }
  std::deque<Oge>::const_iterator end() const noexcept { return _ogeler.end(); }

  // Appends a new exchange; the key must be new. References stay valid as the table grows.
  Degis& ekle(const std::string& anahtar, Degis d);

 private:
  std::deque<Oge> _ogeler;
  std::unordered_map<std::string, std::size_t> _sira;
};

// The DevTools header object (name -> value, repeated values joined by line feeds) as a
// header list: members in message order, secret headers left out, each value split at line
// feeds into pairs of its own. Absent (nullptr), empty or no object gives an empty list.
// A value that is not text is written as its compact JSON text.
BaslikListesi temiz_basliklar(const json::Deger* basliklar);

// The raw HTTP/1.x response head taken apart: (status line, header list without the secret
// headers). A continuation line (beginning with a blank or a tab) belongs to the header before
// it. (Visible for the tests.)
std::pair<std::string, BaslikListesi> _ham_satirlar(std::string_view metin);

// The recorder of one capture. The caller feeds every event message to `olay` in arrival
// order and, right after each, takes the keys off the front of `bekleyen`, fetches each body
// with "Network.getResponseBody" and hands the reply (or none) to `govde_ekle`.
class ArsivKaydi {
 public:
  // `govde_siniri` is GOVDE_SINIRI; only tests lower it. The recorder tells the sessions of
  // service workers by the events it is given.
  explicit ArsivKaydi(std::uint64_t govde_siniri = GOVDE_SINIRI) : _govde_siniri(govde_siniri) {}
  // The same, telling them by `isciler`, which its caller feeds with every event (the capture
  // engine, which gives the recorder not all of them) and which outlives the recorder.
  explicit ArsivKaydi(const IsciOturumlari& isciler, std::uint64_t govde_siniri = GOVDE_SINIRI)
      : _govde_siniri(govde_siniri), _disaridan(&isciler) {}

  DegisTablosu degisler;
  // Keys of exchanges whose loading finished and whose body is due, oldest first. The recorder
  // only appends; the caller takes keys off the front.
  std::deque<std::string> bekleyen;
  // Keys of exchanges to be streamed, oldest first: event streams, whose bodies the browser
  // hands over only once they end. The caller asks for each with "Network.streamResourceContent"
  // and hands the reply (or none) to `akis_ekle`.
  std::deque<std::string> bekleyen_akis;
  // Keys of documents whose bytes are kept as they come (see Degis::yedek), oldest first: the
  // caller asks for each with "Network.streamResourceContent" and hands the reply (or none) to
  // `yedek_ekle`.
  std::deque<std::string> bekleyen_yedek;
  // Keys of exchanges with a request body the request event did not carry: the caller fetches
  // each with "Network.getRequestPostData" and hands the reply (or none) to
  // `istek_govdesi_ekle`.
  std::deque<std::string> bekleyen_istek;
  // Total bytes of the bodies stored so far; never above the limit.
  std::uint64_t govde_bayt = 0;
  // Set once a body was refused for the limit.
  bool sinir_asildi = false;
  // The numbers of the events of the responses (to an http or https address) reported for a request
  // whose request event the recorder never saw (a shared worker attached after it was sent):
  // no exchange holds them, so the archive has no record of them. A service worker's navigation
  // preload leaves them as `isci_birlestir` records it (the page's document reports the request
  // it went out with).
  std::vector<std::uint64_t> bilinmeyen_yanitlar;

  // One decoded event message, an object with "method" and "params", and its number `no`,
  // each above the one before: the capture engine numbers every event it takes and gives the
  // network log the same number with the same event, whatever either of them is not given.
  void olay(const json::Deger& mesaj, std::uint64_t no);
  // The same, numbered one above the message before (the first 1): a recorder fed alone
  // numbers the messages that name a method in the order they come.
  void olay(const json::Deger& mesaj);
  // Stores the body of the exchange `anahtar` from the "Network.getResponseBody" reply, or
  // marks it "tarayici" when there is none (or an empty one where bytes of it had come, decoded
  // or over the wire, whatever its coding, or where its head announced some) and "sinir" when
  // it does not fit into the limit. A body cut on its way is stored as far as it came and
  // marked "kopma" (its load failed for a broken connection) or "kesik" (it failed for its
  // length, or it is shorter than its head announced); where the browser gives none of it, it
  // is marked so all the same.
  // An unknown key raises AnahtarHatasi; a reply without a "body" text, Base64 that does not
  // decode or a body text that is not UTF-8 raise an error and change nothing.
  void govde_ekle(const std::string& anahtar, std::optional<json::Deger> cevap);
  // Stores the request body of `anahtar` from the "Network.getRequestPostData" reply
  // ("postData", Base64 when "base64Encoded"), or marks it missing when there is none. It
  // counts towards the body limit like a response body.
  void istek_govdesi_ekle(const std::string& anahtar, std::optional<json::Deger> cevap);
  // Starts the stream of `anahtar` from the "Network.streamResourceContent" reply (its Base64
  // "bufferedData"); without a reply, or with one without the data, the exchange is not
  // streamed. Its bytes count towards the body total. An unknown key raises AnahtarHatasi.
  void akis_ekle(const std::string& anahtar, std::optional<json::Deger> cevap);
  // Starts keeping the bytes of the document `anahtar` from the "Network.streamResourceContent"
  // reply (its Base64 "bufferedData"); without a reply, or for a load that already ended, none
  // are kept. An unknown key raises AnahtarHatasi.
  void yedek_ekle(const std::string& anahtar, std::optional<json::Deger> cevap);
  // The exchanges that got a response, in the order of their request events, but those joined
  // into another (`birlesti`) and the browser's own redirects (kaynak "tarayici"), which no
  // server answered. The pointers refer to the recorder's own exchanges (no body is
  // copied).
  std::vector<const Degis*> tamamlananlar() const;
  // Marks every answered exchange whose body never finished loading (no
  // "Network.loadingFinished", and not a redirect hop), so that it is archived as truncated
  // rather than as a complete empty body: "yarim" when it was still coming as the capture
  // ended (some of it had come, not all its head announced; an event stream still open),
  // "tarayici" otherwise (all it announced had come, or none of it had); a
  // streamed one keeps the bytes that arrived as its body ("sinir" when some did not fit).
  // Called once after the last event.
  void yarim_kalanlari_isaretle();
  // The capture's end begins (its snapshot, its drain, its close): a load that fails after the
  // events seen so far was broken off by that, not by its server, and is cut for time like one
  // still coming. Only the first call counts.
  void kapanis();
  // Joins each response a service worker handed to the page with the worker's own fetch it
  // came from, so that one network exchange is one exchange, only where the two are the same
  // bytes: a response the page got "from a service worker" (not out of the worker's cache
  // storage) with its whole body, and an answered fetch of a service worker's session that the
  // network answered with a whole body of exactly those bytes, for the same method and status,
  // at the page's address (where the fetch followed redirects, its first hop's address, or the
  // address the page's response names), not joined yet: of several, the one whose request came
  // nearest in arrival. Whatever does not have the same bytes (a page the worker made or
  // changed, a body one side did not keep) stays two exchanges: the page's copy the worker's
  // ("service_worker"), the fetch the server's. The page's exchange keeps its place, its time
  // and its body; it takes the fetch's address (the one its last hop went to) and protocol, its
  // response head unless only the page's is raw, and its request unless the page's came nearer
  // the wire at the same address; it is marked "service_worker_ag". The fetch is marked
  // `birlesti` and its own copy of the body is let go. A worker's navigation preload, whose body
  // the browser never keeps, joins a page's document of its address and status, where none
  // of the fetches with a body does, only where the page got the network's response as it came
  // ("network") whole and, where its head announces the length of an uncoded body, as long:
  // that body is the preload's. Every preload, joined or not, goes out with the request the
  // page's document reports sent for it, and one whose request event was never seen is
  // recorded first (`_gorulmeyenleri_al`). Gives the joins, in the page's order.
  // Called once after the last event.
  std::vector<Birlesim> isci_birlestir();
  // The latest answered hop of the request `kimlik` (the archive's name of it), or none.
  const Degis* son_yanit(const std::string& kimlik) const;
  // Gives `govde`, the body the connection took at the response stage of the request `kimlik`,
  // to that request's latest answered hop in place of whatever the browser gave for it
  // (`govde_yanittan`); it counts towards the body total in place of that, and does not fit:
  // "sinir". Without `govde` the hop keeps no body at all (what the browser gave is not the
  // server's), marked `neden` ("tarayici" or "sinir"); with it, a body its load's failure or
  // its head's length shows cut is marked "kopma" or "kesik" as in `govde_ekle`. None when the
  // request has no answered hop.
  const Degis* yanit_govdesi_ver(const std::string& kimlik, std::optional<std::string> govde,
                                 std::string_view neden = "tarayici");
  // Notes `kume`, the charset the browser reports it decoded the document at `url` with, on the
  // latest answered "Document" exchange of the page (not a worker's) for that address (its
  // fragment left out on both sides), and then on every exchange but a document as its page's
  // charset (`sayfa_kumesi`). Nothing when there is no such document.
  void belge_kumesi(std::string_view url, const std::string& kume);

 private:
  void _yanit(Degis& d, const json::Deger& y);
  // A raw HTTP/1.x head that came after its response was filled: given to the earliest hop of
  // `kimlik` that was answered with the head's status and has no raw head yet. False when no
  // hop takes it.
  bool _gec_ham(const std::string& kimlik, const std::string& metin);
  // Adds `baytlar` to the stream of `d` while the body total allows; else marks it.
  void _akisa_ekle(Degis& d, std::string baytlar);
  void _yedege_ekle(Degis& d, std::string_view baytlar);
  void _yedegi_kullan(Degis& d);
  // The responses of service workers' sessions to requests the recorder never saw that are
  // navigation preloads of the page's documents (the page's document of the address reports
  // the preload's request as sent): each recorded as an exchange of its own, with that request,
  // and no longer counted among `bilinmeyen_yanitlar`.
  void _gorulmeyenleri_al();
  // The page's document at `url` whose request went out as a navigation preload, the one whose
  // request event came nearest the event numbered `no`; nullptr when there is none.
  const Degis* _on_yukleme_sayfasi(const std::string& url, std::uint64_t no) const;
  // Makes `d`, answered with a 2xx by the browser, the 304 of the raw head `metin` where that
  // head is a 304 and `d` came from the network: status, head, no body (`dogrulandi`). False
  // and nothing changed otherwise.
  bool _dogrulama_ver(Degis& d, const std::string& metin);
  // Gives the headers as sent to the earliest hop of `kimlik` still without them.
  bool _gonderilen_ver(const std::string& kimlik, const json::Deger& basliklar);
  // Gives the connection's address space to the earliest answered hop of `kimlik` with the
  // status `kod` (any, when none) still without one.
  bool _alan_ver(const std::string& kimlik, std::optional<std::int64_t> kod,
                 const std::string& alan);

  std::uint64_t _govde_siniri;
  // Request id -> key of its latest hop.
  std::unordered_map<std::string, std::string> _son;
  // Request id -> raw response heads from extra-info events that no hop took yet, oldest
  // first, for the next response fills.
  std::unordered_map<std::string, std::deque<std::string>> _ham;
  // Request id -> headers as sent that came before their hop's request event.
  std::unordered_map<std::string, std::deque<json::Deger>> _gonderilen;
  // Request id -> (status, address space) of extra-info events that came before their hop's
  // response, oldest first.
  std::unordered_map<std::string, std::deque<std::pair<std::optional<std::int64_t>, std::string>>>
      _alanlar;
  // Request id -> number of hops recorded for it.
  std::unordered_map<std::string, std::size_t> _adim;
  // The sessions of service workers: the caller's, or the recorder's own.
  const IsciOturumlari* _disaridan = nullptr;
  IsciOturumlari _kendi;
  const IsciOturumlari& _isciler() const { return _disaridan ? *_disaridan : _kendi; }
  std::uint64_t _olay_no = 0;  // the number of the latest event that named a method
  std::uint64_t _kapanis = 0;  // the number of the last event before the capture's end, once set
  // Responses of workers' sessions to requests never seen, in arrival order (at most
  // ISCI_OTURUMU_SINIRI): request id, worker, resource type, response, event number, and
  // whether its load finished.
  struct Gorulmeyen {
    std::string kimlik, isci, tur;
    json::Deger yanit;
    std::uint64_t no = 0;
    bool bitti = false;
  };
  std::vector<Gorulmeyen> _gorulmeyenler;
};

}  // namespace kestrova::cekirdek::arsiv_kaydi
