#include "platform/shell_link.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "base/error.h"
#include "platform/run_identity.h"

namespace platform {
namespace {

// Releases a COM interface pointer at the end of its scope.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (p_) p_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  void** out() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

std::wstring HexCode(HRESULT result) {
  wchar_t text[16];
  wsprintfW(text, L"0x%08X", static_cast<unsigned>(result));
  return text;
}

std::wstring DesktopFolder(HWND owner, int csidl) {
  PIDLIST_ABSOLUTE list = nullptr;
  const HRESULT located = SHGetSpecialFolderLocation(owner, csidl, &list);
  if (FAILED(located) || !list) {
    throw velmora::Failure(L"Masaüstü klasörü bulunamadı (" + HexCode(located) + L")");
  }
  wchar_t path[MAX_PATH + 1] = {};
  const BOOL named = SHGetPathFromIDListW(list, path);
  CoTaskMemFree(list);
  if (!named || !path[0]) throw velmora::Failure(L"Masaüstü klasörünün yolu alınamadı");
  std::wstring folder = path;
  while (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
  return folder;
}

}  // namespace

std::wstring UserDesktopFolder(HWND owner) { return DesktopFolder(owner, CSIDL_DESKTOP); }

std::wstring CommonDesktopFolder(HWND owner) { return DesktopFolder(owner, CSIDL_COMMON_DESKTOPDIRECTORY); }

ShortcutDesktop DesktopForShortcut(HWND owner) {
  const rules::DesktopChoice choice = rules::ChooseDesktop(ReadRunIdentity());
  return {choice.common ? CommonDesktopFolder(owner) : UserDesktopFolder(owner), choice.common, choice.reason};
}

void SaveShellLink(const std::wstring& link_path, const ShellLink& link) {
  ComRef<IShellLinkW> shell_link;
  const HRESULT created =
      CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, shell_link.out());
  if (FAILED(created)) {
    throw velmora::Failure(L"Kısayol nesnesi oluşturulamadı (" + HexCode(created) + L")");
  }
  ComRef<IPersistFile> file;
  const HRESULT queried = shell_link->QueryInterface(IID_IPersistFile, file.out());
  if (FAILED(queried)) {
    throw velmora::Failure(L"Kısayol nesnesi dosyaya kaydedilemiyor (" + HexCode(queried) + L")");
  }
  HRESULT result = shell_link->SetPath(link.target.c_str());
  if (SUCCEEDED(result)) result = shell_link->SetArguments(link.arguments.c_str());
  if (SUCCEEDED(result)) result = shell_link->SetShowCmd(link.show_command);
  if (SUCCEEDED(result)) result = shell_link->SetWorkingDirectory(link.working_folder.c_str());
  if (SUCCEEDED(result)) result = file->Save(link_path.c_str(), FALSE);
  if (FAILED(result)) {
    throw velmora::Failure(L"\"" + link_path + L"\" kısayolu oluşturulamadı (" + HexCode(result) + L")");
  }
}

}  // namespace platform
