// Window capture and media recording in the shape of Qt Multimedia's QWindowCapture,
// QVideoSink, QMediaRecorder and QMediaCaptureSession (Qt 6.6+), which Qt 6.4 lacks: the
// member names are Qt's, so the video recorder reads as it would with those classes. Frames
// come from the xcb Composite source of sistem; the recorder writes MP4 with H.264 through
// FFmpeg on a thread of its own. Every object lives on the thread that made it (the
// user-interface thread), and every signal is sent there.
#pragma once

#include "kestrova/sistem/pencere_kareleri.hpp"
#include "kestrova/sistem/pencereler.hpp"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrova::arayuz::pencere_yakalama {

// One captured frame (QVideoFrame): shares its pixels; an empty frame gives a null image.
class VideoKaresi {
 public:
  VideoKaresi() = default;
  explicit VideoKaresi(std::shared_ptr<const sistem::pencere_kareleri::Kare> kare)
      : _kare(std::move(kare)) {}
  bool isValid() const { return _kare && !_kare->bayt.empty(); }
  // A copy of the pixels as a QImage (Format_RGB32).
  QImage toImage() const;
  // The same pixels without a copy: the image reads the frame's own bytes and is valid while
  // this frame (or a copy of it) lives.
  QImage gorunum() const;
  const std::shared_ptr<const sistem::pencere_kareleri::Kare>& kare() const { return _kare; }

 private:
  std::shared_ptr<const sistem::pencere_kareleri::Kare> _kare;
};

// A window that can be filmed (QCapturableWindow): its title as description().
class YakalanabilirPencere {
 public:
  YakalanabilirPencere() = default;
  YakalanabilirPencere(sistem::pencereler::Pencere kimlik, QString baslik)
      : _kimlik(kimlik), _baslik(std::move(baslik)) {}
  QString description() const { return _baslik; }
  bool isValid() const { return _kimlik != 0; }
  sistem::pencereler::Pencere kimlik() const { return _kimlik; }

 private:
  sistem::pencereler::Pencere _kimlik = 0;
  QString _baslik;
};

// The frame receiver (QVideoSink).
class VideoAlici : public QObject {
  Q_OBJECT
 public:
  explicit VideoAlici(QObject* ust = nullptr) : QObject(ust) {}
  void setVideoFrame(const VideoKaresi& kare) { emit videoFrameChanged(kare); }
 signals:
  void videoFrameChanged(const VideoKaresi& kare);
};

class MedyaKaydedici;

// The window capture (QWindowCapture).
class PencereYakalama : public QObject {
  Q_OBJECT
 public:
  enum Error { NoError = 0, InternalError = 1, CapturingNotSupported = 2, CaptureFailed = 4 };
  Q_ENUM(Error)

  explicit PencereYakalama(QObject* ust = nullptr) : QObject(ust) {}
  ~PencereYakalama() override;

  static QList<YakalanabilirPencere> capturableWindows();
  void setWindow(const YakalanabilirPencere& pencere) { _pencere = pencere; }
  YakalanabilirPencere window() const { return _pencere; }
  // Most frames read per second; takes effect at the next start.
  void setAzamiKareHizi(double hiz) { _hiz = hiz; }
  void start();
  void stop();
  bool isActive() const { return _kaynak != nullptr; }
  // Stops delivering frames at once and hands over the running frame source, so that the
  // caller can end it (and wait for its thread) on a thread of its own choosing. The source
  // still calls into this object until it has ended: end it before this object goes.
  std::unique_ptr<sistem::pencere_kareleri::KareKaynagi> _kaynagi_ayir();

 signals:
  void errorOccurred(PencereYakalama::Error hata, const QString& mesaj);
  void _kareGeldi(const VideoKaresi& kare);

 private:
  friend class YakalamaOturumu;
  // Called on the frame source's thread for every frame (the session's recorder path).
  void _ham_alici(std::function<void(std::shared_ptr<const sistem::pencere_kareleri::Kare>)> f);

  YakalanabilirPencere _pencere;
  double _hiz = 15.0;
  std::mutex _kilit;
  std::function<void(std::shared_ptr<const sistem::pencere_kareleri::Kare>)> _ham;
  std::unique_ptr<sistem::pencere_kareleri::KareKaynagi> _kaynak;
  std::shared_ptr<std::atomic<int>> _kusak = std::make_shared<std::atomic<int>>(0);
};

// The media recorder (QMediaRecorder): MP4 with H.264 only, which is the one format asked of it.
class MedyaKaydedici : public QObject {
  Q_OBJECT
 public:
  enum RecorderState { StoppedState = 0, RecordingState = 1, PausedState = 2 };
  Q_ENUM(RecorderState)
  enum Error { NoError = 0, ResourceError = 1, FormatError = 2, OutOfSpaceError = 3, LocationNotWritable = 4 };
  Q_ENUM(Error)
  enum Quality { VeryLowQuality, LowQuality, NormalQuality, HighQuality, VeryHighQuality };
  Q_ENUM(Quality)

  explicit MedyaKaydedici(QObject* ust = nullptr);
  ~MedyaKaydedici() override;  // stops and waits for the file

  void setQuality(Quality kalite) { _kalite = kalite; }
  void setOutputLocation(const QUrl& konum) { _konum = konum; }
  QUrl outputLocation() const { return _konum; }
  RecorderState recorderState() const { return _durum; }
  // Milliseconds of recorded media: the time of the last written frame from the first.
  qint64 duration() const { return _sure_ms.load(); }
  // Creates the output file at once; frames come through the capture session.
  void record();
  // Asks the encoder to finish the file; recorderStateChanged(StoppedState) follows when the
  // file is complete.
  void stop();
  // Stops at once and leaves the file unfinished, for a recording that is thrown away: the
  // frames still waiting and those the encoder holds are dropped.
  // recorderStateChanged(StoppedState) follows as after `stop`.
  void abandon();

  // Any thread, once recorderStateChanged(StoppedState) has come or the wait for it has been
  // given up (not while this object is being destroyed): waits for the encoder's thread to
  // end. The destructor does the same when nobody did.
  void _kodlayiciyi_bekle();

  // Any thread, also after the recorder is gone: one frame for the file while recording.
  std::function<void(std::shared_ptr<const sistem::pencere_kareleri::Kare>)> _kare_girisi() const;

 signals:
  void recorderStateChanged(MedyaKaydedici::RecorderState durum);
  void durationChanged(qint64 sure);
  void errorOccurred(MedyaKaydedici::Error hata, const QString& mesaj);

 private:
  struct Ortak;
  void _kodla();
  void _kodla_govde();
  void _kodlama_bitti(const QString& hata);
  void _durum_degis(RecorderState d);

  Quality _kalite = NormalQuality;
  QUrl _konum;
  RecorderState _durum = StoppedState;
  std::atomic<qint64> _sure_ms{0};
  std::shared_ptr<Ortak> _ortak;
  std::thread _kodlayici;
};

// The capture session (QMediaCaptureSession): frames of the window capture go to the sink on
// this thread and to the recorder straight from the capture's thread.
class YakalamaOturumu : public QObject {
  Q_OBJECT
 public:
  explicit YakalamaOturumu(QObject* ust = nullptr) : QObject(ust) {}
  ~YakalamaOturumu() override;
  void setWindowCapture(PencereYakalama* yakala);
  void setVideoSink(VideoAlici* alici);
  void setRecorder(MedyaKaydedici* kaydedici);

 private:
  void _bagla();
  QPointer<PencereYakalama> _yakala;
  QPointer<VideoAlici> _alici;
  QPointer<MedyaKaydedici> _kaydedici;
  QMetaObject::Connection _alici_baglantisi;
};

}  // namespace kestrova::arayuz::pencere_yakalama
