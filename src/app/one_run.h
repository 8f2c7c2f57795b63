#pragma once
// One run at a time per PC, across sessions (SYSTEM included): a second copy would share the program
// folder's request, response and report files with the first.
//
// An elevated run keeps its mutex in a private namespace whose boundary is the Administrators group
// (CreateBoundaryDescriptor, AddSIDToBoundaryDescriptor, CreatePrivateNamespace): only a process with
// Administrators in its token can make or open that namespace, so no name a standard user makes (in
// Global\ or anywhere) stands for a run. A run without administrator rights uses Global\ as before (and
// Local\ where it may not make global objects); a standard user can squat that, but can only stop
// their own unelevated runs with it.
#include <windows.h>

#include <string>

namespace app {

class OneRunAtATime {
 public:
  // The name of the mutex inside the namespace or after "Global\" / "Local\".
  static constexpr wchar_t kMutexName[] = L"VelmoraSetup.OneRunAtATime";
  // The private namespace's name (the boundary descriptor carries the same name).
  static constexpr wchar_t kNamespaceName[] = L"VelmoraSetup";

  explicit OneRunAtATime(bool elevated);
  ~OneRunAtATime();
  OneRunAtATime(const OneRunAtATime&) = delete;
  OneRunAtATime& operator=(const OneRunAtATime&) = delete;

  // Another copy holds the mutex (or holds one this account may not open).
  bool OtherRun() const { return other_run_; }
  // For the log: where the mutex lives ("private namespace VelmoraSetup (Administrators)", "Global\...",
  // and why the namespace was not used when it was not).
  const std::wstring& Where() const { return where_; }

 private:
  bool InPrivateNamespace();
  void InGlobalNamespace();

  HANDLE mutex_ = nullptr;
  HANDLE namespace_ = nullptr;
  HANDLE boundary_ = nullptr;
  bool other_run_ = false;
  std::wstring where_;
};

}  // namespace app
