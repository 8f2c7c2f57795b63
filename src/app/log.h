#pragma once
// The setup log: one line per event, with the time since start and the part of the program that
// speaks. Safe to call from any thread; a line is on disk as soon as Write returns. Registered secrets
// are masked on every write, so callers log texts as they are.
#include <string>

namespace app::log {

// Sources: "wizard", "inspection", "install", "database", "download".
void Write(const char* source, const std::wstring& text);
// A value that must never reach the log (a password): every later line shows it as "***".
void AddSecret(const std::wstring& secret);

}  // namespace app::log
