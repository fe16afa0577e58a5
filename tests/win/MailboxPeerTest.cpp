// Another program's wizard side of the demo mailbox, written from the
// mailbox's own description alone (three named objects, a 4096-byte block
// with the in buffer at byte 0 and the out buffer at byte 2048), meets our
// simulator: QylSim.exe answers its identity query. Only the Win32 API is
// used here, none of our classes. (The run's own namespace prefix keeps it
// apart from other tests: "Local\<namespace>.<name>".)
#include "platform/Process.h"
#include "platform/WinApi.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

// Joins the parts as the simulator does: "peer12" and "SerialSimMMF" give
// "Local\peer12.SerialSimMMF".
std::wstring ObjectName(const std::string& ns, const char* name)
{
    return Widen("Local\\" + ns + "." + name);
}

// Cuts the path at its last separator of either kind and drops the separator, so callers add their
// own.
std::string ProgramFolder()
{
    std::string exe = ExecutablePath();
    return exe.substr(0, exe.find_last_of("\\/"));
}

}  // namespace

TEST(WinMailboxPeer, AWizardBuiltToTheMailboxLayoutMeetsQylSim)
{
    // The process id keeps test programs that run at the same time apart.
    const std::string ns = "peer" + std::to_string(GetCurrentProcessId());
    // The child gets a copy of this environment when it is created, so the name must be set before
    // that and can be removed right after.
    SetEnvironmentVariableW(L"VORLANE_IPC_NAMESPACE", Widen(ns).c_str());
    std::wstring exe = Widen(ProgramFolder() + "\\QylSim.exe");
    std::wstring cmd = L"\"" + exe + L"\" --headless";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into the command line, so it gets the string's own buffer rather
    // than a constant.
    ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << Win32ErrorText(GetLastError());
    SetEnvironmentVariableW(L"VORLANE_IPC_NAMESPACE", nullptr);

    HANDLE mapping = nullptr, lock = nullptr, send = nullptr, presence = nullptr;
    // Up to 200 rounds of 50 ms, about ten seconds, for the simulator to start. The objects are
    // opened, not created, so success shows that the simulator made them; those already found are
    // not opened again.
    for (int i = 0; i < 200 && !(mapping && lock && send && presence); ++i) {
        if (!mapping)
            mapping = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, ObjectName(ns, "MMF_SerialSimMMF").c_str());
        if (!lock)
            lock = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, ObjectName(ns, "SerialSimMMF").c_str());
        if (!send)
            send = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, ObjectName(ns, "SERIALSIMSENDEVENT").c_str());
        if (!presence)
            presence = OpenEventW(SYNCHRONIZE, FALSE, ObjectName(ns, "QYLSIM_SINGLE_INSTANCE").c_str());
        if (!(mapping && lock && send && presence))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(mapping, nullptr) << "the block MMF_SerialSimMMF";
    EXPECT_NE(lock, nullptr) << "its lock, the mutex SerialSimMMF";
    EXPECT_NE(send, nullptr) << "the send event SERIALSIMSENDEVENT";
    EXPECT_NE(presence, nullptr) << "the simulator's presence, the event QYLSIM_SINGLE_INSTANCE";
    std::string reply;
    if (mapping && lock && send) {
        char* block = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 4096));
        ASSERT_NE(block, nullptr);
        ASSERT_EQ(WaitForSingleObject(lock, 5000), WAIT_OBJECT_0);
        // Appends after any text still pending in the out buffer instead of overwriting it. The
        // carriage return ends the query.
        std::strcpy(block + 2048 + std::strlen(block + 2048), "*IDN?\r");
        ReleaseMutex(lock);
        // Signalled after the lock is released, so the simulator can take it as soon as it wakes.
        SetEvent(send);
        for (int i = 0; i < 100 && reply.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_EQ(WaitForSingleObject(lock, 5000), WAIT_OBJECT_0);
            // A first byte of zero means an empty buffer. Clearing it after the copy marks the
            // reply as taken.
            if (block[0]) {
                reply.assign(block, strnlen(block, 2048));
                std::memset(block, 0, 2048);
            }
            ReleaseMutex(lock);
        }
        EXPECT_EQ(reply, "KELDMORE, QOR40-15, 123123123, 1.08-1.02\r\n");
        UnmapViewOfFile(block);
    }
    for (HANDLE h : {mapping, lock, send, presence})
        if (h)
            CloseHandle(h);
    TerminateProcess(pi.hProcess, 0);
    // TerminateProcess returns before the process is gone, so its end is awaited while the handle
    // is still open.
    WaitForSingleObject(pi.hProcess, 5000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}
