#include "rules/numbers.h"

#include <cmath>
#include <string>

namespace rules {

std::optional<double> ReadNumber(std::wstring_view text, wchar_t decimal_separator) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == L' ') ++i;
  std::string plain;  // the same number in C form, for strtod
  if (i < n && (text[i] == L'+' || text[i] == L'-')) plain.push_back(static_cast<char>(text[i++]));
  bool digits = false, separator = false;
  for (; i < n; ++i) {
    const wchar_t c = text[i];
    if (c >= L'0' && c <= L'9') {
      plain.push_back(static_cast<char>(c));
      digits = true;
    } else if (c == decimal_separator && !separator) {
      plain.push_back('.');
      separator = true;
    } else {
      break;
    }
  }
  if (!digits) return std::nullopt;
  if (i < n && (text[i] == L'e' || text[i] == L'E')) {
    plain.push_back('e');
    ++i;
    if (i < n && (text[i] == L'+' || text[i] == L'-')) plain.push_back(static_cast<char>(text[i++]));
    bool exponent_digits = false;
    while (i < n && text[i] >= L'0' && text[i] <= L'9') {
      plain.push_back(static_cast<char>(text[i++]));
      exponent_digits = true;
    }
    if (!exponent_digits) return std::nullopt;
  }
  while (i < n && text[i] == L' ') ++i;
  if (i != n) return std::nullopt;
  const double value = std::strtod(plain.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<long long> ReadInteger(std::wstring_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && text[i] == L' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  long long value = 0;
  bool digits = false;
  for (; i < n && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    if (value > (9223372036854775807LL - 9) / 10) return std::nullopt;
    value = value * 10 + (text[i] - L'0');
    digits = true;
  }
  while (i < n && text[i] == L' ') ++i;
  if (!digits || i != n) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace rules
