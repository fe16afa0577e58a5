#include "simulator/SimFaults.h"

#include <cctype>
#include <cstdlib>

namespace {

bool Number(const std::string& text, unsigned long max, unsigned long& value)
{
    if (text.empty() || text.size() > 10)
        return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    value = std::strtoul(text.c_str(), nullptr, 10);
    return value >= 1 && value <= max;
}

bool Selector(const std::string& text, CSimFaultRule& rule)
{
    unsigned long n = 0;
    if (!text.empty() && text[0] == '~') {
        if (text.size() < 2)
            return false;
        rule.select = CSimFaultRule::MATCH;
        rule.strText = text.substr(1);
        return true;
    }
    if (!text.empty() && text[0] == 'r') {
        if (!Number(text.substr(1), 0xFFFFFFFFul, n))
            return false;
        rule.select = CSimFaultRule::RECORD;
    } else {
        if (!Number(text, 0xFFFFFFFFul, n))
            return false;
        rule.select = CSimFaultRule::REPLY;
    }
    rule.nNumber = static_cast<unsigned>(n);
    return true;
}

}  // namespace

bool CSimFaults::Parse(const std::string& text, std::string& error)
{
    CSimFaults out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        start = end + 1;
        if (item.empty())
            continue;
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
        auto bad = [&](const char* why) {
            error = "fault \"" + item + "\": " + why;
            return false;
        };
        if (key == "stop-after-records" || key == "close-after-records") {
            unsigned long n = 0;
            if (!Number(value, 0xFFFFFFFFul, n))
                return bad("wants a record count from 1");
            (key[0] == 's' ? out.nStopAfterRecords : out.nCloseAfterRecords) = static_cast<unsigned>(n);
            continue;
        }
        CSimFaultRule rule;
        std::string sel = value;
        if (key == "drop")
            rule.action = CSimFaultRule::DROP;
        else if (key == "nak")
            rule.action = CSimFaultRule::NAK;
        else if (key == "garble")
            rule.action = CSimFaultRule::GARBLE;
        else if (key == "twice")
            rule.action = CSimFaultRule::TWICE;
        else if (key == "delay") {
            rule.action = CSimFaultRule::DELAY;
            const size_t slash = value.rfind('/');
            unsigned long ms = 0;
            if (slash == std::string::npos || !Number(value.substr(slash + 1), 3600000ul, ms))
                return bad("wants SEL/MS with MS from 1 to 3600000");
            rule.dwDelayMs = static_cast<uint32_t>(ms);
            sel = value.substr(0, slash);
        } else {
            return bad("unknown fault");
        }
        if (!Selector(sel, rule))
            return bad("wants a selector: N, rN or ~TEXT");
        out.rules.push_back(rule);
    }
    *this = out;
    return true;
}

CSimFaults CSimFaults::FromEnvironment(std::string* error)
{
    CSimFaults faults;
    const char* text = std::getenv(kEnvironment);
    std::string why;
    if (text && *text && !faults.Parse(text, why)) {
        faults = CSimFaults();
        if (error)
            *error = std::string(kEnvironment) + ": " + why;
    }
    return faults;
}

bool CSimFaults::IsRecordLine(const std::string& text)
{
    if (text.size() >= 2 && text[0] == 'S' && std::isdigit(static_cast<unsigned char>(text[1])))
        return true;
    if (!text.empty() && text[0] == ':')
        return true;
    return text.size() >= 4 && text[0] == '@' && text[3] == ':';
}
