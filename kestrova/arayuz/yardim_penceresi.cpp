#include "kestrova/arayuz/yardim_penceresi.hpp"

#include <QKeySequence>

namespace kestrova::arayuz::yardim_penceresi {

QShortcut* f1_bagla(QWidget* pencere, const QString& konu) {
  auto* kisayol = new QShortcut(QKeySequence(QKeySequence::HelpContents), pencere);
  kisayol->setObjectName(QStringLiteral("yardim:") + konu);
  return kisayol;
}

}  // namespace kestrova::arayuz::yardim_penceresi
