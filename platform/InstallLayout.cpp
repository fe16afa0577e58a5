/*
 * Turns a name into a full path near the running program, or into an empty string when the name is
 * refused or nothing is found. The public pair passes ExecutableDir() to the From variants, which
 * hold the rules. An ExecutableDir() of "." is not absolute, so an unknown program location finds
 * nothing.
 */
#include "platform/InstallLayout.h"

#include "platform/FileSystem.h"
#include "platform/Process.h"

namespace {

// Only names below the folder: an absolute path or a ".." step would leave it.
bool IsPlainRelative(const std::string& relative)
{
    if (relative.empty() || relative[0] == '/')
        return false;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        size_t end = slash == std::string::npos ? relative.size() : slash;
        // The part must be exactly two dots: "a/../b" is refused at its second part, while "..a"
        // passes. A trailing slash leaves one empty last part, which is harmless.
        if (relative.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return true;
}

}  // namespace

std::string FindDataPathFrom(const std::string& programDir, const std::string& relative)
{
    if (!IsAbsolutePath(programDir) || !IsPlainRelative(relative))
        return std::string();
    // The copy beside the program wins over the installed one when both exist.
    for (const std::string& candidate :
         {programDir + "/" + relative, programDir + "/../share/vorlane/" + relative})
        if (PathExists(candidate))
            return candidate;
    return std::string();
}

std::string FindSiblingProgramFrom(const std::string& programDir, const std::string& name)
{
    if (!IsAbsolutePath(programDir) || name.empty() || name.find('/') != std::string::npos ||
        name == "." || name == "..")
        return std::string();
    std::string path = programDir + "/" + name;
    // On Windows this test wants the .exe ending, which ProgramFileName adds, so the name has to
    // carry it already.
    if (!IsExecutableFile(path))
        return std::string();
    return path;
}

std::string FindDataPath(const std::string& relative) { return FindDataPathFrom(ExecutableDir(), relative); }

std::string FindSiblingProgram(const std::string& name) { return FindSiblingProgramFrom(ExecutableDir(), name); }
