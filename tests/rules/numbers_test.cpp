#include "rules/numbers.h"

#include <gtest/gtest.h>

TEST(ReadNumber, FollowsTheRegionalSeparator_Locale) {
  struct Case {
    const wchar_t* text;
    wchar_t separator;
    std::optional<double> expected;
  } cases[] = {
      {L"120.5", L'.', 120.5},  {L"120,5", L',', 120.5},    {L"120,5", L'.', std::nullopt},
      {L" 4.5 ", L'.', 4.5},    {L"-1", L'.', -1.0},        {L"+2", L',', 2.0},
      {L"1e3", L'.', 1000.0},   {L"2,5E-1", L',', 0.25},    {L"1e", L'.', std::nullopt},
      {L"", L'.', std::nullopt}, {L"  ", L',', std::nullopt}, {L"1.000,5", L',', std::nullopt},
      {L"1.2.3", L'.', std::nullopt}, {L"4.", L'.', 4.0},   {L".5", L'.', 0.5},
      {L"1a", L'.', std::nullopt}, {L"x.y", L'.', std::nullopt}, {L"12 GB", L'.', std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "text #" << (&c - cases));
    EXPECT_EQ(rules::ReadNumber(c.text, c.separator), c.expected);
  }
}

TEST(ReadInteger, AcceptsOnlyWholeNumbers_Locale) {
  EXPECT_EQ(rules::ReadInteger(L"15"), 15);
  EXPECT_EQ(rules::ReadInteger(L" -7 "), -7);
  EXPECT_EQ(rules::ReadInteger(L"1a"), std::nullopt);
  EXPECT_EQ(rules::ReadInteger(L""), std::nullopt);
  EXPECT_EQ(rules::ReadInteger(L"99999999999999999999"), std::nullopt);
}
