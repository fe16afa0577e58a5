// Cutting the serial byte stream into the instrument's commands.
#include "simulator/SimLineSplitter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using K = CSimLineSplitter::Kind;

// Feeds timed pieces of a byte stream to the line splitter and compares the units it cuts with
// tables of expected ones. Split is the driver: it passes in a Chunk at its clock value, collects
// the finished units as Unit values, and asks once more at an end time so that units completed by
// waiting show up too. Time is a plain number handed in by the test, so no case has to sleep.
struct Chunk {
    std::string bytes;
    uint32_t at;  // clock ms
};

struct Unit {
    std::string text;
    K kind;
    bool operator==(const Unit& o) const { return text == o.text && kind == o.kind; }
};

// Lets a failed comparison print the unit readably: control bytes appear as hex escapes, a CR as
// \xd, followed by the kind's number.
std::ostream& operator<<(std::ostream& os, const Unit& u)
{
    os << '{';
    for (unsigned char c : u.text) {
        if (c < 0x20)
            os << "\\x" << std::hex << static_cast<int>(c) << std::dec;
        else
            os << c;
    }
    return os << ", " << static_cast<int>(u.kind) << '}';
}

// Feeds the chunks in order, collecting what Next gives right after each
// one, and finally at `end`.
std::vector<Unit> Split(const std::vector<Chunk>& chunks, uint32_t end)
{
    // 200 ms is the quiet time after which unfinished text is given out as it stands; the rows
    // ending at 199 and 200 rest on it.
    CSimLineSplitter splitter(200);
    std::vector<Unit> out;
    // One Feed can complete several units, as "a\rb\r" does, so Next is called until it has no
    // more.
    auto drain = [&](uint32_t now) {
        std::string text;
        K kind;
        while (splitter.Next(text, kind, now))
            out.push_back({text, kind});
    };
    for (const Chunk& c : chunks) {
        splitter.Feed(c.bytes.data(), c.bytes.size(), c.at);
        drain(c.at);
    }
    drain(end);
    return out;
}

TEST(SimLineSplitter, CutsCommandsAsTheInstrumentsLineDelivers)
{
    // SOH stands in a literal of its own because a hex escape takes in every hex digit that
    // follows; "\x01020AD3" would not be SOH and then text.
    const std::string frame = std::string("\x01") + "020AD3" + "\x03";
    // A bare CR is held for 20 ms in case its LF follows: nothing comes at 19, the command at 20.
    // An empty chunk only moves the clock, so in the dropped-LF row "m\r" is given out at 25 and
    // the LF at 500 no longer belongs to it.
    struct Row {
        const char* name;
        std::vector<Chunk> chunks;
        uint32_t end;
        std::vector<Unit> units;
    } rows[] = {
        {"CR ends a command", {{"*IDN?\r", 0}}, 20, {{"*IDN?\r", K::TEXT}}},
        {"CR waits briefly for its LF", {{"*IDN?\r", 0}}, 19, {}},
        {"CR LF together", {{"m\r\n", 0}}, 0, {{"m\r\n", K::TEXT}}},
        {"LF arriving late joins its CR", {{"m\r", 0}, {"\n", 5}}, 5, {{"m\r\n", K::TEXT}}},
        {"LF after the grace is dropped",
         {{"m\r", 0}, {"", 25}, {"\n*IDN?\r\n", 500}},
         500,
         {{"m\r", K::TEXT}, {"*IDN?\r\n", K::TEXT}}},
        {"two commands in one read", {{"a\rb\r", 0}}, 30, {{"a\r", K::TEXT}, {"b\r", K::TEXT}}},
        {"a command in pieces", {{"*ID", 0}, {"N?", 50}, {"\r", 100}}, 120, {{"*IDN?\r", K::TEXT}}},
        {"slave record LF CR", {{"@05:10000000AA\n\r@05:00000001FF\n\r", 0}}, 30,
         {{"@05:10000000AA\n\r", K::TEXT}, {"@05:00000001FF\n\r", K::TEXT}}},
        {"break-in", {{"\x01\x03\x01", 0}}, 0, {{"\x01\x03\x01", K::BREAK_IN}}},
        {"break-in in pieces", {{"\x01", 0}, {"\x03", 10}, {"\x01", 20}}, 20, {{"\x01\x03\x01", K::BREAK_IN}}},
        {"line clear then boot frame", {{"\x03", 0}, {frame, 5}}, 5,
         {{"\x03", K::LINE_CLEAR}, {frame, K::BOOT_FRAME}}},
        {"line clear and frame together", {{"\x03" + frame, 0}}, 0,
         {{"\x03", K::LINE_CLEAR}, {frame, K::BOOT_FRAME}}},
        {"frame in pieces", {{"\x01" "02", 0}, {"0AD3\x03", 30}}, 30, {{frame, K::BOOT_FRAME}}},
        {"text before a control byte", {{"abc\x01\x03\x01", 0}}, 0,
         {{"abc", K::TEXT}, {"\x01\x03\x01", K::BREAK_IN}}},
        {"no line end: after the quiet time", {{"SYST:DEBUG:CLEARFLASH '1234'", 0}}, 200,
         {{"SYST:DEBUG:CLEARFLASH '1234'", K::TEXT}}},
        {"no line end: not before it", {{"SYST:DEBUG:CLEARFLASH '1234'", 0}}, 199, {}},
        {"quiet time counts from the last byte", {{"abc", 0}, {"def", 150}}, 349, {}},
        {"stray SOH", {{"\x01x\r\n", 0}}, 0, {{"\x01", K::TEXT}, {"x\r\n", K::TEXT}}},
        {"lone SOH after the quiet time", {{"\x01", 0}}, 200, {{"\x01", K::TEXT}}},
        {"unfinished frame after the quiet time", {{"\x01" "02", 0}}, 200, {{"\x01" "02", K::TEXT}}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Split(r.chunks, r.end), r.units) << r.name;
}

TEST(SimLineSplitter, NeverHoldsMoreThanOneMailboxTextInAUnit)
{
    std::string flood(5000, 'x');
    // The text has no line end, yet full units come out at time 0 without waiting. The shorter
    // rest is held until the quiet time ends.
    std::vector<Unit> got = Split({{flood, 0}}, 0);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text.size(), CSimLineSplitter::kMaxUnit);
    EXPECT_EQ(got[1].text.size(), CSimLineSplitter::kMaxUnit);
    got = Split({{flood, 0}}, 200);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].text.size(), 5000 - 2 * CSimLineSplitter::kMaxUnit);
}

TEST(SimLineSplitter, TellsWhenAnUnfinishedUnitIsDue)
{
    CSimLineSplitter s(200);
    // -1 means nothing is held, so there is nothing to wait for.
    EXPECT_EQ(s.MsUntilDue(0), -1);
    s.Feed("abc", 3, 1000);
    EXPECT_EQ(s.MsUntilDue(1050), 150);
    // 300 ms have passed since the last byte, more than the 200 allowed; overdue gives 0, not a
    // negative number.
    EXPECT_EQ(s.MsUntilDue(1300), 0);
    s.Feed("\r", 1, 1300);
    // The CR changes the wait from the quiet time to the shorter grace for an LF, of which 5 ms
    // are used up.
    EXPECT_EQ(s.MsUntilDue(1305), static_cast<int32_t>(CSimLineSplitter::kLfGrace - 5));
    // Clock wrap-around.
    CSimLineSplitter w(200);
    w.Feed("abc", 3, 0xFFFFFFF0u);
    // From 0xFFFFFFF0 to 0x10 is 32 ms in unsigned arithmetic, which leaves 200 - 32 = 168.
    EXPECT_EQ(w.MsUntilDue(0x10), 168);
}

TEST(SimLineSplitter, RecognisesTheSlaveBootFrame)
{
    // The last two digits are the low byte of the sum of the characters before them: '0' + '2' +
    // '0' + 'A' is 0x30 + 0x32 + 0x30 + 0x41 = 0xD3. The channel is hex, so "1F" is 31. "020BD4"
    // has a correct sum and fails for its command code alone.
    struct Row {
        std::string unit;
        bool ok;
        int channel;
    } rows[] = {
        {"\x01" "020AD3\x03", true, 2},
        {"\x01" "050AD6\x03", true, 5},
        {"\x01" "1F0AE8\x03", true, 31},
        {"\x01" "020AD4\x03", false, 0},  // checksum
        {"\x01" "020BD4\x03", false, 0},  // another command code
        {"\x01" "020AD\x03", false, 0},   // short
        {"\x01" "020AD3", false, 0},      // no ETX
        {"slaveboots\r", false, 0},
    };
    for (const Row& r : rows) {
        int channel = 0;
        EXPECT_EQ(CSimLineSplitter::IsSlaveBootFrame(r.unit, &channel), r.ok) << r.unit;
        // The channel is compared for accepted frames only; nothing is expected of it after a
        // refusal.
        if (r.ok) {
            EXPECT_EQ(channel, r.channel) << r.unit;
        }
    }
}

}  // namespace
