#include "rules/connection_string.h"

#include "rules/text_rules.h"

#include <utility>

namespace rules {

namespace {

std::wstring Trimmed(const std::wstring& text) { return std::wstring(TrimBlanks(text)); }

// An ODBC attribute value: in braces (inner '}' doubled) when it could end the attribute early.
std::wstring OdbcValue(const std::wstring& value) {
  if (value.find_first_of(L";{}=") == std::wstring::npos && Trimmed(value) == value) return value;
  std::wstring out = L"{";
  for (wchar_t c : value) {
    out.push_back(c);
    if (c == L'}') out.push_back(L'}');
  }
  return out + L"}";
}

// The "key=value" attributes of a connection string, in order, key and value trimmed.
std::vector<std::pair<std::wstring, std::wstring>> ConnectionAttributes(const std::wstring& text) {
  std::vector<std::pair<std::wstring, std::wstring>> attributes;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(L';', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring part = text.substr(start, end - start);
    const size_t eq = part.find(L'=');
    if (eq != std::wstring::npos) attributes.emplace_back(Trimmed(part.substr(0, eq)), Trimmed(part.substr(eq + 1)));
    start = end + 1;
  }
  return attributes;
}

bool NamesServer(const std::wstring& key) { return EqualsNoCase(key, L"Data Source") || EqualsNoCase(key, L"Server"); }

}  // namespace

std::wstring IntegratedConnectionString(const std::wstring& server) {
  return L"Data Source=" + server + L";Integrated Security=SSPI;";
}

bool IsOdbcConnectionString(const std::wstring& text) { return StartsWithNoCase(Trimmed(text), L"Driver="); }

std::wstring OdbcConnectionString(const std::wstring& text, const std::vector<std::wstring>& installed_drivers) {
  if (IsOdbcConnectionString(text)) return text;

  std::wstring server, database, user, password;
  bool integrated = false;
  for (const auto& [key, value] : ConnectionAttributes(text)) {
    if (NamesServer(key)) server = value;
    else if (EqualsNoCase(key, L"Initial Catalog") || EqualsNoCase(key, L"Database")) database = value;
    else if (EqualsNoCase(key, L"User ID")) user = value;
    else if (EqualsNoCase(key, L"Password")) password = value;
    else if (EqualsNoCase(key, L"Integrated Security"))
      integrated = EqualsNoCase(value, L"SSPI") || EqualsNoCase(value, L"true") || EqualsNoCase(value, L"yes");
  }

  std::wstring driver = L"SQL Server";
  bool found = false;
  for (const wchar_t* wanted : kSqlServerDrivers) {
    for (const std::wstring& installed : installed_drivers)
      if (EqualsNoCase(installed, wanted)) {
        driver = wanted;
        found = true;
        break;
      }
    if (found) break;
  }

  std::wstring odbc = L"Driver={" + driver + L"};Server=" + OdbcValue(server) + L";";
  if (!database.empty()) odbc += L"Database=" + OdbcValue(database) + L";";
  if (integrated) {
    odbc += L"Trusted_Connection=yes;";
  } else {
    if (!user.empty()) odbc += L"UID=" + OdbcValue(user) + L";";
    if (!password.empty()) odbc += L"PWD=" + OdbcValue(password) + L";";
  }
  if (driver == L"ODBC Driver 18 for SQL Server") odbc += L"Encrypt=Optional;";
  return odbc;
}

std::wstring ServerForLog(const std::wstring& text) {
  for (const auto& [key, value] : ConnectionAttributes(text))
    if (NamesServer(key)) return value;
  return L"(no server named)";
}

}  // namespace rules
