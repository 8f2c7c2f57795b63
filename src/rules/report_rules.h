#pragma once
// How the entries of the system report become the wizard's report fields and the summary memos.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace rules {

// A table of the report (drives or SQL Server instances): rows 1 to 10 are used, row 0 stays empty.
using ReportRow = std::array<std::wstring, 3>;
using ReportTable = std::array<ReportRow, 11>;
inline constexpr int kReportRows = 10;

// The companion tool's system report as the wizard reads it (system.ini). A value the report lacks is empty.
struct SystemReport {
  std::wstring ram, cpu, screen, os;
  std::wstring windows_bits;       // "32" or "64", as [OS] Type gives it
  std::wstring java, net_framework;  // with '.' as decimal point
  std::wstring windows_installer;
  std::wstring ark_signer, akis;   // "Var", "Yok" or empty
  ReportTable disks{};             // rows 1..10: name, total, free
  ReportTable sql{};               // rows 1..10: instance, version, version name
};

// True when the text holds nothing but blanks and control characters: a row with such a name is absent.
bool IsBlank(const std::wstring& text);

// Java and .NET Framework versions are kept with '.' whatever the tool's locale wrote: every ',' becomes '.'.
std::wstring WithDecimalPoints(std::wstring text);

// ARKSIGNER/AKIS entries: "0" reads "Yok", "1" reads "Var"; any other entry leaves the field as it was (nullopt).
std::optional<std::wstring> PresenceText(const std::wstring& entry);

// The hardware memo: "CPU:", "RAM:", one "DISK(name):free/total" per drive row with a name, "Ekran Çöz.:".
std::vector<std::wstring> HardwareLines(const std::wstring& cpu, const std::wstring& ram, const ReportTable& disk,
                                        const std::wstring& ekran);

struct SoftwareReport {
  std::wstring os, winbit, java, wins, netfr, arksigner, akis;
  const ReportTable* sql = nullptr;
};

// The software memo: operating system, Java, Windows Installer, .NET Framework, one "Sql:" line per
// instance row with a name, then ArkSigner and Akis.
std::vector<std::wstring> SoftwareLines(const SoftwareReport& report);

}  // namespace rules
