// The measuring tool of scripts/olc: each command times one operation of the program on
// data the script prepared and prints the seconds it took (or, for "govde", the peak memory
// as a multiple of the body size). Reading the input is not timed; what the operation builds
// is built and freed inside the clock, as the python references do.
#include "kestrova/cekirdek/arsiv_kaydi.hpp"
#include "kestrova/cekirdek/base64.hpp"
#include "kestrova/cekirdek/json.hpp"
#include "kestrova/cekirdek/manifest.hpp"
#include "kestrova/cekirdek/warc.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/sistem/ayarlar.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/vakalar.hpp"
#include "kestrova/sistem/yakalayici.hpp"
#include "kestrova/yollar.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace json = kestrova::cekirdek::json;
using saat = std::chrono::steady_clock;

// The whole file, read once straight into the text that keeps it (as gzip reads its input:
// no second copy through a stream buffer).
std::string _oku(const fs::path& yol) {
  const int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open an input file");
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error("an input is not a regular file");
  }
  std::string s(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t n = 0;
  while (n < s.size()) {
    const ssize_t r = ::read(fd, s.data() + n, s.size() - n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    n += static_cast<std::size_t>(r);
  }
  ::close(fd);
  if (n != s.size()) throw std::runtime_error("an input file changed while it was read");
  return s;
}

// The CPU time (user and system) of this process so far, in seconds.
double _islemci() {
  rusage r {};
  ::getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double _sure(saat::time_point bas) {
  return std::chrono::duration<double>(saat::now() - bas).count();
}

long _durum_kb(const char* alan) {
  std::ifstream in("/proc/self/status");
  for (std::string satir; std::getline(in, satir);)
    if (satir.rfind(alan, 0) == 0) return std::stol(satir.substr(std::strlen(alan)));
  return -1;
}

int _kullanim() {
  std::cerr << "usage: olc_arac json-oku|json-yaz|govde FILE | manifest N | "
               "manifest-yaz|dogrula|warc FOLDER [OUT] | ev N | boru - | "
               "yakala ADDRESS CASE [archive]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return _kullanim();
  const std::string komut = argv[1];
  const std::string arguman = argv[2];
  if (komut == "boru" && arguman == "-") {
    // The DevTools pipe transport reading NUL-ended messages from standard input until its
    // end, each taken whole and freed, as the browser's connection takes them. Prints the
    // message count and the bytes (the whole process is what the script times).
    const int yazilan = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    kestrova::sistem::cdp::Boru boru(::dup(0), yazilan);
    std::size_t adet = 0, bayt = 0;
    try {
      for (;;) {
        auto m = boru.al(60);
        if (!m) break;
        ++adet;
        bayt += m->size() + 1;
      }
    } catch (const kestrova::sistem::cdp::WebSoketKapandi&) {
    }
    std::cout << adet << " " << bayt << "\n";
    return 0;
  }
  if (komut == "json-oku") {
    const std::string metin = _oku(arguman);
    const auto bas = saat::now();
    bool bozuk = false;
    {
      const json::Deger d = json::oku(metin);
      bozuk = d.is_discarded();
    }
    std::printf("%.6f\n", _sure(bas));
    return bozuk ? 1 : 0;
  }
  if (komut == "json-yaz") {
    const json::Deger d = json::oku(_oku(arguman));
    const auto bas = saat::now();
    bool bos = false;
    {
      const std::string s = json::yaz(d, json::Duzen::KANONIK);
      bos = s.empty();
    }
    std::printf("%.6f\n", _sure(bas));
    return bos ? 1 : 0;
  }
  if (komut == "govde") {
    // Peak memory of reading one body reply, beyond the reply text, per byte of the body.
    const std::string metin = _oku(arguman);
    {
      std::ofstream sifirla("/proc/self/clear_refs");
      sifirla << "5";
    }
    const long once = _durum_kb("VmRSS:");
    json::Deger d = json::cdp_oku(metin);
    const long tepe = _durum_kb("VmHWM:");
    const auto& govde = d["result"]["body"].get_ref<const std::string&>();
    std::printf("%.3f\n", static_cast<double>(tepe - once) * 1024.0 / static_cast<double>(govde.size()));
    return 0;
  }
  if (komut == "govde-yolu") {
    // The steps a body reply takes in a capture, one after the other, each with its own peak
    // memory beyond what was resident before it, per byte of the decoded body: the DevTools
    // pipe taking the message whole (written into the pipe by a thread from the text read
    // before), the reading of the message, and the Base64 decoding as the archive stores it.
    // Prints the three figures.
    std::string metin = _oku(arguman);
    int boru[2];
    if (::pipe(boru) != 0) throw std::runtime_error("no pipe");
    std::thread yazici([&] {
      std::size_t n = 0;
      metin.push_back('\0');
      while (n < metin.size()) {
        const ssize_t r = ::write(boru[1], metin.data() + n, metin.size() - n);
        if (r <= 0) break;
        n += static_cast<std::size_t>(r);
      }
    });
    const auto sifirla = [] {
      std::ofstream f("/proc/self/clear_refs");
      f << "5";
    };
    sifirla();
    long once = _durum_kb("VmRSS:");
    std::optional<std::string> ileti;
    {
      kestrova::sistem::cdp::Boru b(boru[0], ::open("/dev/null", O_WRONLY | O_CLOEXEC));
      ileti = b.al(60);
    }
    yazici.join();
    const long boru_tepe = _durum_kb("VmHWM:") - once;
    if (!ileti) throw std::runtime_error("no message came");
    metin = std::string();
    sifirla();
    once = _durum_kb("VmRSS:");
    json::Deger d = json::cdp_oku_devral(std::move(*ileti));
    const long okuma_tepe = _durum_kb("VmHWM:") - once;
    sifirla();
    once = _durum_kb("VmRSS:");
    std::string govde = std::move(d["result"]["body"].get_ref<std::string&>());
    kestrova::cekirdek::base64::coz_yerinde(govde);
    const long cozme_tepe = _durum_kb("VmHWM:") - once;
    const double n = static_cast<double>(govde.size()) / 1024.0;
    std::printf("%.3f %.3f %.3f\n", boru_tepe / n, okuma_tepe / n, cozme_tepe / n);
    return 0;
  }
  if (komut == "manifest") {
    namespace manifest = kestrova::cekirdek::manifest;
    const int n = std::stoi(arguman);
    const auto bas = saat::now();
    bool bos = false;
    {
      std::vector<manifest::Girdi> girdiler;
      for (int i = 0; i < n; ++i) {
        char ozet[65];
        std::snprintf(ozet, sizeof ozet, "%064x", static_cast<unsigned>(i) * 2654435761u);
        girdiler.push_back({"ekran/parca-" + std::to_string(n - i) + ".png", 1000 + i, ozet});
      }
      const std::string bayt = manifest::kanonik(
          manifest::olustur(girdiler, "2026-12-15T10:00:00+00:00", "Tessavane", "1.0.1"));
      bos = bayt.empty();
    }
    std::printf("%.6f\n", _sure(bas));
    return bos ? 1 : 0;
  }
  if (komut == "ev") {
    // The home of a returning user, over the XDG folders of the environment: the start-up
    // dialogs seen, and N cases under the case root.
    namespace k = kestrova;
    const std::string ayar_yolu = k::yollar::ayar_dosyasi();
    auto ayar = k::sistem::ayarlar::oku(ayar_yolu);
    ayar["ilk_acilis_tamam"] = true;
    ayar["son_surum"] = k::SURUM;
    std::string kok = ayar["vaka_koku"].get<std::string>();
    if (kok.empty()) kok = k::yollar::varsayilan_vaka_koku();
    for (int i = static_cast<int>(k::sistem::vakalar::listele(kok).size()); i < std::stoi(arguman); ++i)
      k::sistem::vakalar::olustur(kok, "Vaka " + std::to_string(i + 1));
    k::sistem::ayarlar::yaz(ayar_yolu, ayar);
    return 0;
  }
  if (komut == "manifest-yaz") {
    kestrova::sistem::paket::manifest_yaz(arguman, "2026-12-15T10:00:00+00:00", "Tessavane",
                                          "1.0.1");
    return 0;
  }
  if (komut == "dogrula") {
    const auto bas = saat::now();
    const auto d = kestrova::sistem::paket::dogrula(arguman);
    std::printf("%.6f\n", _sure(bas));
    return kestrova::cekirdek::manifest::butun_mu(d.farklar) ? 0 : 1;
  }
  if (komut == "yakala" && argc >= 4) {
    // One whole capture of the address into the case folder CASE, with the visible browser
    // (and, with "archive", the MHTML snapshot and the WARC). Prints one JSON line: the
    // seconds from the call to each progress step and screenshot piece and to the return, the
    // engine's CPU time (user and system) by each step ("cpu_" and the step), and the engine's
    // memory (this process: the engine runs on the caller's thread) in MB, its
    // resident size just before the call and its peak by the return.
    namespace y = kestrova::sistem::yakalayici;
    const bool arsivli = argc >= 5 && std::string(argv[4]) == "archive";
    const long once = _durum_kb("VmRSS:");
    std::vector<std::pair<std::string, double>> izler;
    const auto bas = saat::now();
    y::YakalamaAyari ayar;
    ayar.parca_ilerlemesi = [&](std::int64_t sira, std::int64_t) {
      izler.emplace_back("parca" + std::to_string(sira), _sure(bas));
    };
    const double islemci = _islemci();
    const auto sonuc = y::yakala(
        arguman, argv[3],
        [&](std::string_view adim) {
          izler.emplace_back(adim, _sure(bas));
          izler.emplace_back("cpu_" + std::string(adim), _islemci() - islemci);
        },
        {}, kestrova::cekirdek::yukleme::UST_SINIR, true, arsivli, std::nullopt, nullptr, ayar);
    izler.emplace_back("son", _sure(bas));
    izler.emplace_back("cpu_son", _islemci() - islemci);
    const long tepe = _durum_kb("VmHWM:");
    json::Deger c = json::Deger::object();
    for (const auto& [ad, t] : izler) c[ad] = t;
    c["once_mb"] = static_cast<double>(once) * 1024.0 / 1e6;
    c["tepe_mb"] = static_cast<double>(tepe) * 1024.0 / 1e6;
    c["goruntu"] = sonuc.meta["goruntu"];
    std::printf("%s\n", json::yaz(c, json::Duzen::KANONIK).c_str());
    return 0;
  }
  if (komut == "warc" && argc == 4) {
    // Every file of the folder is the body of one exchange.
    namespace arsiv_kaydi = kestrova::cekirdek::arsiv_kaydi;
    std::vector<arsiv_kaydi::Degis> degisler;
    std::vector<fs::path> dosyalar;
    for (const auto& g : fs::directory_iterator(arguman)) dosyalar.push_back(g.path());
    std::sort(dosyalar.begin(), dosyalar.end());
    for (const auto& yol : dosyalar) {
      arsiv_kaydi::Degis d;
      d.istek_kimligi = yol.filename().string();
      d.yontem = "GET";
      d.url = "http://127.0.0.1:8000/" + yol.filename().string();
      d.istek_basliklari = {{"Accept", "*/*"}};
      d.zaman = 1765792800.0;
      d.durum = 200;
      d.durum_metni = "OK";
      d.protokol = "http/1.1";
      d.yanit_basliklari = {{"Content-Type", "application/octet-stream"}};
      d.ip = "127.0.0.1";
      d.govde = _oku(yol);
      degisler.push_back(std::move(d));
    }
    std::vector<const arsiv_kaydi::Degis*> isaretler;
    for (const auto& d : degisler) isaretler.push_back(&d);
    std::ofstream cikti(argv[3], std::ios::binary | std::ios::trunc);
    const auto bas = saat::now();
    kestrova::cekirdek::warc::yaz(
        [&](std::string_view uye) { cikti.write(uye.data(), static_cast<std::streamsize>(uye.size())); },
        isaretler, "Tessavane 1.0.1", 1765792800.0);
    cikti.flush();
    std::printf("%.6f\n", _sure(bas));
    return cikti ? 0 : 1;
  }
  return _kullanim();
}
