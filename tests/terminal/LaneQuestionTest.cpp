// A lane's questions as a station reads them: what the terminal prompts ask
// travels in the progress stream's "ask" event as data (the question, each
// answer's label and reply, the default), and the reply the station sends
// for a button is the one the prompt takes for it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#if defined(PROGRESS_SCHEMA)
#include <chrono>
#include <fstream>

#include "ChildProcess.h"
#include "TestTempDir.h"
#endif
#include "station/LaneState.h"
#include "ui/MessageBoxInfo.h"
#include "ui/UiDefs.h"
#include "wizard/Variant.h"
#include "wizard/terminal/ProgressStream.h"
#include "wizard/terminal/TerminalIo.h"
#include "wizard/terminal/TerminalPrompts.h"

namespace {

// One answer reduced to what the test compares, so that whole lists can be checked with a single
// EXPECT_EQ.
struct SAnswerSeen {
    std::string label, reply;
    bool isDefault;
    bool operator==(const SAnswerSeen& o) const
    {
        return label == o.label && reply == o.reply && isDefault == o.isDefault;
    }
};
// Lets a failed comparison print readable answers, such as "Yes=1*" for a default button Yes whose
// reply is "1".
void PrintTo(const SAnswerSeen& a, std::ostream* os) { *os << a.label << "=" << a.reply << (a.isDefault ? "*" : ""); }

CMessageBoxInfo Box(const std::string& text, unsigned flags)
{
    CMessageBoxInfo info;
    info.text = text;
    info.flags = flags;
    return info;
}

// One prompt and what must come of it. The pressed value is an index into the answers, counted
// from 0, not the text that is sent.
struct SQuestionRow {
    const char* name;
    std::function<std::string(CTerminalPrompts&)> ask;  // what the prompt took, as text
    std::string question;
    std::vector<SAnswerSeen> answers;
    size_t pressed;             // the button the operator presses
    std::string taken;          // what the prompt took for it
};

// The name is enough to identify a row; its std::function member has no useful printed form.
void PrintTo(const SQuestionRow& row, std::ostream* os) { *os << row.name; }

class LaneQuestion : public ::testing::TestWithParam<SQuestionRow> {
protected:
    void SetUp() override { SetVariant(g_VariantFyx); }
};

// Follows one question all the way round: the prompt asks, the stream writes an event, the lane
// reads it, and the reply of the pressed button goes back to the prompt as typed input. Comparing
// both the lane's view and the prompt's result catches a label or reply that the two sides
// understand differently.
TEST_P(LaneQuestion, TheStationShowsTheAnswersThePromptTakes)
{
    const SQuestionRow& row = GetParam();
    std::vector<std::string> lines;
    CProgressStream stream([&](const std::string& line) { lines.push_back(line); });
    CScriptedTerminal io(false, false);
    CLaneState lane("/dev/pts/3");
    // The station reads the event; the reply of the button pressed is the
    // lane's next line.
    io.AnswersFromInput([&](const std::string& prompt, const std::string& question,
                            const std::vector<SAskAnswer>& answers) {
        stream.Asked(prompt, question, answers);
        // A failed ASSERT here leaves only the callback, not the test. No answer is queued then,
        // and the checks after the prompt still run.
        ASSERT_FALSE(lines.empty());
        ASSERT_TRUE(lane.Apply(lines.back())) << lines.back();
        ASSERT_TRUE(lane.Asking());
        // Guards the index below when the event carried fewer answers than the row expects.
        ASSERT_LT(row.pressed, lane.AskAnswers().size());
        io.m_answers.push_back(lane.AskAnswers()[row.pressed].strReply);
    });
    CTerminalPrompts prompts(io);
    const std::string taken = row.ask(prompts);

    // Nothing is applied to the lane after the question, so it still holds the text and answers to
    // compare.
    EXPECT_EQ(lane.AskText(), row.question);
    std::vector<SAnswerSeen> got;
    for (const SLaneAnswer& a : lane.AskAnswers())
        got.push_back({a.strLabel, a.strReply, a.bDefault});
    EXPECT_EQ(got, row.answers);
    EXPECT_EQ(taken, row.taken);
#if defined(PROGRESS_SCHEMA)
    // The events as documented: the maintained validator's verdict.
    CTestTempDir dir("lane-question");
    const std::string path = dir / "stream.jsonl";
    {
        // The inner block closes the file, so that all lines are written out before the validator
        // opens it.
        std::ofstream out(path);
        for (const std::string& line : lines)
            out << line << "\n";
    }
    CChildProcess check;
    ASSERT_TRUE(check.Spawn({"/usr/bin/python3", RECORD_VALIDATOR, PROGRESS_SCHEMA, path}));
    std::string out;
    // Exit status 0 is the validator's approval; its output and errors are shown otherwise.
    EXPECT_EQ(check.RunToEnd(out, std::chrono::seconds(60)), 0) << out << check.Errors();
#endif
}

const std::string kPowerCycle =
    "In order to connect to the Master Boot loader application.\n   1. Turn the power to the unit off.\n"
    "   2. Press the OK button.";

// Turns the button taken into text so that all rows can compare strings. "ended" stands for a
// prompt that got no answer and cannot be mistaken for a button number.
std::string BoxAnswer(CTerminalPrompts& p, const CMessageBoxInfo& info)
{
    std::optional<int> a = p.AskBoxAnswer(info);
    return a ? std::to_string(*a) : "ended";
}

// Replies are what a user would type, not what the prompt returns. In box_yes_no, button 1 is No,
// its reply is "2" and the prompt gives IDNO; in choice, the second port replies "2" but the
// result is the index 1.
INSTANTIATE_TEST_SUITE_P(
    Prompts, LaneQuestion,
    ::testing::Values(
        SQuestionRow{"box_yes_no", [](CTerminalPrompts& p) { return BoxAnswer(p, Box("Do you want to Continue?", MB_YESNO)); },
                     "Do you want to Continue?", {{"Yes", "1", true}, {"No", "2", false}}, 1, std::to_string(IDNO)},
        // Numbered steps in a box's text stay its text; they are no answers.
        SQuestionRow{"box_ok_with_steps",
                     [](CTerminalPrompts& p) { return BoxAnswer(p, Box(kPowerCycle, MB_OK | MB_ICONWARNING)); },
                     kPowerCycle, {{"OK", "1", true}}, 0, std::to_string(IDOK)},
        SQuestionRow{"box_default_no",
                     [](CTerminalPrompts& p) {
                         // The default is No and the row presses Yes, so the result proves that
                         // the reply was used and not the default.
                         return BoxAnswer(p, Box("Quitting during the download?", MB_YESNO | MB_DEFBUTTON2));
                     },
                     "Quitting during the download?", {{"Yes", "1", false}, {"No", "2", true}}, 0,
                     std::to_string(IDYES)},
        SQuestionRow{"yes_no",
                     [](CTerminalPrompts& p) {
                         // This prompt takes letters where the boxes take numbers, so the replies
                         // are "y" and "n".
                         std::optional<bool> a = p.AskYesNo("Upgrade the master application?", false);
                         return a ? (*a ? "yes" : "no") : "ended";
                     },
                     "Upgrade the master application?", {{"Yes", "y", false}, {"No", "n", true}}, 0, "yes"},
        SQuestionRow{"choice",
                     [](CTerminalPrompts& p) { return std::to_string(p.AskChoice("Which port?", {"COM1", "COM2"}, 0)); },
                     "Which port?", {{"COM1", "1", true}, {"COM2", "2", false}}, 1, "1"},
        SQuestionRow{"channels",
                     [](CTerminalPrompts& p) {
                         // The only button offers the default, channel 1, and its reply is the
                         // empty line that accepts it. The first two channel flags are joined as
                         // text, so "10" means channel 1 chosen and channel 2 not.
                         auto channels = p.AskChannels(true);
                         return channels ? std::to_string((*channels)[0]) + std::to_string((*channels)[1]) : "ended";
                     },
                     "Slave channels to upgrade", {{"Channel 1", "", true}}, 0, "10"}),
    [](const ::testing::TestParamInfo<SQuestionRow>& info) { return std::string(info.param.name); });

}  // namespace
