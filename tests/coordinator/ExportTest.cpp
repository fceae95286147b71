// Export of a time range of recordings against platform-sim: monitor-cli
// export of two cameras checked with ffprobe and by the recording time the
// simulator draws into each playback picture, its refusals, and a cancelled
// export that leaves nothing behind.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "camera/RangeExport.h"
#include "coordinator/CMainLogic.h"
#include "core/AppContext.h"
#include "sim/TestPicture.h"
#include "tests/coordinator/CliFixture.h"
#include "tests/coordinator/CliRunner.h"
#include "tests/coordinator/CoordinatorFixture.h"

using coordtest::CliRun;

namespace {

// Both cameras recorded yesterday from 10:00 to 11:00, with sound, their
// playback pictures carrying the recording time.
const char* const kCameras = R"({
  "users": [{"name": "alice", "password": "secret", "userId": "u1"}],
  "nodes": [
    {"id": "n1", "name": "Yard", "cameras": [
      {"id": "cam-gate", "name": "Gate", "width": 352, "height": 288, "timeCode": true,
       "audio": {"codec": "aac", "sampleRate": 8000, "channels": 1, "toneHz": 1000},
       "recordings": [{"day": -1, "segments": [[600, 660]]}]},
      {"id": "cam-door", "name": "Door", "width": 352, "height": 288, "timeCode": true,
       "audio": {"codec": "g711a", "sampleRate": 8000, "channels": 1, "toneHz": 500},
       "recordings": [{"day": -1, "segments": [[600, 660]]}]}
    ]}
  ]
})";

std::string yesterday() {
  // Catalogue recordings are on day -1, so the ranges below use the local date 86400 s ago.
  std::time_t when = std::time(nullptr) - 86400;
  std::tm local{};
  ::localtime_r(&when, &local);
  char text[16];
  // yyyy-mm-dd is ten characters, so the terminator fits in 16.
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

// Drops the dashes, e.g. yyyy-mm-dd becomes yyyymmdd, as in the export file names.
std::string compactDay(const std::string& day) {
  std::string out;
  for (char c : day)
    if (c != '-') out += c;
  return out;
}

// The luma plane of the first picture of a media file, decoded by ffmpeg.
std::vector<std::uint8_t> firstPictureLuma(const std::string& file) {
  std::vector<std::uint8_t> bytes;
  // One frame is decoded as 8-bit gray raw bytes to stdout, with ffmpeg's stderr discarded.
  const std::string command =
      "ffmpeg -nostdin -v error -i '" + file + "' -frames:v 1 -f rawvideo -pix_fmt gray - 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  // An empty vector means popen failed; the size check in the caller then fails.
  if (pipe == nullptr) return bytes;
  std::uint8_t buffer[65536];
  // Reads in 64 KiB chunks until EOF. One 352×288 frame is 101376 bytes, so it takes two reads.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
  ::pclose(pipe);
  return bytes;
}

std::vector<std::string> entriesOf(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overload gives an empty list for a missing folder instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) names.push_back(entry.path().filename());
  return names;
}

class ExportCli : public coordtest::CliFixture {
 protected:
  ExportCli() : CliFixture(kCameras) {}
};

class ExportJob : public coordtest::CoordinatorTest {
 protected:
  std::string config() const override { return kCameras; }
};

}  // namespace

TEST_F(ExportCli, TwoCamerasGiveTwentySecondFilesThatOpenAtTheRangeStart) {
  const std::string day = yesterday();
  const std::string out = home.path() + "/exports";
  // A 20 s range inside the hour both cameras recorded.
  const CliRun run = cli("export cam-gate cam-door --from '" + day + " 10:20:00' --to '" + day +
                         " 10:20:20' --out '" + out + "'");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Json::Value result = coordtest::onlyJsonObject(run.out);
  ASSERT_EQ(result["files"].size(), 2u) << run.out;
  EXPECT_EQ(result["failed"].size(), 0u);
  EXPECT_GT(result["realTimeMultiple"].asDouble(), 0.0);

  for (const Json::Value& entry : result["files"]) {
    const std::string id = entry["cameraId"].asString();
    SCOPED_TRACE(id);
    const std::string file = entry["file"].asString();
    // Names follow id_startstamp_endstamp.mp4, each stamp being the compact day followed by
    // hhmmss.
    EXPECT_EQ(file, out + "/" + id + "_" + compactDay(day) + "102000_" + compactDay(day) + "102020.mp4");

    const Json::Value probe = coordtest::ffprobe(file);
    std::map<std::string, int> kinds;
    std::map<std::string, std::string> codecs;
    for (const auto& stream : probe["streams"]) {
      ++kinds[stream["codec_type"].asString()];
      codecs[stream["codec_type"].asString()] = stream["codec_name"].asString();
    }
    EXPECT_EQ(kinds["video"], 1);
    EXPECT_EQ(kinds["audio"], 1);
    EXPECT_EQ(codecs["video"], "h264");
    // Both exports carry aac, cam-door included, whose catalogue audio is g711a.
    EXPECT_EQ(codecs["audio"], "aac");
    EXPECT_NEAR(std::stod(probe["format"]["duration"].asString()), 20.0, 1.0);
    EXPECT_EQ(coordtest::remuxComplaints(file), "") << "timestamps in order, every sample its own";

    // The first picture shows the recording at 10:20:00 (to the second).
    const std::vector<std::uint8_t> luma = firstPictureLuma(file);
    ASSERT_EQ(luma.size(), 352u * 288u);
    // Width and stride are both 352, since the gray frame has no row padding. The value is in
    // centiseconds, and 10:20:00 is 37200 s.
    const std::int64_t centiseconds = sim::readTimeCode(luma.data(), 352, 352);
    EXPECT_NEAR(double(centiseconds) / 100.0, 10 * 3600 + 20 * 60, 1.0);
  }
  // Only the two finished files remain: no hidden partial files and no other leftovers.
  EXPECT_EQ(entriesOf(out).size(), 2u) << "nothing but the two files is left in the folder";
}

TEST_F(ExportCli, RefusalsSayWhatIsWrongWithTheirOwnCodes) {
  const std::string day = yesterday();
  const std::string notFolder = home.path() + "/plain-file";
  // A plain file here means a folder under it cannot be created.
  std::ofstream(notFolder) << "x";
  struct Case {
    const char* what;
    std::string arguments;
    int exitCode;
    std::string message;
    bool afterLogin = false;
  };
  // Argument errors exit with 1, an unknown camera or a missing recording with 7, and an
  // uncreatable folder with 14.
  const Case cases[] = {
      {"end before start", "cam-gate --from '" + day + " 10:20:20' --to '" + day + " 10:20:00'", 1,
       "must be later than --from"},
      {"end equal to start", "cam-gate --from '" + day + " 10:20:00' --to '" + day + " 10:20:00'", 1,
       "must be later than --from"},
      {"not a time", "cam-gate --from '" + day + "' --to '" + day + " 10:20:00'", 1, "must be times"},
      {"no camera", "--from '" + day + " 10:20:00' --to '" + day + " 10:20:10'", 1, "CAMERA_ID"},
      {"unknown camera", "cam-none --from '" + day + " 10:20:00' --to '" + day + " 10:20:10'", 7, "cam-none"},
      {"outside the recordings", "cam-gate --from '" + day + " 10:59:55' --to '" + day + " 11:00:05'", 7,
       "no recording throughout " + day + " 10:59:55 to " + day + " 11:00:05 (recorded on those days: " + day +
           " 10:00:00 to 11:00:00)",
       true},
      {"unwritable folder", "cam-gate --from '" + day + " 10:20:00' --to '" + day + " 10:20:10' --out '" +
                                notFolder + "/sub'",
       14, "cannot create the folder " + notFolder + "/sub", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CliRun run = cli("export " + c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // Cases refused after login still print the JSON result. Earlier refusals leave stdout empty.
    if (c.afterLogin) {
      // Refused by the export itself: the JSON names the camera that failed.
      const Json::Value result = coordtest::onlyJsonObject(run.out);
      ASSERT_EQ(result["failed"].size(), 1u) << run.out;
      EXPECT_EQ(result["failed"][0]["cameraId"].asString(), "cam-gate");
      EXPECT_EQ(result["files"].size(), 0u);
    } else {
      EXPECT_EQ(run.out, "");
    }
  }
  // No refusal may leave anything in the application's Capture folder.
  EXPECT_EQ(entriesOf(home.path() + "/Capture").size(), 0u);
}

TEST_F(ExportJob, ACancelledExportLeavesNoFile) {
  connectAndLogin();
  ASSERT_TRUE(logic().loadCatalogue(mc::kNoWindow, AppContext::instance().loginResults().nodeVersion));
  auto camera = std::dynamic_pointer_cast<SxtParam>(logic().findParam("cam-gate"));
  ASSERT_TRUE(camera);
  const std::string day = yesterday();
  const std::string out = home.path() + "/exports";
  // The parsed times are dereferenced directly, and the factory opens a playback through the
  // coordinator that is not tied to a pane.
  mc::playback::RangeExport job(
      camera, *mc::playback::parseSearchTime(day + " 10:30:00"), *mc::playback::parseSearchTime(day + " 10:31:00"),
      out, [this, camera](const PipelineFactory& factory, std::string& error) {
        return logic().openDetachedPlayback(camera, factory, error);
      });
  mc::playback::ExportResult result;
  // `result` is written on the worker and read only after join.
  std::thread worker([&] { result = job.Run(); });
  // Cancelled while the file is being written.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool writing = false;
  // Polls every 20 ms, for up to 60 s, until more than 2% is written.
  while (!writing && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    writing = job.Progress() > 0.02;
  }
  // The folder is listed before Cancel, while the partial file exists.
  std::vector<std::string> during = entriesOf(out);
  job.Cancel();
  worker.join();
  ASSERT_TRUE(writing) << "the export never started writing";
  ASSERT_EQ(during.size(), 1u);
  // The partial file's name starts with a dot until the export finishes.
  EXPECT_EQ(during[0].front(), '.') << "the file grows out of sight: " << during[0];
  EXPECT_EQ(result.outcome, mc::playback::ExportOutcome::kCancelled) << result.error;
  EXPECT_EQ(result.file, "");
  // Cancelling removes the partial file, and no finished name is reported.
  EXPECT_EQ(entriesOf(out).size(), 0u);
}
