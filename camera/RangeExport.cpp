/*
 * Exports one camera's recordings over a time range into a single MP4. Run checks the range and
 * the folders. runSteps then opens a playback whose pipeline factory installs an ExportRecorder.
 * The Run thread and that recorder, on the dispatch thread, coordinate only through the atomics in
 * Shared. runSteps checks coverage by a record search, pauses and drains, seeks, arms, resumes,
 * then polls until the recorder marks the range done or the stream stalls. Run finally takes the
 * recorder out of Shared, moves its one finished file into place and deletes the work folder.
 */
#include "camera/RangeExport.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "camera/CCameraPlayBack.h"
#include "common/FileSystem.h"
#include "core/OLog.h"
#include "media/AudioDecoders.h"
#include "media/CDecodeDo.h"
#include "media/RecodrDo.h"

namespace mc::playback {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::int64_t kDaySeconds = 86400;
// Upper bound on waiting for the frames queued before the pause to be handled or discarded.
constexpr std::uint32_t kDrainLimitMs = 5000;

// Days from 0000-03-01 of a proleptic Gregorian date.
std::int64_t daysOf(int year, int month, int day) {
  // Counting years from March puts the leap day at the end of the year, so January and February
  // count in the previous year: 2024-02-10 uses y = 2023.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  // Floor division for negative years; each era is a full 400-year Gregorian cycle of 146097 days.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Day of the year from March 1. March gives (153*0+2)/5 = 0, so March 1 is day 0. February gives
  // month+9 = 11 and (1683+2)/5 = 337, so February 1 is day 337.
  const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  // 365 days a year, plus one every fourth year, minus the century years that are not leap years.
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

std::string timeText(const SearchTime& time) { return formatSearchTime(time); }

// Gives only the hh:mm:ss of a linear time and drops the date: 2024-05-01 13:05:09 gives
// "13:05:09".
std::string clockText(std::int64_t linear) {
  const SearchTime t = fromLinearSeconds(linear);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return text;
}

// The recorder's wish to record, owned by the export rather than by a pane.
struct RecordFlag : IVideoState {};

// The export's recorder in the video chain (after the decoder) and as the
// audio handler: hands pictures and sound to a RecodrDo from the first
// decoded picture after arming until the range is complete, and gives the
// RecodrDo the frames' time, counted from that first picture, as its clock.
// Runs on the playback's dispatch thread.
class ExportRecorder final : public IVideoDo, public IAduioDo {
 public:
  ExportRecorder(const HandlerContext& context, std::shared_ptr<RangeExport::Shared> shared, std::string workFolder);

  bool Stop() override { return recorder_->Stop(); }
  bool Process(VideoDoContext* context) override;
  bool Process(const std::uint8_t* pcm, std::uint32_t length, std::uint32_t sampleRate, std::int32_t bitsPerSample,
               std::int32_t channels) override;

  std::vector<std::string> finishedFiles() const { return recorder_->finishedFiles(); }

 private:
  const std::shared_ptr<RangeExport::Shared> shared_;
  // The RecodrDo is built with this flag, and its recording field is set true only at the first
  // picture after arming.
  const std::shared_ptr<RecordFlag> flag_ = std::make_shared<RecordFlag>();
  // The RecodrDo's clock lambda reads this value; Process stores each picture's elapsed
  // milliseconds here.
  const std::shared_ptr<std::atomic<std::uint32_t>> clock_ = std::make_shared<std::atomic<std::uint32_t>>(0);
  const std::shared_ptr<RecodrDo> recorder_;
  std::uint32_t base_ = 0;  // timestamp of the first recorded picture
};

}  // namespace

struct RangeExport::Shared {
  // Stays 0 when the range is not positive or is longer than seven days; Run refuses such ranges
  // before any recorder exists.
  std::uint32_t durationMs = 0;  // set by the constructor
  std::atomic<bool> armed{false};    // the seek is done: the next picture opens the file
  std::atomic<bool> started{false};  // the file has its first picture
  std::atomic<bool> done{false};     // the range is complete and the file finished
  std::atomic<std::uint32_t> recordedMs{0};
  std::atomic<std::uint32_t> frames{0};  // frames seen since arming (stall watch)

  std::mutex recorderLock;  // the pipeline's recorder, made when the playback opens
  // Lets Run reach the finished file names after the playback has closed.
  std::shared_ptr<ExportRecorder> recorder;
};

namespace {

// The RecodrDo writes into the work folder and takes its time from clock_. That time follows the
// frames' timestamps, not the wall clock.
ExportRecorder::ExportRecorder(const HandlerContext& context, std::shared_ptr<RangeExport::Shared> shared,
                               std::string workFolder)
    : IVideoDo(kRecodrDo, context.cameraRecord, {}),
      IAduioDo(context.cameraRecord),
      shared_(std::move(shared)),
      recorder_(std::make_shared<RecodrDo>(context.cameraRecord, flag_, mc::media::CaptureFolder(std::move(workFolder)),
                                           [clock = clock_] { return clock->load(); })) {}

bool ExportRecorder::Process(VideoDoContext* context) {
  // Frames before the seek is armed, or after the range is done, pass through without being
  // recorded.
  if (!shared_->armed || shared_->done || context == nullptr || context->frame == nullptr) return true;
  const std::uint32_t stamp = context->frame->timestamp();
  if (!shared_->started) {
    if (context->picture == nullptr) return true;  // the file opens with a picture
    // The first picture fixes the base, so its elapsed time is 0 and it is written.
    base_ = stamp;
    flag_->recording = true;
    shared_->started = true;
  }
  ++shared_->frames;
  // Unsigned milliseconds between timestamps: a stamp of 1500 against a base of 1000 gives 500.
  const std::uint32_t elapsed = stamp - base_;
  // With a 10000 ms range, the frame at elapsed 10000 is the first one not written. It stops the
  // file and sets done, which ends runSteps' wait loop.
  if (elapsed >= shared_->durationMs) {
    recorder_->Stop();  // finishes the file
    shared_->done = true;
    return true;
  }
  // Stored before the frame is handed on, so the RecodrDo's clock already shows this frame's time
  // while it processes it; Progress reads recordedMs.
  clock_->store(elapsed);
  shared_->recordedMs = elapsed;
  return recorder_->Process(context);
}

bool ExportRecorder::Process(const std::uint8_t* pcm, std::uint32_t length, std::uint32_t sampleRate,
                             std::int32_t bitsPerSample, std::int32_t channels) {
  // Sound before the first picture or after the end is dropped, so the file's audio starts with
  // its video.
  if (!shared_->started || shared_->done) return true;
  return recorder_->Process(pcm, length, sampleRate, bitsPerSample, channels);
}

// Closes the playback however the export ends.
struct PlaybackCloser {
  std::shared_ptr<CCameraPlayBack> view;
  // Runs on every return path of runSteps, so the playback is closed before Run moves the file.
  ~PlaybackCloser() {
    if (view) view->Close();
  }
};

// Polls every 10 ms and returns true as soon as the predicate holds, even if cancelled. It returns
// false on cancel or when the deadline passes first.
template <typename Predicate>
bool waitFor(Predicate predicate, std::uint32_t milliseconds, const std::atomic<bool>& cancelled) {
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(milliseconds);
  while (!predicate()) {
    if (cancelled || SteadyClock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace

std::int64_t linearSeconds(const SearchTime& t) {
  // Whole days times 86400 plus the seconds of the day; hour, minute and second are not
  // range-checked, so out-of-range values simply add.
  return daysOf(t.year, t.month, t.day) * kDaySeconds + t.hour * 3600 + t.minute * 60 + t.second;
}

SearchTime fromLinearSeconds(std::int64_t seconds) {
  // The correction below keeps rest in 0..86399 for negative input: -1 becomes day -1 at 23:59:59.
  std::int64_t days = seconds / kDaySeconds;
  std::int64_t rest = seconds % kDaySeconds;
  if (rest < 0) {
    rest += kDaySeconds;
    --days;
  }
  // The inverse of daysOf.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  // The three corrections remove the leap days, so dividing by 365 gives the right year of the era
  // even on the last day of a leap year.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month index from March (0 = March to 11 = February), the inverse of the 153/5 step in daysOf.
  const std::int64_t mp = (5 * doy + 2) / 153;
  SearchTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February move to the next calendar year, undoing the March-based count.
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

// Camera cam1 from 2024-05-01 08:00:00 to 09:30:00 gives "cam1_20240501080000_20240501093000.mp4",
// with the id passed through safePathPiece.
std::string exportFileName(const std::string& cameraId, const SearchTime& from, const SearchTime& to) {
  auto compact = [](const SearchTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return std::string(text);
  };
  return mc::safePathPiece(cameraId) + "_" + compact(from) + "_" + compact(to) + ".mp4";
}

std::vector<std::pair<std::int64_t, std::int64_t>> recordedRanges(const std::vector<RecordDay>& days) {
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (const RecordDay& day : days) {
    const auto start = parseSearchTime(day.day + " 00:00:00");
    if (!start) continue;
    const std::int64_t midnight = linearSeconds(*start);
    for (const auto& [first, last] : day.segments) {
      // Dates that do not parse are skipped, and so are empty or reversed segments (last <=
      // first).
      if (last <= first) continue;
      // Segments are minutes of the day: 60-90 becomes [midnight+3600, midnight+5400).
      ranges.emplace_back(midnight + std::int64_t(first) * 60, midnight + std::int64_t(last) * 60);
    }
  }
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<std::int64_t, std::int64_t>> joined;
  for (const auto& range : ranges) {
    // Overlapping or touching ranges merge: [0,600) and [600,900) become [0,900). A range inside
    // another leaves the larger end.
    if (!joined.empty() && range.first <= joined.back().second) {
      joined.back().second = std::max(joined.back().second, range.second);
    } else {
      joined.push_back(range);
    }
  }
  return joined;
}

RangeExport::RangeExport(SxtParamPtr camera, SearchTime from, SearchTime to, std::string folder, Opener opener)
    : camera_(std::move(camera)),
      from_(from),
      to_(to),
      folder_(std::move(folder)),
      opener_(std::move(opener)),
      shared_(std::make_shared<Shared>()) {
  // Set before any thread reads it (Run checks the range itself).
  const std::int64_t span = linearSeconds(to_) - linearSeconds(from_);
  // Seven days is 604800000 ms, which fits in uint32_t.
  if (span > 0 && span <= 7 * kDaySeconds) shared_->durationMs = static_cast<std::uint32_t>(span * 1000);
}

RangeExport::~RangeExport() = default;

double RangeExport::Progress() const {
  // done takes precedence because recordedMs stops at the last written frame, just short of the
  // full range.
  if (shared_->done) return 1.0;
  if (shared_->durationMs == 0) return 0.0;
  // 30000 ms written of a 60000 ms range gives 0.5.
  return std::min(1.0, double(shared_->recordedMs) / shared_->durationMs);
}

ExportResult RangeExport::failure(ExportOutcome outcome, std::string error) const {
  ExportResult result;
  result.outcome = outcome;
  result.error = std::move(error);
  return result;
}

ExportResult RangeExport::Run() {
  const auto started = SteadyClock::now();
  const std::string id = camera_ ? camera_->id : std::string();
  const std::int64_t from = linearSeconds(from_), to = linearSeconds(to_);
  // Every return goes through finish, which stamps the wall time and logs every outcome other than
  // done and cancelled.
  auto finish = [&](ExportResult result) {
    result.wallSeconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
    if (result.outcome != ExportOutcome::kDone && result.outcome != ExportOutcome::kCancelled)
      LOG_ERROR("export of %s: %s", id.c_str(), result.error.c_str());
    return result;
  };
  if (!camera_) return finish(failure(ExportOutcome::kNotOpened, "no camera"));
  if (to <= from) {
    return finish(failure(ExportOutcome::kBadRange, "the end of the range (" + timeText(to_) +
                                                        ") is not after its start (" + timeText(from_) + ")"));
  }
  if (to - from > 7 * kDaySeconds) {
    return finish(failure(ExportOutcome::kBadRange, "a range of at most seven days is exported, not " +
                                                        timeText(from_) + " to " + timeText(to_)));
  }

  // A missing folder is created; write access is then checked for new and existing folders alike.
  if (!mc::pathExists(folder_) && !mc::createFolderTree(folder_)) {
    return finish(failure(ExportOutcome::kFolder,
                          "cannot create the folder " + folder_ + ": " + std::strerror(errno)));
  }
  std::string reason;
  if (!mc::canCreateFilesIn(folder_, reason)) {
    return finish(failure(ExportOutcome::kFolder, "cannot write into the folder " + folder_ + ": " + reason));
  }
  // The file grows in a hidden folder of its own beside the target.
  const std::string name = exportFileName(id, from_, to_);
  // Folder /x and name cam1_a_b.mp4 give /x/.cam1_a_b.mp4.part.
  const std::string work = folder_ + "/." + name + ".part";
  std::error_code ignored;
  // Leftovers from an earlier run for the same name are removed first, so the only files found
  // afterwards are this run's; the error is ignored because the folder usually does not exist.
  std::filesystem::remove_all(work, ignored);
  if (!mc::createFolderTree(work)) {
    return finish(failure(ExportOutcome::kFolder, "cannot create the folder " + work + ": " + std::strerror(errno)));
  }
  ExportResult result = runSteps(work);
  // The recorder refers to the shared state: taken out, so the two can go.
  std::shared_ptr<ExportRecorder> recorder;
  {
    std::lock_guard lock(shared_->recorderLock);
    recorder.swap(shared_->recorder);
  }
  if (result.outcome == ExportOutcome::kDone) {
    // If the pipeline never made a recorder, this counts as zero files.
    const std::vector<std::string> files = recorder ? recorder->finishedFiles() : std::vector<std::string>{};
    const std::string target = folder_ + "/" + name;
    // Anything other than exactly one finished file turns success into kStream.
    if (files.size() != 1) {
      result = failure(ExportOutcome::kStream, "the recording of " + id + " gave " + std::to_string(files.size()) +
                                                   " files in " + work + " instead of one");
    } else if (std::filesystem::rename(files.front(), target, ignored); ignored) {
      result = failure(ExportOutcome::kFolder, "cannot move " + files.front() + " to " + target + ": " +
                                                   ignored.message());
    } else {
      result.file = target;
      // One frame interval is added because recordedMs is the start time of the last written
      // frame: at 25 frames a second, (59960 + 40) / 1000 gives 60.0 s.
      result.recordedSeconds = (shared_->recordedMs + 1000.0 / RecodrDo::kFrameRate) / 1000.0;
    }
  }
  // Removed on every path; on success the file has already been moved out.
  std::filesystem::remove_all(work, ignored);
  return finish(result);
}

ExportResult RangeExport::runSteps(const std::string& workFolder) {
  const std::string id = camera_->id;
  auto cancelled = [this] { return failure(ExportOutcome::kCancelled, "cancelled"); };

  PipelineFactory factory;
  factory.makeDecoder = [](const HandlerContext& context) {
    return std::make_shared<CDecodeDo>(context.cameraRecord, context.videoState);
  };
  // The playback calls this when it builds its pipeline. The recorder is stored in Shared and
  // serves as both the video and the audio handler.
  factory.makeRecorder = [shared = shared_, workFolder](const HandlerContext& context) {
    auto recorder = std::make_shared<ExportRecorder>(context, shared, workFolder);
    std::lock_guard lock(shared->recorderLock);
    shared->recorder = recorder;
    return RecorderHandlers{recorder, recorder};
  };
  factory.makeAudioDecoder = createAudioDecoder;

  std::string error;
  // The closer owns the playback from here on, so every return below closes it.
  PlaybackCloser closer{opener_(factory, error)};
  const std::shared_ptr<CCameraPlayBack>& view = closer.view;
  if (!view) return failure(ExportOutcome::kNotOpened, "cannot open the playback of " + id + ": " + error);
  if (cancelled_) return cancelled();

  // Is the range recorded throughout?
  const SearchTime dayStart{from_.year, from_.month, from_.day, 0, 0, 0};
  const SearchTime dayEnd{to_.year, to_.month, to_.day, 23, 59, 59};
  if (!view->SearchRecord("0", timeText(dayStart), timeText(dayEnd), error)) {
    return failure(ExportOutcome::kNoRecording, "the record search of " + id + " failed: " + error);
  }
  std::vector<RecordDay> days;
  view->GetRecords(days);
  const auto ranges = recordedRanges(days);
  const std::int64_t from = linearSeconds(from_), to = linearSeconds(to_);
  // The range is covered only when one joined range holds both ends; any gap inside fails the
  // check.
  const bool covered = std::any_of(ranges.begin(), ranges.end(),
                                   [&](const auto& range) { return range.first <= from && to <= range.second; });
  if (!covered) {
    std::string recorded;
    for (const auto& [first, last] : ranges) {
      // Each stretch is listed as its full start time and the clock time of its end.
      recorded += (recorded.empty() ? "" : ", ") + timeText(fromLinearSeconds(first)) + " to " + clockText(last);
    }
    return failure(ExportOutcome::kNoRecording, "camera " + id + " has no recording throughout " + timeText(from_) +
                                                    " to " + timeText(to_) +
                                                    " (recorded on those days: " +
                                                    (recorded.empty() ? "nothing" : recorded) + ")");
  }

  // Pause: once the answer is in, every frame of the old position has
  // arrived. Throw away the queued ones and let the one in hand finish.
  if (!view->SetPlayStateAndWait(0, error)) {
    return failure(ExportOutcome::kNotOpened, "the playback of " + id + " did not pause: " + error);
  }
  const auto buffers = view->GetBufferManage();
  // Queued video that is not yet decoded is dropped; the drain check counts it through
  // videoCleared.
  buffers->ClearVideo();
  const bool drained = waitFor(
      [&] {
        const BufferStats b = buffers->stats();
        const PipelineStats p = view->GetPipelineStats();
        // Drained once every pushed video frame is accounted for as handled, failed, cleared,
        // trimmed or dropped as discontinuous: 500 pushed can be 450 handled and 50 cleared.
        return p.videoFramesHandled + p.videoExceptions + b.videoCleared + b.videoTrimmed + b.videoDiscontinuous >=
               b.videoPushed;
      },
      kDrainLimitMs, cancelled_);
  if (cancelled_) return cancelled();
  if (!drained) return failure(ExportOutcome::kStream, "the playback of " + id + " did not settle after pausing");
  // Audio is cleared only after video has settled, so sound queued from the old position cannot
  // reach the recorder once it starts.
  buffers->ClearAudio();

  if (!view->SeekAndWait(timeText(from_), error)) {
    return failure(ExportOutcome::kNoRecording, "the relay did not seek " + id + " to " + timeText(from_) + ": " + error);
  }
  // Armed after the seek is answered and before resuming, so the first picture the recorder
  // accepts comes from the new position.
  shared_->armed = true;
  if (!view->SetPlayStateAndWait(1, error)) {
    return failure(ExportOutcome::kNotOpened, "the playback of " + id + " did not resume: " + error);
  }

  // Wait for the range to be complete, watching for a stream that stops.
  std::uint32_t lastFrames = 0;
  // Stall watch: frames counts the pictures taken since the first one; if the count stays the same
  // for kStallLimitMs, the export fails.
  auto lastChange = SteadyClock::now();
  while (!shared_->done) {
    if (cancelled_) return cancelled();
    // Polled every 20 ms; the recorder sets done on the dispatch thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::uint32_t frames = shared_->frames;
    if (frames != lastFrames) {
      lastFrames = frames;
      lastChange = SteadyClock::now();
    } else if (SteadyClock::now() - lastChange > std::chrono::milliseconds(kStallLimitMs)) {
      // Names the last recorded time as from plus whole seconds written: from 08:00:00 with
      // recordedMs 12500 gives 08:00:12.
      const std::string seen = shared_->started ? "after " + clockText(from + shared_->recordedMs / 1000) : "at all";
      return failure(ExportOutcome::kStream, "the playback of " + id + " gave no picture for " +
                                                 std::to_string(kStallLimitMs / 1000) + " s " + seen);
    }
  }
  ExportResult result;
  result.outcome = ExportOutcome::kDone;
  return result;
}

}  // namespace mc::playback
