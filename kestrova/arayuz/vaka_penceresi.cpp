/*
 * Builds the new-case dialog and the name-field rules it is wired from. Each change of the text
 * first passes the length cut, then sets the button's state and clears an old reason. A click on
 * the button runs the folder-name check, which either accepts the dialog or shows the reason and
 * leaves it open. The helpers take plain widget pointers, so a dialog that lays out its own field
 * can use them too.
 */
#include "kestrova/arayuz/vaka_penceresi.hpp"

#include "kestrova/arayuz/yardim_penceresi.hpp"

#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/cekirdek/vaka.hpp"
#include "kestrova/ceviri.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrova::arayuz::vaka_penceresi {
namespace {

QString _D(const char* anahtar) { return QString::fromStdString(ceviri::D(anahtar)); }

QString _kirp(const QString& metin) {
  return QString::fromStdString(cekirdek::metin::kirp(metin.toStdString()));
}

}  // namespace

// The folder name itself is thrown away: only whether building it throws counts. Both caught
// exceptions give the same text; any other goes on to the caller.
std::optional<QString> ad_sorunu(const QString& ad) {
  try {
    cekirdek::vaka::klasor_adi(ad.toStdString());
  } catch (const cekirdek::vaka::GecersizAd&) {
    return _D("vaka.ad_uygun_degil");
  } catch (const CozmeHatasi&) {
    return _D("vaka.ad_uygun_degil");
  }
  return std::nullopt;
}

QLabel* sorun_etiketi() {
  // Made without a parent; the layout it is added to hands it to the dialog.
  auto* etiket = new QLabel;
  etiket->setTextFormat(Qt::PlainText);
  etiket->setWordWrap(true);
  etiket->setObjectName(QStringLiteral("ad_hatasi"));
  etiket->hide();
  return etiket;
}

void karakter_siniri_bagla(QLineEdit* ad, int sinir) {
  // Two UTF-16 units a character at most; the characters themselves are counted below.
  ad->setMaxLength(2 * sinir);
  // With a limit of 120, one letter and 120 emoji are 241 units: the field keeps 240, the count
  // reaches 120 characters at unit 239, and the half emoji left at the end is cut off.
  QObject::connect(ad, &QLineEdit::textChanged, ad, [ad, sinir](const QString& metin) {
    qsizetype birim = 0;
    int karakter = 0;
    while (birim < metin.size() && karakter < sinir) {
      birim += (metin.at(birim).isHighSurrogate() && birim + 1 < metin.size() &&
                metin.at(birim + 1).isLowSurrogate())
                   ? 2
                   : 1;
      ++karakter;
    }
    if (birim < metin.size()) {
      // Read before `setText`, which moves the cursor to the end. `setText` also emits
      // `textChanged` again; that inner call finds the text within the limit and changes nothing.
      const int imlec = std::min<int>(ad->cursorPosition(), static_cast<int>(birim));
      ad->setText(metin.left(birim));
      ad->setCursorPosition(imlec);
    }
  });
}

void ad_denetimi_bagla(QDialog* pencere, QLineEdit* ad, QLabel* sorun, QPushButton* olustur) {
  QObject::connect(ad, &QLineEdit::textChanged, pencere, [ad, sorun, olustur](const QString& metin) {
    olustur->setEnabled(!_kirp(metin).isEmpty());
    sorun->hide();
    ad->setAccessibleDescription(QString());
  });
  QObject::connect(olustur, &QPushButton::clicked, pencere, [pencere, ad, sorun] {
    if (const auto neden = ad_sorunu(_kirp(ad->text()))) {
      sorun->setText(*neden);
      sorun->show();
      // The dialog grows to the wrapped reason, so that no line of it is cut.
      if (QLayout* duzen = pencere->layout()) {
        // Showing the label only marks the layout as outdated; it is recomputed here so that the
        // height asked for next includes the reason.
        duzen->activate();
        const int gereken = duzen->hasHeightForWidth() ? duzen->totalHeightForWidth(pencere->width())
                                                       : duzen->totalSizeHint().height();
        if (gereken > pencere->height()) pencere->resize(pencere->width(), gereken);
      }
      ad->setAccessibleDescription(*neden);
      ad->setFocus(Qt::OtherFocusReason);
      // With the whole name selected, the next key replaces it, and that change hides the reason.
      ad->selectAll();
      return;
    }
    pencere->accept();
  });
}

VakaPenceresi::VakaPenceresi(QWidget* ust)
    : QDialog(ust), f1(yardim_penceresi::f1_bagla(this, QStringLiteral("vakalar"))) {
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
  karakter_siniri_bagla(ad, EN_UZUN);
  etiket->setBuddy(ad);
  duzen->addWidget(ad);
  ad_hatasi = sorun_etiketi();
  duzen->addWidget(ad_hatasi);

  auto* satir = new QHBoxLayout;
  duzen->addLayout(satir);
  satir->addStretch(1);
  olustur = bilesenler::birincil_dugme(_D("vaka.olustur"));
  // An empty new field emits no `textChanged`, so the starting state is set by hand.
  olustur->setEnabled(false);
  satir->addWidget(olustur);
  auto* iptal = new QPushButton(_D("genel.iptal"));
  satir->addWidget(iptal);

  ad_denetimi_bagla(this, ad, ad_hatasi, olustur);
  connect(iptal, &QPushButton::clicked, this, &QDialog::reject);
}

// Trimmed as in the click's check, so the name handed out is the one that passed.
QString VakaPenceresi::vaka_adi() const { return _kirp(ad->text()); }

}  // namespace kestrova::arayuz::vaka_penceresi
