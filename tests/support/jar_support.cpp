#include "support/jar_support.h"

#include <windows.h>

#include "platform/launcher.h"

const wchar_t kTestJavaw[] = L"C:\\Program Files\\Common Files\\Oracle\\Java\\javapath\\javaw.exe";

namespace {

const wchar_t kTestProgId[] = L"velmora.test.jarfile";

void SetDefault(const std::wstring& key, const std::wstring& value) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExW(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(k);
}

void MakeFolders(const std::wstring& path) {
  for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
}

}  // namespace

std::wstring TestJavaCommand() { return L"\"" + std::wstring(kTestJavaw) + L"\" -jar \"%1\" %*"; }

void EnsureJarOpensWithJava() {
  if (GetFileAttributesW(kTestJavaw) == INVALID_FILE_ATTRIBUTES) {
    MakeFolders(kTestJavaw);
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    CopyFileW((std::wstring(system) + L"\\hostname.exe").c_str(), kTestJavaw, FALSE);
  }
  RegDeleteTreeW(HKEY_CLASSES_ROOT, kTestProgId);
  SetDefault(L".jar", L"jarfile");
  SetDefault(L"jarfile\\shell\\open\\command", TestJavaCommand());
  platform::ForgetToolCheck();
}

JarAssociation::~JarAssociation() { EnsureJarOpensWithJava(); }

void JarAssociation::OpensWith(const std::wstring& command) {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L".jar");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, kTestProgId);
  SetDefault(L".jar", kTestProgId);
  SetDefault(std::wstring(kTestProgId) + L"\\shell\\open\\command", command);
  platform::ForgetToolCheck();
}

void JarAssociation::Remove() {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L".jar");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, kTestProgId);
  platform::ForgetToolCheck();
}
