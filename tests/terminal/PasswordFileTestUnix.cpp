// The password file's first line, read only from a file no one else may
// read (by its mode bits; the Windows access list has its own test).
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "wizard/terminal/PasswordFile.h"

namespace {

// Gives each test a new folder with room for one file, "pw", which Write replaces with a given
// text and mode.
class PasswordFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An array and not a literal, because mkdtemp writes the chosen name over the X's.
        char tmpl[] = "/tmp/terminal-pw-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/pw";
    }
    void TearDown() override
    {
        // rmdir takes only an empty folder, so the file goes first.
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
    void Write(const std::string& text, mode_t mode)
    {
        unlink(path.c_str());
        std::ofstream(path) << text;
        // Set after creation, as the process's umask could have trimmed the mode. The unnamed
        // stream has closed by now, so the text is written out.
        chmod(path.c_str(), mode);
    }
    std::string dir, path;
};

TEST_F(PasswordFileTest, FirstLineOfAPrivateFile)
{
    const struct {
        const char* text;
        const char* password;
    } cases[] = {
        {"qwindle\nsecond line\n", "qwindle"},
        {"Qwindle\r\n", "Qwindle"},
        {"no newline at all", "no newline at all"},
        {"with blanks  \n", "with blanks  "},
    };
    // The line ending goes, "\r\n" included, but blanks before it belong to the password.
    for (const auto& c : cases) {
        Write(c.text, 0600);
        std::string password, error;
        EXPECT_TRUE(CPasswordFile::Read(path, password, error)) << error;
        EXPECT_EQ(password, c.password);
    }
}

TEST_F(PasswordFileTest, RefusedWhenOthersCanReadItOrItHoldsNothing)
{
    std::string password, error;
    // 0620 lets the group write but not read, and is refused too.
    for (mode_t mode : {0644, 0640, 0604, 0620, 0660}) {
        Write("qwindle\n", mode);
        EXPECT_FALSE(CPasswordFile::Read(path, password, error)) << std::oct << mode;
        EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
        EXPECT_EQ(error.find("qwindle"), std::string::npos) << "the secret is never shown";
        EXPECT_TRUE(password.empty());
    }
    // The first line counts even when it is empty; the word on the second is not taken instead.
    Write("\nqwindle\n", 0600);
    EXPECT_FALSE(CPasswordFile::Read(path, password, error));
    EXPECT_NE(error.find("empty"), std::string::npos) << error;

    EXPECT_FALSE(CPasswordFile::Read(dir + "/missing", password, error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    // Linux can open a folder for reading, so a successful open alone would not rule it out.
    EXPECT_FALSE(CPasswordFile::Read(dir, password, error)) << "a folder is no password file";
}

}  // namespace
