#pragma once
// A Windows command line from an argument list: the system hands a program
// one string, and its C runtime (CommandLineToArgvW) splits it again. Each
// argument is quoted so that it comes back exactly as given, blanks, quotes
// and backslashes included.
#include <string>
#include <vector>

// One argument as it must stand in the command line (after the first).
std::string QuoteCommandArgument(const std::string& argument);
// The whole command line; the program's own name first, which is split by
// other rules (no escapes: a quote in it cannot be given, and is refused).
// False when `argv` is empty or its first entry holds a quote.
bool BuildCommandLine(const std::vector<std::string>& argv, std::string& line);
