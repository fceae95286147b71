/*
 * Plays one camera's recordings to a media sink at a chosen speed, on the io_service thread.
 * start() asks the MediaLibrary for a video loop, and for audio if configured. The library's
 * callbacks are posted back to the io_service through weak pointers; once video arrives,
 * restartPace() starts the tick/schedule cycle. Each tick sends one playback picture, catches up
 * audio at normal speed, advances position_ through the RecordingIndex and arms timer_ for the
 * next picture. Seek, speed changes, pause and stop bump generation_, so any wait armed earlier
 * does nothing.
 */
#include "sim/PlaybackStream.h"

#include <cstdio>

#include "common/TickCount.h"
#include "sim/CameraDevice.h"

namespace sim {

namespace asio = boost::asio;

namespace {
// Above this speed only key frames are sent, as recorders do.
constexpr double kAllFramesUpTo = 4;
}  // namespace

// No bounds check here; faster() and slower() keep speedIndex_ inside kSpeeds.
double PlaybackStream::kSpeedsFor(int index) { return kSpeeds[index]; }

PlaybackStream::PlaybackStream(asio::io_service& service, std::shared_ptr<MediaLibrary> library,
                               const CameraRecord& camera, std::weak_ptr<MediaSink> sink, Notice notice)
    : service_(service),
      library_(std::move(library)),
      camera_(camera),
      index_(camera.recordings),
      sink_(std::move(sink)),
      notice_(std::move(notice)),
      timer_(service),
      speedIndex_(kNormalSpeed) {}

void PlaybackStream::start() {
  position_ = index_.start();
  const VideoKey key{camera_.video.width,
                     camera_.video.height,
                     camera_.video.fps,
                     bitrateForLevel(camera_.video.bitrateKbps, camera_.quality),
                     camera_.number,
                     {},
                     true,
                     camera_.video.detailed};
  std::weak_ptr<PlaybackStream> weak = shared_from_this();
  asio::io_service& service = service_;
  // This may run on a library worker, so the result is posted to the io_service. The weak pointer
  // lets a stream destroyed meanwhile ignore it.
  library_->video(key, [weak, &service](std::shared_ptr<const VideoLoop> loop, const std::string& error) {
    if (!loop) std::fprintf(stderr, "platform-sim: no playback pictures: %s\n", error.c_str());
    service.post([weak, loop] {
      if (auto self = weak.lock()) self->videoReady(loop);
    });
  });
  if (camera_.audio.codec != AudioCodec::None)
    library_->audio(camera_.audio, [weak, &service](std::shared_ptr<const AudioLoop> loop, const std::string&) {
      service.post([weak, loop] {
        if (auto self = weak.lock()) self->audio_ = loop;
      });
    });
}

void PlaybackStream::stop() {
  // stopped_ blocks any later tick and a video loop that arrives late; the generation bump voids
  // an armed timer.
  stopped_ = true;
  ++generation_;
  boost::system::error_code ignored;
  timer_.cancel(ignored);
}

void PlaybackStream::videoReady(std::shared_ptr<const VideoLoop> loop) {
  // With no loop (a coding failure) the stream never starts ticking.
  if (stopped_ || !loop) return;
  video_ = loop;
  restartPace();
}

bool PlaybackStream::search(const std::string& type, const std::string& startTime, const std::string& stopTime,
                            std::string& data, std::string& time, std::string& error) const {
  return index_.search(type, startTime, stopTime, data, time, error);
}

bool PlaybackStream::seek(const std::string& posTime, std::string& error) {
  std::string day;
  int second = 0;
  if (!parseDateTime(posTime, day, second)) {
    error = "时间格式错误";
    return false;
  }
  RecordingMoment found;
  if (!index_.firstAtOrAfter(day, second, found)) {
    error = "该时间之后没有录像";
    return false;
  }
  position_ = found;
  // A successful seek clears ended_, so playback that reached the end can resume.
  ended_ = false;
  restartPace();
  return true;
}

double PlaybackStream::faster() {
  if (speedIndex_ + 1 < static_cast<int>(std::size(kSpeeds))) ++speedIndex_;
  restartPace();
  return speed();
}

double PlaybackStream::slower() {
  if (speedIndex_ > 0) --speedIndex_;
  restartPace();
  return speed();
}

int PlaybackStream::setState(int state) {
  if (state != 0 && state != 1) return -1;
  // Any call, even one repeating the current state, restarts the pace and resumes from a key
  // frame.
  paused_ = state == 0;
  restartPace();
  return paused_ ? 0 : 1;
}

// Pictures start again at a key frame, and the pace from now.
void PlaybackStream::restartPace() {
  // Bumping the generation makes a completion already queued for the old wait do nothing, since
  // cancel alone cannot recall it.
  ++generation_;
  boost::system::error_code ignored;
  timer_.cancel(ignored);
  ticking_ = false;
  // Resetting frame_ to 0 keeps it on multiples of keyInterval in key-only mode, because steps are
  // keyInterval and the loop is 2 × keyInterval pictures long.
  frame_ = 0;
  audioSent_ = 0;
  keyNext_ = true;
  paceStart_ = due_ = std::chrono::steady_clock::now();
  startTick_ = mc::tickCount();
  // The counters are reset even when not ticking, so a later resume starts fresh.
  if (stopped_ || paused_ || ended_ || !video_) return;
  ticking_ = true;
  tick();
}

void PlaybackStream::tick() {
  if (stopped_ || !ticking_) return;
  auto sink = sink_.lock();
  if (!sink) return;
  const double rate = speed();
  const bool keysOnly = rate > kAllFramesUpTo;
  // In key-only mode each picture stands for a whole key interval, so a 25 fps loop with
  // keyInterval 25 sends one picture per second of recording.
  const std::size_t step = keysOnly ? static_cast<std::size_t>(video_->keyInterval) : 1;
  const EncodedPicture& picture = pictureNow(keysOnly);
  VideoHeader header;
  header.tag = kTagPlaybackVideo;
  // The timestamp follows the planned due time, not the send time: a picture due 120 ms after
  // paceStart_ carries startTick_ + 120.
  header.timestamp = startTick_ + static_cast<std::uint32_t>(
                                      std::chrono::duration_cast<std::chrono::milliseconds>(due_ - paceStart_).count());
  header.sequence = ++sequence_;
  header.key = picture.key;
  header.width = camera_.video.width;
  header.height = camera_.video.height;
  header.recordTime = index_.recordTimeWord(position_);
  sink->sendVideo(videoFrame(header, picture.data.data(), picture.data.size()), picture.key);
  frame_ = (frame_ + step) % video_->frames.size();

  // Sound only at normal speed.
  if (audio_ && !audio_->frames.empty() && speedIndex_ == kNormalSpeed) {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - paceStart_).count();
    // Sends every audio frame whose start time has passed. For example, with 0.02-second frames
    // and 0.1 s elapsed, frames 0 to 5 go out, because 5 × 0.02 <= 0.1. Audio frames carry the
    // current picture's timestamp.
    while (static_cast<double>(audioSent_) * audio_->frameSeconds() <= elapsed) {
      const auto& bytes = audio_->frames[audioSent_ % audio_->frames.size()];
      sink->sendAudio(audioFrame(kTagPlaybackAudio, header.timestamp, audio_->formatWord, bytes.data(), bytes.size()));
      ++audioSent_;
    }
  }

  // The recording moves on by the media time this picture stands for.
  const double mediaSeconds = static_cast<double>(step) / camera_.video.fps;
  // When the index has no more recording, the stream stops ticking and sends a notice, and stays
  // ended until a seek.
  if (!index_.advance(position_, mediaSeconds)) {
    ended_ = true;
    ticking_ = false;
    notice_("0", "回放结束");
    return;
  }
  schedule();
}

const EncodedPicture& PlaybackStream::pictureNow(bool keysOnly) {
  // Without a time code, the picture comes from the shared coded loop.
  if (!camera_.timeCode) return video_->frames[frame_ % video_->frames.size()];
  const VideoSpec& spec = camera_.video;
  if (!timeCodeEncoder_) {
    // Created on first use and kept for the life of the stream.
    timeCodePicture_ = std::make_unique<TestPicture>(spec.width, spec.height, camera_.number, PtzView{}, true);
    timeCodeEncoder_ = std::make_unique<VideoEncoder>(spec.width, spec.height, spec.fps,
                                                      bitrateForLevel(spec.bitrateKbps, camera_.quality), spec.fps);
  }
  const int loopFrames = kLoopSeconds * spec.fps;
  timeCodePicture_->render(static_cast<int>(frame_ % loopFrames), loopFrames, raw_);
  // The recording second is rounded to hundredths, so 12.345 s gives 1235.
  drawTimeCode(raw_, static_cast<std::uint32_t>(position_.second * 100 + 0.5));
  try {
    // Forces a key frame after a restart and in key-only mode. If coding fails, the last coded
    // picture is returned again.
    coded_ = timeCodeEncoder_->encode(raw_, keyNext_ || keysOnly);
    keyNext_ = false;
  } catch (const EncoderError& e) {
    std::fprintf(stderr, "platform-sim: time-coded picture not coded: %s\n", e.what());
  }
  return coded_;
}

void PlaybackStream::schedule() {
  const double rate = speed();
  const std::size_t step = rate > kAllFramesUpTo ? static_cast<std::size_t>(video_->keyInterval) : 1;
  // The period is step / (fps × speed) seconds: 40 ms at 25 fps and speed 1, or 125 ms at speed 8
  // in key-only mode with a step of 25.
  const auto period = std::chrono::nanoseconds(static_cast<long long>(1e9 * step / (camera_.video.fps * rate)));
  due_ += period;
  const auto now = std::chrono::steady_clock::now();
  // Falling more than ten periods behind resets the schedule to now instead of sending a burst to
  // catch up.
  if (due_ + 10 * period < now) due_ = now;
  timer_.expires_at(due_);
  auto self = shared_from_this();
  const std::uint64_t generation = generation_;
  timer_.async_wait([self, generation](const boost::system::error_code& ec) {
    // A cancelled wait reports an error, and a wait from an older generation is ignored; `self`
    // keeps the stream alive until the wait completes.
    if (!ec && generation == self->generation_) self->tick();
  });
}

}  // namespace sim
