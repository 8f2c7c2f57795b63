#include "wizard/unattended.h"

#include <algorithm>
#include <vector>

#include "app/exit_codes.h"
#include "base/callbacks.h"
#include "base/log.h"
#include "download/download_window.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/settings.h"
#include "rules/install_rules.h"
#include "wizard/setup_window.h"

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

UnattendedRun::UnattendedRun(Tfrmsetup& wizard, rules::Answers answers)
    : wizard_(wizard), answers_(std::move(answers)) {}

UnattendedRun::~UnattendedRun() {
  if (timer_) KillTimer(nullptr, timer_);
  if (g_pilot == this) g_pilot = nullptr;
  app::SetUserAnswers(nullptr);
  java_fetch::JavaFetch::SilentInstaller = false;
}

void UnattendedRun::Start(std::function<void(int)> finished) {
  finished_ = std::move(finished);
  wizard_.record.unattended = true;
  app::SetUserAnswers(this);
  java_fetch::JavaFetch::SilentInstaller = true;
  g_pilot = this;
  timer_ = SetTimer(nullptr, 0, pilot_interval_ms, &PilotTimer);
  app::log::Write("wizard", L"Unattended run started");
}

void UnattendedRun::Finish() {
  if (step_ == Step::kDone) return;
  step_ = Step::kDone;
  exit_code_ = app::ExitCodeOf(wizard_.record);
  reason_ = app::OutcomeText(wizard_.record);
  if (timer_) KillTimer(nullptr, timer_);
  timer_ = 0;
  app::log::Write("wizard", L"Unattended run ended with exit code " + std::to_wstring(exit_code_) + L": " + reason_);
  if (finished_) finished_(exit_code_);
}

void UnattendedRun::StopRun(app::Stop why, const std::wstring& reason) {
  if (step_ == Step::kDone) return;  // the run has its code already
  wizard_.record.StopRun(why, reason);
  Finish();
}

// A press as a person makes it: only a shown, enabled button, through the window's own command handling.
bool UnattendedRun::Press(HWND button, const wchar_t* name) {
  if (!button || !IsWindowEnabled(button) || !app::IsShown(button)) return false;
  app::log::Write("wizard", L"Unattended: pressing \"" + std::wstring(name) + L"\"");
  busy_ = true;
  SendMessageW(GetParent(button), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
  busy_ = false;
  return true;
}

void UnattendedRun::Choose(app::RadioGroup& group, int index, int first_id) {
  group.SetItemIndex(index);
  HWND item = group.items.at(static_cast<size_t>(index));
  busy_ = true;
  SendMessageW(GetParent(item), WM_COMMAND, MAKEWPARAM(first_id + index, BN_CLICKED), reinterpret_cast<LPARAM>(item));
  busy_ = false;
}

void UnattendedRun::Fly() {
  if (busy_ || step_ == Step::kDone) return;
  if (!IsWindow(wizard_.Handle())) {
    StopRun(app::Stop::kOther, L"the wizard window was closed");
    return;
  }
  const int page = wizard_.ActivePageIndex();
  if (page != page_seen_) {
    page_seen_ = page;
    page_set_ = false;
  }
  if (step_ == Step::kJava) {
    // The runtime's installer was started; a person would press "İleri" again once Java is there.
    if (Tfrmsetup::JavaFolderExists()) {
      app::log::Write("wizard", L"Unattended: Java folder found, going on");
      GoForward();
    } else if (GetTickCount64() - java_started_ms_ > java_wait_ms) {
      wizard_.record.java.Fail(std::wstring(L"no Java folder appeared after the Java installer was started; ") +
                               (java_fetch::JavaFetch::InstallerRunning() ? L"the installer is still running"
                                                                 : L"the installer has ended"));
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
      if (wizard_.record.install_run.Succeeded()) GoForward();
      break;
    case 4: OnDataPage(); break;
    case 5: Finish(); break;
    default: break;
  }
}

void UnattendedRun::GoForward() {
  app::RunRecord& record = wizard_.record;
  if (!Tfrmsetup::JavaFolderExists()) {
    if (java_started_) return;  // waiting for the installer (Fly looks again)
    if (!answers_.java_download) {
      record.java.Fail(L"no Java folder, and the answer file does not allow the Java download");
      Finish();
      return;
    }
    step_ = Step::kJava;
    Press(wizard_.btnileri, L"İleri");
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
  const int page = wizard_.ActivePageIndex();
  if (page == 2) step_ = Step::kInstalling;
  if (page == 3 && answers_.machine_type == 0) step_ = Step::kData;
  if (!Press(wizard_.btnileri, L"İleri")) return;
  if (page == 2 && wizard_.ActivePageIndex() == 2) {
    if (record.existing_data_at_target)
      StopRun(app::Stop::kExistingData, L"the install folder already holds data: " + record.install_folder);
    else
      StopRun(app::Stop::kOther, L"the install run could not start: " + record.install_run.Text());
  }
}

void UnattendedRun::OnRequirementsPage() {
  step_ = Step::kRequirements;
  if (!page_set_) {
    page_set_ = true;
    Choose(wizard_.rgkurulumturu, answers_.machine_type, Tfrmsetup::ID_RGKURULUMTURU_0);
    if (answers_.components) {
      for (int i = 0; i < wizard_.chkgrp.Count(); ++i) {
        bool wanted = false;
        for (int item : *answers_.components) wanted = wanted || item == i;
        wizard_.chkgrp.SetChecked(i, wanted);
      }
    }
    std::wstring ticked;
    const int items = std::min<int>(wizard_.chkgrp.Count(), static_cast<int>(rules::ComponentNames.size()));
    for (int i = 0; i < items; ++i)
      if (wizard_.chkgrp.Checked(i)) ticked += (ticked.empty() ? L"" : L", ") + std::wstring(rules::ComponentNames[static_cast<size_t>(i)]);
    app::log::Write("wizard", L"Unattended: machine type " + std::wstring(answers_.machine_type ? L"Yedek" : L"Ana") +
                                  L", components " + (answers_.components ? L"from the answer file" : L"as evaluated") +
                                  L": " + (ticked.empty() ? L"(none)" : ticked));
  }
  GoForward();
}

void UnattendedRun::OnLocationPage() {
  step_ = Step::kLocation;
  app::RunRecord& record = wizard_.record;
  if (!page_set_) {
    page_set_ = true;
    Choose(wizard_.rgkulturu, answers_.user_type, Tfrmsetup::ID_RGKULTURU_0);
    if (record.location.Failed()) {
      // No drive with enough free space: the way forward stays closed, whatever folder is chosen.
      StopRun(app::Stop::kOther, L"no install location: " + record.location.Detail());
      return;
    }
    if (!answers_.install_folder.empty()) {
      Press(wizard_.btnkurulumsec, L"...");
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
  app::RunRecord& record = wizard_.record;
  if (!answers_.data_folder.empty()) app::SetText(wizard_.edvtdosyahedef, answers_.data_folder);
  const int type = static_cast<int>(answers_.data_step);
  Choose(wizard_.rgdataturu, type, Tfrmsetup::ID_RGDATATURU_0);
  if (type != 0) {
    Press(wizard_.btnvtdosyasec, L"...");
    if (record.data_file != answers_.data_file) {
      if (!record.data.Failed()) record.data.Fail(L"the data file was not taken: " + answers_.data_file);
      Finish();
      return;
    }
  }
  if (!answers_.database_name.empty()) app::SetText(wizard_.eattachveritabani, answers_.database_name);
  Press(wizard_.btnvtolustur, L"Vt Oluştur");
  // The data step and the login step: either one failed (or was left out) ends the run here.
  if (!record.data.Succeeded() || !record.login.Succeeded()) {
    if (!record.data.Ran()) record.data.Fail(L"the data step did not run");
    Finish();
    return;
  }
  GoForward();
}

bool UnattendedRun::Agrees(bool question) {
  app::RunRecord& record = wizard_.record;
  switch (step_) {
    case Step::kInstalling:
      if (question) {
        // Rule 1: the component under way is already recorded as failed, the question is whether to go on: yes.
        // Rule 2: it is still waited for, the question is whether to keep waiting: no.
        const bool level_valid = wizard_.level >= 1 && wizard_.level < static_cast<int>(wizard_.loadprogram.size());
        const app::ComponentStep* step =
            level_valid ? record.Component(wizard_.loadprogram[static_cast<size_t>(wizard_.level)]) : nullptr;
        return step && step->outcome.Failed();
      }
      // An error of the install run's own (its files, its launch) comes back on every tick: the run cannot
      // pass it.
      if (record.install_run.Failed()) Finish();
      return true;
    case Step::kData:
      // Rule 3: the one question of the data page is whether to take a file that does not read as a
      // backup: no.
      return !question;
    default:
      return true;  // rule 4
  }
}

int UnattendedRun::MessageBox(HWND, const std::wstring&, const std::wstring&, UINT flags) {
  // The box's buttons only say whether it asks a question, and spell the reply: "Evet" or "Hayır" to a
  // question, "OK" to a message.
  const UINT buttons = flags & MB_TYPEMASK;
  const bool question = buttons == MB_YESNO || buttons == MB_YESNOCANCEL;
  const bool agrees = Agrees(question);
  const int answer = !question ? IDOK : agrees ? IDYES : IDNO;
  app::log::Write("wizard", L"Unattended answer: " + app::Utf8ToWide(ButtonName(answer)));
  return answer;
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
