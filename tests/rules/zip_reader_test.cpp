#include "rules/zip_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Archive writer for fixtures -------------------------------------------------------------

// One entry as the writer lays it down. Overrides make the headers lie.
struct Item {
  std::string name;  // stored name bytes
  std::string data = {};
  uint16_t method = 8;  // 0 stores, 8 deflates, anything else stores data under that method number
  uint16_t flags = 0;
  bool descriptor = false;           // flag bit 3, zero CRC and sizes locally, data descriptor after the data
  bool zip64 = false;                // saturated sizes and offset, values in Zip64 extra fields
  std::optional<uint32_t> crc = {};  // declared CRC-32 in both headers
  std::optional<uint64_t> size = {};            // declared uncompressed size in both headers
  std::optional<std::string> payload = {};      // the data bytes as written, instead of the encoded data
  std::optional<uint32_t> central_offset = {};  // local header offset written in the central directory
  std::string central_extra = {};
  uint16_t made_by = 20;  // MS-DOS host, version 2.0
  uint32_t attrs = 0;
};

struct Tail {
  std::string comment = {};
  bool zip64_end = false;     // Zip64 end record and locator; the classic end record saturated
  std::string trailing = {};  // bytes after the end record
};

void Put16(std::string& s, uint64_t v) {
  for (int i = 0; i < 2; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put32(std::string& s, uint64_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Put64(std::string& s, uint64_t v) {
  for (int i = 0; i < 8; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t Crc(std::string_view s) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

std::string RawDeflate(std::string_view data) {
  z_stream zs{};
  EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

Bytes BuildZip(const std::vector<Item>& items, const Tail& tail = {}) {
  std::string zip, dir;
  for (const Item& it : items) {
    const std::string payload = it.payload ? *it.payload : it.method == 8 ? RawDeflate(it.data) : it.data;
    const uint32_t crc = it.crc ? *it.crc : Crc(it.data);
    const uint64_t size = it.size ? *it.size : it.data.size();
    const uint64_t csize = payload.size();
    const uint64_t offset = zip.size();
    const uint16_t flags = static_cast<uint16_t>(it.flags | (it.descriptor ? 8 : 0));
    const uint16_t needed = it.zip64 ? 45 : 20;

    std::string local_extra;
    if (it.zip64) {
      Put16(local_extra, 1), Put16(local_extra, 16), Put64(local_extra, it.descriptor ? 0 : size),
          Put64(local_extra, it.descriptor ? 0 : csize);
    }
    Put32(zip, 0x04034b50), Put16(zip, needed), Put16(zip, flags), Put16(zip, it.method);
    Put16(zip, 0), Put16(zip, 0x21);  // 1980-01-01 00:00
    Put32(zip, it.descriptor ? 0 : crc);
    Put32(zip, it.zip64 ? 0xFFFFFFFF : it.descriptor ? 0 : csize);
    Put32(zip, it.zip64 ? 0xFFFFFFFF : it.descriptor ? 0 : size);
    Put16(zip, it.name.size()), Put16(zip, local_extra.size());
    zip += it.name + local_extra + payload;
    if (it.descriptor) {
      Put32(zip, 0x08074b50), Put32(zip, crc);
      if (it.zip64)
        Put64(zip, csize), Put64(zip, size);
      else
        Put32(zip, csize), Put32(zip, size);
    }

    std::string central_extra;
    if (it.zip64) {
      Put16(central_extra, 1), Put16(central_extra, 24);
      Put64(central_extra, size), Put64(central_extra, csize), Put64(central_extra, offset);
    }
    central_extra += it.central_extra;
    Put32(dir, 0x02014b50), Put16(dir, it.made_by), Put16(dir, needed), Put16(dir, flags);
    Put16(dir, it.method), Put16(dir, 0), Put16(dir, 0x21), Put32(dir, crc);
    Put32(dir, it.zip64 ? 0xFFFFFFFF : csize), Put32(dir, it.zip64 ? 0xFFFFFFFF : size);
    Put16(dir, it.name.size()), Put16(dir, central_extra.size()), Put16(dir, 0);  // comment length
    Put16(dir, 0), Put16(dir, 0), Put32(dir, it.attrs);  // disk, internal attributes, external
    Put32(dir, it.zip64 ? 0xFFFFFFFF : it.central_offset ? *it.central_offset : offset);
    dir += it.name + central_extra;
  }
  const uint64_t dir_offset = zip.size();
  zip += dir;
  if (tail.zip64_end) {
    const uint64_t rec_offset = zip.size();
    Put32(zip, 0x06064b50), Put64(zip, 44), Put16(zip, 45), Put16(zip, 45), Put32(zip, 0), Put32(zip, 0);
    Put64(zip, items.size()), Put64(zip, items.size()), Put64(zip, dir.size()), Put64(zip, dir_offset);
    Put32(zip, 0x07064b50), Put32(zip, 0), Put64(zip, rec_offset), Put32(zip, 1);
  }
  const bool sat = tail.zip64_end;
  Put32(zip, 0x06054b50), Put16(zip, 0), Put16(zip, 0);
  Put16(zip, sat ? 0xFFFF : items.size()), Put16(zip, sat ? 0xFFFF : items.size());
  Put32(zip, sat ? 0xFFFFFFFF : dir.size()), Put32(zip, sat ? 0xFFFFFFFF : dir_offset);
  Put16(zip, tail.comment.size());
  zip += tail.comment + tail.trailing;
  return Bytes(zip.begin(), zip.end());
}

// ---- Helpers -----------------------------------------------------------------------------------

std::string Pseudorandom(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    c = static_cast<char>(seed);
  }
  return s;
}

// Text-like data that deflates well but not to nothing.
std::string Compressible(size_t n) {
  std::string s;
  for (uint32_t i = 0; s.size() < n; ++i)
    s += "line " + std::to_string(i * 7919 % 1000) + " of the runtime\n";
  s.resize(n);
  return s;
}

struct Sunk {
  std::string bytes;
  size_t largest_chunk = 0;
};

Sunk Extract(const zip::Archive& a, const zip::Entry& e, Sunk* into = nullptr) {
  Sunk local;
  Sunk& s = into ? *into : local;
  a.Extract(e, [&](const void* p, size_t n) {
    s.bytes.append(static_cast<const char*>(p), n);
    s.largest_chunk = std::max(s.largest_chunk, n);
  });
  return s;
}

// The message of the zip::Error that f throws.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const velmora::Failure& e) {
    return zip::Complaint(e);
  }
  return "(no zip::Error thrown)";
}

void Patch16(Bytes& b, size_t at, uint16_t v) { b[at] = v & 0xFF, b[at + 1] = static_cast<uint8_t>(v >> 8); }
void Patch32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Read32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// Offsets inside an archive without comment: the classic end record is the last 22 bytes.
size_t EndRecord(const Bytes& b) { return b.size() - 22; }
size_t CentralDirectory(const Bytes& b) { return Read32(b, EndRecord(b) + 16); }

// ---- Archives written by other tools ----------------------------------------------------------

// Written by Info-ZIP Zip 3.0 to a pipe (`zip -X -z -n .jpg -r - jre | cat`): data descriptors,
// folder entries with Unix attributes, one stored and one deflated file, an archive comment.
constexpr char kInfoZipStreamed[] =
    "\x50\x4b\x03\x04\x0a\x00\x00\x00\x00\x00\x23\xb6\x8c\x5d\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00\x6a\x72\x65\x2f\x50\x4b\x03\x04\x0a\x00"
    "\x08\x00\x00\x00\x23\xb6\x8c\x5d\x00\x00\x00\x00\x08\x00\x00\x00\x08\x00\x00\x00"
    "\x0e\x00\x00\x00\x6a\x72\x65\x2f\x72\x65\x61\x64\x6d\x65\x2e\x6a\x70\x67\x41\x42"
    "\x43\x44\x45\x46\x47\x48\x50\x4b\x07\x08\x1c\xb6\xdc\x68\x08\x00\x00\x00\x08\x00"
    "\x00\x00\x50\x4b\x03\x04\x0a\x00\x00\x00\x00\x00\x23\xb6\x8c\x5d\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x08\x00\x00\x00\x6a\x72\x65\x2f\x62\x69\x6e\x2f"
    "\x50\x4b\x03\x04\x14\x00\x08\x00\x08\x00\x23\xb6\x8c\x5d\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x30\x02\x00\x00\x10\x00\x00\x00\x6a\x72\x65\x2f\x62\x69\x6e\x2f\x6a\x61"
    "\x76\x61\x2e\x74\x78\x74\xcb\x4a\x2c\x4b\xd4\xcd\x49\x2c\xcd\x4b\xce\x48\x2d\xe2"
    "\xca\x1a\xe5\x8d\xf2\xf0\xf2\x00\x50\x4b\x07\x08\x35\xf4\x53\x69\x16\x00\x00\x00"
    "\x30\x02\x00\x00\x50\x4b\x01\x02\x1e\x03\x0a\x00\x00\x00\x00\x00\x23\xb6\x8c\x5d"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x10\x00\xed\x41\x00\x00\x00\x00\x6a\x72\x65\x2f\x50\x4b\x01\x02\x1e\x03"
    "\x0a\x00\x08\x00\x00\x00\x23\xb6\x8c\x5d\x1c\xb6\xdc\x68\x08\x00\x00\x00\x08\x00"
    "\x00\x00\x0e\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xa4\x81\x22\x00\x00\x00"
    "\x6a\x72\x65\x2f\x72\x65\x61\x64\x6d\x65\x2e\x6a\x70\x67\x50\x4b\x01\x02\x1e\x03"
    "\x0a\x00\x00\x00\x00\x00\x23\xb6\x8c\x5d\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x10\x00\xed\x41\x66\x00\x00\x00"
    "\x6a\x72\x65\x2f\x62\x69\x6e\x2f\x50\x4b\x01\x02\x1e\x03\x14\x00\x08\x00\x08\x00"
    "\x23\xb6\x8c\x5d\x35\xf4\x53\x69\x16\x00\x00\x00\x30\x02\x00\x00\x10\x00\x00\x00"
    "\x00\x00\x00\x00\x01\x00\x00\x00\xa4\x81\x8c\x00\x00\x00\x6a\x72\x65\x2f\x62\x69"
    "\x6e\x2f\x6a\x61\x76\x61\x2e\x74\x78\x74\x50\x4b\x05\x06\x00\x00\x00\x00\x04\x00"
    "\x04\x00\xe2\x00\x00\x00\xe0\x00\x00\x00\x0f\x00\x56\x65\x6c\x6d\x6f\x72\x61\x20"
    "\x66\x69\x78\x74\x75\x72\x65";

// Written by Python's zipfile with force_zip64: a UTF-8 name and a local header whose sizes sit
// in a Zip64 extra field, while the central directory keeps 32-bit sizes.
constexpr char kPythonZip64Local[] =
    "\x50\x4b\x03\x04\x2d\x00\x00\x08\x08\x00\x00\x00\x21\x00\x3c\x15\xa3\xf5\xff\xff"
    "\xff\xff\xff\xff\xff\xff\x0c\x00\x14\x00\x4b\xc4\xb1\x6c\x61\x76\x75\x7a\x2e\x74"
    "\x78\x74\x01\x00\x10\x00\xf0\x00\x00\x00\x00\x00\x00\x00\x0d\x00\x00\x00\x00\x00"
    "\x00\x00\x0b\x4b\xcd\xc9\xcd\x2f\x4a\x54\x08\x1b\x21\x34\x00\x50\x4b\x01\x02\x2d"
    "\x03\x2d\x00\x00\x08\x08\x00\x00\x00\x21\x00\x3c\x15\xa3\xf5\x0d\x00\x00\x00\xf0"
    "\x00\x00\x00\x0c\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x00\x00\x00"
    "\x00\x4b\xc4\xb1\x6c\x61\x76\x75\x7a\x2e\x74\x78\x74\x50\x4b\x05\x06\x00\x00\x00"
    "\x00\x01\x00\x01\x00\x3a\x00\x00\x00\x4b\x00\x00\x00\x00\x00";

// ---- Round trips -------------------------------------------------------------------------------

TEST(ZipArchive, ExtractsStoredAndDeflatedEntriesExactly_Locale) {
  // Sizes above 256 KiB make input and output cross chunk borders.
  const std::vector<Item> items = {
      {.name = "stored.txt", .data = "hello, stored", .method = 0},
      {.name = "deflated.txt", .data = Compressible(5000), .method = 8},
      {.name = "empty-stored", .data = "", .method = 0},
      {.name = "empty-deflated", .data = "", .method = 8},
      {.name = "big-text.bin", .data = Compressible(1'500'000), .method = 8},
      {.name = "big-random.bin", .data = Pseudorandom(700'000, 7), .method = 8},
      {.name = "big-stored.bin", .data = Pseudorandom(600'000, 9), .method = 0},
      {.name = "descriptor.txt", .data = Compressible(3000), .method = 8, .descriptor = true},
      {.name = "zip64.txt", .data = Compressible(4000), .method = 8, .zip64 = true},
      {.name = "zip64-descriptor.bin",
       .data = Pseudorandom(1000, 3),
       .method = 0,
       .descriptor = true,
       .zip64 = true},
  };
  for (const bool zip64_end : {false, true}) {
    SCOPED_TRACE(zip64_end ? "Zip64 end record" : "classic end record");
    const zip::MemorySource src(BuildZip(items, {.zip64_end = zip64_end}));
    const zip::Archive archive(src);
    ASSERT_EQ(archive.Entries().size(), items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      const zip::Entry& e = archive.Entries()[i];
      SCOPED_TRACE(e.name);
      EXPECT_EQ(e.name, items[i].name);
      EXPECT_EQ(e.method, items[i].method);
      EXPECT_EQ(e.size, items[i].data.size());
      EXPECT_EQ(e.crc32, Crc(items[i].data));
      EXPECT_FALSE(e.is_folder);
      const Sunk out = Extract(archive, e);
      EXPECT_TRUE(out.bytes == items[i].data);
      EXPECT_LE(out.largest_chunk, 256u * 1024);
    }
  }
}

TEST(ZipArchive, ReadsArchivesWrittenByOtherTools_Locale) {
  {
    const zip::MemorySource src(
        std::span(reinterpret_cast<const uint8_t*>(kInfoZipStreamed), sizeof kInfoZipStreamed - 1));
    const zip::Archive archive(src);
    std::vector<std::string> names;
    for (const auto& e : archive.Entries()) names.push_back(e.name + (e.is_folder ? " (folder)" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"jre/ (folder)", "jre/readme.jpg", "jre/bin/ (folder)",
                                               "jre/bin/java.txt"}));
    EXPECT_EQ(archive.Entries()[1].method, 0);
    EXPECT_EQ(Extract(archive, archive.Entries()[1]).bytes, "ABCDEFGH");
    EXPECT_EQ(archive.Entries()[3].method, 8);
    std::string launcher;
    for (int i = 0; i < 40; ++i) launcher += "java-launcher\n";
    EXPECT_EQ(Extract(archive, archive.Entries()[3]).bytes, launcher);
  }
  {
    const zip::MemorySource src(
        std::span(reinterpret_cast<const uint8_t*>(kPythonZip64Local), sizeof kPythonZip64Local - 1));
    const zip::Archive archive(src);
    ASSERT_EQ(archive.Entries().size(), 1u);
    EXPECT_EQ(archive.Entries()[0].name, "K\xC4\xB1lavuz.txt");  // Kılavuz.txt
    std::string text;
    for (int i = 0; i < 30; ++i) text += "Velmora ";
    EXPECT_EQ(Extract(archive, archive.Entries()[0]).bytes, text);
  }
}

TEST(ZipArchive, FindsTheEndRecordBehindCommentsAndTrailingBytes_Locale) {
  const std::vector<Item> items = {{.name = "a.txt", .data = "payload"}};
  // A comment that holds an end-record signature of its own must not mislead the search.
  std::string fake_record = "PK\x05\x06";
  fake_record += std::string(16, '\x7F') + "\x01\x00";
  const std::vector<Tail> tails = {
      {.comment = "Velmora Java runtime"},  {.comment = "x" + fake_record + "y"},
      {.comment = std::string(65535, 'c')}, {.comment = "", .trailing = "trailing junk"},
      {.comment = "c", .zip64_end = true},
  };
  for (const Tail& tail : tails) {
    SCOPED_TRACE(tail.comment.substr(0, 24) + "|" + tail.trailing);
    const zip::MemorySource src(BuildZip(items, tail));
    const zip::Archive archive(src);
    ASSERT_EQ(archive.Entries().size(), 1u);
    EXPECT_EQ(Extract(archive, archive.Entries()[0]).bytes, "payload");
  }
}

TEST(ZipArchive, ListsFoldersAndNestedFiles_Locale) {
  const std::vector<Item> items = {
      {.name = "jre/", .method = 0},
      {.name = "jre/bin/", .method = 0},
      {.name = "jre/bin/java.exe", .data = "MZ", .method = 0},
      {.name = "jre\\lib\\", .method = 0},                 // written by a Windows tool
      {.name = "dos-folder", .method = 0, .attrs = 0x10},  // MS-DOS directory attribute
      {.name = "unix-folder", .method = 0, .made_by = 0x031E, .attrs = 040755u << 16},
      {.name = "unix-file", .data = "", .method = 0, .made_by = 0x031E, .attrs = 0100644u << 16},
      {.name = "ntfs-folder", .method = 0, .made_by = 0x0B14, .attrs = 0x10},
      {.name = "empty.txt", .data = "", .method = 0, .attrs = 0x20},  // archive attribute only
  };
  const zip::MemorySource src(BuildZip(items));
  const zip::Archive archive(src);
  std::vector<std::pair<std::string, bool>> listed;
  for (const auto& e : archive.Entries()) listed.emplace_back(e.name, e.is_folder);
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, bool>>{{"jre/", true},
                                                               {"jre/bin/", true},
                                                               {"jre/bin/java.exe", false},
                                                               {"jre\\lib\\", true},
                                                               {"dos-folder", true},
                                                               {"unix-folder", true},
                                                               {"unix-file", false},
                                                               {"ntfs-folder", true},
                                                               {"empty.txt", false}}));
}

TEST(ZipArchive, DecodesNamesByTheirFlag_Locale) {
  auto unicode_path = [](std::string_view raw, std::string_view utf8, uint32_t crc_delta) {
    std::string x;
    Put16(x, 0x7075), Put16(x, 5 + utf8.size());
    x += '\x01';
    Put32(x, Crc(raw) + crc_delta);
    return x + std::string(utf8);
  };
  struct Case {
    std::string raw;
    uint16_t flags;
    std::string extra;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"plain.txt", 0, "", "plain.txt"},
      {"T\xC3\xBCrk\xC3\xA7"
       "e.txt",
       0x800, "",
       "T\xC3\xBCrk\xC3\xA7"
       "e.txt"},                                                                    // Türkçe.txt as UTF-8
      {"\x81\x94\xE1\x9E.txt", 0, "", "\xC3\xBC\xC3\xB6\xC3\x9F\xE2\x82\xA7.txt"},  // CP437 üöß₧
      {"\xB0\xFF.txt", 0, "", "\xE2\x96\x91\xC2\xA0.txt"},  // CP437 ░ and no-break space
      // UTF-8 bytes without the flag are CP437 text: Ã¼ for ü.
      {"\xC3\xBC.txt", 0, "", "\xE2\x94\x9C\xE2\x95\x9D.txt"},
      // An Info-ZIP Unicode path field wins when it matches the stored name, and is ignored when stale.
      {"\x81.txt", 0, unicode_path("\x81.txt", "\xC4\x9F.txt", 0), "\xC4\x9F.txt"},  // ğ.txt
      {"\x81.txt", 0, unicode_path("\x81.txt", "\xC4\x9F.txt", 1), "\xC3\xBC.txt"},
  };
  std::vector<Item> items;
  for (const Case& c : cases)
    items.push_back({.name = c.raw, .data = "x", .flags = c.flags, .central_extra = c.extra});
  const zip::MemorySource src(BuildZip(items));
  const zip::Archive archive(src);
  ASSERT_EQ(archive.Entries().size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(archive.Entries()[i].name, cases[i].expected) << "case " << i;
}

// ---- Refused archives --------------------------------------------------------------------------

TEST(ZipArchive, RefusesArchivesItCannotTrust_Locale) {
  const std::vector<Item> two = {{.name = "a.txt", .data = Compressible(100)},
                                 {.name = "b.txt", .data = Compressible(100)}};
  const Bytes good = BuildZip(two);
  struct Case {
    const char* what;
    const char* error;  // part of the message
    std::function<Bytes()> make;
    zip::Limits limits = {};
  };
  const std::vector<Case> cases = {
      {"empty file", "too short", [] { return Bytes{}; }},
      {"garbage", "end of central directory not found",
       [] {
         const std::string g = Pseudorandom(5000, 1);
         return Bytes(g.begin(), g.end());
       }},
      {"end record cut off", "end of central directory not found",
       [&] { return Bytes(good.begin(), good.end() - 10); }},
      {"only the first half", "end of central directory not found",
       [&] { return Bytes(good.begin(), good.begin() + good.size() / 2); }},
      {"leading bytes lost", "central directory out of range",
       [&] { return Bytes(good.begin() + 20, good.end()); }},
      {"entry count above the directory", "central directory truncated",
       [&] {
         Bytes b = good;
         Patch16(b, EndRecord(b) + 8, 3), Patch16(b, EndRecord(b) + 10, 3);
         return b;
       }},
      {"directory offset past the end", "central directory out of range",
       [&] {
         Bytes b = good;
         Patch32(b, EndRecord(b) + 16, 0x7FFFFFF0);
         return b;
       }},
      {"directory size past the end record", "central directory out of range",
       [&] {
         Bytes b = good;
         Patch32(b, EndRecord(b) + 12, Read32(b, EndRecord(b) + 12) + 1);
         return b;
       }},
      {"second disk", "multi-disk",
       [&] {
         Bytes b = good;
         Patch16(b, EndRecord(b) + 4, 1);
         return b;
       }},
      {"central signature broken", "bad central directory entry",
       [&] {
         Bytes b = good;
         b[CentralDirectory(b)] = 'X';
         return b;
       }},
      {"two entries share one local header", "overlap",
       [] {
         return BuildZip(
             {{.name = "a.txt", .data = "aaaa"}, {.name = "b.txt", .data = "bbbb", .central_offset = 0}});
       }},
      {"compressed size runs into the next entry", "overlap",
       [] {
         Bytes b = BuildZip({{.name = "a", .data = "aaaa", .method = 0}, {.name = "b", .data = "b"}});
         Patch32(b, CentralDirectory(b) + 20, 5);  // 5 bytes declared where entry b starts after 4
         Patch32(b, CentralDirectory(b) + 24, 5);
         return b;
       }},
      {"saturated size without Zip64 field", "Zip64 extra field missing",
       [] { return BuildZip({{.name = "a", .data = "a", .method = 0, .size = 0xFFFFFFFF}}); }},
      {"Zip64 locator pointing nowhere", "Zip64 end record not found",
       [] {
         Bytes b = BuildZip({{.name = "a", .data = "a"}}, {.zip64_end = true});
         Patch32(b, b.size() - 22 - 20 + 8, 3);  // locator's record offset
         return b;
       }},
      {"too many entries", "too many entries", [&] { return good; }, {.max_entries = 1}},
      {"entry above the size limit", "entry too large", [&] { return good; }, {.max_entry_size = 99}},
      {"total above the size limit",
       "too large when unpacked",
       [&] { return good; },
       {.max_total_size = 199}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const zip::MemorySource src(c.make());
    const std::string message = ErrorOf([&] { zip::Archive(src, c.limits); });
    EXPECT_NE(message.find(c.error), std::string::npos) << message;
  }
  // The same archive within the limits opens, so the limit cases above fail for their limits.
  const zip::MemorySource src(good);
  EXPECT_NO_THROW(zip::Archive(src, {.max_entry_size = 100, .max_total_size = 200, .max_entries = 2}));
}

// ---- Refused entries ---------------------------------------------------------------------------

TEST(ZipArchive, RefusesEntriesWhoseDataDoesNotMatch_Locale) {
  const std::string text = Compressible(20'000);
  const std::string zeros(4'000'000, '\0');
  const std::string deflated = RawDeflate(text);
  struct Case {
    const char* what;
    const char* error;  // part of the message
    Item item;
    std::function<void(Bytes&)> patch = nullptr;  // applied to an archive that holds only this item
  };
  const std::vector<Case> cases = {
      {"CRC mismatch, deflated", "CRC-32 mismatch", {.name = "a", .data = text, .crc = Crc(text) ^ 1}},
      {"CRC mismatch, stored",
       "CRC-32 mismatch",
       {.name = "a", .data = text, .method = 0, .crc = Crc(text) ^ 0x80000000}},
      {"bomb: inflates past its declared size",
       "larger than its declared size",
       {.name = "a", .data = zeros, .size = 1000}},
      {"bomb behind a data descriptor",
       "larger than its declared size",
       {.name = "a", .data = zeros, .descriptor = true, .size = 1000}},
      {"stored data longer than declared",
       "stored entry sizes differ",
       {.name = "a", .data = text, .method = 0, .size = text.size() - 1}},
      {"declared size above the data",
       "smaller than its declared size",
       {.name = "a", .data = text, .size = text.size() + 1}},
      {"deflate stream cut short",
       "deflate stream truncated",
       {.name = "a", .data = text, .payload = deflated.substr(0, deflated.size() / 2)}},
      {"deflate data corrupt",
       "corrupt deflate data",
       {.name = "a", .data = text, .payload = std::string(64, '\xFF')}},
      {"method 14 (LZMA)", "unsupported compression method 14", {.name = "a", .data = text, .method = 14}},
      {"method 9 (Deflate64)", "unsupported compression method 9", {.name = "a", .data = text, .method = 9}},
      {"encrypted", "encrypted", {.name = "a", .data = text, .flags = 1}},
      {"encrypted in the local header only",
       "encrypted",
       {.name = "a", .data = text},
       [](Bytes& b) { b[6] |= 1; }},
      {"local signature broken",
       "bad local header",
       {.name = "a", .data = text},
       [](Bytes& b) { b[0] = 'X'; }},
      {"local name length differs",
       "disagrees",
       {.name = "ab", .data = text},
       [](Bytes& b) { Patch16(b, 26, 1); }},
      {"local method differs", "disagrees", {.name = "a", .data = text}, [](Bytes& b) { Patch16(b, 8, 0); }},
      {"local CRC differs", "disagrees", {.name = "a", .data = text}, [](Bytes& b) { b[14] ^= 1; }},
      {"local size differs", "disagrees", {.name = "a", .data = text}, [](Bytes& b) { b[22] ^= 1; }},
      {"local Zip64 size differs",
       "disagrees",
       {.name = "a", .data = text, .zip64 = true},
       [](Bytes& b) { b[30 + 1 + 4] ^= 1; }},
      {"local extra field runs into the directory",
       "data out of range",
       {.name = "a", .data = text},
       [](Bytes& b) { Patch16(b, 28, 40); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = BuildZip({c.item});
    if (c.patch) c.patch(bytes);
    const zip::MemorySource src(std::move(bytes));
    const zip::Archive archive(src);
    ASSERT_EQ(archive.Entries().size(), 1u);
    const zip::Entry& e = archive.Entries()[0];
    Sunk out;
    const std::string message = ErrorOf([&] { Extract(archive, e, &out); });
    EXPECT_NE(message.find(c.error), std::string::npos) << message;
    EXPECT_LE(out.bytes.size(), e.size);  // the sink never sees more than was declared
  }
}

// Damage anywhere in an archive ends in zip::Error or in data that still matches its CRC-32 and
// size; nothing else escapes, and the sink never gets more than the declared size.
TEST(ZipArchive, SurvivesRandomDamage_Locale) {
  const Bytes good = BuildZip({{.name = "jre/", .method = 0},
                               {.name = "jre/a.txt", .data = Compressible(3000)},
                               {.name = "b.bin", .data = Pseudorandom(500, 5), .method = 0},
                               {.name = "c.txt", .data = Compressible(2000), .descriptor = true},
                               {.name = "d.txt", .data = Compressible(1000), .zip64 = true}},
                              {.comment = "c", .zip64_end = true});
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
    return seed;
  };
  int opened = 0, extracted = 0;
  for (int round = 0; round < 3000; ++round) {
    Bytes b = good;
    const uint32_t hits = 1 + next() % 4;
    for (uint32_t k = 0; k < hits; ++k) b[next() % b.size()] = static_cast<uint8_t>(next());
    if (round % 5 == 0) b.resize(next() % b.size());
    const zip::MemorySource src(std::move(b));
    try {
      const zip::Archive archive(src);
      ++opened;
      for (const zip::Entry& e : archive.Entries()) {
        Sunk out;
        try {
          Extract(archive, e, &out);
          ++extracted;
          EXPECT_EQ(out.bytes.size(), e.size);
          EXPECT_EQ(Crc(out.bytes), e.crc32);
        } catch (const velmora::Failure&) {
          EXPECT_LE(out.bytes.size(), e.size);
        }
      }
    } catch (const velmora::Failure&) {
    }
  }
  // The damage must leave enough archives readable for the extraction paths to be exercised.
  EXPECT_GT(opened, 300);
  EXPECT_GT(extracted, 300);
}

TEST(ZipArchive, ListsEncryptedEntriesAsSuch_Locale) {
  const zip::MemorySource src(
      BuildZip({{.name = "secret", .data = "x", .flags = 1}, {.name = "open", .data = "y"}}));
  const zip::Archive archive(src);
  EXPECT_TRUE(archive.Entries()[0].encrypted);
  EXPECT_FALSE(archive.Entries()[1].encrypted);
  EXPECT_EQ(Extract(archive, archive.Entries()[1]).bytes, "y");
}

// ---- Bare names --------------------------------------------------------------------------------

TEST(SafeBareName, KeepsOnlyNamesWindowsWritesAsPlainFiles) {
  const std::optional<std::string> refused;
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"jre-7u60-windows-x64.exe", "jre-7u60-windows-x64.exe"},
      {"jre/bin/java.exe", "java.exe"},
      {"jre\\bin\\java.exe", "java.exe"},
      // Folder parts vanish, so climbing or absolute paths land in the flat folder like any other file.
      {"..\\..\\x.exe", "x.exe"},
      {"../../x.exe", "x.exe"},
      {"C:\\x.exe", "x.exe"},
      {"/etc/x.exe", "x.exe"},
      {"\\\\server\\share\\x.exe", "x.exe"},
      {"K\xC4\xB1lavuz.txt", "K\xC4\xB1lavuz.txt"},  // Kılavuz.txt
      {".hidden", ".hidden"},
      {"console.txt", "console.txt"},
      {"COM10", "COM10"},
      {"LPT", "LPT"},
      {"nul-device.txt", "nul-device.txt"},
      {"a b.txt", "a b.txt"},
      // Refused.
      {"", refused},
      {"dir/", refused},
      {"dir\\", refused},
      {".", refused},
      {"..", refused},
      {"a/..", refused},
      {"a:b", refused},
      {"C:x.exe", refused},
      {"file.txt:stream", refused},
      {"a<b", refused},
      {"a>b", refused},
      {"a\"b", refused},
      {"a|b", refused},
      {"a?b", refused},
      {"a*b", refused},
      {std::string("a\0b", 3), refused},
      {"a\tb", refused},
      {"a\x1F"
       "b",
       refused},
      {"a\x7F"
       "b",
       refused},
      {"name.", refused},
      {"name ", refused},
      {"name. .", refused},
      {"\xC3\x28.txt", refused},      // invalid UTF-8
      {"\xC0\xAF.txt", refused},      // overlong '/'
      {"\xED\xA0\x80.txt", refused},  // UTF-16 surrogate
      {"CON", refused},
      {"con", refused},
      {"con.txt", refused},
      {"con.d", refused},
      {"Con.Tar.Gz", refused},
      {"con .txt", refused},
      {"dir/aux", refused},
      {"PRN.log", refused},
      {"nul", refused},
      {"LPT1", refused},
      {"lpt9.dat", refused},
      {"COM1", refused},
      {"com0", refused},
      {"COM\xC2\xB9", refused},  // COM¹
      {"lpt\xC2\xB3.txt", refused},
      {"CONIN$", refused},
      {"conout$.x", refused},
  };
  for (const auto& [stored, expected] : cases) {
    EXPECT_EQ(zip::SafeBareName(stored), expected) << '"' << stored << '"';
  }
}

}  // namespace
