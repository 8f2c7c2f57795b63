#include "rules/ini_text.h"

#include <optional>
#include <unordered_set>

#include "rules/text_rules.h"

namespace rules {
namespace {

void AppendUnit(std::wstring& out, char32_t code_point) {
  if (code_point >= 0x10000) {
    code_point -= 0x10000;
    out.push_back(static_cast<wchar_t>(0xD800 + (code_point >> 10)));
    out.push_back(static_cast<wchar_t>(0xDC00 + (code_point & 0x3FF)));
  } else {
    out.push_back(static_cast<wchar_t>(code_point));
  }
}

// Well-formed UTF-8 only: no overlong forms, no surrogates, nothing past U+10FFFF, no sequence cut short.
// *bad_at is the offset of the first byte that breaks it.
std::optional<std::wstring> DecodeUtf8(std::string_view bytes, size_t* bad_at) {
  std::wstring out;
  out.reserve(bytes.size());
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = b[i];
    if (lead < 0x80) {
      out.push_back(static_cast<wchar_t>(lead));
      ++i;
      continue;
    }
    size_t length = 0;
    char32_t code_point = 0, lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code_point = lead & 0x1F, lowest = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code_point = lead & 0x0F, lowest = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code_point = lead & 0x07, lowest = 0x10000;
    bool ok = length != 0 && n - i >= length;
    for (size_t k = 1; ok && k < length; ++k) {
      ok = (b[i + k] & 0xC0) == 0x80;
      code_point = (code_point << 6) | (b[i + k] & 0x3F);
    }
    if (!ok || code_point < lowest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
      if (bad_at) *bad_at = i;
      return std::nullopt;
    }
    AppendUnit(out, code_point);
    i += length;
  }
  return out;
}

std::wstring DecodeUtf16(std::string_view bytes, bool big_endian) {
  std::wstring out;
  out.reserve(bytes.size() / 2);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    out.push_back(static_cast<wchar_t>(big_endian ? (b[i] << 8) | b[i + 1] : b[i] | (b[i + 1] << 8)));
  return out;
}

std::wstring_view Trim(std::wstring_view text) { return TrimBlanks(text, L" \t\v\f"); }

std::wstring Folded(std::wstring_view name) {
  std::wstring out(name);
  for (auto& c : out) c = FoldLetter(c);
  return out;
}

}  // namespace

const wchar_t* IniEncodingName(IniEncoding encoding) {
  switch (encoding) {
    case IniEncoding::kUtf8: return L"UTF-8";
    case IniEncoding::kUtf8Bom: return L"UTF-8 BOM";
    case IniEncoding::kUtf16Le: return L"UTF-16LE";
    case IniEncoding::kUtf16Be: return L"UTF-16BE";
    case IniEncoding::kAnsi: return L"ANSI";
  }
  return L"?";
}

bool IniNamesEqual(std::wstring_view a, std::wstring_view b) { return EqualsNoCase(a, b); }

IniText DecodeIniBytes(std::string_view bytes, const AnsiDecoder& ansi) {
  IniText result;
  if (bytes.size() > kMaxIniBytes) {
    result.error = L"dosya çok büyük (en çok " + std::to_wstring(kMaxIniBytes / 1024) + L" KB okunur)";
    return result;
  }
  const auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (starts("\xEF\xBB\xBF")) {
    result.encoding = IniEncoding::kUtf8Bom;
    size_t bad_at = 0;
    auto text = DecodeUtf8(bytes.substr(3), &bad_at);
    if (!text) {
      result.error = L"UTF-8 işaretiyle başlıyor ama " + std::to_wstring(bad_at + 4) + L". baytı UTF-8 değil";
      return result;
    }
    result.text = std::move(*text);
  } else if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
    const bool big_endian = bytes[0] == '\xFE';
    result.encoding = big_endian ? IniEncoding::kUtf16Be : IniEncoding::kUtf16Le;
    if (bytes.size() % 2 != 0) {
      result.error = L"UTF-16 dosyası yarım (bayt sayısı tek)";
      return result;
    }
    result.text = DecodeUtf16(bytes.substr(2), big_endian);
  } else if (auto text = DecodeUtf8(bytes, nullptr)) {
    result.encoding = IniEncoding::kUtf8;
    result.text = std::move(*text);
  } else {
    result.encoding = IniEncoding::kAnsi;
    if (ansi) result.text = ansi(bytes);
    if (result.text.empty()) {
      result.error = L"UTF-8 değil ve bu bilgisayarın ANSI kod sayfasıyla da okunamadı";
      return result;
    }
  }
  if (result.text.find(L'\0') != std::wstring::npos) {
    result.error = L"metin dosyası değil (NUL karakteri var; bayt sırası işareti olmadan UTF-16 kaydedilmiş olabilir)";
    result.text.clear();
  }
  return result;
}

IniFile ParseIniText(std::wstring_view text) {
  IniFile file;
  std::unordered_set<std::wstring> sections_seen, keys_seen;  // folded "section" and "section\nkey"
  IniSection* current = nullptr;
  std::wstring current_folded;
  size_t line_number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of(L"\r\n", at);
    if (end == std::wstring_view::npos) end = text.size();
    const std::wstring_view line = Trim(text.substr(at, end - at));
    at = end < text.size() && text[end] == L'\r' && end + 1 < text.size() && text[end + 1] == L'\n' ? end + 2 : end + 1;
    ++line_number;
    if (line.empty() || line.front() == L';' || line.front() == L'#') continue;

    if (line.front() == L'[') {
      const size_t close = line.rfind(L']');
      const bool open = close == std::wstring_view::npos;
      IniSection section{std::wstring(Trim(line.substr(1, open ? std::wstring_view::npos : close - 1))), line_number, {}};
      if (open) file.problems.push_back({IniProblem::Kind::kOpenHeader, line_number, section.name, L""});
      current_folded = Folded(section.name);
      if (!sections_seen.insert(current_folded).second)
        file.problems.push_back({IniProblem::Kind::kDuplicateSection, line_number, section.name, L""});
      file.sections.push_back(std::move(section));
      current = &file.sections.back();
      continue;
    }

    const size_t equals = line.find(L'=');
    IniEntry entry{std::wstring(Trim(line.substr(0, equals))), L"", line_number};
    if (equals != std::wstring_view::npos) {
      std::wstring_view value = Trim(line.substr(equals + 1));
      if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
      entry.value = value;
    }
    if (!current) {
      file.problems.push_back({IniProblem::Kind::kKeyOutsideSection, line_number, L"", entry.key});
      continue;
    }
    if (!keys_seen.insert(current_folded + L'\n' + Folded(entry.key)).second)
      file.problems.push_back({IniProblem::Kind::kDuplicateKey, line_number, current->name, entry.key});
    current->entries.push_back(std::move(entry));
  }
  return file;
}

IniFile ReadIniBytes(std::string_view bytes, const AnsiDecoder& ansi) {
  IniText decoded = DecodeIniBytes(bytes, ansi);
  IniFile file;
  if (decoded.error.empty()) file = ParseIniText(decoded.text);
  file.encoding = decoded.encoding;
  file.error = std::move(decoded.error);
  return file;
}

const IniEntry* IniFile::Find(std::wstring_view section, std::wstring_view key) const {
  for (const IniSection& s : sections) {
    if (!IniNamesEqual(s.name, section)) continue;
    for (const IniEntry& entry : s.entries)
      if (IniNamesEqual(entry.key, key)) return &entry;
  }
  return nullptr;
}

bool IniFile::HasProblem(IniProblem::Kind kind, std::wstring_view section, std::wstring_view key) const {
  for (const IniProblem& problem : problems)
    if (problem.kind == kind && IniNamesEqual(problem.section, section) && IniNamesEqual(problem.key, key)) return true;
  return false;
}

}  // namespace rules
