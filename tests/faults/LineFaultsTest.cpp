// The line faults (noise, NUL bytes, injected text, a mute instrument) on
// both lines the simulator serves: the shared-memory mailbox, as QylSim's
// worker runs it with VORLANE_SIM_FAULTS from the wizard's environment, and
// a pseudo-terminal, as qylsim-pty serves it. This test plays the wizard's
// side of each line byte for byte.
#include "ChildProcess.h"

#include "platform/Clock.h"
#include "simulator/SimPtyService.h"
#include "simulator/SimQylThread.h"
#include "transport/mailbox/SerialSimMMF.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const std::string kIdentity = "KELDMORE, QOR40-15, 123123123, 1.08-1.02\r\n";

size_t BinaryBytes(const std::string& bytes)
{
    size_t n = 0;
    for (char c : bytes)
        n += static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F;
    return n;
}

// What a row sends and what must come back. `then` is sent once the first
// answer is in; `thenReply` is all that may arrive for it ("" for nothing).
struct SLineRow {
    const char* name;
    const char* faults;
    std::string reply;     // exact bytes of the first answer; empty: noise expected
    std::string then;
    std::string thenReply;
};

const SLineRow kRows[] = {
    {"noise", "noise=1", "", "FakeIt\r", ">\r\n"},
    {"nul before the reply", "nul=1", std::string("\0", 1) + kIdentity, "FakeIt\r", ">\r\n"},
    {"text injected after the reply", "inject=1/x*", kIdentity + "x*", "FakeIt\r", ">\r\n"},
    {"mute after the reply", "mute=1", kIdentity, "FakeIt\r", ""},
};

void CheckFirst(const SLineRow& row, const std::string& got)
{
    if (!row.reply.empty()) {
        EXPECT_EQ(got, row.reply);
        return;
    }
    EXPECT_EQ(got.size(), kIdentity.size());  // the line's time on the wire
    EXPECT_EQ(got.find("KELDMORE"), std::string::npos);
    EXPECT_GT(BinaryBytes(got), got.size() / 4) << "noise should be binary";
}

struct CClockScope {
    CSystemClock clock{4.0};  // 100 ms steps in 25 ms of real time
    CClockScope() { SetClock(&clock); }
    ~CClockScope() { SetClock(nullptr); }
};

// --- the mailbox ---------------------------------------------------------

class MailboxLine {
public:
    explicit MailboxLine(const char* faults)
    {
        setenv(CSimFaults::kEnvironment, faults, 1);
        m_thread.Start();
        for (int i = 0; i < 500 && !g_pSerialSimMMF; ++i)
            std::this_thread::sleep_for(1ms);
        if (g_pSerialSimMMF)
            m_wizard = std::make_unique<CSerialSimMMF>();
        unsetenv(CSimFaults::kEnvironment);  // the worker has taken it
    }
    ~MailboxLine()
    {
        m_thread.Stop(1);
        m_wizard.reset();
    }
    bool Ok() const { return m_wizard && m_wizard->IsUsable(); }
    void Send(const std::string& text)
    {
        ASSERT_EQ(m_wizard->AppendOutText(text.c_str(), static_cast<unsigned>(text.size())), 0);
        m_wizard->SetSendEvent();
    }
    // Everything that arrives within `limit`, as the simulated port reads it.
    std::string Read(std::chrono::milliseconds limit)
    {
        std::string got;
        const auto until = std::chrono::steady_clock::now() + limit;
        char buffer[128];
        unsigned count = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (m_wizard->TakeInText(buffer, sizeof buffer, &count) == 0)
                got.append(buffer, count);
            std::this_thread::sleep_for(1ms);
        }
        return got;
    }
    CSerialSimMMF& Wizard() { return *m_wizard; }
    CSimQylThread& Thread() { return m_thread; }

private:
    CSimQylThread m_thread;
    std::unique_ptr<CSerialSimMMF> m_wizard;
};

TEST(LineFaults, MailboxCarriesEachFault)
{
    CClockScope fast;
    for (const SLineRow& row : kRows) {
        SCOPED_TRACE(row.name);
        MailboxLine line(row.faults);
        ASSERT_TRUE(line.Ok());
        EXPECT_EQ(line.Thread().FaultError(), "");
        line.Send("*IDN?\r");
        CheckFirst(row, line.Read(300ms));
        line.Send(row.then);
        EXPECT_EQ(line.Read(300ms), row.thenReply);
        if (row.thenReply.empty()) {
            // Not taken: the wizard's text still waits in the out buffer.
            EXPECT_EQ(line.Wizard().OutTextLength(), static_cast<int>(row.then.size()));
        }
    }
}

TEST(LineFaults, MailboxWorkerNamesARefusedList)
{
    MailboxLine line("noise=r");
    ASSERT_TRUE(line.Ok());
    for (int i = 0; i < 200 && line.Thread().FaultError().empty(); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_NE(line.Thread().FaultError().find("noise=r"), std::string::npos) << line.Thread().FaultError();
}

// --- the pseudo-terminal ------------------------------------------------

int OpenRaw(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return fd;
    struct termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

std::string ReadFor(int fd, std::chrono::milliseconds limit)
{
    std::string got;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return got;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, static_cast<size_t>(n));
    }
}

void Write(int fd, const std::string& text)
{
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

TEST(LineFaults, PseudoTerminalCarriesEachFault)
{
    CClockScope fast;
    for (const SLineRow& row : kRows) {
        SCOPED_TRACE(row.name);
        CSimPtyService service;
        CSimPtyService::SOptions options;
        options.strFaults = row.faults;
        ASSERT_TRUE(service.Start(options)) << service.LastError();
        const int fd = OpenRaw(service.SlavePath());
        ASSERT_GE(fd, 0);
        std::this_thread::sleep_for(50ms);  // the service sees the line held
        Write(fd, "*IDN?\r");
        CheckFirst(row, ReadFor(fd, 300ms));
        SSimSnapshot before;
        ASSERT_TRUE(service.GetSnapshot(before));
        Write(fd, row.then);
        EXPECT_EQ(ReadFor(fd, 300ms), row.thenReply);
        if (row.thenReply.empty()) {
            EXPECT_TRUE(service.Muted());
            SSimSnapshot after;
            ASSERT_TRUE(service.GetSnapshot(after));
            EXPECT_EQ(after.nCommands, before.nCommands);  // never taken
        }
        close(fd);
        service.Stop();
    }
}

// qylsim-pty takes the faults from the environment as QylSim does.
TEST(LineFaults, ProgramTakesLineFaultsFromTheEnvironment)
{
    CChildProcess child;
    ASSERT_TRUE(child.Spawn({QYLSIM_PTY_PATH}, {"VORLANE_SPEEDUP=4", "VORLANE_SIM_FAULTS=nul=~>,inject=~>/\\x00x*"}));
    const std::string path = child.ReadLine();
    ASSERT_EQ(path.compare(0, 9, "/dev/pts/"), 0) << path;
    const int fd = OpenRaw(path);
    ASSERT_GE(fd, 0);
    std::this_thread::sleep_for(50ms);
    Write(fd, "FakeIt\r");
    EXPECT_EQ(ReadFor(fd, 300ms), std::string("\0>\r\n\0x*", 7));
    close(fd);
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
