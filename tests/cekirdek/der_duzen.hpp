// Test helpers that rebuild DER with one part changed, for replies and tokens that a real
// authority would never send. They use the module's own reader and writer, which its own tests
// check byte for byte.
#pragma once

#include "kestrova/cekirdek/rfc3161_ic.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::test {

namespace r = kestrova::cekirdek::rfc3161;

// The element at `yol` (child indices, one per level; the children of any element, primitive
// or not, are the elements its content holds) replaced by what `f` makes of it; every enclosing
// length is written anew.
inline std::string degistir(std::string_view der, const std::vector<std::size_t>& yol,
                            const std::function<std::string(const r::Oge&)>& f,
                            std::size_t derinlik = 0) {
  r::Oge o = r::tek(der);
  if (derinlik == yol.size()) return f(o);
  auto c = r::cocuklar(o.icerik);
  std::string icerik;
  for (std::size_t i = 0; i < c.size(); ++i)
    icerik += i == yol[derinlik] ? degistir(c[i].ham, yol, f, derinlik + 1) : c[i].ham;
  return r::_tlv(o.etiket, icerik);
}

// The children of the element at `yol`, as whole encodings, changed by `f`; the element keeps
// its tag.
inline std::string cocuklari_degistir(std::string_view der, const std::vector<std::size_t>& yol,
                                      const std::function<void(std::vector<std::string>&)>& f) {
  return degistir(der, yol, [&](const r::Oge& o) {
    std::vector<std::string> c;
    for (auto& x : r::cocuklar(o.icerik)) c.push_back(x.ham);
    f(c);
    std::string icerik;
    for (auto& x : c) icerik += x;
    return r::_tlv(o.etiket, icerik);
  });
}

// The same element with another tag byte.
inline std::string etiketle(const r::Oge& o, std::uint8_t etiket) { return r::_tlv(etiket, o.icerik); }

// An OBJECT IDENTIFIER element of a dotted text with small arcs.
inline std::string oid_yap(std::string_view noktali) {
  std::vector<unsigned long long> yaylar;
  unsigned long long v = 0;
  for (char c : noktali) {
    if (c == '.') {
      yaylar.push_back(v);
      v = 0;
    } else {
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
  }
  yaylar.push_back(v);
  std::string icerik;
  auto ekle = [&](unsigned long long x) {
    std::string b(1, static_cast<char>(x & 0x7F));
    for (x >>= 7; x; x >>= 7) b.insert(b.begin(), static_cast<char>(0x80 | (x & 0x7F)));
    icerik += b;
  };
  ekle(yaylar[0] * 40 + yaylar[1]);
  for (std::size_t i = 2; i < yaylar.size(); ++i) ekle(yaylar[i]);
  return r::_tlv(0x06, icerik);
}

// The fields of a hand-made TSTInfo, each a whole DER element.
struct TstAlanlari {
  std::string surum = r::_tamsayi(1);
  std::string politika = oid_yap("1.2.3.4.1");
  std::string imza_ozeti;  // empty: SHA-256 over `ozet`
  std::string seri = r::_tamsayi(5);
  std::string zaman = r::_tlv(0x18, "20260930123456Z");
  std::vector<std::string> sonrakiler;  // the fields after genTime (accuracy, nonce, ...)
};

inline std::string imza_ozeti_yap(std::string_view ozet) {
  return r::_tlv(0x30, r::_SHA256_ALGORITMA + r::_tlv(0x04, ozet));
}

inline std::string tstinfo_yap(std::string_view ozet, const TstAlanlari& a = {}) {
  std::string icerik = a.surum + a.politika +
                       (a.imza_ozeti.empty() ? imza_ozeti_yap(ozet) : a.imza_ozeti) + a.seri +
                       a.zaman;
  for (const auto& s : a.sonrakiler) icerik += s;
  return r::_tlv(0x30, icerik);
}

// A ContentInfo holding SignedData with the given fields (no signature: for the structure
// checks only).
inline std::string token_yap(const std::vector<std::string>& sd_alanlari) {
  std::string icerik;
  for (const auto& s : sd_alanlari) icerik += s;
  return r::_tlv(0x30, oid_yap(r::SIGNED_DATA) + r::_tlv(0xA0, r::_tlv(0x30, icerik)));
}

// The usual SignedData fields around a TSTInfo: version, digest algorithms, the encapsulated
// TSTInfo, an empty set of signer infos.
inline std::vector<std::string> sd_alanlari(std::string_view tstinfo) {
  return {r::_tamsayi(3), r::_tlv(0x31, ""),
          r::_tlv(0x30, oid_yap(r::TSTINFO) + r::_tlv(0xA0, r::_tlv(0x04, tstinfo))),
          r::_tlv(0x31, "")};
}

}  // namespace kestrova::test
