// The connect page, the two download pages and FormatTimeRemaining, against
// the simulated instrument on a manual clock.
#include "LaterPagesFixture.h"
#include "wizard/StreamProgress.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

using namespace laterpages;

namespace {

const std::string kWait = "Please wait while the Wizard downloads code...";

bool IsSRecordLine(const std::string& unit)
{
    // The digit after the S keeps commands out of the count: "SYST1:UPGRADE" also starts with S,
    // but its second character is a letter. The cast is needed because isdigit is undefined for
    // negative char values.
    return unit.size() > 2 && unit[0] == 'S' && std::isdigit(static_cast<unsigned char>(unit[1]));
}

// The commands that address a slave channel, in order, repeats folded:
// "U1" upgrade, "B5" boot, "E31" erase.
std::vector<std::string> ChannelCommands(const std::vector<std::string>& units)
{
    // Each unit gives at most one event and units of other kinds give none, so the result shows
    // the order of channel work without the records between.
    std::vector<std::string> out;
    for (const std::string& u : units) {
        int ch = 0;
        std::string ev;
        unsigned hex = 0;
        if (std::sscanf(u.c_str(), "SYST%d:UPGRADE", &ch) == 1)
            ev = Format("U%d", ch);
        else if (CSimLineSplitter::IsSlaveBootFrame(u, &ch))
            ev = Format("B%d", ch);
        else if (u.size() > 6 && u[0] == '#' && u.find("erase") == 3 && std::sscanf(u.c_str(), "#%2x", &hex) == 1)
            ev = Format("E%u", hex);
        // Only neighbours are folded: U1, U1, B5 becomes U1, B5, while a U1 that came after the B5
        // would be listed again and so fail a comparison of the order.
        if (!ev.empty() && (out.empty() || out.back() != ev))
            out.push_back(ev);
    }
    return out;
}

size_t CountWithPrefix(const std::vector<std::string>& units, const std::string& prefix)
{
    size_t n = 0;
    // compare looks at no more than the first prefix.size() characters; a unit shorter than the
    // prefix compares unequal and is not counted.
    for (const std::string& u : units)
        if (u.compare(0, prefix.size(), prefix) == 0)
            ++n;
    return n;
}

}  // namespace

// --- FormatTimeRemaining -------------------------------------------------------

TEST(FormatTimeRemaining, Forms)
{
    // The seconds are cut, not rounded: 59.5 gives 59 and 1.9 gives 1, in the singular. 270 splits
    // into 4 * 60 + 30. The fraction alone decides the end: 1.0 is finished even with 500 seconds
    // left, while 0.999 with 0 seconds is not.
    struct Case {
        double fraction, seconds;
        const char* text;
    } cases[] = {
        {0.1, 270, "Estimated Time Remaining:  4 minutes, 30 seconds"},
        {0.5, 61, "Estimated Time Remaining:  1 minute, 1 second"},
        {0.5, 120, "Estimated Time Remaining:  2 minutes, 0 seconds"},
        {0.5, 59.5, "Estimated Time Remaining:  59 seconds"},
        {0.5, 1.9, "Estimated Time Remaining:  1 second"},
        {0.5, 0.4, "Estimated Time Remaining:  Less than a second"},
        {0.999, 0, "Estimated Time Remaining:  Less than a second"},
        {1.0, 0, "Finished !!!"},
        {1.0, 500, "Finished !!!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatTimeRemaining(c.fraction, c.seconds), c.text) << c.fraction << " " << c.seconds;
}

// --- connect page ------------------------------------------------------------

TEST_F(LaterPagesTest, ConnectTextGrowsStepByStepToTheCompletionSentence)
{
    Build(CONNECT | FINISH);
    // The recorder is attached after Build, which already put the opening text on the page, and
    // before Show, so it holds just what the sequence changes.
    CTextRecorder rec(IDC_PAGE_TEXT);
    ui.AddObserver(&rec);
    Show(*connect);
    // The sequence waits for the operator's box before it starts.
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    // The answerer from SetUp looks for "Turn the power" in this box and schedules the power
    // cycle, without which the sequence below would have no booting instrument to catch.
    EXPECT_NE(ui.MessageBoxes()[0].info.text.find("1. Turn the power to the unit off."), std::string::npos);
    EXPECT_EQ(ui.MessageBoxes()[0].info.Icon(), MB_ICONWARNING);
    EXPECT_TRUE(rec.texts.empty());

    ASSERT_TRUE(RunUntil([&] { return Stopped(*connect); }, 60000));
    ui.RemoveObserver(&rec);
    std::string t = Variant().pszConnectText;
    std::vector<std::string> expected;
    // Each part is appended to t and the whole of t is stored, so the list holds seven growing
    // texts: the opening text plus the first part, then that plus "OK", and so on. A step that
    // rewrote the page or skipped an update would break the match.
    for (const std::string& part :
         {"\n" + LoadString(IDS_CONNECTING), std::string("OK"), LoadString(IDS_JUMPING_MASTER_FMON), std::string("OK"),
          std::string("\nPlease wait for system to boot..."), std::string("OK"), LoadString(IDS_MASTER_FMON_REACHED)})
        expected.push_back(t += part);
    EXPECT_EQ(rec.texts, expected);
    EXPECT_EQ(rec.waits, std::vector<uint32_t>{10000});
    // A depth of zero means each wait cursor the sequence put up was also taken down.
    EXPECT_EQ(ui.WaitCursorDepth(), 0);
    EXPECT_EQ(line.speeds.back(), 115200);
    EXPECT_EQ(line.Sim().MasterMode(), 100);
    EXPECT_TRUE(Button(ID_WIZNEXT).enabled);
    EXPECT_TRUE(Button(ID_WIZNEXT).isDefault);
    EXPECT_FALSE(Button(ID_WIZBACK).visible);
    EXPECT_EQ(connect->GetHelpID(), 104);
}

TEST_F(LaterPagesTest, ConnectTimesOutWithNothingConnectedAndRetryStartsAtTheBootPrompt)
{
    Build(CONNECT | FINISH);
    // With the line unplugged and no power cycle scheduled from the box, nothing can answer, so
    // the sequence can end only by its time-out.
    line.bUnplugged = true;
    m_bPowerCycleOnBox = false;
    Show(*connect);
    uint32_t start = GetTickCount();
    ASSERT_TRUE(RunUntil([&] { return Stopped(*connect); }, 60000));
    // The time is read from the manual clock and covers the run from Show to the stop. The upper
    // bound leaves one second for the steps around the time-out of about 20 seconds.
    EXPECT_GT(GetTickCount() - start, 20000u);
    EXPECT_LT(GetTickCount() - start, 21000u);
    std::string text = PageText(*connect);
    EXPECT_EQ(text,
              std::string(Variant().pszConnectText) + "\n" + LoadString(IDS_CONNECTING) + LoadString(IDS_LINK_LOST));
    EXPECT_TRUE(connect->LinkLost());
    EXPECT_FALSE(Button(ID_WIZNEXT).enabled);
    EXPECT_FALSE(Button(ID_WIZBACK).visible);
    EXPECT_TRUE(Button(IDC_RETRY).enabled);
    // Nothing moves on by itself after a failure.
    ASSERT_TRUE(ui.RunFor(30000));
    EXPECT_EQ(PageText(*connect), text);

    line.bUnplugged = false;
    m_bPowerCycleOnBox = true;
    // The first run's box is dropped so that the count after the click covers Retry's box alone.
    ui.ClearMessageBoxes();
    CTextRecorder rec(IDC_PAGE_TEXT);
    ui.AddObserver(&rec);
    ASSERT_TRUE(ui.Click(IDC_RETRY));
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    // Retry replaces the opening text with a single newline instead of appending to the failed
    // run's text.
    EXPECT_EQ(PageText(*connect), "\n");
    EXPECT_FALSE(connect->LinkLost()) << "Retry starts the sequence afresh";
    ASSERT_TRUE(RunUntil([&] { return Stopped(*connect); }, 60000));
    ui.RemoveObserver(&rec);
    ASSERT_FALSE(rec.texts.empty());
    EXPECT_EQ(rec.texts.front(), "\n");
    // Two newlines lead the text: one is what Retry left on the page, the other starts the
    // connecting line, just as it does in the first run.
    EXPECT_EQ(PageText(*connect), "\n\n" + LoadString(IDS_CONNECTING) + "OK" + LoadString(IDS_JUMPING_MASTER_FMON) +
                                      "OK\nPlease wait for system to boot...OK" + LoadString(IDS_MASTER_FMON_REACHED));
    EXPECT_TRUE(Button(ID_WIZNEXT).enabled);
    // Retry stays available after a completed sequence and keeps Next.
    EXPECT_TRUE(Button(IDC_RETRY).enabled);
}

TEST_F(LaterPagesTest, ConnectWithoutPresenceSkipsTheBootPromptAndTheJump)
{
    // The flag has to be set before Show, since it decides which step the page starts with. SetUp
    // clears it again for each test, so an assertion that ends this one early does not carry it
    // into the next.
    g_InstrumentLink.m_bNoPresence = 1;
    Build(CONNECT | FINISH);
    Show(*connect);
    ASSERT_TRUE(RunUntil([&] { return Stopped(*connect); }, 60000));
    // The first "OK" follows the opening text directly: the connecting and jumping lines are
    // missing because those steps were left out, and the empty command list below confirms that
    // nothing was sent for them.
    EXPECT_EQ(PageText(*connect), std::string(Variant().pszConnectText) +
                                      "OK\nPlease wait for system to boot...OK" + LoadString(IDS_MASTER_FMON_REACHED));
    EXPECT_TRUE(line.Commands().empty());
    EXPECT_TRUE(Button(ID_WIZNEXT).enabled);
    g_InstrumentLink.m_bNoPresence = 0;
}

TEST_F(LaterPagesTest, ConnectInVariantOneAsksNothingAndHasNoRetry)
{
    // The variant must be chosen before Build, because the page takes its text and its controls
    // from it when it is created. TearDown puts the usual variant back.
    SetVariant(g_VariantQor);
    Build(CONNECT | FINISH);
    EXPECT_EQ(connect->GetDlgItem(IDC_RETRY), nullptr);
    EXPECT_EQ(PageText(*connect), "Please cycle the power to the Qor so the Wizard can connect !!!");
    // No box appears in this variant, so the answerer never gets to schedule the power cycle; the
    // test does it itself before the page starts to listen.
    line.PowerCycleAfter(1000);
    Show(*connect);
    EXPECT_TRUE(ui.MessageBoxes().empty());
    ASSERT_TRUE(RunUntil([&] { return Stopped(*connect); }, 60000));
    EXPECT_EQ(PageText(*connect), "Please cycle the power to the Qor so the Wizard can connect !!!\n" +
                                      LoadString(IDS_CONNECTING) + "OK" + LoadString(IDS_JUMPING_MASTER_FMON) +
                                      "OK\nPlease wait for system to boot...OK" + LoadString(IDS_MASTER_FMON_REACHED));
}

TEST_F(LaterPagesTest, CancelAsksTheDownloadQuestionOnlyWhileRunning)
{
    Build(CONNECT | SLAVE | FINISH);
    Show(*connect);
    // Waiting for this step makes sure the sequence is under way when Cancel is clicked; which
    // question is asked depends on that.
    ASSERT_TRUE(RunUntil([&] { return connect->Step() == CDownloadPage::STEP_AWAIT_BOOT_PROMPT; }, 5000));
    ui.ClearMessageBoxes();
    AnswerQuestionsWith(IDNO);
    ui.Click(IDCANCEL);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    // This refers to an entry in the backend's own list, so it must not be used after the next
    // ClearMessageBoxes.
    const CMessageBoxInfo& running = ui.MessageBoxes()[0].info;
    EXPECT_EQ(running.text, LoadString(IDS_QUIT_DURING_DOWNLOAD));
    EXPECT_EQ(running.Buttons(), MB_YESNO);
    EXPECT_EQ(running.Icon(), MB_ICONWARNING);
    EXPECT_EQ(running.DefaultAnswer(), IDNO);
    EXPECT_FALSE(m_pSheet->IsEnded());

    ASSERT_TRUE(RunUntil([&] { return Stopped(*connect); }, 60000));
    ui.ClearMessageBoxes();
    ui.Click(IDCANCEL);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].info.text, LoadString(IDS_CONFIRM_CANCEL));
    // The default turns round with the state: No while a sequence runs, where a stray Enter would
    // break it off, and Yes once it has ended.
    EXPECT_EQ(ui.MessageBoxes()[0].info.DefaultAnswer(), IDYES);

    // The slave page asks its own question when idle, before its first step.
    Choose({1});
    // No loop time passes between Show and the click, so the slave page has not taken its first
    // step and still counts as idle.
    Show(*slave);
    ui.ClearMessageBoxes();
    ui.Click(IDCANCEL);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].info.text, "Are you sure you want to quit! ");
    EXPECT_EQ(ui.MessageBoxes()[0].info.Icon(), MB_ICONWARNING);
    ASSERT_TRUE(RunUntil([&] { return slave->Step() == CVuskTargetPage::STEP_AWAIT_UPGRADE; }, 5000));
    ui.ClearMessageBoxes();
    AnswerQuestionsWith(IDYES);
    ui.Click(IDCANCEL);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].info.text, LoadString(IDS_QUIT_DURING_DOWNLOAD));
    EXPECT_EQ(ui.MessageBoxes()[0].info.DefaultAnswer(), IDNO);
    // Yes lets the wizard close.
    EXPECT_TRUE(m_pSheet->IsEnded() || ui.TopWindow() != m_pSheet.get());
}

// --- master download page ---------------------------------------------------------

namespace {

// Records the time text with the counter text shown when it changed.
class CProgressRecorder : public CHeadlessObserver {
public:
    // A time text is stored with the counter text seen last. The pairing therefore relies on the
    // page writing the counter before the time within one tick; in the other order each time would
    // be paired with the count before it.
    void ControlChanged(CUiWindow&, CControl& control, unsigned what) override
    {
        if (!(what & CC_TEXT))
            return;
        if (control.GetDlgCtrlID() == IDC_RECORD_COUNTER)
            counter = control.GetWindowText();
        if (control.GetDlgCtrlID() == IDC_TIME_REMAINING)
            times.push_back({counter, control.GetWindowText()});
    }
    void Waiting(uint32_t ms) override { waits.push_back(ms); }
    std::string counter;
    std::vector<std::pair<std::string, std::string>> times;
    std::vector<uint32_t> waits;
};

}  // namespace

TEST_F(LaterPagesTest, MasterDownloadStreamsEveryRecordAndEndsBeforeTheFinishPage)
{
    Build(MASTER | FINISH);
    CProgressRecorder rec;
    ui.AddObserver(&rec);
    Show(*master);
    // The question is put in the middle of the stream and answered with No, so the full count
    // checked further down also shows that an interrupted Cancel loses no record.
    ASSERT_TRUE(RunUntil([&] { return master->Step() == CKolvTargetPage::STEP_STREAM; }, 10000));
    AnswerQuestionsWith(IDNO);
    ui.Click(IDCANCEL);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].info.text, LoadString(IDS_QUIT_DURING_DOWNLOAD));
    EXPECT_EQ(ui.MessageBoxes()[0].info.DefaultAnswer(), IDNO);

    ASSERT_TRUE(RunUntil([&] { return Stopped(*master); }, 900000));
    ui.RemoveObserver(&rec);
    EXPECT_EQ(PageText(*master), kWait + "\n" + LoadString(IDS_DOWNLOADING_RECORDS_LINE) +
                                     "OK\nPlease wait (30 secs) for system to boot...OK" +
                                     LoadString(IDS_DOWNLOAD_COMPLETE));
    EXPECT_EQ(rec.waits, std::vector<uint32_t>{40000});

    int count = g_InstrumentLink.GetRecordCount();
    int sent = g_InstrumentLink.GetLinesSent();
    ASSERT_GT(count, 100);
    // The shipped master images announce one record more than they hold;
    // the counter and the bar count the lines that go out, so a whole
    // stream ends full, not one record short.
    EXPECT_EQ(sent, count - 1);
    EXPECT_EQ(master->GetDlgItemText(IDC_RECORD_COUNTER), Format("S-records: %4d/%d", sent, sent));
    // Both start at -1, a value no filled range would have here, so a GetRange that wrote nothing
    // could not pass.
    int lower = -1, upper = -1;
    master->GetDlgItem(IDC_TARGET_PROGRESS)->GetRange(lower, upper);
    EXPECT_EQ(upper, sent);
    EXPECT_EQ(master->GetDlgItem(IDC_TARGET_PROGRESS)->GetPos(), sent);

    // Every record reached the instrument once, and it took them all.
    size_t lines = 0;
    // This counts at the instrument's end of the line, independently of the link's own counter;
    // the two agree only if no record was lost or sent twice.
    for (const std::string& u : line.Commands())
        lines += IsSRecordLine(u) ? 1 : 0;
    EXPECT_EQ(lines, static_cast<size_t>(sent));

    // Nothing is estimated at 2 % or less; past that every tick estimates.
    ASSERT_GT(rec.times.size(), 100u);
    // The limit itself is excluded: with 1000 records, 20 is exactly 2 % and may show no estimate,
    // and 21 is the first that may.
    for (const auto& [counter, time] : rec.times) {
        int shown = 0, total = 0;
        ASSERT_EQ(std::sscanf(counter.c_str(), "S-records: %d/%d", &shown, &total), 2) << counter;
        EXPECT_GT(static_cast<double>(shown) / total, 0.02) << counter;
        // The counter alone tells which text is due. For the estimates, rfind with position 0 can
        // match only at the very start, which makes it a test for the prefix.
        if (shown == total)
            EXPECT_EQ(time, "Finished !!!") << counter;  // every line went out
        else
            EXPECT_EQ(time.rfind("Estimated Time Remaining:  ", 0), 0u) << time;
    }
    EXPECT_EQ(rec.times.back().second, "Finished !!!");
    int firstShown = 0, total = 0;
    std::sscanf(rec.times.front().first.c_str(), "S-records: %d/%d", &firstShown, &total);
    // The upper side of the same limit: the first estimate must come soon after 2 %, for 1000
    // records before the 30th.
    EXPECT_LT(static_cast<double>(firstShown) / total, 0.03);

    int flags = 0;
    g_InstrumentLink.GetUpgradeFlags(flags);
    // A finished master download shows in the bit of value 2; the slave tests look at the bit of
    // value 8 in the same flags.
    EXPECT_TRUE(flags & 2);
    // No slave page was built, so the finish page comes next and the button says so; with a slave
    // page behind the master it reads "&Next >".
    EXPECT_EQ(Button(ID_WIZNEXT).text, "&Finish");
    EXPECT_TRUE(Button(ID_WIZNEXT).enabled);
    EXPECT_TRUE(Button(ID_WIZNEXT).isDefault);
    EXPECT_FALSE(Button(IDCANCEL).visible);
    EXPECT_FALSE(Button(ID_WIZBACK).visible);
}

TEST_F(LaterPagesTest, UnattendedMasterDownloadMovesOnThreeSecondsAfterTheEnd)
{
    Build(MASTER | SLAVE | FINISH);
    Choose({1});
    g_bUnattended = 1;
    Show(*master);
    ASSERT_TRUE(RunUntil([&] { return Stopped(*master); }, 900000));
    // Only the end of the text is compared, as the lines before it are the same steps that the
    // attended test checks in full.
    EXPECT_EQ(PageText(*master).substr(PageText(*master).size() - LoadString(IDS_DOWNLOAD_COMPLETE_NEXT).size()),
              LoadString(IDS_DOWNLOAD_COMPLETE_NEXT));
    EXPECT_EQ(Button(ID_WIZNEXT).text, "&Next >");
    // In an unattended run Next stays disabled because the page moves on by itself, while Cancel
    // stays visible so that an operator can still step in.
    EXPECT_FALSE(Button(ID_WIZNEXT).enabled);
    EXPECT_TRUE(Button(IDCANCEL).visible);
    // The time counts from the moment the Run timer was seen stopped. The window of 3000 to 3199
    // ms leaves room for the granularity of the timers.
    uint32_t end = GetTickCount();
    ASSERT_TRUE(RunUntil([&] { return m_pSheet->GetActivePage() != master.get(); }, 10000));
    EXPECT_EQ(m_pSheet->GetActivePage(), slave.get());
    EXPECT_GE(GetTickCount() - end, 3000u);
    EXPECT_LT(GetTickCount() - end, 3200u);
}

// --- slave download page -------------------------------------------------------------

TEST_F(LaterPagesTest, SlaveChannelsAreJumpedThenDownloadedInOrder)
{
    // The lowest chosen channel gets the upgrade command and the others a boot frame. All of these
    // go out before the first erase, and the erases then follow in channel order, so 1, 5, 31
    // gives U1, B5, B31, E1, E5, E31.
    struct Case {
        const char* name;
        std::vector<int> channels;
        std::vector<std::string> order;
    } cases[] = {
        {"CH 01, 05, 31", {1, 5, 31}, {"U1", "B5", "B31", "E1", "E5", "E31"}},
        {"CH 02, 03", {2, 3}, {"U2", "B3", "E2", "E3"}},
        {"CH 31 alone", {31}, {"U31", "E31"}},
        {"CH 01 alone", {1}, {"U1", "E1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the channels of the case before must be cleared; the
        // simulated instrument and its list of commands carry on.
        ResetWizardState();
        for (int ch : c.channels)
            g_abSlaveChannels[ch - 1] = 1;
        Build(SLAVE | FINISH);
        // The command list keeps growing from case to case; this index marks where the present
        // case begins.
        size_t firstUnit = line.Commands().size();
        CTextRecorder rec(IDC_PAGE_TEXT), channelLine(IDC_CHANNEL_LINE), counter(IDC_RECORD_COUNTER);
        ui.AddObserver(&rec);
        ui.AddObserver(&channelLine);
        ui.AddObserver(&counter);
        Show(*slave);
        ASSERT_TRUE(RunUntil([&] { return Stopped(*slave); }, 3600000));
        ui.RemoveObserver(&rec);
        ui.RemoveObserver(&channelLine);
        ui.RemoveObserver(&counter);

        // Which channel of how many, and those done; each channel's counter starts empty.
        int total = static_cast<int>(c.channels.size());
        std::string doneSoFar;
        for (int i = 0; i < total; ++i) {
            // For 1, 5, 31 the third round expects "Channel 3 of 3: CH31.  Done so far: CH01,
            // CH05". Inside this loop the string named line hides the fixture's simulated line.
            std::string line = Format("Channel %d of %d: CH%02d.  Done so far: %s", i + 1, total, c.channels[i],
                                      doneSoFar.empty() ? "none yet" : doneSoFar.c_str());
            EXPECT_NE(std::find(channelLine.texts.begin(), channelLine.texts.end(), line), channelLine.texts.end())
                << line;
            doneSoFar += (doneSoFar.empty() ? "" : ", ") + Format("CH%02d", c.channels[i]);
        }
        EXPECT_EQ(slave->GetDlgItemText(IDC_CHANNEL_LINE), "Channels done: " + doneSoFar);
        EXPECT_TRUE(slave->GetDlgItem(IDC_CHANNEL_LINE)->IsWindowVisible());
        // A change from some text to none is counted, so three channels give two: the first
        // channel starts with an empty counter and adds nothing.
        int emptied = 0;
        for (size_t i = 1; i < counter.texts.size(); ++i)
            if (counter.texts[i].empty() && !counter.texts[i - 1].empty())
                ++emptied;
        EXPECT_EQ(emptied, total - 1) << "the counter is emptied before each later channel";
        std::vector<std::string> units(line.Commands().begin() + static_cast<long>(firstUnit),
                                       line.Commands().end());
        EXPECT_EQ(ChannelCommands(units), c.order);
        EXPECT_EQ(line.speeds.back(), 19200);

        // Every record of every channel went out once, with its channel prefix.
        int count = g_InstrumentLink.GetRecordCount();
        ASSERT_GT(count, 10);
        for (int ch : c.channels)
            EXPECT_EQ(CountWithPrefix(units, Format("@%02x:", ch)), static_cast<size_t>(count)) << ch;
        // The sum over all prefixes closes the gap left by the loop above: a record sent to a
        // channel nobody chose would make it too large.
        EXPECT_EQ(CountWithPrefix(units, "@"), c.channels.size() * static_cast<size_t>(count));
        SSimSnapshot snap = line.Sim().GetSnapshot();
        // The expected number is one channel's count even after three channels, so the
        // instrument's figure covers the latest download and not the whole run. The same holds for
        // the link's count of lines sent.
        EXPECT_EQ(snap.nRecordsTaken, static_cast<unsigned>(count));
        EXPECT_EQ(snap.nRecordsRefused, 0u);
        EXPECT_EQ(g_InstrumentLink.GetLinesSent(), count);

        // While a channel is worked on, the page shows only its lines.
        int last = c.channels.back();
        std::string label = Format("\nCH%02d ", last);
        std::string done = kWait + "\n" + label + LoadString(IDS_VALIDATING_SLAVE_FMON) + "OK" + label +
                           LoadString(IDS_DOWNLOADING_RECORDS) + "OK" + Format("\n\nCH%02d ", last) +
                           LoadString(IDS_DOWNLOAD_COMPLETE_LAST);
        // This text has to be searched for among the recorded ones, because the closing sentence
        // has replaced it by the time the page stops.
        EXPECT_NE(std::find(rec.texts.begin(), rec.texts.end(), done), rec.texts.end()) << done;
        EXPECT_EQ(PageText(*slave), kWait + "\n\n\nAll Slave Downloads Complete");
        EXPECT_EQ(Button(ID_WIZNEXT).text, "&Finish");
        EXPECT_TRUE(Button(ID_WIZNEXT).enabled);
        EXPECT_FALSE(Button(IDCANCEL).visible);
        int flags = 0;
        g_InstrumentLink.GetUpgradeFlags(flags);
        EXPECT_TRUE(flags & 8);
    }
}

// The instrument takes records only from its ">OK" step after the erase's
// "!"; whatever the phase of the page's timer against the instrument's, the
// first record must not come sooner.
TEST_F(LaterPagesTest, SlaveStreamStartsOnlyOnceTheInstrumentTakesRecords)
{
    // Choosing once is enough for all rounds, since Build leaves the chosen channels alone.
    Choose({1});
    // Ten rounds cover the instrument's period of 100 ms in steps of 10 ms. The next instrument
    // step comes 1, 11 and so on up to 91 ms after the erase step is reached, and from there every
    // 100 ms again.
    for (uint32_t offset = 0; offset < 100; offset += 10) {
        SCOPED_TRACE(offset);
        Build(SLAVE | FINISH);
        Show(*slave);
        // The erase goes out on the next tick; the instrument's steps get
        // another phase against the page's.
        ASSERT_TRUE(RunUntil([&] { return slave->Step() == CVuskTargetPage::STEP_ERASE; }, 600000));
        pump.ShiftInstrumentSteps(offset + 1);
        ASSERT_TRUE(RunUntil([&] { return Stopped(*slave); }, 600000));
        EXPECT_EQ(PageText(*slave), kWait + "\n\n\nAll Slave Downloads Complete");
        SSimSnapshot snap = line.Sim().GetSnapshot();
        EXPECT_EQ(snap.nRecordsTaken, static_cast<unsigned>(g_InstrumentLink.GetRecordCount()));
        // A record that came too early would be refused, so zero refusals in each phase is the
        // proof; the resend count below rules out that a second attempt hid one.
        EXPECT_EQ(snap.nRecordsRefused, 0u);
        // After the stream's "*", the version query and, after the last
        // channel, the identity: CH 01 now runs the carried slave version.
        EXPECT_EQ(snap.strLastReply, "KELDMORE, QOR40-15, 123123123, 1.08-2.00");
        EXPECT_EQ(g_InstrumentLink.GetResendCount(), 0);
    }
}

// Cancel during a slave stream, the operator thinking over the question
// longer than a reply may take while the loop (and the line) runs: nothing goes out behind the
// question, and after Yes the page, the log line and the advice tell what
// the instrument took; after No the stream goes on to its end.
TEST_F(LaterPagesTest, SlaveStreamHoldsWhileTheQuitQuestionIsOpen)
{
    Choose({1});
    for (int answer : {IDYES, IDNO}) {
        SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
        Build(SLAVE | FINISH);
        Show(*slave);
        // At least ten lines have to be out, so that the question falls inside the stream and not
        // at its edge.
        ASSERT_TRUE(RunUntil([&] { return slave->Step() == CVuskTargetPage::STEP_STREAM && g_InstrumentLink.GetLinesSent() >= 10; }, 600000));
        int sentAtQuestion = -1, sentAtAnswer = -1;
        unsigned takenAtQuestion = 0, takenAtAnswer = 0;
        std::string textAtQuestion, counterAtQuestion, advice;
        // This takes the place of the answerer from SetUp. It runs the loop itself while the box
        // is open, so the page's timer, the link and the instrument all go on behind the question
        // and could send if nothing held them.
        ui.SetMessageBoxAnswerer([&](const CMessageBoxInfo& info) {
            if (info.text != LoadString(IDS_QUIT_DURING_DOWNLOAD))
                return IDOK;
            EXPECT_TRUE(ui.RunFor(100));  // a line already out takes its reply
            sentAtQuestion = g_InstrumentLink.GetLinesSent();
            takenAtQuestion = line.Sim().GetSnapshot().nRecordsTaken;
            textAtQuestion = PageText(*slave);
            counterAtQuestion = slave->GetDlgItemText(IDC_RECORD_COUNTER);
            EXPECT_TRUE(ui.RunFor(CInstrumentLink::kReplyTimeout + 5000));  // no time-out for a long think
            sentAtAnswer = g_InstrumentLink.GetLinesSent();
            takenAtAnswer = line.Sim().GetSnapshot().nRecordsTaken;
            return answer;
        });
        ui.Click(IDCANCEL);
        EXPECT_EQ(sentAtAnswer, sentAtQuestion) << "records went out behind the question";
        EXPECT_EQ(takenAtAnswer, takenAtQuestion);
        // This also fails if the question never came: the counts would still be at their starting
        // values, and 0 does not equal -1 turned into an unsigned number.
        EXPECT_EQ(takenAtQuestion, static_cast<unsigned>(sentAtQuestion));
        EXPECT_EQ(PageText(*slave), textAtQuestion) << "the page moved behind the question";
        int total = StreamTotal();
        // The page shows the record the line was held at, as the log does.
        EXPECT_EQ(counterAtQuestion, Format("Hex-records: %4d/%d", sentAtQuestion, total));
        ASSERT_GT(total, sentAtQuestion);
        if (answer == IDYES) {
            // After Yes the hold stays in place, so no further record leaves while the wizard
            // closes; after No it must be released or the stream would never reach its end.
            EXPECT_TRUE(g_InstrumentLink.IsStreamHeld());
            ASSERT_TRUE(ui.RunFor(5000));  // still nothing, also after the answer
            EXPECT_EQ(line.Sim().GetSnapshot().nRecordsTaken, takenAtQuestion);
            EXPECT_EQ(slave->CancelPlace(), Format("CH01, step 11 (STEP_STREAM), record %d of %d", sentAtQuestion, total));
            EXPECT_NE(slave->CancelAdvice().find("CH01 was stopped before its slave application was complete and "
                                                 "will not run it; channels finished: none."),
                      std::string::npos)
                << slave->CancelAdvice();
            EXPECT_EQ(PageText(*slave).find("All Slave Downloads Complete"), std::string::npos);
        } else {
            EXPECT_FALSE(g_InstrumentLink.IsStreamHeld());
            ASSERT_TRUE(RunUntil([&] { return Stopped(*slave); }, 600000));
            EXPECT_EQ(PageText(*slave), kWait + "\n\n\nAll Slave Downloads Complete");
            // The instrument took exactly the full number, so the pause neither dropped the record
            // it stopped at nor sent it a second time.
            EXPECT_EQ(line.Sim().GetSnapshot().nRecordsTaken, static_cast<unsigned>(total));
        }
    }
}

// Cancel once a channel's stream has ended, while its version is asked:
// the advice counts the channel as finished (once) and names no channel as
// stopped; the next channel was never touched.
TEST_F(LaterPagesTest, CancelAfterAChannelsStreamCountsItFinished)
{
    Choose({1, 5});
    Build(SLAVE | FINISH);
    Show(*slave);
    // Both conditions are needed, as channel 5 would pass through the same step later.
    ASSERT_TRUE(RunUntil(
        [&] { return slave->Step() == CVuskTargetPage::STEP_VERSION_AFTER_STREAM && slave->Channel() == 1; },
        3600000));
    const int total = StreamTotal();
    EXPECT_EQ(slave->CancelPlace(),
              Format("CH01, step 15 (STEP_VERSION_AFTER_STREAM), record %d of %d (its stream complete)", total, total));
    bool asked = false;
    ui.SetMessageBoxAnswerer([&](const CMessageBoxInfo& info) {
        // Once true, the flag stays true, so another box after the question cannot clear it.
        asked = asked || info.text == LoadString(IDS_QUIT_DURING_DOWNLOAD);
        return IDYES;
    });
    ui.Click(IDCANCEL);
    EXPECT_TRUE(asked);
    // What the sheet shows once the page ended.
    const std::string advice = slave->CancelAdvice();
    EXPECT_NE(advice.find("The upgrade is incomplete: CH01 took its whole slave application before the wizard was "
                          "stopped; channels finished: CH01. No later channel was touched."),
              std::string::npos)
        << advice;
    // The channel is finished and current at the same time, so it could enter the list from both
    // sides; it must appear once.
    EXPECT_EQ(advice.find("CH01, CH01"), std::string::npos) << advice;
    EXPECT_EQ(advice.find("was stopped before"), std::string::npos) << advice;
    std::vector<std::string> order = ChannelCommands(line.Commands());
    // Only the erase is checked, because the boot frames for all chosen channels go out before the
    // first download: CH05 may have been booted by now, but its application is still in place.
    EXPECT_EQ(std::count(order.begin(), order.end(), "E5"), 0) << "CH05 was never erased";
}

TEST_F(LaterPagesTest, SlaveTimeOutOnTheSecondChannelLeavesTheThirdUntouched)
{
    Choose({1, 5, 31});
    Build(SLAVE | FINISH);
    Show(*slave);
    // Reaching this step on channel 5 means that channel 1 is complete and channel 5 is waiting
    // for a reply, so unplugging next leaves exactly that reply missing.
    ASSERT_TRUE(RunUntil(
        [&] { return slave->Step() == CVuskTargetPage::STEP_AWAIT_SLAVE_VERSION && slave->Channel() == 5; }, 3600000));
    // A cancel's log line names the step by its number and its name.
    EXPECT_EQ(slave->CancelPlace().rfind("CH05, step 8 (STEP_AWAIT_SLAVE_VERSION), record ", 0), 0u)
        << slave->CancelPlace();
    line.bUnplugged = true;
    ASSERT_TRUE(RunUntil([&] { return Stopped(*slave); }, 60000));
    std::string text = PageText(*slave);
    // The text names CH05 alone: the lines of CH01 were removed when the page went on to the next
    // channel.
    EXPECT_EQ(text, kWait + "\n\nCH05 " + LoadString(IDS_VALIDATING_SLAVE_FMON) + LoadString(IDS_LINK_LOST));
    EXPECT_TRUE(slave->LinkLost());
    EXPECT_FALSE(Button(ID_WIZNEXT).enabled);
    EXPECT_TRUE(Button(IDCANCEL).visible);
    std::vector<std::string> order = ChannelCommands(line.Commands());
    // Channel 31 is checked in both of its forms, the erase folded to "E31" and the records with
    // the prefix "@1f:".
    EXPECT_EQ(std::count(order.begin(), order.end(), "E31"), 0);
    EXPECT_EQ(CountWithPrefix(line.Commands(), "@1f:"), 0u);
    // Another 30 seconds of loop time show that the failed page does not go on to channel 31 by
    // itself.
    ASSERT_TRUE(ui.RunFor(30000));
    EXPECT_EQ(PageText(*slave), text);
}

TEST_F(LaterPagesChild, DISABLED_SlaveWithNoChannel)
{
    Build(SLAVE | FINISH);
    Show(*slave);
    // The result is not checked here: if the page never stopped, its text in the reported line
    // would differ and the parent's comparison would fail.
    RunUntil([&] { return Stopped(*slave); }, 10000);
    // Starting at -1 makes the expected 0 meaningful, since it can only come from the link.
    int flags = -1;
    g_InstrumentLink.GetUpgradeFlags(flags);
    std::string box = ui.MessageBoxes().empty() ? "" : ui.MessageBoxes()[0].info.text;
    unsigned icon = ui.MessageBoxes().empty() ? 0 : ui.MessageBoxes()[0].info.Icon();
    // The fields are the box text, its icon, the number of commands sent, the upgrade flags and
    // whether Next is enabled. The page text comes last because it contains line breaks.
    ChildResult(Format("%s|%u|%zu|%d|%d|", box.c_str(), icon, line.Commands().size(), flags,
                       Button(ID_WIZNEXT).enabled ? 1 : 0) +
                PageText(*slave));
}

// Nothing is addressed, and nothing counts as upgraded.
TEST_F(LaterPagesTest, SlaveWithNoChannelEndsWithoutAddressingOne)
{
    // The expected "0|0|1" reads as no command sent, no upgrade flag set and Next enabled. The
    // child process is needed for the middle figure, as downloads of other tests in this process
    // leave their bits in the global link.
    EXPECT_EQ(RunChild("SlaveWithNoChannel"), Format("Error: No channel selected! |%u|0|0|1|", MB_ICONWARNING) +
                                                  kWait + "\n\n\nAll Slave Downloads Complete");
}
