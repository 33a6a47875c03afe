/*
 * Builds two modal dialogs, one with the product's facts and links and one that shows the licence
 * text of a chosen component. A licence text travels from the selected row to an entry of
 * BILESENLER, from there to a file in the licence folder, and reaches the view only after its size
 * and encoding have been checked. The click, link and row handlers that do real work run inside
 * gunluk::koruyarak, so the methods behind them may throw. The folder override is the one piece of
 * mutable state outside the windows, and a mutex guards it.
 */
#include "kestrova/arayuz/hakkinda.hpp"

#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/arayuz/yardim_penceresi.hpp"
#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/ozel_dosya.hpp"
#include "kestrova/sistem/derleme.hpp"
#include "kestrova/sistem/dosya.hpp"
#include "kestrova/yollar.hpp"

#include <QDesktopServices>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

#include <fcntl.h>

#include <mutex>
#include <string>

namespace kestrova::arayuz::hakkinda {

namespace {

QString _D(std::string_view anahtar, std::initializer_list<ceviri::Alan> alanlar = {}) {
  return QString::fromStdString(ceviri::D(anahtar, alanlar));
}

// The length is passed on because a string_view need not end in a null character.
QString _q(std::string_view metin) {
  return QString::fromUtf8(metin.data(), static_cast<qsizetype>(metin.size()));
}

// Guards `_dizin` below, whose empty value means that no folder was set and the one beside the
// executable applies.
std::mutex _dizin_kilidi;
std::filesystem::path _dizin;

}  // namespace

// Returns a copy made under the lock, so a later change of the folder cannot alter a path already
// handed out. The inner block releases the lock before the executable's path is looked up. An
// executable /opt/a/prog gives /opt/a/kestrova/lisanslar.
std::filesystem::path lisans_dizini() {
  {
    std::lock_guard<std::mutex> k(_dizin_kilidi);
    if (!_dizin.empty()) return _dizin;
  }
  return std::filesystem::path(sistem::derleme::exe_yolu()).parent_path() / "kestrova" / "lisanslar";
}

// An empty path brings back the default folder. The change affects later reads only: a text
// already on screen stays until another row is selected.
void lisans_dizini_ayarla(const std::filesystem::path& dizin) {
  std::lock_guard<std::mutex> k(_dizin_kilidi);
  _dizin = dizin;
}

QString lisans_metni(std::string_view kod) {
  const std::filesystem::path yol = lisans_dizini() / (std::string(kod) + ".txt");
  // The installation may link its data files in place; a link to a regular file is read.
  const sistem::Tanitici fd = sistem::dosya::okumaya_ac(AT_FDCWD, yol.c_str(), true);
  const auto icerik = sistem::dosya::tamamini_oku(fd.fd(), LISANS_SINIRI);
  // An empty result means the file passes the limit of 8 << 20 = 8388608 bytes; the text is
  // refused whole, not cut.
  if (!icerik) throw GecersizDeger("licence text too large");
  // The result is dropped, as only the check matters. It must come before QString::fromUtf8, which
  // puts replacement characters in place of invalid bytes and reports nothing.
  cekirdek::metin::utf8_coz(*icerik);  // strict: an invalid sequence raises CozmeHatasi
  return QString::fromUtf8(icerik->data(), static_cast<qsizetype>(icerik->size()));
}

LisansPenceresi::LisansPenceresi(QWidget* ust) : QDialog(ust) {
  setWindowTitle(_D("lisans.baslik", {{"urun", URUN_ADI}}));
  // Wide enough for the 80 columns of a copyright file beside the list.
  bilesenler::ekrana_sigdir(this, {}, {1000, 620});
  auto* duzen = new QVBoxLayout(this);
  duzen->setContentsMargins(24, 24, 24, 24);
  duzen->setSpacing(12);
  auto* aciklama = bilesenler::soluk(_D("lisans.aciklama", {{"urun", URUN_ADI}}));
  aciklama->setWordWrap(true);
  duzen->addWidget(aciklama);
  auto* govde = new QHBoxLayout;
  duzen->addLayout(govde, 1);
  liste = new QListWidget;
  liste->setAccessibleName(_D("lisans.bilesenler"));
  liste->setFixedWidth(280);
  liste->setWordWrap(true);
  // Rows are added in the order of BILESENLER and the list is not sorted, so a row number is also
  // the index that `_goster` uses.
  for (const Bilesen& b : BILESENLER) liste->addItem(_q(b.ad));
  govde->addWidget(liste);
  metin = new QPlainTextEdit;
  metin->setReadOnly(true);
  metin->setAccessibleName(_D("lisans.metin"));
  metin->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QFont sabit = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  metin->setFont(sabit);
  govde->addWidget(metin, 1);
  auto* dugmeler = new QHBoxLayout;
  duzen->addLayout(dugmeler);
  dugmeler->addStretch(1);
  auto* kapat = new QPushButton(_D("genel.kapat"));
  kapat->setDefault(true);
  dugmeler->addWidget(kapat);
  connect(kapat, &QPushButton::clicked, this, &QDialog::accept);
  connect(liste, &QListWidget::currentRowChanged, this,
          [this](int satir) { gunluk::koruyarak([this, satir] { _goster(satir); }); });
  // Comes last on purpose: moving from no row to row 0 emits currentRowChanged, which fills the
  // text view. Before the connection is made, or before `metin` exists, this could not show the
  // first text.
  liste->setCurrentRow(0);
}

void LisansPenceresi::_goster(int satir) {
  // Qt reports -1 when no row is current. With 11 components, rows 0 to 10 pass and the text view
  // is left as it is for others.
  if (satir < 0 || satir >= static_cast<int>(BILESENLER.size())) return;
  const Bilesen& b = BILESENLER[static_cast<std::size_t>(satir)];
  try {
    // The text is read completely before the view is touched, so a failed read leaves no partial
    // text behind.
    metin->setPlainText(lisans_metni(b.kod));
  } catch (const Hata& e) {
    // A text that cannot be read is named as missing, never shown as another one's.
    metin->setPlainText(_D("lisans.okunamadi", {{"tur", e.tur_adi()}}));
  }
}

namespace {

// A label of links that Tab enters on a link: on its first from before it, on its last from
// after it. A plain label with links takes the focus first as a whole, showing nothing, and
// only the next Tab reaches a link.
class _BaglantiEtiketi : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  // The base class handles the event first; then the focus moves on to a link in the direction of
  // travel, forward for Tab and backward for Backtab. Other reasons, such as a mouse click, move
  // nothing. Text that is already selected, as a focused link is, stops the extra step, which
  // would otherwise skip that link.
  void focusInEvent(QFocusEvent* olay) override {
    QLabel::focusInEvent(olay);
    const bool ileri = olay->reason() == Qt::TabFocusReason;
    if ((ileri || olay->reason() == Qt::BacktabFocusReason) && !hasSelectedText())
      QLabel::focusNextPrevChild(ileri);
  }
};

}  // namespace

HakkindaPenceresi::HakkindaPenceresi(QWidget* ust) : QDialog(ust) {
  f1 = yardim_penceresi::f1_bagla(this, QStringLiteral("gizlilik"));
  setWindowTitle(bilesenler::erisim_metni(_D("menu.hakkinda", {{"urun", URUN_ADI}})));
  setMinimumWidth(480);

  auto* duzen = new QVBoxLayout(this);
  duzen->setContentsMargins(24, 24, 24, 24);
  duzen->setSpacing(12);

  auto* bas = new QHBoxLayout;
  bas->setSpacing(16);
  duzen->addLayout(bas);
  auto* simge = new QLabel;
  simge->setPixmap(bilesenler::urun_ikonu().pixmap(64, 64));
  bas->addWidget(simge);
  auto* sutun = new QVBoxLayout;
  sutun->setSpacing(4);
  bas->addLayout(sutun, 1);
  sutun->addWidget(bilesenler::baslik(QString::fromUtf8(URUN_ADI)));
  sutun->addWidget(bilesenler::soluk(_D("hakkinda.slogan")));

  duzen->addWidget(new QLabel(_D("hakkinda.surum", {{"surum", SURUM}})));
  duzen->addWidget(new QLabel(_D("hakkinda.telif")));

  // Only the mailbox leaves the program (to the system's mail program); the privacy text and
  // the licences are shown offline, by this window itself, so no web address is ever handed to
  // the desktop from here.
  const QString destek = QString::fromUtf8(DESTEK);
  // The arguments are all strings and are replaced in one pass, so a percent sign in a translated
  // text is not taken for a placeholder. %1 appears twice, as the mail target and as the visible
  // address.
  baglantilar = new _BaglantiEtiketi(
      QStringLiteral("<a href=\"mailto:%1\">%1</a><br><a href=\"%2\">%3</a><br><a href=\"%4\">%5</a>")
          .arg(destek, QString::fromUtf8(GIZLILIK_HEDEFI), _D("hakkinda.gizlilik"),
               QString::fromUtf8(LISANSLAR_HEDEFI), _D("hakkinda.lisanslar")));
  baglantilar->setTextFormat(Qt::RichText);
  // With external opening off, the label emits linkActivated instead of opening the target itself,
  // which leaves the decision to `_baglantiyi_ac`.
  baglantilar->setOpenExternalLinks(false);
  baglantilar->setTextInteractionFlags(Qt::TextBrowserInteraction);
  baglantilar->setFocusPolicy(Qt::StrongFocus);
  baglantilar->setAccessibleName(_D("hakkinda.baglantilar_erisim"));
  connect(baglantilar, &QLabel::linkActivated, this,
          [this](const QString& hedef) { gunluk::koruyarak([this, hedef] { _baglantiyi_ac(hedef); }); });
  duzen->addWidget(baglantilar);

  duzen->addWidget(bilesenler::ayirici());
  duzen->addWidget(bilesenler::soluk(_D("hakkinda.gizlilik_cumlesi")));

  auto* dugmeler = new QHBoxLayout;
  duzen->addLayout(dugmeler);
  gunluk_dugmesi = new QPushButton(_D("hakkinda.gunluk_ac"));
  dugmeler->addWidget(gunluk_dugmesi);
  lisans_dugmesi = new QPushButton(_D("hakkinda.lisans_dugmesi"));
  dugmeler->addWidget(lisans_dugmesi);
  dugmeler->addStretch(1);
  kapat = new QPushButton(_D("genel.kapat"));
  // Enter closes the window unless another button has the focus.
  kapat->setDefault(true);
  dugmeler->addWidget(kapat);

  connect(gunluk_dugmesi, &QPushButton::clicked, this,
          [this] { gunluk::koruyarak([this] { _gunluk_klasorunu_ac(); }); });
  connect(kapat, &QPushButton::clicked, this, &QDialog::accept);
  connect(lisans_dugmesi, &QPushButton::clicked, this,
          [this] { gunluk::koruyarak([this] { _lisanslari_goster(); }); });
}

// The window lives on the stack and exec returns only once it is closed, so each opening builds a
// fresh one that starts at the first component.
void HakkindaPenceresi::_lisanslari_goster() {
  LisansPenceresi lisanslar(this);
  lisanslar.exec();
}

void HakkindaPenceresi::_baglantiyi_ac(const QString& hedef) {
  if (hedef == QLatin1String(GIZLILIK_HEDEFI)) {
    yardim_penceresi::YardimPenceresi yardim(QStringLiteral("gizlilik"), this);
    yardim.exec();
  } else if (hedef == QLatin1String(LISANSLAR_HEDEFI)) {
    _lisanslari_goster();
  } else if (hedef.startsWith(QLatin1String("mailto:"))) {
    QDesktopServices::openUrl(QUrl(hedef));
  }
}

// The folder is prepared before the desktop is asked to open it; if that step throws, nothing is
// opened. QUrl::fromLocalFile keeps characters such as # in the path from being read as parts of a
// URL.
void HakkindaPenceresi::_gunluk_klasorunu_ac() {
  const std::string klasor = yollar::gunluk_dizini();
  ozel_dosya::acmak_icin_hazirla(klasor);
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(klasor)));
}

}  // namespace kestrova::arayuz::hakkinda
