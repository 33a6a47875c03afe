// Long work off the user-interface thread. A task is a callable of the progress callback
// `bildir` and the cancel query `iptal` that returns one value or raises; `Gorev` runs it on a
// worker thread of its own and hands its progress, its result or its error back to the thread
// that made the task object, as Qt signals.
#pragma once

#include "kestrova/cekirdek/damga_sonucu.hpp"
#include "kestrova/cekirdek/manifest.hpp"
#include "kestrova/ozel_dosya.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/sistem/paket.hpp"
#include "kestrova/sistem/tsa.hpp"
#include "kestrova/sistem/yakalayici.hpp"
#include "kestrova/sistem/zincir.hpp"

#include <QObject>
#include <QThread>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <any>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

Q_DECLARE_METATYPE(std::any)
Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(kestrova::sistem::dosya::Kimlik)

namespace kestrova::arayuz::yakalama_isci {

// The progress callback: one value of any type per call.
using Bildir = std::function<void(std::any)>;
// The cancel query: true once cancellation has been requested.
using IptalSorgusu = std::function<bool()>;
// The task contract, with its result as one value of any type.
using GorevIslevi = std::function<std::any(const Bildir& bildir, const IptalSorgusu& iptal)>;

// Any callable of (bildir, iptal) as a task: a void result becomes an empty value.
template <class F>
GorevIslevi gorev_islevi(F f) {
  return [f = std::move(f)](const Bildir& bildir, const IptalSorgusu& iptal) mutable -> std::any {
    using S = std::invoke_result_t<F&, const Bildir&, const IptalSorgusu&>;
    if constexpr (std::is_void_v<S>) {
      f(bildir, iptal);
      return std::any{};
    } else {
      return std::any(f(bildir, iptal));
    }
  };
}

// The worker: lives in the task object's thread and runs the task once.
class _Isci : public QObject {
  Q_OBJECT
 public:
  explicit _Isci(std::function<std::any(const Bildir&)> gorev) : _gorev(std::move(gorev)) {}

 signals:
  void ilerleme(const std::any& deger);
  void bitti(const std::any& sonuc);
  void hata(const std::exception_ptr& hata);

 public slots:
  void calistir();

 private:
  std::function<std::any(const Bildir&)> _gorev;
};

// The task object. Made on the user-interface thread, which receives every signal. It runs its
// task once; `bitti` or `hata` (exactly one) comes after every `ilerleme` of the run, once the
// worker thread has finished. An unwinding that is not an error (a thread exit or cancellation)
// is not caught: then neither signal follows.
class Gorev : public QObject {
  Q_OBJECT
 public:
  explicit Gorev(GorevIslevi gorev, QObject* ust = nullptr);
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, GorevIslevi> &&
             std::is_invocable_v<F&, const Bildir&, const IptalSorgusu&>)
  explicit Gorev(F gorev, QObject* ust = nullptr)
      : Gorev(gorev_islevi(std::move(gorev)), ust) {}
  // The owner must not destroy a running task object; should it happen, the destructor raises
  // the cancel flag and waits for the thread instead of leaving it running.
  ~Gorev() override;

  // Starts the worker thread; once per task object, after the slots are connected.
  void baslat();
  // Raises the cancel flag (one way); only the task's next poll of `iptal` notices it.
  void iptal_et() noexcept;

 signals:
  void ilerleme(const std::any& deger);
  void bitti(const std::any& sonuc);
  void hata(const std::exception_ptr& hata);

 private slots:
  void _bitir(const std::any& sonuc);
  void _hatali(const std::exception_ptr& hata);
  void _sonlandi();

 private:
  void _bekle();

  std::shared_ptr<std::atomic<bool>> _iptal;
  QThread* _is_parcacigi;
  std::optional<std::any> _sonuc;   // the result, until the thread has ended
  std::exception_ptr _hata;         // the error, until the thread has ended
  std::unique_ptr<_Isci> _isci;
};

// ---------------------------------------------------------------------------------------------
// The capture, batch and verification tasks

// The task's own step codes, reported after the engine's ADIMLAR.
inline const std::vector<std::string> SON_ADIMLAR = {"damga", "rapor"};

// A progress value of the capture task within the "ekran" step: the screenshot piece `sira`
// (from 1) of `toplam` is being taken.
struct EkranParcasi {
  std::int64_t sira = 0;
  std::int64_t toplam = 0;
  bool operator==(const EkranParcasi&) const = default;
};

using cekirdek::DamgaSonucu;
using sistem::yakalayici::Kaydedici;
using sistem::yakalayici::Kaydirma;
using sistem::yakalayici::YakalamaSonucu;

// The result of one capture task.
struct Cikti {
  YakalamaSonucu yakalama;
  std::vector<DamgaSonucu> damgalar;         // in the order asked; empty when not stamped
  std::optional<std::filesystem::path> rapor;  // the PDF report written by the task
  bool rapor_hatasi = false;                 // the automatic report was attempted and failed
  bool rapor_disk_dolu = false;              // ... because the disk was full
  // The cancel came once the capture had its manifest: stamping (or its rest) and the report
  // were skipped. `rapor_atlandi`: the automatic report was due and not written.
  bool durduruldu = false;
  bool rapor_atlandi = false;
  // The capture folder as the capture made it (absent only in a result made by hand): whatever
  // shows, opens or hands on the folder or its report by path first checks that the path still
  // leads to it (sistem::dosya::Klasor::kimligiyle_ac). The capture task's own result keeps the
  // folder itself held too (`yakalama.dizin`); a batch's results do not.
  std::optional<sistem::dosya::Kimlik> kimlik = std::nullopt;
  // The report as it was written into that folder.
  std::optional<sistem::dosya::Kimlik> rapor_kimligi = std::nullopt;
  // By the task's end `yakalama.klasor` no longer led to the folder the capture made (another
  // user moved or replaced it); `yer`: where the folder lay then, when known.
  bool tasindi = false;
  std::optional<std::string> yer = std::nullopt;
};

// The result of one address of a batch.
struct TopluSonuc {
  std::string adres;
  std::optional<Cikti> cikti;  // when the address was captured
  std::string hata;            // for a failed address: the browser's error text, else the type name
  std::exception_ptr neden;    // for a failed address: its error
};

// A report beside the manifest that cannot be read as a whole PDF file: its name, why ("bos":
// it is empty; "yarim": it holds no whole PDF file, cut short or changed; for an entry that
// cannot be read at all, a reason of OkunamayanGirdi: "bag", "klasor", "fifo", "ozel", "izin",
// "diger") and, for "diger", the type name of the read's own error.
struct OkunamayanRapor {
  std::string ad;
  std::string sebep;
  std::string tur = {};
  bool operator==(const OkunamayanRapor&) const = default;
};

// A progress value of the batch task: the address `sira` (from 0) has its result, which the
// task's own result repeats. It comes as the address ends, before the pair (sira, "bitti").
struct TopluBiten {
  int sira = 0;
  TopluSonuc sonuc;
};

// Whether a capture has a time stamp: at least one of its stamps is valid.
bool damgali(const Cikti& cikti) noexcept;

// The verification result: manifest (its stored bytes, see paket::Dogrulama), differences,
// manifest digest, stamp results.
struct DogrulamaSonucu {
  std::string manifest_bayt;
  std::vector<cekirdek::manifest::Fark> farklar;
  std::string ozet;
  std::vector<DamgaSonucu> damgalar;
  // The reports ("rapor*.pdf") beside the manifest that read as whole PDF files: written after
  // it, they are outside it and this verification does not check what they say.
  std::vector<std::string> raporlar;
  // The program's own unfinished temporary files beside the manifest (paket::Dogrulama::
  // gecici_dosyalar): outside the evidence, no extra files of it.
  std::vector<std::string> gecici_dosyalar = {};
  // The reports beside the manifest that cannot be read as one, in the order of their names.
  std::vector<OkunamayanRapor> okunamayan_raporlar = {};
};

// A verification that stopped at an entry it could not read: the capture folder itself, its
// manifest, one of its stamp files or a file the manifest lists (by its manifest path). `girdi` is the entry's name as shown (the folder's own
// name for the folder), `sebep` why it could not be read: "bag" (a symbolic link, never
// followed), "klasor" (a folder where a file belongs), "fifo", "ozel" (a device or a socket),
// "izin" (no permission), "klasor_degil" (the chosen folder is a file) or "diger" (any other
// refusal, named by `ilk_tur`, the type name of the read's own error).
class OkunamayanGirdi : public SistemHatasi {
 public:
  OkunamayanGirdi(int hata_no, std::string girdi, bool klasor, std::string sebep,
                  std::string ilk_tur)
      : SistemHatasi(hata_no, "an entry of the folder could not be read", "OkunamayanGirdi",
                     "kestrova.arayuz.yakalama_isci.OkunamayanGirdi"),
        _girdi(std::move(girdi)),
        _klasor(klasor),
        _sebep(std::move(sebep)),
        _ilk_tur(std::move(ilk_tur)) {}
  const std::string& girdi() const noexcept { return _girdi; }
  bool klasor() const noexcept { return _klasor; }
  const std::string& sebep() const noexcept { return _sebep; }
  const std::string& ilk_tur() const noexcept { return _ilk_tur; }

 private:
  std::string _girdi;
  bool _klasor;
  std::string _sebep;
  std::string _ilk_tur;
};

// What the product leaves at its defaults and tests replace: the authorities asked, the roots
// of the chain check, the engine's waits.
struct GorevAyari {
  std::vector<sistem::tsa::Yetkili> tsalar = sistem::tsa::VARSAYILAN;
  std::filesystem::path kokler = sistem::zincir::SISTEM_KOKLERI;
  sistem::yakalayici::YakalamaAyari yakalama;
  // The engine itself (tests put a stand-in here); the real `yakala` when empty.
  std::function<YakalamaSonucu(const std::string& adres, const std::filesystem::path& vaka,
                               const sistem::yakalayici::Ilerleme& ilerleme,
                               const sistem::yakalayici::Iptal& iptal,
                               std::optional<Kaydirma> kaydirma, Kaydedici* video)>
      yakalayici;
};

// The capture task: capture, then (unless cancelled) stamps, then (when on and not cancelled)
// the report; a cancel after the manifest gives the finished capture marked `durduruldu`. Its
// result is a Cikti; progress values are step codes (std::string) and, during the screenshots
// of the real engine, an EkranParcasi before each piece. An error of the stamps carries the
// removal flag false: the finished folder stays. With `vaka_kimligi` (the case as it was listed
// or chosen, sistem::vakalar::Vaka::kimlik) the case folder is opened once and taken only as
// that very folder (sistem::vakalar::ac: else KlasorTasindi, and nothing is captured).
GorevIslevi yakalama_gorevi(std::string adres, std::filesystem::path vaka,
                            bool rapor_otomatik = true,
                            std::optional<Kaydirma> kaydirma = std::nullopt,
                            Kaydedici* video = nullptr, GorevAyari ayar = {},
                            std::optional<sistem::dosya::Kimlik> vaka_kimligi = std::nullopt);
// The batch task: the capture task for each address in turn. Its result is a
// std::vector<TopluSonuc>; progress values are std::pair<int, std::string> and, as each
// address ends with a result, its TopluBiten.
GorevIslevi toplu_gorevi(std::vector<std::string> adresler, std::filesystem::path vaka,
                         bool rapor_otomatik = true,
                         std::optional<Kaydirma> kaydirma = std::nullopt,
                         Kaydedici* video = nullptr, GorevAyari ayar = {},
                         std::optional<sistem::dosya::Kimlik> vaka_kimligi = std::nullopt);
// The verification task: its result is a DogrulamaSonucu; it reports "dogrula" once and never
// asks `iptal`. The folder is opened once, as the path names it (a link to it followed), and
// its files, its stamps and its reports are all read through that one descriptor, so that a
// folder exchanged for another meanwhile gives a verdict about the one opened alone. A
// finished verification logs its verdict (karar_kodu), the number of files compared and of
// those that differ, of the stamps and of those that prove the manifest:
// "verification done: verdict=%s files=%d differing=%d stamps=%d proving=%d".
// A folder that is gone raises paket::ManifestYok. An operating-system error while the folder,
// its manifest, a file it lists (paket::OkunamayanDosya) or a stamp file is read (but not the
// missing manifest, ManifestYok) becomes an OkunamayanGirdi naming the entry and why, found by
// examining the entries again without following links (a listed file by the error itself);
// where no entry shows the fault any more, the error passes on as it came.
GorevIslevi dogrulama_gorevi(std::filesystem::path klasor, GorevAyari ayar = {});

// The verdict of a verification result (sistem::paket::karar).
sistem::paket::Karar karar(const DogrulamaSonucu& sonuc) noexcept;
// The verdict in words, in the active language, with its count read right in the language:
// "dogrula.butun_damgali" or "dogrula.kanitsiz" with the number of files compared,
// "dogrula.farkli" with the number of files that differ.
std::string karar_metni(const DogrulamaSonucu& sonuc);

// ---------------------------------------------------------------------------------------------
// Failures in words

// The language key of the sentence that names why a capture failed and what to do about it, by
// the kind of its error: "yakala.hata.kimlik" (KimlikliAdres: the typed address, or a request of
// the page, carried a user name or password), "yakala.hata.acilamadi" (SayfaAcilmadi),
// "yakala.hata.sayfa_mesgul" (SayfaMesgulKaldi),
// "yakala.hata.yanit_vermiyor" (SayfaYanitVermiyor), "yakala.hata.pencere_kapandi" (PencereKapandi),
// "yakala.hata.tarayici_bitti" (tarayici::TarayiciBitti), "yakala.hata.tarayici_yok",
// "yakala.hata.ekran_yok", "yakala.hata.profil_kullanimda" (the browser's errors of those
// names), "yakala.hata.klasor_reddedildi" (any other ozel_dosya::KlasorReddi: the case folder,
// or a folder or link on its way, refused, with {neden} from klasor_reddi_metni),
// "yakala.hata.vaka_degisti" (sistem::dosya::KlasorTasindi: the case folder chosen is no
// longer under its name, with {klasor} that name), "yakala.hata.disk_dolu" (DiskDolu, or any
// SistemHatasi of ENOSPC or EDQUOT),
// "yakala.hata.zaman_asimi" (any ZamanAsimi), "yakala.hata.veri_klasoru" (VeriKlasoruReddi: the
// program's own folders are not the user's alone, with {neden} from klasor_reddi_metni), else
// "yakala.hata.genel". A cancel is no failure: callers tell YakalamaIptal apart first.
std::string hata_anahtari(const std::exception_ptr& hata);
// Why a folder is refused, in the active language: "klasor_reddi.<reason>" ("bag", "yabanci",
// "yazilabilir", "yabanci_bag", "degisti") with {klasor}, the folder or link that failed, its
// writing direction isolated (shown, never logged).
std::string klasor_reddi_metni(const ozel_dosya::KlasorReddi& red);
// Why a folder could not be made or opened, in words of the active language: the refusal of
// a KlasorReddi (klasor_reddi_metni), else by the error number of the operating-system error:
// "klasor_sebebi.izin" (EACCES, EPERM), "klasor_sebebi.salt_okunur" (EROFS),
// "klasor_sebebi.dolu" (ENOSPC, EDQUOT), "klasor_sebebi.klasor_degil" (ENOTDIR: a file on the
// way), "klasor_sebebi.uzun" (ENAMETOOLONG), "klasor_sebebi.yok" (ENOENT), else
// "klasor_sebebi.diger" with {tur}, the error's type name.
std::string klasor_sebebi_metni(const std::exception_ptr& hata);
// The same for an error number alone.
std::string klasor_sebebi_metni(int hata_no);
// The whole text of a failed capture in the active language, as the Capture page and the batch
// rows show it: the sentence of `hata_anahtari` ({kod}: the browser's error code of
// SayfaAcilmadi; {tur}: the error's type name), then "yakala.hata.klasor_silindi" when the
// unfinished folder was removed or "yakala.hata.klasor_kaldi" when it stayed; an error without
// the removal flag came before any folder existed and says nothing of one. Names no address,
// and no path but that of a refused folder (in {neden}) and, for a full disk with the case
// folder `vaka` given, "yakala.hata.disk_dolu_klasor" with {klasor}, the case folder as the user
// chose it (both shown, never logged).
std::string hata_metni(const std::exception_ptr& hata, const std::filesystem::path& vaka = {});

// Writes the PDF report of a finished capture folder (the open folder the capture made) from
// the manifest as it lies there. `damgalanan` is the digest the stamps were asked for: a
// manifest whose bytes no longer give it raises ManifestHatasi ("manifest changed after it was
// stamped") and no report is written.
std::filesystem::path _rapor_yaz(const sistem::dosya::Klasor& klasor,
                                 const sistem::yakalayici::json::Deger& meta,
                                 const std::vector<DamgaSonucu>& damgalar,
                                 const std::string& damgalanan);

}  // namespace kestrova::arayuz::yakalama_isci

namespace kestrova::arayuz {
using yakalama_isci::Gorev;
}
