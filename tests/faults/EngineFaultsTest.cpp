// The link engine against a misbehaving instrument, one row per fault: what
// the pages see (done, the time-out text, or a wait that never ends), the
// upgrade flags, and which record lines reached the instrument.
#include "EngineRig.h"

#include "records/PackedImage.h"
#include "platform/Format.h"
#include "platform/Resources.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

enum Flow { SLAVE_CH05, SLAVE_CH05_CH06, MASTER, IDENTITY };
enum Outcome { DONE, LOST };

// What the record lines must show beyond the outcome, against the images'
// lines in the order the channels take them.
enum Lines {
    ALL_ONCE,      // every record exactly once, in order
    ALL_IN_ORDER,  // every record in order; a line may follow itself again (re-send)
    FIRST_N,       // exactly the first n records
    FIRST_N_THEN_REPEATS,  // the first n records, then record n+1 again and again
};

struct SRow {
    const char* name;
    const char* faults;
    Flow flow;
    Outcome outcome;
    int flags;    // upgrade flags afterwards
    bool resent;  // some record line was sent more than once
    Lines lines;
    int n;        // for FIRST_N...; -1: the first channel's whole image
};

const SRow kRows[] = {
    {"clean_slave", "", SLAVE_CH05, DONE, 8, false, ALL_ONCE, 0},
    {"clean_two_channels", "", SLAVE_CH05_CH06, DONE, 8, false, ALL_ONCE, 0},
    {"clean_master", "", MASTER, DONE, 2, false, ALL_ONCE, 0},
    // A lost "+" is made up by the re-send after 2000 ms.
    {"dropped_record_reply", "drop=r3", SLAVE_CH05, DONE, 8, true, ALL_IN_ORDER, 0},
    // A "+" later than the re-send rule: the line goes again, the late
    // answer is taken for it; nothing is skipped.
    {"late_record_reply", "delay=r3/2500", SLAVE_CH05, DONE, 8, true, ALL_IN_ORDER, 0},
    {"garbled_record_reply", "garble=r3", SLAVE_CH05, DONE, 8, true, ALL_IN_ORDER, 0},
    // A "+" twice: the second is taken for the next line, which is still
    // sent; no line is skipped or repeated.
    {"double_record_reply", "twice=r3", SLAVE_CH05, DONE, 8, false, ALL_ONCE, 0},
    // "-": the refused line goes again, so nothing is skipped.
    {"refused_record", "nak=r3", SLAVE_CH05, DONE, 8, true, ALL_IN_ORDER, 0},
    // Silent mid-stream: four re-sends a round, and without progress for
    // 20 s the page reports the line lost; the channel is not done.
    {"silent_mid_stream", "stop-after-records=10", SLAVE_CH05, LOST, 0, true, FIRST_N_THEN_REPEATS, 10},
    // Silent in the second channel's stream: the first stays done.
    {"silent_mid_second_channel", "stop-after-records=@", SLAVE_CH05_CH06, LOST, 8, true, FIRST_N_THEN_REPEATS, -5},
    // The adapter pulled out mid-stream: every write fails from then on.
    {"unplugged_mid_stream", "close-after-records=10", SLAVE_CH05, LOST, 0, false, FIRST_N, 11},
    {"slave_jump_unanswered", "drop=~$,drop=~VER:", SLAVE_CH05, LOST, 0, false, FIRST_N, 0},
    {"erase_unanswered", "drop=~!", SLAVE_CH05, LOST, 0, false, FIRST_N, 0},
    // End markers before the end record are no end of the stream: "x*"
    // after a "+" (the bytes arrive as a line of their own), the other end
    // texts, noise that holds a "*".
    {"slave_stray_star", "inject=r20/x*", SLAVE_CH05, DONE, 8, false, ALL_ONCE, 0},
    {"slave_stray_end_texts", "inject=r20/Starting address 0000\\r\\n,inject=r30/S Record End detected\\r\\n",
     SLAVE_CH05, DONE, 8, false, ALL_ONCE, 0},
    // Noise in place of every answer from record 20 on: no line after it
    // is acknowledged, the 20th goes again until the line is lost.
    {"slave_noise_from_record_on", "noise=r20+", SLAVE_CH05, LOST, 0, true, FIRST_N_THEN_REPEATS, 19},
    {"slave_mute_mid_stream", "mute=r20+", SLAVE_CH05, LOST, 0, true, FIRST_N_THEN_REPEATS, 20},
    // Master record replies are not examined, but the instrument must be
    // heard after the end record: one that went quiet (the line still takes
    // every byte, as a serial line does) is no download.
    {"master_silent_mid_stream", "stop-after-records=10", MASTER, LOST, 0, false, ALL_ONCE, 0},
    {"master_mute_mid_stream", "mute=r10+", MASTER, LOST, 0, false, ALL_ONCE, 0},
    // Noise in answer to the identity query fails as silence does.
    {"identity_clean", "", IDENTITY, DONE, 0, false, FIRST_N, 0},
    {"identity_noise", "noise=1", IDENTITY, LOST, 0, false, FIRST_N, 0},
    {"identity_noise_with_dashes", "drop=1,inject=1/\\xB7-\\x9C\\x01-\\xFE\\r\\n", IDENTITY, LOST, 0, false, FIRST_N, 0},
    {"master_unplugged_mid_stream", "close-after-records=10", MASTER, LOST, 0, false, FIRST_N, 11},
    {"master_boot_prompt_late", "delay=1/25000", MASTER, LOST, 0, false, FIRST_N, 0},
    {"master_flash_monitor_unanswered", "drop=~em>", MASTER, LOST, 0, false, FIRST_N, 0},
    {"master_download_start_unanswered", "drop=~now", MASTER, LOST, 0, false, FIRST_N, 0},
};

// The record lines an image holds, decoded here from the embedded resource.
std::vector<std::string> ImageLines(const char* type, bool slave, int channel)
{
    const CResource* res = FindResource(type, "FLASH_DEMO");
    EXPECT_NE(res, nullptr) << type;
    if (!res)
        return {};
    std::string text, error;
    uint32_t count = 0, size = 0;
    size_t stored = 0;
    EXPECT_TRUE(CPackedImage::Decode(res->data, res->size, slave, channel, text, count, size, stored, error)) << error;
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        lines.push_back(text.substr(pos, end - pos) + (slave ? "\n\r" : "\r"));
        pos = end + 2;
    }
    return lines;
}

std::vector<std::string> WithoutRepeats(const std::vector<std::string>& lines)
{
    std::vector<std::string> out;
    for (const std::string& l : lines)
        if (out.empty() || out.back() != l)
            out.push_back(l);
    return out;
}

// A failing row is named, not dumped as bytes.
void PrintTo(const SRow& row, std::ostream* os) { *os << row.name; }

class EngineFaults : public ::testing::TestWithParam<SRow> {};

TEST_P(EngineFaults, OutcomeAndRecordLines)
{
    const SRow& row = GetParam();
    const bool master = row.flow == MASTER;
    std::vector<std::string> image = ImageLines(master ? "KOLV" : "VUSK", !master, 5);
    ASSERT_GT(image.size(), 20u);
    const size_t first = image.size();
    if (row.flow == SLAVE_CH05_CH06) {
        std::vector<std::string> six = ImageLines("VUSK", true, 6);
        image.insert(image.end(), six.begin(), six.end());
    }
    const size_t n = row.n < 0 ? first + static_cast<size_t>(-row.n) : static_cast<size_t>(row.n);

    std::string list = row.faults;
    if (list == "stop-after-records=@")  // n records in: into the second channel's stream
        list = Format("stop-after-records=%zu", n);
    CSimFaults faults;
    std::string error;
    ASSERT_TRUE(faults.Parse(list, error)) << error;

    CEngineRig rig(faults);
    bool done = false;
    if (row.flow == IDENTITY)
        done = rig.RunIdentity();
    else if (master)
        done = rig.RunMaster();
    else if (row.flow == SLAVE_CH05)
        done = rig.RunSlave({5});
    else
        done = rig.RunSlave({5, 6});

    switch (row.outcome) {
    case DONE:
        EXPECT_TRUE(done);
        EXPECT_EQ(rig.strText, "");
        break;
    case LOST:
        EXPECT_FALSE(done);
        EXPECT_EQ(rig.lastWait, CEngineRig::TIMED_OUT);
        EXPECT_EQ(rig.strText, "\n\nSerial communications lost.");
        break;
    }
    int flags = -1;
    rig.m_link.GetUpgradeFlags(flags);
    EXPECT_EQ(flags, row.flags);

    const std::vector<std::string> sent = rig.RecordLines();
    const std::vector<std::string> once = WithoutRepeats(sent);
    EXPECT_EQ(sent.size() != once.size(), row.resent);
    const std::vector<std::string> head(image.begin(), image.begin() + static_cast<long>(std::min(n, image.size())));
    switch (row.lines) {
    case ALL_ONCE:
        EXPECT_EQ(sent, image);
        break;
    case ALL_IN_ORDER:
        EXPECT_EQ(once, image);
        break;
    case FIRST_N:
        EXPECT_EQ(sent, head);
        break;
    case FIRST_N_THEN_REPEATS: {
        ASSERT_GT(sent.size(), n + 2);
        EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + static_cast<long>(n)), head);
        for (size_t i = n; i < sent.size(); ++i)
            EXPECT_EQ(sent[i], image[n]) << i;
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EngineFaults, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<SRow>& info) { return std::string(info.param.name); });

}  // namespace
