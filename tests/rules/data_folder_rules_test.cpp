#include "rules/data_folder_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

TEST(DataFolderRules, TheServiceAndItsAccountFollowTheInstance) {
  const struct {
    std::wstring instance, configured, service, account;
  } cases[] = {
      {L"SQLEXPRESS", L"", L"MSSQL$SQLEXPRESS", L"NT SERVICE\\MSSQL$SQLEXPRESS"},
      {L"VELMORA2019", L"  ", L"MSSQL$VELMORA2019", L"NT SERVICE\\MSSQL$VELMORA2019"},
      {L"MSSQLSERVER", L"", L"MSSQLSERVER", L"NT SERVICE\\MSSQLSERVER"},
      {L"mssqlserver", L"", L"MSSQLSERVER", L"NT SERVICE\\MSSQLSERVER"},
      {L"", L"", L"MSSQLSERVER", L"NT SERVICE\\MSSQLSERVER"},
      {L"SQLEXPRESS", L"NT Service\\MSSQL$SQLEXPRESS", L"MSSQL$SQLEXPRESS", L"NT Service\\MSSQL$SQLEXPRESS"},
      {L"SQLEXPRESS", L"LocalSystem", L"MSSQL$SQLEXPRESS", L"NT AUTHORITY\\SYSTEM"},
      {L"SQLEXPRESS", L"NT AUTHORITY\\NETWORK SERVICE", L"MSSQL$SQLEXPRESS", L"NT AUTHORITY\\NETWORK SERVICE"},
      {L"SQLEXPRESS", L".\\sqlsvc", L"MSSQL$SQLEXPRESS", L"sqlsvc"},
      {L"SQLEXPRESS", L"KLINIK\\sql-servis", L"MSSQL$SQLEXPRESS", L"KLINIK\\sql-servis"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.instance + L" / " + c.configured));
    EXPECT_EQ(rules::SqlServiceName(c.instance), c.service);
    EXPECT_EQ(rules::SqlServiceAccount(c.instance, c.configured), c.account);
  }
}

TEST(DataFolderRules, AFileIsInsideTheDataFolderOnlyBelowIt) {
  const struct {
    std::wstring path, folder;
    bool inside;
  } cases[] = {
      {L"C:\\Velmora\\Data\\ahmb.bak", L"C:\\Velmora\\Data", true},
      {L"c:\\velmora\\DATA\\alt\\ahmb.bak", L"C:\\Velmora\\Data\\", true},
      {L"C:/Velmora/Data/ahmb.bak", L"C:\\Velmora\\Data", true},
      {L"C:\\VELMORA İŞ\\Data\\x.mdf", L"C:\\Velmora iş\\Data", true},
      {L"C:\\Velmora\\Data", L"C:\\Velmora\\Data", false},
      {L"C:\\Velmora\\Data2\\ahmb.bak", L"C:\\Velmora\\Data", false},
      {L"C:\\Velmora\\ahmb.bak", L"C:\\Velmora\\Data", false},
      {L"C:\\Users\\ayse\\Desktop\\ahmb.bak", L"C:\\Velmora\\Data", false},
      {L"C:\\x.bak", L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.path));
    EXPECT_EQ(rules::IsInsideFolder(c.path, c.folder), c.inside);
  }
}

TEST(DataFolderRules, ATakenNameGetsANumberBeforeItsExtension) {
  const struct {
    std::wstring name;
    int n;
    std::wstring numbered;
  } cases[] = {
      {L"ahmb.bak", 1, L"ahmb.bak"},      {L"ahmb.bak", 2, L"ahmb-2.bak"},
      {L"O'Neil.yedek.bak", 3, L"O'Neil.yedek-3.bak"}, {L"yedek", 2, L"yedek-2"},
      {L".bak", 2, L".bak-2"},             {L"Çağrı_log.ldf", 12, L"Çağrı_log-12.ldf"},
  };
  for (const auto& c : cases) EXPECT_EQ(rules::NumberedFileName(c.name, c.n), c.numbered) << Narrow(c.name);
}

// What the server says when its service account cannot reach a file: told as access, not as a bad file.
TEST(DataFolderRules, OperatingSystemErrorsFiveAndThreeAreToldAsAccess) {
  const std::wstring fallback = L"C:\\Velmora\\Data\\ahmb.bak";
  const struct {
    std::wstring message;
    std::optional<std::wstring> path;  // nullopt: not an access message
  } cases[] = {
      // 3201
      {L"Cannot open backup device 'C:\\Users\\ayse\\Desktop\\ahmb.bak'. Operating system error 5(Access is denied.).\r\n"
       L"RESTORE FILELIST is terminating abnormally.",
       L"C:\\Users\\ayse\\Desktop\\ahmb.bak"},
      {L"'C:\\Users\\ayse\\Masaüstü\\ahmb.bak' yedekleme aygıtı açılamıyor. İşletim sistemi hatası 5(Erişim engellendi.).",
       L"C:\\Users\\ayse\\Masaüstü\\ahmb.bak"},
      {L"Cannot open backup device 'N:\\yedek\\ahmb.bak'. Operating system error 3(The system cannot find the path "
       L"specified.).",
       L"N:\\yedek\\ahmb.bak"},
      // 5120, 5133, 5123
      {L"Unable to open the physical file \"D:\\Veri\\ahmb.mdf\". Operating system error 5: \"5(Access is denied.)\".",
       L"D:\\Veri\\ahmb.mdf"},
      {L"Directory lookup for the file \"C:\\Velmora\\Data\\ahmb.mdf\" failed with the operating system error "
       L"3(The system cannot find the path specified.).",
       L"C:\\Velmora\\Data\\ahmb.mdf"},
      {L"CREATE FILE encountered operating system error 5(failed to retrieve text for this error. Reason: 15105) "
       L"while attempting to open or create the physical file '\\\\sunucu\\veri\\ahmb.mdf'.",
       L"\\\\sunucu\\veri\\ahmb.mdf"},
      {L"İŞLETİM SİSTEMİ HATASI 3", fallback},
      {L"isletim sistemi hatasi 5", fallback},
      // 3634, English and Turkish
      {L"The operating system returned the error '5(Access is denied.)' while attempting "
       L"'RestoreContainer::ValidateTargetForCreation' on 'C:\\Velmora\\Data\\ahmb.mdf'.",
       L"C:\\Velmora\\Data\\ahmb.mdf"},
      {L"İşletim sistemi 'C:\\Velmora\\Data\\ahmb.mdf' üzerinde 'RestoreContainer::ValidateTargetForCreation' "
       L"denenirken '3(Belirtilen yol bulunamadı.)' hatasını döndürdü.",
       L"C:\\Velmora\\Data\\ahmb.mdf"},
      // Not access: another number, a bad backup, nothing at all.
      {L"Unable to open the physical file \"D:\\Foo\\Data\\ahmb.mdf\". İşletim sistemi hatası 2.", std::nullopt},
      {L"Cannot open backup device 'x.bak'. Operating system error 32(The process cannot access the file).",
       std::nullopt},
      {L"operating system error 53", std::nullopt},
      {L"operating system error 50", std::nullopt},
      {L"The media family on device 'x.bak' is incorrectly formed. SQL Server cannot process this media family.",
       std::nullopt},
      {L"The operating system returned the error '32(in use)' while attempting 'x' on 'C:\\a.mdf'.", std::nullopt},
      {L"error 5", std::nullopt},
      {L"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.message));
    EXPECT_EQ(rules::IsFileAccessMessage(c.message), c.path.has_value());
    const std::optional<std::wstring> text = rules::FileAccessText(c.message, fallback);
    ASSERT_EQ(text.has_value(), c.path.has_value());
    if (text) EXPECT_EQ(*text, L"SQL Server bu dosyaya erişemiyor: " + *c.path);
  }
}

}  // namespace
