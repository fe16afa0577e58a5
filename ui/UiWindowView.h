#pragma once
// What a backend attaches to a window to follow its model: the window tells
// its view about every change, the view draws it (or prints it, or records
// it). Every call comes on the user-interface thread.
class CControl;
class CUiWindow;
class CPropertyPageEx;

class CUiWindowView {
public:
    virtual ~CUiWindowView() = default;
    virtual void ControlChanged(CControl& control, unsigned what) = 0;  // CC_ bits
    virtual void WindowTextChanged() {}
    virtual void ShowStateChanged(int cmdShow) { (void)cmdShow; }  // SW_ command
    // Sheets only.
    virtual void PageCreated(CPropertyPageEx& page) { (void)page; }
    virtual void PageRemoved(CPropertyPageEx& page) { (void)page; }
    virtual void ActivePageChanged(CPropertyPageEx* page) { (void)page; }
    // The page is about to be asked whether it takes the activation (null:
    // the activation was refused and the active page stays). A box the page
    // raises meanwhile should stand over the page, drawn.
    virtual void PageActivating(CPropertyPageEx* page) { (void)page; }
    virtual void HeaderMarkChanged() {}
};
