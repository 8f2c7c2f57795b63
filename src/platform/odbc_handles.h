#pragma once
// Owners of ODBC handles: each holder frees its handle when it goes, on every path out of the code that
// made it, exceptions included. The session counts the handles it holds, so a test can see that none
// is left behind.
#include <windows.h>

#include <sql.h>
#include <sqlext.h>

namespace platform {

// Handles of each kind that the session allocated and the driver manager has not yet released.
struct OdbcHandleCount {
  int environments = 0;
  int connections = 0;
  int statements = 0;
};
OdbcHandleCount OpenOdbcHandles();

// One handle of one type (SQL_HANDLE_ENV, SQL_HANDLE_DBC or SQL_HANDLE_STMT), empty or owned.
class OdbcHandle {
 public:
  explicit OdbcHandle(SQLSMALLINT type) : type_(type) {}
  ~OdbcHandle() { Free(); }
  OdbcHandle(const OdbcHandle&) = delete;
  OdbcHandle& operator=(const OdbcHandle&) = delete;

  // Frees a handle held before, then allocates a new one under parent (SQL_NULL_HANDLE for an
  // environment). False when the driver manager refuses; the reason is in parent's diagnostics.
  bool Allocate(SQLHANDLE parent);
  // Frees the handle (a connection is disconnected first when it is connected); harmless when empty.
  void Free();
  SQLHANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != SQL_NULL_HANDLE; }

  // A connection handle that SQLDriverConnect opened; Free then disconnects it before freeing it.
  void SetConnected(bool connected) { connected_ = connected; }
  bool Connected() const { return connected_; }

 private:
  SQLSMALLINT type_;
  SQLHANDLE handle_ = SQL_NULL_HANDLE;
  bool connected_ = false;
};

}  // namespace platform
