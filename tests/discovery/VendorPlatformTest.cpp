// The coordinator's Hikvision operations with the stand-in vendor libraries
// and platform-sim answering (or not) the node request.
#include <gtest/gtest.h>

#include "common/Messages.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "discovery/HikSdk.h"
#include "discovery/SadpLibrary.h"
#include "link/CServerLogic.h"
#include "tests/coordinator/CoordinatorFixture.h"
#include "tests/discovery/VendorWorld.h"

namespace {

using disctest::VendorWorld;

Json::Value vendorWorld() {
  Json::Value world;
  world["sdk"]["devices"].append(disctest::sdkDevice("10.0.7.1", 4, 2));
  world["sadp"]["devices"].append(disctest::searchAnswer("DS-7604NI0120240101CCWCVU000000001", "10.0.7.1"));
  return world;
}

class VendorOnPlatform : public coordtest::CoordinatorTest {
 protected:
  void SetUp() override {
    CoordinatorTest::SetUp();
    connectAndLogin();
    logic().setVendorLibraries(sadp, sdk);
  }

  int registerDevice(const std::string& mac, std::string& ehomeIp, std::string& ehomePort, std::string& ehomeId,
                     std::string& errorText) {
    return logic().registerHikvisionDevice("10.0.7.1", "8000", "admin", "abc12345", mac, "Hik yard", ehomeIp,
                                           ehomePort, ehomeId, errorText);
  }

  // Every login closed, and as many logins as `attempts`.
  void expectLoginsClosed(std::size_t attempts) {
    EXPECT_EQ(world.calls("NET_DVR_Login_V30").size(), attempts);
    EXPECT_EQ(world.calls("NET_DVR_Logout_V30").size(), attempts);
  }

  // Declared before sadp and sdk, so the world is constructed before the libraries and destroyed
  // after them.
  VendorWorld world{vendorWorld()};
  SadpLibrary sadp{disctest::standInFolder()};
  HikSdk sdk{disctest::standInFolder()};
};

TEST_F(VendorOnPlatform, ThePlatformCreatesTheNodeAndTheDeviceTakesItsValues) {
  std::string ehomeIp, ehomePort, ehomeId, errorText;
  ASSERT_EQ(registerDevice("0240101CC", ehomeIp, ehomePort, ehomeId, errorText), kHikRegistered) << errorText;
  EXPECT_EQ(ehomeIp, "127.0.0.1");
  EXPECT_EQ(ehomePort, "7660");
  EXPECT_EQ(ehomeId, "0240101CC");

  const Json::Value asked = controlJson("last logic 98")["params"];
  EXPECT_EQ(asked["mac"].asString(), "0240101CC");
  EXPECT_EQ(asked["nodeName"].asString(), "Hik yard");
  // 4 analog plus 2 digital channels give node type 16 and cameras 1 to 6.
  EXPECT_EQ(asked["nodeType"].asString(), "16");
  EXPECT_EQ(asked["cameraList"].asString(), "1;2;3;4;5;6;");
  EXPECT_EQ(asked["userId"].asString(), "u1");

  const auto writes = world.calls("NET_DVR_SetDVRConfig");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0]["written"]["serverAddress"].asString(), "127.0.0.1");
  EXPECT_EQ(writes[0]["written"]["serverPort"].asInt(), 7660);
  EXPECT_EQ(writes[0]["written"]["deviceId"].asString(), "0240101CC");
  expectLoginsClosed(1);

  // Reloading the catalogue shows the node the platform created.
  ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, ""));
  bool listed = false;
  for (const auto& node : logic().getNodes()) listed = listed || node->name.get() == "Hik yard";
  EXPECT_TRUE(listed) << "the new node is in the catalogue";
}

// The first registration succeeds; each case then fails before the device is written, yet its
// login is still closed. Cases run in order and are not undone: the withheld answer and short
// answer limit stay, and the link is closed last.
TEST_F(VendorOnPlatform, APlatformThatRefusesOrDoesNotAnswerLeavesTheDeviceAlone) {
  std::string ehomeIp, ehomePort, ehomeId, errorText;
  ASSERT_EQ(registerDevice("0240101CC", ehomeIp, ehomePort, ehomeId, errorText), kHikRegistered) << errorText;

  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string errorText;
  };
  const Case cases[] = {
      {"refused", [] {}, "设备已注册"},
      {"no answer",
       [&] {
         sim->controlOk("withhold logic 98");
         logic().serverLink()->setAnswerLimit(300);
       },
       "服务器未应答"},
      {"no link", [&] { logic().closeServer(); }, "与服务器连接断开！"},
  };
  // Starts at 1 to count the successful first registration.
  std::size_t attempts = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    errorText.clear();
    EXPECT_EQ(registerDevice("0240101CC", ehomeIp, ehomePort, ehomeId, errorText), kHikPlatformFailed);
    EXPECT_EQ(errorText, c.errorText);
    ++attempts;
    // Only the first registration's write exists.
    EXPECT_EQ(world.calls("NET_DVR_SetDVRConfig").size(), 1u) << "nothing written after the first";
    expectLoginsClosed(attempts);
  }
}

// The async registration reports to the window it was given, while the search reports to the main
// window set here; mainHwnd is reset at the end because AppContext is one instance for the whole
// process.
TEST_F(VendorOnPlatform, RegistrationAndSearchReportByMessage) {
  coordtest::MessageRecorder recorder;
  constexpr mc::WindowHandle kPage = 77;
  AppContext::instance().mainHwnd = 5;
  ASSERT_TRUE(logic().registerHikvisionDeviceAsync({"10.0.7.1", "8000", "admin", "abc12345", "0240101CC", "Async"},
                                                   kPage));
  mc::WindowMessage message;
  ASSERT_TRUE(recorder.waitFor(mc::msg::MSG_HK_REGISTERED, message));
  auto result = mc::payload<mc::msg::MSG_HK_REGISTERED>(message);
  ASSERT_TRUE(result);
  // lParam carries the same code as the payload.
  EXPECT_EQ(message.lParam, kHikRegistered);
  EXPECT_EQ(result->code, kHikRegistered) << result->errorText;
  EXPECT_EQ(result->ehomeId, "0240101CC");

  ASSERT_TRUE(logic().searchHikvisionDevices());
  ASSERT_TRUE(recorder.waitFor(mc::msg::MSG_HK_DEVICES_FOUND, message));
  EXPECT_EQ(message.lParam, kHikSearchDone);
  const auto devices = logic().hikDevices();
  ASSERT_EQ(devices.size(), 1u);
  // The found device is named by the serial from its search answer.
  EXPECT_EQ(devices[0].name, "0240101CC");
  for (const auto& [window, posted] : recorder.messages()) {
    if (posted.id == mc::msg::MSG_HK_REGISTERED) EXPECT_EQ(window, kPage);
    if (posted.id == mc::msg::MSG_HK_DEVICES_FOUND) EXPECT_EQ(window, 5u);
  }
  AppContext::instance().mainHwnd = mc::kNoWindow;
}

}  // namespace
