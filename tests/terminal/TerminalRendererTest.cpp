// What a terminal run prints, on the headless backend with a toy page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/Clock.h"
#include "ui/Dialog.h"
#include "ui/PropertySheetEx.h"
#include "ui/headless/HeadlessBackend.h"
#include "wizard/terminal/TerminalRenderer.h"

namespace {

// Builds a one-page wizard in memory and checks the text a CTerminalRenderer writes for it. The
// renderer observes the headless backend, so a change made on the page travels through the backend
// to the renderer and into the string Out() reads. That string only grows until a test clears it,
// so each comparison covers all text since the last clear. The fixture's tests run twice, once for
// each value of the terminal's first flag; the last test calls the static text helpers with no
// fixture.
enum { IDC_TEXT = 1006, IDC_BAR = 1005, IDC_COUNTER = 1009, IDC_TIME = 1024, IDC_BOX = 1010, IDC_SECRET = 1029 };

// Bar, counter and time lie between the text and the check box, yet the first test expects the
// check box right under the text: at the start those three print no line.
CDialogTemplate WorkTemplate()
{
    CDialogTemplate t;
    t.id = 144;
    t.cx = 320;
    t.cy = 180;
    t.controls = {
        {IDC_TEXT, EControlKind::StaticText, "Please wait...", 7, 7, 300, 100, 0, ""},
        {IDC_BAR, EControlKind::ProgressBar, "", 7, 120, 200, 12, 0, ""},
        {IDC_COUNTER, EControlKind::StaticText, "", 215, 120, 90, 10, 0, ""},
        {IDC_TIME, EControlKind::StaticText, "", 7, 140, 200, 10, 0, ""},
        {IDC_BOX, EControlKind::CheckBox, "Unattended Operation", 7, 160, 100, 10, 0, ""},
        {IDC_SECRET, EControlKind::Edit, "", 120, 160, 100, 12, CS_PASSWORD, ""},
    };
    return t;
}

class WorkPage : public CPropertyPageEx {
public:
    WorkPage() : CPropertyPageEx(WorkTemplate(), "Download Master Target") {}
};

class Sheet : public CPropertySheetEx {
public:
    // Members are built before the constructor's body runs, so page is complete when AddPage gets
    // its address.
    Sheet() : CPropertySheetEx("Toy Wizard") { AddPage(&page); }
    WorkPage page;
};

// Counts matches that do not overlap. part must not be empty, as the search moves on by its size.
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size()))
        ++n;
    return n;
}

class TerminalRendererTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        SetClock(&clock);
        SetUiBackend(&ui);
        renderer.SetProgressTexts({IDC_COUNTER, IDC_TIME});
        // The observer goes in before Create, so the first print of the page reaches Out() too.
        ui.AddObserver(&renderer);
        ui.Create(sheet);
    }
    void TearDown() override
    {
        ui.RemoveObserver(&renderer);
        SetUiBackend(nullptr);
        SetClock(nullptr);
    }
    const std::string& Out() const { return io.m_strOutput; }

    CManualClock clock{1000};
    CHeadlessBackend ui;
    CScriptedTerminal io{GetParam(), false};
    CTerminalRenderer renderer{io};
    Sheet sheet;
};

INSTANTIATE_TEST_SUITE_P(Output, TerminalRendererTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tty" : "Plain"; });

TEST_P(TerminalRendererTest, PageIsPrintedOnceThenOnlyWhatChanges)
{
    EXPECT_NE(Out().find("=== Download Master Target ===\nPlease wait...\n[ ] Unattended Operation\n"),
              std::string::npos)
        << Out();
    io.m_strOutput.clear();

    CPropertyPageEx& page = sheet.page;
    page.SetDlgItemText(IDC_TEXT, "Please wait...\n\nConnecting...");
    EXPECT_EQ(Out(), "\nConnecting...") << "an appended line alone";
    page.SetDlgItemText(IDC_TEXT, "Please wait...\n\nConnecting...OK");
    // Out() still holds the last step's text, so this is "\nConnecting..." plus the two new
    // letters, with no line break between.
    EXPECT_EQ(Out(), "\nConnecting...OK") << "text added to the last line continues it";
    page.SetDlgItemText(IDC_TEXT, "Please wait...\n\nConnecting...OK");
    EXPECT_EQ(Out(), "\nConnecting...OK") << "the same text again prints nothing";

    // The text's last line is still open, so the check box line begins with a line break. It also
    // ends with one, which is why "Done." below needs none.
    page.CheckDlgButton(IDC_BOX, BST_CHECKED);
    EXPECT_NE(Out().find("\n[x] Unattended Operation\n"), std::string::npos) << Out();
    io.m_strOutput.clear();
    page.SetDlgItemText(IDC_TEXT, "Please wait...\n\nConnecting...OK\nDone.");
    EXPECT_EQ(Out(), "Done.") << "after other output the new line starts fresh";
    io.m_strOutput.clear();
    page.SetDlgItemText(IDC_TEXT, page.GetDlgItemText(IDC_TEXT) + " Really.");
    EXPECT_EQ(Out(), " Really.");

    io.m_strOutput.clear();
    // Only the first line agrees with the old text; the second was empty before, so printing
    // restarts there.
    page.SetDlgItemText(IDC_TEXT, "Please wait...\nCH05 Validating...");
    EXPECT_EQ(Out(), "\nCH05 Validating...") << "a replaced text from its first changed line";
    io.m_strOutput.clear();
    page.SetDlgItemText(IDC_TEXT, "Unable to communicate.");
    EXPECT_EQ(Out(), "\nUnable to communicate.") << "nothing in common: all of it";

    // The secret typed into a password field never reaches the screen.
    page.SetDlgItemText(IDC_SECRET, "qwindle");
    EXPECT_EQ(Out().find("qwindle"), std::string::npos);
}

TEST_P(TerminalRendererTest, ProgressBarWithCounterAndTimeRemaining)
{
    CControl* bar = sheet.page.GetDlgItem(IDC_BAR);
    bar->SetRange(0, 200);
    io.m_strOutput.clear();
    for (int pos = 1; pos <= 200; ++pos) {
        // Both texts are set before SetPos, so the bar's line can show the count for its own
        // position. At 100 of 200 that is 50%, 15 of 30 cells, with the time still empty.
        sheet.page.SetDlgItemText(IDC_COUNTER, "S-records: " + std::to_string(pos) + "/200");
        sheet.page.SetDlgItemText(IDC_TIME, pos > 100 ? "Estimated Time Remaining:  5 seconds" : "");
        bar->SetPos(pos);
    }
    sheet.page.SetDlgItemText(IDC_TEXT, "Please wait...OK");
    const std::string& out = Out();
    EXPECT_NE(out.find("[###############---------------]  50%  S-records: 100/200"), std::string::npos) << out;
    EXPECT_NE(out.find("S-records: 200/200  Estimated Time Remaining:  5 seconds"), std::string::npos)
        << "the last state is shown before the text goes on";
    EXPECT_EQ(out.find("S-records: \n"), std::string::npos) << "counter and time are on the bar's line";
    EXPECT_TRUE(out.find("Please wait...OK") > out.rfind("200/200")) << out;
    if (GetParam()) {
        // Redrawn in place: carriage returns, the tail erased, one line in the end.
        EXPECT_GE(Count(out, "\r  ["), 100u);
        EXPECT_GE(Count(out, "\033[K"), 100u);
        std::string bars = out.substr(0, out.find("Please wait"));
        EXPECT_EQ(Count(bars, "\n"), 1u) << "the bar ends its line once";
    } else {
        // Plain lines: the first, each tenth and the end, no control characters.
        EXPECT_EQ(out.find('\r'), std::string::npos);
        EXPECT_EQ(out.find('\033'), std::string::npos);
        // Each bar line starts with two blanks and a bracket. The first plus ten tenths make 11,
        // inside the limits of 10 and 13.
        size_t lines = Count(out, "  [");
        EXPECT_GE(lines, 10u);
        EXPECT_LE(lines, 13u) << out;
    }
}

TEST_P(TerminalRendererTest, MessageBoxShowsNumberedAnswersWithTheDefault)
{
    CMessageBoxInfo info;
    info.text = "Quitting now?\nReally?";
    info.caption = " Toy Wizard";
    // MB_DEFBUTTON2 puts the default mark on the second answer, No, and MB_ICONWARNING gives the
    // word after the caption.
    info.flags = MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2;
    io.m_strOutput.clear();
    renderer.PrintBox(info, CBoxClass{});
    EXPECT_EQ(Out(), "\n+-- Message: Toy Wizard (warning)\n| Quitting now?\n| Really?\n+-- 1) Yes 2) No [default]\n");
}

TEST(TerminalRendererText, WrapBreaksLongLinesAtBlanks)
{
    std::string text(50, 'a');
    // 50 + 1 + 40 makes 91 characters against a limit of 60, so the line breaks at the blank,
    // which the line break replaces. The break already in the text stays.
    text += " " + std::string(40, 'b') + "\nshort";
    EXPECT_EQ(CTerminalRenderer::Wrap(text, 60), std::string(50, 'a') + "\n" + std::string(40, 'b') + "\nshort");
    EXPECT_EQ(CTerminalRenderer::Wrap(std::string(10, 'c'), 4), "cccc\ncccc\ncc") << "no blank: cut hard";
    EXPECT_EQ(CTerminalRenderer::ProgressBar(0, 0, 0, 4), "[----]   0%") << "an empty range is no division by zero";
    EXPECT_EQ(CTerminalRenderer::ProgressBar(0, 10, 15, 4), "[####] 100%") << "clamped";
}

}  // namespace
