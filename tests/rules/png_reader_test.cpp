#include "rules/png_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void PutBigEndian(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void Chunk(Bytes& out, const char* type, const Bytes& data) {
  PutBigEndian(out, static_cast<uint32_t>(data.size()));
  Bytes body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutBigEndian(out, static_cast<uint32_t>(crc32(0L, body.data(), static_cast<uInt>(body.size()))));
}

int PaethOf(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// A PNG of the given pixels (RGBA, or RGB with bpp 3); row y is written with filter filters[y % size].
Bytes Encode(int width, int height, const Bytes& pixels, int bpp, const std::vector<int>& filters,
             uint8_t interlace = 0) {
  const size_t stride = static_cast<size_t>(width) * bpp;
  Bytes raw;
  for (int y = 0; y < height; ++y) {
    const int filter = filters[static_cast<size_t>(y) % filters.size()];
    raw.push_back(static_cast<uint8_t>(filter));
    const uint8_t* row = &pixels[y * stride];
    const uint8_t* up = y ? row - stride : nullptr;
    for (size_t x = 0; x < stride; ++x) {
      const int a = x >= static_cast<size_t>(bpp) ? row[x - bpp] : 0, b = up ? up[x] : 0,
                c = up && x >= static_cast<size_t>(bpp) ? up[x - bpp] : 0;
      const int predictor[] = {0, a, b, (a + b) / 2, PaethOf(a, b, c)};
      raw.push_back(static_cast<uint8_t>(row[x] - (filter < 5 ? predictor[filter] : 0)));
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(size);
  compress(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
  packed.resize(size);

  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutBigEndian(header, static_cast<uint32_t>(width));
  PutBigEndian(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, static_cast<uint8_t>(bpp == 4 ? 6 : 2), 0, 0, interlace});
  Chunk(png, "IHDR", header);
  Chunk(png, "tEXt", Bytes{'a', 0, 'b'});  // an ancillary chunk is passed over
  // The data split over two IDAT chunks, as encoders do for large pictures.
  Chunk(png, "IDAT", Bytes(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2)));
  Chunk(png, "IDAT", Bytes(packed.begin() + static_cast<long>(packed.size() / 2), packed.end()));
  Chunk(png, "IEND", {});
  return png;
}

Bytes Pixels(int width, int height, int bpp) {
  Bytes pixels(static_cast<size_t>(width) * height * bpp);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 37 + (i / 7) * 91) ^ (i >> 3));
  return pixels;
}

}  // namespace

// Every row filter, alone and mixed, in RGBA and RGB, gives back the pixels that were written.
TEST(PngReader, ReadsEveryFilterInBothColourKinds) {
  const std::vector<std::vector<int>> filter_cases = {{0}, {1}, {2}, {3}, {4}, {0, 1, 2, 3, 4}};
  for (const int bpp : {4, 3}) {
    for (const auto& filters : filter_cases) {
      const int width = 13, height = 9;
      const Bytes pixels = Pixels(width, height, bpp);
      const auto image = png::Read(Encode(width, height, pixels, bpp, filters));
      ASSERT_TRUE(image) << "bpp " << bpp << ", first filter " << filters[0];
      EXPECT_EQ(image->width, width);
      EXPECT_EQ(image->height, height);
      Bytes expected;
      for (size_t i = 0; i < pixels.size(); i += static_cast<size_t>(bpp)) {
        expected.insert(expected.end(), pixels.begin() + static_cast<long>(i),
                        pixels.begin() + static_cast<long>(i) + 3);
        expected.push_back(bpp == 4 ? pixels[i + 3] : 255);
      }
      EXPECT_EQ(image->rgba, expected) << "bpp " << bpp << ", first filter " << filters[0];
    }
  }
}

// Whatever is not a whole, well-formed picture of the accepted kind is refused, never half read.
TEST(PngReader, RefusesDamagedOrOtherPictures) {
  const Bytes good = Encode(4, 3, Pixels(4, 3, 4), 4, {4});
  ASSERT_TRUE(png::Read(good));
  struct Case {
    const char* name;
    Bytes file;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"cut short", Bytes(good.begin(), good.end() - 20)});
  Bytes signature = good;
  signature[1] = 'Q';
  cases.push_back({"other signature", signature});
  Bytes checksum = good;
  checksum[40] ^= 0x01;  // inside the IHDR or the first chunk after it
  cases.push_back({"checksum", checksum});
  cases.push_back({"interlaced", Encode(4, 3, Pixels(4, 3, 4), 4, {0}, 1)});
  Bytes filter = Encode(4, 3, Pixels(4, 3, 4), 4, {5});
  cases.push_back({"unknown row filter", filter});
  for (const auto& c : cases) EXPECT_FALSE(png::Read(c.file)) << c.name;
}
