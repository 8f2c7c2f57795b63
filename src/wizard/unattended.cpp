#include "wizard/unattended.h"

#include <vector>

#include "app/callbacks.h"
#include "app/exit_codes.h"
#include "app/log.h"
#include "download/download_window.h"
#include "platform/files.h"
#include "platform/launcher.h"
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

bool JavaFolderExists() {
  return platform::DirectoryExists(L"C:\\Program Files\\Java") ||
         platform::DirectoryExists(L"C:\\Program Files (x86)\\Java");
}

std::vector<std::wstring> ProfileList(const std::wstring& file, const wchar_t* section) {
  std::vector<wchar_t> buffer(32768, L'\0');
  const DWORD n = section ? GetPrivateProfileSectionW(section, buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str())
                          : GetPrivateProfileSectionNamesW(buffer.data(), static_cast<DWORD>(buffer.size()), file.c_str());
  std::vector<std::wstring> items;
  for (size_t at = 0; at < n && buffer[at];) {
    std::wstring item(buffer.data() + at);
    at += item.size() + 1;
    items.push_back(item);
  }
  return items;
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

bool IsShown(HWND control) { return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0; }

}  // namespace

rules::AnswerFileReading ReadAnswerFile(const std::wstring& given_path) {
  rules::AnswerFileReading reading;
  // The profile functions look for a bare or relative name in the Windows folder; the user means the
  // current folder.
  std::wstring path = given_path;
  std::vector<wchar_t> full(32768, L'\0');
  const DWORD n = GetFullPathNameW(given_path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n > 0 && n < full.size()) path.assign(full.data(), n);
  if (!platform::FileExists(path)) {
    reading.error = L"Cevap dosyası bulunamadı: " + path;
    return reading;
  }
  std::vector<rules::AnswerSection> sections;
  for (const std::wstring& name : ProfileList(path, nullptr))
    sections.push_back({name, rules::SplitSectionLines(ProfileList(path, name.c_str()))});
  reading = rules::ReadAnswers(sections);
  if (!reading.answers) return reading;
  const rules::Answers answers = *reading.answers;  // a copy: the reading is emptied when refused
  if (!answers.install_folder.empty()) {
    // The folder goes into the companion tool's launcher script.
    try {
      platform::CheckBatchValue(answers.install_folder, L"[Kurulum] KurulumKlasoru");
    } catch (const app::Error& e) {
      reading.answers.reset();
      reading.error = e.Message();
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
  TFDosyaIndir::SilentInstaller = false;
}

void UnattendedRun::Start(std::function<void(int)> finished) {
  finished_ = std::move(finished);
  app::SetUserAnswers(this);
  TFDosyaIndir::SilentInstaller = true;
  g_pilot = this;
  timer_ = SetTimer(nullptr, 0, pilot_interval_ms, &PilotTimer);
  app::log::Write("wizard", L"Unattended run started");
}

void UnattendedRun::Finish(int exit_code, const std::wstring& reason) {
  if (step_ == Step::kDone) return;
  step_ = Step::kDone;
  exit_code_ = exit_code;
  reason_ = reason;
  if (timer_) KillTimer(nullptr, timer_);
  timer_ = 0;
  app::log::Write("wizard", L"Unattended run ended with exit code " + std::to_wstring(exit_code) +
                                (reason.empty() ? L"" : L": " + reason));
  if (finished_) finished_(exit_code);
}

// A press as a person makes it: only a shown, enabled button, through the window's own command handling.
bool UnattendedRun::Press(HWND button) {
  if (!button || !IsWindowEnabled(button) || !IsShown(button)) return false;
  wchar_t caption[64] = {};
  GetWindowTextW(button, caption, 64);
  app::log::Write("wizard", L"Unattended: pressing \"" + std::wstring(caption) + L"\"");
  busy_ = true;
  step_error_.clear();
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
    Finish(app::exit_code::kStopped, L"the wizard window was closed");
    return;
  }
  const int page = wizard_.ActivePageIndex();
  if (page != page_seen_) {
    page_seen_ = page;
    page_set_ = false;
  }
  if (step_ == Step::kJava) {
    // The runtime's installer was started; a person would press "İleri" again once Java is there.
    if (JavaFolderExists()) {
      app::log::Write("wizard", L"Unattended: Java folder found, going on");
      GoForward();
    } else if (GetTickCount64() - java_started_ms_ > java_wait_ms) {
      Finish(app::exit_code::kJavaFailed, std::wstring(L"no Java folder appeared after the Java installer was started; ") +
                                              (TFDosyaIndir::InstallerRunning() ? L"the installer is still running"
                                                                                : L"the installer has ended"));
    }
    return;
  }
  switch (page) {
    case 0: GoForward(); break;
    case 1: OnRequirementsPage(); break;
    case 2: OnLocationPage(); break;
    case 3:
      // The run goes on by the wizard's own timer; "İleri" opens when its last component has answered.
      step_ = Step::kInstalling;
      if (IsWindowEnabled(wizard_.btnileri)) GoForward();
      break;
    case 4: OnDataPage(); break;
    case 5:
      if (failed_components_ > 0)
        Finish(app::exit_code::kComponentFailed, std::to_wstring(failed_components_) + L" component(s) failed");
      else
        Finish(app::exit_code::kSuccess, L"");
      break;
    default: break;
  }
}

void UnattendedRun::GoForward() {
  if (!JavaFolderExists()) {
    if (java_started_) return;  // waiting for the installer (Fly looks again)
    if (!answers_.java_download) {
      Finish(app::exit_code::kJavaFailed, L"no Java folder, and the answer file does not allow the Java download");
      return;
    }
    step_ = Step::kJava;
    Press(wizard_.btnileri);
    const std::wstring outcome = FDosyaIndir ? FDosyaIndir->FetchOutcome : L"the download window did not open";
    if (!outcome.empty() || !step_error_.empty()) {
      Finish(app::exit_code::kJavaFailed, outcome.empty() ? step_error_ : outcome);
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
  if (!Press(wizard_.btnileri)) return;
  const int now = wizard_.ActivePageIndex();
  if (page == 2 && now == 2) {
    if (last_box_ == Tfrmsetup::kExistingDataMessage)
      Finish(app::exit_code::kExistingData, L"the install folder already holds data: " + app::GetText(wizard_.edloadpath));
    else
      Finish(app::exit_code::kStopped, L"the install run could not start: " + step_error_);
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
    for (int i = 0; i < wizard_.chkgrp.Count(); ++i)
      if (wizard_.chkgrp.Checked(i)) ticked += (ticked.empty() ? L"" : L", ") + app::GetText(wizard_.chkgrp.items[static_cast<size_t>(i)]);
    app::log::Write("wizard", L"Unattended: machine type " + std::wstring(answers_.machine_type ? L"Yedek" : L"Ana") +
                                  L", components " + (answers_.components ? L"from the answer file" : L"as evaluated") +
                                  L": " + (ticked.empty() ? L"(none)" : ticked));
  }
  GoForward();
}

void UnattendedRun::OnLocationPage() {
  step_ = Step::kLocation;
  if (!page_set_) {
    page_set_ = true;
    Choose(wizard_.rgkulturu, answers_.user_type, Tfrmsetup::ID_RGKULTURU_0);
    if (!answers_.install_folder.empty()) {
      Press(wizard_.btnkurulumsec);
      if (app::GetText(wizard_.edloadpath) != answers_.install_folder) {
        Finish(app::exit_code::kStopped, L"the install folder was not taken: " + step_error_);
        return;
      }
    }
    if (!IsWindowEnabled(wizard_.btnileri)) {
      Finish(app::exit_code::kStopped, L"no install location: " + app::GetText(wizard_.lbluyari));
      return;
    }
  }
  GoForward();
}

void UnattendedRun::OnDataPage() {
  step_ = Step::kData;
  if (page_set_) return;
  page_set_ = true;
  if (!answers_.data_folder.empty()) app::SetText(wizard_.edvtdosyahedef, answers_.data_folder);
  const int type = static_cast<int>(answers_.data_step);
  Choose(wizard_.rgdataturu, type, Tfrmsetup::ID_RGDATATURU_0);
  // Whatever went wrong before the press (the connection) shows in the press; the pair is read after it.
  wizard_.SonHataSinifi.clear();
  wizard_.SonHataMesaji.clear();
  step_error_.clear();
  if (type != 0) {
    Press(wizard_.btnvtdosyasec);
    if (app::GetText(wizard_.edvtdosyasec) != answers_.data_file) {
      Finish(app::exit_code::kDatabaseFailed,
             L"the data file was not taken: " + (step_error_.empty() ? answers_.data_file : step_error_));
      return;
    }
  }
  if (!answers_.database_name.empty()) app::SetText(wizard_.eattachveritabani, answers_.database_name);
  Press(wizard_.btnvtolustur);
  if (!step_error_.empty() || !wizard_.SonHataMesaji.empty()) {
    Finish(app::exit_code::kDatabaseFailed, wizard_.SonHataMesaji.empty() ? step_error_ : wizard_.SonHataMesaji);
    return;
  }
  GoForward();
}

int UnattendedRun::MessageBox(HWND, const std::wstring& text, const std::wstring&, UINT flags) {
  last_box_ = text;
  const UINT buttons = flags & MB_TYPEMASK;
  const UINT icon = flags & MB_ICONMASK;
  int answer = buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
  if (step_ == Step::kInstalling && buttons == MB_YESNO) {
    // Rule 1: a failure response ("Yes" goes on). Rule 2: the time limit ("Yes" keeps waiting).
    answer = (flags & MB_DEFBUTTON2) ? IDYES : IDNO;
    ++failed_components_;
  } else if (step_ == Step::kData && buttons == MB_YESNO) {
    answer = IDNO;  // rule 3
    if (step_error_.empty()) step_error_ = text;
  } else if (icon == MB_ICONSTOP) {
    if (step_error_.empty()) step_error_ = text;
    // An error of the install run's own (its files, its launch) comes back on every tick: the run cannot pass it.
    if (step_ == Step::kInstalling) Finish(app::exit_code::kComponentFailed, text);
  }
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
