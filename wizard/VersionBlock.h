#pragma once
// The program's version block: its product version and, in builds that
// carry it, the master firmware it ships ("SpecialBuild"). Each program
// registers its own at start; empty values when it registered none.
#include <string>

class CVersionBlock {
public:
    static void Set(const std::string& productVersion, const std::string& specialBuild);
    // Looked up by the value paths of the block's string table,
    // "\\StringFileInfo\\040904b0\\ProductVersion" and "...\\SpecialBuild";
    // empty for anything else or when no block is registered.
    static std::string Query(const std::string& valuePath);
    static const char* ProductVersionPath() { return "\\StringFileInfo\\040904b0\\ProductVersion"; }
    static const char* SpecialBuildPath() { return "\\StringFileInfo\\040904b0\\SpecialBuild"; }
};
