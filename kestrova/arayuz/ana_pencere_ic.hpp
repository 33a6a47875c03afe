// What the main window's source files share; its dialogs use the handler guard and the
// plain-text labels too.
#pragma once

#include "kestrova/gunluk.hpp"

#include <QLabel>
#include <QString>

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace kestrova::arayuz::ana_pencere::_ic {

// The module's logger.
const gunluk::Gunlukcu& log();

inline QString q(std::string_view metin) {
  return QString::fromUtf8(metin.data(), static_cast<qsizetype>(metin.size()));
}

// Runs a handler that Qt called: nothing unwinds into Qt, an error goes to the hook for
// unexpected errors and the window stays open.
template <class F>
void koru(F&& f) {
  gunluk::koruyarak(std::forward<F>(f));
}

// A label that shows its text as it stands, never as markup: the texts of these labels carry
// names, folders and messages from outside.
template <class L>
L* duz(L* etiket) {
  etiket->setTextFormat(Qt::PlainText);
  return etiket;
}

// Runs `f`, which changes `w`, and leaves the drawing of the change to the window's next paint.
// A status bar's message and a progress bar's value repaint at once, and a paint at once waits
// for the display server, which a capturing browser can keep busy for a second.
template <class F>
void sonra_boya(QWidget* w, F&& f) {
  const bool acik = w->updatesEnabled();
  w->setUpdatesEnabled(false);
  std::forward<F>(f)();
  w->setUpdatesEnabled(acik);
  w->update();
}

}  // namespace kestrova::arayuz::ana_pencere::_ic
