/*
 * Folds one lane's JSON event lines and its process's exit status into the fields a status row
 * shows. Apply takes events in stream order and an "end" event sets the result; Ended then checks
 * that result against the exit status, or makes one when no "end" came. NextUnit banks the
 * finished unit's counts and time before clearing the row, so it belongs after Ended, with
 * AwaitUnit after it when the new process is to wait. The counters, the passed time and the clock
 * all depend on m_eResult.
 */
#include "station/LaneState.h"

#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace {

const char kWaitingStep[] = "waiting for the next unit";

// A missing key and a value of another type both read as "", so callers need no type check of
// their own.
std::string Text(const json& j, const char* key)
{
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// The clock runs to now while the result is Running and to m_end afterwards, so m_end must be set
// wherever the result leaves Running.
double CLaneState::Seconds() const
{
    auto end = m_eResult == EResult::Running ? std::chrono::steady_clock::now() : m_end;
    return std::chrono::duration<double>(end - m_start).count();
}

bool CLaneState::Apply(const std::string& line)
{
    json e = json::parse(line, nullptr, false);
    if (e.is_discarded() || !e.is_object())
        return false;
    const std::string event = Text(e, "event");
    if (event == "step") {
        std::string step = Text(e, "step");
        if (e.contains("channel") && e["channel"].is_number())
            step += " CH" + std::to_string(e["channel"].get<int>());
        if (Text(e, "state") == "begun") {
            m_strStep = step;
            // -1 means no progress yet; it also lets page titles replace the step text, which a
            // percentage of 0 or more prevents.
            m_nPercent = -1;
            m_nEstimate = -1;
        } else if (Text(e, "result") != "done") {
            // Step "erase" on channel 2 with result "failed" and cause "timeout" gives "erase CH2:
            // failed (timeout)".
            m_strCause = step + ": " + Text(e, "result") + (Text(e, "cause").empty() ? "" : " (" + Text(e, "cause") + ")");
        }
    } else if (event == "instrument") {
        m_strModel = Text(e, "model");
        m_strSerial = Text(e, "serial");
    } else if (event == "unit") {
        m_bWaiting = Text(e, "state") == "waiting";
        m_strStep = m_bWaiting ? kWaitingStep : "starting";
        m_start = std::chrono::steady_clock::now();  // a unit's time begins once it answered
    } else if (event == "progress") {
        m_nPercent = e.value("percent", -1);
        m_nEstimate = e.contains("estimate_s") && e["estimate_s"].is_number() ? e["estimate_s"].get<int>() : -1;
    } else if (event == "page") {
        if (m_nPercent < 0 && !Text(e, "title").empty())
            m_strStep = Text(e, "title");
    } else if (event == "ask") {
        m_bAsking = true;
        m_strAskText = Text(e, "text");
        m_strAskPrompt = Text(e, "prompt");
        m_askAnswers.clear();
        if (auto it = e.find("answers"); it != e.end() && it->is_array())
            for (const json& a : *it)
                if (a.is_object() && !Text(a, "label").empty())
                    m_askAnswers.push_back({Text(a, "label"), Text(a, "reply"), a.value("default", false)});
        if (m_askAnswers.empty())
            m_askAnswers.push_back({"OK", "", true});
    } else if (event == "end") {
        m_bEndSeen = true;
        m_bAsking = false;
        m_nExit = e.value("exit_code", -1);
        const std::string outcome = Text(e, "outcome");
        // Pass needs both the outcome and exit code 0: "upgraded" with code 3, or with no code
        // (-1), is a Fail.
        m_eResult = outcome == "upgraded" && m_nExit == 0 ? EResult::Pass
                    : outcome == "no-unit"                ? EResult::NoUnit
                                                          : EResult::Fail;
        m_bWaiting = false;
        if (m_eResult == EResult::Fail)
            m_strCause = Text(e, "text") + (m_strCause.empty() ? "" : " [" + m_strCause + "]");
        m_strStep = "done";
        m_end = std::chrono::steady_clock::now();
    }
    return true;
}

void CLaneState::AwaitUnit()
{
    m_bWaiting = true;
    m_strStep = kWaitingStep;
}

void CLaneState::NextUnit()
{
    if (m_eResult == EResult::Pass || m_eResult == EResult::Fail) {
        const std::string unit = m_strSerial.empty() ? std::string() : m_strSerial + " ";
        m_strLastUnit = unit + (m_eResult == EResult::Pass ? "PASS" : "FAIL: " + m_strCause);
    }
    // These three read m_eResult, and PassedSeconds also m_start and m_end, so they must run
    // before the resets below or the finished unit drops out of the totals.
    m_nPassed = UnitsPassed();
    m_nFailed = UnitsFailed();
    m_dPassedSeconds = PassedSeconds();
    m_strStep = "starting";
    m_nPercent = -1;
    m_nEstimate = -1;
    m_eResult = EResult::Running;
    m_strCause.clear();
    m_strModel.clear();
    m_strSerial.clear();
    m_bEndSeen = false;
    m_nExit = -1;
    m_bAsking = false;
    m_bWaiting = false;
    m_start = std::chrono::steady_clock::now();
}

void CLaneState::Ended(int status)
{
    m_bAsking = false;
    if (m_bEndSeen) {
        // The stream said one thing, the exit status must agree.
        if (status != m_nExit && m_eResult == EResult::Pass) {
            m_eResult = EResult::Fail;
            m_strCause = "the wizard's exit status was " + std::to_string(status);
        }
        return;
    }
    m_nExit = status;
    // Gone while it waited: no unit was at hand, none failed.
    m_eResult = m_bWaiting ? EResult::NoUnit : EResult::Fail;
    m_bWaiting = false;
    m_end = std::chrono::steady_clock::now();
    // The cause quotes the step under way, so "done" replaces it only afterwards. Status 137 reads
    // as signal 9 (137 - 128).
    m_strCause = status > 128 ? "the wizard was killed (signal " + std::to_string(status - 128) + ") during " + m_strStep
                              : "the wizard ended (status " + std::to_string(status) + ") without telling its end";
    m_strStep = "done";
}
