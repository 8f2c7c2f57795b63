#pragma once
// The Java fetch: downloads the runtime package for the machine's width (or takes the one IT handed
// over with the deployment, [Download] LocalPackage, without any network), checks and unpacks it and
// starts its installer through "java.bat". The download window runs it; it reaches the window only
// through FetchWindow (one download at a time, and a line in the window's log).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/run_record.h"
#include "rules/failure.h"
#include "download/download_events.h"
#include "platform/safe_folder.h"
#include "rules/run_state.h"

namespace java_fetch {

// What the fetch needs of the window that runs it.
class FetchWindow {
 public:
  // Starts the download of url into file, whose body may bring at most max_bytes (0: no limit), and
  // handles messages until it has ended or the application terminates. Returns the download's outcome:
  // a success once the file is in place; the velmora::Failure that stopped it (kCanceled when the user or
  // the caller gave it up); not run when the application terminated first. Throws velmora::Failure when
  // the download cannot be started.
  virtual app::StepOutcome DownloadAndWait(const std::wstring& url, const std::wstring& file, int64_t max_bytes) = 0;
  // Adds a line to the window's log.
  virtual void ShowLine(const std::wstring& text) = 0;

 protected:
  ~FetchWindow() = default;
};

// What became of the Java installer that the last java.bat started. java.bat runs in a job object of its
// own, so "ended" means: its cmd has ended and so has every process the installer started (Java's
// installer hands its work to helpers). Without a job (Windows refused one, e.g. a Windows 7 run that
// its deployment tool already put in a job) only the cmd is waited for, and the log says so.
struct InstallerStatus {
  enum class Phase { kNotStarted, kRunning, kEnded };
  Phase phase = Phase::kNotStarted;
  // kEnded: the exit code of java.bat's cmd, which is the exit code of the installer it ran.
  unsigned long exit_code = 0;

  bool Running() const { return phase == Phase::kRunning; }
  bool Ended() const { return phase == Phase::kEnded; }
  // kEnded with a non-zero code: the installer failed.
  bool Failed() const { return Ended() && exit_code != 0; }
  // The Java step's failure for an installer that failed: the code is in the user's text and is the
  // failure's code; cause "java_installer_failed".
  velmora::Failure AsFailure() const;
};

class JavaFetch {
 public:
  explicit JavaFetch(FetchWindow& window) : window_(window) {}
  JavaFetch(const JavaFetch&) = delete;
  JavaFetch& operator=(const JavaFetch&) = delete;

  // Fetches the package for the given width ("64": x64, else i586) into a new folder of this run's own,
  // unpacks it there and starts its installer. A run that is not elevated requests nothing and fails
  // with cause "not_elevated" (kNotElevatedText, told in a box).
  // No error leaves it, and it shows no box: it returns a success once the installer has been started,
  // else the velmora::Failure that stopped it, which it has logged (its log text and Windows error code)
  // and added to the window's log. The failure is kCanceled when nobody needs to be told (the user
  // stopped the download, the program is ending); every other one is for the step's owner to show.
  app::StepOutcome Run(const std::wstring& bits);

  // The folder the last package was unpacked into (a new one each run, see platform::RunFolder); empty
  // before one was made.
  const std::wstring& UnpackFolder() const { return unpack_folder_; }

  // Called once the installer and every other code file of the package have passed their checks and
  // "java.bat" is written, just before the script is started; the files are locked by then. Tests use
  // it to act as someone who tries to swap a file at the last moment.
  std::function<void(const std::wstring& installer, const std::wstring& script)> BeforeInstallerStart;

  // Set by the unattended run: the Java installer is started with its silent switches ([Download]
  // SilentArgs, "/s" by default) after its path in java.bat; the wizard starts it without arguments.
  static inline bool SilentInstaller = false;
  // What became of the installer started by the last java.bat. Its end is logged with its exit code as
  // it comes (a thread watches it), and no look finds it ended before that line is written. A run waits for kEnded before it looks for the Java folder, and fails the Java step
  // with AsFailure() at once when Failed().
  static InstallerStatus InstallerState();
  // Whether the installer started by the last java.bat is still running: InstallerState().Running().
  static bool InstallerRunning() { return InstallerState().Running(); }
  // The processes of the last java.bat's job still at work (its cmd, the installer and its helpers), with
  // their start times, for the run's state; without a job, its cmd while it runs. Empty when none was
  // started or all have ended.
  static std::vector<rules::ProcessMark> InstallerProcesses();

 private:
  // Unpacks, checks and starts the package in package_file (java_package.cpp) in the run's own folder;
  // package_name is the name the width's package has on the server (its installer is named after it). A
  // downloaded package lies in the run's folder and goes with it; a local one is IT's and stays, and every
  // code file in it is checked for its publisher even when the package matched its pin. Throws
  // velmora::Failure: kRefused for what the user must be told. On success the folder is held until the
  // installer's script has ended (run is left released); on a failure the caller removes it.
  void InstallPackage(const std::wstring& package_file, const std::wstring& package_name, platform::RunFolder& run,
                      bool local);

  FetchWindow& window_;
  std::wstring unpack_folder_;
};

}  // namespace java_fetch
