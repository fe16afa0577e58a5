#pragma once
// A plain first page, so the pages under test are never the sheet's first.
#include "ui/PropertySheetEx.h"

class CLeadPage : public CPropertyPageEx {
public:
    CLeadPage() : CPropertyPageEx(Template()) {}
    static CDialogTemplate Template()
    {
        CDialogTemplate t;
        t.id = 145;
        t.cx = 320;
        t.cy = 180;
        return t;
    }
};
