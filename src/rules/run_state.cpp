#include "rules/run_state.h"

#include <cwchar>

#include "rules/install_rules.h"
#include "rules/text_rules.h"

namespace rules {
namespace {

constexpr wchar_t kTimeSuffix[] = L".Time";

std::wstring ComponentValueName(size_t item) { return L"Component." + std::wstring(ComponentNames[item]); }

// The steps other than the components, with their value names.
struct NamedStep {
  const wchar_t* name;
  StepMark RunState::*mark;
};
constexpr NamedStep kSteps[] = {
    {L"DataStep", &RunState::data},
    {L"LoginStep", &RunState::login},
    {L"JavaStep", &RunState::java},
    {L"Shortcut", &RunState::shortcut},
};

std::optional<StepState> StepStateOfWord(std::wstring_view word) {
  for (StepState state : {StepState::kNotRun, StepState::kDone, StepState::kFailed})
    if (word == StepStateWord(state)) return state;
  return std::nullopt;
}

std::wstring Trimmed(std::wstring_view folder) {
  std::wstring_view text = TrimBlanks(folder);
  while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.remove_suffix(1);
  return std::wstring(text);
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, long long* y, unsigned* m, unsigned* d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<long long>(yoe) + era * 400 + (*m <= 2);
}

constexpr std::uint64_t kTicksPerSecond = 10'000'000;
// Days from 1601-01-01 (FILETIME's start) to 1970-01-01.
constexpr long long kDays1601To1970 = 134774;

// The digits of text[at, at+count) as a number; nullopt when any is no digit.
std::optional<unsigned> Digits(std::wstring_view text, size_t at, size_t count) {
  unsigned value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[i] - L'0');
  }
  return value;
}

}  // namespace

std::wstring_view StepStateWord(StepState state) {
  switch (state) {
    case StepState::kDone: return L"done";
    case StepState::kFailed: return L"failed";
    default: return L"not run";
  }
}

std::wstring IsoUtc(std::uint64_t ticks, bool with_fraction) {
  const long long days = static_cast<long long>(ticks / kTicksPerSecond / 86400) - kDays1601To1970;
  const std::uint64_t second_of_day = ticks / kTicksPerSecond % 86400;
  long long year = 0;
  unsigned month = 0, day = 0;
  CivilFromDays(days, &year, &month, &day);
  wchar_t text[48];
  std::swprintf(text, 48, L"%04lld-%02u-%02uT%02u:%02u:%02u", year, month, day,
                static_cast<unsigned>(second_of_day / 3600), static_cast<unsigned>(second_of_day / 60 % 60),
                static_cast<unsigned>(second_of_day % 60));
  std::wstring result = text;
  if (with_fraction) {
    std::swprintf(text, 48, L".%07u", static_cast<unsigned>(ticks % kTicksPerSecond));
    result += text;
  }
  return result + L"Z";
}

std::optional<std::uint64_t> TicksOfIsoUtc(std::wstring_view text) {
  // "YYYY-MM-DDTHH:MM:SSZ" (20) or "YYYY-MM-DDTHH:MM:SS.fffffffZ" (28)
  if (text.size() != 20 && text.size() != 28) return std::nullopt;
  if (text[4] != L'-' || text[7] != L'-' || text[10] != L'T' || text[13] != L':' || text[16] != L':' ||
      text.back() != L'Z')
    return std::nullopt;
  const auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
  const auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  std::optional<unsigned> fraction = 0u;
  if (text.size() == 28) fraction = text[19] == L'.' ? Digits(text, 20, 7) : std::nullopt;
  if (!fraction || *year < 1601 || *month < 1 || *month > 12 || *day < 1 || *hour > 23 || *minute > 59 || *second > 59)
    return std::nullopt;
  // A day past the month's end comes back as another date: refused.
  const long long days = DaysFromCivil(*year, *month, *day);
  long long y = 0;
  unsigned m = 0, d = 0;
  CivilFromDays(days, &y, &m, &d);
  if (y != *year || m != *month || d != *day) return std::nullopt;
  const std::uint64_t seconds = static_cast<std::uint64_t>(days + kDays1601To1970) * 86400 + *hour * 3600ull +
                                *minute * 60ull + *second;
  return seconds * kTicksPerSecond + *fraction;
}

std::wstring ProcessMarksText(const std::vector<ProcessMark>& marks) {
  std::wstring text;
  for (const ProcessMark& mark : marks) {
    if (!TicksOfIsoUtc(mark.start)) continue;
    if (!text.empty()) text += L';';
    text += std::to_wstring(mark.id) + L"@" + mark.start;
  }
  return text;
}

std::vector<ProcessMark> ProcessMarksFromText(std::wstring_view text) {
  std::vector<ProcessMark> marks;
  while (!text.empty()) {
    const size_t end = text.find(L';');
    const std::wstring_view item = text.substr(0, end);
    text = end == std::wstring_view::npos ? std::wstring_view() : text.substr(end + 1);
    const size_t at = item.find(L'@');
    if (at == 0 || at == std::wstring_view::npos || at > 10) continue;
    const std::optional<unsigned> id = Digits(item, 0, at);
    const std::wstring_view start = item.substr(at + 1);
    if (!id || *id == 0 || (at == 10 && item.substr(0, 10) > L"4294967295") || !TicksOfIsoUtc(start)) continue;
    marks.push_back({*id, std::wstring(start)});
  }
  return marks;
}

std::vector<RegistryValue> ToRegistryValues(const RunState& state) {
  std::vector<RegistryValue> values;
  const auto text = [&](const std::wstring& name, const std::wstring& value) {
    if (!value.empty()) values.push_back({name, RegistryValue::Type::kText, value, 0});
  };
  const auto number = [&](const std::wstring& name, std::uint32_t value) {
    values.push_back({name, RegistryValue::Type::kNumber, L"", value});
  };
  const auto step = [&](const std::wstring& name, const StepMark& mark) {
    text(name, std::wstring(StepStateWord(mark.state)));
    if (mark.state != StepState::kNotRun) text(name + kTimeSuffix, mark.time);
  };
  text(L"Version", state.version);
  text(L"InstallFolder", state.install_folder);
  if (state.machine_type) text(L"MachineType", *state.machine_type == 1 ? L"Yedek" : L"Ana");
  if (state.user_type) text(L"UserType", *state.user_type == 1 ? L"Eski" : L"Yeni");
  for (size_t item = 0; item < kStateComponents; ++item) step(ComponentValueName(item), state.components[item]);
  for (const NamedStep& named : kSteps) step(named.name, state.*named.mark);
  text(L"DatabaseName", state.database_name);
  text(L"LastRunStart", state.last_run_start);
  if (state.last_run_process_id != 0) number(L"LastRunProcessId", state.last_run_process_id);
  if (state.last_run_exit_code) number(L"LastRunExitCode", *state.last_run_exit_code);
  text(L"LastRunLog", state.last_run_log);
  number(L"Running", state.running ? 1 : 0);
  text(L"CurrentStep", state.current_step);
  text(L"RunningProcesses", ProcessMarksText(state.running_processes));
  return values;
}

std::vector<std::wstring> StateValueNames() {
  std::vector<std::wstring> names = {L"Version",          L"InstallFolder",   L"MachineType", L"UserType",
                                     L"DatabaseName",     L"LastRunStart",    L"LastRunProcessId",
                                     L"LastRunExitCode",  L"LastRunLog",      L"Running",     L"CurrentStep",
                                     L"RunningProcesses"};
  for (size_t item = 0; item < kStateComponents; ++item) {
    names.push_back(ComponentValueName(item));
    names.push_back(ComponentValueName(item) + kTimeSuffix);
  }
  for (const NamedStep& named : kSteps) {
    names.push_back(named.name);
    names.push_back(std::wstring(named.name) + kTimeSuffix);
  }
  return names;
}

RunState FromRegistryValues(const std::vector<RegistryValue>& values) {
  RunState state;
  // Outcomes first, times after, so that a time is kept only beside an outcome that was read.
  const auto mark_of = [&state](std::wstring_view name) -> StepMark* {
    for (size_t item = 0; item < kStateComponents; ++item)
      if (name == ComponentValueName(item)) return &state.components[item];
    for (const NamedStep& named : kSteps)
      if (name == named.name) return &(state.*named.mark);
    return nullptr;
  };
  for (const RegistryValue& value : values) {
    if (value.type != RegistryValue::Type::kText) continue;
    StepMark* mark = mark_of(value.name);
    const std::optional<StepState> word = StepStateOfWord(value.text);
    if (mark && word) mark->state = *word;
  }
  for (const RegistryValue& value : values) {
    const std::wstring& name = value.name;
    const std::wstring& t = value.text;
    if (value.type == RegistryValue::Type::kNumber) {
      if (name == L"LastRunProcessId") state.last_run_process_id = value.number;
      else if (name == L"LastRunExitCode") state.last_run_exit_code = value.number;
      else if (name == L"Running" && value.number <= 1) state.running = value.number == 1;
      continue;
    }
    if (name == L"Version") state.version = t;
    else if (name == L"InstallFolder") state.install_folder = t;
    else if (name == L"MachineType" && (t == L"Ana" || t == L"Yedek")) state.machine_type = t == L"Yedek" ? 1 : 0;
    else if (name == L"UserType" && (t == L"Yeni" || t == L"Eski")) state.user_type = t == L"Eski" ? 1 : 0;
    else if (name == L"DatabaseName") state.database_name = t;
    else if (name == L"LastRunStart" && TicksOfIsoUtc(t)) state.last_run_start = t;
    else if (name == L"LastRunLog") state.last_run_log = t;
    else if (name == L"CurrentStep") state.current_step = t;
    else if (name == L"RunningProcesses") state.running_processes = ProcessMarksFromText(t);
    else if (name.size() > 5 && name.ends_with(kTimeSuffix) && TicksOfIsoUtc(t)) {
      StepMark* mark = mark_of(std::wstring_view(name).substr(0, name.size() - 5));
      if (mark && mark->state != StepState::kNotRun) mark->time = t;
    }
  }
  return state;
}

std::wstring ProductExePath(const std::wstring& install_folder) {
  const std::wstring folder = Trimmed(install_folder);
  if (folder.empty()) return L"";
  return folder + (folder.back() == L'\\' ? L"" : L"\\") + L"Source\\VelmoraAHBS.exe";
}

bool DetectInstalled(const RunState& state, bool product_exe_exists) {
  const bool backup_machine = state.machine_type == 1;
  return product_exe_exists && !state.install_folder.empty() && state.components[0].state == StepState::kDone &&
         (backup_machine || state.data.state == StepState::kDone) && state.shortcut.state == StepState::kDone;
}

bool ComponentDone(const RunState& state, size_t item, const std::optional<std::vector<int>>& answer_components) {
  if (item >= kStateComponents || state.components[item].state != StepState::kDone) return false;
  if (!answer_components) return true;
  for (int named : *answer_components)
    if (named == static_cast<int>(item)) return false;
  return true;
}

bool DataIsOurOwn(const RunState& state, const std::wstring& install_folder, const std::wstring& database_name) {
  const std::wstring recorded = Trimmed(state.install_folder);
  if (recorded.empty() || !EqualsNoCase(recorded, Trimmed(install_folder))) return false;
  if (state.components[0].state != StepState::kDone) return false;
  if (state.data.state != StepState::kDone) return true;
  return !state.database_name.empty() && EqualsNoCase(state.database_name, TrimBlanks(database_name));
}

std::array<bool, kStateComponents> CalculatedTicks(const std::array<bool, kStateComponents>& evaluation_ticks,
                                                   const RunState& state) {
  std::array<bool, kStateComponents> ticks = evaluation_ticks;
  if (state.components[0].state != StepState::kDone) ticks[0] = true;
  return ticks;
}

EarlierRun EarlierRunStatus(const RunState& state, bool earlier_process_alive) {
  if (!state.running) return EarlierRun::kEnded;
  return earlier_process_alive ? EarlierRun::kStillRunning : EarlierRun::kCut;
}

std::wstring EarlierRunCutLine(const RunState& state) {
  std::wstring when = state.last_run_start;
  if (const std::optional<std::uint64_t> ticks = TicksOfIsoUtc(when)) when = IsoUtc(*ticks, false);
  if (when.empty()) when = L"an unknown time";
  const std::wstring step = state.current_step.empty() ? L"no recorded step" : state.current_step;
  return L"the earlier run of " + when + L" ended without an outcome (at " + step + L")";
}

}  // namespace rules
