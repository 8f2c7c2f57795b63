#pragma once
// Reading numbers the way the user's regional settings write them.
#include <optional>
#include <string_view>

namespace rules {

// A number is: optional leading blanks, an optional sign, digits with at most one decimal separator
// (the one given), an optional exponent (e/E, optional sign, digits), optional trailing blanks, and
// nothing else — no thousands separators in particular. nullopt when the text is not such a number.
std::optional<double> ReadNumber(std::wstring_view text, wchar_t decimal_separator);

// A whole decimal number with an optional sign and surrounding blanks; nullopt otherwise.
std::optional<long long> ReadInteger(std::wstring_view text);

}  // namespace rules
