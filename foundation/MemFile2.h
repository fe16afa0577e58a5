#pragma once
// In-memory file with the line reader that INI text and firmware record
// text are read with: lines end at CR or CR LF; a NUL at the start of a line
// ends the reading; a lone LF stays in the line.
#include "platform/MemFile.h"

#include <string>

class CMemFile2 : public CMemFile {
public:
    CMemFile2() : CMemFile(1024) {}
    bool ReadString(std::string& line);
};
