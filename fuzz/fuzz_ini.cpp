// The INI reader on raw bytes, as a person's answer file or settings file reaches it.
#include <string>
#include <string_view>

#include "fuzz_text.h"
#include "rules/ini_text.h"

namespace {

// Windows-1252-like stand-in for the machine's code page: one character per byte.
std::wstring Latin1(std::string_view bytes) {
  std::wstring out;
  for (const char b : bytes) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(b)));
  return out;
}

// The decoded text written back in the encoding it was read in (no mark).
std::string Encode(const std::wstring& text, rules::IniEncoding encoding) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t unit = static_cast<uint32_t>(text[i]);
    if (encoding == rules::IniEncoding::kUtf16Le || encoding == rules::IniEncoding::kUtf16Be) {
      const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      out += encoding == rules::IniEncoding::kUtf16Be ? std::string{high, low} : std::string{low, high};
      continue;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
      unit = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<uint32_t>(text[++i]) - 0xDC00);
    }
    if (unit < 0x80) {
      out += static_cast<char>(unit);
    } else if (unit < 0x800) {
      out += static_cast<char>(0xC0 | (unit >> 6));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    } else if (unit < 0x10000) {
      out += static_cast<char>(0xE0 | (unit >> 12));
      out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (unit >> 18));
      out += static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  return out;
}

bool Blank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\v' || c == L'\f'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const rules::IniText decoded = rules::DecodeIniBytes(bytes, Latin1);
  const rules::IniFile file = rules::ReadIniBytes(bytes, Latin1);
  FUZZ_CHECK(file.error == decoded.error && file.encoding == decoded.encoding);
  if (!file.error.empty()) {
    FUZZ_CHECK(file.sections.empty() && file.problems.empty() && decoded.text.empty());
    return 0;
  }
  FUZZ_CHECK(decoded.text.find(L'\0') == std::wstring::npos);
  // Nothing is lost or made up in the decoding: the text encodes back to the bytes after the mark.
  switch (decoded.encoding) {
    case rules::IniEncoding::kUtf8: FUZZ_CHECK(Encode(decoded.text, decoded.encoding) == bytes); break;
    case rules::IniEncoding::kUtf8Bom: FUZZ_CHECK(Encode(decoded.text, decoded.encoding) == bytes.substr(3)); break;
    case rules::IniEncoding::kUtf16Le:
    case rules::IniEncoding::kUtf16Be: FUZZ_CHECK(Encode(decoded.text, decoded.encoding) == bytes.substr(2)); break;
    case rules::IniEncoding::kAnsi: FUZZ_CHECK(decoded.text == Latin1(bytes)); break;
  }

  size_t repeated = 0, duplicates = 0, last_line = 0;
  for (const rules::IniSection& section : file.sections) {
    FUZZ_CHECK(section.line > last_line);
    last_line = section.line;
    for (const rules::IniEntry& entry : section.entries) {
      FUZZ_CHECK(entry.line > last_line);
      last_line = entry.line;
      for (const std::wstring* text : {&entry.key, &entry.value}) {
        FUZZ_CHECK(text->find_first_of(L"\r\n") == std::wstring::npos);
      }
      FUZZ_CHECK(entry.key.empty() || (!Blank(entry.key.front()) && !Blank(entry.key.back())));
      FUZZ_CHECK(entry.key.empty() || (entry.key[0] != L';' && entry.key[0] != L'#' && entry.key[0] != L'['));
      // Lookups find the first value given for the key in any section of that name.
      const rules::IniEntry* found = file.Find(section.name, entry.key);
      FUZZ_CHECK(found && found->line <= entry.line && rules::IniNamesEqual(found->key, entry.key));
      if (found != &entry) {
        ++repeated;
        FUZZ_CHECK(file.HasProblem(rules::IniProblem::Kind::kDuplicateKey, section.name, entry.key));
      }
    }
  }
  for (const rules::IniProblem& problem : file.problems) {
    FUZZ_CHECK(problem.line >= 1 && problem.line <= decoded.text.size());
    if (problem.kind == rules::IniProblem::Kind::kDuplicateKey) ++duplicates;
  }
  // Every key given again, and only those, is reported.
  FUZZ_CHECK(duplicates == repeated);
  return 0;
}
