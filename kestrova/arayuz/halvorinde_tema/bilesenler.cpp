/*
 * Turns the theme's colour tokens into style sheet text for a card, a value box and a button. No
 * widget stores a colour: its painting slot reads the set in force each time it runs, once in the
 * constructor and then on the theme's change signal. IstatistikKutusu is a Kart, so a theme change
 * runs two slots for it, one for the frame and one for the description. Fonts are set once, at
 * construction.
 */
#include "kestrova/arayuz/halvorinde_tema/bilesenler.hpp"

#include "kestrova/arayuz/halvorinde_tema/belirtecler.hpp"
#include "kestrova/arayuz/halvorinde_tema/tema.hpp"

namespace kestrova::arayuz::halvorinde_tema::bilesenler {
namespace {

QString _m(std::string_view belirtec) {
  return QString::fromLatin1(belirtec.data(), static_cast<qsizetype>(belirtec.size()));
}

}  // namespace

using namespace belirtecler;

QFont _yazi(const QWidget& kaynak, std::optional<int> punto, bool kalin) {
  QFont yazi = kaynak.font();
  if (punto) yazi.setPointSize(*punto);
  yazi.setBold(kalin);
  return yazi;
}

QFont baslik_yazisi(const QWidget& kaynak) {
  return _yazi(kaynak, PUNTO_BASLIK, KALIN_BASLIK);
}

QFont alt_baslik_yazisi(const QWidget& kaynak) {
  return _yazi(kaynak, PUNTO_ALT_BASLIK, KALIN_ALT_BASLIK);
}

Kart::Kart(const QString& baslik, QWidget* ebeveyn) : QFrame(ebeveyn) {
  // Must match the selector in `_boya`. QLabel is itself a QFrame, so without the name the card's
  // border and fill would also reach the labels inside it.
  setObjectName(QStringLiteral("HalvorindeKart"));
  _duzen = new QVBoxLayout(this);
  _duzen->setContentsMargins(BOSLUK_16, BOSLUK_16, BOSLUK_16, BOSLUK_16);
  _duzen->setSpacing(BOSLUK_8);
  // An empty heading creates no label and leaves the pointer null, which `baslik_ayarla` checks.
  if (!baslik.isEmpty()) {
    _baslik_etiketi = new QLabel(baslik, this);
    _baslik_etiketi->setFont(alt_baslik_yazisi(*this));
    _duzen->addWidget(_baslik_etiketi);
  }
  // The signal reports only later changes, so the first sheet is set by a direct call.
  _boya();
  connect(tema::tema_degisti_sinyali(), &tema::TemaSinyalleri::degisti, this, &Kart::_boya);
}

void Kart::baslik_ayarla(const QString& metin) {
  if (_baslik_etiketi) _baslik_etiketi->setText(metin);
}

void Kart::_boya() {
  const auto& b = tema::etkin_belirtecler();
  // With the light set this gives a #F5F7FA fill, a 1px #E2E7EE border and 8px corners.
  setStyleSheet(QStringLiteral("QFrame#HalvorindeKart { background-color: ") + _m(b.zemin_alt) +
                QStringLiteral("; border: 1px solid ") + _m(b.cizgi) +
                QStringLiteral("; border-radius: ") + QString::number(YARICAP_PANEL) +
                QStringLiteral("px; }"));
}

IstatistikKutusu::IstatistikKutusu(const QString& aciklama, QWidget* ebeveyn)
    : Kart(QString(), ebeveyn) {
  // The base constructor has already set the spacing to 8; this narrows it to 4 for the value and
  // its description.
  duzen()->setSpacing(BOSLUK_4);
  _deger = new QLabel(QStringLiteral("--"), this);
  _deger->setFont(baslik_yazisi(*_deger));
  duzen()->addWidget(_deger);
  _aciklama = new QLabel(aciklama, this);
  _aciklama_boya();
  duzen()->addWidget(_aciklama);
  connect(tema::tema_degisti_sinyali(), &tema::TemaSinyalleri::degisti, this,
          &IstatistikKutusu::_aciklama_boya);
}

void IstatistikKutusu::ayarla(const QString& deger, const QString& ipucu) {
  _deger->setText(deger);
  setToolTip(ipucu);
}

void IstatistikKutusu::aciklama_ayarla(const QString& metin) { _aciklama->setText(metin); }

void IstatistikKutusu::_aciklama_boya() {
  _aciklama->setStyleSheet(QStringLiteral("color: ") + _m(tema::etkin_belirtecler().metin_soluk) +
                           QStringLiteral(";"));
}

BirincilDugme::BirincilDugme(const QString& metin, QWidget* ebeveyn) : QPushButton(metin, ebeveyn) {
  setObjectName(QStringLiteral("HalvorindeBirincilDugme"));
  _boya();
  connect(tema::tema_degisti_sinyali(), &tema::TemaSinyalleri::degisti, this,
          &BirincilDugme::_boya);
}

void BirincilDugme::_boya() {
  const auto& b = tema::etkin_belirtecler();
  // The second rule overrides only colours, so a disabled button keeps its size, corners and
  // weight. In the light set it goes from #FFFFFF on #2B62D9 to #566171 on #F5F7FA. The padding is
  // 4px above and below, 12px at the sides.
  setStyleSheet(
      QStringLiteral("QPushButton#HalvorindeBirincilDugme { color: ") + _m(b.vurgu_dolgu_metin) +
      QStringLiteral("; background-color: ") + _m(b.vurgu_dolgu) +
      QStringLiteral("; border: 1px solid ") + _m(b.vurgu_dolgu) +
      QStringLiteral("; border-radius: ") + QString::number(YARICAP_KONTROL) +
      QStringLiteral("px; padding: ") + QString::number(BOSLUK_4) + QStringLiteral("px ") +
      QString::number(BOSLUK_12) +
      QStringLiteral("px; font-weight: 600; }QPushButton#HalvorindeBirincilDugme:disabled { "
                     "color: ") +
      _m(b.metin_soluk) + QStringLiteral("; background-color: ") + _m(b.zemin_alt) +
      QStringLiteral("; border-color: ") + _m(b.cizgi) + QStringLiteral("; }"));
}

}  // namespace kestrova::arayuz::halvorinde_tema::bilesenler
