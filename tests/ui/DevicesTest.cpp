// The device management pages and the node and camera dialogs against
// platform-sim under Xvfb: a real coordinator logged into the simulator, the
// windows from the skin, the requests as the simulator received them. The
// LAN search runs inside network namespaces the test makes, with
// lan-device-sim answering; the vendor page uses the stand-in vendor
// libraries.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <utility>

#include "common/Messages.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "discovery/HikSdk.h"
#include "discovery/LanDevice.h"
#include "discovery/SadpLibrary.h"
#include "tests/coordinator/CoordinatorFixture.h"
#include "tests/discovery/LanLab.h"
#include "tests/discovery/VendorWorld.h"
#include "tests/ui/MapSupport.h"
#include "tests/ui/MainWindowSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/dialogs/NodeDialogs.h"
#include "ui/lib/ControlOps.h"
#include "ui/lib/ListUI.h"
#include "ui/lib/WindowStyle.h"
#include "ui/mainwnd/DevicePages.h"
#include "ui/mainwnd/MainWnd.h"
#include "ui/trees/DeviceTrees.h"
#include "ui/map/WkeWebkitUI.h"

namespace {

using mc::test::MessageBoxes;
using mc::test::spinFor;
using mc::test::waitUntil;

constexpr const char* kCatalogue = R"({
  "cameraDefaults": {"audio": {"codec": "none"}, "width": 64, "height": 32, "fps": 5, "bitrate": 100},
  "users": [{"name": "alice", "password": "secret", "userId": "u1"}],
  "nodes": [
    {"id": "n1", "name": "Yard", "type": 9, "channels": 8, "cameras": [
      {"id": "cam-a", "name": "Gate", "index": "1", "longitude": "121.4737", "latitude": "31.2304"}]},
    {"id": "n2", "name": "Hik hall", "type": 16, "ehomeId": "EH-0042", "cameras": []}
  ]
})";

// Finds the line edit by its object name anywhere below the window, using the names the skin gives
// the dialog's fields.
QLineEdit* edit(QWidget* window, const char* name) { return window->findChild<QLineEdit*>(name); }

// Clicks with a real mouse event, so the dialog reacts as it would to a user. A failed ASSERT here
// only returns from this helper, so the calling lambda goes on with its next step.
void press(QWidget* window, const QString& name) {
  auto* button = window->findChild<QAbstractButton*>(name);
  ASSERT_NE(button, nullptr) << name.toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
}

// Fixture for every test in this file. It serves kCatalogue to the simulator, logs in and loads
// the catalogue before each test, and collects every message box into `boxes`.
class DevicesTest : public coordtest::CoordinatorTest {
 protected:
  // The catalogue defines user u1, which the rename test expects back as userId. It defines node
  // n1, type 9, with camera cam-a at the position the camera dialogs show. It also defines node
  // n2, which has an ehomeId and no cameras.
  std::string config() const override { return kCatalogue; }

  // The order is required. The base SetUp starts the simulator, login must come before
  // loadCatalogue because nodeVersion comes from the login results, and the position is overridden
  // last.
  void SetUp() override {
    coordtest::CoordinatorTest::SetUp();
    connectAndLogin();
    AppContext& context = AppContext::instance();
    ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, context.loginResults().nodeVersion));
    // Replaces the login position so that dialogs and pages which prefill a place show 120.155070
    // and 30.274085. Later tests compare against exactly these texts.
    context.updateLoginResults([](LoginResults& login) {
      login.longitude = "120.155070";
      login.latitude = "30.274085";
    });
  }

  void TearDown() override {
    // Cleared before the base teardown, so the AppContext singleton carries no window handle from
    // this test into the next.
    AppContext::instance().mainHwnd = mc::kNoWindow;
    coordtest::CoordinatorTest::TearDown();
  }

  // Runs the dialog modally; `act` gets its window once shown.
  template <class Dialog>
  int run(Dialog& dialog, std::function<void(QWidget*)> act) {
    // The watcher is registered before Run because Run blocks in the dialog's modal loop. The
    // callback then drives the window from inside that loop, and its close decides what Run
    // returns.
    mc::test::whenWindowShown(dialog.GetWindowClassName(), std::move(act), 20000);
    return dialog.Run(mc::kNoWindow);
  }

  bool hasNode(const std::string& name) {
    // Linear scan of the coordinator's current nodes by display name. It is used to see that a
    // reload after a registration picked up the new node.
    for (const IParamPtr& node : logic().getNodes())
      if (node->name.get() == name) return true;
    return false;
  }

  // Asks the simulator, over its control channel, for the last request of the given kind it
  // received, and keeps only the params object.
  Json::Value lastRequest(int kind) { return controlJson("last logic " + std::to_string(kind))["params"]; }

  // take() returns the texts collected so far and empties them, so each check sees only the boxes
  // shown since the previous take.
  MessageBoxes boxes;
};

// ---- node and camera dialogs

TEST_F(DevicesTest, RenamingANodeSendsTheNameAndRefusesAnEmptyOne) {
  CSetNodeDlg dialog("Yard", "n1");
  // Counted before the dialog opens, so the empty-name press can be shown to send nothing of kind
  // 46.
  int before = requests(46);
  const int result = run(dialog, [&](QWidget* w) {
    EXPECT_EQ(edit(w, "NameBtn")->text(), "Yard");
    edit(w, "NameBtn")->clear();
    // With the field cleared, okBtn shows a box and keeps the dialog open. The second press, with
    // a name, closes it with kIdOk.
    press(w, "okBtn");
    EXPECT_EQ(boxes.take(), std::vector<QString>{QStringLiteral("名称不能为空，请输入！")});
    EXPECT_EQ(requests(46), before) << "nothing is sent without a name";
    edit(w, "NameBtn")->setText(QStringLiteral("北门"));
    press(w, "okBtn");
  });
  EXPECT_EQ(result, ui::kIdOk);
  EXPECT_TRUE(dialog.succeeded());
  const Json::Value sent = lastRequest(46);
  EXPECT_EQ(sent["nodeId"].asString(), "n1");
  EXPECT_EQ(sent["nodeName"].asString(), "北门");
  // The request carries the logged-in user's id from the catalogue, not anything typed into the
  // dialog.
  EXPECT_EQ(sent["userId"].asString(), "u1");
  EXPECT_TRUE(boxes.take().empty());
}

// Refused and unanswered requests keep the dialog open with its fields; a
// second "okBtn" sends again.
struct FailureCase {
  // Readable case name, used both by PrintTo and as the suffix of the instantiated test name.
  const char* name;
  // Control commands sent to the simulator before the dialog opens, so that the first kind-47
  // request fails.
  std::vector<std::string> simCommands;
};

// gtest calls PrintTo to show the parameter in failure output instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class DialogFailures : public DevicesTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DialogFailures, RenamingACameraThatFailsStaysOpenAndSendsAgain) {
  // Each command must be accepted by the simulator. After the first failed press, "normal logic"
  // undoes the commands so the second press succeeds.
  for (const std::string& command : GetParam().simCommands) sim->controlOk(command);
  // Position is passed as doubles and shown with "%f", six decimals, so 121.4737 becomes
  // "121.473700".
  CSetSxtDlg dialog("n1", "Gate", "cam-a", 121.4737, 31.2304);
  const int before = requests(47);
  const int result = run(dialog, [&](QWidget* w) {
    // The stored position in "%f" form.
    EXPECT_EQ(edit(w, "pos_x")->text(), "121.473700");
    EXPECT_EQ(edit(w, "pos_y")->text(), "31.230400");
    EXPECT_TRUE(edit(w, "pos_x")->isReadOnly());
    edit(w, "SxtName")->setText(QStringLiteral("Gate 2"));
    press(w, "okBtn");
    EXPECT_EQ(boxes.take(), std::vector<QString>{QStringLiteral("设置失败，请稍候重试")});
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(edit(w, "SxtName")->text(), "Gate 2") << "the fields stay as they were";
    // Sent between the two presses, so only the retry meets normal behaviour.
    sim->controlOk("normal logic");
    press(w, "okBtn");
  });
  EXPECT_EQ(result, ui::kIdOk);
  // before + 2 holds in both cases. The first request reaches the simulator even when its answer
  // is withheld, and the retry is the second.
  EXPECT_EQ(requests(47), before + 2);
  const Json::Value sent = lastRequest(47);
  EXPECT_EQ(sent["nodeId"].asString(), "n1");
  EXPECT_EQ(sent["cameraId"].asString(), "cam-a");
  EXPECT_EQ(sent["cameraName"].asString(), "Gate 2");
  // Not touched on the map: the texts as shown.
  EXPECT_EQ(sent["longitude"].asString(), "121.473700");
  EXPECT_EQ(sent["latitude"].asString(), "31.230400");
}

// Two failure paths: an override that answers with status 0, and a withhold that sends no answer.
// The name lambda makes the tests end in Refused and NoAnswer.
INSTANTIATE_TEST_SUITE_P(Paths, DialogFailures,
                         ::testing::Values(FailureCase{"Refused", {"override logic 47 status 0"}},
                                           FailureCase{"NoAnswer", {"withhold logic 47"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevicesTest, AddingACameraOffersTheFreeChannelsAndSendsThePickedPlace) {
  // 9 is the node type, sent back below as the string "9". "1;3;" is a semicolon-terminated list
  // of free channels, which gives the combo box the items "1" and "3", with the first selected.
  CAddSxtDlg dialog(9, "n1", "1;3;");
  const int result = run(dialog, [&](QWidget* w) {
    auto* indexes = w->findChild<QComboBox*>("indexs");
    ASSERT_NE(indexes, nullptr);
    ASSERT_EQ(indexes->count(), 2);
    EXPECT_EQ(indexes->itemText(0), "1");
    EXPECT_EQ(indexes->itemText(1), "3");
    EXPECT_EQ(indexes->currentText(), "1");
    // A new camera has no position of its own, so the fields start from the login position set in
    // SetUp.
    EXPECT_EQ(edit(w, "pos_x")->text(), "120.155070");
    EXPECT_EQ(edit(w, "pos_y")->text(), "30.274085");

    // The map is centred on the configured place once its page is ready; a
    // click there fills the position fields.
    CWkeWebkitUI* map = dialog.mapControl();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(mc::test::waitForMapPage(*map));
    // Centring is checked only after the dialog's first call into the page has happened.
    ASSERT_TRUE(waitUntil([&] { return dialog.firstMapCall(); }));
    ASSERT_TRUE(waitUntil([&] {
      // toFixed(5) rounds the centre, so 120.155070 appears as "120.15507".
      return mc::test::evaluate(*map, "map.getCenter().lng.toFixed(5)").toString() == "120.15507";
    }));
    // pointOf turns a longitude and latitude into page coordinates. The click there must write the
    // place back into the fields within 0.001.
    mc::test::clickPage(*map, mc::test::pointOf(*map, 120.16, 30.28));
    ASSERT_TRUE(waitUntil([&] { return edit(w, "pos_x")->text() != "120.155070"; }));
    EXPECT_NEAR(edit(w, "pos_x")->text().toDouble(), 120.16, 0.001);
    EXPECT_NEAR(edit(w, "pos_y")->text().toDouble(), 30.28, 0.001);
    // The written longitude keeps six digits after the point, the same "%f" form as the initial
    // text.
    EXPECT_EQ(edit(w, "pos_x")->text().section('.', 1).size(), 6);
    // Lets painting settle before the snapshot is saved.
    spinFor(300);
    mc::test::saveSnapshot(mc::test::screenOf(w), "dialog-add-camera");

    // Refused (channel 1 is taken on the platform): the server's own text,
    // and the dialog stays for another try.
    edit(w, "SxtName")->setText(QStringLiteral("Back door"));
    press(w, "okBtn");
    EXPECT_EQ(boxes.take(), std::vector<QString>{QStringLiteral("通道已存在")});
    EXPECT_TRUE(w->isVisible());
    // After the refusal, index 1 picks channel "3". The second press sends it and closes the
    // dialog.
    indexes->setCurrentIndex(1);
    press(w, "okBtn");
    
  });
  EXPECT_EQ(result, ui::kIdOk);
  // Only the last kind-20 request is read, so it reflects the retry with channel 3 and not the
  // refused channel 1.
  const Json::Value sent = lastRequest(20);
  EXPECT_EQ(sent["nodeId"].asString(), "n1");
  EXPECT_EQ(sent["nodeType"].asString(), "9");
  EXPECT_EQ(sent["cameraName"].asString(), "Back door");
  EXPECT_EQ(sent["cameraIndex"].asString(), "3");
  EXPECT_NEAR(std::stod(sent["cameraLongitude"].asString()), 120.16, 0.001);
  EXPECT_NEAR(std::stod(sent["cameraLatitude"].asString()), 30.28, 0.001);
}

TEST_F(DevicesTest, AClosedDialogIsReachedByNoPageCall) {
  // A QPointer becomes null if the control is deleted together with the dialog, and the calls
  // below are then skipped.
  QPointer<CWkeWebkitUI> map;
  {
    // Scoped so the dialog is destroyed before the bridge is called.
    CAddSxtDlg dialog(9, "n1", "2;");
    run(dialog, [&](QWidget* w) {
      map = dialog.mapControl();
      ASSERT_TRUE(map);
      ASSERT_TRUE(mc::test::waitForMapPage(*map));
      press(w, "cancelBtn");
    });
  }
  // Whatever is left of the control calls nothing of the dialog.
  if (map) map->bridge()->PosCallBack(1.0, 2.0);
  if (map) map->bridge()->MoveMapPos();
  SUCCEED();
}

TEST_F(DevicesTest, DisplayDialogsShowTheirTextsReadOnly) {
  EXPECT_EQ(mc::dialogs::rtmpAddress("10.1.2.3", "1935", "cam-a"), "rtmp://10.1.2.3:1935/live/cam-a");
  CShowRtmpDlg rtmp("rtmp://10.1.2.3:1935/live/cam-a");
  // closebtn ends the modal run with kIdCancel.
  EXPECT_EQ(run(rtmp,
                [&](QWidget* w) {
                  EXPECT_EQ(edit(w, "Rtmp")->text(), "rtmp://10.1.2.3:1935/live/cam-a");
                  EXPECT_TRUE(edit(w, "Rtmp")->isReadOnly());
                  press(w, "closebtn");
                }),
            ui::kIdCancel);
  CShowEhomeDlg ehome("127.0.0.1", "7660", "EH-0042");
  run(ehome, [&](QWidget* w) {
    EXPECT_EQ(edit(w, "EhomeIP")->text(), "127.0.0.1");
    EXPECT_EQ(edit(w, "EhomePort")->text(), "7660");
    EXPECT_EQ(edit(w, "EhomeID")->text(), "EH-0042");
    EXPECT_TRUE(edit(w, "EhomeID")->isReadOnly());
    press(w, "closebtn");
  });
  CShowPictureDlg picture;
  run(picture, [&](QWidget* w) {
    // Only the presence and visibility of the "erweima" widget are checked, not its content.
    QWidget* code = w->findChild<QWidget*>("erweima");
    ASSERT_NE(code, nullptr);
    EXPECT_TRUE(code->isVisible());
    press(w, "closebtn");
  });
}

// ---- the main window's device pages

class DevicePagesTest : public DevicesTest {
 protected:
  void SetUp() override {
    DevicesTest::SetUp();
    // Built after login and catalogue load, because the window is filled from the coordinator. A
    // failed show ends SetUp before the test body runs.
    window = std::make_unique<CMainWnd>();
    ASSERT_TRUE(mc::test::showMainWindow(logic(), *window, 1200, 800));
  }

  void TearDown() override {
    // The window is closed through the coordinator and destroyed, both before the base TearDown
    // clears mainHwnd.
    mc::test::closeMainWindow(logic(), window.get());
    window.reset();
    DevicesTest::TearDown();
  }

  template <class T = QWidget>
  T* control(const char* name) const {
    // Looks the control up under the window's root widget. T defaults to QWidget.
    return window->GetWidget()->findChild<T*>(name);
  }
  void click(const char* name) {
    QWidget* sender = control(name);
    ASSERT_NE(sender, nullptr) << name;
    // A click notification is passed straight to Notify instead of a mouse event. The handler runs
    // inside this call, so its requests and boxes have already happened when click returns.
    TNotifyUI msg{ui::kNotifyClick, sender, 0, 0, {}};
    window->Notify(msg);
  }
  void showPage(const char* option) {
    auto* button = control<QAbstractButton>(option);
    ASSERT_NE(button, nullptr);
    // Page switches go through a real mouse click on the option button.
    QTest::mouseClick(button, Qt::LeftButton);
  }
  QString text(const char* name) const { return ui::GetText(control(name)); }
  // Posted rather than called, as a search would report a device. The row appears only once events
  // are processed, so callers wait for the list count.
  void found(LanDevice device) { mc::post<mc::msg::MSG_DEVICE_FOUND>(window->GetHWND(), std::move(device)); }

  std::unique_ptr<CMainWnd> window;
};

TEST_F(DevicePagesTest, TheLanPageShowsItsMapCentredOnceAndPicksThePlace) {
  showPage("DevManage");
  EXPECT_EQ(window->currentPage(), CMainWnd::kDevicePage);
  // The page's position fields start from the login position.
  EXPECT_EQ(text("Devpos_x"), "120.155070");
  EXPECT_TRUE(control<QLineEdit>("DevDeviceName")->isReadOnly());
  CWkeWebkitUI* map = window->devicePages()->lanMap();
  ASSERT_NE(map, nullptr);
  ASSERT_TRUE(mc::test::waitForMapPage(*map));
  // The click is made only after the page reports that it centred the map.
  ASSERT_TRUE(waitUntil([&] { return window->devicePages()->lanMapCentred(); }));
  mc::test::clickPage(*map, mc::test::pointOf(*map, 120.15, 30.27));
  ASSERT_TRUE(waitUntil([&] { return text("Devpos_y") != "30.274085"; }));
  EXPECT_NEAR(text("Devpos_x").toDouble(), 120.15, 0.001);
  EXPECT_NEAR(text("Devpos_y").toDouble(), 30.27, 0.001);
  // LanDevice holds id, IP, type text and channel count, in that order. The search test reads them
  // back as column 0, column 1, objectName and tag.
  found(LanDevice{"NVR-0001", "192.168.1.64", "NVR", 16});
  found(LanDevice{"IPC-0002", "192.168.1.65", "IPC", 1});
  auto* list = control<CListUI>("DevInfo");
  ASSERT_TRUE(waitUntil([&] { return list->GetCount() == 2; }));
  list->SelectItem(0);
  control<QLineEdit>("DevNodeName")->setText(QStringLiteral("东门录像机"));
  spinFor(300);
  mc::test::saveSnapshot(mc::test::screenOf(window->GetWidget()), "lan-page");
  // Showing the page again keeps the loaded map.
  showPage("HKManage");
  showPage("DevManage");
  EXPECT_EQ(map, window->devicePages()->lanMap());
  EXPECT_TRUE(map->isVisible());
}

// The live tree's menu opens the dialogs for the row's record.
TEST_F(DevicePagesTest, TheTreeMenuOpensTheDialogsOfItsRecord) {
  CFpRealyTree* tree = window->liveTree();
  ASSERT_NE(tree, nullptr);
  // Selects the row of the record with this id and posts the menu item as a shared string. A
  // failed selection ends only this lambda.
  auto menu = [&](const std::string& id, const char* item) {
    ASSERT_TRUE(tree->SelectRow(tree->FindRow(logic().findParam(id)))) << id;
    mc::post<mc::msg::MSG_MENU_COMMAND>(window->GetHWND(), std::make_shared<std::string>(item));
  };
  // Watches for a dialog of this class, checks it, then closes it. The two editing dialogs close
  // with cancelBtn so nothing is sent; the others close with closebtn. The test waits up to 25000
  // ms for the watcher to have run.
  auto seen = [&](const char* className, std::function<void(QWidget*)> check) {
    bool shown = false;
    mc::test::whenWindowShown(className, [&, check](QWidget* w) {
      check(w);
      shown = true;
      press(w, QString(className) == "CSetSxtDlg" || QString(className) == "CSetNodeDlg" ? "cancelBtn" : "closebtn");
    }, 20000);
    EXPECT_TRUE(waitUntil([&] { return shown; }, 25000)) << className;
  };

  menu("cam-a", "rtmp");
  seen("CShowRtmpDlg", [&](QWidget* w) {
    EXPECT_EQ(edit(w, "Rtmp")->text(), "rtmp://127.0.0.1:1935/live/cam-a");
  });
  menu("cam-a", "setsxtname");
  seen("CSetSxtDlg", [&](QWidget* w) {
    EXPECT_EQ(edit(w, "SxtName")->text(), "Gate");
    EXPECT_EQ(edit(w, "pos_x")->text(), "121.473700");
    EXPECT_EQ(edit(w, "pos_y")->text(), "31.230400");
  });
  menu("n1", "setnodename");
  seen("CSetNodeDlg", [&](QWidget* w) { EXPECT_EQ(edit(w, "NameBtn")->text(), "Yard"); });
  // The EHome lookup runs behind the waiting window.
  menu("n2", "hkehome");
  seen("CShowEhomeDlg", [&](QWidget* w) {
    EXPECT_EQ(edit(w, "EhomeIP")->text(), "127.0.0.1");
    EXPECT_EQ(edit(w, "EhomePort")->text(), "7660");
    EXPECT_EQ(edit(w, "EhomeID")->text(), "EH-0042");
  });
  // The EHome lookup for n2 is request kind 99, and its params carry the node id.
  EXPECT_EQ(lastRequest(99)["nodeId"].asString(), "n2");
  // A node without EHome: the server's text, no dialog.
  menu("n1", "hkehome");
  // No dialog opens for n1, so the test waits until a box has been collected.
  EXPECT_TRUE(waitUntil([&] { return !boxes.texts.empty(); }, 10000));
  EXPECT_EQ(boxes.take(), std::vector<QString>{QStringLiteral("该节点不是EHome设备")});
}

// One LAN device of each kind of registration, with what the simulator got.
struct LanCase {
  // Readable case name, used by PrintTo and as the test suffix.
  const char* name;
  // The device added as the second row, the one that gets registered.
  LanDevice device;
  // The request kind this device's registration is expected to send.
  int kind;
  // Keys and values the sent params must contain, beyond mac and nodeName.
  std::vector<std::pair<std::string, std::string>> expected;
};

void PrintTo(const LanCase& c, std::ostream* os) { *os << c.name; }

class LanRegistration : public DevicePagesTest, public ::testing::WithParamInterface<LanCase> {};

TEST_P(LanRegistration, TheChosenDeviceIsRegisteredWithItsTypeChannelsAndPlace) {
  const LanCase& c = GetParam();
  showPage("DevManage");
  // A first row is found before the case's device, so the chosen device is row 1. This shows the
  // page registers the selected row and not the first one.
  found(LanDevice{"OTHER-1", "10.9.0.1", "DVR", 4});
  found(c.device);
  auto* list = control<CListUI>("DevInfo");
  ASSERT_TRUE(waitUntil([&] { return list->GetCount() == 2; }));
  control<QLineEdit>("DevNodeName")->setText("typed before");
  ASSERT_TRUE(list->SelectItem(1));
  // Selecting a row empties the node name and fills the read-only id and IP fields.
  EXPECT_EQ(text("DevNodeName"), "") << "choosing a row clears the node name";
  EXPECT_EQ(text("DevDeviceName").toStdString(), c.device.deviceId);
  EXPECT_EQ(text("DevDeviceIP").toStdString(), c.device.ipAddress);
  control<QLineEdit>("DevNodeName")->setText(QStringLiteral("东门"));
  control<QLineEdit>("Devpos_x")->setText("120.100000");
  control<QLineEdit>("Devpos_y")->setText("");  // not checked: sent empty

  const int before = requests(c.kind);
  click("DevAddBtn");
  // Exactly one request of the case's kind is sent per click.
  EXPECT_EQ(requests(c.kind), before + 1);
  const Json::Value sent = lastRequest(c.kind);
  EXPECT_EQ(sent["mac"].asString(), c.device.deviceId);
  EXPECT_EQ(sent["nodeName"].asString(), "东门");
  for (const auto& [key, value] : c.expected) EXPECT_EQ(sent[key].asString(), value) << key;
  EXPECT_TRUE(boxes.take().empty());
  // The catalogue is reloaded: the new node is there.
  EXPECT_TRUE(waitUntil([&] { return hasNode("东门"); }, 10000));
}

// Three kinds of registration. NVR is sent as kind 64 with camera* position keys. IPC is sent as
// kind 63 with a one-entry channel list at index 0. Any other type is sent as kind 65 with
// nodeType, cameraNum and plain longitude/latitude.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LanRegistration,
    ::testing::Values(
        LanCase{"Nvr", LanDevice{"NVR-0001", "10.9.0.2", "NVR", 16}, 64,
                {{"type", "NVR"}, {"cameraLongitude", "120.100000"}, {"cameraLatitude", ""}}},
        LanCase{"Ipc", LanDevice{"IPC-0002", "10.9.0.3", "IPC", 1}, 63,
                {{"type", "IPC"}, {"cameraNameList", "通道1"}, {"cameraIndexList", "0"},
                 {"cameraLongitude", "120.100000"}}},
        LanCase{"Other", LanDevice{"ENC-0003", "10.9.0.4", "ENCODER", 16}, 65,
                {{"nodeType", "ENCODER"}, {"cameraNum", "16"}, {"longitude", "120.100000"}, {"latitude", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DevicePagesTest, LanRegistrationRefusesWhatIsMissingInOrder) {
  showPage("DevManage");
  struct Step {
    std::function<void()> change;
    QString message;
  };
  auto* list = control<CListUI>("DevInfo");
  // Each step changes the form and then clicks. The expected box is the first check that still
  // fails: nothing chosen, then no node name, then no longitude, then a chosen row that is gone.
  const Step steps[] = {
      {[] {}, QStringLiteral("请选择要注册的设备！")},
      {[&] {
         found(LanDevice{"NVR-0001", "10.9.0.2", "NVR", 16});
         ASSERT_TRUE(waitUntil([&] { return list->GetCount() == 1; }));
         list->SelectItem(0);
       },
       QStringLiteral("节点名不能为空，请输入！")},
      {[&] {
         control<QLineEdit>("DevNodeName")->setText("N");
         // Only Devpos_x is cleared; the latitude is not checked, as the registration cases show.
         control<QLineEdit>("Devpos_x")->clear();
       },
       QStringLiteral("请选择节点位置！")},
      // The chosen row went away (a new search emptied the list): refused,
      // not sent for whatever row is there now.
      {[&] {
         control<QLineEdit>("Devpos_x")->setText("1.000000");
         // The list is emptied after the position is valid, so only the lost selection can cause
         // the refusal.
         list->RemoveAll();
       },
       QStringLiteral("请选择要注册的设备！")},
  };
  // The three registration kinds are summed, because no step may send any of them.
  const int before = requests(64) + requests(63) + requests(65);
  for (const Step& step : steps) {
    step.change();
    click("DevAddBtn");
    EXPECT_EQ(boxes.take(), std::vector<QString>{step.message});
  }
  EXPECT_EQ(requests(64) + requests(63) + requests(65), before);
}

TEST_F(DevicePagesTest, ARefusedRegistrationShowsTheServersTextAndStillReloads) {
  showPage("DevManage");
  // Two overrides: status 0 makes the registration fail, and errorMsg gives the text that the page
  // shows as it is.
  sim->controlOk("override logic 64 status 0");
  sim->controlOk("override logic 64 errorMsg 设备已被注册");
  found(LanDevice{"NVR-0001", "10.9.0.2", "NVR", 16});
  auto* list = control<CListUI>("DevInfo");
  ASSERT_TRUE(waitUntil([&] { return list->GetCount() == 1; }));
  list->SelectItem(0);
  control<QLineEdit>("DevNodeName")->setText("N");
  // Kind-22 requests are counted before the click. A higher count afterwards shows the catalogue
  // reload ran despite the refusal.
  const int reloads = requests(22);
  click("DevAddBtn");
  EXPECT_EQ(boxes.take(), std::vector<QString>{QStringLiteral("设备已被注册")});
  // Still reloaded: the catalogue's version is asked again.
  EXPECT_TRUE(waitUntil([&] { return requests(22) > reloads; }, 10000));
}

// The real search: the button is disabled for two seconds while the
// platform's probe goes out inside a network namespace of this test, and
// the device that lan-device-sim plays answers into the list.
class LanSearchPage : public disctest::LanLabTest {};

// Uses the lab fixture only, with no coordinator login. The window is created directly.
TEST_F(LanSearchPage, ASearchListsTheDevicesAndEndsAfterTwoSeconds) {
  Json::Value config;
  // The lab device answers with id NVR-7001, type NVR, 8 channels and IP 10.77.1.50. The row
  // checks below read these back, with 8 as the row's tag.
  config["answers"].append(disctest::probeAnswer("NVR-7001", "NVR", "8", "10.77.1.50"));
  startDevices(0, config);
  // Set before the window is created.
  AppContext::instance().setAppFolder(folder.path());
  CMainWnd window;
  // Create returns kNoWindow on failure.
  ASSERT_NE(window.Create(mc::kNoWindow, QStringLiteral("监控浏览端"), ui::UI_WNDSTYLE_FRAME, 0, 0, 0, 1200, 800),
            mc::kNoWindow);
  auto* button = window.GetWidget()->findChild<QAbstractButton*>("DevSearchBtn");
  auto* list = window.GetWidget()->findChild<CListUI*>("DevInfo");
  ASSERT_TRUE(button && list);
  {
    // The probe's sockets are made by the click, on this thread, inside the namespace.
    mc::test::EnterNamespace inside(lab->clientNamespace());
    TNotifyUI msg{ui::kNotifyClick, button, 0, 0, {}};
    window.Notify(msg);
  }
  // Checked right after the click, while the search is still running.
  EXPECT_FALSE(button->isEnabled()) << "no second search while one runs";
  ASSERT_TRUE(waitUntil([&] { return list->GetCount() == 1; }, 10000));
  auto* row = qobject_cast<CListTextElementUI*>(list->GetItemAt(0));
  EXPECT_EQ(row->GetText(0), "NVR-7001");
  EXPECT_EQ(row->GetText(1), "10.77.1.50");
  EXPECT_EQ(row->objectName(), "NVR");
  EXPECT_EQ(ui::GetTag(row), 8u);
  ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }, 5000)) << "timer 1325 ends the search";
  // Closed explicitly before the window object is destroyed at the end of scope.
  window.Close();
}

// ---- the vendor page

Json::Value vendorWorld() {
  // One SDK device and one search answer share the IP 10.0.7.1. The search therefore finds one
  // device, and the login later goes to it.
  Json::Value world;
  world["sdk"]["devices"].append(disctest::sdkDevice("10.0.7.1", 4, 0));
  world["sadp"]["devices"].append(disctest::searchAnswer("DS-7604NI0120240101CCWCVU000000001", "10.0.7.1"));
  return world;
}

class VendorPageTest : public DevicePagesTest {
 protected:
  void SetUp() override {
    DevicePagesTest::SetUp();
    // The libraries are handed to the coordinator before the vendor page is shown and searched.
    logic().setVendorLibraries(sadp, sdk);
    showPage("HKManage");
  }

  // Searches and chooses the one device found.
  void searchAndChoose() {
    click("HKDevSearchBtn");
    auto* list = control<CListUI>("HKDevInfo");
    ASSERT_TRUE(waitUntil([&] { return list->GetCount() == 1; }, 10000));
    ASSERT_TRUE(list->SelectItem(0));
    // The name, IP and port 8000 are filled from the chosen row. The same name text is what
    // registration later sends as mac and shows as EhomeID.
    EXPECT_EQ(text("HKName"), "0240101CC");
    EXPECT_EQ(text("HKIP"), "10.0.7.1");
    EXPECT_EQ(text("HKPort"), "8000");
  }

  // Declared first, so the world exists before the two libraries are built from the same folder;
  // members are initialised in declaration order.
  disctest::VendorWorld world{vendorWorld()};
  SadpLibrary sadp{disctest::standInFolder()};
  HikSdk sdk{disctest::standInFolder()};
};

TEST_F(VendorPageTest, AFoundDeviceIsRegisteredAndItsEhomeParametersShown) {
  searchAndChoose();
  control<QLineEdit>("HKNodeName")->setText(QStringLiteral("海康大厅"));
  control<QLineEdit>("UserName")->setText("admin");
  control<QLineEdit>("UserPwd")->setText("abc12345");
  click("HKDevAddBtn");
  EXPECT_TRUE(boxes.take().empty());
  // After a successful registration the page shows the EHome IP, port and ID.
  EXPECT_EQ(text("EhomeIP"), "127.0.0.1");
  EXPECT_EQ(text("EhomePort"), "7660");
  EXPECT_EQ(text("EhomeID"), "0240101CC");
  // The registration request is kind 98. Its params carry the device name as mac, and the typed
  // node name.
  const Json::Value asked = lastRequest(98);
  EXPECT_EQ(asked["mac"].asString(), "0240101CC");
  EXPECT_EQ(asked["nodeName"].asString(), "海康大厅");
  EXPECT_TRUE(waitUntil([&] { return hasNode("海康大厅"); }, 10000));
  spinFor(300);  // the tree's new rows are laid out before the picture
  mc::test::saveSnapshot(mc::test::screenOf(window->GetWidget()), "vendor-page");
}

TEST_F(VendorPageTest, RegistrationChecksTheFieldsInOrderAndReportsAWrongLogin) {
  struct Step {
    const char* field;
    const char* value;
    QString message;
  };
  // Each step fills one more field. The expected box is the first check still failing, and the
  // last step fails only at the device login.
  const Step steps[] = {
      {nullptr, nullptr, QStringLiteral("请选择要注册的设备！")},
      {"(search)", nullptr, QStringLiteral("节点名不能为空，请输入！")},
      {"HKNodeName", "Hall", QStringLiteral("用户名不能为空，请输入！")},
      {"UserName", "admin", QStringLiteral("密码不能为空，请输入！")},
      {"UserPwd", "wrong", QStringLiteral("设备登录失败！")},
  };
  for (const Step& step : steps) {
    // The "(search)" marker means search and choose a device instead of setting a field.
    if (step.field && std::string(step.field) == "(search)") searchAndChoose();
    else if (step.field) control<QLineEdit>(step.field)->setText(step.value);
    click("HKDevAddBtn");
    EXPECT_EQ(boxes.take(), std::vector<QString>{step.message}) << (step.field ? step.field : "nothing chosen");
  }
  // Only the last step passes every form check, so the vendor login is called exactly once.
  EXPECT_EQ(world.calls("NET_DVR_Login_V30").size(), 1u) << "only the full form reaches the device";
  // A failed login leaves the EHome fields empty.
  EXPECT_EQ(text("EhomeIP"), "");
}

}  // namespace
