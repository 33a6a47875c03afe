#include "kestrova/arayuz/rapor_pdf.hpp"

#include "kestrova/ceviri.hpp"
#include "kestrova/cekirdek/json.hpp"
#include "kestrova/cekirdek/manifest.hpp"
#include "kestrova/cekirdek/rapor.hpp"
#include "kestrova/cekirdek/zaman.hpp"
#include "kestrova/hata.hpp"
#include "kestrova/kestrova.hpp"
#include "kestrova/sistem/paket.hpp"
#include "yardim/tsa_pki.hpp"
#include "yardim/yardim.hpp"
#include "yardim/yerel_tsa.hpp"

#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPalette>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern char** environ;

namespace kestrova::arayuz::rapor_pdf {
namespace {

namespace fs = std::filesystem;
using cekirdek::DamgaSonucu;
using cekirdek::json::Deger;
using test::calistir;
using test::GeciciKlasor;

const std::string OZET = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string H1(64, '1');
const std::string H2(64, '2');
const char* TIRE = "\u2014";

// ---------------------------------------------------------------------------------------------
// Every text key of the report with the named fields it is given.

const std::vector<std::string> NOT_KODLARI = {
    "on_yukleme_sinir", "mhtml_sure_asimi", "arsiv_sinir",          "kaydirma_sinir",
    "video_yok",        "video_kesinti",    "uzun_sayfa_ekran",     "goruntu_geri_cekilme",
    "sistem_proxy"};
const std::vector<std::string> ZINCIR_KODLARI = {"guvenilir", "eksik_zincir", "kok_guvenilmez",
                                                 "gecersiz", "denetlenemedi"};

std::map<std::string, std::set<std::string>> rapor_anahtarlari() {
  std::map<std::string, std::set<std::string>> k = {
      {"rapor.alt_baslik", {"urun", "surum"}},
      {"rapor.damga_sayisi", {"gecerli", "toplam"}},
      {"rapor.yukleme.ust_sinir", {"ust", "saniye"}},
      {"rapor.yukleme.sessiz", {"saniye"}},
      {"rapor.yukleme.belge_kesildi", {"saniye", "hata"}},
      {"rapor.px", {"en", "boy"}},
      {"rapor.saniye", {"saniye"}},
      {"rapor.gorunum", {"en", "boy", "olcek"}},
      {"rapor.profil", {"urun"}},
      {"rapor.damga.alinamadi", {"sorun"}},
      {"rapor.fark", {"fark"}},
      {"rapor.dogrulama.uygulama", {"urun"}},
      {"rapor.dogrulama.damga", {"kokler"}},
      {"rapor.belge.boyut", {"en", "boy"}},
      {"rapor.gorsel_kopya", {"ozet"}},
      {"rapor.gorsel_kopya_dilimli", {"sayi"}},
      {"rapor.video", {"sure", "kare"}},
      {"rapor.video_aralik", {"bas", "son"}},
      {"rapor.video_kesinti", {"araliklar"}},
      {"rapor.video_hatasi", {}},
      {"rapor.gorsel.dilim", {"bas", "son", "toplam"}},
      {"rapor.gorsel.dilim_dosya", {"dosya", "bas", "son", "toplam"}},
      {"rapor.altbilgi", {"ozet", "sayfa", "toplam"}},
      {"rapor.proxy_baglanti", {"adres"}},
  };
  for (const char* a :
       {"rapor.belge_basligi", "rapor.vaat", "rapor.bolum.ozet", "rapor.bolum.yakalama",
        "rapor.bolum.tarayici", "rapor.bolum.sunucu", "rapor.bolum.dosyalar",
        "rapor.bolum.damgalar", "rapor.bolum.dogrulama", "rapor.bolum.gorsel",
        "rapor.alan.adres_istenen", "rapor.alan.adres_son", "rapor.alan.baslik",
        "rapor.alan.baslangic", "rapor.alan.yukleme", "rapor.alan.on_yukleme",
        "rapor.alan.sayfa_boyutu", "rapor.alan.eksik_gorsel", "rapor.alan.notlar",
        "rapor.alan.video", "rapor.alan.tarayici", "rapor.alan.kullanici_araci",
        "rapor.alan.pencere", "rapor.alan.gorunum", "rapor.alan.profil", "rapor.alan.ip",
        "rapor.alan.port", "rapor.alan.http", "rapor.alan.tls", "rapor.alan.sertifika_konu",
        "rapor.alan.sertifika_yayinci", "rapor.alan.sertifika_gecerlilik", "rapor.alan.san",
        "rapor.alan.manifest_ozeti", "rapor.alan.manifest_zamani", "rapor.alan.damgalar",
        "rapor.alan.durum", "rapor.alan.tsa_zamani", "rapor.alan.fark", "rapor.alan.imzaci",
        "rapor.alan.kok", "rapor.damga.yok", "rapor.pencere.gorunur", "rapor.pencere.bassiz",
        "rapor.proxy_adresi", "rapor.tls_yok", "rapor.tls_bilinmiyor", "rapor.dosyalar_aciklama", "rapor.tablo.yol",
        "rapor.tablo.boyut", "rapor.tablo.sha256", "rapor.warc_notu", "damga.iptal_notu",
        "rapor.eidas", "rapor.dogrulama.ozet", "damga.neden.baglanti", "rapor.belge.baslik_yok",
        "damga.neden.tls", "damga.neden.koptu", "damga.neden.zaman_asimi", "damga.neden.http", "damga.neden.yanit",
        "damga.neden.durduruldu", "damga.neden.gecersiz", "damga.neden.diger"}) {
    k[a] = {};
  }
  for (const auto& n : NOT_KODLARI) k["rapor.not." + n] = {"ekran", "px"};
  k["rapor.not.diyalog_kapatildi"] = {"diyalog"};
  k["rapor.not.goruntu_sinir"] = {"kapsanan", "boy"};
  k["rapor.not.indirme_reddedildi"] = {"indirme"};
  k["rapor.not.acilir_kapatildi"] = {"acilir"};
  k["rapor.not.mhtml_yazi_tipi_eksik"] = {"ekran", "px"};
  k["rapor.not.mhtml_utf16"] = {"ekran", "px"};
  for (const char* n : {"ic_kaydirma", "ic_kaydirma_ilk_ekran", "ertelenen_bolum", "sabit_ogeler",
                        "mhtml_tuval", "mhtml_golge_stil", "mhtml_olusturulan_stil",
                        "mhtml_video_kapak"})
    k[std::string("rapor.not.") + n] = {"ekran", "px"};
  k["rapor.not.profil_site_verisi"] = {"ekran", "px"};
  k["rapor.not.gorunurken_acilan"] = {"ekran", "px"};
  k["rapor.not.goruntu_sinir_hedef"] = {"bas", "son", "boy"};
  k["rapor.not.goruntu_sinir_en"] = {"kapsanan", "boy", "kapsanan_en", "sayfa_en"};
  k["rapor.not.goruntu_sinir_hedef_en"] = {"bas", "son", "boy", "kapsanan_en", "sayfa_en"};
  k["rapor.not.bolme_kaydirilmadi"] = {"bolme"};
  k["rapor.not.cerceve_kaydirilamadi"] = {"cerceve"};
  k["rapor.not.uzun_sayfa_ekran"] = {"ekran", "en", "px"};
  k["rapor.not.sabit_ogeler_ekran"] = {"ekran", "px"};
  k["rapor.not.ekran_arasi_bosluk"] = {"bosluk"};
  k["rapor.not.dogrudan_baglanti"] = {"ekran", "px"};
  k["rapor.not.ayni_goruntu"] = {"ayni"};
  k["rapor.not.sayfa_buyudu"] = {"boy", "buyuyen", "kapsanan"};
  k["rapor.not.cercevede_belge"] = {};
  for (const char* a : {"rapor.gorsel.sayfa_satirlari", "rapor.gorsel.icerik_satirlari"})
    k[a] = {"dosya", "ilk", "son", "toplam"};
  k["rapor.gorsel.ortusme"] = {"ortusme"};
  k["rapor.gorsel_renk.light"] = {};
  k["rapor.gorsel_renk.dark"] = {};
  k["rapor.not.kaydirma_sinir_ekran"] = {"en_cok_ekran"};
  k["rapor.not.kaydirma_sinir_sure"] = {"en_cok_dk"};
  k["rapor.alan.diyaloglar"] = {};
  k["rapor.not.belge_arsivlenmedi"] = {};
  k["rapor.not.belge_cizilmedi"] = {};
  k["rapor.not.belge_kesik"] = {};
  k["rapor.alan.belge"] = {};
  k["rapor.belge.gosterim"] = {"tur", "mime"};
  k["rapor.belge.arsivde"] = {"boyut"};
  k["rapor.belge.arsivsiz"] = {"neden"};
  k["rapor.belge.mhtml"] = {};
  for (const char* t : {"pdf", "resim", "ortam"}) k[std::string("rapor.belge.tur.") + t] = {};
  for (const char* n : {"arsiv_kapali", "sinir", "alinamadi", "tutulmadi", "kesik", "kopma"})
    k[std::string("rapor.belge.neden.") + n] = {};
  for (const char* g : {"ilk_sayfa", "gorunen", "acilamadi", "cizilmedi", "sayfa"})
    k[std::string("rapor.belge.goruntu.") + g] = {};
  k["rapor.diyalog"] = {"tur", "mesaj"};
  k["rapor.diyalog_fazla"] = {"sayi"};
  for (const auto& z : ZINCIR_KODLARI) k["damga.durum." + z] = {};
  return k;
}

// The placeholders of a language text; doubled braces stand for one brace.
std::set<std::string> yer_tutucular(const std::string& metin, bool& bozuk) {
  std::set<std::string> s;
  bozuk = false;
  for (std::size_t i = 0; i < metin.size(); ++i) {
    if (metin.compare(i, 2, "{{") == 0 || metin.compare(i, 2, "}}") == 0) {
      ++i;
    } else if (metin[i] == '{') {
      const std::size_t son = metin.find('}', i);
      if (son == std::string::npos) {
        bozuk = true;
        break;
      }
      s.insert(metin.substr(i + 1, son - i - 1));
      i = son;
    } else if (metin[i] == '}') {
      bozuk = true;
    }
  }
  return s;
}

fs::path gercek_diller() { return test::kaynak_kok() / "kestrova" / "diller"; }

void dil_yukle(const std::string& kod) {
  ceviri::diller_dizini_ayarla(gercek_diller().string());
  ceviri::yukle(kod);
}

// A language folder in which every report text is its key with its fields shown:
// "rapor.fark(fark={fark})". The body's structure can then be checked exactly.
class AnahtarDilleri {
 public:
  explicit AnahtarDilleri(const std::map<std::string, std::string>& degisen = {}) {
    Deger tablo = Deger::object();
    for (const auto& [anahtar, alanlar] : rapor_anahtarlari()) {
      std::string metin = anahtar;
      if (!alanlar.empty()) {
        metin += "(";
        bool ilk = true;
        for (const auto& a : alanlar) {
          metin += (ilk ? "" : ";") + a + "={" + a + "}";
          ilk = false;
        }
        metin += ")";
      }
      tablo[anahtar] = metin;
    }
    for (const auto& [anahtar, metin] : degisen) tablo[anahtar] = metin;
    for (const char* dil : {"en", "tr"}) {
      test::dosya_yaz(_klasor / (std::string(dil) + ".json"),
                      cekirdek::json::yaz(tablo, cekirdek::json::Duzen::GIRINTI_2));
    }
  }
  void yukle(const std::string& kod) const {
    ceviri::diller_dizini_ayarla(_klasor.yol().string());
    ceviri::yukle(kod);
  }

 private:
  GeciciKlasor _klasor;
};

// ---------------------------------------------------------------------------------------------
// Models and capture folders.

Deger kayit() {
  return cekirdek::json::oku(R"J({
 "urun": "Tessavane", "surum": "1.0.1",
 "adres_istenen": "https://ornek.test/?a=1&b=<2>",
 "adres_son": "https://ornek.test/son",
 "baslik": "Başlık <b>& 'tırnak'",
 "tarayici": "Chrome/120.0.6099.224",
 "kullanici_araci": "Mozilla/5.0 (X11; Linux x86_64)",
 "gorunur_pencere": true,
 "gorunum": [1366, 900, 1.0],
 "sayfa_px": [1366, 10000],
 "eksik_gorsel": 0,
 "yukleme_bitisi": "sessiz",
 "yukleme_s": 3.24,
 "ust_sinir_s": 45.0,
 "on_yukleme_s": 1234.56,
 "goruntu": {"yontem": "tam", "adet": 1},
 "baslangic_utc": "2024-05-01T10:00:00+00:00",
 "baslangic_yerel": "2024-05-01T13:00:00+03:00",
 "notlar": [],
 "video": null,
 "sunucu": {"ip": "127.0.0.1", "port": 12345, "durum": 200,
            "tls": {"protokol": "TLS 1.3", "konu": "ornek.test", "yayinci": "Test CA",
                    "gecerli_baslangic": 1704067200, "gecerli_bitis": 1735689599,
                    "san": ["ornek.test", "www.ornek.test"]}}
})J");
}

std::vector<cekirdek::manifest::Girdi> dosya_listesi(const std::vector<std::string>& goruntuler) {
  std::vector<cekirdek::manifest::Girdi> d = {{"yakalama.json", 2048, H1},
                                              {"sayfa.warc.gz", 1234567, H2},
                                              {"sayfa.mhtml", 0, H1}};
  for (std::size_t i = 0; i < goruntuler.size(); ++i) {
    std::string ozet(64, 'a');
    ozet[63] = static_cast<char>('0' + i % 10);
    d.push_back({goruntuler[i], 1000 + static_cast<std::int64_t>(i), ozet});
  }
  return d;
}

RaporModeli model(const Deger& k, const std::vector<cekirdek::manifest::Girdi>& dosyalar,
                  const std::vector<DamgaSonucu>& damgalar = {}) {
  return cekirdek::rapor::olustur(
      k, cekirdek::manifest::olustur(dosyalar, "2024-05-01T10:00:09+00:00", "Tessavane", "1.0.1"),
      OZET, damgalar);
}

DamgaSonucu gecerli(const std::string& tsa, const std::string& zaman) {
  DamgaSonucu d;
  d.tsa = tsa;
  d.gecerli = true;
  d.zaman = cekirdek::zaman::iso_coz(zaman);
  d.imzaci = "CN=Signer & Co";
  d.zincir = "guvenilir";
  d.kok = "CN=Root";
  return d;
}

DamgaSonucu basarisiz(const std::string& tsa, const std::string& sorun) {
  DamgaSonucu d;
  d.tsa = tsa;
  d.sorun = sorun;
  return d;
}

// A screenshot with horizontal bands, so that slices differ.
void png_yaz(const fs::path& yol, int en, int boy, QColor renk = QColor(40, 90, 200)) {
  QImage r(en, boy, QImage::Format_RGB32);
  r.fill(Qt::white);
  QPainter p(&r);
  for (int y = 0; y < boy; y += 200) p.fillRect(0, y, en, 100, renk);
  p.end();
  ASSERT_TRUE(r.save(QString::fromStdString(yol.string()), "PNG"));
}

// The part of `h` between two markers (the first after `bas`).
std::string arasi(const std::string& h, const std::string& bas, const std::string& son) {
  const auto i = h.find(bas);
  if (i == std::string::npos) return "";
  const auto j = h.find(son, i + bas.size());
  return h.substr(i, j == std::string::npos ? std::string::npos : j - i);
}

std::size_t say(const std::string& h, const std::string& parca) {
  std::size_t n = 0;
  for (auto i = h.find(parca); i != std::string::npos; i = h.find(parca, i + parca.size())) ++n;
  return n;
}

// ---------------------------------------------------------------------------------------------
// poppler.

std::map<std::string, std::string> pdfinfo(const fs::path& pdf) {
  auto s = calistir({"pdfinfo", pdf.string()});
  EXPECT_EQ(s.cikis_kodu, 0) << s.hata;
  std::map<std::string, std::string> alanlar;
  std::istringstream satirlar(s.cikti);
  for (std::string satir; std::getline(satirlar, satir);) {
    const auto i = satir.find(':');
    if (i == std::string::npos) continue;
    auto deger = satir.substr(i + 1);
    deger.erase(0, deger.find_first_not_of(' '));
    alanlar[satir.substr(0, i)] = deger;
  }
  return alanlar;
}

// The text of each page, in page order.
std::vector<std::string> sayfa_metinleri(const fs::path& pdf) {
  auto s = calistir({"pdftotext", "-enc", "UTF-8", pdf.string(), "-"});
  EXPECT_EQ(s.cikis_kodu, 0) << s.hata;
  std::vector<std::string> sayfalar;
  std::string::size_type bas = 0;
  for (auto i = s.cikti.find('\f'); i != std::string::npos; i = s.cikti.find('\f', bas)) {
    sayfalar.push_back(s.cikti.substr(bas, i - bas));
    bas = i + 1;
  }
  return sayfalar;
}

// The report's text as pdftotext reads it, every white-space run one space (it breaks lines
// where a table cell wraps).
std::string duz_metin(const fs::path& pdf) {
  std::string metin;
  bool bosluk = false;
  for (const auto& sayfa : sayfa_metinleri(pdf)) {
    for (char c : sayfa) {
      const bool b = c == ' ' || c == '\n';
      if (b && bosluk) continue;
      metin.push_back(b ? ' ' : c);
      bosluk = b;
    }
  }
  return metin;
}

// The report of the record `k`, written in each language of `diller` and read out of the PDF,
// holds each text given for that language.
void iki_dilde_okunur(const Deger& k,
                      const std::vector<std::pair<std::string, std::vector<std::string>>>& diller) {
  for (const auto& [dil, parcalar] : diller) {
    SCOPED_TRACE(dil);
    dil_yukle(dil);
    GeciciKlasor g;
    const std::string metin = duz_metin(yaz(g.yol(), model(k, dosya_listesi({}))));
    for (const auto& p : parcalar) EXPECT_NE(metin.find(p), std::string::npos) << p << "\n" << metin;
  }
}

struct Gorsel {
  int sayfa;
  int en;
  int boy;
};

std::vector<Gorsel> pdfimages(const fs::path& pdf) {
  auto s = calistir({"pdfimages", "-list", pdf.string()});
  EXPECT_EQ(s.cikis_kodu, 0) << s.hata;
  std::vector<Gorsel> g;
  std::istringstream satirlar(s.cikti);
  std::string satir;
  std::getline(satirlar, satir);
  std::getline(satirlar, satir);
  while (std::getline(satirlar, satir)) {
    std::istringstream alan(satir);
    Gorsel x{};
    int sira;
    std::string tur;
    alan >> x.sayfa >> sira >> tur >> x.en >> x.boy;
    if (tur == "image") g.push_back(x);
  }
  return g;
}

// One page rendered by poppler as a grey image.
QImage sayfa_resmi(const fs::path& pdf, int sayfa, int dpi, const fs::path& klasor) {
  const fs::path kok = klasor / ("sayfa" + std::to_string(sayfa));
  auto s = calistir({"pdftoppm", "-gray", "-r", std::to_string(dpi), "-f", std::to_string(sayfa),
                     "-l", std::to_string(sayfa), "-singlefile", "-png", pdf.string(),
                     kok.string()});
  EXPECT_EQ(s.cikis_kodu, 0) << s.hata;
  return QImage(QString::fromStdString(kok.string() + ".png"));
}

template <class F>
std::string hata_turu(F&& f, std::string* mesaj = nullptr) {
  try {
    f();
  } catch (const Hata& e) {
    if (mesaj) *mesaj = e.mesaj();
    return e.tur_adi();
  }
  return "";
}

// Writes the report on a worker thread of its own, as the capture task does.
fs::path iscide_yaz(const fs::path& klasor, const RaporModeli& m) {
  fs::path sonuc;
  std::exception_ptr hata;
  std::unique_ptr<QThread> t(QThread::create([&] {
    try {
      sonuc = yaz(klasor, m);
    } catch (...) {
      hata = std::current_exception();
    }
  }));
  t->start();
  t->wait();
  if (hata) std::rethrow_exception(hata);
  return sonuc;
}

class RaporPdf : public ::testing::Test {
 protected:
  void SetUp() override { dil_yukle("en"); }
  void TearDown() override { dil_yukle("en"); }
};

// ---------------------------------------------------------------------------------------------
// The language files.

TEST(RaporDilleri, BothLanguagesDefineEveryReportKeyWithOnlyItsFields) {
  for (const char* dil : {"en", "tr"}) {
    const Deger tablo = cekirdek::json::oku(test::dosya_oku(gercek_diller() / (std::string(dil) + ".json")));
    for (const auto& [anahtar, alanlar] : rapor_anahtarlari()) {
      auto it = tablo.find(anahtar);
      ASSERT_TRUE(it != tablo.end() && it->is_string()) << dil << ": " << anahtar;
      const std::string metin = it->get<std::string>();
      EXPECT_FALSE(metin.empty()) << dil << ": " << anahtar;
      bool bozuk = false;
      const auto yerler = yer_tutucular(metin, bozuk);
      EXPECT_FALSE(bozuk) << dil << ": " << anahtar;
      if (alanlar.empty()) {
        // Shown as stored, so a brace would be printed.
        EXPECT_EQ(metin.find_first_of("{}"), std::string::npos) << dil << ": " << anahtar;
      }
      for (const auto& y : yerler) {
        EXPECT_TRUE(alanlar.count(y)) << dil << ": " << anahtar << " names {" << y << "}";
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Text building blocks.

TEST_F(RaporPdf, EscapingReplacesTheFiveCharactersOnce) {
  EXPECT_EQ(_e(std::optional<std::string>()), "");
  EXPECT_EQ(_e(0), "0");
  EXPECT_EQ(_e(-42), "-42");
  EXPECT_EQ(_e("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e&#x27;f");
  EXPECT_EQ(_e("&amp;"), "&amp;amp;");
  EXPECT_EQ(_e("çğ\n—"), "çğ\n—");
}

// An address with an internationalized host shows its Unicode form beside the ACE form the
// browser reports, whatever the top-level domain; any other address stands alone.
TEST_F(RaporPdf, AnIdnAddressShowsItsUnicodeFormBesideIt) {
  struct Durum {
    const char* adres;
    std::optional<std::string> unicode;
  };
  const std::vector<Durum> durumlar = {
      {"https://xn--bcher-kva.example/yol?q=1", "https://bücher.example/yol?q=1"},
      {"http://xn--e1afmkfd.xn--p1ai/", "http://пример.рф/"},
      {"https://www.xn--gzel-0ra.com.tr:8443/a", "https://www.güzel.com.tr:8443/a"},
      {"https://example.com/xn--abc", std::nullopt},
      {"https://example.com/", std::nullopt},
      {"not an address", std::nullopt},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.adres);
    EXPECT_EQ(_unicode_adres(d.adres), d.unicode);
    const std::string html = _adres(d.adres);
    EXPECT_TRUE(html.starts_with(_e(d.adres)));
    if (d.unicode) {
      EXPECT_EQ(html, _e(d.adres) + "<br>" + _e(ceviri::D("rapor.adres_unicode", {{"adres", *d.unicode}})));
    } else {
      EXPECT_EQ(html, _e(d.adres));
    }
  }
  // The Unicode form is escaped as any text.
  EXPECT_EQ(_adres("https://xn--bcher-kva.example/?a=<b>&c"),
            _e("https://xn--bcher-kva.example/?a=<b>&c") + "<br>" +
                _e(ceviri::D("rapor.adres_unicode", {{"adres", "https://bücher.example/?a=<b>&c"}})));
}

TEST_F(RaporPdf, NumbersFollowTheLanguageActiveWhenTheFormatterIsMade) {
  struct Durum {
    const char* dil;
    std::optional<double> sayi;
    const char* ondalik;
    const char* tam;
  };
  const std::vector<Durum> durumlar = {
      {"en", std::nullopt, TIRE, TIRE}, {"tr", std::nullopt, TIRE, TIRE},
      {"en", 0.0, "0.0", "0"},          {"tr", 0.0, "0,0", "0"},
      {"en", 12.96, "13.0", "12"},      {"tr", 12.9, "12,9", "12"},
      {"en", 1234567.0, "1,234,567.0", "1,234,567"},
      {"tr", 1234567.0, "1.234.567,0", "1.234.567"},
      {"en", -3.75, "-3.8", "-3"},      {"en", 45, "45.0", "45"},
      // Exact halves go to the even tenth; others to the tenth nearest the binary value.
      {"en", 0.25, "0.2", "0"},         {"en", 0.75, "0.8", "0"},
      {"en", -0.25, "-0.2", "0"},       {"tr", 2.25, "2,2", "2"},
      {"en", 0.35, "0.3", "0"},         {"en", 0.05, "0.1", "0"},
      {"tr", 1234567.25, "1.234.567,2", "1.234.567"},
  };
  for (const Durum& d : durumlar) {
    dil_yukle(d.dil);
    const _Bicim b;
    EXPECT_EQ(b.ondalik(d.sayi), d.ondalik) << d.dil;
    EXPECT_EQ(b.tam(d.sayi), d.tam) << d.dil;
  }
  dil_yukle("tr");
  const _Bicim tr;
  dil_yukle("en");
  EXPECT_EQ(tr.ondalik(1.5), "1,5");  // made in Turkish, stays Turkish
}

TEST_F(RaporPdf, TimesHeadingsParagraphsTablesAndCode) {
  EXPECT_EQ(_Bicim::zaman(std::nullopt), TIRE);
  EXPECT_EQ(_Bicim::zaman(Zaman{"2024-05-01T10:00:00Z", "2024-05-01T13:00:00+03:00"}),
            "2024-05-01T10:00:00Z<br>2024-05-01T13:00:00+03:00");
  EXPECT_EQ(_h2("yok.boyle.anahtar"), "<h2>yok.boyle.anahtar</h2>");
  AnahtarDilleri diller;
  diller.yukle("en");
  EXPECT_EQ(_p("rapor.profil", {{"urun", "<x>"}}), "<p>rapor.profil(urun=&lt;x&gt;)</p>");
  EXPECT_EQ(_tablo({}),
            "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" border=\"0\"></table>");
  EXPECT_EQ(_tablo({{"A & B", "x<br>y"}, {"C", "z"}}),
            "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" border=\"0\">"
            "<tr><td width=\"30%\"><b>A &amp; B</b></td><td>x<br>y</td></tr>"
            "<tr><td width=\"30%\"><b>C</b></td><td>z</td></tr></table>");
  EXPECT_EQ(_kod(OZET), "<span style=\"font-family:Consolas\">" + OZET + "</span>");
  EXPECT_EQ(_kod("a>b"), "<span style=\"font-family:Consolas\">a&gt;b</span>");
}

TEST_F(RaporPdf, VideoLine) {
  AnahtarDilleri diller;
  diller.yukle("tr");
  const _Bicim b;
  struct Durum {
    const char* video;
    std::string satir;
  };
  const std::vector<Durum> durumlar = {
      {R"({"dosya": "video.mp4", "sure_s": 12.5, "kare": 300, "hata": "gizli"})",
       "rapor.video(kare=300;sure=12,5)"},
      {R"({"dosya": "video.mp4", "sure_s": 12.5, "kare": 0, "kesintiler": []})",
       "rapor.video(kare=0;sure=12,5)"},
      {R"({"dosya": "video.mp4", "kare": 1234})", "rapor.video(kare=1.234;sure=—)"},
      {R"({"dosya": "video.mp4", "sure_s": 9.0, "kare": 5,
           "kesintiler": [[1.0, 2.5], [4, 7.26]]})",
       "rapor.video(kare=5;sure=9,0) rapor.video_kesinti(araliklar="
       "rapor.video_aralik(bas=1,0;son=2,5), rapor.video_aralik(bas=4,0;son=7,3))"},
  };
  for (const Durum& d : durumlar) {
    EXPECT_EQ(_video_metni(cekirdek::json::oku(d.video), b), d.satir) << d.video;
  }
  EXPECT_EQ(hata_turu([&] {
              _video_metni(cekirdek::json::oku(R"({"kesintiler": [[1.0]]})"), b);
            }),
            "GecersizDeger");
}

// ---------------------------------------------------------------------------------------------
// The report body.

TEST_F(RaporPdf, BodyWithoutStampsVideoOrCertificate) {
  AnahtarDilleri diller;
  diller.yukle("en");
  Deger k = kayit();
  k["sunucu"] = {{"ip", ""}, {"port", 0}, {"durum", nullptr}, {"tls", nullptr}};
  k["sayfa_px"] = Deger::array({1366});
  k["gorunum"] = Deger::array({1366, 900});
  auto dosyalar = dosya_listesi({"ekran.png", "alt/ekran.png", "ekran.jpg", "alt/ekran-01.png"});
  dosyalar.erase(dosyalar.begin() + 1);  // no "sayfa.warc.gz"
  const RaporModeli m = model(k, dosyalar);
  const std::string h = _html(m);

  EXPECT_EQ(h.rfind("<h1>rapor.belge_basligi</h1><p>rapor.alt_baslik(surum=1.0.1;urun=Tessavane)"
                    "</p><p><i>rapor.vaat</i></p><h2>rapor.bolum.ozet</h2>",
                    0),
            0u);
  // Summary and stamps section without stamps; no revocation or eIDAS note.
  EXPECT_NE(arasi(h, "<h2>rapor.bolum.ozet", "</table>")
                .find("<b>rapor.alan.damgalar</b></td><td>rapor.damga.yok</td>"),
            std::string::npos);
  EXPECT_NE(h.find("<h2>rapor.bolum.damgalar</h2><p>rapor.damga.yok</p><h2>"), std::string::npos);
  EXPECT_EQ(h.find("damga.iptal_notu"), std::string::npos);
  EXPECT_EQ(h.find("rapor.eidas"), std::string::npos);
  // No stamp to check: no step names a reply that is not in the folder.
  EXPECT_EQ(h.find("openssl ts"), std::string::npos);
  EXPECT_EQ(h.find("rapor.dogrulama.damga"), std::string::npos);
  EXPECT_NE(h.find("<p>2. rapor.dogrulama.ozet</p><p style=\"white-space:pre\">"
                   "<span style=\"font-family:Consolas\">sha256sum manifest.json</span></p>"),
            std::string::npos);

  // Capture table: nine rows without video; the notes cell and the page size are dashes.
  const std::string yakalama = arasi(h, "<h2>rapor.bolum.yakalama", "<h2>");
  EXPECT_EQ(say(yakalama, "<tr>"), 9u);
  EXPECT_NE(yakalama.find("<b>rapor.alan.notlar</b></td><td>—</td>"), std::string::npos);
  EXPECT_NE(yakalama.find("<b>rapor.alan.sayfa_boyutu</b></td><td>—</td>"), std::string::npos);
  EXPECT_NE(yakalama.find("<td>rapor.yukleme.sessiz(saniye=3.2)</td>"), std::string::npos);
  EXPECT_NE(yakalama.find("<td>rapor.saniye(saniye=1,234.6)</td>"), std::string::npos);
  EXPECT_NE(yakalama.find("<b>rapor.alan.eksik_gorsel</b></td><td>0</td>"), std::string::npos);
  // The title shows its characters and adds no markup.
  EXPECT_NE(yakalama.find("<td>Başlık &lt;b&gt;&amp; &#x27;tırnak&#x27;</td>"), std::string::npos);
  EXPECT_EQ(h.find("<b>&"), std::string::npos);

  // Browser: the view row is always there.
  EXPECT_NE(h.find("<b>rapor.alan.gorunum</b></td><td>—</td>"), std::string::npos);
  EXPECT_NE(h.find("<td>rapor.pencere.gorunur</td>"), std::string::npos);

  // Server: four rows, empty address and absent status as dashes, port 0 as "0"; an "https:"
  // page without TLS details was not unencrypted: what they were is not known.
  const std::string sunucu = arasi(h, "<h2>rapor.bolum.sunucu", "<h2>");
  EXPECT_EQ(say(sunucu, "<tr>"), 4u);
  EXPECT_NE(sunucu.find("<b>rapor.alan.ip</b></td><td>—</td>"), std::string::npos);
  EXPECT_NE(sunucu.find("<b>rapor.alan.port</b></td><td>0</td>"), std::string::npos);
  EXPECT_NE(sunucu.find("<b>rapor.alan.http</b></td><td>—</td>"), std::string::npos);
  EXPECT_NE(sunucu.find("<b>rapor.alan.tls</b></td><td>rapor.tls_bilinmiyor</td>"),
            std::string::npos);
  // Only a plain "http:" page is said to be unencrypted.
  for (const auto& [son, istenen, metin] :
       {std::tuple{"http://ornek.test/son", "https://ornek.test/", "rapor.tls_yok"},
        std::tuple{"", "HTTP://ornek.test/", "rapor.tls_yok"},
        std::tuple{"https://ornek.test/son", "http://ornek.test/", "rapor.tls_bilinmiyor"},
        std::tuple{"", "", "rapor.tls_bilinmiyor"}}) {
    Deger d = k;
    d["adres_son"] = son;
    d["adres_istenen"] = istenen;
    const std::string sh = arasi(_html(model(d, dosyalar)), "<h2>rapor.bolum.sunucu", "<h2>");
    EXPECT_NE(sh.find(std::string("<b>rapor.alan.tls</b></td><td>") + metin + "</td>"),
              std::string::npos) << son << " " << istenen;
  }

  // Files: no archive note, no empty paragraph; sizes grouped.
  const std::string dosya = arasi(h, "<h2>rapor.bolum.dosyalar", "<h2>");
  EXPECT_EQ(dosya.find("rapor.warc_notu"), std::string::npos);
  EXPECT_EQ(dosya.find("<p></p>"), std::string::npos);
  EXPECT_NE(dosya.find("<tr><td><b>rapor.tablo.yol</b></td><td align=right><b>rapor.tablo.boyut"
                       "</b></td><td><b>rapor.tablo.sha256</b></td></tr>"),
            std::string::npos);
  EXPECT_NE(dosya.find("<tr><td><span style=\"font-family:Consolas\">yakalama.json</span></td>"
                       "<td align=right>2,048</td><td><span style=\"font-family:Consolas\">" +
                       H1 + "</span></td></tr>"),
            std::string::npos);

  // Screenshots: only the top-level ekran.png counts.
  EXPECT_EQ(_goruntuler(m), (std::vector<std::pair<std::string, std::string>>{
                                {"ekran.png", std::string(63, 'a') + "0"}}));
  EXPECT_NE(h.find("<p>rapor.gorsel_kopya(ozet=" + std::string(63, 'a') + "0)</p>"),
            std::string::npos);
  EXPECT_EQ(h.substr(h.size() - 4), "</p>");
}

// The note of deep scrolling that stopped at a limit says which: the screens when as many were
// scrolled as that limit allows, else the time, each with its value; a record without the
// figures keeps the note that names neither.
TEST_F(RaporPdf, TheDeepScrollingNoteSaysWhichLimitStoppedIt) {
  AnahtarDilleri diller;
  diller.yukle("en");
  struct Durum {
    const char* kaydirma;  // the record's member, or none
    const char* not_metni;
  };
  for (const Durum& d : std::vector<Durum>{
           {R"({"ekran": 20, "s": 41.3, "durma": "sinir", "en_cok_ekran": 20, "en_cok_s": 180})",
            "rapor.not.kaydirma_sinir_ekran(en_cok_ekran=20)"},
           {R"({"ekran": 7, "s": 180.4, "durma": "sinir", "en_cok_ekran": 50, "en_cok_s": 180})",
            "rapor.not.kaydirma_sinir_sure(en_cok_dk=3)"},
           {R"({"ekran": 7, "s": 91.0, "durma": "sinir", "en_cok_ekran": 50, "en_cok_s": 90})",
            "rapor.not.kaydirma_sinir_sure(en_cok_dk=1.5)"},
           {nullptr, "rapor.not.kaydirma_sinir(ekran=1;px=0)"}}) {
    SCOPED_TRACE(d.not_metni);
    Deger k = kayit();
    k["notlar"] = Deger::array({"kaydirma_sinir"});
    if (d.kaydirma != nullptr) k["kaydirma"] = cekirdek::json::oku(d.kaydirma);
    const std::string yakalama = arasi(_html(model(k, dosya_listesi({"ekran.png"}), {})),
                                       "<h2>rapor.bolum.yakalama", "<h2>");
    EXPECT_NE(yakalama.find(std::string("<td>") + d.not_metni + "</td>"), std::string::npos)
        << yakalama;
  }
}

// A load wait that a document broken off by its server ended says so, with the browser's word
// for it, where a quiet page or one at its limit says how that ended.
TEST_F(RaporPdf, ALoadEndedByABrokenDocumentSaysSo) {
  AnahtarDilleri diller;
  diller.yukle("en");
  Deger k = kayit();
  k["yukleme_bitisi"] = "belge_kesildi";
  k["yukleme_kesintisi"] = cekirdek::json::oku(R"({"hata": "net::ERR_CONNECTION_RESET", "alinan_bayt": 2100})");
  k["notlar"] = Deger::array({"belge_kesik"});
  const std::string yakalama =
      arasi(_html(model(k, dosya_listesi({"ekran.png"}))), "<h2>rapor.bolum.yakalama", "<h2>");
  EXPECT_NE(yakalama.find("<td>rapor.yukleme.belge_kesildi(hata=net::ERR_CONNECTION_RESET;saniye=3.2)</td>"),
            std::string::npos) << yakalama;
  EXPECT_NE(yakalama.find("<td>rapor.not.belge_kesik</td>"), std::string::npos) << yakalama;
  EXPECT_EQ(yakalama.find("rapor.yukleme.sessiz"), std::string::npos);
}

TEST_F(RaporPdf, BodyWithStampsNotesProxyVideoAndCertificate) {
  AnahtarDilleri diller;
  diller.yukle("en");
  Deger k = kayit();
  k["notlar"] = Deger::array({"uzun_sayfa_ekran", "sistem_proxy", "bilinmeyen"});
  k["goruntu"] = cekirdek::json::oku(
      R"({"yontem": "ekran", "adet": 12, "ekran_px": [800, 600], "konumlar": [0]})");
  k["video"] = cekirdek::json::oku(R"({"dosya": "video.mp4", "sure_s": 2.0, "kare": 50})");
  k["yukleme_bitisi"] = "ust_sinir";
  k["sunucu"]["tls"]["san"] = Deger::array();
  std::vector<std::string> dilimler;
  for (int i = 10; i >= 1; --i) dilimler.push_back((i < 10 ? "ekran-0" : "ekran-") + std::to_string(i) + ".png");
  const RaporModeli m =
      model(k, dosya_listesi(dilimler),
            {basarisiz("xyz", ""), gecerli("digicert", "2024-05-01T10:00:09Z"),
             gecerli("globalsign", "2024-05-01T10:00:06.5Z")});
  const std::string h = _html(m);

  EXPECT_NE(h.find("<td>rapor.damga_sayisi(gecerli=2;toplam=3)</td>"), std::string::npos);
  const std::string yakalama = arasi(h, "<h2>rapor.bolum.yakalama", "<h2>");
  EXPECT_EQ(say(yakalama, "<tr>"), 10u);
  EXPECT_NE(yakalama.find("<td>rapor.yukleme.ust_sinir(saniye=3.2;ust=45.0)</td>"),
            std::string::npos);
  EXPECT_NE(yakalama.find("<td>rapor.video(kare=50;sure=2.0)</td>"), std::string::npos);
  EXPECT_NE(yakalama.find("<td>rapor.not.uzun_sayfa_ekran(ekran=12;en=800;px=600)<br>"
                          "rapor.not.sistem_proxy(ekran=12;px=600)<br>rapor.not.bilinmeyen</td>"),
            std::string::npos);
  // With the system proxy in use the address the network log recorded is shown, said to be
  // the one the browser connected to; without an address the proxy hid it.
  const std::string sunucu = arasi(h, "<h2>rapor.bolum.sunucu", "<h2>");
  EXPECT_NE(sunucu.find("<b>rapor.alan.ip</b></td><td>rapor.proxy_baglanti(adres=127.0.0.1)</td>"),
            std::string::npos);
  EXPECT_NE(sunucu.find("<b>rapor.alan.port</b></td><td>12345</td>"), std::string::npos);
  {
    Deger adressiz = k;
    adressiz["sunucu"]["ip"] = nullptr;
    adressiz["sunucu"]["port"] = nullptr;
    const std::string s2 = arasi(_html(model(adressiz, dosya_listesi(dilimler), {})),
                                 "<h2>rapor.bolum.sunucu", "<h2>");
    EXPECT_NE(s2.find("<b>rapor.alan.ip</b></td><td>rapor.proxy_adresi</td>"), std::string::npos);
    EXPECT_NE(s2.find("<b>rapor.alan.port</b></td><td>—</td>"), std::string::npos);
    // The browser said the page's connection went straight to its server: its address.
    Deger dogrudan = k;
    dogrudan["notlar"] = Deger::array({"sistem_proxy", "dogrudan_baglanti"});
    const std::string s4 = arasi(_html(model(dogrudan, dosya_listesi(dilimler), {})),
                                 "<h2>rapor.bolum.sunucu", "<h2>");
    EXPECT_NE(s4.find("<b>rapor.alan.ip</b></td><td>127.0.0.1</td>"), std::string::npos) << s4;
    EXPECT_EQ(s4.find("proxy"), std::string::npos) << s4;
    // No server answered the page at all: there was no connection for a proxy to hide.
    adressiz["sunucu"]["durum"] = nullptr;
    adressiz["sunucu"]["tls"] = nullptr;
    const std::string s3 = arasi(_html(model(adressiz, dosya_listesi(dilimler), {})),
                                 "<h2>rapor.bolum.sunucu", "<h2>");
    EXPECT_NE(s3.find("<b>rapor.alan.ip</b></td><td>—</td>"), std::string::npos) << s3;
    EXPECT_EQ(s3.find("proxy"), std::string::npos) << s3;
  }
  EXPECT_NE(sunucu.find("<b>rapor.alan.http</b></td><td>200</td>"), std::string::npos);
  EXPECT_EQ(say(sunucu, "<tr>"), 8u);
  EXPECT_NE(sunucu.find("<td>2024-01-01T00:00:00Z<br>2024-01-01T03:00:00+03:00<br>–<br>"
                        "2024-12-31T23:59:59Z<br>2025-01-01T02:59:59+03:00</td>"),
            std::string::npos);
  EXPECT_NE(sunucu.find("<b>rapor.alan.san</b></td><td>—</td>"), std::string::npos);

  // Stamps: the failed one shows only its status, with its cause in words; signs.
  const std::string damgalar = arasi(h, "<h2>rapor.bolum.damgalar", "<h2>");
  EXPECT_NE(damgalar.find("<h3>xyz</h3><table width=\"100%\" cellspacing=\"0\" cellpadding=\"3\" "
                          "border=\"0\"><tr><td width=\"30%\"><b>rapor.alan.durum</b></td>"
                          "<td>rapor.damga.alinamadi(sorun=damga.neden.diger)</td></tr></table><h3>DigiCert</h3>"),
            std::string::npos);
  EXPECT_NE(damgalar.find("<td>damga.durum.guvenilir</td>"), std::string::npos);
  EXPECT_NE(damgalar.find("<td>rapor.fark(fark=+0.0)</td>"), std::string::npos);
  EXPECT_NE(damgalar.find("<td>rapor.fark(fark=\u22122.5)</td>"), std::string::npos);
  EXPECT_NE(damgalar.find("<h3>GlobalSign</h3>"), std::string::npos);
  EXPECT_NE(damgalar.find("<td>CN=Signer &amp; Co</td>"), std::string::npos);
  EXPECT_NE(damgalar.find("<p>damga.iptal_notu rapor.eidas</p>"), std::string::npos);
  // The example command names the reply of the first stamp that was stored (a valid one).
  EXPECT_NE(h.find(" -in damga-digicert.tsr -CAfile"), std::string::npos);
  EXPECT_EQ(h.find("damga-xyz.tsr"), std::string::npos);

  EXPECT_NE(h.find("<p>rapor.warc_notu</p>"), std::string::npos);
  const auto g = _goruntuler(m);
  ASSERT_EQ(g.size(), 10u);
  EXPECT_EQ(g.front().first, "ekran-01.png");
  EXPECT_EQ(g.back().first, "ekran-10.png");
  EXPECT_NE(h.find("<p>rapor.gorsel_kopya_dilimli(sayi=10)</p>"), std::string::npos);
  EXPECT_NE(_html(model(k, dosya_listesi({}))).find("<p>rapor.gorsel_kopya_dilimli(sayi=0)</p>"),
            std::string::npos);
}

// Dismissed dialogs get a row of their own after the notes: each listed one with its type and
// its message (escaped, line breaks as spaces, a cut one ending in an ellipsis), then how many
// more opened than the record lists; the notes say how many there were and how far down the
// pictures reach against the page's height. Without dialogs there is no such row.
TEST_F(RaporPdf, DismissedDialogsAndPicturesCutAtTheBound) {
  AnahtarDilleri diller;
  diller.yukle("en");
  Deger k = kayit();
  k["sayfa_px"] = Deger::array({1366, 41234});
  k["notlar"] = Deger::array({"goruntu_sinir", "diyalog_kapatildi"});
  k["goruntu"] = cekirdek::json::oku(R"({"yontem": "tam", "adet": 5, "kapsanan_px": 50000})");
  k["diyaloglar"] = cekirdek::json::oku(R"({"adet": 23, "liste": [
      {"tur": "alert", "mesaj": "Merhaba <b>&\nd\u00fcnya", "kesik": false, "adim": "yukleniyor"},
      {"tur": "confirm", "mesaj": "uzun", "kesik": true, "adim": "on_yukleme"}]})");
  const std::string yakalama =
      arasi(_html(model(k, dosya_listesi({"ekran.png"}))), "<h2>rapor.bolum.yakalama", "<h2>");
  EXPECT_EQ(say(yakalama, "<tr>"), 10u);
  EXPECT_NE(yakalama.find("<td>rapor.not.goruntu_sinir(boy=41,234;kapsanan=50,000)<br>"
                          "rapor.not.diyalog_kapatildi(diyalog=23)</td>"),
            std::string::npos)
      << yakalama;
  EXPECT_NE(yakalama.find("<b>rapor.alan.diyaloglar</b></td><td>"
                          "rapor.diyalog(mesaj=Merhaba &lt;b&gt;&amp; d\u00fcnya;tur=alert)<br>"
                          "rapor.diyalog(mesaj=uzun\u2026;tur=confirm)<br>"
                          "rapor.diyalog_fazla(sayi=21)</td>"),
            std::string::npos)
      << yakalama;
  // The notes row comes before the dialogs row.
  EXPECT_LT(yakalama.find("rapor.alan.notlar"), yakalama.find("rapor.alan.diyaloglar"));

  k["diyaloglar"] = cekirdek::json::oku(R"({"adet": 0, "liste": []})");
  EXPECT_EQ(_html(model(k, dosya_listesi({"ekran.png"}))).find("rapor.alan.diyaloglar"),
            std::string::npos);
}

// Pictures that stop short of the page's width: the note on how much was pictured names the
// width reached against the page's as well as the rows, with or without a part the address
// names; pictures that reach across keep the note of the height alone.
TEST_F(RaporPdf, TheCutPicturesNoteNamesTheWidthWhereTheyStopShortAcross) {
  AnahtarDilleri diller;
  diller.yukle("en");
  struct Durum {
    const char* not_kodu;
    const char* goruntu;
    std::int64_t sayfa_en, sayfa_boy;
    const char* beklenen;
  };
  for (const Durum& d : {
           Durum{"goruntu_sinir",
                 R"({"yontem": "ekran", "adet": 9, "kapsanan_px": 2400, "kapsanan_en_px": 1366})",
                 4000, 2400,
                 "rapor.not.goruntu_sinir_en(boy=2,400;kapsanan=2,400;kapsanan_en=1,366;"
                 "sayfa_en=4,000)"},
           Durum{"goruntu_sinir",
                 R"({"yontem": "ekran", "adet": 9, "kapsanan_px": 50000, "kapsanan_en_px": 4000})",
                 4000, 61200, "rapor.not.goruntu_sinir(boy=61,200;kapsanan=50,000)"},
           Durum{"goruntu_sinir", R"({"yontem": "tam", "adet": 5, "kapsanan_px": 50000})", 1366,
                 61200, "rapor.not.goruntu_sinir(boy=61,200;kapsanan=50,000)"},
           Durum{"goruntu_sinir_hedef",
                 R"({"yontem": "ekran", "adet": 9, "kapsanan_px": 92500, "ilk_satir": 42500,)"
                 R"( "kapsanan_en_px": 20000})",
                 30000, 120000,
                 "rapor.not.goruntu_sinir_hedef_en(bas=42,501;boy=120,000;kapsanan_en=20,000;"
                 "sayfa_en=30,000;son=92,500)"},
       }) {
    SCOPED_TRACE(d.beklenen);
    Deger k = kayit();
    k["sayfa_px"] = Deger::array({d.sayfa_en, d.sayfa_boy});
    k["notlar"] = Deger::array({d.not_kodu});
    k["goruntu"] = cekirdek::json::oku(d.goruntu);
    const std::string yakalama =
        arasi(_html(model(k, dosya_listesi({"ekran.png"}))), "<h2>rapor.bolum.yakalama", "<h2>");
    EXPECT_NE(yakalama.find(std::string("<td>") + d.beklenen + "</td>"), std::string::npos)
        << yakalama;
  }
  // The texts themselves, read out of the PDF in both languages.
  Deger k = kayit();
  k["sayfa_px"] = Deger::array({4000, 2400});
  k["notlar"] = Deger::array({"goruntu_sinir"});
  k["goruntu"] = cekirdek::json::oku(
      R"({"yontem": "ekran", "adet": 9, "kapsanan_px": 2400, "kapsanan_en_px": 1366})");
  iki_dilde_okunur(k, {{"en", {"left 1,366 of 4,000 pixels across", "top 2,400 of 2,400 pixels"}},
                       {"tr", {"4.000 piksel geni\u015fli\u011finin soldaki 1.366 pikselini"}}});
}

// A page that scrolls inside an element: how far down the pictures reach is said against the
// height of that element's content, not of the page, which stands still; the notes say how the
// page was pictured.
TEST_F(RaporPdf, APageThatScrollsInsideAnElementIsMeasuredDownItsContent) {
  AnahtarDilleri diller;
  diller.yukle("en");
  Deger k = kayit();
  k["sayfa_px"] = Deger::array({1366, 813});
  k["notlar"] = Deger::array({"ic_kaydirma", "goruntu_sinir"});
  k["goruntu"] = cekirdek::json::oku(
      R"({"yontem": "oge", "adet": 62, "kapsanan_px": 50000, "ekran_px": [1366, 813],)"
      R"( "konumlar": [], "kutu": [0, 0, 1366, 813], "icerik_px": 61200})");
  const std::string yakalama =
      arasi(_html(model(k, dosya_listesi({"ekran.png"}))), "<h2>rapor.bolum.yakalama", "<h2>");
  EXPECT_NE(yakalama.find("<td>rapor.not.ic_kaydirma(ekran=62;px=813)<br>"
                          "rapor.not.goruntu_sinir(boy=61,200;kapsanan=50,000)</td>"),
            std::string::npos)
      << yakalama;
  // The English texts themselves.
  dil_yukle("en");
  const std::string metin = _html(model(k, dosya_listesi({"ekran.png"})));
  EXPECT_NE(metin.find("its content scrolls inside an element of it"), std::string::npos);
  EXPECT_NE(metin.find("they show its top 50,000 of 61,200 pixels"), std::string::npos);
  k["notlar"] = Deger::array({"ic_kaydirma_ilk_ekran", "ertelenen_bolum", "sabit_ogeler"});
  const std::string ilk = _html(model(k, dosya_listesi({"ekran.png"})));
  EXPECT_NE(ilk.find("The screenshots show only the first screen of that content"),
            std::string::npos);
  EXPECT_NE(ilk.find("content-visibility: auto"), std::string::npos);
  EXPECT_NE(ilk.find("where it stood on the first screen"), std::string::npos);
}

// Pictures around the part the address names say which rows of the page they show (counted
// from 1, to the bottom row they reach); the panes and frames they did not scroll are counted.
TEST_F(RaporPdf, PicturesAroundTheAddressedPartAndPanesNotScrolledAreNamed) {
  AnahtarDilleri diller;
  diller.yukle("en");
  Deger k = kayit();
  k["sayfa_px"] = Deger::array({1366, 120000});
  k["notlar"] = Deger::array({"goruntu_sinir_hedef", "bolme_kaydirilmadi", "cerceve_kaydirilamadi"});
  k["goruntu"] = cekirdek::json::oku(
      R"({"yontem": "tam", "adet": 5, "kapsanan_px": 92500, "ilk_satir": 42500,)"
      R"( "hedef_satir": 55000, "kaydirilmayan_bolmeler": {"adet": 3, "bolmeler": []},)"
      R"( "erisilemeyen_cerceve": 1})");
  const std::string yakalama =
      arasi(_html(model(k, dosya_listesi({"ekran.png"}))), "<h2>rapor.bolum.yakalama", "<h2>");
  EXPECT_NE(yakalama.find("<td>rapor.not.goruntu_sinir_hedef(bas=42,501;boy=120,000;son=92,500)<br>"
                          "rapor.not.bolme_kaydirilmadi(bolme=3)<br>"
                          "rapor.not.cerceve_kaydirilamadi(cerceve=1)</td>"),
            std::string::npos)
      << yakalama;
  dil_yukle("en");
  const std::string metin = _html(model(k, dosya_listesi({"ekran.png"})));
  EXPECT_NE(metin.find("they show its rows 42,501 to 92,500 of 120,000"), std::string::npos);
  EXPECT_NE(metin.find("3 parts of the page hold content beyond their box"), std::string::npos);
}

// The notes of refused downloads and closed windows say how many there were.
TEST_F(RaporPdf, RefusedDownloadsAndClosedWindowsAreNotedWithTheirCounts) {
  AnahtarDilleri diller;
  diller.yukle("en");
  Deger k = kayit();
  k["notlar"] = Deger::array({"indirme_reddedildi", "acilir_kapatildi"});
  k["indirmeler"] = cekirdek::json::oku(R"({"adet": 2})");
  k["acilir_pencereler"] = cekirdek::json::oku(R"({"adet": 1234})");
  const std::string yakalama =
      arasi(_html(model(k, dosya_listesi({"ekran.png"}))), "<h2>rapor.bolum.yakalama", "<h2>");
  EXPECT_NE(yakalama.find("<td>rapor.not.indirme_reddedildi(indirme=2)<br>"
                          "rapor.not.acilir_kapatildi(acilir=1,234)</td>"),
            std::string::npos)
      << yakalama;
}

// A document the browser showed in a viewer of its own (a PDF opened as the address) is named in
// a row of its own after the page's title: what it is, the archive's file of it with its size
// and digest or why the archive lacks it, what the screenshot shows, and that no MHTML snapshot
// stands for it. A page has no such row.
TEST_F(RaporPdf, ADocumentInTheBrowsersViewerIsNamedWithItsArchivedFile) {
  AnahtarDilleri diller;
  diller.yukle("en");
  Deger k = kayit();
  k["belge"] = cekirdek::json::oku(R"({"tur": "application/pdf", "goruntuleyici": "pdf",
      "arsivlendi": true, "boyut": 1281892, "sha256": ")" + H2 + R"(", "neden": null,
      "goruntu": "ilk_sayfa"})");
  std::string yakalama =
      arasi(_html(model(k, dosya_listesi({"ekran.png"}))), "<h2>rapor.bolum.yakalama", "<h2>");
  EXPECT_NE(yakalama.find("<b>rapor.alan.belge</b></td><td>"
                          "rapor.belge.gosterim(mime=application/pdf;tur=rapor.belge.tur.pdf)<br>"
                          "rapor.belge.arsivde(boyut=1,281,892)<br>"
                          "<span style=\"font-family:Consolas\">" + H2 + "</span><br>"
                          "rapor.belge.goruntu.ilk_sayfa<br>rapor.belge.mhtml</td>"),
            std::string::npos)
      << yakalama;
  EXPECT_LT(yakalama.find("rapor.alan.baslik"), yakalama.find("rapor.alan.belge"));
  EXPECT_LT(yakalama.find("rapor.alan.belge"), yakalama.find("rapor.alan.baslangic"));

  k["belge"]["arsivlendi"] = false;
  k["belge"]["boyut"] = Deger();
  k["belge"]["sha256"] = Deger();
  k["belge"]["neden"] = "tutulmadi";
  k["belge"]["goruntu"] = "cizilmedi";
  k["notlar"] = Deger::array({"belge_arsivlenmedi", "belge_cizilmedi"});
  yakalama = arasi(_html(model(k, dosya_listesi({"ekran.png"}))), "<h2>rapor.bolum.yakalama", "<h2>");
  EXPECT_NE(yakalama.find("rapor.belge.arsivsiz(neden=rapor.belge.neden.tutulmadi)<br>"
                          "rapor.belge.goruntu.cizilmedi"),
            std::string::npos)
      << yakalama;
  EXPECT_NE(yakalama.find("rapor.not.belge_arsivlenmedi<br>rapor.not.belge_cizilmedi"),
            std::string::npos);
  EXPECT_EQ(yakalama.find(H2), std::string::npos);

  k["belge"] = Deger();
  EXPECT_EQ(_html(model(k, dosya_listesi({"ekran.png"}))).find("rapor.alan.belge"), std::string::npos);
}

// The same read out of the PDF in both languages: the report names the document and its file.
TEST_F(RaporPdf, TheDocumentRowReadsInThePdfOfBothLanguages) {
  Deger k = kayit();
  k["belge"] = cekirdek::json::oku(R"({"tur": "application/pdf", "goruntuleyici": "pdf",
      "arsivlendi": true, "boyut": 1374, "sha256": ")" + H1 + R"(", "neden": null,
      "goruntu": "ilk_sayfa"})");
  const std::vector<std::pair<std::string, std::vector<std::string>>> diller = {
      {"en", {"Document A PDF document (application/pdf)", "as the server sent it",
              "1,374 bytes", H1, "first page whole"}},
      {"tr", {"Belge PDF belgesi (application/pdf)", "sunucunun gönderdiği haliyle", "1.374 bayt",
              H1, "ilk sayfası bütün"}}};
  iki_dilde_okunur(k, diller);
}

// ---------------------------------------------------------------------------------------------
// The PDF file.

TEST_F(RaporPdf, OneTallScreenshotIsSlicedOverPagesWithFootersOnEveryPage) {
  GeciciKlasor k;
  png_yaz(k / "ekran.png", 1366, 10000);
  const RaporModeli m = model(kayit(), dosya_listesi({"ekran.png"}),
                              {gecerli("digicert", "2024-05-01T10:00:12Z"),
                               basarisiz("globalsign", "refused, status 2")});
  const fs::path pdf = iscide_yaz(k.yol(), m);
  EXPECT_EQ(pdf, k / "rapor.pdf");

  auto info = pdfinfo(pdf);
  EXPECT_EQ(info["Title"], "Web Page Capture Report");
  EXPECT_EQ(info["Creator"], std::string(URUN_ADI) + " " + SURUM);
  EXPECT_NE(info["Page size"].find("595"), std::string::npos) << info["Page size"];
  EXPECT_NE(info["Page size"].find("842"), std::string::npos) << info["Page size"];
  const int toplam = std::stoi(info["Pages"]);

  const auto sayfalar = sayfa_metinleri(pdf);
  ASSERT_EQ(static_cast<int>(sayfalar.size()), toplam);
  const int metin_sayfa = toplam - 6;
  ASSERT_GE(metin_sayfa, 1);
  for (int i = 0; i < toplam; ++i) {
    EXPECT_NE(sayfalar[i].find("Manifest SHA-256 " + OZET + " · Page " + std::to_string(i + 1) +
                               " of " + std::to_string(toplam)),
              std::string::npos)
        << "page " << i + 1;
  }
  // 1366 px wide at 2121 printable pixels: 1934 rows per page.
  const std::vector<std::pair<int, int>> dilimler = {
      {1, 1934}, {1935, 3868}, {3869, 5802}, {5803, 7736}, {7737, 9670}, {9671, 10000}};
  for (std::size_t j = 0; j < dilimler.size(); ++j) {
    EXPECT_NE(sayfalar[metin_sayfa + j].find(
                  "Screenshot, rows " + std::to_string(dilimler[j].first) + "–" +
                  std::to_string(dilimler[j].second) + " of 10000"),
              std::string::npos)
        << sayfalar[metin_sayfa + j];
  }
  const auto gorseller = pdfimages(pdf);
  ASSERT_EQ(gorseller.size(), 6u);
  for (std::size_t j = 0; j < gorseller.size(); ++j) {
    EXPECT_EQ(gorseller[j].sayfa, metin_sayfa + 1 + static_cast<int>(j));
    EXPECT_EQ(gorseller[j].en, 1366);
    EXPECT_EQ(gorseller[j].boy, dilimler[j].second - dilimler[j].first + 1);
  }

  // The text pages: values as written, markup characters escaped, the stamps and the commands.
  std::string metin;
  for (int i = 0; i < metin_sayfa; ++i) metin += sayfalar[i];
  EXPECT_NE(metin.find("Başlık <b>& 'tırnak'"), std::string::npos);
  EXPECT_NE(metin.find("https://ornek.test/?a=1&b=<2>"), std::string::npos);
  EXPECT_NE(metin.find("2024-05-01T13:00:00+03:00"), std::string::npos);
  EXPECT_NE(metin.find("DigiCert"), std::string::npos);
  // A refused stamp is told in words, not by the authority client's own reason.
  EXPECT_NE(metin.find("Not obtained: the authority refused the request or sent an invalid stamp"),
            std::string::npos);
  EXPECT_EQ(metin.find("status 2"), std::string::npos);
  EXPECT_NE(metin.find("1 of 2 valid"), std::string::npos);
  EXPECT_NE(metin.find("+3.0 s"), std::string::npos);
  // The stamp command as it runs: against manifest.json, with the system's root list.
  EXPECT_NE(metin.find("openssl ts -verify -data manifest.json -in damga-digicert.tsr -CAfile "
                       "/etc/ssl/certs/ca-certificates.crt\n"),
            std::string::npos)
      << metin;
  EXPECT_EQ(metin.find("kok.pem"), std::string::npos);
  EXPECT_NE(metin.find("1,234,567"), std::string::npos);
}

// A piece of 3000 x 16000 px (48 Mpx) is more than the image reader decodes whole under its
// allocation limit: it is read scaled to the page's width, and its captions still count the
// picture's own rows.
TEST_F(RaporPdf, ALargePieceIsReadScaledToThePageWidth) {
  GeciciKlasor k;
  png_yaz(k / "ekran.png", 3000, 16000);
  // Two reports at once: the process-wide limit stays what start-up set.
  GeciciKlasor k2;
  fs::copy_file(k / "ekran.png", k2 / "ekran.png");
  auto ikinci = std::async(std::launch::async, [&] {
    return yaz(k2.yol(), model(kayit(), dosya_listesi({"ekran.png"})));
  });
  const fs::path pdf = yaz(k.yol(), model(kayit(), dosya_listesi({"ekran.png"})));
  EXPECT_TRUE(fs::exists(ikinci.get()));
  EXPECT_EQ(QImageReader::allocationLimit(), RESIM_SINIRI_MB);
  const auto sayfalar = sayfa_metinleri(pdf);
  ASSERT_FALSE(sayfalar.empty());
  EXPECT_NE(sayfalar.back().find("16000 of 16000"), std::string::npos) << sayfalar.back();
  const auto gorseller = pdfimages(pdf);
  ASSERT_GE(gorseller.size(), 2u);
  int satir = 0;
  for (const auto& g : gorseller) {
    EXPECT_EQ(g.en, 2121);
    satir += g.boy;
  }
  EXPECT_NEAR(satir, 16000 * 2121 / 3000, 2 * static_cast<int>(gorseller.size()));
}

TEST_F(RaporPdf, TwoSlicesAreCaptionedWithTheirNamesAndNarrowImagesFillTheWidth) {
  GeciciKlasor k;
  png_yaz(k / "ekran-01.png", 400, 300, QColor(0, 0, 0));
  png_yaz(k / "ekran-02.png", 400, 500, QColor(0, 0, 0));
  const fs::path pdf = yaz(k.yol(), model(kayit(), dosya_listesi({"ekran-02.png", "ekran-01.png"})));
  const auto sayfalar = sayfa_metinleri(pdf);
  ASSERT_GE(sayfalar.size(), 3u);
  const std::size_t n = sayfalar.size();
  EXPECT_NE(sayfalar[n - 2].find("ekran-01.png, rows 1–300 of 300"), std::string::npos);
  EXPECT_NE(sayfalar[n - 1].find("ekran-02.png, rows 1–500 of 500"), std::string::npos);
  const auto gorseller = pdfimages(pdf);
  ASSERT_EQ(gorseller.size(), 2u);
  EXPECT_EQ(gorseller[0].sayfa, static_cast<int>(n) - 1);
  EXPECT_EQ(gorseller[1].sayfa, static_cast<int>(n));

  // The 400-pixel image is drawn across the whole printable width: at 50 dpi the margins are
  // about 30 px and the printable width about 353 px of the 413.
  const QImage r = sayfa_resmi(pdf, static_cast<int>(n) - 1, 50, k.yol());
  ASSERT_FALSE(r.isNull());
  int sol = r.width(), sag = -1;
  for (int x = 0; x < r.width(); ++x) {
    for (int y = 0; y < r.height(); ++y) {
      if (qGray(r.pixel(x, y)) < 60) {
        sol = std::min(sol, x);
        sag = std::max(sag, x);
      }
    }
  }
  EXPECT_NEAR(sol, 30, 3);
  EXPECT_NEAR(sag, r.width() - 31, 3);

  // One of the two unreadable: the other is captioned as the only screenshot.
  GeciciKlasor k2;
  png_yaz(k2 / "ekran-02.png", 400, 500);
  test::dosya_yaz(k2 / "ekran-01.png", "not a png");
  const auto s2 = sayfa_metinleri(
      yaz(k2.yol(), model(kayit(), dosya_listesi({"ekran-01.png", "ekran-02.png"}))));
  EXPECT_NE(s2.back().find("Screenshot, rows 1–500 of 500"), std::string::npos);
  EXPECT_EQ(pdfimages(k2 / "rapor.pdf").size(), 1u);
}

// Each picture page names the rows of the page (or of the content that scrolls inside it) that
// it shows, as the record tells them, slice by slice in proportion to the picture's pixels, and
// how many of them the picture before showed too; a picture the record does not describe keeps
// its own pixel rows.
TEST_F(RaporPdf, EachPicturePageNamesThePageRowsItShows) {
  struct Resim {
    const char* ad;
    int en, boy;
  };
  struct Durum {
    const char* ad;
    const char* goruntu;
    std::int64_t sayfa_boyu;
    std::vector<Resim> resimler;
    std::vector<std::string> basliklar;  // the picture pages' headings, in order
  };
  const std::vector<Durum> durumlar = {
      {"screen by screen, the last screen overlapping",
       R"({"yontem": "ekran", "adet": 3, "ekran_px": [1366, 900], "kapsanan_px": 2300, "renk_duzeni": "dark",)"
       R"( "konumlar": [0, 900, 1400], "resimler": [)"
       R"({"dosya": "ekran-01.png", "satirlar": [1, 900], "ortusme": 0},)"
       R"({"dosya": "ekran-02.png", "satirlar": [901, 1800], "ortusme": 0},)"
       R"({"dosya": "ekran-03.png", "satirlar": [1401, 2300], "ortusme": 400}]})",
       2300,
       {{"ekran-01.png", 1366, 900}, {"ekran-02.png", 1366, 900}, {"ekran-03.png", 1366, 900}},
       {"ekran-01.png: page rows 1–900 of 2,300",
        "ekran-02.png: page rows 901–1,800 of 2,300",
        "ekran-03.png: page rows 1,401–2,300 of 2,300; its first 400 rows are also in the "
        "picture before"}},
      // Twice as wide as the others at two pixels a row: drawn at half the scale, 3868 of its
      // rows (1934 page rows) a page.
      {"one picture at two pixels a row, sliced over pages",
       R"({"yontem": "tam", "adet": 1, "kapsanan_px": 2000,)"
       R"( "resimler": [{"dosya": "ekran.png", "satirlar": [1, 2000], "ortusme": 0}]})",
       2000,
       {{"ekran.png", 2732, 4000}},
       {"ekran.png: page rows 1–1,934 of 2,000", "ekran.png: page rows 1,935–2,000 of 2,000"}},
      {"a pane's content",
       R"({"yontem": "oge", "adet": 2, "ekran_px": [1366, 900], "kapsanan_px": 1300,)"
       R"( "kutu": [0, 60, 1366, 800], "icerik_px": 1300, "konumlar": [0, 500], "resimler": [)"
       R"({"dosya": "ekran-01.png", "satirlar": [1, 800], "ortusme": 0},)"
       R"({"dosya": "ekran-02.png", "satirlar": [501, 1300], "ortusme": 300}]})",
       900,
       {{"ekran-01.png", 1366, 900}, {"ekran-02.png", 1366, 900}},
       {"ekran-01.png: rows 1–800 of 1,300 of the content that scrolls inside the page",
        "ekran-02.png: rows 501–1,300 of 1,300 of the content that scrolls inside the page; its "
        "first 300 rows are also in the picture before"}},
      {"a record without rows",
       R"({"yontem": "ekran", "adet": 2, "ekran_px": [400, 300], "kapsanan_px": 600,)"
       R"( "konumlar": [0, 300]})",
       600,
       {{"ekran-01.png", 400, 300}, {"ekran-02.png", 400, 300}},
       {"ekran-01.png, rows 1–300 of 300", "ekran-02.png, rows 1–300 of 300"}},
  };
  for (const Durum& d : durumlar) {
    SCOPED_TRACE(d.ad);
    GeciciKlasor k;
    std::vector<std::string> adlar;
    for (const Resim& r : d.resimler) {
      png_yaz(k / r.ad, r.en, r.boy, QColor(0, 0, 0));
      adlar.emplace_back(r.ad);
    }
    Deger kay = kayit();
    kay["sayfa_px"] = Deger::array({1366, d.sayfa_boyu});
    kay["goruntu"] = cekirdek::json::oku(d.goruntu);
    auto sayfalar = sayfa_metinleri(yaz(k.yol(), model(kay, dosya_listesi(adlar))));
    ASSERT_GT(sayfalar.size(), d.basliklar.size());
    const std::size_t ilk = sayfalar.size() - d.basliklar.size();
    for (std::size_t i = 0; i < d.basliklar.size(); ++i) {
      // A long heading wraps: every white-space run one space.
      std::string& m = sayfalar[ilk + i];
      std::replace(m.begin(), m.end(), '\n', ' ');
      m.erase(std::unique(m.begin(), m.end(), [](char a, char b) { return a == ' ' && b == ' '; }),
              m.end());
      EXPECT_NE(m.find(d.basliklar[i]), std::string::npos) << m;
    }
    // The colour scheme where the record tells it.
    const bool renk = kay["goruntu"].contains("renk_duzeni");
    EXPECT_EQ(duz_metin(k / "rapor.pdf").find("pictured in its dark colour scheme") != std::string::npos,
              renk);
  }
}

TEST_F(RaporPdf, TextPagesAreBlackOnWhiteUnderADarkApplicationPalette) {
  const QPalette eski = QGuiApplication::palette();
  QPalette koyu;
  for (auto rol : {QPalette::Window, QPalette::Base, QPalette::Button}) koyu.setColor(rol, QColor(30, 30, 30));
  for (auto rol : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) koyu.setColor(rol, QColor(235, 235, 235));
  QGuiApplication::setPalette(koyu);
  GeciciKlasor k;
  fs::path pdf;
  try {
    pdf = yaz(k.yol(), model(kayit(), dosya_listesi({})));
  } catch (...) {
    QGuiApplication::setPalette(eski);
    throw;
  }
  QGuiApplication::setPalette(eski);
  const QImage r = sayfa_resmi(pdf, 1, 50, k.yol());
  ASSERT_FALSE(r.isNull());
  long koyu_nokta = 0, acik_disi = 0;
  for (int y = 0; y < r.height(); ++y) {
    for (int x = 0; x < r.width(); ++x) {
      const int g = qGray(r.pixel(x, y));
      if (g < 100) ++koyu_nokta;
      if (g < 200) ++acik_disi;
    }
  }
  // Light text on the white page would leave hardly a dark pixel; a dark base would darken it.
  EXPECT_GT(koyu_nokta, 500);
  EXPECT_LT(acik_disi, r.width() * r.height() / 5);
}

TEST_F(RaporPdf, TitleAndNumbersFollowTheActiveLanguage) {
  dil_yukle("tr");
  GeciciKlasor k;
  const fs::path pdf = yaz(k.yol(), model(kayit(), dosya_listesi({})));
  EXPECT_EQ(pdfinfo(pdf)["Title"], "Web Sayfası Yakalama Raporu");
  std::string metin;
  for (const auto& s : sayfa_metinleri(pdf)) metin += s;
  EXPECT_NE(metin.find("1.234.567"), std::string::npos);
  EXPECT_NE(metin.find("1.234,6 sn"), std::string::npos);
  EXPECT_NE(metin.find("Sayfa 1 /"), std::string::npos);
}

// In both languages the PDF's text says how many dialogs were dismissed, lists them, and says
// how far down the pictures reach against the page's height.
TEST_F(RaporPdf, DialogsAndACutPictureReadInThePdfOfBothLanguages) {
  Deger k = kayit();
  k["sayfa_px"] = Deger::array({1366, 41234});
  k["notlar"] = Deger::array({"goruntu_sinir", "diyalog_kapatildi"});
  k["goruntu"] = cekirdek::json::oku(R"({"yontem": "tam", "adet": 3, "kapsanan_px": 25000})");
  k["diyaloglar"] = cekirdek::json::oku(R"({"adet": 2, "liste": [
      {"tur": "alert", "mesaj": "Merhaba d\u00fcnya", "kesik": false, "adim": "yukleniyor"},
      {"tur": "confirm", "mesaj": "Devam edilsin mi?", "kesik": false, "adim": "on_yukleme"}]})");
  const std::vector<std::pair<std::string, std::vector<std::string>>> diller = {
      {"en", {"Dialogs", "alert: \u201cMerhaba d\u00fcnya\u201d", "confirm: \u201cDevam edilsin mi?\u201d",
              "The page opened JavaScript dialogs (2 in all", "top 25,000 of 41,234 pixels"}},
      {"tr", {"\u0130leti\u015fim kutular\u0131", "alert: \u201cMerhaba d\u00fcnya\u201d",
              "(toplam 2:", "41.234 pikselinin \u00fcstteki 25.000 pikselini"}}};
  iki_dilde_okunur(k, diller);
}

// Texts from the page and its server that carry a right-to-left override leave the text beside
// them in the same cell as it is: the dialog after an overriding one, the certificate name after
// an overriding one, and the count line, read in order out of the PDF.
TEST_F(RaporPdf, AnOverrideInAPageTextTurnsNothingBesideIt) {
  Deger k = kayit();
  k["baslik"] = "\u202eKarar sayfas\u0131";
  k["notlar"] = Deger::array({"diyalog_kapatildi"});
  k["diyaloglar"] = cekirdek::json::oku(R"({"adet": 14, "liste": [
      {"tur": "alert", "mesaj": "\u202eKarar", "kesik": false, "adim": "yukleniyor"},
      {"tur": "confirm", "mesaj": "Duru\u015fma 2026-12-04", "kesik": false, "adim": "yukleniyor"}]})");
  k["sunucu"]["tls"]["san"] = Deger::array({"\u202eornek.test", "2026-12-04.ornek.test"});
  GeciciKlasor g;
  const std::string metin = duz_metin(yaz(g.yol(), model(k, dosya_listesi({}))));
  for (const std::string parca : {"confirm: \u201cDuru\u015fma 2026-12-04\u201d", "and 12 more",
                                  ", 2026-12-04.ornek.test"}) {
    EXPECT_NE(metin.find(parca), std::string::npos) << parca << "\n" << metin;
  }
}

// A capture without a stamp: the first way to verify it does not promise a check of stamps.
TEST_F(RaporPdf, TheVerifyStepOfACaptureWithoutStampsPromisesNoStampCheck) {
  GeciciKlasor g;
  const std::string yok = duz_metin(yaz(g.yol(), model(kayit(), dosya_listesi({}), {basarisiz("digicert", "ZamanAsimi")})));
  EXPECT_NE(yok.find("1. Open the capture folder on the Verify page of Tessavane: it digests every "
                     "file again. This capture has no time stamp to check."),
            std::string::npos)
      << yok;
  EXPECT_EQ(yok.find("checks the time stamps offline"), std::string::npos) << yok;
  GeciciKlasor g2;
  const std::string var = duz_metin(
      yaz(g2.yol(), model(kayit(), dosya_listesi({}), {gecerli("digicert", "2024-05-01T10:00:09Z")})));
  EXPECT_NE(var.find("checks the time stamps offline"), std::string::npos) << var;
}

// The report goes into the capture folder that was opened, and pictures that folder's own
// screenshot, when the folder's name leads elsewhere meanwhile (renamed away, a link to another
// folder in its place holding a screenshot of its own and a link under the report's name): the
// other folder and the file that link names get nothing, and nothing of theirs enters the report.
TEST_F(RaporPdf, TheReportGoesIntoTheOpenFolderAndPicturesItsOwnScreenshot) {
  GeciciKlasor g;
  const fs::path k = g / "yakalama", baska = g / "baska";
  fs::create_directories(k);
  fs::create_directories(baska);
  png_yaz(k / "ekran.png", 1366, 900);
  png_yaz(baska / "ekran.png", 1366, 20000, QColor(200, 0, 0));
  test::dosya_yaz(g / "kurban", "ayni");
  fs::create_symlink(g / "kurban", baska / "rapor.pdf");
  const sistem::dosya::Klasor kl = sistem::dosya::Klasor::ac(k);
  fs::rename(k, g / "tasindi");
  fs::create_directory_symlink(baska, k);

  const fs::path pdf = yaz(kl, model(kayit(), dosya_listesi({"ekran.png"})));
  EXPECT_EQ(pdf, k / "rapor.pdf");
  const fs::path gercek = g / "tasindi" / "rapor.pdf";
  const auto gorseller = pdfimages(gercek);
  ASSERT_EQ(gorseller.size(), 1u);
  EXPECT_EQ(gorseller[0].en, 1366);
  EXPECT_EQ(gorseller[0].boy, 900);
  EXPECT_EQ(test::dosya_oku(g / "kurban"), "ayni");
  std::vector<std::string> adlar;
  for (const auto& e : fs::directory_iterator(baska)) adlar.push_back(e.path().filename());
  std::sort(adlar.begin(), adlar.end());
  EXPECT_EQ(adlar, (std::vector<std::string>{"ekran.png", "rapor.pdf"}));
}

TEST_F(RaporPdf, ReportNamesAreTakenInOrderAndNeverReplaced) {
  GeciciKlasor k;
  const RaporModeli m = model(kayit(), dosya_listesi({}));
  EXPECT_EQ(yaz(k.yol(), m), k / "rapor.pdf");
  const std::string ilk = test::dosya_oku(k / "rapor.pdf");
  EXPECT_EQ(yaz(k.yol(), m), k / "rapor-2.pdf");
  EXPECT_EQ(test::dosya_oku(k / "rapor.pdf"), ilk);

  // Only "rapor-2.pdf" there: the first name is free again.
  GeciciKlasor k2;
  test::dosya_yaz(k2 / "rapor-2.pdf", "eski");
  EXPECT_EQ(yaz(k2.yol(), m), k2 / "rapor.pdf");
  EXPECT_EQ(test::dosya_oku(k2 / "rapor-2.pdf"), "eski");

  // The report file has no name while it is written: dropped, it leaves nothing; the names
  // all taken meanwhile, it gets none of them and leaves nothing either.
  GeciciKlasor k4;
  const sistem::dosya::Klasor kl4 = sistem::dosya::Klasor::ac(k4.yol());
  {
    _YeniRapor r = _yeni_dosya(kl4);
    ASSERT_EQ(r.cihaz->write("%PDF-1.4\n"), 9);
    EXPECT_TRUE(fs::is_empty(k4.yol()));
  }
  EXPECT_TRUE(fs::is_empty(k4.yol()));
  {
    _YeniRapor r = _yeni_dosya(kl4);
    for (const std::string& ad : _rapor_adlari()) test::dosya_yaz(k4 / ad, "baskasi");
    r.cihaz->close();
    EXPECT_THROW(r.dosya->adlandir(_rapor_adlari()), DosyaVar);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(k4.yol()), fs::directory_iterator()), 99);
  for (const std::string& ad : _rapor_adlari()) EXPECT_EQ(test::dosya_oku(k4 / ad), "baskasi");

  // All 99 names taken: refused, nothing changed, no "rapor-100.pdf" or "rapor-1.pdf".
  GeciciKlasor k3;
  test::dosya_yaz(k3 / "rapor.pdf", "1");
  for (int n = 2; n <= 99; ++n) {
    test::dosya_yaz(k3 / ("rapor-" + std::to_string(n) + ".pdf"), std::to_string(n));
  }
  std::string mesaj;
  EXPECT_EQ(hata_turu([&] { yaz(k3.yol(), m); }, &mesaj), "DosyaVar");
  EXPECT_EQ(mesaj, "no free report file name");
  EXPECT_EQ(std::distance(fs::directory_iterator(k3.yol()), fs::directory_iterator()), 99);
  EXPECT_EQ(test::dosya_oku(k3 / "rapor.pdf"), "1");
  EXPECT_EQ(test::dosya_oku(k3 / "rapor-99.pdf"), "99");

  // A folder that does not exist has no free name either.
  EXPECT_EQ(hata_turu([&] { yaz(k.yol() / "yok", m); }), "DosyaVar");
}

constexpr const char* RAPOR_KLASORU = "KESTROVA_RAPOR_KLASORU";

// Run only by the test below, in a program of its own: writes one report into the capture
// folder named by KESTROVA_RAPOR_KLASORU.
TEST_F(RaporPdf, DISABLED_RaporYazan) {
  const char* klasor = std::getenv(RAPOR_KLASORU);
  if (!klasor) GTEST_SKIP();
  yaz(fs::path(klasor), model(kayit(), dosya_listesi({"ekran.png"})));
}

// Whether the process `pid` holds a file of `klasor` open for writing.
bool _yaziyor(pid_t pid, const fs::path& klasor) {
  const std::string on = klasor.string() + "/";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code okuma;
    if (!fs::read_symlink(e.path(), okuma).string().starts_with(on) || okuma) continue;
    const std::string bilgi =
        test::surec_dosyasi(pid, ("fdinfo/" + e.path().filename().string()).c_str());
    const auto i = bilgi.find("flags:");
    if (i == std::string::npos) continue;
    if ((std::stoul(bilgi.substr(i + 6), nullptr, 8) & O_ACCMODE) != O_RDONLY) return true;
  }
  return false;
}

// A real kill -9 of a process writing the report, at moments spread over its writing: no
// report stands that is not whole, and nothing else of the write stays in the folder; a run
// that is not killed leaves one whole report.
TEST_F(RaporPdf, AKillWhileTheReportIsWrittenLeavesNoReportStanding) {
  GeciciKlasor g;
  const fs::path k = g / "yakalama";
  const fs::path gecici = g / "gecici";  // the writer's own temporary folders, which a kill leaves
  fs::create_directories(k);
  fs::create_directories(gecici);
  png_yaz(k / "ekran.png", 1366, 8000);
  // What the writer is started with, made before the fork.
  const std::string kendisi = fs::read_symlink("/proc/self/exe").string();
  std::vector<std::string> ortam_metni = {std::string(RAPOR_KLASORU) + "=" + k.string(),
                                          "TMPDIR=" + gecici.string()};
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("TMPDIR=")) ortam_metni.emplace_back(*e);
  std::vector<char*> ortam;
  for (auto& e : ortam_metni) ortam.push_back(e.data());
  ortam.push_back(nullptr);
  std::string a0 = kendisi, a1 = "--gtest_filter=RaporPdf.DISABLED_RaporYazan",
              a2 = "--gtest_also_run_disabled_tests";
  char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
  // The writer's output goes to a file of its own, read where it failed.
  const fs::path gunluk = g / "yazan.log";
  const int cikti = ::open(gunluk.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  ASSERT_GE(cikti, 0);
  struct Kapat {
    int fd;
    ~Kapat() { ::close(fd); }
  } kapat{cikti};
  // Starts the writer and waits until it writes into the folder; false when it ended first.
  auto baslat = [&](pid_t& pid) {
    pid = ::fork();
    if (pid == 0) {
      ::dup2(cikti, 1);
      ::dup2(cikti, 2);
      ::execve(argv[0], argv, ortam.data());
      ::_exit(127);
    }
    const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < son) {
      if (_yaziyor(pid, k)) return true;
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  // What the folder holds: the screenshot and whole reports alone; the number of reports.
  auto yalniz_butun_raporlar = [&] {
    int sayi = 0;
    for (const auto& e : fs::directory_iterator(k)) {
      const std::string ad = e.path().filename();
      if (ad == "ekran.png") continue;
      EXPECT_TRUE(ad.starts_with("rapor") && ad.ends_with(".pdf")) << ad;
      const std::string icerik = test::dosya_oku(e.path());
      EXPECT_TRUE(icerik.starts_with("%PDF-") && icerik.find("%%EOF", icerik.size() - 8) !=
                                                     std::string::npos)
          << ad << " holds " << icerik.size() << " bytes";
      EXPECT_EQ(calistir({"pdfinfo", e.path().string()}).cikis_kodu, 0) << ad;
      ++sayi;
    }
    return sayi;
  };

  // Not killed: how long it writes, as measured here.
  pid_t pid = -1;
  ASSERT_TRUE(baslat(pid)) << "the writer never wrote into the folder: "
                           << test::dosya_oku(gunluk);
  const auto bas = std::chrono::steady_clock::now();
  int durum = 0;
  ASSERT_EQ(::waitpid(pid, &durum, 0), pid);
  const auto sure = std::chrono::steady_clock::now() - bas;
  ASSERT_TRUE(WIFEXITED(durum) && WEXITSTATUS(durum) == 0) << durum << test::dosya_oku(gunluk);
  EXPECT_EQ(yalniz_butun_raporlar(), 1);
  fs::remove(k / "rapor.pdf");

  int olduruldu = 0;
  for (double oran : {0.0, 0.2, 0.4, 0.6, 0.8, 0.95}) {
    SCOPED_TRACE(oran);
    for (const std::string& ad : _rapor_adlari()) fs::remove(k / ad);
    if (!baslat(pid)) continue;  // it was done before it was seen writing
    std::this_thread::sleep_for(
        std::chrono::duration_cast<std::chrono::microseconds>(sure * oran));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_EQ(::waitpid(pid, &durum, 0), pid);
    if (WIFSIGNALED(durum)) ++olduruldu;
    // At most the one report, and that one whole (a writer killed once it was named leaves it).
    const int raporlar = yalniz_butun_raporlar();
    EXPECT_LE(raporlar, 1);
    if (!WIFSIGNALED(durum)) {
      EXPECT_EQ(raporlar, 1);
    }
  }
  // The kills did land while the report was written.
  EXPECT_GE(olduruldu, 3);
}

TEST_F(RaporPdf, AFailureWhilePaintingLeavesNoReportFile) {
  // A screenshot whose header reads but whose pixels do not decode.
  GeciciKlasor k;
  png_yaz(k / "ekran.png", 300, 200);
  std::string png = test::dosya_oku(k / "ekran.png");
  png.resize(png.size() / 2);
  ASSERT_TRUE(QImageReader(QString::fromStdString((k / "ekran.png").string())).size().isValid());
  test::dosya_yaz(k / "ekran.png", png);
  const RaporModeli m = model(kayit(), dosya_listesi({"ekran.png"}));
  EXPECT_EQ(hata_turu([&] { yaz(k.yol(), m); }), "GecersizDeger");
  EXPECT_FALSE(fs::exists(k / "rapor.pdf"));

  // A language text naming a field its key is not given: the lookup's error passes on.
  AnahtarDilleri bozuk(std::map<std::string, std::string>{{"rapor.altbilgi", "{ozet} {yok}"}});
  bozuk.yukle("en");
  GeciciKlasor k2;
  EXPECT_EQ(hata_turu([&] { yaz(k2.yol(), model(kayit(), dosya_listesi({}))); }), "AnahtarHatasi");
  EXPECT_TRUE(fs::is_empty(k2.yol()));
  // The same name is free for the next attempt.
  dil_yukle("en");
  EXPECT_EQ(yaz(k2.yol(), model(kayit(), dosya_listesi({}))), k2 / "rapor.pdf");
}

TEST_F(RaporPdf, VerificationStepsNameAStoredReplyAndTheSystemsDigestCommand) {
  AnahtarDilleri diller;
  diller.yukle("en");
  struct Durum {
    std::vector<DamgaSonucu> damgalar;
    std::vector<std::string> kodlar;  // the replies the stamp step names, in order
  };
  const std::vector<Durum> durumlar = {
      // No stamp, so no reply in the folder: no stamp step at all.
      {{}, {}},
      {{basarisiz("xyz", "refused"), gecerli("globalsign", "2024-05-01T10:00:09Z")}, {"globalsign"}},
      {{gecerli("globalsign", "2024-05-01T10:00:09Z"), gecerli("digicert", "2024-05-01T10:00:09Z")},
       {"globalsign", "digicert"}},
      {{basarisiz("globalsign", ""), basarisiz("xyz", "")}, {}},
  };
  for (const Durum& d : durumlar) {
    const RaporModeli m = model(kayit(), dosya_listesi({}), d.damgalar);
    const std::string h = _html(m);
    // The Verify page checks the stamps offline only where there is one to check.
    const char* uygulama =
        d.kodlar.empty() ? "rapor.dogrulama.uygulama_damgasiz" : "rapor.dogrulama.uygulama";
    EXPECT_NE(h.find("<p>1. " + _e(ceviri::D(uygulama, {{"urun", m.urun}})) + "</p>"),
              std::string::npos)
        << h;
    std::string adim;
    for (const auto& kod : d.kodlar) {
      adim += "<p style=\"white-space:pre\"><span style=\"font-family:Consolas\">openssl ts "
              "-verify -data manifest.json -in damga-" + kod +
              ".tsr -CAfile /etc/ssl/certs/ca-certificates.crt</span></p>";
    }
    if (d.kodlar.empty()) {
      EXPECT_EQ(h.find("openssl ts"), std::string::npos);
      EXPECT_EQ(h.find("<p>3. "), std::string::npos);
    } else {
      EXPECT_NE(h.find("<p>3. rapor.dogrulama.damga(kokler=/etc/ssl/certs/ca-certificates.crt)</p>" +
                       adim),
                std::string::npos)
          << d.kodlar.front();
      // The revocation note speaks of certificates that were checked.
      EXPECT_NE(h.find("damga.iptal_notu"), std::string::npos);
    }
    if (d.kodlar.empty()) {
      EXPECT_EQ(h.find("damga.iptal_notu"), std::string::npos);
    }
    EXPECT_EQ(h.find("damga-xyz.tsr"), std::string::npos);
    EXPECT_NE(h.find("<p>2. rapor.dogrulama.ozet</p><p style=\"white-space:pre\">"
                     "<span style=\"font-family:Consolas\">sha256sum manifest.json</span></p>"),
              std::string::npos);
    EXPECT_EQ(h.find("certutil"), std::string::npos);
  }
}

// Why a stamp was not had, in words of either language: never a type name, one text per cause.
TEST_F(RaporPdf, AStampNotHadIsExplainedInWords) {
  const std::vector<std::pair<std::string, std::string>> durumlar = {
      {"BaglantiHatasi", "could not connect"},
      {"BaglantiReddedildi", "could not connect"},
      {"BaglantiKoptu", "the connection broke off"},
      {"TlsHatasi", "the secure connection failed"},
      {"ZamanAsimi", "no answer in time"},
      {"HttpDurumHatasi", "the server answered with an error"},
      {"HttpHatasi", "the answer was not understood"},
      {"DamgaIptal", "not asked, the capture was stopped"},
      {"the reply's status is not granted", "the authority refused the request or sent an invalid stamp"},
      {"IzinYok", "an unexpected error"},
      {"", "an unexpected error"},
  };
  for (const auto& [sorun, metin] : durumlar) EXPECT_EQ(damga_nedeni(sorun), metin) << sorun;
  dil_yukle("tr");
  std::set<std::string> turkce;
  for (const auto& [sorun, metin] : durumlar) {
    const std::string t = damga_nedeni(sorun);
    EXPECT_EQ(t.find("damga.neden"), std::string::npos) << sorun;
    EXPECT_EQ(t.find("Hatasi"), std::string::npos) << sorun;
    EXPECT_NE(t, metin) << sorun;
    turkce.insert(t);
  }
  EXPECT_EQ(turkce.size(), 9u);
  EXPECT_EQ(damga_nedeni("BaglantiHatasi"), "bağlanılamadı");
}

TEST_F(RaporPdf, AFailedRecordingSaysSoInItsVideoRow) {
  AnahtarDilleri diller;
  diller.yukle("en");
  struct Durum {
    const char* video;
    const char* satir;  // the video row's value, nullptr: no video row
  };
  const std::vector<Durum> durumlar = {
      {R"({"dosya": false, "sure_s": 3.0, "kare": 40, "siyah_ornek": 0, "ornek": 2,
           "kesintiler": [], "hata": "the recording did not stop in time"})",
       "rapor.video_hatasi"},
      {R"({"dosya": false, "sure_s": 0.0, "kare": 0, "hata": ""})", nullptr},
      {R"({"dosya": false})", nullptr},
      {R"({"dosya": true, "sure_s": 3.0, "kare": 40, "hata": ""})", "rapor.video(kare=40;sure=3.0)"},
  };
  for (const Durum& d : durumlar) {
    Deger k = kayit();
    k["video"] = cekirdek::json::oku(d.video);
    const std::string yakalama =
        arasi(_html(model(k, dosya_listesi({}))), "<h2>rapor.bolum.yakalama", "<h2>");
    if (d.satir) {
      EXPECT_EQ(say(yakalama, "<tr>"), 10u) << d.video;
      EXPECT_NE(yakalama.find(std::string("<b>rapor.alan.video</b></td><td>") + d.satir + "</td>"),
                std::string::npos)
          << d.video;
    } else {
      EXPECT_EQ(say(yakalama, "<tr>"), 9u) << d.video;
    }
    EXPECT_EQ(yakalama.find("did not stop"), std::string::npos);  // the error text is not printed
  }
  // In the real languages the row says that the recording failed.
  dil_yukle("en");
  Deger k = kayit();
  k["video"] = cekirdek::json::oku(R"({"dosya": false, "kare": 40, "hata": "x"})");
  EXPECT_NE(_html(model(k, dosya_listesi({}))).find("The recording failed"), std::string::npos);
}

TEST_F(RaporPdf, EveryDigestComesOutOfThePdfTextWholeAndOnOneLine) {
  // Digests full of "ff", which a proportional font would set as one ligature glyph.
  std::string ozet;
  for (int i = 0; i < 32; ++i) ozet += "ff";
  const std::string dosya_ozeti = "0ff1ff2ff3ff4ff5ff6ff7ff8ff9ffaffbffcffdffeffff0ff1ff2ff3ff4ff5f";
  ASSERT_EQ(dosya_ozeti.size(), 64u);
  for (const char* dil : {"en", "tr"}) {
    dil_yukle(dil);
    GeciciKlasor k;
    png_yaz(k / "ekran.png", 1366, 3000);
    auto dosyalar = dosya_listesi({"ekran.png"});
    dosyalar[0].sha256 = dosya_ozeti;
    dosyalar.back().sha256 = ozet;  // the screenshot's digest also stands in a sentence
    const RaporModeli m = cekirdek::rapor::olustur(
        kayit(),
        cekirdek::manifest::olustur(dosyalar, "2024-05-01T10:00:09+00:00", "Tessavane", "1.0.1"),
        ozet, {gecerli("digicert", "2024-05-01T10:00:12Z")});
    const fs::path pdf = yaz(k.yol(), m);
    const auto sayfalar = sayfa_metinleri(pdf);
    ASSERT_GE(sayfalar.size(), 3u);
    std::string metin;
    for (std::size_t i = 0; i < sayfalar.size(); ++i) {
      metin += sayfalar[i];
      // The footer of every page, text and screenshot pages alike.
      EXPECT_NE(sayfalar[i].find("Manifest SHA-256 " + ozet + " · "), std::string::npos)
          << dil << " page " << i + 1 << ":\n" << sayfalar[i];
    }
    // No ligature anywhere in the text layer (U+FB00 to U+FB06 are EF AC 80 to EF AC 86).
    EXPECT_EQ(metin.find("\xEF\xAC"), std::string::npos) << dil;
    // The summary's and the files section's manifest digest rows: the whole digest on one line.
    std::size_t satir = 0;
    std::istringstream satirlar(metin);
    for (std::string s; std::getline(satirlar, s);) {
      if (s == ozet) ++satir;
      const bool kesik = s.size() > 40 && s.size() < ozet.size() && ozet.starts_with(s);
      EXPECT_FALSE(kesik) << dil << ": a digest cut after " << s.size() << " digits";
    }
    EXPECT_EQ(satir, 2u) << dil << ":\n" << metin;
    // The files table: the digest beside its file's size; the command of verification step 3.
    EXPECT_NE(metin.find(" " + dosya_ozeti + "\n"), std::string::npos) << dil;
    EXPECT_NE(metin.find("openssl ts -verify -data manifest.json -in damga-digicert.tsr -CAfile "
                         "/etc/ssl/certs/ca-certificates.crt\n"),
              std::string::npos)
        << dil;
    EXPECT_NE(metin.find(ozet + ")"), std::string::npos) << dil;  // the screenshot sentence
  }
}

// The verification steps of a report on a stamped capture folder, read out of the PDF in both
// languages: each command comes out whole on a line of its own ("damga-digicert.tsr" with its
// hyphen), names no placeholder to fill in, and runs as written inside the capture folder (the
// system's root list standing for the test authority's root); the stamp command is the README's.
// The English report holds no Turkish word of the recipe.
TEST_F(RaporPdf, TheVerificationCommandsComeOutWholeAndRunAsWritten) {
  GeciciKlasor yakalama;
  const fs::path k = yakalama.yol();
  png_yaz(k / "ekran.png", 1366, 900);
  test::dosya_yaz(k / "yakalama.json", "{}");
  const auto yazilan = sistem::paket::manifest_yaz(k, "2024-05-01T10:00:09+00:00", "Tessavane", "1.0.1");
  test::TsaPki pki;
  test::YerelTsa tsa({test::tsa_imzasi(pki), {}, {}, 0}, pki.klasor() / "tsa");
  const auto damgalar = sistem::paket::damgala(
      k, yazilan.ozet, {{"digicert", tsa.adres("/")}, {"globalsign", tsa.adres("/tsa/r6advanced1")}},
      pki.kok().pem);
  ASSERT_EQ(damgalar.size(), 2u);
  ASSERT_TRUE(damgalar[0].gecerli && damgalar[1].gecerli) << damgalar[0].sorun << damgalar[1].sorun;
  const RaporModeli m = cekirdek::rapor::olustur(kayit(), cekirdek::manifest::oku(yazilan.bayt),
                                                 yazilan.ozet, damgalar);
  const std::string beni_oku = test::dosya_oku(test::kaynak_kok() / "README.md");
  const auto komut = [](const std::string& tsa) {
    return "openssl ts -verify -data manifest.json -in damga-" + tsa +
           ".tsr -CAfile /etc/ssl/certs/ca-certificates.crt";
  };
  for (const char* dil : {"en", "tr"}) {
    SCOPED_TRACE(dil);
    dil_yukle(dil);
    const fs::path pdf = yaz(k, m);
    std::string metin;
    for (const std::string& s : sayfa_metinleri(pdf)) metin += s;
    std::vector<std::string> komutlar;
    std::istringstream satirlar(metin);
    for (std::string s; std::getline(satirlar, s);) {
      if (s.find("sha256sum") != std::string::npos || s.find("openssl") != std::string::npos)
        komutlar.push_back(s);
    }
    ASSERT_EQ(komutlar,
              (std::vector<std::string>{"sha256sum manifest.json", komut("digicert"), komut("globalsign")}))
        << metin;
    EXPECT_NE(beni_oku.find("\n" + komut("digicert") + "\n"), std::string::npos);
    EXPECT_NE(beni_oku.find("\nsha256sum manifest.json\n"), std::string::npos);
    for (const std::string& c : komutlar) {
      SCOPED_TRACE(c);
      const std::string yerel = std::regex_replace(
          c, std::regex("/etc/ssl/certs/ca-certificates\\.crt"), pki.kok().pem.string());
      const auto s = calistir({"/bin/bash", "-c", "cd '" + k.string() + "' && " + yerel});
      EXPECT_EQ(s.cikis_kodu, 0) << s.cikti << s.hata;
      if (c.starts_with("sha256sum")) {
        EXPECT_EQ(s.cikti, yazilan.ozet + "  manifest.json\n");
      } else {
        EXPECT_NE(s.cikti.find("Verification: OK"), std::string::npos) << s.hata;
      }
    }
    EXPECT_EQ(metin.find("kok.pem"), std::string::npos);
    EXPECT_EQ(metin.find("damgadigicert"), std::string::npos);
    if (std::string_view(dil) == "en") {
      for (const char* tr : {"kök", "kok", "sertifika", "damga sağlayıcı"})
        EXPECT_EQ(metin.find(tr), std::string::npos) << tr;
    }
    fs::remove(pdf);
  }
}

// The head of the files table never stands alone at the foot of a page: with the capture table
// above it one line longer at a time (a dismissed dialog per line), the table's head comes
// down to the page foot and over it, and at every step it stands on the page of the table's
// first row, as the section's heading does.
TEST_F(RaporPdf, TheFilesTableHeadNeverStandsAloneAtAPageFoot) {
  AnahtarDilleri diller;
  diller.yukle("en");
  GeciciKlasor k;
  Deger dialogsuz = kayit();
  dialogsuz["goruntu"] = cekirdek::json::oku(R"({"yontem": "tam", "adet": 0})");
  // The page of the first line holding `parca` in `sayfalar`; -1 when none does.
  const auto sayfasi = [](const std::vector<std::string>& sayfalar, const std::string& parca) {
    for (std::size_t i = 0; i < sayfalar.size(); ++i)
      if (sayfalar[i].find(parca) != std::string::npos) return static_cast<int>(i);
    return -1;
  };
  struct Yer {
    int baslik, bas, ilk_satir;
  };
  const auto yerler = [&](int diyalog) {
    Deger d = dialogsuz;
    Deger liste = Deger::array();
    for (int i = 0; i < diyalog; ++i)
      liste.push_back(cekirdek::json::oku(
          R"({"tur": "alert", "mesaj": "m", "kesik": false, "adim": "yukleniyor"})"));
    d["diyaloglar"] = Deger::object();
    d["diyaloglar"]["adet"] = diyalog;
    d["diyaloglar"]["liste"] = liste;
    const fs::path pdf = yaz(k.yol(), model(d, dosya_listesi({})));
    const auto sayfalar = sayfa_metinleri(pdf);
    fs::remove(pdf);
    // The table's first row: the first path in the manifest's order.
    return Yer{sayfasi(sayfalar, "rapor.bolum.dosyalar"), sayfasi(sayfalar, "rapor.tablo.yol"),
               sayfasi(sayfalar, "sayfa.mhtml")};
  };
  // Coarse steps until the head has gone over a page foot, then every line of the last step.
  int once = 0;
  const int ilk_sayfa = yerler(0).bas;
  ASSERT_GE(ilk_sayfa, 0);
  int adim = 0;
  for (adim = 8; adim <= 160; adim += 8) {
    if (yerler(adim).bas != ilk_sayfa) break;
    once = adim;
  }
  ASSERT_LE(adim, 160) << "the head never went over a page foot";
  for (int n = once; n <= adim; ++n) {
    SCOPED_TRACE(n);
    const Yer y = yerler(n);
    ASSERT_GE(y.bas, 0);
    EXPECT_EQ(y.bas, y.ilk_satir);
    EXPECT_EQ(y.baslik, y.bas);
  }
}

// A document the browser showed in a viewer of its own: its capture row of the page's title says
// that the viewer has none, rather than standing empty, and the page size names the viewer's
// window; a page's rows say what they say of a page.
TEST_F(RaporPdf, ADocumentsTitleAndSizeRowsSayWhatTheyAre) {
  AnahtarDilleri diller;
  diller.yukle("en");
  Deger k = kayit();
  k["baslik"] = "";
  k["belge"] = cekirdek::json::oku(R"({"tur": "application/pdf", "goruntuleyici": "pdf",
      "arsivlendi": true, "boyut": 1281892, "sha256": ")" + H2 + R"(", "neden": null,
      "goruntu": "ilk_sayfa"})");
  std::string yakalama =
      arasi(_html(model(k, dosya_listesi({"ekran.png"}))), "<h2>rapor.bolum.yakalama", "<h2>");
  EXPECT_NE(yakalama.find("<b>rapor.alan.baslik</b></td><td>rapor.belge.baslik_yok</td>"),
            std::string::npos)
      << yakalama;
  EXPECT_NE(yakalama.find("<b>rapor.alan.sayfa_boyutu</b></td><td>rapor.belge.boyut(boy=10,000;en=1,366)</td>"),
            std::string::npos)
      << yakalama;
  // A title the viewer had is kept.
  k["baslik"] = "belge.pdf";
  yakalama = arasi(_html(model(k, dosya_listesi({"ekran.png"}))), "<h2>rapor.bolum.yakalama", "<h2>");
  EXPECT_NE(yakalama.find("<b>rapor.alan.baslik</b></td><td>belge.pdf</td>"), std::string::npos)
      << yakalama;
  // A page: its title and its size as measured.
  k["belge"] = Deger();
  k["baslik"] = "";
  yakalama = arasi(_html(model(k, dosya_listesi({"ekran.png"}))), "<h2>rapor.bolum.yakalama", "<h2>");
  EXPECT_EQ(yakalama.find("rapor.belge.baslik_yok"), std::string::npos);
  EXPECT_NE(yakalama.find("<td>rapor.px(boy=10,000;en=1,366)</td>"), std::string::npos) << yakalama;
  // The real texts of both languages.
  k = kayit();
  k["baslik"] = "";
  k["belge"] = cekirdek::json::oku(R"({"tur": "application/pdf", "goruntuleyici": "pdf",
      "arsivlendi": true, "boyut": 1281892, "sha256": ")" + H2 + R"(", "neden": null,
      "goruntu": "ilk_sayfa"})");
  for (const char* dil : {"en", "tr"}) {
    dil_yukle(dil);
    const _Bicim b;
    const std::string h = _html(model(k, dosya_listesi({"ekran.png"})));
    EXPECT_NE(h.find(_e(ceviri::D("rapor.belge.baslik_yok"))), std::string::npos) << dil;
    EXPECT_NE(h.find(_e(ceviri::D("rapor.belge.boyut", {{"en", b.tam(1366.0)}, {"boy", b.tam(10000.0)}}))),
              std::string::npos)
        << dil;
  }
}

// Long files tables break over several pages at different rows, some of their cells wrapped
// over several lines: every line of text stands in the text layer exactly once, on the page
// that shows it, and no word lies beyond the printable area (a line of the next or the
// previous page painted beyond the clip, hidden but found by a search).
TEST_F(RaporPdf, EveryLineIsInTheTextLayerOnceAcrossPageBreaks) {
  const double kenar = KENAR_MM * 72.0 / 25.4;  // the page margin in points
  for (const int adet : {70, 155, 260}) {
    SCOPED_TRACE(adet);
    GeciciKlasor k;
    std::vector<std::string> adlar;
    for (int i = 0; i < adet; ++i) {
      // Every fifth name so long that its cell wraps over several lines.
      char ad[40];
      std::snprintf(ad, sizeof ad, "veri/parca-%04d", i);
      adlar.push_back(std::string(ad) + (i % 5 == 4 ? "/" + std::string(120, 'k') + "/son.bin" : ".bin"));
    }
    auto dosyalar = dosya_listesi(adlar);
    // Digests of their own, whose first wrapped line names the file's number.
    for (std::size_t i = 3; i < dosyalar.size(); ++i) {
      char bas[24];
      std::snprintf(bas, sizeof bas, "%08zu", i);
      dosyalar[i].sha256 = bas + std::string(56, 'e');
    }
    const fs::path pdf = yaz(k.yol(), model(kayit(), dosyalar));
    const auto sayfalar = sayfa_metinleri(pdf);
    ASSERT_GE(sayfalar.size(), 2u);
    // Each word's box inside the page's margins, as poppler places it.
    auto kutular = calistir({"pdftotext", "-bbox", pdf.string(), "-"});
    ASSERT_EQ(kutular.cikis_kodu, 0) << kutular.hata;
    std::istringstream kutu_satirlari(kutular.cikti);
    double sayfa_boyu = 0;
    int kelimeler = 0;
    for (std::string s; std::getline(kutu_satirlari, s);) {
      if (std::sscanf(s.c_str(), " <page width=\"%*f\" height=\"%lf\"", &sayfa_boyu) == 1) continue;
      double x0, y0, x1, y1;
      if (std::sscanf(s.c_str(), " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0, &x1, &y1) != 4)
        continue;
      ++kelimeler;
      EXPECT_GE(y0, kenar - 1) << s;
      EXPECT_LE(y1, sayfa_boyu - kenar + 1) << s;
    }
    EXPECT_GT(kelimeler, adet);
    // The tail of each long name, on the last line of its cell.
    int sonlar = 0;
    for (const std::string& s : sayfalar)
      for (auto j = s.find("/son.bin"); j != std::string::npos; j = s.find("/son.bin", j + 1)) ++sonlar;
    EXPECT_EQ(sonlar, adet / 5);
    std::size_t onceki_sayfa = 0;
    for (std::size_t n = 0; n < adlar.size(); ++n) {
      // "veri/parca-NNNN" on the name cell's first line, the digest's number on its own.
      char ozet_basi[24];
      std::snprintf(ozet_basi, sizeof ozet_basi, "%08zueeee", n + 3);
      std::size_t sayfa = 0;
      for (const std::string& aranan : {adlar[n].substr(0, 15), std::string(ozet_basi)}) {
        int kez = 0;
        for (std::size_t i = 0; i < sayfalar.size(); ++i) {
          for (auto j = sayfalar[i].find(aranan); j != std::string::npos; j = sayfalar[i].find(aranan, j + 1)) {
            ++kez;
            sayfa = i;
          }
        }
        EXPECT_EQ(kez, 1) << aranan;
      }
      // The rows run forward through the pages.
      EXPECT_GE(sayfa, onceki_sayfa) << adlar[n];
      onceki_sayfa = sayfa;
    }
    EXPECT_GT(onceki_sayfa, 0u);
  }
}

TEST_F(RaporPdf, AFullDiskLeavesNoReportAndRaises) {
  GeciciKlasor k;
  png_yaz(k / "ekran.png", 1366, 3000);
  const RaporModeli m = model(kayit(), dosya_listesi({"ekran.png"}));
  for (long long sinir : {0LL, 10000LL, 100000LL}) {
    std::string tur;
    {
      test::DosyaBoyuSiniri dolu(sinir);
      tur = hata_turu([&] { iscide_yaz(k.yol(), m); });
    }
    EXPECT_EQ(tur, "SistemHatasi") << sinir;
    EXPECT_FALSE(fs::exists(k / "rapor.pdf")) << sinir;
  }
  // With room again the same name is taken, and the file is a whole PDF, 0600 whatever the
  // umask.
  const mode_t eski_umask = ::umask(022);
  const fs::path pdf = yaz(k.yol(), m);
  ::umask(eski_umask);
  EXPECT_EQ(pdf, k / "rapor.pdf");
  EXPECT_GT(std::stoi(pdfinfo(pdf)["Pages"]), 1);
  EXPECT_GT(fs::file_size(pdf), 100000u);
  struct stat st {};
  ASSERT_EQ(::stat(pdf.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A disk that is really full (a small tmpfs, which needs root to mount): the report's failure
// is DiskDolu, so that the capture can say the disk is full, and no report stays.
TEST_F(RaporPdf, ARealFullDiskRaisesDiskDolu) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  GeciciKlasor k;
  const fs::path kok = k / "dolu";
  fs::create_directories(kok);
  const auto mt = calistir({"mount", "-t", "tmpfs", "-o", "size=64k,mode=0700", "tmpfs", kok.string()});
  if (mt.cikis_kodu != 0) GTEST_SKIP() << "no tmpfs could be mounted here: " << mt.hata;
  struct Ayir {
    fs::path k;
    ~Ayir() { calistir({"umount", "-l", k.string()}); }
  } ayir{kok};
  png_yaz(kok / "ekran.png", 1366, 3000);
  const RaporModeli m = model(kayit(), dosya_listesi({"ekran.png"}));
  EXPECT_EQ(hata_turu([&] { iscide_yaz(kok, m); }), "DiskDolu");
  EXPECT_FALSE(fs::exists(kok / "rapor.pdf"));
}

// Fixed parts are said of screens otherwise than of a full-page picture, a long page taken
// screen by screen names the screens' width, and the places where screens did not meet are
// counted.
TEST_F(RaporPdf, TheNotesOfScreensNameTheirWidthTheFixedPartsAndWhereTheyDidNotMeet) {
  AnahtarDilleri diller;
  diller.yukle("en");
  struct Durum {
    const char* goruntu;
    std::vector<std::string> beklenen;
  };
  for (const Durum& d : std::vector<Durum>{
           {R"({"yontem": "ekran", "adet": 7, "ekran_px": [1366, 813], "konumlar": [0],)"
            R"( "bosluklar": [[1500, 1540], [3000, 3010]]})",
            {"rapor.not.uzun_sayfa_ekran(ekran=7;en=1,366;px=813)",
             "rapor.not.sabit_ogeler_ekran(ekran=7;px=813)",
             "rapor.not.ekran_arasi_bosluk(bosluk=2)"}},
           // The screens of a pane that recorded what the parts at its edges hid.
           {R"({"yontem": "oge", "adet": 4, "ekran_px": [1366, 813], "konumlar": [0],)"
            R"( "sabit_px": [[60, 40]], "bosluklar": []})",
            {"rapor.not.uzun_sayfa_ekran(ekran=4;en=1,366;px=813)",
             "rapor.not.sabit_ogeler_ekran(ekran=4;px=813)",
             "rapor.not.ekran_arasi_bosluk(bosluk=0)"}},
           {R"({"yontem": "tam", "adet": 1, "kapsanan_px": 3000})",
            {"rapor.not.uzun_sayfa_ekran(ekran=1;en=0;px=0)",
             "rapor.not.sabit_ogeler(ekran=1;px=0)",
             "rapor.not.ekran_arasi_bosluk(bosluk=0)"}}}) {
    SCOPED_TRACE(d.goruntu);
    Deger k = kayit();
    k["notlar"] = Deger::array({"uzun_sayfa_ekran", "sabit_ogeler", "ekran_arasi_bosluk"});
    k["goruntu"] = cekirdek::json::oku(d.goruntu);
    const std::string yakalama =
        arasi(_html(model(k, dosya_listesi({"ekran.png"}))), "<h2>rapor.bolum.yakalama", "<h2>");
    std::string hepsi;
    for (const auto& b : d.beklenen) hepsi += (hepsi.empty() ? "<td>" : "<br>") + b;
    EXPECT_NE(yakalama.find(hepsi + "</td>"), std::string::npos) << yakalama;
  }
}

}  // namespace
}  // namespace kestrova::arayuz::rapor_pdf

int main(int argc, char** argv) {
  // The user's folders stay untouched: everything Qt or fontconfig might write goes to a
  // temporary home.
  kestrova::test::GeciciKlasor ev;
  kestrova::test::kullanici_klasorlerini_yonlendir(ev);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication uygulama(argc, argv);
  kestrova::arayuz::rapor_pdf::resim_siniri_kur();  // as start-up sets it
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
