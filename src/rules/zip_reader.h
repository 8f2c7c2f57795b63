// A small reader for zip archives: lists the central directory and streams
// stored (method 0) and deflated (method 8) entries through zlib.
//
// Accepted: one-disk archives with an end record (optionally followed by a
// comment), Zip64 end records and Zip64 extra fields, data descriptors (sizes
// and CRC are taken from the central directory), UTF-8 names (general-purpose
// flag bit 11), Info-ZIP Unicode path fields, and CP437 names otherwise.
// Refused (a velmora::Failure of kind kDamaged, see Error below): multi-disk and encrypted archives, other methods,
// central and local headers that disagree, entries whose bytes overlap or run
// outside the file, entry data whose CRC-32 or size differs from the central
// directory, and archives beyond the configured Limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "rules/failure.h"

namespace zip {

// The refusal the reader throws: a kDamaged failure whose detail is the reader's own complaint in ASCII
// ("zip: central directory truncated"); Complaint gives that text back.
velmora::Failure Error(const std::string& complaint);
std::string Complaint(const velmora::Failure& failure);

// Random-access byte source (the platform gives a file, tests give memory).
struct Source {
  virtual ~Source() = default;
  virtual uint64_t Size() const = 0;
  // Fills buf with exactly n bytes starting at offset; throws Error on a short read.
  virtual void ReadAt(uint64_t offset, void* buf, size_t n) const = 0;
};

class MemorySource final : public Source {
 public:
  // Views bytes that the caller keeps alive for the life of this object.
  explicit MemorySource(std::span<const uint8_t> bytes);
  // Owns the bytes.
  explicit MemorySource(std::vector<uint8_t> bytes);
  MemorySource(const MemorySource&) = delete;
  MemorySource& operator=(const MemorySource&) = delete;

  uint64_t Size() const override;
  void ReadAt(uint64_t offset, void* buf, size_t n) const override;

 private:
  std::vector<uint8_t> owned_;
  std::span<const uint8_t> bytes_;
};

struct Entry {
  std::string name;  // stored name as UTF-8 (flag bit 11 => UTF-8, else CP437 converted to UTF-8)
  bool is_folder = false;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;
  uint64_t local_header_offset = 0;
  bool encrypted = false;  // listed, but Extract refuses it
};

struct Limits {
  uint64_t max_entry_size = 1ull << 31;  // declared uncompressed size of one entry
  uint64_t max_total_size = 4ull << 30;  // sum of the declared uncompressed sizes
  uint32_t max_entries = 65535;
};

class Archive {
 public:
  // Reads the central directory; throws Error if it is unreadable or beyond
  // the limits. src must outlive the Archive.
  explicit Archive(const Source& src, Limits limits = {});
  Archive(const Source&& src, Limits limits = {}) = delete;

  // In central-directory order.
  const std::vector<Entry>& Entries() const { return entries_; }

  // Streams the entry's bytes to sink in chunks of at most 256 KiB. Stored (0)
  // and deflated (8) only; checks the local header against the central one,
  // the CRC-32 and the exact size. The sink never receives more bytes than
  // the declared size: a stream that inflates further is refused before its
  // excess is handed out. On any fault it throws Error, possibly after the
  // sink has already received part of the data.
  void Extract(const Entry& e, const std::function<void(const void*, size_t)>& sink) const;

 private:
  // Where an entry lies, sorted by offset. Its bytes, local header included,
  // end at or before limit: the next entry's offset or the directory's start.
  struct Layout {
    uint64_t offset;
    uint16_t name_len;  // stored length, which the local header must repeat
    uint64_t limit;
    size_t index;  // into entries_
  };

  const Source* src_;
  std::vector<Entry> entries_;
  std::vector<Layout> layout_;
};

// The bare file name of a stored name: the text after the last '/' or '\\'.
// Every folder part is dropped, so "..\\..\\x.exe", "C:\\x.exe" and
// "/abs/x.exe" all give "x.exe", which is safe to write into one flat folder.
// Returns std::nullopt when the entry must be refused: empty (folder entries
// such as "dir/" included), ".", "..", invalid UTF-8, contains ':' (drives,
// alternate streams), control characters or <>"|?*, a Windows device name
// (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9, LPT0-9, COM/LPT with a
// superscript 1-3), also with an extension ("con.txt") and with trailing dots
// or blanks before it ("con .txt"), case-insensitive, or ends in '.' or ' '.
std::optional<std::string> SafeBareName(std::string_view stored_name);

}  // namespace zip
