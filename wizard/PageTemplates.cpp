#include "wizard/PageTemplates.h"

#include "platform/Format.h"
#include "ui/UiDefs.h"
#include "wizard/Resource.h"
#include "wizard/StringTable.h"
#include "wizard/Variant.h"

namespace {

// The default id of -1 is for labels that no code needs to find again; a text that changes at run
// time needs an ID of its own.
CControlTemplate Text(const std::string& text, int x, int y, int cx, int cy, int id = -1, unsigned style = 0)
{
    return MakeControl(id, EControlKind::StaticText, text, x, y, cx, cy, style);
}

}  // namespace

CDialogTemplate WizardPageTemplate(int id, int cx, int cy)
{
    CDialogTemplate t;
    t.id = id;
    t.cx = cx;
    t.cy = cy;
    t.caption = LoadString(IDS_WIZARD_TITLE);
    return t;
}

CDialogTemplate WelcomeTemplate()
{
    const CVariant& v = Variant();
    CDialogTemplate t = WizardPageTemplate(IDD_WELCOME, 320, 180);
    // The watermark's picture covers the left 135 units of the page.
    t.controls.push_back(Text(v.pszWelcomeText, 140, 8, 172, 58));
    t.controls.push_back(Text(v.pszSoftwareLineInitial, 140, 72, 172, 10, IDC_SOFTWARE_LINE, CS_NOWRAP));
    t.controls.push_back(Text(v.pszMasterLineInitial, 140, 84, 172, 10, IDC_MASTER_LINE, CS_NOWRAP));
    // The slave line exists only in variants that ask for it, so code using IDC_SLAVE_LINE cannot
    // count on finding the control.
    if (v.bWelcomeShowsSlaveLine)
        t.controls.push_back(Text("Slave  Firmware version: x.xx", 140, 96, 172, 10, IDC_SLAVE_LINE, CS_NOWRAP));
    CControlTemplate picture = MakeControl(IDC_WELCOME_PICTURE, EControlKind::BitmapStatic, "", 192, 106, 67, 73);
    picture.bitmap = kWelcomeBitmap;
    t.controls.push_back(picture);
    // The picture's display shows the master version the build carries and
    // the line under it the product lines (picture pixels of 100 x 118).
    CPictureTextBox display;
    // These boxes are measured in the bitmap's own pixels, not in the dialog units used for the
    // controls. The display covers x 15 to 64 and y 41 to 58; the line box below starts at 106 and
    // is 12 high, so it ends exactly at the picture's bottom edge, 118.
    display.x = 15;
    display.y = 41;
    display.cx = 49;
    display.cy = 17;
    display.rgb = 0x7CE8B0;
    display.bold = true;
    CPictureTextBox lines;
    lines.x = 0;
    lines.y = 106;
    lines.cx = 100;
    lines.cy = 12;
    lines.rgb = 0x2C4A6E;
    // The boxes are tied to the picture by its control ID and hold only place and style here;
    // their text is not set in the template.
    t.pictureText.push_back({IDC_WELCOME_PICTURE, {display, lines}});
    return t;
}

CDialogTemplate DemoTemplate()
{
    CDialogTemplate t = WizardPageTemplate(IDD_DEMO, 320, 183);
    t.controls.push_back(Text("The Flash Download Wizard can optionally be run in \"demo\" mode.", 12, 8, 296, 10));
    t.controls.push_back(Text("If you have no hardware or would simply like to see the Wizard in action, check the "
                              "box below.",
                              12, 28, 296, 18));
    t.controls.push_back(Text("If you wish to perform an actual download to flash memory, leave the box unchecked.",
                              12, 54, 296, 18));
    t.controls.push_back(
        MakeControl(IDC_DEMO_CHECK, EControlKind::CheckBox, "Run this wizard in Demo mode.", 24, 86, 200, 12));
    return t;
}

CDialogTemplate SerialTemplate()
{
    const CVariant& v = Variant();
    CDialogTemplate t = WizardPageTemplate(IDD_SERIAL, 320, 180);
    t.controls.push_back(Text(v.pszSerialText1, 10, 8, 166, 34));
    t.controls.push_back(Text("Using your mouse or the up/down arrow keys on the keyboard, select the radio button "
                              "on the right which corresponds to your setup.",
                              10, 46, 166, 42));
    t.controls.push_back(Text(v.pszSerialText3, 10, 92, 166, 34));
    t.controls.push_back(MakeControl(-1, EControlKind::GroupBox, "Serial Port", 184, 4, 128, 126));
    for (int i = 0; i < kPortCount; ++i)
        t.controls.push_back(MakeControl(IDC_COM1 + i, EControlKind::RadioButton, Format("COM%d", i + 1), 192, 17 + 14 * i,
                                 116, 12, CS_DISABLED | (i == 0 ? static_cast<unsigned>(CS_GROUP) : 0u)));
    // USB adapters usually get COM7 or above: one more choice, its port named.
    t.controls.push_back(MakeControl(IDC_COM_OTHER, EControlKind::RadioButton, "Other:", 192, 102, 40, 12));
    t.controls.push_back(MakeControl(IDC_COM_OTHER_NAME, EControlKind::Edit, "", 234, 101, 44, 13, CS_AUTOHSCROLL));
    t.controls.push_back(Text("", 192, 116, 116, 10, IDC_PORT_OTHERS, CS_NOWRAP));
    t.controls.push_back(Text("", 10, 134, 302, 42, IDC_PORT_HINT, CS_HIDDEN));
    return t;
}

CDialogTemplate TestTemplate()
{
    CDialogTemplate t = WizardPageTemplate(IDD_TEST, 320, 180);
    t.controls.push_back(Text("Please wait while the Flash Download Wizard tests your serial port...", 12, 8, 296,
                              104, IDC_TEST_STATUS));
    t.controls.push_back(MakeControl(IDC_TEST_PROGRESS, EControlKind::ProgressBar, "", 12, 124, 296, 12));
    return t;
}

CDialogTemplate VersionsTemplate()
{
    const CVariant& v = Variant();
    CDialogTemplate t = WizardPageTemplate(IDD_VERSIONS, 320, 180);
    t.controls.push_back(Text(v.pszVersionsIntro, 8, 0, 304, 32));

    t.controls.push_back(MakeControl(-1, EControlKind::GroupBox, "Versions", 6, 32, 308, 50));
    t.controls.push_back(Text("Current Ver (CH 01)", 92, 42, 74, 10, -1, CS_NOWRAP));
    t.controls.push_back(Text("Upgrade Ver", 172, 42, 56, 10, -1, CS_NOWRAP));
    t.controls.push_back(Text("Estimated Time", 236, 42, 64, 10, -1, CS_NOWRAP));
    t.controls.push_back(MakeControl(IDC_MASTER_CHECK, EControlKind::CheckBox, v.pszMasterCheck, 14, 54, 72, 10));
    t.controls.push_back(Text("0.000  ", 116, 54, 40, 10, IDC_MASTER_CURRENT, CS_NOWRAP));
    t.controls.push_back(Text("0.000  ", 188, 54, 36, 10, IDC_MASTER_UPGRADE, CS_NOWRAP));
    t.controls.push_back(Text("7 min", 258, 54, 36, 10, -1, CS_NOWRAP));
    t.controls.push_back(MakeControl(IDC_SLAVE_CHECK, EControlKind::CheckBox, v.pszSlaveCheck, 14, 68, 72, 10));
    t.controls.push_back(Text("0.000  ", 116, 68, 40, 10, IDC_SLAVE_CURRENT, CS_NOWRAP));
    t.controls.push_back(Text("0.000  ", 188, 68, 36, 10, IDC_SLAVE_UPGRADE, CS_NOWRAP));
    t.controls.push_back(Text("4 min", 258, 68, 36, 10, -1, CS_NOWRAP));

    // CH 01 alone in the first column, then six columns of five.
    t.controls.push_back(MakeControl(-1, EControlKind::GroupBox, "Slave Channels", 6, 84, 308, 76));
    for (int ch = 1; ch <= kChannelCount; ++ch) {
        int column = ch == 1 ? 0 : 1 + (ch - 2) / 5;
        int row = ch == 1 ? 0 : (ch - 2) % 5;
        std::string label = ch == 25 ? "Ch 25" : Format("CH %02d", ch);
        t.controls.push_back(MakeControl(IDC_CH01 + ch - 1, EControlKind::CheckBox, label, 14 + 43 * column,
                                 96 + 12 * row, 38, 10));
    }

    if (v.bHasClearFlash) {
        t.controls.push_back(MakeControl(IDC_CLEAR_FLASH, EControlKind::PushButton, "Clear Flash", 8, 164, 60, 14));
        t.controls.push_back(MakeControl(IDC_VALIDATE, EControlKind::PushButton, "Validate", 74, 164, 60, 14));
    } else {
        t.controls.push_back(MakeControl(IDC_VALIDATE, EControlKind::PushButton, "Validate", 8, 164, 60, 14));
    }
    if (v.bHasCheckAll)
        t.controls.push_back(MakeControl(IDC_CHECK_ALL, EControlKind::PushButton, "Check All", 74, 164, 60, 14));
    // Said before anything is written: a carried version that is not newer,
    // a model this build does not serve.
    t.controls.push_back(Text("", 140, 161, 176, 19, IDC_VERSION_NOTE));
    return t;
}

CDialogTemplate UnattendedTemplate()
{
    CDialogTemplate t = WizardPageTemplate(IDD_UNATTENDED, 319, 180);
    t.controls.push_back(Text("The Wizard can optionally perform all downloading steps without further operator "
                              "input.  If you would like the Wizard to run unattended while you do other tasks, "
                              "check the box below.",
                              12, 8, 296, 34));
    t.controls.push_back(Text("If you leave the box unchecked, the Wizard will stop at the completion of each step "
                              "waiting until you click the Next button.",
                              12, 50, 296, 26));
    // The unchecked state described in the text above is also how the box starts, as the template
    // sets no check mark.
    t.controls.push_back(
        MakeControl(IDC_UNATTENDED_CHECK, EControlKind::CheckBox, "Unattended Operation", 24, 86, 200, 12));
    return t;
}

CDialogTemplate PasswordTemplate()
{
    CDialogTemplate t = WizardPageTemplate(IDD_PASSWORD, 175, 81);
    // WizardPageTemplate has already put the wizard's caption in, so it has to be cleared after
    // that call.
    t.caption.clear();  // the dialog has no title
    // The prompt is empty in the template and has an ID so that it can be set at run time.
    t.controls.push_back(Text("", 8, 10, 159, 10, IDC_PASSWORD_TEXT, CS_CENTER));
    t.controls.push_back(MakeControl(IDC_PASSWORD_EDIT, EControlKind::Edit, "", 37, 28, 100, 14,
                             CS_CENTER | CS_PASSWORD | CS_AUTOHSCROLL | CS_BORDER));
    // The standard IDs IDOK and IDCANCEL are used here, and OK is the default button, the one
    // Enter presses. The pair is centred: 30 units are free to the left of OK, and 175 - 145 = 30
    // to the right of Cancel.
    t.controls.push_back(MakeControl(IDOK, EControlKind::DefPushButton, "OK", 30, 58, 50, 14));
    t.controls.push_back(MakeControl(IDCANCEL, EControlKind::PushButton, "Cancel", 95, 58, 50, 14));
    return t;
}
