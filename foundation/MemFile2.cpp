/*
 * Reads one line a byte at a time; false means nothing was left, while an empty line ended by CR
 * gives true.
 */
#include "foundation/MemFile2.h"

bool CMemFile2::ReadString(std::string& line)
{
    line.clear();
    unsigned char ch;
    while (Read(&ch, 1) == 1) {
        if (ch == '\r') {
            if (Read(&ch, 1) == 1 && ch != '\n')
                Seek(GetPosition() - 1);
            return true;
        }
        if (ch == '\0')
            return !line.empty();
        line.push_back(static_cast<char>(ch));
    }
    return !line.empty();
}
