#include "kestrova/sistem/tarayici.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/yollar.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace kestrova::sistem::tarayici {

namespace {

using saat = std::chrono::steady_clock;

const gunluk::Gunlukcu _log{"kestrova.sistem.tarayici"};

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

// The browser's own temporary folder, made afresh for one run, 0700: beside its profile, in
// the user's private data folder. The browser makes a folder in it that holds its singleton's
// socket, whose path a socket address must hold (108 bytes with its end): where the profile's
// path is too long for that, the folder is made in the system's temporary folder instead,
// created the same way (a new name, for the user alone).
std::filesystem::path _gecici_klasor(const std::filesystem::path& profil) {
  // "/org.chromium.Chromium.XXXXXX/SingletonSocket" and the end of the address.
  constexpr std::size_t SOKET_EKI = 46 + 1;
  constexpr std::size_t SOKET_SINIRI = 108;
  const std::string ad = "/tarayici-gecici-XXXXXX";
  std::string kok = profil.parent_path().string();
  if (kok.empty() || kok.size() + ad.size() + SOKET_EKI > SOKET_SINIRI) {
    const char* t = std::getenv("TMPDIR");
    kok = t && *t == '/' && std::strlen(t) + ad.size() + SOKET_EKI <= SOKET_SINIRI ? t : "/tmp";
  }
  std::string sablon = kok + ad;
  if (!::mkdtemp(sablon.data())) errno_hatasi_at("browser temporary folder could not be made");
  return sablon;
}

void _gecici_sil(const std::filesystem::path& klasor) noexcept {
  std::error_code ec;
  std::filesystem::remove_all(klasor, ec);
  if (ec) {
    try {
      _log.warning("browser temporary folder not removed: %s", ec.message());
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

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
  std::filesystem::path p = profil();
  // The profile keeps the user's site logins: created for the user alone, like the data folder.
  dosya::klasorleri_olustur(p, 0700);
  std::vector<std::string> komut = argumanlar(p);
  komut.emplace_back("about:blank");
  _profil.emplace(p);
  try {
    _is.emplace(is_nesnesi::IsNesnesi::Bekleme{}, true, _iptal);
  } catch (...) {
    _profil.reset();
    throw;
  }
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
      // own, which goes with it, not in the shared temporary folder.
      _gecici = _gecici_klasor(p);
      _surec.emplace(_is->baslat(komut, {giden[0], gelen[1]},
                                 {"XDG_CONFIG_HOME=" + yapilandirma.string(),
                                  "XDG_CACHE_HOME=" + onbellek.string(),
                                  "TMPDIR=" + _gecici->string()}));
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

    json::Deger v = _baslangic_komutu("Browser.getVersion", son, surec, "browser did not answer");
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
      json::Deger h = _baslangic_komutu("Target.getTargets", son, surec, "browser showed no tab");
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
      if (saat::now() >= son) throw _baslamadi("browser showed no tab");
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

void Tarayici::_is_kapat() noexcept {
  // The job's destructor closes it and logs a failure by type name; it never throws.
  if (_baglanti) _baglanti->birak();
  _baglanti.reset();
  _ilk_sayfa.clear();
  _surec.reset();
  _is.reset();
  // The job has ended the browser's tree: nothing writes into its temporary folder now.
  if (_gecici) _gecici_sil(*_gecici);
  _gecici.reset();
  _profil.reset();
}

namespace {
std::mutex _profil_kilidi;
std::set<std::pair<dev_t, ino_t>> _tutulan_profiller;
}  // namespace

Tarayici::ProfilKaydi::ProfilKaydi(const std::filesystem::path& profil) {
  struct stat d {};
  if (::stat(profil.c_str(), &d) != 0)
    sistem_hatasi_at(errno, "profile folder could not be examined");
  _anahtar = {d.st_dev, d.st_ino};
  std::lock_guard kilit(_profil_kilidi);
  if (!_tutulan_profiller.insert(_anahtar).second) {
    _log.warning("browser profile in use by another capture of this program");
    throw ProfilKullanimda("the browser profile is in use by another capture of this program");
  }
}

Tarayici::ProfilKaydi::~ProfilKaydi() {
  std::lock_guard kilit(_profil_kilidi);
  _tutulan_profiller.erase(_anahtar);
}

void Tarayici::kes() noexcept {
  if (!_is) return;
  const bool iptal = _iptal_sorulabilirse();
  const auto bas = std::chrono::steady_clock::now();
  _is_kapat();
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
  if (_baglanti && _baglanti->acik()) {
    bool gitti = false;
    try {
      _baglanti->yanitsiz("Browser.close", json::Deger::object(), iptal ? 0.2 : 1.0);
      gitti = true;
    } catch (const std::exception& e) {
      _log.info("browser close request not delivered (%s); the job ends it", tur_adi(e));
    }
    if (gitti)
      _baglanti->kapanmayi_bekle(iptal ? std::min(_ayar.kapanis_bekleme, 0.2)
                                       : _ayar.kapanis_bekleme);
  }
  const auto is_basi = std::chrono::steady_clock::now();
  _is_kapat();
  if (iptal) _iptal_sonrasi_bitis(bas, is_basi);
}

}  // namespace kestrova::sistem::tarayici
