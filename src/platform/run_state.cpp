#include "platform/run_state.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "base/log.h"
#include "platform/files.h"
#include "platform/safe_folder.h"
#include "rules/failure.h"

namespace platform {
namespace {

LONG g_not_elevated_told = 0;

std::uint64_t Ticks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

[[noreturn]] void ThrowRegistryFailure(const wchar_t* what, LONG error) {
  throw velmora::Failure(velmora::FailureKind::kFailed, L"Kurulum durumu kayıt defterine yazılamadı.",
                         std::wstring(what) + L" HKLM\\" + kRunStateKey + L": " + app::log::ErrorText(error), error);
}

// A process opened for the checks; nullptr when it cannot be (gone, or not ours to look at).
HANDLE OpenForQuery(std::uint32_t process_id) {
  return OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, process_id);
}

std::wstring CreationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return L"";
  return rules::IsoUtc(Ticks(created), true);
}

}  // namespace

rules::RunState ReadRunState() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunStateKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
    return {};
  std::vector<rules::RegistryValue> values;
  for (DWORD index = 0; index < 1000; ++index) {
    wchar_t name[256];
    DWORD name_size = 256, type = 0, data_size = 0;
    LONG result = RegEnumValueW(key, index, name, &name_size, nullptr, &type, nullptr, &data_size);
    if (result == ERROR_NO_MORE_ITEMS) break;
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA) continue;  // a name longer than ours is not ours
    const std::wstring value_name(name, name_size);
    if (type == REG_DWORD) {
      DWORD number = 0, size = sizeof number;
      if (RegQueryValueExW(key, value_name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size) ==
              ERROR_SUCCESS &&
          size == sizeof number)
        values.push_back({value_name, rules::RegistryValue::Type::kNumber, L"", number});
    } else if (type == REG_SZ && data_size <= 64 * 1024) {
      std::vector<wchar_t> text(data_size / sizeof(wchar_t) + 1, L'\0');
      DWORD size = data_size;
      if (RegQueryValueExW(key, value_name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size) !=
          ERROR_SUCCESS)
        continue;
      // The stored text may or may not end with its terminating zero.
      std::wstring value(text.data(), std::min<size_t>(size / sizeof(wchar_t), text.size()));
      while (!value.empty() && value.back() == L'\0') value.pop_back();
      values.push_back({value_name, rules::RegistryValue::Type::kText, value, 0});
    }
  }
  RegCloseKey(key);
  return rules::FromRegistryValues(values);
}

bool WriteRunState(const rules::RunState& state) {
  if (!RunIsElevated()) {
    if (InterlockedExchange(&g_not_elevated_told, 1) == 0)
      app::log::Write("wizard", L"The run is not elevated: it reads the setup state under HKLM\\" +
                                    std::wstring(kRunStateKey) + L" but cannot write it");
    return false;
  }
  HKEY key = nullptr;
  const LONG created = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRunStateKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_SET_VALUE | KEY_QUERY_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
  if (created != ERROR_SUCCESS) ThrowRegistryFailure(L"RegCreateKeyExW", created);
  const std::vector<rules::RegistryValue> values = rules::ToRegistryValues(state);
  LONG result = ERROR_SUCCESS;
  for (const rules::RegistryValue& value : values) {
    if (value.type == rules::RegistryValue::Type::kNumber) {
      const DWORD number = value.number;
      result = RegSetValueExW(key, value.name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                              sizeof number);
    } else {
      result = RegSetValueExW(key, value.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                              static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t)));
    }
    if (result != ERROR_SUCCESS) break;
  }
  if (result == ERROR_SUCCESS) {
    for (const std::wstring& name : rules::StateValueNames()) {
      const bool kept = std::any_of(values.begin(), values.end(),
                                    [&name](const rules::RegistryValue& value) { return value.name == name; });
      if (!kept) RegDeleteValueW(key, name.c_str());  // absent already is fine
    }
    // The registry writes its hives lazily: a power cut in the next seconds would lose the values.
    result = RegFlushKey(key);
  }
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) ThrowRegistryFailure(L"Writing", result);
  return true;
}

bool RunIsElevated() { return RunsElevated(); }

std::wstring ThisProcessStart() { return CreationTime(GetCurrentProcess()); }

std::wstring ProcessStart(std::uint32_t process_id) {
  HANDLE process = OpenForQuery(process_id);
  if (!process) return L"";
  const std::wstring start = CreationTime(process);
  CloseHandle(process);
  return start;
}

bool ProcessAlive(std::uint32_t process_id, const std::wstring& start_time) {
  if (process_id == 0 || start_time.empty()) return false;
  HANDLE process = OpenForQuery(process_id);
  if (!process) return false;
  // A process that has ended may still be held open by someone: it is not at work.
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  const std::wstring start = CreationTime(process);
  CloseHandle(process);
  const std::optional<std::uint64_t> recorded = rules::TicksOfIsoUtc(start_time);
  const std::optional<std::uint64_t> actual = rules::TicksOfIsoUtc(start);
  return running && recorded && actual && *recorded == *actual;
}

std::vector<rules::ProcessMark> ProcessesStillRunning(const std::vector<rules::ProcessMark>& marks) {
  std::vector<rules::ProcessMark> running;
  for (const rules::ProcessMark& mark : marks)
    if (ProcessAlive(mark.id, mark.start)) running.push_back(mark);
  return running;
}

std::vector<rules::ProcessMark> ProcessesOfJob(void* job, bool* readable) {
  std::vector<rules::ProcessMark> marks;
  if (readable) *readable = false;
  if (!job) return marks;
  // The list is read into a buffer that grows while the job holds more processes than it has room for.
  std::vector<ULONG_PTR> buffer(2 + 64);
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    const DWORD room = static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR));
    list->NumberOfAssignedProcesses = 0;
    list->NumberOfProcessIdsInList = 0;
    const BOOL read = QueryInformationJobObject(static_cast<HANDLE>(job), JobObjectBasicProcessIdList, list, room, nullptr);
    if (!read && GetLastError() != ERROR_MORE_DATA) return marks;
    if (list->NumberOfAssignedProcesses > list->NumberOfProcessIdsInList && attempt + 1 < 8) {
      buffer.assign(2 + list->NumberOfAssignedProcesses + 16, 0);
      continue;
    }
    if (readable) *readable = true;
    for (DWORD i = 0; i < list->NumberOfProcessIdsInList && i + 2 < buffer.size(); ++i) {
      const auto id = static_cast<std::uint32_t>(list->ProcessIdList[i]);
      // Start time and liveness from one look: a process that ended meanwhile is not at work any more.
      const std::wstring start = ProcessStart(id);
      if (!start.empty() && ProcessAlive(id, start)) marks.push_back({id, start});
    }
    break;
  }
  return marks;
}

bool ProductInstalled() {
  const rules::RunState state = ReadRunState();
  const std::wstring exe = rules::ProductExePath(state.install_folder);
  return rules::DetectInstalled(state, !exe.empty() && FileExists(exe));
}

}  // namespace platform
