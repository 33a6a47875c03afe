// The WARC/1.1 writer: the HTTP exchanges of one capture as a web archive, every record a
// gzip member of its own. Writes into a stream the caller owns; takes every time as an
// argument.
#pragma once

#include "kestrova/cekirdek/arsiv_kaydi.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::cekirdek::warc {

using arsiv_kaydi::BaslikListesi;
using arsiv_kaydi::Degis;

// The description in the warcinfo record, as it is given word for word.
inline constexpr std::string_view YAZILIM_NOTU =
    "HTTP heads: HTTP/2 and HTTP/3 raw headers are not available in the browser; those heads are "
    "reconstructed as HTTP/1.1 from Chrome DevTools Protocol header lists (WARC-Header-Source). "
    "Bodies are stored as decoded by the browser; the server's Content-Encoding, "
    "Transfer-Encoding and Content-Length are kept as X-Archive-Orig-*. Cookie, Authorization, "
    "Proxy-Authorization and Set-Cookie headers are not archived.";

// The warcinfo field, after the description, that says what the marks of the records mean.
inline constexpr std::string_view ISARET_ALANI = "marks";
// Its first sentences, in every archive: how a reconstructed head reads, WARC-Protocol, and
// that trailer fields are never archived.
inline constexpr std::string_view ISARET_NOTU =
    "Reconstructed heads: both heads of an HTTP/2 or HTTP/3 exchange, its request's and its "
    "response's, are reconstructed: the request line says HTTP/1.1 and its Host header is the "
    ":authority the browser sent, and the status line's reason phrase is the browser's status "
    "text, empty for them (HTTP/2 and HTTP/3 carry none). WARC-Protocol names the protocol an "
    "exchange used, in both of its records. Trailers: the browser reports no trailer fields "
    "sent after a body, so none is archived.";

// Sentences added to the marks field where they apply to the archive.
// Some request record's headers come from the browser's header map, not a raw head.
inline constexpr std::string_view ISTEK_SIRASI_NOTU =
    " Request headers: the browser reports the headers of a request as a map, so their order "
    "in a request record whose WARC-Header-Source is cdp-sent or cdp-reconstructed is not the "
    "order in which they were sent; a raw-http1 request head keeps it.";
// Some text body was stored as the browser's UTF-8 text of another charset.
inline constexpr std::string_view DONUSUM_NOTU =
    " Charsets: where the browser gives a text body only as decoded text in another charset, "
    "the body is stored as UTF-8, its Content-Type says charset=utf-8, the server's header is "
    "kept as X-Archive-Orig-Content-Type and WARC-Payload-Transcoded names the charset it was "
    "decoded from.";
// The capture went through a proxy.
inline constexpr std::string_view VEKIL_NOTU =
    " Proxy: the capture went through a proxy; for a connection through it the browser reports "
    "the proxy's address in place of the server's, so WARC-IP-Address is left out, and it is "
    "given only where the browser reports that the connection went straight to the server.";
// Some text body had its UTF-8 byte-order mark taken off by the browser.
inline constexpr std::string_view BOM_NOTU =
    " Byte-order marks: the browser takes a UTF-8 byte-order mark off a text body it decodes. "
    "Where the text it gives is three bytes shorter than the bytes that arrived and can only be "
    "the UTF-8 of the bytes after the mark, the three bytes are put back, so that the body and "
    "its payload digest are the server's; where that cannot be told, the record carries "
    "WARC-Payload-Transcoded.";

// Some body was cut on its way: shorter than its head announced, or broken off with its
// connection (`govde_eksik` "kesik" or "kopma").
inline constexpr std::string_view KESINTI_NOTU =
    " Cut bodies: WARC-Truncated length marks, besides a body left out for the archive's size "
    "limit, a body that ended before the length its server announced; disconnect one whose "
    "connection was broken off as it came. Either holds the bytes that arrived, as far as the "
    "browser kept them, and is not the server's whole body.";

// Some record carries URETICI_ALANI.
inline constexpr std::string_view URETICI_NOTU =
    " Response sources: WARC-Response-Source marks both records of an exchange that the server "
    "did not answer for the page's own request. service-worker: a service worker of the page made "
    "the response, gave it from its own cache, or handed it over from a fetch of its own that is "
    "archived apart; no server was asked for this record, so it has no WARC-IP-Address and its "
    "request record no Host header made up from the address. service-worker-network: the page's "
    "request went to its service worker, which fetched the address from the network and handed "
    "that response on; the request and the response head are those of the worker's fetch, which "
    "the server got and answered (WARC-Header-Source says how near the wire each is), "
    "WARC-IP-Address is the server's, and the body is the one the page received from the "
    "worker. browser-cache: the browser's own cache gave the response without "
    "asking any server; no WARC-IP-Address. An exchange without the field was answered by the "
    "server for the request it holds.";
// Some exchange is written as a metadata record (`_golgeler`).
inline constexpr std::string_view GOLGE_NOTU =
    " Heads without bodies: an exchange whose body the browser did not keep, where this archive "
    "also holds the same method and address with a body, has its response head (status line and "
    "headers, Content-Type application/http;msgtype=response, WARC-Truncated saying the body is "
    "missing) in a metadata record beside its request record, so that a replay serves the "
    "response that has the body.";

// The field that marks both records of an exchange that no server answered for the page's
// request, with the value `_uretici` gives: "service-worker" (a service worker of the page made
// the response or handed it over), "service-worker-network" (the worker's own fetch of it from
// the network, joined with what the page received) or "browser-cache" (the browser's own
// cache). Exchanges the network answered carry no such field.
inline constexpr std::string_view URETICI_ALANI = "WARC-Response-Source";

// The web address written after "conformsTo: ".
inline constexpr std::string_view WARC_BELGESI =
    "https://iipc.github.io/warc-specifications/specifications/warc-format/warc-1.1/";

// The write operation of the caller's byte stream: called with the bytes of the archive in
// order, each record's gzip member in one call or, for a large record, in consecutive pieces
// (so that no record is held whole a second time). Its errors pass through `yaz` unchanged.
using Akis = std::function<void(std::string_view)>;
// Gives the text of the next record identifier (a URI, written between "<" and ">").
using Kimlik = std::function<std::string()>;
// Fills `n` bytes at `hedef` from a cryptographically secure source.
using Rastgele = std::function<void(unsigned char* hedef, std::size_t n)>;

// The system's secure random source (OpenSSL's RAND_bytes); a failure raises SistemHatasi.
void sistem_rastgele(unsigned char* hedef, std::size_t n);
// A new version 4 UUID in URN form: "urn:uuid:" and the 36-character lower-case form.
std::string rastgele_kimlik(const Rastgele& kaynak = sistem_rastgele);

// The archive's file name in a capture folder, which its warcinfo record names.
inline constexpr std::string_view DOSYA_ADI = "sayfa.warc.gz";

// Writes the archive: one warcinfo record (with "WARC-Filename" `dosya_adi`), then per
// exchange its response record (a metadata record for one `_golgeler` names) and its request
// record, each naming the warcinfo record in "WARC-Warcinfo-ID". The warcinfo description is
// YAZILIM_NOTU; a field of its own after it (ISARET_ALANI) holds ISARET_NOTU, then
// ISTEK_SIRASI_NOTU when some request head is not raw, DONUSUM_NOTU when some body was
// transcoded, VEKIL_NOTU when `vekil` (the capture went through a proxy: no
// response record then carries "WARC-IP-Address"), URETICI_NOTU when some record carries
// URETICI_ALANI, GOLGE_NOTU when some exchange is a metadata record, BOM_NOTU when some text
// body lost its byte-order mark (`_bom_eksik`) and KESINTI_NOTU when some body was cut on its
// way. A response a service worker made or the
// browser's cache gave has no "WARC-IP-Address"; through a proxy only one whose connection the
// browser reports as direct (`Degis::adres_alani`) has it. Both records of an exchange that a
// server answered carry "WARC-Protocol" where the browser named the protocol. Gives the number of
// records, 1 + 2 x the exchanges. `olusturma` is the
// capture time in seconds since the epoch: the warcinfo date and the date of every exchange
// whose `zaman` is 0. Without `kimlik` the identifiers are random UUID URNs. Text without a
// UTF-8 form in a WARC field, the warcinfo text or a request head raises KodlamaHatasi.
int yaz(const Akis& akis, std::span<const Degis* const> degisler, std::string_view yazilim,
        double olusturma, const Kimlik& kimlik = {}, std::string_view dosya_adi = DOSYA_ADI,
        bool vekil = false);
// The whole archive as one byte string.
std::string bayt(std::span<const Degis* const> degisler, std::string_view yazilim,
                 double olusturma, const Kimlik& kimlik = {},
                 std::string_view dosya_adi = DOSYA_ADI, bool vekil = false);

// The steps of the writer, visible for the tests.
// "sha256:" and the padded base32 of the SHA-256 of `veri`.
std::string _ozet(std::string_view veri);
// Epoch seconds as "%Y-%m-%dT%H:%M:%S.ffffffZ", brought to the nearest microsecond (ties to
// even): exchanges within one second keep their order.
std::string _tarih(double saniye);
// The gzip member of one record. `basliklar` are the fields between "WARC-Type" and
// "WARC-Block-Digest".
std::string _kayit(std::string_view tur, const BaslikListesi& basliklar, std::string_view blok);
// The request block: the raw request line where the browser gave one, else method, target
// and "HTTP/1.1", the version the browser sends over HTTP/1.x whatever the server answers
// with (an HTTP/1.0 reply included), and the form an HTTP/2 or HTTP/3 head is rebuilt in;
// the headers (an HTTP/2 or HTTP/3 ":authority" becomes a "Host"
// header in front, and the address's host is put there when neither is given); then the
// request body as sent.
std::string _istek_blogu(const Degis& d);
// The response block: the head, then `on` (a byte-order mark put back, `_bom_geri`; else
// empty) and the stored body. A rebuilt status line is "HTTP/1.1", the code and a blank, then
// the reason text without trailing white space: "HTTP/1.1 200 " where it is empty.
struct YanitBlogu {
  std::string bas;
  std::string_view on;
  std::string_view govde;
};
YanitBlogu _yanit_blogu(const Degis& d);
// The value of "WARC-Protocol": the protocol the browser named for the exchange, lower-case,
// where it is one of "http/1.0", "http/1.1", "h2" or "h3" (and its drafts, "h3-..."); empty
// otherwise and for an exchange no server answered.
std::string _protokol(const Degis& d);
// When the stored body is the browser's UTF-8 text of a body the server sent in another
// charset, or with a byte-order mark that cannot be put back (`_bom_eksik` without
// `_bom_geri`: the charset the browser reported, else "unknown"), the charset the browser
// decoded it with: the one it reported (`cozulen_kume`), else
// the one a byte-order mark shows (`_bom_kumesi`), else the one named in a Content-Type
// header, else by the browser for the response, else by the document itself (an HTML meta
// element among its first 1024 characters, a style sheet's @charset); "unknown" when it is
// named nowhere but the text's length differs from the bytes that arrived. A UTF-8 body is
// marked only when it is not ASCII and the head or the document names another charset. The head then says "charset=utf-8" (added
// where the header named none), keeps the server's header as X-Archive-Orig-Content-Type and
// the record carries "WARC-Payload-Transcoded". None when the stored bytes are the server's:
// a binary body, a UTF-8 charset, or an ASCII body in an ASCII-compatible charset.
std::optional<std::string> _kod_donusumu(const Degis& d);

// The value of URETICI_ALANI for the exchange; empty when the network answered it.
std::string_view _uretici(const Degis& d);
// Per exchange: whether its head goes into a metadata record instead of a response record,
// since its body is missing (`govde_eksik`) while another exchange of the same method and
// address holds its whole body (stored, not missing, not the answer to a HEAD), which a replay
// must not be given the bodiless one in place of.
std::vector<bool> _golgeler(std::span<const Degis* const> degisler);
// The "WARC-Truncated" value for a `govde_eksik` reason: "length" for the capture's body
// total and for a body that ended before the length its head announced ("kesik"), "time" for
// a body still coming when the capture ended, "disconnect" for one its connection broke off
// ("kopma"), "unspecified" otherwise.
std::string_view _kesik_nedeni(std::string_view govde_eksik);
// The charset a byte-order mark made the browser decode a text body with, which the browser
// then took off: the stored text is shorter than the bytes that arrived by three bytes
// ("UTF-8") or has two bytes for each of its UTF-16 units and two more ("UTF-16"); "unknown"
// when its length fits both. None otherwise.
std::optional<std::string> _bom_kumesi(const Degis& d);
// Whether a text body is three bytes shorter than the bytes that arrived and does not begin
// with a UTF-8 byte-order mark: the browser took one off, unless it decoded another charset.
bool _bom_eksik(const Degis& d);
// Whether the three bytes can be put back, the body then being the server's bytes: the text
// can only be the UTF-8 of the bytes after a mark. It holds no U+FFFD (every byte decoded as
// itself), its length does not fit a UTF-16 body as well, and the charset the browser reports
// it decoded with is UTF-8, or, where it reports none, the charset named for the body is none
// whose decoder can give fewer bytes than it reads (UTF-16, ISO-2022-JP, GB18030 and GBK,
// EUC-JP), or, where none is named, the text is ASCII. Otherwise the record is marked
// transcoded.
bool _bom_geri(const Degis& d);

// An address split as a URL splitter does. `ag_konumu` is the network location exactly as
// written, `sunucu` the same without its user part.
struct UrlParcalari {
  std::string ag_konumu;
  std::string sunucu;
  std::string yol;
  std::string sorgu;
};
UrlParcalari _url_bol(std::string_view url);

}  // namespace kestrova::cekirdek::warc
