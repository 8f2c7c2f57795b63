#include "rules/format_version.h"

#include <gtest/gtest.h>

TEST(FormatVersionText, NamesTheFormatAtEveryBoundary_Locale) {
  const std::optional<std::wstring> none;
  const struct {
    long long version;
    std::optional<std::wstring> text;
  } cases[] = {
      {-1, none},
      {0, none},
      {499, none},
      {500, L"SQL Server 7.0 yapısı"},
      {538, L"SQL Server 7.0 yapısı"},
      {539, L"SQL Server 2000 yapısı"},
      {599, L"SQL Server 2000 yapısı"},
      {600, none},
      {610, none},
      {611, L"SQL Server 2005 yapısı"},
      {654, L"SQL Server 2005 yapısı"},
      {655, L"SQL Server 2008 R1 yapısı"},
      {660, L"SQL Server 2008 R1 yapısı"},
      {661, L"SQL Server 2008 R2 yapısı"},
      {699, L"SQL Server 2008 R2 yapısı"},
      {700, none},
      {705, none},
      {706, L"SQL Server 2012"},
      {781, L"SQL Server 2012"},
      {782, L"SQL Server 2014"},
      {851, L"SQL Server 2014"},
      {852, L"SQL Server 2016"},
      {868, L"SQL Server 2016"},
      {869, L"SQL Server 2017"},
      {894, L"SQL Server 2017"},
      {895, none},
      {903, none},
      {904, L"SQL Server 2019"},
      {905, none},
      {906, L"SQL Server 2022"},
      {957, L"SQL Server 2022"},
      {2147483647, L"SQL Server 2022"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(rules::FormatVersionText(c.version), c.text);
  }
}
