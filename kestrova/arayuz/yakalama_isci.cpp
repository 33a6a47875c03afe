#include "kestrova/arayuz/yakalama_isci.hpp"

#include <QDeadlineTimer>
#include <QTimer>

#include <cxxabi.h>

namespace kestrova::arayuz::yakalama_isci {

void _Isci::calistir() {
  std::any sonuc;
  try {
    sonuc = _gorev([this](std::any deger) { emit ilerleme(deger); });
  } catch (abi::__forced_unwind&) {
    throw;  // a thread exit or cancellation, not an error: it must reach the thread's start
  } catch (...) {
    emit hata(std::current_exception());
    return;
  }
  try {
    emit bitti(sonuc);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    // Handing the value over failed (out of memory): the receiver gets that error instead.
    try {
      emit hata(std::current_exception());
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
    }
  }
}

Gorev::Gorev(GorevIslevi gorev, QObject* ust)
    : QObject(ust),
      _iptal(std::make_shared<std::atomic<bool>>(false)),
      _is_parcacigi(new QThread(this)) {
  static const bool kayitli = [] {
    qRegisterMetaType<std::any>();
    qRegisterMetaType<std::exception_ptr>();
    return true;
  }();
  (void)kayitli;
  _isci = std::make_unique<_Isci>(
      [gorev = std::move(gorev), iptal = _iptal](const Bildir& bildir) {
        return gorev(bildir, [iptal] { return iptal->load(); });
      });
  _isci->moveToThread(_is_parcacigi);
  connect(_is_parcacigi, &QThread::started, _isci.get(), &_Isci::calistir);
  connect(_isci.get(), &_Isci::ilerleme, this, &Gorev::ilerleme);
  connect(_isci.get(), &_Isci::bitti, this, &Gorev::_bitir);
  connect(_isci.get(), &_Isci::hata, this, &Gorev::_hatali);
  connect(_is_parcacigi, &QThread::finished, this, &Gorev::_sonlandi);
}

Gorev::~Gorev() {
  if (_is_parcacigi->isRunning()) {
    iptal_et();
    _bekle();
  }
}

void Gorev::baslat() { _is_parcacigi->start(); }

void Gorev::iptal_et() noexcept { _iptal->store(true); }

void Gorev::_bekle() {
  _is_parcacigi->quit();
  _is_parcacigi->wait();
}

// The result waits for the thread's end, which this thread does not wait for: it comes as the
// thread's finished signal, after the thread's event loop has stopped.
void Gorev::_bitir(const std::any& sonuc) {
  _sonuc = sonuc;
  _is_parcacigi->quit();
}

void Gorev::_hatali(const std::exception_ptr& h) {
  _hata = h;
  _is_parcacigi->quit();
}

void Gorev::_sonlandi() {
  // The thread has sent its last signal but may still be ending (on a busy machine, for as
  // long as it waits for a core). This thread never waits for it: it looks again from its
  // event loop, and the result goes out once the thread has ended, so that nothing that
  // follows (the owner deleting this object) waits either.
  if (!_is_parcacigi->wait(QDeadlineTimer(0))) {
    QTimer::singleShot(1, this, &Gorev::_sonlandi);
    return;
  }
  if (_hata) {
    emit hata(std::exchange(_hata, nullptr));
  } else if (_sonuc) {
    std::any sonuc = std::move(*_sonuc);
    _sonuc.reset();
    emit bitti(sonuc);
  }
}

}  // namespace kestrova::arayuz::yakalama_isci

// ---- the capture, batch and verification tasks

#include "kestrova/arayuz/rapor_pdf.hpp"
#include "kestrova/cekirdek/rapor.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/sistem/tanitici.hpp"
#include "kestrova/sistem/tarayici.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace kestrova::arayuz::yakalama_isci {
namespace {

const gunluk::Gunlukcu _log("kestrova.arayuz.yakalama_isci");

// A full disk: DiskDolu, or any operating-system error of ENOSPC or EDQUOT.
bool _disk_dolu_mu(const std::exception_ptr& hata) {
  try {
    if (hata) std::rethrow_exception(hata);
  } catch (const DiskDolu&) {
    return true;
  } catch (const SistemHatasi& e) {
    return e.hata_no() == ENOSPC || e.hata_no() == EDQUOT;
  } catch (...) {
  }
  return false;
}

// Why the entry `ad` of the open folder `dizin` cannot be read as a regular file, examined
// without following a link; none when it can be read (or is gone) now.
std::optional<std::string> _okunamama_sebebi(int dizin, const std::string& ad, std::string& tur) {
  struct stat st {};
  if (::fstatat(dizin, ad.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::nullopt;
    tur = errno == EACCES || errno == EPERM ? "IzinYok" : "SistemHatasi";
    return tur == "IzinYok" ? "izin" : "diger";
  }
  if (S_ISLNK(st.st_mode)) return "bag";
  if (S_ISDIR(st.st_mode)) return "klasor";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (!S_ISREG(st.st_mode)) return "ozel";
  try {
    sistem::dosya::okumaya_ac(dizin, ad.c_str());
  } catch (const IzinYok& e) {
    tur = e.tur_adi();
    return "izin";
  } catch (const SistemHatasi& e) {
    tur = e.tur_adi();
    return "diger";
  }
  return std::nullopt;
}

// The top-level names of the open folder `dizin` that `uyan` accepts, in byte order. A folder
// that cannot be listed raises its SistemHatasi kind.
std::vector<std::string> _ust_adlar(int dizin, bool (*uyan)(std::string_view)) {
  const int kopya = ::dup(dizin);
  if (kopya < 0) errno_hatasi_at("cannot list the capture folder");
  DIR* d = ::fdopendir(kopya);
  if (d == nullptr) {
    const int hata = errno;
    ::close(kopya);
    sistem_hatasi_at(hata, "cannot list the capture folder");
  }
  std::vector<std::string> adlar;
  int hata = 0;
  for (;;) {
    errno = 0;
    const dirent* g = ::readdir(d);
    if (g == nullptr) {
      hata = errno;
      break;
    }
    const std::string_view ad = g->d_name;
    if (ad != "." && ad != ".." && uyan(ad)) adlar.emplace_back(ad);
  }
  ::closedir(d);
  if (hata) sistem_hatasi_at(hata, "cannot list the capture folder");
  std::sort(adlar.begin(), adlar.end());
  return adlar;
}

bool _harf_esit(char a, char b) {
  auto kucuk = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return kucuk(a) == kucuk(b);
}

// A stamp file's name as the verification picks it: "damga-*.tsr" without regard to case.
bool _damga_adi_mi(std::string_view ad) {
  constexpr std::string_view ON = "damga-", SON = ".tsr";
  return ad.size() >= ON.size() + SON.size() &&
         std::equal(ON.begin(), ON.end(), ad.begin(), _harf_esit) &&
         std::equal(SON.begin(), SON.end(), ad.end() - SON.size(), _harf_esit);
}

// A report beside the manifest: a top-level name that begins "rapor" and ends ".pdf".
bool _rapor_adi_mi(std::string_view ad) {
  return ad.starts_with("rapor") && ad.ends_with(".pdf");
}

// The verification folder opened as a folder (a link to it is followed, as the verification
// does); -1 with errno set when it cannot be.
int _klasor_ac(const std::filesystem::path& klasor) {
  return ::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
}

// The read of `klasor` failed with `hata` (the error being handled): names the entry that shows
// why, looking first at the folder, then at each of `adlar` (or, when `adlar` is empty, at the
// stamp files of the folder); rethrows `hata` as it came when none does.
[[noreturn]] void _okunamayan_at(const SistemHatasi& hata, const std::filesystem::path& klasor,
                                 std::vector<std::string> adlar) {
  const std::string klasor_adi = klasor.lexically_normal().filename().string().empty()
                                     ? klasor.lexically_normal().parent_path().filename().string()
                                     : klasor.lexically_normal().filename().string();
  sistem::Tanitici dizin(_klasor_ac(klasor));
  if (dizin.fd() < 0) {
    const int no = errno;
    const std::string sebep = no == ENOTDIR            ? "klasor_degil"
                              : no == EACCES || no == EPERM ? "izin"
                                                       : "diger";
    throw OkunamayanGirdi(no, klasor_adi, true, sebep, hata.tur_adi());
  }
  if (adlar.empty()) {
    try {
      adlar = _ust_adlar(dizin.fd(), _damga_adi_mi);
    } catch (const SistemHatasi& e) {
      throw OkunamayanGirdi(e.hata_no(), klasor_adi, true,
                            e.hata_no() == EACCES || e.hata_no() == EPERM ? "izin" : "diger",
                            hata.tur_adi());
    }
  }
  for (const std::string& ad : adlar) {
    std::string tur = hata.tur_adi();
    if (const auto sebep = _okunamama_sebebi(dizin.fd(), ad, tur)) {
      throw OkunamayanGirdi(hata.hata_no(), cekirdek::metin::utf8_kodla(
                                                cekirdek::metin::utf8_coz_yedekli(ad)),
                            false, *sebep, tur);
    }
  }
  throw;
}

// The capture task's work for one address, with its progress callback for step codes and,
// when given, the one for screenshot pieces.
Cikti _yakalama(const std::string& adres, const std::filesystem::path& vaka, bool rapor_otomatik,
                const std::optional<Kaydirma>& kaydirma, Kaydedici* video, const GorevAyari& ayar,
                const std::function<void(const std::string&)>& adim, const IptalSorgusu& iptal,
                const sistem::yakalayici::ParcaIlerlemesi& parca = {}) {
  // No capture runs while the program's own folders (the browser's profile among them) are not
  // the user's alone: another user's profile could send every page through his proxy. A folder
  // that merely cannot be made is left to the capture, which reports it.
  try {
    ozel_dosya::veri_klasorlerini_denetle();
  } catch (const ozel_dosya::VeriKlasoruReddi&) {
    throw;
  } catch (const SistemHatasi&) {
  }
  sistem::yakalayici::Ilerleme ilerleme = [&](std::string_view kod) { adim(std::string(kod)); };
  sistem::yakalayici::Iptal iptal_e = [&] { return iptal(); };
  sistem::yakalayici::YakalamaAyari motor_ayari = ayar.yakalama;
  if (parca) {
    motor_ayari.parca_ilerlemesi = [&parca, onceki = ayar.yakalama.parca_ilerlemesi](
                                       std::int64_t sira, std::int64_t toplam) {
      if (onceki) onceki(sira, toplam);
      parca(sira, toplam);
    };
  }
  YakalamaSonucu sonuc =
      ayar.yakalayici
          ? ayar.yakalayici(adres, vaka, ilerleme, iptal_e, kaydirma, video)
          : sistem::yakalayici::yakala(adres, vaka, ilerleme, iptal_e,
                                       cekirdek::yukleme::UST_SINIR, true, true, kaydirma, video,
                                       motor_ayari);
  Cikti cikti{sonuc, {}, std::nullopt, false};
  // What comes into the folder after the capture goes through the folder the engine made and
  // checked, never through its path again. A result that does not hold it (another engine) has
  // its folder opened and checked here once.
  std::shared_ptr<const sistem::dosya::Klasor> klasor = sonuc.dizin;
  // The folder is let go with the task's work: a batch keeps every result.
  cikti.yakalama.dizin.reset();
  // A cancel from here on stops what follows the manifest; the capture stays as it is.
  bool damga_atlandi = iptal();
  if (!damga_atlandi) {
    adim(SON_ADIMLAR[0]);
    try {
      if (!klasor)
        klasor = std::make_shared<const sistem::dosya::Klasor>(
            sistem::dosya::Klasor::ac(sonuc.klasor));
      cikti.damgalar = sistem::paket::damgala(klasor->fd(), sonuc.manifest_ozeti, ayar.tsalar,
                                              ayar.kokler, iptal);
    } catch (Hata& h) {
      // The capture folder is finished and stays: the failure says so.
      if (!h.yarim_silindi()) h.yarim_silindi_ata(false);
      throw;
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      sistem::yakalayici::yabanci_hatayi_at(false);
    }
    for (const auto& d : cikti.damgalar)
      if (d.sorun == "DamgaIptal") damga_atlandi = true;
  }
  const bool durdu = damga_atlandi || iptal();
  cikti.rapor_atlandi = rapor_otomatik && durdu;
  cikti.durduruldu = damga_atlandi || cikti.rapor_atlandi;
  if (!rapor_otomatik || durdu) return cikti;
  adim(SON_ADIMLAR[1]);
  try {
    if (!klasor)
      klasor =
          std::make_shared<const sistem::dosya::Klasor>(sistem::dosya::Klasor::ac(sonuc.klasor));
    cikti.rapor = _rapor_yaz(*klasor, sonuc.meta, cikti.damgalar, sonuc.manifest_ozeti);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& e) {
    _log.error("report failed: %s", tur_adi(e));
    cikti.rapor_hatasi = true;
    cikti.rapor_disk_dolu = _disk_dolu_mu(std::current_exception());
  }
  return cikti;
}

}  // namespace

std::filesystem::path _rapor_yaz(const sistem::dosya::Klasor& klasor,
                                 const sistem::yakalayici::json::Deger& meta,
                                 const std::vector<DamgaSonucu>& damgalar,
                                 const std::string& damgalanan) {
  const std::string ham = sistem::paket::manifest_baytlari(klasor.fd());
  const std::string ozet = sistem::paket::ozet_hex(ham);
  // The report prints this digest beside the stamps: it must be the one they stamp.
  if (ozet != damgalanan)
    throw cekirdek::manifest::ManifestHatasi("manifest changed after it was stamped");
  auto manifest = cekirdek::manifest::oku(ham);
  auto model = cekirdek::rapor::olustur(meta, manifest, ozet, damgalar);
  return rapor_pdf::yaz(klasor, model);
}

GorevIslevi yakalama_gorevi(std::string adres, std::filesystem::path vaka, bool rapor_otomatik,
                            std::optional<Kaydirma> kaydirma, Kaydedici* video, GorevAyari ayar) {
  return [=](const Bildir& bildir, const IptalSorgusu& iptal) -> std::any {
    return _yakalama(
        adres, vaka, rapor_otomatik, kaydirma, video, ayar,
        [&](const std::string& kod) { bildir(kod); }, iptal,
        [&](std::int64_t sira, std::int64_t toplam) { bildir(EkranParcasi{sira, toplam}); });
  };
}

bool damgali(const Cikti& cikti) noexcept {
  return std::any_of(cikti.damgalar.begin(), cikti.damgalar.end(),
                     [](const DamgaSonucu& d) { return d.gecerli; });
}

GorevIslevi toplu_gorevi(std::vector<std::string> adresler, std::filesystem::path vaka,
                         bool rapor_otomatik, std::optional<Kaydirma> kaydirma, Kaydedici* video,
                         GorevAyari ayar) {
  return [=](const Bildir& bildir, const IptalSorgusu& iptal) -> std::any {
    std::vector<TopluSonuc> sonuclar;
    for (std::size_t i = 0; i < adresler.size(); ++i) {
      if (iptal()) break;
      const int sira = static_cast<int>(i);
      try {
        Cikti c = _yakalama(
            adresler[i], vaka, rapor_otomatik, kaydirma, video, ayar,
            [&](const std::string& kod) { bildir(std::pair<int, std::string>(sira, kod)); },
            iptal);
        sonuclar.push_back(TopluSonuc{adresler[i], std::move(c), {}, {}});
      } catch (const sistem::yakalayici::YakalamaIptal&) {
        break;
      } catch (abi::__forced_unwind&) {
        throw;
      } catch (const std::exception& e) {
        _log.warning("batch item failed: %s", tur_adi(e));
        std::string hata = tur_adi(e);
        if (auto* s = dynamic_cast<const sistem::yakalayici::SayfaAcilmadi*>(&e);
            s && !s->kod.empty())
          hata = s->kod;
        sonuclar.push_back(TopluSonuc{adresler[i], std::nullopt, hata, std::current_exception()});
      }
      // The window shows the address's outcome now, not once the whole batch has ended.
      bildir(TopluBiten{sira, sonuclar.back()});
      bildir(std::pair<int, std::string>(sira, "bitti"));
    }
    long long yakalanan = 0;
    for (const auto& s : sonuclar)
      if (s.cikti) ++yakalanan;
    _log.info("batch done: %d of %d captured", yakalanan, static_cast<long long>(adresler.size()));
    return sonuclar;
  };
}

std::string hata_anahtari(const std::exception_ptr& hata) {
  namespace yk = sistem::yakalayici;
  namespace tr = sistem::tarayici;
  if (!hata) return "yakala.hata.genel";
  try {
    std::rethrow_exception(hata);
  } catch (const yk::KimlikliAdres&) {
    return "yakala.hata.kimlik";
  } catch (const yk::SayfaAcilmadi&) {
    return "yakala.hata.acilamadi";
  } catch (const yk::SayfaYanitVermiyor&) {
    return "yakala.hata.yanit_vermiyor";
  } catch (const yk::SunucuYanitVermiyor&) {
    return "yakala.hata.sunucu_yanit_vermiyor";
  } catch (const yk::PencereKapandi&) {
    return "yakala.hata.pencere_kapandi";
  } catch (const tr::TarayiciBitti&) {
    return "yakala.hata.tarayici_bitti";
  } catch (const tr::TarayiciYok&) {
    return "yakala.hata.tarayici_yok";
  } catch (const tr::EkranYok&) {
    return "yakala.hata.ekran_yok";
  } catch (const tr::ProfilKullanimda&) {
    return "yakala.hata.profil_kullanimda";
  } catch (const tr::TarayiciBaslamadi&) {
    return "yakala.hata.tarayici_baslamadi";
  } catch (const ZamanAsimi&) {
    return "yakala.hata.zaman_asimi";
  } catch (const sistem::cdp::CdpHatasi&) {
    return "yakala.hata.cdp";
  } catch (const ozel_dosya::VeriKlasoruReddi&) {
    return "yakala.hata.veri_klasoru";
  } catch (const ozel_dosya::KlasorReddi&) {
    return "yakala.hata.klasor_reddedildi";
  } catch (...) {
  }
  if (_disk_dolu_mu(hata)) return "yakala.hata.disk_dolu";
  return "yakala.hata.genel";
}

std::string klasor_reddi_metni(const ozel_dosya::KlasorReddi& red) {
  using ozel_dosya::KlasorRed;
  const char* anahtar = "klasor_reddi.yabanci";
  switch (red.red()) {
    case KlasorRed::BAG: anahtar = "klasor_reddi.bag"; break;
    case KlasorRed::YABANCI: anahtar = "klasor_reddi.yabanci"; break;
    case KlasorRed::YAZILABILIR: anahtar = "klasor_reddi.yazilabilir"; break;
    case KlasorRed::YABANCI_BAG: anahtar = "klasor_reddi.yabanci_bag"; break;
    case KlasorRed::DEGISTI: anahtar = "klasor_reddi.degisti"; break;
  }
  // The folder's path may carry a case's name: its writing direction stays its own.
  return ceviri::D(anahtar, {{"klasor", cekirdek::metin::yonu_yalit(red.klasor())}});
}

std::string hata_metni(const std::exception_ptr& hata, const std::filesystem::path& vaka) {
  std::string kod;
  std::string tur = tur_adi(hata);
  std::string adim;
  std::string neden;
  std::optional<double> saniye;
  std::optional<bool> silindi;
  try {
    if (hata) std::rethrow_exception(hata);
  } catch (const ozel_dosya::KlasorReddi& e) {
    // The program's own folders, or the case folder before any folder of the capture existed.
    neden = klasor_reddi_metni(e);
  } catch (const sistem::yakalayici::SayfaAcilmadi& e) {
    kod = e.kod;
    silindi = e.yarim_silindi();
  } catch (const sistem::yakalayici::YabanciHata& e) {
    // The error that came from elsewhere is the one to name.
    tur = tur_adi(e.nested_ptr());
    silindi = e.yarim_silindi();
    adim = e.adim();
  } catch (const sistem::yakalayici::SunucuYanitVermiyor& e) {
    saniye = e.saniye;
    silindi = e.yarim_silindi();
  } catch (const sistem::tarayici::TarayiciBaslamadi& e) {
    saniye = e.saniye;
    silindi = e.yarim_silindi();
  } catch (const Hata& e) {
    silindi = e.yarim_silindi();
    adim = e.adim();
  } catch (...) {
  }
  std::string anahtar = hata_anahtari(hata);
  if (anahtar == "yakala.hata.disk_dolu" && !vaka.empty()) anahtar = "yakala.hata.disk_dolu_klasor";
  std::string metin = ceviri::D(
      anahtar, {{"kod", kod},
                {"tur", tur},
                {"saniye", saniye ? std::to_string(std::lround(*saniye)) : std::string()},
                // The case folder's path carries the case's name: its writing direction
                // stays its own within the sentence.
                {"klasor", cekirdek::metin::yonu_yalit(vaka.lexically_normal().string())},
                {"neden", neden}});
  // Where a failure of no telling kind stopped the capture: the step, as the progress named it.
  if (!adim.empty() && (anahtar == "yakala.hata.genel" || anahtar == "yakala.hata.cdp" ||
                        anahtar == "yakala.hata.zaman_asimi" ||
                        anahtar == "yakala.hata.yanit_vermiyor")) {
    std::string ad = ceviri::D("yakala.adim." + adim);
    const std::string uc = "\u2026";
    if (ad.size() >= uc.size() && ad.compare(ad.size() - uc.size(), uc.size(), uc) == 0)
      ad.resize(ad.size() - uc.size());
    metin += ' ';
    metin += ceviri::D("yakala.hata.adimda", {{"adim", ad}});
  }
  if (silindi) {
    metin += ' ';
    metin += ceviri::D(*silindi ? "yakala.hata.klasor_silindi" : "yakala.hata.klasor_kaldi");
  }
  return metin;
}

GorevIslevi dogrulama_gorevi(std::filesystem::path klasor, GorevAyari ayar) {
  return [=](const Bildir& bildir, const IptalSorgusu&) -> std::any {
    bildir(std::string("dogrula"));
    sistem::paket::Dogrulama d;
    try {
      d = sistem::paket::dogrula(klasor);
    } catch (const sistem::paket::ManifestYok&) {
      throw;
    } catch (const SistemHatasi& e) {
      _okunamayan_at(e, klasor, {std::string(cekirdek::manifest::DOSYA)});
    }
    std::vector<DamgaSonucu> damgalar;
    std::vector<std::string> raporlar;
    std::vector<std::string> gecici_dosyalar = std::move(d.gecici_dosyalar);
    try {
      damgalar = sistem::paket::damgalari_dogrula(klasor, d.ozet, ayar.kokler);
      sistem::Tanitici dizin(_klasor_ac(klasor));
      if (dizin.fd() < 0) errno_hatasi_at("cannot open the capture folder");
      raporlar = _ust_adlar(dizin.fd(), _rapor_adi_mi);
    } catch (const SistemHatasi& e) {
      _okunamayan_at(e, klasor, {});
    }
    DogrulamaSonucu sonuc{std::move(d.manifest_bayt), std::move(d.farklar), std::move(d.ozet),
                          std::move(damgalar), std::move(raporlar), std::move(gecici_dosyalar)};
    long long farkli = 0, kanitlayan = 0;
    for (const auto& f : sonuc.farklar)
      if (f.durum != "ayni") ++farkli;
    for (const auto& g : sonuc.damgalar)
      if (sistem::paket::kanitlar(g)) ++kanitlayan;
    _log.info("verification done: verdict=%s files=%d differing=%d stamps=%d proving=%d",
              sistem::paket::karar_kodu(karar(sonuc)),
              static_cast<long long>(sonuc.farklar.size()), farkli,
              static_cast<long long>(sonuc.damgalar.size()), kanitlayan);
    return sonuc;
  };
}

sistem::paket::Karar karar(const DogrulamaSonucu& sonuc) noexcept {
  return sistem::paket::karar(sonuc.farklar, sonuc.damgalar);
}

std::string karar_metni(const DogrulamaSonucu& sonuc) {
  namespace paket = sistem::paket;
  const paket::Karar k = karar(sonuc);
  long long sayi = static_cast<long long>(sonuc.farklar.size());
  if (k == paket::Karar::FARKLI) {
    sayi = 0;
    for (const auto& f : sonuc.farklar)
      if (f.durum != "ayni") ++sayi;
  }
  return ceviri::D_sayi(std::string("dogrula.") + paket::karar_kodu(k), sayi);
}

}  // namespace kestrova::arayuz::yakalama_isci
