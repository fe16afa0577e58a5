// Keeps the tests' settings and log out of the user's own folders.
#include "foundation/LogFile.h"
#include "platform/Profile.h"
#include "tests/support/StoredProfile.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestTempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class LinkEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_pDir = std::make_unique<CTestTempDir>("vorlane-link-test");
        m_strDir = m_pDir->Path();
        SetTestEnv("XDG_CONFIG_HOME", m_strDir);
        SetTestEnv("XDG_STATE_HOME", m_strDir);
        // A name of this process's own: on Windows the profile is a registry
        // key, shared by the test processes that run side by side and kept
        // from one run to the next.
        m_strApp = "LinkTest-" + m_strDir.substr(m_strDir.find_last_of('-') + 1);
        SetProfileApplication("Tarvell", m_strApp);
        g_Log.SetDefaultPath(m_strDir + "/LinkTest_Log.txt");
    }
    void TearDown() override
    {
        g_Log.Close();
        RemoveStoredProfile(Profile().Path());
        m_pDir.reset();
    }

private:
    std::unique_ptr<CTestTempDir> m_pDir;
    std::string m_strDir;
    std::string m_strApp;
};

const auto* g_pEnvironment = ::testing::AddGlobalTestEnvironment(new LinkEnvironment);

}  // namespace
