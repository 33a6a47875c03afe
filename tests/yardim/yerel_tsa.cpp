#include "yardim/yerel_tsa.hpp"

#include "yardim/yardim.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kestrova::test {

namespace fs = std::filesystem;

ArkaPlanSureci::ArkaPlanSureci(const std::vector<std::string>& argv, const fs::path& cikti) {
  int fd = open(cikti.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + cikti.string());
  _pid = fork();
  if (_pid < 0) {
    close(fd);
    throw std::runtime_error("fork failed");
  }
  if (_pid == 0) {
    // Called here and in the parent, since either may run first: the group must exist before the
    // program starts and before the parent signals -_pid.
    setpgid(0, 0);
    int bos = open("/dev/null", O_RDONLY);
    dup2(bos, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    std::vector<char*> a;
    for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execvp(a[0], a.data());
    // A program that cannot be started does not make the constructor throw; it shows as a process
    // that ended at once.
    _exit(127);
  }
  setpgid(_pid, _pid);
  close(fd);
  sinyalde_oldur(_pid);
}

// Reaps the process when it has ended. Its number may then be given to another, so it leaves the
// signal table and `_pid` becomes -1, which makes the destructor do nothing.
bool ArkaPlanSureci::calisiyor() {
  if (_pid <= 0) return false;
  int durum = 0;
  pid_t r = waitpid(_pid, &durum, WNOHANG);
  if (r == _pid) {
    sinyalde_oldurme(_pid);
    _pid = -1;
    return false;
  }
  return true;
}

ArkaPlanSureci::~ArkaPlanSureci() {
  if (_pid <= 0) return;
  sinyalde_oldurme(_pid);
  kill(-_pid, SIGTERM);
  // Gives the process about 2 s (200 times 10 ms) to end after SIGTERM, then kills the group.
  for (int i = 0; i < 200; ++i) {
    int durum = 0;
    if (waitpid(_pid, &durum, WNOHANG) == _pid) {
      kill(-_pid, SIGKILL);  // whatever it left behind in its group
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-_pid, SIGKILL);
  int durum = 0;
  waitpid(_pid, &durum, 0);
}

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The socket
// is closed again, so nothing holds the port and the caller should use it soon.
std::uint16_t bos_port() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::runtime_error("socket failed");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t n = sizeof a;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    close(s);
    throw std::runtime_error("bind failed");
  }
  close(s);
  return ntohs(a.sin_port);
}

bool port_bekle(std::uint16_t port, double sure) {
  auto son = std::chrono::steady_clock::now() + std::chrono::duration<double>(sure);
  while (std::chrono::steady_clock::now() < son) {
    // Each try takes a new socket, because one whose connect failed cannot portably be used again.
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    bool tamam = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    if (tamam) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TsaImzasi tsa_imzasi(const TsaPki& pki) {
  // The values go in by position, so their order has to match TsaImzasi.
  return {pki.ayar(), pki.tsa().pem, pki.tsa().anahtar, pki.ara().pem};
}

YerelTsa::YerelTsa(const Ayarlar& ay, const fs::path& klasor) {
  fs::create_directories(klasor);
  _kayit = klasor / "istekler.jsonl";
  _tls = !ay.tls_sertifika.empty();
  fs::path port_dosyasi = klasor / "port";
  // A port file left from an earlier run in the same folder would end the wait below at once, with
  // the old port.
  fs::remove(port_dosyasi);
  std::vector<std::string> argv = {PYTHON3, (kaynak_kok() / "tests/yardim/yerel_tsa.py").string(),
                                   "--port-dosyasi", port_dosyasi.string(), "--kayit",
                                   _kayit.string()};
  if (!ay.imza.yapilandirma.empty()) {
    argv.insert(argv.end(), {"--config", ay.imza.yapilandirma.string(), "--signer",
                             ay.imza.sertifika.string(), "--inkey", ay.imza.anahtar.string()});
    if (!ay.imza.zincir.empty()) argv.insert(argv.end(), {"--chain", ay.imza.zincir.string()});
  }
  if (_tls)
    argv.insert(argv.end(),
                {"--tls-cert", ay.tls_sertifika.string(), "--tls-key", ay.tls_anahtar.string()});
  // A `tunel` of 0 passes no option.
  if (ay.tunel) argv.insert(argv.end(), {"--tunel", std::to_string(ay.tunel)});
  _surec.emplace(argv, klasor / "sunucu.log");
  // Waits about 10 s at most (1000 times 10 ms) and stops early when the process has ended. The
  // check after the loop looks for the file itself, whichever way the loop was left.
  for (int i = 0; i < 1000 && !fs::exists(port_dosyasi); ++i) {
    if (!_surec->calisiyor()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!fs::exists(port_dosyasi))
    throw std::runtime_error("local authority did not start: " + dosya_oku(klasor / "sunucu.log"));
  _port = static_cast<std::uint16_t>(std::stoi(dosya_oku(port_dosyasi)));
}

std::string YerelTsa::adres(std::string_view yol) const {
  return std::string(_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(_port) +
         std::string(yol);
}

// Reads the record afresh at each call, one JSON value per line, so it also shows requests made
// since the last call. A line that is not valid JSON throws.
std::vector<nlohmann::json> YerelTsa::istekler() const {
  std::vector<nlohmann::json> r;
  std::ifstream f(_kayit);
  std::string satir;
  while (std::getline(f, satir))
    if (!satir.empty()) r.push_back(nlohmann::json::parse(satir));
  return r;
}

// HTTP header names ignore case, so both sides are lowered: "Content-Type" finds "content-type".
// Of several headers with one name the first wins.
std::optional<std::string> YerelTsa::baslik(const nlohmann::json& istek, std::string_view ad) {
  auto kucuk = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const auto& b : istek.at("basliklar"))
    if (kucuk(b.at(0).get<std::string>()) == kucuk(std::string(ad))) return b.at(1).get<std::string>();
  return std::nullopt;
}

Tinyproxy::Tinyproxy(const fs::path& klasor, std::optional<std::uint16_t> ust_port,
                     std::optional<std::pair<std::string, std::string>> kullanici) {
  fs::create_directories(klasor);
  _gunluk = klasor / "tinyproxy.log";
  _port = bos_port();
  std::ostringstream y;
  y << "Port " << _port << "\n"
    << "Listen 127.0.0.1\n"
    << "Timeout 30\n"
    << "MaxClients 20\n"
    << "Allow 127.0.0.1\n"
    << "LogLevel Info\n"
    << "LogFile \"" << _gunluk.string() << "\"\n"
    << "PidFile \"" << (klasor / "tinyproxy.pid").string() << "\"\n";
  if (ust_port) y << "Upstream http 127.0.0.1:" << *ust_port << "\n";
  if (kullanici) y << "BasicAuth " << kullanici->first << " " << kullanici->second << "\n";
  fs::path yapilandirma = klasor / "tinyproxy.conf";
  dosya_yaz(yapilandirma, y.str());
  // With -d tinyproxy stays in the foreground. As a daemon it would leave the process that
  // `_surec` watches and ends.
  _surec.emplace(std::vector<std::string>{"tinyproxy", "-d", "-c", yapilandirma.string()},
                 klasor / "tinyproxy.out");
  if (!port_bekle(_port))
    throw std::runtime_error("tinyproxy did not start: " + dosya_oku(klasor / "tinyproxy.out"));
}

std::string Tinyproxy::gunluk() const {
  std::error_code ec;
  // Before the first log line there may be no file, and dosya_oku would throw.
  if (!fs::exists(_gunluk, ec)) return {};
  return dosya_oku(_gunluk);
}

}  // namespace kestrova::test
