#pragma once
// Shell link (.lnk) files and the desktop folders.
#include <windows.h>

#include <string>

namespace platform {

// The desktop folder of the user running the program (not the one common to all users), without a
// trailing backslash. Throws velmora::Failure when the shell cannot name it.
std::wstring UserDesktopFolder(HWND owner);
// The desktop common to all users (CSIDL_COMMON_DESKTOPDIRECTORY), the same way.
std::wstring CommonDesktopFolder(HWND owner);

// Where the application's shortcut goes: the desktop the PC's user sees (rules::ChooseDesktop on
// ReadRunIdentity: the common desktop when the program runs as SYSTEM or as another account than the
// one logged on to its session, else the running user's own), and why, for the log.
struct ShortcutDesktop {
  std::wstring folder;  // without a trailing backslash
  bool common = false;
  std::wstring reason;
};
// Throws velmora::Failure when the shell cannot name the folder.
ShortcutDesktop DesktopForShortcut(HWND owner);

struct ShellLink {
  std::wstring target;
  std::wstring arguments;
  std::wstring working_folder;
  int show_command = SW_SHOWNORMAL;
};

// Writes the link file through the shell's link object, replacing a file of that name.
// Throws velmora::Failure (Turkish) when the link object is missing or the file cannot be written.
void SaveShellLink(const std::wstring& link_path, const ShellLink& link);

}  // namespace platform
