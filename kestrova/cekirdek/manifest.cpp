#include "kestrova/cekirdek/manifest.hpp"

#include "kestrova/cekirdek/metin.hpp"

#include <algorithm>
#include <exception>
#include <set>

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

void _girdiyi_denetle(const json::Deger& g, std::set<std::string>& gorulen) {
  if (!g.is_object() || g.size() != 3 || !g.contains("yol") || !g.contains("boyut") ||
      !g.contains("sha256"))
    _red("bad file entry");
  const std::string& yol = _yol_kurallari(g["yol"]);
  if (!gorulen.insert(metin::katla(yol)).second) _red("duplicate path");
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

Manifest oku(std::string_view ham) {
  json::Deger m;
  try {
    m = json::oku(ham);
  } catch (const GecersizDeger&) {
    std::throw_with_nested(ManifestHatasi("not JSON"));
  }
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
  std::set<std::string> gorulen;
  for (const json::Deger& g : *dosyalar) _girdiyi_denetle(g, gorulen);
  return m;
}

bool sonradan_eklenen(std::string_view yol) noexcept {
  if (yol.find('/') != std::string_view::npos) return false;
  return yol == DOSYA || yol.ends_with(".tsr") || (yol.starts_with("rapor") && yol.ends_with(".pdf"));
}

std::vector<Fark> karsilastir(const Manifest& manifest, const Bulunan& bulunan) {
  std::vector<Fark> farklar;
  std::set<std::string> beklenen;
  for (const json::Deger& g : manifest.at("dosyalar")) {
    const std::string& yol = g.at("yol").get_ref<const std::string&>();
    beklenen.insert(yol);
    auto it = bulunan.find(yol);
    if (it == bulunan.end()) {
      farklar.push_back({yol, "eksik"});
    } else if (_boyut_esit(g.at("boyut"), it->second.first) && g.at("sha256").is_string() &&
               g.at("sha256").get_ref<const std::string&>() == it->second.second) {
      farklar.push_back({yol, "ayni"});
    } else {
      farklar.push_back({yol, "degismis"});
    }
  }
  for (const auto& [yol, _] : bulunan)
    if (!beklenen.count(yol)) farklar.push_back({yol, "fazla"});
  std::stable_sort(farklar.begin(), farklar.end(),
                   [](const Fark& a, const Fark& b) { return a.yol < b.yol; });
  return farklar;
}

bool butun_mu(const std::vector<Fark>& farklar) noexcept {
  return std::all_of(farklar.begin(), farklar.end(),
                     [](const Fark& f) { return f.durum == "ayni"; });
}

}  // namespace kestrova::cekirdek::manifest
