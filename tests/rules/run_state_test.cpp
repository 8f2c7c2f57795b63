#include "rules/run_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>

#include "rules/install_rules.h"

using namespace rules;

namespace {

constexpr wchar_t kStart[] = L"2026-12-13T09:41:07.1234567Z";

StepMark Done(const wchar_t* time = L"2026-12-13T09:50:00Z") { return {StepState::kDone, time}; }
StepMark Failed() { return {StepState::kFailed, L"2026-12-13T09:55:00Z"}; }

// A main machine where every step went through.
RunState Complete() {
  RunState state;
  state.version = L"1.2.0.0";
  state.install_folder = L"D:\\VelmoraAHBS";
  state.machine_type = 0;
  state.user_type = 0;
  state.components[0] = Done();
  state.components[3] = Failed();
  state.data = Done();
  state.login = Done();
  state.java = Done();
  state.shortcut = Done();
  state.database_name = L"VelmoraDB";
  state.last_run_start = kStart;
  state.last_run_process_id = 4242;
  state.last_run_exit_code = 21;
  state.last_run_log = L"C:\\Kayıt\\velmora.log";
  state.current_step = L"Sql Server 2019";
  state.running_processes = {{100, kStart}, {200, L"2026-12-13T09:42:00.0000001Z"}};
  return state;
}

const RegistryValue* Find(const std::vector<RegistryValue>& values, const std::wstring& name) {
  for (const RegistryValue& value : values)
    if (value.name == name) return &value;
  return nullptr;
}

}  // namespace

TEST(RunState, EveryValueComesBackAsItWasWritten) {
  const RunState written = Complete();
  const std::vector<RegistryValue> values = ToRegistryValues(written);
  const RunState read = FromRegistryValues(values);
  EXPECT_EQ(ToRegistryValues(read), values);
  EXPECT_EQ(read.machine_type, 0);
  EXPECT_EQ(read.components[3].state, StepState::kFailed);
  EXPECT_EQ(read.last_run_exit_code, 21u);
  EXPECT_EQ(read.running_processes, written.running_processes);
  EXPECT_EQ(read.last_run_log, L"C:\\Kayıt\\velmora.log");

  // The names and types a deployment tool's registry rule reads.
  const struct {
    const wchar_t* name;
    RegistryValue::Type type;
    const wchar_t* text;
  } expected[] = {
      {L"Component.Velmora", RegistryValue::Type::kText, L"done"},
      {L"Component.Velmora.Time", RegistryValue::Type::kText, L"2026-12-13T09:50:00Z"},
      {L"Component.Sql Server 2019", RegistryValue::Type::kText, L"failed"},
      {L"Component.Akis", RegistryValue::Type::kText, L"not run"},
      {L"DataStep", RegistryValue::Type::kText, L"done"},
      {L"Shortcut", RegistryValue::Type::kText, L"done"},
      {L"MachineType", RegistryValue::Type::kText, L"Ana"},
      {L"UserType", RegistryValue::Type::kText, L"Yeni"},
      {L"RunningProcesses", RegistryValue::Type::kText, L"100@2026-12-13T09:41:07.1234567Z;200@2026-12-13T09:42:00.0000001Z"},
      {L"LastRunExitCode", RegistryValue::Type::kNumber, nullptr},
      {L"Running", RegistryValue::Type::kNumber, nullptr},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(testing::Message() << std::string(e.name, e.name + wcslen(e.name)));
    const RegistryValue* value = Find(values, e.name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, e.type);
    if (e.text) EXPECT_EQ(value->text, e.text);
  }
  // A step not run has no time; every name written is one the writer knows to remove.
  EXPECT_EQ(Find(values, L"Component.Akis.Time"), nullptr);
  const std::vector<std::wstring> known = StateValueNames();
  for (const RegistryValue& value : values)
    EXPECT_NE(std::find(known.begin(), known.end(), value.name), known.end());
}

TEST(RunState, WhileRunningTheExitCodeIsAbsent) {
  RunState state = Complete();
  state.running = true;
  state.last_run_exit_code.reset();
  const std::vector<RegistryValue> values = ToRegistryValues(state);
  EXPECT_EQ(Find(values, L"LastRunExitCode"), nullptr);
  ASSERT_NE(Find(values, L"Running"), nullptr);
  EXPECT_EQ(Find(values, L"Running")->number, 1u);
  const RunState read = FromRegistryValues(values);
  EXPECT_TRUE(read.running);
  EXPECT_FALSE(read.last_run_exit_code);
}

TEST(RunState, UnknownMistypedOrMalformedValuesAreIgnored) {
  using T = RegistryValue::Type;
  const RunState clean = FromRegistryValues({});
  const struct {
    const char* what;
    RegistryValue value;
  } cases[] = {
      {"unknown name", {L"Gelecek", T::kText, L"done", 0}},
      {"unknown component", {L"Component.Başka", T::kText, L"done", 0}},
      {"outcome word", {L"Component.Velmora", T::kText, L"Done", 0}},
      {"outcome as a number", {L"DataStep", T::kNumber, L"", 1}},
      {"machine type", {L"MachineType", T::kText, L"ana makine", 0}},
      {"running as text", {L"Running", T::kText, L"1", 0}},
      {"running 2", {L"Running", T::kNumber, L"", 2}},
      {"process id as text", {L"LastRunProcessId", T::kText, L"12", 0}},
      {"start time", {L"LastRunStart", T::kText, L"13.12.2026 09:41", 0}},
      {"time of a step not run", {L"Shortcut.Time", T::kText, L"2026-12-13T09:50:00Z", 0}},
      {"processes", {L"RunningProcesses", T::kText, L"abc@2026-12-13T09:50:00Z;0@2026-12-13T09:50:00Z;5@dün;4294967296@2026-12-13T09:50:00Z", 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ToRegistryValues(FromRegistryValues({c.value})), ToRegistryValues(clean));
  }
  // A good value beside bad ones is still read.
  const RunState read = FromRegistryValues({{L"Shortcut", T::kText, L"failed", 0},
                                            {L"Shortcut.Time", T::kText, L"2026-02-30T10:00:00Z", 0},
                                            {L"RunningProcesses", T::kText, L"x;7@2026-12-13T09:50:00Z;", 0}});
  EXPECT_EQ(read.shortcut.state, StepState::kFailed);
  EXPECT_EQ(read.shortcut.time, L"");
  EXPECT_EQ(read.running_processes, (std::vector<ProcessMark>{{7, L"2026-12-13T09:50:00Z"}}));
}

TEST(RunStateTime, IsoTextKeepsTheFileTimeExactly) {
  const struct {
    std::uint64_t ticks;
    const wchar_t* whole;
  } cases[] = {
      {0, L"1601-01-01T00:00:00Z"},
      {116444736000000000ull, L"1970-01-01T00:00:00Z"},
      {116444736000000000ull + 951782400ull * 10000000 + 1, L"2000-02-29T00:00:00Z"},
      {134101308671234567ull, nullptr},
  };
  for (const auto& c : cases) {
    const std::wstring exact = IsoUtc(c.ticks, true);
    SCOPED_TRACE(std::string(exact.begin(), exact.end()));
    EXPECT_EQ(TicksOfIsoUtc(exact), c.ticks);
    if (c.whole) EXPECT_EQ(IsoUtc(c.ticks, false), c.whole);
    EXPECT_EQ(TicksOfIsoUtc(IsoUtc(c.ticks, false)), c.ticks / 10000000 * 10000000);
  }
  for (const wchar_t* bad : {L"", L"2026-12-13 09:41:07Z", L"2026-12-13T09:41:07", L"2026-13-01T00:00:00Z",
                             L"2026-02-29T00:00:00Z", L"2026-12-13T24:00:00Z", L"2026-12-13T09:41:07.123Z",
                             L"1600-12-31T23:59:59Z", L"2026-12-13T09:41:07,1234567Z"})
    EXPECT_FALSE(TicksOfIsoUtc(bad)) << std::string(bad, bad + wcslen(bad)).c_str();
}

TEST(RunStateDecision, DetectNeedsTheProductItsDataStepItsShortcutAndItsExe) {
  const struct {
    const char* what;
    void (*change)(RunState&);
    bool exe;
    bool installed;
  } cases[] = {
      {"complete main machine", [](RunState&) {}, true, true},
      {"exe missing", [](RunState&) {}, false, false},
      {"product failed", [](RunState& s) { s.components[0] = Failed(); }, true, false},
      {"data step not run", [](RunState& s) { s.data = {}; }, true, false},
      {"data step failed", [](RunState& s) { s.data = Failed(); }, true, false},
      {"backup machine without a data step", [](RunState& s) { s.machine_type = 1, s.data = {}; }, true, true},
      {"machine not recorded, no data step", [](RunState& s) { s.machine_type.reset(), s.data = {}; }, true, false},
      {"no shortcut", [](RunState& s) { s.shortcut = Failed(); }, true, false},
      {"no install folder", [](RunState& s) { s.install_folder.clear(); }, true, false},
      {"login failed: not part of the rule", [](RunState& s) { s.login = Failed(); }, true, true},
      {"empty state", [](RunState& s) { s = {}; }, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunState state = Complete();
    c.change(state);
    EXPECT_EQ(DetectInstalled(state, c.exe), c.installed);
  }
  EXPECT_EQ(ProductExePath(L"D:\\VelmoraAHBS\\"), L"D:\\VelmoraAHBS\\Source\\VelmoraAHBS.exe");
  EXPECT_EQ(ProductExePath(L"D:\\VelmoraAHBS"), L"D:\\VelmoraAHBS\\Source\\VelmoraAHBS.exe");
  EXPECT_EQ(ProductExePath(L"D:\\"), L"D:\\Source\\VelmoraAHBS.exe");
  EXPECT_EQ(ProductExePath(L""), L"");
}

TEST(RunStateDecision, AComponentDoneIsSkippedUnlessTheAnswerFileNamesIt) {
  RunState state;
  state.components[0] = Done();
  state.components[3] = Failed();
  const std::optional<std::vector<int>> calculated;
  const struct {
    size_t item;
    std::optional<std::vector<int>> list;
    bool done;
  } cases[] = {
      {0, calculated, true},                      // Hesaplanan, the wizard
      {0, std::vector<int>{}, true},              // Yok
      {0, std::vector<int>{3, 5}, true},          // a list without it
      {0, std::vector<int>{5, 0}, false},         // a list naming it asks for it again
      {3, calculated, false},                     // failed earlier: runs again
      {5, calculated, false},                     // never run
      {kStateComponents, calculated, false},      // no such item
  };
  for (const auto& c : cases) EXPECT_EQ(ComponentDone(state, c.item, c.list), c.done) << c.item;
}

TEST(RunStateDecision, DataAtTheTargetIsOurOwnOnlyWhenThisSetupPutItThere) {
  const struct {
    const char* what;
    void (*change)(RunState&);
    const wchar_t* folder;
    const wchar_t* database;
    bool own;
  } cases[] = {
      {"cut after the data component", [](RunState& s) { s.data = {}; }, L"D:\\VelmoraAHBS", L"Başka", true},
      {"data step failed", [](RunState& s) { s.data = Failed(); }, L"d:\\velmoraahbs\\", L"VelmoraDB", true},
      {"data step done, same database", [](RunState&) {}, L"D:\\VelmoraAHBS", L"velmoradb", true},
      {"data step done, other database", [](RunState&) {}, L"D:\\VelmoraAHBS", L"Baska", false},
      {"other install folder", [](RunState& s) { s.data = {}; }, L"E:\\VelmoraAHBS", L"VelmoraDB", false},
      {"product not done", [](RunState& s) { s.components[0] = Failed(), s.data = {}; }, L"D:\\VelmoraAHBS",
       L"VelmoraDB", false},
      {"nothing recorded", [](RunState& s) { s = {}; }, L"", L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunState state = Complete();
    c.change(state);
    EXPECT_EQ(DataIsOurOwn(state, c.folder, c.database), c.own);
  }
}

TEST(RunStateDecision, CalculatedAddsTheProductUnlessItIsDone) {
  std::array<bool, kStateComponents> evaluation{};
  evaluation[3] = evaluation[5] = true;
  RunState state;
  for (StepState product : {StepState::kNotRun, StepState::kFailed, StepState::kDone}) {
    state.components[0].state = product;
    std::array<bool, kStateComponents> expected = evaluation;
    expected[0] = product != StepState::kDone;
    EXPECT_EQ(CalculatedTicks(evaluation, state), expected) << static_cast<int>(product);
  }
  EXPECT_EQ(ComponentNames[0], L"Velmora");
}

TEST(RunStateDecision, AnEarlierRunStillMarkedRunningWasCutOrIsASecondCopy) {
  RunState state = Complete();
  EXPECT_EQ(EarlierRunStatus(state, false), EarlierRun::kEnded);
  EXPECT_EQ(EarlierRunStatus(state, true), EarlierRun::kEnded);
  state.running = true;
  EXPECT_EQ(EarlierRunStatus(state, false), EarlierRun::kCut);
  EXPECT_EQ(EarlierRunStatus(state, true), EarlierRun::kStillRunning);
  EXPECT_EQ(EarlierRunCutLine(state),
            L"the earlier run of 2026-12-13T09:41:07Z ended without an outcome (at Sql Server 2019)");
  state.current_step.clear();
  state.last_run_start.clear();
  EXPECT_EQ(EarlierRunCutLine(state),
            L"the earlier run of an unknown time ended without an outcome (at no recorded step)");
}
