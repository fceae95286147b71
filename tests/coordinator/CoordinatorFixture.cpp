/*
 * Shared harness for the coordinator tests: a simulator catalogue, a recorder for window messages
 * posted through the post hook, and a gtest fixture that starts a simulator and points the
 * process-wide AppContext at a temporary application folder. SetUp must run before the helpers,
 * because writeConfig and connectAndLogin read the simulator's dispatcher address. The recorder's
 * hook and waitFor share one mutex and condition variable, so a test creates the recorder before
 * it triggers the messages it waits for. TearDown closes and shuts down whatever main logic the
 * test left behind.
 */
#include "tests/coordinator/CoordinatorFixture.h"

#include <gtest/gtest.h>

#include "catalogue/CatalogueParam.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"

namespace coordtest {

const char* const kCatalogue = R"({
  "cameraDefaults": {"audio": {"codec": "none"}},
  "users": [
    {"name": "alice", "password": "secret", "userId": "u1", "nodes": ["n1", "n2"]}
  ],
  "nodes": [
    {"id": "n1", "name": "O'Brien's yard", "type": 9, "cameras": [
      {"id": "cam-gate", "name": "Gate", "index": "1", "longitude": "121.5", "latitude": "31.25",
       "recordings": [{"day": -1, "segments": [[60, 120]]}]},
      {"id": "cam-hall", "name": "it's the hall", "index": "2", "online": false,
       "recordings": [{"day": -1, "segments": [[60, 120]]}]},
      {"id": "cam-old", "name": "Old", "index": "3", "expires": "2020-01-01"}
    ]},
    {"id": "n2", "name": "Depot", "type": 8, "online": false, "cameras": [{"id": "cam-door", "name": "Door"}]}
  ]
})";

MessageRecorder::MessageRecorder() {
  // The hook runs on whichever thread posts. It appends under the mutex and notifies only after
  // the lock is released, so a woken waiter can take the mutex at once.
  mc::setPostMessageHook([this](mc::WindowHandle window, mc::WindowMessage message) {
    {
      std::lock_guard lock(mutex_);
      messages_.emplace_back(window, std::move(message));
    }
    posted_.notify_all();
    return true;
  });
}

// The hook captures this, so it is cleared here; otherwise a post after the recorder is destroyed
// would write into freed memory.
MessageRecorder::~MessageRecorder() { mc::setPostMessageHook({}); }

// The window is never compared, only the id. The predicate keeps `seen` across wakeups, so already
// examined messages are not compared again, and a message recorded before the call still matches.
// With a zero limit the predicate runs once, so only messages that are already posted count.
bool MessageRecorder::waitFor(std::uint32_t id, mc::WindowMessage& message, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  std::size_t seen = 0;
  return posted_.wait_for(lock, limit, [&] {
    for (; seen < messages_.size(); ++seen) {
      if (messages_[seen].second.id == id) {
        message = messages_[seen].second;
        return true;
      }
    }
    return false;
  });
}

// Returns a copy taken under the lock, so the caller can iterate while the hook keeps appending.
std::vector<std::pair<mc::WindowHandle, mc::WindowMessage>> MessageRecorder::messages() {
  std::lock_guard lock(mutex_);
  return messages_;
}

// The simulator is built from config(), which subclasses override to change the catalogue.
void CoordinatorTest::SetUp() {
  sim = std::make_unique<mc::test::SimProcess>(config());
  AppContext::instance().setAppFolder(home.path());
}

// getMainLogic is null when a test never loaded a configuration, so nothing is closed then.
void CoordinatorTest::TearDown() {
  if (auto logic = AppContext::instance().getMainLogic()) {
    logic->closeServer();
    logic->shutdown();
  }
}

void CoordinatorTest::writeConfig(const std::vector<std::pair<std::string, std::string>>& servers) {
  std::string ips, ports;
  for (const auto& [ip, port] : servers) {
    ips += ip + ";";
    ports += port + ";";
  }
  if (servers.empty()) {
    ips = sim->dispatcher().host;
    ports = sim->dispatcher().portText();
  }
  mc::test::writeFile(home.file("Config.ini"), "[Server]\nIP=" + ips + "\nPORT=" + ports + "\n");
  mc::test::writeFile(home.file("LockSetConfig.ini"), "[Client]\nVersion=1.0.0\n");
}

// The ASSERT only returns from this helper; the calling test goes on after a failed load.
void CoordinatorTest::loadWith(const std::vector<std::pair<std::string, std::string>>& servers) {
  writeConfig(servers);
  ASSERT_TRUE(AppContext::instance().loadConfiguration(home.path()));
}

void CoordinatorTest::connectAndLogin(const std::string& user, const std::string& password) {
  loadWith({{sim->dispatcher().host, sim->dispatcher().portText()}});
  AppContext& context = AppContext::instance();
  context.setAccount({user, password});
  std::string error;
  ASSERT_TRUE(logic().connectServer(error)) << error;
  ASSERT_TRUE(logic().accountLogin());
}

// Dereferenced unchecked: valid only once loadConfiguration has created the main logic.
CMainLogic& CoordinatorTest::logic() { return *AppContext::instance().getMainLogic(); }

// The cast fails for children that are not SxtParam, so only those are closed.
void closeEveryLiveView(CMainLogic& logic) {
  for (const IParamPtr& node : logic.getNodes())
    for (const IParamPtr& child : node->children())
      if (auto camera = std::dynamic_pointer_cast<SxtParam>(child)) logic.closeLive(camera);
}

// The parse result is ignored. Unparseable output leaves a null value, whose lookups give null
// members and whose asInt gives 0.
Json::Value CoordinatorTest::controlJson(const std::string& command) {
  Json::Value value;
  Json::Reader().parse(sim->controlOk(command), value);
  return value;
}

// The kind becomes a decimal string key, e.g. 3 reads stats.logic.requests["3"]. A kind that was
// never counted gives 0.
int CoordinatorTest::requests(int kind) {
  return controlJson("stats")["logic"]["requests"][std::to_string(kind)].asInt();
}

}  // namespace coordtest
