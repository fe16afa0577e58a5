#pragma once
// What the station waits for, the system's way: Ctrl+C (and SIGTERM, a
// hang-up), the operator's typing, and the output of its lanes.
#include <string>
#include <vector>

class CLaneProcess;

class CStationEvents {
public:
    CStationEvents();  // takes Ctrl+C, SIGTERM and SIGHUP; a lane gone while written to is no signal
    ~CStationEvents();
    CStationEvents(const CStationEvents&) = delete;
    CStationEvents& operator=(const CStationEvents&) = delete;

    bool Ready() const { return m_bReady; }

    struct SWoken {
        bool bInterrupt = false;  // Ctrl+C or a request to end
        bool bEndNow = false;     // of these a request to end (SIGTERM, a hang-up): nobody to ask
        bool bInput = false;      // the operator typed (or input ended)
    };
    // Waits up to `ms` for any of them; lanes without output are skipped.
    SWoken Wait(const std::vector<CLaneProcess*>& lanes, bool watchInput, int ms);
    // What the operator typed; false once input ended.
    bool ReadInput(std::string& text);

private:
    bool m_bReady = false;
};
