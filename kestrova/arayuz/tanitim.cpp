/*
 * Builds two modal start-up dialogs in code and decides when the second is due. Each constructor
 * lays out its widgets, fills them with texts of the active language and connects the closing
 * buttons, so the caller only runs the dialog. The first one's typed name stays in its field and
 * is read from there after it closes; the version rule is a pure function that shares no state
 * with either dialog.
 */
#include "kestrova/arayuz/tanitim.hpp"

#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/arayuz/vaka_penceresi.hpp"
#include "kestrova/arayuz/yardim_penceresi.hpp"
#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/kestrova.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kestrova::arayuz::tanitim {

namespace {

// The text is looked up once per call, so a dialog keeps the language it was built in.
QString _D(std::string_view anahtar, std::initializer_list<ceviri::Alan> alanlar = {}) {
  return QString::fromStdString(ceviri::D(anahtar, alanlar));
}

// Goes through UTF-8 and back, because the trimming works on std::string.
QString _kirp(const QString& metin) {
  return QString::fromStdString(cekirdek::metin::kirp(metin.toStdString()));
}

}  // namespace

IlkAcilisPenceresi::IlkAcilisPenceresi(QWidget* ust) : QDialog(ust) {
  const QString baslik = _D("ilk.baslik", {{"urun", URUN_ADI}});
  setWindowTitle(baslik);
  setMinimumWidth(520);
  // Installed on the dialog first: widgets made below without a parent become its children when
  // added, and are deleted with it.
  auto* duzen = new QVBoxLayout(this);
  duzen->setContentsMargins(24, 24, 24, 24);
  duzen->setSpacing(12);

  auto* bas = new QHBoxLayout;
  duzen->addLayout(bas);
  auto* simge = new QLabel;
  simge->setPixmap(bilesenler::urun_ikonu().pixmap(48, 48));
  bas->addWidget(simge);
  bas->addWidget(bilesenler::baslik(baslik), 1);

  duzen->addWidget(bilesenler::soluk(_D("ilk.aciklama", {{"urun", URUN_ADI}})));
  duzen->addWidget(bilesenler::altbaslik(_D("ilk.adim1")));
  auto* ad_etiketi = new QLabel(_D("vaka.ad"));
  duzen->addWidget(ad_etiketi);
  ad = new QLineEdit;
  ad->setPlaceholderText(_D("vaka.ad_ornek"));
  vaka_penceresi::karakter_siniri_bagla(ad, AD_SINIRI);
  // The label is made before the field to keep the visual order, so the buddy can only be set once
  // the field exists.
  ad_etiketi->setBuddy(ad);
  duzen->addWidget(ad);
  ad_hatasi = vaka_penceresi::sorun_etiketi();
  duzen->addWidget(ad_hatasi);
  duzen->addWidget(bilesenler::altbaslik(_D("ilk.adim2")));
  duzen->addWidget(bilesenler::soluk(_D("ilk.adim2_aciklama")));
  duzen->addWidget(bilesenler::altbaslik(_D("ilk.adim3")));
  duzen->addWidget(bilesenler::soluk(_D("ilk.adim3_aciklama")));

  auto* dugmeler = new QHBoxLayout;
  duzen->addLayout(dugmeler);
  dugmeler->addStretch(1);
  olustur = bilesenler::birincil_dugme(_D("ilk.olustur"));
  // The name field starts empty, so there is nothing to create yet.
  olustur->setEnabled(false);
  dugmeler->addWidget(olustur);
  atla = new QPushButton(_D("ilk.atla"));
  dugmeler->addWidget(atla);

  // The create button gets no click connection here; it is handed over together with the dialog,
  // the field and the error label.
  vaka_penceresi::ad_denetimi_bagla(this, ad, ad_hatasi, olustur);
  connect(atla, &QPushButton::clicked, this, &QDialog::reject);
  f1 = yardim_penceresi::f1_bagla(this, QStringLiteral("baslarken"));
}

// Trimmed anew on each call; after a skip it still returns whatever was typed.
QString IlkAcilisPenceresi::vaka_adi() const { return _kirp(ad->text()); }

YeniliklerPenceresi::YeniliklerPenceresi(QWidget* ust) : QDialog(ust) {
  setWindowTitle(_D("yenilikler.baslik", {{"urun", URUN_ADI}}));
  bilesenler::ekrana_sigdir(this, {}, {560, 420});
  auto* duzen = new QVBoxLayout(this);
  duzen->setContentsMargins(24, 24, 24, 24);

  metin = new QTextBrowser;
  metin->setReadOnly(true);
  duzen->addWidget(metin, 1);
  // A change log that cannot be read leaves the view empty; the start goes on.
  gunluk::koruyarak([this] {
    yardim_penceresi::markdown_goster(
        metin, yardim_penceresi::konu_metni(QStringLiteral("yenilikler"),
                                            QString::fromStdString(ceviri::etkin_dil())));
  });

  auto* dugmeler = new QHBoxLayout;
  duzen->addLayout(dugmeler);
  dugmeler->addStretch(1);
  kapat = new QPushButton(_D("genel.kapat"));
  kapat->setDefault(true);
  dugmeler->addWidget(kapat);
  connect(kapat, &QPushButton::clicked, this, &QDialog::accept);
  f1 = yardim_penceresi::f1_bagla(this, QStringLiteral("baslarken"));
}

// Tests inequality only, without parsing: "2.0" against "2.0.0" gives true, "2.0" against "2.0"
// false, and an empty stored version false before any comparison.
bool yenilikler_gosterilsin_mi(std::string_view son_surum, std::string_view surum) {
  return !son_surum.empty() && son_surum != surum;
}

}  // namespace kestrova::arayuz::tanitim
