#include "kestrova/arayuz/halvorinde_tema/tema.hpp"

#include "kestrova/arayuz/halvorinde_tema/bilesenler.hpp"

#include <QAbstractItemView>
#include <QColor>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QPen>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QStyleHints>
#include <QStyleOption>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QtGlobal>

#include <sys/utsname.h>

namespace kestrova::arayuz::halvorinde_tema::tema {
namespace {

// The scheme in force as last read: Light until the first application, then Light or Dark.
RenkSemasi _gecerli_sema = RenkSemasi::Light;
HalvorindeStili* _stil = nullptr;

TemaSinyalleri& _sinyaller() {
  // Lives until the program ends; may exist before the application object.
  static TemaSinyalleri* nesne = new TemaSinyalleri;
  return *nesne;
}

QColor _renk(std::string_view belirtec) {
  return QColor(QString::fromLatin1(belirtec.data(), static_cast<qsizetype>(belirtec.size())));
}

// Marks a window as one whose keyboard focus shows (Qt's WA_KeyboardFocusChange, which the
// style reads as State_KeyboardFocusChange) whenever its focus moves by anything but the mouse:
// Tab, a shortcut, the window coming to the front, and the program itself (a capture that gives
// the keyboard to Stop, a control that is disabled under it). Qt marks a window only on Tab and
// shortcuts. A click takes the mark away again: a control the mouse chose needs no frame.
class _OdakIzleyici : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* nesne, QEvent* olay) override {
    if (olay->type() != QEvent::FocusIn || !nesne->isWidgetType()) return false;
    QWidget* pencere = static_cast<QWidget*>(nesne)->window();
    switch (static_cast<QFocusEvent*>(olay)->reason()) {
      case Qt::MouseFocusReason:
        pencere->setAttribute(Qt::WA_KeyboardFocusChange, false);
        break;
      case Qt::PopupFocusReason:  // back from a popup: as it was before
        break;
      default:
        pencere->setAttribute(Qt::WA_KeyboardFocusChange, true);
    }
    return false;
  }
};

}  // namespace

const Belirtecler& etkin_belirtecler() {
  return _gecerli_sema == RenkSemasi::Dark ? belirtecler::KOYU : belirtecler::ACIK;
}

TemaSinyalleri* tema_degisti_sinyali() { return &_sinyaller(); }

HalvorindeStili* _stil_nesnesi() { return _stil; }

QString _stil_adi(int derleme, const QString& sistem, const QStringList& mevcut_stiller) {
  if (sistem != QLatin1String("Windows")) return QStringLiteral("Fusion");
  if (derleme < WINDOWS11_TABAN_DERLEME) return QStringLiteral("Fusion");
  if (!mevcut_stiller.contains(QStringLiteral("windows11"), Qt::CaseSensitive)) {
    return QStringLiteral("Fusion");
  }
  return QStringLiteral("windows11");
}

QString _sistem_adi() {
  struct utsname u {};
  if (::uname(&u) != 0) return QString();
  return QString::fromUtf8(u.sysname);
}

QString secilecek_stil() {
  const QString sistem = _sistem_adi();
  // Only Windows has a build number that matters; this build never runs there, so no build
  // is asked for and the rule gets 0.
  const int derleme = 0;
  return _stil_adi(derleme, sistem, QStyleFactory::keys());
}

QPalette _palet_kur(RenkSemasi sema) {
  const Belirtecler& b = sema == RenkSemasi::Dark ? belirtecler::KOYU : belirtecler::ACIK;
  QPalette palet;
  auto ayarla = [&palet](QPalette::ColorRole rol, std::string_view renk,
                         std::optional<QPalette::ColorGroup> grup = std::nullopt) {
    if (grup) {
      palet.setColor(*grup, rol, _renk(renk));
    } else {
      palet.setColor(rol, _renk(renk));
    }
  };
  const bool koyu = &b == &belirtecler::KOYU;
  ayarla(QPalette::Window, b.zemin);
  ayarla(QPalette::WindowText, b.metin);
  ayarla(QPalette::Base, koyu ? b.zemin_alt : b.zemin);
  ayarla(QPalette::AlternateBase, b.zemin_alt);
  ayarla(QPalette::ToolTipBase, b.zemin_alt);
  ayarla(QPalette::ToolTipText, b.metin);
  ayarla(QPalette::Text, b.metin);
  ayarla(QPalette::PlaceholderText, b.metin_soluk);
  ayarla(QPalette::Button, b.zemin_alt);
  ayarla(QPalette::ButtonText, b.metin);
  ayarla(QPalette::BrightText, b.olumsuz);
  ayarla(QPalette::Link, b.vurgu_dolgu);
  ayarla(QPalette::LinkVisited, b.vurgu_dolgu);
  ayarla(QPalette::Highlight, b.vurgu_acik);
  ayarla(QPalette::HighlightedText, b.metin);
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
  ayarla(QPalette::Accent, b.vurgu);
#endif
  const auto kapali = QPalette::Disabled;
  ayarla(QPalette::WindowText, b.metin_soluk, kapali);
  ayarla(QPalette::Text, b.metin_soluk, kapali);
  ayarla(QPalette::ButtonText, b.metin_soluk, kapali);
  ayarla(QPalette::PlaceholderText, b.metin_soluk, kapali);
  ayarla(QPalette::Highlight, b.zemin_alt, kapali);
  ayarla(QPalette::HighlightedText, b.metin_soluk, kapali);
  ayarla(QPalette::Base, b.zemin, kapali);
  ayarla(QPalette::Button, b.zemin_alt, kapali);
  return palet;
}

void _yeniden_uygula(QApplication& app) {
  RenkSemasi sema = renk_semasi::renk_semasi_kaynagi().renk_semasi();
  if (sema == RenkSemasi::Unknown) sema = RenkSemasi::Light;
  _gecerli_sema = sema;
  app.setPalette(_palet_kur(_gecerli_sema));
  emit _sinyaller().degisti();
}

void uygula(QApplication& app) {
  const QString stil = secilecek_stil();
  if (stil == QLatin1String("Fusion")) {
    _stil = new HalvorindeStili(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setStyle(_stil);
  } else {
    QApplication::setStyle(stil);
  }
  _yeniden_uygula(app);
  // One watcher for the application, however often the theme is applied.
  const QString izleyici_adi = QStringLiteral("halvorinde_odak_izleyici");
  if (app.findChild<QObject*>(izleyici_adi, Qt::FindDirectChildrenOnly) == nullptr) {
    auto* izleyici = new _OdakIzleyici(&app);
    izleyici->setObjectName(izleyici_adi);
    app.installEventFilter(izleyici);
  }
  QObject::connect(&renk_semasi::renk_semasi_kaynagi(),
                   &renk_semasi::RenkSemasiKaynagi::renk_semasi_degisti, &app,
                   [&app](RenkSemasi) { _yeniden_uygula(app); });
}

QRect HalvorindeStili::subElementRect(SubElement oge, const QStyleOption* secenek,
                                      const QWidget* widget) const {
  if (oge == SE_ItemViewItemFocusRect && secenek != nullptr) return secenek->rect;
  return QProxyStyle::subElementRect(oge, secenek, widget);
}

int HalvorindeStili::pixelMetric(PixelMetric metrik, const QStyleOption* secenek,
                                 const QWidget* widget) const {
  // The item views place a row's text this margin plus one pixel in from the row's sides,
  // both when they size the row (wrapping included) and when they paint it.
  // Keyed to the view, since the painting side asks without an option.
  if (metrik == PM_FocusFrameHMargin && qobject_cast<const QAbstractItemView*>(widget) != nullptr) {
    return ODAK_PAYI;
  }
  // A text editor's frame is as wide as the focus frame drawn on it.
  if (metrik == PM_DefaultFrameWidth && (qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
                                         qobject_cast<const QTextEdit*>(widget) != nullptr)) {
    return ODAK_KALINLIGI;
  }
  return QProxyStyle::pixelMetric(metrik, secenek, widget);
}

QSize HalvorindeStili::sizeFromContents(ContentsType tur, const QStyleOption* secenek,
                                        const QSize& boyut, const QWidget* widget) const {
  QSize sonuc = QProxyStyle::sizeFromContents(tur, secenek, boyut, widget);
  // The row's content is centred in its height; the extra height keeps it clear of the frame
  // above and below.
  if (tur == CT_ItemViewItem && sonuc.isValid()) sonuc.rheight() += 2 * ODAK_PAYI;
  return sonuc;
}

void HalvorindeStili::drawControl(ControlElement oge, const QStyleOption* secenek,
                                  QPainter* boyaci, const QWidget* widget) const {
  QProxyStyle::drawControl(oge, secenek, boyaci, widget);
  if (oge == CE_PushButton && secenek != nullptr && (secenek->state & State_HasFocus)) {
    _odak_cercevesi(secenek, secenek->rect.adjusted(1, 1, -1, -1), boyaci);
  }
  // A text editor's frame, on its outer edge (its text area begins inside it).
  if (oge == CE_ShapedFrame && secenek != nullptr && (secenek->state & State_HasFocus) &&
      (qobject_cast<const QPlainTextEdit*>(widget) != nullptr ||
       qobject_cast<const QTextEdit*>(widget) != nullptr)) {
    _odak_cercevesi(secenek, secenek->rect.adjusted(-1, -1, 1, 1), boyaci);
  }
}

void HalvorindeStili::drawComplexControl(ComplexControl oge, const QStyleOptionComplex* secenek,
                                         QPainter* boyaci, const QWidget* widget) const {
  QProxyStyle::drawComplexControl(oge, secenek, boyaci, widget);
  // A spin box, whose text field has no frame of its own, like a combo box.
  if ((oge == CC_ComboBox || oge == CC_SpinBox) && secenek != nullptr &&
      (secenek->state & State_HasFocus)) {
    _odak_cercevesi(secenek, secenek->rect.adjusted(1, 1, -1, -1), boyaci);
  }
}

int HalvorindeStili::styleHint(StyleHint ipucu, const QStyleOption* secenek, const QWidget* widget,
                               QStyleHintReturn* donen) const {
  const int sonuc = QProxyStyle::styleHint(ipucu, secenek, widget, donen);
  if (ipucu == SH_TextControl_FocusIndicatorTextCharFormat) {
    if (auto* deger = qstyleoption_cast<QStyleHintReturnVariant*>(donen)) {
      QTextCharFormat bicim = deger->variant.value<QTextFormat>().toCharFormat();
      bicim.clearProperty(QTextFormat::OutlinePen);
      bicim.setBackground(_renk(etkin_belirtecler().vurgu_dolgu));
      bicim.setForeground(_renk(etkin_belirtecler().vurgu_dolgu_metin));
      deger->variant = QVariant::fromValue<QTextFormat>(bicim);
    }
  }
  return sonuc;
}

void HalvorindeStili::_odak_cercevesi(const QStyleOption* secenek, const QRect& alan_,
                                      QPainter* boyaci, const QWidget* widget) const {
  // The keyboard focus as a solid accent frame, two pixels wide, in place of the base
  // style's faint tint: the accent fill colour stands at least 3:1 against the background
  // and the button and field fills of both schemes. Drawn while the window shows where the
  // keyboard is (see _OdakIzleyici: every focus but one the mouse gave).
  if (!(secenek->state & State_KeyboardFocusChange)) return;
  const QRect alan = alan_.adjusted(1, 1, -1, -1);
  if (alan.width() < 4 || alan.height() < 4) return;
  boyaci->save();
  boyaci->setRenderHint(QPainter::Antialiasing, false);
  // An accent frame on the accent fill of the primary button would not show.
  const bool dolgulu = qobject_cast<const bilesenler::BirincilDugme*>(widget) != nullptr;
  QPen kalem(_renk(dolgulu ? etkin_belirtecler().vurgu_dolgu_metin : etkin_belirtecler().vurgu_dolgu),
             ODAK_KALINLIGI);
  kalem.setJoinStyle(Qt::MiterJoin);
  boyaci->setPen(kalem);
  boyaci->setBrush(Qt::NoBrush);
  boyaci->drawRect(QRectF(alan).adjusted(ODAK_KALINLIGI / 2.0, ODAK_KALINLIGI / 2.0,
                                         -ODAK_KALINLIGI / 2.0, -ODAK_KALINLIGI / 2.0));
  boyaci->restore();
}

void HalvorindeStili::drawPrimitive(PrimitiveElement oge, const QStyleOption* secenek,
                                    QPainter* boyaci, const QWidget* widget) const {
  // On the primary button the frame runs just inside the button's edge: the area its style
  // sheet gives for the focus hugs its text, and a frame there would cross the letters.
  if (oge == PE_FrameFocusRect &&
      qobject_cast<const bilesenler::BirincilDugme*>(widget) != nullptr) {
    _odak_cercevesi(secenek, widget->rect().adjusted(2, 2, -2, -2), boyaci, widget);
    return;
  }
  if (oge == PE_FrameFocusRect) {
    _odak_cercevesi(secenek, secenek->rect, boyaci, widget);
    return;
  }
  QProxyStyle::drawPrimitive(oge, secenek, boyaci, widget);
  // A framed line edit with the keyboard focus; the frameless one inside a spin box or an
  // editable combo box is framed by its owner.
  if (oge == PE_PanelLineEdit && secenek != nullptr && (secenek->state & State_HasFocus)) {
    const auto* alan = qstyleoption_cast<const QStyleOptionFrame*>(secenek);
    if (alan != nullptr && alan->lineWidth > 0) _odak_cercevesi(secenek, secenek->rect, boyaci);
    return;
  }
  if (oge != PE_IndicatorCheckBox && oge != PE_IndicatorItemViewItemCheck &&
      oge != PE_IndicatorRadioButton) {
    return;
  }
  QColor renk = _renk(etkin_belirtecler().metin_soluk);
  if (!(secenek->state & State_Enabled)) renk.setAlpha(110);
  boyaci->save();
  boyaci->setPen(QPen(renk, 1));
  boyaci->setBrush(Qt::NoBrush);
  const QRect dikdortgen = secenek->rect.adjusted(0, 0, -1, -1);
  if (oge == PE_IndicatorRadioButton) {
    boyaci->setRenderHint(QPainter::Antialiasing, true);
    boyaci->drawEllipse(dikdortgen);
  } else {
    boyaci->drawRect(dikdortgen);
  }
  boyaci->restore();
}

}  // namespace kestrova::arayuz::halvorinde_tema::tema
