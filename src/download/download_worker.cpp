#include "download/download_worker.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <vector>

#include "app/app.h"
#include "base/callbacks.h"
#include "base/log.h"
#include "platform/files.h"

namespace {

constexpr wchar_t kBridgeClass[] = L"VelmoraDownloadBridge";
constexpr UINT kShowQueued = WM_APP + 1;  // lparam: TUptDownloadThread*
constexpr UINT kWorkerEnded = WM_APP + 2;  // lparam: TUptDownloadThread*
// While workers run, the bridge looks into their outboxes this often: a count waits no longer.
constexpr UINT_PTR kCountTimer = 1;
constexpr UINT kCountIntervalMs = 200;
// A declared length beyond this is not trusted for reserving the body's room up front.
constexpr int64_t kMaxReserve = int64_t{1} << 29;
// Received bytes are gathered up to this much before each write to the file.
constexpr size_t kWriteBatch = 256 * 1024;

// The workers whose thread has started and whose end has not been handled (user-interface thread).
std::vector<TUptDownloadThread*> g_running;

void ShowQueuedOf(TUptDownloadThread* worker) {
  app::CallbackBoundary("download.handover", [&] { worker->ShowQueued(); });
}

LRESULT BridgeMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kShowQueued:
      // Posted before kWorkerEnded, so the worker is still alive here.
      ShowQueuedOf(reinterpret_cast<TUptDownloadThread*>(lparam));
      return 0;
    case WM_TIMER:
      if (wparam == kCountTimer) {
        for (TUptDownloadThread* worker : std::vector<TUptDownloadThread*>(g_running)) ShowQueuedOf(worker);
      }
      return 0;
    case kWorkerEnded: {
      auto* worker = reinterpret_cast<TUptDownloadThread*>(lparam);
      // The thread posts this as its last act; let it finish before its owner may free it.
      WaitForSingleObject(worker->Handle(), INFINITE);
      ShowQueuedOf(worker);  // everything it said comes before its end
      g_running.erase(std::remove(g_running.begin(), g_running.end(), worker), g_running.end());
      if (g_running.empty()) KillTimer(hwnd, kCountTimer);
      if (DownloadEvents* events = worker->events) {
        app::Guard([&] { events->OnEnded(worker); });
      } else if (worker->OnTerminate) {
        auto handler = worker->OnTerminate;
        app::Guard([&] { handler(worker); });
      } else {
        delete worker;
      }
      return 0;
    }
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK BridgeProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return app::CallbackBoundary("download.bridge", LRESULT{0}, [&] { return BridgeMessage(hwnd, message, wparam, lparam); });
}

// One hidden message window per program, made by the user-interface thread on its first download.
HWND Bridge() {
  static HWND bridge = nullptr;
  if (bridge && IsWindow(bridge)) return bridge;
  WNDCLASSEXW wc{sizeof wc};
  wc.lpfnWndProc = &BridgeProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kBridgeClass;
  RegisterClassExW(&wc);
  bridge = CreateWindowExW(0, kBridgeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
  if (!bridge) throw velmora::Failure(L"İndirme için ileti penceresi oluşturulamadı");
  return bridge;
}

// A failure of a Windows call: the user reads the code in the text as before, the log gets it as the
// failure's code too.
velmora::Failure WindowsFailure(const std::wstring& text, DWORD error) {
  return velmora::Failure(velmora::FailureKind::kFailed, text + L" (hata " + std::to_wstring(error) + L")",
                          app::log::ErrorText(error), static_cast<long>(error));
}

std::wstring ErrorText(const std::exception& e) {
  const char* what = e.what();
  return app::Utf8ToWide(what ? what : "");
}

// Where a file download's body goes: a file on disk (written in batches) or the memory stream. A retry
// either continues at Size() or starts over from the first byte.
class BodyTarget {
 public:
  BodyTarget(const std::wstring& path, std::string* memory) : memory_(memory) {
    if (path.empty()) return;
    file_ = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) throw WindowsFailure(L"İndirilen dosya yazılamadı: " + path, GetLastError());
    path_ = path;
    batch_.reserve(kWriteBatch);
  }
  ~BodyTarget() {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  BodyTarget(const BodyTarget&) = delete;
  BodyTarget& operator=(const BodyTarget&) = delete;

  int64_t Size() const { return path_.empty() ? static_cast<int64_t>(memory_->size()) : size_; }

  void Write(const char* data, size_t size, int64_t declared_total) {
    if (file_ == INVALID_HANDLE_VALUE) {
      // The whole body is kept: room for the declared length up front spares the copies (and the
      // doubled peak) of a growing buffer.
      if (memory_->empty() && declared_total > 0)
        memory_->reserve(static_cast<size_t>(std::min<int64_t>(declared_total, kMaxReserve)));
      memory_->append(data, size);
      return;
    }
    size_ += static_cast<int64_t>(size);
    if (batch_.empty() && size >= kWriteBatch / 2) {
      WriteAll(data, size);  // a large piece goes out as it is, without a copy
      return;
    }
    batch_.insert(batch_.end(), data, data + size);
    if (batch_.size() >= kWriteBatch) Flush();
  }

  void Flush() {
    if (file_ == INVALID_HANDLE_VALUE || batch_.empty()) return;
    WriteAll(batch_.data(), batch_.size());
    batch_.clear();
  }

  // The server sends the whole body again: what was kept is dropped.
  void Restart() {
    if (file_ == INVALID_HANDLE_VALUE) {
      memory_->clear();
      return;
    }
    batch_.clear();
    size_ = 0;
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(file_, zero, nullptr, FILE_BEGIN) || !SetEndOfFile(file_))
      throw WindowsFailure(L"İndirilen dosya yazılamadı: " + path_, GetLastError());
  }

  void Close() {
    Flush();
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }

 private:
  void WriteAll(const char* data, size_t size) {
    DWORD written = 0;
    if (!WriteFile(file_, data, static_cast<DWORD>(size), &written, nullptr) || written != size)
      throw WindowsFailure(L"İndirilen dosya yazılamadı: " + path_, GetLastError());
  }

  std::string* memory_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::wstring path_;
  std::vector<char> batch_;
  int64_t size_ = 0;
};

std::wstring Count(int64_t n) { return std::to_wstring(n); }

// A body larger than the run allows, announced by the server or found as its bytes arrive.
velmora::Failure TooLarge(int64_t bytes, int64_t limit, bool announced) {
  const std::wstring allowed = L", izin verilen en çok " + std::to_wstring((limit + (1 << 20) - 1) >> 20) +
                               L" MB (MaxPackageMB ayarı)";
  return velmora::Failure(velmora::FailureKind::kTooLarge, announced ? L"İndirme durduruldu: sunucu dosyanın " + Count(bytes) + L" bayt olduğunu bildiriyor" + allowed
                                       : L"İndirme durduruldu: sunucu şimdiden " + Count(bytes) + L" bayt gönderdi" + allowed);
}

}  // namespace

TUptDownloadThread::TUptDownloadThread(bool create_suspended) {
  bridge_ = Bridge();
  thread_ = CreateThread(nullptr, 0, &TUptDownloadThread::ThreadMain, this, CREATE_SUSPENDED, nullptr);
  if (!thread_) throw WindowsFailure(L"İndirme iş parçacığı oluşturulamadı", GetLastError());
  if (!create_suspended) Resume();
}

TUptDownloadThread::~TUptDownloadThread() {
  g_running.erase(std::remove(g_running.begin(), g_running.end(), this), g_running.end());
  if (thread_) CloseHandle(thread_);
  // A body that was not put in place (a failed or cancelled run) is not kept half-written.
  if (!part_file_.empty()) platform::DeleteFileIfExists(part_file_);
}

void TUptDownloadThread::SaveTo(const std::wstring& target) {
  if (!part_file_.empty()) {
    // The part file lies beside the target: a rename on one volume, retried while a scanner holds the
    // file it has just seen written.
    try {
      platform::RenameFile(part_file_, target);
    } catch (const velmora::Failure& e) {
      throw velmora::Failure(e.Kind(), L"İndirilen dosya yerine konamadı: " + target, e.Detail(), e.Code());
    }
    part_file_.clear();
    return;
  }
  platform::WriteFileBytes(target, body ? *body : std::string());
}

int64_t TUptDownloadThread::FetchFile() {
  if (!body) body = std::make_unique<std::string>();
  if (!file.empty()) {
    // The body goes to disk as it comes, beside its final place: the memory stays small and a retry
    // continues from the bytes already there.
    const size_t slash = file.rfind(L'\\');
    if (slash != std::wstring::npos) {
      const std::wstring folder = file.substr(0, slash + 1);
      if (!platform::DirectoryExists(folder)) platform::CreateDir(folder);
    }
    // Named after this thread: a cancelled worker may still hold its own file while the next download
    // of the same package begins.
    part_file_ = file + L"." + std::to_wstring(GetCurrentThreadId()) + L".part";
  }
  BodyTarget target(part_file_, body.get());
  http->BeginTransfer();
  const size_t retries = http->retry_delays_ms.size();
  const unsigned run = http->Run();
  std::wstring validator;  // of the answer the kept bytes came from
  for (size_t attempt = 0;; ++attempt) {
    const int64_t have = target.Size();
    const int64_t from = validator.empty() ? 0 : have;
    if (from > 0) app::log::Write("download", L"devam: " + Count(from) + L". bayttan, If-Range " + validator);
    try {
      http->GetFrom(
          url, from, validator,
          [&](int64_t start) {
            app::log::Write("download", L"HTTP " + std::to_wstring(http->LastStatus()) + L", uzunluk " +
                                            Count(http->ContentLength()) + L", başlangıç " + Count(start));
            if (start == 0) {
              if (target.Size() > 0) target.Restart();
              validator = http->Validator();
            }
            if (max_bytes > 0 && http->ContentLength() > max_bytes) throw TooLarge(http->ContentLength(), max_bytes, true);
          },
          [&](const char* data, size_t size) {
            if (max_bytes > 0 && target.Size() + static_cast<int64_t>(size) > max_bytes)
              throw TooLarge(target.Size() + static_cast<int64_t>(size), max_bytes, false);
            target.Write(data, size, http->ContentLength());
          });
      target.Close();
      app::log::Write("download", L"bitti: " + Count(target.Size()) + L" bayt");
      return target.Size();
    } catch (const velmora::Failure& e) {
      if (!platform::IsHttpFailure(e)) throw;
      if (e.Kind() == velmora::FailureKind::kTooLarge) {
        // Nothing of an oversized body is kept, not even for the record.
        target.Close();
        if (!part_file_.empty() && !platform::DeleteFileIfExists(part_file_))
          app::log::Write("download", L"part file not deleted: " + part_file_);
        part_file_.clear();
        app::log::Write("download", L"durduruldu: " + e.UserText());
        throw;
      }
      target.Flush();
      app::log::Write("download", L"hata (" + Count(target.Size()) + L" bayt alındı): " + e.UserText());
      if (!e.Transient() || attempt >= retries) throw;
      // A worker cancelled while its request hung comes back after the next download has begun on the
      // same client: it must not try again beside it.
      if (http->Run() != run) throw velmora::Failure(velmora::FailureKind::kCanceled, L"Bağlantı kapatıldı, indirme durduruldu");
    }
    const std::wstring retrying =
        L"Yeniden deneniyor (" + std::to_wstring(attempt + 1) + L"/" + std::to_wstring(retries) + L")...";
    app::log::Write("download", retrying + L" " + std::to_wstring(http->retry_delays_ms[attempt]) + L" ms sonra");
    SayStatus(retrying);
    http->Pause(http->retry_delays_ms[attempt]);
  }
}

void TUptDownloadThread::Resume() {
  if (std::find(g_running.begin(), g_running.end(), this) == g_running.end()) g_running.push_back(this);
  SetTimer(bridge_, kCountTimer, kCountIntervalMs, nullptr);
  ResumeThread(thread_);
}

DWORD WINAPI TUptDownloadThread::ThreadMain(LPVOID parameter) {
  auto* self = static_cast<TUptDownloadThread*>(parameter);
  // Execute turns every error into the outcome; this only guards the hand-over itself.
  if (!app::CallbackBoundary("download.thread", false, [&] {
        self->Execute();
        return true;
      })) {
    if (!self->outcome.Failed())
      self->outcome.Fail(velmora::Failure(velmora::FailureKind::kFailed, L"İndirme beklenmeyen bir hata ile durdu."));
  }
  PostMessageW(self->bridge_, kWorkerEnded, 0, reinterpret_cast<LPARAM>(self));
  return 0;
}

void TUptDownloadThread::Say(Said said) {
  bool tell = false;
  {
    std::lock_guard<std::mutex> lock(outbox_lock_);
    // Of the counts only the newest is kept, after everything said before it.
    if (said.kind == Said::kCount) {
      outbox_.erase(std::remove_if(outbox_.begin(), outbox_.end(), [](const Said& s) { return s.kind == Said::kCount; }),
                    outbox_.end());
    }
    outbox_.push_back(std::move(said));
    // A count waits for the bridge's next look (at most 200 ms); a text is told at once, once.
    tell = outbox_.back().kind != Said::kCount && !told_.exchange(true);
  }
  if (tell) PostMessageW(bridge_, kShowQueued, 0, reinterpret_cast<LPARAM>(this));
}

void TUptDownloadThread::SayStatus(const std::wstring& text) { Say({Said::kStatus, text}); }

void TUptDownloadThread::AddLogLine(const std::wstring& line) { Say({Said::kLogLine, line}); }

void TUptDownloadThread::SayCount(int64_t count) {
  // The client reports every piece it reads (often a few KiB). Each showing repaints the window, which
  // under Wine costs the user-interface thread as much as taking a few megabytes from a fast line, so
  // the newest count waits for the bridge's next look; five a second still read as smooth.
  Say({Said::kCount, {}, count, http ? http->ContentLength() : -1});
}

void TUptDownloadThread::ShowQueued() {
  std::deque<Said> said;
  {
    std::lock_guard<std::mutex> lock(outbox_lock_);
    told_ = false;
    said.swap(outbox_);
  }
  // The listener handles no messages in between, so the worker cannot end (and be freed) meanwhile.
  for (const Said& s : said) {
    if (!events) return;  // given up: what it says reaches nobody
    switch (s.kind) {
      case Said::kStatus:
        events->OnStatus(s.text);
        break;
      case Said::kLogLine:
        events->OnLogLine(s.text);
        break;
      case Said::kCount:
        events->OnCount(s.count, s.length);
        break;
    }
  }
}

void TUptDownloadThread::Execute() {
  outcome.Reset();
  SayStatus(L"Idle");

  std::exception_ptr error;
  try {
    if (!http) throw velmora::Failure(L"İndirme için HTTP istemcisi verilmedi");
    http->on_work = [this](int64_t count) { SayCount(count); };
    http->on_status = [this](const std::wstring& text) { SayStatus(text); };
    received_ = FetchFile();
  } catch (...) {
    error = std::current_exception();
  }

  // Whatever happened: close a connection that is still open, before the error is looked at. A failure
  // to close changes nothing of the outcome; the log keeps it.
  if (http) {
    try {
      if (http->Connected()) http->Disconnect();
    } catch (const velmora::Failure& e) {
      app::log::Write("download", L"closing the connection failed: " + e.LogText());
    } catch (const std::exception& e) {
      app::log::Write("download", L"closing the connection failed: " + ErrorText(e));
    }
    http->on_work = nullptr;
    http->on_status = nullptr;
  }

  if (!error) {
    outcome.Succeed(std::to_wstring(received_) + L" bytes");
    return;
  }
  velmora::Failure failure(L"İndirme bilinmeyen bir hatayla sona erdi");
  try {
    std::rethrow_exception(error);
  } catch (const velmora::Failure& e) {
    if (e.Kind() == velmora::FailureKind::kCanceled) app::log::Write("download", L"iptal edildi");
    if (e.Kind() == velmora::FailureKind::kStalled) app::log::Write("download", L"durdu: " + e.UserText());
    failure = e;
  } catch (const std::bad_alloc&) {
    failure = velmora::Failure(L"İndirilen dosya için bellek yetersiz");
  } catch (const std::exception& e) {
    failure = velmora::Failure(velmora::FailureKind::kFailed, L"İndirme beklenmeyen bir hatayla durdu", ErrorText(e));
  } catch (...) {
    // The failure made above says it: nothing more is known of an error of no known type.
    app::log::Write("download", L"the download ended with an error of no known type");
  }
  // The listener's log gets the reason as the worker's last word.
  AddLogLine(failure.UserText());
  outcome.Fail(failure);
}
