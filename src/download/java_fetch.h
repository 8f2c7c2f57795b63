#pragma once
// The Java fetch: downloads the runtime package for the machine's width, checks and unpacks it and
// starts its installer through "java.bat". The download window runs it; it reaches the window only
// through FetchWindow (one download at a time, and a line in the window's log).
#include <cstdint>
#include <functional>
#include <string>

#include "app/run_record.h"
#include "download/download_events.h"
#include "platform/safe_folder.h"

namespace java_fetch {

// What the fetch needs of the window that runs it.
class FetchWindow {
 public:
  // How one download ended, as the window saw it.
  struct DownloadEnd {
    TDownloadState state = dsNone;  // dsBusy when the application terminated before the end
    bool canceled_by_caller = false;  // the user (or the caller) stopped it
    // The client's message of a download that ended in dsCanceled, or why a finished one's file could
    // not be put in place; empty otherwise.
    std::wstring error;
  };
  // Starts the download of url into file, whose body may bring at most max_bytes (0: no limit), and
  // handles messages until it reaches a final state or the application terminates. Throws when the
  // download cannot be started.
  virtual DownloadEnd DownloadAndWait(const std::wstring& url, const std::wstring& file, int64_t max_bytes) = 0;
  // Adds a line to the window's log.
  virtual void ShowLine(const std::wstring& text) = 0;

 protected:
  ~FetchWindow() = default;
};

class JavaFetch {
 public:
  explicit JavaFetch(FetchWindow& window) : window_(window) {}
  JavaFetch(const JavaFetch&) = delete;
  JavaFetch& operator=(const JavaFetch&) = delete;

  // Fetches the package for the given width ("64": x64, else i586) into a new folder of this run's own,
  // unpacks it there and starts its installer. A run that is not elevated requests nothing and fails
  // with cause "not_elevated" (kNotElevatedText, told in a box).
  // No error leaves it; failures of the download and of the safety checks are told to the user. Returns
  // a success once the installer has been started, else a failure with the reason it stopped (also when
  // it stopped silently).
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
  // Whether the installer started by the last java.bat is still running (its cmd has not ended).
  static bool InstallerRunning();

 private:
  // Unpacks, checks and starts the package downloaded into the run's folder (java_package.cpp). Throws
  // velmora::Failure: kRefused for what the user must be told. On success the folder is held until the
  // installer's script has ended (run is left released); on a failure the caller removes it.
  void InstallPackage(const std::wstring& package_name, platform::RunFolder& run);

  FetchWindow& window_;
  std::wstring unpack_folder_;
};

}  // namespace java_fetch
