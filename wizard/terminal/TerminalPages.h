#pragma once
// The page handlers of a terminal run: one per wizard page, looked up by the
// page's template. Each sets the operator's choices on its page (from the
// command line, or asked), presses Next when the page is done, and ends the
// run when the page failed. The driver they act through owns the run.
class CPropertyPageEx;
class CTerminalDriver;

class CTerminalPages {
public:
    explicit CTerminalPages(CTerminalDriver& driver) : m_d(driver) {}

    // One look at the active page.
    void OnPage(CPropertyPageEx& page);

private:
    struct SHandler {
        int nTemplate;
        void (CTerminalPages::*pfnHandle)(CPropertyPageEx& page);
    };
    static const SHandler kHandlers[];

    void OnWelcome(CPropertyPageEx& page);
    void OnDemo(CPropertyPageEx& page);
    void OnSerial(CPropertyPageEx& page);
    void OnTest(CPropertyPageEx& page);
    void OnVersions(CPropertyPageEx& page);
    void OnConnect(CPropertyPageEx& page);
    void OnUnattended(CPropertyPageEx& page);
    void OnTarget(CPropertyPageEx& page);
    void OnFinish(CPropertyPageEx& page);

    CTerminalDriver& m_d;
};
