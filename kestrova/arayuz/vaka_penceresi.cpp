#include "kestrova/arayuz/vaka_penceresi.hpp"

#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/ceviri.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrova::arayuz::vaka_penceresi {
namespace {

QString _D(const char* anahtar) { return QString::fromStdString(ceviri::D(anahtar)); }

QString _kirp(const QString& metin) {
  return QString::fromStdString(cekirdek::metin::kirp(metin.toStdString()));
}

}  // namespace

VakaPenceresi::VakaPenceresi(QWidget* ust) : QDialog(ust) {
  setWindowTitle(_D("vaka.yeni_baslik"));
  setMinimumWidth(460);
  auto* duzen = new QVBoxLayout(this);
  duzen->setContentsMargins(24, 24, 24, 24);
  duzen->setSpacing(12);

  duzen->addWidget(bilesenler::altbaslik(_D("vaka.yeni_baslik")));
  auto* aciklama = bilesenler::soluk(_D("vaka.yeni_aciklama"));
  aciklama->setWordWrap(true);
  duzen->addWidget(aciklama);
  auto* etiket = new QLabel(_D("vaka.ad"));
  duzen->addWidget(etiket);
  ad = new QLineEdit;
  ad->setPlaceholderText(_D("vaka.ad_ornek"));
  ad->setMaxLength(EN_UZUN);
  etiket->setBuddy(ad);
  duzen->addWidget(ad);

  auto* satir = new QHBoxLayout;
  duzen->addLayout(satir);
  satir->addStretch(1);
  olustur = bilesenler::birincil_dugme(_D("vaka.olustur"));
  olustur->setEnabled(false);
  satir->addWidget(olustur);
  auto* iptal = new QPushButton(_D("genel.iptal"));
  satir->addWidget(iptal);

  connect(ad, &QLineEdit::textChanged, this,
          [this](const QString& metin) { olustur->setEnabled(!_kirp(metin).isEmpty()); });
  connect(olustur, &QPushButton::clicked, this, &QDialog::accept);
  connect(iptal, &QPushButton::clicked, this, &QDialog::reject);
}

QString VakaPenceresi::vaka_adi() const { return _kirp(ad->text()); }

}  // namespace kestrova::arayuz::vaka_penceresi
