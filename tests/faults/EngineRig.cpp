#include "EngineRig.h"

#include "wizard/VersionsPage.h"

// As the download pages: an idle engine whose stream is not complete is a
// lost line, not a download.
bool CEngineRig::StreamStep(Wait w)
{
    // Changed before Step sees it, so lastWait and strText report it like a real time-out; STUCK
    // passes through as it is.
    if (w == IDLE && !m_link.IsStreamComplete())
        return Step(TIMED_OUT);
    return Step(w);
}

bool CEngineRig::Step(Wait w)
{
    lastWait = w;
    if (w == TIMED_OUT)
        strText += "\n\nSerial communications lost.";
    return w == IDLE;
}

bool CEngineRig::RunSlave(const std::vector<int>& channels, uint32_t limitMs)
{
    m_link.Reset();
    m_link.SetSpeed(19200);
    for (size_t i = 0; i < channels.size(); ++i) {
        m_link.SetChannel(channels[i]);
        if (i == 0)
            m_link.RequestSlaveUpgrade();
        else
            m_link.RequestSlaveBoot();
        if (!Step(Await(limitMs)))
            return false;
    }
    for (int channel : channels) {
        m_link.SetChannel(channel);
        m_link.RequestSlaveVersion();
        if (!Step(Await(limitMs)))
            return false;
        if (!m_link.StartSlaveDownload()) {
            strText += "\nimage: " + m_link.GetLastBuildError();
            return false;
        }
        if (!Step(Await(limitMs)))
            return false;
        // The instrument takes records from the step after its "!".
        for (uint32_t t = 0; t < CInstrumentLink::kEraseSettle; t += 10)
            Cycle();
        m_link.StartRecordStream();
        if (!StreamStep(Await(limitMs)))
            return false;
        m_link.AddUpgradeFlags(8);
    }
    return true;
}

bool CEngineRig::RunMaster(uint32_t limitMs)
{
    m_link.Reset();
    m_link.SetSpeed(115200);
    m_link.RequestBootPrompt();
    if (!Step(Await(limitMs)))
        return false;
    m_link.RequestFlashMonitor();
    if (!Step(Await(limitMs)))
        return false;
    m_link.Reset();
    if (!m_link.StartMasterDownload()) {
        strText += "\nimage: " + m_link.GetLastBuildError();
        return false;
    }
    if (!Step(Await(limitMs)))
        return false;
    m_link.StartRecordStream();
    if (!StreamStep(Await(limitMs)))
        return false;
    // After its boot the master must answer with the version it was sent.
    m_link.Reset();
    m_link.SetSpeed(19200);
    m_link.RequestIdentity();
    if (!Step(Await(limitMs)))
        return false;
    float master = 0, slave = 0, carried = 0, carriedSlave = 0;
    m_link.GetVersions(master, slave);
    ReadVersionTable(carried, carriedSlave);
    if (VersionHundredths(master) != VersionHundredths(carried)) {
        bNotVerified = true;
        strText += "\n\nnot verified";
        return false;
    }
    m_link.AddUpgradeFlags(2);
    return true;
}

bool CEngineRig::RunIdentity(uint32_t limitMs)
{
    m_link.Reset();
    m_link.RequestIdentity();
    return Step(Await(limitMs));
}

std::vector<std::string> CEngineRig::RecordLines() const
{
    std::vector<std::string> out;
    for (const std::string& w : Written())
        if (CSimQylWnd::IsRecordLine(w))
            out.push_back(w);
    return out;
}
