#pragma once
// Who may change the folders and files an elevated run acts on: the owner and access list read from
// Windows (through a reader a test can replace, since Wine keeps no access lists), the install folder
// made for administrators, and the program folder's writers looked at when the run starts. The
// decisions are rules/access_rules.h.
#include <windows.h>

#include <string>
#include <vector>

#include "rules/access_rules.h"

namespace platform {

// ---- reading ----

// The owner and access list of an item, read through a handle that has READ_CONTROL (the path only names
// it for a test's reader). A drive without access lists (FAT) reads as has_access_list = false.
rules::AccessFacts ReadAccess(HANDLE item, const std::wstring& path);
// The same for a path, opened as itself (a link is not followed).
rules::AccessFacts ReadAccessOfPath(const std::wstring& path);

// Tests: every reading goes to this function instead of Windows (nullptr: Windows again). It gets the
// item's full path.
using AccessReader = rules::AccessFacts (*)(const std::wstring& path);
void SetAccessReaderForTests(AccessReader reader);

// The SID text of the account the process runs as ("S-1-5-18" for SYSTEM); empty when unreadable.
std::wstring RunningAccountSid();

// ---- the install folder ----

// What PrepareInstallFolder did.
struct InstallFolderReady {
  rules::InstallFolderAction action = rules::InstallFolderAction::kUse;
  // kUseWithWarning: the Turkish warning for the log and the result ("... klasörüne yöneticiler dışında
  // ... yazabiliyor ..."); empty otherwise.
  std::wstring warning;
};

// Before the install run uses it: every existing folder on the path, from the drive's root to the
// folder, is opened as itself and must be no link or mount point; a missing folder is made (with any
// missing folder above it) with the protected access list (rules::kProtectedAccess); an existing one is
// kept, and when users may write it the result carries a warning. Throws a kRefused velmora::Failure
// with cause "install_folder_link" and the Turkish text
//   "<folder>" kurulum klasörü olarak kullanılamaz: "<part>" bir bağlantı ya da bağlama noktası
//   (junction ya da sembolik bağ)
// when a link is found (the detail names what was found), and a kFailed one when a folder cannot be made.
InstallFolderReady PrepareInstallFolder(const std::wstring& folder);

// Makes one new folder with the protected access list; throws velmora::Failure when it cannot (also when
// something of that name is there already: it was not there a moment ago).
void CreateProtectedFolder(const std::wstring& folder);

// Who other than administrators, SYSTEM, TrustedInstaller and this account may write the item (SID text
// or, where Windows knows it, the account's name); "Everyone" on FAT.
std::vector<std::wstring> UntrustedWritersOf(const std::wstring& path);

// ---- the program folder ----

// The program folder and the files the run reads or runs from it that exist: tools.jar,
// VelmoraSetup.ini (the settings file in use), system.ini when present, and the answer file when one is
// named; each with who else may write it (rules::UntrustedWriters).
std::vector<rules::WritableItem> ProgramFolderWriters(const std::wstring& answer_file);

// The check the start of the run makes (rules::DecideProgramFolder with the process's elevation): logs
// a warning naming the writers when there are any (source "wizard"), and remembers the warning for the
// first page. Returns the action: kRefuse for a quiet elevated run, which must end with exit code 20.
rules::ProgramFolderAction CheckProgramFolderAtStart(const std::wstring& answer_file, bool quiet);

// The Turkish warning the first page shows once when the start found others who may write the program
// folder or its files; empty otherwise.
const std::wstring& ProgramFolderWarning();

// ---- the process ----

// Turns on the redirection-trust mitigation (ProcessRedirectionTrustPolicy: the process does not follow
// a junction that a non-administrator made) where this Windows offers it. Returns the line for the log
// ("redirection trust: on" / "... not offered by this Windows" / "... refused, error N").
std::wstring TurnOnRedirectionTrust();

}  // namespace platform
