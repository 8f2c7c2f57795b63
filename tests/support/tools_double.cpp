// Stands in for the companion tool in tests and in the demo; filled in with the inspection work.
#include <windows.h>

int wmain() { return 0; }
