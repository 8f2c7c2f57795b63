#include "platform/safe_folder.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <memory>

#include "base/error.h"
#include "base/log.h"
#include "base/path_links.h"
#include "platform/files.h"
#include "platform/folder_trust.h"
#include "rules/access_rules.h"

namespace platform {
namespace {

constexpr DWORD kOpenAsItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Others may read and write beside us, but nobody may rename or delete what we hold.
constexpr DWORD kShareHeld = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Administrators and SYSTEM: full control; Users: read and run (0x1200a9). "P": not inherited from the
// parent. OICI: files and folders made inside get the same.
constexpr const wchar_t* kRunFolderAccess = rules::kProtectedAccess;

int g_elevated_for_tests = -1;  // -1: ask the token

struct LocalFreer {
  void operator()(void* p) const { LocalFree(p); }
};

HANDLE OpenItem(const std::wstring& path, DWORD access, DWORD share) {
  return CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, kOpenAsItself, nullptr);
}

// ntdll's NtCreateFile, looked up by name: it opens a name relative to a folder handle we hold, so that
// nothing on the way can be swapped for a link between one step and the next.
using NtCreateFileFn = LONG(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG,
                                    ULONG, ULONG, ULONG, PVOID, ULONG);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(LONG);

constexpr ULONG kFileOpen = 0x00000001;                  // FILE_OPEN
constexpr ULONG kSynchronousIo = 0x00000020;             // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG kOpenForBackup = 0x00004000;             // FILE_OPEN_FOR_BACKUP_INTENT
constexpr ULONG kOpenReparsePoint = 0x00200000;          // FILE_OPEN_REPARSE_POINT

// Opens `name` (one step, no backslash) inside the folder held by `parent`, as itself: a link is opened,
// never followed. INVALID_HANDLE_VALUE with the Windows error set when it cannot be opened.
HANDLE OpenRelative(HANDLE parent, const std::wstring& name, DWORD access, DWORD share) {
  static const auto nt_create = reinterpret_cast<NtCreateFileFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")));
  static const auto to_error = reinterpret_cast<RtlNtStatusToDosErrorFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
  if (!nt_create || name.empty() || name.find_first_of(L"\\/") != std::wstring::npos || name == L"." || name == L"..") {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  UNICODE_STRING object_name;
  object_name.Buffer = const_cast<wchar_t*>(name.c_str());
  object_name.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  object_name.MaximumLength = object_name.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK status{};
  HANDLE item = nullptr;
  const LONG result = nt_create(&item, access | SYNCHRONIZE, &attributes, &status, nullptr, 0, share, kFileOpen,
                                kSynchronousIo | kOpenForBackup | kOpenReparsePoint, nullptr, 0);
  if (result < 0) {
    SetLastError(to_error ? to_error(result) : ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return item;
}

bool Attributes(HANDLE handle, DWORD* attributes) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  *attributes = info.dwFileAttributes;
  return true;
}

// The names inside a folder, read through its handle (never by a path that could have changed).
bool NamesIn(HANDLE folder, std::vector<std::wstring>* names) {
  std::vector<char> buffer(64 * 1024);
  FILE_INFO_BY_HANDLE_CLASS what = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(folder, what, buffer.data(), static_cast<DWORD>(buffer.size())))
      return GetLastError() == ERROR_NO_MORE_FILES;
    what = FileIdBothDirectoryInfo;
    for (size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names->push_back(name);
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
}

bool DeleteThroughHandle(HANDLE item, DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO basic{};  // zero times: left as they are
    basic.FileAttributes = (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) basic.FileAttributes &= ~FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(item, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO dispose{TRUE};
  return SetFileInformationByHandle(item, FileDispositionInfo, &dispose, sizeof dispose) != FALSE;
}

// Empties the folder held by `folder` (at `path`). Each item is opened as itself and held against
// renaming; its own handle says what it is, and the same handle deletes it.
// Each item is opened relative to the held folder's handle, never by its path: a folder swapped for a
// junction meanwhile cannot send the deletion elsewhere.
bool EmptyHeld(HANDLE folder, const std::wstring& path) {
  std::vector<std::wstring> names;
  if (!NamesIn(folder, &names)) return false;
  bool ok = true;
  for (const std::wstring& name : names) {
    const std::wstring item_path = path + L"\\" + name;
    HANDLE item = OpenRelative(folder, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | FILE_LIST_DIRECTORY,
                               kShareHeld);
    if (item == INVALID_HANDLE_VALUE) {
      ok = false;
      continue;
    }
    DWORD attributes = 0;
    if (!Attributes(item, &attributes)) {
      ok = false;
    } else {
      // A link goes as a link: what it points to is not ours to empty.
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        ok = EmptyHeld(item, item_path) && ok;
      ok = DeleteThroughHandle(item, attributes) && ok;
    }
    CloseHandle(item);  // the item goes now
  }
  return ok;
}

using app::WithoutTrailingSlash;

std::wstring SidText(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use))
    return domain_size > 0 && domain[0] ? std::wstring(domain) + L"\\" + name : std::wstring(name);
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return L"?";
  std::wstring result = text;
  LocalFree(text);
  return result;
}

bool IsTrustedWriter(PSID sid) {
  if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinLocalSystemSid)) return true;
  // NT SERVICE\TrustedInstaller, which owns the system's own folders.
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return false;
  const bool installer = std::wstring(text) == L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
  LocalFree(text);
  return installer;
}

// The current user's SID as text, for the access list of a folder in the user's own temporary folder.
std::wstring CurrentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  std::vector<char> buffer(256);
  DWORD size = 0;
  std::wstring result;
  if (GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &size)) {
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      result = text;
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return result;
}

using LinkFound = app::LinkOnPath;
LinkFound FirstLinkOnPath(const std::wstring& path) { return app::FirstLinkOnPath(path); }

}  // namespace

void SetElevatedForTests(int elevated) { g_elevated_for_tests = elevated; }

bool RunsElevated() {
  if (g_elevated_for_tests >= 0) return g_elevated_for_tests != 0;
  BYTE sid[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof sid;
  BOOL member = FALSE;
  return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) &&
         CheckTokenMembership(nullptr, sid, &member) && member;
}

void CheckNoLinkOnPath(const std::wstring& path) {
  if (const LinkFound link = FirstLinkOnPath(path); !link.part.empty())
    throw velmora::Failure(velmora::FailureKind::kRefused,
                           L"\"" + link.part + L"\" bir bağlantı (junction ya da sembolik bağ) ya da açılamıyor",
                           link.what);
}

std::wstring AccessListText(const std::wstring& path) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                            nullptr, &sd) != ERROR_SUCCESS)
    return {};
  std::unique_ptr<void, LocalFreer> owned(sd);
  wchar_t* text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                            nullptr))
    return {};
  std::wstring result = text;
  LocalFree(text);
  return result;
}

std::vector<std::wstring> OthersWhoMayWrite(const std::wstring& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &sd) != ERROR_SUCCESS)
    return {L"(erişim listesi okunamadı)"};
  std::unique_ptr<void, LocalFreer> owned(sd);
  if (!dacl) return {L"Everyone (erişim listesi yok)"};
  constexpr DWORD kWriting = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                             WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  std::vector<std::wstring> others;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    const auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    PSID sid = &allowed->SidStart;
    if ((allowed->Mask & kWriting) && !IsTrustedWriter(sid)) others.push_back(SidText(sid));
  }
  return others;
}

bool EmptyFolder(const std::wstring& path) {
  const std::wstring folder = WithoutTrailingSlash(path);
  HANDLE held = OpenItem(folder, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareHeld);
  if (held == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  DWORD attributes = 0;
  // A link in place of the folder is not emptied: its target is someone else's.
  const bool ok = Attributes(held, &attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                  !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) && EmptyHeld(held, folder);
  CloseHandle(held);
  return ok;
}

std::wstring RunFolderParent() {
  if (RunsElevated()) {
    wchar_t windows[MAX_PATH] = {};
    const UINT n = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (n > 0 && n < MAX_PATH) return WithoutTrailingSlash(windows) + L"\\Temp";
  }
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  return n > 0 && n <= MAX_PATH ? WithoutTrailingSlash(temp) : std::wstring();
}

RunFolder RunFolder::Create(const std::wstring& name_prefix) {
  const bool elevated = RunsElevated();
  const std::wstring parent = RunFolderParent();
  if (parent.empty()) throw velmora::Failure(L"Geçici klasör bulunamadı");
  try {
    CheckNoLinkOnPath(parent);
  } catch (const velmora::Failure& e) {
    throw velmora::Failure(velmora::FailureKind::kRefused, e.UserText() + L"; Java oraya açılmadı", e.Detail());
  }
  std::wstring access = kRunFolderAccess;
  if (!elevated) {
    const std::wstring user = CurrentUserSid();
    if (user.empty()) throw velmora::Failure(L"Kullanıcının kimliği okunamadı");
    access += L"(A;OICI;FA;;;" + user + L")";
  }
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(access.c_str(), SDDL_REVISION_1, &sd, nullptr))
    throw velmora::Failure(L"Klasörün erişim listesi hazırlanamadı (hata " + std::to_wstring(GetLastError()) + L")");
  std::unique_ptr<void, LocalFreer> owned(sd);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};

  RunFolder folder;
  // A name that exists already (left over, or made by someone else in advance) is never taken.
  unsigned long long seed = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 32);
  for (int attempt = 0; attempt < 100 && !folder.IsOpen(); ++attempt) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    wchar_t unique[24];
    swprintf(unique, 24, L"%08lx", static_cast<unsigned long>(seed >> 32));
    const std::wstring path = parent + L"\\" + name_prefix + unique;
    if (!CreateDirectoryW(path.c_str(), &attributes)) {
      const DWORD error = GetLastError();
      if (error == ERROR_ALREADY_EXISTS) continue;
      throw velmora::Failure(L"\"" + path + L"\" klasörü oluşturulamadı (hata " + std::to_wstring(error) + L")");
    }
    folder.path_ = path;
    // No DELETE access of its own: a process started in the folder opens it as its current folder
    // without sharing deletion, which a holder with DELETE access would refuse.
    folder.handle_ = OpenItem(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE, kShareHeld);
    if (!folder.IsOpen()) {
      const DWORD error = GetLastError();
      RemoveDirectoryW(path.c_str());
      throw velmora::Failure(L"\"" + path + L"\" klasörü açılamadı (hata " + std::to_wstring(error) + L")");
    }
  }
  if (!folder.IsOpen()) throw velmora::Failure(L"\"" + parent + L"\" içinde yeni bir klasör oluşturulamadı");
  DWORD what = 0;
  const LinkFound link = FirstLinkOnPath(folder.path_);
  if (!link.part.empty() || !Attributes(folder.handle_, &what) || !(what & FILE_ATTRIBUTE_DIRECTORY) ||
      (what & FILE_ATTRIBUTE_REPARSE_POINT)) {
    folder.Remove();
    throw velmora::Failure(velmora::FailureKind::kRefused,
                           L"\"" + (link.part.empty() ? folder.path_ : link.part) +
                               L"\" bir bağlantı (junction ya da sembolik bağ); Java oraya açılmadı",
                           link.part.empty() ? L"the new folder is not a plain folder" : link.what);
  }
  app::log::Write("download", L"unpack folder " + folder.path_ + (elevated ? L"" : L" (not elevated: the user may write it)") +
                                  L", access " + AccessListText(folder.path_));
  return folder;
}

RunFolder::~RunFolder() {
  if (IsOpen()) CloseHandle(handle_);
}

RunFolder::RunFolder(RunFolder&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = INVALID_HANDLE_VALUE;
}

RunFolder& RunFolder::operator=(RunFolder&& other) noexcept {
  if (this != &other) {
    if (IsOpen()) CloseHandle(handle_);
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = INVALID_HANDLE_VALUE;
  }
  return *this;
}

std::vector<std::wstring> RunFolder::Names() const {
  std::vector<std::wstring> names;
  if (IsOpen()) NamesIn(handle_, &names);
  return names;
}

bool RunFolder::Remove() {
  if (!IsOpen()) return path_.empty() || !DirectoryExists(path_);
  const bool emptied = EmptyHeld(handle_, path_);
  BY_HANDLE_FILE_INFORMATION held{};
  GetFileInformationByHandle(handle_, &held);
  CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  if (!emptied) return false;
  // Opened again to delete it; only what is still the same folder (not a link put in its place) goes.
  HANDLE again = OpenItem(path_, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareHeld);
  if (again == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION now{};
  const bool same = GetFileInformationByHandle(again, &now) && now.dwVolumeSerialNumber == held.dwVolumeSerialNumber &&
                    now.nFileIndexHigh == held.nFileIndexHigh && now.nFileIndexLow == held.nFileIndexLow &&
                    !(now.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
  const bool marked = same && DeleteThroughHandle(again, now.dwFileAttributes);
  CloseHandle(again);
  return marked;
}

HANDLE RunFolder::Release() {
  HANDLE handle = handle_;
  handle_ = INVALID_HANDLE_VALUE;
  return handle;
}

std::vector<EarlierFolder> RemoveEarlierRunFolders(const std::wstring& parent_path, const std::wstring& prefix) {
  std::vector<EarlierFolder> found;
  const std::wstring parent = WithoutTrailingSlash(parent_path);
  if (!FirstLinkOnPath(parent).part.empty()) return found;  // not a place to delete anything in
  HANDLE held = OpenItem(parent, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll);
  if (held == INVALID_HANDLE_VALUE) return found;
  DWORD parent_attributes = 0;
  std::vector<std::wstring> names;
  if (Attributes(held, &parent_attributes) && !(parent_attributes & FILE_ATTRIBUTE_REPARSE_POINT)) NamesIn(held, &names);
  for (const std::wstring& name : names) {
    if (name.size() < prefix.size() ||
        CompareStringOrdinal(name.c_str(), static_cast<int>(prefix.size()), prefix.c_str(),
                             static_cast<int>(prefix.size()), TRUE) != CSTR_EQUAL)
      continue;
    EarlierFolder folder{parent + L"\\" + name, false, {}};
    HANDLE item = OpenRelative(held, name,
                               DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL,
                               kShareHeld);
    DWORD attributes = 0;
    if (item == INVALID_HANDLE_VALUE) {
      folder.why = L"cannot be opened (error " + std::to_wstring(GetLastError()) + L"): still in use, left";
    } else if (!Attributes(item, &attributes) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
               !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      folder.why = L"not a plain folder (a link or a file): not ours, left";
    } else {
      const rules::AccessFacts facts = ReadAccess(item, folder.path);
      if (!rules::IsOwnRunFolder(facts)) {
        folder.why = L"not made by this program (owner " + (facts.owner.empty() ? L"?" : facts.owner) + L", access " +
                     (facts.access_text.empty() ? L"?" : facts.access_text) + L"): left";
      } else if (!EmptyHeld(item, folder.path)) {
        folder.why = L"still in use, left";
      } else if (!DeleteThroughHandle(item, attributes)) {
        folder.why = L"cannot be deleted (error " + std::to_wstring(GetLastError()) + L"), left";
      } else {
        folder.removed = true;
        folder.why = L"removed";
      }
    }
    if (item != INVALID_HANDLE_VALUE) CloseHandle(item);  // a folder marked for deletion goes now
    found.push_back(std::move(folder));
  }
  CloseHandle(held);
  return found;
}

std::vector<std::wstring> FoldersStartingWith(const std::wstring& parent, const std::wstring& prefix) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((WithoutTrailingSlash(parent) + L"\\" + prefix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) names.push_back(found.cFileName);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

}  // namespace platform
