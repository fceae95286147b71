// The client's core with sixteen open cameras against platform-sim while the
// simulator's control port drops, delays, withholds and garbles the logic
// server and the relay at random. Prints what happened and the figures the
// run is judged by; exits 1 when one is out of bounds:
//   - every camera shows pictures again (kNewPictures more) within 5 s of the
//     end of each relay fault (the worst case over the run, and after the
//     last fault);
//   - resident memory at the end within 10 % of memory after the first minute;
//   - no more threads at the end than after the first minute.
// Crashes and sanitizer reports end the process (./dev soak reports them).
//
// fault-soak [MINUTES] [SEED]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "media/OffscreenRenderTarget.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// One camera per pane window, 7001 to 7016.
constexpr int kCameras = 16;
// Recovery is awaited for up to three times this, 15 s, and a camera that never recovers is
// counted at 15 s.
constexpr auto kRecoveryLimit = 5s;
// Pictures a camera must draw after a fault to count as showing pictures
// again: more than its frame queue holds over the 500 ms playout delay at
// 10 pictures a second, so old frames drawn after a drop do not count.
constexpr std::uint64_t kNewPictures = 8;

std::string catalogue() {
  std::string cameras;
  for (int i = 1; i <= kCameras; ++i) {
    char camera[128];
    // i = 3 gives id cam-03, name Soak 03 and number 3, with ", " in front from the second camera
    // on.
    std::snprintf(camera, sizeof camera, R"(%s{"id": "cam-%02d", "name": "Soak %02d", "number": %d})", i > 1 ? ", " : "",
                  i, i, i);
    cameras += camera;
  }
  return R"({
  "cameraDefaults": {"audio": {"codec": "none"}, "width": 128, "height": 64, "fps": 10, "bitrate": 100},
  "users": [{"name": "soak", "password": "soak", "userId": "u1"}],
  "nodes": [{"id": "n1", "name": "Soak", "type": 9, "cameras": [)" +
         cameras + "]}]}";
}

// Pictures drawn per pane window, counted by the panes' render targets.
class PictureCounts {
 public:
  explicit PictureCounts(int panes) : counts_(static_cast<std::size_t>(panes)) {}
  // Subtracts 7001 from the handle. at() throws for handles outside 7001-7016 instead of indexing
  // past the end.
  std::atomic<std::uint64_t>& of(mc::WindowHandle window) { return counts_.at(window - kFirstWindow); }
  std::uint64_t count(int pane) const { return counts_.at(static_cast<std::size_t>(pane)).load(); }
  static constexpr mc::WindowHandle kFirstWindow = 7001;

 private:
  // Atomic because render targets increment the counters while the soak loop reads them.
  std::vector<std::atomic<std::uint64_t>> counts_;
};

class CountingTarget : public OffscreenRenderTarget {
 public:
  explicit CountingTarget(std::atomic<std::uint64_t>& count) : OffscreenRenderTarget(128, 64), count_(count) {}
  bool Render(const std::uint8_t* picture, int width, int height) override {
    // Only pictures the offscreen target reports as drawn are counted.
    const bool drawn = OffscreenRenderTarget::Render(picture, width, height);
    if (drawn) ++count_;
    return drawn;
  }

 private:
  std::atomic<std::uint64_t>& count_;
};

// Matches "Key:" at a line start and parses the number after it. VmRSS is in kB. Returns -1 when
// the key or the file is missing.
long statusValue(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
  return -1;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One fault: the control lines that start it, the lines that end it after
// `lasting`, and whether it touches the relay's pictures.
struct Fault {
  std::string name;
  std::vector<std::string> start;
  std::vector<std::string> end;
  // Zero for faults with no end lines, which end by themselves.
  std::chrono::milliseconds lasting;
  // Recovery is measured only after faults with this set.
  bool relay;
};

// The list is built left to right, so the durations drawn depend only on the seed. Each timed kind
// keeps its one 500-4000 ms length for the whole run. The withhold and delay kinds set a fault and
// then drop, so reconnection meets it until normal clears it.
std::vector<Fault> faultKinds(std::mt19937& random) {
  std::uniform_int_distribution<int> ms(500, 4000);
  return {
      {"drop relay", {"drop relay1"}, {}, 0ms, true},
      {"stop relay", {"stop relay1"}, {"start relay1"}, std::chrono::milliseconds(ms(random)), true},
      {"garble relay (bodies)", {"garble relay1 body"}, {}, 0ms, true},
      {"garble relay (length)", {"garble relay1 length"}, {}, 0ms, true},
      {"withhold relay login, drop", {"withhold relay1 1", "drop relay1"}, {"normal relay1"},
       std::chrono::milliseconds(ms(random)), true},
      {"delay relay login, drop", {"delay relay1 1 3000", "drop relay1"}, {"normal relay1"},
       std::chrono::milliseconds(ms(random)), true},
      {"drop logic", {"drop logic"}, {}, 0ms, false},
      {"garble logic (length)", {"garble logic length"}, {}, 0ms, false},
      {"garble logic (bodies)", {"garble logic body"}, {}, 0ms, false},
      {"withhold logic login, drop", {"withhold logic 2", "drop logic"}, {"normal logic"},
       std::chrono::milliseconds(ms(random)), false},
      {"delay logic login, drop", {"delay logic 2 4000", "drop logic"}, {"normal logic"},
       std::chrono::milliseconds(ms(random)), false},
      {"stop logic", {"stop logic"}, {"start logic"}, std::chrono::milliseconds(ms(random)), false},
  };
}

}  // namespace

namespace {

// An unparsable MINUTES gives 0 from atof and hence the usage message. The seed is printed so a
// run can be repeated.
int soak(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : std::random_device{}();
  if (minutes <= 0) {
    std::fprintf(stderr, "usage: fault-soak [MINUTES] [SEED]\n");
    return 2;
  }
  const auto duration = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(minutes * 60));
  // e.g. a 1.5-minute run takes its baseline at 30 s, a third of 90 s.
  const auto baselineAt = std::min<Clock::duration>(60s, duration / 3);
  std::printf("fault soak: %.1f min, seed %u, %d cameras\n", minutes, seed, kCameras);

  mc::test::TempFolder home;
  mc::test::SimProcess sim(catalogue());
  // The client's Config.ini in the temporary home points at the simulator's dispatcher.
  mc::test::writeFile(home.file("Config.ini"),
                      "[Server]\nIP=" + sim.dispatcher().host + "\nPORT=" + sim.dispatcher().portText() + "\n");
  mc::test::writeFile(home.file("LockSetConfig.ini"), "[Client]\nVersion=1.0.0\n");
  AppContext& context = AppContext::instance();
  context.setAppFolder(home.path());
  if (!context.loadConfiguration(home.path())) {
    std::fprintf(stderr, "fault soak: the configuration in %s does not load\n", home.path().c_str());
    return 1;
  }
  auto logic = context.getMainLogic();
  PictureCounts pictures(kCameras);
  // Each pane gets a CountingTarget bound to its window's counter.
  logic->setRenderTargets([&pictures](mc::WindowHandle window) -> std::unique_ptr<IRenderTarget> {
    return std::make_unique<CountingTarget>(pictures.of(window));
  });
  context.setAccount({"soak", "soak"});
  std::string error;
  // Connect, then account login, then the catalogue with the node version from the login results;
  // each step needs the one before.
  if (!logic->connectServer(error) || !logic->accountLogin() ||
      !logic->loadCatalogue(mc::kNoWindow, context.loginResults().nodeVersion)) {
    std::fprintf(stderr, "fault soak: no login at %s:%d: %s\n", sim.dispatcher().host.c_str(), sim.dispatcher().port,
                 error.c_str());
    return 1;
  }
  std::vector<SxtParamPtr> cameras;
  for (const IParamPtr& node : logic->getNodes())
    for (const IParamPtr& child : node->children())
      if (auto camera = std::dynamic_pointer_cast<SxtParam>(child)) cameras.push_back(camera);
  if (cameras.size() != kCameras) {
    std::fprintf(stderr, "fault soak: %zu cameras in the catalogue, %d expected\n", cameras.size(), kCameras);
    return 1;
  }
  for (int i = 0; i < kCameras; ++i) {
    // cameras[i] opens in window 7001 + i, so pane i counts camera i.
    if (logic->openLive(PictureCounts::kFirstWindow + i, cameras[i], 0, 0) != 1) {
      std::fprintf(stderr, "fault soak: %s does not open\n", cameras[i]->id.c_str());
      return 1;
    }
  }

  // Waits until every pane drew kNewPictures pictures after `since`; the
  // time each took.
  std::vector<std::uint64_t> seen(kCameras);
  // Snapshots counts at the call, not at since, then polls every 20 ms until every pane drew
  // kNewPictures more or since + limit passes. Times run from since, and -1 means the pane never
  // made it.
  auto recoveries = [&](Clock::time_point since, Clock::duration limit) {
    for (int i = 0; i < kCameras; ++i) seen[i] = pictures.count(i);
    std::vector<double> took(kCameras, -1);
    for (auto end = since + limit; Clock::now() < end;) {
      bool all = true;
      for (int i = 0; i < kCameras; ++i) {
        if (took[i] < 0 && pictures.count(i) >= seen[i] + kNewPictures) took[i] = seconds(Clock::now() - since);
        all = all && took[i] >= 0;
      }
      if (all) break;
      std::this_thread::sleep_for(20ms);
    }
    return took;
  };
  {
    // Up to 30 s for every stream to start before any fault.
    const auto first = recoveries(Clock::now(), 30s);
    if (std::any_of(first.begin(), first.end(), [](double t) { return t < 0; })) {
      std::fprintf(stderr, "fault soak: not every camera shows pictures before the first fault\n");
      return 1;
    }
  }

  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pause(1500, 4000);
  const std::vector<Fault> kinds = faultKinds(random);
  std::uniform_int_distribution<std::size_t> pick(0, kinds.size() - 1);
  const auto start = Clock::now();
  long baselineRss = -1, baselineThreads = -1;
  int faults = 0, relayFaults = 0, slowRecoveries = 0;
  double worstRecovery = 0;
  std::vector<double> lastRecovery(kCameras, 0);
  std::map<std::string, int> counts;
  auto control = [&](const std::string& line) {
    const std::string answer = sim.command(line);
    if (answer.rfind("ok", 0) != 0) std::fprintf(stderr, "fault soak: \"%s\" answered %s\n", line.c_str(), answer.c_str());
  };

  // Time is checked only between rounds, so a run may overrun by one fault and pause.
  while (Clock::now() - start < duration) {
    // Taken once, at the first round starting after baselineAt.
    if (baselineRss < 0 && Clock::now() - start >= baselineAt) {
      baselineRss = statusValue("VmRSS");
      baselineThreads = statusValue("Threads");
      std::printf("after %.0f s: resident %ld kB, %ld threads\n", seconds(Clock::now() - start), baselineRss,
                  baselineThreads);
    }
    const Fault& fault = kinds[pick(random)];
    ++faults;
    ++counts[fault.name];
    for (const std::string& line : fault.start) control(line);
    std::this_thread::sleep_for(fault.lasting);
    for (const std::string& line : fault.end) control(line);
    const auto ended = Clock::now();
    if (fault.relay) {
      ++relayFaults;
      // A pane without recovery is given 15 s, above the 5 s limit, so it counts as slow.
      const auto took = recoveries(ended, 3 * kRecoveryLimit);
      for (int i = 0; i < kCameras; ++i) {
        const double t = took[i] < 0 ? 3 * seconds(kRecoveryLimit) : took[i];
        lastRecovery[i] = t;
        worstRecovery = std::max(worstRecovery, t);
        if (t > seconds(kRecoveryLimit)) {
          ++slowRecoveries;
          std::printf("  %s: %s showed pictures again only after %.2f s\n", fault.name.c_str(),
                      cameras[i]->id.c_str(), t);
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
  }
  // The last word: every camera once more after a final relay drop.
  control("normal relay1");
  control("normal logic");
  control("drop relay1");
  {
    const auto took = recoveries(Clock::now(), 3 * kRecoveryLimit);
    for (int i = 0; i < kCameras; ++i) {
      lastRecovery[i] = took[i] < 0 ? 3 * seconds(kRecoveryLimit) : took[i];
      worstRecovery = std::max(worstRecovery, lastRecovery[i]);
    }
  }
  std::this_thread::sleep_for(2s);
  const long endRss = statusValue("VmRSS");
  const long endThreads = statusValue("Threads");

  std::printf("faults: %d (%d on the relay)\n", faults, relayFaults);
  for (const auto& [name, count] : counts) std::printf("  %-30s %d\n", name.c_str(), count);
  std::printf("recovery after the last fault, per camera (s):");
  for (int i = 0; i < kCameras; ++i) std::printf(" %.2f", lastRecovery[i]);
  std::printf("\nworst recovery over the run: %.2f s (limit %.0f s); slower than the limit: %d\n", worstRecovery,
              seconds(kRecoveryLimit), slowRecoveries);
  // 50000 kB to 54000 kB is +8.0 %. Without a baseline this is 0, but memoryHeld fails anyway.
  const double growth = baselineRss > 0 ? 100.0 * (endRss - baselineRss) / baselineRss : 0;
  std::printf("resident memory: %ld kB after the first minute, %ld kB at the end (%+.1f %%)\n", baselineRss, endRss,
              growth);
  std::printf("threads: %ld after the first minute, %ld at the end\n", baselineThreads, endThreads);
  std::printf("pictures drawn per camera:");
  for (int i = 0; i < kCameras; ++i) std::printf(" %llu", static_cast<unsigned long long>(pictures.count(i)));
  std::printf("\n");
  std::fflush(stdout);

  const bool recovered =
      std::all_of(lastRecovery.begin(), lastRecovery.end(), [](double t) { return t <= seconds(kRecoveryLimit); }) &&
      slowRecoveries == 0;
  const bool memoryHeld = baselineRss > 0 && std::abs(growth) <= 10.0;
  // Fails when no baseline was taken, for example when the loop ended before baselineAt or /proc
  // was unreadable.
  const bool threadsHeld = baselineThreads > 0 && endThreads <= baselineThreads;

  // The client is shut down before the simulator stops, and its error output is read before stop.
  for (const SxtParamPtr& camera : cameras) logic->closeLive(camera);
  logic->closeServer();
  logic->shutdown();
  const std::string simErrors = sim.errorOutput();
  const int simStatus = sim.stop();
  // Sanitizer or runtime-error text fails the run whatever the exit status, which is only printed.
  const bool simClean = simErrors.find("Sanitizer") == std::string::npos &&
                        simErrors.find("runtime error") == std::string::npos;
  if (!simClean) std::printf("platform-sim reported:\n%s\n", simErrors.c_str());
  std::printf("platform-sim ended with status %d\n", simStatus);
  std::printf("result: recovery %s, memory %s, threads %s, simulator %s\n", recovered ? "ok" : "FAILED",
              memoryHeld ? "ok" : "FAILED", threadsHeld ? "ok" : "FAILED", simClean ? "clean" : "FAILED");
  return recovered && memoryHeld && threadsHeld && simClean ? 0 : 1;
}

}  // namespace

// Any exception escaping the soak, such as from at() in PictureCounts, ends the run with status 1.
int main(int argc, char** argv) {
  try {
    return soak(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fault soak: %s\n", error.what());
    return 1;
  }
}
