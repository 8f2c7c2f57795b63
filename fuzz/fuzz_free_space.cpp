// The free-space reader and the drive proposal on report rows. Each line of the input is one row,
// "name|free-space text" (a line without '|' is a row without a name).
#include <cmath>

#include "fuzz_text.h"
#include "rules/install_rules.h"

namespace {

constexpr wchar_t kSeparators[] = {L'.', L','};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<rules::DiskRow> rows;
  for (const std::wstring& line : fuzz::Lines(fuzz::WideText(data, size))) {
    const size_t bar = line.find(L'|');
    rows.push_back(bar == std::wstring::npos ? rules::DiskRow{L"", line}
                                             : rules::DiskRow{line.substr(0, bar), line.substr(bar + 1)});
  }

  for (const auto& row : rows) {
    const auto point = rules::ReadFreeSpaceGb(row.free_space, L'.');
    const auto comma = rules::ReadFreeSpaceGb(row.free_space, L',');
    for (const auto& gb : {point, comma})
      if (gb) FUZZ_CHECK(std::isfinite(*gb));
    // Either separator is read whatever the locale's is: a space that is there reads the same in both.
    if ((point && *point >= 0) || (comma && *comma >= 0)) FUZZ_CHECK(point == comma);
  }

  for (wchar_t separator : kSeparators) {
    const auto drive = rules::ProposeDrive(rows, separator);
    if (!drive) {
      for (const auto& row : rows) {
        const auto gb = rules::ReadFreeSpaceGb(row.free_space, separator);
        FUZZ_CHECK(row.name.empty() || !gb || *gb < 1.0);
      }
      continue;
    }
    FUZZ_CHECK(!drive->empty());
    bool found = false;
    for (const auto& row : rows) {
      const auto gb = rules::ReadFreeSpaceGb(row.free_space, separator);
      if (row.name == *drive && gb && *gb >= 1.0) found = true;
      // C is proposed only when no other named drive has room.
      if (*drive == L"C" && !row.name.empty() && row.name != L"C") FUZZ_CHECK(!gb || *gb < 1.0);
    }
    FUZZ_CHECK(found);
  }
  return 0;
}
