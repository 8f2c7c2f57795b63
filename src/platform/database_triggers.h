#pragma once
// The check the login step makes before it creates anything in a database: a database-level DDL
// trigger fires on CREATE USER with the rights of the account that runs it (the setup's, a sysadmin),
// so a database someone handed us with such a trigger could make itself an administrator of the server.
#include <string>
#include <vector>

#include "platform/odbc_session.h"

namespace platform {

// The names of the database's database-level DDL triggers (rules::DatabaseDdlTriggersQuery), read
// through the session. Throws the session's velmora::Failure when the query fails.
std::vector<std::wstring> DatabaseDdlTriggers(SqlConnection& connection, const std::wstring& database);

// Returns when the database has no database-level DDL trigger. Otherwise throws a kRefused
// velmora::Failure with cause "database_ddl_trigger" and the Turkish text
//   "<database>" veritabanında veritabanı düzeyinde DDL tetikleyicisi var (<names>); bu tetikleyiciler
//   kurulumun yönetici yetkileriyle çalışacağı için uygulamanın kullanıcısı oluşturulmadı
// A failure of the query itself flies on as it is (the login step fails with it: no check, no user).
void RefuseDatabaseWithDdlTriggers(SqlConnection& connection, const std::wstring& database);

}  // namespace platform
