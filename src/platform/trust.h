#pragma once
// Checks made before downloaded code is run.
#include <optional>
#include <string>

namespace platform {

// Authenticode check of a file: WinVerifyTrust (generic verify v2, no UI, no revocation look-up) must
// return exactly 0, and the certificate chain of the first signer must report no error at all (an
// untrusted root, a certificate out of its validity time or not meant for code signing fail).
// Returns nullopt when the file passes, else the reason in Turkish.
std::optional<std::wstring> CheckSignature(const std::wstring& path);

// SHA-256 of a file's content in lower-case hex; throws app::Error when the file cannot be read.
std::string Sha256OfFile(const std::wstring& path);

// Whether a hex digest (any case, blanks around ignored) names the same value.
bool SameDigest(const std::string& digest, const std::wstring& expected);

}  // namespace platform
