// The program's folder and file choosers, opened as the windows open them and used as a user
// uses them: in Turkish their column headers show whole, and a chosen folder leaves no trace
// in Qt's own settings file (case folders carry client names).
#include "kestrova/arayuz/klasor_secici.hpp"

#include "kestrova/ceviri.hpp"

#include "arayuz/qt_ortam.hpp"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace ks = kestrova::arayuz::klasor_secici;
namespace ceviri = kestrova::ceviri;
using kestrova::test::GeciciKlasor;

// Runs `ac`, which opens a chooser; `icinde` gets the chooser once it shows and answers it.
void secici_ile(const std::function<void()>& ac, const std::function<void(QFileDialog*)>& icinde) {
  bool goruldu = false;
  QTimer gozcu;
  gozcu.setInterval(10);
  QObject::connect(&gozcu, &QTimer::timeout, [&] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (d == nullptr || goruldu || !d->isVisible()) return;
    goruldu = true;
    icinde(d);
    if (d->isVisible()) d->reject();
  });
  gozcu.start();
  ac();
  EXPECT_TRUE(goruldu);
}

class Secici : public ::testing::Test {
 protected:
  void SetUp() override {
    kestrova::test::urun_hazirla();
    ceviri::yukle("en");
  }
};

// A folder chosen in the folder chooser and a file in the file chooser: Qt's settings file
// under the configuration folder (~/.config/QtProject.conf) is not written, and no file there
// names the chosen folder.
TEST_F(Secici, AChosenFolderLeavesNoHistoryInQtsSettings) {
  const fs::path ayarlar = std::getenv("XDG_CONFIG_HOME");
  GeciciKlasor vakalar;
  const fs::path gizli = vakalar / "Müvekkil Şirket A.Ş";
  fs::create_directories(gizli);
  kestrova::test::dosya_yaz(gizli / "liste.txt", "https://a.test/\n");
  QWidget ust;
  ust.show();
  QString secilen;
  secici_ile([&] { secilen = ks::klasor_sec(&ust, QStringLiteral("Choose"), QString::fromStdString(vakalar.yol().string())); },
             [&](QFileDialog* d) {
               d->selectFile(QString::fromStdString(gizli.string()));
               QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
             });
  EXPECT_EQ(secilen.toStdString(), gizli.string());
  QString dosya;
  secici_ile([&] { dosya = ks::dosya_sec(&ust, QStringLiteral("Import"), QString::fromStdString(gizli.string()), QStringLiteral("Text (*.txt)")); },
             [&](QFileDialog* d) {
               if (auto* ad = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) ad->setText("liste.txt");
               QMetaObject::invokeMethod(d, "accept", Qt::DirectConnection);
             });
  EXPECT_EQ(dosya.toStdString(), (gizli / "liste.txt").string());
  EXPECT_FALSE(fs::exists(ayarlar / "QtProject.conf"));
  for (const auto& g : fs::recursive_directory_iterator(ayarlar)) {
    if (!g.is_regular_file()) continue;
    EXPECT_EQ(kestrova::test::dosya_oku(g.path()).find("Müvekkil"), std::string::npos) << g.path();
  }
}

// In Turkish (the program's texts and Qt's own, as start-up installs them), the chooser's file
// list shows every column header whole, the last one ("Değiştirilme Tarihi") included.
TEST_F(Secici, TheTurkishChoosersColumnHeadersShowWhole) {
  ceviri::yukle("tr");
  const QLocale onceki;
  QLocale::setDefault(QLocale(QLocale::Turkish));
  QTranslator qt;
  ASSERT_TRUE(qt.load(QLocale(QLocale::Turkish), QStringLiteral("qtbase"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
  QCoreApplication::installTranslator(&qt);
  GeciciKlasor klasor;
  kestrova::test::dosya_yaz(klasor / "a.txt", "a");
  QWidget ust;
  ust.show();
  for (int tur = 0; tur < 2; ++tur) {
    SCOPED_TRACE(tur == 0 ? "folder chooser" : "file chooser");
    const auto ac = [&] {
      if (tur == 0) {
        ks::klasor_sec(&ust, QStringLiteral("Seç"), QString::fromStdString(klasor.yol().string()));
      } else {
        ks::dosya_sec(&ust, QStringLiteral("Seç"), QString::fromStdString(klasor.yol().string()), QStringLiteral("*"));
      }
    };
    secici_ile(ac, [&](QFileDialog* d) {
      auto* agac = d->findChild<QTreeView*>(QStringLiteral("treeView"));
      ASSERT_NE(agac, nullptr);
      // The detail view, as a user switches to it.
      d->setViewMode(QFileDialog::Detail);
      QCoreApplication::processEvents();
      ASSERT_TRUE(agac->isVisible());
      QHeaderView* baslik = agac->header();
      const QAbstractItemModel* m = agac->model();
      int son = -1;
      for (int i = 0; i < baslik->count(); ++i) {
        if (baslik->isSectionHidden(i)) continue;
        son = i;
        const QString metin = m->headerData(i, Qt::Horizontal).toString();
        SCOPED_TRACE(metin.toStdString());
        EXPECT_GE(baslik->sectionSize(i), baslik->sectionSizeHint(i));
      }
      ASSERT_GE(son, 0);
      EXPECT_EQ(m->headerData(son, Qt::Horizontal).toString(), QStringLiteral("Değiştirilme Tarihi"));
      // The last header ends within the view.
      EXPECT_LE(baslik->sectionViewportPosition(son) + baslik->sectionSize(son), baslik->viewport()->width());
    });
  }
  QCoreApplication::removeTranslator(&qt);
  QLocale::setDefault(onceki);
  ceviri::yukle("en");
}

}  // namespace

KESTROVA_QT_TEST_ANA()
