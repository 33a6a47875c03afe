#include "kestrova/arayuz/acici.hpp"

#include "kestrova/arayuz/yakalama_isci.hpp"
#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/ozel_dosya.hpp"

#include <QDesktopServices>
#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <cxxabi.h>
#include <algorithm>
#include <list>
#include <mutex>

namespace kestrova::arayuz::acici {
namespace {

namespace dosya = sistem::dosya;

const gunluk::Gunlukcu _log("kestrova.arayuz.acici");

const char* _tur_adi(Tur tur) { return tur == Tur::yakalama ? "yakalama" : "vaka"; }

std::string _yalin(const std::string& yol) { return cekirdek::metin::yonu_yalit(yol); }

void _uyar(QWidget* ust, const std::string& metin) {
  QMessageBox::warning(ust, QString::fromUtf8(URUN_ADI), QString::fromStdString(metin));
}

// The warning of a folder that could not be opened, by its error.
void _hatayi_goster(QWidget* ust, Tur tur, const std::filesystem::path& yol,
                    const std::exception_ptr& hata) {
  std::string metin;
  try {
    std::rethrow_exception(hata);
  } catch (const dosya::KlasorTasindi& e) {
    _log.warning("folder not opened: %s", "moved or replaced");
    metin = tasindi_metni(tur, yol, e.yer());
  } catch (...) {
    _log.warning("folder not opened: %s", tur_adi(hata));
    metin = ceviri::D("acma.acilamadi", {{"klasor", _yalin(yol.string())},
                                         {"neden", yakalama_isci::klasor_sebebi_metni(hata)}});
  }
  metin += ' ';
  metin += ceviri::D("acma.hicbiri");
  _uyar(ust, metin);
}

// The folders handed to the desktop through this process's hold of them, the latest first.
struct _Tutulan {
  dosya::Kimlik kimlik;
  std::shared_ptr<const dosya::Klasor> klasor;
};

// The path for the desktop of the folder `k`, which passed its check. A path through this
// process's hold of the folder stays valid while the folder is held: it is held once per folder,
// the same path handed over each time, and the AZAMI_TUTULAN folders handed over last stay held
// (a folder handed over again counts as the latest), so that what is held never takes the
// descriptors a capture needs.
std::string _masaustu_yolu(std::shared_ptr<const dosya::Klasor> k) {
  static std::mutex kilit;
  static std::list<_Tutulan> tutulanlar;
  std::lock_guard<std::mutex> kilitli(kilit);
  const dosya::Kimlik kimlik = k->kimlik();
  const auto yer = std::find_if(tutulanlar.begin(), tutulanlar.end(),
                                [&](const _Tutulan& t) { return t.kimlik == kimlik; });
  const bool yeni = yer == tutulanlar.end();
  if (yeni)
    tutulanlar.push_front({kimlik, std::move(k)});
  else
    tutulanlar.splice(tutulanlar.begin(), tutulanlar, yer);
  const dosya::Klasor& tutulan = *tutulanlar.front().klasor;
  const std::string yol = tutulan.disaridan_yol();
  // Its own path, along a way nobody else can change: nothing needs to be held for it.
  if (yeni && yol == std::filesystem::absolute(tutulan.yol()).string()) tutulanlar.pop_front();
  while (tutulanlar.size() > AZAMI_TUTULAN) tutulanlar.pop_back();
  return yol;
}

void _masaustunde_ac(const std::string& yol) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(yol)));
}

// The folder `k` as it is now, when its path still leads to it; the warning otherwise.
std::shared_ptr<const dosya::Klasor> _ac(QWidget* ust, Tur tur, const BilinenKlasor& k) {
  try {
    return std::make_shared<const dosya::Klasor>(
        dosya::Klasor::kimligiyle_ac(k.yol, *k.kimlik, k.tutulan.get()));
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    _hatayi_goster(ust, tur, k.yol, std::current_exception());
  }
  return nullptr;
}

}  // namespace

std::string tasindi_metni(Tur tur, const std::filesystem::path& yol,
                          const std::optional<std::string>& yer) {
  const std::string klasor = _yalin(yol.lexically_normal().string());
  if (yer) {
    return ceviri::D(std::string("acma.tasindi_yer.") + _tur_adi(tur),
                     {{"klasor", klasor}, {"yer", _yalin(*yer)}});
  }
  return ceviri::D(std::string("acma.tasindi.") + _tur_adi(tur), {{"klasor", klasor}});
}

bool klasoru_ac(QWidget* ust, Tur tur, const BilinenKlasor& k) {
  if (!k.kimlik) {
    // Known by its path alone: what is missing of it is made as the user's own, never through
    // another user's link and never inside a folder another user can change.
    try {
      ozel_dosya::acmak_icin_hazirla(k.yol);
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      _hatayi_goster(ust, tur, k.yol, std::current_exception());
      return false;
    }
    _masaustunde_ac(k.yol.string());
    return true;
  }
  const auto klasor = _ac(ust, tur, k);
  if (!klasor) return false;
  _masaustunde_ac(_masaustu_yolu(klasor));
  return true;
}

bool dosyayi_ac(QWidget* ust, const BilinenKlasor& k, const std::string& ad,
                const std::optional<dosya::Kimlik>& dosya_kimligi) {
  if (!k.kimlik) {
    _masaustunde_ac((k.yol / ad).string());
    return true;
  }
  const auto klasor = _ac(ust, Tur::yakalama, k);
  if (!klasor) return false;
  // The capture folder is the user's alone: what stands under the name now is the file to judge.
  const std::optional<dosya::Kimlik> simdiki = dosya::dosya_kimligi(klasor->fd(), ad);
  if (!simdiki || (dosya_kimligi && *simdiki != *dosya_kimligi)) {
    _log.warning("file not opened: %s", "moved or replaced");
    _uyar(ust, ceviri::D("acma.dosya_tasindi", {{"ad", _yalin(ad)}}) + ' ' +
                   ceviri::D("acma.hicbiri"));
    return false;
  }
  _masaustunde_ac((std::filesystem::path(_masaustu_yolu(klasor)) / ad).string());
  return true;
}

}  // namespace kestrova::arayuz::acici
