// The child-process helper: exit codes, output, and a failing child's own
// words reaching the test that ran it.
#include "ChildProcess.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// Arguments that make the test program run one disabled case. Element 0 is an empty program name:
// one test below passes it on to Spawn, the other drops it with begin() + 1.
std::vector<std::string> RunCase(const char* name)
{
    return {"", "--gtest_also_run_disabled_tests", std::string("--gtest_filter=ChildCases.DISABLED_") + name};
}

}  // namespace

// Run only as children of the tests below.
TEST(ChildCases, DISABLED_FailsWithAMessage)
{
    std::printf("@@ started\n");
    // Fails on purpose (42 against 41); the parent looks for both this message and the expression
    // text "6 * 7".
    EXPECT_EQ(6 * 7, 41) << "the child's own reason";
}

TEST(ChildCases, DISABLED_OwnsAChildThatTalksThenFails)
{
    CChildProcess grandchild([] {
        std::printf("grandchild on stdout\n");
        std::fprintf(stderr, "grandchild on stderr\n");
        return 3;
    });
    EXPECT_EQ(grandchild.Wait(), 0);  // fails: the grandchild's words must follow
}

TEST(ChildProcess, ExitCodesSignalsAndTimeLimits)
{
    CChildProcess seven([] { return 7; });
    EXPECT_EQ(seven.Wait(), 7);
    // The system hands out an exit status once, so a second Wait has to repeat the one already
    // collected.
    EXPECT_EQ(seven.Wait(), 7) << "asked again";

    CChildProcess sleeper([] {
        pause();
        return 0;
    });
    // pause() returns only after a signal, so the child cannot have ended by itself and -1 must
    // mean "not yet".
    EXPECT_EQ(sleeper.Wait(50), -1) << "still running";
    // Death by a signal is reported the shell's way, 128 plus its number: 128 + 15 = 143 for
    // SIGTERM.
    EXPECT_EQ(sleeper.Kill(SIGTERM), 128 + SIGTERM);

    CChildProcess missing;
    EXPECT_FALSE(missing.Spawn({"/nonexistent/program"}));
}

TEST(ChildProcess, LinesMarksAndErrors)
{
    CChildProcess child([] {
        std::printf("plain\n@@ marked one\nnoise\n@@ marked two\n");
        // stdout is buffered when it is no terminal; the flush sends these lines on before the
        // error text is written.
        std::fflush(stdout);
        std::fprintf(stderr, "on the error side\n");
        return 0;
    });
    EXPECT_EQ(child.ReadLine(), "plain");
    EXPECT_EQ(child.ReadMarked(), "marked one");
    // Gets past "noise" to the next line that starts with "@@ ", and returns it without that mark.
    EXPECT_EQ(child.ReadMarked(), "marked two");
    EXPECT_EQ(child.ReadLine(200), "") << "its output ended";
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(child.Errors(), "on the error side\n");
}

TEST(ChildProcess, GivenEnvironmentReplacesOurs)
{
    // Our own value is there to be inherited, so "given" can be read only if the entry passed to
    // Spawn wins.
    setenv("CHILD_PROCESS_TEST_VAR", "ours", 1);
    CChildProcess child;
    ASSERT_TRUE(child.Spawn({"/bin/sh", "-c", "echo \"$CHILD_PROCESS_TEST_VAR\""}, {"CHILD_PROCESS_TEST_VAR=given"}));
    EXPECT_EQ(child.ReadLine(), "given");
    EXPECT_EQ(child.Wait(), 0);
    unsetenv("CHILD_PROCESS_TEST_VAR");
}

TEST(ChildProcess, StartOptions)
{
    CChildProcess::SOptions options;
    options.bInputFromNull = true;
    options.bErrorsIntoOutput = true;
    options.bOwnProcessGroup = true;
    options.strWorkDir = "/";
    CChildProcess child;
    // cat ends at once on /dev/null; field 5 of /proc/PID/stat is the process group.
    ASSERT_TRUE(child.Spawn({"/bin/sh", "-c", "pwd; cat; echo to-stderr >&2; cut -d' ' -f5 /proc/$$/stat"}, {},
                            options));
    std::string out;
    EXPECT_EQ(child.RunToEnd(out, std::chrono::seconds(10)), 0);
    // "/" comes from pwd, cat adds nothing, and the last line is the group number. It equals the
    // shell's own pid because the shell leads its new group.
    EXPECT_EQ(out, "/\nto-stderr\n" + std::to_string(child.Pid()) + "\n");

    CChildProcess::SOptions asGiven;
    asGiven.bEnvironmentAsGiven = true;
    CChildProcess bare;
    ASSERT_TRUE(bare.Spawn({"/bin/sh", "-c", "echo \"[$HOME]\""}, {"ONLY=this"}, asGiven));
    // HOME is not in the list given, so it expands to nothing between the brackets.
    EXPECT_EQ(bare.ReadLine(), "[]") << "nothing of ours";
    EXPECT_EQ(bare.Wait(), 0);

    CChildProcess late;
    ASSERT_TRUE(late.Spawn({"/bin/sleep", "5"}));
    std::string none;
    EXPECT_EQ(late.RunToEnd(none, std::chrono::milliseconds(100)), -1) << "out of time";
    // RunToEnd has killed the sleeper at its time limit, so its status is there without waiting:
    // 128 + 9 = 137.
    EXPECT_EQ(late.Wait(0), 128 + SIGKILL) << "and ended";
}

TEST(ChildProcess, OnATerminalOfItsOwn)
{
    CChildProcess::SOptions options;
    options.bOnTerminal = true;
    CChildProcess child;
    ASSERT_TRUE(child.Spawn({"/bin/sh", "-c", "test -t 0 && test -t 1 && echo ready; read x; echo \"got $x\""}, {},
                            options));
    // One deadline serves both loops, so the two waits together are limited to about 10 seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (child.Output().find("ready") == std::string::npos && std::chrono::steady_clock::now() < until)
        ASSERT_GE(child.ReadSome(std::chrono::milliseconds(100)), 0) << child.Output();
    ASSERT_TRUE(child.Type("hello\n"));
    // The terminal may echo the typed "hello", so the wait is for "got hello", which the shell
    // alone prints. The shell then exits, so a negative read ends the loop here instead of failing
    // the test.
    while (child.Output().find("got hello") == std::string::npos && std::chrono::steady_clock::now() < until)
        if (child.ReadSome(std::chrono::milliseconds(100)) < 0)
            break;
    EXPECT_NE(child.Output().find("got hello"), std::string::npos) << child.Output();
    EXPECT_EQ(child.Wait(), 0);
}

TEST(ChildProcess, AFailingChildTestShowsItsOwnAssertion)
{
    const std::vector<std::string> args = RunCase("FailsWithAMessage");
    CChildProcess child({}, std::string(), {args.begin() + 1, args.end()});
    EXPECT_EQ(child.ReadMarked(), "started");
    EXPECT_EQ(child.Wait(), 1);
    const std::string transcript = child.Transcript();
    EXPECT_NE(transcript.find("the child's own reason"), std::string::npos) << transcript;
    EXPECT_NE(transcript.find("6 * 7"), std::string::npos) << transcript;
}

TEST(ChildProcess, AFailedTestShowsWhatItsChildrenWrote)
{
    CChildProcess child;
    ASSERT_TRUE(child.Spawn(RunCase("OwnsAChildThatTalksThenFails")));
    std::string out;
    EXPECT_EQ(child.RunToEnd(out, std::chrono::seconds(30)), 1);
    // Both streams are joined, since either may carry the grandchild's words.
    const std::string all = out + child.Errors();
    EXPECT_NE(all.find("grandchild on stdout"), std::string::npos) << all;
    EXPECT_NE(all.find("grandchild on stderr"), std::string::npos) << all;
}
