// Files that may come from anyone: opening one for reading so that a link cannot redirect the
// read and a FIFO or a device cannot hang it, reading it whole under a cap suited to what it
// holds, and creating the user's private folders.
#pragma once

#include "kestrova/ozel_dosya.hpp"
#include "kestrova/sistem/tanitici.hpp"

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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

// Creates the new file `ad` in the folder `klasor` with the bytes `veri`, as a whole or not at
// all: the bytes go to a file of that folder that has no name yet (O_TMPFILE), mode 0600
// whatever the umask, which is flushed to disk and only then given the name `ad` without
// replacing anything there (an existing `ad` raises DosyaVar and stays untouched); the folder
// is flushed last so that the name itself lasts. A process killed meanwhile leaves nothing in
// the folder. Where the file system has no unnamed files, a named temporary file beside it
// stands in (".<ad>.yazim", created exclusively, never through a link or a FIFO). A stale
// temporary file of that name from an earlier run is removed first, never written through. On
// any failure (a full disk: DiskDolu) neither a temporary file nor `ad` stays, and the error
// passes up as its SistemHatasi kind.
void yeni_dosya_yaz(const std::filesystem::path& klasor, const std::string& ad,
                    std::string_view veri);

// The name of the temporary file of `yeni_dosya_yaz` for `ad`.
std::string gecici_ad(const std::string& ad);

// Creates `klasor` and each of its missing parents (made in kestrova/ozel_dosya, below the log,
// which makes its folders the same way).
using ozel_dosya::klasorleri_olustur;

}  // namespace kestrova::sistem::dosya
