// The windows on a real desktop: an X screen of this test program's own (Xvfb) with a window
// manager on it (openbox), where windows get frames, the manager keeps the stacking order and
// closes a window as its close button does. What the shared test screen (no window manager) and
// the offscreen platform cannot show is tested here: a dialog open when a capture ends stays in
// front of the main window, and the main window comes back where it was after a close.
//
// The Qt tests run in this process on that screen; the start-stop-start tests run the built
// program as a user starts it. Without openbox every test is skipped with the reason.
#include "kestrova/arayuz/ana_pencere.hpp"

#include "kestrova/ceviri.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/sistem/ayarlar.hpp"
#include "kestrova/sistem/vakalar.hpp"

#include "arayuz/qt_ortam.hpp"
#include "arayuz/sahte_motor.hpp"
#include "yardim/yardim.hpp"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace ap = kestrova::arayuz::ana_pencere;
namespace isci = kestrova::arayuz::yakalama_isci;
using namespace std::chrono_literals;
using kestrova::test::GeciciKlasor;

// Why the tests cannot run here; empty when the screen and its window manager are up.
std::string atlama_nedeni;

// ---------------------------------------------------------------------------------------------
// Processes

// Starts argv with `ortam` added to this process's environment, in a process group of its own
// (killed with the test program when a signal ends it), its outputs into `cikti` when given.
pid_t baslat(const std::vector<std::string>& argv, const std::vector<std::string>& ortam = {},
             const fs::path& cikti = {}) {
  posix_spawn_file_actions_t eylemler;
  posix_spawn_file_actions_init(&eylemler);
  posix_spawn_file_actions_addopen(&eylemler, 0, "/dev/null", O_RDONLY, 0);
  if (!cikti.empty()) {
    posix_spawn_file_actions_addopen(&eylemler, 1, cikti.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&eylemler, 1, 2);
  }
  posix_spawnattr_t nitelik;
  posix_spawnattr_init(&nitelik);
  posix_spawnattr_setflags(&nitelik, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&nitelik, 0);
  sigset_t varsayilan;
  sigemptyset(&varsayilan);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&varsayilan, s);
  posix_spawnattr_setsigdefault(&nitelik, &varsayilan);
  std::vector<std::string> ortam_metni;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string satir = *e;
    const std::string ad = satir.substr(0, satir.find('='));
    const bool ezilen = std::any_of(ortam.begin(), ortam.end(), [&](const std::string& o) {
      return o.substr(0, o.find('=')) == ad;
    });
    if (!ezilen) ortam_metni.push_back(satir);
  }
  ortam_metni.insert(ortam_metni.end(), ortam.begin(), ortam.end());
  std::vector<char*> a, e;
  for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const auto& s : ortam_metni) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  pid_t pid = -1;
  const int hata = posix_spawnp(&pid, a[0], &eylemler, &nitelik, a.data(), e.data());
  posix_spawn_file_actions_destroy(&eylemler);
  posix_spawnattr_destroy(&nitelik);
  if (hata != 0) return -1;
  kestrova::test::sinyalde_oldur(pid);
  return pid;
}

// Waits up to `sure` for `pid` to end; its exit code, 128 + the signal that ended it, or absent.
std::optional<int> bitisi_bekle(pid_t pid, std::chrono::milliseconds sure) {
  const auto son = std::chrono::steady_clock::now() + sure;
  for (;;) {
    int durum = 0;
    const pid_t r = ::waitpid(pid, &durum, WNOHANG);
    if (r == pid) {
      kestrova::test::sinyalde_oldurme(pid);
      if (WIFEXITED(durum)) return WEXITSTATUS(durum);
      if (WIFSIGNALED(durum)) return 128 + WTERMSIG(durum);
      return std::nullopt;
    }
    if (r < 0 || std::chrono::steady_clock::now() > son) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

void bitir(pid_t pid) {
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  if (!bitisi_bekle(pid, 5s)) {
    ::kill(-pid, SIGKILL);
    bitisi_bekle(pid, 5s);
  }
}

bool yolda_var(const char* ad) {
  const char* yol = std::getenv("PATH");
  std::string s = yol ? yol : "/usr/bin:/bin";
  for (std::size_t i = 0; i <= s.size();) {
    const std::size_t j = std::min(s.find(':', i), s.size());
    if (::access((s.substr(i, j - i) + "/" + ad).c_str(), X_OK) == 0) return true;
    i = j + 1;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// The X server as the window manager and the tests see it, over a connection of its own.

class X {
 public:
  X() : _c(xcb_connect(nullptr, nullptr)) {
    if (!_c || xcb_connection_has_error(_c)) throw std::runtime_error("no X server");
    _kok = xcb_setup_roots_iterator(xcb_get_setup(_c)).data->root;
  }
  ~X() { xcb_disconnect(_c); }
  X(const X&) = delete;
  X& operator=(const X&) = delete;

  xcb_window_t kok() const { return _kok; }

  xcb_atom_t atom(const char* ad) {
    auto* y = xcb_intern_atom_reply(
        _c, xcb_intern_atom(_c, 0, static_cast<std::uint16_t>(std::strlen(ad)), ad), nullptr);
    const xcb_atom_t a = y ? y->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(y);
    return a;
  }

  // The 32-bit values of a property (windows, cardinals), empty when it is missing.
  std::vector<std::uint32_t> degerler(xcb_window_t w, const char* ad) {
    std::vector<std::uint32_t> v;
    auto* y = xcb_get_property_reply(
        _c, xcb_get_property(_c, 0, w, atom(ad), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    if (y != nullptr && y->format == 32) {
      const auto* d = static_cast<const std::uint32_t*>(xcb_get_property_value(y));
      v.assign(d, d + xcb_get_property_value_length(y) / 4);
    }
    std::free(y);
    return v;
  }

  std::string metin(xcb_window_t w, const char* ad) {
    std::string s;
    auto* y = xcb_get_property_reply(
        _c, xcb_get_property(_c, 0, w, atom(ad), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    if (y != nullptr && y->format == 8) {
      s.assign(static_cast<const char*>(xcb_get_property_value(y)),
               static_cast<std::size_t>(xcb_get_property_value_length(y)));
    }
    std::free(y);
    return s;
  }

  // Whether a window manager has announced itself on the screen.
  bool yonetici_var() { return !degerler(_kok, "_NET_SUPPORTING_WM_CHECK").empty(); }

  // The managed windows, bottom of the stack first.
  std::vector<std::uint32_t> yigin() { return degerler(_kok, "_NET_CLIENT_LIST_STACKING"); }

  // The top-left corner of the window's client area on the screen.
  std::optional<std::pair<int, int>> konum(xcb_window_t w) {
    auto* y = xcb_translate_coordinates_reply(_c, xcb_translate_coordinates(_c, w, _kok, 0, 0),
                                              nullptr);
    if (y == nullptr) return std::nullopt;
    const std::pair<int, int> k{y->dst_x, y->dst_y};
    std::free(y);
    return k;
  }

  // The managed window of process `pid` titled `baslik`, or absent.
  std::optional<xcb_window_t> pencere(pid_t pid, const std::string& baslik) {
    for (std::uint32_t w : degerler(_kok, "_NET_CLIENT_LIST")) {
      const auto p = degerler(w, "_NET_WM_PID");
      if (p.size() == 1 && static_cast<pid_t>(p[0]) == pid && metin(w, "_NET_WM_NAME") == baslik)
        return w;
    }
    return std::nullopt;
  }

  // The size of the window's client area.
  std::optional<std::pair<int, int>> boyut(xcb_window_t w) {
    auto* y = xcb_get_geometry_reply(_c, xcb_get_geometry(_c, w), nullptr);
    if (y == nullptr) return std::nullopt;
    const std::pair<int, int> b{y->width, y->height};
    std::free(y);
    return b;
  }

  // Asks for the window to go to (x, y), as a program or a user's drag asks the manager.
  void tasi(xcb_window_t w, int x, int y) {
    const std::uint32_t d[2] = {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
    xcb_configure_window(_c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, d);
    esitle();
  }

  // Asks the window manager to close the window, as its close button does.
  void kapat(xcb_window_t w) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = w;
    m.type = atom("_NET_CLOSE_WINDOW");
    m.data.data32[0] = XCB_CURRENT_TIME;
    m.data.data32[1] = 2;  // a pager or a taskbar: the user's own request
    xcb_send_event(_c, 0, _kok,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&m));
    esitle();
  }

  void esitle() { std::free(xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr)); }

 private:
  xcb_connection_t* _c;
  xcb_window_t _kok;
};

// Polls `kosul` until it holds or `sure` has passed; gives the last answer.
template <class F>
bool bekle_ki(F kosul, std::chrono::milliseconds sure = 30s) {
  const auto son = std::chrono::steady_clock::now() + sure;
  while (!kosul()) {
    if (std::chrono::steady_clock::now() > son) return kosul();
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// A dialog open across the end of a capture

class Masaustu : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!atlama_nedeni.empty()) GTEST_SKIP() << atlama_nedeni;
    kestrova::test::urun_hazirla();
    kestrova::ceviri::yukle("en");
    kestrova::gunluk::gunlugu_kur((_ev.yol() / "gunluk").string());
    _ayar = kestrova::sistem::ayarlar::VARSAYILAN;
    _ayar["vaka_koku"] = (_ev.yol() / "vakalar").string();
    _ayar["rapor_otomatik"] = false;
  }
  void TearDown() override { kestrova::gunluk::gunlugu_kapat(); }

  GeciciKlasor _ev;
  kestrova::sistem::ayarlar::Ayarlar _ayar;
};

// Settings, opened as the user opens it while a capture runs, stays in front of the main
// window when the capture ends: the main window keeps its native window, the dialog's
// transient parent on the X server is that live window, and the window manager stacks the
// dialog above it.
TEST_F(Masaustu, SettingsOpenWhenACaptureEndsStaysInFrontOfTheMainWindow) {
  kestrova::sistem::vakalar::olustur(_ev.yol() / "vakalar", "Dava");
  kestrova::test::SahteMotor motor;
  std::atomic<bool> birak{false};
  ap::AnaPencere p(_ayar);
  p._gorev_ayari = motor.ayar();
  // The engine holds the capture until the test lets it go on.
  p._gorev_ayari.yakalayici = [ic = p._gorev_ayari.yakalayici, &birak](auto&&... a) {
    bekle_ki([&] { return birak.load(); });
    return ic(a...);
  };
  p.show();
  // A screen shared with busy cores: the window manager may take its time to map a window.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&p, 30000));
  X x;
  const xcb_window_t ana = static_cast<xcb_window_t>(p.winId());
  ASSERT_TRUE(kestrova::test::bekle([&] {
    const auto y = x.yigin();
    return std::find(y.begin(), y.end(), ana) != y.end();
  }));

  p.adres->setText(QStringLiteral("http://127.0.0.1:9/"));
  ASSERT_TRUE(p.yakala->isEnabled());
  QTest::mouseClick(p.yakala, Qt::LeftButton);
  ASSERT_NE(p._gorev, nullptr);

  struct {
    bool gorundu = false, bitti = false, modal = false;
    WId ana_sonra = 0;
    xcb_window_t dialog = 0;
    std::vector<std::uint32_t> gecici_ust, yigin;
    bool yerli_ust = false;
  } g;
  QTimer::singleShot(0, &p, [&] {
    QWidget* d = nullptr;
    if (!QTest::qWaitFor([&] { return (d = QApplication::activeModalWidget()) != nullptr; }, 30000))
      return;
    if (!QTest::qWaitForWindowExposed(d, 30000)) return;
    g.dialog = static_cast<xcb_window_t>(d->winId());
    // Managed by the window manager before the capture ends.
    g.gorundu = kestrova::test::bekle([&] {
      const auto y = x.yigin();
      return std::find(y.begin(), y.end(), g.dialog) != y.end();
    });
    birak = true;
    g.bitti = kestrova::test::bekle([&] { return p._gorev == nullptr && p.sonuc_karti->isVisible(); });
    // The window manager has seen whatever the end of the capture asked of it.
    x.esitle();
    QTest::qWait(300);
    g.ana_sonra = p.winId();
    g.gecici_ust = x.degerler(g.dialog, "WM_TRANSIENT_FOR");
    g.yigin = x.yigin();
    g.yerli_ust = d->windowHandle()->transientParent() == p.windowHandle();
    g.modal = QApplication::activeModalWidget() == d && d->isVisible();
    if (auto* dialog = qobject_cast<QDialog*>(d)) dialog->reject();
  });
  p._ayarlari_ac();

  ASSERT_TRUE(g.gorundu);
  EXPECT_TRUE(g.bitti);
  EXPECT_EQ(g.ana_sonra, static_cast<WId>(ana));
  EXPECT_EQ(g.gecici_ust, std::vector<std::uint32_t>{ana});
  EXPECT_TRUE(g.yerli_ust);
  EXPECT_TRUE(g.modal);
  // Above the main window's native window as it is now, whichever that is.
  const auto dialog_yeri = std::find(g.yigin.begin(), g.yigin.end(), g.dialog);
  const auto ana_yeri =
      std::find(g.yigin.begin(), g.yigin.end(), static_cast<std::uint32_t>(g.ana_sonra));
  ASSERT_NE(dialog_yeri, g.yigin.end());
  ASSERT_NE(ana_yeri, g.yigin.end());
  EXPECT_GT(dialog_yeri, ana_yeri) << "the dialog lies below the window it blocks";
  EXPECT_EQ(p.winId(), static_cast<WId>(ana));
}

// ---------------------------------------------------------------------------------------------
// Start, close, start again

class BaslatKapat : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!atlama_nedeni.empty()) GTEST_SKIP() << atlama_nedeni;
    fs::create_directories(_ev / "run");
    fs::permissions(_ev / "run", fs::perms::owner_all);
    fs::create_directories(_ev / "yerel" / "Tessavane");
  }

  // The settings of a returning user, with no saved window geometry: no start-up dialog
  // covers the window, and the window manager places it at the first start.
  void ayarlari_sifirla() {
    kestrova::test::dosya_yaz(_ev / "yerel" / "Tessavane" / "ayarlar.json",
                              std::string(R"({"ilk_acilis_tamam": true, "son_surum": ")") +
                                  kestrova::SURUM + R"(", "dil": "en"})");
  }

  // Starts the program and waits until its main window is managed and stands still.
  pid_t ac(X& x, xcb_window_t& w, const std::string& baslik = "Tessavane") {
    const std::string ev = _ev.yol().string();
    const pid_t pid = baslat({(kestrova::test::derleme_kok() / "tessavane").string()},
                             {"HOME=" + ev, "LOCALAPPDATA=" + ev + "/yerel",
                              "XDG_RUNTIME_DIR=" + ev + "/run", "XDG_CONFIG_HOME=" + ev + "/config",
                              "XDG_CACHE_HOME=" + ev + "/cache", "XDG_DATA_HOME=" + ev + "/data",
                              "DBUS_SESSION_BUS_ADDRESS=unix:path=" + ev + "/run/yok",
                              "QT_QPA_PLATFORM=xcb"},
                             _ev / ("cikti-" + std::to_string(++_sayi)));
    EXPECT_GT(pid, 0);
    std::optional<xcb_window_t> bulunan;
    EXPECT_TRUE(bekle_ki([&] { return (bulunan = x.pencere(pid, baslik)).has_value(); }, 60s))
        << kestrova::test::dosya_oku(_ev / ("cikti-" + std::to_string(_sayi)));
    w = bulunan.value_or(0);
    durulsun(x, w);
    return pid;
  }

  // Waits until the window's place has stayed the same for half a second.
  static std::optional<std::pair<int, int>> durulsun(X& x, xcb_window_t w) {
    std::optional<std::pair<int, int>> once = x.konum(w);
    int ayni = 0;
    bekle_ki([&] {
      std::this_thread::sleep_for(100ms);
      const auto simdi = x.konum(w);
      ayni = simdi == once ? ayni + 1 : 0;
      once = simdi;
      return ayni >= 5;
    }, 20s);
    return once;
  }

  GeciciKlasor _ev;
  int _sayi = 0;
};

// The main window comes back exactly where the user left it, start after start, whether it was
// closed by SIGTERM (as a session's end or `kill` closes it) or through the window manager's
// close button.
TEST_F(BaslatKapat, TheWindowComesBackWhereItWasAfterEachClose) {
  struct Kapanis {
    const char* ad;
    bool sinyal;
    int kod;
  };
  X x;
  for (const Kapanis k : {Kapanis{"SIGTERM", true, 128 + SIGTERM}, Kapanis{"close button", false, 0}}) {
    SCOPED_TRACE(k.ad);
    ayarlari_sifirla();
    std::optional<std::pair<int, int>> beklenen;
    for (int tur = 0; tur < 3; ++tur) {
      SCOPED_TRACE("start " + std::to_string(tur + 1));
      xcb_window_t w = 0;
      const pid_t pid = ac(x, w);
      ASSERT_NE(w, 0u);
      if (tur == 0) {
        // Somewhere the window manager would not put it by itself.
        x.tasi(w, 300 + (k.sinyal ? 0 : 40), 180);
        beklenen = durulsun(x, w);
        ASSERT_TRUE(beklenen.has_value());
        ASSERT_EQ(*beklenen, std::make_pair(300 + (k.sinyal ? 0 : 40), 180));
      } else {
        EXPECT_EQ(x.konum(w), beklenen);
      }
      if (k.sinyal) {
        ::kill(pid, SIGTERM);
      } else {
        x.kapat(w);
      }
      const auto kod = bitisi_bekle(pid, 60s);
      if (!kod) bitir(pid);
      EXPECT_EQ(kod, k.kod) << kestrova::test::dosya_oku(_ev / ("cikti-" + std::to_string(_sayi)));
    }
  }
}

// The first start's greeting opens centred on the main window where the window manager put it
// (the manager places the main window itself: no geometry was saved), not on the place the
// window asked for before it was placed.
TEST_F(BaslatKapat, TheFirstStartsGreetingOpensCentredOnTheMainWindow) {
  X x;
  kestrova::test::dosya_yaz(_ev / "yerel" / "Tessavane" / "ayarlar.json", R"({"dil": "en"})");
  xcb_window_t karsilama = 0;
  const pid_t pid = ac(x, karsilama, "Welcome to Tessavane");
  ASSERT_NE(karsilama, 0u);
  const auto ana = x.pencere(pid, "Tessavane");
  ASSERT_TRUE(ana);
  durulsun(x, *ana);
  const auto merkez = [&](xcb_window_t w) {
    const auto k = x.konum(w);
    const auto b = x.boyut(w);
    EXPECT_TRUE(k && b);
    return std::pair<int, int>{k->first + b->first / 2, k->second + b->second / 2};
  };
  const auto a = merkez(*ana), d = merkez(karsilama);
  // Qt centres the dialog's frame as it reckons it before the manager has framed the dialog:
  // up to a title bar's height off, no more (not the distance the manager moved the window).
  const auto cerceve = x.degerler(karsilama, "_NET_FRAME_EXTENTS");
  ASSERT_EQ(cerceve.size(), 4u);
  const int baslik = static_cast<int>(cerceve[2]);
  const std::string yerler = std::to_string(a.first) + "," + std::to_string(a.second) + " / " +
                             std::to_string(d.first) + "," + std::to_string(d.second);
  EXPECT_LE(std::abs(a.first - d.first), 3) << yerler;
  EXPECT_LE(std::abs(a.second - d.second), baslik + 3) << yerler;
  ::kill(pid, SIGTERM);
  if (!bitisi_bekle(pid, 60s)) bitir(pid);
}

}  // namespace

// The main: the user's folders in a temporary folder, a screen of its own with openbox on it,
// the xcb platform, one QApplication for the whole run.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  static GeciciKlasor ev;
  kestrova::test::kullanici_klasorlerini_yonlendir(ev);
  fs::create_directories(ev / "run");
  fs::permissions(ev / "run", fs::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", (ev / "run").c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (ev / "run" / "yok").string()).c_str(), 1);

  pid_t xvfb = -1, yonetici = -1;
  if (!yolda_var("Xvfb")) {
    atlama_nedeni = "Xvfb is not installed (scripts/kur installs it)";
  } else if (!yolda_var("openbox")) {
    atlama_nedeni = "openbox, the window manager of these tests, is not installed (scripts/kur installs it)";
  } else {
    // Xvfb inherits the pipe's write end (not close-on-exec) and writes its display there.
    int boru[2];
    if (::pipe(boru) != 0) return 1;
    xvfb = baslat({"Xvfb", "-displayfd", std::to_string(boru[1]), "-screen", "0", "1920x1080x24",
                   "-nolisten", "tcp", "-noreset"},
                  {}, ev / "xvfb.log");
    ::close(boru[1]);
    std::string ekran;
    char c;
    // Xvfb writes its display number once it accepts connections.
    while (::read(boru[0], &c, 1) == 1 && c != '\n') ekran += c;
    ::close(boru[0]);
    if (ekran.empty()) {
      atlama_nedeni = "Xvfb opened no display: " + kestrova::test::dosya_oku(ev / "xvfb.log");
    } else {
      setenv("DISPLAY", (":" + ekran).c_str(), 1);
      yonetici = baslat({"openbox", "--sm-disable"}, {}, ev / "openbox.log");
      if (!bekle_ki([] { return X().yonetici_var(); }, 30s)) {
        atlama_nedeni = "openbox did not start: " + kestrova::test::dosya_oku(ev / "openbox.log");
      }
    }
  }
  if (!atlama_nedeni.empty()) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  else setenv("QT_QPA_PLATFORM", "xcb", 1);
  int kod;
  {
    QApplication uygulama(argc, argv);
    kod = RUN_ALL_TESTS();
  }
  bitir(yonetici);
  bitir(xvfb);
  return kod;
}
