// QylSim: the instrument simulator the wizard starts in demo mode.
#include "platform/ProgramSignals.h"
#include "platform/Resources.h"
#include "ui/qt/QtBackend.h"
#include "simulator/app/AboutDlg.h"
#include "simulator/app/QylSimApp.h"
#include "simulator/app/QylSimDlg.h"
#include "simulator/app/QylSimResources.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminate(int)
{
    char c = 't';
    (void)!write(g_signalPipe[1], &c, 1);
}

// SIGTERM and Ctrl+C close the window as the wizard's close request does,
// so the worker stops and a terminal link is removed.
void CloseOnSignals(CQylSimDlg& dlg, QObject* parent)
{
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, parent);
    QObject::connect(notifier, &QSocketNotifier::activated, parent, [&dlg] {
        char buf[16];
        while (read(g_signalPipe[0], buf, sizeof buf) > 0) {
        }
        dlg.OnRegMsgRestoreApp(1, 0);
    });
    struct sigaction sa = {};
    sa.sa_handler = OnTerminate;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// Pictures of the main window, then of the About box; then the run ends.
void TakeScreenshots(CQtBackend& qt, CQylSimDlg& main, const std::string& dir)
{
    qt.SetDialogDriver([&qt, &main, dir](CDialog& shown) {
        CDialog* window = &shown;
        QTimer::singleShot(400, [&qt, &main, window, dir] {
            if (window == &main) {
                if (!qt.SaveScreenshot(main, dir + "/qylsim-dialog.png"))
                    std::fprintf(stderr, "QylSim: cannot save %s/qylsim-dialog.png\n", dir.c_str());
                main.OnSysCommand(IDM_ABOUTBOX);  // runs the About box; back here when it ends
                main.OnRegMsgRestoreApp(1, 0);
            } else {
                if (!qt.SaveScreenshot(*window, dir + "/qylsim-about.png"))
                    std::fprintf(stderr, "QylSim: cannot save %s/qylsim-about.png\n", dir.c_str());
                window->EndDialog(IDOK);
            }
        });
    });
}

}  // namespace

int main(int argc, char** argv)
{
    CQylSimApp simulator;
    CQylSimApp::COptions options = CQylSimApp::ParseCommandLine(argc, argv);
    // Help, version and mistakes need no display, nor does a run without a window.
    if (!options.strError.empty() || options.bHelp || options.bVersion)
        return simulator.Run(options);
    if (options.bHeadless) {
        CProgramSignals::Take();  // before the worker's threads start
        return simulator.Run(options);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("QylSim");
    if (const CResource* icon = FindResource("ICON", kQylSimIconName)) {
        QPixmap picture;
        if (picture.loadFromData(icon->data, static_cast<unsigned>(icon->size), "PNG"))
            QApplication::setWindowIcon(QIcon(picture));
    }
    CQtBackend qt;
    SetUiBackend(&qt);
    qt.SetApplicationTitle("QylSim");
    if (options.bMinimised)
        qt.SetStartupShowCommand(SW_SHOWMINIMIZED);

    auto signalOwner = std::make_unique<QObject>();
    simulator.SetDialogHook([&](CQylSimDlg& dlg) {
        CloseOnSignals(dlg, signalOwner.get());
        if (!options.strScreenshots.empty())
            TakeScreenshots(qt, dlg, options.strScreenshots);
    });
    int rc = simulator.Run(options);
    signalOwner.reset();  // its notifier knew the window, which is gone
    SetUiBackend(nullptr);
    return rc;
}
