// The capture browser: finding it, starting it visibly with the program's own profile inside
// a job, with its DevTools connection on a pair of pipes that the job hands to it
// (--remote-debugging-pipe: no socket exists that anyone else could open), waiting for its
// first answer there, finding its tab, and closing it. Beside it, the probe that tells whether
// the user's web traffic goes through a proxy.
#pragma once

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/is_nesnesi.hpp"

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::sistem::tarayici {

namespace json = kestrova::cekirdek::json;

// None of the candidate browsers is installed. Raised with an empty message.
KESTROVA_HATA(TarayiciYok, Hata, "kestrova.sistem.tarayici");
// A visible browser was asked for and there is no display to show it on: neither DISPLAY nor
// WAYLAND_DISPLAY is set (or both are empty).
KESTROVA_HATA(EkranYok, Hata, "kestrova.sistem.tarayici");

// Another browser of this program still runs on the same profile folder (a batch started
// while a capture runs). Raised before anything is started: a second browser on a held
// profile would hand its start-up page to the first one, opening a window in that capture.
KESTROVA_HATA(ProfilKullanimda, Hata, "kestrova.sistem.tarayici");

// The browser process ended before it answered on its DevTools pipe (a profile held by another
// copy, a switch it refused, a crash). An operating-system error (ESRCH). `durum` is its wait
// status when the job knew it.
class TarayiciBitti : public SistemHatasi {
 public:
  TarayiciBitti(std::optional<int> durum_, std::string mesaj)
      : SistemHatasi(ESRCH, std::move(mesaj), "TarayiciBitti",
                     "kestrova.sistem.tarayici.TarayiciBitti"),
        durum(durum_) {}
  std::optional<int> durum;
};

// The browser did not start in time: no first answer on its DevTools pipe within `saniye` s
// of its start, or no first tab within `saniye` s of that answer, though its process lived and
// its pipe stayed open all along: the machine was too busy for it (a browser that ended or
// closed its pipe ends the wait at once instead). A kind of ZamanAsimi; the message says which
// of the two.
class TarayiciBaslamadi : public ZamanAsimi {
 public:
  TarayiciBaslamadi(double saniye_, std::string mesaj)
      : ZamanAsimi(ETIMEDOUT, std::move(mesaj), "TarayiciBaslamadi",
                   "kestrova.sistem.tarayici.TarayiciBaslamadi"),
        saniye(saniye_) {}
  double saniye;
};

// True when a display is named: DISPLAY or WAYLAND_DISPLAY set and not empty. Never raises.
bool ekran_var() noexcept;
// A wait status as text: "exit code 21", "signal 11", or "unknown status" when absent.
std::string bitis_metni(std::optional<int> durum);

// The switches that turn the browser's background traffic off, in this order.
inline constexpr std::array<std::string_view, 5> ARKA_PLAN_KAPALI = {
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--no-pings", "--disable-domain-reliability"};
// Added after ARKA_PLAN_KAPALI: what else this Chromium sends its maker while nobody asks it
// (the time service, the sign-in check, on-demand component installs such as the on-device
// model manifest, optimisation hints, phishing-model and default-app downloads, field-trial
// test configurations, crash and metrics uploads). Sign-in and component updates are pointed
// at the discard port of this machine, where nothing answers; none of them touches the user
// agent or anything else the page can see of the browser. Besides, the browser sends no request
// of its own for a page a service worker controls while the worker starts
// (ServiceWorkerAutoPreload, which would hand the worker's fetch the browser's answer, or leave
// the server a request no one asked for): the server gets what the page and its worker ask.
inline constexpr std::array<std::string_view, 10> ARKA_PLAN_EK = {
    "--disable-client-side-phishing-detection",
    "--disable-component-extensions-with-background-pages",
    "--disable-default-apps",
    "--disable-field-trial-config",
    "--metrics-recording-only",
    "--no-service-autorun",
    "--disable-breakpad",
    "--disable-features=NetworkTimeServiceQuerying,OptimizationHints,"
    "OptimizationGuideModelDownloading,OptimizationHintsFetching,OptimizationTargetPrediction,"
    "AimEnabled,PreconnectToSearch,MediaRouter,DialMediaRouteProvider,"
    "AutofillServerCommunication,Translate,CertificateTransparencyComponentUpdater,"
    "ServiceWorkerAutoPreload",
    "--gaia-url=http://127.0.0.1:9",
    "--component-updater=url-source=http://127.0.0.1:9"};
// Added only when the program runs as root, where the browser refuses to start sandboxed;
// "--test-type" keeps the warning bar about it from shrinking the window.
inline constexpr std::array<std::string_view, 2> KOK_ANAHTARLARI = {"--no-sandbox",
                                                                    "--test-type"};
// The proxy environment variables that the browser follows on Linux (either case).
inline constexpr std::array<std::string_view, 7> PROXY_DEGISKENLERI = {
    "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
    "auto_proxy"};

// True when the user's settings send web traffic through a proxy or a configuration script:
// one of PROXY_DEGISKENLERI is set and not empty. Never raises.
bool sistem_proxysi_etkin() noexcept;

// The candidate executables, in the order they are tried: Edge, then Chrome, then Chromium.
std::vector<std::filesystem::path> adaylar();
// The first candidate that is a regular file (a link counts by its target); a folder, a
// missing path or one that cannot be examined is skipped.
std::optional<std::filesystem::path> tarayici_bul();
std::optional<std::filesystem::path> tarayici_bul(const std::vector<std::filesystem::path>& adaylar);
// The browser's own temporary folder of one run is this and six letters or digits.
inline constexpr std::string_view GECICI_ONEKI = "tarayici-gecici-";

// Removes, in the folder `ust`, the temporary folders of browser runs that have ended without
// removing theirs (a program and its keeper killed together): each named GECICI_ONEKI and six
// letters or digits, a folder (not a link) of the user's own with the mode 0700, and held by
// no run. A run holds its folder locked (flock, on a descriptor that the program and the
// job's keeper keep until the folder is gone), so a lock that can be taken shows that the run
// that made the folder has ended; a live run's folder is never touched. Only where nobody but
// the user and root may rename an entry of `ust` (ozel_dosya::adlari_korunur): in a folder that
// others may write into without the sticky bit, another user could give one of the user's own
// folders such a name, and nothing there is removed (a WARNING line says so). Gives how many
// were removed; never raises (a folder not removed, or one that cannot be looked at, is logged).
int eski_gecicileri_sil(const std::filesystem::path& ust) noexcept;

// The profile's record of how its last session ended ("profile.exit_type" in
// "Default/Preferences"): where it says "Crashed", it is set to "Normal", and nothing else of
// the file changes (the member's value replaced where it stands, found in one pass over the
// text, and the file then read back as that change alone; the file replaced whole, through a
// temporary file of its folder). A browser that starts on a
// profile left "Crashed" shows its "Restore pages?" bubble over the page, which the evidence
// video films, and, as long as nobody answers the bubble, records a crash again after every
// clean end. Only a regular file of the user's own, read without following a link, up to
// 64 MiB, is changed. Gives true when it changed the file; never raises (what stops it is
// logged by its type name; a missing file changes nothing).
bool kapanisi_duzelt(const std::filesystem::path& profil) noexcept;

// Waits until no browser of this program runs or is still ending on the profile folder
// `profil`, at most `sure` seconds; true when none does. For tests: a Stop leaves the
// browser's last processes to end in the background (see Tarayici::cik).
bool profil_bosaldi(const std::filesystem::path& profil, double sure);

// What tests (and only tests) change; the defaults are the product's.
struct TarayiciAyari {
  // The candidates to look through; empty: adaylar().
  std::vector<std::filesystem::path> adaylar;
  // The profile folder; empty: yollar::tarayici_profili().
  std::filesystem::path profil;
  // Seconds the browser is given to answer, and then to show its tab, while its process lives
  // and its pipe is open: on a busy machine a browser may take minutes to come up.
  double uc_bekleme = 120;
  // Longest wait for the browser to end by itself after the close request (0.3 s at most
  // after a cancel): ending by itself, it records a clean end in its profile.
  double kapanis_bekleme = 5;
  // Longest wait of a start for the browser of an earlier run on the same profile that is
  // still ending.
  double profil_bekleme = 15;
  // Switches put after all of the product's own (a test's logging proxy, for one).
  std::vector<std::string> ek_argumanlar;
};

// One browser run, used as a scope object: construct (finds the browser, starts nothing),
// `gir` (starts it and waits for its first answer), `cik` or the destructor (closes it; never
// throws).
class Tarayici {
 public:
  static constexpr std::pair<int, int> PENCERE = {1366, 900};

  // Raises TarayiciYok when no candidate exists.
  explicit Tarayici(bool gorunur = true, TarayiciAyari ayar = {});
  ~Tarayici();
  Tarayici(const Tarayici&) = delete;
  Tarayici& operator=(const Tarayici&) = delete;

  // Creates the profile folder, makes the two pipes of the DevTools connection, starts the
  // browser inside a new job with their far ends as its descriptors 3 (what it reads) and 4
  // (what it writes), and sends "Browser.getVersion"; its answer fills `surum` with the
  // members the capture record names ("Browser" = product, "Protocol-Version",
  // "User-Agent", "V8-Version"). Then it looks up the browser's own first tab
  // ("Target.getTargets", until a page shows), which `ilk_sayfa` gives. The version must come
  // within `uc_bekleme` of the browser's start and the tab within `uc_bekleme` of that answer,
  // else TarayiciBaslamadi; an error reply raises CdpHatasi, a reply without a
  // product GecersizDeger, a message that is not JSON JsonHatasi, all at once. A browser
  // process that ends meanwhile (or closes its end of the pipe and then ends) ends the wait
  // at once with TarayiciBitti and the WARNING line "browser ended before its endpoint
  // answered: %s" (its exit status). A visible browser without a display raises EkranYok
  // before anything is made or started; a profile folder that another Tarayici of this
  // process holds raises ProfilKullanimda before the browser is started (one whose browser is
  // still ending is waited for, up to `profil_bekleme`). The profile is held until the
  // browser's whole tree has ended. Before the start, a profile whose last session was left
  // "Crashed" (the program was killed, the browser crashed) is set right (kapanisi_duzelt);
  // temporary folders of ended runs beside the new one are removed (eski_gecicileri_sil).
  // The new one is made beside the profile, or where that path is too long for the browser's
  // socket in TMPDIR, else in /tmp: the first of them whose entries only the user and root may
  // rename (none: IzinYok). Before anything is made or started (after the display), the data
  // folder with its log folder (the product's profile) or the profile given is judged with
  // everything in the profile (ozel_dosya::veri_klasorlerini_denetle, profil_ac): one that is not
  // the user's alone raises ozel_dosya::VeriKlasoruReddi naming the folder or file and why, with
  // the WARNING line "browser not started: its data folder or profile is refused: %s" (its code).
  // The browser is handed the profile's absolute path (a relative one made so from the working
  // folder), the very path judged, which it walks by name later.
  // Every failure closes the job first. `iptal` is asked at least
  // every 0.25 s while the browser starts and its answers are awaited, and by every later
  // browser command (`komut`, `yeni_sayfa`, `sayfalar`): once it answers true the wait ends
  // with IptalEdildi, the job closed.
  Tarayici& gir(std::function<bool()> iptal = {});
  // Asks the browser to close ("Browser.close" over its pipe), gives it up to
  // `kapanis_bekleme` (0.3 s at most after a cancel, also after one that comes during this
  // wait, which keeps asking `iptal`) to end by itself, which records a clean
  // end in its profile (a browser that refuses the request is not waited for), then closes the
  // job, which ends whatever still runs. A browser the job had to end has its profile's record
  // set right once the tree is gone (kapanisi_duzelt). A close request that cannot be
  // delivered is logged at INFO by the error's type name; a failing job close is logged by
  // type name too. Never throws; a second call does nothing. After a cancel, this and `kes`
  // return once no process of the browser can run any more, without waiting for the kernel to
  // finish ending them (on a busy machine that alone can take seconds): their end, the
  // removal of the temporary folder and the release of the profile follow in the background,
  // and a start on the same profile waits for them. After a cancel, both log how long the
  // end took, and the INFO line "browser's processes all ended %d ms after the cancel" once
  // the last of them has gone.
  void cik() noexcept;
  // Ends the browser at once: the job is closed without a close request (a browser that closes
  // itself first lets go what its DevTools connection holds). Never throws; does nothing after
  // `cik` or `kes`.
  void kes() noexcept;

  // Whether the browser process that `gir` started still runs. A process that ends within
  // `bekle` seconds counts as ended (a dropped connection can come a moment before its
  // process has exited); once it has ended, `durum` (when given) receives its wait status as
  // the job knew it. False before `gir` and after `cik`. Raises what asking the job raises.
  bool calisiyor(double bekle = 0, std::optional<int>* durum = nullptr);

  // The browser's DevTools connection, for the pages (cdp::Sayfa) attached over it. Raises
  // GecersizDeger before `gir` and after `cik`.
  std::shared_ptr<cdp::TarayiciBaglantisi> baglanti() const;
  // The target id of the browser's own first tab. (The capture opens a tab of its own and
  // closes this one: the browser's start-up notices stand on this tab alone.)
  const std::string& ilk_sayfa() const noexcept { return _ilk_sayfa; }
  // A command to the browser itself (errors as cdp::Sayfa::komut words them).
  json::Deger komut(std::string_view yontem, const json::Deger& parametre = json::Deger::object(),
                    double sure = cdp::VARSAYILAN_SURE);
  // A new tab showing about:blank ("Target.createTarget"): its target id.
  std::string yeni_sayfa();
  // The browser's tabs now ("Target.getTargets", those of type "page"): their target infos.
  std::vector<json::Deger> sayfalar();

  // The full argument list the browser is started with (without the final "about:blank").
  std::vector<std::string> argumanlar(const std::filesystem::path& profil) const;
  // The profile folder this run uses.
  std::filesystem::path profil() const;

  std::filesystem::path yol;  // the browser executable
  bool gorunur;
  json::Deger surum = json::Deger::object();  // what "Browser.getVersion" told, see `gir`

 private:
  // Closes the job (leaving the rest of the end to the background after a cancel, see `cik`);
  // `temiz` when the browser ended by itself with exit code 0.
  void _is_kapat(bool iptal, bool temiz) noexcept;
  // The wait of `cik` for the browser to end by itself after its close request `kimlik`
  // (`iptal`: a cancel was asked before it); true when it ended with exit code 0. A cancel
  // that comes meanwhile shortens the wait and sets `_kapanista_iptal`.
  bool _kendiliginden_bitisi_bekle(int kimlik, bool iptal);
  // The INFO line "browser ended after a cancel in %d ms, %d ms of them ending its
  // processes": the time from `bas`, and from `is_basi` where the job began ending the
  // process tree (on a busy machine that part alone can take a second).
  void _iptal_sonrasi_bitis(std::chrono::steady_clock::time_point bas,
                            std::chrono::steady_clock::time_point is_basi) noexcept;
  // A command of the start, while the browser is watched: its end raises TarayiciBitti.
  // `ne` words the failure when no answer came by `son` (TarayiciBaslamadi).
  json::Deger _baslangic_komutu(std::string_view yontem, std::chrono::steady_clock::time_point son,
                                const is_nesnesi::Surec& surec, const char* ne);
  // Logs "browser did not start: %s" and gives the TarayiciBaslamadi to raise: `ne` within
  // the wait.
  TarayiciBaslamadi _baslamadi(const char* ne);
  [[noreturn]] void _erken_bitti(const is_nesnesi::Surec& surec);

  // The profile folder this run holds, by device and inode (so that another spelling of its
  // path is the same folder); released by its destructor. A profile held by a run whose
  // browser is ending (`bitiyor`) is waited for, up to `bekleme` seconds, asking `iptal` every
  // quarter second; one held by a running browser raises ProfilKullanimda at once.
  class ProfilKaydi {
   public:
    ProfilKaydi(const std::filesystem::path& profil, const std::function<bool()>& iptal,
                double bekleme);
    ~ProfilKaydi();
    ProfilKaydi(const ProfilKaydi&) = delete;
    ProfilKaydi& operator=(const ProfilKaydi&) = delete;
    void bitiyor() noexcept;

   private:
    std::pair<dev_t, ino_t> _anahtar;
  };
  // What is left to do once the browser's whole tree has ended (it runs where the job's end
  // is awaited, see is_nesnesi::IsNesnesi::bitince): set the profile's record right when the
  // browser did not end by itself, remove its temporary folder, let the profile go.
  struct Bitis;

  bool _iptal_mi() const { return _iptal && _iptal(); }
  // The same, for the ends that never throw: a query that raises counts as no cancel.
  bool _iptal_sorulabilirse() const noexcept;

  TarayiciAyari _ayar;
  std::function<bool()> _iptal;
  bool _kapanista_iptal = false;  // the cancel came while `cik` waited for the browser's end
  std::optional<is_nesnesi::IsNesnesi> _is;
  std::optional<is_nesnesi::Surec> _surec;  // the browser process `gir` started
  // The profile held, the browser's own temporary folder (its TMPDIR), and what its end does.
  std::shared_ptr<Bitis> _bitis;
  std::shared_ptr<cdp::TarayiciBaglantisi> _baglanti;
  std::string _ilk_sayfa;
};

}  // namespace kestrova::sistem::tarayici
