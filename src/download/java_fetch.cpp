// The Java fetch: download the runtime package for the machine's width, unpack it flat into
// "setup\java", check what it holds and start its installer through "java.bat".
//
// Downloaded code is never run unchecked, and what is checked is what runs:
// - the package is read through one handle that nobody may change while it is open: its SHA-256 is
//   taken and it is unpacked from the same bytes; a package with a pin in the settings must match it;
// - before a byte is written, the sizes its entries declare are checked (the whole, and each entry
//   against its stored size), and "setup\java" is emptied, so no file of an earlier run stays there;
// - the installer, and unless the whole package matched its pin every other file that Windows could
//   load or run as code, must carry a valid, unrevoked signature of the expected publisher with no bytes
//   beside it that it does not cover (platform/trust.h); otherwise the package is refused whole and its
//   files are deleted;
// - the installer, the other code files and "java.bat" are checked and started through handles that
//   deny writing and deleting, and stay locked until the started script has ended; "java.bat" runs
//   through the system's cmd without AutoRun or delayed expansion (platform/launcher.h), and every
//   value in its line passed the batch checks.
// A failed check is told to the user, naming the check.
#include <windows.h>

#include "app/app.h"
#include "app/controls.h"
#include "app/log.h"
#include "download/download_window.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/settings.h"
#include "platform/trust.h"
#include "rules/download_url.h"
#include "rules/package_rules.h"
#include "rules/zip_reader.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

// A failure the user must be told about (the safety checks, a script that cannot be written or
// started); other failures of the unpacking end the fetch silently.
class TellUser : public app::Error {
 public:
  using app::Error::Error;
};

void Log(const std::wstring& text) { app::log::Write("download", text); }

// The package as a zip source, read through its locked handle.
class LockedSource final : public zip::Source {
 public:
  explicit LockedSource(const platform::LockedFile& file) : file_(file), size_(file.Size()) {}
  uint64_t Size() const override { return size_; }
  void ReadAt(uint64_t offset, void* buf, size_t n) const override {
    if (!file_.ReadAt(offset, buf, n)) throw zip::Error("short read from the package file");
  }

 private:
  const platform::LockedFile& file_;
  uint64_t size_;
};

std::string Sha256Of(const platform::LockedFile& file) {
  platform::Sha256 hash;
  std::vector<char> buffer(1 << 20);
  const uint64_t size = file.Size();
  for (uint64_t at = 0; at < size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size - at));
    if (!file.ReadAt(at, buffer.data(), n)) throw app::Error(L"Java paketi okunamadı: " + file.Path());
    hash.Add(buffer.data(), n);
    at += n;
  }
  return hash.HexDigest();
}

// Writes one entry to a temporary file beside its target and then puts it in place, so that a damaged
// entry never leaves a half-written file under the real name.
void ExtractEntry(const zip::Archive& archive, const zip::Entry& entry, const std::wstring& target) {
  const std::wstring part = target + L".part";
  HANDLE out = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) throw app::Error(L"Dosya yazılamadı: " + target);
  try {
    archive.Extract(entry, [&](const void* data, size_t size) {
      DWORD written = 0;
      if (!WriteFile(out, data, static_cast<DWORD>(size), &written, nullptr) || written != size)
        throw app::Error(L"Dosya yazılamadı: " + target);
    });
  } catch (...) {
    CloseHandle(out);
    DeleteFileW(part.c_str());
    throw;
  }
  CloseHandle(out);
  if (!MoveFileExW(part.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(part.c_str());
    throw app::Error(L"Dosya yazılamadı: " + target);
  }
}

std::wstring ReplaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A stored name that tries to leave the unpack folder: a ".." part, a drive or a root. Flattening would
// make it harmless, but such a package was not made by the maker's tools and is refused whole.
bool ClimbsOut(const std::string& name) {
  if (name.empty()) return false;
  if (name.front() == '/' || name.front() == '\\' || name.find(':') != std::string::npos) return true;
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of("/\\", start);
    if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

bool IsFinal(TDownloadState state) { return state == dsFinished || state == dsFailed || state == dsCanceled; }

// [Download] MaxPackageMB: what a runtime package may hold once unpacked; the default when unset or
// not a positive whole number.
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

// [Download] Publisher and PublisherThumbprints: who must have signed the code of the package.
platform::Publisher ExpectedPublisher() {
  platform::Publisher publisher;
  std::wstring name = platform::Setting(L"Download", L"Publisher");
  while (!name.empty() && (name.back() == L' ' || name.back() == L'\t')) name.pop_back();
  while (!name.empty() && (name.front() == L' ' || name.front() == L'\t')) name.erase(0, 1);
  publisher.name = name.empty() ? platform::kDefaultPublisher : name;
  publisher.thumbprints = platform::ParseThumbprints(platform::Setting(L"Download", L"PublisherThumbprints"));
  return publisher;
}

std::wstring Megabytes(uint64_t bytes) { return std::to_wstring((bytes + (1u << 20) - 1) >> 20) + L" MB"; }

std::wstring Ascii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring FileName(const std::wstring& path) { return path.substr(path.rfind(L'\\') + 1); }

// [Download] SilentArgs: the switches that make the runtime's installer run without a person.
std::wstring SilentSwitches() {
  std::wstring text = platform::Setting(L"Download", L"SilentArgs");
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.pop_back();
  while (!text.empty() && (text.front() == L' ' || text.front() == L'\t')) text.erase(0, 1);
  return text.empty() ? std::wstring(L"/s") : text;
}

// The cmd that runs the last java.bat started (SYNCHRONIZE only).
HANDLE g_installer_script = nullptr;

// The check of one code file through its locked handle; logs the signer and the outcome.
std::optional<std::wstring> CheckCodeFile(const platform::LockedFile& file, const platform::Publisher& publisher) {
  if (!file.IsOpen()) {
    Log(L"check " + FileName(file.Path()) + L": cannot open (error " + std::to_wstring(file.Error()) + L")");
    return std::wstring(L"dosya bulunamadı");
  }
  platform::Signer signer;
  const std::optional<std::wstring> reason = platform::CheckSignature(file.Handle(), file.Path(), publisher, &signer);
  Log(L"check " + FileName(file.Path()) + L": signer \"" + signer.subject + L"\" sha1 " + Ascii(signer.sha1) +
      (signer.revocation.empty() ? L"" : L", revocation " + signer.revocation) + L": " +
      (reason ? L"refused, " + *reason : std::wstring(L"passed")));
  return reason;
}

}  // namespace

bool TFDosyaIndir::InstallerRunning() {
  return g_installer_script && WaitForSingleObject(g_installer_script, 0) == WAIT_TIMEOUT;
}

void TFDosyaIndir::prcd_javaguncelle(const std::wstring& bits) {
  FetchOutcome.clear();
  auto stop = [&](const std::wstring& reason, bool tell) {
    FetchOutcome = reason;
    Log(L"fetch stopped: " + reason);
    app::MemoAdd(Memo1, reason);
    if (tell) app::ShowErrorBox(app::WithFullStop(reason));
  };
  try {
    const bool x64 = bits == L"64";
    const std::wstring package = x64 ? L"jre-7u60-windows-x64.zip" : L"jre-7u60-windows-i586.zip";
    const std::wstring setup = app::ProgramFolder() + L"setup";
    const std::wstring package_file = setup + L"\\" + package;
    std::wstring url;
    try {
      url = rules::PackageUrl(platform::RequiredSetting(L"Download", L"Host"), package);
    } catch (const app::Error& e) {
      stop(L"Java indirilemedi: " + e.Message(), true);
      return;
    }
    if (!platform::DirectoryExists(setup)) platform::CreateDir(setup);
    // A package left by an earlier run must not stand in for this download when it cannot be written.
    platform::DeleteFileIfExists(package_file);

    // The wait ends on every final state of the download, and when the application terminates.
    auto download = [&] {
      StartDownload(url, package_file);
      while (!IsFinal(DownloadState) && !app::Terminated()) WaitWithMessages(100);
    };
    try {
      download();
    } catch (...) {
      try {
        download();
      } catch (...) {
        stop(L"Java indirmesi başlatılamadı", false);
        return;
      }
    }

    switch (DownloadState) {
      case dsFinished:
        break;
      case dsCanceled:
        // A cancel by the caller needs no word; a network or HTTP failure is told with its reason.
        if (CancelRequested)
          stop(L"Java indirmesi durduruldu", false);
        else
          stop(L"Java indirilemedi: " + LastDownloadError, true);
        return;
      case dsFailed:
        stop(L"Java indirilemedi", false);  // the error box has been shown
        return;
      default:
        stop(L"Java indirmesi yarıda kaldı", false);  // the application is terminating
        return;
    }
    if (!platform::FileExists(package_file)) {
      stop(L"İndirilen Java paketi diske yazılamadı: " + LastDownloadError, true);
      return;
    }

    InstallJavaPackage(package);
  } catch (const TellUser& e) {
    stop(e.Message(), true);
  } catch (const app::Error& e) {
    stop(e.Message(), false);
  } catch (const std::exception& e) {
    stop(app::Utf8ToWide(e.what()), false);
  } catch (...) {
    stop(L"Java kurulumu bilinmeyen bir hatayla durdu", false);
  }
}

void TFDosyaIndir::InstallJavaPackage(const std::wstring& package_name) {
  const std::wstring setup = app::ProgramFolder() + L"setup\\";
  const std::wstring unpack = setup + L"java";
  const std::wstring package_file = setup + package_name;
  const std::wstring installer = unpack + L"\\" + ReplaceAll(package_name, L".zip", L".exe");
  const std::wstring script = unpack + L"\\java.bat";
  const bool x64 = package_name == L"jre-7u60-windows-x64.zip";

  platform::LockedFile package(package_file);
  if (!package.IsOpen()) throw app::Error(L"Paket dosyası açılamadı: " + package_file);
  // Refusing a package: its file goes, and the user reads which check failed.
  auto refuse = [&](const std::wstring& message) {
    package.Close();
    platform::DeleteFileIfExists(package_file);
    throw TellUser(message);
  };

  const std::string digest = Sha256Of(package);
  Log(L"package " + package_name + L": " + std::to_wstring(package.Size()) + L" bytes, SHA-256 " + Ascii(digest));
  const std::wstring pin = platform::Setting(L"Download", x64 ? L"Sha256X64" : L"Sha256I586");
  const bool pinned = !pin.empty();
  if (pinned && !platform::SameDigest(digest, pin)) {
    Log(L"package refused: SHA-256 differs from the pin");
    refuse(L"İndirilen Java paketi beklenen paket değil (SHA-256 özeti uyuşmuyor); kurulum başlatılmadı");
  }

  LockedSource source(package);
  std::optional<zip::Archive> archive;
  try {
    archive.emplace(source);
  } catch (const zip::Error& e) {
    throw app::Error(L"Java paketi okunamadı (bozuk zip): " + app::Utf8ToWide(e.what()));
  }
  // Every name and size is checked before anything is written: a package with one unsafe entry is
  // refused whole.
  std::vector<std::pair<const zip::Entry*, std::wstring>> files;
  for (const zip::Entry& entry : archive->Entries()) {
    if (ClimbsOut(entry.name))
      throw app::Error(L"Java paketinde klasörün dışını gösteren bir dosya adı var: " + app::Utf8ToWide(entry.name));
    if (entry.is_folder) continue;
    const std::optional<std::string> bare = zip::SafeBareName(entry.name);
    if (!bare) throw app::Error(L"Java paketinde kabul edilmeyen bir dosya adı var: " + app::Utf8ToWide(entry.name));
    files.emplace_back(&entry, unpack + L"\\" + app::Utf8ToWide(*bare));
  }
  const uint64_t max_bytes = MaxPackageBytes();
  if (const auto size = package::CheckDeclaredSizes(archive->Entries(), max_bytes)) {
    archive.reset();
    if (size->kind == package::SizeRefusal::kTotalTooLarge) {
      Log(L"package refused: declares " + std::to_wstring(size->declared) + L" bytes, limit " +
          std::to_wstring(max_bytes));
      refuse(L"Java paketi reddedildi: açıldığında " + Megabytes(size->declared) +
             L" tutacağını bildiriyor, izin verilen en çok " + Megabytes(max_bytes) + L" (MaxPackageMB ayarı)");
    }
    Log(L"package refused: entry " + app::Utf8ToWide(size->entry) + L" declares " + std::to_wstring(size->declared) +
        L" bytes in " + std::to_wstring(size->stored) + L" stored");
    refuse(L"Java paketi reddedildi: \"" + app::Utf8ToWide(size->entry) + L"\" dosyası açıldığında " +
           std::to_wstring(size->declared) + L" bayt tutacağını bildiriyor, pakette ise " +
           std::to_wstring(size->stored) + L" bayt; bu, izin verilen 200 katın üstünde");
  }

  // Nothing of an earlier run may stay beside the installer. A link put in place of the folder is
  // removed, not followed.
  const DWORD attributes = GetFileAttributesW(unpack.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    RemoveDirectoryW(unpack.c_str());
  if (!platform::DirectoryExists(unpack)) platform::CreateDir(unpack);
  if (!platform::EmptyFolder(unpack)) {
    Log(L"unpack folder could not be emptied: " + unpack);
    throw TellUser(L"Java kurulumu başlatılmadı: \"" + unpack +
                   L"\" klasöründe önceki bir kurulumdan kalan dosyalar silinemedi (o kurulum hâlâ çalışıyor olabilir)");
  }
  for (const auto& [entry, target] : files) {
    try {
      ExtractEntry(*archive, *entry, target);
    } catch (const zip::Error& e) {
      throw app::Error(L"Java paketi açılamadı (bozuk zip): " + app::Utf8ToWide(e.what()));
    }
  }
  Log(L"unpacked " + std::to_wstring(files.size()) + L" files into " + unpack);

  // The checks, each through the handle that then stays locked until the script has ended.
  const platform::Publisher publisher = ExpectedPublisher();
  std::vector<platform::LockedFile> locks;
  platform::LockedFile installer_lock(installer);
  auto refuse_unpacked = [&](const std::wstring& message) {
    locks.clear();
    installer_lock.Close();
    archive.reset();
    platform::EmptyFolder(unpack);
    refuse(message);
  };
  if (const auto reason = CheckCodeFile(installer_lock, publisher)) {
    refuse_unpacked(L"Java kurulum dosyası güvenli bulunmadığı için başlatılmadı: " + *reason + L" (" + installer + L")");
  }
  std::map<std::wstring, bool> seen;  // a name given twice in the package is one file on disk
  for (const auto& [entry, target] : files) {
    if (target == installer || !seen.emplace(target, true).second) continue;
    platform::LockedFile file(target);
    char head[2] = {};
    const bool has_head = file.IsOpen() && file.Size() >= 2 && file.ReadAt(0, head, 2);
    const std::string bare = app::WideToUtf8(FileName(target));
    // What the file holds now, read through the lock, says whether it is code.
    if (!file.IsOpen() || package::IsCodeFile(bare, has_head ? std::string_view(head, 2) : std::string_view())) {
      if (pinned) {
        Log(L"check " + FileName(target) + L": covered by the package's SHA-256 pin");
      } else if (const auto reason = CheckCodeFile(file, publisher)) {
        file.Close();
        refuse_unpacked(L"Java paketi reddedildi, hiçbir dosyası başlatılmadı: paketteki \"" + FileName(target) +
                        L"\" dosyası güvenli bulunmadı: " + *reason);
      }
      locks.push_back(std::move(file));
    }
  }

  // The line always quotes the path, and doubles "%", which cmd expands even inside quotes. An
  // unattended run adds the installer's silent switches after it.
  const std::wstring switches = SilentInstaller ? SilentSwitches() : std::wstring();
  try {
    platform::CheckBatchValue(installer, L"Java kurulum dosyasının yolu");
    if (!switches.empty()) platform::CheckBatchValue(switches, L"[Download] SilentArgs ayarı", true);
  } catch (const app::Error& e) {
    refuse_unpacked(L"Java kurulumu başlatılamadı: " + e.Message());
  }
  const std::optional<std::wstring> line = package::BatchLineFor(installer, switches);
  if (!line) refuse_unpacked(L"Java kurulumu başlatılamadı: klasör yolu komut dosyasına güvenle yazılamıyor: " + installer);
  try {
    platform::WriteBatchFile(script, *line);
  } catch (const app::Error& e) {
    Log(L"java.bat not written: " + e.Message());
    throw TellUser(L"Java kurulumu başlatılamadı: " + e.Message());
  }
  platform::LockedFile script_lock(script);
  {
    const std::string wanted = platform::EncodeText(*line, CP_OEMCP) + "\r\n";
    std::string held(wanted.size(), '\0');
    if (!script_lock.IsOpen() || script_lock.Size() != wanted.size() || !script_lock.ReadAt(0, held.data(), held.size()) ||
        held != wanted) {
      Log(L"java.bat changed after it was written");
      throw TellUser(L"Java kurulumu başlatılamadı: \"" + script + L"\" yazıldıktan sonra değiştirildi");
    }
  }
  if (BeforeInstallerStart) BeforeInstallerStart(installer, script);

  DWORD error = 0;
  HANDLE process = platform::StartBatch(script, unpack, &error);
  if (!process) {
    Log(L"java.bat start failed, Windows error " + std::to_wstring(error));
    throw TellUser(L"Java kurulumu başlatılamadı: \"" + script + L"\" çalıştırılamadı (Windows hata kodu " +
                   std::to_wstring(error) + L")");
  }
  Log(L"java.bat started: " + platform::BatchCommandLine(script) + L"; its line: " + *line);
  // cmd waits in java.bat for the installer: while it runs, the installer does.
  if (g_installer_script) CloseHandle(g_installer_script);
  g_installer_script = nullptr;
  DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &g_installer_script, SYNCHRONIZE, FALSE, 0);
  std::vector<HANDLE> held{installer_lock.Release(), script_lock.Release()};
  for (platform::LockedFile& lock : locks) held.push_back(lock.Release());
  platform::HoldUntilExit(process, std::move(held));

  archive.reset();
  package.Close();
  platform::DeleteFileIfExists(package_file);
  FetchOutcome.clear();
}
