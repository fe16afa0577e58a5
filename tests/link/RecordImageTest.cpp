// Unpacking packed images into record text: line forms, buffer sizing and
// its zero tail, the demo images, and images that must not build.
#include "LinkFixture.h"
#include "TestImages.h"

#include "foundation/MemFile2.h"

namespace {

std::vector<std::string> LinesOf(const std::string& text)
{
    CMemFile2 file;
    file.Attach(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    std::vector<std::string> lines;
    std::string line;
    while (file.ReadString(line))
        lines.push_back(line);
    return lines;
}

}  // namespace

TEST_F(LinkTest, MasterRecordTextAndItsZeroTail)
{
    std::vector<CTestSRecord> records = {{"S3", {0x00, 0x00, 0x10, 0x00, 0xEA}}, S3(0xFFFF0000u, 21), S7(0x100)};
    uint32_t text = MasterTextSize(records);
    RegisterImage("TKOLV_LINES", "FLASH", PackMaster(4, text + 9, records));

    ASSERT_EQ(link.BuildSRecordLines("TKOLV_LINES", "FLASH"), 1) << link.GetLastBuildError();
    EXPECT_EQ(link.GetRecordCount(), 4);
    EXPECT_EQ(link.GetLinesSent(), 0);
    std::string buffer = link.RecordText();
    ASSERT_EQ(buffer.size(), text + 9);
    EXPECT_EQ(buffer.substr(0, 16), "S30500001000EA\r\n");
    EXPECT_EQ(buffer.substr(text), std::string(9, '\0'));
    std::vector<std::string> expected = {"S30500001000EA", MasterLine(records[1]), MasterLine(records[2])};
    EXPECT_EQ(LinesOf(buffer), expected);
    EXPECT_EQ(expected[1].size(), 2 * 26u + 4);
}

TEST_F(LinkTest, SlavePrefixIsLowerCaseAndTheBufferHoldsThePrefixes)
{
    std::vector<CTestHexRecord> records = {HexData(0xABCD, 16), HexEnd()};
    uint32_t text = SlaveTextSize(records);
    RegisterImage("TVUSK_LINES", "FLASH", PackSlave(2, text, records));

    link.SetChannel(10);
    ASSERT_EQ(link.BuildHexRecordLines("TVUSK_LINES", "FLASH"), 1) << link.GetLastBuildError();
    std::string buffer = link.RecordText();
    EXPECT_EQ(buffer.size(), text + 3 * 2u);
    std::vector<std::string> lines = LinesOf(buffer);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 12), "@0a:10ABCD00");
    EXPECT_EQ(lines[1], "@0a:00000001FF");

    // Channel 2 after channel 10: the whole text is replaced.
    link.SetChannel(2);
    ASSERT_EQ(link.BuildHexRecordLines("TVUSK_LINES", "FLASH"), 1);
    lines = LinesOf(link.RecordText());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], SlaveLine(2, records[0]));
    EXPECT_EQ(lines[1], "@02:00000001FF");
    EXPECT_EQ(link.GetLinesSent(), 0);
}

TEST_F(LinkTest, ReloadingStartsTheLineCountAgain)
{
    const CShippedTestImages& images = ShippedTestImages();
    link.SetChannel(2);
    ASSERT_EQ(link.StartSlaveDownload(), 1);
    link.ClearFlag(OP_SLAVE_ERASE, LINK_REQUESTED);
    link.StartRecordStream();
    Cycle();
    port.Reply("+\r");
    Cycle();
    EXPECT_EQ(link.GetLinesSent(), 2);
    link.Reset();
    link.SetChannel(3);
    ASSERT_EQ(link.StartSlaveDownload(), 1);
    EXPECT_EQ(link.GetLinesSent(), 0);
    EXPECT_EQ(link.IsSlaveImage(), 1);
    EXPECT_EQ(LinesOf(link.RecordText()).front(), SlaveLine(3, images.slave.front()));
}

TEST_F(LinkTest, SimulatedPortUsesTheDemoImages)
{
    const CShippedTestImages& images = ShippedTestImages();
    UseSimulatedPort();
    ASSERT_EQ(link.StartMasterDownload(), 1) << link.GetLastBuildError();
    EXPECT_EQ(link.GetRecordCount(), static_cast<int>(images.masterDemo.size() + 1));
    EXPECT_EQ(LinesOf(link.RecordText()).size(), images.masterDemo.size());
    EXPECT_EQ(link.TestFlag(OP_START_DOWNLOAD, LINK_REQUESTED), 1);

    // The slave demo image of this test program is cut short: the start
    // fails, requests nothing and throws the master text away.
    link.Reset();
    link.SetChannel(4);
    EXPECT_EQ(link.StartSlaveDownload(), 0);
    EXPECT_EQ(link.IsIdle(), 1);
    EXPECT_TRUE(link.RecordText().empty());
    EXPECT_NE(link.GetLastBuildError().find("VUSK FLASH_DEMO"), std::string::npos) << link.GetLastBuildError();
    EXPECT_NE(link.GetLastBuildError().find("truncated"), std::string::npos);
}

// A missing image, a header whose text size is too small, or a record cut
// short: the build fails, nothing is requested, the record text is empty
// and the reason is there for the page.
TEST_F(LinkTest, ImagesThatDoNotBuild)
{
    std::vector<CTestSRecord> master = {S3(0x1000, 16), S3(0x1010, 16), S7(0x1000)};
    std::vector<CTestHexRecord> slave = {HexData(0, 16), HexEnd()};
    Bytes truncatedMaster = PackMaster(4, MasterTextSize(master), master);
    truncatedMaster.resize(truncatedMaster.size() - 2);
    Bytes masterStub = PackMaster(4, 1000, master);
    masterStub.push_back('S');  // a record header cut short
    Bytes truncatedSlave = PackSlave(2, SlaveTextSize(slave), slave);
    truncatedSlave.resize(truncatedSlave.size() - 1);
    Bytes badMark = PackSlave(2, SlaveTextSize(slave), slave);
    badMark[8] = 'X';

    struct Case {
        const char* type;
        bool slave;
        Bytes bytes;  // empty: not registered
        const char* reason;
    } cases[] = {
        {"TKOLV_MISSING", false, {}, "not found"},
        {"TKOLV_SHORT", false, PackMaster(4, MasterTextSize(master) - 1, master), "too small"},
        {"TVUSK_SHORT", true, PackSlave(2, SlaveTextSize(slave) - 1, slave), "too small"},
        // The prefixes are allowed for the header's count only.
        {"TVUSK_COUNT", true, PackSlave(1, SlaveTextSize(slave), slave), "too small"},
        {"TKOLV_TRUNC", false, truncatedMaster, "truncated"},
        {"TKOLV_STUB", false, masterStub, "cannot start a record"},
        {"TVUSK_TRUNC", true, truncatedSlave, "truncated"},
        {"TVUSK_MARK", true, badMark, "record mark"},
        {"TKOLV_HEADER", false, Bytes{1, 0, 0, 0, 9}, "header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        if (!c.bytes.empty())
            RegisterImage(c.type, "FLASH", c.bytes);
        // A good image first, so a failure visibly throws it away.
        ASSERT_EQ(link.BuildSRecordLines("KOLV", "FLASH"), 1);
        ASSERT_FALSE(link.RecordText().empty());
        link.SetResend(1, 3);

        int built = c.slave ? link.BuildHexRecordLines(c.type, "FLASH") : link.BuildSRecordLines(c.type, "FLASH");
        EXPECT_EQ(built, 0);
        EXPECT_NE(link.GetLastBuildError().find(c.reason), std::string::npos) << link.GetLastBuildError();
        EXPECT_NE(link.GetLastBuildError().find(c.type), std::string::npos);
        EXPECT_TRUE(link.RecordText().empty());
        EXPECT_EQ(link.GetRecordCount(), 0);
        EXPECT_EQ(link.GetLinesSent(), 0);
        EXPECT_EQ(link.GetResendFlag(), 0);

        // A stream over the failed build finds no line and sends nothing.
        port.ClearEvents();
        link.StartRecordStream();
        Cycle();
        EXPECT_EQ(link.IsIdle(), 1);
        EXPECT_TRUE(port.Written().empty());
    }
}
