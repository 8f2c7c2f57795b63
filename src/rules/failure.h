#pragma once
// The one failure every part of the program throws: what kind of failure it is, the
// Turkish text the user reads, and the detail that goes to the log only (a system message, an error
// number, an archive's own complaint). It lives with the portable rules, the lowest layer, so that every
// layer above, the archive reader included, uses the same type.
//
// Lower layers throw it and let it fly; the code that owns the step (a wizard page, the download window,
// the unattended run) catches it, shows UserText() once and logs LogText().
#include <exception>
#include <string>

namespace velmora {

enum class FailureKind {
  kFailed,      // a step could not be done (a file, a window, a program, a setting); the text says why
  kRefused,     // a safety check refused something that came from outside: a package, a name, a setting
  kDamaged,     // a file's content is broken: an archive cut short, a CRC that does not match
  kNetwork,     // the network or the server refused for good: no such host, a 404, a redirect, a bad range
  kTransient,   // the network failed in a way another try may mend: a reset, a time-out, a 5xx, a short body
  kStalled,     // a transfer moved too little for too long
  kCanceled,    // stopped on purpose: the user, the window closing
  kTooLarge,    // more bytes than allowed or announced
  kConnection,  // the database server could not be reached, or refused the login
  kCommand,     // the database server or driver refused a statement
  kField,       // a result had no such row or field
};

class Failure : public std::exception {
 public:
  // A plain failure of a step, told to the user as it stands.
  explicit Failure(std::wstring user_text) : Failure(FailureKind::kFailed, std::move(user_text)) {}
  Failure(FailureKind kind, std::wstring user_text, std::wstring detail = {}, long code = 0)
      : kind_(kind), user_text_(std::move(user_text)), detail_(std::move(detail)), code_(code) {}
  // The same failure with a short cause key for the result file ("not_sysadmin", "proxy", ...).
  Failure& WithCause(std::string cause) {
    cause_ = std::move(cause);
    return *this;
  }

  FailureKind Kind() const { return kind_; }
  // The Turkish text for the user's box (and the log).
  const std::wstring& UserText() const { return user_text_; }
  // What only the log gets; empty when the user's text says it all.
  const std::wstring& Detail() const { return detail_; }
  // A Windows error code or the server's error number; 0 when there is none.
  long Code() const { return code_; }
  // The line for the log: the user's text, then the detail in brackets when there is one, and the error
  // code when the detail does not already name it.
  std::wstring LogText() const {
    std::wstring detail = detail_;
    if (code_ != 0 && detail.find(std::to_wstring(code_)) == std::wstring::npos)
      detail += (detail.empty() ? L"code " : L"; code ") + std::to_wstring(code_);
    return detail.empty() ? user_text_ : user_text_ + L" (" + detail + L")";
  }
  // A short, stable key naming the usual cause, for programs that read the run's result; empty when none
  // is known.
  const std::string& Cause() const { return cause_; }
  // Another try may succeed.
  bool Transient() const { return kind_ == FailureKind::kTransient; }

  const char* what() const noexcept override { return "velmora::Failure"; }

 private:
  FailureKind kind_;
  std::wstring user_text_;
  std::wstring detail_;
  long code_;
  std::string cause_;
};

// The word the wizard shows before a database failure's text ("Bağlantı", "Komut", "Alan"); "Hata" for
// every other kind.
inline const wchar_t* FailureClassName(FailureKind kind) {
  switch (kind) {
    case FailureKind::kConnection: return L"Bağlantı";
    case FailureKind::kCommand: return L"Komut";
    case FailureKind::kField: return L"Alan";
    default: return L"Hata";
  }
}

}  // namespace velmora
