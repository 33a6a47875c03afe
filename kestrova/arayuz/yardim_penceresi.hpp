// The help key of the dialogs.
//
// Stand-in until the help window lands: this module is replaced whole by the one that brings
// `YardimPenceresi`; until then the key is bound and opens nothing.
#pragma once

#include <QShortcut>
#include <QString>
#include <QWidget>

namespace kestrova::arayuz::yardim_penceresi {

// Binds the platform's help key (F1) in `pencere` to the help on `konu` and gives the
// shortcut, a child of `pencere` that fires while `pencere` is the active window.
QShortcut* f1_bagla(QWidget* pencere, const QString& konu);

}  // namespace kestrova::arayuz::yardim_penceresi
