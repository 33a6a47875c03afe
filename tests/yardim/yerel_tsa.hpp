// Network peers of the tests, all on 127.0.0.1: a local time-stamp authority (python3's
// http.server handing every request to `openssl ts -reply`, see yerel_tsa.py) and tinyproxy.
#pragma once

#include "yardim/tsa_pki.hpp"

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::test {

// A process run in the background in its own process group, with its standard output and
// error going to `cikti`. The group is ended (SIGTERM, then SIGKILL) when the object goes.
class ArkaPlanSureci {
 public:
  ArkaPlanSureci(const std::vector<std::string>& argv, const std::filesystem::path& cikti);
  ~ArkaPlanSureci();
  ArkaPlanSureci(const ArkaPlanSureci&) = delete;
  ArkaPlanSureci& operator=(const ArkaPlanSureci&) = delete;
  pid_t pid() const { return _pid; }
  // True while the process has not ended.
  bool calisiyor();

 private:
  pid_t _pid = -1;
};

// A TCP port on 127.0.0.1 that nothing listens on right now.
std::uint16_t bos_port();
// Waits up to `sure` seconds until 127.0.0.1:`port` accepts a connection.
bool port_bekle(std::uint16_t port, double sure = 10);

// What `openssl ts -reply` signs with.
struct TsaImzasi {
  std::filesystem::path yapilandirma;  // openssl configuration with a [tsa] section
  std::filesystem::path sertifika;     // the TSA certificate (PEM)
  std::filesystem::path anahtar;       // its key (PEM)
  std::filesystem::path zincir;        // certificates to add to the token (PEM), may be empty
};

// The test PKI's TSA certificate and key, with the intermediate CA in every token.
TsaImzasi tsa_imzasi(const TsaPki& pki);

// The local authority; see yerel_tsa.py for the paths that choose its behaviour. With
// `tls_sertifika` it serves HTTPS; with `tunel` it answers CONNECT with a tunnel to
// 127.0.0.1:`tunel`.
class YerelTsa {
 public:
  struct Ayarlar {
    TsaImzasi imza;
    std::filesystem::path tls_sertifika;
    std::filesystem::path tls_anahtar;
    std::uint16_t tunel = 0;
  };
  YerelTsa(const Ayarlar& ayarlar, const std::filesystem::path& klasor);
  std::uint16_t port() const { return _port; }
  // "http://127.0.0.1:<port><yol>" ("https" for an HTTPS authority).
  std::string adres(std::string_view yol = "/") const;
  // The requests received so far: {"istek": request line, "basliklar": [[name, value]...],
  // "govde": body length, "tls": bool}.
  std::vector<nlohmann::json> istekler() const;
  // The value of header `ad` (any case) in request `istek`, or absent.
  static std::optional<std::string> baslik(const nlohmann::json& istek, std::string_view ad);

 private:
  std::filesystem::path _kayit;
  bool _tls = false;
  std::uint16_t _port = 0;
  std::optional<ArkaPlanSureci> _surec;
};

// tinyproxy on a free loopback port with a configuration of its own. With `ust_port` it sends
// every request (and CONNECT) on to the HTTP proxy at 127.0.0.1:`ust_port`, which lets a test
// use host names that resolve nowhere; with `kullanici` it asks for these Basic credentials.
class Tinyproxy {
 public:
  Tinyproxy(const std::filesystem::path& klasor, std::optional<std::uint16_t> ust_port,
            std::optional<std::pair<std::string, std::string>> kullanici = std::nullopt);
  std::uint16_t port() const { return _port; }
  std::string gunluk() const;

 private:
  std::filesystem::path _gunluk;
  std::uint16_t _port = 0;
  std::optional<ArkaPlanSureci> _surec;
};

}  // namespace kestrova::test
