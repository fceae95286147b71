// monitor-cli commands on one camera: live, snapshot, record and playback.
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "app/cli/CatalogueJson.h"
#include "app/cli/CliSession.h"
#include "camera/CCameraLogic.h"
#include "camera/CCameraPlayBack.h"
#include "camera/CameraAbility.h"
#include "camera/IPlayBackNotify.h"
#include "camera/RangeExport.h"
#include "camera/SearchRange.h"
#include "camera/TalkBack.h"
#include "common/Messages.h"
#include "common/NumberText.h"
#include "common/TickCount.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "media/CBufferManage.h"
#include "media/SoundDeviceTone.h"

namespace {

using Clock = std::chrono::steady_clock;

// Reads the "seconds" option as a real number. A missing option, or a parsed value that is not
// above zero (e.g. "-2", or NaN, which fails the comparison), gives the caller's fallback, so the
// duration returned is always above zero.
double secondsOption(const CliSession& session, double fallback) {
  const auto text = session.options().value("seconds");
  if (!text) return fallback;
  const double seconds = mc::parseReal(*text);
  return seconds > 0 ? seconds : fallback;
}

// Reads a repeat count from option `name`, clamped to 0..16, so "40" gives 16 and "-3" gives 0; an
// absent option gives 0. It bounds the Faster/Slower loops in runPlayback.
int countOption(const CliSession& session, const char* name) {
  const auto text = session.options().value(name);
  return text ? std::clamp(mc::parseInteger(*text), 0, 16) : 0;
}

// The camera named by the first argument, or empty with its text printed.
SxtParamPtr cameraArgument(CliSession& session) {
  // Without a positional argument there is no id; the caller maps the null result to
  // kExitNotFound.
  if (session.options().positional.empty()) {
    CliSession::fail("missing CAMERA_ID");
    return nullptr;
  }
  const std::string& id = session.options().positional[0];
  // findParam returns a general entry, and the cast keeps only SxtParam entries, so an id naming
  // anything else also yields null.
  auto camera = std::dynamic_pointer_cast<SxtParam>(session.logic().findParam(id));
  if (!camera) CliSession::fail("摄像头不存在: " + id);
  return camera;
}

// Lists the files directly in `folder` (no recursion) whose extension, dot included, equals
// `extension`. The error_code form means a missing or unreadable folder gives an empty set instead
// of throwing. A set lets snapshot and record find new files by membership in a listing taken
// earlier.
std::set<std::string> filesIn(const std::string& folder, const std::string& extension) {
  std::set<std::string> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().extension() == extension) files.insert(entry.path().string());
  return files;
}

// Polls `predicate` every 20 ms until it holds or the deadline passes. The predicate is checked
// before the deadline, so one that already holds returns true at once, even with zero seconds. A
// wait can run up to about one sleep past the deadline.
template <typename Predicate>
bool waitUntil(Predicate predicate, double seconds) {
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (!predicate()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Copies the six capability fields under their own names, spelling included, so the output keys
// match the camera's fields.
Json::Value abilityJson(const CameraAbility& ability) {
  Json::Value value(Json::objectValue);
  value["EnableQP"] = ability.EnableQP;
  value["ViedoQP"] = ability.ViedoQP;
  value["PTZ"] = ability.PTZ;
  value["Audio"] = ability.Audio;
  value["Speak"] = ability.Speak;
  value["SetTime"] = ability.SetTime;
  return value;
}

// Takes the next MSG_CAMERA_PARAMS posted to the main window, or null on timeout. The message is
// consumed, so a second call waits for a fresh one; runLive relies on this after changing quality.
std::shared_ptr<CameraAbility> takeAbility(CliSession& session, std::uint32_t milliseconds) {
  auto message = session.waitForMessage(mc::msg::MSG_CAMERA_PARAMS, milliseconds);
  return message ? mc::payload<mc::msg::MSG_CAMERA_PARAMS>(*message) : nullptr;
}

// Opens the camera's live view into the command-line pane; false (its text
// printed) when it cannot be opened.
std::shared_ptr<CCameraLogic> openLive(CliSession& session, const SxtParamPtr& camera) {
  // An expired camera is refused before any connection is tried.
  if (camera->expired) {
    CliSession::fail("该设备已过期");
    return nullptr;
  }
  // openLive reports success as 1. On any other value the camera's status text is printed, or a
  // generic text when that is empty.
  if (session.logic().openLive(CliSession::kPaneWindow, camera, 0, 0) != 1) {
    const std::string status = camera->statusText();
    CliSession::fail(status.empty() ? "连接异常" : status);
    return nullptr;
  }
  return session.logic().getLive(camera);
}

// True once the pipeline reports that it has shown a picture, polled through waitUntil.
bool waitForPicture(const std::shared_ptr<CCameraLogic>& view, double seconds) {
  return waitUntil([&] { return view->GetPipelineStats().hasPicture; }, seconds);
}

}  // namespace

// The session is already logged in, so this only prints the catalogue that the login loaded.
int runLogin(CliSession& session) {
  session.printJson(compactJson(catalogueJson(session.logic())));
  return kExitOk;
}

int runLive(CliSession& session) {
  auto camera = cameraArgument(session);
  if (!camera) return kExitNotFound;
  const double seconds = secondsOption(session, 5);
  // The tick is taken before the open, so firstPictureMs includes the connection time.
  const std::uint32_t openTick = mc::tickCount();
  // The returned count is discarded, so the sums taken in the measuring loop cover only bytes that
  // arrive after this point.
  AppContext::instance().takeReceivedBytes();
  auto view = openLive(session, camera);
  if (!view) return kExitNotOpened;
  // --sound turns this camera's audio on in live-view mode.
  if (session.options().has("sound")) session.logic().setSoundCamera(camera, true, CMainLogic::kLiveView);

  Json::Value result(Json::objectValue);
  result["cameraId"] = camera->id;
  // Capabilities arrive as a posted message after the open. The key is left out when none arrives
  // within 5 s.
  if (auto ability = takeAbility(session, 5000)) result["abilities"] = abilityJson(*ability);
  // Each control is sent only when its option is given, and the JSON records SendCommand's return
  // value.
  if (auto code = session.options().value("ptz")) result["ptzSent"] = view->SendCommand(9, {{"PTZCommand", *code}});
  if (auto id = session.options().value("cruise-start")) result["cruiseStartSent"] = view->SendCommand(13, {{"cruiseId", *id}});
  if (auto id = session.options().value("cruise-stop")) result["cruiseStopSent"] = view->SendCommand(14, {{"cruiseId", *id}});
  if (auto level = session.options().value("quality")) {
    view->SendCommand(16, {{"ViedoQP", *level}});
    // Waits for the capability message that follows the quality change and reports its ViedoQP, so
    // the output shows what the camera reports afterwards; null if nothing arrives within 5 s.
    auto ability = takeAbility(session, 5000);
    result["quality"] = ability ? Json::Value(ability->ViedoQP) : Json::Value();
  }
  if (session.options().has("presets")) {
    std::string ids, names;
    // When GetPresetList fails, presetIdList is null and presetNameList is left out.
    if (view->GetPresetList(ids, names)) {
      result["presetIdList"] = ids;
      result["presetNameList"] = names;
    } else {
      result["presetIdList"] = Json::Value();
    }
  }

  const auto start = Clock::now();
  std::int64_t bytes = 0;
  // The measuring window sums the byte count every 50 ms; it can end up to one sleep after
  // `seconds`.
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bytes += AppContext::instance().takeReceivedBytes();
  }
  // The statistics are captured before the view is closed.
  const PipelineStats stats = view->GetPipelineStats();
  const BufferStats buffers = view->GetBufferManage()->stats();
  session.logic().closeLive(camera);

  result["framesReceived"] = static_cast<Json::UInt64>(buffers.videoPushed);
  result["framesDecoded"] = static_cast<Json::UInt64>(stats.framesDecoded);
  // Dropped frames are the buffer's trimmed plus discontinuous video frames.
  result["framesDropped"] = static_cast<Json::UInt64>(buffers.videoTrimmed + buffers.videoDiscontinuous);
  result["width"] = stats.width;
  result["height"] = stats.height;
  // The divisor is the requested window, not the measured elapsed time: 2,500,000 bytes over 5 s
  // gives 500000.
  result["bytesPerSecond"] = static_cast<double>(bytes) / seconds;
  if (stats.hasPicture) {
    // Unsigned subtraction: an open at tick 10,000 and a first picture at tick 10,800 gives 800.
    // The result stays correct even if the tick counter wraps between the two.
    const std::uint32_t firstMs = stats.firstPictureTick - openTick;
    result["firstPictureMs"] = firstMs;
    // Only the time after the first picture counts. For a 5 s window with the first picture at 800
    // ms and 84 decoded frames, 84 / 4.2 gives 20.
    const double showing = seconds - firstMs / 1000.0;
    result["picturesPerSecond"] = showing > 0 ? static_cast<double>(stats.framesDecoded) / showing : 0.0;
  } else {
    result["firstPictureMs"] = Json::Value();
    result["picturesPerSecond"] = 0.0;
  }
  session.printJson(compactJson(result));
  // Succeeds only if at least one frame was decoded.
  return stats.framesDecoded > 0 ? kExitOk : kExitNothingDecoded;
}

int runSnapshot(CliSession& session) {
  auto camera = cameraArgument(session);
  if (!camera) return kExitNotFound;
  const std::string folder = AppContext::instance().capturePath;
  // The listing is taken before the view opens, so JPEG files already present are not reported as
  // the snapshot.
  const auto before = filesIn(folder, ".jpeg");
  auto view = openLive(session, camera);
  if (!view) return kExitNotOpened;
  // The same limit applies to the first-picture wait and to the snapshot wait, so the command can
  // take up to twice that long.
  const double limit = secondsOption(session, 10);
  if (!waitForPicture(view, limit)) {
    session.logic().closeLive(camera);
    CliSession::fail("没有收到图像");
    return kExitNothingDecoded;
  }
  // Handshake: the flag is raised here, and the snapshot counts as taken once the flag reads false
  // again within the limit.
  view->snapshotRequested = true;
  const bool taken = waitUntil([&] { return !view->snapshotRequested; }, limit);
  const PipelineStats stats = view->GetPipelineStats();
  // The view is closed on both outcomes before anything is reported.
  session.logic().closeLive(camera);
  if (!taken) {
    CliSession::fail("抓图失败");
    return kExitNothingDecoded;
  }
  Json::Value result(Json::objectValue);
  result["cameraId"] = camera->id;
  Json::Value files(Json::arrayValue);
  for (const auto& file : filesIn(folder, ".jpeg"))
    if (!before.count(file)) files.append(file);
  result["files"] = files;
  result["width"] = stats.width;
  result["height"] = stats.height;
  session.printJson(compactJson(result));
  // The flag can clear without a new JPEG appearing; that case still exits as nothing decoded.
  return files.empty() ? kExitNothingDecoded : kExitOk;
}

int runRecord(CliSession& session) {
  auto camera = cameraArgument(session);
  if (!camera) return kExitNotFound;
  const std::string folder = AppContext::instance().capturePath;
  const auto before = filesIn(folder, ".mp4");
  auto view = openLive(session, camera);
  if (!view) return kExitNotOpened;
  // The first-picture wait is a fixed 10 s here; --seconds sets only the recording length.
  if (!waitForPicture(view, 10)) {
    session.logic().closeLive(camera);
    CliSession::fail("没有收到图像");
    return kExitNothingDecoded;
  }
  const double seconds = secondsOption(session, 5);
  // Recording starts only after a first picture, and it lasts for `seconds` of sleep.
  view->recording = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  // Closing the view stops the recorder, which finishes the file.
  session.logic().closeLive(camera);

  Json::Value result(Json::objectValue);
  result["cameraId"] = camera->id;
  result["seconds"] = seconds;
  Json::Value files(Json::arrayValue);
  // Reports each MP4 that was not in the folder before the view opened, with its size.
  for (const auto& file : filesIn(folder, ".mp4")) {
    if (before.count(file)) continue;
    Json::Value entry(Json::objectValue);
    entry["file"] = file;
    entry["bytes"] = static_cast<Json::UInt64>(std::filesystem::file_size(file));
    files.append(entry);
  }
  result["files"] = files;
  session.printJson(compactJson(result));
  return files.empty() ? kExitNothingDecoded : kExitOk;
}

namespace {

// Collects what a playback reports while the command runs.
class PlaybackWatcher : public IPlayBackNotify {
 public:
  // Both the mutex and the atomic counter let the command read the results while notifications
  // keep arriving.
  void OnPlayTime(const SxtParamPtr&, const std::string& text) override {
    std::lock_guard lock(mutex_);
    times_.push_back(text);
  }
  void OnPlayStateChanged() override { ++stateChanges_; }

  // Returns a copy taken under the lock, so the caller iterates without holding it.
  std::vector<std::string> times() const {
    std::lock_guard lock(mutex_);
    return times_;
  }
  int stateChanges() const { return stateChanges_; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> times_;
  std::atomic<int> stateChanges_{0};
};

}  // namespace

int checkPlaybackOptions(const CliOptions& options) {
  // Runs before the login, so usage errors never reach the platform.
  const auto from = options.value("from");
  const auto to = options.value("to");
  if (!from || !to) {
    CliSession::fail("playback needs --from and --to (\"YYYY-MM-DD HH:MM:SS\")");
    return kExitUsage;
  }
  const auto start = mc::playback::parseSearchTime(*from);
  const auto stop = mc::playback::parseSearchTime(*to);
  if (!start || !stop) {
    CliSession::fail("playback: --from and --to must be times \"YYYY-MM-DD HH:MM:SS\" (got \"" + *from + "\" and \"" +
                     *to + "\")");
    return kExitUsage;
  }
  // The playback page's rules: at most seven calendar days, counted by the
  // days the range touches; and no end before the start.
  auto verdict = mc::playback::searchBetweenDays(*start, *stop).verdict;
  // The range check runs only when the day check accepts, so the first rejection is the one
  // reported.
  if (verdict == mc::playback::RangeVerdict::kAccepted) verdict = mc::playback::checkSearchRange(*start, *stop);
  if (verdict != mc::playback::RangeVerdict::kAccepted) {
    CliSession::fail(mc::playback::rangeMessage(verdict));
    return kExitUsage;
  }
  return kExitOk;
}

int runPlayback(CliSession& session) {
  PlaybackWatcher watcher;  // outlives the playback that reports to it
  auto camera = cameraArgument(session);
  if (!camera) return kExitNotFound;
  // Checked before the login (checkPlaybackOptions).
  const std::string from = session.options().value("from").value_or("");
  const std::string to = session.options().value("to").value_or("");
  std::string error;
  // startPlayback reports success as 1 and fills `error` otherwise.
  if (session.logic().startPlayback(camera, CliSession::kPaneWindow, error) != 1) {
    CliSession::fail(error);
    return kExitNotOpened;
  }
  auto view = session.logic().getPlayback(camera);
  // The record type defaults to "0". On failure the playback is stopped before returning, so no
  // session is left open.
  if (!view->SearchRecord(session.options().value("type").value_or("0"), from, to, error)) {
    session.logic().stopPlayback(camera);
    CliSession::fail(error);
    return kExitNotFound;
  }
  std::vector<RecordDay> days;
  view->GetRecords(days);
  if (days.empty()) {  // answered, but nothing recorded in the range
    session.logic().stopPlayback(camera);
    CliSession::fail("该时间段内没有录像");
    return kExitNotFound;
  }
  // The watcher is attached only after records were found, and it is detached again before its
  // results are read.
  view->SetNotify(&watcher);

  Json::Value result(Json::objectValue);
  result["cameraId"] = camera->id;
  Json::Value records(Json::arrayValue);
  for (const auto& day : days) {
    Json::Value entry(Json::objectValue);
    entry["day"] = day.day;
    Json::Value segments(Json::arrayValue);
    // Each segment becomes a two-element array [start, end].
    for (const auto& [start, end] : day.segments) {
      Json::Value pair(Json::arrayValue);
      pair.append(start);
      pair.append(end);
      segments.append(pair);
    }
    entry["segments"] = segments;
    records.append(entry);
  }
  result["records"] = records;
  if (auto position = session.options().value("seek")) result["seekSent"] = view->Seek(*position);
  // For example, --faster 3 calls Faster three times; any count is capped at 16 by countOption.
  for (int i = 0; i < countOption(session, "faster"); ++i) view->Faster();
  for (int i = 0; i < countOption(session, "slower"); ++i) view->Slower();
  if (session.options().has("pause")) {
    // Both the stored state and the player get 0, so the reported playState reads 0 unless
    // something changes it during the wait.
    view->playState = 0;
    view->SetPlayState(0);
  }

  // Playback runs for --seconds, 3 s by default, before the results are read.
  std::this_thread::sleep_for(std::chrono::duration<double>(secondsOption(session, 3)));
  const PipelineStats stats = view->GetPipelineStats();
  // Detaching first means no play times are appended while the list is copied out.
  view->SetNotify(nullptr);
  Json::Value times(Json::arrayValue);
  for (const auto& text : watcher.times()) times.append(text);
  result["playTimes"] = times;
  result["speed"] = view->GetSpeed();
  result["playState"] = view->playState.load();
  result["framesDecoded"] = static_cast<Json::UInt64>(stats.framesDecoded);
  result["width"] = stats.width;
  result["height"] = stats.height;
  // Stopped only after speed and state were read from the view.
  session.logic().stopPlayback(camera);
  session.printJson(compactJson(result));
  return kExitOk;
}

int runTalk(CliSession& session) {
  auto camera = cameraArgument(session);
  if (!camera) return kExitNotFound;
  const double seconds = secondsOption(session, 5);
  double toneHz = 0;
  if (auto tone = session.options().value("tone")) {
    toneHz = mc::parseReal(*tone);
    // The bounds are exclusive: the tone must be above 0 Hz and below 4000 Hz.
    if (toneHz <= 0 || toneHz >= 4000) {
      CliSession::fail("--tone wants a frequency between 0 and 4000 Hz, not " + *tone);
      return kExitUsage;
    }
  }
  auto view = openLive(session, camera);
  if (!view) return kExitNotOpened;
  takeAbility(session, 5000);  // the camera's audio type comes with its capabilities

  CPCMRecording::InputFactory inputs;
  // With --tone, each call of the factory makes a new tone input at toneHz. Without it, the
  // factory is left empty.
  if (toneHz > 0) inputs = [toneHz] { return std::make_unique<ToneSoundInput>(toneHz); };
  mc::TalkBack talk(view, inputs);
  talk.StartThread();
  const mc::TalkStart started = talk.StartTalk();
  Json::Value result(Json::objectValue);
  result["cameraId"] = camera->id;
  // NoMicrophone also counts as granted: the talk was started, but audio capture failed.
  result["granted"] = started == mc::TalkStart::Started || started == mc::TalkStart::NoMicrophone;
  result["talkChannel"] = talk.talkIndex();
  result["codec"] = talk.codecName();
  int code = kExitOk;
  if (started == mc::TalkStart::Started) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    talk.EndTalk();
    // The last frames and the end command are written before the view closes
    // (closing drops what is still queued).
    if (!view->WaitSent(2000)) CliSession::fail("the relay link closed before the last talk frames were written");
  } else if (started == mc::TalkStart::NoMicrophone) {
    CliSession::fail("对讲失败，请确认是否有麦克风 (" + talk.captureError() + ")");
    code = kExitNoMicrophone;
  } else {
    // Busy gets its own text; any other outcome gets the hardware text. Both exit as refused.
    CliSession::fail(started == mc::TalkStart::Busy ? "该设备正在对讲，请稍候重试" : "对讲失败，请确认硬件是否正常");
    code = kExitTalkRefused;
  }
  // The talk thread is stopped on every path before the statistics are read and the view is
  // closed.
  talk.StopThread();
  const mc::TalkBack::Stats stats = talk.stats();
  session.logic().closeLive(camera);
  result["framesSent"] = static_cast<Json::UInt64>(stats.sent);
  result["bytesSent"] = static_cast<Json::UInt64>(stats.bytesSent);
  result["framesDropped"] = static_cast<Json::UInt64>(stats.dropped);
  session.printJson(compactJson(result));
  return code;
}

namespace {

// Maps export outcomes to exit codes; cancelled and stream failures both exit as nothing decoded.
// The return after the switch covers values outside the listed enumerators.
int exitCodeOf(mc::playback::ExportOutcome outcome) {
  using mc::playback::ExportOutcome;
  switch (outcome) {
    case ExportOutcome::kDone: return kExitOk;
    case ExportOutcome::kBadRange: return kExitUsage;
    case ExportOutcome::kFolder: return kExitNotWritten;
    case ExportOutcome::kNotOpened: return kExitNotOpened;
    case ExportOutcome::kNoRecording: return kExitNotFound;
    case ExportOutcome::kCancelled:
    case ExportOutcome::kStream: return kExitNothingDecoded;
  }
  return kExitNothingDecoded;
}

}  // namespace

int checkExportOptions(const CliOptions& options) {
  const auto from = options.value("from");
  const auto to = options.value("to");
  if (options.positional.empty()) {
    CliSession::fail("export needs at least one CAMERA_ID");
    return kExitUsage;
  }
  if (!from || !to) {
    CliSession::fail("export needs --from and --to (\"YYYY-MM-DD HH:MM:SS\")");
    return kExitUsage;
  }
  const auto start = mc::playback::parseSearchTime(*from);
  const auto stop = mc::playback::parseSearchTime(*to);
  if (!start || !stop) {
    CliSession::fail("export: --from and --to must be times \"YYYY-MM-DD HH:MM:SS\" (got \"" + *from + "\" and \"" +
                     *to + "\")");
    return kExitUsage;
  }
  // The end must be strictly later, so equal times are refused. Unlike playback, export has no
  // seven-day limit.
  if (mc::playback::linearSeconds(*stop) <= mc::playback::linearSeconds(*start)) {
    CliSession::fail("export: --to (" + *to + ") must be later than --from (" + *from + ")");
    return kExitUsage;
  }
  return kExitOk;
}

int runExport(CliSession& session) {
  // Checked before the login (checkExportOptions).
  const auto from = *mc::playback::parseSearchTime(session.options().value("from").value_or(""));
  const auto to = *mc::playback::parseSearchTime(session.options().value("to").value_or(""));
  // --out overrides the application's capture folder.
  const std::string folder = session.options().value("out").value_or(AppContext::instance().captureFolder());
  std::vector<SxtParamPtr> cameras;
  // Every id is resolved before any export starts, and the first unknown id ends the command.
  for (const std::string& id : session.options().positional) {
    auto camera = std::dynamic_pointer_cast<SxtParam>(session.logic().findParam(id));
    if (!camera) {
      CliSession::fail("摄像头不存在: " + id);
      return kExitNotFound;
    }
    cameras.push_back(camera);
  }
  // Every camera at once, each with a playback of its own.
  std::vector<std::unique_ptr<mc::playback::RangeExport>> exports;
  for (const auto& camera : cameras) {
    exports.push_back(std::make_unique<mc::playback::RangeExport>(
        camera, from, to, folder, [&session, camera](const PipelineFactory& factory, std::string& error) {
          return session.logic().openDetachedPlayback(camera, factory, error);
        }));
  }
  // Each slot is pre-sized, so every worker writes only its own element and no lock is needed.
  std::vector<mc::playback::ExportResult> results(exports.size());
  const auto started = Clock::now();
  {
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < exports.size(); ++i)
      workers.emplace_back([&, i] { results[i] = exports[i]->Run(); });
    // All workers are joined before any result or the elapsed time is read.
    for (auto& worker : workers) worker.join();
  }
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();

  Json::Value result(Json::objectValue);
  result["from"] = mc::playback::formatSearchTime(from);
  result["to"] = mc::playback::formatSearchTime(to);
  result["folder"] = folder;
  Json::Value files(Json::arrayValue), failed(Json::arrayValue);
  double recorded = 0;
  int code = kExitOk;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto& r = results[i];
    Json::Value entry(Json::objectValue);
    entry["cameraId"] = cameras[i]->id;
    if (r.outcome == mc::playback::ExportOutcome::kDone) {
      entry["file"] = r.file;
      std::error_code error;
      // The error_code overload keeps a missing file from throwing.
      entry["bytes"] = static_cast<Json::UInt64>(std::filesystem::file_size(r.file, error));
      entry["seconds"] = r.recordedSeconds;
      recorded += r.recordedSeconds;
      files.append(entry);
    } else {
      CliSession::fail(r.error);
      entry["error"] = r.error;
      failed.append(entry);
      // The first failing camera decides the exit code: kNoRecording followed by kFolder gives
      // kExitNotFound.
      if (code == kExitOk) code = exitCodeOf(r.outcome);
    }
  }
  result["files"] = files;
  result["failed"] = failed;
  result["wallSeconds"] = wall;
  // Recording time written per second of wall time, all cameras together.
  result["realTimeMultiple"] = wall > 0 ? recorded / wall : 0.0;
  session.printJson(compactJson(result));
  return code;
}
