#pragma once
#include <boost/date_time/posix_time/ptime.hpp>
#include <concepts>
#include <functional>
#include <string>
#include <utility>

namespace mc::media {

// The folder snapshots and recordings go to, asked for each new file: a
// folder changed while a camera plays applies to its next snapshot and its
// next recording. Either a fixed folder or a function that names it (called
// on the camera's dispatch thread).
class CaptureFolder {
 public:
  CaptureFolder() = default;
  CaptureFolder(std::string fixed) : source_([folder = std::move(fixed)] { return folder; }) {}
  CaptureFolder(const char* fixed) : CaptureFolder(std::string(fixed)) {}
  template <typename Source>
    requires std::is_invocable_r_v<std::string, Source>
  CaptureFolder(Source source) : source_(std::move(source)) {}

  // Empty when none was given.
  std::string operator()() const { return source_ ? source_() : std::string(); }

 private:
  std::function<std::string()> source_;
};

// Local time as "%Y-%m-%d-%H-%M-%S%F": %F is a dot and six digits of the
// fraction of the second, left out when the fraction is zero.
std::string captureTimeText(const boost::posix_time::ptime& localTime);

// <folder>/<camera id>-<time text>.jpeg, e.g. Capture/1001-2015-03-01-12-30-45.123456.jpeg;
// the id as mc::safePathPiece makes it, so that no id names a file elsewhere.
std::string snapshotFileName(const std::string& folder, const std::string& cameraId,
                             const boost::posix_time::ptime& localTime);

}  // namespace mc::media
