#include "app/one_run.h"

#include <windows.h>

#include <sddl.h>

namespace app {
namespace {

// Looked up by name: older MinGW headers do not declare all of them.
using CreateBoundaryFn = HANDLE(WINAPI*)(LPCWSTR, ULONG);
using AddSidFn = BOOL(WINAPI*)(HANDLE*, PSID);
using DeleteBoundaryFn = VOID(WINAPI*)(HANDLE);
using CreateNamespaceFn = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR);
using OpenNamespaceFn = HANDLE(WINAPI*)(LPVOID, LPCWSTR);
using CloseNamespaceFn = BOOLEAN(WINAPI*)(HANDLE, ULONG);

template <typename Fn>
Fn Kernel32(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

}  // namespace

OneRunAtATime::OneRunAtATime(bool elevated) {
  if (elevated && InPrivateNamespace()) return;
  InGlobalNamespace();
}

bool OneRunAtATime::InPrivateNamespace() {
  const auto create_boundary = Kernel32<CreateBoundaryFn>("CreateBoundaryDescriptorW");
  const auto add_sid = Kernel32<AddSidFn>("AddSIDToBoundaryDescriptor");
  const auto create_namespace = Kernel32<CreateNamespaceFn>("CreatePrivateNamespaceW");
  const auto open_namespace = Kernel32<OpenNamespaceFn>("OpenPrivateNamespaceW");
  if (!create_boundary || !add_sid || !create_namespace || !open_namespace) {
    where_ = L"private namespaces not offered by this Windows; ";
    return false;
  }
  BYTE admins[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof admins;
  boundary_ = create_boundary(kNamespaceName, 0);
  if (!boundary_ || !CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins, &size) ||
      !add_sid(&boundary_, admins)) {
    where_ = L"no boundary descriptor (error " + std::to_wstring(GetLastError()) + L"); ";
    return false;
  }
  // Only Administrators and SYSTEM may open the namespace and what is in it.
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;GA;;;BA)(A;;GA;;;SY)", SDDL_REVISION_1, &sd,
                                                            nullptr)) {
    where_ = L"no security descriptor for the namespace; ";
    return false;
  }
  SECURITY_ATTRIBUTES security{sizeof security, sd, FALSE};
  namespace_ = create_namespace(&security, boundary_, kNamespaceName);
  DWORD error = namespace_ ? 0 : GetLastError();
  if (!namespace_ && error == ERROR_ALREADY_EXISTS) {
    namespace_ = open_namespace(boundary_, kNamespaceName);
    error = namespace_ ? 0 : GetLastError();
  }
  if (!namespace_) {
    LocalFree(sd);
    where_ = L"private namespace not made (error " + std::to_wstring(error) + L"); ";
    return false;
  }
  const std::wstring name = std::wstring(kNamespaceName) + L"\\" + kMutexName;
  mutex_ = CreateMutexW(&security, TRUE, name.c_str());
  error = GetLastError();
  LocalFree(sd);
  other_run_ = error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;
  if (!mutex_ && !other_run_) {
    where_ = L"no mutex in the private namespace (error " + std::to_wstring(error) + L"); ";
    return false;
  }
  where_ = L"private namespace " + std::wstring(kNamespaceName) + L" (Administrators)";
  return true;
}

void OneRunAtATime::InGlobalNamespace() {
  // A mutex that another account made cannot be opened by this one (access denied): that is a run too.
  mutex_ = CreateMutexW(nullptr, TRUE, (std::wstring(L"Global\\") + kMutexName).c_str());
  DWORD error = GetLastError();
  other_run_ = error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;
  where_ += L"Global\\" + std::wstring(kMutexName);
  if (!mutex_ && !other_run_) {
    // Without the right to make global objects: at least one run per session.
    mutex_ = CreateMutexW(nullptr, TRUE, (std::wstring(L"Local\\") + kMutexName).c_str());
    error = GetLastError();
    other_run_ = error == ERROR_ALREADY_EXISTS;
    where_ = L"Local\\" + std::wstring(kMutexName);
  }
}

OneRunAtATime::~OneRunAtATime() {
  if (mutex_) CloseHandle(mutex_);
  if (namespace_) {
    if (const auto close = Kernel32<CloseNamespaceFn>("ClosePrivateNamespace")) close(namespace_, 0);
  }
  if (boundary_) {
    if (const auto remove = Kernel32<DeleteBoundaryFn>("DeleteBoundaryDescriptor")) remove(boundary_);
  }
}

}  // namespace app
