#include "rules/package_rules.h"

#include <gtest/gtest.h>

namespace {

zip::Entry Entry(const char* name, uint64_t size, uint64_t stored) {
  zip::Entry e;
  e.name = name;
  e.size = size;
  e.compressed_size = stored;
  return e;
}

}  // namespace

TEST(PackageRules, DeclaredSizesAreCheckedBeforeAnythingIsWritten) {
  using K = package::SizeRefusal::Kind;
  struct Case {
    const char* name;
    std::vector<zip::Entry> entries;
    uint64_t limit;
    std::optional<K> refused;
    const char* entry;
  } cases[] = {
      {"ordinary", {Entry("a.exe", 30u << 20, 29u << 20), Entry("b.txt", 1000, 400)}, 512ull << 20, {}, ""},
      {"exactly 200 times", {Entry("z", 200 * 1000, 1000)}, 512ull << 20, {}, ""},
      {"just over 200 times", {Entry("z", 200 * 1000 + 1, 1000)}, 512ull << 20, K::kEntryExpandsTooMuch, "z"},
      {"1 GiB of zeros in 1 MiB", {Entry("a.exe", 100, 90), Entry("zeros.bin", 1ull << 30, 1043000)}, 512ull << 20,
       K::kEntryExpandsTooMuch, "zeros.bin"},
      {"bytes from nothing", {Entry("empty", 5, 0)}, 512ull << 20, K::kEntryExpandsTooMuch, "empty"},
      {"empty files and folders", {Entry("dir/", 0, 0), Entry("e", 0, 0)}, 512ull << 20, {}, ""},
      {"total over the limit", {Entry("a", 300u << 20, 299u << 20), Entry("b", 300u << 20, 299u << 20)},
       512ull << 20, K::kTotalTooLarge, ""},
      {"total at the limit", {Entry("a", 1u << 20, 1u << 20)}, 1u << 20, {}, ""},
      {"total that would overflow", {Entry("a", UINT64_MAX, UINT64_MAX), Entry("b", 10, 10)}, 512ull << 20,
       K::kTotalTooLarge, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refusal = package::CheckDeclaredSizes(c.entries, c.limit);
    ASSERT_EQ(refusal.has_value(), c.refused.has_value());
    if (refusal) {
      EXPECT_EQ(refusal->kind, *c.refused);
      EXPECT_EQ(refusal->entry, c.entry);
    }
  }
}

TEST(PackageRules, CodeFilesAreKnownByHeaderOrName) {
  struct Case {
    const char* name;
    const char* head;
    bool code;
  } cases[] = {
      {"readme.txt", "MZ\x90", true},  // a PE image whatever its name
      {"lib.dll", "library bytes", false},  // Windows loads a library only as a PE image
      {"lib.dll", "MZ", true},
      {"jre.exe", "not a PE", true},      // run as a DOS program
      {"setup.MSI", "", true},
      {"run.Bat", "@echo off", true},
      {"x.cmd", "", true},
      {"a.vbs", "", true},
      {"a.ps1", "", true},
      {"a.js", "", true},
      {"readme.txt", "new readme", false},
      {"data.bin", "M", false},
      {"lib", "Mz", false},
      {"license", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(package::IsCodeFile(c.name, c.head), c.code) << c.name << " " << c.head;
}

TEST(PackageRules, BatchLineQuotesThePathAndDoublesPercent) {
  EXPECT_EQ(package::BatchLineFor(L"C:\\Prog\\jre.exe"), L"\"C:\\Prog\\jre.exe\"");
  EXPECT_EQ(package::BatchLineFor(L"C:\\Ar&Ge 100%x\\a%b%.exe"), L"\"C:\\Ar&Ge 100%%x\\a%%b%%.exe\"");
  EXPECT_EQ(package::BatchLineFor(L"C:\\Kurulum Ğüş\\(x)^y\\jre.exe"), L"\"C:\\Kurulum Ğüş\\(x)^y\\jre.exe\"");
  EXPECT_FALSE(package::BatchLineFor(L"C:\\a\"b\\jre.exe"));
  EXPECT_FALSE(package::BatchLineFor(L"C:\\a\r\nb\\jre.exe"));
}

TEST(PackageRules, EntryNamesAreRefusedWithTheirReason) {
  struct Case {
    std::string name;
    bool folder;
    const char* reason;  // start of the reason; nullptr: taken
  } cases[] = {
      {"jre/bin/java.exe", false, nullptr},
      {"jre/bin/", true, nullptr},
      {"Kurulum Ğüş.txt", false, nullptr},
      {"", false, "adı boş"},
      {"jre/.", false, "adı boş"},
      {"../x.exe", false, "klasörün dışını gösteriyor"},
      {"jre\\..\\..\\x.exe", false, "klasörün dışını gösteriyor"},
      {"jre/../", true, "klasörün dışını gösteriyor"},
      {"/abs/x.exe", false, "mutlak bir yol (kökten"},
      {"\\x.exe", false, "mutlak bir yol (kökten"},
      {"C:\\x.exe", false, "mutlak bir yol (sürücü"},
      {"readme.txt:hidden", false, "\":\" içeriyor"},
      {"CON", false, "bir aygıt adı"},
      {"jre/nul.txt", false, "bir aygıt adı"},
      {"com1 .log", false, "bir aygıt adı"},
      {"a<b.txt", false, "Windows'un kabul etmediği"},
      {"trailing.", false, "Windows'un kabul etmediği"},
      {std::string(201, 'l'), false, "adı çok uzun (201 bayt)"},
      {"jre/" + std::string(200, 'l'), false, nullptr},
  };
  for (const Case& c : cases) {
    const auto problem = package::EntryNameProblem(c.name, c.folder, 200);
    if (!c.reason) {
      EXPECT_FALSE(problem) << c.name << ": " << *problem;
    } else {
      ASSERT_TRUE(problem) << c.name;
      EXPECT_EQ(problem->rfind(c.reason, 0), 0u) << c.name << ": " << *problem;
    }
  }
}

TEST(PackageRules, DamageIsToldInTheUsersWords) {
  struct Case {
    const char* reader;
    const char* told;
  } cases[] = {
      {"zip: CRC-32 mismatch", "CRC denetimi tutmuyor"},
      {"zip: entry is encrypted", "şifreli"},
      {"zip: entry larger than its declared size", "boyutu bildirilenden farklı"},
      {"zip: entry smaller than its declared size", "boyutu bildirilenden farklı"},
      {"zip: deflate stream truncated", "sıkıştırılmış verisi bozuk"},
      {"zip: end of central directory not found", "zip arşivi eksik, kesik ya da hiç zip değil"},
      {"zip: central directory out of range", "zip arşivi eksik, kesik ya da hiç zip değil"},
      {"short read from the package file", "zip arşivi eksik, kesik ya da hiç zip değil"},
      {"zip: local header disagrees with central directory", "başlık bilgileri tutarsız"},
      {"something new", "bozuk"},
  };
  for (const Case& c : cases) EXPECT_EQ(package::DamageReason(c.reader), c.told) << c.reader;
}

TEST(PackageRules, LocalPackageIsBesideTheProgramOrAFullPath) {
  const std::wstring program = L"C:\\Kurulum\\";
  const struct {
    const wchar_t* setting;
    const wchar_t* path;  // nullptr: refused
  } cases[] = {
      {L"jre-7u60-windows-x64.zip", L"C:\\Kurulum\\jre-7u60-windows-x64.zip"},
      {L"D:\\Paketler\\jre.zip", L"D:\\Paketler\\jre.zip"},
      {L"\\\\dagitim\\paylasim\\jre.zip", L"\\\\dagitim\\paylasim\\jre.zip"},
      {L"paket\\jre.zip", nullptr},         // relative to a working folder nobody chose
      {L"..\\jre.zip", nullptr},
      {L"D:\\Paketler\\..\\Windows\\x.zip", nullptr},
      {L"D:jre.zip", nullptr},              // a drive's current folder
      {L"C:\\Kurulum\\jre.zip:gizli", nullptr},
      {L"\\\\?\\C:\\jre.zip", nullptr},
      {L"\\\\.\\pipe\\x", nullptr},
      {L"\"D:\\jre.zip\"", nullptr},
      {L"D:\\*.zip", nullptr},
      {L"D:\\Paketler\\", nullptr},         // a folder, no file
      {L"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::string(c.setting, c.setting + wcslen(c.setting)));
    const auto path = package::LocalPackagePath(c.setting, program);
    if (c.path) {
      ASSERT_TRUE(path.has_value());
      EXPECT_EQ(*path, c.path);
    } else {
      EXPECT_FALSE(path.has_value());
    }
  }
}
