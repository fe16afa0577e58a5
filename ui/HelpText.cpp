#include "ui/HelpText.h"

std::string HelpForThisSystem(const std::string& html) { return HelpForSystem(html, HelpSystemClass()); }

std::string HelpForSystem(const std::string& html, const std::string& system)
{
    static const char* const kSystems[] = {"linux", "windows"};
    std::string out;
    size_t at = 0;
    while (at < html.size()) {
        size_t open = html.find("<div class=\"", at);
        if (open == std::string::npos)
            break;
        size_t nameStart = open + 12;
        size_t nameEnd = html.find('"', nameStart);
        if (nameEnd == std::string::npos)
            break;
        std::string name = html.substr(nameStart, nameEnd - nameStart);
        bool other = false;
        for (const char* s : kSystems)
            other = other || (name == s && name != system);
        size_t close = html.find("</div>", nameEnd);
        if (!other || close == std::string::npos) {
            out.append(html, at, nameEnd - at);
            at = nameEnd;
            continue;
        }
        out.append(html, at, open - at);
        at = close + 6;
    }
    out.append(html, at, std::string::npos);
    return out;
}
