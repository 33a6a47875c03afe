// The record (see kayit.hpp).
#include "kestrova/sistem/yakalayici/kayit.hpp"

#include "kestrova/cekirdek/warc.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/sistem/tanitici.hpp"
#include "kestrova/sistem/yakalayici/klasor.hpp"
#include "kestrova/sistem/yakalayici/ortak.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace kestrova::sistem::yakalayici {

// A missing `ana` is read as an empty object, so one path serves both cases.
json::Deger _sunucu(const std::optional<json::Deger>& ana) {
  const json::Deger bos = json::Deger::object();
  const json::Deger& a = ana ? *ana : bos;
  // An entry whose "kaynak" is missing or no string counts as answered by a server, and so does
  // "service_worker_ag"; any other string blanks the address, port and TLS fields.
  const json::Deger* kaynak = _uye(a, "kaynak");
  // A document a service worker made or handed over without its fetch having the same bytes,
  // or one the browser's cache gave: no server answered it.
  const bool sunucusuz = kaynak && kaynak->is_string() && *kaynak != "service_worker_ag";
  json::Deger sunucu = json::Deger::object();
  sunucu["ip"] = sunucusuz ? json::Deger() : _uye_ya_da_null(a, "ip");
  sunucu["port"] = sunucusuz ? json::Deger() : _uye_ya_da_null(a, "port");
  // The status is kept even when no server answered.
  sunucu["durum"] = _uye_ya_da_null(a, "durum");
  sunucu["tls"] = sunucusuz ? json::Deger() : _uye_ya_da_null(a, "tls");
  return sunucu;
}

// Goes through decimal text and back: 0.25 is an exact tie and gives 0.2, 0.75 gives 0.8.
double _bir_ondalik(double x) {
  char b[64];
  std::snprintf(b, sizeof b, "%.1f", x);
  return std::strtod(b, nullptr);
}

// An empty list gives "[]"; quotes inside a note are not escaped, which suits plain codes.
std::string _not_metni(const std::vector<std::string>& notlar) {
  std::string s = "[";
  for (std::size_t i = 0; i < notlar.size(); ++i) {
    if (i) s += ", ";
    s += "'" + notlar[i] + "'";
  }
  return s + "]";
}

json::Deger _arsivi_yaz(const dosya::Klasor& klasor, cekirdek::arsiv_kaydi::ArsivKaydi& kaydi,
                        cekirdek::zaman::An basla_utc, bool vekil) {
  auto degisler = kaydi.tamamlananlar();
  Tanitici arsiv = klasor.dosya_olustur(std::string(cekirdek::warc::DOSYA_ADI));
  const int fd = arsiv.fd();
  json::Deger a = json::Deger::object();
  {
    // The sink borrows the descriptor, so it must not be used once `arsiv` is closed; the block
    // ends its life before that.
    auto akis = [fd](std::string_view b) { _hepsini_yaz(fd, b, "archive not written"); };
    const double olusturma =
        std::chrono::duration<double>(basla_utc.time_since_epoch()).count();
    int kayit_sayisi =
        cekirdek::warc::yaz(akis, degisler, std::string(URUN_ADI) + " " + SURUM, olusturma, {},
                            cekirdek::warc::DOSYA_ADI, vekil);
    // The two counts are independent: one exchange can add to both.
    std::int64_t govdesiz = 0, yeniden = 0;
    for (const auto* d : degisler) {
      if (!d->govde_eksik.empty()) ++govdesiz;
      if (!d->ham_baslik()) ++yeniden;
    }
    a["kayit"] = kayit_sayisi;
    // For example, 1572864 bytes give 1.5.
    a["govde_mb"] = _bir_ondalik(static_cast<double>(kaydi.govde_bayt) / 1048576.0);
    a["govdesiz"] = govdesiz;
    a["baslik_yeniden_kurulan"] = yeniden;
  }
  // Closed before the counts are returned, with its own message for a failure.
  arsiv.kapat("archive not closed");
  return a;
}

}  // namespace kestrova::sistem::yakalayici
