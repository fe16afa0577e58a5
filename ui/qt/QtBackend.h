#pragma once
// The Qt Widgets backend: sheets and dialogs as real windows. Construct it
// after the QApplication, on the user-interface thread, and install it with
// SetUiBackend. Timers run in real time scaled by the platform clock
// (Clock().RealDuration), so a sped-up system clock speeds the pages up.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "ui/UiBackend.h"
#include "ui/UiDefs.h"

#include <QString>

class CDialog;
class CPropertyPageEx;
class CQtHelpWindow;
class CQtTopWindow;
class QEventLoop;
class QObject;
class QTimer;
class QWidget;

class CQtBackend : public CUiBackend {
public:
    CQtBackend();
    ~CQtBackend() override;

    // --- CUiBackend ---------------------------------------------------------
    int RunModal(CUiWindow& window) override;
    void WindowEnded(CUiWindow& window) override;
    void WindowDestroyed(CUiWindow& window) override;
    void SetTimer(CUiWindow& window, unsigned id, uint32_t ms) override;
    void KillTimer(CUiWindow& window, unsigned id) override;
    int MessageBox(const CMessageBoxInfo& info) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void WaitKeepingEventLoop(uint32_t ms) override;
    void ShowHelp(int topic) override;
    void Beep(unsigned frequency, unsigned ms) override;
    void BringToFront() override;
    bool OpenDocument(const std::string& path) override;

    // Shows a sheet or dialog without running a loop of its own (tests,
    // or a window beside the running one); it closes when it ends.
    void Create(CUiWindow& window);
    // The first window shown takes this command (a program started
    // minimised passes SW_SHOWMINIMIZED).
    void SetStartupShowCommand(int cmdShow) { m_nStartupShow = cmdShow; }

    // --- automation (tests, scripted runs) ---------------------------------
    // When set, message boxes are answered by the function and not shown.
    void SetMessageBoxAnswerer(std::function<int(const CMessageBoxInfo&)> answerer);
    // Called once for each modal dialog, from its loop, once it shows.
    void SetDialogDriver(std::function<void(CDialog&)> driver);

    // --- looking at the windows --------------------------------------------
    // The top-level window of a sheet or dialog; for a page, its sheet's.
    QWidget* TopWidget(const CUiWindow& window) const;
    // The widget of a control: sheet buttons, page or dialog controls.
    QWidget* ControlWidget(const CUiWindow& window, int id) const;
    // The container of a page's controls (its origin is the template's).
    QWidget* PageWidget(const CUiWindow& page) const;
    CQtHelpWindow* HelpWindow() const { return m_pHelp.get(); }
    bool IsWaiting() const { return m_nWaiting > 0; }
    // During a keep-alive wait: the operator asked to cancel or close the
    // window that waits; the request is taken when the wait ends.
    void NoteCloseDuringWait(QWidget* target);
    QWidget* WaitingWidget() const;
    // Saves a picture of the window (PNG by the file's extension); false
    // when it is not shown or the file cannot be written.
    bool SaveScreenshot(const CUiWindow& window, const std::string& path) const;
    // When set (or named by VORLANE_SCREENSHOT_DIR), every page shown and
    // left, each page halfway through its progress bar and in each
    // keep-alive wait, every dialog and every message box is saved there as
    // NNN_<what>_<template>_<title>.png, for test artifacts and documentation.
    void SetScreenshotDirectory(const std::string& dir) { m_strShotDir = dir; }
    const std::string& ScreenshotDirectory() const { return m_strShotDir; }

private:
    void WakeForPosted() override;
    bool CanRunPosted() const override { return m_nWaiting == 0; }
    QString ShotPath(const std::string& what);
    // `page`: taken only while that page is still the sheet's active one.
    void AutoScreenshot(const CUiWindow& window, const std::string& what, const CPropertyPageEx* page = nullptr);
    void AutoScreenshot(QWidget* widget, const std::string& what);
    void Close(CUiWindow& window);
    CQtTopWindow* Top(const CUiWindow& window) const;

    std::unique_ptr<QObject> m_pReceiver;  // runs posted work and owns the timers
    std::unique_ptr<QObject> m_pFilter;    // input blocker and system keys
    std::unique_ptr<CQtHelpWindow> m_pHelp;
    std::map<const CUiWindow*, CQtTopWindow*> m_tops;
    struct CLoop {
        QEventLoop* loop;
        bool* destroyed;  // set when the model goes away during its run
    };
    std::map<const CUiWindow*, CLoop> m_loops;
    std::map<std::pair<const CUiWindow*, unsigned>, QTimer*> m_timers;
    std::function<int(const CMessageBoxInfo&)> m_answerer;
    std::function<void(CDialog&)> m_dialogDriver;
    int m_nWaitCursor = 0;
    int m_nStartupShow = SW_SHOW;
    bool m_bShownOne = false;
    std::string m_strShotDir;
    int m_nShot = 0;
    int m_nWaiting = 0;  // inside WaitKeepingEventLoop: input, timers and posted work held
    CUiWindow* m_pWaitWindow = nullptr;  // the top window during the wait
    bool m_bCloseDuringWait = false;
    std::map<const CUiWindow*, int> m_halfShot;  // page: activation whose half-way shot was taken
    int m_nActivation = 0;
    std::map<const CUiWindow*, QString> m_pendingShots;  // page: its activation picture not yet taken
};
