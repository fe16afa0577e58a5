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
    m_faults = faults;
    m_strFaultError.clear();
    m_bSilent = false;
    m_bLineClosed = false;
    m_bMuted = false;
    m_held.clear();
    m_pChatter = nullptr;
}

bool CSimFaultFilter::Take(const std::string& text)
{
    if (m_bMuted)
        return false;
    if (!CSimQylWnd::IsRecordLine(text)) {
        m_nReplyRecord = 0;
        return true;
    }
    const unsigned n = ++m_nRecordLines;
    m_nReplyRecord = n;
    for (const CSimFaultRule& rule : m_faults.rules) {
        if (rule.action == CSimFaultRule::CHATTER && rule.nNumber == n && !m_pChatter) {
            m_pChatter = &rule;
            m_dwChatterDue = GetTickCount();
        }
        if (rule.action == CSimFaultRule::SWALLOW && rule.nNumber == n) {
            // Lost on the way in; what comes back in its place goes out at
            // the next step, as an answer would.
            m_nReplyRecord = 0;
            m_held.push_back({GetTickCount(), {{rule.strInject, false}}});
            return false;
        }
    }
    ++m_nRecordLinesTaken;
    if (m_recordTexts.insert(text).second)
        ++m_nDifferentRecordLines;
    const unsigned stop = m_faults.nStopAfterRecords;
    const unsigned close = m_faults.nCloseAfterRecords;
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
    const uint32_t now = GetTickCount();
    if (m_pChatter) {
        // Line noise, not the instrument: it goes on through silence and
        // mute. The bursts due since the last step go out together; after a
        // long stall only a few, and the period starts again.
        int bursts = 0;
        while (TickReached(now, m_dwChatterDue) && bursts < 8) {
            if (m_pOut)
                m_pOut->WriteBytes(m_pChatter->strInject);
            m_dwChatterDue += m_pChatter->dwPeriodMs;
            ++bursts;
        }
        if (TickReached(now, m_dwChatterDue))
            m_dwChatterDue = now + m_pChatter->dwPeriodMs;
    }
    if (m_held.empty())
        return;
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
    m_nReplyRecord = 0;
    if (m_bSilent)
        return;

    std::string out = line;
    bool drop = false, twice = false, noise = false, nul = false, mute = false;
    uint32_t delay = 0;
    std::string inject;
    for (const CSimFaultRule& rule : m_faults.rules) {
        if (rule.action == CSimFaultRule::SWALLOW || rule.action == CSimFaultRule::CHATTER)
            continue;  // made on the way in and by the clock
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
        case CSimFaultRule::SWALLOW:
        case CSimFaultRule::CHATTER: break;
        }
    }

    std::vector<SChunk> chunks;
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
