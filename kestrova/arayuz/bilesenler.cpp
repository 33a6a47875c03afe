/*
 * Builds the shared widgets and look of the application's windows: style sheet, theme icons,
 * labels, section list and empty-state panel, along with helpers for window size, layer and focus.
 * What depends on the theme is computed by a function that runs once at set-up and again on the
 * theme's change signal, through stil_kur for the style sheet and SimgeBagi for icons. Work
 * started by a signal runs inside gunluk::koruyarak, while errors during set-up reach the caller.
 * Factories that draw icons hold the new widget in a unique_ptr until it is complete.
 */
#include "kestrova/arayuz/bilesenler.hpp"

#include "kestrova/arayuz/halvorinde_tema/renk_semasi.hpp"
#include "kestrova/arayuz/halvorinde_tema/simgeler.hpp"
#include "kestrova/arayuz/halvorinde_tema/tema.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/derleme.hpp"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMovie>
#include <QPainter>
#include <QPicture>
#include <QPalette>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QSvgRenderer>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>

namespace kestrova::arayuz::bilesenler {
namespace {

namespace tema = halvorinde_tema::tema;
namespace simgeler = halvorinde_tema::simgeler;
namespace belirtec = halvorinde_tema::belirtecler;

// Empty means that no other file is set, and URUN_SIMGESI then falls back to the default path.
QString _ayarli_urun_simgesi;

QString _varsayilan_urun_simgesi() {
  try {
    const std::filesystem::path exe = sistem::derleme::exe_yolu();
    const std::filesystem::path yol = exe.parent_path() / "kestrova" / "arayuz" / "urun_simgesi.svg";
    std::error_code kod;
    // With the error code a failed resolution does not throw; the unresolved path is returned
    // instead. The weak form also accepts a path whose last parts do not exist.
    const std::filesystem::path cozulmus = std::filesystem::weakly_canonical(yol, kod);
    return QString::fromStdString((kod ? yol : cozulmus).string());
  } catch (const std::exception&) {
    // Without the executable's path there is no icon to find; the icon is drawn empty.
    return QString();
  }
}

}  // namespace

QString URUN_SIMGESI() {
  if (!_ayarli_urun_simgesi.isEmpty()) return _ayarli_urun_simgesi;
  // Computed on the first call that finds no other file set, then kept for the life of the
  // process, an empty result included.
  static const QString yol = _varsayilan_urun_simgesi();
  return yol;
}

void urun_simgesi_ayarla(const QString& yol) {
  if (yol.isEmpty()) {
    _ayarli_urun_simgesi.clear();
    return;
  }
  const QString mutlak = QFileInfo(yol).absoluteFilePath();
  // canonicalFilePath is empty for a file that does not exist. The absolute path is kept in that
  // case, so the setting stays non-empty and still takes precedence over the default.
  const QString cozulmus = QFileInfo(mutlak).canonicalFilePath();
  _ayarli_urun_simgesi = cozulmus.isEmpty() ? mutlak : cozulmus;
}

// The selector matches frames whose dynamic property "bilgi" is "true", which bilgi_seridi sets.
// The tint is read from the token set on every call, so a theme change needs a new sheet.
QString _stil_sayfasi() {
  const auto& b = tema::etkin_belirtecler();
  return QStringLiteral("\nQFrame[bilgi=\"true\"] { background: ") +
         QString::fromLatin1(b.vurgu_acik.data(), static_cast<qsizetype>(b.vurgu_acik.size())) +
         QStringLiteral("; border: none; border-radius: ") +
         QString::number(belirtec::YARICAP_PANEL) + QStringLiteral("px; }\n");
}

void stil_kur(QApplication& uygulama) {
  uygulama.setStyleSheet(_stil_sayfasi());
  // The application is the connection's context object, so the connection, and with it the
  // captured reference, ends when the application object does.
  QObject::connect(tema::tema_degisti_sinyali(), &tema::TemaSinyalleri::degisti, &uygulama,
                   [&uygulama] { gunluk::koruyarak([&] { uygulama.setStyleSheet(_stil_sayfasi()); }); });
}

void tema_secimi(QApplication& /*uygulama*/, const QString& secim) {
  using halvorinde_tema::renk_semasi::RenkSemasi;
  RenkSemasi sema = RenkSemasi::Unknown;
  if (secim == QLatin1String("acik")) {
    sema = RenkSemasi::Light;
  } else if (secim == QLatin1String("koyu")) {
    sema = RenkSemasi::Dark;
  }
  // The scheme source is the application's one (our stand-in for its style hints).
  halvorinde_tema::renk_semasi::renk_semasi_kaynagi().renk_semasi_ayarla(sema);
}

bool simge_var(const QString& ad, bool dolu) {
  return QFileInfo(QDir(simgeler::SIMGELER_KLASORU()).filePath(simgeler::dosya_adi(ad, dolu)))
      .isFile();
}

SimgeBagi::SimgeBagi(QWidget* sahip, std::function<void()> uygula)
    : QObject(sahip), _uygula(std::move(uygula)) {
  // If the first run below throws, the already built QObject base is destroyed, which removes this
  // connection and the tie to the owner.
  connect(tema::tema_degisti_sinyali(), &tema::TemaSinyalleri::degisti, this,
          &SimgeBagi::_yenile);
  // The first run's error reaches the caller, whose construction stops there.
  _uygula();
}

void SimgeBagi::_yenile() {
  // Runs as a slot, and an exception must not travel through Qt's signal delivery; hence the
  // guard, which the first run in the constructor does without.
  gunluk::koruyarak([this] { _uygula(); });
}

SimgeBagi* simge_bagla(QWidget* sahip, std::function<void(const QIcon&)> ata, const QString& ad,
                       int boyut) {
  // The owner frees the binding. Name, size and receiver are captured by value because later runs
  // come long after this call has returned.
  return new SimgeBagi(sahip, [ata = std::move(ata), ad, boyut] {
    ata(simgeler::simge(ad, boyut));
  });
}

QLabel* simgeli_etiket(const QString& ad, int boyut) {
  // Held here until the binding's first run has succeeded; if the icon cannot be drawn, the label
  // is freed with the exception. The raw pointer in the binding stays valid because the binding is
  // a child of the label.
  auto etiket = std::make_unique<QLabel>();
  QLabel* e = etiket.get();
  simge_bagla(
      e, [e, boyut](const QIcon& simge) { e->setPixmap(simge.pixmap(boyut, boyut)); }, ad, boyut);
  return etiket.release();
}

void ustte_tut(QWidget* pencere, bool ustte) {
  if (pencere == nullptr) return;
  QWidget* ust = pencere->window();
  Qt::WindowFlags bayraklar = ust->windowFlags();
  // Nothing to change ends the call here, before the dialogs above the window are visited.
  if (bayraklar.testFlag(Qt::WindowStaysOnTopHint) == ustte) return;
  bayraklar.setFlag(Qt::WindowStaysOnTopHint, ustte);
  // QWidget::setWindowFlags would destroy and re-create the native window, hiding it on the
  // way: a hidden dialog ends its modal run, and a dialog open above the window keeps the
  // destroyed one as its transient parent. The hint goes to the native window as it is, and
  // the widget only records the flags it now has.
  ust->overrideWindowFlags(bayraklar);
  // Without a native window yet, the flags recorded on the widget are enough: they are used when
  // it is created.
  if (QWindow* yerli = ust->windowHandle()) yerli->setFlags(bayraklar);
  // A dialog open above the window follows it into the same layer, so the window it blocks
  // never comes to lie above it.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Takes visible windows whose parent lies anywhere inside this one. The recursion then reaches
    // dialogs over dialogs: from A to B, and from B to a C opened over B.
    if (w != ust && w->isVisible() && w->parentWidget() != nullptr &&
        w->parentWidget()->window() == ust) {
      ustte_tut(w, ustte);
    }
  }
}

QSize ekran_siniri(const QWidget* pencere) {
  const QWidget* ust =
      pencere->parentWidget() != nullptr ? pencere->parentWidget()->window() : pencere;
  // A window not yet shown has no place of its own, so the screen of its parent's window counts; a
  // visible or parentless one is asked directly.
  const QScreen* ekran = pencere->isVisible() || ust == pencere ? pencere->screen() : ust->screen();
  if (ekran == nullptr) ekran = QGuiApplication::primaryScreen();
  // With no screen at all the limit is Qt's largest widget size, so bounding a size to it cuts
  // nothing.
  if (ekran == nullptr) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
  const QSize alan = ekran->availableGeometry().size();
  // The frame a window manager adds, before the window has one to ask: its title bar and a
  // border on every side.
  const QStyle* stil = pencere->style();
  const int baslik = stil->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, pencere);
  // Both sides together. With 960 x 540 available, a title bar of 24 and a frame width of 1, this
  // is 2 and the limit becomes 958 x 514.
  const int kenar = 2 * stil->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, pencere);
  return {std::max(1, alan.width() - kenar), std::max(1, alan.height() - baslik - kenar)};
}

void ekrana_sigdir(QWidget* pencere, QSize en_kucuk, QSize ilk) {
  const QSize sinir = ekran_siniri(pencere);
  // The minimum is bounded too, since resize never goes below it and a large one would push the
  // window past the screen: 900 x 600 against a limit of 958 x 514 becomes 900 x 514. A
  // default-built QSize is invalid and skips the step.
  if (en_kucuk.isValid()) pencere->setMinimumSize(en_kucuk.boundedTo(sinir));
  if (ilk.isValid()) pencere->resize(ilk.boundedTo(sinir));
}

void yerlesmesini_bekle(QWidget* pencere, int ms) {
  QElapsedTimer sure;
  sure.start();
  // A window that is hidden, or has no native window, also ends the wait, as no exposure can be
  // expected from it.
  const auto yerlesti = [pencere] {
    const QWindow* yerli = pencere->windowHandle();
    return !pencere->isVisible() || yerli == nullptr || yerli->isExposed();
  };
  // The time is checked only between rounds of event handling, so a slow handler can stretch the
  // wait beyond ms. Handlers of every kind run here, and pencere must still exist after each
  // round.
  while (!yerlesti() && sure.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  // What came with the mapping (the place the manager gave it) is taken in too.
  QCoreApplication::processEvents();
}

void odagi_gorunur_tut(QScrollArea* alan) {
  QObject::connect(qApp, &QApplication::focusChanged, alan, [alan](QWidget*, QWidget* simdi) {
    gunluk::koruyarak([&] {
      // The area's widget is looked up at each focus change, so one set or replaced later is
      // covered. simdi is null when the focus leaves the application's widgets.
      QWidget* ic = alan->widget();
      if (simdi == nullptr || ic == nullptr || !ic->isAncestorOf(simdi)) return;
      alan->ensureWidgetVisible(simdi, KENAR, KENAR);
    });
  });
}

QIcon urun_ikonu() {
  QSvgRenderer cizici(URUN_SIMGESI());
  QIcon ikon;
  for (int boyut : {16, 20, 24, 32, 48, 64, 256}) {
    QPixmap resim(boyut, boyut);
    // A new pixmap has undefined contents. The fill makes the background transparent, and it is
    // all that remains when the renderer found no file and draws nothing.
    resim.fill(Qt::transparent);
    QPainter boyaci(&resim);
    boyaci.setRenderHint(QPainter::Antialiasing, true);
    cizici.render(&boyaci);
    // Painting must be finished before the pixmap is handed to the icon.
    boyaci.end();
    ikon.addPixmap(resim, QIcon::Normal, QIcon::Off);
  }
  return ikon;
}

std::optional<OlcenEtiket::Durum> OlcenEtiket::_durum() const {
  // A label showing a pixmap, picture or movie has no comparable state; the empty result sends its
  // callers to QLabel's own measuring.
  if (!pixmap().isNull() || !picture().isNull() || movie() != nullptr) return std::nullopt;
  Durum d;
  d.metin = text();
  d.yazi = font();
  d.bicim = static_cast<int>(textFormat());
  // Word wrap is folded in as one more flag bit, distinct from the alignment bits, so a change of
  // either makes the states differ.
  d.hiza = static_cast<int>(alignment()) | (wordWrap() ? static_cast<int>(Qt::TextWordWrap) : 0);
  d.girinti = indent();
  d.kenar = margin();
  d.cerceve = frameWidth();
  d.yon = static_cast<int>(layoutDirection());
  d.dpi_x = logicalDpiX();
  d.dpi_y = logicalDpiY();
  // With a buddy, QLabel treats "&" in plain text as a shortcut mark and does not show it as a
  // character, which changes the measured width.
  d.kisayol = buddy() != nullptr;
  d.icerik = contentsMargins();
  d.en_kucuk = minimumSize();
  return d;
}

// True means the remembered sizes may be used or filled in: either the state is unchanged, or the
// sizes were just cleared and the new state recorded. False means the label cannot be remembered
// at all. Each measuring method must call this before it touches the stores.
bool OlcenEtiket::_gecerli() const {
  std::optional<Durum> simdi = _durum();
  if (simdi && _olculen && *simdi == *_olculen) return true;
  _ipucu.reset();
  _en_kucuk_ipucu.reset();
  _yukseklikler.clear();
  _olculen = std::move(simdi);
  return _olculen.has_value();
}

int OlcenEtiket::heightForWidth(int genislik) const {
  if (!_gecerli()) return QLabel::heightForWidth(genislik);
  for (const auto& [g, y] : _yukseklikler)
    if (g == genislik) return y;
  const int yukseklik = QLabel::heightForWidth(genislik);
  // A few widths are enough: a layout tries the width it has and one or two beside it.
  if (_yukseklikler.size() >= 8) _yukseklikler.erase(_yukseklikler.begin());
  // Entries stand in order of measuring, not of use: a ninth width pushes out the one measured
  // first, even if it was asked for a moment ago.
  _yukseklikler.emplace_back(genislik, yukseklik);
  return yukseklik;
}

QSize OlcenEtiket::sizeHint() const {
  // QLabel polishes itself before it measures; the style may change the font.
  ensurePolished();
  if (!_gecerli()) return QLabel::sizeHint();
  if (!_ipucu) _ipucu = QLabel::sizeHint();
  return *_ipucu;
}

QSize OlcenEtiket::minimumSizeHint() const {
  ensurePolished();
  if (!_gecerli()) return QLabel::minimumSizeHint();
  if (!_en_kucuk_ipucu) _en_kucuk_ipucu = QLabel::minimumSizeHint();
  return *_en_kucuk_ipucu;
}

bool OlcenEtiket::event(QEvent* olay) {
  switch (olay->type()) {
    // What changes the measure without changing the state compared above.
    case QEvent::StyleChange:
    case QEvent::ScreenChangeInternal:
    case QEvent::ApplicationFontChange:
      // Dropping the state is enough: the next _gecerli finds nothing to compare with and clears
      // the sizes. It happens before QLabel handles the event, so a measurement made during that
      // handling is already fresh.
      _olculen.reset();
      break;
    default:
      break;
  }
  return QLabel::event(olay);
}

QLabel* baslik(const QString& metin) {
  auto* etiket = new OlcenEtiket(metin);
  etiket->setFont(halvorinde_tema::bilesenler::baslik_yazisi(*etiket));
  etiket->setWordWrap(true);
  return etiket;
}

QLabel* altbaslik(const QString& metin) {
  auto* etiket = new OlcenEtiket(metin);
  etiket->setFont(halvorinde_tema::bilesenler::alt_baslik_yazisi(*etiket));
  return etiket;
}

QString erisim_metni(const QString& metin) {
  QString sonuc;
  sonuc.reserve(metin.size());
  for (qsizetype i = 0; i < metin.size(); ++i) {
    if (metin[i] == QLatin1Char('&')) {
      // In "A && &B" the first mark sees a second one, steps onto it and adds it once; the third
      // stands before B and is dropped, giving "A & B". The bounds check lets a single "&" at the
      // very end be dropped as well.
      if (i + 1 < metin.size() && metin[i + 1] == QLatin1Char('&')) sonuc += metin[++i];
      continue;
    }
    sonuc += metin[i];
  }
  return sonuc;
}

QLabel* soluk(const QString& metin) {
  auto* etiket = new OlcenEtiket(metin);
  etiket->setWordWrap(true);
  // A palette role rather than a fixed colour, so the text follows a palette change without a
  // binding.
  etiket->setForegroundRole(QPalette::PlaceholderText);
  return etiket;
}

QFrame* ayirici() {
  auto* cizgi = new QFrame;
  cizgi->setFrameShape(QFrame::HLine);
  return cizgi;
}

std::pair<Kart*, QVBoxLayout*> kart() {
  auto* k = new Kart;
  return {k, k->duzen()};
}

QFrame* bilgi_seridi(const QString& metin) {
  // The property is set right after creation, before the strip can be polished, so the style
  // sheet's selector finds it.
  auto serit = std::unique_ptr<QFrame>(_ozellik(new QFrame, "bilgi"));
  auto* duzen = new QHBoxLayout(serit.get());
  duzen->setContentsMargins(belirtec::BOSLUK_12, belirtec::BOSLUK_8, belirtec::BOSLUK_12,
                            belirtec::BOSLUK_8);
  duzen->setSpacing(ARA);
  auto yazi = std::make_unique<OlcenEtiket>(metin);
  yazi->setWordWrap(true);
  // An icon that cannot be drawn ends the strip here; the owners free what was made.
  duzen->addWidget(simgeli_etiket(QStringLiteral("info")), 0, Qt::AlignTop);
  // The stretch gives the text all the width the icon leaves. The layout is installed on the
  // strip, so the strip owns the label from here on.
  duzen->addWidget(yazi.release(), 1);
  return serit.release();
}

BirincilDugme* birincil_dugme(const QString& metin) {
  auto* dugme = new BirincilDugme(metin);
  dugme->setDefault(true);
  return dugme;
}

QListWidget* gezinme_listesi(const QString& erisim_adi, int genislik,
                             const std::vector<GezinmeOgesi>& ogeler) {
  auto liste = std::make_unique<QListWidget>();
  QListWidget* l = liste.get();
  l->setFixedWidth(genislik);
  l->setIconSize(QSize(20, 20));
  l->setSpacing(2);
  l->setFrameShape(QFrame::NoFrame);
  l->setAccessibleName(erisim_adi);
  l->viewport()->setBackgroundRole(QPalette::AlternateBase);
  std::vector<std::optional<QString>> adlar;
  for (const auto& [metin, simge_adi] : ogeler) {
    auto* oge = new QListWidgetItem(metin);
    // The width stays 8 below the list's: a list of 200 gets rows of 192 x 36.
    oge->setSizeHint(QSize(genislik - 8, GEZINME_SATIRI));
    l->addItem(oge);
    adlar.push_back(simge_adi);
  }
  // Holds its own copy of the names, since it runs long after ogeler is gone. Name and row share
  // an index, so rows must not be inserted, removed or moved afterwards.
  auto simgeleri_ata = [l, adlar] {
    for (int sira = 0; sira < static_cast<int>(adlar.size()); ++sira) {
      const auto& ad = adlar[static_cast<std::size_t>(sira)];
      if (!ad || ad->isEmpty()) continue;
      // Filled only for the current row and only if that file exists; otherwise the regular icon
      // is drawn.
      const bool dolu = sira == l->currentRow() && simge_var(*ad, true);
      l->item(sira)->setIcon(simgeler::simge(*ad, 20, dolu));
    }
  };
  // The first run finds no current row and draws every icon in its regular form.
  new SimgeBagi(l, simgeleri_ata);
  // All icons are set again on each change, which also returns the row just left to its regular
  // icon.
  QObject::connect(l, &QListWidget::currentRowChanged, l,
                   [simgeleri_ata](int) { gunluk::koruyarak(simgeleri_ata); });
  QObject::connect(l, &QListWidget::itemSelectionChanged, l, [l] {
    gunluk::koruyarak([l] {
      const auto secili = l->selectedItems();
      // A selection can change without the current row following; this makes the selected row
      // current, which fires currentRowChanged and so switches page and icon. The comparison stops
      // the handler from repeating once the two agree.
      if (!secili.isEmpty() && secili.first() != l->currentItem()) {
        l->setCurrentItem(secili.first());
      }
    });
  });
  return liste.release();
}

BosDurum::BosDurum(const QString& simge_adi, const QString& metin,
                   const std::optional<QString>& dugme_metni, std::function<void()> eylem) {
  auto* duzen = new QVBoxLayout(this);
  duzen->setSpacing(belirtec::BOSLUK_12);
  // One part of the free height goes above and two parts below, at the end: with 300 pixels to
  // spare, 100 and 200.
  duzen->addStretch(1);
  QLabel* simge = simgeli_etiket(simge_adi, 48);
  simge->setAlignment(Qt::AlignCenter);
  // Disabling the label makes the style draw its pixmap greyed.
  simge->setEnabled(false);
  duzen->addWidget(simge);
  QLabel* cumle = soluk(metin);
  cumle->setAlignment(Qt::AlignCenter);
  duzen->addWidget(cumle);
  if (dugme_metni && !dugme_metni->isEmpty()) {
    _dugme = new QPushButton(*dugme_metni);
    // The action moves into the connection and lives as long as it does; an empty one is allowed
    // and makes the click do nothing.
    connect(_dugme, &QPushButton::clicked, this, [eylem = std::move(eylem)] {
      gunluk::koruyarak([&eylem] {
        if (eylem) eylem();
      });
    });
    auto* satir = new QHBoxLayout;
    satir->addStretch(1);
    satir->addWidget(_dugme);
    satir->addStretch(1);
    duzen->addLayout(satir);
  }
  duzen->addStretch(2);
}

BosDurum* bos_durum(const QString& simge_adi, const QString& metin,
                    const std::optional<QString>& dugme_metni, std::function<void()> eylem) {
  return new BosDurum(simge_adi, metin, dugme_metni, std::move(eylem));
}

}  // namespace kestrova::arayuz::bilesenler
