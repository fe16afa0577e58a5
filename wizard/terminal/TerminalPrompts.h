#pragma once
// What a terminal run asks its operator, and how it reads the answers: yes
// or no, one of a list, a message box's button, a channel list. Every
// question gives its default; nothing here decides what a page does with it.
#include <array>
#include <optional>
#include <string>
#include <vector>

struct CMessageBoxInfo;
class CTerminalIo;

class CTerminalPrompts {
public:
    explicit CTerminalPrompts(CTerminalIo& io) : m_io(io) {}

    // Empty when the input ended.
    std::optional<bool> AskYesNo(const std::string& question, bool def);
    // Index into `items`, -1 when input ended.
    int AskChoice(const std::string& question, const std::vector<std::string>& items, int def);
    // One of the box's buttons by number or name; empty when input ended.
    std::optional<int> AskBoxAnswer(const CMessageBoxInfo& info);
    // Slave channels ("1,3-5", "-" for none); empty when input ended.
    std::optional<std::array<unsigned char, 31>> AskChannels(bool slaveProposed);

    static std::string Trimmed(const std::string& text);

private:
    CTerminalIo& m_io;
};
