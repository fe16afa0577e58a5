/*
 * Fills one dialog template on first use and hands it to the base dialog, which each About box
 * shares.
 */
#include "simulator/app/AboutDlg.h"

#include "simulator/app/QylSimResources.h"

const CDialogTemplate& CAboutDlg::DialogTemplate()
{
    // Built once by the immediately called lambda; the static lifetime keeps the returned
    // reference valid for every later dialog.
    static const CDialogTemplate tmpl = [] {
        CDialogTemplate t;
        t.id = 100;
        t.cx = 235;
        t.cy = 55;
        t.caption = "About QylSim";
        t.controls = {
            {IDC_STATIC, EControlKind::BitmapStatic, "", 11, 17, 21, 20, 0, kQylSimIconBitmap},
            {IDC_STATIC, EControlKind::StaticText, "QylSim Version 1.0", 40, 10, 119, 8, CS_NOWRAP, ""},
            {IDOK, EControlKind::DefPushButton, "OK", 178, 7, 50, 14, CS_GROUP, ""},
        };
        return t;
    }();
    return tmpl;
}

CAboutDlg::CAboutDlg(CUiWindow* parent) : CDialog(DialogTemplate(), parent)
{
    SetIcon(kQylSimIconName);
}
