// Shared helpers of the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace kestrova::test {

// What a test leaves outside itself is also cleaned up when a signal (SIGINT, SIGTERM,
// SIGHUP) ends the test program: the handler kills the process groups of the background
// servers, removes the temporary folders still in use, and ends the program with that signal.
// It is installed once, for the signals whose handling is still the default, and does its
// work only in the process that installed it (a forked child just ends).
void sinyalde_sil(const std::filesystem::path& klasor);      // until `sinyalde_silme`
void sinyalde_silme(const std::filesystem::path& klasor) noexcept;
void sinyalde_oldur(pid_t grup);                            // until `sinyalde_oldurme`
void sinyalde_oldurme(pid_t grup) noexcept;

// A fresh temporary folder, removed with everything in it when the object goes (or when a
// signal ends the test program).
class GeciciKlasor {
 public:
  GeciciKlasor();
  ~GeciciKlasor();
  GeciciKlasor(const GeciciKlasor&) = delete;
  GeciciKlasor& operator=(const GeciciKlasor&) = delete;
  const std::filesystem::path& yol() const { return _yol; }
  std::filesystem::path operator/(const std::string& ad) const { return _yol / ad; }

 private:
  std::filesystem::path _yol;
};

std::string dosya_oku(const std::filesystem::path& yol);
void dosya_yaz(const std::filesystem::path& yol, const std::string& icerik);

// The file `ad` of /proc/<pid>: empty when the process is gone, also when it ends while the
// file is read (the read then fails with ESRCH). Any process of the machine may end at any
// moment, so a test that looks through /proc reads it with this.
std::string surec_dosyasi(int pid, const char* ad);

// Whether the process `pid` can still run code of its own: neither ended (gone, a zombie) nor
// ending (the kernel tears a killed process down some moments after the kill: its flags then say
// PF_EXITING, or the SIGKILL is still pending). A test that asks "is anything of it left" after
// a kill asks this.
bool surec_calisiyor(int pid);

struct KomutSonucu {
  int cikis_kodu = -1;
  std::string cikti;  // standard output
  std::string hata;   // standard error
};
// Runs argv (no shell) with `girdi` on its standard input and collects its outputs.
KomutSonucu calistir(const std::vector<std::string>& argv, const std::string& girdi = "");

// Runs `f` in a child process that cannot pass over permissions: as root it becomes the user
// nobody first ("cannot become nobody" when it cannot). Gives what `f` returned.
std::string yetkisiz_calistir(const std::function<std::string()>& f);

// A second process racing the test, as another local user would: it runs `is` as the user
// nobody when the test runs as root, else as the test's own user. `is` runs in a child forked
// from the test, so it keeps to system calls on what was made before (paths as C strings, no
// allocation); it tells the test of each step it made by writing a byte to `haber`. The child is
// killed (SIGKILL) and reaped when the object goes, or when `bitir` is called.
class Yarisci {
 public:
  explicit Yarisci(const std::function<void(int haber)>& is);
  ~Yarisci();
  Yarisci(const Yarisci&) = delete;
  Yarisci& operator=(const Yarisci&) = delete;
  // The user the child runs as (65534 when the test runs as root).
  static uid_t kullanici();
  // The steps told so far, waiting at most `saniye` s for the first one not read yet.
  int haberler(double saniye = 0);
  // Kills and reaps the child; gives the steps it told in all.
  int bitir();

 private:
  pid_t _pid = -1;
  int _okuma = -1;
  int _sayi = 0;
};

// For a racing child (Yarisci): waits, looking every millisecond, until the modification time of
// the folder `yol` is no longer that of `ilk` (an entry was made or removed in it). Only system
// calls. False once the folder cannot be looked at any more.
bool degisene_kadar_bekle(const char* yol, const struct stat& ilk) noexcept;

// Points HOME, LOCALAPPDATA and the XDG folders of this process at private sub-folders of
// `ev`, so that nothing a test (or Qt, or fontconfig) writes reaches the real user's files.
void kullanici_klasorlerini_yonlendir(const GeciciKlasor& ev);

// A browser profile `profil` of the user's own (made when missing, 0700) holding a "Default" that
// is not: another user's (nobody's) where a folder can be given away (as root), else one others
// may write into (0777), with preferences that send every page through a proxy. True when it is
// another user's.
bool yabanci_varsayilan_yap(const std::filesystem::path& profil);

// Adds the entry `girdi` of the access list in setfacl's words ("u:nobody:rwx", "g:nogroup:rwx")
// to the file or folder `yol`, with the Debian acl package's setfacl: how teams share a folder.
// Throws with setfacl's message when it fails.
void erisim_ekle(const std::filesystem::path& yol, const std::string& girdi);

// A sparse file of `boyut` bytes (all zero) that takes next to no disk space.
void seyrek_dosya(const std::filesystem::path& yol, std::uintmax_t boyut);

// The peak resident memory of this process in bytes (VmHWM) since the last call of
// tepe_bellek_sifirla, which starts a new peak from the memory in use now.
void tepe_bellek_sifirla();
std::size_t tepe_bellek();

// A full disk for this process, as a normal user can make one: while the object lives, every
// write that would grow a file beyond `bayt` bytes fails with EFBIG (RLIMIT_FSIZE, with
// SIGXFSZ ignored so that the write returns its error instead of ending the process).
class DosyaBoyuSiniri {
 public:
  explicit DosyaBoyuSiniri(long long bayt);
  ~DosyaBoyuSiniri();
  DosyaBoyuSiniri(const DosyaBoyuSiniri&) = delete;
  DosyaBoyuSiniri& operator=(const DosyaBoyuSiniri&) = delete;

 private:
  unsigned long long _onceki;
  void (*_isleyici)(int);
};

// Debian's own python3 (other python3 binaries may come first on PATH).
inline const char* PYTHON3 = "/usr/bin/python3";

// The source tree and the build tree.
std::filesystem::path kaynak_kok();
std::filesystem::path derleme_kok();

}  // namespace kestrova::test
