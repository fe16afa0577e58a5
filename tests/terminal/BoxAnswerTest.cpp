// How a terminal run answers the wizard's message boxes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "ui/headless/HeadlessBackend.h"
#include "wizard/StringTable.h"
#include "wizard/Variant.h"
#include "wizard/terminal/BoxPolicy.h"
#include "wizard/terminal/TerminalDriver.h"

namespace {

// Counts occurrences that do not overlap, since each search resumes behind the last match. The
// part must not be empty, or the position would never move on.
size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size()))
        ++n;
    return n;
}

CMessageBoxInfo Box(const std::string& text, unsigned flags)
{
    CMessageBoxInfo info;
    info.text = text;
    info.flags = flags;
    return info;
}

// Built from the same string table the wizard uses, with version numbers put in, so the classifier
// has to recognise the box around changing text.
CMessageBoxInfo Welcome()
{
    return Box(LoadString(IDS_MASTER_FIRMWARE_VERSION) + "2.03\n" + LoadString(IDS_SLAVE_FIRMWARE_VERSION) + "2.00" +
                   LoadString(IDS_CONFIRM_VERSIONS),
               MB_YESNO);
}
// The numbered lines belong to the instruction; the box itself has a single OK button.
CMessageBoxInfo PowerCycle()
{
    return Box("In order to connect to the Master Boot loader application.\n   1. Turn the power to the unit off.\n"
               "   2. Leave the power off.\n   3. Press the OK button.\n   4. Then turn the power back on.",
               MB_OK | MB_ICONWARNING);
}
CMessageBoxInfo CancelEarly() { return Box(LoadString(IDS_CONFIRM_CANCEL), MB_YESNO | MB_ICONWARNING); }
// The second button is the default here, which makes a bare Enter mean No, unlike in the other
// cancel boxes.
CMessageBoxInfo CancelDownload()
{
    return Box(LoadString(IDS_QUIT_DURING_DOWNLOAD), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
}
CMessageBoxInfo CancelSlave() { return Box("Are you sure you want to quit! ", MB_YESNO | MB_ICONWARNING); }
CMessageBoxInfo Unvalidated() { return Box(LoadString(IDS_ALLOW_UNVALIDATED), MB_OKCANCEL | MB_ICONWARNING); }
CMessageBoxInfo Notice() { return Box("Instrument presence not detected!", MB_OK | MB_ICONWARNING); }
CMessageBoxInfo Refusal() { return Box(LoadString(IDS_ONE_INSTANCE), MB_OK); }

// Runs one box at a time through a complete driver. Answer returns the button taken and leaves the
// driver's exit status, message and terminal output in members for the test to check.
class BoxAnswer : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetVariant(g_VariantFyx);
        SetClock(&clock);
    }
    // The clock is a member of the fixture, so the global pointer to it must be dropped before the
    // fixture goes.
    void TearDown() override { SetClock(nullptr); }
    // One box answered by a driver with these options and this terminal.
    int Answer(const CMessageBoxInfo& info, std::vector<std::string> args, bool terminal,
               std::vector<std::string> typed = {})
    {
        CTerminalOptions options;
        std::string error;
        EXPECT_TRUE(options.Parse(args, error)) << error;
        // A new terminal for each box keeps output and unused answers from leaking into the next
        // one. It is a member so that its output can still be read after Answer returns.
        io = std::make_unique<CScriptedTerminal>(false, terminal);
        for (auto& t : typed)
            io->m_answers.push_back(t);
        CTerminalRenderer renderer(*io);
        CTerminalDriver driver(ui, renderer, *io, options);
        int answer = driver.AnswerBox(info);
        // Copied out now because the driver ends with this function. Both are overwritten by each
        // call, so a check on them speaks of the latest box only.
        exit = driver.PendingExit();
        message = driver.Message();
        return answer;
    }

    CManualClock clock{1000};
    CHeadlessBackend ui;
    std::unique_ptr<CScriptedTerminal> io;
    int exit = 0;
    std::string message;
};

// The name, kind and safe answer found here are what the later tests rely on: --yes gives the safe
// answer, and the name appears in the message of a run that stops.
TEST_F(BoxAnswer, BoxesAreKnownByTheirTexts)
{
    // Three different texts share the name "cancel question", yet the safe answer differs:
    // quitting during the download is declined with IDNO, while the other two are confirmed with
    // IDYES.
    const struct {
        const char* name;
        CMessageBoxInfo info;
        EBoxKind kind;
        int safe;
        bool cancel;
    } cases[] = {
        {"welcome confirmation", Welcome(), EBoxKind::Question, IDYES, false},
        {"power-cycle instruction", PowerCycle(), EBoxKind::Instruction, IDOK, false},
        {"cancel question", CancelEarly(), EBoxKind::Question, IDYES, true},
        {"cancel question", CancelDownload(), EBoxKind::Question, IDNO, true},
        {"cancel question", CancelSlave(), EBoxKind::Question, IDYES, true},
        {"confirmation of unvalidated choices", Unvalidated(), EBoxKind::Question, IDOK, false},
        {"\"Instrument presence not detected!\"", Notice(), EBoxKind::Notice, IDOK, false},
        {"another wizard is running", Refusal(), EBoxKind::Notice, IDOK, false},
    };
    for (const auto& c : cases) {
        CBoxClass cls = CBoxPolicy::Classify(c.info);
        EXPECT_EQ(cls.strName, c.name);
        EXPECT_EQ(cls.kind, c.kind) << c.name;
        EXPECT_EQ(cls.nSafeAnswer, c.safe) << c.name;
        EXPECT_EQ(cls.bCancelQuestion, c.cancel) << c.name;
    }
    // Refusal is a plain notice by kind; this extra flag is what tells it from other notices.
    EXPECT_TRUE(CBoxPolicy::Classify(Refusal()).bOtherInstance);
}

TEST_F(BoxAnswer, YesTakesEachBoxsSafeAnswerWithoutAsking)
{
    const struct {
        CMessageBoxInfo info;
        int answer;
    } cases[] = {
        {Welcome(), IDYES}, {PowerCycle(), IDOK}, {CancelEarly(), IDYES},
        {CancelDownload(), IDNO}, {Unvalidated(), IDOK}, {Notice(), IDOK},
    };
    for (const auto& c : cases) {
        // The option must win even where a user could be asked, so each box runs both without and
        // with a terminal.
        for (bool terminal : {false, true}) {
            EXPECT_EQ(Answer(c.info, {"--yes"}, terminal), c.answer) << c.info.text;
            EXPECT_EQ(exit, 0);
            // "Answer 1-" begins the prompt whatever the number of buttons, so its absence shows
            // that no question was put.
            EXPECT_EQ(io->m_strOutput.find("Answer 1-"), std::string::npos) << "--yes asks nothing";
        }
    }
}

TEST_F(BoxAnswer, WithoutTerminalOrYesOnlyNoticesAreAnswered)
{
    EXPECT_EQ(Answer(Notice(), {}, false), IDOK);
    EXPECT_EQ(exit, 0);
    // The refusal is acknowledged like any notice, but unlike the one above it also sets the exit
    // status.
    EXPECT_EQ(Answer(Refusal(), {}, false), IDOK);
    EXPECT_EQ(exit, EXIT_OTHER_INSTANCE);

    // A question or an instruction needs somebody to act on it, so with neither terminal nor --yes
    // the driver returns a value that matches no button and asks for the cancelled exit status.
    // The message has to name both the box and the option that would have answered it.
    for (const CMessageBoxInfo& info : {Welcome(), PowerCycle(), CancelDownload()}) {
        CBoxClass cls = CBoxPolicy::Classify(info);
        int answer = Answer(info, {}, false);
        EXPECT_FALSE(info.Allows(answer)) << "no button: the backend stops the run";
        EXPECT_EQ(exit, EXIT_CANCELLED);
        EXPECT_NE(message.find(cls.strName), std::string::npos) << message;
        EXPECT_NE(message.find("--yes"), std::string::npos) << message;
    }
}

TEST_F(BoxAnswer, TerminalUserPicksByNumberOrNameAndEnterTakesTheDefault)
{
    // CancelDownload has No as its second and default button, so the empty line gives IDNO, while
    // "1" still reaches Yes.
    EXPECT_EQ(Answer(CancelDownload(), {}, true, {""}), IDNO) << "Enter: the default button";
    EXPECT_EQ(Answer(CancelDownload(), {}, true, {"1"}), IDYES);
    EXPECT_EQ(Answer(Welcome(), {}, true, {"no"}), IDNO);
    // With two buttons "3" is out of range and "x" matches no name, so each brings the prompt
    // back; "2" then picks No. That makes the three prompts counted below, and no third choice may
    // be listed.
    EXPECT_EQ(Answer(Welcome(), {}, true, {"3", "x", "2"}), IDNO) << "asked again until an answer fits";
    EXPECT_EQ(io->m_strOutput.find("3)"), std::string::npos);
    EXPECT_EQ(Count(io->m_strOutput, "Answer 1-2"), 3u);
    EXPECT_EQ(Answer(PowerCycle(), {}, true, {""}), IDOK);
    EXPECT_EQ(exit, 0);

    // No typed answers at all means the input has ended, which differs from the empty line above:
    // the default is not taken and the run is cancelled.
    int answer = Answer(Welcome(), {}, true, {});
    EXPECT_FALSE(Welcome().Allows(answer)) << "input ended: nobody can answer";
    EXPECT_EQ(exit, EXIT_CANCELLED);
}

}  // namespace
