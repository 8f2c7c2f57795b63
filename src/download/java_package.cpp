// The unpacking of a Java package (downloaded, or handed over with the deployment), its checks, and the
// start of its installer through "java.bat". Downloaded code is never run unchecked, and what is checked is what runs:
// - the package is read through one handle that nobody may change while it is open: its SHA-256 is
//   taken and it is unpacked from the same bytes; a package with a pin in the settings must match it;
// - before a byte is written, every entry name and the sizes its entries declare are checked (the
//   whole, and each entry against its stored size);
// - it is unpacked into a folder made for this run, which only administrators can write and which is
//   held open against renaming and deleting (platform::RunFolder); nothing else is in it;
// - the installer, and unless a downloaded package matched its pin every other file that Windows could
//   load or run as code, must carry a valid signature of the expected publisher (a local package's
//   every code file always: its pin is written by the same hands that put the file there);
// - the installer, the other code files and "java.bat" are checked and started through handles that
//   deny writing and deleting, and stay locked (the folder held) until the started script has ended; a
//   file found in the folder that the package did not bring stops the start.
// A refused package (damaged, an unsafe name, too large, a failed check) leaves nothing: the folder and
// the package file are deleted, and the user is told which entry and which check.
#include <windows.h>

#include "app/app.h"
#include "app/state_keeper.h"
#include "base/callbacks.h"
#include "base/log.h"
#include "download/java_fetch.h"
#include "download/java_fetch_shared.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/run_state.h"
#include "platform/safe_folder.h"
#include "platform/settings.h"
#include "platform/trust.h"
#include "rules/batch_text.h"
#include "rules/download_url.h"
#include "rules/package_rules.h"
#include "rules/zip_reader.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

using java_fetch::Log;

// The run folders' names: this prefix and a unique part.
constexpr wchar_t kRunFolderPrefix[] = L"VelmoraSetup-java-";

// The package as a zip source, read through its locked handle.
class LockedSource final : public zip::Source {
 public:
  explicit LockedSource(const platform::LockedFile& file) : file_(file), size_(file.Size()) {}
  uint64_t Size() const override { return size_; }
  void ReadAt(uint64_t offset, void* buf, size_t n) const override {
    if (!file_.ReadAt(offset, buf, n)) throw zip::Error("short read from the package file");
  }

 private:
  const platform::LockedFile& file_;
  uint64_t size_;
};

std::string Sha256Of(const platform::LockedFile& file) {
  platform::Sha256 hash;
  std::vector<char> buffer(1 << 20);
  const uint64_t size = file.Size();
  for (uint64_t at = 0; at < size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - at));
    if (!file.ReadAt(at, buffer.data(), n)) throw velmora::Failure(L"Java paketi okunamadı: " + file.Path());
    hash.Add(buffer.data(), n);
    at += n;
  }
  return hash.HexDigest();
}

// Writes one entry to a temporary file beside its target and then puts it in place, so that a damaged
// entry never leaves a half-written file under the real name.
void ExtractEntry(const zip::Archive& archive, const zip::Entry& entry, const std::wstring& target) {
  const std::wstring part = target + L".part";
  HANDLE out = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) throw velmora::Failure(L"Dosya yazılamadı: " + target);
  try {
    archive.Extract(entry, [&](const void* data, size_t size) {
      DWORD written = 0;
      if (!WriteFile(out, data, static_cast<DWORD>(size), &written, nullptr) || written != size)
        throw velmora::Failure(L"Dosya yazılamadı: " + target);
    });
  } catch (...) {
    CloseHandle(out);
    platform::DeleteFileIfExists(part);
    throw;
  }
  CloseHandle(out);
  // A scanner may hold the file it has just seen written: the rename waits it out.
  try {
    platform::RenameFile(part, target);
  } catch (const velmora::Failure& e) {
    platform::DeleteFileIfExists(part);
    throw velmora::Failure(e.Kind(), L"Dosya yazılamadı: " + target, e.Detail(), e.Code());
  }
}

std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// [Download] Publisher and PublisherThumbprints: who must have signed the code of the package.
platform::Publisher ExpectedPublisher() {
  platform::Publisher publisher;
  // The settings reader hands values over without their surrounding blanks.
  const std::wstring name = platform::Setting(L"Download", L"Publisher");
  publisher.name = name.empty() ? platform::kDefaultPublisher : name;
  publisher.thumbprints = platform::ParseThumbprints(platform::Setting(L"Download", L"PublisherThumbprints"));
  return publisher;
}

std::wstring Ascii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring FileName(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

// [Download] SilentArgs: the switches that make the runtime's installer run without a person.
std::wstring SilentSwitches() {
  const std::wstring text = platform::Setting(L"Download", L"SilentArgs");
  return text.empty() ? std::wstring(L"/s") : text;
}

// One start of java.bat: its cmd (SYNCHRONIZE and the right to read its exit code), the job that holds it
// and what it starts (none when Windows refused one), and whether its end was logged. Shared by the
// user-interface thread and the watcher thread of that start; only the flags change.
struct InstallerRun {
  HANDLE script = nullptr;
  HANDLE job = nullptr;
  // Held while a look decides and logs, so that a look that finds the end finds it logged.
  std::mutex look;
  bool job_unreadable = false;
  bool end_logged = false;
  InstallerRun() = default;
  InstallerRun(const InstallerRun&) = delete;
  InstallerRun& operator=(const InstallerRun&) = delete;
  ~InstallerRun() {
    if (script) CloseHandle(script);
    if (job) CloseHandle(job);
  }
};

// The last start (user-interface thread).
std::shared_ptr<InstallerRun> g_installer;

// What became of one start; the first look (of either thread) that finds it ended logs its exit code.
java_fetch::InstallerStatus StatusOf(InstallerRun& run) {
  using java_fetch::InstallerStatus;
  InstallerStatus status;
  status.phase = InstallerStatus::Phase::kRunning;
  std::lock_guard<std::mutex> lock(run.look);
  if (WaitForSingleObject(run.script, 0) == WAIT_TIMEOUT) return status;
  // The cmd has ended; what the installer started may still run.
  const bool use_job = run.job && !run.job_unreadable;
  if (use_job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION job{};
    if (!QueryInformationJobObject(run.job, JobObjectBasicAccountingInformation, &job, sizeof job, nullptr)) {
      run.job_unreadable = true;
      Log(L"installer job not readable (" + app::log::ErrorText(GetLastError()) + L"); only java.bat's cmd is waited for");
    } else if (job.ActiveProcesses > 0) {
      return status;
    }
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(run.script, &code)) {
    const DWORD error = GetLastError();
    code = error == 0 ? ERROR_GEN_FAILURE : error;
    if (!run.end_logged) Log(L"exit code of java.bat's cmd not readable (" + app::log::ErrorText(error) + L")");
  }
  status.phase = InstallerStatus::Phase::kEnded;
  status.exit_code = code;
  if (!run.end_logged) {
    run.end_logged = true;
    Log(L"the Java installer has ended with exit code " + std::to_wstring(code) +
        (run.job && !run.job_unreadable ? L" (java.bat's cmd and every process it started)" : L" (java.bat's cmd)"));
  }
  return status;
}

// Watches one start until it has ended, so that its exit code is in the log even when nobody asks.
DWORD WINAPI WatchInstaller(LPVOID parameter) {
  std::unique_ptr<std::shared_ptr<InstallerRun>> run(static_cast<std::shared_ptr<InstallerRun>*>(parameter));
  app::CallbackBoundary("download.installer_watch", [&] {
    InstallerRun& watched = **run;
    WaitForSingleObject(watched.script, INFINITE);
    while (!StatusOf(watched).Ended()) Sleep(250);
  });
  return 0;
}

// Starts java.bat as platform::StartBatch does (the same command line, hidden, in the given folder), but
// suspended until its cmd is in a job object of its own, so that every process the installer starts is
// in the job from its first instruction. The job lets a process break away when it asks to (an
// installer that does so is not waited for, but never fails for our sake), and closing it ends nothing.
// Without a job the script still starts. Returns the cmd's process, or nullptr with the Windows error.
HANDLE StartScriptInJob(const std::wstring& script, const std::wstring& folder, HANDLE* job, DWORD* error) {
  *job = nullptr;
  // cmd expands %name% on its own command line, where "%%" does not escape it.
  if (rules::QuotedValueFault(script) != rules::BatchFault::kNone ||
      std::count(script.begin(), script.end(), L'%') > 1) {
    *error = ERROR_BAD_PATHNAME;
    return nullptr;
  }
  std::wstring command = platform::BatchCommandLine(script);
  const std::wstring application = command.substr(1, command.find(L'"', 1) - 1);
  HANDLE new_job = CreateJobObjectW(nullptr, nullptr);
  if (new_job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    if (!SetInformationJobObject(new_job, JobObjectExtendedLimitInformation, &limits, sizeof limits))
      Log(L"installer job: limits not set (" + app::log::ErrorText(GetLastError()) + L")");
  } else {
    Log(L"installer job not made (" + app::log::ErrorText(GetLastError()) + L"); only java.bat's cmd is waited for");
  }
  STARTUPINFOW startup{sizeof startup};
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | CREATE_SUSPENDED,
                      nullptr, folder.c_str(), &startup, &process)) {
    *error = GetLastError();
    if (*error == 0) *error = ERROR_GEN_FAILURE;
    if (new_job) CloseHandle(new_job);
    return nullptr;
  }
  if (new_job && !AssignProcessToJobObject(new_job, process.hProcess)) {
    // Windows 7 puts no job inside another: a run its deployment tool started in a job gets here.
    Log(L"installer job refused (" + app::log::ErrorText(GetLastError()) + L"); only java.bat's cmd is waited for");
    CloseHandle(new_job);
    new_job = nullptr;
  }
  if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
    *error = GetLastError();
    TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (new_job) CloseHandle(new_job);
    return nullptr;
  }
  CloseHandle(process.hThread);
  *job = new_job;
  *error = 0;
  return process.hProcess;
}

// The check of one code file through its locked handle; logs the signer and the outcome. Throws a
// kRefused velmora::Failure, its user text the reason, when the file does not pass.
void CheckCodeFile(const platform::LockedFile& file, const platform::Publisher& publisher) {
  if (!file.IsOpen()) {
    Log(L"check " + FileName(file.Path()) + L": cannot open (error " + std::to_wstring(file.Error()) + L")");
    throw velmora::Failure(velmora::FailureKind::kRefused, L"dosya bulunamadı", {}, static_cast<long>(file.Error()));
  }
  platform::Signer signer;
  auto log = [&](const std::wstring& outcome) {
    Log(L"check " + FileName(file.Path()) + L": signer \"" + signer.subject + L"\" sha1 " + Ascii(signer.sha1) +
        (signer.revocation.empty() ? L"" : L", revocation " + signer.revocation) + L": " + outcome);
  };
  try {
    platform::CheckSignature(file.Handle(), file.Path(), publisher, &signer);
  } catch (const velmora::Failure& e) {
    log(L"refused, " + e.UserText());
    if (!e.Detail().empty()) Log(L"check " + FileName(file.Path()) + L": " + e.Detail());
    throw;
  }
  log(L"passed");
}

// A refusal of a code file's check, kept for the text it gives the user; any other failure flies on.
template <typename Check, typename Refuse>
void OnRefusal(Check check, Refuse refuse) {
  try {
    check();
  } catch (const velmora::Failure& e) {
    if (e.Kind() != velmora::FailureKind::kRefused) throw;
    refuse(e.UserText());
  }
}

// A stored name as the user is shown it: control characters as "?", a long one cut short.
std::wstring Shown(const std::string& name) {
  std::wstring text = app::Utf8ToWide(name);
  for (wchar_t& c : text)
    if (c < 0x20 || c == 0x7F) c = L'?';
  if (text.size() > 100) text = text.substr(0, 100) + L"…";
  return text;
}

// The refusal of a damaged package, naming the entry when the fault lies in one.
std::wstring Damaged(const std::string& entry, const char* what) {
  Log(L"package refused: damaged" + (entry.empty() ? std::wstring() : L" at entry " + app::Utf8ToWide(entry)) + L": " +
      app::Utf8ToWide(what));
  return L"Java paketi bozuk olduğu için reddedildi, hiçbir dosyası başlatılmadı: " +
         (entry.empty() ? std::wstring() : L"paketteki \"" + Shown(entry) + L"\" dosyası: ") +
         app::Utf8ToWide(package::DamageReason(what));
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

}  // namespace

namespace java_fetch {

velmora::Failure InstallerStatus::AsFailure() const {
  return velmora::Failure(velmora::FailureKind::kFailed,
                          L"Java kurulumu başarısız oldu: kurulum programı " + std::to_wstring(exit_code) +
                              L" çıkış koduyla bitti",
                          L"java.bat's cmd ended with exit code " + std::to_wstring(exit_code),
                          static_cast<long>(exit_code))
      .WithCause("java_installer_failed");
}

InstallerStatus JavaFetch::InstallerState() { return g_installer ? StatusOf(*g_installer) : InstallerStatus(); }

std::vector<rules::ProcessMark> JavaFetch::InstallerProcesses() {
  if (!g_installer) return {};
  bool readable = false;
  std::vector<rules::ProcessMark> marks = platform::ProcessesOfJob(g_installer->job, &readable);
  if (readable) return marks;
  const DWORD id = GetProcessId(g_installer->script);
  const std::wstring start = platform::ProcessStart(id);
  if (!start.empty() && platform::ProcessAlive(id, start)) marks.push_back({id, start});
  return marks;
}

platform::RunFolder MakeRunFolder() {
  // Earlier runs' folders go once nothing of them runs any more (a running installer keeps its files);
  // only what this program made, as it made it.
  for (const platform::EarlierFolder& earlier : platform::RemoveEarlierRunFolders(platform::RunFolderParent(), kRunFolderPrefix))
    Log(L"earlier unpack folder " + earlier.path + L": " + earlier.why);
  try {
    return platform::RunFolder::Create(kRunFolderPrefix);
  } catch (const velmora::Failure& e) {
    Log(L"no unpack folder: " + e.UserText());
    throw velmora::Failure(velmora::FailureKind::kRefused, L"Java kurulumu başlatılmadı: " + e.UserText(), e.Detail());
  }
}

void JavaFetch::InstallPackage(const std::wstring& package_file, const std::wstring& package_name,
                               platform::RunFolder& run, bool local) {
  const std::wstring installer_name = ReplaceAll(package_name, L".zip", L".exe");
  const bool x64 = package_name == L"jre-7u60-windows-x64.zip";

  platform::LockedFile package(package_file);
  if (!package.IsOpen()) throw velmora::Failure(L"Paket dosyası açılamadı: " + package_file);
  std::optional<zip::Archive> archive;
  // Refusing a package: a downloaded one's file goes (IT's own stays where it was put), and the user
  // reads which check failed.
  auto refuse = [&](const std::wstring& message) {
    archive.reset();
    package.Close();
    if (local)
      Log(L"the refused local package is left where it is: " + package_file);
    else
      platform::DeleteFileIfExists(package_file);
    throw velmora::Failure(velmora::FailureKind::kRefused, message);
  };

  const std::string digest = Sha256Of(package);
  Log((local ? L"local package " + package_file : L"package " + package_name) + L": " +
      std::to_wstring(package.Size()) + L" bytes, SHA-256 " + Ascii(digest));
  const std::wstring pin = platform::Setting(L"Download", PinKey(x64));
  const bool pinned = !pin.empty();
  if (pinned && !platform::SameDigest(digest, pin)) {
    Log(L"package refused: SHA-256 differs from the pin");
    refuse(std::wstring(local ? L"Verilen" : L"İndirilen") + L" Java paketi beklenen paket değil (SHA-256 özeti uyuşmuyor); kurulum başlatılmadı");
  }

  LockedSource source(package);
  try {
    archive.emplace(source);
  } catch (const velmora::Failure& e) {
    if (e.Kind() != velmora::FailureKind::kDamaged) throw;
    refuse(Damaged("", zip::Complaint(e).c_str()));
  }
  // Every name and size is checked before anything is written: a package with one unsafe entry is
  // refused whole. A bare name must leave room for the run folder's path and ".part" within MAX_PATH.
  const size_t folder_length = run.Path().size() + 1;
  const size_t room = folder_length + 5 < MAX_PATH - 1 ? MAX_PATH - 1 - folder_length - 5 : 0;
  std::vector<std::pair<const zip::Entry*, std::wstring>> files;  // entry, bare name
  for (const zip::Entry& entry : archive->Entries()) {
    if (const auto problem = package::EntryNameProblem(entry.name, entry.is_folder, room)) {
      Log(L"package refused: entry name " + app::Utf8ToWide(entry.name) + L": " + app::Utf8ToWide(*problem));
      refuse(L"Java paketi reddedildi, hiçbir dosyası başlatılmadı: paketteki \"" + Shown(entry.name) +
             L"\" adı kabul edilmedi: " + app::Utf8ToWide(*problem));
    }
    if (entry.encrypted) refuse(Damaged(entry.name, "entry is encrypted"));
    if (entry.is_folder) continue;
    files.emplace_back(&entry, app::Utf8ToWide(zip::SafeBareName(entry.name).value_or("")));
  }
  const uint64_t max_bytes = MaxPackageBytes();
  if (const auto size = package::CheckDeclaredSizes(archive->Entries(), max_bytes)) {
    if (size->kind == package::SizeRefusal::kTotalTooLarge) {
      Log(L"package refused: declares " + std::to_wstring(size->declared) + L" bytes, limit " +
          std::to_wstring(max_bytes));
      refuse(L"Java paketi reddedildi: açıldığında " + Megabytes(size->declared) +
             L" tutacağını bildiriyor, izin verilen en çok " + Megabytes(max_bytes) + L" (MaxPackageMB ayarı)");
    }
    Log(L"package refused: entry " + app::Utf8ToWide(size->entry) + L" declares " + std::to_wstring(size->declared) +
        L" bytes in " + std::to_wstring(size->stored) + L" stored");
    refuse(L"Java paketi reddedildi: \"" + app::Utf8ToWide(size->entry) + L"\" dosyası açıldığında " +
           std::to_wstring(size->declared) + L" bayt tutacağını bildiriyor, pakette ise " +
           std::to_wstring(size->stored) + L" bayt; bu, izin verilen 200 katın üstünde");
  }

  // The run's own folder, which only administrators can write and nobody can rename while it is held:
  // nothing of an earlier run, and nothing planted, lies beside the installer.
  const std::wstring unpack = run.Path();
  const std::wstring installer = unpack + L"\\" + installer_name;
  const std::wstring script = unpack + L"\\java.bat";
  std::vector<platform::LockedFile> locks;
  platform::LockedFile installer_lock, script_lock;
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  std::wstring script_line;  // what java.bat says, for the log
  try {
    for (const auto& [entry, bare] : files) {
      try {
        ExtractEntry(*archive, *entry, unpack + L"\\" + bare);
      } catch (const velmora::Failure& e) {
        // Earlier entries are on disk already: they go with the folder, unchecked as they are.
        if (e.Kind() == velmora::FailureKind::kDamaged) refuse(Damaged(entry->name, zip::Complaint(e).c_str()));
        throw velmora::Failure(velmora::FailureKind::kRefused, L"Java paketi açılamadı: " + e.UserText());
      }
    }
    Log(L"unpacked " + std::to_wstring(files.size()) + L" files into " + unpack);

    // The checks, each through the handle that then stays locked until the script has ended.
    const platform::Publisher publisher = ExpectedPublisher();
    installer_lock = platform::LockedFile(installer);
    OnRefusal([&] { CheckCodeFile(installer_lock, publisher); },
              [&](const std::wstring& reason) {
                refuse(L"Java kurulum dosyası güvenli bulunmadığı için başlatılmadı: " + reason + L" (" + installer + L")");
              });
    std::map<std::wstring, bool> seen;  // a name given twice in the package is one file on disk
    for (const auto& [entry, bare] : files) {
      const std::wstring target = unpack + L"\\" + bare;
      if (target == installer || !seen.emplace(target, true).second) continue;
      platform::LockedFile file(target);
      char head[2] = {};
      const bool has_head = file.IsOpen() && file.Size() >= 2 && file.ReadAt(0, head, 2);
      // What the file holds now, read through the lock, says whether it is code.
      if (!file.IsOpen() || package::IsCodeFile(app::WideToUtf8(bare), has_head ? std::string_view(head, 2) : std::string_view())) {
        if (pinned && !local) {
          Log(L"check " + bare + L": covered by the package's SHA-256 pin");
        } else {
          OnRefusal([&] { CheckCodeFile(file, publisher); },
                    [&](const std::wstring& reason) {
                      refuse(L"Java paketi reddedildi, hiçbir dosyası başlatılmadı: paketteki \"" + bare +
                             L"\" dosyası güvenli bulunmadı: " + reason);
                    });
        }
        locks.push_back(std::move(file));
      }
    }

    // The line always quotes the path, and doubles "%", which cmd expands even inside quotes. An
    // unattended run adds the installer's silent switches after it.
    const std::wstring switches = SilentInstaller ? SilentSwitches() : std::wstring();
    try {
      platform::CheckBatchValue(installer, L"Java kurulum dosyasının yolu");
      if (!switches.empty()) platform::CheckBatchValue(switches, L"[Download] SilentArgs ayarı", true);
    } catch (const velmora::Failure& e) {
      refuse(L"Java kurulumu başlatılamadı: " + e.UserText());
    }
    const std::optional<std::wstring> line = package::BatchLineFor(installer, switches);
    if (line) script_line = *line;
    if (!line) refuse(L"Java kurulumu başlatılamadı: klasör yolu komut dosyasına güvenle yazılamıyor: " + installer);
    try {
      platform::WriteBatchFile(script, *line);
    } catch (const velmora::Failure& e) {
      Log(L"java.bat not written: " + e.UserText());
      throw velmora::Failure(velmora::FailureKind::kRefused, L"Java kurulumu başlatılamadı: " + e.UserText());
    }
    script_lock = platform::LockedFile(script);
    {
      const std::string wanted = platform::EncodeText(*line, CP_OEMCP) + "\r\n";
      std::string held(wanted.size(), '\0');
      if (!script_lock.IsOpen() || script_lock.Size() != wanted.size() ||
          !script_lock.ReadAt(0, held.data(), held.size()) || held != wanted) {
        Log(L"java.bat changed after it was written");
        throw velmora::Failure(velmora::FailureKind::kRefused, L"Java kurulumu başlatılamadı: \"" + script + L"\" yazıldıktan sonra değiştirildi");
      }
    }
    if (BeforeInstallerStart) BeforeInstallerStart(installer, script);

    // The folder holds what the package brought and java.bat, nothing else: a file added after the
    // checks (a library the installer would load) stops the start.
    for (const std::wstring& name : run.Names()) {
      const bool ours = SameName(name, L"java.bat") || SameName(name, package_name) ||
                        std::any_of(files.begin(), files.end(), [&](const auto& file) { return SameName(name, file.second); });
      if (!ours) {
        Log(L"unpack folder holds a file the package did not bring: " + name);
        refuse(L"Java kurulumu başlatılmadı: kurulum klasörüne paketten gelmeyen bir dosya eklenmiş: \"" + name + L"\"");
      }
    }

    DWORD error = 0;
    // The installer starts in its own folder.
    process = StartScriptInJob(script, unpack, &job, &error);
    if (!process) {
      Log(L"java.bat start failed, Windows error " + std::to_wstring(error));
      throw velmora::Failure(velmora::FailureKind::kRefused,
                             L"Java kurulumu başlatılamadı: \"" + script + L"\" çalıştırılamadı (Windows hata kodu " +
                                 std::to_wstring(error) + L")",
                             app::log::ErrorText(error), static_cast<long>(error));
    }
  } catch (...) {
    // Whatever stopped the start leaves nothing of the package behind.
    locks.clear();
    installer_lock.Close();
    script_lock.Close();
    run.Remove();
    throw;
  }
  Log(L"java.bat started: " + platform::BatchCommandLine(script) + L"; its line: " + script_line);
  // cmd waits in java.bat for the installer: while it runs, the installer does; the job holds what the
  // installer starts.
  auto started = std::make_shared<InstallerRun>();
  started->job = job;
  if (DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &started->script,
                      SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, 0)) {
    g_installer = started;
    // The run's state names java.bat's cmd (which waits for the installer) from its start, so that a rerun
    // after a kill does not start another installer beside it; the unattended run adds the installer's
    // helpers as they come.
    app::RunStateKeeper().RecordProcesses(JavaFetch::InstallerProcesses());
    auto* watched = new std::shared_ptr<InstallerRun>(started);
    if (HANDLE watcher = CreateThread(nullptr, 0, &WatchInstaller, watched, 0, nullptr)) {
      CloseHandle(watcher);
    } else {
      delete watched;
      Log(L"the installer's end is not watched (" + app::log::ErrorText(GetLastError()) + L"); it is logged when asked for");
    }
  } else {
    Log(L"the installer's cmd cannot be watched (" + app::log::ErrorText(GetLastError()) + L")");
    g_installer.reset();
  }
  std::vector<HANDLE> held{installer_lock.Release(), script_lock.Release()};
  for (platform::LockedFile& lock : locks) held.push_back(lock.Release());
  held.push_back(run.Release());  // the folder, against renaming and deleting
  platform::HoldUntilExit(process, std::move(held));

  archive.reset();
  package.Close();
  if (!local) platform::DeleteFileIfExists(package_file);
}

}  // namespace java_fetch
