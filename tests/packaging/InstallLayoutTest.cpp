// Finding shipped data and sibling programs from a program's own folder.
#include "platform/InstallLayout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Builds a scratch tree shaped like an installation, with bin beside share/vorlane, and checks
// which paths the two lookup functions give for it. Files appear step by step through Touch, so
// the same question can be asked before and after. A name that is not found or not allowed gives
// an empty string.
class InstallLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/vorlane-layout-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_root = dir;
        fs::create_directories(Bin());
    }
    void TearDown() override { fs::remove_all(m_root); }
    std::string Bin() const { return m_root + "/bin"; }
    void Touch(const std::string& path, mode_t mode = 0644)
    {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path) << "x";
        // Sets the exact mode whatever the umask; the sibling lookup depends on the execute bits.
        chmod(path.c_str(), mode);
    }
    std::string m_root;
};

TEST_F(InstallLayoutTest, DataBesideTheProgramComesBeforeTheInstalledShare)
{
    EXPECT_EQ(FindDataPathFrom(Bin(), "help"), "");
    Touch(m_root + "/share/vorlane/help/topic98.html");
    // The path is joined as text and keeps its "..", so it is compared in that form.
    EXPECT_EQ(FindDataPathFrom(Bin(), "help"), Bin() + "/../share/vorlane/help");
    EXPECT_EQ(FindDataPathFrom(Bin(), "help/topic98.html"), Bin() + "/../share/vorlane/help/topic98.html");
    Touch(Bin() + "/help/topic98.html");  // the build tree
    EXPECT_EQ(FindDataPathFrom(Bin(), "help"), Bin() + "/help");
}

TEST_F(InstallLayoutTest, OnlyNamesBelowTheProgramFolderAreLookedUp)
{
    // This file really exists, so "../secret" is refused by rule and not because nothing is there.
    Touch(m_root + "/secret");
    Touch(m_root + "/share/vorlane/help/topic98.html");
    for (const char* bad : {"", "/etc/passwd", "../secret", "help/../../secret", ".."}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(FindDataPathFrom(Bin(), bad), "");
    }
    EXPECT_EQ(FindDataPathFrom("", "help"), "");          // no program folder known
    EXPECT_EQ(FindDataPathFrom("bin", "help"), "");       // relative: would follow the current folder
    Touch(Bin() + "/help/..notes");  // a name that merely starts with dots is no step up
    EXPECT_EQ(FindDataPathFrom(Bin(), "help/..notes"), Bin() + "/help/..notes");
}

TEST_F(InstallLayoutTest, SiblingProgramMustBeAnExecutableFileInTheSameFolder)
{
    EXPECT_EQ(FindSiblingProgramFrom(Bin(), "QylSim"), "");
    Touch(Bin() + "/QylSim", 0644);
    EXPECT_EQ(FindSiblingProgramFrom(Bin(), "QylSim"), "");
    chmod((Bin() + "/QylSim").c_str(), 0755);
    EXPECT_EQ(FindSiblingProgramFrom(Bin(), "QylSim"), Bin() + "/QylSim");

    // Folders carry execute bits too, so a test for these alone would take this one for a program.
    fs::create_directories(Bin() + "/folder");
    Touch(m_root + "/share/vorlane/QylSim", 0755);  // data folders hold no programs
    // Executable and present, but outside the program's own folder.
    Touch(m_root + "/other/tool", 0755);
    for (const char* bad : {"folder", "../other/tool", "", ".", "..", "/bin/sh"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(FindSiblingProgramFrom(Bin(), bad), "");
    }
    EXPECT_EQ(FindSiblingProgramFrom("", "QylSim"), "");
}

}  // namespace
