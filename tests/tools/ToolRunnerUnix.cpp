/*
 * Runs a command through the shell and collects its exit code and output. RunTool redirects both
 * streams to files in the scratch folder, waits for the command and then reads them back. The
 * folder is made by the constructor and removed with its content by the destructor.
 */
#include "ToolRunner.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <sys/wait.h>

namespace {
std::string Quote(const std::string& s)
{
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // one and reopens it: it's becomes 'it'\''s'.
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}
}  // namespace

CScratchDir::CScratchDir()
{
    std::string templ = (std::filesystem::temp_directory_path() / "vorlane-tools-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = templ;
}

CScratchDir::~CScratchDir()
{
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

void CScratchDir::Write(const std::string& name, const std::string& bytes) const
{
    std::ofstream(File(name), std::ios::binary) << bytes;
}

std::string CScratchDir::Read(const std::string& name) const { return ReadFileBytes(File(name)); }

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

SRunResult RunTool(const CScratchDir& dir, const std::string& exe, const std::vector<std::string>& args)
{
    std::string cmd = Quote(exe);
    for (const std::string& a : args)
        cmd += " " + Quote(a);
    const std::string out = dir.File(".stdout");
    const std::string err = dir.File(".stderr");
    cmd += " >" + Quote(out) + " 2>" + Quote(err);
    SRunResult r;
    const int status = std::system(cmd.c_str());
    // A command ended by a signal has no exit code and gives -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFileBytes(out);
    r.err = ReadFileBytes(err);
    return r;
}
