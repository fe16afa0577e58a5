// Keeps the tests' settings and log out of the user's own folders.
#include "foundation/LogFile.h"
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class LinkEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/vorlane-link-test-XXXXXX";
        const char* dir = mkdtemp(pattern);
        ASSERT_NE(dir, nullptr);
        m_strDir = dir;
        setenv("XDG_CONFIG_HOME", m_strDir.c_str(), 1);
        setenv("XDG_STATE_HOME", m_strDir.c_str(), 1);
        SetProfileApplication("Tarvell", "LinkTest");
        g_Log.SetDefaultPath(m_strDir + "/LinkTest_Log.txt");
    }
    void TearDown() override
    {
        g_Log.Close();
        std::error_code ec;
        std::filesystem::remove_all(m_strDir, ec);
    }

private:
    std::string m_strDir;
};

const auto* g_pEnvironment = ::testing::AddGlobalTestEnvironment(new LinkEnvironment);

}  // namespace
