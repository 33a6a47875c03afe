// The video recorder against a real X server (xvfb-run): plain X windows made by the test,
// found by a title marker, filmed for a couple of seconds from a worker thread as the capture
// engine does it, and the MP4 read back with ffprobe.
#include "kestrova/arayuz/video_kaydedici.hpp"

#include "yardim/x_pencere.hpp"
#include "yardim/yardim.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

namespace kestrova::arayuz::video_kaydedici {

// Reaches the recorder's frame handler and working counters without a window.
struct VideoKaydediciTestErisimi {
  static void sifirla(VideoKaydedici& v) { v._bilgi = VideoKaydedici::_Bilgi{}; }
  static void kare(VideoKaydedici& v, const pencere_yakalama::VideoKaresi& k) { v._kare(k); }
  static void hata(VideoKaydedici& v, const QString& m) { v._hata_sakla(m); }
  static long long kareler(const VideoKaydedici& v) { return v._bilgi.kare; }
  static long long ornekler(const VideoKaydedici& v) { return v._bilgi.ornek; }
  static long long siyahlar(const VideoKaydedici& v) { return v._bilgi.siyah; }
  static QString hata_metni(const VideoKaydedici& v) { return v._bilgi.hata; }
  static std::size_t kesintiler(const VideoKaydedici& v) { return v._bilgi.kesintiler.size(); }
};

namespace {

using kestrova::test::GeciciKlasor;
using kestrova::test::XPencere;
using Erisim = VideoKaydediciTestErisimi;
using nlohmann::ordered_json;
using Saat = std::chrono::steady_clock;

// Lengths of the recordings, kept short.
constexpr int KAYIT_MS = 2000;
constexpr int ADIM_MS = 700;
// Repaints a recording is given at the least, whatever time they take.
constexpr int BOYAMA = 10;

std::string isaret() {
  std::random_device r;
  return "tessavane-" + std::to_string(r()) + std::to_string(r());
}

XPencere::Ayar pencere_ayari(const std::string& baslik, std::uint32_t renk = 0x3366cc) {
  XPencere::Ayar a;
  a.net_ad = "Yeni sekme " + baslik + " - Chromium";
  a.genislik = 401;  // odd sizes: the encoder cuts them to even ones
  a.yukseklik = 301;
  a.renk = renk;
  return a;
}

// Runs `is` on a worker thread (as the capture engine calls the recorder) while this thread
// keeps processing events.
void arka_planda(const std::function<void()>& is) {
  std::atomic<bool> bitti{false};
  std::thread t([&] {
    is();
    bitti = true;
  });
  bool tamam = QTest::qWaitFor([&] { return bitti.load(); }, 60000);
  t.join();
  ASSERT_TRUE(tamam);
}

void uyu(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Repaints the window every 100 ms for `ms` milliseconds, and on after that until `kosul`
// holds (within a minute), so that frames keep coming.
void boyayarak_bekle(XPencere& p, int ms, const std::function<bool()>& kosul = {},
                     std::uint32_t taban = 0x2040a0) {
  auto son = Saat::now() + std::chrono::milliseconds(ms);
  const auto sinir = Saat::now() + std::chrono::minutes(1);
  for (std::uint32_t i = 0; Saat::now() < son || (kosul && !kosul() && Saat::now() < sinir); ++i) {
    p.boya(taban + (i % 16) * 0x0a0a0a);
    uyu(100);
  }
}

// Seconds from `bas` to `son` on the test's own clock.
double saniye(Saat::time_point bas, Saat::time_point son) {
  return std::chrono::duration<double>(son - bas).count();
}

// What `oku` gives on the recorder's own thread, asked from a worker thread while the
// recorder's thread processes events.
template <class F>
auto kaydedicide(VideoKaydedici& v, F oku) {
  decltype(oku()) deger{};
  QMetaObject::invokeMethod(&v, [&] { deger = oku(); }, Qt::BlockingQueuedConnection);
  return deger;
}

// Waits (within a minute) until `kosul` holds.
bool bekle(const std::function<bool()>& kosul) {
  const auto sinir = Saat::now() + std::chrono::minutes(1);
  while (!kosul()) {
    if (Saat::now() > sinir) return false;
    uyu(20);
  }
  return true;
}

// The recorder writes its times rounded to a tenth (from whole milliseconds for the file's
// length): a time it took between two readings of the test may lie this far outside them.
constexpr double YUVARLAMA_S = 0.06;

struct Probe {
  std::string kodek;
  long long kare = -1;
  double sure = -1;
};
Probe ffprobe(const std::filesystem::path& dosya) {
  auto r = kestrova::test::calistir(
      {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
       "stream=codec_name,nb_read_frames:format=duration,format_name", "-of", "json",
       dosya.string()});
  Probe p;
  if (r.cikis_kodu != 0) return p;
  auto j = nlohmann::json::parse(r.cikti);
  p.kodek = j["streams"][0]["codec_name"];
  p.kare = std::stoll(j["streams"][0]["nb_read_frames"].get<std::string>());
  p.sure = std::stod(j["format"]["duration"].get<std::string>());
  return p;
}

class Video : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kestrova::test::x_sunucusu_var()) << "needs an X server: run under xvfb-run";
  }
  GeciciKlasor klasor;
  std::string dosya() const { return (klasor.yol() / "video.mp4").string(); }
};

TEST_F(Video, RecordsTheMarkedWindowIntoAnH264Mp4FromAWorkerThread) {
  const std::string m = isaret();
  XPencere p(pencere_ayari(m));
  VideoKaydedici v(nullptr, 2.0, 5000);
  int duraksama = 0;
  QObject::connect(&v, &VideoKaydedici::duraksadi, [&] { ++duraksama; });
  std::pair<bool, std::string> bas;
  ordered_json bilgi;
  Saat::time_point once, ilk_kare, dur_once, dur_sonra;
  int boyama = 0;           // repaints of the window, each seen as a frame of its own
  long long gorulen = 0;    // frames the recorder had counted when the stop was asked
  auto kareler = [&] { return kaydedicide(v, [&] { return Erisim::kareler(v); }); };
  arka_planda([&] {
    once = Saat::now();
    bas = v.baslat(m, dosya());
    // The recording starts with its first frame: from when the recorder has counted one.
    ASSERT_TRUE(bekle([&] { return kareler() > 0; }));
    ilk_kare = Saat::now();
    // Each repaint waits until the recorder has counted a frame after it, so that every one
    // is a frame of its own however slowly this machine paints or reads (a busy display
    // server can take a tenth of a second for one round trip): the frames given to the
    // recorder are the ones counted here, not a rate times a time.
    const auto son = ilk_kare + std::chrono::milliseconds(KAYIT_MS);
    for (std::uint32_t i = 0; boyama < BOYAMA || Saat::now() < son; ++i) {
      const long long onceki = kareler();
      p.boya(0x2040a0 + (i % 16) * 0x0a0a0a);
      ASSERT_TRUE(bekle([&] { return kareler() > onceki; })) << "repaint " << i;
      ++boyama;
    }
    gorulen = kareler();
    dur_once = Saat::now();
    bilgi = v.durdur();
    dur_sonra = Saat::now();
  });
  EXPECT_EQ(bas, (std::pair<bool, std::string>(true, "")));
  std::vector<std::string> anahtarlar;
  for (auto& [k, _] : bilgi.items()) anahtarlar.push_back(k);
  EXPECT_EQ(anahtarlar, (std::vector<std::string>{"dosya", "sure_s", "kare", "siyah_ornek",
                                                  "ornek", "kesintiler", "hata"}));
  EXPECT_EQ(bilgi["dosya"], true);
  // The first frame and one of each repaint at least; the report counts every one of them.
  ASSERT_GE(gorulen, boyama + 1);
  const long long kare = bilgi["kare"];
  EXPECT_GE(kare, gorulen);
  EXPECT_EQ(bilgi["ornek"].get<long long>(), (kare + 29) / 30);
  EXPECT_EQ(bilgi["siyah_ornek"], 0);
  EXPECT_EQ(bilgi["kesintiler"], ordered_json::array());
  EXPECT_EQ(bilgi["hata"], "");
  EXPECT_EQ(duraksama, 0);
  // The file lasts from the first frame to the stop.
  const double sure = bilgi["sure_s"];
  EXPECT_GE(sure, saniye(ilk_kare, dur_once) - YUVARLAMA_S);
  EXPECT_LE(sure, saniye(once, dur_sonra) + YUVARLAMA_S);
  EXPECT_EQ(sure, bir_ondalik(sure));

  Probe pr = ffprobe(dosya());
  EXPECT_EQ(pr.kodek, "h264");
  // Each repaint was counted as a frame of its own while the recording ran, and the encoder
  // writes every frame it is given: each is in the file; no more than were given.
  EXPECT_GE(pr.kare, boyama);
  EXPECT_LE(pr.kare, kare + 1);
  EXPECT_NEAR(pr.sure, sure, 0.3);
}

// A recording thrown away (its capture was stopped) gives "dosya" false at once, and the
// recorder serves the next capture as before.
TEST_F(Video, AnAbandonedRecordingIsNotKeptAndTheNextOneIs) {
  const std::string m = isaret();
  XPencere p(pencere_ayari(m));
  VideoKaydedici v(nullptr, 2.0, 5000);
  ordered_json atilan, sonraki;
  std::pair<bool, std::string> ilk, ikinci;
  const std::filesystem::path ikinci_dosya =
      std::filesystem::path(dosya()).replace_filename("ikinci.mp4");
  arka_planda([&] {
    ilk = v.baslat(m, dosya());
    ASSERT_TRUE(bekle([&] { return kaydedicide(v, [&] { return Erisim::kareler(v); }) > 0; }));
    boyayarak_bekle(p, KAYIT_MS);
    atilan = v.vazgec();
    ikinci = v.baslat(m, ikinci_dosya.string());
    ASSERT_TRUE(bekle([&] { return kaydedicide(v, [&] { return Erisim::kareler(v); }) > 0; }));
    boyayarak_bekle(p, KAYIT_MS);
    sonraki = v.durdur();
  });
  EXPECT_EQ(ilk, (std::pair<bool, std::string>(true, "")));
  EXPECT_EQ(atilan["dosya"], false);
  EXPECT_GT(atilan["kare"].get<long long>(), 0);
  EXPECT_EQ(ikinci, (std::pair<bool, std::string>(true, "")));
  EXPECT_EQ(sonraki["dosya"], true);
  EXPECT_EQ(ffprobe(ikinci_dosya.string()).kodek, "h264");
}

TEST_F(Video, BlackWindowGivesBlackSamplesAndAStillWindowStillLastsTheRecording) {
  const std::string m = isaret();
  XPencere p(pencere_ayari(m, 0x000000));
  VideoKaydedici v(nullptr, 2.0, 5000);
  ordered_json bilgi;
  Saat::time_point once, ilk_kare, dur_once, dur_sonra;
  arka_planda([&] {
    once = Saat::now();
    ASSERT_TRUE(v.baslat(m, dosya()).first);
    ASSERT_TRUE(bekle([&] { return kaydedicide(v, [&] { return Erisim::kareler(v); }) > 0; }));
    ilk_kare = Saat::now();
    uyu(KAYIT_MS);  // nothing changes: one frame, then none
    dur_once = Saat::now();
    bilgi = v.durdur();
    dur_sonra = Saat::now();
  });
  EXPECT_GE(bilgi["kare"].get<long long>(), 1);
  EXPECT_GE(bilgi["ornek"].get<long long>(), 1);
  EXPECT_EQ(bilgi["siyah_ornek"], bilgi["ornek"]);
  const double sure = bilgi["sure_s"];
  EXPECT_GE(sure, saniye(ilk_kare, dur_once) - YUVARLAMA_S);
  EXPECT_LE(sure, saniye(once, dur_sonra) + YUVARLAMA_S);
  Probe pr = ffprobe(dosya());
  EXPECT_EQ(pr.kodek, "h264");
  EXPECT_NEAR(pr.sure, sure, 0.3);
}

TEST_F(Video, WindowOutOfViewGivesIntervalsAndOneDuraksadiEach) {
  const std::string m = isaret();
  XPencere p(pencere_ayari(m));
  VideoKaydedici v(nullptr, 2.0, 5000);
  // When each signal arrived (on the recorder's thread, where it is sent).
  std::vector<Saat::time_point> duraksamalar;
  std::atomic<int> duraksama{0};
  QObject::connect(&v, &VideoKaydedici::duraksadi, [&] {
    duraksamalar.push_back(Saat::now());
    ++duraksama;
  });
  auto kesinti_sayisi = [&] {
    return kaydedicide(v, [&] { return VideoKaydediciTestErisimi::kesintiler(v); });
  };
  ordered_json bilgi;
  // Each change of the window is made, then the test waits until the recorder has seen it
  // before the next one, so that a slow watch can never merge two intervals.
  Saat::time_point once, sonra, simge, normal, gizli, dur_once, dur_sonra;
  arka_planda([&] {
    once = Saat::now();
    ASSERT_TRUE(v.baslat(m, dosya()).first);
    sonra = Saat::now();
    boyayarak_bekle(p, ADIM_MS);
    simge = Saat::now();
    p.simge_yap();  // minimised, as a window manager marks it
    ASSERT_TRUE(bekle([&] { return duraksama == 1; }));
    uyu(ADIM_MS);
    normal = Saat::now();
    p.normal_yap();
    boyayarak_bekle(p, ADIM_MS, [&] { return kesinti_sayisi() == 1; });
    ASSERT_EQ(kesinti_sayisi(), 1u);
    gizli = Saat::now();
    p.gizle();  // hidden, and still hidden at the stop
    ASSERT_TRUE(bekle([&] { return duraksama == 2; }));
    uyu(ADIM_MS);
    dur_once = Saat::now();
    bilgi = v.durdur();
    dur_sonra = Saat::now();
  });
  EXPECT_EQ(duraksama, 2);
  ASSERT_EQ(duraksamalar.size(), 2u);
  ASSERT_EQ(bilgi["kesintiler"].size(), 2u) << bilgi.dump();
  // Times count from the start, which lies between `once` and `sonra`. An interval opens when
  // the recorder sees the window gone (after the change, before its signal); it closes when
  // the recorder sees the window again (after `normal`, before `gizli`) or at the stop.
  auto arasinda = [](double deger, double alt, double ust) {
    EXPECT_GE(deger, alt - YUVARLAMA_S);
    EXPECT_LE(deger, ust + YUVARLAMA_S);
  };
  const auto& k = bilgi["kesintiler"];
  arasinda(k[0][0].get<double>(), saniye(sonra, simge), saniye(once, duraksamalar[0]));
  arasinda(k[0][1].get<double>(), saniye(sonra, normal), saniye(once, gizli));
  arasinda(k[1][0].get<double>(), saniye(sonra, gizli), saniye(once, duraksamalar[1]));
  arasinda(k[1][1].get<double>(), saniye(sonra, dur_once), saniye(once, dur_sonra));
  EXPECT_TRUE(duraksamalar[0] > simge && duraksamalar[0] < normal);
  EXPECT_TRUE(duraksamalar[1] > gizli && duraksamalar[1] < dur_once);
  for (const auto& aralik : k)
    for (const auto& s : aralik) EXPECT_EQ(s.get<double>(), bir_ondalik(s.get<double>()));
  EXPECT_EQ(ffprobe(dosya()).kodek, "h264");
}

TEST_F(Video, MinimisedWindowFromTheStartGivesNoFramesAndZeroLength) {
  const std::string m = isaret();
  XPencere p(pencere_ayari(m));
  p.simge_yap();
  VideoKaydedici v(nullptr, 2.0, 5000);
  std::optional<Saat::time_point> duraksama;
  QObject::connect(&v, &VideoKaydedici::duraksadi, [&] { duraksama = Saat::now(); });
  ordered_json bilgi;
  Saat::time_point once;
  arka_planda([&] {
    once = Saat::now();
    ASSERT_TRUE(v.baslat(m, dosya()).first);
    uyu(ADIM_MS);
    bilgi = v.durdur();
  });
  EXPECT_EQ(bilgi["dosya"], true);
  EXPECT_EQ(bilgi["kare"], 0);
  EXPECT_EQ(bilgi["ornek"], 0);
  EXPECT_EQ(bilgi["sure_s"].get<double>(), 0.0);
  ASSERT_EQ(bilgi["kesintiler"].size(), 1u);
  // Open from the recorder's first look at the window, which it signalled.
  ASSERT_TRUE(duraksama);
  EXPECT_LE(bilgi["kesintiler"][0][0].get<double>(), saniye(once, *duraksama) + YUVARLAMA_S);
}

TEST_F(Video, NoMatchingWindowThenStopThenAStartThatSucceeds) {
  const std::string m = isaret();
  std::string buyuk = m;
  for (auto& c : buyuk) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  XPencere p(pencere_ayari(buyuk));  // the marker in another letter case is not taken
  VideoKaydedici v(nullptr, 0.5, 5000);
  std::pair<bool, std::string> bas;
  double gecen = 0;
  ordered_json bos, ikinci, ucuncu;
  arka_planda([&] {
    auto t = Saat::now();
    bas = v.baslat(m, dosya());
    gecen = std::chrono::duration<double>(Saat::now() - t).count();
    bos = v.durdur();
  });
  EXPECT_EQ(bas, (std::pair<bool, std::string>(false, "pencere_yok")));
  EXPECT_GE(gecen, 0.5);
  EXPECT_LT(gecen, BULMA_S);  // the given search time, not the product's
  EXPECT_EQ(bos, ordered_json({{"dosya", false}}));
  EXPECT_FALSE(std::filesystem::exists(dosya()));

  XPencere dogru(pencere_ayari(m));
  arka_planda([&] {
    bas = v.baslat(m, dosya());
    boyayarak_bekle(dogru, ADIM_MS, [&] {
      return kaydedicide(v, [&] { return Erisim::kareler(v); }) > 0;
    });
    ikinci = v.durdur();
    ucuncu = v.durdur();
  });
  EXPECT_TRUE(bas.first);
  EXPECT_EQ(ikinci["dosya"], true);
  EXPECT_GE(ikinci["kare"].get<long long>(), 1);
  EXPECT_EQ(ucuncu, ordered_json({{"dosya", false}}));
}

// A display server that answers nobody for a while (here: held by a grab of the test's own
// connection, as a busy server would keep its clients waiting) stops the recording's frames
// and its shown-state watch, never the recorder's thread: its events go on meanwhile.
TEST_F(Video, AServerThatDoesNotAnswerNeverHoldsTheRecordersThread) {
  const std::string m = isaret();
  XPencere p(pencere_ayari(m));
  VideoKaydedici v(nullptr, 2.0, 5000);
  std::atomic<int> adim{0};  // 1: recording, 2: the grab is over
  std::pair<bool, std::string> bas;
  ordered_json bilgi;
  std::thread t([&] {
    bas = v.baslat(m, dosya());
    adim = 1;
    while (adim.load() != 2) uyu(10);
    bilgi = v.durdur();
    adim = 3;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return adim.load() == 1; }, 60000));
  ASSERT_TRUE(bas.first) << bas.second;
  QTest::qWait(ADIM_MS);

  // The grab is held and let go by a thread of the test's own, so that this thread only ticks.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  xcb_grab_server(c);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  const auto tutma_basi = Saat::now();
  std::atomic<bool> birakildi{false};
  Saat::duration tutma{};
  std::thread tutucu([&] {
    uyu(1500);
    tutma = Saat::now() - tutma_basi;
    xcb_ungrab_server(c);
    xcb_flush(c);
    birakildi = true;
  });
  // The recorder's thread ticks every 10 ms while the server is held for some watches' time.
  Saat::duration en_uzun{};
  auto onceki = tutma_basi;
  QTimer saat;
  saat.setTimerType(Qt::PreciseTimer);
  QObject::connect(&saat, &QTimer::timeout, [&] {
    const auto simdi = Saat::now();
    en_uzun = std::max(en_uzun, simdi - onceki);
    onceki = simdi;
  });
  saat.start(10);
  EXPECT_TRUE(QTest::qWaitFor([&] { return birakildi.load(); }, 60000));
  saat.stop();
  tutucu.join();
  xcb_disconnect(c);

  adim = 2;
  ASSERT_TRUE(QTest::qWaitFor([&] { return adim.load() == 3; }, 60000));
  t.join();
  // A watch of the window made on this thread would have held it until the grab ended.
  EXPECT_LT(en_uzun, tutma / 3) << std::chrono::duration<double, std::milli>(en_uzun).count()
                                << " ms of "
                                << std::chrono::duration<double, std::milli>(tutma).count();
  EXPECT_EQ(bilgi["dosya"], true) << bilgi.dump();
  EXPECT_GE(bilgi["kare"].get<long long>(), 1);
  EXPECT_EQ(bilgi["kesintiler"], ordered_json::array());
}

TEST_F(Video, TheRealSearchLastsTenSeconds) {
  VideoKaydedici v;
  std::pair<bool, std::string> bas;
  double gecen = 0;
  arka_planda([&] {
    auto t = Saat::now();
    bas = v.baslat(isaret(), dosya());
    gecen = std::chrono::duration<double>(Saat::now() - t).count();
  });
  EXPECT_EQ(bas.second, "pencere_yok");
  EXPECT_GE(gecen, BULMA_S);
  EXPECT_LT(gecen, 2 * BULMA_S);  // one search, however busy the machine
}

TEST_F(Video, ACancelEndsTheSearchAtOnceAndLeavesTheRecorderThreadFree) {
  // The product's full search time: only the cancel can end it early.
  VideoKaydedici v;
  std::atomic<bool> iptal{false};
  std::atomic<bool> bitti{false};
  std::pair<bool, std::string> bas;
  Saat::time_point donus;
  std::thread t([&] {
    bas = v.baslat(isaret(), dosya(), [&] { return iptal.load(); });
    donus = Saat::now();
    bitti = true;
  });
  // While the worker searches, the recorder's thread goes on with its events: a call to it
  // comes back, as the window's own work would.
  bool serbest = false;
  QMetaObject::invokeMethod(&v, [&] { serbest = true; }, Qt::QueuedConnection);
  EXPECT_TRUE(QTest::qWaitFor([&] { return serbest || bitti.load(); }, 60000));
  EXPECT_TRUE(serbest);
  EXPECT_FALSE(bitti.load());
  const auto iptal_ani = Saat::now();
  iptal = true;
  bool tamam = QTest::qWaitFor([&] { return bitti.load(); }, 60000);
  t.join();
  ASSERT_TRUE(tamam);
  EXPECT_EQ(bas, (std::pair<bool, std::string>(false, "iptal")));
  // Well before the search would have ended by itself, however busy the machine.
  EXPECT_LT(saniye(iptal_ani, donus), BULMA_S / 2);
  EXPECT_FALSE(std::filesystem::exists(dosya()));
}

TEST_F(Video, StartAndStopOnTheRecordersOwnThreadRunDirectly) {
  const std::string m = isaret();
  XPencere p(pencere_ayari(m));
  VideoKaydedici v(nullptr, 2.0, 5000);
  auto bas = v.baslat(m, dosya());
  EXPECT_TRUE(bas.first);
  QTest::qWait(ADIM_MS);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Erisim::kareler(v) > 0; }, 60000));
  auto bilgi = v.durdur();
  EXPECT_EQ(bilgi["dosya"], true);
  EXPECT_GE(bilgi["kare"].get<long long>(), 1);
  EXPECT_EQ(ffprobe(dosya()).kodek, "h264");
}

TEST_F(Video, AnExistingFileIsNeverOverwrittenAndTheErrorIsRecorded) {
  const std::string m = isaret();
  XPencere p(pencere_ayari(m));
  kestrova::test::dosya_yaz(dosya(), "onceki");
  VideoKaydedici v(nullptr, 2.0, 5000);
  ordered_json bilgi;
  arka_planda([&] {
    ASSERT_TRUE(v.baslat(m, dosya()).first);
    boyayarak_bekle(p, ADIM_MS, [&] {
      return kaydedicide(v, [&] { return Erisim::kareler(v); }) > 0;
    });
    bilgi = v.durdur();
  });
  EXPECT_NE(bilgi["hata"].get<std::string>(), "");
  EXPECT_EQ(bilgi["hata"].get<std::string>().find(klasor.yol().string()), std::string::npos);
  EXPECT_GE(bilgi["kare"].get<long long>(), 1);  // frames still reach the sink
  EXPECT_EQ(bilgi["dosya"], false);              // but nothing was recorded
  EXPECT_EQ(kestrova::test::dosya_oku(dosya()), "onceki");
}

// Starts filming the marked window from a worker thread, repaints it for a moment and gives
// the stop's record.
ordered_json bir_kayit(VideoKaydedici& v, XPencere& p, const std::string& m,
                       const std::string& dosya) {
  ordered_json bilgi;
  arka_planda([&] {
    EXPECT_TRUE(v.baslat(m, dosya).first);
    boyayarak_bekle(p, ADIM_MS);
    bilgi = v.durdur();
  });
  return bilgi;
}

TEST_F(Video, AnEncoderThatCannotWriteItsFileMarksTheVideoFailed) {
  const std::string m = isaret();
  XPencere p(pencere_ayari(m));
  VideoKaydedici v(nullptr, 2.0, 5000);
  ordered_json bilgi;
  {
    kestrova::test::DosyaBoyuSiniri dolu(1000);  // the disk fills after the first kilobyte
    bilgi = bir_kayit(v, p, m, dosya());
  }
  EXPECT_EQ(bilgi["dosya"], false) << bilgi.dump();
  EXPECT_NE(bilgi["hata"].get<std::string>(), "");
  EXPECT_GE(bilgi["kare"].get<long long>(), 1);
  EXPECT_LE(std::filesystem::file_size(dosya()), 1000u);
}

TEST_F(Video, AStopThatRunsOutItsWaitMarksTheVideoFailed) {
  const std::string m = isaret();
  XPencere p(pencere_ayari(m));
  // No wait at all: the encoder cannot have finished its file when the stop gives up.
  VideoKaydedici v(nullptr, 2.0, 0);
  ordered_json bilgi = bir_kayit(v, p, m, dosya());
  EXPECT_EQ(bilgi["dosya"], false) << bilgi.dump();
  EXPECT_EQ(bilgi["hata"], "the recording did not stop in time");
  EXPECT_GE(bilgi["kare"].get<long long>(), 1);
  // The recorder is free again for the next capture, whose record starts afresh.
  std::filesystem::remove(dosya());
  bilgi = bir_kayit(v, p, m, dosya());
  EXPECT_EQ(bilgi["dosya"], false);
  EXPECT_EQ(bilgi["hata"], "the recording did not stop in time");
  EXPECT_GE(bilgi["kare"].get<long long>(), 1);
}

TEST_F(Video, ASecondStartWhileRecordingIsRefusedAndTheFirstGoesOn) {
  const std::string m = isaret();
  const std::string ikinci_isaret = isaret();
  XPencere p(pencere_ayari(m));
  XPencere ikinci_pencere(pencere_ayari(ikinci_isaret, 0x20a040));
  const std::string ikinci_dosya = (klasor.yol() / "ikinci.mp4").string();
  VideoKaydedici v(nullptr, 2.0, 5000);
  std::pair<bool, std::string> ikinci;
  ordered_json bilgi, sonra;
  arka_planda([&] {
    ASSERT_TRUE(v.baslat(m, dosya()).first);
    boyayarak_bekle(p, ADIM_MS);
    ikinci = v.baslat(ikinci_isaret, ikinci_dosya);
    boyayarak_bekle(p, ADIM_MS);
    bilgi = v.durdur();
    sonra = v.durdur();
  });
  EXPECT_EQ(ikinci, (std::pair<bool, std::string>(false, "kayit_suruyor")));
  EXPECT_FALSE(std::filesystem::exists(ikinci_dosya));
  EXPECT_EQ(bilgi["dosya"], true) << bilgi.dump();
  EXPECT_EQ(bilgi["hata"], "");
  const Probe pr = ffprobe(dosya());
  EXPECT_EQ(pr.kodek, "h264");
  EXPECT_NEAR(pr.sure, bilgi["sure_s"].get<double>(), 0.3);  // one recording, both stretches
  EXPECT_EQ(sonra, ordered_json({{"dosya", false}}));
}

// ---- the frame handler and the counters, without a window

pencere_yakalama::VideoKaresi gri(int deger, int kenar = 32, int farkli = 0) {
  auto k = std::make_shared<sistem::pencere_kareleri::Kare>();
  k->genislik = k->yukseklik = kenar;
  k->satir = kenar * 4;
  k->bayt.assign(static_cast<std::size_t>(k->satir) * kenar, 0);
  for (int i = 0; i < kenar * kenar; ++i) {
    int d = i < farkli ? deger - 1 : deger;
    k->bayt[i * 4] = k->bayt[i * 4 + 1] = k->bayt[i * 4 + 2] = static_cast<std::uint8_t>(d);
  }
  return pencere_yakalama::VideoKaresi(k);
}

TEST(VideoKareleri, EveryThirtiethFrameFromTheFirstIsSampled) {
  for (auto [kare, ornek] : std::vector<std::pair<int, int>>{{1, 1}, {30, 1}, {31, 2}, {61, 3}}) {
    VideoKaydedici v;
    Erisim::sifirla(v);
    for (int i = 0; i < kare; ++i) Erisim::kare(v, gri(200, 64));
    EXPECT_EQ(Erisim::kareler(v), kare);
    EXPECT_EQ(Erisim::ornekler(v), ornek) << kare;
  }
}

TEST(VideoKareleri, BlackMeansMeanLightnessBelowEight) {
  struct Durum {
    int deger, farkli;
    bool siyah;
  };
  for (auto d : std::vector<Durum>{{0, 0, true}, {7, 0, true}, {8, 1, true}, {8, 0, false},
                                    {255, 0, false}}) {
    VideoKaydedici v;
    Erisim::sifirla(v);
    Erisim::kare(v, gri(d.deger, 32, d.farkli));
    EXPECT_EQ(Erisim::ornekler(v), 1);
    EXPECT_EQ(Erisim::siyahlar(v), d.siyah ? 1 : 0) << d.deger << " " << d.farkli;
  }
}

TEST(VideoKareleri, FrameWithoutAnImageCountsButIsNoSample) {
  VideoKaydedici v;
  Erisim::sifirla(v);
  Erisim::kare(v, pencere_yakalama::VideoKaresi());
  EXPECT_EQ(Erisim::kareler(v), 1);
  EXPECT_EQ(Erisim::ornekler(v), 0);
}

TEST(VideoKareleri, ErrorTextKeepsTheFirst200CharactersOfTheLastMessage) {
  VideoKaydedici v;
  Erisim::sifirla(v);
  Erisim::hata(v, QString(250, QChar('a')));
  EXPECT_EQ(Erisim::hata_metni(v), QString(200, QChar('a')));
  Erisim::hata(v, QStringLiteral("ikinci"));
  EXPECT_EQ(Erisim::hata_metni(v), QStringLiteral("ikinci"));
}

TEST(VideoKareleri, OneDecimalRoundsTheExactValueHalvesToEven) {
  for (auto [x, y] : std::vector<std::pair<double, double>>{
           {1.25, 1.2}, {1.75, 1.8}, {3.26, 3.3}, {5.71, 5.7}, {0.05, 0.1}, {0.15, 0.1},
           {0.0, 0.0}, {2.0, 2.0}})
    EXPECT_EQ(bir_ondalik(x), y) << x;
}

}  // namespace
}  // namespace kestrova::arayuz::video_kaydedici

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QCoreApplication uygulama(argc, argv);
  return RUN_ALL_TESTS();
}
