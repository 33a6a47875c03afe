#include "kestrova/arayuz/klasor_secici.hpp"

#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/ceviri.hpp"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QScrollBar>
#include <QSettings>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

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

// Qt's chooser keeps its history (the folders visited, the last one, its shortcuts) in Qt's
// own settings file of the user (~/.config/QtProject.conf) and reads it back at the next
// opening; case folders carry client names, so that file is pointed where it can be neither
// made nor read (a path below a device). Done before the first chooser is made, since the
// chooser reads the file as it is made; the program keeps no QSettings of its own.
void _gecmis_tutulmasin() {
  static const bool yapildi = [] {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
    return true;
  }();
  (void)yapildi;
}

// Every column of the chooser's file list at least as wide as its header (a Turkish header is
// longer than the English one the chooser sizes the columns for), and the chooser wide enough
// for all of them, as far as its screen allows.
void _sutunlari_ac(QFileDialog& secici) {
  auto* agac = secici.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (agac == nullptr) return;
  QHeaderView* baslik = agac->header();
  int toplam = 0;
  for (int i = 0; i < baslik->count(); ++i) {
    if (baslik->isSectionHidden(i)) continue;
    const int genislik = std::max(baslik->sectionSize(i), baslik->sectionSizeHint(i));
    if (i != baslik->count() - 1 || !baslik->stretchLastSection())
      baslik->resizeSection(i, genislik);
    toplam += genislik;
  }
  const int eksik =
      toplam + agac->verticalScrollBar()->sizeHint().width() - agac->viewport()->width();
  if (eksik <= 0) return;
  const int sinir = bilesenler::ekran_siniri(&secici).width();
  secici.resize(std::min(secici.width() + eksik, std::max(secici.width(), sinir)), secici.height());
}

// Shows `secici` as Qt's own chooser (the desktop's one would speak the system's language)
// over the model view in the language in force; the chosen path, or empty when cancelled.
QString _sor(QFileDialog& secici) {
  secici.setOption(QFileDialog::DontUseNativeDialog);
  secici.setProxyModel(new SecimModeli(&secici));
  // Once it is shown and laid out.
  QTimer::singleShot(0, &secici, [&secici] { _sutunlari_ac(secici); });
  if (secici.exec() != QDialog::Accepted) return QString();
  const QStringList secilen = secici.selectedFiles();
  return secilen.isEmpty() ? QString() : secilen.first();
}

}  // namespace

QString klasor_sec(QWidget* ust, const QString& baslik, const QString& baslangic) {
  _gecmis_tutulmasin();
  QFileDialog secici(ust, baslik, baslangic);
  secici.setFileMode(QFileDialog::Directory);
  secici.setOption(QFileDialog::ShowDirsOnly);
  return _sor(secici);
}

QString dosya_sec(QWidget* ust, const QString& baslik, const QString& baslangic,
                  const QString& suzgec) {
  _gecmis_tutulmasin();
  QFileDialog secici(ust, baslik, baslangic, suzgec);
  secici.setFileMode(QFileDialog::ExistingFile);
  secici.setAcceptMode(QFileDialog::AcceptOpen);
  return _sor(secici);
}

}  // namespace kestrova::arayuz::klasor_secici
