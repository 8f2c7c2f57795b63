#include "app/log.h"

namespace app::log {

void Write(const char*, const std::wstring&) {}
void AddSecret(const std::wstring&) {}

}  // namespace app::log
