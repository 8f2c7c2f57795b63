#include "platform/odbc_handles.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<int> g_environments{0}, g_connections{0}, g_statements{0};

std::atomic<int>& CounterOf(SQLSMALLINT type) {
  switch (type) {
    case SQL_HANDLE_ENV: return g_environments;
    case SQL_HANDLE_DBC: return g_connections;
    default: return g_statements;
  }
}

}  // namespace

OdbcHandleCount OpenOdbcHandles() { return {g_environments.load(), g_connections.load(), g_statements.load()}; }

bool OdbcHandle::Allocate(SQLHANDLE parent) {
  Free();
  SQLHANDLE handle = SQL_NULL_HANDLE;
  const SQLRETURN rc = SQLAllocHandle(type_, parent, &handle);
  if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return false;
  handle_ = handle;
  ++CounterOf(type_);
  return true;
}

void OdbcHandle::Free() {
  if (!handle_) return;
  if (type_ == SQL_HANDLE_DBC && connected_) SQLDisconnect(handle_);
  connected_ = false;
  // A handle the driver manager would not free stays counted: that is a leak the tests must see.
  const SQLRETURN rc = SQLFreeHandle(type_, handle_);
  if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) --CounterOf(type_);
  handle_ = SQL_NULL_HANDLE;
}

}  // namespace platform
