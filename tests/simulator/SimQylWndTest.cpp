// The simulated instrument driven directly: texts in, one reply line per
// manual timer step out.
#include "SimTestUtil.h"

#include "foundation/IniFile2.h"
#include "foundation/MemFile2.h"
#include "platform/Resources.h"
#include "simulator/SimQylWnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Gives each test its own simulator and recording sink, so no mode, option word or image carries
// over from one test to the next. Tests feed texts through Parse and collect output through Steps,
// which returns one entry per timer step. NONE stands for a step that wrote nothing and differs
// from "", which is an empty line that was written.
class SimTest : public ::testing::Test {
protected:
    // The sink must stay declared before the simulator. Members are built in declaration order and
    // destroyed in reverse, so the pointer given to sim refers to a live object for the whole life
    // of sim.
    CRecordingSink sink;
    CSimQylWnd sim{&sink};

    // Parses `text` and returns what the next `ticks` steps write.
    Lines Send(const std::string& text, int ticks = 1)
    {
        // Parsing only prepares an answer; the lines come out in the steps that follow. Asking for
        // more ticks than the answer has lines gives trailing NONE entries, which many tests use
        // to prove that an answer has ended.
        sim.Parse(text);
        return Steps(sim, sink, ticks);
    }
    // Parses and lets the whole answer out, discarding it.
    void Do(const std::string& text, int ticks = 1) { Send(text, ticks); }
    // Seven steps cover the whole answer to "g": ">OK", a silent step, four TPU lines and the
    // closing ">OK". A text sent earlier would cut the rest of the answer off.
    void ToRamMonitor() { Do("g\r\n", 7); }
};

// ---- configuration ----

TEST(SimConfig, ResourceIs772BytesOfCrLfIniText)
{
    const CResource* res = FindResource("INI", "CFGFILE");
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->size, 772u);
    std::string text(reinterpret_cast<const char*>(res->data), res->size);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test that does not scan the whole text.
    EXPECT_EQ(text.rfind("// the config file as of 02/13/96:\r\n\r\n[CNFG]\r\nVER=1.23\r\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ASSERT_EQ(text[i - 1], '\r') << "bare LF at " << i;
        }
    }

    CIniFile2 ini;
    CMemFile2 file;
    // The file object reads the resource's own bytes here. It is detached as soon as parsing is
    // done, and the checks below ask only the ini object.
    file.Attach(res->data, res->size);
    ASSERT_TRUE(ini.ReadFile(file));
    file.Detach();
    std::vector<std::string> sections;
    ini.GetKeyNames(sections);
    // The comment line is kept as a nameless value before the first section.
    EXPECT_EQ(sections, (std::vector<std::string>{"", "CNFG", "KOLV", "VUSK", "ZIB", "ULV"}));
    EXPECT_EQ(ini.GetNumValues(""), 1);
    std::vector<std::string> kolv;
    ini.GetValueNames("KOLV", kolv);
    // The vector comparison also fixes the order, so names must come back in the order of the text
    // and not sorted.
    EXPECT_EQ(kolv, (std::vector<std::string>{"EPROMSTART", "EPROMSTOP", "RAMSTART", "RAMSTOP",
                                              "FMONSTART", "FMONSTOP", "TARGET_CKSUM", "FMON_CKSUM",
                                              "RMON_CKSUM", "WFRM_CKSUM", "WFRMSTART", "WFRMSTOP"}));
    EXPECT_EQ(ini.GetNumValues("CNFG"), 2);
    EXPECT_EQ(ini.GetNumValues("VUSK"), 9);
    EXPECT_EQ(ini.GetNumValues("ZIB"), 9);
    EXPECT_EQ(ini.GetNumValues("ULV"), 9);
    EXPECT_EQ(ini.GetValue("CNFG", "VER"), "1.23");
    EXPECT_EQ(ini.GetValue("KOLV", "EPROMSTOP"), "7fffa");
    EXPECT_EQ(ini.GetValue("ZIB", "TARGET_CKSUM"), "dede");
    EXPECT_EQ(ini.GetValue("ULV", "RMON_CKSUM"), "0000");
}

// The table is filled from the ini text, whose numbers are hexadecimal without a prefix: EPROMSTOP
// "7fffa" in section KOLV becomes 0x7FFFA. A stop address names the last 16-bit word of an area,
// which is why image sizes are stop - start + 2.
TEST_F(SimTest, BoardTableAfterConstruction)
{
    struct Row {
        CSimQylWnd::Board board;
        uint32_t targetStart, targetStop, ramStart, ramStop;
    } rows[] = {
        {CSimQylWnd::KOLV, 0x20000, 0x7FFFA, 0x101000, 0x13FFFE},
        {CSimQylWnd::VUSK, 0x20000, 0x7FFFE, 0x80000, 0xBFFFE},
        {CSimQylWnd::ZIB, 0x10000, 0x3FFFE, 0x61000, 0x7FFFE},
        {CSimQylWnd::ULV, 0x10000, 0x7FFFE, 0x81000, 0x9FFFE},
    };
    for (const Row& r : rows) {
        const CSimQylWnd::SBoard& b = sim.BoardTable(r.board);
        EXPECT_EQ(b.dwTargetStart, r.targetStart) << r.board;
        EXPECT_EQ(b.dwTargetStop, r.targetStop) << r.board;
        EXPECT_EQ(b.dwRamStart, r.ramStart) << r.board;
        EXPECT_EQ(b.dwRamStop, r.ramStop) << r.board;
    }
    EXPECT_EQ(sim.BoardTable(CSimQylWnd::KOLV).dwWfrmStart, 0x80000u);
    EXPECT_EQ(sim.BoardTable(CSimQylWnd::KOLV).dwWfrmStop, 0x100000u);
    // The default list holds two words. "read:options" answers with the second one, FFFFFF99, and
    // its bits 4 and 5 take part in choosing the third number of the status line.
    EXPECT_EQ(sim.Options(), (std::list<uint32_t>{0xFFFFFFA7u, 0xFFFFFF99u}));
    EXPECT_EQ(sim.MasterMode(), 100);
    // There is no image buffer until an erase command creates one.
    EXPECT_FALSE(sim.HasWorkBuffer());
    EXPECT_TRUE(sim.HasConfiguration());
}

TEST(SimConfig, MissingOrBrokenValuesReadAsZeroAndEraseStaysSafe)
{
    CRecordingSink sink;
    // Three kinds of gap are covered: RAMSTOP is absent, EPROMSTART is not a hex number, and
    // section VUSK does not exist at all. With RAMSTOP at 0 the size rule stop - start + 2 would
    // wrap in 32 bits to 0xFFEFF002, so the erase has to notice the reversed area instead of
    // allocating that size.
    CSimQylWnd sim(&sink, "[KOLV]\r\nRAMSTART=101000\r\nEPROMSTART=zz\r\nEPROMSTOP=7fffa\r\n");
    EXPECT_EQ(sim.BoardTable(CSimQylWnd::KOLV).dwRamStart, 0x101000u);
    EXPECT_EQ(sim.BoardTable(CSimQylWnd::KOLV).dwRamStop, 0u);
    EXPECT_EQ(sim.BoardTable(CSimQylWnd::KOLV).dwTargetStart, 0u);
    EXPECT_EQ(sim.BoardTable(CSimQylWnd::VUSK).dwTargetStop, 0u);
    // A RAM area whose stop lies below its start is no area: no buffer, and
    // its checksum reads nothing.
    sim.Parse("e\r\n");
    EXPECT_EQ(Steps(sim, sink, 1), Lines{">OK"});
    EXPECT_FALSE(sim.HasWorkBuffer());
    sim.Parse("c\r\n");
    EXPECT_EQ(Steps(sim, sink, 1), Lines{"0000 >OK"});
}

// ---- checksum functions ----

TEST(SimChecksum, ByteAndWordSums)
{
    struct Row {
        const char* hex;
        unsigned b, w;
    } rows[] = {
        {"0300000000", 0xFC, 0x0003},
        {"", 0xFF, 0x0000},
        {"FF01", 0xFF, 0x0100},
        {"130000285F245F2212226A000424290008237C2A", 0x00 /* filled below */, 0},
        {"0A1", 0xF4, 0x000B},  // odd length: the last digit counts alone
    };
    // Both functions add up the hex pairs. BChecksum returns the complement of the low byte and
    // WChecksum the low 16 bits. "FF01" sums to 0x100, so the byte form drops the carry and gives
    // 0xFF while the word form keeps 0x0100.
    for (const Row& r : rows) {
        std::string hex = r.hex;
        unsigned sum = 0;
        // On an odd length the last substr returns a single digit, so "0A1" adds 0x0A + 0x1 =
        // 0x0B, and the complement is 0xF4.
        for (size_t i = 0; i < hex.size(); i += 2)
            sum += static_cast<unsigned>(std::stoul(hex.substr(i, 2), nullptr, 16));
        EXPECT_EQ(BChecksum(hex), static_cast<uint8_t>(~sum)) << hex;
        EXPECT_EQ(WChecksum(hex), static_cast<uint16_t>(sum)) << hex;
    }
    // Written-out results check the functions independently of the loop's own arithmetic: the
    // bytes of "0300000000" sum to 3, and the complement of 3 is 0xFC.
    EXPECT_EQ(BChecksum("0300000000"), 0xFC);
    EXPECT_EQ(BChecksum("0a1"), 0xF4);  // lower case reads too
}

// ---- command tables ----

TEST_F(SimTest, FlashMonitorCommandsAnswerOneLine)
{
    // The rows mix ways of matching. "xxverszz" shows that the version query is found anywhere in
    // the text, while "*IDN?" must stand at its start. Text that matches no row, the empty text
    // included, gets ">ERROR".
    struct Row {
        const char* text;
        const char* reply;
    } rows[] = {
        {"m\r\n", "100 >OK"},
        {"*IDN?\r", "KELDMORE, QOR40-15, 123123123, 1.08-1.02"},
        {"FakeIt\r", ">"},
        {"\x01\x03\x01", "em>"},
        {"fla\r", "Begin Down load now.... (Any char but S to stop )"},
        {"SYST05:UPGRADE\r", "$"},
        {"slaveboots\r", "boots"},
        {"#05vers\r", "PN:7049915-03 VER:1.00 "},
        {"xxverszz", "PN:7049915-03 VER:1.00 "},
        {"system:version?\r", "PN:7049915-03 VER:1.00 "},
        {"SYST:DEBUG:CLEARFLASH '4711'", ">ERROR"},
        {"", ">ERROR"},
        {"*idn?\r", ">ERROR"},  // case matters
        {"m\r", ">ERROR"},      // the monitor letters need CR LF
        {" *IDN?\r", ">ERROR"}, // starts-with rows do not match later
        {"fla fla", "Begin Down load now.... (Any char but S to stop )"},
        {"writecksm:kolv:target", ">ERROR"},  // a RAM-monitor command
    };
    for (const Row& r : rows) {
        // The second step must be silent, which proves the answer is exactly one line. The mode
        // check after it shows that none of these commands leaves the flash monitor.
        EXPECT_EQ(Send(r.text, 2), (Lines{r.reply, NONE})) << "text: " << r.text;
        EXPECT_EQ(sim.MasterMode(), 100);
    }
}

// The RAM monitor has its own command table, so "*IDN?" and "#05vers", which the flash monitor
// answers, are errors here. The writecksm replies come with nothing erased, when a computed image
// checksum would be 0000, so they do not depend on an image.
TEST_F(SimTest, RamMonitorCommandsAnswerOneLine)
{
    ToRamMonitor();
    ASSERT_EQ(sim.MasterMode(), 120);
    // "read:options" has to stay the last row. It writes nothing itself and leaves a read pending,
    // which would take the following text as its value instead of running it as a command.
    struct Row {
        const char* text;
        const char* reply;
    } rows[] = {
        {"*IDN?\r", ">ERROR"},
        {"m\r\n", "120,200,300 >OK"},
        {"writecksm:kolv:target\r", "6A04 >OK"},
        {"writecksm:kolv:wfrm\r", "BABE >OK"},
        {"writecksm:vusk:target\r", "DADA >OK"},
        {"writecksm:zib:target\r", "DEAF >OK"},
        {"writecksm:ulv:target\r", "BEEF >OK"},
        {"init:nvram\r", ">OK"},
        {"update:cksm\r", "Flash Memory cksum old: 0x4c92, New: 0x4c92 >OK"},
        {"#05vers\r", ">ERROR"},
        {"", ">ERROR"},
        {"g\r\n", ">ERROR"},
        {"read:options\r", NONE.c_str()},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Send(r.text, 2), (Lines{r.reply, NONE})) << "text: " << r.text;
}

// The first number is the master mode and the second belongs to Vusk. The third is shared by Zib
// and Ulv, which count from 300 and 400. A jump to fmon adds 10 to the board's base number and a
// jump to rmon adds 20.
TEST_F(SimTest, StatusLineFollowsModesAndOptionBits)
{
    EXPECT_EQ(Send("m\r\n"), Lines{"100 >OK"});
    ToRamMonitor();
    EXPECT_EQ(Send("m\r\n"), Lines{"120,200,300 >OK"});
    // The rows build on each other in one simulator: Vusk stays at 220 through the Zib and Ulv
    // rows because nothing resets it. Reordering them changes the expected numbers.
    struct Row {
        const char* jump;
        const char* status;
    } rows[] = {
        {"jump:to:vusk:fmon", "120,210,300 >OK"},
        {"jump:to:vusk:rmon", "120,220,300 >OK"},
        {"jump:to:zib:fmon", "120,220,310 >OK"},
        {"jump:to:zib:rmon", "120,220,320 >OK"},
        {"jump:to:ulv:fmon", "120,220,410 >OK"},
        {"jump:to:ulv:rmon", "120,220,420 >OK"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Send(r.jump), Lines{">OK"}) << r.jump;
        EXPECT_EQ(Send("m\r\n"), Lines{r.status}) << r.jump;
    }
}

TEST_F(SimTest, StatusLineWithOtherOptionWords)
{
    ToRamMonitor();
    Do("jump:to:zib:fmon");  // Zib 310, Ulv stays 400
    struct Row {
        std::vector<const char*> words;
        const char* status;
    } rows[] = {
        {{"00001000", "00000020"}, "120,200,400 >OK"},  // bit 5: Ulv
        {{"00001000", "00000010"}, "120,200,310 >OK"},  // bit 4: Zib
        {{"00001000", "00000000"}, "120,200,310 >OK"},  // neither: Zib
        {{}, "120,200,310 >OK"},                        // empty list
    };
    for (const Row& r : rows) {
        // This command empties the option list at once, so each row starts from no words, and the
        // row without words tests the status line on an empty list.
        sim.Parse("write:options\r");
        for (const char* w : r.words)
            sim.Parse(w);
        // Six steps let the whole confirmation for two words out, so the status query that follows
        // meets no running answer.
        Steps(sim, sink, 6);
        EXPECT_EQ(Send("m\r\n"), Lines{r.status});
    }
}

// ---- multi-line answers ----

TEST_F(SimTest, FlashMonitorStartSequenceLineByLine)
{
    // Each entry stands for one timer step, so the list fixes the timing as well as the text. The
    // answer starts with a silent step, the "" entries are blank lines really sent, and the two
    // NONE entries at the end show that it is over.
    const Lines expected = {
        NONE,
        ">OK",
        "Staying in Flash Monitor. FMON ver:1.01",
        "Starting Flash Monitor program",
        "",
        "",
        "----- QYL KOLV PROGRAM FLASH MONITOR, v3.10 03/05/99 P/N 580713-06 -----",
        "c = Calculate RAM Checksum       ($101000 - $13FFFD",
        "e = Erase RAM                    ($101000 - $13FFFF",
        "g = Go to KOLV RAM MONITOR       ($101000)",
        "h = Go to KOVL Application Code  ($020000)",
        "l = Download S-record",
        "o = Display system options",
        "r = Read memory address",
        "s = System status",
        "w = Write memory address",
        "y = Zero RAM 180000 - 1C0000",
        "z = Zero RAM 1C0000 - 200000",
        "<space> = display menu",
        "",
        ">OK",
        NONE,
        NONE,
    };
    // The step count is taken from the list, so adding or removing an expected line keeps the two
    // in agreement.
    EXPECT_EQ(Send("system:upgrade:jump\r", static_cast<int>(expected.size())), expected);
}

// The silent step after the first ">OK" is visible only here, where steps are counted; a reader of
// the mailbox sees just the six lines. That "*IDN?" fails afterwards shows that the command table
// changed together with the mode.
TEST_F(SimTest, GoToRamMonitorPrintsTpuLines)
{
    EXPECT_EQ(Send("g\r\n", 9), (Lines{">OK", NONE, "Waiting for TPU3 initialization", "TPU3 initialization complete",
                                       "Waiting for TPU5 initialization", "TPU5 initialization complete", ">OK",
                                       NONE, NONE}));
    EXPECT_EQ(sim.MasterMode(), 120);
    EXPECT_EQ(Send("*IDN?\r"), Lines{">ERROR"});
}

// Three steps let out only the beginning of the long menu. The next text replaces what remains
// instead of queueing behind it, and the silent step after the identity shows that no menu line
// follows.
TEST_F(SimTest, NewTextCutsShortARunningAnswer)
{
    sim.Parse("system:upgrade:jump\r");
    EXPECT_EQ(Steps(sim, sink, 3), (Lines{NONE, ">OK", "Staying in Flash Monitor. FMON ver:1.01"}));
    EXPECT_EQ(Send("*IDN?\r", 2), (Lines{"KELDMORE, QOR40-15, 123123123, 1.08-1.02", NONE}));
}

// Two separate texts and one joined text end differently. With two Parse calls before a step, the
// second answer replaces the first, so "FakeIt" wins. Within a single text one table row is
// chosen, so "*IDN?" wins and the rest goes unanswered.
TEST_F(SimTest, TwoTextsInOneStepAreAnsweredOnce)
{
    sim.Parse("*IDN?\r");
    sim.Parse("FakeIt\r");
    EXPECT_EQ(Steps(sim, sink, 2), (Lines{">", NONE}));
    // Two commands in one mailbox take are one text: the first row wins.
    EXPECT_EQ(Send("*IDN?\rFakeIt\r", 2), (Lines{"KELDMORE, QOR40-15, 123123123, 1.08-1.02", NONE}));
}

// ---- options ----

TEST_F(SimTest, ReadOptionsTakesTheNextTextAsItsValue)
{
    ToRamMonitor();
    EXPECT_EQ(Send("read:options\r"), Lines{NONE});
    EXPECT_EQ(sim.ReadOptionsPending(), 1);
    // Any text but the status query completes the pending read, even one that is a valid command.
    // The reply carries the second option word, and the missing work buffer below proves that no
    // erase took place.
    EXPECT_EQ(Send("erase:kolv:target\r", 2), (Lines{"FFFFFF99  >OK", NONE}));
    EXPECT_FALSE(sim.HasWorkBuffer());  // the command was not executed
    EXPECT_EQ(sim.ReadOptionsPending(), 0);
    // "m\r\n" is still answered while a read is pending; the read stays pending.
    sim.Parse("read:options\r");
    EXPECT_EQ(Send("m\r\n"), Lines{"120,200,300 >OK"});
    EXPECT_EQ(Send("x"), Lines{"FFFFFF99  >OK"});
}

// The list is cleared when the command is parsed, before any step. Words are then collected until
// there are two, and the second one starts the confirmation: a silent step, both words, a blank
// line and the closing sentence. The first word serves as the address and the second as the value,
// which a later read returns.
TEST_F(SimTest, WriteOptionsConfirmsOneLinePerStep)
{
    ToRamMonitor();
    sim.Parse("write:options\r");
    EXPECT_TRUE(sim.Options().empty());
    sim.Parse("00001000\r");
    EXPECT_EQ(Steps(sim, sink, 1), Lines{NONE});  // one word: still collecting
    sim.Parse("zz not a value\r");                // ignored without reply
    sim.Parse("0000BEEF\r");
    EXPECT_EQ(Steps(sim, sink, 6), (Lines{NONE, "00001000", "0000BEEF", "", "0000BEEF written to $00001000.  >OK", NONE}));
    EXPECT_EQ(sim.Options(), (std::list<uint32_t>{0x1000u, 0xBEEFu}));
    sim.Parse("read:options\r");
    EXPECT_EQ(Send("anything\r"), Lines{"0000BEEF  >OK"});
}

// The reply needs exactly two option words. With only one, the read answers FFFFFFFF and an error,
// and the list stays as it was.
TEST_F(SimTest, OptionReplyWithOtherThanTwoWordsIsAnError)
{
    ToRamMonitor();
    sim.Parse("write:options\r");
    sim.Parse("1\r");
    Steps(sim, sink, 1);
    sim.Parse("read:options\r");
    EXPECT_EQ(Send("x"), Lines{"FFFFFFFF >ERROR"});
    EXPECT_EQ(sim.Options(), (std::list<uint32_t>{0x1u}));
}

// ---- erase and image checksums ----

TEST_F(SimTest, ImageChecksumsOfErasedAreas)
{
    ToRamMonitor();
    // An erased image is all zero except for a possible marker in its second byte, the low half of
    // the first big-endian word. The sum of a freshly erased area is therefore the marker itself,
    // such as 0003 for the Kolv target. The Zib and Ulv target commands answer with 0x8000 on top
    // of that.
    struct Row {
        const char* erase;
        const char* sum;
        const char* reply;
    } rows[] = {
        {"erase:kolv:target", "calccksm:kolv:target", "0003 >OK"},
        {"erase:kolv:wfrm", "calccksm:kolv:wfrm", "0001 >OK"},
        {"erase:vusk:ram", "calccksm:vusk:ram", "0000 >OK"},
        {"erase:vusk:target", "calccksm:vusk:target", "0001 >OK"},
        {"erase:zib:ram", "calccksm:zib:ram", "0000 >OK"},
        {"erase:zib:target", "calccksm:zib:target", "8001 >OK"},
        {"erase:ulv:ram", "calccksm:ulv:ram", "0000 >OK"},
        {"erase:ulv:target", "calccksm:ulv:target", "8001 >OK"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Send(r.erase), Lines{">OK"}) << r.erase;
        EXPECT_EQ(Send(r.sum), Lines{r.reply}) << r.sum;
    }
}

// The size is stop - start + 2 because the stop address is that of the last word. For the Kolv
// target, 0x7FFFA - 0x20000 + 2 gives 0x5FFFC bytes. RAM areas are erased without a marker.
TEST_F(SimTest, EraseSizesAndMarkers)
{
    struct Row {
        const char* erase;
        size_t size;
        unsigned char marker;
    } rows[] = {
        {"erase:kolv:target", 0x7FFFA - 0x20000 + 2, 3},
        {"erase:kolv:wfrm", 0x100000 - 0x80000 + 2, 1},
        {"erase:vusk:ram", 0xBFFFE - 0x80000 + 2, 0},
        {"erase:zib:target", 0x3FFFE - 0x10000 + 2, 1},
    };
    ToRamMonitor();
    for (const Row& r : rows) {
        Do(r.erase);
        ASSERT_TRUE(sim.HasWorkBuffer());
        EXPECT_EQ(sim.WorkBuffer().size(), r.size) << r.erase;
        EXPECT_EQ(sim.WorkBuffer()[1], r.marker) << r.erase;
    }
}

TEST_F(SimTest, FlashMonitorRamChecksum)
{
    EXPECT_EQ(Send("e\r\n"), Lines{">OK"});
    // 0x13FFFE - 0x101000 + 2 is 0x3F000 bytes, the Kolv RAM area from the board table. The flash
    // monitor's "e" and "c" work on this area without naming a board.
    EXPECT_EQ(sim.WorkBuffer().size(), size_t{0x13FFFE - 0x101000 + 2});
    EXPECT_EQ(Send("c\r\n"), Lines{"0000 >OK"});
}

TEST_F(SimTest, ChecksumNeverReadsPastTheBuffer)
{
    // Nothing erased yet: sums nothing.
    ToRamMonitor();
    EXPECT_EQ(Send("calccksm:kolv:target"), Lines{"0000 >OK"});
    // A small image summed over a larger area: what is beyond reads as zero.
    Do("erase:vusk:target");  // marker 1, 0x60000 bytes: smaller than the Ulv target
    // The same image answers 0001 to the Vusk command, so the 0x8000 in this reply comes from the
    // Ulv target command and not from the buffer's contents.
    EXPECT_EQ(Send("calccksm:ulv:target"), Lines{"8001 >OK"});
    Do("erase:zib:ram");  // 0x1F000 bytes
    EXPECT_EQ(Send("calccksm:kolv:wfrm"), Lines{"0000 >OK"});
    // An image of odd size: its last byte counts as a high byte.
    CRecordingSink s2;
    // These addresses give 0x101 - 0x100 + 2 = 3 bytes, the smallest image here that ends in half
    // a word. The record sent below starts at RAMSTART and fills all three.
    CSimQylWnd odd(&s2, "[KOLV]\r\nRAMSTART=100\r\nRAMSTOP=101\r\n");
    odd.Parse("e\r\n");
    Steps(odd, s2, 1);
    odd.Parse("l\r\n");
    Steps(odd, s2, 1);
    ASSERT_EQ(odd.WorkBuffer().size(), 3u);
    odd.Parse(SRecord('3', "00000100", "AABBCC") + "\r");
    EXPECT_EQ(Steps(odd, s2, 1), Lines{"`"});
    // The argument counts 16-bit words, not bytes. Two words cover AA BB and CC padded to CC00;
    // their sum is 0x176BB, and only the low 16 bits are kept.
    EXPECT_EQ(odd.ImageChecksum(2), 0x76BB);   // 0xAABB + 0xCC00
    EXPECT_EQ(odd.ImageChecksum(100), 0x76BB); // nothing beyond the image
    EXPECT_EQ(odd.ImageChecksum(1), 0xAABB);
    EXPECT_EQ(odd.ImageChecksum(0), 0);
}

TEST_F(SimTest, ImageChecksumSumsBigEndianWords)
{
    // Downloaded bytes show in the checksum, first byte high.
    ToRamMonitor();
    // The Vusk RAM area is erased without a marker, so the downloaded bytes alone make up the
    // checksum below.
    Do("erase:vusk:ram");
    Do("download:vusk:rmon");
    EXPECT_EQ(Send(SRecord('3', "00080000", "12345678") + "\r"), Lines{"`"});
    // The end record is answered in two steps, its own acknowledgement and then the ">OK" that
    // closes the download. After that, texts are read as commands again.
    EXPECT_EQ(Send(SRecord('7', "00000000", "") + "\r", 2), (Lines{"`", ">OK"}));
    EXPECT_FALSE(sim.DownloadActive());
    EXPECT_EQ(Send("calccksm:vusk:ram"), Lines{"68AC >OK"});  // 0x1234 + 0x5678
}

// ---- downloads and record checks ----

TEST_F(SimTest, SlaveEraseStartsAnIntelHexDownload)
{
    // The download becomes active with the ">OK" step, not with "!". Both steps have to be taken
    // before the first record is sent.
    EXPECT_EQ(Send("#05erase\r", 3), (Lines{"!", ">OK", NONE}));
    EXPECT_TRUE(sim.DownloadActive());
    EXPECT_EQ(sim.DownloadTarget(), 1);
    const std::string line = "@05:10000000214601360121470136007EFE09D2190140\n\r";
    EXPECT_EQ(Send(line), Lines{"+"});
    EXPECT_EQ(Send("@05:10001000 garbage checksum\n\r"), Lines{"+"});  // not examined
    EXPECT_EQ(Send("abcd"), Lines{NONE});  // under six characters: ignored
    EXPECT_TRUE(sim.DownloadActive());
    // The end record is recognised without the trailing line feed that the data records carry. It
    // closes the download and resets the target to 0, so the same data line that earned "+" before
    // is an unknown command afterwards.
    EXPECT_EQ(Send("@05:00000001FF\r", 2), (Lines{"*", NONE}));
    EXPECT_FALSE(sim.DownloadActive());
    EXPECT_EQ(sim.DownloadTarget(), 0);
    EXPECT_EQ(Send(line), Lines{">ERROR"});  // no download any more
}

TEST_F(SimTest, RecordBetweenExclamationAndOkIsNotADownload)
{
    // Only the "!" step is taken. The record then replaces the rest of the erase answer, so the
    // ">OK" step that would start the download never comes.
    EXPECT_EQ(Send("#05erase\r"), Lines{"!"});
    EXPECT_EQ(Send("@05:10000000214601360121470136007EFE09D2190140\n\r", 2), (Lines{">ERROR", NONE}));
    EXPECT_FALSE(sim.DownloadActive());
}

TEST_F(SimTest, RecordLinesAfterFlaAreNotADownload)
{
    // "fla" announces a download, but no download state is entered and each record line is
    // answered as an error. The records still count towards a master upgrade, which
    // MasterVersionAfterAWholeImage relies on.
    Do("fla\r");
    EXPECT_EQ(Send(SRecord('3', "00101000", "01020304") + "\r"), Lines{">ERROR"});
    EXPECT_FALSE(sim.DownloadActive());
}

TEST_F(SimTest, MotorolaRecordsDuringADownload)
{
    // A record's count byte covers address, data and checksum. For a four-byte address and AABB
    // that makes 7, so 08 is one too many and 05 two too few. A rejected line ends the download,
    // and so do S8 and S9; S7 is the one end record answered with ">OK". The S3 without data
    // passes although address 0 lies outside the RAM area, since it has no bytes to place.
    struct Row {
        const char* name;
        std::string line;
        Lines replies;
        bool stillActive;
    } rows[] = {
        {"S0 good", SRecord('0', "0000", "48445220") + "\r", {"`", NONE}, true},
        {"S1 good", SRecord('1', "1000", "00112233") + "\r", {"`", NONE}, true},
        {"S2 good", SRecord('2', "101000", "AABB") + "\r", {"`", NONE}, true},
        {"S5 good", SRecord('5', "0003", "") + "\r", {"`", NONE}, true},
        {"S3 no data", SRecord('3', "00000000", "") + "\r", {"`", NONE}, true},
        {"S1 bad checksum", SRecord('1', "1000", "00112233", 1) + "\r", {">ERROR", NONE}, false},
        {"S3 count too large", "S30800101000AABB99\r", {">ERROR", NONE}, false},
        {"S3 count too small", "S30500101000AABBF3\r", {">ERROR", NONE}, false},
        {"S3 without full address", SRecord('3', "0010", "") + "\r", {">ERROR", NONE}, false},
        {"non-hex data", "S1051000ZZ0000\r", {">ERROR", NONE}, false},
        {"S9 good", SRecord('9', "0000", "") + "\r", {">ERROR", NONE}, false},
        {"S8 good", SRecord('8', "000000", "") + "\r", {">ERROR", NONE}, false},
        {"unknown type", "X1031000EC\r", {">ERROR", NONE}, false},
        {"S7 good", SRecord('7', "00000000", "") + "\r", {"`", ">OK"}, false},
        {"S7 with CR LF", SRecord('7', "00101000", "") + "\r\n", {"`", ">OK"}, false},
    };
    for (const Row& r : rows) {
        // Each row erases first and then starts its own download, so bytes and download state
        // cannot carry over from the row before.
        Do("e\r\n");
        Do("l\r\n");
        ASSERT_TRUE(sim.DownloadActive()) << r.name;
        EXPECT_EQ(Send(r.line, 2), r.replies) << r.name;
        EXPECT_EQ(static_cast<bool>(sim.DownloadActive()), r.stillActive) << r.name;
        if (!r.stillActive) {
            EXPECT_EQ(sim.DownloadTarget(), 0) << r.name;
        }
        // The S2 row is addressed to 0x101000, the start of the RAM area, so its AABB would show
        // up in the first two bytes if it were stored. S1 and S2 data is acknowledged but not
        // written to the image.
        for (size_t i = 0; i < sim.WorkBuffer().size() && i < 64; ++i)
            ASSERT_EQ(sim.WorkBuffer()[i], 0) << r.name << ": nothing stored";
        // An accepted record leaves the download running, and the next row's "e" would then be
        // treated as download input instead of a command. Where the download has already ended,
        // this line just draws an error that is discarded.
        sim.Parse("S70500000000FA\r");  // end whatever still runs
        Steps(sim, sink, 2);
    }
}

TEST_F(SimTest, S3DataIsStoredAtItsOffset)
{
    Do("e\r\n");
    Do("l\r\n");
    EXPECT_EQ(Send(SRecord('3', "00101000", "DEADBEEF") + "\r"), Lines{"`"});
    // The reference is kept across the later sends on purpose: the checks below read bytes written
    // after it was taken. An erase in between could replace the buffer's storage and must not be
    // added here.
    const auto& buf = sim.WorkBuffer();
    EXPECT_EQ(buf[0], 0xDE);
    EXPECT_EQ(buf[1], 0xAD);
    EXPECT_EQ(buf[2], 0xBE);
    EXPECT_EQ(buf[3], 0xEF);
    // A byte's place is the record address minus the area start: 0x101010 - 0x101000 = 0x10.
    EXPECT_EQ(Send(SRecord('3', "00101010", "0102") + "\r"), Lines{"`"});
    EXPECT_EQ(buf[0x10], 0x01);
    EXPECT_EQ(buf[0x11], 0x02);
    // The last two bytes of the image are inside it.
    EXPECT_EQ(Send(SRecord('3', "0013FFFE", "A1A2") + "\r"), Lines{"`"});
    EXPECT_EQ(buf[buf.size() - 2], 0xA1);
    EXPECT_EQ(buf[buf.size() - 1], 0xA2);
}

TEST_F(SimTest, S3OutsideTheImageIsRefusedAndTheDownloadGoesOn)
{
    // A well-formed record that does not fit into the image is refused without ending the
    // download, unlike a malformed one. The image spans 0x101000 to 0x13FFFF, and the whole record
    // has to lie inside: four bytes from 0x100FFE begin too early, and four bytes from 0x13FFFF
    // run on to 0x140002.
    struct Row {
        const char* name;
        bool erase;
        std::string address;
    } rows[] = {
        {"nothing erased", false, "00101000"},
        {"below the base", true, "00100FFE"},  // would start two bytes early
        {"past the end", true, "0013FFFF"},    // last byte one beyond
        {"far beyond", true, "FFFFFFF0"},
    };
    for (const Row& r : rows) {
        CRecordingSink s;
        // A new simulator per row keeps the refused count at exactly 1 and leaves the first row
        // without any buffer.
        CSimQylWnd fresh(&s);
        if (r.erase) {
            fresh.Parse("e\r\n");
            Steps(fresh, s, 1);
        }
        fresh.Parse("l\r\n");
        Steps(fresh, s, 1);
        // A copy of the whole image, so the comparison below also catches a partial write of the
        // bytes that would have fitted.
        std::vector<unsigned char> before = fresh.WorkBuffer();
        fresh.Parse(SRecord('3', r.address, "11223344") + "\r");
        EXPECT_EQ(Steps(fresh, s, 1), Lines{">ERROR"}) << r.name;
        EXPECT_TRUE(fresh.DownloadActive()) << r.name;
        EXPECT_EQ(fresh.WorkBuffer(), before) << r.name;
        EXPECT_EQ(fresh.GetSnapshot().nRecordsRefused, 1u) << r.name;
        // The next good record is taken.
        if (r.erase) {
            fresh.Parse(SRecord('3', "00101000", "55") + "\r");
            EXPECT_EQ(Steps(fresh, s, 1), Lines{"`"}) << r.name;
            EXPECT_EQ(fresh.WorkBuffer()[0], 0x55);
        }
    }
}

// Each download command selects one target number; 1 belongs to the slave channels, so these run
// from 2 to 9. Every address is the start of its area, so the two data bytes must land at offset
// 0, where they also overwrite the erase marker.
TEST_F(SimTest, RamMonitorDownloadFillsItsTarget)
{
    ToRamMonitor();
    struct Row {
        const char* erase;
        const char* download;
        int target;
        const char* address;
    } rows[] = {
        {"erase:kolv:target", "download:kolv:target", 2, "00020000"},
        {"erase:kolv:wfrm", "download:kolv:wfrm", 3, "00080000"},
        {"erase:vusk:ram", "download:vusk:rmon", 4, "00080000"},
        {"erase:vusk:target", "download:vusk:target", 5, "00020000"},
        {"erase:zib:ram", "download:zib:rmon", 6, "00061000"},
        {"erase:zib:target", "download:zib:target", 7, "00010000"},
        {"erase:ulv:ram", "download:ulv:rmon", 8, "00081000"},
        {"erase:ulv:target", "download:ulv:target", 9, "00010000"},
    };
    for (const Row& r : rows) {
        Do(r.erase);
        EXPECT_EQ(Send(r.download), Lines{">OK"}) << r.download;
        EXPECT_TRUE(sim.DownloadActive());
        EXPECT_EQ(sim.DownloadTarget(), r.target);
        EXPECT_EQ(Send(SRecord('3', r.address, "C0DE") + "\r"), Lines{"`"}) << r.download;
        EXPECT_EQ(sim.WorkBuffer()[0], 0xC0) << r.download;
        EXPECT_EQ(sim.WorkBuffer()[1], 0xDE) << r.download;
        // Intel hex lines are refused by the RAM monitor's machine.
        EXPECT_EQ(Send(":10000000214601360121470136007EFE09D2190140\r"), Lines{">ERROR"});
        EXPECT_EQ(Send(":00000001FF\r"), Lines{">ERROR"});
        // The refused line has ended the download, which the next row needs so that its erase is
        // read as a command.
        EXPECT_FALSE(sim.DownloadActive());
    }
}

// ---- snapshot and power cycle ----

TEST_F(SimTest, SnapshotShowsTheLatestExchange)
{
    SSimSnapshot s0 = sim.GetSnapshot();
    EXPECT_EQ(s0.nMasterMode, 100);
    EXPECT_FALSE(s0.bDownloadActive);
    Do("#01erase\r", 2);
    Do("@01:10000000214601360121470136007EFE09D2190140\n\r");
    Do("@01:10001000214601360121470136007EFE09D2190140\n\r");
    SSimSnapshot s1 = sim.GetSnapshot();
    EXPECT_TRUE(s1.bDownloadActive);
    // Data records are counted whether or not their checksum fits: the second line ends in 40
    // where the thread test's same line ends in 30. The end record counts too, which brings the
    // total to 3 further down.
    EXPECT_EQ(s1.nRecordsTaken, 2u);
    EXPECT_EQ(s1.strLastReply, "+");
    EXPECT_EQ(s1.strLastCommand, "@01:10001000214601360121470136007EFE09D2190140\n\r");
    Do(":00000001FF\r");
    SSimSnapshot s2 = sim.GetSnapshot();
    EXPECT_FALSE(s2.bDownloadActive);
    EXPECT_EQ(s2.nRecordsTaken, 3u);  // kept after the end
    EXPECT_EQ(s2.strLastReply, "*");
    Do("g\r\n", 7);
    EXPECT_EQ(sim.GetSnapshot().nMasterMode, 120);
    // The snapshot keeps at most 256 characters of a command, so a long text cannot make it grow.
    std::string longText(5000, 'x');
    Do(longText);
    EXPECT_EQ(sim.GetSnapshot().strLastCommand.size(), 256u);
}

TEST_F(SimTest, PowerCycleRestartsTheBootLoader)
{
    ToRamMonitor();
    // The jump, the erased image and the open download each leave state behind, so the checks
    // after the power cycle have something to reset.
    Do("jump:to:vusk:fmon");
    Do("erase:kolv:target");
    Do("download:kolv:target");
    ASSERT_TRUE(sim.DownloadActive());
    sim.PowerCycle();
    EXPECT_EQ(Steps(sim, sink, 2), (Lines{">", NONE}));
    EXPECT_EQ(sim.MasterMode(), 100);
    EXPECT_FALSE(sim.DownloadActive());
    EXPECT_EQ(Send("*IDN?\r"), Lines{"KELDMORE, QOR40-15, 123123123, 1.08-1.02"});
    EXPECT_EQ(Send("g\r\n", 7).back(), ">OK");
    // Vusk is back at 200 although the jump had raised it to 210, so the power cycle resets the
    // boards' modes along with the master's.
    EXPECT_EQ(Send("m\r\n"), Lines{"120,200,300 >OK"});
}

}  // namespace

// ---- what an upgrade brings ----

// The identity reports the master version once a whole master image came in
// after "fla"; a record that is no valid S-record, an image cut short by
// another command, a stale-version instrument or nobody saying what the
// image brings leave the old one.
TEST(SimUpgrade, MasterVersionAfterAWholeImage)
{
    const std::string kOld = "KELDMORE, QOR40-15, 123123123, 1.08-1.02";
    const std::string kNew = "KELDMORE, QOR40-15, 123123123, 2.03-1.02";
    const std::string data = SRecord('3', "00101000", "01020304") + "\r";
    const std::string end = SRecord('7', "00000000", "") + "\r";
    // "given" tells whether the upgrade versions are announced to the simulator, and "stale"
    // whether the master keeps its old version in spite of a whole image. The new version appears
    // only with "fla", at least one good data record, no bad one and the S7 end record, with no
    // other command in between.
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        bool given, stale;
        std::string identity;
    } cases[] = {
        {"whole image", {"fla\r", data, data, end}, true, false, kNew},
        {"two lines in one text", {"fla\r", data + data + end}, true, false, kNew},
        {"a bad checksum", {"fla\r", data, SRecord('3', "00101010", "0506", 1) + "\r", end}, true, false, kOld},
        {"cut short", {"fla\r", data, "*IDN?\r", end}, true, false, kOld},
        {"no fla", {data, end}, true, false, kOld},
        {"no data record", {"fla\r", end}, true, false, kOld},
        {"stale version", {"fla\r", data, end}, true, true, kOld},
        {"nothing given", {"fla\r", data, end}, false, false, kOld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingSink sink;
        CSimQylWnd sim(&sink);
        if (c.given)
            sim.SetUpgradeVersions("2.03", "2.00");
        sim.SetStaleVersions(c.stale, 0);
        // No steps are taken between the texts, so the upgrade has to be tracked while parsing and
        // not by the timer that writes the replies.
        for (const std::string& t : c.texts)
            sim.Parse(t);
        sim.Parse("*IDN?\r");
        EXPECT_EQ(Steps(sim, sink, 1), Lines{c.identity});
        // A power cycle keeps what the flash holds.
        sim.PowerCycle();
        // This step takes the ">" that the boot loader writes after a power cycle, so the next
        // step shows the identity alone.
        Steps(sim, sink, 1);
        sim.Parse("*IDN?\r");
        EXPECT_EQ(Steps(sim, sink, 1), Lines{c.identity});
    }
}

// A slave channel runs the new version once its stream has ended; the
// identity's slave field is CH 01's. The version query still answers from
// the channel's flash monitor.
TEST(SimUpgrade, ChannelVersionAfterItsStream)
{
    CRecordingSink sink;
    CSimQylWnd sim(&sink);
    sim.SetUpgradeVersions("2.03", "2.00");
    // Bit n - 1 of the mask stands for channel n, so 1u << 4 marks CH 05. The first argument is
    // the same setting for the master.
    sim.SetStaleVersions(false, 1u << 4);  // CH 05 does not take it
    auto stream = [&](const char* channel) {
        sim.Parse(std::string("#") + channel + "erase\r");
        // Both steps are needed: the second one writes the ">OK" that starts the download, and
        // without it the records below would be rejected.
        Steps(sim, sink, 2);
        sim.Parse(std::string("@") + channel + ":10000000214601360121470136007EFE09D2190140\n\r");
        Steps(sim, sink, 1);
        sim.Parse(std::string("@") + channel + ":00000001FF\n\r");
        Steps(sim, sink, 1);
    };
    // The channel number in a command is hexadecimal, so "1f" is channel 31. Its upgrade leaves
    // the identity alone, because the slave field there follows channel 1.
    stream("1f");
    EXPECT_EQ(sim.ChannelVersion(31), "2.00");
    EXPECT_EQ(sim.ChannelVersion(1), "1.02");
    sim.Parse("*IDN?\r");
    EXPECT_EQ(Steps(sim, sink, 1), Lines{"KELDMORE, QOR40-15, 123123123, 1.08-1.02"});
    stream("05");
    EXPECT_EQ(sim.ChannelVersion(5), "1.02");
    stream("01");
    EXPECT_EQ(sim.ChannelVersion(1), "2.00");
    sim.Parse("*IDN?\r");
    EXPECT_EQ(Steps(sim, sink, 1), Lines{"KELDMORE, QOR40-15, 123123123, 1.08-2.00"});
    sim.Parse("#01vers\r");
    EXPECT_EQ(Steps(sim, sink, 1), Lines{"PN:7049915-03 VER:1.00 "});
}

// A version is one run of digits, optionally followed by a single dot and another run. Both sides
// of the dot need a digit, so ".5" and "2." fail, and signs, commas and letters are refused.
TEST(SimUpgrade, VersionTexts)
{
    for (const char* ok : {"2.03", "1", "10.25"})
        EXPECT_TRUE(CSimQylWnd::IsVersionText(ok)) << ok;
    for (const char* bad : {"", ".5", "2.", "1.2.3", "-1.0", "2,03", "v2"})
        EXPECT_FALSE(CSimQylWnd::IsVersionText(bad)) << bad;
}
