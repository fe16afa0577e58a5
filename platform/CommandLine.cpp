#include "platform/CommandLine.h"

std::string QuoteCommandArgument(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    // Backslashes are plain unless they stand before a quote: there each
    // one is doubled, and the quote itself escaped.
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            out.append(backslashes * 2 + 1, '\\');
        } else {
            out.append(backslashes, '\\');
        }
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');  // before the closing quote
    out += '"';
    return out;
}

bool BuildCommandLine(const std::vector<std::string>& argv, std::string& line)
{
    if (argv.empty() || argv[0].empty() || argv[0].find('"') != std::string::npos)
        return false;
    const bool quoted = argv[0].find_first_of(" \t") != std::string::npos;
    line.clear();
    if (quoted)
        line += '"';
    line += argv[0];
    if (quoted)
        line += '"';
    for (size_t i = 1; i < argv.size(); ++i)
        line += " " + QuoteCommandArgument(argv[i]);
    return true;
}
