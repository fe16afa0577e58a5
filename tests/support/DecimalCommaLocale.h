#pragma once
// The process switched to a German numeric locale (decimal comma), as Qt
// switches it for a user with such a locale; put back at the end of scope.
// Ok() is false where no such locale is installed (scripts/setup.sh
// generates de_DE.UTF-8): callers skip with that reason.
#include <clocale>
#include <string>

class CDecimalCommaLocale {
public:
    static constexpr const char* kSkipReason =
        "no locale with a decimal comma is generated (scripts/setup.sh makes de_DE.UTF-8)";

    CDecimalCommaLocale()
    {
        const char* previous = std::setlocale(LC_NUMERIC, nullptr);
        m_strSaved = previous ? previous : "C";
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"})
            if (std::setlocale(LC_NUMERIC, name)) {
                m_bOk = true;
                break;
            }
    }
    ~CDecimalCommaLocale() { std::setlocale(LC_NUMERIC, m_strSaved.c_str()); }
    CDecimalCommaLocale(const CDecimalCommaLocale&) = delete;
    CDecimalCommaLocale& operator=(const CDecimalCommaLocale&) = delete;

    bool Ok() const { return m_bOk; }

private:
    std::string m_strSaved;
    bool m_bOk = false;
};
