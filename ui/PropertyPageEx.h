#pragma once
// One page of a wizard sheet. The sheet asks it before every move and tells
// it about every activation; pages steer the sheet through its requests.
#include <string>

#include "ui/UiWindow.h"

class CPropertySheetEx;

class CPropertyPageEx : public CUiWindow {
public:
    explicit CPropertyPageEx(const CDialogTemplate& tmpl, const std::string& headerTitle = std::string(),
                             const std::string& headerSubTitle = std::string());

    CPropertySheetEx* GetSheet() const { return m_pSheet; }

    // Wizard97: an exterior page hides the header band and shows the watermark.
    void SetHideHeader(bool hide) { m_bHideHeader = hide; }
    bool HidesHeader() const { return m_bHideHeader; }
    void SetHeaderTitle(const std::string& title) { m_strHeaderTitle = title; }
    const std::string& HeaderTitle() const { return m_strHeaderTitle; }
    void SetHeaderSubTitle(const std::string& text) { m_strHeaderSubTitle = text; }
    const std::string& HeaderSubTitle() const { return m_strHeaderSubTitle; }

    // Every activation, by Next or by Back. Base: shows the members again
    // on later activations (the first one has OnInitDialog); false skips
    // the page in the direction of travel.
    virtual bool OnSetActive();
    // Before the page is left; base saves the members, false keeps the page.
    virtual bool OnKillActive();
    // 0 moves to the neighbouring page, -1 refuses, a template id moves to
    // that page.
    virtual int OnWizardNext() { return 0; }
    virtual int OnWizardBack() { return 0; }
    // Finish pressed; false keeps the sheet open.
    virtual bool OnWizardFinish() { return true; }
    // Cancel pressed or the window closed; true lets the sheet close.
    virtual bool OnQueryCancel() { return true; }
    virtual void OnCancel() {}

    void MarkDestroyed() override;

private:
    friend class CPropertySheetEx;
    CPropertySheetEx* m_pSheet = nullptr;
    std::string m_strHeaderTitle;
    std::string m_strHeaderSubTitle;
    bool m_bHideHeader = false;
    bool m_bFirstSetActive = true;
};
