// The number and version readers on one text, under both decimal separators a locale can have.
#include <cmath>

#include "fuzz_text.h"
#include "rules/numbers.h"
#include "rules/requirements.h"

namespace {

// The same text as the other locale would write it: '.' and ',' trade places.
std::wstring Swapped(std::wstring text) {
  for (auto& c : text) c = c == L'.' ? L',' : c == L',' ? L'.' : c;
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring text = fuzz::WideText(data, size);

  const auto point = rules::ReadNumber(text, L'.');
  const auto comma = rules::ReadNumber(text, L',');
  for (const auto& value : {point, comma})
    if (value) FUZZ_CHECK(std::isfinite(*value));
  FUZZ_CHECK(rules::ReadNumber(Swapped(text), L',') == point);
  FUZZ_CHECK(rules::ReadNumber(Swapped(text), L'.') == comma);

  if (const auto whole = rules::ReadInteger(text)) {
    FUZZ_CHECK(point && *point == static_cast<double>(*whole));
    FUZZ_CHECK(comma && *comma == static_cast<double>(*whole));
  }

  for (wchar_t separator : {L'.', L','}) {
    const rules::VersionReading reading = rules::ReadVersionField(text, separator);
    if (text.size() <= 2) {
      FUZZ_CHECK(reading.field == text && !reading.number);
    } else {
      FUZZ_CHECK(reading.field.size() == 3);
      if (reading.number) FUZZ_CHECK(std::isfinite(*reading.number));
    }
  }

  if (const auto major = rules::SqlMajorVersion(text)) {
    FUZZ_CHECK(text.size() > 2);
    FUZZ_CHECK(*major >= -9 && *major <= 99);
  }
  return 0;
}
