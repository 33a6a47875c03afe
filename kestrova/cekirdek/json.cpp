#include "kestrova/cekirdek/json.hpp"

#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/hata.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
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

// The value of a "\uXXXX" escape whose backslash stands at `i`, or -1.
long _kacis_degeri(std::string_view s, std::size_t i) noexcept {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  long v = 0;
  for (std::size_t k = i + 2; k < i + 6; ++k) {
    const int h = _onaltilik(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// One pass over the text before the parser sees it: refuses nesting deeper than the limit
// (so no parse and no later walk over the value can run out of stack), and, when asked,
// rewrites every lone surrogate escape to "\ufffd". Escapes are taken in order, so the "u"
// of "\\u0041" (an escaped backslash, then "u0041") is never read as an escape. Gives true
// when `duzeltilmis` holds a rewritten text; syntax faults are left to the parser.
bool _on_tara(std::string_view s, const OkumaAyari& ayar, std::string& duzeltilmis) {
  bool kopya = false;
  std::size_t kopyalanan = 0;  // bytes of `s` already copied into `duzeltilmis`
  auto degistir = [&](std::size_t i, std::size_t n) {
    if (!kopya) {
      duzeltilmis.reserve(s.size() + 16);
      kopya = true;
    }
    duzeltilmis.append(s.substr(kopyalanan, i - kopyalanan));
    duzeltilmis.append("\\ufffd");
    kopyalanan = i + n;
  };

  long derinlik = 0;
  bool metinde = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (!metinde) {
      if (c == '"') {
        metinde = true;
      } else if (c == '[' || c == '{') {
        if (++derinlik > ayar.azami_derinlik) {
          throw JsonHatasi("JSON nested deeper than " + std::to_string(ayar.azami_derinlik));
        }
      } else if (c == ']' || c == '}') {
        if (derinlik > 0) --derinlik;
      }
      continue;
    }
    if (c == '"') {
      metinde = false;
    } else if (c == '\\') {
      const long v = _kacis_degeri(s, i);
      if (v < 0) {
        ++i;  // the escaped character (a bad escape is the parser's to report)
        continue;
      }
      if (ayar.tek_vekil_yedek && v >= 0xD800 && v <= 0xDFFF) {
        const long sonraki = v <= 0xDBFF ? _kacis_degeri(s, i + 6) : -1;
        if (sonraki >= 0xDC00 && sonraki <= 0xDFFF) {
          i += 11;  // a proper pair
          continue;
        }
        degistir(i, 6);
      }
      i += 5;
    }
  }
  if (kopya) duzeltilmis.append(s.substr(kopyalanan));
  return kopya;
}

void _metin_ekle(std::string& o, std::string_view s) {
  if (!metin::utf8_gecerli(s)) {
    throw KodlamaHatasi("text is not valid UTF-8 and cannot be written as JSON");
  }
  static constexpr char _HEX[] = "0123456789abcdef";
  o.push_back('"');
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"': o.append("\\\""); break;
      case '\\': o.append("\\\\"); break;
      case '\b': o.append("\\b"); break;
      case '\t': o.append("\\t"); break;
      case '\n': o.append("\\n"); break;
      case '\f': o.append("\\f"); break;
      case '\r': o.append("\\r"); break;
      default:
        if (b < 0x20) {
          o.append("\\u00");
          o.push_back(_HEX[b >> 4]);
          o.push_back(_HEX[b & 0x0F]);
        } else {
          o.push_back(c);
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
  std::string duzeltilmis;
  const std::string_view girdi = _on_tara(metin, ayar, duzeltilmis) ? duzeltilmis : metin;
  try {
    // Strict: exactly one value; the parser refuses raw control characters in strings and
    // keeps the last of a repeated key at the first key's place (ordered_map's operator[]).
    return Deger::parse(girdi.begin(), girdi.end(), nullptr, true, false);
  } catch (const Deger::parse_error& e) {
    throw JsonHatasi("invalid JSON near byte " + std::to_string(e.byte));
  } catch (const Deger::exception& e) {
    // out_of_range: a number too large for a double
    throw JsonHatasi("invalid JSON value (error " + std::to_string(e.id) + ")");
  }
}

Deger cdp_oku(std::string_view metin) {
  OkumaAyari ayar;
  ayar.tek_vekil_yedek = true;
  return oku(metin, ayar);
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

}  // namespace kestrova::cekirdek::json
