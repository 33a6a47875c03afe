// The job's keeper: a program of its own that holds one process tree for the program.
//
// The program starts it by running its own executable again ("/proc/self/exe") with the
// arguments `hazirla` fills in, right after a clone into the keeper's namespaces; a
// constructor of this module that runs before anything else of the executable sees those
// arguments and runs the keeper instead of the program. Everything between the clone and the
// exec is a system call on memory prepared before the clone, so a lock that another thread of
// the program held at the clone cannot stop the keeper.
//
// The keeper speaks with the program over one SOCK_SEQPACKET socket, a request and its answer
// per message (the protocol below). It ends the whole tree and then itself when that socket's
// other end closes or when the thread that made it ends (the parent-death signal): killed,
// crashed and cleanly ended programs alike leave nothing behind. Once the tree has ended it
// removes the folders it was handed (the browser's temporary folder), so that a program that
// is killed leaves none of them either. (As the first process of a PID namespace its
// parent-death signal is SIGKILL, so that even a stopped keeper ends with the program: that
// keeper cannot remove them, and the program's next start removes what such a run left.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace kestrova::sistem::bekci {

// Requests, one socket message each, and their answers.
inline constexpr char ISTEK_BASLAT = 'B';     // start a command (+ descriptors) -> i32 {pid, errno}
inline constexpr char ISTEK_LISTE = 'L';      // list the job    -> i32 {errno, count, pids...}
// Kill the job -> one byte, once no process of the tree can run any more (each has been sent
// SIGKILL and none is left that was not); the kernel may still be ending them.
inline constexpr char ISTEK_SONLANDIR = 'K';
inline constexpr char ISTEK_DURUM = 'D';      // i32 pid: how a start ended -> i32 {hal, status}
// A folder to remove once the tree has ended: the name, with two descriptors (the folder that
// holds it, and the folder itself) -> one byte, 1 when taken. See klasoru_sil.
inline constexpr char ISTEK_KLASOR = 'T';

// The answers to ISTEK_DURUM.
inline constexpr std::int32_t HAL_BILINMIYOR = 0;  // not a command this job started (or forgotten)
inline constexpr std::int32_t HAL_CALISIYOR = 1;
inline constexpr std::int32_t HAL_BITTI = 2;  // with its wait status

// The keeper's first message: ready, and how it holds the tree.
inline constexpr char HAZIR_AD_ALANI = 'N';       // first process of its own PID namespace
inline constexpr char HAZIR_ALT_TOPLAYICI = 'S';  // child subreaper

// The most descriptors a start request carries (SCM_RIGHTS); they become 3, 4, ... in the
// started process.
inline constexpr std::size_t AZAMI_AKTARILAN = 8;
// The largest start request (command, environment and current folder together).
inline constexpr std::size_t AZAMI_ISTEK = std::size_t{1} << 20;
// The most processes a listing gives; a larger tree gives EOVERFLOW.
inline constexpr int AZAMI_LISTE = 1024;
// The most folders one keeper removes at its end, and the longest name of one.
inline constexpr std::size_t AZAMI_KLASOR = 4;
inline constexpr std::size_t AZAMI_AD = 255;

// The keeper's process name and its marker argument.
inline constexpr char AD[] = "kestrova-is";
inline constexpr char ISARET[] = "--kestrova-is-bekcisi";

// What the clone's child needs, prepared before the clone: the arguments of the exec and, in
// a new user namespace, the lines that map the program's user and group onto themselves.
struct Baslangic {
  char soket[16];
  char ebeveyn[16];
  char* argv[5];
  char kullanici_eslemi[40];
  std::size_t kullanici_uzunlugu;
  char grup_eslemi[40];
  std::size_t grup_uzunlugu;
};

// Removes the folder named `ad` in the open folder `ust` when that name still refers to the
// folder open on `klasor` (same device and inode, not a link): first everything in it, then
// the folder itself. Nothing is followed: a link inside is removed as a link, a folder inside
// is entered through a descriptor opened without following links, and one on another device
// (a mount) is left. True when the folder is gone afterwards, also when it already was;
// false when the name now refers to something else or something could not be removed.
// Uses only system calls on stack memory (the keeper runs it), at most 16 levels deep.
bool klasoru_sil(int ust, const char* ad, int klasor) noexcept;

// Fills `b` for a keeper that talks over the descriptor `soket` and whose parent is `ebeveyn`.
void hazirla(Baslangic& b, int soket, pid_t ebeveyn, unsigned kullanici, unsigned grup) noexcept;

// The clone's child: the parent-death signal, the id maps when `kullanici_alani`, then the exec
// of "/proc/self/exe". Uses only system calls; never returns (exit code 127 when the exec
// fails, 126 when the maps cannot be written).
[[noreturn]] void cocukta_calistir(const Baslangic& b, int soket, bool kullanici_alani,
                                   bool ad_alani, char** ortam) noexcept;

}  // namespace kestrova::sistem::bekci
