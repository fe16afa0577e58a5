#pragma once
#include "ScriptedPort.h"
#include "TestImages.h"

#include "platform/Clock.h"
#include "transport/SimulatedPort.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Installs a clock for the lifetime of the object.
struct CClockInstall {
    explicit CClockInstall(CClock* clock) { SetClock(clock); }
    ~CClockInstall() { SetClock(nullptr); }
};

// An engine on a scripted port and a manual clock; the test drives the two
// steps itself, one cycle at a time.
class LinkTest : public ::testing::Test {
protected:
    static constexpr uint32_t kStart = 100000;  // ms

    void SetUp() override
    {
        m_savedOpen = g_pfnOpenPort;
        ShippedTestImages();
        link.AttachPort(port.Port());
    }
    void TearDown() override
    {
        link.DetachPort();
        g_pfnOpenPort = m_savedOpen;
    }

    void UseSimulatedPort() { g_pfnOpenPort = &OpenSimulatedPort; }

    // One link-thread cycle: receive, send, 10 ms.
    void Cycle()
    {
        link.ReceiveStep();
        link.SendStep();
        clock.Advance(10);
    }
    // Cycles until the engine is idle or `limit` cycles have run.
    int RunUntilIdle(int limit = 1000)
    {
        int n = 0;
        while (!link.IsIdle() && n < limit) {
            Cycle();
            ++n;
        }
        return n;
    }

    CManualClock clock{kStart};
    CClockInstall install{&clock};
    CScriptedPort port;
    CTestLink link;

private:
    PortOpenFn m_savedOpen = nullptr;
};
