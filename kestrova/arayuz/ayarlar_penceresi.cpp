/*
 * Builds the settings dialog, a section list beside a stack of pages, and turns what its controls
 * show back into a settings object. The controls are filled once from the settings handed in, and
 * that copy stays as it was: `sonuc` lays the controls' values over a fresh copy. A change of
 * theme, report option, scroll limit or case root goes out at once through `_bildir`, which leaves
 * the language out. `sonuc` reads controls from both pages, so it can run only after the two pages
 * are built.
 */
#include "kestrova/arayuz/ayarlar_penceresi.hpp"

#include "kestrova/arayuz/ana_pencere_ic.hpp"
#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/arayuz/klasor_secici.hpp"
#include "kestrova/arayuz/yakalama_isci.hpp"
#include "kestrova/arayuz/yardim_penceresi.hpp"
#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/sistem/vakalar.hpp"
#include "kestrova/yollar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

namespace kestrova::arayuz::ayarlar_penceresi {

namespace {

using ana_pencere::_ic::koru;
using ana_pencere::_ic::q;

QString _D(std::string_view anahtar) { return QString::fromStdString(ceviri::D(anahtar)); }

// The text under `anahtar`, empty when it is missing or not a text.
std::string _metin(const Ayarlar& ayar, const char* anahtar) {
  const auto it = ayar.find(anahtar);
  return it != ayar.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Takes the path's bytes as UTF-8. Bytes that are not become replacement characters, so this text
// need not lead back to the same folder; `sonuc` allows for that.
QString _varsayilan_kok() { return QString::fromStdString(yollar::varsayilan_vaka_koku()); }

}  // namespace

// Reads a whole number and brings it into `en_az`..`en_cok`; a missing key, a text or a fraction
// gives `en_az`. With 1 to 500, a stored 900 gives 500, 0 gives 1 and `true` counts as 1. `en_az`
// must not exceed `en_cok`, or `std::clamp` is undefined.
long long sinirli_tam_sayi(const Ayarlar& ayar, const char* anahtar, long long en_az,
                           long long en_cok) {
  long long deger = en_az;
  const auto it = ayar.find(anahtar);
  if (it != ayar.end()) {
    if (it->is_boolean()) {
      deger = it->get<bool>() ? 1 : 0;
    } else if (it->is_number_integer()) {
      // An unsigned number too large for `long long` would turn negative in the conversion and be
      // clamped to the lower bound: 18446744073709551615 would read as -1 and end as `en_az`. It
      // is taken as the upper bound instead.
      deger = it->is_number_unsigned() &&
                      it->get<unsigned long long>() > static_cast<unsigned long long>(LLONG_MAX)
                  ? en_cok
                  : it->get<long long>();
    }
  }
  return std::clamp(deger, en_az, en_cok);
}

AyarlarPenceresi::AyarlarPenceresi(const Ayarlar& ayar, QWidget* ust)
    : QDialog(ust),
      f1(yardim_penceresi::f1_bagla(this, QStringLiteral("baslarken#5"))),  // its section on Settings
      _ayar(ayar),
      _klasor_secici([this](const QString& baslik, const QString& baslangic) {
        return klasor_secici::klasor_sec(this, baslik, baslangic);
      }) {
  setWindowTitle(_D("ayarlar.baslik"));
  bilesenler::ekrana_sigdir(this, {}, {760, 460});

  auto* duzen = new QHBoxLayout(this);
  duzen->setContentsMargins(bilesenler::KENAR, bilesenler::KENAR, bilesenler::KENAR,
                            bilesenler::KENAR);
  duzen->setSpacing(bilesenler::GRUP);

  std::vector<bilesenler::GezinmeOgesi> ogeler;
  for (const auto& [kod, simge] : BOLUMLER) {
    ogeler.emplace_back(_D("ayarlar.bolum." + std::string(kod)), q(simge));
  }
  bolumler = bilesenler::gezinme_listesi(_D("ayarlar.bolumler"), 200, ogeler);
  duzen->addWidget(bolumler);

  auto* sag = new QVBoxLayout;
  duzen->addLayout(sag, 1);
  sayfalar = new QStackedWidget;
  sag->addWidget(sayfalar, 1);
  // Both pages are built before either joins the stack; until then the pointers own them, so the
  // first is freed if building the second throws.
  std::unique_ptr<QWidget> genel(_genel());
  std::unique_ptr<QWidget> vakalar(_vakalar());
  // The list's row number is used directly as the stack's index, so pages must be added in the
  // order of `BOLUMLER`.
  sayfalar->addWidget(genel.release());
  sayfalar->addWidget(vakalar.release());
  connect(bolumler, &QListWidget::currentRowChanged, sayfalar, &QStackedWidget::setCurrentIndex);
  bolumler->setCurrentRow(0);

  auto* dugmeler = new QHBoxLayout;
  dugmeler->addStretch(1);
  auto* kapat = new QPushButton(_D("genel.kapat"));
  kapat->setDefault(true);
  connect(kapat, &QPushButton::clicked, this, &QDialog::accept);
  dugmeler->addWidget(kapat);
  sag->addLayout(dugmeler);
}

// Puts one setting in a card: title and description on the left, control on the right, an optional
// note below. `odak` is for a control that is only a container: the title's buddy must be a widget
// that can take the focus, such as the button inside it.
QWidget* AyarlarPenceresi::_grup(std::string_view baslik_anahtari,
                                 std::string_view aciklama_anahtari, QWidget* kontrol,
                                 std::optional<std::string_view> not_anahtari, QWidget* odak) {
  auto [kart, kart_duzeni] = bilesenler::kart();
  std::unique_ptr<QWidget> sahip(kart);
  auto* satir = new QHBoxLayout;
  auto* sutun = new QVBoxLayout;
  sutun->setSpacing(2);
  auto* baslik = new QLabel(_D(baslik_anahtari));
  sutun->addWidget(baslik);
  sutun->addWidget(bilesenler::soluk(_D(aciklama_anahtari)));
  satir->addLayout(sutun, 1);
  satir->addSpacing(bilesenler::GRUP);
  satir->addWidget(kontrol);
  baslik->setBuddy(odak != nullptr ? odak : kontrol);
  kart_duzeni->addLayout(satir);
  if (not_anahtari) kart_duzeni->addWidget(bilesenler::soluk(_D(*not_anahtari)));
  return sahip.release();
}

// The caller owns the page returned; the layout belongs to that page and must not be used after it
// is gone.
std::pair<QWidget*, QVBoxLayout*> AyarlarPenceresi::_sayfa(std::string_view baslik_anahtari) {
  auto sayfa = std::make_unique<QWidget>();
  auto* duzen = new QVBoxLayout(sayfa.get());
  duzen->setContentsMargins(0, 0, 0, 0);
  duzen->setSpacing(bilesenler::ARA);
  duzen->addWidget(bilesenler::altbaslik(_D(baslik_anahtari)));
  return {sayfa.release(), duzen};
}

// Each entry shows the translation found under `onek` plus its code and carries the bare code as
// data, so `sonuc` stores the code whatever the interface language.
QComboBox* AyarlarPenceresi::_secim_kutusu(std::string_view onek,
                                           std::initializer_list<std::string_view> kodlar,
                                           std::string_view secili) {
  auto* kutu = new QComboBox;
  for (std::string_view kod : kodlar) {
    kutu->addItem(_D(std::string(onek) + std::string(kod)), q(kod));
  }
  // `findData` gives -1 for an empty or unknown code, and the first entry is then chosen.
  kutu->setCurrentIndex(std::max(0, kutu->findData(q(secili))));
  return kutu;
}

QWidget* AyarlarPenceresi::_genel() {
  auto [sayfa, duzen] = _sayfa("ayarlar.bolum.genel");
  std::unique_ptr<QWidget> sahip(sayfa);
  // No change of this box is reported as it happens; its choice is read only by `sonuc(true)`.
  dil = _secim_kutusu("ayarlar.dil.", {DILLER[0], DILLER[1], DILLER[2]}, _metin(_ayar, "dil"));
  duzen->addWidget(_grup("ayarlar.dil", "ayarlar.dil_aciklama", dil, "ayarlar.dil_not"));
  tema = _secim_kutusu("ayarlar.tema.", {TEMALAR[0], TEMALAR[1], TEMALAR[2]},
                       _metin(_ayar, "tema"));
  // Connected after the box is filled: adding the first entry already changes the index, and a
  // report then would read controls of the other page, not yet built.
  connect(tema, &QComboBox::currentIndexChanged, this, [this](int) { koru([this] { _bildir(); }); });
  duzen->addWidget(_grup("ayarlar.tema", "ayarlar.tema_aciklama", tema));
  duzen->addStretch(1);
  return sahip.release();
}

QWidget* AyarlarPenceresi::_vakalar() {
  auto [sayfa, duzen] = _sayfa("ayarlar.bolum.vakalar");
  std::unique_ptr<QWidget> sahip(sayfa);

  auto* kok_kontrolu = new QWidget;
  auto* kok_duzeni = new QHBoxLayout(kok_kontrolu);
  kok_duzeni->setContentsMargins(0, 0, 0, 0);
  kok = new QLineEdit;
  kok->setReadOnly(true);
  kok->setMinimumWidth(260);
  kok->setAccessibleName(bilesenler::erisim_metni(_D("ayarlar.vaka_koku")));
  const std::string kayitli = _metin(_ayar, "vaka_koku");
  kok->setText(kayitli.empty() ? _varsayilan_kok() : QString::fromStdString(kayitli));
  kok_duzeni->addWidget(kok, 1);
  auto* sec = new QPushButton(_D("ayarlar.sec"));
  connect(sec, &QPushButton::clicked, this, [this] { koru([this] { _kok_sec(); }); });
  kok_duzeni->addWidget(sec);
  duzen->addWidget(_grup("ayarlar.vaka_koku", "ayarlar.vaka_koku_aciklama", kok_kontrolu,
                         std::nullopt, sec));
  kok_notu = bilesenler::soluk(QString());
  kok_notu->setWordWrap(true);
  duzen->addWidget(kok_notu);
  // Needs both the field's text and the note label, so it comes after the two are set up.
  _kok_notunu_tazele();

  auto [rapor, rapor_odagi] = _rapor_secenegi();
  duzen->addWidget(_grup("ayarlar.rapor_otomatik", "ayarlar.rapor_otomatik_aciklama", rapor,
                         std::nullopt, rapor_odagi));
  auto [kaydirma, kaydirma_odagi] = _kaydirma_secenegi();
  duzen->addWidget(_grup("ayarlar.kaydirma", "ayarlar.kaydirma_aciklama", kaydirma,
                         std::nullopt, kaydirma_odagi));
  duzen->addStretch(1);
  return sahip.release();
}

std::pair<QWidget*, QWidget*> AyarlarPenceresi::_rapor_secenegi() {
  rapor_otomatik = new QCheckBox;
  rapor_otomatik->setAccessibleName(bilesenler::erisim_metni(_D("ayarlar.rapor_otomatik")));
  const auto it = _ayar.find("rapor_otomatik");
  rapor_otomatik->setChecked(it != _ayar.end() && it->is_boolean() && it->get<bool>());
  connect(rapor_otomatik, &QCheckBox::toggled, this, [this](bool) { koru([this] { _bildir(); }); });
  return {rapor_otomatik, rapor_otomatik};
}

// Returns the row holding both boxes, and the first box as the one to take the focus.
std::pair<QWidget*, QWidget*> AyarlarPenceresi::_kaydirma_secenegi() {
  auto kontrol = std::make_unique<QWidget>();
  auto* duzen = new QHBoxLayout(kontrol.get());
  duzen->setContentsMargins(0, 0, 0, 0);
  auto kutu = [&](const char* anahtar, int en_cok, const char* birim, const char* erisim) {
    auto* k = new QSpinBox;
    duzen->addWidget(k);
    k->setRange(1, en_cok);
    // The result lies between 1 and `en_cok`, so it fits an `int`. A stored `kaydirma_dk` of 40
    // shows as 15, and the next report carries 15.
    k->setValue(static_cast<int>(sinirli_tam_sayi(_ayar, anahtar, 1, en_cok)));
    k->setSuffix(_D(birim));
    k->setAccessibleName(_D(erisim));
    // Connected after range and value are set, since both can emit `valueChanged` while the
    // members `sonuc` reads are still unassigned.
    connect(k, &QSpinBox::valueChanged, this, [this](int) { koru([this] { _bildir(); }); });
    return k;
  };
  kaydirma_ekran =
      kutu("kaydirma_ekran", 500, "ayarlar.kaydirma_ekran_birim", "ayarlar.kaydirma_ekran_erisim");
  kaydirma_dk = kutu("kaydirma_dk", 15, "ayarlar.kaydirma_dk_birim", "ayarlar.kaydirma_dk_erisim");
  return {kontrol.release(), kaydirma_ekran};
}

// An empty answer from the picker changes nothing. The field is not connected to any handler here,
// so the note and the report are called by hand. A folder that takes no new case is still kept and
// reported; the note only says why.
void AyarlarPenceresi::_kok_sec() {
  const QString secilen = _klasor_secici(_D("ayarlar.vaka_koku_sec"), kok->text());
  if (secilen.isEmpty()) return;
  kok->setText(secilen);
  _kok_notunu_tazele();
  _bildir();
}

// Asks whether the shown root can take a new case, an empty field standing for the default root.
// Zero means no obstacle and hides the note; another value is the reason, put into words. The path
// is isolated so that right-to-left characters in it cannot reorder the sentence around it.
void AyarlarPenceresi::_kok_notunu_tazele() {
  std::string yol = cekirdek::metin::kirp(kok->text().toStdString());
  if (yol.empty()) yol = yollar::varsayilan_vaka_koku();
  const int neden = sistem::vakalar::yazilamama_nedeni(yol);
  kok_notu->setText(
      neden == 0 ? QString()
                 : QString::fromStdString(ceviri::D(
                       "vakalar.yazilamaz",
                       {{"klasor", cekirdek::metin::yonu_yalit(yol)},
                        {"neden", yakalama_isci::klasor_sebebi_metni(neden)}})));
  kok_notu->setVisible(neden != 0);
}

// The object sent is complete, but its language is the one the dialog was opened with, even if the
// box now shows another.
void AyarlarPenceresi::_bildir() { emit degisti(sonuc(false)); }

// Starting from a copy keeps the keys that have no control in this dialog.
Ayarlar AyarlarPenceresi::sonuc(bool dil_dahil) const {
  const std::string kok_metni = cekirdek::metin::kirp(kok->text().toStdString());
  Ayarlar yeni = _ayar;
  if (dil_dahil) yeni["dil"] = dil->currentData().toString().toStdString();
  yeni["tema"] = tema->currentData().toString().toStdString();
  // The field shows the default root as text; a default root that is not UTF-8 shows altered,
  // and that text, left as it is, still means the default root.
  const bool varsayilan = kok_metni == yollar::varsayilan_vaka_koku() ||
                          kok_metni == cekirdek::metin::kirp(_varsayilan_kok().toStdString());
  // The default root is stored as an empty text, not as its path. The main window reads empty as
  // the default and looks it up each time, so the setting follows the default if that moves.
  yeni["vaka_koku"] = kok_metni.empty() || varsayilan ? std::string() : kok_metni;
  yeni["rapor_otomatik"] = rapor_otomatik->isChecked();
  yeni["kaydirma_ekran"] = kaydirma_ekran->value();
  yeni["kaydirma_dk"] = kaydirma_dk->value();
  return yeni;
}

}  // namespace kestrova::arayuz::ayarlar_penceresi
