#pragma once
#include <json/json.h>

#include <string>

namespace coordtest {

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs monitor-cli with MONITOR_CLIENT_HOME = `home`.
CliRun runCli(const std::string& home, const std::string& arguments);

// Standard output of a run that must be exactly one JSON object and nothing
// else (a log line behind it fails); the object, or null after a failure.
Json::Value onlyJsonObject(const std::string& out);

// What `ffmpeg -i FILE -c copy -f null -` reports at warning level and above
// (empty for a file whose samples remux cleanly).
std::string remuxComplaints(const std::string& file);

// ffprobe's JSON description (streams and format) of a media file.
Json::Value ffprobe(const std::string& file);

}  // namespace coordtest
