#include "platform/FileSystem.h"

std::string PreparePrivateFolder(const std::string& dir)
{
    if (!PathMissing(dir))
        return PrivateFolderProblem(dir);
    // Nothing is made where another user could take it away.
    if (std::string problem = ParentFoldersProblem(dir); !problem.empty())
        return problem;
    MakePrivateDirs(dir);
    if (PathMissing(dir))
        return std::string();
    return PrivateFolderProblem(dir);
}
