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
