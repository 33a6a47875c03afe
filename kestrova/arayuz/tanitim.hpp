// The two start-up dialogs and the rule for the second: the first-run dialog that greets a new
// user and names the first case, and the what's-new dialog that shows the change log (the help
// topic "yenilikler") once after the program's version has changed.
//
// Start-up shows at most one of them, with the main window as parent, after the window has
// become visible and before the event loop runs:
//
//   if (!ayar["ilk_acilis_tamam"]) {
//     IlkAcilisPenceresi ilk(&pencere);
//     const bool kabul = ilk.exec() == QDialog::Accepted;
//     if (kabul) pencere.vaka_olustur(ilk.vaka_adi());
//     // Answered by the user (created or skipped), not ended by an ending signal.
//     if (kabul || !sinyaller::iptal()) ayar["ilk_acilis_tamam"] = true;
//   } else if (yenilikler_gosterilsin_mi(ayar["son_surum"], SURUM)) {
//     YeniliklerPenceresi yenilikler(&pencere);
//     yenilikler.exec();
//   }
//
// The dialogs themselves touch no settings.
#pragma once

#include "kestrova/arayuz/halvorinde_tema/bilesenler.hpp"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QString>
#include <QTextBrowser>
#include <QWidget>

#include <string_view>

namespace kestrova::arayuz::tanitim {

// The longest case name the first-run dialog takes, in characters.
inline constexpr int AD_SINIRI = 120;

class IlkAcilisPenceresi : public QDialog {
  Q_OBJECT

 public:
  // Builds the whole dialog; it ends accepted only through the create button, and only with a
  // name that can become a folder name.
  explicit IlkAcilisPenceresi(QWidget* ust = nullptr);

  // The case name without white space at either end; never empty after an accepted exec.
  QString vaka_adi() const;

  QLineEdit* ad = nullptr;
  // Why the typed name cannot be used; shown after a click on the create button.
  QLabel* ad_hatasi = nullptr;
  halvorinde_tema::bilesenler::BirincilDugme* olustur = nullptr;
  QPushButton* atla = nullptr;
  // F1: the help on getting started.
  QShortcut* f1 = nullptr;
};

class YeniliklerPenceresi : public QDialog {
  Q_OBJECT

 public:
  // Builds the whole dialog with the change log of the active language (English when that
  // language has none, empty when neither has one).
  explicit YeniliklerPenceresi(QWidget* ust = nullptr);

  QTextBrowser* metin = nullptr;
  QPushButton* kapat = nullptr;
  // F1: the help on getting started.
  QShortcut* f1 = nullptr;
};

// Whether the what's-new dialog is due: false when no version was stored (a first install),
// else whether the stored version differs from the running one, compared character for
// character (a downgrade counts too).
bool yenilikler_gosterilsin_mi(std::string_view son_surum, std::string_view surum);

}  // namespace kestrova::arayuz::tanitim

namespace kestrova::arayuz {
using tanitim::IlkAcilisPenceresi;
using tanitim::YeniliklerPenceresi;
}
