#include "station/Station.h"

#include <chrono>
#include <csignal>
#include <cstdio>

#include "platform/Console.h"
#include "platform/Format.h"
#include "station/StationEvents.h"
#include "station/StationTable.h"

namespace {

constexpr int kCancelGraceMs = 20000;  // a lane gets this long to end as Cancel does
// Exit statuses of a lane's wizard that running it again cannot mend.
constexpr int kExitUsage = 2;
constexpr int kExitOtherInstance = 6;  // another wizard holds the port
constexpr int kExitNotRun = 127;       // the program could not be executed

std::string Base(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

CStation::CStation(SStationSetup setup)
    : m_setup(std::move(setup)), m_bTerminal(StdoutIsTerminal()), m_table(m_bTerminal)
{
    m_bInputTerminal = StdinIsTerminal();
}

void CStation::Print(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::vector<const CLaneState*> CStation::States() const
{
    std::vector<const CLaneState*> states;
    for (const SLane& lane : m_lanes)
        states.push_back(&lane.state);
    return states;
}

bool CStation::StartLanes()
{
    bool allStarted = true;
    for (size_t i = 0; i < m_setup.lanes.size(); ++i) {
        m_lanes.push_back(SLane{CLaneState(m_setup.lanes[i]), nullptr});
        allStarted = StartLane(i) && allStarted;
    }
    return allStarted;
}

// The lane's wizard, afresh; in continuous mode it waits for its unit, and
// after one for a new one (the serial of the one before tells it apart).
bool CStation::StartLane(size_t i)
{
    SLane& lane = m_lanes[i];
    const std::string& port = m_setup.lanes[i];
    lane.process = std::make_unique<CLaneProcess>();
    lane.bDone = false;
    std::vector<std::string> argv = {m_setup.strWizard, "--lane", "--headless", "--port", port,
                                     "--progress", "jsonl", "--unattended"};
    if (m_setup.bUnattended)
        argv.push_back("--yes");
    if (m_setup.bContinuous) {
        // One word, whatever the serial looks like.
        argv.push_back(lane.state.UnitsPassed() + lane.state.UnitsFailed() == 0 ? std::string("--wait-unit")
                                                                                 : "--after-unit=" + lane.strLastSerial);
        lane.state.AwaitUnit();
    }
    if (!m_setup.strRecordDir.empty()) {
        argv.push_back("--record");
        argv.push_back(m_setup.strRecordDir);
    }
    argv.insert(argv.end(), m_setup.choice.begin(), m_setup.choice.end());
    std::string errorPath = m_setup.strLaneLogDir.empty()
                                ? std::string()
                                : Format("%s/lane%02zu-%s.txt", m_setup.strLaneLogDir.c_str(), i + 1,
                                         Base(port).c_str());
    std::string error;
    if (lane.process->Start(argv, errorPath, error))
        return true;
    lane.state.Apply(R"({"event":"end","outcome":"failed","exit_code":-1,"text":"the wizard could not start"})");
    lane.bDone = true;
    Print(Format("Lane %zu (%s): %s cannot start: %s\n", i + 1, port.c_str(), m_setup.strWizard.c_str(),
                 error.c_str()));
    return false;
}

void CStation::Redraw(bool force)
{
    auto now = std::chrono::steady_clock::now();
    if (m_nAsking >= 0 || m_bConfirming)
        return;  // the question stays readable
    if (!force && now - m_lastDraw < std::chrono::milliseconds(250))
        return;
    m_lastDraw = now;
    Print(m_table.Draw(States(), std::chrono::duration<double>(now - m_started).count()));
    if (force && !m_bTerminal)
        m_table.Forget();
}

void CStation::AskNext()
{
    if (m_nAsking >= 0 || m_bConfirming)
        return;
    for (size_t i = 0; i < m_lanes.size(); ++i) {
        CLaneState& s = m_lanes[i].state;
        if (!s.Asking() || m_lanes[i].bDone)
            continue;
        // Ending, or nobody to ask: the lane's default (the cancel question's
        // is not the operator's wish, so ending answers it Yes).
        if (m_bCancelling || m_setup.bUnattended || m_bInputEnded) {
            m_lanes[i].process->WriteLine(m_bCancelling ? "yes" : "");
            s.Answered();
            continue;
        }
        m_nAsking = static_cast<int>(i);
        Print(Format("\nLane %zu (%s) asks:\n%s\n%s", i + 1, s.Port().c_str(), s.AskText().c_str(),
                     s.AskPrompt().c_str()));
        return;
    }
}

void CStation::OperatorInput()
{
    if (!m_pEvents->ReadInput(m_strInput)) {
        m_bInputEnded = true;
        if (m_nAsking >= 0) {
            // Nobody will answer: the lane sees its input end and stops.
            m_lanes[static_cast<size_t>(m_nAsking)].process->CloseInput();
            m_lanes[static_cast<size_t>(m_nAsking)].state.Answered();
            m_nAsking = -1;
        }
        return;
    }
    for (size_t nl; (nl = m_strInput.find('\n')) != std::string::npos;) {
        std::string line = m_strInput.substr(0, nl);
        m_strInput.erase(0, nl + 1);
        if (m_bConfirming) {
            m_bConfirming = false;
            if (line == "y" || line == "Y" || line == "yes")
                CancelAll();
            else
                Print("Going on.\n");
        } else if (m_nAsking >= 0) {
            SLane& lane = m_lanes[static_cast<size_t>(m_nAsking)];
            lane.process->WriteLine(line);
            lane.state.Answered();
            m_nAsking = -1;
            if (!m_bInputTerminal)
                Print("\n");  // no terminal echoed the operator's Enter
        }
    }
}

void CStation::CancelAll()
{
    if (m_bCancelling)
        return;
    m_bCancelling = true;
    m_bConfirming = false;
    m_nAsking = -1;
    Print("\nEnding every lane as Cancel does...\n");
    for (SLane& lane : m_lanes)
        if (!lane.bDone) {
            m_bCutShort = m_bCutShort || !lane.state.Waiting();
            lane.process->Signal(SIGINT);
        }
}

void CStation::Pump(int waitMs)
{
    std::vector<CLaneProcess*> watched;
    for (SLane& lane : m_lanes)
        watched.push_back(lane.bDone ? nullptr : lane.process.get());
    const CStationEvents::SWoken woken = m_pEvents->Wait(watched, !m_bInputEnded, waitMs);
    if (woken.bInterrupt) {
        // Asked once; a second Ctrl+C while asking, or no one to ask, ends them.
        if (m_bConfirming || !m_bInputTerminal || m_setup.bUnattended) {
            CancelAll();
        } else if (!m_bCancelling) {
            m_bConfirming = true;
            Print("\nEnd every lane? [y/N] ");
        }
    }
    if (woken.bInput)
        OperatorInput();
    for (size_t i = 0; i < m_lanes.size(); ++i) {
        SLane& lane = m_lanes[i];
        if (lane.bDone)
            continue;
        std::vector<std::string> lines;
        bool open = lane.process->ReadLines(lines);
        for (const std::string& line : lines)
            lane.state.Apply(line);
        if (!open || lane.state.EndSeen()) {
            int status = open ? lane.process->Poll() : lane.process->Finish(5000);
            if (status >= 0) {
                lane.state.Ended(status);
                lane.bDone = true;
                lane.process->CloseInput();
                if (m_nAsking == static_cast<int>(i))
                    m_nAsking = -1;
                const CLaneState::EResult result = lane.state.Result();
                // A lane refused (its port is another's) or never run would only be refused again.
                const bool again = status != kExitUsage && status != kExitOtherInstance && status != kExitNotRun;
                if (m_setup.bContinuous && !m_bCancelling && again &&
                    (result == CLaneState::EResult::Pass || result == CLaneState::EResult::Fail)) {
                    if (!m_bTerminal)
                        Print(CStationTable::LaneRow(i, lane.state) + "\n");  // the unit's end, once
                    lane.strLastSerial = lane.state.Serial();
                    lane.state.NextUnit();
                    StartLane(i);
                }
            }
        }
    }
}

int CStation::Run()
{
    CStationEvents events;
    if (!events.Ready())
        return STATION_NOT_STARTED;
    m_pEvents = &events;

    Print(Format("vorlane-station: %zu lane%s, %s\n", m_setup.lanes.size(), m_setup.lanes.size() == 1 ? "" : "s",
                 m_setup.bUnattended ? "unattended (safe answers taken)" : "questions go to the operator"));
    bool allStarted = StartLanes();
    auto cancelAt = std::chrono::steady_clock::time_point::max();
    for (;;) {
        bool running = false;
        for (const SLane& lane : m_lanes)
            running = running || !lane.bDone;
        if (!running)
            break;
        if (m_bCancelling && cancelAt == std::chrono::steady_clock::time_point::max())
            cancelAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCancelGraceMs);
        if (std::chrono::steady_clock::now() > cancelAt)
            for (SLane& lane : m_lanes)
                if (!lane.bDone && lane.process->Finish(0) >= 0) {
                    lane.state.Ended(lane.process->Poll());
                    lane.bDone = true;
                }
        Pump(100);
        AskNext();
        Redraw(false);
    }
    Redraw(true);
    m_pEvents = nullptr;
    std::vector<const CLaneState*> states = States();
    if (!m_bTerminal) {
        Print("\n");
        for (const std::string& row : CStationTable::Rows(states))
            Print(row + "\n");
        Print(CStationTable::Total(states, std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count()) +
              "\n");
    }
    bool allPassed = true;
    int failed = 0;
    for (const CLaneState* s : states) {
        allPassed = allPassed && s->Result() == CLaneState::EResult::Pass;
        failed += s->UnitsFailed();
    }
    // Continuous lanes end by the operator's word: only a unit cut short is cancelled.
    if (m_setup.bContinuous)
        allPassed = failed == 0;
    if (m_bCancelling && (m_bCutShort || !m_setup.bContinuous))
        return STATION_CANCELLED;
    if (!allStarted)
        return STATION_NOT_STARTED;
    return allPassed ? STATION_ALL_PASSED : STATION_SOME_FAILED;
}
