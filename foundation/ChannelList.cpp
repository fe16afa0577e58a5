#include "foundation/ChannelList.h"

#include <cctype>
#include <cstdlib>

namespace {

bool ParseNumber(const std::string& text, int& value)
{
    if (text.empty() || text.size() > 3)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    value = std::atoi(text.c_str());
    return true;
}

}  // namespace

bool ParseChannelList(const std::string& text, std::array<unsigned char, 31>& channels, std::string& error)
{
    std::array<unsigned char, 31> result{};
    if (text.empty()) {
        error = "no channel given";
        return false;
    }
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        size_t dash = item.find('-');
        int first = 0, last = 0;
        bool ok = dash == std::string::npos
                      ? ParseNumber(item, first) && (last = first, true)
                      : ParseNumber(item.substr(0, dash), first) && ParseNumber(item.substr(dash + 1), last);
        if (!ok) {
            error = item.empty() ? "empty entry in the channel list \"" + text + "\""
                                 : "\"" + item + "\" is not a channel or a range like 2-5";
            return false;
        }
        if (first < 1 || first > 31 || last < 1 || last > 31) {
            error = "channel " + std::to_string(first < 1 || first > 31 ? first : last) + " is outside 1 to 31";
            return false;
        }
        if (last < first) {
            error = "the range " + item + " runs backwards";
            return false;
        }
        for (int ch = first; ch <= last; ++ch)
            result[ch - 1] = 1;
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    channels = result;
    return true;
}
