// Dialogs (see diyaloglar.hpp).
#include "kestrova/sistem/yakalayici/diyaloglar.hpp"

#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/yakalayici/baglanti.hpp"
#include "kestrova/sistem/yakalayici/betikler.hpp"
#include "kestrova/sistem/yakalayici/komut.hpp"
#include "kestrova/sistem/yakalayici/olaylar.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"

#include <algorithm>
#include <limits>

namespace kestrova::sistem::yakalayici {

namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.yakalayici");

// The first `en_cok` code points of a UTF-8 text; `kesik` tells whether anything was left off.
std::string _bastan(const std::string& metin, std::size_t en_cok, bool& kesik) {
  const std::string_view bas = cekirdek::metin::ilk_kod_noktalari(metin, en_cok);
  kesik = bas.size() < metin.size();
  return std::string(bas);
}

}  // namespace

void DiyalogKaydi::adim(std::string_view kod) {
  std::lock_guard kilit(_kilit);
  _adim = std::string(kod);
}

void DiyalogKaydi::ekle(const json::Deger& params) {
  const json::Deger* tur = _uye(params, "type");
  const json::Deger* mesaj = _uye(params, "message");
  bool tur_kesik = false, kesik = false;
  // The type is one of the browser's few names; bounded all the same, as it is outside input.
  std::string tur_metni =
      _bastan(tur && tur->is_string() ? tur->get<std::string>() : std::string(), 32, tur_kesik);
  std::string mesaj_metni = _bastan(
      mesaj && mesaj->is_string() ? mesaj->get<std::string>() : std::string(), DIYALOG_METNI,
      kesik);
  std::lock_guard kilit(_kilit);
  ++_adet;
  if (_liste.size() >= DIYALOG_LISTESI) return;
  json::Deger d = json::Deger::object();
  d["tur"] = std::move(tur_metni);
  d["mesaj"] = std::move(mesaj_metni);
  d["kesik"] = kesik;
  d["adim"] = _adim;
  _liste.push_back(std::move(d));
}

void DiyalogKaydi::cerceve_ekle(const std::string& oturum) {
  std::lock_guard kilit(_kilit);
  if (_cerceveler.size() < IZ_SINIRI) _cerceveler.insert(oturum);
}

void DiyalogKaydi::cerceve_sil(const std::string& oturum) {
  std::lock_guard kilit(_kilit);
  _cerceveler.erase(oturum);
}

std::vector<std::string> DiyalogKaydi::cerceveler() const {
  std::lock_guard kilit(_kilit);
  return {_cerceveler.begin(), _cerceveler.end()};
}

void DiyalogKaydi::say(std::int64_t n) {
  std::lock_guard kilit(_kilit);
  _adet += n;
}

std::int64_t DiyalogKaydi::adet() const {
  std::lock_guard kilit(_kilit);
  return _adet;
}

json::Deger DiyalogKaydi::json() const {
  std::lock_guard kilit(_kilit);
  json::Deger r = json::Deger::object();
  r["adet"] = _adet;
  r["liste"] = _liste;
  return r;
}

json::Deger _diyalog_yaniti() {
  json::Deger p = json::Deger::object();
  p["accept"] = false;
  return p;
}

bool Kayitlar::diyaloglari_baglantiya_birak() {
  if (!_baglanti_kapatir) _baglanti_kapatir = _sayfa.diyaloglari_kapat(diyaloglar);
  return _baglanti_kapatir;
}

void Kayitlar::_diyalog(const json::Deger& olay) {
  if (_baglanti_kapatir) return;  // dismissed and noted by the connection already
  const json::Deger* p = _uye(olay, "params");
  diyaloglar.ekle(p ? *p : json::Deger::object());
  try {
    _sayfa.oturum_komut(_metin_uye(olay, "sessionId"), "Page.handleJavaScriptDialog",
                        _diyalog_yaniti(), _sure(DIYALOG_SURESI));
  } catch (const cdp::CdpHatasi&) {
    // No dialog is showing any more: the page's own navigation closed it.
  }
}

void _diyalogu_kapat(cdp::Sayfa& sayfa, const json::Deger& olay, DiyalogKaydi& kayit) {
  const json::Deger* oturum = _uye(olay, "sessionId");
  sayfa.yanitsiz("Page.handleJavaScriptDialog", _diyalog_yaniti(),
                 oturum && oturum->is_string() ? oturum->get_ref<const std::string&>()
                                               : std::string_view(),
                 DIYALOG_SURESI);
  const json::Deger* p = _uye(olay, "params");
  kayit.ekle(p ? *p : json::Deger::object());
}

void _yazdirmalari_say(SayfaBaglantisi& sayfa, Kayitlar& kayit) {
  if (kayit.tutmalar.yazdirma.empty()) return;
  const std::string sayac = _yazdirma_sayaci(kayit.tutmalar.yazdirma);
  auto sayi = _degerlendir(sayfa, sayac);
  std::int64_t n = sayi && sayi->is_number_integer() ? sayi->get<std::int64_t>() : 0;
  // And those of the frames in a process of their own that are still there, within one
  // dismissal's time in all; a frame that went meanwhile took its count along.
  const double son = _saat() + DIYALOG_SURESI;
  for (const auto& o : kayit.diyaloglar.cerceveler()) {
    const auto deger = _cercevenin_dunyasinda(sayfa, o, kayit.tutmalar.dunya, sayac,
                                              std::max(son - _saat(), KISA_SURE));
    if (!deger) _log.info("print requests of a frame not counted: %s", "no answer");
    const std::int64_t v = deger && deger->is_number_integer() ? deger->get<std::int64_t>() : 0;
    if (v > 0)
      n = v > std::numeric_limits<std::int64_t>::max() - n
              ? std::numeric_limits<std::int64_t>::max()
              : n + v;
  }
  json::Deger d = json::Deger::object();
  d["type"] = "print";
  d["message"] = "";
  // The count comes from the page: what is listed is bounded, the rest only counted.
  const std::int64_t liste = std::clamp<std::int64_t>(n, 0, DIYALOG_LISTESI);
  for (std::int64_t i = 0; i < liste; ++i) kayit.diyaloglar.ekle(d);
  if (n > liste) kayit.diyaloglar.say(n - liste);
}

}  // namespace kestrova::sistem::yakalayici
