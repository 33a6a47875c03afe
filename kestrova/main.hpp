// Start-up: the choice between the self-check and the window path, the window path itself,
// the single-instance lock and the show pipe.
//
// `main` opens the log and installs the error hooks first. The exact command line
// "--oz-denetim <folder>" runs the self-check without any Qt object; every other command line
// takes the window path: settings, language, the Qt application with the shared theme, the
// Qt base translation and the lock, then the main window, the pipe server, the quit hook
// (geometry and settings saved) and the session-end hook, the running version stored, the
// "started" line and the event loop. Every settings change the main window passes on is
// saved and applied at once; a change of language rebuilds the main window, keeping its
// geometry, once it runs no task and no modal dialog is open (asked again every second until
// then).
//
// One copy of the program runs per user session. The first copy holds an exclusive lock on
// the file "Tessavane-tek-ornek" and listens on a per-user local socket
// "Tessavane-goster-<login name>"; a later copy finds the lock taken, sends the six ASCII
// bytes "goster" on that socket, and ends. Both live in the user's private runtime folder
// ($XDG_RUNTIME_DIR when set and not empty, else the data folder), which must belong to the
// user and be writable by nobody else, so another user can neither reach the socket nor
// take the lock away. A runtime folder that fails this, or whose lock file is a link, gives
// way to the data folder, with one WARNING line.
//
// SIGINT, SIGTERM and SIGHUP end the running work in order (sistem::sinyaller): the
// self-check's capture is cancelled, the window path closes its main window; the process
// then exits with 128 + the signal's number.
//
// The application object carries the current main window under "ana_pencere" and the
// pipe server under "goster_sunucusu" (dynamic properties). The main window offers
// `pencereyi_goster` as a slot.
#pragma once

#include "kestrova/sistem/ayarlar.hpp"

#include <QByteArray>
#include <QTimer>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QCoreApplication;
class QLocalServer;
class QObject;
class QTranslator;

namespace kestrova::main {

// The whole run: the arguments as the process got them (`argc` must outlive the call, the
// Qt application keeps a reference to it). Gives the exit code. An error that escapes the
// log set-up, the self-check or the window path leaves it (the window path's after the exit
// line "hata"); the entry hands it to the hook for unhandled errors and ends with code 1.
int main(int& argc, char** argv);
// The window path; gives its exit code.
int _calistir(int& argc, char** argv);
// A supported language code for the language setting: "tr" and "en" as they are, anything
// else from the system's first user-interface language ("tr..." gives "tr", else "en").
std::string _dil_kodu(std::string_view secim);
// The same rule over a list of user-interface languages (the first entry counts; an empty
// list gives "en").
std::string _dil_kodu(std::string_view secim, const std::vector<std::string>& ui_dilleri);

// What the window path's inner operations share for as long as the application object
// lives: the one settings map (the main window holds the same object), its file, the
// application object, which carries the current main window, Qt's base translator and the
// waiting language rebuild. It stays where it was made (the retry timer refers to it).
struct Baglam {
  sistem::ayarlar::Ayarlar& ayar;
  std::string ayar_yolu;
  QCoreApplication* uygulama;
  // Qt's own base translation, a child of the application object.
  QTranslator* qt_ceviri = nullptr;
  // Set while a language rebuild waits on `yeniden_deneme`; at most one waits.
  bool yeniden_kurulacak = false;
  // The single-shot timer of that wait, made by the first one.
  std::unique_ptr<QTimer> yeniden_deneme{};
  // A failed save has been shown in a warning once this session: later failures go to the
  // status bar only.
  bool kaydetme_uyarildi = false;
};
// How long a language rebuild that may not run yet waits before it asks again.
inline constexpr int YENIDEN_DENEME_MS = 1000;

// Saves the settings map; a file failure is logged (ERROR, type name) and the call returns
// normally. The first failure of a session is shown in a warning over the current main window;
// each later one (every change of a spin box while the data folder stays read-only) only in
// that window's status bar, so that typing goes on.
void kaydet(Baglam& baglam);
// Installs Qt's base translation for the active language, when Qt has one; logs the outcome.
void qt_dilini_uygula(Baglam& baglam);
// Builds and shows a new main window over the shared settings and makes it the current one:
// the geometry of the window it replaces, which then goes through deferred deletion (never
// closed), or at the first call the saved geometry "pencere".
void pencere_kur(Baglam& baglam);
// Applies a settings map that the main window passes on: copies its keys, saves, applies the
// colour scheme again, and then either re-reads the case list or, when the stored language
// setting changed, has the event loop run `dili_uygula` on its next turn. That turn never
// comes inside the emission of the window that passed the map on; while a rebuild waits, a
// further change adds nothing (the waiting one takes the setting current when it runs).
void ayarlar_uygula(Baglam& baglam, const sistem::ayarlar::Ayarlar& yeni);
// The language rebuild: when the current window may be rebuilt now, loads the texts and Qt's
// base translation of the language setting and builds the window anew; otherwise asks again
// YENIDEN_DENEME_MS later (one wait at a time). A window the user has closed is not rebuilt.
void dili_uygula(Baglam& baglam);
// The quit hook: the current window's geometry into "pencere" (Base64), then a save.
void cikarken(Baglam& baglam);

// The one message of the pipe: six bytes, no terminator.
inline constexpr std::string_view GOSTER = "goster";
// Time limits of a second copy: the connection, then the writing of the message.
inline constexpr int BAGLANTI_MS = 1000;
inline constexpr int YAZMA_MS = 1000;
inline constexpr int YAZMA_ADIMI_MS = 100;

// The single-instance lock: an open lock file with an exclusive flock on it. Released when
// the object goes (the process holds it until it ends). A lock without a descriptor means
// the lock could not be taken for a reason other than another copy holding it; start-up
// then runs as the first copy without a lock.
class Kilit {
 public:
  explicit Kilit(int fd = -1) noexcept : _fd(fd) {}
  ~Kilit();
  Kilit(Kilit&& o) noexcept : _fd(o._fd) { o._fd = -1; }
  Kilit& operator=(Kilit&& o) noexcept;
  Kilit(const Kilit&) = delete;
  Kilit& operator=(const Kilit&) = delete;
  bool tutuluyor() const noexcept { return _fd >= 0; }

 private:
  int _fd;
};

// Takes the lock; absent when another copy already holds it. A lock that cannot be taken for
// another reason is logged (WARNING) and given without a descriptor.
std::optional<Kilit> _tek_ornek_kilidi();

// The pipe name: URUN_ADI + "-goster-" + the login name. An error reading the login name
// (SistemHatasi kinds) goes to the caller.
std::string _soket_adi();
// Sends "goster" to the running copy; true when the six bytes were handed over within the
// time limits, false when the running copy was not reachable or the bytes were not all
// written.
bool _calisana_ilet();
// True exactly for the six bytes "goster".
bool mesaj_coz(const QByteArray& veri);
// Starts the pipe server (a child of `uygulama`) and stores it as `goster_sunucusu`. A
// server that cannot listen is logged (WARNING) and dropped; only an error reading the login
// name reaches the caller.
void _istekleri_dinle(QCoreApplication* uygulama);

// Ending signals on the window path (sistem::sinyaller): `_sinyalleri_bagla` sets the hook
// that carries each signal to `uygulama`'s thread, where `_sinyalde_kapat` closes the current
// main window through its normal close flow (its `close` slot), or, while there is no window,
// ends the event loop with 128 + the signal's number. A signal that comes before the event
// loop runs is served by the first pass of that loop (the queued call waits for it), and the
// modal loops of start-up dialogs serve it as well. `_sinyalleri_coz` removes the hook;
// start-up calls it before the application object goes.
void _sinyalleri_bagla(QCoreApplication* uygulama);
void _sinyalde_kapat(QCoreApplication* uygulama);
void _sinyalleri_coz();

// The objects that hang on the application object. The window is held weakly: a deleted
// window reads as null.
QObject* ana_pencere(const QCoreApplication* uygulama);
void ana_pencere_ata(QCoreApplication* uygulama, QObject* pencere);
QLocalServer* goster_sunucusu(const QCoreApplication* uygulama);

// Private to the module (declared here for its tests).
// The login name of the effective user (the user database; no fallback).
std::string _kullanici_adi();
// The folder of the lock file and the socket: $XDG_RUNTIME_DIR when it is set (an absolute
// path), a folder of the user's own that nobody else can write to, and its lock file is
// missing or a regular file; else the data folder when that one is private; else absent.
// `neden` tells why a set runtime folder was passed over (the one WARNING line of
// `_tek_ornek_kilidi`).
struct OzelDizin {
  std::optional<std::string> dizin;
  const char* neden = nullptr;
};
OzelDizin _ozel_dizin_sec();
std::optional<std::string> _ozel_dizin();
// The session bus: when DBUS_SESSION_BUS_ADDRESS (`adres`) is unset or empty and no socket
// stands at "bus" in the runtime folder `calisma` (the user session's bus), libdbus would have
// dbus-launch start a bus of its own for the X display on the first connection (Qt's
// accessibility bridge, the colour-scheme source, the capture browser), which then outlives
// the program. The address to set in that case, so that every connection simply finds no bus:
// the user session's socket path in `calisma` (else in `veri`, the data folder), which nothing
// serves; absent when the address is set or that socket stands.
std::optional<std::string> _oturum_veri_yolu(const char* adres, const char* calisma,
                                            const std::string& veri);
// The lock file: _ozel_dizin() + "/Tessavane-tek-ornek".
std::optional<std::string> _kilit_yolu();
// The socket's path: _ozel_dizin() + "/" + _soket_adi().
std::optional<std::string> _soket_yolu();

}  // namespace kestrova::main
