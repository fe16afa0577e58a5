#pragma once
// The wizard sheet: a page stack with the button row Help, Back, Next,
// Finish, Cancel. Navigation asks the pages and tells them about every
// activation; pages steer the buttons through the requests below.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/PropertyPageEx.h"
#include "ui/UiWindow.h"

class CPropertySheetEx : public CUiWindow {
public:
    // The bitmaps are BITMAP resource names (PNG bytes); empty: none.
    explicit CPropertySheetEx(const std::string& caption, CUiWindow* parent = nullptr,
                              unsigned selectPage = 0, const std::string& watermark = std::string(),
                              const std::string& header = std::string());

    // --- pages ------------------------------------------------------------
    void AddPage(CPropertyPageEx* page);
    void RemovePage(CPropertyPageEx* page);
    void RemovePage(int index);
    int GetPageCount() const { return static_cast<int>(m_pages.size()); }
    int GetActiveIndex() const { return m_nActive; }
    CPropertyPageEx* GetActivePage() const;
    CPropertyPageEx* GetPage(int index) const;
    int GetPageIndex(const CPropertyPageEx* page) const;  // -1 when not in the sheet
    bool SetActivePage(int index);

    // --- requests from pages ------------------------------------------------
    // Posted: takes effect after the current handler returns.
    // Flags PSWIZB_BACK | PSWIZB_NEXT | PSWIZB_FINISH; 0 disables Back and Next.
    void SetWizardButtons(unsigned flags);
    // Sent: acts at once, whatever state the button is in (PSBTN_ codes).
    bool PressButton(int button);
    void SetDefaultButton(int id);
    // Shows the Finish button, enabled, with this text; hides Back and Next.
    void SetFinishText(const std::string& text);

    // --- look -----------------------------------------------------------------
    const std::string& WatermarkBitmap() const { return m_strWatermark; }
    const std::string& HeaderBitmap() const { return m_strHeader; }
    unsigned Flags() const { return m_dwFlags; }
    void AddFlags(unsigned flags) { m_dwFlags |= flags; }
    // The title bar: the active page's caption when it has one.
    std::string DisplayedCaption() const;
    // A short mark the header band shows beside the title on every interior
    // page (empty: none), such as a note that the run is simulated.
    void SetHeaderMark(const std::string& mark);
    const std::string& HeaderMark() const { return m_strHeaderMark; }

    // --- overridables -----------------------------------------------------
    // Help button or F1: base opens the active page's help topic.
    virtual void WinHelp(uint32_t data, unsigned command);
    // Base activates the first page (creating it); derived sheets call it first.
    bool OnInitDialog() override;
    // The operator's cancel was granted by `page` (null: no page); the sheet
    // ends right after this returns.
    virtual void OnCancelled(CPropertyPageEx* page) { (void)page; }

    // IDCANCEL, ID_WIZFINISH, or -1 when the backend could not run it.
    int DoModal();

    // --- for backends -----------------------------------------------------
    static bool IsSheetButton(int id);
    bool UserClicked(int id) override;  // sheet buttons, else the active page's controls
    void DispatchCommand(int id) override;
    void OnCloseRequest() override;     // as Cancel: the active page is asked
    void MarkDestroyed() override;

private:
    bool Activate(int index, int direction);
    bool GoNext();
    bool GoBack();
    bool Finish();
    bool Cancel();
    void ApplyWizardButtons(unsigned flags);
    int IndexOfTemplate(int templateId) const;

    std::vector<CPropertyPageEx*> m_pages;
    int m_nActive = -1;
    unsigned m_nStartPage;
    std::string m_strWatermark;
    std::string m_strHeader;
    std::string m_strHeaderMark;
    unsigned m_dwFlags = PSH_HASHELP;
    bool m_bHasFinish = false;  // finish text set: Finish stays, Back and Next stay hidden
};
