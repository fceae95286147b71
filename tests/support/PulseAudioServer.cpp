/*
 * Runs a private PulseAudio daemon for a test. The constructor makes a runtime folder, points
 * XDG_RUNTIME_DIR and PULSE_SERVER at it, spawns pulseaudio with a null sink and its log in that
 * folder, and polls with pactl until the daemon answers; with keepSinkRunning, startSilence then
 * starts a thread that writes a stream to the sink until the sink consumes. stop ends that thread
 * before the daemon, and the destructor also deletes the folder.
 */
#include "tests/support/PulseAudioServer.h"

#include <cmath>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include <pulse/error.h>
#include <pulse/simple.h>

#include "tests/support/TempFolder.h"

extern char** environ;

namespace mc::test {
namespace {

// Starts `argv[0]` with stdout and stderr into `outputFile` (or /dev/null).
pid_t spawn(const std::vector<std::string>& args, const std::string& outputFile) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // stdout is opened on the file for appending and stderr made a copy of it, so both streams land
  // in one log.
  const std::string target = outputFile.empty() ? "/dev/null" : outputFile;
  posix_spawn_file_actions_addopen(&actions, 1, target.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // A failed start gives -1 rather than an exception.
  return result == 0 ? pid : -1;
}

std::vector<std::string> splitArguments(const std::string& program, const std::string& arguments) {
  std::vector<std::string> args{program};
  std::istringstream in(arguments);
  // Splits on whitespace only, without quoting: program "timeout" with "5 pactl info" gives
  // timeout, 5, pactl, info.
  for (std::string word; in >> word;) args.push_back(word);
  return args;
}

}  // namespace

int runProgram(const std::string& program, const std::string& arguments, const std::string& outputFile) {
  const pid_t pid = spawn(splitArguments(program, arguments), outputFile);
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // Also -1 when waitpid fails or the program ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PulseAudioServer::PulseAudioServer(bool keepSinkRunning, int readyMs, double toneHz) : toneHz_(toneHz) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mc-pulse-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    error_ = "mkdtemp failed";
    return;
  }
  runtimeFolder_ = pattern;
  ::chmod(runtimeFolder_.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", runtimeFolder_.c_str(), 1);
  // These setenv calls change this whole process's environment, and the values stay set after the
  // object goes away.
  const std::string server = "unix:" + runtimeFolder_ + "/pulse/native";
  ::setenv("PULSE_SERVER", server.c_str(), 1);  // also keeps clients from autospawning a daemon

  pid_ = spawn({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "--log-target=stderr",
                "--load=module-null-sink", "--load=module-native-protocol-unix auth-anonymous=1"},
               runtimeFolder_ + "/daemon.log");
  if (pid_ < 0) {
    error_ = "pulseaudio cannot be started";
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readyMs);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // A daemon that exited during start-up is reaped here and its log quoted in error_.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "pulseaudio ended at start: " + log();
      return;
    }
    if (answers()) {
      // Without keepSinkRunning the server is ready once pactl answers; otherwise the same readyMs
      // also bounds the wait for the sink.
      ready_ = !keepSinkRunning || startSilence(readyMs);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // On timeout the daemon keeps running with ready_ false, until stop or the destructor ends it.
  error_ = "pulseaudio did not answer within " + std::to_string(readyMs) + " ms: " + log();
}

PulseAudioServer::~PulseAudioServer() {
  stop();
  // runtimeFolder_ stays empty when mkdtemp failed; removal errors are ignored.
  if (!runtimeFolder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(runtimeFolder_, ignored);
  }
}

bool PulseAudioServer::startSilence(int timeoutMs) {
  constexpr std::uint32_t kRate = 8000;
  pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
  pa_buffer_attr attr;
  // -1 asks the server for its defaults; only the target length is set, to 100 ms: 8000 samples/s
  // × 2 bytes × 0.1 s = 1600 bytes.
  attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(100000, &spec));
  int code = 0;
  pa_simple* stream =
      pa_simple_new(nullptr, "test sink clock", PA_STREAM_PLAYBACK, kSink, "silence", &spec, nullptr, &attr, &code);
  if (!stream) {
    error_ = std::string("silent stream: ") + pa_strerror(code);
    return false;
  }
  silence_ = std::thread([this, stream] {
    // The thread owns the stream and frees it whenever it returns, a failed write included.
    std::unique_ptr<pa_simple, decltype(&pa_simple_free)> owned(stream, pa_simple_free);
    std::vector<std::int16_t> block(kRate / 50);  // 20 ms
    std::uint64_t sample = 0;
    // Each 20 ms block holds 160 samples, and sample carries the phase across blocks. With toneHz
    // 1000 one cycle takes 8 samples, at amplitude 16384, half of full scale.
    const double step = 2 * M_PI * toneHz_ / kRate;
    while (!silenceStop_) {
      for (std::int16_t& value : block)
        value = toneHz_ > 0 ? static_cast<std::int16_t>(std::lround(16384 * std::sin(step * static_cast<double>(sample++))))
                            : 0;
      int error = 0;
      if (pa_simple_write(owned.get(), block.data(), block.size() * sizeof(std::int16_t), &error) < 0) return;
      // Counted after pa_simple_write returns; the write blocks while the stream is full, so the
      // count grows only as the sink takes data.
      silenceBytes_ += static_cast<long>(block.size() * sizeof(std::int16_t));
    }
  });
  // More than the stream's buffer has gone in only once the sink consumes.
  const long consuming = static_cast<long>(pa_usec_to_bytes(400000, &spec));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // 400 ms is 6400 bytes, four times the 1600-byte target length, polled every 20 ms until the
  // deadline; on failure the thread keeps writing until stop.
  while (silenceBytes_ < consuming) {
    if (std::chrono::steady_clock::now() > deadline) {
      error_ = "the null sink did not start consuming";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void PulseAudioServer::stop() {
  ready_ = false;
  // The writer thread is stopped and joined before the daemon gets any signal.
  silenceStop_ = true;
  if (silence_.joinable()) silence_.join();
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int status = 0;
    bool ended = false;
    // Polls every 20 ms for up to 3 s after SIGTERM; a daemon still running then gets SIGKILL and
    // a blocking wait. Clearing pid_ makes a later call skip all this.
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
}

std::string PulseAudioServer::log() const { return readFile(runtimeFolder_ + "/daemon.log"); }

// pactl waits for as long as a daemon that took the connection does not
// answer; the start-up's own time limit must hold.
bool PulseAudioServer::answers() const { return runProgram("timeout", "5 pactl info") == 0; }

}  // namespace mc::test
