// Keeps the tests' settings, logs and named objects out of the user's own.
#include "foundation/LogFile.h"
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

class FaultsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A child run of this binary shares its parent's folders and names.
        if (std::getenv("VORLANE_FAULTS_CHILD")) {
            SetProfileApplication("Tarvell", "FaultsTest");
            return;
        }
        char pattern[] = "/tmp/vorlane-faults-test-XXXXXX";
        // mkdtemp fills in the X's in place, so pattern must be a writable array; dir points into
        // it, hence the copy in m_strDir.
        const char* dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        m_strDir = dir;
        setenv("XDG_CONFIG_HOME", m_strDir.c_str(), 1);
        setenv("XDG_STATE_HOME", m_strDir.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", m_strDir.c_str(), 1);
        // The process id keeps two runs at the same time apart, and child processes inherit the
        // name.
        setenv("VORLANE_IPC_NAMESPACE", ("faults" + std::to_string(getpid())).c_str(), 1);
        setenv("VORLANE_LOCK_DIR", m_strDir.c_str(), 1);
        // A fault list set in the user's shell would otherwise reach the simulators under test.
        unsetenv("VORLANE_SIM_FAULTS");
        SetProfileApplication("Tarvell", "FaultsTest");
        g_Log.SetDefaultPath(m_strDir + "/FaultsTest_Log.txt");
    }
    void TearDown() override
    {
        // Empty in a child run, which must leave the parent's folder alone, and when mkdtemp
        // failed.
        if (m_strDir.empty())
            return;
        g_Log.Close();
        std::error_code ec;
        std::filesystem::remove_all(m_strDir, ec);
    }

private:
    std::string m_strDir;
};

// Googletest takes ownership and deletes the environment itself.
const auto* g_pEnvironment = ::testing::AddGlobalTestEnvironment(new FaultsEnvironment);

}  // namespace
