#pragma once
// An instrument on a pseudo-terminal that shares no code with the
// simulator: it answers only what the protocol awaits, as a field unit
// would, and after a whole master image (its end record included) it boots
// and reports the version it was given, or its old one when the firmware
// did not take. The master's flash monitor says nothing after the end
// record. The boot loader prints ">" once the line has gone to 115200 baud
// and rested, as after the operator's power cycle.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

class CPtyInstrument {
public:
    struct SOptions {
        std::string strModel = "QOR40-15";
        std::string strMasterBefore = "1.08";
        std::string strSlaveBefore = "1.02";
        // What the identity's master field reads once a whole master image
        // came in; empty: the old version (the new firmware did not take).
        std::string strMasterAfter;
    };

    CPtyInstrument() = default;
    ~CPtyInstrument() { Stop(); }
    CPtyInstrument(const CPtyInstrument&) = delete;
    CPtyInstrument& operator=(const CPtyInstrument&) = delete;

    bool Start(const SOptions& options);  // false: no pseudo-terminal
    void Stop();
    const std::string& SlavePath() const { return m_strSlavePath; }

    unsigned MasterRecords() const { return m_nMasterRecords.load(); }  // S1-S3 lines after "fla"
    unsigned SlaveRecords() const { return m_nSlaveRecords.load(); }    // "@cc:" lines acknowledged
    bool Booted() const { return m_bBooted.load(); }                    // an end record after "fla"

private:
    void Loop();
    void Take(std::string& pending);
    void Line(std::string line);
    void Reply(const std::string& line);

    SOptions m_options;
    int m_hMaster = -1;
    int m_hSlave = -1;  // held so that the line stays up and its speed can be read
    std::string m_strSlavePath;
    std::thread m_thread;
    std::atomic_bool m_bStop{false};
    std::string m_strMaster;  // the version the identity reports now
    bool m_bImage = false;    // "fla" came: S-records follow
    std::atomic_uint m_nMasterRecords{0};
    std::atomic_uint m_nSlaveRecords{0};
    std::atomic_bool m_bBooted{false};
};
