#include "rules/answer_file.h"

#include <cwctype>

#include "rules/install_rules.h"

namespace rules {
namespace {

std::wstring Lower(std::wstring text) {
  for (auto& c : text) {
    // Dotted and dotless I fold like the Turkish keyboard writes them, so "Hayır" and "HAYIR" match.
    if (c == L'İ') c = L'i';
    else if (c == L'I') c = L'ı';
    else if (c == L'Ç') c = L'ç';
    else if (c == L'Ğ') c = L'ğ';
    else if (c == L'Ö') c = L'ö';
    else if (c == L'Ş') c = L'ş';
    else if (c == L'Ü') c = L'ü';
    else if (c < 0x80) c = static_cast<wchar_t>(std::towlower(c));
  }
  return text;
}

// A value compared without regard to case, with Turkish letters also taken in their plain Latin form.
std::wstring Folded(const std::wstring& text) {
  std::wstring out = Lower(text);
  for (auto& c : out) {
    switch (c) {
      case L'ı': c = L'i'; break;
      case L'ş': c = L's'; break;
      case L'ğ': c = L'g'; break;
      case L'ü': c = L'u'; break;
      case L'ö': c = L'o'; break;
      case L'ç': c = L'c'; break;
      default: break;
    }
  }
  return out;
}

std::wstring Trim(const std::wstring& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::iswspace(text[begin])) ++begin;
  while (end > begin && std::iswspace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

struct KeyRule {
  const wchar_t* section;
  const wchar_t* key;
};
constexpr KeyRule kKeys[] = {
    {L"kurulum", L"kurulumturu"}, {L"kurulum", L"kullanicituru"}, {L"kurulum", L"bilesenler"},
    {L"kurulum", L"kurulumklasoru"}, {L"kurulum", L"javaindir"},   {L"veri", L"tur"},
    {L"veri", L"dosya"},          {L"veri", L"veritabaniadi"},    {L"veri", L"hedefklasor"},
};

bool IsAbsoluteFolder(const std::wstring& path) {
  return path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\';
}

}  // namespace

AnswerFileReading ReadAnswers(const IniFile& file) {
  AnswerFileReading reading;
  auto refuse = [&](const std::wstring& why) {
    reading.error = why;
    return reading;
  };
  // A section given twice, a line no section holds, a header left open: what the writer meant is unclear.
  // (A key given twice is refused below, where keys also match with and without Turkish letters.)
  for (const IniProblem& problem : file.problems) {
    const std::wstring line = L" (satır " + std::to_wstring(problem.line) + L")";
    switch (problem.kind) {
      case IniProblem::Kind::kDuplicateSection:
        return refuse(L"Bölüm iki kez verilmiş: [" + problem.section + L"]" + line);
      case IniProblem::Kind::kKeyOutsideSection:
        return refuse(L"Bir bölüm başlığından önce anahtar: " + problem.key + line);
      case IniProblem::Kind::kOpenHeader:
        return refuse(L"Bölüm başlığı ']' ile kapanmamış: [" + problem.section + line);
      case IniProblem::Kind::kDuplicateKey:
        break;
    }
  }
  // section/key (folded) -> value; a key given twice is refused, since one of the two would be ignored.
  std::vector<std::pair<std::wstring, std::wstring>> given;
  for (const IniSection& section : file.sections) {
    const std::wstring section_name = Folded(section.name);
    bool known_section = false;
    for (const KeyRule& rule : kKeys) known_section = known_section || section_name == rule.section;
    if (!known_section) return refuse(L"Bilinmeyen bölüm: [" + section.name + L"]");
    for (const IniEntry& entry : section.entries) {
      const std::wstring& key = entry.key;
      const std::wstring& value = entry.value;
      const std::wstring name = section_name + L"/" + Folded(key);
      bool known_key = false;
      for (const KeyRule& rule : kKeys) known_key = known_key || name == std::wstring(rule.section) + L"/" + rule.key;
      if (!known_key) return refuse(L"Bilinmeyen anahtar: [" + section.name + L"] " + key);
      for (const auto& seen : given)
        if (seen.first == name) return refuse(L"Anahtar iki kez verilmiş: [" + section.name + L"] " + key);
      given.emplace_back(name, value);
    }
  }
  auto value_of = [&](const wchar_t* name) -> std::optional<std::wstring> {
    for (const auto& [key, value] : given)
      if (key == name) return value;
    return std::nullopt;
  };
  auto choice = [&](const wchar_t* name, const wchar_t* shown, std::initializer_list<const wchar_t*> options,
                    int fallback, bool required) -> std::optional<int> {
    const auto value = value_of(name);
    if (!value) {
      if (required) {
        reading.error = L"Eksik anahtar: " + std::wstring(shown);
        return std::nullopt;
      }
      return fallback;
    }
    int index = 0;
    std::wstring list;
    for (const wchar_t* option : options) {
      if (Folded(*value) == Folded(option)) return index;
      list += (index ? L", " : L"") + std::wstring(option);
      ++index;
    }
    reading.error = std::wstring(shown) + L" için geçersiz değer \"" + *value + L"\" (" + list + L")";
    return std::nullopt;
  };

  Answers answers;
  const auto machine = choice(L"kurulum/kurulumturu", L"[Kurulum] KurulumTuru", {L"Ana", L"Yedek"}, 0, true);
  if (!machine) return reading;
  answers.machine_type = *machine;
  const auto user = choice(L"kurulum/kullanicituru", L"[Kurulum] KullaniciTuru", {L"Yeni", L"Eski"}, 0, true);
  if (!user) return reading;
  answers.user_type = *user;
  const auto java = choice(L"kurulum/javaindir", L"[Kurulum] JavaIndir", {L"Hayır", L"Evet"}, 0, false);
  if (!java) return reading;
  answers.java_download = *java == 1;

  if (const auto list = value_of(L"kurulum/bilesenler"); list && Folded(*list) != L"hesaplanan" && !list->empty()) {
    std::vector<int> items;
    size_t start = 0;
    for (;;) {
      const size_t end = list->find(L',', start);
      const std::wstring name = Trim(list->substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
      if (!name.empty() && Folded(name) != L"yok") {
        int found = -1;
        for (size_t i = 0; i < ComponentNames.size(); ++i)
          if (Folded(name) == Folded(std::wstring(ComponentNames[i]))) found = static_cast<int>(i);
        if (found < 0) return refuse(L"[Kurulum] Bilesenler: bilinmeyen bileşen \"" + name + L"\"");
        bool already = false;
        for (int item : items) already = already || item == found;
        if (!already) items.push_back(found);
      }
      if (end == std::wstring::npos) break;
      start = end + 1;
    }
    answers.components = items;
  }

  if (const auto folder = value_of(L"kurulum/kurulumklasoru"); folder && Folded(*folder) != L"onerilen" && !folder->empty()) {
    if (!IsAbsoluteFolder(*folder)) return refuse(L"[Kurulum] KurulumKlasoru tam bir klasör yolu olmalı: " + *folder);
    answers.install_folder = *folder;
    while (answers.install_folder.size() > 3 && answers.install_folder.back() == L'\\') answers.install_folder.pop_back();
  }

  const auto step = choice(L"veri/tur", L"[Veri] Tur", {L"Yeni", L"Dosya", L"Yedek"}, 0, false);
  if (!step) return reading;
  answers.data_step = static_cast<DataStep>(*step);
  answers.data_file = value_of(L"veri/dosya").value_or(L"");
  answers.database_name = value_of(L"veri/veritabaniadi").value_or(L"");
  answers.data_folder = value_of(L"veri/hedefklasor").value_or(L"");
  if (answers.data_step != DataStep::kNewData && answers.data_file.empty())
    return refuse(L"[Veri] Tur=" + value_of(L"veri/tur").value_or(L"") + L" bir [Veri] Dosya ister");
  if (answers.data_step == DataStep::kNewData && !answers.data_file.empty())
    return refuse(L"[Veri] Dosya yalnızca Tur=Dosya veya Tur=Yedek ile verilebilir");
  if (!answers.data_file.empty() && !IsAbsoluteFolder(answers.data_file))
    return refuse(L"[Veri] Dosya tam bir dosya yolu olmalı: " + answers.data_file);
  if (!answers.data_folder.empty() && !IsAbsoluteFolder(answers.data_folder))
    return refuse(L"[Veri] HedefKlasor tam bir klasör yolu olmalı: " + answers.data_folder);
  while (answers.data_folder.size() > 3 && answers.data_folder.back() == L'\\') answers.data_folder.pop_back();
  reading.answers = answers;
  return reading;
}

}  // namespace rules
