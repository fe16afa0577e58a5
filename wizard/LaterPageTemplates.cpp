#include "wizard/LaterPageTemplates.h"

#include "platform/ui/UiDefs.h"
#include "wizard/StringTable.h"
#include "wizard/Variant.h"

namespace {

CControlTemplate Control(int id, EControlKind kind, const std::string& text, int x, int y, int cx, int cy,
                         unsigned style = 0)
{
    CControlTemplate c;
    c.id = id;
    c.kind = kind;
    c.text = text;
    c.x = x;
    c.y = y;
    c.cx = cx;
    c.cy = cy;
    c.style = style;
    return c;
}

CDialogTemplate Page(int id, int cx, int cy)
{
    CDialogTemplate t;
    t.id = id;
    t.cx = cx;
    t.cy = cy;
    t.caption = LoadString(1);
    return t;
}

}  // namespace

CDialogTemplate ConnectPageTemplate()
{
    CDialogTemplate t = Page(IDD_CONNECT_PAGE, 320, 180);
    t.controls.push_back(
        Control(IDC_PAGE_TEXT, EControlKind::StaticText, Variant().pszConnectText, 7, 7, 306, 146));
    if (Variant().bHasRetry)
        t.controls.push_back(Control(IDC_RETRY, EControlKind::PushButton, "Retry", 7, 159, 50, 14));
    return t;
}

CDialogTemplate TargetPageTemplate()
{
    CDialogTemplate t = Page(IDD_TARGET_PAGE, 320, 181);
    t.controls = {
        Control(IDC_PAGE_TEXT, EControlKind::StaticText, "Please wait while the Wizard downloads code...", 7, 7,
                306, 124),
        Control(IDC_TARGET_PROGRESS, EControlKind::ProgressBar, "", 7, 140, 226, 12),
        Control(IDC_RECORD_COUNTER, EControlKind::StaticText, "", 238, 142, 75, 10, CS_CENTER | CS_NOWRAP),
        Control(IDC_TIME_REMAINING, EControlKind::StaticText, "", 7, 158, 306, 10, CS_NOWRAP),
    };
    return t;
}

CDialogTemplate FinishPageTemplate()
{
    CDialogTemplate t = Page(IDD_FINISH_PAGE, 320, 178);
    t.controls = {
        Control(IDC_STATIC, EControlKind::GroupBox, "Flash Download Summary Report", 7, 4, 306, 168),
        Control(IDC_REPORT_TEXT, EControlKind::StaticText, "", 16, 18, 290, 148),
    };
    return t;
}
