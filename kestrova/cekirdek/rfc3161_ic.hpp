// The inner parts of the time-stamp module, shared by its source files and its tests. Nothing
// outside cekirdek/rfc3161*.cpp and their tests uses these.
#pragma once

#include "kestrova/cekirdek/rfc3161.hpp"

#include <openssl/x509.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::cekirdek::rfc3161 {

// DER reading. Every fault of the input raises DamgaHatasi with the reader's fixed messages.

// The element that begins at offset `i` of `veri`, and the offset just past it.
std::pair<Oge, std::size_t> _oku(std::string_view veri, std::size_t i = 0);
// The value of an INTEGER element (tag 0x02, content not empty), any length.
Tamsayi _tamsayi_oku(const Oge& oge);
// The dotted text of an OBJECT IDENTIFIER element (tag 0x06); an arc wider than
// Tamsayi::GENIS_SINIR bytes raises DamgaHatasi "OID arc too wide".
std::string _oid(const Oge& oge);
// The dotted text of the content octets of an object identifier.
std::string _oid_icerikten(std::string_view icerik);

// Text taken from the reply for an error message: at most DISARIDAN_SINIR bytes, a longer one
// cut there and followed by "... (<n> bytes)".
inline constexpr std::size_t DISARIDAN_SINIR = 200;
std::string _disaridan(std::string_view metin);

// DER writing.
std::string _uzunluk(std::size_t n);
std::string _tlv(std::uint8_t etiket, std::string_view icerik);
// The INTEGER element of `n` (0 or more; a negative number raises GecersizDeger).
std::string _tamsayi(const Tamsayi& n);

// AlgorithmIdentifier of SHA-256 with NULL parameters (15 bytes).
extern const std::string _SHA256_ALGORITMA;

// Element `i` of a list read from a reply; a shorter list raises the index error SiraHatasi,
// which the error wrapper turns into "malformed timestamp: SiraHatasi".
const Oge& _al(const std::vector<Oge>& liste, std::size_t i);

// The token: ContentInfo -> the SignedData fields -> the DER TSTInfo.
std::vector<Oge> _signed_data(std::string_view token);
std::string _tstinfo(const std::vector<Oge>& sd);
// genTime (a GeneralizedTime element ending in "Z"), with microseconds.
Zaman _zaman(const Oge& oge);

// Runs `islev` with `argumanlar`. A DamgaHatasi passes unchanged; an invalid-value error of
// another kind (text decoding included), an index error (ours or std::out_of_range) or a type
// error becomes DamgaHatasi "malformed timestamp: " + the caught error's type name, with the
// caught error as its cause; every other error passes unchanged.
template <class F, class... A>
decltype(auto) _guvenli(F&& islev, A&&... argumanlar) {
  auto _sar = [](const std::string& tur) {
    return DamgaHatasi("malformed timestamp: " + tur, std::current_exception());
  };
  try {
    return std::invoke(std::forward<F>(islev), std::forward<A>(argumanlar)...);
  } catch (const DamgaHatasi&) {
    throw;
  } catch (const GecersizDeger& e) {
    throw _sar(e.tur_adi());
  } catch (const SiraHatasi& e) {
    throw _sar(e.tur_adi());
  } catch (const TurHatasi& e) {
    throw _sar(e.tur_adi());
  } catch (const std::out_of_range&) {
    throw _sar("out_of_range");
  }
}

Damga _yanit_coz(std::string_view ham, std::string_view ozet, const std::optional<Tamsayi>& nonce);

// The signature check.
struct _X509Sil {
  void operator()(X509* x) const noexcept { X509_free(x); }
};
using X509Isaretci = std::unique_ptr<X509, _X509Sil>;

// A certificate of the token: its DER exactly as the token carries it, parsed by OpenSSL.
struct _Sertifika {
  std::string der;
  X509Isaretci x509;
};

Imzaci _imza_dogrula(const Damga& damga);
std::vector<_Sertifika> _sertifikalar(const std::vector<Oge>& sd);
// The one certificate of the token that the signer identifier `sid` names.
_Sertifika _imzaci_sertifikasi(const std::vector<Oge>& sd, const Oge& sid);
// A name in RFC 4514 string form.
std::string _rfc4514(const X509_NAME* ad);
// One attribute value escaped for RFC 4514.
std::string _rfc4514_deger(std::string_view deger);

}  // namespace kestrova::cekirdek::rfc3161
