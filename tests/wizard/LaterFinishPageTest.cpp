// The finish page's report and log lines, each case in a fresh process so
// that only its own upgrade flags are set.
#include "LaterPagesFixture.h"

#include "wizard/UpgradeFacts.h"

#include <fstream>
#include <sstream>

using namespace laterpages;

namespace {

// One outcome of the finish page, used from both sides. The parent test builds the expected text
// from the report and log fields. A child process sets up flags, channels and facts from the same
// row and returns what the page really showed and logged. Only the row's index passes between
// them, so both must see the same table in the same order.
struct FinishCase {
    const char* name;
    const char* variant;  // its key
    // In the table 2 goes with an upgraded master and 8 with upgraded slave channels; 2 | 8 is
    // both.
    int flags;
    std::vector<int> channels;
    std::string report;               // between the retrieving line and the finish lines
    std::vector<std::string> log;     // messages before "Vorlane is Finished"
};

// Keeps the comma and blank after the last number, as the expected text has them: 17 to 20 gives
// "17, 18, 19, 20, ".
std::string Channels(int from, int to)
{
    std::string s;
    for (int c = from; c <= to; ++c)
        s += Format("%02d, ", c);
    return s;
}

// The proof lines that follow a channel list: every channel sent, none
// verified, and what the master reported of the slave afterwards.
std::string Proof(const std::string& channels, const char* slaveAfter)
{
    // The \x1e divides the two sentences. In the log it separates messages, and InReport turns it
    // into a line break. A null slaveAfter selects the sentence for a master that did not answer.
    return "Channels verified: none. Sent, every record acknowledged, not verified: " + channels +
           " (a channel answers its version query from its flash monitor \"PN:7049915-03 VER:1.00\"; the slave "
           "application's version cannot be read back).\x1e" +
           (slaveAfter ? Format("The master now reports slave v%s (carried v2.00); which channel that is, it does "
                                "not say.",
                                slaveAfter)
                       : std::string("The master did not answer its identity query after the last channel."));
}

// Needs the one \x1e that Proof puts in: without it, find returns npos and replace throws.
std::string InReport(const std::string& proof)
{
    std::string s = proof;
    s.replace(s.find('\x1e'), 1, "\n");
    return "\n" + s;
}

// Unlike Channels, it puts commas only between numbers: 1, 5 and 31 give "01, 05, 31".
std::string List(const std::vector<int>& channels)
{
    std::string s;
    for (int c : channels)
        s += Format("%s%02d", s.empty() ? "" : ", ", c);
    return s;
}

// Sixteen channels fill a line. Exactly sixteen therefore still starts a second, empty "   :" line
// in the report, while twenty puts 17 to 20 there. A log entry that begins with \x1e stands for an
// empty message before the proof; it is expected after 3 and 16 channels but not after 20, where
// the proof follows the last list directly.
const std::vector<FinishCase>& Cases()
{
    const std::vector<int> sixteen = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::vector<int> twenty = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // "from" is what the instrument reported before; "the master reports"
    // what it answered after its boot.
    static const std::vector<FinishCase> cases = {
        {"nothing", "fyx", 0, {}, "\nNo Upgrades were Performed!", {"No Upgrades were Performed!"}},
        {"master only", "fyx", 2, {}, "\nMaster Application Upgraded from v1.08 to v2.03 (the master reports v2.03)",
         {"Master Application Upgraded from v1.08 to v2.03 (the master reports v2.03)"}},
        {"master and CH 01, 05, 31", "fyx", 2 | 8, {1, 5, 31},
         "\nMaster Application Upgraded from v1.08 to v2.03 (the master reports v2.03)\nSlave Applications Upgraded to "
         "v2.00 \nFyx Slave Channel(s) Upgraded:\n   :01, 05, 31, " + InReport(Proof("01, 05, 31", "2.00")),
         {"Master Application Upgraded from v1.08 to v2.03 (the master reports v2.03)",
          "Slave Application Upgraded to v2.00 ", "Slave Channel(s) Upgraded:", "01, 05, 31, ",
          "\x1e" + Proof("01, 05, 31", "2.00")}},
        {"16 channels", "fyx", 8, sixteen,
         "\nSlave Applications Upgraded to v2.00 \nFyx Slave Channel(s) Upgraded:\n   :" + Channels(1, 16) + "\n   :" +
             InReport(Proof(List(sixteen), nullptr)),
         {"Slave Application Upgraded to v2.00 ", "Slave Channel(s) Upgraded:", Channels(1, 16),
          "\x1e" + Proof(List(sixteen), nullptr)}},
        {"20 channels", "fyx", 8, twenty,
         "\nSlave Applications Upgraded to v2.00 \nFyx Slave Channel(s) Upgraded:\n   :" + Channels(1, 16) +
             "\n   :" + Channels(17, 20) + InReport(Proof(List(twenty), "1.02")),
         {"Slave Application Upgraded to v2.00 ", "Slave Channel(s) Upgraded:", Channels(1, 16),
          Channels(17, 20) + "\x1e" + Proof(List(twenty), "1.02")}},
        {"variant one, master and CH 01", "qor", 2 | 8, {1},
         "\nQor Master Application Upgraded from v1.08 to v2.03 (the master reports v2.03)\nQor Slave Applications "
         "Upgraded to v2.00 \nQor Slave Channel(s) Upgraded:\n   :01, " + InReport(Proof("01", "2.00")),
         {"Qor Master Application Upgraded from v1.08 to v2.03 (the master reports v2.03)",
          "Qor Slave Application Upgraded to v2.00 ", "Qor Slave Channel(s) Upgraded:", "01, ",
          "\x1e" + Proof("01", "2.00")}},
    };
    return cases;
}

// The messages of the log lines after `offset` ("hh:mm:ss:mmm, : text" CR LF).
std::vector<std::string> LogMessages(const std::string& path, size_t offset)
{
    // Read as bytes, so that the offset and the CR LF pairs match the file exactly.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The offset is held to the file's size because substr throws when it starts beyond the end.
    std::string all = text.str().substr(std::min(offset, text.str().size()));
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t end = all.find("\r\n", pos);
        // A last line without CR LF runs to the end of the text; pos then passes the size and the
        // loop stops.
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(pos, end - pos);
        size_t mark = line.find(", : ");
        // The mark is four characters long. A line without it is kept with a leading "?", so that
        // it shows up as a mismatch instead of vanishing.
        out.push_back(mark == std::string::npos ? "?" + line : line.substr(mark + 4));
        pos = end + 2;
    }
    return out;
}

// Each part is closed by \x1e, the last one too, so a \x1e inside a part reads like a further
// message boundary.
std::string Join(const std::vector<std::string>& parts)
{
    std::string s;
    for (const std::string& p : parts)
        s += p + "\x1e";
    return s;
}

}  // namespace

// The DISABLED_ prefix keeps it out of ordinary runs; the parent test below starts it once for
// each case.
TEST_F(LaterPagesChild, DISABLED_FinishReport)
{
    // The index comes from outside, so at() is used, which throws on one outside the table.
    const FinishCase& c = Cases().at(static_cast<size_t>(ChildCase()));
    SetVariant(*FindVariant(c.variant));
    g_InstrumentLink.AddUpgradeFlags(c.flags);
    // What the pages learnt on the way.
    g_UpgradeFacts.bBeforeKnown = true;
    // Set for each case, even the one without upgrades, whose report must not mention these
    // versions.
    g_UpgradeFacts.fMasterBefore = 1.08f;
    g_UpgradeFacts.fSlaveBefore = 1.02f;
    g_UpgradeFacts.fMasterAfter = 2.03f;
    for (int ch : c.channels) {
        // Channel numbers start at 1 and the arrays at 0, so channel 31 sets element 30.
        g_abSlaveChannels[ch - 1] = 1;
        g_UpgradeFacts.anChannel[ch - 1] = CUpgradeFacts::CHANNEL_SENT;
        g_UpgradeFacts.astrChannelAnswer[ch - 1] = "PN:7049915-03 VER:1.00 ";
    }
    // The last line of the expected report tells what the master answered afterwards. For twenty
    // channels it names v1.02, for sixteen it says there was no answer, so the facts follow from
    // the text without another field in the table.
    const std::string proof = c.report.substr(c.report.rfind('\n') + 1);
    g_UpgradeFacts.bSlaveAfterKnown = proof.find("now reports slave") != std::string::npos;
    g_UpgradeFacts.fSlaveAfter = proof.find("slave v1.02") != std::string::npos ? 1.02f : 2.00f;
    Build(FINISH);
    g_Log.EnsureOpen();
    ASSERT_TRUE(g_Log.IsOpen());
    // Opened at its end, so tellg gives the size. Lines logged before the page is shown are then
    // left out of the comparison.
    std::ifstream before(g_Log.OpenPath(), std::ios::binary | std::ios::ate);
    size_t offset = static_cast<size_t>(before.tellg());
    Show(*finish);
    ui.ProcessPosted();
    // Three fields divided by \x1f: the report text, the log messages and the button states. The
    // last one packs the Finish button's text and visibility, Cancel's visibility, whether Back
    // can be used, and the help ID.
    ChildResult(finish->GetDlgItemText(IDC_REPORT_TEXT) + "\x1f" + Join(LogMessages(g_Log.OpenPath(), offset)) +
                "\x1f" + Format("%s|%d|%d|%d|%d", Button(ID_WIZFINISH).text.c_str(), Button(ID_WIZFINISH).visible,
                                Button(IDCANCEL).visible, Button(ID_WIZBACK).visible && Button(ID_WIZBACK).enabled,
                                finish->GetHelpID()));
}

TEST_F(LaterPagesTest, FinishReportAndLogForEachOutcome)
{
    for (size_t i = 0; i < Cases().size(); ++i) {
        const FinishCase& c = Cases()[i];
        SCOPED_TRACE(c.name);
        std::vector<std::string> log = c.log;
        log.push_back("Vorlane is Finished");
        // "Close" is a literal of its own because a hex escape takes in all hex digits after it,
        // and C is one.
        std::string expected = "Retrieving Flash Memory Upgrade Data...\n" + c.report +
                               "\n\nVorlane is Finished. \nPress Close Button to end the Application.\x1f" + Join(log) +
                               "\x1f" + "Close|1|0|0|110";
        EXPECT_EQ(RunChild("FinishReport", static_cast<int>(i)), expected);
    }
}
