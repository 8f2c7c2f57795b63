// The program's pictures, read without an image codec, come out as the system's PNG decoder reads them.
#include <gtest/gtest.h>

#include <windows.h>

#include <wincodec.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/pictures.h"
#include "resource_ids.h"

namespace {

// Premultiplied BGRA of a 32-bit top-down DIB section.
std::vector<BYTE> Pixels(HBITMAP bitmap, int* width = nullptr, int* height = nullptr) {
  // GetObjectW fills the whole DIBSECTION only for a DIB section, so any other handle, or null,
  // gives an empty vector and the caller's size assertion fails.
  DIBSECTION dib{};
  if (!bitmap || GetObjectW(bitmap, sizeof dib, &dib) != sizeof dib) return {};
  if (width) *width = dib.dsBm.bmWidth;
  if (height) *height = dib.dsBm.bmHeight;
  const auto* bits = static_cast<const BYTE*>(dib.dsBm.bmBits);
  // Rows are taken as tightly packed, which holds at 4 bytes per pixel: a 16x16 picture gives 1024
  // bytes.
  return {bits, bits + static_cast<size_t>(dib.dsBm.bmWidth) * dib.dsBm.bmHeight * 4};
}

// The resource decoded by WIC at its own size, premultiplied BGRA.
std::vector<BYTE> DecodedBySystem(int resource_id, UINT* width, UINT* height) {
  // Type 10 is RT_RCDATA, so the resource holds the raw PNG bytes.
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(resource_id), MAKEINTRESOURCEW(10));
  auto* bytes = static_cast<BYTE*>(LockResource(LoadResource(nullptr, found)));
  const DWORD size = SizeofResource(nullptr, found);
  std::vector<BYTE> pixels;
  IWICImagingFactory* factory = nullptr;
  IWICStream* stream = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICFormatConverter* converter = nullptr;
  // The && chain stops at the first failed call, which leaves pixels empty. Converting to
  // 32bppPBGRA matches Pixels' layout, so the two can be compared byte by byte.
  if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory))) &&
      SUCCEEDED(factory->CreateStream(&stream)) && SUCCEEDED(stream->InitializeFromMemory(bytes, size)) &&
      SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
      SUCCEEDED(decoder->GetFrame(0, &frame)) && SUCCEEDED(frame->GetSize(width, height)) &&
      SUCCEEDED(factory->CreateFormatConverter(&converter)) &&
      SUCCEEDED(converter->Initialize(frame, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                      WICBitmapPaletteTypeCustom))) {
    // Each row is width*4 bytes: a 20x30 frame needs 2400.
    pixels.resize(static_cast<size_t>(*width) * *height * 4);
    if (FAILED(converter->CopyPixels(nullptr, *width * 4, static_cast<UINT>(pixels.size()), pixels.data())))
      pixels.clear();
  }
  // Only the objects that were made get released, in the reverse order of their creation.
  for (IUnknown* object : std::initializer_list<IUnknown*>{converter, frame, decoder, stream, factory})
    if (object) object->Release();
  return pixels;
}

}  // namespace

TEST(Pictures, ReadLikeTheSystemDecoderAndScaleToTheAskedSize) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  for (const int id : {IDR_SIDE_PICTURE, IDR_BTN_BACK, IDR_BTN_NEXT, IDR_BTN_EXIT, IDR_BTN_BROWSE, IDR_BTN_DATABASE}) {
    UINT width = 0, height = 0;
    const std::vector<BYTE> expected = DecodedBySystem(id, &width, &height);
    ASSERT_FALSE(expected.empty()) << id;
    // Asked for at the decoded size, the loader should not rescale, so every byte should match.
    HBITMAP own = app::LoadPngBitmap(id, static_cast<int>(width), static_cast<int>(height));
    const std::vector<BYTE> got = Pixels(own);
    ASSERT_EQ(got.size(), expected.size()) << id;
    int worst = 0;
    // The largest difference over every channel of every pixel.
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - expected[i]));
    EXPECT_LE(worst, 1) << "resource " << id;  // premultiplying may round the other way
    DeleteObject(own);

    // Scaled to twice its size: the size asked for, the corners of the picture where they were.
    HBITMAP big = app::LoadPngBitmap(id, static_cast<int>(width * 2), static_cast<int>(height * 2));
    int big_width = 0, big_height = 0;
    const std::vector<BYTE> scaled = Pixels(big, &big_width, &big_height);
    EXPECT_EQ(big_width, static_cast<int>(width * 2));
    EXPECT_EQ(big_height, static_cast<int>(height * 2));
    // Doubling both sides gives four times the bytes.
    ASSERT_EQ(scaled.size(), expected.size() * 4);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(scaled[c], expected[c], 2) << "resource " << id;
    const size_t last = expected.size() - 4, big_last = scaled.size() - 4;
    // The bottom-right pixel: for a 10x10 source, byte 396 against byte 1596 of the 20x20 copy.
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(scaled[big_last + c], expected[last + c], 2) << "resource " << id;
    DeleteObject(big);
  }
  CoUninitialize();
}
