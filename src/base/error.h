#pragma once
// The failure every layer throws: a message the user reads (Turkish). Handlers let it fly; the window
// procedure, or the code that owns the step, shows it.
#include <exception>
#include <string>

namespace app {

class Error : public std::exception {
 public:
  explicit Error(std::wstring message) : message_(std::move(message)) {}
  const std::wstring& Message() const { return message_; }
  const char* what() const noexcept override { return "app::Error"; }

 private:
  std::wstring message_;
};

// The user's text of the exception in flight. Call only inside a catch block.
std::wstring CurrentExceptionMessage();
std::wstring WithFullStop(const std::wstring& message);

}  // namespace app
