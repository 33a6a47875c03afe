// The new-case dialog: one name field and one primary button. It only collects the name;
// whether the name can become a folder name is the case store's decision, afterwards.
#pragma once

#include "kestrova/arayuz/bilesenler.hpp"

#include <QDialog>
#include <QLineEdit>
#include <QString>

namespace kestrova::arayuz::vaka_penceresi {

using bilesenler::BirincilDugme;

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
  BirincilDugme* olustur = nullptr;
};

}  // namespace kestrova::arayuz::vaka_penceresi

namespace kestrova::arayuz {
using vaka_penceresi::VakaPenceresi;
}
