#pragma once
// Folders that downloaded code is unpacked into and started from, and the checks that keep other users'
// hands off them: a folder made for one run with an access list of its own, no link anywhere on its
// path, held open against renaming and deleting while it is used, and emptied without ever following a
// link.
#include <windows.h>

#include <string>
#include <vector>

namespace platform {

// Whether the process runs with an administrator's rights (Administrators is an enabled group of its
// token: elevated, or the built-in account).
bool RunsElevated();
// Tests: 1 makes RunsElevated say yes, 0 no, -1 asks the token again (Wine's token always says yes).
void SetElevatedForTests(int elevated);

// Each folder on the path, from its drive's root to the path itself, opened as itself (a link is not
// followed) and looked at through that handle. Returns when none is a link or other reparse point;
// otherwise throws a kRefused velmora::Failure naming the first that is ("\"<folder>\" bir bağlantı
// (junction ya da sembolik bağ) ya da açılamıyor"), what was found in its detail. A part that cannot be
// opened counts as found.
void CheckNoLinkOnPath(const std::wstring& path);

// The access list of a file or folder as SDDL text ("D:P(A;OICI;FA;;;BA)..."); empty when it cannot be
// read.
std::wstring AccessListText(const std::wstring& path);

// Who, besides Administrators, SYSTEM and the installer service, may create, change or delete files
// directly in the folder by its access list (account names, or SID text). A folder without an access list
// (a FAT drive, a USB stick) is writable by everyone.
std::vector<std::wstring> OthersWhoMayWrite(const std::wstring& path);

// Deletes everything inside a folder, sub-folders included. Every item is opened as itself, and what the
// handle says it is decides: a link (junction, symbolic link) is deleted as a link, never followed; a
// real sub-folder is held against renaming while it is emptied, then deleted through the same handle.
// True when the folder is left empty.
bool EmptyFolder(const std::wstring& path);

// A folder made for one run: a new name under %SystemRoot%\Temp, whose access list lets only
// Administrators and SYSTEM write (read and run for Users), set when it is created and not inherited.
// Non-administrators cannot add, rename or delete anything in %SystemRoot%\Temp that they did not make,
// so the new folder can neither be replaced nor renamed. When the process is not elevated, the folder
// goes into the user's own temporary folder with the user added to the writers: code that runs as this
// user could change it there anyway. It is held open, without sharing deletion, as long as the object
// (or a holder of Release()) keeps its handle: nobody can rename or delete it meanwhile.
class RunFolder {
 public:
  RunFolder() = default;
  // Throws velmora::Failure with a Turkish message when the folder cannot be made safely.
  static RunFolder Create(const std::wstring& name_prefix);
  ~RunFolder();
  RunFolder(RunFolder&& other) noexcept;
  RunFolder& operator=(RunFolder&& other) noexcept;
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::wstring& Path() const { return path_; }  // without a trailing backslash
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  // The names directly inside the folder, read through its handle.
  std::vector<std::wstring> Names() const;
  // Empties the folder (as EmptyFolder), lets it go and deletes it, when it is still the same folder
  // (not a link put in its place); true when it is gone.
  bool Remove();
  // Gives up the handle without closing it: the folder stays held until the taker closes it.
  HANDLE Release();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  std::wstring path_;
};

// Earlier runs' unpack folders in parent (names starting with prefix, in any case), each with what
// became of it.
struct EarlierFolder {
  std::wstring path;
  bool removed = false;
  std::wstring why;  // for the log: "removed", or why it was left
};
// Removes the earlier unpack folders that are the program's own: opened relative to the held parent (a
// link is never followed), a plain folder whose owner is Administrators or SYSTEM and whose access list
// is exactly the protected one (rules::IsOwnRunFolder, read through platform::ReadAccess), emptied
// through handles relative to it (a link inside goes as a link) and deleted through its own handle.
// Anything else, and a folder still in use, is left. Nothing is done when the parent path has a link.
std::vector<EarlierFolder> RemoveEarlierRunFolders(const std::wstring& parent, const std::wstring& prefix);

// The names of the folder at path that start with prefix (earlier runs' folders).
std::vector<std::wstring> FoldersStartingWith(const std::wstring& parent, const std::wstring& prefix);

// The folder RunFolder::Create puts its folders in.
std::wstring RunFolderParent();

}  // namespace platform
