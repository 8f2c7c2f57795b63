#include "rules/fleet_report.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "rules/report_rules.h"
#include "rules/text_rules.h"

namespace rules {
namespace {

std::wstring Folded(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (const wchar_t c : text) out.push_back(FoldLetter(c));
  return out;
}

// The newer of two results of one computer (see BuildFleetReport).
bool Newer(const ResultFileReading& a, const ResultFileReading& b) {
  return std::tie(a.result->ended, a.result->started, a.path) > std::tie(b.result->ended, b.result->started, b.path);
}

std::wstring FolderOf(std::wstring_view path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring_view::npos ? L"" : std::wstring(path.substr(0, slash + 1));
}

// Only a plain file name: a result never sends the report to a path of its own choosing.
std::wstring PlainFileName(std::wstring_view name) {
  const size_t slash = name.find_last_of(L"\\/:");
  if (slash != std::wstring_view::npos) name.remove_prefix(slash + 1);
  if (name.empty() || name == L"." || name == L"..") return L"";
  return std::wstring(name);
}

std::wstring Two(long long v) { return (v < 10 ? L"0" : L"") + std::to_wstring(v); }

// "2024-05-02 07:15 UTC"
std::wstring ShownTime(const std::wstring& iso) {
  if (iso.size() != 20) return iso;
  return iso.substr(0, 10) + L" " + iso.substr(11, 5) + L" UTC";
}

// "0:42", "12:05", "1:02:05"
std::wstring ShownDuration(long long seconds) {
  if (seconds < 0) return L"?";
  const long long h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  return h > 0 ? std::to_wstring(h) + L":" + Two(m) + L":" + Two(s) : std::to_wstring(m) + L":" + Two(s);
}

std::wstring FailureText(const FailedStep& step) {
  return step.reason.empty() ? step.name : step.name + L": " + step.reason;
}

// A cause key (ASCII letters, digits, '_') as text.
std::wstring ToWide(const std::string& key) { return std::wstring(key.begin(), key.end()); }

std::wstring CountText(size_t n) { return std::to_wstring(n); }

constexpr std::wstring_view kStyle =
    L"body{font-family:'Segoe UI',Tahoma,Arial,sans-serif;margin:24px;color:#1d2733;background:#fff}"
    L"h1{font-size:22px;margin:0 0 4px}h2{font-size:17px;margin:28px 0 8px}"
    L".meta{color:#5b6672;font-size:13px}"
    L".counts{display:flex;gap:12px;margin-top:16px;flex-wrap:wrap}"
    L".count{border:1px solid #d4dae0;border-radius:6px;padding:10px 18px;min-width:120px}"
    L".count b{display:block;font-size:26px}.count span{font-size:13px;color:#5b6672}"
    L".ok b{color:#1e7b34}.bad b{color:#b3261e}.wait b{color:#8a6d00}"
    L"table{border-collapse:collapse;width:100%;font-size:13px}"
    L"th,td{border:1px solid #d4dae0;padding:5px 8px;text-align:left;vertical-align:top}"
    L"th{background:#eef1f4}tr.failed td:first-child{border-left:4px solid #b3261e}"
    L"tr.done td:first-child{border-left:4px solid #1e7b34}"
    L".group{margin:6px 0}.group b{color:#b3261e}.pcs{color:#3d4853;font-size:13px}"
    L".num{text-align:right}.small{color:#5b6672;font-size:12px}";

void CsvField(std::string& out, std::wstring_view value) {
  std::wstring text(value);
  if (!text.empty() && (text[0] == L'=' || text[0] == L'+' || text[0] == L'-' || text[0] == L'@'))
    text.insert(0, 1, L'\'');
  const bool quote = text.find_first_of(L";\"\r\n") != std::wstring::npos;
  if (quote) {
    std::wstring doubled;
    for (const wchar_t c : text) {
      doubled.push_back(c);
      if (c == L'"') doubled.push_back(L'"');
    }
    text = L"\"" + doubled + L"\"";
  }
  out += ToUtf8(text);
}

void CsvLine(std::string& out, const std::vector<std::wstring>& fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out.push_back(';');
    CsvField(out, fields[i]);
  }
  out += "\r\n";
}

}  // namespace

FleetReport BuildFleetReport(std::vector<ResultFileReading> files, const std::vector<std::wstring>& expected) {
  FleetReport report;
  std::map<std::wstring, ResultFileReading> newest;  // by folded computer name
  for (ResultFileReading& file : files) {
    if (!file.result) {
      report.malformed.push_back(std::move(file));
      continue;
    }
    const std::wstring key = Folded(file.result->computer);
    auto found = newest.find(key);
    if (found == newest.end()) newest.emplace(key, std::move(file));
    else if (Newer(file, found->second)) found->second = std::move(file);
  }
  std::sort(report.malformed.begin(), report.malformed.end(),
            [](const auto& a, const auto& b) { return a.path < b.path; });

  std::map<std::string, std::set<std::wstring>> by_cause;
  for (auto& [key, file] : newest) {
    ComputerRow row;
    row.result = std::move(*file.result);
    row.path = std::move(file.path);
    const std::wstring log_name = PlainFileName(row.result.log);
    if (!log_name.empty()) row.log_path = FolderOf(row.path) + log_name;
    const long long start = IsoUtcSeconds(row.result.started), end = IsoUtcSeconds(row.result.ended);
    row.seconds = end >= start ? end - start : -1;
    std::set<std::string> causes;
    for (const ResultStep& step : row.result.steps) {
      if (step.outcome != StepResult::kFailed) continue;
      row.failures.push_back({step.name, step.reason, step.cause});
      causes.insert(step.cause);
    }
    row.failed = row.result.exit_code != 0 || !row.failures.empty();
    if (row.failed) {
      if (causes.empty()) causes.insert("");
      for (const std::string& cause : causes) by_cause[cause].insert(row.result.computer);
      ++report.failed;
    } else {
      ++report.succeeded;
    }
    report.rows.push_back(std::move(row));
  }
  std::sort(report.rows.begin(), report.rows.end(), [](const ComputerRow& a, const ComputerRow& b) {
    return Folded(a.result.computer) < Folded(b.result.computer);
  });

  for (auto& [cause, computers] : by_cause)
    report.groups.push_back({cause, CauseTitle(cause), std::vector<std::wstring>(computers.begin(), computers.end())});
  std::stable_sort(report.groups.begin(), report.groups.end(), [](const CauseGroup& a, const CauseGroup& b) {
    if (a.computers.size() != b.computers.size()) return a.computers.size() > b.computers.size();
    return Folded(a.title) < Folded(b.title);
  });

  std::set<std::wstring> seen;
  for (const std::wstring& name : expected) {
    const std::wstring key = Folded(name);
    if (newest.count(key) || !seen.insert(key).second) continue;
    report.waiting.push_back(name);
  }
  std::sort(report.waiting.begin(), report.waiting.end(),
            [](const auto& a, const auto& b) { return Folded(a) < Folded(b); });
  report.not_yet_run = report.waiting.size();
  report.computers = report.succeeded + report.failed + report.not_yet_run;
  return report;
}

std::vector<std::wstring> ExpectedComputers(std::wstring_view text) {
  std::vector<std::wstring> names;
  std::set<std::wstring> seen;
  if (!text.empty() && text.front() == 0xFEFF) text.remove_prefix(1);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L'\n', start);
    if (end == std::wstring_view::npos) end = text.size();
    const std::wstring_view line = TrimBlanks(text.substr(start, end - start), L" \t\r");
    start = end + 1;
    if (line.empty() || line.front() == L'#' || line.front() == L';') continue;
    if (seen.insert(Folded(line)).second) names.emplace_back(line);
  }
  return names;
}

std::wstring HtmlEscaped(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (const wchar_t c : text) {
    switch (c) {
      case L'&': out += L"&amp;"; break;
      case L'<': out += L"&lt;"; break;
      case L'>': out += L"&gt;"; break;
      case L'"': out += L"&quot;"; break;
      default:
        // Control characters other than line ends have no place on the page.
        if (c < 0x20 && c != L'\n' && c != L'\t') out.push_back(L' ');
        else out.push_back(c);
    }
  }
  return out;
}

std::wstring FileUrl(std::wstring_view path) {
  std::wstring url = L"file:";
  std::wstring_view rest = path;
  if (rest.substr(0, 2) == L"\\\\") {
    url += L"//";
    rest.remove_prefix(2);
  } else {
    url += L"///";
  }
  static const char kHex[] = "0123456789ABCDEF";
  for (const char byte : ToUtf8(rest)) {
    const auto u = static_cast<unsigned char>(byte);
    if (byte == '\\') {
      url.push_back(L'/');
    } else if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || byte == '-' ||
               byte == '_' || byte == '.' || byte == '~' || byte == '/' || byte == ':') {
      url.push_back(static_cast<wchar_t>(u));
    } else {
      url.push_back(L'%');
      url.push_back(static_cast<wchar_t>(kHex[u >> 4]));
      url.push_back(static_cast<wchar_t>(kHex[u & 15]));
    }
  }
  return url;
}

std::wstring FleetReportHtml(const FleetReport& report, std::wstring_view folder, std::wstring_view made_at) {
  std::wstring h;
  h += L"<!DOCTYPE html>\n<html lang=\"tr\"><head><meta charset=\"utf-8\">"
       L"<meta name=\"viewport\" content=\"width=device-width\">"
       L"<title>VelmoraSetup kurulum raporu</title><style>";
  h += kStyle;
  h += L"</style></head><body>\n<h1>VelmoraSetup kurulum raporu</h1>\n<div class=\"meta\">Klasör: " +
       HtmlEscaped(folder) + L" &middot; Oluşturulma: " + HtmlEscaped(made_at) + L"</div>\n";

  h += L"<div class=\"counts\">";
  const std::tuple<const wchar_t*, const wchar_t*, size_t> counts[] = {
      {L"all", L"Bilgisayar", report.computers},
      {L"ok", L"Başarılı", report.succeeded},
      {L"bad", L"Başarısız", report.failed},
      {L"wait", L"Henüz çalışmadı", report.not_yet_run}};
  for (const auto& [css, label, n] : counts)
    h += std::wstring(L"<div class=\"count ") + css + L"\" id=\"count-" + css + L"\"><b>" + CountText(n) +
         L"</b><span>" + label + L"</span></div>";
  h += L"</div>\n";

  h += L"<h2>Başarısızlık nedenleri</h2>\n";
  if (report.groups.empty()) h += L"<p>Başarısız bilgisayar yok.</p>\n";
  for (const CauseGroup& group : report.groups) {
    std::wstring names;
    for (const std::wstring& name : group.computers) names += (names.empty() ? L"" : L", ") + HtmlEscaped(name);
    h += L"<div class=\"group\"><b>" + HtmlEscaped(group.title) + L": " + CountText(group.computers.size()) +
         L" PC</b>" + (group.cause.empty() ? L"" : L" <span class=\"small\">(" + HtmlEscaped(ToWide(group.cause)) +
                                                        L")</span>") +
         L"<div class=\"pcs\">" + names + L"</div></div>\n";
  }

  h += L"<h2>Bilgisayarlar</h2>\n<table><tr><th>Bilgisayar</th><th>Son çalışma</th><th>Tür</th><th>Sürüm</th>"
       L"<th>Çıkış kodu</th><th>Başarısız adımlar</th><th>Süre</th><th>Günlük</th></tr>\n";
  for (const ComputerRow& row : report.rows) {
    const RunResult& r = row.result;
    std::wstring failures;
    for (const FailedStep& step : row.failures)
      failures += (failures.empty() ? L"" : L"<br>") + HtmlEscaped(FailureText(step));
    h += std::wstring(L"<tr class=\"") + (row.failed ? L"failed" : L"done") + L"\"><td>" + HtmlEscaped(r.computer) +
         L"</td><td>" + HtmlEscaped(ShownTime(r.ended)) + L"</td><td>" + (r.preflight ? L"Ön kontrol" : L"Kurulum") +
         L"</td><td>" + HtmlEscaped(r.version) + L"</td><td class=\"num\" title=\"" + HtmlEscaped(r.exit_meaning) +
         L"\">" + std::to_wstring(r.exit_code) + L"</td><td>" + failures + L"</td><td class=\"num\">" +
         ShownDuration(row.seconds) + L"</td><td>" +
         (row.log_path.empty() ? L""
                               : L"<a href=\"" + HtmlEscaped(FileUrl(row.log_path)) + L"\">" +
                                     HtmlEscaped(PlainFileName(row.log_path)) + L"</a>") +
         L"</td></tr>\n";
  }
  h += L"</table>\n";

  if (!report.waiting.empty()) {
    h += L"<h2>Henüz çalışmayan bilgisayarlar</h2>\n<p>";
    for (size_t i = 0; i < report.waiting.size(); ++i) h += (i ? L", " : L"") + HtmlEscaped(report.waiting[i]);
    h += L"</p>\n";
  }
  if (!report.malformed.empty()) {
    h += L"<h2>Okunamayan sonuç dosyaları: " + CountText(report.malformed.size()) + L"</h2>\n<table><tr><th>Dosya</th>"
         L"<th>Neden</th></tr>\n";
    for (const ResultFileReading& file : report.malformed)
      h += L"<tr><td>" + HtmlEscaped(file.path) + L"</td><td>" + HtmlEscaped(file.error) + L"</td></tr>\n";
    h += L"</table>\n";
  }
  h += L"</body></html>\n";
  return h;
}

std::string FleetReportCsv(const FleetReport& report) {
  std::string out = "\xEF\xBB\xBF";
  CsvLine(out, {L"Bilgisayar", L"Son çalışma (UTC)", L"Tür", L"Sürüm", L"Çıkış kodu", L"Sonuç", L"Başarısız adımlar",
                L"Neden anahtarları", L"Süre (sn)", L"Günlük"});
  for (const ComputerRow& row : report.rows) {
    const RunResult& r = row.result;
    std::wstring failures, causes;
    for (const FailedStep& step : row.failures) {
      failures += (failures.empty() ? L"" : L" | ") + FailureText(step);
      if (!step.cause.empty()) causes += (causes.empty() ? L"" : L" ") + ToWide(step.cause);
    }
    CsvLine(out, {r.computer, ShownTime(r.ended).substr(0, 16), r.preflight ? L"Ön kontrol" : L"Kurulum", r.version,
                  std::to_wstring(r.exit_code), row.failed ? L"Başarısız" : L"Başarılı", failures, causes,
                  row.seconds < 0 ? L"" : std::to_wstring(row.seconds), row.log_path});
  }
  for (const std::wstring& name : report.waiting)
    CsvLine(out, {name, L"", L"", L"", L"", L"Henüz çalışmadı", L"", L"", L"", L""});
  return out;
}

}  // namespace rules
