// Video: the adapter between one capture and the user interface's recorder (Kaydedici): the
// tab marked by its title, the recording started into the capture folder, stopped or thrown
// away once, and what the record says of it. It does not look for windows or encode frames
// (the recorder does) and knows nothing of the page but its title.
#pragma once

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/sistem/yakalayici.hpp"

#include <optional>
#include <string>
#include <vector>

namespace kestrova::sistem::yakalayici {

namespace json = kestrova::cekirdek::json;

inline constexpr const char* VIDEO_DOSYASI = "video.mp4";  // the recording of the window

// The video adapter of one capture.
class Video {
 public:
  explicit Video(Kaydedici* kaydedici) : _kaydedici(kaydedici) {}
  // Marks the blank tab's title, starts the recorder on "video.mp4" in `klasor`, and appends
  // "video_yok" when it does not start. The recorder is given the file by a path through the
  // folder's descriptor (dosya::Klasor::fd_yolu), which no change of the folder's name can
  // lead elsewhere; `klasor` must outlive the recording. Does nothing without a recorder. A
  // cancel during the recorder's search raises YakalamaIptal.
  void baslat(SayfaBaglantisi& sayfa, const dosya::Klasor& klasor,
              std::vector<std::string>& notlar, const Iptal& iptal = {});
  // Stops a running recorder once and gives the video details (none when no recording was
  // started); a recording without frames, or one the recorder marks as failed, loses its file
  // and gets "dosya" false. Notes are added only when `notlar` is given.
  std::optional<json::Deger> durdur(std::vector<std::string>* notlar = nullptr);
  // Stops a running recorder once for a capture that is ending early (its folder is removed):
  // the recorder's `vazgec`, so that no one waits for a file that goes anyway. A failure is
  // logged by type name, not raised. Adds no note.
  void vazgec();

  std::optional<json::Deger> bilgi;

 private:
  Kaydedici* _kaydedici;
  const dosya::Klasor* _klasor = nullptr;  // where the recording's file lies, once started
};

}  // namespace kestrova::sistem::yakalayici
