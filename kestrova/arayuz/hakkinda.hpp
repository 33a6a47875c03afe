// The About window: the product icon, name and slogan, the version, the rights notice, the
// support link, the privacy and licence links (both shown offline), what the program sends
// over the network, a button that opens the log folder and one that shows, offline, the licence text of every component the
// program ships or links (the files the build lays beside the executable). F1 in it opens the
// help on "gizlilik". It reads and writes no settings.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QString>
#include <QWidget>

#include <array>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace kestrova::arayuz::hakkinda {

// The support mailbox of the product's maker: the first link here and the Help menu's support
// entry.
inline constexpr const char* DESTEK = "destek@halvorinde.example";

// The in-window targets of the privacy and licences links: the first opens the help on
// "gizlilik", the second the licence window; neither leaves the program.
inline constexpr const char* GIZLILIK_HEDEFI = "kestrova:gizlilik";
inline constexpr const char* LISANSLAR_HEDEFI = "kestrova:lisanslar";

// One component whose licence the program carries: its code (the file <kod>.txt of the
// licence folder) and its name as shown.
struct Bilesen {
  std::string_view kod;
  std::string_view ad;
};
// Every component the program links or ships, in the order shown. The build copies each text
// from the Debian package's copyright file of that library (the icon set's MIT text from the
// icon folder).
inline constexpr std::array<Bilesen, 11> BILESENLER = {{
    {"qt", "Qt 6 (Core, Gui, Widgets, Network, DBus)"},
    {"qt_svg", "Qt 6 SVG"},
    {"openssl", "OpenSSL 3"},
    {"zlib", "zlib"},
    {"icu", "ICU"},
    {"boost", "Boost (Asio, Beast, Stacktrace)"},
    {"ffmpeg", "FFmpeg (libavformat, libavcodec, libswscale, libavutil)"},
    {"x264", "x264"},
    {"xcb", "libxcb (with composite, damage, shm)"},
    {"nlohmann_json", "JSON for Modern C++ (nlohmann-json)"},
    {"fluentui", "Fluent UI System Icons"},
}};

// The largest licence text read (Boost's is about 2 MB); a larger one is refused.
inline constexpr std::size_t LISANS_SINIRI = std::size_t{8} << 20;

// The licence folder: <folder of the executable>/kestrova/lisanslar, or the one set by
// `lisans_dizini_ayarla` (tests).
std::filesystem::path lisans_dizini();
void lisans_dizini_ayarla(const std::filesystem::path& dizin);

// The licence text of component `kod` from the licence folder. A missing or unreadable file
// raises its SistemHatasi kind, one past LISANS_SINIRI GecersizDeger, one that is not UTF-8
// CozmeHatasi.
QString lisans_metni(std::string_view kod);

// The licence window: the components on the left, the selected one's licence text on the
// right, read-only. A text that cannot be read says so in its place.
class LisansPenceresi : public QDialog {
  Q_OBJECT

 public:
  explicit LisansPenceresi(QWidget* ust = nullptr);

  QListWidget* liste = nullptr;
  QPlainTextEdit* metin = nullptr;

 private:
  void _goster(int satir);
};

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
  QPushButton* lisans_dugmesi = nullptr;
  QPushButton* kapat = nullptr;

  // Creates the log folder with its missing parents and hands it to the desktop. A folder
  // that cannot be created raises its SistemHatasi kind (the button's handler passes it to
  // the hook for unexpected errors; the window stays open).
  void _gunluk_klasorunu_ac();

 private:
  // An activated link: the mailbox goes to the desktop's mail program, the privacy link opens
  // the help on "gizlilik", the licences link the licence window. Nothing else is opened.
  void _baglantiyi_ac(const QString& hedef);
  void _lisanslari_goster();
};

}  // namespace kestrova::arayuz::hakkinda

namespace kestrova::arayuz {
using hakkinda::HakkindaPenceresi;
}
