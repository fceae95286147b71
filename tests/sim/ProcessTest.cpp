// platform-sim as a program: start-up failures, clean ends, and the same
// servers embedded in a test process.
#include <signal.h>
#include <sys/wait.h>

#include "core/AppContext.h"
#include "sim/Simulator.h"
#include "tests/sim/LinkFixture.h"
#include "tests/sim/RawLink.h"

namespace {

// The smallest catalogue the later tests need: one user and one node with camera c1.
const char* const kSmall = R"({"users":[{"name":"u","password":"p"}],"nodes":[{"id":"n","cameras":[{"id":"c1"}]}]})";

TEST(PlatformSim, RefusesAConfigurationItCannotUse) {
  struct Case {
    const char* json;
    const char* mentions;
  };
  const Case cases[] = {
      {"{", "not valid JSON"},
      {R"({"nodes":[{"id":"n","cameras":[{"id":"c","fps":500}]}]})", "nodes[0].cameras[0].fps"},
  };
  for (const Case& c : cases) {
    try {
      // Constructing SimProcess must throw runtime_error for a refused configuration. The message
      // must name the fault, e.g. the path of the out-of-range fps 500.
      mc::test::SimProcess sim(c.json);
      ADD_FAILURE() << "started with " << c.json;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
  }
}

TEST(PlatformSim, EndsCleanlyOnSigintAndSigterm) {
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    mc::test::SimProcess sim(kSmall);
    simtest::RawLink client(sim.logic().host, sim.logic().port);  // a link open at the end
    ASSERT_EQ(::kill(sim.pid(), signal), 0);
    // On either signal the server must close open links within 5 s, then exit with status 0.
    EXPECT_TRUE(client.closedByPeer(5000));
    const int status = sim.waitExit(std::chrono::seconds(10));
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << sim.errorOutput();
  }
}

TEST(PlatformSim, ServesInProcessAndStopsFromAnotherThread) {
  mc::test::TempFolder home;
  AppContext::instance().setAppFolder(home.path());
  // The pools are created before the simulator's scope and stopped only after it, so the link can
  // be released while they still run.
  auto pool = ThreadPool::create(2);
  auto io = ThreadPool::create(1);
  auto buffers = ClientBufferPool::create();
  buffers->init();
  {
    sim::Simulator simulator(sim::SimConfig::parse(kSmall));
    simulator.start();
    const auto listeners = simulator.listeners();
    // Four listeners. The "logic" one is looked up by role below rather than by index.
    ASSERT_EQ(listeners.size(), 4u);
    EXPECT_EQ(listeners[0].role, "dispatcher");
    EXPECT_EQ(listeners[2].role, "relay");
    EXPECT_EQ(listeners[3].role, "control");
    simulator.runInBackground();

    auto link = CServerLogic::create(nullptr, buffers, pool, io);
    const sim::ListenerInfo& logic = simulator.listener("logic");
    ASSERT_TRUE(link->connect(logic.host, std::to_string(logic.port)));
    EXPECT_EQ(link->login("u", mc::md5Upper("p"), "qvb"), kLoginSucceeded);
    NodeListReply nodes;
    EXPECT_TRUE(link->getNodeList("u", nodes));
    EXPECT_EQ(nodes.nodeIdList, "n");
    simulator.world().setCameraOnline("c1", false);  // from this thread, while serving
    std::string online, cameras;
    EXPECT_TRUE(link->getOnlineState("n;", "c1;", online, cameras));
    // The camera taken offline from this thread drops out of the answer at once.
    EXPECT_EQ(cameras, "");
    simulator.stop();
    EXPECT_TRUE(mc::test::closeAndAwaitRelease(link)) << "the link must be gone before its pools stop";
  }
  pool->stop();
  io->stop();
  buffers->release();
}

}  // namespace
