// A stand-in capture engine for the window tests: it reports the engine's steps, polls the
// cancel query at each of them, and makes a real finished capture folder with its manifest,
// without a browser. Per address a test can make it fail, hold it until the cancel arrives, or
// give it another capture record.
#pragma once

#include "kestrova/arayuz/yakalama_isci.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/yakalayici/klasor.hpp"
#include "yardim/yardim.hpp"
#include "yardim/yerel_tsa.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kestrova::test {

class SahteMotor {
 public:
  // What the engine does with one address besides capturing it.
  enum class Davranis {
    yakala,            // capture at once
    iptale_kadar_tut,  // hold before the first step until the cancel, then capture
    iptalde_birak,     // hold before the first step until the cancel, then give up cancelled
  };

  // The error the engine raises for `adres` instead of capturing it.
  void hata_ver(const std::string& adres, std::function<void()> at) {
    std::lock_guard kilit(_kilit);
    _hatalar[adres] = std::move(at);
  }
  void davranis(const std::string& adres, Davranis d) {
    std::lock_guard kilit(_kilit);
    _davranislar[adres] = d;
  }
  // The capture record the engine gives for `adres` in place of its usual one (one without the
  // start times fails the report).
  void meta_ver(const std::string& adres, cekirdek::json::Deger meta) {
    std::lock_guard kilit(_kilit);
    _metalar[adres] = std::move(meta);
  }
  // How many capture folders the engine finished.
  int yakalanan() const { return _sayac.load(); }
  // When set, each capture folder is made as the engine makes it: through the case folder's
  // checked descriptor, named after this time plus one second per folder made, its files through
  // the folder's own descriptor, and the result holds the folder; so a case root that others may
  // write into takes it. Unset: a folder "yakalama-N" made by its path.
  std::optional<cekirdek::zaman::An> motor_klasoru;

  // The task settings with a time stamp for every capture: the engine above, the first
  // authority a local one that answers (openssl ts -reply behind 127.0.0.1, one for the whole
  // test program) with its chain checked against the test PKI's root, the second unreachable.
  arayuz::yakalama_isci::GorevAyari damgali_ayar() {
    static TsaPki pki;
    static YerelTsa tsa({tsa_imzasi(pki), {}, {}, 0}, pki.klasor() / "tsa");
    arayuz::yakalama_isci::GorevAyari a = ayar();
    a.tsalar[0] = {"digicert", tsa.adres("/")};
    a.kokler = pki.kok().pem;
    return a;
  }

  // The task settings: the engine above, both authorities unreachable.
  arayuz::yakalama_isci::GorevAyari ayar() {
    namespace yk = sistem::yakalayici;
    arayuz::yakalama_isci::GorevAyari a;
    a.tsalar = {{"digicert", "http://127.0.0.1:" + std::to_string(bos_port()) + "/"},
                {"globalsign", "http://127.0.0.1:" + std::to_string(bos_port()) + "/tsa/r6advanced1"}};
    a.yakalayici = [this](const std::string& adres, const std::filesystem::path& vaka,
                          const yk::Ilerleme& il, const yk::Iptal& iptal,
                          std::optional<yk::Kaydirma>, yk::Kaydedici*) {
      std::function<void()> hata;
      Davranis d = Davranis::yakala;
      cekirdek::json::Deger meta = _meta;
      {
        std::lock_guard kilit(_kilit);
        if (auto h = _hatalar.find(adres); h != _hatalar.end()) hata = h->second;
        if (auto b = _davranislar.find(adres); b != _davranislar.end()) d = b->second;
        if (auto m = _metalar.find(adres); m != _metalar.end()) meta = m->second;
      }
      il(yk::ADIMLAR[0]);
      if (d != Davranis::yakala) {
        // At most 30 s: a cancel that never comes fails the test instead of hanging it.
        const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!iptal() && std::chrono::steady_clock::now() < son)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (d == Davranis::iptalde_birak) throw yk::YakalamaIptal();
      } else if (iptal()) {
        throw yk::YakalamaIptal();
      }
      if (hata) hata();
      for (std::size_t i = 1; i < yk::ADIMLAR.size(); ++i) il(yk::ADIMLAR[i]);
      ++_sayac;
      if (motor_klasoru) {
        yk::YakalamaKlasoru y =
            yk::_klasor_ac(vaka, *motor_klasoru + std::chrono::seconds(_klasor_ani++));
        y.klasor->yeni_dosya_yaz("sayfa.txt", adres);
        const std::string ozet = sistem::paket::manifest_yaz(
                                     y.klasor->fd(), "2024-05-01T10:00:00+00:00", "Tessavane",
                                     "1.0.1")
                                     .ozet;
        y.bitir();
        return yk::YakalamaSonucu{y.yol, ozet, meta, y.klasor};
      }
      const std::filesystem::path k = vaka / ("yakalama-" + std::to_string(++_klasor_sayaci));
      std::filesystem::create_directories(k);
      dosya_yaz(k / "sayfa.txt", adres);
      auto m = sistem::paket::manifest_yaz(k, "2024-05-01T10:00:00+00:00", "Tessavane", "1.0.1");
      return yk::YakalamaSonucu{k, m.ozet, meta};
    };
    return a;
  }

 private:
  std::mutex _kilit;
  std::map<std::string, std::function<void()>> _hatalar;
  std::map<std::string, Davranis> _davranislar;
  std::map<std::string, cekirdek::json::Deger> _metalar;
  std::atomic<int> _sayac{0};
  std::atomic<int> _klasor_ani{0};
  // Folder names stay unique across the engines of one test program.
  inline static std::atomic<int> _klasor_sayaci{0};
  const cekirdek::json::Deger _meta = cekirdek::json::Deger::parse(
      R"({"baslangic_utc": "2024-05-01T10:00:00+00:00",
          "baslangic_yerel": "2024-05-01T13:00:00+03:00"})");
};

}  // namespace kestrova::test
