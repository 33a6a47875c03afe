#include "kestrova/arayuz/toplu_penceresi.hpp"

#include "kestrova/arayuz/ana_pencere_ic.hpp"
#include "kestrova/arayuz/acici.hpp"
#include "kestrova/arayuz/klasor_secici.hpp"
#include "kestrova/arayuz/video_kaydedici.hpp"
#include "kestrova/arayuz/yardim_penceresi.hpp"
#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/sistem/dosya.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QStringList>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QtMath>
#include <QVBoxLayout>

#include <fcntl.h>

#include <cerrno>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace kestrova::arayuz::toplu_penceresi {

namespace {

using ana_pencere::_ic::duz;
using ana_pencere::_ic::koru;

const gunluk::Gunlukcu _log("kestrova.arayuz.toplu_penceresi");

QString _D(std::string_view anahtar, std::initializer_list<ceviri::Alan> alanlar = {}) {
  return QString::fromStdString(ceviri::D(anahtar, alanlar));
}

QString _urun() { return QString::fromUtf8(URUN_ADI); }

// How many invalid lines the count names by number.
constexpr std::size_t GOSTERILEN_GECERSIZ = 5;

// The role of a row's flag: its capture has no time stamp.
constexpr int DAMGASIZ_ROLU = Qt::UserRole + 2;

using Olay = std::pair<int, std::string>;

// Text in UTF-16 or UTF-32 rather than binary data: a byte order mark of either, or NUL bytes
// that stand at one fixed place of every two-byte unit (the high bytes of ASCII letters), with
// the other byte of those units not NUL.
bool _utf16_ya_da_32(std::string_view bayt) {
  for (std::string_view bom : {std::string_view("\xFF\xFE", 2), std::string_view("\xFE\xFF", 2),
                               std::string_view("\0\0\xFE\xFF", 4)}) {
    if (bayt.starts_with(bom)) return true;
  }
  if (bayt.size() < 2 || bayt.size() % 2 != 0) return false;
  std::size_t cift_nul = 0, tek_nul = 0, birimler = bayt.size() / 2;
  for (std::size_t i = 0; i + 1 < bayt.size(); i += 2) {
    const bool a = bayt[i] == '\0', b = bayt[i + 1] == '\0';
    if (a && !b) ++cift_nul;
    if (b && !a) ++tek_nul;
  }
  // Nearly every unit an ASCII letter of one byte order.
  return std::max(cift_nul, tek_nul) * 10 >= birimler * 9;
}

// A result row with its whole text wrapped to the list's width: at spaces where it can, inside
// a word (a long address) where it must, so no row is cut and the list never scrolls
// sideways. The style draws the rest of the row (background, selection, focus frame).
class _SarganSatir : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& secenek, const QModelIndex& sira) const override {
    QStyleOptionViewItem o(secenek);
    initStyleOption(&o, sira);
    const auto* liste = qobject_cast<const QAbstractItemView*>(o.widget);
    const int genislik = liste != nullptr ? liste->viewport()->width() : o.rect.width();
    const QString metin = o.text;
    // The style's height of a row of one line, and what the wrapped text adds to it.
    o.text = QStringLiteral("x");
    const QSize tek = _stil(o)->sizeFromContents(QStyle::CT_ItemViewItem, &o, QSize(), o.widget);
    o.rect = QRect(0, 0, genislik, tek.height());
    const int satir_genisligi = _metin_alani(o).width();
    // The view asks again on every change of any row; a long text is laid out once per width.
    const bool uzun = metin.size() > UZUN;
    if (uzun) {
      const auto bilinen = _uzunlar.constFind(metin);
      if (bilinen != _uzunlar.constEnd() && bilinen->first == genislik)
        return QSize(genislik, bilinen->second);
    }
    const qreal bir = _yukseklik(o.text, o, satir_genisligi);
    const qreal hepsi = _yukseklik(metin, o, satir_genisligi);
    const int yukseklik = tek.height() + qCeil(hepsi - bir);
    if (uzun) {
      if (_uzunlar.size() >= 64) _uzunlar.clear();
      _uzunlar.insert(metin, {genislik, yukseklik});
    }
    return QSize(genislik, yukseklik);
  }

  void paint(QPainter* boyaci, const QStyleOptionViewItem& secenek,
             const QModelIndex& sira) const override {
    QStyleOptionViewItem o(secenek);
    initStyleOption(&o, sira);
    const QString metin = o.text;
    o.text.clear();
    _stil(o)->drawControl(QStyle::CE_ItemViewItem, &o, boyaci, o.widget);
    o.text = metin;
    const QRect alan = _metin_alani(o);
    // A long text keeps its last layout: every paint of its row would lay it out again.
    QTextLayout kisa(metin, o.font);
    QTextLayout* duzen = &kisa;
    qreal yukseklik = 0;
    if (metin.size() > UZUN) {
      if (!_son || _son->text() != metin || _son_genislik != alan.width() ||
          _son->font() != o.font) {
        _son = std::make_unique<QTextLayout>(metin, o.font);
        _son_genislik = alan.width();
        _son_yukseklik = _diz(*_son, o, alan.width());
      }
      duzen = _son.get();
      yukseklik = _son_yukseklik;
    } else {
      yukseklik = _diz(kisa, o, alan.width());
    }
    const QPalette::ColorGroup grup = !(o.state & QStyle::State_Enabled) ? QPalette::Disabled
                                      : (o.state & QStyle::State_Active)  ? QPalette::Active
                                                                          : QPalette::Inactive;
    boyaci->save();
    const bool secili = o.state & QStyle::State_Selected;
    boyaci->setPen(o.palette.color(grup, secili ? QPalette::HighlightedText : QPalette::Text));
    duzen->draw(boyaci, QPointF(alan.left(), alan.top() + (alan.height() - yukseklik) / 2));
    boyaci->restore();
  }

 private:
  static const QStyle* _stil(const QStyleOptionViewItem& o) {
    return o.widget != nullptr ? o.widget->style() : QApplication::style();
  }
  // Where the style puts a row's text, less the margin it keeps on either side of it.
  static QRect _metin_alani(const QStyleOptionViewItem& o) {
    const QStyle* stil = _stil(o);
    const int pay = stil->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, o.widget) + 1;
    return stil->subElementRect(QStyle::SE_ItemViewItemText, &o, o.widget)
        .adjusted(pay, 0, -pay, 0);
  }
  // A text of more than a few thousand characters (a pasted line that holds no address worth
  // the name) wraps anywhere: looking for word boundaries in it would take a time growing with
  // its square.
  static constexpr qsizetype UZUN = 4096;
  // The heights of long texts, by text: (the list's width, the row's height).
  mutable QHash<QString, std::pair<int, int>> _uzunlar;
  // The layout of the long text painted last, at its width, and the height of its lines.
  mutable std::unique_ptr<QTextLayout> _son;
  mutable int _son_genislik = 0;
  mutable qreal _son_yukseklik = 0;

  // Lays `duzen` out in lines of `genislik`; gives the height of its lines.
  static qreal _diz(QTextLayout& duzen, const QStyleOptionViewItem& o, int genislik) {
    QTextOption secenek;
    secenek.setWrapMode(duzen.text().size() > UZUN ? QTextOption::WrapAnywhere
                                                   : QTextOption::WrapAtWordBoundaryOrAnywhere);
    secenek.setTextDirection(o.direction);
    duzen.setTextOption(secenek);
    qreal yukseklik = 0;
    duzen.beginLayout();
    for (QTextLine satir = duzen.createLine(); satir.isValid(); satir = duzen.createLine()) {
      satir.setLineWidth(std::max(genislik, 1));
      satir.setPosition(QPointF(0, yukseklik));
      yukseklik += satir.height();
    }
    duzen.endLayout();
    return yukseklik;
  }
  static qreal _yukseklik(const QString& metin, const QStyleOptionViewItem& o, int genislik) {
    QTextLayout duzen(metin, o.font);
    return _diz(duzen, o, genislik);
  }
};

}  // namespace

std::optional<QString> dosya_metni(std::string_view bayt) {
  if (bayt.starts_with("\xEF\xBB\xBF")) bayt.remove_prefix(3);
  if (bayt.find('\0') != std::string_view::npos || !cekirdek::metin::utf8_gecerli(bayt)) {
    return std::nullopt;
  }
  const std::u32string kod = cekirdek::metin::utf8_coz(bayt);
  std::u32string satirlar;
  satirlar.reserve(kod.size());
  for (std::size_t i = 0; i < kod.size(); ++i) {
    if (kod[i] != U'\r') {
      satirlar.push_back(kod[i]);
      continue;
    }
    satirlar.push_back(U'\n');
    if (i + 1 < kod.size() && kod[i + 1] == U'\n') ++i;
  }
  return QString::fromUcs4(satirlar.data(), static_cast<qsizetype>(satirlar.size()));
}

TopluPenceresi::TopluPenceresi(std::filesystem::path vaka, bool rapor_otomatik, QWidget* ust,
                               std::optional<Kaydirma> kaydirma, VideoKaydedici* video,
                               std::optional<sistem::dosya::Kimlik> vaka_kimligi,
                               std::optional<std::string> vaka_adi)
    : QDialog(ust),
      _vaka(std::move(vaka)),
      _vaka_kimligi(vaka_kimligi ? vaka_kimligi : _simdiki_kimlik(_vaka)),
      _rapor_otomatik(rapor_otomatik),
      _kaydirma(kaydirma),
      _video(video),
      f1(yardim_penceresi::f1_bagla(this, QStringLiteral("baslarken#3"))),
      _dosya_secici([this](const QString& baslik, const QString& klasor, const QString& suzgec) {
        return klasor_secici::dosya_sec(this, baslik, klasor, suzgec);
      }) {
  setWindowTitle(_D("toplu.baslik", {{"urun", URUN_ADI}}));
  bilesenler::ekrana_sigdir(this, {640, 520}, {});

  auto* duzen = new QVBoxLayout(this);
  duzen->setContentsMargins(24, 24, 24, 24);
  duzen->setSpacing(12);

  // The case by its name, as the case list shows it; its folder beside it where the two differ
  // (a name with "/" has a folder of another name).
  const std::string klasor_adi = (_vaka.filename().empty() ? _vaka.parent_path().filename()
                                                            : _vaka.filename())
                                     .string();
  const std::string ad = vaka_adi.value_or(klasor_adi);
  const std::string vaka_metni =
      ad == klasor_adi ? cekirdek::metin::yonu_yalit(ad)
                       : ceviri::D("yakala.vaka_klasorlu",
                                   {{"ad", cekirdek::metin::yonu_yalit(ad)},
                                    {"klasor", cekirdek::metin::yonu_yalit(klasor_adi)}});
  duzen->addWidget(duz(bilesenler::soluk(_D("toplu.aciklama", {{"vaka", vaka_metni}}))));

  auto* ust_satir = new QHBoxLayout;
  auto* etiket = new QLabel(_D("toplu.adresler"));
  ust_satir->addWidget(etiket, 1);
  dosyadan = new QPushButton(_D("toplu.dosyadan"));
  connect(dosyadan, &QPushButton::clicked, this, [this] { koru([this] { _dosyadan_al(); }); });
  ust_satir->addWidget(dosyadan);
  duzen->addLayout(ust_satir);

  girdi = new QPlainTextEdit;
  girdi->setPlaceholderText(QStringLiteral("https://\u2026\nhttps://\u2026"));
  girdi->setAccessibleName(_D("toplu.adresler_erisim"));
  // One address per line, wrapped at the editor's width so that nothing scrolls sideways:
  // anywhere, since an address has no spaces to wrap at (and looking for them lays a long line
  // out over and over: a pasted or imported line of a megabyte would hold the window for
  // minutes).
  girdi->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  girdi->setWordWrapMode(QTextOption::WrapAnywhere);
  // An address list holds no tabs: Tab and Shift+Tab move between the controls.
  girdi->setTabChangesFocus(true);
  etiket->setBuddy(girdi);
  connect(girdi, &QPlainTextEdit::textChanged, this, [this] { koru([this] { _say(); }); });
  duzen->addWidget(girdi, 1);

  sayim = duz(bilesenler::soluk(QString()));
  duzen->addWidget(sayim);

  sonuclar = new QListWidget;
  sonuclar->setAccessibleName(_D("toplu.sonuclar_erisim"));
  // Rows wrap at the list's width (their reasons are sentences, their addresses can be long).
  sonuclar->setItemDelegate(new _SarganSatir(sonuclar));
  sonuclar->setWordWrap(true);
  sonuclar->setResizeMode(QListView::Adjust);
  sonuclar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sonuclar->setTextElideMode(Qt::ElideNone);
  // A captured row opens its capture folder (double click, or Enter on the row).
  connect(sonuclar, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* oge) { koru([this, oge] { _satiri_ac(oge); }); });
  sonuclar->installEventFilter(this);
  sonuclar->hide();
  duzen->addWidget(sonuclar, 1);

  ozet = duz(new QLabel);
  ozet->setWordWrap(true);
  ozet->hide();
  duzen->addWidget(ozet);

  auto* dugmeler = new QHBoxLayout;
  auto* klasor = new QPushButton(_D("toplu.klasor"));
  connect(klasor, &QPushButton::clicked, this, [this] { koru([this] { _klasoru_ac(); }); });
  dugmeler->addWidget(klasor);
  dugmeler->addStretch(1);
  durdur = new QPushButton(_D("toplu.durdur"));
  durdur->setEnabled(false);
  connect(durdur, &QPushButton::clicked, this, [this] { koru([this] { _durdur(); }); });
  dugmeler->addWidget(durdur);
  baslat = bilesenler::birincil_dugme(_D("toplu.baslat"));
  connect(baslat, &QPushButton::clicked, this, [this] { koru([this] { _baslat(); }); });
  dugmeler->addWidget(baslat);
  auto* kapat = new QPushButton(_D("genel.kapat"));
  connect(kapat, &QPushButton::clicked, this, [this] { koru([this] { reject(); }); });
  dugmeler->addWidget(kapat);
  duzen->addLayout(dugmeler);

  _say();
  // The window opens ready for typing (or pasting) the addresses.
  girdi->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------------------------
// Input and count

void TopluPenceresi::_say() {
  _liste = cekirdek::toplu::adresleri_ayikla(girdi->toPlainText().toStdString());
  const auto sayi = [](std::size_t n) { return static_cast<long long>(n); };
  QStringList satirlar;
  satirlar << _D("toplu.sayim",
                 {{"adres", ceviri::D_sayi("toplu.sayim_adres", sayi(_liste.adresler.size()))},
                  {"gecersiz", ceviri::D_sayi("toplu.sayim_gecersiz", sayi(_liste.gecersiz.size()))},
                  {"tekrar", ceviri::D_sayi("toplu.sayim_tekrar", sayi(_liste.tekrar))}});
  if (_liste.fazla > 0) {
    satirlar << _D("toplu.fazla", {{"en_cok", cekirdek::toplu::EN_COK}, {"fazla", _liste.fazla}});
  }
  // One explanation of what an address must be, then the numbers of the first invalid lines.
  if (!_liste.gecersiz.empty()) {
    const std::size_t gosterilen = std::min(_liste.gecersiz.size(), GOSTERILEN_GECERSIZ);
    QStringList numaralar;
    for (std::size_t i = 0; i < gosterilen; ++i) {
      numaralar << QString::number(static_cast<qulonglong>(_liste.gecersiz[i].first));
    }
    QString liste = numaralar.join(QStringLiteral(", "));
    if (_liste.gecersiz.size() > gosterilen) {
      liste += QLatin1Char(' ') + QString::fromStdString(ceviri::D_sayi(
                                      "toplu.gecersiz_daha", sayi(_liste.gecersiz.size() - gosterilen)));
    }
    satirlar << QString::fromStdString(ceviri::D_sayi("toplu.gecersiz_satirlar",
                                                  sayi(_liste.gecersiz.size()),
                                                  {{"satirlar", liste.toStdString()}}));
    satirlar << _D("toplu.gecersiz_aciklama");
  }
  sayim->setText(satirlar.join(QLatin1Char('\n')));
  baslat->setEnabled(!_liste.adresler.empty() && _gorev == nullptr);
}

void TopluPenceresi::_dosyadan_al() {
  const QString yol = _dosya_secici(_D("toplu.dosya_sec"), QString::fromStdString(_vaka.string()),
                                    _D("toplu.dosya_turu"));
  if (yol.isEmpty()) return;
  _dosyadan_oku(yol);
}

void TopluPenceresi::_dosyadan_oku(const QString& yol) {
  std::optional<std::string> icerik;
  try {
    // The user chose the file, so a link to it is followed; a FIFO or a device is refused
    // without waiting on it, and a file past the cap is refused before it is read.
    const sistem::Tanitici dosya =
        sistem::dosya::okumaya_ac(AT_FDCWD, QFile::encodeName(yol).constData(), true);
    icerik = sistem::dosya::tamamini_oku(dosya.fd(), DOSYA_SINIRI);
  } catch (const SistemHatasi& e) {
    _log.error("address file could not be read: %s", tur_adi(e));
    // What is no regular file (a folder, a FIFO, a device) is named as such: checking that
    // it exists and may be read would not help.
    const bool duzenli_degil = dynamic_cast<const KlasorOlan*>(&e) != nullptr ||
                               e.hata_no() == EINVAL;
    QMessageBox::warning(this, _urun(),
                         _D(duzenli_degil ? "toplu.dosya_duzenli_degil" : "toplu.dosya_okunamadi"));
    return;
  }
  if (!icerik) {
    QMessageBox::warning(this, _urun(), _D("toplu.dosya_buyuk", {{"sinir", DOSYA_SINIRI >> 20}}));
    return;
  }
  const std::optional<QString> metin = dosya_metni(*icerik);
  if (!metin) {
    // A NUL byte never stands in a UTF-8 text file; a file in UTF-16 or UTF-32 (whose NUL bytes
    // are halves of its letters) is text in another encoding, as is any other that is not UTF-8.
    const bool ikili = icerik->find('\0') != std::string::npos && !_utf16_ya_da_32(*icerik);
    _log.warning("address file refused: %s", ikili ? "binary" : "not UTF-8");
    QMessageBox::warning(this, _urun(), _D(ikili ? "toplu.dosya_ikili" : "toplu.dosya_kodlama"));
    return;
  }
  girdi->setPlainText(*metin);
}

bool TopluPenceresi::_satiri_ac(QListWidgetItem* oge) {
  if (oge == nullptr) return false;
  const QVariant klasor = oge->data(Qt::UserRole);
  if (!klasor.isValid()) return false;
  acici::klasoru_ac(this, acici::Tur::yakalama, _satir_klasoru(oge));
  return true;
}

acici::BilinenKlasor TopluPenceresi::_satir_klasoru(const QListWidgetItem* oge) {
  acici::BilinenKlasor k{oge->data(Qt::UserRole).toString().toStdString(), std::nullopt};
  const QVariant kimlik = oge->data(KIMLIK_ROLU);
  if (kimlik.canConvert<sistem::dosya::Kimlik>()) k.kimlik = kimlik.value<sistem::dosya::Kimlik>();
  return k;
}

std::optional<sistem::dosya::Kimlik> TopluPenceresi::_simdiki_kimlik(
    const std::filesystem::path& vaka) {
  try {
    return sistem::dosya::Klasor::ac(vaka).kimlik();
  } catch (const SistemHatasi&) {
    // A case folder that cannot be opened now: each capture meets it and says why.
    return std::nullopt;
  }
}

bool TopluPenceresi::eventFilter(QObject* nesne, QEvent* olay) {
  bool yutuldu = false;
  koru([&] {
    // Enter on a captured row opens its folder; on any row it stops there, so it never
    // reaches the dialog's default button and starts no batch (a row shows its whole reason
    // already).
    if (nesne == sonuclar && olay->type() == QEvent::KeyPress) {
      const int tus = static_cast<QKeyEvent*>(olay)->key();
      if (tus == Qt::Key_Return || tus == Qt::Key_Enter) {
        _satiri_ac(sonuclar->currentItem());
        yutuldu = true;
      }
    }
  });
  return yutuldu || QDialog::eventFilter(nesne, olay);
}

void TopluPenceresi::_klasoru_ac() {
  acici::klasoru_ac(this, acici::Tur::vaka, {_vaka, _vaka_kimligi});
}

void TopluPenceresi::_durdur() {
  if (_gorev == nullptr) return;
  _durduruldu = true;
  _gorev->iptal_et();
}

// ---------------------------------------------------------------------------------------------
// The run

void TopluPenceresi::_satir(int sira, const QString& durum) {
  const auto i = static_cast<std::size_t>(sira);
  sonuclar->item(sira)->setText(_D("toplu.satir", {{"no", sira + 1},
                                                   {"adres", _liste.adresler.at(i)},
                                                   {"durum", durum.toStdString()}}));
}

void TopluPenceresi::_klasorlu_satir(int sira, const QString& durum,
                                     const acici::BilinenKlasor& klasor, bool damgasiz) {
  _satir(sira, durum);
  QListWidgetItem* oge = sonuclar->item(sira);
  oge->setData(Qt::UserRole, QString::fromStdString(klasor.yol.string()));
  if (klasor.kimlik) oge->setData(KIMLIK_ROLU, QVariant::fromValue(*klasor.kimlik));
  oge->setData(DAMGASIZ_ROLU, damgasiz);
  oge->setToolTip(_D("toplu.satir_ac"));
}

void TopluPenceresi::_sonuc_satiri(int sira, const TopluSonuc& s) {
  if (s.cikti) {
    // A folder whose name no longer led to it by the capture's end is named as made, and said
    // to have moved.
    const bool damgasiz = !yakalama_isci::damgali(*s.cikti);
    const char* anahtar = damgasiz ? (s.cikti->tasindi ? "toplu.durum.damgasiz_tasindi"
                                                       : "toplu.durum.damgasiz")
                                   : (s.cikti->tasindi ? "toplu.durum.tamam_tasindi"
                                                       : "toplu.durum.tamam");
    QString durum = _D(anahtar, {{"klasor", s.cikti->yakalama.klasor.filename().string()}});
    // A report that could not be written is said on the row, as on the result card.
    if (s.cikti->rapor_hatasi) {
      durum = _D(s.cikti->rapor_disk_dolu ? "toplu.durum.rapor_disk_dolu" : "toplu.durum.rapor_hatasi",
                 {{"durum", durum.toStdString()}});
    }
    _klasorlu_satir(sira, durum, {s.cikti->yakalama.klasor, s.cikti->kimlik}, damgasiz);
    return;
  }
  // The cause in words; a result that carries no error keeps its short text.
  const std::string hata = s.neden ? yakalama_isci::hata_metni(s.neden, _vaka) : s.hata;
  _satir(sira, _D("toplu.durum.basarisiz", {{"hata", hata}}));
}

TopluPenceresi::Devam TopluPenceresi::_devam_sor(int onceden, int toplam, int damgasiz) {
  const int kalan = toplam - onceden;
  std::string soru = kalan > 0 ? ceviri::D_sayi("toplu.devam.soru", onceden, {{"toplam", toplam}})
                               : ceviri::D_sayi("toplu.devam.hepsi_yakalandi", toplam);
  // Those without a time stamp are among the remaining ones.
  if (damgasiz > 0) soru += "\n\n" + ceviri::D_sayi("toplu.devam.damgasiz", damgasiz);
  QMessageBox kutu(QMessageBox::Question, _urun(), QString::fromStdString(soru),
                   QMessageBox::NoButton, this);
  QPushButton* kalanlar = nullptr;
  if (kalan > 0) {
    kalanlar = kutu.addButton(QString::fromStdString(ceviri::D_sayi("toplu.devam.kalan", kalan)),
                              QMessageBox::AcceptRole);
  }
  QPushButton* hepsi = kutu.addButton(
      QString::fromStdString(ceviri::D_sayi("toplu.devam.hepsi", toplam)), QMessageBox::ActionRole);
  QPushButton* vazgec = kutu.addButton(_D("genel.iptal"), QMessageBox::RejectRole);
  // Enter takes the answer that captures nothing a second time.
  kutu.setDefaultButton(kalanlar != nullptr ? kalanlar : vazgec);
  kutu.setEscapeButton(vazgec);
  kutu.exec();
  if (kutu.clickedButton() == hepsi) return Devam::hepsi;
  if (kalanlar != nullptr && kutu.clickedButton() == kalanlar) return Devam::kalan;
  return Devam::vazgec;
}

int TopluPenceresi::_kalan(const std::vector<std::string>& liste) const {
  return static_cast<int>(std::count_if(
      liste.begin(), liste.end(), [this](const std::string& a) { return _onceden.count(a) == 0; }));
}

void TopluPenceresi::_baslat() {
  if (_gorev != nullptr || _liste.adresler.empty()) return;
  const std::vector<std::string> liste = _liste.adresler;
  const int toplam = static_cast<int>(liste.size());
  // After a stop, the addresses of this list that the stopped batch captured.
  const int onceden = toplam - _kalan(liste);
  bool yalniz_kalan = false;
  if (onceden > 0) {
    const bool gorunurdu = isVisible();
    const Devam cevap = _devam_sor(onceden, toplam, _damgasiz_onceden);
    if (cevap == Devam::vazgec) return;
    yalniz_kalan = cevap == Devam::kalan;
    // The window may have been closed, or the list changed, while the question was open.
    if ((gorunurdu && !isVisible()) || _gorev != nullptr || _liste.adresler != liste) return;
  }

  std::vector<std::string> adresler;
  _gorev_satirlari.clear();
  sonuclar->clear();
  for (int i = 0; i < toplam; ++i) {
    auto* oge = new QListWidgetItem;
    sonuclar->addItem(oge);
    const auto once = _onceden.find(liste[static_cast<std::size_t>(i)]);
    if (yalniz_kalan && once != _onceden.end()) {
      _klasorlu_satir(i, _D("toplu.durum.onceden", {{"klasor", once->second.yol.filename().string()}}),
                      once->second);
      continue;
    }
    _satir(i, _D("toplu.durum.bekliyor"));
    _gorev_satirlari.push_back(i);
    adresler.push_back(liste[static_cast<std::size_t>(i)]);
  }
  sonuclar->show();
  ozet->hide();
  girdi->setReadOnly(true);
  dosyadan->setEnabled(false);
  _durduruldu = false;
  _biten = 0;
  _baslayan = 0;
  _bilinenler.clear();

  auto* gorev = new Gorev(yakalama_isci::toplu_gorevi(adresler, _vaka, _rapor_otomatik,
                                                      _kaydirma, _video, _gorev_ayari,
                                                      _vaka_kimligi),
                          this);
  _gorev = gorev;
  connect(gorev, &Gorev::ilerleme, this,
          [this](const std::any& olay) { koru([&] { _ilerleme(olay); }); });
  connect(gorev, &Gorev::bitti, this, [this](const std::any& sonuc) {
    koru([&] {
      if (const auto* liste = std::any_cast<std::vector<TopluSonuc>>(&sonuc)) {
        _bitti(*liste);
      } else {
        _gorev_hatasi(std::make_exception_ptr(std::bad_any_cast()));
      }
    });
  });
  connect(gorev, &Gorev::hata, this,
          [this](const std::exception_ptr& hata) { koru([&] { _gorev_hatasi(hata); }); });
  baslat->setEnabled(false);
  durdur->setEnabled(true);
  // The browser opens for every address: Stop and Close stay within reach above it.
  bilesenler::ustte_tut(this, true);
  gorev->baslat();
}

void TopluPenceresi::_ilerleme(const std::any& olay) {
  if (const auto* biten = std::any_cast<yakalama_isci::TopluBiten>(&olay)) {
    // The address's outcome as soon as it has one.
    if (biten->sira < 0 || biten->sira >= static_cast<int>(_gorev_satirlari.size())) return;
    const int satir = _gorev_satirlari[static_cast<std::size_t>(biten->sira)];
    _sonuc_satiri(satir, biten->sonuc);
    if (biten->sira == static_cast<int>(_bilinenler.size())) _bilinenler.push_back(biten->sonuc);
    return;
  }
  const auto* cift = std::any_cast<Olay>(&olay);
  if (cift == nullptr || cift->first < 0 ||
      cift->first >= static_cast<int>(_gorev_satirlari.size()))
    return;
  if (cift->second == "bitti") {
    // Addresses end in order; the row already shows its outcome.
    _biten = std::max(_biten, cift->first + 1);
    return;
  }
  _baslayan = std::max(_baslayan, cift->first + 1);
  const int satir = _gorev_satirlari[static_cast<std::size_t>(cift->first)];
  _satir(satir, _D("yakala.adim." + cift->second));
  sonuclar->scrollToItem(sonuclar->item(satir));
}

void TopluPenceresi::_bitti(const std::vector<TopluSonuc>& sonuc_listesi) {
  _sonlandir(sonuc_listesi, std::nullopt);
}

void TopluPenceresi::_gorev_hatasi(const std::exception_ptr& hata) {
  const std::string tur = tur_adi(hata);
  _log.error("batch failed: %s", tur);
  _sonlandir({}, tur);
}

void TopluPenceresi::_sonlandir(const std::vector<TopluSonuc>& gorev_sonuclari,
                                std::optional<std::string> hata_turu) {
  // A task that failed lost its own list: the results its addresses reported as they ended.
  const std::vector<TopluSonuc> sonuc_listesi =
      hata_turu ? std::move(_bilinenler) : gorev_sonuclari;
  _bilinenler.clear();
  // The task object has ended its thread; it goes once its signal has returned.
  if (_gorev != nullptr) _gorev->deleteLater();
  _gorev = nullptr;

  const int satir_sayisi = sonuclar->count();
  const int adres_sayisi = static_cast<int>(_gorev_satirlari.size());
  const auto satiri = [this](int i) { return _gorev_satirlari[static_cast<std::size_t>(i)]; };
  const int sonuc_sayisi = std::min(adres_sayisi, static_cast<int>(sonuc_listesi.size()));
  int basarisiz = 0;
  for (int i = 0; i < sonuc_sayisi; ++i) {
    const TopluSonuc& s = sonuc_listesi[static_cast<std::size_t>(i)];
    if (!s.cikti) ++basarisiz;
    _sonuc_satiri(satiri(i), s);
  }
  // Without the task's results, an address that ended may have been captured: its row does
  // not call it skipped.
  const int biten = hata_turu ? std::min(_biten, adres_sayisi) : 0;
  int i = sonuc_sayisi;
  for (; i < biten; ++i) _satir(satiri(i), _D("toplu.durum.bilinmiyor"));
  // The address under way when the batch ended without its result had begun: the stop
  // cancelled it.
  if (!hata_turu && i < adres_sayisi && i < _baslayan) {
    _satir(satiri(i), _D("toplu.durum.durduruldu"));
    ++i;
  }
  for (; i < adres_sayisi; ++i) _satir(satiri(i), _D("toplu.durum.atlandi"));

  // Rows that hold a capture folder: this batch's and, when it went on after a stop, those
  // captured before. After a stop (or while an address is left without a result) the next
  // start knows which are captured.
  const bool eksik = _durduruldu || sonuc_sayisi < adres_sayisi;
  int tamam = 0, damgasiz = 0;
  _onceden.clear();
  _damgasiz_onceden = 0;
  for (int r = 0; r < satir_sayisi; ++r) {
    const QVariant klasor = sonuclar->item(r)->data(Qt::UserRole);
    if (!klasor.isValid()) continue;
    // A capture without a time stamp is counted apart, and the next start takes it again.
    if (sonuclar->item(r)->data(DAMGASIZ_ROLU).toBool()) {
      ++damgasiz;
      if (eksik) ++_damgasiz_onceden;
      continue;
    }
    ++tamam;
    if (eksik) _onceden[_liste.adresler.at(static_cast<std::size_t>(r))] = _satir_klasoru(sonuclar->item(r));
  }

  QStringList satirlar;
  if (hata_turu) {
    satirlar << QString::fromStdString(ceviri::D_sayi(
        "toplu.gorev_hatasi", satir_sayisi,
        {{"tur", *hata_turu}, {"biten", biten}, {"toplam", satir_sayisi}}));
  } else {
    // The captures without a time stamp are counted apart from those with one.
    satirlar << QString::fromStdString(
        damgasiz > 0 ? ceviri::D_sayi("toplu.ozet_damgasiz", satir_sayisi,
                                      {{"tamam", tamam},
                                       {"damgasiz", damgasiz},
                                       {"basarisiz", basarisiz},
                                       {"toplam", satir_sayisi}})
                     : ceviri::D_sayi("toplu.ozet", satir_sayisi,
                                      {{"tamam", tamam},
                                       {"basarisiz", basarisiz},
                                       {"toplam", satir_sayisi}}));
    // The addresses the next start offers as the remaining ones: the same count.
    if (const int kalan = _kalan(_liste.adresler); _durduruldu && kalan > 0)
      satirlar << QString::fromStdString(ceviri::D_sayi("toplu.durduruldu", kalan));
  }
  ozet->setText(satirlar.join(QLatin1Char('\n')));
  ozet->show();

  durdur->setEnabled(false);
  girdi->setReadOnly(false);
  dosyadan->setEnabled(true);
  bilesenler::ustte_tut(this, false);
  _say();
  if (_kapanacak) reject();
}

void TopluPenceresi::_durdurup_kapat() {
  _kapanacak = true;
  _durduruldu = true;
  if (_gorev != nullptr) _gorev->iptal_et();
}

void TopluPenceresi::reject() {
  if (_gorev != nullptr) {
    _durdurup_kapat();
    return;
  }
  QDialog::reject();
}

void TopluPenceresi::closeEvent(QCloseEvent* olay) {
  koru([&] {
    if (_gorev != nullptr) {
      _durdurup_kapat();
      olay->ignore();
      return;
    }
    QDialog::closeEvent(olay);
  });
}

}  // namespace kestrova::arayuz::toplu_penceresi
