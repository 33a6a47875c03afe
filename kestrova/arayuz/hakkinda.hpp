// The About window: the product icon, name and slogan, the version, the rights notice, the
// support, privacy and licence links, what the program sends over the network, and a button
// that opens the log folder. F1 in it opens the help on "gizlilik". It reads and writes no
// settings.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>

namespace kestrova::arayuz::hakkinda {

// The support mailbox of the product's maker: the first link here and the Help menu's support
// entry.
inline constexpr const char* DESTEK = "destek@halvorinde.example";

class HakkindaPenceresi : public QDialog {
  Q_OBJECT

 public:
  // Builds the whole window and shows nothing; openers run it with exec.
  explicit HakkindaPenceresi(QWidget* ust = nullptr);

  // The help key, bound for the window's lifetime.
  QShortcut* f1 = nullptr;
  // The links label, the log button and the close button.
  QLabel* baglantilar = nullptr;
  QPushButton* gunluk_dugmesi = nullptr;
  QPushButton* kapat = nullptr;

  // Creates the log folder with its missing parents and hands it to the desktop. A folder
  // that cannot be created raises its SistemHatasi kind (the button's handler passes it to
  // the hook for unexpected errors; the window stays open).
  void _gunluk_klasorunu_ac();
};

}  // namespace kestrova::arayuz::hakkinda

namespace kestrova::arayuz {
using hakkinda::HakkindaPenceresi;
}
