#pragma once
// What the run learnt about the instrument's firmware: the versions it
// reported before, what was sent to it, and what it reports afterwards.
// Counted work (every record out, every slave record acknowledged) is
// necessary, never sufficient: the master counts as upgraded only once it
// reports the carried version after its boot. The pages fill it in, the
// summary, the log and the terminal's result read it, and so can a record
// of the run.
#include "wizard/Resource.h"

#include <string>

class CUpgradeFacts {
public:
    enum EChannel {
        CHANNEL_NOT_SENT = 0,  // not chosen, or not (yet) done
        CHANNEL_SENT = 1,      // every record acknowledged; its version cannot be read back
    };

    // Before the upgrade: the identity the versions page showed.
    bool bBeforeKnown = false;
    float fMasterBefore = 0;       // version
    float fSlaveBefore = 0;        // version, the identity's slave field
    std::string strIdentityBefore;
    // The versions this wizard carries (version table "FLASH").
    float fMasterCarried = 0;
    float fSlaveCarried = 0;

    // Master: the identity after the boot wait decides.
    bool bMasterSent = false;         // every record went out
    bool bMasterEndSilent = false;    // the flash monitor said nothing after the end record
    bool bMasterAnswered = false;     // the identity after the boot came
    float fMasterAfter = 0;
    std::string strIdentityAfter;
    bool bMasterVerified = false;     // it reports the carried version
    bool bMasterNotRunning = false;   // it reports another version: the new firmware does not run

    // Slave channels, byte i for CH i+1. The version query after a stream
    // reaches the channel's flash monitor, which answers with its own part
    // number and version, so no channel's application can be verified.
    int anChannel[kChannelCount] = {};
    std::string astrChannelAnswer[kChannelCount];  // that answer, as received
    // After the last channel: the identity's slave field (which channel it
    // describes is not known, so it decides nothing).
    bool bSlaveAfterKnown = false;
    float fSlaveAfter = 0;

    void Reset() { *this = CUpgradeFacts(); }
    int ChannelsSent() const;
    // The sentence the window, the terminal and the log give when the master
    // reports another version than the one carried.
    std::string MasterNotRunningText() const;
};

extern CUpgradeFacts g_UpgradeFacts;
