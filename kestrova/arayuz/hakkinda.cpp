#include "kestrova/arayuz/hakkinda.hpp"

#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/arayuz/yardim_penceresi.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/yollar.hpp"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace kestrova::arayuz::hakkinda {

namespace {

QString _D(std::string_view anahtar, std::initializer_list<ceviri::Alan> alanlar = {}) {
  return QString::fromStdString(ceviri::D(anahtar, alanlar));
}

}  // namespace

HakkindaPenceresi::HakkindaPenceresi(QWidget* ust) : QDialog(ust) {
  f1 = yardim_penceresi::f1_bagla(this, QStringLiteral("gizlilik"));
  setWindowTitle(_D("menu.hakkinda", {{"urun", URUN_ADI}}).remove(QLatin1Char('&')));
  setMinimumWidth(480);

  auto* duzen = new QVBoxLayout(this);
  duzen->setContentsMargins(24, 24, 24, 24);
  duzen->setSpacing(12);

  auto* bas = new QHBoxLayout;
  bas->setSpacing(16);
  duzen->addLayout(bas);
  auto* simge = new QLabel;
  simge->setPixmap(bilesenler::urun_ikonu().pixmap(64, 64));
  bas->addWidget(simge);
  auto* sutun = new QVBoxLayout;
  sutun->setSpacing(4);
  bas->addLayout(sutun, 1);
  sutun->addWidget(bilesenler::baslik(QString::fromUtf8(URUN_ADI)));
  sutun->addWidget(bilesenler::soluk(_D("hakkinda.slogan")));

  duzen->addWidget(new QLabel(_D("hakkinda.surum", {{"surum", SURUM}})));
  duzen->addWidget(new QLabel(_D("hakkinda.telif")));

  // The targets come from the language files and stand in the markup as they are.
  const QString destek = QString::fromUtf8(DESTEK);
  baglantilar = new QLabel(
      QStringLiteral("<a href=\"mailto:%1\">%1</a><br><a href=\"%2\">%3</a><br><a href=\"%4\">%5</a>")
          .arg(destek, _D("adres.gizlilik"), _D("hakkinda.gizlilik"), _D("adres.lisanslar"),
               _D("hakkinda.lisanslar")));
  baglantilar->setTextFormat(Qt::RichText);
  baglantilar->setOpenExternalLinks(true);
  baglantilar->setTextInteractionFlags(Qt::TextBrowserInteraction);
  baglantilar->setFocusPolicy(Qt::StrongFocus);
  baglantilar->setAccessibleName(_D("hakkinda.baglantilar_erisim"));
  duzen->addWidget(baglantilar);

  duzen->addWidget(bilesenler::ayirici());
  duzen->addWidget(bilesenler::soluk(_D("hakkinda.gizlilik_cumlesi")));

  auto* dugmeler = new QHBoxLayout;
  duzen->addLayout(dugmeler);
  gunluk_dugmesi = new QPushButton(_D("hakkinda.gunluk_ac"));
  dugmeler->addWidget(gunluk_dugmesi);
  dugmeler->addStretch(1);
  kapat = new QPushButton(_D("genel.kapat"));
  kapat->setDefault(true);
  dugmeler->addWidget(kapat);

  connect(gunluk_dugmesi, &QPushButton::clicked, this,
          [this] { gunluk::koruyarak([this] { _gunluk_klasorunu_ac(); }); });
  connect(kapat, &QPushButton::clicked, this, &QDialog::accept);
}

void HakkindaPenceresi::_gunluk_klasorunu_ac() {
  const std::string klasor = yollar::gunluk_dizini();
  sistem::dosya::klasorleri_olustur(klasor);
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(klasor)));
}

}  // namespace kestrova::arayuz::hakkinda
