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
    int status;
    {
        CStationWindow window(station, locked);
        window.DoModal();
        status = window.ExitStatus() >= 0 ? window.ExitStatus() : STATION_NOT_STARTED;
    }
    SetUiBackend(nullptr);
    return status;
}
