#pragma once
// What ".jar" opens with in the test prefix. A clinic PC has it from its Java setup:
// HKEY_CLASSES_ROOT\.jar -> "jarfile", whose open command is "<Java>\bin\javaw.exe" -jar "%1" %*.
// scripts/prepare-wine.sh registers it so in every prefix it makes; the test exes make sure of it again at
// their start (an older prefix). Under Wine, cmd runs the companion double (a Windows exe named tools.jar)
// itself and never goes through the association, so the javaw.exe named there only has to exist.
// (Wine's association functions read the machine's classes, not HKCU\Software\Classes: the keys go under
// HKEY_CLASSES_ROOT.)
#include <string>

// The program the prefix's .jar association names.
extern const wchar_t kTestJavaw[];
// The open command of that association.
std::wstring TestJavaCommand();

// Registers .jar for kTestJavaw as above (making the file when it is missing), removes a test's own
// association, and makes the program forget what it found about .jar (platform::ForgetToolCheck).
void EnsureJarOpensWithJava();

// What .jar opens with for one test; the prefix's Java association is back when it goes.
class JarAssociation {
 public:
  JarAssociation() = default;
  ~JarAssociation();
  JarAssociation(const JarAssociation&) = delete;
  JarAssociation& operator=(const JarAssociation&) = delete;

  // .jar opens with this command (under a program id of the test's own).
  void OpensWith(const std::wstring& command);
  // Nothing opens .jar.
  void Remove();
};
