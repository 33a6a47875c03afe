#include "kestrova/cekirdek/maske.hpp"

#include "kestrova/cekirdek/metin.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace kestrova::cekirdek::maske {

namespace {

bool _ascii_harf(char32_t c) { return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'); }

char32_t _ascii_kucuk(char32_t c) { return c >= U'A' && c <= U'Z' ? c + 32 : c; }

// What a word boundary looks at: Unicode letters and digits, and the underscore.
bool _kelime(char32_t c) { return c == U'_' || metin::harf_veya_rakam_mi(c); }

bool _sema_karakteri(char32_t c) {
  return _ascii_harf(c) || (c >= U'0' && c <= U'9') || c == U'+' || c == U'.' || c == U'-';
}

// The rest of a URL runs up to white space, a quote or an angle bracket.
bool _url_biter(char32_t c) {
  return metin::bosluk_mu(c) || c == U'\'' || c == U'"' || c == U'<' || c == U'>';
}

// Whether `s` holds `onek` at `i`, ASCII letters compared without regard to case.
bool _onek(const std::u32string& s, std::size_t i, std::u32string_view onek) {
  if (s.size() - i < onek.size()) return false;
  for (std::size_t k = 0; k < onek.size(); ++k)
    if (_ascii_kucuk(s[i + k]) != onek[k]) return false;
  return true;
}

// Length of the URL that starts at `i`, or 0: a scheme of 2 to 16 characters and "://", or
// one of the schemes that carry their content without "//".
std::size_t _url_boyu(const std::u32string& s, std::size_t i) {
  const std::size_t n = s.size();
  if (!_ascii_harf(s[i]) || (i > 0 && _kelime(s[i - 1]))) return 0;
  std::size_t j = i + 1;
  while (j < n && j - i - 1 < 16 && _sema_karakteri(s[j])) ++j;
  const std::size_t sema = j - i - 1;
  std::size_t k = 0;
  if (sema >= 1 && sema <= 15 && j + 3 <= n && s[j] == U':' && s[j + 1] == U'/' &&
      s[j + 2] == U'/') {
    k = j + 3;
  } else {
    for (std::u32string_view yalin : {U"data:", U"mailto:", U"javascript:"}) {
      if (_onek(s, i, yalin)) {
        k = i + yalin.size();
        break;
      }
    }
    if (!k) return 0;
  }
  const std::size_t bas = k;
  // data: and javascript: carry markup and script, blanks and quotes among them: they run
  // to the end of the line or a double quote, so that nothing of their content is left.
  const bool icerik = _ascii_kucuk(s[i]) == U'd' || _ascii_kucuk(s[i]) == U'j';
  const bool yalin = s[k - 1] == U':';
  if (k >= n || _url_biter(s[k])) return 0;
  if (yalin && icerik) {
    while (k < n && s[k] != U'\r' && s[k] != U'\n' && s[k] != U'"') ++k;
  } else {
    while (k < n && !_url_biter(s[k])) ++k;
  }
  return k > bas ? k - i : 0;
}

std::u32string _urlleri_maskele(const std::u32string& s) {
  std::u32string d;
  d.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t n = _url_boyu(s, i)) {
      d += U"<url>";
      i += n;
    } else {
      d += s[i++];
    }
  }
  return d;
}

// A mask's own mark ("<url>", "<yol>") at `i`.
bool _isaret(const std::u32string& s, std::size_t i) {
  return s[i] == U'<' && (s.compare(i, 5, U"<url>") == 0 || s.compare(i, 5, U"<yol>") == 0);
}

// What ends every path: a double quote, a line end, a vertical bar, or a mask's mark.
bool _yol_biter(const std::u32string& s, std::size_t i) {
  const char32_t c = s[i];
  return c == U'"' || c == U'\r' || c == U'\n' || c == U'|' || (c == U'<' && _isaret(s, i));
}

// Whether the character before a "/" (or "~", "$HOME", "%2F") lets a path begin there:
// anything but a letter, a digit or one of "_.-+/", so that "a/b", "1/2" and "and/or" stay.
bool _posix_oncesi(const std::u32string& s, std::size_t i) {
  if (i == 0) return true;
  const char32_t c = s[i - 1];
  return !(_kelime(c) || c == U'.' || c == U'-' || c == U'+' || c == U'/');
}

constexpr std::size_t _UNC_BASI = 2;

bool _ayrac(char32_t c) { return c == U'\\' || c == U'/'; }

bool _ascii_rakam(char32_t c) { return c >= U'0' && c <= U'9'; }

// Length of "%NAME%" (a run of up to four, as in "%HOMEDRIVE%%HOMEPATH%") and a separator at
// `i`, or 0. A name holds ASCII letters, digits and "_()-.", as in "%ProgramFiles(x86)%"; no
// name holds "%", so each look ends by the fourth "%" after `i`.
std::size_t _ortam_degiskeni(const std::u32string& s, std::size_t i) {
  const std::size_t n = s.size();
  auto ad_karakteri = [](char32_t c) {
    return _ascii_harf(c) || _ascii_rakam(c) || c == U'_' || c == U'(' || c == U')' ||
           c == U'-' || c == U'.';
  };
  std::size_t j = i;
  for (int grup = 0; grup < 4 && j < n && s[j] == U'%'; ++grup) {
    std::size_t k = j + 1;
    while (k < n && ad_karakteri(s[k])) ++k;
    if (k == j + 1 || k >= n || s[k] != U'%') return 0;
    j = k + 1;
  }
  return j > i && j < n && _ayrac(s[j]) ? j + 1 - i : 0;
}

// Length of "~/", "~\" or "~user/" ("~user\") at `i`, or 0. A user name begins with an
// ASCII letter or "_" and goes on with letters, digits and "_.-", so that "~5/10" stays.
std::size_t _ev_yolu(const std::u32string& s, std::size_t i) {
  const std::size_t n = s.size();
  std::size_t k = i + 1;
  if (k < n && (_ascii_harf(s[k]) || s[k] == U'_')) {
    while (k < n &&
           (_ascii_harf(s[k]) || _ascii_rakam(s[k]) || s[k] == U'_' || s[k] == U'.' || s[k] == U'-'))
      ++k;
  }
  return k < n && _ayrac(s[k]) ? k + 1 - i : 0;
}

// Length of a shell variable that opens a path and its separator at `i`, or 0: "$NAME",
// "${NAME}", and PowerShell's "$env:NAME" and "${env:NAME}", each followed by "/" or "\\"
// ("$HOME\\Dava", "$env:USERPROFILE\\x"). A name begins with an ASCII letter or "_" and goes
// on with letters, digits and "_", so that "$5/month" stays.
std::size_t _kabuk_degiskeni(const std::u32string& s, std::size_t i) {
  const std::size_t n = s.size();
  std::size_t k = i + 1;
  const bool ayracli = k < n && s[k] == U'{';
  if (ayracli) ++k;
  if (_onek(s, k, U"env:")) k += 4;
  if (k >= n || !(_ascii_harf(s[k]) || s[k] == U'_')) return 0;
  while (k < n && (_ascii_harf(s[k]) || _ascii_rakam(s[k]) || s[k] == U'_')) ++k;
  if (ayracli) {
    if (k >= n || s[k] != U'}') return 0;
    ++k;
  }
  return k < n && _ayrac(s[k]) ? k + 1 - i : 0;
}

// Length of a path rooted on the current drive, "\\Users\\ayse\\...", at `i`, or 0: a single
// backslash after a boundary, a first folder name and another backslash. One backslash of a
// doubled pair never opens one, so "\\\\server" stays a UNC path and a JSON-escaped "\\/" a
// POSIX one.
std::size_t _kok_yolu(const std::u32string& s, std::size_t i) {
  const std::size_t n = s.size();
  if (i + 1 >= n || s[i + 1] == U'\\' || (i > 0 && s[i - 1] == U'\\') || !_posix_oncesi(s, i))
    return 0;
  std::size_t k = i + 1;
  while (k < n && !_ayrac(s[k]) && !metin::bosluk_mu(s[k]) && !_yol_biter(s, k)) ++k;
  return k > i + 1 && k < n && s[k] == U'\\' ? 1 : 0;
}

// Whether a drive-relative path ("C:Users\Ayse", "C:Dava 1/x") opens at `i`: a letter at a
// word boundary, ":", a character of the path, and a separator before the next ":" or the
// path's end. The first folder may hold blanks, as any Windows name may; the look ends at the
// next ":", so no place is looked at again by a later opening.
bool _surucuye_gore(const std::u32string& s, std::size_t i) {
  const std::size_t n = s.size();
  if (!_ascii_harf(s[i]) || (i > 0 && _kelime(s[i - 1])) || i + 2 >= n || s[i + 1] != U':')
    return false;
  if (_ayrac(s[i + 2]) || metin::bosluk_mu(s[i + 2]) || _yol_biter(s, i + 2)) return false;
  std::size_t k = i + 2;
  while (k < n && !_ayrac(s[k]) && s[k] != U':' && !_yol_biter(s, k)) ++k;
  return k < n && _ayrac(s[k]);
}

// Length of the opening of a path at `i`, or 0: "C:\", "\\", "\Users\", "C:/", a POSIX "/",
// "~/", "~user/", "$HOME/", "${HOME}\", "$env:NAME\", "%NAME%\", the drive-relative "C:" of
// "C:Users\", and the percent-encoded "%2F" and "C%3A%5C".
std::size_t _yol_basi(const std::u32string& s, std::size_t i) {
  const std::size_t n = s.size();
  const char32_t c = s[i];
  std::size_t bas = 0;
  if (_ascii_harf(c) && i + 2 < n && s[i + 1] == U':') {
    if (s[i + 2] == U'\\') return 3;
    // A forward-slash drive needs a word boundary, so that "failed:/x" is not drive "d:/".
    if (s[i + 2] == U'/' && (i == 0 || !_kelime(s[i - 1]))) return 3;
    if (_surucuye_gore(s, i)) return 2;
  }
  if (c == U'\\') return i + 1 < n && s[i + 1] == U'\\' ? _UNC_BASI : _kok_yolu(s, i);
  if (c == U'/') {
    bas = 1;
  } else if (c == U'~' || c == U'$' || c == U'%') {
    if (!_posix_oncesi(s, i)) return 0;
    if (c == U'~') bas = _ev_yolu(s, i);
    else if (c == U'$') bas = _kabuk_degiskeni(s, i);
    else if (_onek(s, i, U"%2f") || _onek(s, i, U"%5c%5c")) bas = 3;
    else if (c == U'%') bas = _ortam_degiskeni(s, i);
    if (!bas) return 0;
    return i + bas < n && !metin::bosluk_mu(s[i + bas]) && !_yol_biter(s, i + bas) ? bas : 0;
  } else if (_ascii_harf(c) && (i == 0 || !_kelime(s[i - 1])) &&
             (_onek(s, i + 1, U"%3a%5c") || _onek(s, i + 1, U"%3a%2f"))) {
    return 7;
  } else {
    return 0;
  }
  // A "/" opens a path after a boundary and before a character of the path.
  if (!_posix_oncesi(s, i) || i + 1 >= n || metin::bosluk_mu(s[i + 1]) || _yol_biter(s, i + 1))
    return 0;
  return bas;
}

// A path text in the form the mask compares: lower-cased, separators ("/" or "\\", a run of
// them counting as one, so that doubled backslashes compare like single ones) written "\\",
// and "." and ".." segments resolved, never above the path's start: "/opt/tessavane/../../home"
// is judged as "\\home". Two separators at the start keep a UNC path apart.
std::u32string _karsilastirma_bicimi(std::u32string_view yol) {
  const std::u32string kucuk = metin::utf8_coz(metin::kucuk_harf(metin::utf8_kodla(yol)));
  auto ayrac = [](char32_t c) { return c == U'\\' || c == U'/'; };
  const std::size_t n = kucuk.size();
  std::size_t i = 0;
  std::u32string bas;
  if (n >= 2 && ayrac(kucuk[0]) && ayrac(kucuk[1])) bas = U"\\";
  std::vector<std::u32string_view> parcalar;
  const std::u32string_view v(kucuk);
  bool ilk = !(n > 0 && ayrac(kucuk[0]));  // a drive or a relative start stays in place
  while (i < n) {
    while (i < n && ayrac(kucuk[i])) ++i;
    const std::size_t j = i;
    while (i < n && !ayrac(kucuk[i])) ++i;
    if (i == j) break;
    const std::u32string_view p = v.substr(j, i - j);
    if (ilk) {
      bas += p;
      ilk = false;
    } else if (p == U"..") {
      if (!parcalar.empty()) parcalar.pop_back();
    } else if (p != U".") {
      parcalar.push_back(p);
    }
  }
  std::u32string d = bas;
  for (const auto& p : parcalar) {
    d += U'\\';
    d += p;
  }
  if (d.empty() && n > 0) d = U"\\";
  return d;
}

// Whether a matched path lies under one of the safe roots: its comparison form equals a
// root or continues it with a separator.
bool _guvenli_mi(std::u32string_view yol, const std::vector<std::u32string>& kokler) {
  if (kokler.empty()) return false;
  const std::u32string normal = _karsilastirma_bicimi(yol);
  for (const auto& kok : kokler) {
    if (kok.empty() || normal.compare(0, kok.size(), kok) != 0) continue;
    if (normal.size() == kok.size() || kok.back() == U'\\' || normal[kok.size()] == U'\\')
      return true;
  }
  return false;
}

// One pass over the text. Where each path ends is known ahead from two tables built
// backwards, so every character is looked at a bounded number of times, however many paths
// a line holds.
std::u32string _yollari_maskele(const std::u32string& s,
                                const std::vector<std::u32string>& kokler) {
  const std::size_t n = s.size();
  // For every i: the next end of a path at or after i, and the last closing apostrophe (one
  // not followed by a letter or digit) between i and that end. A path that opened after an
  // apostrophe ends there: the last one, so that an apostrophe inside the path (O'Brien' s)
  // cannot leave the rest of the name readable.
  constexpr std::uint32_t YOK = ~std::uint32_t{0};
  std::vector<std::uint32_t> bitis(n + 1), tirnak(n + 1);
  bitis[n] = static_cast<std::uint32_t>(n);
  tirnak[n] = YOK;
  for (std::size_t i = n; i-- > 0;) {
    const bool son = _yol_biter(s, i);
    bitis[i] = son ? static_cast<std::uint32_t>(i) : bitis[i + 1];
    if (son) {
      tirnak[i] = YOK;
    } else if (tirnak[i + 1] != YOK) {
      tirnak[i] = tirnak[i + 1];
    } else {
      tirnak[i] = s[i] == U'\'' && (i + 1 == n || !_kelime(s[i + 1]))
                      ? static_cast<std::uint32_t>(i)
                      : YOK;
    }
  }
  std::u32string d;
  d.reserve(n);
  for (std::size_t i = 0; i < n;) {
    const std::size_t bas = _yol_basi(s, i);
    if (!bas) {
      d += s[i++];
      continue;
    }
    std::size_t son = bitis[i + bas];
    if (i > 0 && s[i - 1] == U'\'' && tirnak[i + bas] != YOK) son = tirnak[i + bas];
    // A path under a safe root stays as it is, but only up to the next path that opens on
    // the same line: that one is judged on its own. Inside a path written with doubled
    // backslashes every pair looks like a UNC opening, so that one counts only after
    // white space.
    std::size_t k = i + bas;
    for (; k < son; ++k) {
      const std::size_t sonraki = _yol_basi(s, k);
      if (sonraki && (sonraki != _UNC_BASI || metin::bosluk_mu(s[k - 1]))) break;
    }
    if (_guvenli_mi(std::u32string_view(s).substr(i, k - i), kokler)) {
      d.append(s, i, k - i);
      i = k;
    } else {
      d += U"<yol>";
      i = son;
    }
  }
  return d;
}

std::vector<std::u32string> _u32_kokler(const std::vector<std::string>& kokler) {
  std::vector<std::u32string> d;
  for (const auto& k : kokler) d.push_back(metin::utf8_coz_yedekli(k));
  return d;
}

// Whether normalised path `a` is `b` or lies inside it.
bool _icinde(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.back() == '\\') a.remove_suffix(1);
  while (b.size() > 1 && b.back() == '\\') b.remove_suffix(1);
  return a == b || (a.size() > b.size() && a.starts_with(b) && (b == "\\" || a[b.size()] == '\\'));
}

}  // namespace

std::string normal_bicim(std::string_view yol) {
  std::u32string d = metin::utf8_coz_yedekli(yol);
  for (auto& c : d)
    if (c == U'/') c = U'\\';
  return metin::kucuk_harf(metin::utf8_kodla(d));
}

std::vector<std::string> guvenli_kokler_bul(const std::string& kurulum,
                                            const std::vector<std::string>& kullanici) {
  if (kurulum.empty()) return {};
  std::string kok = normal_bicim(std::filesystem::path(kurulum).lexically_normal().string());
  while (kok.size() > 1 && kok.back() == '\\') kok.pop_back();
  for (const auto& k : kullanici) {
    if (k.empty()) continue;
    const std::string u = normal_bicim(std::filesystem::path(k).lexically_normal().string());
    if (_icinde(kok, u) || _icinde(u, kok)) return {};
  }
  return {kok};
}

std::u32string maskele_u32(const std::u32string& m, const std::vector<std::u32string>& guvenli) {
  return _yollari_maskele(_urlleri_maskele(m), guvenli);
}

std::string maskele(std::string_view m, const std::vector<std::string>& guvenli) {
  try {
    return metin::utf8_kodla(maskele_u32(metin::utf8_coz_yedekli(m), _u32_kokler(guvenli)));
  } catch (...) {
    // Only memory can run out here; an empty text shows nothing it should not.
    return std::string();
  }
}

}  // namespace kestrova::cekirdek::maske
