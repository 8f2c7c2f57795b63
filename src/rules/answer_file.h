#pragma once
// The answer file of an unattended run, read into plain values. The file comes in
// as read by the INI reader (rules/ini_text.h) and is checked here: an unknown section or key, a key or
// section given twice, a line outside a section, a value outside its list or a missing required key
// refuses the whole file. What needs the machine (does the data file exist, can cmd carry the folder)
// the caller checks.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "rules/ini_text.h"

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

struct AnswerFileReading {
  std::optional<Answers> answers;
  std::wstring error;  // Turkish, names the section and key; empty when answers is set
};
// The file must have been decoded (file.error empty); the caller names the file in its own error.
AnswerFileReading ReadAnswers(const IniFile& file);

}  // namespace rules
