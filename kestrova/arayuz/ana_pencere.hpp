// The main window: the navigation panel with the sections Capture, Cases and Verify, the page
// stack that follows it, the three pages with every widget the flows drive, the File, Tools and
// Help menus and the status bar.
//
// The window's members are the contract between its builders and its flows: a page or menu
// builder creates them, the flows reach them by name, so they are public. Members named with a
// leading underscore are the window's own state and operations; only the window and its tests
// touch them.
//
// Everything here runs on the user-interface thread. Every handler that Qt calls catches what
// it raises: a handled failure is logged by its type name, anything else goes to the hook for
// unexpected errors, and the window stays open.
#pragma once

#include "kestrova/arayuz/acici.hpp"
#include "kestrova/arayuz/ayarlar_penceresi.hpp"
#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/arayuz/hakkinda.hpp"
#include "kestrova/arayuz/yakalama_isci.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/sistem/ayarlar.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QString>
#include <QTextEdit>
#include <QVBoxLayout>

#include <array>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

class QAction;
class QCloseEvent;

namespace kestrova::arayuz::video_kaydedici {
class VideoKaydedici;
}

namespace kestrova::arayuz::ana_pencere {

using ayarlar_penceresi::AyarlarPenceresi;
using bilesenler::BirincilDugme;
using bilesenler::BosDurum;
using bilesenler::Kart;
using sistem::ayarlar::Ayarlar;
using video_kaydedici::VideoKaydedici;

// One section of the window: its code (the text key is "bolum." + code), the name of its icon
// and the help topic that F1 opens while it is in view.
struct Bolum {
  std::string_view kod;
  std::string_view simge;
  std::string_view konu;
};
// The sections in navigation order; the row of a section is the index of its page.
inline constexpr std::array<Bolum, 3> BOLUMLER = {{
    {"yakala", "camera", "baslarken"},
    {"vakalar", "folder_open", "vakalar"},
    {"dogrula", "shield_checkmark", "baslarken#4"},
}};

// The support mailbox that the Help menu's support entry writes to, the About window's.
inline constexpr const char* DESTEK = hakkinda::DESTEK;

// The capture contents in page order; the first five are always part of a capture, the last
// two are the options the user may tick.
inline constexpr std::array<std::string_view, 7> OZELLIKLER = {
    "ekran_goruntusu", "ozet", "zaman_damgasi", "rapor", "arsiv", "video", "kaydirarak"};
// Whether the content `kod` is one the user may switch on.
bool secimlik(std::string_view kod) noexcept;

// The three explained steps of the Verify page: code (text key "dogrula.adim." + code) and icon.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> DOGRULA_ADIMLARI = {{
    {"ozet", "search"}, {"damga", "clock"}, {"sonuc", "checkmark_circle"}}};

// The menu entries in menu-bar order: the menu's key, then per entry its key (empty for a
// separator) and its shortcut (portable key text, standard key, or none).
using Kisayol = std::variant<std::monostate, const char*, QKeySequence::StandardKey>;
struct MenuGirdisi {
  const char* anahtar;
  Kisayol kisayol;
};
struct Menu {
  const char* anahtar;
  std::vector<MenuGirdisi> girdiler;
};
const std::vector<Menu>& MENULER();

// The text of `anahtar` in the active language as a QString.
QString _D(std::string_view anahtar, std::initializer_list<ceviri::Alan> alanlar = {});

// Faint plain text that the user selects and copies with the mouse, as a selectable label
// does, but wrapped inside a word where that word alone is wider than the line: a manifest
// digest (64 hex digits, no space) breaks at the card's edge instead of widening the page.
// Copying gives the text as it is, a digest whole and without any break character in it, and
// a double click takes the whole digest. As tall as its lines at the width it is given; it asks
// for no more width than a few characters, takes no Tab stop and leaves the wheel to the page.
class SecilebilirMetin : public QTextEdit {
 public:
  // The mark after which a line may break inside a word: a zero-width space. The text as
  // read (text()), copied or dragged never holds it, and a double click selects the whole word
  // it stands in.
  static constexpr char16_t KIRILMA = u'\u200B';
  // `kelime` (a digest) with KIRILMA after every `parca` characters but the last: shown, it
  // breaks only there (at halves, quarters), never leaving a character alone on a line.
  static QString parcali(const QString& kelime, int parca);

  explicit SecilebilirMetin(QWidget* ust = nullptr);
  QString text() const;
  void setText(const QString& metin);
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int genislik) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void wheelEvent(QWheelEvent* olay) override;
  void changeEvent(QEvent* olay) override;
  void mouseDoubleClickEvent(QMouseEvent* olay) override;
  QMimeData* createMimeDataFromSelection() const override;

 private:
  // The faint text colour of the palette in force.
  void _renkle();
};

// The verdict list of the Verify page: as tall as its rows, up to the height of the page's
// view, so that a verdict of a few rows shows every one of them and the page scrolls to them,
// and a long one scrolls inside the list without the list ever standing taller than the view.
class KararListesi : public QListWidget {
 public:
  using QListWidget::QListWidget;
  QSize sizeHint() const override;

 protected:
  // The rows are laid out anew (filled, or wrapped at a new width): the height follows.
  void updateGeometries() override;
  void showEvent(QShowEvent* olay) override;
  bool eventFilter(QObject* nesne, QEvent* olay) override;

 private:
  // The scroll area of the page the list stands on, if any.
  const QScrollArea* _sayfa_alani() const;
  int _icerik_yuksekligi() const;
  int _son_yukseklik = -1;
  bool _izleniyor = false;
};

class AnaPencere : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the whole window over the shared settings `ayar` (the very object start-up keeps;
  // the window reads it and never writes it) and leaves it hidden. An error of any step (a
  // page, an icon, the first filling of the case list) leaves the constructor.
  explicit AnaPencere(Ayarlar& ayar);
  ~AnaPencere() override;

  // Built by the constructor.
  Ayarlar& _ayar;
  std::vector<Bolum> _bolumler;
  QStackedWidget* sayfalar = nullptr;
  QListWidget* gezinme = nullptr;

  // Capture page.
  QLineEdit* adres = nullptr;
  BirincilDugme* yakala = nullptr;
  QComboBox* vaka_secimi = nullptr;
  QPushButton* toplu = nullptr;
  Kart* ilerleme_karti = nullptr;
  QLabel* adim_etiketi = nullptr;
  QProgressBar* ilerleme_cubugu = nullptr;
  QPushButton* durdur = nullptr;
  QLabel* video_uyarisi = nullptr;
  Kart* sonuc_karti = nullptr;
  QLabel* sonuc_basligi = nullptr;
  SecilebilirMetin* sonuc_metni = nullptr;
  QPushButton* rapor_ac = nullptr;
  // The result card's button that opens the capture folder.
  QPushButton* klasor_ac = nullptr;
  // The result card's button that puts the manifest's digest on the clipboard.
  QPushButton* ozet_kopyala = nullptr;
  std::optional<std::filesystem::path> sonuc_klasoru;
  std::optional<std::filesystem::path> sonuc_raporu;
  // The capture folder of the result shown, as its result knows it (path, identity, the folder
  // held), for what opens it or its report.
  acici::BilinenKlasor _sonuc_yeri() const;
  // The capture whose result the result card shows, kept so that a rebuilt window shows it
  // again in its own language.
  std::optional<yakalama_isci::Cikti> _son_cikti;
  // The case the capture under way, and then the one the result card shows, went into: as the
  // case box named it when the capture started.
  QString _yakalama_vakasi;
  std::map<std::string, QCheckBox*, std::less<>> secenekler;
  // The state text of the report row: "Included" while the automatic report is on, else that
  // it is off and where to switch it on.
  QLabel* rapor_durumu = nullptr;

  // The window's task and exit state, set while the Capture page is built.
  Gorev* _gorev = nullptr;
  Gorev* _dogrulama = nullptr;
  // What a capture started from this page runs with: the product's authorities and engine
  // unless a test puts stand-ins here.
  yakalama_isci::GorevAyari _gorev_ayari;
  VideoKaydedici* _video = nullptr;
  bool _kapanacak = false;
  std::string _cikis_sebebi = "pencere_kapatma";

  // Cases page. `vaka_hatasi` tells why the case root could not be listed (hidden otherwise).
  BirincilDugme* yeni_vaka = nullptr;
  QListWidget* vaka_listesi = nullptr;
  BosDurum* vaka_bos = nullptr;
  QStackedWidget* vaka_yigini = nullptr;
  QLabel* vaka_hatasi = nullptr;

  // Verify page.
  BirincilDugme* dogrula = nullptr;
  // Beside the Verify button while a capture runs: why it waits.
  QLabel* dogrula_ipucu = nullptr;
  Kart* dogrula_karti = nullptr;
  QLabel* dogrula_basligi = nullptr;
  KararListesi* dogrula_sonucu = nullptr;
  // The outcome the result card shows (a result or the error), kept so that a rebuilt window
  // shows it again in its own language.
  std::optional<std::variant<yakalama_isci::DogrulamaSonucu, std::exception_ptr>> _son_dogrulama;

  // The frame.
  QWidget* _gezinme(const QIcon& urun_ikonu);
  static std::pair<QScrollArea*, QVBoxLayout*> _sayfa();
  static QVBoxLayout* _ust_yazi(const QString& baslik_metni, const QString& aciklama);

  // The pages.
  QWidget* _yakala_sayfasi();
  QHBoxLayout* _ozellik_satiri(std::string_view ozellik);
  QWidget* _vakalar_sayfasi();
  QWidget* _dogrula_sayfasi();

  // Menus and status bar.
  QAction* _eylem(QMenu* menu, const QString& metin, std::function<void()> isleyici,
                  const Kisayol& kisayol = {}, bool etkin = true);
  void _menuleri_kur();
  void _durum_cubugu();
  void _yakalamaya_git();
  // Tools > Verify: the Verify page, the keyboard on its button (on the verdict, while the
  // button waits for a capture).
  void _dogrulamaya_git();
  // Opens the help on `konu`, or on the topic of the section in view when none is given.
  void yardimi_ac(std::optional<QString> konu = std::nullopt);
  // The help topic `yardimi_ac` opens for `konu`.
  QString _yardim_konusu(const std::optional<QString>& konu) const;
  void _destege_yaz();
  void _hakkinda_ac();

  // Whether the automatic report is on in the settings (on when the setting is missing).
  bool rapor_otomatik() const;
  // Shows the report row as the settings have it now; the settings' receiver calls it after
  // each change.
  void rapor_durumunu_tazele();

  // The case list.
  std::filesystem::path vaka_koku() const;
  void vakalari_tazele();
  // The widest a case entry of the case box is shown, in pixels: a longer one is cut in its
  // middle, so that the box's list stays within the window's smallest width.
  static constexpr int SECIM_GENISLIGI = 480;
  // The role of a case-combo entry that holds the case's name as its case file has it.
  static constexpr int VAKA_ADI_ROLU = Qt::UserRole + 2;
  // A case's name cut to SECIM_GENISLIGI and kept to its own writing direction.
  QString _secim_kisalt(const QString& metin) const;
  // A case's name with its folder, each shortened on its own to fit SECIM_GENISLIGI together
  // and kept to its own writing direction (cekirdek::metin::yonu_yalit).
  QString _secim_kisalt(const QString& ad, const QString& klasor) const;
  void _vaka_etkin(QListWidgetItem* oge);
  // The item data role under which the case box and the case list keep each case's identity
  // (sistem::vakalar::Vaka::kimlik), beside its folder's path under Qt::UserRole.
  static constexpr int KIMLIK_ROLU = Qt::UserRole + 1;
  // The identity kept under KIMLIK_ROLU, when there is one.
  static std::optional<sistem::dosya::Kimlik> _kimlik(const QVariant& veri);
  // The note of the Cases page on a case root that takes no new case, with why (`neden`, an
  // error number of sistem::vakalar::yazilamama_nedeni).
  QString _vaka_kok_notu(int neden) const;

  // The operations the flows build on.
  void _yakala_durumu();
  void _mesgul(bool mesgul);
  void _yakala_baslat();
  // Gives `hedef` the keyboard focus when the keyboard is on page `sayfa` (a task's start and
  // end disable or hide the control that had it): a user who went to another page or to the
  // section list meanwhile keeps the focus there.
  void _sayfa_odagi(int sayfa, QWidget* hedef);
  void _adim(const std::string& kod);
  // The screenshot step's progress line: piece `sira` of `toplam`.
  void _parca(const yakalama_isci::EkranParcasi& parca);
  // The progress value of the screenshot step, the last one the video records.
  static int _ekran_adimi();
  // Scrolls the Capture page back to its top, its header in view.
  void _sayfa_basina();
  bool _gorev_bitti();
  void _menuden_cik();
  // Whether a close that the user asked for (the File menu, the window's close control) may go
  // on: while a capture runs, the user is asked first whether to stop it. True without a
  // question when no capture runs or a close is already under way.
  bool _kapatma_onayi();
  // Puts the digest of the result shown on the clipboard and says so.
  void _ozeti_kopyala();
  VideoKaydedici* _video_kaydedici();
  void _video_duraksadi();
  std::optional<sistem::yakalayici::Kaydirma> _kaydirma() const;
  void _toplu_ac();
  void _klasor_ac(const std::filesystem::path& klasor);
  void _vaka_klasorunu_ac();
  void _gunluk_klasorunu_ac();
  void yeni_vaka_olustur();
  // Creates the case `ad` under the case root, selects it and says so; false after a warning.
  bool vaka_olustur(const QString& ad);
  void _ayarlari_ac();
  void _dogrula_baslat();

  // The flows' ends: a capture's result and failure, a verification's result and failure.
  void _yakalama_bitti(const yakalama_isci::Cikti& cikti);
  // Fills the result card with the result of `cikti` in the active language and shows it.
  void _sonuc_goster(const yakalama_isci::Cikti& cikti);
  // `vaka`: the case folder the capture wrote into, named by a full-disk failure.
  void _yakalama_hatasi(const std::exception_ptr& hata, const std::filesystem::path& vaka = {});
  void _dogrulama_bitti(const yakalama_isci::DogrulamaSonucu& sonuc);
  void _dogrulama_hatasi(const std::exception_ptr& hata);
  // Fill the result card with a result or a failure, as the two handlers above do.
  void _dogrulama_sonucunu_goster(const yakalama_isci::DogrulamaSonucu& sonuc);
  void _dogrulama_hatasini_goster(const std::exception_ptr& hata);
  // The keyboard to the verdict list (to the button after a failure, which lists nothing), when
  // it is on the Verify page.
  void _karar_odagi();
  // A verification started from its button while no verdict stood on the page: the keyboard,
  // taken off the disabled button, goes to the verdict when it comes, unless the user has
  // moved it meanwhile.
  bool _karar_odagi_bekler = false;
  // Lets a task object go once it has reported back and clears its field.
  void _gorevi_birak(Gorev*& alan);
  // The one-line text of a stamp result; `dogrulama` for a stored stamp being verified.
  static QString _damga_satiri(const yakalama_isci::DamgaSonucu& d, bool dogrulama = false);
  // A case folder as the case combo's item data: every path that names the case's folder is
  // turned into the same text here, so that a case is found again whatever form of the case
  // root gave its path.
  static QString _vaka_verisi(const std::filesystem::path& klasor);

  // Whether the trimmed address may be handed to a capture: its key of refusal, or none.
  static std::optional<std::string_view> _adres_sorunu(const QString& adres);

 public slots:
  // Brings the window to the front (a second start of the program asks for it).
  void pencereyi_goster();

 public:
  // Whether the window may be thrown away and built anew now: no capture and no verification
  // runs and no modal dialog of any window is open. It only reads.
  bool yeniden_kurulabilir() const;
  // Takes over what the user sees in the window `eski` that this one replaces: the typed
  // address, the chosen case and options, the section in view and the last result card, each
  // in this window's language.
  void durumu_devral(const AnaPencere& eski);

 signals:
  void ayarlar_degisti(const kestrova::sistem::ayarlar::Ayarlar& ayar);

 protected:
  void closeEvent(QCloseEvent* olay) override;
  // Sees the window's first paint and then has the event loop finish the address field.
  bool event(QEvent* olay) override;

 private:
  // What the first frame does not show and the user can use only once it is on the screen:
  // the clear button of the address field (its icon costs a look through the icon theme and
  // the loading of the image plugins). Run once, right after the first paint.
  void _ilk_boyamadan_sonra();
  bool _ilk_boyama_bekleniyor = true;
};

}  // namespace kestrova::arayuz::ana_pencere

namespace kestrova::arayuz {
using ana_pencere::AnaPencere;
}
