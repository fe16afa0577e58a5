#pragma once
// Runs a command line with its output captured, in a scratch folder that
// goes with the object.
#include <string>
#include <vector>

class CScratchDir {
public:
    CScratchDir();
    ~CScratchDir();
    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;

private:
    std::string m_path;
};

struct SRunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Arguments are quoted for the shell.
SRunResult RunTool(const CScratchDir& dir, const std::string& exe, const std::vector<std::string>& args);

std::string ReadFileBytes(const std::string& path);
