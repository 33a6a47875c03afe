// Files that may come from anyone: opening one for reading so that a link cannot redirect the
// read and a FIFO or a device cannot hang it, reading it whole under a cap suited to what it
// holds, writing a new file whole or not at all, creating the user's private folders, and the
// folders checked once and then used only through their descriptor (Klasor).
#pragma once

#include "kestrova/hata.hpp"
#include "kestrova/ozel_dosya.hpp"
#include "kestrova/sistem/tanitici.hpp"

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::sistem::dosya {

// Opens `ad` (relative to the open folder `dizin`, or to the working folder with AT_FDCWD) for
// reading, close-on-exec and without waiting on a FIFO or a device; a link as the last
// component is refused (ELOOP) unless `bag_izle`. Only a regular file is given back: a folder
// raises KlasorOlan, anything else that is not a regular file SistemHatasi (EINVAL); other
// failures raise their SistemHatasi kind.
Tanitici okumaya_ac(int dizin, const char* ad, bool bag_izle = false);

// The whole content of the open regular file `fd` when it holds at most `sinir` bytes, absent
// when it holds more. The size fstat reports is compared before anything is read, and reading
// stops one byte past the cap, so a file that grows meanwhile is refused as well and memory
// never exceeds the cap. Read errors raise their SistemHatasi kind.
std::optional<std::string> tamamini_oku(int fd, std::size_t sinir);

// Creates the new file `ad` in the open folder `dizin` with the bytes `veri`, as a whole or
// not at all: the bytes go to a file of that folder that has no name yet (O_TMPFILE), mode
// 0600 whatever the umask, which is flushed to disk and only then given the name `ad` without
// replacing anything there (an existing `ad` raises DosyaVar and stays untouched); the folder
// is flushed last so that the name itself lasts. A process killed meanwhile leaves nothing in
// the folder. Where the file system has no unnamed files (vfat, exFAT), a named temporary file
// beside it stands in (".<ad>.yazim", created exclusively, never through a link or a FIFO),
// renamed without replacing anything; where the file system keeps no modes (vfat), the file
// keeps the one it gives. Writes into one folder take turns (an exclusive lock on the folder,
// `flock`, held for the write), so that a temporary file found while the lock is held belongs
// to no write under way: every ".<name>.yazim" of the folder that a write cut short left (the
// process was killed in the middle) is removed first, never written through. On any failure
// (a full disk: DiskDolu) neither a temporary file nor `ad` stays, and the error passes up as
// its SistemHatasi kind.
void yeni_dosya_yaz(int dizin, const std::string& ad, std::string_view veri);
// The same in the folder `klasor`, opened for the write.
void yeni_dosya_yaz(const std::filesystem::path& klasor, const std::string& ad,
                    std::string_view veri);

// A new file of the open folder `dizin` that is written in pieces (by a writer that writes as
// it goes) and gets its name only once it is whole, the way `yeni_dosya_yaz` makes one: until
// `adlandir` it has no name in the folder (O_TMPFILE), so that a process killed meanwhile leaves
// nothing there; where the file system has no unnamed files, the named temporary file of
// `yedek_ad` (gecici_ad) stands in. The mode is 0600 whatever the umask. The folder's lock is
// held while the object lives, and the leftovers of writes cut short go first, as for
// `yeni_dosya_yaz`. A file that is not named when the object goes leaves nothing (its temporary
// name is removed). `dizin` stays the caller's and open while the object lives. Failures raise
// their SistemHatasi kind.
class YeniDosya {
 public:
  YeniDosya(int dizin, const std::string& yedek_ad);
  ~YeniDosya();
  YeniDosya(const YeniDosya&) = delete;
  YeniDosya& operator=(const YeniDosya&) = delete;

  // The file, open for writing.
  int fd() const noexcept { return _f.fd(); }
  // Flushes the file to disk and gives it the first name of `adlar` that is free, never
  // replacing anything; the folder is flushed last so that the name lasts. Gives the name
  // taken. With every name taken: DosyaVar, and the file goes. Once per object; the file is
  // closed after it.
  std::string adlandir(const std::vector<std::string>& adlar);

 private:
  int _dizin;
  Tanitici _kilit;
  bool _kilitli = false;
  Tanitici _f{-1};
  std::string _gecici;  // the temporary name that stands in; empty for a file without a name
  bool _adlandi = false;
};

// A hidden name that stands beside the entry `ad`: ".<ad><son>".
std::string yan_ad(const std::string& ad, std::string_view son);
// Whether `ad` is such a name (with an entry's name in it): the name it stands beside.
std::optional<std::string> yan_adin_sahibi(std::string_view ad, std::string_view son);

// The name of the temporary file of `yeni_dosya_yaz` for `ad`.
std::string gecici_ad(const std::string& ad);
// Whether `ad` is such a temporary name (".<name>.yazim" with a name): the name it stands for.
std::optional<std::string> gecici_adin_sahibi(std::string_view ad);

// One name of a folder listing and the type the listing gave it (DT_REG, DT_DIR, ... or
// DT_UNKNOWN where the file system does not say).
struct Giris {
  std::string ad;
  unsigned char tur;
};

// Every name of the open folder `fd` with its type, "." and ".." left out; `fd` stays open and
// its own reading position is untouched (except in a folder that may be read but not searched,
// which is listed through a copy of `fd`). The error of a listing that could not be made or was
// cut short is left in `hata` (0 when whole), with what was listed until then.
std::vector<Giris> girisler(int fd, int& hata);

// ---------------------------------------------------------------------------------------------
// Checked folders
//
// A folder that the program writes into for the user (a case folder, a capture folder, the
// self-check's output folder) is checked once and from then on used only through the
// descriptor that was checked: everything made, read, renamed or listed under it goes through
// openat, mkdirat, renameat, unlinkat and fdopendir on that descriptor, never by its path again,
// since the path can lead elsewhere a moment later (another user who may write into a folder
// above it can rename it away and put a link in its place). Its path is kept only to be shown
// and stored as text.

// A folder refused by these checks raises ozel_dosya::KlasorReddi, naming the folder or link
// that failed and why (ozel_dosya::KlasorRed).

// What a file or folder is, whatever it is named now: its device and inode numbers (fstat). Two
// names lead to one thing exactly when their identities agree.
struct Kimlik {
  std::uint64_t aygit = 0;
  std::uint64_t dugum = 0;
  auto operator<=>(const Kimlik&) const = default;
};
// The identity of the open file or folder `fd`; a failing fstat raises its SistemHatasi kind.
Kimlik kimlik(int fd);
// The identity of the regular file `ad` of the open folder `dizin`, looked at without following
// a link; none when nothing, or anything but a regular file, stands under the name.
std::optional<Kimlik> dosya_kimligi(int dizin, const std::string& ad);

// A path that the program knows a folder by no longer leads to that folder: it was moved or
// renamed away, and another folder, a link, a file or nothing stands there now. `yol` is the path
// that was looked at; `yer` where the folder lies now, when the program still holds it and it
// still has a name (both shown, never logged). A SistemHatasi of ESTALE; its message names no
// path.
class KlasorTasindi : public SistemHatasi {
 public:
  KlasorTasindi(std::filesystem::path yol, std::optional<std::string> yer)
      : SistemHatasi(ESTALE, "the folder has been moved or replaced", "KlasorTasindi",
                     "kestrova.sistem.dosya.KlasorTasindi"),
        _yol(std::move(yol)),
        _yer(std::move(yer)) {}
  const std::filesystem::path& yol() const noexcept { return _yol; }
  const std::optional<std::string>& yer() const noexcept { return _yer; }

 private:
  std::filesystem::path _yol;
  std::optional<std::string> _yer;
};

// A folder that passed the checks, held open. Movable, not copyable; closes its descriptor when
// it ends.
//
// The checks, on the descriptor itself (fstat): a folder, owned by the effective user, and
// without the group's or everyone's write bit (else KlasorReddi YABANCI or YAZILABILIR). The
// folder's own name is never followed as a link (BAG). A folder opened by its path is reached
// along the walk of ozel_dosya::klasor_ac: up to the folder that holds it, every folder on the
// way is the user's or root's and writable by no one else, and a link on it is followed only
// when it is the user's or root's (else YAZILABILIR, YABANCI or YABANCI_BAG naming that folder or
// link); the folder that holds it may itself be shared with others (a team's case root), since
// the folder is then judged by what was opened. A folder made here must be, when it is opened,
// a folder of the user's own that holds nothing: another user who may write where it is made
// could have renamed it away and put a link or a folder of his in its place (DEGISTI). Other
// failures raise their SistemHatasi kind.
class Klasor {
 public:
  // Opens the folder `yol` and checks it ("" is the working folder).
  static Klasor ac(const std::filesystem::path& yol);
  // Opens the folder `yol` and gives it only when it is the folder `kimlik` names (a folder the
  // program made or the user chose before), checked as `ac` checks: the one check of whether a
  // path still leads there, which the capture into a case taken from a list
  // (sistem::vakalar::ac) and every opening of a result or a case take. On the way only links
  // are judged (another user's is never followed): the folders on it may be shared with others,
  // since the folder reached is judged by its identity. Anything else at `yol` (another folder,
  // a link, a file, nothing, or a way there through another user's link) raises KlasorTasindi,
  // whose `yer` `tutulan` tells: the program's own hold of that folder, when it has one. Other
  // failures (no permission to search a folder on the way) raise their SistemHatasi kind.
  static Klasor kimligiyle_ac(const std::filesystem::path& yol, const Kimlik& kimlik,
                              const Klasor* tutulan = nullptr);
  // The same after creating `yol` and its missing parents; the folder, when it is made here,
  // gets the mode `kip` whatever the umask, its missing parents 0700 (made only inside folders
  // nobody else can change). A file in the way raises KlasorDegil.
  static Klasor olusturup_ac(const std::filesystem::path& yol, mode_t kip = 0700);
  // Creates the new folder `ad` (one name, no "/") in the open folder `ust`, which may be shared
  // with others, and opens and checks it as `alt_olustur` does; `yol` is its path, to be shown.
  static Klasor icinde_olustur(int ust, const std::string& ad, std::filesystem::path yol,
                               mode_t kip = 0700);

  Klasor(Klasor&&) noexcept = default;
  Klasor(const Klasor&) = delete;
  Klasor& operator=(const Klasor&) = delete;

  // The sub-folder `ad` (one name, no "/"), opened without following a link and checked.
  Klasor alt_ac(const std::string& ad) const;
  // Creates the new sub-folder `ad` (DosyaVar when the name is taken by anything), with the
  // mode `kip` whatever the umask, and opens and checks it.
  Klasor alt_olustur(const std::string& ad, mode_t kip = 0700) const;
  // `alt_olustur`, or `alt_ac` when the name is a folder already; `olusturuldu` tells which.
  Klasor alt_olusturup_ac(const std::string& ad, mode_t kip = 0700,
                          bool* olusturuldu = nullptr) const;

  // Creates the new file `ad` for writing: exclusively (DosyaVar when the name is taken by
  // anything, a link or a FIFO included), never through a link, close-on-exec, with the mode
  // `kip` whatever the umask (where the file system keeps modes).
  Tanitici dosya_olustur(const std::string& ad, mode_t kip = 0600) const;
  // `yeni_dosya_yaz` into this folder.
  void yeni_dosya_yaz(const std::string& ad, std::string_view veri) const;
  // `okumaya_ac` of the file `ad` of this folder, never through a link.
  Tanitici okumaya_ac(const std::string& ad) const;
  // Whether anything, a link included, has the name `ad` here.
  bool var_mi(const std::string& ad) const;
  // Removes the file (or link) `ad`; a name already gone is no error.
  void sil(const std::string& ad) const;
  // Removes the sub-folder `ad` with everything under it, never following a link (a link is
  // removed, not what it points to), and gives the number of entries removed that are no
  // folders. A name already gone gives 0. Errors raise their SistemHatasi kind; what was
  // removed until then stays removed.
  std::int64_t alt_klasoru_sil(const std::string& ad) const;
  // Removes everything inside this folder the same way; the folder itself stays.
  std::int64_t icini_sil() const;
  // The names of the folder (see `girisler`); a listing that fails raises its SistemHatasi kind.
  std::vector<Giris> listele() const;

  int fd() const noexcept { return _fd.fd(); }
  // The path the folder was opened by (or made from), to be shown and stored, never to be
  // opened again.
  const std::filesystem::path& yol() const noexcept { return _yol; }
  // "/proc/self/fd/N": a path of this process that reaches this very folder, whatever becomes
  // of its name, for a library that wants a path (a file under it: fd_yolu() / name). Valid
  // while this object lives.
  std::string fd_yolu() const;
  // The identity of the folder held.
  Kimlik kimlik() const;
  // Where the folder lies now, as the system names it; none once it has no name any more (it
  // was removed) or when the system does not say. To be shown, never opened.
  std::optional<std::string> simdiki_yeri() const;
  // A path of this folder for another program of the user's (the desktop's file manager, a PDF
  // viewer), which takes a path and not a descriptor: `yol()` (made absolute) when it still
  // leads here along a way that nobody but the user and root can change (every folder on it
  // theirs and writable by no one else, ozel_dosya::klasor_ac), else a path through this
  // process's hold of the folder, "/proc/<pid>/fd/<n>", which leads to this very folder
  // whatever becomes of its names, as long as this object lives.
  std::string disaridan_yol() const;

 private:
  Klasor(Tanitici fd, std::filesystem::path yol) : _fd(std::move(fd)), _yol(std::move(yol)) {}
  // Checks the open folder `fd` (the descriptor is judged, never the name).
  static Klasor _denetle(Tanitici fd, std::filesystem::path yol);
  // `ac` and `olusturup_ac`.
  static Klasor _yoldan(const std::filesystem::path& yol, bool olustur, mode_t kip);
  // Creates `ad` in `ust` (`yeni`: DosyaVar when the name is taken, else the existing folder is
  // opened) and opens and checks it.
  static Klasor _olustur(int ust, const std::string& ad, std::filesystem::path yol, mode_t kip,
                         bool yeni, bool* olusturuldu);

  Tanitici _fd;
  std::filesystem::path _yol;
};

// Creates `klasor` and each of its missing parents (made in kestrova/ozel_dosya, below the log,
// which makes its folders the same way).
using ozel_dosya::klasorleri_olustur;

}  // namespace kestrova::sistem::dosya
