// The sheet: its pages and their order, titles, help and the cancel question.
#include "WizardFixture.h"

#include "wizard/Resource.h"
#include "wizard/StringTable.h"

namespace {

class Sheet : public WizardFixture {};

// Tests and programs reach a variant by its key; each key names one
// descriptor, and its program and log carry the descriptor's own name.
TEST(Variants, EachKeyFindsItsOwnDescriptor)
{
    size_t count = 0;
    const CVariant* const* all = Variants(count);
    ASSERT_EQ(count, 2u);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(all[i]->pszKey);
        EXPECT_EQ(FindVariant(all[i]->pszKey), all[i]);
        // Comparing with the earlier entries alone covers each pair once and keeps an entry from
        // being compared with itself.
        for (size_t j = 0; j < i; ++j) {
            EXPECT_STRNE(all[i]->pszKey, all[j]->pszKey);
            EXPECT_STRNE(all[i]->pszName, all[j]->pszName);
        }
    }
    EXPECT_EQ(FindVariant("qor"), &g_VariantQor);
    EXPECT_EQ(FindVariant("fyx"), &g_VariantFyx);
    // The key is matched with regard to case, and an unknown or empty key gives nullptr, not a
    // default variant.
    EXPECT_EQ(FindVariant("Fyx"), nullptr);
    EXPECT_EQ(FindVariant(""), nullptr);
}

TEST_F(Sheet, HoldsTenPagesInPageOrderWithTheirHeaderTitlesAndTheWizard97Look)
{
    for (const CVariant* v : {&g_VariantFyx, &g_VariantQor}) {
        // The variant is chosen before the sheet is opened, because the versions page takes its
        // header title from it.
        UseVariant(*v);
        OpenSheet();
        // Built anew in each pass, since the page addresses belong to the sheet that was just
        // opened.
        const std::vector<std::pair<CPropertyPageEx*, std::string>> expected = {
            {&sheet->m_WelcomePage, ""},
            {&sheet->m_DemoPage, "Choose Wizard Mode"},
            {&sheet->m_SerialPage, "Serial Port Selection"},
            {&sheet->m_TestPage, "Test Serial Port"},
            {&sheet->m_VersionsPage, v == &g_VariantQor ? "Qor Firmware Versions" : "Firmware Versions"},
            {&sheet->m_DownloadPage, "Connect to Master Flash Monitor"},
            {&sheet->m_UnattendedPage, "Unattended Operation"},
            {&sheet->m_KolvTargetPage, "Download Master Target"},
            {&sheet->m_VuskTargetPage, "Downloading data records..."},
            {&sheet->m_FinishPage, "Flash Download Summary"},
        };
        // Must stop the test on a mismatch, as the loop below indexes both the sheet and the
        // expected list up to position 10.
        ASSERT_EQ(sheet->GetPageCount(), 10);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(sheet->GetPage(i), expected[i].first) << v->pszName << " position " << i + 1;
            EXPECT_EQ(sheet->GetPage(i)->HeaderTitle(), expected[i].second) << v->pszName << " position " << i + 1;
            EXPECT_EQ(sheet->GetPage(i)->GetWindowText(), " Tarvell Flash Download Wizard");
        }
        EXPECT_TRUE(sheet->m_WelcomePage.HidesHeader());
        EXPECT_FALSE(sheet->m_DemoPage.HidesHeader());
        EXPECT_TRUE(sheet->Flags() & PSH_WIZARD97);
        EXPECT_EQ(sheet->Icon(), "128");
        CloseSheet();
    }
}

// The first click uses the welcome page's own topic, 100. Topics 0 and 111 are then replaced by
// 98, and 98 itself passes through, which gives 100, 98, 98, 98.
TEST_F(Sheet, HelpOpensTheActivePagesTopicAndTopic98OutsideTheKnownRange)
{
    OpenSheet();
    ASSERT_TRUE(ui.Click(IDHELP));
    sheet->GetActivePage()->SetHelpID(0);
    ASSERT_TRUE(ui.Click(IDHELP));
    sheet->GetActivePage()->SetHelpID(111);
    ASSERT_TRUE(ui.Click(IDHELP));
    sheet->GetActivePage()->SetHelpID(98);
    ASSERT_TRUE(ui.Click(IDHELP));
    EXPECT_EQ(ui.HelpTopics(), (std::vector<int>{100, 98, 98, 98}));
}

// The six early pages share one question; No keeps the wizard where it was.
TEST_F(Sheet, CancelOnEveryEarlyPageAsksString53AndNoKeepsThePage)
{
    OpenSheet();
    // Indices 0 to 4 are the first five sheet positions. The sixth early page is the unattended
    // one, which stands behind the download page, so it is taken by address and not as position 5.
    for (int index = 0; index < 6; ++index) {
        CPropertyPageEx* page = index == 5 ? static_cast<CPropertyPageEx*>(&sheet->m_UnattendedPage)
                                           : sheet->GetPage(index);
        ASSERT_TRUE(sheet->SetActivePage(sheet->GetPageIndex(page)));
        ui.ProcessPosted();
        // Boxes add up over the whole loop, so each pass compares with the count taken just before
        // its own click.
        int boxes = BoxCount();
        // The reply has to be set before the click, because the box is raised and answered while
        // the click is being handled.
        Answer(IDNO);
        ASSERT_TRUE(ui.Click(IDCANCEL));
        ASSERT_EQ(BoxCount(), boxes + 1) << "page " << index;
        EXPECT_EQ(LastBox().text, LoadString(IDS_CONFIRM_CANCEL));
        EXPECT_EQ(LastBox().flags, MB_YESNO | MB_ICONWARNING);
        EXPECT_FALSE(sheet->IsEnded());
        // After No the same page must still be active, or the next pass would start from a sheet
        // that had already moved or ended.
        EXPECT_EQ(sheet->GetActivePage(), page);
    }
    // The sheet still stands on the unattended page from the last pass, so the close box is tried
    // there.
    Answer(IDYES);
    ui.Close();
    EXPECT_TRUE(sheet->IsEnded()) << "the close box asks the same and Yes closes";
}

}  // namespace
