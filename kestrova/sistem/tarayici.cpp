#include "kestrova/sistem/tarayici.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/bekci.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/yollar.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace kestrova::sistem::tarayici {

namespace {

using saat = std::chrono::steady_clock;

// Never destroyed: the end of a job that was left to the background may still log while the
// program ends.
const gunluk::Gunlukcu& _log = *new gunluk::Gunlukcu{"kestrova.sistem.tarayici"};

// After a cancel, the longest wait for the browser to end by itself.
constexpr double IPTAL_KAPANISI = 0.3;
// s, how often the wait for the browser's process to end asks whether the capture was cancelled.
constexpr double KAPANIS_SORGUSU = 0.1;

saat::duration _saniye(double s) {
  return std::chrono::duration_cast<saat::duration>(std::chrono::duration<double>(s > 0 ? s : 0));
}

// Waits up to `sure` for the process behind `surec` to end; true when it has. Without a
// handle of its own the process was gone already when it was started.
bool _bitti_mi(const is_nesnesi::Surec& surec, saat::duration sure) {
  if (surec.tutamac() < 0) {
    std::this_thread::sleep_for(sure);
    return true;
  }
  const auto son = saat::now() + sure;
  for (;;) {
    const auto kalan = std::chrono::ceil<std::chrono::milliseconds>(son - saat::now());
    pollfd p = {surec.tutamac(), POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, kalan.count())));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) errno_hatasi_at("browser process could not be watched");
  }
}

// The browser's own temporary folder of one run: made afresh, 0700, locked (flock) for as
// long as the run lives, so that a later run can tell it from one whose run has ended.
struct GeciciKlasor {
  Tanitici ust;      // the folder that holds it
  Tanitici klasor;   // the folder itself, locked
  std::string ad;
  std::filesystem::path yol;
};

bool _gecici_adi_mi(std::string_view ad) {
  if (ad.size() != GECICI_ONEKI.size() + 6 || ad.substr(0, GECICI_ONEKI.size()) != GECICI_ONEKI)
    return false;
  for (char c : ad.substr(GECICI_ONEKI.size()))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
      return false;
  return true;
}

bool _ayni(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The sweep of eski_gecicileri_sil on the open folder `ust`.
int _eski_gecicileri_sil(int ust) noexcept {
  int silinen = 0, kalan = 0;
  try {
    // Where someone else may rename entries, he may give one of the user's own folders (a case,
    // say) a name of this form: nothing there is taken for a folder of the program's.
    if (!ozel_dosya::adlari_korunur(ust)) {
      _log.warning("browser temporary folders of ended runs not looked for: %s",
                   "others may rename entries in their folder");
      return 0;
    }
    std::vector<std::string> adaylar;
    int hata = 0;
    for (dosya::Giris& g : dosya::girisler(ust, hata))
      if (_gecici_adi_mi(g.ad)) adaylar.push_back(std::move(g.ad));
    if (hata != 0) sistem_hatasi_at(hata, "folder could not be listed");
    for (const std::string& ad : adaylar) {
      struct stat a {};
      if (::fstatat(ust, ad.c_str(), &a, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(a.st_mode) || a.st_uid != ::geteuid() || (a.st_mode & 07777) != 0700) continue;
      Tanitici fd(::openat(ust, ad.c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      struct stat k {};
      if (fd.fd() < 0 || ::fstat(fd.fd(), &k) != 0 || !_ayni(a, k)) continue;
      // Held: its run (the program or the job's keeper) still lives.
      if (::flock(fd.fd(), LOCK_EX | LOCK_NB) != 0) continue;
      if (bekci::klasoru_sil(ust, ad.c_str(), fd.fd()))
        ++silinen;
      else
        ++kalan;
    }
    if (silinen > 0) _log.info("browser temporary folders of ended runs removed: %d", silinen);
    if (kalan > 0) _log.warning("browser temporary folders of ended runs not removed: %d", kalan);
  } catch (const std::exception& e) {
    try {
      _log.warning("browser temporary folders of ended runs not looked for: %s", tur_adi(e));
    } catch (const std::exception&) {
    }
  }
  return silinen;
}

// The folder the browser's temporary folder of this run is made in: the first of these whose
// path leaves room for the socket address, reached along a way nobody else can change
// (ozel_dosya::klasor_ac) and whose entries only the user and root may rename
// (ozel_dosya::adlari_korunur): the profile's own folder (the user's private data folder),
// TMPDIR, /tmp. The browser makes a folder in it that holds its singleton's socket, whose path
// a socket address must hold (108 bytes with its end). A team's temporary folder (TMPDIR at a
// folder others may write into, without the sticky bit) is passed over: there another user could
// give one of the user's own folders the name of an ended run's folder, which the next run's
// sweep would remove. None of them: IzinYok.
std::pair<Tanitici, std::string> _gecici_ust(const std::filesystem::path& profil) {
  // "/org.chromium.Chromium.XXXXXX/SingletonSocket" and the end of the address.
  constexpr std::size_t SOKET_EKI = 46 + 1;
  constexpr std::size_t SOKET_SINIRI = 108;
  const std::size_t ad_boyu = 1 + GECICI_ONEKI.size() + 6;
  const auto sigar = [&](const std::string& k) {
    return !k.empty() && k.front() == '/' && k.size() + ad_boyu + SOKET_EKI <= SOKET_SINIRI;
  };
  const char* t = std::getenv("TMPDIR");
  const std::pair<std::string, const char*> adaylar[] = {
      {profil.parent_path().string(), "the profile's folder"},
      {t ? t : "", "TMPDIR"},
      {"/tmp", "the system's temporary folder"}};
  for (const auto& [kok, ne] : adaylar) {
    if (!sigar(kok)) continue;
    try {
      Tanitici ust(ozel_dosya::klasor_ac(kok, {false, true, ozel_dosya::Son::serbest}));
      if (ozel_dosya::adlari_korunur(ust.fd())) return {std::move(ust), kok};
      _log.warning("browser temporary folder not made in %s: %s", ne,
                   "others may rename entries there");
    } catch (const SistemHatasi& e) {
      _log.warning("browser temporary folder not made in %s: %s", ne, e.tur_adi());
    }
  }
  throw IzinYok(EPERM, "no temporary folder whose entries only the user may rename");
}

// Makes the browser's temporary folder of this run (a new name, for the user alone) in the
// folder `_gecici_ust` chooses. Folders that ended runs left there go first.
GeciciKlasor _gecici_klasor(const std::filesystem::path& profil) {
  auto [ust, kok] = _gecici_ust(profil);
  _eski_gecicileri_sil(ust.fd());
  static constexpr char HARFLER[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  for (int deneme = 0; deneme < 100; ++deneme) {
    unsigned char r[6];
    if (::getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
      errno_hatasi_at("browser temporary folder could not be made");
    std::string ad(GECICI_ONEKI);
    for (unsigned char c : r) ad += HARFLER[c % (sizeof HARFLER - 1)];
    if (::mkdirat(ust.fd(), ad.c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;
      errno_hatasi_at("browser temporary folder could not be made");
    }
    Tanitici klasor(::openat(ust.fd(), ad.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (klasor.fd() < 0) errno_hatasi_at("browser temporary folder could not be made");
    if (::fchmod(klasor.fd(), 0700) != 0)
      errno_hatasi_at("browser temporary folder could not be made");
    // Another run's sweep may have taken the new folder between its making and this lock (it
    // then removes it): a new name then. A file system without locks gives a folder that no
    // sweep can take either.
    if (::flock(klasor.fd(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
    struct stat a {}, k {};
    if (::fstat(klasor.fd(), &k) != 0 ||
        ::fstatat(ust.fd(), ad.c_str(), &a, AT_SYMLINK_NOFOLLOW) != 0 || !_ayni(a, k))
      continue;
    std::filesystem::path yol = std::filesystem::path(kok) / ad;
    return GeciciKlasor{std::move(ust), std::move(klasor), std::move(ad), std::move(yol)};
  }
  sistem_hatasi_at(EEXIST, "browser temporary folder could not be made");
}

// Where the profile keeps the record of its last session's end.
constexpr const char* KAPANIS_ANAHTARI = "exit_type";
constexpr std::size_t TERCIH_SINIRI = std::size_t{64} << 20;

bool _kapanisi_duzelt(const std::filesystem::path& profil) {
  Tanitici kok(::open(profil.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (kok.fd() < 0) {
    if (errno == ENOENT) return false;
    errno_hatasi_at("browser profile could not be opened");
  }
  Tanitici varsayilan(
      ::openat(kok.fd(), "Default", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (varsayilan.fd() < 0) {
    if (errno == ENOENT) return false;
    errno_hatasi_at("browser profile could not be opened");
  }
  std::string metin;
  struct stat d {};
  try {
    Tanitici fd = dosya::okumaya_ac(varsayilan.fd(), "Preferences");
    if (::fstat(fd.fd(), &d) != 0) errno_hatasi_at("browser preferences could not be examined");
    if (d.st_uid != ::geteuid()) throw IzinYok(EPERM, "browser preferences are not the user's");
    auto okunan = dosya::tamamini_oku(fd.fd(), TERCIH_SINIRI);
    if (!okunan) throw SistemHatasi(EFBIG, "browser preferences too large");
    metin = std::move(*okunan);
  } catch (const DosyaYok&) {
    return false;
  }
  json::OkumaAyari ayar;
  ayar.tek_vekil_yedek = true;
  json::Deger eski = json::oku(metin, ayar);
  const auto profil_uyesi = [](json::Deger& t) -> json::Deger* {
    auto p = t.is_object() ? t.find("profile") : t.end();
    if (p == t.end() || !p->is_object()) return nullptr;
    auto k = p->find(KAPANIS_ANAHTARI);
    return k == p->end() ? nullptr : &*k;
  };
  json::Deger* k = profil_uyesi(eski);
  if (!k || *k != "Crashed") return false;
  *k = "Normal";
  // The member's value replaced where it stands, found in one pass over the text; the file
  // then reads back as this one change.
  const auto yer = json::deger_yeri(metin, {"profile", KAPANIS_ANAHTARI}, ayar);
  if (!yer) throw GecersizDeger("browser preferences not in the form the browser writes");
  std::string yeni;
  yeni.reserve(metin.size());
  yeni.append(metin, 0, yer->first);
  yeni.append("\"Normal\"");
  yeni.append(metin, yer->first + yer->second);
  if (json::oku(yeni, ayar) != eski)
    throw GecersizDeger("browser preferences not in the form the browser writes");
  const std::string gecici = dosya::gecici_ad("Preferences");
  ::unlinkat(varsayilan.fd(), gecici.c_str(), 0);  // a stale one is removed, never written through
  Tanitici g(::openat(varsayilan.fd(), gecici.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (g.fd() < 0) errno_hatasi_at("browser preferences could not be written");
  try {
    std::string_view kalan = yeni;
    while (!kalan.empty()) {
      const ssize_t n = ::write(g.fd(), kalan.data(), kalan.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) errno_hatasi_at("browser preferences could not be written");
      kalan.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fchmod(g.fd(), d.st_mode & 0777) != 0 || ::fsync(g.fd()) != 0)
      errno_hatasi_at("browser preferences could not be written");
    g.kapat("browser preferences could not be written");
    if (::renameat(varsayilan.fd(), gecici.c_str(), varsayilan.fd(), "Preferences") != 0)
      errno_hatasi_at("browser preferences could not be written");
  } catch (...) {
    ::unlinkat(varsayilan.fd(), gecici.c_str(), 0);
    throw;
  }
  return true;
}

}  // namespace

struct Tarayici::Bitis {
  std::mutex kilit;
  std::unique_ptr<ProfilKaydi> profil;
  std::filesystem::path profil_yolu;
  std::optional<GeciciKlasor> gecici;
  bool temiz = false;  // the browser ended by itself, with exit code 0
  std::optional<saat::time_point> iptal;  // when the cancel began its end

  // Once the whole tree has ended (is_nesnesi::IsNesnesi::bitince). Never throws.
  void calistir() noexcept {
    std::lock_guard k(kilit);
    // The browser did not end by itself: its profile says its session crashed.
    if (!temiz) kapanisi_duzelt(profil_yolu);
    if (gecici) {
      // The keeper removes it at its end; this is for a keeper that was killed first.
      if (!bekci::klasoru_sil(gecici->ust.fd(), gecici->ad.c_str(), gecici->klasor.fd())) {
        try {
          _log.warning("browser temporary folder not removed");
        } catch (const std::exception&) {
        }
      }
      gecici.reset();
    }
    profil.reset();
    if (iptal) {
      try {
        _log.info("browser's processes all ended %d ms after the cancel",
                  static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                saat::now() - *iptal)
                                                .count()));
      } catch (const std::exception&) {
      }
    }
  }
};

int eski_gecicileri_sil(const std::filesystem::path& ust) noexcept {
  Tanitici fd(::open(ust.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.fd() < 0) {
    try {
      errno_hatasi_at("folder could not be opened");
    } catch (const std::exception& e) {
      try {
        _log.warning("browser temporary folders of ended runs not looked for: %s", tur_adi(e));
      } catch (const std::exception&) {
      }
    }
    return 0;
  }
  return _eski_gecicileri_sil(fd.fd());
}

bool kapanisi_duzelt(const std::filesystem::path& profil) noexcept {
  try {
    if (!_kapanisi_duzelt(profil)) return false;
    _log.info("browser profile's record of an unclean end set right");
    return true;
  } catch (const std::exception& e) {
    try {
      _log.warning("browser profile's record of its last end not set right: %s", tur_adi(e));
    } catch (const std::exception&) {
    }
  }
  return false;
}

bool sistem_proxysi_etkin() noexcept {
  for (std::string_view ad : PROXY_DEGISKENLERI) {
    const char* d = std::getenv(std::string(ad).c_str());
    if (d && *d) return true;
  }
  return false;
}

std::vector<std::filesystem::path> adaylar() {
  return {"/opt/microsoft/msedge/msedge", "/usr/bin/microsoft-edge", "/opt/google/chrome/chrome",
          "/usr/bin/google-chrome", "/usr/lib/chromium/chromium"};
}

std::optional<std::filesystem::path> tarayici_bul() { return tarayici_bul(adaylar()); }

std::optional<std::filesystem::path> tarayici_bul(const std::vector<std::filesystem::path>& a) {
  for (const auto& p : a) {
    std::error_code ec;
    auto durum = std::filesystem::status(p, ec);
    if (!ec && std::filesystem::is_regular_file(durum)) return p;
  }
  return std::nullopt;
}

Tarayici::Tarayici(bool g, TarayiciAyari ayar) : _ayar(std::move(ayar)) {
  auto bulunan = _ayar.adaylar.empty() ? tarayici_bul() : tarayici_bul(_ayar.adaylar);
  if (!bulunan) throw TarayiciYok("");
  yol = *bulunan;
  gorunur = g;
}

Tarayici::~Tarayici() { cik(); }

std::filesystem::path Tarayici::profil() const {
  return _ayar.profil.empty() ? std::filesystem::path(yollar::tarayici_profili()) : _ayar.profil;
}

std::vector<std::string> Tarayici::argumanlar(const std::filesystem::path& profil) const {
  std::vector<std::string> a = {
      yol.string(),
      "--remote-debugging-pipe",
      "--user-data-dir=" + profil.string(),
      "--no-first-run",
      "--no-default-browser-check",
      "--window-size=" + std::to_string(PENCERE.first) + "," + std::to_string(PENCERE.second)};
  for (auto s : ARKA_PLAN_KAPALI) a.emplace_back(s);
  for (auto s : ARKA_PLAN_EK) a.emplace_back(s);
  if (geteuid() == 0)
    for (auto s : KOK_ANAHTARLARI) a.emplace_back(s);
  if (!gorunur) a.emplace_back("--headless=new");
  for (const auto& s : _ayar.ek_argumanlar) a.push_back(s);
  return a;
}

bool ekran_var() noexcept {
  for (const char* ad : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* d = std::getenv(ad);
    if (d && *d) return true;
  }
  return false;
}

std::string bitis_metni(std::optional<int> durum) {
  if (!durum) return "unknown status";
  if (WIFEXITED(*durum)) return "exit code " + std::to_string(WEXITSTATUS(*durum));
  if (WIFSIGNALED(*durum)) return "signal " + std::to_string(WTERMSIG(*durum));
  return "unknown status";
}

Tarayici& Tarayici::gir(std::function<bool()> iptal) {
  if (_is) throw GecersizDeger("browser already started");
  _iptal = std::move(iptal);
  if (gorunur && !ekran_var()) {
    _log.warning("no display for the browser window: DISPLAY and WAYLAND_DISPLAY are not set");
    throw EkranYok("no display: DISPLAY and WAYLAND_DISPLAY are not set");
  }
  // The browser walks its profile's path by name, later, whenever it opens something there: it
  // is handed the absolute path that is judged below, from "/" along a way nobody else can
  // change, never one it would walk from a working folder of its own.
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(profil(), ec);
  if (ec) sistem_hatasi_at(ec, "cannot find the working folder");
  // The browser reads everything in its profile: its preferences name the proxy every page goes
  // through, its extensions run in every page. So the browser starts only on a data folder and
  // a profile of the user's alone, holding nothing of another user's and nothing others may
  // write (ozel_dosya::profil_ac), whoever asks for the start. A missing profile is made for the
  // user alone (it keeps the user's site logins), like the data folder.
  try {
    if (_ayar.profil.empty())
      ozel_dosya::veri_klasorlerini_denetle(true);
    else
      ::close(ozel_dosya::profil_ac(p, true));
  } catch (const ozel_dosya::KlasorReddi& e) {
    _log.warning("browser not started: its data folder or profile is refused: %s", e.kod());
    if (dynamic_cast<const ozel_dosya::VeriKlasoruReddi*>(&e)) throw;
    throw ozel_dosya::VeriKlasoruReddi(e);
  }
  std::vector<std::string> komut = argumanlar(p);
  komut.emplace_back("about:blank");
  auto bitis = std::make_shared<Bitis>();
  bitis->profil_yolu = p;
  bitis->profil = std::make_unique<ProfilKaydi>(p, _iptal, _ayar.profil_bekleme);
  // No browser of this program runs on the profile now: one that a killed program or a crash
  // left "Crashed" is set right before the browser reads it.
  kapanisi_duzelt(p);
  _is.emplace(is_nesnesi::IsNesnesi::Bekleme{}, true, _iptal);
  _bitis = bitis;
  _is->bitince([bitis] { bitis->calistir(); });
  try {
    // The DevTools pipes: the program writes what the browser reads on its descriptor 3 and
    // reads what it writes on 4. Only the job's start hands the browser's ends on; the
    // program's copies of them are closed once it has started.
    int giden[2] = {-1, -1}, gelen[2] = {-1, -1};
    const auto kapat = [](int (&b)[2]) {
      for (int& fd : b)
        if (fd >= 0) ::close(std::exchange(fd, -1));
    };
    if (::pipe2(giden, O_CLOEXEC) < 0 || ::pipe2(gelen, O_CLOEXEC) < 0) {
      const int e = errno;
      kapat(giden);
      kapat(gelen);
      sistem_hatasi_at(e, "DevTools pipe could not be made");
    }
    try {
      // What the browser keeps beside its profile (its crash reporter's settings, the graphics
      // driver's shader cache) stays in the profile too, not in the user's own folders.
      const std::filesystem::path yapilandirma = p / "xdg-config", onbellek = p / "xdg-cache";
      dosya::klasorleri_olustur(yapilandirma, 0700);
      dosya::klasorleri_olustur(onbellek, 0700);
      // Its temporary files (the singleton's socket folder among them) in a folder of its
      // own, not in the shared temporary folder. The job's keeper removes it once the tree has
      // ended, also when the program is killed; else the end of the job does.
      {
        GeciciKlasor g = _gecici_klasor(p);
        std::lock_guard kilit(bitis->kilit);
        bitis->gecici.emplace(std::move(g));
      }
      const GeciciKlasor& g = *bitis->gecici;
      try {
        if (!_is->bitince_sil(g.ust.fd(), g.klasor.fd(), g.ad))
          _log.warning("browser temporary folder not handed to the job's keeper");
      } catch (const IptalEdildi&) {
        throw;
      } catch (const std::exception& e) {
        _log.warning("browser temporary folder not handed to the job's keeper: %s", tur_adi(e));
      }
      _surec.emplace(_is->baslat(komut, {giden[0], gelen[1]},
                                 {"XDG_CONFIG_HOME=" + yapilandirma.string(),
                                  "XDG_CACHE_HOME=" + onbellek.string(),
                                  "TMPDIR=" + g.yol.string()}));
    } catch (...) {
      kapat(giden);
      kapat(gelen);
      throw;
    }
    ::close(std::exchange(giden[0], -1));
    ::close(std::exchange(gelen[1], -1));
    _baglanti = std::make_shared<cdp::TarayiciBaglantisi>(gelen[0], giden[1]);
    const is_nesnesi::Surec& surec = *_surec;
    auto son = saat::now() + _saniye(_ayar.uc_bekleme);

    json::Deger v = _baslangic_komutu("Browser.getVersion", son, surec,
                                       "machine too busy for the browser to answer");
    // The browser answered: it runs, and its first window gets the whole wait of its own.
    son = saat::now() + _saniye(_ayar.uc_bekleme);
    const auto uye = [&v](const char* ad) -> const json::Deger* {
      auto it = v.is_object() ? v.find(ad) : v.end();
      return it != v.end() && it->is_string() ? &*it : nullptr;
    };
    if (!uye("product")) throw GecersizDeger("version reply without a product");
    json::Deger s = json::Deger::object();
    s["Browser"] = *uye("product");
    for (const auto& [ad, bizde] : {std::pair{"protocolVersion", "Protocol-Version"},
                                    std::pair{"userAgent", "User-Agent"},
                                    std::pair{"jsVersion", "V8-Version"}})
      if (const json::Deger* d = uye(ad)) s[bizde] = *d;
    surum = std::move(s);

    // The browser's own first tab: the capture uses it rather than open another beside it.
    for (;;) {
      json::Deger h = _baslangic_komutu("Target.getTargets", son, surec,
                                        "machine too busy for the browser to show its tab");
      auto liste = h.find("targetInfos");
      if (liste == h.end() || !liste->is_array())
        throw GecersizDeger("target list reply without targets");
      std::optional<std::string> ilk, bos;
      for (const auto& t : *liste) {
        if (!t.is_object() || t.value("type", "") != "page") continue;
        auto id = t.find("targetId");
        if (id == t.end() || !id->is_string()) throw GecersizDeger("invalid target id");
        if (!ilk) ilk = id->get<std::string>();
        if (!bos && t.value("url", "") == "about:blank") bos = id->get<std::string>();
      }
      if (ilk) {
        _ilk_sayfa = bos ? *bos : *ilk;
        return *this;
      }
      if (saat::now() >= son) throw _baslamadi("machine too busy for the browser to show its tab");
      if (_iptal_mi()) throw IptalEdildi("");
      if (_bitti_mi(surec, std::chrono::milliseconds(50))) _erken_bitti(surec);
    }
  } catch (...) {
    kes();
    throw;
  }
}

void Tarayici::_erken_bitti(const is_nesnesi::Surec& surec) {
  const std::optional<int> durum = _is->bitis_durumu(surec);
  const std::string metin = bitis_metni(durum);
  _log.warning("browser ended before its endpoint answered: %s", metin);
  throw TarayiciBitti(durum, "browser ended before its endpoint answered: " + metin);
}

TarayiciBaslamadi Tarayici::_baslamadi(const char* ne) {
  char metin[160];
  std::snprintf(metin, sizeof metin, "%s within %g s", ne, _ayar.uc_bekleme);
  _log.warning("browser did not start: %s", metin);
  return TarayiciBaslamadi(_ayar.uc_bekleme, metin);
}

json::Deger Tarayici::_baslangic_komutu(std::string_view yontem, saat::time_point son,
                                        const is_nesnesi::Surec& surec, const char* ne) {
  // The cancel query watches the browser process too: once it has ended no answer will come.
  bool bitti = false;
  const auto sor = [&] {
    if (_iptal_mi()) return true;
    bitti = _bitti_mi(surec, saat::duration::zero());
    return bitti;
  };
  const double kalan = std::chrono::duration<double>(son - saat::now()).count();
  try {
    return _baglanti->komut(yontem, json::Deger::object(), std::max(kalan, 0.001), sor);
  } catch (const IptalEdildi&) {
    if (bitti) _erken_bitti(surec);
    throw;
  } catch (const cdp::WebSoketKapandi&) {
    // The browser closed its end of the pipe: it is ending, or it never took the pipe.
    if (_bitti_mi(surec, std::chrono::seconds(5))) _erken_bitti(surec);
    throw;
  } catch (const cdp::CdpHatasi&) {
    if (saat::now() >= son) std::throw_with_nested(_baslamadi(ne));
    throw;
  }
}

std::shared_ptr<cdp::TarayiciBaglantisi> Tarayici::baglanti() const {
  if (!_baglanti) throw GecersizDeger("browser not started");
  return _baglanti;
}

json::Deger Tarayici::komut(std::string_view yontem, const json::Deger& parametre, double sure) {
  return baglanti()->komut(yontem, parametre, sure, [this] { return _iptal_mi(); });
}

std::string Tarayici::yeni_sayfa() {
  json::Deger p = json::Deger::object();
  p["url"] = "about:blank";
  json::Deger d = komut("Target.createTarget", p);
  auto id = d.find("targetId");
  if (id == d.end()) throw AnahtarHatasi("new tab reply has no target id");
  if (!id->is_string()) throw GecersizDeger("invalid target id in the new tab reply");
  return id->get<std::string>();
}

std::vector<json::Deger> Tarayici::sayfalar() {
  json::Deger h = komut("Target.getTargets");
  auto liste = h.find("targetInfos");
  if (liste == h.end() || !liste->is_array())
    throw GecersizDeger("target list reply without targets");
  std::vector<json::Deger> s;
  for (const auto& t : *liste)
    if (t.is_object() && t.value("type", "") == "page") s.push_back(t);
  return s;
}

bool Tarayici::calisiyor(double bekle, std::optional<int>* durum) {
  if (!_is || !_surec) return false;
  if (!_bitti_mi(*_surec, _saniye(bekle))) return true;
  const std::optional<int> d = _is->bitis_durumu(*_surec);
  if (durum) *durum = d;
  return false;
}

void Tarayici::_is_kapat(bool iptal, bool temiz) noexcept {
  if (_baglanti) _baglanti->birak();
  _baglanti.reset();
  _ilk_sayfa.clear();
  _surec.reset();
  if (_bitis) {
    std::lock_guard k(_bitis->kilit);
    _bitis->temiz = temiz;
    if (iptal) _bitis->iptal = saat::now();
    // A start on this profile now waits for the end instead of being refused.
    if (_bitis->profil) _bitis->profil->bitiyor();
  }
  if (_is) {
    // After a cancel the close returns once no process of the browser can run; what is left
    // of their end, and then Bitis::calistir, runs in the background.
    try {
      _is->kapat(is_nesnesi::VARSAYILAN_BEKLEME, iptal);
    } catch (const std::exception& e) {
      _log.warning("browser job close failed (%s); the keeper ends the tree", tur_adi(e));
    }
    _is.reset();  // a close that failed is done here, and Bitis::calistir with it
  }
  _bitis.reset();
}

namespace {

struct ProfilKayitlari {
  std::mutex kilit;
  std::condition_variable degisti;
  std::map<std::pair<dev_t, ino_t>, bool> tutulan;  // -> its browser is ending
};

// Never destroyed: a background end may release a profile while the program ends.
ProfilKayitlari& _profiller() {
  static auto* k = new ProfilKayitlari;
  return *k;
}

std::pair<dev_t, ino_t> _profil_anahtari(const std::filesystem::path& profil) {
  struct stat d {};
  if (::stat(profil.c_str(), &d) != 0)
    sistem_hatasi_at(errno, "profile folder could not be examined");
  return {d.st_dev, d.st_ino};
}

}  // namespace

Tarayici::ProfilKaydi::ProfilKaydi(const std::filesystem::path& profil,
                                   const std::function<bool()>& iptal, double bekleme) {
  _anahtar = _profil_anahtari(profil);
  ProfilKayitlari& k = _profiller();
  const auto son = saat::now() + _saniye(bekleme);
  std::unique_lock kilit(k.kilit);
  for (;;) {
    auto it = k.tutulan.find(_anahtar);
    if (it == k.tutulan.end()) break;
    if (!it->second) {
      _log.warning("browser profile in use by another capture of this program");
      throw ProfilKullanimda("the browser profile is in use by another capture of this program");
    }
    if (saat::now() >= son) {
      _log.warning("browser profile still held by the ending browser of an earlier capture");
      throw ProfilKullanimda("the browser profile is still held by an ending browser");
    }
    k.degisti.wait_until(kilit, std::min(son, saat::now() + IPTAL_ARALIGI));
    kilit.unlock();
    const bool iptal_edildi = iptal && iptal();
    kilit.lock();
    if (iptal_edildi) throw IptalEdildi("");
  }
  k.tutulan.emplace(_anahtar, false);
}

Tarayici::ProfilKaydi::~ProfilKaydi() {
  ProfilKayitlari& k = _profiller();
  {
    std::lock_guard kilit(k.kilit);
    k.tutulan.erase(_anahtar);
  }
  k.degisti.notify_all();
}

void Tarayici::ProfilKaydi::bitiyor() noexcept {
  ProfilKayitlari& k = _profiller();
  std::lock_guard kilit(k.kilit);
  auto it = k.tutulan.find(_anahtar);
  if (it != k.tutulan.end()) it->second = true;
}

bool profil_bosaldi(const std::filesystem::path& profil, double sure) {
  const auto anahtar = _profil_anahtari(profil);
  ProfilKayitlari& k = _profiller();
  std::unique_lock kilit(k.kilit);
  return k.degisti.wait_until(kilit, saat::now() + _saniye(sure),
                              [&] { return k.tutulan.count(anahtar) == 0; });
}

void Tarayici::kes() noexcept {
  if (!_is) return;
  const bool iptal = _iptal_sorulabilirse();
  const auto bas = std::chrono::steady_clock::now();
  _is_kapat(iptal, false);
  if (iptal) _iptal_sonrasi_bitis(bas, bas);
}

bool Tarayici::_iptal_sorulabilirse() const noexcept {
  try {
    return _iptal_mi();
  } catch (...) {
    return false;  // a query that fails asks for nothing
  }
}

void Tarayici::_iptal_sonrasi_bitis(std::chrono::steady_clock::time_point bas,
                                    std::chrono::steady_clock::time_point is_basi) noexcept {
  try {
    const auto simdi = std::chrono::steady_clock::now();
    const auto ms = [](auto d) {
      return static_cast<std::int64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    _log.info("browser ended after a cancel in %d ms, %d ms of them ending its processes",
              ms(simdi - bas), ms(simdi - is_basi));
  } catch (const std::exception&) {
  }
}

void Tarayici::cik() noexcept {
  if (!_is) return;
  const bool iptal = _iptal_sorulabilirse();
  const auto bas = std::chrono::steady_clock::now();
  bool temiz = false;
  if (_baglanti && _baglanti->acik() && _surec) {
    int kimlik = 0;
    try {
      kimlik = _baglanti->yanitsiz("Browser.close", json::Deger::object(), iptal ? 0.2 : 1.0);
    } catch (const std::exception& e) {
      _log.info("browser close request not delivered (%s); the job ends it", tur_adi(e));
    }
    // Ending by itself, the browser writes its profile's record of a clean end: its pipe
    // closes, then its process exits.
    if (kimlik != 0) {
      try {
        temiz = _kendiliginden_bitisi_bekle(kimlik, iptal);
      } catch (const std::exception& e) {
        _log.info("browser's own end not awaited (%s); the job ends it", tur_adi(e));
      }
    }
  }
  const auto is_basi = std::chrono::steady_clock::now();
  _is_kapat(iptal || _kapanista_iptal, temiz);
  if (iptal || _kapanista_iptal) _iptal_sonrasi_bitis(bas, is_basi);
}

bool Tarayici::_kendiliginden_bitisi_bekle(int kimlik, bool iptal) {
  auto son = saat::now() +
             _saniye(iptal ? std::min(_ayar.kapanis_bekleme, IPTAL_KAPANISI) : _ayar.kapanis_bekleme);
  // A cancel that comes while the browser ends by itself leaves it IPTAL_KAPANISI from then on,
  // as a cancel before the close request does.
  const auto iptal_geldi = [&] {
    if (iptal || !_iptal_sorulabilirse()) return false;
    iptal = true;
    _kapanista_iptal = true;
    son = std::min(son, saat::now() + _saniye(IPTAL_KAPANISI));
    return true;
  };
  const auto kalan = [&] {
    return std::max(0.0, std::chrono::duration<double>(son - saat::now()).count());
  };
  const std::function<bool()> sor = iptal ? std::function<bool()>() : iptal_geldi;
  bool kapandi = _baglanti->kapanmayi_bekle(kalan(), kimlik, sor);
  // The cancel ended that wait: what is left of the shortened one, without asking again.
  if (!kapandi && _kapanista_iptal) kapandi = _baglanti->kapanmayi_bekle(kalan(), kimlik);
  if (!kapandi) return false;
  std::optional<int> d;
  for (;;) {
    iptal_geldi();
    const double k = kalan();
    const bool son_dilim = k <= KAPANIS_SORGUSU;
    if (!calisiyor(son_dilim ? k : KAPANIS_SORGUSU, &d))
      return d && WIFEXITED(*d) && WEXITSTATUS(*d) == 0;
    if (son_dilim) return false;
  }
}

}  // namespace kestrova::sistem::tarayici
