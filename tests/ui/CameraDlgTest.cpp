// The PTZ window and the talk window under Xvfb, over a live wall of
// platform-sim cameras opened by the real coordinator: what the windows list,
// what they send (read back from the simulator's control port), the talk-back
// path from a sound server's 440 Hz source to the simulator's relay, and the
// operator's messages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QProgressBar>
#include <QTest>

#include "camera/CCameraLogic.h"
#include "common/Messages.h"
#include "coordinator/CMainLogic.h"
#include "media/SoundDeviceTone.h"
#include "tests/support/PulseAudioServer.h"
#include "tests/ui/LiveWallFixture.h"
#include "tests/ui/UiTestSupport.h"
#include "tests/ui/WallTestSupport.h"
#include "ui/cameractl/CSpeakDlg.h"
#include "ui/cameractl/CYunTaiDlg.h"
#include "ui/lib/ControlOps.h"
#include "ui/lib/ListUI.h"
#include "ui/lib/TabLayoutUI.h"
#include "ui/wall/CWinSub.h"
#include "ui/wall/MyVideoPanel.h"
#include "ui/wall/PaneCommand.h"

namespace {

using mc::test::spinFor;
using mc::test::waitUntil;

// The frequency the sound server's source plays; the talk tests expect the simulator's relay to
// measure it within 2 Hz.
constexpr double kToneHz = 440;

// cam-dome declares ptz and speak with g711a audio, cam-fixed declares neither, and cam-aac
// declares only speak with aac. The pane-bar test expects exactly these flags, and the PTZ test
// expects cam-dome's presets and cruises row by row.
const char* const kCameras = R"({
  "cameraDefaults": {"audio": {"codec": "none"}, "capabilities": {"qp": true, "setTime": true}},
  "users": [{"name": "alice", "password": "secret", "userId": "u1"}],
  "nodes": [{"id": "n1", "name": "Yard", "type": 9, "cameras": [
    {"id": "cam-dome", "name": "球机", "number": 1, "width": 176, "height": 144, "fps": 10, "audio": {"codec": "g711a"},
     "capabilities": {"ptz": true, "speak": true},
     "presets": [{"id": "1", "name": "大门"}, {"id": "2", "name": "大厅"}, {"id": "5", "name": "停车场"}],
     "cruises": [{"id": "c7", "name": "白天巡航"}, {"id": "c9", "name": "夜间巡航"}]},
    {"id": "cam-fixed", "name": "枪机", "number": 2, "width": 176, "height": 144, "fps": 10},
    {"id": "cam-aac", "name": "门口", "number": 3, "width": 176, "height": 144, "fps": 10, "audio": {"codec": "aac"},
     "capabilities": {"speak": true}}]}]
})";

class CameraWindows : public mc::test::LiveWallTest {
 protected:
  std::string config() const override { return kCameras; }

  // findParam returns a base record; the dynamic cast gives null when the id does not name a
  // camera record.
  SxtParamPtr camera(const std::string& id) { return std::dynamic_pointer_cast<SxtParam>(logic().findParam(id)); }

  // Opens the camera as the main window does and applies the capabilities it
  // reports (MSG_CAMERA_PARAMS) to its record; its slot.
  int open(const std::string& id) {
    const SxtParamPtr record = camera(id);
    // The count is taken before opening, so only a newly arrived MSG_CAMERA_PARAMS ends the wait.
    const std::size_t before = host.count(mc::msg::MSG_CAMERA_PARAMS);
    const int index = openInWall(record);
    EXPECT_TRUE(waitUntil([&] { return host.count(mc::msg::MSG_CAMERA_PARAMS) > before; }, 10000));
    // Every stored message is scanned, so the last one for this camera wins because each match
    // overwrites the record's flags.
    for (const mc::WindowMessage& message : host.messages)
      if (const auto ability = mc::payload<mc::msg::MSG_CAMERA_PARAMS>(message); ability && ability->cameraId == id) {
        record->ptzEnabled = ability->PTZ;
        record->speakEnabled = ability->Speak;
        record->audioEnabled = ability->Audio;
      }
    // Places the pane bars on this slot, so wall->bottomBar() then shows this camera.
    wall->moveBars(index);
    return index;
  }

  // The PTZ and cruise commands the simulated camera received, as "kind:value".
  std::vector<std::string> steering(const std::string& id) {
    // Each entry of the simulator's "camera <id>" state becomes msgType:value; one left click, for
    // example, is recorded as "9:3".
    std::vector<std::string> out;
    const Json::Value state = controlJson("camera " + id);
    for (const Json::Value& s : state["steering"])
      out.push_back(std::to_string(s["msgType"].asInt()) + ":" + s["value"].asString());
    return out;
  }
  Json::Value talk(const std::string& id) { return controlJson("camera " + id)["talk"]; }

  // Calls `act` with the window once a window of `className` is shown, then
  // runs `run` (which shows it modally); the window must be closed by `act`.
  template <typename Run>
  void withWindow(const QString& className, std::function<void(QWidget*)> act, Run run) {
    // The hook is registered before run because run blocks in a modal loop. If act never closes
    // the window, run does not return; if the window never appears, acted stays false and the
    // check fails.
    bool acted = false;
    mc::test::whenWindowShown(
        className, [&](QWidget* w) {
          acted = true;
          act(w);
        },
        20000);
    run();
    EXPECT_TRUE(acted) << className.toStdString() << " was not shown";
  }

  // Collects the texts of message boxes shown during a test; the tests compare them through
  // take().
  mc::test::MessageBoxes boxes;
};

TEST_F(CameraWindows, ThePaneBarOffersPtzAndTalkOnlyToCamerasThatReportThem) {
  struct Case {
    const char* id;
    bool ptz;
    bool speak;
  };
  // cam-dome is opened first, so its slot is recorded on the loop's first pass.
  int domeSlot = -1;
  for (const Case c : {Case{"cam-dome", true, true}, Case{"cam-fixed", false, false}, Case{"cam-aac", false, true}}) {
    SCOPED_TRACE(c.id);
    const int slot = open(c.id);
    if (domeSlot < 0) domeSlot = slot;
    CWinSub* bar = wall->bottomBar();
    ASSERT_EQ(bar->camera(), camera(c.id));
    // The PTZ and talk buttons are visible exactly when the camera reported those capabilities.
    EXPECT_EQ(!bar->FindControl("yuntaiBtn")->isHidden(), c.ptz);
    EXPECT_EQ(!bar->FindControl("speakBtn")->isHidden(), c.speak);
  }
  // The buttons ask the main window for their windows: pane commands 4 and 6.
  wall->select(domeSlot);
  // The later cameras moved the bar away, so the dome's pane is selected again and the bar is
  // brought back before clicking.
  wall->moveBars(domeSlot);
  CWinSub* bar = wall->bottomBar();
  ASSERT_EQ(bar->camera(), camera("cam-dome"));
  // Counted before the clicks, so the wait below needs exactly the two new pane commands.
  const std::size_t before = host.count(mc::msg::MSG_PANE_COMMAND);
  QTest::mouseClick(bar->FindControl<QAbstractButton>("yuntaiBtn"), Qt::LeftButton);
  QTest::mouseClick(bar->FindControl<QAbstractButton>("speakBtn"), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return host.count(mc::msg::MSG_PANE_COMMAND) == before + 2; }));
  std::vector<int> kinds;
  // All pane commands are collected, and the last two must be PTZ and then talk, in the order of
  // the clicks.
  for (const mc::WindowMessage& m : host.messages)
    if (const auto command = mc::payload<mc::msg::MSG_PANE_COMMAND>(m)) kinds.push_back(command->kind);
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds[kinds.size() - 2], PaneCommand::kPtz);
  EXPECT_EQ(kinds.back(), PaneCommand::kTalk);
}

TEST_F(CameraWindows, ThePtzWindowListsPresetsAndCruisesAndSendsEveryButton) {
  const int slot = open("cam-dome");
  // Waits for video so the picture grabbed before the first turn already holds frames.
  ASSERT_TRUE(waitUntil([&] { return wall->pane(slot)->showsVideo(); }, 20000));
  CYunTaiDlg window("cam-dome", host.GetHWND());
  withWindow(
      "CYunTaiDlg",
      [&](QWidget* w) {
        EXPECT_TRUE(window.loaded());
        auto* presets = window.FindControl<CListUI>("presetlist");
        auto* cruises = window.FindControl<CListUI>("cruiselist");
        ASSERT_TRUE(presets && cruises);
        ASSERT_EQ(presets->GetCount(), 3);
        // Presets are listed as id, then name, in the configuration's order, for example "5" and
        // "停车场" in the third row.
        const char* const presetRows[][2] = {{"1", "大门"}, {"2", "大厅"}, {"5", "停车场"}};
        for (int k = 0; k < 3; ++k) {
          auto* row = qobject_cast<CListTextElementUI*>(presets->GetItemAt(k));
          ASSERT_NE(row, nullptr);
          EXPECT_EQ(row->GetText(0), QString::fromUtf8(presetRows[k][0]));
          EXPECT_EQ(row->GetText(1), QString::fromUtf8(presetRows[k][1]));
          EXPECT_EQ(row->height(), CYunTaiDlg::kRowHeight);
        }
        ASSERT_EQ(cruises->GetCount(), 2);
        // A cruise row shows its 1-based position, keeps the cruise id as objectName and shows the
        // name in column 1, so c9 is row "2".
        const char* const cruiseRows[][3] = {{"1", "c7", "白天巡航"}, {"2", "c9", "夜间巡航"}};
        for (int k = 0; k < 2; ++k) {
          auto* row = qobject_cast<CListTextElementUI*>(cruises->GetItemAt(k));
          ASSERT_NE(row, nullptr);
          EXPECT_EQ(row->GetText(0), QString::fromUtf8(cruiseRows[k][0]));
          EXPECT_EQ(row->objectName(), QString::fromUtf8(cruiseRows[k][1]));
          EXPECT_EQ(row->GetText(1), QString::fromUtf8(cruiseRows[k][2]));
        }
        mc::test::saveSnapshot(w->grab().toImage(), "ptz-window");

        // The picture before the camera turns.
        const QImage before = wall->pane(slot)->grabPane();
        // Each of the ten buttons, clicked once, sends its code once.
        const char* const buttons[] = {"yt_left", "yt_up",  "yt_down", "yt_right", "yt_big",
                                       "yt_small", "yt_far", "yt_near", "yt_long",  "yt_short"};
        // Parallel to buttons: yt_left sends 3, yt_up 1, and so on. Each is recorded by the
        // simulator as message type 9 with that code.
        const char* const codes[] = {"3", "1", "2", "4", "5", "6", "7", "8", "9", "10"};
        std::vector<std::string> expected;
        // expected grows by one per click and the whole history must match, so a button that sends
        // twice or sends nothing fails right away.
        for (std::size_t i = 0; i < std::size(buttons); ++i) {
          auto* button = window.FindControl<QAbstractButton>(buttons[i]);
          ASSERT_NE(button, nullptr) << buttons[i];
          EXPECT_FALSE(button->accessibleName().isEmpty()) << buttons[i];
          QTest::mouseClick(button, Qt::LeftButton);
          expected.push_back(std::string("9:") + codes[i]);
          ASSERT_TRUE(waitUntil([&] { return steering("cam-dome") == expected; }, 20000))
              << buttons[i] << ": " << controlJson("camera cam-dome")["steering"];
          // Only the first click is checked for its effect: the simulator's pan state, and a pane
          // picture that differs from the one grabbed before.
          if (i == 0) {
            // "yt_left" turned the camera: its picture moves.
            EXPECT_EQ(controlJson("camera cam-dome")["ptz"]["pan"].asInt(), 15);
            EXPECT_TRUE(waitUntil([&] { return wall->pane(slot)->grabPane() != before; }, 10000));
          }
        }

        // Cruises: nothing selected asks for a row; a selected row sends its id.
        auto* start = window.FindControl<QAbstractButton>("setcruise");
        auto* stop = window.FindControl<QAbstractButton>("stopcruise");
        QTest::mouseClick(window.FindControl<QAbstractButton>("cruise"), Qt::LeftButton);
        // The cruise button switches the control tabs to index 2.
        EXPECT_EQ(window.FindControl<CTabLayoutUI>("ptzcontrol")->GetCurSel(), 2);
        // With no row selected, start shows only a message box and sends nothing, so expected is
        // unchanged until the row is chosen.
        QTest::mouseClick(start, Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return boxes.texts.size() == 1; }));
        EXPECT_EQ(boxes.take(), std::vector<QString>{QStringLiteral("请选择目标节点")});
        // Row 1 (0-based) is c9; start and then stop send 13:c9 and 14:c9, after which the
        // simulator reports no active cruise.
        cruises->SelectItem(1);
        QTest::mouseClick(start, Qt::LeftButton);
        QTest::mouseClick(stop, Qt::LeftButton);
        expected.push_back("13:c9");
        expected.push_back("14:c9");
        EXPECT_TRUE(waitUntil([&] { return steering("cam-dome") == expected; }, 20000))
            << controlJson("camera cam-dome")["steering"];
        EXPECT_EQ(controlJson("camera cam-dome")["cruise"].asString(), "");
        QTest::mouseClick(window.FindControl<QAbstractButton>("preset"), Qt::LeftButton);
        // The preset button switches back to tab index 1.
        EXPECT_EQ(window.FindControl<CTabLayoutUI>("ptzcontrol")->GetCurSel(), 1);
        QTest::mouseClick(window.FindControl<QAbstractButton>("closebtn"), Qt::LeftButton);
      },
      [&] { window.Run(); });
  // No message box other than the one already taken may have appeared.
  EXPECT_TRUE(boxes.take().empty());
}

TEST_F(CameraWindows, AHeldDirectionRepeatsUntilReleased) {
  open("cam-dome");
  CYunTaiDlg window("cam-dome", host.GetHWND());
  withWindow(
      "CYunTaiDlg",
      [&](QWidget*) {
        auto* up = window.FindControl<QAbstractButton>("yt_up");
        QTest::mousePress(up, Qt::LeftButton);
        // The button stays pressed until at least three commands have arrived, which shows the
        // press repeats.
        EXPECT_TRUE(waitUntil([&] { return steering("cam-dome").size() >= 3; }, 20000));
        QTest::mouseRelease(up, Qt::LeftButton);
        // The count is taken after the release; three repeat intervals later it must not have
        // grown, and every entry must be the up code "9:1".
        const std::size_t sent = steering("cam-dome").size();
        spinFor(3 * static_cast<int>(CYunTaiDlg::kHoldRepeatMs));
        const auto all = steering("cam-dome");
        EXPECT_EQ(all.size(), sent) << "commands after the release";
        for (const std::string& s : all) EXPECT_EQ(s, "9:1");
        QTest::mouseClick(window.FindControl<QAbstractButton>("closebtn"), Qt::LeftButton);
      },
      [&] { window.Run(); });
}

TEST_F(CameraWindows, APtzWindowForAViewJustClosedFails) {
  open("cam-dome");
  // Closing the live view before the window loads makes its PTZ query fail: Run returns
  // kLoadFailed, one message box appears and no command is sent.
  logic().closeLive(camera("cam-dome"));
  CYunTaiDlg window("cam-dome", host.GetHWND());
  EXPECT_EQ(window.Run(), CYunTaiDlg::kLoadFailed);
  EXPECT_EQ(boxes.take(), std::vector<QString>{QStringLiteral("获取云台信息失败！")});
  EXPECT_TRUE(steering("cam-dome").empty());
}

// ---- the talk window --------------------------------------------------------

class TalkWindow : public CameraWindows {
 protected:
  void SetUp() override {
    CameraWindows::SetUp();
    ASSERT_TRUE(pulse.ready()) << pulse.error();
    // Makes null.monitor the default source, which the talk window then records from.
    ASSERT_EQ(mc::test::runProgram("pactl", "set-default-source null.monitor"), 0);
  }
  bool visible(CSpeakDlg& window, const char* name) {
    // A control that is missing counts as not visible.
    QWidget* w = window.FindControl(name);
    return w && w->isVisible();
  }
  QString title(CSpeakDlg& window) { return ui::GetText(window.FindControl("speakTitle")); }

  mc::test::PulseAudioServer pulse{true, 10000, kToneHz};
};

TEST_F(TalkWindow, TalksToAnAlawCameraUntilThePointerLeavesTheAnimation) {
  open("cam-dome");
  const SxtParamPtr record = camera("cam-dome");
  CSpeakDlg window(record, logic().getLive(record));
  withWindow(
      QStringLiteral("对讲"),
      [&](QWidget* w) {
        EXPECT_EQ(title(window), QStringLiteral("球机"));
        EXPECT_TRUE(visible(window, "btnHor"));
        EXPECT_FALSE(visible(window, "gifHor"));
        mc::test::saveSnapshot(w->grab().toImage(), "talk-window-idle");
        QTest::mouseClick(window.FindControl<QAbstractButton>("startSpeak"), Qt::LeftButton);
        // talking becomes true asynchronously after the click, hence the wait.
        ASSERT_TRUE(waitUntil([&] { return window.talking(); }, 10000));
        EXPECT_TRUE(visible(window, "gifHor"));
        EXPECT_FALSE(visible(window, "btnHor"));
        EXPECT_EQ(title(window), QStringLiteral("正与：球机 通话..."));
        // Two seconds of the operator's voice reach the camera as 440 Hz.
        ASSERT_TRUE(waitUntil([&] { return talk("cam-dome")["frames"].asUInt64() >= 100; }, 20000))
            << talk("cam-dome");
        const Json::Value heard = talk("cam-dome");
        // held stays true while the talk session is open, and turns false after the Leave event
        // below.
        EXPECT_TRUE(heard["held"].asBool());
        EXPECT_EQ(heard["codec"].asString(), "G711A");
        // Every A-law frame must carry 160 bytes, so bytes must be exactly 160 times frames.
        EXPECT_EQ(heard["bytes"].asUInt64(), 160 * heard["frames"].asUInt64());
        EXPECT_NEAR(heard["dominantHz"].asDouble(), 440.0, 2.0) << heard;
        // The level meter shows the live microphone.
        auto* meter = window.FindControl<QProgressBar>("speakLevel");
        // A meter value above 50 shows that the tone is being captured.
        EXPECT_TRUE(waitUntil([&] { return meter->value() > 50; }, 3000)) << meter->value();
        mc::test::saveSnapshot(w->grab().toImage(), "talk-window-talking");

        // The pointer leaves the animation: the talk ends (command 20).
        QEvent leave(QEvent::Leave);
        // The Leave event is delivered synchronously, so talking must already be false on the next
        // line.
        QApplication::sendEvent(window.FindControl("gifIcon"), &leave);
        EXPECT_FALSE(window.talking());
        EXPECT_TRUE(visible(window, "btnHor"));
        EXPECT_FALSE(visible(window, "gifHor"));
        EXPECT_EQ(title(window), QStringLiteral("球机"));
        EXPECT_TRUE(waitUntil([&] { return !talk("cam-dome")["held"].asBool(); }, 5000));
        // Asks for the last message of type 20 that relay1 received, which is the command that
        // ends the talk.
        EXPECT_EQ(controlJson("last relay1 20")["msgType"].asInt(), 20);
        QTest::mouseClick(window.FindControl<QAbstractButton>("closebtn"), Qt::LeftButton);
      },
      [&] { window.Run(host.GetHWND()); });
  EXPECT_TRUE(boxes.take().empty());
}

TEST_F(TalkWindow, TalksToAnAacCameraWithoutARequest) {
  open("cam-aac");
  const SxtParamPtr record = camera("cam-aac");
  CSpeakDlg window(record, logic().getLive(record));
  withWindow(
      QStringLiteral("对讲"),
      [&](QWidget*) {
        QTest::mouseClick(window.FindControl<QAbstractButton>("startSpeak"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return window.talking(); }, 10000));
        // Decoded frames are counted here rather than raw frames, so the AAC stream has to decode
        // on the simulator's side.
        ASSERT_TRUE(waitUntil([&] { return talk("cam-aac")["decodedFrames"].asUInt64() >= 16; }, 30000))
            << talk("cam-aac");
        const Json::Value heard = talk("cam-aac");
        EXPECT_EQ(heard["codec"].asString(), "AAC");
        EXPECT_NEAR(heard["dominantHz"].asDouble(), 440.0, 2.0) << heard;
        // Type 19 is the talk request that the refusal cases below override; for an AAC camera
        // relay1 must not have received one.
        EXPECT_EQ(controlJson("stats")["relay1"]["requests"]["19"].asInt(), 0) << "no talk request for AAC";
        QTest::mouseClick(window.FindControl<QAbstractButton>("closebtn"), Qt::LeftButton);
      },
      [&] { window.Run(host.GetHWND()); });
  EXPECT_TRUE(boxes.take().empty());
}

// name suffixes the test name, control is a simulator command run before the click, and message is
// the box text expected afterward.
struct RefusedCase {
  const char* name;
  const char* control;  // the relay's answer to the talk request
  const char* message;
};
// Makes gtest print the case by its name instead of its raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class TalkRefused : public TalkWindow, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(TalkRefused, ShowsItsMessageAndStaysIdle) {
  const RefusedCase& c = GetParam();
  open("cam-dome");
  // Sets how relay1 will answer the talk request (a status, or no answer at all) before the window
  // is opened.
  controlJson(c.control);
  const SxtParamPtr record = camera("cam-dome");
  CSpeakDlg window(record, logic().getLive(record));
  withWindow(
      QStringLiteral("对讲"),
      [&](QWidget*) {
        QTest::mouseClick(window.FindControl<QAbstractButton>("startSpeak"), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !boxes.texts.empty(); }, 10000));
        EXPECT_FALSE(window.talking());
        EXPECT_TRUE(visible(window, "btnHor"));
        // A capture count of 0 shows the microphone was never started for a refused talk.
        EXPECT_EQ(window.talkBack()->stats().captured, 0u);
        QTest::mouseClick(window.FindControl<QAbstractButton>("closebtn"), Qt::LeftButton);
      },
      [&] { window.Run(host.GetHWND()); });
  EXPECT_EQ(boxes.take(), std::vector<QString>{QString::fromUtf8(c.message)});
  // The relay received no audio frames.
  EXPECT_EQ(talk("cam-dome")["frames"].asUInt64(), 0u);
}

// Status -1 and a withheld answer both give the hardware message, while status 2 gives the busy
// message; each case is named after its name field.
INSTANTIATE_TEST_SUITE_P(
    Answers, TalkRefused,
    ::testing::Values(RefusedCase{"refused", "override relay1 19 status -1", "对讲失败，请确认硬件是否正常"},
                      RefusedCase{"unanswered", "withhold relay1 19", "对讲失败，请确认硬件是否正常"},
                      RefusedCase{"busy", "override relay1 19 status 2", "该设备正在对讲，请稍候重试"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraWindows, ASoundServerWithoutInputShowsTheMicrophoneMessage) {
  // This test starts its own sound server rather than using TalkWindow's.
  mc::test::PulseAudioServer pulse(false);
  ASSERT_TRUE(pulse.ready()) << pulse.error();
  // Unloading the null sink removes the server's only source, so the talk finds no microphone.
  ASSERT_EQ(mc::test::runProgram("pactl", "unload-module module-null-sink"), 0);  // the only source goes with it
  open("cam-dome");
  const SxtParamPtr record = camera("cam-dome");
  CSpeakDlg window(record, logic().getLive(record));
  withWindow(
      QStringLiteral("对讲"),
      [&](QWidget*) {
        QTest::mouseClick(window.FindControl<QAbstractButton>("startSpeak"), Qt::LeftButton);
        EXPECT_TRUE(waitUntil([&] { return !boxes.texts.empty(); }, 10000));
        EXPECT_FALSE(window.talking());
        QTest::mouseClick(window.FindControl<QAbstractButton>("closebtn"), Qt::LeftButton);
      },
      [&] { window.Run(host.GetHWND()); });
  EXPECT_EQ(boxes.take(), std::vector<QString>{QStringLiteral("对讲失败，请确认是否有麦克风")});
  // After the refusal, the relay's talk session must not stay held.
  EXPECT_TRUE(waitUntil([&] { return !talk("cam-dome")["held"].asBool(); }, 5000));
}

}  // namespace
