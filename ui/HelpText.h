#pragma once
// One help source for both systems: a topic marks the paragraphs that
// belong to one system with <div class="linux"> or <div class="windows">
// (not nested); the help window shows this system's and drops the other's.
#include <string>

// "linux" or "windows": the class this system's paragraphs carry.
const char* HelpSystemClass();

// `html` without the blocks that belong to the other system.
std::string HelpForThisSystem(const std::string& html);
// The same for a named system ("linux", "windows").
std::string HelpForSystem(const std::string& html, const std::string& system);
