#include "rules/access_rules.h"

#include <algorithm>

namespace rules {

namespace {

constexpr uint32_t kFullControl = 0x001f01ff;
constexpr uint32_t kReadAndRun = 0x001200a9;

void AddOnce(std::vector<std::wstring>* list, const std::wstring& sid) {
  if (std::find(list->begin(), list->end(), sid) == list->end()) list->push_back(sid);
}

bool IsAsciiLetterOrDigit(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}

bool EqualsNoCaseAscii(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'a' && x <= L'z') x = static_cast<wchar_t>(x - 32);
    if (y >= L'a' && y <= L'z') y = static_cast<wchar_t>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool IsTrustedAccount(const std::wstring& sid, const std::wstring& running_account) {
  return sid == kAdministratorsSid || sid == kSystemSid || sid == kTrustedInstallerSid ||
         (!running_account.empty() && sid == running_account);
}

std::vector<std::wstring> UntrustedWriters(const AccessFacts& facts, const std::wstring& running_account) {
  std::vector<std::wstring> writers;
  if (!facts.read) return {L"?"};
  if (!facts.owner.empty() && !IsTrustedAccount(facts.owner, running_account)) AddOnce(&writers, facts.owner);
  if (!facts.has_access_list) {
    AddOnce(&writers, kEveryoneSid);
    return writers;
  }
  for (const AccessEntry& entry : facts.entries) {
    if (!entry.allow || entry.inherit_only || (entry.mask & kWritingAccess) == 0) continue;
    if (!IsTrustedAccount(entry.sid, running_account)) AddOnce(&writers, entry.sid);
  }
  return writers;
}

bool IsOwnRunFolder(const AccessFacts& facts) {
  if (!facts.read || !facts.has_access_list || !facts.protected_list) return false;
  if (facts.owner != kAdministratorsSid && facts.owner != kSystemSid) return false;
  struct Wanted {
    const wchar_t* sid;
    uint32_t mask;
  };
  static constexpr Wanted kWanted[] = {{kAdministratorsSid, kFullControl}, {kSystemSid, kFullControl},
                                       {kUsersSid, kReadAndRun}};
  if (facts.entries.size() != std::size(kWanted)) return false;
  for (size_t i = 0; i < std::size(kWanted); ++i) {
    const AccessEntry& entry = facts.entries[i];
    if (!entry.allow || entry.sid != kWanted[i].sid || entry.mask != kWanted[i].mask || entry.inherit_only ||
        entry.inherited || !entry.handed_down)
      return false;
  }
  return true;
}

InstallFolderAction DecideInstallFolder(const InstallFolderFacts& facts) {
  // A link anywhere above a folder that is still to be made sends it elsewhere just the same.
  if (facts.link_on_path) return InstallFolderAction::kRefuse;
  if (!facts.exists) return InstallFolderAction::kCreateProtected;
  return facts.others_may_write ? InstallFolderAction::kUseWithWarning : InstallFolderAction::kUse;
}

ProgramFolderAction DecideProgramFolder(const std::vector<WritableItem>& writable, bool elevated, bool quiet) {
  const bool others =
      std::any_of(writable.begin(), writable.end(), [](const WritableItem& item) { return !item.writers.empty(); });
  if (!elevated || !others) return ProgramFolderAction::kGoOn;
  return quiet ? ProgramFolderAction::kRefuse : ProgramFolderAction::kWarn;
}

std::wstring WritersText(const std::vector<WritableItem>& writable) {
  std::wstring text;
  for (const WritableItem& item : writable) {
    if (item.writers.empty()) continue;
    if (!text.empty()) text += L"; ";
    text += item.path + L": ";
    for (size_t i = 0; i < item.writers.size(); ++i) text += (i ? L", " : L"") + item.writers[i];
  }
  return text;
}

std::optional<std::wstring> LocalServerForInstance(const std::wstring& instance) {
  if (instance.empty() || instance.size() > 16) return std::nullopt;
  for (const wchar_t c : instance)
    if (!IsAsciiLetterOrDigit(c) && c != L'_' && c != L'$' && c != L'#') return std::nullopt;
  if (EqualsNoCaseAscii(instance, kDefaultInstanceName)) return std::wstring(L"(local)");
  return L"(local)\\" + instance;
}

std::wstring BadInstanceNameText(const std::wstring& instance) {
  std::wstring shown = instance.substr(0, 40);
  for (wchar_t& c : shown)
    if (c < 0x20 || c == 0x7F) c = L'?';
  if (instance.size() > 40) shown += L"…";
  return L"Sistem raporundaki SQL Server örnek adı geçerli değil: \"" + shown +
         L"\" (yalnızca harf, rakam, _, $ ve # olabilir, en çok 16 karakter); veri adımı yapılmadı";
}

}  // namespace rules
