#include "wizard/LineAdvice.h"

#include "link/InstrumentLink.h"
#include "platform/Format.h"
#include "transport/ComPort.h"

#include <cstring>

std::string PortOpenFailure()
{
    const int status = g_InstrumentLink.LastOpenStatus();
    if (status == COMM_SUCCESS)
        return std::string();
    std::string why = CommStatusText(status);
    if (const int err = g_InstrumentLink.LastOpenSysError())
        why += Format(": %s", ComSysErrorText(err).c_str());
    return why;
}

std::string LineAdvice(const std::string& then)
{
    std::string cause;
    if (g_InstrumentLink.IsLineGone())
        cause = g_InstrumentLink.LineFault() + ".";
    else if (g_InstrumentLink.IsOpen() && !PortOpenFailure().empty())
        cause = "The serial port could not be opened (" + PortOpenFailure() + ").";
    if (cause.empty())
        return std::string();
    return "\n" + cause + "\nThe adapter can be plugged back in: then " + then + ".";
}
