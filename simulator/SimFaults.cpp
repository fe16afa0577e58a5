/*
 * Turns a comma-separated fault list into a CSimFaults, refusing the whole list at its first bad
 * item. Parse cuts the text at commas and each item at its first "=", stores counts and stale
 * versions directly, and turns the other items into rules kept in the order of the text. Selector
 * reads which lines a rule applies to, Unescape reads the bytes it writes, and counts and times go
 * through Number. FromEnvironment runs the same parser over the environment variable.
 */
#include "simulator/SimFaults.h"

#include "platform/Hex.h"

#include <cctype>
#include <cstdlib>

namespace {

// Zero fails, while leading zeros pass ("007" is 7). `value` may be overwritten even when the
// result is false.
bool Number(const std::string& text, unsigned long max, unsigned long& value)
{
    // Ten digits are enough for 4294967295, the largest `max` passed here.
    if (text.empty() || text.size() > 10)
        return false;
    // strtoul alone would also take leading blanks, a sign and trailing text, reading "5x" as 5.
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    value = std::strtoul(text.c_str(), nullptr, 10);
    return value >= 1 && value <= max;
}

// Taken by value because the "+" is cut off: "r5+" becomes RECORD, 5, onwards. On false the rule
// may be half filled, so the caller must discard it.
bool Selector(std::string text, CSimFaultRule& rule)
{
    unsigned long n = 0;
    // Tested before "+" and "r" so that both can belong to the match text: "~r1+" looks for "r1+".
    if (!text.empty() && text[0] == '~') {
        if (text.size() < 2)
            return false;
        rule.select = CSimFaultRule::MATCH;
        rule.strText = text.substr(1);
        return true;
    }
    if (!text.empty() && text.back() == '+') {
        rule.bOnwards = true;
        text.pop_back();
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

// The bytes an inject item names: \r, \n, \\ and \xHH stand for themselves.
bool Unescape(const std::string& text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            // A sequence cut short, such as "\x4" at the end, gives -1 here instead of reading
            // past the text.
            const int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                return false;
            // \x3E gives 3 << 4 | 14 = 62, which is ">".
            out += static_cast<char>(hi << 4 | lo);
            i += 2;
            break;
        }
        default: return false;
        }
    }
    // A lone \x00 passes, since it counts as one byte.
    return !out.empty();
}

}  // namespace

bool CSimFaults::Parse(const std::string& text, std::string& error)
{
    // Filled aside and assigned only after the last item, so a failure halfway leaves the old
    // faults in force.
    CSimFaults out;
    size_t start = 0;
    while (start <= text.size()) {
        // Commas are cut before escapes are read, so a TEXT that needs one must write \x2C.
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(start, end - start);
        start = end + 1;
        // Doubled or trailing commas are harmless, and an empty text yields no faults.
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
            // A repeated count replaces the earlier one, whereas repeated rules add up.
            if (!Number(value, 0xFFFFFFFFul, n))
                return bad("wants a record count from 1");
            (key[0] == 's' ? out.nStopAfterRecords : out.nCloseAfterRecords) = static_cast<unsigned>(n);
            continue;
        }
        if (key == "stale-version") {
            // Not the line's doing but the instrument's: the owner hands it on.
            unsigned long channel = 0;
            if (eq == std::string::npos) {
                out.bStaleMaster = true;
                // Bits 0 to 30, for channels 1 to 31.
                out.dwStaleChannels = 0x7FFFFFFFu;
            } else if (value == "master") {
                out.bStaleMaster = true;
            } else if (Number(value, 31ul, channel)) {
                // Channels accumulate over several items: 1 and 3 give 1 | 4 = 5.
                out.dwStaleChannels |= 1u << (channel - 1);
            } else {
                return bad("wants master or a channel 1 to 31 (or nothing: all of them)");
            }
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
        else if (key == "noise")
            rule.action = CSimFaultRule::NOISE;
        else if (key == "nul")
            rule.action = CSimFaultRule::NUL;
        else if (key == "mute")
            rule.action = CSimFaultRule::MUTE;
        else if (key == "inject") {
            rule.action = CSimFaultRule::INJECT;
            // The first "/" ends the selector, so TEXT may contain more of them.
            const size_t slash = value.find('/');
            if (slash == std::string::npos || !Unescape(value.substr(slash + 1), rule.strInject))
                return bad("wants SEL/TEXT with a TEXT of at least one byte (escapes \\r \\n \\\\ \\xHH)");
            sel = value.substr(0, slash);
        }
        else if (key == "swallow" || key == "chatter") {
            const bool chatter = key == "chatter";
            rule.action = chatter ? CSimFaultRule::CHATTER : CSimFaultRule::SWALLOW;
            size_t slash = value.find('/');
            std::string rest = slash == std::string::npos ? std::string() : value.substr(slash + 1);
            sel = value.substr(0, slash);
            if (chatter) {
                // For "r3/500/hi", rest is "500/hi": 500 becomes the period and "hi" the text.
                const size_t second = rest.find('/');
                unsigned long ms = 0;
                if (second == std::string::npos || !Number(rest.substr(0, second), 3600000ul, ms))
                    return bad("wants rN/MS/TEXT with MS from 1 to 3600000");
                rule.dwPeriodMs = static_cast<uint32_t>(ms);
                rest = rest.substr(second + 1);
            }
            if (slash == std::string::npos || !Unescape(rest, rule.strInject))
                return bad(chatter ? "wants rN/MS/TEXT with a TEXT of at least one byte (escapes \\r \\n \\\\ \\xHH)"
                                   : "wants rN/TEXT with a TEXT of at least one byte (escapes \\r \\n \\\\ \\xHH)");
            // These two act on a single record line, so "3", "r3+" and "~TEXT" are refused.
            if (!Selector(sel, rule) || rule.select != CSimFaultRule::RECORD || rule.bOnwards)
                return bad("wants a record selector rN");
            out.rules.push_back(rule);
            continue;
        }
        else if (key == "delay") {
            rule.action = CSimFaultRule::DELAY;
            // The last "/" is used, so a match text may hold one: "~A/B/300" delays lines
            // containing "A/B" by 300 ms.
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
            return bad("wants a selector: N, rN, N+, rN+ or ~TEXT");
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
    // `error` is written only on failure, so a caller that tests it for text must pass it in
    // empty.
    if (text && *text && !faults.Parse(text, why)) {
        faults = CSimFaults();
        if (error)
            *error = std::string(kEnvironment) + ": " + why;
    }
    return faults;
}
