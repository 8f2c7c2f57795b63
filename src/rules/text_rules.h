#pragma once
// The program's one way each to trim a text and to compare texts without regard to case.
#include <string>
#include <string_view>

namespace rules {

// The text without the given blank characters at either end (by default spaces and tabs).
std::wstring_view TrimBlanks(std::wstring_view text, std::wstring_view blanks = L" \t");

// A letter in the form case-blind comparisons use: A-Z and the Latin-1 capitals in lower case, the
// Turkish Ğ and Ş as ğ and ş, and the Turkish dotted and dotless I both as i (a name typed on a Turkish
// keyboard matches the same name typed on any other). Every other character is itself.
wchar_t FoldLetter(wchar_t c);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);
bool StartsWithNoCase(std::wstring_view text, std::wstring_view prefix);

// The text with A-Z in lower case and every other character as it is: for names that are plain ASCII
// (switches, charsets), where a letter outside ASCII must match nothing.
std::wstring AsciiLower(std::wstring text);

}  // namespace rules
