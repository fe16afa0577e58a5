// A command line built from arguments comes back as those arguments when
// the system splits it (CommandLineToArgvW): blanks, quotes, backslashes
// before a quote or at the end, nothing at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/WinApi.h"

#include <shellapi.h>  // after windows.h

TEST(CommandLine, EveryArgumentComesBackAsGiven)
{
    const std::vector<std::string> rows[] = {
        {"C:\\Program Files\\Vorlane\\VorlaneFyx.exe", "--port", "\\\\.\\COM3", "--record", "C:\\My Records\\"},
        {"C:\\a\\b.exe", "", "\"", "\\\"", "\\\\\"", "a\\\\b", "x\"y z", "\t", "end\\\\", "one two\\"},
        {"plain.exe", "--slave", "1,3-5", "caf\xc3\xa9 \xe2\x82\xac"},
    };
    for (const auto& argv : rows) {
        std::string line;
        ASSERT_TRUE(BuildCommandLine(argv, line)) << argv[0];
        int n = 0;
        wchar_t** split = CommandLineToArgvW(Widen(line).c_str(), &n);
        ASSERT_NE(split, nullptr) << line;
        std::vector<std::string> back;
        for (int i = 0; i < n; ++i)
            back.push_back(Narrow(split[i]));
        LocalFree(split);
        EXPECT_EQ(back, argv) << line;
    }
    std::string line;
    EXPECT_FALSE(BuildCommandLine({}, line));
    EXPECT_FALSE(BuildCommandLine({"C:\\x\"y.exe"}, line)) << "a program's name holds no quote";
    EXPECT_EQ(QuoteCommandArgument("plain"), "plain");
    EXPECT_EQ(QuoteCommandArgument(""), "\"\"");
}
