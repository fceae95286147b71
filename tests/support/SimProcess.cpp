/*
 * Runs platform-sim as a child process for tests and talks to it over two channels. The
 * constructor writes the JSON configuration into a temporary folder and spawns the executable with
 * its stdout piped back and its stderr sent to a file. It then reads "ROLE HOST:PORT" lines from
 * the pipe until the control line arrives, and connects a TCP socket to that port. command sends
 * one line and returns one answer line, keeping any extra received bytes in controlPending_ for
 * the next call. stop and waitExit both reap the child, close the descriptors and set pid_ to -1,
 * so a later stop returns -1.
 */
#include "tests/support/SimProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

// Passed to posix_spawn so the simulator inherits the test process's environment unchanged.
extern char** environ;

namespace mc::test {
namespace {

using Clock = std::chrono::steady_clock;

// "ROLE HOST:PORT"
bool parseListener(const std::string& line, std::string& role, SimProcess::Endpoint& endpoint) {
  const auto space = line.find(' ');
  const auto colon = line.rfind(':');
  // The colon must follow the space so that the host length colon - space - 1 cannot wrap around
  // as an unsigned value.
  if (space == std::string::npos || colon == std::string::npos || colon < space) return false;
  role = line.substr(0, space);
  endpoint.host = line.substr(space + 1, colon - space - 1);
  // atoi gives 0 for text that is not a number, and the port > 0 check then rejects the line.
  endpoint.port = std::atoi(line.c_str() + colon + 1);
  return endpoint.port > 0;
}

}  // namespace

std::string platformSimPath() {
  // A non-empty MC_PLATFORM_SIM overrides the path fixed at build time; an empty value is ignored.
  if (const char* path = std::getenv("MC_PLATFORM_SIM"); path && *path) return path;
  return MC_PLATFORM_SIM_PATH;
}

SimProcess::SimProcess(const std::string& configJson, std::chrono::milliseconds startLimit) {
  // folder_ is declared before configPath_, so the temporary folder already exists when the
  // constructor body runs.
  configPath_ = folder_.file("sim.json");
  errorPath_ = folder_.file("sim.stderr");
  writeFile(configPath_, configJson);

  int out[2];
  // With O_CLOEXEC neither pipe end leaks into the child except through the dup2 onto stdout,
  // because dup2 clears the close-on-exec flag on the new descriptor.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // Stderr goes to a freshly truncated file, so errorOutput can quote the simulator's messages in
  // exceptions.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string program = platformSimPath();
  std::string configFlag = "--config";
  // posix_spawn takes non-const char* arguments; program and configPath_ outlive the call.
  char* argv[] = {const_cast<char*>(program.c_str()), configFlag.data(), configPath_.data(), nullptr};
  // posix_spawn returns the error number instead of setting errno, which is why strerror(rc) is
  // used below.
  const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    // Resetting pid_ to -1 keeps the destructor's stop from signalling anything.
    pid_ = -1;
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(rc));
  }
  stdoutFd_ = out[0];
  // A constructor that throws gets no destructor call, so a half-started child is stopped here
  // with a short grace before the exception goes on.
  try {
    readListeners(stdoutFd_, startLimit);
    openControl();
  } catch (...) {
    stop(std::chrono::milliseconds(500));
    throw;
  }
}

SimProcess::~SimProcess() { stop(); }

// Reads stdout in 512-byte chunks and splits it into complete lines; a partial line waits in
// buffer for the next chunk. Unparsable lines are skipped, and the loop ends only on the control
// line, so listener lines printed after it are not read.
void SimProcess::readListeners(int fd, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  std::string buffer;
  bool haveControl = false;
  while (!haveControl) {
    // The remaining time is recomputed on each pass, so the poll timeout shrinks toward the
    // deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) throw std::runtime_error("platform-sim did not report its listeners in time: " + errorOutput());
    pollfd p{fd, POLLIN, 0};
    // A poll timeout or EINTR just restarts the loop, where the deadline check ends it.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char chunk[512];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    // A read of 0 means the child closed its stdout before reporting the control port.
    if (n <= 0) throw std::runtime_error("platform-sim ended before listening: " + errorOutput());
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t newline;
    while ((newline = buffer.find('\n')) != std::string::npos) {
      const std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      std::string role;
      Endpoint endpoint;
      if (!parseListener(line, role, endpoint)) continue;
      if (role == "dispatcher") dispatcher_ = endpoint;
      else if (role == "logic") logic_ = endpoint;
      else if (role == "relay") relays_.push_back(endpoint);
      else if (role == "control") {
        control_ = endpoint;
        haveControl = true;
      }
    }
  }
}

void SimProcess::openControl() {
  controlFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (controlFd_ < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The int port is narrowed to 16 bits and converted to network byte order.
  address.sin_port = htons(static_cast<std::uint16_t>(control_.port));
  // inet_pton accepts only a numeric IPv4 address, so a host name in the listener line fails here.
  if (::inet_pton(AF_INET, control_.host.c_str(), &address.sin_addr) != 1 ||
      ::connect(controlFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot reach the control port " + control_.host + ":" + control_.portText());
  // The 10-second receive timeout makes recv in command fail instead of blocking forever when the
  // simulator stays silent.
  timeval limit{10, 0};
  ::setsockopt(controlFd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

std::string SimProcess::command(const std::string& line) {
  if (controlFd_ < 0) throw std::runtime_error("the simulator is stopped");
  const std::string text = line + "\n";
  // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would kill the
  // test; a short send also counts as a failure.
  if (::send(controlFd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("control port write failed");
  // Answers that are already buffered are returned before reading more, so two lines that arrive
  // in one recv serve two calls.
  while (true) {
    const auto newline = controlPending_.find('\n');
    if (newline != std::string::npos) {
      std::string answer = controlPending_.substr(0, newline);
      controlPending_.erase(0, newline + 1);
      return answer;
    }
    char chunk[4096];
    const ssize_t n = ::recv(controlFd_, chunk, sizeof chunk, 0);
    // 0 means the peer closed the connection; -1 covers the SO_RCVTIMEO timeout.
    if (n <= 0) throw std::runtime_error("the control port did not answer \"" + line + "\"");
    controlPending_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string SimProcess::controlOk(const std::string& line) {
  const std::string answer = command(line);
  // "ok" alone gives an empty string and "ok {...}" gives the text after the prefix. Any other
  // answer records a non-fatal gtest failure and returns empty.
  if (answer == "ok") return {};
  if (answer.rfind("ok ", 0) == 0) return answer.substr(3);
  ADD_FAILURE() << "control \"" << line << "\" answered: " << answer;
  return {};
}

// Closes the control connection first, sends SIGTERM and polls waitpid every 10 ms. Once grace
// runs out it sends SIGKILL and waits with blocking. A waitpid error other than EINTR ends the
// loop with status still 0.
int SimProcess::stop(std::chrono::milliseconds grace) {
  if (controlFd_ >= 0) ::close(controlFd_);
  controlFd_ = -1;
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  int status = 0;
  const auto deadline = Clock::now() + grace;
  while (true) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_ || (done < 0 && errno != EINTR)) break;
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
  stdoutFd_ = -1;
  // This is the raw waitpid status, to be read with WIFEXITED, WTERMSIG and the related macros.
  return status;
}

// Sends no signal. On timeout it returns -1 and leaves pid_ and the descriptors as they are, so
// stop can still end the process.
int SimProcess::waitExit(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  const auto deadline = Clock::now() + limit;
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
  if (controlFd_ >= 0) ::close(controlFd_);
  controlFd_ = -1;
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
  stdoutFd_ = -1;
  return status;
}

// Rereads the whole stderr file on every call.
std::string SimProcess::errorOutput() const { return readFile(errorPath_); }

// Each scan starts at a digit, and stoll's used count moves past the run of digits. A minus sign
// is never included, so "delta -5 of 12" gives {5, 12}. A run too long for int64 makes stoll throw
// std::out_of_range.
std::vector<std::int64_t> numbersIn(const std::string& text) {
  std::vector<std::int64_t> numbers;
  for (std::size_t at = text.find_first_of("0123456789"); at != std::string::npos;
       at = text.find_first_of("0123456789", at)) {
    std::size_t used = 0;
    numbers.push_back(std::stoll(text.substr(at), &used));
    at += used;
  }
  return numbers;
}

}  // namespace mc::test
