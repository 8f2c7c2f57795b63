#include "platform/launcher.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "base/callbacks.h"
#include "base/error.h"
#include "base/log.h"
#include "base/program_folder.h"
#include "platform/files.h"
#include "platform/preflight_readers.h"
#include "platform/run_state.h"
#include "rules/batch_text.h"
#include "rules/preflight_rules.h"
#include "rules/run_result.h"
#include "rules/tool_command.h"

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

namespace {

// cmd started suspended in a new job and let go once it is held there; false with the error in *error.
// *job is null when no job could be made or joined (the batch then runs untracked).
bool StartTracked(const std::wstring& path, const std::wstring& working_folder, HANDLE* process, HANDLE* job,
                  DWORD* error) {
  // No limits are set: in particular JOB_OBJECT_LIMIT_BREAKAWAY_OK and ..._SILENT_BREAKAWAY_OK stay off,
  // so every process started inside stays inside, and no kill-on-close: the tool outlives the handle.
  *job = CreateJobObjectW(nullptr, nullptr);
  if (!*job) app::log::Write("wizard", L"No job object for " + path + L": " + app::log::ErrorText(GetLastError()));
  PROCESS_INFORMATION started{};
  const bool suspended = *job != nullptr;
  if (!CreateBatchProcess(path, working_folder, suspended ? CREATE_SUSPENDED : 0, &started, error)) {
    if (*job) CloseHandle(*job);
    *job = nullptr;
    *process = nullptr;
    return false;
  }
  if (*job && !AssignProcessToJobObject(*job, started.hProcess)) {
    app::log::Write("wizard", L"The started tool cannot be held in a job (" + app::log::ErrorText(GetLastError()) +
                                  L"); only cmd itself is watched: " + path);
    CloseHandle(*job);
    *job = nullptr;
  }
  if (suspended) ResumeThread(started.hThread);
  CloseHandle(started.hThread);
  *process = started.hProcess;
  return true;
}

}  // namespace

ToolRun StartBatchTracked(const std::wstring& path, const std::wstring& working_folder) {
  HANDLE process = nullptr, job = nullptr;
  DWORD error = 0;
  if (!StartTracked(path, working_folder, &process, &job, &error)) return ToolRun(nullptr, nullptr, error);
  return ToolRun(process, job, 0);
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

unsigned ToolStartWaitMs = 5000;

namespace {

velmora::Failure NotStarted(std::wstring user_text, std::wstring detail, long code = 0) {
  velmora::Failure failure(velmora::FailureKind::kFailed, std::move(user_text), std::move(detail), code);
  failure.WithCause(rules::cause::kToolNotStarted);
  return failure;
}

// The program of the .jar association as a path to look at: environment variables expanded
// ("%ProgramFiles%\Java\..." as an expandable value holds them), and a bare name ("javaw.exe") found as
// Windows finds it (the program's folder, the system folders, the search path).
std::wstring ProgramPath(const std::wstring& program) {
  std::wstring expanded = program;
  const DWORD n = ExpandEnvironmentStringsW(program.c_str(), nullptr, 0);
  if (n > 0) {
    std::wstring buffer(n, L'\0');
    if (ExpandEnvironmentStringsW(program.c_str(), buffer.data(), n) == n) expanded = buffer.c_str();
  }
  if (expanded.find_first_of(L"\\/:") != std::wstring::npos) return expanded;
  wchar_t found[MAX_PATH] = {};
  const DWORD length = SearchPathW(nullptr, expanded.c_str(), L".exe", MAX_PATH, found, nullptr);
  return length > 0 && length < MAX_PATH ? std::wstring(found, length) : expanded;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// What .jar opens with, decided once per run: nothing kept yet, a program that exists, or the failure.
struct JarCheck {
  std::mutex lock;
  bool decided = false;
  std::unique_ptr<velmora::Failure> failure;
};

JarCheck& KeptJarCheck() {
  static JarCheck check;
  return check;
}

void DecideJarOpening() {
  std::wstring command;
  try {
    command = JarOpensWith();
  } catch (const velmora::Failure& failure) {
    app::log::Write("wizard", L"The companion tool cannot start: nothing opens a .jar file");
    throw NotStarted(L"Yardımcı araç (tools.jar) başlatılamaz: " + rules::JudgeJarCommand(L"").reason, failure.LogText(),
                     failure.Code());
  }
  const rules::JarOpening judged = rules::JudgeJarCommand(command);
  if (judged.program.empty()) {
    app::log::Write("wizard", L"The companion tool cannot start: the .jar open command names no program: " + command);
    throw NotStarted(L"Yardımcı araç (tools.jar) başlatılamaz: " + judged.reason, L".jar open command: " + command);
  }
  const std::wstring program = ProgramPath(judged.program);
  app::log::Write("wizard", L".jar opens with " + program + L" (open command: " + command + L")");
  if (!IsFile(program)) {
    app::log::Write("wizard", L"The companion tool cannot start: the program .jar opens with is not there: " + program);
    throw NotStarted(L"Yardımcı araç (tools.jar) başlatılamaz: .jar dosyalarını açan program bu bilgisayarda yok: " +
                         program + L". Java kurulu değil ya da kaldırılmış; Java'yı yeniden kurunuz",
                     L".jar open command: " + command);
  }
  if (!judged.java)
    app::log::Write("wizard", L"Warning: .jar does not open with java.exe or javaw.exe but with " + program +
                                  L" (an archive tool may have taken .jar over); the companion tool may not start");
}

}  // namespace

void CheckToolCanStart(const std::wstring& program_folder) {
  const std::wstring jar = program_folder + L"tools.jar";
  if (!IsFile(jar)) {
    app::log::Write("wizard", L"The companion tool cannot start: no " + jar);
    throw NotStarted(L"Yardımcı araç tools.jar programın klasöründe yok: " + jar, L"missing: " + jar,
                     static_cast<long>(ERROR_FILE_NOT_FOUND));
  }
  JarCheck& check = KeptJarCheck();
  const std::lock_guard<std::mutex> hold(check.lock);
  if (check.decided) {
    if (check.failure) throw *check.failure;
    return;
  }
  try {
    DecideJarOpening();
    check.decided = true;
  } catch (const velmora::Failure& failure) {
    check.failure = std::make_unique<velmora::Failure>(failure);
    check.decided = true;
    throw;
  }
}

void ForgetToolCheck() {
  JarCheck& check = KeptJarCheck();
  const std::lock_guard<std::mutex> hold(check.lock);
  check.decided = false;
  check.failure.reset();
}

ToolRun LaunchTool(const std::wstring& arguments) {
  const std::wstring folder = app::ProgramFolder();
  const std::wstring jar = folder + L"tools.jar";
  const std::wstring script = folder + L"tools.bat";
  CheckToolCanStart(folder);
  try {
    CheckBatchValue(jar, L"Yardımcı aracın yolu");
  } catch (const velmora::Failure& failure) {
    throw NotStarted(failure.UserText(), failure.Detail(), failure.Code());
  }
  WriteBatchFile(script, rules::ToolBatchLine(jar, arguments));
  HANDLE process = nullptr, job = nullptr;
  DWORD error = 0;
  if (!StartTracked(script, folder, &process, &job, &error)) {
    app::log::Write("wizard", L"Starting " + script + L" failed: " + app::log::ErrorText(error));
    throw NotStarted(L"Yardımcı araç (tools.jar) başlatılamadı: komut dosyası (tools.bat) çalıştırılamadı",
                     L"CreateProcessW: " + app::log::ErrorText(error), static_cast<long>(error));
  }
  ToolRun run(process, job, 0);
  // cmd only starts the tool: it ends at once unless it runs the tool itself. An end with a code other
  // than 0 within the short wait is a start that failed (no program for .jar, a file cmd cannot run).
  if (WaitForSingleObject(process, ToolStartWaitMs) == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (GetExitCodeProcess(process, &code) && code != 0) {
      app::log::Write("wizard", L"tools.bat ended with code " + std::to_wstring(code) + L": the companion tool did not start");
      throw NotStarted(L"Yardımcı araç (tools.jar) başlatılamadı: komut dosyası (tools.bat) " + std::to_wstring(code) +
                           L" koduyla sona erdi",
                       L"cmd exit code " + std::to_wstring(code) + L"; " + script, static_cast<long>(code));
    }
    app::log::Write("wizard", L"tools.bat has handed over (cmd ended with code " + std::to_wstring(code) + L")");
  } else {
    app::log::Write("wizard", L"tools.bat still runs after " + std::to_wstring(ToolStartWaitMs) + L" ms; left to run");
  }
  return run;
}

}  // namespace platform
