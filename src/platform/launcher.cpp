#include "platform/launcher.h"

#include <windows.h>

#include <algorithm>

#include "base/callbacks.h"
#include "base/error.h"
#include "base/log.h"
#include "base/program_folder.h"
#include "platform/files.h"
#include "platform/run_state.h"
#include "rules/batch_text.h"

namespace platform {

void WriteBatchFile(const std::wstring& path, const std::wstring& line) {
  bool lossless = true;
  const std::string bytes = EncodeText(line, CP_OEMCP, &lossless) + "\r\n";
  if (!lossless) {
    throw velmora::Failure(L"Komut satırındaki bazı karakterler (klasör adı gibi) komut dosyasına yazılamıyor: " + line +
                     L"\r\nLütfen yalnızca Türkçe ve İngilizce harfler içeren bir klasör seçiniz");
  }
  WriteFileReplacing(path, bytes);
}

void CheckBatchValue(const std::wstring& value, const std::wstring& what, bool bare_switches) {
  const rules::BatchFault fault = bare_switches ? rules::BareSwitchesFault(value) : rules::QuotedValueFault(value);
  if (fault != rules::BatchFault::kNone) {
    app::log::Write("wizard", L"Refused for a batch line: " + what + L": " + rules::FaultText(fault));
    throw velmora::Failure(what + L" komut dosyasına güvenle yazılamıyor, çünkü " + rules::FaultText(fault) + L": " + value);
  }
  bool lossless = true;
  EncodeText(value, CP_OEMCP, &lossless);
  if (!lossless) {
    app::log::Write("wizard", L"Refused for a batch line: " + what + L": not in OEM code page " +
                                  std::to_wstring(GetOEMCP()));
    throw velmora::Failure(what + L" bu bilgisayarın komut satırı kod sayfasıyla (" + std::to_wstring(GetOEMCP()) +
                     L") yazılamayan karakterler içeriyor: " + value +
                     L"\r\nLütfen yalnızca Türkçe ve İngilizce harfler kullanınız");
  }
}

std::wstring BatchCommandLine(const std::wstring& path) {
  wchar_t system[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring folder = n > 0 && n < MAX_PATH ? std::wstring(system, n) : std::wstring(L"C:\\Windows\\System32");
  return L"\"" + folder + L"\\cmd.exe\" /d /v:off /c \"\"" + path + L"\"\"";
}

namespace {

// cmd started on the batch file, with the given creation flags added; false with the error in *error.
bool CreateBatchProcess(const std::wstring& path, const std::wstring& working_folder, DWORD flags,
                        PROCESS_INFORMATION* process, DWORD* error) {
  // cmd expands %name% on its own command line, where "%%" does not escape it.
  if (rules::QuotedValueFault(path) != rules::BatchFault::kNone ||
      std::count(path.begin(), path.end(), L'%') > 1) {
    *error = ERROR_BAD_PATHNAME;
    return false;
  }
  std::wstring command = BatchCommandLine(path);
  const std::wstring application = command.substr(1, command.find(L'"', 1) - 1);
  STARTUPINFOW startup{sizeof startup};
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  if (!CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | flags, nullptr,
                      working_folder.empty() ? nullptr : working_folder.c_str(), &startup, process)) {
    *error = GetLastError();
    if (*error == 0) *error = ERROR_GEN_FAILURE;
    return false;
  }
  *error = 0;
  return true;
}

}  // namespace

HANDLE StartBatch(const std::wstring& path, const std::wstring& working_folder, DWORD* error) {
  PROCESS_INFORMATION process{};
  if (!CreateBatchProcess(path, working_folder, 0, &process, error)) return nullptr;
  CloseHandle(process.hThread);
  return process.hProcess;
}

ToolRun::ToolRun(HANDLE process, HANDLE job, DWORD start_error)
    : process_(process), job_(job), start_error_(start_error) {}

ToolRun::~ToolRun() { Close(); }

ToolRun::ToolRun(ToolRun&& other) noexcept
    : process_(other.process_), job_(other.job_), start_error_(other.start_error_) {
  other.process_ = nullptr;
  other.job_ = nullptr;
}

ToolRun& ToolRun::operator=(ToolRun&& other) noexcept {
  if (this != &other) {
    Close();
    process_ = other.process_;
    job_ = other.job_;
    start_error_ = other.start_error_;
    other.process_ = nullptr;
    other.job_ = nullptr;
  }
  return *this;
}

void ToolRun::Close() {
  if (process_) CloseHandle(process_);
  if (job_) CloseHandle(job_);
  process_ = nullptr;
  job_ = nullptr;
}

unsigned long ToolRun::ActiveProcesses() const {
  if (!process_) return 0;
  if (job_) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, nullptr))
      return accounting.ActiveProcesses;
  }
  return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT ? 1 : 0;
}

bool ToolRun::Ended() const {
  if (!process_) return true;
  if (!job_) return false;
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, nullptr))
    return false;  // not known: not ended
  return accounting.ActiveProcesses == 0;
}

std::vector<rules::ProcessMark> ToolRun::Processes() const {
  if (!process_) return {};
  bool readable = false;
  std::vector<rules::ProcessMark> marks = ProcessesOfJob(job_, &readable);
  if (readable) return marks;
  // Without a job (or one that cannot be asked) cmd alone is known.
  const DWORD id = GetProcessId(process_);
  const std::wstring start = ProcessStart(id);
  if (!start.empty() && ProcessAlive(id, start)) marks.push_back({id, start});
  return marks;
}

ToolRun StartBatchTracked(const std::wstring& path, const std::wstring& working_folder) {
  // No limits are set: in particular JOB_OBJECT_LIMIT_BREAKAWAY_OK and ..._SILENT_BREAKAWAY_OK stay off,
  // so every process started inside stays inside, and no kill-on-close: the tool outlives the handle.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) app::log::Write("wizard", L"No job object for " + path + L": " + app::log::ErrorText(GetLastError()));
  PROCESS_INFORMATION process{};
  DWORD error = 0;
  const bool suspended = job != nullptr;
  if (!CreateBatchProcess(path, working_folder, suspended ? CREATE_SUSPENDED : 0, &process, &error)) {
    if (job) CloseHandle(job);
    return ToolRun(nullptr, nullptr, error);
  }
  if (job && !AssignProcessToJobObject(job, process.hProcess)) {
    app::log::Write("wizard", L"The started tool cannot be held in a job (" + app::log::ErrorText(GetLastError()) +
                                  L"); only cmd itself is watched: " + path);
    CloseHandle(job);
    job = nullptr;
  }
  if (suspended) ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  return ToolRun(process.hProcess, job, 0);
}

namespace {

struct Held {
  HANDLE process;
  std::vector<HANDLE> handles;
};

DWORD WINAPI HoldThread(LPVOID parameter) {
  app::CallbackBoundary("launcher.hold", [&] {
    auto* held = static_cast<Held*>(parameter);
    WaitForSingleObject(held->process, INFINITE);
    for (HANDLE h : held->handles) CloseHandle(h);
    CloseHandle(held->process);
    delete held;
  });
  return 0;
}

}  // namespace

void HoldUntilExit(HANDLE process, std::vector<HANDLE> handles) {
  auto* held = new Held{process, std::move(handles)};
  HANDLE thread = CreateThread(nullptr, 64 * 1024, &HoldThread, held, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread) {
    CloseHandle(thread);
    return;
  }
  // Without a thread the handles stay open until the program ends, which keeps the files locked longer.
  delete held;
}

ToolRun LaunchTool(const std::wstring& command_line) {
  const std::wstring folder = app::ProgramFolder();
  const std::wstring script = folder + L"tools.bat";
  WriteBatchFile(script, command_line);
  ToolRun run = StartBatchTracked(script, folder);
  // The tool's answer comes only through the files it leaves; a start that failed is logged, and the
  // run says it has ended, so that nobody waits for it.
  if (!run.Started())
    app::log::Write("wizard", L"Starting " + script + L" failed: " + app::log::ErrorText(run.StartError()));
  return run;
}

}  // namespace platform
