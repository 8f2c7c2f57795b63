#pragma once
// Who may change what an elevated run reads, runs or deletes, decided from an owner and an access list
// as plain text (SID strings and access masks), so that the decisions build and are tested without
// Windows. The platform layer reads the owner and the access list and hands them over; tests hand over
// what Windows would report (Wine keeps no access lists).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rules {

// Well-known SIDs, as SID text.
inline constexpr wchar_t kAdministratorsSid[] = L"S-1-5-32-544";
inline constexpr wchar_t kSystemSid[] = L"S-1-5-18";
inline constexpr wchar_t kUsersSid[] = L"S-1-5-32-545";
inline constexpr wchar_t kAuthenticatedUsersSid[] = L"S-1-5-11";
inline constexpr wchar_t kEveryoneSid[] = L"S-1-1-0";
inline constexpr wchar_t kTrustedInstallerSid[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// The access list the program gives what it makes for itself (the unpack folders, an install folder it
// creates): Administrators and SYSTEM full control, Users read and run (0x1200a9), not inherited from the
// parent (P), handed down to what is made inside (OICI).
inline constexpr wchar_t kProtectedAccess[] = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

// One entry of an access list.
struct AccessEntry {
  bool allow = true;          // an allow entry; false: a deny entry (or any other kind)
  std::wstring sid;           // SID text ("S-1-5-32-545")
  uint32_t mask = 0;          // the access mask as stored
  bool inherit_only = false;  // applies only to what is made inside, not to the item itself
  bool inherited = false;     // came down from the parent
  bool handed_down = false;   // handed to files and folders made inside (object and container inherit)
};

// What Windows says of a file or folder's protection.
struct AccessFacts {
  bool read = true;            // false: the owner or the access list could not be read
  bool has_access_list = true; // false: no access list at all (a FAT drive, a null DACL): everyone may do everything
  bool protected_list = false; // the list does not take entries from the parent ("P")
  std::wstring owner;          // SID text
  std::vector<AccessEntry> entries;
  std::wstring access_text;    // the access list as SDDL ("D:P(A;OICI;FA;;;BA)..."), as Windows writes it back
};

// The access bits that let a holder change a file or folder, or what it holds: write and append data
// (add a file or a sub-folder), write attributes and extended attributes, delete, delete a child, change
// the access list or the owner, and the generic write and all rights.
inline constexpr uint32_t kWritingAccess = 0x0002 | 0x0004 | 0x0010 | 0x0100 | 0x0040 | 0x00010000 | 0x00040000 |
                                           0x00080000 | 0x40000000 | 0x10000000;

// Whether a SID is one of the accounts an elevated run trusts with its files: Administrators, SYSTEM,
// TrustedInstaller, and the account the run runs as (its SID text; empty: none).
bool IsTrustedAccount(const std::wstring& sid, const std::wstring& running_account);

// Who, other than the trusted accounts, may change the item: its owner (an owner may always rewrite the
// access list), every allow entry with a writing bit that applies to the item itself, and "everyone"
// when there is no access list (kEveryoneSid). An item whose protection cannot be read counts as
// writable by an unknown account ("?"). Each SID once, in the order found.
std::vector<std::wstring> UntrustedWriters(const AccessFacts& facts, const std::wstring& running_account);

// Whether Users, Authenticated Users, Everyone (or any account but the trusted ones and the running
// one) may write it: UntrustedWriters is not empty.
inline bool OthersMayWrite(const AccessFacts& facts, const std::wstring& running_account) {
  return !UntrustedWriters(facts, running_account).empty();
}

// Whether an unpack folder found from an earlier run is the program's own and may be removed: its owner
// is Administrators or SYSTEM and its access list is exactly kProtectedAccess (protected, the three
// entries with their rights, handed down, none inherited, nothing else). Anything else (made by a user,
// or changed since) is left where it is.
bool IsOwnRunFolder(const AccessFacts& facts);

// What the run does with the install folder it is about to use.
enum class InstallFolderAction {
  kCreateProtected,  // it does not exist: made with kProtectedAccess
  kUse,              // it exists, is a plain folder on a plain path, and only administrators may write it
  kUseWithWarning,   // it exists, but users may write it (an earlier installation made it so): kept, warned
  kRefuse,           // it, or a folder on its path, is a link or mount point (or cannot be looked at)
};
struct InstallFolderFacts {
  bool exists = false;
  bool link_on_path = false;      // a reparse point at the folder or at any folder above it
  bool others_may_write = false;  // OthersMayWrite for the existing folder
};
InstallFolderAction DecideInstallFolder(const InstallFolderFacts& facts);

// The program folder and the files an elevated run reads or runs from it, with who else may write each.
struct WritableItem {
  std::wstring path;
  std::vector<std::wstring> writers;  // SID text or account names
};
// What the start of the run does about them.
enum class ProgramFolderAction {
  kGoOn,     // nobody else may write any of them (or the run is not elevated: it can harm only its user)
  kWarn,     // an interactive run: a warning in the log and on the first page
  kRefuse,   // a quiet run: it does not start (exit 20)
};
ProgramFolderAction DecideProgramFolder(const std::vector<WritableItem>& writable, bool elevated, bool quiet);
// One line for the log and the first page: each item and its writers ("<path>: <w1>, <w2>; ...").
std::wstring WritersText(const std::vector<WritableItem>& writable);

// The SQL Server instance name the system report gives, as the server part of a connection string:
// "(local)" for the default instance (the report spells it "MSSQLSERVER", in any case), else
// "(local)\<name>". A name is accepted only when it has 1 to 16 characters, each an ASCII letter, a
// digit, "_", "$" or "#"; anything else (a ";", "=", "{", blanks, a second "Data Source") gives nullopt
// and never reaches a connection string.
std::optional<std::wstring> LocalServerForInstance(const std::wstring& instance);
inline constexpr wchar_t kDefaultInstanceName[] = L"MSSQLSERVER";
// The Turkish reason the data step fails with when LocalServerForInstance refused the name (cause
// "bad_instance_name"): the name as the report gave it, control characters as "?", cut after 40 characters.
std::wstring BadInstanceNameText(const std::wstring& instance);

}  // namespace rules
