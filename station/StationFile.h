#pragma once
// The station file (INI): which lanes, what to upgrade, where the records
// go. Read with the tree's INI document.
//
//   [Station]
//   Lanes=/dev/ttyUSB0,/dev/ttyUSB1     ; or "auto": every adapter found
//   Master=1
//   Slave=1,3-5                         ; channels; empty: none
//   RecordFolder=/srv/records
//   Program=VorlaneFyx                  ; or another wizard of the build
//   Continuous=0                        ; 1: after a unit a lane waits for the next
//   Locked=0                            ; 1: the window may not change what to
//                                       ; upgrade, nor stop or start lanes
#include <string>
#include <vector>

class CStationFile {
public:
    std::vector<std::string> lanes;  // device paths
    bool bMaster = false;
    std::string strSlave;            // channel list as --slave takes it
    std::string strRecordDir;
    std::string strProgram = "VorlaneFyx";
    bool bContinuous = false;
    bool bLocked = false;

    // False with `error` naming the file and the fault.
    bool Load(const std::string& path, std::string& error);
    // "auto" and comma lists into device paths; `found` lists the adapters.
    static std::vector<std::string> SplitLanes(const std::string& text, const std::vector<std::string>& found);
    // The wizard programs a station may run: this build's variants.
    static std::vector<std::string> WizardPrograms();
    // Why every lane would refuse the channel list `list` ("" when none would).
    static std::string ChannelListProblem(const std::string& list);
};
