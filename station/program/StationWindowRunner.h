#pragma once
// The station's window on the backend this build has (Qt on Linux; a
// build without windows has none and runs in the terminal).
class CStation;

bool StationWindowBuilt();
// Shows `station` in its window until the operator closes it; the exit status.
int RunStationWindow(int argc, char** argv, CStation& station, bool locked);
