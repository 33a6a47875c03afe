#include "kestrova/cekirdek/ag_kaydi.hpp"

#include <string_view>

namespace kestrova::cekirdek::ag_kaydi {

namespace {

// The member `ad` of `nesne`, or nullptr when `nesne` is no object or lacks it.
const json::Deger* _uye(const json::Deger& nesne, std::string_view ad) {
  if (!nesne.is_object()) return nullptr;
  auto it = nesne.find(ad);
  return it == nesne.end() ? nullptr : &*it;
}

// The member copied as the message carries it; null when missing.
json::Deger _kopya(const json::Deger& nesne, std::string_view ad) {
  const json::Deger* d = _uye(nesne, ad);
  return d ? *d : json::Deger(nullptr);
}

const json::Deger& _bos_nesne() {
  static const json::Deger bos = json::Deger::object();
  return bos;
}

// A member that must be an object to be used; an empty object otherwise.
const json::Deger& _nesne(const json::Deger& nesne, std::string_view ad) {
  const json::Deger* d = _uye(nesne, ad);
  return d && d->is_object() ? *d : _bos_nesne();
}

bool _metin_esit(const json::Deger* d, std::string_view beklenen) {
  return d && d->is_string() && d->get_ref<const std::string&>() == beklenen;
}

}  // namespace

json::Deger _guvenlik(const json::Deger* ayrinti) {
  if (!ayrinti || !ayrinti->is_object() || ayrinti->empty()) return nullptr;
  const json::Deger& a = *ayrinti;
  json::Deger sonuc = json::Deger::object();
  sonuc["protokol"] = _kopya(a, "protocol");
  sonuc["sifre"] = _kopya(a, "cipher");
  sonuc["konu"] = _kopya(a, "subjectName");
  sonuc["yayinci"] = _kopya(a, "issuer");
  sonuc["gecerli_baslangic"] = _kopya(a, "validFrom");
  sonuc["gecerli_bitis"] = _kopya(a, "validTo");
  const json::Deger* san = _uye(a, "sanList");
  sonuc["san"] = san && san->is_array() ? *san : json::Deger::array();
  sonuc["sertifika_seffaflik"] = _kopya(a, "certificateTransparencyCompliance");
  return sonuc;
}

void AgKaydi::olay(const json::Deger& mesaj) {
  const json::Deger* yontem = _uye(mesaj, "method");
  if (!yontem || !yontem->is_string()) return;
  const std::string& ad = yontem->get_ref<const std::string&>();
  const json::Deger& p = _nesne(mesaj, "params");

  if (ad == "Network.requestWillBeSent") {
    ++istek_sayisi;
    if (_metin_esit(_uye(p, "type"), "Document") && ana_belge_kimligi.is_null())
      ana_belge_kimligi = _kopya(p, "requestId");
  } else if (ad == "Network.loadingFailed") {
    ++basarisiz;
  } else if (ad == "Network.responseReceived") {
    const json::Deger& y = _nesne(p, "response");
    json::Deger giris = json::Deger::object();
    giris["istek"] = _kopya(p, "requestId");
    giris["tur"] = _kopya(p, "type");
    giris["url"] = _kopya(y, "url");
    giris["durum"] = _kopya(y, "status");
    giris["mime"] = _kopya(y, "mimeType");
    giris["ip"] = _kopya(y, "remoteIPAddress");
    giris["port"] = _kopya(y, "remotePort");
    giris["protokol"] = _kopya(y, "protocol");
    giris["guvenlik"] = _kopya(y, "securityState");
    giris["tls"] = _guvenlik(_uye(y, "securityDetails"));
    yanitlar.push_back(std::move(giris));
  }
}

std::optional<json::Deger> AgKaydi::ana_belge() const {
  for (auto it = yanitlar.rbegin(); it != yanitlar.rend(); ++it) {
    if ((*it)["istek"] == ana_belge_kimligi && _metin_esit(&(*it)["tur"], "Document"))
      return *it;
  }
  return std::nullopt;
}

json::Deger AgKaydi::json_verisi() const {
  json::Deger d = json::Deger::object();
  d["bicim"] = AG_KAYDI_BICIMI;
  d["istek_sayisi"] = istek_sayisi;
  d["basarisiz"] = basarisiz;
  d["yanit_sayisi"] = static_cast<std::int64_t>(yanitlar.size());
  auto ana = ana_belge();
  d["ana_belge"] = ana ? std::move(*ana) : json::Deger(nullptr);
  d["yanitlar"] = json::Deger::array();
  for (const auto& y : yanitlar) d["yanitlar"].push_back(y);
  return d;
}

}  // namespace kestrova::cekirdek::ag_kaydi
