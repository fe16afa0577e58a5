#pragma once
// The instruments of a demo station: one qylsim-pty per lane, each on a
// pseudo-terminal of its own, power-cycling itself, and reporting the
// versions the wizard carries once a whole image came in (as a real one
// does after a good upgrade). They end with this object.
#include <memory>
#include <string>
#include <vector>

class CLaneProcess;

class CDemoInstruments {
public:
    CDemoInstruments();
    ~CDemoInstruments();
    CDemoInstruments(const CDemoInstruments&) = delete;
    CDemoInstruments& operator=(const CDemoInstruments&) = delete;

    // Starts `count` instruments of `simulator` for lanes of `wizard`;
    // false with `error` set when one could not start.
    bool Start(int count, const std::string& wizard, const std::string& simulator, std::string& error);
    const std::vector<std::string>& Ports() const { return m_ports; }
    void Stop();

    // The versions `wizard` carries ("Version table: master 2.03, slave 2.00"
    // of its --version); false when it names none.
    static bool CarriedVersions(const std::string& wizard, std::string& master, std::string& slave);

private:
    std::vector<std::unique_ptr<CLaneProcess>> m_instruments;
    std::vector<std::string> m_ports;
};
