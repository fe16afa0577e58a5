// A lane's process on Windows: started by its path with arguments that come
// back as given, its output and exit status read, its input written, and
// whatever it started ended with it (its job). The child is this binary
// again, running one of the WinLaneChild cases.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "TestTempDir.h"
#include "platform/Process.h"
#include "platform/WinApi.h"

#include <shellapi.h>  // after windows.h
#include "station/LaneProcess.h"

namespace {

std::vector<std::string> Child(const std::string& exe, const std::string& test)
{
    return {exe, "--gtest_also_run_disabled_tests", "--gtest_filter=WinLaneChild.DISABLED_" + test, "--"};
}

// Lines of `lines` that start with `tag`, the tag taken off.
std::vector<std::string> Tagged(const std::vector<std::string>& lines, const std::string& tag)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (l.rfind(tag, 0) == 0)
            out.push_back(l.substr(tag.size()));
    return out;
}

bool CopyTo(const std::string& to)
{
    return CopyFileW(Widen(ExecutablePath()).c_str(), Widen(to).c_str(), FALSE) != 0;
}

// What follows "--" in a list.
template <typename T>
std::vector<std::string> AfterMarker(int argc, T** argv, std::string (*conv)(T*))
{
    std::vector<std::string> out;
    bool after = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = conv(argv[i]);
        if (after)
            out.push_back(a);
        after = after || a == "--";
    }
    return out;
}

}  // namespace

// --- the children ---------------------------------------------------------------------

// Says where it runs from and what it was given (as the system splits the
// command line and as the C runtime does), then echoes its input until
// "exit N".
TEST(WinLaneChild, DISABLED_Echo)
{
    std::printf("EXE:%s\n", ExecutablePath().c_str());
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    for (const std::string& a : AfterMarker<wchar_t>(n, wide, [](wchar_t* w) { return Narrow(w); }))
        std::printf("ARG:%s\n", a.c_str());
    LocalFree(wide);
    for (const std::string& a : AfterMarker<char>(__argc, __argv, [](char* c) { return std::string(c); }))
        std::printf("CRT:%s\n", a.c_str());
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("exit ", 0) == 0)
            std::exit(std::atoi(line.c_str() + 5));
        std::printf("GOT:%s\n", line.c_str());
        std::fflush(stdout);
    }
    std::exit(3);  // input ended
}

// Starts a program of its own as a wizard starts its simulator (no job of
// its own, no handle given), tells its process id, and waits.
TEST(WinLaneChild, DISABLED_StartsAndWaits)
{
    std::wstring exe = Widen(ExecutablePath());
    std::wstring cmd = L"\"" + exe + L"\" --gtest_also_run_disabled_tests --gtest_filter=WinLaneChild.DISABLED_Sleeps";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr,
                               nullptr, &si, &pi));
    std::printf("PID:%lu\n", static_cast<unsigned long>(pi.dwProcessId));
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(WinLaneChild, DISABLED_Sleeps) { std::this_thread::sleep_for(std::chrono::seconds(60)); }

// --- the tests ------------------------------------------------------------------------

// From a folder with a blank in its name, beside a program that the blank
// would name if the path were split there; arguments with blanks, quotes,
// backslashes and nothing at all come back as given, to the system's
// splitting and to the C runtime's.
TEST(LaneProcess, RunsWhatItNamesWithItsArgumentsAsGivenAndReadsItsEnd)
{
    CTestTempDir dir("lane process");
    const std::string base = dir.Path() + "\\lane dir";
    ASSERT_TRUE(CreateDirectoryW(Widen(base).c_str(), nullptr));
    const std::string exe = base + "\\child one.exe";
    ASSERT_TRUE(CopyTo(exe));
    ASSERT_TRUE(CopyTo(dir.Path() + "\\lane.exe"));  // what "lane" alone would run
    const std::vector<std::string> given = {"plain",        "two words",      "say \"hi\"", "C:\\a b\\",
                                            "\\\\.\\COM3",   "",               "trail\\",    "q\"",
                                            "back\\\\\"x",   "--port", "tab\there"};
    std::vector<std::string> argv = Child(exe, "Echo");
    argv.insert(argv.end(), given.begin(), given.end());

    CLaneProcess lane;
    std::string error;
    ASSERT_TRUE(lane.Start(argv, dir.Path() + "\\errors.txt", error)) << error;
    EXPECT_TRUE(lane.Running());
    EXPECT_GT(lane.Pid(), 0);
    EXPECT_TRUE(lane.WriteLine("hello lane"));
    EXPECT_TRUE(lane.WriteLine("exit 7"));
    std::vector<std::string> lines = lane.ReadToEnd(30000);
    EXPECT_EQ(lane.OutputFd(), -1) << "the output ended";
    EXPECT_EQ(lane.Finish(10000), 7);
    EXPECT_EQ(lane.Poll(), 7);
    EXPECT_FALSE(lane.Running());

    ASSERT_EQ(Tagged(lines, "EXE:").size(), 1u);
    auto same = [](std::string a, std::string b) {
        for (std::string* s : {&a, &b})
            for (char& c : *s)
                c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return a == b;
    };
    EXPECT_TRUE(same(Tagged(lines, "EXE:")[0], exe)) << Tagged(lines, "EXE:")[0] << " is not " << exe;
    EXPECT_EQ(Tagged(lines, "ARG:"), given);
    EXPECT_EQ(Tagged(lines, "CRT:"), given);
    EXPECT_EQ(Tagged(lines, "GOT:"), std::vector<std::string>{"hello lane"});
}

TEST(LaneProcess, AProgramThatCannotStartIsAnErrorNotALane)
{
    CTestTempDir dir;
    CLaneProcess lane;
    std::string error;
    EXPECT_FALSE(lane.Start({dir.Path() + "\\missing.exe"}, std::string(), error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(lane.Running());
    EXPECT_FALSE(lane.Start({"C:\\a\"b.exe"}, std::string(), error));
    EXPECT_NE(error.find("quote"), std::string::npos) << error;
}

// Ending a lane ends what it started: nothing is left behind.
TEST(LaneProcess, EndingALaneEndsWhatItStarted)
{
    HANDLE grandchild = nullptr;
    {
        CLaneProcess lane;
        std::string error;
        ASSERT_TRUE(lane.Start(Child(ExecutablePath(), "StartsAndWaits"), std::string(), error)) << error;
        std::string pid;
        for (int i = 0; i < 100 && pid.empty(); ++i) {
            std::string line = lane.ReadFirstLine(300);
            if (line.rfind("PID:", 0) == 0)
                pid = line.substr(4);
        }
        ASSERT_FALSE(pid.empty());
        grandchild = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(pid)));
        ASSERT_NE(grandchild, nullptr);
        EXPECT_EQ(WaitForSingleObject(grandchild, 0), kWin32WaitTimeout) << "it runs";
        // The lane is killed from outside; the station reads it and ends the rest.
        lane.Signal(9);
        EXPECT_EQ(lane.Finish(10000), 137);
    }
    EXPECT_EQ(WaitForSingleObject(grandchild, 10000), WAIT_OBJECT_0) << "the program the lane started is gone";
    CloseHandle(grandchild);
}

// A station that dies leaves nothing: the job goes with its last handle.
TEST(LaneProcess, ALaneDiesWithTheStation)
{
    // This binary as a station: a lane of its own that starts a program, and
    // then the station is ended from outside.
    CLaneProcess station;
    std::string error;
    ASSERT_TRUE(station.Start(Child(ExecutablePath(), "StationWithALane"), std::string(), error)) << error;
    std::vector<std::string> pids;
    for (int i = 0; i < 100 && pids.size() < 2; ++i) {
        std::string line = station.ReadFirstLine(300);
        if (line.rfind("LANE:", 0) == 0 || line.rfind("PID:", 0) == 0)
            pids.push_back(line.substr(line.find(':') + 1));
    }
    ASSERT_EQ(pids.size(), 2u);
    std::vector<HANDLE> left;
    for (const std::string& p : pids)
        left.push_back(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(p))));
    // Only the station itself is ended (not its job).
    HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(station.Pid()));
    ASSERT_NE(h, nullptr);
    TerminateProcess(h, 1);
    CloseHandle(h);
    EXPECT_EQ(station.Finish(10000), 1);
    for (HANDLE p : left) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(WaitForSingleObject(p, 10000), WAIT_OBJECT_0) << "a lane or what it started outlived the station";
        CloseHandle(p);
    }
}

// A station in a process of its own: one lane that starts a program.
TEST(WinLaneChild, DISABLED_StationWithALane)
{
    CLaneProcess lane;
    std::string error;
    ASSERT_TRUE(lane.Start(Child(ExecutablePath(), "StartsAndWaits"), std::string(), error)) << error;
    std::printf("LANE:%ld\n", lane.Pid());
    std::fflush(stdout);
    for (int i = 0; i < 100; ++i) {
        std::string line = lane.ReadFirstLine(300);
        if (line.rfind("PID:", 0) == 0) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
            break;
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(60));
}
