#include "kestrova/arayuz/video_kaydedici.hpp"

#include "kestrova/sistem/video_yazici.hpp"

#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace kestrova::arayuz::video_kaydedici {

using namespace pencere_yakalama;

namespace {
constexpr int ORNEK_ARALIGI = 30;   // every 30th frame, beginning with the first
constexpr int ORNEK_KENAR = 32;     // a sample is reduced to 32 x 32 pixels
constexpr double SIYAH_SINIRI = 8;  // mean lightness below this is black
constexpr int IZLEME_MS = 250;
constexpr int ARAMA_OLAY_MS = 200;
constexpr int ARAMA_UYKU_MS = 50;
constexpr int HATA_UZUNLUGU = 200;
constexpr const char* KAYIT_SURUYOR = "kayit_suruyor";
constexpr const char* PENCERE_YOK = "pencere_yok";
constexpr const char* IPTAL = "iptal";
}  // namespace

double bir_ondalik(double x) {
  char metin[64];
  std::snprintf(metin, sizeof metin, "%.1f", x);
  return std::strtod(metin, nullptr);
}

VideoKaydedici::VideoKaydedici(QObject* ust, double bulma_s, int durma_ms)
    : QObject(ust), _bulma_s(bulma_s), _durma_ms(durma_ms) {
  static const bool kayitli = [] {
    qRegisterMetaType<nlohmann::ordered_json*>();
    return true;
  }();
  (void)kayitli;
  connect(this, &VideoKaydedici::_baslat_istegi, this, &VideoKaydedici::_baslat,
          Qt::BlockingQueuedConnection);
  connect(this, &VideoKaydedici::_durdur_istegi, this, &VideoKaydedici::_durdur,
          Qt::BlockingQueuedConnection);
}

VideoKaydedici::~VideoKaydedici() { _birak(); }

double VideoKaydedici::_saniye() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::pair<bool, std::string> VideoKaydedici::baslat(const std::string& isaret,
                                                    const std::string& dosya,
                                                    const sistem::yakalayici::Iptal& iptal) {
  const QString q_isaret = QString::fromStdString(isaret);
  const QString q_dosya = QString::fromStdString(dosya);
  const bool kendi_parcacigi = QThread::currentThread() == thread();
  // Opening FFmpeg's libraries reads them from disk the first time: that happens here, on the
  // caller's thread (the capture's worker), not on the recorder's, which is the window's. A
  // failure is met again, and answered, by the start itself.
  if (!kendi_parcacigi) {
    try {
      sistem::video_yazici::ac();
    } catch (const std::exception&) {
    }
  }
  const double son = _saniye() + _bulma_s;
  for (;;) {
    nlohmann::ordered_json sonuc = nlohmann::ordered_json::object();
    _cagir(&VideoKaydedici::_baslat_istegi, &VideoKaydedici::_baslat, q_isaret, q_dosya, &sonuc);
    bool tamam =
        sonuc.contains("tamam") && sonuc["tamam"].is_boolean() && sonuc["tamam"].get<bool>();
    std::string sebep = sonuc.contains("sebep") && sonuc["sebep"].is_string()
                            ? sonuc["sebep"].get<std::string>()
                            : std::string();
    if (tamam || sebep != PENCERE_YOK) return {tamam, sebep};
    if (iptal && iptal()) return {false, IPTAL};
    if (_saniye() >= son) return {false, PENCERE_YOK};
    // Between two looks the window gets time to appear; on the recorder's own thread its
    // events go on meanwhile.
    if (kendi_parcacigi) QCoreApplication::processEvents(QEventLoop::AllEvents, ARAMA_OLAY_MS);
    QThread::msleep(ARAMA_UYKU_MS);
  }
}

nlohmann::ordered_json VideoKaydedici::durdur() {
  nlohmann::ordered_json sonuc = nlohmann::ordered_json::object();
  _cagir(&VideoKaydedici::_durdur_istegi, &VideoKaydedici::_durdur, &sonuc);
  return sonuc;
}

nlohmann::ordered_json VideoKaydedici::vazgec() {
  _vazgec = true;
  nlohmann::ordered_json sonuc = nlohmann::ordered_json::object();
  _cagir(&VideoKaydedici::_durdur_istegi, &VideoKaydedici::_durdur, &sonuc);
  _vazgec = false;
  return sonuc;
}

void VideoKaydedici::_baslat(const QString& isaret, const QString& dosya,
                             nlohmann::ordered_json* sonuc) {
  try {
    if (_kaydedici) {
      // One recording at a time: a second capture sharing the recorder goes without video.
      (*sonuc)["tamam"] = false;
      (*sonuc)["sebep"] = KAYIT_SURUYOR;
      return;
    }
    // One look; `baslat` repeats it until the search time is over.
    YakalanabilirPencere bulunan;
    for (const auto& p : PencereYakalama::capturableWindows()) {
      if (p.description().contains(isaret, Qt::CaseSensitive)) {
        bulunan = p;
        break;
      }
    }
    if (!bulunan.isValid()) {
      (*sonuc)["tamam"] = false;
      (*sonuc)["sebep"] = PENCERE_YOK;
      return;
    }
    _hwnd = sistem::pencereler::bul(isaret.toStdString());
    // Before the frames begin: opening FFmpeg's libraries takes a while the first time.
    sistem::video_yazici::ac();

    _yakala = new PencereYakalama(this);
    _yakala->setWindow(bulunan);
    _oturum = new YakalamaOturumu(this);
    _oturum->setWindowCapture(_yakala);
    _sink = new VideoAlici(this);
    _oturum->setVideoSink(_sink);
    _kaydedici = new MedyaKaydedici(this);
    _oturum->setRecorder(_kaydedici);
    // MPEG-4 file with H.264 video is the recorder's one format.
    _kaydedici->setQuality(MedyaKaydedici::NormalQuality);
    _kaydedici->setOutputLocation(QUrl::fromLocalFile(dosya));

    _bilgi = _Bilgi{};
    _basla = _saniye();
    _kesinti_basi.reset();

    connect(_sink, &VideoAlici::videoFrameChanged, this, &VideoKaydedici::_kare);
    connect(_kaydedici, &MedyaKaydedici::errorOccurred, this,
            [this](MedyaKaydedici::Error, const QString& m) { _kayit_hatasi(m); });
    connect(_yakala, &PencereYakalama::errorOccurred, this,
            [this](PencereYakalama::Error, const QString& m) { _hata_sakla(m); });

    delete _saat;
    _saat = new QTimer(this);
    connect(_saat, &QTimer::timeout, this, &VideoKaydedici::_izle);

    _yakala->start();
    _kaydedici->record();
    _saat->start(IZLEME_MS);
    (*sonuc)["tamam"] = true;
    (*sonuc)["sebep"] = "";
  } catch (const std::exception&) {
    // Nothing may leave a slot: the start counts as not made, and what was built goes.
    _birak();
    sonuc->clear();
    *sonuc = nlohmann::ordered_json::object();
  }
}

void VideoKaydedici::_hata_sakla(const QString& mesaj) { _bilgi.hata = mesaj.left(HATA_UZUNLUGU); }

void VideoKaydedici::_kayit_hatasi(const QString& mesaj) {
  _hata_sakla(mesaj);
  _bilgi.bozuk = true;
}

void VideoKaydedici::_kare(const VideoKaresi& kare) {
  ++_bilgi.kare;
  if (_bilgi.kare % ORNEK_ARALIGI != 1) return;
  QImage resim = kare.toImage();
  if (!resim.isNull())
    resim = resim.scaled(ORNEK_KENAR, ORNEK_KENAR, Qt::IgnoreAspectRatio,
                                       Qt::FastTransformation);
  if (resim.isNull()) return;
  double toplam = 0;
  for (int x = 0; x < ORNEK_KENAR; ++x)
    for (int y = 0; y < ORNEK_KENAR; ++y) toplam += QColor(resim.pixel(x, y)).lightness();
  const double parlak = toplam / (ORNEK_KENAR * ORNEK_KENAR);
  ++_bilgi.ornek;
  if (parlak < SIYAH_SINIRI) ++_bilgi.siyah;
}

void VideoKaydedici::_izle() {
  if (!_hwnd) return;
  const double simdi = _saniye() - _basla;
  if (!sistem::pencereler::gosteriliyor(_hwnd)) {
    if (!_kesinti_basi) {
      _kesinti_basi = simdi;
      emit duraksadi();
    }
  } else if (_kesinti_basi) {
    _bilgi.kesintiler.emplace_back(bir_ondalik(*_kesinti_basi), bir_ondalik(simdi));
    _kesinti_basi.reset();
  }
}

void VideoKaydedici::_durdur(nlohmann::ordered_json* sonuc) {
  nlohmann::ordered_json yerel;
  nlohmann::ordered_json& s = sonuc ? *sonuc : yerel;
  try {
    const bool vazgec = _vazgec.load();
    if (!_kaydedici) {
      s["dosya"] = false;
      return;
    }
    _saat->stop();
    if (_kesinti_basi) {
      _bilgi.kesintiler.emplace_back(bir_ondalik(*_kesinti_basi), bir_ondalik(_saniye() - _basla));
      _kesinti_basi.reset();
    }
    {
      QEventLoop dongu;
      connect(_kaydedici, &MedyaKaydedici::recorderStateChanged, &dongu,
              [&dongu](MedyaKaydedici::RecorderState d) {
                if (d == MedyaKaydedici::StoppedState) dongu.quit();
              });
      if (vazgec)
        _kaydedici->abandon();
      else
        _kaydedici->stop();
      if (_kaydedici->recorderState() != MedyaKaydedici::StoppedState) {
        QTimer::singleShot(_durma_ms, &dongu, &QEventLoop::quit);
        dongu.exec();
      }
    }
    // A file the encoder has not finished has no index yet: not a video anyone can play.
    if (_kaydedici->recorderState() != MedyaKaydedici::StoppedState)
      _kayit_hatasi(QStringLiteral("the recording did not stop in time"));
    _yakala->stop();
    s["dosya"] = !_bilgi.bozuk && !vazgec;
    s["sure_s"] = bir_ondalik(static_cast<double>(_kaydedici->duration()) / 1000.0);
    s["kare"] = _bilgi.kare;
    s["siyah_ornek"] = _bilgi.siyah;
    s["ornek"] = _bilgi.ornek;
    nlohmann::ordered_json kesintiler = nlohmann::ordered_json::array();
    for (const auto& [bas, son] : _bilgi.kesintiler) kesintiler.push_back({bas, son});
    s["kesintiler"] = std::move(kesintiler);
    s["hata"] = _bilgi.hata.toStdString();
  } catch (const std::exception&) {
    if (!s.contains("dosya")) s["dosya"] = false;
  }
  _birak();
}

void VideoKaydedici::_birak() {
  if (_saat) _saat->stop();
  delete _oturum;
  _oturum = nullptr;
  delete _yakala;
  _yakala = nullptr;
  delete _kaydedici;
  _kaydedici = nullptr;
  delete _sink;
  _sink = nullptr;
}

}  // namespace kestrova::arayuz::video_kaydedici
