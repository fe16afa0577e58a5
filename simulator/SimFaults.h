#pragma once
// Faults the simulated instrument can be told to make, so that the wizard's
// handling of a bad line can be shown and tested: lost, late, doubled or
// garbled replies, a refused record, line noise, stray bytes, NUL bytes, an
// instrument that goes mute or silent, or a line that goes away in the
// middle of a download. CSimFaultFilter (SimFaultFilter.h) makes them.
//
// Text form (option --faults of qylsim-pty, environment VORLANE_SIM_FAULTS
// for every simulator), comma-separated items:
//   drop=SEL        the selected reply lines are not written
//   delay=SEL/MS    they are written MS clock milliseconds late
//   nak=SEL         they are answered "-" instead
//   garble=SEL      their first byte is written as "?"
//   twice=SEL       they are written again at the next 100 ms step
//   noise=SEL       binary noise is written in their place
//   nul=SEL         a NUL byte is written before them
//   inject=SEL/TEXT TEXT is written right after them, with no line end
//                   (escapes \r \n \\ \xHH; SEL cannot hold "/" here)
//   mute=SEL        once they are made, the instrument takes nothing more
//                   from the line and writes nothing more
//   swallow=rN/TEXT the N-th record line is lost on its way: the instrument
//                   never gets it, and TEXT comes back in place of its answer
//   chatter=rN/MS/TEXT  from the N-th record line on, TEXT is written every
//                   MS clock milliseconds, whatever the instrument does
//   stop-after-records=N   after N record lines nothing is answered any more
//   close-after-records=N  after N record lines the line goes away (on a
//                          pseudo-terminal it is closed; on the mailbox the
//                          instrument falls silent)
//   stale-version[=master|=CH]  the upgrade does not take: the master (or
//                          channel CH, 1 to 31; bare: the master and every
//                          channel) keeps reporting its old version. The
//                          instrument makes this one (CSimQylWnd::SetStaleVersions)
// SEL is N (the N-th reply line since start, from 1), rN (the reply to the
// N-th record line received), N+ or rN+ (that one and every reply line
// after it), or ~TEXT (every reply line containing TEXT; TEXT cannot hold a
// comma).
#include <cstdint>
#include <string>
#include <vector>

struct CSimFaultRule {
    enum Action { DROP, DELAY, NAK, GARBLE, TWICE, NOISE, NUL, INJECT, MUTE, SWALLOW, CHATTER };
    enum Select { REPLY, RECORD, MATCH };
    Action action = DROP;
    Select select = REPLY;
    unsigned nNumber = 0;    // REPLY, RECORD: from 1
    bool bOnwards = false;   // REPLY, RECORD: that one and every later line
    std::string strText;     // MATCH
    uint32_t dwDelayMs = 0;  // DELAY, clock ms
    std::string strInject;   // INJECT, SWALLOW, CHATTER: bytes as written
    uint32_t dwPeriodMs = 0; // CHATTER, clock ms
};

struct CSimFaults {
    static constexpr const char* kEnvironment = "VORLANE_SIM_FAULTS";

    std::vector<CSimFaultRule> rules;
    unsigned nStopAfterRecords = 0;   // 0: never
    unsigned nCloseAfterRecords = 0;  // 0: never
    bool bStaleMaster = false;        // stale-version: the master keeps its version
    uint32_t dwStaleChannels = 0;     // bit i: CH i+1 keeps its version

    // Faults of the line (the filter's); stale versions are the instrument's.
    bool Any() const { return !rules.empty() || nStopAfterRecords || nCloseAfterRecords; }

    // Replaces *this with the faults the text names; false (and *this
    // unchanged) with a message naming the first bad item.
    bool Parse(const std::string& text, std::string& error);
    // The faults in VORLANE_SIM_FAULTS; none when unset, empty or invalid
    // (`error` then says why).
    static CSimFaults FromEnvironment(std::string* error = nullptr);
};
