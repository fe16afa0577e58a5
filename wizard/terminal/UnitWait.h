#pragma once
// A station's lane in continuous mode waits for its next unit before the
// run begins: it asks the identity on its port until an instrument answers.
// After a unit (`after` set) only a new one counts: the port fell silent
// (the unit was taken away) or another serial number answers; the same unit
// still on the line is never run twice. Nobody answers for the operator: the
// wait only listens for an instrument.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class CUnitWait {
public:
    // Waits on COM index `portIndex`; with `after`, for a unit other than the
    // one of that serial number ("": unknown); `interrupted` ends the wait.
    CUnitWait(int portIndex, std::optional<std::string> after, std::function<bool()> interrupted);

    // True once a (new) unit answered, its serial in `serial`; false when
    // interrupted. The link thread is stopped again either way.
    bool Wait(std::string& serial);

    static constexpr uint32_t kAnswerMs = 2000;  // an identity query's own wait
    static constexpr uint32_t kPauseMs = 2000;   // between two queries (each is logged)

private:
    enum class EHeard { Answer, Silence, Interrupted };
    EHeard Ask(uint32_t answerMs);
    bool Pause();  // false when interrupted

    int m_nPort;
    std::optional<std::string> m_after;
    std::function<bool()> m_interrupted;
};
