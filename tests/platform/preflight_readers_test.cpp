// The readers of the checks that change nothing, against values the test writes into the Wine prefix's
// registry (HKLM in its 64-bit view, as the readers read it) and takes out again.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>

#include "platform/preflight_readers.h"
#include "support/jar_support.h"
#include "rules/failure.h"

namespace {

constexpr REGSAM k64 = KEY_WOW64_64KEY;
const wchar_t kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t kServicing[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Component Based Servicing\\RebootPending";
const wchar_t kUpdate[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update\\RebootRequired";

// A registry value or key as it was before the test, put back when the test ends.
class SavedValue {
 public:
  SavedValue(HKEY root, const wchar_t* key, const wchar_t* value) : root_(root), key_(key), value_(value) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(root_, key_.c_str(), 0, KEY_READ | k64, &k) != ERROR_SUCCESS) return;
    DWORD size = 0;
    if (RegQueryValueExW(k, value_.c_str(), nullptr, &type_, nullptr, &size) == ERROR_SUCCESS) {
      data_.emplace(size, '\0');
      RegQueryValueExW(k, value_.c_str(), nullptr, &type_, reinterpret_cast<BYTE*>(data_->data()), &size);
    }
    RegCloseKey(k);
  }
  ~SavedValue() {
    HKEY k = nullptr;
    if (RegCreateKeyExW(root_, key_.c_str(), 0, nullptr, 0, KEY_WRITE | k64, nullptr, &k, nullptr) != ERROR_SUCCESS) return;
    if (data_) RegSetValueExW(k, value_.c_str(), 0, type_, reinterpret_cast<const BYTE*>(data_->data()), static_cast<DWORD>(data_->size()));
    else RegDeleteValueW(k, value_.c_str());
    RegCloseKey(k);
  }

 private:
  HKEY root_;
  std::wstring key_, value_;
  DWORD type_ = 0;
  std::optional<std::string> data_;
};

bool KeyThere(HKEY root, const wchar_t* key) {
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key, 0, KEY_READ | k64, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

void MakeKey(HKEY root, const wchar_t* key) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_WRITE | k64, nullptr, &k, nullptr), ERROR_SUCCESS);
  RegCloseKey(k);
}

void DeleteKey(HKEY root, const wchar_t* key) { RegDeleteKeyExW(root, key, k64, 0); }

void SetRenames(const std::wstring& multi) {
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_WRITE | k64, &k), ERROR_SUCCESS);
  if (multi.empty()) {
    RegDeleteValueW(k, L"PendingFileRenameOperations");
  } else {
    RegSetValueExW(k, L"PendingFileRenameOperations", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(multi.data()),
                   static_cast<DWORD>(multi.size() * sizeof(wchar_t)));
  }
  RegCloseKey(k);
}

}  // namespace

TEST(PreflightReaders, PendingRestartFromTheRegistrysThreeSigns) {
  const SavedValue renames(HKEY_LOCAL_MACHINE, kSessionManager, L"PendingFileRenameOperations");
  const SavedValue renames2(HKEY_LOCAL_MACHINE, kSessionManager, L"PendingFileRenameOperations2");
  const bool servicing_was = KeyThere(HKEY_LOCAL_MACHINE, kServicing);
  const bool update_was = KeyThere(HKEY_LOCAL_MACHINE, kUpdate);
  {
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_WRITE | k64, &k), ERROR_SUCCESS);
    RegDeleteValueW(k, L"PendingFileRenameOperations2");
    RegCloseKey(k);
  }
  const std::wstring one_rename(L"\\??\\C:\\Windows\\Temp\\a.tmp\0\0", 30);
  const struct {
    const char* what;
    std::wstring renames;  // the REG_MULTI_SZ value; empty: no value
    bool servicing, update;
  } cases[] = {
      {"nothing pending", L"", false, false},
      {"only empty strings in the rename list", std::wstring(L"\0\0", 2), false, false},
      {"a file to rename", one_rename, false, false},
      {"component servicing", L"", true, false},
      {"Windows Update", L"", false, true},
      {"all three", one_rename, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetRenames(c.renames);
    if (c.servicing) MakeKey(HKEY_LOCAL_MACHINE, kServicing);
    else DeleteKey(HKEY_LOCAL_MACHINE, kServicing);
    if (c.update) MakeKey(HKEY_LOCAL_MACHINE, kUpdate);
    else DeleteKey(HKEY_LOCAL_MACHINE, kUpdate);
    const rules::PendingRestartSigns signs = platform::PendingRestart();
    EXPECT_EQ(signs.file_renames, c.renames.size() > 2);
    EXPECT_EQ(signs.servicing, c.servicing);
    EXPECT_EQ(signs.windows_update, c.update);
    EXPECT_EQ(rules::PendingRestartReason(signs).empty(), c.renames.size() <= 2 && !c.servicing && !c.update);
  }
  if (servicing_was) MakeKey(HKEY_LOCAL_MACHINE, kServicing);
  else DeleteKey(HKEY_LOCAL_MACHINE, kServicing);
  if (update_was) MakeKey(HKEY_LOCAL_MACHINE, kUpdate);
  else DeleteKey(HKEY_LOCAL_MACHINE, kUpdate);
}

// The 32-bit view is not where Windows keeps these signs: a value written only there is no sign.
TEST(PreflightReaders, PendingRestartReadsThe64BitView) {
  const wchar_t* key32 = kServicing;
  HKEY k = nullptr;
  const bool was64 = KeyThere(HKEY_LOCAL_MACHINE, kServicing);
  DeleteKey(HKEY_LOCAL_MACHINE, kServicing);
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key32, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_FALSE(platform::PendingRestart().servicing);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key32, KEY_WOW64_32KEY, 0);
  if (was64) MakeKey(HKEY_LOCAL_MACHINE, kServicing);
}

TEST(PreflightReaders, WhatOpensAJarFile) {
  // The prefix's own association (Java, as a clinic PC has it) is put back when the test ends.
  JarAssociation jar;
  const struct {
    const char* what;
    const wchar_t* command;  // nullptr: no association at all
    bool java;
  } cases[] = {
      {"Java's own", L"\"C:\\Program Files\\Java\\jre1.8.0_391\\bin\\javaw.exe\" -jar \"%1\" %*", true},
      {"an archive program", L"\"C:\\Program Files\\7-Zip\\7zFM.exe\" \"%1\"", false},
      {"none", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.command) {
      jar.OpensWith(c.command);
      std::wstring read;
      try {
        read = platform::JarOpensWith();
      } catch (const velmora::Failure& failure) {
        const std::wstring text = failure.LogText();
        ADD_FAILURE() << "no association read: " << std::string(text.begin(), text.end());
      }
      EXPECT_EQ(rules::CommandProgram(read), rules::CommandProgram(c.command));
      EXPECT_EQ(rules::JudgeJarCommand(read).java, c.java);
    } else {
      jar.Remove();
      EXPECT_THROW(platform::JarOpensWith(), velmora::Failure);
    }
  }
}

TEST(PreflightReaders, WindowsVersionIsReadFromTheKernel) {
  const rules::WindowsVersionFacts facts = platform::WindowsVersionNow();
  // The prefix is a 64-bit Windows 10 by default; whatever it says, it is a real version.
  EXPECT_GE(facts.major, 6u);
  EXPECT_TRUE(facts.x64);
  EXPECT_FALSE(rules::WindowsVersionText(facts).empty());
}
