/*
 * Decodes one character at a time, lowers it by the C.UTF-8 tables and encodes it again. The
 * thread's locale is switched for the loop and put back at the end; without that locale every byte
 * takes the ASCII rule.
 */
#include "platform/TextLocale.h"

#include <cwchar>
#include <cwctype>
#include <locale.h>

std::string LowerCaseUtf8Text(const std::string& text)
{
    static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    // The conversions follow the thread's locale: UTF-8 for the while.
    locale_t old = utf8 ? uselocale(utf8) : static_cast<locale_t>(0);
    std::string out;
    mbstate_t in{};
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        wchar_t wc = 0;
        size_t n = utf8 ? mbrtowc(&wc, p, left, &in) : static_cast<size_t>(-1);
        // -1 is a bad sequence, -2 one cut off by the end, and 0 a NUL character, which is copied
        // as a byte and does not end the text.
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) {
            // Not UTF-8 here: ASCII rule for this byte.
            char c = *p;
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            in = mbstate_t{};
            ++p;
            --left;
            continue;
        }
        wchar_t lower = utf8 ? towlower_l(wc, utf8) : wc;
        char buf[8];
        mbstate_t st{};
        size_t m = wcrtomb(buf, lower, &st);
        if (m == static_cast<size_t>(-1))
            out.append(p, n);
        else
            out.append(buf, m);
        p += n;
        left -= n;
    }
    if (utf8)
        uselocale(old);
    return out;
}
