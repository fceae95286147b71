// Keyboard PTZ on the live page under Xvfb: the main window with a real
// coordinator logged into platform-sim, two cameras playing in panes, keys
// sent to the window as Qt delivers them; what the camera received is read
// from the simulator's log of PTZ commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "camera/CCameraLogic.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "tests/coordinator/CoordinatorFixture.h"
#include "tests/ui/MainWindowSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/mainwnd/MainWnd.h"
#include "ui/trees/DeviceTrees.h"
#include "ui/video/PaneRenderTarget.h"
#include "ui/wall/CVideoPanelHandle.h"
#include "ui/wall/MyVideoPanel.h"

namespace {

using mc::test::waitUntil;

constexpr int kWindowWidth = 1200, kWindowHeight = 900;

// "cam-ptz" reports PTZ when it opens, "cam-fixed" does not.
const char* const kCatalogue = R"({
  "cameraDefaults": {"audio": {"codec": "none"}, "width": 128, "height": 64, "fps": 10, "bitrate": 200},
  "users": [{"name": "alice", "password": "secret", "userId": "u1"}],
  "nodes": [{"id": "n1", "name": "Gate house", "type": 8, "cameras": [
    {"id": "cam-ptz", "name": "Dome", "number": 1, "capabilities": {"qp": true, "ptz": true}},
    {"id": "cam-fixed", "name": "Fixed", "number": 2, "capabilities": {"qp": true}}]}]
})";

class PtzKeyTest : public coordtest::CoordinatorTest {
 protected:
  std::string config() const override { return kCatalogue; }

  void SetUp() override {
    coordtest::CoordinatorTest::SetUp();
    connectAndLogin();
    AppContext& context = AppContext::instance();
    ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, context.loginResults().nodeVersion));
    window = std::make_unique<CMainWnd>();
    ASSERT_TRUE(mc::test::showMainWindow(logic(), *window, kWindowWidth, kWindowHeight));
    ASSERT_TRUE(waitUntil([&] { return wall()->area().width > 0; }));
  }

  void TearDown() override {
    mc::test::closeMainWindow(logic(), window.get());
    window.reset();
    coordtest::CoordinatorTest::TearDown();
  }

  CVideoPanelHandle* wall() const { return window->liveWall(); }
  SxtParamPtr camera(const std::string& id) { return std::dynamic_pointer_cast<SxtParam>(logic().findParam(id)); }

  bool playing(const std::string& id) {
    const auto view = logic().getLive(camera(id));
    return view && view->IsOpen();
  }

  // Opens the camera as a double click on its tree row does and returns the
  // slot of the pane that shows it, or -1.
  int open(const std::string& id) {
    CTreeNode* node = window->liveTree()->FindRow(logic().findParam(id));
    if (!node || !node->row) return -1;
    TNotifyUI msg{ui::kNotifyItemActivate, node->row, 0, 0, {}};
    window->Notify(msg);
    if (!waitUntil([&] { return playing(id); }, 20000)) return -1;
    for (int slot = 0; slot < 64; ++slot)
      if (const SxtParamPtr shown = wall()->cameraOfPane(slot); shown && shown->id == id) return slot;
    return -1;
  }

  // Selects the pane with a click, as the operator does.
  void selectPane(int slot) {
    MyVideoPanel* pane = wall()->pane(slot);
    ASSERT_NE(pane, nullptr) << slot;
    QTest::mouseClick(pane, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return wall()->selectedIndex() == slot; })) << slot;
  }

  // A key press as the window gets it; `repeat` marks one made by holding the key down.
  void press(int key, bool repeat = false) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(window->GetWidget(), &event);
  }
  void release(int key, bool repeat = false) {
    QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(window->GetWidget(), &event);
  }

  // The "PTZCommand"s of the PTZ commands (9) the camera received, oldest first.
  std::vector<std::string> received(const std::string& id) {
    std::vector<std::string> codes;
    const Json::Value state = controlJson("camera " + id);
    for (const Json::Value& s : state["steering"])
      if (s["msgType"].asInt() == 9) codes.push_back(s["value"].asString());
    return codes;
  }

  // Waits until the camera has received `count` PTZ commands in all.
  bool receivedCount(const std::string& id, std::size_t count) {
    return waitUntil([&] { return received(id).size() >= count; }, 10000);
  }

  std::unique_ptr<CMainWnd> window;
};

}  // namespace

// Each steering key sends its PTZ code once to the selected pane's camera;
// other keys send nothing.
TEST_F(PtzKeyTest, KeysSteerTheSelectedPtzCamera) {
  const int slot = open("cam-ptz");
  ASSERT_GE(slot, 0);
  ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(camera("cam-ptz")->ptzEnabled); }, 10000));
  selectPane(slot);

  const std::vector<std::pair<int, const char*>> keys = {
      {Qt::Key_Up, "1"},   {Qt::Key_Down, "2"}, {Qt::Key_Left, "3"},  {Qt::Key_Right, "4"},
      {Qt::Key_Plus, "5"}, {Qt::Key_Equal, "5"}, {Qt::Key_Minus, "6"},  // "=" is "+" without Shift
  };
  std::vector<std::string> expected;
  for (const auto& [key, code] : keys) {
    SCOPED_TRACE(QKeySequence(key).toString().toStdString());
    press(Qt::Key_A);  // not a steering key
    press(key);
    release(key);
    expected.push_back(code);
    ASSERT_TRUE(receivedCount("cam-ptz", expected.size())) << controlJson("camera cam-ptz")["steering"];
    EXPECT_EQ(received("cam-ptz"), expected);
  }
  // The commands moved the camera: up and down, left and right, in and out cancel out.
  EXPECT_EQ(controlJson("camera cam-ptz")["ptz"]["pan"].asInt(), 0);
  EXPECT_GT(controlJson("camera cam-ptz")["ptz"]["zoom"].asInt(), 0) << "zoomed in twice, out once";
}

// A key held down sends its code once per press the keyboard repeats, and
// nothing once it is let go: the camera steps with the keyboard's repeat.
TEST_F(PtzKeyTest, AHeldKeyRepeatsWithTheKeyboardAndStopsWhenReleased) {
  const int slot = open("cam-ptz");
  ASSERT_GE(slot, 0);
  ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(camera("cam-ptz")->ptzEnabled); }, 10000));
  selectPane(slot);

  press(Qt::Key_Left);
  for (int i = 0; i < 4; ++i) {  // held: the keyboard repeats release and press, both marked as repeats
    release(Qt::Key_Left, true);
    press(Qt::Key_Left, true);
  }
  release(Qt::Key_Left);
  ASSERT_TRUE(receivedCount("cam-ptz", 5));
  // A later key shows what arrived after the release: nothing.
  press(Qt::Key_Up);
  release(Qt::Key_Up);
  ASSERT_TRUE(receivedCount("cam-ptz", 6));
  EXPECT_EQ(received("cam-ptz"), (std::vector<std::string>{"3", "3", "3", "3", "3", "1"}));
}

// The keys do nothing for a camera without PTZ, nor when the selected pane
// shows no camera.
TEST_F(PtzKeyTest, KeysSendNothingWithoutAPtzCameraInTheSelectedPane) {
  const int ptz = open("cam-ptz");
  ASSERT_GE(ptz, 0);
  const int fixed = open("cam-fixed");
  ASSERT_GE(fixed, 0);
  ASSERT_NE(fixed, ptz);
  ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(camera("cam-ptz")->ptzEnabled); }, 10000));
  // The fixed camera has reported what it can do: no PTZ.
  ASSERT_TRUE(waitUntil([&] { return static_cast<bool>(camera("cam-fixed")->enableQp); }, 10000));
  ASSERT_FALSE(camera("cam-fixed")->ptzEnabled);

  selectPane(fixed);
  for (const int key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_Plus, Qt::Key_Minus}) {
    press(key);
    release(key);
  }
  // An empty pane.
  int empty = 0;
  while (empty == ptz || empty == fixed) ++empty;
  selectPane(empty);
  press(Qt::Key_Left);
  release(Qt::Key_Left);

  // The PTZ camera's pane again: its command is the only one anywhere.
  selectPane(ptz);
  press(Qt::Key_Down);
  release(Qt::Key_Down);
  ASSERT_TRUE(receivedCount("cam-ptz", 1));
  EXPECT_EQ(received("cam-ptz"), std::vector<std::string>{"2"});
  EXPECT_TRUE(received("cam-fixed").empty()) << controlJson("camera cam-fixed");
  EXPECT_EQ(controlJson("camera cam-fixed")["refusedCommands"].asInt(), 0);
}
