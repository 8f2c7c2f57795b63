#include "rules/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>

namespace zip {

velmora::Failure Error(const std::string& complaint) {
  return velmora::Failure(velmora::FailureKind::kDamaged, L"Arşiv bozuk", std::wstring(complaint.begin(), complaint.end()));
}

std::string Complaint(const velmora::Failure& failure) {
  std::string text;
  for (wchar_t c : failure.Detail()) text += c < 0x80 ? static_cast<char>(c) : '?';
  return text;
}
namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;

constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndSize = 22;
constexpr size_t kEnd64Size = 56;
constexpr size_t kEnd64LocatorSize = 20;
constexpr size_t kMaxCommentSize = 0xFFFF;

constexpr uint16_t kExtraZip64 = 0x0001;
constexpr uint16_t kExtraUnicodePath = 0x7075;

constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;
constexpr uint16_t kFlagUtf8 = 0x0800;

constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

constexpr uint32_t kSaturated32 = 0xFFFFFFFF;
constexpr uint16_t kSaturated16 = 0xFFFF;

// A central directory larger than this is refused rather than held in memory;
// 65535 entries with 500-byte names and extras stay well below it.
constexpr uint64_t kMaxCentralDirectorySize = 64ull << 20;

constexpr size_t kChunk = 256 * 1024;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t Le64(const uint8_t* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }

// a + b, or Error when the sum does not fit: every offset sum taken from an
// archive goes through here.
uint64_t Add(uint64_t a, uint64_t b) {
  if (a > UINT64_MAX - b) throw Error("zip: offset overflow");
  return a + b;
}

// Unicode code points of CP437 bytes 0x80-0xFF.
constexpr std::array<uint16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

std::string Cp437ToUtf8(std::string_view raw) {
  std::string out;
  out.reserve(raw.size() * 2);
  for (unsigned char c : raw) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    const uint16_t u = kCp437High[c - 0x80];
    if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
    } else {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
  return out;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (s.size() - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

// The data of the first extra block with the given id, if any. A malformed
// tail (a block longer than the field) ends the walk.
std::optional<std::span<const uint8_t>> FindExtra(std::span<const uint8_t> extra, uint16_t id) {
  size_t pos = 0;
  while (extra.size() - pos >= 4) {
    const uint16_t block_id = Le16(&extra[pos]);
    const uint16_t block_len = Le16(&extra[pos + 2]);
    if (extra.size() - pos - 4 < block_len) break;
    if (block_id == id) return extra.subspan(pos + 4, block_len);
    pos += 4 + block_len;
  }
  return std::nullopt;
}

// Reads the 64-bit values of a Zip64 extra block in their fixed order, one for
// each field whose 32-bit (or, for the disk, 16-bit) value is saturated.
class Zip64Fields {
 public:
  explicit Zip64Fields(std::span<const uint8_t> extra) : block_(FindExtra(extra, kExtraZip64)) {}

  uint64_t Widen(uint32_t value) {
    if (value != kSaturated32) return value;
    return Next(8);
  }
  uint32_t WidenDisk(uint16_t value) {
    if (value != kSaturated16) return value;
    return static_cast<uint32_t>(Next(4));
  }

 private:
  uint64_t Next(size_t width) {
    if (!block_ || block_->size() - pos_ < width) throw Error("zip: Zip64 extra field missing or short");
    const uint8_t* p = block_->data() + pos_;
    pos_ += width;
    return width == 8 ? Le64(p) : Le32(p);
  }

  std::optional<std::span<const uint8_t>> block_;
  size_t pos_ = 0;
};

struct EndRecord {
  uint64_t entries = 0;
  uint64_t dir_size = 0;
  uint64_t dir_offset = 0;
  uint64_t dir_limit = 0;  // where the end records begin
};

EndRecord ReadEndRecord(const Source& src) {
  const uint64_t size = src.Size();
  if (size < kEndSize) throw Error("zip: file too short for an archive");
  const size_t tail_len = static_cast<size_t>(std::min<uint64_t>(size, kEndSize + kMaxCommentSize));
  std::vector<uint8_t> tail(tail_len);
  src.ReadAt(size - tail_len, tail.data(), tail_len);

  // The record whose comment ends exactly at the end of the file wins; failing
  // that, the last record whose comment fits (the file has trailing bytes).
  std::optional<size_t> exact, fitting;
  for (size_t i = tail_len - kEndSize + 1; i-- > 0;) {
    if (Le32(&tail[i]) != kEndSig) continue;
    const size_t end = i + kEndSize + Le16(&tail[i + 20]);
    if (end == tail_len) {
      exact = i;
      break;
    }
    if (end < tail_len && !fitting) fitting = i;
  }
  if (!exact && !fitting) throw Error("zip: end of central directory not found");
  const size_t at = exact ? *exact : *fitting;
  const uint8_t* rec = &tail[at];
  const uint64_t end_pos = size - tail_len + at;

  EndRecord r;
  const uint16_t disk = Le16(rec + 4), dir_disk = Le16(rec + 6);
  const uint16_t disk_entries = Le16(rec + 8);
  r.entries = Le16(rec + 10);
  r.dir_size = Le32(rec + 12);
  r.dir_offset = Le32(rec + 16);
  r.dir_limit = end_pos;

  uint8_t loc[kEnd64LocatorSize];
  bool zip64 = false;
  if (end_pos >= kEnd64LocatorSize) {
    src.ReadAt(end_pos - kEnd64LocatorSize, loc, sizeof loc);
    zip64 = Le32(loc) == kEnd64LocatorSig;
  }
  if (!zip64) {
    if (disk != 0 || dir_disk != 0 || disk_entries != r.entries) {
      throw Error("zip: multi-disk archives are not supported");
    }
    return r;
  }

  if (Le32(loc + 4) != 0 || Le32(loc + 16) > 1) throw Error("zip: multi-disk archives are not supported");
  const uint64_t rec64_pos = Le64(loc + 8);
  const uint64_t loc_pos = end_pos - kEnd64LocatorSize;
  if (rec64_pos > loc_pos || loc_pos - rec64_pos < kEnd64Size)
    throw Error("zip: bad Zip64 end record offset");
  uint8_t rec64[kEnd64Size];
  src.ReadAt(rec64_pos, rec64, sizeof rec64);
  if (Le32(rec64) != kEnd64Sig) throw Error("zip: Zip64 end record not found");
  if (Le32(rec64 + 16) != 0 || Le32(rec64 + 20) != 0 || Le64(rec64 + 24) != Le64(rec64 + 32)) {
    throw Error("zip: multi-disk archives are not supported");
  }
  r.entries = Le64(rec64 + 32);
  r.dir_size = Le64(rec64 + 40);
  r.dir_offset = Le64(rec64 + 48);
  r.dir_limit = rec64_pos;
  return r;
}

bool IsFolder(std::string_view raw_name, uint16_t version_made_by, uint32_t external_attrs, uint64_t size) {
  if (!raw_name.empty() && (raw_name.back() == '/' || raw_name.back() == '\\')) return true;
  if (size != 0) return false;
  switch (version_made_by >> 8) {
    case 0:   // MS-DOS and FAT
    case 11:  // NTFS
    case 14:  // VFAT
      return (external_attrs & 0x10) != 0;
    case 3:  // Unix: S_IFDIR in the high half
      return ((external_attrs >> 16) & 0170000) == 0040000;
    default:
      return false;
  }
}

// Room for `wanted` bytes, at least one and at most one chunk.
size_t BufferSize(uint64_t wanted) { return static_cast<size_t>(std::clamp<uint64_t>(wanted, 1, kChunk)); }

class InflateStream {
 public:
  InflateStream() {
    if (inflateInit2(&zs_, -MAX_WBITS) != Z_OK) throw Error("zip: inflate init failed");
  }
  ~InflateStream() { inflateEnd(&zs_); }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
  z_stream* get() { return &zs_; }

 private:
  z_stream zs_{};
};

}  // namespace

MemorySource::MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}

MemorySource::MemorySource(std::vector<uint8_t> bytes) : owned_(std::move(bytes)), bytes_(owned_) {}

uint64_t MemorySource::Size() const { return bytes_.size(); }

void MemorySource::ReadAt(uint64_t offset, void* buf, size_t n) const {
  if (offset > bytes_.size() || bytes_.size() - offset < n) throw Error("zip: read past end of archive");
  if (n != 0) std::memcpy(buf, bytes_.data() + offset, n);
}

Archive::Archive(const Source& src, Limits limits) : src_(&src) {
  const EndRecord end = ReadEndRecord(src);
  if (end.entries > limits.max_entries) throw Error("zip: too many entries");
  if (end.dir_offset > end.dir_limit || end.dir_limit - end.dir_offset < end.dir_size) {
    throw Error("zip: central directory out of range");
  }
  if (end.dir_size > kMaxCentralDirectorySize) throw Error("zip: central directory too large");
  if (end.dir_size < end.entries * kCentralHeaderSize) throw Error("zip: central directory truncated");

  std::vector<uint8_t> dir(static_cast<size_t>(end.dir_size));
  if (!dir.empty()) src.ReadAt(end.dir_offset, dir.data(), dir.size());

  entries_.reserve(static_cast<size_t>(end.entries));
  layout_.reserve(static_cast<size_t>(end.entries));
  uint64_t total_size = 0;
  size_t pos = 0;
  for (uint64_t i = 0; i < end.entries; ++i) {
    if (dir.size() - pos < kCentralHeaderSize || Le32(&dir[pos]) != kCentralSig) {
      throw Error("zip: bad central directory entry");
    }
    const uint8_t* h = &dir[pos];
    const uint16_t version_made_by = Le16(h + 4);
    const uint16_t flags = Le16(h + 8);
    const uint16_t name_len = Le16(h + 28), extra_len = Le16(h + 30), comment_len = Le16(h + 32);
    const size_t record_len = kCentralHeaderSize + name_len + extra_len + comment_len;
    if (dir.size() - pos < record_len) throw Error("zip: central directory entry truncated");
    const std::string_view raw_name(reinterpret_cast<const char*>(h + kCentralHeaderSize), name_len);
    const std::span<const uint8_t> extra(h + kCentralHeaderSize + name_len, extra_len);

    Entry e;
    e.method = Le16(h + 10);
    e.crc32 = Le32(h + 16);
    e.encrypted = (flags & kFlagEncrypted) != 0;
    Zip64Fields z64(extra);
    e.size = z64.Widen(Le32(h + 24));
    e.compressed_size = z64.Widen(Le32(h + 20));
    e.local_header_offset = z64.Widen(Le32(h + 42));
    if (z64.WidenDisk(Le16(h + 34)) != 0) throw Error("zip: multi-disk archives are not supported");

    if (flags & kFlagUtf8) {
      e.name.assign(raw_name);
    } else if (auto up = FindExtra(extra, kExtraUnicodePath);
               up && up->size() >= 5 && (*up)[0] == 1 &&
               Le32(up->data() + 1) == ::crc32(0, h + kCentralHeaderSize, name_len)) {
      e.name.assign(reinterpret_cast<const char*>(up->data() + 5), up->size() - 5);
    } else {
      e.name = Cp437ToUtf8(raw_name);
    }
    e.is_folder = IsFolder(raw_name, version_made_by, Le32(h + 38), e.size);

    if (e.size > limits.max_entry_size) throw Error("zip: entry too large");
    total_size = Add(total_size, e.size);
    if (total_size > limits.max_total_size) throw Error("zip: archive too large when unpacked");

    layout_.push_back({e.local_header_offset, name_len, 0, entries_.size()});
    // Smallest possible end of the entry's bytes; the local extra field only adds to it.
    layout_.back().limit = Add(Add(e.local_header_offset, kLocalHeaderSize + name_len), e.compressed_size);
    entries_.push_back(std::move(e));
    pos += record_len;
  }

  // Entries must lie one after another before the central directory, without
  // sharing bytes (overlapping entries multiply the output of one stream).
  std::sort(layout_.begin(), layout_.end(),
            [](const Layout& a, const Layout& b) { return a.offset < b.offset; });
  for (size_t i = 0; i < layout_.size(); ++i) {
    const uint64_t next = i + 1 < layout_.size() ? layout_[i + 1].offset : end.dir_offset;
    if (layout_[i].limit > next) throw Error("zip: entries overlap or run past the central directory");
    layout_[i].limit = next;
  }
}

void Archive::Extract(const Entry& entry, const std::function<void(const void*, size_t)>& sink) const {
  // The archive's own record is used, whatever the caller's copy says.
  const auto it = std::lower_bound(layout_.begin(), layout_.end(), entry.local_header_offset,
                                   [](const Layout& l, uint64_t off) { return l.offset < off; });
  if (it == layout_.end() || it->offset != entry.local_header_offset)
    throw Error("zip: entry not in archive");
  const Entry& e = entries_[it->index];

  if (e.encrypted) throw Error("zip: entry is encrypted");
  if (e.method != kMethodStored && e.method != kMethodDeflated) {
    throw Error("zip: unsupported compression method " + std::to_string(e.method));
  }

  uint8_t h[kLocalHeaderSize];
  src_->ReadAt(e.local_header_offset, h, sizeof h);
  if (Le32(h) != kLocalSig) throw Error("zip: bad local header");
  const uint16_t flags = Le16(h + 6);
  const uint16_t name_len = Le16(h + 26), extra_len = Le16(h + 28);
  if (flags & kFlagEncrypted) throw Error("zip: entry is encrypted");
  if (Le16(h + 8) != e.method || name_len != it->name_len) {
    throw Error("zip: local header disagrees with central directory");
  }
  const uint64_t data_start = Add(e.local_header_offset, kLocalHeaderSize + name_len + extra_len);
  if (!(flags & kFlagDataDescriptor)) {
    uint64_t local_size = Le32(h + 22), local_csize = Le32(h + 18);
    if (local_size == kSaturated32 || local_csize == kSaturated32) {
      std::vector<uint8_t> extra(extra_len);
      if (!extra.empty()) src_->ReadAt(data_start - extra_len, extra.data(), extra.size());
      Zip64Fields z64(extra);
      local_size = z64.Widen(static_cast<uint32_t>(local_size));
      local_csize = z64.Widen(static_cast<uint32_t>(local_csize));
    }
    if (Le32(h + 14) != e.crc32 || local_size != e.size || local_csize != e.compressed_size) {
      throw Error("zip: local header disagrees with central directory");
    }
  }
  if (data_start > it->limit || it->limit - data_start < e.compressed_size) {
    throw Error("zip: entry data out of range");
  }

  uint32_t crc = static_cast<uint32_t>(::crc32(0, nullptr, 0));
  uint64_t in_pos = data_start;
  uint64_t in_left = e.compressed_size;

  if (e.method == kMethodStored) {
    if (e.compressed_size != e.size) throw Error("zip: stored entry sizes differ");
    const size_t buf_size = BufferSize(in_left);
    const auto buf = std::make_unique_for_overwrite<uint8_t[]>(buf_size);
    while (in_left > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(in_left, buf_size));
      src_->ReadAt(in_pos, buf.get(), n);
      in_pos += n;
      in_left -= n;
      crc = static_cast<uint32_t>(::crc32(crc, buf.get(), static_cast<uInt>(n)));
      sink(buf.get(), n);
    }
  } else {
    // One byte of output room beyond the declared size lets an overlong stream show itself early.
    const size_t in_size = BufferSize(in_left), out_size = BufferSize(e.size + (e.size < kChunk ? 1 : 0));
    const auto in = std::make_unique_for_overwrite<uint8_t[]>(in_size);
    const auto out = std::make_unique_for_overwrite<uint8_t[]>(out_size);
    InflateStream stream;
    z_stream* zs = stream.get();
    uint64_t produced_total = 0;
    for (bool done = false; !done;) {
      if (zs->avail_in == 0) {
        if (in_left == 0) throw Error("zip: deflate stream truncated");
        const size_t n = static_cast<size_t>(std::min<uint64_t>(in_left, in_size));
        src_->ReadAt(in_pos, in.get(), n);
        in_pos += n;
        in_left -= n;
        zs->next_in = in.get();
        zs->avail_in = static_cast<uInt>(n);
      }
      zs->next_out = out.get();
      zs->avail_out = static_cast<uInt>(out_size);
      const int rc = inflate(zs, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        done = true;
      } else if (rc == Z_DATA_ERROR) {
        throw Error("zip: corrupt deflate data");
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {  // Z_BUF_ERROR: input used up, more follows
        throw Error("zip: inflate failed");
      }
      const size_t produced = out_size - zs->avail_out;
      if (produced > e.size - produced_total) throw Error("zip: entry larger than its declared size");
      produced_total += produced;
      if (produced != 0) {
        crc = static_cast<uint32_t>(::crc32(crc, out.get(), static_cast<uInt>(produced)));
        sink(out.get(), produced);
      }
    }
    if (produced_total != e.size) throw Error("zip: entry smaller than its declared size");
  }
  if (crc != e.crc32) throw Error("zip: CRC-32 mismatch");
}

std::optional<std::string> SafeBareName(std::string_view stored_name) {
  const size_t cut = stored_name.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? stored_name : stored_name.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (name.back() == '.' || name.back() == ' ') return std::nullopt;
  if (!IsValidUtf8(name)) return std::nullopt;
  for (const char ch : name) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || std::strchr("<>:\"|?*", c) != nullptr) return std::nullopt;
  }

  // Windows maps a device name to the device whatever follows its first dot,
  // and ignores blanks before that dot.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string upper(stem);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  if (std::find(std::begin(kDevices), std::end(kDevices), upper) != std::end(kDevices)) return std::nullopt;
  if (upper.starts_with("COM") || upper.starts_with("LPT")) {
    const std::string_view suffix = std::string_view(upper).substr(3);
    const bool digit = suffix.size() == 1 && suffix[0] >= '0' && suffix[0] <= '9';
    // superscript one, two and three
    const bool superscript = suffix == "\xC2\xB9" || suffix == "\xC2\xB2" || suffix == "\xC2\xB3";
    if (digit || superscript) return std::nullopt;
  }
  return std::string(name);
}

}  // namespace zip
