#include "kestrova/ceviri.hpp"

#include "kestrova/hata.hpp"
#include "kestrova/sistem/derleme.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace kestrova::ceviri {

namespace {

namespace json = cekirdek::json;
using Tablo = const json::Deger*;

// Module state. Each item is replaced whole: a lookup on another thread takes either the old
// or the new table, never a partly filled one, and holds no lock while it reads. The tables
// are published as pointers to complete, immutable values; a replaced table stays alive for
// the rest of the process, since a lookup on another thread may still be reading it (loads
// are rare: at start and after a change of language). The pointers are written by `yukle` on
// the main thread only.
std::atomic<std::size_t> _kod{1};      // index into DESTEKLENEN: "en" until yukle runs
std::atomic<Tablo> _metin{nullptr};    // the active language's table; none until yukle runs
std::atomic<Tablo> _yedek{nullptr};    // the English table, the fallback
std::mutex _saklanan_kilidi;           // guards the list below, never taken by a lookup
// Never destroyed: a thread still looking a text up while the process ends reads valid tables.
auto& _saklanan = *new std::vector<std::unique_ptr<const json::Deger>>;

// The language folder chosen by diller_dizini_ayarla; empty means beside the executable.
std::mutex _dizin_kilidi;
std::string _dizin;

Tablo _sakla(json::Deger d) {
  auto t = std::make_unique<const json::Deger>(std::move(d));
  Tablo p = t.get();
  std::lock_guard<std::mutex> k(_saklanan_kilidi);
  _saklanan.push_back(std::move(t));
  return p;
}

std::size_t _kod_sirasi(std::string_view kod) {
  for (std::size_t i = 0; i < DESTEKLENEN.size(); ++i)
    if (DESTEKLENEN[i] == kod) return i;
  return 1;  // "en"
}

std::string _dosya_oku(const std::string& yol) {
  int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) errno_hatasi_at("cannot open the language file");
  std::string icerik;
  char tampon[65536];
  for (;;) {
    ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      sistem_hatasi_at(e, "cannot read the language file");
    }
    if (n == 0) break;
    icerik.append(tampon, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return icerik;
}

// The text of `anahtar` in one table, or nullptr when the table lacks it (absent, empty,
// null, or not a text).
const std::string* _bul(Tablo t, std::string_view anahtar) {
  if (!t || !t->is_object()) return nullptr;
  auto it = t->find(anahtar);
  if (it == t->end() || !it->is_string()) return nullptr;
  const auto& s = it->get_ref<const std::string&>();
  return s.empty() ? nullptr : &s;
}

bool _rakamlar_mi(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string _doldur(std::string_view metin, const std::vector<Alan>& alanlar) {
  std::string sonuc;
  sonuc.reserve(metin.size());
  std::size_t i = 0;
  while (i < metin.size()) {
    char c = metin[i];
    if (c == '}') {
      if (i + 1 < metin.size() && metin[i + 1] == '}') {
        sonuc += '}';
        i += 2;
        continue;
      }
      throw GecersizDeger("single '}' in a text");
    }
    if (c != '{') {
      sonuc += c;
      ++i;
      continue;
    }
    if (i + 1 < metin.size() && metin[i + 1] == '{') {
      sonuc += '{';
      i += 2;
      continue;
    }
    std::size_t son = i + 1;
    while (son < metin.size() && metin[son] != '}') {
      if (metin[son] == '{') throw GecersizDeger("'{' inside a placeholder");
      ++son;
    }
    if (son >= metin.size()) throw GecersizDeger("single '{' in a text");
    std::string_view ad = metin.substr(i + 1, son - i - 1);
    if (ad.empty() || _rakamlar_mi(ad)) throw SiraHatasi("positional placeholder in a text");
    if (ad.find_first_of(".[]:!") != std::string_view::npos)
      throw GecersizDeger("placeholder with more than a field name");
    const Alan* bulunan = nullptr;
    for (const Alan& a : alanlar)
      if (a.ad == ad) bulunan = &a;  // the last field of a name counts
    if (!bulunan) throw AnahtarHatasi("no value for a placeholder");
    sonuc += bulunan->deger.metin();
    i = son + 1;
  }
  return sonuc;
}

}  // namespace

std::string DILLER() {
  {
    std::lock_guard<std::mutex> k(_dizin_kilidi);
    if (!_dizin.empty()) return _dizin;
  }
  std::filesystem::path exe = sistem::derleme::exe_yolu();
  return (exe.parent_path() / "kestrova" / "diller").string();
}

void diller_dizini_ayarla(const std::string& dizin) {
  std::lock_guard<std::mutex> k(_dizin_kilidi);
  _dizin = dizin;
}

json::Deger _oku(std::string_view kod) {
  std::filesystem::path yol = std::filesystem::path(DILLER()) / (std::string(kod) + ".json");
  return json::oku(_dosya_oku(yol.string()));
}

void yukle(std::string_view kod) {
  std::size_t sira = _kod_sirasi(kod);
  _kod.store(sira);
  auto yukle_bir = [](std::string_view k) {
    json::Deger t = _oku(k);
    if (!t.is_object()) throw GecersizDeger("language file is not a JSON object");
    return _sakla(std::move(t));
  };
  _yedek.store(yukle_bir("en"), std::memory_order_release);
  _metin.store(yukle_bir(DESTEKLENEN[sira]), std::memory_order_release);
}

std::string etkin_dil() { return std::string(DESTEKLENEN[_kod.load()]); }

std::string D(std::string_view anahtar, std::initializer_list<Alan> alanlar) {
  Tablo metin = _metin.load(std::memory_order_acquire);
  Tablo yedek = _yedek.load(std::memory_order_acquire);
  const std::string* s = _bul(metin, anahtar);
  if (!s) s = _bul(yedek, anahtar);
  std::string_view kaynak = s ? std::string_view(*s) : anahtar;
  if (alanlar.size() == 0) return std::string(kaynak);
  return _doldur(kaynak, std::vector<Alan>(alanlar));
}

std::string Dc(std::string_view anahtar, long long sayi, std::initializer_list<Alan> alanlar) {
  const std::string tam = std::string(anahtar) + (sayi == 1 ? ".bir" : ".cok");
  Tablo metin = _metin.load(std::memory_order_acquire);
  Tablo yedek = _yedek.load(std::memory_order_acquire);
  const std::string* s = _bul(metin, tam);
  if (!s) s = _bul(yedek, tam);
  std::vector<Alan> hepsi{Alan("sayi", sayi)};
  hepsi.insert(hepsi.end(), alanlar.begin(), alanlar.end());
  return _doldur(s ? std::string_view(*s) : std::string_view(tam), hepsi);
}

}  // namespace kestrova::ceviri
