#include "platform/tool_files.h"

#include <windows.h>

#include <algorithm>

#include "base/log.h"

namespace platform {
namespace {

void PassTime(const ToolFilePause& pause, unsigned ms) {
  if (pause)
    pause(ms);
  else
    Sleep(ms);
}

// The file opened for reading with read sharing only: refused while anybody has it open for writing.
HANDLE OpenClosedFile(const std::wstring& path, ToolFile& look) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) return file;
  look.error = GetLastError();
  switch (look.error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      look.state = ToolFileState::kMissing;
      break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_ACCESS_DENIED:  // also a file that is being deleted or renamed into place
      look.state = ToolFileState::kBeingWritten;
      break;
    default:
      look.state = ToolFileState::kUnreadable;
  }
  return nullptr;
}

struct Stamp {
  unsigned long long size = 0;
  FILETIME written{};
  bool operator==(const Stamp& other) const {
    return size == other.size && CompareFileTime(&written, &other.written) == 0;
  }
};

bool StampOf(HANDLE file, Stamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return false;
  stamp.size = (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp.written = info.ftLastWriteTime;
  return true;
}

}  // namespace

const wchar_t* ToolFileStateText(ToolFileState state) {
  switch (state) {
    case ToolFileState::kMissing: return L"missing";
    case ToolFileState::kBeingWritten: return L"being written";
    case ToolFileState::kChanging: return L"still changing";
    case ToolFileState::kEmpty: return L"empty";
    case ToolFileState::kTooLarge: return L"too large";
    case ToolFileState::kUnreadable: return L"unreadable";
    case ToolFileState::kWhole: return L"whole";
  }
  return L"?";
}

const wchar_t* ToolWaitEndText(ToolWaitEnd end) {
  switch (end) {
    case ToolWaitEnd::kRead: return L"read whole";
    case ToolWaitEnd::kToolEnded: return L"the companion tool ended without it";
    case ToolWaitEnd::kTimedOut: return L"time limit reached";
    case ToolWaitEnd::kStopped: return L"wait stopped";
  }
  return L"?";
}

ToolFile ReadToolFileWhenWhole(const std::wstring& path, unsigned settle_ms, const ToolFilePause& pause,
                               size_t max_bytes) {
  ToolFile look;
  Stamp first;
  {
    HANDLE file = OpenClosedFile(path, look);
    if (!file) return look;
    const bool stamped = StampOf(file, first);
    look.error = stamped ? 0 : GetLastError();
    CloseHandle(file);
    if (!stamped) {
      look.state = ToolFileState::kUnreadable;
      return look;
    }
  }
  if (first.size == 0) {
    look.state = ToolFileState::kEmpty;
    return look;
  }
  PassTime(pause, settle_ms);

  HANDLE file = OpenClosedFile(path, look);
  if (!file) return look;
  Stamp second;
  if (!StampOf(file, second)) {
    look.error = GetLastError();
    look.state = ToolFileState::kUnreadable;
  } else if (!(second == first)) {
    look.state = second.size == 0 ? ToolFileState::kEmpty : ToolFileState::kChanging;
  } else if (second.size > max_bytes) {
    look.state = ToolFileState::kTooLarge;
  } else {
    look.bytes.resize(static_cast<size_t>(second.size));
    size_t done = 0;
    DWORD got = 0;
    while (done < look.bytes.size() &&
           ReadFile(file, look.bytes.data() + done, static_cast<DWORD>(look.bytes.size() - done), &got, nullptr) &&
           got > 0)
      done += got;
    if (done == look.bytes.size()) {
      look.state = ToolFileState::kWhole;
    } else {
      look.error = GetLastError();
      look.state = ToolFileState::kUnreadable;
      look.bytes.clear();
    }
  }
  CloseHandle(file);
  return look;
}

ToolWaitResult WaitForToolFile(const std::wstring& path, const ToolRun* tool, const ToolFileWait& wait) {
  ToolWaitResult result;
  const ULONGLONG started = GetTickCount64();
  bool told_being_written = false;
  for (;;) {
    result.waited_ms = GetTickCount64() - started;
    if (wait.stop && wait.stop()) {
      result.end = ToolWaitEnd::kStopped;
      break;
    }
    // Asked before the look: a tool that ended has written all it will write.
    const bool tool_ended = tool && tool->Ended();
    result.file = ReadToolFileWhenWhole(path, wait.settle_ms, wait.pause);
    result.waited_ms = GetTickCount64() - started;
    if (result.file.state == ToolFileState::kWhole) {
      result.end = ToolWaitEnd::kRead;
      break;
    }
    if (result.file.state == ToolFileState::kBeingWritten && !told_being_written) {
      told_being_written = true;
      app::log::Write(wait.log_source, L"Found but still open for writing, waiting: " + path);
    }
    if (tool_ended) {
      result.end = ToolWaitEnd::kToolEnded;
      break;
    }
    if (result.waited_ms >= wait.limit_ms) {
      result.end = ToolWaitEnd::kTimedOut;
      break;
    }
    PassTime(wait.pause, static_cast<unsigned>(std::min<ULONGLONG>(wait.poll_ms, wait.limit_ms - result.waited_ms)));
  }
  app::log::Write(wait.log_source, path + L": " + ToolWaitEndText(result.end) + L" after " +
                                    std::to_wstring((result.waited_ms + 500) / 1000) + L" s" +
                                    (result.end == ToolWaitEnd::kRead
                                         ? L" (" + std::to_wstring(result.file.bytes.size()) + L" bytes)"
                                         : std::wstring(L"; last look: ") + ToolFileStateText(result.file.state)));
  return result;
}

}  // namespace platform
