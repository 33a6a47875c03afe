// The video recorder of the capture browser's window. It lives on the user-interface thread;
// the capture engine on its worker thread calls `baslat` and `durdur`, which carry the request
// over through blocking queued connections and return when it is done. It films the window
// whose title holds the marker into an MP4 (H.264) file, counts the frames, samples every 30th
// for blackness, and lists every stretch in which the window was not shown.
//
// Nothing that waits runs on the recorder's thread: the look for the window runs on the
// caller's thread, the shown-state watch on a thread of its own that hands each answer over,
// and the caller waits for the encoder's file and for the frame and encoder threads to end.
// The recorder's thread only sets up, counts and tears down, in short calls.
#pragma once

#include "kestrova/arayuz/pencere_yakalama.hpp"
#include "kestrova/sistem/pencereler.hpp"
#include "kestrova/sistem/yakalayici.hpp"

#include <nlohmann/json.hpp>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <utility>
#include <vector>

Q_DECLARE_METATYPE(nlohmann::ordered_json*)

namespace kestrova::arayuz::video_kaydedici {

// Longest search for the browser window, in seconds.
inline constexpr double BULMA_S = 10.0;
// Longest wait for the recorder to finish its file, in milliseconds.
inline constexpr int DURMA_MS = 15000;

// The capture engine holds it as its recorder object (sistem::yakalayici::Kaydedici).
class VideoKaydedici : public QObject, public sistem::yakalayici::Kaydedici {
  Q_OBJECT
 public:
  // `bulma_s` and `durma_ms` replace the two waits (tests shorten them).
  explicit VideoKaydedici(QObject* ust = nullptr, double bulma_s = BULMA_S,
                          int durma_ms = DURMA_MS);
  ~VideoKaydedici() override;

  // Any thread. Looks for a window whose title holds `isaret` (exact, letter case significant)
  // for up to `bulma_s` seconds and starts filming it into `dosya`: (true, "") when it
  // started, (false, "pencere_yok") when no window carried the marker in time,
  // (false, "kayit_suruyor") at once when a recording is running (it goes on untouched),
  // (false, "iptal") within a quarter of a second of `iptal` saying so, (false, "") when the
  // request left no answer. The search runs on the calling thread: each look at the windows
  // is a short call to the recorder's thread, which stays free between them.
  std::pair<bool, std::string> baslat(const std::string& isaret, const std::string& dosya,
                                      const sistem::yakalayici::Iptal& iptal = {}) override;
  // Any thread. Stops the recording, waits up to `durma_ms` for the file and gives the video
  // details: "dosya", "sure_s", "kare", "siyah_ornek", "ornek", "kesintiler", "hata" in this
  // order; {"dosya": false} alone when nothing was recording. A recording whose encoder
  // reported an error, or whose file was not finished within the wait, has failed: "dosya"
  // false and the reason in "hata" (the file, if any, is not a video to keep).
  nlohmann::ordered_json durdur() override;
  // Any thread. The same for a recording that is thrown away (its capture was stopped or
  // failed): the file is left unfinished at once, without waiting for the encoder, and the
  // details give "dosya" false.
  nlohmann::ordered_json vazgec() override;

 signals:
  // The browser window has just stopped being shown (a not-shown interval opened).
  void duraksadi();
  void _baslat_istegi(const QString& isaret, const QString& dosya, nlohmann::ordered_json* sonuc);
  void _durdur_istegi(nlohmann::ordered_json* sonuc);

 private slots:
  void _baslat(const QString& isaret, const QString& dosya, nlohmann::ordered_json* sonuc);
  void _durdur(nlohmann::ordered_json* sonuc);
  void _kare(const pencere_yakalama::VideoKaresi& kare);

 private:
  friend struct VideoKaydediciTestErisimi;

  struct _Bilgi {
    long long kare = 0;
    long long siyah = 0;
    long long ornek = 0;
    std::vector<std::pair<double, double>> kesintiler;
    QString hata;
    bool bozuk = false;  // the recorder failed: its file is not a whole video
  };
  template <class... A, class... B>
  void _cagir(void (VideoKaydedici::*sinyal)(A...), void (VideoKaydedici::*yuva)(A...),
              B&&... degerler) {
    if (QThread::currentThread() == thread())
      (this->*yuva)(std::forward<B>(degerler)...);
    else
      emit(this->*sinyal)(std::forward<B>(degerler)...);
  }
  // The shown-state watch: a thread that asks every 250 ms and hands the answer over.
  struct _Izleyici {
    std::mutex kilit;
    std::condition_variable kosul;
    bool dur = false;
    std::thread is;
  };
  // The encoder's end, told by the recorder's thread to the thread that waits for it.
  struct _Durma {
    std::mutex kilit;
    std::condition_variable kosul;
    bool durdu = false;
    void bildir();
    bool durdu_mu();
    bool bekle(int ms);
  };
  double _saniye() const;  // the monotonic clock in seconds; any thread
  void _hata_sakla(const QString& mesaj);
  void _kayit_hatasi(const QString& mesaj);
  void _birak();
  // The stop, from whichever thread asked it; `vazgec` throws the file away.
  nlohmann::ordered_json _bitir(bool vazgec);
  // Runs `f` on the recorder's thread and returns when it has run.
  template <class F>
  void _kaydedicide(F&& f) {
    if (QThread::currentThread() == thread())
      f();
    else
      QMetaObject::invokeMethod(this, std::forward<F>(f), Qt::BlockingQueuedConnection);
  }
  // Starts the watch of `_hwnd`, or ends the running one (and waits for its thread): any thread.
  void _izlemeyi_baslat();
  void _izlemeyi_bitir();
  // One answer of the watch, taken `an` seconds from time zero (the recorder's thread).
  void _izle(bool gosteriliyor, double an, int kusak);

  double _bulma_s;
  int _durma_ms;
  // Set by `vazgec` for the stop request it makes; read on the recorder's thread.
  std::atomic<bool> _vazgec{false};
  pencere_yakalama::YakalamaOturumu* _oturum = nullptr;
  pencere_yakalama::PencereYakalama* _yakala = nullptr;
  pencere_yakalama::MedyaKaydedici* _kaydedici = nullptr;
  pencere_yakalama::VideoAlici* _sink = nullptr;
  std::mutex _izleyici_kilit;
  std::shared_ptr<_Izleyici> _izleyici;
  int _izleme_kusagi = 0;  // the recorder's thread: answers of an ended watch are dropped
  std::atomic<bool> _kayitta{false};  // a recording is set up
  std::shared_ptr<_Durma> _durma;     // the stop under way
  std::optional<sistem::pencereler::Pencere> _hwnd;
  _Bilgi _bilgi;
  double _basla = 0.0;
  std::optional<double> _kesinti_basi;
};

// Rounds to one decimal, the tenth nearest to the exact binary value, a half going to the even
// tenth (1.25 -> 1.2, 1.75 -> 1.8).
double bir_ondalik(double x);

}  // namespace kestrova::arayuz::video_kaydedici

namespace kestrova::arayuz {
using video_kaydedici::VideoKaydedici;
}
