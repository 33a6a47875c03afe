// The new-case dialog: one name field and one primary button. A name that leaves nothing
// usable as a folder name keeps the dialog open, with the reason under the field; whether the
// folder can be made on disk is the case store's decision, afterwards.
#pragma once

#include "kestrova/arayuz/bilesenler.hpp"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QString>

#include <optional>

namespace kestrova::arayuz::vaka_penceresi {

using bilesenler::BirincilDugme;

// Why the case name `ad` (as typed) cannot become a folder name, in the active language; none
// when it can. The first-run dialog asks the same.
std::optional<QString> ad_sorunu(const QString& ad);

// Ties the button `olustur` of a dialog to its name field `ad` and the reason label `sorun`:
// the button is enabled while the trimmed name is not empty; a click accepts the dialog only
// when the name can become a folder name, and otherwise shows the reason, keeps the typed name
// and puts the focus back into the field. Typing hides the reason again.
void ad_denetimi_bagla(QDialog* pencere, QLineEdit* ad, QLabel* sorun, QPushButton* olustur);

// The label under a name field that tells why the name cannot be used; hidden at first.
QLabel* sorun_etiketi();

// Limits the field `ad` to `sinir` characters (code points, so that a character outside the
// Basic Multilingual Plane, an emoji, counts once): longer text, typed or pasted, is cut after
// that many characters, never inside a surrogate pair.
void karakter_siniri_bagla(QLineEdit* ad, int sinir);

class VakaPenceresi : public QDialog {
  Q_OBJECT

 public:
  // The longest name the field takes, in characters.
  static constexpr int EN_UZUN = 120;

  explicit VakaPenceresi(QWidget* ust = nullptr);

  // The field's text with white space removed from both ends (inside it stays); read after
  // an accepted `exec`.
  QString vaka_adi() const;

  QLineEdit* ad = nullptr;
  QLabel* ad_hatasi = nullptr;
  BirincilDugme* olustur = nullptr;
  // F1: the help on cases.
  QShortcut* f1 = nullptr;
};

}  // namespace kestrova::arayuz::vaka_penceresi

namespace kestrova::arayuz {
using vaka_penceresi::VakaPenceresi;
}
