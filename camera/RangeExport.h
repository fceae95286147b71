#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "camera/RecordSearch.h"
#include "camera/SearchRange.h"
#include "catalogue/CatalogueParam.h"
#include "media/PipelineFactory.h"

class CCameraPlayBack;

namespace mc::playback {

// Seconds from 0000-03-01 00:00:00 of a local time: calendar arithmetic only,
// no time zone (the relay's times are the device's local times).
std::int64_t linearSeconds(const SearchTime& time);
SearchTime fromLinearSeconds(std::int64_t seconds);

// "<camera>_<YYYYMMDDhhmmss>_<YYYYMMDDhhmmss>.mp4", the camera id made safe
// for a file name.
std::string exportFileName(const std::string& cameraId, const SearchTime& from, const SearchTime& to);

// The recorded stretches of a search as [start, end) ranges of linear seconds
// (minutes of each day taken whole), sorted and with touching stretches joined.
std::vector<std::pair<std::int64_t, std::int64_t>> recordedRanges(const std::vector<RecordDay>& days);

enum class ExportOutcome {
  kDone,
  kCancelled,
  kBadRange,     // the end is not after the start
  kFolder,       // the folder cannot be made or written
  kNotOpened,    // no playback from the platform or the relay
  kNoRecording,  // the range is not recorded throughout
  kStream,       // the playback stopped giving pictures, or the file failed
};

struct ExportResult {
  ExportOutcome outcome = ExportOutcome::kStream;
  std::string file;         // the finished file (kDone)
  std::string error;        // what went wrong and where (otherwise)
  double recordedSeconds = 0;  // recording time written
  double wallSeconds = 0;      // from the start of Run to its end
};

// Exports one camera's recordings from `from` to `to` into an MP4 file (H.264
// and, when the camera has sound, AAC, as the local recording writes them)
// in `folder`, named by exportFileName.
//
// It opens a playback of its own, checks by a record search that the range
// is recorded throughout, pauses, lets the frames already sent run out, seeks
// to `from` and plays at normal speed (the relay sends sound only then). From
// the first picture after the seek, a RecodrDo writes the pictures and the
// sound, its clock driven by the frames' own timestamps (so the file has the
// recording's time line, however the machine keeps pace), and stops at the
// first picture `to - from` after it. The file grows under a hidden
// temporary folder beside the target and is renamed into place only when it
// is complete; cancel and failure remove it.
//
// Run blocks its caller (a worker thread: it waits for relay replies and for
// the playback, about `to - from` at normal speed). Cancel and Progress may
// be called from any thread.
class RangeExport {
 public:
  // Opens a playback of the camera whose pipeline `factory` makes; null
  // with the reason in `error`.
  using Opener = std::function<std::shared_ptr<CCameraPlayBack>(const PipelineFactory& factory, std::string& error)>;

  static constexpr std::uint32_t kStallLimitMs = 15000;  // no new picture for this long: failed

  RangeExport(SxtParamPtr camera, SearchTime from, SearchTime to, std::string folder, Opener opener);
  ~RangeExport();
  RangeExport(const RangeExport&) = delete;
  RangeExport& operator=(const RangeExport&) = delete;

  // Once per object.
  ExportResult Run();
  void Cancel() { cancelled_ = true; }
  // 0 to 1: the part of the range written so far.
  double Progress() const;

  const SxtParamPtr& camera() const { return camera_; }

  struct Shared;  // what the recorder on the dispatch thread and Run share

 private:
  ExportResult runSteps(const std::string& workFolder);
  ExportResult failure(ExportOutcome outcome, std::string error) const;

  const SxtParamPtr camera_;
  const SearchTime from_;
  const SearchTime to_;
  const std::string folder_;
  const Opener opener_;
  std::atomic<bool> cancelled_{false};
  std::shared_ptr<Shared> shared_;
};

}  // namespace mc::playback
