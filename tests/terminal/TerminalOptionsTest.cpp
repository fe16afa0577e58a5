// Command line of the terminal front end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wizard/terminal/TerminalOptions.h"

namespace {

// A command line that must be refused, with a label for the failure output.
struct CBadCase {
    const char* name;
    std::vector<std::string> args;
    const char* errorPart;  // the message names the fault
};

TEST(TerminalOptions, UsageErrorsNameTheFault)
{
    // Near misses stand side by side because they fail for different reasons: "30-32" starts
    // inside the limits and only its end is outside, "-3" is no number of a channel at all, and
    // --slave without a value differs from --slave= with an empty one.
    const CBadCase cases[] = {
        {"channel 0", {"--slave", "0"}, "outside 1 to 31"},
        {"channel 32", {"--slave", "32"}, "outside 1 to 31"},
        {"range end 32", {"--slave", "30-32"}, "outside 1 to 31"},
        {"reversed range", {"--slave", "5-2"}, "runs backwards"},
        {"empty entry", {"--slave", "1,,2"}, "empty entry"},
        {"trailing comma", {"--slave", "1,"}, "empty entry"},
        {"not a number", {"--slave", "x"}, "not a channel"},
        {"negative", {"--slave", "-3"}, "not a channel"},
        {"slave without value", {"--slave"}, "needs a value"},
        {"empty slave list", {"--slave="}, "no channel"},
        {"port 0", {"--port", "0"}, "1 to 6"},
        {"port 7", {"--port", "7"}, "1 to 6"},
        {"port COM9", {"--port", "COM9"}, "1 to 6"},
        {"port word", {"--port", "usb"}, "1 to 6"},
        {"port missing device", {"--port", "/dev/no-such-serial-device"}, "no such serial device"},
        {"port regular file", {"--port", "/etc/hostname"}, "no such serial device"},
        {"unknown option", {"--frobnicate"}, "unknown option --frobnicate"},
        {"flag with value", {"--demo=yes"}, "takes no value"},
        {"bad answer word", {"--answer=maybe"}, "ok, yes, no or cancel"},
        {"password file without name", {"--password-file="}, "needs a file name"},
    };
    for (const CBadCase& c : cases) {
        // New options for each case, so nothing parsed from one line can affect the next.
        CTerminalOptions o;
        std::string error;
        EXPECT_FALSE(o.Parse(c.args, error)) << c.name;
        // Only the telling part is compared, which leaves the rest of the wording free to change.
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << c.name << ": " << error;
    }
}

TEST(TerminalOptions, ChoicesAreTaken)
{
    CTerminalOptions o;
    std::string error;
    // Mixes both ways of giving a value, "--port=com3" and "--slave 1,3-5", and repeats --slave.
    ASSERT_TRUE(o.Parse({"--headless", "--demo", "--port=com3", "--master", "--slave", "1,3-5", "--slave=31",
                         "--unattended", "-y", "--password-file", "pw.txt", "--trace", "/p"},
                        error))
        << error;
    EXPECT_TRUE(o.bHeadless);
    EXPECT_TRUE(o.demo.value_or(false));
    // Ports are stored as an index from 0, so com3 gives 2. The fallback -9 is a value no port
    // yields, which makes a missing port fail the check.
    EXPECT_EQ(o.port.value_or(-9), 2);
    EXPECT_TRUE(o.bMaster);
    EXPECT_TRUE(o.bSlave);
    EXPECT_TRUE(o.ChoiceGiven());
    // The two --slave options add up: 1, 3, 4 and 5 from the first and 31 from the second.
    EXPECT_EQ(o.ChannelCount(), 5);
    for (int ch : {1, 3, 4, 5, 31})
        EXPECT_TRUE(o.abChannels[static_cast<size_t>(ch - 1)]) << "CH " << ch;
    // Index 1 is channel 2, the gap between "1" and "3-5"; a range read too widely would set it.
    EXPECT_FALSE(o.abChannels[1]);
    EXPECT_TRUE(o.bUnattended);
    EXPECT_TRUE(o.bYes);
    EXPECT_EQ(o.strPasswordFile, "pw.txt");
    EXPECT_TRUE(o.bTrace);
    // What is no option is the application's shell command.
    EXPECT_EQ(o.shellArgs, std::vector<std::string>{"/p"});

    // An empty command line is valid, and the optional values stay unset, so "not given" can be
    // told from "given as no".
    CTerminalOptions none;
    ASSERT_TRUE(none.Parse(std::vector<std::string>{}, error));
    EXPECT_FALSE(none.ChoiceGiven());
    EXPECT_FALSE(none.demo.has_value());
    EXPECT_FALSE(none.port.has_value());
    EXPECT_FALSE(none.bTrace);
}

TEST(TerminalOptions, ComIndexAcceptsNumbersAndComNames)
{
    EXPECT_EQ(ParseComIndex("1"), 0);
    EXPECT_EQ(ParseComIndex("6"), 5);
    EXPECT_EQ(ParseComIndex("COM2"), 1);
    EXPECT_EQ(ParseComIndex("com6"), 5);
    EXPECT_EQ(ParseComIndex("\\\\.\\COM3"), 2);  // the system's device name
    // The whole text has to fit: a lenient conversion would read "1.5", "+1" and "01x" as 1. The
    // device prefix brings no exemption from the range either, so COM7 is refused behind it too.
    for (const char* bad : {"", "0", "7", "COM", "COM0", "COM7", "1.5", "+1", "01x", "\\\\.\\COM7", "\\\\.\\"})
        EXPECT_EQ(ParseComIndex(bad), -1) << bad;
}

TEST(TerminalOptions, HelpListsEveryExitStatus)
{
    std::string help = TerminalHelpText("VorlaneFyx");
    for (const char* part : {"--demo", "--port", "--master", "--slave", "--unattended", "--password-file", "--yes",
                             "--trace", "--headless", "--version", "power-cycle", "welcome confirmation"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
    // The line break and the two spaces on either side tie the digit to its own line of the status
    // list; a bare "1" would also be found in text such as a channel range.
    for (int status = 0; status <= 6; ++status)
        EXPECT_NE(help.find("\n  " + std::to_string(status) + "  "), std::string::npos) << "status " << status;
}

}  // namespace
