#include "kestrova/yollar.hpp"

#include "kestrova/kestrova.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace kestrova::yollar {

namespace {

namespace fs = std::filesystem;

// The value of an environment variable that is set and not empty.
std::optional<std::string> _ortam(const char* ad) {
  const char* d = std::getenv(ad);
  if (!d || !*d) return std::nullopt;
  return std::string(d);
}

// XDG base folders count only as absolute paths; a relative value is ignored.
std::optional<std::string> _xdg(const char* ad) {
  auto d = _ortam(ad);
  if (d && d->front() == '/') return d;
  return std::nullopt;
}

// Joins with one separator: a trailing separator of `kok` is not doubled.
std::string _birlestir(const std::string& kok, std::initializer_list<std::string_view> parcalar) {
  fs::path p(kok);
  for (auto s : parcalar) p /= fs::path(s);
  return p.string();
}

// Reads a small regular file; none when it is missing, not a regular file or unreadable.
std::optional<std::string> _kucuk_dosya(const std::string& yol) {
  int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> sonuc;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (1 << 20)) {
    std::string icerik;
    char tampon[8192];
    for (;;) {
      ssize_t n = ::read(fd, tampon, sizeof tampon);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) sonuc = std::move(icerik);
        break;
      }
      icerik.append(tampon, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return sonuc;
}

// The value of XDG_DOCUMENTS_DIR in a user-dirs.dirs text. Its lines have the form
//   XDG_DOCUMENTS_DIR="$HOME/yyy"   or   XDG_DOCUMENTS_DIR="/yyy"
// (shell syntax: "#" starts a comment, a backslash escapes $ ` " \ inside the quotes); the
// last valid line counts. Any other form is ignored.
std::optional<std::string> _belgeler_satiri(std::string_view metin, const std::string& ev) {
  std::optional<std::string> sonuc;
  constexpr std::string_view AD = "XDG_DOCUMENTS_DIR";
  std::size_t bas = 0;
  while (bas < metin.size()) {
    std::size_t son = metin.find('\n', bas);
    if (son == std::string_view::npos) son = metin.size();
    std::string_view s = metin.substr(bas, son - bas);
    bas = son + 1;

    auto bosluk_atla = [&s] {
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    };
    bosluk_atla();
    if (!s.starts_with(AD)) continue;
    s.remove_prefix(AD.size());
    bosluk_atla();
    if (!s.starts_with('=')) continue;
    s.remove_prefix(1);
    bosluk_atla();
    if (!s.starts_with('"')) continue;
    s.remove_prefix(1);

    std::string deger;
    bool kapandi = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      if (c == '"') {
        kapandi = true;
        break;
      }
      if (c == '\\' && i + 1 < s.size() && std::string_view("$`\"\\").find(s[i + 1]) != std::string_view::npos)
        c = s[++i];
      deger += c;
    }
    if (!kapandi) continue;

    std::string yol;
    if (deger.starts_with("$HOME")) {
      std::string_view kalan = std::string_view(deger).substr(5);
      if (!kalan.empty() && kalan.front() != '/') continue;  // "$HOMEX" is another variable
      while (!kalan.empty() && kalan.front() == '/') kalan.remove_prefix(1);
      yol = kalan.empty() ? ev : _birlestir(ev, {kalan});
    } else if (deger.starts_with('/')) {
      yol = deger;
    } else {
      continue;
    }
    while (yol.size() > 1 && yol.back() == '/') yol.pop_back();
    sonuc = std::move(yol);
  }
  return sonuc;
}

}  // namespace

std::string _ev() {
  if (auto h = _ortam("HOME")) return *h;
  long boy = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> tampon(boy > 0 ? static_cast<std::size_t>(boy) : 16384);
  struct passwd pw {};
  struct passwd* sonuc = nullptr;
  while (::getpwuid_r(::getuid(), &pw, tampon.data(), tampon.size(), &sonuc) == ERANGE &&
         tampon.size() < (1u << 20))
    tampon.resize(tampon.size() * 2);
  if (sonuc && sonuc->pw_dir && *sonuc->pw_dir) return sonuc->pw_dir;
  return "/";
}

std::string _yerel() {
  if (auto d = _ortam("LOCALAPPDATA")) return *d;
  if (auto d = _xdg("XDG_DATA_HOME")) return *d;
  return _birlestir(_ev(), {".local", "share"});
}

std::string veri_dizini() { return _birlestir(_yerel(), {URUN_ADI}); }

std::string gunluk_dizini() { return _birlestir(veri_dizini(), {"gunluk"}); }

std::string ayar_dosyasi() { return _birlestir(veri_dizini(), {"ayarlar.json"}); }

std::optional<std::string> paket_aile_adi() { return std::nullopt; }

std::string tarayici_profili() {
  auto aile = paket_aile_adi();
  if (aile && !aile->empty())
    return _birlestir(_yerel(), {"Packages", *aile, "LocalCache", "Local", URUN_ADI, "tarayici"});
  return _birlestir(veri_dizini(), {"tarayici"});
}

std::string varsayilan_vaka_koku() { return _birlestir(_belgeler(), {URUN_ADI}); }

std::string _belgeler() {
  std::string ev = _ev();
  std::string ayar = _xdg("XDG_CONFIG_HOME").value_or(_birlestir(ev, {".config"}));
  if (auto metin = _kucuk_dosya(_birlestir(ayar, {"user-dirs.dirs"})))
    if (auto d = _belgeler_satiri(*metin, ev)) return *d;
  return _birlestir(ev, {"Documents"});
}

}  // namespace kestrova::yollar
