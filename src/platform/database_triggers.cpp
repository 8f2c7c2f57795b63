#include "platform/database_triggers.h"

#include "base/log.h"
#include "rules/sql_texts.h"

namespace platform {

std::vector<std::wstring> DatabaseDdlTriggers(SqlConnection& connection, const std::wstring& database) {
  SqlQuery query(connection);
  query.Add(rules::DatabaseDdlTriggersQuery(database));
  query.Open();
  std::vector<std::wstring> names;
  for (query.First(); !query.Eof(); query.Next()) names.push_back(query.FieldAsString(L"name"));
  query.Close();
  return names;
}

void RefuseDatabaseWithDdlTriggers(SqlConnection& connection, const std::wstring& database) {
  const std::vector<std::wstring> names = DatabaseDdlTriggers(connection, database);
  if (names.empty()) return;
  std::wstring list;
  for (const std::wstring& name : names) list += (list.empty() ? L"" : L", ") + name;
  app::log::Write("database", L"refused: database " + database + L" has database-level DDL triggers: " + list);
  throw velmora::Failure(velmora::FailureKind::kRefused,
                         L"\"" + database + L"\" veritabanında veritabanı düzeyinde DDL tetikleyicisi var (" + list +
                             L"); bu tetikleyiciler kurulumun yönetici yetkileriyle çalışacağı için uygulamanın "
                             L"kullanıcısı oluşturulmadı",
                         L"sys.triggers parent_class = 0: " + list)
      .WithCause("database_ddl_trigger");
}

}  // namespace platform
