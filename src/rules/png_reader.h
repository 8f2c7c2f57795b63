// A reader for the program's own PNG pictures: 8-bit RGBA or RGB, not interlaced (what the picture
// script writes). The pixels are inflated with zlib and unfiltered here, so that showing a picture
// needs no image codec to be loaded before the first window paints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace png {

struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height pixels, 4 bytes each (R, G, B, A), top row first
};

// nullopt for anything else than a whole, well-formed PNG of the accepted kinds (checksums included).
std::optional<Image> Read(std::span<const uint8_t> file);

}  // namespace png
