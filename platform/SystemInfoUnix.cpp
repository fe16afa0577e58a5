#include "platform/SystemInfo.h"

#include <pwd.h>
#include <unistd.h>

std::string HostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return std::string();
    return name;
}

std::string UserName()
{
    struct passwd pw, *result = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && pw.pw_name)
        return pw.pw_name;
    return std::to_string(geteuid());
}
