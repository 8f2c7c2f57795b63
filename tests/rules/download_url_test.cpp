#include "rules/download_url.h"

#include <gtest/gtest.h>

TEST(PackageUrl, PlainHostGetsHttpAndAGivenSchemeIsKept) {
  struct Case {
    const wchar_t* host;
    const wchar_t* url;
  } cases[] = {
      {L"files.example", L"http://files.example/download/Kurulumlar/Setup/p.zip"},
      {L"127.0.0.1:8080", L"http://127.0.0.1:8080/download/Kurulumlar/Setup/p.zip"},
      {L"https://files.example", L"https://files.example/download/Kurulumlar/Setup/p.zip"},
      {L"HTTPS://files.example:8443/", L"https://files.example:8443/download/Kurulumlar/Setup/p.zip"},
      {L"http://files.example", L"http://files.example/download/Kurulumlar/Setup/p.zip"},
      {L" https://files.example ", L"https://files.example/download/Kurulumlar/Setup/p.zip"},
      // Not a scheme: a host whose name merely begins with "https".
      {L"httpsfiles.example", L"http://httpsfiles.example/download/Kurulumlar/Setup/p.zip"},
  };
  for (const Case& c : cases) EXPECT_EQ(rules::PackageUrl(c.host, L"p.zip"), c.url);
}

TEST(PackageUrl, OnlyPlainHttpNeedsAPinAndAPinIsSixtyFourHexDigits) {
  EXPECT_TRUE(rules::IsPlainHttp(rules::PackageUrl(L"files.example", L"p.zip")));
  EXPECT_TRUE(rules::IsPlainHttp(L"HTTP://files.example/p.zip"));
  EXPECT_FALSE(rules::IsPlainHttp(rules::PackageUrl(L"https://files.example", L"p.zip")));
  const std::wstring digest(64, L'a');
  struct Case {
    std::wstring text;
    bool digest;
  } cases[] = {{digest, true},          {L"  " + std::wstring(64, L'F') + L" ", true},
               {std::wstring(63, L'0'), false}, {std::wstring(65, L'0'), false},
               {std::wstring(63, L'0') + L"g", false}, {L"", false},
               {L"4f 0c", false}};
  for (const Case& c : cases) EXPECT_EQ(rules::IsSha256Text(c.text), c.digest) << c.text.size();
}
