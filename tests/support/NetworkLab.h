#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace mc::test {

// A process started by a test (inside a namespace or not): its standard
// output is read line by line on a thread of its own, its standard input
// takes lines. Stopped by its PID (SIGTERM, then SIGKILL) when destroyed.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits until a line that starts with `prefix` was printed (counting lines
  // printed before the call too); returns it, or empty after `limit`.
  std::string waitForLine(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits for the process to end by itself; its exit code, or -1 after `limit`.
  int waitExit(std::chrono::milliseconds limit = std::chrono::seconds(60));
  void writeLine(const std::string& line);
  // Every line printed so far.
  std::vector<std::string> lines() const;
  // Everything printed, lines joined.
  std::string output() const;
  pid_t pid() const { return pid_; }
  void stop();

 private:
  void readOutput(int fd);

  pid_t pid_ = -1;
  int stdinFd_ = -1;
  int exitCode_ = -1;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool ended_ = false;
  std::unique_ptr<std::thread> reader_;
};

// Network namespaces made for one test and removed with it, so a test can
// broadcast and multicast without touching the machine's own networks.
//
// One client namespace and `networks` device namespaces; network i (from 0)
// joins them by a veth pair "c<i>" (client side, 10.77.<i+1>.1/24) and "d<i>"
// (device side, 10.77.<i+1>.2/24). In the client namespace the limited
// broadcast 255.255.255.255 and the WS-Discovery group 239.255.255.250 are
// routed through network 0. Names carry the test's PID; namespaces left
// behind by a test process that died are removed when the next lab is made.
class NetworkLab {
 public:
  // Thrown when namespaces cannot be made here (not root, no iproute2, no
  // permission); what() says why. Tests skip on it.
  struct Unavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  explicit NetworkLab(int networks = 1);
  ~NetworkLab();
  NetworkLab(const NetworkLab&) = delete;
  NetworkLab& operator=(const NetworkLab&) = delete;

  const std::string& clientNamespace() const { return client_; }
  const std::string& deviceNamespace(int network) const { return devices_.at(static_cast<std::size_t>(network)); }
  static std::string clientAddress(int network) { return "10.77." + std::to_string(network + 1) + ".1"; }
  static std::string deviceAddress(int network) { return "10.77." + std::to_string(network + 1) + ".2"; }

  // Starts argv inside namespace `name` (through "ip netns exec").
  std::unique_ptr<ChildProcess> start(const std::string& name, const std::vector<std::string>& argv,
                                      const std::vector<std::string>& environment = {});
  // Runs a command inside namespace `name` and waits for it (runCommand).
  int run(const std::string& name, const std::vector<std::string>& argv, std::string* out = nullptr,
          std::string* err = nullptr, const std::vector<std::string>& environment = {});

 private:
  void create(int networks);
  void removeAll();

  std::string client_;
  std::vector<std::string> devices_;
  std::vector<std::string> created_;
};

// Moves the calling thread into a namespace for the object's lifetime, then
// back. Threads the caller starts meanwhile stay in it, and so do sockets it
// opens. Throws std::runtime_error when the move fails or cannot be checked,
// so nothing is ever sent from the wrong namespace.
class EnterNamespace {
 public:
  explicit EnterNamespace(const std::string& name);
  ~EnterNamespace();
  EnterNamespace(const EnterNamespace&) = delete;
  EnterNamespace& operator=(const EnterNamespace&) = delete;

 private:
  int home_ = -1;
};

// Runs argv (no shell) and waits for it; its exit code (-1 when it could not
// run or was killed), standard output and standard error.
int runCommand(const std::vector<std::string>& argv, std::string* out = nullptr, std::string* err = nullptr,
               const std::vector<std::string>& environment = {});

}  // namespace mc::test
