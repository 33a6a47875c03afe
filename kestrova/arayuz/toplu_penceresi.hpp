// The batch capture window: a list of addresses, typed, pasted or imported from a text file,
// captured one after the other into new capture folders of one case, each through the whole
// capture task (capture, time stamps, the automatic report when it is on).
//
// The input is counted on every change (addresses, invalid lines, repeats, the limit); the
// start button is enabled exactly while the list holds an address and no batch runs. While a
// batch runs the input is read-only, each address has a row with its state, and a close
// request stops the batch and is carried out once the batch has reported back. After a stop,
// the window remembers which addresses of the list were captured; the next start asks whether
// to capture only the others or the whole list again. The window shows the addresses, always
// as plain text, and never logs one.
#pragma once

#include "kestrova/arayuz/acici.hpp"
#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/arayuz/yakalama_isci.hpp"
#include "kestrova/cekirdek/toplu.hpp"

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QString>

#include <any>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QCloseEvent;

namespace kestrova::arayuz::video_kaydedici {
class VideoKaydedici;
}

namespace kestrova::arayuz::toplu_penceresi {

using yakalama_isci::Kaydirma;
using yakalama_isci::TopluSonuc;
using video_kaydedici::VideoKaydedici;

// The largest address file imported: 1 MiB, far above EN_COK addresses of ordinary length.
// A larger file is refused before it is read, one that grows past it while it is read too.
inline constexpr std::size_t DOSYA_SINIRI = 1u << 20;

// The text of an imported address file: a UTF-8 byte order mark at its very start dropped,
// CR LF pairs and lone CRs turned into LF. None for a file that is not text in UTF-8: one
// with an ill-formed sequence (a file in another encoding, whose changed letters would make
// other addresses) or with a NUL byte (a binary file).
std::optional<QString> dosya_metni(std::string_view bayt);

class TopluPenceresi : public QDialog {
  Q_OBJECT

 public:
  // `vaka_kimligi`: the case folder as the case list knew it (sistem::vakalar::Vaka::kimlik);
  // without it, the folder at `vaka` as the window opens. Every capture of the window takes only
  // that very folder, and "Open case folder" opens only it. `vaka_adi`: the case's name as its
  // case file holds it; without it the window names the case by its folder.
  TopluPenceresi(std::filesystem::path vaka, bool rapor_otomatik = true, QWidget* ust = nullptr,
                 std::optional<Kaydirma> kaydirma = std::nullopt, VideoKaydedici* video = nullptr,
                 std::optional<sistem::dosya::Kimlik> vaka_kimligi = std::nullopt,
                 std::optional<std::string> vaka_adi = std::nullopt);

  // State.
  const std::filesystem::path _vaka;
  const std::optional<sistem::dosya::Kimlik> _vaka_kimligi;
  const bool _rapor_otomatik;
  const std::optional<Kaydirma> _kaydirma;
  VideoKaydedici* const _video;
  Gorev* _gorev = nullptr;
  bool _kapanacak = false;
  // A stop was asked for during the running batch (the summary says so).
  bool _durduruldu = false;
  // How many addresses of the running batch have ended (captured or failed); should the task
  // itself fail, their results are lost with it, and their rows say so.
  int _biten = 0;
  // How many addresses of the running batch have begun (reported a step): the one under way
  // when a stop ends the batch reads "stopped", those after it "skipped".
  int _baslayan = 0;
  // The row of each address handed to the running batch, in the batch's order.
  std::vector<int> _gorev_satirlari;
  // The results the running batch has reported as its addresses ended, in its order: what the
  // rows show should the task itself fail and its own result list be lost.
  std::vector<TopluSonuc> _bilinenler;
  // How many addresses of the last stopped batch were captured without a time stamp (the next
  // start offers them again, among those not yet captured).
  int _damgasiz_onceden = 0;
  // The addresses of the list that a stopped batch captured with a time stamp, with their
  // capture folders; empty once a batch has ended with every address done. A capture without a
  // time stamp counts as not yet captured: the next start offers it again.
  std::map<std::string, acici::BilinenKlasor> _onceden;
  cekirdek::toplu::Liste _liste;
  QShortcut* f1 = nullptr;
  // What every batch hands its capture tasks besides the addresses (the authorities, the
  // engine's waits, the engine itself); the product's defaults unless replaced (tests).
  yakalama_isci::GorevAyari _gorev_ayari;
  // The file picker: (caption, start folder, filter) -> the chosen file, empty when
  // cancelled. The platform's picker unless replaced (tests).
  std::function<QString(const QString& baslik, const QString& klasor, const QString& suzgec)>
      _dosya_secici;

  // Widgets.
  QPlainTextEdit* girdi = nullptr;
  QPushButton* dosyadan = nullptr;
  QLabel* sayim = nullptr;
  QListWidget* sonuclar = nullptr;
  QLabel* ozet = nullptr;
  QPushButton* durdur = nullptr;
  bilesenler::BirincilDugme* baslat = nullptr;

  // Input and count.
  void _say();
  void _dosyadan_al();
  // Replaces the input with the text of the file `yol`, or tells why it cannot.
  void _dosyadan_oku(const QString& yol);
  void _klasoru_ac();
  // Opens the capture folder of a captured row (while its path still leads to it, else says
  // why); false for any other row.
  bool _satiri_ac(QListWidgetItem* oge);
  // The item data role under which a captured row keeps its folder's identity, beside its path
  // under Qt::UserRole.
  static constexpr int KIMLIK_ROLU = Qt::UserRole + 1;
  // The capture folder a row keeps.
  static acici::BilinenKlasor _satir_klasoru(const QListWidgetItem* oge);
  // The identity of the folder at `vaka` now; none when it cannot be opened.
  static std::optional<sistem::dosya::Kimlik> _simdiki_kimlik(const std::filesystem::path& vaka);
  void _durdur();

  // The run.
  void _satir(int sira, const QString& durum);
  // The row `sira` with its state `durum` (which names the folder) and its capture folder
  // `klasor`, which activating the row opens; `damgasiz`: the capture has no time stamp.
  void _klasorlu_satir(int sira, const QString& durum, const acici::BilinenKlasor& klasor,
                       bool damgasiz = false);
  // The row `sira` as its address ended: captured ("toplu.durum.tamam"), captured without a
  // time stamp ("toplu.durum.damgasiz"), either into a folder that has since been moved or
  // replaced ("…_tasindi"), each with the note that its report could not be written where it
  // could not; or failed with its cause in words.
  void _sonuc_satiri(int sira, const TopluSonuc& sonuc);
  void _baslat();
  // After a stop: what the next start captures of a list in which `onceden` of its `toplam`
  // addresses are captured already. Asked in a message box.
  enum class Devam { kalan, hepsi, vazgec };
  // How many addresses of `liste` a start that takes only the remaining ones captures: those
  // that no stopped batch captured with a time stamp. The summary after a stop and the next
  // start's question both count with it.
  int _kalan(const std::vector<std::string>& liste) const;
  Devam _devam_sor(int onceden, int toplam, int damgasiz = 0);
  void _ilerleme(const std::any& olay);
  void _bitti(const std::vector<TopluSonuc>& sonuc_listesi);
  void _gorev_hatasi(const std::exception_ptr& hata);
  void _durdurup_kapat();
  void reject() override;

 protected:
  bool eventFilter(QObject* nesne, QEvent* olay) override;
  void closeEvent(QCloseEvent* olay) override;

 private:
  // The end of a batch; `hata_turu` names the failure of the batch task itself.
  void _sonlandir(const std::vector<TopluSonuc>& sonuc_listesi,
                  std::optional<std::string> hata_turu);
};

}  // namespace kestrova::arayuz::toplu_penceresi

namespace kestrova::arayuz {
using toplu_penceresi::TopluPenceresi;
}
