// The capture engine's pieces against scripted pages and recorders: folder naming and
// removal, event recording with the body fetch, the quiet wait, deep scrolling, the
// screenshots and the video adapter. The whole run against a real browser is in
// yakalayici_tarayici_test.cpp.
#include "kestrova/sistem/yakalayici/ic.hpp"

#include "kestrova/cekirdek/base64.hpp"
#include "kestrova/gunluk.hpp"
#include "kestrova/cekirdek/manifest.hpp"
#include "kestrova/sistem/cdp.hpp"
#include "kestrova/sistem/paket.hpp"
#include "yardim/yardim.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <thread>

namespace kestrova::sistem::yakalayici {
namespace {

namespace fs = std::filesystem;
using json::Deger;
using test::GeciciKlasor;

double _saat() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Deger _m(const std::string& metin) { return json::cdp_oku(metin); }

// A wait that lasted `gecen` seconds where `beklenen` were due: never much shorter, and longer
// only by what a busy machine adds.
void _sure_yakin(double gecen, double beklenen) {
  EXPECT_GE(gecen, beklenen - 0.05);
  EXPECT_LT(gecen, beklenen + 0.6);
}

// A page that answers commands through `yanit` and hands out events when they fall due
// (seconds after construction).
class SahteSayfa : public SayfaBaglantisi {
 public:
  using SayfaBaglantisi::komut;
  using Yanit = std::function<Deger(std::string_view, const Deger&)>;

  explicit SahteSayfa(Yanit y = {}) : yanit(std::move(y)), _t0(_saat()) {}

  Deger komut(std::string_view yontem, const Deger& parametre, double sure) override {
    komutlar.emplace_back(std::string(yontem), parametre);
    sureler.push_back(sure);
    return yanit ? yanit(yontem, parametre) : Deger::object();
  }
  // A command to an attached session: recorded with the session before the method.
  Deger oturum_komut(std::string_view oturum, std::string_view yontem, const Deger& parametre,
                     double sure) override {
    if (oturum.empty()) return komut(yontem, parametre, sure);
    return komut(std::string(oturum) + " " + std::string(yontem), parametre, sure);
  }
  std::optional<Deger> olay_al(double zaman_asimi) override {
    ++alis;
    double simdi = _saat() - _t0;
    if (!olaylar.empty() && olaylar.front().first <= simdi + zaman_asimi) {
      double bekle = olaylar.front().first - simdi;
      if (bekle > 0) std::this_thread::sleep_for(std::chrono::duration<double>(bekle));
      Deger o = olaylar.front().second;
      olaylar.pop_front();
      // A message that is no event (a command's reply) is taken and dropped, as the real
      // connection does: no value, after the time its reading takes ("okuma_s").
      if (!o.contains("method")) {
        std::this_thread::sleep_for(std::chrono::duration<double>(o.value("okuma_s", 0.0)));
        return std::nullopt;
      }
      return o;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(zaman_asimi));
    return std::nullopt;
  }
  void olay(double ne_zaman, const std::string& metin) { olaylar.emplace_back(ne_zaman, _m(metin)); }
  std::vector<std::string> yontemler() const {
    std::vector<std::string> r;
    for (const auto& k : komutlar) r.push_back(k.first);
    return r;
  }

  Yanit yanit;
  std::vector<std::pair<std::string, Deger>> komutlar;
  std::vector<double> sureler;
  std::deque<std::pair<double, Deger>> olaylar;
  int alis = 0;

 private:
  double _t0;
};

// The answer of Runtime.evaluate for a value.
Deger _deger(const Deger& v) {
  Deger r = Deger::object();
  r["result"] = {{"type", "object"}, {"value", v}};
  return r;
}

// The test's folder, opened as the engine's captures are.
dosya::Klasor _kl(const GeciciKlasor& g) { return dosya::Klasor::ac(g.yol()); }

std::size_t _dosyalar_say(const fs::path& k) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(k), fs::directory_iterator()));
}

std::string _log_oku(const GeciciKlasor& g) { return test::dosya_oku(g / "gunluk" / "uygulama.log"); }

// ---------------------------------------------------------------------------------------
// Capture folders

TEST(KlasorAc, TimeNameThenSuffixesUpTo99ThenNoFreeName) {
  GeciciKlasor g;
  fs::path vaka = g / "kok" / "Dava A";  // missing parents are created
  auto an = cekirdek::zaman::iso_coz("2026-03-01T09:15:42+00:00");
  std::string taban = cekirdek::zaman::yerel_bicim(an, "%Y-%m-%d %H%M%S");
  // Each kept as a capture under way keeps it (a folder let go unfinished is one a killed run
  // left, which the next capture removes).
  std::vector<YakalamaKlasoru> suren;
  suren.push_back(_klasor_ac(vaka, an));
  EXPECT_EQ(suren.back().yol, vaka / taban);
  suren.push_back(_klasor_ac(vaka, an));
  EXPECT_EQ(suren.back().yol, vaka / (taban + " (2)"));
  for (int n = 3; n <= 99; ++n) {
    suren.push_back(_klasor_ac(vaka, an));
    EXPECT_EQ(suren.back().yol, vaka / (taban + " (" + std::to_string(n) + ")"));
  }
  EXPECT_TRUE(fs::is_empty(vaka / (taban + " (99)")));
  try {
    _klasor_ac(vaka, an);
    FAIL() << "a hundredth folder in one second";
  } catch (const DosyaVar& e) {
    EXPECT_EQ(e.mesaj(), "no free capture folder name");
    EXPECT_FALSE(e.yarim_silindi().has_value());
  }
  // The 99 folders and their marks.
  EXPECT_EQ(std::distance(fs::directory_iterator(vaka), fs::directory_iterator()), 2 * 99);
}

TEST(KlasorAc, OtherFailuresPassUnchanged) {
  GeciciKlasor g;
  test::dosya_yaz(g / "dosya", "x");
  EXPECT_THROW(_klasor_ac(g / "dosya" / "vaka"), KlasorDegil);
}

// The marks of captures under way in a case folder.
std::vector<std::string> _isaretler(const fs::path& vaka) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(vaka)) {
    const std::string ad = e.path().filename();
    if (ad.ends_with(".yakalaniyor")) r.push_back(ad);
  }
  std::sort(r.begin(), r.end());
  return r;
}

TEST(YarimSil, CountsNestedFilesAndRemovesTheFolderWithItsMark) {
  GeciciKlasor g;
  gunluk::gunlugu_kur((g / "gunluk").string());
  const auto an = cekirdek::zaman::iso_coz("2026-01-01T00:00:00+00:00");
  YakalamaKlasoru k = _klasor_ac(g / "vaka", an);
  // The mark comes with the folder and is held by the run.
  EXPECT_EQ(_isaretler(g / "vaka"), std::vector<std::string>{"." + k.ad + ".yakalaniyor"});
  fs::create_directories(k.yol / "a" / "b");
  test::dosya_yaz(k.yol / "ekran.png", "1");
  test::dosya_yaz(k.yol / "a" / "x", "2");
  test::dosya_yaz(k.yol / "a" / "b" / "y", "3");
  YakalamaKlasoru bos = _klasor_ac(g / "vaka", an);
  EXPECT_TRUE(_yarim_sil(k));
  EXPECT_TRUE(_yarim_sil(bos));
  gunluk::gunlugu_kapat();
  EXPECT_TRUE(fs::is_empty(g / "vaka"));
  std::string log = _log_oku(g);
  EXPECT_NE(log.find("INFO kestrova.sistem.yakalayici: incomplete capture removed: 3 files"),
            std::string::npos) << log;
  EXPECT_NE(log.find("incomplete capture removed: 0 files"), std::string::npos) << log;
}

TEST(YarimSil, NeverTouchesAFolderWithItsManifest) {
  GeciciKlasor g;
  gunluk::gunlugu_kur((g / "gunluk").string());
  YakalamaKlasoru k = _klasor_ac(g / "vaka");
  test::dosya_yaz(k.yol / "manifest.json", "{}");
  test::dosya_yaz(k.yol / "ekran.png", "1");
  EXPECT_FALSE(_yarim_sil(k));
  gunluk::gunlugu_kapat();
  EXPECT_TRUE(fs::exists(k.yol / "ekran.png"));
  // The folder is finished: its mark is gone.
  EXPECT_TRUE(_isaretler(g / "vaka").empty());
  EXPECT_EQ(_log_oku(g).find("incomplete capture"), std::string::npos);
}

// What a run killed in the middle of its capture leaves (its folder and its mark, the lock on
// the mark gone with the process) is removed by the next capture of that case; nothing else
// is: not a capture under way (its mark held by this process), not a finished folder (only its
// mark goes), not a folder without a mark, not a mark of a name no capture gives.
TEST(YarimKalanlar, TheNextCaptureRemovesWhatAKilledRunLeftAndNothingElse) {
  GeciciKlasor g;
  gunluk::gunlugu_kur((g / "gunluk").string());
  const fs::path vaka = g / "vaka";
  const auto an = cekirdek::zaman::iso_coz("2026-01-01T00:00:00+00:00");
  const std::string taban = cekirdek::zaman::yerel_bicim(an, "%Y-%m-%d %H%M%S");
  // A capture under way in this process.
  YakalamaKlasoru suren = _klasor_ac(vaka, an);
  // A run killed (SIGKILL) once its folder and a file in it exist.
  const pid_t pid = ::fork();
  if (pid == 0) {
    YakalamaKlasoru k = _klasor_ac(vaka, an);
    test::dosya_yaz(k.yol / "ekran.png", "x");
    ::kill(::getpid(), SIGKILL);
    ::_exit(1);
  }
  int durum = 0;
  ASSERT_EQ(::waitpid(pid, &durum, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(durum));
  const std::string olen = taban + " (2)";
  ASSERT_TRUE(fs::exists(vaka / olen / "ekran.png"));
  ASSERT_EQ(_isaretler(vaka), (std::vector<std::string>{"." + olen + ".yakalaniyor",
                                                        "." + taban + ".yakalaniyor"}));
  // What a run killed between its manifest and the removal of its mark leaves: an unlocked mark.
  const std::string biten = "2026-03-03 030303 (2)";
  fs::create_directory(vaka / biten);
  test::dosya_yaz(vaka / biten / "manifest.json", "{}");
  test::dosya_yaz(vaka / ("." + biten + ".yakalaniyor"), "");
  // A folder of the user's own named like a capture, and a mark-like file of a name no capture
  // gives.
  fs::create_directory(vaka / "2026-02-02 020202");
  test::dosya_yaz(vaka / "2026-02-02 020202" / "not.txt", "kendi");
  test::dosya_yaz(vaka / ".Notlar.yakalaniyor", "");
  fs::create_directory(vaka / "Notlar");

  YakalamaKlasoru yeni = _klasor_ac(vaka, an);
  gunluk::gunlugu_kapat();
  // The killed run's folder went (its name is free again and the new capture takes it).
  EXPECT_FALSE(fs::exists(vaka / olen / "ekran.png"));
  EXPECT_TRUE(fs::is_empty(vaka / olen));
  EXPECT_TRUE(fs::exists(vaka / biten / "manifest.json"));
  EXPECT_FALSE(fs::exists(vaka / ("." + biten + ".yakalaniyor")));
  EXPECT_TRUE(fs::exists(suren.yol));
  EXPECT_TRUE(fs::exists(vaka / "2026-02-02 020202" / "not.txt"));
  EXPECT_TRUE(fs::exists(vaka / "Notlar"));
  EXPECT_EQ(yeni.ad, olen);
  EXPECT_EQ(_isaretler(vaka), (std::vector<std::string>{"." + olen + ".yakalaniyor",
                                                         "." + suren.ad + ".yakalaniyor",
                                                         ".Notlar.yakalaniyor"}));
  const std::string log = _log_oku(g);
  EXPECT_NE(log.find("INFO kestrova.sistem.yakalayici: unfinished capture of an earlier run "
                     "removed: 1 files"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("removed: 1 files", log.find("removed: 1 files") + 1), std::string::npos)
      << log;
}

// A mark and its folder are known by their names only where nobody else may rename an entry. A
// case folder that others may write into by now (its mode changed after it was opened), where
// another user (nobody, when the tests run as root) gives one of the user's folders a capture's
// name and one of his files that capture's mark: nothing is removed there; the same folder for
// the user alone again, the leftover goes.
TEST(YarimKalanlar, WhereOthersMayRenameEntriesNothingIsTakenForALeftover) {
  GeciciKlasor g;
  gunluk::gunlugu_kur((g / "gunluk").string());
  ASSERT_EQ(::chmod(g.yol().c_str(), 0755), 0);
  const fs::path vaka = g / "vaka";
  const dosya::Klasor acik = dosya::Klasor::olusturup_ac(vaka, 0700);
  fs::create_directory(vaka / "Notlar");
  test::dosya_yaz(vaka / "Notlar" / "not.txt", "kendi");
  test::dosya_yaz(vaka / "liste.txt", "kendi");
  ASSERT_EQ(::chmod(vaka.c_str(), 0777), 0);
  const std::string ad = "2026-02-02 020202";
  const std::string klasor_once = (vaka / "Notlar").string(), klasor_sonra = (vaka / ad).string();
  const std::string dosya_once = (vaka / "liste.txt").string(),
                    dosya_sonra = (vaka / ("." + ad + ".yakalaniyor")).string();
  test::Yarisci yarisci([&](int haber) {
    if (::rename(klasor_once.c_str(), klasor_sonra.c_str()) == 0 &&
        ::rename(dosya_once.c_str(), dosya_sonra.c_str()) == 0)
      (void)!::write(haber, "r", 1);
  });
  ASSERT_EQ(yarisci.haberler(10), 1) << "the other user could not rename the entries";
  yarisci.bitir();
  _yarim_kalanlari_sil(acik);
  EXPECT_EQ(test::dosya_oku(vaka / ad / "not.txt"), "kendi");
  EXPECT_TRUE(fs::exists(vaka / ("." + ad + ".yakalaniyor")));
  ASSERT_EQ(::chmod(vaka.c_str(), 0700), 0);
  _yarim_kalanlari_sil(acik);
  gunluk::gunlugu_kapat();
  EXPECT_FALSE(fs::exists(vaka / ad));
  EXPECT_FALSE(fs::exists(vaka / ("." + ad + ".yakalaniyor")));
  const std::string log = _log_oku(g);
  EXPECT_NE(log.find("WARNING kestrova.sistem.yakalayici: unfinished captures of earlier runs not "
                     "looked for: others may rename entries in the case folder"),
            std::string::npos)
      << log;
}

// Another user (nobody, when the tests run as root) who may write into the case root swaps the
// user's case folder with a link to a folder of his own, over and over (RENAME_EXCHANGE), while
// captures of that case are made: the folder, a screenshot, the record, the manifest and a
// stamp, the way the engine makes them. He has planted, in his folder, a folder under each name
// the captures take, with links under the names of their files to a file of the user's. Each
// capture either is refused as a link, or ends whole in the user's own folder with only its own
// files; nothing ever reaches his folder or the file his links name.
TEST(KlasorYarisi, ACaseFolderSwappedInALoopNeverSendsACaptureElsewhere) {
  GeciciKlasor g;
  gunluk::gunlugu_kur((g / "gunluk").string());
  const fs::path kok = g / "kok";
  fs::create_directories(kok);
  ASSERT_EQ(::chmod(g.yol().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(kok.c_str(), 0777), 0);  // a team folder: everyone may write into it
  const fs::path dava = kok / "Dava";
  fs::create_directory(dava);
  ASSERT_EQ(::chmod(dava.c_str(), 0700), 0);
  fs::create_directories(g / "ev");
  test::dosya_yaz(g / "ev" / "kurban", "ayni");
  const auto an = cekirdek::zaman::iso_coz("2026-05-05T05:05:05+00:00");
  constexpr int EN_COK = 400;
  // What the other user prepares, as C strings the racing child can use as they are.
  const fs::path baska = kok / "baska", tuzak = kok / "tuzak";
  std::vector<std::string> klasorler, baglar;
  for (int i = 0; i < EN_COK; ++i) {
    const std::string ad =
        cekirdek::zaman::yerel_bicim(an + std::chrono::seconds(i), "%Y-%m-%d %H%M%S");
    klasorler.push_back((baska / ad).string());
    for (const char* dosya : {"ekran.png", "yakalama.json", "manifest.json", "damga-x.tsr"})
      baglar.push_back((baska / ad / dosya).string());
  }
  const std::string kurban = (g / "ev" / "kurban").string();
  const std::string dava_s = dava.string(), tuzak_s = tuzak.string(), baska_s = baska.string();
  test::Yarisci yarisci([&](int haber) {
    if (::mkdir(baska_s.c_str(), 0755) != 0) return;
    for (const auto& k : klasorler) ::mkdir(k.c_str(), 0755);
    for (const auto& b : baglar) ::symlink(kurban.c_str(), b.c_str());
    if (::symlink(baska_s.c_str(), tuzak_s.c_str()) != 0) return;
    if (::write(haber, "h", 1) != 1) return;
    for (;;) {
      if (::renameat2(AT_FDCWD, dava_s.c_str(), AT_FDCWD, tuzak_s.c_str(), RENAME_EXCHANGE) != 0)
        return;
    }
  });
  ASSERT_EQ(yarisci.haberler(30), 1) << "the other user did not get ready";
  std::vector<std::string> baska_once;
  for (const auto& e : fs::recursive_directory_iterator(baska)) baska_once.push_back(e.path());
  std::sort(baska_once.begin(), baska_once.end());

  int butun = 0, reddedilen = 0, i = 0;
  const auto bas = std::chrono::steady_clock::now();
  for (; i < EN_COK && (butun < 3 || reddedilen < 3 || i < 50) &&
         std::chrono::steady_clock::now() - bas < std::chrono::seconds(30);
       ++i) {
    SCOPED_TRACE(i);
    try {
      YakalamaKlasoru k = _klasor_ac(dava, an + std::chrono::seconds(i));
      _png_yaz(*k.klasor, "ekran.png", "iVBORw0KGgo=");
      k.klasor->yeni_dosya_yaz("yakalama.json", "{}");
      const std::string ozet =
          paket::manifest_yaz(k.klasor->fd(), "2026-05-05T05:05:05+00:00", "Tessavane", "1.0.1")
              .ozet;
      k.klasor->yeni_dosya_yaz("damga-x.tsr", "damga");
      k.bitir();
      const paket::Dogrulama d = paket::dogrula(k.klasor->fd());
      EXPECT_EQ(d.ozet, ozet);
      ASSERT_EQ(d.farklar.size(), 2u);
      EXPECT_TRUE(cekirdek::manifest::butun_mu(d.farklar));
      ++butun;
    } catch (const ozel_dosya::KlasorReddi& e) {
      EXPECT_EQ(e.red(), ozel_dosya::KlasorRed::BAG);
      ++reddedilen;
    }
  }
  yarisci.bitir();
  gunluk::gunlugu_kapat();
  EXPECT_GT(butun, 0);
  EXPECT_GT(reddedilen, 0);
  EXPECT_EQ(butun + reddedilen, i);
  EXPECT_EQ(test::dosya_oku(g / "ev" / "kurban"), "ayni");
  std::vector<std::string> baska_sonra;
  for (const auto& e : fs::recursive_directory_iterator(baska)) baska_sonra.push_back(e.path());
  std::sort(baska_sonra.begin(), baska_sonra.end());
  EXPECT_EQ(baska_sonra, baska_once);
  // The user's folder, under whichever name it stands now, holds the whole captures alone.
  const fs::path kendi = fs::is_symlink(dava) ? tuzak : dava;
  int yakalama = 0;
  for (const auto& e : fs::directory_iterator(kendi)) {
    ASSERT_TRUE(e.is_directory()) << e.path();
    EXPECT_TRUE(cekirdek::manifest::butun_mu(paket::dogrula(e.path()).farklar)) << e.path();
    ++yakalama;
  }
  EXPECT_EQ(yakalama, butun);
}

// ---------------------------------------------------------------------------------------
// Small helpers

TEST(Dilimler, PiecesOfAPage) {
  using P = std::vector<std::pair<std::int64_t, std::int64_t>>;
  EXPECT_EQ(dilimler(0), (P{{0, 0}}));
  EXPECT_EQ(dilimler(1234), (P{{0, 1234}}));
  EXPECT_EQ(dilimler(16384), (P{{0, 16384}}));
  EXPECT_EQ(dilimler(16385), (P{{0, 10000}, {10000, 6385}}));
  EXPECT_EQ(dilimler(20000), (P{{0, 10000}, {10000, 10000}}));
  EXPECT_EQ(dilimler(25000), (P{{0, 10000}, {10000, 10000}, {20000, 5000}}));
}

TEST(GoruntuAdlari, NamesSortInPageOrder) {
  EXPECT_TRUE(goruntu_adlari(0).empty());
  EXPECT_EQ(goruntu_adlari(1), std::vector<std::string>{"ekran.png"});
  EXPECT_EQ(goruntu_adlari(2), (std::vector<std::string>{"ekran-01.png", "ekran-02.png"}));
  EXPECT_EQ(goruntu_adlari(9).back(), "ekran-09.png");
  auto yuz = goruntu_adlari(100);
  ASSERT_EQ(yuz.size(), 100u);
  EXPECT_EQ(yuz.front(), "ekran-001.png");
  EXPECT_EQ(yuz[98], "ekran-099.png");
  EXPECT_EQ(yuz.back(), "ekran-100.png");
  EXPECT_TRUE(std::is_sorted(yuz.begin(), yuz.end()));
}

TEST(PngYaz, DecodesOnceAndNeverOverwrites) {
  GeciciKlasor g;
  const auto kl = _kl(g);
  _png_yaz(kl, "a.png", "iVBORw0KGgo=");
  EXPECT_EQ(test::dosya_oku(g / "a.png"), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_THROW(_png_yaz(kl, "a.png", "AAAA"), DosyaVar);
  EXPECT_EQ(test::dosya_oku(g / "a.png"), std::string("\x89PNG\r\n\x1a\n", 8));
  // The file is made before the text is decoded.
  EXPECT_THROW(_png_yaz(kl, "b.png", "not base64!"), CozmeHatasi);
  EXPECT_TRUE(fs::exists(g / "b.png"));
  EXPECT_EQ(fs::file_size(g / "b.png"), 0u);
}

TEST(Yardimcilar, OneDecimalAndNoteList) {
  EXPECT_EQ(_bir_ondalik(45), 45.0);
  EXPECT_EQ(_bir_ondalik(0.25), 0.2);   // ties to even on the exact value
  EXPECT_EQ(_bir_ondalik(0.35), 0.3);   // 0.35 is a little below in binary
  EXPECT_EQ(_bir_ondalik(1.05), 1.1);   // 1.05 is a little above
  EXPECT_EQ(_bir_ondalik(2.96), 3.0);
  EXPECT_EQ(_not_metni({}), "[]");
  EXPECT_EQ(_not_metni({"sistem_proxy", "video_yok"}), "['sistem_proxy', 'video_yok']");
}

// A page may give back any number for a size or a position: those beyond what an integer
// holds are brought to the bound, so that no conversion is undefined and sums of two stay valid.
// The rows each picture shows, and its overlap with the one before it, for every way of taking
// them: slices that begin below the top, screens in columns across, an element's screens whose
// last one shows the document at its bottom.
TEST(Yardimcilar, EachPictureNamesTheRowsItShowsAndItsOverlap) {
  struct Durum {
    const char* ad;
    Deger goruntu;
    std::int64_t sayfa_boyu;
    std::vector<std::array<std::int64_t, 3>> beklenen;  // first row, last row, overlap
  };
  const std::vector<Durum> durumlar = {
      {"slices", Deger{{"yontem", "tam"}, {"adet", 3}, {"kapsanan_px", 25000}}, 25000,
       {{1, 10000, 0}, {10001, 20000, 0}, {20001, 25000, 0}}},
      {"slices around a fragment",
       Deger{{"yontem", "tam"}, {"adet", 2}, {"kapsanan_px", 60000}, {"ilk_satir", 42500}},
       120000, {{42501, 52500, 0}, {52501, 60000, 0}}},
      {"screens", Deger{{"yontem", "ekran"}, {"adet", 3}, {"ekran_px", Deger::array({1366, 900})},
                        {"konumlar", Deger::array({0, 800, 1500})}}, 2400,
       {{1, 900, 0}, {801, 1700, 100}, {1501, 2400, 200}}},
      {"screens across",
       Deger{{"yontem", "ekran"}, {"adet", 4}, {"ekran_px", Deger::array({1366, 900})},
             {"konumlar", Deger::array({0, 0, 800, 800})},
             {"konumlar_x", Deger::array({0, 1366, 0, 1366})}}, 1700,
       {{1, 900, 0}, {1, 900, 0}, {801, 1700, 100}, {801, 1700, 100}}},
      {"an element's screens",
       Deger{{"yontem", "oge"}, {"adet", 3}, {"kutu", Deger::array({0, 60, 1366, 700})},
             {"konumlar", Deger::array({0, 700, 800})},
             {"satirlar", Deger::array({Deger::array({0, 700}), Deger::array({700, 1400}),
                                        Deger::array({1300, 1500})})}}, 1500,
       {{1, 700, 0}, {701, 1400, 0}, {1301, 1500, 100}}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    const Deger r = _resim_satirlari(d.goruntu, d.sayfa_boyu);
    ASSERT_EQ(r.size(), d.beklenen.size());
    const auto adlar = goruntu_adlari(static_cast<std::int64_t>(d.beklenen.size()));
    for (std::size_t i = 0; i < r.size(); ++i) {
      EXPECT_EQ(r[i]["dosya"], adlar[i]) << i;
      EXPECT_EQ(r[i]["satirlar"], Deger::array({d.beklenen[i][0], d.beklenen[i][1]})) << i;
      EXPECT_EQ(r[i]["ortusme"], d.beklenen[i][2]) << i;
    }
  }
}

TEST(Yardimcilar, PageNumbersAreClampedBeforeTheyBecomeIntegers) {
  const std::int64_t sinir = 9007199254740992;  // 2^53
  const std::vector<std::pair<double, std::int64_t>> durumlar = {
      {0.0, 0},          {1.9, 1},           {-1.9, -1},         {1080.5, 1080},
      {1e300, sinir},    {-1e300, -sinir},   {0x1p63, sinir},    {-0x1p63, -sinir},
      {0x1p64, sinir},   {9.3e18, sinir},    {0x1p53 + 2, sinir}, {-0x1p53 - 2, -sinir},
      {0x1p53 - 1, sinir - 1},
  };
  for (const auto& [x, beklenen] : durumlar) {
    const std::int64_t t = _tam(x);
    EXPECT_EQ(t, beklenen) << x;
  }
  for (double x : {std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()})
    EXPECT_THROW(_tam(x), GecersizDeger) << x;
}

TEST(Hatalar, KindsAndTheRemovalFlag) {
  SayfaAcilmadi s("net::ERR_CONNECTION_REFUSED");
  EXPECT_EQ(s.kod, "net::ERR_CONNECTION_REFUSED");
  EXPECT_EQ(s.mesaj(), "net::ERR_CONNECTION_REFUSED");
  EXPECT_EQ(s.tam_ad(), "kestrova.sistem.yakalayici.SayfaAcilmadi");
  YakalamaIptal i;
  EXPECT_EQ(i.mesaj(), "");
  EXPECT_EQ(i.tur_adi(), "YakalamaIptal");
  EXPECT_FALSE(yarim_silindi(i));
  i.yarim_silindi_ata(true);
  EXPECT_TRUE(yarim_silindi(i));
  EXPECT_FALSE(yarim_silindi(std::runtime_error("x")));
  EXPECT_EQ(ADIMLAR[4], "mhtml");
  EXPECT_EQ(NOTLAR[7], "goruntu_geri_cekilme");
  SayfaYanitVermiyor y;
  EXPECT_EQ(y.tur_adi(), "SayfaYanitVermiyor");
  EXPECT_EQ(y.tam_ad(), "kestrova.sistem.yakalayici.SayfaYanitVermiyor");
  EXPECT_NE(dynamic_cast<const Hata*>(&y), nullptr);
}

// The web fonts a snapshot lacks: fonts the page loaded (2xx) whose address no part's
// Content-Location names whole; a font loaded twice counts once, a failed one not at all.
TEST(Yakalayici, FontsTheMhtmlSnapshotLacks) {
  auto yanit = [](const char* tur, const char* url, int durum) {
    json::Deger y = json::Deger::object();
    y["tur"] = tur;
    y["url"] = url;
    y["durum"] = durum;
    return y;
  };
  const std::string mhtml =
      "From: <Saved by Blink>\r\n\r\n------=_Part\r\nContent-Type: font/ttf\r\n"
      "Content-Transfer-Encoding: base64\r\nContent-Location: http://a/var.ttf\r\n\r\nAAAA\r\n";
  struct Durum {
    std::vector<json::Deger> yanitlar;
    std::int64_t eksik;
  };
  const std::vector<Durum> durumlar = {
      {{}, 0},
      {{yanit("Font", "http://a/var.ttf", 200)}, 0},
      {{yanit("Font", "http://a/yok.ttf", 200)}, 1},
      {{yanit("Font", "http://a/yok.ttf", 200), yanit("Font", "http://a/yok.ttf", 200)}, 1},
      // The address is a prefix of the one the snapshot holds: not the same font.
      {{yanit("Font", "http://a/var.tt", 200)}, 1},
      {{yanit("Font", "http://a/yok.ttf", 404), yanit("Image", "http://a/yok.png", 200)}, 0},
      {{yanit("Font", "http://a/var.ttf", 200), yanit("Font", "http://b/iki.woff2", 200)}, 1},
  };
  for (std::size_t i = 0; i < durumlar.size(); ++i)
    EXPECT_EQ(_mhtml_eksik_yazi_tipi(durumlar[i].yanitlar, mhtml), durumlar[i].eksik) << i;
}

// What the snapshot keeps without its look, from the page's answer: each kind of loss once, in
// a fixed order; a poster counts only at a network address no part holds; an answer of another
// shape says nothing.
TEST(Yakalayici, WhatTheMhtmlSnapshotKeepsWithoutItsLook) {
  const std::string mhtml =
      "From: <Saved by Blink>\r\n\r\n------=_Part\r\nContent-Type: image/png\r\n"
      "Content-Location: http://a/var.png\r\n\r\nAAAA\r\n";
  struct Durum {
    const char* yanit;
    std::vector<std::string> notlar;
  };
  const std::vector<Durum> durumlar = {
      {"[0, 0, 0, []]", {}},
      {"[1, 0, 0, []]", {"mhtml_tuval"}},
      {"[0, 2, 3, []]", {"mhtml_golge_stil", "mhtml_olusturulan_stil"}},
      {"[0, 0, 0, [\"http://a/var.png\", \"data:image/png;base64,AAAA\"]]", {}},
      {"[0, 0, 0, [\"http://a/var.png\", \"https://a/yok.png\", \"http://a/yok2.png\"]]",
       {"mhtml_video_kapak"}},
      // The address is a prefix of the one the snapshot holds: not the same image.
      {"[0, 0, 0, [\"http://a/var.pn\"]]", {"mhtml_video_kapak"}},
      {"[4, 1, 1, [\"http://a/yok.png\"]]",
       {"mhtml_tuval", "mhtml_golge_stil", "mhtml_olusturulan_stil", "mhtml_video_kapak"}},
      {"[1, 1, 1]", {}},
      {"{\"tuval\": 1}", {}},
      {"[\"1\", null, false, 7]", {}},
  };
  for (const auto& d : durumlar)
    EXPECT_EQ(_mhtml_kayip_notlari(_m(d.yanit), mhtml), d.notlar) << d.yanit;
  EXPECT_EQ(_mhtml_kayip_notlari(std::nullopt, mhtml), std::vector<std::string>{});
}

// The main frame's error page and the error text of its navigation, from the page's events:
// a failure of another document, a cancelled one, a frame below the main one and the events of
// an attached target tell nothing of it, and a later document of the site clears it.
TEST(AnaCerceve, TheBrowsersErrorPageAndItsTextFromThePagesEvents) {
  const auto basarisiz = [](const char* kimlik, const char* tur, bool iptal) {
    return std::string(R"({"method":"Network.loadingFailed","params":{"requestId":")") + kimlik +
           R"(","type":")" + tur + R"(","canceled":)" + (iptal ? "true" : "false") +
           R"(,"errorText":"net::ERR_)" + kimlik + R"("}})";
  };
  const auto gecis = [](const char* yukleyici, const char* url, const char* ek = "") {
    return std::string(R"({"method":"Page.frameNavigated","params":{"frame":{"id":"F","loaderId":")") +
           yukleyici + R"(","url":")" + url + "\"" + ek + "}}}";
  };
  const std::string hata = "chrome-error://chromewebdata/";
  struct Durum {
    std::vector<std::string> olaylar;
    bool hata_sayfasi;
    std::string metin;
  };
  const std::vector<Durum> durumlar = {
      {{basarisiz("L1", "Document", false), gecis("L1", hata.c_str())}, true, "net::ERR_L1"},
      // Only its own navigation's text; no event told it.
      {{basarisiz("L2", "Document", false), gecis("L1", hata.c_str())}, true, ""},
      {{basarisiz("L1", "Image", false), basarisiz("L1", "Document", true),
        gecis("L1", hata.c_str())},
       true, ""},
      {{gecis("L1", hata.c_str()), gecis("L2", "http://a/")}, false, ""},
      {{gecis("L1", hata.c_str(), R"(,"parentId":"P")")}, false, ""},
      {{R"({"method":"Page.frameNavigated","sessionId":"S","params":{"frame":{"id":"F","url":")" + hata +
        R"("}}})"},
       false, ""},
  };
  for (std::size_t i = 0; i < durumlar.size(); ++i) {
    AnaCerceve c;
    for (const auto& o : durumlar[i].olaylar) c.olay(json::oku(o));
    EXPECT_EQ(c.hata_sayfasinda(), durumlar[i].hata_sayfasi) << i;
    EXPECT_EQ(c.hata_adresi(), durumlar[i].hata_sayfasi ? hata : "") << i;
    EXPECT_EQ(c.hata_metni(), durumlar[i].metin) << i;
  }
}

// The requests for what draws the page that still wait for their answer: of a drawing type
// only; a redirect keeps its request waiting; its response, failure or end, or the detach of
// the session that announced it, ends the wait; an answer on another session counts.
TEST(BekleyenCizim, RequestsForWhatDrawsThePageWaitUntilTheirAnswer) {
  const auto istek = [](const char* kimlik, const char* tur, const char* oturum = nullptr) {
    std::string o = std::string(R"({"method":"Network.requestWillBeSent","params":{"requestId":")") +
                    kimlik + R"(","type":")" + tur + R"("})";
    if (oturum) o += std::string(R"(,"sessionId":")") + oturum + "\"";
    return o + "}";
  };
  const auto olay = [](const char* yontem, const char* kimlik) {
    return std::string(R"({"method":"Network.)") + yontem + R"(","params":{"requestId":")" + kimlik +
           R"("}})";
  };
  const std::string ayrildi =
      R"({"method":"Target.detachedFromTarget","params":{"sessionId":"S1"}})";
  struct Durum {
    std::vector<std::string> olaylar;
    std::size_t sayi;
  };
  const std::vector<Durum> durumlar = {
      {{istek("1", "Image"), istek("2", "Stylesheet"), istek("3", "Document")}, 3},
      {{istek("1", "XHR"), istek("2", "Fetch"), istek("3", "Ping"), istek("4", "Other")}, 0},
      {{istek("1", "Image"), istek("1", "Image"), olay("responseReceived", "1")}, 0},
      {{istek("1", "Script"), olay("loadingFailed", "1"), istek("2", "Font"),
        olay("loadingFinished", "2"), istek("3", "Media")},
       1},
      {{istek("1", "Image", "S1"), istek("2", "Image", "S2"), ayrildi}, 1},
      {{istek("1", "Document", "S1"), olay("responseReceived", "1")}, 0},
  };
  for (std::size_t i = 0; i < durumlar.size(); ++i) {
    BekleyenCizim c;
    for (const auto& o : durumlar[i].olaylar) c.olay(json::oku(o));
    EXPECT_EQ(c.sayi(), durumlar[i].sayi) << i;
  }
}

// The text parts of a snapshot that hold a NUL once decoded (a document kept in UTF-16): in
// quoted-printable, in base64 and unencoded; parts of other types, an escaped "=" before "00"
// and a part whose body cannot be decoded; a snapshot of one part and a folded boundary.
TEST(Yakalayici, TextPartsOfTheMhtmlSnapshotInATwoByteEncoding) {
  const auto mhtml = [](const std::vector<std::string>& parcalar) {
    std::string m = "From: <Saved by Blink>\r\nContent-Type: multipart/related;\r\n"
                    "\ttype=\"text/html\";\r\n\tboundary=\"----S--\"\r\n\r\n\r\n";
    for (const auto& p : parcalar) m += "------S--\r\n" + p + "\r\n";
    return m + "------S----\r\n";
  };
  const auto parca = [](const char* tur, const char* kodlama, const std::string& govde) {
    return std::string("Content-Type: ") + tur + "\r\nContent-Transfer-Encoding: " + kodlama +
           "\r\nContent-Location: http://a/\r\n\r\n" + govde;
  };
  const std::string utf16 = "<=00p=00>=00=C7=00i=00f=00t=00<=00/=00p=00>=00";
  struct Durum {
    std::string mhtml;
    std::int64_t sayi;
  };
  const std::vector<Durum> durumlar = {
      {mhtml({parca("text/html", "quoted-printable", utf16)}), 1},
      {mhtml({parca("text/html", "quoted-printable", "<p>a=3D00 =C3=87</p>"),
              parca("image/png", "base64", "AAAA"), parca("text/css", "binary", "p{}")}),
       0},
      {mhtml({parca("Text/HTML; charset=utf-8", "Quoted-Printable", utf16),
              parca("text/css", "base64", "cAB7AH0A"),
              parca("text/plain", "binary", std::string("a\0b", 3)),
              parca("text/html", "base64", "!!")}),
       4},
      {"Content-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + utf16, 1},
      {"Content-Type: text/html\r\n\r\n<p>a</p>", 0},
  };
  for (std::size_t i = 0; i < durumlar.size(); ++i)
    EXPECT_EQ(_mhtml_iki_baytli_metin(durumlar[i].mhtml), durumlar[i].sayi) << i;
}

// ---------------------------------------------------------------------------------------
// Event recording

std::string _istek(const std::string& id, const std::string& url) {
  return R"({"method":"Network.requestWillBeSent","params":{"requestId":")" + id +
         R"(","type":"Document","request":{"url":")" + url +
         R"(","method":"GET","headers":{}}}})";
}
std::string _yanit(const std::string& id) {
  return R"({"method":"Network.responseReceived","params":{"requestId":")" + id +
         R"(","type":"Document","response":{"url":"http://127.0.0.1/","status":200,)"
         R"("statusText":"OK","protocol":"http/1.1","headers":{"Content-Type":"text/html"}}}})";
}
std::string _bitti(const std::string& id) {
  return R"({"method":"Network.loadingFinished","params":{"requestId":")" + id + R"("}})";
}
// The attach of the service worker SW1 on the session `oturum`.
Deger _isci_bagla(const std::string& oturum) {
  return json::oku(R"({"method":"Target.attachedToTarget","params":{"sessionId":")" + oturum +
                   R"(","targetInfo":{"targetId":"SW1","type":"service_worker"}}})");
}
// The event `olay` as the session `oturum` reports it.
Deger _oturumda(const std::string& olay, const std::string& oturum) {
  Deger o = json::oku(olay);
  o["sessionId"] = oturum;
  return o;
}

std::string _diyalog(const std::string& tur, const std::string& mesaj,
                     const std::string& oturum = "") {
  Deger o = Deger::object();
  o["method"] = "Page.javascriptDialogOpening";
  o["params"] = {{"url", "http://127.0.0.1/"}, {"message", mesaj}, {"type", tur},
                 {"hasBrowserHandler", true}, {"defaultPrompt", "varsayilan"}};
  if (!oturum.empty()) o["sessionId"] = oturum;
  return json::yaz(o, json::Duzen::KANONIK);
}

TEST(Kayitlar, FetchesEachFinishedBodyInOrderAndSurvivesARefusal) {
  std::vector<std::string> istenen;
  SahteSayfa s([&](std::string_view y, const Deger& p) -> Deger {
    // A document's bytes are also kept as they come, in case its connection breaks off.
    if (y == "Network.streamResourceContent") return {{"bufferedData", ""}};
    EXPECT_EQ(y, "Network.getResponseBody");
    std::string id = p.at("requestId").get<std::string>();
    istenen.push_back(id);
    if (id == "1") throw cdp::CdpHatasi("Network.getResponseBody: No resource with given identifier found");
    return {{"body", "govde-" + id}, {"base64Encoded", false}};
  });
  Kayitlar k(s, true, 7.5);
  for (const char* id : {"1", "2", "3"}) {
    k.olay(_m(_istek(id, std::string("http://127.0.0.1/") + id)));
    k.olay(_m(_yanit(id)));
  }
  k.olay(_m(_istek("4", "data:text/plain,x")));  // no exchange: nothing to fetch
  k.olay(_m(_bitti("4")));
  k.olay(_m(_bitti("3")));
  k.olay(_m(_bitti("1")));
  k.olay(_m(_bitti("2")));
  EXPECT_EQ(istenen, (std::vector<std::string>{"3", "1", "2"}));
  // Each document is asked to be kept as it comes and, once finished, for its body: every
  // command with the bodies' time.
  EXPECT_EQ(s.sureler, std::vector<double>(6, 7.5));
  EXPECT_EQ(k.ag.istek_sayisi, 4);
  EXPECT_EQ(k.ag.yanitlar.size(), 3u);
  auto tamam = k.arsiv->tamamlananlar();
  ASSERT_EQ(tamam.size(), 3u);
  EXPECT_EQ(tamam[0]->govde_eksik, "tarayici");
  EXPECT_EQ(tamam[1]->govde.value_or(""), "govde-2");
  EXPECT_EQ(tamam[2]->govde.value_or(""), "govde-3");
  EXPECT_TRUE(k.arsiv->bekleyen.empty());
}

// A frame in a process of its own, a worker and a service worker become sessions: each gets
// the network domain with the HTTP cache off and the same auto-attach, then is let run; a body is fetched from the
// session whose event finished it. A command a target refuses (one its browser lacks) stops
// none of the others; a target without the network domain is only let run. Other targets (a worklet) are only let run, and a target
// that went away stops nothing.
TEST(Kayitlar, AttachedFramesAndWorkersAreRecordedThroughTheirSessions) {
  SahteSayfa s([](std::string_view y, const Deger&) -> Deger {
    if (y == "GONE Network.enable") throw cdp::CdpHatasi("Network.enable: No target");
    if (y == "SW Network.configureDurableMessages")
      throw cdp::CdpHatasi("Network.configureDurableMessages: wasn't found");
    if (y.ends_with("Network.getResponseBody")) return {{"body", "b"}, {"base64Encoded", false}};
    return Deger::object();
  });
  Kayitlar k(s, true);
  auto bagla = [](const char* oturum, const char* tur) {
    return std::string(R"({"method":"Target.attachedToTarget","params":{"sessionId":")") +
           oturum + R"(","targetInfo":{"type":")" + tur + R"("},"waitingForDebugger":true}})";
  };
  auto oturumda = [](std::string olay, const char* oturum) {
    olay.insert(olay.size() - 1, std::string(R"(,"sessionId":")") + oturum + "\"");
    return olay;
  };
  k.olay(_m(bagla("F1", "iframe")));
  k.olay(_m(bagla("W1", "worker")));
  k.olay(_m(bagla("SW", "service_worker")));
  k.olay(_m(bagla("WL", "worklet")));
  k.olay(_m(bagla("GONE", "iframe")));
  // The frame's document is announced on the page, answered and finished in the frame.
  k.olay(_m(_istek("1", "http://localhost/ic")));
  k.olay(_m(oturumda(_yanit("1"), "F1")));
  k.olay(_m(oturumda(_bitti("1"), "F1")));
  k.olay(_m(oturumda(_istek("2", "http://127.0.0.1/veri"), "W1")));
  k.olay(_m(oturumda(_yanit("2"), "W1")));
  k.olay(_m(oturumda(_bitti("2"), "W1")));
  EXPECT_EQ(s.yontemler(),
            (std::vector<std::string>{
                "F1 Network.enable", "F1 Network.setCacheDisabled", "F1 Target.setAutoAttach",
                "F1 Runtime.runIfWaitingForDebugger", "W1 Network.enable",
                "W1 Network.setCacheDisabled", "W1 Target.setAutoAttach",
                "W1 Runtime.runIfWaitingForDebugger", "SW Network.enable",
                "SW Network.configureDurableMessages", "SW Network.setCacheDisabled",
                "SW Target.setAutoAttach",
                "SW Runtime.runIfWaitingForDebugger",
                "WL Runtime.runIfWaitingForDebugger", "GONE Network.enable",
                "GONE Runtime.runIfWaitingForDebugger",
                // Each document's bytes kept as they come, in the session that loads it.
                "F1 Network.streamResourceContent", "F1 Network.getResponseBody",
                "W1 Network.streamResourceContent", "W1 Network.getResponseBody"}));
  EXPECT_EQ(json::yaz(s.komutlar[0].second, json::Duzen::KANONIK),
            R"({"maxResourceBufferSize":67108864,"maxTotalBufferSize":536870912})");
  EXPECT_EQ(json::yaz(s.komutlar[1].second, json::Duzen::KANONIK), R"({"cacheDisabled":true})");
  EXPECT_EQ(json::yaz(s.komutlar[2].second, json::Duzen::KANONIK),
            R"({"autoAttach":true,"flatten":true,"waitForDebuggerOnStart":true})");
  // A service worker keeps the bodies of what it hands on unread outside its own process.
  EXPECT_EQ(json::yaz(s.komutlar[9].second, json::Duzen::KANONIK),
            R"({"maxResourceBufferSize":67108864,"maxTotalBufferSize":536870912})");
  EXPECT_EQ(k.ag.yanitlar.size(), 2u);
  auto tamam = k.arsiv->tamamlananlar();
  ASSERT_EQ(tamam.size(), 2u);
  EXPECT_EQ(tamam[0]->govde.value_or("-"), "b");
  EXPECT_EQ(tamam[1]->govde.value_or("-"), "b");
}

// A service worker attached on two sessions (below the page, and on its own) reports each of
// its network events on both, each copy with its own times: every exchange is recorded once,
// whichever session saw it first, and a session that saw only the end of it (attached anew
// meanwhile) adds nothing; a frame's events on its one session are never taken for copies.
TEST(Kayitlar, AServiceWorkerOnTwoSessionsIsRecordedOnce) {
  SahteSayfa s([](std::string_view y, const Deger&) -> Deger {
    if (y.ends_with("Network.getResponseBody")) return {{"body", "b"}, {"base64Encoded", false}};
    return Deger::object();
  });
  Kayitlar k(s, true);
  auto bagla = [](const char* oturum, const char* hedef, const char* tur) {
    return std::string(R"({"method":"Target.attachedToTarget","params":{"sessionId":")") +
           oturum + R"(","targetInfo":{"targetId":")" + hedef + R"(","type":")" + tur +
           R"("},"waitingForDebugger":false}})";
  };
  // The same event of session `oturum`, stamped with the session's own time.
  auto oturumda = [](const std::string& olay, const char* oturum, double zaman) {
    Deger o = json::oku(olay);
    o["sessionId"] = oturum;
    o["params"]["wallTime"] = zaman;
    o["params"]["timestamp"] = zaman;
    return o;
  };
  k.olay(_m(bagla("A", "SW1", "service_worker")));
  k.olay(_m(bagla("B", "SW1", "service_worker")));
  k.olay(_m(bagla("F", "FR", "iframe")));
  for (const char* o : {"A", "B"}) k.olay(oturumda(_istek("9", "http://127.0.0.1/veri"), o, o[0]));
  k.olay(oturumda(_yanit("9"), "B", 2.0));
  k.olay(oturumda(_yanit("9"), "A", 2.1));
  k.olay(oturumda(_bitti("9"), "A", 3.0));
  k.olay(oturumda(_bitti("9"), "B", 3.2));
  // A session attached anew during the next exchange sees its end only.
  k.olay(oturumda(_istek("10", "http://127.0.0.1/iki"), "A", 4.0));
  k.olay(_m(bagla("C", "SW1", "service_worker")));
  k.olay(oturumda(_yanit("10"), "A", 5.0));
  k.olay(oturumda(_yanit("10"), "C", 5.1));
  k.olay(oturumda(_bitti("10"), "C", 6.0));
  k.olay(oturumda(_bitti("10"), "A", 6.1));
  // Two exchanges of a frame on its one session, under one id after a redirect: both stay.
  k.olay(oturumda(_istek("11", "http://localhost/a"), "F", 7.0));
  k.olay(oturumda(_yanit("11"), "F", 7.1));
  k.olay(oturumda(_yanit("11"), "F", 7.2));
  EXPECT_EQ(k.ag.yanitlar.size(), 4u);
  auto tamam = k.arsiv->tamamlananlar();
  ASSERT_EQ(tamam.size(), 3u);  // the worker's two, the frame's one
  for (const auto* d : tamam) {
    if (d->url != "http://localhost/a") {
      EXPECT_EQ(d->govde.value_or("-"), "b") << d->url;
    }
  }
  // One fetch per body, each from the session that saw its request first (one attached later
  // may not hold the body).
  std::vector<std::string> govde;
  for (const auto& y : s.yontemler())
    if (y.ends_with("Network.getResponseBody")) govde.push_back(y);
  EXPECT_EQ(govde, (std::vector<std::string>{"A Network.getResponseBody", "A Network.getResponseBody"}));
}

// A worker's body is asked of the session that saw its request from the start, and only once
// that session has seen the end too: a session attached later may report the end first, before
// the holder has the whole body (and holds none of it itself). Should the holder go first, the
// body is asked of the other; should the holder report nothing more, at the end of the drain.
// A holder that gives no body yet (the page has not had it yet), nor the other session, is asked
// again at the end of the drain.
TEST(Kayitlar, AWorkersBodyIsAskedOfItsHolderOnceItsEndReachedIt) {
  enum class Son { BITIRIR, AYRILIR, SUSAR, HENUZ_YOK };
  for (Son son : {Son::BITIRIR, Son::AYRILIR, Son::SUSAR, Son::HENUZ_YOK}) {
    SCOPED_TRACE(static_cast<int>(son));
    std::set<std::string> bitti;
    SahteSayfa s([&bitti](std::string_view y, const Deger&) -> Deger {
      if (!y.ends_with("Network.getResponseBody")) return Deger::object();
      const std::string oturum(y.substr(0, y.find(' ')));
      return {{"body", bitti.count(oturum) ? "<p>butun" : ""}, {"base64Encoded", false}};
    });
    Kayitlar k(s, true);
    for (const char* o : {"A", "C"}) k.olay(_isci_bagla(o));
    const auto& oturumda = _oturumda;
    k.olay(oturumda(_istek("9", "http://127.0.0.1/veri"), "A"));
    k.olay(oturumda(_yanit("9"), "C"));
    k.olay(oturumda(_yanit("9"), "A"));
    k.olay(oturumda(_bitti("9"), "C"));
    auto govde_istekleri = [&] {
      std::vector<std::string> r;
      for (const auto& y : s.yontemler())
        if (y.ends_with("Network.getResponseBody")) r.push_back(y);
      return r;
    };
    EXPECT_TRUE(govde_istekleri().empty());
    const char* soran = "A";
    if (son == Son::BITIRIR) {
      bitti.insert("A");
      k.olay(oturumda(_bitti("9"), "A"));
    } else if (son == Son::AYRILIR) {
      bitti.insert("C");
      soran = "C";
      k.olay(_m(R"({"method":"Target.detachedFromTarget","params":{"sessionId":"A"}})"));
    } else if (son == Son::SUSAR) {
      bitti.insert("A");
      k.bosalt();
    } else {
      // Neither the holder nor the session that saw the request after its start gives it yet.
      k.olay(oturumda(_bitti("9"), "A"));
      EXPECT_EQ(govde_istekleri(), (std::vector<std::string>{"A Network.getResponseBody",
                                                             "C Network.getResponseBody"}));
      EXPECT_TRUE(k.arsiv->tamamlananlar()[0]->govde_eksik.empty());
      bitti.insert("A");
      k.bosalt();
    }
    std::vector<std::string> beklenen = {std::string(soran) + " Network.getResponseBody"};
    if (son == Son::HENUZ_YOK) beklenen = {"A Network.getResponseBody", "C Network.getResponseBody",
                                            "A Network.getResponseBody"};
    EXPECT_EQ(govde_istekleri(), beklenen);
    auto tamam = k.arsiv->tamamlananlar();
    ASSERT_EQ(tamam.size(), 1u);
    EXPECT_EQ(tamam[0]->govde, std::optional<std::string>("<p>butun"));
  }
}

// Of a worker's sessions that saw a request from its start, its body is asked of one attached
// running (its own) rather than of the one below the page that waited for the debugger, which
// goes as the page's document commits; a session that is gone is never asked.
TEST(Kayitlar, AWorkersBodyIsAskedOfASessionThatStays) {
  for (const bool gitti : {false, true}) {
    SCOPED_TRACE(gitti);
    SahteSayfa s([](std::string_view y, const Deger&) -> Deger {
      if (y.ends_with("Network.getResponseBody")) return {{"body", "b"}, {"base64Encoded", false}};
      return Deger::object();
    });
    Kayitlar k(s, true);
    for (const auto& [o, bekliyor] : {std::pair{"X", "true"}, std::pair{"Y", "false"}})
      k.olay(_m(std::string(R"({"method":"Target.attachedToTarget","params":{"sessionId":")") + o +
                R"(","waitingForDebugger":)" + bekliyor +
                R"(,"targetInfo":{"targetId":"SW1","type":"service_worker"}}})"));
    const auto& oturumda = _oturumda;
    for (const char* o : {"X", "Y"}) k.olay(oturumda(_istek("9", "http://127.0.0.1/veri"), o));
    k.olay(oturumda(_yanit("9"), "X"));
    k.olay(oturumda(_yanit("9"), "Y"));
    if (gitti)
      k.olay(_m(R"({"method":"Target.detachedFromTarget","params":{"sessionId":"X"}})"));
    else
      k.olay(oturumda(_bitti("9"), "X"));
    k.olay(oturumda(_bitti("9"), "Y"));
    std::vector<std::string> r;
    for (const auto& y : s.yontemler())
      if (y.ends_with("Network.getResponseBody")) r.push_back(y);
    EXPECT_EQ(r, std::vector<std::string>{"Y Network.getResponseBody"});
  }
}

// However many requests pass through a worker seen on two sessions, each of its events is kept
// once: beyond thousands of requests no copy comes through, and the copies of a request that
// one session reports only after others have come and gone are still told apart.
TEST(Kayitlar, AServiceWorkersEventsAreKeptOnceAtAnySize) {
  SahteSayfa s([](std::string_view y, const Deger&) -> Deger {
    if (y.ends_with("Network.getResponseBody")) return {{"body", "b"}, {"base64Encoded", false}};
    return Deger::object();
  });
  Kayitlar k(s, true);
  for (const char* o : {"A", "B"}) k.olay(_isci_bagla(o));
  const auto& oturumda = _oturumda;
  auto istek = [&](std::size_t i, const std::vector<const char*>& oturumlar) {
    const std::string id = "r" + std::to_string(i);
    const std::string url = "http://127.0.0.1/" + std::to_string(i);
    for (const char* o : oturumlar) k.olay(oturumda(_istek(id, url), o));
    // The copies' order between the sessions differs from one request to the next.
    for (std::size_t n = 0; n < oturumlar.size(); ++n)
      k.olay(oturumda(_yanit(id), oturumlar[(n + i) % oturumlar.size()]));
    for (const char* o : oturumlar) k.olay(oturumda(_bitti(id), o));
  };
  const std::size_t N = 2 * IZ_SINIRI + 500;
  for (std::size_t i = 0; i < N; ++i) {
    // The other session's copies of this one come only after a hundred other requests.
    if (i == N - 200) {
      istek(i, {"A"});
      continue;
    }
    istek(i, {"A", "B"});
    if (i == N - 100) istek(N - 200, {"B"});
  }
  EXPECT_EQ(k.ag.yanitlar.size(), N);
  EXPECT_EQ(k.ag.istek_sayisi, static_cast<std::int64_t>(N));
  EXPECT_EQ(k.arsiv->tamamlananlar().size(), N);
  std::size_t govde = 0;
  for (const auto& y : s.yontemler())
    if (y.ends_with("Network.getResponseBody")) ++govde;
  EXPECT_EQ(govde, N);
}

// Pieces of data of one size tell nothing apart: a worker's session that reports them after
// another, from the request's start or attached in its middle, behind or ahead of the first,
// adds no piece twice and loses none.
TEST(Kayitlar, AWorkersPiecesOfOneSizeAreCountedOnceOnEverySession) {
  const std::string veri =
      R"({"method":"Network.dataReceived","params":{"requestId":"9","dataLength":1000,)"
      R"("encodedDataLength":1000}})";
  struct Durum {
    const char* ad;
    // The events in the order they come: the session, then what it reports ('i' the request,
    // 'y' the response, 'v' a piece, 'b' the end).
    std::vector<std::pair<const char*, char>> olaylar;
    std::uint64_t alinan;
  };
  const std::vector<Durum> durumlar = {
      {"the second session lags behind",
       {{"A", 'i'}, {"B", 'i'}, {"A", 'y'}, {"A", 'v'}, {"A", 'v'}, {"A", 'v'}, {"B", 'y'},
        {"B", 'v'}, {"B", 'v'}, {"B", 'v'}, {"A", 'b'}, {"B", 'b'}},
       3000},
      {"the second session goes ahead",
       {{"A", 'i'}, {"B", 'i'}, {"A", 'y'}, {"A", 'v'}, {"B", 'y'}, {"B", 'v'}, {"B", 'v'},
        {"B", 'v'}, {"A", 'v'}, {"A", 'v'}, {"B", 'b'}, {"A", 'b'}},
       3000},
      {"a session attached in the middle sees the last pieces",
       {{"A", 'i'}, {"A", 'y'}, {"A", 'v'}, {"A", 'v'}, {"A", 'v'}, {"C", 'v'}, {"C", 'v'},
        {"A", 'v'}, {"C", 'v'}, {"A", 'b'}, {"C", 'b'}},
       4000},
  };
  for (const auto& d : durumlar) {
    SahteSayfa s([](std::string_view y, const Deger&) -> Deger {
      if (y.ends_with("Network.getResponseBody")) return {{"body", "b"}, {"base64Encoded", false}};
      return Deger::object();
    });
    Kayitlar k(s, true);
    for (const char* o : {"A", "B", "C"}) k.olay(_isci_bagla(o));
    for (const auto& [oturum, tur] : d.olaylar) {
      const std::string olay = tur == 'i'   ? _istek("9", "http://127.0.0.1/veri")
                               : tur == 'y' ? _yanit("9")
                               : tur == 'v' ? veri
                                            : _bitti("9");
      k.olay(_oturumda(olay, oturum));
    }
    const auto tamam = k.arsiv->tamamlananlar();
    ASSERT_EQ(tamam.size(), 1u) << d.ad;
    EXPECT_EQ(tamam[0]->alinan_bayt, d.alinan) << d.ad;
    EXPECT_EQ(tamam[0]->alinan_kodlu, d.alinan) << d.ad;
    EXPECT_EQ(k.ag.yanitlar.size(), 1u) << d.ad;
  }
}

// A request of the page that its service worker fetches under the same id, on two sessions of
// the worker, in every order the browser may report the events in, with the worker's first
// session detached at any point: the page's exchange keeps the page's response and the worker's
// exchange the worker's, each reported once, and each body is asked of a session still there.
TEST(Kayitlar, AWorkersFetchUnderThePagesIdKeepsItsOwnResponseInEveryOrder) {
  std::set<std::string> gitti;
  SahteSayfa s([&gitti](std::string_view y, const Deger&) -> Deger {
    if (!y.ends_with("Network.getResponseBody")) return Deger::object();
    const std::string oturum(y.substr(0, y.find(' ') == std::string_view::npos ? 0 : y.find(' ')));
    if (gitti.count(oturum)) throw cdp::CdpHatasi("Network.getResponseBody: No session");
    return {{"body", "govde " + oturum}, {"base64Encoded", false}};
  });
  const std::string url = "http://127.0.0.1/sayfa";
  auto olay = [&](const char* yontem, const char* oturum, const std::string& ek) {
    Deger o = json::oku(std::string(R"({"method":")") + yontem + R"(","params":{"requestId":"K")" +
                        ek + "}}");
    if (*oturum) o["sessionId"] = oturum;
    return o;
  };
  auto istek = [&](const char* oturum) {
    return olay("Network.requestWillBeSent", oturum,
                R"(,"type":"Document","request":{"url":")" + url + R"(","method":"GET"})");
  };
  // The worker's response carries the browser's service-worker mark too.
  auto yanit = [&](const char* oturum, const char* metin, const char* ip) {
    return olay("Network.responseReceived", oturum,
                std::string(R"(,"type":"Document","response":{"url":")") + url +
                    R"(","status":200,"statusText":")" + metin + R"(","remoteIPAddress":")" + ip +
                    R"(","fromServiceWorker":true,"headers":{}})");
  };
  auto bitti = [&](const char* oturum) { return olay("Network.loadingFinished", oturum, ""); };
  const std::vector<Deger> sayfa = {istek(""), yanit("", "sayfa", ""), bitti("")};
  auto isci = [&](const char* o) {
    return std::vector<Deger>{istek(o), yanit(o, "isci", "127.0.0.1"), bitti(o)};
  };
  const std::vector<Deger> a_tam = isci("A"), b = isci("B");
  const Deger ayrildi = json::oku(R"({"method":"Target.detachedFromTarget","params":{"sessionId":"A"}})");
  int durum_sayisi = 0;
  for (std::size_t kac = 0; kac <= a_tam.size(); ++kac) {
    std::vector<Deger> a(a_tam.begin(), a_tam.begin() + static_cast<std::ptrdiff_t>(kac));
    a.push_back(ayrildi);
    // Every interleaving of the three sessions' runs, each in its own order.
    std::vector<const Deger*> sira;
    std::function<void(std::size_t, std::size_t, std::size_t)> kur = [&](std::size_t i,
                                                                         std::size_t j,
                                                                         std::size_t l) {
      if (i == sayfa.size() && j == a.size() && l == b.size()) {
        ++durum_sayisi;
        gitti.clear();
        Kayitlar k(s, true);
        for (const char* o : {"A", "B"})
          k.olay(_m(std::string(R"({"method":"Target.attachedToTarget","params":{"sessionId":")") +
                    o + R"(","targetInfo":{"targetId":"SW1","type":"service_worker"}}})"));
        std::string iz;
        for (const Deger* o : sira) {
          iz += o->value("sessionId", "-") + ":" + (*o)["method"].get<std::string>().substr(8, 8) + " ";
          if ((*o)["method"] == "Target.detachedFromTarget") gitti.insert("A");
          k.olay(*o);
        }
        SCOPED_TRACE(iz);
        auto tamam = k.arsiv->tamamlananlar();
        ASSERT_EQ(tamam.size(), 2u);
        ASSERT_EQ(k.ag.yanitlar.size(), 2u);
        for (const auto* d : tamam) {
          if (d->isci.empty()) {
            EXPECT_EQ(d->durum_metni, "sayfa");
            EXPECT_EQ(d->kaynak, "service_worker");
            EXPECT_EQ(d->govde, std::optional<std::string>("govde "));
          } else {
            EXPECT_EQ(d->durum_metni, "isci");
            EXPECT_EQ(d->kaynak, "");
            EXPECT_EQ(d->ip, "127.0.0.1");
            ASSERT_TRUE(d->govde.has_value());
            EXPECT_TRUE(*d->govde == "govde A" || *d->govde == "govde B") << *d->govde;
          }
        }
        return;
      }
      if (i < sayfa.size()) {
        sira.push_back(&sayfa[i]);
        kur(i + 1, j, l);
        sira.pop_back();
      }
      if (j < a.size()) {
        sira.push_back(&a[j]);
        kur(i, j + 1, l);
        sira.pop_back();
      }
      if (l < b.size()) {
        sira.push_back(&b[l]);
        kur(i, j, l + 1);
        sira.pop_back();
      }
    };
    kur(0, 0, 0);
  }
  EXPECT_EQ(durum_sayisi, 140 + 560 + 1680 + 4200);
}

std::vector<std::string> _anahtarlar(const Deger& m) {
  std::vector<std::string> r;
  for (auto it = m.begin(); it != m.end(); ++it) r.push_back(it.key());
  return r;
}

// The capture record's server: the network log's main document, but none for a document no
// server answered (a service worker's own, the browser cache's); a document joined with its
// worker's fetch names the fetch's server and the page's TLS details.
TEST(Sunucu, TheServerOfTheMainDocumentOnlyWhereOneAnswered) {
  const Deger tls = {{"protokol", "TLS 1.3"}};
  const auto giris = [&](Deger kaynak, const char* ip) {
    return Deger{{"ip", ip}, {"port", 443}, {"durum", 200}, {"tls", tls}, {"kaynak", kaynak}};
  };
  struct Durum {
    const char* ad;
    std::optional<Deger> ana;
    bool sunucu;
  };
  for (const Durum& d : {Durum{"from the network", giris(nullptr, "192.0.2.1"), true},
                         Durum{"joined with the worker's fetch", giris("service_worker_ag", "192.0.2.1"), true},
                         Durum{"the worker's own", giris("service_worker", ""), false},
                         Durum{"the browser's cache", giris("onbellek", "192.0.2.1"), false}}) {
    SCOPED_TRACE(d.ad);
    const Deger s = _sunucu(d.ana);
    EXPECT_EQ(_anahtarlar(s), (std::vector<std::string>{"ip", "port", "durum", "tls"}));
    EXPECT_EQ(s["durum"], 200);
    EXPECT_EQ(s["ip"], d.sunucu ? Deger("192.0.2.1") : Deger());
    EXPECT_EQ(s["port"], d.sunucu ? Deger(443) : Deger());
    EXPECT_EQ(s["tls"], d.sunucu ? tls : Deger());
  }
  const Deger hic = _sunucu(std::nullopt);
  for (const char* ad : {"ip", "port", "durum", "tls"}) EXPECT_TRUE(hic[ad].is_null()) << ad;
}

// What the archive decided reaches the network log by the events that brought each response:
// why a body is missing (a worker's fetch under a name of its own included, whose request id is
// the page's), a response whose request the archive never saw, and the joins for the main
// document.
TEST(Kayitlar, TheArchivesDecisionsReachTheNetworkLogByTheirEvents) {
  SahteSayfa s([](std::string_view y, const Deger&) -> Deger {
    if (y == "W Network.getResponseBody") return {{"body", "<p>ayni"}, {"base64Encoded", false}};
    if (y.ends_with("Network.getResponseBody")) throw cdp::CdpHatasi("Network.getResponseBody: gone");
    return Deger::object();
  });
  Kayitlar k(s, true);
  const auto& oturumda = _oturumda;
  k.olay(_isci_bagla("W"));
  // The page's document, handed over by the worker, whose fetch goes out under the same id.
  k.olay(_m(_istek("K", "http://127.0.0.1/")));
  k.olay(oturumda(_istek("K", "http://127.0.0.1/"), "W"));
  k.olay(oturumda(_yanit("K"), "W"));
  k.olay(oturumda(_bitti("K"), "W"));
  Deger kopya = _m(_yanit("K"));
  kopya["params"]["response"]["fromServiceWorker"] = true;
  k.olay(kopya);
  k.olay(_m(_bitti("K")));  // its body: gone
  // A response without its request.
  k.olay(_m(_yanit("yok")));
  k.olay(_m(R"({"method":"Network.responseReceived","params":{"requestId":"veri","response":{"url":"data:,x","status":200}}})"));
  ASSERT_EQ(k.ag.yanitlar.size(), 4u);
  k.arsiv->yarim_kalanlari_isaretle();
  _arsivi_aga_yansit(k, k.arsiv->isci_birlestir());
  EXPECT_TRUE(k.ag.yanitlar[0]["govde_eksik"].is_null());  // the worker's fetch, whole
  EXPECT_EQ(k.ag.yanitlar[1]["govde_eksik"], "tarayici");  // the page's copy
  EXPECT_EQ(k.ag.yanitlar[2]["govde_eksik"], "istek_gorulmedi");
  EXPECT_TRUE(k.ag.yanitlar[3]["govde_eksik"].is_null());  // no address of the network
  // Not one exchange (the page's copy has no body): the document is the worker's.
  EXPECT_EQ((*k.ag.ana_belge())["kaynak"], "service_worker");
  EXPECT_EQ(k.arsiv->tamamlananlar().size(), 2u);
}

// The network log and the archive name each event by the one number the recorder gives it, so
// that what the archive decides lands on the log's entry of the response it decided on,
// whatever the log alone is given: the browser's own viewer's events (its frame and its files,
// listed in the log and archived nowhere) before, between and after the page's. Why a body is
// missing, a response whose request the archive never saw, and the join of the page's copy
// with the worker's fetch reach the entries they belong to.
TEST(Kayitlar, TheArchivesDecisionsReachTheirEntriesAmidTheViewersEvents) {
  struct Durum {
    const char* ad;
    bool once, arada, sonra;  // where the viewer's events come
  };
  for (const Durum& d : {Durum{"none", false, false, false}, Durum{"before", true, false, false},
                         Durum{"between", false, true, false}, Durum{"after", false, false, true},
                         Durum{"everywhere", true, true, true}}) {
    SCOPED_TRACE(d.ad);
    SahteSayfa s([](std::string_view y, const Deger& p) -> Deger {
      if (y.ends_with("Network.getResponseBody") && p.value("requestId", "") == "K")
        return {{"body", "<p>ayni"}, {"base64Encoded", false}};
      if (y.ends_with("Network.getResponseBody")) throw cdp::CdpHatasi("Network.getResponseBody: gone");
      return Deger::object();
    });
    Kayitlar k(s, true);
    int goruntuleyici = 0;
    // A frame of the viewer's own and two files it loads, each on a session of its own.
    const auto goruntuleyicinin = [&] {
      const std::string n = std::to_string(++goruntuleyici);
      const std::string oturum = "GS" + n;
      k.olay(json::oku(R"({"method":"Target.attachedToTarget","params":{"sessionId":")" + oturum +
                       R"(","targetInfo":{"type":"iframe","targetId":"GF)" + n +
                       R"(","url":"chrome-extension://pdf/index.html"},"waitingForDebugger":true}})"));
      for (const char* dosya : {"a", "b"}) {
        const std::string id = "V" + n + dosya;
        Deger istek = _oturumda(_istek(id, "chrome-extension://pdf/" + std::string(dosya) + ".js"), oturum);
        istek["params"]["type"] = "Script";
        k.olay(istek);
        k.olay(_oturumda(_yanit(id), oturum));
        k.olay(_oturumda(_bitti(id), oturum));
      }
    };
    if (d.once) goruntuleyicinin();
    k.olay(_isci_bagla("W"));
    // The page's document, handed over by the worker, whose fetch goes out under the same id
    // and has the same bytes: one exchange.
    k.olay(_m(_istek("K", "http://127.0.0.1/")));
    k.olay(_oturumda(_istek("K", "http://127.0.0.1/"), "W"));
    k.olay(_oturumda(_yanit("K"), "W"));
    k.olay(_oturumda(_bitti("K"), "W"));
    if (d.arada) goruntuleyicinin();
    Deger kopya = _m(_yanit("K"));
    kopya["params"]["response"]["fromServiceWorker"] = true;
    k.olay(kopya);
    k.olay(_m(_bitti("K")));
    // A style sheet whose body is gone, and a response without its request.
    k.olay(_m(_istek("S", "http://127.0.0.1/s.css")));
    if (d.arada) goruntuleyicinin();
    k.olay(_m(_yanit("S")));
    k.olay(_m(_bitti("S")));
    k.olay(_m(_yanit("yok")));
    if (d.sonra) goruntuleyicinin();
    k.arsiv->yarim_kalanlari_isaretle();
    _arsivi_aga_yansit(k, k.arsiv->isci_birlestir());

    std::vector<std::pair<std::string, Deger>> sayfanin;  // the entries of the page and its worker
    std::size_t goruntuleyicinin_girisleri = 0;
    for (const auto& y : k.ag.yanitlar) {
      if (y["kaynak"] == "goruntuleyici") {
        ++goruntuleyicinin_girisleri;
        EXPECT_TRUE(y["govde_eksik"].is_null()) << y["istek"];
        continue;
      }
      sayfanin.emplace_back(y["istek"].get<std::string>(), y["govde_eksik"]);
    }
    EXPECT_EQ(goruntuleyicinin_girisleri, 2u * static_cast<std::size_t>(goruntuleyici));
    EXPECT_EQ(sayfanin, (std::vector<std::pair<std::string, Deger>>{{"K", Deger()},
                                                                    {"K", Deger()},
                                                                    {"S", "tarayici"},
                                                                    {"yok", "istek_gorulmedi"}}));
    // The main document is the one exchange of the page's copy and the worker's fetch.
    EXPECT_EQ((*k.ag.ana_belge())["kaynak"], "service_worker_ag");
    EXPECT_EQ(k.arsiv->tamamlananlar().size(), 2u);
  }
}

// What the kept profile held of the site, asked before the navigation: cookies that go to the
// address, storage the browser counts for its origin; a kind the browser does not tell stays
// false.
TEST(SiteVerisi, CookiesAndStorageOfTheAddressesOrigin) {
  struct Durum {
    const char* ad;
    Deger cerezler, dokum;
    bool hata;
    bool cerez, depo;
  };
  const Deger bos = Deger::array();
  const Deger sifir = json::oku(R"([{"storageType":"indexeddb","usage":0},{"storageType":"service_workers","usage":0}])");
  const Deger isci = json::oku(R"([{"storageType":"indexeddb","usage":0},{"storageType":"service_workers","usage":633}])");
  for (const Durum& d : {Durum{"nothing", bos, sifir, false, false, false},
                         Durum{"a cookie", json::oku(R"([{"name":"a","value":"gizli"}])"), sifir, false, true, false},
                         Durum{"a service worker", bos, isci, false, false, true},
                         Durum{"the browser tells nothing", bos, isci, true, false, false}}) {
    SCOPED_TRACE(d.ad);
    std::vector<Deger> istenen;
    SahteSayfa s([&](std::string_view y, const Deger& p) -> Deger {
      istenen.push_back(p);
      if (d.hata) throw cdp::CdpHatasi(std::string(y) + ": not allowed");
      if (y == "Network.getCookies") return {{"cookies", d.cerezler}};
      return {{"usage", 1}, {"usageBreakdown", d.dokum}};
    });
    const SiteVerisi v = _site_verisi(s, "https://kisi.example:8443/a/b?c#d");
    EXPECT_EQ(v.cerez, d.cerez);
    EXPECT_EQ(v.depo, d.depo);
    EXPECT_FALSE(v.yerel.has_value());
    ASSERT_EQ(s.yontemler(), (std::vector<std::string>{"Network.getCookies", "Storage.getUsageAndQuota"}));
    EXPECT_EQ(istenen[0]["urls"], Deger::array({"https://kisi.example:8443/a/b?c#d"}));
    EXPECT_EQ(istenen[1]["origin"], "https://kisi.example:8443");
  }
  SiteVerisi v;
  EXPECT_FALSE(v.var());
  v.yerel = false;
  EXPECT_FALSE(v.var());
  v.yerel = true;
  EXPECT_TRUE(v.var());
}

// A service worker's session that waits for the debugger runs only once a running session of
// the same worker has been readied (or the attach to it failed), in whichever order the
// discovery, the attaches and the detaches come; a worker attached to on its own already, and
// every other worker, are not held.
TEST(IsciTutucu, AWaitingSessionRunsOnlyOnceTheWorkersOwnSessionIsReady) {
  using V = std::vector<std::string>;
  {
    SCOPED_TRACE("discovered first, then below the page, then its own");
    IsciTutucu t;
    ASSERT_TRUE(t.baglanmali("SW"));
    t.istendi("SW", 7);
    EXPECT_FALSE(t.baglanmali("SW"));
    auto x = t.baglandi("SW", "X", true);
    EXPECT_TRUE(x.tut);
    EXPECT_EQ(x.birak, V{});
    auto baska = t.baglandi("SW2", "Q", true);  // a worker not attached to on its own
    EXPECT_FALSE(baska.tut);
    auto y = t.baglandi("SW", "Y", false);
    EXPECT_FALSE(y.tut);
    EXPECT_EQ(y.birak, V{"X"});
    // Attached anew below the page later: the worker runs already.
    EXPECT_FALSE(t.baglandi("SW", "Z", true).tut);
    EXPECT_EQ(t.hata(7), V{});
  }
  {
    SCOPED_TRACE("below the page before the discovery; two such sessions, one gone");
    IsciTutucu t;
    ASSERT_TRUE(t.baglanmali("SW"));  // asked for as the first session attaches
    t.istendi("SW", 3);
    EXPECT_TRUE(t.baglandi("SW", "X1", true).tut);
    EXPECT_TRUE(t.baglandi("SW", "X2", true).tut);
    t.ayrildi("X1");
    EXPECT_EQ(t.baglandi("SW", "Y", false).birak, V{"X2"});
  }
  {
    SCOPED_TRACE("its own session first");
    IsciTutucu t;
    ASSERT_TRUE(t.baglanmali("SW"));
    EXPECT_EQ(t.baglandi("SW", "Y", false).birak, V{});
    EXPECT_FALSE(t.baglandi("SW", "X", true).tut);
  }
  {
    SCOPED_TRACE("the attach of its own failed");
    IsciTutucu t;
    ASSERT_TRUE(t.baglanmali("SW"));
    t.istendi("SW", 9);
    EXPECT_TRUE(t.baglandi("SW", "X", true).tut);
    EXPECT_EQ(t.hata(8), V{});
    EXPECT_EQ(t.hata(9), V{"X"});
    EXPECT_FALSE(t.baglandi("SW", "X3", true).tut);
  }
  {
    SCOPED_TRACE("beyond the bound nothing is held");
    IsciTutucu t;
    for (std::size_t i = 0; i < IZ_SINIRI; ++i) ASSERT_TRUE(t.baglanmali("SW" + std::to_string(i)));
    EXPECT_FALSE(t.baglanmali("fazla"));
    EXPECT_FALSE(t.baglandi("fazla", "X", true).tut);
  }
}

// A service worker's fetch that follows a redirect, reported by a session attached from the
// start that detaches after any of its events, and by one attached late that reports the rest
// from any of them on, in every order the two may interleave (each session's events in their
// order, either session lagging behind the other, the first copy of each event after the first
// of the one before it, as the worker makes them): each hop is recorded once under
// its own address (the late session's first event is not taken for a copy of the first, nor its
// copy of the response, which names another resource type, for one of its own), the
// page's copy with the same bytes is one exchange with the last hop, and the redirect stays the
// server's exchange of its own, in the archive and in the network log alike.
TEST(Kayitlar, ALateSessionOfAWorkerAndARedirectedFetchAreRecordedAlikeInEveryOrder) {
  std::set<std::string> gitti;
  SahteSayfa s([&gitti](std::string_view y, const Deger&) -> Deger {
    if (!y.ends_with("Network.getResponseBody")) return Deger::object();
    const std::string oturum(y.substr(0, y.find(' ') == std::string_view::npos ? 0 : y.find(' ')));
    if (gitti.count(oturum)) throw cdp::CdpHatasi("Network.getResponseBody: No session");
    return {{"body", "<p>yeni"}, {"base64Encoded", false}};
  });
  const std::string eski = "http://127.0.0.1/eski", yeni = "http://127.0.0.1/yeni";
  // The worker's run of events, as the session `oturum` stamps it; the late session names the
  // response's resource type "Other", as the browser's does.
  auto isci = [&](const char* oturum, double zaman) {
    std::vector<Deger> r;
    auto olay = [&](const std::string& metin) {
      Deger o = json::oku(metin);
      o["sessionId"] = oturum;
      o["params"]["timestamp"] = zaman;
      r.push_back(std::move(o));
    };
    olay(R"({"method":"Network.requestWillBeSent","params":{"requestId":"w","type":"Fetch",)"
         R"("wallTime":1,"request":{"url":")" + eski + R"(","method":"GET","headers":{}}}})");
    olay(R"({"method":"Network.requestWillBeSent","params":{"requestId":"w","type":"Fetch",)"
         R"("wallTime":2,"request":{"url":")" + yeni + R"(","method":"GET","headers":{}},)"
         R"("redirectResponse":{"url":")" + eski + R"(","status":302,"statusText":"Found",)"
         R"("remoteIPAddress":"127.0.0.1","headers":{"Location":"/yeni","Content-Length":"0"}}}})");
    olay(R"({"method":"Network.responseReceivedExtraInfo","params":{"requestId":"w",)"
         R"("statusCode":200,"headersText":"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n"}})");
    olay(R"({"method":"Network.responseReceived","params":{"requestId":"w","type":")" +
         std::string(zaman > 1 ? "Other" : "Fetch") + R"(","response":{"url":")" + yeni +
         R"(","status":200,"statusText":"OK",)"
         R"("remoteIPAddress":"127.0.0.1","headers":{"Content-Length":"7"}}}})");
    olay(R"({"method":"Network.dataReceived","params":{"requestId":"w","dataLength":7,"encodedDataLength":7}})");
    olay(R"({"method":"Network.loadingFinished","params":{"requestId":"w","encodedDataLength":150}})");
    return r;
  };
  const std::vector<Deger> a_tam = isci("A", 1.0), b_tam = isci("B", 2.0);
  const std::vector<Deger> sayfa = {
      _m(_istek("p", eski)),
      _m(R"({"method":"Network.responseReceived","params":{"requestId":"p","type":"Document",)"
         R"("response":{"url":")" + yeni + R"(","status":200,"statusText":"OK",)"
         R"("fromServiceWorker":true,"serviceWorkerResponseSource":"network","headers":{}}}})"),
      _m(_bitti("p"))};
  auto bagla = [](const char* oturum) {
    return _m(std::string(R"({"method":"Target.attachedToTarget","params":{"sessionId":")") +
              oturum + R"(","targetInfo":{"targetId":"SW1","type":"service_worker"}}})");
  };
  const Deger ayrildi =
      json::oku(R"({"method":"Target.detachedFromTarget","params":{"sessionId":"A"}})");
  int durum_sayisi = 0;
  // A reports the first `kac` events, B those from `bas` on; together they report all.
  for (std::size_t kac = 0; kac <= a_tam.size(); ++kac)
    for (std::size_t bas = 0; bas <= std::min(kac, a_tam.size() - 1); ++bas) {
      std::vector<Deger> a(a_tam.begin(), a_tam.begin() + static_cast<std::ptrdiff_t>(kac));
      a.push_back(ayrildi);
      std::vector<Deger> b = {bagla("B")};
      b.insert(b.end(), b_tam.begin() + static_cast<std::ptrdiff_t>(bas), b_tam.end());
      std::vector<const Deger*> sira;
      // The worker's event that A's `i`-th and B's `j`-th item is (none for the attach and the
      // detach), and how many of the worker's events have come on either session.
      const auto a_olayi = [&](std::size_t i) { return i < kac ? i : a_tam.size(); };
      const auto b_olayi = [&](std::size_t j) { return j == 0 ? 0 : bas + j - 1; };
      std::function<void(std::size_t, std::size_t, std::size_t)> kur = [&](std::size_t i,
                                                                         std::size_t j,
                                                                         std::size_t gelen) {
        if (i < a.size() && (i >= kac || a_olayi(i) <= gelen)) {
          sira.push_back(&a[i]);
          kur(i + 1, j, i < kac ? std::max(gelen, a_olayi(i) + 1) : gelen);
          sira.pop_back();
        }
        if (j < b.size() && (j == 0 || b_olayi(j) <= gelen)) {
          sira.push_back(&b[j]);
          kur(i, j + 1, j == 0 ? gelen : std::max(gelen, b_olayi(j) + 1));
          sira.pop_back();
        }
        if (i < a.size() || j < b.size()) return;
        ++durum_sayisi;
        gitti.clear();
        Kayitlar k(s, true);
        k.olay(bagla("A"));
        std::string iz;
        for (const Deger* o : sira) {
          iz += o->value("sessionId", "-") + ":" + (*o)["method"].get<std::string>().substr(8, 8) + " ";
          if ((*o)["method"] == "Target.detachedFromTarget") gitti.insert("A");
          k.olay(*o);
        }
        for (const Deger& o : sayfa) k.olay(o);
        SCOPED_TRACE(iz);
        k.arsiv->yarim_kalanlari_isaretle();
        const auto birlesimler = k.arsiv->isci_birlestir();
        _arsivi_aga_yansit(k, birlesimler);
        ASSERT_EQ(birlesimler.size(), 1u);
        auto tamam = k.arsiv->tamamlananlar();
        ASSERT_EQ(tamam.size(), 2u);
        EXPECT_EQ(tamam[0]->url, eski);
        EXPECT_EQ(tamam[0]->durum, 302);
        EXPECT_EQ(tamam[0]->kaynak, "");
        EXPECT_EQ(tamam[1]->url, yeni);
        EXPECT_EQ(tamam[1]->durum, 200);
        EXPECT_EQ(tamam[1]->kaynak, "service_worker_ag");
        EXPECT_EQ(tamam[1]->ip, "127.0.0.1");
        EXPECT_EQ(tamam[1]->ham_durum_satiri, "HTTP/1.1 200 OK");
        EXPECT_EQ(tamam[1]->govde, std::optional<std::string>("<p>yeni"));
        // The log: the redirect, the fetch's answer and the page's copy, each once.
        std::vector<std::pair<std::string, int>> log;
        for (const auto& y : k.ag.yanitlar)
          log.emplace_back(y["url"].get<std::string>(), y["durum"].get<int>());
        EXPECT_EQ(log, (std::vector<std::pair<std::string, int>>{{eski, 302}, {yeni, 200}, {yeni, 200}}));
        EXPECT_EQ(k.ag.istek_sayisi, 3);
      };
      kur(0, 0, 0);
    }
  EXPECT_GT(durum_sayisi, 500);
}

// While the page must still answer, no command of the recorder waits past that time: a script
// that never yields holds the body fetches as well, which would each take their whole limit.
TEST(Kayitlar, WhileThePageMustAnswerNoCommandWaitsPastThatTime) {
  SahteSayfa s([](std::string_view y, const Deger&) -> Deger {
    if (y.ends_with("Network.getResponseBody")) return {{"body", "b"}, {"base64Encoded", false}};
    return Deger::object();
  });
  Kayitlar k(s, true, 30);
  auto govde = [&](const std::string& id) {
    k.olay(_m(_istek(id, "http://127.0.0.1/" + id)));
    k.olay(_m(_yanit(id)));
    k.olay(_m(_bitti(id)));
    return s.sureler.back();
  };
  k.yanit_son = _saat() + 5;
  const double kalan = govde("1");
  EXPECT_LE(kalan, 5.0);
  EXPECT_GT(kalan, 4.0);
  k.yanit_son = _saat() - 1;  // past: the least time
  EXPECT_EQ(govde("2"), KISA_SURE);
  k.olay(_m(R"({"method":"Target.attachedToTarget",)"
            R"("params":{"sessionId":"F1","targetInfo":{"type":"iframe"}}})"));
  k.olay(_m(_diyalog("alert", "x")));
  EXPECT_EQ(std::vector<double>(s.sureler.end() - 4, s.sureler.end()),
            std::vector<double>(4, KISA_SURE));
  k.yanit_son.reset();
  EXPECT_EQ(govde("3"), 30);
}

TEST(Kayitlar, WithoutTheArchiveOnlyTheNetworkLogIsFed) {
  SahteSayfa s;
  Kayitlar k(s, false);
  k.olay(_m(_istek("1", "http://127.0.0.1/")));
  k.olay(_m(_yanit("1")));
  k.olay(_m(_bitti("1")));
  EXPECT_FALSE(k.arsiv.has_value());
  EXPECT_TRUE(s.komutlar.empty());
  EXPECT_EQ(k.ag.yanitlar.size(), 1u);
}

TEST(Kayitlar, DrainTakesWaitingEventsThenStops) {
  SahteSayfa bos;
  Kayitlar k0(bos, true);
  double t = _saat();
  k0.bosalt();
  EXPECT_LT(_saat() - t, 0.5);
  EXPECT_EQ(bos.alis, 1);

  SahteSayfa s([](std::string_view, const Deger&) -> Deger {
    return {{"body", "b"}, {"base64Encoded", false}};
  });
  s.olay(0, _istek("1", "http://127.0.0.1/"));
  s.olay(0, _yanit("1"));
  s.olay(0, _bitti("1"));
  Kayitlar k(s, true);
  k.bosalt();
  // The document's bytes are asked to be kept as they come, then its body.
  EXPECT_EQ(s.yontemler(), (std::vector<std::string>{"Network.streamResourceContent",
                                                     "Network.getResponseBody"}));
  EXPECT_EQ(k.arsiv->govde_bayt, 1u);
}

// The late replies of commands whose time ran out (a slow snapshot's, read for a while) come
// between the last events; the drain passes over them and takes every event behind them.
TEST(Kayitlar, DrainPassesOverLateRepliesToTheEventsBehindThem) {
  SahteSayfa s([](std::string_view, const Deger&) -> Deger {
    return {{"body", "bb"}, {"base64Encoded", false}};
  });
  s.olay(0, _istek("1", "http://127.0.0.1/a"));
  s.olay(0, R"({"id": 41, "result": {}})");
  s.olay(0, _yanit("1"));
  s.olay(0, R"({"id": 40, "result": {"data": "..."}, "okuma_s": 0.4})");
  s.olay(0, _bitti("1"));
  s.olay(0, R"({"id": 42, "error": {"code": -32000, "message": "x"}})");
  s.olay(0, _istek("2", "http://127.0.0.1/b"));
  s.olay(0, _yanit("2"));
  s.olay(0, _bitti("2"));
  Kayitlar k(s, true);
  k.bosalt();
  EXPECT_TRUE(s.olaylar.empty());
  EXPECT_EQ(s.yontemler(),
            (std::vector<std::string>{"Network.streamResourceContent", "Network.getResponseBody",
                                      "Network.streamResourceContent", "Network.getResponseBody"}));
  EXPECT_EQ(k.arsiv->govde_bayt, 4u);
  EXPECT_EQ(k.ag.yanitlar.size(), 2u);
}

// ---------------------------------------------------------------------------------------
// JavaScript dialogs


// Every kind of dialog is answered "no" at once (the leave-page question too, so the page
// stays), in its own session, and noted with the step it opened in; a dismissal the browser
// refuses (the dialog is gone) is dropped. The events still reach the network log's reader.
TEST(Diyaloglar, EachIsDismissedUnansweredAndNotedWithItsStep) {
  SahteSayfa s([](std::string_view y, const Deger&) -> Deger {
    if (y == "F1 Page.handleJavaScriptDialog")
      throw cdp::CdpHatasi("Page.handleJavaScriptDialog: No dialog is showing");
    return Deger::object();
  });
  Kayitlar k(s, true);
  k.diyaloglar.adim("yukleniyor");
  k.olay(_m(_diyalog("alert", "Merhaba")));
  k.olay(_m(_diyalog("confirm", "Emin misiniz?")));
  k.diyaloglar.adim("on_yukleme");
  k.olay(_m(_diyalog("prompt", "Ad\u0131n\u0131z?")));
  k.olay(_m(_diyalog("beforeunload", "")));
  k.olay(_m(_diyalog("alert", "cercevede", "F1")));
  k.olay(_m(R"({"method":"Page.javascriptDialogClosed","params":{"result":false}})"));
  EXPECT_EQ(s.yontemler(),
            (std::vector<std::string>{"Page.handleJavaScriptDialog", "Page.handleJavaScriptDialog",
                                      "Page.handleJavaScriptDialog", "Page.handleJavaScriptDialog",
                                      "F1 Page.handleJavaScriptDialog"}));
  for (const auto& [y, p] : s.komutlar)
    EXPECT_EQ(json::yaz(p, json::Duzen::KANONIK), R"({"accept":false})") << y;
  EXPECT_EQ(s.sureler, std::vector<double>(5, DIYALOG_SURESI));
  EXPECT_EQ(json::yaz(k.diyaloglar.json(), json::Duzen::KANONIK),
            R"({"adet":5,"liste":[)"
            R"({"adim":"yukleniyor","kesik":false,"mesaj":"Merhaba","tur":"alert"},)"
            R"({"adim":"yukleniyor","kesik":false,"mesaj":"Emin misiniz?","tur":"confirm"},)"
            "{\"adim\":\"on_yukleme\",\"kesik\":false,\"mesaj\":\"Ad\u0131n\u0131z?\",\"tur\":\"prompt\"},"
            R"({"adim":"on_yukleme","kesik":false,"mesaj":"","tur":"beforeunload"},)"
            R"({"adim":"on_yukleme","kesik":false,"mesaj":"cercevede","tur":"alert"}]})");
  EXPECT_EQ(k.diyaloglar.adet(), 5);
  EXPECT_TRUE(k.ag.yanitlar.empty());

  // A dialog that opens during a quiet wait is answered there.
  SahteSayfa b;
  b.olay(0.1, _diyalog("alert", "bekleme"));
  Kayitlar kb(b, false);
  _bekle(b, 0.3, kb, {}, 1.0);
  EXPECT_EQ(b.yontemler(), std::vector<std::string>{"Page.handleJavaScriptDialog"});
  EXPECT_EQ(kb.diyaloglar.adet(), 1);
}

// Page texts are bounded: a message is cut after DIYALOG_METNI code points (never inside a
// character), and past DIYALOG_LISTESI dialogs only the count grows.
TEST(Diyaloglar, LongMessagesAreCutAndTheListIsBounded) {
  DiyalogKaydi d;
  std::string uzun;
  for (std::size_t i = 0; i < DIYALOG_METNI + 5; ++i) uzun += "\xc3\xa7";  // "ç", two bytes
  std::string tam;
  for (std::size_t i = 0; i < DIYALOG_METNI; ++i) tam += "\xc3\xa7";
  const std::string kenar = tam;  // exactly the bound: kept whole
  Deger p = {{"type", "alert"}, {"message", uzun}};
  d.ekle(p);
  p["message"] = kenar;
  d.ekle(p);
  d.ekle(Deger::object());  // no type, no message: empty texts, still counted
  for (std::size_t i = 3; i < DIYALOG_LISTESI + 7; ++i) d.ekle({{"type", "alert"}, {"message", "x"}});
  Deger j = d.json();
  EXPECT_EQ(j["adet"], static_cast<std::int64_t>(DIYALOG_LISTESI + 7));
  ASSERT_EQ(j["liste"].size(), DIYALOG_LISTESI);
  EXPECT_EQ(j["liste"][0]["mesaj"], tam);
  EXPECT_EQ(j["liste"][0]["kesik"], true);
  EXPECT_EQ(j["liste"][1]["mesaj"], kenar);
  EXPECT_EQ(j["liste"][1]["kesik"], false);
  EXPECT_EQ(j["liste"][2]["tur"], "");
  EXPECT_EQ(j["liste"][2]["mesaj"], "");
  EXPECT_EQ(j["liste"][2]["adim"], "");
}

// A connection that dismisses dialogs itself takes them over: the recorder then neither
// answers nor notes the page's dialog events, which the connection has noted already.
TEST(Diyaloglar, AConnectionThatDismissesThemItselfTakesThemOver) {
  class Kendisi : public SahteSayfa {
   public:
    bool diyaloglari_kapat(DiyalogKaydi& kayit) override {
      ++soru;
      kayit.ekle({{"type", "alert"}, {"message", "baglantida"}});
      return true;
    }
    int soru = 0;
  };
  Kendisi s;
  Kayitlar k(s, false);
  k.olay(_m(_diyalog("alert", "once")));  // before the hand-over: answered here
  EXPECT_TRUE(k.diyaloglari_baglantiya_birak());
  EXPECT_TRUE(k.diyaloglari_baglantiya_birak());
  EXPECT_EQ(s.soru, 1);
  k.olay(_m(_diyalog("alert", "sonra")));
  EXPECT_EQ(s.yontemler(), std::vector<std::string>{"Page.handleJavaScriptDialog"});
  Deger j = k.diyaloglar.json();
  EXPECT_EQ(j["adet"], 2);
  EXPECT_EQ(j["liste"][0]["mesaj"], "once");
  EXPECT_EQ(j["liste"][1]["mesaj"], "baglantida");

  // One that cannot leaves them to the recorder.
  SahteSayfa t;
  Kayitlar kt(t, false);
  EXPECT_FALSE(kt.diyaloglari_baglantiya_birak());
  kt.olay(_m(_diyalog("confirm", "?")));
  EXPECT_EQ(t.yontemler(), std::vector<std::string>{"Page.handleJavaScriptDialog"});
}

// ---------------------------------------------------------------------------------------
// Downloads, pop-ups and requests with a login

// Downloads are refused browser-wide where the browser takes that, else for the page; a
// browser that does not answer, or refuses both, stops the capture. Each download counts once,
// though both domains report it.
TEST(Indirmeler, RefusedBrowserWideElseForThePageAndCountedOnce) {
  SahteSayfa s;
  Kayitlar k(s, false);
  k.indirmeleri_reddet();
  ASSERT_EQ(s.yontemler(), std::vector<std::string>{"Browser.setDownloadBehavior"});
  EXPECT_EQ(json::yaz(s.komutlar[0].second, json::Duzen::KANONIK),
            R"({"behavior":"deny","eventsEnabled":true})");

  auto reddeden = [](std::string hata_metni) {
    return [hata_metni](std::string_view y, const Deger&) -> Deger {
      if (y == "Browser.setDownloadBehavior") throw cdp::CdpHatasi(hata_metni);
      return Deger::object();
    };
  };
  SahteSayfa t(reddeden("Browser.setDownloadBehavior: Not allowed"));
  Kayitlar kt(t, false);
  kt.indirmeleri_reddet();
  ASSERT_EQ(t.yontemler(), (std::vector<std::string>{"Browser.setDownloadBehavior",
                                                     "Page.setDownloadBehavior"}));
  EXPECT_EQ(json::yaz(t.komutlar[1].second, json::Duzen::KANONIK), R"({"behavior":"deny"})");

  SahteSayfa u(reddeden("Browser.setDownloadBehavior: no reply in 10 s"));
  Kayitlar ku(u, false);
  EXPECT_THROW(ku.indirmeleri_reddet(), cdp::CdpHatasi);
  EXPECT_EQ(u.yontemler(), std::vector<std::string>{"Browser.setDownloadBehavior"});

  SahteSayfa v([](std::string_view y, const Deger&) -> Deger {
    throw cdp::CdpHatasi(std::string(y) + ": Not allowed");
  });
  Kayitlar kv(v, false);
  EXPECT_THROW(kv.indirmeleri_reddet(), cdp::CdpHatasi);

  auto indirme = [](const char* alan, const char* iz) {
    Deger o = {{"method", alan}, {"params", {{"frameId", "F"}, {"url", "http://127.0.0.1/a.sh"},
                                             {"suggestedFilename", "a.sh"}}}};
    if (iz) o["params"]["guid"] = iz;
    return o;
  };
  k.olay(indirme("Browser.downloadWillBegin", "g1"));
  k.olay(indirme("Page.downloadWillBegin", "g1"));
  k.olay(indirme("Page.downloadWillBegin", "g2"));
  k.olay(indirme("Browser.downloadWillBegin", "g2"));
  k.olay(indirme("Browser.downloadWillBegin", nullptr));
  k.olay(_m(R"({"method":"Browser.downloadProgress","params":{"guid":"g1","state":"canceled"}})"));
  EXPECT_EQ(k.indirmeler, 3);
}

// Once watching, every new tab or window is closed and counted once; the targets there before
// (the capture's own tab), background pages, frames, workers and the browser's own pages are
// left alone. A window that cannot be closed any more still counts.
TEST(Acilirlar, NewPagesAreClosedAndCountedTheRestLeftAlone) {
  SahteSayfa s([](std::string_view y, const Deger& p) -> Deger {
    if (y == "Target.getTargets")
      return json::oku(R"({"targetInfos":[{"targetId":"KENDI","type":"page"},)"
                       R"({"targetId":"ILK","type":"page"},)"
                       R"({"targetId":"UI","type":"browser_ui"}]})");
    if (y == "Target.closeTarget" && p["targetId"] == "GITTI")
      throw cdp::CdpHatasi("Target.closeTarget: No target with given id found");
    return Deger::object();
  });
  auto yeni = [](const char* kimlik, const char* tur, const char* alt = nullptr) {
    Deger b = {{"targetId", kimlik}, {"type", tur}, {"url", ""}, {"openerId", "KENDI"}};
    if (alt) b["subtype"] = alt;
    return Deger{{"method", "Target.targetCreated"}, {"params", {{"targetInfo", b}}}};
  };
  Kayitlar k(s, false);
  k.olay(yeni("ONCE", "page"));  // not watching yet
  k.acilirlari_kapat();
  for (const char* kimlik : {"KENDI", "ILK", "UI", "A1", "A1", "A2", "GITTI"})
    k.olay(yeni(kimlik, kimlik == std::string("UI") ? "browser_ui" : "page"));
  k.olay(yeni("ON", "page", "prerender"));
  k.olay(yeni("IF", "iframe"));
  k.olay(yeni("IS", "worker"));
  k.olay(_m(R"({"method":"Target.targetInfoChanged","params":{"targetInfo":)"
            R"({"targetId":"B1","type":"page"}}})"));
  EXPECT_EQ(k.acilirlar, 3);
  EXPECT_EQ(s.yontemler(), (std::vector<std::string>{"Target.getTargets",
                                                     "Target.setDiscoverTargets",
                                                     "Target.closeTarget", "Target.closeTarget",
                                                     "Target.closeTarget"}));
  EXPECT_EQ(json::yaz(s.komutlar[1].second, json::Duzen::KANONIK), R"({"discover":true})");
  EXPECT_EQ(s.komutlar[2].second["targetId"], "A1");
  EXPECT_EQ(s.komutlar[3].second["targetId"], "A2");
  EXPECT_EQ(s.komutlar[4].second["targetId"], "GITTI");

  // A target list the browser does not give stops the capture.
  SahteSayfa t([](std::string_view, const Deger&) -> Deger { return Deger::object(); });
  Kayitlar kt(t, false);
  EXPECT_THROW(kt.acilirlari_kapat(), GecersizDeger);
}

// Any event that names an address with a user name or password stops the capture before the
// event reaches the network log or the archive, and so does every later one; the browser's
// cache is cleared first, and a cache that cannot be cleared does not hide the stop. An "@"
// outside the authority is no login. The connection's word that it stopped such a request
// unsent stops the capture the same way.
TEST(Kimlikli, AnEventNamingALoginStopsTheCaptureBeforeItIsRecorded) {
  const std::string giz = "http://kisi:Gizli-7Q@127.0.0.1:9/x";
  const std::vector<std::string> olaylar = {
      _istek("1", giz),
      _istek("1", "http://kisi@127.0.0.1:9/x"),
      _istek("1", "HTTPS://:Gizli-7Q@127.0.0.1:9/x"),
      R"({"method":"Network.requestWillBeSent","params":{"requestId":"1","documentURL":")" + giz +
          R"(","request":{"url":"http://127.0.0.1:9/r.png","method":"GET","headers":{}}}})",
      R"({"method":"Network.responseReceived","params":{"requestId":"1","response":{"url":")" +
          giz + R"(","status":200,"headers":{}}}})",
      R"({"method":"Network.webSocketCreated","params":{"requestId":"1","url":"ws://x"}})",
      R"({"method":"Page.frameNavigated","params":{"frame":{"id":"F","url":")" + giz + R"("}}})",
      R"({"method":"Page.windowOpen","params":{"url":")" + giz + R"(","windowName":"_blank"}})",
      R"({"method":"Target.attachedToTarget","params":{"sessionId":"S","targetInfo":)"
      R"({"targetId":"T","type":"iframe","url":")" + giz + R"("}}})",
      // A WebSocket to such an address, and redirects that lead there: in the raw head, in
      // the next hop's redirect response, in a 3xx response, scheme-relative, or as the
      // second of two values.
      R"({"method":"Network.webSocketCreated","params":{"requestId":"1","url":)"
      R"("wss://kisi:Gizli-7Q@127.0.0.1:9/ws"}})",
      R"({"method":"Network.responseReceivedExtraInfo","params":{"requestId":"1","headers":)"
      R"({"LOCATION":")" + giz + R"("}}})",
      R"({"method":"Network.requestWillBeSent","params":{"requestId":"1","request":{"url":)"
      R"("http://127.0.0.1:9/","method":"GET","headers":{}},"redirectResponse":{"status":302,)"
      R"("headers":{"Location":"//kisi:Gizli-7Q@127.0.0.1:9/x"}}}})",
      R"({"method":"Network.responseReceived","params":{"requestId":"1","response":{"url":)"
      R"("http://127.0.0.1:9/","status":302,"headers":{"location":"/a\n )" + giz + R"("}}}})",
  };
  for (std::size_t i = 0; i < olaylar.size(); ++i) {
    // The WebSocket address has no login: that case shows the event goes through.
    const bool gecer = olaylar[i].find("ws://x") != std::string::npos;
    SahteSayfa s([&](std::string_view y, const Deger&) -> Deger {
      if (y == "Network.clearBrowserCache" && i % 2) throw cdp::CdpHatasi("no reply in 20 s");
      return Deger::object();
    });
    Kayitlar k(s, true);
    if (gecer) {
      k.olay(_m(olaylar[i]));
      EXPECT_TRUE(s.komutlar.empty()) << i;
      continue;
    }
    EXPECT_THROW(k.olay(_m(olaylar[i])), KimlikliAdres) << i;
    EXPECT_EQ(s.yontemler(), std::vector<std::string>{"Network.clearBrowserCache"}) << i;
    EXPECT_EQ(s.sureler, std::vector<double>{TEMIZLIK_SURESI}) << i;
    EXPECT_EQ(k.ag.istek_sayisi, 0) << i;
    EXPECT_TRUE(k.ag.yanitlar.empty()) << i;
    EXPECT_TRUE(k.arsiv->degisler.empty()) << i;
    EXPECT_THROW(k.olay(_m(_istek("2", "http://127.0.0.1:9/"))), KimlikliAdres) << i;
    EXPECT_THROW(k.kimlik_denetle(), KimlikliAdres) << i;
  }

  SahteSayfa s;
  Kayitlar k(s, true);
  k.olay(_m(_istek("1", "http://127.0.0.1:9/?posta=a@b.c#x@y")));
  k.olay(_m(_istek("2", "mailto:kisi@ornek.com")));
  // A relative Location with an "@" in its path is no login either.
  k.olay(_m(R"({"method":"Network.responseReceivedExtraInfo","params":{"requestId":"2",)"
            R"("headers":{"Location":"/yol@x"}}})"));
  k.kimlik_denetle();
  EXPECT_EQ(k.ag.istek_sayisi, 2);
  EXPECT_FALSE(k.kimlikli_istekleri_baglantiya_birak());  // a connection that cannot hold them
  k.kimlikli_durdu.store(true);
  EXPECT_THROW(k.olay(_m(_yanit("1"))), KimlikliAdres);
  EXPECT_THROW(k.kimlik_denetle(), KimlikliAdres);
  EXPECT_EQ(s.yontemler(), (std::vector<std::string>{"Network.clearBrowserCache",
                                                     "Network.clearBrowserCache"}));
}

// ---------------------------------------------------------------------------------------
// Page driving

// No reply in time is told from an error reply by cdp::Sayfa's wording.
TEST(Yanitsiz, NoReplyIsToldFromAnErrorReply) {
  const std::vector<std::pair<std::string, bool>> durumlar = {
      {"Runtime.evaluate: no reply in 60 s", true},
      {"Page.captureScreenshot: no reply in 0.5 s", true},
      {"Runtime.evaluate: Execution context was destroyed.", false},
      {"Page.handleJavaScriptDialog: No dialog is showing", false},
      {"", false}};
  for (const auto& [mesaj, yanitsiz] : durumlar)
    EXPECT_EQ(_yanitsiz(cdp::CdpHatasi(mesaj)), yanitsiz) << mesaj;
}

// A command to the page without reply is a page that stopped answering, with the command's
// error as its cause; an error reply stays what it is.
TEST(SayfaKomutu, NoReplyBecomesSayfaYanitVermiyorAndAnErrorReplyPassesUnchanged) {
  std::string hata;
  SahteSayfa s([&](std::string_view, const Deger&) -> Deger { throw cdp::CdpHatasi(hata); });
  hata = "Runtime.evaluate: no reply in 7 s";
  try {
    _degerlendir(s, "1", 7);
    FAIL() << "answered";
  } catch (const SayfaYanitVermiyor& e) {
    EXPECT_EQ(s.sureler.back(), 7);
    try {
      std::rethrow_if_nested(e);
      FAIL() << "no cause";
    } catch (const cdp::CdpHatasi& c) {
      EXPECT_EQ(c.mesaj(), hata);
    }
  }
  EXPECT_EQ(s.sureler.size(), 1u);
  hata = "Page.getLayoutMetrics: no reply in 60 s";
  EXPECT_THROW(_sayfa_komutu(s, "Page.getLayoutMetrics", Deger::object(), 60), SayfaYanitVermiyor);
  hata = "Runtime.evaluate: Cannot find context with specified id";
  EXPECT_THROW(_degerlendir(s, "1"), cdp::CdpHatasi);  // not SayfaYanitVermiyor
  EXPECT_EQ(s.sureler.back(), KOMUT_SURESI);
}

// A page that answers late is asked again and again, each probe bounded by YOKLAMA_SURESI,
// until it answers; one that never does fails at the deadline the caller set; an error reply
// counts as an answer; the cancel is polled between probes.
TEST(YanitBekle, ProbesUntilAnAnswerOrTheDeadline) {
  // Silent for its first `sessiz` probes; each silent probe lasts its whole reply time.
  auto sayfa = [](int sessiz, std::string cevap_hatasi = {}) {
    auto sayac = std::make_shared<int>(0);
    return SahteSayfa([=](std::string_view y, const Deger& p) -> Deger {
      EXPECT_EQ(y, "Runtime.evaluate");
      EXPECT_EQ(p.at("expression"), "1");
      if (++*sayac <= sessiz) throw cdp::CdpHatasi("Runtime.evaluate: no reply in 1 s");
      if (!cevap_hatasi.empty()) throw cdp::CdpHatasi(cevap_hatasi);
      return _deger(1);
    });
  };
  {
    SahteSayfa s = sayfa(3);
    _yanit_bekle(s, _saat() + 30, {});
    EXPECT_EQ(s.komutlar.size(), 4u);
    for (double t : s.sureler) EXPECT_EQ(t, YOKLAMA_SURESI);
  }
  {
    SahteSayfa s = sayfa(0, "Runtime.evaluate: Execution context was destroyed.");
    _yanit_bekle(s, _saat() + 30, {});
    EXPECT_EQ(s.komutlar.size(), 1u);
  }
  {
    // A silent page whose probes really wait their time: over at the deadline, not before.
    class Sessiz : public SahteSayfa {
     public:
      using SahteSayfa::komut;
      Deger komut(std::string_view yontem, const Deger& parametre, double sure) override {
        SahteSayfa::komut(yontem, parametre, sure);
        std::this_thread::sleep_for(std::chrono::duration<double>(sure));
        throw cdp::CdpHatasi("Runtime.evaluate: no reply in 1 s");
      }
    };
    Sessiz s;
    const double t = _saat();
    try {
      _yanit_bekle(s, t + 2.5, {});
      FAIL() << "answered";
    } catch (const SayfaYanitVermiyor& e) {
      EXPECT_THROW(std::rethrow_if_nested(e), cdp::CdpHatasi);
    }
    const double gecen = _saat() - t;
    EXPECT_GE(gecen, 2.5);
    EXPECT_LT(gecen, 2.5 + YOKLAMA_SURESI + 1.0);
    for (double t2 : s.sureler) EXPECT_LE(t2, YOKLAMA_SURESI);
    EXPECT_GE(s.komutlar.size(), 3u);
  }
  {
    SahteSayfa s = sayfa(100);
    int sorgu = 0;
    EXPECT_THROW(_yanit_bekle(s, _saat() + 30, [&] { return ++sorgu >= 3; }), YakalamaIptal);
    EXPECT_EQ(s.komutlar.size(), 2u);
  }
}

// A page that does not answer while it still sends events is busy, not hung: it is waited for
// past its answer time up to the bound for a busy page, and when that runs out the machine was
// too busy for it (SayfaMesgulKaldi, a kind of SayfaYanitVermiyor, with the bound). One whose
// events stop fails as a page that stopped answering, before the bound. The product's bound is
// two minutes.
TEST(YanitBekle, ABusyPageIsWaitedForUpToTheBoundThenTheMachineWasTooBusy) {
  EXPECT_EQ(YakalamaAyari{}.mesgul_siniri, 120);
  // Probes that really wait their time and get no reply.
  class Sessiz : public SahteSayfa {
   public:
    using SahteSayfa::komut;
    Deger komut(std::string_view yontem, const Deger& parametre, double sure) override {
      SahteSayfa::komut(yontem, parametre, sure);
      std::this_thread::sleep_for(std::chrono::duration<double>(sure));
      throw cdp::CdpHatasi("Runtime.evaluate: no reply in 1 s");
    }
  };
  const double son = 1.0, payi = 4.0;
  struct Durum {
    const char* ad;
    double olay_sonu;  // s after the start, when the page's events stop
    bool mesgul;
  };
  for (const Durum& d : {Durum{"busy throughout", 60, true}, Durum{"events stop", 1.5, false}}) {
    SCOPED_TRACE(d.ad);
    Sessiz s;
    for (double t = 0.1; t < d.olay_sonu; t += 0.1)
      s.olay(t, R"({"method":"Page.frameResized","params":{}})");
    Kayitlar k(s, true);
    const double bas = _saat();
    try {
      _yanit_bekle(s, bas + son, {}, &k, payi);
      FAIL() << "answered";
    } catch (const SayfaMesgulKaldi& e) {
      EXPECT_TRUE(d.mesgul);
      EXPECT_EQ(e.saniye, payi);
      EXPECT_EQ(e.tur_adi(), "SayfaMesgulKaldi");
      EXPECT_EQ(e.mesaj(), "machine too busy for the page to answer within the bound");
      EXPECT_THROW(std::rethrow_if_nested(e), cdp::CdpHatasi);
    } catch (const SayfaYanitVermiyor& e) {
      EXPECT_FALSE(d.mesgul);
      EXPECT_EQ(e.tur_adi(), "SayfaYanitVermiyor");
    }
    const double gecen = _saat() - bas;
    if (d.mesgul) {
      EXPECT_GE(gecen, son + payi);
      EXPECT_LT(gecen, son + payi + 2 * YOKLAMA_SURESI + 1.0);
    } else {
      EXPECT_GE(gecen, son);
      EXPECT_LT(gecen, son + payi);
    }
  }
}

TEST(Degerlendir, ValueOrNoneAndAReplyWithoutResultFails) {
  Deger cevap;
  SahteSayfa s([&](std::string_view y, const Deger& p) -> Deger {
    EXPECT_EQ(y, "Runtime.evaluate");
    EXPECT_EQ(p.at("returnByValue"), true);
    return cevap;
  });
  cevap = _deger(42);
  EXPECT_EQ(_degerlendir(s, "6*7"), Deger(42));
  EXPECT_EQ(s.komutlar.back().second.at("expression"), "6*7");
  cevap = _m(R"({"result":{"type":"undefined"}})");
  EXPECT_FALSE(_degerlendir(s, "undefined").has_value());
  // A script that throws in the page is no error here.
  cevap = _m(R"({"result":{"type":"object","subtype":"error"},"exceptionDetails":{"text":"x"}})");
  EXPECT_FALSE(_degerlendir(s, "throw 1").has_value());
  cevap = Deger::object();
  EXPECT_THROW(_degerlendir(s, "1"), GecersizDeger);
}

TEST(Bekle, QuietSpellCapAndCancel) {
  // Silent page: returns after the quiet spell.
  {
    SahteSayfa s;
    Kayitlar k(s, false);
    double t = _saat();
    _bekle(s, 0.4, k, {}, 3.0);
    _sure_yakin(_saat() - t, 0.4);
  }
  // A network event at 0.3 s extends a 0.4 s wait to about 0.7 s; a Page event does not.
  {
    SahteSayfa s;
    s.olay(0.3, R"({"method":"Network.dataReceived","params":{}})");
    Kayitlar k(s, false);
    double t = _saat();
    _bekle(s, 0.4, k, {}, 3.0);
    _sure_yakin(_saat() - t, 0.7);
    SahteSayfa p;
    p.olay(0.3, R"({"method":"Page.domContentEventFired","params":{}})");
    Kayitlar kp(p, false);
    t = _saat();
    _bekle(p, 0.4, kp, {}, 3.0);
    _sure_yakin(_saat() - t, 0.4);
    EXPECT_TRUE(p.olaylar.empty());  // recorded all the same
  }
  // Endless network events: the cap ends the wait.
  {
    SahteSayfa s;
    for (int i = 0; i < 40; ++i) s.olay(0.1 * i, R"({"method":"Network.dataReceived","params":{}})");
    Kayitlar k(s, false);
    double t = _saat();
    _bekle(s, 0.4, k, {}, 1.2);
    _sure_yakin(_saat() - t, 1.2);
  }
  // Cancel comes before the next poll.
  {
    SahteSayfa s;
    Kayitlar k(s, false);
    int sorgu = 0;
    EXPECT_THROW(_bekle(s, 5.0, k, [&] { return ++sorgu >= 2; }), YakalamaIptal);
    EXPECT_EQ(s.alis, 1);
  }
}

// A page of a given height in a 900 px window; `buyu` px are added on every scroll.
struct SanalSayfa {
  double y = 0, pencere = 900, boy = 900, buyu = 0;
  SahteSayfa::Yanit yanit() {
    return [this](std::string_view, const Deger& p) -> Deger {
      std::string e = p.at("expression").get<std::string>();
      if (e == "document.scrollingElement.scrollHeight") return _deger(boy);
      if (e == "window.scrollBy(0, window.innerHeight)") {
        y = std::min(y + pencere, boy - pencere);
        boy += buyu;
        return _m(R"({"result":{"type":"undefined"}})");
      }
      if (e.starts_with("window.scrollY + window.innerHeight")) return _deger(y + pencere >= boy - 2);
      if (e == "window.scrollTo(0, 0)") {
        y = 0;
        return _m(R"({"result":{"type":"undefined"}})");
      }
      ADD_FAILURE() << e;
      return Deger::object();
    };
  }
};

TEST(Kaydir, AShortPageEndsAfterThreeStillPasses) {
  SanalSayfa v;
  SahteSayfa s(v.yanit());
  Kayitlar k(s, false);
  std::vector<std::string> notlar;
  Deger r = _kaydir(s, k, {}, 50, 60, notlar);
  EXPECT_EQ(r["ekran"], 3);
  EXPECT_EQ(r["durma"], "sonu");
  EXPECT_EQ(r["en_cok_ekran"], 50);
  EXPECT_EQ(r["en_cok_s"], 60);
  EXPECT_TRUE(r["s"].is_number_float());
  EXPECT_EQ(r.size(), 5u);
  EXPECT_EQ(r.begin().key(), "ekran");
  EXPECT_TRUE(notlar.empty());
  EXPECT_EQ(s.komutlar.back().second.at("expression"), "window.scrollTo(0, 0)");
}

TEST(Kaydir, AScreenLimitOfTwoAlwaysEndsAtTheLimit) {
  SanalSayfa v;
  SahteSayfa s(v.yanit());
  Kayitlar k(s, false);
  std::vector<std::string> notlar{"sistem_proxy"};
  Deger r = _kaydir(s, k, {}, 2, 60, notlar);
  EXPECT_EQ(r["ekran"], 2);
  EXPECT_EQ(r["durma"], "sinir");
  EXPECT_EQ(notlar, (std::vector<std::string>{"sistem_proxy", "kaydirma_sinir"}));
  EXPECT_EQ(v.y, 0);
}

TEST(Kaydir, AGrowingFeedEndsByTheTimeLimit) {
  SanalSayfa v;
  v.buyu = 900;
  SahteSayfa s(v.yanit());
  Kayitlar k(s, false);
  std::vector<std::string> notlar;
  Deger r = _kaydir(s, k, {}, 500, 1, notlar);
  EXPECT_EQ(r["durma"], "sinir");
  EXPECT_EQ(r["ekran"], 1);  // one pass of about 1 s, then the limit
  EXPECT_EQ(notlar, std::vector<std::string>{"kaydirma_sinir"});
}

// ---------------------------------------------------------------------------------------
// Screenshots

const std::string PNG = "iVBORw0KGgo=";

TEST(TamSayfa, SlicesOfATallPage) {
  GeciciKlasor g;
  SahteSayfa s([](std::string_view, const Deger&) -> Deger { return {{"data", PNG}}; });
  Deger icerik = _m(R"({"x":0,"y":0,"width":1366.5,"height":16385.7})");
  Deger r = _tam_sayfa(s, _kl(g), icerik, {}, 12);
  EXPECT_EQ(r, _m(R"({"yontem":"tam","adet":2,"kapsanan_px":16385})"));
  ASSERT_EQ(s.komutlar.size(), 2u);
  EXPECT_EQ(json::yaz(s.komutlar[0].second, json::Duzen::KANONIK),
            R"({"captureBeyondViewport":true,"clip":{"height":10000,"scale":1,"width":1367,"x":0,"y":0},"format":"png"})");
  EXPECT_EQ(s.komutlar[1].second["clip"]["y"], 10000);
  EXPECT_EQ(s.komutlar[1].second["clip"]["height"], 6385);
  EXPECT_EQ(s.sureler, (std::vector<double>{12, 12}));
  EXPECT_TRUE(fs::exists(g / "ekran-01.png"));
  EXPECT_TRUE(fs::exists(g / "ekran-02.png"));
}

TEST(TamSayfa, AFailedCommandIsAFrozenRendererAndCancelStopsAfterAPiece) {
  GeciciKlasor g;
  SahteSayfa s([](std::string_view, const Deger&) -> Deger {
    throw cdp::CdpHatasi("Page.captureScreenshot: no reply in 60 s");
  });
  try {
    _tam_sayfa(s, _kl(g), _m(R"({"width":800,"height":600})"), {});
    FAIL();
  } catch (const GoruntuDondu& e) {
    try {
      std::rethrow_if_nested(e);
      FAIL() << "no cause";
    } catch (const cdp::CdpHatasi& c) {
      EXPECT_EQ(c.mesaj(), "Page.captureScreenshot: no reply in 60 s");
    }
  }
  SahteSayfa t([](std::string_view, const Deger&) -> Deger { return {{"data", PNG}}; });
  EXPECT_THROW(_tam_sayfa(t, _kl(g), _m(R"({"width":800,"height":30000})"), [] { return true; }),
               YakalamaIptal);
  EXPECT_TRUE(fs::exists(g / "ekran-01.png"));
  EXPECT_FALSE(fs::exists(g / "ekran-02.png"));
  // A reply without data ends the capture, and is no frozen renderer.
  SahteSayfa u([](std::string_view, const Deger&) -> Deger { return Deger::object(); });
  GeciciKlasor h;
  EXPECT_THROW(_tam_sayfa(u, _kl(h), _m(R"({"width":800,"height":600})"), {}), GecersizDeger);
}

// The pictures stop at the height bound: fewer pieces, the height they cover in the result,
// and each piece announced before it is taken. A page within the bound is whole.
TEST(TamSayfa, TheHeightBoundCutsThePicturesAndEachPieceIsAnnounced) {
  struct Durum {
    double boy;
    std::int64_t sinir;
    std::vector<std::pair<std::int64_t, std::int64_t>> parcalar;  // (top, height)
    std::int64_t kapsanan;
  };
  const std::vector<Durum> durumlar = {
      {40000.8, 25000, {{0, 10000}, {10000, 10000}, {20000, 5000}}, 25000},
      {40000, 12000, {{0, 12000}}, 12000},
      {17000, 25000, {{0, 10000}, {10000, 7000}}, 17000},
      {17000, 17000, {{0, 10000}, {10000, 7000}}, 17000},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.boy);
    SCOPED_TRACE(d.sinir);
    GeciciKlasor g;
    std::vector<std::pair<std::int64_t, std::int64_t>> duyurulan;
    std::size_t cekilen = 0;
    SahteSayfa s([&](std::string_view, const Deger&) -> Deger {
      ++cekilen;
      EXPECT_EQ(duyurulan.size(), cekilen);  // announced before it is taken
      return {{"data", PNG}};
    });
    Deger icerik = {{"width", 800}, {"height", d.boy}};
    auto duyur = [&](std::int64_t sira, std::int64_t toplam) { duyurulan.emplace_back(sira, toplam); };
    Deger r = _tam_sayfa(s, _kl(g), icerik, {}, 12, d.sinir, duyur);
    const auto n = static_cast<std::int64_t>(d.parcalar.size());
    EXPECT_EQ(r["adet"], n);
    EXPECT_EQ(r["kapsanan_px"], d.kapsanan);
    ASSERT_EQ(s.komutlar.size(), d.parcalar.size());
    for (std::size_t i = 0; i < d.parcalar.size(); ++i) {
      EXPECT_EQ(s.komutlar[i].second["clip"]["y"], d.parcalar[i].first);
      EXPECT_EQ(s.komutlar[i].second["clip"]["height"], d.parcalar[i].second);
      EXPECT_EQ(duyurulan[i], std::make_pair(static_cast<std::int64_t>(i) + 1, n));
    }
    EXPECT_EQ(_dosyalar_say(g.yol()), d.parcalar.size());
  }
}

// Screen by screen over a page `boy` tall in a 900 px window that stops at its bottom.
struct EkranSayfasi {
  double y = 0, boy;
  std::vector<std::string> ifadeler;
  SahteSayfa::Yanit yanit() {
    return [this](std::string_view yontem, const Deger& p) -> Deger {
      if (yontem == "Page.captureScreenshot") return {{"data", PNG}};
      std::string e = p.at("expression").get<std::string>();
      ifadeler.push_back(e);
      if (e.starts_with("window.scrollTo(0, ")) {
        y = std::clamp(std::stod(e.substr(19)), 0.0, std::max(0.0, boy - 900));
        return _m(R"({"result":{"type":"undefined"}})");
      }
      if (e == "window.scrollY") return _deger(y + 0.4);
      if (e == SUREN_HAREKET) return _deger(0);  // no animation runs
      if (e.starts_with("window.scrollTo({left: 0, top: ")) {
        y = std::clamp(std::stod(e.substr(31)), 0.0, std::max(0.0, boy - 900));
        return _m(R"({"result":{"type":"undefined"}})");
      }
      if (e == EKRAN_DURUMU) {
        EXPECT_EQ(p["awaitPromise"], true);
        return _deger(Deger::array({0.0, y + 0.4, 0.0, 0.0}));
      }
      ADD_FAILURE() << e;
      return Deger::object();
    };
  }
};

Deger _olcu(double gen, double yuk, double icerik) {
  Deger o = Deger::object();
  o["cssVisualViewport"] = {{"clientWidth", gen}, {"clientHeight", yuk}};
  o["cssContentSize"] = {{"width", gen}, {"height", icerik}};
  return o;
}

TEST(EkranEkran, RealPositionsAndTheLastScreenOverlaps) {
  GeciciKlasor g;
  EkranSayfasi v{0, 2000, {}};
  SahteSayfa s(v.yanit());
  Kayitlar k(s, false);
  Deger r = _ekran_ekran(s, _kl(g), k, {}, _olcu(1351.7, 900.9, 2000.5));
  EXPECT_EQ(json::yaz(r, json::Duzen::KANONIK),
            R"({"adet":3,"bosluklar":[],"ekran_px":[1351,900],"kapsanan_en_px":1351,"kapsanan_px":2000,)"
            R"("konumlar":[0,900,1100],"konumlar_x":[0,0,0],"sabit_px":[[0,0],[0,0],[0,0]],"sabitli":0,)"
            R"("yontem":"ekran"})");
  EXPECT_EQ(r.begin().key(), "yontem");
  std::vector<Deger> kirpmalar;
  for (const auto& [y, p] : s.komutlar) {
    if (y == "Page.captureScreenshot") {
      EXPECT_EQ(p["captureBeyondViewport"], false);
      kirpmalar.push_back(p["clip"]);
    }
  }
  ASSERT_EQ(kirpmalar.size(), 3u);
  EXPECT_EQ(json::yaz(kirpmalar[2], json::Duzen::KANONIK),
            R"({"height":900,"scale":1,"width":1351,"x":0,"y":1100})");
  EXPECT_EQ(v.ifadeler.back(), "window.scrollTo(0, 0)");
  for (const char* ad : {"ekran-01.png", "ekran-02.png", "ekran-03.png"}) EXPECT_TRUE(fs::exists(g / ad));
}

// A page whose document stands still around a pane 1366 px wide that shows `boy` px of its
// `icerik` px from `ust` on (0 to 900 in the window), and stops at its bottom; `kilitli` when
// the page puts it back wherever it is scrolled to; parts stuck at its edges hide `kenar` px of
// its top and bottom.
struct KaydiriciSayfa {
  double konum = 0, icerik = 2000, ust = 0, boy = 600;
  std::array<double, 2> kenar{0, 0};
  bool kilitli = false;
  Deger bulunan = _m(R"({"result":{"type":"object","subtype":"node","objectId":"o1"}})");
  std::vector<std::string> islevler;
  void _git(double y) {
    if (!kilitli) konum = std::clamp(y, 0.0, std::max(0.0, icerik - boy));
  }
  SahteSayfa::Yanit yanit() {
    return [this](std::string_view yontem, const Deger& p) -> Deger {
      if (yontem == "Page.captureScreenshot") return {{"data", PNG}};
      if (yontem == "Runtime.evaluate") {
        const std::string e = p.at("expression").get<std::string>();
        if (e == ANA_KAYDIRICI) {
          EXPECT_EQ(p["returnByValue"], false);
          return bulunan;
        }
        if (e == "window.scrollY") return _deger(0);
        if (e == SUREN_HAREKET) return _deger(0);
        // The document scrolls not at all.
        if (e.find("scrollHeight - window.innerHeight") != std::string::npos &&
            e.find("<=") == std::string::npos)
          return _deger(0);
        // The document stands still: no pane is looked for in closed shadow roots.
        if (e.find("scrollHeight - window.innerHeight <= 2") != std::string::npos)
          return _deger(true);
      }
      if (yontem == "DOM.getDocument") return _m(R"({"root":{"nodeId":1,"backendNodeId":1}})");
      if (yontem == "DOM.disable") return Deger::object();
      if (yontem == "Runtime.callFunctionOn") {
        EXPECT_EQ(p["objectId"], "o1");
        EXPECT_EQ(p["returnByValue"], true);
        const std::string f = p.at("functionDeclaration").get<std::string>();
        islevler.push_back(f);
        const Deger& a = p["arguments"];
        if (f == OGE_KENARLARI) return _deger(Deger::array({kenar[0], kenar[1]}));
        if (f.find("getBoundingClientRect") != std::string::npos)
          return _deger(Deger::array({0.0, ust, 1366.0, boy, icerik + 0.7, 0.0}));
        if (f.find("y + a") != std::string::npos) {
          const double once = konum;
          _git(konum + a.at(0).at("value").get<double>());
          return _deger(konum > once);
        }
        if (f.find("this.scrollTo({top: y,") != std::string::npos) {
          _git(a.at(0).at("value").get<double>());
          return _m(R"({"result":{"type":"undefined"}})");
        }
        if (f.find("return this.scrollTop") != std::string::npos) return _deger(konum + 0.5);
      }
      ADD_FAILURE() << yontem << " " << p.dump();
      return Deger::object();
    };
  }
};

// The main scroll container is taken by its object id: none when the page finds none, or its
// script fails.
TEST(OgeEkranEkran, TheContainerIsHeldByItsObjectId) {
  KaydiriciSayfa v;
  SahteSayfa s(v.yanit());
  EXPECT_EQ(_ana_kaydirici(s), std::optional<std::string>("o1"));
  v.bulunan = _m(R"({"result":{"type":"object","subtype":"null","value":null}})");
  EXPECT_EQ(_ana_kaydirici(s), std::nullopt);
  v.bulunan = _m(R"({"result":{"type":"object","subtype":"node","objectId":"o1"},)"
                 R"("exceptionDetails":{"text":"x"}})");
  EXPECT_EQ(_ana_kaydirici(s), std::nullopt);
  v.bulunan = _m(R"({"result":{"type":"string","value":"o1"}})");
  EXPECT_EQ(_ana_kaydirici(s), std::nullopt);
}

// The preload scrolls the pane by the height it shows until it moves no more, then back to its
// top; a pane the page puts back moves not at all, and the limits end it.
TEST(OgeEkranEkran, ThePreloadScrollsThePaneUntilItStopsOrALimit) {
  {
    KaydiriciSayfa v;
    v.konum = 0;
    SahteSayfa s(v.yanit());
    Kayitlar k(s, false);
    const OgeOnYuklemesi o = _oge_on_yukle(s, "o1", k, {}, 60, _saat() + 60);
    // 0 -> 600 -> 1200 -> 1400 (its bottom), then a step that moves nothing.
    EXPECT_EQ(o.adim, 4);
    EXPECT_TRUE(o.kaydi);
    EXPECT_FALSE(o.sinir);
    EXPECT_EQ(v.konum, 0);
  }
  {
    KaydiriciSayfa v;
    v.kilitli = true;
    SahteSayfa s(v.yanit());
    Kayitlar k(s, false);
    const OgeOnYuklemesi o = _oge_on_yukle(s, "o1", k, {}, 60, _saat() + 60);
    EXPECT_EQ(o.adim, 1);
    EXPECT_FALSE(o.kaydi);
  }
  {
    KaydiriciSayfa v;
    SahteSayfa s(v.yanit());
    Kayitlar k(s, false);
    const OgeOnYuklemesi o = _oge_on_yukle(s, "o1", k, {}, 2, _saat() + 60);
    EXPECT_EQ(o.adim, 2);
    EXPECT_TRUE(o.kaydi);
    const OgeOnYuklemesi p = _oge_on_yukle(s, "o1", k, {}, 60, _saat() - 1);
    EXPECT_EQ(p.adim, 0);
    EXPECT_TRUE(p.sinir);
    EXPECT_FALSE(p.kaydi);
  }
}

// Screen by screen through the pane: its real positions, the last one at its bottom, each time
// the whole window; what the pictures reach is measured down its content, which the bound cuts.
TEST(OgeEkranEkran, RealPositionsOfThePaneAndTheWholeWindowEachTime) {
  GeciciKlasor g;
  KaydiriciSayfa v;
  v.ust = 60;
  SahteSayfa s(v.yanit());
  Kayitlar k(s, false);
  std::vector<std::pair<std::int64_t, std::int64_t>> duyurulan;
  Deger r = _oge_ekran_ekran(s, _kl(g), k, {}, "o1", _olcu(1366, 900, 900), CEKIM_SURESI,
                             GORUNTU_SINIRI, [&](std::int64_t i, std::int64_t n) {
                               duyurulan.emplace_back(i, n);
                             });
  EXPECT_EQ(json::yaz(r, json::Duzen::KANONIK),
            R"({"adet":4,"bosluklar":[],"ekran_px":[1366,900],"icerik_px":2000,"kapsanan_px":2000,)"
            R"("konumlar":[0,600,1200,1400],"kutu":[0,60,1366,600],)"
            R"("kutular":[[0,60,1366,600],[0,60,1366,600],[0,60,1366,600],[0,60,1366,600]],)"
            R"("pencere_konumlari":[0,0,0,0],"sabit_px":[[0,0],[0,0],[0,0],[0,0]],"sabitli":0,)"
            R"("satirlar":[[0,600],[600,1200],[1200,1800],[1400,2000]],"yontem":"oge"})");
  EXPECT_EQ(r.begin().key(), "yontem");
  EXPECT_EQ(duyurulan.size(), 4u);
  for (const auto& [y, p] : s.komutlar) {
    if (y != "Page.captureScreenshot") continue;
    EXPECT_EQ(p["captureBeyondViewport"], false);
    EXPECT_EQ(json::yaz(p["clip"], json::Duzen::KANONIK),
              R"({"height":900,"scale":1,"width":1366,"x":0,"y":0})");
  }
  EXPECT_EQ(v.konum, 0);  // back at its top
  for (const char* ad : {"ekran-01.png", "ekran-02.png", "ekran-03.png", "ekran-04.png"})
    EXPECT_TRUE(fs::exists(g / ad));

  GeciciKlasor h;
  KaydiriciSayfa w;
  SahteSayfa t(w.yanit());
  Kayitlar l(t, false);
  Deger c = _oge_ekran_ekran(t, _kl(h), l, {}, "o1", _olcu(1366, 900, 900), CEKIM_SURESI, 1000);
  EXPECT_EQ(c["konumlar"], _m("[0,600]"));
  EXPECT_EQ(c["kapsanan_px"], 1200);
  EXPECT_EQ(c["icerik_px"], 2000);
  // Parts stuck at the pane's top (60 px) and bottom (40 px): each screen begins where the rows
  // the one before showed clear of them end, less what the top one hides, and what they hid is
  // recorded for each; the last stands at the pane's bottom.
  {
    GeciciKlasor j;
    KaydiriciSayfa e;
    e.kenar = {60, 40};
    SahteSayfa es(e.yanit());
    Kayitlar ek(es, false);
    Deger d = _oge_ekran_ekran(es, _kl(j), ek, {}, "o1", _olcu(1366, 900, 900), CEKIM_SURESI,
                               GORUNTU_SINIRI);
    EXPECT_EQ(d["konumlar"], _m("[0,500,1000,1400]"));
    EXPECT_EQ(d["sabit_px"], _m("[[60,40],[60,40],[60,40],[60,40]]"));
    EXPECT_EQ(d["sabitli"], 4);
    EXPECT_EQ(d["bosluklar"], Deger::array());
    EXPECT_EQ(d["satirlar"], _m("[[0,600],[500,1100],[1000,1600],[1400,2000]]"));
    EXPECT_EQ(d["kapsanan_px"], 2000);
  }
  // A pane that shows nothing is no pane to go through.
  KaydiriciSayfa z;
  z.boy = 0;
  SahteSayfa u(z.yanit());
  Kayitlar m(u, false);
  EXPECT_THROW(_oge_ekran_ekran(u, _kl(h), m, {}, "o1", _olcu(1366, 900, 900)), GecersizDeger);
}

TEST(EkranEkran, ExactMultiplesEmptyPagesAndAZeroScreen) {
  GeciciKlasor g;
  {
    EkranSayfasi v{0, 1800, {}};
    SahteSayfa s(v.yanit());
    Kayitlar k(s, false);
    Deger r = _ekran_ekran(s, _kl(g), k, {}, _olcu(1366, 900, 1800));
    EXPECT_EQ(r["konumlar"], _m("[0,900]"));
  }
  {
    GeciciKlasor h;
    EkranSayfasi v{0, 0.5, {}};
    SahteSayfa s(v.yanit());
    Kayitlar k(s, false);
    Deger r = _ekran_ekran(s, _kl(h), k, {}, _olcu(1366, 900, 0.5));
    EXPECT_EQ(r["adet"], 0);
    EXPECT_EQ(r["konumlar"], Deger::array());
    EXPECT_EQ(v.ifadeler, std::vector<std::string>{"window.scrollTo(0, 0)"});
    EXPECT_TRUE(fs::is_empty(h.yol()));
  }
  {
    GeciciKlasor h;
    EkranSayfasi v{0, 2000, {}};
    SahteSayfa s(v.yanit());
    Kayitlar k(s, false);
    EXPECT_THROW(_ekran_ekran(s, _kl(h), k, {}, _olcu(1366, 0.7, 2000)), GecersizDeger);
    EXPECT_TRUE(s.komutlar.empty());
  }
  {
    // Its failing screenshot command is not a frozen renderer.
    GeciciKlasor h;
    EkranSayfasi v{0, 2000, {}};
    SahteSayfa s([&](std::string_view y, const Deger& p) -> Deger {
      if (y == "Page.captureScreenshot") throw cdp::CdpHatasi("Page.captureScreenshot: x");
      return v.yanit()(y, p);
    });
    Kayitlar k(s, false);
    EXPECT_THROW(_ekran_ekran(s, _kl(h), k, {}, _olcu(1366, 900, 2000)), cdp::CdpHatasi);
  }
}

// Each screen begins where the rows the one before showed clear of the parts fixed at its
// edges end: a header that shows only once the page is scrolled is found on the screen that has
// it, which is then taken again further up; a page that stands elsewhere than it is sent (it
// snaps forward to every thousandth row) is taken again twice, and the rows no screen shows
// are recorded. Every screen is taken across a page wider than the window.
TEST(EkranEkran, ScreensMeetClearOfFixedPartsOrTheGapIsRecorded) {
  struct Durum {
    const char* ad;
    double kilit;     // the page stands at multiples of this (0: where it is sent)
    double ust_sonra;  // what a header hides at the top once the page is scrolled
    double en;         // the page's width
    const char* konumlar;
    const char* konumlar_x;
    const char* bosluklar;
    std::size_t gidis;  // scrolls sent
  };
  for (const Durum& d : {
           Durum{"header shown on scroll", 0, 100, 1366, "[0,800,1600,1700]", "[0,0,0,0]", "[]", 5},
           Durum{"snaps forward", 1000, 0, 1366, "[0,1000,1700]", "[0,0,0]", "[[900,1000]]", 5},
           Durum{"wider than the window", 0, 0, 3000, "[0,0,0,900,900,900,1700,1700,1700]",
                 "[0,1366,1634,0,1366,1634,0,1366,1634]", "[]", 9},
       }) {
    SCOPED_TRACE(d.ad);
    GeciciKlasor g;
    double x = 0, y = 0;
    std::size_t gidis = 0;
    SahteSayfa s([&](std::string_view yontem, const Deger& p) -> Deger {
      if (yontem == "Page.captureScreenshot") return {{"data", PNG}};
      const std::string e = p.at("expression").get<std::string>();
      if (e.starts_with("window.scrollTo({left: ")) {
        ++gidis;
        double sx = 0, sy = 0;
        EXPECT_EQ(std::sscanf(e.c_str(), "window.scrollTo({left: %lf, top: %lf", &sx, &sy), 2) << e;
        x = std::clamp(sx, 0.0, d.en - 1366);
        y = std::clamp(sy, 0.0, 2600.0 - 900);
        if (d.kilit > 0) y = std::min(std::ceil(y / d.kilit) * d.kilit, 2600.0 - 900);
        return _m(R"({"result":{"type":"undefined"}})");
      }
      if (e == EKRAN_DURUMU) return _deger(Deger::array({x, y, y > 0 ? d.ust_sonra : 0.0, 0.0}));
      if (e == SUREN_HAREKET) return _deger(0);  // no animation runs
      if (e == "window.scrollTo(0, 0)") return _m(R"({"result":{"type":"undefined"}})");
      ADD_FAILURE() << e;
      return Deger::object();
    });
    Kayitlar k(s, false);
    Deger o = _olcu(1366, 900, 2600);
    o["cssContentSize"]["width"] = d.en;
    Deger r = _ekran_ekran(s, _kl(g), k, {}, o);
    EXPECT_EQ(r["konumlar"], _m(d.konumlar));
    EXPECT_EQ(r["konumlar_x"], _m(d.konumlar_x));
    EXPECT_EQ(r["bosluklar"], _m(d.bosluklar));
    EXPECT_EQ(r["kapsanan_en_px"], d.en);
    EXPECT_EQ(gidis, d.gidis);
    EXPECT_EQ(_dosyalar_say(g.yol()), r["adet"].get<std::size_t>());
    const auto adlar = goruntu_adlari(r["adet"].get<std::int64_t>());
    for (const auto& ad : adlar) EXPECT_TRUE(fs::exists(g / ad)) << ad;
  }
}

// Screens start above the height bound only; the result says how far down the last one
// reached, and each screen is announced before it is taken. A screenshot without reply is a
// page that stopped answering.
TEST(EkranEkran, TheHeightBoundStopsTheScreensAndEachIsAnnounced) {
  {
    GeciciKlasor g;
    EkranSayfasi v{0, 50000, {}};
    SahteSayfa s(v.yanit());
    Kayitlar k(s, false);
    std::vector<std::pair<std::int64_t, std::int64_t>> duyurulan;
    auto duyur = [&](std::int64_t sira, std::int64_t toplam) { duyurulan.emplace_back(sira, toplam); };
    Deger r = _ekran_ekran(s, _kl(g), k, {}, _olcu(1366, 900, 50000), 12, 2000, duyur);
    EXPECT_EQ(r["konumlar"], _m("[0,900,1800]"));
    EXPECT_EQ(r["adet"], 3);
    EXPECT_EQ(r["kapsanan_px"], 2700);
    EXPECT_EQ(duyurulan, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(_dosyalar_say(g.yol()), 3u);
  }
  {
    GeciciKlasor g;
    EkranSayfasi v{0, 2000, {}};
    SahteSayfa s([&](std::string_view y, const Deger& p) -> Deger {
      if (y == "Page.captureScreenshot") throw cdp::CdpHatasi("Page.captureScreenshot: no reply in 12 s");
      return v.yanit()(y, p);
    });
    Kayitlar k(s, false);
    EXPECT_THROW(_ekran_ekran(s, _kl(g), k, {}, _olcu(1366, 900, 2000), 12), SayfaYanitVermiyor);
  }
}

// ---------------------------------------------------------------------------------------
// Video adapter

// ---------------------------------------------------------------------------------------
// Documents the browser shows in a viewer of its own

TEST(Goruntuleyici, TheKindOfViewerOfAType) {
  const std::vector<std::pair<std::string, std::string>> durumlar = {
      {"application/pdf", "pdf"},       {"Application/PDF; x=1", "pdf"},
      {" application/pdf ", "pdf"},     {"image/png", "resim"},
      {"image/jpeg", "resim"},          {"image/svg+xml", ""},
      {"video/webm", "ortam"},          {"audio/ogg", "ortam"},
      {"text/html", ""},                {"text/plain", ""},
      {"application/octet-stream", ""}, {"image/", ""},
      {"", ""},                         {"application/pdfx", ""}};
  for (const auto& [mime, tur] : durumlar) EXPECT_EQ(_goruntuleyici_turu(mime), tur) << mime;
}

// The bound of the bodies held: one whose length the head names past what is left is not taken,
// nor one that turns out past it; what was taken comes out once.
TEST(BelgeGovdeleri, BoundedInAllAndTakenOutOnce) {
  BelgeGovdeleri d(10);
  EXPECT_TRUE(d.baslat("a", "application/pdf", 6));
  d.koy("a", "123456");
  EXPECT_FALSE(d.baslat("b", "application/pdf", 5));
  EXPECT_TRUE(d.baslat("c", "image/png", std::nullopt));
  d.koy("c", "12345");
  EXPECT_TRUE(d.baslat("e", "video/webm", 1));
  d.eksik("e", "alinamadi");
  d.koy("z", "x");  // never noted: dropped
  auto a = d.al("a");
  ASSERT_TRUE(a && a->baytlar);
  EXPECT_EQ(*a->baytlar, "123456");
  EXPECT_EQ(a->mime, "application/pdf");
  EXPECT_FALSE(d.al("a"));
  auto b = d.al("b");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->neden, "sinir");
  EXPECT_FALSE(b->baytlar);
  auto c = d.al("c");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->neden, "sinir");
  EXPECT_FALSE(c->baytlar);
  EXPECT_EQ(d.al("e")->neden, "alinamadi");
  EXPECT_FALSE(d.al("z"));
}

// A PDF as the browser reports it: the main frame's document of that type, its body (as the
// browser kept it) the page it made for its viewer, and that viewer in a frame of its own whose
// page (chrome-extension://) opens a frame for the document under the document's address.
void _pdf_olaylari(Kayitlar& k) {
  auto oturumda = [](std::string olay, const char* oturum) {
    olay.insert(olay.size() - 1, std::string(R"(,"sessionId":")") + oturum + "\"");
    return olay;
  };
  auto cercevede = [](std::string olay, const char* cerceve) {
    const std::size_t p = olay.find(R"("params":{)") + 10;
    olay.insert(p, std::string(R"("frameId":")") + cerceve + "\",");
    return olay;
  };
  auto bagla = [](const char* oturum, const char* hedef) {
    return std::string(R"({"method":"Target.attachedToTarget","params":{"sessionId":")") +
           oturum + R"(","targetInfo":{"type":"iframe","targetId":")" + hedef +
           R"(","url":""},"waitingForDebugger":true}})";
  };
  const auto pdf_yaniti = [](const char* id) {
    return std::string(R"({"method":"Network.responseReceived","params":{"requestId":")") + id +
           R"(","type":"Document","response":{"url":"http://127.0.0.1/belge.pdf","status":200,)"
           R"("statusText":"OK","protocol":"http/1.1","mimeType":"application/pdf",)"
           R"("headers":{"Content-Type":"application/pdf"}}}})";
  };
  k.olay(_m(cercevede(_istek("D1", "http://127.0.0.1/belge.pdf"), "ANA")));
  k.olay(_m(pdf_yaniti("D1")));
  k.olay(_m(R"({"method":"Page.frameNavigated","params":{"frame":{"id":"ANA","loaderId":"D1",)"
            R"("url":"http://127.0.0.1/belge.pdf","mimeType":"application/pdf"}}})"));
  k.olay(_m(_bitti("D1")));
  k.olay(_m(cercevede(_istek("V1", "chrome-extension://pdf/index.html"), "GF")));
  k.olay(_m(bagla("GS", "GF")));
  k.olay(_m(oturumda(cercevede(_istek("I1", "http://127.0.0.1/belge.pdf"), "EF"), "GS")));
  k.olay(_m(oturumda(_yanit("I1"), "GS")));
  k.olay(_m(oturumda(_bitti("I1"), "GS")));
  k.olay(_m(oturumda(cercevede(_istek("S1", "chrome-extension://pdf/main.js"), "GF"), "GS")));
  k.olay(_m(bagla("ES", "EF")));
  k.olay(_m(bagla("BS", "BF")));  // a frame of the page's, not the viewer's
  // Another PDF in a frame of the page's, whose body the browser kept is its viewer's page too.
  k.olay(_m(cercevede(_istek("F1", "http://127.0.0.1/ic.pdf"), "IF")));
  k.olay(_m(pdf_yaniti("F1")));
  k.olay(_m(_bitti("F1")));
}

// The viewer's frames and what they load are the viewer's: listed as such in the network log
// and kept out of the archive; a PDF's body, the page's own or a frame's, is the one taken at
// the response stage, in place of the viewer's page. Without it the viewer's page goes too, and
// the record says why the page's is missing.
TEST(Belge, TheViewersTrafficIsItsOwnAndTheDocumentIsTheBodyTakenAtTheResponseStage) {
  struct Durum {
    const char* ad;
    std::optional<std::string> alinan;  // the body the connection took; none: nothing taken
    const char* neden;                  // that the connection noted instead
    bool arsivlendi;
    const char* kayit_nedeni;
    const char* govde_eksik;
  };
  const std::string pdf = "%PDF-1.4 belge";
  for (const Durum& d : {Durum{"taken", pdf, "", true, nullptr, ""},
                         Durum{"not held", std::nullopt, nullptr, false, "tutulmadi", "tarayici"},
                         Durum{"past the bound", std::nullopt, "sinir", false, "sinir", "sinir"},
                         Durum{"no body given", std::nullopt, "alinamadi", false, "alinamadi",
                               "tarayici"}}) {
    SCOPED_TRACE(d.ad);
    SahteSayfa s([](std::string_view y, const Deger&) -> Deger {
      if (y.ends_with("Network.getResponseBody"))
        return {{"body", "<!doctype html><embed type=application/pdf>"}, {"base64Encoded", false}};
      return Deger::object();
    });
    Kayitlar k(s, true);
    if (d.alinan || d.neden) {
      for (const char* id : {"D1", "F1"}) {
        ASSERT_TRUE(k.belge_govdeleri.baslat(id, "application/pdf", std::nullopt));
        if (d.alinan) k.belge_govdeleri.koy(id, *d.alinan);
        if (d.neden && *d.neden) k.belge_govdeleri.eksik(id, d.neden);
      }
    }
    _pdf_olaylari(k);
    EXPECT_EQ(k.goruntuleyici_oturumlari(), (std::vector<std::string>{"GS", "ES"}));
    // No body of the viewer's is fetched; the document's (the viewer's page) is.
    for (const auto& y : s.yontemler()) EXPECT_FALSE(y.starts_with("GS Network.getResponseBody"));
    // In the network log, the viewer's copy of the document's address is the viewer's.
    ASSERT_EQ(k.ag.yanitlar.size(), 3u);
    EXPECT_TRUE(k.ag.yanitlar[0]["kaynak"].is_null());
    EXPECT_EQ(k.ag.yanitlar[1]["kaynak"], "goruntuleyici");
    EXPECT_TRUE(k.ag.yanitlar[2]["kaynak"].is_null());

    const Deger b = _belge_kaydi(k, "ilk_sayfa");
    EXPECT_EQ(b["tur"], "application/pdf");
    EXPECT_EQ(b["goruntuleyici"], "pdf");
    EXPECT_EQ(b["goruntu"], "ilk_sayfa");
    EXPECT_EQ(b["arsivlendi"], d.arsivlendi);
    auto tamam = k.arsiv->tamamlananlar();
    ASSERT_EQ(tamam.size(), 2u);  // the documents alone: nothing of the viewer's
    EXPECT_EQ(tamam[0]->url, "http://127.0.0.1/belge.pdf");
    EXPECT_EQ(tamam[1]->url, "http://127.0.0.1/ic.pdf");
    for (const auto* t : tamam) {
      EXPECT_EQ(t->govde_eksik, d.govde_eksik);
      if (d.arsivlendi)
        EXPECT_EQ(t->govde.value_or(""), pdf);
      else
        EXPECT_FALSE(t->govde);
    }
    if (d.arsivlendi) {
      EXPECT_TRUE(b["neden"].is_null());
      EXPECT_EQ(b["boyut"], pdf.size());
      EXPECT_EQ(b["sha256"], paket::ozet_hex(pdf));
      EXPECT_EQ(k.arsiv->govde_bayt, 2 * pdf.size());
    } else {
      EXPECT_EQ(b["neden"], d.kayit_nedeni);
      EXPECT_TRUE(b["boyut"].is_null());
      EXPECT_TRUE(b["sha256"].is_null());
      EXPECT_EQ(k.arsiv->govde_bayt, 0u);
    }
  }
}

// A page is no document of a viewer's; a picture not taken at the response stage keeps its own
// body, the server's; without the archive nothing is archived.
TEST(Belge, APageAPictureAndNoArchive) {
  const auto gezinme = [](const char* mime) {
    return _m(std::string(R"({"method":"Page.frameNavigated","params":{"frame":{"id":"ANA",)") +
              R"("loaderId":"D1","url":"http://127.0.0.1/x","mimeType":")" + mime + R"("}}})");
  };
  SahteSayfa s([](std::string_view, const Deger&) -> Deger {
    return {{"body", "iVBORw=="}, {"base64Encoded", true}};
  });
  {
    Kayitlar k(s, true);
    k.olay(gezinme("text/html"));
    EXPECT_TRUE(_belge_kaydi(k, "").is_null());
  }
  {
    Kayitlar k(s, true);
    k.olay(_m(_istek("D1", "http://127.0.0.1/x")));
    k.olay(_m(_yanit("D1")));
    k.olay(gezinme("image/png"));
    k.olay(_m(_bitti("D1")));
    const Deger b = _belge_kaydi(k, "sayfa");
    EXPECT_EQ(b["arsivlendi"], true);
    EXPECT_EQ(b["boyut"], 4);
    EXPECT_EQ(b["sha256"], paket::ozet_hex(std::string("\x89PNG", 4)));
  }
  {
    Kayitlar k(s, false);
    k.olay(gezinme("video/webm"));
    const Deger b = _belge_kaydi(k, "sayfa");
    EXPECT_EQ(b["arsivlendi"], false);
    EXPECT_EQ(b["neden"], "arsiv_kapali");
  }
}

// The picture of a PDF in the viewer: once the viewer says it has opened the document it is set
// to show a whole page, and the window is taken, once the viewer says it fits the page, as soon
// as two pictures in a row are alike, never beyond the window. A viewer that cannot open the
// document, or says nothing in time, is pictured as it stands and said to be; one that took the
// fitting but never says it fits the page is pictured as it shows the document.
TEST(Goruntuleyici, ThePictureWaitsForTheViewerAndForAStillWindow) {
  struct Durum {
    const char* ad;
    std::vector<std::string> haller;  // the viewer's state, asked in turn (the last repeats)
    bool sigar;                       // whether it takes "fit to page"
    std::vector<std::string> sigdirmalar;  // how it says it fits the page, in turn (ditto)
    const char* durum;
  };
  const std::string A = cekirdek::base64::kodla("a"), B = cekirdek::base64::kodla("b");
  for (const Durum& d :
       {Durum{"opened", {"", "loading", "loading", "success"}, true, {"none", "fit-to-page"}, "ilk_sayfa"},
        Durum{"fitting untold", {"success"}, true, {""}, "ilk_sayfa"},
        Durum{"never fitted", {"success"}, true, {"none"}, "gorunen"},
        Durum{"not fitted", {"success"}, false, {"none"}, "gorunen"},
        Durum{"failed", {"loading", "failed"}, true, {"none"}, "acilamadi"},
        Durum{"silent", {"loading"}, true, {"none"}, "cizilmedi"}}) {
    SCOPED_TRACE(d.ad);
    GeciciKlasor g;
    std::size_t sira = 0, resim = 0, sigma = 0;
    std::vector<std::string> resimler = {A, B, B};
    SahteSayfa s([&](std::string_view y, const Deger& p) -> Deger {
      if (y == "Page.captureScreenshot") return {{"data", resimler[std::min(resim++, resimler.size() - 1)]}};
      if (y == "GS Runtime.evaluate") {
        const std::string e = p.at("expression").get<std::string>();
        if (e == GORUNTULEYICI_DURUMU) return _deger(d.haller[std::min(sira++, d.haller.size() - 1)]);
        if (e == SAYFAYA_SIGDIR) return _deger(d.sigar);
        if (e == GORUNTULEYICI_SIGDIRMASI)
          return _deger(d.sigdirmalar[std::min(sigma++, d.sigdirmalar.size() - 1)]);
        ADD_FAILURE() << e;
      }
      return Deger::object();  // the frame's readying
    });
    Kayitlar k(s, false);
    k.olay(_m(R"({"method":"Network.requestWillBeSent","params":{"requestId":"V1","type":"Document",)"
              R"("frameId":"GF","request":{"url":"chrome-extension://pdf/index.html"}}})"));
    k.olay(_m(R"({"method":"Target.attachedToTarget","params":{"sessionId":"GS",)"
              R"("targetInfo":{"type":"iframe","targetId":"GF","url":""}}})"));
    std::string durum;
    const double t0 = _saat();
    Deger r = _goruntuleyici_resmi(s, _kl(g), k, {}, _olcu(1366, 813, 813), durum, 1.2);
    EXPECT_LT(_saat() - t0, 1.2 + 3);
    EXPECT_EQ(durum, d.durum);
    EXPECT_EQ(json::yaz(r, json::Duzen::KANONIK),
              R"({"adet":1,"kapsanan_px":813,"yontem":"goruntuleyici"})");
    EXPECT_EQ(test::dosya_oku(g / "ekran.png"), "b");
    EXPECT_EQ(resim, 3u);
    bool sigdirma = false;
    for (const auto& [y, p] : s.komutlar) {
      if (y == "Page.captureScreenshot") {
        EXPECT_EQ(p["captureBeyondViewport"], false);
        EXPECT_EQ(json::yaz(p["clip"], json::Duzen::KANONIK),
                  R"({"height":813,"scale":1,"width":1366,"x":0,"y":0})");
      }
      sigdirma = sigdirma || (y == "GS Runtime.evaluate" && p["expression"] == SAYFAYA_SIGDIR);
    }
    EXPECT_EQ(sigdirma, std::string(d.durum) == "ilk_sayfa" || std::string(d.durum) == "gorunen");
  }
}

class SahteKaydedici : public Kaydedici {
 public:
  std::pair<bool, std::string> baslat(const std::string& isaret, const std::string& dosya,
                                      const Iptal& iptal) override {
    isaretler.push_back(isaret);
    this->dosya = dosya;
    // Like the real recorder, a cancel ends the window search.
    if (iptal && iptal()) return {false, "iptal"};
    if (basla) std::ofstream(dosya) << "mp4";
    return {basla, basla ? "" : "pencere_yok"};
  }
  Deger durdur() override {
    ++durdurma;
    return bilgi;
  }
  bool basla = true;
  Deger bilgi;
  std::vector<std::string> isaretler;
  std::string dosya;
  int durdurma = 0;
};

Deger _video(int kare, const char* kesinti, const char* hata = "") {
  Deger b = Deger::object();
  b["dosya"] = true;
  b["sure_s"] = 3.2;
  b["kare"] = kare;
  b["siyah_ornek"] = 0;
  b["ornek"] = 4;
  b["kesintiler"] = _m(kesinti);
  b["hata"] = hata;
  return b;
}

TEST(Video, WithoutARecorderNothingHappens) {
  GeciciKlasor g;
  const auto kl = _kl(g);
  SahteSayfa s;
  Video v(nullptr);
  std::vector<std::string> notlar;
  v.baslat(s, kl, notlar);
  EXPECT_FALSE(v.durdur(&notlar).has_value());
  EXPECT_TRUE(s.komutlar.empty());
  EXPECT_TRUE(notlar.empty());
}

TEST(Video, AFailedStartNotesOnceAndNeverStops) {
  GeciciKlasor g;
  const auto kl = _kl(g);
  gunluk::gunlugu_kur((g / "gunluk").string());
  SahteSayfa s([](std::string_view, const Deger&) -> Deger { return _deger("x"); });
  SahteKaydedici r;
  r.basla = false;
  Video v(&r);
  std::vector<std::string> notlar;
  v.baslat(s, kl, notlar);
  EXPECT_FALSE(v.durdur(&notlar).has_value());
  EXPECT_FALSE(v.durdur().has_value());
  gunluk::gunlugu_kapat();
  EXPECT_EQ(notlar, std::vector<std::string>{"video_yok"});
  EXPECT_EQ(r.durdurma, 0);
  // A path through the folder's descriptor, which no rename of the folder leads elsewhere.
  EXPECT_EQ(r.dosya, kl.fd_yolu() + "/video.mp4");
  ASSERT_EQ(r.isaretler.size(), 1u);
  EXPECT_EQ(s.komutlar[0].second["expression"], "document.title = \"" + r.isaretler[0] + "\"");
  EXPECT_NE(_log_oku(g).find("WARNING kestrova.sistem.yakalayici: video not started: pencere_yok"),
            std::string::npos);
}

TEST(Video, NoFramesDeletesTheFileAndKeepsTheDetails) {
  GeciciKlasor g;
  const auto kl = _kl(g);
  gunluk::gunlugu_kur((g / "gunluk").string());
  SahteSayfa s([](std::string_view, const Deger&) -> Deger { return _deger("x"); });
  SahteKaydedici r;
  r.bilgi = _video(0, "[]", "");
  Video v(&r);
  std::vector<std::string> notlar;
  v.baslat(s, kl, notlar);
  EXPECT_TRUE(fs::exists(g / "video.mp4"));
  auto b = v.durdur(&notlar);
  ASSERT_TRUE(b.has_value());
  EXPECT_FALSE(fs::exists(g / "video.mp4"));
  Deger beklenen = _video(0, "[]", "");
  beklenen["dosya"] = false;
  EXPECT_EQ(json::yaz(*b, json::Duzen::GIRINTI_1), json::yaz(beklenen, json::Duzen::GIRINTI_1));
  EXPECT_EQ(notlar, std::vector<std::string>{"video_yok"});
  // A second stop gives the same details and adds nothing.
  EXPECT_EQ(v.durdur(&notlar), b);
  EXPECT_EQ(notlar.size(), 1u);
  EXPECT_EQ(r.durdurma, 1);
  gunluk::gunlugu_kapat();
  EXPECT_NE(_log_oku(g).find("video has no frames: no frames"), std::string::npos);
}

TEST(Video, AFailedRecordingLosesItsFileLikeOneWithoutFrames) {
  GeciciKlasor g;
  const auto kl = _kl(g);
  gunluk::gunlugu_kur((g / "gunluk").string());
  SahteSayfa s([](std::string_view, const Deger&) -> Deger { return _deger("x"); });
  SahteKaydedici r;
  r.bilgi = _video(40, "[[1.0, 2.5]]", "the recording did not stop in time");
  r.bilgi["dosya"] = false;  // frames came, but the file was not finished
  Video v(&r);
  std::vector<std::string> notlar;
  v.baslat(s, kl, notlar);
  ASSERT_TRUE(fs::exists(g / "video.mp4"));
  auto b = v.durdur(&notlar);
  ASSERT_TRUE(b.has_value());
  EXPECT_FALSE(fs::exists(g / "video.mp4"));
  EXPECT_EQ(*b, r.bilgi);  // every key kept, "dosya" false, the reason in "hata"
  EXPECT_EQ(notlar, std::vector<std::string>{"video_yok"});  // and no "video_kesinti"
  gunluk::gunlugu_kapat();
  EXPECT_NE(_log_oku(g).find(
                "WARNING kestrova.sistem.yakalayici: video failed: the recording did not stop in time"),
            std::string::npos);
}

TEST(Video, FramesWithAndWithoutIntervalsOutOfView) {
  struct Durum {
    const char* kesinti;
    std::vector<std::string> notlar;
  };
  for (const auto& d : {Durum{"[]", {}}, Durum{"[[1.0, 2.5]]", {"video_kesinti"}}}) {
    GeciciKlasor g;
    const auto kl = _kl(g);
    SahteSayfa s([](std::string_view, const Deger&) -> Deger { return _deger("x"); });
    SahteKaydedici r;
    r.bilgi = _video(25, d.kesinti);
    Video v(&r);
    std::vector<std::string> notlar;
    v.baslat(s, kl, notlar);
    EXPECT_EQ(v.durdur(&notlar), r.bilgi);
    EXPECT_EQ(v.durdur(), r.bilgi);  // the run's final stop
    EXPECT_EQ(notlar, d.notlar);
    EXPECT_TRUE(fs::exists(g / "video.mp4"));
  }
}

TEST(Video, ACancelDuringTheWindowSearchEndsTheCaptureWithoutAVideoNote) {
  GeciciKlasor g;
  const auto kl = _kl(g);
  SahteSayfa s([](std::string_view, const Deger&) -> Deger { return _deger("x"); });
  SahteKaydedici r;
  Video v(&r);
  std::vector<std::string> notlar;
  EXPECT_THROW(v.baslat(s, kl, notlar, [] { return true; }), YakalamaIptal);
  EXPECT_TRUE(notlar.empty());
  EXPECT_FALSE(fs::exists(g / "video.mp4"));
  // Nothing started, so nothing is stopped either.
  EXPECT_FALSE(v.durdur(&notlar).has_value());
  EXPECT_EQ(r.durdurma, 0);
}

TEST(Video, MarkersAreNewEachTime) {
  std::set<std::string> gorulen;
  for (int i = 0; i < 20; ++i) {
    std::string m = _isaret();
    ASSERT_EQ(m.size(), 22u);
    EXPECT_TRUE(m.starts_with("tessavane-"));
    EXPECT_EQ(m.find_first_not_of("0123456789abcdef", 10), std::string::npos) << m;
    gorulen.insert(m);
  }
  EXPECT_EQ(gorulen.size(), 20u);
}

}  // namespace
}  // namespace kestrova::sistem::yakalayici
