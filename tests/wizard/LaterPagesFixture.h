#pragma once
// The later wizard pages in a sheet of their own on the headless backend
// and a manual clock, with the link engine stepped on the user-interface
// loop (one receive and send step per 10 ms) over a line to the simulated
// instrument. Everything runs on the test thread, so every run is the same.
#include "SimCorePort.h"

#include "link/InstrumentLink.h"
#include "foundation/LogFile.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "ui/PropertySheetEx.h"
#include "ui/headless/HeadlessBackend.h"
#include "ui/headless/HeadlessObserver.h"
#include "wizard/DownloadPage.h"
#include "wizard/FinishPage.h"
#include "wizard/KolvTargetPage.h"
#include "wizard/LaterPageTemplates.h"
#include "wizard/StringTable.h"
#include "wizard/Variant.h"
#include "wizard/VuskTargetPage.h"
#include "wizard/WizardState.h"
#include "tests/support/LeadPage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace laterpages {

// Settings and the log of these tests live in a folder of their own.
void UseTestHome();

// Steps the engine and the instrument on the loop: a window for its timers.
class CLinkPump : public CUiWindow {
public:
    CLinkPump(CSimCorePort& line) : m_line(line) {}
    void Start()
    {
        SetTimer(1, 10);
        SetTimer(2, 100);
    }
    // The instrument's next step comes `ms` from now, then every 100 ms.
    void ShiftInstrumentSteps(uint32_t ms)
    {
        KillTimer(2);
        SetTimer(3, ms);
    }
    void OnTimer(unsigned id) override
    {
        if (id == 3) {
            KillTimer(3);
            SetTimer(2, 100);
            m_line.Tick();
        } else if (id == 1) {
            g_InstrumentLink.ReceiveStep();
            g_InstrumentLink.SendStep();
        } else {
            m_line.Tick();
        }
    }

private:
    CSimCorePort& m_line;
};

// Runs the disabled test LaterPagesChild.DISABLED_<name> in a fresh
// process of this binary (an engine whose upgrade flags only that run sets),
// with LATERPAGES_CASE=<caseIndex>; returns what it passed to ChildResult.
std::string RunChild(const std::string& name, int caseIndex = 0);
void ChildResult(const std::string& text);
int ChildCase();

// Follows one control's text, every change in order.
class CTextRecorder : public CHeadlessObserver {
public:
    CTextRecorder(int id) : m_nId(id) {}
    void ControlChanged(CUiWindow&, CControl& control, unsigned what) override
    {
        if (control.GetDlgCtrlID() == m_nId && (what & CC_TEXT))
            texts.push_back(control.GetWindowText());
    }
    void Waiting(uint32_t ms) override { waits.push_back(ms); }
    std::vector<std::string> texts;
    std::vector<uint32_t> waits;

private:
    int m_nId;
};

class LaterPagesTest : public ::testing::Test {
protected:
    enum Page { CONNECT = 1, MASTER = 2, SLAVE = 4, FINISH = 8 };

    void SetUp() override;
    void TearDown() override;

    // Builds the sheet: a lead page, then the chosen pages in sheet order.
    void Build(unsigned pages);
    void CloseSheet();
    void Show(CPropertyPageEx& page) { ASSERT_TRUE(m_pSheet->SetActivePage(m_pSheet->GetPageIndex(&page))); }
    void Choose(std::initializer_list<int> channels);
    bool RunUntil(const std::function<bool()>& done, uint32_t limitMs) { return ui.RunUntil(done, limitMs); }
    // The page has stopped its Run timer (its sequence ended or failed).
    bool Stopped(const CUiWindow& page) const;
    std::string PageText(const CUiWindow& page) const { return page.GetDlgItemText(IDC_PAGE_TEXT); }
    CControlState Button(int id) const { return ui.ButtonState(id); }
    // Answers the next boxes: OK boxes with OK (a power-cycle box also
    // switches the instrument off and on a second later), questions with `answer`.
    void AnswerQuestionsWith(int answer) { m_nAnswer = answer; }

    CManualClock clock{50000};
    CHeadlessBackend ui;
    CSimCorePort line{CSimCorePort::Options{.faults = {}, .bCutLines = true, .bSteppedByTest = true}};
    CLinkPump pump{line};
    CLeadPage lead;
    std::unique_ptr<CDownloadPage> connect;
    std::unique_ptr<CKolvTargetPage> master;
    std::unique_ptr<CVuskTargetPage> slave;
    std::unique_ptr<CFinishPage> finish;
    std::unique_ptr<CPropertySheetEx> m_pSheet;  // goes before its pages
    bool m_bPowerCycleOnBox = true;

private:
    PortOpenFn m_savedOpen = nullptr;
    int m_nAnswer = IDNO;
};

// The fixture of the tests that run in a child process only.
class LaterPagesChild : public LaterPagesTest {};

}  // namespace laterpages

using laterpages::LaterPagesChild;
using laterpages::LaterPagesTest;
