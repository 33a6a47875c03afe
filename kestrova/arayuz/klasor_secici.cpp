#include "kestrova/arayuz/klasor_secici.hpp"

#include "kestrova/ceviri.hpp"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLocale>

namespace kestrova::arayuz::klasor_secici {
namespace {

// The columns of QFileSystemModel.
constexpr int BOYUT = 1;
constexpr int TUR = 2;
constexpr int TARIH = 3;

QString _D(const char* anahtar) { return QString::fromStdString(ceviri::D(anahtar)); }

}  // namespace

QVariant SecimModeli::data(const QModelIndex& yer, int rol) const {
  const auto* model = qobject_cast<const QFileSystemModel*>(sourceModel());
  if (rol != Qt::DisplayRole || model == nullptr || !yer.isValid()) {
    return QIdentityProxyModel::data(yer, rol);
  }
  const QModelIndex kaynak = mapToSource(yer);
  switch (yer.column()) {
    case BOYUT:
      // A folder has no size, as in the model.
      if (model->isDir(kaynak)) return QIdentityProxyModel::data(yer, rol);
      return QLocale().formattedDataSize(model->size(kaynak));
    case TUR:
      if (!model->isDir(kaynak)) return QIdentityProxyModel::data(yer, rol);
      return _D(QDir(model->filePath(kaynak)).isRoot() ? "secici.surucu" : "secici.klasor");
    case TARIH:
      return QLocale().toString(model->lastModified(kaynak), QLocale::ShortFormat);
    default:
      return QIdentityProxyModel::data(yer, rol);
  }
}

namespace {

// Shows `secici` as Qt's own chooser (the desktop's one would speak the system's language)
// over the model view in the language in force; the chosen path, or empty when cancelled.
QString _sor(QFileDialog& secici) {
  secici.setOption(QFileDialog::DontUseNativeDialog);
  secici.setProxyModel(new SecimModeli(&secici));
  if (secici.exec() != QDialog::Accepted) return QString();
  const QStringList secilen = secici.selectedFiles();
  return secilen.isEmpty() ? QString() : secilen.first();
}

}  // namespace

QString klasor_sec(QWidget* ust, const QString& baslik, const QString& baslangic) {
  QFileDialog secici(ust, baslik, baslangic);
  secici.setFileMode(QFileDialog::Directory);
  secici.setOption(QFileDialog::ShowDirsOnly);
  return _sor(secici);
}

QString dosya_sec(QWidget* ust, const QString& baslik, const QString& baslangic,
                  const QString& suzgec) {
  QFileDialog secici(ust, baslik, baslangic, suzgec);
  secici.setFileMode(QFileDialog::ExistingFile);
  secici.setAcceptMode(QFileDialog::AcceptOpen);
  return _sor(secici);
}

}  // namespace kestrova::arayuz::klasor_secici
