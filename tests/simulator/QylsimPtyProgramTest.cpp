// The qylsim-pty console program as a child process: its output, its link,
// its signals and its arguments.
#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Starts the console program as a child, reads its printed lines through CChildProcess and talks
// to its serial line through the link it creates. ReadReply gathers bytes from that line until a
// CR LF has come or the limit is over, and returns what it has, so a failed comparison shows the
// partial text. Bytes after the CR LF are returned too, so a test reads one reply before it
// provokes the next.
std::string ReadReply(int fd, std::chrono::milliseconds limit = 3000ms)
{
    std::string got;
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until && got.find("\r\n") == std::string::npos) {
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
            char buf[128];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
        }
    }
    return got;
}

TEST(QylsimPtyProgram, ServesUntilTerminatedAndCleansUp)
{
    char dir[] = "/tmp/qylsim-pty-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string link = std::string(dir) + "/line";
    CChildProcess child;
    ASSERT_TRUE(child.Spawn({QYLSIM_PTY_PATH, "--link", link}));
    std::string slave = child.ReadLine();
    EXPECT_EQ(slave.rfind("/dev/pts/", 0), 0u) << slave;
    EXPECT_EQ(child.ReadLine(), link + " -> " + slave);

    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
    int fd = open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    struct termios t;
    tcgetattr(fd, &t);
    // Without raw mode the terminal would echo and translate line ends, and the exact comparisons
    // of CR LF would fail.
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    std::this_thread::sleep_for(150ms);  // the service notices the open line
    ASSERT_EQ(write(fd, "*IDN?\r", 6), 6);
    EXPECT_EQ(ReadReply(fd), "KELDMORE, QOR40-15, 123123123, 1.08-1.02\r\n");
    child.Signal(SIGUSR1);  // power cycle
    EXPECT_EQ(ReadReply(fd), ">\r\n");
    close(fd);

    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), 0);
    struct stat st;
    // The program must remove its link on SIGTERM; lstat fails once the name is gone.
    EXPECT_NE(lstat(link.c_str(), &st), 0);
    rmdir(dir);
}

TEST(QylsimPtyProgram, Arguments)
{
    struct Row {
        std::vector<std::string> args;
        int status;
        const char* firstLine;  // prefix of its first output line
    } rows[] = {
        {{"--help"}, 0, "Usage: qylsim-pty"},
        {{"--bogus"}, 2, ""},
        {{"--quiet-ms", "0"}, 2, ""},
        {{"--quiet-ms", "12x"}, 2, ""},
        {{"--link"}, 2, ""},  // no path given
    };
    // An empty firstLine is a prefix of any text, so the rows for mistakes are decided by the exit
    // status 2.
    for (const Row& r : rows) {
        std::vector<std::string> args = {QYLSIM_PTY_PATH};
        args.insert(args.end(), r.args.begin(), r.args.end());
        CChildProcess child;
        ASSERT_TRUE(child.Spawn(args));
        std::string first = child.ReadLine(1000ms);
        EXPECT_EQ(first.rfind(r.firstLine, 0), 0u) << r.args[0] << ": " << first;
        EXPECT_EQ(child.Wait(), r.status) << r.args[0];
    }
}

}  // namespace
