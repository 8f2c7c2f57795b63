// The Java fetch: download the runtime package for the machine's width, unpack it flat into
// "setup\java", check its installer and start it through "java.bat".
//
// Downloaded code is never run unchecked: a package with a SHA-256 pin in the settings must match it,
// and the installer must pass WinVerifyTrust with a signer chain free of errors before "java.bat" is
// written and started. A failed check is told to the user; the refused files are deleted.
#include <windows.h>

#include "app/app.h"
#include "app/controls.h"
#include "download/download_window.h"
#include "platform/files.h"
#include "platform/launcher.h"
#include "platform/settings.h"
#include "platform/trust.h"
#include "rules/download_url.h"
#include "rules/zip_reader.h"

#include <optional>
#include <utility>
#include <vector>

namespace {

// A failure the user must be told about (the safety checks, a script that cannot be written); other
// failures of the unpacking end the fetch silently.
class TellUser : public app::Error {
 public:
  using app::Error::Error;
};

// The package file as a zip source, read in place.
class FileSource final : public zip::Source {
 public:
  explicit FileSource(const std::wstring& path) {
    file_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS,
                        nullptr);
    if (file_ == INVALID_HANDLE_VALUE) throw app::Error(L"Paket dosyası açılamadı: " + path);
    LARGE_INTEGER size{};
    GetFileSizeEx(file_, &size);
    size_ = static_cast<uint64_t>(size.QuadPart);
  }
  ~FileSource() override { CloseHandle(file_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  uint64_t Size() const override { return size_; }
  void ReadAt(uint64_t offset, void* buf, size_t n) const override {
    auto* out = static_cast<char*>(buf);
    while (n > 0) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      const DWORD want = static_cast<DWORD>(n > (1u << 30) ? (1u << 30) : n);
      DWORD got = 0;
      if (!ReadFile(file_, out, want, &got, &at) || got == 0) throw zip::Error("short read from the package file");
      out += got, offset += got, n -= got;
    }
  }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  uint64_t size_ = 0;
};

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

}  // namespace

void TFDosyaIndir::prcd_javaguncelle(const std::wstring& bits) {
  FetchOutcome.clear();
  auto stop = [&](const std::wstring& reason, bool tell) {
    FetchOutcome = reason;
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

    const std::wstring pin = platform::Setting(L"Download", x64 ? L"Sha256X64" : L"Sha256I586");
    if (!pin.empty() && !platform::SameDigest(platform::Sha256OfFile(package_file), pin)) {
      platform::DeleteFileIfExists(package_file);
      stop(L"İndirilen Java paketi beklenen paket değil (SHA-256 özeti uyuşmuyor); kurulum başlatılmadı", true);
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

  if (!platform::DirectoryExists(unpack)) platform::CreateDir(unpack);
  {
    FileSource source(package_file);
    std::optional<zip::Archive> archive;
    try {
      archive.emplace(source);
    } catch (const zip::Error& e) {
      throw app::Error(L"Java paketi okunamadı (bozuk zip): " + app::Utf8ToWide(e.what()));
    }
    // Every name is checked before anything is written: a package with one unsafe name is refused whole.
    std::vector<std::pair<const zip::Entry*, std::wstring>> files;
    for (const zip::Entry& entry : archive->Entries()) {
      if (ClimbsOut(entry.name))
        throw app::Error(L"Java paketinde klasörün dışını gösteren bir dosya adı var: " + app::Utf8ToWide(entry.name));
      if (entry.is_folder) continue;
      const std::optional<std::string> bare = zip::SafeBareName(entry.name);
      if (!bare) throw app::Error(L"Java paketinde kabul edilmeyen bir dosya adı var: " + app::Utf8ToWide(entry.name));
      files.emplace_back(&entry, unpack + L"\\" + app::Utf8ToWide(*bare));
    }
    for (const auto& [entry, target] : files) {
      try {
        ExtractEntry(*archive, *entry, target);
      } catch (const zip::Error& e) {
        throw app::Error(L"Java paketi açılamadı (bozuk zip): " + app::Utf8ToWide(e.what()));
      }
    }

    platform::DeleteFileIfExists(script);
    if (const std::optional<std::wstring> reason = platform::CheckSignature(installer)) {
      platform::DeleteFileIfExists(installer);
      archive.reset();
      platform::DeleteFileIfExists(package_file);
      throw TellUser(L"Java kurulum dosyası güvenli bulunmadığı için başlatılmadı: " + *reason + L" (" +
                          installer + L")");
    }
    // The line is the bare path; a path with a blank is quoted, since cmd would otherwise take the text
    // before the blank for the command.
    const std::wstring line = installer.find(L' ') == std::wstring::npos ? installer : L"\"" + installer + L"\"";
    try {
      platform::WriteBatchFile(script, line);
    } catch (const app::Error& e) {
      throw TellUser(L"Java kurulumu başlatılamadı: " + e.Message());
    }
    platform::StartBatchHidden(script, L"");
  }  // the archive and its file close here
  platform::DeleteFileIfExists(package_file);
  FetchOutcome.clear();
}
