// The main window's three pages (Capture, Cases, Verify) and the case list.
#include "kestrova/arayuz/ana_pencere.hpp"

#include "kestrova/arayuz/acici.hpp"

#include "kestrova/arayuz/ana_pencere_ic.hpp"
#include "kestrova/arayuz/halvorinde_tema/simgeler.hpp"
#include "kestrova/arayuz/halvorinde_tema/tema.hpp"
#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/ozel_dosya.hpp"
#include "kestrova/sistem/vakalar.hpp"
#include "kestrova/yollar.hpp"

#include <QAbstractItemView>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QPalette>
#include <QTextDocument>
#include <QResizeEvent>
#include <QShowEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace kestrova::arayuz::ana_pencere {
namespace {

using _ic::duz;
using _ic::koru;
using _ic::q;

// Height of one case-list row (name over date).
constexpr int VAKA_SATIRI = 48;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Selectable text

SecilebilirMetin::SecilebilirMetin(QWidget* ust) : QTextEdit(ust) {
  setReadOnly(true);
  setAcceptRichText(false);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Like a label: not a Tab stop, focused by a click (for the keyboard's copy).
  setFocusPolicy(Qt::ClickFocus);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setLineWrapMode(QTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setTabChangesFocus(true);
  document()->setDocumentMargin(0);
  // The card shows through, as behind a label.
  viewport()->setAutoFillBackground(false);
  QSizePolicy politika(QSizePolicy::Preferred, QSizePolicy::Preferred);
  politika.setHeightForWidth(true);
  setSizePolicy(politika);
  _renkle();
}

QString SecilebilirMetin::parcali(const QString& kelime, int parca) {
  QString sonuc;
  for (qsizetype i = 0; i < kelime.size(); i += parca) {
    if (i > 0) sonuc += QChar(KIRILMA);
    sonuc += kelime.mid(i, parca);
  }
  return sonuc;
}

QString SecilebilirMetin::text() const { return toPlainText().remove(QChar(KIRILMA)); }

void SecilebilirMetin::mouseDoubleClickEvent(QMouseEvent* olay) {
  QTextEdit::mouseDoubleClickEvent(olay);
  // The word under the mouse, across the marks that only let it break.
  QTextCursor imlec = textCursor();
  if (!imlec.hasSelection()) return;
  const QString blok = imlec.block().text();
  const int konum = imlec.block().position();
  int bas = imlec.selectionStart() - konum, son = imlec.selectionEnd() - konum;
  const auto harf = [&](int i) { return i >= 0 && i < blok.size() && blok[i].isLetterOrNumber(); };
  while (bas > 0 && blok[bas - 1] == QChar(KIRILMA) && harf(bas - 2))
    for (bas -= 2; harf(bas - 1);) --bas;
  while (son < blok.size() && blok[son] == QChar(KIRILMA) && harf(son + 1))
    for (son += 2; harf(son);) ++son;
  imlec.setPosition(konum + bas);
  imlec.setPosition(konum + son, QTextCursor::KeepAnchor);
  setTextCursor(imlec);
}

QMimeData* SecilebilirMetin::createMimeDataFromSelection() const {
  // Plain text only, without the marks.
  auto* veri = new QMimeData;
  veri->setText(textCursor().selection().toPlainText().remove(QChar(KIRILMA)));
  return veri;
}

void SecilebilirMetin::setText(const QString& metin) {
  setPlainText(metin);
  updateGeometry();
}

int SecilebilirMetin::heightForWidth(int genislik) const {
  const std::unique_ptr<QTextDocument> belge(document()->clone());
  const QMargins k = contentsMargins();
  belge->setTextWidth(std::max(1, genislik - k.left() - k.right()));
  return static_cast<int>(std::ceil(belge->size().height())) + k.top() + k.bottom();
}

QSize SecilebilirMetin::sizeHint() const {
  const int genislik = fontMetrics().averageCharWidth() * 48;
  return {genislik, heightForWidth(genislik)};
}

QSize SecilebilirMetin::minimumSizeHint() const {
  return {fontMetrics().averageCharWidth() * 8, fontMetrics().height()};
}

void SecilebilirMetin::wheelEvent(QWheelEvent* olay) { olay->ignore(); }

void SecilebilirMetin::changeEvent(QEvent* olay) {
  QTextEdit::changeEvent(olay);
  // A new palette (a theme change) brings a new faint colour; the font one a new height.
  if (olay->type() == QEvent::PaletteChange) {
    if (palette().color(QPalette::Text) != palette().color(QPalette::PlaceholderText)) _renkle();
  } else if (olay->type() == QEvent::FontChange) {
    updateGeometry();
  }
}

void SecilebilirMetin::_renkle() {
  QPalette p = palette();
  for (auto grup : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(grup, QPalette::Text, p.color(grup, QPalette::PlaceholderText));
  }
  setPalette(p);
}

// ---------------------------------------------------------------------------------------------
// The verdict list

const QScrollArea* KararListesi::_sayfa_alani() const {
  for (const QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (const auto* alan = qobject_cast<const QScrollArea*>(w)) return alan;
  }
  return nullptr;
}

void KararListesi::showEvent(QShowEvent* olay) {
  QListWidget::showEvent(olay);
  // The page's view taller or shorter (the window resized): the bound of the height moves.
  if (const QScrollArea* alan = _sayfa_alani(); alan != nullptr && !_izleniyor) {
    alan->viewport()->installEventFilter(this);
    _izleniyor = true;
  }
  updateGeometry();
}

bool KararListesi::eventFilter(QObject* nesne, QEvent* olay) {
  if (olay->type() == QEvent::Resize && nesne->isWidgetType() &&
      static_cast<QWidget*>(nesne)->height() != static_cast<QResizeEvent*>(olay)->oldSize().height())
    updateGeometry();
  return QListWidget::eventFilter(nesne, olay);
}

int KararListesi::_icerik_yuksekligi() const {
  const_cast<KararListesi*>(this)->executeDelayedItemsLayout();
  return contentsSize().height() + 2 * frameWidth();
}

QSize KararListesi::sizeHint() const {
  int yukseklik = _icerik_yuksekligi();
  // No taller than the view of the page that holds it.
  if (const QScrollArea* alan = _sayfa_alani())
    yukseklik = std::min(yukseklik, alan->viewport()->height());
  return {QListWidget::sizeHint().width(), std::max(yukseklik, minimumHeight())};
}

void KararListesi::updateGeometries() {
  QListWidget::updateGeometries();
  const int yukseklik = _icerik_yuksekligi();
  if (yukseklik == _son_yukseklik) return;
  _son_yukseklik = yukseklik;
  updateGeometry();
}

// ---------------------------------------------------------------------------------------------
// Capture page

QWidget* AnaPencere::_yakala_sayfasi() {
  auto [sayfa_alani, sayfa_duzeni] = _sayfa();
  std::unique_ptr<QScrollArea> sayfa(sayfa_alani);
  // Made inside the page stack from the start: a page polished outside the window is
  // polished again, every widget of it, when the stack takes it. It joins the stack's
  // pages only when the constructor adds it.
  sayfa->setParent(sayfalar);
  const ceviri::Alan urun{"urun", URUN_ADI};

  sayfa_duzeni->addLayout(
      _ust_yazi(_D("yakala.baslik"), _D("yakala.aciklama", {urun})));
  sayfa_duzeni->addWidget(bilesenler::bilgi_seridi(_D("yakala.bilgi", {urun})));

  // Address and case.
  {
    auto [kart, duzen] = bilesenler::kart();
    sayfa_duzeni->addWidget(kart);
    duzen->addWidget(duz(bilesenler::altbaslik(_D("yakala.sayfa"))));
    adres = new QLineEdit;
    adres->setPlaceholderText(_D("yakala.adres_ipucu"));
    yakala = bilesenler::birincil_dugme(_D("yakala.dugme"));
    auto* adres_etiketi = duz(new QLabel(_D("yakala.adres")));
    adres_etiketi->setBuddy(adres);
    duzen->addWidget(adres_etiketi);
    auto* adres_satiri = new QHBoxLayout;
    duzen->addLayout(adres_satiri);
    adres_satiri->addWidget(adres, 1);
    adres_satiri->addWidget(yakala);
    vaka_secimi = new QComboBox;
    vaka_secimi->setAccessibleName(_D("yakala.vaka_erisim"));
    // A long case name neither widens the window nor runs its list past it: the box keeps a
    // modest width and every entry is cut in its middle (whole in its tooltip).
    vaka_secimi->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    vaka_secimi->setMinimumContentsLength(24);
    vaka_secimi->view()->setTextElideMode(Qt::ElideMiddle);
    toplu = new QPushButton(_D("yakala.toplu"));
    auto* vaka_etiketi = duz(new QLabel(_D("yakala.vaka")));
    vaka_etiketi->setBuddy(vaka_secimi);
    duzen->addWidget(vaka_etiketi);
    auto* vaka_satiri = new QHBoxLayout;
    duzen->addLayout(vaka_satiri);
    vaka_satiri->addWidget(vaka_secimi, 1);
    vaka_satiri->addWidget(toplu);
  }

  // Progress.
  {
    auto [kart, duzen] = bilesenler::kart();
    ilerleme_karti = kart;
    kart->hide();
    sayfa_duzeni->addWidget(kart);
    adim_etiketi = duz(bilesenler::altbaslik(QString()));
    adim_etiketi->setWordWrap(true);
    duzen->addWidget(adim_etiketi);
    auto* satir = new QHBoxLayout;
    duzen->addLayout(satir);
    ilerleme_cubugu = new QProgressBar;
    ilerleme_cubugu->setRange(
        0, static_cast<int>(sistem::yakalayici::ADIMLAR.size() + yakalama_isci::SON_ADIMLAR.size()));
    ilerleme_cubugu->setAccessibleName(_D("yakala.ilerleme"));
    // The fill in the accent fill colour, so that it stands out from the empty part (the light
    // highlight tint of selections would not), with its text colour on it; kept on every theme
    // change.
    {
      QProgressBar* cubuk = ilerleme_cubugu;
      auto boya = [cubuk] {
        const auto& b = halvorinde_tema::tema::etkin_belirtecler();
        QPalette p = cubuk->palette();
        auto renk = [](std::string_view r) {
          return QColor(QString::fromLatin1(r.data(), static_cast<qsizetype>(r.size())));
        };
        for (auto grup : {QPalette::Active, QPalette::Inactive}) {
          p.setColor(grup, QPalette::Highlight, renk(b.vurgu_dolgu));
          p.setColor(grup, QPalette::HighlightedText, renk(b.vurgu_dolgu_metin));
        }
        cubuk->setPalette(p);
      };
      boya();
      connect(halvorinde_tema::tema::tema_degisti_sinyali(), &halvorinde_tema::tema::TemaSinyalleri::degisti,
              cubuk, [boya] { koru(boya); });
    }
    satir->addWidget(ilerleme_cubugu, 1);
    durdur = new QPushButton(_D("yakala.durdur"));
    satir->addWidget(durdur);
    video_uyarisi = duz(bilesenler::soluk(QString()));
    video_uyarisi->setWordWrap(true);
    video_uyarisi->hide();
    duzen->addWidget(video_uyarisi);
  }

  // Result.
  QPushButton* klasor_dugmesi = nullptr;
  {
    auto [kart, duzen] = bilesenler::kart();
    sonuc_karti = kart;
    kart->hide();
    sayfa_duzeni->addWidget(kart);
    // Headlines that carry a sentence (and a folder's name) wrap at the card's width.
    sonuc_basligi = duz(bilesenler::altbaslik(QString()));
    sonuc_basligi->setWordWrap(true);
    duzen->addWidget(sonuc_basligi);
    sonuc_metni = new SecilebilirMetin;
    sonuc_metni->setAccessibleName(_D("yakala.sonuc_erisim"));
    duzen->addWidget(sonuc_metni);
    auto* satir = new QHBoxLayout;
    duzen->addLayout(satir);
    rapor_ac = new QPushButton(_D("yakala.rapor_ac"));
    rapor_ac->hide();
    satir->addWidget(rapor_ac);
    klasor_dugmesi = new QPushButton(_D("yakala.klasor_ac"));
    klasor_ac = klasor_dugmesi;
    satir->addWidget(klasor_dugmesi);
    // The digest whole, by keyboard as by mouse.
    ozet_kopyala = new QPushButton(_D("yakala.ozet_kopyala"));
    satir->addWidget(ozet_kopyala);
    satir->addStretch(1);
    sonuc_klasoru.reset();
    sonuc_raporu.reset();
  }

  _gorev = nullptr;
  _dogrulama = nullptr;
  _video = nullptr;
  _kapanacak = false;
  _cikis_sebebi = "pencere_kapatma";

  // Contents.
  {
    auto [kart, duzen] = bilesenler::kart();
    sayfa_duzeni->addWidget(kart);
    duzen->addWidget(duz(bilesenler::altbaslik(_D("yakala.icerik"))));
    duzen->addWidget(duz(bilesenler::soluk(_D("yakala.icerik_aciklama"))));
    secenekler.clear();
    for (auto kod : OZELLIKLER) duzen->addLayout(_ozellik_satiri(kod));
  }
  sayfa_duzeni->addStretch(1);

  connect(yakala, &QPushButton::clicked, this, [this] { koru([this] { _yakala_baslat(); }); });
  connect(adres, &QLineEdit::returnPressed, yakala, &QPushButton::click);
  connect(adres, &QLineEdit::textChanged, this, [this] { koru([this] { _yakala_durumu(); }); });
  connect(toplu, &QPushButton::clicked, this, [this] { koru([this] { _toplu_ac(); }); });
  connect(durdur, &QPushButton::clicked, this, [this] {
    koru([this] {
      if (_gorev != nullptr) _gorev->iptal_et();
    });
  });
  connect(klasor_dugmesi, &QPushButton::clicked, this, [this] {
    koru([this] {
      if (sonuc_klasoru) acici::klasoru_ac(this, acici::Tur::yakalama, _sonuc_yeri());
    });
  });
  connect(ozet_kopyala, &QPushButton::clicked, this, [this] { koru([this] { _ozeti_kopyala(); }); });
  connect(rapor_ac, &QPushButton::clicked, this, [this] {
    koru([this] {
      if (sonuc_raporu) {
        acici::dosyayi_ac(this, _sonuc_yeri(), sonuc_raporu->filename().string(),
                          _son_cikti ? _son_cikti->rapor_kimligi : std::nullopt);
      }
    });
  });
  return sayfa.release();
}

QHBoxLayout* AnaPencere::_ozellik_satiri(std::string_view ozellik) {
  const std::string kod(ozellik);
  auto satir = std::make_unique<QHBoxLayout>();
  satir->setSpacing(12);
  auto* sutun = new QVBoxLayout;
  sutun->setSpacing(0);
  satir->addLayout(sutun, 1);

  auto* kutu = new QCheckBox(_D("ozellik." + kod + ".ad"));
  sutun->addWidget(kutu);
  const bool istege_bagli = secimlik(ozellik);
  kutu->setChecked(!istege_bagli);
  kutu->setEnabled(istege_bagli);
  secenekler[kod] = kutu;

  auto* aciklama = duz(bilesenler::soluk(_D("ozellik." + kod + ".aciklama")));
  aciklama->setIndent(24);
  sutun->addWidget(aciklama);
  auto* durum = duz(bilesenler::soluk(_D(istege_bagli ? "yakala.istege_bagli" : "yakala.dahil")));
  satir->addWidget(durum, 0, Qt::AlignVCenter | Qt::AlignRight);
  if (kod == "rapor") {
    rapor_durumu = durum;
    rapor_durumunu_tazele();
  }
  return satir.release();
}

bool AnaPencere::rapor_otomatik() const {
  const auto it = _ayar.find("rapor_otomatik");
  return it == _ayar.end() || !it->is_boolean() || it->get<bool>();
}

void AnaPencere::rapor_durumunu_tazele() {
  const auto kutu = secenekler.find("rapor");
  if (rapor_durumu == nullptr || kutu == secenekler.end()) return;
  const bool acik = rapor_otomatik();
  kutu->second->setChecked(acik);
  rapor_durumu->setText(_D(acik ? "yakala.dahil" : "yakala.rapor_kapali"));
}

// ---------------------------------------------------------------------------------------------
// Cases page and the case list

QWidget* AnaPencere::_vakalar_sayfasi() {
  auto [sayfa_alani, sayfa_duzeni] = _sayfa();
  std::unique_ptr<QScrollArea> sayfa(sayfa_alani);
  sayfa->setParent(sayfalar);  // as the Capture page

  auto* ust = new QHBoxLayout;
  sayfa_duzeni->addLayout(ust);
  ust->addLayout(_ust_yazi(_D("vakalar.baslik"), _D("vakalar.aciklama")), 1);
  auto* klasor_dugmesi = new QPushButton(_D("vakalar.klasor"));
  ust->addWidget(klasor_dugmesi, 0, Qt::AlignTop);
  bilesenler::simge_bagla(
      klasor_dugmesi, [klasor_dugmesi](const QIcon& simge) { klasor_dugmesi->setIcon(simge); },
      QStringLiteral("folder_open"));
  connect(klasor_dugmesi, &QPushButton::clicked, this,
          [this] { koru([this] { _vaka_klasorunu_ac(); }); });
  yeni_vaka = bilesenler::birincil_dugme(_D("vakalar.yeni"));
  ust->addWidget(yeni_vaka, 0, Qt::AlignTop);
  connect(yeni_vaka, &QPushButton::clicked, this, [this] { koru([this] { yeni_vaka_olustur(); }); });

  vaka_hatasi = duz(bilesenler::soluk(QString()));
  vaka_hatasi->hide();
  sayfa_duzeni->addWidget(vaka_hatasi);

  vaka_listesi = new QListWidget;
  vaka_listesi->setIconSize(QSize(20, 20));
  vaka_listesi->setSpacing(2);
  vaka_listesi->setAccessibleName(_D("vakalar.liste"));
  connect(vaka_listesi, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* oge) { koru([this, oge] { _vaka_etkin(oge); }); });
  vaka_bos = bilesenler::bos_durum(QStringLiteral("folder_open"), _D("vakalar.bos"),
                                   _D("vakalar.bos_dugme"), [this] { yeni_vaka_olustur(); });
  vaka_yigini = new QStackedWidget;
  vaka_yigini->addWidget(vaka_bos);
  vaka_yigini->addWidget(vaka_listesi);
  sayfa_duzeni->addWidget(vaka_yigini, 1);
  return sayfa.release();
}

std::filesystem::path AnaPencere::vaka_koku() const {
  const auto it = _ayar.find("vaka_koku");
  if (it != _ayar.end() && it->is_string() && !it->get<std::string>().empty()) {
    return it->get<std::string>();
  }
  return yollar::varsayilan_vaka_koku();
}

void AnaPencere::vakalari_tazele() {
  std::vector<sistem::vakalar::Vaka> vakalar;
  std::optional<std::string> okuma_hatasi;
  std::optional<std::string> kok_reddi;  // why the root was refused, in words
  try {
    vakalar = sistem::vakalar::listele(vaka_koku());
  } catch (const ozel_dosya::KlasorReddi& e) {
    // A root another user could change: the folder and why, as a new case is refused.
    okuma_hatasi = tur_adi(e);
    kok_reddi = yakalama_isci::klasor_reddi_metni(e);
    _ic::log().error("case root could not be listed: %s", *okuma_hatasi);
  } catch (const SistemHatasi& e) {
    // An unreadable case root leaves the window usable: no case, and the reason in view.
    okuma_hatasi = tur_adi(e);
    _ic::log().error("case root could not be listed: %s", *okuma_hatasi);
  }

  const QVariant onceki = vaka_secimi->currentData();
  vaka_listesi->clear();
  vaka_secimi->clear();
  // One icon for every row: each drawing reads and renders its file anew.
  std::optional<QIcon> klasor_simgesi;
  for (const auto& v : vakalar) {
    // A name, and a folder named after it, keep their writing direction to themselves: an
    // override or a right-to-left script in them never turns the date or words beside them.
    const QString ad = QString::fromStdString(cekirdek::metin::yonu_yalit(v.ad));
    const QString yol = _vaka_verisi(v.yol);
    const QString tarih = QString::fromStdString(v.olusturma.substr(0, 10));
    // Two cases of alike names ("a/b" twice: "a-b" and "a-b (2)") differ only in their
    // folders: the folder is named wherever it is not the name itself.
    const std::string klasor = v.yol.filename().string();
    const bool klasor_farkli = klasor != v.ad;
    const std::string yalin_klasor = cekirdek::metin::yonu_yalit(klasor);
    const QString alt_satir =
        klasor_farkli
            ? _D("vakalar.tarih_klasor", {{"tarih", tarih.toStdString()}, {"klasor", yalin_klasor}})
            : tarih;
    if (!klasor_simgesi) {
      klasor_simgesi = halvorinde_tema::simgeler::simge(QStringLiteral("folder_open"));
    }
    auto* oge = new QListWidgetItem(*klasor_simgesi, ad + QLatin1Char('\n') + alt_satir);
    oge->setData(Qt::UserRole, yol);
    oge->setData(KIMLIK_ROLU, QVariant::fromValue(v.kimlik));
    oge->setSizeHint(QSize(0, VAKA_SATIRI));
    oge->setToolTip(ad + QLatin1Char('\n') + alt_satir);
    vaka_listesi->addItem(oge);
    const QString secim_metni =
        klasor_farkli
            ? _D("yakala.vaka_klasorlu", {{"ad", ad.toStdString()}, {"klasor", yalin_klasor}})
            : ad;
    const QString ham_ad = QString::fromStdString(v.ad);
    vaka_secimi->addItem(
        klasor_farkli ? _secim_kisalt(ham_ad, QString::fromStdString(klasor))
                      : _secim_kisalt(ham_ad),
        yol);
    vaka_secimi->setItemData(vaka_secimi->count() - 1, secim_metni, Qt::ToolTipRole);
    // The case is known by its folder as listed: a capture takes only that very folder.
    vaka_secimi->setItemData(vaka_secimi->count() - 1, QVariant::fromValue(v.kimlik), KIMLIK_ROLU);
    vaka_secimi->setItemData(vaka_secimi->count() - 1, ham_ad, VAKA_ADI_ROLU);
  }
  if (vakalar.empty()) vaka_secimi->addItem(_D("yakala.vaka_yok"));
  vaka_secimi->setEnabled(!vakalar.empty() && _gorev == nullptr);
  if (onceki.isValid()) {
    vaka_secimi->setCurrentIndex(std::max(0, vaka_secimi->findData(onceki)));
  }
  vaka_yigini->setCurrentWidget(vakalar.empty() ? static_cast<QWidget*>(vaka_bos) : vaka_listesi);
  QString not_metni;
  if (okuma_hatasi) {
    not_metni = kok_reddi ? _D("vakalar.kok_reddi", {{"neden", *kok_reddi}})
                          : _D("vakalar.okunamadi", {{"tur", *okuma_hatasi}});
  } else if (const int neden = sistem::vakalar::yazilamama_nedeni(vaka_koku())) {
    // A root that can be read but takes no new case is said to be so, with why, before the
    // user tries.
    not_metni = _vaka_kok_notu(neden);
  }
  vaka_hatasi->setText(not_metni);
  vaka_hatasi->setVisible(!not_metni.isEmpty());
  _yakala_durumu();
}

QString AnaPencere::_secim_kisalt(const QString& metin) const {
  // Cut first and kept to its own writing direction after, as below.
  return QString::fromStdString(cekirdek::metin::yonu_yalit(
      vaka_secimi->fontMetrics().elidedText(metin, Qt::ElideMiddle, SECIM_GENISLIGI).toStdString()));
}

QString AnaPencere::_secim_kisalt(const QString& ad, const QString& klasor) const {
  const QFontMetrics olcu = vaka_secimi->fontMetrics();
  const QString butun = _D("yakala.vaka_klasorlu",
                           {{"ad", cekirdek::metin::yonu_yalit(ad.toStdString())},
                            {"klasor", cekirdek::metin::yonu_yalit(klasor.toStdString())}});
  if (olcu.horizontalAdvance(butun) <= SECIM_GENISLIGI) return butun;
  // The name and its folder are each shortened on their own, the folder to at most a third of
  // the width, so that the beginning and end of both stay readable in their places.
  const QString kisa_klasor = olcu.elidedText(klasor, Qt::ElideMiddle, SECIM_GENISLIGI / 3);
  const int kalan =
      SECIM_GENISLIGI -
      olcu.horizontalAdvance(_D("yakala.vaka_klasorlu", {{"ad", ""}, {"klasor", kisa_klasor.toStdString()}}));
  const QString kisa_ad = olcu.elidedText(ad, Qt::ElideMiddle, std::max(kalan, SECIM_GENISLIGI / 3));
  // Each is cut first and kept to its own writing direction after, so that the cut cannot
  // drop the end of its isolation.
  return _D("yakala.vaka_klasorlu",
            {{"ad", cekirdek::metin::yonu_yalit(kisa_ad.toStdString())},
             {"klasor", cekirdek::metin::yonu_yalit(kisa_klasor.toStdString())}});
}

void AnaPencere::_vaka_etkin(QListWidgetItem* oge) {
  if (oge == nullptr) return;
  const QVariant yol = oge->data(Qt::UserRole);
  if (!yol.isValid()) return;
  acici::klasoru_ac(this, acici::Tur::vaka,
                    {yol.toString().toStdString(), _kimlik(oge->data(KIMLIK_ROLU))});
}

std::optional<sistem::dosya::Kimlik> AnaPencere::_kimlik(const QVariant& veri) {
  if (!veri.canConvert<sistem::dosya::Kimlik>()) return std::nullopt;
  return veri.value<sistem::dosya::Kimlik>();
}

acici::BilinenKlasor AnaPencere::_sonuc_yeri() const {
  acici::BilinenKlasor k{sonuc_klasoru.value_or(std::filesystem::path()), std::nullopt};
  if (_son_cikti && _son_cikti->yakalama.klasor == k.yol) {
    k.kimlik = _son_cikti->kimlik;
    k.tutulan = _son_cikti->yakalama.dizin;
  }
  return k;
}

QString AnaPencere::_vaka_kok_notu(int neden) const {
  return _D("vakalar.yazilamaz",
            {{"klasor", cekirdek::metin::yonu_yalit(vaka_koku().lexically_normal().string())},
             {"neden", yakalama_isci::klasor_sebebi_metni(neden)}});
}

// ---------------------------------------------------------------------------------------------
// Verify page

QWidget* AnaPencere::_dogrula_sayfasi() {
  auto [sayfa_alani, sayfa_duzeni] = _sayfa();
  std::unique_ptr<QScrollArea> sayfa(sayfa_alani);
  sayfa->setParent(sayfalar);  // as the Capture page

  sayfa_duzeni->addLayout(
      _ust_yazi(_D("dogrula.baslik"), _D("dogrula.aciklama", {{"urun", URUN_ADI}})));
  {
    auto [kart, duzen] = bilesenler::kart();
    sayfa_duzeni->addWidget(kart);
    duzen->addWidget(duz(bilesenler::altbaslik(_D("dogrula.neler"))));
    for (const auto& [kod, simge] : DOGRULA_ADIMLARI) {
      auto* satir = new QHBoxLayout;
      duzen->addLayout(satir);
      satir->addWidget(bilesenler::simgeli_etiket(q(simge)), 0, Qt::AlignTop);
      satir->addWidget(duz(bilesenler::soluk(_D("dogrula.adim." + std::string(kod)))), 1);
    }
  }
  {
    auto* satir = new QHBoxLayout;
    sayfa_duzeni->addLayout(satir);
    dogrula_ipucu = duz(bilesenler::soluk(QString()));
    dogrula_ipucu->setWordWrap(true);
    dogrula_ipucu->hide();
    satir->addWidget(dogrula_ipucu, 1);
    satir->addStretch(0);
    dogrula = bilesenler::birincil_dugme(_D("dogrula.dugme"));
    satir->addWidget(dogrula, 0, Qt::AlignRight);
    connect(dogrula, &QPushButton::clicked, this, [this] { koru([this] { _dogrula_baslat(); }); });
  }
  {
    auto [kart, duzen] = bilesenler::kart();
    dogrula_karti = kart;
    // The verdict is a sentence: it wraps at the card's width, and so do the result rows,
    // so the page never grows wider than the window.
    dogrula_basligi = duz(bilesenler::altbaslik(QString()));
    dogrula_basligi->setWordWrap(true);
    dogrula_sonucu = new KararListesi;
    dogrula_sonucu->setWordWrap(true);
    dogrula_sonucu->setResizeMode(QListView::Adjust);
    dogrula_sonucu->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    dogrula_sonucu->setTextElideMode(Qt::ElideNone);
    dogrula_sonucu->setAccessibleName(_D("dogrula.sonuc_erisim"));
    dogrula_sonucu->setMinimumHeight(160);
    duzen->addWidget(dogrula_basligi);
    duzen->addWidget(dogrula_sonucu);
    kart->hide();
    sayfa_duzeni->addWidget(kart);
  }
  sayfa_duzeni->addStretch(1);
  return sayfa.release();
}

}  // namespace kestrova::arayuz::ana_pencere
