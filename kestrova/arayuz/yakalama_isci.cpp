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
#include "kestrova/sistem/vakalar.hpp"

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
  int hata = 0;
  std::vector<std::string> adlar;
  for (sistem::dosya::Giris& g : sistem::dosya::girisler(dizin, hata))
    if (uyan(g.ad)) adlar.push_back(std::move(g.ad));
  if (hata) sistem_hatasi_at(hata, "cannot list the capture folder");
  std::sort(adlar.begin(), adlar.end());
  return adlar;
}

// A report beside the manifest: a top-level name that begins "rapor" and ends ".pdf".
bool _rapor_adi_mi(std::string_view ad) {
  return ad.starts_with("rapor") && ad.ends_with(".pdf");
}

// The bytes of the open file `fd` from `bas` on, at most `n`; read errors raise their kind.
std::string _parca_oku(int fd, off_t bas, std::size_t n) {
  std::string s(n, '\0');
  std::size_t dolu = 0;
  while (dolu < n) {
    const ssize_t r = ::pread(fd, s.data() + dolu, n - dolu, bas + static_cast<off_t>(dolu));
    if (r < 0) {
      if (errno == EINTR) continue;
      errno_hatasi_at("cannot read a report");
    }
    if (r == 0) break;
    dolu += static_cast<std::size_t>(r);
  }
  s.resize(dolu);
  return s;
}

// The end of a PDF file ("%%EOF" and at most a line end) is looked for in its last bytes.
constexpr std::size_t PDF_SONU = 1024;

// Why the report `ad` of the open folder `dizin` cannot be read as a whole PDF file (see
// OkunamayanRapor), examined without following a link, its head and its last PDF_SONU bytes
// read; none when it can.
std::optional<std::string> _rapor_sorunu(int dizin, const std::string& ad, std::string& tur) {
  std::optional<sistem::Tanitici> f;
  struct stat st {};
  try {
    f.emplace(sistem::dosya::okumaya_ac(dizin, ad.c_str()));
    if (::fstat(f->fd(), &st) != 0) errno_hatasi_at("cannot examine a report");
    if (st.st_size == 0) return "bos";
    const std::string bas = _parca_oku(f->fd(), 0, 5);
    const off_t son_bas = std::max<off_t>(0, st.st_size - static_cast<off_t>(PDF_SONU));
    std::string son = _parca_oku(f->fd(), son_bas, PDF_SONU);
    while (!son.empty() && (son.back() == '\n' || son.back() == '\r')) son.pop_back();
    if (bas != "%PDF-" || !son.ends_with("%%EOF")) return "yarim";
  } catch (const SistemHatasi& e) {
    tur = e.tur_adi();
    return _okunamama_sebebi(dizin, ad, tur).value_or("diger");
  }
  return std::nullopt;
}

// The verification folder opened as a folder (a link to it is followed, as the verification
// does); -1 with errno set when it cannot be.
int _klasor_ac(const std::filesystem::path& klasor) {
  return ::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
}

// The folder's own name, as an OkunamayanGirdi shows it.
std::string _klasor_adi(const std::filesystem::path& klasor) {
  const std::filesystem::path yol = klasor.lexically_normal();
  return yol.filename().empty() ? yol.parent_path().filename().string() : yol.filename().string();
}

// Why an entry could not be read, by the errno of the failure: "izin" or "diger".
const char* _okuma_sebebi(int no) { return no == EACCES || no == EPERM ? "izin" : "diger"; }

// Why the folder could not be opened or listed, by the errno of the failure.
const char* _klasor_sebebi(int no) { return no == ENOTDIR ? "klasor_degil" : _okuma_sebebi(no); }

// The read of the open folder `dizin`, whose name is `klasor_adi`, failed with `hata` (the
// error being handled): names the entry that shows why, looking at each of `adlar` (or, when
// `adlar` is empty, at the stamp files of the folder); rethrows `hata` as it came when none
// does.
[[noreturn]] void _okunamayan_at(const SistemHatasi& hata, int dizin,
                                 const std::string& klasor_adi, std::vector<std::string> adlar) {
  if (adlar.empty()) {
    try {
      adlar = _ust_adlar(dizin, sistem::paket::damga_adi_mi);
    } catch (const SistemHatasi& e) {
      throw OkunamayanGirdi(e.hata_no(), klasor_adi, true, _klasor_sebebi(e.hata_no()),
                            hata.tur_adi());
    }
  }
  for (const std::string& ad : adlar) {
    std::string tur = hata.tur_adi();
    if (const auto sebep = _okunamama_sebebi(dizin, ad, tur)) {
      throw OkunamayanGirdi(hata.hata_no(), cekirdek::metin::utf8_kodla(
                                                cekirdek::metin::utf8_coz_yedekli(ad)),
                            false, *sebep, tur);
    }
  }
  throw;
}

// The capture folder `klasor` in its own files: where its path leads by the task's end. A path
// that no longer leads to the folder the capture made is said to be so in the result; a folder
// that cannot be looked at for another reason (no permission on the way) claims nothing.
void _yeri_denetle(Cikti& cikti, const sistem::dosya::Klasor& klasor) {
  try {
    sistem::dosya::Klasor::kimligiyle_ac(cikti.yakalama.klasor, klasor.kimlik(), &klasor);
  } catch (const sistem::dosya::KlasorTasindi& e) {
    _log.warning("capture folder moved or replaced by the task's end");
    cikti.tasindi = true;
    cikti.yer = e.yer();
  } catch (const SistemHatasi&) {
  }
}

// The capture task's work for one address, with its progress callback for step codes and,
// when given, the one for screenshot pieces. `vaka_kimligi`: the case folder as it was listed or
// chosen, which the folder opened now must be. `tut`: the result keeps the capture folder held
// (a batch, which keeps every result, lets each go).
Cikti _yakalama(const std::string& adres, const std::filesystem::path& vaka, bool rapor_otomatik,
                const std::optional<Kaydirma>& kaydirma, Kaydedici* video, const GorevAyari& ayar,
                const std::function<void(const std::string&)>& adim, const IptalSorgusu& iptal,
                const sistem::yakalayici::ParcaIlerlemesi& parca,
                const std::optional<sistem::dosya::Kimlik>& vaka_kimligi, bool tut) {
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
  // A case taken from the list is opened once, and only as the very folder that was listed:
  // two cases exchanged by another user never get each other's captures.
  std::optional<sistem::dosya::Klasor> vaka_klasoru;
  if (vaka_kimligi) vaka_klasoru.emplace(sistem::vakalar::ac(vaka, *vaka_kimligi));
  YakalamaSonucu sonuc =
      ayar.yakalayici ? ayar.yakalayici(adres, vaka, ilerleme, iptal_e, kaydirma, video)
      : vaka_klasoru  ? sistem::yakalayici::yakala(adres, *vaka_klasoru, ilerleme, iptal_e,
                                                   cekirdek::yukleme::UST_SINIR, true, true,
                                                   kaydirma, video, motor_ayari)
                      : sistem::yakalayici::yakala(adres, vaka, ilerleme, iptal_e,
                                                   cekirdek::yukleme::UST_SINIR, true, true,
                                                   kaydirma, video, motor_ayari);
  Cikti cikti{sonuc, {}, std::nullopt, false};
  // What comes into the folder after the capture goes through the folder the engine made and
  // checked, never through its path again. A result that does not hold it (another engine) has
  // its folder opened and checked here once.
  std::shared_ptr<const sistem::dosya::Klasor> klasor = sonuc.dizin;
  cikti.yakalama.dizin.reset();
  try {
    if (!klasor)
      klasor = std::make_shared<const sistem::dosya::Klasor>(sistem::dosya::Klasor::ac(sonuc.klasor));
    // The result knows its folder by what it is, not by its path alone.
    cikti.kimlik = klasor->kimlik();
  } catch (Hata& h) {
    if (!h.yarim_silindi()) h.yarim_silindi_ata(false);
    throw;
  }
  // Whatever way the task ends from here, its result is checked against the folder it names.
  const auto bitir = [&]() -> Cikti& {
    _yeri_denetle(cikti, *klasor);
    if (tut) cikti.yakalama.dizin = klasor;
    return cikti;
  };
  // A cancel from here on stops what follows the manifest; the capture stays as it is.
  bool damga_atlandi = iptal();
  if (!damga_atlandi) {
    adim(SON_ADIMLAR[0]);
    try {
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
  if (!rapor_otomatik || durdu) return bitir();
  adim(SON_ADIMLAR[1]);
  try {
    cikti.rapor = _rapor_yaz(*klasor, sonuc.meta, cikti.damgalar, sonuc.manifest_ozeti);
    // The report as it was written, in the folder held: what opens it later takes only it.
    cikti.rapor_kimligi = sistem::dosya::dosya_kimligi(klasor->fd(), cikti.rapor->filename());
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (const std::exception& e) {
    _log.error("report failed: %s", tur_adi(e));
    cikti.rapor_hatasi = true;
    cikti.rapor_disk_dolu = _disk_dolu_mu(std::current_exception());
  }
  return bitir();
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
                            std::optional<Kaydirma> kaydirma, Kaydedici* video, GorevAyari ayar,
                            std::optional<sistem::dosya::Kimlik> vaka_kimligi) {
  return [=](const Bildir& bildir, const IptalSorgusu& iptal) -> std::any {
    return _yakalama(
        adres, vaka, rapor_otomatik, kaydirma, video, ayar,
        [&](const std::string& kod) { bildir(kod); }, iptal,
        [&](std::int64_t sira, std::int64_t toplam) { bildir(EkranParcasi{sira, toplam}); },
        vaka_kimligi, true);
  };
}

bool damgali(const Cikti& cikti) noexcept {
  return std::any_of(cikti.damgalar.begin(), cikti.damgalar.end(),
                     [](const DamgaSonucu& d) { return d.gecerli; });
}

GorevIslevi toplu_gorevi(std::vector<std::string> adresler, std::filesystem::path vaka,
                         bool rapor_otomatik, std::optional<Kaydirma> kaydirma, Kaydedici* video,
                         GorevAyari ayar, std::optional<sistem::dosya::Kimlik> vaka_kimligi) {
  return [=](const Bildir& bildir, const IptalSorgusu& iptal) -> std::any {
    std::vector<TopluSonuc> sonuclar;
    for (std::size_t i = 0; i < adresler.size(); ++i) {
      if (iptal()) break;
      const int sira = static_cast<int>(i);
      try {
        Cikti c = _yakalama(
            adresler[i], vaka, rapor_otomatik, kaydirma, video, ayar,
            [&](const std::string& kod) { bildir(std::pair<int, std::string>(sira, kod)); },
            iptal, {}, vaka_kimligi, false);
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
  } catch (const yk::IndirmeAdresi&) {
    return "yakala.hata.indirme";
  } catch (const yk::SayfaAcilmadi&) {
    return "yakala.hata.acilamadi";
  } catch (const yk::SayfaMesgulKaldi&) {
    return "yakala.hata.sayfa_mesgul";
  } catch (const yk::SayfaYanitVermiyor&) {
    return "yakala.hata.yanit_vermiyor";
  } catch (const yk::SunucuYanitVermiyor&) {
    return "yakala.hata.sunucu_yanit_vermiyor";
  } catch (const yk::BelgeYetismedi& e) {
    return e.uzunluk ? "yakala.hata.belge_yetismedi_boy" : "yakala.hata.belge_yetismedi";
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
  } catch (const sistem::dosya::KlasorTasindi&) {
    return "yakala.hata.vaka_degisti";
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

std::string klasor_sebebi_metni(const std::exception_ptr& hata) {
  const char* anahtar = nullptr;
  try {
    if (hata) std::rethrow_exception(hata);
  } catch (const ozel_dosya::KlasorReddi& e) {
    return klasor_reddi_metni(e);
  } catch (const SistemHatasi& e) {
    switch (e.hata_no()) {
      case EACCES:
      case EPERM: anahtar = "klasor_sebebi.izin"; break;
      case EROFS: anahtar = "klasor_sebebi.salt_okunur"; break;
      case ENOSPC:
      case EDQUOT: anahtar = "klasor_sebebi.dolu"; break;
      case ENOTDIR: anahtar = "klasor_sebebi.klasor_degil"; break;
      case ENAMETOOLONG: anahtar = "klasor_sebebi.uzun"; break;
      case ENOENT: anahtar = "klasor_sebebi.yok"; break;
    }
  } catch (...) {
  }
  if (anahtar != nullptr) return ceviri::D(anahtar);
  return ceviri::D("klasor_sebebi.diger", {{"tur", tur_adi(hata)}});
}

std::string klasor_sebebi_metni(int hata_no) {
  try {
    sistem_hatasi_at(hata_no, "a folder could not be used");
  } catch (const SistemHatasi&) {
    return klasor_sebebi_metni(std::current_exception());
  }
}

std::string hata_metni(const std::exception_ptr& hata, const std::filesystem::path& vaka) {
  std::string kod;
  std::string tur = tur_adi(hata);
  std::string adim;
  std::string neden;
  std::optional<double> saniye;
  std::string boy;
  std::optional<bool> silindi;
  std::filesystem::path yer = vaka;
  try {
    if (hata) std::rethrow_exception(hata);
  } catch (const ozel_dosya::KlasorReddi& e) {
    // The program's own folders, or the case folder before any folder of the capture existed.
    neden = klasor_reddi_metni(e);
  } catch (const sistem::dosya::KlasorTasindi& e) {
    // The case chosen is no longer the folder under its name: that name is the one to give.
    yer = e.yol();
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
  } catch (const sistem::yakalayici::BelgeYetismedi& e) {
    saniye = e.saniye;
    if (e.uzunluk) boy = std::to_string(*e.uzunluk);
    silindi = e.yarim_silindi();
  } catch (const sistem::yakalayici::SayfaMesgulKaldi& e) {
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
                {"klasor", cekirdek::metin::yonu_yalit(yer.lexically_normal().string())},
                {"neden", neden},
                {"boy", boy}});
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
    const std::string klasor_adi = _klasor_adi(klasor);
    // Opened once: files, stamps and reports are all read through this descriptor.
    sistem::Tanitici dizin(_klasor_ac(klasor));
    if (dizin.fd() < 0) {
      const int no = errno;
      if (no == ENOENT) throw sistem::paket::ManifestYok(no, "manifest not found");
      try {
        sistem_hatasi_at(no, "cannot open the capture folder");
      } catch (const SistemHatasi& e) {
        throw OkunamayanGirdi(no, klasor_adi, true, _klasor_sebebi(no), e.tur_adi());
      }
    }
    sistem::paket::Dogrulama d;
    try {
      d = sistem::paket::dogrula(dizin.fd());
    } catch (const sistem::paket::ManifestYok&) {
      throw;
    } catch (const sistem::paket::OkunamayanDosya& e) {
      // A file the manifest lists: named by its manifest path, its reason from the error.
      const int no = e.hata_no();
      throw OkunamayanGirdi(no, e.yol(), false, _okuma_sebebi(no), e.tur());
    } catch (const SistemHatasi& e) {
      _okunamayan_at(e, dizin.fd(), klasor_adi, {std::string(cekirdek::manifest::DOSYA)});
    }
    std::vector<DamgaSonucu> damgalar;
    std::vector<std::string> raporlar;
    std::vector<OkunamayanRapor> okunamayan_raporlar;
    std::vector<std::string> gecici_dosyalar = std::move(d.gecici_dosyalar);
    try {
      damgalar = sistem::paket::damgalari_dogrula(dizin.fd(), d.ozet, ayar.kokler);
      for (std::string& ad : _ust_adlar(dizin.fd(), _rapor_adi_mi)) {
        std::string tur;
        if (auto sebep = _rapor_sorunu(dizin.fd(), ad, tur)) {
          okunamayan_raporlar.push_back(
              {cekirdek::metin::utf8_kodla(cekirdek::metin::utf8_coz_yedekli(ad)), *sebep,
               *sebep == "diger" ? tur : std::string()});
        } else {
          raporlar.push_back(std::move(ad));
        }
      }
    } catch (const SistemHatasi& e) {
      _okunamayan_at(e, dizin.fd(), klasor_adi, {});
    }
    DogrulamaSonucu sonuc{std::move(d.manifest_bayt), std::move(d.farklar),
                          std::move(d.ozet),          std::move(damgalar),
                          std::move(raporlar),        std::move(gecici_dosyalar),
                          std::move(okunamayan_raporlar)};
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
