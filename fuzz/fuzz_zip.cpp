// The zip reader on an arbitrary file: read the directory, extract every entry, name each one. Whatever
// the bytes, the reader either refuses with zip::Error (a kDamaged failure) or keeps its promises to the caller.
#include <zlib.h>

#include <cstring>
#include <string>

#include "fuzz_text.h"
#include "rules/zip_reader.h"

namespace {

bool IsSuffixOf(std::string_view part, std::string_view whole) {
  return whole.size() >= part.size() && whole.substr(whole.size() - part.size()) == part;
}

void CheckBareName(std::string_view stored) {
  const auto bare = zip::SafeBareName(stored);
  if (!bare) return;
  FUZZ_CHECK(!bare->empty() && *bare != "." && *bare != "..");
  FUZZ_CHECK(IsSuffixOf(*bare, stored));
  FUZZ_CHECK(bare->find_first_of("/\\:<>\"|?*") == std::string::npos);
  FUZZ_CHECK(bare->back() != '.' && bare->back() != ' ');
  for (unsigned char c : *bare) FUZZ_CHECK(c >= 0x20 && c != 0x7F);
  // Taking the bare name again changes nothing.
  FUZZ_CHECK(zip::SafeBareName(*bare) == bare);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input is also a stored name on its own, which reaches the name rules much faster than through a
  // directory record.
  CheckBareName(std::string_view(reinterpret_cast<const char*>(data), size));

  const zip::MemorySource source(std::span<const uint8_t>(data, size));
  // Lower limits than the program's keep one run short; the checks against them are the same.
  zip::Limits limits;
  limits.max_entry_size = 16u << 20;
  limits.max_total_size = 64u << 20;
  limits.max_entries = 4096;
  try {
    const zip::Archive archive(source, limits);
    for (const zip::Entry& entry : archive.Entries()) {
      CheckBareName(entry.name);
      FUZZ_CHECK(entry.size <= limits.max_entry_size);
      uint64_t received = 0;
      uint32_t crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
      try {
        archive.Extract(entry, [&](const void* bytes, size_t n) {
          FUZZ_CHECK(n > 0 && n <= 256 * 1024);
          received += n;
          // Never more than the declared size, even from a stream that goes on inflating.
          FUZZ_CHECK(received <= entry.size);
          crc = static_cast<uint32_t>(crc32(crc, static_cast<const Bytef*>(bytes), static_cast<uInt>(n)));
        });
        FUZZ_CHECK(received == entry.size);
        FUZZ_CHECK(crc == entry.crc32);
        FUZZ_CHECK(!entry.encrypted);
        FUZZ_CHECK(entry.method == 0 || entry.method == 8);
      } catch (const velmora::Failure&) {
      }
    }
  } catch (const velmora::Failure&) {
  }
  return 0;
}
