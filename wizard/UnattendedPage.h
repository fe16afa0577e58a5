#pragma once
// Chooses whether the download pages move on by themselves.
#include "ui/PropertyPageEx.h"

class CUnattendedPage : public CPropertyPageEx {
public:
    CUnattendedPage();

    void DoDataExchange(CDataExchange* pDX) override;
    bool OnSetActive() override;
    int OnWizardNext() override;
    bool OnQueryCancel() override;

    int m_bUnattended;
};
