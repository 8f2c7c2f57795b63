#include "platform/odbc_session.h"

namespace platform {

SqlConnection::SqlConnection() = default;
SqlConnection::~SqlConnection() { Close(); }

void SqlConnection::Open() { throw DbError{L"Bağlantı", L"Veritabanı bağlantısı henüz yok"}; }
void SqlConnection::Close() { connected_ = false; }

void SqlQuery::Close() {
  rows_.clear();
  columns_.clear();
  position_ = 0;
  open_ = false;
}

void SqlQuery::SetText(const std::wstring& text) {
  lines_.clear();
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(L'\n', start);
    std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    lines_.push_back(line);
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
}

std::wstring SqlQuery::Text() const {
  std::wstring text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (i) text += L"\r\n";
    text += lines_[i];
  }
  return text;
}

long long SqlQuery::ExecSQL() { throw DbError{L"Komut", L"Veritabanı bağlantısı henüz yok"}; }
void SqlQuery::Open() { throw DbError{L"Komut", L"Veritabanı bağlantısı henüz yok"}; }
void SqlQuery::SetRecNo(int n) { position_ = n > 0 ? static_cast<size_t>(n - 1) : 0; }
std::wstring SqlQuery::FieldAsString(const std::wstring&) const { throw DbError{L"Alan", L"Kayıt yok"}; }
long long SqlQuery::FieldAsInteger(const std::wstring&) const { throw DbError{L"Alan", L"Kayıt yok"}; }

}  // namespace platform
