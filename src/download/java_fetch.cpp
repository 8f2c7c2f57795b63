// The Java fetch: download the runtime package for the machine's width and hand it to the unpacking
// (java_package.cpp), which checks it and starts its installer.
//
// Over plain HTTP anybody on the line can answer, with any file its publisher ever signed (an older,
// vulnerable installer passes the publisher check): there the package must have a SHA-256 pin in the
// settings, and without one nothing is requested. Over HTTPS the server's certificate vouches for the
// answer, and the publisher check alone is allowed. The body may not grow past MaxPackageMB.
#include "download/java_fetch.h"

#include <windows.h>

#include "app/app.h"
#include "base/log.h"
#include "download/java_fetch_shared.h"
#include "platform/files.h"
#include "platform/safe_folder.h"
#include "platform/settings.h"
#include "rules/download_url.h"
#include "rules/package_rules.h"

#include <vector>

namespace java_fetch {

void Log(const std::wstring& text) { app::log::Write("download", text); }

uint64_t MaxPackageBytes() {
  const std::wstring text = platform::Setting(L"Download", L"MaxPackageMB");
  uint64_t mb = 0;
  for (const wchar_t c : text) {
    if (c == L' ') continue;
    if (c < L'0' || c > L'9' || mb > 1000000) return package::kDefaultMaxPackageBytes;
    mb = mb * 10 + static_cast<uint64_t>(c - L'0');
  }
  return mb == 0 ? package::kDefaultMaxPackageBytes : mb << 20;
}

std::wstring Megabytes(uint64_t bytes) { return std::to_wstring((bytes + (1u << 20) - 1) >> 20) + L" MB"; }

}  // namespace java_fetch

namespace {

using java_fetch::Log;

// Refuses to request the package at all (a kRefused velmora::Failure naming the setting to fill in)
// when its pin is no digest, or when it is missing and the package would come over plain HTTP.
void CheckPin(const std::wstring& url, const wchar_t* key, const std::wstring& pin) {
  const std::wstring where = L"VelmoraSetup.ini dosyasının [Download] bölümündeki " + std::wstring(key) + L" ayarı";
  if (!pin.empty() && !rules::IsSha256Text(pin))
    throw velmora::Failure(velmora::FailureKind::kRefused,
                           L"Java indirilmedi: " + where + L" bir SHA-256 özeti değil (64 onaltılık rakam olmalı)");
  if (pin.empty() && rules::IsPlainHttp(url))
    throw velmora::Failure(velmora::FailureKind::kRefused,
                           L"Java indirilmedi: paket şifresiz HTTP (http://) ile indirilecekti ve " + where +
                               L" boş. Bu ayara paketin SHA-256 özetini yazın ya da Host ayarını https:// ile verin",
                           L"plain HTTP without a pin: " + url);
}

// A program folder that others can write lets them plant files beside the wizard; the wizard still runs
// (clinics start it from USB sticks), but the log says so.
void LogWhoMayWriteTheProgramFolder() {
  const std::vector<std::wstring> others = platform::OthersWhoMayWrite(app::ProgramFolder());
  if (others.empty()) return;
  std::wstring names;
  for (const std::wstring& name : others) names += (names.empty() ? L"" : L", ") + name;
  Log(L"warning: the program folder " + app::ProgramFolder() + L" can be written by others than administrators (" +
      names + L"); nothing downloaded is unpacked or started there");
}

}  // namespace

namespace java_fetch {

const wchar_t kNotElevatedText[] =
    L"Java yalnızca kurulum yönetici olarak başlatıldığında kurulabilir: kurulumu kapatıp \"Yönetici olarak "
    L"çalıştır\" ile yeniden başlatın";

app::StepOutcome JavaFetch::Run(const std::wstring& bits) {
  unpack_folder_.clear();
  app::StepOutcome outcome;
  auto stop = [&](const std::wstring& reason, bool tell) {
    outcome.Fail(reason);
    Log(L"fetch stopped: " + reason);
    window_.ShowLine(reason);
    if (tell) app::ShowErrorBox(app::WithFullStop(reason));
  };
  // A run that is not elevated would start an installer that elevates itself from a folder the user
  // owns, where anything the user's programs drop in the meantime runs as administrator: nothing is
  // requested.
  if (!platform::RunsElevated()) {
    velmora::Failure refused(velmora::FailureKind::kRefused, kNotElevatedText, L"the setup runs without administrator rights");
    refused.WithCause("not_elevated");
    outcome.Fail(refused);
    Log(L"fetch stopped: " + refused.LogText());
    window_.ShowLine(refused.UserText());
    app::ShowErrorBox(app::WithFullStop(refused.UserText()));
    return outcome;
  }
  platform::RunFolder run;
  // Whatever stops the fetch leaves nothing of the package behind; a started installer's folder has been
  // handed to the holder that keeps it until the installer ends (Release), and is not touched.
  struct RemoveUnlessStarted {
    platform::RunFolder& run;
    ~RemoveUnlessStarted() { run.Remove(); }
  } remove_unless_started{run};
  try {
    const bool x64 = bits == L"64";
    const std::wstring package = x64 ? L"jre-7u60-windows-x64.zip" : L"jre-7u60-windows-i586.zip";
    std::wstring url;
    try {
      url = rules::PackageUrl(platform::RequiredSetting(L"Download", L"Host"), package);
    } catch (const velmora::Failure& e) {
      stop(L"Java indirilemedi: " + e.UserText(), true);
      return outcome;
    }
    // A refusal here is told to the user, below.
    CheckPin(url, PinKey(x64), platform::Setting(L"Download", PinKey(x64)));
    LogWhoMayWriteTheProgramFolder();
    // The package comes straight into this run's own folder, which only administrators can write and
    // which is held against renaming from now on: nobody can swap it between the download and its checks.
    run = MakeRunFolder();
    unpack_folder_ = run.Path();
    const std::wstring package_file = run.Path() + L"\\" + package;

    // The wait ends on every final state of the download, and when the application terminates.
    const auto max_bytes = static_cast<int64_t>(MaxPackageBytes());
    FetchWindow::DownloadEnd end;
    auto download = [&] { end = window_.DownloadAndWait(url, package_file, max_bytes); };
    try {
      download();
    } catch (...) {
      try {
        download();
      } catch (...) {
        stop(L"Java indirmesi başlatılamadı", false);
        return outcome;
      }
    }

    switch (end.state) {
      case dsFinished:
        break;
      case dsCanceled:
        // A cancel by the caller needs no word; a network or HTTP failure is told with its reason.
        if (end.canceled_by_caller)
          stop(L"Java indirmesi durduruldu", false);
        else
          stop(L"Java indirilemedi: " + end.error, true);
        return outcome;
      case dsFailed:
        stop(L"Java indirilemedi", false);  // the error box has been shown
        return outcome;
      default:
        stop(L"Java indirmesi yarıda kaldı", false);  // the application is terminating
        return outcome;
    }
    if (!platform::FileExists(package_file)) {
      stop(L"İndirilen Java paketi diske yazılamadı: " + end.error, true);
      return outcome;
    }

    InstallPackage(package, run);
    outcome.Succeed(L"the Java installer was started");
    return outcome;
  } catch (const velmora::Failure& e) {
    // A refusal is told to the user; any other failure of the unpacking ends the fetch with a log line.
    if (!e.Detail().empty()) Log(L"fetch failure detail: " + e.Detail());
    stop(e.UserText(), e.Kind() == velmora::FailureKind::kRefused);
  } catch (const std::exception& e) {
    stop(app::Utf8ToWide(e.what()), false);
  } catch (...) {
    stop(L"Java kurulumu bilinmeyen bir hatayla durdu", false);
  }
  return outcome;
}

}  // namespace java_fetch
