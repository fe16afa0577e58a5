/*
 * Shows the station's window through Qt. The application object is made first and destroyed last,
 * and the backend is installed only while the window is shown.
 */
#include "program/StationWindowRunner.h"

#include <QApplication>

#include "ui/qt/QtBackend.h"
#include "station/Station.h"
#include "station/StationWindow.h"

bool StationWindowBuilt() { return true; }

int RunStationWindow(int argc, char** argv, CStation& station, bool locked)
{
    QApplication app(argc, argv);
    CQtBackend backend;
    backend.SetApplicationTitle("vorlane-station");
    SetUiBackend(&backend);
    const int status = CStationWindow::Show(station, locked);
    SetUiBackend(nullptr);
    return status;
}
