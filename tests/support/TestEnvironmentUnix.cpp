/*
 * Sets and unsets variables through POSIX calls, overwriting earlier values.
 */
#include "TestEnvironment.h"

#include <cstdlib>

void SetTestEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

void UnsetTestEnv(const char* name) { unsetenv(name); }
