#include "app/side_work.h"

#include <windows.h>

#include <objbase.h>

#include <exception>

#include "app/app.h"
#include "base/callbacks.h"

namespace app {
namespace {

// One helper thread for the program, made on first use and left running (waiting) until the program
// ends. One piece of work at a time: the user-interface thread is the only caller and waits for it.
struct Helper {
  HANDLE thread = nullptr;
  DWORD thread_id = 0;
  HANDLE start = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const std::function<void()>* work = nullptr;
  std::exception_ptr error;
};

Helper& TheHelper() {
  static Helper* helper = new Helper;  // never destroyed: the thread may still wait on its events at exit
  return *helper;
}

DWORD WINAPI HelperMain(LPVOID parameter) {
  auto& helper = *static_cast<Helper*>(parameter);
  // The shell's start of a program may use COM.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  for (;;) {
    WaitForSingleObject(helper.start, INFINITE);
    // Every failure travels back to the caller; nothing may leave this thread function.
    CallbackBoundary("app.side_work", [&] {
      try {
        (*helper.work)();
      } catch (...) {
        helper.error = std::current_exception();
      }
    });
    SetEvent(helper.done);
  }
}

bool g_busy = false;  // work is under way (read and written on the calling thread only)

}  // namespace

void RunAside(const std::function<void()>& work) {
  Helper& helper = TheHelper();
  if (g_busy || GetCurrentThreadId() == helper.thread_id || !helper.start || !helper.done) {
    work();
    return;
  }
  if (!helper.thread) {
    helper.thread = CreateThread(nullptr, 256 * 1024, &HelperMain, &helper, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                 &helper.thread_id);
    if (!helper.thread) {
      work();  // without a helper the work runs here, as it always could
      return;
    }
  }
  g_busy = true;
  helper.work = &work;
  helper.error = nullptr;
  SetEvent(helper.start);
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjects(1, &helper.done, FALSE, INFINITE, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) break;
    if (woke == WAIT_FAILED) {
      WaitForSingleObject(helper.done, INFINITE);
      break;
    }
    ProcessMessages();
  }
  g_busy = false;
  helper.work = nullptr;
  if (helper.error) {
    const std::exception_ptr error = helper.error;
    helper.error = nullptr;
    std::rethrow_exception(error);
  }
}

}  // namespace app
