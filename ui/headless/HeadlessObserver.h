#pragma once
// Follows what the headless backend shows, for a terminal front end that
// prints it or a test that records it. Every call comes on the
// user-interface thread; the defaults ignore the event.
#include <cstdint>
#include <string>

#include "ui/MessageBoxInfo.h"

class CControl;
class CPropertyPageEx;
class CPropertySheetEx;
class CUiWindow;

class CHeadlessObserver {
public:
    virtual ~CHeadlessObserver() = default;
    virtual void WindowOpened(CUiWindow& window) { (void)window; }
    virtual void WindowClosed(CUiWindow& window, int result) { (void)window; (void)result; }
    virtual void PageActivated(CPropertySheetEx& sheet, CPropertyPageEx& page) { (void)sheet; (void)page; }
    virtual void ControlChanged(CUiWindow& window, CControl& control, unsigned what)
    {
        (void)window; (void)control; (void)what;
    }
    virtual void MessageBoxShown(const CMessageBoxInfo& info, int answer) { (void)info; (void)answer; }
    virtual void HelpShown(int topic, const std::string& path) { (void)topic; (void)path; }
    virtual void Waiting(uint32_t ms) { (void)ms; }
    virtual void Error(const std::string& text) { (void)text; }
};
