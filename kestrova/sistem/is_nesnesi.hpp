// A job: a process tree that cannot outlive its owner.
//
// The job is a keeper process (sistem/bekci) that the program starts by running its own
// executable again, right after a clone into the keeper's namespaces. Where the system allows
// it, the keeper is the first process of a PID namespace of its own (inside a user namespace
// that maps the program's user onto itself when the program is not root): nothing inside can
// signal it, and its death, however it comes, ends every process inside. Where it does not,
// the keeper is a child subreaper, so every descendant of a command it starts stays below it,
// double forks and setsid included: an orphan is re-parented to the keeper, never to init.
// It starts each command itself (fork, then exec in the child), so a command is inside the
// job before its first instruction runs. The program holds one end of a socketpair with it;
// when that end closes (closing the job, or the program dying for any reason), or when the
// thread that created the job ends, the keeper kills every process below it and exits only
// once waitpid reports no child left. The keeper leads a process group of its own, so the
// signals a terminal sends to the program's group do not reach the job's processes.
//
// Every exchange with the keeper has a deadline and, while the job is being set up or a
// command started, honours the cancel query: a keeper that does not answer in time is killed
// and BekciYanitVermedi raised; a cancel ends the job (the keeper ends its tree) and raises
// IptalEdildi.
//
// Folders handed to the job (`bitince_sil`) are removed by the keeper once its tree has
// ended, through the descriptors it was given; and what the program wants done once the tree
// has ended (`bitince`) runs when the keeper has been reaped, at the close or, where the close
// left the rest of the end to the background, in a thread of its own.
#pragma once

#include "kestrova/hata.hpp"

#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kestrova::sistem::is_nesnesi {

// A started process: its id and a process handle of its own (a pidfd, -1 when the process
// was already gone when the handle was asked for). The object owns the handle.
class Surec {
 public:
  Surec(int kimlik, int tutamac) noexcept : _kimlik(kimlik), _tutamac(tutamac) {}
  ~Surec();
  Surec(Surec&& o) noexcept : _kimlik(o._kimlik), _tutamac(o._tutamac) { o._tutamac = -1; }
  Surec& operator=(Surec&& o) noexcept;
  Surec(const Surec&) = delete;
  Surec& operator=(const Surec&) = delete;

  int kimlik() const noexcept { return _kimlik; }
  int tutamac() const noexcept { return _tutamac; }

 private:
  int _kimlik;
  int _tutamac;
};

// The job lists at most this many processes; a larger tree makes the listing fail.
inline constexpr int AZAMI_SUREC = 1024;
// The default total wait of `kapat`, in seconds.
inline constexpr double VARSAYILAN_BEKLEME = 10;
// The default deadline of one exchange with the keeper (its start included), in seconds.
inline constexpr double YANIT_SURESI = 10;

// The keeper did not answer within the exchange's deadline; it has been killed.
class BekciYanitVermedi : public ZamanAsimi {
 public:
  explicit BekciYanitVermedi(std::string mesaj)
      : ZamanAsimi(ETIMEDOUT, std::move(mesaj), "BekciYanitVermedi",
                   "kestrova.sistem.is_nesnesi.BekciYanitVermedi") {}
};

class IsNesnesi {
 public:
  // Waits until the process behind the pidfd `tutamac` has exited, at most `zaman_asimi_ms`
  // milliseconds (0: look once); true when it has. The default polls the pidfd. Tests hand
  // in their own to make slow exits deterministic.
  using Bekleme = std::function<bool(int tutamac, int zaman_asimi_ms)>;
  // The cancel query: true once the work the job serves is to stop.
  using Iptal = std::function<bool()>;

  // Creates the job: starts its keeper, in a PID namespace of its own unless
  // `ad_alani_dene` is false or the system refuses one. Raises a SistemHatasi kind when no
  // keeper can be started, BekciYanitVermedi when it does not report ready within
  // `yanit_suresi` seconds, IptalEdildi when `iptal` answers true meanwhile. `iptal` is asked
  // every IPTAL_ARALIGI (a quarter second) while the job is created and while `baslat` waits.
  explicit IsNesnesi(Bekleme bekleme = {}, bool ad_alani_dene = true, Iptal iptal = {},
                     double yanit_suresi = YANIT_SURESI);
  // Leaving the scope: `kapat` with the default wait. Never throws: a failure is logged by
  // its type name, and the keeper is then told to end the tree by closing its socket. A
  // keeper that is already gone is logged with how it ended and what became of its tree.
  ~IsNesnesi();
  IsNesnesi(const IsNesnesi&) = delete;
  IsNesnesi& operator=(const IsNesnesi&) = delete;

  // Starts `komut` (program path first, used as given: no search of PATH) inside the job,
  // with standard input, output and error on the null device, the descriptors of `aktarilan`
  // (at most bekci::AZAMI_AKTARILAN, handed to the keeper over its socket) as 3, 4, ... in
  // that order, no other descriptor, and the program's own environment (each "NAME=value" of
  // `ortam` in place of the program's own NAME) and current folder (or the root where the job
  // cannot enter that). The caller keeps its own descriptors and closes them when it no
  // longer needs them. A command that cannot be started writes
  // the ERROR line "process start failed: winerror=%s errno=%s" and raises the start error
  // (DosyaYok for a missing program, ...); nothing is then left in the job. A cancel or a
  // keeper that does not answer ends the job (see above).
  Surec baslat(const std::vector<std::string>& komut, const std::vector<int>& aktarilan = {},
               const std::vector<std::string>& ortam = {});

  // The ids of the processes now in the job (every living descendant of the keeper), in the
  // order /proc lists them. More than AZAMI_SUREC processes raise SistemHatasi (EOVERFLOW).
  std::vector<int> surec_kimlikleri();

  // How a process that `baslat` started has ended: its wait status (as waitpid gives it,
  // read with WIFEXITED and the like) once it has ended, absent while it runs. The keeper
  // remembers the latest 64 starts; another process raises GecersizDeger.
  std::optional<int> bitis_durumu(const Surec& surec);

  // Hands the keeper the folder named `ad` in the open folder `ust`, open itself on `klasor`
  // (the keeper keeps its own copies of both descriptors): once the tree has ended, the
  // keeper removes it as bekci::klasoru_sil does, and only while that name still refers to
  // that folder. False when the keeper holds bekci::AZAMI_KLASOR folders already. A name
  // that is no single path component raises GecersizDeger.
  bool bitince_sil(int ust, int klasor, const std::string& ad);

  // What runs once the tree has ended and the keeper has been reaped (or, when no thread can
  // wait for a keeper left to end in the background, as soon as it has been let go): once,
  // on the thread that closes the job, or on the thread that waits for the keeper. What it
  // raises is logged by type name. A second call replaces the first.
  void bitince(std::function<void()> is);

  // Ends every process of the job and waits for each to exit, all within one deadline of
  // `bekle` seconds, the keeper's own end included: past it, a quarter second more for the
  // keeper's own clean-up and another for a killed keeper to be reaped (and at least a
  // quarter second for each exchange with the keeper, however little of the wait is left);
  // then closes the job. Processes not exited by the deadline are counted in the WARNING line
  // "job: %d processes still ending after %s s"; a keeper killed before it ended says so in a
  // WARNING line with the reason; a keeper that is killed and still not gone is left to a
  // reaper thread, and a WARNING line says so. Does nothing once closed. A failed listing
  // raises before anything is ended; the job then stays open.
  //
  // With `arkada` the close returns as soon as the keeper has answered that no process of the
  // tree can run any more (each has been killed; the kernel may take seconds more to end a
  // large one on a busy machine): the keeper finishes their end and its own clean-up, and is
  // reaped in a thread of its own, which kills it when it has not ended VARSAYILAN_BEKLEME
  // seconds later; `bitince` then runs there.
  void kapat(double bekle = VARSAYILAN_BEKLEME, bool arkada = false);

  bool acik() const noexcept { return _tutamac.has_value(); }
  // The keeper's process id while it runs (for tests), else -1.
  pid_t bekci_kimligi() const noexcept { return _bekci; }
  // True when the keeper holds the tree as the first process of its own PID namespace.
  bool ad_alaninda() const noexcept { return _ad_alani; }

 private:
  void _sonlandir(double bekle) noexcept;
  // Closes the socket and reaps the keeper, killing it when it has not ended within
  // `bekle_ms` (bounded by the close's deadline, with a quarter second at least); then runs
  // `_bitince`.
  void _bekciyi_birak(int bekle_ms = 5000) noexcept;
  // Closes the socket and leaves the keeper to end in the background (see `kapat`).
  void _arkaya_birak() noexcept;
  // One exchange: sends `istek`, waits for one answer of at most `n` bytes within `sure`
  // seconds, asking the cancel query when `iptalli`. Gives the answer's length.
  std::size_t _sor(const void* istek, std::size_t istek_n, void* yanit, std::size_t n,
                   double sure, bool iptalli, const std::vector<int>& aktarilan = {});
  // Ends a job whose exchange stopped: for a keeper that did not answer (`yanitsiz`), killing
  // it, then raises BekciYanitVermedi; for a cancel, raises IptalEdildi once the tree is
  // ended (`gonderildi`: the request went out and its answer is still due).
  [[noreturn]] void _terk_et(bool yanitsiz, bool gonderildi);

  // Our end of the keeper's socket while the job is open.
  std::optional<int> _tutamac;
  pid_t _bekci = -1;
  std::optional<int> _bekci_bitisi;  // the keeper's wait status once reaped
  // While `kapat` runs: its deadline, which bounds every exchange and wait of the close.
  std::optional<std::chrono::steady_clock::time_point> _kapanis_son;
  double _kapanis_bekle = 0;
  bool _ad_alani = false;
  bool _olduruldu = false;  // killed already, for not answering
  std::function<void()> _bitince;
  Bekleme _bekleme;
  Iptal _iptal;
  double _yanit_suresi;
};

}  // namespace kestrova::sistem::is_nesnesi
