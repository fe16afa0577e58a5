#include "platform/PtyMaster.h"

// Windows has no pseudo-terminals: a simulated instrument there is reached
// through the mailbox only, and a request for a terminal says so.

int CPtyMaster::Open(std::string& what)
{
    what = "Pseudo-terminals do not exist on Windows; the simulator serves the wizard's mailbox only";
    return 0x32;  // ERROR_NOT_SUPPORTED
}

void CPtyMaster::CloseLine() {}

void CPtyMaster::Close() { m_strSlavePath.clear(); }

bool CPtyMaster::SlaveHeld() const { return false; }

long CPtyMaster::LineSpeed() const { return -1; }

int CPtyMaster::Wait(int, bool) { return -1; }

void CPtyMaster::Wake() {}

long CPtyMaster::Read(char*, unsigned long) { return -1; }

long CPtyMaster::Write(const char*, unsigned long) { return -1; }

void CPtyMaster::WaitWritable(int) {}

bool CPtyMaster::MakeLink(const std::string&, const std::string&, std::string& error, int& code)
{
    error = "Pseudo-terminals do not exist on Windows";
    code = 0x32;
    return false;
}

void CPtyMaster::RemoveLinkTo(const std::string&, const std::string&) {}
