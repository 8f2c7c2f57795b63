#pragma once
// The answer file of an unattended run, read into plain values. The file is read
// by the caller (Windows profile rules); here its sections come in as key=value lines and are checked:
// an unknown section or key, a value outside its list or a missing required key refuses the whole file.
// What needs the machine (does the data file exist, can cmd carry the folder) the caller checks.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rules {

enum class DataStep { kNewData, kDataFile, kBackup };

struct Answers {
  int machine_type = 0;  // rgkurulumturu: 0 "Ana", 1 "Yedek"
  int user_type = 0;     // rgkulturu: 0 "Yeni", 1 "Eski"
  // Items of the requirement check group to tick; nullopt: as the evaluation of the report leaves them.
  std::optional<std::vector<int>> components;
  std::wstring install_folder;  // empty: as the page proposes
  DataStep data_step = DataStep::kNewData;
  std::wstring data_file;        // the .mdf (kDataFile) or the .bak (kBackup)
  std::wstring database_name;    // empty: as the page reads it
  std::wstring data_folder;      // empty: as the page proposes (<install folder>\Data)
  bool java_download = false;    // whether the Java download may run when no Java folder exists
};

struct AnswerSection {
  std::wstring name;
  std::vector<std::pair<std::wstring, std::wstring>> values;  // key, value, as the file gives them
};

struct AnswerFileReading {
  std::optional<Answers> answers;
  std::wstring error;  // Turkish, names the section and key; empty when answers is set
};
AnswerFileReading ReadAnswers(const std::vector<AnswerSection>& sections);

// "key=value" lines of a profile section as Windows hands them over; a line without '=' has an empty value
// and keeps its whole text as the key. Keys and values are trimmed of blanks.
std::vector<std::pair<std::wstring, std::wstring>> SplitSectionLines(const std::vector<std::wstring>& lines);

}  // namespace rules
