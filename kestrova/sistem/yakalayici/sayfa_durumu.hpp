// The page's state as its own events tell it: whether the main frame stands on the browser's
// error page and why, what document it shows, and which requests for what the page is drawn
// from still wait for their answer. Fed events by the run; it sends nothing and decides no end.
#pragma once

#include "kestrova/cekirdek/json.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kestrova::sistem::yakalayici {

namespace json = kestrova::cekirdek::json;

// The capture tab's main frame as the page's own events tell it: whether its document is the
// browser's own error page (a navigation that failed: too many redirects, a refused
// connection), and the browser's error text for the navigation that ended there.
class AnaCerceve {
 public:
  // One event of the page's connection; those of attached targets (with a "sessionId") and
  // of frames below the main one change nothing.
  void olay(const json::Deger& olay);
  bool hata_sayfasinda() const { return !_hata_adresi.empty(); }
  // The error page's own address ("chrome-error://chromewebdata/"; never the address that
  // failed), empty when the frame is not on it.
  const std::string& hata_adresi() const { return _hata_adresi; }
  // The browser's error text ("net::ERR_TOO_MANY_REDIRECTS"), or empty when no event told it.
  std::string hata_metni() const;
  // The MIME type of the main frame's last document as the browser took it, and the loader of
  // that document (a navigation's document request has the loader's id).
  const std::string& mime() const { return _mime; }
  const std::string& yukleyici() const { return _yukleyici; }
  // The documents the main frame has committed ("Page.frameNavigated").
  std::int64_t belgeler() const { return _belgeler; }
  // The browser's error text where the main frame's document, once committed, was broken off
  // on the wire (its load failed for the connection or for its length: see
  // cekirdek::arsiv_kaydi::kesinti_turu); empty otherwise.
  std::string kesinti() const;

 private:
  std::string _hata_adresi;
  std::string _mime;
  std::string _yukleyici;  // the loader of the main frame's last document
  std::int64_t _belgeler = 0;
  // The error texts of the page's documents that failed to load, by request id, newest last
  // (the last HATA_IZI of them).
  std::vector<std::pair<std::string, std::string>> _basarisizlar;
  static constexpr std::size_t HATA_IZI = 16;
};
// The requests for what the page is drawn from (documents, style sheets, scripts, images,
// fonts, media) that were sent and have had no answer yet, of the page and of the targets
// attached to it: while one waits, the page has not loaded, however quiet the network is (a
// server that is slow to answer sends no events meanwhile). Past IZ_SINIRI waiting requests,
// further ones are not followed.
class BekleyenCizim {
 public:
  // One event of the page's connection: a request of such a type waits from its
  // "Network.requestWillBeSent" until its response, its failure or its end ("...Finished"),
  // or until the session it was announced on is detached.
  void olay(const json::Deger& olay);
  std::size_t sayi() const { return _bekleyen.size(); }

 private:
  std::unordered_map<std::string, std::string> _bekleyen;  // request id -> its session
};

}  // namespace kestrova::sistem::yakalayici
