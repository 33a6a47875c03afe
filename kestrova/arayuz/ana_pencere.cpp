#include "kestrova/arayuz/ana_pencere.hpp"

#include "kestrova/arayuz/ana_pencere_ic.hpp"
#include "kestrova/arayuz/hakkinda.hpp"
#include "kestrova/arayuz/toplu_penceresi.hpp"
#include "kestrova/arayuz/video_kaydedici.hpp"
#include "kestrova/arayuz/yardim_penceresi.hpp"
#include "kestrova/cekirdek/adres.hpp"
#include "kestrova/cekirdek/metin.hpp"
#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/ozel_dosya.hpp"
#include "kestrova/sistem/vakalar.hpp"
#include "kestrova/yollar.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QScrollBar>
#include <QStatusBar>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace kestrova::arayuz::ana_pencere {

namespace _ic {
const gunluk::Gunlukcu& log() {
  static const gunluk::Gunlukcu gunlukcu("kestrova.arayuz.ana_pencere");
  return gunlukcu;
}
}  // namespace _ic

namespace {

using _ic::duz;
using _ic::koru;
using _ic::q;

constexpr int SONUC_MS = 8000;

using toplu_penceresi::TopluPenceresi;

}  // namespace

bool secimlik(std::string_view kod) noexcept { return kod == "video" || kod == "kaydirarak"; }

const std::vector<Menu>& MENULER() {
  static const std::vector<Menu> menuler = {
      {"menu.dosya",
       {{"menu.yeni_yakalama", "Ctrl+L"},
        {"menu.yeni_vaka", QKeySequence::New},
        {"menu.vaka_klasoru", {}},
        {"", {}},
        {"menu.cikis", "Ctrl+Q"}}},
      {"menu.araclar",
       {{"menu.dogrula", {}}, {"menu.toplu", {}}, {"", {}}, {"menu.ayarlar", "Ctrl+,"}}},
      {"menu.yardim",
       {{"menu.kilavuz", QKeySequence::HelpContents},
        {"menu.sss", {}},
        {"", {}},
        {"menu.gunluk", {}},
        {"menu.destek", {}},
        {"", {}},
        {"menu.hakkinda", {}}}},
  };
  return menuler;
}

QString _D(std::string_view anahtar, std::initializer_list<ceviri::Alan> alanlar) {
  return QString::fromStdString(ceviri::D(anahtar, alanlar));
}

AnaPencere::AnaPencere(Ayarlar& ayar) : QMainWindow(nullptr), _ayar(ayar) {
  _bolumler.assign(BOLUMLER.begin(), BOLUMLER.end());
  setWindowTitle(QString::fromUtf8(URUN_ADI));
  // One drawing of the product icon serves the window and the side panel.
  const QIcon urun_ikonu = bilesenler::urun_ikonu();
  setWindowIcon(urun_ikonu);
  // Never larger than the screen's available area (a small or scaled-up screen): the pages
  // scroll within it.
  bilesenler::ekrana_sigdir(this, {800, 560}, {1040, 700});

  auto* govde = new QWidget;
  setCentralWidget(govde);  // owned from here on, whatever a later step raises
  auto* duzen = new QHBoxLayout(govde);
  duzen->setContentsMargins(0, 0, 0, 0);
  duzen->setSpacing(0);
  duzen->addWidget(_gezinme(urun_ikonu));

  sayfalar = new QStackedWidget;
  duzen->addWidget(sayfalar, 1);
  // All three pages are built before any is added to the stack.
  std::unique_ptr<QWidget> yakala_sayfasi(_yakala_sayfasi());
  std::unique_ptr<QWidget> vakalar_sayfasi(_vakalar_sayfasi());
  std::unique_ptr<QWidget> dogrula_sayfasi(_dogrula_sayfasi());
  sayfalar->addWidget(yakala_sayfasi.release());
  sayfalar->addWidget(vakalar_sayfasi.release());
  sayfalar->addWidget(dogrula_sayfasi.release());

  connect(gezinme, &QListWidget::currentRowChanged, sayfalar, &QStackedWidget::setCurrentIndex);
  // The Cases page is read again each time it is shown: a case made or removed outside the
  // program meanwhile shows.
  connect(gezinme, &QListWidget::currentRowChanged, this, [this](int satir) {
    if (satir == 1) koru([this] { vakalari_tazele(); });
  });
  _menuleri_kur();
  _durum_cubugu();
  // The binding fills the case list now and again on every theme change (re-tinted icons);
  // the list owns it.
  new bilesenler::SimgeBagi(vaka_listesi, [this] { vakalari_tazele(); });
  gezinme->setCurrentRow(0);
  adres->setFocus(Qt::OtherFocusReason);
  // A focus the user moves from one control to another (Tab, a click) while a verification
  // runs keeps its place when the verdict comes; one that only came back with the window does
  // not.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* eski, QWidget* yeni) {
    if (eski != nullptr && yeni != nullptr) _karar_odagi_bekler = false;
  });
}

AnaPencere::~AnaPencere() = default;

QWidget* AnaPencere::_gezinme(const QIcon& urun_ikonu) {
  auto panel = std::make_unique<QWidget>();
  panel->setFixedWidth(232);
  panel->setAutoFillBackground(true);
  panel->setBackgroundRole(QPalette::AlternateBase);
  auto* duzen = new QVBoxLayout(panel.get());
  duzen->setContentsMargins(bilesenler::KENAR, bilesenler::KENAR, 12, bilesenler::KENAR);
  duzen->setSpacing(bilesenler::ARA);

  auto* marka = new QHBoxLayout;
  duzen->addLayout(marka);
  auto* simge = new QLabel;
  marka->addWidget(simge);
  simge->setPixmap(urun_ikonu.pixmap(32, 32));
  auto* sutun = new QVBoxLayout;
  sutun->setSpacing(0);
  marka->addLayout(sutun, 1);
  sutun->addWidget(duz(bilesenler::altbaslik(QString::fromUtf8(URUN_ADI))));
  sutun->addWidget(duz(bilesenler::soluk(_D("marka.halvorinde"))));
  duzen->addSpacing(bilesenler::GRUP);

  std::vector<bilesenler::GezinmeOgesi> ogeler;
  for (const Bolum& b : _bolumler) {
    ogeler.emplace_back(_D(std::string("bolum.") + std::string(b.kod)), q(b.simge));
  }
  gezinme = bilesenler::gezinme_listesi(_D("ana.gezinme"), 200, ogeler);
  duzen->addWidget(gezinme, 1);
  return panel.release();
}

std::pair<QScrollArea*, QVBoxLayout*> AnaPencere::_sayfa() {
  auto alan = std::make_unique<QScrollArea>();
  auto* ic = new QWidget;
  auto* duzen = new QVBoxLayout(ic);
  duzen->setContentsMargins(24, 24, 24, 24);
  duzen->setSpacing(bilesenler::GRUP);
  alan->setWidget(ic);
  alan->setWidgetResizable(true);
  alan->setFrameShape(QFrame::NoFrame);
  // The page itself is no Tab stop (it would draw no focus); a focused control is brought
  // into view however the focus came to it.
  alan->setFocusPolicy(Qt::NoFocus);
  bilesenler::odagi_gorunur_tut(alan.get());
  return {alan.release(), duzen};
}

QVBoxLayout* AnaPencere::_ust_yazi(const QString& baslik_metni, const QString& aciklama) {
  auto* duzen = new QVBoxLayout;
  duzen->setSpacing(4);
  duzen->addWidget(duz(bilesenler::baslik(baslik_metni)));
  duzen->addWidget(duz(bilesenler::soluk(aciklama)));
  return duzen;
}

// ---------------------------------------------------------------------------------------------
// Menus and status bar

QAction* AnaPencere::_eylem(QMenu* menu, const QString& metin, std::function<void()> isleyici,
                            const Kisayol& kisayol, bool etkin) {
  auto* eylem = new QAction(metin, this);
  if (const auto* metin_kisayol = std::get_if<const char*>(&kisayol)) {
    eylem->setShortcut(QKeySequence(QString::fromUtf8(*metin_kisayol)));
  } else if (const auto* standart = std::get_if<QKeySequence::StandardKey>(&kisayol)) {
    eylem->setShortcut(QKeySequence(*standart));
  }
  eylem->setEnabled(etkin);
  connect(eylem, &QAction::triggered, this,
          [isleyici = std::move(isleyici)](bool) { koru(isleyici); });
  menu->addAction(eylem);
  return eylem;
}

void AnaPencere::_menuleri_kur() {
  const std::map<std::string_view, std::function<void()>> isleyiciler = {
      {"menu.yeni_yakalama", [this] { _yakalamaya_git(); }},
      {"menu.yeni_vaka", [this] { yeni_vaka_olustur(); }},
      {"menu.vaka_klasoru", [this] { _vaka_klasorunu_ac(); }},
      {"menu.cikis", [this] { _menuden_cik(); }},
      {"menu.dogrula", [this] { _dogrulamaya_git(); }},
      {"menu.toplu", [this] { _toplu_ac(); }},
      {"menu.ayarlar", [this] { _ayarlari_ac(); }},
      {"menu.kilavuz", [this] { yardimi_ac(); }},
      {"menu.sss", [this] { yardimi_ac(QStringLiteral("sss")); }},
      {"menu.gunluk", [this] { _gunluk_klasorunu_ac(); }},
      {"menu.destek", [this] { _destege_yaz(); }},
      {"menu.hakkinda", [this] { _hakkinda_ac(); }},
  };
  for (const Menu& m : MENULER()) {
    QMenu* menu = menuBar()->addMenu(_D(m.anahtar));
    for (const MenuGirdisi& g : m.girdiler) {
      const std::string_view anahtar = g.anahtar;
      if (anahtar.empty()) {
        menu->addSeparator();
        continue;
      }
      const QString metin = anahtar == "menu.hakkinda" ? _D(anahtar, {{"urun", URUN_ADI}})
                                                       : _D(anahtar);
      _eylem(menu, metin, isleyiciler.at(anahtar), g.kisayol);
    }
  }
}

void AnaPencere::_durum_cubugu() {
  _ic::sonra_boya(statusBar(), [&] { statusBar()->showMessage(_D("ana.hazir")); });
  // A timed message that runs out leaves the greeting, never an empty bar.
  connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& mesaj) {
    koru([&] {
      if (mesaj.isEmpty())
        _ic::sonra_boya(statusBar(), [&] { statusBar()->showMessage(_D("ana.hazir")); });
    });
  });
}

void AnaPencere::_yakalamaya_git() {
  gezinme->setCurrentRow(0);
  adres->setFocus(Qt::ShortcutFocusReason);
  adres->selectAll();
}

void AnaPencere::_dogrulamaya_git() {
  gezinme->setCurrentRow(2);
  if (dogrula->isEnabled()) {
    dogrula->setFocus(Qt::ShortcutFocusReason);
  } else if (!dogrula_karti->isHidden()) {
    dogrula_sonucu->setFocus(Qt::ShortcutFocusReason);
  }
}

QString AnaPencere::_yardim_konusu(const std::optional<QString>& konu) const {
  if (konu) return *konu;
  const int satir = std::max(0, gezinme->currentRow());
  return q(_bolumler.at(static_cast<std::size_t>(satir)).konu);
}

void AnaPencere::yardimi_ac(std::optional<QString> konu) {
  YardimPenceresi yardim(_yardim_konusu(konu), this);
  yardim.exec();
}

void AnaPencere::_destege_yaz() {
  QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + QString::fromUtf8(DESTEK)));
}

void AnaPencere::_hakkinda_ac() {
  HakkindaPenceresi hakkinda(this);
  hakkinda.exec();
}

// ---------------------------------------------------------------------------------------------
// The operations the flows build on

void AnaPencere::_yakala_durumu() {
  const std::string kirpik = cekirdek::metin::kirp(adres->text().toStdString());
  const bool vaka_var = vaka_secimi->currentData().isValid();
  yakala->setEnabled(!kirpik.empty() && vaka_var && _gorev == nullptr);
}

void AnaPencere::_mesgul(bool mesgul) {
  adres->setEnabled(!mesgul);
  yeni_vaka->setEnabled(!mesgul);
  dogrula->setEnabled(!mesgul && _dogrulama == nullptr);
  // A disabled button says why it waits.
  const QString neden = mesgul ? _D("dogrula.yakalama_suruyor") : QString();
  dogrula->setToolTip(neden);
  dogrula->setAccessibleDescription(neden);
  dogrula_ipucu->setText(neden);
  dogrula_ipucu->setVisible(mesgul);
  vaka_secimi->setEnabled(!mesgul && vaka_secimi->currentData().isValid());
  ilerleme_karti->setVisible(mesgul);
  // While the browser shows, Stop stays within reach above it.
  bilesenler::ustte_tut(this, mesgul);
  _yakala_durumu();
}

std::optional<std::string_view> AnaPencere::_adres_sorunu(const QString& adres) {
  const std::string kirpik = cekirdek::metin::kirp(adres.toStdString());
  const std::string kucuk = cekirdek::metin::kucuk_harf(kirpik);
  if (!kucuk.starts_with("http://") && !kucuk.starts_with("https://")) {
    return "yakala.hata.adres";
  }
  // A user name or password in the address would reach the archive, the record and the
  // report of the capture; the message names no part of it.
  if (cekirdek::adres::kimlik_bilgisi_var(kirpik)) return "yakala.hata.kimlik";
  return std::nullopt;
}

void AnaPencere::_adim(const std::string& kod) {
  int sira = 0;
  for (auto a : sistem::yakalayici::ADIMLAR) {
    if (a == kod) break;
    ++sira;
  }
  if (sira == static_cast<int>(sistem::yakalayici::ADIMLAR.size())) {
    for (const auto& a : yakalama_isci::SON_ADIMLAR) {
      if (a == kod) break;
      ++sira;
    }
  }
  _ic::sonra_boya(ilerleme_cubugu, [&] { ilerleme_cubugu->setValue(sira); });
  // The video ends with the screenshots: from the next step on, the browser window may go.
  if (sira > _ekran_adimi()) video_uyarisi->hide();
  const QString metin = _D("yakala.adim." + kod);
  adim_etiketi->setText(metin);
  _ic::sonra_boya(statusBar(), [&] { statusBar()->showMessage(metin); });
}

int AnaPencere::_ekran_adimi() {
  const auto& a = sistem::yakalayici::ADIMLAR;
  return static_cast<int>(std::find(a.begin(), a.end(), std::string_view("ekran")) - a.begin());
}

void AnaPencere::_sayfa_basina() {
  if (auto* alan = qobject_cast<QScrollArea*>(sayfalar->widget(0))) {
    alan->verticalScrollBar()->setValue(0);
  }
}

void AnaPencere::_parca(const yakalama_isci::EkranParcasi& parca) {
  const QString metin =
      _D("yakala.adim.ekran_parca", {{"sira", parca.sira}, {"toplam", parca.toplam}});
  adim_etiketi->setText(metin);
  _ic::sonra_boya(statusBar(), [&] { statusBar()->showMessage(metin); });
}

bool AnaPencere::_gorev_bitti() {
  if (_kapanacak && _gorev == nullptr && _dogrulama == nullptr) {
    close();
    return true;
  }
  return false;
}

void AnaPencere::closeEvent(QCloseEvent* olay) {
  koru([&] {
    // The window manager's close (the close control, Alt+F4) comes from the user; the program's
    // own closes (an ending signal, the end of the last task) ask nothing.
    if (olay->spontaneous() && !_kapatma_onayi()) {
      olay->ignore();
      return;
    }
    if (_gorev != nullptr || _dogrulama != nullptr) {
      _kapanacak = true;
      // A capture is stopped, and the window says so; a verification is waited for.
      const char* anahtar = _gorev != nullptr ? "yakala.kapat.durduruluyor" : "yakala.kapaniyor";
      if (_gorev != nullptr) _gorev->iptal_et();
      _ic::sonra_boya(statusBar(), [&] { statusBar()->showMessage(_D(anahtar)); });
      olay->ignore();
      return;
    }
    gunluk::cikis(_cikis_sebebi);
    _cikis_sebebi = "pencere_kapatma";
    olay->accept();
  });
}

bool AnaPencere::event(QEvent* olay) {
  if (olay->type() == QEvent::Paint && _ilk_boyama_bekleniyor) {
    _ilk_boyama_bekleniyor = false;
    QMetaObject::invokeMethod(
        this, [this] { koru([this] { _ilk_boyamadan_sonra(); }); }, Qt::QueuedConnection);
  }
  return QMainWindow::event(olay);
}

void AnaPencere::_ilk_boyamadan_sonra() {
  // The button stays hidden while the field is empty, and the field is as wide without it:
  // the first frame is the same either way.
  adres->setClearButtonEnabled(true);
}

void AnaPencere::pencereyi_goster() {
  koru([this] {
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
  });
}

bool AnaPencere::yeniden_kurulabilir() const {
  return _gorev == nullptr && _dogrulama == nullptr && QApplication::activeModalWidget() == nullptr;
}

void AnaPencere::_menuden_cik() {
  if (!_kapatma_onayi()) return;
  _cikis_sebebi = "pencere_menusu";
  close();
}

bool AnaPencere::_kapatma_onayi() {
  if (_gorev == nullptr || _kapanacak) return true;
  QMessageBox kutu(QMessageBox::Question, QString::fromUtf8(URUN_ADI),
                   _D("yakala.kapat.soru", {{"urun", URUN_ADI}}), QMessageBox::NoButton, this);
  QPushButton* durdur_kapat = kutu.addButton(_D("yakala.kapat.durdur"), QMessageBox::AcceptRole);
  QPushButton* surdur = kutu.addButton(_D("yakala.kapat.surdur"), QMessageBox::RejectRole);
  // Enter and Escape keep the capture: a close pressed by mistake costs nothing.
  kutu.setDefaultButton(surdur);
  kutu.setEscapeButton(surdur);
  kutu.exec();
  return kutu.clickedButton() == durdur_kapat;
}

void AnaPencere::_ozeti_kopyala() {
  if (!_son_cikti) return;
  QGuiApplication::clipboard()->setText(q(_son_cikti->yakalama.manifest_ozeti));
  _ic::sonra_boya(statusBar(),
                  [&] { statusBar()->showMessage(_D("yakala.ozet_kopyalandi"), SONUC_MS); });
}

VideoKaydedici* AnaPencere::_video_kaydedici() {
  const auto it = secenekler.find("video");
  if (it == secenekler.end() || !it->second->isChecked()) return nullptr;
  if (_video == nullptr) {
    _video = new VideoKaydedici(this);
    connect(_video, &VideoKaydedici::duraksadi, this, [this] { koru([this] { _video_duraksadi(); }); });
  }
  return _video;
}

void AnaPencere::_video_duraksadi() {
  const QString metin = _D("yakala.video_duraksadi");
  video_uyarisi->setText(metin);
  _ic::sonra_boya(statusBar(), [&] { statusBar()->showMessage(metin, SONUC_MS); });
}

std::optional<sistem::yakalayici::Kaydirma> AnaPencere::_kaydirma() const {
  const auto it = secenekler.find("kaydirarak");
  if (it == secenekler.end() || !it->second->isChecked()) return std::nullopt;
  const auto ekran = ayarlar_penceresi::sinirli_tam_sayi(_ayar, "kaydirma_ekran", 1, 500);
  const auto dakika = ayarlar_penceresi::sinirli_tam_sayi(_ayar, "kaydirma_dk", 1, 15);
  return sistem::yakalayici::Kaydirma{static_cast<double>(ekran), static_cast<double>(dakika * 60)};
}

void AnaPencere::_toplu_ac() {
  if (!vaka_secimi->currentData().isValid()) {
    QMessageBox::information(this, QString::fromUtf8(URUN_ADI), _D("toplu.vaka_yok"));
    return;
  }
  const std::filesystem::path vaka = vaka_secimi->currentData().toString().toStdString();
  const auto kaydirma = _kaydirma();
  const QVariant ad = vaka_secimi->currentData(VAKA_ADI_ROLU);
  auto pencere = std::make_unique<TopluPenceresi>(
      vaka, rapor_otomatik(), this, kaydirma, _video_kaydedici(),
      _kimlik(vaka_secimi->currentData(KIMLIK_ROLU)),
      ad.isValid() ? std::optional<std::string>(ad.toString().toStdString()) : std::nullopt);
  pencere->exec();
  pencere.reset();
  vakalari_tazele();
}

void AnaPencere::_klasor_ac(const std::filesystem::path& klasor) {
  // What is missing is made as the user's own, never through another user's link and never
  // inside a folder another user can change; the desktop needs the path.
  ozel_dosya::acmak_icin_hazirla(klasor);
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(klasor.string())));
}

void AnaPencere::_vaka_klasorunu_ac() { _klasor_ac(vaka_koku()); }

void AnaPencere::_gunluk_klasorunu_ac() { _klasor_ac(yollar::gunluk_dizini()); }

void AnaPencere::_ayarlari_ac() {
  auto pencere = std::make_unique<AyarlarPenceresi>(_ayar, this);
  connect(pencere.get(), &AyarlarPenceresi::degisti, this, &AnaPencere::ayarlar_degisti);
  pencere->exec();
  const Ayarlar son = pencere->sonuc();
  pencere.reset();
  // The receiver may replace this window (deferred), so nothing follows the emission.
  emit ayarlar_degisti(son);
}

}  // namespace kestrova::arayuz::ana_pencere
