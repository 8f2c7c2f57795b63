#include "app/report_command.h"

#include "app/app.h"
#include "app/exit_codes.h"
#include "base/error.h"
#include "base/log.h"
#include "platform/result_folder.h"

namespace app {

int RunReportCommand(const rules::CommandLine& command) {
  if (!command.log_path.empty()) log::Open(command.log_path);
  log::Write("report", L"Fleet report asked for: " + command.report_folder);
  int code = exit_code::kSuccess;
  try {
    const platform::FleetReportMade made =
        platform::MakeFleetReport(command.report_folder, command.report_out, command.report_expect);
    const rules::FleetReport& r = made.report;
    ShowMessage(L"Rapor yazıldı:\r\n" + made.html_path + L"\r\n" + made.csv_path + L"\r\n\r\nBilgisayar: " +
                std::to_wstring(r.computers) + L", başarılı: " + std::to_wstring(r.succeeded) + L", başarısız: " +
                std::to_wstring(r.failed) + L", henüz çalışmadı: " + std::to_wstring(r.not_yet_run) +
                L", okunamayan dosya: " + std::to_wstring(r.malformed.size()));
  } catch (const velmora::Failure& failure) {
    log::Write("report", L"Fleet report failed: " + failure.LogText());
    ShowErrorBox(WithFullStop(failure.UserText()));
    code = exit_code::kStopped;
  }
  log::Write("report", L"Exit code " + std::to_wstring(code));
  log::Close();
  return code;
}

}  // namespace app
