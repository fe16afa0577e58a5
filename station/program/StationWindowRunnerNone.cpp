/*
 * Runs the station in the terminal; no window is built in.
 */
#include "program/StationWindowRunner.h"

#include "station/Station.h"

bool StationWindowBuilt() { return false; }

int RunStationWindow(int, char**, CStation& station, bool)
{
    return station.Run();
}
