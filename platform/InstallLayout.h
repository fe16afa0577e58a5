#pragma once
// Where a program finds what ships with it: beside its own executable (the
// build tree, where everything lands in one bin folder) or in the installed
// layout <prefix>/bin + <prefix>/share/vorlane. Never PATH, never the
// current folder, so a stray file there cannot stand in for ours.
#include <string>

// ExecutableDir()/relative if it exists, else
// ExecutableDir()/../share/vorlane/relative; empty when neither exists.
std::string FindDataPath(const std::string& relative);
// ExecutableDir()/name when that is an executable regular file, else empty.
std::string FindSiblingProgram(const std::string& name);

// The same rules from a given program folder (tests, tools).
std::string FindDataPathFrom(const std::string& programDir, const std::string& relative);
std::string FindSiblingProgramFrom(const std::string& programDir, const std::string& name);
