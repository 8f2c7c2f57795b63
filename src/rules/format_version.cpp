#include "rules/format_version.h"

namespace rules {

std::optional<std::wstring> FormatVersionText(long long version) {
  struct Range {
    long long first, last;
    const wchar_t* text;
  };
  static constexpr Range kRanges[] = {
      {500, 538, L"SQL Server 7.0 yapısı"},
      {539, 599, L"SQL Server 2000 yapısı"},
      {611, 654, L"SQL Server 2005 yapısı"},
      {655, 660, L"SQL Server 2008 R1 yapısı"},
      {661, 699, L"SQL Server 2008 R2 yapısı"},
      {706, 781, L"SQL Server 2012"},
      {782, 851, L"SQL Server 2014"},
      {852, 868, L"SQL Server 2016"},
      {869, 894, L"SQL Server 2017"},
      {904, 904, L"SQL Server 2019"},
  };
  for (const Range& r : kRanges)
    if (version >= r.first && version <= r.last) return r.text;
  if (version >= 906) return L"SQL Server 2022";
  return std::nullopt;
}

}  // namespace rules
