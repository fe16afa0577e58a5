/*
 * Feeds each line of an in-memory text to the inherited ParseLine.
 */
#include "foundation/IniFile2.h"

bool CIniFile2::ReadFile(CMemFile2& file)
{
    CSingleLock lock(*this);
    file.SeekToBegin();
    std::string section;
    std::string line;
    while (file.ReadString(line))
        ParseLine(line, section);
    return true;
}
