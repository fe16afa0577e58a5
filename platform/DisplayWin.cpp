#include "platform/Display.h"

#include <cstdlib>

#include "platform/WinApi.h"

namespace {

// Wine draws its windows on the host's display, which its programs see in the
// host's environment: there is a window only where the host has a display.
bool UnderWine()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

bool DisplayAvailable()
{
    if (UnderWine()) {
        const char* x = std::getenv("DISPLAY");
        const char* w = std::getenv("WAYLAND_DISPLAY");
        return (x && *x) || (w && *w);
    }
    // A desktop session's window station is visible; a service's (or a
    // scheduled task run with no one logged on) is not.
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags = {};
    if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr))
        return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}
