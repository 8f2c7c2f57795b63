// Stands in for the companion tool (tools.jar) in tests and in the demo. Copied into a program folder as
// "tools.jar", it is started by cmd from tools.bat and does what "tools_double.ini" beside it says:
//
//   [report]               for the command "sistemgereksinim": writes system.ini
//   content=<text>         lines separated by '|'
//   delay_ms=<n>           wait before writing (default 0)
//   never=1                write nothing
//   encoding=ansi|utf8bom|utf16le   (default ansi, the system ANSI code page)
//   split_ms=<n>           write the file in place in two halves, n ms apart, holding it open between
//                          them with read and write sharing (as a Java program writes); default 0:
//                          the file appears whole
//
//   [component:<Name>]     for a component command: writes <Name>cevap.ini; <Name> is the queue entry name,
//   answer=<text>          so the command "Velmora Data" answers as "Velmora"
//   delay_ms, never, encoding, split_ms as above
//
//   [default]              what a component's section does not say: delay_ms (default 300),
//                          answer (default "sonuc=OK"), never, encoding, split_ms
//   exit_code=<n>          (under [default]) end at once with this code, writing nothing: cmd, which runs
//                          the double itself, then ends with it, as Windows' cmd does when it cannot start
//                          tools.jar
//
// Every start appends one UTF-8 line "cwd=<working folder>\targs=<command line after the exe name>" + CR LF
// to "tools_double.log" beside it. With record_parent=1 under [default] it also writes the command line of
// the process that started it (the cmd that ran tools.bat) to "tools_double_parent.log" (UTF-8, replaced
// on every start). Result files appear whole (written under a temporary name and moved into
// place) unless split_ms asks for a writer that takes its time.
#include <windows.h>

#include <tlhelp32.h>
#include <winternl.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

std::wstring Lower(std::wstring text) {
  CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

std::wstring Trim(const std::wstring& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == L' ' || text[begin] == L'\t')) ++begin;
  while (end > begin && (text[end - 1] == L' ' || text[end - 1] == L'\t' || text[end - 1] == L'\r')) --end;
  return text.substr(begin, end - begin);
}

std::wstring OwnFolder() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::string ReadBytes(const std::wstring& path) {
  std::string bytes;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
  CloseHandle(file);
  return bytes;
}

std::wstring FromCodePage(const std::string& bytes, UINT code_page) {
  if (bytes.empty()) return {};
  const int n = MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring text(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), n);
  return text;
}

std::string ToCodePage(const std::wstring& text, UINT code_page) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n, nullptr, nullptr);
  return bytes;
}

// The script: UTF-8 (a byte-order mark is allowed) or UTF-16 LE with its mark. Section and key names are
// matched without regard to case; a key's value is the rest of its line, blanks around it dropped.
using Section = std::map<std::wstring, std::wstring>;
std::map<std::wstring, Section> ReadScript(const std::wstring& path) {
  const std::string bytes = ReadBytes(path);
  std::wstring text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    text.assign(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
  } else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text = FromCodePage(bytes.substr(3), CP_UTF8);
  } else {
    text = FromCodePage(bytes, CP_UTF8);
  }
  std::map<std::wstring, Section> script;
  Section* current = nullptr;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring line = Trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == L';') continue;
    if (line.front() == L'[' && line.back() == L']') {
      current = &script[Lower(Trim(line.substr(1, line.size() - 2)))];
    } else if (current) {
      const size_t equals = line.find(L'=');
      if (equals != std::wstring::npos) (*current)[Lower(Trim(line.substr(0, equals)))] = Trim(line.substr(equals + 1));
    }
  }
  return script;
}

std::optional<std::wstring> Value(const Section* section, const wchar_t* key) {
  if (!section) return std::nullopt;
  const auto found = section->find(key);
  if (found == section->end()) return std::nullopt;
  return found->second;
}

// The command line after the program's own name, leading blanks dropped.
std::wstring ArgumentsText() {
  const std::wstring line = GetCommandLineW();
  size_t i = 0;
  if (i < line.size() && line[i] == L'"') {
    i = line.find(L'"', 1);
    i = i == std::wstring::npos ? line.size() : i + 1;
  } else {
    while (i < line.size() && line[i] != L' ' && line[i] != L'\t') ++i;
  }
  while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
  return line.substr(i);
}

// Arguments split at blanks outside double quotes; quotes removed, backslashes taken as they are
// (a folder may end in one just before the closing quote).
std::vector<std::wstring> SplitArguments(const std::wstring& text) {
  std::vector<std::wstring> arguments;
  std::wstring current;
  bool quoted = false, any = false;
  for (wchar_t c : text) {
    if (c == L'"') {
      quoted = !quoted;
      any = true;
    } else if ((c == L' ' || c == L'\t') && !quoted) {
      if (any) arguments.push_back(current);
      current.clear();
      any = false;
    } else {
      current.push_back(c);
      any = true;
    }
  }
  if (any) arguments.push_back(current);
  return arguments;
}

void AppendLog(const std::wstring& folder, const std::wstring& arguments) {
  wchar_t cwd[MAX_PATH * 4] = {};
  GetCurrentDirectoryW(static_cast<DWORD>(std::size(cwd)), cwd);
  const std::string line = ToCodePage(L"cwd=" + std::wstring(cwd) + L"\targs=" + arguments, CP_UTF8) + "\r\n";
  const std::wstring path = folder + L"tools_double.log";
  // Several starts may overlap (a relaunch while the first one still sleeps): retry a busy file briefly.
  for (int attempt = 0; attempt < 100; ++attempt) {
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
      CloseHandle(file);
      return;
    }
    Sleep(10);
  }
}

// The command line of the parent process, read from its process parameters.
std::wstring ParentCommandLine() {
  DWORD parent = 0;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return L"";
  PROCESSENTRY32W entry{sizeof entry};
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
  CloseHandle(snapshot);
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, parent);
  if (!process) return L"";
  using Query = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  auto query = reinterpret_cast<Query>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess"));
  PROCESS_BASIC_INFORMATION basic{};
  PEB peb{};
  RTL_USER_PROCESS_PARAMETERS parameters{};
  std::wstring line;
  if (query && query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) == 0 &&
      ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) &&
      ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, nullptr)) {
    line.resize(parameters.CommandLine.Length / sizeof(wchar_t));
    if (!ReadProcessMemory(process, parameters.CommandLine.Buffer, line.data(), parameters.CommandLine.Length, nullptr))
      line.clear();
  }
  CloseHandle(process);
  return line;
}

std::string Encode(const std::wstring& text, const std::wstring& encoding) {
  const std::wstring name = Lower(encoding);
  if (name == L"utf8bom") return "\xEF\xBB\xBF" + ToCodePage(text, CP_UTF8);
  if (name == L"utf16le") {
    std::string bytes = "\xFF\xFE";
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return bytes;
  }
  return ToCodePage(text, CP_ACP);
}

// Writes under a temporary name, then moves the whole file into place.
void WriteWhole(const std::wstring& path, const std::string& bytes) {
  const std::wstring temporary = path + L"." + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
  }
}

// Writes the file in place, the first half, then after split_ms the rest, holding it open meanwhile.
void WriteInTwoHalves(const std::wstring& path, const std::string& bytes, int split_ms) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const DWORD half = static_cast<DWORD>(bytes.size() / 2);
  DWORD written = 0;
  WriteFile(file, bytes.data(), half, &written, nullptr);
  FlushFileBuffers(file);
  Sleep(static_cast<DWORD>(split_ms));
  WriteFile(file, bytes.data() + half, static_cast<DWORD>(bytes.size()) - half, &written, nullptr);
  CloseHandle(file);
}

// '|' separates the lines of a scripted text; each line ends with CR LF.
std::wstring ScriptedLines(const std::wstring& text) {
  std::wstring out;
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find(L'|', start);
    out += text.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start) + L"\r\n";
    if (bar == std::wstring::npos) break;
    start = bar + 1;
  }
  return out;
}

int ToNumber(const std::optional<std::wstring>& text, int fallback) {
  if (!text || text->empty()) return fallback;
  return _wtoi(text->c_str());
}

}  // namespace

int wmain() {
  const std::wstring folder = OwnFolder();
  const std::wstring arguments = ArgumentsText();
  AppendLog(folder, arguments);

  const auto script = ReadScript(folder + L"tools_double.ini");
  const auto section = [&](const std::wstring& name) -> const Section* {
    const auto found = script.find(Lower(name));
    return found == script.end() ? nullptr : &found->second;
  };
  if (ToNumber(Value(section(L"default"), L"record_parent"), 0) == 1)
    WriteWhole(folder + L"tools_double_parent.log", ToCodePage(ParentCommandLine(), CP_UTF8));

  const int exit_code = ToNumber(Value(section(L"default"), L"exit_code"), 0);
  if (exit_code != 0) return exit_code;
  const std::vector<std::wstring> words = SplitArguments(arguments);
  if (words.empty()) return 1;

  std::wstring result_file, text, encoding;
  int delay = 0, split = 0;
  bool never = false;
  if (Lower(words[0]) == L"sistemgereksinim") {
    const Section* report = section(L"report");
    result_file = L"system.ini";
    text = Value(report, L"content").value_or(L"");
    delay = ToNumber(Value(report, L"delay_ms"), 0);
    never = ToNumber(Value(report, L"never"), 0) == 1;
    encoding = Value(report, L"encoding").value_or(L"ansi");
    split = ToNumber(Value(report, L"split_ms"), 0);
  } else {
    std::wstring name = words[0];
    const std::wstring data_suffix = L" Data";
    if (name.size() > data_suffix.size() && name.ends_with(data_suffix)) name.resize(name.size() - data_suffix.size());
    result_file = name + L"cevap.ini";
    // A component's own section first, then [default], then the built-in answer.
    const Section* own = section(L"component:" + name);
    const Section* fallback = section(L"default");
    const auto setting = [&](const wchar_t* key) {
      const auto value = Value(own, key);
      return value ? value : Value(fallback, key);
    };
    text = setting(L"answer").value_or(L"sonuc=OK");
    delay = ToNumber(setting(L"delay_ms"), 300);
    never = ToNumber(setting(L"never"), 0) == 1;
    encoding = setting(L"encoding").value_or(L"ansi");
    split = ToNumber(setting(L"split_ms"), 0);
  }
  if (never) return 0;
  if (delay > 0) Sleep(static_cast<DWORD>(delay));
  if (split > 0)
    WriteInTwoHalves(folder + result_file, Encode(ScriptedLines(text), encoding), split);
  else
    WriteWhole(folder + result_file, Encode(ScriptedLines(text), encoding));
  return 0;
}
