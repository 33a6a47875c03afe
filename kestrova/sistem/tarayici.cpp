#include "kestrova/sistem/tarayici.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/yollar.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

namespace kestrova::sistem::tarayici {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using saat = std::chrono::steady_clock;
using hata_kodu = boost::system::error_code;

const gunluk::Gunlukcu _log{"kestrova.sistem.tarayici"};

saat::duration _saniye(double s) {
  return std::chrono::duration_cast<saat::duration>(std::chrono::duration<double>(s > 0 ? s : 0));
}

// The loopback endpoint's failures: connection-level ones are operating-system errors (and
// are retried while the endpoint wait lasts); a reply that is no HTTP is an invalid value.
[[noreturn]] void _istek_hatasi_at(const hata_kodu& ec) {
  if (ec == beast::error::timeout || ec == asio::error::timed_out)
    throw ZamanAsimi(ETIMEDOUT, "endpoint request timed out");
  if (ec == asio::error::eof || ec == http::error::end_of_stream ||
      ec == http::error::partial_message || ec == asio::error::connection_reset ||
      ec == asio::error::broken_pipe || ec == asio::error::connection_aborted)
    throw BaglantiKoptu(ECONNRESET, "endpoint closed the connection");
  if (ec.category() == boost::system::system_category() ||
      ec.category() == boost::system::generic_category())
    sistem_hatasi_at(ec.value(), "endpoint request failed: " + ec.message());
  if (ec == http::error::body_limit || ec == http::error::header_limit)
    throw GecersizDeger("endpoint reply too large");
  if (ec.category() == http::make_error_code(http::error::bad_version).category())
    throw GecersizDeger("endpoint reply is not HTTP");
  throw SistemHatasi(EIO, "endpoint request failed: " + ec.message());
}

// Only the browser's own endpoint: ws://127.0.0.1:<port>/...
bool _adres_uygun(const std::string& adres, int port) {
  std::string on = "ws://127.0.0.1:" + std::to_string(port) + "/";
  return adres.size() > on.size() && adres.compare(0, on.size(), on) == 0;
}

const std::string& _ws_adresi(const json::Deger& d, int port) {
  auto it = d.find("webSocketDebuggerUrl");
  if (it == d.end()) throw AnahtarHatasi("reply has no webSocketDebuggerUrl");
  if (!it->is_string()) throw GecersizDeger("invalid webSocketDebuggerUrl in the reply");
  const std::string& a = it->get_ref<const std::string&>();
  if (!_adres_uygun(a, port)) throw GecersizDeger("webSocketDebuggerUrl outside the browser");
  return a;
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

int _bos_port() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) errno_hatasi_at("no socket for a free port");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t n = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) < 0) {
    int e = errno;
    close(s);
    sistem_hatasi_at(e, "no free port");
  }
  close(s);
  return ntohs(a.sin_port);
}

Tarayici::Tarayici(bool g, TarayiciAyari ayar) : _ayar(std::move(ayar)) {
  auto bulunan = _ayar.adaylar.empty() ? tarayici_bul() : tarayici_bul(_ayar.adaylar);
  if (!bulunan) throw TarayiciYok("");
  yol = *bulunan;
  gorunur = g;
  port = _bos_port();
}

Tarayici::~Tarayici() { cik(); }

std::filesystem::path Tarayici::profil() const {
  return _ayar.profil.empty() ? std::filesystem::path(yollar::tarayici_profili()) : _ayar.profil;
}

std::vector<std::string> Tarayici::argumanlar(const std::filesystem::path& profil) const {
  std::vector<std::string> a = {
      yol.string(),
      "--remote-debugging-port=" + std::to_string(port),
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

json::Deger Tarayici::_json(std::string_view yol_, std::string_view yontem) {
  http::verb fiil = http::string_to_verb(beast::string_view(yontem.data(), yontem.size()));
  if (fiil == http::verb::unknown) throw GecersizDeger("unknown HTTP method");
  asio::io_context ioc;
  beast::tcp_stream akis(ioc);
  http::request<http::string_body> istek{fiil, "/json/" + std::string(yol_), 11};
  istek.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  istek.prepare_payload();
  beast::flat_buffer tampon;
  http::response_parser<http::string_body> ayristirici;
  ayristirici.body_limit(UC_YANIT_SINIRI);
  hata_kodu ec;
  akis.expires_after(_saniye(_ayar.istek_suresi));
  tcp::endpoint uc(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  akis.async_connect(uc, [&](const hata_kodu& e1) {
    if (e1) {
      ec = e1;
      return;
    }
    http::async_write(akis, istek, [&](const hata_kodu& e2, std::size_t) {
      if (e2) {
        ec = e2;
        return;
      }
      // The length a header announces is compared here, before the body is read: the
      // parser's own limit lets some such replies through whole.
      http::async_read_header(akis, tampon, ayristirici, [&](const hata_kodu& e3, std::size_t) {
        if (e3) {
          ec = e3;
          return;
        }
        auto uzunluk = ayristirici.content_length();
        if (uzunluk && *uzunluk > UC_YANIT_SINIRI) {
          ec = http::error::body_limit;
          return;
        }
        http::async_read(akis, tampon, ayristirici,
                         [&](const hata_kodu& e4, std::size_t) { ec = e4; });
      });
    });
  });
  // Run in slices, so that a cancel ends a request the endpoint never answers.
  bool iptal = false;
  while (!ioc.stopped()) {
    ioc.run_for(IPTAL_ARALIGI);
    if (!ioc.stopped() && _iptal_mi()) {
      iptal = true;
      break;
    }
  }
  hata_kodu yok;
  akis.socket().shutdown(tcp::socket::shutdown_both, yok);
  akis.socket().close(yok);
  if (iptal) {
    ioc.restart();
    ioc.poll();  // the aborted handlers finish while `ec` and the rest still live
    throw IptalEdildi("");
  }
  if (ec) _istek_hatasi_at(ec);
  const auto& yanit = ayristirici.get();
  unsigned durum = yanit.result_int();
  if (durum < 200 || durum > 299)
    throw BaglantiReddedildi(ECONNREFUSED,
                             "endpoint answered with status " + std::to_string(durum));
  return json::cdp_oku(yanit.body());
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
    const is_nesnesi::Surec& surec = _surec.emplace(_is->baslat(komut));
    auto son = saat::now() + _saniye(_ayar.uc_bekleme);
    for (;;) {
      try {
        json::Deger v = _json("version");
        if (!v.is_object()) throw GecersizDeger("version reply is not an object");
        // A process that took the port first must not receive the capture.
        if (v.contains("webSocketDebuggerUrl")) _ws_adresi(v, port);
        surum = std::move(v);
        return *this;
      } catch (const SistemHatasi&) {
        if (saat::now() > son) throw;
      }
      if (_iptal_mi()) throw IptalEdildi("");
      // The pause between two requests watches the browser process: once it has ended no
      // endpoint will come.
      if (_bitti_mi(surec, _saniye(_ayar.yoklama))) {
        const std::optional<int> durum = _is->bitis_durumu(surec);
        const std::string metin = bitis_metni(durum);
        _log.warning("browser ended before its endpoint answered: %s", metin);
        throw TarayiciBitti(durum, "browser ended before its endpoint answered: " + metin);
      }
    }
  } catch (...) {
    _is_kapat();
    throw;
  }
}

std::pair<std::string, std::string> Tarayici::yeni_sayfa() {
  json::Deger d = _json("new?about:blank", "PUT");
  if (!d.is_object()) throw GecersizDeger("new tab reply is not an object");
  std::string adres = _ws_adresi(d, port);
  auto id = d.find("id");
  if (id == d.end()) throw AnahtarHatasi("new tab reply has no id");
  if (!id->is_string()) throw GecersizDeger("invalid target id in the new tab reply");
  return {adres, id->get<std::string>()};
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
  _surec.reset();
  _is.reset();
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

void Tarayici::cik() noexcept {
  if (!_is) return;
  try {
    std::string adres = _ws_adresi(surum, port);
    const bool iptal = _iptal_mi();
    cdp::WebSoket ws;
    ws.ac(adres, iptal ? std::min(_ayar.kapanis_acilis, 1.0) : _ayar.kapanis_acilis);
    json::Deger ileti = json::Deger::object();
    ileti["id"] = 1;
    ileti["method"] = "Browser.close";
    ws.gonder(cdp::komut_metni(ileti));
    std::this_thread::sleep_for(
        _saniye(iptal ? std::min(_ayar.kapanis_bekleme, 0.2) : _ayar.kapanis_bekleme));
    ws.kapat();
  } catch (const std::exception& e) {
    _log.info("browser close request not delivered (%s); the job ends it", tur_adi(e));
  }
  _is_kapat();
}

}  // namespace kestrova::sistem::tarayici
