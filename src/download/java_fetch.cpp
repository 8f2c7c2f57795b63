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
#include "app/side_work.h"
#include "base/log.h"
#include "download/java_fetch_shared.h"
#include "platform/files.h"
#include "platform/safe_folder.h"
#include "platform/settings.h"
#include "rules/download_url.h"
#include "rules/package_rules.h"
#include "rules/proxy_rules.h"

#include <new>
#include <optional>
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

// The failure's log text (with its error code) and its cause key when it has one.
std::wstring LogLine(const velmora::Failure& failure) {
  return failure.Cause().empty() ? failure.LogText()
                                 : failure.LogText() + L" [cause " + app::Utf8ToWide(failure.Cause()) + L"]";
}

velmora::Failure Prefixed(const std::wstring& prefix, const velmora::Failure& failure) {
  velmora::Failure prefixed(failure.Kind(), prefix + failure.UserText(), failure.Detail(), failure.Code());
  if (!failure.Cause().empty()) prefixed.WithCause(failure.Cause());
  return prefixed;
}

std::wstring Megabytes(uint64_t bytes) { return std::to_wstring((bytes + (1u << 20) - 1) >> 20) + L" MB"; }

}  // namespace java_fetch

namespace {

using java_fetch::Log;

std::wstring PinSetting(const wchar_t* key) {
  return L"VelmoraSetup.ini dosyasının [Download] bölümündeki " + std::wstring(key) + L" ayarı";
}

// A pin that is set must be a digest (a kRefused velmora::Failure naming the setting otherwise).
void CheckPinForm(const wchar_t* key, const std::wstring& pin, const wchar_t* what) {
  if (!pin.empty() && !rules::IsSha256Text(pin))
    throw velmora::Failure(velmora::FailureKind::kRefused,
                           what + PinSetting(key) + L" bir SHA-256 özeti değil (64 onaltılık rakam olmalı)");
}

// Refuses to request the package at all (a kRefused velmora::Failure naming the setting to fill in)
// when its pin is no digest, or when it is missing and the package would come over plain HTTP.
void CheckPin(const std::wstring& url, const wchar_t* key, const std::wstring& pin) {
  const std::wstring where = PinSetting(key);
  CheckPinForm(key, pin, L"Java indirilmedi: ");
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
  // The one way the fetch stops: the failure is logged with its detail, added to the window's log and
  // kept in the outcome; the window that owns the step shows it.
  auto stop = [&](const velmora::Failure& failure) {
    Log(L"fetch stopped: " + LogLine(failure));
    window_.ShowLine(failure.UserText());
    outcome.Fail(failure);
  };
  // A run that is not elevated would start an installer that elevates itself from a folder the user
  // owns, where anything the user's programs drop in the meantime runs as administrator: nothing is
  // requested.
  if (!platform::RunsElevated()) {
    velmora::Failure refused(velmora::FailureKind::kRefused, kNotElevatedText, L"the setup runs without administrator rights");
    stop(refused.WithCause("not_elevated"));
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
    // A package handed over with the deployment: no network at all, the same checks and start.
    const std::wstring local_setting = platform::Setting(L"Download", L"LocalPackage");
    if (!local_setting.empty()) {
      const std::optional<std::wstring> local = package::LocalPackagePath(local_setting, app::ProgramFolder());
      if (!local)
        throw velmora::Failure(velmora::FailureKind::kRefused,
                               L"Java kurulmadı: VelmoraSetup.ini dosyasının [Download] bölümündeki LocalPackage ayarı "
                               L"bir dosya adı (programın klasöründe) ya da tam bir yol olmalı: \"" + local_setting + L"\"");
      CheckPinForm(PinKey(x64), platform::Setting(L"Download", PinKey(x64)), L"Java kurulmadı: ");
      Log(L"package from LocalPackage " + *local + L": nothing is downloaded");
      window_.ShowLine(L"Java paketi indirilmeden, kurulumla verilen dosyadan alınıyor: " + *local);
      if (!platform::FileExists(*local))
        throw velmora::Failure(velmora::FailureKind::kRefused,
                               L"Java kurulmadı: [Download] LocalPackage ayarındaki paket dosyası bulunamadı: " + *local);
      run = MakeRunFolder();
      unpack_folder_ = run.Path();
      // The hash, the unpacking and the signature checks of a package of tens of megabytes take seconds on
      // a slow PC: they run on the helper thread while the window keeps answering.
      app::RunAside([&] { InstallPackage(*local, package, run, true); });
      outcome.Succeed(L"the Java installer was started; package from LocalPackage " + *local + L", not downloaded");
      return outcome;
    }

    std::wstring url;
    try {
      url = rules::PackageUrl(platform::RequiredSetting(L"Download", L"Host"), package);
    } catch (const velmora::Failure& e) {
      stop(Prefixed(L"Java indirilemedi: ", e));
      return outcome;
    }
    CheckPin(url, PinKey(x64), platform::Setting(L"Download", PinKey(x64)));
    // A proxy setting that names no proxy is told before anything is requested.
    rules::ParseProxySetting(platform::Setting(L"Download", L"Proxy"));
    LogWhoMayWriteTheProgramFolder();
    // The package comes straight into this run's own folder, which only administrators can write and
    // which is held against renaming from now on: nobody can swap it between the download and its checks.
    run = MakeRunFolder();
    unpack_folder_ = run.Path();
    const std::wstring package_file = run.Path() + L"\\" + package;

    // The wait ends when the download has ended, and when the application terminates. A download that
    // cannot be started is asked for once more.
    const auto max_bytes = static_cast<int64_t>(MaxPackageBytes());
    app::StepOutcome download;
    try {
      download = window_.DownloadAndWait(url, package_file, max_bytes);
    } catch (const velmora::Failure& first) {
      Log(L"download not started: " + LogLine(first) + L"; trying once more");
      try {
        download = window_.DownloadAndWait(url, package_file, max_bytes);
      } catch (const velmora::Failure& e) {
        stop(velmora::Failure(velmora::FailureKind::kFailed, L"Java indirmesi başlatılamadı", e.LogText(), e.Code()));
        return outcome;
      }
    }
    if (!download.Ran()) {
      stop(velmora::Failure(velmora::FailureKind::kCanceled, L"Java indirmesi yarıda kaldı"));  // the program is ending
      return outcome;
    }
    if (const velmora::Failure* failure = download.FailureOf()) {
      // A cancel by the user or the caller needs no word; any other failure is told with its reason.
      if (failure->Kind() == velmora::FailureKind::kCanceled)
        stop(velmora::Failure(velmora::FailureKind::kCanceled, L"Java indirmesi durduruldu"));
      else
        stop(Prefixed(L"Java indirilemedi: ", *failure));
      return outcome;
    }
    if (!platform::FileExists(package_file)) {
      stop(velmora::Failure(velmora::FailureKind::kFailed, L"İndirilen Java paketi diske yazılamadı", package_file));
      return outcome;
    }

    app::RunAside([&] { InstallPackage(package_file, package, run, false); });
    outcome.Succeed(L"the Java installer was started; package downloaded from " + url);
    return outcome;
  } catch (const velmora::Failure& e) {
    stop(e);
  } catch (const std::bad_alloc&) {
    stop(velmora::Failure(L"Java kurulumu için bellek yetersiz"));
  } catch (const std::exception& e) {
    stop(velmora::Failure(velmora::FailureKind::kFailed, L"Java kurulumu beklenmeyen bir hatayla durdu",
                          app::Utf8ToWide(e.what())));
  }
  return outcome;
}

}  // namespace java_fetch
