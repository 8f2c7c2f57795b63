#include "base/log.h"

#include <windows.h>

#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/path_links.h"
#include "base/text.h"

namespace app::log {
namespace {

// Everything below is guarded by g_lock, except the start time, which is set before any thread exists.
SRWLOCK g_lock = SRWLOCK_INIT;
HANDLE g_file = INVALID_HANDLE_VALUE;
std::wstring g_path;
std::vector<std::wstring> g_secrets;  // longest first, so a secret inside another is masked whole
TroubleReport g_report = nullptr;
DWORD g_owner_thread = 0;   // the thread that opened the log: trouble is told there
bool g_trouble_told = false;
std::wstring g_trouble;     // a failure waiting to be told
std::wstring g_open_failure;  // why the last Open failed

LARGE_INTEGER StartCounter() {
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return now;
}
const LARGE_INTEGER g_start = StartCounter();

class Locked {
 public:
  Locked() { AcquireSRWLockExclusive(&g_lock); }
  ~Locked() { ReleaseSRWLockExclusive(&g_lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

std::string Elapsed() {
  LARGE_INTEGER now{}, frequency{};
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  const long long ms = (now.QuadPart - g_start.QuadPart) * 1000 / (frequency.QuadPart ? frequency.QuadPart : 1);
  char text[32];
  std::snprintf(text, sizeof text, "%6lld.%03lld", ms / 1000, ms % 1000);
  return text;
}

std::wstring Masked(std::wstring text) {
  for (const std::wstring& secret : g_secrets) {
    for (size_t at = text.find(secret); at != std::wstring::npos; at = text.find(secret, at + 3))
      text.replace(at, secret.size(), L"***");
  }
  return text;
}

// "<elapsed> <source> <text>"; a text of several lines keeps them, each further line indented under the
// first, so that every line of the file starts with a time or with blanks.
std::string FormatLine(const char* source, const std::wstring& text) {
  std::string head = Elapsed() + " ";
  std::string name = source ? source : "";
  if (name.size() < 10) name.resize(10, ' ');
  head += name + " ";
  const std::string indent(head.size(), ' ');
  std::string body = WideToUtf8(text);
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
  std::string line = head;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\r') {
      if (i + 1 < body.size() && body[i + 1] == '\n') continue;
      line += "\r\n" + indent;
    } else if (c == '\n') {
      line += "\r\n" + indent;
    } else {
      line += c;
    }
  }
  return line + "\r\n";
}

// Called with the lock held: keeps the first failure for the owner thread to tell.
void NoteTrouble(const std::wstring& reason) {
  if (!g_trouble_told && g_trouble.empty()) g_trouble = reason;
}

// Called without the lock: the owner thread tells a waiting failure, once.
void TellTrouble() {
  if (GetCurrentThreadId() != g_owner_thread) return;
  std::wstring reason;
  TroubleReport report = nullptr;
  {
    Locked lock;
    if (g_trouble_told || g_trouble.empty()) return;
    g_trouble_told = true;
    reason.swap(g_trouble);
    report = g_report;
  }
  if (report) report(reason);
}


// The access list of a folder the log makes: Administrators and SYSTEM, and for a run without
// administrator rights the user as well (who could not write the log otherwise); not inherited from
// the folder above, which a user may be able to write.
std::wstring LogFolderAccess() {
  std::wstring access = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
  BYTE admins[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof admins;
  BOOL member = FALSE;
  const bool elevated = CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size) &&
                        CheckTokenMembership(nullptr, admins, &member) && member;
  if (elevated) return access;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return access;
  std::vector<char> buffer(256);
  DWORD got = 0;
  if (GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
    wchar_t* text = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
      access += L"(A;OICI;FA;;;" + std::wstring(text) + L")";
      LocalFree(text);
    }
  }
  CloseHandle(token);
  return access;
}

// Makes every missing folder above the file, each with the log's own access list; false when one cannot
// be made.
bool MakeParentFolders(const std::wstring& path) {
  const size_t cut = path.find_last_of(L"\\/");
  if (cut == std::wstring::npos || cut == 0) return true;
  const std::wstring folder = path.substr(0, cut);
  if (folder.size() <= 2 && folder.back() == L':') return true;  // "C:"
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!MakeParentFolders(folder)) return false;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(LogFolderAccess().c_str(), SDDL_REVISION_1, &sd, nullptr))
    return false;
  SECURITY_ATTRIBUTES security{sizeof security, sd, FALSE};
  // A folder that appears meanwhile was not made by us: the walk below looks at it again.
  const bool made = CreateDirectoryW(folder.c_str(), &security) || GetLastError() == ERROR_ALREADY_EXISTS;
  const DWORD error = GetLastError();
  LocalFree(sd);
  SetLastError(error);
  return made;
}

// The folder part of the log's full path, for the walk over its folders.
std::wstring FolderOf(const std::wstring& path) {
  wchar_t full[MAX_PATH * 4] = {};
  const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH * 4, full, nullptr);
  const std::wstring whole = n > 0 && n < MAX_PATH * 4 ? std::wstring(full, n) : path;
  const size_t cut = whole.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : whole.substr(0, cut + 1);
}

constexpr wchar_t kLinkOnPath[] = L"\" bir bağlantı ya da bağlama noktası (junction ya da sembolik bağ)";

// True when the handle is a plain file on disk: not a link or other reparse point, not a folder, not a
// device or a pipe, and no second name of another file (a hard link planted where the log goes would
// have that file emptied and written).
bool IsPlainFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0 &&
         info.nNumberOfLinks <= 1;
}

constexpr wchar_t kNotPlain[] = L"bir bağlantı, klasör ya da aygıt; düz bir dosya değil";
constexpr wchar_t kAlreadyThere[] = L"bu adla bir dosya zaten var";

// Opens the log file for writing: a new or empty file from its start, an existing one (OPEN_ALWAYS) at its
// end. The last step of the path is opened itself, never
// followed (FILE_FLAG_OPEN_REPARSE_POINT): a symbolic link, a junction or any other reparse point is
// refused, and so is anything that is not a plain file (a folder, a device, a pipe). The file is written
// only after that check, through the checked handle, so nothing else is ever written.
// With CREATE_NEW, a file that is already there is left alone and the failure is kAlreadyThere.
HANDLE OpenLogFile(const std::wstring& path, std::wstring* failure, DWORD disposition) {
  const auto open = [&] {
    return CreateFileW(path.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  };
  // Every folder on the path, not only the last: a folder a user made as a mount point higher up would
  // send the file anywhere.
  // A device name (\\.\NUL) has no folders to walk: the plain-file check below refuses it.
  const bool device = path.rfind(L"\\\\.\\", 0) == 0;
  std::wstring folder = device ? std::wstring() : FolderOf(path);
  if (folder.rfind(L"\\\\?\\", 0) == 0) folder.erase(0, 4);  // a long path: the walk starts at its drive
  if (!folder.empty()) {
    if (const app::LinkOnPath link = app::FirstLinkOnPath(folder, true); !link.part.empty()) {
      *failure = L"\"" + link.part + kLinkOnPath;
      return INVALID_HANDLE_VALUE;
    }
  }
  HANDLE file = open();
  if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND) {
    if (!MakeParentFolders(path)) {
      *failure = L"klasör oluşturulamadı, hata " + ErrorText(GetLastError());
      return INVALID_HANDLE_VALUE;
    }
    if (const app::LinkOnPath link = folder.empty() ? app::LinkOnPath{} : app::FirstLinkOnPath(folder, false);
        !link.part.empty()) {
      *failure = L"\"" + link.part + kLinkOnPath;
      return INVALID_HANDLE_VALUE;
    }
    file = open();
  }
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (disposition == CREATE_NEW && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)) {
      *failure = kAlreadyThere;
      return file;
    }
    // A folder cannot be opened for writing: name it for what it is.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    *failure = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                   ? std::wstring(kNotPlain)
                   : L"hata " + ErrorText(error);
    return file;
  }
  // A UTF-8 byte-order mark first, so that Notepad and "type" on older Windows show the Turkish letters.
  // A file that already holds text (an earlier run's log, kept for a retry) is appended to, after a blank
  // line and a separator line: the new run's header follows them.
  static const char kBom[] = "\xEF\xBB\xBF";
  static const char kSeparator[] =
      "\r\n========================================================================\r\n";
  DWORD written = 0;
  LARGE_INTEGER size{};
  if (!IsPlainFile(file)) {
    *failure = kNotPlain;
  } else if (disposition == OPEN_ALWAYS && GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    const LARGE_INTEGER zero{};
    const DWORD length = sizeof kSeparator - 1;
    if (SetFilePointerEx(file, zero, nullptr, FILE_END) && WriteFile(file, kSeparator, length, &written, nullptr) &&
        written == length)
      return file;
    *failure = L"hata " + ErrorText(GetLastError());
  } else if (!SetEndOfFile(file) || !WriteFile(file, kBom, 3, &written, nullptr) || written != 3) {
    *failure = L"hata " + ErrorText(GetLastError());
  } else {
    return file;
  }
  CloseHandle(file);
  return INVALID_HANDLE_VALUE;
}

// "2026-12-13 09:41:07 UTC+03:00", the local time now with its offset.
std::wstring LocalTimeWithOffset() {
  SYSTEMTIME utc{}, local{};
  GetSystemTime(&utc);
  SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
  FILETIME utc_file{}, local_file{};
  SystemTimeToFileTime(&utc, &utc_file);
  SystemTimeToFileTime(&local, &local_file);
  const auto ticks = [](const FILETIME& t) {
    return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
  };
  const long long minutes = (ticks(local_file) - ticks(utc_file)) / 600000000LL;
  const long long offset = minutes < 0 ? -minutes : minutes;
  wchar_t text[64];
  std::swprintf(text, 64, L"%04u-%02u-%02u %02u:%02u:%02u UTC%lc%02lld:%02lld", local.wYear, local.wMonth, local.wDay,
                local.wHour, local.wMinute, local.wSecond, minutes < 0 ? L'-' : L'+', offset / 60, offset % 60);
  return text;
}

std::wstring ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(name, &size) ? std::wstring(name, size) : L"?";
}

}  // namespace

std::wstring ErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  std::wstring message(text ? text : L"", n);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  std::wstring result = std::to_wstring(code);
  if (!message.empty()) result += L" (" + message + L")";
  return result;
}

namespace {

// Called with the lock held and a file open. One WriteFile per line, no buffer of our own: the line is
// with the system when this returns.
bool WriteLine(const char* source, const std::wstring& text) {
  const std::string line = FormatLine(source, Masked(text));
  DWORD written = 0;
  return WriteFile(g_file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
}

}  // namespace

void Write(const char* source, const std::wstring& text) {
  {
    Locked lock;
    if (g_file != INVALID_HANDLE_VALUE && !WriteLine(source, text))
      NoteTrouble(L"Kurulum günlüğüne yazılamıyor: " + g_path + L" (hata " + ErrorText(GetLastError()) + L")");
  }
  TellTrouble();
}

bool WriteIfFree(const char* source, const std::wstring& text, unsigned long wait_ms) {
  const ULONGLONG deadline = GetTickCount64() + wait_ms;
  while (!TryAcquireSRWLockExclusive(&g_lock)) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(10);
  }
  const bool written = g_file != INVALID_HANDLE_VALUE && WriteLine(source, text);
  ReleaseSRWLockExclusive(&g_lock);
  return written;
}

void AddSecret(const std::wstring& secret) {
  if (secret.empty()) return;
  Locked lock;
  std::wstring quoted;
  for (wchar_t c : secret) {
    quoted += c;
    if (c == L'\'') quoted += c;
  }
  for (const std::wstring& form : {secret, quoted}) {
    if (std::find(g_secrets.begin(), g_secrets.end(), form) == g_secrets.end()) g_secrets.push_back(form);
  }
  std::stable_sort(g_secrets.begin(), g_secrets.end(),
                   [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
}

std::wstring DefaultPath(const std::wstring& suffix) {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  std::wstring folder(temp, n <= MAX_PATH ? n : 0);
  if (!folder.empty() && folder.back() != L'\\') folder.push_back(L'\\');
  SYSTEMTIME now{};
  GetLocalTime(&now);
  wchar_t name[64];
  std::swprintf(name, 64, L"VelmoraSetup_%04u%02u%02u_%02u%02u%02u.log", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  const std::wstring stem(name);
  return folder + stem.substr(0, stem.size() - 4) + suffix + L".log";
}

namespace {

// Makes the opened file (or the failure to open it) the log.
bool Start(const std::wstring& path, HANDLE file, const std::wstring& failure) {
  {
    Locked lock;
    g_owner_thread = GetCurrentThreadId();
    g_trouble_told = false;
    g_trouble.clear();
    g_open_failure = failure;
    if (file == INVALID_HANDLE_VALUE) {
      g_path.clear();
      NoteTrouble(L"Kurulum günlüğü açılamadı: " + path + L" (" + failure + L")");
    } else {
      g_file = file;
      g_path = path;
    }
  }
  if (file != INVALID_HANDLE_VALUE) Write("wizard", L"Log started " + LocalTimeWithOffset() + L" on computer " + ComputerName());
  TellTrouble();
  return file != INVALID_HANDLE_VALUE;
}

}  // namespace

bool Open(const std::wstring& path) {
  Close();
  std::wstring failure;
  HANDLE file = OpenLogFile(path, &failure, OPEN_ALWAYS);
  return Start(path, file, failure);
}

bool OpenAtDefaultPlace(const std::wstring& suffix) {
  Close();
  const std::wstring first = DefaultPath(suffix);
  const std::wstring stem = first.substr(0, first.size() - 4);
  std::wstring path, failure;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int n = 1; n <= 20; ++n) {
    path = n == 1 ? first : stem + L"_" + std::to_wstring(n) + L".log";
    file = OpenLogFile(path, &failure, CREATE_NEW);
    if (file != INVALID_HANDLE_VALUE || failure != kAlreadyThere) break;
  }
  return Start(path, file, failure);
}

std::wstring OpenFailure() {
  Locked lock;
  return g_open_failure;
}

void Close() {
  Locked lock;
  if (g_file != INVALID_HANDLE_VALUE) CloseHandle(g_file);
  g_file = INVALID_HANDLE_VALUE;
  g_path.clear();
}

std::wstring Path() {
  Locked lock;
  return g_path;
}

void SetTroubleReport(TroubleReport report) {
  Locked lock;
  g_report = report;
}

}  // namespace app::log
