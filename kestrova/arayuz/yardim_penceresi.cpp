#include "kestrova/arayuz/yardim_penceresi.hpp"

#include "kestrova/arayuz/bilesenler.hpp"
#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/sistem/derleme.hpp"
#include "kestrova/sistem/dosya.hpp"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <fcntl.h>

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace kestrova::arayuz::yardim_penceresi {

namespace {

namespace fs = std::filesystem;
namespace belirtec = halvorinde_tema::belirtecler;

constexpr int LISTE_GENISLIGI = 240;

std::mutex _dizin_kilidi;
std::string _dizin;

QString _D(std::string_view anahtar, std::initializer_list<ceviri::Alan> alanlar = {}) {
  return QString::fromStdString(ceviri::D(anahtar, alanlar));
}

std::string _varsayilan_dizin() {
  const fs::path yol = fs::path(sistem::derleme::exe_yolu()).parent_path() / "kestrova" / "yardim";
  std::error_code kod;
  const fs::path cozulmus = fs::weakly_canonical(yol, kod);
  return (kod ? yol : cozulmus).string();
}

// The file YARDIM()/<dil>/<konu>.md when it is a regular file: its text, the byte-order mark
// dropped; none otherwise.
std::optional<QString> _oku(const std::string& dil, const std::string& konu) {
  const fs::path yol = fs::path(YARDIM()) / dil / (konu + ".md");
  std::error_code kod;
  if (!fs::is_regular_file(yol, kod) || kod) return std::nullopt;
  // The installation may link its data files in place; a link to a regular file is read.
  const sistem::Tanitici fd = sistem::dosya::okumaya_ac(AT_FDCWD, yol.c_str(), true);
  auto icerik = sistem::dosya::tamamini_oku(fd.fd(), KONU_SINIRI);
  if (!icerik) throw GecersizDeger("help topic too large");
  cekirdek::metin::utf8_coz(*icerik);  // strict: an invalid sequence raises CozmeHatasi
  std::string_view metin = *icerik;
  if (metin.starts_with("\xEF\xBB\xBF")) metin.remove_prefix(3);
  return QString::fromUtf8(metin.data(), static_cast<qsizetype>(metin.size()));
}

}  // namespace

std::string YARDIM() {
  {
    std::lock_guard<std::mutex> k(_dizin_kilidi);
    if (!_dizin.empty()) return _dizin;
  }
  static const std::string dizin = _varsayilan_dizin();
  return dizin;
}

void yardim_dizini_ayarla(const std::string& dizin) {
  std::lock_guard<std::mutex> k(_dizin_kilidi);
  _dizin = dizin;
}

QString konu_metni(const QString& konu, const QString& dil) {
  for (const QString& kod : {dil, QStringLiteral("en")}) {
    if (auto metin = _oku(kod.toStdString(), konu.toStdString())) return *metin;
  }
  return QString();
}

void markdown_goster(QTextEdit* tarayici, const QString& metin) {
  tarayici->setMarkdown(metin);
  QTextDocument* belge = tarayici->document();
  // Nothing runs past the right edge: a long command wraps (anywhere, when it has no space
  // left to wrap at) and a table takes the view's width, its cells wrapping inside.
  tarayici->setLineWrapMode(QTextEdit::WidgetWidth);
  tarayici->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  std::vector<QTextFrame*> cerceveler{belge->rootFrame()};
  while (!cerceveler.empty()) {
    QTextFrame* cerceve = cerceveler.back();
    cerceveler.pop_back();
    for (QTextFrame* alt : cerceve->childFrames()) cerceveler.push_back(alt);
    if (auto* tablo = qobject_cast<QTextTable*>(cerceve)) {
      QTextTableFormat bicim = tablo->format();
      bicim.setWidth(QTextLength(QTextLength::PercentageLength, 100));
      tablo->setFormat(bicim);
    }
  }
  for (QTextBlock blok = belge->begin(); blok.isValid(); blok = blok.next()) {
    if (blok.blockFormat().nonBreakableLines()) {
      QTextBlockFormat bicim;
      bicim.setNonBreakableLines(false);
      QTextCursor(blok).mergeBlockFormat(bicim);
    }
  }
  for (QTextBlock blok = belge->begin(); blok.isValid(); blok = blok.next()) {
    const int duzey = blok.blockFormat().headingLevel();
    if (duzey == 0) continue;
    QTextCharFormat bicim;
    bicim.setFontPointSize(duzey == 1 ? belirtec::PUNTO_BASLIK : belirtec::PUNTO_ALT_BASLIK);
    bicim.setFontWeight(QFont::DemiBold);
    QTextCursor imlec(blok);
    imlec.setPosition(blok.position());
    imlec.setPosition(blok.position() + blok.length() - 1, QTextCursor::KeepAnchor);
    imlec.mergeCharFormat(bicim);
  }
}

YardimPenceresi::YardimPenceresi(const QString& konu, QWidget* ust) : QDialog(ust) {
  setWindowTitle(_D("yardim.baslik", {{"urun", URUN_ADI}}));
  bilesenler::ekrana_sigdir(this, {}, {840, 580});
  auto* duzen = new QHBoxLayout(this);
  duzen->setContentsMargins(bilesenler::KENAR, bilesenler::KENAR, bilesenler::KENAR,
                            bilesenler::KENAR);

  std::vector<bilesenler::GezinmeOgesi> ogeler;
  for (std::string_view k : KONULAR) {
    ogeler.emplace_back(_D("yardim.konu." + std::string(k)), std::nullopt);
  }
  liste = bilesenler::gezinme_listesi(_D("yardim.konular"), LISTE_GENISLIGI, ogeler);
  duzen->addWidget(liste);

  metin = new QTextBrowser;
  metin->setOpenExternalLinks(true);
  metin->setAccessibleName(_D("yardim.icerik"));
  duzen->addWidget(metin, 1);

  connect(liste, &QListWidget::currentRowChanged, this,
          [this](int satir) { gunluk::koruyarak([this, satir] { _goster(satir); }); });
  const qsizetype isaret = konu.indexOf(QLatin1Char('#'));
  const QString ana_konu = isaret < 0 ? konu : konu.left(isaret);
  int satir = 0;
  for (std::size_t i = 0; i < KONULAR.size(); ++i) {
    if (ana_konu.toStdString() == KONULAR[i]) satir = static_cast<int>(i);
  }
  liste->setCurrentRow(satir);
  // The section is brought into view once the window has its size.
  if (isaret >= 0) _bolum = konu.mid(isaret + 1);
}

void YardimPenceresi::showEvent(QShowEvent* olay) {
  QDialog::showEvent(olay);
  gunluk::koruyarak([this] {
    if (!_bolum.isEmpty()) bolume_git(_bolum);
    _bolum.clear();
  });
}

bool YardimPenceresi::bolume_git(const QString& bolum) {
  if (bolum.isEmpty()) return false;
  const QString bas = bolum + QLatin1Char('.');
  QTextDocument* belge = metin->document();
  for (QTextBlock blok = belge->begin(); blok.isValid(); blok = blok.next()) {
    if (blok.blockFormat().headingLevel() == 0 || !blok.text().startsWith(bas)) continue;
    // The heading goes to the top of the view: the cursor at the end first, then back to it.
    QTextCursor imlec(belge);
    imlec.movePosition(QTextCursor::End);
    metin->setTextCursor(imlec);
    metin->ensureCursorVisible();
    imlec.setPosition(blok.position());
    metin->setTextCursor(imlec);
    metin->ensureCursorVisible();
    return true;
  }
  return false;
}

void YardimPenceresi::_goster(int satir) {
  if (satir < 0 || satir >= static_cast<int>(KONULAR.size())) return;
  const std::string_view konu = KONULAR[static_cast<std::size_t>(satir)];
  // An unreadable file leaves an empty page rather than the previous topic's text.
  metin->clear();
  markdown_goster(metin, konu_metni(QString::fromUtf8(konu.data(), static_cast<qsizetype>(konu.size())),
                                    QString::fromStdString(ceviri::etkin_dil())));
}

QShortcut* f1_bagla(QWidget* pencere, const QString& konu) {
  auto* kisayol = new QShortcut(QKeySequence(QKeySequence::HelpContents), pencere);
  QObject::connect(kisayol, &QShortcut::activated, pencere, [pencere, konu] {
    gunluk::koruyarak([pencere, &konu] {
      YardimPenceresi yardim(konu, pencere);
      yardim.exec();
    });
  });
  return kisayol;
}

}  // namespace kestrova::arayuz::yardim_penceresi
