#pragma once
// The edge between Windows and our code. Every function that Windows calls back (window and subclass
// procedures, dialog callbacks, the WinHTTP status callback, thread entry points) runs its body through
// CallbackBoundary. The 32-bit program unwinds exceptions with tables that cannot pass through system
// frames, so an exception that left such a function would end the process on the spot.
#include <exception>
#include <string>

namespace app {

// Reports the exception in flight, then returns: it goes to the log, and on the user-interface thread it
// is also shown through the failure box (one box at a time, so a failing paint cannot stack them up); on
// any other thread the thread's own code turns the failure into its final state. Call only inside a
// catch block.
void ReportCallbackFailure(const char* where) noexcept;

// Who shows a callback's failure to the user: the application layer puts its error box here when the
// program starts. Without one, a failure is only logged.
using FailureBox = void (*)(const std::wstring& text);
void SetCallbackFailureBox(FailureBox box);

// Throws when a test has asked the callback `where` to fail (once). Costs one atomic read otherwise.
void FailurePoint(const char* where);
// Makes the next entry into the callback `where` throw; nullptr disarms. For tests only.
void InjectCallbackFailure(const char* where);

template <class R, class F>
R CallbackBoundary(const char* where, R fallback, F&& body) noexcept {
  try {
    FailurePoint(where);
    return body();
  } catch (...) {
    ReportCallbackFailure(where);
    return fallback;
  }
}

template <class F>
void CallbackBoundary(const char* where, F&& body) noexcept {
  try {
    FailurePoint(where);
    body();
  } catch (...) {
    ReportCallbackFailure(where);
  }
}

}  // namespace app
