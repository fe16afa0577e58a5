/*
 * Runs a wizard process for each configured port and serves them all from one loop: Begin launches
 * the lanes, Step is called until none is running, and End works out the exit status. Each Step
 * kills lanes past their grace, lets Pump wait for output and feed it line by line to the lane's
 * CLaneState, then puts up a pending question and redraws. m_nAsking and m_bConfirming decide
 * where a typed line goes and hold back drawing. A lane's stopAt, once set, changes how its
 * questions are answered, bars its restart and times the kill. In continuous mode Pump hands each
 * ended lane to NextUnit, which may launch it again.
 */
#include "station/Station.h"

#include <chrono>
#include <csignal>
#include <cstdio>

#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "station/StationEvents.h"
#include "station/StationTable.h"
#include "transport/PortIdentity.h"

namespace {

constexpr int kCancelGraceMs = 20000;  // a lane gets this long to end as Cancel does
// Exit statuses of a lane's wizard that running it again cannot mend.
constexpr int kExitUsage = 2;
constexpr int kExitOtherInstance = 6;  // another wizard holds the port
constexpr int kExitNotRun = 127;       // the program could not be executed

// "/dev/usbtmc0" gives "usbtmc0"; a path without a separator comes back whole.
std::string Base(const std::string& path)
{
    size_t slash = LastPathSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// m_table is built from m_bTerminal, which works because the class declares m_bTerminal first:
// members are initialized in declaration order, whatever the order written here.
CStation::CStation(SStationSetup setup)
    : m_setup(std::move(setup)), m_bTerminal(StdoutTakesEscapes()), m_table(m_bTerminal)
{
    m_bInputTerminal = StdinIsTerminal();
}

// Defaulted here and not in the header, where CStationEvents is only forward declared: unique_ptr
// needs the complete type to delete it.
CStation::~CStation() = default;

// Flushed at once because prompts end without a newline and would otherwise stay in stdout's
// buffer.
void CStation::Print(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The pointers lead into m_ended and m_lanes, so use them at once: StartLane appends to m_ended,
// which can move its elements. Units set aside by StartLane come first, then the lanes at hand.
std::vector<const CLaneState*> CStation::States() const
{
    std::vector<const CLaneState*> states;
    for (const CLaneState& unit : m_ended)
        states.push_back(&unit);
    for (const SLane& lane : m_lanes)
        states.push_back(&lane.state);
    return states;
}

std::vector<SLaneRow> CStation::Rows() const
{
    std::vector<SLaneRow> rows;
    for (size_t i = 0; i < m_lanes.size(); ++i)
        rows.push_back(LaneRow(i, m_lanes[i].state, m_lanes[i].strAdapter));
    return rows;
}

// The elapsed time counts from the station's construction, not from Begin.
SStationTotal CStation::Total() const
{
    return StationTotal(States(), std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count());
}

bool CStation::Running() const
{
    for (const SLane& lane : m_lanes)
        if (!lane.bDone)
            return true;
    return false;
}

bool CStation::StartLanes()
{
    bool allStarted = true;
    for (size_t i = 0; i < m_setup.lanes.size(); ++i) {
        const std::string& port = m_setup.lanes[i];
        m_lanes.push_back(SLane{.state = CLaneState(port), .strAdapter = AdapterName(IdentifyDevice(port))});
        // Launch stands on the left of && so that it runs for every lane; the other way round, one
        // failed start would keep the later lanes from being launched.
        allStarted = Launch(i) && allStarted;
    }
    return allStarted;
}

// Only a lane that is done may be started, and none once everything is being cancelled. The old
// state moves to m_ended so that its units still count in Total and End, and the fresh one starts
// from zero. Resetting bKilled and stopAt matters too: a stop time left over would mark the new
// process as stopping from its first moment.
bool CStation::StartLane(size_t i)
{
    if (i >= m_lanes.size() || !m_lanes[i].bDone || m_bCancelling)
        return false;
    SLane& lane = m_lanes[i];
    m_ended.push_back(std::move(lane.state));
    lane.state = CLaneState(m_setup.lanes[i]);
    lane.bDone = false;
    lane.bKilled = false;
    lane.stopAt = std::chrono::steady_clock::time_point::max();
    return Launch(i);
}

// Starts the process for lane i, both for the first run and for each later one. Assigning
// lane.process destroys the previous CLaneProcess, so no pointer to it may be kept across this
// call. A failed start leaves the lane done and failed, and returns false.
bool CStation::Launch(size_t i)
{
    const std::string& port = m_setup.lanes[i];
    SLane& lane = m_lanes[i];
    lane.process = std::make_unique<CLaneProcess>();
    std::vector<std::string> argv = {m_setup.strWizard, "--lane", "--headless", "--port", port,
                                     "--progress", "jsonl", "--unattended"};
    if (m_setup.bUnattended)
        argv.push_back("--yes");
    if (m_setup.bContinuous) {
        // The first unit is waited for; after one, a new one (the serial of
        // the one before tells it apart; one word, whatever the serial).
        argv.push_back(lane.state.UnitsPassed() + lane.state.UnitsFailed() == 0 ? std::string("--wait-unit")
                                                                                 : "--after-unit=" + lane.strLastSerial);
        lane.state.AwaitUnit();
    }
    if (!m_setup.strRecordDir.empty()) {
        argv.push_back("--record");
        argv.push_back(m_setup.strRecordDir);
    }
    // The choice is read at each launch, so a SetChoice between runs takes effect from the lane's
    // next start.
    argv.insert(argv.end(), m_setup.choice.begin(), m_setup.choice.end());
    // With log directory "logs", the first lane on "/dev/usbtmc0" writes to
    // "logs/lane01-usbtmc0.txt". The lane number keeps ports with the same last name apart.
    std::string errorPath = m_setup.strLaneLogDir.empty()
                                ? std::string()
                                : Format("%s/lane%02zu-%s.txt", m_setup.strLaneLogDir.c_str(), i + 1,
                                         Base(port).c_str());
    std::string error;
    if (!lane.process->Start(argv, errorPath, error)) {
        // A made-up "end" event takes the same path as a real one, so the row, the cause and the
        // failed count come out as for any failed unit.
        lane.state.Apply(R"({"event":"end","outcome":"failed","exit_code":-1,"text":"the wizard could not start"})");
        lane.bDone = true;
        Print(Format("Lane %zu (%s): %s cannot start: %s\n", i + 1, port.c_str(), m_setup.strWizard.c_str(),
                     error.c_str()));
        return false;
    }
    return true;
}

void CStation::Redraw(bool force)
{
    auto now = std::chrono::steady_clock::now();
    if (m_nAsking >= 0 || m_bConfirming || m_pView)
        return;  // the question stays readable; a window draws itself
    if (!force && now - m_lastDraw < std::chrono::milliseconds(250))
        return;
    m_lastDraw = now;
    Print(m_table.Draw(Rows(), Total()));
    if (force && !m_bTerminal)
        m_table.Forget();
}

// Puts at most one question on the terminal, that of the lowest-numbered lane still asking, and
// records the lane in m_nAsking until it is answered or ends. Lanes that get an automatic answer
// are dealt with on the way and don't take up that place.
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
        const bool stopping = m_lanes[i].stopAt != std::chrono::steady_clock::time_point::max();
        if (stopping || m_setup.bUnattended || m_bInputEnded) {
            m_lanes[i].process->WriteLine(stopping ? "yes" : "");
            s.Answered();
            continue;
        }
        if (m_pView)
            continue;  // the window shows it with its answers
        m_nAsking = static_cast<int>(i);
        std::string offered;
        for (const SLaneAnswer& a : s.AskAnswers())
            offered += Format("  %s) %s%s\n", a.strReply.empty() ? "Enter" : a.strReply.c_str(), a.strLabel.c_str(),
                              a.bDefault ? " [default]" : "");
        Print(Format("\nLane %zu (%s) asks:\n%s\n%s%s", i + 1, s.Port().c_str(), s.AskText().c_str(),
                     offered.c_str(), s.AskPrompt().c_str()));
        return;
    }
}

// Input arrives in pieces, so m_strInput keeps an unfinished line for the next call. Each complete
// line goes to one receiver: the cancel question if it is up, else the lane in m_nAsking; with
// neither, the line is dropped. When "n" and "2" arrive together while both are open, "n" settles
// the cancel question and "2" goes to the lane.
void CStation::OperatorInput()
{
    if (!m_pEvents->ReadInput(m_strInput)) {
        // From here on Pump no longer watches the input, and AskNext answers later questions with
        // an empty line.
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

// The lane may have ended, or been answered already, since the question was shown; such a late
// answer is ignored, so it can't be taken for the reply to something else.
void CStation::Answer(size_t i, const std::string& line)
{
    if (i >= m_lanes.size() || m_lanes[i].bDone || !m_lanes[i].state.Asking())
        return;
    m_lanes[i].process->WriteLine(line);
    m_lanes[i].state.Answered();
}

// Asks the lane to end and starts its grace of 20000 ms, after which Step kills it. A second call
// returns early, so repeated stops neither signal again nor push the deadline back.
void CStation::Stop(SLane& lane)
{
    if (lane.bDone || lane.stopAt != std::chrono::steady_clock::time_point::max())
        return;
    lane.stopAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCancelGraceMs);
    lane.process->Signal(SIGINT);
}

void CStation::StopLane(size_t i)
{
    if (i < m_lanes.size())
        Stop(m_lanes[i]);
}

void CStation::CancelAll()
{
    if (m_bCancelling)
        return;
    m_bCancelling = true;
    m_bConfirming = false;
    m_nAsking = -1;
    Print("\nEnding every lane as Cancel does...\n");
    for (SLane& lane : m_lanes) {
        // Must be worked out here, while bDone and Waiting still tell a lane with a unit under way
        // from one that is idle; End uses it to choose the exit status of a continuous run.
        m_bCutShort = m_bCutShort || (!lane.bDone && !lane.state.Waiting());
        Stop(lane);
    }
}

void CStation::Pump(int waitMs)
{
    std::vector<CLaneProcess*> watched;
    // An ended lane leaves a null entry, so positions in the list keep matching the lane numbers.
    for (SLane& lane : m_lanes)
        watched.push_back(lane.bDone ? nullptr : lane.process.get());
    const CStationEvents::SWoken woken = m_pEvents->Wait(watched, !m_bInputEnded && !m_pView, waitMs);
    if (woken.bInterrupt) {
        // Asked once; a second Ctrl+C while asking, or no one to ask, ends them.
        if (woken.bEndNow) {
            CancelAll();  // not the operator's Ctrl+C: nobody to ask
        } else if (m_pView && !m_setup.bUnattended && !m_bCancelling) {
            m_pView->EndRequested();
        } else if (m_bConfirming || !m_bInputTerminal || m_setup.bUnattended) {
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
        // The lines read are applied before the end is looked at, so a last "end" event arriving
        // as the stream closes still counts.
        bool open = lane.process->ReadLines(lines);
        for (const std::string& line : lines)
            lane.state.Apply(line);
        if (!open || lane.state.EndSeen()) {
            int status = open ? lane.process->Poll() : lane.process->Finish(5000);
            // A negative status means no exit status yet; the lane stays in the loop and is tried
            // again on the next Pump.
            if (status >= 0) {
                lane.state.Ended(status);
                lane.bDone = true;
                lane.process->CloseInput();
                // Without this, m_nAsking would go on naming an ended lane and AskNext would put
                // up no further question.
                if (m_nAsking == static_cast<int>(i))
                    m_nAsking = -1;
                NextUnit(i, status);
            }
        }
    }
}

// Called after Ended, whose result it needs. A lane runs again only in continuous mode, after a
// Pass or Fail, with no stop under way and a status that a new run could change; NoUnit leaves it
// done.
void CStation::NextUnit(size_t i, int status)
{
    SLane& lane = m_lanes[i];
    const CLaneState::EResult result = lane.state.Result();
    // A lane refused (its port is another's) or never run would only be refused again.
    const bool again = status != kExitUsage && status != kExitOtherInstance && status != kExitNotRun;
    if (!m_setup.bContinuous || m_bCancelling || !again || lane.stopAt != std::chrono::steady_clock::time_point::max() ||
        (result != CLaneState::EResult::Pass && result != CLaneState::EResult::Fail))
        return;
    if (!m_bTerminal && !m_pView)
        Print(CStationTable::Rows({LaneRow(i, lane.state, lane.strAdapter)}).front() + "\n");  // the unit's end, once
    // Saved before NextUnit clears the serial, because Launch passes it on in --after-unit.
    lane.strLastSerial = lane.state.Serial();
    lane.state.NextUnit();
    lane.bDone = false;
    Launch(i);
}

int CStation::Run()
{
    if (!Begin())
        return STATION_NOT_STARTED;
    while (Step(100)) {
    }
    return End();
}

// The events object must exist before the lanes start, since Pump waits through it. A lane that
// can't start doesn't make this false: the others still run, and End reports it.
bool CStation::Begin()
{
    m_pEvents = std::make_unique<CStationEvents>();
    if (!m_pEvents->Ready())
        return false;
    Print(Format("vorlane-station: %zu lane%s, %s\n", m_setup.lanes.size(), m_setup.lanes.size() == 1 ? "" : "s",
                 m_setup.bUnattended ? "unattended (safe answers taken)" : "questions go to the operator"));
    m_bAllStarted = StartLanes();
    return true;
}

bool CStation::Step(int waitMs)
{
    // A lane that outlives its grace after Cancel is ended at once, never
    // waited for here (the loop serves every lane and the window); its end
    // is taken as any lane's, with what it wrote last.
    const auto now = std::chrono::steady_clock::now();
    // stopAt is the largest time point until a stop is asked for, so the comparison fails for a
    // lane nobody stopped.
    for (SLane& lane : m_lanes)
        if (!lane.bDone && !lane.bKilled && now > lane.stopAt) {
            lane.process->Kill();
            lane.bKilled = true;
        }
    if (!Running())
        return false;
    Pump(waitMs);
    // Comes after Pump so that a question just read is shown in the same step, and before Redraw,
    // which then leaves it on screen.
    AskNext();
    Redraw(false);
    return Running();
}

// Cancelled outranks not started, which outranks failed. Without continuous mode every state must
// be a Pass, so a NoUnit lane gives STATION_SOME_FAILED. In continuous mode only failed units
// count: 12 passed, none failed and all lanes waiting at Ctrl+C gives STATION_ALL_PASSED if all
// lanes started.
int CStation::End()
{
    Redraw(true);
    m_pEvents.reset();
    std::vector<const CLaneState*> states = States();
    if (!m_bTerminal && !m_pView) {
        Print("\n");
        for (const std::string& row : CStationTable::Rows(Rows()))
            Print(row + "\n");
        Print(Total().Text() + "\n");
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
    if (!m_bAllStarted)
        return STATION_NOT_STARTED;
    return allPassed ? STATION_ALL_PASSED : STATION_SOME_FAILED;
}
