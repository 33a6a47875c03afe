// The pixels of a PNG picture (a capture's screenshot, a replay's) as rows of RGB bytes.
//
// The browser's pictures (8 bits per sample, RGB or RGBA, not interlaced) are decoded here with
// zlib, which is some ten times quicker than a run of ffmpeg per picture; any other kind of PNG
// goes to ffmpeg. Alpha is dropped, as ffmpeg's rgb24 output drops it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace kestrova::test {

struct Resim {
  int en = 0, boy = 0;
  std::string rgb;  // boy rows of en * 3 bytes
  std::array<int, 3> piksel(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * en + x) * 3;
    return {std::uint8_t(rgb[i]), std::uint8_t(rgb[i + 1]), std::uint8_t(rgb[i + 2])};
  }
};

// Width and height from a PNG's header; (0, 0) where the file is no PNG.
std::pair<std::uint32_t, std::uint32_t> png_boyu(const std::filesystem::path& yol);

// The picture at `yol`; empty (0 by 0) where it could not be read, with a test failure.
Resim resim_oku(const std::filesystem::path& yol);

// The same through ffmpeg alone, whatever the kind of PNG (the decoder's own test compares the
// two).
Resim resim_oku_ffmpeg(const std::filesystem::path& yol);

}  // namespace kestrova::test
