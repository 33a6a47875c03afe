// An MP4 file with one H.264 video track (libx264, yuv420p) written from window frames with
// their own times: variable frame rate, a time base of one millisecond. The file is created
// exclusively: an existing file is never overwritten.
#pragma once

#include "kestrova/hata.hpp"
#include "kestrova/sistem/pencere_kareleri.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace kestrova::sistem::video_yazici {

KESTROVA_HATA(VideoHatasi, Hata, "kestrova.sistem.video_yazici");

// Opens FFmpeg's libraries, once per process (they are not linked: with their own they are
// over a hundred, which start-up would load first). The writer calls it itself; a recorder
// calls it before its frames begin, so that the first writer starts at once. Raises
// VideoHatasi when a library or one of its functions is missing.
void ac();

class H264Yazici {
 public:
  // Creates `dosya` exclusively and never through a link as its last name (DosyaVar when
  // anything has that name, other SistemHatasi kinds otherwise). A path through a folder's
  // descriptor ("/proc/self/fd/N/name") reaches that very folder.
  // `crf` is libx264's constant rate factor (23 is its normal quality).
  explicit H264Yazici(const std::string& dosya, int crf = 23);
  ~H264Yazici();  // closes the file as far as it can; never throws
  H264Yazici(const H264Yazici&) = delete;
  H264Yazici& operator=(const H264Yazici&) = delete;

  // Encodes one frame at `pts_ms` from the start. The first frame fixes the picture size (cut
  // to even numbers); later frames of another size are scaled to it. Times that do not grow
  // are moved one millisecond past the last. Raises VideoHatasi when FFmpeg fails.
  void yaz(const pencere_kareleri::Kare& kare, std::int64_t pts_ms);
  // Flushes the encoder and writes the file's index; a file without frames stays empty.
  // Idempotent. Raises VideoHatasi or SistemHatasi kinds.
  void kapat();
  // Drops what the encoder still holds and closes the file unfinished, for a recording that
  // is thrown away: no flush, no index. Never throws; `kapat` does nothing afterwards.
  void birak() noexcept;

  std::int64_t kare_sayisi() const noexcept;
  std::int64_t son_pts_ms() const noexcept;  // -1 before the first frame

 private:
  struct Ic;
  std::unique_ptr<Ic> _ic;
};

}  // namespace kestrova::sistem::video_yazici
