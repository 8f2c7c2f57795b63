#pragma once
// Where the program lives.
#include <string>

namespace app {

// Folder of the running exe, with its trailing backslash.
std::wstring ExeFolder();
// The program folder: where tools.jar, the report and the request/response files live.
// It is the exe's folder unless a test points it elsewhere.
std::wstring ProgramFolder();
void SetProgramFolder(const std::wstring& folder);  // empty: back to the exe's folder

}  // namespace app
