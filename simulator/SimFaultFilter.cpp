/*
 * Passes the instrument's replies on to the sink and spoils the ones the fault rules select. Take
 * sees incoming text first, counts record lines and notes which one the next reply answers;
 * WriteReply then matches that reply against the rules and turns it into chunks, sent at once or
 * held for Step. A silent flag shared by all three stops further output while text is still taken
 * in, whereas the muted flag refuses the text as well.
 */
#include "simulator/SimFaultFilter.h"

#include "platform/Clock.h"
#include "platform/Deadline.h"

#include <algorithm>

CSimFaultFilter::CSimFaultFilter(ISimLineSink* out) : m_pOut(out)
{
    m_faults = CSimFaults::FromEnvironment(&m_strFaultError);
}

void CSimFaultFilter::SetFaults(const CSimFaults& faults)
{
    // The reply and record counters and the noise state run on, so selectors in the new faults
    // still count from the start.
    m_faults = faults;
    m_strFaultError.clear();
    m_bSilent = false;
    m_bLineClosed = false;
    m_bMuted = false;
    m_held.clear();
}

bool CSimFaultFilter::Take(const std::string& text)
{
    if (m_bMuted)
        return false;
    if (!CSimQylWnd::IsRecordLine(text)) {
        // A reply to anything but a record line must not be matched by an rN selector.
        m_nReplyRecord = 0;
        return true;
    }
    const unsigned n = ++m_nRecordLines;
    m_nReplyRecord = n;
    const unsigned stop = m_faults.nStopAfterRecords;
    const unsigned close = m_faults.nCloseAfterRecords;
    // The limit itself is still answered: with 3, the third record gets its reply and the fourth
    // brings silence. Held replies are lost then too.
    if ((stop && n > stop) || (close && n > close)) {
        m_bSilent = true;
        m_held.clear();
        if (close && n > close)
            m_bLineClosed = true;
    }
    return true;
}

void CSimFaultFilter::Step()
{
    if (m_held.empty())
        return;
    const uint32_t now = GetTickCount();
    // Due entries leave m_held before any is sent, so the sink is not called while the list is
    // being walked. Entries keep the order in which they were queued.
    std::vector<SHeld> due;
    for (auto it = m_held.begin(); it != m_held.end();) {
        if (TickReached(now, it->dwDue)) {
            due.push_back(std::move(*it));
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
    for (const SHeld& h : due)
        if (!m_bSilent)
            Send(h.chunks);
}

void CSimFaultFilter::WriteReply(const std::string& line)
{
    if (!m_faults.Any()) {
        if (m_pOut)
            m_pOut->WriteReply(line);
        return;
    }
    const unsigned reply = ++m_nRepliesMade;
    const unsigned record = m_nReplyRecord;
    const unsigned records = m_nRecordLines;
    // One record number serves one reply: a second reply line to the same record no longer matches
    // rN. The rN+ form compares the count of records received instead, so it also hits replies to
    // other lines.
    m_nReplyRecord = 0;
    if (m_bSilent)
        return;

    std::string out = line;
    bool drop = false, twice = false, noise = false, nul = false, mute = false;
    uint32_t delay = 0;
    std::string inject;
    // Every rule is tried, and ~TEXT searches the original line, not the altered one. Effects add
    // up: the longest delay counts, injected texts join in rule order, and nak followed by garble
    // gives "?", while garble followed by nak gives "-".
    for (const CSimFaultRule& rule : m_faults.rules) {
        bool hit = false;
        switch (rule.select) {
        case CSimFaultRule::REPLY: hit = rule.bOnwards ? reply >= rule.nNumber : reply == rule.nNumber; break;
        case CSimFaultRule::RECORD:
            hit = rule.bOnwards ? records >= rule.nNumber : record != 0 && record == rule.nNumber;
            break;
        case CSimFaultRule::MATCH: hit = line.find(rule.strText) != std::string::npos; break;
        }
        if (!hit)
            continue;
        switch (rule.action) {
        case CSimFaultRule::DROP: drop = true; break;
        case CSimFaultRule::DELAY: delay = std::max(delay, rule.dwDelayMs); break;
        case CSimFaultRule::NAK: out = "-"; break;
        case CSimFaultRule::GARBLE:
            if (out.empty())
                out = "?";
            else
                out[0] = '?';
            break;
        case CSimFaultRule::TWICE: twice = true; break;
        case CSimFaultRule::NOISE: noise = true; break;
        case CSimFaultRule::NUL: nul = true; break;
        case CSimFaultRule::INJECT: inject += rule.strInject; break;
        case CSimFaultRule::MUTE: mute = true; break;
        }
    }

    std::vector<SChunk> chunks;
    // Noise takes precedence over nul. A dropped line can still be followed by injected bytes.
    if (!drop) {
        if (noise)
            chunks.push_back({Noise(out.size() + 2), false});  // the line's time on the wire
        else if (nul)
            chunks.push_back({std::string(1, '\0') + out + "\r\n", false});
        else
            chunks.push_back({out, true});
    }
    if (!inject.empty())
        chunks.push_back({inject, false});
    if (delay)
        m_held.push_back({GetTickCount() + delay, chunks});
    else
        Send(chunks);
    if (twice && !delay)
        m_held.push_back({GetTickCount(), chunks});  // again at the next step
    if (mute) {
        // This line still went out (unless held back); from now on the
        // instrument neither takes nor says anything.
        m_bMuted = true;
        m_bSilent = true;
        m_held.clear();
    }
}

void CSimFaultFilter::Send(const std::vector<SChunk>& chunks)
{
    if (!m_pOut)
        return;
    for (const SChunk& c : chunks) {
        if (c.bLine)
            m_pOut->WriteReply(c.strText);
        else
            m_pOut->WriteBytes(c.strText);
    }
}

std::string CSimFaultFilter::Noise(size_t length)
{
    // xorshift32: every byte value, the same bytes in every run.
    std::string bytes(length, '\0');
    // Xorshift never reaches zero from a nonzero seed; a zero state would yield zeros forever.
    for (char& b : bytes) {
        m_dwNoise ^= m_dwNoise << 13;
        m_dwNoise ^= m_dwNoise >> 17;
        m_dwNoise ^= m_dwNoise << 5;
        b = static_cast<char>(m_dwNoise >> 24);
    }
    return bytes;
}
