// The simulator the wizard program starts lives only as long as that wizard,
// however it ends; one started by hand outlives a wizard that used it; and
// one that another user could have replaced is not started at all. Real
// processes throughout: the wizard program in the terminal, QylSim.
#include "ChildProcess.h"

#include "platform/ipc/SimulatorClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class SimulatorLife : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifndef FAULTS_WIZARD_FYX
        GTEST_SKIP() << "the wizard program is built with the windowed programs only";
#else
        char tmpl[] = "/tmp/vorlane-simlife-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_strDir = tmpl;
        m_strWizard = FAULTS_WIZARD_FYX;
        m_strSimulator = fs::path(m_strWizard).parent_path() / "QylSim";
        const char* old = std::getenv("VORLANE_IPC_NAMESPACE");
        m_strSavedNamespace = old ? old : "";
        m_strNamespace = "life" + std::to_string(getpid()) +
                         ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Our own presence queries look where the children's simulator is.
        setenv("VORLANE_IPC_NAMESPACE", m_strNamespace.c_str(), 1);
#endif
    }
    void TearDown() override
    {
        if (m_strDir.empty())
            return;
        if (CSimulatorClient::IsSimulatorPresent())
            CSimulatorClient::SendSimulatorMessage(1);
        setenv("VORLANE_IPC_NAMESPACE", m_strSavedNamespace.c_str(), 1);
        std::error_code ec;
        fs::remove_all(m_strDir, ec);
    }
    std::vector<std::string> Env(const std::string& speedUp) const
    {
        return {"VORLANE_SPEEDUP=" + speedUp, "VORLANE_IPC_NAMESPACE=" + m_strNamespace,
                "XDG_CONFIG_HOME=" + m_strDir + "/config", "XDG_STATE_HOME=" + m_strDir + "/state",
                "VORLANE_LOCK_DIR=" + m_strDir, "QT_QPA_PLATFORM=offscreen"};
    }
    std::vector<std::string> DemoRun(const std::string& wizard) const
    {
        return {wizard, "--headless", "--demo", "--slave", "1", "--unattended", "--yes"};
    }
    // Waits until the simulator's presence is `want`; the time it took.
    static bool PresenceBecomes(bool want, std::chrono::milliseconds limit,
                                std::chrono::milliseconds* took = nullptr)
    {
        const auto start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - start < limit) {
            if (CSimulatorClient::IsSimulatorPresent() == want) {
                if (took)
                    *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    std::string m_strDir, m_strWizard, m_strSimulator, m_strNamespace, m_strSavedNamespace;
};

TEST_F(SimulatorLife, KilledWizardTakesItsSimulatorAlong)
{
    ASSERT_FALSE(CSimulatorClient::IsSimulatorPresent());
    CChildProcess wizard;
    ASSERT_TRUE(wizard.Spawn(DemoRun(m_strWizard), Env("1")));
    ASSERT_TRUE(PresenceBecomes(true, 15s)) << "the demo run starts QylSim";
    std::this_thread::sleep_for(500ms);  // its window is up and it plays the instrument
    wizard.Kill(SIGKILL);
    std::chrono::milliseconds took{0};
    ASSERT_TRUE(PresenceBecomes(false, 5s, &took)) << "QylSim outlived the wizard that started it";
    std::printf("simulator ended %lld ms after its wizard was killed\n", static_cast<long long>(took.count()));
}

TEST_F(SimulatorLife, HandStartedSimulatorOutlivesAKilledWizard)
{
    CChildProcess simulator;
    ASSERT_TRUE(simulator.Spawn({m_strSimulator, "--minimised"}, Env("1")));
    ASSERT_TRUE(PresenceBecomes(true, 15s));
    CChildProcess wizard;
    ASSERT_TRUE(wizard.Spawn(DemoRun(m_strWizard), Env("1")));
    std::this_thread::sleep_for(1500ms);  // past the demo page: it found the simulator there
    wizard.Kill(SIGKILL);
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(CSimulatorClient::IsSimulatorPresent()) << "a simulator started by hand stays";
    EXPECT_TRUE(CSimulatorClient::SendSimulatorMessage(1));
    EXPECT_EQ(simulator.Wait(10000), 0);
}

// The wizard and its simulator in a folder any user can write: the demo page
// names the folder, starts nothing, and the run finds no instrument.
TEST_F(SimulatorLife, SimulatorInAFolderOthersCanWriteIsNotStarted)
{
    const std::string open = m_strDir + "/open";
    ASSERT_TRUE(fs::create_directory(open));
    for (const std::string& program : {m_strWizard, m_strSimulator})
        fs::copy_file(program, open + "/" + fs::path(program).filename().string());
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    CChildProcess wizard;
    ASSERT_TRUE(wizard.Spawn({open + "/VorlaneFyx", "--headless", "--demo", "--master", "--unattended", "--yes"},
                             Env("30")));
    std::string out;
    const int status = wizard.RunToEnd(out, 120s);
    EXPECT_EQ(status, 3) << out << wizard.Errors();
    // The terminal wraps a message box's lines behind "| ".
    for (size_t at; (at = out.find("\n| ")) != std::string::npos;)
        out.replace(at, 3, " ");
    EXPECT_NE(out.find("The simulator was not started: " + open + " can be written by other users."), std::string::npos)
        << out;
    EXPECT_FALSE(CSimulatorClient::IsSimulatorPresent());
}

}  // namespace
