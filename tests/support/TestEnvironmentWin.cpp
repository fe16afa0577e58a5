#include "TestEnvironment.h"

#include <cstdlib>
#include <windows.h>

// Both copies: the C library's (getenv) and the system's (child processes,
// GetEnvironmentVariable).
void SetTestEnv(const char* name, const std::string& value)
{
    _putenv_s(name, value.c_str());
    SetEnvironmentVariableA(name, value.c_str());
}

void UnsetTestEnv(const char* name)
{
    _putenv_s(name, "");  // an empty value removes it
    SetEnvironmentVariableA(name, nullptr);
}
