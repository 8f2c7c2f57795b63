#include "rules/png_reader.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace png {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kMaxSide = 1 << 14;

uint32_t BigEndian(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Undoes the row filters in place; rows are stride bytes after their filter byte.
bool Unfilter(std::vector<uint8_t>& data, size_t rows, size_t stride, size_t bpp) {
  for (size_t y = 0; y < rows; ++y) {
    uint8_t* row = data.data() + y * (stride + 1);
    const uint8_t filter = row[0];
    uint8_t* px = row + 1;
    const uint8_t* up = y ? px - (stride + 1) : nullptr;
    for (size_t x = 0; x < stride; ++x) {
      const int a = x >= bpp ? px[x - bpp] : 0, b = up ? up[x] : 0, c = up && x >= bpp ? up[x - bpp] : 0;
      switch (filter) {
        case 0: break;
        case 1: px[x] = static_cast<uint8_t>(px[x] + a); break;
        case 2: px[x] = static_cast<uint8_t>(px[x] + b); break;
        case 3: px[x] = static_cast<uint8_t>(px[x] + (a + b) / 2); break;
        case 4: px[x] = static_cast<uint8_t>(px[x] + Paeth(a, b, c)); break;
        default: return false;
      }
    }
  }
  return true;
}

}  // namespace

std::optional<Image> Read(std::span<const uint8_t> file) {
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return std::nullopt;
  uint32_t width = 0, height = 0;
  size_t bpp = 0;
  std::vector<uint8_t> compressed;
  bool ended = false;
  for (size_t at = 8; !ended;) {
    if (file.size() - at < 12) return std::nullopt;
    const uint32_t length = BigEndian(&file[at]);
    if (length > file.size() - at - 12) return std::nullopt;
    const uint8_t* type = &file[at + 4];
    const uint8_t* data = type + 4;
    if (crc32(crc32(0L, nullptr, 0), type, length + 4) != BigEndian(data + length)) return std::nullopt;
    if (std::memcmp(type, "IHDR", 4) == 0) {
      if (length != 13 || at != 8) return std::nullopt;
      width = BigEndian(data);
      height = BigEndian(data + 4);
      const uint8_t depth = data[8], colour = data[9];
      if (depth != 8 || (colour != 6 && colour != 2) || data[10] || data[11] || data[12]) return std::nullopt;
      if (!width || !height || width > kMaxSide || height > kMaxSide) return std::nullopt;
      bpp = colour == 6 ? 4 : 3;
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      compressed.insert(compressed.end(), data, data + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      ended = true;
    } else if (!(type[0] & 0x20)) {
      return std::nullopt;  // a critical chunk we do not know (a palette, for one)
    }
    at += size_t{length} + 12;
  }
  if (!bpp) return std::nullopt;

  const size_t stride = size_t{width} * bpp;
  std::vector<uint8_t> raw((stride + 1) * height);
  uLongf raw_size = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &raw_size, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK ||
      raw_size != raw.size() || !Unfilter(raw, height, stride, bpp))
    return std::nullopt;

  Image image{static_cast<int>(width), static_cast<int>(height), {}};
  image.rgba.resize(size_t{width} * height * 4);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* in = raw.data() + y * (stride + 1) + 1;
    uint8_t* out = image.rgba.data() + y * width * 4;
    for (size_t x = 0; x < width; ++x, in += bpp, out += 4) {
      std::memcpy(out, in, 3);
      out[3] = bpp == 4 ? in[3] : 255;
    }
  }
  return image;
}

}  // namespace png
