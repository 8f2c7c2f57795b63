#pragma once
// The database tests' peers, started by tests/support/with_database_peers.sh around the test exe:
// the TDS test server (tds_server.py) and a private ODBC driver registry with the FreeTDS driver under
// the name "ODBC Driver 17 for SQL Server" and the SQLite driver as "SQLite3".
#include <string>
#include <vector>

// Empty when the peers are there; otherwise what is missing (the tests fail with it).
std::string DatabasePeersMissing();

// The ODBC connection string of the TDS test server (SQL login; FreeTDS cannot do Windows logins).
std::wstring TdsConnectionString();
// The same with a wrong password.
std::wstring TdsConnectionStringWithPassword(const std::wstring& password);
// A string for a port on 127.0.0.1 where nothing listens.
std::wstring DeadServerConnectionString();

// A Linux path from the environment as a path the Windows side can open (Z:\...).
std::wstring WindowsPathOf(const std::string& linux_path);
// A scratch folder for SQLite databases, as a Linux path (the SQLite driver runs natively).
std::string OdbcScratchFolder();

// The server's script: replaced as a whole (the server reads it again for every batch).
void SetTdsScript(const std::string& json);

// What the server received since the last Mark(): batches and login attempts, in order.
class TdsRecord {
 public:
  TdsRecord() { Mark(); }
  void Mark();
  // The batches that act on the server. The data page's read-only look-ups (a database's files, its DDL
  // triggers, whether a login and its user exist, whether the account is sysadmin) are left out here and
  // listed by LookUps().
  std::vector<std::wstring> Batches() const;
  std::vector<std::wstring> LookUps() const;
  // Batches split into lines at CR LF.
  std::vector<std::vector<std::wstring>> BatchLines() const;
  int Logins() const;

 private:
  std::vector<std::string> NewLines() const;
  std::vector<std::wstring> AllBatches() const;
  size_t offset_ = 0;
};

// A JSON string literal (UTF-8) for a script.
std::string JsonString(const std::wstring& text);
