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
