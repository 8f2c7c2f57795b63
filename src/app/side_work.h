#pragma once
// Work that would hold up the user-interface thread (starting a program, file work that may wait on a
// slow disk or a busy system) runs on a helper thread, while the calling thread keeps handling its
// window messages: the windows paint and answer, and nothing else about the caller changes. The caller
// still waits for the work, so its steps keep their order and see the work's result, or its error.
#include <functional>

namespace app {

// Runs `work` on the program's helper thread and handles this thread's window messages until it has
// finished; an exception that `work` throws is thrown again here. Messages handled meanwhile may run
// other handlers of the caller's window (a timer tick, a paint): the caller guards what must not run
// twice. Calls from the helper thread itself, and nested calls, run the work at once.
void RunAside(const std::function<void()>& work);

}  // namespace app
