#include "support/tds_support.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "app/app.h"
#include "platform/files.h"

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Decodes the JSON string that starts at text[at] (the opening quote); at ends after the closing one.
std::wstring DecodeJsonString(const std::string& text, size_t& at) {
  std::string utf8;
  ++at;
  while (at < text.size() && text[at] != '"') {
    char c = text[at++];
    if (c != '\\') {
      utf8.push_back(c);
      continue;
    }
    const char e = text[at++];
    switch (e) {
      case 'n': utf8.push_back('\n'); break;
      case 'r': utf8.push_back('\r'); break;
      case 't': utf8.push_back('\t'); break;
      case 'b': utf8.push_back('\b'); break;
      case 'f': utf8.push_back('\f'); break;
      case 'u': {
        unsigned code = std::stoul(text.substr(at, 4), nullptr, 16);
        at += 4;
        if (code >= 0xD800 && code < 0xDC00 && text.compare(at, 2, "\\u") == 0) {
          const unsigned low = std::stoul(text.substr(at + 2, 4), nullptr, 16);
          at += 6;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        std::wstring w;
        if (code >= 0x10000) {
          w.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
          w.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
          w.push_back(static_cast<wchar_t>(code));
        }
        utf8 += app::WideToUtf8(w);
        break;
      }
      default: utf8.push_back(e); break;  // \" \\ \/
    }
  }
  ++at;
  return app::Utf8ToWide(utf8);
}

std::vector<std::wstring> SplitLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(L"\r\n", start);
    lines.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) return lines;
    start = end + 2;
  }
}

}  // namespace

std::string DatabasePeersMissing() {
  for (const char* name : {"VELMORA_TDS_PORT", "VELMORA_TDS_SCRIPT", "VELMORA_TDS_RECORD", "VELMORA_ODBC_WORK"})
    if (Env(name).empty())
      return std::string(name) + " is not set: run the database tests through tests/support/with_database_peers.sh";
  return "";
}

std::wstring TdsConnectionStringWithPassword(const std::wstring& password) {
  return L"Driver={ODBC Driver 17 for SQL Server};Server=127.0.0.1," + app::Utf8ToWide(Env("VELMORA_TDS_PORT")) +
         L";UID=" + app::Utf8ToWide(Env("VELMORA_TDS_USER")) + L";PWD=" + password + L";TDS_Version=7.4;";
}

std::wstring TdsConnectionString() {
  return TdsConnectionStringWithPassword(app::Utf8ToWide(Env("VELMORA_TDS_PASSWORD")));
}

std::wstring DeadServerConnectionString() {
  // Port 1 on the loopback: refused at once.
  return L"Driver={ODBC Driver 17 for SQL Server};Server=127.0.0.1,1;UID=sa;PWD=x;TDS_Version=7.4;";
}

std::wstring WindowsPathOf(const std::string& linux_path) {
  std::wstring path = L"Z:" + app::Utf8ToWide(linux_path);
  for (auto& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

std::string OdbcScratchFolder() { return Env("VELMORA_ODBC_WORK"); }

void SetTdsScript(const std::string& json) {
  const std::wstring target = WindowsPathOf(Env("VELMORA_TDS_SCRIPT"));
  const std::wstring temporary = target + L".new";
  platform::WriteFileBytes(temporary, json);
  MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::vector<std::string> TdsRecord::NewLines() const {
  const std::string all = platform::ReadFileBytes(WindowsPathOf(Env("VELMORA_TDS_RECORD")));
  std::vector<std::string> lines;
  size_t start = std::min(offset_, all.size());
  while (start < all.size()) {
    const size_t end = all.find('\n', start);
    if (end == std::string::npos) break;  // a line still being written
    lines.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void TdsRecord::Mark() { offset_ = platform::ReadFileBytes(WindowsPathOf(Env("VELMORA_TDS_RECORD"))).size(); }

namespace {

bool IsLookUp(const std::wstring& batch) {
  if (batch.rfind(L"SELECT ", 0) != 0) return false;
  return batch.find(L"sys.master_files") != std::wstring::npos || batch.find(L".sys.triggers") != std::wstring::npos ||
         batch.find(L"SUSER_ID(") != std::wstring::npos || batch.find(L"IS_SRVROLEMEMBER(") != std::wstring::npos;
}

}  // namespace

std::vector<std::wstring> TdsRecord::Batches() const {
  std::vector<std::wstring> batches;
  for (const std::wstring& batch : AllBatches())
    if (!IsLookUp(batch)) batches.push_back(batch);
  return batches;
}

std::vector<std::wstring> TdsRecord::LookUps() const {
  std::vector<std::wstring> batches;
  for (const std::wstring& batch : AllBatches())
    if (IsLookUp(batch)) batches.push_back(batch);
  return batches;
}

std::vector<std::wstring> TdsRecord::AllBatches() const {
  std::vector<std::wstring> batches;
  for (const std::string& line : NewLines()) {
    const std::string key = "{\"batch\": ";
    if (line.compare(0, key.size(), key) != 0) continue;
    size_t at = key.size();
    batches.push_back(DecodeJsonString(line, at));
  }
  return batches;
}

std::vector<std::vector<std::wstring>> TdsRecord::BatchLines() const {
  std::vector<std::vector<std::wstring>> out;
  for (const std::wstring& batch : Batches()) out.push_back(SplitLines(batch));
  return out;
}

int TdsRecord::Logins() const {
  int n = 0;
  for (const std::string& line : NewLines())
    if (line.compare(0, 9, "{\"login\":") == 0) ++n;
  return n;
}

std::string JsonString(const std::wstring& text) {
  std::string out = "\"";
  for (unsigned char c : app::WideToUtf8(text)) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char buf[8];
      wsprintfA(buf, "\\u%04x", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}
