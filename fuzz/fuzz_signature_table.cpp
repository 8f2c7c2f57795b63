// The certificate-table check on an arbitrary file: it reads only inside the file, and what it calls clean
// really ends with the table.
#include <cstring>

#include "fuzz_text.h"
#include "rules/signature_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const rules::SignatureTableCheck check = rules::CheckSignatureTable(size, [&](uint64_t offset, void* buffer, size_t n) {
    if (offset > size || n > size - offset) return false;
    std::memcpy(buffer, data + offset, n);
    return true;
  });
  const bool refused = !rules::SignatureTableRefusal(check).empty();
  FUZZ_CHECK(refused == (check.kind == rules::SignatureTable::kAfterTable ||
                         check.kind == rules::SignatureTable::kInTable || check.kind == rules::SignatureTable::kInEntry ||
                         check.kind == rules::SignatureTable::kMalformed));
  FUZZ_CHECK(check.uncovered <= size);
  return 0;
}
