// The theme engine: chooses and installs the widget style, builds the application palette
// from the token set of the colour scheme in force, and follows changes of that scheme. Every
// change re-installs the palette and then fires the theme-changed signal, whose receivers
// re-read `etkin_belirtecler`.
//
//   tema::uygula(app);   // once, after the QApplication exists and before any window
//   QObject::connect(tema::tema_degisti_sinyali(), &tema::TemaSinyalleri::degisti, widget,
//                    [widget] { ... tema::etkin_belirtecler() ... });
#pragma once

#include "kestrova/arayuz/halvorinde_tema/belirtecler.hpp"
#include "kestrova/arayuz/halvorinde_tema/renk_semasi.hpp"

#include <QApplication>
#include <QObject>
#include <QPalette>
#include <QProxyStyle>
#include <QString>
#include <QStringList>

namespace kestrova::arayuz::halvorinde_tema::tema {

using belirtecler::Belirtecler;
using renk_semasi::RenkSemasi;

// The lowest Windows build that gets the "windows11" style.
inline constexpr int WINDOWS11_TABAN_DERLEME = 22000;

// The class of the one signal object; `degisti` is the theme-changed signal.
class TemaSinyalleri : public QObject {
  Q_OBJECT

 signals:
  void degisti();
};

// Installs the style and the first palette, fires `degisti`, and starts following the
// colour scheme; from then on every window shows its keyboard focus whenever the focus came by
// anything but the mouse (the keyboard, the window's activation, the program). Called once
// per run.
void uygula(QApplication& app);
// The token set in force: KOYU while the scheme in force is dark, ACIK otherwise (also
// before `uygula`). The shared record itself, never a copy.
const Belirtecler& etkin_belirtecler();
// The object whose `degisti` fires once in `uygula` and once per change of the scheme in
// force, always after the new palette is installed.
TemaSinyalleri* tema_degisti_sinyali();
// "windows11" or "Fusion" for this machine, asked anew on every call.
QString secilecek_stil();

// Private to the module (declared here for its tests).

// The width in pixels of the keyboard focus frame.
inline constexpr int ODAK_KALINLIGI = 2;
// The room a list row keeps on each side for that frame: its one-pixel inset, its width and a
// two-pixel gap (a glyph such as "J" reaches a little left of its pen position).
inline constexpr int ODAK_PAYI = 1 + ODAK_KALINLIGI + 2;

// Fusion with the outlines of check boxes, item-view check boxes and radio buttons redrawn
// in `metin_soluk`, which stands out from the background in both themes (Fusion's own
// outline is a darkened background, invisible in the dark theme), and with the keyboard
// focus frame (of buttons, combo boxes, spin boxes, check boxes, line edits) drawn as a solid
// `vurgu_dolgu` frame of ODAK_KALINLIGI pixels (Fusion's own is a tint of at most 30 of 255 in a channel); on
// the accent-filled primary button the frame takes the button's text colour `vurgu_dolgu_metin`.

class HalvorindeStili : public QProxyStyle {
  Q_OBJECT

 public:
  // Takes ownership of `taban`.
  explicit HalvorindeStili(QStyle* taban) : QProxyStyle(taban) {}
  void drawPrimitive(PrimitiveElement oge, const QStyleOption* secenek, QPainter* boyaci,
                     const QWidget* widget = nullptr) const override;
  // The focus frame of a list row runs around the whole row, icon included, so that a row is
  // one piece (the base style frames its text alone).
  QRect subElementRect(SubElement oge, const QStyleOption* secenek,
                       const QWidget* widget = nullptr) const override;
  // A list row keeps its text clear of that frame: the text's side margin and the row's
  // height leave room for the frame and a gap on every side, wrapped rows included. A text
  // editor's frame is ODAK_KALINLIGI wide, so that the focus frame drawn on it shows whole.
  int pixelMetric(PixelMetric metrik, const QStyleOption* secenek = nullptr,
                  const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType tur, const QStyleOption* secenek, const QSize& boyut,
                         const QWidget* widget = nullptr) const override;
  // Push buttons and combo boxes: the base style marks their focus in its own faint way, so
  // the frame is drawn over them here; text editors, which it leaves without any mark, get it
  // on their own frame.
  void drawControl(ControlElement oge, const QStyleOption* secenek, QPainter* boyaci,
                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl oge, const QStyleOptionComplex* secenek,
                          QPainter* boyaci, const QWidget* widget = nullptr) const override;
  // The link that has the keyboard focus in a label or a text browser: in the accent fill with
  // its text colour (the base style rings it with a dotted line of one pixel).
  int styleHint(StyleHint ipucu, const QStyleOption* secenek = nullptr,
                const QWidget* widget = nullptr, QStyleHintReturn* donen = nullptr) const override;

 private:
  // The keyboard focus frame inside `alan`, when `secenek` has the keyboard focus; drawn on
  // `widget`, which may be filled with the accent (the primary button).
  void _odak_cercevesi(const QStyleOption* secenek, const QRect& alan, QPainter* boyaci,
                       const QWidget* widget = nullptr) const;
};

// The style rule as a pure function: "windows11" exactly when `sistem` is "Windows", the
// build is at least WINDOWS11_TABAN_DERLEME and the list holds "windows11" (all exact).
QString _stil_adi(int derleme, const QString& sistem, const QStringList& mevcut_stiller);
// A new palette from the token set of `sema` (Dark gives KOYU, anything else ACIK).
QPalette _palet_kur(RenkSemasi sema);
// Reads the scheme, installs the palette and fires the signal.
void _yeniden_uygula(QApplication& app);
// The proxy style `uygula` installed; none before that.
HalvorindeStili* _stil_nesnesi();
// The name of the running operating system ("Linux" here).
QString _sistem_adi();

}  // namespace kestrova::arayuz::halvorinde_tema::tema
