#pragma once
// The Authenticode signature of a PE file lies in its certificate table, which the signature cannot
// cover itself. Windows checks only the bytes the signature names, so anything else in the table or after
// it (unless the machine turns on its padding check) rides along unchecked: a signed installer that
// carries such bytes is refused here, whatever the machine's setting.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace rules {

enum class SignatureTable {
  kNotPe,        // no PE headers: another kind of signed file (a Windows Installer file), checked by Windows alone
  kNone,         // a PE file without a certificate table: not signed
  kClean,        // one signature, and nothing after it but up to 7 zero bytes of alignment
  kAfterTable,   // bytes after the certificate table
  kInTable,      // bytes inside the table after its first entry (a second entry included)
  kInEntry,      // bytes inside the entry after the signature it carries
  kMalformed,    // the headers or the table contradict the file (a table past the end, a bad entry)
};

struct SignatureTableCheck {
  SignatureTable kind = SignatureTable::kNotPe;
  uint64_t uncovered = 0;  // how many bytes the signature does not cover (kAfterTable, kInTable, kInEntry)
};

// Reads n bytes at offset; false when they are not there.
using ReadAt = std::function<bool(uint64_t offset, void* buffer, size_t n)>;

SignatureTableCheck CheckSignatureTable(uint64_t file_size, const ReadAt& read);

// Why a file is refused, in Turkish; empty for kNotPe, kNone and kClean.
std::wstring SignatureTableRefusal(const SignatureTableCheck& check);

}  // namespace rules
