// The product's building blocks on top of the theme package: the layout constants of every
// window, the application style sheet (the info strip), the user's colour-scheme choice, the
// bindings that set a theme-dependent look now and again on every theme change, the product
// icon, and the widget factories (headings, faint texts, separators, cards, the info strip, the
// primary button, the section list and the empty-state panel).
//
// No colour literal stands here: colours come from palette roles, the theme's components and
// the token set in force. The factories take no parent; the caller's layout adopts the result.
#pragma once

#include "kestrova/arayuz/halvorinde_tema/belirtecler.hpp"
#include "kestrova/arayuz/halvorinde_tema/bilesenler.hpp"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMargins>
#include <QObject>
#include <QPushButton>
#include <QScrollArea>
#include <QSize>
#include <QString>
#include <QVBoxLayout>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kestrova::arayuz::bilesenler {

using halvorinde_tema::bilesenler::BirincilDugme;
using halvorinde_tema::bilesenler::Kart;

// Outer margin of windows and panels, spacing inside a group, spacing between groups.
inline constexpr int KENAR = halvorinde_tema::belirtecler::BOSLUK_16;
inline constexpr int ARA = halvorinde_tema::belirtecler::BOSLUK_8;
inline constexpr int GRUP = halvorinde_tema::belirtecler::BOSLUK_16;
// Fixed height of a section-list row (rows sized by padding alone overlap in dialogs).
inline constexpr int GEZINME_SATIRI = 36;

// The product icon file: <folder of the executable>/kestrova/arayuz/urun_simgesi.svg,
// absolute with links resolved; or the file set by `urun_simgesi_ayarla`.
QString URUN_SIMGESI();
// Points the product icon at another file (tests); an empty path returns to the default.
void urun_simgesi_ayarla(const QString& yol);

// Sets the application style sheet and sets it anew, from the token set in force, on every
// theme change. Called once at start-up, after the theme engine's `uygula`.
void stil_kur(QApplication& uygulama);
// The user's colour-scheme choice: "acik" fixes light, "koyu" dark; anything else (also
// "sistem", empty, other letter case) follows the desktop. Called at start-up and after every
// change in the settings window.
void tema_secimi(QApplication& uygulama, const QString& secim);
// Whether the icon folder holds the regular (or, with `dolu`, the filled) file of `ad` as a
// regular file. Never fails.
bool simge_var(const QString& ad, bool dolu = false);

// A binding that runs `uygula` now and after every theme change, for as long as its owner
// lives (it is a Qt child of `sahip`). An error of the first run leaves the constructor; an
// error of a later run goes to the program's unexpected-error hook.
class SimgeBagi : public QObject {
  Q_OBJECT

 public:
  SimgeBagi(QWidget* sahip, std::function<void()> uygula);

 private slots:
  void _yenile();

 private:
  std::function<void()> _uygula;
};

// Hands `ata` the theme icon `ad` at `boyut` now and after every theme change.
SimgeBagi* simge_bagla(QWidget* sahip, std::function<void(const QIcon&)> ata, const QString& ad,
                       int boyut = 20);
// A new label without text whose pixmap is icon `ad` at `boyut` x `boyut`, kept tinted.
QLabel* simgeli_etiket(const QString& ad, int boyut = 20);
// A new icon of the product with the sizes 16, 20, 24, 32, 48, 64 and 256, drawn from
// URUN_SIMGESI on every call (a missing file gives transparent pixmaps, no error).
QIcon urun_ikonu();

// Keeps the top-level window `pencere` above the other windows of the desktop (`ustte`) or
// lets it go back among them. While a capture runs, the window that holds its Stop button
// stays above the capture browser's window, so that a click meant for Stop never lands in the
// page being captured. The hint goes to the existing native window: the window is neither
// hidden nor re-created nor raised, so a modal run of it goes on, and the dialogs open above it
// (which follow it into the same layer) stay there.
void ustte_tut(QWidget* pencere, bool ustte);

// The largest size a window may open at on the screen of `pencere` (its parent's before it is
// shown): the screen's available area less the room a window manager's frame takes (its title
// bar, as QWidget::restoreGeometry reckons it, and a border on every side). On a small screen,
// or one scaled up (QT_SCALE_FACTOR=2 makes a 1920 x 1080 screen 960 x 540), that is less than
// a window's usual size.
QSize ekran_siniri(const QWidget* pencere);
// Gives the window `pencere` its smallest size `en_kucuk` and its first size `ilk` (either
// left as it is when empty), each no larger than ekran_siniri: the window never opens larger
// than its screen, and what no longer fits scrolls or shrinks within it.
void ekrana_sigdir(QWidget* pencere, QSize en_kucuk, QSize ilk);

// Runs the event loop until the window manager has placed and mapped the shown window
// `pencere` (its native window is exposed), for at most `ms`: a dialog opened over it before
// that is centred on the place the window asked for, not on the one the manager gave it.
void yerlesmesini_bekle(QWidget* pencere, int ms = 2000);

// Keeps the control that takes the keyboard focus inside `alan` in view, with room for its
// focus frame, however the focus came to it: Tab from outside the area (the section list
// beside a page), a shortcut, a click, a control disabled or hidden under it. For as long as
// the area lives.
void odagi_gorunur_tut(QScrollArea* alan);

// The application style sheet for the token set in force.
QString _stil_sayfasi();

// Sets the dynamic property `ad` of `widget` to `deger` and returns the widget. The widget is
// not polished again: set it before the widget is first polished.
template <class W>
W* _ozellik(W* widget, const char* ad, const QVariant& deger = QStringLiteral("true")) {
  widget->setProperty(ad, deger);
  return widget;
}

// A text label that measures each text once: the layouts ask a wrapped label for its height at
// the same few widths many times over while a window is built and shown, and each answer lays
// the whole text out anew. The sizes it gives are QLabel's own, remembered for as long as
// everything they depend on (text, font, screen, margins, alignment, ...) stays the same; any
// other label (a picture, a film) is measured by QLabel each time. It adds no meta-object of its
// own: to Qt and the style sheets it is a QLabel.
class OlcenEtiket : public QLabel {
 public:
  using QLabel::QLabel;
  int heightForWidth(int genislik) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool event(QEvent* olay) override;

 private:
  struct Durum {
    QString metin;
    QFont yazi;
    int bicim = 0, hiza = 0, girinti = 0, kenar = 0, cerceve = 0, yon = 0, dpi_x = 0, dpi_y = 0;
    bool kisayol = false;
    QMargins icerik;
    QSize en_kucuk;
    bool operator==(const Durum&) const = default;
  };
  // The measuring state now, or nothing when this label shows no plain or rich text alone.
  std::optional<Durum> _durum() const;
  // Clears the remembered sizes when they no longer belong to the label's state.
  bool _gecerli() const;

  mutable std::optional<Durum> _olculen;
  mutable std::optional<QSize> _ipucu, _en_kucuk_ipucu;
  mutable std::vector<std::pair<int, int>> _yukseklikler;  // (width, height), latest last
};

// A text with access-key marks as a screen reader says it: the "&" before a letter dropped, "&&"
// as one "&" ("Case &folder" gives "Case folder").
QString erisim_metni(const QString& metin);

// Heading: 14 pt bold, wrapped.
QLabel* baslik(const QString& metin);
// Sub-heading: 11 pt bold, one line.
QLabel* altbaslik(const QString& metin);
// Faint text in the palette's placeholder colour, wrapped.
QLabel* soluk(const QString& metin);
// A horizontal line.
QFrame* ayirici();
// A new card without heading and its own layout.
std::pair<Kart*, QVBoxLayout*> kart();
// The info strip: the "info" icon at the top left beside a wrapped text, on the accent tint.
QFrame* bilgi_seridi(const QString& metin);
// The primary button, made the default button.
BirincilDugme* birincil_dugme(const QString& metin);

// One row of a section list: its text and the name of its icon (none: no icon).
using GezinmeOgesi = std::pair<QString, std::optional<QString>>;
// The section list on the left of a window: fixed width, rows of height 36, no current row.
// The caller adds it to its layout, connects `currentRowChanged` to its page stack, then makes
// a row current; the current row shows its filled icon when the icon set has one.
QListWidget* gezinme_listesi(const QString& erisim_adi, int genislik,
                             const std::vector<GezinmeOgesi>& ogeler);

// The panel shown in place of an empty list: a greyed 48 px icon, a faint sentence and an
// optional plain button that runs `eylem`, at about a third of the height.
class BosDurum : public QWidget {
  Q_OBJECT

 public:
  BosDurum(const QString& simge_adi, const QString& metin,
           const std::optional<QString>& dugme_metni, std::function<void()> eylem);
  // The button, or none when the panel was built without a button text.
  QPushButton* dugme() const { return _dugme; }

 private:
  QPushButton* _dugme = nullptr;
};
BosDurum* bos_durum(const QString& simge_adi, const QString& metin,
                    const std::optional<QString>& dugme_metni = std::nullopt,
                    std::function<void()> eylem = nullptr);

}  // namespace kestrova::arayuz::bilesenler
