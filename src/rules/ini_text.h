#pragma once
// INI files written by people (the answer file, VelmoraSetup.ini), read from their bytes the same way on
// every Windows, whatever its code page. Windows' own profile functions read a file as Unicode only after a
// UTF-16LE byte-order mark and take a UTF-8 one as part of the first line; Notepad saves UTF-8, with or
// without the mark. So:
//   - encodings: UTF-8 with or without its byte-order mark, UTF-16LE or UTF-16BE with theirs; bytes that
//     are not well-formed UTF-8 (and carry no mark) in the machine's ANSI code page, decoded by the caller;
//   - "[Section]" headers and "key=value" lines; section and key names match without regard to case;
//     blank lines and lines starting with ';' or '#' are skipped; blanks around names and values are
//     trimmed; a value in double quotes is taken without them;
//   - a comment after a value on the same line is part of the value (as on Windows);
//   - what a person may have got wrong (a repeated section or key, a line before any section, a header
//     without its ']') is reported to the caller, who decides; the first of a repeated key is its value.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rules {

// Larger files are not read: an answer file or the settings hold a few KB.
inline constexpr size_t kMaxIniBytes = 1024 * 1024;

enum class IniEncoding { kUtf8, kUtf8Bom, kUtf16Le, kUtf16Be, kAnsi };
const wchar_t* IniEncodingName(IniEncoding encoding);  // "UTF-8", "UTF-8 BOM", "UTF-16LE", "UTF-16BE", "ANSI"

// Bytes in the machine's ANSI code page to text (on Windows: MultiByteToWideChar(CP_ACP)).
using AnsiDecoder = std::function<std::wstring(std::string_view bytes)>;

struct IniText {
  std::wstring text;  // UTF-16 code units, on every platform (a character past U+FFFF as a surrogate pair)
  IniEncoding encoding = IniEncoding::kUtf8;
  std::wstring error;  // Turkish: why the bytes are not read as text; empty when they are
};
IniText DecodeIniBytes(std::string_view bytes, const AnsiDecoder& ansi);

struct IniEntry {
  std::wstring key;    // a line without '=' is a key with an empty value
  std::wstring value;
  size_t line = 0;     // 1-based
};

struct IniSection {
  std::wstring name;
  size_t line = 0;
  std::vector<IniEntry> entries;
};

struct IniProblem {
  enum class Kind {
    kDuplicateSection,   // a second header of a section (its lines stay in a section of their own)
    kDuplicateKey,       // a key given again in its section (also under a repeated header)
    kKeyOutsideSection,  // a key before the first header (left out of every section)
    kOpenHeader,         // "[name" without ']' (taken as the header of "name")
  };
  Kind kind;
  size_t line = 0;
  std::wstring section;  // as written on that line or its header
  std::wstring key;
};

struct IniFile {
  IniEncoding encoding = IniEncoding::kUtf8;
  std::wstring error;                // from the decoding; nothing else is set when it is not empty
  std::vector<IniSection> sections;  // in file order, a repeated header again
  std::vector<IniProblem> problems;  // in file order

  // The first value given for the key in a section of that name (a repeated header included); nullptr
  // when there is none.
  const IniEntry* Find(std::wstring_view section, std::wstring_view key) const;
  bool HasProblem(IniProblem::Kind kind, std::wstring_view section, std::wstring_view key) const;
};

IniFile ParseIniText(std::wstring_view text);
IniFile ReadIniBytes(std::string_view bytes, const AnsiDecoder& ansi);

// Section and key names compare without regard to case (ASCII, Latin-1 and the Turkish letters; dotted
// and dotless i are one letter).
bool IniNamesEqual(std::wstring_view a, std::wstring_view b);

}  // namespace rules
