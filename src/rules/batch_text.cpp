#include "rules/batch_text.h"

namespace rules {
namespace {

bool IsControl(wchar_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

}  // namespace

BatchFault QuotedValueFault(std::wstring_view value) {
  for (const wchar_t c : value) {
    if (c == L'"') return BatchFault::kQuote;
    if (IsControl(c)) return BatchFault::kControl;
  }
  return BatchFault::kNone;
}

BatchFault BareSwitchesFault(std::wstring_view switches) {
  if (const BatchFault fault = QuotedValueFault(switches); fault != BatchFault::kNone) return fault;
  if (switches.find_first_of(L"&|<>^()") != std::wstring_view::npos) return BatchFault::kCommandCharacter;
  return BatchFault::kNone;
}

std::wstring FaultText(BatchFault fault) {
  switch (fault) {
    case BatchFault::kQuote: return L"çift tırnak (\") içeriyor";
    case BatchFault::kControl: return L"satır sonu ya da başka bir denetim karakteri içeriyor";
    case BatchFault::kCommandCharacter: return L"komut karakteri (& | < > ^ ( )) içeriyor";
    case BatchFault::kNone: break;
  }
  return L"";
}

std::wstring EscapePercent(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (const wchar_t c : text) {
    out += c;
    if (c == L'%') out += L'%';
  }
  return out;
}

std::wstring QuotedBatchValue(std::wstring_view value) { return L"\"" + EscapePercent(value) + L"\""; }

}  // namespace rules
