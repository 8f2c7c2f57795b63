#pragma once
// Checks made before downloaded code is run.
#include <windows.h>

#include <string>
#include <vector>

namespace platform {

// The subject name that the Java runtime's installers carry on their signing certificate.
inline constexpr wchar_t kDefaultPublisher[] = L"Oracle America, Inc.";

// Who must have signed a file: the common name (CN) of the signing certificate's subject, compared
// without regard to case, and, when the list is not empty, the certificate's thumbprint as well.
struct Publisher {
  std::wstring name;
  std::vector<std::string> thumbprints;  // lower-case hex: SHA-1 (40 digits) or SHA-256 (64 digits)
};

// A thumbprint list as an administrator writes it: separated by commas or semicolons, in any case,
// with or without blanks or ":" between the bytes (as certificate viewers show them). Items that are not 40 or 64 hex digits are kept as they
// are, so that they match nothing.
std::vector<std::string> ParseThumbprints(const std::wstring& text);

// The signing certificate of a checked file.
struct Signer {
  std::wstring subject;  // common name
  std::string sha1;      // thumbprint, lower-case hex
  std::string sha256;
  std::wstring revocation;  // for the log: "not revoked", "revoked", or why the status is unknown
};

// Authenticode check of an open file (WINTRUST_FILE_INFO.hFile; the path only names it):
// - a PE file may hold nothing in or after its certificate table but its one signature (rules/signature_table.h);
// - WinVerifyTrust (generic verify v2, no UI) must return exactly 0;
// - the certificate chain of the first signer, built at the signature's time with the revocation of
//   every certificate but the root checked where a CRL can be fetched (at most 15 s in all), must report
//   no error (an untrusted root, a certificate out of its validity time or not meant for code signing, a
//   revoked one fail; a revocation status that cannot be learned does not, and is told in Signer);
// - the leaf certificate must be the expected publisher's.
// Returns when the file passes; otherwise throws a kRefused velmora::Failure whose user text is the
// reason in Turkish and whose detail is for the log (a status code, what could not be read). signer,
// when given, receives the signing certificate whenever one was read, whether the file passes or not.
void CheckSignature(HANDLE file, const std::wstring& path, const Publisher& expected, Signer* signer = nullptr);

// A program file's own Authenticode signature, as the log's first lines and a preflight report tell it.
struct FileSignature {
  enum class State {
    kUnsigned,    // no signature at all
    kVerifies,    // WinVerifyTrust gave exactly 0 and the signer's chain holds to a trusted root
    kFails,       // signed, but the signature does not hold: the file was changed, the root is not trusted...
    kUnreadable,  // the file could not be read; reason says why
  };
  State state = State::kUnreadable;
  std::wstring signer;      // common name of the signing certificate, whenever it could be read
  std::string sha1;         // its thumbprint (lower-case hex), when the signature verifies
  std::wstring revocation;  // what the chain learned about revocation (see SignatureOf)
  std::wstring reason;      // why it does not verify, in Turkish (kFails, kUnreadable)
  std::wstring detail;      // the status code behind the reason, for the log
};

// The signature of a file, checked as CheckSignature checks a downloaded installer but without a
// publisher to match, and with revocation read only from what this PC already holds (no server is
// asked and nothing is waited for: a damaged copy must show up at once, offline too). A PE file without
// a certificate table is told unsigned without loading wintrust or crypt32. Never throws.
FileSignature SignatureOf(const std::wstring& path);

// The signature of the running program's own exe (SignatureOf its module file). An unsigned exe costs
// one read of its headers; a signed one a WinVerifyTrust of the whole file and a chain built offline.
FileSignature OwnSignature();

// One line for the log or a report, in English: "unsigned", "signed by "<name>", verifies (...)",
// "signed by "<name>", does NOT verify: <reason> (<detail>)" or "not known: <reason>".
std::wstring SignatureText(const FileSignature& signature);

// For the log's first lines: an unsigned exe is told at once ("Program signature: unsigned", one read of
// its headers). A signed one is told present at once; its check (OwnSignature: a WinVerifyTrust of the
// whole file and a chain built offline, about 1-6 s under Wine through qemu, most of it loading the crypto
// DLLs and the first look at the certificate stores) starts once the calling user-interface thread's
// message loop has painted what it shows (a 0 ms thread timer), and runs on a helper thread that writes
// "Program signature: signed by "<name>", verifies (...)" or "... does NOT verify: <reason>" when done.
// A run that ends before its message loop runs never starts the check. Call once, after the log is open,
// on the thread that runs the message loop.
void LogOwnSignature();
// Waits up to timeout_ms for the helper thread's line; true when it is written or no check runs. A run
// about to end calls it before its last line, so that the thread is not cut off inside the trust code.
bool WaitForOwnSignature(DWORD timeout_ms);

// SHA-256 through BCrypt, fed piece by piece.
class Sha256 {
 public:
  Sha256();  // throws velmora::Failure when BCrypt cannot hash
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Add(const void* data, size_t size);
  std::string HexDigest();  // lower-case hex; ends the hash

 private:
  void* algorithm_ = nullptr;
  void* hash_ = nullptr;
};

// Whether a hex digest (any case, blanks around ignored) names the same value.
bool SameDigest(const std::string& digest, const std::wstring& expected);

}  // namespace platform
