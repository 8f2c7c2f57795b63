#include "base/error.h"

#include "base/text.h"

namespace app {

std::wstring WithFullStop(const std::wstring& message) {
  if (!message.empty() && message.back() == L'.') return message;
  return message + L".";
}

std::wstring CurrentExceptionMessage() {
  try {
    throw;
  } catch (const velmora::Failure& e) {
    return e.UserText();
  } catch (const std::exception& e) {
    return Utf8ToWide(e.what());
  } catch (...) {
    return L"Beklenmeyen bir hata oluştu";
  }
}

velmora::Failure CurrentFailure() {
  try {
    throw;
  } catch (const velmora::Failure& e) {
    return e;
  } catch (...) {
    return velmora::Failure(CurrentExceptionMessage());
  }
}

}  // namespace app
