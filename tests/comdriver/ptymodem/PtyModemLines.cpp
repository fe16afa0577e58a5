// The modem lines a pseudo-terminal lacks, for the COM driver tests: a
// pty refuses TIOCMGET, TIOCMSET, TIOCMBIS and TIOCMBIC (ENOTTY), so what a
// driver does with DTR and RTS cannot be seen on one. This ioctl answers
// those four for the one pty named in the file that $VORLANE_TEST_MODEM_LINES
// names (the test writes it; no file, or another device: the pty's own
// refusal), keeping the lines per device in this process, wired as a
// loop-back plug is (DTR to DSR and DCD, RTS to CTS): a driver's own modem
// status tells what it did with its outputs, also under Wine, which has no
// request that reads the outputs back. Every other call goes to the system. Linked into the Linux test binary, and preloaded into
// Wine (LD_PRELOAD) for the Windows driver's rows, whose serial calls end in
// the same ioctl.
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <mutex>

namespace {

bool IsModemRequest(unsigned long request)
{
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

// The device of the pty the control file names, if `fd` is it.
bool Named(int fd, dev_t& device)
{
    const char* control = std::getenv("VORLANE_TEST_MODEM_LINES");
    if (!control || !*control)
        return false;
    FILE* f = std::fopen(control, "r");
    if (!f)
        return false;
    char path[4096] = {};
    bool got = std::fgets(path, sizeof path, f) != nullptr;
    std::fclose(f);
    if (!got)
        return false;
    path[std::strcspn(path, "\r\n")] = '\0';
    struct stat named, open;
    if (stat(path, &named) < 0 || fstat(fd, &open) < 0 || !S_ISCHR(open.st_mode) || named.st_rdev != open.st_rdev)
        return false;
    device = open.st_rdev;
    return true;
}

std::mutex g_mutex;
std::map<dev_t, int> g_lines;  // TIOCM_* bits per device

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) __THROW
{
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    using IoctlFn = int (*)(int, unsigned long, void*);
    static IoctlFn real = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    const int r = real(fd, request, arg);
    if (r == 0 || errno != ENOTTY || !IsModemRequest(request))
        return r;
    dev_t device;
    if (!Named(fd, device)) {
        errno = ENOTTY;  // the pty's own answer, whatever the look at the file left
        return r;
    }
    int* bits = static_cast<int*>(arg);
    std::lock_guard<std::mutex> lock(g_mutex);
    int& lines = g_lines[device];
    const int outputs = TIOCM_DTR | TIOCM_RTS;
    switch (request) {
    case TIOCMGET:
        *bits = lines | ((lines & TIOCM_DTR) ? TIOCM_DSR | TIOCM_CD : 0) | ((lines & TIOCM_RTS) ? TIOCM_CTS : 0);
        break;
    case TIOCMSET: lines = *bits & outputs; break;
    case TIOCMBIS: lines |= *bits & outputs; break;
    default: lines &= ~*bits; break;  // TIOCMBIC
    }
    errno = 0;
    return 0;
}
