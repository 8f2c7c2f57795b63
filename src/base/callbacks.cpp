#include "base/callbacks.h"

#include <windows.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>

#include "base/error.h"
#include "base/log.h"
#include "base/text.h"

namespace app {
namespace {

// Static initialisation runs on the thread that starts the program: the user-interface thread.
const DWORD g_ui_thread = GetCurrentThreadId();
std::atomic<const char*> g_injected{nullptr};
bool g_box_open = false;  // user-interface thread only
std::atomic<FailureBox> g_failure_box{nullptr};

}  // namespace

void ReportCallbackFailure(const char* where) noexcept {
  try {
    const velmora::Failure failure = CurrentFailure();
    const std::wstring& text = failure.UserText();
    log::Write("wizard", L"Hata (" + Utf8ToWide(where) + L"): " + failure.LogText());
    const FailureBox box = g_failure_box.load(std::memory_order_acquire);
    if (!box || GetCurrentThreadId() != g_ui_thread || g_box_open) return;
    g_box_open = true;
    try {
      box(WithFullStop(text));
    } catch (...) {
      log::Write("wizard", L"The error box could not be shown: " + CurrentExceptionMessage());
    }
    g_box_open = false;
  } catch (...) {
    // Out of memory while reporting: nothing more can be said, and the callback still returns.
  }
}

void SetCallbackFailureBox(FailureBox box) { g_failure_box.store(box, std::memory_order_release); }

void FailurePoint(const char* where) {
  const char* armed = g_injected.load(std::memory_order_acquire);
  if (!armed || std::strcmp(armed, where) != 0) return;
  if (!g_injected.compare_exchange_strong(armed, nullptr)) return;
  throw std::runtime_error(std::string("Sınama hatası: ") + where);
}

void InjectCallbackFailure(const char* where) { g_injected.store(where, std::memory_order_release); }

}  // namespace app
