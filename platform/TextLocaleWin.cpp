/*
 * Lowers text by converting a character to UTF-16, changing it in place and converting it back.
 * What does not convert is kept, with only A to Z lowered.
 */
#include "platform/TextLocale.h"

#include "platform/WinApi.h"

std::string LowerCaseUtf8Text(const std::string& text)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // One character at a time, so that a stray byte keeps the ASCII rule
        // and the rest is still lowered.
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xC3 >> 5 is 6, so 2 bytes; a continuation byte such as
        // 0x84 matches nothing and gives 0.
        size_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        wchar_t wide[4];
        int w = n && i + n <= text.size()
                    ? MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data() + i, static_cast<int>(n), wide, 4)
                    : 0;
        if (w <= 0) {
            char c = text[i];
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            ++i;
            continue;
        }
        CharLowerBuffW(wide, static_cast<DWORD>(w));
        char buf[8];
        int m = WideCharToMultiByte(CP_UTF8, 0, wide, w, buf, sizeof buf, nullptr, nullptr);
        if (m > 0)
            out.append(buf, static_cast<size_t>(m));
        else
            out.append(text, i, n);
        i += n;
    }
    return out;
}
