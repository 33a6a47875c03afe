// The user's private files, as the log and the crash capture make them: folders that only the
// user may enter, and files opened for appending that only the user may read, never through a
// link and never waiting on a FIFO. The system layer makes its private folders here as well.
#pragma once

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

}  // namespace kestrova::ozel_dosya
