// Preload and deep scrolling (see kaydirma.hpp).
#include "kestrova/sistem/yakalayici/kaydirma.hpp"

#include "kestrova/sistem/yakalayici/baglanti.hpp"
#include "kestrova/sistem/yakalayici/betikler.hpp"
#include "kestrova/sistem/yakalayici/kayit.hpp"
#include "kestrova/sistem/yakalayici/komut.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kestrova::sistem::yakalayici {

json::Deger _kaydir(SayfaBaglantisi& sayfa, Kayitlar& kayit, const Iptal& iptal,
                    int en_cok_ekran, int en_cok_s, std::vector<std::string>& notlar) {
  static constexpr std::string_view BOY = "document.scrollingElement.scrollHeight";
  static constexpr std::string_view ALTTA =
      "window.scrollY + window.innerHeight >= document.scrollingElement.scrollHeight - 2";
  const double t0 = _saat();
  int ekran = 0;
  int bosuna = 0;
  std::string durma = "sonu";
  auto onceki = _degerlendir(sayfa, BOY);
  while (bosuna < SONA_ULASTI) {
    if (ekran >= en_cok_ekran || _saat() - t0 >= en_cok_s) {
      durma = "sinir";
      notlar.emplace_back("kaydirma_sinir");
      break;
    }
    _degerlendir(sayfa, "window.scrollBy(0, window.innerHeight)");
    _bekle(sayfa, 1.0, kayit, iptal);
    ++ekran;
    auto boy = _degerlendir(sayfa, BOY);
    auto altta = _degerlendir(sayfa, ALTTA);
    bool dipte = altta && altta->is_boolean() && altta->get<bool>();
    if (dipte && boy == onceki) {
      ++bosuna;
    } else {
      bosuna = 0;
    }
    onceki = std::move(boy);
  }
  _degerlendir(sayfa, "window.scrollTo(0, 0)");
  _bekle(sayfa, 1.0, kayit, iptal);
  json::Deger r = json::Deger::object();
  r["ekran"] = ekran;
  r["s"] = _bir_ondalik(_saat() - t0);
  r["durma"] = durma;
  r["en_cok_ekran"] = en_cok_ekran;
  r["en_cok_s"] = en_cok_s;
  return r;
}

std::optional<std::string> _ana_kaydirici(SayfaBaglantisi& sayfa) {
  json::Deger p = json::Deger::object();
  p["expression"] = std::string(ANA_KAYDIRICI);
  p["returnByValue"] = false;
  json::Deger cevap = _dunyada_degerlendir(sayfa, std::move(p), KOMUT_SURESI);
  const json::Deger* sonuc = _uye(cevap, "result");
  if (!sonuc) throw GecersizDeger("Runtime.evaluate reply without result");
  // A script that threw, or found none, gives no element.
  if (_uye(cevap, "exceptionDetails")) return std::nullopt;
  const json::Deger* tur = _uye(*sonuc, "type");
  const json::Deger* alt = _uye(*sonuc, "subtype");
  const json::Deger* nesne = _uye(*sonuc, "objectId");
  if (!tur || *tur != "object" || !alt || *alt != "node" || !nesne || !nesne->is_string() ||
      nesne->get_ref<const std::string&>().empty())
    return std::nullopt;
  return nesne->get<std::string>();
}

std::int64_t _oge_konumu(SayfaBaglantisi& sayfa, const std::string& nesne) {
  auto y = _nesnede(sayfa, nesne, "function() { return this.scrollTop; }");
  if (!y || !y->is_number()) throw GecersizDeger("scroll position of the container not given");
  return _tam(y->get<double>());
}

void _oge_kaydir(SayfaBaglantisi& sayfa, const std::string& nesne, std::int64_t y) {
  _nesnede(sayfa, nesne, "function(y) { this.scrollTop = y; }", json::Deger::array({y}));
}

OgeKutusu _oge_kutusu(SayfaBaglantisi& sayfa, const std::string& nesne) {
  static constexpr std::string_view OLCU =
      "function() { const r = this.getBoundingClientRect(); "
      "const ust = r.top + this.clientTop, sol = r.left + this.clientLeft; "
      "const y = Math.max(ust, 0), x = Math.max(sol, 0); "
      "return [x, y, Math.min(sol + this.clientWidth, window.innerWidth) - x, "
      "Math.min(ust + this.clientHeight, window.innerHeight) - y, this.scrollHeight, y - ust]; }";
  auto d = _nesnede(sayfa, nesne, OLCU);
  if (!d || !d->is_array() || d->size() != 6) throw GecersizDeger("container size not given");
  std::array<std::int64_t, 6> v{};
  for (std::size_t i = 0; i < 6; ++i) {
    if (!(*d)[i].is_number()) throw GecersizDeger("container size not given");
    // Whole pixels: a partial pixel of the box counts, one of the content does not.
    const double x = (*d)[i].get<double>();
    v[i] = i == 4 ? _tam(x) : _tam(std::round(x));
  }
  OgeKutusu k;
  k.x = v[0];
  k.y = v[1];
  k.en = std::max<std::int64_t>(v[2], 0);
  k.boy = std::max<std::int64_t>(v[3], 0);
  k.icerik = std::max<std::int64_t>(v[4], 0);
  k.gizli = std::max<std::int64_t>(v[5], 0);
  return k;
}

OgeOnYuklemesi _oge_on_yukle(SayfaBaglantisi& sayfa, const std::string& nesne, Kayitlar& kayit,
                             const Iptal& iptal, int en_cok_adim, double son) {
  OgeOnYuklemesi r;
  const OgeKutusu k = _oge_kutusu(sayfa, nesne);
  if (k.boy <= 0) return r;
  while (r.adim < en_cok_adim) {
    if (_saat() >= son) {
      r.sinir = true;
      break;
    }
    auto kaydi = _nesnede(sayfa, nesne,
                          "function(a) { const y = this.scrollTop; this.scrollTop = y + a; "
                          "return this.scrollTop > y; }",
                          json::Deger::array({k.boy}));
    _bekle(sayfa, 0.8, kayit, iptal);
    ++r.adim;
    if (!(kaydi && kaydi->is_boolean() && kaydi->get<bool>())) break;
    r.kaydi = true;
  }
  _oge_kaydir(sayfa, nesne, 0);
  return r;
}

}  // namespace kestrova::sistem::yakalayici
