#include "wizard/unattended.h"

#include <algorithm>
#include <vector>

#include "app/exit_codes.h"
#include "app/state_keeper.h"
#include "base/callbacks.h"
#include "base/log.h"
#include "download/download_window.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/settings.h"
#include "rules/install_rules.h"
#include "rules/run_state.h"

namespace unattended {
namespace {

UnattendedRun* g_pilot = nullptr;

void CALLBACK PilotTimer(HWND, UINT, UINT_PTR, DWORD) {
  app::CallbackBoundary("unattended pilot", 0, [] {
    if (g_pilot) g_pilot->Fly();
    return 0;
  });
}

const char* ButtonName(int answer) {
  switch (answer) {
    case IDOK: return "OK";
    case IDYES: return "Evet";
    case IDNO: return "Hayır";
    case IDCANCEL: return "İptal";
    default: return "?";
  }
}

}  // namespace

rules::AnswerFileReading ReadAnswerFile(const std::wstring& given_path) {
  rules::AnswerFileReading reading;
  // A relative name is taken from the current folder, and the messages name the full path.
  std::wstring path = given_path;
  std::vector<wchar_t> full(32768, L'\0');
  const DWORD n = GetFullPathNameW(given_path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n > 0 && n < full.size()) path.assign(full.data(), n);
  if (!platform::FileExists(path)) {
    reading.error = L"Cevap dosyası bulunamadı: " + path;
    return reading;
  }
  const rules::IniFile file = platform::ReadIniFile(path);
  if (!file.error.empty()) {
    reading.error = L"Cevap dosyası okunamadı: " + path + L": " + file.error;
    return reading;
  }
  app::log::Write("wizard", L"Answer file read as " + std::wstring(rules::IniEncodingName(file.encoding)) + L": " + path);
  reading = rules::ReadAnswers(file);
  if (!reading.answers) return reading;
  const rules::Answers answers = *reading.answers;  // a copy: the reading is emptied when refused
  if (!answers.install_folder.empty()) {
    // The folder goes into the companion tool's launcher script.
    try {
      platform::CheckBatchValue(answers.install_folder, L"[Kurulum] KurulumKlasoru");
    } catch (const velmora::Failure& e) {
      reading.answers.reset();
      reading.error = e.UserText();
      return reading;
    }
  }
  if (!answers.data_file.empty() && !platform::FileExists(answers.data_file)) {
    reading.answers.reset();
    reading.error = L"[Veri] Dosya bulunamadı: " + answers.data_file;
  }
  return reading;
}

UnattendedRun::UnattendedRun(PilotSeat& wizard, rules::Answers answers)
    : wizard_(wizard), answers_(std::move(answers)) {}

UnattendedRun::~UnattendedRun() {
  if (timer_) KillTimer(nullptr, timer_);
  if (g_pilot == this) g_pilot = nullptr;
  app::SetUserAnswers(nullptr);
  java_fetch::JavaFetch::SilentInstaller = false;
}

void UnattendedRun::Start(std::function<void(int)> finished) {
  finished_ = std::move(finished);
  wizard_.Record().unattended = true;
  app::SetUserAnswers(this);
  java_fetch::JavaFetch::SilentInstaller = true;
  g_pilot = this;
  timer_ = SetTimer(nullptr, 0, pilot_interval_ms, &PilotTimer);
  app::log::Write("wizard", L"Unattended run started");
}

void UnattendedRun::Finish() {
  if (step_ == Step::kDone) return;
  step_ = Step::kDone;
  exit_code_ = app::ExitCodeOf(wizard_.Record());
  reason_ = app::OutcomeText(wizard_.Record());
  if (timer_) KillTimer(nullptr, timer_);
  timer_ = 0;
  app::log::Write("wizard", L"Unattended run ended with exit code " + std::to_wstring(exit_code_) + L": " + reason_);
  if (finished_) finished_(exit_code_);
}

void UnattendedRun::StopRun(app::Stop why, const std::wstring& reason) {
  if (step_ == Step::kDone) return;  // the run has its code already
  wizard_.Record().StopRun(why, reason);
  Finish();
}

// A press as a person makes it: only a shown, enabled button, through the window's own command handling.
bool UnattendedRun::Press(PilotSeat::Button button) {
  busy_ = true;
  const bool pressed = wizard_.Press(button);
  busy_ = false;
  return pressed;
}

void UnattendedRun::Fly() {
  if (busy_ || step_ == Step::kDone) return;
  if (!wizard_.WindowOpen()) {
    StopRun(app::Stop::kOther, L"the wizard window was closed");
    return;
  }
  const int page = wizard_.Page();
  if (page != page_seen_) {
    page_seen_ = page;
    page_set_ = false;
  }
  if (step_ == Step::kJava) {
    // The runtime's installer was started; a person would press "İleri" again once it has ended and Java
    // is there. An installer that ends with a failure ends the Java step at once.
    const java_fetch::InstallerStatus installer = java_fetch::JavaFetch::InstallerState();
    // The installer's processes go into the run's state while it works (a rerun after a kill waits for
    // them), and leave it once it has ended.
    app::RunStateKeeper().RecordProcesses(installer.Running() ? java_fetch::JavaFetch::InstallerProcesses()
                                                              : std::vector<rules::ProcessMark>{});
    if (installer.Running()) {
      if (GetTickCount64() - java_started_ms_ > java_wait_ms) {
        wizard_.Record().java.Fail(L"no Java folder appeared after the Java installer was started; the installer is "
                                   L"still running");
        Finish();
      }
      return;
    }
    if (installer.Failed()) {
      wizard_.Record().java.Fail(installer.AsFailure());
      Finish();
      return;
    }
    if (wizard_.JavaInstalled()) {
      app::log::Write("wizard", L"Unattended: the Java installer has ended and the Java folder is there, going on");
      GoForward();
    } else {
      wizard_.Record().java.Fail(L"no Java folder appeared after the Java installer was started; the installer has "
                                 L"ended");
      Finish();
    }
    return;
  }
  switch (page) {
    case 0: GoForward(); break;
    case 1: OnRequirementsPage(); break;
    case 2: OnLocationPage(); break;
    case 3:
      // The run goes on by the wizard's own timer; the way forward opens when its last component has answered.
      step_ = Step::kInstalling;
      if (wizard_.Record().install_run.Succeeded()) GoForward();
      break;
    case 4: OnDataPage(); break;
    case 5: Finish(); break;
    default: break;
  }
}

void UnattendedRun::GoForward() {
  app::RunRecord& record = wizard_.Record();
  if (!wizard_.JavaInstalled()) {
    if (java_started_) return;  // waiting for the installer (Fly looks again)
    if (!answers_.java_download) {
      record.java.Fail(L"no Java folder, and the answer file does not allow the Java download");
      Finish();
      return;
    }
    step_ = Step::kJava;
    Press(PilotSeat::Button::kNext);
    if (!record.java.Succeeded()) {
      if (!record.java.Failed()) record.java.Fail(L"the download window did not open");
      Finish();
      return;
    }
    java_started_ = true;
    java_started_ms_ = GetTickCount64();
    return;
  }
  if (step_ == Step::kJava) {
    java_started_ = false;
    step_ = Step::kWelcome;
  }
  const int page = wizard_.Page();
  if (page == 2) step_ = Step::kInstalling;
  if (page == 3 && answers_.machine_type == 0) step_ = Step::kData;
  if (!Press(PilotSeat::Button::kNext)) return;
  if (page == 2 && wizard_.Page() == 2) {
    if (record.existing_data_at_target)
      StopRun(app::Stop::kExistingData, L"the install folder already holds data: " + record.install_folder);
    else
      StopRun(app::Stop::kOther, L"the install run could not start: " + record.install_run.Text());
  }
}

void UnattendedRun::OnRequirementsPage() {
  step_ = Step::kRequirements;
  if (wizard_.Record().inspection.Failed()) {
    // Nothing is installed from a report that never came: the run ends here, the record says why.
    Finish();
    return;
  }
  if (!page_set_) {
    page_set_ = true;
    app::RunRecord& record = wizard_.Record();
    record.machine_type = answers_.machine_type;
    record.named_components = answers_.components;
    if (answers_.components) {
      record.ticked.fill(false);
      for (int item : *answers_.components)
        if (item >= 0 && static_cast<size_t>(item) < record.ticked.size()) record.ticked[static_cast<size_t>(item)] = true;
    } else {
      // "Hesaplanan": what the report's evaluation ticked, and the product, unless an earlier run installed it.
      record.ticked = rules::CalculatedTicks(record.ticked, app::RunStateKeeper().Earlier());
    }
    wizard_.ShowRecord();
    std::wstring ticked;
    for (size_t i = 0; i < record.ticked.size() && i < rules::ComponentNames.size(); ++i)
      if (record.ticked[i]) ticked += (ticked.empty() ? L"" : L", ") + std::wstring(rules::ComponentNames[i]);
    app::log::Write("wizard", L"Unattended: machine type " + std::wstring(answers_.machine_type ? L"Yedek" : L"Ana") +
                                  L", components " + (answers_.components ? L"from the answer file" : L"as evaluated") +
                                  L": " + (ticked.empty() ? L"(none)" : ticked));
  }
  GoForward();
}

void UnattendedRun::OnLocationPage() {
  step_ = Step::kLocation;
  app::RunRecord& record = wizard_.Record();
  if (!page_set_) {
    page_set_ = true;
    record.user_type = answers_.user_type;
    wizard_.ShowRecord();
    if (record.location.Failed()) {
      // No drive with enough free space: the way forward stays closed, whatever folder is chosen.
      StopRun(app::Stop::kOther, L"no install location: " + record.location.Detail());
      return;
    }
    if (!answers_.install_folder.empty()) {
      Press(PilotSeat::Button::kChooseFolder);
      if (record.install_folder != answers_.install_folder) {
        StopRun(app::Stop::kOther, L"the install folder was not taken: " + record.location.Text());
        return;
      }
    }
  }
  GoForward();
}

void UnattendedRun::OnDataPage() {
  step_ = Step::kData;
  if (page_set_) return;
  page_set_ = true;
  app::RunRecord& record = wizard_.Record();
  if (!answers_.data_folder.empty()) record.data_folder = answers_.data_folder;
  const int type = static_cast<int>(answers_.data_step);
  record.ChooseDataStep(type);
  wizard_.ShowRecord();
  if (type != 0) {
    Press(PilotSeat::Button::kChooseDataFile);
    if (record.data_file != answers_.data_file) {
      if (!record.data.Failed()) record.data.Fail(L"the data file was not taken: " + answers_.data_file);
      Finish();
      return;
    }
  }
  if (!answers_.database_name.empty()) {
    record.database_name = answers_.database_name;
    wizard_.ShowRecord();
  }
  Press(PilotSeat::Button::kMakeDatabase);
  // The data step and the login step: either one failed (or was left out) ends the run here.
  if (!record.data.Succeeded() || !record.login.Succeeded()) {
    if (!record.data.Ran()) record.data.Fail(L"the data step did not run");
    Finish();
    return;
  }
  GoForward();
}

// A message: its first button. A question: by its kind alone.
//   1. A component reported failure, go on with the next one: yes (it is recorded as failed already).
//   2. A component is over its time limit, keep waiting: no (it is given up and recorded as failed).
//   3. The chosen file does not read as a backup, take it anyway: no (the data step has failed).
int UnattendedRun::Ask(app::Question question, HWND, const std::wstring&, const std::wstring&, UINT flags) {
  int answer = IDNO;
  switch (question) {
    case app::Question::kGoOnAfterFailure: answer = IDYES; break;
    case app::Question::kKeepWaiting: answer = IDNO; break;
    case app::Question::kTakeDoubtfulBackup: answer = IDNO; break;
    case app::Question::kNone: {
      const UINT buttons = flags & MB_TYPEMASK;
      answer = buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
      break;
    }
  }
  app::log::Write("wizard", L"Unattended answer: " + app::Utf8ToWide(ButtonName(answer)));
  return answer;
}

int UnattendedRun::MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) {
  return Ask(app::Question::kNone, owner, text, caption, flags);
}

std::optional<std::wstring> UnattendedRun::BrowseForFolder(HWND, const std::wstring&, UINT) {
  if (answers_.install_folder.empty()) return std::nullopt;
  return answers_.install_folder;
}

std::optional<std::wstring> UnattendedRun::OpenFile(HWND, const std::wstring&) {
  if (answers_.data_file.empty()) return std::nullopt;
  return answers_.data_file;
}

}  // namespace unattended
