// Entry of the Windows test exes: COM and the common controls as the program has them.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <objbase.h>

#include "support/jar_support.h"

int main(int argc, char** argv) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  EnsureJarOpensWithJava();  // as on a clinic PC, also in a prefix made before it was registered
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
