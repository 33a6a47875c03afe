#include "kestrova/sistem/ayarlar.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/ozel_dosya.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/sistem/tanitici.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string_view>

namespace kestrova::sistem::ayarlar {

namespace json = cekirdek::json;

const Ayarlar VARSAYILAN = [] {
  Ayarlar d = Ayarlar::object();
  d["dil"] = "sistem";
  d["tema"] = "sistem";
  d["vaka_koku"] = "";
  d["pencere"] = "";
  d["ilk_acilis_tamam"] = false;
  d["son_surum"] = "";
  d["rapor_otomatik"] = true;
  d["kaydirma_ekran"] = 50;
  d["kaydirma_dk"] = 3;
  return d;
}();

namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.ayarlar");

// The folder of the settings file `yol`, made when `olustur`, as the user's own along a way
// nobody else can change: settings another user could have written or could read are never
// taken nor written (KlasorReddi).
Tanitici _klasor(const std::filesystem::path& yol, bool olustur) {
  const std::filesystem::path klasor = yol.parent_path();
  return Tanitici(ozel_dosya::klasor_ac(klasor.empty() ? std::filesystem::path(".") : klasor,
                                        {olustur, true, ozel_dosya::Son::ozel}));
}

// The settings file, opened through its checked folder so that a FIFO, a device or a link in
// its place cannot block or redirect the start, and read only when it is a regular file no
// larger than AZAMI_BOYUT.
std::string _dosya_oku(const std::string& yol) {
  const std::filesystem::path p(yol);
  const Tanitici klasor = _klasor(p, false);
  Tanitici f = dosya::okumaya_ac(klasor.fd(), p.filename().c_str());
  std::optional<std::string> icerik = dosya::tamamini_oku(f.fd(), AZAMI_BOYUT);
  if (!icerik) sistem_hatasi_at(EFBIG, "settings file too large");
  return std::move(*icerik);
}

// Whether `deger` may stand in place of the default `varsayilan`.
bool _ayni_tur(const json::Deger& deger, const json::Deger& varsayilan) {
  if (varsayilan.is_string()) return deger.is_string();
  if (varsayilan.is_boolean()) return deger.is_boolean();
  // JSON integers only: true/false are not integers, nor is 50.0 or 5e1.
  if (varsayilan.is_number_integer()) return deger.is_number_integer();
  return false;
}

void _hepsini_yaz(int fd, std::string_view metin) {
  while (!metin.empty()) {
    ssize_t n = ::write(fd, metin.data(), metin.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      errno_hatasi_at("cannot write the temporary settings file");
    }
    metin.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

Ayarlar oku(const std::string& yol) {
  Ayarlar sonuc = VARSAYILAN;
  json::Deger okunan;
  try {
    okunan = json::oku(_dosya_oku(yol));
  } catch (const DosyaYok&) {
    return sonuc;
  } catch (const std::exception& e) {
    _log.warning("settings file unreadable, using defaults: %s", tur_adi(e));
    return sonuc;
  }
  if (!okunan.is_object()) {
    _log.warning("settings file is not an object, using defaults");
    return sonuc;
  }
  for (auto& [anahtar, varsayilan] : VARSAYILAN.items()) {
    auto it = okunan.find(anahtar);
    if (it != okunan.end() && _ayni_tur(*it, varsayilan)) sonuc[anahtar] = *it;
  }
  return sonuc;
}

void yaz(const std::string& yol, const Ayarlar& ayar) {
  namespace fs = std::filesystem;
  const fs::path hedef(yol);
  // The settings describe the user's cases: only the user may read them, and they go only into
  // a folder of the user's own, through the descriptor that was checked.
  const Tanitici klasor = _klasor(hedef, true);

  fs::path gecici = hedef.filename();
  gecici.replace_extension(".tmp");
  const std::string ad = hedef.filename().string();
  const std::string metin = json::yaz(ayar, json::Duzen::GIRINTI_2);

  {
    // A stale temporary file, or a link another program put in its place, is removed, never
    // written through: the new one is created exclusively.
    if (::unlinkat(klasor.fd(), gecici.c_str(), 0) != 0 && errno != ENOENT)
      errno_hatasi_at("cannot remove the stale temporary settings file");
    Tanitici f(::openat(klasor.fd(), gecici.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (f.fd() < 0) errno_hatasi_at("cannot create the temporary settings file");
    _hepsini_yaz(f.fd(), metin);
    // The bytes reach the disk before the name does: a crash after the rename below cannot
    // leave an empty or partial settings file.
    if (::fsync(f.fd()) != 0) errno_hatasi_at("cannot flush the temporary settings file");
    f.kapat("cannot close the temporary settings file");
  }
  if (::renameat(klasor.fd(), gecici.c_str(), klasor.fd(), ad.c_str()) != 0)
    errno_hatasi_at("cannot replace the settings file");

  // Make the rename itself durable. A file system that cannot sync a folder says EINVAL.
  if (::fsync(klasor.fd()) != 0 && errno != EINVAL)
    errno_hatasi_at("cannot flush the settings folder");
}

}  // namespace kestrova::sistem::ayarlar
