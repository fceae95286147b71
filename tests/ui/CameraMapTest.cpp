// The camera map of the main window under Xvfb with the real web engine and a
// real coordinator logged into platform-sim serving the demo catalogue
// (sim/demo.json): the cameras with a position reach the page through the web
// channel with their positions and on-line states (as the page reports back
// what it placed), the others are listed beside the map, overlapping cameras
// are grouped, and a click on a camera (or a double click on an unplaced
// one's row) opens its live view in the wall.
#include <gtest/gtest.h>
#include <json/json.h>

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "camera/CCameraLogic.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "tests/coordinator/CoordinatorFixture.h"
#include "tests/ui/MapSupport.h"
#include "tests/ui/MainWindowSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/lib/ListUI.h"
#include "ui/lib/WindowStyle.h"
#include "ui/mainwnd/CameraMapPage.h"
#include "ui/mainwnd/MainWnd.h"
#include "ui/map/CameraMapBridge.h"
#include "ui/map/WkeWebkitUI.h"
#include "ui/video/PaneRenderTarget.h"
#include "ui/wall/CVideoPanelHandle.h"

namespace {

using mc::test::evaluate;
using mc::test::waitUntil;

std::string demoCatalogue() {
  std::ifstream file(MC_SOURCE_DIR "/sim/demo.json");
  return std::string(std::istreambuf_iterator<char>(file), {});
}

struct DemoCamera {
  std::string name;
  std::string longitude, latitude;  // as the catalogue gives them; empty when unplaced
  bool online = true;
};

// The cameras of the demo catalogue as its file describes them.
std::map<std::string, DemoCamera> demoCameras() {
  Json::Value root;
  std::istringstream text(demoCatalogue());
  text >> root;
  std::map<std::string, DemoCamera> cameras;
  for (const Json::Value& node : root["nodes"])
    for (const Json::Value& camera : node["cameras"])
      cameras[camera["id"].asString()] = {camera["name"].asString(), camera.get("longitude", "").asString(),
                                          camera.get("latitude", "").asString(),
                                          camera.get("online", true).asBool() && node.get("online", true).asBool()};
  return cameras;
}

class CameraMapTest : public coordtest::CoordinatorTest {
 protected:
  std::string config() const override { return demoCatalogue(); }

  void SetUp() override {
    ASSERT_TRUE(CWkeWebkitUI::available()) << "no QtWebEngineProcess here";
    coordtest::CoordinatorTest::SetUp();
    connectAndLogin("demo", "demo");
    AppContext& context = AppContext::instance();
    ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, context.loginResults().nodeVersion));
    window = std::make_unique<CMainWnd>();
    ASSERT_TRUE(mc::test::showMainWindow(logic(), *window, 1280, 800));
  }

  void TearDown() override {
    mc::test::closeMainWindow(logic(), window.get());
    window.reset();
    coordtest::CoordinatorTest::TearDown();
  }

  CWkeWebkitUI* map() const { return window->cameraMapPage()->map(); }
  mc::map::CameraMapBridge* bridge() const { return window->cameraMapPage()->bridge(); }
  SxtParamPtr camera(const std::string& id) { return std::dynamic_pointer_cast<SxtParam>(logic().findParam(id)); }

  // Shows the camera map and waits until the page placed the cameras.
  void showMap() {
    auto* option = window->GetWidget()->findChild<QAbstractButton*>("CameraMap");
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->text(), QStringLiteral("摄像机地图"));
    QTest::mouseClick(option, Qt::LeftButton);
    ASSERT_EQ(window->currentPage(), CMainWnd::kDevicePage);
    ASSERT_NE(map(), nullptr);
    ASSERT_TRUE(map()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return map()->loaded() && bridge()->shownCount() > 0; }, 30000))
        << "the page placed no cameras";
  }

  // What the page reported placing: id → {longitude, latitude, online}.
  struct Shown {
    double longitude, latitude;
    bool online;
  };
  std::map<std::string, Shown> shown() const {
    std::map<std::string, Shown> result;
    for (const QVariant& entry : bridge()->shown()) {
      const QVariantMap marker = entry.toMap();
      result[marker["id"].toString().toStdString()] = {marker["longitude"].toDouble(), marker["latitude"].toDouble(),
                                                       marker["online"].toBool()};
    }
    return result;
  }

  // Brings the camera's marker out of its group and clicks it with the mouse.
  void clickCamera(const std::string& id) {
    const QString script = QStringLiteral(
                               "window.shownNow = false; groups.zoomToShowLayer(markers['%1'], function () { "
                               "window.shownNow = true; }); true")
                               .arg(QString::fromStdString(id));
    ASSERT_TRUE(evaluate(*map(), script).toBool());
    ASSERT_TRUE(waitUntil([&] {
      return evaluate(*map(), QStringLiteral("window.shownNow && markers['%1'].getElement() !== undefined && "
                                             "markers['%1'].getElement() !== null")
                                  .arg(QString::fromStdString(id)))
          .toBool();
    }));
    mc::test::spinFor(300);  // the zoom's animation ends
    const SxtParamPtr record = camera(id);
    const QPoint point = mc::test::pointOf(*map(), record->longitude, record->latitude);
    ASSERT_GE(point.x(), 0);
    mc::test::clickPage(*map(), point);
  }

  bool playing(const std::string& id) {
    const auto view = logic().getLive(camera(id));
    return view && view->IsOpen();
  }

  std::unique_ptr<CMainWnd> window;
};

TEST_F(CameraMapTest, ThePlacedCamerasReachThePageWithTheirStatesAndTheOthersAreListed) {
  showMap();
  const std::map<std::string, DemoCamera> demo = demoCameras();
  std::map<std::string, Shown> placed = shown();
  std::set<QString> unplacedNames;
  int expectedPlaced = 0;
  for (const auto& [id, camera] : demo) {
    SCOPED_TRACE(id);
    if (camera.longitude.empty()) {
      EXPECT_EQ(placed.count(id), 0u);
      unplacedNames.insert(QString::fromStdString(camera.name));
      continue;
    }
    ++expectedPlaced;
    ASSERT_EQ(placed.count(id), 1u);
    EXPECT_NEAR(placed[id].longitude, std::stod(camera.longitude), 1e-9);
    EXPECT_NEAR(placed[id].latitude, std::stod(camera.latitude), 1e-9);
    EXPECT_EQ(placed[id].online, camera.online);
  }
  EXPECT_EQ(static_cast<int>(placed.size()), expectedPlaced);
  ASSERT_GE(expectedPlaced, 10) << "the demo catalogue places most of its cameras";
  ASSERT_FALSE(unplacedNames.empty()) << "and leaves some unplaced";
  EXPECT_FALSE(placed["hq-cam-06"].online) << "the demo's off-line camera";

  // The unplaced ones beside the map: name, node, state.
  auto* list = window->GetWidget()->findChild<CListUI*>("CameraMapUnplaced");
  ASSERT_NE(list, nullptr);
  std::set<QString> listed;
  for (int i = 0; i < list->GetCount(); ++i)
    listed.insert(static_cast<CListTextElementUI*>(list->GetItemAt(i))->GetText(0));
  EXPECT_EQ(listed, unplacedNames);
  EXPECT_EQ(window->GetWidget()->findChild<QLabel*>("CameraMapUnplacedTitle")->text(),
            QStringLiteral("未设置位置的摄像机（%1）").arg(unplacedNames.size()));

  // The whole catalogue is in view, the cameras of one building grouped: the
  // groups and the single markers together hold every placed camera.
  // (Counted once the zoom's animation has left only the icons of the end.)
  QVariantList counts;
  EXPECT_TRUE(waitUntil([&] {
    counts = evaluate(*map(),
                      "var groupsShown = document.querySelectorAll('.group'); var total = 0;"
                      "groupsShown.forEach(function (g) { total += Number(g.textContent); });"
                      "[groupsShown.length, total + document.querySelectorAll('.camera').length]")
                 .toList();
    return counts.size() == 2 && counts[1].toInt() == expectedPlaced;
  })) << (counts.size() == 2 ? counts[1].toInt() : -1);
  ASSERT_EQ(counts.size(), 2);
  EXPECT_GE(counts[0].toInt(), 1) << "overlapping cameras are grouped";
  waitUntil([&] { return evaluate(*map(), "!map._animatingZoom && !groups._inZoomAnimation").toBool(); });
  mc::test::spinFor(200);  // the last frame reaches the screen
  mc::test::saveSnapshot(mc::test::screenOf(window->GetWidget()), "camera-map");

  // A camera going off line turns grey on the page.
  ASSERT_TRUE(placed["hq-cam-01"].online);
  const int reports = bridge()->shownCount();
  sim->controlOk("camera-online hq-cam-01 0");
  ASSERT_TRUE(waitUntil([&] { return bridge()->shownCount() > reports && !shown()["hq-cam-01"].online; }, 10000));
  EXPECT_EQ(shown().size(), placed.size());
  EXPECT_TRUE(shown()["hq-cam-02"].online);
}

TEST_F(CameraMapTest, AClickOnACameraOpensItsLiveViewInTheWall) {
  showMap();
  // A camera of the head office, grouped with its neighbours at first.
  clickCamera("hq-cam-02");
  ASSERT_TRUE(waitUntil([&] { return playing("hq-cam-02"); }, 15000));
  EXPECT_EQ(window->currentPage(), CMainWnd::kLivePage);
  const int pane = window->liveWall()->findPaneOfCamera(camera("hq-cam-02"));
  ASSERT_GE(pane, 0);
  EXPECT_EQ(window->liveWall()->selectedIndex(), pane);

  // Back on the map, another camera opens in another pane; the first again
  // only selects its pane.
  showMap();
  clickCamera("gate-cam-01");
  ASSERT_TRUE(waitUntil([&] { return playing("gate-cam-01"); }, 15000));
  const int second = window->liveWall()->findPaneOfCamera(camera("gate-cam-01"));
  EXPECT_NE(second, pane);
  showMap();
  clickCamera("hq-cam-02");
  ASSERT_TRUE(waitUntil([&] { return window->currentPage() == CMainWnd::kLivePage; }));
  EXPECT_EQ(window->liveWall()->findPaneOfCamera(camera("hq-cam-02")), pane);
  EXPECT_EQ(window->liveWall()->selectedIndex(), pane);

  // An off-line camera is refused with the tree's message and opens nothing.
  mc::test::MessageBoxes boxes;
  showMap();
  clickCamera("hq-cam-06");
  ASSERT_TRUE(waitUntil([&] { return !boxes.texts.empty(); }));
  EXPECT_EQ(boxes.take(), std::vector<QString>{QStringLiteral("该摄像头不在线，无法播放")});
  EXPECT_FALSE(playing("hq-cam-06"));

  // A camera without a position opens with a double click on its row.
  showMap();
  auto* list = window->GetWidget()->findChild<CListUI*>("CameraMapUnplaced");
  ASSERT_NE(list, nullptr);
  CListElementUI* meetingRoom = nullptr;
  for (int i = 0; i < list->GetCount(); ++i)
    if (list->GetItemAt(i)->property("cameraId").toString() == "hq-cam-07") meetingRoom = list->GetItemAt(i);
  ASSERT_NE(meetingRoom, nullptr);
  QTest::mouseDClick(meetingRoom, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return playing("hq-cam-07"); }, 15000));
  EXPECT_EQ(window->currentPage(), CMainWnd::kLivePage);
  EXPECT_TRUE(boxes.take().empty());
}

}  // namespace
