#include "rules/report_rules.h"

namespace rules {

bool IsBlank(const std::wstring& text) {
  for (wchar_t c : text)
    if (c > L' ') return false;
  return true;
}

std::wstring WithDecimalPoints(std::wstring text) {
  for (auto& c : text)
    if (c == L',') c = L'.';
  return text;
}

std::optional<std::wstring> PresenceText(const std::wstring& entry) {
  if (entry == L"0") return L"Yok";
  if (entry == L"1") return L"Var";
  return std::nullopt;
}

std::vector<std::wstring> HardwareLines(const std::wstring& cpu, const std::wstring& ram, const ReportTable& disk,
                                        const std::wstring& ekran) {
  std::vector<std::wstring> lines{L"CPU:" + cpu, L"RAM:" + ram};
  for (int n = 1; n <= kReportRows; ++n) {
    const ReportRow& row = disk[static_cast<size_t>(n)];
    if (!row[0].empty()) lines.push_back(L"DISK(" + row[0] + L"):" + row[2] + L"/" + row[1]);
  }
  lines.push_back(L"Ekran Çöz.:" + ekran);
  return lines;
}

std::vector<std::wstring> SoftwareLines(const SoftwareReport& report) {
  std::vector<std::wstring> lines{L"İşl.Sis:" + report.os + L" " + report.winbit, L"Java:" + report.java,
                                  L"Win.Inst.:" + report.wins, L"Net Fr.:" + report.netfr};
  if (report.sql) {
    for (int n = 1; n <= kReportRows; ++n) {
      const ReportRow& row = (*report.sql)[static_cast<size_t>(n)];
      if (!row[0].empty()) lines.push_back(L"Sql:" + row[2] + L" " + row[1] + L"/" + row[0]);
    }
  }
  lines.push_back(L"ArkSigner:" + report.arksigner);
  lines.push_back(L"Akis:" + report.akis);
  return lines;
}

}  // namespace rules
