// The certificate table of a signed PE file: what lies in it and after it besides the signature.
#include "rules/signature_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

void Put(std::string& bytes, size_t at, uint32_t value, int size) {
  if (bytes.size() < at + size) bytes.resize(at + size, '\0');
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// A signed-looking PE file: headers, 512 bytes of image, then the certificate table holding one entry
// with a DER SEQUENCE of 131 bytes (padded to 8 when `padded_length`), and `after` more bytes.
struct Pe {
  bool plus = false;
  bool padded_length = true;  // the entry's length counts its alignment bytes (osslsigncode does)
  std::string in_entry;       // bytes inside the entry after the signature (its length grows)
  std::string padding = std::string(5, '\0');
  std::string in_table;       // bytes in the table after the entry (the table's size grows)
  std::string after;          // bytes after the table
  std::string der_head = "\x30\x81\x80";

  std::string Build() const {
    std::string bytes(512, '\0');
    bytes[0] = 'M', bytes[1] = 'Z';
    Put(bytes, 0x3C, 64, 4);
    Put(bytes, 64, 0x4550, 4);
    const uint32_t optional = plus ? 240 : 224;
    Put(bytes, 64 + 20, optional, 2);
    Put(bytes, 64 + 24, plus ? 0x20B : 0x10B, 2);
    const uint32_t count_at = plus ? 108 : 92;
    Put(bytes, 64 + 24 + count_at, 16, 4);
    std::string entry = der_head + std::string(128, 'S');
    entry += in_entry;
    const size_t unpadded = 8 + entry.size();
    std::string header;
    Put(header, 0, static_cast<uint32_t>(padded_length ? unpadded + padding.size() : unpadded), 4);
    Put(header, 4, 0x0200, 2);
    Put(header, 6, 2, 2);
    const std::string table = header + entry + padding + in_table;
    Put(bytes, 64 + 24 + count_at + 4 + 4 * 8, 512, 4);
    Put(bytes, 64 + 24 + count_at + 4 + 4 * 8 + 4, static_cast<uint32_t>(table.size()), 4);
    return bytes + table + after;
  }
};

rules::SignatureTableCheck Check(const std::string& bytes) {
  return rules::CheckSignatureTable(bytes.size(), [&](uint64_t offset, void* buffer, size_t n) {
    if (offset > bytes.size() || n > bytes.size() - offset) return false;
    std::memcpy(buffer, bytes.data() + offset, n);
    return true;
  });
}

}  // namespace

TEST(SignatureTable, FindsEveryByteTheSignatureDoesNotCover) {
  using K = rules::SignatureTable;
  struct Case {
    const char* name;
    Pe pe;
    K kind;
    uint64_t uncovered;
  } cases[] = {
      {"signature padded to 8, length counts it", Pe{}, K::kClean, 0},
      {"length without the alignment bytes", Pe{.padded_length = false}, K::kClean, 0},
      {"PE32+", Pe{.plus = true}, K::kClean, 0},
      {"bytes appended after the table", Pe{.after = std::string(16, 'X')}, K::kAfterTable, 16},
      {"zeros appended after the table", Pe{.after = std::string(8, '\0')}, K::kAfterTable, 8},
      {"bytes in the table after the entry", Pe{.in_table = std::string(16, 'X')}, K::kInTable, 16},
      {"a second entry", Pe{.in_table = std::string("\x10\0\0\0\0\x02\x02\0", 8) + std::string(8, 'X')}, K::kInTable,
       16},
      {"bytes in the entry after the signature", Pe{.in_entry = std::string(16, 'X')}, K::kInEntry, 16 + 5},
      {"zeros in the entry past the alignment", Pe{.in_entry = std::string(16, '\0')}, K::kInEntry, 16 + 5},
      {"alignment bytes that are not zero", Pe{.padding = std::string("\0\0X\0\0", 5)}, K::kInEntry, 5},
      {"alignment bytes, not counted, not zero", Pe{.padded_length = false, .padding = std::string("\0\0X\0\0", 5)}, K::kInEntry, 0},
      {"an indefinite length", Pe{.der_head = "\x30\x80\x30"}, K::kMalformed, 0},
      {"not a SEQUENCE", Pe{.der_head = "\x31\x81\x80"}, K::kMalformed, 0},
      {"a signature longer than its entry", Pe{.der_head = "\x30\x82\x01\x00"}, K::kMalformed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const rules::SignatureTableCheck check = Check(c.pe.Build());
    EXPECT_EQ(check.kind, c.kind);
    if (c.kind != K::kInEntry || c.uncovered) EXPECT_EQ(check.uncovered, c.uncovered);
    EXPECT_EQ(rules::SignatureTableRefusal(check).empty(), c.kind == K::kClean);
  }
}

TEST(SignatureTable, FilesWithoutATableOrHeadersAreLeftToWindows) {
  EXPECT_EQ(Check("just some text, no headers at all, longer than sixty-four bytes of it ......").kind,
            rules::SignatureTable::kNotPe);
  std::string unsigned_pe = Pe{}.Build().substr(0, 512);
  Put(unsigned_pe, 64 + 24 + 92 + 4 + 32, 0, 4);
  Put(unsigned_pe, 64 + 24 + 92 + 4 + 36, 0, 4);
  EXPECT_EQ(Check(unsigned_pe).kind, rules::SignatureTable::kNone);
  // A table that reaches past the end of the file, and one that starts inside the headers.
  std::string cut = Pe{}.Build();
  cut.resize(cut.size() - 8);
  EXPECT_EQ(Check(cut).kind, rules::SignatureTable::kMalformed);
  std::string inside = Pe{}.Build();
  Put(inside, 64 + 24 + 92 + 4 + 32, 8, 4);
  EXPECT_EQ(Check(inside).kind, rules::SignatureTable::kMalformed);
  // Short reads anywhere: never more than a refusal.
  const std::string whole = Pe{.in_entry = "abc"}.Build();
  for (size_t size = 0; size < whole.size(); size += 7) {
    const rules::SignatureTableCheck check = Check(whole.substr(0, size));
    EXPECT_NE(check.kind, rules::SignatureTable::kClean) << size;
  }
}
