#pragma once
// Changes to this process's environment that a test makes, on either
// system; the programs it starts afterwards inherit them.
#include <string>

void SetTestEnv(const char* name, const std::string& value);
void UnsetTestEnv(const char* name);
