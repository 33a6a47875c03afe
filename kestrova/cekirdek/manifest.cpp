#include "kestrova/cekirdek/manifest.hpp"

#include "kestrova/cekirdek/metin.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <string_view>

namespace kestrova::cekirdek::manifest {

namespace {

[[noreturn]] void _red(const char* sebep) { throw ManifestHatasi(sebep); }

bool _ozet_mi(const std::string& s) {
  if (s.size() != 64) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The path rules on a JSON value: a value that is not a text fails the first rule.
const std::string& _yol_kurallari(const json::Deger& d) {
  if (!d.is_string()) _red("path not a normalised string");
  return yol_dogrula(d.get_ref<const std::string&>());
}

bool _bir_mi(const json::Deger& d) {
  // A boolean is no number; the integer 1 and a real equal to 1 are.
  if (d.is_number_integer()) return d.is_number_unsigned() ? d.get<std::uint64_t>() == 1
                                                           : d.get<std::int64_t>() == 1;
  if (d.is_number_float()) return d.get<double>() == 1.0;
  return false;
}

bool _metin_mi(const json::Deger& nesne, const char* anahtar) {
  auto it = nesne.find(anahtar);
  return it != nesne.end() && it->is_string();
}

// The case-folded paths of the entries checked so far, for the test of duplicates. A path
// that folding leaves as it is (ASCII without capitals, the common case) is kept as a view of
// the entry's own text; the test sorts them once at the end instead of keeping a tree.
class _Gorulen {
 public:
  explicit _Gorulen(std::size_t n) { _yollar.reserve(n); }
  void ekle(std::string_view yol) {
    const bool katli = std::all_of(yol.begin(), yol.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80 && !(c >= 'A' && c <= 'Z');
    });
    if (katli) {
      _yollar.emplace_back(yol);
    } else {
      _katlar.push_back(metin::katla(yol));
      _yollar.emplace_back(_katlar.back());
    }
  }
  bool tekrar_var() {
    std::sort(_yollar.begin(), _yollar.end());
    return std::adjacent_find(_yollar.begin(), _yollar.end()) != _yollar.end();
  }

 private:
  std::vector<std::string_view> _yollar;
  std::deque<std::string> _katlar;  // a deque keeps its texts in place as it grows
};

// Checks one entry; its path goes into `gorulen` once it has passed the path rules, which is
// where a repeated path is found: the caller looks for repeats at the first other failure and
// at the end, so the reason given is the one of the first failing entry.
void _girdiyi_denetle(const json::Deger& g, _Gorulen& gorulen) {
  if (!g.is_object() || g.size() != 3 || !g.contains("yol") || !g.contains("boyut") ||
      !g.contains("sha256"))
    _red("bad file entry");
  const std::string& yol = _yol_kurallari(g["yol"]);
  gorulen.ekle(yol);
  const json::Deger& boyut = g["boyut"];
  // is_number_integer holds for signed and unsigned integers, never for booleans or reals.
  if (!boyut.is_number_integer() || (!boyut.is_number_unsigned() && boyut.get<std::int64_t>() < 0))
    _red("bad size");
  const json::Deger& ozet = g["sha256"];
  if (!ozet.is_string() || !_ozet_mi(ozet.get_ref<const std::string&>())) _red("bad digest");
}

// The measured size equals the entry's size (which may be an unsigned integer beyond int64).
bool _boyut_esit(const json::Deger& beklenen, std::int64_t olculen) {
  if (olculen < 0) return false;
  if (beklenen.is_number_unsigned())
    return beklenen.get<std::uint64_t>() == static_cast<std::uint64_t>(olculen);
  if (beklenen.is_number_integer()) return beklenen.get<std::int64_t>() == olculen;
  return false;
}

}  // namespace

const std::string& yol_dogrula(const std::string& yol) {
  if (yol.empty() || !metin::utf8_gecerli(yol) || !metin::nfc_mi(yol))
    _red("path not a normalised string");
  if (yol.front() == '/' || yol.find_first_of(std::string_view("\\:\0", 3)) != std::string::npos)
    _red("path not relative");
  std::size_t bas = 0;
  while (true) {
    std::size_t son = yol.find('/', bas);
    std::string_view parca(yol.data() + bas, (son == std::string::npos ? yol.size() : son) - bas);
    if (parca.empty() || parca == "." || parca == "..") _red("path leaves the folder");
    if (son == std::string::npos) break;
    bas = son + 1;
  }
  return yol;
}

std::string yol_metni(const std::filesystem::path& goreli) {
  std::string s = goreli.generic_string();
  if (!metin::utf8_gecerli(s)) throw GecersizDeger("file name not valid UTF-8");
  return s;
}

Manifest olustur(const std::vector<Girdi>& dosyalar, const std::string& olusturma_utc,
                 const std::string& urun, const std::string& surum,
                 const std::optional<json::Deger>& meta) {
  std::vector<const Girdi*> sirali;
  sirali.reserve(dosyalar.size());
  for (const Girdi& g : dosyalar) {
    yol_dogrula(g.yol);
    sirali.push_back(&g);
  }
  std::stable_sort(sirali.begin(), sirali.end(),
                   [](const Girdi* a, const Girdi* b) { return a->yol < b->yol; });
  // Entries are built member by member into room reserved once (an initializer list would
  // copy every value a second time).
  json::Deger liste = json::Deger::array();
  auto& ogeler = liste.get_ref<json::Deger::array_t&>();
  ogeler.reserve(sirali.size());
  for (const Girdi* g : sirali) {
    json::Deger e(json::Deger::value_t::object);
    auto& uyeler = e.get_ref<json::Deger::object_t&>();
    uyeler.reserve(3);
    uyeler.emplace_back("yol", g->yol);
    uyeler.emplace_back("boyut", g->boyut);
    uyeler.emplace_back("sha256", g->sha256);
    ogeler.push_back(std::move(e));
  }

  json::Deger m = json::Deger::object();
  m["bicim"] = BICIM;
  m["algoritma"] = ALGORITMA;
  m["olusturma_utc"] = olusturma_utc;
  m["urun"] = urun;
  m["surum"] = surum;
  m["dosyalar"] = std::move(liste);
  if (meta && !meta->is_null() && !meta->empty())
    m["meta"] = *meta;
  else
    m["meta"] = json::Deger::object();
  return oku(kanonik(m));
}

std::string kanonik(const Manifest& manifest) {
  // The writer refuses a text that is not valid UTF-8 with KodlamaHatasi.
  return json::yaz(manifest, json::Duzen::KANONIK);
}

namespace {

// The members besides the file entries, in the order `oku` checks them.
void _bas_denetle(const json::Deger& m) {
  if (!m.is_object()) _red("unknown format");
  {
    auto b = m.find("bicim");
    if (b == m.end() || !_bir_mi(*b)) _red("unknown format");
    auto a = m.find("algoritma");
    if (a == m.end() || !a->is_string() || a->get_ref<const std::string&>() != ALGORITMA)
      _red("unknown format");
  }
  auto dosyalar = m.find("dosyalar");
  if (dosyalar == m.end() || !dosyalar->is_array()) _red("fields missing");
  auto meta = m.find("meta");
  if (meta == m.end() || !meta->is_object()) _red("fields missing");
  for (const char* k : {"olusturma_utc", "urun", "surum"})
    if (!_metin_mi(m, k)) _red("fields missing");
}

}  // namespace

Manifest oku(std::string_view ham) {
  json::Deger m;
  try {
    m = json::oku(ham);
  } catch (const GecersizDeger&) {
    std::throw_with_nested(ManifestHatasi("not JSON"));
  }
  _bas_denetle(m);
  auto dosyalar = m.find("dosyalar");
  _Gorulen gorulen(dosyalar->size());
  try {
    for (const json::Deger& g : *dosyalar) _girdiyi_denetle(g, gorulen);
  } catch (const ManifestHatasi&) {
    if (gorulen.tekrar_var()) _red("duplicate path");
    throw;
  }
  if (gorulen.tekrar_var()) _red("duplicate path");
  return m;
}

bool sonradan_eklenen(std::string_view yol) noexcept {
  if (yol.find('/') != std::string_view::npos) return false;
  return yol == DOSYA || yol.ends_with(".tsr") || (yol.starts_with("rapor") && yol.ends_with(".pdf"));
}

namespace {

// One entry of a scan as the comparison sees it.
struct _Olcu {
  const std::string* yol;
  std::int64_t boyut;
  const std::string* sha256;
};

// Walks the manifest's entries (sorted by path, stably) and the scan (sorted, each path once)
// side by side: every entry gives one Fark, every scanned path that no entry names a "fazla",
// all in the order of their paths.
std::vector<Fark> _karsilastir(const Manifest& manifest, const std::vector<_Olcu>& olculen) {
  const json::Deger& liste = manifest.at("dosyalar");
  std::vector<std::pair<const std::string*, const json::Deger*>> girdiler;
  girdiler.reserve(liste.size());
  for (const json::Deger& g : liste)
    girdiler.emplace_back(&g.at("yol").get_ref<const std::string&>(), &g);
  auto yola_gore = [](const auto& a, const auto& b) { return *a.first < *b.first; };
  if (!std::is_sorted(girdiler.begin(), girdiler.end(), yola_gore))
    std::stable_sort(girdiler.begin(), girdiler.end(), yola_gore);

  std::vector<Fark> farklar;
  farklar.reserve(std::max(girdiler.size(), olculen.size()));
  std::size_t j = 0;
  const std::string* onceki = nullptr;  // the path of the entry before
  // The scanned paths below `sinir`: extra ones, except the path the entry before matched.
  auto fazlalar = [&](const std::string* sinir) {
    for (; j < olculen.size() && (!sinir || *olculen[j].yol < *sinir); ++j)
      if (!onceki || *olculen[j].yol != *onceki) farklar.push_back(Fark{*olculen[j].yol, "fazla"});
  };
  for (const auto& [yol, g] : girdiler) {
    fazlalar(yol);
    if (j < olculen.size() && *olculen[j].yol == *yol) {
      const json::Deger& ozet = g->at("sha256");
      const bool ayni = _boyut_esit(g->at("boyut"), olculen[j].boyut) && ozet.is_string() &&
                        ozet.get_ref<const std::string&>() == *olculen[j].sha256;
      farklar.push_back(Fark{*yol, ayni ? "ayni" : "degismis"});
    } else {
      farklar.push_back(Fark{*yol, "eksik"});
    }
    onceki = yol;
  }
  fazlalar(nullptr);
  return farklar;
}

}  // namespace

std::vector<Fark> karsilastir(const Manifest& manifest, const Bulunan& bulunan) {
  std::vector<_Olcu> olculen;
  olculen.reserve(bulunan.size());
  for (const auto& [yol, deger] : bulunan) olculen.push_back({&yol, deger.first, &deger.second});
  return _karsilastir(manifest, olculen);
}

std::vector<Fark> olcumlerle_karsilastir(const Manifest& manifest,
                                         const std::vector<Olcum>& olcumler) {
  std::vector<_Olcu> olculen;
  olculen.reserve(olcumler.size());
  for (const Olcum& o : olcumler) olculen.push_back({&o.yol, o.boyut, &o.sha256});
  auto yola_gore = [](const _Olcu& a, const _Olcu& b) { return *a.yol < *b.yol; };
  if (!std::is_sorted(olculen.begin(), olculen.end(), yola_gore))
    std::sort(olculen.begin(), olculen.end(), yola_gore);
  return _karsilastir(manifest, olculen);
}

struct Karsilastirma::Ic {
  // The entries in reading order, compactly: their paths one after another in one text (entry
  // i ends at `sonlar[i]` and starts where the one before ends), a state byte each, and beside
  // them the size and the raw digest, which are let go as soon as the scan is compared. The
  // Fark records are made only at the end, once the rest is gone.
  struct Beklenen {
    std::uint64_t boyut = 0;
    unsigned char ozet[32] = {};
  };
  enum : std::uint8_t { EKSIK, AYNI, DEGISMIS };
  std::string yollar;
  std::vector<std::uint32_t> sonlar;
  std::vector<std::uint8_t> durumlar;
  std::vector<Beklenen> beklenen;
  // While reading: the entries for the duplicate test (an entry's index, or with the top bit
  // set an index into `katlar`, the case-folded paths that folding changes).
  std::vector<std::uint32_t> gorulen;
  std::deque<std::string> katlar;
  bool reddedildi = false;          // an entry failed; the rest is only parsed
  std::string ilk_red;              // its reason
  std::vector<std::uint32_t> sira;  // the entries by path, when they do not come so
  std::vector<std::string> fazla;   // scanned paths that no entry names

  static constexpr std::uint32_t KATLI = 0x80000000u;

  void basla(std::size_t tahmin) {
    yollar.clear();
    sonlar.clear();
    durumlar.clear();
    beklenen.clear();
    sonlar.reserve(tahmin);
    durumlar.reserve(tahmin);
    beklenen.reserve(tahmin);
    gorulen.clear();
    gorulen.reserve(tahmin);
    katlar.clear();
    reddedildi = false;
    ilk_red.clear();
  }

  std::size_t sayi() const noexcept { return sonlar.size(); }

  std::string_view yol(std::size_t i) const noexcept {
    const std::size_t bas = i ? sonlar[i - 1] : 0;
    return std::string_view(yollar).substr(bas, sonlar[i] - bas);
  }

  std::string_view gorulen_yol(std::uint32_t g) const noexcept {
    return (g & KATLI) ? std::string_view(katlar[g & ~KATLI]) : yol(g);
  }

  void gorulen_ekle(const std::string& y, bool kayitli) {
    const bool katli = std::all_of(y.begin(), y.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x80 && !(c >= 'A' && c <= 'Z');
    });
    if (katli && kayitli) {
      gorulen.push_back(static_cast<std::uint32_t>(sayi() - 1));
    } else {
      katlar.push_back(katli ? y : metin::katla(y));
      gorulen.push_back(static_cast<std::uint32_t>(katlar.size() - 1) | KATLI);
    }
  }

  bool tekrar_var() {
    std::sort(gorulen.begin(), gorulen.end(), [this](std::uint32_t a, std::uint32_t b) {
      return gorulen_yol(a) < gorulen_yol(b);
    });
    return std::adjacent_find(gorulen.begin(), gorulen.end(), [this](std::uint32_t a, std::uint32_t b) {
             return gorulen_yol(a) == gorulen_yol(b);
           }) != gorulen.end();
  }

  // The checks of `_girdiyi_denetle`, on an entry that is not kept as a JSON value.
  void oge(const json::Deger& g) {
    if (reddedildi) return;
    bool kayitli = false;
    try {
      if (!g.is_object() || g.size() != 3 || !g.contains("yol") || !g.contains("boyut") ||
          !g.contains("sha256"))
        _red("bad file entry");
      const std::string& y = _yol_kurallari(g["yol"]);
      const json::Deger& boyut = g["boyut"];
      const json::Deger& ozet = g["sha256"];
      const bool boyut_iyi = boyut.is_number_integer() &&
                             (boyut.is_number_unsigned() || boyut.get<std::int64_t>() >= 0);
      const bool ozet_iyi = ozet.is_string() && _ozet_mi(ozet.get_ref<const std::string&>());
      if (boyut_iyi && ozet_iyi) {
        // The paths come out of the manifest's own bytes, which the caller keeps under
        // KATLI bytes: their sum fits the offsets.
        yollar += y;
        sonlar.push_back(static_cast<std::uint32_t>(yollar.size()));
        durumlar.push_back(EKSIK);
        kayitli = true;
      }
      gorulen_ekle(y, kayitli);
      if (!boyut_iyi) _red("bad size");
      if (!ozet_iyi) _red("bad digest");
      Beklenen e;
      e.boyut = boyut.is_number_unsigned() ? boyut.get<std::uint64_t>()
                                           : static_cast<std::uint64_t>(boyut.get<std::int64_t>());
      const std::string& hex = ozet.get_ref<const std::string&>();
      auto rakam = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
      for (int i = 0; i < 32; ++i)
        e.ozet[i] = static_cast<unsigned char>(rakam(hex[2 * i]) << 4 | rakam(hex[2 * i + 1]));
      beklenen.push_back(e);
    } catch (const ManifestHatasi& h) {
      reddedildi = true;
      ilk_red = h.mesaj();
    }
  }

  std::size_t sirada(std::size_t i) const noexcept { return sira.empty() ? i : sira[i]; }

  // The index of the entry with path `aranan`, or -1.
  std::ptrdiff_t bul(std::string_view aranan) const noexcept {
    const std::size_t n = sayi();
    std::size_t alt = 0, ust = n;
    while (alt < ust) {
      const std::size_t orta = alt + (ust - alt) / 2;
      if (yol(sirada(orta)) < aranan)
        alt = orta + 1;
      else
        ust = orta;
    }
    if (alt < n && yol(sirada(alt)) == aranan) return static_cast<std::ptrdiff_t>(sirada(alt));
    return -1;
  }
};

Karsilastirma::Karsilastirma(std::string_view ham) : _ic(std::make_unique<Ic>()) {
  if (ham.size() >= Ic::KATLI) _red("manifest too large");
  Ic& ic = *_ic;
  // An entry takes at least 97 bytes: room for all of them, taken once.
  const std::size_t tahmin = ham.size() / 97 + 1;
  json::OkumaAyari ayar;
  ayar.akis_anahtari = "dosyalar";
  ayar.akis_basladi = [&ic, tahmin] { ic.basla(tahmin); };
  ayar.akis_ogesi = [&ic](json::Deger&& g) { ic.oge(g); };
  json::Deger m;
  try {
    m = json::oku(ham, ayar);
  } catch (const GecersizDeger&) {
    std::throw_with_nested(ManifestHatasi("not JSON"));
  }
  _bas_denetle(m);
  if (ic.tekrar_var()) _red("duplicate path");
  if (ic.reddedildi) throw ManifestHatasi(ic.ilk_red);
  std::vector<std::uint32_t>().swap(ic.gorulen);
  ic.katlar.clear();
  bool sirali = true;
  for (std::size_t i = 1; sirali && i < ic.sayi(); ++i) sirali = !(ic.yol(i) < ic.yol(i - 1));
  if (!sirali) {
    ic.sira.resize(ic.sayi());
    for (std::size_t i = 0; i < ic.sira.size(); ++i) ic.sira[i] = static_cast<std::uint32_t>(i);
    std::sort(ic.sira.begin(), ic.sira.end(),
              [&](std::uint32_t a, std::uint32_t b) { return ic.yol(a) < ic.yol(b); });
  }
}

Karsilastirma::Karsilastirma(Karsilastirma&&) noexcept = default;
Karsilastirma& Karsilastirma::operator=(Karsilastirma&&) noexcept = default;
Karsilastirma::~Karsilastirma() = default;

std::size_t Karsilastirma::girdi_sayisi() const noexcept { return _ic->sayi(); }

bool Karsilastirma::listeli(std::string_view yol) const noexcept { return _ic->bul(yol) >= 0; }

void Karsilastirma::olcum(std::string_view yol, std::int64_t boyut, std::string_view sha256_ham) {
  const std::ptrdiff_t i = _ic->bul(yol);
  if (i < 0) {
    _ic->fazla.emplace_back(yol);
    return;
  }
  const Ic::Beklenen& b = _ic->beklenen[static_cast<std::size_t>(i)];
  const bool ayni = boyut >= 0 && static_cast<std::uint64_t>(boyut) == b.boyut &&
                    sha256_ham.size() == sizeof b.ozet &&
                    std::memcmp(sha256_ham.data(), b.ozet, sizeof b.ozet) == 0;
  _ic->durumlar[static_cast<std::size_t>(i)] = ayni ? Ic::AYNI : Ic::DEGISMIS;
}

std::vector<Fark> Karsilastirma::farklar() {
  Ic& ic = *_ic;
  // The sizes and digests are no longer needed: let them go before the records are made.
  std::vector<Ic::Beklenen>().swap(ic.beklenen);
  std::sort(ic.fazla.begin(), ic.fazla.end());
  std::vector<Fark> f;
  f.reserve(ic.sayi() + ic.fazla.size());
  // The entries by path and the extra paths (sorted, none an entry's) merged in one pass.
  std::size_t j = 0;
  for (std::size_t k = 0; k < ic.sayi(); ++k) {
    const std::size_t i = ic.sirada(k);
    const std::string_view y = ic.yol(i);
    for (; j < ic.fazla.size() && std::string_view(ic.fazla[j]) < y; ++j)
      f.push_back(Fark{std::move(ic.fazla[j]), "fazla"});
    const std::uint8_t d = ic.durumlar[i];
    f.push_back(Fark{std::string(y), d == Ic::AYNI ? "ayni" : d == Ic::DEGISMIS ? "degismis" : "eksik"});
  }
  for (; j < ic.fazla.size(); ++j) f.push_back(Fark{std::move(ic.fazla[j]), "fazla"});
  *_ic = Ic();
  return f;
}

bool butun_mu(const std::vector<Fark>& farklar) noexcept {
  return std::all_of(farklar.begin(), farklar.end(),
                     [](const Fark& f) { return f.durum == "ayni"; });
}

}  // namespace kestrova::cekirdek::manifest
