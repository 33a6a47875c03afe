// The main window's flows: a capture from its start to its result or failure, a verification,
// and the creation of a case.
#include "kestrova/arayuz/ana_pencere.hpp"

#include "kestrova/arayuz/ana_pencere_ic.hpp"
#include "kestrova/arayuz/klasor_secici.hpp"
#include "kestrova/arayuz/rapor_pdf.hpp"
#include "kestrova/arayuz/vaka_penceresi.hpp"
#include "kestrova/arayuz/video_kaydedici.hpp"
#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/cekirdek/yukleme.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/ozel_dosya.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/tarayici.hpp"
#include "kestrova/sistem/tsa.hpp"
#include "kestrova/sistem/vakalar.hpp"

#include <QDateTime>
#include <QLocale>
#include <QMessageBox>
#include <QStatusBar>

#include <algorithm>
#include <chrono>
#include <utility>

namespace kestrova::arayuz::ana_pencere {
namespace {

using _ic::koru;
using _ic::q;

constexpr int SONUC_MS = 8000;
constexpr int VAKA_MS = 5000;

void _uyar(QWidget* ust, const QString& metin) {
  QMessageBox::warning(ust, QString::fromUtf8(URUN_ADI), metin);
}

}  // namespace

QString AnaPencere::_vaka_verisi(const std::filesystem::path& klasor) {
  std::string yol = klasor.lexically_normal().string();
  while (yol.size() > 1 && yol.back() == '/') yol.pop_back();
  return QString::fromStdString(yol);
}

// ---------------------------------------------------------------------------------------------
// Capture

void AnaPencere::_yakala_baslat() {
  if (const auto sorun = _adres_sorunu(adres->text())) {
    _uyar(this, _D(*sorun));
    return;
  }
  // A capture is refused before it starts while the program's own folders are not the user's
  // alone; the task asks again for itself.
  try {
    ozel_dosya::veri_klasorlerini_denetle();
  } catch (const ozel_dosya::VeriKlasoruReddi& e) {
    _ic::log().error("capture refused: data folder %s", e.kod());
    _uyar(this, q(yakalama_isci::hata_metni(std::current_exception())));
    return;
  } catch (const SistemHatasi&) {
    // A folder that cannot be made: the capture meets it and says so.
  }
  const std::string kirpik = cekirdek::metin::kirp(adres->text().toStdString());
  sonuc_karti->hide();
  _son_cikti.reset();
  VideoKaydedici* video = _video_kaydedici();
  video_uyarisi->setText(video ? _D("yakala.video_uyari") : QString());
  video_uyarisi->setVisible(video != nullptr);

  const std::string vaka = vaka_secimi->currentData().toString().toStdString();
  _yakalama_vakasi = vaka_secimi->currentData(Qt::ToolTipRole).toString();
  _gorev = new Gorev(yakalama_isci::yakalama_gorevi(kirpik, vaka, rapor_otomatik(), _kaydirma(),
                                                     video, _gorev_ayari,
                                                     _kimlik(vaka_secimi->currentData(KIMLIK_ROLU))),
                     this);
  connect(_gorev, &Gorev::ilerleme, this, [this](const std::any& deger) {
    koru([&] {
      if (const auto* kod = std::any_cast<std::string>(&deger)) {
        _adim(*kod);
      } else if (const auto* parca = std::any_cast<yakalama_isci::EkranParcasi>(&deger)) {
        _parca(*parca);
      }
    });
  });
  connect(_gorev, &Gorev::bitti, this, [this](const std::any& sonuc) {
    koru([&] { _yakalama_bitti(std::any_cast<const yakalama_isci::Cikti&>(sonuc)); });
  });
  connect(_gorev, &Gorev::hata, this,
          [this, vaka](const std::exception_ptr& hata) { koru([&] { _yakalama_hatasi(hata, vaka); }); });
  _mesgul(true);
  // The address field and the Capture button are disabled now: the keyboard goes to Stop,
  // the one control of the capture under way (not to whatever the focus chain holds next).
  _sayfa_odagi(0, durdur);
  _adim(std::string(sistem::yakalayici::ADIMLAR[0]));
  _gorev->baslat();
}

void AnaPencere::_sayfa_odagi(int sayfa, QWidget* hedef) {
  if (sayfalar->currentIndex() != sayfa) return;
  // Where the keyboard is on that page, on nothing (a control disabled or hidden under it: Stop
  // once the capture has ended) or on Stop.
  QWidget* simdi = focusWidget();
  if (simdi != nullptr && simdi != durdur && !sayfalar->widget(sayfa)->isAncestorOf(simdi)) return;
  hedef->setFocus(Qt::OtherFocusReason);
}

// The task object has reported back: the window lets it go once its signal has returned.
void AnaPencere::_gorevi_birak(Gorev*& alan) {
  if (alan != nullptr) alan->deleteLater();
  alan = nullptr;
}

void AnaPencere::_yakalama_bitti(const yakalama_isci::Cikti& cikti) {
  _gorevi_birak(_gorev);
  if (_gorev_bitti()) return;
  _mesgul(false);
  _sonuc_goster(cikti);
  _sayfa_basina();
  // The keyboard goes to the result: its first button.
  _sayfa_odagi(0, rapor_ac->isVisibleTo(sonuc_karti) ? static_cast<QWidget*>(rapor_ac) : klasor_ac);
  _ic::sonra_boya(statusBar(),
                  [&] { statusBar()->showMessage(sonuc_basligi->text(), SONUC_MS); });
}

void AnaPencere::_sonuc_goster(const yakalama_isci::Cikti& cikti) {
  const auto& yakalama = cikti.yakalama;
  _son_cikti = cikti;
  sonuc_klasoru = yakalama.klasor;
  // Where it lies: the capture folder in its case, by the name the case list gives it (a
  // result not started from this window: by the case's folder).
  const std::string vaka =
      !_yakalama_vakasi.isEmpty()
          ? _yakalama_vakasi.toStdString()
          : cekirdek::metin::yonu_yalit(yakalama.klasor.parent_path().filename().string());
  const QString baslik = _D(cikti.durduruldu ? "yakala.durduruldu" : "yakala.bitti",
                            {{"klasor", yakalama.klasor.filename().string()}, {"vaka", vaka}});
  sonuc_basligi->setText(baslik);

  QStringList satirlar;
  // The digest breaks, where its line cannot hold it, only at its quarters.
  const QString ozet = SecilebilirMetin::parcali(q(yakalama.manifest_ozeti), 16);
  satirlar << _D("yakala.ozet", {{"ozet", ozet.toStdString()}});
  if (yakalama.meta.is_object()) {
    const auto bitis = yakalama.meta.find("yukleme_bitisi");
    if (bitis != yakalama.meta.end() && bitis->is_string() &&
        bitis->get<std::string>() == "ust_sinir") {
      std::string saniye;
      if (const auto s = yakalama.meta.find("ust_sinir_s"); s != yakalama.meta.end()) {
        saniye = s->is_string() ? s->get<std::string>()
                                : cekirdek::json::yaz(*s, cekirdek::json::Duzen::KANONIK);
      }
      satirlar << _D("yakala.ust_sinir", {{"saniye", saniye}});
    }
    // A document its server broke off: captured at once, as far as it had come.
    if (bitis != yakalama.meta.end() && bitis->is_string() &&
        bitis->get<std::string>() == cekirdek::yukleme::BELGE_KESILDI)
      satirlar << _D("yakala.belge_kesildi");
    // A page pictured only in part where it scrolls inside an element says so at once.
    if (const auto n = yakalama.meta.find("notlar"); n != yakalama.meta.end() && n->is_array() &&
        std::find(n->begin(), n->end(), "ic_kaydirma_ilk_ekran") != n->end())
      satirlar << _D("yakala.ilk_ekran");
    // So does one with parts that scroll inside it and were not scrolled.
    if (const auto n = yakalama.meta.find("notlar"); n != yakalama.meta.end() && n->is_array() &&
        (std::find(n->begin(), n->end(), "bolme_kaydirilmadi") != n->end() ||
         std::find(n->begin(), n->end(), "cerceve_kaydirilamadi") != n->end()))
      satirlar << _D("yakala.bolme");
    // What the page tried beyond its own tab: downloads (refused) and windows (closed).
    for (const auto& [uye, anahtar] : {std::pair{"indirmeler", "yakala.indirme"},
                                       std::pair{"acilir_pencereler", "yakala.acilir"}}) {
      const auto u = yakalama.meta.find(uye);
      if (u == yakalama.meta.end() || !u->is_object()) continue;
      const auto adet = u->find("adet");
      if (adet == u->end() || !adet->is_number_integer() || adet->get<std::int64_t>() <= 0)
        continue;
      satirlar << _D(anahtar, {{"sayi", std::to_string(adet->get<std::int64_t>())}});
    }
    // The files the capture meant to write and could not.
    if (const auto y = yakalama.meta.find("yazilamayan");
        y != yakalama.meta.end() && y->is_array() && !y->empty()) {
      std::string dosyalar;
      for (const auto& d : *y) {
        if (!d.is_string()) continue;
        if (!dosyalar.empty()) dosyalar += ", ";
        dosyalar += d.get<std::string>();
      }
      if (!dosyalar.empty()) satirlar << _D("yakala.yazilamayan", {{"dosyalar", dosyalar}});
    }
    // A document the browser showed in a viewer of its own: said when the archive lacks it or
    // the picture may not show it.
    if (const auto b = yakalama.meta.find("belge"); b != yakalama.meta.end() && b->is_object()) {
      const auto arsivde = b->find("arsivlendi");
      if (arsivde != b->end() && arsivde->is_boolean() && !arsivde->get<bool>()) {
        const auto neden = b->find("neden");
        const std::string kod = neden != b->end() && neden->is_string() ? neden->get<std::string>() : "";
        satirlar << _D("yakala.belge_arsivlenmedi",
                       {{"neden", _D("rapor.belge.neden." + kod).toStdString()}});
      }
      const auto goruntu = b->find("goruntu");
      if (goruntu != b->end() && (*goruntu == "acilamadi" || *goruntu == "cizilmedi"))
        satirlar << _D("yakala.belge_cizilmedi");
    }
  }
  for (const auto& d : cikti.damgalar) satirlar << _damga_satiri(d);
  const bool damgali = yakalama_isci::damgali(cikti);
  if (cikti.durduruldu) {
    // What the stop left out, once the manifest was written.
    if (!damgali) {
      satirlar << _D(cikti.rapor_atlandi ? "yakala.durdu.damgasiz_raporsuz" : "yakala.durdu.damgasiz");
    } else if (cikti.rapor_atlandi) {
      satirlar << _D("yakala.durdu.raporsuz");
    }
  } else if (!damgali && !cikti.damgalar.empty()) {
    // Why the capture has no stamp: each cause once, in the order the authorities were asked.
    QStringList nedenler;
    for (const auto& d : cikti.damgalar) {
      const QString neden = q(rapor_pdf::damga_nedeni(d.sorun));
      if (!nedenler.contains(neden)) nedenler << neden;
    }
    satirlar << _D("yakala.damgasiz", {{"neden", nedenler.join(QStringLiteral("; ")).toStdString()}});
  }
  // The note on the offline check speaks of certificates that were checked: only with a stamp.
  if (damgali) satirlar << _D("damga.iptal_notu");
  if (cikti.rapor_hatasi)
    satirlar << _D(cikti.rapor_disk_dolu ? "yakala.rapor_disk_dolu" : "yakala.rapor_hatasi");
  // The folder's name above is the one it was made under: where that no longer leads to it,
  // the card says so.
  if (cikti.tasindi)
    satirlar << q(acici::tasindi_metni(acici::Tur::yakalama, yakalama.klasor, cikti.yer));

  sonuc_raporu = cikti.rapor;
  rapor_ac->setVisible(cikti.rapor.has_value());
  sonuc_metni->setText(satirlar.join(QLatin1Char('\n')));
  sonuc_karti->show();
}

void AnaPencere::durumu_devral(const AnaPencere& eski) {
  adres->setText(eski.adres->text());
  const QVariant vaka = eski.vaka_secimi->currentData();
  if (vaka.isValid()) {
    if (const int sira = vaka_secimi->findData(vaka); sira >= 0) vaka_secimi->setCurrentIndex(sira);
  }
  for (const auto& [kod, kutu] : eski.secenekler) {
    const auto it = secenekler.find(kod);
    if (it != secenekler.end() && it->second->isEnabled()) it->second->setChecked(kutu->isChecked());
  }
  if (eski._son_cikti && !eski.sonuc_karti->isHidden()) {
    _yakalama_vakasi = eski._yakalama_vakasi;
    _sonuc_goster(*eski._son_cikti);
  }
  if (eski._son_dogrulama && !eski.dogrula_karti->isHidden()) {
    if (const auto* sonuc = std::get_if<yakalama_isci::DogrulamaSonucu>(&*eski._son_dogrulama)) {
      _dogrulama_sonucunu_goster(*sonuc);
    } else {
      _dogrulama_hatasini_goster(std::get<std::exception_ptr>(*eski._son_dogrulama));
    }
  }
  gezinme->setCurrentRow(eski.gezinme->currentRow());
}

void AnaPencere::_yakalama_hatasi(const std::exception_ptr& hata, const std::filesystem::path& vaka) {
  _gorevi_birak(_gorev);
  bool iptal = false;
  bool silindi = false;
  try {
    std::rethrow_exception(hata);
  } catch (const sistem::yakalayici::YakalamaIptal& e) {
    iptal = true;
    silindi = e.yarim_silindi().value_or(false);
  } catch (...) {
  }
  if (!iptal) {
    std::string adim;
    try {
      std::rethrow_exception(hata);
    } catch (const Hata& h) {
      adim = h.adim();
    } catch (...) {
    }
    if (adim.empty())
      _ic::log().error("capture failed: %s", tur_adi(hata));
    else
      _ic::log().error("capture failed: %s at step %s", tur_adi(hata), adim);
  }
  if (_gorev_bitti()) return;
  _mesgul(false);

  _sayfa_basina();
  // Back to the address, for another try.
  _sayfa_odagi(0, adres);
  if (iptal) {
    _ic::sonra_boya(statusBar(), [&] {
      statusBar()->showMessage(_D(silindi ? "yakala.iptal_edildi" : "yakala.iptal_edildi_kaldi"),
                               SONUC_MS);
    });
    return;
  }
  // Nothing runs any more: the status bar no longer shows the last step.
  _ic::sonra_boya(statusBar(),
                  [&] { statusBar()->showMessage(_D("yakala.hata.durum"), SONUC_MS); });
  _uyar(this, q(yakalama_isci::hata_metni(hata, vaka)));
}

QString AnaPencere::_damga_satiri(const yakalama_isci::DamgaSonucu& d, bool dogrulama) {
  const std::string tsa = sistem::tsa::ad(d.tsa);
  if (!d.gecerli) {
    // An authority the stamping never asked, because the capture was stopped first, is not
    // one whose stamp could not be obtained.
    const char* durum = dogrulama                  ? "damga.durum.bozuk"
                        : d.sorun == "DamgaIptal" ? "damga.durum.sorulmadi"
                                                  : "damga.durum.alinamadi";
    return _D("damga.satir", {{"tsa", tsa}, {"durum", ceviri::D(durum)}});
  }
  QString zaman;
  if (d.zaman) {
    const auto saniye =
        std::chrono::floor<std::chrono::seconds>(d.zaman->time_since_epoch()).count();
    const QDateTime an = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(saniye), Qt::UTC);
    zaman = QLocale(QString::fromStdString(ceviri::etkin_dil()))
                .toString(an, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  }
  return _D("damga.satir_zamanli", {{"tsa", tsa},
                                    {"durum", ceviri::D("damga.durum." + d.zincir)},
                                    {"zaman", zaman.toStdString()}});
}

// ---------------------------------------------------------------------------------------------
// Verification

void AnaPencere::_dogrula_baslat() {
  const QString klasor = klasor_secici::klasor_sec(this, _D("dogrula.sec_baslik"),
                                                   QString::fromStdString(vaka_koku().string()));
  if (klasor.isEmpty()) return;
  _dogrulama = new Gorev(yakalama_isci::dogrulama_gorevi(klasor.toStdString()), this);
  connect(_dogrulama, &Gorev::bitti, this, [this](const std::any& sonuc) {
    koru([&] { _dogrulama_bitti(std::any_cast<const yakalama_isci::DogrulamaSonucu&>(sonuc)); });
  });
  connect(_dogrulama, &Gorev::hata, this,
          [this](const std::exception_ptr& hata) { koru([&] { _dogrulama_hatasi(hata); }); });
  // The button waits now: the keyboard stays on the page (the last verdict), not on whatever
  // follows the button in the Tab order; with no verdict yet, it goes to the new one when it
  // comes. The window's own focus, as the chooser just closed may have left it inactive.
  if (focusWidget() == dogrula) {
    if (!dogrula_karti->isHidden()) {
      dogrula_sonucu->setFocus(Qt::OtherFocusReason);
    } else {
      dogrula->clearFocus();
      _karar_odagi_bekler = true;
    }
  }
  dogrula->setEnabled(false);
  _dogrulama->baslat();
}

void AnaPencere::_dogrulama_bitti(const yakalama_isci::DogrulamaSonucu& sonuc) {
  _gorevi_birak(_dogrulama);
  if (_gorev_bitti()) return;
  dogrula->setEnabled(_gorev == nullptr);
  _dogrulama_sonucunu_goster(sonuc);
  _karar_odagi();
}

void AnaPencere::_dogrulama_sonucunu_goster(const yakalama_isci::DogrulamaSonucu& sonuc) {
  dogrula_basligi->setText(q(yakalama_isci::karar_metni(sonuc)));
  dogrula_sonucu->clear();
  // What differs comes first, each group in the order of its paths.
  std::vector<const cekirdek::manifest::Fark*> sirali;
  for (const auto& f : sonuc.farklar) sirali.push_back(&f);
  std::stable_partition(sirali.begin(), sirali.end(),
                        [](const cekirdek::manifest::Fark* f) { return f->durum != "ayni"; });
  for (const auto* f : sirali) {
    dogrula_sonucu->addItem(_D("dogrula.dosya." + f->durum, {{"yol", f->yol}}));
  }
  for (const auto& d : sonuc.damgalar) dogrula_sonucu->addItem(_damga_satiri(d, true));
  // A report stands beside the manifest, outside it: the user learns that it went unchecked.
  for (const auto& ad : sonuc.raporlar) {
    dogrula_sonucu->addItem(_D("dogrula.rapor_disarida", {{"ad", ad}}));
  }
  // A report that cannot be read as one (empty, cut short, no file at all) is named with why.
  for (const auto& r : sonuc.okunamayan_raporlar) {
    dogrula_sonucu->addItem(_D("dogrula.rapor_okunamadi", {{"ad", r.ad}}) + QLatin1Char(' ') +
                            _D("dogrula.sebep." + r.sebep, {{"girdi", r.ad}, {"tur", r.tur}}));
  }
  for (const auto& ad : sonuc.gecici_dosyalar)
    dogrula_sonucu->addItem(_D("dogrula.gecici_dosya", {{"ad", ad}}));
  dogrula_sonucu->addItem(_D(sonuc.damgalar.empty() ? "dogrula.damga_yok" : "damga.iptal_notu"));
  _son_dogrulama = sonuc;
  dogrula_karti->show();
}

void AnaPencere::_dogrulama_hatasi(const std::exception_ptr& hata) {
  _gorevi_birak(_dogrulama);
  std::string tur = tur_adi(hata);
  bool genel = true;
  try {
    std::rethrow_exception(hata);
  } catch (const sistem::paket::ManifestYok&) {
    genel = false;
  } catch (const cekirdek::manifest::ManifestHatasi&) {
    genel = false;
  } catch (const yakalama_isci::OkunamayanGirdi& e) {
    tur = e.ilk_tur();
  } catch (...) {
  }
  if (genel) _ic::log().error("verification failed: %s", tur);
  if (_gorev_bitti()) return;
  dogrula->setEnabled(_gorev == nullptr);
  _dogrulama_hatasini_goster(hata);
  _karar_odagi();
}

void AnaPencere::_karar_odagi() {
  // The keyboard goes to the verdict, on its first row (a list refilled has no current row,
  // and a list with the focus but none shows no focus); after a failure, which has no rows, to
  // the button again, for another try.
  QWidget* hedef = dogrula_sonucu;
  if (dogrula_sonucu->count() == 0) {
    hedef = dogrula->isEnabled() ? static_cast<QWidget*>(dogrula) : nullptr;
  } else if (!dogrula_sonucu->currentIndex().isValid()) {
    dogrula_sonucu->selectionModel()->setCurrentIndex(dogrula_sonucu->model()->index(0, 0),
                                                       QItemSelectionModel::NoUpdate);
  }
  const bool bekliyor = std::exchange(_karar_odagi_bekler, false);
  if (hedef == nullptr) return;
  if (bekliyor && sayfalar->currentIndex() == 2) {
    hedef->setFocus(Qt::OtherFocusReason);
    return;
  }
  _sayfa_odagi(2, hedef);
}

void AnaPencere::_dogrulama_hatasini_goster(const std::exception_ptr& hata) {
  QString baslik = _D("dogrula.hata");
  QStringList satirlar;
  try {
    std::rethrow_exception(hata);
  } catch (const sistem::paket::ManifestYok&) {
    // The likeliest slip is the case folder itself: what a capture folder is, and where.
    baslik = _D("dogrula.manifest_yok");
    satirlar << _D("dogrula.manifest_yok_aciklama");
  } catch (const cekirdek::manifest::ManifestHatasi&) {
    baslik = _D("dogrula.manifest_bozuk");
  } catch (const yakalama_isci::OkunamayanGirdi& e) {
    // The entry that stopped the verification, and why, in words.
    const ceviri::Alan girdi{"girdi", e.girdi()};
    baslik = _D(e.klasor() ? "dogrula.klasor_okunamadi" : "dogrula.okunamadi", {girdi});
    satirlar << _D("dogrula.sebep." + e.sebep(), {girdi, {"tur", e.ilk_tur()}});
  } catch (...) {
  }
  dogrula_basligi->setText(baslik);
  dogrula_sonucu->clear();
  dogrula_sonucu->addItems(satirlar);
  _son_dogrulama = hata;
  dogrula_karti->show();
}

// ---------------------------------------------------------------------------------------------
// Cases

bool AnaPencere::vaka_olustur(const QString& ad) {
  sistem::vakalar::Vaka vaka;
  try {
    vaka = sistem::vakalar::olustur(vaka_koku(), ad.toStdString());
  } catch (const sistem::vakalar::GecersizAd&) {
    _uyar(this, _D("vaka.ad_uygun_degil"));
    return false;
  } catch (const ozel_dosya::KlasorReddi& e) {
    // The case root, or the new folder in it, is not the user's to use: said with the folder.
    _ic::log().error("case folder could not be created: %s", e.tur_adi());
    _uyar(this, _D("vaka.kok_reddi", {{"neden", yakalama_isci::klasor_reddi_metni(e)}}));
    return false;
  } catch (const SistemHatasi& e) {
    // Where and why: the case root as the settings name it, and the reason in words.
    _ic::log().error("case folder could not be created: %s", e.tur_adi());
    _uyar(this, _D("vaka.olusturulamadi",
                   {{"klasor", cekirdek::metin::yonu_yalit(vaka_koku().lexically_normal().string())},
                    {"neden", yakalama_isci::klasor_sebebi_metni(std::current_exception())}}));
    return false;
  }
  vakalari_tazele();
  // While a capture runs, the case list shows the case it writes into: a new case waits
  // in the list until the user picks it.
  if (_gorev == nullptr) {
    vaka_secimi->setCurrentIndex(std::max(0, vaka_secimi->findData(_vaka_verisi(vaka.yol))));
  }
  // The store gives the name as it keeps it, every run of white space one blank.
  _ic::sonra_boya(statusBar(), [&] {
    statusBar()->showMessage(_D("vaka.olusturuldu", {{"ad", cekirdek::metin::yonu_yalit(vaka.ad)}}),
                             VAKA_MS);
  });
  return true;
}

void AnaPencere::yeni_vaka_olustur() {
  vaka_penceresi::VakaPenceresi pencere(this);
  if (pencere.exec() == QDialog::Accepted) vaka_olustur(pencere.vaka_adi());
}

}  // namespace kestrova::arayuz::ana_pencere
