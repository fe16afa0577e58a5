// The port object's defaults, its list, and the helpers every driver's port
// is used through.
#include "TransportTestSupport.h"

#include "transport/ComPort.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// The dump entry takes a plain function for its lines, so the collector has nowhere to keep state
// but this global, and a test must clear it before use.
std::vector<std::string> g_dumpLines;
void CollectLine(const char* line) { g_dumpLines.push_back(line); }

// One table row: a name for the failure trace and a call through one operation entry. It holds a
// std::function because the ReadBlock row captures a buffer, which a plain function pointer could
// not do.
struct DefaultEntry {
    const char* name;
    std::function<int(CommPort*)> call;
};

TEST(CommPortDefaults, EveryUnsupportedEntryStoresAndReturnsMinus24)
{
    char buf[8];
    const DefaultEntry entries[] = {
        {"ReadChar", [](CommPort* p) { return p->ops.ReadChar(p); }},
        {"PeekChar", [](CommPort* p) { return p->ops.PeekChar(p); }},
        {"WriteChar", [](CommPort* p) { return p->ops.WriteChar(p, 'A'); }},
        {"SetParameters", [](CommPort* p) { return p->ops.SetParameters(p, 19200, 'N', 8, 1); }},
        {"SetXonXoff", [](CommPort* p) { return p->ops.SetXonXoff(p, 1); }},
        {"SetRtsCts", [](CommPort* p) { return p->ops.SetRtsCts(p, 1); }},
        {"SetDtrDsr", [](CommPort* p) { return p->ops.SetDtrDsr(p, 1); }},
        {"SetDtr", [](CommPort* p) { return p->ops.SetDtr(p, 1); }},
        {"SetRts", [](CommPort* p) { return p->ops.SetRts(p, 1); }},
        {"TxFree", [](CommPort* p) { return p->ops.TxFree(p); }},
        {"TxUsed", [](CommPort* p) { return p->ops.TxUsed(p); }},
        {"RxFree", [](CommPort* p) { return p->ops.RxFree(p); }},
        {"RxUsed", [](CommPort* p) { return p->ops.RxUsed(p); }},
        {"ClearTx", [](CommPort* p) { return p->ops.ClearTx(p); }},
        {"WriteBlock", [](CommPort* p) { return p->ops.WriteBlock(p, "x", 1); }},
        {"ReadBlock", [&buf](CommPort* p) { return p->ops.ReadBlock(p, buf, sizeof(buf)); }},
        {"SendBreak", [](CommPort* p) { return p->ops.SendBreak(p, 10); }},
        {"ModemStatus", [](CommPort* p) { return p->ops.ModemStatus(p); }},
        {"LineStatus", [](CommPort* p) { return p->ops.LineStatus(p); }},
        {"ClearLineStatus", [](CommPort* p) { return p->ops.ClearLineStatus(p); }},
        {"Reserved", [](CommPort* p) { return p->ops.Reserved(p); }},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        // Each entry gets a port of its own. On a shared one, the status left by the previous
        // entry would satisfy the check even if this entry stored nothing.
        CommPort* p = AllocatePort();
        ASSERT_NE(p, nullptr);
        // InitPort alone, with no SetPortOps after it, leaves the default entries in place, and
        // those are what is called here.
        InitPort(p);
        EXPECT_EQ(e.call(p), COMM_NOT_SUPPORTED);
        EXPECT_EQ(p->nStatus, COMM_NOT_SUPPORTED);
        // Close is the one default here that succeeds. Without it the ports of this loop would
        // stay in the list and upset the tests that expect it empty.
        EXPECT_EQ(p->ops.Close(p), 0);
    }
}

TEST(CommPortDefaults, DumpResetStatusAndCloseUnlinks)
{
    CommPort* older = AllocatePort();
    InitPort(older);
    CommPort* p = AllocatePort();
    InitPort(p);
    EXPECT_EQ(FirstOpenPort(), p);  // newest first
    EXPECT_EQ(p->pNext, older);
    EXPECT_EQ(p->pThreadSettings, ThreadSettings());
    EXPECT_EQ(ThreadSettings()->nRxQueueSize, 1050u);
    EXPECT_EQ(ThreadSettings()->nTxQueueSize, 1050u);

    g_dumpLines.clear();
    // Dump hands its explanation to the callback as two lines, the second one empty, and still
    // reports that it is not supported.
    EXPECT_EQ(p->ops.Dump(p, CollectLine), COMM_NOT_SUPPORTED);
    EXPECT_EQ(g_dumpLines, (std::vector<std::string>{"Port dump not supported for this driver", ""}));
    // ResetStatus returns the port itself and not a status code, so the cleared status has to be
    // read from the port.
    EXPECT_EQ(p->ops.ResetStatus(p), p);
    EXPECT_EQ(p->nStatus, 0);

    // Closing the older port first must keep the list intact around it.
    EXPECT_EQ(older->ops.Close(older), 0);
    // The older port is the tail, so closing it has to clear the pNext of the port in front of it
    // while the head stays where it is.
    EXPECT_EQ(FirstOpenPort(), p);
    EXPECT_EQ(p->pNext, nullptr);
    EXPECT_EQ(p->ops.Close(p), 0);
    EXPECT_EQ(FirstOpenPort(), nullptr);
}

TEST(CommPortDefaults, StatusTexts)
{
    EXPECT_STREQ(CommStatusText(0), "Success");
    EXPECT_STREQ(CommStatusText(-3), "In use");
    EXPECT_STREQ(CommStatusText(-14), "No 8250 present");
    EXPECT_STREQ(CommStatusText(-27), "Ilegal word length");
    EXPECT_STREQ(CommStatusText(-28), "Illegal number of stop bits");
    // A code without a text of its own gets the fallback and not a null pointer.
    EXPECT_STREQ(CommStatusText(-99), "Unknown error");
}

// Allocator that fails from the n-th call on.
int g_nAllocationsLeft = 0;
void* FailingAllocate(size_t count, size_t size)
{
    // The count is tested before it is lowered: with 1 allowed, the first call sees 1 and
    // succeeds, and the second sees 0 and fails. With 0 allowed, the first call fails already.
    if (g_nAllocationsLeft-- <= 0)
        return nullptr;
    return std::calloc(count, size);
}

TEST(CommPortDefaults, OutOfMemoryGivesTheSharedPortAndLeavesTheListAlone)
{
    for (int allowed : {0, 1}) {  // the port itself, then the driver data
        SCOPED_TRACE(allowed);
        g_nAllocationsLeft = allowed;
        g_pfnCommAllocate = FailingAllocate;
        CommPort* p = OpenComPort(0, 19200, 'N', 8, 1);
        // The normal allocator goes back in before the first check, because a failed ASSERT leaves
        // the function at once and would hand the failing allocator to later tests.
        g_pfnCommAllocate = std::calloc;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p, OutOfMemoryPort());
        EXPECT_EQ(p->nPortNumber, -1);
        EXPECT_EQ(p->nStatus, COMM_NO_MEMORY);
        // With one allocation allowed the port itself was obtained before the driver data failed,
        // so this also shows that such a half-made port does not stay in the list.
        EXPECT_EQ(FirstOpenPort(), nullptr);
        EXPECT_EQ(WriteString(p, "x", -1), COMM_NOT_SUPPORTED);
        EXPECT_EQ(p->ops.Close(p), 0);  // static: must not be freed
    }
}

// ---- helpers on a scripted port --------------------------------------------

class CommHelpers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The script is reset before the port is opened, since opening records its arguments
        // there. The reset also drops chunks and counters left by an earlier test.
        g_Script = CScriptedDriver();
        m_pPort = OpenScriptedPort(0, 19200, 'N', 8, 1);
    }
    void TearDown() override { m_pPort->ops.Close(m_pPort); }
    CommPort* m_pPort = nullptr;
};

// Sends a single character through the block entry, so that text and terminator land in the same
// script string and their order can be checked. The scripted driver sets no WriteChar of its own.
int WriteCharToScript(CommPort* port, int byte)
{
    char c = static_cast<char>(byte);
    return port->ops.WriteBlock(port, &c, 1);
}

TEST_F(CommHelpers, WriteStringTerminators)
{
    m_pPort->ops.WriteChar = WriteCharToScript;
    // Terminators 0 to 255 are sent as that byte, -1 adds nothing and -2 adds CR LF; -3 and 256
    // lie just outside the range at either end. The row for 0 gives its length explicitly, because
    // a plain literal would lose the NUL.
    struct Row { int terminator; int result; std::string written; } rows[] = {
        {-3, COMM_INVALID_PARAMETER, ""},
        {256, COMM_INVALID_PARAMETER, ""},
        {-2, 0, "AB\r\n"},
        {-1, 0, "AB"},
        {0, 0, std::string("AB\0", 3)},
        {'!', 0, "AB!"},
        {255, 0, "AB\xff"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.terminator);
        g_Script.written.clear();
        // WriteString reports a status latched earlier, so the error left by a rejected row would
        // otherwise become the result of the next one.
        m_pPort->nStatus = 0;
        // A count that no write here produces, so that a rejected terminator can be seen to set it
        // to 0.
        m_pPort->dwCount = 99;
        EXPECT_EQ(WriteString(m_pPort, "AB", r.terminator), r.result);
        EXPECT_EQ(m_pPort->nStatus, r.result);
        EXPECT_EQ(g_Script.written, r.written);
        if (r.result != 0) {
            EXPECT_EQ(m_pPort->dwCount, 0u);
        }
    }
}

TEST_F(CommHelpers, WriteStringReportsTheLatchedStatusAndAppendsNothingAfterIt)
{
    m_pPort->ops.WriteChar = WriteCharToScript;
    m_pPort->nStatus = COMM_BUFFER_FULL;  // an earlier block write failed
    EXPECT_EQ(WriteString(m_pPort, "AB", -2), COMM_BUFFER_FULL);
    // The text itself still goes out; only the CR LF asked for by -2 is held back.
    EXPECT_EQ(g_Script.written, "AB");
}

TEST_F(CommHelpers, TransmitAndReceiveEmptiness)
{
    // The helper turns a count into a yes or no: 0 gives 1, a positive count gives 0, and a
    // negative value is an error code that is passed on unchanged.
    g_Script.txUsed = 0;
    EXPECT_EQ(IsTransmitEmpty(m_pPort), 1);
    g_Script.txUsed = 5;
    EXPECT_EQ(IsTransmitEmpty(m_pPort), 0);
    g_Script.txUsed = COMM_GENERAL_ERROR;
    EXPECT_EQ(IsTransmitEmpty(m_pPort), COMM_GENERAL_ERROR);

    // A driver without the count: "empty", and the status as it was.
    m_pPort->ops.TxUsed = DefaultPortOps().TxUsed;
    // The default TxUsed stores its own error in the port, so a status other than 0 is set first
    // to show that the helper leaves it as it found it.
    m_pPort->nStatus = COMM_BUFFER_FULL;
    EXPECT_EQ(IsTransmitEmpty(m_pPort), 1);
    EXPECT_EQ(m_pPort->nStatus, COMM_BUFFER_FULL);

    // Unlike the transmit side, a missing receive count is reported as an error and not taken for
    // empty.
    EXPECT_EQ(IsReceiveEmpty(m_pPort), COMM_NOT_SUPPORTED);  // scripted port has no RxUsed
}

TEST_F(CommHelpers, DrainReceiveReadsUntilNothingArrives)
{
    g_Script.chunks = {std::string(200, 'x'), "tail"};
    EXPECT_EQ(DrainReceive(m_pPort), 0);
    EXPECT_TRUE(g_Script.chunks.empty());
    EXPECT_EQ(g_Script.readBlockCalls, 6);  // 64+64+64+8, "tail", then empty

    // The default entry fails with something other than an empty buffer, and the drain passes that
    // on instead of returning 0.
    m_pPort->ops.ReadBlock = DefaultPortOps().ReadBlock;
    EXPECT_EQ(DrainReceive(m_pPort), COMM_NOT_SUPPORTED);
}

}  // namespace
