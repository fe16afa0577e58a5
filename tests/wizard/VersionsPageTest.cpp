// The versions page: rounding, pre-selection, the slave rule, Check All,
// validation switched off, and the pages its choice leaves in the sheet.
#include "WizardFixture.h"

#include <cstring>

#include "SimCorePort.h"
#include "link/InstrumentLink.h"
#include "platform/Profile.h"
#include "transport/ComPort.h"
#include "wizard/Resource.h"
#include "wizard/StringTable.h"
#include "wizard/WizardState.h"

namespace {

// Puts the versions page in front of an instrument whose versions are given as text, without
// running the communications test. The tests then set boxes and read back the page list, the
// message boxes and the global channel array.
class VersionsPage : public WizardFixture {
protected:
    void ToVersions(const char* master, const char* slave)
    {
        // The versions have to be known before the page is shown, because it fills its texts and
        // its pre-selection at that moment.
        SetInstrumentVersions(master, slave);
        OpenSheet();
        ASSERT_TRUE(sheet->SetActivePage(1));
        // Jumps from the demo page straight to position 5, so the test page is never active and
        // starts no query.
        ASSERT_TRUE(sheet->SetActivePage(4));
        ui.ProcessPosted();
        ASSERT_EQ(ui.ActivePage(), &sheet->m_VersionsPage);
    }
    int Check(int id) { return ui.ButtonState(id).check; }
    // A copy of the sheet's present order. Taken before pages are removed, it keeps the original
    // positions for comparison.
    std::vector<CPropertyPageEx*> Pages()
    {
        std::vector<CPropertyPageEx*> pages;
        for (int i = 0; i < sheet->GetPageCount(); ++i)
            pages.push_back(sheet->GetPage(i));
        return pages;
    }
    // Read from the active variant at each call, because the two variants word this warning
    // differently.
    std::string Warning() const { return Variant().pszSlaveWarning; }
};

TEST(VersionRounding, HundredthsOfVersionsThatPrintAlikeAreEqual)
{
    struct Row {
        float version;
        float hundredths;
    };
    // The rows near a boundary matter most: 1.999999 must become 200 and 2.0299999 must become
    // 203, or a version that prints the same would look different from the carried one.
    const Row rows[] = {
        {2.03f, 203}, {1.12f, 112}, {2.0f, 200}, {0.0f, 0}, {1.999999f, 200},
        {2.0299999f, 203}, {-1.25f, -125}, {10.1f, 1010}, {0.004f, 0}, {0.005f, 0} /* 0.00499999... prints 0.00 */, {0.006f, 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(VersionHundredths(r.version), r.hundredths) << r.version;
    EXPECT_FLOAT_EQ(RoundToDecimals(2.03f, 4), 2.03f);
    EXPECT_FLOAT_EQ(RoundToDecimals(1.23456f, 2), 1.23f);
    EXPECT_FLOAT_EQ(RoundToDecimals(1.235f, 2), 1.24f);
    // Halves go away from zero on both sides, so -1.235 mirrors 1.235 and gives -1.24.
    EXPECT_FLOAT_EQ(RoundToDecimals(-1.235f, 2), -1.24f);
}

TEST_F(VersionsPage, PreselectsWhatDiffersFromTheCarriedVersionsAndLogsTheCurrentOnes)
{
    struct Row {
        const char *master, *slave;
        int masterChecked, slaveChecked;
    };
    // The carried versions are 2.03 for the master and 2.00 for the slave. The first row matches
    // both and checks nothing; the third matches the master alone, so only the slave is checked.
    for (Row r : {Row{"2.03", "2.00", 0, 0}, Row{"1.12", "1.12", 1, 1}, Row{"2.03", "1.12", 0, 1},
                  Row{"1.12", "2.00", 1, 0}}) {
        ToVersions(r.master, r.slave);
        EXPECT_EQ(Check(IDC_MASTER_CHECK), r.masterChecked) << r.master;
        EXPECT_EQ(Check(IDC_SLAVE_CHECK), r.slaveChecked) << r.slave;
        EXPECT_EQ(ui.Text(IDC_MASTER_CURRENT), r.master);
        EXPECT_EQ(ui.Text(IDC_SLAVE_CURRENT), r.slave);
        EXPECT_EQ(ui.Text(IDC_MASTER_UPGRADE), "2.03 ");
        EXPECT_EQ(ui.Text(IDC_SLAVE_UPGRADE), "2.00 ");
        std::string log = LogText();
        // The log prints six decimals, so "2.03" followed by "0000" is the expected 2.030000.
        EXPECT_NE(log.find(std::string(", : Current KOLV Ver: ") + r.master + "0000\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find(std::string(", : Current VUSK Ver: ") + r.slave + "0000\r\n"), std::string::npos);
        CloseSheet();
        EXPECT_EQ(Profile().GetInt("Settings", "KOLV", -1), r.masterChecked) << "stored when the page goes";
        EXPECT_EQ(Profile().GetInt("Settings", "VUSK", -1), r.slaveChecked);
    }
}

// The slave box is pre-checked because 1.12 differs from 2.00, but no channel is chosen. The
// repair drops the slave, as the page cannot know which channel was meant.
TEST_F(VersionsPage, SlaveWithoutAChannelIsRepairedOnNextAndThePageStays)
{
    ToVersions("2.03", "1.12");
    ASSERT_EQ(Check(IDC_SLAVE_CHECK), BST_CHECKED);
    // Two replies are queued, one for the warning and one for the notice that the selection was
    // changed.
    Answer(IDOK);
    Answer(IDOK);
    // Next reports that the button was pressed, not that the page changed, so the active page is
    // checked separately.
    EXPECT_TRUE(Next());
    EXPECT_EQ(ui.ActivePage(), &sheet->m_VersionsPage);
    ASSERT_EQ(BoxCount(), 2);
    EXPECT_EQ(ui.MessageBoxes()[0].info.text, Warning());
    EXPECT_EQ(ui.MessageBoxes()[0].info.Icon(), MB_ICONWARNING);
    EXPECT_EQ(ui.MessageBoxes()[1].info.text, LoadString(IDS_SELECTION_CHANGED));
    EXPECT_EQ(ui.MessageBoxes()[1].info.Icon(), 0u);
    EXPECT_EQ(Check(IDC_SLAVE_CHECK), BST_UNCHECKED);
    EXPECT_EQ(sheet->GetPageCount(), 10) << "nothing removed while the page stays";
}

// The opposite repair: a chosen channel shows what the operator wants, so the slave box is checked
// to match it and the channel is left alone.
TEST_F(VersionsPage, AChannelWithoutSlaveIsRepairedOnValidateAndASecondValidateIsClean)
{
    ToVersions("2.03", "2.00");
    // Channel boxes have consecutive ids from IDC_CH01, so an offset of 4 is channel 5.
    ASSERT_TRUE(ui.SetCheck(IDC_CH01 + 4, BST_CHECKED));
    Answer(IDOK);
    Answer(IDOK);
    ui.Click(IDC_VALIDATE);
    ASSERT_EQ(BoxCount(), 2);
    EXPECT_EQ(ui.MessageBoxes()[0].info.text, Warning());
    EXPECT_EQ(LastBox().text, LoadString(IDS_SELECTION_CHANGED));
    EXPECT_EQ(Check(IDC_SLAVE_CHECK), BST_CHECKED);
    EXPECT_EQ(Check(IDC_CH01 + 4), BST_CHECKED) << "channel boxes are never changed";
    // The repaired choice is consistent, so the second validation needs one reply only, for the
    // box that calls it valid.
    Answer(IDOK);
    ui.Click(IDC_VALIDATE);
    EXPECT_EQ(LastBox().text, LoadString(IDS_SELECTION_VALID));
    EXPECT_EQ(LastBox().flags, MB_OK);
}

TEST_F(VersionsPage, NothingChosenIsValidAndNextSkipsEveryDownloadPage)
{
    ToVersions("2.03", "2.00");
    Answer(IDOK);
    ui.Click(IDC_VALIDATE);
    EXPECT_EQ(LastBox().text, LoadString(IDS_SELECTION_VALID));
    ASSERT_TRUE(Next());
    EXPECT_EQ(BoxCount(), 1);
    EXPECT_EQ(ui.ActivePage(), &sheet->m_UnattendedPage);
    // Seven of the ten pages remain. The connect page and both target pages are gone, while the
    // unattended and finish pages stay for each choice.
    EXPECT_EQ(Pages(), (std::vector<CPropertyPageEx*>{&sheet->m_WelcomePage, &sheet->m_DemoPage,
                                                      &sheet->m_SerialPage, &sheet->m_TestPage,
                                                      &sheet->m_VersionsPage, &sheet->m_UnattendedPage,
                                                      &sheet->m_FinishPage}));
    // The array is global and is written when the page is left, so it must show no channel for an
    // empty choice.
    for (unsigned char b : g_abSlaveChannels)
        EXPECT_EQ(b, 0);
}

TEST_F(VersionsPage, CheckAllThenUncheckingAllButChannelOneLeavesChannelOneOnly)
{
    ToVersions("1.12", "1.12");
    ASSERT_TRUE(ui.Click(IDC_CHECK_ALL));
    EXPECT_EQ(ui.Text(IDC_CHECK_ALL), "UnCkeck All");
    EXPECT_EQ(Check(IDC_MASTER_CHECK), BST_CHECKED);
    EXPECT_EQ(Check(IDC_SLAVE_CHECK), BST_CHECKED);
    for (int i = 0; i < kChannelCount; ++i)
        EXPECT_EQ(Check(IDC_CH01 + i), BST_CHECKED);
    // Starts at 1 to leave the first channel checked, which keeps the slave choice valid once the
    // other boxes are cleared.
    for (int i = 1; i < kChannelCount; ++i)
        ui.SetCheck(IDC_CH01 + i, BST_UNCHECKED);
    // Without the master the connect page is removed, so Next leads to the unattended page and
    // raises no power-cycle box.
    ui.SetCheck(IDC_MASTER_CHECK, BST_UNCHECKED);
    ASSERT_TRUE(Next());
    EXPECT_EQ(BoxCount(), 0);
    // The remaining elements are zero-filled, so the comparison also proves that no other channel
    // is set.
    unsigned char expected[kChannelCount] = {1};
    EXPECT_EQ(std::memcmp(g_abSlaveChannels, expected, sizeof expected), 0);
    EXPECT_EQ(ui.ActivePage(), &sheet->m_UnattendedPage);
    EXPECT_FALSE(ui.ButtonState(ID_WIZBACK).visible) << "the choice cannot be revisited";
    // A page that is not in the sheet has a negative index, so these two lines tell a kept page
    // from a removed one.
    EXPECT_GE(sheet->GetPageIndex(&sheet->m_VuskTargetPage), 0);
    EXPECT_LT(sheet->GetPageIndex(&sheet->m_DownloadPage), 0);
}

// Said before anything is written: a carried version that is not newer than
// the instrument's is named under the versions, and Next asks once, for
// what is chosen, before any upgrade command.
TEST_F(VersionsPage, CarriedVersionsThatAreNotNewerAreSaidAndAskedOnce)
{
    struct Row {
        const char *master, *slave;
        const char* note;
    } rows[] = {
        {"1.12", "1.12", ""},
        {"2.03", "1.12", "Master: the instrument already runs v2.03."},
        {"2.10", "1.12", "Master: the instrument already runs a newer v2.10 (this wizard carries v2.03)."},
        {"1.12", "2.00", "Slave: the instrument already runs v2.00."},
        {"2.03", "2.01",
         "Master: the instrument already runs v2.03.\nSlave: the instrument already runs a newer v2.01 (this wizard "
         "carries v2.00)."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.master + std::string("-") + r.slave);
        ToVersions(r.master, r.slave);
        EXPECT_EQ(ui.Text(IDC_VERSION_NOTE), r.note);
        EXPECT_EQ(sheet->m_VersionsPage.Note(), r.note);
        // A note of two lines is searched for by its first line only. Without a line break find
        // gives npos, and substr then takes the whole note.
        if (*r.note) {
            EXPECT_NE(LogText().find(std::string(r.note).substr(0, std::string(r.note).find('\n'))), std::string::npos);
        }
        CloseSheet();
    }

    // Master chosen against the same version: asked once; No stays, Yes goes on.
    ToVersions("2.03", "2.00");
    // The versions are equal, so the master box is not pre-checked and has to be set by hand to
    // bring up the question.
    ui.SetCheck(IDC_MASTER_CHECK, BST_CHECKED);
    Answer(IDNO);
    ASSERT_TRUE(Next());
    ASSERT_EQ(BoxCount(), 1);
    EXPECT_EQ(LastBox().text, "Before the upgrade:\nMaster: the instrument already runs v2.03.\n\nUpgrade anyway?");
    // The second button is the default, so pressing Enter by habit answers No and writes nothing.
    EXPECT_EQ(LastBox().flags, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    EXPECT_EQ(ui.ActivePage(), &sheet->m_VersionsPage);
    EXPECT_EQ(sheet->GetPageCount(), 10) << "nothing removed while the page stays";
    Answer(IDYES);
    Answer(IDOK);  // the connect page's power-cycle instruction
    ASSERT_TRUE(Next());
    // The first Next raised the question once; the second raised it again and then the connect
    // page's instruction, which makes three boxes.
    EXPECT_EQ(BoxCount(), 3);
    EXPECT_NE(ui.ActivePage(), &sheet->m_VersionsPage);
    EXPECT_NE(LogText().find("Asked before the upgrade: Master: the instrument already runs v2.03. Answer: upgrade "
                             "anyway"),
              std::string::npos);
    CloseSheet();

    // The slave's note is not asked about when only the master is chosen.
    ToVersions("1.12", "2.00");
    // The master is older than the carried version and gives no note. The slave's note is on the
    // page, but its box is clear, so Next has nothing to ask about.
    ASSERT_EQ(Check(IDC_MASTER_CHECK), BST_CHECKED);
    ASSERT_EQ(Check(IDC_SLAVE_CHECK), BST_UNCHECKED);
    Answer(IDOK);  // the power-cycle instruction
    // Boxes from the earlier steps may still be counted, so the check below uses the difference.
    const auto before = BoxCount();
    ASSERT_TRUE(Next());
    ASSERT_EQ(BoxCount(), before + 1) << "no question";
    // rfind with position 0 tests the start of the text only; a result other than 0 means that the
    // box shown is not the question.
    EXPECT_NE(LastBox().text.rfind("Before the upgrade:", 0), 0u);
    EXPECT_NE(ui.ActivePage(), &sheet->m_VersionsPage);
}

// VorlaneQor serves the Qor line alone: another model is named and asked
// about before any upgrade; VorlaneFyx, which also serves Drav, says nothing.
TEST_F(VersionsPage, OnlyVariantOneNamesAModelThatIsNoQorModel)
{
    for (const CVariant* variant : {&g_VariantQor, &g_VariantFyx}) {
        SCOPED_TRACE(variant->pszName);
        UseVariant(*variant);
        // The identify operation is put into the awaiting state first, as it would be after a
        // query was sent, so that the reply is taken as its answer.
        g_InstrumentLink.SetFlag(OP_IDENTIFY, LINK_AWAITING);
        g_InstrumentLink.ParseReply("KELDMORE, DRV20-30, 123, 1.00-1.00\r");
        // Same versions, different model: if a note were still shown, it could only come from the
        // model of the reply before, so this checks that a new identity replaces the old one.
        ToVersions("1.00", "1.00");  // the same versions again, from a Qor model
        EXPECT_EQ(ui.Text(IDC_VERSION_NOTE), "");
        CloseSheet();

        g_InstrumentLink.SetFlag(OP_IDENTIFY, LINK_AWAITING);
        g_InstrumentLink.ParseReply("KELDMORE, DRV20-30, 123, 1.00-1.00\r");
        // The sheet is opened by hand here, because ToVersions would set an identity of its own
        // over the DRV20-30 reply.
        OpenSheet();
        ASSERT_TRUE(sheet->SetActivePage(1));
        ASSERT_TRUE(sheet->SetActivePage(4));
        ui.ProcessPosted();
        const bool qor = variant == &g_VariantQor;
        const std::string note =
            "The instrument reports the model \"DRV20-30\", which is not a Qor model: this wizard serves the Qor "
            "line only.";
        EXPECT_EQ(ui.Text(IDC_VERSION_NOTE), qor ? note : "");
        ASSERT_EQ(Check(IDC_MASTER_CHECK), BST_CHECKED);
        // The slave is pre-checked too, since 1.00 differs from 2.00. With no channel chosen it
        // would bring up the slave warning ahead of the box under test.
        ui.SetCheck(IDC_SLAVE_CHECK, BST_UNCHECKED);
        Answer(qor ? IDNO : IDOK);  // the question, or VorlaneFyx's power-cycle instruction
        const auto before = BoxCount();
        ASSERT_TRUE(Next());
        ASSERT_EQ(BoxCount(), before + 1);
        // Each variant raises exactly one box, but a different one: the question for Qor, the
        // power-cycle instruction for the other.
        EXPECT_EQ(LastBox().text.rfind("Before the upgrade:", 0) == 0, qor);
        if (qor) {
            EXPECT_EQ(LastBox().text, "Before the upgrade:\n" + note + "\n\nUpgrade anyway?");
        }
        // No was answered for Qor, so its page must stay, while the other variant has moved on.
        EXPECT_EQ(ui.ActivePage() == &sheet->m_VersionsPage, qor);
        CloseSheet();
    }
}

TEST_F(VersionsPage, CheckAllTwiceClearsEveryBox)
{
    ToVersions("1.12", "1.12");
    // One channel is set by hand first, to show that the first click still checks everything and
    // the second clears this box as well.
    ui.SetCheck(IDC_CH01 + 6, BST_CHECKED);
    ui.Click(IDC_CHECK_ALL);
    ui.Click(IDC_CHECK_ALL);
    EXPECT_EQ(ui.Text(IDC_CHECK_ALL), "Ckeck All");
    EXPECT_EQ(Check(IDC_MASTER_CHECK), BST_UNCHECKED);
    EXPECT_EQ(Check(IDC_SLAVE_CHECK), BST_UNCHECKED);
    for (int i = 0; i < kChannelCount; ++i)
        EXPECT_EQ(Check(IDC_CH01 + i), BST_UNCHECKED);
}

TEST_F(VersionsPage, WithValidationOffNextAsksString57AndOkTakesABrokenChoice)
{
    // The switch must be set before Next is pressed. It replaces the repair of the choice by one
    // question that the operator can accept or cancel.
    g_bValidationDisabled = 1;
    ToVersions("1.12", "1.12");
    ASSERT_EQ(Check(IDC_SLAVE_CHECK), BST_CHECKED);
    // Cancel must leave both the page and the page list as they were, so that the choice can still
    // be corrected.
    Answer(IDCANCEL);
    Next();
    EXPECT_EQ(ui.ActivePage(), &sheet->m_VersionsPage);
    EXPECT_EQ(LastBox().text, LoadString(IDS_ALLOW_UNVALIDATED));
    EXPECT_EQ(LastBox().flags, MB_OKCANCEL | MB_ICONWARNING);
    EXPECT_EQ(sheet->GetPageCount(), 10);

    // With the master cleared the connect page is skipped and its power-cycle box does not appear,
    // which keeps the total at two boxes.
    ui.SetCheck(IDC_MASTER_CHECK, BST_UNCHECKED);
    Answer(IDOK);
    ASSERT_TRUE(Next());
    EXPECT_EQ(BoxCount(), 2) << "no warning and no string 55";
    EXPECT_EQ(ui.ActivePage(), &sheet->m_UnattendedPage);
    EXPECT_GE(sheet->GetPageIndex(&sheet->m_VuskTargetPage), 0) << "Slave stays chosen with no channel";
    for (unsigned char b : g_abSlaveChannels)
        EXPECT_EQ(b, 0);
}

TEST_F(VersionsPage, ShowingThePageAgainRecomputesMasterAndSlaveButKeepsTheChannels)
{
    ToVersions("1.12", "2.00");
    ui.SetCheck(IDC_MASTER_CHECK, BST_UNCHECKED);
    ui.SetCheck(IDC_SLAVE_CHECK, BST_CHECKED);
    ui.SetCheck(IDC_CH01 + 6, BST_CHECKED);
    ASSERT_TRUE(Back());
    ASSERT_EQ(ui.ActivePage(), &sheet->m_TestPage);
    // Going back made the test page active, and its own test runs on a timer. The timer is stopped
    // so that this test cannot carry on behind the versions page.
    sheet->m_TestPage.KillTimer(1);
    ASSERT_TRUE(sheet->SetActivePage(4));
    // The master was cleared by hand and the slave set by hand; both return to what 1.12 and 2.00
    // call for, while channel 7 keeps its mark.
    EXPECT_EQ(Check(IDC_MASTER_CHECK), BST_CHECKED);
    EXPECT_EQ(Check(IDC_SLAVE_CHECK), BST_UNCHECKED);
    EXPECT_EQ(Check(IDC_CH01 + 6), BST_CHECKED);
}

TEST_F(VersionsPage, AdjustPagesKeepsWhatTheChoiceNeeds)
{
    struct Row {
        int master, slave;
        std::vector<int> after;  // positions (1-based, as first added) after the versions page
    };
    const Row rows[] = {
        {1, 1, {6, 7, 8, 9, 10}},
        {1, 0, {6, 7, 8, 10}},
        {0, 1, {7, 9, 10}},
        {0, 0, {7, 10}},
    };
    for (const Row& r : rows) {
        ToVersions("2.03", "2.00");
        // Taken before any page is removed, so that the positions in the row still name the pages
        // as first added.
        std::vector<CPropertyPageEx*> all = Pages();
        ui.SetCheck(IDC_MASTER_CHECK, r.master);
        ui.SetCheck(IDC_SLAVE_CHECK, r.slave);
        sheet->AdjustPages();
        sheet->AdjustPages();  // removed pages are not touched again
        // The first five pages, up to the versions page itself, stay whatever is chosen.
        std::vector<CPropertyPageEx*> expected(all.begin(), all.begin() + 5);
        for (int position : r.after)
            expected.push_back(all[position - 1]);
        EXPECT_EQ(Pages(), expected) << "Master " << r.master << ", Slave " << r.slave;
        CloseSheet();
    }
}

TEST_F(VersionsPage, VariantOneHasClearFlashAndItsOwnTexts)
{
    UseVariant(g_VariantQor);
    // The port is local to this test, so the link has to be closed before the function ends and
    // the port goes with it.
    CSimCorePort port;
    CSimCorePort::s_pCurrent = &port;
    g_pfnOpenPort = &CSimCorePort::Open;
    g_InstrumentLink.Open();
    ToVersions("2.03", "2.00");
    EXPECT_EQ(sheet->m_VersionsPage.HeaderTitle(), "Qor Firmware Versions");
    EXPECT_EQ(ui.Text(IDC_MASTER_CHECK), "Qor Master");
    EXPECT_EQ(ui.Text(IDC_SLAVE_CHECK), "Qor Slave");
    // The two variants differ in their buttons: this one offers Clear Flash and has no Check All.
    EXPECT_FALSE(ui.ButtonState(IDC_CHECK_ALL).exists);
    ASSERT_TRUE(ui.ButtonState(IDC_CLEAR_FLASH).exists);
    ASSERT_TRUE(ui.Click(IDC_CLEAR_FLASH));
    EXPECT_EQ(BoxCount(), 0) << "no question and no answer";
    auto written = port.Written();
    ASSERT_EQ(written.size(), 1u);
    // Only the start of the command is compared, up to the opening quote; what follows the quote
    // is left open by this test.
    EXPECT_EQ(written[0].rfind("SYST:DEBUG:CLEARFLASH '", 0), 0u) << written[0];
    g_InstrumentLink.Close();

    Answer(IDOK);
    Answer(IDOK);
    // A slave without a channel calls up the warning, whose wording comes from the variant and
    // names Qor Slave.
    ui.SetCheck(IDC_SLAVE_CHECK, BST_CHECKED);
    Next();
    EXPECT_EQ(ui.MessageBoxes()[0].info.text,
              "To upgrade a slave you must select upgrade Qor Slave and select a valid channel! ");
}

}  // namespace
