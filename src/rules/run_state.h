#pragma once
// What earlier runs left on the PC, and what it means for this run. Every run reads this state when it
// starts and writes it as each step ends, so that a run cut by a shutdown or a kill leaves a true partial
// state behind; a rerun asks it before each step, and a deployment tool detects the product from it.
//
// The state lives in the registry (platform/run_state.h); here it is a plain value, its conversion to and
// from registry values, and the decisions a run takes from it. The registry values, under
// HKLM\SOFTWARE\VelmoraAHBS\Setup (64-bit view):
//   Version               REG_SZ     the program version of the last run that wrote the state
//   InstallFolder         REG_SZ     the install folder
//   MachineType           REG_SZ     "Ana" or "Yedek"
//   UserType              REG_SZ     "Yeni" or "Eski"
//   Component.<name>      REG_SZ     "done", "failed" or "not run", for each component by its catalogue name
//                                    ("Component.Velmora", "Component.Sql Server 2019", ...)
//   DataStep, LoginStep, JavaStep, Shortcut   REG_SZ   the same three words for those steps
//   <any of the above>.Time  REG_SZ  when that outcome was reached (UTC, "2026-12-13T09:41:07Z")
//   DatabaseName          REG_SZ     the database the data step put the data into
//   LastRunStart          REG_SZ     the last run's process start (UTC, "2026-12-13T09:41:07.1234567Z")
//   LastRunProcessId      REG_DWORD  its process id
//   LastRunExitCode       REG_DWORD  its exit code; absent while it runs (or when it was cut)
//   LastRunLog            REG_SZ     its log file
//   Running               REG_DWORD  1 while a run is under way, 0 once it has ended
//   CurrentStep           REG_SZ     the step the run was at, as its log names it
//   RunningProcesses      REG_SZ     the processes the run started and may still be at work:
//                                    "<pid>@<start time>;<pid>@<start time>", start times as LastRunStart
// A value that is unknown, of the wrong type or of a form not listed here is ignored when read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rules {

enum class StepState { kNotRun, kDone, kFailed };

struct StepMark {
  StepState state = StepState::kNotRun;
  std::wstring time;  // UTC ISO 8601 of the outcome; empty for a step not run
};

// A process by its id and its start time: an id alone may since have been given to another process.
struct ProcessMark {
  std::uint32_t id = 0;
  std::wstring start;  // UTC ISO 8601 with 100 ns digits, exactly the process's creation time
  bool operator==(const ProcessMark&) const = default;
};

inline constexpr size_t kStateComponents = 8;  // rules::ComponentNames, in its order

struct RunState {
  std::wstring version;
  std::wstring install_folder;
  std::optional<int> machine_type;  // 0 "Ana", 1 "Yedek"; nullopt: not recorded
  std::optional<int> user_type;     // 0 "Yeni", 1 "Eski"
  std::array<StepMark, kStateComponents> components{};  // by rules::ComponentNames' order
  StepMark data, login, java, shortcut;
  std::wstring database_name;
  std::wstring last_run_start;  // the last run's process creation time, as ProcessMark::start
  std::uint32_t last_run_process_id = 0;
  std::optional<std::uint32_t> last_run_exit_code;  // nullopt while it runs
  std::wstring last_run_log;
  bool running = false;
  std::wstring current_step;
  std::vector<ProcessMark> running_processes;
};

// ---- registry values ----

struct RegistryValue {
  enum class Type { kText, kNumber };  // REG_SZ, REG_DWORD
  std::wstring name;
  Type type = Type::kText;
  std::wstring text;
  std::uint32_t number = 0;
  bool operator==(const RegistryValue&) const = default;
};

// Every value the state holds. A value that has nothing to say (an empty text, a time of a step not run, the
// exit code while running) is left out: the writer removes it from the key (see StateValueNames).
std::vector<RegistryValue> ToRegistryValues(const RunState& state);
// The state from the values found under the key; unknown, mistyped or malformed values are ignored.
RunState FromRegistryValues(const std::vector<RegistryValue>& values);
// Every value name the state may write: a writer removes those of them that ToRegistryValues left out, and
// leaves every other value of the key alone.
std::vector<std::wstring> StateValueNames();

// "done", "failed", "not run"
std::wstring_view StepStateWord(StepState state);

// ---- times ----

// Windows' FILETIME (100 ns since 1601-01-01 UTC) as "YYYY-MM-DDTHH:MM:SSZ", or with seven digits of the
// second ("...:SS.fffffffZ") when with_fraction, which keeps the time exact.
std::wstring IsoUtc(std::uint64_t filetime_ticks, bool with_fraction);
// Back to FILETIME ticks: either form above, nothing else; nullopt for any other text or an impossible date.
std::optional<std::uint64_t> TicksOfIsoUtc(std::wstring_view text);

// ---- decisions ----

// The product's exe in an install folder: "<folder>\Source\VelmoraAHBS.exe"; empty for an empty folder.
std::wstring ProductExePath(const std::wstring& install_folder);

// "/detect": the product is installed when the state says the product ("Velmora"), its data step (main
// machines, and a state that does not say which machine it is) and its shortcut are done, and the product's
// exe exists in the recorded install folder.
bool DetectInstalled(const RunState& state, bool product_exe_exists);

// Whether a component (an item of rules::ComponentNames) counts as done for this run: the state says done,
// and the answer file's Bilesenler list does not name it (a list that names it asks for it again). For
// "Hesaplanan" and the interactive wizard, answer_components is nullopt.
bool ComponentDone(const RunState& state, size_t item, const std::optional<std::vector<int>>& answer_components);

// Whether data found at the target of a new main installation is this setup's own, put there by an earlier
// run that was cut or failed after it: the same install folder, the product's component (which makes the
// data files) done, and the data step not done yet, or done into a database of the same name. Folders and
// database names compare without regard to ASCII case; a trailing backslash does not count.
bool DataIsOurOwn(const RunState& state, const std::wstring& install_folder, const std::wstring& database_name);

// "Bilesenler=Hesaplanan": the ticks of the report's evaluation plus the product ("Velmora", on main and
// backup machines alike), unless the state says the product is done.
std::array<bool, kStateComponents> CalculatedTicks(const std::array<bool, kStateComponents>& evaluation_ticks,
                                                   const RunState& state);

// What the state says about the run before this one.
enum class EarlierRun {
  kEnded,         // nothing running: it ended with an outcome (or there was none)
  kCut,           // "running" but its process is gone: it ended without an outcome
  kStillRunning,  // "running" and its process is alive: this run is a second copy (1618)
};
EarlierRun EarlierRunStatus(const RunState& state, bool earlier_process_alive);
// For kCut: "the earlier run of <start, to the second> ended without an outcome (at <step>)".
std::wstring EarlierRunCutLine(const RunState& state);

// "<pid>@<time>;..." and back (ids that are no number, and times that are no ISO time, are left out).
std::wstring ProcessMarksText(const std::vector<ProcessMark>& marks);
std::vector<ProcessMark> ProcessMarksFromText(std::wstring_view text);

}  // namespace rules
