/*
 * Moves captured window frames along two paths. The frame source's thread hands a frame straight
 * to the recorder's bounded queue and also posts it to the capture's own thread, where it reaches
 * the sink. An encoder thread empties the queue into the H.264 writer, and a full queue makes the
 * source wait. The session joins these parts. Stopping the recorder only asks for the end; the
 * finished recording is announced later by a posted call.
 */
#include "kestrova/arayuz/pencere_yakalama.hpp"

#include "kestrova/gunluk.hpp"
#include "kestrova/sistem/video_yazici.hpp"

#include <QMetaObject>

#include <cxxabi.h>

namespace kestrova::arayuz::pencere_yakalama {

using sistem::pencere_kareleri::Kare;
using sistem::pencere_kareleri::KareKaynagi;

namespace {
constexpr std::size_t KUYRUK = 8;  // frames waiting for the encoder before the source waits
// The encoder thread's name in the reports of the thread error hook.
constexpr const char* _KODLAYICI = "video_kodlayici";
}

QImage VideoKaresi::toImage() const { return gorunum().copy(); }

QImage VideoKaresi::gorunum() const {
  if (!isValid()) return QImage();
  const Kare& k = *_kare;
  // The cast keeps the product from overflowing int. 100 rows of 400 bytes need 40000; a shorter
  // buffer gives a null image.
  if (static_cast<std::size_t>(k.satir) * k.yukseklik > k.bayt.size()) return QImage();
  return QImage(k.bayt.data(), k.genislik, k.yukseklik, k.satir, QImage::Format_RGB32);
}

// ---- PencereYakalama

PencereYakalama::~PencereYakalama() { stop(); }

QList<YakalanabilirPencere> PencereYakalama::capturableWindows() {
  QList<YakalanabilirPencere> liste;
  for (const auto& p : sistem::pencereler::yakalanabilir_pencereler())
    liste.append(YakalanabilirPencere(p.pencere, QString::fromStdString(p.baslik)));
  return liste;
}

void PencereYakalama::_ham_alici(std::function<void(std::shared_ptr<const Kare>)> f) {
  // The source's thread holds this lock while it calls the receiver, so once this returns the old
  // receiver is neither running nor called again. It can wait here while a receiver is blocked on
  // a full queue.
  std::lock_guard<std::mutex> k(_kilit);
  _ham = std::move(f);
}

void PencereYakalama::start() {
  if (_kaynak) return;
  if (!_pencere.isValid()) {
    emit errorOccurred(CaptureFailed, QStringLiteral("no window selected"));
    return;
  }
  // Each start, and each stop of a running source, raises the count. A start gives 1, the stop 2,
  // so a frame posted under 1 no longer matches and is dropped.
  const int kusak = ++*_kusak;
  auto kusak_p = _kusak;
  _kaynak = std::make_unique<KareKaynagi>(
      _pencere.kimlik(),
      [this, kusak, kusak_p](std::shared_ptr<const Kare> kare) {
        {
          std::lock_guard<std::mutex> k(_kilit);
          if (_ham) _ham(kare);
        }
        QMetaObject::invokeMethod(
            this,
            [this, kusak, kusak_p, kare] {
              // A frame posted before a stop does not reach the sink after it.
              if (kusak_p->load() == kusak && _kaynak) emit _kareGeldi(VideoKaresi(kare));
            },
            Qt::QueuedConnection);
      },
      [this, kusak, kusak_p](const std::string& mesaj) {
        QString m = QString::fromStdString(mesaj);
        QMetaObject::invokeMethod(
            this,
            [this, kusak, kusak_p, m] {
              if (kusak_p->load() == kusak) emit errorOccurred(CaptureFailed, m);
            },
            Qt::QueuedConnection);
      },
      _hiz);
  try {
    _kaynak->baslat();
  } catch (const std::exception&) {
    _kaynak.reset();
    emit errorOccurred(InternalError, QStringLiteral("the frame source did not start"));
  }
}

void PencereYakalama::stop() {
  if (!_kaynak) return;
  // Raised first, so that frames already posted are stale. The raw receiver does not look at the
  // count and may be called until the source has ended.
  ++*_kusak;
  _kaynak->durdur();
  _kaynak.reset();
}

std::unique_ptr<KareKaynagi> PencereYakalama::_kaynagi_ayir() {
  if (_kaynak) ++*_kusak;
  return std::move(_kaynak);
}

// ---- MedyaKaydedici

struct MedyaKaydedici::Ortak {
  // Guards every field below but the writer, which the encoder thread uses without it once the
  // recording runs.
  std::mutex kilit;
  // Serves both sides: the source waits for room, the encoder for a frame or the stop. Two kinds
  // of waiter share it, hence notify_all.
  std::condition_variable kosul;
  std::deque<std::shared_ptr<const Kare>> kuyruk;
  bool kaydediyor = false;
  bool durmali = false;
  bool vazgecildi = false;  // the file is thrown away: nothing more is encoded
  std::chrono::steady_clock::time_point durma_zamani;
  std::unique_ptr<sistem::video_yazici::H264Yazici> yazici;

  void ekle(std::shared_ptr<const Kare> kare) {
    std::unique_lock<std::mutex> k(kilit);
    if (!kaydediyor || durmali) return;
    // With 8 frames waiting, the ninth blocks until one is taken. A stop wakes it too, so the
    // flags are tested again before the push.
    kosul.wait(k, [&] { return kuyruk.size() < KUYRUK || !kaydediyor || durmali; });
    if (!kaydediyor || durmali) return;
    kuyruk.push_back(std::move(kare));
    kosul.notify_all();
  }
};

MedyaKaydedici::MedyaKaydedici(QObject* ust) : QObject(ust), _ortak(std::make_shared<Ortak>()) {}

MedyaKaydedici::~MedyaKaydedici() {
  if (_kodlayici.joinable()) {
    {
      // An earlier stop keeps its time. The lock must be released before the join, since the
      // encoder needs it to finish. Its final posted call is discarded with this object, so no
      // StoppedState signal follows.
      std::lock_guard<std::mutex> k(_ortak->kilit);
      if (!_ortak->durmali) {
        _ortak->durmali = true;
        _ortak->durma_zamani = std::chrono::steady_clock::now();
      }
      _ortak->kosul.notify_all();
    }
    _kodlayici.join();
  }
}

void MedyaKaydedici::_kodlayiciyi_bekle() {
  // record() refuses while the thread is joinable, so this join has to come between two
  // recordings.
  if (_kodlayici.joinable()) _kodlayici.join();
}

std::function<void(std::shared_ptr<const Kare>)> MedyaKaydedici::_kare_girisi() const {
  // Captures the shared record and not `this`, so the source may keep the function longer than the
  // recorder lives; the flags then refuse its frames.
  std::shared_ptr<Ortak> o = _ortak;
  return [o](std::shared_ptr<const Kare> kare) { o->ekle(std::move(kare)); };
}

void MedyaKaydedici::_durum_degis(RecorderState d) {
  if (_durum == d) return;
  _durum = d;
  emit recorderStateChanged(d);
}

void MedyaKaydedici::record() {
  if (_durum != StoppedState || _kodlayici.joinable()) return;
  if (!_konum.isLocalFile()) {
    emit errorOccurred(LocationNotWritable, QStringLiteral("the output location is not a local file"));
    return;
  }
  // Indexed by Quality in enum order: NormalQuality is 2 and gives 23. A lower CRF means finer
  // pictures and a larger file.
  static const int CRF[] = {35, 29, 23, 20, 17};
  std::unique_ptr<sistem::video_yazici::H264Yazici> yazici;
  try {
    yazici = std::make_unique<sistem::video_yazici::H264Yazici>(
        _konum.toLocalFile().toStdString(), CRF[static_cast<int>(_kalite)]);
  } catch (const std::exception& e) {
    // The reason without the path: the texts of the recorder reach the log as they are.
    emit errorOccurred(LocationNotWritable,
                       QStringLiteral("the output file could not be created (%1)")
                           .arg(QString::fromStdString(kestrova::tur_adi(e))));
    return;
  }
  {
    std::lock_guard<std::mutex> k(_ortak->kilit);
    _ortak->kuyruk.clear();
    _ortak->durmali = false;
    _ortak->kaydediyor = true;
    _ortak->vazgecildi = false;
    _ortak->yazici = std::move(yazici);
  }
  _sure_ms = 0;
  _kodlayici = std::thread([this] { _kodla(); });
  _durum_degis(RecordingState);
}

void MedyaKaydedici::stop() {
  if (_durum == StoppedState) return;
  std::lock_guard<std::mutex> k(_ortak->kilit);
  // Only the first request sets the time, which ends the film. The state stays RecordingState
  // until the encoder's closing call arrives.
  if (!_ortak->durmali) {
    _ortak->durmali = true;
    _ortak->durma_zamani = std::chrono::steady_clock::now();
  }
  _ortak->kosul.notify_all();
}

void MedyaKaydedici::abandon() {
  if (_durum == StoppedState) return;
  std::lock_guard<std::mutex> k(_ortak->kilit);
  _ortak->vazgecildi = true;
  _ortak->kuyruk.clear();
  if (!_ortak->durmali) {
    _ortak->durmali = true;
    _ortak->durma_zamani = std::chrono::steady_clock::now();
  }
  _ortak->kosul.notify_all();
}

// The encoder thread: frames in order, then, at the stop, the last picture again at the stop
// time, so that the file lasts as long as the recording did even when the window stood still.
// Nothing may end the process from here: an error that leaves the work goes to the thread
// error hook, is reported as the recorder's error, and the recording ends; the stop is
// reported on every way out.
void MedyaKaydedici::_kodla() {
  try {
    _kodla_govde();
  } catch (abi::__forced_unwind&) {
    // glibc cancels a thread by unwinding with this exception; a catch that swallowed it would
    // abort the process.
    throw;
  } catch (...) {
    gunluk::is_parcacigi_hatasi(std::current_exception(), _KODLAYICI);
    _kodlama_bitti(QStringLiteral("the encoder failed"));
    return;
  }
  _kodlama_bitti(QString());
}

// Takes no more frames, drops the writer (closing what it can of the file) and tells the
// recorder's thread, which joins this one; `hata` not empty is reported first.
void MedyaKaydedici::_kodlama_bitti(const QString& hata) {
  try {
    Ortak& o = *_ortak;
    {
      std::lock_guard<std::mutex> k(o.kilit);
      // Releases a source blocked on a full queue. The writer is dropped outside the lock, so
      // closing the file does not hold that thread up.
      o.kaydediyor = false;
      o.kuyruk.clear();
      o.kosul.notify_all();
    }
    o.yazici.reset();
    const qint64 sure = _sure_ms.load();
    QMetaObject::invokeMethod(
        this,
        [this, sure, hata] {
          // The thread is ending; whoever waits for the stop joins it, on its own thread.
          if (!hata.isEmpty()) emit errorOccurred(ResourceError, hata);
          emit durationChanged(sure);
          _durum_degis(StoppedState);
        },
        Qt::QueuedConnection);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    gunluk::is_parcacigi_hatasi(std::current_exception(), _KODLAYICI);
  }
}

void MedyaKaydedici::_kodla_govde() {
  Ortak& o = *_ortak;
  // The time of the first frame given to the writer, the zero of the file: frames at 10.000 s and
  // 10.250 s get 0 and 250 ms.
  std::optional<std::chrono::steady_clock::time_point> sifir;
  std::shared_ptr<const Kare> son;
  // After the first write error frames are still taken from the queue but not written, so the
  // source does not stay blocked and no second error is posted.
  bool bozuk = false;
  auto hata_bildir = [this, &bozuk](const QString& m) {
    bozuk = true;
    QMetaObject::invokeMethod(
        this, [this, m] { emit errorOccurred(ResourceError, m); }, Qt::QueuedConnection);
  };
  auto yaz = [&](const Kare& k, std::chrono::steady_clock::time_point t) {
    if (bozuk) return;
    if (!sifir) sifir = t;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t - *sifir).count();
    try {
      o.yazici->yaz(k, ms);
      _sure_ms = o.yazici->son_pts_ms();
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (const std::exception& e) {
      hata_bildir(QString::fromUtf8(e.what()));
    } catch (...) {
      gunluk::is_parcacigi_hatasi(std::current_exception(), _KODLAYICI);
      hata_bildir(QStringLiteral("the encoder failed"));
    }
  };
  for (;;) {
    std::shared_ptr<const Kare> kare;
    std::chrono::steady_clock::time_point durma;
    {
      std::unique_lock<std::mutex> k(o.kilit);
      o.kosul.wait(k, [&] { return !o.kuyruk.empty() || o.durmali; });
      if (!o.kuyruk.empty()) {
        kare = std::move(o.kuyruk.front());
        o.kuyruk.pop_front();
        o.kosul.notify_all();
      } else {
        o.kaydediyor = false;
        durma = o.durma_zamani;
      }
    }
    if (kare) {
      yaz(*kare, kare->zaman);
      son = std::move(kare);
      continue;
    }
    bool vazgecildi = false;
    {
      std::lock_guard<std::mutex> k(o.kilit);
      vazgecildi = o.vazgecildi;
    }
    if (vazgecildi) {
      o.yazici->birak();
      break;
    }
    // With the last frame at 4000 ms and the stop at 9000 ms, the picture is written again at
    // 9000. Without a frame there is nothing to repeat.
    if (son && sifir && durma > son->zaman) yaz(*son, durma);
    try {
      o.yazici->kapat();
    } catch (abi::__forced_unwind&) {
      throw;
    } catch (const std::exception& e) {
      if (!bozuk) hata_bildir(QString::fromUtf8(e.what()));
    } catch (...) {
      gunluk::is_parcacigi_hatasi(std::current_exception(), _KODLAYICI);
      if (!bozuk) hata_bildir(QStringLiteral("the encoder failed"));
    }
    break;
  }
}

// ---- YakalamaOturumu

YakalamaOturumu::~YakalamaOturumu() {
  if (_yakala) _yakala->_ham_alici(nullptr);
  // This connection runs from the capture to the sink, so it would outlast the session if it were
  // not cut here.
  QObject::disconnect(_alici_baglantisi);
}

void YakalamaOturumu::setWindowCapture(PencereYakalama* yakala) {
  // The former capture is cleared here because _bagla() sees only the new one; the old one would
  // go on feeding the recorder.
  if (_yakala) _yakala->_ham_alici(nullptr);
  _yakala = yakala;
  _bagla();
}
void YakalamaOturumu::setVideoSink(VideoAlici* alici) {
  _alici = alici;
  _bagla();
}
void YakalamaOturumu::setRecorder(MedyaKaydedici* kaydedici) {
  _kaydedici = kaydedici;
  _bagla();
}

void YakalamaOturumu::_bagla() {
  // The links are rebuilt from nothing at every change, so the setters may come in any order and
  // the sink is not connected twice.
  QObject::disconnect(_alici_baglantisi);
  if (!_yakala) return;
  _yakala->_ham_alici(_kaydedici ? _kaydedici->_kare_girisi() : nullptr);
  if (_alici) {
    VideoAlici* a = _alici;
    _alici_baglantisi = connect(_yakala, &PencereYakalama::_kareGeldi, a,
                                [a](const VideoKaresi& k) { a->setVideoFrame(k); });
  }
}

}  // namespace kestrova::arayuz::pencere_yakalama
