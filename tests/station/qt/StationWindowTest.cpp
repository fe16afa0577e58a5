// The station's window on the Qt backend (offscreen): lanes of real wizard
// processes against real qylsim-pty instruments, the operator's clicks as
// the widgets take them.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include <nlohmann/json.hpp>

#include "ui/qt/QtBackend.h"
#include "station/DemoInstruments.h"
#include "station/Station.h"
#include "station/StationWindow.h"
#include "tests/station/StationTestProcesses.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "test_station_qt";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class StationWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        char tmpl[] = "/tmp/station-window-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        static int counter = 0;
        ns = "station-window-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        // The lanes and instruments inherit these.
        for (auto [name, value] : {std::pair<const char*, std::string>{"VORLANE_SPEEDUP", "20"},
                                   {"VORLANE_IPC_NAMESPACE", ns},
                                   {"XDG_CONFIG_HOME", dir + "/config"},
                                   {"XDG_STATE_HOME", dir + "/state"}})
            setenv(name, value.c_str(), 1);
        backend = std::make_unique<CQtBackend>();
        SetUiBackend(backend.get());
        backend->SetMessageBoxAnswerer([this](const CMessageBoxInfo& info) {
            boxes.push_back(info.text);
            return answer(info);
        });
        setup.strWizard = std::string(STATION_BIN_DIR) + "/VorlaneFyx";
        setup.strRecordDir = dir + "/records";
        setup.choice = {"--master"};
    }
    void TearDown() override
    {
        backend.reset();
        instruments.Stop();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Demo(int lanes)
    {
        std::string error;
        ASSERT_TRUE(instruments.Start(lanes, setup.strWizard, std::string(STATION_BIN_DIR) + "/qylsim-pty", error))
            << error;
        setup.lanes = instruments.Ports();
    }
    // Runs the window's loop until `done` or `seconds` pass; false on the time-out.
    bool RunUntil(const std::function<bool()>& done, int seconds)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // Clicks the first answer of every question shown ("Yes" to the
    // versions, "OK" to the power cycle); how many lanes were answered.
    int AnswerQuestions(const CUiWindow& window, size_t lanes)
    {
        int answered = 0;
        for (size_t i = 0; i < lanes; ++i) {
            QAbstractButton* first = Button(window, LaneControl(i, LANE_ANSWER1));
            if (!first || !first->isVisible())
                continue;
            EXPECT_FALSE(Text(window, LaneControl(i, LANE_TEXT)).empty()) << "the question stands in the row";
            first->click();
            ++answered;
        }
        return answered;
    }
    QAbstractButton* Button(const CUiWindow& window, int id)
    {
        return qobject_cast<QAbstractButton*>(backend->ControlWidget(window, id));
    }
    std::string Text(const CUiWindow& window, int id)
    {
        auto* label = qobject_cast<QLabel*>(backend->ControlWidget(window, id));
        return label ? label->text().toStdString() : std::string();
    }
    std::vector<std::string> Outcomes() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir + "/records"))
            if (e.path().extension() == ".json")
                out.push_back(nlohmann::json::parse(ReadFile(e.path()))["result"]["outcome"]);
        return out;
    }
    std::string Shot(const std::string& name) const
    {
        fs::create_directories(STATION_SCREENSHOT_DIR);
        return std::string(STATION_SCREENSHOT_DIR) + "/" + name;
    }

    std::string dir, ns;
    std::unique_ptr<CQtBackend> backend;
    std::vector<std::string> boxes;
    std::function<int(const CMessageBoxInfo&)> answer = [](const CMessageBoxInfo& info) {
        return info.DefaultAnswer();
    };
    CDemoInstruments instruments;
    SStationSetup setup;
};

// The operator answers each lane's questions (the versions, the master's
// power cycle) with the buttons in its row; both lanes end PASS.
TEST_F(StationWindow, TwoLaneDemoRunsToPassAnsweredInTheWindow)
{
    Demo(2);
    CStation station(setup);
    CStationWindow window(station, false);
    backend->Create(window);
    int answered = 0;
    bool questionShot = false, streamShot = false;
    ASSERT_TRUE(RunUntil(
        [&] {
            if (!questionShot && Button(window, LaneControl(0, LANE_ANSWER1))->isVisible())
                questionShot = backend->SaveScreenshot(window, Shot("station_window_question.png"));
            const std::vector<SLaneRow> rows = station.Rows();
            if (!streamShot && rows[0].nPercent >= 30 && rows[1].nPercent >= 30) {
                EXPECT_TRUE(backend->ControlWidget(window, LaneControl(0, LANE_BAR))->isVisible());
                streamShot = backend->SaveScreenshot(window, Shot("station_window_stream.png"));
            }
            answered += AnswerQuestions(window, 2);
            return !station.Running();
        },
        240))
        << station.Total().Text();
    EXPECT_TRUE(questionShot);
    EXPECT_TRUE(streamShot) << "both lanes seen streaming";
    EXPECT_GE(answered, 4) << "each lane asked for its versions and its power cycle";
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(Text(window, LaneControl(i, LANE_VERDICT)), "PASS") << Text(window, LaneControl(i, LANE_TEXT));
        EXPECT_FALSE(Button(window, LaneControl(i, LANE_ANSWER1))->isVisible());
        EXPECT_NE(Text(window, LaneControl(i, LANE_UNIT)).find("QOR40-15"), std::string::npos);
    }
    EXPECT_NE(Text(window, IDC_ST_TOTAL).find("Total: 2 passed, 0 failed, 0 running; yield 100 %"), std::string::npos)
        << Text(window, IDC_ST_TOTAL);
    EXPECT_TRUE(backend->SaveScreenshot(window, Shot("station_window_pass.png")));
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{"upgraded", "upgraded"}));
    // Nothing runs: the window closes without a question.
    window.PostCloseRequest();
    ASSERT_TRUE(RunUntil([&] { return window.IsEnded(); }, 10));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(window.ExitStatus(), STATION_ALL_PASSED);
}

// Locked, what to upgrade and Start/Stop are shut, and the handler refuses
// them even when reached directly; unlocked, Start runs the next unit with
// the choice shown, and a choice that is none is refused with its reason.
TEST_F(StationWindow, LockRefusesChangesUnlockedStartTakesTheChoice)
{
    setup.lanes = {dir + "/no-such-port"};  // the lane fails at once
    for (bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked" : "unlocked");
        CStation station(setup);
        CStationWindow window(station, locked);
        backend->Create(window);
        ASSERT_TRUE(RunUntil([&] { return !station.Running(); }, 60));
        EXPECT_EQ(Text(window, LaneControl(0, LANE_VERDICT)), "FAIL");
        const int start = LaneControl(0, LANE_STARTSTOP);
        EXPECT_EQ(Button(window, start)->text().toStdString(), "Start");
        EXPECT_EQ(Button(window, start)->isEnabled(), !locked);
        EXPECT_EQ(Button(window, IDC_ST_MASTER)->isEnabled(), !locked);
        if (locked) {
            window.UserClicked(IDC_ST_MASTER);
            window.OnCommand(start);
            EXPECT_EQ(window.IsDlgButtonChecked(IDC_ST_MASTER), BST_CHECKED);
            EXPECT_FALSE(station.Running()) << "no new unit on a locked station";
            EXPECT_EQ(station.Total().nFailed, 1);
        } else {
            window.UserClicked(IDC_ST_MASTER);  // master off, no channels: nothing to upgrade
            Button(window, start)->click();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find("Nothing to upgrade"), std::string::npos) << boxes[0];
            EXPECT_FALSE(station.Running());
            // A list no lane would take is refused with the reason, nothing started.
            window.SetDlgItemText(IDC_ST_SLAVE, "2,40");
            Button(window, start)->click();
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_NE(boxes[1].find("channel 40 is outside 1 to 31"), std::string::npos) << boxes[1];
            EXPECT_FALSE(station.Running());
            window.SetDlgItemText(IDC_ST_SLAVE, "2");
            Button(window, start)->click();
            EXPECT_EQ(station.Choice(), (std::vector<std::string>{"--slave", "2"}));
            ASSERT_TRUE(RunUntil([&] { return !station.Running(); }, 60));
            EXPECT_EQ(station.Total().nFailed, 2) << "the lane ran a second unit";
        }
        window.PostCloseRequest();
        ASSERT_TRUE(RunUntil([&] { return window.IsEnded(); }, 10));
        EXPECT_EQ(window.ExitStatus(), STATION_SOME_FAILED);
    }
}

// Ctrl+C and the close box take one path: one question each; No goes on,
// Yes ends every lane as Cancel does (the records say cancelled), a close
// while they end asks nothing more, and no wizard is left running.
TEST_F(StationWindow, CloseAsksOnceThenEndsEveryLaneAsCancelDoes)
{
    Demo(2);
    CStation station(setup);
    CStationWindow window(station, false);
    backend->Create(window);
    ASSERT_TRUE(RunUntil(
        [&] {
            AnswerQuestions(window, 2);
            const std::vector<SLaneRow> rows = station.Rows();
            return rows[0].nPercent > 0 && rows[1].nPercent > 0;
        },
        120));
    answer = [](const CMessageBoxInfo&) { return IDNO; };
    raise(SIGINT);
    ASSERT_TRUE(RunUntil([&] { return boxes.size() == 1; }, 10));
    EXPECT_NE(boxes[0].find("End every lane?"), std::string::npos) << boxes[0];
    RunUntil([] { return false; }, 1);
    EXPECT_TRUE(station.Running()) << "No: the lanes go on";
    EXPECT_FALSE(window.IsEnded());

    answer = [](const CMessageBoxInfo&) { return IDYES; };
    window.PostCloseRequest();
    ASSERT_TRUE(RunUntil([&] { return boxes.size() == 2; }, 10));
    window.PostCloseRequest();  // while they end
    ASSERT_TRUE(RunUntil([&] { return window.IsEnded(); }, 60));
    EXPECT_EQ(boxes.size(), 2u) << "one question per request, none while ending";
    EXPECT_EQ(window.ExitStatus(), STATION_CANCELLED);
    EXPECT_EQ(Outcomes(), (std::vector<std::string>{"cancelled", "cancelled"}));
    instruments.Stop();
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(ProcessesWith("VORLANE_IPC_NAMESPACE=" + ns).empty()) << "no orphan wizard or instrument";
}

}  // namespace

namespace {

// As in the terminal, a second Ctrl+C while "End every lane?" is open ends
// them whatever the box is then answered; SIGTERM is nobody's Ctrl+C and
// ends them without a question (no box left open for a session ending).
TEST_F(StationWindow, SecondInterruptWhileAskingOrSigtermEndsEveryLane)
{
    Demo(1);
    for (bool term : {false, true}) {
        SCOPED_TRACE(term ? "SIGTERM" : "second Ctrl+C");
        boxes.clear();
        fs::remove_all(dir + "/records");
        CStation station(setup);
        CStationWindow window(station, false);
        backend->Create(window);
        ASSERT_TRUE(RunUntil(
            [&] {
                AnswerQuestions(window, 1);
                return station.Rows()[0].nPercent > 0;
            },
            120));
        answer = [&](const CMessageBoxInfo&) {
            raise(SIGINT);
            RunUntil([&] { return station.Cancelling(); }, 10);
            return IDNO;
        };
        raise(term ? SIGTERM : SIGINT);
        ASSERT_TRUE(RunUntil([&] { return window.IsEnded(); }, 60));
        EXPECT_EQ(boxes.size(), term ? 0u : 1u);
        EXPECT_EQ(window.ExitStatus(), STATION_CANCELLED);
        EXPECT_EQ(Outcomes(), (std::vector<std::string>{"cancelled"}));
    }
}

}  // namespace
