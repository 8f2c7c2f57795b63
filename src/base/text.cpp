#include "base/text.h"

#include <windows.h>

namespace app {

std::wstring DecodeText(std::string_view bytes, unsigned code_page) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int n = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), size, out.data(), n);
  return out;
}

std::string EncodeText(const std::wstring& text, unsigned code_page, bool* lossless) {
  if (lossless) *lossless = true;
  if (text.empty()) return {};
  BOOL used_default = FALSE;
  // UTF-7/UTF-8 refuse the default-character arguments.
  const bool utf = code_page == CP_UTF8 || code_page == CP_UTF7;
  const int n = WideCharToMultiByte(code_page, utf ? 0 : WC_NO_BEST_FIT_CHARS, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0, nullptr, utf ? nullptr : &used_default);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(code_page, utf ? 0 : WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                      out.data(), n, nullptr, utf ? nullptr : &used_default);
  if (lossless && used_default) *lossless = false;
  return out;
}

std::wstring Utf8ToWide(const std::string& text) { return DecodeText(text, CP_UTF8); }

std::string WideToUtf8(const std::wstring& text) { return EncodeText(text, CP_UTF8); }

}  // namespace app
