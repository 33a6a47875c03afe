// The program's one log: a masked (cekirdek/maske), rotating UTF-8 file, the hooks that log
// errors nothing caught, and the exit line. The crash file is kestrova/cokme's.
#pragma once

#include <cxxabi.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kestrova::gunluk {

enum class Seviye : int { DEBUG = 10, INFO = 20, WARNING = 30, ERROR = 40, CRITICAL = 50 };

inline constexpr std::size_t AZAMI_BAYT = 1000000;
inline constexpr int YEDEK_SAYISI = 3;

// Fills printf-style placeholders in order: every conversion (%s, %d, %i, %u, ...) takes the
// next value as text; "%%" is one "%". Missing values leave the placeholder as it is.
std::string bicimle(std::string_view bicim, const std::vector<std::string>& degerler);

namespace _ic {
inline std::string metne(const std::string& s) { return s; }
inline std::string metne(std::string_view s) { return std::string(s); }
inline std::string metne(const char* s) { return s ? s : "(null)"; }
inline std::string metne(bool b) { return b ? "True" : "False"; }
template <class T>
  requires std::is_arithmetic_v<T>
std::string metne(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::to_string(v);
  } else {
    return std::to_string(v);
  }
}
// The clock the log reads for each record's time; tests set a fixed one. A null pointer
// restores the system clock.
using SaatIslevi = std::chrono::system_clock::time_point (*)();
void saat_ayarla(SaatIslevi saat) noexcept;
}  // namespace _ic

// A named logger ("kestrova.sistem.ayarlar"). Modules keep one in their private `_log`.
class Gunlukcu {
 public:
  explicit Gunlukcu(std::string ad) : _ad(std::move(ad)) {}
  const std::string& ad() const noexcept { return _ad; }

  template <class... A>
  void info(std::string_view bicim, const A&... a) const { yaz(Seviye::INFO, bicim, a...); }
  template <class... A>
  void warning(std::string_view bicim, const A&... a) const { yaz(Seviye::WARNING, bicim, a...); }
  template <class... A>
  void error(std::string_view bicim, const A&... a) const { yaz(Seviye::ERROR, bicim, a...); }
  template <class... A>
  void critical(std::string_view bicim, const A&... a) const { yaz(Seviye::CRITICAL, bicim, a...); }

  template <class... A>
  void yaz(Seviye s, std::string_view bicim, const A&... a) const {
    if (static_cast<int>(s) < static_cast<int>(Seviye::INFO)) return;
    kaydet(s, sizeof...(A) ? bicimle(bicim, {_ic::metne(a)...}) : std::string(bicim));
  }
  // Hands one finished message to the log. Never throws.
  void kaydet(Seviye s, std::string mesaj) const noexcept;

 private:
  std::string _ad;
};

// Creates the log folder (with its parents), opens "uygulama.log" in it for appending, and
// sends every record at INFO or above there. Returns the log file's path. The folder is taken
// as ozel_dosya::klasor_ac takes a folder of the user's own (along a way nobody else can change,
// the folder itself writable by no one else) and used through that descriptor alone: the log,
// its roll-overs and the look at the previous run's end never go by its path again. Raises
// ozel_dosya::KlasorReddi for a folder that is not the user's own, SistemHatasi kinds when the
// folder or file cannot be made.
// Every record is masked. Paths under the installation folder `kurulum` (start-up hands in the
// executable's folder) stay readable unless that folder holds the user's data (home, data,
// documents, the case root, the XDG and temporary folders, read now); with none, every path is
// masked.
// Every normal end of a run writes its exit line (`cikis`) as the run's last record. When the
// log already holds records and its last one is not an exit line (the run before was killed,
// crashed or lost its power), the first record of this run is the WARNING line "previous run
// ended abnormally". The last record is read from the log's end, or from "uygulama.log.1" when
// the log is missing or empty (a run that ended right after a roll-over); a log that cannot be
// read gives the WARNING line "previous run's end not known: log not readable (errno=%d)".
// With `kilitten_sonra_yargila` (the program's start, which may be a second copy) the judgement
// waits for onceki_bitisi_bildir, and the records that copies without the single-instance lock
// write (their Qt translation line and the exit line "tek_ornek") are passed over from the end:
// only the end of the copy that held the lock is told.
std::string gunlugu_kur(const std::string& dizin, const std::string& kurulum = {},
                        bool kilitten_sonra_yargila = false);
// The same in the log folder open on `klasor`, which the log takes over (and closes): the folder
// as the start-up check opened and judged it (ozel_dosya::VeriKlasorleri), never walked again by
// its path `dizin`, which serves only for the path given back.
std::string gunlugu_kur(int klasor, const std::string& dizin, const std::string& kurulum = {},
                        bool kilitten_sonra_yargila = false);
// Writes the judgement that gunlugu_kur left waiting, once; called while the single-instance
// lock is held, so that a second copy never judges the copy that still runs. Without one it
// writes nothing.
void onceki_bitisi_bildir();
// Closes the log file and removes its handler (tests, and an orderly end).
void gunlugu_kapat() noexcept;

// The safe roots the log masks with, as the last gunlugu_kur worked them out: the installation
// folder it was handed, normalised (cekirdek::maske::normal_bicim), or none.
std::vector<std::string> _guvenli_kokler();

// Exit reasons, in their order.
inline constexpr std::array<std::string_view, 6> CIKIS_SEBEPLERI = {
    "pencere_menusu", "pencere_kapatma", "tek_ornek", "oturum_kapanisi", "hata", "oz_denetim"};

// Writes "cikis sebep=<sebep>"; a reason outside CIKIS_SEBEPLERI raises GecersizDeger.
void cikis(std::string_view sebep);

// The hook for an error that escaped the body of a thread other than the main thread:
// every thread body of the program catches everything and calls this with its name ("?"
// when it has none). A thread's quiet end (pthread_exit, cancellation) unwinds as
// abi::__forced_unwind, which the body rethrows before its catch-all and which never gets
// here. A null pointer logs nothing.
void is_parcacigi_hatasi(const std::exception_ptr& e, std::string_view is_parcacigi_adi) noexcept;
// The hook for an error that reached the top of the main thread. Ctrl+C is an ordinary event
// of the program (sistem::sinyaller), so no interrupt ever reaches it.
void ana_hata(const std::exception_ptr& e) noexcept;
// Runs a handler that the event loop called (a slot, an event handler, a queued call) so that
// no error unwinds into Qt: an error goes to ana_hata and the program goes on. A thread's
// quiet end is passed on.
template <class F>
void koruyarak(F&& f) {
  try {
    f();
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    ana_hata(std::current_exception());
  }
}
// The record of an error that reached std::terminate, for the crash capture's terminate hook:
// the CRITICAL line of the hooks above, named by the calling thread, with the error's own frames
// or else those of its throw (the stack is still whole there). Waits at most `bekleme` for the
// log, so that a stuck writer cannot hang the end.
void sonlandirma_kaydi(const std::exception_ptr& e, std::chrono::milliseconds bekleme) noexcept;
// The frame text of an error: full type name, then one line per frame (the program's own
// errors carry theirs), outermost call first. Never the message.
std::string _iz(const std::exception_ptr& e);

}  // namespace kestrova::gunluk
