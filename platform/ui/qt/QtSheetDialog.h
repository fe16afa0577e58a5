#pragma once
// The wizard sheet's window in the Wizard97 look: a header band with the
// bold title over the header picture on interior pages, the watermark at
// the left of exterior pages, the page stack, and the button row Help,
// < Back, Next >, Finish, Cancel.
#include <functional>
#include <map>
#include <memory>

#include "platform/ui/UiWindowView.h"
#include "platform/ui/qt/DialogUnits.h"
#include "platform/ui/qt/QtTopWindow.h"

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

    void Detach() override;
    CQtControlsView* PageView(const CPropertyPageEx& page) const;
    QPushButton* Button(int id) const;
    QWidget* HeaderBand() const { return m_pHeader; }
    QLabel* HeaderTitle() const { return m_pTitle; }
    const CDialogUnits& Units() const { return m_units; }
    // Called after each page activation has been shown.
    void SetActivationHook(std::function<void(CPropertyPageEx&)> hook) { m_activated = std::move(hook); }

protected:
    void HelpRequested() override;

private:
    void SyncButton(CControl& control, unsigned what);
    void PlacePage(const CPropertyPageEx& page, QWidget* container);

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
    std::map<int, QPushButton*> m_buttons;
    std::function<void(CPropertyPageEx&)> m_activated;
    struct CPageWidgets {
        QWidget* container;
        std::unique_ptr<CQtControlsView> view;
    };
    std::map<const CPropertyPageEx*, CPageWidgets> m_pages;
};
