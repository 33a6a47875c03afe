#include "kestrova/cekirdek/vaka.hpp"

#include "kestrova/cekirdek/metin.hpp"

#include <array>
#include <string>

namespace kestrova::cekirdek::vaka {

namespace {

bool _yasak_mi(char32_t c) {
  if (c <= 0x1F) return true;
  switch (c) {
    case U'"': case U'*': case U'/': case U':': case U'<':
    case U'>': case U'?': case U'\\': case U'|':
      return true;
    default:
      return false;
  }
}

// CON, PRN, AUX, NUL, COM1..COM9, LPT1..LPT9.
const std::array<std::string, 22> _AYRILMIS = [] {
  std::array<std::string, 22> a{"CON", "PRN", "AUX", "NUL"};
  for (int i = 1; i <= 9; ++i) {
    a[3 + i] = "COM" + std::to_string(i);
    a[12 + i] = "LPT" + std::to_string(i);
  }
  return a;
}();

bool _ayrilmis_mi(std::u32string_view kok) {
  if (kok.size() < 3 || kok.size() > 4) return false;
  std::string buyuk;
  for (char32_t c : kok) {
    if (c >= U'a' && c <= U'z') c -= 0x20;
    if (c > 0x7F) return false;
    buyuk.push_back(static_cast<char>(c));
  }
  for (const std::string& a : _AYRILMIS)
    if (a == buyuk) return true;
  return false;
}

// Cuts at every run of white space, drops the empty pieces and joins them with one space.
std::u32string _daralt(std::u32string_view s) {
  std::u32string sonuc;
  bool bosluk_bekliyor = false;
  for (char32_t c : s) {
    if (metin::bosluk_mu(c)) {
      bosluk_bekliyor = !sonuc.empty();
      continue;
    }
    if (bosluk_bekliyor) sonuc.push_back(U' ');
    bosluk_bekliyor = false;
    sonuc.push_back(c);
  }
  return sonuc;
}

// Trailing spaces and full stops, in any mix.
void _sondan_temizle(std::u32string& s) {
  while (!s.empty() && (s.back() == U' ' || s.back() == U'.')) s.pop_back();
}

// The UTF-8 length of one code point.
std::size_t _bayt(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Drops code points from the end until the UTF-8 form takes at most `azami` bytes; true when
// something was dropped.
bool _kes(std::u32string& s, std::size_t azami) {
  std::size_t toplam = 0;
  for (char32_t c : s) toplam += _bayt(c);
  bool kesildi = false;
  while (toplam > azami && !s.empty()) {
    toplam -= _bayt(s.back());
    s.pop_back();
    kesildi = true;
  }
  return kesildi;
}

}  // namespace

std::string klasor_adi(std::string_view ad) {
  std::u32string s = _daralt(metin::utf8_coz(ad));
  for (char32_t& c : s)
    if (_yasak_mi(c)) c = U'-';
  if (s.size() > AZAMI_UZUNLUK) s.resize(AZAMI_UZUNLUK);
  _sondan_temizle(s);
  if (s.find_first_not_of(U'-') == std::u32string::npos) throw GecersizAd(std::string(ad));
  const bool ayrilmis = _ayrilmis_mi(std::u32string_view(s).substr(0, s.find(U'.')));
  // A reserved stem is at most four letters before a full stop, so the byte cut never reaches
  // it; what is left keeps at least that stem or, for a long name, more than 60 code points.
  if (_kes(s, AZAMI_BAYT - EK_PAYI - (ayrilmis ? 1 : 0))) _sondan_temizle(s);
  if (ayrilmis) s.push_back(U'_');
  return metin::utf8_kodla(s);
}

std::string numarali_ad(std::string_view klasor_adi, unsigned long n) {
  const std::string ek = " (" + std::to_string(n) + ")";
  std::u32string s = metin::utf8_coz(klasor_adi);
  _kes(s, AZAMI_BAYT > ek.size() ? AZAMI_BAYT - ek.size() : 0);
  return metin::utf8_kodla(s) + ek;
}

json::Deger veri(std::string_view ad, std::string_view olusturma) {
  json::Deger d = json::Deger::object();
  d["bicim"] = BICIM;
  d["ad"] = metin::utf8_kodla(_daralt(metin::utf8_coz(ad)));
  d["olusturma"] = std::string(olusturma);
  return d;
}

std::pair<std::string, std::string> oku(const json::Deger& veri_sozlugu) {
  const json::Deger& d = veri_sozlugu;
  if (!d.is_object()) throw GecersizDeger("unknown case file format");
  auto b = d.find("bicim");
  bool bir = b != d.end() &&
             ((b->is_number_unsigned() && b->get<std::uint64_t>() == 1) ||
              (b->is_number_integer() && !b->is_number_unsigned() && b->get<std::int64_t>() == 1) ||
              (b->is_number_float() && b->get<double>() == 1.0));
  if (!bir) throw GecersizDeger("unknown case file format");
  auto ad = d.find("ad");
  auto olusturma = d.find("olusturma");
  if (ad == d.end() || !ad->is_string() || ad->get_ref<const std::string&>().empty() ||
      olusturma == d.end() || !olusturma->is_string())
    throw GecersizDeger("case file fields missing");
  return {ad->get<std::string>(), olusturma->get<std::string>()};
}

}  // namespace kestrova::cekirdek::vaka
