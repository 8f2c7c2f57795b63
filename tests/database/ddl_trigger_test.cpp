// The check before the login step creates its user: a database that reports a database-level DDL
// trigger (which CREATE USER would fire with the setup's sysadmin rights) is refused, through the real
// driver against the TDS test server.
#include "platform/database_triggers.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "support/tds_support.h"

namespace {

class DdlTriggers : public testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = DatabasePeersMissing();
    ASSERT_TRUE(missing.empty()) << missing;
    connection.SetConnectionString(TdsConnectionString());
  }
  void TearDown() override {
    connection.Close();
    SetTdsScript("[]");
  }
  platform::SqlConnection connection;
};

}  // namespace

TEST_F(DdlTriggers, ADatabaseWithATriggerIsRefusedAndNamed) {
  SetTdsScript(R"([{"match": "(?i)FROM \\[AHBS\\]\\.sys\\.triggers WHERE parent_class = 0",
                    "statements": [{"rows": {"columns": [["name", "nvarchar", 128]],
                                             "data": [["trg_grant"], ["trg_audit"]]}}]}])");
  TdsRecord record;
  try {
    platform::RefuseDatabaseWithDdlTriggers(connection, L"AHBS");
    ADD_FAILURE() << "accepted";
  } catch (const velmora::Failure& e) {
    EXPECT_EQ(e.Kind(), velmora::FailureKind::kRefused);
    EXPECT_EQ(e.Cause(), "database_ddl_trigger");
    EXPECT_EQ(e.UserText(),
              L"\"AHBS\" veritabanında veritabanı düzeyinde DDL tetikleyicisi var (trg_grant, trg_audit); bu "
              L"tetikleyiciler kurulumun yönetici yetkileriyle çalışacağı için uygulamanın kullanıcısı oluşturulmadı");
  }
  // Only the question was asked.
  EXPECT_EQ(record.LookUps().size(), 1u);
  EXPECT_TRUE(record.Batches().empty());
}

TEST_F(DdlTriggers, ADatabaseWithoutTriggersPasses) {
  // The test server's own answer for a database without triggers: an empty result set.
  SetTdsScript("[]");
  EXPECT_NO_THROW(platform::RefuseDatabaseWithDdlTriggers(connection, L"AHBS"));
  EXPECT_TRUE(platform::DatabaseDdlTriggers(connection, L"AHBS").empty());
}
