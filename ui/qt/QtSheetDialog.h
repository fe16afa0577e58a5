#pragma once
// The wizard sheet's window in the Wizard97 look: a header band with the
// bold title over the header picture on interior pages, the watermark at
// the left of exterior pages, the page stack, and the button row Help,
// < Back, Next >, Finish, Cancel.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "ui/UiWindowView.h"
#include "ui/qt/DialogUnits.h"
#include "ui/qt/QtTopWindow.h"

class CPropertySheetEx;
class CQtControlsView;
class QLabel;
class QPushButton;

class CQtSheetDialog : public CQtTopWindow, public CUiWindowView {
public:
    CQtSheetDialog(CPropertySheetEx& sheet, QWidget* parent);
    ~CQtSheetDialog() override;

    // CUiWindowView, for the sheet itself
    void ControlChanged(CControl& control, unsigned what) override;
    void WindowTextChanged() override;
    void ShowStateChanged(int cmdShow) override;
    void PageCreated(CPropertyPageEx& page) override;
    void PageRemoved(CPropertyPageEx& page) override;
    void ActivePageChanged(CPropertyPageEx* page) override;
    void PageActivating(CPropertyPageEx* page) override;
    void HeaderMarkChanged() override;

    void Detach() override;
    CQtControlsView* PageView(const CPropertyPageEx& page) const;
    QPushButton* Button(int id) const;
    QWidget* HeaderBand() const { return m_pHeader; }
    QLabel* HeaderTitle() const { return m_pTitle; }
    const CDialogUnits& Units() const { return m_units; }
    // Called after each page activation has been shown.
    void SetActivationHook(std::function<void(CPropertyPageEx&)> hook) { m_activated = std::move(hook); }
    // Called just before the page shown is replaced by another (the final
    // state of the page that is left).
    void SetLeavingHook(std::function<void(CPropertyPageEx&)> hook) { m_leaving = std::move(hook); }
    // Called after a progress bar of a page has moved.
    void SetProgressHook(std::function<void(CPropertyPageEx&, CControl&)> hook) { m_progress = std::move(hook); }
    // A page being activated is drawn at once, before the box it raises.
    void ShowPendingPage();
    // The keyboard focus onto the active page's first control, else the
    // default button, else the first usable button of the row.
    void FocusFirstControl();
    QLabel* HeaderMarkLabel() const { return m_pMark; }

    // A keep-alive wait: a line under the page counts it down; a Cancel
    // noticed meanwhile shows on the line and on the button.
    void BeginWait(uint32_t ms);
    void UpdateWait(uint32_t leftMs);
    void NoteCancelDuringWait();
    void EndWait();
    QWidget* WaitLine() const { return m_pWait; }
    QLabel* WaitText() const { return m_pWaitText; }

protected:
    void HelpRequested() override;

private:
    void SyncButton(CControl& control, unsigned what);
    void PlacePage(const CPropertyPageEx& page, QWidget* container);
    void ShowPage(CPropertyPageEx* page);
    void PlaceMark();

    CPropertySheetEx& m_sheet;
    CDialogUnits m_units;
    QSize m_pageSize;  // px, the largest page
    int m_nHeaderHeight = 0;  // px
    int m_nPagePad = 0;       // px between the header band and an interior page
    QWidget* m_pClient = nullptr;
    QWidget* m_pHeader = nullptr;
    QLabel* m_pHeaderPicture = nullptr;
    QLabel* m_pTitle = nullptr;
    QLabel* m_pSubTitle = nullptr;
    QWidget* m_pHeaderLine = nullptr;
    QLabel* m_pWatermark = nullptr;
    QLabel* m_pMark = nullptr;
    QWidget* m_pWait = nullptr;
    QLabel* m_pWaitText = nullptr;
    class QProgressBar* m_pWaitBar = nullptr;
    uint32_t m_dwWaitMs = 0;
    uint32_t m_dwWaitLeft = 0;  // ms
    bool m_bCancelNoticed = false;
    CPropertyPageEx* m_pShown = nullptr;    // the page the window draws
    CPropertyPageEx* m_pPending = nullptr;  // being activated, not yet drawn
    std::map<int, QPushButton*> m_buttons;
    std::function<void(CPropertyPageEx&)> m_activated;
    std::function<void(CPropertyPageEx&)> m_leaving;
    std::function<void(CPropertyPageEx&, CControl&)> m_progress;
    struct CPageWidgets {
        QWidget* container;
        std::unique_ptr<CQtControlsView> view;
    };
    std::map<const CPropertyPageEx*, CPageWidgets> m_pages;
};
