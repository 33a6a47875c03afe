// Video (see video.hpp).
#include "kestrova/sistem/yakalayici/video.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/yakalayici/baglanti.hpp"
#include "kestrova/sistem/yakalayici/betikler.hpp"
#include "kestrova/sistem/yakalayici/komut.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"

#include <cxxabi.h>

namespace kestrova::sistem::yakalayici {

namespace {

// Ties one recorder to one capture and settles what the record and its notes say of the video. A
// successful baslat leaves _kaydedici set, and either durdur or vazgec then takes it and clears
// it, so the recorder is ended once. The outcome stays in bilgi, which later calls of durdur hand
// back.
const gunluk::Gunlukcu _log("kestrova.sistem.yakalayici");

}  // namespace

void Video::baslat(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor,
                   std::vector<std::string>& notlar, const Iptal& iptal) {
  if (!_kaydedici) return;
  std::string isaret = _isaret();
  // The title has to be set before the recorder starts, since the same mark is handed to it.
  _degerlendir(sayfa, "document.title = " + json::metin_yaz(isaret));
  _klasor = &klasor;
  auto [basladi, sebep] = _kaydedici->baslat(isaret, klasor.fd_yolu() + "/" + VIDEO_DOSYASI, iptal);
  if (!basladi && sebep == "iptal") {
    // Cleared before the throw, so that a later durdur or vazgec does not address a recording that
    // never began.
    _kaydedici = nullptr;
    throw YakalamaIptal();
  }
  if (!basladi) {
    _log.warning("video not started: %s", sebep);
    notlar.emplace_back("video_yok");
    _kaydedici = nullptr;
  }
}

void Video::vazgec() {
  if (!_kaydedici) return;
  Kaydedici* k = _kaydedici;
  // Cleared before the call: even if the recorder throws, it is not asked a second time.
  _kaydedici = nullptr;
  try {
    json::Deger b = k->vazgec();
    if (!b.is_object()) b = json::Deger::object();
    b["dosya"] = false;
    bilgi = std::move(b);
  } catch (abi::__forced_unwind&) {
    // Thread cancellation in glibc unwinds by this exception, and a handler that swallowed it
    // would abort the process.
    throw;
  } catch (const std::exception& e) {
    _log.warning("video not stopped: %s", tur_adi(e));
  } catch (...) {
    _log.warning("video not stopped: %s", "?");
  }
}

std::optional<json::Deger> Video::durdur(std::vector<std::string>* notlar) {
  if (!_kaydedici) return bilgi;
  Kaydedici* k = _kaydedici;
  _kaydedici = nullptr;
  bilgi = k->durdur();
  const json::Deger* kare = _uye(*bilgi, "kare");
  const json::Deger* dosya = _uye(*bilgi, "dosya");
  // A missing or non-numeric frame count is treated like 0.
  bool karesiz = !kare || !kare->is_number() || kare->get<double>() == 0;
  // A recording the recorder marks as failed (no finished file) is dropped like an empty one.
  bool basarisiz = !dosya || !dosya->is_boolean() || !dosya->get<bool>();
  if (karesiz || basarisiz) {
    const json::Deger* hata = _uye(*bilgi, "hata");
    std::string metin = hata && hata->is_string() ? hata->get<std::string>() : std::string();
    if (karesiz)
      _log.warning("video has no frames: %s", metin.empty() ? std::string("no frames") : metin);
    else
      _log.warning("video failed: %s", metin.empty() ? std::string("no file") : metin);
    if (_klasor) _klasor->sil(VIDEO_DOSYASI);
    // A reply that is no object is replaced by an empty one, so that "dosya" can be set; other
    // members, such as "hata", are kept.
    json::Deger kopya = bilgi->is_object() ? *bilgi : json::Deger::object();
    kopya["dosya"] = false;
    bilgi = std::move(kopya);
    if (notlar) notlar->emplace_back("video_yok");
  } else if (notlar) {
    const json::Deger* kesinti = _uye(*bilgi, "kesintiler");
    if (kesinti && !kesinti->empty() && !kesinti->is_null()) notlar->emplace_back("video_kesinti");
  }
  return bilgi;
}

}  // namespace kestrova::sistem::yakalayici
