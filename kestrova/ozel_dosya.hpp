// The user's private files, as the log and the crash capture make them: folders that only the
// user may enter, and files opened for appending that only the user may read, never through a
// link and never waiting on a FIFO. The system layer's checked folders (sistem::dosya::Klasor)
// are reached along the same walk.
//
// A folder is taken by walking its way from "/" one name at a time, each name opened relative
// to the folder before it without following a link (openat, O_NOFOLLOW), and judged by what was
// opened (fstat), so that the folder judged is the folder given back. Along the way:
// - a folder that holds the next name must belong to the user or to root and be writable by no
//   one else, by its mode and by its access list (baskalari_yazabilir: a folder shared through
//   an ACL entry is shared; a sticky folder such as /tmp counts as safe: there each name can be
//   renamed or removed only by its owner; a folder that its group may write counts as safe only
//   when that group is the user's own primary group and has no other member), since whoever may
//   write there could rename the next name away and put his own folder or link in its place;
// - a symbolic link is followed only when it belongs to the user or to root; its target is read
//   from the very link that was judged and walked the same way (a user may point a folder at a
//   disk of his own with a link of his own);
// - a missing folder is made only inside such a safe folder, 0700 whatever the umask.
// Nobody but the user and root can then change what the way leads to, so a path that passed
// may also be handed to a program that needs one.
#pragma once

#include "kestrova/hata.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace kestrova::ozel_dosya {

// Creates `klasor` and each of its missing parents with the mode `kip` (under the umask);
// folders that exist already are left as they are. A file in the way raises KlasorDegil, other
// failures their SistemHatasi kind.
void klasorleri_olustur(const std::filesystem::path& klasor, mode_t kip = 0700);

// Opens a log or crash file for appending, created readable by the user alone when missing.
// Never through a link (a dangling one would create its target), never waiting on a FIFO, and
// only a regular file is kept (EINVAL otherwise). -1 with errno set on failure.
int eklemeye_ac(const std::string& yol) noexcept;
// The same for the file `ad` inside the open folder `dizin`.
int eklemeye_ac(int dizin, const char* ad) noexcept;

// Why a folder is not used.
enum class KlasorRed {
  BAG,          // its own name is a symbolic link, where a link is not followed
  YABANCI,      // it belongs to another user
  YAZILABILIR,  // other users may write into it (by its mode or by an entry of its access list)
  YABANCI_BAG,  // it is a symbolic link on the way that another user owns
  DEGISTI,      // it was replaced by something else while it was being made
};

// A folder that is not used, and why: `klasor` is the folder that failed (the one named, or a
// folder or link on its way). An IzinYok kind, so that whoever handles operating-system errors
// handles it too; its errno is ELOOP for a link (BAG), EPERM otherwise. The message ("folder
// refused: " and the code) holds no path; the folder is kept for the window and the terminal,
// never for the log.
class KlasorReddi : public IzinYok {
 public:
  KlasorReddi(KlasorRed red, std::string klasor)
      : KlasorReddi(red, std::move(klasor), "KlasorReddi", "kestrova.ozel_dosya.KlasorReddi") {}
  KlasorRed red() const noexcept { return _red; }
  const std::string& klasor() const noexcept { return _klasor; }
  // A short code for the log, naming no folder: "link", "foreign owner", "writable by others",
  // "foreign link", "replaced".
  const char* kod() const noexcept;
  // An English sentence naming the folder, for the terminal ("/a/b is a symbolic link").
  std::string neden() const;
  static const char* kod_adi(KlasorRed red) noexcept;

 protected:
  KlasorReddi(KlasorRed red, std::string klasor, const char* tur, const char* tam);

 private:
  KlasorRed _red;
  std::string _klasor;
};

// One of the program's own folders (data, log, browser profile) is refused: no capture runs.
class VeriKlasoruReddi : public KlasorReddi {
 public:
  explicit VeriKlasoruReddi(const KlasorReddi& red)
      : KlasorReddi(red.red(), red.klasor(), "VeriKlasoruReddi",
                    "kestrova.ozel_dosya.VeriKlasoruReddi") {}
};

// Whether the group `grup` has a member besides the effective user and root, as the group
// database tells it: a user it lists by name (a name that names no user counts as another), or
// a user whose primary group it is. A database that cannot be read, or one of more than a
// million users, counts as having one.
bool grubun_baska_uyesi_var(gid_t grup);
// Whether users besides the effective user and root may write into the open file or folder
// `fd` (a descriptor of any kind, an O_PATH one too), whose fstat is `st`; its owner is judged by
// the callers. Everyone's write bit counts, and so does its access list (the POSIX ACL read from
// the descriptor, "system.posix_acl_access", which is how teams share folders with setfacl): an
// entry that grants write, as the list's mask leaves it, to a named user other than the user and
// root, or to a named group or the owning group unless that group is a group of the user's alone
// (the user's own primary group, without another member). Without an access list (none set, or
// a file system without ACLs) the mode's group bits stand for the owning group's entry; with
// one, they show its mask, which says nothing of whom it lets write. An access list that cannot
// be read, or one of a form not known, raises its SistemHatasi kind.
bool baskalari_yazabilir(int fd, const struct stat& st);
// Whether someone besides the folder's owner may add, rename or remove entries of the open
// folder `fd` (fstat `st`): baskalari_yazabilir, unless the folder is sticky (as /tmp: there each
// entry can be renamed or removed only by its own owner).
bool baskalari_degistirebilir(int fd, const struct stat& st);
// Whether nobody but the user and root can rename an entry of the open folder `fd`, or move one
// into it: the folder belongs to the user or to root and nobody else may change its entries
// (baskalari_degistirebilir). Only in such a folder does a name that the program gives its own
// entries tell them from anyone else's: elsewhere another user could give the user's own folder
// that name. False when the folder cannot be examined.
bool adlari_korunur(int fd) noexcept;

// What the folder at the end of the way must be.
enum class Son {
  ozel,     // the user's own, writable by no one else (not even its group)
  serbest,  // any folder: a shared case root, or the folder that holds a checked folder
            // (sistem::dosya::Klasor), whose entries are made and opened through its
            // descriptor and judged there
};

struct KlasorKurali {
  // Missing folders are made (only inside folders that nobody else can change).
  bool olustur = false;
  // Every folder on the way must be safe (see above). Without it only the links are judged and
  // a missing folder is still made only inside a safe folder: enough for handing an existing
  // folder to the desktop.
  bool guvenli_yol = true;
  Son son = Son::ozel;
};

// Opens the folder `yol` (a relative one from the working folder) by the rules above and gives
// its descriptor (read-only, close-on-exec), which the caller closes. Raises KlasorReddi naming
// the folder or link that failed, DosyaYok for a missing folder that is not made, KlasorDegil for
// a file in the way, SistemHatasi (ELOOP) past 40 links, and the SistemHatasi kind of any other
// failure.
int klasor_ac(const std::filesystem::path& yol, const KlasorKurali& kural);
// The same, giving the folder as a place (O_PATH, close-on-exec): enough for opening, making
// and examining what it holds (openat, mkdirat, fstatat), not for listing it, and given for a
// folder that may be searched but not read (0711) as well.
int klasor_yeri_ac(const std::filesystem::path& yol, const KlasorKurali& kural);

// Makes what is missing of the folder `yol` before it is handed to the desktop, which needs a
// path: folders of the user's own (0700), never through a link of another user's and never
// inside a folder that another user can change; an existing folder is taken as it is. Raises as
// klasor_ac does.
void acmak_icin_hazirla(const std::filesystem::path& yol);

// The most entries, and the deepest level, that profil_ac looks through in a browser profile.
inline constexpr long long PROFIL_SINIRI = 1'000'000;
inline constexpr int PROFIL_DERINLIGI = 64;

// Opens the browser profile `profil` as klasor_ac opens a folder of the user's own that no one
// else may write into (made, with its missing parents, when `olustur`), and judges everything
// the browser may read in it: every folder, file and link below it must belong to the user (or
// root), and no folder or file in it may be one that others may write into
// (baskalari_yazabilir). A profile copied or restored with its owners, or a data folder given to
// the user at its top only, can hold another user's "Default" whose preferences send every page
// through his proxy. Raises KlasorReddi naming the first entry that fails (YABANCI, YABANCI_BAG
// for a link, YAZILABILIR), DosyaYok for a missing profile that is not made, SistemHatasi (E2BIG)
// past PROFIL_SINIRI entries or PROFIL_DERINLIGI levels, the SistemHatasi kind of what cannot be
// examined or listed. Gives the profile's descriptor (read-only, close-on-exec), which the
// caller closes.
int profil_ac(const std::filesystem::path& profil, bool olustur);

// The program's own folders as veri_klasorlerini_denetle opened and judged them: the data
// folder and the log folder, each held open (read-only, close-on-exec) until the object goes,
// so that what is made in them later (the log, the crash file) goes into the very folders that
// were judged, never by their paths again.
class VeriKlasorleri {
 public:
  VeriKlasorleri(int veri, int gunluk) noexcept : _veri(veri), _gunluk(gunluk) {}
  ~VeriKlasorleri();
  VeriKlasorleri(VeriKlasorleri&& o) noexcept : _veri(o._veri), _gunluk(o._gunluk) {
    o._veri = o._gunluk = -1;
  }
  VeriKlasorleri(const VeriKlasorleri&) = delete;
  VeriKlasorleri& operator=(const VeriKlasorleri&) = delete;
  VeriKlasorleri& operator=(VeriKlasorleri&&) = delete;

  int veri() const noexcept { return _veri; }
  int gunluk() const noexcept { return _gunluk; }
  // Hands the log folder's descriptor to the caller, who closes it from then on.
  int gunlugu_birak() noexcept;

 private:
  int _veri;
  int _gunluk;
};

// The program's own folders: the data folder and, in it, the log folder, each made when missing,
// each opened by klasor_ac as the user's own that no one else may write into, and the browser
// profile with everything in it (profil_ac) when it exists, or made when `profili_olustur` (the
// browser's start; else the browser makes a missing one later, inside the data folder that
// passed, where nobody else can put anything). Raises VeriKlasoruReddi for the first that fails,
// or the SistemHatasi kind of a folder that cannot be made or looked through.
VeriKlasorleri veri_klasorlerini_denetle(bool profili_olustur = false);

}  // namespace kestrova::ozel_dosya
