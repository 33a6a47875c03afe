#include "kestrova/sistem/vakalar.hpp"

#include "kestrova/cekirdek/json.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/sistem/dosya.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

namespace kestrova::sistem::vakalar {

namespace fs = std::filesystem;
namespace json = cekirdek::json;
namespace vaka = cekirdek::vaka;

namespace {

const gunluk::Gunlukcu _log("kestrova.sistem.vakalar");

class _Dosya {
 public:
  explicit _Dosya(int fd) : _fd(fd) {}
  ~_Dosya() {
    if (_fd >= 0) ::close(_fd);
  }
  _Dosya(const _Dosya&) = delete;
  _Dosya& operator=(const _Dosya&) = delete;
  int fd() const { return _fd; }
  // Closes now, reporting a failed close (a write that never reached the disk).
  void kapat() {
    int fd = _fd;
    _fd = -1;
    if (::close(fd) != 0) errno_hatasi_at("cannot close the case file");
  }

 private:
  int _fd;
};

// A case file is read only when it is a regular file (a link counts by its target) no larger
// than AZAMI_BOYUT; a FIFO in its place cannot block the listing.
std::string _oku(const fs::path& yol) {
  Tanitici f = dosya::okumaya_ac(AT_FDCWD, yol.c_str(), true);
  std::optional<std::string> icerik = dosya::tamamini_oku(f.fd(), AZAMI_BOYUT);
  if (!icerik) sistem_hatasi_at(EFBIG, "case file too large");
  return std::move(*icerik);
}

void _yaz(const fs::path& yol, const std::string& icerik) {
  _Dosya f(::open(yol.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (f.fd() < 0) errno_hatasi_at("cannot create the case file");
  std::size_t yazilan = 0;
  while (yazilan < icerik.size()) {
    ssize_t n = ::write(f.fd(), icerik.data() + yazilan, icerik.size() - yazilan);
    if (n < 0) {
      if (errno == EINTR) continue;
      errno_hatasi_at("cannot write the case file");
    }
    yazilan += static_cast<std::size_t>(n);
  }
  f.kapat();
}

// Anything under the name, a dangling link included, takes it. A test that fails for another
// reason than a missing entry (a root that is a file, a name too long) leaves the name free, so
// that creating the folder reports the real error instead of searching on for ever.
bool _alinmis_mi(const fs::path& aday) {
  struct stat st;
  return ::lstat(aday.c_str(), &st) == 0;
}

}  // namespace

std::vector<Vaka> listele(const fs::path& kok) {
  std::error_code ec;
  if (!fs::is_directory(kok, ec)) return {};
  std::vector<fs::path> girdiler;
  fs_cagir(
      [&] {
        for (const fs::directory_entry& g : fs::directory_iterator(kok))
          girdiler.push_back(g.path());
      },
      "cannot list the case root");

  std::vector<Vaka> vakalar;
  for (const fs::path& klasor : girdiler) {
    fs::path dosya = klasor / vaka::DOSYA;
    if (!fs::is_regular_file(dosya, ec)) continue;
    try {
      auto [ad, olusturma] = vaka::oku(json::oku(_oku(dosya)));
      vakalar.push_back(Vaka{std::move(ad), klasor, std::move(olusturma)});
    } catch (const std::exception& e) {
      _log.warning("case file skipped: %s", tur_adi(e));
    }
  }
  std::stable_sort(vakalar.begin(), vakalar.end(),
                   [](const Vaka& a, const Vaka& b) { return a.olusturma > b.olusturma; });
  return vakalar;
}

Vaka olustur(const fs::path& kok, std::string_view ad, std::optional<cekirdek::zaman::An> simdi) {
  const std::string klasor_adi = vaka::klasor_adi(ad);
  fs::path aday = kok / klasor_adi;
  for (unsigned long n = 2; _alinmis_mi(aday); ++n)
    aday = kok / vaka::numarali_ad(klasor_adi, n);

  std::string zaman = cekirdek::zaman::iso_utc(simdi ? *simdi : cekirdek::zaman::Saat::now());
  dosya::klasorleri_olustur(kok, 0700);
  // A case is the user's alone: 0700 whatever the umask, its files 0600.
  if (::mkdir(aday.c_str(), 0700) != 0) errno_hatasi_at("cannot create the case folder");
  if (::chmod(aday.c_str(), 0700) != 0) errno_hatasi_at("cannot set the mode of the case folder");

  json::Deger veri = vaka::veri(ad, zaman);
  _yaz(aday / vaka::DOSYA, json::yaz(veri, json::Duzen::GIRINTI_2));
  return Vaka{veri["ad"].get<std::string>(), aday, std::move(zaman)};
}

}  // namespace kestrova::sistem::vakalar
