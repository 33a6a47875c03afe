// Stored site data (see site_verisi.hpp).
#include "kestrova/sistem/yakalayici/site_verisi.hpp"

#include "kestrova/cekirdek/warc.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/yakalayici/baglanti.hpp"
#include "kestrova/sistem/yakalayici/betikler.hpp"
#include "kestrova/sistem/yakalayici/komut.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"

namespace kestrova::sistem::yakalayici {

namespace {

// Finds out what the browser profile already held of a site and turns it into one note of the
// capture. The work is split around the navigation: _site_verisini_izle asks the browser for
// cookies and storage and plants a counting script beforehand, and _site_verisini_yaz reads that
// count afterwards. SiteGozlemi carries the answers and the counter's name between the two steps.
// An error reply costs only the one answer, while a missing reply ends the call.
const gunluk::Gunlukcu _log("kestrova.sistem.yakalayici");

}  // namespace

SiteVerisi _site_verisi(SayfaBaglantisi& sayfa, const std::string& adres) {
  SiteVerisi v;
  json::Deger c = json::Deger::object();
  c["urls"] = json::Deger::array({adres});
  try {
    const json::Deger cevap = sayfa.komut("Network.getCookies", c, OTURUM_SURESI);
    const json::Deger* cerezler = _uye(cevap, "cookies");
    v.cerez = cerezler && cerezler->is_array() && !cerezler->empty();
  } catch (const cdp::CdpHatasi& e) {
    // No reply at all is passed on; an error reply leaves cerez false and the storage is still
    // asked for.
    if (_yanitsiz(e)) throw;
    _log.info("the profile's cookies for the site not known: %s", e.tur_adi());
  }
  const auto sema = adres.find("://");
  if (sema == std::string::npos || !(adres.starts_with("http://") || adres.starts_with("https://")))
    return v;
  json::Deger k = json::Deger::object();
  k["origin"] = adres.substr(0, sema + 3) + cekirdek::warc::_url_bol(adres).sunucu;
  try {
    const json::Deger cevap = sayfa.komut("Storage.getUsageAndQuota", k, OTURUM_SURESI);
    const json::Deger* dokum = _uye(cevap, "usageBreakdown");
    if (dokum && dokum->is_array())
      for (const auto& d : *dokum) {
        const json::Deger* kullanim = _uye(d, "usage");
        // One kind in use is enough: usages of 0, 4096 and 0 give true, as a later zero resets
        // nothing.
        if (kullanim && kullanim->is_number() && kullanim->get<double>() > 0) v.depo = true;
      }
  } catch (const cdp::CdpHatasi& e) {
    if (_yanitsiz(e)) throw;
    _log.info("the profile's storage for the site not known: %s", e.tur_adi());
  }
  return v;
}

SiteGozlemi _site_verisini_izle(SayfaBaglantisi& sayfa, const std::string& adres) {
  SiteGozlemi g{_site_verisi(sayfa, adres), _gizli_ad()};
  _dunyayi_iste(sayfa);
  try {
    json::Deger b = json::Deger::object();
    b["source"] = _yerel_depo_betigi(g.yerel_depo);
    b["worldName"] = sayfa.dunya.ad;
    sayfa.komut("Page.addScriptToEvaluateOnNewDocument", b, OTURUM_SURESI);
  } catch (const cdp::CdpHatasi& e) {
    if (_yanitsiz(e)) throw;
    _log.info("the profile's local storage for the site not known: %s", e.tur_adi());
    // The empty name tells _site_verisini_yaz to read no count, so yerel stays unknown instead of
    // turning into "no".
    g.yerel_depo.clear();
  }
  return g;
}

void _site_verisini_yaz(SayfaBaglantisi& sayfa, SiteGozlemi& site, std::int64_t belgeler,
                        std::vector<std::string>& notlar) {
  // The local storage the first document found, while it is the main frame's document.
  if (!site.yerel_depo.empty() && belgeler == 1) {
    // The counter gives null where the page's storage could not be read; yerel then stays unset,
    // whereas a count of 0 sets it to false.
    auto n = _degerlendir(sayfa, _yerel_depo_sayaci(site.yerel_depo));
    if (n && n->is_number()) site.veri.yerel = n->get<double>() > 0;
  }
  if (site.veri.var()) {
    notlar.emplace_back("profil_site_verisi");
    _log.info("the profile held data of the site as the capture began: cookies %s, storage %s, "
              "local storage %s",
              site.veri.cerez ? "yes" : "no", site.veri.depo ? "yes" : "no",
              site.veri.yerel ? (*site.veri.yerel ? "yes" : "no") : "not known");
  }
}

}  // namespace kestrova::sistem::yakalayici
