// The built-in help: offline topics, one Markdown file per topic and language under the help
// folder, shown in Qt's own rich-text browser; the help window with its topic list; and the
// binding of a dialog's help key (F1) to that dialog's topic.
//
//   YardimPenceresi p(QStringLiteral("vakalar"), this);
//   p.exec();
//   f1 = f1_bagla(this, QStringLiteral("gizlilik"));
//
// Everything here runs on the user-interface thread.
#pragma once

#include <QDialog>
#include <QListWidget>
#include <QShortcut>
#include <QString>
#include <QTextBrowser>
#include <QTextEdit>
#include <QWidget>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova::arayuz::yardim_penceresi {

// The help folder: <folder of the executable>/kestrova/yardim with links resolved, worked out
// once; or the folder set by `yardim_dizini_ayarla`.
std::string YARDIM();
// Points the help at another folder (tests use a fixture folder); an empty path returns to the
// folder beside the executable.
void yardim_dizini_ayarla(const std::string& dizin);

// The topics of the help window, in list order. The change log "yenilikler" lies beside them
// but is not one of them.
inline constexpr std::array<std::string_view, 6> KONULAR = {
    "baslarken", "vakalar", "klavye", "gizlilik", "sorun_giderme", "sss"};

// The largest topic file read; a larger one is refused (GecersizDeger).
inline constexpr std::size_t KONU_SINIRI = std::size_t{1} << 20;

// The Markdown text of `konu` in the language `dil`: YARDIM()/<dil>/<konu>.md when that is a
// regular file, else YARDIM()/en/<konu>.md, else the empty text. A byte-order mark at the start
// is dropped. The file is read at every call. A file that exists but cannot be read raises its
// SistemHatasi kind, one that is not valid UTF-8 CozmeHatasi, one past KONU_SINIRI GecersizDeger.
QString konu_metni(const QString& konu, const QString& dil);

// Replaces the whole content of `tarayici` with the Markdown `metin` (GitHub dialect) and brings
// every heading to the theme's sizes: level 1 at 14 pt, deeper levels at 11 pt, both DemiBold.
void markdown_goster(QTextEdit* tarayici, const QString& metin);

// The help window: the topic list on the left, the selected topic on the right. It opens on
// `konu` (the first topic when `konu` is not one of KONULAR) and reads the topic file again at
// every change of row. `konu` may name a section after a "#": "baslarken#3" opens "baslarken"
// at its heading numbered "3." (the numbers are the same in every language). Construction
// shows nothing; openers run it with exec.
class YardimPenceresi : public QDialog {
  Q_OBJECT

 public:
  explicit YardimPenceresi(const QString& konu = QStringLiteral("baslarken"),
                           QWidget* ust = nullptr);

  QListWidget* liste = nullptr;
  QTextBrowser* metin = nullptr;

  // Brings the heading that begins with `bolum` + "." into view, at the top where the text is
  // long enough; false when the topic has none.
  bool bolume_git(const QString& bolum);

 protected:
  void showEvent(QShowEvent* olay) override;

 private:
  void _goster(int satir);
  // The section to bring into view when the window first shows.
  QString _bolum;
};

// Binds the platform's help key (F1) in `pencere` to a new help window on `konu`, parented to
// `pencere` and run modally, at every press. The shortcut is a child of `pencere`.
QShortcut* f1_bagla(QWidget* pencere, const QString& konu);

}  // namespace kestrova::arayuz::yardim_penceresi

namespace kestrova::arayuz {
using yardim_penceresi::YardimPenceresi;
}
