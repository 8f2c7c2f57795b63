#pragma once
// What the program learns about itself at start, before it starts anything: where its folder lies and
// whether it runs with an administrator's rights. Each reading of Windows sits behind a small reader
// that a test may replace (Wine has no network drive of its own and always gives an administrator).
#include <string>

#include "rules/start_checks.h"

namespace platform {

// Whether Windows says the drive root ("N:\") is a network drive (GetDriveTypeW gives DRIVE_REMOTE).
using RemoteDriveReader = bool (*)(const std::wstring& root);
void SetRemoteDriveReader(RemoteDriveReader reader);  // nullptr: Windows' own answer

// The place of a folder: a UNC path (PathIsUNCW or its long form), a drive that is a network drive, or
// local.
rules::FolderPlace FolderPlaceOf(const std::wstring& folder);

// The refusal of a run at its start, or empty: a program folder on the network (every run), an
// unattended run that is not elevated. The text is the user's (Turkish); *log_reason gets the line
// for the log.
std::wstring StartRefusal(const std::wstring& program_folder, bool unattended, std::wstring* log_reason);

}  // namespace platform
