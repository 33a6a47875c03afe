#include "kestrova/cekirdek/json.hpp"

#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/hata.hpp"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <locale.h>
#include <vector>

namespace kestrova::cekirdek::json {

namespace {

constexpr std::string_view _BOM = "\xEF\xBB\xBF";

int _onaltilik(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::uint64_t _BIRLER = 0x0101010101010101ULL;
constexpr std::uint64_t _YUKSEKLER = 0x8080808080808080ULL;

// Nonzero when some byte of `w` equals `b` (exact as a whole, not per byte).
inline std::uint64_t _bayt_var(std::uint64_t w, unsigned char b) noexcept {
  const std::uint64_t x = w ^ (_BIRLER * b);
  return (x - _BIRLER) & ~x & _YUKSEKLER;
}

// Nonzero when some byte of `w` is below 0x20.
inline std::uint64_t _denetim_var(std::uint64_t w) noexcept {
  return (w - _BIRLER * 0x20) & ~w & _YUKSEKLER;
}

// The first byte at or after `p` that is a backslash, a control byte or (when `tirnak`) a
// double quote, eight bytes at a time; `son` when none. The lowest flagged byte of a word is
// always a true one, so its position comes straight from the mask.
template <bool tirnak>
const char* _metin_duragi(const char* p, const char* son) noexcept {
  while (son - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    std::uint64_t m = _bayt_var(w, '\\') | _denetim_var(w);
    if constexpr (tirnak) m |= _bayt_var(w, '"');
    if (m) return p + (__builtin_ctzll(m) >> 3);
    p += 8;
  }
  for (; p < son; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\\' || c < 0x20 || (tirnak && c == '"')) return p;
  }
  return son;
}

// The closing quote of a text whose content begins at `p`: the first '"' after an even
// number of backslashes; `son` when there is none.
const char* _metin_sonu(const char* p, const char* son) noexcept {
  for (;;) {
    const auto* q = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(son - p)));
    if (!q) return son;
    std::size_t ters = 0;
    for (const char* r = q; r > p && r[-1] == '\\'; --r) ++ters;
    if (ters % 2 == 0) return q;
    p = q + 1;
  }
}

// A locale-independent strtod for the rare numbers from_chars gives up on (results that
// round to zero or to infinity).
double _strtod_c(const char* bas, const char* son) {
  static const locale_t c_yerel = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const std::string metin(bas, son);
  return ::strtod_l(metin.c_str(), nullptr, c_yerel);
}

// The strict reader: one value and nothing after it, over text already known to be valid
// UTF-8. Objects gather their members on one shared stack and are built once, whole, with
// their final size reserved, so no member (a long "body" text among them) is ever copied
// after it was read.
class _Okuyucu {
 public:
  _Okuyucu(std::string_view s, const OkumaAyari& ayar)
      : _bas(s.data()), _p(s.data()), _son(s.data() + s.size()), _ayar(ayar) {}

  Deger belge() {
    bosluk();
    if (_p == _son) hata("no value");
    Deger d = deger();
    bosluk();
    if (_p != _son) hata("data after the value");
    return d;
  }

  // The same for a text the reader may take over: the first text value of at least
  // DEVRALINAN bytes without an escape, whose ancestors are all objects, is not copied out
  // of `metin`; it becomes that value in its own buffer (moved to the buffer's front), so a
  // DevTools reply carrying a body of many megabytes is held once, not twice. Where a key on
  // its way was given twice, the reading is done again the ordinary way (the last value counts
  // there, and it might not be the one taken).
  static Deger devral(std::string& metin, const OkumaAyari& ayar) {
    _Okuyucu o(metin, ayar);
    o._devralinabilir = true;
    Deger d = o.belge();
    if (!o._devralindi) return d;
    if (o._tekrar_goruldu) return _Okuyucu(metin, ayar).belge();
    Deger* hedef = &d;
    for (const auto& anahtar : o._devralinan_yol) hedef = &(*hedef)[anahtar];
    std::memmove(metin.data(), metin.data() + o._devralinan_bas, o._devralinan_boy);
    metin.resize(o._devralinan_boy);
    *hedef = std::move(metin);
    return d;
  }

  static constexpr std::size_t DEVRALINAN = std::size_t{1} << 20;

 private:
  [[noreturn]] void hata(const char* neden) const {
    throw JsonHatasi(std::string("invalid JSON near byte ") +
                     std::to_string(_p - _bas + 1) + ": " + neden);
  }

  void bosluk() noexcept {
    while (_p < _son && (*_p == ' ' || *_p == '\n' || *_p == '\r' || *_p == '\t')) ++_p;
  }

  void sabit(std::string_view s) {
    if (static_cast<std::size_t>(_son - _p) < s.size() || std::memcmp(_p, s.data(), s.size()))
      hata("unexpected character");
    _p += s.size();
  }

  Deger deger() {
    if (_p >= _son) hata("value expected");
    switch (*_p) {
      case '{': return nesne();
      case '[': return dizi();
      case '"': return Deger(metin(true));
      case 't': sabit("true"); return Deger(true);
      case 'f': sabit("false"); return Deger(false);
      case 'n': sabit("null"); return Deger(nullptr);
      default:
        if (*_p == '-' || (*_p >= '0' && *_p <= '9')) return sayi();
        hata("value expected");
    }
  }

  void icine() {
    if (++_derinlik > _ayar.azami_derinlik) {
      throw JsonHatasi("JSON nested deeper than " + std::to_string(_ayar.azami_derinlik));
    }
    ++_p;
    bosluk();
  }

  Deger dizi() {
    icine();
    Deger d(Deger::value_t::array);
    auto& elemanlar = d.get_ref<Deger::array_t&>();
    elemanlari_oku([&](Deger e) { elemanlar.push_back(std::move(e)); });
    return d;
  }

  // The elements of an array whose "[" was read, each handed to `al`, up to its "]".
  template <class F>
  void elemanlari_oku(F&& al) {
    ++_dizi_derinligi;
    if (_p < _son && *_p == ']') {
      ++_p;
    } else {
      for (;;) {
        bosluk();
        al(deger());
        bosluk();
        if (_p < _son && *_p == ',') {
          ++_p;
        } else if (_p < _son && *_p == ']') {
          ++_p;
          break;
        } else {
          hata("',' or ']' expected");
        }
      }
    }
    --_dizi_derinligi;
    --_derinlik;
  }

  // An array whose elements go to the callback one at a time; what it leaves is empty.
  Deger akis_dizisi() {
    if (_ayar.akis_basladi) _ayar.akis_basladi();
    icine();
    elemanlari_oku([&](Deger e) { _ayar.akis_ogesi(std::move(e)); });
    return Deger(Deger::value_t::array);
  }

  Deger nesne() {
    icine();
    const std::size_t taban = _uyeler.size();
    if (_p < _son && *_p == '}') {
      ++_p;
    } else {
      for (;;) {
        bosluk();
        if (_p >= _son || *_p != '"') hata("key expected");
        std::string anahtar = metin();
        bosluk();
        if (_p >= _son || *_p != ':') hata("':' expected");
        ++_p;
        bosluk();
        if (_devralinabilir) _yol.push_back(anahtar);
        Deger d = _derinlik == 1 && _ayar.akis_ogesi && _p < _son && *_p == '[' &&
                          anahtar == _ayar.akis_anahtari
                      ? akis_dizisi()
                      : deger();
        if (_devralinabilir) _yol.pop_back();
        _uyeler.emplace_back(std::move(anahtar), std::move(d));
        bosluk();
        if (_p < _son && *_p == ',') {
          ++_p;
        } else if (_p < _son && *_p == '}') {
          ++_p;
          break;
        } else {
          hata("',' or '}' expected");
        }
      }
    }
    Deger d = nesne_kur(taban);
    --_derinlik;
    return d;
  }

  // Moves the members from `taban` on into one object. A key given twice keeps its first
  // place and takes the last value.
  Deger nesne_kur(std::size_t taban) {
    const auto ilk = _uyeler.begin() + static_cast<std::ptrdiff_t>(taban);
    const std::size_t n = _uyeler.size() - taban;
    // Small objects, by far the most, compare every pair; larger ones sort an index.
    char yerel[16] = {};
    std::vector<char> buyuk;
    if (n > 16) buyuk.assign(n, 0);
    char* const atlanan = n > 16 ? buyuk.data() : yerel;
    bool tekrar = false;
    if (n <= 16) {
      for (std::size_t i = 1; i < n; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
          if (!atlanan[j] && ilk[j].first == ilk[i].first) {
            ilk[j].second = std::move(ilk[i].second);
            atlanan[i] = 1;
            tekrar = true;
            break;
          }
        }
      }
    } else {
      std::vector<std::size_t> sira(n);
      for (std::size_t i = 0; i < n; ++i) sira[i] = i;
      std::stable_sort(sira.begin(), sira.end(),
                       [&](std::size_t a, std::size_t b) { return ilk[a].first < ilk[b].first; });
      for (std::size_t k = 1; k < n; ++k) {
        const std::size_t bas = k - 1;
        while (k < n && ilk[sira[k]].first == ilk[sira[bas]].first) {
          ilk[sira[bas]].second = std::move(ilk[sira[k]].second);
          atlanan[sira[k]] = 1;
          tekrar = true;
          ++k;
        }
      }
    }
    if (tekrar) _tekrar_goruldu = true;
    Deger d(Deger::value_t::object);
    auto& uyeler = d.get_ref<Deger::object_t&>();
    uyeler.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (tekrar && atlanan[i]) continue;
      uyeler.emplace_back(std::move(ilk[i].first), std::move(ilk[i].second));
    }
    _uyeler.erase(ilk, _uyeler.end());
    return d;
  }

  // Four hexadecimal digits at `_p`, consumed.
  long onaltilik4() {
    if (_son - _p < 4) hata("bad \\u escape");
    long v = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = _onaltilik(_p[k]);
      if (h < 0) hata("bad \\u escape");
      v = v * 16 + h;
    }
    _p += 4;
    return v;
  }

  // The escape whose backslash stands at `_p`, appended to `s`.
  void kacis(std::string& s) {
    ++_p;
    if (_p >= _son) hata("unterminated text");
    const char c = *_p++;
    switch (c) {
      case '"': s.push_back('"'); return;
      case '\\': s.push_back('\\'); return;
      case '/': s.push_back('/'); return;
      case 'b': s.push_back('\b'); return;
      case 'f': s.push_back('\f'); return;
      case 'n': s.push_back('\n'); return;
      case 'r': s.push_back('\r'); return;
      case 't': s.push_back('\t'); return;
      case 'u': break;
      default: --_p; hata("bad escape");
    }
    long v = onaltilik4();
    if (v >= 0xD800 && v <= 0xDBFF) {
      // A high surrogate takes the low one of the next escape with it.
      long alt = -1;
      if (_son - _p >= 6 && _p[0] == '\\' && _p[1] == 'u') {
        const char* geri = _p;
        _p += 2;
        alt = onaltilik4();
        if (alt < 0xDC00 || alt > 0xDFFF) {
          _p = geri;
          alt = -1;
        }
      }
      if (alt >= 0) {
        v = 0x10000 + ((v - 0xD800) << 10) + (alt - 0xDC00);
      } else if (_ayar.tek_vekil_yedek) {
        v = 0xFFFD;
      } else {
        hata("lone surrogate escape");
      }
    } else if (v >= 0xDC00 && v <= 0xDFFF) {
      if (!_ayar.tek_vekil_yedek) hata("lone surrogate escape");
      v = 0xFFFD;
    }
    metin::utf8_ekle(s, static_cast<char32_t>(v));
  }

  // A text at `_p`; `deger_mi` when it is a value (not a key), which may be taken over.
  std::string metin(bool deger_mi = false) {
    ++_p;
    const char* bas = _p;
    const char* q = _metin_duragi<true>(_p, _son);
    if (q < _son && *q == '"') {
      _p = q + 1;
      if (deger_mi && _devralinabilir && !_devralindi && _dizi_derinligi == 0 && !_yol.empty() &&
          static_cast<std::size_t>(q - bas) >= DEVRALINAN) {
        _devralindi = true;
        _devralinan_bas = static_cast<std::size_t>(bas - _bas);
        _devralinan_boy = static_cast<std::size_t>(q - bas);
        _devralinan_yol = _yol;
        return std::string();
      }
      return std::string(bas, q);
    }
    // Escapes only shorten a text: its raw length is room enough, taken at once.
    const char* kapanis = _metin_sonu(q, _son);
    std::string s;
    s.reserve(static_cast<std::size_t>(kapanis - bas));
    s.append(bas, q);
    _p = q;
    for (;;) {
      if (_p >= _son) hata("unterminated text");
      const auto c = static_cast<unsigned char>(*_p);
      if (c == '"') {
        ++_p;
        return s;
      }
      if (c == '\\') {
        kacis(s);
      } else if (c < 0x20) {
        hata("control character in text");
      }
      const char* d = _metin_duragi<true>(_p, _son);
      s.append(_p, d);
      _p = d;
    }
  }

  static bool rakam(char c) noexcept { return c >= '0' && c <= '9'; }

  Deger sayi() {
    const char* bas = _p;
    const bool eksi = *_p == '-';
    if (eksi) ++_p;
    if (_p >= _son || !rakam(*_p)) hata("digit expected");
    if (*_p == '0') {
      ++_p;
    } else {
      while (_p < _son && rakam(*_p)) ++_p;
    }
    bool gercek = false;
    if (_p < _son && *_p == '.') {
      ++_p;
      if (_p >= _son || !rakam(*_p)) hata("digit expected");
      while (_p < _son && rakam(*_p)) ++_p;
      gercek = true;
    }
    if (_p < _son && (*_p == 'e' || *_p == 'E')) {
      ++_p;
      if (_p < _son && (*_p == '+' || *_p == '-')) ++_p;
      if (_p >= _son || !rakam(*_p)) hata("digit expected");
      while (_p < _son && rakam(*_p)) ++_p;
      gercek = true;
    }
    if (!gercek) {
      // Integers keep their kind; one beyond the 64-bit ranges reads as a real.
      if (eksi) {
        std::int64_t v = 0;
        const auto r = std::from_chars(bas, _p, v);
        if (r.ec == std::errc() && r.ptr == _p) return Deger(v);
      } else {
        std::uint64_t v = 0;
        const auto r = std::from_chars(bas, _p, v);
        if (r.ec == std::errc() && r.ptr == _p) return Deger(v);
      }
    }
    double x = 0;
    const auto r = std::from_chars(bas, _p, x);
    if (r.ec == std::errc::result_out_of_range) {
      x = _strtod_c(bas, _p);
    } else if (r.ec != std::errc() || r.ptr != _p) {
      hata("bad number");
    }
    if (!std::isfinite(x)) hata("number out of range");
    return Deger(x);
  }

  const char* _bas;
  const char* _p;
  const char* _son;
  const OkumaAyari& _ayar;
  int _derinlik = 0;
  std::vector<std::pair<std::string, Deger>> _uyeler;
  // Taking a large text over (see `devral`): the keys from the top down to the value being
  // read, how many arrays enclose it, and the one text taken: where it stands in the input.
  bool _devralinabilir = false;
  bool _devralindi = false;
  bool _tekrar_goruldu = false;
  int _dizi_derinligi = 0;
  std::vector<std::string> _yol;
  std::vector<std::string> _devralinan_yol;
  std::size_t _devralinan_bas = 0;
  std::size_t _devralinan_boy = 0;
};

void _metin_ekle(std::string& o, std::string_view s) {
  if (!metin::utf8_gecerli(s)) {
    throw KodlamaHatasi("text is not valid UTF-8 and cannot be written as JSON");
  }
  static constexpr char _HEX[] = "0123456789abcdef";
  o.push_back('"');
  const char* p = s.data();
  const char* const son = p + s.size();
  while (p < son) {
    // Runs that need no escape go in whole.
    const char* d = _metin_duragi<true>(p, son);
    o.append(p, d);
    if (d == son) break;
    const char c = *d;
    p = d + 1;
    switch (c) {
      case '"': o.append("\\\""); break;
      case '\\': o.append("\\\\"); break;
      case '\b': o.append("\\b"); break;
      case '\t': o.append("\\t"); break;
      case '\n': o.append("\\n"); break;
      case '\f': o.append("\\f"); break;
      case '\r': o.append("\\r"); break;
      default: {
        const auto b = static_cast<unsigned char>(c);
        o.append("\\u00");
        o.push_back(_HEX[b >> 4]);
        o.push_back(_HEX[b & 0x0F]);
      }
    }
  }
  o.push_back('"');
}

class _Yazici {
 public:
  _Yazici(std::string& o, Duzen duzen)
      : _o(o), _girinti(duzen == Duzen::GIRINTI_2 ? 2 : duzen == Duzen::GIRINTI_1 ? 1 : 0),
        _kanonik(duzen == Duzen::KANONIK) {}

  void deger(const Deger& d, int seviye) {
    switch (d.type()) {
      case Deger::value_t::null: _o.append("null"); return;
      case Deger::value_t::boolean: _o.append(d.get<bool>() ? "true" : "false"); return;
      case Deger::value_t::number_integer:
        _o.append(std::to_string(d.get<std::int64_t>()));
        return;
      case Deger::value_t::number_unsigned:
        _o.append(std::to_string(d.get<std::uint64_t>()));
        return;
      case Deger::value_t::number_float: _o.append(gercek_yaz(d.get<double>())); return;
      case Deger::value_t::string: _metin_ekle(_o, d.get_ref<const std::string&>()); return;
      case Deger::value_t::array: dizi(d, seviye + 1); return;
      case Deger::value_t::object: nesne(d, seviye + 1); return;
      case Deger::value_t::binary: throw TurHatasi("binary values have no JSON form");
      case Deger::value_t::discarded: break;
    }
    throw GecersizDeger("a discarded value has no JSON form");
  }

 private:
  void derinlik(int seviye) const {
    if (seviye > AZAMI_DERINLIK) {
      throw GecersizDeger("JSON value nested deeper than " + std::to_string(AZAMI_DERINLIK));
    }
  }

  void satir(int seviye) {
    if (_girinti == 0) return;
    _o.append("\r\n");
    _o.append(static_cast<std::size_t>(seviye * _girinti), ' ');
  }

  void dizi(const Deger& d, int seviye) {
    derinlik(seviye);
    if (d.empty()) {
      _o.append("[]");
      return;
    }
    _o.push_back('[');
    bool ilk = true;
    for (const Deger& e : d) {
      if (!ilk) _o.push_back(',');
      ilk = false;
      satir(seviye);
      deger(e, seviye);
    }
    satir(seviye - 1);
    _o.push_back(']');
  }

  void nesne(const Deger& d, int seviye) {
    derinlik(seviye);
    if (d.empty()) {
      _o.append("{}");
      return;
    }
    std::vector<const std::pair<const std::string, Deger>*> uyeler;
    uyeler.reserve(d.size());
    for (const auto& u : d.get_ref<const Deger::object_t&>()) uyeler.push_back(&u);
    if (_kanonik) {
      // std::string compares as unsigned bytes: the byte order of UTF-8 is code point order.
      std::sort(uyeler.begin(), uyeler.end(),
                [](const auto* a, const auto* b) { return a->first < b->first; });
    }
    _o.push_back('{');
    bool ilk = true;
    for (const auto* u : uyeler) {
      if (!ilk) _o.push_back(',');
      ilk = false;
      satir(seviye);
      _metin_ekle(_o, u->first);
      _o.append(_kanonik ? ":" : ": ");
      deger(u->second, seviye);
    }
    satir(seviye - 1);
    _o.push_back('}');
  }

  std::string& _o;
  int _girinti;
  bool _kanonik;
};

}  // namespace

Deger oku(std::string_view metin, const OkumaAyari& ayar) {
  if (!metin::utf8_gecerli(metin)) throw CozmeHatasi("JSON text is not valid UTF-8");
  if (metin.substr(0, _BOM.size()) == _BOM) throw JsonHatasi("JSON text begins with a byte-order mark");
  return _Okuyucu(metin, ayar).belge();
}

Deger cdp_oku(std::string_view metin) {
  OkumaAyari ayar;
  ayar.tek_vekil_yedek = true;
  return oku(metin, ayar);
}

Deger cdp_oku_devral(std::string&& metin) {
  if (metin.size() < _Okuyucu::DEVRALINAN) return cdp_oku(metin);
  if (!metin::utf8_gecerli(metin)) throw CozmeHatasi("JSON text is not valid UTF-8");
  if (std::string_view(metin).substr(0, _BOM.size()) == _BOM)
    throw JsonHatasi("JSON text begins with a byte-order mark");
  OkumaAyari ayar;
  ayar.tek_vekil_yedek = true;
  std::string sahip = std::move(metin);
  return _Okuyucu::devral(sahip, ayar);
}

std::string yaz(const Deger& d, Duzen duzen) {
  std::string o;
  _Yazici(o, duzen).deger(d, 0);
  return o;
}

std::string metin_yaz(std::string_view s) {
  std::string o;
  o.reserve(s.size() + 2);
  _metin_ekle(o, s);
  return o;
}

std::string gercek_yaz(double x) {
  if (!std::isfinite(x)) throw GecersizDeger("NaN and infinities have no JSON form");
  // The shortest digits that read back to x, in the form [-]d[.ddd]e(+|-)dd.
  char tampon[64];
  const auto r = std::to_chars(tampon, tampon + sizeof tampon, x, std::chars_format::scientific);
  const std::string_view bilimsel(tampon, static_cast<std::size_t>(r.ptr - tampon));
  const std::size_t e = bilimsel.find('e');
  std::string_view mantis = bilimsel.substr(0, e);
  int us = 0;
  std::from_chars(bilimsel.data() + e + 1 + (bilimsel[e + 1] == '+' ? 1 : 0),
                  bilimsel.data() + bilimsel.size(), us);

  std::string sonuc;
  if (!mantis.empty() && mantis.front() == '-') {
    sonuc.push_back('-');
    mantis.remove_prefix(1);
  }
  std::string rakamlar;
  for (char c : mantis) {
    if (c != '.') rakamlar.push_back(c);
  }
  const int n = static_cast<int>(rakamlar.size());
  const int p = us + 1;  // x = 0.d1d2... * 10^p
  if (p > -4 && p <= 16) {
    if (p <= 0) {
      sonuc.append("0.");
      sonuc.append(static_cast<std::size_t>(-p), '0');
      sonuc.append(rakamlar);
    } else if (p >= n) {
      sonuc.append(rakamlar);
      sonuc.append(static_cast<std::size_t>(p - n), '0');
      sonuc.append(".0");
    } else {
      sonuc.append(rakamlar, 0, static_cast<std::size_t>(p));
      sonuc.push_back('.');
      sonuc.append(rakamlar, static_cast<std::size_t>(p));
    }
    return sonuc;
  }
  sonuc.push_back(rakamlar[0]);
  if (n > 1) {
    sonuc.push_back('.');
    sonuc.append(rakamlar, 1);
  }
  const int u = p - 1;
  sonuc.push_back('e');
  sonuc.push_back(u < 0 ? '-' : '+');
  const std::string us_metni = std::to_string(u < 0 ? -u : u);
  if (us_metni.size() < 2) sonuc.push_back('0');
  sonuc.append(us_metni);
  return sonuc;
}

namespace {

std::size_t _bosluk_sonu(std::string_view m, std::size_t i) {
  while (i < m.size() && (m[i] == ' ' || m[i] == '\t' || m[i] == '\n' || m[i] == '\r')) ++i;
  return i;
}

[[noreturn]] void _yersiz() { throw JsonHatasi("JSON text ends or breaks where a value was sought"); }

// The end of the string token that begins at `i` (its opening quote): just past its closing
// quote.
std::size_t _metin_sonu(std::string_view m, std::size_t i) {
  for (++i; i < m.size(); ++i) {
    if (m[i] == '\\')
      ++i;
    else if (m[i] == '"')
      return i + 1;
  }
  _yersiz();
}

// The end of the value that begins at `i`; nested containers are skipped by counting, never
// by descending.
std::size_t _deger_sonu(std::string_view m, std::size_t i) {
  if (i >= m.size()) _yersiz();
  if (m[i] == '"') return _metin_sonu(m, i);
  if (m[i] == '{' || m[i] == '[') {
    std::size_t derinlik = 0;
    while (i < m.size()) {
      const char c = m[i];
      if (c == '"') {
        i = _metin_sonu(m, i);
        continue;
      }
      if (c == '{' || c == '[') ++derinlik;
      if (c == '}' || c == ']') --derinlik;
      ++i;
      if (derinlik == 0) return i;
    }
    _yersiz();
  }
  while (i < m.size() && m[i] != ',' && m[i] != '}' && m[i] != ']' && m[i] != ' ' &&
         m[i] != '\t' && m[i] != '\n' && m[i] != '\r')
    ++i;
  return i;
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> deger_yeri(
    std::string_view metin, std::initializer_list<std::string_view> yol, const OkumaAyari& ayar) {
  std::size_t bas = _bosluk_sonu(metin, 0);
  std::size_t son = _deger_sonu(metin, bas);
  for (std::string_view ad : yol) {
    if (metin[bas] != '{') return std::nullopt;
    std::optional<std::pair<std::size_t, std::size_t>> bulunan;
    std::size_t i = _bosluk_sonu(metin, bas + 1);
    if (i >= metin.size()) _yersiz();
    while (metin[i] != '}') {
      if (metin[i] != '"') _yersiz();
      const std::size_t anahtar_sonu = _metin_sonu(metin, i);
      const std::string_view anahtar = metin.substr(i, anahtar_sonu - i);
      // Most keys hold no escape and are their own text.
      const bool esit = anahtar.find('\\') == std::string_view::npos
                            ? anahtar.substr(1, anahtar.size() - 2) == ad
                            : oku(anahtar, ayar).get_ref<const std::string&>() == ad;
      i = _bosluk_sonu(metin, anahtar_sonu);
      if (i >= metin.size() || metin[i] != ':') _yersiz();
      i = _bosluk_sonu(metin, i + 1);
      const std::size_t deger_sonu = _deger_sonu(metin, i);
      if (esit) bulunan = std::make_pair(i, deger_sonu);
      i = _bosluk_sonu(metin, deger_sonu);
      if (i >= metin.size()) _yersiz();
      if (metin[i] == ',') i = _bosluk_sonu(metin, i + 1);
      if (i >= metin.size()) _yersiz();
    }
    if (!bulunan) return std::nullopt;
    std::tie(bas, son) = *bulunan;
  }
  return std::make_pair(bas, son - bas);
}

}  // namespace kestrova::cekirdek::json
