#pragma once
// Tfrmsetup: the wizard window. The run's choices and what became of each step live in its run record;
// the handlers write the record and the pages show it. Its operations live one file per subsystem.
#include <windows.h>

#include <commctrl.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "app/controls.h"
#include "app/run_record.h"
#include "platform/launcher.h"
#include "platform/odbc_session.h"
#include "wizard/pilot_seat.h"

// A window timer with the Enabled behaviour of a component timer.
class WindowTimer {
 public:
  WindowTimer(UINT id, UINT interval) : id_(id), interval_(interval) {}
  void Attach(HWND owner) { owner_ = owner; }
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  UINT Interval() const { return interval_; }
  UINT Id() const { return id_; }

 private:
  HWND owner_ = nullptr;
  UINT id_;
  UINT interval_;
  bool enabled_ = false;
};

// What a data file says of itself: its database's name and the SQL Server version that wrote it.
struct DataFileInfo {
  std::wstring name = L"AHBS";
  std::wstring version = L"(Bilinmiyor)";
};

// The open-file dialog: one filter at a time ("Name (*.x)|*.x"), the chosen file after Execute.
struct OpenFileDialog {
  std::wstring Filter;
  std::wstring FileName;
  bool Execute(HWND owner);
};

class Tfrmsetup : public PilotSeat {
 public:
  enum ControlId : int {
    ID_GERI = 100, ID_ILERI, ID_CIKIS,
    ID_RGKURULUMTURU_0 = 110, ID_RGKURULUMTURU_1,
    ID_CHKGRP_0 = 120,  // .. 127
    ID_RGKULTURU_0 = 130, ID_RGKULTURU_1, ID_KURULUMSEC,
    ID_RGDATATURU_0 = 140, ID_RGDATATURU_1, ID_RGDATATURU_2, ID_VTDOSYASEC, ID_VTOLUSTUR,
    ID_EATTACHVERITABANI = 150,
  };
  static constexpr UINT kTmrloadId = 1;
  static constexpr int kPageCount = 6;
  // The install folder the location page shows until a drive is proposed or a folder chosen.
  static constexpr wchar_t kFirstInstallFolder[] = L"D:\\VelmoraAHBS\\setup";
  // The requirements page's check boxes, by rules::ComponentNames' order.
  static constexpr const wchar_t* kComponentCaptions[app::kComponentChoices] = {
      L"Velmora", L"Windows Installer 3.1", L"Net Framework 4.5",  L"Sql Server 2019 Express ", L"Ark Signer",
      L"Akis",    L"SQL Management",        L"Velmora Hasta Kabul"};
  static constexpr wchar_t kExistingDataMessage[] = L"Seçilen klasörde data mevcut kullanıcı türünü kontrol ediniz!";

  Tfrmsetup();
  ~Tfrmsetup() override;
  Tfrmsetup(const Tfrmsetup&) = delete;
  Tfrmsetup& operator=(const Tfrmsetup&) = delete;

  // Creates the window and its controls (hidden). Show() shows it; the first showing resets the wizard.
  void Create();
  void Show(bool visible = true);  // not visible: the run goes on with no window on the screen
  HWND Handle() const { return hwnd_; }
  void Close();  // closes the wizard, which ends the program

  // ---- the run ----
  // The run's choices, what it found and what became of each step: the wizard's only state. The handlers
  // below write it; the Show functions render it on the pages.
  app::RunRecord record;
  // How long the run waits for one component's answer before it asks whether to keep waiting. An unattended
  // SQL Server 2019 Express setup takes 10 to 30 minutes and can approach 45 on an old disk; an hour leaves
  // room for that without keeping a user whose tool has died waiting much longer. Keeping on waiting arms
  // the same period again.
  std::chrono::milliseconds InstallWaitLimit{std::chrono::minutes(60)};
  // While the run waits for the processes an earlier, killed run left at work, how often the log says so.
  std::chrono::milliseconds EarlierRunLogInterval{std::chrono::minutes(1)};
  // The system report: how often the wizard looks for it, and how long it lets the tool finish writing
  // it once seen (also the pause after the tool is started once more).
  std::chrono::milliseconds ReportCheckInterval{std::chrono::seconds(1)};
  std::chrono::milliseconds ReportSettleTime{std::chrono::seconds(1)};
  // How long a download window opened for the Java fetch waits after it is shown before it starts.
  std::chrono::milliseconds DownloadStartDelay{std::chrono::seconds(2)};

  // ---- controls ----
  HWND button_bar = nullptr, body_panel = nullptr, side_column = nullptr, side_image = nullptr, pcmain = nullptr;
  std::array<HWND, kPageCount> TabSheets{};
  HWND btngeri = nullptr, btnileri = nullptr, btncikis = nullptr;
  // page 0
  HWND welcome_title = nullptr, welcome_text = nullptr, admin_warning = nullptr, folder_warning = nullptr;
  // page 1
  HWND requirements_title = nullptr, requirements_text = nullptr, system_info_title = nullptr, pnlsistem = nullptr;
  HWND edsistembilgi = nullptr, edyazilimbilgileri = nullptr;
  app::RadioGroup rgkurulumturu;
  app::CheckGroup chkgrp;
  // page 2
  HWND location_title = nullptr, location_text = nullptr, lblhedef = nullptr, edloadpath = nullptr,
       btnkurulumsec = nullptr, lbluyari = nullptr;
  app::RadioGroup rgkulturu;
  // page 3
  HWND installing_title = nullptr, edprogramloadlist = nullptr;
  // page 4
  HWND data_title = nullptr, data_file_label = nullptr, edvtdosyasec = nullptr, btnvtdosyasec = nullptr,
       edvtmdf = nullptr, edvtldf = nullptr, database_name_label = nullptr, eattachveritabani = nullptr,
       server_version_label = nullptr, lblattachdbversion = nullptr, data_target_label = nullptr,
       edvtdosyahedef = nullptr, btnvtolustur = nullptr, data_status = nullptr;
  app::RadioGroup rgdataturu;
  // page 5
  HWND finished_text = nullptr;

  // ---- non-visual components ----
  WindowTimer tmrload{kTmrloadId, 1000};
  OpenFileDialog data_file_dialog{L"LOG Dosyaları (*.ldf)|*.ldf", L""};
  platform::SqlConnection conBase;
  platform::SqlQuery inspection_query{conBase};  // reads a data file's properties and a backup's file list
  platform::SqlQuery batch_query{conBase};       // runs the batches that change the server

  // ---- pages ----
  int ActivePageIndex() const { return active_page_; }
  void SetActivePageIndex(int index);

  // The step under way, named for the log and for the user; empty names when no step runs.
  struct StepUnderWay {
    std::wstring log_name, user_name;
  };
  StepUnderWay CurrentStep() const;
  // Called when Windows ends the session (shutdown, log-off) after the record says so: the run's owner
  // writes what must outlive the process (the log's outcome line, the state) before Windows ends it.
  std::function<void()> SessionEnding;

  // ---- the pages, rendered from the record ----
  void ShowRecord() override;  // every page
  void ShowRequirements(const app::RunRecord& run);
  void ShowLocation(const app::RunRecord& run);
  void ShowInstalling(const app::RunRecord& run);
  void ShowData(const app::RunRecord& run);

  // ---- what the unattended pilot sees (PilotSeat) ----
  app::RunRecord& Record() override { return record; }
  int Page() const override { return active_page_; }
  bool WindowOpen() const override { return IsWindow(hwnd_) != FALSE; }
  bool Press(Button button) override;
  bool JavaInstalled() const override { return JavaFolderExists(); }

  // ---- start-up, window and page flow ----
  void FormShow();  // the start-up reset: the record's first choices, shown on the pages
  void btncikisClick();
  void btnileriClick();
  void btngeriClick();
  // Whether a Java runtime is installed: "İleri" opens the Java download until one is.
  static bool JavaFolderExists();

  // ---- install location ----
  void PrepareInstallLocation();
  void ProposeInstallTarget();
  void btnkurulumsecClick();
  // The radio groups' and check boxes' own events: the clicked control's state goes into the record.
  void rgkurulumturuClick();
  void rgkulturuClick();
  void chkgrpClick(int item);
  // Whether the target already holds a data file (record.existing_data_at_target).
  bool DataAtTarget();
  // A new main installation over data at the target: the page stays on the location, which says so.
  void StopForExistingData();

  // ---- machine inspection ----
  void ReadSystemReport();
  // Runs the companion tool's inspection, reads its report into the record and ticks what is missing.
  void InspectMachine();
  bool IsWow64();
  std::wstring GetWindowsBitness();
  // What the width decision asks of the system. Tests play a 32-bit process on either Windows, or a
  // kernel32 without IsWow64Process; nullptr puts the real process back.
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  struct ProcessWidth {
    bool is_64bit;                               // the running program is a 64-bit build
    IsWow64ProcessFn (*lookup)(HMODULE kernel);  // finds IsWow64Process; nullptr when it is absent
  };
  static void SetProcessWidth(const ProcessWidth* width);

  // ---- installation run ----
  void StartInstallRun();
  void tmrloadTimer();
  // The step under way has its outcome: the run moves to the next one, or ends (and makes the shortcut).
  void FinishComponent();
  void RunComponentSetup(const std::wstring& name, const std::wstring& folder, const std::wstring& extra);
  void CreateDesktopShortcut(const std::wstring& target, const std::wstring& arguments,
                             const std::wstring& working_folder);
  // The desktop shortcut's step at the end of the install run: made when the product's component
  // succeeded in this run, or an earlier run installed it (the state says done) and its exe is in the
  // install folder; otherwise the log says why there is none. Taken once per install run; a run whose
  // queue is empty (every ticked component found done) reaches it by this call alone.
  void DesktopShortcutStep();
  // Before the first component: true while processes an earlier, killed run left at work (the state's
  // RunningProcesses, same id and start time) still run, up to InstallWaitLimit; a log line every
  // EarlierRunLogInterval. Each call looks once and returns (the timer calls again).
  bool WaitingForEarlierRun();
  // The same wait as one call that handles messages meanwhile, with the window disabled (the Java step,
  // which starts an installer of its own); true when there was anything to wait for.
  bool WaitOutEarlierRun();

  // ---- database ----
  // The database operations throw velmora::Failure; the data page's handlers own the step and show it.
  void ConnectLocalServer();  // a failed connect is logged; the next statement tries again and tells its own
  // The local instance's server name from the report: "(local)" or "(local)\<name>"; a name that is no
  // instance name throws, and never reaches a connection string.
  std::wstring LocalServer() const;
  void ConnectDatabase(const std::wstring& connection_string);
  long long ExecSql(const std::wstring& text, platform::SqlQuery& query);
  long long OpenSql(const std::wstring& text, platform::SqlQuery& query);
  // Never fails towards the caller: a file the server cannot read gives "AHBS" and "(Bilinmiyor)", or
  // whatever the property walk had read before it failed (the failure is logged).
  DataFileInfo ReadPrimaryFileInfo(const std::wstring& path);
  void SelectMdfFile();
  void SelectBackupFile();
  // The file the user picks in the dialog (filter), and the file the server is to read for it: the server
  // reads as its service account, so only from the data folder (a copy there). Nothing when the dialog is
  // cancelled or the file is refused (the data step fails with the reason, told once).
  struct ChosenFile {
    std::wstring chosen, readable;
  };
  std::optional<ChosenFile> ChooseDataFile(const wchar_t* filter);
  void PrepareDataPage();
  void rgdataturuClick();
  void eattachveritabaniChange();
  void btnvtdosyasecClick();
  void btnvtolusturClick();
  void AttachDatabase(const std::wstring& name, const std::wstring& data_file, const std::wstring& log_file);
  void RestoreDatabase(const std::wstring& name, const std::wstring& backup_file, const std::wstring& logical_data,
                       const std::wstring& logical_log, const std::wstring& data_path, const std::wstring& log_path);
  void CreateLoginAndUser(const std::wstring& login, const std::wstring& password, const std::wstring& database);
  // The database of that name is attached from exactly these files (a rerun after a cut).
  bool AlreadyAttached(const std::wstring& name, const std::wstring& data_file, const std::wstring& log_file);
  // A refused statement whose usual cause is that the account running the setup is no sysadmin on the
  // instance: the failure says so, with the account's name (cause "not_sysadmin").
  velmora::Failure WithUsualCause(const velmora::Failure& failure);
  // The login exists and the database has its user (a rerun's "already exists" is no failure then).
  bool LoginAndUserPresent(const std::wstring& login, const std::wstring& database);

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // A panel (background brush, nullptr for the face colour; an etched frame) and a picture of the window.
  static HWND NewPanel(HWND parent, HBRUSH background, bool groove);
  static HWND NewPicture(HWND parent);
  static LRESULT Dispatch(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void OnCommand(int id, int code);
  bool PressButton(HWND button, const wchar_t* name);
  static void ShowPicture(HWND picture, HBITMAP bitmap);
  // The window's parts at 96 DPI.
  static constexpr int kClientWidth = 604, kClientHeight = 454, kColumnWidth = 209, kPagesHeight = 413;

  // ---- controls and layout (setup_layout.cpp) ----
  void CreateFirstPage();   // the frame, the picture column, page 0 and the bottom bar: the first paint
  void CreateLaterPages();  // pages 1 to 5, made once the first page has been painted
  void ApplyDpi(UINT dpi);  // fonts, positions, window size and pictures for the DPI
  void Relayout();          // after a label's text changed: measured again, the window fitted to it
  void FitWindow();
  void PictureButtons(UINT dpi, bool all);
  HBRUSH ColourFor(HWND control, HDC dc);

  // The wait for the current queue entry's answer (ticks of GetTickCount64).
  struct ComponentWait {
    size_t entry = SIZE_MAX;              // the queue entry waited for; SIZE_MAX: none yet
    unsigned long long started_ms = 0;    // when the tool was launched (or the wait was first seen)
    unsigned long long next_question_ms = 0;  // elapsed time at which the user is asked (again)
  };
  ComponentWait component_wait_;
  // The wait for processes an earlier run left at work, before the first component (GetTickCount64).
  struct EarlierRunWait {
    bool over = false;
    unsigned long long started_ms = 0;
    unsigned long long next_log_ms = 0;  // elapsed time of the next log line
  };
  EarlierRunWait earlier_wait_;
  // The companion tool started for the current component: its processes go into the run's state.
  platform::ToolRun component_tool_;
  bool shortcut_step_taken_ = false;
  // A tick is under way: its file work runs aside while the thread handles messages, and a tick that
  // comes meanwhile is passed over.
  bool tick_running_ = false;
  bool data_step_running_ = false;  // the "Vt Oluştur" press is at work
  class DataPageBusy;               // the page while the server works (database.cpp)

  HWND hwnd_ = nullptr;
  bool shown_once_ = false;
  bool closing_ = false;
  int active_page_ = 0;
  bool page_logged_ = false;
  app::Layout layout_;
  HBITMAP side_picture_ = nullptr;
  HBRUSH white_brush_ = nullptr;
  HBRUSH info_brush_ = nullptr;
  std::array<HIMAGELIST, 6> button_images_{};
  bool later_pages_made_ = false;
};

