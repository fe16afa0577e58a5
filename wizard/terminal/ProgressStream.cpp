#include "wizard/terminal/ProgressStream.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "foundation/UtcTime.h"
#include "link/InstrumentLink.h"
#include "platform/Clock.h"
#include "platform/Process.h"
#include "ui/Control.h"
#include "ui/Dialog.h"
#include "ui/PropertyPageEx.h"
#include "ui/PropertySheetEx.h"
#include "wizard/Variant.h"
#include "wizard/VersionBlock.h"

using json = nlohmann::ordered_json;

namespace {

// A box's answer as a word (the system's button ids otherwise).
json Answer(int id)
{
    static const char* const kWords[] = {nullptr, "ok", "cancel", "abort", "retry", "ignore", "yes", "no"};
    if (id > 0 && id < static_cast<int>(sizeof kWords / sizeof kWords[0]))
        return kWords[id];
    return id;
}

json Channel(int channel) { return channel ? json(channel) : json(nullptr); }

// The words of a page text: line breaks at its ends are layout.
std::string Trimmed(const std::string& text)
{
    size_t b = text.find_first_not_of("\r\n ");
    if (b == std::string::npos)
        return std::string();
    size_t e = text.find_last_not_of("\r\n ");
    return text.substr(b, e - b + 1);
}

}  // namespace

CProgressStream::CProgressStream(std::function<void(const std::string&)> write) : m_write(std::move(write))
{
    if (!m_write)
        m_write = [](const std::string& line) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        };
}

void CProgressStream::Emit(json event)
{
    if (!m_bStarted) {
        m_bStarted = true;
        const CVariant& v = Variant();
        json start = {{"event", "start"},
                      {"t", UtcNowText()},
                      {"run_id", RunRecorder().RunId().empty() ? json(nullptr) : json(RunRecorder().RunId())},
                      {"program", v.pszName},
                      {"version", CVersionBlock::Query(CVersionBlock::ProductVersionPath())},
                      {"variant", v.nVariant},
                      {"pid", ProcessId()}};
        m_write(start.dump(-1, ' ', false, json::error_handler_t::replace));
    }
    // "event" and the time first, for a reader's eye.
    json line = {{"event", event["event"]}, {"t", UtcNowText()}};
    for (auto it = event.begin(); it != event.end(); ++it)
        if (it.key() != "event")
            line[it.key()] = it.value();
    m_write(line.dump(-1, ' ', false, json::error_handler_t::replace));
}

void CProgressStream::PageActivated(CPropertySheetEx& sheet, CPropertyPageEx& page)
{
    m_pSheet = &sheet;
    m_pAnnounced = &page;
    m_texts.clear();
    // What the page shows as it comes up is its own; what it adds later is news.
    for (const auto& control : page.Controls())
        if (control->Kind() == EControlKind::StaticText)
            m_texts[control.get()] = control->GetWindowText();
    Emit({{"event", "page"},
          {"index", sheet.GetActiveIndex()},
          {"count", sheet.GetPageCount()},
          {"title", page.HeaderTitle()}});
}

void CProgressStream::ControlChanged(CUiWindow& window, CControl& control, unsigned what)
{
    auto* page = dynamic_cast<CPropertyPageEx*>(&window);
    if (!page || !m_pSheet || page != m_pSheet->GetActivePage() || page != m_pAnnounced)
        return;
    if (!(what & CC_TEXT) || control.Kind() != EControlKind::StaticText)
        return;
    const std::string& now = control.GetWindowText();
    if (control.GetDlgCtrlID() == m_nEstimateId) {
        m_strEstimate = now;
        return;
    }
    if (control.GetDlgCtrlID() == m_nCounterId) {
        Progress(false);
        return;
    }
    // A running text tells what it gained; a replaced one, all of it.
    std::string& before = m_texts[&control];
    std::string added = now.compare(0, before.size(), before) == 0 ? now.substr(before.size()) : now;
    before = now;
    added = Trimmed(added);
    if (!added.empty())
        Emit({{"event", "message"}, {"text", added}});
}

void CProgressStream::Progress(bool force)
{
    if (m_strStep != RunStep::kMaster && m_strStep != RunStep::kSlave)
        return;  // the counter of a stream only
    const int done = g_InstrumentLink.GetLinesSent();
    const int total = g_InstrumentLink.GetLinesHeld();
    if (done == m_nLastDone && !force)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && done != total && now - m_lastProgress < m_interval)
        return;
    m_lastProgress = now;
    m_nLastDone = done;
    json event = {{"event", "progress"},
                  {"step", m_strStep.empty() ? json(nullptr) : json(m_strStep)},
                  {"channel", Channel(m_nChannel)},
                  {"done", done},
                  {"total", total}};
    // The estimate the page shows, in seconds as well as in its words.
    if (m_dwStreamStart == 0)
        m_dwStreamStart = GetTickCount();
    double fraction = total > 0 ? static_cast<double>(done) / total : 0.0;
    event["percent"] = static_cast<int>(fraction * 100.0);
    if (fraction > 0.02 && fraction < 1.0) {
        double elapsed = static_cast<double>(GetTickCount() - m_dwStreamStart) / 1000.0;
        event["estimate_s"] = static_cast<int>(elapsed / fraction * (1.0 - fraction) + 0.5);
    } else {
        event["estimate_s"] = fraction >= 1.0 ? json(0) : json(nullptr);
    }
    event["estimate"] = m_strEstimate.empty() ? json(nullptr) : json(m_strEstimate);
    Emit(event);
}

void CProgressStream::MessageBoxShown(const CMessageBoxInfo& info, int answer)
{
    Emit({{"event", "box"}, {"text", info.text}, {"caption", info.caption}, {"answer", Answer(answer)}});
}

void CProgressStream::Asked(const std::string& prompt, const std::string& question,
                            const std::vector<SAskAnswer>& answers)
{
    json offered = json::array();
    for (const SAskAnswer& a : answers)
        offered.push_back({{"label", a.strLabel}, {"reply", a.strReply}, {"default", a.bDefault}});
    Emit({{"event", "ask"}, {"prompt", prompt}, {"text", Trimmed(question)}, {"answers", offered}});
}

void CProgressStream::Waiting(uint32_t ms) { Emit({{"event", "wait"}, {"ms", ms}}); }

void CProgressStream::Error(const std::string& text) { Emit({{"event", "message"}, {"text", text}, {"error", true}}); }

void CProgressStream::StepBegun(const std::string& step, int channel)
{
    m_strStep = step;
    m_nChannel = channel;
    m_nLastDone = -1;
    m_dwStreamStart = 0;
    m_strEstimate.clear();
    Emit({{"event", "step"}, {"step", step}, {"channel", Channel(channel)}, {"state", "begun"}});
}

void CProgressStream::StepEnded(const std::string& step, int channel, const std::string& result,
                                const std::string& cause)
{
    // A stream's last count is told before its end.
    if (step == RunStep::kMaster || step == RunStep::kSlave)
        Progress(true);
    Emit({{"event", "step"},
          {"step", step},
          {"channel", Channel(channel)},
          {"state", "ended"},
          {"result", result},
          {"cause", cause.empty() ? json(nullptr) : json(cause)}});
    m_strStep.clear();
    m_nChannel = 0;
}

void CProgressStream::InstrumentKnown(const json& instrument)
{
    json event = {{"event", "instrument"}};
    event.update(instrument);
    Emit(event);
}

void CProgressStream::UnitWaiting(const std::optional<std::string>& after)
{
    Emit({{"event", "unit"}, {"state", "waiting"}, {"after", after && !after->empty() ? json(*after) : json(nullptr)}});
}

void CProgressStream::UnitPresent(const std::string& serial)
{
    Emit({{"event", "unit"}, {"state", "present"}, {"serial", serial.empty() ? json(nullptr) : json(serial)}});
}

void CProgressStream::End(const std::string& outcome, int exitCode, const std::string& text,
                          const std::string& record, const std::string& log)
{
    Emit({{"event", "end"},
          {"outcome", outcome},
          {"exit_code", exitCode},
          {"text", text},
          {"record", record.empty() ? json(nullptr) : json(record)},
          {"log", log.empty() ? json(nullptr) : json(log)}});
}
