// The program's folder and file choosers: Qt's own, in the program's language as a whole. The
// desktop's chooser follows the system's language, and Qt's own one takes its dates and sizes
// from the system's locale and names a folder's type in a text its translations lack; here the
// dates and sizes follow the language in force (the default QLocale, which start-up sets) and
// the type names come from the language files ("secici.klasor", "secici.surucu"). The
// columns of the file list are as wide as their headers in the language in force, and the
// choosers keep no history in Qt's settings file (~/.config/QtProject.conf): case folders
// carry client names.
#pragma once

#include <QIdentityProxyModel>
#include <QString>
#include <QVariant>
#include <QWidget>

namespace kestrova::arayuz::klasor_secici {

// Asks for an existing folder, as QFileDialog::getExistingDirectory does: the chooser opens in
// `baslangic` with the title `baslik` over `ust`; the chosen folder, or empty when cancelled.
QString klasor_sec(QWidget* ust, const QString& baslik, const QString& baslangic);

// Asks for an existing file, as QFileDialog::getOpenFileName does: the chooser opens in
// `baslangic` with the title `baslik` over `ust`, showing the files `suzgec` names (in
// QFileDialog's filter form); the chosen file, or empty when cancelled.
QString dosya_sec(QWidget* ust, const QString& baslik, const QString& baslangic,
                  const QString& suzgec);

// The chooser's view of its file system model: its size, type and date columns written in the
// language in force, every other value as the model gives it.
class SecimModeli : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& yer, int rol = Qt::DisplayRole) const override;
};

}  // namespace kestrova::arayuz::klasor_secici
