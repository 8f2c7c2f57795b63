#include "rules/signature_table.h"

#include <algorithm>
#include <vector>

namespace rules {
namespace {

constexpr uint16_t kPe32 = 0x10B, kPe32Plus = 0x20B;
constexpr uint16_t kPkcsSignedData = 2;
constexpr uint32_t kSecurityDirectory = 4;

uint32_t Le(const unsigned char* p, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

// The size of the DER value that starts the entry (tag, length and content), or 0 when it is not one
// definite-length SEQUENCE.
uint64_t DerSize(const unsigned char* head, size_t available) {
  if (available < 2 || head[0] != 0x30) return 0;
  if (head[1] < 0x80) return 2 + uint64_t{head[1]};
  const size_t count = head[1] & 0x7F;
  if (count == 0 || count > 4 || available < 2 + count) return 0;  // indefinite or absurd lengths
  uint64_t length = 0;
  for (size_t i = 0; i < count; ++i) length = length << 8 | head[2 + i];
  return 2 + count + length;
}

}  // namespace

SignatureTableCheck CheckSignatureTable(uint64_t file_size, const ReadAt& read) {
  SignatureTableCheck result;
  unsigned char dos[64];
  if (file_size < sizeof dos || !read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return result;
  const uint64_t pe = Le(dos + 0x3C, 4);
  unsigned char nt[24 + 2];
  if (pe + sizeof nt > file_size || !read(pe, nt, sizeof nt) || Le(nt, 4) != 0x4550) return result;  // "PE\0\0"
  const uint32_t optional_size = Le(nt + 20, 2);
  const uint16_t magic = static_cast<uint16_t>(Le(nt + 24, 2));
  if (magic != kPe32 && magic != kPe32Plus) return result;
  const uint32_t count_at = magic == kPe32 ? 92 : 108;  // NumberOfRvaAndSizes, the data directories after it
  const uint32_t entry_at = count_at + 4 + kSecurityDirectory * 8;
  result.kind = SignatureTable::kMalformed;
  if (optional_size < count_at + 4) return result;
  unsigned char count[4];
  if (!read(pe + 24 + count_at, count, 4)) return result;
  if (Le(count, 4) <= kSecurityDirectory || optional_size < entry_at + 8) {
    result.kind = SignatureTable::kNone;
    return result;
  }
  unsigned char directory[8];
  if (!read(pe + 24 + entry_at, directory, 8)) return result;
  const uint64_t start = Le(directory, 4), size = Le(directory + 4, 4);
  if (size == 0) {
    result.kind = start == 0 ? SignatureTable::kNone : SignatureTable::kMalformed;
    return result;
  }
  const uint64_t end = start + size;
  if (start < pe || end > file_size || size < 8) return result;

  // The first entry: its length, its type, and the signature it holds.
  unsigned char header[8];
  if (!read(start, header, 8)) return result;
  const uint64_t length = Le(header, 4);
  if (length < 8 + 2 || length > size || Le(header + 6, 2) != kPkcsSignedData) return result;
  std::vector<unsigned char> head(static_cast<size_t>(length - 8 < 6 ? length - 8 : 6));
  if (!read(start + 8, head.data(), head.size())) return result;
  const uint64_t signature = DerSize(head.data(), head.size());
  if (signature == 0 || 8 + signature > length) return result;

  // Past the signature only zeros up to the next multiple of 8 may follow, inside the entry or after it.
  const uint64_t signed_end = start + 8 + signature;
  const uint64_t aligned_end = std::min(end, (signed_end + 7) & ~uint64_t{7});
  const uint64_t entry_end = start + length;
  uint64_t slack_end = std::max(aligned_end, entry_end);
  std::vector<unsigned char> slack(static_cast<size_t>(std::min<uint64_t>(slack_end - signed_end, 1 << 16)));
  bool zeros = slack_end - signed_end <= slack.size() && (slack.empty() || read(signed_end, slack.data(), slack.size()));
  for (const unsigned char byte : slack) zeros = zeros && byte == 0;
  if (entry_end > aligned_end || !zeros) {
    result.kind = SignatureTable::kInEntry;
    result.uncovered = entry_end - signed_end;
    return result;
  }
  if (aligned_end < end) {
    result.kind = SignatureTable::kInTable;
    result.uncovered = end - aligned_end;
    return result;
  }
  if (end < file_size) {
    result.kind = SignatureTable::kAfterTable;
    result.uncovered = file_size - end;
    return result;
  }
  result.kind = SignatureTable::kClean;
  return result;
}

std::wstring SignatureTableRefusal(const SignatureTableCheck& check) {
  const std::wstring bytes = std::to_wstring(check.uncovered) + L" bayt";
  switch (check.kind) {
    case SignatureTable::kAfterTable:
      return L"dosyada imzanın kapsamadığı baytlar var (imza tablosundan sonra " + bytes + L")";
    case SignatureTable::kInTable:
      return L"dosyada imzanın kapsamadığı baytlar var (imza tablosunun içinde, imzadan sonra " + bytes + L")";
    case SignatureTable::kInEntry:
      return L"dosyada imzanın kapsamadığı baytlar var (imza kaydının içinde, imzadan sonra " + bytes + L")";
    case SignatureTable::kMalformed:
      return L"dosyanın imza tablosu bozuk";
    default:
      return L"";
  }
}

}  // namespace rules
