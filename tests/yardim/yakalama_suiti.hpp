// A suite of whole captures of the pages one test server gives (a python3 script under
// tests/yardim, on 127.0.0.1): the server runs for the suite, with the process's user folders in
// a temporary folder of the suite's own and no proxy variable set, so that the browser reaches
// it directly; each test gets a log and a browser profile of its own.
#pragma once

#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/is_nesnesi.hpp"
#include "kestrova/sistem/yakalayici.hpp"
#include "yardim/resim.hpp"
#include "yardim/yardim.hpp"
#include "yardim/yerel_tsa.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kestrova::test {

class YakalamaSuiti : public ::testing::Test {
 protected:
  // Starts tests/yardim/`betik` with the port and `ekler` as its arguments, and waits (at most
  // 10 s) until the page `yoklama` answers.
  static void sunucuyu_baslat(const std::string& betik, const std::vector<std::string>& ekler,
                              const std::string& yoklama) {
    _kok = new GeciciKlasor;
    kullanici_klasorlerini_yonlendir(*_kok);
    for (const char* d : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                          "ALL_PROXY", "auto_proxy", "no_proxy", "NO_PROXY"})
      unsetenv(d);
    _port = bos_port();
    _sunucu = new sistem::is_nesnesi::IsNesnesi;
    std::vector<std::string> komut{PYTHON3, (kaynak_kok() / "tests" / "yardim" / betik).string(),
                                   std::to_string(_port)};
    komut.insert(komut.end(), ekler.begin(), ekler.end());
    _sunucu->baslat(komut);
    for (int i = 0; i < 100; ++i) {
      auto s = calistir({PYTHON3, "-c",
                         "import urllib.request,sys; urllib.request.urlopen(sys.argv[1]).read()",
                         adres(yoklama)});
      if (s.cikis_kodu == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  static void sunucuyu_durdur() {
    delete _sunucu;
    _sunucu = nullptr;
    delete _kok;
    _kok = nullptr;
  }
  static std::string yardim_klasoru() { return (kaynak_kok() / "tests" / "yardim").string(); }

  void SetUp() override {
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run under xvfb-run";
    _gecici = std::make_unique<GeciciKlasor>();
    gunluk::gunlugu_kur((_gecici->yol() / "gunluk").string());
    ayar.tarayici.profil = _gecici->yol() / "profil";
  }
  void TearDown() override { gunluk::gunlugu_kapat(); }

  static std::string adres(const std::string& yol) {
    return "http://127.0.0.1:" + std::to_string(_port) + yol;
  }
  // The case folder of the test's own that its captures go into.
  std::filesystem::path vaka() const { return _gecici->yol() / "vakalar" / "Dava"; }
  // A capture of the server's page `yol` in a visible window, with its archive or without.
  sistem::yakalayici::YakalamaSonucu yakala_(const std::string& yol, bool arsiv = true) {
    return sistem::yakalayici::yakala(adres(yol), vaka(), {}, {}, 45.0, true, arsiv, std::nullopt,
                                      nullptr, ayar);
  }
  // Whether the capture's record notes `kod`.
  static bool notta(const sistem::yakalayici::YakalamaSonucu& r, const char* kod) {
    for (const auto& n : r.meta["notlar"])
      if (n == kod) return true;
    return false;
  }

  sistem::yakalayici::YakalamaAyari ayar;
  std::unique_ptr<GeciciKlasor> _gecici;

 private:
  static inline GeciciKlasor* _kok = nullptr;
  static inline sistem::is_nesnesi::IsNesnesi* _sunucu = nullptr;
  static inline int _port = 0;
};

}  // namespace kestrova::test
