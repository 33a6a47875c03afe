// What the record says of each picture (see resim_kaydi.hpp).
#include "kestrova/sistem/yakalayici/resim_kaydi.hpp"

#include "kestrova/sistem/yakalayici/goruntu.hpp"
#include "kestrova/sistem/yakalayici/komut.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace kestrova::sistem::yakalayici {

namespace {

// The whole number `ad` of `m`, or `yoksa`.
std::int64_t _tam_uye(const json::Deger& m, const char* ad, std::int64_t yoksa = 0) {
  const json::Deger* d = _uye(m, ad);
  return d && d->is_number() ? _tam(d->get<double>()) : yoksa;
}

// The number at `i` of the array `ad` of `m`, or none.
std::optional<std::int64_t> _dizide(const json::Deger& m, const char* ad, std::size_t i) {
  const json::Deger* d = _uye(m, ad);
  if (!d || !d->is_array() || d->size() <= i || !(*d)[i].is_number()) return std::nullopt;
  return _tam((*d)[i].get<double>());
}

// A picture's entry: rows `ilk` to `son` (from 1), `ortusme` of them shown before.
json::Deger _resim(const std::string& dosya, std::int64_t ilk, std::int64_t son,
                   std::int64_t ortusme) {
  json::Deger r = json::Deger::object();
  r["dosya"] = dosya;
  r["satirlar"] = json::Deger::array({ilk, std::max(son, ilk)});
  r["ortusme"] = std::max<std::int64_t>(ortusme, 0);
  return r;
}

}  // namespace

json::Deger _resim_satirlari(const json::Deger& goruntu, std::int64_t sayfa_boyu) {
  json::Deger r = json::Deger::array();
  const json::Deger* y = _uye(goruntu, "yontem");
  if (!y || !y->is_string()) return r;
  const std::string yontem = y->get<std::string>();
  const std::int64_t adet = std::max<std::int64_t>(_tam_uye(goruntu, "adet"), 0);
  const std::vector<std::string> adlar = goruntu_adlari(adet);
  // Slices of the full page, from the row where they begin (below the top for an address that
  // names a part of a long page).
  if (yontem == "tam") {
    const std::int64_t ilk = std::max<std::int64_t>(_tam_uye(goruntu, "ilk_satir"), 0);
    const auto d = dilimler(std::max<std::int64_t>(_tam_uye(goruntu, "kapsanan_px") - ilk, 0));
    for (std::size_t i = 0; i < adlar.size() && i < d.size(); ++i)
      r.push_back(_resim(adlar[i], ilk + d[i].first + 1, ilk + d[i].first + d[i].second, 0));
    return r;
  }
  if (yontem != "ekran" && yontem != "oge") return r;
  // An element's pictures name the rows of its content each shows (from, to not included),
  // also where the last one shows the document at its bottom.
  if (const json::Deger* satirlar = _uye(goruntu, "satirlar");
      yontem == "oge" && satirlar && satirlar->is_array()) {
    std::int64_t onceki_son = 0;
    for (std::size_t i = 0; i < adlar.size() && i < satirlar->size(); ++i) {
      const json::Deger& s = (*satirlar)[i];
      if (!s.is_array() || s.size() != 2 || !s[0].is_number() || !s[1].is_number()) break;
      const std::int64_t ust = _tam(s[0].get<double>()), son = _tam(s[1].get<double>());
      r.push_back(_resim(adlar[i], ust + 1, son, i == 0 ? 0 : std::min(onceki_son, son) - ust));
      onceki_son = son;
    }
    return r;
  }
  // A screen shows `boy` rows from its position on; an element's content rows from its
  // position and the rows of it hidden above the window on. Screens of a page wider than the
  // window stand in columns: a screen overlaps the one before it in its own column.
  const std::optional<std::int64_t> boy =
      yontem == "oge" ? _dizide(goruntu, "kutu", 3) : _dizide(goruntu, "ekran_px", 1);
  const json::Deger* konumlar = _uye(goruntu, "konumlar");
  if (!boy || *boy <= 0 || !konumlar || !konumlar->is_array()) return r;
  const json::Deger* konumlar_x = _uye(goruntu, "konumlar_x");
  const std::int64_t gizli = yontem == "oge" ? _tam_uye(goruntu, "gizli_px") : 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> sutun_sonlari;  // column x, its last row
  for (std::size_t i = 0; i < adlar.size() && i < konumlar->size(); ++i) {
    if (!(*konumlar)[i].is_number()) break;
    std::int64_t x = 0;
    if (konumlar_x && konumlar_x->is_array() && i < konumlar_x->size() &&
        (*konumlar_x)[i].is_number())
      x = _tam((*konumlar_x)[i].get<double>());
    const std::int64_t ust = _tam((*konumlar)[i].get<double>()) + gizli;
    const std::int64_t son = std::min(ust + *boy, std::max(sayfa_boyu, ust + 1));
    auto sutun = std::find_if(sutun_sonlari.begin(), sutun_sonlari.end(),
                              [x](const auto& s) { return s.first == x; });
    const std::int64_t ortusme = sutun == sutun_sonlari.end() ? 0 : sutun->second - ust;
    r.push_back(_resim(adlar[i], ust + 1, son, ortusme));
    if (sutun == sutun_sonlari.end())
      sutun_sonlari.emplace_back(x, son);
    else
      sutun->second = son;
  }
  return r;
}

std::vector<std::string> _ayni_resimler(const dosya::Klasor& klasor, const json::Deger& resimler) {
  // A screen's picture is a few MiB; one far larger is not compared.
  static constexpr std::size_t SINIR = std::size_t{256} << 20;
  std::vector<std::string> r;
  std::optional<std::string> onceki;
  for (const auto& p : resimler) {
    const json::Deger* d = _uye(p, "dosya");
    if (!d || !d->is_string()) continue;
    std::optional<std::string> bu;
    try {
      bu = dosya::tamamini_oku(klasor.okumaya_ac(d->get<std::string>()).fd(), SINIR);
    } catch (const Hata&) {
    }
    if (bu && onceki && *bu == *onceki) r.push_back(d->get<std::string>());
    onceki = std::move(bu);
  }
  return r;
}

std::string _renk_duzeni(SayfaBaglantisi& sayfa) {
  const auto koyu = _degerlendir(
      sayfa, "(() => { const m = window.matchMedia && window.matchMedia('(prefers-color-scheme: dark)'); "
             "return m ? m.matches : null; })()");
  if (!koyu || !koyu->is_boolean()) return {};
  return koyu->get<bool>() ? "dark" : "light";
}

}  // namespace kestrova::sistem::yakalayici
