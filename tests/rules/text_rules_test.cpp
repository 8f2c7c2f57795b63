#include "rules/text_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(TextRules, TrimTakesOnlyTheGivenBlanksOffTheEnds) {
  EXPECT_EQ(rules::TrimBlanks(L" \tD: \t"), L"D:");
  EXPECT_EQ(rules::TrimBlanks(L"  "), L"");
  EXPECT_EQ(rules::TrimBlanks(L""), L"");
  EXPECT_EQ(rules::TrimBlanks(L"a b"), L"a b") << "inner blanks stay";
  EXPECT_EQ(rules::TrimBlanks(L"\va\f"), L"\va\f") << "only spaces and tabs unless told";
  EXPECT_EQ(rules::TrimBlanks(L"\v a\f", L" \t\v\f"), L"a");
  EXPECT_EQ(rules::TrimBlanks(L"\r\nx\r\n"), L"\r\nx\r\n");
}

TEST(TextRules, CaseBlindComparisonFoldsLatinAndTurkishCapitals) {
  const struct {
    const wchar_t* a;
    const wchar_t* b;
    bool equal;
  } cases[] = {
      {L"Driver=", L"dRIVER=", true},
      {L"KURULUM", L"kurulum", true},
      {L"İndir", L"indir", true},        // dotted capital I
      {L"KULLANICI", L"kullanıcı", true},  // dotless small i
      {L"ŞĞÖÜÇ", L"şğöüç", true},
      {L"Veri", L"Ver", false},
      {L"a", L"b", false},
      {L"[", L"{", false},  // not letters: no case
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rules::EqualsNoCase(c.a, c.b), c.equal) << static_cast<int>(c.a[0]);
    EXPECT_EQ(rules::EqualsNoCase(c.b, c.a), c.equal);
  }
  EXPECT_TRUE(rules::StartsWithNoCase(L"HTTPS://host", L"https://"));
  EXPECT_TRUE(rules::StartsWithNoCase(L"https://host", L"HTTPS://"));
  EXPECT_FALSE(rules::StartsWithNoCase(L"http", L"http://"));
  EXPECT_FALSE(rules::StartsWithNoCase(L"ftp://host", L"http://"));
}

}  // namespace
