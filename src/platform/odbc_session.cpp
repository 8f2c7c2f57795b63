// The connection of the session: the environment, the drivers the driver manager knows, and the login.
#include "platform/odbc_session.h"

#include "base/log.h"
#include "platform/odbc_diagnostics.h"
#include "rules/connection_string.h"

namespace platform {

namespace {

using velmora::FailureKind;

std::wstring g_redirect;

void AllocateEnvironment(OdbcHandle& env) {
  if (!env.Allocate(SQL_NULL_HANDLE)) throw velmora::Failure(FailureKind::kConnection, L"ODBC ortamı açılamadı");
  SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
}

}  // namespace

std::vector<std::wstring> InstalledDrivers() {
  std::vector<std::wstring> names;
  OdbcHandle env(SQL_HANDLE_ENV);
  try {
    AllocateEnvironment(env);
  } catch (const velmora::Failure&) {
    return names;
  }
  SQLUSMALLINT direction = SQL_FETCH_FIRST;
  for (;;) {
    SQLWCHAR name[512] = {};
    SQLWCHAR attributes[2048] = {};
    SQLSMALLINT name_length = 0, attributes_length = 0;
    const SQLRETURN rc =
        SQLDriversW(env.get(), direction, name, 512, &name_length, attributes, 2048, &attributes_length);
    if (!Succeeded(rc)) break;
    names.emplace_back(reinterpret_cast<wchar_t*>(name));
    direction = SQL_FETCH_NEXT;
  }
  return names;
}

void RedirectLocalServer(const std::wstring& odbc_connection_string) { g_redirect = odbc_connection_string; }

SqlConnection::SqlConnection() = default;

SqlConnection::~SqlConnection() = default;

void SqlConnection::Open() {
  if (Connected()) return;
  const std::wstring server = rules::ServerForLog(connection_string_);
  try {
    if (!env_) AllocateEnvironment(env_);
    if (!dbc_.Allocate(env_.get()))
      throw MakeFailure(FailureKind::kConnection, ReadDiagnostics(SQL_HANDLE_ENV, env_.get()),
                        L"ODBC bağlantısı açılamadı");
    SQLSetConnectAttrW(dbc_.get(), SQL_ATTR_LOGIN_TIMEOUT,
                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(ConnectionTimeout)), 0);
    const bool odbc_string = rules::IsOdbcConnectionString(connection_string_);
    std::wstring odbc;
    if (!g_redirect.empty() && !odbc_string)
      odbc = g_redirect;
    else
      odbc = rules::OdbcConnectionString(connection_string_,
                                         odbc_string ? std::vector<std::wstring>{} : InstalledDrivers());
    SQLWCHAR out[1024];
    SQLSMALLINT out_length = 0;
    const SQLRETURN rc = SQLDriverConnectW(dbc_.get(), nullptr, reinterpret_cast<SQLWCHAR*>(odbc.data()), SQL_NTS,
                                           out, 1024, &out_length, SQL_DRIVER_NOPROMPT);
    const std::vector<DiagRecord> records = ReadDiagnostics(SQL_HANDLE_DBC, dbc_.get());
    if (!Succeeded(rc)) {
      std::vector<DiagRecord> errors;
      AddErrors(records, errors);
      dbc_.Free();
      throw MakeFailure(FailureKind::kConnection, errors, L"Veritabanı sunucusuna bağlanılamadı");
    }
    dbc_.SetConnected(true);
    // The informational records of a good login (database context, language) only go to the log.
    app::log::Write("database", L"connected to " + server + MessagesForLog(records));
  } catch (const velmora::Failure& e) {
    dbc_.Free();
    app::log::Write("database", L"connecting to " + server + L" failed (" + velmora::FailureClassName(e.Kind()) +
                                    L"): " + e.LogText());
    throw;
  }
}

void SqlConnection::Close() {
  if (dbc_) dbc_.Free();
}

void SqlConnection::MarkBroken() {
  app::log::Write("database", L"the connection was lost; the next statement connects again");
  Close();
}

}  // namespace platform
