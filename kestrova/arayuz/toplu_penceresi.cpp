#include "kestrova/arayuz/toplu_penceresi.hpp"

#include "kestrova/arayuz/ana_pencere_ic.hpp"
#include "kestrova/arayuz/video_kaydedici.hpp"
#include "kestrova/arayuz/yardim_penceresi.hpp"
#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/sistem/dosya.hpp"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>
#include <QVBoxLayout>

#include <fcntl.h>

#include <cerrno>

#include <algorithm>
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
                               std::optional<Kaydirma> kaydirma, VideoKaydedici* video)
    : QDialog(ust),
      _vaka(std::move(vaka)),
      _rapor_otomatik(rapor_otomatik),
      _kaydirma(kaydirma),
      _video(video),
      f1(yardim_penceresi::f1_bagla(this, QStringLiteral("baslarken#3"))),
      _dosya_secici([this](const QString& baslik, const QString& klasor, const QString& suzgec) {
        return QFileDialog::getOpenFileName(this, baslik, klasor, suzgec);
      }) {
  setWindowTitle(_D("toplu.baslik", {{"urun", URUN_ADI}}));
  setMinimumSize(640, 520);

  auto* duzen = new QVBoxLayout(this);
  duzen->setContentsMargins(24, 24, 24, 24);
  duzen->setSpacing(12);

  const std::filesystem::path ad = _vaka.filename().empty() ? _vaka.parent_path().filename()
                                                            : _vaka.filename();
  duzen->addWidget(duz(bilesenler::soluk(_D("toplu.aciklama", {{"vaka", ad.string()}}))));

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
  // One address per line, never wrapped: wrapping lays out a long line over and over, so a
  // pasted or imported line of a megabyte would hold the window for minutes.
  girdi->setLineWrapMode(QPlainTextEdit::NoWrap);
  // An address list holds no tabs: Tab and Shift+Tab move between the controls.
  girdi->setTabChangesFocus(true);
  etiket->setBuddy(girdi);
  connect(girdi, &QPlainTextEdit::textChanged, this, [this] { koru([this] { _say(); }); });
  duzen->addWidget(girdi, 1);

  sayim = duz(bilesenler::soluk(QString()));
  duzen->addWidget(sayim);

  sonuclar = new QListWidget;
  sonuclar->setAccessibleName(_D("toplu.sonuclar_erisim"));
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
  QDesktopServices::openUrl(QUrl::fromLocalFile(klasor.toString()));
  return true;
}

bool TopluPenceresi::eventFilter(QObject* nesne, QEvent* olay) {
  bool yutuldu = false;
  koru([&] {
    // Enter on a captured row opens its folder and starts nothing; on any other row it goes
    // on to the dialog (the start button).
    if (nesne == sonuclar && olay->type() == QEvent::KeyPress) {
      const int tus = static_cast<QKeyEvent*>(olay)->key();
      if (tus == Qt::Key_Return || tus == Qt::Key_Enter) yutuldu = _satiri_ac(sonuclar->currentItem());
    }
  });
  return yutuldu || QDialog::eventFilter(nesne, olay);
}

void TopluPenceresi::_klasoru_ac() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(_vaka.string())));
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

void TopluPenceresi::_baslat() {
  if (_gorev != nullptr || _liste.adresler.empty()) return;
  const std::vector<std::string> adresler = _liste.adresler;
  sonuclar->clear();
  for (int i = 0; i < static_cast<int>(adresler.size()); ++i) {
    sonuclar->addItem(new QListWidgetItem);
    _satir(i, _D("toplu.durum.bekliyor"));
  }
  sonuclar->show();
  ozet->hide();
  girdi->setReadOnly(true);
  dosyadan->setEnabled(false);
  _durduruldu = false;
  _biten = 0;

  auto* gorev = new Gorev(yakalama_isci::toplu_gorevi(adresler, _vaka, _rapor_otomatik,
                                                      _kaydirma, _video, _gorev_ayari),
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
  const auto* cift = std::any_cast<Olay>(&olay);
  if (cift == nullptr || cift->first < 0 || cift->first >= sonuclar->count()) return;
  if (cift->second == "bitti") {
    // Addresses end in order; the row keeps its last step until the results arrive.
    _biten = std::max(_biten, cift->first + 1);
    return;
  }
  _satir(cift->first, _D("yakala.adim." + cift->second));
  sonuclar->scrollToItem(sonuclar->item(cift->first));
}

void TopluPenceresi::_bitti(const std::vector<TopluSonuc>& sonuc_listesi) {
  _sonlandir(sonuc_listesi, std::nullopt);
}

void TopluPenceresi::_gorev_hatasi(const std::exception_ptr& hata) {
  const std::string tur = tur_adi(hata);
  _log.error("batch failed: %s", tur);
  _sonlandir({}, tur);
}

void TopluPenceresi::_sonlandir(const std::vector<TopluSonuc>& sonuc_listesi,
                                std::optional<std::string> hata_turu) {
  // The task object has ended its thread; it goes once its signal has returned.
  if (_gorev != nullptr) _gorev->deleteLater();
  _gorev = nullptr;

  const int satir_sayisi = sonuclar->count();
  const int sonuc_sayisi = std::min(satir_sayisi, static_cast<int>(sonuc_listesi.size()));
  int tamam = 0;
  for (int i = 0; i < sonuc_sayisi; ++i) {
    const TopluSonuc& s = sonuc_listesi[static_cast<std::size_t>(i)];
    if (s.cikti) {
      ++tamam;
      const std::filesystem::path& klasor = s.cikti->yakalama.klasor;
      _satir(i, _D("toplu.durum.tamam", {{"klasor", klasor.filename().string()}}));
      QListWidgetItem* oge = sonuclar->item(i);
      oge->setData(Qt::UserRole, QString::fromStdString(klasor.string()));
      oge->setToolTip(_D("toplu.satir_ac"));
    } else {
      // The cause in words; a result that carries no error keeps its short text.
      const std::string hata = s.neden ? yakalama_isci::hata_metni(s.neden, _vaka) : s.hata;
      _satir(i, _D("toplu.durum.basarisiz", {{"hata", hata}}));
    }
  }
  // Without the task's results, an address that ended may have been captured: its row does
  // not call it skipped.
  const int biten = hata_turu ? std::min(_biten, satir_sayisi) : 0;
  for (int i = sonuc_sayisi; i < biten; ++i) _satir(i, _D("toplu.durum.bilinmiyor"));
  for (int i = std::max(sonuc_sayisi, biten); i < satir_sayisi; ++i)
    _satir(i, _D("toplu.durum.atlandi"));

  QStringList satirlar;
  if (hata_turu) {
    satirlar << _D("toplu.gorev_hatasi",
                   {{"tur", *hata_turu}, {"biten", biten}, {"toplam", satir_sayisi}});
  } else {
    satirlar << _D("toplu.ozet", {{"tamam", tamam},
                                  {"basarisiz", sonuc_sayisi - tamam},
                                  {"toplam", satir_sayisi}});
    if (_durduruldu && sonuc_sayisi < satir_sayisi)
      satirlar << _D("toplu.durduruldu", {{"atlanan", satir_sayisi - sonuc_sayisi}});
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
