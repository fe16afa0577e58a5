#pragma once
// Base of the two download pages (master: KolvTargetPage, slaves:
// VuskTargetPage): one template with the stream's bar, record counter and
// time estimate, and the same opening each time the page becomes active.
#include "wizard/SequencePage.h"

#include <string>

class CTargetPage : public CSequencePage {
public:
    explicit CTargetPage(const std::string& headerTitle);

    void DoDataExchange(CDataExchange* pDX) override;

protected:
    // The opening of every activation: no way back while records go out,
    // Next held until the sequence ends, the download's help topic.
    void OpenDownload();

    CControl* m_pTimeText = nullptr;  // 1024
    CControl* m_pCounter = nullptr;   // 1009
    CControl* m_pProgress = nullptr;  // 1005
};
