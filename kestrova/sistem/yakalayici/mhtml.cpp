// The MHTML snapshot (see mhtml.hpp).
#include "kestrova/sistem/yakalayici/mhtml.hpp"

#include "kestrova/cekirdek/base64.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/yakalayici/baglanti.hpp"
#include "kestrova/sistem/yakalayici/betikler.hpp"
#include "kestrova/sistem/yakalayici/klasor.hpp"
#include "kestrova/sistem/yakalayici/komut.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"

#include <unordered_set>

namespace kestrova::sistem::yakalayici {

namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.yakalayici");

}  // namespace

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

bool _mhtml_parcasi_var(std::string_view mhtml, std::string_view adres) {
  const std::string satir = "Content-Location: " + std::string(adres);
  for (std::size_t i = mhtml.find(satir); i != std::string_view::npos; i = mhtml.find(satir, i + 1)) {
    const std::size_t son = i + satir.size();
    if (son == mhtml.size() || mhtml[son] == '\r' || mhtml[son] == '\n') return true;
  }
  return false;
}

std::int64_t _mhtml_eksik_yazi_tipi(const std::vector<json::Deger>& yanitlar,
                                    std::string_view mhtml) {
  std::unordered_set<std::string> gorulen;
  std::int64_t eksik = 0;
  for (const auto& y : yanitlar) {
    const json::Deger* tur = _uye(y, "tur");
    const json::Deger* url = _uye(y, "url");
    const json::Deger* durum = _uye(y, "durum");
    if (!tur || *tur != "Font" || !url || !url->is_string() || !durum ||
        !durum->is_number() || durum->get<double>() < 200 || durum->get<double>() >= 300)
      continue;
    const std::string& adres = url->get_ref<const std::string&>();
    if (!gorulen.insert(adres).second) continue;
    if (!_mhtml_parcasi_var(mhtml, adres)) ++eksik;
  }
  return eksik;
}

std::vector<std::string> _mhtml_kayip_notlari(const std::optional<json::Deger>& kayiplar,
                                              std::string_view mhtml) {
  std::vector<std::string> notlar;
  // The page's answer is outside input: anything but the four values says nothing.
  if (!kayiplar || !kayiplar->is_array() || kayiplar->size() != 4) return notlar;
  const json::Deger& k = *kayiplar;
  const auto var = [](const json::Deger& d) { return d.is_number() && d.get<double>() > 0; };
  if (var(k[0])) notlar.emplace_back("mhtml_tuval");
  if (var(k[1])) notlar.emplace_back("mhtml_golge_stil");
  if (var(k[2])) notlar.emplace_back("mhtml_olusturulan_stil");
  if (k[3].is_array()) {
    for (std::size_t i = 0; i < k[3].size() && i < 64; ++i) {
      const json::Deger& a = k[3][i];
      if (!a.is_string()) continue;
      const std::string& adres = a.get_ref<const std::string&>();
      // A poster written into the page's markup itself (a data: address) goes with it.
      const bool agdan = adres.starts_with("http:") || adres.starts_with("https:");
      if (agdan && !_mhtml_parcasi_var(mhtml, adres)) {
        notlar.emplace_back("mhtml_video_kapak");
        break;
      }
    }
  }
  return notlar;
}

std::optional<json::Deger> _anlik_al(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor,
                                     double sure, std::vector<std::string>& notlar,
                                     std::vector<std::string>& yazilamayan) {
  json::Deger p = json::Deger::object();
  p["format"] = "mhtml";
  std::optional<json::Deger> anlik;
  try {
    anlik = sayfa.komut("Page.captureSnapshot", p, sure);
  } catch (const cdp::CdpHatasi& e) {
    _log.warning("MHTML snapshot skipped: %s", e.tur_adi());
    notlar.emplace_back("mhtml_sure_asimi");
    yazilamayan.emplace_back("sayfa.mhtml");
  }
  if (anlik) {
    const json::Deger* veri = _uye(*anlik, "data");
    if (!veri || !veri->is_string()) throw GecersizDeger("MHTML reply without data");
    _dosya_yaz(klasor, "sayfa.mhtml", veri->get_ref<const std::string&>());
  }
  return anlik;
}

void _anlik_notlari(SayfaBaglantisi& sayfa, const std::vector<json::Deger>& yanitlar,
                    std::string_view mhtml, std::vector<std::string>& notlar) {
  // The snapshot may lack web fonts the page was drawn in: the record says so.
  const std::int64_t eksik_yazi = _mhtml_eksik_yazi_tipi(yanitlar, mhtml);
  if (eksik_yazi > 0) {
    notlar.emplace_back("mhtml_yazi_tipi_eksik");
    _log.info("MHTML snapshot lacks %d web fonts of the page", eksik_yazi);
  }
  // Nor can its readers show a document kept in UTF-16.
  const std::int64_t iki_baytli = _mhtml_iki_baytli_metin(mhtml);
  if (iki_baytli > 0) {
    notlar.emplace_back("mhtml_utf16");
    _log.info("MHTML snapshot holds %d text parts in a two-byte encoding", iki_baytli);
  }
  // Nor what it keeps of the page without its look.
  for (auto& n : _mhtml_kayip_notlari(_degerlendir(sayfa, MHTML_KAYIPLARI), mhtml)) {
    _log.info("MHTML snapshot note: %s", n);
    notlar.push_back(std::move(n));
  }
}

}  // namespace kestrova::sistem::yakalayici
