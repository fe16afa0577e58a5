#pragma once
// An INI document that can also be read from in-memory text (an embedded
// version table or configuration).
#include "foundation/IniFile.h"
#include "foundation/MemFile2.h"

class CIniFile2 : public CIniFile {
public:
    using CIniFile::CIniFile;
    using CIniFile::ReadFile;

    // Reads the memory file from its start and merges it into the document.
    bool ReadFile(CMemFile2& file);
};
