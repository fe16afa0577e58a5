#include "wizard/terminal/TerminalPrompts.h"

#include <cstdlib>
#include <strings.h>

#include "foundation/ChannelList.h"
#include "platform/Format.h"
#include "ui/MessageBoxInfo.h"
#include "wizard/terminal/BoxPolicy.h"
#include "wizard/terminal/TerminalIo.h"
#include "wizard/terminal/TerminalOptions.h"

std::string CTerminalPrompts::Trimmed(const std::string& text)
{
    // Blanks, LF and CR are stripped, tabs are not. In a text of nothing else both searches give
    // npos, hence the test of a before the length is used.
    size_t a = text.find_first_not_of(" \n\r");
    size_t b = text.find_last_not_of(" \n\r");
    return a == std::string::npos ? std::string() : text.substr(a, b - a + 1);
}

std::optional<bool> CTerminalPrompts::AskYesNo(const std::string& question, bool def)
{
    for (;;) {
        std::string line;
        if (!m_io.Ask(question + (def ? " [Y/n]: " : " [y/N]: "), line, question,
                      {{"Yes", "y", def}, {"No", "n", !def}}))
            return std::nullopt;
        line = Trimmed(line);
        if (line.empty())
            return def;
        if (line == "y" || line == "Y" || strcasecmp(line.c_str(), "yes") == 0)
            return true;
        if (line == "n" || line == "N" || strcasecmp(line.c_str(), "no") == 0)
            return false;
        m_io.Print("Please answer y or n.\n");
    }
}

int CTerminalPrompts::AskChoice(const std::string& question, const std::vector<std::string>& items, int def)
{
    std::string list = question + "\n";
    std::vector<SAskAnswer> offered;
    for (size_t i = 0; i < items.size(); ++i) {
        const bool isDefault = static_cast<int>(i) == def;
        list += Format("  %zu) %s%s\n", i + 1, items[i].c_str(), isDefault ? " [default]" : "");
        offered.push_back({items[i], std::to_string(i + 1), isDefault});
    }
    m_io.FreshLine();
    m_io.Print(list);
    for (;;) {
        std::string line;
        if (!m_io.Ask(Format("Choice 1-%zu [%d]: ", items.size(), def + 1), line, question, offered))
            return -1;
        line = Trimmed(line);
        if (line.empty())
            return def;
        char* end = nullptr;
        long n = std::strtol(line.c_str(), &end, 10);
        if (end && *end == '\0' && n >= 1 && n <= static_cast<long>(items.size()))
            return static_cast<int>(n - 1);
        m_io.Print("Please give a number from the list.\n");
    }
}

std::optional<int> CTerminalPrompts::AskBoxAnswer(const CMessageBoxInfo& info)
{
    std::vector<int> answers = info.Answers();
    int def = info.DefaultAnswer();
    std::vector<SAskAnswer> offered;
    for (size_t i = 0; i < answers.size(); ++i)
        offered.push_back({CBoxPolicy::AnswerName(answers[i]), std::to_string(i + 1), answers[i] == def});
    for (;;) {
        std::string line;
        if (!m_io.Ask(Format("Answer 1-%zu [default %s]: ", answers.size(), CBoxPolicy::AnswerName(def).c_str()),
                      line, info.text, offered))
            return std::nullopt;
        line = Trimmed(line);
        if (line.empty())
            return def;
        char* end = nullptr;
        long n = std::strtol(line.c_str(), &end, 10);
        if (end && *end == '\0' && n >= 1 && n <= static_cast<long>(answers.size()))
            return answers[static_cast<size_t>(n - 1)];
        for (int a : answers)
            if (strcasecmp(line.c_str(), CBoxPolicy::AnswerName(a).c_str()) == 0)
                return a;
        m_io.Print("Please answer with a number from the list.\n");
    }
}

std::optional<std::array<unsigned char, 31>> CTerminalPrompts::AskChannels(bool slaveProposed)
{
    const std::string prompt = Format("Slave channels to upgrade (1 to 31, e.g. 1,3-5; - for none) [%s]: ",
                                      slaveProposed ? "1" : "none");
    const std::string proposal = slaveProposed ? "1" : "-";
    for (;;) {
        std::string line;
        // Free text; Enter takes the proposal, and a program that answers
        // may type any list.
        if (!m_io.Ask(prompt, line, "Slave channels to upgrade", {{slaveProposed ? "Channel 1" : "None", "", true}}))
            return std::nullopt;
        line = Trimmed(line);
        if (line.empty())
            line = proposal;
        if (line == "-" || strcasecmp(line.c_str(), "none") == 0)
            return std::array<unsigned char, 31>{};
        std::array<unsigned char, 31> channels{};
        std::string error;
        if (ParseChannelList(line, channels, error))
            return channels;
        m_io.Print(error + "\n");
    }
}
