#pragma once
// Helpers shared by the simulator tests: a recording sink and record text.
#include "simulator/SimQylWnd.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

// Marks a timer step that wrote nothing (an empty reply line is "").
inline const std::string NONE = "<none>";

class CRecordingSink : public ISimReplySink {
public:
    void WriteReply(const std::string& line) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.push_back(line);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> out;
        out.swap(m_lines);
        return out;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// Runs `ticks` timer steps and returns what each wrote (NONE for nothing).
inline std::vector<std::string> Steps(CSimQylWnd& sim, CRecordingSink& sink, int ticks)
{
    std::vector<std::string> out;
    sink.Take();
    for (int i = 0; i < ticks; ++i) {
        sim.OnTimer(1);
        std::vector<std::string> got = sink.Take();
        if (got.size() > 1)
            out.push_back("<more than one line>");
        else
            out.push_back(got.empty() ? NONE : got[0]);
    }
    return out;
}

// Motorola S-record text: type digit, address and data as hex, with count
// and checksum computed here byte by byte.
inline std::string SRecord(char type, const std::string& addressHex, const std::string& dataHex,
                           int checksumDelta = 0)
{
    std::string body = addressHex + dataHex;
    unsigned count = static_cast<unsigned>(body.size() / 2 + 1);
    unsigned sum = count;
    for (size_t i = 0; i + 1 < body.size(); i += 2)
        sum += static_cast<unsigned>(std::stoul(body.substr(i, 2), nullptr, 16));
    unsigned checksum = (~sum + static_cast<unsigned>(checksumDelta)) & 0xFF;
    char head[8];
    std::snprintf(head, sizeof head, "S%c%02X", type, count);
    char tail[4];
    std::snprintf(tail, sizeof tail, "%02X", checksum);
    return head + body + tail;
}
