#include "kestrova/arayuz/video_kaydedici.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/video_yazici.hpp"

#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QUrl>

#include <chrono>
#include <cxxabi.h>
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
  // One recording at a time: a second capture sharing the recorder hears so at once.
  if (_kayitta.load()) return {false, KAYIT_SURUYOR};
  const double son = _saniye() + _bulma_s;
  for (;;) {
    nlohmann::ordered_json sonuc = nlohmann::ordered_json::object();
    bool bakilacak = true;
    if (!kendi_parcacigi) {
      // The look at the windows asks the display server, which a busy browser can keep
      // waiting: it runs here, and the recorder's thread gets only what was found.
      bakilacak = false;
      for (const auto& p : PencereYakalama::capturableWindows()) {
        if (p.description().contains(q_isaret, Qt::CaseSensitive)) {
          sonuc["pencere"] = p.kimlik();
          const auto hwnd = sistem::pencereler::bul(isaret);
          sonuc["hwnd"] = hwnd ? nlohmann::ordered_json(*hwnd) : nlohmann::ordered_json();
          bakilacak = true;
          break;
        }
      }
    }
    if (bakilacak) {
      _cagir(&VideoKaydedici::_baslat_istegi, &VideoKaydedici::_baslat, q_isaret, q_dosya,
             &sonuc);
    } else {
      sonuc = {{"tamam", false}, {"sebep", PENCERE_YOK}};
    }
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

nlohmann::ordered_json VideoKaydedici::durdur() { return _bitir(false); }

nlohmann::ordered_json VideoKaydedici::vazgec() { return _bitir(true); }

void VideoKaydedici::_Durma::bildir() {
  {
    std::lock_guard<std::mutex> k(kilit);
    durdu = true;
  }
  kosul.notify_all();
}

bool VideoKaydedici::_Durma::durdu_mu() {
  std::lock_guard<std::mutex> k(kilit);
  return durdu;
}

bool VideoKaydedici::_Durma::bekle(int ms) {
  std::unique_lock<std::mutex> k(kilit);
  return kosul.wait_for(k, std::chrono::milliseconds(ms), [&] { return durdu; });
}

// The stop in steps, so that the recorder's thread never waits: it asks the encoder to finish
// (the request signal), the caller waits for the file, the recorder's thread takes the figures
// and hands over the frame source, the caller ends the frame and encoder threads, and the
// recorder's thread lets the objects go.
nlohmann::ordered_json VideoKaydedici::_bitir(bool vazgec) {
  const bool kendi_parcacigi = QThread::currentThread() == thread();
  _izlemeyi_bitir();
  _vazgec = vazgec;
  nlohmann::ordered_json sonuc = nlohmann::ordered_json::object();
  _cagir(&VideoKaydedici::_durdur_istegi, &VideoKaydedici::_durdur, &sonuc);
  _vazgec = false;
  std::shared_ptr<_Durma> durma = std::move(_durma);
  if (!durma) {
    // Nothing was recording, or the stop request failed: whatever was set up goes.
    _kaydedicide([&] { _birak(); });
    return sonuc;
  }

  bool zamaninda = durma->durdu_mu();
  if (!zamaninda) {
    if (kendi_parcacigi) {
      QEventLoop dongu;
      if (_kaydedici) {
        connect(_kaydedici, &MedyaKaydedici::recorderStateChanged, &dongu,
                [&dongu](MedyaKaydedici::RecorderState d) {
                  if (d == MedyaKaydedici::StoppedState) dongu.quit();
                });
      }
      QTimer::singleShot(_durma_ms, &dongu, &QEventLoop::quit);
      if (!durma->durdu_mu()) dongu.exec();
      zamaninda = durma->durdu_mu();
    } else {
      zamaninda = durma->bekle(_durma_ms);
    }
  }

  std::unique_ptr<sistem::pencere_kareleri::KareKaynagi> kaynak;
  MedyaKaydedici* kaydedici = nullptr;
  _kaydedicide([&] {
    try {
      if (!_kaydedici) {
        if (!sonuc.contains("dosya")) sonuc["dosya"] = false;
        return;
      }
      // A file the encoder has not finished has no index yet: not a video anyone can play.
      if (!zamaninda) _kayit_hatasi(QStringLiteral("the recording did not stop in time"));
      if (_yakala) kaynak = _yakala->_kaynagi_ayir();
      kaydedici = _kaydedici;
      sonuc["dosya"] = !_bilgi.bozuk && !vazgec;
      sonuc["sure_s"] = bir_ondalik(static_cast<double>(_kaydedici->duration()) / 1000.0);
      sonuc["kare"] = _bilgi.kare;
      sonuc["siyah_ornek"] = _bilgi.siyah;
      sonuc["ornek"] = _bilgi.ornek;
      nlohmann::ordered_json kesintiler = nlohmann::ordered_json::array();
      for (const auto& [bas, son] : _bilgi.kesintiler) kesintiler.push_back({bas, son});
      sonuc["kesintiler"] = std::move(kesintiler);
      sonuc["hata"] = _bilgi.hata.toStdString();
    } catch (const std::exception&) {
      if (!sonuc.contains("dosya")) sonuc["dosya"] = false;
    }
  });
  // The frame source's thread may be waiting for the display server, and the encoder's for
  // the disk: both are waited for here, never on the recorder's thread.
  kaynak.reset();
  if (kaydedici) kaydedici->_kodlayiciyi_bekle();
  _kaydedicide([&] { _birak(); });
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
    // One look; `baslat` repeats it until the search time is over. A caller on another thread
    // has looked already and says what it found.
    YakalanabilirPencere bulunan;
    std::optional<sistem::pencereler::Pencere> hwnd;
    if (const auto p = sonuc->find("pencere"); p != sonuc->end() && p->is_number_unsigned()) {
      bulunan = YakalanabilirPencere(p->get<sistem::pencereler::Pencere>(), isaret);
      if (const auto h = sonuc->find("hwnd"); h != sonuc->end() && h->is_number_unsigned())
        hwnd = h->get<sistem::pencereler::Pencere>();
    } else {
      for (const auto& p : PencereYakalama::capturableWindows()) {
        if (p.description().contains(isaret, Qt::CaseSensitive)) {
          bulunan = p;
          break;
        }
      }
      if (bulunan.isValid()) hwnd = sistem::pencereler::bul(isaret.toStdString());
    }
    *sonuc = nlohmann::ordered_json::object();
    if (!bulunan.isValid()) {
      (*sonuc)["tamam"] = false;
      (*sonuc)["sebep"] = PENCERE_YOK;
      return;
    }
    _hwnd = hwnd;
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

    _yakala->start();
    _kaydedici->record();
    _izlemeyi_baslat();
    _kayitta = true;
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
  // The sample reads 32 x 32 pixels of the frame in place: a copy of the whole frame would cost
  // the window's thread a full-screen image each time.
  QImage resim = kare.gorunum();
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

void VideoKaydedici::_izlemeyi_baslat() {
  if (!_hwnd) return;
  const int kusak = ++_izleme_kusagi;
  auto iz = std::make_shared<_Izleyici>();
  const sistem::pencereler::Pencere hwnd = *_hwnd;
  const double basla = _basla;
  iz->is = std::thread([this, iz, hwnd, basla, kusak] {
    try {
      std::unique_lock<std::mutex> k(iz->kilit);
      while (!iz->kosul.wait_for(k, std::chrono::milliseconds(IZLEME_MS), [&] { return iz->dur; })) {
        k.unlock();
        // The moment is read once the window was looked at: a look that waits (a busy X server,
        // a thread put aside) would otherwise date what it saw to before it looked.
        const bool gosteriliyor = sistem::pencereler::gosteriliyor(hwnd);
        const double an = _saniye() - basla;
        QMetaObject::invokeMethod(
            this, [this, gosteriliyor, an, kusak] { _izle(gosteriliyor, an, kusak); },
            Qt::QueuedConnection);
        k.lock();
      }
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (...) {
      gunluk::is_parcacigi_hatasi(std::current_exception(), "video_izleyici");
    }
  });
  std::lock_guard<std::mutex> k(_izleyici_kilit);
  _izleyici = std::move(iz);
}

void VideoKaydedici::_izlemeyi_bitir() {
  std::shared_ptr<_Izleyici> iz;
  {
    std::lock_guard<std::mutex> k(_izleyici_kilit);
    iz = std::move(_izleyici);
  }
  if (!iz) return;
  {
    std::lock_guard<std::mutex> k(iz->kilit);
    iz->dur = true;
  }
  iz->kosul.notify_all();
  if (iz->is.joinable()) iz->is.join();
}

void VideoKaydedici::_izle(bool gosteriliyor, double an, int kusak) {
  if (kusak != _izleme_kusagi || !_kaydedici) return;
  if (!gosteriliyor) {
    if (!_kesinti_basi) {
      _kesinti_basi = an;
      emit duraksadi();
    }
  } else if (_kesinti_basi) {
    _bilgi.kesintiler.emplace_back(bir_ondalik(*_kesinti_basi), bir_ondalik(an));
    _kesinti_basi.reset();
  }
}

// The first step of the stop: the watch's answers end, an open interval ends now, and the
// encoder is asked to finish its file (or to drop it); `_durma` is told when it has.
void VideoKaydedici::_durdur(nlohmann::ordered_json* sonuc) {
  nlohmann::ordered_json yerel;
  nlohmann::ordered_json& s = sonuc ? *sonuc : yerel;
  try {
    ++_izleme_kusagi;
    if (!_kaydedici) {
      s["dosya"] = false;
      return;
    }
    if (_kesinti_basi) {
      _bilgi.kesintiler.emplace_back(bir_ondalik(*_kesinti_basi), bir_ondalik(_saniye() - _basla));
      _kesinti_basi.reset();
    }
    auto durma = std::make_shared<_Durma>();
    connect(_kaydedici, &MedyaKaydedici::recorderStateChanged, this,
            [durma](MedyaKaydedici::RecorderState d) {
              if (d == MedyaKaydedici::StoppedState) durma->bildir();
            });
    if (_vazgec.load())
      _kaydedici->abandon();
    else
      _kaydedici->stop();
    if (_kaydedici->recorderState() == MedyaKaydedici::StoppedState) durma->bildir();
    _durma = std::move(durma);
  } catch (const std::exception&) {
    if (!s.contains("dosya")) s["dosya"] = false;
  }
}

void VideoKaydedici::_birak() {
  _izlemeyi_bitir();
  ++_izleme_kusagi;
  _kayitta = false;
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
