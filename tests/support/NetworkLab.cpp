/*
 * Runs external programs for tests and builds network namespaces with iproute2's ip command.
 * runCommand and ChildProcess both start programs through spawn, which puts chosen pipe ends on
 * the child's standard streams; runCommand collects output until the child closes both pipes,
 * while ChildProcess reads output on a thread into lines that waitForLine watches. NetworkLab
 * issues ip commands for one client namespace and device namespaces joined by veth pairs,
 * recording each namespace in created_ so removeAll can delete them newest first. EnterNamespace
 * moves only the calling thread with setns and moves it back when destroyed.
 */
#include "tests/support/NetworkLab.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sstream>

extern char** environ;

namespace mc::test {
namespace {

using Clock = std::chrono::steady_clock;

// Both ends carry O_CLOEXEC, so a spawned child keeps only the ends dup2'd onto its standard
// streams; a stray write end left open in a child would hold back end-of-file from the reader.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    read = fds[0];
    write = fds[1];
  }
};

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// argv and environ as the exec functions take them.
struct CommandLine {
  // Storage that argv points into; it is filled completely before any pointer is taken, since
  // growing the vector afterwards could move the strings.
  std::vector<std::string> strings;
  std::vector<char*> argv;
  std::vector<std::string> environmentStrings;
  std::vector<char*> environment;

  CommandLine(const std::vector<std::string>& arguments, const std::vector<std::string>& extra) : strings(arguments) {
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e) environmentStrings.emplace_back(*e);
    for (const auto& e : extra) environmentStrings.push_back(e);
    for (auto& e : environmentStrings) environment.push_back(e.data());
    environment.push_back(nullptr);
  }
};

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int in, int out,
            int err) {
  CommandLine line(argv, environment);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  pid_t pid = -1;
  // posix_spawnp searches PATH for argv[0] and returns an error number instead of setting errno,
  // hence strerror(failed).
  const int failed = ::posix_spawnp(&pid, line.argv[0], &actions, nullptr, line.argv.data(), line.environment.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(failed));
  return pid;
}

int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

std::vector<std::string> inNamespace(const std::string& name, const std::vector<std::string>& argv) {
  std::vector<std::string> full = {"ip", "netns", "exec", name};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

ino_t inodeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  return info.st_ino;
}

constexpr const char* kPrefix = "mcd";

}  // namespace

int runCommand(const std::vector<std::string>& argv, std::string* out, std::string* err,
               const std::vector<std::string>& environment) {
  // Both pipes are read through poll, so a child filling its stderr pipe cannot stall while only
  // stdout is being read. If starting fails, all four ends are closed, the reason goes to *err and
  // -1 is returned.
  Pipe outPipe, errPipe;
  pid_t pid = -1;
  try {
    pid = spawn(argv, environment, -1, outPipe.write, errPipe.write);
  } catch (const std::exception& e) {
    closeFd(outPipe.read), closeFd(outPipe.write), closeFd(errPipe.read), closeFd(errPipe.write);
    if (err) *err = e.what();
    return -1;
  }
  // This process's copies of the write ends must close, or the reads below would never see
  // end-of-file.
  closeFd(outPipe.write);
  closeFd(errPipe.write);
  std::string collected[2];
  pollfd fds[2] = {{outPipe.read, POLLIN, 0}, {errPipe.read, POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char chunk[4096];
      const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
      // End-of-file or a read error closes that pipe; poll skips negative descriptors, and the
      // loop ends once both pipes are closed.
      if (n > 0) {
        collected[i].append(chunk, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (out) *out = collected[0];
  if (err) *err = collected[1];
  return exitCodeOf(status);
}

// ---- ChildProcess ----------------------------------------------------------

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  // Standard error is not redirected. The child's pipe ends are closed here so the reader thread
  // sees end-of-file once the child and its copies are gone.
  Pipe input, output;
  pid_ = spawn(argv, environment, input.read, output.write, -1);
  ::close(input.read);
  ::close(output.write);
  stdinFd_ = input.write;
  reader_ = std::make_unique<std::thread>([this, fd = output.read] { readOutput(fd); });
}

ChildProcess::~ChildProcess() { stop(); }

void ChildProcess::readOutput(int fd) {
  std::string pending;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
    std::lock_guard lock(lock_);
    // Splits complete lines off the buffered text, without their newline; a partial line waits for
    // the next chunk. Waiters are woken once per chunk.
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      lines_.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(lock_);
  // A last line printed without a newline is still kept; ended_ tells waitForLine that no more
  // lines will come.
  if (!pending.empty()) lines_.push_back(pending);
  ended_ = true;
  changed_.notify_all();
}

std::string ChildProcess::waitForLine(const std::string& prefix, std::chrono::milliseconds limit) {
  std::unique_lock lock(lock_);
  std::string found;
  // The predicate rescans every line from the start on each wake-up, so lines printed before the
  // call count and the first match wins. An empty result means the limit passed or output ended
  // without a match.
  changed_.wait_for(lock, limit, [&] {
    for (const auto& line : lines_) {
      if (line.rfind(prefix, 0) == 0) {
        found = line;
        return true;
      }
    }
    return ended_;
  });
  return found;
}

int ChildProcess::waitExit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return exitCode_;
  const auto deadline = Clock::now() + limit;
  int status = 0;
  // Polls every 10 ms rather than blocking, so the limit holds; on timeout pid_ stays set and stop
  // can still signal the process.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  // A child ended by a signal also reports -1, as a timeout does; later calls return this stored
  // code.
  exitCode_ = exitCodeOf(status);
  if (reader_) reader_->join();
  reader_.reset();
  return exitCode_;
}

void ChildProcess::writeLine(const std::string& line) {
  const std::string text = line + "\n";
  if (stdinFd_ >= 0) [[maybe_unused]] auto n = ::write(stdinFd_, text.data(), text.size());
}

std::vector<std::string> ChildProcess::lines() const {
  std::lock_guard lock(lock_);
  return lines_;
}

std::string ChildProcess::output() const {
  std::string text;
  for (const auto& line : lines()) text += line + "\n";
  return text;
}

void ChildProcess::stop() {
  // Closing standard input first lets a child that reads it see end-of-file before any signal.
  closeFd(stdinFd_);
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // SIGTERM with 3 s to end, then SIGKILL with 10 s more; once waitExit sees the exit it clears
    // pid_, so a later call sends no signal.
    if (waitExit(std::chrono::seconds(3)) == -1 && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitExit(std::chrono::seconds(10));
    }
  }
  if (reader_) reader_->join();
  reader_.reset();
}

// ---- NetworkLab ------------------------------------------------------------

NetworkLab::NetworkLab(int networks) {
  if (::geteuid() != 0)
    throw Unavailable("network namespaces need root (running as uid " + std::to_string(::geteuid()) + ")");
  std::string err;
  if (runCommand({"ip", "-V"}, nullptr, &err) != 0)
    throw Unavailable("iproute2's \"ip\" cannot be run: " + err);
  try {
    create(networks);
  } catch (...) {
    // The destructor does not run when the constructor throws, so namespaces made before the
    // failure are removed here.
    removeAll();
    throw;
  }
}

NetworkLab::~NetworkLab() { removeAll(); }

void NetworkLab::create(int networks) {
  // Namespaces of test processes that died before removing theirs.
  std::string listed;
  runCommand({"ip", "netns", "list"}, &listed);
  std::istringstream names(listed);
  for (std::string line; std::getline(names, line);) {
    // Lines may carry more after the name, so only the first word counts. Example: "mcd4242x0c"
    // gives owner 4242, since atol stops at the 'x'; it is deleted only when kill(4242, 0) reports
    // no such process.
    const std::string name = line.substr(0, line.find(' '));
    if (name.rfind(kPrefix, 0) != 0) continue;
    const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + std::strlen(kPrefix)));
    if (owner > 0 && ::kill(owner, 0) != 0 && errno == ESRCH) runCommand({"ip", "netns", "del", name});
  }

  static std::atomic<int> labs{0};
  const std::string base = kPrefix + std::to_string(::getpid()) + "x" + std::to_string(labs++);
  auto ip = [](const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"ip"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string err;
    if (runCommand(argv, nullptr, &err) != 0) {
      std::string line;
      for (const auto& a : argv) line += a + " ";
      throw std::runtime_error(line + "failed: " + err);
    }
  };
  client_ = base + "c";
  std::string err;
  // The first namespace is made directly so that lacking permission throws Unavailable; later ip
  // failures throw std::runtime_error quoting the whole command. Each namespace goes into created_
  // as soon as it exists.
  if (runCommand({"ip", "netns", "add", client_}, nullptr, &err) != 0)
    throw Unavailable("cannot create a network namespace: " + err);
  created_.push_back(client_);
  ip({"-n", client_, "link", "set", "lo", "up"});
  for (int i = 0; i < networks; ++i) {
    const std::string device = base + "d" + std::to_string(i);
    ip({"netns", "add", device});
    created_.push_back(device);
    devices_.push_back(device);
    const std::string c = "c" + std::to_string(i), d = "d" + std::to_string(i);
    // Made inside the namespaces: the pair never exists on the machine's side.
    ip({"link", "add", c, "netns", client_, "type", "veth", "peer", "name", d, "netns", device});
    ip({"-n", client_, "addr", "add", clientAddress(i) + "/24", "dev", c});
    ip({"-n", device, "addr", "add", deviceAddress(i) + "/24", "dev", d});
    ip({"-n", client_, "link", "set", c, "up"});
    ip({"-n", device, "link", "set", d, "up"});
    ip({"-n", device, "link", "set", "lo", "up"});
  }
  // Host routes send limited broadcast and multicast to the group out through c0, which exists
  // only when at least one network was made.
  if (networks > 0) {
    ip({"-n", client_, "route", "add", "255.255.255.255/32", "dev", "c0"});
    ip({"-n", client_, "route", "add", "239.255.255.250/32", "dev", "c0"});
  }
}

void NetworkLab::removeAll() {
  for (auto it = created_.rbegin(); it != created_.rend(); ++it) runCommand({"ip", "netns", "del", *it});
  created_.clear();
}

std::unique_ptr<ChildProcess> NetworkLab::start(const std::string& name, const std::vector<std::string>& argv,
                                                const std::vector<std::string>& environment) {
  return std::make_unique<ChildProcess>(inNamespace(name, argv), environment);
}

int NetworkLab::run(const std::string& name, const std::vector<std::string>& argv, std::string* out,
                    std::string* err, const std::vector<std::string>& environment) {
  return runCommand(inNamespace(name, argv), out, err, environment);
}

// ---- EnterNamespace --------------------------------------------------------

EnterNamespace::EnterNamespace(const std::string& name) {
  const std::string path = "/var/run/netns/" + name;
  home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (home_ < 0) throw std::runtime_error(std::string("cannot open this thread's namespace: ") + std::strerror(errno));
  const int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (target < 0) {
    closeFd(home_);
    throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  }
  // setns moves only the calling thread; errno is saved before close can change it.
  const int entered = ::setns(target, CLONE_NEWNET);
  const int reason = errno;
  ::close(target);
  if (entered != 0) {
    closeFd(home_);
    throw std::runtime_error("cannot enter " + path + ": " + std::strerror(reason));
  }
  // Confirms the move by comparing the inode of the thread's namespace with that of the named one;
  // on a mismatch the thread moves back before throwing, and inodeOf throws when either cannot be
  // read.
  if (inodeOf("/proc/thread-self/ns/net") != inodeOf(path)) {
    ::setns(home_, CLONE_NEWNET);
    closeFd(home_);
    throw std::runtime_error("this thread is not in " + path + " after entering it");
  }
}

EnterNamespace::~EnterNamespace() {
  if (home_ < 0) return;
  ::setns(home_, CLONE_NEWNET);
  ::close(home_);
}

}  // namespace mc::test
