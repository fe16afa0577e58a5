// The link engine's reply matcher in every awaited state. A reply may only
// complete the lowest awaited operation, never adds to either set, keeps
// both sets within the 14 operation codes, and touches the versions only
// while the identity reply is awaited.
#include "FuzzCheck.h"
#include "link/InstrumentLink.h"
#include "platform/Clock.h"

#include <bitset>
#include <cstdint>
#include <string>

namespace {

// Opens the engine's inherited state to the checks, so that a round can start from sets and flags
// that no real exchange need have produced.
class CEngine : public CInstrumentLink {
public:
    std::bitset<LINK_OP_COUNT> Requested() const { return m_Requested; }
    std::bitset<LINK_OP_COUNT> Awaiting() const { return m_Awaiting; }
    void SetSets(unsigned requested, unsigned awaiting)
    {
        m_Requested = std::bitset<LINK_OP_COUNT>(requested);
        m_Awaiting = std::bitset<LINK_OP_COUNT>(awaiting);
    }
    void SetSlaveImage(int on) { m_bSlaveImage = on; }
    void SetResend(int flag, int count)
    {
        m_bResend = flag;
        m_nResendCount = count;
    }
    void SetVersions(float master, float slave)
    {
        m_fMasterVersion = master;
        m_fSlaveVersion = slave;
    }
};

bool Has(const std::string& s, const char* t) { return s.find(t) != std::string::npos; }

// The line is `t` alone once CR, LF, blanks and NUL bytes are left out.
bool IsAlone(const std::string& s, const char* t)
{
    std::string rest;
    for (char c : s)
        if (c != '\r' && c != '\n' && c != ' ' && c != '\t' && c != '\0')
            rest += c;
    return rest == t;
}

// Which replies complete which awaited operation (record replies aside).
bool Completes(int op, const std::string& line, bool acceptsPN)
{
    switch (op) {
    case OP_IDENTIFY: {
        // The first dash decides: "A-1" completes, but "-A-1" does not, because its first dash is
        // at index 0 and the later one is not looked at.
        size_t dash = line.find('-');
        return dash != std::string::npos && dash > 0;
    }
    case OP_BOOT_PROMPT_REPLY: return Has(line, ">");
    case OP_ENTER_FMON_REPLY: return Has(line, "em>");
    case OP_START_DOWNLOAD: return Has(line, "now");
    case OP_SLAVE_UPGRADE_REPLY: return Has(line, "$") || Has(line, "VER:");
    case OP_SLAVE_BOOT_REPLY: return Has(line, "boots");
    case OP_SLAVE_VERSION_REPLY: return Has(line, "VER:") || Has(line, "$") || (acceptsPN && Has(line, "PN:"));
    case OP_SLAVE_ERASE: return Has(line, "!");
    default: return false;  // never awaited as such
    }
}

// Masking with ~b leaves the bits that a has and b lacks: a = 0110 and b = 0100 leave 0010, so a
// is not a subset.
bool Subset(const std::bitset<LINK_OP_COUNT>& a, const std::bitset<LINK_OP_COUNT>& b) { return (a & ~b).none(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CManualClock clock(100000);
    static CEngine link;
    static bool once = [] {
        SetClock(&clock);
        return true;
    }();
    (void)once;

    CFuzzInput in(data, size);
    while (!in.Empty()) {
        const unsigned awaiting = (in.Byte() | in.Byte() << 8) & 0x3FFF;
        const unsigned requested = (in.Byte() | in.Byte() << 8) & 0x3FFF;
        const unsigned mode = in.Byte();
        CLinkVariant variant;
        variant.bSlaveVersionAcceptsPN = mode & 2;
        link.SetVariant(variant);
        link.SetSets(requested, awaiting);
        link.SetSlaveImage((mode >> 2) & 1);
        link.SetResend((mode >> 3) & 1, (mode >> 4) & 7);
        link.SetVersions(1.25f, 2.5f);
        const std::string line = in.Bytes(in.Byte());

        const auto reqBefore = link.Requested();
        const auto awaitBefore = link.Awaiting();
        const int op = link.FindFirstFlag(LINK_AWAITING);
        link.ParseReply(line);
        const auto reqAfter = link.Requested();
        const auto awaitAfter = link.Awaiting();

        FUZZ_CHECK(Subset(reqAfter, reqBefore));
        FUZZ_CHECK(Subset(awaitAfter, awaitBefore));
        const int firstReq = link.FindFirstFlag(LINK_REQUESTED);
        const int firstAwait = link.FindFirstFlag(LINK_AWAITING);
        FUZZ_CHECK(firstReq >= -1 && firstReq < LINK_OP_COUNT);
        FUZZ_CHECK(firstAwait >= -1 && firstAwait < LINK_OP_COUNT);

        // Only the lowest awaited operation is ever completed.
        auto othersAwait = awaitBefore;
        if (op >= 0)
            othersAwait.reset(static_cast<size_t>(op));
        FUZZ_CHECK((awaitAfter & othersAwait) == othersAwait);
        // Only the record stream's own request may end with a reply.
        auto othersReq = reqBefore;
        othersReq.reset(OP_SEND_RECORDS);
        FUZZ_CHECK((reqAfter & othersReq) == othersReq);
        if (op != OP_SEND_RECORDS)
            FUZZ_CHECK(reqAfter == reqBefore);

        if (op >= 0 && op != OP_SEND_RECORDS) {
            const bool done = !awaitAfter.test(static_cast<size_t>(op));
            FUZZ_CHECK(done == Completes(op, line, variant.bSlaveVersionAcceptsPN));
        }
        if (op == OP_SEND_RECORDS && line.compare(0, 16, "Starting address") != 0 &&
            !Has(line, "S Record End detected") && IsAlone(line, "+")) {
            FUZZ_CHECK(!awaitAfter.test(OP_SEND_RECORDS));
            FUZZ_CHECK(link.GetResendFlag() == 0 && link.GetResendCount() == 0);
        }
        // Noise that merely holds a "+" or "-" passes no record line.
        if (op == OP_SEND_RECORDS && ((mode >> 2) & 1) && !IsAlone(line, "+") && !IsAlone(line, "-") && !Has(line, "*"))
            FUZZ_CHECK(awaitAfter.test(OP_SEND_RECORDS));

        float master = 0, slave = 0;
        link.GetVersions(master, slave);
        if (op != OP_IDENTIFY || !Completes(OP_IDENTIFY, line, false))
            FUZZ_CHECK(master == 1.25f && slave == 2.5f);
    }
    return 0;
}
