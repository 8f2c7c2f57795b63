// The rules that turn the system report into the wizard's fields, memos and requirement ticks. The input
// is a report file as the companion tool writes it ("[SECTION]" lines and "Key=value" lines); it is read
// the way the inspection page reads it, then every rule runs on what came out.
#include <algorithm>
#include <map>

#include "fuzz_text.h"
#include "rules/install_rules.h"
#include "rules/report_rules.h"
#include "rules/requirements.h"

namespace {

std::wstring Upper(std::wstring s) {
  for (auto& c : s)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  return s;
}

std::wstring Trimmed(std::wstring_view s) {
  while (!s.empty() && (s.front() == L' ' || s.front() == L'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == L' ' || s.back() == L'\t')) s.remove_suffix(1);
  return std::wstring(s);
}

// A profile file read like the system's profile functions: sections and keys without regard to case,
// the first of two equal keys wins, blanks around names and values dropped.
class Profile {
 public:
  explicit Profile(std::wstring_view text) {
    std::wstring section;
    for (const std::wstring& raw : fuzz::Lines(text)) {
      const std::wstring line = Trimmed(raw);
      if (line.starts_with(L'[')) {
        const size_t close = line.find(L']');
        section = Upper(Trimmed(line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1)));
        continue;
      }
      const size_t eq = line.find(L'=');
      if (eq == std::wstring::npos) continue;
      values_.emplace(section + L'\n' + Upper(Trimmed(line.substr(0, eq))), Trimmed(line.substr(eq + 1)));
    }
  }
  std::wstring Read(const std::wstring& section, const std::wstring& key) const {
    const auto it = values_.find(Upper(section) + L'\n' + Upper(key));
    return it == values_.end() ? L"" : it->second;
  }

 private:
  std::map<std::wstring, std::wstring> values_;
};

size_t NamedRows(const rules::ReportTable& table) {
  return static_cast<size_t>(std::count_if(table.begin() + 1, table.end(), [](const auto& r) { return !r[0].empty(); }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Profile report(fuzz::WideText(data, size));
  const auto read = [&](const std::wstring& section, const std::wstring& key) { return report.Read(section, key); };

  rules::ReportTable disk;
  rules::ReportTable sql;
  for (int n = 1; n <= rules::kReportRows; ++n) {
    const std::wstring section = L"DISK" + std::to_wstring(n);
    const std::wstring name = read(section, L"Name");
    if (rules::IsBlank(name)) continue;
    disk[static_cast<size_t>(n)] = {name, read(section, L"T"), read(section, L"F")};
  }
  for (int n = 1; n <= rules::kReportRows; ++n) {
    const std::wstring number = std::to_wstring(n);
    const std::wstring instance = read(L"SQL", L"INSTANCE" + number);
    if (rules::IsBlank(instance)) continue;
    sql[static_cast<size_t>(n)] = {instance, read(L"SQL", L"VERSION" + number), read(L"SQL", L"VERSIONNAME" + number)};
  }
  const std::wstring java = rules::WithDecimalPoints(read(L"JAVA", L"Info"));
  const std::wstring netfr = rules::WithDecimalPoints(read(L"NETFR", L"Info"));
  FUZZ_CHECK(java.find(L',') == std::wstring::npos && netfr.find(L',') == std::wstring::npos);
  const std::wstring wins = read(L"WINDOWSINSTALLER", L"Info");
  std::wstring arksigner = L"?", akis = L"?";
  if (auto presence = rules::PresenceText(read(L"ARKSIGNER", L"Info"))) arksigner = *presence;
  if (auto presence = rules::PresenceText(read(L"AKIS", L"Info"))) akis = *presence;

  const auto hardware = rules::HardwareLines(read(L"CPU", L"Info"), read(L"RAM", L"Info"), disk, read(L"EKRAN", L"Info"));
  FUZZ_CHECK(hardware.size() == 3 + NamedRows(disk));
  const auto software =
      rules::SoftwareLines({read(L"OS", L"Info"), read(L"OS", L"Type"), java, wins, netfr, arksigner, akis, &sql});
  FUZZ_CHECK(software.size() == 6 + NamedRows(sql));

  std::vector<rules::DiskRow> rows;
  for (size_t i = 1; i <= 10; ++i) rows.push_back({disk[i][0], disk[i][2]});
  for (wchar_t separator : {L'.', L','}) {
    const rules::RequirementTicks ticks = rules::EvaluateRequirements({netfr, wins, arksigner, akis, &sql}, separator);
    FUZZ_CHECK(ticks.netfr == rules::ReadVersionField(netfr, separator).field);
    FUZZ_CHECK(ticks.wins == rules::ReadVersionField(wins, separator).field);
    FUZZ_CHECK(ticks.ark_signer == (arksigner != L"Var") && ticks.akis == (akis != L"Var"));
    if (const auto drive = rules::ProposeDrive(rows, separator))
      FUZZ_CHECK(std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.name == *drive; }));
  }
  return 0;
}
