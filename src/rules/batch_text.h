#pragma once
// What may go into a line of the one-line batch files the program writes (tools.bat, java.bat). cmd
// reads such a line as commands, so a value is either quoted whole or, for switches written after a
// quoted path, kept free of the characters cmd acts on. The code page cmd reads the file in is the
// machine's; that check is made where the machine is known.
#include <string>
#include <string_view>

namespace rules {

enum class BatchFault {
  kNone,
  kQuote,             // '"' would end the quoting early: what follows it is read as commands
  kControl,           // a line break or another control character would end or corrupt the line
  kCommandCharacter,  // & | < > ^ ( ) outside quotes start, join or redirect commands
};

// A value written in double quotes (a path): no '"', no control character.
BatchFault QuotedValueFault(std::wstring_view value);
// Switches written bare after the quoted path: what QuotedValueFault refuses, and cmd's command characters.
BatchFault BareSwitchesFault(std::wstring_view switches);

// The fault in Turkish words, as the refusal names it.
std::wstring FaultText(BatchFault fault);

// The text with every '%' written "%%" (cmd expands '%' even inside quotes).
std::wstring EscapePercent(std::wstring_view text);
// The value in double quotes, '%' doubled; only for a value without a QuotedValueFault.
std::wstring QuotedBatchValue(std::wstring_view value);

}  // namespace rules
