// The client's calls: a transfer and its pauses, a text fetched or a form posted.
#include "platform/http_client.h"

#include "base/text.h"
#include "rules/text_rules.h"

namespace platform {
namespace {

UINT CodePageOf(const std::wstring& content_type) {
  const std::wstring lower = rules::AsciiLower(content_type);
  const size_t at = lower.find(L"charset=");
  if (at == std::wstring::npos) return CP_ACP;
  std::wstring name = lower.substr(at + 8);
  if (const size_t end = name.find_first_of(L"; "); end != std::wstring::npos) name.resize(end);
  if (!name.empty() && name.front() == L'"') name = name.substr(1, name.find(L'"', 1) - 1);
  if (name == L"utf-8" || name == L"utf8") return CP_UTF8;
  if (name == L"iso-8859-1" || name == L"latin1") return 28591;
  if (name == L"iso-8859-9" || name == L"latin5") return 28599;
  if (name.rfind(L"windows-", 0) == 0) return static_cast<UINT>(_wtoi(name.c_str() + 8));
  if (name == L"us-ascii") return 20127;
  return CP_ACP;
}

// A body in the code page its answer named; one Windows cannot read in that code page is read in the
// ANSI code page.
std::wstring Decode(const std::string& bytes, UINT code_page) {
  std::wstring text = app::DecodeText(bytes, code_page);
  if (text.empty() && !bytes.empty()) text = app::DecodeText(bytes, CP_ACP);
  return text;
}

}  // namespace

std::string HttpClient::EncodeFormLines(const std::vector<std::wstring>& lines) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '&';
    const std::string line = app::WideToUtf8(lines[i]);
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      out += line;
      continue;
    }
    out.append(line, 0, eq + 1);
    for (size_t k = eq + 1; k < line.size(); ++k) {
      const unsigned char c = static_cast<unsigned char>(line[k]);
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
          c == '_' || c == '~') {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
      }
    }
  }
  return out;
}

void HttpClient::BeginTransfer() {
  watch_.Start(GetTickCount64());
  moved_ = 0;
  proxy_known_ = false;  // each transfer finds its proxy anew
}

void HttpClient::GetFrom(const std::wstring& url, int64_t from, const std::wstring& validator,
                         const std::function<void(int64_t start)>& on_start,
                         const std::function<void(const char*, size_t)>& sink) {
  Resume resume{from, validator, &on_start};
  Request(L"GET", url, {}, {}, sink, nullptr, &resume);
}

std::wstring HttpClient::Validator() const { return !etag_.empty() ? etag_ : last_modified_; }

void HttpClient::Pause(int ms) {
  const uint64_t until = GetTickCount64() + static_cast<uint64_t>(ms > 0 ? ms : 0);
  for (;;) {
    const uint64_t now = GetTickCount64();
    if (watch_.Stalled(now, stall_window_ms, stall_min_bytes_per_second)) ThrowStalled();
    if (now >= until) return;
    uint64_t wait = until - now;
    const uint64_t stall = watch_.MsUntilStall(now, stall_window_ms, stall_min_bytes_per_second);
    if (stall + 1 < wait) wait = stall + 1;
    if (WaitForSingleObject(cancel_event_, static_cast<DWORD>(wait)) == WAIT_OBJECT_0 || disconnected_)
      ThrowCanceled();
  }
}

std::wstring HttpClient::GetText(const std::wstring& url) {
  std::string body;
  std::wstring type;
  Request(L"GET", url, {}, {}, [&](const char* p, size_t n) { body.append(p, n); }, &type);
  return Decode(body, CodePageOf(type));
}

std::wstring HttpClient::PostForm(const std::wstring& url, const std::vector<std::wstring>& lines) {
  std::string body;
  std::wstring type;
  Request(L"POST", url, EncodeFormLines(lines), L"application/x-www-form-urlencoded",
          [&](const char* p, size_t n) { body.append(p, n); }, &type);
  return Decode(body, CodePageOf(type));
}

}  // namespace platform
