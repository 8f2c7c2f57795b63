#pragma once
// Readers for the checks that change nothing (/preflight): each asks Windows one thing and hands the
// answer to a decision in rules/preflight_rules.h. None of them writes anything.
#include <string>

#include "rules/preflight_rules.h"

namespace platform {

// The three usual signs of a pending restart, read in the registry's 64-bit view (a 32-bit program on
// 64-bit Windows would otherwise read the redirected SOFTWARE keys):
//   HKLM\SYSTEM\CurrentControlSet\Control\Session Manager: PendingFileRenameOperations(2) with entries;
//   HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Component Based Servicing\RebootPending (the key);
//   HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\WindowsUpdate\Auto Update\RebootRequired (the key).
// A key that cannot be read counts as no sign. Judge with rules::PendingRestartReason.
rules::PendingRestartSigns PendingRestart();

// This Windows' version as the kernel tells it (RtlGetVersion: not bent by compatibility shims), its
// edition (workstation or server) and whether it is 64-bit. Judge with rules::SqlServer2019ExpressFit.
rules::WindowsVersionFacts WindowsVersionNow();

// The command Windows runs to open a ".jar" file (AssocQueryStringW, ASSOCSTR_COMMAND, verb "open"),
// the user's choice (HKCU) before the machine's. Throws velmora::Failure when no program is associated.
// Judge with rules::JudgeJarCommand.
std::wstring JarOpensWith();

}  // namespace platform
