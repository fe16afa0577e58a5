#include "transport/SerialHints.h"

#include "transport/CommPort.h"

// Windows keeps no table of who holds a port that another process could
// read, and grants ports to no group: the one thing to say is which port
// is taken.

std::vector<SerialHolder> FindDeviceHolders(const std::string&, const std::string&, int) { return {}; }

int FindProcess(const std::string&, const std::string&) { return 0; }

std::string SerialHint(const SerialOpenResult& r, const SerialHintInputs&)
{
    if (r.nStatus == COMM_IN_USE && !r.strDevice.empty())
        return "another program has " + r.strDevice + " open; close it, then try again.";
    return std::string();
}

std::string NoPortAdvice()
{
    return "No serial port could be opened. Plug in the serial cable or the USB serial adapter (install its driver "
           "if Windows asks for one), look up its COM number in Device Manager under \"Ports (COM & LPT)\", close "
           "any program that uses it, then start the wizard again.";
}
