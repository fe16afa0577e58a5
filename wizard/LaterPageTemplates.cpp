#include "wizard/LaterPageTemplates.h"

#include "ui/UiDefs.h"
#include "wizard/PageTemplates.h"
#include "wizard/Variant.h"

CDialogTemplate ConnectPageTemplate()
{
    CDialogTemplate t = WizardPageTemplate(IDD_CONNECT_PAGE, 320, 180);
    t.controls.push_back(
        MakeControl(IDC_PAGE_TEXT, EControlKind::StaticText, Variant().pszConnectText, 7, 7, 306, 146));
    // CDownloadPage::OnCommand tests the same flag before it acts on IDC_RETRY, so button and
    // handler come and go together.
    if (Variant().bHasRetry)
        t.controls.push_back(MakeControl(IDC_RETRY, EControlKind::PushButton, "Retry", 7, 159, 50, 14));
    return t;
}

CDialogTemplate TargetPageTemplate()
{
    CDialogTemplate t = WizardPageTemplate(IDD_TARGET_PAGE, 320, 181);
    // Both download pages share this list, so the channel line starts hidden and the master page
    // leaves it that way.
    t.controls = {
        MakeControl(IDC_PAGE_TEXT, EControlKind::StaticText, "Please wait while the Wizard downloads code...", 7, 7,
                306, 124),
        MakeControl(IDC_TARGET_PROGRESS, EControlKind::ProgressBar, "", 7, 140, 226, 12),
        MakeControl(IDC_RECORD_COUNTER, EControlKind::StaticText, "", 238, 142, 75, 10, CS_CENTER | CS_NOWRAP),
        MakeControl(IDC_TIME_REMAINING, EControlKind::StaticText, "", 7, 158, 306, 10, CS_NOWRAP),
        MakeControl(IDC_CHANNEL_LINE, EControlKind::StaticText, "", 7, 170, 306, 10, CS_NOWRAP | CS_HIDDEN),
    };
    return t;
}

CDialogTemplate FinishPageTemplate()
{
    CDialogTemplate t = WizardPageTemplate(IDD_FINISH_PAGE, 320, 178);
    // The log path and the button share the strip below the group box; the button ends at 253 + 60
    // = 313, level with the box's right edge.
    t.controls = {
        MakeControl(IDC_STATIC, EControlKind::GroupBox, "Flash Download Summary Report", 7, 4, 306, 148),
        MakeControl(IDC_REPORT_TEXT, EControlKind::StaticText, "", 16, 18, 290, 128, CS_SELECTABLE),
        MakeControl(IDC_LOG_PATH, EControlKind::StaticText, "", 7, 156, 238, 20, CS_SELECTABLE),
        MakeControl(IDC_OPEN_LOG, EControlKind::PushButton, "Open Log", 253, 158, 60, 14),
    };
    return t;
}
