#pragma once
// The SQL Server format that a primary data file's "Database version" number names.
#include <optional>
#include <string>

namespace rules {

// The text for a version number, or nothing for a number that names no format (the caller keeps its
// text, "(Bilinmiyor)" by default). Ranges are inclusive; 904 alone is SQL Server 2019 and 905 names
// nothing.
std::optional<std::wstring> FormatVersionText(long long version);

}  // namespace rules
