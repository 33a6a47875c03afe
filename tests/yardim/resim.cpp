/*
 * Turns PNG files into rows of RGB bytes, by an in-process decoder first and by an ffmpeg run when
 * that one declines. The decoder checks the header, joins the compressed chunks, inflates them in
 * one go and then undoes the row filters from top to bottom, since each row depends on the one
 * before. The ffmpeg path takes its dimensions from the same header fields and checks the output's
 * size against them. Failures there are recorded as non-fatal test failures and give an empty
 * picture.
 */
#include "yardim/resim.hpp"

#include "yardim/yardim.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <optional>

namespace kestrova::test {
namespace {

// Big-endian, so 00 00 01 02 gives 258. The casts through uint8_t stop bytes above 127 from
// sign-extending. The caller must make sure that i + 4 bytes exist.
std::uint32_t _be32(const std::string& b, std::size_t i) {
  return (std::uint32_t(std::uint8_t(b[i])) << 24) | (std::uint32_t(std::uint8_t(b[i + 1])) << 16) |
         (std::uint32_t(std::uint8_t(b[i + 2])) << 8) | std::uint32_t(std::uint8_t(b[i + 3]));
}

const std::string IMZA("\x89PNG\r\n\x1a\n", 8);

// The picture decoded here, or nothing where it is of a kind left to ffmpeg or is broken.
std::optional<Resim> _coz(const std::string& b) {
  // 33 is the 8-byte signature plus a whole IHDR chunk (4 length, 4 type, 13 data, 4 CRC), which
  // keeps the fixed offsets below in range.
  if (b.size() < 33 || b.compare(0, 8, IMZA) != 0 || b.compare(12, 4, "IHDR") != 0)
    return std::nullopt;
  const std::uint32_t en = _be32(b, 16), boy = _be32(b, 20);
  const int derinlik = std::uint8_t(b[24]), tur = std::uint8_t(b[25]);
  const int aralikli = std::uint8_t(b[28]);
  if (derinlik != 8 || (tur != 2 && tur != 6) || aralikli != 0 || en == 0 || boy == 0 ||
      en > 100000 || boy > 1000000)
    return std::nullopt;
  const std::size_t kanal = tur == 6 ? 4 : 3;
  const std::size_t satir = std::size_t{en} * kanal;
  // Each row carries one filter byte in front: 2 by 3 pixels of RGBA give satir = 8 and (8 + 1) *
  // 3 = 27 bytes.
  const std::size_t ham_boyu = (satir + 1) * boy;
  if (ham_boyu > (std::size_t{1} << 32)) return std::nullopt;
  // The image data: every IDAT chunk's bytes, in order, as one zlib stream.
  std::string sikisik;
  for (std::size_t i = 8; i + 12 <= b.size();) {
    const std::uint32_t uzunluk = _be32(b, i);
    // A chunk has 12 bytes besides its data. The loop condition keeps this subtraction from
    // wrapping, and the check keeps the append within the file.
    if (uzunluk > b.size() - i - 12) return std::nullopt;
    if (b.compare(i + 4, 4, "IDAT") == 0) sikisik.append(b, i + 8, uzunluk);
    if (b.compare(i + 4, 4, "IEND") == 0) break;
    i += 12 + std::size_t{uzunluk};
  }
  std::string ham(ham_boyu, '\0');
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(sikisik.data());
  z.avail_in = static_cast<uInt>(sikisik.size());
  z.next_out = reinterpret_cast<Bytef*>(ham.data());
  z.avail_out = static_cast<uInt>(ham.size());
  const int sonuc = inflate(&z, Z_FINISH);
  // The stream must end exactly where the buffer does: a short one leaves avail_out above 0, a
  // longer one does not reach Z_STREAM_END.
  const bool tam = sonuc == Z_STREAM_END && z.avail_out == 0;
  inflateEnd(&z);
  if (!tam) return std::nullopt;
  // Undo each row's filter, against the row above (zeros above the first).
  std::string onceki(satir, '\0');
  Resim r{static_cast<int>(en), static_cast<int>(boy), std::string()};
  r.rgb.resize(std::size_t{en} * boy * 3);
  for (std::uint32_t y = 0; y < boy; ++y) {
    auto* s = reinterpret_cast<std::uint8_t*>(ham.data() + y * (satir + 1));
    const int filtre = s[0];
    std::uint8_t* p = s + 1;
    const auto* u = reinterpret_cast<const std::uint8_t*>(onceki.data());
    for (std::size_t i = 0; i < satir; ++i) {
      // a is the same channel one pixel to the left, already restored because the row is rewritten
      // in place; c is its neighbour in the row above. Both are 0 for the first pixel.
      const int a = i >= kanal ? p[i - kanal] : 0;
      const int c = i >= kanal ? u[i - kanal] : 0;
      const int ust = u[i];
      int tahmin = 0;
      switch (filtre) {
        case 0: break;
        case 1: tahmin = a; break;
        case 2: tahmin = ust; break;
        case 3: tahmin = (a + ust) / 2; break;
        case 4: {
          // Takes the neighbour nearest to a + ust - c, ties going to a and then ust. With a = 10,
          // ust = 20, c = 12: t = 18, the distances are 8, 2 and 6, so 20 is chosen.
          const int t = a + ust - c;
          const int pa = std::abs(t - a), pb = std::abs(t - ust), pc = std::abs(t - c);
          tahmin = pa <= pb && pa <= pc ? a : pb <= pc ? ust : c;
          break;
        }
        default: return std::nullopt;
      }
      // The sum is meant to wrap modulo 256: 250 + 10 is stored as 4.
      p[i] = static_cast<std::uint8_t>(p[i] + tahmin);
    }
    // Keeps the restored row, not the filtered one, as the next row's reference.
    onceki.assign(reinterpret_cast<const char*>(p), satir);
    char* hedef = r.rgb.data() + std::size_t{y} * en * 3;
    for (std::uint32_t x = 0; x < en; ++x) {
      hedef[x * 3] = static_cast<char>(p[x * kanal]);
      hedef[x * 3 + 1] = static_cast<char>(p[x * kanal + 1]);
      hedef[x * 3 + 2] = static_cast<char>(p[x * kanal + 2]);
    }
  }
  return r;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> png_boyu(const std::filesystem::path& yol) {
  const std::string b = dosya_oku(yol);
  EXPECT_GE(b.size(), 24u) << yol;
  if (b.size() < 24 || b.compare(0, 8, IMZA) != 0 || b.compare(12, 4, "IHDR") != 0) {
    ADD_FAILURE() << "not a PNG: " << yol;
    return {0, 0};
  }
  return {_be32(b, 16), _be32(b, 20)};
}

Resim resim_oku_ffmpeg(const std::filesystem::path& yol) {
  const auto [en, boy] = png_boyu(yol);
  auto c = calistir({"ffmpeg", "-v", "error", "-i", yol.string(), "-f", "rawvideo", "-pix_fmt",
                     "rgb24", "-"});
  EXPECT_EQ(c.cikis_kodu, 0) << c.hata;
  // The test for en == 0 matters after a failed header read: 0 by 0 would otherwise match an empty
  // output and pass as a picture.
  if (c.cikti.size() != std::size_t{en} * boy * 3 || en == 0) {
    ADD_FAILURE() << "picture not decoded: " << yol;
    return Resim{};
  }
  return Resim{static_cast<int>(en), static_cast<int>(boy), std::move(c.cikti)};
}

Resim resim_oku(const std::filesystem::path& yol) {
  // A broken file also falls through to ffmpeg, so the test failure is reported there and not by
  // _coz.
  if (auto r = _coz(dosya_oku(yol))) return std::move(*r);
  return resim_oku_ffmpeg(yol);
}

}  // namespace kestrova::test
