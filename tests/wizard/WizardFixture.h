#pragma once
// A wizard sheet on the headless backend with a manual clock, its settings
// and logs in a fresh folder, no real COM ports, and a simulator that only
// records what the wizard asks of it. Page tests derive from it.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "ui/headless/HeadlessBackend.h"
#include "wizard/SimulatorControl.h"
#include "wizard/Variant.h"
#include "wizard/WizardSheetEx.h"

class CFakeSimulator : public CSimulatorControl {
public:
    bool IsPresent() override { return bPresent; }
    bool StartMinimised() override
    {
        ++nStarts;
        return strProblem.empty();
    }
    std::string StartProblem() const override { return strProblem; }
    bool SendMessage(unsigned long wParam) override
    {
        messages.push_back(wParam);
        return bPresent;
    }
    bool bPresent = false;
    int nStarts = 0;
    std::string strProblem;  // the simulator could have been changed by another user
    std::vector<unsigned long> messages;
};

class WizardFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Chooses the build before anything reads its texts.
    void UseVariant(const CVariant& variant);
    // Builds the sheet and shows its first page.
    void OpenSheet();
    // Ends the sheet as its window would close and destroys it (pages store their settings).
    void CloseSheet();
    // What the instrument reported, as the test page would have left it.
    static void SetInstrumentVersions(const char* master, const char* slave);
    // Queued answers for the next message boxes; a box with none left fails.
    void Answer(int answer) { answers.push_back(answer); }
    bool Next() { return ui.Click(ID_WIZNEXT); }
    bool Back() { return ui.Click(ID_WIZBACK); }
    int BoxCount() const { return static_cast<int>(ui.MessageBoxes().size()); }
    const CMessageBoxInfo& LastBox() const { return ui.MessageBoxes().back().info; }
    // The run log: undated path, and what the open file holds so far.
    static std::string LogPath();
    static std::string LogText();
    // Points "COM<n> Device" (n = index+1) at a path.
    void SetComDevice(int index, const std::string& path);

    std::string dir;  // the test's own folder
    CManualClock clock{100000};
    CHeadlessBackend ui;
    CFakeSimulator simulator;
    std::deque<int> answers;
    std::unique_ptr<CWizardSheetEx> sheet;
};
