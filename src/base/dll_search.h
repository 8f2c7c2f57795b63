#pragma once
// Where this process looks for a DLL that it, or a system DLL on its behalf, loads by name after the
// start: only Windows' own system folder. The default order looks in the program's folder first, and
// then in the current one, so a DLL left beside the setup (a download folder, a stick, a shared program
// folder) would run with the setup's rights as soon as a themed window or a crypto call asked for it.
// The exe's import table is resolved before any code of ours runs, so it holds only DLLs that Windows
// keeps as known DLLs (always taken from the system folder) and comctl32 (taken from WinSxS through the
// manifest); the other system DLLs are loaded when first called (the build makes them delay-loaded).
namespace app {

// Call first thing at start. Returns false where Windows cannot narrow the search (a Windows 7 without
// its update KB2533623); the current folder is taken out of the search even then.
bool LoadSystemDllsOnly();

}  // namespace app
