#include "ui/DataExchange.h"

#include <stdexcept>

#include "platform/Format.h"
#include "ui/Control.h"
#include "ui/UiWindow.h"

namespace {
CControl& Item(CDataExchange* pDX, int id)
{
    CControl* c = pDX->m_pDlgWnd->GetDlgItem(id);
    if (!c)
        throw std::logic_error(Format("data exchange with control %d, which the template lacks", id));
    return *c;
}
}  // namespace

void DDX_Check(CDataExchange* pDX, int id, int& value)
{
    CControl& c = Item(pDX, id);
    if (pDX->m_bSaveAndValidate)
        value = c.GetCheck();
    else
        c.SetCheck(value);
}

void DDX_Radio(CDataExchange* pDX, int firstId, int& value)
{
    Item(pDX, firstId);
    std::vector<CControl*> group = pDX->m_pDlgWnd->RadioGroup(firstId);
    if (pDX->m_bSaveAndValidate) {
        value = -1;
        for (size_t i = 0; i < group.size(); ++i)
            if (group[i]->GetCheck() == 1) {
                value = static_cast<int>(i);
                break;
            }
    } else {
        for (size_t i = 0; i < group.size(); ++i)
            group[i]->SetCheck(static_cast<int>(i) == value ? 1 : 0);
    }
}

void DDX_Text(CDataExchange* pDX, int id, std::string& value)
{
    CControl& c = Item(pDX, id);
    if (pDX->m_bSaveAndValidate)
        value = c.GetWindowText();
    else
        c.SetWindowText(value);
}

void DDX_Control(CDataExchange* pDX, int id, CControl*& control)
{
    control = &Item(pDX, id);
}
