// The device trees over the coordinator's real catalogue, loaded from
// platform-sim over loopback: the trees show the coordinator's own records,
// a playing camera lights up only in its own tree, an on-line notice changes
// icon, order and counts, and a reload keeps the records.
#include <gtest/gtest.h>

#include "camera/CCameraPlayBack.h"
#include "common/Messages.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "tests/support/SimProcess.h"
#include "tests/ui/TreeTestSupport.h"

namespace {

using mc::test::TreeWindowTest;

// The catalogue the simulator serves: one login whose node list covers all three nodes; n1 holds
// one on-line camera with a recording, two off-line cameras and an off-line expired camera; n2 is
// an off-line node with one camera; n3 has type 14, which the tests expect to get no row in any
// tree.
const char* const kCatalogue = R"({
  "cameraDefaults": {"audio": {"codec": "none"}},
  "users": [{"name": "alice", "password": "secret", "userId": "u1", "permission": "01,02,03",
             "nodes": ["n1", "n2", "n3"]}],
  "nodes": [
    {"id": "n1", "name": "North yard", "type": 9, "cameras": [
      {"id": "cam-gate", "name": "Gate", "recordings": [{"day": -1, "segments": [[60, 120]]}]},
      {"id": "cam-hall", "name": "Hall", "online": false},
      {"id": "cam-yard", "name": "Yard", "online": false},
      {"id": "cam-old", "name": "Old store", "online": false, "expires": "2020-01-01"}
    ]},
    {"id": "n2", "name": "Depot", "type": 8, "online": false, "cameras": [{"id": "cam-door", "name": "Door"}]},
    {"id": "n3", "name": "Phone group", "type": 14, "cameras": [{"id": "cam-phone", "name": "Phone"}]}
  ]
})";

// Each test starts against a live coordinator: a simulator process, a configuration pointing at
// it, a logged-in account and a loaded catalogue, with the trees already rebuilt once.
class TreeCatalogueTest : public TreeWindowTest {
 protected:
  // The order matters: the two ini files must exist before loadConfiguration reads the folder, and
  // login must succeed before loadCatalogue, which takes the node version from the login results.
  // The window must be the main window and have its message hook before loadCatalogue, so the
  // rebuild notice it triggers reaches handle.
  void SetUp() override {
    TreeWindowTest::SetUp();
    // A fatal failure in the base setup means there is no usable window, so nothing below may run.
    if (HasFatalFailure()) return;
    sim = std::make_unique<mc::test::SimProcess>(kCatalogue);
    AppContext::instance().setAppFolder(home.path());
    // The server entry names the simulator's dispatcher host and port, so the coordinator connects
    // over loopback to this test's own simulator.
    mc::test::writeFile(home.file("Config.ini"), "[Server]\nIP=" + sim->dispatcher().host +
                                                     ";\nPORT=" + sim->dispatcher().portText() + ";\n");
    mc::test::writeFile(home.file("LockSetConfig.ini"), "[Client]\nVersion=1.0.0\n");
    AppContext& context = AppContext::instance();
    ASSERT_TRUE(context.loadConfiguration(home.path()));
    context.setAccount({"alice", "secret"});
    std::string error;
    ASSERT_TRUE(logic().connectServer(error)) << error;
    ASSERT_TRUE(logic().accountLogin());
    // The window stands in for the main window: it gets the coordinator's
    // notices and handles them as the main window does.
    context.mainHwnd = window->GetHWND();
    window->onMessage = [this](const mc::WindowMessage& message) { return handle(message); };
    ASSERT_TRUE(logic().loadCatalogue(window->GetHWND(), context.loginResults().nodeVersion));
    // The catalogue arrives asynchronously; the first MSG_TREES_REBUILD handled by handle is the
    // sign that every tree shows it.
    ASSERT_TRUE(mc::test::waitUntil([&] { return rebuilds > 0; })) << "MSG_TREES_REBUILD";
  }

  // The coordinator's connection is closed and the coordinator shut down before the base fixture's
  // teardown runs.
  void TearDown() override {
    AppContext& context = AppContext::instance();
    if (auto coordinator = context.getMainLogic()) {
      coordinator->closeServer();
      coordinator->shutdown();
    }
    TreeWindowTest::TearDown();
  }

  // Plays the main window's part for two kinds of notice. A rebuild notice rebuilds every tree
  // from the coordinator's catalogue. An activity notice updates one record's on-line flag,
  // reorders the catalogue and rebuilds the trees. Both kinds return true; any other message
  // returns false and is left to the window.
  bool handle(const mc::WindowMessage& message) {
    if (message.id == mc::msg::MSG_TREES_REBUILD) {
      for (CRealyTree* tree : trees()) tree->RebuildFromCatalogue();
      ++rebuilds;
      return true;
    }
    if (message.id == mc::msg::MSG_CAMERA_ACTIVE || message.id == mc::msg::MSG_NODE_ACTIVE) {
      // Both notices decode to a payload with an id and an active text; the conditional only picks
      // the decoder that matches the message id.
      auto notice = message.id == mc::msg::MSG_NODE_ACTIVE ? mc::payload<mc::msg::MSG_NODE_ACTIVE>(message)
                                                          : mc::payload<mc::msg::MSG_CAMERA_ACTIVE>(message);
      // A payload that fails to decode, or an id with no record, changes nothing and is not
      // counted, yet the notice still counts as handled.
      if (IParamPtr record = notice ? logic().findParam(notice->id) : nullptr) {
        // Only the exact text "1" means on line; any other value sets the record off line.
        record->online = notice->active == "1";
        // The reorder comes before the rebuild so the trees pick up the on-line-first order.
        logic().reorderByOnline();
        for (CRealyTree* tree : trees()) tree->RebuildFromCatalogue();
        ++notices;
      }
      return true;
    }
    return false;
  }

  CMainLogic& logic() { return *AppContext::instance().getMainLogic(); }
  // Null when the id is unknown or its record is not a camera record.
  SxtParamPtr camera(const std::string& id) { return std::dynamic_pointer_cast<SxtParam>(logic().findParam(id)); }
  // The names of the rows directly under a node's row, in the order the tree shows them.
  std::vector<std::string> cameraNames(CRealyTree* tree, const std::string& nodeId) {
    std::vector<std::string> names;
    CTreeNode* node = tree->FindRow(logic().findParam(nodeId));
    for (int i = 0; i < CTreeList::ChildCount(node); ++i) names.push_back(CTreeList::ChildAt(node, i)->record->name);
    return names;
  }

  mc::test::TempFolder home;
  std::unique_ptr<mc::test::SimProcess> sim;
  // Both counters are only ever incremented by handle and are read by waitUntil to tell when a
  // notice has been dealt with.
  int rebuilds = 0;
  int notices = 0;
};

using Names = std::vector<std::string>;

TEST_F(TreeCatalogueTest, TreesShowTheCoordinatorsOwnRecords) {
  for (CRealyTree* tree : trees()) {
    SCOPED_TRACE(tree->objectName().toStdString());
    // North yard is on line and Depot is not, so North yard and its cameras come first; Phone
    // group and its camera Phone are absent.
    EXPECT_EQ(shownNames(tree), (Names{"North yard", "Gate", "Hall", "Yard", "Old store", "Depot", "Door"}))
        << "on-line nodes first; a node type without a row is left out with its cameras";
    for (const IParamPtr& root : logic().getNodes()) {
      // Type 14 gets no row, so there is nothing to find for it.
      if (root->type == 14) continue;
      CTreeNode* node = tree->FindRow(root);
      ASSERT_NE(node, nullptr) << root->id;
      EXPECT_EQ(node->record.get(), root.get());
      // Rows hold the coordinator's own records, compared by address rather than by content.
      for (const IParamPtr& child : root->children()) EXPECT_EQ(tree->FindRow(child)->record.get(), child.get());
    }
    // One of n1's four cameras is on line, hence [1/4].
    EXPECT_EQ(textOf(tree->FindRow(logic().findParam("n1")), "numText"), "[1/4]");
    EXPECT_EQ(CRealyTree::IconOf(tree->FindRow(logic().findParam("n1"))), "nvr-in.png");
    EXPECT_EQ(CRealyTree::IconOf(tree->FindRow(logic().findParam("n2"))), "ipc-out.png");
    EXPECT_EQ(textOf(tree->FindRow(logic().findParam("n2")), "numText"), "[0/1]");
    EXPECT_EQ(CRealyTree::IconOf(tree->FindRow(camera("cam-old"))), "Expired.png");
    EXPECT_FALSE(controlOf(tree->FindRow(camera("cam-gate")), "playBackBtn")->isHidden())
        << "the login's permission grants playback";
  }
  // A selected and a hovered row, so the saved snapshot shows both states.
  live->SelectRow(live->FindRow(camera("cam-hall")));
  live->HoverOn(live->FindRow(camera("cam-gate")));
  mc::test::spinFor(50);
  mc::test::saveSnapshot(window->GetWidget()->grab().toImage(), "trees");
}

TEST_F(TreeCatalogueTest, APlayingCameraLightsUpOnlyInItsOwnTree) {
  const SxtParamPtr gate = camera("cam-gate");
  ASSERT_TRUE(gate);
  // Each tree is told to refresh the gate's row before its icon is read, so the list holds one
  // icon per tree, in the order trees() returns them: live, playback, then map.
  auto icons = [&] {
    std::vector<std::string> out;
    for (CRealyTree* tree : trees()) {
      tree->RefreshRecord(gate);
      out.push_back(CRealyTree::IconOf(tree->FindRow(gate)).toStdString());
    }
    return out;
  };
  using Icons = std::vector<std::string>;
  EXPECT_EQ(icons(), (Icons{"sxt-in.png", "sxt-in.png", "sxt-in.png"}));

  // openLive returns 1 when the live view opened.
  ASSERT_EQ(logic().openLive(window->GetHWND(), gate, 0, 0), 1);
  EXPECT_EQ(icons(), (Icons{"sxt-open.png", "sxt-in.png", "sxt-in.png"})) << "live tree only";

  std::string error;
  ASSERT_EQ(logic().startPlayback(gate, window->GetHWND(), error), 1) << error;
  EXPECT_EQ(icons(), (Icons{"sxt-open.png", "sxt-open.png", "sxt-in.png"})) << "the map tree never shows playing";

  logic().closeLive(gate);
  // Closing the live view turns only the live tree's icon back; the playback tree still shows
  // playing until playback stops.
  EXPECT_EQ(icons(), (Icons{"sxt-in.png", "sxt-open.png", "sxt-in.png"})) << "a closed live view is kept but not playing";
  logic().stopPlayback(gate);
  EXPECT_EQ(icons(), (Icons{"sxt-in.png", "sxt-in.png", "sxt-in.png"}));
}

TEST_F(TreeCatalogueTest, OnlineNoticeChangesIconOrderAndCounts) {
  const SxtParamPtr yard = camera("cam-yard");
  ASSERT_EQ(cameraNames(live, "n1"), (Names{"Gate", "Hall", "Yard", "Old store"}));
  EXPECT_EQ(CRealyTree::IconOf(live->FindRow(yard)), "sxt-out.png");

  // The simulator pushes an on-line notice for cam-yard to the coordinator, which passes it to
  // handle as MSG_CAMERA_ACTIVE.
  sim->controlOk("camera-online cam-yard 1");
  ASSERT_TRUE(mc::test::waitUntil([&] { return notices > 0; }, 10000)) << "MSG_CAMERA_ACTIVE";
  for (CRealyTree* tree : trees()) {
    SCOPED_TRACE(tree->objectName().toStdString());
    // Yard, now on line, moves up behind Gate; the off-line Hall and Old store keep their order
    // below, and n1 counts two of four.
    EXPECT_EQ(cameraNames(tree, "n1"), (Names{"Gate", "Yard", "Hall", "Old store"})) << "on-line cameras first";
    EXPECT_EQ(CRealyTree::IconOf(tree->FindRow(yard)), "sxt-in.png");
    EXPECT_EQ(tree->FindRow(yard)->record.get(), yard.get());
    EXPECT_EQ(textOf(tree->FindRow(logic().findParam("n1")), "numText"), "[2/4]");
  }

  // Taking Gate off line puts Yard first and Gate at the head of the off-line cameras, and the
  // count falls back to [1/4].
  sim->controlOk("camera-online cam-gate 0");
  ASSERT_TRUE(mc::test::waitUntil([&] { return notices > 1; }, 10000));
  EXPECT_EQ(cameraNames(live, "n1"), (Names{"Yard", "Gate", "Hall", "Old store"}));
  EXPECT_EQ(CRealyTree::IconOf(live->FindRow(camera("cam-gate"))), "sxt-out.png");
  EXPECT_EQ(textOf(live->FindRow(logic().findParam("n1")), "numText"), "[1/4]");
}

TEST_F(TreeCatalogueTest, ReloadRebuildsWithTheSameRecordsAndKeepsTheOperatorsView) {
  const IParamPtr north = logic().findParam("n1");
  const SxtParamPtr hall = camera("cam-hall");
  // The operator's view before the reload: Depot collapsed and Hall selected.
  live->SetExpanded(live->FindRow(logic().findParam("n2")), false);
  live->SelectRow(live->FindRow(hall));

  const int before = rebuilds;
  // An empty node version requests the catalogue again.
  ASSERT_TRUE(logic().loadCatalogue(window->GetHWND(), ""));
  ASSERT_TRUE(mc::test::waitUntil([&] { return rebuilds > before; })) << "MSG_TREES_REBUILD";
  EXPECT_EQ(logic().findParam("n1").get(), north.get()) << "the coordinator reuses its records";
  for (CRealyTree* tree : trees()) {
    EXPECT_EQ(tree->FindRow(north)->record.get(), north.get());
    EXPECT_EQ(tree->FindRow(hall)->record.get(), hall.get());
  }
  EXPECT_EQ(live->SelectedNode()->record.get(), hall.get());
  EXPECT_FALSE(live->FindRow(logic().findParam("n2"))->expanded);
  // Door stays hidden because Depot is still collapsed after the reload.
  EXPECT_EQ(shownNames(live), (Names{"North yard", "Gate", "Hall", "Yard", "Old store", "Depot"}));
}

}  // namespace
